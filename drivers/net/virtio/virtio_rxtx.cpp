/*
 * Moves packets between mbufs and the split rings of a virtio port, and prepares its queues. A
 * receive burst takes used elements, turns their buffers into packets, then refills the ring,
 * publishes the available index and notifies the device if asked to. A transmit burst reclaims
 * completed chains when descriptors run low, places each packet in one of three layouts and
 * publishes them together. Both directions share the virtqueue's free chain, free count and
 * per-descriptor slots, whose cookie names the mbuf the device currently holds. Queue setup must
 * come before the matching finish step, and bursts return nothing until the port is started.
 */
#include "virtio_rxtx.h"
#include "virtio_rxtx_vec.h"

#include <errno.h>

#include "ovx_ethdev_core.h"
#include "ovx_log.h"
#include "ovx_memzone.h"
#include "ovx_mempool.h"
#include "ovx_net_ptype.h"
#include "virtio_ethdev.h"
#include "virtio_hw.h"
#include "virtio_pci.h"
#include "virtio_stats.h"

namespace ovx::virtio {

// The count belongs to the port, not the queue, so it goes through the global device table. A port
// entry without data drops the count.
void virtio_rx_count_alloc_failure(const virtio_rx_queue *rxq, uint32_t n)
{
	ovx_eth_dev_data *data = ovx_eth_devices[rxq->port_id].data;
	if (data != nullptr)
		data->rx_mbuf_alloc_failed += n;
}

namespace {

/* Takes one used element: its buffer, the bytes the device wrote. The
 * element comes from memory the back end can write: an id outside the
 * ring, a slot without a buffer or a length beyond what was offered ends
 * the taking (false). A too-long length is consumed and reported by a
 * null buffer so the caller drops it. */
bool take_used(virtqueue *vq, ovx_mbuf **m, uint32_t *len)
{
	// The ring size must be a power of two for this mask to work: in a ring of 256, a used_next of
	// 258 reads entry 2. used_next itself runs freely and wraps at 16 bits.
	const vring_used_elem &e = vq->vq_ring.used->ring[vq->used_next & (vq->size - 1)];
	const uint32_t id = e.id;
	const uint32_t l = e.len;
	if (id >= vq->size || vq->slots[id].cookie == nullptr)
		return false;
	ovx_mbuf *b = vq->slots[id].cookie;
	/* What was offered, from the buffer itself: the descriptor table is
	 * writable by the back end. */
	const uint32_t offered = (uint32_t)b->buf_len - OVX_PKTMBUF_HEADROOM + vq->port_hw->hdr_size;
	// From here the element is consumed. Clearing the cookie means a second element with the same
	// id fails the check above until the slot is filled again, so one buffer cannot be handed out
	// twice.
	vq->used_next++;
	vq->slots[id].cookie = nullptr;
	// Freeing the descriptor here is what lets a caller requeue the buffer at once through
	// virtio_discard_rxbuf.
	vq_ring_free_chain(vq, (uint16_t)id);
	*m = b;
	*len = l <= offered ? l : UINT32_MAX;
	// A too-long length still returns true with the buffer in *m and UINT32_MAX in *len, so the
	// caller owns that buffer and has to requeue or free it.
	return true;
}

// Tops the ring up until no descriptor is free or the pool is empty. An empty pool counts one
// failure per call, however many descriptors stay unfilled; the next burst tries again. *put_back
// is only ever set, so a true value from an earlier discard survives.
void rx_refill(virtio_rx_queue *rxq, virtqueue *vq, bool *put_back)
{
	while (vq->free_count > 0) {
		ovx_mbuf *m = ovx_pktmbuf_alloc(rxq->mpool);
		if (m == nullptr) {
			virtio_rx_count_alloc_failure(rxq, 1);
			break;
		}
		if (virtqueue_enqueue_recv_refill(vq, m) != 0) {
			ovx_pktmbuf_free(m);
			break;
		}
		*put_back = true;
	}
}

// Common end of both receive bursts. It runs even when no packet was delivered, because discarded
// buffers and an earlier short refill also need it.
void rx_finish(virtio_rx_queue *rxq, virtqueue *vq, uint16_t nb_rx, bool put_back)
{
	rxq->stats.packets += nb_rx;
	rx_refill(rxq, vq, &put_back);
	// Heads placed in the available ring stay unseen by the device until the index moves, so the
	// index is updated before asking whether a notification is wanted.
	if (put_back) {
		vq_update_avail_idx(vq);
		if (virtqueue_kick_prepare(vq))
			VTPCI_OPS(vq->port_hw)->notify_queue(vq->port_hw, vq);
	}
}

/* Fields every received head buffer starts with. */
void rx_init_head(ovx_mbuf *m, const virtio_rx_queue *rxq, uint32_t len, uint16_t segs)
{
	// The mbuf may have just been reused or requeued, so whatever a former packet left in these
	// fields is overwritten. len excludes the virtio header; data_off points at the frame, right
	// behind that header.
	m->port = rxq->port_id;
	m->data_off = OVX_PKTMBUF_HEADROOM;
	m->ol_flags = 0;
	m->vlan_tci = 0;
	m->nb_segs = segs;
	m->next = nullptr;
	m->pkt_len = len;
	m->data_len = (uint16_t)len;
}

// Without one of these negotiated features the bursts ignore the header's flags and gso_type
// altogether.
bool rx_offload_wanted(const virtio_hw *hw)
{
	return vtpci_with_feature(hw, VIRTIO_NET_F_GUEST_CSUM) || vtpci_with_feature(hw, VIRTIO_NET_F_GUEST_TSO4) ||
	       vtpci_with_feature(hw, VIRTIO_NET_F_GUEST_TSO6);
}

// The device writes header and frame back to back and the frame starts at the end of the headroom,
// so the header is found by stepping back hdr_size bytes.
const virtio_net_hdr *rx_hdr_of(const ovx_mbuf *m, uint16_t hdr_size)
{
	return reinterpret_cast<const virtio_net_hdr *>(static_cast<const uint8_t *>(m->buf_addr) +
							OVX_PKTMBUF_HEADROOM - hdr_size);
}

} // namespace

int virtqueue_enqueue_recv_refill(virtqueue *vq, ovx_mbuf *m)
{
	// Both tests matter: queue setup may cap free_count below the length of the free chain, so a
	// valid free_head alone does not permit taking a descriptor.
	if (vq->free_count == 0 || vq->free_head >= vq->size)
		return -ENOSPC;
	const uint16_t head = vq->free_head;
	const uint16_t hdr = vq->port_hw->hdr_size;
	vring_desc &d = vq->vq_ring.desc[head];
	uint64_t base;
	// buf_addr_offset selects which address field of the mbuf the device understands; memcpy reads
	// it without assuming a type.
	memcpy(&base, reinterpret_cast<const uint8_t *>(m) + vq->buf_addr_offset, sizeof(base));
	d.addr = base + OVX_PKTMBUF_HEADROOM - hdr;
	// With a 2176-byte buffer, a headroom of 128 and a 12-byte header, the device is offered 2060
	// bytes. take_used recomputes the same sum to check returned lengths, so the two must change
	// together.
	d.len = (uint32_t)m->buf_len - OVX_PKTMBUF_HEADROOM + hdr;
	d.flags = VRING_DESC_F_WRITE;
	vq->slots[head].cookie = m;
	vq->slots[head].ndescs = 1;
	vq->free_head = vq_desc_next(vq, head);
	// Taking the last descriptor empties the chain, and the tail must not keep naming a descriptor
	// that is now in use.
	if (vq->free_head == VQ_RING_DESC_CHAIN_END)
		vq->free_tail = VQ_RING_DESC_CHAIN_END;
	vq->free_count--;
	vq_publish_head(vq, head);
	return 0;
}

void virtio_discard_rxbuf(virtqueue *vq, ovx_mbuf *m)
{
	if (virtqueue_enqueue_recv_refill(vq, m) != 0) {
		OVX_LOG(ERR, PMD, "PMD: cannot requeue discarded mbuf\n");
		ovx_pktmbuf_free(m);
	}
}

// Parses the packet first, since the checksum verdict depends on whether the stack can recognise
// the transport header. Flags may already be set on the mbuf when a segmentation request is
// refused, so the callers drop the packet on a negative result.
int virtio_rx_offload(ovx_mbuf *m, const virtio_net_hdr *hdr)
{
	ovx_net_hdr_lens lens{};
	m->packet_type = ovx_net_get_ptype(m, &lens, OVX_PTYPE_ALL_MASK);
	const uint32_t l4 = m->packet_type & OVX_PTYPE_L4_MASK;
	const bool l4_supported = l4 == OVX_PTYPE_L4_TCP || l4 == OVX_PTYPE_L4_UDP || l4 == OVX_PTYPE_L4_SCTP;

	if (hdr->flags & VIRTIO_NET_HDR_F_NEEDS_CSUM) {
		const uint32_t hlen = (uint32_t)lens.l2_len + lens.l3_len + lens.l4_len;
		// The sender left the checksum partial, but the data never crossed a wire. For Ethernet,
		// IPv4 and TCP without options hlen is 14 + 20 + 20 = 54, and a csum_start of 34 lies
		// within it, so the application is only told that the checksum is not filled in.
		if (l4_supported && hdr->csum_start <= hlen) {
			m->ol_flags |= PKT_RX_L4_CKSUM_NONE;
		} else if (hdr->csum_start < m->pkt_len) {
			// An unrecognised protocol gets its checksum completed in software, summed from
			// csum_start to the end of the packet. The complement is stored except for 0xFFFF,
			// which would turn into zero. The write is skipped when the field does not lie wholly
			// in the first segment.
			uint16_t sum;
			if (ovx_raw_cksum_mbuf(m, hdr->csum_start, m->pkt_len - hdr->csum_start, &sum) == 0) {
				const uint16_t v = sum == 0xFFFF ? sum : (uint16_t)~sum;
				const uint32_t at = (uint32_t)hdr->csum_start + hdr->csum_offset;
				if (at + sizeof(v) <= m->data_len)
					memcpy(ovx_pktmbuf_mtod_offset(m, uint8_t *, at), &v, sizeof(v));
			}
		}
	} else if ((hdr->flags & VIRTIO_NET_HDR_F_DATA_VALID) && l4_supported) {
		m->ol_flags |= PKT_RX_L4_CKSUM_GOOD;
	}

	// A large received packet must be plain TCP over IPv4 or IPv6 with a nonzero segment size; the
	// ECN bit, or another type, refuses it.
	if (hdr->gso_type != VIRTIO_NET_HDR_GSO_NONE) {
		if ((hdr->gso_type & VIRTIO_NET_HDR_GSO_ECN) || hdr->gso_size == 0)
			return -EINVAL;
		ovx_mbuf_set_tso_segsz(m, hdr->gso_size);
		if (hdr->gso_type != VIRTIO_NET_HDR_GSO_TCPV4 && hdr->gso_type != VIRTIO_NET_HDR_GSO_TCPV6)
			return -EINVAL;
		m->ol_flags |= PKT_RX_LRO | PKT_RX_L4_CKSUM_NONE;
	}
	return 0;
}

// Delivers packets of exactly one buffer each. Elements that fail a check are requeued and counted
// as errors without ending the burst, so fewer packets can come back than elements were consumed.
uint16_t virtio_recv_pkts(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	auto *rxq = static_cast<virtio_rx_queue *>(rx_queue);
	virtqueue *vq = rxq->vq;
	virtio_hw *hw = vq->port_hw;
	if (!hw->started)
		return 0;
	uint16_t num = virtqueue_nused(vq);
	if (num > nb_pkts)
		num = nb_pkts;
	if (num > VIRTIO_MBUF_BURST_SZ)
		num = VIRTIO_MBUF_BURST_SZ;
	// Trims the burst so that it ends on a multiple of four used entries and the next one starts
	// on a fresh group. With used_next 5 and num 10, (5 + 10) % 4 = 3, so 7 are taken and the next
	// burst starts at 12.
	if (num > VIRTIO_DESC_PER_CACHELINE)
		num = (uint16_t)(num - ((vq->used_next + num) % VIRTIO_DESC_PER_CACHELINE));

	const uint16_t hdr = hw->hdr_size;
	const bool offload = rx_offload_wanted(hw);
	bool put_back = false;
	uint16_t nb_rx = 0;
	for (uint16_t i = 0; i < num; i++) {
		ovx_mbuf *m;
		uint32_t len;
		if (!take_used(vq, &m, &len))
			break;
		// With a 12-byte header anything below 26 bytes is dropped, which also keeps len - hdr
		// from wrapping below.
		if (len == UINT32_MAX || len < (uint32_t)hdr + VIRTIO_MIN_FRAME_LEN) {
			virtio_discard_rxbuf(vq, m);
			put_back = true;
			rxq->stats.errors++;
			continue;
		}
		rx_init_head(m, rxq, len - hdr, 1);
		if (hw->vlan_strip)
			ovx_vlan_strip(m);
		const virtio_net_hdr *h = rx_hdr_of(m, hdr);
		// A header asking for nothing skips the packet parse, which is the costly part of the
		// offload step.
		if (offload && (h->flags != 0 || h->gso_type != 0) && virtio_rx_offload(m, h) < 0) {
			virtio_discard_rxbuf(vq, m);
			put_back = true;
			rxq->stats.errors++;
			continue;
		}
		rx_pkts[nb_rx++] = m;
		virtio_update_packet_stats(&rxq->stats, m->pkt_len, ovx_pktmbuf_mtod(m, const uint8_t *));
	}
	rx_finish(rxq, vq, nb_rx, put_back);
	return nb_rx;
}

// Delivers packets that the device may have spread over several buffers. The header in the first
// buffer gives the number of buffers; the others are taken from the following used elements and
// chained behind the head.
uint16_t virtio_recv_mergeable_pkts(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	auto *rxq = static_cast<virtio_rx_queue *>(rx_queue);
	virtqueue *vq = rxq->vq;
	virtio_hw *hw = vq->port_hw;
	if (!hw->started)
		return 0;
	// The number of waiting elements is read once. consumed is measured against it, so elements
	// arriving during the burst wait for the next call.
	const uint16_t waiting = virtqueue_nused(vq);
	const uint16_t hdr = hw->hdr_size;
	const bool offload = rx_offload_wanted(hw);
	bool put_back = false;
	uint16_t consumed = 0;
	uint16_t nb_rx = 0;
	while (consumed < waiting && nb_rx < nb_pkts) {
		ovx_mbuf *head;
		uint32_t len;
		if (!take_used(vq, &head, &len))
			break;
		consumed++;
		if (len == UINT32_MAX || len < (uint32_t)hdr + VIRTIO_MIN_FRAME_LEN) {
			virtio_discard_rxbuf(vq, head);
			put_back = true;
			rxq->stats.errors++;
			continue;
		}
		const auto *h = reinterpret_cast<const virtio_net_hdr_mrg_rxbuf *>(rx_hdr_of(head, hdr));
		// A count of zero is treated as one; otherwise segs - 1 would wrap to 65535 further
		// buffers.
		uint16_t segs = h->num_buffers == 0 ? 1 : h->num_buffers;
		rx_init_head(head, rxq, len - hdr, segs);
		if (offload && (h->hdr.flags != 0 || h->hdr.gso_type != 0) && virtio_rx_offload(head, &h->hdr) < 0) {
			virtio_discard_rxbuf(vq, head);
			put_back = true;
			rxq->stats.errors++;
			continue;
		}

		bool complete = true;
		ovx_mbuf *prev = head;
		uint16_t remaining = (uint16_t)(segs - 1);
		while (remaining > 0) {
			// Segments are taken in rounds of at most 64, each started only if enough elements
			// wait. A packet of 70 buffers has 69 remaining, taken as 64 and then 5.
			const uint16_t want = remaining < VIRTIO_MBUF_BURST_SZ ? remaining : VIRTIO_MBUF_BURST_SZ;
			if ((uint16_t)(waiting - consumed) < want) {
				complete = false;
				break;
			}
			uint16_t got = 0;
			for (; got < want; got++) {
				ovx_mbuf *seg;
				uint32_t slen;
				if (!take_used(vq, &seg, &slen))
					break;
				consumed++;
				/* A length beyond the buffer offered, or one the packet
				 * length cannot carry, spoils the whole packet. */
				if (slen == UINT32_MAX || (uint64_t)head->pkt_len + slen > UINT32_MAX) {
					// This segment is not linked to the head yet, so freeing the chain below would
					// miss it.
					ovx_pktmbuf_free(seg);
					complete = false;
					break;
				}
				// Only the first buffer carries a header. In the others packet data begins where
				// the header would have been, so the data offset moves back by hdr bytes and the
				// whole length counts as data.
				seg->data_off = (uint16_t)(OVX_PKTMBUF_HEADROOM - hdr);
				seg->data_len = (uint16_t)slen;
				seg->pkt_len = slen;
				seg->next = nullptr;
				prev->next = seg;
				prev = seg;
				head->pkt_len += slen;
			}
			if (!complete || got < want) {
				complete = false;
				break;
			}
			remaining = (uint16_t)(remaining - got);
		}
		if (!complete) {
			/* The buffers already chained go back to the pool; the head
			 * goes straight back into the ring. */
			if (head->next != nullptr)
				ovx_pktmbuf_free(head->next);
			// The head must stand alone before it is discarded: if it cannot be requeued it is
			// freed, and a remaining link would free the segments a second time.
			head->next = nullptr;
			head->nb_segs = 1;
			virtio_discard_rxbuf(vq, head);
			put_back = true;
			rxq->stats.errors++;
			break;
		}
		if (hw->vlan_strip)
			ovx_vlan_strip(head);
		rx_pkts[nb_rx++] = head;
		virtio_update_packet_stats(&rxq->stats, head->pkt_len, ovx_pktmbuf_mtod(head, const uint8_t *));
	}
	rx_finish(rxq, vq, nb_rx, put_back);
	return nb_rx;
}

int virtio_dev_rx_queue_done(void *rx_queue, uint16_t n)
{
	const auto *rxq = static_cast<const virtio_rx_queue *>(rx_queue);
	return virtqueue_nused(rxq->vq) >= n ? 1 : 0;
}

} // namespace ovx::virtio

using namespace ovx::virtio;

int ovx::virtio::virtio_dev_rx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned int,
					   const ovx_eth_rxconf *, ovx_mempool *mp)
{
	auto *hw = static_cast<virtio_hw *>(dev->data->dev_private);
	const uint16_t vtpci_queue_idx = (uint16_t)(2 * queue_idx);
	if (hw->vqs == nullptr || hw->vqs[vtpci_queue_idx] == nullptr)
		return -EINVAL;
	/* A port without a pool could never be filled: refuse it here rather
	 * than end the process. */
	if (mp == nullptr) {
		OVX_LOG(ERR, PMD, "Cannot allocate mbufs for rx virtqueue\n");
		return -EINVAL;
	}
	/* Smaller buffers would give the device a length that wraps. */
	if (ovx_pktmbuf_data_room_size(mp) <= OVX_PKTMBUF_HEADROOM) {
		OVX_LOG(ERR, PMD, "virtio: port %u: pool buffers of %u bytes leave no room behind the headroom\n",
			(unsigned)dev->data->port_id, (unsigned)ovx_pktmbuf_data_room_size(mp));
		return -EINVAL;
	}
	virtqueue *vq = hw->vqs[vtpci_queue_idx];
	// Zero or an oversized request means the whole ring. A smaller one is met by lowering
	// free_count: with a ring of 256 and nb_desc 128, refills stop after 128 buffers and the other
	// descriptors stay unused.
	if (nb_desc == 0 || nb_desc > vq->size)
		nb_desc = vq->size;
	if (vq->free_count > nb_desc)
		vq->free_count = nb_desc;
	virtio_rx_queue *rxvq = &vq->rxq;
	rxvq->queue_id = queue_idx;
	rxvq->mpool = mp;
	dev->data->rx_queues[queue_idx] = rxvq;
	return 0;
}

int ovx::virtio::virtio_dev_rx_queue_setup_finish(ovx_eth_dev *dev, uint16_t queue_idx)
{
	auto *hw = static_cast<virtio_hw *>(dev->data->dev_private);
	virtqueue *vq = hw->vqs[2 * queue_idx];
	/* A configured queue the application never set up has no pool. */
	if (vq->rxq.mpool == nullptr) {
		OVX_LOG(ERR, PMD, "virtio: port %u: receive queue %u was not set up\n", (unsigned)dev->data->port_id,
			(unsigned)queue_idx);
		return -EINVAL;
	}
	if (virtqueue_is_vector_rx(vq)) {
		virtio_rxq_vec_fill(vq);
		return 0;
	}
	virtio_rx_queue *rxvq = &vq->rxq;
	// The entries behind the ring's own buffer pointers all refer to one zeroed dummy mbuf, so a
	// read slightly past the end finds a valid address.
	memset(rxvq->fake_mbuf, 0, sizeof(rxvq->fake_mbuf));
	if (vq->rx_buffers != nullptr)
		for (uint16_t i = 0; i < VIRTIO_RX_BUFFERS_PAD; i++)
			vq->rx_buffers[vq->size + i] = reinterpret_cast<ovx_mbuf *>(rxvq->fake_mbuf);
	// A pool that runs dry here is not an error: the ring starts partly filled and later bursts
	// top it up.
	while (vq->free_count > 0) {
		ovx_mbuf *m = ovx_pktmbuf_alloc(rxvq->mpool);
		if (m == nullptr)
			break;
		if (virtqueue_enqueue_recv_refill(vq, m) != 0) {
			ovx_pktmbuf_free(m);
			break;
		}
	}
	vq_update_avail_idx(vq);
	return 0;
}

void ovx::virtio::virtqueue_rxvq_flush(virtqueue *vq)
{
	if (virtqueue_is_vector_rx(vq)) {
		virtio_rxq_vec_flush(vq);
		return;
	}
	uint16_t nused = virtqueue_nused(vq);
	/* Never more than the ring holds, whatever the device's idx says. */
	if (nused > vq->size)
		nused = vq->size;
	for (uint16_t i = 0; i < nused; i++) {
		const vring_used_elem &e = vq->vq_ring.used->ring[vq->used_next & (vq->size - 1)];
		// The position advances before the id is checked, so a bad element is passed over and not
		// read again.
		vq->used_next++;
		if (e.id >= vq->size)
			continue;
		vq_desc_slot &slot = vq->slots[e.id];
		if (slot.cookie != nullptr) {
			ovx_pktmbuf_free(slot.cookie);
			slot.cookie = nullptr;
		}
		vq_ring_free_chain(vq, (uint16_t)e.id);
	}
	// Resynchronises with the device's own index, which also skips any excess beyond the one
	// ring's worth handled above.
	vq->used_next = __atomic_load_n(&vq->vq_ring.used->idx, __ATOMIC_ACQUIRE);
}

int ovx::virtio::virtio_dev_tx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned int,
					   const ovx_eth_txconf *tx_conf)
{
	auto *hw = static_cast<virtio_hw *>(dev->data->dev_private);
	const uint8_t vtpci_queue_idx = (uint8_t)(2 * queue_idx + 1);
	if (hw->vqs == nullptr || hw->vqs[vtpci_queue_idx] == nullptr || tx_conf == nullptr)
		return -EINVAL;
	virtqueue *vq = hw->vqs[vtpci_queue_idx];
	// One queue lacking any of these flags turns the simple path off for the whole port, not just
	// for itself.
	if ((tx_conf->txq_flags & VIRTIO_SIMPLE_FLAGS) != VIRTIO_SIMPLE_FLAGS)
		hw->simple_tx = 0;
	if (nb_desc == 0 || nb_desc > vq->size)
		nb_desc = vq->size;
	if (vq->free_count > nb_desc)
		vq->free_count = nb_desc;
	virtio_tx_queue *txvq = &vq->txq;
	txvq->queue_id = queue_idx;

	uint16_t tx_free_thresh = tx_conf->tx_free_thresh;
	if (tx_free_thresh == 0) {
		// The default is a quarter of the ring, at most 32: a ring of 64 gives 16, one of 256
		// gives 32.
		const uint16_t quarter = (uint16_t)(vq->size / 4);
		tx_free_thresh = quarter < DEFAULT_TX_FREE_THRESH ? quarter : DEFAULT_TX_FREE_THRESH;
	}
	// For a ring of 256, 252 is the largest threshold accepted. The default is checked as well, so
	// a ring of 4 is refused, because 1 + 3 reaches its size.
	if ((uint32_t)tx_free_thresh + 3 >= vq->size) {
		OVX_LOG(ERR, PMD,
			"PMD: tx_free_thresh must be less than the number of TX entries minus 3 (%u). "
			"(tx_free_thresh=%u port=%u queue=%u)\n",
			(unsigned)(vq->size - 3), (unsigned)tx_free_thresh, (unsigned)dev->data->port_id,
			(unsigned)queue_idx);
		return -EINVAL;
	}
	vq->free_thresh = tx_free_thresh;
	dev->data->tx_queues[queue_idx] = txvq;
	return 0;
}

int ovx::virtio::virtio_dev_tx_queue_setup_finish(ovx_eth_dev *dev, uint16_t queue_idx)
{
	auto *hw = static_cast<virtio_hw *>(dev->data->dev_private);
	virtqueue *vq = hw->vqs[2 * queue_idx + 1];
	// Any queue's setup can still clear simple_tx, so the fixed layout is only written in this
	// later step, once all queues have been set up.
	if (hw->simple_tx)
		virtio_tx_simple_ring_init(vq, vq->txq.virtio_net_hdr_mem, hw->hdr_size);
	return 0;
}

namespace ovx::virtio {

namespace {

inline constexpr unsigned VIRTIO_F_ANY_LAYOUT = 27;

// Transmit headers are reused, often with the same values; skipping an equal store leaves the
// cache line clean for the device side to read. T is deduced from both arguments, hence the casts
// at the calls.
template <typename T> void set_if_differs(T &field, T value)
{
	if (field != value)
		field = value;
}

// Working byte by byte makes these independent of host byte order and alignment: the bytes 0x12,
// 0x34 load as 0x1234.
uint16_t load_be16(const uint8_t *p) { return (uint16_t)(p[0] << 8 | p[1]); }
void store_be16(uint8_t *p, uint16_t v) { p[0] = (uint8_t)(v >> 8), p[1] = (uint8_t)v; }

/* Adds the IP payload length to the TCP checksum field (which holds the
 * pseudo-header sum without it), recomputing an IPv4 header checksum. */
void virtio_tso_fix_cksum(ovx_mbuf *m)
{
	const uint32_t l2 = (uint32_t)ovx_mbuf_l2_len(m), l3 = (uint32_t)ovx_mbuf_l3_len(m);
	const uint32_t l4 = (uint32_t)ovx_mbuf_l4_len(m);
	// The headers are edited in place, so they must all lie in the first segment; otherwise the
	// packet is left unchanged.
	if (m->data_len < l2 + l3 + l4 || l3 < 20 || l4 < 20)
		return;
	uint8_t *ip = ovx_pktmbuf_mtod_offset(m, uint8_t *, l2);
	uint16_t paylen;
	if ((ip[0] >> 4) == 4) {
		uint32_t sum = 0;
		// The checksum field itself, at bytes 10 and 11, is left out of the sum.
		for (unsigned i = 0; i < 20; i += 2)
			if (i != 10)
				sum += load_be16(ip + i);
		while (sum >> 16)
			sum = (sum & 0xFFFF) + (sum >> 16);
		store_be16(ip + 10, sum == 0xFFFF ? (uint16_t)sum : (uint16_t)~sum);
		// IPv4 stores a total length, so the header is subtracted: 1500 - 20 = 1480. IPv6 stores
		// the payload length directly.
		paylen = (uint16_t)(load_be16(ip + 2) - l3);
	} else {
		paylen = load_be16(ip + 4);
	}
	uint8_t *csum = ip + l3 + 16;
	uint32_t v = (uint32_t)load_be16(csum) + paylen;
	// One fold is enough for two 16-bit values: 0xFF00 + 0x0200 = 0x10100 becomes 0x0101, and even
	// the largest sum, 0x1FFFE, folds to 0xFFFF.
	v = (v & 0xFFFF) + (v >> 16);
	store_be16(csum, (uint16_t)v);
}

// Every field is set in every branch because the header memory may still hold the values of an
// earlier packet.
void virtio_tx_fill_hdr(virtio_net_hdr *h, ovx_mbuf *m)
{
	// Segmentation needs a checksum for each resulting segment, so it implies the TCP checksum
	// request whatever the caller set.
	if (m->ol_flags & PKT_TX_TCP_SEG)
		m->ol_flags = (m->ol_flags & ~PKT_TX_L4_MASK) | PKT_TX_TCP_CKSUM;
	const uint16_t l23 = (uint16_t)(ovx_mbuf_l2_len(m) + ovx_mbuf_l3_len(m));
	// csum_start is where summing begins and csum_offset where the result goes, counted from
	// there. For Ethernet and IPv4 without options, TCP gives 14 + 20 = 34 and the field at byte
	// 50; 6 is the offset of the UDP checksum.
	switch (m->ol_flags & PKT_TX_L4_MASK) {
	case PKT_TX_UDP_CKSUM:
		set_if_differs(h->csum_start, l23);
		set_if_differs(h->csum_offset, (uint16_t)6);
		set_if_differs(h->flags, VIRTIO_NET_HDR_F_NEEDS_CSUM);
		break;
	case PKT_TX_TCP_CKSUM:
		set_if_differs(h->csum_start, l23);
		set_if_differs(h->csum_offset, (uint16_t)16);
		set_if_differs(h->flags, VIRTIO_NET_HDR_F_NEEDS_CSUM);
		break;
	default:
		set_if_differs(h->csum_start, (uint16_t)0);
		set_if_differs(h->csum_offset, (uint16_t)0);
		set_if_differs(h->flags, (uint8_t)0);
		break;
	}
	if (m->ol_flags & PKT_TX_TCP_SEG) {
		virtio_tso_fix_cksum(m);
		set_if_differs(h->gso_type, (m->ol_flags & PKT_TX_IPV6) ? VIRTIO_NET_HDR_GSO_TCPV6 : VIRTIO_NET_HDR_GSO_TCPV4);
		set_if_differs(h->gso_size, (uint16_t)ovx_mbuf_tso_segsz(m));
		set_if_differs(h->hdr_len, (uint16_t)(l23 + ovx_mbuf_l4_len(m)));
	} else {
		set_if_differs(h->gso_type, (uint8_t)0);
		set_if_differs(h->gso_size, (uint16_t)0);
		set_if_differs(h->hdr_len, (uint16_t)0);
	}
}

// Where the virtio header goes: in the packet's own headroom, in a side table reached through one
// ring descriptor, or in a ring descriptor of its own ahead of the segments.
enum class tx_place { push, indirect, chain };

// Handles k used elements, not k descriptors; one element can return a whole chain. k must not
// exceed the number of elements waiting.
void virtio_tx_reclaim(virtqueue *vq, uint16_t k)
{
	for (uint16_t i = 0; i < k; i++) {
		const uint32_t id = vq->vq_ring.used->ring[vq->used_next & (vq->size - 1)].id;
		vq->used_next++;
		/* An id outside the ring or without a packet is skipped, never
		 * followed. */
		if (id >= vq->size)
			continue;
		ovx_mbuf *m = vq->slots[id].cookie;
		vq_ring_free_chain(vq, (uint16_t)id);
		vq->slots[id].cookie = nullptr;
		if (m != nullptr)
			ovx_pktmbuf_free(m);
	}
}

// The caller has already made sure that `needed` descriptors are free and that nb_segs matches the
// length of the segment chain, as nothing here checks either.
void virtqueue_enqueue_xmit(virtio_tx_queue *txq, ovx_mbuf *m, uint16_t needed, tx_place place)
{
	virtqueue *vq = txq->vq;
	virtio_hw *hw = vq->port_hw;
	const uint16_t head = vq->free_head;
	vring_desc *ring = vq->vq_ring.desc;
	const bool offload = vtpci_with_feature(hw, VIRTIO_NET_F_CSUM) || vtpci_with_feature(hw, VIRTIO_NET_F_HOST_TSO4) ||
			     vtpci_with_feature(hw, VIRTIO_NET_F_HOST_TSO6);
	auto *entries = static_cast<virtio_tx_hdr_entry *>(txq->virtio_net_hdr_mz->addr);
	vring_desc *start_dp = ring;
	uint16_t idx = head;
	virtio_net_hdr *hdr;
	// Each ring descriptor has its own header entry, chosen by head, so a header stays untouched
	// until its chain is reclaimed. entry_mem is the device's address of the entry that `entries`
	// reaches from the driver.
	const uint64_t entry_mem = txq->virtio_net_hdr_mem + (uint64_t)sizeof(virtio_tx_hdr_entry) * head;
	if (place == tx_place::push) {
		m->data_off = (uint16_t)(m->data_off - hw->hdr_size);
		m->data_len = (uint16_t)(m->data_len + hw->hdr_size);
		hdr = ovx_pktmbuf_mtod(m, virtio_net_hdr *);
		// With offloads on, virtio_tx_fill_hdr sets all these fields; without them nothing else
		// would clear the old headroom bytes.
		if (!offload)
			*hdr = {};
		if (hw->hdr_size > sizeof(virtio_net_hdr))
			memset(reinterpret_cast<uint8_t *>(hdr) + sizeof(virtio_net_hdr), 0, hw->hdr_size - sizeof(virtio_net_hdr));
	} else if (place == tx_place::indirect) {
		// Three segments give a table of four 16-byte descriptors, 64 bytes in all, yet take a
		// single ring descriptor. Entry 0 is the header and the segments start at entry 1.
		ring[head] = {entry_mem + offsetof(virtio_tx_hdr_entry, tx_indir),
			      (uint32_t)((m->nb_segs + 1) * sizeof(vring_desc)), VRING_DESC_F_INDIRECT,
			      vq_desc_next(vq, head)};
		hdr = reinterpret_cast<virtio_net_hdr *>(entries[head].hdr);
		start_dp = entries[head].tx_indir;
		start_dp[0].flags = VRING_DESC_F_NEXT;
		start_dp[0].next = 1;
		idx = 1;
	} else {
		ring[head].addr = entry_mem;
		ring[head].len = hw->hdr_size;
		ring[head].flags = VRING_DESC_F_NEXT;
		vq_desc_link(vq, head);
		hdr = reinterpret_cast<virtio_net_hdr *>(entries[head].hdr);
		idx = vq_desc_next(vq, head);
	}
	if (offload)
		virtio_tx_fill_hdr(hdr, m);

	/* Every index written through comes from the driver's own links (or
	 * counts up inside the indirect table): the device may have rewritten
	 * any next field of the ring since. */
	for (ovx_mbuf *seg = m; seg != nullptr; seg = seg->next) {
		vring_desc &d = start_dp[idx];
		d.addr = vq_tx_buf_addr(vq, seg);
		d.len = seg->data_len;
		d.flags = seg->next != nullptr ? VRING_DESC_F_NEXT : 0;
		if (place == tx_place::indirect) {
			d.next = (uint16_t)(idx + 1);
			idx = (uint16_t)(idx + 1);
		} else {
			vq_desc_link(vq, idx);
			idx = vq_desc_next(vq, idx);
		}
	}
	vq->slots[head].cookie = m;
	vq->slots[head].ndescs = needed;
	// In the chain layout idx has walked past the last segment to the next free descriptor. In the
	// indirect layout it counted table entries, so the head's own link must be followed instead.
	vq->free_head = place == tx_place::chain ? idx : vq_desc_next(vq, head);
	if (vq->free_head == VQ_RING_DESC_CHAIN_END)
		vq->free_tail = VQ_RING_DESC_CHAIN_END;
	vq->free_count = (uint16_t)(vq->free_count - needed);
	vq_publish_head(vq, head);
}

} // namespace

uint16_t virtio_xmit_pkts(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	auto *txq = static_cast<virtio_tx_queue *>(tx_queue);
	virtqueue *vq = txq->vq;
	virtio_hw *hw = vq->port_hw;
	if (!hw->started || nb_pkts == 0)
		return 0;
	uint16_t nb_used = virtqueue_nused(vq);
	if (nb_used > vq->size)
		nb_used = vq->size;
	// Reclaiming is put off until the ring is nearly all completed: with 256 entries and a
	// threshold of 32, more than 224 must be waiting. Below that, only what a packet lacks is
	// reclaimed.
	if (nb_used > vq->size - vq->free_thresh) {
		virtio_tx_reclaim(vq, nb_used);
		nb_used = 0;
	}
	const bool can_push = vtpci_with_feature(hw, VIRTIO_F_ANY_LAYOUT) || vtpci_with_feature(hw, VIRTIO_F_VERSION_1);
	const bool can_indirect = vtpci_with_feature(hw, VIRTIO_RING_F_INDIRECT_DESC);
	uint16_t nb_tx = 0;
	for (; nb_tx < nb_pkts; nb_tx++) {
		ovx_mbuf *m = tx_pkts[nb_tx];
		if (m->ol_flags & PKT_TX_VLAN_PKT) {
			// A packet dropped here still counts in the return value, so the caller regards it as
			// taken and does not free it again.
			if (ovx_vlan_insert(&m) != 0) {
				ovx_pktmbuf_free(m);
				continue;
			}
			// Insertion may replace the mbuf. The array must name the current one, because the
			// caller keeps every packet from the returned count onwards if the burst stops here.
			tx_pkts[nb_tx] = m;
		}
		tx_place place;
		uint16_t needed;
		// Writing into the headroom changes the buffer, so it must be unshared, direct,
		// single-segment and roomy enough. The even address keeps the header's 16-bit fields
		// aligned.
		if (can_push && ovx_mbuf_refcnt_read(m) == 1 && !ovx_mbuf_is_indirect(m) && m->nb_segs == 1 &&
		    ovx_pktmbuf_headroom(m) >= hw->hdr_size &&
		    ((uintptr_t)ovx_pktmbuf_mtod(m, uint8_t *) & 1) == 0) {
			place = tx_place::push;
			needed = 1;
		} else if (can_indirect && m->nb_segs < VIRTIO_MAX_TX_INDIRECT) {
			place = tx_place::indirect;
			needed = 1;
		} else {
			place = tx_place::chain;
			needed = (uint16_t)(m->nb_segs + 1);
		}
		if (needed > vq->free_count) {
			// Needing 5 with 2 free reclaims at most 3 elements. Each may return several
			// descriptors or, for a bad id, none, so the count is tested again before giving up.
			const uint16_t short_by = (uint16_t)(needed - vq->free_count);
			virtio_tx_reclaim(vq, short_by < nb_used ? short_by : nb_used);
			nb_used = (uint16_t)(nb_used - (short_by < nb_used ? short_by : nb_used));
			if (needed > vq->free_count)
				break;
		}
		virtqueue_enqueue_xmit(txq, m, needed, place);
		// A pushed packet's data now begins with the virtio header, which is skipped so that the
		// statistics see the Ethernet frame.
		virtio_update_packet_stats(&txq->stats, m->pkt_len,
					   place == tx_place::push ? ovx_pktmbuf_mtod_offset(m, const uint8_t *, hw->hdr_size)
								  : ovx_pktmbuf_mtod(m, const uint8_t *));
	}
	txq->stats.packets += nb_tx;
	if (nb_tx > 0) {
		vq_update_avail_idx(vq);
		if (virtqueue_kick_prepare(vq))
			VTPCI_OPS(hw)->notify_queue(hw, vq);
	}
	return nb_tx;
}

} // namespace ovx::virtio

/* Queues live until close: releasing one frees nothing. */
void ovx::virtio::virtio_dev_queue_release(void *) {}

// Only judges the value and stores nothing. With a 12-byte header the overhead is 14 + 4 + 12 =
// 30; a limit of 1500 then accepts 1500 and refuses 1501, while a very high limit is cut to 9728 -
// 30 = 9698.
int ovx::virtio::virtio_mtu_set(ovx_eth_dev *dev, uint16_t mtu)
{
	const auto *hw = static_cast<const virtio_hw *>(dev->data->dev_private);
	const uint32_t overhead = VIRTIO_MIN_FRAME_LEN + VIRTIO_ETHER_CRC_LEN + hw->hdr_size;
	uint32_t max_frame = (uint32_t)hw->mtu_limit + overhead;
	if (max_frame > VIRTIO_MAX_RX_PKTLEN)
		max_frame = VIRTIO_MAX_RX_PKTLEN;
	if (mtu < VIRTIO_MIN_MTU || (uint32_t)mtu + overhead > max_frame)
		return -EINVAL;
	return 0;
}

int ovx::virtio::virtio_dev_rx_queue_intr_enable(ovx_eth_dev *dev, uint16_t queue_id)
{
	auto *hw = static_cast<virtio_hw *>(dev->data->dev_private);
	// Interrupts are controlled per virtqueue, and receive queues have the even numbers: queue 3
	// is virtqueue 6.
	virtqueue_enable_intr(hw->vqs[2 * queue_id]);
	return 0;
}

int ovx::virtio::virtio_dev_rx_queue_intr_disable(ovx_eth_dev *dev, uint16_t queue_id)
{
	auto *hw = static_cast<virtio_hw *>(dev->data->dev_private);
	virtqueue_disable_intr(hw->vqs[2 * queue_id]);
	return 0;
}
