/* What the bus's scan and its VFIO set-up share. */
#ifndef KYRMC_PRIVATE_H
#define KYRMC_PRIVATE_H

#include "ovx_bus_kyrmc.h"
#include "ovx_log.h"

#define KYRMC_SYSFS_BASE "/sys/bus/kyr-mc/devices"

namespace ovx::kyrmc {

extern int zeda2_logtype_bus;
extern struct ovx_zeda2_object_list zeda2_obj_list;
extern char *kyrmc_container;     /* heap copy of the container name, null until read */
extern int kyrmc_iommu_type;      /* 1 (Type 1) or 8 (no-IOMMU), chosen with the container */

#define KYRMC_LOG(level, fmt, ...) \
	ovx_log(OVX_LOG_##level, uint32_t(ovx::kyrmc::zeda2_logtype_bus), "kyrmc: " fmt, ##__VA_ARGS__)

/* Learns the container name and its IOMMU group number. 0, -EINVAL (no
 * DPRC), -ENOMEM, or -1 (an invalid name, no IOMMU group). */
int kyrmc_get_container_group(int *groupid);

/* Unlinks and frees one listed device. */
void free_device(struct ovx_zeda2_device *dev);

int kyrmc_vfio_setup_group(void);
int kyrmc_vfio_process_group(void);
int kyrmc_vfio_setup_device(const char *sysfs_base, const char *dev_addr, int *vfio_dev_fd,
			    struct vfio_device_info *device_info);
int kyrmc_process_iodevices(struct ovx_zeda2_device *dev);

/* Test hooks: forget the scan and the container, and the VFIO set-up
 * (group, container, portal) of the process. */
void reset_for_tests(void);
void forget_vfio_for_tests(void);

} // namespace ovx::kyrmc

#endif /* KYRMC_PRIVATE_H */
