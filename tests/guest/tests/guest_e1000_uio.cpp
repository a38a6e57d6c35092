/*
 * An 82540EM (QEMU's e1000) bound to uio_pci_generic, as the guest's real
 * kernel presents it: the runtime's PCI scan, the UIO mapping of BAR 0,
 * register reads through the register helpers, an interrupt caused through
 * the interrupt-cause-set register reaching a registered callback, one
 * frame sent with physical addresses, and a secondary process that maps
 * the same BAR from the shared record and sends a frame of its own.
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "e1000_regs.h"
#include "guest_kit.h"
#include "ovx_eal.h"
#include "ovx_interrupts.h"
#include "ovx_io.h"

namespace {

using namespace e1000_regs;

// The primary registers a driver for one id pair, starts the runtime, which scans and probes, and
// then checks the scan, the interrupt path and a transmit in that order. Only then does it launch
// the same program as a secondary, passing the BAR 0 address as an argument. A failed check that
// later steps depend on ends the run through guest::finish; other failures are recorded and the
// run goes on.
constexpr uint16_t vendor = 0x8086;
constexpr uint16_t device = 0x100e;
constexpr int irq_wait_ms = 5000;

using guest::bar0_reg;

// Shared by the interrupt thread, which fills it, and the test, which polls calls; icr and thread
// may be read once calls is non-zero. Linux thread names fit in 16 bytes with their terminator.
struct Irq {
	const ovx_pci_device *dev;
	int calls;
	uint32_t icr;
	char thread[16];
};

void on_interrupt(void *arg)
{
	auto *irq = static_cast<Irq *>(arg);
	irq->icr = ovx_io_read32(bar0_reg(irq->dev, ICR)); /* reading it lowers the line */
	pthread_getname_np(pthread_self(), irq->thread, sizeof(irq->thread));
	// Comes last, with release order: the poller's acquire load that sees the new count also sees
	// icr and thread.
	__atomic_add_fetch(&irq->calls, 1, __ATOMIC_RELEASE);
}

// Gives an empty string when the file cannot be read, which atoi turns into 0.
std::string sysfs_line(const ovx_pci_device *dev, const char *file)
{
	std::ifstream f(guest::sysfs_dir(dev) + "/" + file);
	std::string s;
	std::getline(f, s);
	return s;
}

void check_scan(const ovx_pci_device *dev)
{
	guest::check(dev->id.subsystem_vendor_id == 0x1af4 && dev->id.subsystem_device_id == 0x1100,
		     "subsystem ids %04x:%04x", dev->id.subsystem_vendor_id,
		     dev->id.subsystem_device_id);
	guest::check(dev->id.class_id == 0x020000, "class 0x%06x (Ethernet controller)",
		     dev->id.class_id);
	/* The kernel writes -1 on a machine without NUMA; probing makes it 0. */
	const int node = atoi(sysfs_line(dev, "numa_node").c_str());
	guest::check(dev->device.numa_node == (node < 0 ? 0 : node),
		     "NUMA node %d (sysfs numa_node \"%s\")", dev->device.numa_node,
		     sysfs_line(dev, "numa_node").c_str());
	std::ifstream res(guest::sysfs_dir(dev) + "/resource");
	unsigned long long start = 0, end = 0, flags = 0;
	// The first line of resource holds BAR 0 as start, end and flags in hex. The end is inclusive,
	// hence the + 1 below: 0xfeb80000 to 0xfeb9ffff is 0x20000 bytes, 128 KB.
	res >> std::hex >> start >> end >> flags;
	guest::check(dev->mem_resource[0].phys_addr == start && start != 0 &&
			     dev->mem_resource[0].len == end - start + 1 &&
			     dev->mem_resource[0].len == 0x20000,
		     "BAR 0 at 0x%lx, %lu KB, as sysfs resource says",
		     static_cast<unsigned long>(dev->mem_resource[0].phys_addr),
		     static_cast<unsigned long>(dev->mem_resource[0].len >> 10));
	guest::check(dev->mem_resource[1].phys_addr == 0 && dev->mem_resource[1].len == 0,
		     "BAR 1 (I/O space) is not listed as memory");
	guest::check(dev->kdrv == OVX_KDRV_UIO_GENERIC, "kernel driver uio_pci_generic (kdrv %d)",
		     dev->kdrv);
}

void check_interrupt(ovx_pci_device *dev)
{
	// Static storage keeps the address given to the interrupt thread valid after this function
	// returns.
	static Irq irq;
	irq = Irq{dev, 0, 0, {}};
	// Masking every cause and then reading ICR clears what is already pending; a stale cause could
	// otherwise add a call and break the count of one.
	ovx_io_write32(bar0_reg(dev, IMC), IMC_ALL);
	(void)ovx_io_read32(bar0_reg(dev, ICR));
	guest::check(ovx_intr_callback_register(&dev->intr_handle, on_interrupt, &irq) == 0,
		     "callback registered on the UIO descriptor");
	guest::check(ovx_intr_enable(&dev->intr_handle) == 0, "INTx unmasked through UIO");
	// The cause is unmasked and raised only after the callback is registered and INTx enabled, so
	// the interrupt finds its handler in place.
	ovx_io_write32(bar0_reg(dev, IMS), ICR_LSC);
	ovx_io_write32(bar0_reg(dev, ICS), ICR_LSC);
	int waited = 0;
	// Up to 5000 sleeps of at least 1 ms each; on a timeout the checks below report zero calls.
	while (__atomic_load_n(&irq.calls, __ATOMIC_ACQUIRE) == 0 && waited < irq_wait_ms) {
		usleep(1000);
		waited++;
	}
	guest::check(irq.calls == 1, "the cause set through ICS reached the callback once (%d calls)",
		     irq.calls);
	guest::check(irq.icr & ICR_LSC, "the callback read ICR 0x%08x with the cause set", irq.icr);
	guest::check(strcmp(irq.thread, "eal-intr-thread") == 0, "it ran on \"%s\"", irq.thread);
	// Silences the device before the callback goes away, so no new interrupt arrives without a
	// handler.
	ovx_io_write32(bar0_reg(dev, IMC), IMC_ALL);
	ovx_intr_callback_unregister(&dev->intr_handle, on_interrupt, &irq);
}

int secondary(const guest::Options &o)
{
	if (!guest::check(guest::eal_init(o) >= 0, "secondary attached to the primary"))
		return guest::finish();
	ovx_pci_device *dev = guest::find_device(vendor, device);
	if (!guest::check(dev != nullptr && guest::probed() == dev, "secondary probed its e1000"))
		return guest::finish();
	/* A UIO secondary leaves the device's addresses alone: its drivers take
	 * the primary's from shared data, valid because the BAR lies at the same
	 * address here. */
	void *bar0 = o.rest.empty() ? nullptr : reinterpret_cast<void *>(strtoull(o.rest[0].c_str(), nullptr, 16));
	const std::string line = guest::map_line(bar0);
	// The mapping must be shared, writable and backed by this device's resource0 before anything
	// is read through it, since access to an unmapped address would kill the process.
	if (!guest::check(guest::map_protection(bar0) == "rw-s" &&
				  line.find(std::string("/") + dev->name + "/resource0") != std::string::npos,
			  "secondary maps resource0 at the primary's address %p: %s", bar0,
			  line.c_str()))
		return guest::finish();
	dev->mem_resource[0].addr = bar0;
	guest::check(ovx_io_read32(bar0_reg(dev, STATUS)) & STATUS_LU,
		     "secondary reads STATUS with link-up through its mapping");
	guest::e1000_send(static_cast<volatile uint8_t *>(bar0), guest::make_frame(o, "secondary"));
	return guest::finish();
}

} // namespace

int main(int argc, char **argv)
{
	const guest::Options o = guest::start(argc, argv);
	guest::register_driver("guest_e1000_uio", vendor, device, OVX_PCI_DRV_NEED_MAPPING);
	// Both roles need the driver registered before eal_init, which the secondary calls for itself.
	if (o.secondary)
		return secondary(o);
	if (!guest::check(guest::eal_init(o) >= 0, "runtime started with the PCI bus"))
		return guest::finish();
	ovx_pci_device *dev = guest::find_device(vendor, device);
	if (!guest::check(dev != nullptr, "the scan lists %04x:%04x at %s", vendor, device,
			  dev != nullptr ? dev->name : "-"))
		return guest::finish();
	check_scan(dev);
	guest::check(ovx_eal_iova_mode() == OVX_IOVA_PA, "IO addresses are physical (mode %d)",
		     ovx_eal_iova_mode());
	if (!guest::check(guest::probed() == dev && dev->mem_resource[0].addr != nullptr,
			  "UIO mapped BAR 0 at %p before probe", dev->mem_resource[0].addr))
		return guest::finish();
	guest::check(dev->intr_handle.type == OVX_INTR_HANDLE_UIO_INTX && dev->intr_handle.fd >= 0 &&
			     dev->intr_handle.uio_cfg_fd >= 0,
		     "interrupt handle: UIO with INTx masking, device and config descriptors open");
	uint16_t cmd = 0;
	// Offset 4 of PCI configuration space is the command register and bit 2 (0x4) enables bus
	// mastering, without which the device cannot fetch descriptors or frames from memory.
	const bool read = guest::sysfs_config(dev, &cmd, sizeof(cmd), 4);
	guest::check(read && (cmd & 0x4), "bus mastering is on (command 0x%04x)", cmd);
	const uint32_t status = ovx_io_read32(bar0_reg(dev, STATUS));
	guest::check(status & STATUS_LU, "STATUS 0x%08x read through the register helpers has link-up",
		     status);
	check_interrupt(dev);
	guest::e1000_send(static_cast<volatile uint8_t *>(dev->mem_resource[0].addr),
			  guest::make_frame(o, "primary"));
	char addr[32];
	// %p prints hex with a 0x prefix in glibc, which the secondary's strtoull with base 16 reads
	// back.
	snprintf(addr, sizeof(addr), "%p", dev->mem_resource[0].addr);
	guest::check(guest::run_secondary(o, {addr}) == 0, "the secondary process passed");
	return guest::finish();
}
