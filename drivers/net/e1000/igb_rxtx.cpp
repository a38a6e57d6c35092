/*
 * igb queues and bursts: queue set-up and release, the receive and
 * transmit unit programming at start, RSS, and the receive, transmit and
 * transmit-prepare functions on the advanced descriptor rings.
 *
 * A queue belongs to one lcore between start and stop; set-up, release and
 * unit programming run on the control thread while the port is stopped.
 * Descriptors live in hugepage memory the device reads and writes by DMA:
 * the done bit is read with acquire before the rest of a descriptor, and a
 * store barrier orders descriptor writes before every tail-register write.
 */
#include <errno.h>
#include <string.h>

#include "e1000_ethdev_common.h"
#include "igb_desc.h"
#include "igb_ethdev.h"
#include "e1000_82575_regs.h"
#include "ovx_errno.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_io.h"
#include "ovx_malloc.h"
#include "ovx_memzone.h"
#include "ovx_prefetch.h"

namespace ovx::igb {

namespace {

/* Descriptor states the status functions report. */
constexpr int IGB_RX_DESC_AVAIL = 0, IGB_RX_DESC_DONE = 1, IGB_RX_DESC_UNAVAIL = 2;
// The transmit side has two states, as it keeps no count of held descriptors: tx_desc_done alone
// decides.
constexpr int IGB_TX_DESC_FULL = 0, IGB_TX_DESC_DONE = 1;

/* ---- packet types and receive flags ---------------------------------------- */

constexpr uint32_t ETH = OVX_PTYPE_L2_ETHER;
constexpr uint32_t V4 = OVX_PTYPE_L3_IPV4, V4X = OVX_PTYPE_L3_IPV4_EXT;
constexpr uint32_t V6 = OVX_PTYPE_L3_IPV6, V6X = OVX_PTYPE_L3_IPV6_EXT;
constexpr uint32_t TUN = OVX_PTYPE_TUNNEL_IP;
constexpr uint32_t IN6 = OVX_PTYPE_INNER_L3_IPV6, IN6X = OVX_PTYPE_INNER_L3_IPV6_EXT;

/* Indexed by the descriptor's packet-type bits: bit 0 IPv4, 1 IPv4 with
 * options, 2 IPv6, 3 IPv6 with extensions, 4 TCP, 5 UDP, 6 SCTP. */
constexpr auto ptype_table = [] {
	// A lambda cannot return a bare array, so the table is wrapped in a struct. Index 0x25 has
	// bits 0, 2 and 5 set: IPv4 carrying IPv6 carrying UDP, hence a tunnel type with inner layers.
	// Combinations not listed stay 0.
	struct table {
		uint32_t v[128];
	} t{};
	t.v[0x01] = ETH | V4;
	t.v[0x03] = ETH | V4X;
	t.v[0x04] = ETH | V6;
	t.v[0x05] = ETH | V4 | TUN | IN6;
	t.v[0x0C] = ETH | V6X;
	t.v[0x0D] = ETH | V4 | TUN | IN6X;
	t.v[0x11] = ETH | V4 | OVX_PTYPE_L4_TCP;
	t.v[0x14] = ETH | V6 | OVX_PTYPE_L4_TCP;
	t.v[0x15] = ETH | V4 | TUN | IN6 | OVX_PTYPE_INNER_L4_TCP;
	t.v[0x1C] = ETH | V6X | OVX_PTYPE_L4_TCP;
	t.v[0x1D] = ETH | V4 | TUN | IN6X | OVX_PTYPE_INNER_L4_TCP;
	t.v[0x21] = ETH | V4 | OVX_PTYPE_L4_UDP;
	t.v[0x24] = ETH | V6 | OVX_PTYPE_L4_UDP;
	t.v[0x25] = ETH | V4 | TUN | IN6 | OVX_PTYPE_INNER_L4_UDP;
	t.v[0x2C] = ETH | V6X | OVX_PTYPE_L4_UDP;
	t.v[0x2D] = ETH | V4 | TUN | IN6X | OVX_PTYPE_INNER_L4_UDP;
	t.v[0x41] = ETH | V4 | OVX_PTYPE_L4_SCTP;
	t.v[0x43] = ETH | V4X | OVX_PTYPE_L4_SCTP;
	return t;
}();
// Two sample entries pin the numeric packet-type constants at compile time, so a changed value in
// the shared header stops the build here.
static_assert(ptype_table.v[0x2D] == 0x02501011 && ptype_table.v[0x43] == 0x00000431);

inline uint32_t rx_desc_pkt_info_to_pkt_type(uint16_t pkt_info)
{
	if (pkt_info & IGB_PKT_INFO_NO_PTYPE)
		return OVX_PTYPE_UNKNOWN;
	// The shift and mask have to yield an index below the table's 128 entries, as there is no
	// other bounds check.
	return ptype_table.v[(pkt_info >> IGB_PKT_INFO_PTYPE_SHIFT) & IGB_PKT_INFO_PTYPE_MASK];
}

/* By status bits 29 (L4 checksum error) and 30 (IPv4 checksum error). */
constexpr uint64_t error_to_flags[4] = {
	PKT_RX_IP_CKSUM_GOOD | PKT_RX_L4_CKSUM_GOOD,
	PKT_RX_IP_CKSUM_GOOD | PKT_RX_L4_CKSUM_BAD,
	PKT_RX_IP_CKSUM_BAD | PKT_RX_L4_CKSUM_GOOD,
	PKT_RX_IP_CKSUM_BAD | PKT_RX_L4_CKSUM_BAD,
};

inline uint64_t rx_desc_flags(uint16_t pkt_info, uint32_t staterr)
{
	// The two error bits become the index directly: with bit 30 set and bit 29 clear it is 2, a
	// bad IPv4 checksum with a good L4 one.
	uint64_t f = error_to_flags[(staterr >> 29) & 3];
	if (pkt_info & IGB_PKT_INFO_RSS_TYPE_MASK)
		f |= PKT_RX_RSS_HASH;
	if (staterr & E1000_RXD_STAT_VP)
		f |= PKT_RX_VLAN | PKT_RX_VLAN_STRIPPED;
	return f;
}

/* What a received packet's first segment gets from its last descriptor. */
inline void rx_fill_offloads(const igb_rx_queue *rxq, ovx_mbuf *m, const e1000_adv_rx_desc &d)
{
	// Works on the caller's private copy, since rx_take has already overwritten the descriptor in
	// the ring with a new buffer address.
	const uint32_t staterr = d.wb.status_error;
	m->port = rxq->port_id;
	m->hash.rss = d.wb.rss;
	uint16_t vlan = d.wb.vlan;
	// On queues carrying the flag, which eth_igb_rx_init sets for i350 and i354, a looped-back
	// packet has its tag in the other byte order: 0x6400 becomes 0x0064, VLAN 100. Packets from
	// the wire are left as they are.
	if ((staterr & E1000_RXDEXT_STATERR_LB) && (rxq->flags & IGB_RXQ_FLAG_LB_BSWAP_VLAN))
		vlan = __builtin_bswap16(vlan);
	m->vlan_tci = vlan;
	m->ol_flags = rx_desc_flags(d.wb.pkt_info, staterr);
	m->packet_type = rx_desc_pkt_info_to_pkt_type(d.wb.pkt_info);
}

inline uint32_t desc_status(const volatile e1000_adv_rx_desc *d)
{
	// The cast drops volatile for the builtin. The acquire keeps the reads of the other descriptor
	// fields from moving ahead of this one.
	return __atomic_load_n(const_cast<const uint32_t *>(&d->wb.status_error), __ATOMIC_ACQUIRE);
}

inline void rx_post(volatile e1000_adv_rx_desc *d, const ovx_mbuf *m)
{
	// The write-back format shares these bytes, so a zero header address also wipes the old done
	// bit. Without that the next lap would take the stale descriptor for a received packet.
	d->read.hdr_addr = 0;
	d->read.pkt_addr = m->buf_iova + OVX_PKTMBUF_HEADROOM;
}

/* The tail rule every receive burst ends with: hand the held descriptors
 * back once more than the free threshold are held, tail one behind. */
inline void rx_release_held(igb_rx_queue *rxq, uint16_t nb_hold)
{
	// Descriptors held over from earlier bursts count too. With a threshold of 32 and 30 already
	// held, a burst of 4 makes 34 and the tail is written; a burst of 2 makes 32 and it is not.
	nb_hold = uint16_t(nb_hold + rxq->nb_rx_hold);
	if (nb_hold > rxq->rx_free_thresh) {
		// The tail stays one slot behind the next descriptor to read, because equal head and tail
		// mean an empty ring to the device. With rx_tail 0 in a ring of 512 it is 511.
		const uint16_t tail = rxq->rx_tail == 0 ? uint16_t(rxq->nb_rx_desc - 1) : uint16_t(rxq->rx_tail - 1);
		// The new buffer addresses must be visible to the device before the tail that hands them
		// over.
		ovx_wmb();
		ovx_io_write32(rxq->rdt_reg_addr, tail);
		nb_hold = 0;
	}
	rxq->nb_rx_hold = nb_hold;
}

/*
 * One descriptor's worth of the receive loop shared by both bursts: the
 * done descriptor at rx_tail is copied, a fresh buffer takes the received
 * one's place; null when the descriptor is not done or no buffer is left.
 */
inline ovx_mbuf *rx_take(igb_rx_queue *rxq, e1000_adv_rx_desc *out)
{
	const uint16_t id = rxq->rx_tail;
	volatile e1000_adv_rx_desc *rxdp = &rxq->rx_ring[id];
	if (!(desc_status(rxdp) & E1000_RXD_STAT_DD))
		return nullptr;
	// The copy has to come before rx_post, which overwrites the same 16 bytes. It is made through
	// the read format, but callers look at it through the write-back format.
	out->read.pkt_addr = rxdp->read.pkt_addr;
	out->read.hdr_addr = rxdp->read.hdr_addr;
	void *fresh;
	if (ovx_mempool_take_objects(rxq->mb_pool, &fresh, 1) != 0) {
		// On a shortage nothing in the ring or in rx_tail has changed: the packet stays in its
		// descriptor and the next burst tries it again. The counter is shared by the port's
		// queues, hence the atomic add.
		__atomic_fetch_add(&ovx_eth_devices[rxq->port_id].data->rx_mbuf_alloc_failed, 1, __ATOMIC_RELAXED);
		return nullptr;
	}
	auto *nmb = static_cast<ovx_mbuf *>(fresh);
	uint16_t next = uint16_t(id + 1);
	if (next == rxq->nb_rx_desc)
		next = 0;
	igb_rx_sw_entry *rxe = &rxq->sw_ring[id];
	ovx_prefetch0(rxq->sw_ring[next].mbuf);
	// Four 16-byte descriptors fill a 64-byte cache line, so the next line of the ring is fetched
	// only when the index reaches a multiple of four.
	if ((next & 0x3) == 0) {
		ovx_prefetch0(const_cast<e1000_adv_rx_desc *>(&rxq->rx_ring[next]));
		ovx_prefetch0(&rxq->sw_ring[next]);
	}
	// The received buffer must be read out before its entry is overwritten. From here on it
	// belongs to the caller and the fresh one to the ring.
	ovx_mbuf *rxm = rxe->mbuf;
	rxe->mbuf = nmb;
	rx_post(rxdp, nmb);
	rxq->rx_tail = next;
	ovx_prefetch0(static_cast<char *>(rxm->buf_addr) + OVX_PKTMBUF_HEADROOM);
	return rxm;
}

} // namespace

/* ---- receive bursts ---------------------------------------------------------- */

uint16_t eth_igb_recv_pkts(void *q, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	// One descriptor is one whole packet here; the end-of-packet bit is not looked at.
	// eth_igb_rx_init therefore installs this burst only as the default, and force_scatter
	// replaces it when a frame might not fit one buffer.
	auto *rxq = static_cast<igb_rx_queue *>(q);
	uint16_t nb_rx = 0, nb_hold = 0;
	while (nb_rx < nb_pkts) {
		e1000_adv_rx_desc d;
		ovx_mbuf *rxm = rx_take(rxq, &d);
		if (rxm == nullptr)
			break;
		nb_hold++;
		// crc_len is 4 when the device leaves the CRC in the buffer and 0 when it strips it, so a
		// 64-byte frame with its CRC is reported as 60.
		const uint16_t len = uint16_t(d.wb.length - rxq->crc_len);
		rxm->data_off = OVX_PKTMBUF_HEADROOM;
		rxm->nb_segs = 1;
		rxm->next = nullptr;
		rxm->pkt_len = len;
		rxm->data_len = len;
		rx_fill_offloads(rxq, rxm, d);
		rx_pkts[nb_rx++] = rxm;
	}
	rx_release_held(rxq, nb_hold);
	return nb_rx;
}

uint16_t eth_igb_recv_scattered_pkts(void *q, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	auto *rxq = static_cast<igb_rx_queue *>(q);
	// A packet may begin in one burst and end in a later one, so the unfinished chain is kept in
	// the queue between calls.
	ovx_mbuf *first_seg = rxq->pkt_first_seg;
	ovx_mbuf *last_seg = rxq->pkt_last_seg;
	uint16_t nb_rx = 0, nb_hold = 0;
	// The limit counts finished packets, not descriptors: a burst may use up many more descriptors
	// than nb_pkts.
	while (nb_rx < nb_pkts) {
		e1000_adv_rx_desc d;
		ovx_mbuf *rxm = rx_take(rxq, &d);
		if (rxm == nullptr)
			break;
		// Counted for every descriptor taken, even if its packet is unfinished or dropped, because
		// each slot has received a fresh buffer to hand back.
		nb_hold++;
		rxm->data_len = d.wb.length;
		rxm->data_off = OVX_PKTMBUF_HEADROOM;
		if (first_seg == nullptr) {
			first_seg = rxm;
			first_seg->pkt_len = rxm->data_len;
			first_seg->nb_segs = 1;
		} else {
			// The totals live in the first segment only. Later segments carry just their own
			// data_len.
			first_seg->pkt_len += rxm->data_len;
			first_seg->nb_segs++;
			last_seg->next = rxm;
		}
		// last_seg moves on only when more segments follow, so at the end of a packet it still
		// names the buffer before rxm, which the CRC handling below relies on.
		if (!(d.wb.status_error & E1000_RXD_STAT_EOP)) {
			last_seg = rxm;
			continue;
		}
		rxm->next = nullptr;
		if (rxq->crc_len != 0) {
			first_seg->pkt_len -= rxq->crc_len;
			if (rxm->data_len <= rxq->crc_len) {
				/* The last buffer holds only (part of) the CRC: the rest of
				 * it is taken from the one before, read before the buffer
				 * goes back to its pool. A packet of nothing but CRC is no
				 * packet (and has no segment before it). */
				const uint16_t rest = uint16_t(rxq->crc_len - rxm->data_len);
				const bool alone = first_seg == rxm;
				ovx_pktmbuf_release_segment(rxm);
				if (alone) {
					first_seg = nullptr;
					continue;
				}
				first_seg->nb_segs--;
				last_seg->data_len = uint16_t(last_seg->data_len - OVX_MIN(rest, last_seg->data_len));
				last_seg->next = nullptr;
			} else {
				rxm->data_len = uint16_t(rxm->data_len - rxq->crc_len);
			}
		}
		// Hash, flags and VLAN tag come from the descriptor that ended the packet but are stored
		// in its first segment, where the application looks for them.
		rx_fill_offloads(rxq, first_seg, d);
		rx_pkts[nb_rx++] = first_seg;
		first_seg = nullptr;
	}
	// Null when the burst ended on a packet boundary, otherwise the chain that the next burst
	// continues.
	rxq->pkt_first_seg = first_seg;
	rxq->pkt_last_seg = last_seg;
	rx_release_held(rxq, nb_hold);
	return nb_rx;
}

/* ---- transmit ----------------------------------------------------------------- */

namespace {

constexpr uint64_t IGB_TX_OFFLOAD_MASK = PKT_TX_VLAN_PKT | PKT_TX_IP_CKSUM | PKT_TX_L4_MASK | PKT_TX_TCP_SEG;
constexpr uint64_t IGB_TX_OFFLOAD_NOTSUP_MASK = PKT_TX_SEC_OFFLOAD | PKT_TX_MACSEC | PKT_TX_TUNNEL_MASK |
						PKT_TX_QINQ_PKT | PKT_TX_IEEE1588_TMST | PKT_TX_OUTER_IP_CKSUM;
// The asserts pin both masks to fixed values, so a flag renumbered in the shared mbuf header stops
// the build here.
static_assert(IGB_TX_OFFLOAD_MASK == 0x0274000000000000ULL);
static_assert(IGB_TX_OFFLOAD_NOTSUP_MASK == 0x040BF80000000000ULL);

/* Room for the packet's segments and a context descriptor, with the one
 * slot the ring always keeps free. */
inline bool tx_fits_ring(const igb_tx_queue *txq, const ovx_mbuf *m)
{
	// The sum is formed in 32 bits, so a large nb_segs cannot wrap. In a ring of 512, at most 510
	// segments pass the first test; IGB_TX_MAX_SEGS sets a second limit.
	return uint32_t(m->nb_segs) + 1 < txq->nb_tx_desc && m->nb_segs <= IGB_TX_MAX_SEGS;
}

inline bool tso_out_of_limits(const ovx_mbuf *m)
{
	return ovx_mbuf_tso_segsz(m) > IGB_TSO_MAX_MSS ||
	       ovx_mbuf_l2_len(m) + ovx_mbuf_l3_len(m) + ovx_mbuf_l4_len(m) > IGB_TSO_MAX_HDRLEN;
}

/* Which slot holds a context for this request: the slot, or 2 for none.
 * Flips ctx_curr to the other slot when the current one does not match. */
inline uint32_t what_ctx_update(igb_tx_queue *txq, uint64_t flags, uint64_t key)
{
	// The key is compared under the mask stored with the slot, so a difference in a field that the
	// context did not use, such as the MSS of a checksum-only request, does not cost a new
	// context. A zeroed slot cannot match, because the caller asks only with non-zero flags.
	igb_tx_ctx_slot *s = &txq->ctx_cache[txq->ctx_curr];
	if (s->flags == flags && s->data == (s->tx_offload_mask & key))
		return txq->ctx_curr;
	// After two misses ctx_curr is left on the slot used less recently, and that is the one
	// igbe_set_xmit_ctx then overwrites.
	txq->ctx_curr ^= 1;
	s = &txq->ctx_cache[txq->ctx_curr];
	if (s->flags == flags && s->data == (s->tx_offload_mask & key))
		return txq->ctx_curr;
	return 2;
}

void igbe_set_xmit_ctx(igb_tx_queue *txq, volatile e1000_adv_tx_context_desc *ctx, uint64_t flags, uint64_t key)
{
	// The device's context number is the slot (0 or 1) plus the queue's base. On 82575 the base is
	// twice the queue id, so queue 3 uses contexts 6 and 7; on the other types it stays 0.
	const uint32_t ctx_idx = txq->ctx_curr + txq->ctx_start;
	uint32_t type_tucmd_mlhl = 0;
	uint32_t mss_l4len_idx = ctx_idx << E1000_ADVTXD_IDX_SHIFT;
	uint64_t mask = 0;
	if (flags & PKT_TX_TCP_SEG) {
		type_tucmd_mlhl = (flags & PKT_TX_IP_CKSUM) ? 0x20200C00u : 0x20200800u;
		// Key layout as used here: bits 0-31 are the VLAN and header-length word, bits 32-39 the
		// L4 header length, bits 40-55 the segment size.
		mss_l4len_idx |= uint32_t((key >> 32) & 0xFF) << E1000_ADVTXD_L4LEN_SHIFT;
		mss_l4len_idx |= uint32_t((key >> 40) & 0xFFFF) << E1000_ADVTXD_MSS_SHIFT;
		mask = TX_MACIP_LEN_CMP_MASK | TX_TCP_LEN_CMP_MASK | TX_TSO_MSS_CMP_MASK;
	} else {
		if (flags & (PKT_TX_IP_CKSUM | PKT_TX_L4_MASK))
			mask = TX_MACIP_LEN_CMP_MASK;
		type_tucmd_mlhl = E1000_ADVTXD_DCMD_DEXT | E1000_ADVTXD_DTYP_CTXT;
		if (flags & PKT_TX_IP_CKSUM)
			type_tucmd_mlhl |= E1000_ADVTXD_TUCMD_IPV4;
		switch (flags & PKT_TX_L4_MASK) {
		case PKT_TX_TCP_CKSUM:
			type_tucmd_mlhl |= E1000_ADVTXD_TUCMD_L4T_TCP;
			// Without segmentation the L4 length is the fixed header size of the protocol: 20 for
			// TCP, 8 for UDP, 12 for SCTP. The length given in the mbuf is not used, and so is not
			// in the compare mask either.
			mss_l4len_idx |= 20u << E1000_ADVTXD_L4LEN_SHIFT;
			break;
		case PKT_TX_UDP_CKSUM:
			type_tucmd_mlhl |= E1000_ADVTXD_TUCMD_L4T_UDP;
			mss_l4len_idx |= 8u << E1000_ADVTXD_L4LEN_SHIFT;
			break;
		case PKT_TX_SCTP_CKSUM:
			type_tucmd_mlhl |= E1000_ADVTXD_TUCMD_L4T_SCTP;
			mss_l4len_idx |= 12u << E1000_ADVTXD_L4LEN_SHIFT;
			break;
		default:
			type_tucmd_mlhl |= E1000_ADVTXD_TUCMD_L4T_RSV;
			break;
		}
	}
	if (flags & PKT_TX_VLAN_PKT)
		mask |= TX_VLAN_CMP_MASK;
	// The cache entry mirrors what the device will hold in this context. It must be updated
	// together with the descriptor, or later packets would reuse a context with other contents.
	igb_tx_ctx_slot &s = txq->ctx_cache[txq->ctx_curr];
	s.flags = flags;
	s.data = key & mask;
	s.tx_offload_mask = mask;
	// The unmasked low half goes to the device, while the cache keeps only the bits that matter
	// for these flags.
	ctx->vlan_macip_lens = uint32_t(key);
	ctx->seqnum_seed = 0;
	ctx->type_tucmd_mlhl = type_tucmd_mlhl;
	ctx->mss_l4len_idx = mss_l4len_idx;
}

inline uint32_t tx_desc_done(const volatile e1000_adv_tx_desc *d)
{
	return __atomic_load_n(const_cast<const uint32_t *>(&d->olinfo_status), __ATOMIC_ACQUIRE) & E1000_TXD_STAT_DD;
}

} // namespace

uint16_t eth_igb_xmit_pkts(void *q, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	// Each packet is placed in stages: check its size, find or plan a context, check for room,
	// then write. Nothing is written to the ring before the room check passes, so a refused packet
	// stays whole with the caller. The return value is the number of packets taken, and the tail
	// is written once for all of them.
	auto *txq = static_cast<igb_tx_queue *>(q);
	igb_tx_sw_entry *sw_ring = txq->sw_ring;
	volatile e1000_adv_tx_desc *txr = txq->tx_ring;
	uint16_t tx_id = txq->tx_tail;
	igb_tx_sw_entry *txe = &sw_ring[tx_id];
	uint16_t nb_tx;

	for (nb_tx = 0; nb_tx < nb_pkts; nb_tx++) {
		ovx_mbuf *tx_pkt = tx_pkts[nb_tx];
		/* A chain longer than the ring would run over its own first
		 * descriptors: it stays with the caller (prepare refuses it). */
		if (!tx_fits_ring(txq, tx_pkt)) {
			// With nothing queued the tail register is left alone.
			if (nb_tx == 0)
				return 0;
			goto end_of_tx;
		}
		// Last slot the packet needs, before wrapping; a new context descriptor adds one. Tail 510
		// with 3 segments and a context gives 513, which wraps to slot 1 in a ring of 512.
		uint32_t tx_last = uint32_t(tx_id) + tx_pkt->nb_segs - 1;
		uint64_t ol_flags = tx_pkt->ol_flags;
		uint64_t req = ol_flags & IGB_TX_OFFLOAD_MASK;
		uint64_t key = 0;
		uint32_t ctx = 0;
		if (req != 0) {
			key = igb_tx_offload_key::make(ovx_mbuf_l2_len(tx_pkt), ovx_mbuf_l3_len(tx_pkt), tx_pkt->vlan_tci,
						       ovx_mbuf_l4_len(tx_pkt), ovx_mbuf_tso_segsz(tx_pkt));
			if ((req & PKT_TX_TCP_SEG) && tso_out_of_limits(tx_pkt)) {
				// The packet is not refused: it goes out unsegmented with a plain TCP checksum.
				// Changing req at this point also keeps the segmentation bit and the shortened
				// payload length out of the descriptors below.
				req &= ~PKT_TX_TCP_SEG;
				req |= PKT_TX_TCP_CKSUM;
			}
			ctx = what_ctx_update(txq, req, key);
			if (ctx == 2)
				tx_last++;
		}
		if (tx_last >= txq->nb_tx_desc)
			tx_last -= txq->nb_tx_desc;

		/* Room check through one descriptor: the last of the packet that
		 * last used the slot this packet's last descriptor lands on. */
		uint16_t e = sw_ring[tx_last].last_id;
		// The walk then goes one packet further, to the end of the packet after that one, so a
		// slot beyond this packet is known to be free. On a fresh ring with tx_last 5 it visits 5,
		// 6 and 6, and tests slot 6. Packet ends are tested because status is requested only
		// there.
		e = sw_ring[e].next_id;
		e = sw_ring[e].last_id;
		if (!tx_desc_done(&txr[e])) {
			if (nb_tx == 0)
				return 0;
			goto end_of_tx;
		}

		{
			// These command bits are the same for all segments of the packet; the last one gets
			// its extra bits after the loop.
			const uint32_t cmd_type_len =
				txq->txd_type | E1000_ADVTXD_DCMD_IFCS | E1000_ADVTXD_DCMD_DEXT |
				((req & PKT_TX_VLAN_PKT) ? E1000_ADVTXD_DCMD_VLE : 0) |
				((req & PKT_TX_TCP_SEG) ? E1000_ADVTXD_DCMD_TSE : 0);
			uint32_t pkt_len = tx_pkt->pkt_len;
			if (req & PKT_TX_TCP_SEG)
				pkt_len -= uint32_t(ovx_mbuf_l2_len(tx_pkt) + ovx_mbuf_l3_len(tx_pkt) +
						    ovx_mbuf_l4_len(tx_pkt));
			uint32_t olinfo_status = pkt_len << E1000_ADVTXD_PAYLEN_SHIFT;
			if (req != 0) {
				if (ctx == 2) {
					auto *ctxd = reinterpret_cast<volatile e1000_adv_tx_context_desc *>(&txr[tx_id]);
					igbe_set_xmit_ctx(txq, ctxd, req, key);
					const uint16_t tx_next = txe->next_id;
					// Sent buffers are freed lazily, when their slot is used again. A context
					// descriptor owns no buffer, so its entry must become null or the old buffer
					// would be freed twice.
					if (txe->mbuf != nullptr) {
						ovx_pktmbuf_release_segment(txe->mbuf);
						txe->mbuf = nullptr;
					}
					// The context slot counts as part of the packet, so that the room check and
					// the cleanup find the packet's end from here too.
					txe->last_id = uint16_t(tx_last);
					tx_id = tx_next;
					txe = &sw_ring[tx_id];
				}
				if (req & PKT_TX_L4_MASK)
					olinfo_status |= E1000_ADVTXD_POPTS_TXSM;
				if (req & PKT_TX_IP_CKSUM)
					olinfo_status |= E1000_ADVTXD_POPTS_IXSM;
				if (req & PKT_TX_TCP_SEG)
					olinfo_status |= E1000_ADVTXD_POPTS_TXSM;
				// Must follow igbe_set_xmit_ctx or a cache hit: ctx_curr now names the context
				// that fits this packet.
				olinfo_status |= (txq->ctx_curr + txq->ctx_start) << E1000_ADVTXD_IDX_SHIFT;
			}
			ovx_mbuf *m_seg = tx_pkt;
			volatile e1000_adv_tx_desc *txd = nullptr;
			// Follows the next pointers, while tx_last was worked out from nb_segs. The two must
			// agree, or the last_id links would point at the wrong slot.
			do {
				txd = &txr[tx_id];
				const uint16_t tx_next = txe->next_id;
				if (txe->mbuf != nullptr)
					ovx_pktmbuf_release_segment(txe->mbuf);
				// The ring now owns the segment and frees it on reuse, on cleanup or when the
				// queue is cleared.
				txe->mbuf = m_seg;
				txd->buffer_addr = m_seg->buf_iova + m_seg->data_off;
				txd->cmd_type_len = cmd_type_len | m_seg->data_len;
				txd->olinfo_status = olinfo_status;
				txe->last_id = uint16_t(tx_last);
				tx_id = tx_next;
				txe = &sw_ring[tx_id];
				m_seg = m_seg->next;
			} while (m_seg != nullptr);
			// After the loop txd is the packet's last descriptor. It ends the packet and asks for
			// the done bit that the room check waits for.
			txd->cmd_type_len = txd->cmd_type_len | E1000_ADVTXD_DCMD_EOP | E1000_ADVTXD_DCMD_RS;
		}
	}
end_of_tx:
	// Descriptors must reach memory before the tail that lets the device fetch them.
	ovx_wmb();
	ovx_io_write32(txq->tdt_reg_addr, tx_id);
	txq->tx_tail = tx_id;
	return nb_tx;
}

/* ---- transmit prepare ------------------------------------------------------------ */

uint16_t eth_igb_prep_pkts(void *q, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	// Checks packets in order and stops at the first bad one: the return value is its index and
	// ovx_errno holds a negative code. Packets before it are ready to send, and the queue itself
	// is not changed.
	const auto *txq = static_cast<const igb_tx_queue *>(q);
	uint16_t i;
	for (i = 0; i < nb_pkts; i++) {
		ovx_mbuf *m = tx_pkts[i];
		if (!tx_fits_ring(txq, m)) {
			ovx_errno = -EINVAL;
			return i;
		}
		// Stricter than the transmit burst, which would send such a packet without segmentation.
		if ((m->ol_flags & PKT_TX_TCP_SEG) && tso_out_of_limits(m)) {
			ovx_errno = -EINVAL;
			return i;
		}
		if (m->ol_flags & IGB_TX_OFFLOAD_NOTSUP_MASK) {
			ovx_errno = -ENOTSUP;
			return i;
		}
		// Runs last, so a packet refused by the earlier tests has not been through the checksum
		// step.
		if (ethdev::tx_pseudo_sum(m) != 0) {
			ovx_errno = -EINVAL;
			return i;
		}
	}
	return i;
}

/* ---- queue records -------------------------------------------------------------------- */

namespace {

void igb_rx_queue_release_mbufs(igb_rx_queue *rxq)
{
	ethdev::release_rx_mbufs(rxq);
}

void igb_tx_queue_release_mbufs(igb_tx_queue *txq)
{
	ethdev::release_tx_mbufs(txq);
}

void igb_reset_rx_queue(igb_rx_queue *rxq)
{
	// Clearing both words also clears the done bits, so the receive functions see an empty ring
	// until the device writes to it.
	for (unsigned i = 0; i < rxq->nb_rx_desc; i++) {
		rxq->rx_ring[i].read.pkt_addr = 0;
		rxq->rx_ring[i].read.hdr_addr = 0;
	}
	rxq->rx_tail = 0;
	rxq->pkt_first_seg = nullptr;
	rxq->pkt_last_seg = nullptr;
}

void igb_reset_tx_queue(igb_tx_queue *txq, const e1000_hw *hw)
{
	// Buffers still in the software ring must be released beforehand: the loop overwrites their
	// pointers without freeing them.
	const uint16_t n = txq->nb_tx_desc;
	uint16_t prev = uint16_t(n - 1);
	for (uint16_t i = 0; i < n; i++) {
		volatile e1000_adv_tx_desc *d = &txq->tx_ring[i];
		d->buffer_addr = 0;
		d->cmd_type_len = 0;
		// An unused descriptor counts as done, otherwise the room check would refuse the very
		// first packet.
		d->olinfo_status = E1000_TXD_STAT_DD;
		txq->sw_ring[i].mbuf = nullptr;
		// Each slot starts as a packet of its own, and next_id links the slots into a circle.
		// Starting prev at n - 1 closes it: that slot's successor is 0.
		txq->sw_ring[i].last_id = i;
		txq->sw_ring[prev].next_id = i;
		prev = i;
	}
	txq->txd_type = E1000_ADVTXD_DTYP_DATA;
	if (hw->mac.type == e1000_82575)
		txq->ctx_start = uint32_t(txq->queue_id) * 2;
	txq->tx_tail = 0;
	txq->ctx_curr = 0;
	memset(txq->ctx_cache, 0, sizeof(txq->ctx_cache));
}

bool ring_size_ok(uint16_t nb_desc)
{
	return nb_desc % IGB_RXD_ALIGN == 0 && nb_desc >= IGB_MIN_RING_DESC && nb_desc <= IGB_MAX_RING_DESC;
}

uint16_t queue_reg_index(const ovx_eth_dev *dev, uint16_t queue_idx)
{
	const ovx_eth_dev_sriov &s = dev->data->sriov;
	// Under SR-IOV the lower register sets belong to the VFs. With three VFs the base is 3, so the
	// PF's queue 0 uses register set 3.
	return s.active ? uint16_t(queue_idx + s.default_pool_queue_base) : queue_idx;
}

volatile uint32_t *reg_addr(const e1000_hw *hw, u32 off)
{
	return reinterpret_cast<volatile uint32_t *>(hw->hw_addr + off);
}

/*
 * A queue's descriptor ring (its zone, sized for the largest ring so a
 * later set-up finds it again by name) and its software ring. False when
 * either is missing; the caller releases the queue.
 */
template <class Desc, class Entry>
bool queue_rings(const char *fn, const ovx_eth_dev *dev, const char *ring_name, const char *sw_name,
		 uint16_t queue_idx, uint16_t nb_desc, unsigned socket_id, Desc **ring, uint64_t *ring_iova,
		 Entry **sw_ring)
{
	*ring = ethdev::desc_ring<Desc>(dev, ring_name, queue_idx, IGB_RING_ZONE_SIZE, IGB_RING_ALIGN, int(socket_id),
					ring_iova);
	if (*ring == nullptr)
		return false;
	*sw_ring = ethdev::sw_ring_alloc<Entry>(sw_name, nb_desc, int(socket_id));
	if (*sw_ring == nullptr)
		return false;
	PMD_NAMED_LOG(DEBUG, fn, "sw_ring=%p hw_ring=%p dma_addr=0x%lx\n", static_cast<void *>(*sw_ring),
		      static_cast<void *>(*ring), static_cast<unsigned long>(*ring_iova));
	return true;
}

} // namespace

void eth_igb_rx_queue_release(void *q)
{
	ethdev::queue_free(static_cast<igb_rx_queue *>(q), igb_rx_queue_release_mbufs);
}

void eth_igb_tx_queue_release(void *q)
{
	ethdev::queue_free(static_cast<igb_tx_queue *>(q), igb_tx_queue_release_mbufs);
}

int eth_igb_rx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned int socket_id,
			   const ovx_eth_rxconf *rx_conf, ovx_mempool *mp)
{
	// The arguments are checked before the old queue is released, so a call refused with -EINVAL
	// leaves an existing queue in place. The new record enters rx_queues only after both rings
	// exist.
	e1000_hw *hw = hw_of(dev);
	if (!ring_size_ok(nb_desc) || rx_conf == nullptr || mp == nullptr)
		return -EINVAL;
	/* A threshold the ring can never exceed would leave the tail where
	 * start put it: reception stops after the first ring's worth. */
	if (rx_conf->rx_free_thresh >= nb_desc - 1)
		return -EINVAL;
	e1000::release_slot(&dev->data->rx_queues[queue_idx], eth_igb_rx_queue_release);
	auto *rxq = static_cast<igb_rx_queue *>(
		ovx_zmalloc_socket("ethdev RX queue", sizeof(igb_rx_queue), OVX_CACHE_LINE_SIZE, int(socket_id)));
	if (rxq == nullptr)
		return -ENOMEM;
	rxq->mb_pool = mp;
	rxq->nb_rx_desc = nb_desc;
	rxq->pthresh = rx_conf->pthresh;
	rxq->hthresh = rx_conf->hthresh;
	rxq->wthresh = rx_conf->wthresh;
	if (rxq->wthresh > 0 && (hw->mac.type == e1000_82576 || hw->mac.type == e1000_vfadapt_i350))
		rxq->wthresh = 1;
	rxq->drop_en = rx_conf->rx_drop_en;
	rxq->rx_free_thresh = rx_conf->rx_free_thresh;
	rxq->queue_id = queue_idx;
	// Must be set before the register addresses below are formed, as they are built from reg_idx
	// rather than from the queue number.
	rxq->reg_idx = queue_reg_index(dev, queue_idx);
	rxq->port_id = dev->data->port_id;
	rxq->crc_len = dev->data->conf.rxmode.hw_strip_crc ? 0 : 4;

	e1000_adv_rx_desc *ring = nullptr;
	if (!queue_rings(__func__, dev, "rx_ring", "rxq->sw_ring", queue_idx, nb_desc, socket_id, &ring, &rxq->rx_ring_phys_addr,
			 &rxq->sw_ring)) {
		eth_igb_rx_queue_release(rxq);
		return -ENOMEM;
	}
	rxq->rx_ring = ring;
	rxq->rdt_reg_addr = reg_addr(hw, E1000_RDT(rxq->reg_idx));
	rxq->rdh_reg_addr = reg_addr(hw, E1000_RDH(rxq->reg_idx));
	dev->data->rx_queues[queue_idx] = rxq;
	igb_reset_rx_queue(rxq);
	return 0;
}

int eth_igb_tx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned int socket_id,
			   const ovx_eth_txconf *tx_conf)
{
	e1000_hw *hw = hw_of(dev);
	if (!ring_size_ok(nb_desc) || tx_conf == nullptr)
		return -EINVAL;
	// The burst asks for status on each packet's last descriptor and frees buffers as slots are
	// reused, so neither threshold has anything to control.
	if (tx_conf->tx_free_thresh != 0)
		PMD_INIT_LOG(INFO, "The tx_free_thresh parameter is not used for the 1G driver.\n");
	if (tx_conf->tx_rs_thresh != 0)
		PMD_INIT_LOG(INFO, "The tx_rs_thresh parameter is not used for the 1G driver.\n");
	if (tx_conf->wthresh == 0 && hw->mac.type != e1000_82576)
		PMD_INIT_LOG(INFO, "To improve 1G driver performance, consider setting the TX WTHRESH value to 4, 8, or 16.\n");
	e1000::release_slot(&dev->data->tx_queues[queue_idx], eth_igb_tx_queue_release);
	auto *txq = static_cast<igb_tx_queue *>(
		ovx_zmalloc_socket("ethdev TX queue", sizeof(igb_tx_queue), OVX_CACHE_LINE_SIZE, int(socket_id)));
	if (txq == nullptr)
		return -ENOMEM;
	txq->nb_tx_desc = nb_desc;
	txq->pthresh = tx_conf->pthresh;
	txq->hthresh = tx_conf->hthresh;
	txq->wthresh = tx_conf->wthresh;
	if (txq->wthresh > 0 && hw->mac.type == e1000_82576)
		txq->wthresh = 1;
	txq->queue_id = queue_idx;
	txq->reg_idx = queue_reg_index(dev, queue_idx);
	txq->port_id = dev->data->port_id;
	txq->tdt_reg_addr = reg_addr(hw, E1000_TDT(txq->reg_idx));
	e1000_adv_tx_desc *ring = nullptr;
	if (!queue_rings(__func__, dev, "tx_ring", "txq->sw_ring", queue_idx, nb_desc, socket_id, &ring, &txq->tx_ring_phys_addr,
			 &txq->sw_ring)) {
		eth_igb_tx_queue_release(txq);
		return -ENOMEM;
	}
	txq->tx_ring = ring;
	// Needs nb_tx_desc, queue_id and both rings, so it comes after all of them are set.
	igb_reset_tx_queue(txq, hw);
	// The burst functions belong to the device, not the queue: each transmit queue set-up stores
	// the same pair.
	dev->tx_burst = eth_igb_xmit_pkts;
	dev->tx_prepare = eth_igb_prep_pkts;
	dev->data->tx_queues[queue_idx] = txq;
	return 0;
}

uint32_t eth_igb_rx_queue_count(ovx_eth_dev *dev, uint16_t rx_queue_id)
{
	auto *rxq = static_cast<igb_rx_queue *>(dev->data->rx_queues[rx_queue_id]);
	if (rxq == nullptr)
		return 0;
	// Looks at every fourth descriptor from rx_tail, so the result is a multiple of four and may
	// exceed the real number by up to three. With 5 done, slots 0 and 4 pass, slot 8 does not, and
	// 8 is returned.
	uint32_t desc = 0;
	uint32_t idx = rxq->rx_tail;
	while (desc < rxq->nb_rx_desc && (desc_status(&rxq->rx_ring[idx]) & E1000_RXD_STAT_DD)) {
		desc += 4;
		idx += 4;
		if (idx >= rxq->nb_rx_desc)
			idx -= rxq->nb_rx_desc;
	}
	return desc;
}

int eth_igb_rx_descriptor_done(void *q, uint16_t offset)
{
	auto *rxq = static_cast<igb_rx_queue *>(q);
	// A missing queue or an offset beyond the ring reads as not done rather than as an error;
	// eth_igb_rx_descriptor_status returns -EINVAL for the same input.
	if (rxq == nullptr || offset >= rxq->nb_rx_desc)
		return 0;
	uint32_t idx = uint32_t(rxq->rx_tail) + offset;
	if (idx >= rxq->nb_rx_desc)
		idx -= rxq->nb_rx_desc;
	return (desc_status(&rxq->rx_ring[idx]) & E1000_RXD_STAT_DD) ? 1 : 0;
}

int eth_igb_rx_descriptor_status(void *q, uint16_t offset)
{
	auto *rxq = static_cast<igb_rx_queue *>(q);
	if (rxq == nullptr || offset >= rxq->nb_rx_desc)
		return -EINVAL;
	// The last nb_rx_hold slots before rx_tail have been read but not yet handed back through the
	// tail. With 512 descriptors and 20 held, offsets from 492 upward are unavailable.
	if (offset >= rxq->nb_rx_desc - rxq->nb_rx_hold)
		return IGB_RX_DESC_UNAVAIL;
	uint32_t idx = uint32_t(rxq->rx_tail) + offset;
	if (idx >= rxq->nb_rx_desc)
		idx -= rxq->nb_rx_desc;
	return (desc_status(&rxq->rx_ring[idx]) & E1000_RXD_STAT_DD) ? IGB_RX_DESC_DONE : IGB_RX_DESC_AVAIL;
}

int eth_igb_tx_descriptor_status(void *q, uint16_t offset)
{
	auto *txq = static_cast<igb_tx_queue *>(q);
	if (txq == nullptr || offset >= txq->nb_tx_desc)
		return -EINVAL;
	// Offset 0 is the slot the next packet will be written to.
	uint32_t idx = uint32_t(txq->tx_tail) + offset;
	if (idx >= txq->nb_tx_desc)
		idx -= txq->nb_tx_desc;
	return tx_desc_done(&txq->tx_ring[idx]) ? IGB_TX_DESC_DONE : IGB_TX_DESC_FULL;
}

int eth_igb_tx_done_cleanup(void *q, uint32_t free_cnt)
{
	auto *txq = static_cast<igb_tx_queue *>(q);
	if (txq == nullptr)
		return -ENODEV;
	igb_tx_sw_entry *sw_ring = txq->sw_ring;
	// The slot at the tail may still belong to an older packet. Its last_id leads to that packet's
	// end, and the walk starts at the slot after it.
	const uint16_t start = sw_ring[sw_ring[txq->tx_tail].last_id].next_id;
	uint16_t id = start;
	uint32_t count = 0;
	// Zero means no limit: a packet takes at least one slot, so the count cannot go beyond the
	// ring size.
	if (free_cnt == 0)
		free_cnt = txq->nb_tx_desc;
	for (;;) {
		const uint16_t last = sw_ring[id].last_id;
		if (sw_ring[last].mbuf != nullptr) {
			// The walk goes from older to newer packets, so the first unfinished one ends it.
			if (!tx_desc_done(&txq->tx_ring[last]))
				break;
			const uint16_t end = sw_ring[last].next_id;
			/* Free this packet's entries: from id up to its last descriptor. */
			do {
				// A context descriptor's slot has no buffer of its own.
				if (sw_ring[id].mbuf != nullptr) {
					ovx_pktmbuf_release_segment(sw_ring[id].mbuf);
					sw_ring[id].mbuf = nullptr;
				}
				sw_ring[id].last_id = id;
				id = sw_ring[id].next_id;
			} while (id != end);
			// The limit and the return value count packets, not buffers or descriptors.
			count++;
			if (count == free_cnt || id == start)
				break;
			continue;
		}
		/* No buffer at the packet's end: a cleaned or never used slot. */
		if (id == start && count > 0)
			break;
		// Skips empty slots. If the next packet starts with a context descriptor, the skip stops
		// at its first data slot, whose last_id still leads to the packet's end.
		do {
			id = sw_ring[id].next_id;
		} while (id != start && sw_ring[id].mbuf == nullptr);
		if (id == start)
			break;
	}
	return int(count);
}

void igb_rxq_info_get(ovx_eth_dev *dev, uint16_t queue_id, ovx_eth_rxq_info *qinfo)
{
	// The queue must have been set up, as its record is read without a null check. Scattered mode
	// is a port setting, so all queues report the same value.
	auto *rxq = static_cast<igb_rx_queue *>(dev->data->rx_queues[queue_id]);
	qinfo->mp = rxq->mb_pool;
	qinfo->scattered_rx = dev->data->scattered_rx;
	qinfo->nb_desc = rxq->nb_rx_desc;
	qinfo->conf.rx_free_thresh = rxq->rx_free_thresh;
	qinfo->conf.rx_drop_en = rxq->drop_en;
}

void igb_txq_info_get(ovx_eth_dev *dev, uint16_t queue_id, ovx_eth_txq_info *qinfo)
{
	auto *txq = static_cast<igb_tx_queue *>(dev->data->tx_queues[queue_id]);
	qinfo->nb_desc = txq->nb_tx_desc;
	qinfo->conf.pthresh = txq->pthresh;
	qinfo->conf.hthresh = txq->hthresh;
	qinfo->conf.wthresh = txq->wthresh;
}

void igb_dev_clear_queues(ovx_eth_dev *dev)
{
	e1000_hw *hw = hw_of(dev);
	// Buffers go first and the reset second, because the transmit reset overwrites the buffer
	// pointers. Ring memory and queue records remain, so the port can start again without a new
	// set-up.
	for (unsigned i = 0; i < dev->data->nb_tx_queues; i++) {
		auto *txq = static_cast<igb_tx_queue *>(dev->data->tx_queues[i]);
		if (txq != nullptr) {
			igb_tx_queue_release_mbufs(txq);
			igb_reset_tx_queue(txq, hw);
		}
	}
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		auto *rxq = static_cast<igb_rx_queue *>(dev->data->rx_queues[i]);
		if (rxq != nullptr) {
			igb_rx_queue_release_mbufs(rxq);
			igb_reset_rx_queue(rxq);
		}
	}
}

void igb_dev_free_queues(ovx_eth_dev *dev)
{
	e1000::free_queues(dev, eth_igb_rx_queue_release, eth_igb_tx_queue_release);
}

/* ---- RSS ---------------------------------------------------------------------------- */

namespace {

// One row pairs an API hash flag with its MRQC bit. The table is read in both directions:
// igb_hw_rss_hash_set turns flags into bits and eth_igb_rss_hash_conf_get turns bits back into
// flags.
struct rss_map_row {
	uint64_t hf;
	uint32_t mrqc;
};
constexpr rss_map_row rss_map[] = {
	{OVX_ETH_RSS_IPV4, E1000_MRQC_RSS_FIELD_IPV4},
	{OVX_ETH_RSS_NONFRAG_IPV4_TCP, E1000_MRQC_RSS_FIELD_IPV4_TCP},
	{OVX_ETH_RSS_NONFRAG_IPV4_UDP, E1000_MRQC_RSS_FIELD_IPV4_UDP},
	{OVX_ETH_RSS_IPV6, E1000_MRQC_RSS_FIELD_IPV6},
	{OVX_ETH_RSS_NONFRAG_IPV6_TCP, E1000_MRQC_RSS_FIELD_IPV6_TCP},
	{OVX_ETH_RSS_NONFRAG_IPV6_UDP, E1000_MRQC_RSS_FIELD_IPV6_UDP},
	{OVX_ETH_RSS_IPV6_EX, E1000_MRQC_RSS_FIELD_IPV6_EX},
	{OVX_ETH_RSS_IPV6_TCP_EX, E1000_MRQC_RSS_FIELD_IPV6_TCP_EX},
	{OVX_ETH_RSS_IPV6_UDP_EX, E1000_MRQC_RSS_FIELD_IPV6_UDP_EX},
};

/* A key given to the RSS functions must hold the 40 bytes they copy. */
bool rss_key_fits(const ovx_eth_rss_conf *c)
{
	// A null key passes: it means keep the present key or use the default, depending on the
	// caller.
	return c->rss_key == nullptr || c->rss_key_len >= IGB_RSS_KEY_LEN;
}

void igb_rss_configure(ovx_eth_dev *dev)
{
	e1000_hw *hw = hw_of(dev);
	// 82575 takes the queue number in the top two bits of an entry, so queue 1 is written as 0x40
	// there and as 0x01 on the other types.
	const unsigned shift = hw->mac.type == e1000_82575 ? 6 : 0;
	const unsigned nq = dev->data->nb_rx_queues;
	uint32_t reta = 0;
	for (unsigned i = 0; i < 128; i++) {
		// Queues are dealt out in turn. With three queues the first word covers entries 0, 1, 2, 0
		// and is 0x00020100. The test for fewer than two also keeps a zero queue count out of the
		// modulo.
		const uint32_t q = nq < 2 ? 0 : i % nq;
		reta |= ((q << shift) & 0xFF) << (8 * (i & 3));
		if ((i & 3) == 3) {
			// Each word is written once its fourth entry is in. i & ~3 is then its byte offset:
			// entries 4 to 7 go to offset 4.
			E1000_WRITE_REG(hw, E1000_RETA0 + (i & ~3u), reta);
			reta = 0;
		}
	}
	// A copy, so that the default key can be put in without changing the port's stored
	// configuration.
	ovx_eth_rss_conf rss = dev->data->conf.rx_adv_conf.rss_conf;
	if ((rss.rss_hf & IGB_RSS_OFFLOAD_ALL) == 0) {
		E1000_WRITE_REG(hw, E1000_MRQC, E1000_READ_REG(hw, E1000_MRQC) & ~E1000_MRQC_ENABLE_MASK);
		return;
	}
	/* Configure refused a key shorter than the 40 bytes written here. */
	if (rss.rss_key == nullptr)
		rss.rss_key = const_cast<uint8_t *>(ethdev::default_rss_key);
	igb_hw_rss_hash_set(hw, &rss);
}

void igb_vmdq_rx_hw_configure(ovx_eth_dev *dev)
{
	e1000_hw *hw = hw_of(dev);
	const ovx_eth_vmdq_rx_conf &cfg = dev->data->conf.rx_adv_conf.vmdq_rx_conf;
	u32 mrqc = E1000_READ_REG(hw, E1000_MRQC) & ~E1000_MRQC_ENABLE_MASK;
	E1000_WRITE_REG(hw, E1000_MRQC, mrqc);
	// Written straight to the register; eth_igb_rx_init reads RCTL again afterwards to pick this
	// bit up.
	E1000_WRITE_REG(hw, E1000_RCTL, E1000_READ_REG(hw, E1000_RCTL) | E1000_RCTL_VFE);
	E1000_WRITE_REG(hw, E1000_MRQC, mrqc | 0x3);
	u32 vt_ctl = E1000_READ_REG(hw, E1000_VT_CTL);
	if (cfg.enable_default_pool)
		vt_ctl |= u32(cfg.default_pool) << E1000_VT_CTL_DEFAULT_POOL_SHIFT;
	vt_ctl |= E1000_VT_CTL_IGNORE_MAC;
	E1000_WRITE_REG(hw, E1000_VT_CTL, vt_ctl);
	for (u32 p = 0; p < 8; p++) {
		u32 vmolr = E1000_READ_REG(hw, E1000_VMOLR0 + 4 * p);
		// The five mode bits from the configuration replace bits 24 to 28 of each pool's word; the
		// rest is kept.
		vmolr = (vmolr & ~(0x1Fu << 24)) | ((cfg.rx_mode & 0x1F) << 24);
		if (hw->mac.type != e1000_i350)
			vmolr |= E1000_VMOLR_STRVLAN;
		E1000_WRITE_REG(hw, E1000_VMOLR0 + 4 * p, vmolr);
	}
	// Every VLAN passes the port-wide table, which leaves the choice of pool to the filter words
	// written below.
	for (u32 i = 0; i < VLAN_FILTER_TABLE_WORDS; i++)
		E1000_WRITE_REG(hw, E1000_VFTA + 4 * i, 0xFFFFFFFF);
	if (hw->mac.type != e1000_82580)
		E1000_WRITE_REG(hw, E1000_VFRE, 0xFF);
	// Entry 0 becomes a valid entry holding the address FF:FF:FF:FF:FF:FF.
	E1000_WRITE_REG(hw, E1000_RAH0, 0x8000FFFF);
	E1000_WRITE_REG(hw, E1000_RAL0, 0xFFFFFFFF);
	/* The table has E1000_VLVF_ENTRIES words: more maps would write
	 * into the registers that follow it. */
	const u32 maps = OVX_MIN(u32(cfg.nb_pool_maps), E1000_VLVF_ENTRIES);
	for (u32 i = 0; i < maps; i++) {
		// VLAN 100 for pools 0 and 1 gives 0x80003064: the enable bit, pool mask 3 from bit 12 and
		// the VLAN id in the low 12 bits.
		const u32 vlvf = E1000_VLVF_VLANID_ENABLE | (cfg.pool_map[i].vlan_id & 0xFFF) |
				 u32(cfg.pool_map[i].pools & 0xFF) << 12;
		E1000_WRITE_REG(hw, E1000_VLVF0 + 4 * i, vlvf);
	}
	E1000_WRITE_FLUSH(hw);
}

bool igb_is_vmdq_supported(const ovx_eth_dev *dev)
{
	switch (hw_of(dev)->mac.type) {
	case e1000_82576:
	case e1000_82580:
	case e1000_i350:
		return true;
	default:
		PMD_INIT_LOG(ERR, "Cannot support VMDq feature\n");
		return false;
	}
}

} // namespace

void igb_hw_rss_hash_set(e1000_hw *hw, const ovx_eth_rss_conf *rss_conf)
{
	// A null key leaves the key registers as they are, so a caller can change only the hash types.
	// Otherwise 40 bytes are read whatever rss_key_len says, so callers must have checked the
	// length.
	if (rss_conf->rss_key != nullptr) {
		const uint8_t *k = rss_conf->rss_key;
		for (u32 i = 0; i < 10; i++) {
			// Built byte by byte, so the result does not depend on the host's byte order: bytes 01
			// 02 03 04 become 0x04030201.
			const u32 w = u32(k[4 * i]) | u32(k[4 * i + 1]) << 8 | u32(k[4 * i + 2]) << 16 |
				      u32(k[4 * i + 3]) << 24;
			E1000_WRITE_REG(hw, E1000_RSSRK0 + 4 * i, w);
		}
	}
	u32 mrqc = E1000_MRQC_ENABLE_RSS_4Q;
	for (const rss_map_row &r : rss_map)
		if (rss_conf->rss_hf & r.hf)
			mrqc |= r.mrqc;
	// Replaces the whole register, so hash types enabled earlier but absent from rss_hf are turned
	// off.
	E1000_WRITE_REG(hw, E1000_MRQC, mrqc);
}

int eth_igb_rss_hash_update(ovx_eth_dev *dev, ovx_eth_rss_conf *rss_conf)
{
	if (rss_conf == nullptr || !rss_key_fits(rss_conf))
		return -EINVAL;
	e1000_hw *hw = hw_of(dev);
	const uint64_t hf = rss_conf->rss_hf & IGB_RSS_OFFLOAD_ALL;
	// RSS can be changed but not switched on or off here. While it is off only an empty request
	// succeeds, as a no-op; while it is on an empty one is refused.
	const bool on = (E1000_READ_REG(hw, E1000_MRQC) & E1000_MRQC_ENABLE_MASK) != 0;
	if (!on)
		return hf != 0 ? -EINVAL : 0;
	if (hf == 0)
		return -EINVAL;
	// The copy carries only the supported hash flags, and the caller's structure is not modified.
	ovx_eth_rss_conf c = *rss_conf;
	c.rss_hf = hf;
	igb_hw_rss_hash_set(hw, &c);
	return 0;
}

int eth_igb_rss_hash_conf_get(ovx_eth_dev *dev, ovx_eth_rss_conf *rss_conf)
{
	if (rss_conf == nullptr)
		return -EINVAL;
	e1000_hw *hw = hw_of(dev);
	if (rss_conf->rss_key != nullptr) {
		// A length of 0 is accepted as not stated. The buffer must still have room for 40 bytes,
		// all of which are written.
		if (rss_conf->rss_key_len != 0 && rss_conf->rss_key_len < IGB_RSS_KEY_LEN)
			return -EINVAL;
		for (u32 i = 0; i < 10; i++) {
			const u32 w = E1000_READ_REG(hw, E1000_RSSRK0 + 4 * i);
			// The reverse of the packing in igb_hw_rss_hash_set: the lowest byte of the word comes
			// first.
			for (u32 j = 0; j < 4; j++)
				rss_conf->rss_key[4 * i + j] = uint8_t(w >> (8 * j));
		}
		rss_conf->rss_key_len = IGB_RSS_KEY_LEN;
	}
	const u32 mrqc = E1000_READ_REG(hw, E1000_MRQC);
	uint64_t hf = 0;
	if (mrqc & E1000_MRQC_ENABLE_RSS_4Q)
		for (const rss_map_row &r : rss_map)
			if (mrqc & r.mrqc)
				hf |= r.hf;
	rss_conf->rss_hf = hf;
	return 0;
}

/* ---- receive and transmit units ----------------------------------------------------------- */

namespace {

/* Fills every descriptor with a fresh buffer; -ENOMEM on the first shortage. */
int igb_alloc_rx_queue_mbufs(igb_rx_queue *rxq)
{
	for (unsigned i = 0; i < rxq->nb_rx_desc; i++) {
		void *obj;
		if (ovx_mempool_take_objects(rxq->mb_pool, &obj, 1) != 0) {
			PMD_INIT_LOG(ERR, "RX mbuf alloc failed queue_id=%hu\n", rxq->queue_id);
			return -ENOMEM;
		}
		auto *m = static_cast<ovx_mbuf *>(obj);
		rx_post(&rxq->rx_ring[i], m);
		// A buffer is recorded as soon as it is posted, so after a shortage those already placed
		// can still be found and released through sw_ring.
		rxq->sw_ring[i].mbuf = m;
	}
	return 0;
}

u32 rxdctl_value(u32 old, const igb_rx_queue *rxq, uint8_t wthresh)
{
	// Prefetch, host and write-back thresholds go to bits 0, 8 and 16, five bits each. 8, 8 and 4
	// with the enable bit give 0x02040808, plus the upper bits kept from the old value.
	return (old & 0xFFF00000u) | (rxq->pthresh & 0x1F) | u32(rxq->hthresh & 0x1F) << 8 |
	       u32(wthresh & 0x1F) << 16 | E1000_RXDCTL_QUEUE_ENABLE;
}

} // namespace

void force_scatter(ovx_eth_dev *dev)
{
	if (!dev->data->scattered_rx)
		PMD_NAMED_LOG(DEBUG, "eth_igb_rx_init", "forcing scatter mode\n");
	// Scattered mode covers the whole port: one queue that needs it switches the burst function
	// for all of them.
	dev->data->scattered_rx = 1;
	__atomic_store_n(&dev->rx_burst, eth_rx_burst_t(eth_igb_recv_scattered_pkts), __ATOMIC_RELAXED);
}

int igb_rx_queue_program(ovx_eth_dev *dev, igb_rx_queue *rxq, u32 n, uint8_t wthresh, uint32_t *rctl_bsize)
{
	e1000_hw *hw = hw_of(dev);
	const ovx_eth_rxmode &rxmode = dev->data->conf.rxmode;
	// Runs before any register is touched, so a queue short of buffers is not enabled.
	int ret = igb_alloc_rx_queue_mbufs(rxq);
	if (ret != 0)
		return ret;
	// Taken again from the current configuration, which may have changed since the queue was set
	// up.
	rxq->crc_len = rxmode.hw_strip_crc ? 0 : 4;
	E1000_WRITE_REG(hw, E1000_RDLEN(n), u32(rxq->nb_rx_desc) * sizeof(e1000_adv_rx_desc));
	E1000_WRITE_REG(hw, E1000_RDBAH(n), u32(rxq->rx_ring_phys_addr >> 32));
	E1000_WRITE_REG(hw, E1000_RDBAL(n), u32(rxq->rx_ring_phys_addr));
	const uint32_t buf_size = uint32_t(ovx_pktmbuf_data_room_size(rxq->mb_pool)) - OVX_PKTMBUF_HEADROOM;
	u32 srrctl = E1000_SRRCTL_DESCTYPE_ADV_ONEBUF;
	// From 1 KB up the size goes into the queue's own register. Smaller buffers cannot be
	// expressed in that unit, so the smallest size is passed back for the port-wide setting in
	// RCTL.
	if (buf_size >= 1024) {
		srrctl |= (buf_size >> E1000_SRRCTL_BSIZEPKT_SHIFT) & 0x7F;
		// Compares with the programmed size, not the real one: a 2000-byte buffer counts as 1024,
		// so a maximum of 1518 + 8 bytes needs scattered mode. With 2048 it fits in one buffer.
		if (rxmode.max_rx_pkt_len + 2 * 4 > (buf_size >> 10) * 1024)
			force_scatter(dev);
	} else {
		if (*rctl_bsize == 0 || *rctl_bsize > buf_size)
			*rctl_bsize = buf_size;
		force_scatter(dev);
	}
	if (rxq->drop_en)
		srrctl |= E1000_SRRCTL_DROP_EN;
	E1000_WRITE_REG(hw, E1000_SRRCTL(n), srrctl);
	E1000_WRITE_REG(hw, E1000_RXDCTL(n), rxdctl_value(E1000_READ_REG(hw, E1000_RXDCTL(n)), rxq, wthresh));
	return 0;
}

void igb_tx_queue_program(e1000_hw *hw, const igb_tx_queue *txq, u32 n, uint8_t wthresh)
{
	E1000_WRITE_REG(hw, E1000_TDLEN(n), u32(txq->nb_tx_desc) * sizeof(e1000_adv_tx_desc));
	E1000_WRITE_REG(hw, E1000_TDBAH(n), u32(txq->tx_ring_phys_addr >> 32));
	E1000_WRITE_REG(hw, E1000_TDBAL(n), u32(txq->tx_ring_phys_addr));
	// Head and tail start at 0, matching the tx_tail that igb_reset_tx_queue leaves, so the queue
	// must be in its reset state.
	E1000_WRITE_REG(hw, E1000_TDT(n), 0);
	E1000_WRITE_REG(hw, E1000_TDH(n), 0);
	u32 txdctl = E1000_READ_REG(hw, E1000_TXDCTL(n));
	txdctl |= (txq->pthresh & 0x1F) | u32(txq->hthresh & 0x1F) << 8 | u32(wthresh & 0x1F) << 16 |
		  E1000_TXDCTL_QUEUE_ENABLE;
	E1000_WRITE_REG(hw, E1000_TXDCTL(n), txdctl);
}

int eth_igb_rx_init(ovx_eth_dev *dev)
{
	e1000_hw *hw = hw_of(dev);
	const ovx_eth_rxmode &rxmode = dev->data->conf.rxmode;
	u32 rctl = E1000_READ_REG(hw, E1000_RCTL);
	// Receive is off while the queues are programmed. The RCTL write near the end turns it on
	// again, and the tails follow after that.
	E1000_WRITE_REG(hw, E1000_RCTL, rctl & ~E1000_RCTL_EN);
	if (rxmode.jumbo_frame) {
		rctl |= E1000_RCTL_LPE;
		E1000_WRITE_REG(hw, E1000_RLPML, rxmode.max_rx_pkt_len + 4);
	} else {
		rctl &= ~E1000_RCTL_LPE;
	}
	// The plain burst has to be installed before the queue loop, since force_scatter may replace
	// it in there; installed later it would undo that choice.
	__atomic_store_n(&dev->rx_burst, eth_rx_burst_t(eth_igb_recv_pkts), __ATOMIC_RELAXED);
	uint32_t rctl_bsize = 0;
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		auto *rxq = static_cast<igb_rx_queue *>(dev->data->rx_queues[i]);
		rxq->flags = 0;
		if (hw->mac.type == e1000_i350 || hw->mac.type == e1000_i354) {
			rxq->flags |= IGB_RXQ_FLAG_LB_BSWAP_VLAN;
			PMD_INIT_LOG(DEBUG, "IGB rx vlan bswap required\n");
		} else {
			PMD_INIT_LOG(DEBUG, "IGB rx vlan bswap not required\n");
		}
		// Uses reg_idx, not i, because the PF's queues are shifted past the VFs' under SR-IOV. A
		// failure ends the start with receive still disabled.
		const int ret = igb_rx_queue_program(dev, rxq, rxq->reg_idx, rxq->wthresh, &rctl_bsize);
		if (ret != 0)
			return ret;
	}
	if (rxmode.enable_scatter)
		force_scatter(dev);
	// The smallest buffer among the queues decides for the port: below 512 bytes the device writes
	// 256 at a time, from 512 to 1023 it writes 512.
	if (rctl_bsize > 0)
		rctl |= rctl_bsize < 512 ? E1000_RCTL_SZ_256 : E1000_RCTL_SZ_512;

	const ovx_eth_dev_sriov &sriov = dev->data->sriov;
	// SR-IOV takes precedence over the configured multi-queue mode, so neither RSS nor VMDq is set
	// up while it is active.
	if (sriov.active) {
		if (sriov.active == 8)
			E1000_WRITE_REG(hw, E1000_MRQC, 0x1B);
	} else if (rxmode.mq_mode == OVX_ETH_MQ_RX_RSS) {
		igb_rss_configure(dev);
	} else if (rxmode.mq_mode == OVX_ETH_MQ_RX_VMDQ_ONLY) {
		if (igb_is_vmdq_supported(dev))
			igb_vmdq_rx_hw_configure(dev);
	} else {
		E1000_WRITE_REG(hw, E1000_MRQC, E1000_READ_REG(hw, E1000_MRQC) & ~E1000_MRQC_ENABLE_MASK);
	}
	rctl |= E1000_READ_REG(hw, E1000_RCTL);

	u32 rxcsum = E1000_READ_REG(hw, E1000_RXCSUM);
	if (rxmode.hw_ip_checksum)
		rxcsum |= E1000_RXCSUM_IPOFL | E1000_RXCSUM_TUOFL | E1000_RXCSUM_CRCOFL | E1000_RXCSUM_PCSD;
	else
		rxcsum = (rxcsum & ~(E1000_RXCSUM_IPOFL | E1000_RXCSUM_TUOFL | E1000_RXCSUM_CRCOFL)) | E1000_RXCSUM_PCSD;
	E1000_WRITE_REG(hw, E1000_RXCSUM, rxcsum);

	// Relies on the order of the MAC type values, i350 to i211 being consecutive. These types get
	// the CRC setting per queue as well as in RCTL; the two must agree with crc_len, or the bursts
	// would cut off the wrong number of bytes.
	const bool strip_per_queue = hw->mac.type >= e1000_i350 && hw->mac.type <= e1000_i211;
	if (rxmode.hw_strip_crc)
		rctl |= E1000_RCTL_SECRC;
	else
		rctl &= ~E1000_RCTL_SECRC;
	if (strip_per_queue)
		for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
			const u32 n = static_cast<igb_rx_queue *>(dev->data->rx_queues[i])->reg_idx;
			u32 dvmolr = E1000_READ_REG(hw, E1000_DVMOLR(n));
			dvmolr = rxmode.hw_strip_crc ? dvmolr | E1000_DVMOLR_STRCRC : dvmolr & ~E1000_DVMOLR_STRCRC;
			E1000_WRITE_REG(hw, E1000_DVMOLR(n), dvmolr);
		}

	rctl = (rctl & ~E1000_RCTL_MO_MASK) | (hw->mac.mc_filter_type << E1000_RCTL_MO_SHIFT);
	rctl |= E1000_RCTL_EN | E1000_RCTL_BAM;
	// In VMDq mode the VLAN filter has to stay on, as igb_vmdq_rx_hw_configure enabled it for its
	// pool filters.
	if (rxmode.mq_mode != OVX_ETH_MQ_RX_VMDQ_ONLY)
		rctl &= ~E1000_RCTL_VFE;
	rctl &= ~E1000_RCTL_SBP;
	E1000_WRITE_REG(hw, E1000_RCTL, rctl);

	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		auto *rxq = static_cast<igb_rx_queue *>(dev->data->rx_queues[i]);
		E1000_WRITE_REG(hw, E1000_RDH(rxq->reg_idx), 0);
		// Hands the device all descriptors but one, since a tail equal to the head would mean an
		// empty ring. This is also where rx_release_held expects the tail while rx_tail is 0.
		E1000_WRITE_REG(hw, E1000_RDT(rxq->reg_idx), rxq->nb_rx_desc - 1);
	}
	return 0;
}

void eth_igb_tx_init(ovx_eth_dev *dev)
{
	// All queues are programmed before the enable bit is written to TCTL at the end. tx_queues
	// must hold a record for each configured queue, as none is checked for null.
	e1000_hw *hw = hw_of(dev);
	for (unsigned i = 0; i < dev->data->nb_tx_queues; i++) {
		auto *txq = static_cast<igb_tx_queue *>(dev->data->tx_queues[i]);
		igb_tx_queue_program(hw, txq, txq->reg_idx, txq->wthresh);
	}
	u32 tctl = E1000_READ_REG(hw, E1000_TCTL);
	e1000_config_collision_dist(hw);
	tctl = (tctl & ~E1000_TCTL_CT_MASK) | E1000_TCTL_CT_15 | E1000_TCTL_EN | E1000_TCTL_PSP | E1000_TCTL_RTLC;
	E1000_WRITE_REG(hw, E1000_TCTL, tctl);
}

} // namespace ovx::igb
