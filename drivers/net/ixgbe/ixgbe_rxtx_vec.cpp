/*
 * The 10 GbE vector queues: their set-ups, releases and reset, the port
 * configuration check, and the bursts over the plain lane set. The
 * processor's own lane set and the bursts the choosers install are in
 * arch/<arm|x86>/ixgbe_rxtx_vec_neon.cpp.
 */
#include <string.h>

#include "ixgbe_ethdev.h"
#include "ixgbe_rxtx.h"
#include "ixgbe_rxtx_vec.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"

namespace ovx::ixgbe {

// No split array is passed, so recv_raw drops unusable lengths itself. It takes at most 32
// descriptors and rounds nb_pkts down to a multiple of four: 45 becomes 32, and 3 returns nothing.
uint16_t ixgbe_recv_pkts_vec_portable(void *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	return vec::recv_raw<ixgbe_vec_portable>(static_cast<ixgbe_rx_queue *>(rxq), rx_pkts, nb_pkts, nullptr);
}

uint16_t ixgbe_recv_scattered_pkts_vec_portable(void *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	return vec::recv_scattered<ixgbe_vec_portable>(static_cast<ixgbe_rx_queue *>(rxq), rx_pkts, nb_pkts);
}

// Sends at most tx_rs_thresh packets a call and returns the count taken; the caller offers the
// rest again.
uint16_t ixgbe_xmit_fixed_burst_vec_portable(ixgbe_tx_queue *txq, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	return vec::xmit_fixed_burst<ixgbe_vec_portable>(txq, tx_pkts, nb_pkts);
}

/* ---- receive queue ------------------------------------------------------------------ */

void ixgbe_rxq_vec_prepare(ixgbe_rx_queue *rxq)
{
	// rearm copies the template over every fresh buffer from data_off on, so it is cut from the
	// same offset here; zeroing first keeps stack bytes out of fields not set below.
	ovx_mbuf m;
	memset(&m, 0, sizeof(m));
	m.data_off = IXGBE_RX_HEADROOM;
	m.refcnt = 1;
	m.nb_segs = 1;
	m.port = rxq->port_id;
	memcpy(&rxq->mbuf_template, &m.data_off, sizeof(rxq->mbuf_template));
}

int ixgbe_rxq_vec_setup(ixgbe_rx_queue *rxq)
{
	if (!ixgbe_vec_unit_available())
		return -1;
	ixgbe_rxq_vec_prepare(rxq);
	return 0;
}

int ixgbe_rx_vec_dev_conf_condition_check(ovx_eth_dev *dev)
{
	if (!ixgbe_vec_unit_available())
		return -1;
	const ovx_eth_conf &conf = dev->data->conf;
	// rx4 derives ol_flags from VLAN and RSS type alone and post zeroes hdr_addr, so checksum
	// results and split headers would be lost.
	if (conf.rxmode.hw_ip_checksum || conf.rxmode.header_split)
		return -1;
	if (conf.fdir_conf.mode != 0)
		return -1;
	return 0;
}

void ixgbe_rx_queue_release_mbufs_vec(ixgbe_rx_queue *rxq)
{
	// The end of this function sets rearm_pending to the ring size, which makes a repeated call
	// return here.
	if (rxq->sw_ring == nullptr || rxq->rearm_pending >= rxq->nb_rx_desc)
		return;
	const uint16_t nb = rxq->nb_rx_desc;
	auto free_entry = [rxq](uint16_t i) {
		ovx_mbuf *m = rxq->sw_ring[i].mbuf;
		// dummy_mbuf is part of the queue itself and must not go to a pool.
		if (m != nullptr && m != &rxq->dummy_mbuf)
			ovx_pktmbuf_free_seg(m);
	};
	// With nothing pending, rx_tail equals rearm_start and the walk below would stop at once,
	// though every entry is armed.
	if (rxq->rearm_pending == 0) {
		for (uint16_t i = 0; i < nb; i++)
			free_entry(i);
	} else {
		// Only armed entries are freed. With 128 descriptors, rx_tail 70 and rearm_start 32, that
		// is 70 to 127 and 0 to 31: 90 buffers, 38 pending. The mask needs a power-of-two ring.
		for (uint16_t i = rxq->rx_tail; i != rxq->rearm_start; i = uint16_t((i + 1) & (nb - 1)))
			free_entry(i);
	}
	/* A packet under reassembly is the application's no more: nothing
	 * else holds it. */
	if (rxq->first_seg != nullptr)
		ovx_pktmbuf_free(rxq->first_seg);
	rxq->first_seg = rxq->last_seg = nullptr;
	rxq->rearm_pending = nb;
	for (uint16_t i = 0; i < nb; i++)
		rxq->sw_ring[i].mbuf = nullptr;
}

/* ---- transmit queue ----------------------------------------------------------------- */

namespace {

void tx_queue_release_mbufs_vec(ixgbe_tx_queue *txq)
{
	if (txq->sw_ring_v == nullptr || txq->nb_free == txq->nb_tx_desc - 1)
		return;
	const uint16_t nb = txq->nb_tx_desc;
	// Starts at the oldest block not yet reclaimed: next_dd 63 with a threshold of 32 gives entry
	// 32.
	for (uint16_t i = uint16_t(txq->next_dd - (txq->tx_rs_thresh - 1)); i != txq->tx_tail;
	     i = uint16_t(i + 1 == nb ? 0 : i + 1)) {
		if (txq->sw_ring_v[i].mbuf != nullptr)
			ovx_pktmbuf_free_seg(txq->sw_ring_v[i].mbuf);
	}
	txq->nb_free = uint16_t(nb - 1);
	for (uint16_t i = 0; i < nb; i++)
		txq->sw_ring_v[i].mbuf = nullptr;
}

void tx_free_swring_vec(ixgbe_tx_queue *txq)
{
	if (txq == nullptr || txq->sw_ring_v == nullptr)
		return;
	// Undoes the one-entry advance of ixgbe_txq_vec_prepare to get the allocated address back.
	ovx_free(txq->sw_ring_v - 1);
	txq->sw_ring_v = nullptr;
}

void reset_tx_queue_vec(ixgbe_tx_queue *txq)
{
	const uint16_t n = txq->nb_tx_desc;
	for (uint16_t i = 0; i < n; i++) {
		txq->tx_ring[i].read.buffer_addr = 0;
		txq->tx_ring[i].read.cmd_type_len = 0;
		txq->tx_ring[i].read.olinfo_status = 0;
		// The write-back view overlays the fields zeroed above, so this has to come last.
		txq->tx_ring[i].wb.status = IXGBE_TXD_STAT_DD;
		txq->sw_ring_v[i].mbuf = nullptr;
	}
	txq->tx_tail = 0;
	txq->used_since_rs = 0;
	txq->last_cleaned = uint16_t(n - 1);
	// One descriptor stays unused, so tx_tail equal to the oldest entry means empty, not full.
	txq->nb_free = uint16_t(n - 1);
	txq->next_dd = uint16_t(txq->tx_rs_thresh - 1);
	txq->next_rs = uint16_t(txq->tx_rs_thresh - 1);
	txq->ctx_current = 0;
	memset(txq->ctx_cache, 0, sizeof(txq->ctx_cache));
}

} // namespace

void ixgbe_tx_queue_release_mbufs_vec(ixgbe_tx_queue *txq)
{
	tx_queue_release_mbufs_vec(txq);
}

const ixgbe_txq_ops vec_txq_ops = {
	tx_queue_release_mbufs_vec,
	tx_free_swring_vec,
	reset_tx_queue_vec,
};

// Call once per allocated ring: a second advance would make the release free the wrong address.
int ixgbe_txq_vec_prepare(ixgbe_tx_queue *txq)
{
	if (txq->sw_ring_v == nullptr)
		return -1;
	/* The entry in front stays free: the release finds the allocation by it. */
	txq->sw_ring_v = txq->sw_ring_v + 1;
	txq->ops = &vec_txq_ops;
	return 0;
}

int ixgbe_txq_vec_setup(ixgbe_tx_queue *txq)
{
	// Checked first, so a refused queue keeps its ring pointer and ops.
	if (!ixgbe_vec_unit_available())
		return -1;
	return ixgbe_txq_vec_prepare(txq);
}

} // namespace ovx::ixgbe
