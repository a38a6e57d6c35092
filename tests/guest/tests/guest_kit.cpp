/* What the guest test programs share (guest_kit.h). */
#include "guest_kit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

const char guest_mark[] = "kova.guest=1";
const char file_prefix[] = "guest";
const char tx_zone[] = "guest_tx";
constexpr unsigned tx_ring_size = 8;
constexpr size_t tx_buf_size = 2048;
constexpr int tx_wait_ms = 2000;

int failures;
int checks;
std::string log_copy;

ovx_pci_id driver_ids[2];
ovx_pci_device *probed_dev;

int driver_probe(ovx_pci_driver *, ovx_pci_device *dev)
{
	if (probed_dev != nullptr)
		return 1;
	probed_dev = dev;
	return 0;
}

ovx_pci_driver test_driver = {
	{}, {}, nullptr, driver_probe, nullptr, driver_ids, 0,
};

/* The kernel command line of a guest that the harness booted carries the
 * mark; no other machine's does. */
bool in_guest()
{
	std::ifstream f("/proc/cmdline");
	std::string line;
	std::getline(f, line);
	std::istringstream words(line);
	std::string w;
	while (words >> w)
		if (w == guest_mark)
			return true;
	return false;
}

int guest_only_scan(const char *sysfs_dir)
{
	if (in_guest())
		return 0;
	fprintf(stderr, "guest test: refusing to scan %s outside a harness guest\n", sysfs_dir);
	return 1;
}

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
	fflush(stdout);
}

} // namespace

Options start(int argc, char **argv)
{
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
		setvbuf(f, nullptr, _IONBF, 0);
		ovx_openlog_stream(f);
	}
	std::vector<std::string> args = {o.self, "-l", o.secondary ? "1" : "0",
					  std::string("--file-prefix=") + file_prefix,
					  "--huge-dir", "/mnt/huge"};
	if (o.secondary)
		args.push_back("--proc-type=secondary");
	else
		args.insert(args.end(), {"--socket-mem", "32"});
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
		execv("/proc/self/exe", argv.data());
		_exit(127);
	}
	int status = 0;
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
	test_driver.driver.name = name;
	test_driver.drv_flags = drv_flags;
	/* Ahead of the framework's own drivers, which match the same ids. */
	ovx_pci_register(&test_driver);
	TAILQ_REMOVE(&ovx_pci_bus.driver_list, &test_driver, next);
	TAILQ_INSERT_HEAD(&ovx_pci_bus.driver_list, &test_driver, next);
}

ovx_pci_device *probed()
{
	return probed_dev;
}

volatile uint32_t *bar0_reg(const ovx_pci_device *dev, uint32_t off)
{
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
	return at == std::string::npos ? "" : line.substr(at + 1, 4);
}

std::vector<uint8_t> make_frame(const Options &o, const char *what)
{
	std::vector<uint8_t> f = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
				  0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x88, 0xb5};
	const std::string payload = std::string("kova guest frame: ") + what + " " + o.token;
	f.insert(f.end(), payload.begin(), payload.end());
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
	uint8_t *buf = bufs + tail * tx_buf_size;
	memcpy(buf, frame.data(), frame.size());
	tx_desc &d = ring[tail];
	d = tx_desc{};
	d.buffer_addr = ovx_io_dma_addr(buf);
	d.length = static_cast<uint16_t>(frame.size());
	d.cmd = TXD_CMD_EOP | TXD_CMD_IFCS | TXD_CMD_RS;
	info("descriptor %u at IO address 0x%lx, buffer at 0x%lx", tail,
	     static_cast<unsigned long>(ring_iova + tail * sizeof(tx_desc)),
	     static_cast<unsigned long>(d.buffer_addr));
	ovx_io_write32(reg(TDT), (tail + 1) % tx_ring_size);

	int waited = 0;
	while (!(__atomic_load_n(&d.status, __ATOMIC_ACQUIRE) & TXD_STAT_DD) && waited < tx_wait_ms) {
		usleep(1000);
		waited++;
	}
	const bool done = check(d.status & TXD_STAT_DD,
				"the device read descriptor %u and wrote it back (DD) within %d ms",
				tail, tx_wait_ms);
	check(ovx_io_read32(reg(TDH)) == (tail + 1) % tx_ring_size, "the head moved past it (TDH %u)",
	      ovx_io_read32(reg(TDH)));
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
