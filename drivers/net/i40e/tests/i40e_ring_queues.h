/*
 * The 40 GbE queue records over pre-filled rings (test_i40e_rings.h), as
 * a started queue leaves them: the receive queue owns the armed buffers
 * with its spare slots on the dummy buffer, the transmit queue is reset
 * (entries in a circle, free count one short of the ring). No register is
 * behind the tails: they are the fixture's words.
 */
#ifndef I40E_RING_QUEUES_H
#define I40E_RING_QUEUES_H

#include <string.h>

#include "../i40e_rxtx.h"
#include "test_i40e_rings.h"

namespace i40e_test {

inline void bind_rxq(ovx::i40e::i40e_rx_queue &rxq, test_i40e_rings &r, ovx_mempool *pool, const uint32_t *ptype_map,
		     uint16_t free_thresh = 32, uint8_t crc_len = 0, uint16_t port_id = 0)
{
	using namespace ovx::i40e;
	memset(static_cast<void *>(&rxq), 0, sizeof(rxq));
	rxq.pool = pool;
	rxq.rx_ring = r.rx_ring<i40e_32byte_rx_desc>();
	rxq.sw_ring = r.rx_sw();
	rxq.nb_rx_desc = r.nb_rx();
	rxq.rx_free_thresh = free_thresh;
	rxq.refill_trigger = uint16_t(free_thresh - 1);
	rxq.port_id = port_id;
	rxq.crc_len = crc_len;
	rxq.buf_len = uint16_t(ovx_pktmbuf_data_room_size(pool) - I40E_RX_HEADROOM);
	rxq.tail_reg = r.rx_tail();
	rxq.ptype_map = ptype_map;
	for (unsigned i = 0; i < OVX_PMD_I40E_RX_MAX_BURST; i++)
		rxq.sw_ring[r.nb_rx() + i] = &rxq.dummy_mbuf;
	/* As the queue start arms them. */
	for (unsigned i = 0; i < r.nb_rx(); i++) {
		rxq.sw_ring[i]->data_off = I40E_RX_HEADROOM;
		rxq.sw_ring[i]->port = port_id;
	}
}

inline void bind_txq(ovx::i40e::i40e_tx_queue &txq, test_i40e_rings &r, uint16_t rs_thresh = 32,
		     uint16_t free_thresh = 32, uint16_t port_id = 0)
{
	using namespace ovx::i40e;
	memset(static_cast<void *>(&txq), 0, sizeof(txq));
	const uint16_t nb = r.nb_tx();
	txq.tx_ring = r.tx_ring<i40e_tx_desc>();
	txq.sw_ring = r.tx_sw<i40e_tx_entry>();
	txq.nb_tx_desc = nb;
	txq.tx_rs_thresh = rs_thresh;
	txq.tx_free_thresh = free_thresh;
	txq.tail_reg = r.tx_tail();
	txq.port_id = port_id;
	for (unsigned i = 0; i < nb; i++) {
		txq.sw_ring[i].last_id = uint16_t(i);
		txq.sw_ring[i].next_id = uint16_t(i + 1 == nb ? 0 : i + 1);
	}
	txq.last_cleaned = txq.free_count = uint16_t(nb - 1);
	txq.next_dd = txq.next_rs = uint16_t(rs_thresh - 1);
}

/* Gives back what the receive queue holds beyond the ring: staged packets
 * and a packet being chained. */
inline void release_rxq_extras(ovx::i40e::i40e_rx_queue &rxq)
{
	for (unsigned i = 0; i < rxq.stage_count; i++)
		ovx_pktmbuf_free_seg(rxq.stage[rxq.stage_next + i]);
	rxq.stage_count = 0;
	if (rxq.first_seg != nullptr)
		ovx_pktmbuf_free(rxq.first_seg);
	rxq.first_seg = rxq.last_seg = nullptr;
}

} // namespace i40e_test

#endif /* I40E_RING_QUEUES_H */
