/*
 * The DPCI objects of the container: command interfaces of two receive
 * and two transmit frame queues each, listed at bus probe and handed out
 * one user at a time (the event device, the command-interface device).
 *
 *   struct zeda2_dpci_dev *ci = ovx_zeda2_alloc_dpci_dev();   // null: none free
 *   ... ci->rx_queue[0].fqid, ci->rx_queue[0].q_storage ...
 *   ovx_zeda2_free_dpci_dev(ci);
 */
#ifndef OVX_ZEDA2_DPCI_H
#define OVX_ZEDA2_DPCI_H

#include <stdint.h>
#include <sys/queue.h>

#include "ovx_atomic.h"
#include "ovx_zeda2_queue.h"

#ifdef __cplusplus
extern "C" {
#endif

struct mc_io;
struct vfio_device_info;

#define ZEDA2_DPCI_QUEUES 2

struct zeda2_dpci_dev {
	TAILQ_ENTRY(zeda2_dpci_dev) next;
	struct mc_io *dpci; /* the record's own, on the process's MC portal */
	uint16_t token;
	ovx_atomic16_t in_use; /* 0: free; taken and given back by compare-and-swap */
	uint32_t dpci_id;
	struct zeda2_queue rx_queue[ZEDA2_DPCI_QUEUES]; /* FQID and pull storage filled */
	struct zeda2_queue tx_queue[ZEDA2_DPCI_QUEUES]; /* FQID filled */
};

TAILQ_HEAD(zeda2_dpci_device_list, zeda2_dpci_dev);
extern struct zeda2_dpci_device_list dpci_dev_list;

/* The "dpci" object handler's create slot: 0, -12 for memory, else the
 * failing command's result. */
int ovx_zeda2_create_dpci_device(int vdev_fd, struct vfio_device_info *obj_info, int dpci_id);
/* The first listed DPCI nobody uses, now taken; null when none. */
struct zeda2_dpci_dev *ovx_zeda2_alloc_dpci_dev(void);
/* Gives a taken DPCI back; one not listed, or already free, is left alone. */
void ovx_zeda2_free_dpci_dev(struct zeda2_dpci_dev *dpci);

#ifdef __cplusplus
}
#endif

#endif /* OVX_ZEDA2_DPCI_H */
