/*
 * 10 GbE receive bursts and the receive-path choice.
 *
 *   ixgbe_recv_pkts                  one descriptor, one allocation at a time
 *   ixgbe_recv_pkts_bulk_alloc       staged scan of up to 32 descriptors,
 *                                    block refill of rx_free_thresh buffers
 *   ixgbe_recv_pkts_lro_single_alloc packets over several descriptors
 *   ixgbe_recv_pkts_lro_bulk_alloc   (scattered frames and coalesced ones,
 *                                    whose descriptors link by next index)
 *
 * Every descriptor is converted the same way: checksum flags from the two
 * error bits, VLAN, security and RSS/flow-director flags, packet type from
 * the 128-entry table (or the 256-entry one for tunnel packets). What the
 * controller writes back is input: a length that cannot hold the check
 * sequence or is larger than the buffer, and a chain whose next index
 * leads outside the ring or to a descriptor the device was not given, are
 * dropped with their buffers and counted in the queue's rx_errors.
 */
#include <errno.h>
#include <string.h>

#include "ixgbe_ethdev.h"
#include "ixgbe_rxtx.h"
#include "ixgbe_rxtx_vec.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_io.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_prefetch.h"

namespace ovx::ixgbe {

/* ---- conversion tables -------------------------------------------------------- */

/* Indexed by status bits 31 (IP checksum error) and 30 (L4 checksum error). */
const uint64_t error_to_pkt_flags_map[4] = {
	PKT_RX_IP_CKSUM_GOOD | PKT_RX_L4_CKSUM_GOOD,
	PKT_RX_IP_CKSUM_GOOD | PKT_RX_L4_CKSUM_BAD,
	PKT_RX_IP_CKSUM_BAD | PKT_RX_L4_CKSUM_GOOD,
	PKT_RX_IP_CKSUM_BAD | PKT_RX_L4_CKSUM_BAD,
};

/* Indexed by the descriptor's RSS type. */
const uint64_t ip_rss_types_map[16] = {
	0, PKT_RX_RSS_HASH, PKT_RX_RSS_HASH, PKT_RX_RSS_HASH, 0, PKT_RX_RSS_HASH, 0, PKT_RX_RSS_HASH,
	PKT_RX_RSS_HASH, 0, 0, 0, 0, 0, 0, PKT_RX_FDIR,
};

namespace {

/* Index bits of the packet-type field: 0 IPv4, 1 IPv4 with options, 2 IPv6,
 * 3 IPv6 with extensions, 4 TCP, 5 UDP, 6 SCTP (7: VXLAN in a tunnel). */
constexpr uint32_t l4_of(unsigned i, uint32_t tcp, uint32_t udp, uint32_t sctp, bool *ok)
{
	switch ((i >> 4) & 7) {
	case 0:
		return 0;
	case 1:
		return tcp;
	case 2:
		return udp;
	case 4:
		return sctp;
	default:
		*ok = false;
		return 0;
	}
}

constexpr uint32_t ptype_entry(unsigned i)
{
	bool ok = true;
	const bool l4 = ((i >> 4) & 7) != 0;
	uint32_t l3 = 0;
	bool tunnel = false;
	switch (i & 0xF) {
	case 0x0:
		return l4 ? 0 : OVX_PTYPE_L2_ETHER;
	case 0x1: l3 = OVX_PTYPE_L3_IPV4; break;
	case 0x3: l3 = OVX_PTYPE_L3_IPV4_EXT; break;
	case 0x4: l3 = OVX_PTYPE_L3_IPV6; break;
	case 0xC: l3 = OVX_PTYPE_L3_IPV6_EXT; break;
	case 0x5: l3 = OVX_PTYPE_L3_IPV4 | OVX_PTYPE_TUNNEL_IP | OVX_PTYPE_INNER_L3_IPV6; tunnel = true; break;
	case 0x7: l3 = OVX_PTYPE_L3_IPV4_EXT | OVX_PTYPE_TUNNEL_IP | OVX_PTYPE_INNER_L3_IPV6; tunnel = true; break;
	case 0xD: l3 = OVX_PTYPE_L3_IPV4 | OVX_PTYPE_TUNNEL_IP | OVX_PTYPE_INNER_L3_IPV6_EXT; tunnel = true; break;
	case 0xF: l3 = OVX_PTYPE_L3_IPV4_EXT | OVX_PTYPE_TUNNEL_IP | OVX_PTYPE_INNER_L3_IPV6_EXT; tunnel = true; break;
	default:
		return 0;
	}
	const uint32_t l4v = tunnel ? l4_of(i, OVX_PTYPE_INNER_L4_TCP, OVX_PTYPE_INNER_L4_UDP, OVX_PTYPE_INNER_L4_SCTP, &ok)
				    : l4_of(i, OVX_PTYPE_L4_TCP, OVX_PTYPE_L4_UDP, OVX_PTYPE_L4_SCTP, &ok);
	return ok ? OVX_PTYPE_L2_ETHER | l3 | l4v : 0;
}

constexpr uint32_t ptype_tn_entry(unsigned i)
{
	const uint32_t outer = (i & 0x80) ? OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV4_EXT_UNKNOWN | OVX_PTYPE_L4_UDP |
						    OVX_PTYPE_TUNNEL_VXLAN | OVX_PTYPE_INNER_L2_ETHER
					  : OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV4_EXT_UNKNOWN | OVX_PTYPE_TUNNEL_GRE |
						    OVX_PTYPE_INNER_L2_ETHER;
	bool ok = true;
	const unsigned l4bits = (i >> 4) & 7;
	uint32_t l3 = 0;
	switch (i & 0xF) {
	case 0x0:
		return l4bits != 0 ? 0 : outer;
	case 0x1: l3 = OVX_PTYPE_INNER_L3_IPV4; break;
	case 0x3: l3 = OVX_PTYPE_INNER_L3_IPV4_EXT; break;
	case 0x4: l3 = OVX_PTYPE_INNER_L3_IPV6; break;
	case 0xC: l3 = OVX_PTYPE_INNER_L3_IPV6_EXT; break;
	case 0x5:
	case 0xD:
		/* The inner IPv4 of these is reported without its L4. */
		if (l4bits == 0 || l4bits == 1 || l4bits == 2)
			return outer | OVX_PTYPE_INNER_L3_IPV4;
		return 0;
	default:
		return 0;
	}
	const uint32_t l4v = l4_of(i, OVX_PTYPE_INNER_L4_TCP, OVX_PTYPE_INNER_L4_UDP, OVX_PTYPE_INNER_L4_SCTP, &ok);
	return ok ? outer | l3 | l4v : 0;
}

template <unsigned N, uint32_t (*F)(unsigned)> struct table {
	uint32_t v[N];
	constexpr table() : v()
	{
		for (unsigned i = 0; i < N; i++)
			v[i] = F(i);
	}
};
constexpr table<IXGBE_PACKET_TYPE_MAX, ptype_entry> ptype_gen;
constexpr table<IXGBE_PACKET_TYPE_TN_MAX, ptype_tn_entry> ptype_tn_gen;

static_assert(ptype_gen.v[0x11] == 0x111 && ptype_gen.v[0x2C] == 0x2C1 && ptype_gen.v[0x1D] == 0x01501011);
static_assert(ptype_tn_gen.v[0x11] == 0x01112091 && ptype_tn_gen.v[0x15] == 0x00112091 &&
	      ptype_tn_gen.v[0x91] == 0x01113291);

} // namespace

const uint32_t (&ptype_table)[IXGBE_PACKET_TYPE_MAX] = ptype_gen.v;
const uint32_t (&ptype_table_tn)[IXGBE_PACKET_TYPE_TN_MAX] = ptype_tn_gen.v;

uint32_t ixgbe_rxd_pkt_info_to_pkt_type(uint32_t pkt_info, uint16_t ptype_mask)
{
	if (unlikely(pkt_info & IXGBE_RXDADV_PKTTYPE_ETQF))
		return 0;
	const uint32_t v = (pkt_info >> IXGBE_RXDADV_PKTTYPE_SHIFT) & ptype_mask;
	if (v & IXGBE_PACKET_TYPE_TUNNEL_BIT)
		return ptype_table_tn[v & 0xFF];
	return ptype_table[v & 0x7F];
}

uint64_t ixgbe_rx_desc_to_ol_flags(uint32_t status, uint32_t pkt_info, uint64_t vlan_flags)
{
	uint64_t flags = error_to_pkt_flags_map[status >> 30];
	if ((status & IXGBE_RXDADV_STAT_OUTERIPCS) && (status & IXGBE_RXDADV_ERR_OUTERIPER))
		flags |= PKT_RX_EIP_CKSUM_BAD;
	if (status & IXGBE_RXDADV_STAT_SECP) {
		flags |= PKT_RX_SEC_OFFLOAD;
		if (status & IXGBE_RXDADV_ERR_IPSEC_MASK)
			flags |= PKT_RX_SEC_OFFLOAD_FAILED;
	}
	if (status & IXGBE_RXDADV_STAT_VP)
		flags |= vlan_flags;
	return flags | ip_rss_types_map[pkt_info & IXGBE_RXDADV_RSSTYPE_MASK];
}

namespace {

/* The status word, read before anything else of the descriptor. */
__ovx_always_inline uint32_t desc_status(const volatile ixgbe_rx_desc *d)
{
	return __atomic_load_n(const_cast<const uint32_t *>(&d->wb.status_error), __ATOMIC_ACQUIRE);
}

struct rx_words {
	uint32_t pkt_info, hash, status;
	uint16_t len, vlan;
};

__ovx_always_inline rx_words desc_words(const volatile ixgbe_rx_desc *d, uint32_t status)
{
	return rx_words{d->wb.pkt_info, d->wb.hash, status, d->wb.length, d->wb.vlan};
}

/* Flags, packet type, hash and tag of a finished packet into m. */
__ovx_always_inline void rx_convert(const ixgbe_rx_queue *rxq, ovx_mbuf *m, const rx_words &w)
{
	const uint64_t flags = ixgbe_rx_desc_to_ol_flags(w.status, w.pkt_info, rxq->vlan_flags);
	m->ol_flags = flags;
	m->packet_type = ixgbe_rxd_pkt_info_to_pkt_type(w.pkt_info, rxq->ptype_mask);
	if (flags & PKT_RX_RSS_HASH) {
		m->hash.rss = w.hash;
	} else if (flags & PKT_RX_FDIR) {
		m->hash.fdir.hash = uint16_t((w.hash >> 16) & IXGBE_ATR_HASH_MASK);
		m->hash.fdir.id = uint16_t(w.hash & 0xFFFF);
	}
	m->vlan_tci = w.vlan;
}

/* A buffer that holds no more than the check sequence carries no frame; one
 * said to hold more than its room would hand out memory past it. */
__ovx_always_inline bool rx_bad_len(const ixgbe_rx_queue *rxq, const ovx_mbuf *m, uint16_t len)
{
	return len <= rxq->crc_len || len > uint16_t(m->buf_len - IXGBE_RX_HEADROOM);
}

__ovx_always_inline void rx_post(volatile ixgbe_rx_desc *d, const ovx_mbuf *m)
{
	d->read.hdr_addr = 0;
	d->read.pkt_addr = m->buf_iova + IXGBE_RX_HEADROOM;
}

__ovx_always_inline void count_alloc_failed(const ixgbe_rx_queue *rxq, uint64_t n)
{
	__atomic_fetch_add(&ovx_eth_devices[rxq->port_id].data->rx_mbuf_alloc_failed, n, __ATOMIC_RELAXED);
}

__ovx_always_inline uint16_t next_index(const ixgbe_rx_queue *rxq, uint16_t idx)
{
	return uint16_t(idx + 1 == rxq->nb_rx_desc ? 0 : idx + 1);
}

__ovx_always_inline void prefetch_next(const ixgbe_rx_queue *rxq, uint16_t next)
{
	ovx_prefetch0(rxq->sw_ring[next].mbuf);
	if ((next & 3) == 0) {
		ovx_prefetch0(const_cast<const ixgbe_rx_desc *>(&rxq->rx_ring[next]));
		ovx_prefetch0(&rxq->sw_ring[next]);
	}
}

/* The buffer descriptor idx filled, with a fresh one posted in its place;
 * null (counted) when the pool has none: the descriptor stays done with
 * its buffer and the next burst retries it. */
__ovx_always_inline ovx_mbuf *rx_swap(ixgbe_rx_queue *rxq, uint16_t idx, volatile ixgbe_rx_desc *d)
{
	ovx_mbuf *nmb = ovx_mbuf_raw_alloc(rxq->pool);
	if (nmb == nullptr) {
		count_alloc_failed(rxq, 1);
		return nullptr;
	}
	ovx_mbuf *m = rxq->sw_ring[idx].mbuf;
	rxq->sw_ring[idx].mbuf = nmb;
	rx_post(d, nmb);
	return m;
}

/* Hands the held descriptors back once more than the free threshold are held:
 * the tail goes to the descriptor before `idx`. */
__ovx_always_inline void rx_release_held(ixgbe_rx_queue *rxq, uint16_t idx, uint16_t held)
{
	if (held > rxq->rx_free_thresh) {
		ovx_io_write32(rxq->rdt_reg, idx == 0 ? uint32_t(rxq->nb_rx_desc - 1) : uint32_t(idx - 1));
		held = 0;
	}
	rxq->nb_hold = held;
}

} // namespace

/* ---- plain receive ------------------------------------------------------------- */

uint16_t ixgbe_recv_pkts(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	auto *rxq = static_cast<ixgbe_rx_queue *>(rx_queue);
	uint16_t idx = rxq->rx_tail, nb_rx = 0, consumed = 0;
	while (nb_rx < nb_pkts) {
		volatile ixgbe_rx_desc *d = &rxq->rx_ring[idx];
		const uint32_t status = desc_status(d);
		if (!(status & IXGBE_RXDADV_STAT_DD))
			break;
		const rx_words w = desc_words(d, status);
		ovx_mbuf *m = rx_swap(rxq, idx, d);
		if (m == nullptr)
			break;
		consumed++;
		idx = next_index(rxq, idx);
		prefetch_next(rxq, idx);
		if (unlikely(rx_bad_len(rxq, m, w.len))) {
			ovx_pktmbuf_free_seg(m);
			rxq->rx_errors++;
			continue;
		}
		m->data_off = IXGBE_RX_HEADROOM;
		m->nb_segs = 1;
		m->next = nullptr;
		m->pkt_len = m->data_len = uint16_t(w.len - rxq->crc_len);
		m->port = rxq->port_id;
		rx_convert(rxq, m, w);
		rx_pkts[nb_rx++] = m;
	}
	rxq->rx_tail = idx;
	rx_release_held(rxq, idx, uint16_t(rxq->nb_hold + consumed));
	return nb_rx;
}

/* ---- bulk-allocation receive ---------------------------------------------------- */

namespace {

constexpr unsigned IXGBE_LOOK_AHEAD = 8;

/*
 * Scans up to 32 done descriptors from rx_tail in groups of 8 and stages
 * their buffers; the number of descriptors consumed. `*bad` marks staged
 * buffers whose length is not usable. The spare descriptors past the ring
 * end are zero, so the scan stops there without a wrap test.
 */
uint16_t rx_scan_hw_ring(ixgbe_rx_queue *rxq, uint32_t *bad)
{
	volatile ixgbe_rx_desc *d = &rxq->rx_ring[rxq->rx_tail];
	ixgbe_rx_entry *sw = &rxq->sw_ring[rxq->rx_tail];
	*bad = 0;
	if (!(desc_status(d) & IXGBE_RXDADV_STAT_DD))
		return 0;
	uint16_t found = 0;
	for (unsigned i = 0; i < OVX_PMD_IXGBE_RX_MAX_BURST; i += IXGBE_LOOK_AHEAD) {
		uint32_t s[IXGBE_LOOK_AHEAD];
		for (int j = IXGBE_LOOK_AHEAD - 1; j >= 0; j--)
			s[j] = d[i + j].wb.status_error;
		ovx_smp_rmb();
		unsigned done = 0;
		while (done < IXGBE_LOOK_AHEAD && (s[done] & IXGBE_RXDADV_STAT_DD))
			done++;
		for (unsigned j = 0; j < done; j++) {
			ovx_mbuf *m = sw[i + j].mbuf;
			const rx_words w = desc_words(&d[i + j], s[j]);
			if (unlikely(rx_bad_len(rxq, m, w.len))) {
				*bad |= 1u << (i + j);
				continue;
			}
			m->pkt_len = m->data_len = uint16_t(w.len - rxq->crc_len);
			rx_convert(rxq, m, w);
		}
		for (unsigned j = 0; j < IXGBE_LOOK_AHEAD; j++)
			rxq->stage[i + j] = sw[i + j].mbuf;
		found = uint16_t(found + done);
		if (done != IXGBE_LOOK_AHEAD)
			break;
	}
	for (unsigned i = 0; i < found; i++)
		sw[i].mbuf = nullptr;
	return found;
}

/* Takes rx_free_thresh buffers at once into the slots ending at
 * free_trigger and posts them; -ENOMEM (nothing taken) when the pool cannot
 * give them all. The caller writes the tail. */
int rx_alloc_bufs(ixgbe_rx_queue *rxq, bool set_port)
{
	const uint16_t first = uint16_t(rxq->free_trigger - (rxq->rx_free_thresh - 1));
	ixgbe_rx_entry *sw = &rxq->sw_ring[first];
	static_assert(sizeof(ixgbe_rx_entry) == sizeof(ovx_mbuf *));
	if (ovx_mempool_get_bulk(rxq->pool, reinterpret_cast<void **>(sw), rxq->rx_free_thresh) != 0)
		return -ENOMEM;
	volatile ixgbe_rx_desc *d = &rxq->rx_ring[first];
	if (!set_port) {
		for (unsigned i = 0; i < rxq->rx_free_thresh; i++) {
			ovx_mbuf *m = sw[i].mbuf;
			ovx_mbuf_refcnt_set(m, 1);
			m->next = nullptr;
			m->data_off = IXGBE_RX_HEADROOM;
			m->nb_segs = 1;
			rx_post(&d[i], m);
		}
		return 0;
	}
	/* A buffer comes out of its pool with no next segment: the rest of
	 * its arming is the one word of its first line. */
	const uint64_t rearm = ethdev::rearm_word(IXGBE_RX_HEADROOM, rxq->port_id);
	for (unsigned i = 0; i < rxq->rx_free_thresh; i++) {
		if (i + 1 < rxq->rx_free_thresh)
			ovx_prefetch0_write(sw[i + 1].mbuf);
		ovx_mbuf *m = sw[i].mbuf;
		ethdev::rearm(m, rearm);
		rx_post(&d[i], m);
	}
	return 0;
}

/* Moves free_trigger on by one block, after the block's tail write. */
__ovx_always_inline void rx_advance_trigger(ixgbe_rx_queue *rxq)
{
	ovx_io_write32(rxq->rdt_reg, rxq->free_trigger);
	rxq->free_trigger = uint16_t(rxq->free_trigger + rxq->rx_free_thresh);
	if (rxq->free_trigger >= rxq->nb_rx_desc)
		rxq->free_trigger = uint16_t(rxq->rx_free_thresh - 1);
}

__ovx_always_inline uint16_t rx_from_stage(ixgbe_rx_queue *rxq, ovx_mbuf **rx_pkts, uint16_t n)
{
	return ethdev::stage_take(rxq->stage, rxq->stage_next, rxq->stage_count, rx_pkts, n);
}

uint16_t rx_recv_pkts(ixgbe_rx_queue *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	if (rxq->stage_count != 0)
		return rx_from_stage(rxq, rx_pkts, nb_pkts);
	uint32_t bad = 0;
	const uint16_t found = rx_scan_hw_ring(rxq, &bad);
	rxq->stage_next = 0;
	rxq->stage_count = found;
	rxq->rx_tail = uint16_t(rxq->rx_tail + found);
	if (rxq->rx_tail > rxq->free_trigger) {
		if (rx_alloc_bufs(rxq, true) != 0) {
			PMD_NAMED_LOG(DEBUG, "ixgbe_rx_alloc_bufs", "RX mbuf alloc failed port_id=%u queue_id=%u\n",
				      rxq->port_id, rxq->queue_id);
			count_alloc_failed(rxq, rxq->rx_free_thresh);
			/* Undo the scan: the descriptors keep their buffers
			 * and are seen again by the next burst. */
			rxq->stage_count = 0;
			rxq->rx_tail = uint16_t(rxq->rx_tail - found);
			for (uint16_t i = 0; i < found; i++)
				rxq->sw_ring[rxq->rx_tail + i].mbuf = rxq->stage[i];
			return 0;
		}
		rx_advance_trigger(rxq);
	}
	if (unlikely(bad != 0))
		rxq->stage_count = ethdev::stage_drop_bad(rxq->stage, found, bad, rxq->rx_errors);
	if (rxq->rx_tail >= rxq->nb_rx_desc)
		rxq->rx_tail = 0;
	return rxq->stage_count != 0 ? rx_from_stage(rxq, rx_pkts, nb_pkts) : 0;
}

} // namespace

uint16_t ixgbe_recv_pkts_bulk_alloc(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	auto *rxq = static_cast<ixgbe_rx_queue *>(rx_queue);
	return ethdev::burst_in_chunks(rx_pkts, nb_pkts, OVX_PMD_IXGBE_RX_MAX_BURST,
				       [rxq](ovx_mbuf **p, uint16_t n) { return rx_recv_pkts(rxq, p, n); });
}

/* ---- multi-descriptor receive ---------------------------------------------------- */

namespace {


/* Drops a chain that cannot be delivered, with every buffer in it. */
__ovx_always_inline void rx_drop_chain(ixgbe_rx_queue *rxq, ovx_mbuf *first)
{
	ovx_pktmbuf_free(first);
	rxq->rx_errors++;
}

/* Removes the check sequence from a finished chain ending in m; false when
 * the chain is too short to carry one (the caller drops it). */
bool rx_trim_crc(ixgbe_rx_queue *rxq, ovx_mbuf *first, ovx_mbuf *m)
{
	const uint16_t crc = rxq->crc_len;
	if (first->pkt_len <= crc)
		return false;
	if (crc == 0)
		return true;
	first->pkt_len -= crc;
	if (m->data_len > crc) {
		m->data_len = uint16_t(m->data_len - crc);
		return true;
	}
	/* m holds only (part of) the check sequence: the rest ends the
	 * segment before it, found by walking the chain (m is not first). */
	ovx_mbuf *prev = first;
	while (prev->next != m)
		prev = prev->next;
	const uint16_t rest = uint16_t(crc - m->data_len);
	if (prev->data_len < rest)
		return false;
	prev->data_len = uint16_t(prev->data_len - rest);
	prev->next = nullptr;
	first->nb_segs--;
	ovx_pktmbuf_free_seg(m);
	return true;
}

template <bool bulk> uint16_t recv_pkts_lro(ixgbe_rx_queue *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	uint16_t idx = rxq->rx_tail, nb_rx = 0, prev_idx = idx;
	uint16_t held = rxq->nb_hold;
	while (nb_rx < nb_pkts) {
		volatile ixgbe_rx_desc *d = &rxq->rx_ring[idx];
		const uint32_t status = desc_status(d);
		if (!(status & IXGBE_RXDADV_STAT_DD))
			break;
		const rx_words w = desc_words(d, status);
		ovx_mbuf *rxm;
		if constexpr (bulk) {
			if (held > rxq->rx_free_thresh) {
				if (rx_alloc_bufs(rxq, false) != 0) {
					count_alloc_failed(rxq, 1);
					break;
				}
				rx_advance_trigger(rxq);
				held = uint16_t(held - rxq->rx_free_thresh);
			}
			/* The block refill posts a buffer here later. */
			rxm = rxq->sw_ring[idx].mbuf;
			rxq->sw_ring[idx].mbuf = nullptr;
		} else {
			rxm = rx_swap(rxq, idx, d);
			if (rxm == nullptr)
				break;
		}
		held++;
		const uint16_t next = next_index(rxq, idx);
		prefetch_next(rxq, next);
		rxm->data_off = IXGBE_RX_HEADROOM;
		rxm->next = nullptr;
		rxm->data_len = w.len;
		prev_idx = idx;
		const uint16_t cur = idx;
		idx = next;

		const bool eop = (status & IXGBE_RXDADV_STAT_EOP) != 0;
		ovx_mbuf *first = rxq->sw_sc_ring[cur].fbuf;
		rxq->sw_sc_ring[cur].fbuf = nullptr;
		if (first == nullptr) {
			first = rxm;
			first->pkt_len = rxm->data_len;
			first->nb_segs = 1;
		} else {
			first->pkt_len += rxm->data_len;
			first->nb_segs++;
		}
		if (unlikely(w.len > uint16_t(rxm->buf_len - IXGBE_RX_HEADROOM) || first->pkt_len > IXGBE_RX_CHAIN_MAX)) {
			rx_drop_chain(rxq, first);
			continue;
		}
		if (!eop) {
			uint16_t nextp = next;
			if (w.pkt_info & IXGBE_RXDADV_RSCCNT_MASK)
				nextp = uint16_t((status & IXGBE_RXDADV_NEXTP_MASK) >> IXGBE_RXDADV_NEXTP_SHIFT);
			/* The continuation must be a descriptor of the ring that
			 * holds a buffer and no other packet: anything else
			 * would index past the software rings or splice two
			 * chains. */
			if (unlikely(nextp >= rxq->nb_rx_desc || rxq->sw_ring[nextp].mbuf == nullptr ||
				     rxq->sw_sc_ring[nextp].fbuf != nullptr || nextp == cur)) {
				rx_drop_chain(rxq, first);
				continue;
			}
			ovx_prefetch0(rxq->sw_ring[nextp].mbuf);
			rxm->next = rxq->sw_ring[nextp].mbuf;
			rxq->sw_sc_ring[nextp].fbuf = first;
			continue;
		}
		if (unlikely(!rx_trim_crc(rxq, first, rxm))) {
			rx_drop_chain(rxq, first);
			continue;
		}
		first->port = rxq->port_id;
		rx_convert(rxq, first, w);
		ovx_prefetch0(static_cast<uint8_t *>(first->buf_addr) + first->data_off);
		rx_pkts[nb_rx++] = first;
	}
	rxq->rx_tail = idx;
	if constexpr (!bulk) {
		if (held > rxq->rx_free_thresh) {
			ovx_io_write32(rxq->rdt_reg, prev_idx);
			held = 0;
		}
	}
	rxq->nb_hold = held;
	return nb_rx;
}

} // namespace

uint16_t ixgbe_recv_pkts_lro_single_alloc(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	return recv_pkts_lro<false>(static_cast<ixgbe_rx_queue *>(rx_queue), rx_pkts, nb_pkts);
}

uint16_t ixgbe_recv_pkts_lro_bulk_alloc(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	return recv_pkts_lro<true>(static_cast<ixgbe_rx_queue *>(rx_queue), rx_pkts, nb_pkts);
}

/* ---- receive-path choice ----------------------------------------------------------- */

bool ixgbe_rx_burst_is_scalar(eth_rx_burst_t fn)
{
	return fn == ixgbe_recv_pkts || fn == ixgbe_recv_pkts_bulk_alloc || fn == ixgbe_recv_pkts_lro_single_alloc ||
	       fn == ixgbe_recv_pkts_lro_bulk_alloc;
}

void ixgbe_set_rx_function(ovx_eth_dev *dev)
{
	static const char *const name = "ixgbe_set_rx_function";
	ixgbe_adapter *ad = adapter_of(dev);
	const uint16_t port = dev->data->port_id;
	if (ixgbe_rx_vec_dev_conf_condition_check(dev) != 0 || !ad->rx_bulk_alloc_ok) {
		PMD_NAMED_LOG(DEBUG, name,
			      "Port[%d] doesn't meet Vector Rx preconditions or OVX_IXGBE_INC_VECTOR is not enabled\n",
			      port);
		ad->rx_vector_ok = 0;
	}
	eth_rx_burst_t fn;
	if (dev->data->lro) {
		if (ad->rx_bulk_alloc_ok) {
			PMD_NAMED_LOG(DEBUG, name, "LRO is requested. Using a bulk allocation version\n");
			fn = ixgbe_recv_pkts_lro_bulk_alloc;
		} else {
			PMD_NAMED_LOG(DEBUG, name, "LRO is requested. Using a single allocation version\n");
			fn = ixgbe_recv_pkts_lro_single_alloc;
		}
	} else if (dev->data->scattered_rx) {
		if (ad->rx_vector_ok) {
			PMD_NAMED_LOG(DEBUG, name, "Using Vector Scattered Rx callback (port=%d).\n", port);
			fn = ixgbe_recv_scattered_pkts_vec;
		} else if (ad->rx_bulk_alloc_ok) {
			PMD_NAMED_LOG(DEBUG, name, "Using a Scattered with bulk allocation callback (port=%d).\n", port);
			fn = ixgbe_recv_pkts_lro_bulk_alloc;
		} else {
			PMD_NAMED_LOG(DEBUG, name,
				      "Using Regualr (non-vector, single allocation) Scattered Rx callback (port=%d).\n",
				      port);
			fn = ixgbe_recv_pkts_lro_single_alloc;
		}
	} else if (ad->rx_vector_ok) {
		PMD_NAMED_LOG(DEBUG, name, "Vector rx enabled, please make sure RX burst size no less than %d (port=%d).\n",
			      IXGBE_VPMD_DESCS_PER_LOOP, port);
		fn = ixgbe_recv_pkts_vec;
	} else if (ad->rx_bulk_alloc_ok) {
		PMD_NAMED_LOG(DEBUG, name,
			      "Rx Burst Bulk Alloc Preconditions are satisfied. Rx Burst Bulk Alloc function will be used "
			      "on port=%d.\n",
			      port);
		fn = ixgbe_recv_pkts_bulk_alloc;
	} else {
		PMD_NAMED_LOG(DEBUG, name,
			      "Rx Burst Bulk Alloc Preconditions are not satisfied, or Scattered Rx is requested "
			      "(port=%d).\n",
			      port);
		fn = ixgbe_recv_pkts;
	}
	const uint8_t ipsec = (dev->data->conf.rxmode.offloads & OVX_ETH_RX_OFFLOAD_SECURITY) != 0;
	const uint8_t vector = fn == ixgbe_recv_pkts_vec || fn == ixgbe_recv_scattered_pkts_vec;
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		auto *rxq = static_cast<ixgbe_rx_queue *>(dev->data->rx_queues[i]);
		if (rxq != nullptr) {
			rxq->vector_rx = vector;
			rxq->ipsec_rx = ipsec;
		}
	}
	__atomic_store_n(&dev->rx_burst, fn, __ATOMIC_RELAXED);
}

} // namespace ovx::ixgbe
