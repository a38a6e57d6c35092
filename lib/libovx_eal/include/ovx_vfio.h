/*
 * VFIO containers and groups, for the buses that map devices through VFIO.
 *
 * One container per process; one open group descriptor per IOMMU group, in
 * a table of 64 slots shared by the master thread and the "vfio-sync"
 * thread under one lock. A secondary process obtains its container and
 * group descriptors from the primary over the sharing socket.
 *
 * The kernel interface (<linux/vfio.h>) is reached only through the
 * device-file seam (ovx_devfile.h), with paths resolved by the path seam
 * (ovx_platform.h), so a software model can stand in for it.
 */
#ifndef OVX_VFIO_H
#define OVX_VFIO_H

#include <stdint.h>

#include "ovx_common.h"

struct vfio_device_info;

OVX_EXTERN_C_BEGIN

#define VFIO_MAX_GROUPS 64

/* Region offsets of a device descriptor: region n at n << 40. */
#define VFIO_REGION_OFFSET_SHIFT 40
#define VFIO_GET_REGION_ADDR(x) ((uint64_t)(x) << VFIO_REGION_OFFSET_SHIFT)
#define VFIO_GET_REGION_IDX(x) ((x) >> VFIO_REGION_OFFSET_SHIFT)

/* The container, group and no-IOMMU group device paths (under the root). */
#define VFIO_CONTAINER_PATH "/dev/vfio/vfio"
#define VFIO_GROUP_FMT "/dev/vfio/%u"
#define VFIO_NOIOMMU_GROUP_FMT "/dev/vfio/noiommu-%u"
#define VFIO_NOIOMMU_MODE "/sys/module/vfio/parameters/enable_unsafe_noiommu_mode"

/* IOMMU type ids. */
#define OVX_VFIO_TYPE1 1
#define OVX_VFIO_SPAPR 7
#define OVX_VFIO_NOIOMMU 8

/* Initialises the table and obtains the container. 0 (also when VFIO is
 * not there), -1 when loaded modules cannot be examined. */
int ovx_vfio_enable(const char *modname);
/* 1 when a container was obtained and the module is loaded, else 0. */
int ovx_vfio_is_enabled(const char *modname);
/* 1 when the unsafe no-IOMMU mode is on, else -1. */
int ovx_vfio_noiommu_is_enabled(void);

/* Opens device `dev_addr` of the sysfs directory `sysfs_base`: 0 with the
 * device open, 1 when VFIO does not manage it, -1 on failure. */
int ovx_vfio_setup_device(const char *sysfs_base, const char *dev_addr, int *vfio_dev_fd,
			  struct vfio_device_info *device_info);
/* Closes the device, and its group with its last device. 0 or -1. */
int ovx_vfio_release_device(const char *sysfs_base, const char *dev_addr, int fd);
/* Forgets the group of this descriptor; 0 or -1. */
int ovx_vfio_clear_group(int vfio_group_fd);

/* 1 found (number in *iommu_group_no), 0 no group link, -1 unparsable. */
int vfio_get_group_no(const char *sysfs_base, const char *dev_addr, int *iommu_group_no);
/* The group descriptor (> 0), 0 when the group device does not exist, -1. */
int vfio_get_group_fd(int iommu_group_no);
/* A container descriptor, or -1. */
int vfio_get_container_fd(void);

OVX_EXTERN_C_END

#endif /* OVX_VFIO_H */
