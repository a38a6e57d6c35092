/* What the bus's scan and its VFIO set-up share. */
#ifndef KYRMC_PRIVATE_H
#define KYRMC_PRIVATE_H

#include <sys/queue.h>

#include "ovx_atomic.h"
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

/* The object records (DPBP, DPCI, DPCON) are handed out by their in-use
 * flag: the first listed record whose flag goes from 0 to 1, or null. */
template <typename Rec, typename List>
Rec *take_free_record(List *list)
{
	Rec *d;
	TAILQ_FOREACH(d, list, next)
	{
		if (ovx_atomic16_cmpset(&d->in_use, 0, 1))
			return d;
	}
	return nullptr;
}

/* Gives a record back: 1 -> 0 only, so a second give-back cannot wrap the
 * flag to a value that never reads as free again; a record not listed is
 * left alone. */
template <typename Rec, typename List>
void give_back_record(List *list, Rec *rec)
{
	Rec *d;
	TAILQ_FOREACH(d, list, next)
	{
		if (d == rec) {
			ovx_atomic16_cmpset(&d->in_use, 1, 0);
			return;
		}
	}
}

/* Test hooks: forget the scan and the container, and the VFIO set-up
 * (group, container, portal) of the process. */
void reset_for_tests(void);
void forget_vfio_for_tests(void);

} // namespace ovx::kyrmc

#endif /* KYRMC_PRIVATE_H */
