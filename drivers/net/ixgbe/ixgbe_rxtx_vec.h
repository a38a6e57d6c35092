/*
 * The 10 GbE vector bursts, written once over a lane set that converts
 * four receive descriptors (and stores one transmit descriptor) at a time:
 *
 *   ixgbe_vec_portable          plain code, any processor (the tests run
 *                               it on x86 beside the scalar bursts)
 *   arch/<arm|x86>/ixgbe_rxtx_vec_neon.cpp
 *                               the NEON lane set and the bursts the
 *                               choosers install; x86 reports the vector
 *                               unit absent, so its set-ups refuse
 *
 * Receive ring ownership on a vector queue: the descriptors from rx_tail
 * up to rearm_start are armed; the rearm_pending ones from rearm_start up
 * to rx_tail were handed out and wait for the next 32-buffer rearm. A scan
 * never reads more than 32 descriptors past rx_tail, so with more than 32
 * armed it cannot reach a handed-out one; with fewer, the rearm has
 * parked the four after the armed ones on dummy_mbuf with zeroed
 * descriptors, which read as not done.
 *
 * A written-back length that cannot hold the check sequence or exceeds
 * the buffer ends the group before it; at the head of a group it is
 * dropped with its buffer and counted in rx_errors, as the scalar
 * receives do, and the scan goes on.
 */
#ifndef IXGBE_RXTX_VEC_H
#define IXGBE_RXTX_VEC_H

#include <stdint.h>
#include <string.h>

#include "ixgbe_rxtx.h"
#include "ovx_atomic.h"
#include "ovx_ethdev_vec_kit.h"
#include "ovx_io.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"

namespace ovx::ixgbe {

constexpr uint16_t IXGBE_VPMD_DESCS_PER_LOOP = ethdev::vec::DESCS_PER_LOOP;
constexpr uint16_t IXGBE_VPMD_RX_BURST = ethdev::vec::RX_BURST;
constexpr uint16_t IXGBE_RXQ_REARM_THRESH = ethdev::vec::REARM_THRESH;
/* Data, interface checksum, end of packet; with report status. */
constexpr uint64_t IXGBE_VEC_TX_FLAGS =
	IXGBE_ADVTXD_DCMD_DEXT | IXGBE_ADVTXD_DCMD_IFCS | IXGBE_ADVTXD_DCMD_EOP | IXGBE_ADVTXD_DTYP_DATA;
constexpr uint64_t IXGBE_VEC_TX_RS_FLAGS = IXGBE_VEC_TX_FLAGS | IXGBE_ADVTXD_DCMD_RS;
static_assert(IXGBE_VEC_TX_FLAGS == 0x23300000 && IXGBE_VEC_TX_RS_FLAGS == 0x2B300000);

/* What a group conversion needs of its queue. */
struct ixgbe_vec_rx_ctx {
	uint16_t crc_len;
	uint32_t vlan_flags; /* PKT_RX_VLAN, with PKT_RX_VLAN_STRIPPED on a stripping queue */
};

/* The four-descriptor step in plain code. */
struct ixgbe_vec_portable {
	/* Reads descriptors d[0..3] (status words last to first, then a load
	 * barrier), writes each buffer's 16 bytes from the packet type on and
	 * its offload flags, and returns each status word and length. */
	static void rx4(const volatile ixgbe_rx_desc *d, ovx_mbuf *const *m, const ixgbe_vec_rx_ctx &c, uint32_t st[4],
			uint16_t len[4])
	{
		for (int i = 3; i >= 0; i--)
			st[i] = __atomic_load_n(&d[i].wb.status_error, __ATOMIC_RELAXED);
		ovx_smp_rmb();
		for (unsigned i = 0; i < 4; i++) {
			const uint32_t info = d[i].wb.pkt_info, hash = d[i].wb.hash;
			len[i] = d[i].wb.length;
			ovx_mbuf *b = m[i];
			const uint16_t l = uint16_t(len[i] - c.crc_len);
			b->packet_type = 0;
			b->pkt_len = l;
			b->data_len = l;
			b->vlan_tci = d[i].wb.vlan;
			b->hash.rss = hash;
			b->ol_flags = ((st[i] & IXGBE_RXDADV_STAT_VP) ? c.vlan_flags : 0) |
				      ip_rss_types_map[info & IXGBE_RXDADV_RSSTYPE_MASK];
		}
	}
	static void post(volatile ixgbe_rx_desc *d, uint64_t addr)
	{
		d->read.pkt_addr = addr;
		d->read.hdr_addr = 0;
	}
	static void tx1(volatile ixgbe_tx_desc *d, const ovx_mbuf *p, uint64_t flags)
	{
		d->read.buffer_addr = p->buf_iova + p->data_off;
		d->read.cmd_type_len = uint32_t(flags | p->data_len);
		d->read.olinfo_status = p->pkt_len << IXGBE_ADVTXD_PAYLEN_SHIFT;
	}
};

namespace vec {

inline void count_alloc_failed(const ixgbe_rx_queue *rxq, uint64_t n)
{
	__atomic_fetch_add(&ovx_eth_devices[rxq->port_id].data->rx_mbuf_alloc_failed, n, __ATOMIC_RELAXED);
}

/* A length that cannot hold the check sequence or exceeds the buffer. */
inline bool bad_len(const ixgbe_rx_queue *rxq, const ovx_mbuf *m, uint16_t len)
{
	return len <= rxq->crc_len || len > uint16_t(m->buf_len - IXGBE_RX_HEADROOM);
}

using ethdev::vec::SPLIT_BAD;
using ethdev::vec::SPLIT_MORE;
using ethdev::vec::SPLIT_NONE;

template <class L> void rearm(ixgbe_rx_queue *rxq)
{
	ixgbe_rx_entry *sw = &rxq->sw_ring[rxq->rearm_start];
	volatile ixgbe_rx_desc *d = &rxq->rx_ring[rxq->rearm_start];
	ovx_mbuf *fresh[IXGBE_RXQ_REARM_THRESH];
	if (ovx_mempool_get_bulk(rxq->pool, reinterpret_cast<void **>(fresh), IXGBE_RXQ_REARM_THRESH) < 0) {
		if (rxq->rearm_pending + IXGBE_RXQ_REARM_THRESH >= rxq->nb_rx_desc) {
			for (unsigned i = 0; i < IXGBE_VPMD_DESCS_PER_LOOP; i++) {
				sw[i].mbuf = &rxq->dummy_mbuf;
				L::post(&d[i], 0);
			}
		}
		count_alloc_failed(rxq, IXGBE_RXQ_REARM_THRESH);
		return;
	}
	for (unsigned i = 0; i < IXGBE_RXQ_REARM_THRESH; i++) {
		ovx_mbuf *m = fresh[i];
		sw[i].mbuf = m;
		memcpy(&m->data_off, &rxq->mbuf_template, sizeof(rxq->mbuf_template));
		L::post(&d[i], m->buf_iova + IXGBE_RX_HEADROOM);
	}
	rxq->rearm_start = uint16_t(rxq->rearm_start + IXGBE_RXQ_REARM_THRESH);
	if (rxq->rearm_start >= rxq->nb_rx_desc)
		rxq->rearm_start = 0;
	rxq->rearm_pending = uint16_t(rxq->rearm_pending - IXGBE_RXQ_REARM_THRESH);
	const uint32_t tail = rxq->rearm_start == 0 ? uint32_t(rxq->nb_rx_desc - 1) : uint32_t(rxq->rearm_start - 1);
	ovx_wmb();
	ovx_io_write32(rxq->rdt_reg, tail);
}

/*
 * The raw receive: up to min(nb, 32) descriptors from rx_tail (a multiple
 * of four), in four-descriptor steps. `split`, when given, gets one flag
 * per returned buffer (SPLIT_MORE: the packet goes on in the next one;
 * SPLIT_BAD: the segment is past its buffer, the reassembly drops its
 * packet) and every buffer's next segment is cleared; without it, unusable
 * lengths are dropped here.
 */
template <class L> uint16_t recv_raw(ixgbe_rx_queue *rxq, ovx_mbuf **pkts, uint16_t nb, uint8_t *split)
{
	if (rxq->rearm_pending > IXGBE_RXQ_REARM_THRESH)
		rearm<L>(rxq);
	const uint16_t mask = uint16_t(rxq->nb_rx_desc - 1);
	uint16_t pos = rxq->rx_tail;
	if (!(__atomic_load_n(&rxq->rx_ring[pos].wb.status_error, __ATOMIC_ACQUIRE) & IXGBE_RXDADV_STAT_DD))
		return 0;
	if (nb > IXGBE_VPMD_RX_BURST)
		nb = IXGBE_VPMD_RX_BURST;
	nb = uint16_t(nb & ~(IXGBE_VPMD_DESCS_PER_LOOP - 1));
	const ixgbe_vec_rx_ctx ctx{rxq->crc_len, uint32_t(rxq->vlan_flags)};
	uint16_t used = 0, nb_rx = 0;
	/* A step reads four descriptors: it stays inside the first nb past rx_tail. */
	while (used + IXGBE_VPMD_DESCS_PER_LOOP <= nb) {
		ovx_mbuf *const *m = &rxq->sw_ring[pos].mbuf;
		uint32_t st[4];
		uint16_t len[4];
		L::rx4(&rxq->rx_ring[pos], m, ctx, st, len);
		unsigned done = 0;
		while (done < IXGBE_VPMD_DESCS_PER_LOOP && (st[done] & IXGBE_RXDADV_STAT_DD))
			done++;
		/* A segment may hold only (part of) the check sequence: the
		 * reassembly judges lengths with the whole packet. */
		const unsigned good = ethdev::vec::group_take(
			m, done, pkts + nb_rx, split != nullptr ? split + nb_rx : nullptr,
			[&](unsigned i) { return bad_len(rxq, m[i], len[i]); },
			[&](unsigned i) {
				return len[i] > uint16_t(m[i]->buf_len - IXGBE_RX_HEADROOM) ? SPLIT_BAD
				       : (st[i] & IXGBE_RXDADV_STAT_EOP)                 ? SPLIT_NONE
											 : SPLIT_MORE;
			});
		nb_rx = uint16_t(nb_rx + good);
		used = uint16_t(used + good);
		pos = uint16_t((pos + good) & mask);
		if (good < done) {
			/* The write-back at pos is unusable: its buffer goes back and
			 * its descriptor waits for the rearm like a handed-out one. */
			ovx_pktmbuf_free_seg(m[good]);
			rxq->rx_errors++;
			used++;
			pos = uint16_t((pos + 1) & mask);
			continue;
		}
		if (done < IXGBE_VPMD_DESCS_PER_LOOP)
			break;
	}
	rxq->rx_tail = pos;
	rxq->rearm_pending = uint16_t(rxq->rearm_pending + used);
	return nb_rx;
}

/* The scalar scattered receives drop a chain past the largest coalesced
 * frame, and a packet that cannot hold the check sequence. */
inline ethdev::vec::chain_rules chain_rules_of(const ixgbe_rx_queue *rxq)
{
	return {IXGBE_RX_CHAIN_MAX, false, uint16_t(rxq->crc_len + 1)};
}

template <class L> uint16_t recv_scattered(ixgbe_rx_queue *rxq, ovx_mbuf **pkts, uint16_t nb)
{
	uint8_t split[IXGBE_VPMD_RX_BURST] = {};
	const uint16_t n = recv_raw<L>(rxq, pkts, nb, split);
	return ethdev::vec::recv_scattered_tail(rxq, pkts, n, split, chain_rules_of(rxq));
}

/* Returns one block of tx_rs_thresh sent buffers, batched by pool. */
inline void tx_free_bufs(ixgbe_tx_queue *txq)
{
	if (!(__atomic_load_n(&txq->tx_ring[txq->next_dd].wb.status, __ATOMIC_ACQUIRE) & IXGBE_TXD_STAT_DD))
		return;
	const uint16_t n = txq->tx_rs_thresh;
	ixgbe_tx_vec_entry *e = &txq->sw_ring_v[txq->next_dd - (n - 1)];
	ovx_mbuf *m = ovx_pktmbuf_prefree_seg(e[0].mbuf);
	if (m != nullptr) {
		ovx_mbuf *batch[IXGBE_TX_MAX_FREE_BUF_SZ];
		unsigned k = 0;
		batch[k++] = m;
		for (uint16_t i = 1; i < n; i++) {
			m = ovx_pktmbuf_prefree_seg(e[i].mbuf);
			if (m == nullptr)
				continue;
			if (m->pool != batch[0]->pool) {
				ovx_mempool_put_bulk(batch[0]->pool, reinterpret_cast<void *const *>(batch), k);
				k = 0;
			}
			batch[k++] = m;
		}
		ovx_mempool_put_bulk(batch[0]->pool, reinterpret_cast<void *const *>(batch), k);
	} else {
		for (uint16_t i = 1; i < n; i++) {
			m = ovx_pktmbuf_prefree_seg(e[i].mbuf);
			if (m != nullptr)
				ovx_mempool_put(m->pool, m);
		}
	}
	txq->nb_free = uint16_t(txq->nb_free + n);
	txq->next_dd = uint16_t(txq->next_dd + n);
	if (txq->next_dd >= txq->nb_tx_desc)
		txq->next_dd = uint16_t(n - 1);
}

template <class L>
inline void tx_store(ixgbe_tx_queue *txq, uint16_t at, ovx_mbuf **pkts, uint16_t n, bool rs_last)
{
	for (uint16_t i = 0; i < n; i++) {
		txq->sw_ring_v[at + i].mbuf = pkts[i];
		const bool rs = rs_last && i + 1 == n;
		L::tx1(&txq->tx_ring[at + i], pkts[i], rs ? IXGBE_VEC_TX_RS_FLAGS : IXGBE_VEC_TX_FLAGS);
	}
}

template <class L> uint16_t xmit_fixed_burst(ixgbe_tx_queue *txq, ovx_mbuf **pkts, uint16_t nb)
{
	uint16_t n = nb < txq->tx_rs_thresh ? nb : txq->tx_rs_thresh;
	if (txq->nb_free < txq->tx_free_thresh)
		tx_free_bufs(txq);
	if (n > txq->nb_free)
		n = txq->nb_free;
	if (n == 0)
		return 0;
	txq->nb_free = uint16_t(txq->nb_free - n);
	uint16_t id = txq->tx_tail, left = n;
	const uint16_t to_end = uint16_t(txq->nb_tx_desc - id);
	if (left >= to_end) {
		tx_store<L>(txq, id, pkts, to_end, true);
		pkts += to_end;
		left = uint16_t(left - to_end);
		txq->next_rs = uint16_t(txq->tx_rs_thresh - 1);
		id = 0;
	}
	tx_store<L>(txq, id, pkts, left, false);
	id = uint16_t(id + left);
	if (id > txq->next_rs) {
		volatile uint32_t &cmd = txq->tx_ring[txq->next_rs].read.cmd_type_len;
		cmd = cmd | IXGBE_ADVTXD_DCMD_RS;
		txq->next_rs = uint16_t(txq->next_rs + txq->tx_rs_thresh);
	}
	txq->tx_tail = id;
	ovx_wmb();
	ovx_io_write32(txq->tdt_reg, id);
	return n;
}

} // namespace vec

/* Whether this processor runs the vector bursts (the NEON unit). */
bool ixgbe_vec_unit_available();

/* The bursts over the plain lane set: what the tests compare with the
 * scalar bursts on any processor. */
uint16_t ixgbe_recv_pkts_vec_portable(void *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
uint16_t ixgbe_recv_scattered_pkts_vec_portable(void *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
uint16_t ixgbe_xmit_fixed_burst_vec_portable(ixgbe_tx_queue *txq, ovx_mbuf **tx_pkts, uint16_t nb_pkts);

/* The queue preparations without the processor check (the tests bind
 * vector queues over fixture rings with them). */
void ixgbe_rxq_vec_prepare(ixgbe_rx_queue *rxq);
int ixgbe_txq_vec_prepare(ixgbe_tx_queue *txq);

} // namespace ovx::ixgbe

#endif /* IXGBE_RXTX_VEC_H */
