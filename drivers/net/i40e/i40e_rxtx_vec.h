/*
 * The 40 GbE port's vector paths: the condition check and queue set-ups
 * the burst selection calls (0 when the path may be used, -1 when not),
 * the four-descriptor receive and its scattered form, and the transmit.
 *
 * The receives are written once over a lane set that converts four
 * receive descriptors at a time:
 *
 *   i40e_vec_portable           plain code, any processor (the tests run
 *                               it on x86 beside the scalar bursts)
 *   arch/<arm|x86>/i40e_rxtx_vec_neon.cpp
 *                               the NEON lane set and the receives the
 *                               selection installs; x86 reports the vector
 *                               unit absent, so its receive check and
 *                               set-up refuse
 *
 * The transmit touches no packet contents: it is plain code on every
 * processor and chosen wherever its queue's flags allow.
 *
 * Receive ring ownership on a vector queue: the descriptors from rx_next
 * up to rearm_start are armed; the rearm_count ones from rearm_start up to
 * rx_next were handed out and wait for the next 32-buffer rearm. A scan
 * reads at most 32 descriptors past rx_next, so with more than 32 armed it
 * cannot reach a handed-out one; with fewer, the rearm has parked the four
 * after the armed ones on dummy_mbuf with zeroed descriptors, which read
 * as not done. A group that runs past the ring's end reads the 32 spare
 * descriptors (zeroed, on dummy_mbuf) and stops there.
 *
 * A written-back length the scalar receives drop (not above the check
 * sequence, or past the buffer) ends the group before it; at the head of
 * a group it is dropped with its buffer and counted in rx_errors, and the
 * scan goes on. The scattered receive leaves such lengths to the
 * reassembly, which judges them as the scalar one does.
 */
#ifndef I40E_RXTX_VEC_H
#define I40E_RXTX_VEC_H

#include <stdint.h>
#include <string.h>

#include "i40e_rxtx.h"
#include "ovx_atomic.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_ethdev_vec_kit.h"
#include "ovx_io.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"

struct ovx_eth_dev;

namespace ovx::i40e {

constexpr uint16_t I40E_DESCS_PER_LOOP = ethdev::vec::DESCS_PER_LOOP;
constexpr uint16_t I40E_VPMD_RX_BURST = ethdev::vec::RX_BURST;
constexpr uint16_t I40E_RXQ_REARM_THRESH = ethdev::vec::REARM_THRESH;

/*
 * The receive flag tables, 16 bytes each so one vector table lookup reads
 * them, indexed by descriptor bits: the first tag's presence (Q1 bit 2),
 * the flow-director match with the filter status (Q1 bits 11-13), the
 * three checksum errors (Q1 bits 22-24). The checksum flags need nine
 * bits: the table holds them shifted right by one.
 */
constexpr unsigned I40E_VEC_VLAN_SHIFT = 2, I40E_VEC_FLT_SHIFT = 11, I40E_VEC_CKSUM_SHIFT = 22;
constexpr uint8_t i40e_vec_vlan_flags[16] = {0, PKT_RX_VLAN | PKT_RX_VLAN_STRIPPED};
constexpr uint8_t i40e_vec_flt_flags[16] = {
	0, PKT_RX_FDIR, 0, 0, 0, 0, PKT_RX_RSS_HASH, PKT_RX_RSS_HASH | PKT_RX_FDIR,
};
constexpr uint8_t i40e_vec_cksum_flags_shr1[16] = {
	(PKT_RX_IP_CKSUM_GOOD | PKT_RX_L4_CKSUM_GOOD) >> 1,
	PKT_RX_IP_CKSUM_BAD >> 1,
	(PKT_RX_IP_CKSUM_GOOD | PKT_RX_L4_CKSUM_BAD) >> 1,
	(PKT_RX_IP_CKSUM_BAD | PKT_RX_L4_CKSUM_BAD) >> 1,
	(PKT_RX_IP_CKSUM_GOOD | PKT_RX_EIP_CKSUM_BAD) >> 1,
	(PKT_RX_IP_CKSUM_BAD | PKT_RX_EIP_CKSUM_BAD) >> 1,
	(PKT_RX_IP_CKSUM_GOOD | PKT_RX_L4_CKSUM_BAD | PKT_RX_EIP_CKSUM_BAD) >> 1,
	(PKT_RX_IP_CKSUM_BAD | PKT_RX_L4_CKSUM_BAD | PKT_RX_EIP_CKSUM_BAD) >> 1,
};
static_assert(i40e_vec_vlan_flags[1] == 0x41 && i40e_vec_flt_flags[7] == 0x6);
static_assert(i40e_vec_cksum_flags_shr1[0] << 1 == 0x180 && i40e_vec_cksum_flags_shr1[4] << 1 == 0xA0 &&
	      i40e_vec_cksum_flags_shr1[7] << 1 == 0x38);

/* What a group conversion needs of its queue. */
struct i40e_vec_rx_ctx {
	uint16_t crc_len;
	uint64_t rearm_word;
	const uint32_t *ptype_map;
};

/* The offload flags of one descriptor's Q1, from the three tables. */
__ovx_always_inline uint64_t i40e_vec_flags(uint64_t q1)
{
	return uint64_t(i40e_vec_vlan_flags[(q1 >> I40E_VEC_VLAN_SHIFT) & 1]) |
	       i40e_vec_flt_flags[(q1 >> I40E_VEC_FLT_SHIFT) & 7] |
	       uint64_t(i40e_vec_cksum_flags_shr1[(q1 >> I40E_VEC_CKSUM_SHIFT) & 7]) << 1;
}

/* The four-descriptor step in plain code. */
struct i40e_vec_portable {
	/* Reads descriptors d[0..3] (status words last to first, then a load
	 * barrier), writes each buffer's arming, flags, lengths, tag, hash and
	 * packet type, and returns each status word and length. */
	static void rx4(const volatile i40e_32byte_rx_desc *d, ovx_mbuf *const *m, const i40e_vec_rx_ctx &c,
			uint64_t q1[4], uint16_t len[4])
	{
		for (int i = 3; i >= 0; i--)
			q1[i] = __atomic_load_n(const_cast<const uint64_t *>(&d[i].wb.qword1), __ATOMIC_RELAXED);
		ovx_smp_rmb();
		for (unsigned i = 0; i < 4; i++) {
			const uint64_t q0 = d[i].wb.qword0;
			len[i] = uint16_t((q1[i] >> I40E_RX_DESC_LENGTH_PBUF_SHIFT) & I40E_RX_DESC_LENGTH_PBUF_MASK);
			ovx_mbuf *b = m[i];
			ethdev::rearm(b, c.rearm_word);
			b->ol_flags = i40e_vec_flags(q1[i]);
			const uint16_t l = uint16_t(len[i] - c.crc_len);
			b->pkt_len = l;
			b->data_len = l;
			b->vlan_tci = uint16_t(q0 >> I40E_RX_DESC_QW0_L2TAG1_SHIFT);
			b->hash.rss = uint32_t(q0 >> I40E_RX_DESC_QW0_RSS_SHIFT);
			b->packet_type = c.ptype_map[(q1[i] >> I40E_RX_DESC_PTYPE_SHIFT) & I40E_RX_DESC_PTYPE_MASK];
		}
	}
	/* Arms a descriptor: the address in Q0, 0 in Q1 (0 parks it). Q1's
	 * bit 0 is the done bit the scan reads: an address there would leave
	 * it set whenever the address's bit 0 is (a pool without IO
	 * addresses has all ones), and a handed-out buffer would be read as
	 * a new packet. */
	static void post(volatile i40e_32byte_rx_desc *d, uint64_t addr)
	{
		d->read.pkt_addr = addr;
		d->read.hdr_addr = 0;
	}
};

namespace vec {

using ethdev::vec::SPLIT_BAD;
using ethdev::vec::SPLIT_MORE;
using ethdev::vec::SPLIT_NONE;

inline void count_alloc_failed(const i40e_rx_queue *rxq, uint64_t n)
{
	__atomic_fetch_add(&ovx_eth_devices[rxq->port_id].data->rx_mbuf_alloc_failed, n, __ATOMIC_RELAXED);
}

/* The lengths the scalar receives drop: none above the check sequence, or
 * more than the buffer holds. */
inline bool bad_len(const i40e_rx_queue *rxq, uint16_t len)
{
	return (rxq->crc_len != 0 && len <= rxq->crc_len) || len > rxq->buf_len;
}

template <class L> void rearm(i40e_rx_queue *rxq)
{
	ovx_mbuf **sw = &rxq->sw_ring[rxq->rearm_start];
	volatile i40e_32byte_rx_desc *d = &rxq->rx_ring[rxq->rearm_start];
	if (ovx_mempool_get_bulk(rxq->pool, reinterpret_cast<void **>(sw), I40E_RXQ_REARM_THRESH) < 0) {
		if (rxq->rearm_count + I40E_RXQ_REARM_THRESH >= rxq->nb_rx_desc) {
			for (unsigned i = 0; i < I40E_DESCS_PER_LOOP; i++) {
				sw[i] = &rxq->dummy_mbuf;
				L::post(&d[i], 0);
			}
		}
		count_alloc_failed(rxq, I40E_RXQ_REARM_THRESH);
		return;
	}
	for (unsigned i = 0; i < I40E_RXQ_REARM_THRESH; i++)
		L::post(&d[i], sw[i]->buf_iova + I40E_RX_HEADROOM);
	rxq->rearm_start = uint16_t(rxq->rearm_start + I40E_RXQ_REARM_THRESH);
	if (rxq->rearm_start >= rxq->nb_rx_desc)
		rxq->rearm_start = 0;
	rxq->rearm_count = uint16_t(rxq->rearm_count - I40E_RXQ_REARM_THRESH);
	const uint32_t tail = rxq->rearm_start == 0 ? uint32_t(rxq->nb_rx_desc - 1) : uint32_t(rxq->rearm_start - 1);
	ovx_wmb();
	ovx_io_write32(rxq->tail_reg, tail);
}

/* The split flag of one buffer of the scattered receive. */
inline uint8_t split_of(const i40e_rx_queue *rxq, uint64_t q1, uint16_t len)
{
	if (len > rxq->buf_len)
		return SPLIT_BAD;
	return (q1 & I40E_RX_DESC_STATUS_EOF) ? SPLIT_NONE : SPLIT_MORE;
}

/*
 * The raw receive: up to min(nb, 32) descriptors from rx_next (a multiple
 * of four), in four-descriptor steps. `split`, when given, gets one flag
 * per returned buffer and every buffer's next segment is cleared; without
 * it, unusable lengths are dropped here.
 */
template <class L> uint16_t recv_raw(i40e_rx_queue *rxq, ovx_mbuf **pkts, uint16_t nb, uint8_t *split)
{
	if (nb > I40E_VPMD_RX_BURST)
		nb = I40E_VPMD_RX_BURST;
	nb = uint16_t(nb & ~(I40E_DESCS_PER_LOOP - 1));
	if (rxq->rearm_count > I40E_RXQ_REARM_THRESH)
		rearm<L>(rxq);
	uint16_t pos = rxq->rx_next;
	if (!(__atomic_load_n(const_cast<const uint64_t *>(&rxq->rx_ring[pos].wb.qword1), __ATOMIC_ACQUIRE) &
	      I40E_RX_DESC_STATUS_DD))
		return 0;
	const i40e_vec_rx_ctx ctx{rxq->crc_len, rxq->mbuf_rearm_word, rxq->ptype_map};
	const uint16_t nbd = rxq->nb_rx_desc;
	uint16_t used = 0, nb_rx = 0;
	/* A step reads four descriptors: it stays inside the first nb past rx_next. */
	while (used + I40E_DESCS_PER_LOOP <= nb) {
		ovx_mbuf *const *m = &rxq->sw_ring[pos];
		uint64_t q1[4];
		uint16_t len[4];
		L::rx4(&rxq->rx_ring[pos], m, ctx, q1, len);
		unsigned done = 0;
		while (done < I40E_DESCS_PER_LOOP && (q1[done] & I40E_RX_DESC_STATUS_DD))
			done++;
		const unsigned good = ethdev::vec::group_take(
			m, done, pkts + nb_rx, split != nullptr ? split + nb_rx : nullptr,
			[&](unsigned i) { return bad_len(rxq, len[i]); },
			[&](unsigned i) { return split_of(rxq, q1[i], len[i]); });
		nb_rx = uint16_t(nb_rx + good);
		used = uint16_t(used + good);
		pos = uint16_t(pos + good >= nbd ? pos + good - nbd : pos + good);
		if (good < done) {
			/* The write-back at pos is unusable: its buffer goes back and
			 * its descriptor waits for the rearm like a handed-out one. */
			ovx_pktmbuf_free_seg(m[good]);
			rxq->rx_errors++;
			used++;
			pos = uint16_t(pos + 1 == nbd ? 0 : pos + 1);
			continue;
		}
		if (done < I40E_DESCS_PER_LOOP)
			break;
	}
	rxq->rx_next = pos;
	rxq->rearm_count = uint16_t(rxq->rearm_count + used);
	return nb_rx;
}

/* The scalar scattered receive drops a chain that goes on past the
 * queue's longest frame, and (with a check sequence kept) a packet that
 * cannot hold it. */
inline ethdev::vec::chain_rules chain_rules_of(const i40e_rx_queue *rxq)
{
	constexpr uint32_t I40E_FRAME_SIZE_MAX = 9728;
	const uint32_t max = uint32_t(rxq->max_pkt_len != 0 ? rxq->max_pkt_len : I40E_FRAME_SIZE_MAX) + rxq->crc_len;
	return {max, true, uint16_t(rxq->crc_len != 0 ? rxq->crc_len + 1 : 0)};
}

template <class L> uint16_t recv_scattered(i40e_rx_queue *rxq, ovx_mbuf **pkts, uint16_t nb)
{
	uint8_t split[I40E_VPMD_RX_BURST] = {};
	const uint16_t n = recv_raw<L>(rxq, pkts, nb, split);
	return ethdev::vec::recv_scattered_tail(rxq, pkts, n, split, chain_rules_of(rxq));
}

} // namespace vec

/* Whether this processor runs the vector receives (the NEON unit). */
bool i40e_vec_unit_available();

/* The port's configuration allows a vector receive (and the processor
 * has the vector unit): 0, else -1. */
int i40e_rx_vec_dev_conf_condition_check(ovx_eth_dev *dev);
/* Prepares a receive queue for the vector receive (its rearm word): 0, or
 * -1 without the vector unit. */
int i40e_rxq_vec_setup(i40e_rx_queue *rxq);
/* The rearm word without the processor check (the tests bind vector
 * queues over fixture rings with it). */
void i40e_rxq_vec_prepare(i40e_rx_queue *rxq);
/* Prepares a transmit queue for the vector transmit: nothing to do, 0. */
int i40e_txq_vec_setup(i40e_tx_queue *txq);
/* Gives back every buffer a vector receive queue's ring still owns. */
void i40e_rx_queue_release_mbufs_vec(i40e_rx_queue *rxq);

/* Receive bursts of at most 32 packets, the count a multiple of four. */
uint16_t i40e_recv_pkts_vec(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
uint16_t i40e_recv_scattered_pkts_vec(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
/* The same over the plain lane set: what the tests compare with the
 * scalar receives on any processor. */
uint16_t i40e_recv_pkts_vec_portable(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
uint16_t i40e_recv_scattered_pkts_vec_portable(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts);

/* Up to min(n, tx_rs_thresh) single-segment packets without offloads. */
uint16_t i40e_xmit_fixed_burst_vec(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts);
/* A burst cut into pieces of at most tx_rs_thresh for the fixed burst. */
uint16_t i40e_xmit_pkts_vec(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts);

} // namespace ovx::i40e

#endif /* I40E_RXTX_VEC_H */
