/* The kernel frame-manager driver's devices on the zeda board (zeda_fm_model.h). */
#include "zeda_fm_model.h"

#include <errno.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ovx_devfile.h"
#include "zeda_fm_model_regs.h"

namespace ovx::zeda_model {

namespace {

using model::FrameInfo;

template <class T> T get(const uint8_t *rec, unsigned off)
{
	T v;
	memcpy(&v, rec + off, sizeof(v));
	return v;
}

template <class T> void put(uint8_t *rec, unsigned off, T v)
{
	memcpy(rec + off, &v, sizeof(v));
}

// Bits 16 to 29 of a Linux ioctl number carry the size of its argument, so the number alone says
// how much ioctl() may copy: 0xC0081234 gives 8. A size of 0 means that the request has no record.
size_t record_size(unsigned long request)
{
	return (request >> 16) & 0x3FFF;
}

// The four cb_ functions turn the C callbacks into method calls. ctx is the FmDevices object that
// claim() registers, so that object has to outlive the claim; the destructor ends the claim for
// this reason.
int cb_open(void *ctx, const char *path, int)
{
	return static_cast<FmDevices *>(ctx)->open(path);
}

int cb_owns(void *ctx, int fd)
{
	return static_cast<FmDevices *>(ctx)->owns(fd);
}

int cb_close(void *ctx, int fd)
{
	return static_cast<FmDevices *>(ctx)->close(fd);
}

int cb_ioctl(void *ctx, int fd, unsigned long request, void *arg)
{
	return static_cast<FmDevices *>(ctx)->ioctl(fd, request, arg);
}

const ovx_devfile_model fm_model = {
	.name = "zeda-fm",
	.open = cb_open,
	.owns_fd = cb_owns,
	.ioctl = cb_ioctl,
	.close = cb_close,
	.mmap = nullptr,
	.pread = nullptr,
	.pwrite = nullptr,
	.readlink = nullptr,
	.stat = nullptr,
};

/* "fm0", "pcd", or a port's "rxN" / "txN" / "ohN"; empty for no device. */
std::string device_of(const char *path)
{
	if (strcmp(path, "/dev/fm0") == 0)
		return "fm0";
	if (strcmp(path, "/dev/fm0-pcd") == 0)
		return "pcd";
	static const char *kinds[] = {"rx", "tx", "oh"};
	// The three kinds share the numbers 0 to RX_PORTS - 1. The short name, such as "rx0" for
	// "/dev/fm0-port-rx0", is also the port's key in st_.ports, and classify() builds the same
	// key.
	for (const char *k : kinds)
		for (unsigned n = 0; n < fm::RX_PORTS; n++)
			if (std::string(path) == std::string("/dev/fm0-port-") + k + std::to_string(n))
				return k + std::to_string(n);
	return "";
}

bool has_header(const FrameInfo &fi, uint32_t hdr)
{
	// Only the first fragment of a datagram carries the TCP, UDP or SCTP header. In a later
	// fragment the bytes at that place are payload, so the header counts as absent.
	const bool l4 = !fi.fragment || fi.first_fragment;
	switch (hdr) {
	case fm::HDR_ETH:
		return true;
	case fm::HDR_IPV4:
		return fi.ipv4;
	case fm::HDR_IPV6:
		return fi.ipv6;
	case fm::HDR_TCP:
		return fi.tcp && l4;
	case fm::HDR_UDP:
		return fi.udp && l4;
	case fm::HDR_SCTP:
		return fi.sctp && l4;
	default:
		return false;
	}
}

/* Where a field lies in the frame (offset, length); length 0: unknown. */
std::pair<unsigned, unsigned> field_at(const FrameInfo &fi, uint32_t hdr, uint16_t field)
{
	switch (hdr) {
	case fm::HDR_ETH:
		return field == fm::ETH_DA ? std::make_pair(0u, 6u) : field == fm::ETH_SA ? std::make_pair(6u, 6u) : std::make_pair(0u, 0u);
	case fm::HDR_IPV4:
		// Offsets count from the start of the frame. With an untagged Ethernet header l3 is 14,
		// which puts the IPv4 source at 26 and the destination at 30.
		return field == fm::IPV4_SRC	 ? std::make_pair(fi.l3 + 12, 4u)
		       : field == fm::IPV4_DST ? std::make_pair(fi.l3 + 16, 4u)
					       : std::make_pair(0u, 0u);
	case fm::HDR_IPV6:
		return field == fm::IPV6_SRC	 ? std::make_pair(fi.l3 + 8, 16u)
		       : field == fm::IPV6_DST ? std::make_pair(fi.l3 + 24, 16u)
					       : std::make_pair(0u, 0u);
	case fm::HDR_TCP:
	case fm::HDR_UDP:
	case fm::HDR_SCTP:
		return field == fm::L4_SRC   ? std::make_pair(fi.l4, 2u)
		       : field == fm::L4_DST ? std::make_pair(fi.l4 + 2, 2u)
					     : std::make_pair(0u, 0u);
	default:
		return {0, 0};
	}
}

// Guards the units of a new environment. A header added here also needs a case in has_header(), or
// it never matches a frame, and one in field_at(), or no scheme can extract from it.
bool known_header(uint32_t hdr)
{
	return hdr == fm::HDR_ETH || hdr == fm::HDR_IPV4 || hdr == fm::HDR_IPV6 || hdr == fm::HDR_TCP ||
	       hdr == fm::HDR_UDP || hdr == fm::HDR_SCTP;
}

} // namespace

// A port counts only while it has a PCD attached; one that is merely enabled adds nothing.
size_t FmStore::objects() const
{
	size_t n = netenvs.size() + schemes.size();
	for (const auto &[name, p] : ports)
		n += p.pcd ? 1 : 0;
	return n;
}

// Creates the directories before load(), since save() opens its file there and does not create
// them. The state lives below root, so a new object on the same root carries on with the objects
// an earlier one saved.
FmDevices::FmDevices(const std::string &root) : root_(root), store_path_(root + "/var/fm-kernel/objects")
{
	std::error_code ec;
	std::filesystem::create_directories(root + "/var/fm-kernel", ec);
	/* The temporary directory of the system the driver runs on. */
	std::filesystem::create_directories(root + "/tmp", ec);
	load();
}

FmDevices::~FmDevices()
{
	unclaim();
	/* The driver's descriptors stay its own (eventfds) until it closes them. */
}

bool FmDevices::claim()
{
	if (ovx_devfile_claim("/dev/fm*", &fm_model, this) != 0)
		return false;
	claimed_ = true;
	return true;
}

// The flag makes a second call do nothing, such as the destructor's after an explicit unclaim().
void FmDevices::unclaim()
{
	if (claimed_)
		ovx_devfile_unclaim("/dev/fm*");
	claimed_ = false;
}

// Reads the text that save() writes, one object per line with its kind first, so the field order
// must be the same in both. Lists are preceded by their length: "env 5 2 1 2" is environment 5
// with the two units 1 and 2. A line of another kind is skipped, and without a file the store has
// its default values.
void FmDevices::load()
{
	FmStore s;
	std::ifstream in(store_path_);
	std::string line;
	while (std::getline(in, line)) {
		std::istringstream l(line);
		std::string kind;
		l >> kind;
		if (kind == "next") {
			l >> s.next_id;
		} else if (kind == "pcd") {
			l >> s.pcd_enabled;
		} else if (kind == "env") {
			uint64_t id;
			size_t n;
			FmNetenv e;
			l >> id >> n;
			for (size_t i = 0; i < n; i++) {
				uint32_t u;
				l >> u;
				e.units.push_back(u);
			}
			s.netenvs[id] = e;
		} else if (kind == "sch") {
			uint64_t id;
			size_t n;
			FmScheme c;
			l >> id >> c.netenv >> c.rel_id >> c.hash >> c.num_fqs >> c.base_fqid >> n;
			for (size_t i = 0; i < n; i++) {
				uint32_t h;
				uint16_t f;
				l >> h >> f;
				c.extracts.emplace_back(h, f);
			}
			s.schemes[id] = c;
		} else if (kind == "port") {
			std::string name;
			size_t n;
			FmPort p;
			l >> name >> p.enabled >> p.pcd >> p.netenv >> n;
			for (size_t i = 0; i < n; i++) {
				uint64_t id;
				l >> id;
				p.schemes.push_back(id);
			}
			s.ports[name] = p;
		}
	}
	// Replaces the whole state rather than merging into it, so objects that are gone from the file
	// also vanish from memory.
	st_ = s;
}

// Callers hold lock_, and call this only once a request has succeeded. The text goes to a ".new"
// file that is then renamed over the old one, so a reader finds either the former state or the new
// one, not a half-written mixture.
void FmDevices::save() const
{
	std::ofstream out(store_path_ + ".new", std::ios::trunc);
	out << "next " << st_.next_id << "\npcd " << st_.pcd_enabled << "\n";
	for (const auto &[id, e] : st_.netenvs) {
		out << "env " << id << " " << e.units.size();
		for (uint32_t u : e.units)
			out << " " << u;
		out << "\n";
	}
	for (const auto &[id, c] : st_.schemes) {
		out << "sch " << id << " " << c.netenv << " " << c.rel_id << " " << c.hash << " " << c.num_fqs << " "
		    << c.base_fqid << " " << c.extracts.size();
		for (const auto &[h, f] : c.extracts)
			out << " " << h << " " << f;
		out << "\n";
	}
	for (const auto &[name, p] : st_.ports) {
		out << "port " << name << " " << p.enabled << " " << p.pcd << " " << p.netenv << " " << p.schemes.size();
		for (uint64_t id : p.schemes)
			out << " " << id;
		out << "\n";
	}
	// Closing flushes the buffered text, which has to be in the file before the rename puts it in
	// place.
	out.close();
	std::error_code ec;
	std::filesystem::rename(store_path_ + ".new", store_path_, ec);
}

FmStore FmDevices::store() const
{
	std::lock_guard<std::mutex> g(lock_);
	// load() changes st_, hence the cast in a const method. The caller gets a copy that later
	// requests do not touch.
	const_cast<FmDevices *>(this)->load();
	return st_;
}

// Takes no lock: it is called from ioctl() and the request handlers, which already hold lock_, and
// a std::mutex must not be locked twice by one thread.
void FmDevices::violation(const std::string &what)
{
	violations_++;
	last_violation_ = what;
}

int FmDevices::open(const char *path)
{
	const std::string dev = device_of(path);
	if (dev.empty())
		return -ENOENT;
	// An eventfd supplies a real descriptor number that nothing else in the process has. Its
	// counter is not used; fds_ maps the number to the device, and each open gets its own.
	const int fd = eventfd(0, EFD_CLOEXEC);
	if (fd < 0)
		return -errno;
	std::lock_guard<std::mutex> g(lock_);
	fds_[fd] = dev;
	return fd;
}

int FmDevices::owns(int fd) const
{
	std::lock_guard<std::mutex> g(lock_);
	return fds_.count(fd) != 0 ? 1 : 0;
}

int FmDevices::close(int fd)
{
	{
		// The entry goes before the descriptor is closed. In the other order another thread's
		// open() could receive the freed number and have its new entry erased here.
		std::lock_guard<std::mutex> g(lock_);
		fds_.erase(fd);
	}
	return ::close(fd) == 0 ? 0 : -errno;
}

size_t FmDevices::open_fds() const
{
	std::lock_guard<std::mutex> g(lock_);
	return fds_.size();
}

int FmDevices::ioctl(int fd, unsigned long request, void *arg)
{
	std::lock_guard<std::mutex> g(lock_);
	auto it = fds_.find(fd);
	if (it == fds_.end())
		return -EBADF;
	// Requests are counted, and their records kept, before an injected failure or a handler can
	// refuse them, so requests() and last_record() show failed attempts too.
	counts_[request]++;
	const size_t size = record_size(request);
	if (size != 0 && arg == nullptr) {
		violation("request without its record");
		return -EFAULT;
	}
	if (size != 0)
		last_[request].assign(static_cast<uint8_t *>(arg), static_cast<uint8_t *>(arg) + size);
	// An injected failure works once: it is removed as it is returned, and the next request of
	// that number is handled normally.
	auto f = fail_.find(request);
	if (f != fail_.end()) {
		const int err = f->second;
		fail_.erase(f);
		return -err;
	}
	// Starts each request from the last saved state. This also discards what a refused request
	// left in memory, such as the empty entry port_request() makes for a port it looks up.
	load();
	return request_locked(it->second, request, arg);
}

// Runs with lock_ held and the state freshly loaded. The handlers read arg without a null check,
// because ioctl() has already refused a null pointer for requests whose number carries a size.
int FmDevices::request_locked(const std::string &dev, unsigned long request, void *arg)
{
	if (dev == "fm0") {
		if (request != fm::IOC_GET_API_VERSION) {
			violation("request " + std::to_string(request) + " on the frame manager");
			return -ENOTTY;
		}
		auto *v = static_cast<uint8_t *>(arg);
		v[0] = fm::API_MAJOR;
		v[1] = fm::API_MINOR;
		v[2] = fm::API_RESPIN;
		v[3] = 0;
		return 0;
	}
	if (dev == "pcd")
		return pcd_request(request, arg);
	return port_request(dev, request, arg);
}

int FmDevices::pcd_request(unsigned long request, void *arg)
{
	auto *rec = static_cast<uint8_t *>(arg);
	switch (request) {
	case fm::IOC_PCD_ENABLE:
	case fm::IOC_PCD_DISABLE:
		st_.pcd_enabled = request == fm::IOC_PCD_ENABLE;
		save();
		return 0;
	case fm::IOC_NETENV_SET: {
		const unsigned n = rec[fm::NETENV_UNITS];
		if (n == 0 || n > fm::NETENV_MAX_UNITS)
			return -EINVAL;
		FmNetenv e;
		// All units are checked before an id is taken, so a refused request uses up no id and
		// changes nothing.
		for (unsigned i = 0; i < n; i++) {
			const uint32_t h = get<uint32_t>(rec, fm::NETENV_UNIT0 + fm::NETENV_UNIT_STEP * i);
			if (!known_header(h))
				return -EINVAL;
			e.units.push_back(h);
		}
		const uint64_t id = st_.next_id++;
		st_.netenvs[id] = e;
		put<uint64_t>(rec, fm::NETENV_ID, id);
		save();
		return 0;
	}
	case fm::IOC_NETENV_DELETE: {
		const uint64_t id = get<uint64_t>(rec, 0);
		if (st_.netenvs.count(id) == 0)
			return -ENOENT;
		// Schemes and ports refer to environments by id, and classify() looks a scheme's
		// environment up with at(), which throws when it is absent. An environment in use
		// therefore stays until its users are deleted.
		for (const auto &[sid, s] : st_.schemes)
			if (s.netenv == id)
				return -EBUSY;
		for (const auto &[name, p] : st_.ports)
			if (p.pcd && p.netenv == id)
				return -EBUSY;
		st_.netenvs.erase(id);
		save();
		return 0;
	}
	case fm::IOC_SCHEME_SET:
		return scheme_set(rec);
	case fm::IOC_SCHEME_DELETE: {
		const uint64_t id = get<uint64_t>(rec, 0);
		if (st_.schemes.count(id) == 0)
			return -ENOENT;
		// A scheme stays while a port with a PCD lists it, so teardown runs from the port to its
		// schemes and then to their environment.
		for (const auto &[name, p] : st_.ports)
			for (uint64_t s : p.schemes)
				if (p.pcd && s == id)
					return -EBUSY;
		st_.schemes.erase(id);
		save();
		return 0;
	}
	default:
		violation("request " + std::to_string(request) + " on the PCD device");
		return -ENOTTY;
	}
}

// Creates a scheme or, with the modify flag, replaces one. Everything is checked before st_
// changes, and the id is written back into the caller's record in both cases.
int FmDevices::scheme_set(uint8_t *rec)
{
	const bool modify = rec[fm::SCH_MODIFY] != 0;
	FmScheme s;
	s.netenv = get<uint64_t>(rec, fm::SCH_NETENV);
	s.rel_id = rec[fm::SCH_REL_ID];
	s.hash = rec[fm::SCH_USE_HASH] != 0;
	s.num_fqs = get<uint32_t>(rec, fm::SCH_NUM_FQS);
	s.base_fqid = get<uint32_t>(rec, fm::SCH_BASE_FQID);
	// The field at SCH_REL_ID has two readings: a one-byte relative id when creating, and the
	// 64-bit id of the existing scheme when modifying.
	const uint64_t target = modify ? get<uint64_t>(rec, fm::SCH_REL_ID) : 0;
	if (modify && st_.schemes.count(target) == 0)
		return -ENOENT;
	auto env = st_.netenvs.find(s.netenv);
	if (env == st_.netenvs.end() || rec[fm::SCH_UNITS] > env->second.units.size())
		return -EINVAL;
	if (get<uint32_t>(rec, fm::SCH_NEXT_ENGINE) != fm::ENGINE_DONE)
		return -EINVAL;
	const unsigned n = rec[fm::SCH_N_EXTRACT];
	// The queue count must be a power of two: 8 & 7 is 0 and passes, 6 & 5 is 4 and fails. The
	// range must end within 24-bit queue ids, so base 0xFFFFF8 with 8 queues is the last that
	// fits. The sum is made in 64 bits so that it cannot wrap.
	if (n > fm::MAX_EXTRACTS || s.num_fqs == 0 || (s.num_fqs & (s.num_fqs - 1)) != 0 || s.base_fqid == 0 ||
	    uint64_t(s.base_fqid) + s.num_fqs > 0x1000000)
		return -EINVAL;
	// Without a hash nothing spreads the frames, and classify() uses only the base queue.
	if (!s.hash && s.num_fqs != 1)
		return -EINVAL;
	for (unsigned e = 0; e < n; e++) {
		const uint8_t *x = rec + fm::SCH_EXTRACT0 + fm::SCH_EXTRACT_STEP * e;
		const uint32_t h = get<uint32_t>(x, fm::EXT_HDR);
		const uint16_t f = get<uint16_t>(x, fm::EXT_FIELD);
		bool in_env = false;
		for (uint32_t u : env->second.units)
			in_env = in_env || u == h;
		// The empty FrameInfo is enough here: only the length matters, and it depends on header
		// and field, not on the frame. A length of 0 marks a field that cannot be extracted.
		if (!in_env || field_at(FrameInfo{}, h, f).second == 0)
			return -EINVAL;
		s.extracts.emplace_back(h, f);
	}
	if (!modify) {
		if (s.rel_id >= fm::MAX_REL_ID)
			return -EINVAL;
		for (const auto &[id, o] : st_.schemes)
			if (o.rel_id == s.rel_id)
				return -EEXIST;
	}
	const uint64_t id = modify ? target : st_.next_id++;
	// The stored relative id is kept, because the byte read above was part of the 64-bit id in
	// this case.
	if (modify)
		s.rel_id = st_.schemes[id].rel_id;
	st_.schemes[id] = s;
	put<uint64_t>(rec, fm::SCH_ID, id);
	save();
	return 0;
}

// Attaches an environment and its schemes to a port that is disabled and has none yet. The port is
// written only after the last check, and port_request() saves it.
int FmDevices::port_set_pcd(FmPort &port, const uint8_t *rec)
{
	if (port.enabled)
		return -EBUSY;
	if (port.pcd)
		return -EEXIST;
	const uint64_t env = get<uint64_t>(rec, fm::PCD_NETENV);
	// The record holds the scheme list's address as a 64-bit number. The driver runs in the same
	// process, so it can be read directly. The parser's address is only required to be non-zero.
	const auto *kg = reinterpret_cast<const uint8_t *>(uintptr_t(get<uint64_t>(rec, fm::PCD_KG)));
	if (get<uint32_t>(rec, fm::PCD_SUPPORT) != fm::SUPPORT_PRS_KG || st_.netenvs.count(env) == 0 || kg == nullptr ||
	    get<uint64_t>(rec, fm::PCD_PRS) == 0)
		return -EINVAL;
	const unsigned n = kg[fm::KG_N_SCHEMES];
	if (n == 0 || n > fm::KG_MAX_SCHEMES)
		return -EINVAL;
	std::vector<uint64_t> ids;
	for (unsigned i = 0; i < n; i++) {
		const uint64_t id = get<uint64_t>(kg, fm::KG_SCHEME0 + 8 * i);
		// Each scheme must belong to the environment being attached, so that the frames are
		// matched against the units the port was given.
		auto s = st_.schemes.find(id);
		if (s == st_.schemes.end() || s->second.netenv != env)
			return -EINVAL;
		ids.push_back(id);
	}
	port.pcd = true;
	port.netenv = env;
	port.schemes = ids;
	return 0;
}

int FmDevices::port_request(const std::string &dev, unsigned long request, void *arg)
{
	FmPort &port = st_.ports[dev];
	int r = 0;
	switch (request) {
	case fm::IOC_PORT_ENABLE:
	case fm::IOC_PORT_DISABLE:
		port.enabled = request == fm::IOC_PORT_ENABLE;
		break;
	case fm::IOC_PORT_SET_PCD:
		// Classification is for received frames, so a transmit port is refused before its record
		// is read.
		r = dev.rfind("tx", 0) == 0 ? -EINVAL : port_set_pcd(port, static_cast<const uint8_t *>(arg));
		break;
	case fm::IOC_PORT_DELETE_PCD:
		// The PCD can be removed only while the port is disabled, which makes the order for
		// teardown disable, then delete.
		r = !port.pcd ? -EINVAL : port.enabled ? -EBUSY : 0;
		if (r == 0)
			port = FmPort{false, false, 0, {}};
		break;
	default:
		violation("request " + std::to_string(request) + " on port " + dev);
		r = -ENOTTY;
	}
	/* A port is only on record while it holds something. */
	if (port.enabled && !port.pcd)
		st_.ports.erase(dev);
	if (r == 0)
		save();
	return r;
}

// Returns the record as the caller passed it in, before any id was written back; empty if the
// request was not seen.
std::vector<uint8_t> FmDevices::last_record(unsigned long request) const
{
	std::lock_guard<std::mutex> g(lock_);
	auto it = last_.find(request);
	return it == last_.end() ? std::vector<uint8_t>{} : it->second;
}

unsigned FmDevices::requests(unsigned long request) const
{
	std::lock_guard<std::mutex> g(lock_);
	auto it = counts_.find(request);
	return it == counts_.end() ? 0 : it->second;
}

// err is a positive errno value, which ioctl() returns negated. A second call for the same request
// before it arrives replaces the first.
void FmDevices::fail_next(unsigned long request, int err)
{
	std::lock_guard<std::mutex> g(lock_);
	fail_[request] = err;
}

unsigned FmDevices::violations() const
{
	std::lock_guard<std::mutex> g(lock_);
	return violations_;
}

std::string FmDevices::last_violation() const
{
	std::lock_guard<std::mutex> g(lock_);
	return last_violation_;
}

// 32-bit FNV-1a. An empty key gives the start value 2166136261, so a hashing scheme with no
// extracts and 8 queues sends everything to base_fqid + 5.
uint32_t FmDevices::keygen_hash(const uint8_t *key, size_t len)
{
	uint32_t h = 2166136261u;
	for (size_t i = 0; i < len; i++)
		h = (h ^ key[i]) * 16777619u;
	return h;
}

std::vector<uint8_t> FmDevices::keygen_key(const FmScheme &s, const model::Frame &f)
{
	const FrameInfo fi = model::parse_frame(f);
	std::vector<uint8_t> key;
	for (const auto &[h, field] : s.extracts) {
		const auto [off, len] = field_at(fi, h, field);
		// A field whose header is missing or which runs past the frame's end contributes zeros of
		// the same length. The key's layout thus stays fixed for a scheme, and such frames still
		// get a definite queue.
		const bool there = has_header(fi, h) && off + len <= f.size();
		for (unsigned i = 0; i < len; i++)
			key.push_back(there ? f[off + i] : 0);
	}
	return key;
}

// Needs the PCD enabled as a whole and the port both enabled and bound. Sets *fqid only when it
// returns true, so the caller can preload its default queue.
bool FmDevices::classify(unsigned rx_port, const model::Frame &f, uint32_t *fqid) const
{
	std::lock_guard<std::mutex> g(lock_);
	auto p = st_.ports.find("rx" + std::to_string(rx_port));
	if (!st_.pcd_enabled || p == st_.ports.end() || !p->second.pcd || !p->second.enabled)
		return false;
	const FrameInfo fi = model::parse_frame(f);
	const FmScheme *plain = nullptr;
	for (uint64_t id : p->second.schemes) {
		auto s = st_.schemes.find(id);
		if (s == st_.schemes.end())
			continue;
		if (!s->second.hash) {
			// The first scheme without a hash is kept as the fallback while the search goes on. A
			// matching hash scheme therefore wins even if it stands later in the port's list.
			plain = plain != nullptr ? plain : &s->second;
			continue;
		}
		bool match = false;
		// One present unit is enough for a match. An environment with the Ethernet unit matches
		// every frame.
		for (uint32_t u : st_.netenvs.at(s->second.netenv).units)
			match = match || has_header(fi, u);
		if (!match)
			continue;
		const std::vector<uint8_t> key = keygen_key(s->second, f);
		*fqid = s->second.base_fqid + keygen_hash(key.data(), key.size()) % s->second.num_fqs;
		return true;
	}
	if (plain == nullptr)
		return false;
	*fqid = plain->base_fqid;
	return true;
}

} // namespace ovx::zeda_model
