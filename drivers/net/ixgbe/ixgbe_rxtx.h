/*
 * The 10 GbE port's queues: the receive and transmit queue records, their
 * set-up, release, start and stop, queue information, descriptor counting
 * and status, and the unit programming at port start (ring registers,
 * buffer sizes, CRC and jumbo settings, checksum offload, coalescing, RSS,
 * VMDq and SR-IOV pool layouts), for physical- and virtual-function ports.
 *
 *   ixgbe_rxtx.cpp       queue records and their operations
 *   ixgbe_rxtx_init.cpp  receive and transmit units, RSS, layouts, enabling
 *   ixgbe_tx.cpp         transmit bursts, prepare, the transmit chooser
 *
 * A queue belongs to one lcore between start and stop; set-up, release and
 * unit programming run on the control thread while the port (or the
 * queue) is stopped. Descriptors live in hugepage memory the device reads
 * and writes by DMA; the tail and head registers a queue record keeps are
 * written only through the runtime's register helpers (ovx_io.h).
 */
#ifndef IXGBE_RXTX_H
#define IXGBE_RXTX_H

#include <stddef.h>
#include <stdint.h>

#include "ixgbe_desc.h"
#include "ixgbe_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_mbuf.h"

struct ixgbe_hw;
struct ovx_mempool;

namespace ovx::ixgbe {

struct ixgbe_adapter;

/* ---- limits -------------------------------------------------------------- */

constexpr uint16_t IXGBE_MIN_RING_DESC = 32;
constexpr uint16_t IXGBE_MAX_RING_DESC = 4096;
constexpr uint16_t IXGBE_RXD_ALIGN = 8; /* descriptor counts are multiples of 8 */
constexpr uint16_t IXGBE_TXD_ALIGN = 8;
constexpr uint16_t OVX_PMD_IXGBE_RX_MAX_BURST = 32; /* bulk-allocation and look-ahead unit */
constexpr uint16_t OVX_PMD_IXGBE_TX_MAX_BURST = 32; /* simple transmit unit */
constexpr uint32_t IXGBE_RX_RING_SIZE = (IXGBE_MAX_RING_DESC + OVX_PMD_IXGBE_RX_MAX_BURST) * 16; /* 66048 */
constexpr uint32_t IXGBE_TX_RING_SIZE = IXGBE_MAX_RING_DESC * 16;                                /* 65536 */
constexpr uint32_t IXGBE_RING_ALIGN = 128;
constexpr uint16_t DEFAULT_TX_RS_THRESH = 32;
constexpr uint16_t DEFAULT_TX_FREE_THRESH = 32;
constexpr uint16_t IXGBE_TX_MAX_FREE_BUF_SZ = 64;
constexpr uint16_t IXGBE_MAX_TX_RS_THRESH = 32;
constexpr uint32_t IXGBE_RX_HEADROOM = 128; /* receive buffers start this far into the data room */
/* A coalesced packet is one IP packet (at most 65,535 bytes) behind an
 * Ethernet header with up to two tags, and the check sequence. A chain that
 * grows past that has lost its end: it is dropped rather than left to hold
 * the whole pool. */
constexpr uint32_t IXGBE_RX_CHAIN_MAX = 65535 + 22 + 4;
constexpr uint64_t IXGBE_RSS_OFFLOAD_ALL = 0x38D34;
/* Descriptor states the status functions report. */
constexpr int IXGBE_RX_DESC_AVAIL = 0, IXGBE_RX_DESC_DONE = 1, IXGBE_RX_DESC_UNAVAIL = 2;
constexpr int IXGBE_TX_DESC_FULL = 0, IXGBE_TX_DESC_DONE = 1;

/* ---- receive queue ---------------------------------------------------------- */

/* The buffer posted in the receive descriptor of the same index. */
struct ixgbe_rx_entry {
	ovx_mbuf *mbuf;
};

/* The first segment of a packet that continues at the descriptor of the same index. */
struct ixgbe_rx_sc_entry {
	ovx_mbuf *fbuf;
};

/*
 * A receive queue. Both software rings have nb_rx_desc + 32 entries: the
 * 32 spare entries point at dummy_mbuf so a 32-descriptor scan past the
 * end needs no wrap test, whatever the port's bulk-allocation state was
 * when the queue was set up.
 */
struct __ovx_cache_aligned ixgbe_rx_queue {
	ovx_mempool *pool;
	volatile ixgbe_rx_desc *rx_ring;
	uint64_t rx_ring_iova;
	volatile uint32_t *rdt_reg;
	volatile uint32_t *rdh_reg;
	ixgbe_rx_entry *sw_ring;
	ixgbe_rx_sc_entry *sw_sc_ring;
	ovx_mbuf *first_seg; /* packet under reassembly (vector scattered receive) */
	ovx_mbuf *last_seg;
	uint64_t mbuf_template; /* data offset, reference count, segment count and port of a fresh buffer */
	uint16_t nb_rx_desc;
	uint16_t rx_tail;
	uint16_t nb_hold;
	uint16_t stage_count;
	uint16_t stage_next;
	uint16_t free_trigger;
	uint8_t vector_rx;
	uint8_t ipsec_rx;
	uint16_t rearm_pending;
	uint16_t rearm_start;
	uint16_t rx_free_thresh;
	uint16_t queue_id;
	uint16_t reg_index;
	uint16_t ptype_mask;
	uint16_t port_id;
	uint8_t crc_len;
	uint8_t drop_enable;
	uint8_t deferred_start;
	uint64_t vlan_flags;
	ovx_mbuf dummy_mbuf;
	ovx_mbuf *stage[OVX_PMD_IXGBE_RX_MAX_BURST * 2];
	/* Descriptors and chains the bursts dropped: a length that cannot
	 * hold the check sequence or exceeds the buffer, a chain whose next
	 * index leads outside the ring or that never ends. */
	uint64_t rx_errors;
};

/* ---- transmit queue --------------------------------------------------------- */

struct ixgbe_tx_entry {
	ovx_mbuf *mbuf;
	uint16_t next_id; /* the following descriptor */
	uint16_t last_id; /* last descriptor of the packet that uses this one */
};

/* The vector path's entry: the buffer only, over the same allocation. */
struct ixgbe_tx_vec_entry {
	ovx_mbuf *mbuf;
};

/* A mirror of one of the controller's two context slots. */
struct ixgbe_tx_ctx_entry {
	uint64_t flags;
	uint64_t tx_offload[2];      /* the offload values, masked */
	uint64_t tx_offload_mask[2];
};

struct ixgbe_tx_queue;

/* A transmit queue's release, free and reset operations (full/simple or vector path). */
struct ixgbe_txq_ops {
	void (*release_mbufs)(ixgbe_tx_queue *txq);
	void (*free_swring)(ixgbe_tx_queue *txq);
	void (*reset)(ixgbe_tx_queue *txq);
};

struct __ovx_cache_aligned ixgbe_tx_queue {
	volatile ixgbe_tx_desc *tx_ring;
	uint64_t tx_ring_iova;
	union {
		ixgbe_tx_entry *sw_ring;
		ixgbe_tx_vec_entry *sw_ring_v;
	};
	volatile uint32_t *tdt_reg;
	uint16_t nb_tx_desc;
	uint16_t tx_tail;
	uint16_t tx_free_thresh;
	uint16_t tx_rs_thresh;
	uint16_t used_since_rs;
	uint16_t last_cleaned;
	uint16_t nb_free;
	uint16_t next_dd;
	uint16_t next_rs;
	uint16_t queue_id;
	uint16_t reg_index;
	uint16_t port_id;
	uint8_t pthresh;
	uint8_t hthresh;
	uint8_t wthresh;
	uint32_t txq_flags;
	uint32_t ctx_current;
	ixgbe_tx_ctx_entry ctx_cache[2];
	const ixgbe_txq_ops *ops;
	uint8_t deferred_start;
	uint8_t ipsec_tx;
};

extern const ixgbe_txq_ops def_txq_ops;
extern const ixgbe_txq_ops vec_txq_ops; /* over the shifted ixgbe_tx_vec_entry ring (ixgbe_rxtx_vec.cpp) */

/* ---- queue operations (ixgbe_rxtx.cpp) ---------------------------------------- */

int ixgbe_dev_rx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned int socket_id,
			     const ovx_eth_rxconf *rx_conf, ovx_mempool *mp);
void ixgbe_dev_rx_queue_release(void *rxq);
int ixgbe_dev_tx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned int socket_id,
			     const ovx_eth_txconf *tx_conf);
void ixgbe_dev_tx_queue_release(void *txq);
int ixgbe_dev_rx_queue_start(ovx_eth_dev *dev, uint16_t rx_queue_id);
int ixgbe_dev_rx_queue_stop(ovx_eth_dev *dev, uint16_t rx_queue_id);
int ixgbe_dev_tx_queue_start(ovx_eth_dev *dev, uint16_t tx_queue_id);
int ixgbe_dev_tx_queue_stop(ovx_eth_dev *dev, uint16_t tx_queue_id);
void ixgbe_rxq_info_get(ovx_eth_dev *dev, uint16_t queue_id, ovx_eth_rxq_info *qinfo);
void ixgbe_txq_info_get(ovx_eth_dev *dev, uint16_t queue_id, ovx_eth_txq_info *qinfo);
uint32_t ixgbe_dev_rx_queue_count(ovx_eth_dev *dev, uint16_t rx_queue_id);
int ixgbe_dev_rx_descriptor_done(void *rxq, uint16_t offset);
int ixgbe_dev_rx_descriptor_status(void *rxq, uint16_t offset);
int ixgbe_dev_tx_descriptor_status(void *txq, uint16_t offset);

void ixgbe_dev_clear_queues(ovx_eth_dev *dev);
void ixgbe_dev_free_queues(ovx_eth_dev *dev);
int ixgbe_alloc_rx_queue_mbufs(ixgbe_rx_queue *rxq);
void ixgbe_reset_rx_queue(ixgbe_adapter *adapter, ixgbe_rx_queue *rxq);
void ixgbe_rx_queue_release(ixgbe_rx_queue *rxq);
void ixgbe_rx_queue_release_mbufs(ixgbe_rx_queue *rxq);
void ixgbe_tx_queue_release(ixgbe_tx_queue *txq);
void ixgbe_tx_queue_release_mbufs(ixgbe_tx_queue *txq);
void ixgbe_tx_free_swring(ixgbe_tx_queue *txq);
void ixgbe_reset_tx_queue(ixgbe_tx_queue *txq);

/* ---- unit programming (ixgbe_rxtx_init.cpp) ------------------------------------ */

int ixgbe_dev_rx_init(ovx_eth_dev *dev);
void ixgbe_dev_tx_init(ovx_eth_dev *dev);
int ixgbe_dev_rxtx_start(ovx_eth_dev *dev);
int ixgbevf_dev_rx_init(ovx_eth_dev *dev);
void ixgbevf_dev_tx_init(ovx_eth_dev *dev);
void ixgbevf_dev_rxtx_start(ovx_eth_dev *dev);

int ixgbe_rss_configure(ovx_eth_dev *dev); /* -EINVAL: a key shorter than 40 bytes */
void ixgbe_rss_disable(ovx_eth_dev *dev);
void ixgbe_hw_rss_hash_set(ixgbe_hw *hw, const ovx_eth_rss_conf *rss_conf);
int ixgbe_dev_rss_hash_update(ovx_eth_dev *dev, ovx_eth_rss_conf *rss_conf);
int ixgbe_dev_rss_hash_conf_get(ovx_eth_dev *dev, ovx_eth_rss_conf *rss_conf);

/* Where the RSS registers of a MAC type lie (the redirection-table operations use them too). */
uint32_t ixgbe_reta_size_get(uint32_t mac_type);
uint32_t ixgbe_reta_reg_get(uint32_t mac_type, uint16_t reta_idx);
uint32_t ixgbe_mrqc_reg_get(uint32_t mac_type);
uint32_t ixgbe_rssrk_reg_get(uint32_t mac_type, uint8_t i);
bool ixgbe_rss_update_sp(uint32_t mac_type);
/* The VMDq receive-mode mask bits 0-4 into a pool's receive-mode word (bits 24-28). */
uint32_t ixgbe_convert_vm_rx_mask_to_val(uint16_t rx_mask, uint32_t orig_val);

/* ---- receive bursts and their choice (ixgbe_rx.cpp) ------------------------------ */

constexpr unsigned IXGBE_PACKET_TYPE_MAX = 128;    /* entries of ptype_table */
constexpr unsigned IXGBE_PACKET_TYPE_TN_MAX = 256; /* entries of ptype_table_tn */
constexpr uint32_t IXGBE_PACKET_TYPE_TUNNEL_BIT = 0x1000; /* descriptor bit 16 after the shift */
constexpr uint32_t IXGBE_ATR_HASH_MASK = 0x7FFF;

extern const uint64_t error_to_pkt_flags_map[4];
extern const uint64_t ip_rss_types_map[16];
extern const uint32_t (&ptype_table)[IXGBE_PACKET_TYPE_MAX];
extern const uint32_t (&ptype_table_tn)[IXGBE_PACKET_TYPE_TN_MAX];

/* The conversion every receive applies to a written-back descriptor. */
uint64_t ixgbe_rx_desc_to_ol_flags(uint32_t status, uint32_t pkt_info, uint64_t vlan_flags);
uint32_t ixgbe_rxd_pkt_info_to_pkt_type(uint32_t pkt_info, uint16_t ptype_mask);

uint16_t ixgbe_recv_pkts(void *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
uint16_t ixgbe_recv_pkts_bulk_alloc(void *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
uint16_t ixgbe_recv_pkts_lro_single_alloc(void *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
uint16_t ixgbe_recv_pkts_lro_bulk_alloc(void *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
/* True for the four receives above (the ones that report packet types). */
bool ixgbe_rx_burst_is_scalar(eth_rx_burst_t fn);
void ixgbe_set_rx_function(ovx_eth_dev *dev);

/* ---- vector bursts and their queues (ixgbe_rxtx_vec.cpp, arch/) --------------------- */

uint16_t ixgbe_recv_pkts_vec(void *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
uint16_t ixgbe_recv_scattered_pkts_vec(void *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
uint16_t ixgbe_xmit_fixed_burst_vec(ixgbe_tx_queue *txq, ovx_mbuf **tx_pkts, uint16_t nb_pkts);
/* 0 when the port's configuration (and the processor) allows the vector receive. */
int ixgbe_rx_vec_dev_conf_condition_check(ovx_eth_dev *dev);
/* Build the buffer template; -1 without the vector unit. */
int ixgbe_rxq_vec_setup(ixgbe_rx_queue *rxq);
/* Switch the queue to the vector layout and vec_txq_ops; -1 without a
 * software ring or the vector unit. */
int ixgbe_txq_vec_setup(ixgbe_tx_queue *txq);
void ixgbe_rx_queue_release_mbufs_vec(ixgbe_rx_queue *rxq);
void ixgbe_tx_queue_release_mbufs_vec(ixgbe_tx_queue *txq);

/* ---- transmit bursts and their chooser (ixgbe_tx.cpp) ---------------------------- */

uint16_t ixgbe_xmit_pkts(void *txq, ovx_mbuf **tx_pkts, uint16_t nb_pkts);
uint16_t ixgbe_xmit_pkts_simple(void *txq, ovx_mbuf **tx_pkts, uint16_t nb_pkts);
uint16_t ixgbe_xmit_pkts_vec(void *txq, ovx_mbuf **tx_pkts, uint16_t nb_pkts);
/* The leading packets fit for ixgbe_xmit_pkts; ovx_errno says why the next one is not. */
uint16_t ixgbe_prep_pkts(void *txq, ovx_mbuf **tx_pkts, uint16_t nb_pkts);
/* Installs the port's transmit and prepare functions for the queue's configuration. */
void ixgbe_set_tx_function(ovx_eth_dev *dev, ixgbe_tx_queue *txq);

/* ---- what the queues use of other features (stand-ins: ixgbe_rxtx_standin.cpp) ---- */

void ixgbe_vmdq_dcb_configure(ovx_eth_dev *dev);
int ixgbe_crypto_enable_ipsec(ovx_eth_dev *dev);

} // namespace ovx::ixgbe

#endif /* IXGBE_RXTX_H */
