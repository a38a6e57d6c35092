/*
 * The 40 GbE port's vector transmit: one 16-byte data descriptor per
 * single-segment packet without offloads, cut into pieces of at most
 * tx_rs_thresh packets, RS once per tx_rs_thresh descriptors, and a
 * reclaim that gives completed buffers back to their pool in bulk without
 * clearing the software entries. It touches no packet contents, so its
 * descriptor writes need no vector instructions.
 *
 * The receive side: its condition check, queue set-up and buffer release,
 * and the receives over the plain lane set. The processor's own lane set
 * and the receives the selection installs are in
 * arch/<arm|x86>/i40e_rxtx_vec_neon.cpp.
 */
#include "i40e_rxtx_vec.h"

#include "i40e_osdep.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_io.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"

namespace ovx::i40e {

namespace {

/* Buffers gathered for one return to a pool (the RS threshold of a vector queue is at most 64). */
constexpr unsigned I40E_VEC_TX_FREE_MAX = 64;

constexpr uint64_t I40E_VEC_TX_CMD = uint64_t(I40E_TX_DESC_CMD_EOP | I40E_TX_DESC_CMD_ICRC) << I40E_TXD_QW1_CMD_SHIFT;
constexpr uint64_t I40E_VEC_TX_CMD_RS = I40E_VEC_TX_CMD | uint64_t(I40E_TX_DESC_CMD_RS) << I40E_TXD_QW1_CMD_SHIFT;
static_assert(I40E_VEC_TX_CMD == 0x50 && I40E_VEC_TX_CMD_RS == 0x70);

/* Gives the tx_rs_thresh buffers ending at next_dd back once their
 * descriptor is done; each goes through the pre-free (its last reference
 * returns it), then to its pool in bulk. */
void vec_tx_free_bufs(i40e_tx_queue *txq)
{
	const uint16_t n = txq->tx_rs_thresh;
	/* A block not yet sent in full reads done too (the reset marks every
	 * descriptor done): reclaiming it would count descriptors free twice. */
	if (txq->free_count + n > txq->nb_tx_desc - 1)
		return;
	if ((__atomic_load_n(const_cast<const uint64_t *>(&txq->tx_ring[txq->next_dd].cmd_type_offset_bsz),
			     __ATOMIC_ACQUIRE) &
	     I40E_TXD_QW1_DTYPE_MASK) != I40E_TX_DESC_DTYPE_DESC_DONE)
		return;
	/* The entries keep their pointers: the next use overwrites them. */
	i40e_tx_release_block(&txq->sw_ring[txq->next_dd - (n - 1)], n, false, false, false);
	txq->free_count = uint16_t(txq->free_count + n);
	txq->next_dd = uint16_t(txq->next_dd + n);
	if (txq->next_dd >= txq->nb_tx_desc)
		txq->next_dd = uint16_t(n - 1);
}

__ovx_always_inline void vtx1(volatile i40e_tx_desc *d, const ovx_mbuf *m, uint64_t flags)
{
	d->buffer_addr = m->buf_iova + m->data_off;
	d->cmd_type_offset_bsz = flags | uint64_t(m->data_len) << I40E_TXD_QW1_TX_BUF_SZ_SHIFT;
}

void vtx(i40e_tx_queue *txq, uint16_t id, ovx_mbuf **pkts, uint16_t n, uint64_t flags)
{
	volatile i40e_tx_desc *d = &txq->tx_ring[id];
	i40e_tx_entry *e = &txq->sw_ring[id];
	for (uint16_t i = 0; i < n; i++) {
		e[i].mbuf = pkts[i];
		vtx1(&d[i], pkts[i], flags);
	}
}

} // namespace

void i40e_tx_release_block(i40e_tx_entry *txep, uint16_t n, bool norefcount, bool clear, bool one_pool)
{
	ovx_mbuf *free[I40E_VEC_TX_FREE_MAX];
	unsigned nb_free = 0;
	if (norefcount && one_pool) {
		/* Nothing of a buffer is read but the first one's pool: the
		 * entries alone say which go back. */
		ovx_mempool *pool = nullptr;
		for (uint16_t i = 0; i < n; i++) {
			ovx_mbuf *m = txep[i].mbuf;
			if (m == nullptr)
				continue;
			if (clear)
				txep[i].mbuf = nullptr;
			if (pool == nullptr)
				pool = m->pool;
			if (nb_free == I40E_VEC_TX_FREE_MAX) {
				ovx_mempool_put_bulk(pool, reinterpret_cast<void **>(free), nb_free);
				nb_free = 0;
			}
			free[nb_free++] = m;
		}
		if (nb_free != 0)
			ovx_mempool_put_bulk(pool, reinterpret_cast<void **>(free), nb_free);
		return;
	}
	for (uint16_t i = 0; i < n; i++) {
		ovx_mbuf *m = txep[i].mbuf;
		if (m == nullptr)
			continue;
		if (clear)
			txep[i].mbuf = nullptr;
		if (!norefcount && (m = ovx_pktmbuf_prefree_seg(m)) == nullptr)
			continue;
		if (nb_free == I40E_VEC_TX_FREE_MAX || (nb_free != 0 && m->pool != free[0]->pool)) {
			ovx_mempool_put_bulk(free[0]->pool, reinterpret_cast<void **>(free), nb_free);
			nb_free = 0;
		}
		free[nb_free++] = m;
	}
	if (nb_free != 0)
		ovx_mempool_put_bulk(free[0]->pool, reinterpret_cast<void **>(free), nb_free);
}

/* ---- receive ------------------------------------------------------------------------- */

uint16_t i40e_recv_pkts_vec_portable(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	return vec::recv_raw<i40e_vec_portable>(static_cast<i40e_rx_queue *>(rx_queue), rx_pkts, nb_pkts, nullptr);
}

uint16_t i40e_recv_scattered_pkts_vec_portable(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	return vec::recv_scattered<i40e_vec_portable>(static_cast<i40e_rx_queue *>(rx_queue), rx_pkts, nb_pkts);
}

int i40e_rx_vec_dev_conf_condition_check(ovx_eth_dev *dev)
{
	if (!i40e_vec_unit_available())
		return -1;
	const ovx_eth_conf &conf = dev->data->conf;
	if (conf.fdir_conf.mode != 0)
		return -1;
	if (conf.rxmode.header_split || conf.rxmode.hw_vlan_extend)
		return -1;
	return 0;
}

void i40e_rxq_vec_prepare(i40e_rx_queue *rxq)
{
	rxq->mbuf_rearm_word = ethdev::rearm_word(I40E_RX_HEADROOM, rxq->port_id);
}

int i40e_rxq_vec_setup(i40e_rx_queue *rxq)
{
	if (!i40e_vec_unit_available())
		return -1;
	i40e_rxq_vec_prepare(rxq);
	return 0;
}

void i40e_rx_queue_release_mbufs_vec(i40e_rx_queue *rxq)
{
	const uint16_t nb = rxq->nb_rx_desc;
	if (rxq->sw_ring == nullptr || rxq->rearm_count >= nb)
		return;
	auto free_entry = [rxq](uint16_t i) {
		ovx_mbuf *m = rxq->sw_ring[i];
		if (m != nullptr && m != &rxq->dummy_mbuf)
			ovx_pktmbuf_free_seg(m);
	};
	if (rxq->rearm_count == 0) {
		for (uint16_t i = 0; i < nb; i++)
			free_entry(i);
	} else {
		/* The others were handed to the application. */
		for (uint16_t i = rxq->rx_next; i != rxq->rearm_start; i = uint16_t(i + 1 == nb ? 0 : i + 1))
			free_entry(i);
	}
	/* A packet under reassembly left the ring already: nothing else holds it. */
	if (rxq->first_seg != nullptr)
		ovx_pktmbuf_free(rxq->first_seg);
	rxq->first_seg = rxq->last_seg = nullptr;
	rxq->rearm_count = nb;
	for (uint16_t i = 0; i < nb; i++)
		rxq->sw_ring[i] = nullptr;
}

/* ---- transmit ------------------------------------------------------------------------ */

int i40e_txq_vec_setup(i40e_tx_queue *)
{
	return 0;
}

uint16_t i40e_xmit_fixed_burst_vec(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	auto *txq = static_cast<i40e_tx_queue *>(tx_queue);
	if (nb_pkts > txq->tx_rs_thresh)
		nb_pkts = txq->tx_rs_thresh;
	if (txq->free_count < txq->tx_free_thresh)
		vec_tx_free_bufs(txq);
	if (nb_pkts > txq->free_count)
		nb_pkts = txq->free_count;
	if (nb_pkts == 0)
		return 0;
	txq->free_count = uint16_t(txq->free_count - nb_pkts);
	const uint16_t taken = nb_pkts;
	uint16_t id = txq->tx_next;
	const uint16_t room = uint16_t(txq->nb_tx_desc - id);
	if (nb_pkts >= room) {
		vtx(txq, id, tx_pkts, uint16_t(room - 1), I40E_VEC_TX_CMD);
		vtx(txq, uint16_t(id + room - 1), tx_pkts + room - 1, 1, I40E_VEC_TX_CMD_RS);
		tx_pkts += room;
		nb_pkts = uint16_t(nb_pkts - room);
		id = 0;
		txq->next_rs = uint16_t(txq->tx_rs_thresh - 1);
	}
	vtx(txq, id, tx_pkts, nb_pkts, I40E_VEC_TX_CMD);
	id = uint16_t(id + nb_pkts);
	if (id > txq->next_rs) {
		volatile i40e_tx_desc *d = &txq->tx_ring[txq->next_rs];
		d->cmd_type_offset_bsz = d->cmd_type_offset_bsz | uint64_t(I40E_TX_DESC_CMD_RS) << I40E_TXD_QW1_CMD_SHIFT;
		txq->next_rs = uint16_t(txq->next_rs + txq->tx_rs_thresh);
	}
	txq->tx_next = id;
	ovx_io_write32(txq->tail_reg, id);
	return taken;
}

uint16_t i40e_xmit_pkts_vec(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	auto *txq = static_cast<i40e_tx_queue *>(tx_queue);
	return ovx::ethdev::tx_in_chunks(tx_pkts, nb_pkts, txq->tx_rs_thresh, [txq](ovx_mbuf **p, uint16_t n) {
		return i40e_xmit_fixed_burst_vec(txq, p, n);
	});
}

} // namespace ovx::i40e
