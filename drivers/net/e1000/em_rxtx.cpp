/*
 * The em port's queues, the programming of its receive and transmit units,
 * and its bursts over the legacy descriptors (em_ethdev.h).
 *
 * Transmit reclaims in blocks: report status is asked once per
 * tx_rs_thresh descriptors and one descriptor tells whether the whole
 * block is done; a buffer is freed only when its slot is reused. One
 * offload context is cached; a context descriptor is written only when a
 * packet's checksum request or header lengths differ from it.
 */
#include <errno.h>
#include <string.h>

#include "e1000_ethdev_common.h"
#include "e1000_ich8lan.h"
#include "em_desc.h"
#include "em_ethdev.h"
#include "ovx_byteorder.h"
#include "ovx_errno.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_io.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"

namespace ovx::em {

namespace {

// Sets up receive and transmit rings, points the device at them, and moves packets through them in
// bursts. Setup builds a queue record whose software ring mirrors the descriptor ring slot for
// slot; the init functions then program base, length, head and tail to match the reset indices.
// Receive swaps each filled buffer for a fresh one and returns descriptors by moving the tail
// register in batches. Transmit takes credit back from finished blocks, writes descriptors, then
// moves the tail once per burst. The queue records hold all progress between calls, without a
// lock, so a queue must not be used by two callers at once.
constexpr unsigned EM_MIN_RING_DESC = 32, EM_MAX_RING_DESC = 4096, EM_RXD_ALIGN = 8;
constexpr unsigned EM_RING_ZONE_SIZE = 65536, EM_RING_ALIGN = 64;
constexpr unsigned EM_HEADROOM = 128;
constexpr unsigned EM_RXQ_SCAN_INTERVAL = 4;
constexpr unsigned ETHER_CRC_LEN = 4;

constexpr u64 E1000_TX_OFFLOAD_MASK = PKT_TX_IP_CKSUM | PKT_TX_L4_MASK;
/* Flags this port cannot carry out: security, MACsec, tunnels, TSO, time stamps, outer checksums. */
constexpr u64 E1000_TX_OFFLOAD_NOTSUP_MASK = 0x040FF80000000000ULL;
/* Descriptor states reported by the status calls. */
constexpr int EM_RX_DESC_AVAIL = 0, EM_RX_DESC_DONE = 1, EM_RX_DESC_UNAVAIL = 2;
constexpr int EM_TX_DESC_FULL = 0, EM_TX_DESC_DONE = 1;

// The upper limit matches the ring zone: 4096 descriptors of 16 bytes fill exactly 65536 bytes. A
// count divisible by 8 keeps the ring length a multiple of 128 bytes, the unit of the device's
// length registers.
bool valid_ring_size(uint16_t nb_desc)
{
	return nb_desc % EM_RXD_ALIGN == 0 && nb_desc >= EM_MIN_RING_DESC && nb_desc <= EM_MAX_RING_DESC;
}

volatile u32 *reg_addr(e1000_hw *hw, u32 off)
{
	return reinterpret_cast<volatile u32 *>(hw->hw_addr + off);
}

// The acquire load orders this read before reads of the other descriptor fields, so once DD is
// seen, the length, errors and tag read afterwards belong to the same write-back.
u8 rx_status(const volatile e1000_rx_desc *d)
{
	return __atomic_load_n(&const_cast<const e1000_rx_desc *>(d)->status, __ATOMIC_ACQUIRE);
}

// The object comes from the pool without any mbuf field being set here, which is why the receive
// bursts fill in the lengths, segment links, port and flags themselves.
ovx_mbuf *take_buffer(ovx_mempool *mp)
{
	void *obj = nullptr;
	if (ovx_mempool_take_objects(mp, &obj, 1) != 0)
		return nullptr;
	return static_cast<ovx_mbuf *>(obj);
}

// Only failures are reported: a frame with neither BAD flag has not been shown to have a good
// checksum.
uint64_t rx_flags(u8 status, u8 errors)
{
	uint64_t f = 0;
	if (status & E1000_RXD_STAT_VP)
		f |= PKT_RX_VLAN | PKT_RX_VLAN_STRIPPED;
	if (errors & E1000_RXD_ERR_IPE)
		f |= PKT_RX_IP_CKSUM_BAD;
	if (errors & E1000_RXD_ERR_TCPE)
		f |= PKT_RX_L4_CKSUM_BAD;
	return f;
}

// Bytes the software must cut from each frame: 0 when the device strips the CRC, otherwise 4. The
// same setting drives E1000_RCTL_SECRC in eth_em_rx_init, and the two must agree or frames come
// out 4 bytes too long or too short.
uint8_t crc_len_of(const ovx_eth_dev *dev)
{
	return dev->data->conf.rxmode.hw_strip_crc ? 0 : ETHER_CRC_LEN;
}

void em_rx_queue_release_mbufs(em_rx_queue *rxq)
{
	ethdev::release_rx_mbufs(rxq);
}

void em_tx_queue_release_mbufs(em_tx_queue *txq)
{
	ethdev::release_tx_mbufs(txq);
}

// Only the software position is reset. Descriptors and buffers are left for
// em_alloc_rx_queue_mbufs, which rewrites every slot when the port is started.
void em_reset_rx_queue(em_rx_queue *rxq)
{
	rxq->rx_tail = 0;
	rxq->nb_rx_hold = 0;
	rxq->pkt_first_seg = nullptr;
	rxq->pkt_last_seg = nullptr;
}

// The mbuf pointers are overwritten, not freed, so a queue that has been used must go through
// em_tx_queue_release_mbufs first.
void em_reset_tx_queue(em_tx_queue *txq)
{
	const u16 n = txq->nb_tx_desc;
	// Starting from the last slot closes the circle: the first pass sets sw_ring[n - 1].next_id to
	// 0, so the transmit path can follow next_id without testing for the ring's end.
	u16 prev = u16(n - 1);
	for (u16 i = 0; i < n; i++) {
		volatile e1000_data_desc *d = &txq->tx_ring[i];
		d->buffer_addr = 0;
		d->lower = 0;
		// An unused slot reads as done, so the status call reports it as free before anything has
		// been sent.
		d->upper = E1000_TXD_STAT_DD;
		txq->sw_ring[i].mbuf = nullptr;
		txq->sw_ring[i].last_id = i;
		txq->sw_ring[prev].next_id = i;
		prev = i;
	}
	// One descriptor stays unused, because a tail equal to the head means an empty ring to the
	// device; a completely full ring would look the same.
	txq->nb_tx_free = u16(n - 1);
	// With the last slot marked as cleaned, the first clean-up step covers the block that starts
	// at slot 0.
	txq->last_desc_cleaned = u16(n - 1);
	txq->nb_tx_used = 0;
	txq->tx_tail = 0;
	// Zero flags cannot equal a nonzero offload request, so the first packet that wants a checksum
	// always writes a context descriptor.
	memset(&txq->ctx_cache, 0, sizeof(txq->ctx_cache));
}

/* A queue record and its software ring, zeroed; null (nothing kept) when either fails. */
template <class Q, class E> Q *alloc_queue(const char *what, const char *ring_what, uint16_t nb_desc, E **sw)
{
	Q *q = static_cast<Q *>(ovx_zmalloc(what, sizeof(Q), OVX_CACHE_LINE_SIZE));
	if (q == nullptr)
		return nullptr;
	*sw = static_cast<E *>(ovx_zmalloc(ring_what, sizeof(E) * nb_desc, OVX_CACHE_LINE_SIZE));
	if (*sw == nullptr) {
		ovx_free(q);
		return nullptr;
	}
	return q;
}

} // namespace

void eth_em_rx_queue_release(void *q)
{
	ethdev::queue_free(static_cast<em_rx_queue *>(q), em_rx_queue_release_mbufs);
}

void eth_em_tx_queue_release(void *q)
{
	ethdev::queue_free(static_cast<em_tx_queue *>(q), em_tx_queue_release_mbufs);
}

int eth_em_rx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned socket_id,
			  const ovx_eth_rxconf *rx_conf, ovx_mempool *mp)
{
	e1000_hw *hw = hw_of(dev);
	if (!valid_ring_size(nb_desc) || rx_conf == nullptr)
		return -EINVAL;
	if (rx_conf->rx_drop_en) {
		EM_LOG(ERR, "drop_en functionality not supported by device\n");
		return -EINVAL;
	}
	/* The tail is handed back only when more than the threshold are held,
	 * and at most nb_desc - 1 can be: a higher one stops reception for good. */
	if (rx_conf->rx_free_thresh >= nb_desc - 1) {
		EM_LOG(ERR, "rx_free_thresh must be less than the number of RX descriptors minus 1. "
			    "(rx_free_thresh=%u port=%d queue=%d)\n",
		       rx_conf->rx_free_thresh, dev->data->port_id, queue_idx);
		return -EINVAL;
	}
	// The old queue is given up only after the arguments have passed, so a rejected call leaves it
	// in place. A later -ENOMEM does not bring it back.
	e1000::release_slot(&dev->data->rx_queues[queue_idx], eth_em_rx_queue_release);
	uint64_t ring_iova = 0;
	e1000_rx_desc *ring = ethdev::desc_ring<e1000_rx_desc>(dev, "rx_ring", queue_idx, EM_RING_ZONE_SIZE,
								EM_RING_ALIGN, int(socket_id), &ring_iova);
	if (ring == nullptr)
		return -ENOMEM;
	ovx_mbuf **sw_ring = nullptr;
	em_rx_queue *rxq = alloc_queue<em_rx_queue>("ethdev RX queue", "rxq->sw_ring", nb_desc, &sw_ring);
	if (rxq == nullptr)
		return -ENOMEM;
	rxq->sw_ring = sw_ring;
	rxq->mb_pool = mp;
	rxq->nb_rx_desc = nb_desc;
	rxq->pthresh = rx_conf->pthresh;
	rxq->hthresh = rx_conf->hthresh;
	rxq->wthresh = rx_conf->wthresh;
	rxq->rx_free_thresh = rx_conf->rx_free_thresh;
	rxq->queue_id = queue_idx;
	rxq->port_id = dev->data->port_id;
	rxq->crc_len = crc_len_of(dev);
	rxq->rdt_reg_addr = reg_addr(hw, E1000_RDT(queue_idx));
	rxq->rdh_reg_addr = reg_addr(hw, E1000_RDH(queue_idx));
	rxq->rx_ring_phys_addr = ring_iova;
	rxq->rx_ring = ring;
	EM_LOG(DEBUG, "sw_ring=%p hw_ring=%p dma_addr=0x%lx\n", static_cast<void *>(rxq->sw_ring),
	       const_cast<e1000_rx_desc *>(rxq->rx_ring), static_cast<unsigned long>(rxq->rx_ring_phys_addr));
	dev->data->rx_queues[queue_idx] = rxq;
	em_reset_rx_queue(rxq);
	return 0;
}

int eth_em_tx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned socket_id,
			  const ovx_eth_txconf *tx_conf)
{
	e1000_hw *hw = hw_of(dev);
	if (!valid_ring_size(nb_desc) || tx_conf == nullptr)
		return -EINVAL;
	// Unset thresholds are derived from the ring: 64 descriptors give a free threshold of 64 / 4 =
	// 16 and a report threshold of 16, while 512 descriptors give 32 for both. The checks below
	// apply to defaults and caller values alike.
	const u16 tx_free_thresh = tx_conf->tx_free_thresh != 0 ? tx_conf->tx_free_thresh
								 : u16(nb_desc / 4 < 32 ? nb_desc / 4 : 32);
	const u16 tx_rs_thresh = tx_conf->tx_rs_thresh != 0 ? tx_conf->tx_rs_thresh
							     : u16(tx_free_thresh < 32 ? tx_free_thresh : 32);
	if (tx_free_thresh >= nb_desc - 3) {
		EM_LOG(ERR, "tx_free_thresh must be less than the number of TX descriptors minus 3. "
			    "(tx_free_thresh=%u port=%d queue=%d)\n",
		       tx_free_thresh, dev->data->port_id, queue_idx);
		return -EINVAL;
	}
	// A report interval above the free threshold could leave the queue short of descriptors with
	// no completed block to reclaim.
	if (tx_rs_thresh > tx_free_thresh) {
		EM_LOG(ERR, "tx_rs_thresh must be less than or equal to tx_free_thresh. "
			    "(tx_free_thresh=%u tx_rs_thresh=%u port=%d queue=%d)\n",
		       tx_free_thresh, tx_rs_thresh, dev->data->port_id, queue_idx);
		return -EINVAL;
	}
	if (tx_conf->wthresh != 0 && tx_rs_thresh != 1) {
		EM_LOG(ERR, "TX WTHRESH must be set to 0 if tx_rs_thresh is greater than 1. "
			    "(tx_rs_thresh=%u port=%d queue=%d)\n",
		       tx_rs_thresh, dev->data->port_id, queue_idx);
		return -EINVAL;
	}
	e1000::release_slot(&dev->data->tx_queues[queue_idx], eth_em_tx_queue_release);
	uint64_t ring_iova = 0;
	e1000_data_desc *ring = ethdev::desc_ring<e1000_data_desc>(dev, "tx_ring", queue_idx, EM_RING_ZONE_SIZE,
								    EM_RING_ALIGN, int(socket_id), &ring_iova);
	if (ring == nullptr)
		return -ENOMEM;
	em_tx_sw_entry *sw_ring = nullptr;
	em_tx_queue *txq = alloc_queue<em_tx_queue>("ethdev TX queue", "txq->sw_ring", nb_desc, &sw_ring);
	if (txq == nullptr)
		return -ENOMEM;
	txq->sw_ring = sw_ring;
	txq->nb_tx_desc = nb_desc;
	txq->tx_free_thresh = tx_free_thresh;
	txq->tx_rs_thresh = tx_rs_thresh;
	txq->pthresh = tx_conf->pthresh;
	txq->hthresh = tx_conf->hthresh;
	txq->wthresh = tx_conf->wthresh;
	txq->queue_id = queue_idx;
	txq->port_id = dev->data->port_id;
	txq->tdt_reg_addr = reg_addr(hw, E1000_TDT(queue_idx));
	txq->tx_ring_phys_addr = ring_iova;
	txq->tx_ring = ring;
	EM_LOG(DEBUG, "sw_ring=%p hw_ring=%p dma_addr=0x%lx\n", static_cast<void *>(txq->sw_ring),
	       const_cast<e1000_data_desc *>(txq->tx_ring), static_cast<unsigned long>(txq->tx_ring_phys_addr));
	// The reset needs tx_ring, sw_ring and nb_tx_desc already filled in, and it runs before the
	// queue is published in the port's data.
	em_reset_tx_queue(txq);
	dev->data->tx_queues[queue_idx] = txq;
	return 0;
}

// An estimate taken by sampling every fourth descriptor, so the result is a multiple of 4 and may
// exceed the true count. With 6 frames waiting, offsets 0 and 4 are done and 8 is not, so it
// returns 8.
uint32_t eth_em_rx_queue_count(ovx_eth_dev *dev, uint16_t rx_queue_id)
{
	const em_rx_queue *rxq = static_cast<const em_rx_queue *>(dev->data->rx_queues[rx_queue_id]);
	uint32_t desc = 0;
	const volatile e1000_rx_desc *rxdp = &rxq->rx_ring[rxq->rx_tail];
	while (desc < rxq->nb_rx_desc && (rx_status(rxdp) & E1000_RXD_STAT_DD)) {
		desc += EM_RXQ_SCAN_INTERVAL;
		rxdp += EM_RXQ_SCAN_INTERVAL;
		// The pointer is recomputed from the index once it passes the ring's end: with 32
		// descriptors, tail 30 and desc 4, the next sample is slot 2.
		if (rxq->rx_tail + desc >= rxq->nb_rx_desc)
			rxdp = &rxq->rx_ring[rxq->rx_tail + desc - rxq->nb_rx_desc];
	}
	return desc;
}

int eth_em_rx_descriptor_done(void *rx_queue, uint16_t offset)
{
	const em_rx_queue *rxq = static_cast<const em_rx_queue *>(rx_queue);
	if (offset >= rxq->nb_rx_desc)
		return 0;
	unsigned desc = rxq->rx_tail + offset;
	if (desc >= rxq->nb_rx_desc)
		desc -= rxq->nb_rx_desc;
	return (rx_status(&rxq->rx_ring[desc]) & E1000_RXD_STAT_DD) != 0;
}

int eth_em_rx_descriptor_status(void *rx_queue, uint16_t offset)
{
	const em_rx_queue *rxq = static_cast<const em_rx_queue *>(rx_queue);
	if (offset >= rxq->nb_rx_desc)
		return -EINVAL;
	// Descriptors already consumed but not yet returned through the tail register lie at the far
	// end, just behind rx_tail. With 128 descriptors and 8 held, offsets 120 to 127 are
	// unavailable to the device.
	if (offset >= rxq->nb_rx_desc - rxq->nb_rx_hold)
		return EM_RX_DESC_UNAVAIL;
	unsigned desc = rxq->rx_tail + offset;
	if (desc >= rxq->nb_rx_desc)
		desc -= rxq->nb_rx_desc;
	return (rx_status(&rxq->rx_ring[desc]) & E1000_RXD_STAT_DD) ? EM_RX_DESC_DONE : EM_RX_DESC_AVAIL;
}

int eth_em_tx_descriptor_status(void *tx_queue, uint16_t offset)
{
	const em_tx_queue *txq = static_cast<const em_tx_queue *>(tx_queue);
	if (offset >= txq->nb_tx_desc)
		return -EINVAL;
	unsigned desc = txq->tx_tail + offset;
	// Completion is looked up at the next multiple of tx_rs_thresh, since not every descriptor
	// asks for a report: tail 10, offset 5 and a threshold of 32 look at slot 32. Tail plus offset
	// can come close to two ring lengths and rounding can pass that, hence up to two subtractions
	// below.
	desc = ((desc + txq->tx_rs_thresh - 1) / txq->tx_rs_thresh) * txq->tx_rs_thresh;
	if (desc >= txq->nb_tx_desc) {
		desc -= txq->nb_tx_desc;
		if (desc >= txq->nb_tx_desc)
			desc -= txq->nb_tx_desc;
	}
	const u32 upper = __atomic_load_n(&const_cast<const e1000_data_desc *>(&txq->tx_ring[desc])->upper,
					  __ATOMIC_ACQUIRE);
	return (upper & E1000_TXD_STAT_DD) ? EM_TX_DESC_DONE : EM_TX_DESC_FULL;
}

// Buffers are released before each reset because the transmit reset clears the pointers to them.
// The queue records and rings stay allocated for the next start.
void em_dev_clear_queues(ovx_eth_dev *dev)
{
	for (unsigned i = 0; i < dev->data->nb_tx_queues; i++) {
		em_tx_queue *txq = static_cast<em_tx_queue *>(dev->data->tx_queues[i]);
		if (txq != nullptr) {
			em_tx_queue_release_mbufs(txq);
			em_reset_tx_queue(txq);
		}
	}
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		em_rx_queue *rxq = static_cast<em_rx_queue *>(dev->data->rx_queues[i]);
		if (rxq != nullptr) {
			em_rx_queue_release_mbufs(rxq);
			em_reset_rx_queue(rxq);
		}
	}
}

void em_dev_free_queues(ovx_eth_dev *dev)
{
	e1000::free_queues(dev, eth_em_rx_queue_release, eth_em_tx_queue_release);
}

// The queue pointer is not tested, so the queue must have been set up.
void em_rxq_info_get(ovx_eth_dev *dev, uint16_t queue_id, ovx_eth_rxq_info *qinfo)
{
	const em_rx_queue *rxq = static_cast<const em_rx_queue *>(dev->data->rx_queues[queue_id]);
	qinfo->mp = rxq->mb_pool;
	qinfo->scattered_rx = dev->data->scattered_rx;
	qinfo->nb_desc = rxq->nb_rx_desc;
	qinfo->conf.rx_free_thresh = rxq->rx_free_thresh;
}

void em_txq_info_get(ovx_eth_dev *dev, uint16_t queue_id, ovx_eth_txq_info *qinfo)
{
	const em_tx_queue *txq = static_cast<const em_tx_queue *>(dev->data->tx_queues[queue_id]);
	qinfo->nb_desc = txq->nb_tx_desc;
	qinfo->conf.pthresh = txq->pthresh;
	qinfo->conf.hthresh = txq->hthresh;
	qinfo->conf.wthresh = txq->wthresh;
	qinfo->conf.tx_free_thresh = txq->tx_free_thresh;
	qinfo->conf.tx_rs_thresh = txq->tx_rs_thresh;
}

namespace {

// Gives every descriptor a buffer and clears its status. On failure the buffers already placed
// stay in sw_ring, where the queue's release finds them.
int em_alloc_rx_queue_mbufs(em_rx_queue *rxq)
{
	for (unsigned i = 0; i < rxq->nb_rx_desc; i++) {
		ovx_mbuf *m = take_buffer(rxq->mb_pool);
		if (m == nullptr) {
			EM_LOG(ERR, "RX mbuf alloc failed queue_id=%hu\n", rxq->queue_id);
			return -ENOMEM;
		}
		volatile e1000_rx_desc *d = &rxq->rx_ring[i];
		memset(const_cast<e1000_rx_desc *>(d), 0, sizeof(*d));
		// The device writes past the headroom; rx_take_next uses the same offset for refills and
		// sets data_off to match.
		d->buffer_addr = m->buf_iova + EM_HEADROOM;
		rxq->sw_ring[i] = m;
	}
	return 0;
}

// Pairs a buffer size with its receive control bits. The table runs from large to small so that
// the first size that fits is the largest. The same two size bits serve twice: 0x00010000 alone
// means 1024, and together with 0x02000000 it means 16 times that, 16384.
struct rx_buf_size {
	unsigned size;
	u32 rctl;
};
constexpr rx_buf_size rx_buf_sizes[] = {
	{16384, 0x02010000}, {8192, 0x02020000}, {4096, 0x02030000}, {2048, 0},
	{1024, 0x00010000},  {512, 0x00020000},  {256, 0x00030000},
};

// May be called repeatedly, as eth_em_rx_init does once per queue; the message appears only while
// the flag is still clear.
void force_scatter(ovx_eth_dev *dev)
{
	if (!dev->data->scattered_rx)
		EM_LOG(DEBUG, "forcing scatter mode\n");
	dev->data->scattered_rx = 1;
	__atomic_store_n(&dev->rx_burst, &eth_em_recv_scattered_pkts, __ATOMIC_RELAXED);
}

} // namespace

// Reception is switched off first and enabled again only by the last register write, after rings,
// buffers and offloads are in place. When buffers run out it returns early, leaving the receive
// unit disabled.
int eth_em_rx_init(ovx_eth_dev *dev)
{
	e1000_hw *hw = hw_of(dev);
	const ovx_eth_rxmode &rxmode = dev->data->conf.rxmode;
	u32 rctl = E1000_READ_REG(hw, E1000_RCTL);
	E1000_WRITE_REG(hw, E1000_RCTL, rctl & ~E1000_RCTL_EN);

	// Extended descriptors are turned off because the bursts read the legacy layout.
	u32 rfctl = E1000_READ_REG(hw, E1000_RFCTL) & ~E1000_RFCTL_EXTEN;
	if (hw->mac.type == e1000_82574)
		rfctl |= E1000_RFCTL_BIT12;
	E1000_WRITE_REG(hw, E1000_RFCTL, rfctl);
	if (hw->mac.type == e1000_82573)
		E1000_WRITE_REG(hw, E1000_RDTR_82573, 0x20);

	// Every start begins with the single-buffer burst; force_scatter replaces it below when frames
	// may span buffers.
	__atomic_store_n(&dev->rx_burst, &eth_em_recv_pkts, __ATOMIC_RELAXED);
	// One buffer size in the control register serves all queues, so the smallest pool decides. A
	// data room of 2176 bytes less 128 of headroom gives 2048, while a second pool with room 1500
	// leaves 1372 and brings the choice down to 1024.
	unsigned buf_size = 16384;
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		const em_rx_queue *rxq = static_cast<const em_rx_queue *>(dev->data->rx_queues[i]);
		if (rxq == nullptr)
			continue;
		const unsigned room = ovx_pktmbuf_data_room_size(rxq->mb_pool);
		const unsigned b = room > EM_HEADROOM ? room - EM_HEADROOM : 0;
		if (b < buf_size)
			buf_size = b;
	}
	unsigned chosen = 256;
	u32 size_bits = 0x00030000;
	for (const rx_buf_size &s : rx_buf_sizes)
		if (s.size <= buf_size) {
			chosen = s.size;
			size_bits = s.rctl;
			break;
		}
	rctl |= size_bits;

	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		em_rx_queue *rxq = static_cast<em_rx_queue *>(dev->data->rx_queues[i]);
		if (rxq == nullptr)
			continue;
		const int ret = em_alloc_rx_queue_mbufs(rxq);
		if (ret != 0)
			return ret;
		// Read again because the port's configuration may have changed since the queue was set up.
		rxq->crc_len = crc_len_of(dev);
		const u64 bus = rxq->rx_ring_phys_addr;
		E1000_WRITE_REG(hw, E1000_RDLEN(i), rxq->nb_rx_desc * sizeof(e1000_rx_desc));
		E1000_WRITE_REG(hw, E1000_RDBAH(i), u32(bus >> 32));
		E1000_WRITE_REG(hw, E1000_RDBAL(i), u32(bus));
		E1000_WRITE_REG(hw, E1000_RDH(i), 0);
		// Head 0 and tail n - 1 give the device all descriptors but one, and agree with the
		// software rx_tail of 0: the tail register trails the next slot to read by one.
		E1000_WRITE_REG(hw, E1000_RDT(i), rxq->nb_rx_desc - 1);
		u32 rxdctl = E1000_READ_REG(hw, E1000_RXDCTL(0)) & 0xFE000000u;
		rxdctl |= (rxq->pthresh & 0x3F) | (u32(rxq->hthresh & 0x3F) << 8) | (u32(rxq->wthresh & 0x3F) << 16) |
			  E1000_RXDCTL_GRAN;
		E1000_WRITE_REG(hw, E1000_RXDCTL(i), rxdctl);
		// A full untagged frame with its CRC is 1518 bytes; when a buffer holds less, or jumbo
		// frames are allowed, a frame may need several descriptors.
		if (chosen < 1518 || rxmode.jumbo_frame)
			force_scatter(dev);
	}
	if (rxmode.enable_scatter)
		force_scatter(dev);

	u32 rxcsum = E1000_READ_REG(hw, E1000_RXCSUM);
	if (rxmode.hw_ip_checksum)
		rxcsum |= 1u << 8;
	else
		rxcsum &= ~(1u << 8);
	E1000_WRITE_REG(hw, E1000_RXCSUM, rxcsum);

	if ((hw->mac.type == e1000_ich9lan || hw->mac.type == e1000_ich10lan || hw->mac.type == e1000_pch2lan) &&
	    rxmode.jumbo_frame) {
		E1000_WRITE_REG(hw, E1000_RXDCTL(0), E1000_READ_REG(hw, E1000_RXDCTL(0)) | 3);
		E1000_WRITE_REG(hw, E1000_ERT, 0x2100);
	}
	if (hw->mac.type == e1000_pch2lan)
		(void)e1000_lv_jumbo_workaround_ich8lan(hw, rxmode.jumbo_frame);

	if (rxmode.hw_strip_crc)
		rctl |= E1000_RCTL_SECRC;
	else
		rctl &= ~E1000_RCTL_SECRC;
	rctl &= ~E1000_RCTL_MO_MASK;
	rctl |= (hw->mac.mc_filter_type & 3) << 12;
	rctl |= E1000_RCTL_EN | E1000_RCTL_BAM;
	// VLAN filtering is switched off here, so code that wants it has to enable it after this call.
	rctl &= ~(E1000_RCTL_SBP | E1000_RCTL_DTYP_MASK | E1000_RCTL_VFE);
	if (rxmode.jumbo_frame)
		rctl |= E1000_RCTL_LPE;
	else
		rctl &= ~E1000_RCTL_LPE;
	E1000_WRITE_REG(hw, E1000_RCTL, rctl);
	return 0;
}

// Head and tail start at 0, matching the tx_tail that em_reset_tx_queue sets; a queue that has
// been in use must be reset before this runs.
void eth_em_tx_init(ovx_eth_dev *dev)
{
	e1000_hw *hw = hw_of(dev);
	for (unsigned i = 0; i < dev->data->nb_tx_queues; i++) {
		const em_tx_queue *txq = static_cast<const em_tx_queue *>(dev->data->tx_queues[i]);
		if (txq == nullptr)
			continue;
		const u64 bus = txq->tx_ring_phys_addr;
		E1000_WRITE_REG(hw, E1000_TDLEN(i), txq->nb_tx_desc * sizeof(e1000_data_desc));
		E1000_WRITE_REG(hw, E1000_TDBAH(i), u32(bus >> 32));
		E1000_WRITE_REG(hw, E1000_TDBAL(i), u32(bus));
		E1000_WRITE_REG(hw, E1000_TDT(i), 0);
		E1000_WRITE_REG(hw, E1000_TDH(i), 0);
		u32 txdctl = E1000_READ_REG(hw, E1000_TXDCTL(i)) & (1u << 22);
		txdctl |= (txq->pthresh & 0x3F) | (u32(txq->hthresh & 0x3F) << 8) | (u32(txq->wthresh & 0x3F) << 16) |
			  E1000_TXDCTL_GRAN;
		E1000_WRITE_REG(hw, E1000_TXDCTL(i), txdctl);
	}
	u32 tctl = E1000_READ_REG(hw, E1000_TCTL);
	// Bits 4 to 11 are cleared first so that the new value replaces the old field; the remaining
	// bits of the constant are only added to what the register holds.
	tctl = (tctl & ~0xFF0u) | 0x010000FAu;
	E1000_WRITE_REG(hw, E1000_TCTL, tctl);
}

namespace {

/*
 * The next received buffer at *rx_id, when the device has written the
 * descriptor back: its write-back in *rxd, a fresh buffer posted in its
 * place and *rx_id moved on. Null when the device is not done or the pool
 * is empty (counted in the port; the descriptor is looked at again next
 * time).
 */
ovx_mbuf *rx_take_next(em_rx_queue *rxq, u16 *rx_id, e1000_rx_desc *rxd)
{
	volatile e1000_rx_desc *rxdp = &rxq->rx_ring[*rx_id];
	if (!(rx_status(rxdp) & E1000_RXD_STAT_DD))
		return nullptr;
	*rxd = *const_cast<const e1000_rx_desc *>(rxdp);
	// The replacement is obtained before anything changes. If the pool is empty, the frame keeps
	// its slot and its DD bit, so it is delayed rather than lost.
	ovx_mbuf *nmb = take_buffer(rxq->mb_pool);
	if (nmb == nullptr) {
		__atomic_fetch_add(&ovx_eth_devices[rxq->port_id].data->rx_mbuf_alloc_failed, 1, __ATOMIC_RELAXED);
		return nullptr;
	}
	ovx_mbuf *rxm = rxq->sw_ring[*rx_id];
	rxq->sw_ring[*rx_id] = nmb;
	if (++*rx_id == rxq->nb_rx_desc)
		*rx_id = 0;
	rxdp->buffer_addr = nmb->buf_iova + EM_HEADROOM;
	// Clearing the status keeps a stale DD bit from passing for a new frame when the ring comes
	// round to this slot again.
	rxdp->status = 0;
	rxm->data_off = EM_HEADROOM;
	return rxm;
}

/* Hands the refilled descriptors back once more than the threshold are held. */
void rx_hand_back(em_rx_queue *rxq, u16 rx_id, u16 nb_hold)
{
	rxq->rx_tail = rx_id;
	nb_hold = u16(nb_hold + rxq->nb_rx_hold);
	if (nb_hold > rxq->rx_free_thresh) {
		// The tail stays one slot behind the next descriptor to read, so a position of 0 wraps to
		// the last slot. Held counts carry over between bursts: with a threshold of 32, bursts of
		// 20 and 13 make 33 and trigger one write.
		const u16 t = rx_id == 0 ? u16(rxq->nb_rx_desc - 1) : u16(rx_id - 1);
		ovx_io_write32(rxq->rdt_reg_addr, t);
		nb_hold = 0;
	}
	rxq->nb_rx_hold = nb_hold;
}

} // namespace

// Treats each descriptor as a whole frame and does not look at EOP, which is why eth_em_rx_init
// selects it only when a buffer can hold a full standard frame and jumbo frames are off.
uint16_t eth_em_recv_pkts(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	em_rx_queue *rxq = static_cast<em_rx_queue *>(rx_queue);
	u16 rx_id = rxq->rx_tail;
	u16 nb_rx = 0, nb_hold = 0;
	e1000_rx_desc rxd;
	while (nb_rx < nb_pkts) {
		ovx_mbuf *rxm = rx_take_next(rxq, &rx_id, &rxd);
		if (rxm == nullptr)
			break;
		nb_hold++;
		const u16 len = rxd.length > rxq->crc_len ? u16(rxd.length - rxq->crc_len) : 0;
		rxm->nb_segs = 1;
		rxm->next = nullptr;
		rxm->pkt_len = len;
		rxm->data_len = len;
		rxm->port = rxq->port_id;
		rxm->packet_type = 0;
		rxm->ol_flags = rx_flags(rxd.status, rxd.errors);
		// The tag is copied whether or not one was stripped; it has meaning only when the
		// PKT_RX_VLAN flag is set.
		rxm->vlan_tci = rxd.special;
		rx_pkts[nb_rx++] = rxm;
	}
	rx_hand_back(rxq, rx_id, nb_hold);
	return nb_rx;
}

// Chains buffers until a descriptor carries EOP. A frame whose end has not arrived when the burst
// stops is kept in pkt_first_seg and pkt_last_seg and continued by the next call. The return value
// counts frames, while nb_hold counts descriptors.
uint16_t eth_em_recv_scattered_pkts(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	em_rx_queue *rxq = static_cast<em_rx_queue *>(rx_queue);
	ovx_mbuf *first_seg = rxq->pkt_first_seg, *last_seg = rxq->pkt_last_seg;
	u16 rx_id = rxq->rx_tail;
	u16 nb_rx = 0, nb_hold = 0;
	e1000_rx_desc rxd;
	while (nb_rx < nb_pkts) {
		ovx_mbuf *rxm = rx_take_next(rxq, &rx_id, &rxd);
		if (rxm == nullptr)
			break;
		nb_hold++;
		const u16 data_len = rxd.length;
		rxm->data_len = data_len;
		if (first_seg == nullptr) {
			first_seg = rxm;
			first_seg->pkt_len = data_len;
			first_seg->nb_segs = 1;
		} else {
			first_seg->pkt_len += data_len;
			first_seg->nb_segs++;
			last_seg->next = rxm;
		}
		if (!(rxd.status & E1000_RXD_STAT_EOP)) {
			last_seg = rxm;
			continue;
		}
		// Buffers come from the pool with an unknown next pointer. Earlier segments are linked
		// when their successor arrives, so only the last one needs ending here.
		rxm->next = nullptr;
		if (rxq->crc_len > 0) {
			if (data_len <= ETHER_CRC_LEN && rxm != first_seg) {
				/* The last buffer holds only (part of) the CRC. */
				ovx_pktmbuf_release_segment(rxm);
				first_seg->nb_segs--;
				// The rest of the CRC sits at the end of the previous buffer. If the last buffer
				// holds 2 bytes, 4 - 2 = 2 more are cut from the one before it; if it holds all 4,
				// nothing more is cut there.
				last_seg->data_len = u16(last_seg->data_len - (ETHER_CRC_LEN - data_len));
				last_seg->next = nullptr;
			} else {
				rxm->data_len = data_len > ETHER_CRC_LEN ? u16(data_len - ETHER_CRC_LEN) : 0;
			}
			first_seg->pkt_len = first_seg->pkt_len > ETHER_CRC_LEN ? first_seg->pkt_len - ETHER_CRC_LEN : 0;
		}
		first_seg->port = rxq->port_id;
		first_seg->packet_type = 0;
		// Status, errors and tag are taken from the frame's last descriptor, which rxd holds at
		// this point.
		first_seg->ol_flags = rx_flags(rxd.status, rxd.errors);
		first_seg->vlan_tci = rxd.special;
		rx_pkts[nb_rx++] = first_seg;
		first_seg = nullptr;
	}
	rxq->pkt_first_seg = first_seg;
	rxq->pkt_last_seg = last_seg;
	rx_hand_back(rxq, rx_id, nb_hold);
	return nb_rx;
}

namespace {

/* One clean-up step: the block of tx_rs_thresh descriptors after the last cleaned one. */
int em_xmit_cleanup(em_tx_queue *txq)
{
	const u16 last = txq->last_desc_cleaned, n = txq->nb_tx_desc;
	unsigned to = last + txq->tx_rs_thresh;
	if (to >= n)
		to -= n;
	// The report is requested on a packet's last descriptor, so the nominal slot is moved on to
	// the end of the packet covering it. In a ring of 256 with threshold 32 and last 255, the
	// nominal slot is 31; if its packet ends at 33, slot 33 is tested and 34 descriptors come
	// free.
	to = txq->sw_ring[to].last_id;
	volatile e1000_data_desc *d = &txq->tx_ring[to];
	const u32 upper = __atomic_load_n(&const_cast<e1000_data_desc *>(d)->upper, __ATOMIC_ACQUIRE);
	if (!(upper & E1000_TXD_STAT_DD))
		return -1;
	const unsigned count = last > to ? (n - last) + to : to - last;
	// The done bit is cleared so that the same completion cannot be credited twice. Buffers stay
	// attached until their slots are reused.
	d->upper = upper & ~0xFFu;
	txq->last_desc_cleaned = u16(to);
	txq->nb_tx_free = u16(txq->nb_tx_free + count);
	return 0;
}

// Packs the header lengths into the low 16 bits and the tag into the high 16. Lengths above 511
// for L3 or 127 for L2 lose their upper bits.
u32 header_key(const ovx_mbuf *m)
{
	return u32(ovx_mbuf_l3_len(m) & 0x1FF) | u32(ovx_mbuf_l2_len(m) & 0x7F) << 9 | u32(m->vlan_tci) << 16;
}

// Writes the checksum offsets and records them in the cache. For a 14-byte L2 and 20-byte IPv4
// header, the IP sum covers bytes 14 to 33 and is stored at 24, L4 starts at 34, and the checksum
// goes to 50 for TCP or 40 for UDP.
void em_set_xmit_ctx(em_tx_queue *txq, volatile e1000_context_desc *ctx, u64 flags, const ovx_mbuf *m)
{
	const unsigned l2 = unsigned(ovx_mbuf_l2_len(m)), l3 = unsigned(ovx_mbuf_l3_len(m));
	u32 cmd = E1000_TXD_CMD_DEXT;
	u32 mask = 0;
	ctx->ipcss = u8(l2);
	ctx->ipcso = u8(l2 + 10);
	ctx->ipcse = 0;
	if (flags & PKT_TX_IP_CKSUM) {
		ctx->ipcse = u16(l2 + l3 - 1);
		cmd |= E1000_TXD_CMD_IP;
		// The mask selects only the header lengths, so packets that differ just in VLAN tag share
		// a context; the tag travels in the data descriptor.
		mask |= 0x0000FFFF;
	}
	const unsigned l4 = l2 + l3;
	ctx->tucss = u8(l4);
	// An end offset of 0 tells the device to sum to the end of the packet.
	ctx->tucse = 0;
	switch (flags & PKT_TX_L4_MASK) {
	case PKT_TX_TCP_CKSUM:
		ctx->tucso = u8(l4 + 16);
		cmd |= E1000_TXD_CMD_TCP;
		mask |= 0x0000FFFF;
		break;
	case PKT_TX_UDP_CKSUM:
		ctx->tucso = u8(l4 + 6);
		mask |= 0x0000FFFF;
		break;
	default:
		ctx->tucso = 0;
		break;
	}
	ctx->cmd_and_length = cmd;
	ctx->fields = 0;
	txq->ctx_cache.flags = flags;
	txq->ctx_cache.cmp_mask = mask;
	txq->ctx_cache.hdrlen = header_key(m);
}

} // namespace

// Takes packets in order and returns how many were queued. The rest remain the caller's,
// untouched, and can be offered again. Accepted buffers belong to the queue until their slots are
// reused or the queue is released.
uint16_t eth_em_xmit_pkts(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	em_tx_queue *txq = static_cast<em_tx_queue *>(tx_queue);
	em_tx_sw_entry *sw_ring = txq->sw_ring;
	volatile e1000_data_desc *txr = txq->tx_ring;
	u16 tx_id = txq->tx_tail;
	em_tx_sw_entry *txe = &sw_ring[tx_id];
	if (txq->nb_tx_free < txq->tx_free_thresh)
		(void)em_xmit_cleanup(txq);
	uint16_t nb_tx;
	for (nb_tx = 0; nb_tx < nb_pkts; nb_tx++) {
		ovx_mbuf *tx_pkt = tx_pkts[nb_tx];
		const u64 ol_flags = tx_pkt->ol_flags;
		const u64 tx_ol_req = ol_flags & E1000_TX_OFFLOAD_MASK;
		unsigned new_ctx = 0;
		if (tx_ol_req != 0) {
			const em_tx_ctx_info &c = txq->ctx_cache;
			new_ctx = !(c.flags == tx_ol_req && ((c.hdrlen ^ header_key(tx_pkt)) & c.cmp_mask) == 0);
		}
		// One descriptor per segment, plus one when a context must be written. A three-segment
		// packet with a new context at slot 254 of 256 uses 4 descriptors, so tx_last is 257 - 256
		// = 1.
		const unsigned nb_used = tx_pkt->nb_segs + new_ctx;
		unsigned tx_last = tx_id + nb_used - 1;
		if (tx_last >= txq->nb_tx_desc)
			tx_last -= txq->nb_tx_desc;
		// Space for the whole packet is secured before any descriptor or the context cache is
		// touched, so stopping here never leaves half a packet in the ring.
		while (nb_used > txq->nb_tx_free) {
			if (em_xmit_cleanup(txq) != 0) {
				if (nb_tx == 0)
					return 0;
				goto end_of_tx;
			}
		}
		{
			u32 cmd_type_len = E1000_TXD_CMD_DEXT | E1000_TXD_CMD_IFCS | E1000_TXD_DTYP_D;
			u32 popts_spec = 0;
			if (ol_flags & PKT_TX_VLAN_PKT) {
				cmd_type_len |= E1000_TXD_CMD_VLE;
				popts_spec = u32(tx_pkt->vlan_tci) << 16;
			}
			if (tx_ol_req != 0) {
				if (new_ctx) {
					volatile e1000_context_desc *ctx =
						reinterpret_cast<volatile e1000_context_desc *>(&txr[tx_id]);
					em_tx_sw_entry *txn = &sw_ring[txe->next_id];
					em_set_xmit_ctx(txq, ctx, tx_ol_req, tx_pkt);
					// The context slot also names the packet's last descriptor, because a clean-up
					// block may end on it.
					txe->last_id = u16(tx_last);
					// A context descriptor carries no buffer, so the one left from the slot's
					// previous use is freed and the pointer cleared; otherwise it would be freed
					// again on the next lap.
					if (txe->mbuf != nullptr) {
						ovx_pktmbuf_release_segment(txe->mbuf);
						txe->mbuf = nullptr;
					}
					tx_id = txe->next_id;
					txe = txn;
				}
				if (tx_ol_req & PKT_TX_L4_MASK)
					popts_spec |= E1000_TXD_POPTS_TXSM;
				if (tx_ol_req & PKT_TX_IP_CKSUM)
					popts_spec |= E1000_TXD_POPTS_IXSM;
			}
			volatile e1000_data_desc *txd = nullptr;
			for (ovx_mbuf *m_seg = tx_pkt; m_seg != nullptr; m_seg = m_seg->next) {
				txd = &txr[tx_id];
				em_tx_sw_entry *txn = &sw_ring[txe->next_id];
				// Only this segment is freed, since every segment of a chain has its own slot.
				if (txe->mbuf != nullptr)
					ovx_pktmbuf_release_segment(txe->mbuf);
				txe->mbuf = m_seg;
				txd->buffer_addr = m_seg->buf_iova + m_seg->data_off;
				txd->lower = cmd_type_len | m_seg->data_len;
				// This overwrites the whole status word, so the done bit from the previous lap is
				// gone before the device sees the descriptor.
				txd->upper = popts_spec;
				txe->last_id = u16(tx_last);
				tx_id = txe->next_id;
				txe = txn;
			}
			txq->nb_tx_used = u16(txq->nb_tx_used + nb_used);
			txq->nb_tx_free = u16(txq->nb_tx_free - nb_used);
			// EOP goes on the last segment only, and RS joins it once at least tx_rs_thresh
			// descriptors have been used since the last request. This is the spacing
			// em_xmit_cleanup relies on to find its completion.
			u32 cmd_rs = E1000_TXD_CMD_EOP;
			if (txq->nb_tx_used >= txq->tx_rs_thresh) {
				cmd_rs |= E1000_TXD_CMD_RS;
				txq->nb_tx_used = 0;
			}
			txd->lower = txd->lower | cmd_rs;
		}
	}
end_of_tx:
	// The descriptors must be visible in memory before the tail write lets the device fetch them.
	// One write covers every packet queued in this burst.
	ovx_wmb();
	ovx_io_write32(txq->tdt_reg_addr, tx_id);
	txq->tx_tail = tx_id;
	return nb_tx;
}

namespace {

/* Puts the pseudo-header sum the hardware adds to into the L4 checksum field
 * (the same preparation the advanced-descriptor port makes). */
void em_cksum_prepare(ovx_mbuf *m)
{
	// The headers are read and written through the first segment, so they must lie there
	// contiguously and l2_len and l3_len must be right.
	const u64 f = m->ol_flags;
	uint8_t *l3 = ovx_pktmbuf_mtod(m, uint8_t *) + ovx_mbuf_l2_len(m);
	/* The device sums the header as it finds it: the field must start at 0,
	 * with or without an L4 checksum. */
	if ((f & PKT_TX_IPV4) && (f & PKT_TX_IP_CKSUM))
		l3[10] = l3[11] = 0;
	const unsigned l4f = unsigned((f & PKT_TX_L4_MASK) >> PKT_TX_L4_SHIFT);
	unsigned target;
	if (l4f == 3)
		target = 6;
	else if (l4f == 1)
		target = 16;
	else
		return;
	uint8_t *l4 = l3 + ovx_mbuf_l3_len(m);
	uint32_t sum = 0;
	auto add = [&sum](const uint8_t *p, unsigned n) {
		for (unsigned i = 0; i + 1 < n; i += 2)
			sum += uint32_t(p[i] << 8 | p[i + 1]);
	};
	// For IPv4 the sum covers both addresses, the protocol and the L4 length, taken as total
	// length minus header length: 1500 - 20 = 1480. The other branch reads the IPv6 addresses,
	// payload length and next header.
	if (f & PKT_TX_IPV4) {
		add(l3 + 12, 8);
		sum += l3[9];
		const unsigned total = unsigned(l3[2] << 8 | l3[3]);
		sum += total > ovx_mbuf_l3_len(m) ? total - unsigned(ovx_mbuf_l3_len(m)) : 0;
	} else {
		add(l3 + 8, 32);
		sum += unsigned(l3[4] << 8 | l3[5]);
		sum += l3[6];
	}
	// Carries are folded back until none remain, since one fold may produce another: 0x1FFFF
	// becomes 0x10000 and then 1. The result is stored without complementing, because the device
	// adds the L4 data to it and complements the total.
	while (sum >> 16)
		sum = (sum & 0xffff) + (sum >> 16);
	l4[target] = uint8_t(sum >> 8);
	l4[target + 1] = uint8_t(sum);
}

} // namespace

// Stops at the first packet that asks for something unsupported and returns its index, with the
// reason in ovx_errno. Packets before it have already had their checksum fields rewritten.
uint16_t eth_em_prep_pkts(void *, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	uint16_t i;
	for (i = 0; i < nb_pkts; i++) {
		ovx_mbuf *m = tx_pkts[i];
		if (m->ol_flags & E1000_TX_OFFLOAD_NOTSUP_MASK) {
			ovx_errno = -ENOTSUP;
			return i;
		}
		em_cksum_prepare(m);
	}
	return i;
}

} // namespace ovx::em
