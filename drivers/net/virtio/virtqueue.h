/*
 * The driver's virtqueue record: ring view, free-descriptor chain, the
 * per-descriptor slots and the publication and notification steps.
 *
 * A virtqueue lives in heap memory every process of the port reaches. One
 * thread uses it at a time (the polling lcore, or the control path while
 * the port is stopped); the device runs concurrently and owns nothing here
 * but the ring block's used ring. The descriptor table and available ring
 * are written by the driver only, but with a back end in another process
 * they are writable by it too: everything read back from the block (used
 * ids and lengths) is checked before use, and the links of the free chain
 * and of every chain handed out are kept in the slots, never read back from
 * the descriptor table (a back end that rewrites a descriptor's next field
 * changes what it reads itself, nothing the driver follows).
 */
#ifndef OVX_VIRTQUEUE_H
#define OVX_VIRTQUEUE_H

#include <stdint.h>

#include "ovx_mbuf_layout.h"
#include "virtio_ring.h"

struct ovx_mempool;
struct ovx_memzone;

namespace ovx::virtio {

struct virtio_hw;
struct virtqueue;

/* Ends the free chain; stands in head and tail when the chain is empty. */
inline constexpr uint16_t VQ_RING_DESC_CHAIN_END = 0x8000;
/* Largest ring the driver accepts from a device. */
inline constexpr uint32_t VIRTQUEUE_MAX_SIZE = 32768;
/* Buffer pointers behind the end of rx_buffers for the vector path. */
inline constexpr uint16_t VIRTIO_RX_BUFFERS_PAD = 64;

struct virtio_queue_stats {
	uint64_t packets;
	uint64_t bytes;
	uint64_t errors;
	uint64_t multicast;
	uint64_t broadcast;
	/* <64, 64, 65-127, 128-255, 256-511, 512-1023, 1024-1518, >1518 */
	uint64_t size_bins[8];
};

struct virtio_rx_queue {
	virtqueue *vq;
	/* What the vector path reads past the ring's end: zeroed, never freed. */
	alignas(64) uint8_t fake_mbuf[128];
	/* data_off, refcnt, nb_segs, port written as one word on the vector path. */
	uint64_t mbuf_initializer;
	ovx_mempool *mpool;
	uint16_t queue_id;
	uint16_t port_id;
	virtio_queue_stats stats;
	const ovx_memzone *mz;
	/* Largest used length the vector path accepts: what each of its
	 * buffers offers (set at start with the template). */
	uint32_t vec_max_len;
};

struct virtio_tx_queue {
	virtqueue *vq;
	const ovx_memzone *virtio_net_hdr_mz;
	uint64_t virtio_net_hdr_mem;
	uint16_t queue_id;
	uint16_t port_id;
	virtio_queue_stats stats;
	const ovx_memzone *mz;
};

struct virtio_ctrl_queue {
	virtqueue *vq;
	const ovx_memzone *virtio_net_hdr_mz;
	uint64_t virtio_net_hdr_mem;
	const ovx_memzone *mz;
};

/* What a chain starting at a descriptor carries, and the descriptor's link:
 * the next descriptor of its chain or of the free chain. The table's next
 * fields are copies written for the device. */
struct vq_desc_slot {
	ovx_mbuf *cookie;
	uint16_t ndescs;
	uint16_t next;
};

struct virtqueue {
	virtio_hw *port_hw;
	vring vq_ring;
	uint16_t used_next;
	uint16_t size;
	uint16_t free_count;
	uint16_t avail_next;
	uint16_t free_thresh;
	void *ring_virt;
	uint32_t ring_size;
	union {
		virtio_rx_queue rxq;
		virtio_tx_queue txq;
		virtio_ctrl_queue cq;
	};
	uint64_t ring_mem;
	uint16_t free_head;
	uint16_t free_tail;
	uint16_t queue_index;
	uint16_t buf_addr_offset;
	volatile uint16_t *doorbell;
	ovx_mbuf **rx_buffers;
	vq_desc_slot slots[];
};

/* Lays out the zeroed block at `ring_virt` (device address `ring_mem`) for
 * an n-entry queue and initialises the record: every descriptor on the free
 * chain, every slot empty, interrupts suppressed. -EINVAL when n is not a
 * power of two between 1 and VIRTQUEUE_MAX_SIZE. */
int vq_ring_init(virtqueue *vq, void *ring_virt, uint64_t ring_mem, uint32_t n);

/* Takes `count` descriptors from the free chain for one chain carrying
 * `cookie`; the head's slot records both. Gives the head, or -ENOSPC when
 * the free chain is shorter. The descriptors keep their links: the caller
 * fills them by following vq_desc_next from the head, and writes each
 * link the device follows into the table with vq_desc_link. */
int vq_ring_take_chain(virtqueue *vq, ovx_mbuf *cookie, uint16_t count);

/* Gives back the chain that starts at `head`, following the driver's own
 * links for the slot's descriptor count: whatever the device wrote into the
 * table, the chain returns whole. -EINVAL when `head` is out of range or
 * carries no chain (a used id the device made up, or one returned twice). */
int vq_ring_free_chain(virtqueue *vq, uint16_t head);

/* The descriptor after `idx` in its chain, by the driver's link. */
static inline uint16_t vq_desc_next(const virtqueue *vq, uint16_t idx) { return vq->slots[idx].next; }

/* Writes into the table the link of `idx` the device follows. */
static inline void vq_desc_link(virtqueue *vq, uint16_t idx) { vq->vq_ring.desc[idx].next = vq->slots[idx].next; }

/* Hands back one packet buffer the queue still owns and forgets it there;
 * null when none is left. */
ovx_mbuf *virtqueue_detatch_unused(virtqueue *vq);

/* Whether `vq` runs the vector receive path of its port. */
bool virtqueue_is_vector_rx(const virtqueue *vq);

/* Number of used elements the device has returned and the driver not yet
 * consumed; the element reads that follow are ordered after the idx read. */
static inline uint16_t virtqueue_nused(const virtqueue *vq)
{
	const uint16_t idx = __atomic_load_n(&vq->vq_ring.used->idx, __ATOMIC_ACQUIRE);
	return (uint16_t)(idx - vq->used_next);
}

/* Puts a chain head into the next available entry, writing the entry only
 * when it holds another value (paths that keep fixed entries never dirty
 * the line). */
static inline void vq_publish_head(virtqueue *vq, uint16_t head)
{
	uint16_t *entry = &vq->vq_ring.avail->ring[vq->avail_next & (vq->size - 1)];
	if (*entry != head)
		*entry = head;
	vq->avail_next++;
}

/* Makes every head published since the last call visible to the device:
 * the descriptors and entries are ordered before the idx. */
static inline void vq_update_avail_idx(virtqueue *vq)
{
	__atomic_store_n(&vq->vq_ring.avail->idx, vq->avail_next, __ATOMIC_RELEASE);
}

/* Whether the device asks to be notified; ordered after the idx store so a
 * device that goes to sleep right after it is not missed. */
static inline bool virtqueue_kick_prepare(const virtqueue *vq)
{
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	return !(__atomic_load_n(&vq->vq_ring.used->flags, __ATOMIC_RELAXED) & VRING_USED_F_NO_NOTIFY);
}

static inline void virtqueue_disable_intr(virtqueue *vq)
{
	vq->vq_ring.avail->flags |= VRING_AVAIL_F_NO_INTERRUPT;
}

static inline void virtqueue_enable_intr(virtqueue *vq)
{
	vq->vq_ring.avail->flags &= (uint16_t)~VRING_AVAIL_F_NO_INTERRUPT;
}

} // namespace ovx::virtio

#endif
