#include "ovx_mempool.h"
#include "virtio_hw.h"
#include "virtio_pci.h"
#include "virtio_rxtx.h"

namespace ovx::virtio {

void virtio_tx_simple_ring_init(virtqueue *vq, uint64_t hdr_mem, uint16_t hdr_size)
{
	const uint16_t half = (uint16_t)(vq->size / 2);
	vring_desc *desc = vq->vq_ring.desc;
	uint16_t *avail = vq->vq_ring.avail->ring;
	for (uint16_t i = 0; i < half; i++) {
		const uint16_t h = (uint16_t)(half + i);
		avail[i] = h;
		desc[h] = {hdr_mem, hdr_size, VRING_DESC_F_NEXT, i};
		desc[i].flags = 0;
	}
	for (uint16_t i = half; i < vq->size; i++)
		avail[i] = i;
}

void virtio_xmit_cleanup(virtqueue *vq)
{
	const uint16_t half = (uint16_t)(vq->size / 2);
	const uint16_t group = virtio_tx_free_group(vq);
	/* The used elements are not read, so a used index that runs ahead of
	 * what was sent would hand back descriptors that were never taken:
	 * the free count would pass the ring size and packets still in flight
	 * would be overwritten (and lost). Only a whole group in flight is
	 * reclaimed. */
	if (vq->size - vq->free_count < 2 * group)
		return;
	const uint16_t start = vq->used_next & (half - 1);
	void *batch[VIRTIO_TX_FREE_GROUP];
	unsigned nb = 0;
	ovx_mempool *pool = nullptr;
	for (uint16_t k = 0; k < group; k++) {
		vq_desc_slot &slot = vq->slots[(start + k) & (half - 1)];
		ovx_mbuf *m = slot.cookie;
		slot.cookie = nullptr;
		if (m == nullptr || (m = ovx_pktmbuf_prefree_seg(m)) == nullptr)
			continue;
		if (m->pool != pool && nb != 0) {
			ovx_mempool_put_bulk(pool, batch, nb);
			nb = 0;
		}
		pool = m->pool;
		batch[nb++] = m;
	}
	if (nb != 0)
		ovx_mempool_put_bulk(pool, batch, nb);
	vq->used_next = (uint16_t)(vq->used_next + group);
	vq->free_count = (uint16_t)(vq->free_count + 2 * group);
}

uint16_t virtio_xmit_pkts_simple(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	auto *txq = static_cast<virtio_tx_queue *>(tx_queue);
	virtqueue *vq = txq->vq;
	virtio_hw *hw = vq->port_hw;
	if (!hw->started)
		return 0;
	if (virtqueue_nused(vq) >= virtio_tx_free_group(vq))
		virtio_xmit_cleanup(vq);

	const uint16_t half = (uint16_t)(vq->size / 2);
	const uint16_t room = (uint16_t)(vq->free_count / 2);
	const uint16_t nb = nb_pkts < room ? nb_pkts : room;
	const uint16_t pos = vq->avail_next & (half - 1);
	vring_desc *desc = vq->vq_ring.desc;
	for (uint16_t k = 0; k < nb; k++) {
		const uint16_t i = (uint16_t)((pos + k) & (half - 1));
		ovx_mbuf *m = tx_pkts[k];
		vq->slots[i].cookie = m;
		desc[i].addr = vq_tx_buf_addr(vq, m);
		desc[i].len = m->pkt_len;
	}
	vq->free_count = (uint16_t)(vq->free_count - 2 * nb);
	vq->avail_next = (uint16_t)(vq->avail_next + nb);
	/* The device may read the descriptors as soon as it sees the index:
	 * on weakly ordered processors they need the release order too. */
	vq_update_avail_idx(vq);
	txq->stats.packets += nb;
	if (nb > 0 && virtqueue_kick_prepare(vq))
		VTPCI_OPS(hw)->notify_queue(hw, vq);
	return nb;
}

} // namespace ovx::virtio
