/*
 * A receive virtqueue on ordinary memory for tests and fuzzing: the record
 * with its slots and rx_buffers, the ring block at its own virtual address,
 * a started port record, and a device that asks for no notification. The
 * caller fills it (plain or vector layout); the destructor hands every
 * buffer still held back to its pool.
 */
#ifndef VIRTIO_RX_RING_H
#define VIRTIO_RX_RING_H

#include <stdlib.h>

#include "ovx_mbuf.h"
#include "virtio_hw.h"

namespace virtio_test {

using namespace ovx::virtio;

struct RxRing {
	virtio_hw hw{};
	virtqueue *vq;
	void *block;

	RxRing(uint32_t n, ovx_mempool *pool, uint16_t hdr_size, uint16_t port)
	{
		vq = static_cast<virtqueue *>(calloc(1, sizeof(virtqueue) + sizeof(vq_desc_slot) * n));
		block = aligned_alloc(4096, vring_size(n));
		if (vq == nullptr || block == nullptr || vq_ring_init(vq, block, (uintptr_t)block, n) != 0)
			abort();
		vq->rx_buffers = static_cast<ovx_mbuf **>(calloc(n + VIRTIO_RX_BUFFERS_PAD, sizeof(ovx_mbuf *)));
		vq->port_hw = &hw;
		vq->rxq.vq = vq;
		vq->rxq.mpool = pool;
		vq->rxq.port_id = port;
		vq->buf_addr_offset = offsetof(ovx_mbuf, buf_addr);
		hw.started = 1;
		hw.hdr_size = hdr_size;
		vq->vq_ring.used->flags = VRING_USED_F_NO_NOTIFY;
	}
	~RxRing()
	{
		while (ovx_mbuf *m = virtqueue_detatch_unused(vq))
			ovx_pktmbuf_free(m);
		free(vq->rx_buffers);
		free(vq);
		free(block);
	}
	RxRing(const RxRing &) = delete;
	RxRing &operator=(const RxRing &) = delete;
};

} // namespace virtio_test

#endif
