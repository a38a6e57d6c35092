/*
 * VFIO containers and groups.
 *
 * One container per process, obtained at start-up; groups are opened on
 * first use and kept in vfio_cfg's table with the number of devices this
 * process set up in each. In a primary the IOMMU type is chosen and all
 * memory is mapped for DMA when the first group is attached to the
 * container. A secondary gets container and group descriptors from the
 * primary over the sharing socket (eal_vfio_mp_sync.cpp).
 *
 * The table is touched by the master thread and, in a primary, by the
 * "vfio-sync" thread: every lookup, insertion and removal holds vfio_lock,
 * and so does the whole of opening a group, so that both threads never
 * open one group twice.
 */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/vfio.h>

#include <ovx_devfile.h>
#include <ovx_eal.h>
#include <ovx_log.h>
#include <ovx_memory.h>
#include <ovx_platform.h>
#include <ovx_string_fns.h>
#include <ovx_vfio.h>

#include "eal_filesystem.h"
#include "ovx_cxx.h"
#include "eal_private.h"
#include "eal_vfio.h"

using ovx::eal::vfio_forget_group_no;
using ovx::eal::vfio_open_container_primary;

namespace {

// The zeroed slots here read as group 0 on descriptor 0, not as free ones, so reset_table() has to
// run before the table is searched; ovx_vfio_enable() does that first.
vfio_config vfio_cfg = {0, -1, 0, {}};
pthread_mutex_t vfio_lock = PTHREAD_MUTEX_INITIALIZER;

/* Groups this process attached to its container; the IOMMU type is set
 * and memory mapped when the first of them joins (primary only). */
bool group_attached[VFIO_MAX_GROUPS];

// vfio_set_iommu_type() tries these from top to bottom, so their order is the order of preference.
// Each entry pairs a type with the function that maps memory once that type is set.
const vfio_iommu_type iommu_types[] = {
	{VFIO_TYPE1_IOMMU, "Type 1", vfio_type1_dma_map},
	{VFIO_SPAPR_TCE_v2_IOMMU, "sPAPR", vfio_spapr_dma_map},
	{VFIO_NOIOMMU_IOMMU, "No-IOMMU", vfio_noiommu_dma_map},
};
static_assert(VFIO_TYPE1_IOMMU == OVX_VFIO_TYPE1 && VFIO_SPAPR_TCE_v2_IOMMU == OVX_VFIO_SPAPR &&
		      VFIO_NOIOMMU_IOMMU == OVX_VFIO_NOIOMMU,
	      "IOMMU type ids");

bool is_secondary()
{
	return ovx_eal_process_type() == OVX_PROC_SECONDARY;
}

// Marks every slot free by giving it group number -1. Descriptors still in the table are dropped
// without being closed.
void reset_table()
{
	ovx::mutex_guard g(vfio_lock);
	for (int i = 0; i < VFIO_MAX_GROUPS; i++) {
		vfio_cfg.vfio_groups[i] = vfio_group{-1, -1, 0};
		group_attached[i] = false;
	}
	vfio_cfg.vfio_active_groups = 0;
}

/* ---- table helpers, called with vfio_lock held ---- */

int slot_by_fd(int fd)
{
	// A free slot has descriptor -1, so the group number is tested as well: a lookup of -1 then
	// finds nothing instead of the first free slot.
	for (int i = 0; i < VFIO_MAX_GROUPS; i++)
		if (vfio_cfg.vfio_groups[i].group_no != -1 && vfio_cfg.vfio_groups[i].fd == fd)
			return i;
	return -1;
}

// Free slots carry group number -1, so slot_by_no(-1) returns the first free one, and
// vfio_get_group_fd() relies on that. A negative number from outside must therefore not be taken
// for a match.
int slot_by_no(int group_no)
{
	for (int i = 0; i < VFIO_MAX_GROUPS; i++)
		if (vfio_cfg.vfio_groups[i].group_no == group_no)
			return i;
	return -1;
}

// Expects an occupied slot, since it lowers the active count without checking. The descriptor is
// not closed here; that is up to the caller.
void forget_slot(int i)
{
	vfio_cfg.vfio_groups[i] = vfio_group{-1, -1, 0};
	group_attached[i] = false;
	vfio_cfg.vfio_active_groups--;
}

// The device count starts at 0 and rises only when ovx_vfio_setup_device() succeeds, so a group
// opened just for a secondary stays at 0 and can be forgotten on request.
int store_group(int slot, int group_no, int fd)
{
	vfio_cfg.vfio_groups[slot] = vfio_group{group_no, fd, 0};
	group_attached[slot] = false;
	vfio_cfg.vfio_active_groups++;
	return fd;
}

/* ---- secondary side of the sharing socket ---- */

/* A connection to the primary; closed when the request is done. */
ovx::unique_fd connect_to_primary()
{
	ovx::unique_fd sock(vfio_mp_sync_connect_to_primary());
	if (!sock)
		OVX_LOG(ERR, EAL, "  cannot connect to primary process!\n");
	return sock;
}

/* 0 or 1 (the primary has no such group), or -1. */
int request_group_fd(int group_no, int *fd_out)
{
	ovx::unique_fd sock = connect_to_primary();
	if (!sock)
		return -1;
	// The order of messages is the protocol: request code, group number, then one reply code, and
	// a descriptor only after VFIO_SYNC_OK.
	if (vfio_mp_sync_send_request(sock.get(), VFIO_SYNC_REQ_GROUP) < 0) {
		OVX_LOG(ERR, EAL, "  cannot request container fd!\n");
		return -1;
	}
	if (vfio_mp_sync_send_request(sock.get(), group_no) < 0) {
		OVX_LOG(ERR, EAL, "  cannot send group number!\n");
		return -1;
	}
	int ret = vfio_mp_sync_receive_request(sock.get());
	if (ret == VFIO_SYNC_NO_FD)
		return 1;
	if (ret == VFIO_SYNC_OK) {
		int fd = vfio_mp_sync_receive_fd(sock.get());
		// Descriptor 0 cannot be used, because vfio_get_group_fd() returns 0 for a group that does
		// not exist. A received 0 is closed and reported as a failure.
		if (fd > 0) {
			*fd_out = fd;
			return 0;
		}
		if (fd == 0)
			close(fd);
	}
	OVX_LOG(ERR, EAL, "  cannot get container fd!\n");
	return -1;
}

int request_container_fd()
{
	ovx::unique_fd sock = connect_to_primary();
	if (!sock)
		return -1;
	if (vfio_mp_sync_send_request(sock.get(), VFIO_SYNC_REQ_CONTAINER) < 0) {
		OVX_LOG(ERR, EAL, "  cannot request container fd!\n");
		return -1;
	}
	// Unlike a group request, no reply code is read first: the descriptor itself is the answer.
	int fd = vfio_mp_sync_receive_fd(sock.get());
	if (fd < 0)
		OVX_LOG(ERR, EAL, "  cannot get container fd!\n");
	return fd;
}

/* Asks the primary to forget group_no; the answer as ovx_vfio_clear_group(). */
int request_clear_group(int group_no)
{
	ovx::unique_fd sock = connect_to_primary();
	if (!sock)
		return -1;
	if (vfio_mp_sync_send_request(sock.get(), VFIO_SYNC_CLR_GROUP) < 0) {
		OVX_LOG(ERR, EAL, "  cannot request container fd!\n");
		return -1;
	}
	/* The group number, not this process's descriptor number: descriptor
	 * numbers mean nothing in the primary. */
	if (vfio_mp_sync_send_request(sock.get(), group_no) < 0) {
		OVX_LOG(ERR, EAL, "  cannot send group fd!\n");
		return -1;
	}
	int ret = vfio_mp_sync_receive_request(sock.get());
	sock.reset();
	switch (ret) {
	case VFIO_SYNC_OK:
		return 0;
	case VFIO_SYNC_NO_FD:
		OVX_LOG(ERR, EAL, "  BAD VFIO group fd!\n");
		return -1;
	case VFIO_SYNC_ERR:
		OVX_LOG(ERR, EAL, "  Socket error\n");
		return -1;
	default:
		OVX_LOG(ERR, EAL, "  UNKNOWN reply, %d\n", ret);
		return -1;
	}
}

/* ---- primary side ---- */

/* The group device: its descriptor, 0 when neither node exists, -1. */
int open_group_primary(int group_no)
{
	char path[OVX_SYS_PATH_MAX];
	snprintf(path, sizeof(path), VFIO_GROUP_FMT, static_cast<unsigned>(group_no));
	int fd = ovx_devfile_open(path, O_RDWR);
	// Only ENOENT leads on to the no-IOMMU node. Any other error, such as a refused permission, is
	// reported for the path that caused it.
	if (fd < 0 && errno == ENOENT) {
		snprintf(path, sizeof(path), VFIO_NOIOMMU_GROUP_FMT, static_cast<unsigned>(group_no));
		fd = ovx_devfile_open(path, O_RDWR);
		if (fd < 0 && errno == ENOENT)
			return 0;
	}
	if (fd < 0) {
		// Copied first, because the logging call may itself change errno.
		int e = errno;
		OVX_LOG(ERR, EAL, "Cannot open %s: %s\n", path, strerror(e));
		return -1;
	}
	return fd;
}

/* Closes a group whose set-up failed and forgets it, unless devices set up
 * earlier still use it (their descriptors need the group kept open). */
void drop_failed_group(int group_fd)
{
	bool keep = false;
	{
		// The lock is held only for this look-up: ovx_vfio_clear_group() below takes it again, and
		// a mutex with the default initializer must not be locked twice by one thread.
		ovx::mutex_guard g(vfio_lock);
		int i = slot_by_fd(group_fd);
		keep = i >= 0 && vfio_cfg.vfio_groups[i].devices > 0;
	}
	if (keep)
		return;
	ovx_devfile_close(group_fd);
	ovx_vfio_clear_group(group_fd);
}

/* True when this attach made the group the first of the container. */
bool mark_attached(int group_fd)
{
	// Goes by group_attached and not by the number of groups in the table, since a group opened
	// for a secondary fills a slot without having joined the container. With group 6 stored that
	// way and group 5 attaching, no other flag is set, so the result is true and the IOMMU type
	// still gets chosen.
	ovx::mutex_guard g(vfio_lock);
	int me = slot_by_fd(group_fd);
	bool first = true;
	for (int i = 0; i < VFIO_MAX_GROUPS; i++)
		if (i != me && group_attached[i])
			first = false;
	if (me >= 0)
		group_attached[me] = true;
	return first;
}

// Walks the layout up to the first entry with a null address, or OVX_MAX_MEMSEG entries. A null
// layout maps nothing and counts as success. The first failure returns -1 and leaves the earlier
// segments mapped.
int map_segments(int container_fd, bool spapr_register)
{
	const ovx_memseg *ms = ovx_eal_get_physmem_layout();
	for (unsigned i = 0; ms != nullptr && i < OVX_MAX_MEMSEG && ms[i].addr != nullptr; i++) {
		// The sPAPR v2 interface accepts a mapping only for memory registered beforehand, so
		// registration comes first for each segment.
		if (spapr_register) {
			vfio_iommu_spapr_register_memory reg = {};
			reg.argsz = sizeof(reg);
			reg.vaddr = reinterpret_cast<uintptr_t>(ms[i].addr);
			reg.size = ms[i].len;
			if (ovx_devfile_ioctl(container_fd, VFIO_IOMMU_SPAPR_REGISTER_MEMORY, &reg) != 0) {
				int e = errno;
				OVX_LOG(ERR, EAL, "  cannot register vaddr for IOMMU, error %i (%s)\n", e,
					strerror(e));
				return -1;
			}
		}
		// A device uses iova, and the IOMMU leads it to the memory at vaddr. A segment with iova
		// 0x80000000 and address 0x7f0000400000 makes DMA address 0x80001234 reach 0x7f0000401234.
		vfio_iommu_type1_dma_map dma_map = {};
		dma_map.argsz = sizeof(dma_map);
		dma_map.flags = VFIO_DMA_MAP_FLAG_READ | VFIO_DMA_MAP_FLAG_WRITE;
		dma_map.vaddr = reinterpret_cast<uintptr_t>(ms[i].addr);
		dma_map.iova = ms[i].iova;
		dma_map.size = ms[i].len;
		if (ovx_devfile_ioctl(container_fd, VFIO_IOMMU_MAP_DMA, &dma_map) != 0) {
			int e = errno;
			OVX_LOG(ERR, EAL, "  cannot set up DMA remapping, error %i (%s)\n", e, strerror(e));
			return -1;
		}
	}
	return 0;
}

} // namespace

// These records are exchanged with the kernel through ioctl calls, so a different size should stop
// the build and not show up at run time.
static_assert(sizeof(vfio_iommu_type1_dma_map) == 32, "map-DMA record");
static_assert(sizeof(vfio_group_status) == 8, "group status record");
static_assert(sizeof(vfio_region_info) == 32, "region information record");
static_assert(sizeof(vfio_irq_info) == 16, "interrupt information record");

extern "C" {

/* ---- IOMMU types ---- */

int vfio_type1_dma_map(int vfio_container_fd)
{
	return map_segments(vfio_container_fd, false);
}

// Removes the default DMA window, creates one large enough for all segments, then registers and
// maps them. The steps depend on each other: the info call gives the start address that names the
// window to remove, and mappings need the new window in place.
int vfio_spapr_dma_map(int vfio_container_fd)
{
	vfio_iommu_spapr_tce_info info = {};
	info.argsz = sizeof(info);
	if (ovx_devfile_ioctl(vfio_container_fd, VFIO_IOMMU_SPAPR_TCE_GET_INFO, &info) != 0) {
		int e = errno;
		OVX_LOG(ERR, EAL, "  cannot get iommu info, error %i (%s)\n", e, strerror(e));
		return -1;
	}
	vfio_iommu_spapr_tce_remove remove = {};
	remove.argsz = sizeof(remove);
	remove.start_addr = info.dma32_window_start;
	if (ovx_devfile_ioctl(vfio_container_fd, VFIO_IOMMU_SPAPR_TCE_REMOVE, &remove) != 0) {
		int e = errno;
		OVX_LOG(ERR, EAL, "  cannot remove default DMA window, error %i (%s)\n", e, strerror(e));
		return -1;
	}
	const ovx_memseg *ms = ovx_eal_get_physmem_layout();
	uint64_t end = 0;
	for (unsigned i = 0; ms != nullptr && i < OVX_MAX_MEMSEG && ms[i].addr != nullptr; i++)
		end = OVX_MAX(end, ms[i].iova + ms[i].len);
	// The size is counted from address 0 and must be a power of two, so it doubles until it covers
	// the highest segment end. Segments ending at 0x40400000, 0x80200000 and 0x90600000 give end
	// 0x90600000 and a window of 0x100000000.
	uint64_t window = 1;
	while (window < end && window != 0)
		window <<= 1;
	vfio_iommu_spapr_tce_create create = {};
	create.argsz = sizeof(create);
	create.window_size = window;
	// The first segment's page size sets the shift for the whole window: 2 MiB is 0x200000, with
	// 21 trailing zero bits, so the shift is 21.
	create.page_shift = ms != nullptr && ms[0].addr != nullptr && ms[0].hugepage_sz != 0
				    ? static_cast<uint32_t>(__builtin_ctzll(ms[0].hugepage_sz))
				    : 0;
	create.levels = 1;
	if (ovx_devfile_ioctl(vfio_container_fd, VFIO_IOMMU_SPAPR_TCE_CREATE, &create) != 0) {
		int e = errno;
		OVX_LOG(ERR, EAL, "  cannot create new DMA window, error %i (%s)\n", e, strerror(e));
		return -1;
	}
	// The kernel fills in start_addr. The window size was worked out from address 0, so a window
	// placed elsewhere would not cover the segments at their iova addresses.
	if (create.start_addr != 0) {
		OVX_LOG(ERR, EAL, "  DMA window start address != 0\n");
		return -1;
	}
	return map_segments(vfio_container_fd, true);
}

// Without an IOMMU there is no translation to program, so success is reported with nothing mapped.
int vfio_noiommu_dma_map(int)
{
	return 0;
}

// Returns the entry for the first type the container accepts, or null when it refuses them all. If
// Type 1 is refused and sPAPR accepted, the caller gets the sPAPR entry and with it the matching
// dma_map_func.
const struct vfio_iommu_type *vfio_set_iommu_type(int vfio_container_fd)
{
	for (const vfio_iommu_type &t : iommu_types) {
		// This ioctl takes the type number itself as its argument, not the address of a variable,
		// hence the cast to a pointer.
		if (ovx_devfile_ioctl(vfio_container_fd, VFIO_SET_IOMMU,
				      reinterpret_cast<void *>(static_cast<uintptr_t>(t.type_id))) == 0) {
			OVX_LOG(NOTICE, EAL, "  using IOMMU type %d (%s)\n", t.type_id, t.name);
			return &t;
		}
		int e = errno;
		OVX_LOG(DEBUG, EAL, "  set IOMMU type %d (%s) failed, error %i (%s)\n", t.type_id,
			t.name, e, strerror(e));
	}
	return nullptr;
}

// Counts the types the container supports without setting one. An ioctl error on any of them gives
// -1 and discards the count, so a caller that needs at least one type tests for a result above 0.
int vfio_has_supported_extensions(int vfio_container_fd)
{
	int n_extensions = 0;
	for (const vfio_iommu_type &t : iommu_types) {
		int ret = ovx_devfile_ioctl(vfio_container_fd, VFIO_CHECK_EXTENSION,
					    reinterpret_cast<void *>(static_cast<uintptr_t>(t.type_id)));
		if (ret < 0) {
			int e = errno;
			OVX_LOG(ERR, EAL, "  could not get IOMMU type, error %i (%s)\n", e, strerror(e));
			return -1;
		}
		OVX_LOG(DEBUG, EAL, "  IOMMU type %d (%s) is %s\n", t.type_id, t.name,
			ret == 1 ? "supported" : "not supported");
		if (ret == 1)
			n_extensions++;
	}
	return n_extensions;
}

/* ---- container and groups ---- */

int vfio_get_container_fd(void)
{
	return is_secondary() ? request_container_fd() : vfio_open_container_primary();
}

// Returns 1 with the number stored, 0 when the link cannot be read, which callers take as a device
// VFIO does not manage, and -1 when the path is too long or the number does not parse. The output
// is written only in the first case.
int vfio_get_group_no(const char *sysfs_base, const char *dev_addr, int *iommu_group_no)
{
	char linkname[OVX_SYS_PATH_MAX];
	char target[OVX_SYS_PATH_MAX];
	if (snprintf(linkname, sizeof(linkname), "%s/%s/iommu_group", sysfs_base, dev_addr) >=
	    static_cast<int>(sizeof(linkname)))
		return -1;
	ssize_t n = ovx_devfile_readlink(linkname, target, sizeof(target) - 1);
	if (n <= 0)
		return 0;
	target[n] = '\0';

	char *parts[16];
	// The group number is the last path component: "../../../kernel/iommu_groups/5" gives six
	// parts ending in "5". With more than 16 components the last part keeps its slashes and fails
	// the number check below.
	int nparts = ovx_strsplit(target, static_cast<int>(strlen(target)), parts, 16, '/');
	if (nparts <= 0) {
		OVX_LOG(ERR, EAL, "  %s cannot get IOMMU group\n", dev_addr);
		return -1;
	}
	const char *num = parts[nparts - 1];
	char *end = nullptr;
	errno = 0;
	long v = strtol(num, &end, 10);
	// strtol() skips blanks and accepts a sign, so the first character is tested separately; that
	// also rejects an empty part. The other tests reject trailing text such as "5x" and values
	// that do not fit an int.
	if (num[0] < '0' || num[0] > '9' || *end != '\0' || errno != 0 || v > INT32_MAX) {
		OVX_LOG(ERR, EAL, "  %s error parsing IOMMU number!\n", dev_addr);
		return -1;
	}
	*iommu_group_no = static_cast<int>(v);
	return 1;
}

// Returns the stored descriptor of a known group; otherwise a primary opens the group and a
// secondary asks the primary for it. 0 means that no such group exists and -1 an error. Neither
// result takes a slot, so a later call tries again.
int vfio_get_group_fd(int iommu_group_no)
{
	ovx::mutex_guard g(vfio_lock);
	int i = slot_by_no(iommu_group_no);
	if (i >= 0)
		return vfio_cfg.vfio_groups[i].fd;
	if (vfio_cfg.vfio_active_groups >= VFIO_MAX_GROUPS) {
		OVX_LOG(ERR, EAL, "Maximum number of VFIO groups reached!\n");
		return -1;
	}
	int slot = slot_by_no(-1);
	if (slot < 0) {
		OVX_LOG(ERR, EAL, "No VFIO group free slot found\n");
		return -1;
	}
	if (is_secondary()) {
		int fd = -1;
		int ret = request_group_fd(iommu_group_no, &fd);
		if (ret != 0)
			return ret == 1 ? 0 : -1;
		return store_group(slot, iommu_group_no, fd);
	}
	int fd = open_group_primary(iommu_group_no);
	if (fd <= 0)
		return fd;
	return store_group(slot, iommu_group_no, fd);
}

// Frees the slot but does not close the descriptor. The group number is copied out before the slot
// is cleared, because a secondary still has to send it to the primary, and it does so after the
// lock is released so that waiting for the reply does not hold up the table.
int ovx_vfio_clear_group(int vfio_group_fd)
{
	int group_no;
	{
		ovx::mutex_guard g(vfio_lock);
		int i = slot_by_fd(vfio_group_fd);
		if (i < 0)
			return -1;
		group_no = vfio_cfg.vfio_groups[i].group_no;
		/* A secondary forgets its own slot too: its descriptor is gone. */
		forget_slot(i);
	}
	return is_secondary() ? request_clear_group(group_no) : 0;
}

// Goes from the device's sysfs name to its group, attaches the group to the container if needed,
// and then opens the device. Returns 0 on success, 1 for a device to skip and -1 on failure. A
// success raises the group's device count, so it must be paired with ovx_vfio_release_device().
int ovx_vfio_setup_device(const char *sysfs_base, const char *dev_addr, int *vfio_dev_fd,
			  struct vfio_device_info *device_info)
{
	int group_no = -1;
	int ret = vfio_get_group_no(sysfs_base, dev_addr, &group_no);
	if (ret == 0) {
		OVX_LOG(WARNING, EAL, "  %s not managed by VFIO driver, skipping\n", dev_addr);
		return 1;
	}
	if (ret < 0)
		return -1;
	int group_fd = vfio_get_group_fd(group_no);
	if (group_fd < 0)
		return -1;
	if (group_fd == 0) {
		OVX_LOG(WARNING, EAL, " %s not managed by VFIO driver, skipping\n", dev_addr);
		return 1;
	}

	vfio_group_status status = {};
	// VFIO records carry their own size, which tells the kernel how much it may fill in, so argsz
	// has to be set before the call.
	status.argsz = sizeof(status);
	if (ovx_devfile_ioctl(group_fd, VFIO_GROUP_GET_STATUS, &status) != 0) {
		int e = errno;
		OVX_LOG(ERR, EAL, "  %s cannot get group status, error %i (%s)\n", dev_addr, e,
			strerror(e));
		drop_failed_group(group_fd);
		return -1;
	}
	// A group is viable only when none of its devices is held by a driver that conflicts with
	// VFIO; the kernel does not let other groups join a container.
	if (!(status.flags & VFIO_GROUP_FLAGS_VIABLE)) {
		OVX_LOG(ERR, EAL, "  %s VFIO group is not viable!\n", dev_addr);
		drop_failed_group(group_fd);
		return -1;
	}

	// The flag belongs to the open group, not to this process. It is already set for a second
	// device of the same group, and in a secondary when the primary has attached the group.
	if (!(status.flags & VFIO_GROUP_FLAGS_CONTAINER_SET)) {
		int container = vfio_cfg.vfio_container_fd;
		if (ovx_devfile_ioctl(group_fd, VFIO_GROUP_SET_CONTAINER, &container) != 0) {
			int e = errno;
			OVX_LOG(ERR, EAL, "  %s cannot add VFIO group to container, error %i (%s)\n",
				dev_addr, e, strerror(e));
			drop_failed_group(group_fd);
			return -1;
		}
		// The kernel accepts an IOMMU type only once a group has joined the container, and
		// mappings only once the type is set, so this must follow the attach. Later groups share
		// the container's type and mappings and skip both steps. mark_attached() stands first in
		// the condition so that a secondary records its attachment too.
		if (mark_attached(group_fd) && !is_secondary()) {
			const vfio_iommu_type *t = vfio_set_iommu_type(container);
			if (t == nullptr) {
				OVX_LOG(ERR, EAL, "  %s failed to select IOMMU type\n", dev_addr);
				drop_failed_group(group_fd);
				return -1;
			}
			if (t->dma_map_func(container) != 0) {
				int e = errno;
				OVX_LOG(ERR, EAL, "  %s DMA remapping failed, error %i (%s)\n", dev_addr, e,
					strerror(e));
				drop_failed_group(group_fd);
				return -1;
			}
		}
	}

	*vfio_dev_fd = ovx_devfile_ioctl(group_fd, VFIO_GROUP_GET_DEVICE_FD,
					 const_cast<char *>(dev_addr));
	if (*vfio_dev_fd < 0) {
		OVX_LOG(WARNING, EAL, "Getting a vfio_dev_fd for %s failed\n", dev_addr);
		drop_failed_group(group_fd);
		return -1;
	}
	device_info->argsz = sizeof(*device_info);
	if (ovx_devfile_ioctl(*vfio_dev_fd, VFIO_DEVICE_GET_INFO, device_info) != 0) {
		int e = errno;
		OVX_LOG(ERR, EAL, "  %s cannot get device info, error %i (%s)\n", dev_addr, e,
			strerror(e));
		ovx_devfile_close(*vfio_dev_fd);
		drop_failed_group(group_fd);
		return -1;
	}

	// Counted only once the device is open and described: drop_failed_group() takes a count above
	// 0 to mean that other devices still use the group, so a failed set-up must not add to it.
	ovx::mutex_guard g(vfio_lock);
	int i = slot_by_fd(group_fd);
	if (i < 0) {
		OVX_LOG(ERR, EAL, "  wrong vfio_group index (%d)\n", i);
		return -1;
	}
	vfio_cfg.vfio_groups[i].devices++;
	return 0;
}

// Undoes one successful ovx_vfio_setup_device(). The group itself is closed and forgotten only
// with its last device, and a secondary then also asks the primary to forget it.
int ovx_vfio_release_device(const char *sysfs_base, const char *dev_addr, int vfio_dev_fd)
{
	int group_no = -1;
	if (vfio_get_group_no(sysfs_base, dev_addr, &group_no) <= 0) {
		OVX_LOG(WARNING, EAL, "  %s not managed by VFIO driver\n", dev_addr);
		return -1;
	}
	int group_fd = vfio_get_group_fd(group_no);
	if (group_fd <= 0) {
		OVX_LOG(INFO, EAL, "vfio_get_group_fd failed for %s\n", dev_addr);
		return -1;
	}
	// A failed close returns before the count is lowered, so the group stays open and in the
	// table.
	if (ovx_devfile_close(vfio_dev_fd) != 0) {
		OVX_LOG(INFO, EAL, "Error when closing vfio_dev_fd for %s\n", dev_addr);
		return -1;
	}
	{
		ovx::mutex_guard g(vfio_lock);
		int i = slot_by_fd(group_fd);
		if (i < 0) {
			OVX_LOG(ERR, EAL, "  wrong vfio_group index (%d)\n", i);
			return 0;
		}
		// The test keeps the count from falling below 0. With two devices in the group, the first
		// release leaves 1 and returns with the group open; the second reaches 0 and goes on to
		// close it.
		if (vfio_cfg.vfio_groups[i].devices > 0)
			vfio_cfg.vfio_groups[i].devices--;
		if (vfio_cfg.vfio_groups[i].devices > 0)
			return 0;
		/* Closed and forgotten under the lock, so the sharing thread never
		 * hands out a descriptor being closed. */
		if (ovx_devfile_close(group_fd) != 0) {
			OVX_LOG(INFO, EAL, "Error when closing vfio_group_fd for %s\n", dev_addr);
			return -1;
		}
		if (!is_secondary()) {
			forget_slot(i);
			return 0;
		}
		// Read before forget_slot() overwrites it with -1. The request to the primary waits until
		// the lock is released.
		group_no = vfio_cfg.vfio_groups[i].group_no;
		forget_slot(i);
	}
	if (request_clear_group(group_no) != 0) {
		OVX_LOG(INFO, EAL, "Error when clearing group for %s\n", dev_addr);
		return -1;
	}
	return 0;
}

/* ---- enabling ---- */

int ovx_vfio_enable(const char *modname)
{
	// Everything is reset before probing, so a repeated call does not find groups of an earlier
	// one, and vfio_enabled stays 0 on every path but the last.
	reset_table();
	vfio_cfg.vfio_enabled = 0;
	vfio_cfg.vfio_container_fd = -1;
	OVX_LOG(INFO, EAL, "Probing VFIO support...\n");
	int loaded = ovx_eal_check_module(modname);
	if (loaded == -1) {
		OVX_LOG(INFO, EAL, "Could not get loaded module details!\n");
		return -1;
	}
	if (loaded == 0) {
		OVX_LOG(DEBUG, EAL, "VFIO modules not loaded, skipping VFIO support...\n");
		return 0;
	}
	vfio_cfg.vfio_container_fd = vfio_get_container_fd();
	// A container that cannot be had, like a module that is not loaded, leaves VFIO off but still
	// returns 0. Callers learn the outcome from ovx_vfio_is_enabled(); only a failed module query
	// gives -1.
	if (vfio_cfg.vfio_container_fd < 0) {
		OVX_LOG(NOTICE, EAL, "VFIO support could not be initialized\n");
		return 0;
	}
	vfio_cfg.vfio_enabled = 1;
	OVX_LOG(NOTICE, EAL, "VFIO support initialized\n");
	return 0;
}

// The module is looked up again on each call, so the answer can be 0 even while the container is
// open.
int ovx_vfio_is_enabled(const char *modname)
{
	return vfio_cfg.vfio_enabled && ovx_eal_check_module(modname) == 1;
}

// Returns 1 only when the first byte read is 'Y'. Any other content, like a file that cannot be
// opened, gives -1 and never 0, so the result must be compared with 1 and not used as a truth
// value.
int ovx_vfio_noiommu_is_enabled(void)
{
	int fd = ovx_devfile_open(VFIO_NOIOMMU_MODE, O_RDONLY);
	if (fd < 0)
		return -1;
	char c = 0;
	ssize_t n = ovx_devfile_pread(fd, &c, 1, 0);
	ovx_devfile_close(fd);
	return n == 1 && c == 'Y' ? 1 : -1;
}

} /* extern "C" */

namespace ovx::eal {

// Returns 1 when the group is not in the table and 0 otherwise, whether it was forgotten or kept
// because devices of this process use it.
int vfio_forget_group_no(int iommu_group_no)
{
	int fd = -1;
	{
		ovx::mutex_guard g(vfio_lock);
		int i = slot_by_no(iommu_group_no);
		// Negative numbers are turned away because -1 would match a free slot.
		if (i < 0 || iommu_group_no < 0)
			return 1;
		if (vfio_cfg.vfio_groups[i].devices > 0)
			return 0; /* still in use by this process */
		// Saved before the slot is cleared. Once the slot is free no look-up can return this
		// descriptor, so it can be closed outside the lock.
		fd = vfio_cfg.vfio_groups[i].fd;
		forget_slot(i);
	}
	/* Opened only for the secondaries: nobody here uses it any more. */
	ovx_devfile_close(fd);
	return 0;
}

// Hands out a container only if its API version matches the one compiled in and it supports at
// least one known IOMMU type; otherwise the descriptor is closed and -1 returned. No type is set
// here, since no group has joined yet.
int vfio_open_container_primary(void)
{
	int fd = ovx_devfile_open(VFIO_CONTAINER_PATH, O_RDWR);
	if (fd < 0) {
		int e = errno;
		OVX_LOG(ERR, EAL, "  cannot open VFIO container, error %i (%s)\n", e, strerror(e));
		return -1;
	}
	int ret = ovx_devfile_ioctl(fd, VFIO_GET_API_VERSION, nullptr);
	if (ret != VFIO_API_VERSION) {
		if (ret < 0) {
			int e = errno;
			OVX_LOG(ERR, EAL, "  could not get VFIO API version, error %i (%s)\n", e,
				strerror(e));
		} else {
			OVX_LOG(ERR, EAL, "  unsupported VFIO API version!\n");
		}
		ovx_devfile_close(fd);
		return -1;
	}
	if (vfio_has_supported_extensions(fd) <= 0) {
		OVX_LOG(ERR, EAL, "  no supported IOMMU extensions found!\n");
		ovx_devfile_close(fd);
		return -1;
	}
	return fd;
}

} /* namespace ovx::eal */
