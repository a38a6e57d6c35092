/*
 * Vector receive path of the virtio port. Descriptor i always carries
 * rx_buffers[i] and available entry i is i, so a burst touches no free
 * chain: it checks each group of eight used elements, writes the received
 * fields of their buffers and hands the buffers over; refills come in
 * groups of 32 from one bulk pool request.
 *
 * The back end may be another process writing the used ring at will:
 * every element must name its own slot and a length within its buffer, and
 * the count of waiting elements is never taken beyond what the queue holds.
 */
#include <string.h>

#include "ovx_mempool.h"
#include "virtio_hw.h"
#include "virtio_pci.h"
#include "virtio_rxtx.h"
#include "virtio_rxtx_vec.h"
#include "virtio_stats.h"

namespace ovx::virtio {

namespace {

/* The device address and length of a buffer offered for receive. */
void arm_desc(const virtqueue *vq, vring_desc &d, const ovx_mbuf *m, uint16_t hdr)
{
	uint64_t base;
	memcpy(&base, reinterpret_cast<const uint8_t *>(m) + vq->buf_addr_offset, sizeof(base));
	d.addr = base + OVX_PKTMBUF_HEADROOM - hdr;
	d.len = (uint32_t)m->buf_len - OVX_PKTMBUF_HEADROOM + hdr;
	d.flags = VRING_DESC_F_WRITE;
	d.next = 0;
}

/* The element a well-behaved device returns for `slot`, and a length the
 * buffer can carry. */
bool elem_ok(const vring_used_elem &e, uint32_t slot, uint16_t hdr, uint32_t max_len)
{
	return e.id == slot && e.len >= hdr && e.len <= max_len;
}

void rx_fill_fields(ovx_mbuf *m, uint32_t len, uint16_t hdr)
{
	m->packet_type = 0;
	m->pkt_len = len - hdr;
	m->data_len = (uint16_t)(len - hdr);
	m->vlan_tci = 0;
	m->hash.rss = 0;
}

/* One element as the device left it, read once. */
vring_used_elem load_used(const vring_used_elem *e)
{
	return {__atomic_load_n(&e->id, __ATOMIC_RELAXED), __atomic_load_n(&e->len, __ATOMIC_RELAXED)};
}

bool use_neon()
{
	static const bool neon = virtio_rx_vec_neon_available();
	return neon;
}

} // namespace

void virtio_rxq_vec_setup(virtio_rx_queue *rxq)
{
	ovx_mbuf tmpl{};
	tmpl.data_off = OVX_PKTMBUF_HEADROOM;
	tmpl.refcnt = 1;
	tmpl.nb_segs = 1;
	tmpl.port = rxq->port_id;
	memcpy(&rxq->mbuf_initializer, &tmpl.data_off, sizeof(rxq->mbuf_initializer));
	const uint16_t hdr = rxq->vq->port_hw->hdr_size;
	rxq->vec_max_len = (uint32_t)ovx_pktmbuf_data_room_size(rxq->mpool) - OVX_PKTMBUF_HEADROOM + hdr;
}

bool virtio_rxq_rearm_vec(virtio_rx_queue *rxq)
{
	virtqueue *vq = rxq->vq;
	ovx_mbuf *bufs[VIRTIO_RX_VEC_REARM];
	if (ovx_mempool_get_bulk(rxq->mpool, reinterpret_cast<void **>(bufs), VIRTIO_RX_VEC_REARM) != 0) {
		virtio_rx_count_alloc_failure(rxq, VIRTIO_RX_VEC_REARM);
		return false;
	}
	const uint16_t mask = (uint16_t)(vq->size - 1);
	const uint16_t hdr = vq->port_hw->hdr_size;
	const uint16_t start = vq->avail_next & mask;
	for (uint16_t k = 0; k < VIRTIO_RX_VEC_REARM; k++) {
		/* The 32 slots wrap at the ring's end: a partial first fill leaves
		 * avail_next anywhere. */
		const uint16_t i = (uint16_t)((start + k) & mask);
		ovx_mbuf *m = bufs[k];
		vq->rx_buffers[i] = m;
		/* Pooled buffers keep the flags of their last use: clear them with
		 * the template. */
		memcpy(&m->data_off, &rxq->mbuf_initializer, sizeof(rxq->mbuf_initializer));
		m->ol_flags = 0;
		arm_desc(vq, vq->vq_ring.desc[i], m, hdr);
	}
	vq->avail_next = (uint16_t)(vq->avail_next + VIRTIO_RX_VEC_REARM);
	vq->free_count = (uint16_t)(vq->free_count - VIRTIO_RX_VEC_REARM);
	vq_update_avail_idx(vq);
	return true;
}

void virtio_rxq_vec_fill(virtqueue *vq)
{
	virtio_rx_queue *rxq = &vq->rxq;
	const uint16_t mask = (uint16_t)(vq->size - 1);
	const uint16_t hdr = vq->port_hw->hdr_size;
	for (uint16_t i = 0; i < vq->size; i++) {
		vq->vq_ring.avail->ring[i] = i;
		vq->vq_ring.desc[i].flags = VRING_DESC_F_WRITE;
	}
	memset(rxq->fake_mbuf, 0, sizeof(rxq->fake_mbuf));
	for (uint16_t i = 0; i < VIRTIO_RX_BUFFERS_PAD; i++)
		vq->rx_buffers[vq->size + i] = reinterpret_cast<ovx_mbuf *>(rxq->fake_mbuf);
	while (vq->free_count > 0) {
		ovx_mbuf *m = ovx_pktmbuf_alloc(rxq->mpool);
		if (m == nullptr)
			break;
		const uint16_t slot = vq->avail_next & mask;
		vq->rx_buffers[slot] = m;
		m->port = rxq->port_id;
		arm_desc(vq, vq->vq_ring.desc[slot], m, hdr);
		vq->free_count--;
		vq->avail_next++;
	}
	vq_update_avail_idx(vq);
	virtio_rxq_vec_setup(rxq);
}

void virtio_rxq_vec_flush(virtqueue *vq)
{
	virtio_rx_queue *rxq = &vq->rxq;
	const uint16_t mask = (uint16_t)(vq->size - 1);
	uint16_t nused = virtqueue_nused(vq);
	const uint16_t held = (uint16_t)(vq->size - vq->free_count);
	if (nused > held)
		nused = held;
	for (uint16_t k = 0; k < nused; k++) {
		const uint16_t slot = vq->used_next & mask;
		ovx_pktmbuf_free(vq->rx_buffers[slot]);
		vq->rx_buffers[slot] = nullptr;
		vq->used_next++;
		vq->free_count++;
	}
	bool rearmed = false;
	while (vq->free_count >= VIRTIO_RX_VEC_REARM && virtio_rxq_rearm_vec(rxq))
		rearmed = true;
	if (rearmed && virtqueue_kick_prepare(vq))
		VTPCI_OPS(vq->port_hw)->notify_queue(vq->port_hw, vq);
}

uint16_t virtio_recv_pkts_vec(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	auto *rxq = static_cast<virtio_rx_queue *>(rx_queue);
	virtqueue *vq = rxq->vq;
	virtio_hw *hw = vq->port_hw;
	if (!hw->started || nb_pkts < VIRTIO_RX_VEC_GROUP)
		return 0;
	uint16_t nb_used = virtqueue_nused(vq);
	if (nb_used == 0)
		return 0;
	/* A device claiming more than it was given is not believed. */
	const uint16_t held = (uint16_t)(vq->size - vq->free_count);
	if (nb_used > held)
		nb_used = held;
	nb_pkts = (uint16_t)(nb_pkts & ~(VIRTIO_RX_VEC_GROUP - 1));
	if (nb_used > nb_pkts)
		nb_used = nb_pkts;
	const uint16_t start = vq->used_next & (vq->size - 1);

	if (vq->free_count >= VIRTIO_RX_VEC_REARM && virtio_rxq_rearm_vec(rxq) && virtqueue_kick_prepare(vq))
		VTPCI_OPS(hw)->notify_queue(hw, vq);

	/* A burst stops at the ring's end; the next one starts at slot 0. */
	const uint16_t to_end = (uint16_t)(vq->size - start);
	const uint16_t take = nb_used < to_end ? nb_used : to_end;
	const uint16_t hdr = hw->hdr_size;
	const uint32_t max_len = rxq->vec_max_len;
	const vring_used_elem *used = vq->vq_ring.used->ring;
	ovx_mbuf **bufs = vq->rx_buffers;
	uint16_t nb_rx = 0;
	for (uint16_t pos = 0; pos < take; pos += VIRTIO_RX_VEC_GROUP) {
		const uint16_t slot = (uint16_t)(start + pos);
		const uint16_t n = take - pos < VIRTIO_RX_VEC_GROUP ? (uint16_t)(take - pos) : VIRTIO_RX_VEC_GROUP;
		if (n == VIRTIO_RX_VEC_GROUP && use_neon() &&
		    virtio_rx_vec_group_neon(&used[slot], &bufs[slot], slot, hdr, max_len)) {
			memcpy(&rx_pkts[nb_rx], &bufs[slot], VIRTIO_RX_VEC_GROUP * sizeof(*bufs));
			nb_rx = (uint16_t)(nb_rx + VIRTIO_RX_VEC_GROUP);
			continue;
		}
		for (uint16_t k = 0; k < n; k++) {
			const vring_used_elem e = load_used(&used[slot + k]);
			ovx_mbuf *m = bufs[slot + k];
			if (elem_ok(e, slot + k, hdr, max_len)) {
				rx_fill_fields(m, e.len, hdr);
				rx_pkts[nb_rx++] = m;
			} else {
				ovx_pktmbuf_free(m);
				rxq->stats.errors++;
			}
		}
	}
	vq->used_next = (uint16_t)(vq->used_next + take);
	vq->free_count = (uint16_t)(vq->free_count + take);
	rxq->stats.packets += nb_rx;
	return nb_rx;
}

} // namespace ovx::virtio
