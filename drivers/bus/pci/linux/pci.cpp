/* The PCI bus on Linux: sysfs scan, mapping dispatch, configuration space, I/O ports, IOVA vote. */
#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "ovx_devargs.h"
#include "ovx_devfile.h"
#include "ovx_eal.h"
#include "ovx_memory.h"
#include "ovx_vfio.h"
#include "private.h"


extern "C" {
// Devices found in sysfs become records in the bus's address-sorted list, and later requests on
// them are routed to the UIO or the VFIO code. ovx_pci_scan passes each directory that is named
// like a PCI address to pci_scan_one, which fills a fresh record and either lists it or merges it
// into the record already there. The kernel driver read at that point steers mapping and port
// access, while configuration access goes by the type of the interrupt handle. g_mapped ties each
// unmap to an earlier map in this process; it has no lock, so calls that map and unmap must not
// run at the same time.
void *pci_map_addr;
}

namespace {

bool file_exists(const char *path)
{
	struct stat st;
	// Any stat failure counts as absent, not just a missing file.
	return stat(path, &st) == 0;
}

/* A sysfs number when the file exists and parses. */
bool optional_value(const char *path, unsigned long &v)
{
	return file_exists(path) && eal_parse_sysfs_value(path, &v) == 0;
}

// Takes 1 to 16 digits, so the shifts cannot overflow 64 bits. "0x1f" gives 1 << 4 | 15 = 31. A
// bare "0x" keeps its prefix and fails on the 'x'. `out` is written only on success.
bool parse_hex_token(std::string_view t, uint64_t &out)
{
	if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
		t.remove_prefix(2);
	if (t.empty() || t.size() > 16)
		return false;
	uint64_t v = 0;
	for (char c : t) {
		unsigned d;
		if (c >= '0' && c <= '9')
			d = unsigned(c - '0');
		else if (c >= 'a' && c <= 'f')
			d = unsigned(c - 'a' + 10);
		else if (c >= 'A' && c <= 'F')
			d = unsigned(c - 'A' + 10);
		else
			return false;
		v = v << 4 | d;
	}
	out = v;
	return true;
}

/* "start end flags", three hexadecimal numbers separated by blanks. */
bool split_resource_line(std::string_view line, uint64_t &start, uint64_t &end, uint64_t &flags)
{
	// Trailing blanks go first, so that the emptiness test at the end fails only on a fourth
	// token.
	while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
		line.remove_suffix(1);
	uint64_t *out[3] = {&start, &end, &flags};
	for (int i = 0; i < 3; i++) {
		while (!line.empty() && line.front() == ' ')
			line.remove_prefix(1);
		const size_t sp = line.find(' ');
		// When the line has run out, the token is empty and parse_hex_token refuses it, so a line
		// with fewer than three numbers fails. The outputs before it have been written by then.
		const std::string_view tok = line.substr(0, sp);
		if (!parse_hex_token(tok, *out[i]))
			return false;
		line.remove_prefix(sp == std::string_view::npos ? line.size() : sp);
	}
	return line.empty();
}

int pci_parse_one_sysfs_resource(const char *line, uint64_t &phys, uint64_t &end,
				 uint64_t &flags)
{
	if (!split_resource_line(line, phys, end, flags)) {
		OVX_LOG(ERR, EAL, "%s(): bad resource format\n", __func__);
		return -1;
	}
	return 0;
}

// Reads one line for each BAR, so a file with fewer than PCI_MAX_RESOURCE lines is an error, and
// lines after those are not read. On failure dev may be partly filled; the caller frees it.
int pci_parse_sysfs_resource(const char *filename, ovx_pci_device *dev)
{
	FILE *f = fopen(filename, "r");
	if (f == nullptr) {
		OVX_LOG(ERR, EAL, "Cannot open sysfs resource\n");
		return -1;
	}
	char buf[256];
	for (int i = 0; i < PCI_MAX_RESOURCE; i++) {
		if (fgets(buf, sizeof(buf), f) == nullptr) {
			OVX_LOG(ERR, EAL, "%s(): cannot read resource\n", __func__);
			fclose(f);
			return -1;
		}
		uint64_t phys, end, flags;
		if (pci_parse_one_sysfs_resource(buf, phys, end, flags) < 0) {
			fclose(f);
			return -1;
		}
		// A line without this flag bit still uses up its index, so later BARs keep their numbers;
		// its entry stays zero from calloc.
		if (!(flags & 0x200))
			continue;
		/* An end below the start would wrap the length into a huge mapping. */
		if (phys != 0 && end < phys) {
			OVX_LOG(ERR, EAL, "%s(): bad resource format\n",
				"pci_parse_one_sysfs_resource");
			fclose(f);
			return -1;
		}
		dev->mem_resource[i].phys_addr = phys;
		// The end address is inclusive: 0xfebc0000 to 0xfebdffff gives a length of 0x20000. A
		// start of 0 marks an unassigned BAR and gets length 0, not 1.
		dev->mem_resource[i].len = phys != 0 ? end - phys + 1 : 0;
	}
	fclose(f);
	return 0;
}

/* 0 with *kdrv set, or -1. */
int pci_get_kernel_driver(const char *dirname, ovx_kernel_driver *kdrv)
{
	char path[PATH_MAX], link[PATH_MAX];
	pci_snprintf(path, sizeof(path), "%s/driver", dirname);
	const ssize_t n = ovx_devfile_readlink(path, link, sizeof(link));
	// A failed readlink, whatever its cause, is taken to mean that no driver is bound, and is not
	// an error.
	if (n < 0) {
		*kdrv = OVX_KDRV_NONE;
		return 0;
	}
	// A result that fills the buffer may be cut short and leaves no room for the terminator
	// written below.
	if (size_t(n) >= sizeof(link)) {
		OVX_LOG(ERR, EAL, "Fail to get kernel driver\n");
		return -1;
	}
	link[n] = '\0';
	// Only the last path component names the driver: "../../bus/pci/drivers/vfio-pci" gives
	// "vfio-pci".
	const char *last = strrchr(link, '/');
	if (last == nullptr) {
		OVX_LOG(ERR, EAL, "Fail to get kernel driver\n");
		return -1;
	}
	last++;
	if (strcmp(last, "vfio-pci") == 0)
		*kdrv = OVX_KDRV_VFIO;
	else if (strcmp(last, "igb_uio") == 0)
		*kdrv = OVX_KDRV_IGB_UIO;
	else if (strcmp(last, "uio_pci_generic") == 0)
		*kdrv = OVX_KDRV_UIO_GENERIC;
	else
		*kdrv = OVX_KDRV_UNKNOWN;
	return 0;
}

/* Whether the probe would visit the device under the bus's scan mode. */
bool would_probe(const ovx_pci_device *dev)
{
	const ovx_devargs *da = dev->device.devargs;
	// In whitelist mode a device needs a matching entry of its own; in the other modes a device
	// without devargs is accepted.
	if (ovx_pci_bus.bus.conf.scan_mode == OVX_BUS_SCAN_WHITELIST)
		return da != nullptr && da->policy == OVX_DEV_WHITELISTED;
	return da == nullptr || da->policy != OVX_DEV_BLACKLISTED;
}

bool is_uio(ovx_kernel_driver k)
{
	return k == OVX_KDRV_IGB_UIO || k == OVX_KDRV_UIO_GENERIC;
}

/*
 * Devices this process has mapped. A mapping kept for the next driver
 * (KEEP_MAPPED_RES) is not made a second time: that would open the device
 * files again, map every BAR twice and record the device twice.
 */
struct mapped_dev {
	mapped_dev *next;
	// Serves as the key: the pointer is compared, not the PCI address, and it is not followed
	// through this record.
	const ovx_pci_device *dev;
};
mapped_dev *g_mapped;

// Returns the link that points at the device's record, or the null link at the end of the list.
// The caller can test it and unlink through it with no special case for the head.
mapped_dev **mapped_link(const ovx_pci_device *dev)
{
	mapped_dev **p = &g_mapped;
	while (*p != nullptr && (*p)->dev != dev)
		p = &(*p)->next;
	return p;
}

} // namespace

extern "C" {

const char *ovx_pci_get_sysfs_path(void)
{
	// Static because the pointer is handed to the caller; later calls pass the same buffer to
	// pci_sys_path again.
	static char resolved[PATH_MAX];
	/* The tree decides which files are mapped as device registers: a
	 * set-uid or capability-raised process does not take it from its
	 * caller's environment. */
	const char *path = secure_getenv("SYSFS_PCI_DEVICES");
	if (path != nullptr)
		return path;
	const char *p = pci_sys_path(resolved, sizeof(resolved), "/sys/bus/pci/devices");
	return p != nullptr ? p : "/sys/bus/pci/devices";
}

// Finds the segment with the highest start and returns the address just past it; as mapped
// segments do not overlap, that is also the highest end. Segments at 0x10000000 and 0x40000000,
// the latter 0x100000 long, give 0x40100000. The layout ends at the first entry with a null
// address.
void *pci_find_max_end_va(void)
{
	const ovx_memseg *seg = ovx_eal_get_physmem_layout();
	const ovx_memseg *last = seg;
	for (unsigned i = 0; i < OVX_MAX_MEMSEG; i++, seg++) {
		if (seg->addr == nullptr)
			break;
		if (seg->addr > last->addr)
			last = seg;
	}
	return static_cast<char *>(last->addr) + last->len;
}

// Owns the new record until it is put in the list; on a merge or a failure it is freed here.
int pci_scan_one(const char *dirname, const struct ovx_pci_addr *addr)
{
	auto *dev = static_cast<ovx_pci_device *>(calloc(1, sizeof(ovx_pci_device)));
	if (dev == nullptr)
		return -1;
	dev->addr = *addr;
	// calloc leaves 0, which is a valid descriptor, so "not open" has to be set by hand.
	dev->intr_handle.fd = -1;
	dev->intr_handle.uio_cfg_fd = -1;

	char path[PATH_MAX];
	unsigned long v;
	// The order matters: idv is read back by position below. All five files are required, and one
	// that cannot be read fails the device.
	static const char *const ids[] = {"vendor", "device", "subsystem_vendor",
					  "subsystem_device", "class"};
	unsigned long idv[5];
	for (int i = 0; i < 5; i++) {
		pci_snprintf(path, sizeof(path), "%s/%s", dirname, ids[i]);
		if (eal_parse_sysfs_value(path, &idv[i]) < 0) {
			free(dev);
			return -1;
		}
	}
	dev->id.vendor_id = uint16_t(idv[0]);
	dev->id.device_id = uint16_t(idv[1]);
	dev->id.subsystem_vendor_id = uint16_t(idv[2]);
	dev->id.subsystem_device_id = uint16_t(idv[3]);
	dev->id.class_id = uint32_t(idv[4]) & OVX_CLASS_ANY_ID;

	pci_snprintf(path, sizeof(path), "%s/max_vfs", dirname);
	if (optional_value(path, v)) {
		dev->max_vfs = uint16_t(v);
	} else {
		// Falls back to the second file when the first is absent or does not parse; with neither,
		// the count is 0.
		pci_snprintf(path, sizeof(path), "%s/sriov_numvfs", dirname);
		dev->max_vfs = optional_value(path, v) ? uint16_t(v) : 0;
	}

	pci_snprintf(path, sizeof(path), "%s/numa_node", dirname);
	// A missing file means node 0, while a file that exists but does not parse means -1.
	if (!file_exists(path))
		dev->device.numa_node = 0;
	else if (eal_parse_sysfs_value(path, &v) < 0)
		dev->device.numa_node = -1;
	else
		dev->device.numa_node = int(v);

	pci_name_set(dev);

	pci_snprintf(path, sizeof(path), "%s/resource", dirname);
	if (pci_parse_sysfs_resource(path, dev) < 0) {
		OVX_LOG(ERR, EAL, "%s(): cannot parse resource\n", __func__);
		free(dev);
		return -1;
	}
	if (pci_get_kernel_driver(dirname, &dev->kdrv) < 0) {
		free(dev);
		return -1;
	}

	ovx_pci_device *cur;
	// The list is sorted, so the walk stops at the first record that is not below the new one.
	// With 05:00.0 and 07:00.0 listed, 06:00.0 passes the first and goes in before the second. An
	// equal address is merged, and running off the end appends.
	TAILQ_FOREACH(cur, &ovx_pci_bus.device_list, next) {
		const int c = ovx_pci_addr_cmp(&dev->addr, &cur->addr);
		if (c > 0)
			continue;
		if (c < 0) {
			ovx_pci_insert_device(cur, dev);
			return 0;
		}
		/*
		 * A rescan. A bound device keeps its kernel driver and BARs: its
		 * mapping is in use and is released by the path it was made through.
		 */
		cur->max_vfs = dev->max_vfs;
		if (cur->driver == nullptr) {
			cur->kdrv = dev->kdrv;
			// addr is not copied: an unbound device may still hold a mapping kept for its next
			// driver.
			for (int i = 0; i < PCI_MAX_RESOURCE; i++) {
				cur->mem_resource[i].phys_addr = dev->mem_resource[i].phys_addr;
				cur->mem_resource[i].len = dev->mem_resource[i].len;
			}
		}
		pci_name_set(cur);
		// The listed record survives, not the new one, so pointers to it held elsewhere stay
		// valid.
		free(dev);
		return 0;
	}
	ovx_pci_add_device(dev);
	return 0;
}

int ovx_pci_scan(void)
{
	// A runtime without PCI is a success with the list left as it was.
	if (!ovx_eal_has_pci())
		return 0;
	if (!pci_vfio_is_enabled())
		OVX_LOG(DEBUG, EAL, "VFIO PCI modules not loaded\n");

	const char *dirpath = ovx_pci_get_sysfs_path();
	if (pci_scan_guard != nullptr && pci_scan_guard(dirpath) != 0)
		return -1;
	DIR *dir = opendir(dirpath);
	if (dir == nullptr) {
		OVX_LOG(ERR, EAL, "%s(): opendir failed: %s\n", __func__, strerror(errno));
		return -1;
	}
	for (dirent *e = readdir(dir); e != nullptr; e = readdir(dir)) {
		if (e->d_name[0] == '.')
			continue;
		ovx_pci_addr addr;
		// Entries that do not parse as a PCI address are passed over and do not fail the scan.
		if (pci_parse_sysfs_name(e->d_name, &addr) != 0)
			continue;
		char dirname[PATH_MAX];
		pci_snprintf(dirname, sizeof(dirname), "%s/%s", dirpath, e->d_name);
		// One unreadable device ends the whole scan with -1; the devices handled before it stay
		// listed.
		if (pci_scan_one(dirname, &addr) < 0) {
			closedir(dir);
			return -1;
		}
	}
	closedir(dir);
	return 0;
}

int ovx_pci_map_device(struct ovx_pci_device *dev)
{
	if (*mapped_link(dev) != nullptr)
		return 0;
	int ret;
	switch (dev->kdrv) {
	case OVX_KDRV_VFIO:
		// A device bound to vfio-pci while VFIO is off is an error (-1), unlike an unsupported
		// driver, which gives 1 below.
		ret = pci_vfio_is_enabled() ? pci_vfio_map_resource(dev) : -1;
		break;
	case OVX_KDRV_IGB_UIO:
	case OVX_KDRV_UIO_GENERIC:
		// UIO gives no address translation for DMA, so the device can only be used when the
		// runtime works with physical addresses.
		ret = ovx_eal_using_phys_addrs() ? pci_uio_map_resource(dev) : -1;
		break;
	default:
		OVX_LOG(DEBUG, EAL, "  Not managed by a supported kernel driver, skipped\n");
		return 1;
	}
	if (ret == 0) {
		auto *m = static_cast<mapped_dev *>(malloc(sizeof(mapped_dev)));
		if (m == nullptr) {
			ovx_pci_unmap_device(dev);
			return -1;
		}
		*m = {g_mapped, dev};
		g_mapped = m;
	}
	return ret;
}

void ovx_pci_unmap_device(struct ovx_pci_device *dev)
{
	/* Only what this process mapped: releasing a VFIO device it never set up
	 * would take a device from its group's count. */
	mapped_dev **link = mapped_link(dev);
	mapped_dev *m = *link;
	if (m == nullptr)
		return;
	*link = m->next;
	// The record is gone before the mapping is released, so a second call for the same device
	// returns early.
	free(m);
	switch (dev->kdrv) {
	case OVX_KDRV_VFIO:
		if (pci_vfio_is_enabled())
			pci_vfio_unmap_resource(dev);
		break;
	case OVX_KDRV_IGB_UIO:
	case OVX_KDRV_UIO_GENERIC:
		pci_uio_unmap_resource(dev);
		break;
	default:
		OVX_LOG(DEBUG, EAL, "  Not managed by a supported kernel driver, skipped\n");
		break;
	}
}

// Failure is reported as MAP_FAILED, not null. Without MAP_FIXED in additional_flags the requested
// address is only a hint, so a caller that needs that exact address must compare the result. The
// mapping is shared, so that writes reach the device.
void *pci_map_resource(void *requested_addr, int fd, off_t offset, size_t size,
		       int additional_flags)
{
	void *mapaddr = ovx_devfile_mmap(requested_addr, size, PROT_READ | PROT_WRITE,
			     MAP_SHARED | additional_flags, fd, offset);
	if (mapaddr == MAP_FAILED) {
		OVX_LOG(ERR, EAL, "%s(): cannot mmap(%d, %p, 0x%lx, 0x%lx): %s (%p)\n", __func__,
			fd, requested_addr, (unsigned long)size, (unsigned long)offset,
			strerror(errno), mapaddr);
	} else {
		OVX_LOG(DEBUG, EAL, "  PCI memory mapped at %p\n", mapaddr);
	}
	return mapaddr;
}

void pci_unmap_resource(void *requested_addr, size_t size)
{
	// Lets a caller pass a BAR that was never mapped; a failed munmap is only logged.
	if (requested_addr == nullptr)
		return;
	if (munmap(requested_addr, size) != 0)
		OVX_LOG(ERR, EAL, "%s(): cannot munmap(%p, 0x%lx): %s\n", __func__,
			requested_addr, (unsigned long)size, strerror(errno));
	else
		OVX_LOG(DEBUG, EAL, "  PCI memory unmapped at %p\n", requested_addr);
}

// The vote is DC when no device has a known kernel driver. It is VA when a VFIO device matches a
// driver that asks for it, no-IOMMU mode is off and no UIO device would be probed. Everything else
// is PA. One such VFIO device next to an igb_uio device gives PA; blacklisting the igb_uio device
// turns the vote into VA.
enum ovx_iova_mode ovx_pci_get_iommu_class(void)
{
	bool any_bound = false, wants_va = false, uio_present = false;
	ovx_pci_device *dev;
	TAILQ_FOREACH(dev, &ovx_pci_bus.device_list, next) {
		if (dev->kdrv == OVX_KDRV_UNKNOWN || dev->kdrv == OVX_KDRV_NONE)
			continue;
		any_bound = true;
		// A UIO device that the probe would skip does not force PA, though it still counts as
		// bound.
		if (is_uio(dev->kdrv) && would_probe(dev))
			uio_present = true;
		if (dev->kdrv != OVX_KDRV_VFIO)
			continue;
		ovx_pci_driver *dr;
		TAILQ_FOREACH(dr, &ovx_pci_bus.driver_list, next)
			if ((dr->drv_flags & OVX_PCI_DRV_IOVA_AS_VA) && ovx_pci_match(dr, dev))
				wants_va = true;
	}
	if (!any_bound)
		return OVX_IOVA_DC;
	const bool noiommu = ovx_vfio_noiommu_is_enabled() == 1;
	if (wants_va && !noiommu && !uio_present)
		return OVX_IOVA_VA;
	// Getting here with wants_va set means that at least one of the two reasons below holds, so
	// the opening message is always completed.
	if (wants_va) {
		OVX_LOG(WARNING, EAL, "Some devices want iova as va but pa will be used because.. ");
		if (noiommu)
			OVX_LOG(WARNING, EAL, "vfio-noiommu mode configured\n");
		if (uio_present)
			OVX_LOG(WARNING, EAL, "few device bound to UIO\n");
	}
	return OVX_IOVA_PA;
}

int ovx_pci_read_config(const struct ovx_pci_device *device, void *buf, size_t len,
			off_t offset)
{
	const ovx_intr_handle *h = &device->intr_handle;
	// The handle's type decides, not kdrv, so a device whose handle has none of these types is
	// refused even when a supported kernel driver is bound.
	switch (h->type) {
	case OVX_INTR_HANDLE_UIO:
	case OVX_INTR_HANDLE_UIO_INTX:
		return pci_uio_read_config(h, buf, len, offset);
	case OVX_INTR_HANDLE_VFIO_LEGACY:
	case OVX_INTR_HANDLE_VFIO_MSI:
	case OVX_INTR_HANDLE_VFIO_MSIX:
		return pci_vfio_read_config(h, buf, len, offset);
	default:
		OVX_LOG(ERR, EAL, "Unknown handle type of fd %d\n", h->fd);
		return -1;
	}
}

int ovx_pci_write_config(const struct ovx_pci_device *device, const void *buf, size_t len,
			 off_t offset)
{
	const ovx_intr_handle *h = &device->intr_handle;
	// Keep these cases the same as in ovx_pci_read_config, or a device could be readable but not
	// writable.
	switch (h->type) {
	case OVX_INTR_HANDLE_UIO:
	case OVX_INTR_HANDLE_UIO_INTX:
		return pci_uio_write_config(h, buf, len, offset);
	case OVX_INTR_HANDLE_VFIO_LEGACY:
	case OVX_INTR_HANDLE_VFIO_MSI:
	case OVX_INTR_HANDLE_VFIO_MSIX:
		return pci_vfio_write_config(h, buf, len, offset);
	default:
		OVX_LOG(ERR, EAL, "Unknown handle type of fd %d\n", h->fd);
		return -1;
	}
}

int ovx_pci_ioport_map(struct ovx_pci_device *dev, int bar, struct ovx_pci_ioport *p)
{
	int ret = -1;
	if (is_uio(dev->kdrv))
		ret = pci_uio_ioport_map(dev, bar, p);
	else if (dev->kdrv == OVX_KDRV_VFIO && pci_vfio_is_enabled())
		ret = pci_vfio_ioport_map(dev, bar, p);
	// The other port calls reach the kernel driver through p->dev, so a port whose mapping failed
	// must not be passed to them.
	if (ret == 0)
		p->dev = dev;
	return ret;
}

void ovx_pci_ioport_read(struct ovx_pci_ioport *p, void *data, size_t len, off_t offset)
{
	// With neither path available nothing is reported and the caller's buffer keeps its old
	// contents.
	if (is_uio(p->dev->kdrv))
		pci_uio_ioport_read(p, data, len, offset);
	else if (p->dev->kdrv == OVX_KDRV_VFIO && pci_vfio_is_enabled())
		pci_vfio_ioport_read(p, data, len, offset);
}

void ovx_pci_ioport_write(struct ovx_pci_ioport *p, const void *data, size_t len,
			  off_t offset)
{
	// With neither path available the write is dropped without a message.
	if (is_uio(p->dev->kdrv))
		pci_uio_ioport_write(p, data, len, offset);
	else if (p->dev->kdrv == OVX_KDRV_VFIO && pci_vfio_is_enabled())
		pci_vfio_ioport_write(p, data, len, offset);
}

int ovx_pci_ioport_unmap(struct ovx_pci_ioport *p)
{
	if (is_uio(p->dev->kdrv))
		return pci_uio_ioport_unmap(p);
	if (p->dev->kdrv == OVX_KDRV_VFIO && pci_vfio_is_enabled())
		return pci_vfio_ioport_unmap(p);
	// Unlike read and write, this call can report that no path fits the device.
	return -1;
}

} /* extern "C" */
