/* What the guest test programs share (guest_kit.h). */
#include "guest_kit.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "e1000_regs.h"
#include "ovx_eal.h"
#include "ovx_io.h"
#include "ovx_log.h"
#include "ovx_memzone.h"

namespace guest {

namespace {

// Gives a guest test process its PCI scan guard, its check counters, its copy of the runtime's
// log, and direct sysfs, netlink and register access for steps the runtime does not do. start()
// comes first, since it installs the guard; register_driver() has to precede eal_init(), whose
// scan and probe fill probed_dev; finish() turns the counters into the exit status. The counters,
// the log copy and the probed device are globals of one process, so a secondary keeps its own set
// and reports back through its exit status. What primary and secondary do share is the transmit
// ring's memory zone.
const char guest_mark[] = "kova.guest=1";
const char file_prefix[] = "guest";
const char tx_zone[] = "guest_tx";
constexpr unsigned tx_ring_size = 8;
constexpr size_t tx_buf_size = 2048;
constexpr int tx_wait_ms = 2000;

// Counted by check() and read by finish(). A secondary's failures reach the primary as the exit
// status that run_secondary() returns.
int failures;
int checks;
std::string log_copy;

ovx_pci_id driver_ids[2];
ovx_pci_device *probed_dev;

// Keeps the first device it is offered. A later device with the same ids gets 1 and leaves
// probed_dev unchanged, so probed() stays stable.
int driver_probe(ovx_pci_driver *, ovx_pci_device *dev)
{
	if (probed_dev != nullptr)
		return 1;
	probed_dev = dev;
	return 0;
}

// The name, the first id and the flags are filled in by register_driver() at run time, so one
// static driver serves any device under test.
ovx_pci_driver test_driver = {
	{}, {}, nullptr, driver_probe, nullptr, driver_ids, 0,
};

/* The kernel command line of a guest that the harness booted carries the
 * mark; no other machine's does. */
bool in_guest()
{
	std::ifstream f("/proc/cmdline");
	std::string line;
	// The command line is one line of words. Comparing whole words keeps a longer word that merely
	// contains the mark from matching.
	std::getline(f, line);
	std::istringstream words(line);
	std::string w;
	while (words >> w)
		if (w == guest_mark)
			return true;
	return false;
}

// Installed as pci_scan_guard by start(). 0 lets the scan go on; 1 refuses it and names the
// directory on stderr.
int guest_only_scan(const char *sysfs_dir)
{
	if (in_guest())
		return 0;
	fprintf(stderr, "guest test: refusing to scan %s outside a harness guest\n", sysfs_dir);
	return 1;
}

// Write function of the stream that eal_init() opens. The text enters log_copy before it goes to
// stderr, so log_has() finds it even when stderr takes less; the return value tells stdio how much
// was written.
ssize_t log_write(void *, const char *buf, size_t len)
{
	log_copy.append(buf, len);
	return static_cast<ssize_t>(fwrite(buf, 1, len, stderr));
}

void vprint(const char *tag, const char *fmt, va_list ap)
{
	printf("%s: ", tag);
	vprintf(fmt, ap);
	printf("\n");
	// Flushing per message keeps the lines already printed if the process is killed, and keeps
	// them in order with a secondary's output on the same console.
	fflush(stdout);
}

/* ---- route netlink: the PF's view of its VFs ------------------------------------- */

struct Netlink {
	int fd = -1;
	uint32_t seq = 1;
	Netlink() { fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE); }
	~Netlink()
	{
		if (fd >= 0)
			close(fd);
	}
	/* Sends one request and reads its answer into `reply`: the request's
	 * error (0 acknowledged), or -errno. */
	int request(std::vector<uint8_t> msg, std::vector<uint8_t> *reply)
	{
		auto *h = reinterpret_cast<nlmsghdr *>(msg.data());
		// The length is set here, once the message is complete, so the functions that append
		// attributes need not keep it up to date.
		h->nlmsg_len = uint32_t(msg.size());
		h->nlmsg_seq = ++seq;
		if (send(fd, msg.data(), msg.size(), 0) != ssize_t(msg.size()))
			return -errno;
		std::vector<uint8_t> buf(65536);
		timeval tv = {2, 0};
		// Bounds the wait for an answer to 2 seconds; after that recv() fails and the caller gets
		// -EAGAIN instead of hanging the test.
		setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
		const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
		if (n < ssize_t(sizeof(nlmsghdr)))
			return n < 0 ? -errno : -EPROTO;
		const auto *r = reinterpret_cast<const nlmsghdr *>(buf.data());
		// Netlink acknowledges with the same message type as it reports errors, with error 0. A
		// request sent with NLM_F_ACK therefore ends here on success too, while the answer to
		// RTM_GETLINK is a link message and goes on to the copy below.
		if (r->nlmsg_type == NLMSG_ERROR)
			return reinterpret_cast<const nlmsgerr *>(NLMSG_DATA(r))->error;
		if (reply != nullptr)
			reply->assign(buf.begin(), buf.begin() + n);
		return 0;
	}
};

// Builds the fixed part of a link request: a 16-byte netlink header and a 16-byte ifinfomsg, 32
// bytes in all, zeroed except for the fields set here. Attributes are appended behind it.
std::vector<uint8_t> link_message(uint16_t type, uint16_t flags, int ifindex)
{
	std::vector<uint8_t> m(NLMSG_SPACE(sizeof(ifinfomsg)));
	auto *h = reinterpret_cast<nlmsghdr *>(m.data());
	h->nlmsg_type = type;
	h->nlmsg_flags = uint16_t(NLM_F_REQUEST | flags);
	reinterpret_cast<ifinfomsg *>(NLMSG_DATA(h))->ifi_index = ifindex;
	return m;
}

/* Appends an attribute; a nested one is closed by end_nest(). */
size_t put_attr(std::vector<uint8_t> &m, uint16_t type, const void *data, size_t len)
{
	const size_t at = m.size();
	m.resize(at + RTA_SPACE(len));
	auto *a = reinterpret_cast<rtattr *>(m.data() + at);
	a->rta_type = type;
	a->rta_len = uint16_t(RTA_LENGTH(len));
	if (len > 0)
		memcpy(RTA_DATA(a), data, len);
	return at;
}

// Stretches the attribute at `at` over everything appended since. Inner nests have to be filled
// before the outer one is closed, or its length would miss them.
void end_nest(std::vector<uint8_t> &m, size_t at)
{
	reinterpret_cast<rtattr *>(m.data() + at)->rta_len = uint16_t(m.size() - at);
}

/* `ip link set <pf> vf <vf> mac <mac>`. */
int set_vf_mac(Netlink &nl, int ifindex, uint32_t vf, const uint8_t *mac)
{
	std::vector<uint8_t> m = link_message(RTM_SETLINK, NLM_F_ACK, ifindex);
	// The nesting is list, then one VF's info, then the address. With the 32-byte head the list
	// starts at 32, the info at 36 and the 40-byte address attribute at 40, so the message ends at
	// 80; closing gives the info a length of 44 and the list 48.
	const size_t list = put_attr(m, IFLA_VFINFO_LIST, nullptr, 0);
	const size_t info = put_attr(m, IFLA_VF_INFO, nullptr, 0);
	ifla_vf_mac vm{};
	vm.vf = vf;
	memcpy(vm.mac, mac, 6);
	put_attr(m, IFLA_VF_MAC, &vm, sizeof(vm));
	end_nest(m, info);
	end_nest(m, list);
	return nl.request(m, nullptr);
}

/* The address the PF reports for VF `vf` (what `ip link show <pf>` prints
 * as "vf N ... link/ether"); false when it reports none. */
bool vf_mac_of(Netlink &nl, int ifindex, uint32_t vf, uint8_t *mac)
{
	std::vector<uint8_t> m = link_message(RTM_GETLINK, 0, ifindex);
	// Without this mask the kernel leaves the per-VF attributes out of its answer, and the search
	// below would find no list.
	const uint32_t mask = RTEXT_FILTER_VF;
	put_attr(m, IFLA_EXT_MASK, &mask, sizeof(mask));
	std::vector<uint8_t> reply;
	if (nl.request(m, &reply) != 0)
		return false;
	const auto *h = reinterpret_cast<const nlmsghdr *>(reply.data());
	// Bytes of attributes behind the fixed 32-byte part: a 1000-byte answer leaves 968. RTA_NEXT
	// subtracts from the counter as it advances, so each of the three nested loops needs a counter
	// of its own.
	int len = int(h->nlmsg_len) - int(NLMSG_LENGTH(sizeof(ifinfomsg)));
	for (auto *a = reinterpret_cast<const rtattr *>(reinterpret_cast<const uint8_t *>(NLMSG_DATA(h)) +
							 NLMSG_ALIGN(sizeof(ifinfomsg)));
	     RTA_OK(a, len); a = RTA_NEXT(a, len)) {
		if (a->rta_type != IFLA_VFINFO_LIST)
			continue;
		int l2 = int(RTA_PAYLOAD(a));
		for (auto *i = static_cast<const rtattr *>(RTA_DATA(a)); RTA_OK(i, l2); i = RTA_NEXT(i, l2)) {
			int l3 = int(RTA_PAYLOAD(i));
			for (auto *v = static_cast<const rtattr *>(RTA_DATA(i)); RTA_OK(v, l3); v = RTA_NEXT(v, l3)) {
				// The size test comes before the cast, so a shorter payload is skipped rather than
				// read as an ifla_vf_mac.
				if (v->rta_type != IFLA_VF_MAC || RTA_PAYLOAD(v) < sizeof(ifla_vf_mac))
					continue;
				const auto *vm = static_cast<const ifla_vf_mac *>(RTA_DATA(v));
				if (vm->vf == vf) {
					// `mac` is written on a match alone; on false the caller's bytes are
					// unchanged.
					memcpy(mac, vm->mac, 6);
					return true;
				}
			}
		}
	}
	return false;
}

} // namespace

std::string mac_text(const uint8_t *m)
{
	char s[18];
	snprintf(s, sizeof(s), "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
	return s;
}

// Takes at most 255 bytes, enough for the short sysfs values read here, and strips trailing spaces
// as well as newlines so that results compare directly with literals such as "0x10ca".
std::string read_text(const std::string &path)
{
	FILE *f = fopen(path.c_str(), "r");
	if (f == nullptr)
		return "";
	char buf[256] = {};
	const size_t n = fread(buf, 1, sizeof(buf) - 1, f);
	fclose(f);
	std::string s(buf, n);
	while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
		s.pop_back();
	return s;
}

bool write_text(const std::string &path, const std::string &text)
{
	const int fd = open(path.c_str(), O_WRONLY);
	if (fd < 0)
		return false;
	// The whole text goes out in one write(), because a sysfs attribute handles each write as a
	// complete value.
	const ssize_t n = write(fd, text.data(), text.size());
	// Saved before close(), which may change errno, so that the message gives the reason the write
	// failed.
	const int err = errno;
	close(fd);
	if (n != ssize_t(text.size()))
		guest::info("writing \"%s\" to %s: %s", text.c_str(), path.c_str(), strerror(err));
	return n == ssize_t(text.size());
}

/* The last path element of a symbolic link's target ("" when none). */
std::string link_name(const std::string &path)
{
	char buf[256];
	// readlink() does not terminate the text, so one byte is held back for the zero added below. A
	// driver link ending in "/drivers/igb" gives "igb".
	const ssize_t n = readlink(path.c_str(), buf, sizeof(buf) - 1);
	if (n <= 0)
		return "";
	buf[n] = 0;
	const char *slash = strrchr(buf, '/');
	return slash != nullptr ? slash + 1 : buf;
}

/* The first PCI function with these ids, as its address ("" when none). */
std::string find_function(uint16_t vendor, uint16_t device)
{
	char want[16];
	// Written the way sysfs prints ids, in lower-case hex with a 0x prefix, so ids compare as
	// text: 0x8086 and 0x10C9 become "0x8086:0x10c9".
	snprintf(want, sizeof(want), "0x%04x:0x%04x", vendor, device);
	DIR *d = opendir("/sys/bus/pci/devices");
	std::string found;
	for (dirent *e; d != nullptr && (e = readdir(d)) != nullptr;) {
		const std::string dir = std::string("/sys/bus/pci/devices/") + e->d_name;
		// readdir() promises no order, so the smallest name is kept. Text order suits the
		// fixed-width addresses: 0000:01:00.0 comes before 0000:02:00.0.
		if (e->d_name[0] != '.' && read_text(dir + "/vendor") + ":" + read_text(dir + "/device") == want &&
		    (found.empty() || found > e->d_name))
			found = e->d_name;
	}
	if (d != nullptr)
		closedir(d);
	return found;
}

/* The network interface the kernel made for a PCI function. */
std::string interface_of(const std::string &bdf)
{
	DIR *d = opendir(("/sys/bus/pci/devices/" + bdf + "/net").c_str());
	std::string name;
	for (dirent *e; d != nullptr && (e = readdir(d)) != nullptr;)
		if (e->d_name[0] != '.')
			name = e->d_name;
	if (d != nullptr)
		closedir(d);
	return name;
}

/* Sets an interface up or down (a guest has no ip tool that does it). */
bool set_interface_up(const std::string &ifname, bool up)
{
	// The socket carries no traffic; it is a handle for the interface ioctls.
	const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (s < 0)
		return false;
	ifreq ifr{};
	snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", ifname.c_str());
	// The current flags are read first so that IFF_UP changes and the others are written back as
	// they were. If the read fails, nothing is written.
	bool ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
	ifr.ifr_flags = short(up ? ifr.ifr_flags | IFF_UP : ifr.ifr_flags & ~IFF_UP);
	ok = ok && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
	close(s);
	return ok;
}

// A function still held by another driver cannot be bound, so that driver is released first.
// driver_override then lets the named driver match whatever its id table says, and the bind file
// starts the probe.
bool bind_function(const std::string &bdf, const std::string &driver)
{
	const std::string dir = "/sys/bus/pci/devices/" + bdf;
	if (!link_name(dir + "/driver").empty())
		write_text(dir + "/driver/unbind", bdf);
	bool ok = write_text(dir + "/driver_override", driver) &&
		  write_text("/sys/bus/pci/drivers/" + driver + "/bind", bdf);
	// A newline clears the override, whether or not the bind worked, so later matching follows the
	// ids again. A driver already bound stays bound.
	write_text(dir + "/driver_override", "\n");
	// The driver link is read back, so true means that the kernel shows this driver on the
	// function, beyond having accepted the writes.
	return ok && link_name(dir + "/driver") == driver;
}

// The steps depend on their order: automatic probing goes off before the VFs exist, and VF 0 gets
// its address before `driver` is bound, so whatever later starts on the VF finds that address. A
// failed address check is counted without ending the sequence.
bool igb_vfs(const std::string &driver, const uint8_t vf0_mac[6], IgbVfs *out)
{
	const std::string pf = find_function(0x8086, 0x10C9);
	const std::string dir = "/sys/bus/pci/devices/" + pf;
	out->pf = pf;
	if (!check(!pf.empty() && link_name(dir + "/driver") == "igb", "the kernel's igb drives the PF %s", pf.c_str()))
		return false;
	const std::string ifname = interface_of(pf);
	if (!check(!ifname.empty() && set_interface_up(ifname, true), "the PF's interface %s is up", ifname.c_str()))
		return false;
	info("the PF offers %s VFs", read_text(dir + "/sriov_totalvfs").c_str());
	/* No kernel driver takes the VFs by itself: VF 1 stays unbound. */
	write_text(dir + "/sriov_drivers_autoprobe", "0");
	if (!check(write_text(dir + "/sriov_numvfs", "2") && read_text(dir + "/sriov_numvfs") == "2", "two VFs enabled"))
		return false;
	out->vf0 = link_name(dir + "/virtfn0");
	out->vf1 = link_name(dir + "/virtfn1");
	check(!out->vf0.empty() && !out->vf1.empty() &&
		      read_text("/sys/bus/pci/devices/" + out->vf0 + "/device") == "0x10ca",
	      "VFs %s and %s (8086:10ca)", out->vf0.c_str(), out->vf1.c_str());

	Netlink nl;
	const int ifindex = int(if_nametoindex(ifname.c_str()));
	const int set = set_vf_mac(nl, ifindex, 0, vf0_mac);
	check(set == 0, "the PF took %s as VF 0's address: %d", mac_text(vf0_mac).c_str(), set);
	// Zeroed so that the check below prints 00:00:00:00:00:00 when the PF reports no address.
	uint8_t shown[6] = {};
	const bool reported = vf_mac_of(nl, ifindex, 0, shown);
	check(reported && memcmp(shown, vf0_mac, 6) == 0, "the PF reports vf 0 link/ether %s", mac_text(shown).c_str());

	if (!check(bind_function(out->vf0, driver), "%s accepts VF 0 (%s), which has no INTx line (irq %s)",
		   driver.c_str(), out->vf0.c_str(), read_text("/sys/bus/pci/devices/" + out->vf0 + "/irq").c_str()))
		return false;
	return check(link_name("/sys/bus/pci/devices/" + out->vf1 + "/driver").empty(), "VF 1 stays unbound");
}

Options start(int argc, char **argv)
{
	// Set before anything else, so that even a scan started by mistake in this process asks
	// guest_only_scan() first.
	pci_scan_guard = guest_only_scan;
	if (!in_guest()) {
		printf("skipped: %s runs only as the test program of a guest that "
		       "tests/guest/guest.py booted\n", argv[0]);
		exit(77);
	}
	setvbuf(stdout, nullptr, _IOLBF, 0);
	Options o;
	o.self = argv[0];
	for (int i = 1; i < argc; i++) {
		const std::string a = argv[i];
		// A value is needed behind --token; as the last word it lands in `rest` like any unknown
		// word. "--token T --tx" gives token "T" and rest {"--tx"}.
		if (a == "--token" && i + 1 < argc)
			o.token = argv[++i];
		else if (a == "--secondary")
			o.secondary = true;
		else
			o.rest.push_back(a);
	}
	return o;
}

bool check(bool ok, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	vprint(ok ? "ok" : "FAIL", fmt, ap);
	va_end(ap);
	checks++;
	failures += ok ? 0 : 1;
	return ok;
}

void info(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	vprint("info", fmt, ap);
	va_end(ap);
}

int finish()
{
	printf("%s: %d of %d checks passed\n", failures == 0 ? "passed" : "FAILED",
	       checks - failures, checks);
	fflush(stdout);
	return failures == 0 ? 0 : 1;
}

int eal_init(const Options &o)
{
	static cookie_io_functions_t tee = {nullptr, log_write, nullptr, nullptr};
	FILE *f = fopencookie(nullptr, "w", tee);
	if (f != nullptr) {
		// Unbuffered, so a log line reaches log_copy as it is written and log_has() can look for
		// it right after the runtime's call returns.
		setvbuf(f, nullptr, _IONBF, 0);
		ovx_openlog_stream(f);
	}
	// Both processes pass the same file prefix, by which the secondary finds its primary, and
	// different -l values. Memory is requested by the primary alone.
	std::vector<std::string> args = {o.self, "-l", o.secondary ? "1" : "0",
					  std::string("--file-prefix=") + file_prefix,
					  "--huge-dir", "/mnt/huge"};
	if (o.secondary)
		args.push_back("--proc-type=secondary");
	else
		args.insert(args.end(), {"--socket-mem", "32"});
	// Filled after `args` is complete: the pointers refer to its strings, and a later insertion
	// could move them. The closing null is not part of the count passed on.
	std::vector<char *> argv;
	for (std::string &a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	return ovx_eal_init(static_cast<int>(args.size()), argv.data());
}

bool log_has(const char *text)
{
	return log_copy.find(text) != std::string::npos;
}

int run_secondary(const Options &o, const std::vector<std::string> &args, int timeout_s)
{
	std::vector<std::string> cmd = {o.self, "--secondary", "--token", o.token};
	cmd.insert(cmd.end(), args.begin(), args.end());
	// Empties the buffers before the fork, so the primary's earlier lines appear ahead of the
	// secondary's.
	fflush(nullptr);
	const pid_t pid = fork();
	if (pid < 0)
		return -1;
	if (pid == 0) {
		/* Nothing of the primary's but the console: the secondary must get
		 * its VFIO descriptors over the sharing socket, as any would. */
		close_range(3, ~0u, 0);
		std::vector<char *> argv;
		for (std::string &c : cmd)
			argv.push_back(c.data());
		argv.push_back(nullptr);
		// Starts the same binary whatever argv[0] holds. If that fails, 127 goes back through
		// _exit(), which skips the exit handlers and stdio buffers copied from the primary.
		execv("/proc/self/exe", argv.data());
		_exit(127);
	}
	int status = 0;
	// Polls every 10 ms: a limit of 60 seconds allows 6000 waits. On timeout the child is killed
	// and then waited for, so no zombie is left behind.
	for (int waited_ms = 0; waitpid(pid, &status, WNOHANG) == 0; waited_ms += 10) {
		if (waited_ms >= timeout_s * 1000) {
			kill(pid, SIGKILL);
			waitpid(pid, &status, 0);
			return -1;
		}
		usleep(10000);
	}
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void register_driver(const char *name, uint16_t vendor, uint16_t device, uint32_t drv_flags)
{
	driver_ids[0] = {OVX_PCI_DEVICE(vendor, device)};
	// The pointer is stored, not the text, so `name` has to outlive the driver's use; a string
	// literal does.
	test_driver.driver.name = name;
	test_driver.drv_flags = drv_flags;
	/* Ahead of the framework's own drivers, which match the same ids. */
	ovx_pci_register(&test_driver);
	// Removal works on a listed element only, so registration has to come first.
	TAILQ_REMOVE(&ovx_pci_bus.driver_list, &test_driver, next);
	TAILQ_INSERT_HEAD(&ovx_pci_bus.driver_list, &test_driver, next);
}

ovx_pci_device *probed()
{
	return probed_dev;
}

volatile uint32_t *bar0_reg(const ovx_pci_device *dev, uint32_t off)
{
	// `off` counts bytes, hence the uint8_t step before the cast to a 32-bit register. The BAR has
	// to be mapped already.
	return reinterpret_cast<volatile uint32_t *>(
		static_cast<uint8_t *>(dev->mem_resource[0].addr) + off);
}

ovx_pci_device *find_device(uint16_t vendor, uint16_t device)
{
	ovx_pci_device *dev;
	TAILQ_FOREACH(dev, &ovx_pci_bus.device_list, next)
		if (dev->id.vendor_id == vendor && dev->id.device_id == device)
			return dev;
	return nullptr;
}

std::string sysfs_dir(const ovx_pci_device *dev)
{
	return std::string("/sys/bus/pci/devices/") + dev->name;
}

bool sysfs_config(const ovx_pci_device *dev, void *buf, size_t len, off_t offset)
{
	const int fd = open((sysfs_dir(dev) + "/config").c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	// A short read counts as failure, so on true the whole buffer is filled.
	const bool ok = pread(fd, buf, len, offset) == static_cast<ssize_t>(len);
	close(fd);
	return ok;
}

std::string map_line(const void *addr)
{
	std::ifstream maps("/proc/self/maps");
	std::string line;
	const auto a = reinterpret_cast<uintptr_t>(addr);
	while (std::getline(maps, line)) {
		uintptr_t lo = 0, hi = 0;
		if (sscanf(line.c_str(), "%lx-%lx", &lo, &hi) == 2 && a >= lo && a < hi)
			return line;
	}
	return "";
}

std::string map_protection(const void *addr)
{
	const std::string line = map_line(addr);
	const size_t at = line.find(' ');
	// The protection is the four characters behind the first space, as in "1000-3000 rw-s ...".
	return at == std::string::npos ? "" : line.substr(at + 1, 4);
}

std::vector<uint8_t> make_frame(const Options &o, const char *what)
{
	std::vector<uint8_t> f = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
				  0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x88, 0xb5};
	const std::string payload = std::string("kova guest frame: ") + what + " " + o.token;
	f.insert(f.end(), payload.begin(), payload.end());
	// 60 bytes is the shortest Ethernet frame without its 4-byte checksum, which the device
	// appends. With "primary" and an 8-character token the frame has 14 + 18 + 7 + 1 + 8 = 48
	// bytes and gets 12 zeros.
	if (f.size() < 60)
		f.resize(60, 0);
	return f;
}

bool e1000_send(volatile uint8_t *bar0, const std::vector<uint8_t> &frame)
{
	using namespace e1000_regs;
	auto reg = [bar0](uint32_t off) { return reinterpret_cast<volatile uint32_t *>(bar0 + off); };
	const size_t ring_bytes = tx_ring_size * sizeof(tx_desc);
	static_assert(tx_ring_size * sizeof(tx_desc) % TX_RING_ALIGN == 0, "ring length");

	/* The first user programs the queue; a secondary finds the zone and
	 * carries on at the device's tail. */
	const ovx_memzone *mz = ovx_memzone_lookup(tx_zone);
	const bool fresh = mz == nullptr;
	// One zone holds the descriptors followed by the buffers, so a secondary finds both through a
	// single lookup.
	if (fresh)
		mz = ovx_memzone_reserve_aligned(tx_zone, ring_bytes + tx_ring_size * tx_buf_size,
						 0, 0, 4096);
	if (!check(mz != nullptr, "transmit ring zone %s", fresh ? "reserved" : "found"))
		return false;
	auto *ring = static_cast<tx_desc *>(mz->addr);
	auto *bufs = static_cast<uint8_t *>(mz->addr) + ring_bytes;
	const ovx_iova_t ring_iova = ovx_io_dma_addr(ring);
	if (fresh) {
		memset(mz->addr, 0, mz->len);
		ovx_io_write32(reg(CTRL), ovx_io_read32(reg(CTRL)) | CTRL_SLU);
		// Transmission is off while the ring's address, length, head and tail change, and comes
		// back on with the last TCTL write, when all of them agree.
		ovx_io_write32(reg(TCTL), 0);
		ovx_io_write32(reg(TDBAL), static_cast<uint32_t>(ring_iova));
		ovx_io_write32(reg(TDBAH), static_cast<uint32_t>(ring_iova >> 32));
		ovx_io_write32(reg(TDLEN), static_cast<uint32_t>(ring_bytes));
		ovx_io_write32(reg(TDH), 0);
		ovx_io_write32(reg(TDT), 0);
		ovx_io_write32(reg(TIPG), TIPG_DEFAULT);
		ovx_io_write32(reg(TCTL), TCTL_EN | TCTL_PSP | (0x0f << TCTL_CT_SHIFT) |
						  (0x40 << TCTL_COLD_SHIFT));
		(void)ovx_io_read32(reg(GPTC));
	}
	const uint32_t tail = ovx_io_read32(reg(TDT)) % tx_ring_size;
	// Descriptor and buffer share an index: tail 3 uses bytes 6144 to 8191 of the buffers. A frame
	// may therefore have at most 2048 bytes.
	uint8_t *buf = bufs + tail * tx_buf_size;
	memcpy(buf, frame.data(), frame.size());
	tx_desc &d = ring[tail];
	d = tx_desc{};
	d.buffer_addr = ovx_io_dma_addr(buf);
	d.length = static_cast<uint16_t>(frame.size());
	// The frame fits one descriptor, so it carries EOP; IFCS has the device append the checksum,
	// and RS asks for the status write-back that the loop below waits for.
	d.cmd = TXD_CMD_EOP | TXD_CMD_IFCS | TXD_CMD_RS;
	info("descriptor %u at IO address 0x%lx, buffer at 0x%lx", tail,
	     static_cast<unsigned long>(ring_iova + tail * sizeof(tx_desc)),
	     static_cast<unsigned long>(d.buffer_addr));
	// Moving the tail hands the descriptor to the device, so it has to be complete by now. The
	// index wraps: after descriptor 7 the tail is 0.
	ovx_io_write32(reg(TDT), (tail + 1) % tx_ring_size);

	int waited = 0;
	// The device writes the status by DMA, so it is loaded afresh on each round. At 1 ms a round
	// the wait ends after 2000 rounds at the latest.
	while (!(__atomic_load_n(&d.status, __ATOMIC_ACQUIRE) & TXD_STAT_DD) && waited < tx_wait_ms) {
		usleep(1000);
		waited++;
	}
	const bool done = check(d.status & TXD_STAT_DD,
				"the device read descriptor %u and wrote it back (DD) within %d ms",
				tail, tx_wait_ms);
	check(ovx_io_read32(reg(TDH)) == (tail + 1) % tx_ring_size, "the head moved past it (TDH %u)",
	      ovx_io_read32(reg(TDH)));
	// Without the write-back no frame-sent line is printed, so the harness is not told to expect a
	// frame that may not have left.
	if (!done)
		return false;
	print_frame_sent(frame);
	return true;
}

void print_frame_sent(const std::vector<uint8_t> &frame)
{
	std::string hex;
	char two[3];
	for (uint8_t b : frame) {
		snprintf(two, sizeof(two), "%02x", b);
		hex += two;
	}
	printf("frame-sent: %s\n", hex.c_str());
}

} // namespace guest
