/*
 * The DPCON objects of the container: channel concentrators, listed at
 * bus probe and handed out one user at a time.
 */
#ifndef OVX_ZEDA2_DPCON_H
#define OVX_ZEDA2_DPCON_H

#include <stdint.h>
#include <sys/queue.h>

#include "ovx_atomic.h"

#ifdef __cplusplus
extern "C" {
#endif

struct mc_io;
struct vfio_device_info;

struct zeda2_dpcon_dev {
	TAILQ_ENTRY(zeda2_dpcon_dev) next;
	struct mc_io *dpcon;
	uint16_t token;
	ovx_atomic16_t in_use;
	uint32_t dpcon_id;
	uint16_t qbman_ch_id;
	uint8_t num_priorities;
	uint8_t channel_index; /* the static-dequeue index a portal took the channel under */
};

TAILQ_HEAD(zeda2_dpcon_device_list, zeda2_dpcon_dev);
extern struct zeda2_dpcon_device_list dpcon_dev_list;

/* The "dpcon" object handler's create slot: 0 or -1. */
int ovx_zeda2_create_dpcon_device(int vdev_fd, struct vfio_device_info *obj_info, int dpcon_id);
/* The first listed DPCON nobody uses, now taken; null when none. */
struct zeda2_dpcon_dev *ovx_zeda2_alloc_dpcon_dev(void);
/* Gives a taken DPCON back; one not listed, or already free, is left alone. */
void ovx_zeda2_free_dpcon_dev(struct zeda2_dpcon_dev *dpcon);

#ifdef __cplusplus
}
#endif

#endif /* OVX_ZEDA2_DPCON_H */
