/*
 * The 40 GbE port's queues: set-up with its checks and defaults, the
 * queue contexts written through the host memory cache, start, stop,
 * reset and release, queue information, and the choice of the port's
 * burst functions from the four path flags every configure sets and the
 * set-ups clear.
 *
 * Everything here runs on the control thread while the queue is not
 * polled. The descriptor rings are named DMA zones sized for the largest
 * ring, so a later set-up of the same queue finds its zone again.
 */
#include <errno.h>
#include <string.h>

#include <type_traits>

#include "i40e_ethdev.h"
#include "i40e_lan_hmc.h"
#include "i40e_rxtx.h"
#include "i40e_rxtx_vec.h"
#include "ovx_eal.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_mbuf.h"
#include "ovx_memzone.h"

namespace ovx::i40e {

namespace {

constexpr uint16_t I40E_MIN_RING_DESC = 64, I40E_MAX_RING_DESC = 4096, I40E_ALIGN_RING_DESC = 32;
// The queue contexts hold the ring address divided by this value, so a ring with a looser
// alignment could not be described to the hardware.
constexpr unsigned I40E_RING_BASE_ALIGN = 128;
/* (4096 + 32) x 32 bytes aligned up to 4096, whatever the count. */
constexpr size_t I40E_RX_RING_ZONE = 135168;
constexpr size_t I40E_TX_RING_ZONE = size_t(I40E_MAX_RING_DESC) * sizeof(i40e_tx_desc);
static_assert(I40E_TX_RING_ZONE == 65536);
// The receive ring is followed by a burst's worth of extra descriptors, which the reset zeroes
// when bulk allocation is possible; the zone must hold them even for the largest ring.
static_assert(I40E_RX_RING_ZONE >= size_t(I40E_MAX_RING_DESC + OVX_PMD_I40E_RX_MAX_BURST) * 32);
constexpr uint16_t I40E_DEFAULT_TX_RS_THRESH = 32, I40E_DEFAULT_TX_FREE_THRESH = 32;
constexpr uint16_t I40E_TX_MAX_VECTOR_RS = 64;
/* No multi-segment packets and no VLAN, SCTP, UDP or TCP offloads. */
constexpr uint32_t I40E_SIMPLE_FLAGS = OVX_ETH_TXQ_FLAGS_NOMULTSEGS | OVX_ETH_TXQ_FLAGS_NOOFFLOADS;
static_assert(I40E_SIMPLE_FLAGS == 0xF01);
constexpr uint16_t I40E_FRAME_SIZE_MAX = 9728, I40E_ETH_MAX_LEN = 1518, I40E_ETH_MIN_LEN = 64;
constexpr uint16_t I40E_VLAN_TAG_SIZE = 4;
/* Buffers a receive chain may take (the function's limit). */
constexpr unsigned I40E_RX_CHAIN_MAX = 5;
constexpr uint32_t I40E_QTX_CTL_PF_QUEUE = 2;

// The three helpers give byte offsets into the register space, four bytes per queue. They take the
// queue's reg_index, not the port's queue number. Queue 3 gives 0x10400C here.
inline uint32_t QTX_CTL(unsigned q)
{
	return 0x104000 + 4 * q;
}
inline uint32_t QTX_TAIL(unsigned q)
{
	return 0x108000 + 4 * q;
}
inline uint32_t QRX_TAIL(unsigned q)
{
	return 0x128000 + 4 * q;
}

i40e_adapter *adapter_of_dev(ovx_eth_dev *dev)
{
	return static_cast<i40e_adapter *>(dev->data->dev_private);
}

volatile uint32_t *reg_addr(i40e_hw *hw, uint32_t reg)
{
	return reinterpret_cast<volatile uint32_t *>(hw->hw_addr + reg);
}

/* The VSI that holds port queue `queue_idx`, with the queue's offset in it. */
i40e_vsi *i40e_pf_get_vsi_by_qindex(i40e_pf *pf, uint16_t queue_idx, uint16_t *offset)
{
	// Port queue numbers run through the main VSI first and then through the VMDq VSIs in equal
	// shares. With 64 main queues and 4 per VMDq VSI, queue 70 leaves a rest of 6: VSI 1, offset
	// 2.
	if (pf->main_vsi == nullptr)
		return nullptr;
	if (queue_idx < pf->main_vsi->nb_qps) {
		*offset = queue_idx;
		return pf->main_vsi;
	}
	const unsigned rest = queue_idx - pf->main_vsi->nb_qps;
	// The zero test must come first, since it guards the divisions by vmdq_nb_qps.
	if (pf->vmdq_nb_qps == 0 || rest / pf->vmdq_nb_qps >= pf->nb_cfg_vmdq_vsi) {
		PMD_DRV_LOG(ERR, "queue_idx out of range. VMDQ configured?\n");
		return nullptr;
	}
	*offset = uint16_t(rest % pf->vmdq_nb_qps);
	return pf->vmdq != nullptr ? pf->vmdq[rest / pf->vmdq_nb_qps].vsi : nullptr;
}

/* The traffic class whose queue range in the VSI holds `queue_idx`; a later
 * class overrides an earlier one. */
uint8_t traffic_class_of(const i40e_vsi *vsi, uint16_t queue_idx)
{
	uint8_t tc = 0;
	for (unsigned t = 0; t < I40E_MAX_TRAFFIC_CLASS; t++) {
		if (!(vsi->enabled_tc & (1u << t)))
			continue;
		// Each class has a little-endian 16-bit word: the low 9 bits are the first queue, the next
		// 3 the power of two of the count. 0x0604 gives first 4 and count 8, so queues 4 to 11. A
		// queue in no enabled range gets class 0.
		const uint8_t *p = vsi->info + I40E_VSI_PROP_TC_MAPPING + 2 * t;
		const uint16_t w = uint16_t(p[0] | p[1] << 8);
		const unsigned first = w & 0x1FF, count = 1u << ((w >> 9) & 0x7);
		if (queue_idx >= first && queue_idx < first + count)
			tc = uint8_t(t);
	}
	return tc;
}

// Depends only on the queue's own threshold and ring size, so the set-up and each later reset get
// the same answer as long as those two fields stay unchanged.
bool check_rx_burst_bulk_alloc_preconditions(const i40e_rx_queue *rxq)
{
	char why[128];
	if (ovx::ethdev::rx_bulk_alloc_ok(rxq->rx_free_thresh, rxq->nb_rx_desc, OVX_PMD_I40E_RX_MAX_BURST,
					  "OVX_PMD_I40E_RX_MAX_BURST", why, sizeof(why)))
		return true;
	ovx_log(OVX_LOG_DEBUG, uint32_t(i40e_logtype_init), "%s(): %s\n", "check_rx_burst_bulk_alloc_preconditions",
		why);
	return false;
}

// The count must be a multiple of 32 between 64 and 4096: 96 passes, 100 fails with a remainder of
// 4, and 32 fails as too small.
bool ring_size_ok(uint16_t nb_desc)
{
	return nb_desc % I40E_ALIGN_RING_DESC == 0 && nb_desc >= I40E_MIN_RING_DESC && nb_desc <= I40E_MAX_RING_DESC;
}

// Also used by the set-up on a half-built queue. The release callback copes with that: vector_rx
// is still zero and a null sw_ring makes it return early.
void rx_queue_free(i40e_rx_queue *q)
{
	ethdev::queue_free(q, i40e_rx_queue_release_mbufs);
}
void tx_queue_free(i40e_tx_queue *q)
{
	ethdev::queue_free(q, i40e_tx_queue_release_mbufs);
}

} // namespace

/* ---- set-up -------------------------------------------------------------------- */

int i40e_dev_rx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned int socket_id,
			    const ovx_eth_rxconf *rx_conf, ovx_mempool *mp)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	uint16_t offset = 0;
	i40e_vsi *vsi = i40e_pf_get_vsi_by_qindex(&ad->pf, queue_idx, &offset);
	if (vsi == nullptr)
		return -EINVAL;
	if (!ring_size_ok(nb_desc)) {
		PMD_DRV_LOG(ERR, "Number (%u) of receive descriptors is invalid\n", nb_desc);
		return -EINVAL;
	}
	/* A threshold the held count can never exceed leaves the tail where
	 * start put it: reception would stop after one ring. */
	if (rx_conf->rx_free_thresh >= nb_desc - 1) {
		PMD_DRV_LOG(ERR, "rx_free_thresh (%u) must be less than the number of RX descriptors minus 1 (%u)\n",
			    rx_conf->rx_free_thresh, nb_desc);
		return -EINVAL;
	}
	// The old queue goes only after the arguments have passed, so a rejected call leaves it in
	// place. From here on a failure leaves the slot null, not pointing at freed memory.
	if (dev->data->rx_queues[queue_idx] != nullptr) {
		i40e_dev_rx_queue_release(dev->data->rx_queues[queue_idx]);
		dev->data->rx_queues[queue_idx] = nullptr;
	}
	auto *rxq = static_cast<i40e_rx_queue *>(
		ovx_zmalloc_socket("i40e rx queue", sizeof(i40e_rx_queue), OVX_CACHE_LINE_SIZE, int(socket_id)));
	if (rxq == nullptr) {
		PMD_DRV_LOG(ERR, "Failed to allocate memory for rx queue data structure\n");
		return -ENOMEM;
	}
	rxq->pool = mp;
	rxq->nb_rx_desc = nb_desc;
	rxq->rx_free_thresh = rx_conf->rx_free_thresh;
	rxq->queue_id = queue_idx;
	// The VSI's first hardware queue plus the offset inside the VSI; register accesses and
	// contexts use this index, while queue_id stays the port's number.
	rxq->reg_index = uint16_t(vsi->base_queue + offset);
	rxq->port_id = dev->data->port_id;
	// When the hardware leaves the CRC on the frame, these are the 4 trailing bytes to account
	// for; zero also makes i40e_rx_queue_init ask for stripping.
	rxq->crc_len = dev->data->conf.rxmode.hw_strip_crc ? 0 : 4;
	rxq->drop_enable = rx_conf->rx_drop_en;
	rxq->vsi = vsi;
	rxq->deferred_start = rx_conf->rx_deferred_start != 0;
	rxq->ptype_map = ad->ptype_map;

	uint64_t iova = 0;
	auto *ring = ethdev::desc_ring<i40e_32byte_rx_desc>(dev, "rx_ring", queue_idx, I40E_RX_RING_ZONE,
							   I40E_RING_BASE_ALIGN, int(socket_id), &iova);
	if (ring == nullptr) {
		rx_queue_free(rxq);
		PMD_DRV_LOG(ERR, "Failed to reserve DMA memory for RX\n");
		return -ENOMEM;
	}
	// The zone may be one found again from an earlier set-up with another ring size, so all of it
	// is cleared, not just nb_desc descriptors.
	memset(ring, 0, I40E_RX_RING_ZONE);
	rxq->rx_ring = ring;
	rxq->rx_ring_iova = iova;
	// The entries past nb_desc are allocated whether or not bulk allocation is possible, because
	// the reset fills them in either case.
	rxq->sw_ring =
		ethdev::sw_ring_alloc<ovx_mbuf *>("i40e rx sw ring", nb_desc + OVX_PMD_I40E_RX_MAX_BURST, int(socket_id));
	if (rxq->sw_ring == nullptr) {
		rx_queue_free(rxq);
		PMD_DRV_LOG(ERR, "Failed to allocate memory for SW ring\n");
		return -ENOMEM;
	}
	// Needs the ring, the software ring, the descriptor count and the threshold, so it comes after
	// all of them are in place.
	i40e_reset_rx_queue(rxq);
	rxq->configured = true;
	dev->data->rx_queues[queue_idx] = rxq;
	if (check_rx_burst_bulk_alloc_preconditions(rxq)) {
		PMD_INIT_LOG(DEBUG,
			     "Rx Burst Bulk Alloc Preconditions are satisfied. Rx Burst Bulk Alloc function will be used on "
			     "port=%d, queue=%d.\n",
			     rxq->port_id, rxq->queue_id);
	} else {
		PMD_INIT_LOG(DEBUG,
			     "Rx Burst Bulk Alloc Preconditions are not satisfied, Scattered Rx is requested, or "
			     "OVX_LIBOVX_I40E_RX_ALLOW_BULK_ALLOC is not enabled on port=%d, queue=%d.\n",
			     rxq->port_id, rxq->queue_id);
		// The flag belongs to the port: one queue that fails the conditions takes bulk allocation,
		// and with it the vector receive, away from all its queues.
		ad->rx_bulk_alloc_ok = false;
	}
	rxq->traffic_class = traffic_class_of(vsi, queue_idx);
	return 0;
}

// Only ever clears flags, so the strictest queue decides for the port. The simple path needs all
// the I40E_SIMPLE_FLAGS bits and a large enough tx_rs_thresh; the vector path also needs that
// threshold to be at most 64. The last branch leaves tx_vector_ok alone, since
// i40e_set_tx_function looks at it only when tx_simple_ok holds.
void i40e_set_tx_function_flag(ovx_eth_dev *dev, i40e_tx_queue *txq)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	if ((txq->txq_flags & I40E_SIMPLE_FLAGS) == I40E_SIMPLE_FLAGS && txq->tx_rs_thresh >= I40E_TX_MAX_BURST) {
		if (txq->tx_rs_thresh <= I40E_TX_MAX_VECTOR_RS)
			PMD_INIT_LOG(DEBUG, "Vector tx can be enabled on this txq.\n");
		else
			ad->tx_vector_ok = false;
	} else {
		ad->tx_simple_ok = false;
	}
}

int i40e_dev_tx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned int socket_id,
			    const ovx_eth_txconf *tx_conf)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	uint16_t offset = 0;
	i40e_vsi *vsi = i40e_pf_get_vsi_by_qindex(&ad->pf, queue_idx, &offset);
	if (vsi == nullptr)
		return -EINVAL;
	if (!ring_size_ok(nb_desc)) {
		PMD_DRV_LOG(ERR, "Number (%u) of transmit descriptors is invalid\n", nb_desc);
		return -EINVAL;
	}
	// Zero asks for the default. The check below sees the values that will really be used, so a
	// default can be refused too if it does not suit the ring size.
	const uint16_t rs = tx_conf->tx_rs_thresh != 0 ? tx_conf->tx_rs_thresh : I40E_DEFAULT_TX_RS_THRESH;
	const uint16_t fr = tx_conf->tx_free_thresh != 0 ? tx_conf->tx_free_thresh : I40E_DEFAULT_TX_FREE_THRESH;
	const int port = dev->data->port_id, q = queue_idx;
	char why[160];
	if (ovx::ethdev::tx_thresh_check({nb_desc, rs, fr, tx_conf->wthresh, 0, port, q}, why, sizeof(why)) !=
	    ovx::ethdev::tx_thresh_fault::none) {
		PMD_INIT_LOG(ERR, "%s\n", why);
		return I40E_ERR_PARAM;
	}
	// As on the receive side, the old queue is given up only once the new arguments are accepted.
	if (dev->data->tx_queues[queue_idx] != nullptr) {
		i40e_dev_tx_queue_release(dev->data->tx_queues[queue_idx]);
		dev->data->tx_queues[queue_idx] = nullptr;
	}
	auto *txq = static_cast<i40e_tx_queue *>(
		ovx_zmalloc_socket("i40e tx queue", sizeof(i40e_tx_queue), OVX_CACHE_LINE_SIZE, int(socket_id)));
	if (txq == nullptr) {
		PMD_DRV_LOG(ERR, "Failed to allocate memory for tx queue structure\n");
		return -ENOMEM;
	}
	uint64_t iova = 0;
	auto *ring = ethdev::desc_ring<i40e_tx_desc>(dev, "tx_ring", queue_idx, I40E_TX_RING_ZONE,
						     I40E_RING_BASE_ALIGN, int(socket_id), &iova);
	if (ring == nullptr) {
		// The queue has no software ring yet, so the release callback returns before it looks at
		// any buffer.
		tx_queue_free(txq);
		PMD_DRV_LOG(ERR, "Failed to reserve DMA memory for TX\n");
		return -ENOMEM;
	}
	txq->nb_tx_desc = nb_desc;
	txq->tx_rs_thresh = rs;
	txq->tx_free_thresh = fr;
	txq->pthresh = tx_conf->pthresh;
	txq->hthresh = tx_conf->hthresh;
	txq->wthresh = tx_conf->wthresh;
	txq->queue_id = queue_idx;
	txq->reg_index = uint16_t(vsi->base_queue + offset);
	txq->port_id = dev->data->port_id;
	txq->txq_flags = tx_conf->txq_flags;
	txq->vsi = vsi;
	txq->deferred_start = tx_conf->tx_deferred_start != 0;
	txq->tx_ring = ring;
	txq->tx_ring_iova = iova;
	txq->sw_ring = ethdev::sw_ring_alloc<i40e_tx_entry>("i40e tx sw ring", nb_desc, int(socket_id));
	if (txq->sw_ring == nullptr) {
		tx_queue_free(txq);
		PMD_DRV_LOG(ERR, "Failed to allocate memory for SW TX ring\n");
		return -ENOMEM;
	}
	i40e_reset_tx_queue(txq);
	txq->configured = true;
	dev->data->tx_queues[queue_idx] = txq;
	// Reads txq_flags and tx_rs_thresh from the queue, so both must be stored before this call.
	i40e_set_tx_function_flag(dev, txq);
	txq->traffic_class = traffic_class_of(vsi, queue_idx);
	return 0;
}

/* ---- reset and release ------------------------------------------------------------ */

void i40e_reset_rx_queue(i40e_rx_queue *rxq)
{
	if (rxq == nullptr) {
		PMD_DRV_LOG(DEBUG, "Pointer to rxq is NULL\n");
		return;
	}
	// With bulk allocation the descriptors past the ring's end are cleared as well, so a scan that
	// runs over the end finds no completed descriptor there. A ring of 512 then clears 512 plus
	// one burst.
	const unsigned len = check_rx_burst_bulk_alloc_preconditions(rxq)
				     ? unsigned(rxq->nb_rx_desc) + OVX_PMD_I40E_RX_MAX_BURST
				     : rxq->nb_rx_desc;
	memset(const_cast<i40e_32byte_rx_desc *>(rxq->rx_ring), 0, size_t(len) * sizeof(i40e_32byte_rx_desc));
	// The software ring's extra entries all point at this zeroed placeholder inside the queue, so
	// looking ahead past the last real entry meets a valid address. It does not come from the pool
	// and must not be freed to it; the release walks just nb_rx_desc entries.
	memset(&rxq->dummy_mbuf, 0, sizeof(rxq->dummy_mbuf));
	for (unsigned i = 0; i < OVX_PMD_I40E_RX_MAX_BURST; i++)
		rxq->sw_ring[rxq->nb_rx_desc + i] = &rxq->dummy_mbuf;
	rxq->stage_count = 0;
	rxq->stage_next = 0;
	rxq->rx_next = 0;
	rxq->rx_held = 0;
	// The pointers are dropped without freeing anything. Buffers still held must be given back by
	// i40e_rx_queue_release_mbufs before the reset, or they are lost to the pool.
	rxq->first_seg = nullptr;
	rxq->last_seg = nullptr;
	rxq->rearm_count = 0;
	rxq->rearm_start = 0;
	// Index of the last descriptor in the first refill group: a threshold of 32 gives 31.
	rxq->refill_trigger = uint16_t(rxq->rx_free_thresh - 1);
}

void i40e_reset_tx_queue(i40e_tx_queue *txq)
{
	if (txq == nullptr) {
		PMD_DRV_LOG(DEBUG, "Pointer to txq is NULL\n");
		return;
	}
	memset(const_cast<i40e_tx_desc *>(txq->tx_ring), 0, size_t(txq->nb_tx_desc) * sizeof(i40e_tx_desc));
	for (unsigned i = 0; i < txq->nb_tx_desc; i++) {
		// Every descriptor starts out marked as done, so a look at the done mark in a fresh ring
		// does not wait for hardware that was given nothing.
		txq->tx_ring[i].cmd_type_offset_bsz = I40E_TX_DESC_DTYPE_DESC_DONE;
		txq->sw_ring[i].mbuf = nullptr;
		txq->sw_ring[i].last_id = uint16_t(i);
		// The entries form a circle: in a ring of 64, entry 63 links back to 0.
		txq->sw_ring[i].next_id = uint16_t(i + 1 == txq->nb_tx_desc ? 0 : i + 1);
	}
	txq->tx_next = 0;
	txq->used_since_rs = 0;
	txq->last_cleaned = uint16_t(txq->nb_tx_desc - 1);
	// One descriptor is kept back, so that a full ring never looks like an empty one; 512
	// descriptors offer 511.
	txq->free_count = uint16_t(txq->nb_tx_desc - 1);
	// Both marks start at the end of the first group of tx_rs_thresh descriptors, index 31 for a
	// threshold of 32. The release for the vector path derives its starting point from next_dd.
	txq->next_dd = uint16_t(txq->tx_rs_thresh - 1);
	txq->next_rs = uint16_t(txq->tx_rs_thresh - 1);
}

void i40e_rx_queue_release_mbufs(i40e_rx_queue *rxq)
{
	// i40e_set_rx_function records on each queue whether a vector burst serves it. That path keeps
	// its ring in its own way and has its own release.
	if (rxq->vector_rx) {
		i40e_rx_queue_release_mbufs_vec(rxq);
		return;
	}
	if (rxq->sw_ring == nullptr) {
		PMD_DRV_LOG(DEBUG, "Pointer to sw_ring is NULL\n");
		return;
	}
	ethdev::release_ring_mbufs(rxq->sw_ring, rxq->nb_rx_desc);
	/* A packet half assembled by the scattered receive: its buffers left
	 * the ring already. */
	if (rxq->first_seg != nullptr)
		ovx_pktmbuf_free(rxq->first_seg);
	rxq->first_seg = nullptr;
	rxq->last_seg = nullptr;
	// Buffers already taken off the ring but not yet handed to the caller; they sit in the stage
	// from stage_next on, so the ring walk above does not see them. Zeroing the count afterwards
	// keeps a second call from freeing them again.
	for (unsigned i = 0; i < rxq->stage_count; i++) {
		ovx_mbuf *&m = rxq->stage[rxq->stage_next + i];
		ovx_pktmbuf_release_segment(m);
		m = nullptr;
	}
	rxq->stage_count = 0;
}

void i40e_tx_queue_release_mbufs(i40e_tx_queue *txq)
{
	if (txq->sw_ring == nullptr) {
		PMD_DRV_LOG(DEBUG, "Pointer to txq or sw_ring is NULL\n");
		return;
	}
	const ovx_eth_dev *dev = txq->vsi != nullptr ? txq->vsi->adapter->eth_dev : nullptr;
	// The choice rests on the burst function currently installed, so tx_burst must not be switched
	// between vector and another path while queues still hold buffers.
	if (dev == nullptr || dev->tx_burst != i40e_xmit_pkts_vec) {
		ethdev::release_ring_mbufs(txq->sw_ring, txq->nb_tx_desc);
		return;
	}
	/* The vector transmit leaves the entries it freed as they were: only
	 * the span from the first unreclaimed descriptor to tx_next holds
	 * buffers still. */
	unsigned i = unsigned(txq->next_dd - (txq->tx_rs_thresh - 1));
	// With next_dd 63 and a threshold of 32 the walk starts at 32. In a ring of 64 with tx_next at
	// 5 it frees 32 to 63, wraps, and frees 0 to 4. After a reset both ends are 0 and nothing is
	// freed.
	for (; i != txq->tx_next; i = i + 1 == txq->nb_tx_desc ? 0 : i + 1) {
		ovx_mbuf *&m = txq->sw_ring[i].mbuf;
		if (m != nullptr)
			ovx_pktmbuf_release_segment(m);
		m = nullptr;
	}
	// Clears the stale pointers outside that span too, so a later release cannot free those
	// buffers a second time.
	for (unsigned k = 0; k < txq->nb_tx_desc; k++)
		txq->sw_ring[k].mbuf = nullptr;
}

void i40e_dev_rx_queue_release(void *rxq)
{
	if (rxq == nullptr) {
		PMD_DRV_LOG(DEBUG, "Pointer to rxq is NULL\n");
		return;
	}
	rx_queue_free(static_cast<i40e_rx_queue *>(rxq));
}

void i40e_dev_tx_queue_release(void *txq)
{
	if (txq == nullptr) {
		PMD_DRV_LOG(DEBUG, "Pointer to TX queue is NULL\n");
		return;
	}
	tx_queue_free(static_cast<i40e_tx_queue *>(txq));
}

void i40e_dev_clear_queues(ovx_eth_dev *dev)
{
	PMD_INIT_LOG(DEBUG, " >>\n");
	for (unsigned i = 0; i < dev->data->nb_tx_queues; i++) {
		auto *txq = static_cast<i40e_tx_queue *>(dev->data->tx_queues[i]);
		if (txq == nullptr)
			continue;
		// Release comes before reset: it reads next_dd and tx_next to find the buffers, and the
		// reset rewinds both.
		i40e_tx_queue_release_mbufs(txq);
		i40e_reset_tx_queue(txq);
	}
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		auto *rxq = static_cast<i40e_rx_queue *>(dev->data->rx_queues[i]);
		if (rxq == nullptr)
			continue;
		i40e_rx_queue_release_mbufs(rxq);
		i40e_reset_rx_queue(rxq);
	}
}

// Unlike i40e_dev_clear_queues, which keeps the queues usable, this gives up the queue structures,
// nulls their slots and sets the counts to zero. The port then needs new queue set-ups.
void i40e_dev_free_queues(ovx_eth_dev *dev)
{
	PMD_INIT_LOG(DEBUG, " >>\n");
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		if (dev->data->rx_queues[i] == nullptr)
			continue;
		i40e_dev_rx_queue_release(dev->data->rx_queues[i]);
		dev->data->rx_queues[i] = nullptr;
	}
	dev->data->nb_rx_queues = 0;
	for (unsigned i = 0; i < dev->data->nb_tx_queues; i++) {
		if (dev->data->tx_queues[i] == nullptr)
			continue;
		i40e_dev_tx_queue_release(dev->data->tx_queues[i]);
		dev->data->tx_queues[i] = nullptr;
	}
	dev->data->nb_tx_queues = 0;
}

/* ---- hardware initialisation --------------------------------------------------------- */

int i40e_rx_queue_init(i40e_rx_queue *rxq)
{
	i40e_hw *hw = &rxq->vsi->adapter->hw;
	i40e_pf *pf = &rxq->vsi->adapter->pf;
	ovx_eth_dev *dev = rxq->vsi->adapter->eth_dev;
	ovx_eth_dev_data *data = dev->data;
	// The space one buffer offers for packet data once the headroom is taken off.
	const uint16_t room = uint16_t(ovx_pktmbuf_data_room_size(rxq->pool) - I40E_RX_HEADROOM);
	if (!(pf->flags & I40E_FLAG_HEADER_SPLIT_DISABLED) && data->conf.rxmode.header_split) {
		rxq->hdr_len = 1024;
		rxq->buf_len = 2048;
		rxq->split_mode = 1;
	} else {
		rxq->hdr_len = 0;
		rxq->split_mode = 0;
		// The context counts the buffer size in units of 128 bytes, so the room is rounded down:
		// 2000 becomes 1920. Rounding up would let the hardware write past the buffer.
		rxq->buf_len = uint16_t(room & ~(I40E_RING_BASE_ALIGN - 1));
	}
	const uint32_t chain = uint16_t(I40E_RX_CHAIN_MAX * rxq->buf_len);
	// A frame can be no longer than the chain of buffers that may hold it. With 1024-byte buffers
	// the chain is 5120, so a configured 9000 is cut to 5120.
	rxq->max_pkt_len = uint16_t(OVX_MIN(chain, data->conf.rxmode.max_rx_pkt_len));
	if (data->conf.rxmode.jumbo_frame) {
		// Tested after the cut above. With jumbo frames on, the length must be 1519 to 9728; with
		// them off, 64 to 1518.
		if (rxq->max_pkt_len <= I40E_ETH_MAX_LEN || rxq->max_pkt_len > I40E_FRAME_SIZE_MAX) {
			ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver),
				"%s(): maximum packet length must be larger than %u and smaller than %u,as jumbo frame is "
				"enabled\n",
				"i40e_rx_queue_config", I40E_ETH_MAX_LEN, I40E_FRAME_SIZE_MAX);
			PMD_DRV_LOG(ERR, "Failed to config RX queue\n");
			return I40E_ERR_CONFIG;
		}
	} else if (rxq->max_pkt_len < I40E_ETH_MIN_LEN || rxq->max_pkt_len > I40E_ETH_MAX_LEN) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver),
			"%s(): maximum packet length must be larger than %u and smaller than %u, as jumbo frame is "
			"disabled\n",
			"i40e_rx_queue_config", I40E_ETH_MIN_LEN, I40E_ETH_MAX_LEN);
		PMD_DRV_LOG(ERR, "Failed to config RX queue\n");
		return I40E_ERR_CONFIG;
	}
	// Starts zeroed, so the fields not set below go to the hardware as 0.
	i40e_rxq_context ctx{};
	ctx.base = rxq->rx_ring_iova / I40E_RING_BASE_ALIGN;
	ctx.queue_length = rxq->nb_rx_desc;
	// Sizes are written in the context's units: a 2048-byte buffer becomes 16 units of 128, a
	// 1024-byte header buffer 16 units of 64.
	ctx.data_buf_size = uint16_t(rxq->buf_len / 128);
	ctx.hdr_buf_size = uint16_t(rxq->hdr_len / 64);
	ctx.split_mode = rxq->split_mode;
	ctx.desc_size = 1;
	ctx.crc_strip = rxq->crc_len == 0 ? 1 : 0;
	ctx.l2tag_select = 1;
	if (rxq->split_mode)
		ctx.split_types = 15;
	ctx.max_frame = rxq->max_pkt_len;
	ctx.tph_desc = 1;
	ctx.tph_write_desc = 1;
	ctx.tph_data = 1;
	ctx.tph_header = 1;
	ctx.low_rx_queue_threshold = 2;
	ctx.prefetch_enable = 1;
	// The old context is cleared before the new one is written. An error in either step returns
	// before tail_reg is set, and the queue must not be started then.
	int err = i40e_clear_lan_rx_queue_context(hw, rxq->reg_index);
	if (err != 0) {
		PMD_DRV_LOG(ERR, "Failed to clear LAN RX queue context\n");
		return err;
	}
	err = i40e_set_lan_rx_queue_context(hw, rxq->reg_index, &ctx);
	if (err != 0) {
		PMD_DRV_LOG(ERR, "Failed to set LAN RX queue context\n");
		return err;
	}
	rxq->tail_reg = reg_addr(hw, QRX_TAIL(rxq->reg_index));
	// Leaves room for two VLAN tags: 1518 + 8 = 1526 fits a room of 2048, while 9000 does not. One
	// such queue turns on scattered receive for the whole port, so i40e_set_rx_function must run
	// after this to take it into account.
	if (uint32_t(rxq->max_pkt_len) + 2 * I40E_VLAN_TAG_SIZE > room)
		data->scattered_rx = 1;
	ovx_io_write32(rxq->tail_reg, uint32_t(rxq->nb_rx_desc - 1));
	return 0;
}

int i40e_tx_queue_init(i40e_tx_queue *txq)
{
	i40e_vsi *vsi = txq->vsi;
	i40e_hw *hw = &vsi->adapter->hw;
	i40e_txq_context ctx{};
	ctx.new_context = 1;
	ctx.base = txq->tx_ring_iova / I40E_RING_BASE_ALIGN;
	ctx.queue_length = txq->nb_tx_desc;
	// The scheduler handle is picked by the traffic class, which the queue set-up stored.
	ctx.queue_set = vsi->qs_handle[txq->traffic_class];
	ctx.fdir_enable = vsi->type == I40E_VSI_FDIR ? 1 : 0;
	int err = i40e_clear_lan_tx_queue_context(hw, txq->reg_index);
	if (err != 0) {
		PMD_DRV_LOG(ERR, "Failure of clean lan tx queue context\n");
		return err;
	}
	err = i40e_set_lan_tx_queue_context(hw, txq->reg_index, &ctx);
	if (err != 0) {
		PMD_DRV_LOG(ERR, "Failure of set lan tx queue context\n");
		return err;
	}
	// Ties the queue to this physical function, whose number goes in from bit 2 up: function 1
	// gives 2 | 1 << 2 = 6.
	wr32(hw, QTX_CTL(txq->reg_index), I40E_QTX_CTL_PF_QUEUE | (uint32_t(hw->pf_id) & 0xF) << 2);
	// Pushes the register write out to the device, so the queue has its owner before anything
	// further is done with it.
	i40e_flush(hw);
	txq->tail_reg = reg_addr(hw, QTX_TAIL(txq->reg_index));
	return 0;
}

// Fills every descriptor with a fresh buffer but does not tell the hardware; the caller does that
// by writing the tail. Each buffer is recorded in sw_ring as it is posted, which is where the
// release looks for it.
int i40e_alloc_rx_queue_mbufs(i40e_rx_queue *rxq)
{
	for (unsigned i = 0; i < rxq->nb_rx_desc; i++) {
		ovx_mbuf *m = ovx_mbuf_raw_alloc(rxq->pool);
		if (m == nullptr) {
			PMD_DRV_LOG(ERR, "Failed to allocate mbuf for RX\n");
			return -ENOMEM;
		}
		// The raw allocation is not relied on for these fields; a buffer must go out as a single
		// segment with one reference, whatever its last user left in it.
		ovx_mbuf_refcnt_set(m, 1);
		m->next = nullptr;
		m->data_off = I40E_RX_HEADROOM;
		m->nb_segs = 1;
		m->port = rxq->port_id;
		volatile i40e_32byte_rx_desc *d = &rxq->rx_ring[i];
		// The hardware writes behind the headroom, at the same place data_off points to; the two
		// must stay in step.
		d->read.pkt_addr = m->buf_iova + I40E_RX_HEADROOM;
		d->read.hdr_addr = 0;
		d->read.rsvd1 = 0;
		d->read.rsvd2 = 0;
		rxq->sw_ring[i] = m;
	}
	return 0;
}

/* ---- start and stop ------------------------------------------------------------------ */

namespace {

/* Queue `id` of the port's receive or transmit array; null past the count. */
template <class Q> Q *port_queue(ovx_eth_dev *dev, uint16_t id)
{
	constexpr bool rx = std::is_same_v<Q, i40e_rx_queue>;
	const ovx_eth_dev_data *d = dev->data;
	if (id >= (rx ? d->nb_rx_queues : d->nb_tx_queues))
		return nullptr;
	// May still be null for an id within the count if that queue was not set up, so callers test
	// the result.
	return static_cast<Q *>((rx ? d->rx_queues : d->tx_queues)[id]);
}

// The two overloads, like those of release_and_reset below, let the queue_stop template serve both
// directions.
int switch_queue(ovx_eth_dev *dev, const i40e_rx_queue *q, bool on)
{
	return i40e_switch_rx_queue(&adapter_of_dev(dev)->hw, q->reg_index, on);
}
int switch_queue(ovx_eth_dev *dev, const i40e_tx_queue *q, bool on)
{
	return i40e_switch_tx_queue(&adapter_of_dev(dev)->hw, q->reg_index, on);
}
void release_and_reset(i40e_rx_queue *q)
{
	i40e_rx_queue_release_mbufs(q);
	i40e_reset_rx_queue(q);
}
void release_and_reset(i40e_tx_queue *q)
{
	i40e_tx_queue_release_mbufs(q);
	i40e_reset_tx_queue(q);
}

/* Off, its buffers back and its ring reset; an id past the count is no queue to stop. */
template <class Q> int queue_stop(ovx_eth_dev *dev, uint16_t id, uint8_t *state, const char *fail)
{
	Q *q = port_queue<Q>(dev, id);
	if (q == nullptr)
		return 0;
	// The hardware is switched off first, as it could still access the buffers. If that fails they
	// stay where they are and the recorded state is not changed.
	const int err = switch_queue(dev, q, false);
	if (err != 0) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), fail, id);
		return err;
	}
	release_and_reset(q);
	*state = OVX_ETH_QUEUE_STATE_STOPPED;
	return 0;
}

} // namespace

// The queue must have gone through i40e_rx_queue_init, which sets tail_reg. The order is fixed:
// post the buffers, move the tail, switch the queue on.
int i40e_dev_rx_queue_start(ovx_eth_dev *dev, uint16_t id)
{
	PMD_INIT_LOG(DEBUG, " >>\n");
	i40e_rx_queue *rxq = port_queue<i40e_rx_queue>(dev, id);
	if (rxq == nullptr)
		return -1;
	int err = i40e_alloc_rx_queue_mbufs(rxq);
	if (err != 0) {
		PMD_DRV_LOG(ERR, "Failed to allocate RX queue mbuf\n");
		return err;
	}
	// The descriptors must be visible in memory before the tail write lets the hardware fetch
	// them.
	ovx_wmb();
	// The tail stops at the last descriptor, not one past it: 511 for a ring of 512.
	ovx_io_write32(rxq->tail_reg, uint32_t(rxq->nb_rx_desc - 1));
	err = switch_queue(dev, rxq, true);
	if (err != 0) {
		PMD_DRV_LOG(ERR, "Failed to switch RX queue %u on\n", id);
		// The queue did not come on, so the buffers just posted go back to the pool and the ring
		// is ready for another try.
		release_and_reset(rxq);
		return err;
	}
	dev->data->rx_queue_state[id] = OVX_ETH_QUEUE_STATE_STARTED;
	return 0;
}

int i40e_dev_rx_queue_stop(ovx_eth_dev *dev, uint16_t id)
{
	// The state's address is formed before queue_stop has checked the id, so the remainder keeps
	// it inside the array. For an id past the count the slot is not written.
	return queue_stop<i40e_rx_queue>(dev, id, &dev->data->rx_queue_state[id % OVX_MAX_QUEUES_PER_PORT],
					 "i40e_dev_rx_queue_stop(): Failed to switch RX queue %u off\n");
}

// A transmit ring starts empty, so there are no buffers to post and nothing to undo when the
// switch fails.
int i40e_dev_tx_queue_start(ovx_eth_dev *dev, uint16_t id)
{
	PMD_INIT_LOG(DEBUG, " >>\n");
	i40e_tx_queue *txq = port_queue<i40e_tx_queue>(dev, id);
	if (txq == nullptr)
		return -1;
	const int err = switch_queue(dev, txq, true);
	if (err != 0) {
		PMD_DRV_LOG(ERR, "Failed to switch TX queue %u on\n", id);
		return err;
	}
	dev->data->tx_queue_state[id] = OVX_ETH_QUEUE_STATE_STARTED;
	return 0;
}

int i40e_dev_tx_queue_stop(ovx_eth_dev *dev, uint16_t id)
{
	return queue_stop<i40e_tx_queue>(dev, id, &dev->data->tx_queue_state[id % OVX_MAX_QUEUES_PER_PORT],
					 "i40e_dev_tx_queue_stop(): Failed to switch TX queue %u of\n");
}

/* ---- information ---------------------------------------------------------------------- */

void i40e_rxq_info_get(ovx_eth_dev *dev, uint16_t id, ovx_eth_rxq_info *qinfo)
{
	// The id indexes the array directly, so it must be one the port has.
	ovx::ethdev::full_rxq_info(dev, static_cast<const i40e_rx_queue *>(dev->data->rx_queues[id]), qinfo);
}

void i40e_txq_info_get(ovx_eth_dev *dev, uint16_t id, ovx_eth_txq_info *qinfo)
{
	ovx::ethdev::full_txq_info(static_cast<const i40e_tx_queue *>(dev->data->tx_queues[id]), qinfo);
}

/* ---- burst selection ------------------------------------------------------------------- */

void i40e_set_rx_function(ovx_eth_dev *dev)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	const int port = dev->data->port_id;
	// Only the primary process runs the checks and updates the flags and queues. Another process
	// just picks its burst function from the flags as they stand.
	const bool primary = ovx_eal_process_type() == OVX_PROC_PRIMARY;
	if (primary) {
		// The vector receive builds on the bulk allocation conditions, so losing those rules it
		// out as well.
		if (i40e_rx_vec_dev_conf_condition_check(dev) != 0 || !ad->rx_bulk_alloc_ok) {
			PMD_INIT_LOG(DEBUG, "Port[%d] doesn't meet Vector Rx preconditions\n", port);
			ad->rx_vector_ok = false;
		}
		// The flag is part of the loop condition, so the first queue that cannot be prepared ends
		// the loop and the whole port falls back.
		for (unsigned i = 0; ad->rx_vector_ok && i < dev->data->nb_rx_queues; i++) {
			auto *rxq = static_cast<i40e_rx_queue *>(dev->data->rx_queues[i]);
			if (rxq != nullptr && i40e_rxq_vec_setup(rxq) != 0)
				ad->rx_vector_ok = false;
		}
	}
	// Scattered receive is settled first because the other bursts expect a packet to fit one
	// buffer; within each group the vector version is preferred.
	if (dev->data->scattered_rx) {
		if (ad->rx_vector_ok) {
			PMD_INIT_LOG(DEBUG, "Using Vector Scattered Rx callback (port=%d).\n", port);
			dev->rx_burst = i40e_recv_scattered_pkts_vec;
		} else {
			PMD_INIT_LOG(DEBUG, "Using a Scattered with bulk allocation callback (port=%d).\n", port);
			dev->rx_burst = i40e_recv_scattered_pkts;
		}
	} else if (ad->rx_vector_ok) {
		PMD_INIT_LOG(DEBUG, "Vector rx enabled, please make sure RX burst size no less than %d (port=%d).\n",
			     I40E_DESCS_PER_LOOP, port);
		dev->rx_burst = i40e_recv_pkts_vec;
	} else if (ad->rx_bulk_alloc_ok) {
		PMD_INIT_LOG(DEBUG,
			     "Rx Burst Bulk Alloc Preconditions are satisfied. Rx Burst Bulk Alloc function will be used on "
			     "port=%d.\n",
			     port);
		dev->rx_burst = i40e_recv_pkts_bulk_alloc;
	} else {
		PMD_INIT_LOG(DEBUG,
			     "Rx Burst Bulk Alloc Preconditions are not satisfied, or Scattered Rx is requested "
			     "(port=%d).\n",
			     port);
		dev->rx_burst = i40e_recv_pkts;
	}
	// Taken from the function really chosen and stored on every queue, so that
	// i40e_rx_queue_release_mbufs later frees the buffers in the way that burst kept them.
	const uint16_t vector = dev->rx_burst == i40e_recv_pkts_vec || dev->rx_burst == i40e_recv_scattered_pkts_vec;
	if (primary)
		for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
			auto *rxq = static_cast<i40e_rx_queue *>(dev->data->rx_queues[i]);
			if (rxq != nullptr)
				rxq->vector_rx = vector;
		}
}

void i40e_set_tx_function(ovx_eth_dev *dev)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	if (ovx_eal_process_type() == OVX_PROC_PRIMARY)
		for (unsigned i = 0; ad->tx_vector_ok && i < dev->data->nb_tx_queues; i++) {
			auto *txq = static_cast<i40e_tx_queue *>(dev->data->tx_queues[i]);
			if (txq != nullptr && i40e_txq_vec_setup(txq) != 0)
				ad->tx_vector_ok = false;
		}
	// The vector path counts only on top of the simple one. A port with tx_vector_ok still set but
	// tx_simple_ok cleared gets the full transmit.
	if (ad->tx_simple_ok) {
		if (ad->tx_vector_ok) {
			PMD_INIT_LOG(DEBUG, "Vector tx finally be used.\n");
			dev->tx_burst = i40e_xmit_pkts_vec;
		} else {
			PMD_INIT_LOG(DEBUG, "Simple tx finally be used.\n");
			dev->tx_burst = i40e_xmit_pkts_simple;
		}
		// The simple paths carry no offloads, so there is nothing to prepare; the full path
		// installs its prepare function instead.
		dev->tx_prepare = nullptr;
	} else {
		PMD_INIT_LOG(DEBUG, "Xmit tx finally be used.\n");
		dev->tx_burst = i40e_xmit_pkts;
		dev->tx_prepare = i40e_prep_pkts;
	}
}

/* ---- the flow director's programming queues ------------------------------------------------ */

namespace {

constexpr uint16_t I40E_FDIR_NUM_DESC = 64;
// Enough for either kind: 64 receive descriptors take 2048 bytes, 64 transmit descriptors 1024.
constexpr size_t I40E_FDIR_RING_ZONE = 4096;
/* Any socket (the calling thread's first). */
constexpr int I40E_ANY_SOCKET = -1;

/* A programming queue of 64 descriptors on the flow-director VSI, its ring
 * in a zone of its own, no software ring. */
template <class Q, class Desc>
Q *fdir_queue(i40e_pf *pf, const char *type, const char *type_fail, const char *zone, const char *zone_fail)
{
	auto *q = static_cast<Q *>(ovx_zmalloc_socket(type, sizeof(Q), OVX_CACHE_LINE_SIZE, I40E_ANY_SOCKET));
	if (q == nullptr) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), type_fail, __func__);
		return nullptr;
	}
	uint64_t iova = 0;
	Desc *ring = ethdev::desc_ring<Desc>(pf->adapter->eth_dev, zone, 0, I40E_FDIR_RING_ZONE, I40E_RING_BASE_ALIGN,
					     I40E_ANY_SOCKET, &iova);
	if (ring == nullptr) {
		ovx_free(q);
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), zone_fail, __func__);
		return nullptr;
	}
	q->queue_id = 0;
	// Without a flow-director VSI the queue is still built, with register index 0 and a null vsi,
	// so the VSI has to exist before this is called for the index to be its own.
	q->reg_index = pf->fdir_vsi != nullptr ? pf->fdir_vsi->base_queue : 0;
	q->vsi = pf->fdir_vsi;
	q->configured = true;
	// The two queue types name their ring fields differently; the branch that does not fit the
	// type is discarded at compile time.
	if constexpr (std::is_same_v<Q, i40e_tx_queue>) {
		q->nb_tx_desc = I40E_FDIR_NUM_DESC;
		q->tx_ring = ring;
		q->tx_ring_iova = iova;
	} else {
		q->nb_rx_desc = I40E_FDIR_NUM_DESC;
		q->rx_ring = ring;
		q->rx_ring_iova = iova;
		// The 64 descriptors of 32 bytes each, cleared because a zone found again may hold old
		// write-backs.
		memset(ring, 0, 2048);
	}
	return q;
}

} // namespace

int i40e_fdir_setup_tx_resources(i40e_pf *pf)
{
	if (pf == nullptr) {
		PMD_DRV_LOG(ERR, "PF is not available\n");
		return I40E_ERR_BAD_PTR;
	}
	// The result is stored even when it is null, so a failed call leaves fdir_txq null. The
	// receive version below works the same way.
	pf->fdir_txq = fdir_queue<i40e_tx_queue, i40e_tx_desc>(
		pf, "i40e fdir tx queue", "%s(): Failed to allocate memory for tx queue structure.\n", "fdir_tx_ring",
		"%s(): Failed to reserve DMA memory for TX.\n");
	return pf->fdir_txq != nullptr ? 0 : I40E_ERR_NO_MEMORY;
}

int i40e_fdir_setup_rx_resources(i40e_pf *pf)
{
	if (pf == nullptr) {
		PMD_DRV_LOG(ERR, "PF is not available\n");
		return I40E_ERR_BAD_PTR;
	}
	pf->fdir_rxq = fdir_queue<i40e_rx_queue, i40e_32byte_rx_desc>(
		pf, "i40e fdir rx queue", "%s(): Failed to allocate memory for rx queue structure.\n", "fdir_rx_ring",
		"%s(): Failed to reserve DMA memory for RX.\n");
	return pf->fdir_rxq != nullptr ? 0 : I40E_ERR_NO_MEMORY;
}

// An existing zone of that name is returned as it is, without comparing its length or socket with
// the request. A name must therefore always be used with the same length.
const ovx_memzone *i40e_memzone_reserve(const char *name, uint32_t len, int socket_id)
{
	const ovx_memzone *mz = ovx_memzone_lookup(name);
	if (mz != nullptr)
		return mz;
	return ovx_memzone_reserve_aligned(name, len, socket_id, 0, I40E_RING_BASE_ALIGN);
}

} // namespace ovx::i40e
