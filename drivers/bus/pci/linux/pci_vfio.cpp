/* PCI mapping through VFIO: BARs around the MSI-X table, interrupts, bus mastering, reset. */
#include <errno.h>
#include <linux/vfio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include "ovx_cxx.h"
#include "ovx_devfile.h"
#include "ovx_eal.h"
#include "ovx_malloc.h"
#include "ovx_vfio.h"
#include "pci_cfg_regs.h"
#include "private.h"

#ifndef MAP_FIXED_NOREPLACE
// For headers that lack the flag. A kernel that does not know it treats the address as a mere
// hint, which is why pci_vfio_mmap_bar also compares the address it got.
#define MAP_FIXED_NOREPLACE 0x100000
#endif

namespace {

// Kept apart from the UIO list under its own name, so a device mapped one way is not found by the
// other's lookup. Records are added and removed by the primary alone.
ovx_tailq_elem ovx_vfio_tailq = {nullptr, {nullptr, nullptr}, "VFIO_RESOURCE_LIST"};

} // namespace

OVX_REGISTER_TAILQ(ovx_vfio_tailq)

namespace {

using namespace ovx::bus_pci::cfg;

// Configuration space is one region of the device descriptor. Registers are given relative to it,
// and this base is added before each pread or pwrite.
const uint64_t config_base = VFIO_GET_REGION_ADDR(VFIO_PCI_CONFIG_REGION_INDEX);

ovx_tailq_entry_head *vfio_res_list()
{
	return OVX_TAILQ_CAST(ovx_vfio_tailq.head);
}

pci_mapped_resource *find_resource(const ovx_pci_addr &addr)
{
	ovx_tailq_entry *te;
	OVX_TAILQ_FOREACH(te, vfio_res_list()) {
		auto *res = static_cast<pci_mapped_resource *>(te->data);
		if (ovx_pci_addr_cmp(&res->pci_addr, &addr) == 0)
			return res;
	}
	return nullptr;
}

// True only when all len bytes arrived, so callers never work on a partly filled register.
bool config_read(int fd, void *buf, size_t len, int off)
{
	return pci_dev_pread(fd, buf, len, off_t(config_base + uint64_t(off))) == ssize_t(len);
}

bool config_write(int fd, const void *buf, size_t len, int off)
{
	return pci_dev_pwrite(fd, buf, len, off_t(config_base + uint64_t(off))) == ssize_t(len);
}

/*
 * Where the MSI-X table lies. 0 with bar_index -1 when there is none; -1 for
 * an unreadable or malformed capability list (a pointer below the header or
 * not 4-aligned, or a chain longer than the space can hold: a loop).
 */
int pci_vfio_get_msix_bar(int fd, pci_msix_table *msix)
{
	// Set before the first read, so it is already the right answer when the walk ends without
	// finding a table.
	msix->bar_index = -1;
	uint8_t cap_offset;
	if (!config_read(fd, &cap_offset, 1, PCI_CAPABILITY_LIST)) {
		OVX_LOG(ERR, EAL, "Cannot read capability pointer from PCI config space!\n");
		return -1;
	}
	// Each pointer is checked before it is used, and the step limit ends a chain that points back
	// into itself. A pointer of 0 is the normal end of the list, also when the list is empty.
	for (int steps = 0; cap_offset != 0; steps++) {
		if (steps == PCI_CAP_MAX_STEPS || cap_offset < PCI_CAP_MIN_PTR ||
		    (cap_offset & 3) != 0) {
			OVX_LOG(ERR, EAL, "Malformed capability list in PCI config space!\n");
			return -1;
		}
		uint32_t hdr;
		if (!config_read(fd, &hdr, 4, cap_offset)) {
			OVX_LOG(ERR, EAL, "Cannot read capability ID from PCI config space!\n");
			return -1;
		}
		// The low byte is the capability's ID and the next byte the offset of the following one: a
		// header of 0x00005005 is ID 0x05 with the next capability at 0x50.
		const uint8_t id = uint8_t(hdr & 0xff);
		if (id == PCI_CAP_ID_MSIX) {
			uint32_t reg;
			uint16_t flags;
			if (!config_read(fd, &reg, 4, cap_offset + PCI_MSIX_TABLE)) {
				OVX_LOG(ERR, EAL,
					"Cannot read table offset from PCI config space!\n");
				return -1;
			}
			if (!config_read(fd, &flags, 2, cap_offset + PCI_MSIX_FLAGS)) {
				OVX_LOG(ERR, EAL, "Cannot read table flags from PCI config space!\n");
				return -1;
			}
			// One register holds both values: the low three bits name the BAR and the rest is the
			// offset within it. 0x2003 means BAR 3, offset 0x2000.
			msix->bar_index = int(reg & PCI_MSIX_TABLE_BIR);
			msix->offset = reg & ~PCI_MSIX_TABLE_BIR;
			// The field holds the number of entries less one, and an entry takes 16 bytes: a field
			// of 63 means 64 entries, or 1024 bytes.
			msix->size = 16 * (1u + (flags & PCI_MSIX_FLAGS_QSIZE));
			return 0;
		}
		cap_offset = uint8_t((hdr >> 8) & 0xff);
	}
	return 0;
}

/*
 * Maps one BAR at map.addr: the whole of it, or the parts around the MSI-X
 * table. The reservation is a hint in the primary; in a secondary it must
 * land exactly at the recorded address and never over a mapping of its own.
 */
int pci_vfio_mmap_bar(int vfio_dev_fd, const pci_msix_table &msix, int bar_index,
		      pci_bar_map &map, bool secondary)
{
	// A BAR that was skipped has size 0 in the record, and so has one filled by its table. Both
	// count as success here.
	if (map.size == 0)
		return 0;
	uint64_t off1 = map.offset, size1 = map.size, off2 = 0, size2 = 0;
	if (msix.bar_index == bar_index) {
		// The hole is widened to whole pages because mmap works in pages. With 4 KiB pages, a
		// table at 0x2100 of 0x400 bytes gives 0x2000 to 0x3000; in a BAR of 0x8000 bytes the
		// parts mapped are 0 to 0x2000 and 0x3000 to 0x8000.
		const uint64_t pg = uint64_t(sysconf(_SC_PAGESIZE));
		uint64_t table_start = uint64_t(msix.offset) & ~(pg - 1);
		uint64_t table_end = (uint64_t(msix.offset) + msix.size + pg - 1) & ~(pg - 1);
		/* A table said to run past the BAR ends with the BAR. */
		if (table_end > map.size)
			table_end = map.size;
		// With both ends cut to the BAR's size, a table placed wholly beyond it leaves the first
		// part covering the whole BAR and the second empty.
		if (table_start > map.size)
			table_start = map.size;
		// The table's pages fill the BAR, so nothing is left to map. Size 0 and a null address
		// tell later loops, and a secondary reading the record, to pass over it.
		if (table_start == 0 && table_end >= map.size) {
			OVX_LOG(DEBUG, EAL, "Skipping BAR%d\n", bar_index);
			map.size = 0;
			map.addr = nullptr;
			return 0;
		}
		size1 = table_start;
		off2 = map.offset + table_end;
		size2 = map.size - table_end;
		OVX_LOG(DEBUG, EAL,
			"Trying to map BAR%d that contains the MSI-X table. Trying offsets: "
			"0x%04lx:0x%04lx, 0x%04lx:0x%04lx\n",
			bar_index, (unsigned long)off1, (unsigned long)size1, (unsigned long)off2,
			(unsigned long)size2);
	}

	// Inaccessible memory is reserved for the whole BAR first. The parts can then be placed inside
	// it with MAP_FIXED without overwriting a foreign mapping, and the hole over the table stays
	// inaccessible.
	void *bar_addr = mmap(map.addr, size_t(map.size), PROT_NONE,
			      MAP_PRIVATE | MAP_ANONYMOUS | (secondary ? MAP_FIXED_NOREPLACE : 0),
			      -1, 0);
	if (bar_addr == MAP_FAILED || (secondary && bar_addr != map.addr)) {
		if (bar_addr != MAP_FAILED)
			munmap(bar_addr, size_t(map.size));
		OVX_LOG(ERR, EAL, "Failed to create inaccessible mapping for BAR%d\n", bar_index);
		return -1;
	}
	// Starting from MAP_FAILED makes a pass that maps neither part count as a failure.
	void *mapped = MAP_FAILED;
	bool failed = false;
	if (size1 > 0) {
		mapped = pci_map_resource(bar_addr, vfio_dev_fd, off_t(off1), size_t(size1),
					  MAP_FIXED);
		failed = mapped == MAP_FAILED;
	}
	if (!failed && off2 != 0 && size2 != 0) {
		// The second part goes at its own distance from the start of the BAR, so a register at
		// offset x is found at bar_addr + x on either side of the hole.
		void *at = static_cast<char *>(bar_addr) + (off2 - map.offset);
		mapped = pci_map_resource(at, vfio_dev_fd, off_t(off2), size_t(size2), MAP_FIXED);
		failed = mapped == MAP_FAILED;
	}
	if (failed || mapped == MAP_FAILED) {
		// Unmapping the full range removes the reservation together with a first part that may
		// already lie in it.
		munmap(bar_addr, size_t(map.size));
		OVX_LOG(ERR, EAL, "Failed to map pci BAR%d\n", bar_index);
		return -1;
	}
	// The address obtained, not the one asked for: in the primary the two may differ, and a
	// secondary must later match this one.
	map.addr = bar_addr;
	return 0;
}

// Picks an interrupt kind and stores a new event descriptor in the device's handle. It asks the
// kernel about the interrupt but does not connect the descriptor to it.
int pci_vfio_setup_interrupts(ovx_pci_device *dev, int vfio_dev_fd)
{
	int first, last;
	const ovx_intr_mode mode = ovx_eal_vfio_intr_mode();
	switch (mode) {
	case OVX_INTR_MODE_MSIX:
		first = last = VFIO_PCI_MSIX_IRQ_INDEX;
		break;
	case OVX_INTR_MODE_MSI:
		first = last = VFIO_PCI_MSI_IRQ_INDEX;
		break;
	case OVX_INTR_MODE_LEGACY:
		first = last = VFIO_PCI_INTX_IRQ_INDEX;
		break;
	// With no mode chosen, the loop runs downwards over the indexes: MSI-X first, then MSI, then
	// legacy. The other modes set first equal to last and try just one.
	case OVX_INTR_MODE_NONE:
		first = VFIO_PCI_MSIX_IRQ_INDEX;
		last = VFIO_PCI_INTX_IRQ_INDEX;
		break;
	default:
		OVX_LOG(ERR, EAL, "  unknown default interrupt type!\n");
		return -1;
	}
	for (int i = first; i >= last; i--) {
		vfio_irq_info irq = {};
		irq.argsz = sizeof(irq);
		irq.index = uint32_t(i);
		if (pci_dev_ioctl(vfio_dev_fd, VFIO_DEVICE_GET_IRQ_INFO, &irq) < 0) {
			OVX_LOG(ERR, EAL, "  cannot get IRQ info, error %i (%s)\n", errno,
				strerror(errno));
			return -1;
		}
		if (!(irq.flags & VFIO_IRQ_INFO_EVENTFD)) {
			// A mode asked for by name must work or the set-up fails; without one, the next kind
			// is tried.
			if (mode != OVX_INTR_MODE_NONE) {
				OVX_LOG(ERR, EAL, "  interrupt vector does not support eventfd!\n");
				return -1;
			}
			continue;
		}
		const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
		if (fd < 0) {
			OVX_LOG(ERR, EAL, "  cannot set up eventfd, error %i (%s)\n", errno,
				strerror(errno));
			return -1;
		}
		// From here the handle holds the event descriptor. If a later step fails,
		// clear_device_state closes it, going by the type set below.
		dev->intr_handle.fd = fd;
		dev->intr_handle.vfio_dev_fd = vfio_dev_fd;
		dev->intr_handle.type = i == VFIO_PCI_MSIX_IRQ_INDEX ? OVX_INTR_HANDLE_VFIO_MSIX
				      : i == VFIO_PCI_MSI_IRQ_INDEX  ? OVX_INTR_HANDLE_VFIO_MSI
								     : OVX_INTR_HANDLE_VFIO_LEGACY;
		return 0;
	}
	// Reached only when no kind that was tried supports an event descriptor.
	return -1;
}

// Changes the one bit and keeps the others: 0x0403 becomes 0x0407 with op true, and 0x0407 becomes
// 0x0403 with op false. The register is written back even when the bit already had the wanted
// value.
int pci_vfio_set_bus_master(int dev_fd, bool op)
{
	uint16_t reg;
	if (!config_read(dev_fd, &reg, sizeof(reg), PCI_COMMAND)) {
		OVX_LOG(ERR, EAL, "Cannot read command from PCI config space!\n");
		return -1;
	}
	reg = op ? uint16_t(reg | PCI_COMMAND_MASTER) : uint16_t(reg & ~PCI_COMMAND_MASTER);
	if (!config_write(dev_fd, &reg, sizeof(reg), PCI_COMMAND)) {
		OVX_LOG(ERR, EAL, "Cannot write command to PCI config space!\n");
		return -1;
	}
	return 0;
}

// A failure here undoes nothing itself; the primary's scope guards close the event descriptor and
// release the device.
int pci_rte_vfio_setup_device(ovx_pci_device *dev, int vfio_dev_fd)
{
	if (pci_vfio_setup_interrupts(dev, vfio_dev_fd) != 0) {
		OVX_LOG(ERR, EAL, "Error setting up interrupts!\n");
		return -1;
	}
	if (pci_vfio_set_bus_master(vfio_dev_fd, true) != 0) {
		OVX_LOG(ERR, EAL, "Cannot set up bus mastering!\n");
		return -1;
	}
	/* A device that cannot be reset (EINVAL) is still usable. */
	if (pci_dev_ioctl(vfio_dev_fd, VFIO_DEVICE_RESET, nullptr) != 0 && errno != EINVAL) {
		OVX_LOG(ERR, EAL, "Unable to reset device! Error: %d (%s)\n", errno,
			strerror(errno));
		return -1;
	}
	return 0;
}

// Slots that were never mapped have a null address or size 0 and are skipped, so this can run on a
// record that is only partly filled.
void unmap_bars(pci_bar_map *maps, int n)
{
	for (int i = 0; i < n; i++)
		if (maps[i].addr != nullptr && maps[i].size != 0)
			pci_unmap_resource(maps[i].addr, size_t(maps[i].size));
}

void clear_device_state(ovx_pci_device *dev)
{
	// The type shows that fd is an event descriptor made by pci_vfio_setup_interrupts. The device
	// descriptor is only forgotten here, not closed: ovx_vfio_release_device takes it.
	if (dev->intr_handle.type == OVX_INTR_HANDLE_VFIO_LEGACY ||
	    dev->intr_handle.type == OVX_INTR_HANDLE_VFIO_MSI ||
	    dev->intr_handle.type == OVX_INTR_HANDLE_VFIO_MSIX) {
		if (dev->intr_handle.fd >= 0)
			close(dev->intr_handle.fd);
	}
	dev->intr_handle.fd = -1;
	dev->intr_handle.vfio_dev_fd = -1;
	dev->intr_handle.type = OVX_INTR_HANDLE_UNKNOWN;
	for (ovx_mem_resource &r : dev->mem_resource)
		r.addr = nullptr;
}

/* Writes the device's address into pci_addr and sets up its VFIO device;
 * what the set-up answers. */
int setup_device(ovx_pci_device *dev, char (&pci_addr)[PATH_MAX], int *vfio_dev_fd,
		 vfio_device_info *device_info)
{
	const ovx_pci_addr &loc = dev->addr;
	// Cleared at once, so a clean-up before interrupts are set up finds no event descriptor to
	// close.
	dev->intr_handle.fd = -1;
	pci_snprintf(pci_addr, sizeof(pci_addr), "%.4x:%.2x:%.2x.%x", loc.domain, loc.bus,
		     loc.devid, loc.function);
	*device_info = {};
	// VFIO structures carry their own size, so the kernel knows how much of them it may fill in.
	device_info->argsz = sizeof(*device_info);
	return ovx_vfio_setup_device(ovx_pci_get_sysfs_path(), pci_addr, vfio_dev_fd, device_info);
}

int pci_vfio_map_resource_primary(ovx_pci_device *dev)
{
	char pci_addr[PATH_MAX];
	const char *sysfs = ovx_pci_get_sysfs_path();
	int vfio_dev_fd = -1;
	vfio_device_info device_info;
	const int ret = setup_device(dev, pci_addr, &vfio_dev_fd, &device_info);
	// A nonzero answer is passed on unchanged, before any guard exists, so nothing is released for
	// a device that was not set up.
	if (ret != 0)
		return ret;
	auto release = ovx::scope_exit(
		[&] { ovx_vfio_release_device(sysfs, pci_addr, vfio_dev_fd); });

	auto *res = static_cast<pci_mapped_resource *>(
		ovx_zmalloc("VFIO_RES", sizeof(pci_mapped_resource), 0));
	if (res == nullptr) {
		OVX_LOG(ERR, EAL, "%s(): cannot store uio mmap details\n", __func__);
		return -1;
	}
	/* Leave nothing behind: mappings, the event descriptor, then (above) the
	 * device in its group. */
	auto undo = ovx::scope_exit([&] {
		unmap_bars(res->maps, res->nb_maps);
		ovx_free(res);
		clear_device_state(dev);
	});
	res->pci_addr = dev->addr;
	// VFIO reports more regions than BARs, such as the ROM and configuration space; the minimum
	// keeps i within maps[]. Here the slot number is the BAR number, and skipped BARs keep an
	// empty slot, unlike the packed UIO record.
	res->nb_maps = int(device_info.num_regions < PCI_MAX_RESOURCE ? device_info.num_regions
								       : PCI_MAX_RESOURCE);
	res->msix_table.bar_index = -1;

	// Must come before the loop, because pci_vfio_mmap_bar needs to know which BAR holds the table
	// and where.
	if (pci_vfio_get_msix_bar(vfio_dev_fd, &res->msix_table) < 0) {
		OVX_LOG(ERR, EAL, "  %s cannot get MSI-X BAR number!\n", pci_addr);
		return -1;
	}
	for (int i = 0; i < res->nb_maps; i++) {
		vfio_region_info reg = {};
		reg.argsz = sizeof(reg);
		reg.index = uint32_t(i);
		if (pci_dev_ioctl(vfio_dev_fd, VFIO_DEVICE_GET_REGION_INFO, &reg) != 0) {
			OVX_LOG(ERR, EAL, "  %s cannot get device region info error %i (%s)\n",
				pci_addr, errno, strerror(errno));
			return -1;
		}
		uint32_t bar;
		// BAR registers are 4 bytes apart from 0x10 on, so the one for i = 2 is at 0x18.
		if (!config_read(vfio_dev_fd, &bar, sizeof(bar), PCI_BASE_ADDRESS_0 + 4 * i)) {
			OVX_LOG(ERR, EAL, "Cannot read command (%x) from config space!\n",
				PCI_BASE_ADDRESS_0 + 4 * i);
			return -1;
		}
		if (bar & PCI_BASE_ADDRESS_SPACE_IO) {
			OVX_LOG(INFO, EAL, "Ignore mapping IO port bar(%d)\n", i);
			continue;
		}
		// A region the kernel will not let be mapped is no error. Its slot stays zeroed, which
		// later loops read as nothing to unmap.
		if (!(reg.flags & VFIO_REGION_INFO_FLAG_MMAP))
			continue;
		if (pci_map_addr == nullptr)
			pci_map_addr = pci_find_max_end_va();
		pci_bar_map &m = res->maps[i];
		m.addr = pci_map_addr;
		pci_map_addr = static_cast<char *>(pci_map_addr) + reg.size;
		m.offset = reg.offset;
		m.size = reg.size;
		m.path = nullptr;
		if (pci_vfio_mmap_bar(vfio_dev_fd, res->msix_table, i, m, false) < 0) {
			// Still holds the address hint, which was never mapped for this BAR; null stops the
			// clean-up from unmapping it.
			m.addr = nullptr;
			OVX_LOG(ERR, EAL, "  %s mapping BAR%i failed: %s\n", pci_addr, i,
				strerror(errno));
			return -1;
		}
		dev->mem_resource[i].addr = m.addr;
	}
	if (pci_rte_vfio_setup_device(dev, vfio_dev_fd) < 0) {
		OVX_LOG(ERR, EAL, "  %s setup device failed\n", pci_addr);
		return -1;
	}
	// Listed last, once the device is fully set up. The two guards are then dismissed, and the
	// record, mappings and descriptors live on until pci_vfio_unmap_resource.
	res->next.data = res;
	ovx_tailq_insert_tail(vfio_res_list(), &res->next);
	undo.release();
	release.release();
	return 0;
}

int pci_vfio_map_resource_secondary(ovx_pci_device *dev)
{
	char pci_addr[PATH_MAX];
	const char *sysfs = ovx_pci_get_sysfs_path();
	int vfio_dev_fd = -1;
	vfio_device_info device_info;
	const int ret = setup_device(dev, pci_addr, &vfio_dev_fd, &device_info);
	if (ret != 0)
		return ret;

	// The device is already set up in this process by now, so every failure from here on has to
	// release it again.
	const pci_mapped_resource *res = find_resource(dev->addr);
	if (res == nullptr) {
		OVX_LOG(ERR, EAL, "  %s cannot find TAILQ entry for PCI device!\n", pci_addr);
		ovx_vfio_release_device(sysfs, pci_addr, vfio_dev_fd);
		return -1;
	}
	/* The primary's record is only read here. */
	pci_bar_map maps[PCI_MAX_RESOURCE];
	// pci_vfio_mmap_bar writes to the address and size it is given, so it works on a local copy.
	memcpy(maps, res->maps, sizeof(maps));
	for (int i = 0; i < res->nb_maps; i++) {
		if (pci_vfio_mmap_bar(vfio_dev_fd, res->msix_table, i, maps[i], true) < 0) {
			OVX_LOG(ERR, EAL, "  %s mapping BAR%i failed: %s\n", pci_addr, i,
				strerror(errno));
			// Only BARs mapped before the failing one are undone; those with size 0 have no
			// mapping.
			for (int j = 0; j < i; j++)
				if (maps[j].size != 0)
					pci_unmap_resource(maps[j].addr, size_t(maps[j].size));
			ovx_vfio_release_device(sysfs, pci_addr, vfio_dev_fd);
			for (ovx_mem_resource &r : dev->mem_resource)
				r.addr = nullptr;
			return -1;
		}
		dev->mem_resource[i].addr = maps[i].addr;
	}
	/* Configuration-space access needs the descriptor; interrupts stay the primary's. */
	dev->intr_handle.vfio_dev_fd = vfio_dev_fd;
	return 0;
}

} // namespace

extern "C" {

int pci_vfio_is_enabled(void)
{
	return ovx_vfio_is_enabled("vfio_pci");
}

// offs counts from the start of configuration space. The answer is the byte count from pread,
// possibly short, or negative on failure.
int pci_vfio_read_config(const struct ovx_intr_handle *intr_handle, void *buf, size_t len,
			 off_t offs)
{
	return int(pci_dev_pread(intr_handle->vfio_dev_fd, buf, len,
				 off_t(config_base + uint64_t(offs))));
}

int pci_vfio_write_config(const struct ovx_intr_handle *intr_handle, const void *buf,
			  size_t len, off_t offs)
{
	return int(pci_dev_pwrite(intr_handle->vfio_dev_fd, buf, len,
				  off_t(config_base + uint64_t(offs))));
}

int pci_vfio_map_resource(struct ovx_pci_device *dev)
{
	if (ovx_eal_process_type() == OVX_PROC_PRIMARY)
		return pci_vfio_map_resource_primary(dev);
	return pci_vfio_map_resource_secondary(dev);
}

// The order matters: bus mastering is cleared while the device descriptor is still usable, then
// the device is released, and the record goes last because it holds the addresses to unmap. An
// early return leaves the later steps undone.
int pci_vfio_unmap_resource(struct ovx_pci_device *dev)
{
	char pci_addr[PATH_MAX];
	const ovx_pci_addr &loc = dev->addr;
	pci_snprintf(pci_addr, sizeof(pci_addr), "%.4x:%.2x:%.2x.%x", loc.domain, loc.bus,
		     loc.devid, loc.function);
	const bool primary = ovx_eal_process_type() == OVX_PROC_PRIMARY;

	/* A secondary holds no event descriptor and leaves bus mastering to the primary. */
	if (primary) {
		if (close(dev->intr_handle.fd) < 0) {
			OVX_LOG(INFO, EAL, "Error when closing eventfd file descriptor for %s\n",
				pci_addr);
			return -1;
		}
		dev->intr_handle.fd = -1;
		if (pci_vfio_set_bus_master(dev->intr_handle.vfio_dev_fd, false) != 0) {
			OVX_LOG(ERR, EAL, "  %s cannot unset bus mastering for PCI device!\n",
				pci_addr);
			return -1;
		}
	}
	// Both kinds of process do this, as each set the device up for itself when mapping.
	const int ret = ovx_vfio_release_device(ovx_pci_get_sysfs_path(), pci_addr,
						dev->intr_handle.vfio_dev_fd);
	if (ret < 0) {
		OVX_LOG(ERR, EAL, "%s(): cannot release device\n", __func__);
		return ret;
	}
	dev->intr_handle.vfio_dev_fd = -1;
	dev->intr_handle.type = OVX_INTR_HANDLE_UNKNOWN;

	pci_mapped_resource *res = find_resource(dev->addr);
	if (res == nullptr) {
		OVX_LOG(ERR, EAL, "  %s cannot find TAILQ entry for PCI device!\n", pci_addr);
		return -1;
	}
	OVX_LOG(INFO, EAL, "Releasing pci mapped resource for %s\n", pci_addr);
	for (int i = 0; i < res->nb_maps; i++) {
		if (res->maps[i].addr == nullptr || res->maps[i].size == 0)
			continue;
		OVX_LOG(INFO, EAL, "Calling pci_unmap_resource for %s at %p\n", pci_addr,
			res->maps[i].addr);
		// The recorded addresses are valid in a secondary as well, since mapping there succeeds
		// only at exactly these addresses.
		pci_unmap_resource(res->maps[i].addr, size_t(res->maps[i].size));
	}
	for (ovx_mem_resource &r : dev->mem_resource)
		r.addr = nullptr;
	// Only the primary takes the record off the list and frees it; a secondary leaves it in place.
	if (primary) {
		ovx_tailq_remove(vfio_res_list(), &res->next);
		ovx_free(res);
	}
	return 0;
}

// Takes no mapping or descriptor of its own: base is the offset of the BAR's region within the
// device descriptor, and dev leads to that descriptor. The device must therefore stay mapped while
// the port is in use.
int pci_vfio_ioport_map(struct ovx_pci_device *dev, int bar, struct ovx_pci_ioport *p)
{
	if (bar < 0 || bar >= PCI_MAX_RESOURCE) {
		OVX_LOG(ERR, EAL, "invalid bar (%d)!\n", bar);
		return -1;
	}
	p->dev = dev;
	p->base = VFIO_GET_REGION_ADDR(bar);
	return 0;
}

// The whole length goes in a single pread at base plus offset, not in units of 4, 2 and 1 bytes as
// for UIO. A failure is only logged.
void pci_vfio_ioport_read(struct ovx_pci_ioport *p, void *data, size_t len, off_t offset)
{
	const ovx_intr_handle &h = p->dev->intr_handle;
	if (pci_dev_pread(h.vfio_dev_fd, data, len, off_t(p->base + uint64_t(offset))) <= 0)
		OVX_LOG(ERR, EAL, "Can't read from PCI bar (%lu) : offset (%x)\n",
			(unsigned long)VFIO_GET_REGION_IDX(p->base), unsigned(offset));
}

void pci_vfio_ioport_write(struct ovx_pci_ioport *p, const void *data, size_t len,
			   off_t offset)
{
	const ovx_intr_handle &h = p->dev->intr_handle;
	if (pci_dev_pwrite(h.vfio_dev_fd, data, len, off_t(p->base + uint64_t(offset))) <= 0)
		OVX_LOG(ERR, EAL, "Can't write to PCI bar (%lu) : offset (%x)\n",
			(unsigned long)VFIO_GET_REGION_IDX(p->base), unsigned(offset));
}

int pci_vfio_ioport_unmap(struct ovx_pci_ioport *)
{
	return -1;
}

} /* extern "C" */
