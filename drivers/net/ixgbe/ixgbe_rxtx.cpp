/*
 * 10 GbE queue records: set-up, release, reset, start and stop of one
 * queue, queue information, descriptor counting and status, and the
 * port-wide clear and free. The unit programming at start is in
 * ixgbe_rxtx_init.cpp.
 */
#include <errno.h>
#include <string.h>

#include "ixgbe_ethdev.h"
#include "ixgbe_rxtx.h"
#include "ovx_cycles.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_io.h"
#include "ovx_malloc.h"
#include "ovx_mempool.h"

namespace ovx::ixgbe {

namespace {

// Keeps the buffer pointers and ring indices of a queue in step with the device's head and tail
// registers. Set-up builds a record and stores it in dev->data; start hands the ring to the
// device; stop disables the queue, gives its buffers back and resets the record so that it can
// start again. Release has to come before reset, because reset clears counts and pointers that
// release walks. Transmit queues do both through their ops table, while receive queues branch on
// vector_rx. Receive set-up can also clear two adapter flags, rx_bulk_alloc_ok and rx_vector_ok,
// from which ixgbe_set_rx_function picks the port's burst function.
constexpr uint16_t IXGBE_RXDCTL_POLLS = 10;   /* 1 ms apart */
constexpr uint16_t IXGBE_TX_DRAIN_POLLS = 10; /* 100 us apart */

// Decides which register block a queue uses: set-up addresses virtual functions through the VF
// tail and head registers by port queue index, and the other types through reg_index.
bool is_vf_mac(uint32_t type)
{
	switch (type) {
	case IXGBE_MAC_82599_VF:
	case IXGBE_MAC_X540_VF:
	case IXGBE_MAC_X550_VF:
	case IXGBE_MAC_X550EM_X_VF:
	case IXGBE_MAC_X550EM_A_VF:
		return true;
	default:
		return false;
	}
}

// The count must be a multiple of the alignment and lie within both limits, which are themselves
// allowed. A count of 0 passes the modulo test and is left to the minimum to refuse.
bool ring_size_ok(uint16_t nb_desc, uint16_t align)
{
	return nb_desc % align == 0 && nb_desc >= IXGBE_MIN_RING_DESC && nb_desc <= IXGBE_MAX_RING_DESC;
}

volatile uint32_t *reg_addr(const ixgbe_hw *hw, uint32_t off)
{
	return reinterpret_cast<volatile uint32_t *>(hw->reg_base + off);
}

/* The hardware queue of a port queue: under SR-IOV the PF's queues start at its default pool's first queue. */
uint16_t queue_reg_index(const ovx_eth_dev *dev, uint16_t queue_idx)
{
	const ovx_eth_dev_sriov &s = dev->data->sriov;
	return s.active ? uint16_t(queue_idx + s.default_pool_queue_base) : queue_idx;
}

// The acquire load keeps later reads of the same descriptor from moving ahead of the status read,
// so fields read after a set done bit belong to that write-back.
uint32_t rx_desc_status(const volatile ixgbe_rx_desc *d)
{
	return __atomic_load_n(const_cast<const uint32_t *>(&d->wb.status_error), __ATOMIC_ACQUIRE);
}

uint32_t tx_desc_status(const volatile ixgbe_tx_desc *d)
{
	return __atomic_load_n(const_cast<const uint32_t *>(&d->wb.status), __ATOMIC_ACQUIRE);
}

/* Sets or clears a queue's enable bit (25 of its control register) and
 * reads it back up to `polls` times 1 ms apart until it follows; false
 * when it never did. */
bool queue_enable_wait(ixgbe_hw *hw, uint32_t reg, bool on, bool poll)
{
	// Read-modify-write: the other fields of the control register, programmed elsewhere, must
	// survive the change of the enable bit.
	uint32_t v = IXGBE_READ_REG(hw, reg);
	v = on ? v | IXGBE_RXDCTL_ENABLE : v & ~IXGBE_RXDCTL_ENABLE;
	IXGBE_WRITE_REG(hw, reg, v);
	if (!poll)
		return true;
	for (uint16_t i = 0; i < IXGBE_RXDCTL_POLLS; i++) {
		msec_delay(1);
		if (((IXGBE_READ_REG(hw, reg) & IXGBE_RXDCTL_ENABLE) != 0) == on)
			return true;
	}
	return false;
}

/*
 * The bulk-allocation receive refills 32 descriptors at a time: the free
 * threshold must be at least that, below the ring size, and divide it.
 * The first failing test is logged; 0 when all pass.
 */
int check_rx_burst_bulk_alloc_preconditions(const ixgbe_rx_queue *rxq)
{
	// The helper writes the text of the failing test into this buffer, so it is only read on the
	// failure path.
	char why[128];
	if (ovx::ethdev::rx_bulk_alloc_ok(rxq->rx_free_thresh, rxq->nb_rx_desc, OVX_PMD_IXGBE_RX_MAX_BURST,
					  "OVX_PMD_IXGBE_RX_MAX_BURST", why, sizeof(why)))
		return 0;
	PMD_NAMED_LOG(DEBUG, "check_rx_burst_bulk_alloc_preconditions", "%s\n", why);
	return -EINVAL;
}

/* A configured queue of the port, or null for an index past the count or a queue never set up. */
ixgbe_rx_queue *rx_queue_at(ovx_eth_dev *dev, uint16_t id)
{
	return id < dev->data->nb_rx_queues ? static_cast<ixgbe_rx_queue *>(dev->data->rx_queues[id]) : nullptr;
}

ixgbe_tx_queue *tx_queue_at(ovx_eth_dev *dev, uint16_t id)
{
	return id < dev->data->nb_tx_queues ? static_cast<ixgbe_tx_queue *>(dev->data->tx_queues[id]) : nullptr;
}

} // namespace

/* ---- release and reset --------------------------------------------------------- */

void ixgbe_rx_queue_release_mbufs(ixgbe_rx_queue *rxq)
{
	// The vector receive keeps its own account of which ring slots hold buffers, so its queues
	// must not go through the scalar walk below.
	if (rxq->vector_rx) {
		ixgbe_rx_queue_release_mbufs_vec(rxq);
		return;
	}
	/* An unfinished chain recorded at descriptor i already links the
	 * buffer still posted there: that buffer belongs to the ring, so the
	 * chain is cut before it and each is freed once. */
	if (rxq->sw_sc_ring != nullptr) {
		for (uint16_t i = 0; i < rxq->nb_rx_desc; i++) {
			ovx_mbuf *first = rxq->sw_sc_ring[i].fbuf;
			if (first == nullptr)
				continue;
			// A null slot never matches in the walk below, since the comparison is made only for a
			// non-null next; such a chain is freed whole.
			const ovx_mbuf *posted = rxq->sw_ring != nullptr ? rxq->sw_ring[i].mbuf : nullptr;
			for (ovx_mbuf *s = first; s != nullptr; s = s->next) {
				// Example: a packet filled descriptors 4 and 5 and waits for 6. Its chain is A, B
				// and then C, which is still posted at 6. The walk stops at B and clears its next,
				// so ovx_pktmbuf_free takes A and B, and C is released with the software ring.
				if (s->next != nullptr && s->next == posted) {
					s->next = nullptr;
					break;
				}
			}
			ovx_pktmbuf_free(first);
			rxq->sw_sc_ring[i].fbuf = nullptr;
		}
	}
	if (rxq->sw_ring != nullptr) {
		ethdev::release_ring_mbufs(rxq->sw_ring, rxq->nb_rx_desc);
		// Staged buffers were taken out of sw_ring by the scan, so the ring release above cannot
		// reach them. Only the stage_count entries from stage_next on are still owned here;
		// earlier ones have been handed to the caller.
		for (uint16_t i = 0; i < rxq->stage_count; i++) {
			ovx_mbuf *&m = rxq->stage[rxq->stage_next + i];
			ovx_pktmbuf_release_segment(m);
			m = nullptr;
		}
		rxq->stage_count = 0;
	}
}

// Frees the buffers first, because finding them needs the software rings, then the rings and the
// record. The descriptor ring is not freed here. It also serves for a half-built queue: the record
// is allocated zeroed, so vector_rx is clear and a software ring not yet allocated is null and
// skipped.
void ixgbe_rx_queue_release(ixgbe_rx_queue *rxq)
{
	if (rxq == nullptr)
		return;
	ixgbe_rx_queue_release_mbufs(rxq);
	ovx_free(rxq->sw_ring);
	ovx_free(rxq->sw_sc_ring);
	ovx_free(rxq);
}

void ixgbe_dev_rx_queue_release(void *rxq)
{
	ixgbe_rx_queue_release(static_cast<ixgbe_rx_queue *>(rxq));
}

/*
 * The software rings always carry the 32 spare entries, so the spare
 * descriptors and entries are set whatever the port's bulk-allocation flag
 * was when the queue was set up: a later configuration may set the flag
 * again for a queue set up while it was clear.
 */
void ixgbe_reset_rx_queue(ixgbe_adapter *adapter, ixgbe_rx_queue *rxq)
{
	(void)adapter;
	const unsigned len = unsigned(rxq->nb_rx_desc) + OVX_PMD_IXGBE_RX_MAX_BURST;
	for (unsigned i = 0; i < len; i++) {
		rxq->rx_ring[i].read.pkt_addr = 0;
		// The write-back status shares memory with the header address, so zeroing it also clears a
		// stale done bit that the receive loop would take for a new packet.
		rxq->rx_ring[i].read.hdr_addr = 0;
	}
	memset(&rxq->dummy_mbuf, 0, sizeof(rxq->dummy_mbuf));
	// The bulk scan copies entries in groups of 8 and may run past the ring end. With the tail 3
	// before the end, it copies 3 real entries and 5 spare ones; the spares must hold a valid
	// pointer even though their descriptors never show as done.
	for (unsigned i = rxq->nb_rx_desc; i < len; i++)
		rxq->sw_ring[i].mbuf = &rxq->dummy_mbuf;
	// Forgets any staged buffers without freeing them, which is why ixgbe_rx_queue_release_mbufs
	// has to run first on a queue that has received.
	rxq->stage_count = 0;
	rxq->stage_next = 0;
	rxq->rx_tail = 0;
	rxq->nb_hold = 0;
	rxq->rearm_pending = 0;
	rxq->rearm_start = 0;
	rxq->first_seg = nullptr;
	rxq->last_seg = nullptr;
	// Last slot of the first refill block. With a threshold of 32 it is 31, so the first block, 0
	// to 31, is refilled once rx_tail has moved past 31.
	rxq->free_trigger = uint16_t(rxq->rx_free_thresh - 1);
}

void ixgbe_tx_queue_release_mbufs(ixgbe_tx_queue *txq)
{
	ethdev::release_ring_mbufs(txq->sw_ring, txq->nb_tx_desc);
}

void ixgbe_tx_free_swring(ixgbe_tx_queue *txq)
{
	if (txq != nullptr && txq->sw_ring != nullptr)
		ovx_free(txq->sw_ring);
}

// Puts the ring in the state of one whose work is all finished. It overwrites the mbuf pointers
// without freeing them, so buffers still held must be released before.
void ixgbe_reset_tx_queue(ixgbe_tx_queue *txq)
{
	const uint16_t n = txq->nb_tx_desc;
	for (uint16_t i = 0; i < n; i++) {
		txq->tx_ring[i].read.buffer_addr = 0;
		txq->tx_ring[i].read.cmd_type_len = 0;
		txq->tx_ring[i].read.olinfo_status = 0;
	}
	uint16_t prev = uint16_t(n - 1);
	for (uint16_t i = 0; i < n; i++) {
		// Marks the descriptor as completed, so an unused slot reads as free. This must follow the
		// zeroing loop above, because the status shares memory with read.olinfo_status.
		txq->tx_ring[i].wb.status = IXGBE_TXD_STAT_DD;
		txq->sw_ring[i].mbuf = nullptr;
		txq->sw_ring[i].last_id = i;
		// Links the entries into a circle: on the first pass prev is n - 1, so the last entry's
		// next_id becomes 0, and each later pass links i - 1 to i.
		txq->sw_ring[prev].next_id = i;
		prev = i;
	}
	txq->tx_tail = 0;
	txq->used_since_rs = 0;
	// Cleaning resumes after this index, so n - 1 makes it begin at slot 0.
	txq->last_cleaned = uint16_t(n - 1);
	// One descriptor stays unused: if all n were filled, the tail would equal the head, which the
	// device reads as an empty ring.
	txq->nb_free = uint16_t(n - 1);
	// Both marks start at the last slot of the first block: with tx_rs_thresh 32 that is 31, and
	// they advance block by block from there.
	txq->next_dd = uint16_t(txq->tx_rs_thresh - 1);
	txq->next_rs = uint16_t(txq->tx_rs_thresh - 1);
	// Forgets the cached offload contexts. The device's copy cannot be relied on after a restart,
	// so the first packet that needs one must write it again.
	txq->ctx_current = 0;
	memset(txq->ctx_cache, 0, sizeof(txq->ctx_cache));
}

const ixgbe_txq_ops def_txq_ops = {
	ixgbe_tx_queue_release_mbufs,
	ixgbe_tx_free_swring,
	ixgbe_reset_tx_queue,
};

void ixgbe_tx_queue_release(ixgbe_tx_queue *txq)
{
	if (txq == nullptr)
		return;
	// ops is still null when set-up fails before installing the table. At that point the queue has
	// no software ring, and only the record is freed.
	if (txq->ops != nullptr) {
		txq->ops->release_mbufs(txq);
		txq->ops->free_swring(txq);
	}
	ovx_free(txq);
}

void ixgbe_dev_tx_queue_release(void *txq)
{
	ixgbe_tx_queue_release(static_cast<ixgbe_tx_queue *>(txq));
}

/* ---- set-up ----------------------------------------------------------------------- */

int ixgbe_dev_rx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned int socket_id,
			     const ovx_eth_rxconf *rx_conf, ovx_mempool *mp)
{
	ixgbe_hw *hw = hw_of(dev);
	ixgbe_adapter *adapter = adapter_of(dev);
	// The arguments are checked before the old queue is touched, so a refused call leaves the
	// existing queue in place.
	if (!ring_size_ok(nb_desc, IXGBE_RXD_ALIGN) || rx_conf == nullptr || mp == nullptr)
		return -EINVAL;
	/* The receive writes the tail only once more than the threshold
	 * descriptors are held: a threshold the ring can never pass would
	 * stop reception for good after the first ring. */
	if (rx_conf->rx_free_thresh >= nb_desc - 1)
		return -EINVAL;

	// The old queue goes before the new one is allocated. The slot is nulled at once, so a later
	// failure leaves an empty slot rather than a pointer to freed memory.
	if (dev->data->rx_queues[queue_idx] != nullptr) {
		ixgbe_rx_queue_release(static_cast<ixgbe_rx_queue *>(dev->data->rx_queues[queue_idx]));
		dev->data->rx_queues[queue_idx] = nullptr;
	}
	auto *rxq = static_cast<ixgbe_rx_queue *>(
		ovx_zmalloc_socket("ethdev RX queue", sizeof(ixgbe_rx_queue), OVX_CACHE_LINE_SIZE, int(socket_id)));
	if (rxq == nullptr)
		return -ENOMEM;
	rxq->pool = mp;
	rxq->nb_rx_desc = nb_desc;
	rxq->rx_free_thresh = rx_conf->rx_free_thresh;
	rxq->queue_id = queue_idx;
	rxq->reg_index = queue_reg_index(dev, queue_idx);
	rxq->port_id = dev->data->port_id;
	// When the device leaves the 4-byte check sequence in the buffer, the receive functions
	// subtract crc_len from the reported length and drop frames no longer than it.
	rxq->crc_len = dev->data->conf.rxmode.hw_strip_crc ? 0 : 4;
	rxq->drop_enable = rx_conf->rx_drop_en;
	rxq->deferred_start = rx_conf->rx_deferred_start;
	// Picks which packet-type bits reach the table lookup. 0x10FF keeps bit 12 and the low eight
	// bits, as the tunnel table needs; 0x7F keeps only the seven that index the 128-entry table.
	rxq->ptype_mask = (hw->mac.type >= IXGBE_MAC_X550 && hw->mac.type <= IXGBE_MAC_X550EM_A_VF) ? 0x10FF : 0x7F;

	// The ring is sized by a constant rather than by nb_desc, which leaves the layout independent
	// of the count asked for.
	ixgbe_rx_desc *ring = ethdev::desc_ring<ixgbe_rx_desc>(dev, "rx_ring", queue_idx, IXGBE_RX_RING_SIZE,
							       IXGBE_RING_ALIGN, int(socket_id), &rxq->rx_ring_iova);
	if (ring == nullptr) {
		ixgbe_rx_queue_release(rxq);
		return -ENOMEM;
	}
	memset(ring, 0, IXGBE_RX_RING_SIZE);
	rxq->rx_ring = ring;
	if (is_vf_mac(hw->mac.type)) {
		rxq->rdt_reg = reg_addr(hw, IXGBE_VFRDT(queue_idx));
		rxq->rdh_reg = reg_addr(hw, IXGBE_VFRDH(queue_idx));
	} else {
		rxq->rdt_reg = reg_addr(hw, IXGBE_RDT(rxq->reg_index));
		rxq->rdh_reg = reg_addr(hw, IXGBE_RDH(rxq->reg_index));
	}

	if (check_rx_burst_bulk_alloc_preconditions(rxq) != 0) {
		PMD_NAMED_LOG(DEBUG, "ixgbe_dev_rx_queue_setup",
			      "queue[%d] doesn't meet Rx Bulk Alloc preconditions - canceling the feature for the whole port[%d]\n",
			      rxq->queue_id, rxq->port_id);
		// One unsuitable queue turns bulk allocation off for the whole port, because a single
		// burst function serves all its queues. Nothing in this function sets the flag again.
		adapter->rx_bulk_alloc_ok = 0;
	}

	/* Always the 32 spare entries: see ixgbe_reset_rx_queue. */
	const unsigned len = unsigned(nb_desc) + OVX_PMD_IXGBE_RX_MAX_BURST;
	rxq->sw_ring = ethdev::sw_ring_alloc<ixgbe_rx_entry>("rxq->sw_ring", len, int(socket_id));
	rxq->sw_sc_ring = ethdev::sw_ring_alloc<ixgbe_rx_sc_entry>("rxq->sw_sc_ring", len, int(socket_id));
	if (rxq->sw_ring == nullptr || rxq->sw_sc_ring == nullptr) {
		ixgbe_rx_queue_release(rxq);
		return -ENOMEM;
	}
	PMD_INIT_LOG(DEBUG, "sw_ring=%p sw_sc_ring=%p hw_ring=%p dma_addr=0x%lx\n", static_cast<void *>(rxq->sw_ring),
		     static_cast<void *>(rxq->sw_sc_ring), static_cast<void *>(ring),
		     static_cast<unsigned long>(rxq->rx_ring_iova));

	// True unless nb_desc is a power of two: 512 & 511 is 0, while 768 & 767 is 512. As with bulk
	// allocation, one such queue clears the flag for the port.
	if ((nb_desc & (nb_desc - 1)) != 0) {
		PMD_INIT_LOG(DEBUG,
			     "queue[%d] doesn't meet Vector Rx preconditions - canceling the feature for the whole port[%d]\n",
			     rxq->queue_id, rxq->port_id);
		adapter->rx_vector_ok = 0;
	} else {
		(void)ixgbe_rxq_vec_setup(rxq);
	}

	dev->data->rx_queues[queue_idx] = rxq;
	// Needs both rings, the ring size and the free threshold in place, since it writes the spare
	// entries and derives free_trigger.
	ixgbe_reset_rx_queue(adapter, rxq);
	return 0;
}

int ixgbe_dev_tx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned int socket_id,
			     const ovx_eth_txconf *tx_conf)
{
	ixgbe_hw *hw = hw_of(dev);
	if (!ring_size_ok(nb_desc, IXGBE_TXD_ALIGN) || tx_conf == nullptr)
		return -EINVAL;
	// A threshold of 0 asks for the default. The values are settled before the check, so the
	// defaults are tested against the ring size too.
	const uint16_t rs = tx_conf->tx_rs_thresh ? tx_conf->tx_rs_thresh : DEFAULT_TX_RS_THRESH;
	const uint16_t fr = tx_conf->tx_free_thresh ? tx_conf->tx_free_thresh : DEFAULT_TX_FREE_THRESH;
	const int port = dev->data->port_id, q = queue_idx;
	char why[160];
	const ovx::ethdev::tx_thresh_fault fault =
		ovx::ethdev::tx_thresh_check({nb_desc, rs, fr, tx_conf->wthresh, DEFAULT_TX_RS_THRESH, port, q}, why,
					     sizeof(why));
	// Only the wording changes for this fault; the test below still refuses the set-up.
	if (fault == ovx::ethdev::tx_thresh_fault::free_ring) /* this driver's own words */
		snprintf(why, sizeof(why),
			 "tx_rs_thresh must be less than the tx_free_thresh must be less than the number of TX "
			 "descriptors minus 3. (tx_free_thresh=%u port=%d queue=%d)",
			 unsigned(fr), port, q);
	if (fault != ovx::ethdev::tx_thresh_fault::none) {
		PMD_INIT_LOG(ERR, "%s\n", why);
		return -EINVAL;
	}

	if (dev->data->tx_queues[queue_idx] != nullptr) {
		ixgbe_tx_queue_release(static_cast<ixgbe_tx_queue *>(dev->data->tx_queues[queue_idx]));
		dev->data->tx_queues[queue_idx] = nullptr;
	}
	auto *txq = static_cast<ixgbe_tx_queue *>(
		ovx_zmalloc_socket("ethdev TX queue", sizeof(ixgbe_tx_queue), OVX_CACHE_LINE_SIZE, int(socket_id)));
	if (txq == nullptr)
		return -ENOMEM;
	ixgbe_tx_desc *ring = ethdev::desc_ring<ixgbe_tx_desc>(dev, "tx_ring", queue_idx, IXGBE_TX_RING_SIZE,
							       IXGBE_RING_ALIGN, int(socket_id), &txq->tx_ring_iova);
	if (ring == nullptr) {
		// ops is not set yet, so this frees just the record.
		ixgbe_tx_queue_release(txq);
		return -ENOMEM;
	}
	txq->nb_tx_desc = nb_desc;
	txq->tx_rs_thresh = rs;
	txq->tx_free_thresh = fr;
	txq->pthresh = tx_conf->pthresh;
	txq->hthresh = tx_conf->hthresh;
	txq->wthresh = tx_conf->wthresh;
	txq->queue_id = queue_idx;
	txq->reg_index = queue_reg_index(dev, queue_idx);
	txq->port_id = dev->data->port_id;
	txq->txq_flags = tx_conf->txq_flags;
	// Installed before the software ring is allocated, so from here on a release goes through the
	// table.
	txq->ops = &def_txq_ops;
	txq->deferred_start = tx_conf->tx_deferred_start;
	txq->ipsec_tx = (dev->data->conf.txmode.offloads & OVX_ETH_TX_OFFLOAD_SECURITY) != 0;
	txq->tdt_reg = is_vf_mac(hw->mac.type) ? reg_addr(hw, IXGBE_VFTDT(queue_idx)) : reg_addr(hw, IXGBE_TDT(txq->reg_index));
	txq->tx_ring = ring;

	txq->sw_ring = ethdev::sw_ring_alloc<ixgbe_tx_entry>("txq->sw_ring", nb_desc, int(socket_id));
	if (txq->sw_ring == nullptr) {
		ixgbe_tx_queue_release(txq);
		return -ENOMEM;
	}
	PMD_INIT_LOG(DEBUG, "sw_ring=%p hw_ring=%p dma_addr=0x%lx\n", static_cast<void *>(txq->sw_ring),
		     static_cast<void *>(ring), static_cast<unsigned long>(txq->tx_ring_iova));

	ixgbe_set_tx_function(dev, txq);
	// Called through the table, after ixgbe_set_tx_function has had the queue, so that the reset
	// matches the table in place at that point.
	txq->ops->reset(txq);
	dev->data->tx_queues[queue_idx] = txq;
	return 0;
}

/* ---- start and stop ------------------------------------------------------------------ */

int ixgbe_alloc_rx_queue_mbufs(ixgbe_rx_queue *rxq)
{
	for (uint16_t i = 0; i < rxq->nb_rx_desc; i++) {
		void *obj;
		if (ovx_mempool_take_objects(rxq->pool, &obj, 1) != 0) {
			PMD_INIT_LOG(ERR, "RX mbuf alloc failed queue_id=%u\n", unsigned(rxq->queue_id));
			return -ENOMEM;
		}
		auto *m = static_cast<ovx_mbuf *>(obj);
		// The bulk receive sets neither the data offset nor the port on a finished packet, so the
		// first round of buffers depends on these two lines; later rounds get both from the
		// refill.
		m->data_off = IXGBE_RX_HEADROOM;
		m->port = rxq->port_id;
		rxq->rx_ring[i].read.hdr_addr = 0;
		// The device writes the frame after the headroom, so this offset must agree with data_off
		// above.
		rxq->rx_ring[i].read.pkt_addr = m->buf_iova + IXGBE_RX_HEADROOM;
		rxq->sw_ring[i].mbuf = m;
	}
	return 0;
}

// Returns -1 for an unknown queue or when the pool runs out of buffers. The ring is filled before
// the queue is enabled, so the device never fetches an empty descriptor.
int ixgbe_dev_rx_queue_start(ovx_eth_dev *dev, uint16_t rx_queue_id)
{
	ixgbe_rx_queue *rxq = rx_queue_at(dev, rx_queue_id);
	if (rxq == nullptr)
		return -1;
	ixgbe_hw *hw = hw_of(dev);
	if (ixgbe_alloc_rx_queue_mbufs(rxq) != 0) {
		PMD_INIT_LOG(ERR, "Could not alloc mbuf for queue:%d\n", rx_queue_id);
		return -1;
	}
	if (!queue_enable_wait(hw, IXGBE_RXDCTL(rxq->reg_index), true, true))
		PMD_INIT_LOG(ERR, "Could not enable Rx Queue %d\n", rx_queue_id);
	// The descriptor writes must be visible before the tail moves, because the tail write lets the
	// device fetch them.
	ovx_wmb();
	IXGBE_WRITE_REG(hw, IXGBE_RDH(rxq->reg_index), 0);
	// The tail stops at the last descriptor instead of wrapping to 0: an equal head and tail would
	// mean that the device owns nothing.
	IXGBE_WRITE_REG(hw, IXGBE_RDT(rxq->reg_index), rxq->nb_rx_desc - 1);
	dev->data->rx_queue_state[rx_queue_id] = OVX_ETH_QUEUE_STATE_STARTED;
	return 0;
}

int ixgbe_dev_rx_queue_stop(ovx_eth_dev *dev, uint16_t rx_queue_id)
{
	ixgbe_rx_queue *rxq = rx_queue_at(dev, rx_queue_id);
	if (rxq == nullptr)
		return -1;
	ixgbe_hw *hw = hw_of(dev);
	if (!queue_enable_wait(hw, IXGBE_RXDCTL(rxq->reg_index), false, true))
		PMD_INIT_LOG(ERR, "Could not disable Rx Queue %d\n", rx_queue_id);
	// Leaves time for transfers already under way. The buffers go back to the pool next, where
	// another user could get them while the device was still writing.
	usec_delay(100);
	ixgbe_rx_queue_release_mbufs(rxq);
	ixgbe_reset_rx_queue(adapter_of(dev), rxq);
	dev->data->rx_queue_state[rx_queue_id] = OVX_ETH_QUEUE_STATE_STOPPED;
	return 0;
}

int ixgbe_dev_tx_queue_start(ovx_eth_dev *dev, uint16_t tx_queue_id)
{
	ixgbe_tx_queue *txq = tx_queue_at(dev, tx_queue_id);
	if (txq == nullptr)
		return -1;
	ixgbe_hw *hw = hw_of(dev);
	const bool poll = hw->mac.type == IXGBE_MAC_82599;
	if (!queue_enable_wait(hw, IXGBE_TXDCTL(txq->reg_index), true, poll))
		PMD_INIT_LOG(ERR, "Could not enable Tx Queue %d\n", tx_queue_id);
	ovx_wmb();
	// Equal head and tail make an empty ring: unlike receive, there is nothing for the device to
	// do until a burst moves the tail.
	IXGBE_WRITE_REG(hw, IXGBE_TDH(txq->reg_index), 0);
	IXGBE_WRITE_REG(hw, IXGBE_TDT(txq->reg_index), 0);
	dev->data->tx_queue_state[tx_queue_id] = OVX_ETH_QUEUE_STATE_STARTED;
	return 0;
}

int ixgbe_dev_tx_queue_stop(ovx_eth_dev *dev, uint16_t tx_queue_id)
{
	ixgbe_tx_queue *txq = tx_queue_at(dev, tx_queue_id);
	if (txq == nullptr)
		return -1;
	ixgbe_hw *hw = hw_of(dev);
	// Only this type is drained and polled; for the others the enable bit is cleared straight away
	// without waiting for it to follow.
	const bool is_82599 = hw->mac.type == IXGBE_MAC_82599;
	if (is_82599) {
		bool drained = false;
		// Waits up to 10 times 100 us, about 1 ms, for the head to catch up with the tail, meaning
		// that the device has fetched all it was given. A ring that does not drain is logged and
		// the stop goes on.
		for (uint16_t i = 0; i < IXGBE_TX_DRAIN_POLLS && !drained; i++) {
			usec_delay(100);
			drained = IXGBE_READ_REG(hw, IXGBE_TDH(txq->reg_index)) == IXGBE_READ_REG(hw, IXGBE_TDT(txq->reg_index));
		}
		if (!drained)
			PMD_INIT_LOG(ERR, "Tx Queue %d is not empty when stopping.\n", tx_queue_id);
	}
	if (!queue_enable_wait(hw, IXGBE_TXDCTL(txq->reg_index), false, is_82599))
		PMD_INIT_LOG(ERR, "Could not disable Tx Queue %d\n", tx_queue_id);
	// Release first: the reset nulls the mbuf pointers that the release needs.
	if (txq->ops != nullptr) {
		txq->ops->release_mbufs(txq);
		txq->ops->reset(txq);
	}
	dev->data->tx_queue_state[tx_queue_id] = OVX_ETH_QUEUE_STATE_STOPPED;
	return 0;
}

/* ---- information, counting and status ------------------------------------------------ */

void ixgbe_rxq_info_get(ovx_eth_dev *dev, uint16_t queue_id, ovx_eth_rxq_info *qinfo)
{
	ovx::ethdev::full_rxq_info(dev, static_cast<const ixgbe_rx_queue *>(dev->data->rx_queues[queue_id]), qinfo);
}

void ixgbe_txq_info_get(ovx_eth_dev *dev, uint16_t queue_id, ovx_eth_txq_info *qinfo)
{
	ovx::ethdev::full_txq_info(static_cast<const ixgbe_tx_queue *>(dev->data->tx_queues[queue_id]), qinfo);
}

// An estimate in steps of 4: only every fourth descriptor from rx_tail is tested, and each hit
// counts as four. With 5 done, offsets 0 and 4 are hits and 8 is not, so the result is 8.
uint32_t ixgbe_dev_rx_queue_count(ovx_eth_dev *dev, uint16_t rx_queue_id)
{
	constexpr uint32_t scan = 4; /* descriptors per step */
	auto *rxq = static_cast<ixgbe_rx_queue *>(dev->data->rx_queues[rx_queue_id]);
	if (rxq == nullptr)
		return 0;
	uint32_t desc = 0;
	uint32_t idx = rxq->rx_tail;
	while (desc < rxq->nb_rx_desc && (rx_desc_status(&rxq->rx_ring[idx]) & IXGBE_RXDADV_STAT_DD)) {
		desc += scan;
		idx = rxq->rx_tail + desc;
		// One subtraction is enough for the wrap, as rx_tail is below the ring size and desc is
		// below it whenever the status is read again.
		if (idx >= rxq->nb_rx_desc)
			idx -= rxq->nb_rx_desc;
	}
	return desc;
}

// The offset counts from rx_tail, the next descriptor to be read. A null queue or an offset
// outside the ring gives 0, the same answer as a descriptor that is not done.
int ixgbe_dev_rx_descriptor_done(void *q, uint16_t offset)
{
	auto *rxq = static_cast<ixgbe_rx_queue *>(q);
	if (rxq == nullptr || offset >= rxq->nb_rx_desc)
		return 0;
	uint32_t idx = uint32_t(rxq->rx_tail) + offset;
	if (idx >= rxq->nb_rx_desc)
		idx -= rxq->nb_rx_desc;
	return (rx_desc_status(&rxq->rx_ring[idx]) & IXGBE_RXDADV_STAT_DD) ? 1 : 0;
}

int ixgbe_dev_rx_descriptor_status(void *q, uint16_t offset)
{
	auto *rxq = static_cast<ixgbe_rx_queue *>(q);
	if (rxq == nullptr || offset >= rxq->nb_rx_desc)
		return -EINVAL;
	// Descriptors consumed but not yet handed back; the vector and scalar receives count them in
	// different fields.
	const uint16_t held = rxq->vector_rx ? rxq->rearm_pending : rxq->nb_hold;
	// The held descriptors lie just behind rx_tail, so counted forward from it they are the last
	// ones. With 512 descriptors and 32 held, offsets 480 to 511 are unavailable. They are ruled
	// out before the status is read, since it tells nothing about them.
	if (offset >= rxq->nb_rx_desc - held)
		return IXGBE_RX_DESC_UNAVAIL;
	uint32_t idx = uint32_t(rxq->rx_tail) + offset;
	if (idx >= rxq->nb_rx_desc)
		idx -= rxq->nb_rx_desc;
	return (rx_desc_status(&rxq->rx_ring[idx]) & IXGBE_RXDADV_STAT_DD) ? IXGBE_RX_DESC_DONE : IXGBE_RX_DESC_AVAIL;
}

int ixgbe_dev_tx_descriptor_status(void *q, uint16_t offset)
{
	auto *txq = static_cast<ixgbe_tx_queue *>(q);
	if (txq == nullptr || offset >= txq->nb_tx_desc)
		return -EINVAL;
	/* The done bit is written back per report-status block: look at the block's end. */
	uint32_t d = uint32_t(txq->tx_tail) + offset;
	d = ((d + txq->tx_rs_thresh - 1) / txq->tx_rs_thresh) * txq->tx_rs_thresh;
	// Two subtractions can be needed to get back into the ring. With 512 descriptors, a threshold
	// of 32, and tail and offset both 511, the sum 1022 is rounded up to 1024, which becomes 512
	// and then 0.
	for (int i = 0; i < 2 && d >= txq->nb_tx_desc; i++)
		d -= txq->nb_tx_desc;
	return (tx_desc_status(&txq->tx_ring[d]) & IXGBE_TXD_STAT_DD) ? IXGBE_TX_DESC_DONE : IXGBE_TX_DESC_FULL;
}

/* ---- port-wide --------------------------------------------------------------------- */

void ixgbe_dev_clear_queues(ovx_eth_dev *dev)
{
	// Empties the queues but keeps their records and rings, so they can be started again without a
	// new set-up. Slots never set up are null and are skipped.
	for (unsigned i = 0; i < dev->data->nb_tx_queues; i++) {
		auto *txq = static_cast<ixgbe_tx_queue *>(dev->data->tx_queues[i]);
		if (txq != nullptr && txq->ops != nullptr) {
			txq->ops->release_mbufs(txq);
			txq->ops->reset(txq);
		}
	}
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		auto *rxq = static_cast<ixgbe_rx_queue *>(dev->data->rx_queues[i]);
		if (rxq != nullptr) {
			ixgbe_rx_queue_release_mbufs(rxq);
			ixgbe_reset_rx_queue(adapter_of(dev), rxq);
		}
	}
}

void ixgbe_dev_free_queues(ovx_eth_dev *dev)
{
	// Null slots need no test here, because both release functions return at once on null.
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		ixgbe_dev_rx_queue_release(dev->data->rx_queues[i]);
		dev->data->rx_queues[i] = nullptr;
	}
	// The count is cleared only after the loop that it bounds; from then on rx_queue_at answers
	// null for any index.
	dev->data->nb_rx_queues = 0;
	for (unsigned i = 0; i < dev->data->nb_tx_queues; i++) {
		ixgbe_dev_tx_queue_release(dev->data->tx_queues[i]);
		dev->data->tx_queues[i] = nullptr;
	}
	dev->data->nb_tx_queues = 0;
}

} // namespace ovx::ixgbe
