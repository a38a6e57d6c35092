/*
 * The container's VFIO side: its group attached to a container, each
 * object opened as a VFIO device, the command portal mapped and its
 * firmware version checked, the object handlers run, dpni interrupts
 * prepared, and the process's memory mapped for device DMA.
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/vfio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include "kyrmc_private.h"
#include "mc_dpmng.h"
#include "ovx_cxx.h"
#include "ovx_devargs.h"
#include "ovx_devfile.h"
#include "ovx_eal.h"
#include "ovx_memory.h"
#include "ovx_memzone.h"
#include "ovx_vfio.h"

// Brings up VFIO for a device container and everything reached through it.
// kyrmc_vfio_setup_group() comes first: it leaves the group, the IOMMU container and the container
// device's descriptor in the file-scope state. kyrmc_vfio_process_group() then walks the bus
// device list twice, first to publish a command portal in slot 0 of this list, then to open the
// remaining objects and run their handlers. The DMA functions depend on the container recorded by
// the set-up, and the interrupt functions work on the handle that the port branch fills in.
void **ovx_mcp_ptr_list;

namespace ovx::kyrmc {

namespace {

struct kyrmc_vfio_group {
	int fd;
	int groupid;
	struct kyrmc_vfio_container *container;
};

// Group and container point at each other once connected. A null container pointer in the group is
// what the DMA functions take as "not connected".
struct kyrmc_vfio_container {
	int fd;
	int used;
	struct kyrmc_vfio_group *group;
};

// Static storage starts zeroed, and zero means "not set up" throughout: descriptors are tested
// with > 0, so descriptor 0 never counts as a valid one here.
struct kyrmc_vfio_group vfio_group;
struct kyrmc_vfio_container vfio_container;
// Doubles as the completion mark of kyrmc_vfio_setup_group() and as the file through which the MSI
// page is mapped.
int container_device_fd;
int is_dma_done;

// Used twice in ovx_kyrmc_vfio_dmamap(): as the offset into the container device's file and as the
// IOVA at which devices see the page. It must stay a multiple of the page size for both uses.
constexpr uint64_t MSI_PAGE_OFFSET = 0x6030000;
constexpr size_t MSI_PAGE_SIZE = 4096;
constexpr unsigned MC_VERSION_MAJOR = 10;
constexpr unsigned MC_VERSION_MINOR = 10;
/* The portal lock every process takes (a word in shared memory). */
constexpr const char *MC_LOCK_ZONE = "kyrmc_mc_portal_lock";

void close_and_clear_group()
{
	ovx_devfile_close(vfio_group.fd);
	ovx_vfio_clear_group(vfio_group.fd);
}

/* 0, or the failure's result (the caller closes the group). */
int vfio_connect_container()
{
	if (vfio_container.used) {
		KYRMC_LOG(DEBUG, "%s(): No container available\n", "vfio_connect_container");
		return -1;
	}
	int cfd = vfio_container.fd;
	if (cfd > 0 && ovx_devfile_ioctl(vfio_group.fd, VFIO_GROUP_SET_CONTAINER, &cfd) == 0) {
		KYRMC_LOG(DEBUG, "%s(): Container pre-exists with FD[0x%x] for this group\n", "vfio_connect_container",
			  cfd);
		vfio_group.container = &vfio_container;
		return 0;
	}
	int fd = vfio_get_container_fd();
	if (fd < 0) {
		KYRMC_LOG(ERR, "Failed to open VFIO container\n");
		return -errno;
	}
	// The check gives a positive value for a supported IOMMU type, 0 for an unsupported one and a
	// negative value on error, so <= 0 rejects the last two together.
	if (ovx_devfile_ioctl(fd, VFIO_CHECK_EXTENSION, reinterpret_cast<void *>(uintptr_t(kyrmc_iommu_type))) <= 0) {
		KYRMC_LOG(ERR, "No supported IOMMU available\n");
		ovx_devfile_close(fd);
		return -EINVAL;
	}
	// The group has to join before VFIO_SET_IOMMU below, because the kernel refuses to set an
	// IOMMU type on a container that holds no group.
	if (ovx_devfile_ioctl(vfio_group.fd, VFIO_GROUP_SET_CONTAINER, &fd) != 0) {
		// Saved first, since the logging and the close that follow may overwrite errno.
		int err = errno;
		KYRMC_LOG(ERR, "Failed to setup group container\n");
		ovx_devfile_close(fd);
		return -err;
	}
	if (ovx_devfile_ioctl(fd, VFIO_SET_IOMMU, reinterpret_cast<void *>(uintptr_t(kyrmc_iommu_type))) != 0) {
		int err = errno;
		KYRMC_LOG(ERR, "Failed to setup VFIO iommu\n");
		ovx_devfile_close(fd);
		return -err;
	}
	// The shared state is written only after each step has succeeded, so a failed attempt leaves
	// no closed descriptor recorded as the container.
	vfio_container.fd = fd;
	vfio_container.used = 1;
	vfio_container.group = &vfio_group;
	vfio_group.container = &vfio_container;
	return 0;
}

// Gives the devices behind the container read and write access to [vaddr, vaddr + size) at address
// iova. The result is that of the ioctl, with errno left for the caller to report. VFIO requires
// the addresses and the size to be aligned to the IOMMU page size.
int vfio_dma_map(int container_fd, uint64_t vaddr, uint64_t iova, uint64_t size)
{
	struct vfio_iommu_type1_dma_map map = {};
	map.argsz = sizeof(map);
	map.flags = VFIO_DMA_MAP_FLAG_READ | VFIO_DMA_MAP_FLAG_WRITE;
	map.vaddr = vaddr;
	map.iova = iova;
	map.size = size;
	return ovx_devfile_ioctl(container_fd, VFIO_IOMMU_MAP_DMA, &map);
}

/* The one portal lock word: reserved by the primary, found by secondaries. */
void share_portal_lock()
{
	const struct ovx_memzone *mz = ovx_eal_process_type() == OVX_PROC_PRIMARY
					       ? ovx_memzone_reserve(MC_LOCK_ZONE, sizeof(struct mc_portal_lock), -1 /* any socket */, 0)
					       : ovx_memzone_lookup(MC_LOCK_ZONE);
	// A failed reservation in the primary falls back to a lookup, which covers a zone that already
	// exists under this name.
	if (mz == nullptr && ovx_eal_process_type() == OVX_PROC_PRIMARY)
		mz = ovx_memzone_lookup(MC_LOCK_ZONE);
	// A missing zone is not fatal: the lock setter is then not called and bring-up goes on with a
	// warning.
	if (mz != nullptr)
		mc_set_portal_lock(static_cast<struct mc_portal_lock *>(mz->addr));
	else
		KYRMC_LOG(WARNING, "MC portal lock not shared with other processes\n");
}

/* Maps region 0 of one dpmcp; the mapping (of *len bytes) or null. */
void *map_portal(const char *name, size_t *len)
{
	// Stays -1 unless the device was opened, which is how the error path knows whether there is a
	// descriptor to close.
	int fd = -1;
	struct vfio_device_info info = {};
	info.argsz = sizeof(info);
	struct vfio_region_info reg = {};
	reg.argsz = sizeof(reg);
	reg.index = 0;
	if (kyrmc_vfio_setup_device(KYRMC_SYSFS_BASE, name, &fd, &info) != 0 ||
	    ovx_devfile_ioctl(fd, VFIO_DEVICE_GET_REGION_INFO, &reg) != 0) {
		KYRMC_LOG(ERR, "Error in VFIO getting REGION_INFO\n");
		if (fd >= 0)
			ovx_devfile_close(fd);
		KYRMC_LOG(ERR, "Error mapping region (errno = %d)\n", errno);
		return nullptr;
	}
	// VFIO exposes each region at its own file offset, so the offset must be the one the kernel
	// reported. The mapping keeps its own reference to the file, which is why the descriptor can
	// be closed right after it.
	void *va = ovx_devfile_mmap(nullptr, reg.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(reg.offset));
	ovx_devfile_close(fd);
	*len = size_t(reg.size);
	if (va == MAP_FAILED) {
		KYRMC_LOG(ERR, "Error mapping region (errno = %d)\n", errno);
		return nullptr;
	}
	return va;
}

// Asks the firmware for its version through the freshly mapped portal. The major number must match
// exactly and the minor is a lower bound: 10.10 and 10.14 pass, 10.9 and 11.0 fail. The revision
// is only logged.
bool version_ok(void *portal)
{
	struct mc_io io = {portal};
	struct mc_version_info ver = {};
	if (mc_get_version(&io, 0, &ver) != 0) {
		KYRMC_LOG(ERR, "Unable to obtain MC version\n");
		return false;
	}
	if (ver.major != MC_VERSION_MAJOR || ver.minor < MC_VERSION_MINOR) {
		KYRMC_LOG(ERR, "ZEDA2 MC version not compatible! Expected %d.%d.x, Detected %d.%d.%d\n",
			  MC_VERSION_MAJOR, MC_VERSION_MINOR, ver.major, ver.minor, ver.revision);
		return false;
	}
	return true;
}

/* Maps every usable dpmcp; the last (highest id) carries the commands. */
int map_mc_portals()
{
	struct ovx_zeda2_device *dev, *tmp;
	bool mapped = false;
	// Remembers the portal now in slot 0 together with its length, which munmap needs when a later
	// portal replaces it or fails.
	struct mapping {
		void *va;
		size_t len;
	} prev = {nullptr, 0};
	for (dev = TAILQ_FIRST(&ovx_kyrmc_bus.device_list); dev != nullptr; dev = tmp) {
		// The successor is read before the body runs, because the body may free dev and its list
		// link with it.
		tmp = TAILQ_NEXT(dev, next);
		if (dev->dev_type != ZEDA2_MPORTAL)
			continue;
		if (dev->device.devargs != nullptr && dev->device.devargs->policy == OVX_DEV_BLACKLISTED) {
			KYRMC_LOG(DEBUG, "%s Blacklisted, skipping\n", dev->device.name);
			free_device(dev);
			continue;
		}
		size_t len = 0;
		void *va = map_portal(dev->device.name, &len);
		// Only the primary queries the version; a secondary accepts the mapping as it is. A
		// rejected portal is unmapped and then handled like one that could not be mapped.
		if (va != nullptr && ovx_eal_process_type() == OVX_PROC_PRIMARY && !version_ok(va)) {
			munmap(va, len);
			va = nullptr;
		}
		// One bad portal fails the whole bring-up, even if an earlier one worked: the earlier
		// mapping is dropped and the list reset to null, so no pointer to unmapped memory stays
		// published.
		if (va == nullptr) {
			if (prev.va != nullptr)
				munmap(prev.va, prev.len);
			free(ovx_mcp_ptr_list);
			ovx_mcp_ptr_list = nullptr;
			KYRMC_LOG(ERR, "Unable to map MC Portal\n");
			return -1;
		}
		// Allocated once, with a single slot, and reused for later portals. With portals A then B,
		// slot 0 first holds A; on B's turn A is unmapped and slot 0 becomes B.
		if (ovx_mcp_ptr_list == nullptr) {
			ovx_mcp_ptr_list = static_cast<void **>(calloc(1, sizeof(void *)));
			if (ovx_mcp_ptr_list == nullptr) {
				KYRMC_LOG(ERR, "Unable to allocate MC portal memory\n");
				KYRMC_LOG(ERR, "Unable to map MC Portal\n");
				return -1;
			}
		}
		/* A portal replaced by a later one is never used again. */
		if (prev.va != nullptr)
			munmap(prev.va, prev.len);
		prev = {va, len};
		ovx_mcp_ptr_list[0] = va;
		mapped = true;
		free_device(dev);
	}
	// Also reached when the list holds portals but all of them are blacklisted.
	if (!mapped) {
		KYRMC_LOG(ERR, "No MC Portal device found. Not continuing\n");
		return -1;
	}
	return 0;
}

} // namespace

// Opens the container's group, attaches it to an IOMMU container and obtains the container
// device's descriptor. Once that descriptor is set, further calls return 0 without doing anything.
// A nonzero result means the set-up did not complete.
int kyrmc_vfio_setup_group()
{
	if (container_device_fd != 0)
		return 0;
	int groupid = 0;
	int ret = kyrmc_get_container_group(&groupid);
	if (ret != 0)
		return ret;
	if (vfio_group.groupid == groupid && vfio_group.fd > 0) {
		KYRMC_LOG(ERR, "groupid already exists %d\n", groupid);
		return 0;
	}
	int fd = vfio_get_group_fd(groupid);
	if (fd < 0)
		return fd;
	// Stored before the checks, because close_and_clear_group() works on this field and not on the
	// local descriptor.
	vfio_group.fd = fd;

	struct vfio_group_status status = {};
	status.argsz = sizeof(status);
	if (ovx_devfile_ioctl(fd, VFIO_GROUP_GET_STATUS, &status) != 0) {
		KYRMC_LOG(ERR, "VFIO error getting group status\n");
		close_and_clear_group();
		return -errno;
	}
	// A group is viable only when none of its devices is bound to a driver that VFIO cannot share
	// it with; until then the kernel will not let it be used.
	if (!(status.flags & VFIO_GROUP_FLAGS_VIABLE)) {
		KYRMC_LOG(ERR, "VFIO group not viable\n");
		close_and_clear_group();
		return -1;
	}
	vfio_group.groupid = groupid;
	if (!(status.flags & VFIO_GROUP_FLAGS_CONTAINER_SET)) {
		ret = vfio_connect_container();
		if (ret != 0) {
			KYRMC_LOG(ERR, "Error connecting container with groupid %d\n", groupid);
			close_and_clear_group();
			return ret;
		}
	}
	// Takes the device's name and returns a new descriptor. The kernel grants it only to a group
	// whose container already has an IOMMU type, hence its place after the connection step.
	int dfd = ovx_devfile_ioctl(fd, VFIO_GROUP_GET_DEVICE_FD, kyrmc_container);
	if (dfd < 0) {
		KYRMC_LOG(ERR, "Error getting device %s fd from group %d\n", kyrmc_container, groupid);
		close_and_clear_group();
		return dfd;
	}
	container_device_fd = dfd;
	KYRMC_LOG(DEBUG, "%s(): VFIO Container FD is [0x%X]\n", "kyrmc_vfio_setup_group", dfd);
	return 0;
}

// Opens one object by name. On 0, *vfio_dev_fd belongs to the caller and *device_info is filled
// in; 1 means the group is not managed by VFIO, and a negative value is an error. On a nonzero
// result *vfio_dev_fd is left untouched. The caller must set device_info->argsz beforehand, as the
// kernel reads it to learn the size of the structure.
int kyrmc_vfio_setup_device(const char *sysfs_base, const char *dev_addr, int *vfio_dev_fd,
			    struct vfio_device_info *device_info)
{
	int groupid = 0;
	if (vfio_get_group_no(sysfs_base, dev_addr, &groupid) <= 0)
		return -1;
	int gfd = vfio_get_group_fd(groupid);
	if (gfd < 0)
		return -1;
	if (gfd == 0) {
		OVX_LOG(WARNING, EAL, " %s not managed by VFIO driver, skipping\n", dev_addr);
		return 1;
	}
	struct vfio_group_status status = {};
	status.argsz = sizeof(status);
	if (ovx_devfile_ioctl(gfd, VFIO_GROUP_GET_STATUS, &status) != 0) {
		KYRMC_LOG(ERR, "  %s cannot get group status, error %i (%s)\n\n", dev_addr, errno, strerror(errno));
		ovx_devfile_close(gfd);
		ovx_vfio_clear_group(gfd);
		return -1;
	}
	if (!(status.flags & VFIO_GROUP_FLAGS_VIABLE)) {
		KYRMC_LOG(ERR, "  %s VFIO group is not viable!\n\n", dev_addr);
		ovx_devfile_close(gfd);
		ovx_vfio_clear_group(gfd);
		return -1;
	}
	if (!(status.flags & VFIO_GROUP_FLAGS_CONTAINER_SET)) {
		/* Normally the group has the container of the set-up already. */
		int cfd = vfio_get_container_fd();
		if (cfd < 0) {
			KYRMC_LOG(ERR, "Failed to open VFIO container\n");
			return -errno;
		}
		// Owns the descriptor during the steps below, so each early return closes it; cfd remains
		// usable as a plain number until release() gives up ownership.
		ovx::unique_fd container(cfd);
		if (ovx_devfile_ioctl(gfd, VFIO_GROUP_SET_CONTAINER, &cfd) != 0) {
			KYRMC_LOG(ERR, "  %s cannot add VFIO group to container, error %i (%s)\n\n", dev_addr, errno,
				  strerror(errno));
			ovx_devfile_close(gfd);
			ovx_vfio_clear_group(gfd);
			return -1;
		}
		if (ovx_devfile_ioctl(cfd, VFIO_CHECK_EXTENSION, reinterpret_cast<void *>(uintptr_t(kyrmc_iommu_type))) <=
		    0) {
			KYRMC_LOG(ERR, "No supported IOMMU available\n");
			ovx_devfile_close(gfd);
			return -EINVAL;
		}
		if (ovx_devfile_ioctl(cfd, VFIO_SET_IOMMU, reinterpret_cast<void *>(uintptr_t(kyrmc_iommu_type))) != 0) {
			int err = errno;
			KYRMC_LOG(ERR, "Failed to setup VFIO iommu\n");
			ovx_devfile_close(gfd);
			return -err;
		}
		container.release(); /* the group keeps it */
	}
	int dfd = ovx_devfile_ioctl(gfd, VFIO_GROUP_GET_DEVICE_FD, const_cast<char *>(dev_addr));
	if (dfd < 0) {
		KYRMC_LOG(WARNING, "Getting a vfio_dev_fd for %s failed\n", dev_addr);
		ovx_devfile_close(gfd);
		ovx_vfio_clear_group(gfd);
		return -1;
	}
	if (ovx_devfile_ioctl(dfd, VFIO_DEVICE_GET_INFO, device_info) != 0) {
		KYRMC_LOG(ERR, "  %s cannot get device info, error %i (%s)\n", dev_addr, errno, strerror(errno));
		ovx_devfile_close(dfd);
		ovx_devfile_close(gfd);
		ovx_vfio_clear_group(gfd);
		return -1;
	}
	*vfio_dev_fd = dfd;
	return 0;
}

// Opens the object and passes it to whatever handles its type. Each path returns 0, including the
// one where the object cannot be opened, so such an object is passed over and the caller's scan
// continues.
int kyrmc_process_iodevices(struct ovx_zeda2_device *dev)
{
	int fd = -1;
	struct vfio_device_info info = {};
	info.argsz = sizeof(info);
	if (kyrmc_vfio_setup_device(KYRMC_SYSFS_BASE, dev->device.name, &fd, &info) != 0)
		return 0;
	switch (dev->dev_type) {
	case ZEDA2_ETH:
		// The result is not checked: a port with no usable interrupt still counts as processed.
		ovx_zeda2_vfio_setup_intr(&dev->intr_handle, fd, int(info.num_irqs));
		break;
	case ZEDA2_CON:
	case ZEDA2_BPOOL:
	case ZEDA2_IO:
	case ZEDA2_CI:
	case ZEDA2_MUX: {
		struct ovx_zeda2_object *object;
		TAILQ_FOREACH(object, &zeda2_obj_list, next)
		{
			// The search does not stop at the first match, so each handler registered for this
			// type is run with the same descriptor.
			if (object->dev_type == dev->dev_type)
				object->create(fd, &info, dev->object_id);
		}
		break;
	}
	// Crypto and QDMA objects arrive here: they are opened as VFIO devices, but no handler is run
	// for them.
	default:
		break;
	}
	KYRMC_LOG(DEBUG, "Device (%s) abstracted from VFIO\n", dev->device.name);
	return 0;
}

// Portals are mapped and the portal lock is shared before the second pass, so both are in place by
// the time object handlers run. An empty device list, or one without a usable portal, gives -1.
int kyrmc_vfio_process_group()
{
	if (TAILQ_EMPTY(&ovx_kyrmc_bus.device_list)) {
		KYRMC_LOG(ERR, "No MC Portal device found. Not continuing\n");
		return -1;
	}
	if (map_mc_portals() != 0)
		return -1;
	share_portal_lock();

	const bool primary = ovx_eal_process_type() == OVX_PROC_PRIMARY;
	struct ovx_zeda2_device *dev, *tmp;
	for (dev = TAILQ_FIRST(&ovx_kyrmc_bus.device_list); dev != nullptr; dev = tmp) {
		tmp = TAILQ_NEXT(dev, next);
		if (dev->device.devargs != nullptr && dev->device.devargs->policy == OVX_DEV_BLACKLISTED) {
			KYRMC_LOG(DEBUG, "%s Blacklisted, skipping\n", dev->device.name);
			free_device(dev);
			continue;
		}
		int ret;
		switch (dev->dev_type) {
		case ZEDA2_ETH:
		case ZEDA2_CRYPTO:
		case ZEDA2_QDMA:
			ret = kyrmc_process_iodevices(dev);
			if (ret != 0) {
				KYRMC_LOG(DEBUG, "%s(): Dev (%s) init failed\n", "kyrmc_vfio_process_group",
					  dev->device.name);
				return ret;
			}
			break;
		case ZEDA2_CON:
		case ZEDA2_BPOOL:
		case ZEDA2_CI:
		case ZEDA2_MUX:
			// These types are processed by the primary alone; a secondary leaves them in the list
			// without opening them. Ports and ZEDA2_IO objects are opened in each process.
			if (primary && kyrmc_process_iodevices(dev) != 0)
				return -1;
			break;
		case ZEDA2_IO:
			if (kyrmc_process_iodevices(dev) != 0)
				return -1;
			break;
		default:
			KYRMC_LOG(DEBUG, "%s(): Found unknown device (%s)\n", "kyrmc_vfio_process_group", dev->device.name);
			free_device(dev);
			break;
		}
	}
	return 0;
}

// Returns the file-scope state to its zeroed start, so that a following kyrmc_vfio_setup_group()
// runs in full instead of stopping at its "already done" check.
void forget_vfio_for_tests()
{
	if (vfio_group.fd > 0) {
		ovx_vfio_clear_group(vfio_group.fd);
		ovx_devfile_close(vfio_group.fd);
	}
	if (vfio_container.fd > 0)
		ovx_devfile_close(vfio_container.fd);
	if (container_device_fd > 0)
		ovx_devfile_close(container_device_fd);
	vfio_group = {};
	vfio_container = {};
	container_device_fd = 0;
	is_dma_done = 0;
	free(ovx_mcp_ptr_list);
	ovx_mcp_ptr_list = nullptr;
	mc_set_portal_lock(nullptr);
}

} // namespace ovx::kyrmc

using namespace ovx::kyrmc;

extern "C" {

// Takes the first interrupt index that can signal through an eventfd and stores a new eventfd in
// the handle. With two indexes of which only index 1 has the flag, index 0 is skipped and index 1
// is chosen. The index itself is not recorded, and nothing fires until ovx_zeda2_intr_enable()
// passes the eventfd to the kernel. With num_irqs 0, or no suitable index, the result is -1 and
// the handle is unchanged.
int ovx_zeda2_vfio_setup_intr(struct ovx_intr_handle *intr_handle, int vfio_dev_fd, int num_irqs)
{
	for (int i = 0; i < num_irqs; i++) {
		struct vfio_irq_info irq = {};
		irq.argsz = sizeof(irq);
		irq.index = uint32_t(i);
		if (ovx_devfile_ioctl(vfio_dev_fd, VFIO_DEVICE_GET_IRQ_INFO, &irq) != 0) {
			KYRMC_LOG(ERR, "Cannot get IRQ(%d) info, error %i (%s)\n", i, errno, strerror(errno));
			return -1;
		}
		if (!(irq.flags & VFIO_IRQ_INFO_EVENTFD))
			continue;
		// Non-blocking, so reading it with no interrupt pending returns EAGAIN instead of stalling
		// the reader.
		int efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
		if (efd < 0) {
			KYRMC_LOG(ERR, "Cannot set up eventfd, error %i (%s)\n", errno, strerror(errno));
			return -1;
		}
		intr_handle->fd = efd;
		intr_handle->type = OVX_INTR_HANDLE_VFIO_MSI;
		intr_handle->vfio_dev_fd = vfio_dev_fd;
		return 0;
	}
	return -1;
}

int ovx_zeda2_intr_enable(struct ovx_intr_handle *intr_handle, int index)
{
	// The structure ends in a variable-length data array, so room for one descriptor is added
	// behind it: 20 bytes of header plus 4 make an argsz of 24.
	char buf[sizeof(struct vfio_irq_set) + sizeof(int)];
	auto *set = reinterpret_cast<struct vfio_irq_set *>(buf);
	set->argsz = sizeof(buf);
	set->flags = VFIO_IRQ_SET_DATA_EVENTFD | VFIO_IRQ_SET_ACTION_TRIGGER;
	set->index = uint32_t(index);
	set->start = 0;
	set->count = 1;
	memcpy(set->data, &intr_handle->fd, sizeof(int));
	int ret = ovx_devfile_ioctl(intr_handle->vfio_dev_fd, VFIO_DEVICE_SET_IRQS, set);
	if (ret != 0)
		KYRMC_LOG(ERR, "Error:zeda2 SET IRQs fd=%d, err = %d(%s)\n", intr_handle->fd, errno, strerror(errno));
	return ret;
}

// A trigger action with no data and a count of 0 is VFIO's way of turning off the whole index. The
// eventfd stays open in the handle, so the same handle can be enabled again.
int ovx_zeda2_intr_disable(struct ovx_intr_handle *intr_handle, int index)
{
	struct vfio_irq_set set = {};
	set.argsz = sizeof(set);
	set.flags = VFIO_IRQ_SET_DATA_NONE | VFIO_IRQ_SET_ACTION_TRIGGER;
	set.index = uint32_t(index);
	set.start = 0;
	set.count = 0;
	int ret = ovx_devfile_ioctl(intr_handle->vfio_dev_fd, VFIO_DEVICE_SET_IRQS, &set);
	if (ret != 0)
		KYRMC_LOG(ERR, "Error disabling zeda2 interrupts for fd %d\n", intr_handle->fd);
	return ret;
}

// Maps each memory segment with its IOVA equal to its virtual address, so devices can be given
// process pointers unchanged. It needs a connected container unless running without an IOMMU,
// where there is nothing to map. After one success, later calls return 0 at once.
int ovx_kyrmc_vfio_dmamap(void)
{
	if (kyrmc_iommu_type == OVX_VFIO_NOIOMMU) {
		KYRMC_LOG(DEBUG, "%s(): Running in NOIOMMU mode\n", __func__);
		return 0;
	}
	if (is_dma_done)
		return 0;
	const struct ovx_memseg *memseg = ovx_eal_get_physmem_layout();
	if (memseg == nullptr) {
		KYRMC_LOG(ERR, "Cannot get physical layout\n");
		return -ENODEV;
	}
	int i = 0;
	// The table ends at the first entry with both a null address and zero length, or at
	// OVX_MAX_MEMSEG if it is full.
	for (; i < OVX_MAX_MEMSEG; i++) {
		if (memseg[i].addr == nullptr && memseg[i].len == 0)
			break;
		// Being inside the loop, this also covers the MSI mapping below: that code is reached only
		// with i above 0, and so with a container that has passed this test.
		if (vfio_group.container == nullptr) {
			KYRMC_LOG(ERR, "Container is not connected\n");
			return -1;
		}
		KYRMC_LOG(DEBUG, "%s(): -->Initial SHM Virtual ADDR %llX\n", __func__,
			  (unsigned long long)memseg[i].addr_64);
		KYRMC_LOG(DEBUG, "%s(): -----> DMA size 0x%llX\n", __func__, (unsigned long long)memseg[i].len);
		int ret = vfio_dma_map(vfio_group.container->fd, memseg[i].addr_64, memseg[i].addr_64, memseg[i].len);
		if (ret != 0) {
			KYRMC_LOG(ERR, "Unable to map DMA address (errno = %d)\n", errno);
			return ret;
		}
	}
	KYRMC_LOG(DEBUG, "%s(): Total %d segments found\n", __func__, i);
	if (i == 0) {
		KYRMC_LOG(ERR, "No Segments found for VFIO Mapping\n");
		return -1;
	}
	// Unlike the segments, this page gets a fixed IOVA, MSI_PAGE_OFFSET, and not its virtual
	// address. Failure to map it is logged but does not fail the call.
	void *msi = ovx_devfile_mmap(nullptr, MSI_PAGE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, container_device_fd,
				     off_t(MSI_PAGE_OFFSET));
	if (msi == MAP_FAILED) {
		KYRMC_LOG(INFO, "Unable to map region (errno = %d)\n", errno);
	} else if (vfio_dma_map(vfio_group.container->fd, uint64_t(uintptr_t(msi)), MSI_PAGE_OFFSET, MSI_PAGE_SIZE) !=
		   0) {
		KYRMC_LOG(ERR, "Unable to map DMA address (errno = %d)\n", errno);
	}
	is_dma_done = 1;
	return 0;
}

// Adds one mapping at an IOVA chosen by the caller. It neither reads nor sets is_dma_done, so it
// works before or after ovx_kyrmc_vfio_dmamap() and acts on every call.
int ovx_kyrmc_vfio_mem_dmamap(uint64_t vaddr, uint64_t iova, uint64_t size)
{
	if (kyrmc_iommu_type == OVX_VFIO_NOIOMMU) {
		KYRMC_LOG(DEBUG, "%s(): Running in NOIOMMU mode\n", __func__);
		return 0;
	}
	if (vfio_group.container == nullptr) {
		KYRMC_LOG(ERR, "Container is not connected\n");
		return -1;
	}
	printf("PCIe vfio map 0x%llx:0x%llx, size 0x%llx\n", (unsigned long long)vaddr, (unsigned long long)iova,
	       (unsigned long long)size);
	int ret = vfio_dma_map(vfio_group.container->fd, vaddr, iova, size);
	if (ret != 0)
		printf("Unable to map DMA address (errno = %d)\n", errno);
	return ret;
}

} // extern "C"
