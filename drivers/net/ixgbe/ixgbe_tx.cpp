/*
 * 10 GbE transmit: the simple burst (one descriptor per packet, buffers
 * freed a block at a time), the full burst (chained segments, the two
 * context slots for VLAN, checksum, segmentation, tunnel and inline-IPsec
 * offloads), the prepare function that checks packets and seeds their
 * pseudo-header sums for the full burst, the vector wrapper and the
 * transmit chooser.
 *
 * Ring bookkeeping, per queue (one lcore; ixgbe_reset_tx_queue starts it):
 *
 *   tx_tail       next descriptor to fill; the tail register's value
 *   nb_free       descriptors the bursts may fill (at most nb_tx_desc - 1)
 *   simple path:  next_dd  last descriptor of the oldest block not freed
 *                 next_rs  descriptor that gets the next report-status bit
 *   full path:    last_cleaned    last descriptor known done
 *                 used_since_rs   descriptors filled since the last report
 *
 * The reset marks every descriptor done, so a done bit is only believed
 * for descriptors a burst has filled since: both reclaims first check that
 * the block they read lies among the descriptors in flight.
 */
#include <errno.h>

#include "ixgbe_ethdev.h"
#include "ixgbe_rxtx.h"
#include "ixgbe_stubs.h"
#include "ovx_errno.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_io.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_prefetch.h"

namespace ovx::ixgbe {

namespace {

/* Offload requests the full path serves with a context descriptor. */
constexpr uint64_t IXGBE_TX_OFFLOAD_MASK = PKT_TX_SEC_OFFLOAD | PKT_TX_MACSEC | PKT_TX_TCP_SEG | PKT_TX_L4_MASK |
					   PKT_TX_IP_CKSUM | PKT_TX_VLAN_PKT | PKT_TX_OUTER_IP_CKSUM;
static_assert(IXGBE_TX_OFFLOAD_MASK == 0x0674180000000000ULL);
/* Requests the controller cannot serve: prepare refuses them. */
constexpr uint64_t IXGBE_TX_OFFLOAD_NOTSUP_MASK = PKT_TX_TUNNEL_MASK | PKT_TX_QINQ_PKT | PKT_TX_IEEE1588_TMST;
static_assert(IXGBE_TX_OFFLOAD_NOTSUP_MASK == 0x000BE00000000000ULL);

constexpr int IXGBE_TX_MAX_SEG = 40; /* segments one packet may chain */

constexpr uint32_t IXGBE_SIMPLE_FLAGS = OVX_ETH_TXQ_FLAGS_NOMULTSEGS | OVX_ETH_TXQ_FLAGS_NOOFFLOADS;
static_assert(IXGBE_SIMPLE_FLAGS == 0xF01);

/* Data descriptor command words: the full path's base, the simple path's packet. */
constexpr uint32_t DCMD_DTYP_FLAGS = IXGBE_ADVTXD_DTYP_DATA | IXGBE_ADVTXD_DCMD_IFCS | IXGBE_ADVTXD_DCMD_DEXT;
constexpr uint32_t DCMD_SIMPLE = DCMD_DTYP_FLAGS | IXGBE_ADVTXD_DCMD_EOP;
static_assert(DCMD_DTYP_FLAGS == 0x22300000 && DCMD_SIMPLE == 0x23300000);
constexpr uint32_t CTXD_TYPE = IXGBE_ADVTXD_DTYP_CTXT | IXGBE_ADVTXD_DCMD_DEXT; /* 0x20200000 */

/*
 * The offload words a context is compared on, from the packet:
 *   word 0: L2 0-6, L3 7-15, L4 16-23, TSO segment size 24-39,
 *           VLAN tag 40-55, outer L3 (low 8 bits) 56-63
 *   word 1: outer L2 0-7, SA index (low 8 bits) 8-15, ESP pad (low 4 bits) 16-19
 */
struct tx_offload_words {
	uint64_t w[2];
};

constexpr uint64_t W0_L2 = 0x7F, W0_L3 = 0x1FFull << 7, W0_L4 = 0xFFull << 16, W0_TSO = 0xFFFFull << 24,
		   W0_VLAN = 0xFFFFull << 40, W0_OUTER_L3 = 0xFFull << 56;
constexpr uint64_t W1_OUTER_L2 = 0xFF, W1_SEC = 0xFFF00;

/* The inline-IPsec metadata of a packet (its user-data word). */
struct tx_sec_md {
	uint32_t sa_idx;
	uint8_t pad_len;
	uint8_t enc;
};

__ovx_always_inline tx_sec_md sec_md_of(const ovx_mbuf *m)
{
	const uint64_t u = m->udata64;
	return {uint32_t(u), uint8_t(u >> 32), uint8_t(u >> 40)};
}

__ovx_always_inline tx_offload_words offload_words_of(const ovx_mbuf *m, bool use_ipsec)
{
	tx_offload_words t;
	t.w[0] = ovx_mbuf_l2_len(m) | ovx_mbuf_l3_len(m) << 7 | ovx_mbuf_l4_len(m) << 16 |
		 ovx_mbuf_tso_segsz(m) << 24 | uint64_t(m->vlan_tci) << 40 | (ovx_mbuf_outer_l3_len(m) & 0xFF) << 56;
	t.w[1] = ovx_mbuf_outer_l2_len(m) & 0xFF;
	if (use_ipsec) {
		const tx_sec_md md = sec_md_of(m);
		t.w[1] |= uint64_t(md.sa_idx & 0xFF) << 8 | uint64_t(md.pad_len & 0xF) << 16;
	}
	return t;
}

__ovx_always_inline bool ctx_matches(const ixgbe_tx_ctx_entry &e, uint64_t flags, const tx_offload_words &t)
{
	return e.flags == flags && e.tx_offload[0] == (e.tx_offload_mask[0] & t.w[0]) &&
	       e.tx_offload[1] == (e.tx_offload_mask[1] & t.w[1]);
}

/* The slot this packet's offloads use, the other one tried second (and
 * then current); 2 when neither holds them and the current slot needs a
 * new context. */
__ovx_always_inline uint32_t what_ctx_update(ixgbe_tx_queue *txq, uint64_t flags, const tx_offload_words &t)
{
	if (ctx_matches(txq->ctx_cache[txq->ctx_current], flags, t))
		return txq->ctx_current;
	txq->ctx_current ^= 1;
	if (ctx_matches(txq->ctx_cache[txq->ctx_current], flags, t))
		return txq->ctx_current;
	return 2;
}

/* Writes the context descriptor for `flags` into the current slot and
 * records what the controller's copy of that slot now holds. */
void ixgbe_set_xmit_ctx(ixgbe_tx_queue *txq, volatile ixgbe_tx_ctx_desc *ctxd, uint64_t flags,
			const tx_offload_words &t, const ovx_mbuf *m)
{
	const uint32_t slot = txq->ctx_current;
	uint64_t mask0 = 0, mask1 = 0;
	uint32_t type_tucmd_mlhl = CTXD_TYPE;
	uint32_t mss_l4len_idx = 0;
	uint32_t seqnum_seed = 0;
	const uint32_t l2 = uint32_t(t.w[0] & W0_L2), l3 = uint32_t((t.w[0] & W0_L3) >> 7);
	const uint32_t l4 = uint32_t((t.w[0] & W0_L4) >> 16), mss = uint32_t((t.w[0] & W0_TSO) >> 24);
	const uint32_t vlan = uint32_t((t.w[0] & W0_VLAN) >> 40);
	const uint32_t outer_l3 = uint32_t(t.w[0] >> 56), outer_l2 = uint32_t(t.w[1] & W1_OUTER_L2);

	if (flags & PKT_TX_VLAN_PKT)
		mask0 |= W0_VLAN;
	if (flags & PKT_TX_TCP_SEG) {
		type_tucmd_mlhl |= IXGBE_ADVTXD_TUCMD_L4T_TCP;
		if (flags & PKT_TX_IP_CKSUM)
			type_tucmd_mlhl |= IXGBE_ADVTXD_TUCMD_IPV4;
		mask0 |= W0_L2 | W0_L3 | W0_L4 | W0_TSO;
		mss_l4len_idx |= mss << IXGBE_ADVTXD_MSS_SHIFT | l4 << IXGBE_ADVTXD_L4LEN_SHIFT;
	} else {
		if (flags & PKT_TX_IP_CKSUM) {
			type_tucmd_mlhl |= IXGBE_ADVTXD_TUCMD_IPV4;
			mask0 |= W0_L2 | W0_L3;
		}
		switch (flags & PKT_TX_L4_MASK) {
		case PKT_TX_UDP_CKSUM:
			type_tucmd_mlhl |= IXGBE_ADVTXD_TUCMD_L4T_UDP;
			mss_l4len_idx |= 8u << IXGBE_ADVTXD_L4LEN_SHIFT;
			mask0 |= W0_L2 | W0_L3;
			break;
		case PKT_TX_TCP_CKSUM:
			type_tucmd_mlhl |= IXGBE_ADVTXD_TUCMD_L4T_TCP;
			mss_l4len_idx |= 20u << IXGBE_ADVTXD_L4LEN_SHIFT;
			mask0 |= W0_L2 | W0_L3;
			break;
		case PKT_TX_SCTP_CKSUM:
			type_tucmd_mlhl |= IXGBE_ADVTXD_TUCMD_L4T_SCTP;
			mss_l4len_idx |= 12u << IXGBE_ADVTXD_L4LEN_SHIFT;
			mask0 |= W0_L2 | W0_L3;
			break;
		default:
			type_tucmd_mlhl |= IXGBE_ADVTXD_TUCMD_L4T_RSV;
			break;
		}
	}
	if (flags & PKT_TX_OUTER_IP_CKSUM) {
		mask0 |= W0_OUTER_L3 | W0_L2;
		mask1 |= W1_OUTER_L2;
		seqnum_seed |= outer_l3 << IXGBE_ADVTXD_OUTER_IPLEN_SHIFT | l2 << IXGBE_ADVTXD_TUNNEL_LEN_SHIFT;
	}
	if (flags & PKT_TX_SEC_OFFLOAD) {
		const tx_sec_md md = sec_md_of(m);
		seqnum_seed |= md.sa_idx & IXGBE_ADVTXD_IPSEC_SA_INDEX_MASK;
		type_tucmd_mlhl |= md.pad_len & IXGBE_ADVTXD_IPSEC_ESP_LEN_MASK;
		if (md.enc)
			type_tucmd_mlhl |= IXGBE_ADVTXD_TUCMD_IPSEC_TYPE_ESP | IXGBE_ADVTXD_TUCMD_IPSEC_ENCRYPT_EN;
		mask1 |= W1_SEC;
	}

	ixgbe_tx_ctx_entry &e = txq->ctx_cache[slot];
	e.flags = flags;
	e.tx_offload[0] = t.w[0] & mask0;
	e.tx_offload[1] = t.w[1] & mask1;
	e.tx_offload_mask[0] = mask0;
	e.tx_offload_mask[1] = mask1;

	const uint32_t maclen = (flags & PKT_TX_OUTER_IP_CKSUM) ? outer_l2 : l2;
	mss_l4len_idx |= slot << IXGBE_ADVTXD_IDX_SHIFT;
	ctxd->type_tucmd_mlhl = type_tucmd_mlhl;
	ctxd->vlan_macip_lens = l3 | maclen << IXGBE_ADVTXD_MACLEN_SHIFT | vlan << IXGBE_ADVTXD_VLAN_SHIFT;
	ctxd->mss_l4len_idx = mss_l4len_idx;
	ctxd->seqnum_seed = seqnum_seed;
}

__ovx_always_inline bool tx_desc_done(const volatile ixgbe_tx_desc *d)
{
	return (__atomic_load_n(const_cast<const uint32_t *>(&d->wb.status), __ATOMIC_RELAXED) & IXGBE_TXD_STAT_DD) != 0;
}

__ovx_always_inline uint16_t in_flight(const ixgbe_tx_queue *txq)
{
	return uint16_t(txq->nb_tx_desc - 1 - txq->nb_free);
}

/*
 * The full path's reclaim: moves last_cleaned to the end of the packet
 * that covers the descriptor tx_rs_thresh further on, when the controller
 * has done it. The buffers stay in the software ring until their entries
 * are filled again. False when nothing could be reclaimed.
 */
bool ixgbe_xmit_cleanup(ixgbe_tx_queue *txq)
{
	const uint16_t n = txq->nb_tx_desc;
	uint32_t d = uint32_t(txq->last_cleaned) + txq->tx_rs_thresh;
	if (d >= n)
		d -= n;
	d = txq->sw_ring[d].last_id;
	const uint32_t last = txq->last_cleaned;
	const uint32_t count = d >= last ? d - last : d + n - last;
	/* Beyond what is in flight the done bit is the reset's, not the
	 * controller's; an entry left from an earlier lap may point back at
	 * last_cleaned itself, which frees nothing and must not count as
	 * progress (the caller cleans until something is freed). */
	if (count == 0 || count > in_flight(txq) || !tx_desc_done(&txq->tx_ring[d]))
		return false;
	txq->tx_ring[d].wb.status = 0;
	txq->last_cleaned = uint16_t(d);
	txq->nb_free = uint16_t(txq->nb_free + count);
	return true;
}

/*
 * The data descriptors' offload bits for a packet whose request `req`
 * uses context slot `slot`: command bits (VLAN insert, segmentation,
 * outer IP checksum, MACsec) and the olinfo options with the slot index.
 */
__ovx_always_inline void ctx_data_bits(uint64_t req, uint32_t slot, bool use_ipsec, uint32_t &cmd_type_len,
				       uint32_t &olinfo_status)
{
	uint32_t cmd = DCMD_DTYP_FLAGS, olinfo = slot << IXGBE_ADVTXD_IDX_SHIFT;
	if (req & PKT_TX_VLAN_PKT)
		cmd |= IXGBE_ADVTXD_DCMD_VLE;
	if (req & PKT_TX_TCP_SEG)
		cmd |= IXGBE_ADVTXD_DCMD_TSE;
	if (req & PKT_TX_OUTER_IP_CKSUM)
		cmd |= IXGBE_ADVTXD_OUTERIPCS;
	if (req & PKT_TX_MACSEC)
		cmd |= IXGBE_ADVTXD_MAC_LINKSEC;
	if (req & (PKT_TX_L4_MASK | PKT_TX_TCP_SEG))
		olinfo |= IXGBE_ADVTXD_POPTS_TXSM;
	if (req & PKT_TX_IP_CKSUM)
		olinfo |= IXGBE_ADVTXD_POPTS_IXSM;
	if (use_ipsec)
		olinfo |= IXGBE_ADVTXD_POPTS_IPSEC;
	cmd_type_len = cmd;
	olinfo_status = olinfo;
}

/*
 * The previous offloading packet of a burst, as it asked (request, raw
 * offload fields) and what that came to. Nothing but this packet's own
 * processing changes the context slots between two packets, and it left
 * its offloads in the current slot, so a packet asking exactly the same
 * matches that slot and needs the same bits: the words, the slot match
 * and the bits are then skipped. Per burst, so a queue reset between
 * bursts never leaves it stale.
 */
struct tx_prev_offload {
	uint64_t req;
	uint64_t tx_offload;
	uint64_t udata;
	uint32_t cmd;
	uint32_t olinfo;
	uint16_t vlan;
};

/* The queue's flags promise buffers of one pool with one reference each
 * (single segments on the simple path by its own flags, on the full path
 * by the no-multi-segment flag): reclaimed without a read of them. */
__ovx_always_inline bool one_pool(const ixgbe_tx_queue *txq, uint32_t also = 0)
{
	const uint32_t f = OVX_ETH_TXQ_FLAGS_NOREFCOUNT | OVX_ETH_TXQ_FLAGS_NOMULTMEMP | also;
	return (txq->txq_flags & f) == f;
}

/* ---- simple path ------------------------------------------------------------------ */

/* Frees the oldest block of tx_rs_thresh buffers once the controller has
 * done its last descriptor; returned to their pools 64 at a time. */
void tx_free_bufs(ixgbe_tx_queue *txq)
{
	const uint16_t n = txq->tx_rs_thresh;
	if (n > in_flight(txq) || !tx_desc_done(&txq->tx_ring[txq->next_dd]))
		return;
	ixgbe_tx_entry *txep = &txq->sw_ring[txq->next_dd - (n - 1)];
	ethdev::mbuf_free_batch<IXGBE_TX_MAX_FREE_BUF_SZ> batch(one_pool(txq));
	for (uint16_t i = 0; i < n; i++) {
		batch.add(txep[i].mbuf);
		txep[i].mbuf = nullptr;
	}
	batch.flush();
	txq->nb_free = uint16_t(txq->nb_free + n);
	txq->next_dd = uint16_t(txq->next_dd + n);
	if (txq->next_dd >= txq->nb_tx_desc)
		txq->next_dd = uint16_t(n - 1);
}

__ovx_always_inline void tx1(volatile ixgbe_tx_desc *d, ixgbe_tx_entry *e, ovx_mbuf *m)
{
	e->mbuf = m;
	d->read.buffer_addr = m->buf_iova + m->data_off;
	d->read.cmd_type_len = DCMD_SIMPLE | m->data_len;
	d->read.olinfo_status = uint32_t(m->data_len) << IXGBE_ADVTXD_PAYLEN_SHIFT;
}

void ixgbe_tx_fill_hw_ring(ixgbe_tx_queue *txq, ovx_mbuf **pkts, uint16_t n)
{
	volatile ixgbe_tx_desc *d = &txq->tx_ring[txq->tx_tail];
	ixgbe_tx_entry *e = &txq->sw_ring[txq->tx_tail];
	/* The line the reclaim will read, brought in while the packet is at
	 * hand; a reclaim that reads no buffer needs none. */
	if (one_pool(txq)) {
		for (uint16_t i = 0; i < n; i++)
			tx1(&d[i], &e[i], pkts[i]);
		return;
	}
	const uint16_t four = uint16_t(n & ~3u);
	for (uint16_t i = 0; i < four; i += 4) {
		for (unsigned j = 0; j < 4; j++)
			ovx_prefetch0(&pkts[i + j]->pool);
		for (unsigned j = 0; j < 4; j++)
			tx1(&d[i + j], &e[i + j], pkts[i + j]);
	}
	for (uint16_t i = four; i < n; i++) {
		ovx_prefetch0(&pkts[i]->pool);
		tx1(&d[i], &e[i], pkts[i]);
	}
}

__ovx_always_inline void set_rs(volatile ixgbe_tx_desc *d)
{
	d->read.cmd_type_len = d->read.cmd_type_len | IXGBE_ADVTXD_DCMD_RS;
}

uint16_t tx_xmit_pkts(ixgbe_tx_queue *txq, ovx_mbuf **pkts, uint16_t nb_pkts)
{
	if (txq->nb_free < txq->tx_free_thresh)
		tx_free_bufs(txq);
	if (nb_pkts > txq->nb_free)
		nb_pkts = txq->nb_free;
	if (nb_pkts == 0)
		return 0;
	txq->nb_free = uint16_t(txq->nb_free - nb_pkts);
	uint16_t n = 0;
	if (txq->tx_tail + nb_pkts > txq->nb_tx_desc) {
		n = uint16_t(txq->nb_tx_desc - txq->tx_tail);
		ixgbe_tx_fill_hw_ring(txq, pkts, n);
		set_rs(&txq->tx_ring[txq->next_rs]);
		txq->next_rs = uint16_t(txq->tx_rs_thresh - 1);
		txq->tx_tail = 0;
	}
	ixgbe_tx_fill_hw_ring(txq, pkts + n, uint16_t(nb_pkts - n));
	txq->tx_tail = uint16_t(txq->tx_tail + (nb_pkts - n));
	if (txq->tx_tail > txq->next_rs) {
		set_rs(&txq->tx_ring[txq->next_rs]);
		txq->next_rs = uint16_t(txq->next_rs + txq->tx_rs_thresh);
		if (txq->next_rs >= txq->nb_tx_desc)
			txq->next_rs = uint16_t(txq->tx_rs_thresh - 1);
	}
	if (txq->tx_tail >= txq->nb_tx_desc)
		txq->tx_tail = 0;
	ovx_wmb();
	ovx_io_write32(txq->tdt_reg, txq->tx_tail);
	return nb_pkts;
}

} // namespace

uint16_t ixgbe_xmit_pkts_simple(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	auto *txq = static_cast<ixgbe_tx_queue *>(tx_queue);
	return ethdev::tx_in_chunks(tx_pkts, nb_pkts, OVX_PMD_IXGBE_TX_MAX_BURST,
				    [txq](ovx_mbuf **p, uint16_t n) { return tx_xmit_pkts(txq, p, n); });
}

/* ---- full path ------------------------------------------------------------------------- */

/*
 * The queue's counters live in locals for the burst (the software-ring
 * stores could otherwise alias them and force a reload per descriptor),
 * and the buffers whose entries are filled again go back to their pools
 * in batches once the tail is written, as the simple path's do.
 */
uint16_t ixgbe_xmit_pkts(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	auto *txq = static_cast<ixgbe_tx_queue *>(tx_queue);
	ixgbe_tx_entry *const sw_ring = txq->sw_ring;
	volatile ixgbe_tx_desc *const txr = txq->tx_ring;
	const uint16_t rs_thresh = txq->tx_rs_thresh;
	const bool ipsec_tx = txq->ipsec_tx != 0;
	uint16_t tx_id = txq->tx_tail;
	volatile ixgbe_tx_desc *txp = nullptr; /* last descriptor of a packet still owing its report */
	const bool fast_free = one_pool(txq, OVX_ETH_TXQ_FLAGS_NOMULTSEGS);
	ethdev::mbuf_free_batch<IXGBE_TX_MAX_FREE_BUF_SZ> reused(fast_free);
	tx_prev_offload prev{};
	uint16_t nb_tx;

	if (txq->nb_free < txq->tx_free_thresh)
		(void)ixgbe_xmit_cleanup(txq);
	uint16_t nb_free = txq->nb_free;
	uint16_t used_since_rs = txq->used_since_rs;

	/* Counts a packet's `used` descriptors: its last one ends it, and
	 * reports once tx_rs_thresh have been filled since the last report;
	 * the bits for its command word. */
	const auto end_bits = [&](uint16_t used) -> uint32_t {
		used_since_rs = uint16_t(used_since_rs + used);
		nb_free = uint16_t(nb_free - used);
		if (used_since_rs < rs_thresh)
			return IXGBE_ADVTXD_DCMD_EOP;
		used_since_rs = 0;
		return IXGBE_ADVTXD_DCMD_EOP | IXGBE_ADVTXD_DCMD_RS;
	};
	/* The data descriptor at tx_id for segment `seg`; its entry's previous
	 * buffer goes back after the tail write. */
	const auto put = [&](ovx_mbuf *seg, uint16_t last_id, uint32_t cmd, uint32_t olinfo) __attribute__((always_inline)) {
		ixgbe_tx_entry *txe = &sw_ring[tx_id];
		volatile ixgbe_tx_desc *txd = &txr[tx_id];
		reused.add(txe->mbuf);
		txe->mbuf = seg;
		txe->last_id = last_id;
		txd->read.buffer_addr = seg->buf_iova + seg->data_off;
		txd->read.cmd_type_len = cmd | seg->data_len;
		txd->read.olinfo_status = olinfo;
		tx_id = txe->next_id;
		if (ovx_mbuf *held = sw_ring[tx_id].mbuf; held != nullptr && !fast_free)
			ovx_prefetch0(&held->pool);
		return txd;
	};

	for (nb_tx = 0; nb_tx < nb_pkts; nb_tx++) {
		ovx_mbuf *tx_pkt = tx_pkts[nb_tx];
		const uint64_t ol_flags = tx_pkt->ol_flags;
		const uint64_t req = ol_flags & IXGBE_TX_OFFLOAD_MASK;
		const bool use_ipsec = ipsec_tx && (ol_flags & PKT_TX_SEC_OFFLOAD);
		tx_offload_words words{};
		bool new_ctx = false;
		uint32_t cmd_type_len = DCMD_DTYP_FLAGS;
		uint32_t olinfo_status = 0;
		if (req != 0) {
			if (req == prev.req && tx_pkt->tx_offload == prev.tx_offload && tx_pkt->vlan_tci == prev.vlan &&
			    (!use_ipsec || tx_pkt->udata64 == prev.udata)) {
				cmd_type_len = prev.cmd;
				olinfo_status = prev.olinfo;
			} else {
				words = offload_words_of(tx_pkt, use_ipsec);
				new_ctx = what_ctx_update(txq, req, words) == 2;
				ctx_data_bits(req, txq->ctx_current, use_ipsec, cmd_type_len, olinfo_status);
				prev = {req, tx_pkt->tx_offload, use_ipsec ? tx_pkt->udata64 : 0, cmd_type_len, olinfo_status,
					tx_pkt->vlan_tci};
			}
		}
		const uint16_t used = uint16_t(tx_pkt->nb_segs + (new_ctx ? 1 : 0));
		if (txp != nullptr && used + used_since_rs >= rs_thresh)
			set_rs(txp);
		uint32_t last = uint32_t(tx_id) + used - 1;
		if (last >= txq->nb_tx_desc)
			last -= txq->nb_tx_desc;

		if (used > nb_free) {
			txq->nb_free = nb_free;
			bool room = ixgbe_xmit_cleanup(txq);
			if (room && used > rs_thresh) {
				while (room && used > txq->nb_free)
					room = ixgbe_xmit_cleanup(txq);
			}
			nb_free = txq->nb_free;
			if (!room) {
				if (nb_tx == 0)
					return 0;
				break;
			}
		}

		const uint32_t hdr_len = (req & PKT_TX_TCP_SEG) ? uint32_t(ovx_mbuf_l2_len(tx_pkt) + ovx_mbuf_l3_len(tx_pkt) +
									    ovx_mbuf_l4_len(tx_pkt))
							       : 0;
		const uint32_t pay_len = tx_pkt->pkt_len - hdr_len;
		if (new_ctx) {
			ixgbe_tx_entry *txe = &sw_ring[tx_id];
			reused.add(txe->mbuf);
			txe->mbuf = nullptr;
			ixgbe_set_xmit_ctx(txq, reinterpret_cast<volatile ixgbe_tx_ctx_desc *>(&txr[tx_id]), req, words,
					   tx_pkt);
			txe->last_id = uint16_t(last);
			tx_id = txe->next_id;
		}
		const uint32_t olinfo_base = olinfo_status;
		olinfo_status |= pay_len << IXGBE_ADVTXD_PAYLEN_SHIFT;

		const uint32_t eop = end_bits(used);
		volatile ixgbe_tx_desc *txd;
		ovx_mbuf *m_seg = tx_pkt;
		do {
			ovx_mbuf *const next_seg = m_seg->next;
			txd = put(m_seg, uint16_t(last), cmd_type_len | (next_seg == nullptr ? eop : 0), olinfo_status);
			m_seg = next_seg;
		} while (m_seg != nullptr);
		txp = (eop & IXGBE_ADVTXD_DCMD_RS) ? nullptr : txd;

		/*
		 * The packets right after it of one segment each asking the
		 * same (the same offload fields, or none): each is what the
		 * steps above make of it with the slot already matched, one
		 * data descriptor of this packet's bits, so they go in here
		 * without the request's decoding, while the ring has room.
		 */
		while (nb_tx + 1 < nb_pkts && nb_free != 0) {
			ovx_mbuf *m = tx_pkts[nb_tx + 1];
			if (m->nb_segs != 1 || m->next != nullptr || (m->ol_flags & IXGBE_TX_OFFLOAD_MASK) != req)
				break;
			if (req != 0 && (m->tx_offload != prev.tx_offload || m->vlan_tci != prev.vlan ||
					 (use_ipsec && m->udata64 != prev.udata)))
				break;
			if (txp != nullptr && 1 + used_since_rs >= rs_thresh)
				set_rs(txp);
			const uint32_t end = end_bits(1);
			volatile ixgbe_tx_desc *txd = put(m, tx_id, cmd_type_len | end,
							  olinfo_base | (m->pkt_len - hdr_len) << IXGBE_ADVTXD_PAYLEN_SHIFT);
			txp = (end & IXGBE_ADVTXD_DCMD_RS) ? nullptr : txd;
			nb_tx++;
		}
	}

	if (txp != nullptr)
		set_rs(txp);
	txq->nb_free = nb_free;
	txq->used_since_rs = used_since_rs;
	ovx_wmb();
	ovx_io_write32(txq->tdt_reg, tx_id);
	txq->tx_tail = tx_id;
	reused.flush();
	return nb_tx;
}

/* ---- prepare ----------------------------------------------------------------------------- */

uint16_t ixgbe_prep_pkts(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	const auto *txq = static_cast<const ixgbe_tx_queue *>(tx_queue);
	/* Read once: the header writes below could alias the queue. */
	const int max_segs = IXGBE_TX_MAX_SEG - int(txq->wthresh);
	const int max_descs = int(txq->nb_tx_desc) - 1;
	/* The pseudo-header plan of the last packet's flags and lengths,
	 * which the packets after it of the same ones share. */
	ethdev::tx_pseudo_plan plan = ethdev::tx_pseudo_plan_of(0, 0);
	uint64_t plan_flags = 0, plan_offload = 0;
	for (uint16_t i = 0; i < nb_pkts; i++) {
		ovx_mbuf *m = tx_pkts[i];
		/* The headers the sum reads and writes, a few packets ahead. */
		if (i + 3 < nb_pkts)
			ovx_prefetch0_write(ovx_pktmbuf_mtod(tx_pkts[i + 3], char *));
		const uint64_t ol_flags = m->ol_flags;
		const int segs = m->nb_segs;
		/* The second bound: more descriptors than the ring can ever
		 * have free, so the full burst would keep stopping at it. */
		if (segs > max_segs || segs + ((ol_flags & IXGBE_TX_OFFLOAD_MASK) ? 1 : 0) > max_descs) {
			ovx_errno = -EINVAL;
			return i;
		}
		if (ol_flags & IXGBE_TX_OFFLOAD_NOTSUP_MASK) {
			ovx_errno = -ENOTSUP;
			return i;
		}
		if (ol_flags != plan_flags || m->tx_offload != plan_offload) {
			plan = ethdev::tx_pseudo_plan_of(ol_flags, m->tx_offload);
			plan_flags = ol_flags;
			plan_offload = m->tx_offload;
		}
		const int ret = ethdev::tx_pseudo_apply(plan, m);
		if (ret != 0) {
			ovx_errno = ret;
			return i;
		}
	}
	return nb_pkts;
}

/* ---- vector wrapper and chooser ------------------------------------------------------------ */

uint16_t ixgbe_xmit_pkts_vec(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	auto *txq = static_cast<ixgbe_tx_queue *>(tx_queue);
	return ethdev::tx_in_chunks(tx_pkts, nb_pkts, txq->tx_rs_thresh, [txq](ovx_mbuf **p, uint16_t n) {
		return ixgbe_xmit_fixed_burst_vec(txq, p, n);
	});
}

void ixgbe_set_tx_function(ovx_eth_dev *dev, ixgbe_tx_queue *txq)
{
	if ((txq->txq_flags & IXGBE_SIMPLE_FLAGS) == IXGBE_SIMPLE_FLAGS && !txq->ipsec_tx &&
	    txq->tx_rs_thresh >= OVX_PMD_IXGBE_TX_MAX_BURST) {
		PMD_INIT_LOG(DEBUG, "Using simple tx code path\n");
		__atomic_store_n(&dev->tx_prepare, eth_tx_prep_t(nullptr), __ATOMIC_RELAXED);
		/*
		 * A secondary process uses the vector burst only on a queue the
		 * primary's set-up prepared for it (the vector path keeps its
		 * software ring in its own layout); where the primary's set-up
		 * failed, as on a processor without the vector unit, the queue
		 * stays on the simple path in every process.
		 */
		/* Only a queue the vector burst will serve changes its layout:
		 * the simple burst reads the unshifted ring. */
		const bool vec = txq->tx_rs_thresh <= IXGBE_TX_MAX_FREE_BUF_SZ &&
				 (ovx_eal_process_type() == OVX_PROC_PRIMARY ? ixgbe_txq_vec_setup(txq) == 0
									     : txq->ops == &vec_txq_ops);
		if (vec) {
			PMD_INIT_LOG(DEBUG, "Vector tx enabled.\n");
			__atomic_store_n(&dev->tx_burst, eth_tx_burst_t(ixgbe_xmit_pkts_vec), __ATOMIC_RELAXED);
		} else {
			__atomic_store_n(&dev->tx_burst, eth_tx_burst_t(ixgbe_xmit_pkts_simple), __ATOMIC_RELAXED);
		}
		return;
	}
	PMD_INIT_LOG(DEBUG, "Using full-featured tx code path\n");
	PMD_INIT_LOG(DEBUG, " - txq_flags = %lx [IXGBE_SIMPLE_FLAGS=%lx]\n", (unsigned long)txq->txq_flags,
		     (unsigned long)IXGBE_SIMPLE_FLAGS);
	PMD_INIT_LOG(DEBUG, " - tx_rs_thresh = %lu [OVX_PMD_IXGBE_TX_MAX_BURST=%lu]\n",
		     (unsigned long)txq->tx_rs_thresh, (unsigned long)OVX_PMD_IXGBE_TX_MAX_BURST);
	__atomic_store_n(&dev->tx_burst, eth_tx_burst_t(ixgbe_xmit_pkts), __ATOMIC_RELAXED);
	__atomic_store_n(&dev->tx_prepare, eth_tx_prep_t(ixgbe_prep_pkts), __ATOMIC_RELAXED);
}

} // namespace ovx::ixgbe
