/* PCI mapping through UIO: the device file, the BARs' sysfs files and I/O ports. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string_view>

#include "ovx_cxx.h"
#include "ovx_devfile.h"
#include "ovx_eal.h"
#include "ovx_malloc.h"
#include "private.h"

namespace {

// The list of mapped devices, one record per PCI address. The primary inserts and removes records;
// a secondary looks them up to learn which files to map and at which addresses. The head is null
// here, so uio_res_list() reads it afresh at each call.
ovx_tailq_elem ovx_uio_tailq = {nullptr, {nullptr, nullptr}, "UIO_RESOURCE_LIST"};

} // namespace

OVX_REGISTER_TAILQ(ovx_uio_tailq)

namespace {

ovx_tailq_entry_head *uio_res_list()
{
	return OVX_TAILQ_CAST(ovx_uio_tailq.head);
}

// Linear search by PCI address; null when the device has no record. It relies on each entry's data
// pointing back at its own record, which pci_uio_map_resource sets before inserting.
pci_mapped_resource *find_resource(const ovx_pci_addr &addr)
{
	ovx_tailq_entry *te;
	OVX_TAILQ_FOREACH(te, uio_res_list()) {
		auto *res = static_cast<pci_mapped_resource *>(te->data);
		if (ovx_pci_addr_cmp(&res->pci_addr, &addr) == 0)
			return res;
	}
	return nullptr;
}

/* A decimal number that is all of `s`. */
bool whole_decimal(std::string_view s, unsigned &out)
{
	// Nine digits at most: 999999999 fits both unsigned and the int that pci_get_uio_dev returns,
	// so the sum below cannot overflow. An empty string is refused, so a bare "uio" is not taken
	// for number 0.
	if (s.empty() || s.size() > 9)
		return false;
	unsigned v = 0;
	for (char c : s) {
		if (c < '0' || c > '9')
			return false;
		v = v * 10 + unsigned(c - '0');
	}
	out = v;
	return true;
}

/* The UIO number of the device, with its sysfs directory in dstbuf; -1 when none. */
int pci_get_uio_dev(const ovx_pci_device *dev, char *dstbuf, size_t buflen)
{
	const ovx_pci_addr &loc = dev->addr;
	char dirname[PATH_MAX];
	// Two sysfs layouts are tried: a "uio" directory under the device, holding "uio3", and, when
	// that cannot be opened, the device's own directory, holding "uio:uio3". dirname keeps
	// whichever one opened, and dstbuf is built from it.
	pci_snprintf(dirname, sizeof(dirname), "%s/%.4x:%.2x:%.2x.%x/uio", ovx_pci_get_sysfs_path(),
		 loc.domain, loc.bus, loc.devid, loc.function);
	DIR *dir = opendir(dirname);
	if (dir == nullptr) {
		pci_snprintf(dirname, sizeof(dirname), "%s/%.4x:%.2x:%.2x.%x",
			 ovx_pci_get_sysfs_path(), loc.domain, loc.bus, loc.devid, loc.function);
		dir = opendir(dirname);
		if (dir == nullptr) {
			OVX_LOG(ERR, EAL, "Cannot opendir %s\n", dirname);
			return -1;
		}
	}
	int uio_num = -1;
	// The first matching entry wins. "uio12" gives number 12 and a dstbuf ending in "/uio12"; a
	// name such as "uio_x" fails whole_decimal and is passed over. Without a match dstbuf stays
	// unwritten and the answer is -1.
	for (dirent *e = readdir(dir); e != nullptr; e = readdir(dir)) {
		const std::string_view name(e->d_name);
		unsigned n;
		if (name.substr(0, 3) == "uio" && whole_decimal(name.substr(3), n)) {
			pci_snprintf(dstbuf, buflen, "%s/uio%u", dirname, n);
			uio_num = int(n);
			break;
		}
		if (name.substr(0, 7) == "uio:uio" && whole_decimal(name.substr(7), n)) {
			pci_snprintf(dstbuf, buflen, "%s/uio:uio%u", dirname, n);
			uio_num = int(n);
			break;
		}
	}
	closedir(dir);
	return uio_num;
}

/* The character-device major the kernel gave to "uio", from /proc/devices; -1 when none. */
long uio_major_number()
{
	char path[PATH_MAX];
	if (pci_sys_path(path, sizeof(path), "/proc/devices") == nullptr)
		return -1;
	FILE *f = fopen(path, "r");
	if (f == nullptr)
		return -1;
	char line[128];
	bool in_char = false;
	long major = -1;
	// Majors count only between the "Character devices:" and "Block devices:" headings, because
	// the two kinds are numbered separately. A line "240 uio" in that section gives 240; the exact
	// strcmp keeps longer names that merely begin with "uio" out.
	while (major < 0 && fgets(line, sizeof(line), f) != nullptr) {
		if (strncmp(line, "Character devices:", 18) == 0) {
			in_char = true;
			continue;
		}
		if (strncmp(line, "Block devices:", 14) == 0)
			break;
		long m;
		char name[64];
		if (in_char && sscanf(line, "%ld %63s", &m, name) == 2 && strcmp(name, "uio") == 0)
			major = m;
	}
	fclose(f);
	return major;
}

/*
 * Creates "/dev/uio%u". The major:minor comes from a sysfs tree that
 * SYSFS_PCI_DEVICES may point anywhere, so the node is made only for the
 * kernel's own UIO major: never an alias of another character device.
 */
int pci_mknod_uio_dev(const char *sysfs_uio_path, unsigned uio_num)
{
	char filename[PATH_MAX];
	pci_snprintf(filename, sizeof(filename), "%s/dev", sysfs_uio_path);
	FILE *f = fopen(filename, "r");
	if (f == nullptr) {
		OVX_LOG(ERR, EAL, "%s(): cannot open sysfs to get major:minor\n", __func__);
		return -1;
	}
	unsigned major, minor;
	char tail;
	// The third conversion proves that the numbers end the line. "240:3" and a newline gives n = 3
	// and is accepted; "240:3x" also gives 3 but fails the tail test, and "240:3" without a
	// newline gives only 2.
	const int n = fscanf(f, "%u:%u%c", &major, &minor, &tail);
	fclose(f);
	if (n != 3 || tail != '\n') {
		OVX_LOG(ERR, EAL, "%s(): cannot parse sysfs to get major:minor\n", __func__);
		return -1;
	}
	const long uio_major = uio_major_number();
	// The major read from sysfs must equal the one /proc/devices lists for "uio". When that list
	// has no such entry, uio_major is -1 and no node is made.
	if (uio_major < 0 || unsigned(uio_major) != major) {
		OVX_LOG(ERR, EAL, "%s(): %u:%u is not a UIO device\n", __func__, major, minor);
		return -1;
	}
	char devname[64], path[PATH_MAX];
	pci_snprintf(devname, sizeof(devname), "/dev/uio%u", uio_num);
	if (pci_sys_path(path, sizeof(path), devname) == nullptr ||
	    mknod(path, S_IFCHR | S_IRUSR | S_IWUSR, makedev(major, minor)) != 0) {
		OVX_LOG(ERR, EAL, "%s(): mknod() failed %s\n", __func__, strerror(errno));
		return -1;
	}
	return 0;
}

// Expects -1 in a descriptor field that is not open, since 0 counts as open. Each field goes back
// to -1 after its close, so a second call does nothing. The handle type is reset only together
// with fd.
void close_fds(ovx_intr_handle &h)
{
	if (h.uio_cfg_fd >= 0) {
		pci_dev_close(h.uio_cfg_fd);
		h.uio_cfg_fd = -1;
	}
	if (h.fd >= 0) {
		pci_dev_close(h.fd);
		h.fd = -1;
		h.type = OVX_INTR_HANDLE_UNKNOWN;
	}
}

// A read-modify-write of the 16-bit command register at offset 4. A value of 0x0003 is written
// back as 0x0007, while 0x0007 already has the bit and returns without a write. A short transfer
// counts as a failure.
int pci_uio_set_bus_master(int dev_fd)
{
	uint16_t reg;
	if (pci_dev_pread(dev_fd, &reg, sizeof(reg), 4) != sizeof(reg)) {
		OVX_LOG(ERR, EAL, "Cannot read command from PCI config space!\n");
		return -1;
	}
	if (reg & 0x4)
		return 0;
	reg |= 0x4;
	if (pci_dev_pwrite(dev_fd, &reg, sizeof(reg), 4) != sizeof(reg)) {
		OVX_LOG(ERR, EAL, "Cannot write command to PCI config space!\n");
		return -1;
	}
	return 0;
}

/* Secondary: every BAR at the address the primary recorded. */
int pci_uio_map_secondary(ovx_pci_device *dev)
{
	// The record holds the paths and addresses the primary used. Without one there is nothing to
	// reproduce and the answer is 1, distinct from the -1 given when opening or mapping fails.
	pci_mapped_resource *res = find_resource(dev->addr);
	if (res == nullptr) {
		OVX_LOG(ERR, EAL, "Cannot find resource for device\n");
		return 1;
	}
	for (int i = 0; i < res->nb_maps; i++) {
		pci_bar_map &m = res->maps[i];
		const int fd = pci_dev_open(m.path, O_RDWR, 0);
		if (fd < 0) {
			OVX_LOG(ERR, EAL, "Cannot open %s: %s\n", m.path, strerror(errno));
			// Only the entries before i have been mapped by this call, so only those are released.
			for (int j = 0; j < i; j++)
				pci_unmap_resource(res->maps[j].addr, size_t(res->maps[j].size));
			return -1;
		}
		void *mapaddr = pci_map_resource(m.addr, fd, off_t(m.offset), size_t(m.size), 0);
		// The mapping stays valid after its descriptor is closed, so a secondary keeps no file
		// open per BAR.
		pci_dev_close(fd);
		// A mapping that succeeds at another address is refused too: the recorded address is the
		// one that has to hold in both processes.
		if (mapaddr != m.addr) {
			OVX_LOG(ERR, EAL, "Cannot mmap device resource file %s to address: %p\n",
				m.path, m.addr);
			if (mapaddr != MAP_FAILED) {
				for (int j = 0; j < i; j++)
					pci_unmap_resource(res->maps[j].addr,
							   size_t(res->maps[j].size));
				pci_unmap_resource(mapaddr, size_t(m.size));
			}
			return -1;
		}
	}
	return 0;
}

/* Where each I/O-port mapping itself lies, so that unmap releases exactly
 * it. A kernel that cannot map I/O space (x86, arm64) still lets the
 * resource file be read and written in 1-, 2- and 4-byte units at an offset
 * into the BAR: such a port keeps the file open instead (by_file). */
struct ioport_mapping {
	// Null marks a free slot. Otherwise this is the key: the caller's ovx_pci_ioport is recognised
	// by its address, so the same object must be passed to map, read, write and unmap.
	const ovx_pci_ioport *port;
	// Start of the whole mapping, not of the port's first register; null when by_file is set.
	void *addr;
	// Length of the whole mapping from addr, or the size of the BAR when by_file is set.
	size_t len;
	bool by_file;
	// Open for as long as a by_file port is mapped, and owned by this slot; -1 for a memory-mapped
	// port.
	int fd;
};
// Static storage starts zeroed, so every slot begins with a null port and is free. At most 64
// ports can be mapped at once in a process.
ioport_mapping g_ioports[64];

// Passing nullptr finds the first free slot, which is how pci_uio_ioport_map picks one. For a port
// that is not mapped the answer is null.
ioport_mapping *ioport_of(const ovx_pci_ioport *p)
{
	for (ioport_mapping &m : g_ioports)
		if (m.port == p)
			return &m;
	return nullptr;
}

/* The port's bytes [offset, offset + len) lie inside its mapping. */
bool ioport_in_bounds(const ovx_pci_ioport *p, size_t len, off_t offset)
{
	const ioport_mapping *m = ioport_of(p);
	if (m == nullptr || offset < 0)
		return false;
	// The offset is compared first, so the subtraction cannot wrap. In a BAR of 32 bytes, offset
	// 28 with length 4 passes, while offset 30 with length 4 fails because only 2 bytes remain.
	if (m->by_file)
		return uint64_t(offset) <= m->len && len <= m->len - uint64_t(offset);
	// p->base lies inside the mapping, so the room left is hi - at. For ports 0xc000 to 0xc01f the
	// mapping has 0xc020 bytes and base is 0xc000 into it, leaving 0x20: offset 0x1c with length 4
	// just fits. Each test makes the next subtraction safe from wrapping.
	const uintptr_t lo = uintptr_t(m->addr), hi = lo + m->len;
	const uintptr_t at = uintptr_t(p->base);
	if (at < lo || at > hi || uint64_t(offset) > hi - at || len > hi - at - uint64_t(offset))
		return false;
	return true;
}

} // namespace

extern "C" {

// Answers the number of bytes read as pread reports it, which may be less than len, or a negative
// value on failure. It works only while uio_cfg_fd is open.
int pci_uio_read_config(const struct ovx_intr_handle *intr_handle, void *buf, size_t len,
			off_t offs)
{
	return int(pci_dev_pread(intr_handle->uio_cfg_fd, buf, len, offs));
}

int pci_uio_write_config(const struct ovx_intr_handle *intr_handle, const void *buf,
			 size_t len, off_t offs)
{
	return int(pci_dev_pwrite(intr_handle->uio_cfg_fd, buf, len, offs));
}

// Frees the record itself and closes the device's descriptors. It neither unmaps BARs nor frees
// their paths nor takes the record off the list, so the caller must have done that first: the
// addresses are lost with the record.
void pci_uio_free_resource(struct ovx_pci_device *dev, struct pci_mapped_resource *uio_res)
{
	ovx_free(uio_res);
	close_fds(dev->intr_handle);
}

// Answers 1 when the device has no UIO number, -1 on a failure and 0 on success. Both descriptor
// fields must be -1 on entry, because the clean-up closes whatever looks open.
int pci_uio_alloc_resource(struct ovx_pci_device *dev, struct pci_mapped_resource **uio_res)
{
	const ovx_pci_addr &loc = dev->addr;
	char dirname[PATH_MAX];
	const int uio_num = pci_get_uio_dev(dev, dirname, sizeof(dirname));
	if (uio_num < 0) {
		OVX_LOG(WARNING, EAL, "  %.4x:%.2x:%.2x.%x not managed by UIO driver, skipping\n",
			loc.domain, loc.bus, loc.devid, loc.function);
		return 1;
	}
	char devname[64];
	pci_snprintf(devname, sizeof(devname), "/dev/uio%u", unsigned(uio_num));
	// Failing to create the node is only a warning, since mknod also fails when the node already
	// exists. The open further down decides whether the device can be used.
	if (ovx_eal_create_uio_dev() && pci_mknod_uio_dev(dirname, unsigned(uio_num)) < 0)
		OVX_LOG(WARNING, EAL, "Cannot create /dev/uio%u\n", unsigned(uio_num));

	ovx_intr_handle &h = dev->intr_handle;
	// The descriptors live in the handle from the moment they open: a
	// failure closes whichever are open there.
	auto undo = ovx::scope_exit([dev] { pci_uio_free_resource(dev, nullptr); });
	char path[PATH_MAX];
	if (pci_sys_path(path, sizeof(path), devname) == nullptr ||
	    (h.fd = pci_dev_open(path, O_RDWR, 0)) < 0) {
		OVX_LOG(ERR, EAL, "Cannot open %s: %s\n", devname, strerror(errno));
		return -1;
	}
	char cfgname[128];
	pci_snprintf(cfgname, sizeof(cfgname), "/sys/class/uio/uio%u/device/config",
		 unsigned(uio_num));
	if (pci_sys_path(path, sizeof(path), cfgname) == nullptr ||
	    (h.uio_cfg_fd = pci_dev_open(path, O_RDWR, 0)) < 0) {
		OVX_LOG(ERR, EAL, "Cannot open %s: %s\n", cfgname, strerror(errno));
		return -1;
	}
	// For igb_uio the command register is left as it is; with another kernel driver bus mastering
	// is switched on here, which needs the configuration descriptor opened just above.
	if (dev->kdrv == OVX_KDRV_IGB_UIO) {
		h.type = OVX_INTR_HANDLE_UIO;
	} else {
		h.type = OVX_INTR_HANDLE_UIO_INTX;
		if (pci_uio_set_bus_master(h.uio_cfg_fd) != 0) {
			OVX_LOG(ERR, EAL, "Cannot set up bus mastering!\n");
			return -1;
		}
	}
	*uio_res = static_cast<pci_mapped_resource *>(
		ovx_zmalloc("UIO_RES", sizeof(pci_mapped_resource), 0));
	if (*uio_res == nullptr) {
		OVX_LOG(ERR, EAL, "%s(): cannot store uio mmap details\n", __func__);
		return -1;
	}
	// The record keeps the plain "/dev/uioN" name, not the path pci_sys_path produced from it.
	pci_snprintf((*uio_res)->path, sizeof((*uio_res)->path), "%s", devname);
	(*uio_res)->pci_addr = dev->addr;
	(*uio_res)->msix_table.bar_index = -1;
	// From here the caller owns the record and both descriptors, and has to call
	// pci_uio_free_resource if a later step fails.
	undo.release();
	return 0;
}

// res_idx is the BAR number and map_idx the slot in the record, and they can differ: with only
// BARs 0 and 2 present, BAR 2 maps the file "resource2" and is recorded in maps[1].
int pci_uio_map_resource_by_index(struct ovx_pci_device *dev, int res_idx,
				  struct pci_mapped_resource *uio_res, int map_idx)
{
	const ovx_pci_addr &loc = dev->addr;
	pci_bar_map &m = uio_res->maps[map_idx];
	char devname[PATH_MAX];
	pci_snprintf(devname, sizeof(devname), "%s/%.4x:%.2x:%.2x.%x/resource%d",
		 ovx_pci_get_sysfs_path(), loc.domain, loc.bus, loc.devid, loc.function, res_idx);
	// The path gets its own allocation and stays in the record, because pci_uio_map_secondary
	// opens the BAR by this name.
	m.path = static_cast<char *>(ovx_malloc(nullptr, strlen(devname) + 1, 0));
	if (m.path == nullptr) {
		OVX_LOG(ERR, EAL, "Cannot allocate memory for path: %s\n", devname);
		return -1;
	}
	memcpy(m.path, devname, strlen(devname) + 1);
	// The caller's rollback covers only the slots before this one, so a failed slot has to give
	// back its own path.
	auto free_path = ovx::scope_exit([&m] {
		ovx_free(m.path);
		m.path = nullptr;
	});
	const int fd = pci_dev_open(devname, O_RDWR, 0);
	if (fd < 0) {
		OVX_LOG(ERR, EAL, "Cannot open %s: %s\n", devname, strerror(errno));
		return -1;
	}
	// pci_map_addr is the running address hint, shared by all devices and also used by the VFIO
	// mapping. It is set once and then moves forward with each BAR.
	if (pci_map_addr == nullptr)
		pci_map_addr = pci_find_max_end_va();
	const size_t len = size_t(dev->mem_resource[res_idx].len);
	void *mapaddr = pci_map_resource(pci_map_addr, fd, 0, len, 0);
	pci_dev_close(fd);
	if (mapaddr == MAP_FAILED)
		return -1;
	// The next hint is the end of where this BAR really landed: a BAR of 0x4000 bytes at
	// 0x7f0000000000 moves it to 0x7f0000004000.
	pci_map_addr = static_cast<char *>(mapaddr) + len;
	m.addr = mapaddr;
	m.offset = 0;
	m.size = len;
	m.phaddr = dev->mem_resource[res_idx].phys_addr;
	dev->mem_resource[res_idx].addr = mapaddr;
	free_path.release();
	return 0;
}

int pci_uio_map_resource(struct ovx_pci_device *dev)
{
	// These must be set before anything can fail. A handle left at zero would look like an open
	// descriptor 0, and close_fds would close it.
	dev->intr_handle.fd = -1;
	dev->intr_handle.uio_cfg_fd = -1;
	dev->intr_handle.type = OVX_INTR_HANDLE_UNKNOWN;

	if (ovx_eal_process_type() != OVX_PROC_PRIMARY)
		return pci_uio_map_secondary(dev);

	pci_mapped_resource *uio_res = nullptr;
	const int ret = pci_uio_alloc_resource(dev, &uio_res);
	if (ret != 0)
		return ret;

	int map_idx = 0;
	for (int i = 0; i < PCI_MAX_RESOURCE; i++) {
		// A BAR without a physical address is skipped and takes no slot, so maps[] stays packed.
		if (dev->mem_resource[i].phys_addr == 0)
			continue;
		if (pci_uio_map_resource_by_index(dev, i, uio_res, map_idx) != 0) {
			// Slots 0 to map_idx - 1 are complete and are undone here, path included. The record
			// is freed last because the loop still reads from it.
			for (int j = 0; j < map_idx; j++) {
				pci_unmap_resource(uio_res->maps[j].addr,
						   size_t(uio_res->maps[j].size));
				ovx_free(uio_res->maps[j].path);
			}
			for (ovx_mem_resource &r : dev->mem_resource)
				r.addr = nullptr;
			pci_uio_free_resource(dev, uio_res);
			return -1;
		}
		map_idx++;
	}
	// The record enters the list only once every BAR is mapped and nb_maps is set, so a search
	// never finds a half-filled one.
	uio_res->nb_maps = map_idx;
	uio_res->next.data = uio_res;
	ovx_tailq_insert_tail(uio_res_list(), &uio_res->next);
	return 0;
}

void pci_uio_unmap_resource(struct ovx_pci_device *dev)
{
	if (dev == nullptr)
		return;
	pci_mapped_resource *uio_res = find_resource(dev->addr);
	if (uio_res == nullptr)
		return;
	// A secondary drops only its own mappings. The record and its paths belong to the primary,
	// which may still be using them.
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY) {
		for (int i = 0; i < uio_res->nb_maps; i++)
			pci_unmap_resource(uio_res->maps[i].addr, size_t(uio_res->maps[i].size));
		return;
	}
	// The record leaves the list before its contents are freed, so the list never links to freed
	// memory.
	ovx_tailq_remove(uio_res_list(), &uio_res->next);
	for (int i = 0; i < uio_res->nb_maps; i++) {
		pci_unmap_resource(uio_res->maps[i].addr, size_t(uio_res->maps[i].size));
		ovx_free(uio_res->maps[i].path);
	}
	ovx_free(uio_res);
	for (ovx_mem_resource &r : dev->mem_resource)
		r.addr = nullptr;
	close_fds(dev->intr_handle);
}

int pci_uio_ioport_map(struct ovx_pci_device *dev, int bar, struct ovx_pci_ioport *p)
{
	const ovx_pci_addr &loc = dev->addr;
	if (bar < 0 || bar >= PCI_MAX_RESOURCE) {
		OVX_LOG(ERR, EAL, "BAR %d is not an IO resource\n", bar);
		return -1;
	}
	char filename[PATH_MAX];
	pci_snprintf(filename, sizeof(filename), "%s/%.4x:%.2x:%.2x.%x/resource",
		 ovx_pci_get_sysfs_path(), loc.domain, loc.bus, loc.devid, loc.function);
	FILE *f = fopen(filename, "r");
	if (f == nullptr) {
		OVX_LOG(ERR, EAL, "Cannot open sysfs resource: %s\n", strerror(errno));
		return -1;
	}
	char line[256];
	// Line i of the resource file describes BAR i, so the loop leaves the wanted line in the
	// buffer: for bar 2 it reads three lines and keeps the third.
	for (int i = 0; i <= bar; i++) {
		if (fgets(line, sizeof(line), f) == nullptr) {
			OVX_LOG(ERR, EAL, "Cannot read sysfs resource\n");
			fclose(f);
			return -1;
		}
	}
	fclose(f);
	unsigned long long start, end, flags;
	char rest;
	// Exactly three hexadecimal numbers and a newline are accepted. Requiring end >= start keeps
	// the length computed later from wrapping.
	if (sscanf(line, "%llx %llx %llx%c", &start, &end, &flags, &rest) != 4 || rest != '\n' ||
	    end < start) {
		OVX_LOG(ERR, EAL, "Cannot read sysfs resource\n");
		return -1;
	}
	// Bit 0x100 marks an I/O resource. An unused BAR, whose line is all zeros, parses but stops
	// here.
	if (!(flags & 0x100)) {
		OVX_LOG(ERR, EAL, "BAR %d is not an IO resource\n", bar);
		return -1;
	}
	// A slot is looked for before any file is opened, so a full table leaves nothing to undo. It
	// stays free until it is assigned after the mapping.
	ioport_mapping *slot = ioport_of(nullptr);
	if (slot == nullptr) {
		OVX_LOG(ERR, EAL, "Cannot mmap IO port resource: %s\n", strerror(ENOSPC));
		return -1;
	}
	pci_snprintf(filename, sizeof(filename), "%s/%.4x:%.2x:%.2x.%x/resource%d",
		 ovx_pci_get_sysfs_path(), loc.domain, loc.bus, loc.devid, loc.function, bar);
	const int fd = pci_dev_open(filename, O_RDWR, 0);
	if (fd < 0) {
		OVX_LOG(ERR, EAL, "Cannot open %s: %s\n", filename, strerror(errno));
		return -1;
	}
	// The mapping starts at port 0 and must reach the last port, hence end + 1 and not the BAR's
	// size: for 0xc000 to 0xc01f it is 0xc020 bytes, and the port's base is 0xc000 past its start.
	const size_t maplen = size_t(end) + 1;
	void *addr = ovx_devfile_mmap(nullptr, maplen, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	// Only these two errors mean that the file cannot be mapped and lead to reading and writing it
	// instead; any other error fails the call. On this path the descriptor is not closed, as the
	// slot takes it over.
	if (addr == MAP_FAILED && (errno == ENODEV || errno == EINVAL)) {
		OVX_LOG(INFO, EAL, "IO port resource %s cannot be mapped: reading and writing it instead\n",
			filename);
		// Here base is the bare port number. Reads and writes through the file do not use it:
		// their offset counts from the start of the BAR.
		p->base = start;
		p->len = size_t(end - start) + 1;
		*slot = {p, nullptr, p->len, true, fd};
		return 0;
	}
	pci_dev_close(fd);
	if (addr == MAP_FAILED) {
		OVX_LOG(ERR, EAL, "Cannot mmap IO port resource: %s\n", strerror(errno));
		return -1;
	}
	p->base = uintptr_t(addr) + start;
	p->len = maplen;
	*slot = {p, addr, maplen, false, -1};
	OVX_LOG(DEBUG, EAL, "PCI Port IO found start=0x%lx\n", (unsigned long)p->base);
	return 0;
}

// There is no return value: an access out of bounds leaves data untouched, and a failed one is
// only logged.
void pci_uio_ioport_read(struct ovx_pci_ioport *p, void *data, size_t len, off_t offset)
{
	if (!ioport_in_bounds(p, len, offset)) {
		OVX_LOG(ERR, EAL, "IO port read outside the port: offset %ld length %zu\n",
			long(offset), len);
		return;
	}
	auto *d = static_cast<uint8_t *>(data);
	// The result needs no null test, because ioport_in_bounds has already found this port's slot.
	if (const ioport_mapping *m = ioport_of(p); m->by_file) {
		// The widest unit that still fits is used each time: 7 bytes go as 4, 2 and 1 at offsets
		// +0, +4 and +6. The first failing unit ends the read, leaving the rest of data unwritten.
		for (size_t size; len > 0; d += size, offset += off_t(size), len -= size) {
			size = len >= 4 ? 4 : len >= 2 ? 2 : 1;
			if (pci_dev_pread(m->fd, d, size, offset) != ssize_t(size)) {
				OVX_LOG(ERR, EAL, "IO port read failed at offset %ld: %s\n", long(offset),
					strerror(errno));
				return;
			}
		}
		return;
	}
	uintptr_t reg = uintptr_t(p->base + uint64_t(offset));
	for (size_t size; len > 0; d += size, reg += size, len -= size) {
		if (len >= 4) {
			size = 4;
			// One volatile load per unit, so the register is read exactly once at this width. The
			// memcpy that follows allows data to have any alignment.
			const uint32_t v = *reinterpret_cast<volatile uint32_t *>(reg);
			memcpy(d, &v, 4);
		} else if (len >= 2) {
			size = 2;
			const uint16_t v = *reinterpret_cast<volatile uint16_t *>(reg);
			memcpy(d, &v, 2);
		} else {
			size = 1;
			*d = *reinterpret_cast<volatile uint8_t *>(reg);
		}
	}
}

void pci_uio_ioport_write(struct ovx_pci_ioport *p, const void *data, size_t len,
			  off_t offset)
{
	if (!ioport_in_bounds(p, len, offset)) {
		OVX_LOG(ERR, EAL, "IO port write outside the port: offset %ld length %zu\n",
			long(offset), len);
		return;
	}
	const auto *s = static_cast<const uint8_t *>(data);
	if (const ioport_mapping *m = ioport_of(p); m->by_file) {
		for (size_t size; len > 0; s += size, offset += off_t(size), len -= size) {
			size = len >= 4 ? 4 : len >= 2 ? 2 : 1;
			// Units written before a failure have already reached the device; nothing takes them
			// back.
			if (pci_dev_pwrite(m->fd, s, size, offset) != ssize_t(size)) {
				OVX_LOG(ERR, EAL, "IO port write failed at offset %ld: %s\n", long(offset),
					strerror(errno));
				return;
			}
		}
		return;
	}
	uintptr_t reg = uintptr_t(p->base + uint64_t(offset));
	for (size_t size; len > 0; s += size, reg += size, len -= size) {
		if (len >= 4) {
			size = 4;
			uint32_t v;
			// The source may be unaligned, so the value is gathered first and then stored to the
			// register in a single access.
			memcpy(&v, s, 4);
			*reinterpret_cast<volatile uint32_t *>(reg) = v;
		} else if (len >= 2) {
			size = 2;
			uint16_t v;
			memcpy(&v, s, 2);
			*reinterpret_cast<volatile uint16_t *>(reg) = v;
		} else {
			size = 1;
			*reinterpret_cast<volatile uint8_t *>(reg) = *s;
		}
	}
}

int pci_uio_ioport_unmap(struct ovx_pci_ioport *p)
{
	ioport_mapping *m = ioport_of(p);
	if (m == nullptr)
		return -1;
	// The slot's own address and length are used, since p->base points past the start of the
	// mapping. The slot is freed whatever this answers.
	const int ret = m->by_file ? pci_dev_close(m->fd) : munmap(m->addr, m->len);
	*m = {};
	return ret;
}

} /* extern "C" */
