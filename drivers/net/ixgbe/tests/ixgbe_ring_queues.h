/*
 * The 10 GbE queue records over pre-filled rings (test_ixgbe_rings.h), as
 * a started queue leaves them: the receive queue owns the armed buffers
 * with its spare entries on the dummy buffer, the transmit queue is reset.
 * The tails are the fixture's (plain words, or recorded registers).
 */
#ifndef IXGBE_RING_QUEUES_H
#define IXGBE_RING_QUEUES_H

#include <string.h>

#include <vector>

#include "../ixgbe_rxtx.h"
#include "../ixgbe_rxtx_vec.h"
#include "test_ixgbe_rings.h"

namespace ixgbe_test {

/* `sc` is the continuation ring (nb_rx + 32 entries, zeroed here). */
inline void bind_rxq(ovx::ixgbe::ixgbe_rx_queue &rxq, test_ixgbe_rings &r, ovx_mempool *pool,
		     std::vector<ovx::ixgbe::ixgbe_rx_sc_entry> &sc, uint16_t free_thresh = 32, uint8_t crc_len = 0,
		     uint16_t port_id = 0)
{
	using namespace ovx::ixgbe;
	const uint16_t nb = r.nb_rx();
	memset(static_cast<void *>(&rxq), 0, sizeof(rxq));
	sc.assign(nb + test_rings::rx_spare, ixgbe_rx_sc_entry{nullptr});
	rxq.pool = pool;
	rxq.rx_ring = r.rx_ring<ixgbe_rx_desc>();
	rxq.sw_ring = reinterpret_cast<ixgbe_rx_entry *>(r.rx_sw());
	rxq.sw_sc_ring = sc.data();
	rxq.rdt_reg = r.rx_tail();
	rxq.nb_rx_desc = nb;
	rxq.rx_free_thresh = free_thresh;
	rxq.free_trigger = uint16_t(free_thresh - 1);
	rxq.crc_len = crc_len;
	rxq.ptype_mask = 0x7F;
	rxq.port_id = port_id;
	for (unsigned i = 0; i < test_rings::rx_spare; i++)
		rxq.sw_ring[nb + i].mbuf = &rxq.dummy_mbuf;
	for (uint16_t i = 0; i < nb; i++) {
		rxq.sw_ring[i].mbuf->data_off = 128;
		rxq.sw_ring[i].mbuf->port = port_id;
	}
}

inline void bind_txq(ovx::ixgbe::ixgbe_tx_queue &txq, test_ixgbe_rings &r, uint16_t rs_thresh = 32,
		     uint16_t free_thresh = 32, uint16_t port_id = 0)
{
	using namespace ovx::ixgbe;
	memset(static_cast<void *>(&txq), 0, sizeof(txq));
	txq.tx_ring = r.tx_ring<ixgbe_tx_desc>();
	txq.sw_ring = r.tx_sw<ixgbe_tx_entry>();
	txq.tdt_reg = r.tx_tail();
	txq.nb_tx_desc = r.nb_tx();
	txq.tx_rs_thresh = rs_thresh;
	txq.tx_free_thresh = free_thresh;
	txq.port_id = port_id;
	txq.ops = &def_txq_ops;
	ixgbe_reset_tx_queue(&txq);
}

/* A bound pair as a start leaves it for the vector bursts: the receive
 * queue in vector mode with its buffer template, the transmit queue on the
 * shifted software ring and the vector operations, reset. False when the
 * transmit queue has no software ring. */
inline bool vec_mode(ovx::ixgbe::ixgbe_rx_queue &rxq, ovx::ixgbe::ixgbe_tx_queue &txq)
{
	rxq.vector_rx = 1;
	ovx::ixgbe::ixgbe_rxq_vec_prepare(&rxq);
	if (ovx::ixgbe::ixgbe_txq_vec_prepare(&txq) != 0)
		return false;
	txq.ops->reset(&txq);
	return true;
}

/* Everything the queues and the rings hold back to the pool (each queue
 * by its own mode's release). */
inline void release(ovx::ixgbe::ixgbe_rx_queue &rxq, ovx::ixgbe::ixgbe_tx_queue *txq, test_ixgbe_rings &r)
{
	ovx::ixgbe::ixgbe_rx_queue_release_mbufs(&rxq);
	if (txq != nullptr)
		txq->ops->release_mbufs(txq);
	r.release(sizeof(ovx::ixgbe::ixgbe_tx_entry));
}

} // namespace ixgbe_test

#endif /* IXGBE_RING_QUEUES_H */
