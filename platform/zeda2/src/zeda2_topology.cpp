/*
 * The board's topology file: what an operator writes beside the board's
 * plug-in instead of C++ (the plug-in reads it when it is loaded).
 *
 *   # one container, its objects and their attributes
 *   container = dprc.2
 *   iommu_group = 42
 *   soc = QV2280                 # or QV310x, or svr = 0x87360000
 *   pvr = 0x10
 *   firmware = 10.18.0
 *   noiommu = no
 *   object = dpni.1 num_queues=8 num_rx_tcs=2
 *   object = dpbp.3
 *   object = dpsw.1              # odd entries are listed as written
 *   backend = dpni.1 wire=dpni.2                       # two interfaces joined
 *   backend = dpni.1 pcap-in=in.pcap pcap-out=out.pcap # frames from and to files
 *   backend = dpni.2 tap=zeda2tap0                     # the kernel's stack
 *   backend = dpni.2 capture                           # kept in memory
 *   object = dpdmux.0 num_ifs=2                        # a multiplexer ...
 *   mux = dpdmux.0 uplink=pcap-in=up.pcap if1=dpni.1 if2=dpni.2   # ... and its wiring
 * A mux's uplink and interfaces take the back-end words (capture,
 * tap=NAME, pcap-in=FILE, pcap-out=FILE; an interface also dpni.N, which
 * then has no back end of its own). Relative paths are taken from the
 * file's directory.
 */
#include <errno.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "zeda2_model.h"

namespace ovx::zeda2_model {

namespace {

constexpr uint32_t QV310X_FAMILY = 0x87030000, QV2280_FAMILY = 0x87360000;

std::string trim(const std::string &s)
{
	const size_t a = s.find_first_not_of(" \t\r");
	if (a == std::string::npos)
		return "";
	return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

/* Decimal or 0x hexadecimal, whole text, within max. */
bool number(const std::string &s, uint64_t max, uint64_t *out)
{
	if (s.empty() || s[0] == '-' || s[0] == '+')
		return false;
	errno = 0;
	char *end = nullptr;
	const unsigned long long v = strtoull(s.c_str(), &end, 0);
	if (errno != 0 || end == nullptr || *end != '\0' || v > max)
		return false;
	*out = v;
	return true;
}

bool version(const std::string &s, Topology *t)
{
	uint64_t part[3];
	std::istringstream in(s);
	std::string item;
	unsigned n = 0;
	while (std::getline(in, item, '.')) {
		if (n == 3 || !number(item, 0xFFFFFFFFu, &part[n]))
			return false;
		n++;
	}
	if (n != 3)
		return false;
	t->fw_major = uint32_t(part[0]);
	t->fw_minor = uint32_t(part[1]);
	t->fw_revision = uint32_t(part[2]);
	return true;
}

/* Object entries are kept as written (the odd ones are what fault tests
 * ask for); only a name with a space or a slash cannot be an entry. */
bool object(const std::string &value, Topology *t)
{
	std::istringstream in(value);
	std::string name, attr;
	in >> name;
	if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
		return false;
	while (in >> attr) {
		const size_t eq = attr.find('=');
		uint64_t v;
		if (eq == std::string::npos || eq == 0 || !number(attr.substr(eq + 1), UINT64_MAX, &v))
			return false;
		t->attributes[name][attr.substr(0, eq)] = v;
	}
	t->objects.push_back(name);
	return true;
}

bool dpni_name(const std::string &s)
{
	return s.compare(0, 5, "dpni.") == 0 && s.size() > 5 && s.size() <= 14 &&
	       s.find_first_not_of("0123456789", 5) == std::string::npos;
}

/* One back-end word (capture, tap=NAME, pcap-in=FILE, pcap-out=FILE) into `b`. */
bool backend_word(const std::string &word, BackendSpec *b)
{
	const size_t eq = word.find('=');
	const std::string k = word.substr(0, eq), v = eq == std::string::npos ? "" : word.substr(eq + 1);
	if (k == "capture" && eq == std::string::npos)
		b->kind = "capture";
	else if (k == "tap" && !v.empty() && v.size() < 16 && v.find('/') == std::string::npos)
		b->kind = "tap", b->tap = v;
	else if (k == "pcap-in" && !v.empty())
		b->kind = "pcap", b->pcap_in = v;
	else if (k == "pcap-out" && !v.empty())
		b->kind = "pcap", b->pcap_out = v;
	else
		return false;
	return true;
}

/* Whether a network interface already has what it receives from: a back end or a mux interface. */
bool dpni_taken(const Topology &t, const std::string &dpni)
{
	for (const BackendSpec &x : t.backends)
		if (x.dpni == dpni || x.peer == dpni)
			return true;
	for (const MuxSpec &m : t.muxes)
		for (const auto &kv : m.ifs)
			if (kv.second.kind == "dpni" && kv.second.dpni == dpni)
				return true;
	return false;
}

/* One back end per interface; its kind by the words that follow the name. */
bool backend(const std::string &value, Topology *t)
{
	std::istringstream in(value);
	BackendSpec b;
	in >> b.dpni;
	if (!dpni_name(b.dpni) || dpni_taken(*t, b.dpni))
		return false;
	std::string word;
	while (in >> word) {
		const size_t eq = word.find('=');
		const std::string k = word.substr(0, eq), v = eq == std::string::npos ? "" : word.substr(eq + 1);
		if (k == "wire" && dpni_name(v) && v != b.dpni && !dpni_taken(*t, v))
			b.kind = "wire", b.peer = v;
		else if (!backend_word(word, &b))
			return false;
	}
	if (b.kind.empty())
		return false;
	t->backends.push_back(b);
	return true;
}

/* A multiplexer's wiring: uplink=<back-end word> (pcap-in and pcap-out may
 * both be given), ifN=dpni.M or ifN=<back-end word>, N from 1 to 15. */
bool mux(const std::string &value, Topology *t)
{
	std::istringstream in(value);
	MuxSpec m;
	in >> m.dpdmux;
	uint64_t id;
	if (m.dpdmux.compare(0, 7, "dpdmux.") != 0 || !number(m.dpdmux.substr(7), 0xFFFFFFFFu, &id))
		return false;
	for (const MuxSpec &x : t->muxes)
		if (x.dpdmux == m.dpdmux)
			return false;
	std::string word;
	while (in >> word) {
		const size_t eq = word.find('=');
		if (eq == std::string::npos)
			return false;
		const std::string k = word.substr(0, eq), v = word.substr(eq + 1);
		uint64_t n = 0;
		if (k == "uplink") {
			if (!backend_word(v, &m.uplink))
				return false;
		} else if (k.compare(0, 2, "if") == 0 && number(k.substr(2), 15, &n) && n != 0 && m.ifs.count(unsigned(n)) == 0) {
			BackendSpec b;
			if (dpni_name(v) && !dpni_taken(*t, v)) {
				for (const auto &kv : m.ifs)
					if (kv.second.dpni == v)
						return false;
				b.kind = "dpni", b.dpni = v;
			} else if (!backend_word(v, &b)) {
				return false;
			}
			m.ifs[unsigned(n)] = b;
		} else {
			return false;
		}
	}
	if (m.uplink.kind.empty())
		return false;
	t->muxes.push_back(m);
	return true;
}

bool setting(const std::string &key, const std::string &value, Topology *t)
{
	uint64_t v;
	if (key == "container") {
		/* The container is a directory name under the path root. */
		if (value.compare(0, 5, "dprc.") != 0 || value.size() == 5 || value.find('/') != std::string::npos)
			return false;
		t->container = value;
		return true;
	}
	if (key == "iommu_group") {
		if (!number(value, 0x7FFFFFFF, &v))
			return false;
		t->iommu_group = int(v);
		return true;
	}
	if (key == "soc") {
		if (value == "QV310x")
			t->svr = QV310X_FAMILY;
		else if (value == "QV2280")
			t->svr = QV2280_FAMILY;
		else
			return false;
		return true;
	}
	if (key == "svr" || key == "pvr") {
		if (!number(value, 0xFFFFFFFFu, &v))
			return false;
		(key == "svr" ? t->svr : t->pvr) = uint32_t(v);
		return true;
	}
	if (key == "firmware")
		return version(value, t);
	if (key == "noiommu") {
		if (value != "yes" && value != "no")
			return false;
		t->noiommu = value == "yes";
		return true;
	}
	if (key == "object")
		return object(value, t);
	if (key == "backend")
		return backend(value, t);
	if (key == "mux")
		return mux(value, t);
	return false;
}

} // namespace

bool parse_topology(const std::string &text, Topology *out, std::string *error)
{
	Topology t;
	std::istringstream in(text);
	std::string line;
	unsigned n = 0;
	while (std::getline(in, line)) {
		n++;
		const size_t hash = line.find('#');
		if (hash != std::string::npos)
			line.resize(hash);
		line = trim(line);
		if (line.empty())
			continue;
		const size_t eq = line.find('=');
		const std::string key = eq == std::string::npos ? line : trim(line.substr(0, eq));
		const std::string value = eq == std::string::npos ? "" : trim(line.substr(eq + 1));
		if (eq == std::string::npos || !setting(key, value, &t)) {
			if (error != nullptr)
				*error = "line " + std::to_string(n) + ": " + line;
			return false;
		}
	}
	*out = std::move(t);
	return true;
}

bool load_topology(const std::string &path, Topology *out, std::string *error)
{
	std::ifstream f(path);
	if (!f) {
		if (error != nullptr)
			*error = "cannot read " + path;
		return false;
	}
	std::stringstream text;
	text << f.rdbuf();
	if (!parse_topology(text.str(), out, error))
		return false;
	const size_t slash = path.rfind('/');
	const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
	auto resolve = [&dir](BackendSpec &b) {
		for (std::string *p : {&b.pcap_in, &b.pcap_out})
			if (!p->empty() && (*p)[0] != '/')
				*p = dir + "/" + *p;
	};
	for (BackendSpec &b : out->backends)
		resolve(b);
	for (MuxSpec &m : out->muxes) {
		resolve(m.uplink);
		for (auto &kv : m.ifs)
			resolve(kv.second);
	}
	return true;
}

} // namespace ovx::zeda2_model
