/*
 * A board of PCI controller models as a "-d" plug-in: the cards a topology
 * file (pci_board.topology, beside this shared object) names are laid out
 * in a fake PCI tree, each card's functions bound to vfio-pci in an IOMMU
 * group of its own (the VFIO stand-in), so that the runtime's own PCI scan
 * finds them and their drivers map BAR 0 as on a machine:
 *
 *   rovan -d /opt/kova/pci_board.so --no-huge -m 512 ...
 *
 * The file, one entry a line ('#' starts a comment):
 *
 *   card = <family> <variant> <PCI address> [functions=N] [mac=xx:xx:xx:xx:xx:xx]
 *   port = <PCI address> [pcap-in=FILE] [pcap-out=FILE] [tap=NAME]
 *
 *   family ixgbe: variant backplane, sfp, qsfp or copper (two functions)
 *   family i40e:  variant xl710_api15, xl710_api17, xl710_api20, xl710_fw42
 *                 or x722 (functions=N, default 2)
 *   family e1000: variant 82540em, 82574l, i350, i210 or 82576
 *                 (functions=N bound of the card's, default all; 82540em
 *                 and 82574l ports report no packet types, so rovan
 *                 needs --parse-ptype with them)
 *
 * The 82599's cages hold a short-reach module (sfp) or a direct-attach
 * cable (qsfp), and its copper variant a 10GBASE-T PHY.
 *
 * A function without a port line keeps the model's in-memory wire. Capture
 * files named without a leading '/' are in the plug-in's directory. The
 * per-function counters are logged when the program ends.
 *
 * The tree and the file are the board's only inputs: neither the
 * environment nor the working directory chooses what the board is. VFIO
 * rather than UIO: the models' DMA goes through the group's container,
 * which works without hugepages, where UIO needs physical addresses.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <array>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e1000_model.h"
#include "fake_pci_tree.h"
#include "i40e_model.h"
#include "ixgbe_model.h"
#include "ixgbe_model_module.h"
#include "model_ring.h"
#include "ovx_log.h"
#include "vfio_model.h"

namespace {

using ovx::model::Backend;
using ovx::model::Frame;

constexpr const char *TOPOLOGY_FILE = "pci_board.topology";
/* The maker of the modules in the cages, and the copper variant's PHY. */
constexpr uint32_t MODULE_OUI = 0x00176A;
constexpr uint32_t COPPER_PHY_ID = 0x00A19410;
/* The first card's IOMMU group; each card gets the next. */
constexpr int FIRST_GROUP = 40;

/* Counts what the wire hands the device and what the device sends onto it.
 * A controller that drops what arrives before its receive queue is on gets
 * nothing until `ready` says it is: a capture read in at start-up is not
 * lost to the driver's set-up time. */
class Counted : public Backend {
public:
	Counted(Backend *inner, std::function<bool()> ready) : inner_(inner), ready_(std::move(ready)) {}
	void transmit(const Frame &f) override
	{
		out_.fetch_add(1, std::memory_order_relaxed);
		if (inner_ != nullptr)
			inner_->transmit(f);
	}
	bool receive(Frame *f) override
	{
		if (ready_ && !ready_())
			return false;
		ready_ = nullptr; /* once on, the gate stays open */
		if (inner_ == nullptr || !inner_->receive(f))
			return false;
		in_.fetch_add(1, std::memory_order_relaxed);
		return true;
	}
	uint64_t in() const { return in_.load(); }
	uint64_t out() const { return out_.load(); }

private:
	Backend *inner_;
	std::function<bool()> ready_;
	std::atomic<uint64_t> in_{0}, out_{0};
};

/* One function's data path, whatever its family. */
struct Port {
	std::string addr;
	std::function<void(Backend *)> set_backend;
	std::function<void()> start, stop;
	std::function<uint64_t()> dropped;
	std::function<bool()> ready; /* empty: the model holds frames itself */
	std::unique_ptr<Counted> counted;
};

struct CardSpec {
	std::string family, variant, addr;
	unsigned functions = 0; /* 0: the family's default */
	bool has_mac = false;
	std::array<uint8_t, 6> mac{};
};

struct PortSpec {
	std::string addr, pcap_in, pcap_out, tap;
};

struct Topology {
	std::vector<CardSpec> cards;
	std::vector<PortSpec> ports;
};

bool parse_mac(const std::string &s, std::array<uint8_t, 6> *mac)
{
	unsigned b[6];
	char tail;
	if (sscanf(s.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
		return false;
	for (unsigned i = 0; i < 6; i++)
		(*mac)[i] = uint8_t(b[i]);
	return true;
}

/* A PCI address in its full form (domain:bus:device.function), which the
 * tree's directory names and the port lines use. */
bool pci_address(const std::string &s)
{
	unsigned d, b, dev, fn;
	char tail;
	return s.size() == 12 && sscanf(s.c_str(), "%4x:%2x:%2x.%1x%c", &d, &b, &dev, &fn, &tail) == 4 && dev < 32 &&
	       fn < 8;
}

bool parse_line(const std::string &key, std::istringstream &in, const std::string &dir, Topology *t,
		std::string *error)
{
	std::vector<std::string> words;
	for (std::string w; in >> w;)
		words.push_back(w);
	const auto file = [&](const std::string &v) { return v.empty() || v[0] == '/' ? v : dir + "/" + v; };
	if (key == "card") {
		if (words.size() < 3 || !pci_address(words[2])) {
			*error = "a card needs a family, a variant and a PCI address (0000:08:00.0)";
			return false;
		}
		CardSpec c{words[0], words[1], words[2]};
		for (size_t i = 3; i < words.size(); i++) {
			const std::string &w = words[i];
			if (w.compare(0, 10, "functions=") == 0) {
				char *end = nullptr;
				const unsigned long n = strtoul(w.c_str() + 10, &end, 10);
				if (*end != '\0' || n < 1 || n > 8) {
					*error = "functions must be 1 to 8: " + w;
					return false;
				}
				c.functions = unsigned(n);
			} else if (w.compare(0, 4, "mac=") == 0 && parse_mac(w.substr(4), &c.mac)) {
				c.has_mac = true;
			} else {
				*error = "unknown card option " + w;
				return false;
			}
		}
		t->cards.push_back(c);
		return true;
	}
	if (key == "port") {
		if (words.empty() || !pci_address(words[0])) {
			*error = "a port needs a PCI address (0000:08:00.0)";
			return false;
		}
		PortSpec p{words[0], "", "", ""};
		for (size_t i = 1; i < words.size(); i++) {
			const std::string &w = words[i];
			if (w.compare(0, 8, "pcap-in=") == 0)
				p.pcap_in = file(w.substr(8));
			else if (w.compare(0, 9, "pcap-out=") == 0)
				p.pcap_out = file(w.substr(9));
			else if (w.compare(0, 4, "tap=") == 0)
				p.tap = w.substr(4);
			else {
				*error = "unknown port option " + w;
				return false;
			}
		}
		if (!p.tap.empty() && (!p.pcap_in.empty() || !p.pcap_out.empty())) {
			*error = "port " + p.addr + ": a tap or capture files, not both";
			return false;
		}
		t->ports.push_back(p);
		return true;
	}
	*error = "unknown entry " + key;
	return false;
}

bool load_topology(const std::string &dir, Topology *t, std::string *error)
{
	const std::string path = dir + "/" + TOPOLOGY_FILE;
	std::ifstream f(path);
	if (!f) {
		*error = "cannot read " + path;
		return false;
	}
	unsigned n = 0;
	for (std::string line; std::getline(f, line);) {
		n++;
		if (const size_t hash = line.find('#'); hash != std::string::npos)
			line.erase(hash);
		const size_t eq = line.find('=');
		std::istringstream key_in(line.substr(0, eq));
		std::string key, extra;
		key_in >> key;
		if (key.empty() && eq == std::string::npos)
			continue;
		std::istringstream rest(eq == std::string::npos ? "" : line.substr(eq + 1));
		if (eq == std::string::npos || key_in >> extra || !parse_line(key, rest, dir, t, error)) {
			if (error->empty())
				*error = "not an entry";
			*error = path + " line " + std::to_string(n) + ": " + *error;
			return false;
		}
	}
	if (t->cards.empty()) {
		*error = path + ": no card";
		return false;
	}
	return true;
}

template <class Variant, size_t N>
bool variant_of(const std::array<std::pair<const char *, Variant>, N> &rows, const std::string &name, Variant *v)
{
	for (const auto &r : rows)
		if (name == r.first) {
			*v = r.second;
			return true;
		}
	return false;
}

constexpr std::array<std::pair<const char *, uint16_t>, 4> IXGBE_VARIANTS = {{
	{"backplane", ovx::model::Ixgbe82599Card::backplane},
	{"sfp", ovx::model::Ixgbe82599Card::sfp},
	{"qsfp", ovx::model::Ixgbe82599Card::qsfp},
	{"copper", ovx::model::Ixgbe82599Card::copper},
}};
constexpr std::array<std::pair<const char *, ovx::model::I40eVariant>, 5> I40E_VARIANTS = {{
	{"xl710_api15", ovx::model::I40eVariant::xl710_api15},
	{"xl710_api17", ovx::model::I40eVariant::xl710_api17},
	{"xl710_api20", ovx::model::I40eVariant::xl710_api20},
	{"xl710_fw42", ovx::model::I40eVariant::xl710_fw42},
	{"x722", ovx::model::I40eVariant::x722},
}};
constexpr std::array<std::pair<const char *, ovx::model::E1000Variant>, 5> E1000_VARIANTS = {{
	{"82540em", ovx::model::E1000Variant::i82540em},
	{"82574l", ovx::model::E1000Variant::i82574l},
	{"i350", ovx::model::E1000Variant::i350},
	{"i210", ovx::model::E1000Variant::i210},
	{"82576", ovx::model::E1000Variant::i82576},
}};

template <class DataPath> Port port_of(const std::string &addr, DataPath &dp)
{
	Port p;
	p.addr = addr;
	p.set_backend = [&dp](Backend *b) { dp.set_backend(b); };
	p.start = [&dp] { dp.start(); };
	p.stop = [&dp] { dp.stop(); };
	p.dropped = [&dp] { return dp.dropped(); };
	return p;
}

class Board {
public:
	explicit Board(const Topology &t) : topo_(t) {}
	~Board()
	{
		stop();
		for (Port &p : ports_)
			p.set_backend(nullptr);
		ixgbe_.clear();
		i40e_.clear();
		e1000_.clear();
		if (vfio_)
			vfio_model::uninstall();
	}

	bool build(std::string *error)
	{
		if (vfio_model::install() != 0) {
			*error = "cannot install the VFIO stand-in";
			return false;
		}
		vfio_ = true;
		int group = FIRST_GROUP;
		for (const CardSpec &c : topo_.cards)
			if (!add_card(c, group++, error))
				return false;
		for (const PortSpec &s : topo_.ports)
			if (!attach(s, error))
				return false;
		tree_.activate();
		for (Port &p : ports_)
			p.start();
		return true;
	}

	void stop()
	{
		for (Port &p : ports_)
			p.stop();
	}

	std::string counters() const
	{
		std::string out;
		for (const Port &p : ports_) {
			char line[256];
			snprintf(line, sizeof(line), "%s: in %llu frames, out %llu frames, dropped %llu\n", p.addr.c_str(),
				 static_cast<unsigned long long>(p.counted ? p.counted->in() : 0),
				 static_cast<unsigned long long>(p.counted ? p.counted->out() : 0),
				 static_cast<unsigned long long>(p.dropped()));
			out += line;
		}
		return out;
	}

private:
	bool add_card(const CardSpec &c, int group, std::string *error)
	{
		if (c.family == "ixgbe") {
			uint16_t device;
			if (!variant_of(IXGBE_VARIANTS, c.variant, &device))
				return unknown(c, error);
			if (c.functions != 0 && c.functions != 2) {
				*error = "an 82599 card has two functions";
				return false;
			}
			ovx::model::IxgbeImageOptions image;
			if (c.has_mac)
				image.mac = c.mac;
			auto card = std::make_unique<ovx::model::Ixgbe82599Card>(tree_, c.addr, -1, image, device, group);
			if (!card->ok())
				return not_made(c, error);
			/* The backplane partner answers at once: no wait for the
			 * negotiation on a board nobody cables. */
			card->knobs.anlp1_ms = 0;
			for (unsigned n = 0; n < card->count(); n++)
				fit_media(card->function(n), device);
			for (unsigned n = 0; n < card->count(); n++)
				ports_.push_back(port_of(card->function(n).fn().desc().addr, card->function(n).data()));
			ixgbe_.push_back(std::move(card));
		} else if (c.family == "i40e") {
			ovx::model::I40eVariant v;
			if (!variant_of(I40E_VARIANTS, c.variant, &v))
				return unknown(c, error);
			ovx::model::I40eConfig cfg;
			cfg.functions = c.functions != 0 ? c.functions : 2;
			/* The driver's default set-up takes more than 64. */
			cfg.queue_pairs = 128;
			cfg.kdrv = "vfio-pci";
			cfg.iommu_group = group;
			if (c.has_mac)
				cfg.mac = c.mac;
			auto card = std::make_unique<ovx::model::I40eCard>(tree_, v, c.addr, cfg);
			if (!card->ok())
				return not_made(c, error);
			for (unsigned n = 0; n < card->functions(); n++) {
				card->set_carrier(n, true);
				ovx::model::I40eDataPath &dp = card->function(n).data();
				ports_.push_back(port_of(card->function(n).fn().desc().addr, dp));
				/* The driver's main queues need not start at 0. */
				ports_.back().ready = [&dp, queues = cfg.queue_pairs] {
					for (unsigned q = 0; q < queues; q++)
						if (dp.rx_ring(q).on)
							return true;
					return false;
				};
			}
			i40e_.push_back(std::move(card));
		} else if (c.family == "e1000") {
			ovx::model::E1000Variant v;
			if (!variant_of(E1000_VARIANTS, c.variant, &v))
				return unknown(c, error);
			ovx::model::E1000Binding bind;
			bind.iommu_group = group;
			if (c.functions != 0)
				bind.bound = c.functions;
			auto card = c.has_mac ? std::make_unique<ovx::model::E1000Card>(tree_, v, c.addr, bind, c.mac)
					      : std::make_unique<ovx::model::E1000Card>(tree_, v, c.addr, bind);
			for (unsigned n = 0; n < card->ports(); n++)
				if (!card->port(n).fn().ok())
					return not_made(c, error);
			for (unsigned n = 0; n < card->ports() && n < bind.bound; n++)
				ports_.push_back(port_of(card->port(n).fn().desc().addr, card->port(n).data()));
			e1000_.push_back(std::move(card));
		} else {
			*error = "unknown family " + c.family + " (ixgbe, i40e or e1000)";
			return false;
		}
		return true;
	}

	/* What each variant's cage or PHY holds, so that the driver finds a
	 * medium it runs: a short-reach module, a direct-attach QSFP cable,
	 * a 10GBASE-T PHY at address 0. */
	static void fit_media(ovx::model::Ixgbe82599Function &f, uint16_t device)
	{
		if (device == ovx::model::Ixgbe82599Card::sfp) {
			ovx::model::sfp_module(*f.module(), ovx::model::SfpKind::sr, MODULE_OUI);
		} else if (device == ovx::model::Ixgbe82599Card::qsfp) {
			ovx::model::qsfp_module(*f.module(), ovx::model::QsfpKind::cr4, MODULE_OUI);
		} else if (device == ovx::model::Ixgbe82599Card::copper) {
			ovx::model::Clause45Phy &phy = f.mdio().phy(0);
			phy.set_id(COPPER_PHY_ID);
			phy.regs[{1, 4}] = 0x0011;   /* speed ability: 10G and 1G */
			phy.regs[{1, 0xB}] = 0x0024; /* extended abilities: 10GBASE-T, 1000BASE-T */
		}
	}

	static bool unknown(const CardSpec &c, std::string *error)
	{
		*error = "unknown " + c.family + " variant " + c.variant;
		return false;
	}
	static bool not_made(const CardSpec &c, std::string *error)
	{
		*error = "cannot make the " + c.family + " card at " + c.addr;
		return false;
	}

	bool attach(const PortSpec &s, std::string *error)
	{
		Port *p = nullptr;
		for (Port &q : ports_)
			if (q.addr == s.addr)
				p = &q;
		if (p == nullptr) {
			*error = "no bound function at " + s.addr;
			return false;
		}
		if (p->counted) {
			*error = "two port lines for " + s.addr;
			return false;
		}
		Backend *inner = nullptr;
		if (!s.tap.empty()) {
			auto t = std::make_unique<ovx::model::TapBackend>(s.tap);
			if (!t->ok()) {
				*error = "cannot open tap " + s.tap;
				return false;
			}
			inner = t.get();
			backends_.push_back(std::move(t));
		} else {
			Backend *out = nullptr;
			if (!s.pcap_out.empty()) {
				auto w = std::make_unique<ovx::model::PcapWriter>(s.pcap_out);
				if (!w->ok()) {
					*error = "cannot write " + s.pcap_out;
					return false;
				}
				out = w.get();
				backends_.push_back(std::move(w));
			}
			inner = out;
			if (!s.pcap_in.empty()) {
				auto r = std::make_unique<ovx::model::PcapReader>(s.pcap_in, out);
				if (!r->ok()) {
					*error = "cannot read " + s.pcap_in + (r->error().empty() ? "" : ": " + r->error());
					return false;
				}
				inner = r.get();
				backends_.push_back(std::move(r));
			}
		}
		p->counted = std::make_unique<Counted>(inner, p->ready);
		p->set_backend(p->counted.get());
		return true;
	}

	Topology topo_;
	bool vfio_ = false;
	ovx::platform::FakePciTree tree_;
	/* Declared after the tree: the cards go first, their back ends last. */
	std::vector<std::unique_ptr<Backend>> backends_;
	std::vector<std::unique_ptr<ovx::model::Ixgbe82599Card>> ixgbe_;
	std::vector<std::unique_ptr<ovx::model::I40eCard>> i40e_;
	std::vector<std::unique_ptr<ovx::model::E1000Card>> e1000_;
	std::vector<Port> ports_;
};

Board *g_board;
/* The tree the bus scans when the board could not be built. */
ovx::platform::FakePciTree *g_empty;

void stop_board()
{
	delete g_empty;
	g_empty = nullptr;
	if (g_board == nullptr)
		return;
	/* The pumps stop first, so the counts are final. */
	Board *b = g_board;
	g_board = nullptr;
	b->stop();
	const std::string text = b->counters();
	delete b;
	ovx_log(OVX_LOG_NOTICE, OVX_LOGTYPE_EAL, "pci board counters:\n%s", text.c_str());
}

std::string own_directory()
{
	Dl_info info{};
	if (dladdr(reinterpret_cast<void *>(&own_directory), &info) == 0 || info.dli_fname == nullptr)
		return "";
	const std::string path = info.dli_fname;
	const size_t slash = path.rfind('/');
	return slash == std::string::npos ? "." : path.substr(0, slash);
}

/* A board that cannot be built leaves an empty tree for the bus to scan:
 * a program that asked for model cards never probes the machine's own. */
void no_board(const std::string &error)
{
	ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "pci board: %s\n", error.c_str());
	g_empty = new ovx::platform::FakePciTree;
	if (g_empty->root().empty()) {
		/* No tree of our own: the bus would scan the machine's. */
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "pci board: cannot make a PCI tree, stopping\n");
		exit(EXIT_FAILURE);
	}
	g_empty->activate();
	atexit(stop_board);
}

__attribute__((constructor)) void start_board()
{
	const std::string dir = own_directory();
	Topology t;
	std::string error;
	if (dir.empty() || !load_topology(dir, &t, &error)) {
		no_board(error.empty() ? "no directory" : error);
		return;
	}
	auto *b = new Board(t);
	if (!b->build(&error)) {
		delete b;
		no_board(error);
		return;
	}
	g_board = b;
	/* Registered after the statics the board's construction first used,
	 * so it runs before they are destroyed. */
	atexit(stop_board);
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_EAL, "pci board: %zu cards\n", t.cards.size());
}

} // namespace
