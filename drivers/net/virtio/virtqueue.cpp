/*
 * Keeps a ring's descriptors on a free chain linked through the slots: vq_ring_init builds it,
 * vq_ring_take_chain cuts chains off the head and vq_ring_free_chain appends them at the tail. A
 * slot's descriptor count is non-zero only at the head of a chain in use, so a repeated return is
 * refused. virtqueue_detatch_unused hands leftover buffers back one per call, from rx_buffers on
 * the vector path, else from the slots' cookies.
 */
#include "virtqueue.h"

#include <errno.h>
#include <string.h>

#include "virtio_hw.h"

namespace ovx::virtio {

int vq_ring_init(virtqueue *vq, void *ring_virt, uint64_t ring_mem, uint32_t n)
{
	// The power of two lets positions wrap with a mask (256 & 255 is 0; 6 & 5 is 4, refused), and
	// the maximum keeps the highest index, 32767, below the end mark.
	if (n == 0 || n > VIRTQUEUE_MAX_SIZE || (n & (n - 1)) != 0)
		return -EINVAL;
	vq->size = (uint16_t)n;
	vq->ring_virt = ring_virt;
	vq->ring_mem = ring_mem;
	vq->ring_size = (uint32_t)vring_size(n);
	memset(ring_virt, 0, vq->ring_size);
	vring_init(&vq->vq_ring, n, ring_virt);

	vq->used_next = 0;
	vq->avail_next = 0;
	vq->free_head = 0;
	vq->free_tail = (uint16_t)(n - 1);
	vq->free_count = (uint16_t)n;
	memset(vq->slots, 0, sizeof(vq->slots[0]) * n);
	for (uint32_t i = 0; i + 1 < n; i++)
		vq->slots[i].next = (uint16_t)(i + 1);
	vq->slots[n - 1].next = VQ_RING_DESC_CHAIN_END;
	for (uint32_t i = 0; i < n; i++)
		vq_desc_link(vq, (uint16_t)i);
	virtqueue_disable_intr(vq);
	return 0;
}

int vq_ring_take_chain(virtqueue *vq, ovx_mbuf *cookie, uint16_t count)
{
	if (count == 0 || count > vq->free_count)
		return -ENOSPC;
	const uint16_t head = vq->free_head;
	/* The links are the driver's own; the bounds only guard against a
	 * free count set below the chain's length by a queue set-up. */
	if (head >= vq->size)
		return -ENOSPC;
	uint16_t last = head;
	for (uint16_t i = 1; i < count; i++) {
		last = vq_desc_next(vq, last);
		if (last >= vq->size)
			return -ENOSPC;
	}
	vq->free_head = vq_desc_next(vq, last);
	// The tail must take the end mark too, or the next return would link itself behind a
	// descriptor in use.
	if (vq->free_head == VQ_RING_DESC_CHAIN_END)
		vq->free_tail = VQ_RING_DESC_CHAIN_END;
	vq->free_count = (uint16_t)(vq->free_count - count);
	vq->slots[head].cookie = cookie;
	vq->slots[head].ndescs = count;
	return head;
}

int vq_ring_free_chain(virtqueue *vq, uint16_t head)
{
	const uint16_t n = vq->size;
	if (head >= n)
		return -EINVAL;
	vq_desc_slot *slot = &vq->slots[head];
	const uint16_t ndescs = slot->ndescs;
	// No more can come back than is out: with 256 entries and 250 free, a count above 6 is
	// refused.
	if (ndescs == 0 || ndescs > n - vq->free_count)
		return -EINVAL;
	slot->ndescs = 0;

	/* One descriptor for an indirect chain or a single buffer; else the
	 * chain's own links, as far as the count says. */
	uint16_t last = head;
	for (uint16_t i = 1; i < ndescs; i++)
		last = vq_desc_next(vq, last);
	vq->free_count = (uint16_t)(vq->free_count + ndescs);
	if (vq->free_tail == VQ_RING_DESC_CHAIN_END)
		vq->free_head = head;
	else
		vq->slots[vq->free_tail].next = head;
	vq->free_tail = last;
	vq->slots[last].next = VQ_RING_DESC_CHAIN_END;
	return 0;
}

bool virtqueue_is_vector_rx(const virtqueue *vq)
{
	const virtio_hw *hw = vq->port_hw;
	if (hw == nullptr || !hw->vector_rx || (vq->queue_index & 1) != 0)
		return false;
	// The control queue follows the pairs and has an even index as well: 4 with two pairs.
	return !(hw->ctrl != nullptr && vq->queue_index == 2 * hw->queue_pairs);
}

ovx_mbuf *virtqueue_detatch_unused(virtqueue *vq)
{
	if (vq == nullptr || vq->size == 0)
		return nullptr;
	const uint16_t mask = (uint16_t)(vq->size - 1);
	if (virtqueue_is_vector_rx(vq) && vq->rx_buffers != nullptr) {
		/* Entries from avail_next for free_count descriptors are empty. */
		const uint16_t start = vq->avail_next & mask;
		// With size 8, avail_next 10 and free_count 3 the start is 2: entries 2 to 4 are skipped,
		// then 5, 6, 7, 0 and 1 searched.
		for (uint16_t k = vq->free_count; k < vq->size; k++) {
			const uint16_t i = (uint16_t)((start + k) & mask);
			ovx_mbuf *m = vq->rx_buffers[i];
			if (m != nullptr) {
				vq->rx_buffers[i] = nullptr;
				return m;
			}
		}
		return nullptr;
	}
	for (uint16_t i = 0; i < vq->size; i++) {
		ovx_mbuf *m = vq->slots[i].cookie;
		if (m != nullptr) {
			vq->slots[i].cookie = nullptr;
			return m;
		}
	}
	return nullptr;
}

} // namespace ovx::virtio
