/*
 * A stand-in for the kernel's vhost-net device ("/dev/vhost-net"), claimed
 * through the runtime's device-file seam (ovx_devfile.h), for machines
 * without the vhost-net module.
 *
 *   struct vhost_net_model *m = vhost_net_model_create();
 *   vhost_net_model_install(m);       // "/dev/vhost-net" now answered here
 *   ... --vdev=net_virtio_user0,path=/dev/vhost-net,iface=vut0 ...
 *   vhost_net_model_uninstall(); vhost_net_model_destroy(m);
 *
 * Every open gives one vhost-net instance (a real descriptor, an eventfd,
 * stands for it) that serves one receive ring (index 0) and one transmit
 * ring (index 1) and answers the vhost ioctls as Linux does: owner, feature
 * and memory-table requests, the ring set-up (size, base, addresses, kick
 * and call descriptors) and the tap backend attachment. Once both rings
 * have a backend, a worker thread of the instance moves frames the way
 * vhost-net does: each transmit chain (header and frame) is written to the
 * tap queue, each frame read from the tap queue is copied with its header
 * into receive buffers (several with mergeable buffers), and the call
 * descriptor is signalled unless the driver asked for no interrupt.
 *
 * The instance runs in the caller's process, so user addresses are this
 * process's addresses; descriptor addresses are translated through the
 * memory table, and every ring, table and buffer the driver names must lie
 * inside a region of it, else the ring stops (as the kernel's does) and the
 * error is counted.
 *
 * The model keeps its own transcription of the ring layout and the ioctl
 * numbers below; tests compare them with the driver's.
 */
#ifndef VHOST_NET_MODEL_H
#define VHOST_NET_MODEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The vhost ioctls the model answers (Linux, type 0xAF). */
#define VHOST_NET_MODEL_GET_FEATURES 0x8008AF00UL
#define VHOST_NET_MODEL_SET_FEATURES 0x4008AF00UL
#define VHOST_NET_MODEL_SET_OWNER 0xAF01UL
#define VHOST_NET_MODEL_RESET_OWNER 0xAF02UL
#define VHOST_NET_MODEL_SET_MEM_TABLE 0x4008AF03UL
#define VHOST_NET_MODEL_SET_VRING_NUM 0x4008AF10UL
#define VHOST_NET_MODEL_SET_VRING_ADDR 0x4028AF11UL
#define VHOST_NET_MODEL_SET_VRING_BASE 0x4008AF12UL
#define VHOST_NET_MODEL_GET_VRING_BASE 0xC008AF12UL
#define VHOST_NET_MODEL_SET_VRING_KICK 0x4008AF20UL
#define VHOST_NET_MODEL_SET_VRING_CALL 0x4008AF21UL
#define VHOST_NET_MODEL_NET_SET_BACKEND 0x4008AF30UL

/* Features vhost-net offers: NOTIFY_ON_EMPTY, LOG_ALL, ANY_LAYOUT,
 * RING_INDIRECT_DESC, RING_EVENT_IDX, MRG_RXBUF, VERSION_1. */
#define VHOST_NET_MODEL_FEATURES 0x13D008000ULL

/* Regions a memory table may hold unless set otherwise. */
#define VHOST_NET_MODEL_MAX_REGIONS 64

struct vhost_net_model;

struct vhost_net_model *vhost_net_model_create(void);
/* Stops and frees every instance still open. */
void vhost_net_model_destroy(struct vhost_net_model *m);
/* Claims "/dev/vhost-net" for m; 0 or -errno. */
int vhost_net_model_install(struct vhost_net_model *m);
void vhost_net_model_uninstall(void);

/* The largest memory table accepted (the vhost module's max_mem_regions). */
void vhost_net_model_set_max_regions(struct vhost_net_model *m, uint32_t n);

/* What the instances did so far. */
struct vhost_net_model_stats {
	uint32_t open;      /* instances open now */
	uint32_t running;   /* instances whose worker moves frames */
	uint64_t tx_frames; /* chains written to a tap queue */
	uint64_t rx_frames; /* frames put into receive rings */
	uint64_t rx_dropped; /* frames read from a tap with no room for them */
	uint64_t ring_errors; /* rings stopped on a bad address or chain */
	uint64_t features;  /* the last features set */
};
void vhost_net_model_get_stats(struct vhost_net_model *m, struct vhost_net_model_stats *st);

#ifdef __cplusplus
}
#endif

#endif /* VHOST_NET_MODEL_H */
