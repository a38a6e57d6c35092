/*
 * The 40 GbE port's queue records and its scalar bursts: receive (one
 * buffer per packet, bulk-refilled, scattered), transmit (full with
 * context descriptors, simple), transmit prepare, the packet-type table and
 * the descriptor queries.
 *
 *   i40e_rx_queue                          i40e_tx_queue
 *   rx_ring [nb_rx_desc + 32] ---- device    tx_ring [nb_tx_desc] ---- device
 *   sw_ring [nb_rx_desc + 32] (buffer per   sw_ring [nb_tx_desc] i40e_tx_entry
 *            descriptor; the 32 past the             (buffer, next, last of packet)
 *            end point at dummy_mbuf)
 *   rx_next, rx_held, stage[]              tx_next, free_count, last_cleaned, next_dd/rs
 *
 * Both records live in hugepage memory: set-up (on the control thread,
 * port stopped) writes every field; the one lcore polling the queue owns
 * the position, hold and stage fields between start and stop. The device
 * writes the rings only; the lcore hands descriptors back through the tail
 * register, always after a store barrier.
 */
#ifndef I40E_RXTX_H
#define I40E_RXTX_H

#include <stdint.h>

#include "i40e_desc.h"
#include "ovx_mbuf_layout.h"

struct ovx_mempool;
struct ovx_eth_dev;

namespace ovx::i40e {

/* The owning VSI (i40e_ethdev.h); declared here in the driver's namespace,
 * so the queue records name the same type whichever header comes first. */
struct i40e_vsi;

constexpr uint16_t OVX_PMD_I40E_RX_MAX_BURST = 32;
constexpr uint16_t I40E_TX_MAX_BURST = 32;
constexpr uint16_t I40E_RX_HEADROOM = 128;
/* Segments of a packet without segmentation; segment sizes with it. */
constexpr uint16_t I40E_TX_MAX_SEG = 8;
constexpr uint16_t I40E_MIN_TSO_MSS = 256, I40E_MAX_TSO_MSS = 9674;

struct i40e_rx_queue {
	ovx_mempool *pool;
	volatile i40e_32byte_rx_desc *rx_ring;
	uint64_t rx_ring_iova;
	ovx_mbuf **sw_ring;
	uint16_t nb_rx_desc;
	uint16_t rx_free_thresh;
	uint16_t rx_next;
	uint16_t rx_held;
	ovx_mbuf *first_seg;
	ovx_mbuf *last_seg;
	ovx_mbuf dummy_mbuf;
	uint16_t stage_count;
	uint16_t stage_next;
	uint16_t refill_trigger;
	ovx_mbuf *stage[OVX_PMD_I40E_RX_MAX_BURST * 2];
	uint16_t rearm_count;
	uint16_t rearm_start;
	uint64_t mbuf_rearm_word;
	uint16_t port_id;
	uint8_t crc_len;
	uint16_t queue_id;
	uint16_t reg_index;
	uint8_t drop_enable;
	volatile uint32_t *tail_reg; /* the queue's QRX_TAIL */
	i40e_vsi *vsi;
	uint16_t buf_len;
	uint16_t hdr_len;
	uint16_t max_pkt_len;
	uint8_t split_mode;
	bool configured;
	bool deferred_start;
	uint16_t vector_rx;
	uint8_t traffic_class;
	/* The adapter's packet-type table (hugepage memory, the same address
	 * in every process), set by set-up. */
	const uint32_t *ptype_map;
	/* Descriptors and chains dropped because the device reported no more
	 * bytes than the frame check sequence it keeps, or more than a buffer
	 * holds: receive errors of the port. */
	uint64_t rx_errors;
};

struct i40e_tx_entry {
	ovx_mbuf *mbuf;
	uint16_t next_id;
	uint16_t last_id;
};

struct i40e_tx_queue {
	uint16_t nb_tx_desc;
	uint64_t tx_ring_iova;
	volatile i40e_tx_desc *tx_ring;
	i40e_tx_entry *sw_ring;
	uint16_t tx_next;
	volatile uint32_t *tail_reg; /* the queue's QTX_TAIL */
	uint16_t used_since_rs;
	uint16_t last_cleaned;
	uint16_t free_count;
	uint16_t tx_free_thresh;
	uint16_t tx_rs_thresh;
	uint8_t pthresh;
	uint8_t hthresh;
	uint8_t wthresh;
	uint16_t port_id;
	uint16_t queue_id;
	uint16_t reg_index;
	uint32_t txq_flags;
	i40e_vsi *vsi;
	uint16_t next_dd;
	uint16_t next_rs;
	bool configured;
	bool deferred_start;
	uint8_t traffic_class;
};

/* Gives back the buffers of n transmit entries: each through the pre-free
 * (its last reference returns it; `norefcount`: straight back), gathered
 * per pool into bulk returns; `clear` empties the entries. `one_pool` with
 * `norefcount` (the queue's promise of one pool and one reference): all go
 * to the first one's pool without a read of the others. */
void i40e_tx_release_block(i40e_tx_entry *txep, uint16_t n, bool norefcount, bool clear, bool one_pool);

/* The default 256-entry table, indexed by the hardware packet type. */
extern const uint32_t type_table[256];
/* Copies type_table into `ptype_map` (256 entries). */
void i40e_set_default_ptype_table(uint32_t *ptype_map);

/* Receive bursts: packets stored in rx_pkts (at most nb_pkts). */
uint16_t i40e_recv_pkts(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
uint16_t i40e_recv_pkts_bulk_alloc(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
uint16_t i40e_recv_scattered_pkts(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
/* The recognised packet types, 0-terminated, when the port receives with
 * one of these functions; null otherwise. */
const uint32_t *i40e_dev_supported_ptypes_get(ovx_eth_dev *dev);
/* Completed descriptors ahead of the queue's position, in steps of 4. */
uint32_t i40e_dev_rx_queue_count(ovx_eth_dev *dev, uint16_t rx_queue_id);
/* 1 when the descriptor `offset` ahead is done, else 0. */
int i40e_dev_rx_descriptor_done(void *rx_queue, uint16_t offset);
/* 1 done, 0 available, 2 unavailable (held by the driver), -EINVAL bad offset. */
int i40e_dev_rx_descriptor_status(void *rx_queue, uint16_t offset);

/* Transmit bursts: packets taken over (the caller keeps the rest). */
uint16_t i40e_xmit_pkts(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts);
uint16_t i40e_xmit_pkts_simple(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts);
/* The leading packets fit for i40e_xmit_pkts; at the first unfit one
 * ovx_errno is -EINVAL or -ENOTSUP and its index is returned. */
uint16_t i40e_prep_pkts(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts);
/* 1 done, 0 still in use, -EINVAL bad offset. */
int i40e_dev_tx_descriptor_status(void *tx_queue, uint16_t offset);

} // namespace ovx::i40e

#endif /* I40E_RXTX_H */
