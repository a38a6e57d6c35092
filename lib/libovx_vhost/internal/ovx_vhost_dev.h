/*
 * vhost device and virtqueue records, the IOTLB cache and the message
 * handler: the library's inside, for its own sources and its tests.
 *
 * Process-local records (never in shared memory). Who touches what:
 * the dispatch thread (message handler) writes every field, holding the
 * access lock of each virtqueue it changes; a data path holds one
 * virtqueue's access lock (and with the IOMMU feature its IOTLB read lock)
 * for a whole burst.
 */
#ifndef OVX_VHOST_DEV_H
#define OVX_VHOST_DEV_H

#include <stdint.h>
#include <sys/queue.h>

#include <type_traits>

#include "ovx_rwlock.h"
#include "ovx_spinlock.h"
#include "ovx_vhost.h"
#include "ovx_vhost_msg.h"
#include "ovx_vring.h"

struct ovx_mempool;
struct ovx_mbuf;

namespace ovx::vhost {

using namespace ovx::vring_layout;

inline constexpr int MAX_VHOST_DEVICE = 1024;
inline constexpr unsigned VHOST_MAX_VRING = 256;
inline constexpr uint32_t VHOST_MAX_RING_SIZE = 32768;
inline constexpr unsigned IOTLB_CACHE_SIZE = 2048;

/* Virtio feature bits used by the library. */
inline constexpr unsigned VIRTIO_NET_F_MTU = 3;
inline constexpr unsigned VIRTIO_NET_F_MRG_RXBUF = 15;
inline constexpr unsigned VHOST_F_LOG_ALL = 26;
inline constexpr unsigned VIRTIO_RING_F_EVENT_IDX = 29;
inline constexpr unsigned VHOST_USER_F_PROTOCOL_FEATURES = 30;
inline constexpr unsigned VIRTIO_F_VERSION_1 = 32;
inline constexpr unsigned VIRTIO_F_IOMMU_PLATFORM = 33;

inline constexpr uint64_t VHOST_USER_PROTOCOL_FEATURES = 0x3F;
inline constexpr uint64_t VHOST_USER_PROTOCOL_F_REPLY_ACK = 1ULL << 3;

/* Device flags. */
inline constexpr uint32_t VIRTIO_DEV_RUNNING = 1;
inline constexpr uint32_t VIRTIO_DEV_READY = 2;

/* Event descriptor states besides a real descriptor. */
inline constexpr int VIRTIO_UNINITIALIZED_EVENTFD = -2;
inline constexpr int VIRTIO_INVALID_EVENTFD = -1;

struct iotlb_node {
	TAILQ_ENTRY(iotlb_node) next;
	uint64_t iova;
	uint64_t uaddr;
	uint64_t size;
	uint8_t perm;
};
TAILQ_HEAD(iotlb_node_list, iotlb_node);

struct guest_page_map {
	uint64_t guest_phys_addr;
	uint64_t host_phys_addr;
	uint64_t size;
};

struct zcopy_slot {
	struct ovx_mbuf *mbuf;
	uint16_t desc_idx;
	uint16_t in_use;
	TAILQ_ENTRY(zcopy_slot) next;
};
TAILQ_HEAD(zcopy_slot_list, zcopy_slot);

struct copy_batch_item {
	void *dst;
	const void *src;
	uint32_t len;
	uint64_t log_addr;
};

struct vhost_vq {
	vring_desc *desc;
	vring_avail *avail;
	vring_used *used;
	uint32_t size;

	uint16_t last_avail_idx;
	uint16_t last_used_idx;

	int enabled;
	int access_ok;
	ovx_spinlock_t access_lock;

	int callfd;
	int kickfd;

	uint64_t log_guest_addr;

	uint16_t nr_zmbuf;
	uint16_t zmbuf_size;
	uint16_t last_zmbuf_idx;
	zcopy_slot *zmbufs;
	zcopy_slot_list zmbuf_list;

	vring_used_elem *shadow_used_ring;
	uint16_t shadow_used_idx;

	vhost_msg_vring_addr ring_addrs;

	copy_batch_item *batch_copy_elems;
	uint16_t batch_copy_nb_elems;

	ovx_rwlock_t iotlb_lock;
	ovx_rwlock_t iotlb_pending_lock;
	ovx_mempool *iotlb_pool;
	iotlb_node_list iotlb_list;
	int iotlb_cache_nr;
	iotlb_node_list iotlb_pending_list;
	/* Ordered indexes over the two lists (iotlb.cpp), under the same
	 * locks as the lists. */
	void *iotlb_index;
	void *iotlb_pending_index;

	/* The available ring was last seen broken. */
	int ring_broken;
	/* The broken-ring log: when its last line was written (timer cycles,
	 * 0: never) and the changes of state since then, so that a guest that
	 * flips its index every poll gets one line a second, not one a poll. */
	uint64_t ring_log_cycles;
	uint32_t ring_changes;
	/* Counted by the data path holding the access lock. */
	uint64_t nr_broken_ring;
	uint64_t nr_oversized;
};

struct vhost_dev {
	ovx_vhost_mem_table *mem;
	uint64_t features;
	uint64_t protocol_features;
	int vid;
	uint32_t flags;
	uint16_t vhost_hlen; /* net_hdr_size */
	uint16_t broadcast_rarp;
	uint32_t nr_vring;
	int dequeue_zero_copy;
	vhost_vq *virtqueue[VHOST_MAX_VRING];
	char ifname[4096];
	uint64_t log_size;
	uint64_t log_base;
	uint64_t log_addr; /* mapping address */
	uint64_t log_map_size;
	uint8_t mac[6];
	uint16_t mtu;
	const ovx_vhost_callbacks *notify_ops;
	uint32_t nr_guest_pages;
	uint32_t max_guest_pages;
	guest_page_map *guest_pages;
	int slave_req_fd;
	/* Limits of the socket the device came from (never freed). */
	const struct vhost_limits *limits;
	/* A guest access faulted (the front end's memory file shrank): the
	 * data paths stay off the rings until a new memory table. */
	int broken;
	uint64_t nr_guest_faults;
};

inline bool has_feature(const vhost_dev *dev, unsigned bit) { return (dev->features >> bit) & 1; }

/* Per-socket limits the application sets (0: none / the default). */
struct vhost_limits {
	char path[108];
	uint64_t max_mem;     /* total bytes of a memory table */
	uint32_t max_pkt_len; /* longest frame taken from a guest */
};
/* The record of `path` (created on first use), or null when the table is
 * full. */
vhost_limits *vhost_limits_of(const char *path, bool create);

/*
 * Runs fn with a guard on the guest's memory: a SIGBUS on an address in
 * the device's mappings (a front end shrank a region's file under us)
 * ends fn early, marks the device broken and gives false. Whatever fn
 * must undo after a fault it records through volatile or atomic stores.
 */
bool guest_access_call(vhost_dev *dev, void (*fn)(void *), void *ctx);
template <class F> bool guest_access(vhost_dev *dev, F &&fn)
{
	using Fn = std::remove_reference_t<F>;
	return guest_access_call(dev, [](void *c) { (*static_cast<Fn *>(c))(); }, &fn);
}
/* Installs the SIGBUS handler the guard needs (once per process). */
void guest_guard_install();

/* Device table. */
vhost_dev *get_device(int vid);
[[nodiscard]] int vhost_new_device();
void vhost_destroy_device(int vid);
void vhost_set_ifname(int vid, const char *if_name, unsigned if_len);
void vhost_enable_dequeue_zero_copy(int vid);
[[nodiscard]] int alloc_vring_queue(vhost_dev *dev, uint32_t vring_idx);
void reset_device(vhost_dev *dev);
/* A running device stops: not running, the application's destroy_device. */
void stop_device(vhost_dev *dev);
void cleanup_device(vhost_dev *dev, int destroy);
void vhost_backend_cleanup(vhost_dev *dev);
/* Frees the per-size arrays of a virtqueue (shadow used ring, batch,
 * zero-copy slots, returning in-flight buffers). */
void free_vq_arrays(vhost_dev *dev, vhost_vq *vq);
/* Points a zero-copy buffer chain back at its own data rooms. */
void zcopy_restore_mbuf(ovx_mbuf *m);

/* Address translation; *len in: wanted, out: contiguous from the result. */
uint64_t qva_to_vva(vhost_dev *dev, uint64_t qva, uint64_t *len);
uint64_t gpa_to_vva(vhost_dev *dev, uint64_t gpa, uint64_t *len);
uint64_t gpa_to_hpa(vhost_dev *dev, uint64_t gpa, uint64_t size);
[[nodiscard]] int vring_translate(vhost_dev *dev, vhost_vq *vq);
void vring_invalidate(vhost_dev *dev, vhost_vq *vq);
/* Ring of `size` entries: true when the data paths may use it. */
bool vq_is_usable(const vhost_vq *vq);

/* Dirty log. */
void vhost_log_write(vhost_dev *dev, uint64_t addr, uint64_t len);
void vhost_log_used_vring(vhost_dev *dev, vhost_vq *vq, uint64_t offset, uint64_t len);

/* IOTLB cache. */
int vhost_user_iotlb_init(vhost_dev *dev, int vq_index);
void vhost_user_iotlb_destroy(vhost_vq *vq);
void vhost_user_iotlb_flush_all(vhost_vq *vq);
void vhost_user_iotlb_cache_insert(vhost_vq *vq, uint64_t iova, uint64_t uaddr, uint64_t size, uint8_t perm);
void vhost_user_iotlb_cache_remove(vhost_vq *vq, uint64_t iova, uint64_t size);
uint64_t vhost_user_iotlb_cache_find(vhost_vq *vq, uint64_t iova, uint64_t *size, uint8_t perm);
void vhost_user_iotlb_cache_random_evict(vhost_vq *vq);
void vhost_user_iotlb_pending_insert(vhost_vq *vq, uint64_t iova, uint8_t perm);
bool vhost_user_iotlb_pending_miss(vhost_vq *vq, uint64_t iova, uint8_t perm);
void vhost_user_iotlb_pending_remove(vhost_vq *vq, uint64_t iova, uint64_t size, uint8_t perm);
void vhost_user_iotlb_pending_remove_all(vhost_vq *vq);
int vhost_user_iotlb_miss(vhost_dev *dev, uint64_t iova, uint8_t perm);
uint64_t __vhost_iova_to_vva(vhost_dev *dev, vhost_vq *vq, uint64_t iova, uint64_t *size, uint8_t perm);

/* Offload header of a packet going to the guest (10 bytes). */
void virtio_enqueue_offload(ovx_mbuf *m, virtio_net_hdr *hdr);

/* Message handling: 0 handled (also a failed request), -1 end the
 * connection. */
[[nodiscard]] int vhost_user_msg_handler(int vid, int fd);
vhost_dev *translate_ring_addresses(vhost_dev *dev, int vq_index);

/* Socket table lookups used by the handler. */
const ovx_vhost_callbacks *vhost_driver_callback_get(const char *path);

} // namespace ovx::vhost

#endif
