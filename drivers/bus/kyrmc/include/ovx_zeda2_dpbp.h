/*
 * The DPBP objects of the container: hardware buffer pools, listed at bus
 * probe and handed out one packet pool at a time.
 *
 *   struct zeda2_dpbp_dev *d = zeda2_alloc_dpbp_dev();   // null: none free
 *   dpbp_enable(d->dpbp, 0, d->token);
 *   ...
 *   zeda2_free_dpbp_dev(d);
 */
#ifndef OVX_ZEDA2_DPBP_H
#define OVX_ZEDA2_DPBP_H

#include <stdint.h>
#include <sys/queue.h>

#include "ovx_atomic.h"

#ifdef __cplusplus
extern "C" {
#endif

struct mc_io;
struct vfio_device_info;

/* Buffer-pool ids the drivers' per-pool table can hold. */
#define ZEDA2_MAX_BPID 256

struct zeda2_dpbp_dev {
	TAILQ_ENTRY(zeda2_dpbp_dev) next;
	struct mc_io *dpbp; /* the record's own, on the process's MC portal */
	uint16_t token;
	ovx_atomic16_t in_use; /* 0: free; taken and given back by compare-and-swap */
	uint32_t dpbp_id;
};

TAILQ_HEAD(zeda2_dpbp_device_list, zeda2_dpbp_dev);
extern struct zeda2_dpbp_device_list dpbp_dev_list;

/* The "dpbp" object handler's create slot: 0 or -1. */
int zeda2_create_dpbp_device(int vdev_fd, struct vfio_device_info *obj_info, int dpbp_id);
/* The first listed DPBP nobody uses, now taken; null when none. */
struct zeda2_dpbp_dev *zeda2_alloc_dpbp_dev(void);
/* Gives a taken DPBP back; one not listed, or already free, is left alone. */
void zeda2_free_dpbp_dev(struct zeda2_dpbp_dev *dpbp);
/* 0 when at least one DPBP is listed, else -1. */
int zeda2_dpbp_supported(void);

#ifdef __cplusplus
}
#endif

#endif /* OVX_ZEDA2_DPBP_H */
