/*
 * 40 GbE scalar bursts: receive descriptors into packet buffers (packet
 * type, checksum, tag, hash and flow-director results) with the refill of
 * the ring, and packet buffers into data and context descriptors with the
 * reclaim of completed ones, plus the transmit prepare that writes the
 * pseudo-header sums the checksum offloads start from.
 *
 * A queue belongs to one lcore between start and stop. The done bit of a
 * receive descriptor is read with acquire before the rest of it; every
 * tail-register write goes through the runtime's register helper, whose
 * store barrier orders the descriptor writes before it.
 */
#include "i40e_rxtx.h"

#include <errno.h>
#include <string.h>

#include "i40e_osdep.h"
#include "i40e_rxtx_vec.h"
#include "ovx_errno.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_io.h"
#include "ovx_mbuf.h"
#include "ovx_prefetch.h"

namespace ovx::i40e {

/* ---- packet types ---------------------------------------------------------- */

namespace {

/* The seven L4 kinds of a group, in the order of the hardware's numbering
 * (the fourth, "none", is an empty slot). */
constexpr uint32_t outer_l4[7] = {OVX_PTYPE_L4_FRAG, OVX_PTYPE_L4_NONFRAG, OVX_PTYPE_L4_UDP, 0,
				  OVX_PTYPE_L4_TCP,  OVX_PTYPE_L4_SCTP,    OVX_PTYPE_L4_ICMP};
constexpr uint32_t inner_l4[7] = {OVX_PTYPE_INNER_L4_FRAG, OVX_PTYPE_INNER_L4_NONFRAG, OVX_PTYPE_INNER_L4_UDP, 0,
				  OVX_PTYPE_INNER_L4_TCP,  OVX_PTYPE_INNER_L4_SCTP,    OVX_PTYPE_INNER_L4_ICMP};

struct ptype_rows {
	uint32_t v[256];
};

constexpr void l4_group(ptype_rows &t, unsigned first, uint32_t base, const uint32_t (&kinds)[7])
{
	for (unsigned i = 0; i < 7; i++)
		t.v[first + i] = kinds[i] == 0 ? 0 : base | kinds[i];
}

/* 66 rows of one outer IP version from `first`: plain, IP in IP, GRE/NAT,
 * GRE/NAT with inner Ethernet, with inner Ethernet and VLAN. */
constexpr void outer_ip(ptype_rows &t, unsigned first, uint32_t outer)
{
	const uint32_t in4 = OVX_PTYPE_INNER_L3_IPV4_EXT_UNKNOWN, in6 = OVX_PTYPE_INNER_L3_IPV6_EXT_UNKNOWN;
	l4_group(t, first, outer, outer_l4);
	l4_group(t, first + 7, outer | OVX_PTYPE_TUNNEL_IP | in4, inner_l4);
	l4_group(t, first + 14, outer | OVX_PTYPE_TUNNEL_IP | in6, inner_l4);
	const uint32_t grenat[3] = {OVX_PTYPE_TUNNEL_GRENAT, OVX_PTYPE_TUNNEL_GRENAT | OVX_PTYPE_INNER_L2_ETHER,
				    OVX_PTYPE_TUNNEL_GRENAT | OVX_PTYPE_INNER_L2_ETHER_VLAN};
	for (unsigned g = 0; g < 3; g++) {
		const unsigned at = first + 21 + 15 * g;
		t.v[at] = outer | grenat[g];
		l4_group(t, at + 1, outer | grenat[g] | in4, inner_l4);
		l4_group(t, at + 8, outer | grenat[g] | in6, inner_l4);
	}
}

constexpr ptype_rows build_type_table()
{
	ptype_rows t{};
	t.v[1] = OVX_PTYPE_L2_ETHER;
	t.v[2] = OVX_PTYPE_L2_ETHER_TIMESYNC;
	t.v[6] = OVX_PTYPE_L2_ETHER_LLDP;
	t.v[11] = OVX_PTYPE_L2_ETHER_ARP;
	outer_ip(t, 22, OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV4_EXT_UNKNOWN);
	outer_ip(t, 88, OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV6_EXT_UNKNOWN);
	t.v[154] = OVX_PTYPE_L2_ETHER_NSH;
	const uint32_t nsh_l4[6] = {OVX_PTYPE_L4_FRAG, OVX_PTYPE_L4_NONFRAG, OVX_PTYPE_L4_UDP,
				    OVX_PTYPE_L4_TCP,  OVX_PTYPE_L4_SCTP,    OVX_PTYPE_L4_ICMP};
	for (unsigned i = 0; i < 6; i++) {
		t.v[155 + i] = OVX_PTYPE_L2_ETHER_NSH | OVX_PTYPE_L3_IPV4_EXT_UNKNOWN | nsh_l4[i];
		t.v[161 + i] = OVX_PTYPE_L2_ETHER_NSH | OVX_PTYPE_L3_IPV6_EXT_UNKNOWN | nsh_l4[i];
	}
	return t;
}

constexpr ptype_rows default_rows = build_type_table();
static_assert(default_rows.v[24] == 0x291 && default_rows.v[26] == 0x191 && default_rows.v[25] == 0);
static_assert(default_rows.v[29] == 0x03401091 && default_rows.v[43] == 0x6091 && default_rows.v[63] == 0x01416091);
static_assert(default_rows.v[90] == 0x2E1 && default_rows.v[109] == 0x60E1 && default_rows.v[139] == 0x260E1);
static_assert(default_rows.v[154] == 0x5 && default_rows.v[160] == 0x595 && default_rows.v[166] == 0x5E5);
static_assert(default_rows.v[167] == 0 && default_rows.v[255] == 0);

constexpr uint32_t supported_ptypes[] = {
	OVX_PTYPE_L2_ETHER,
	OVX_PTYPE_L2_ETHER_TIMESYNC,
	OVX_PTYPE_L2_ETHER_LLDP,
	OVX_PTYPE_L2_ETHER_ARP,
	OVX_PTYPE_L3_IPV4_EXT_UNKNOWN,
	OVX_PTYPE_L3_IPV6_EXT_UNKNOWN,
	OVX_PTYPE_L4_FRAG,
	OVX_PTYPE_L4_ICMP,
	OVX_PTYPE_L4_NONFRAG,
	OVX_PTYPE_L4_SCTP,
	OVX_PTYPE_L4_TCP,
	OVX_PTYPE_L4_UDP,
	OVX_PTYPE_TUNNEL_GRENAT,
	OVX_PTYPE_TUNNEL_IP,
	OVX_PTYPE_INNER_L2_ETHER,
	OVX_PTYPE_INNER_L2_ETHER_VLAN,
	OVX_PTYPE_INNER_L3_IPV4_EXT_UNKNOWN,
	OVX_PTYPE_INNER_L3_IPV6_EXT_UNKNOWN,
	OVX_PTYPE_INNER_L4_FRAG,
	OVX_PTYPE_INNER_L4_ICMP,
	OVX_PTYPE_INNER_L4_NONFRAG,
	OVX_PTYPE_INNER_L4_SCTP,
	OVX_PTYPE_INNER_L4_TCP,
	OVX_PTYPE_INNER_L4_UDP,
	OVX_PTYPE_UNKNOWN,
};
static_assert(sizeof(supported_ptypes) / sizeof(supported_ptypes[0]) == 25);

} // namespace

const uint32_t type_table[256] = {
#define R(i) default_rows.v[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
	R64(0), R64(64), R64(128), R64(192),
#undef R64
#undef R8
#undef R
};

void i40e_set_default_ptype_table(uint32_t *ptype_map)
{
	memcpy(ptype_map, type_table, sizeof(type_table));
}

/* ---- receive --------------------------------------------------------------- */

namespace {

constexpr int I40E_RX_DESC_AVAIL = 0, I40E_RX_DESC_DONE = 1, I40E_RX_DESC_UNAVAIL = 2;

struct rx_words {
	uint64_t q0, q1, q2, q3;
};

__ovx_always_inline uint64_t desc_qw1(const volatile i40e_32byte_rx_desc *d)
{
	return __atomic_load_n(const_cast<const uint64_t *>(&d->wb.qword1), __ATOMIC_ACQUIRE);
}

/* The rest of a descriptor whose done bit was seen in `q1`. */
__ovx_always_inline rx_words desc_words(const volatile i40e_32byte_rx_desc *d, uint64_t q1)
{
	return rx_words{d->wb.qword0, q1, d->wb.qword2, d->wb.qword3};
}

__ovx_always_inline uint16_t desc_len(uint64_t q1)
{
	return uint16_t((q1 >> I40E_RX_DESC_LENGTH_PBUF_SHIFT) & I40E_RX_DESC_LENGTH_PBUF_MASK);
}

__ovx_always_inline uint64_t rx_vlan(ovx_mbuf *m, const rx_words &w)
{
	uint64_t flags = 0;
	m->vlan_tci = 0;
	if (w.q1 & I40E_RX_DESC_STATUS_L2TAG1P) {
		flags = PKT_RX_VLAN | PKT_RX_VLAN_STRIPPED;
		m->vlan_tci = uint16_t(w.q0 >> I40E_RX_DESC_QW0_L2TAG1_SHIFT);
	}
	if (w.q2 & I40E_RX_DESC_EXT_STATUS_L2TAG2P) {
		flags |= PKT_RX_QINQ_STRIPPED;
		m->vlan_tci_outer = m->vlan_tci;
		m->vlan_tci = uint16_t(w.q2 >> I40E_RX_DESC_QW2_L2TAG2_2_SHIFT);
	} else {
		m->vlan_tci_outer = 0;
	}
	return flags;
}

__ovx_always_inline uint64_t rx_checksum(uint64_t q1)
{
	if ((q1 & I40E_RX_DESC_ERROR_MASK) == 0)
		return PKT_RX_IP_CKSUM_GOOD | PKT_RX_L4_CKSUM_GOOD;
	uint64_t flags = (q1 & I40E_RX_DESC_ERROR_IPE) ? PKT_RX_IP_CKSUM_BAD : PKT_RX_IP_CKSUM_GOOD;
	flags |= (q1 & I40E_RX_DESC_ERROR_L4E) ? PKT_RX_L4_CKSUM_BAD : PKT_RX_L4_CKSUM_GOOD;
	if (q1 & I40E_RX_DESC_ERROR_EIPE)
		flags |= PKT_RX_EIP_CKSUM_BAD;
	return flags;
}

__ovx_always_inline uint64_t rx_fdir(ovx_mbuf *m, const rx_words &w)
{
	uint64_t flags = PKT_RX_FDIR;
	const uint64_t flexbh = (w.q2 >> I40E_RX_DESC_EXT_STATUS_FLEXBH_SHIFT) & 3;
	const uint64_t flexbl = (w.q2 >> I40E_RX_DESC_EXT_STATUS_FLEXBL_SHIFT) & 3;
	if (flexbh == I40E_RX_DESC_FLEXBH_FD_ID) {
		m->hash.fdir.hi = uint32_t(w.q3 >> I40E_RX_DESC_QW3_HI_SHIFT);
		flags |= PKT_RX_FDIR_ID;
	} else if (flexbh == I40E_RX_DESC_FLEXBH_FLEX) {
		m->hash.fdir.hi = uint32_t(w.q3 >> I40E_RX_DESC_QW3_HI_SHIFT);
		flags |= PKT_RX_FDIR_FLX;
	}
	if (flexbl == I40E_RX_DESC_FLEXBL_FLEX) {
		m->hash.fdir.lo = uint32_t(w.q3);
		flags |= PKT_RX_FDIR_FLX;
	}
	return flags;
}

/* Packet type, tags, checksum, hash and flow-director results into m. */
__ovx_always_inline void rx_translate(const i40e_rx_queue *rxq, ovx_mbuf *m, const rx_words &w)
{
	uint64_t flags = rx_vlan(m, w) | rx_checksum(w.q1);
	if (((w.q1 & I40E_RX_DESC_STATUS_FLTSTAT_MASK) >> I40E_RX_DESC_STATUS_FLTSTAT_SHIFT) ==
	    I40E_RX_DESC_FLTSTAT_RSS_HASH) {
		flags |= PKT_RX_RSS_HASH;
		m->hash.rss = uint32_t(w.q0 >> I40E_RX_DESC_QW0_RSS_SHIFT);
	}
	if (w.q1 & I40E_RX_DESC_STATUS_FLM)
		flags |= rx_fdir(m, w);
	m->packet_type = rxq->ptype_map[(w.q1 >> I40E_RX_DESC_PTYPE_SHIFT) & I40E_RX_DESC_PTYPE_MASK];
	m->ol_flags = flags;
}

/* A buffer that holds no more than the check sequence carries no frame;
 * one said to hold more than its room would hand out memory past it. */
__ovx_always_inline bool rx_bad_len(const i40e_rx_queue *rxq, uint16_t len)
{
	return (rxq->crc_len != 0 && len <= rxq->crc_len) || len > rxq->buf_len;
}

__ovx_always_inline void rx_post(volatile i40e_32byte_rx_desc *d, const ovx_mbuf *m)
{
	d->read.hdr_addr = 0;
	d->read.pkt_addr = m->buf_iova + I40E_RX_HEADROOM;
}

__ovx_always_inline void count_alloc_failed(const i40e_rx_queue *rxq, uint64_t n)
{
	__atomic_fetch_add(&ovx_eth_devices[rxq->port_id].data->rx_mbuf_alloc_failed, n, __ATOMIC_RELAXED);
}

/* Hands held descriptors back once more than the free threshold are held. */
__ovx_always_inline void rx_release_held(i40e_rx_queue *rxq, uint16_t idx, uint16_t consumed)
{
	uint16_t held = uint16_t(rxq->rx_held + consumed);
	if (held > rxq->rx_free_thresh) {
		ovx_io_write32(rxq->tail_reg, idx == 0 ? uint32_t(rxq->nb_rx_desc - 1) : uint32_t(idx - 1));
		held = 0;
	}
	rxq->rx_held = held;
}

/*
 * One done descriptor at *idx: its words, the buffer it filled, and a fresh
 * buffer posted in its place. Null when the descriptor is not done or the
 * pool is empty (counted; the descriptor stays with its buffer).
 */
__ovx_always_inline ovx_mbuf *rx_take(i40e_rx_queue *rxq, uint16_t *idx, rx_words *w)
{
	volatile i40e_32byte_rx_desc *d = &rxq->rx_ring[*idx];
	const uint64_t q1 = desc_qw1(d);
	if (!(q1 & I40E_RX_DESC_STATUS_DD))
		return nullptr;
	ovx_mbuf *nmb = ovx_mbuf_raw_alloc(rxq->pool);
	if (nmb == nullptr) {
		count_alloc_failed(rxq, 1);
		return nullptr;
	}
	*w = desc_words(d, q1);
	ovx_mbuf *m = rxq->sw_ring[*idx];
	rxq->sw_ring[*idx] = nmb;
	uint16_t next = uint16_t(*idx + 1);
	if (next == rxq->nb_rx_desc)
		next = 0;
	ovx_prefetch0(rxq->sw_ring[next]);
	if ((next & 3) == 0) {
		ovx_prefetch0(&rxq->rx_ring[next]);
		ovx_prefetch0(&rxq->sw_ring[next]);
	}
	rx_post(d, nmb);
	*idx = next;
	return m;
}

} // namespace

uint16_t i40e_recv_pkts(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	auto *rxq = static_cast<i40e_rx_queue *>(rx_queue);
	uint16_t idx = rxq->rx_next, nb_rx = 0, consumed = 0;
	while (nb_rx < nb_pkts) {
		rx_words w;
		ovx_mbuf *m = rx_take(rxq, &idx, &w);
		if (m == nullptr)
			break;
		consumed++;
		const uint16_t len = desc_len(w.q1);
		if (unlikely(rx_bad_len(rxq, len))) {
			ovx_pktmbuf_free_seg(m);
			rxq->rx_errors++;
			continue;
		}
		m->data_off = I40E_RX_HEADROOM;
		m->nb_segs = 1;
		m->next = nullptr;
		m->pkt_len = m->data_len = uint16_t(len - rxq->crc_len);
		m->port = rxq->port_id;
		rx_translate(rxq, m, w);
		rx_pkts[nb_rx++] = m;
	}
	rxq->rx_next = idx;
	rx_release_held(rxq, idx, consumed);
	return nb_rx;
}

namespace {

/* Drops a chain whose bytes cannot hold the check sequence. */
__ovx_always_inline void rx_drop_chain(i40e_rx_queue *rxq, ovx_mbuf *first)
{
	ovx_pktmbuf_free(first);
	rxq->rx_errors++;
}

/* The most bytes a chain of the queue may hold: its longest frame (the
 * controller's when the queue has none yet) and the check sequence. */
constexpr uint32_t I40E_FRAME_SIZE_MAX = 9728;
__ovx_always_inline uint32_t rx_chain_limit(const i40e_rx_queue *rxq)
{
	return uint32_t(rxq->max_pkt_len != 0 ? rxq->max_pkt_len : I40E_FRAME_SIZE_MAX) + rxq->crc_len;
}

/* Removes the check sequence from a finished chain; false when the chain
 * is too short to carry one (the caller drops it). */
__ovx_always_inline bool rx_trim_crc(i40e_rx_queue *rxq, ovx_mbuf *first, ovx_mbuf *last_seg, ovx_mbuf *m)
{
	const uint16_t crc = rxq->crc_len;
	if (crc == 0)
		return true;
	if (first->pkt_len <= crc)
		return false;
	const uint16_t mlen = m->data_len;
	if (mlen > crc) {
		m->data_len = uint16_t(mlen - crc);
		first->pkt_len -= crc;
		return true;
	}
	/* m holds only (part of) the check sequence: the rest is at the end
	 * of the buffer before it. m is not the first (pkt_len > crc). */
	const uint16_t rest = uint16_t(crc - mlen);
	if (last_seg->data_len < rest)
		return false;
	ovx_pktmbuf_free_seg(m);
	first->nb_segs--;
	first->pkt_len -= crc;
	last_seg->data_len = uint16_t(last_seg->data_len - rest);
	last_seg->next = nullptr;
	return true;
}

} // namespace

uint16_t i40e_recv_scattered_pkts(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	auto *rxq = static_cast<i40e_rx_queue *>(rx_queue);
	uint16_t idx = rxq->rx_next, nb_rx = 0, consumed = 0;
	ovx_mbuf *first = rxq->first_seg, *last_seg = rxq->last_seg;
	while (nb_rx < nb_pkts) {
		rx_words w;
		ovx_mbuf *m = rx_take(rxq, &idx, &w);
		if (m == nullptr)
			break;
		consumed++;
		m->data_len = desc_len(w.q1);
		m->data_off = I40E_RX_HEADROOM;
		m->next = nullptr;
		if (unlikely(m->data_len > rxq->buf_len)) {
			/* The frame so far goes with it; what follows of it, if
			 * anything, starts a frame of its own. */
			if (first != nullptr)
				rx_drop_chain(rxq, first);
			ovx_pktmbuf_free_seg(m);
			if (first == nullptr)
				rxq->rx_errors++;
			first = last_seg = nullptr;
			continue;
		}
		if (first == nullptr) {
			first = m;
			first->nb_segs = 1;
			first->pkt_len = m->data_len;
		} else {
			first->nb_segs++;
			first->pkt_len += m->data_len;
			last_seg->next = m;
		}
		if (!(w.q1 & I40E_RX_DESC_STATUS_EOF)) {
			/* A chain past the longest frame the queue takes has lost
			 * its end (a device that never sets it would otherwise
			 * chain the whole pool): dropped, and the next descriptor
			 * starts a frame. */
			if (unlikely(first->pkt_len > rx_chain_limit(rxq))) {
				rx_drop_chain(rxq, first);
				first = last_seg = nullptr;
				continue;
			}
			last_seg = m;
			continue;
		}
		if (unlikely(!rx_trim_crc(rxq, first, last_seg, m))) {
			rx_drop_chain(rxq, first);
			first = last_seg = nullptr;
			continue;
		}
		first->port = rxq->port_id;
		rx_translate(rxq, first, w);
		ovx_prefetch0(static_cast<uint8_t *>(first->buf_addr) + first->data_off);
		rx_pkts[nb_rx++] = first;
		first = last_seg = nullptr;
	}
	rxq->rx_next = idx;
	rxq->first_seg = first;
	rxq->last_seg = last_seg;
	rx_release_held(rxq, idx, consumed);
	return nb_rx;
}

namespace {

constexpr unsigned I40E_LOOK_AHEAD = 8;

/*
 * Scans up to 32 done descriptors from rx_next in blocks of 8 and stages
 * their buffers; the number of descriptors consumed. `*bad` marks staged
 * buffers whose length cannot hold the check sequence. Only a run of done
 * descriptors from the block's first counts, so a descriptor the device
 * has not finished is never handed out.
 */
uint16_t rx_scan_hw_ring(i40e_rx_queue *rxq, uint32_t *bad)
{
	volatile i40e_32byte_rx_desc *d = &rxq->rx_ring[rxq->rx_next];
	ovx_mbuf **sw = &rxq->sw_ring[rxq->rx_next];
	if (!(desc_qw1(d) & I40E_RX_DESC_STATUS_DD))
		return 0;
	uint16_t found = 0;
	*bad = 0;
	for (unsigned i = 0; i < OVX_PMD_I40E_RX_MAX_BURST; i += I40E_LOOK_AHEAD) {
		uint64_t q1[I40E_LOOK_AHEAD];
		for (int j = I40E_LOOK_AHEAD - 1; j >= 0; j--)
			q1[j] = desc_qw1(&d[i + j]);
		ovx_smp_rmb();
		unsigned done = 0;
		while (done < I40E_LOOK_AHEAD && (q1[done] & I40E_RX_DESC_STATUS_DD))
			done++;
		for (unsigned j = 0; j < done; j++) {
			ovx_mbuf *m = sw[i + j];
			const rx_words w = desc_words(&d[i + j], q1[j]);
			const uint16_t len = desc_len(q1[j]);
			if (unlikely(rx_bad_len(rxq, len))) {
				*bad |= 1u << (i + j);
				continue;
			}
			m->pkt_len = m->data_len = uint16_t(len - rxq->crc_len);
			rx_translate(rxq, m, w);
		}
		for (unsigned j = 0; j < I40E_LOOK_AHEAD; j++)
			rxq->stage[i + j] = sw[i + j];
		found = uint16_t(found + done);
		if (done != I40E_LOOK_AHEAD)
			break;
	}
	for (unsigned i = 0; i < found; i++)
		sw[i] = nullptr;
	return found;
}

/* Refills rx_free_thresh slots ending at refill_trigger in one pool operation. */
int rx_alloc_bufs(i40e_rx_queue *rxq)
{
	const uint16_t first = uint16_t(rxq->refill_trigger - (rxq->rx_free_thresh - 1));
	ovx_mbuf **sw = &rxq->sw_ring[first];
	if (ovx_mempool_get_bulk(rxq->pool, reinterpret_cast<void **>(sw), rxq->rx_free_thresh) != 0)
		return -ENOMEM;
	volatile i40e_32byte_rx_desc *d = &rxq->rx_ring[first];
	/* A buffer comes out of its pool with no next segment: the rest of
	 * its arming is the one word of its first line. */
	const uint64_t rearm = ethdev::rearm_word(I40E_RX_HEADROOM, rxq->port_id);
	for (unsigned i = 0; i < rxq->rx_free_thresh; i++) {
		if (i + 1 < rxq->rx_free_thresh)
			ovx_prefetch0_write(sw[i + 1]);
		ovx_mbuf *m = sw[i];
		ethdev::rearm(m, rearm);
		rx_post(&d[i], m);
	}
	ovx_io_write32(rxq->tail_reg, rxq->refill_trigger);
	rxq->refill_trigger = uint16_t(rxq->refill_trigger + rxq->rx_free_thresh);
	if (rxq->refill_trigger >= rxq->nb_rx_desc)
		rxq->refill_trigger = uint16_t(rxq->rx_free_thresh - 1);
	return 0;
}

__ovx_always_inline uint16_t rx_from_stage(i40e_rx_queue *rxq, ovx_mbuf **rx_pkts, uint16_t n)
{
	return ethdev::stage_take(rxq->stage, rxq->stage_next, rxq->stage_count, rx_pkts, n);
}

uint16_t rx_recv_pkts(i40e_rx_queue *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	if (rxq->stage_count != 0)
		return rx_from_stage(rxq, rx_pkts, nb_pkts);
	uint32_t bad = 0;
	const uint16_t found = rx_scan_hw_ring(rxq, &bad);
	rxq->stage_next = 0;
	rxq->stage_count = found;
	rxq->rx_next = uint16_t(rxq->rx_next + found);
	if (rxq->rx_next > rxq->refill_trigger && rx_alloc_bufs(rxq) != 0) {
		i40e_log_d("i40e_rx_alloc_bufs", "Failed to get mbufs in bulk\n");
		count_alloc_failed(rxq, rxq->rx_free_thresh);
		rxq->rx_next = uint16_t(rxq->rx_next - found);
		for (uint16_t i = 0; i < found; i++)
			rxq->sw_ring[rxq->rx_next + i] = rxq->stage[i];
		rxq->stage_count = 0;
		return 0;
	}
	if (unlikely(bad != 0))
		rxq->stage_count = ethdev::stage_drop_bad(rxq->stage, found, bad, rxq->rx_errors);
	if (rxq->rx_next >= rxq->nb_rx_desc)
		rxq->rx_next = 0;
	return rxq->stage_count != 0 ? rx_from_stage(rxq, rx_pkts, nb_pkts) : 0;
}

} // namespace

uint16_t i40e_recv_pkts_bulk_alloc(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	auto *rxq = static_cast<i40e_rx_queue *>(rx_queue);
	return ethdev::burst_in_chunks(rx_pkts, nb_pkts, OVX_PMD_I40E_RX_MAX_BURST,
				       [rxq](ovx_mbuf **p, uint16_t n) { return rx_recv_pkts(rxq, p, n); });
}

const uint32_t *i40e_dev_supported_ptypes_get(ovx_eth_dev *dev)
{
	if (dev->rx_burst == i40e_recv_pkts || dev->rx_burst == i40e_recv_pkts_bulk_alloc ||
	    dev->rx_burst == i40e_recv_scattered_pkts || dev->rx_burst == i40e_recv_pkts_vec ||
	    dev->rx_burst == i40e_recv_scattered_pkts_vec)
		return supported_ptypes;
	return nullptr;
}

uint32_t i40e_dev_rx_queue_count(ovx_eth_dev *dev, uint16_t rx_queue_id)
{
	const auto *rxq = static_cast<const i40e_rx_queue *>(dev->data->rx_queues[rx_queue_id]);
	uint32_t desc = 0, idx = rxq->rx_next;
	while (desc < rxq->nb_rx_desc && (desc_qw1(&rxq->rx_ring[idx]) & I40E_RX_DESC_STATUS_DD)) {
		desc += 4;
		idx += 4;
		if (idx >= rxq->nb_rx_desc)
			idx -= rxq->nb_rx_desc;
	}
	return desc;
}

int i40e_dev_rx_descriptor_done(void *rx_queue, uint16_t offset)
{
	const auto *rxq = static_cast<const i40e_rx_queue *>(rx_queue);
	if (offset >= rxq->nb_rx_desc) {
		i40e_log_d(__func__, "Invalid RX descriptor id %u\n", offset);
		return 0;
	}
	const uint32_t idx = (uint32_t(rxq->rx_next) + offset) % rxq->nb_rx_desc;
	return (desc_qw1(&rxq->rx_ring[idx]) & I40E_RX_DESC_STATUS_DD) ? 1 : 0;
}

int i40e_dev_rx_descriptor_status(void *rx_queue, uint16_t offset)
{
	const auto *rxq = static_cast<const i40e_rx_queue *>(rx_queue);
	if (offset >= rxq->nb_rx_desc)
		return -EINVAL;
	if (offset >= rxq->nb_rx_desc - rxq->rx_held)
		return I40E_RX_DESC_UNAVAIL;
	const uint32_t idx = (uint32_t(rxq->rx_next) + offset) % rxq->nb_rx_desc;
	return (desc_qw1(&rxq->rx_ring[idx]) & I40E_RX_DESC_STATUS_DD) ? I40E_RX_DESC_DONE : I40E_RX_DESC_AVAIL;
}

/* ---- transmit -------------------------------------------------------------- */

namespace {

constexpr int I40E_TX_DESC_FULL = 0, I40E_TX_DESC_DONE = 1;

constexpr uint64_t I40E_TX_CKSUM_OFFLOAD_MASK = PKT_TX_IP_CKSUM | PKT_TX_L4_MASK | PKT_TX_TCP_SEG |
						PKT_TX_OUTER_IP_CKSUM;
constexpr uint64_t I40E_TX_CTX_NEEDED = PKT_TX_OUTER_IP_CKSUM | PKT_TX_TUNNEL_MASK | PKT_TX_QINQ_PKT |
					PKT_TX_TCP_SEG;
constexpr uint64_t I40E_TX_OFFLOAD_NOTSUP_MASK = PKT_TX_SEC_OFFLOAD | PKT_TX_MACSEC | PKT_TX_IEEE1588_TMST;
static_assert(I40E_TX_OFFLOAD_NOTSUP_MASK == 0x8180000000000ull);

__ovx_always_inline uint64_t tx_dtype(const volatile i40e_tx_desc *d)
{
	return __atomic_load_n(const_cast<const uint64_t *>(&d->cmd_type_offset_bsz), __ATOMIC_ACQUIRE) &
	       I40E_TXD_QW1_DTYPE_MASK;
}

__ovx_always_inline uint64_t build_ctob(uint32_t cmd, uint32_t offset, uint16_t size, uint16_t tag)
{
	return I40E_TX_DESC_DTYPE_DATA | uint64_t(cmd) << I40E_TXD_QW1_CMD_SHIFT |
	       uint64_t(offset) << I40E_TXD_QW1_OFFSET_SHIFT | uint64_t(size) << I40E_TXD_QW1_TX_BUF_SZ_SHIFT |
	       uint64_t(tag) << I40E_TXD_QW1_L2TAG1_SHIFT;
}

/* The full path's reclaim: the block of tx_rs_thresh descriptors after
 * last_cleaned, when the device has written its last one back. */
int xmit_cleanup(i40e_tx_queue *txq)
{
	const uint16_t nb = txq->nb_tx_desc, last = txq->last_cleaned;
	uint16_t to = uint16_t(last + txq->tx_rs_thresh);
	if (to >= nb)
		to = uint16_t(to - nb);
	to = txq->sw_ring[to].last_id;
	if (tx_dtype(&txq->tx_ring[to]) != I40E_TX_DESC_DTYPE_DESC_DONE)
		return -1;
	const uint16_t cleaned = last <= to ? uint16_t(to - last) : uint16_t(nb - last + to);
	/* Descriptors not sent yet read done too (the reset marks them so):
	 * only a block among those in use is reclaimed. */
	if (txq->free_count + cleaned > nb - 1)
		return -1;
	txq->tx_ring[to].cmd_type_offset_bsz = 0;
	txq->last_cleaned = to;
	txq->free_count = uint16_t(txq->free_count + cleaned);
	return 0;
}

/* The tunnel word of the context descriptor. */
__ovx_always_inline uint32_t tx_tunnel(uint64_t flags, uint64_t tx_offload)
{
	uint32_t t = 0;
	if (flags & PKT_TX_OUTER_IP_CKSUM)
		t = I40E_TX_CTX_EXT_IP_IPV4;
	else if (flags & PKT_TX_OUTER_IPV4)
		t = I40E_TX_CTX_EXT_IP_IPV4_NO_CSUM;
	else if (flags & PKT_TX_OUTER_IPV6)
		t = I40E_TX_CTX_EXT_IP_IPV6;
	const uint32_t outer_l3 = uint32_t(ovx_mbuf_tx_field_get(tx_offload, OVX_MBUF_OUTER_L3_LEN_SHIFT,
								  OVX_MBUF_OUTER_L3_LEN_BITS));
	const uint32_t l2 = uint32_t(ovx_mbuf_tx_field_get(tx_offload, OVX_MBUF_L2_LEN_SHIFT, OVX_MBUF_L2_LEN_BITS));
	t |= (outer_l3 >> 2) << I40E_TXD_CTX_QW0_EXT_IPLEN_SHIFT;
	switch (flags & PKT_TX_TUNNEL_MASK) {
	case PKT_TX_TUNNEL_IPIP:
		break;
	case PKT_TX_TUNNEL_VXLAN:
	case PKT_TX_TUNNEL_GENEVE:
		t |= I40E_TXD_CTX_UDP_TUNNELING << I40E_TXD_CTX_QW0_NATT_SHIFT;
		break;
	case PKT_TX_TUNNEL_GRE:
		t |= I40E_TXD_CTX_GRE_TUNNELING << I40E_TXD_CTX_QW0_NATT_SHIFT;
		break;
	default:
		return t;
	}
	return t | (l2 >> 1) << I40E_TXD_CTX_QW0_NATLEN_SHIFT;
}

/* Command and offset words of the checksum offloads. */
__ovx_always_inline void tx_checksum(uint64_t flags, const ovx_mbuf *m, uint32_t *cmd, uint32_t *off)
{
	const uint32_t l2 = uint32_t((flags & PKT_TX_TUNNEL_MASK) ? ovx_mbuf_outer_l2_len(m) : ovx_mbuf_l2_len(m));
	*off |= (l2 >> 1) << I40E_TX_DESC_LENGTH_MACLEN_SHIFT;
	const uint32_t l3 = uint32_t(ovx_mbuf_l3_len(m)) >> 2;
	if (flags & PKT_TX_IP_CKSUM) {
		*cmd |= I40E_TX_DESC_CMD_IIPT_IPV4_CSUM;
		*off |= l3 << I40E_TX_DESC_LENGTH_IPLEN_SHIFT;
	} else if (flags & PKT_TX_IPV4) {
		*cmd |= I40E_TX_DESC_CMD_IIPT_IPV4;
		*off |= l3 << I40E_TX_DESC_LENGTH_IPLEN_SHIFT;
	} else if (flags & PKT_TX_IPV6) {
		*cmd |= I40E_TX_DESC_CMD_IIPT_IPV6;
		*off |= l3 << I40E_TX_DESC_LENGTH_IPLEN_SHIFT;
	}
	if (flags & PKT_TX_TCP_SEG) {
		*cmd |= I40E_TX_DESC_CMD_L4T_EOFT_TCP;
		*off |= (uint32_t(ovx_mbuf_l4_len(m)) >> 2) << I40E_TX_DESC_LENGTH_L4_FC_LEN_SHIFT;
		return;
	}
	switch (flags & PKT_TX_L4_MASK) {
	case PKT_TX_TCP_CKSUM:
		*cmd |= I40E_TX_DESC_CMD_L4T_EOFT_TCP;
		*off |= 5u << I40E_TX_DESC_LENGTH_L4_FC_LEN_SHIFT; /* 20-byte header */
		break;
	case PKT_TX_SCTP_CKSUM:
		*cmd |= I40E_TX_DESC_CMD_L4T_EOFT_SCTP;
		*off |= 3u << I40E_TX_DESC_LENGTH_L4_FC_LEN_SHIFT; /* 12-byte header */
		break;
	case PKT_TX_UDP_CKSUM:
		*cmd |= I40E_TX_DESC_CMD_L4T_EOFT_UDP;
		*off |= 2u << I40E_TX_DESC_LENGTH_L4_FC_LEN_SHIFT; /* 8-byte header */
		break;
	default:
		break;
	}
}

uint64_t i40e_set_tso_ctx(const ovx_mbuf *m)
{
	const uint64_t l4 = ovx_mbuf_l4_len(m);
	if (l4 == 0) {
		i40e_log_d(__func__, "L4 length set to 0\n");
		return 0;
	}
	const uint64_t hdrs = ovx_mbuf_outer_l2_len(m) + ovx_mbuf_outer_l3_len(m) + ovx_mbuf_l2_len(m) +
			      ovx_mbuf_l3_len(m) + l4;
	const uint64_t paylen = m->pkt_len - hdrs;
	return I40E_TX_CTX_DESC_TSO << I40E_TXD_CTX_QW1_CMD_SHIFT | paylen << I40E_TXD_CTX_QW1_TSO_LEN_SHIFT |
	       ovx_mbuf_tso_segsz(m) << I40E_TXD_CTX_QW1_MSS_SHIFT;
}

/*
 * The data descriptor words of a packet's offloads, kept from the previous
 * packet of the burst: a packet asking the same (flags, lengths, tag) has
 * the same command, offset and tag words and tunnel parameters.
 */
struct tx_prev_words {
	bool valid = false;
	uint64_t flags = 0;
	uint64_t tx_offload = 0;
	uint16_t vlan = 0;
	uint32_t cmd = 0, offset = 0, tunnel = 0;
	uint16_t tag = 0;
};

/* A packet's command, offset, tunnel and tag words; the packets after it
 * that ask for the same offloads keep them. */
inline __attribute__((always_inline)) void tx_plan_words(ovx_mbuf *pkt, uint64_t flags, tx_prev_words &prev)
{
	if (prev.valid && flags == prev.flags && pkt->tx_offload == prev.tx_offload && pkt->vlan_tci == prev.vlan)
		return;
	uint32_t td_cmd = I40E_TX_DESC_CMD_ICRC, td_offset = 0;
	uint16_t td_tag = 0;
	if (flags & (PKT_TX_VLAN_PKT | PKT_TX_QINQ_PKT)) {
		td_cmd |= I40E_TX_DESC_CMD_IL2TAG1;
		td_tag = pkt->vlan_tci;
	}
	const uint32_t tunnel = (flags & PKT_TX_TUNNEL_MASK) ? tx_tunnel(flags, pkt->tx_offload) : 0;
	if (flags & I40E_TX_CKSUM_OFFLOAD_MASK)
		tx_checksum(flags, pkt, &td_cmd, &td_offset);
	prev = {true, flags, pkt->tx_offload, pkt->vlan_tci, td_cmd, td_offset, tunnel, td_tag};
}

} // namespace

/*
 * The buffers whose entries the burst fills again go back to their pools
 * in batches once the tail is written; on a queue whose flags promise one
 * pool, one reference and one segment per packet, without a read of them.
 */
uint16_t i40e_xmit_pkts(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	auto *txq = static_cast<i40e_tx_queue *>(tx_queue);
	i40e_tx_entry *sw = txq->sw_ring;
	volatile i40e_tx_desc *txr = txq->tx_ring;
	uint16_t tx_id = txq->tx_next;
	i40e_tx_entry *txe = &sw[tx_id];
	constexpr uint32_t fast_free =
		OVX_ETH_TXQ_FLAGS_NOREFCOUNT | OVX_ETH_TXQ_FLAGS_NOMULTMEMP | OVX_ETH_TXQ_FLAGS_NOMULTSEGS;
	const bool one_pool = (txq->txq_flags & fast_free) == fast_free;
	ethdev::mbuf_free_batch<I40E_TX_MAX_BURST * 2> reused(one_pool);
	tx_prev_words prev;
	if (txq->free_count < txq->tx_free_thresh)
		(void)xmit_cleanup(txq);
	uint16_t nb_tx = 0;
	for (; nb_tx < nb_pkts; nb_tx++) {
		ovx_mbuf *pkt = tx_pkts[nb_tx];
		if (!one_pool)
			ovx_prefetch0(txe->mbuf);
		const uint64_t flags = pkt->ol_flags;
		const uint16_t nb_ctx = (flags & I40E_TX_CTX_NEEDED) ? 1 : 0;
		const uint32_t nb_used = uint32_t(pkt->nb_segs) + nb_ctx;
		/* A packet the ring can never hold stays with the caller. */
		if (unlikely(nb_used >= txq->nb_tx_desc))
			break;
		uint16_t tx_last = uint16_t(tx_id + nb_used - 1);
		if (tx_last >= txq->nb_tx_desc)
			tx_last = uint16_t(tx_last - txq->nb_tx_desc);
		bool room = true;
		while (nb_used > txq->free_count) {
			if (xmit_cleanup(txq) != 0) {
				room = false;
				break;
			}
		}
		if (!room)
			break;

		tx_plan_words(pkt, flags, prev);

		if (nb_ctx) {
			auto *ctx = reinterpret_cast<volatile i40e_tx_context_desc *>(&txr[tx_id]);
			i40e_tx_entry *txn = &sw[txe->next_id];
			if (!one_pool)
				ovx_prefetch0(txn->mbuf);
			reused.add(txe->mbuf);
			txe->mbuf = nullptr;
			uint64_t qw1 = I40E_TX_DESC_DTYPE_CONTEXT;
			if (flags & PKT_TX_TCP_SEG)
				qw1 |= i40e_set_tso_ctx(pkt);
			uint16_t l2tag2 = 0;
			if (flags & PKT_TX_QINQ_PKT) {
				qw1 |= I40E_TX_CTX_DESC_IL2TAG2 << I40E_TXD_CTX_QW1_CMD_SHIFT;
				l2tag2 = pkt->vlan_tci_outer;
			}
			ctx->tunneling_params = prev.tunnel;
			ctx->l2tag2 = l2tag2;
			ctx->rsvd = 0;
			ctx->type_cmd_tso_mss = qw1;
			txe->last_id = tx_last;
			tx_id = txe->next_id;
			txe = txn;
		}

		volatile i40e_tx_desc *txd = nullptr;
		for (ovx_mbuf *seg = pkt; seg != nullptr; seg = seg->next) {
			txd = &txr[tx_id];
			i40e_tx_entry *txn = &sw[txe->next_id];
			reused.add(txe->mbuf);
			txe->mbuf = seg;
			txd->buffer_addr = seg->buf_iova + seg->data_off;
			txd->cmd_type_offset_bsz = build_ctob(prev.cmd, prev.offset, seg->data_len, prev.tag);
			txe->last_id = tx_last;
			tx_id = txe->next_id;
			txe = txn;
		}
		txq->used_since_rs = uint16_t(txq->used_since_rs + nb_used);
		txq->free_count = uint16_t(txq->free_count - nb_used);
		uint64_t end = I40E_TX_DESC_CMD_EOP;
		if (txq->used_since_rs >= txq->tx_rs_thresh) {
			end |= I40E_TX_DESC_CMD_RS;
			txq->used_since_rs = 0;
		}
		txd->cmd_type_offset_bsz = txd->cmd_type_offset_bsz | end << I40E_TXD_QW1_CMD_SHIFT;
	}
	if (nb_tx == 0)
		return 0;
	ovx_io_write32(txq->tail_reg, tx_id);
	txq->tx_next = tx_id;
	reused.flush();
	return nb_tx;
}

namespace {

/* The simple path's reclaim: one block of tx_rs_thresh buffers. */
uint16_t tx_free_bufs(i40e_tx_queue *txq)
{
	const uint16_t n = txq->tx_rs_thresh;
	/* A block not sent in full reads done too (the reset marks every
	 * descriptor done): reclaiming it would count descriptors free twice. */
	if (txq->free_count + n > txq->nb_tx_desc - 1)
		return 0;
	if (tx_dtype(&txq->tx_ring[txq->next_dd]) != I40E_TX_DESC_DTYPE_DESC_DONE)
		return 0;
	i40e_tx_entry *txep = &txq->sw_ring[txq->next_dd - (n - 1)];
	const bool norefcount = (txq->txq_flags & OVX_ETH_TXQ_FLAGS_NOREFCOUNT) != 0;
	const bool one_pool = (txq->txq_flags & OVX_ETH_TXQ_FLAGS_NOMULTMEMP) != 0;
	if (!(norefcount && one_pool))
		for (uint16_t i = 0; i < n; i++)
			ovx_prefetch0(txep[i].mbuf);
	i40e_tx_release_block(txep, n, norefcount, true, one_pool);
	txq->free_count = uint16_t(txq->free_count + n);
	txq->next_dd = uint16_t(txq->next_dd + n);
	if (txq->next_dd >= txq->nb_tx_desc)
		txq->next_dd = uint16_t(n - 1);
	return n;
}

constexpr uint64_t I40E_TD_CMD_SIMPLE = uint64_t(I40E_TX_DESC_CMD_EOP | I40E_TX_DESC_CMD_ICRC)
					<< I40E_TXD_QW1_CMD_SHIFT;
static_assert(I40E_TD_CMD_SIMPLE == 0x50);

__ovx_always_inline void tx1(volatile i40e_tx_desc *d, ovx_mbuf *m)
{
	d->buffer_addr = m->buf_iova + m->data_off;
	d->cmd_type_offset_bsz = I40E_TD_CMD_SIMPLE | uint64_t(m->data_len) << I40E_TXD_QW1_TX_BUF_SZ_SHIFT;
}

void tx_fill_hw_ring(i40e_tx_queue *txq, ovx_mbuf **pkts, uint16_t n)
{
	volatile i40e_tx_desc *d = &txq->tx_ring[txq->tx_next];
	i40e_tx_entry *e = &txq->sw_ring[txq->tx_next];
	const uint16_t four = uint16_t(n & ~3u);
	for (uint16_t i = 0; i < four; i += 4) {
		for (unsigned j = 0; j < 4; j++)
			e[i + j].mbuf = pkts[i + j];
		for (unsigned j = 0; j < 4; j++)
			tx1(&d[i + j], pkts[i + j]);
	}
	for (uint16_t i = four; i < n; i++) {
		e[i].mbuf = pkts[i];
		tx1(&d[i], pkts[i]);
	}
}

__ovx_always_inline void tx_set_rs(i40e_tx_queue *txq)
{
	volatile i40e_tx_desc *d = &txq->tx_ring[txq->next_rs];
	d->cmd_type_offset_bsz = d->cmd_type_offset_bsz | uint64_t(I40E_TX_DESC_CMD_RS) << I40E_TXD_QW1_CMD_SHIFT;
}

uint16_t tx_xmit_pkts(i40e_tx_queue *txq, ovx_mbuf **pkts, uint16_t nb_pkts)
{
	if (txq->free_count < txq->tx_free_thresh)
		tx_free_bufs(txq);
	if (nb_pkts > txq->free_count)
		nb_pkts = txq->free_count;
	if (nb_pkts == 0)
		return 0;
	txq->free_count = uint16_t(txq->free_count - nb_pkts);
	uint16_t n = 0;
	if (txq->tx_next + nb_pkts > txq->nb_tx_desc) {
		n = uint16_t(txq->nb_tx_desc - txq->tx_next);
		tx_fill_hw_ring(txq, pkts, n);
		tx_set_rs(txq);
		txq->next_rs = uint16_t(txq->tx_rs_thresh - 1);
		txq->tx_next = 0;
	}
	tx_fill_hw_ring(txq, pkts + n, uint16_t(nb_pkts - n));
	txq->tx_next = uint16_t(txq->tx_next + (nb_pkts - n));
	if (txq->tx_next > txq->next_rs) {
		tx_set_rs(txq);
		txq->next_rs = uint16_t(txq->next_rs + txq->tx_rs_thresh);
		if (txq->next_rs >= txq->nb_tx_desc)
			txq->next_rs = uint16_t(txq->tx_rs_thresh - 1);
	}
	if (txq->tx_next >= txq->nb_tx_desc)
		txq->tx_next = 0;
	ovx_io_write32(txq->tail_reg, txq->tx_next);
	return nb_pkts;
}

} // namespace

uint16_t i40e_xmit_pkts_simple(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	auto *txq = static_cast<i40e_tx_queue *>(tx_queue);
	return ovx::ethdev::tx_in_chunks(tx_pkts, nb_pkts, I40E_TX_MAX_BURST,
					 [txq](ovx_mbuf **p, uint16_t n) { return tx_xmit_pkts(txq, p, n); });
}

uint16_t i40e_prep_pkts(void *, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	/* The pseudo-header plan of the last packet's flags and lengths,
	 * which the packets after it of the same ones share. */
	ovx::ethdev::tx_pseudo_plan plan = ovx::ethdev::tx_pseudo_plan_of(0, 0);
	uint64_t plan_flags = 0, plan_offload = 0;
	for (uint16_t i = 0; i < nb_pkts; i++) {
		ovx_mbuf *m = tx_pkts[i];
		/* The headers the sum reads and writes, a few packets ahead. */
		if (i + 3 < nb_pkts)
			ovx_prefetch0_write(ovx_pktmbuf_mtod(tx_pkts[i + 3], char *));
		const uint64_t flags = m->ol_flags;
		if (!(flags & PKT_TX_TCP_SEG)) {
			if (m->nb_segs > I40E_TX_MAX_SEG) {
				ovx_errno = -EINVAL;
				return i;
			}
		} else if (ovx_mbuf_tso_segsz(m) < I40E_MIN_TSO_MSS || ovx_mbuf_tso_segsz(m) > I40E_MAX_TSO_MSS) {
			ovx_errno = -EINVAL;
			return i;
		}
		if (flags & I40E_TX_OFFLOAD_NOTSUP_MASK) {
			ovx_errno = -ENOTSUP;
			return i;
		}
		if (flags != plan_flags || m->tx_offload != plan_offload) {
			plan = ovx::ethdev::tx_pseudo_plan_of(flags, m->tx_offload);
			plan_flags = flags;
			plan_offload = m->tx_offload;
		}
		const int ret = ovx::ethdev::tx_pseudo_apply(plan, m);
		if (ret != 0) {
			ovx_errno = ret;
			return i;
		}
	}
	return nb_pkts;
}

int i40e_dev_tx_descriptor_status(void *tx_queue, uint16_t offset)
{
	const auto *txq = static_cast<const i40e_tx_queue *>(tx_queue);
	if (offset >= txq->nb_tx_desc)
		return -EINVAL;
	uint32_t d = uint32_t(txq->tx_next) + offset;
	const uint32_t rs = txq->tx_rs_thresh;
	d = ((d + rs - 1) / rs) * rs;
	while (d >= txq->nb_tx_desc)
		d -= txq->nb_tx_desc;
	return tx_dtype(&txq->tx_ring[d]) == I40E_TX_DESC_DTYPE_DESC_DONE ? I40E_TX_DESC_DONE : I40E_TX_DESC_FULL;
}

} // namespace ovx::i40e
