/*
 * A NIC model of QEMU's (e1000e 82574L, igb 82576) bound to vfio-pci on a
 * q35 machine with the emulated IOMMU (intel-iommu), as the guest's real kernel
 * presents it: the runtime's VFIO layer opening the container and the
 * group, choosing type 1 and mapping every memory segment for DMA; the BARs
 * mapped around the MSI-X table; and a secondary process that gets the
 * descriptors from the primary and maps the BARs at the same addresses.
 * With --tx (an e1000-family transmit queue 0 at its legacy offsets), the
 * primary and the secondary each send one frame through a descriptor ring
 * that the device reads through the IOMMU, with virtual addresses as IO
 * addresses.
 *
 *   guest_vfio --ids 8086:10d3 [--tx]
 */
#include <dirent.h>
#include <errno.h>
#include <linux/vfio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e1000_regs.h"
#include "guest_kit.h"
#include "ovx_eal.h"
#include "ovx_interrupts.h"
#include "ovx_io.h"
#include "ovx_memory.h"
#include "ovx_tailq.h"
#include "ovx_vfio.h"
#include "private.h"

namespace {

using namespace e1000_regs;

/* The device under test and what to do with it (from the command line). */
struct Config {
	uint16_t vendor = 0;
	uint16_t device = 0;
	bool tx = false;
	std::string bar0;   /* a secondary: the primary's BAR 0 address */
	std::string status; /* and the STATUS it read last */
	std::vector<std::string> args; /* the same, for the secondary */
};

Config config(const guest::Options &o)
{
	Config c;
	for (size_t i = 0; i < o.rest.size(); i++) {
		const std::string &a = o.rest[i];
		if (a == "--ids" && i + 1 < o.rest.size()) {
			unsigned v = 0, d = 0;
			sscanf(o.rest[++i].c_str(), "%x:%x", &v, &d);
			c.vendor = uint16_t(v);
			c.device = uint16_t(d);
			c.args.insert(c.args.end(), {a, o.rest[i]});
		} else if (a == "--tx") {
			c.tx = true;
			c.args.push_back(a);
		} else if (a == "--bar0" && i + 1 < o.rest.size()) {
			c.bar0 = o.rest[++i];
		} else if (a == "--status" && i + 1 < o.rest.size()) {
			c.status = o.rest[++i];
		}
	}
	return c;
}
constexpr uint8_t pci_cap_ptr = 0x34;
constexpr uint8_t pci_cap_msix = 0x11;
constexpr uint16_t pci_command = 0x04;
constexpr uint16_t pci_command_master = 0x4;

volatile uint8_t *bar0(const ovx_pci_device *dev)
{
	return static_cast<volatile uint8_t *>(dev->mem_resource[0].addr);
}

uint32_t read_reg(const ovx_pci_device *dev, uint32_t off)
{
	return ovx_io_read32(guest::bar0_reg(dev, off));
}

/* Map-DMA on the container: 0, or the errno it failed with. */
int dma_map(int container, uint64_t vaddr, uint64_t iova, uint64_t size)
{
	vfio_iommu_type1_dma_map m = {};
	m.argsz = sizeof(m);
	m.flags = VFIO_DMA_MAP_FLAG_READ | VFIO_DMA_MAP_FLAG_WRITE;
	m.vaddr = vaddr;
	m.iova = iova;
	m.size = size;
	return ioctl(container, VFIO_IOMMU_MAP_DMA, &m) == 0 ? 0 : errno;
}

/* The descriptors this process holds on a path: /proc/self/fd. */
std::vector<int> fds_on(const std::string &path)
{
	std::vector<int> out;
	DIR *d = opendir("/proc/self/fd");
	if (d == nullptr)
		return out;
	for (dirent *e = readdir(d); e != nullptr; e = readdir(d)) {
		char target[256];
		const std::string link = std::string("/proc/self/fd/") + e->d_name;
		const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
		if (n > 0 && std::string(target, size_t(n)) == path)
			out.push_back(atoi(e->d_name));
	}
	closedir(d);
	return out;
}

std::string iommu_group(const ovx_pci_device *dev)
{
	char target[256];
	const ssize_t n = readlink((guest::sysfs_dir(dev) + "/iommu_group").c_str(), target,
				   sizeof(target) - 1);
	if (n <= 0)
		return "";
	const std::string t(target, size_t(n));
	return t.substr(t.rfind('/') + 1);
}

/* Container and group descriptors, as the kernel lists them. */
int check_descriptors(const ovx_pci_device *dev, const char *who)
{
	const std::string group = iommu_group(dev);
	const std::vector<int> containers = fds_on("/dev/vfio/vfio");
	const std::vector<int> groups = fds_on("/dev/vfio/" + group);
	guest::check(!group.empty() && groups.size() == 1,
		     "%s holds one descriptor of IOMMU group %s (/dev/vfio/%s: %zu)", who, group.c_str(),
		     group.c_str(), groups.size());
	guest::check(!containers.empty(), "%s holds the container /dev/vfio/vfio (%zu descriptors)",
		     who, containers.size());
	return containers.empty() ? -1 : containers.back();
}

/* Every segment is mapped: mapping its first page again must collide. A
 * page outside the segments maps, so the collision is not a blanket no. */
void check_dma_maps(int container)
{
	vfio_iommu_type1_info iommu_info = {};
	iommu_info.argsz = sizeof(iommu_info);
	const int info_rc = ioctl(container, VFIO_IOMMU_GET_INFO, &iommu_info);
	guest::check(info_rc == 0,
		     "the container answers as a type 1 IOMMU (page sizes 0x%llx)",
		     static_cast<unsigned long long>(iommu_info.iova_pgsizes));
	const ovx_memseg *ms = ovx_eal_get_physmem_layout();
	unsigned n = 0;
	for (; n < OVX_MAX_MEMSEG && ms[n].addr != nullptr; n++) {
		const int err = dma_map(container, reinterpret_cast<uintptr_t>(ms[n].addr), ms[n].iova,
					ms[n].hugepage_sz);
		guest::check(err == EEXIST,
			     "segment %u (%lu MB at IO address 0x%lx) is already mapped for DMA", n,
			     static_cast<unsigned long>(ms[n].len >> 20),
			     static_cast<unsigned long>(ms[n].iova));
	}
	guest::check(n > 0, "%u memory segments", n);
	void *page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	const auto va = reinterpret_cast<uintptr_t>(page);
	guest::check(page != MAP_FAILED && dma_map(container, va, va, 4096) == 0,
		     "a page outside the segments still maps (the collisions are real)");
	vfio_iommu_type1_dma_unmap u = {};
	u.argsz = sizeof(u);
	u.iova = va;
	u.size = 4096;
	ioctl(container, VFIO_IOMMU_UNMAP_DMA, &u);
}

const pci_mapped_resource *vfio_record(const ovx_pci_device *dev)
{
	ovx_tailq_head *head = ovx_eal_tailq_lookup("VFIO_RESOURCE_LIST");
	if (head == nullptr)
		return nullptr;
	ovx_tailq_entry *e;
	OVX_TAILQ_FOREACH(e, OVX_TAILQ_CAST(head)) {
		auto *r = static_cast<const pci_mapped_resource *>(e->data);
		if (ovx_pci_addr_cmp(&r->pci_addr, &dev->addr) == 0)
			return r;
	}
	return nullptr;
}

/* The MSI-X table as the configuration space says, read through sysfs. */
bool msix_from_config(const ovx_pci_device *dev, int *bir, uint32_t *offset, uint32_t *size)
{
	uint8_t pos = 0;
	if (!guest::sysfs_config(dev, &pos, 1, pci_cap_ptr))
		return false;
	for (int hops = 0; pos != 0 && hops < 48; hops++) {
		uint8_t hdr[2];
		if (!guest::sysfs_config(dev, hdr, 2, pos))
			return false;
		if (hdr[0] == pci_cap_msix) {
			uint16_t control = 0;
			uint32_t table = 0;
			if (!guest::sysfs_config(dev, &control, 2, pos + 2) ||
			    !guest::sysfs_config(dev, &table, 4, pos + 4))
				return false;
			*bir = int(table & 7);
			*offset = table & ~7u;
			*size = 16 * ((control & 0x7ff) + 1u);
			return true;
		}
		pos = hdr[1];
	}
	return false;
}

void check_bars(const ovx_pci_device *dev)
{
	const pci_mapped_resource *r = vfio_record(dev);
	if (!guest::check(r != nullptr, "VFIO_RESOURCE_LIST holds the device"))
		return;
	int bir = -1;
	uint32_t offset = 0, size = 0;
	const bool found = msix_from_config(dev, &bir, &offset, &size);
	if (!guest::check(found,
			  "configuration space: MSI-X table in BAR %d at 0x%x, %u bytes", bir, offset,
			  size))
		return;
	guest::check(r->msix_table.bar_index == bir && r->msix_table.offset == offset &&
			     r->msix_table.size == size,
		     "the record's MSI-X table: BAR %d at 0x%x, %u bytes", r->msix_table.bar_index,
		     r->msix_table.offset, r->msix_table.size);
	const long page = sysconf(_SC_PAGESIZE);
	const uint64_t table_end = (uint64_t(offset) + size + page - 1) & ~uint64_t(page - 1);
	const pci_bar_map &m = r->maps[bir];
	auto *base = static_cast<uint8_t *>(m.addr);
	if (!guest::check(base != nullptr && m.size > table_end,
			  "BAR %d mapped at %p, %lu KB", bir, m.addr,
			  static_cast<unsigned long>(m.size >> 10)))
		return;
	guest::check(guest::map_protection(base + (offset & ~uint64_t(page - 1))) == "---p",
		     "the table's page is reserved without access (%s)",
		     guest::map_protection(base).c_str());
	guest::check(guest::map_protection(base + table_end) == "rw-s",
		     "BAR %d is mapped from 0x%lx on (%s)", bir, static_cast<unsigned long>(table_end),
		     guest::map_protection(base + table_end).c_str());
	guest::check(guest::map_protection(dev->mem_resource[0].addr) == "rw-s" &&
			     dev->mem_resource[0].addr == r->maps[0].addr,
		     "BAR 0 mapped whole at %p", dev->mem_resource[0].addr);
}

int secondary(const guest::Options &o, const Config &c)
{
	if (!guest::check(guest::eal_init(o) >= 0, "secondary attached to the primary"))
		return guest::finish();
	ovx_pci_device *dev = guest::find_device(c.vendor, c.device);
	if (!guest::check(dev != nullptr && guest::probed() == dev, "secondary probed its device"))
		return guest::finish();
	check_descriptors(dev, "the secondary");
	char got[32];
	snprintf(got, sizeof(got), "%p", dev->mem_resource[0].addr);
	guest::check(c.bar0 == got,
		     "secondary maps BAR 0 at the primary's address %s", got);
	char status[16];
	snprintf(status, sizeof(status), "0x%08x", read_reg(dev, STATUS));
	guest::check(c.status == status, "secondary reads the primary's STATUS %s through its mapping",
		     status);
	if (c.tx)
		guest::e1000_send(bar0(dev), guest::make_frame(o, "secondary"));
	return guest::finish();
}

} // namespace

int main(int argc, char **argv)
{
	const guest::Options o = guest::start(argc, argv);
	/* Virtual addresses as IO addresses: a frame arrives only when the
	 * IOMMU translated them. */
	const Config c = config(o);
	guest::register_driver("guest_vfio", c.vendor, c.device,
			       OVX_PCI_DRV_NEED_MAPPING | OVX_PCI_DRV_IOVA_AS_VA);
	if (o.secondary)
		return secondary(o, c);
	if (!guest::check(guest::eal_init(o) >= 0, "runtime started with the PCI bus"))
		return guest::finish();
	guest::check(guest::log_has("VFIO support initialized") && ovx_vfio_is_enabled("vfio_pci") == 1,
		     "VFIO enabled for vfio_pci");
	ovx_pci_device *dev = guest::find_device(c.vendor, c.device);
	if (!guest::check(dev != nullptr && dev->kdrv == OVX_KDRV_VFIO,
			  "the scan lists %04x:%04x bound to vfio-pci", c.vendor, c.device))
		return guest::finish();
	if (!guest::check(guest::probed() == dev && dev->mem_resource[0].addr != nullptr,
			  "VFIO mapped BAR 0 at %p before probe", dev->mem_resource[0].addr))
		return guest::finish();
	guest::check(ovx_eal_iova_mode() == OVX_IOVA_VA, "IO addresses are virtual (mode %d)",
		     ovx_eal_iova_mode());
	const int container = check_descriptors(dev, "the primary");
	guest::check(guest::log_has("using IOMMU type 1 (Type 1)"), "IOMMU type 1 chosen");
	if (container >= 0)
		check_dma_maps(container);
	check_bars(dev);
	guest::check(dev->intr_handle.type == OVX_INTR_HANDLE_VFIO_MSIX && dev->intr_handle.fd >= 0,
		     "interrupts through MSI-X with an event descriptor (type %d)",
		     dev->intr_handle.type);
	uint16_t cmd = 0;
	const bool read = guest::sysfs_config(dev, &cmd, sizeof(cmd), pci_command);
	guest::check(read && (cmd & pci_command_master), "bus mastering is on (command 0x%04x)", cmd);
	if (c.tx)
		guest::e1000_send(bar0(dev), guest::make_frame(o, "primary"));
	char addr[32], status[16];
	snprintf(addr, sizeof(addr), "%p", dev->mem_resource[0].addr);
	snprintf(status, sizeof(status), "0x%08x", read_reg(dev, STATUS));
	guest::info("STATUS %s", status);
	std::vector<std::string> args = c.args;
	args.insert(args.end(), {"--bar0", addr, "--status", status});
	guest::check(guest::run_secondary(o, args) == 0, "the secondary process passed");
	return guest::finish();
}
