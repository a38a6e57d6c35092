/*
 * vhost library: serves vhost-user sockets. Every front-end connection
 * becomes a vhost device (id 0..1023) whose virtqueues live in the front
 * end's memory; the application learns of devices through its callback
 * table and moves packets with the enqueue and dequeue bursts.
 *
 * The front end is not trusted: its messages, memory table, ring addresses,
 * descriptor chains and IOTLB entries are checked before use, and a broken
 * peer only loses its own connection.
 */
#ifndef OVX_VHOST_H
#define OVX_VHOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ovx_mbuf;
struct ovx_mempool;

/* Registration flags. */
#define OVX_VHOST_USER_CLIENT (1ULL << 0)
#define OVX_VHOST_USER_NO_RECONNECT (1ULL << 1)
#define OVX_VHOST_USER_DEQUEUE_ZERO_COPY (1ULL << 2)
#define OVX_VHOST_USER_IOMMU_SUPPORT (1ULL << 3)

/* Feature masks offered by a socket, with and without the IOMMU flag. */
#define OVX_VHOST_FEATURES 0x15466998BULL
#define OVX_VHOST_FEATURES_IOMMU 0x35466998BULL

/* Application callbacks; new_device and destroy_device must be set. */
struct ovx_vhost_callbacks {
	/* The device is ready; 0 accepts it (running). */
	int (*new_device)(int vid);
	/* A running device stops: every burst on it must end before return. */
	void (*destroy_device)(int vid);
	int (*vring_state_changed)(int vid, uint16_t queue_id, int enable);
	int (*features_update)(int vid, uint64_t features);
	/* A negative result refuses the connection. */
	int (*connection_open)(int vid);
	void (*connection_close)(int vid);
	void *reserved[2];
};

/* One region of guest memory mapped into this process. */
struct ovx_vhost_region {
	uint64_t guest_phys_addr;
	uint64_t guest_user_addr; /* front-end virtual address */
	uint64_t host_user_addr;  /* where its first byte is here; 0 unmapped */
	uint64_t size;
	void *mmap_addr;
	uint64_t mmap_size;
	int fd;
};

struct ovx_vhost_mem_table {
	uint32_t nregions;
	struct ovx_vhost_region regions[];
};

/* A ring as the application may see it. */
struct ovx_vhost_vring_view {
	void *desc;
	void *avail;
	void *used;
	uint64_t log_guest_addr;
	int callfd;
	int kickfd;
	uint16_t size;
};

/* Socket table. Paths are compared exactly; a path must be shorter than
 * 108 bytes (the UNIX address). 0 or -1. */
int ovx_vhost_driver_register(const char *path, uint64_t flags);
int ovx_vhost_driver_unregister(const char *path);
int ovx_vhost_driver_callback_register(const char *path, const struct ovx_vhost_callbacks *ops);
int ovx_vhost_driver_start(const char *path);
int ovx_vhost_driver_set_features(const char *path, uint64_t features);
int ovx_vhost_driver_enable_features(const char *path, uint64_t features);
int ovx_vhost_driver_disable_features(const char *path, uint64_t features);
int ovx_vhost_driver_get_features(const char *path, uint64_t *features);
/* Limits for the devices of a socket (0: none). A memory table whose
 * regions add up to more than max_mem bytes is refused; a frame longer
 * than max_pkt_len bytes (a segmentation-offload frame: longer than 64 KiB
 * and its Ethernet header) is dropped, its chain returned as used with
 * length 0. 0 or -EINVAL. */
int ovx_vhost_driver_set_max_mem(const char *path, uint64_t max_mem);
int ovx_vhost_driver_set_max_pkt_len(const char *path, uint32_t max_pkt_len);

/* Device accessors (see each for its errors). */
/* 0; -ENODEV no device; -EAGAIN not ready; -ENOTSUP MTU not negotiated. */
int ovx_vhost_get_mtu(int vid, uint16_t *mtu);
int ovx_vhost_get_numa_node(int vid);
uint32_t ovx_vhost_get_queue_num(int vid);
uint16_t ovx_vhost_get_vring_num(int vid);
int ovx_vhost_get_ifname(int vid, char *buf, size_t len);
int ovx_vhost_get_negotiated_features(int vid, uint64_t *features);
/* A malloc'ed copy the caller frees with free(). */
int ovx_vhost_get_mem_table(int vid, struct ovx_vhost_mem_table **mem);
int ovx_vhost_get_vhost_vring(int vid, uint16_t vring_idx, struct ovx_vhost_vring_view *vring);
uint16_t ovx_vhost_avail_entries(int vid, uint16_t queue_id);
int ovx_vhost_enable_guest_notification(int vid, uint16_t queue_id, int enable);
void ovx_vhost_log_write(int vid, uint64_t addr, uint64_t len);
void ovx_vhost_log_used_vring(int vid, uint16_t vring_idx, uint64_t offset, uint64_t len);
uint32_t ovx_vhost_rx_queue_count(int vid, uint16_t qid);

/* What a hostile or broken front end cost a ring: frames dropped for their
 * length, changes of the available ring into a broken state, and faults on
 * the device's guest memory (its file shrank). */
struct ovx_vhost_vring_errors {
	uint64_t oversized;
	uint64_t broken_ring;
	uint64_t guest_faults;
};
/* 0, or -EINVAL for no such device or ring. */
int ovx_vhost_get_vring_errors(int vid, uint16_t vring_idx, struct ovx_vhost_vring_errors *errors);

/* Copies up to 32 packets into the guest's receive ring queue_id (even);
 * the number placed. The caller keeps every packet. */
uint16_t ovx_vhost_enqueue_burst(int vid, uint16_t queue_id, struct ovx_mbuf **pkts, uint16_t count);
/* Takes up to 32 packets from the guest's transmit ring queue_id (odd)
 * into buffers of pool, a pending RARP announcement first; the number
 * stored. Returns 0 at once while the ring is being reconfigured. */
uint16_t ovx_vhost_dequeue_burst(int vid, uint16_t queue_id, struct ovx_mempool *pool, struct ovx_mbuf **pkts,
				 uint16_t count);

#ifdef __cplusplus
}
#endif

#endif
