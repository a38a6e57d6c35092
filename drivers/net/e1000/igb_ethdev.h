/*
 * The igb port: the private record of a port, its queue records and the
 * functions the port's files share.
 *
 *   igb_ethdev.cpp  registration, probe, init, configure, start, stop,
 *                   link and the interrupt handler
 *   igb_ops.cpp     statistics, device information, receive modes, VLAN,
 *                   flow control, redirection table, addresses, LEDs,
 *                   firmware version, EEPROM, register dump, time stamps
 *   igb_rxtx.cpp    queues, receive and transmit unit set-up, RSS, bursts
 *
 * Everything here is internal to the driver (namespace ovx::igb); the port
 * is reached only through the Ethernet class.
 */
#ifndef IGB_ETHDEV_H
#define IGB_ETHDEV_H

#include <stddef.h>
#include <stdint.h>
#include <sys/queue.h>

#include "e1000_ethdev_common.h"
#include "e1000_hw.h"
#include "igb_desc.h"
#include "ovx_ethdev_driver.h"
#include "ovx_ethdev_driver_kit.h"
#include "ovx_mbuf.h"

struct ovx_pci_device;

#define PMD_INIT_LOG(level, fmt, ...) \
	OVX_DRIVER_LOG(OVX_LOGTYPE_PMD, "PMD: ", level, "%s(): " fmt, __func__ __VA_OPT__(, ) __VA_ARGS__)
/* A message that carries a given function name instead of the caller's. */
#define PMD_NAMED_LOG(level, name, fmt, ...) \
	OVX_DRIVER_LOG(OVX_LOGTYPE_PMD, "PMD: ", level, "%s(): " fmt, name __VA_OPT__(, ) __VA_ARGS__)

namespace ovx::igb {

/* The private record and what it holds: e1000_ethdev_common.h. */
using ovx::e1000::adapter_of;
using ovx::e1000::e1000_2tuple_filter_list;
using ovx::e1000::e1000_5tuple_filter_list;
using ovx::e1000::e1000_adapter;
using ovx::e1000::E1000_MAX_ETQF_FILTERS;
using ovx::e1000::e1000_ethertype_slot;
using ovx::e1000::e1000_filter_info;
using ovx::e1000::e1000_flex_filter_list;
using ovx::e1000::e1000_intr_state;
using ovx::e1000::hw_of;
using ovx::e1000::IGB_FLAG_MAILBOX;
using ovx::e1000::IGB_FLAG_NEED_LINK_UPDATE;
using ovx::e1000::ovx_timecounter;
using ovx::e1000::timecounter_update;

/* What a MAC type has, as the port's code asks it: one row per type
 * (igb_caps), in place of tests of the type where the answer is only a
 * property of the MAC; a type without a row of its own has no queues and
 * no filters. */
struct igb_mac_caps {
	uint16_t queues;           /* receive and transmit queues */
	uint16_t pools;            /* VMDq pools */
	uint16_t vmdq_queues;
	uint16_t filter_max_queue; /* the flow rules' queue limit */
	uint8_t rx_pthresh, rx_wthresh, tx_pthresh, tx_wthresh; /* default thresholds */
	bool filters;              /* legacy filters and the flow rules over them */
	bool filter_2tuple;        /* 2-tuple and flex filters */
	bool eitr0_at_start;       /* vector 0's throttle written at start */
};
const igb_mac_caps &igb_caps(const e1000_hw *hw);

/* MAC types the port tests: 82580 and later share several steps. */
inline bool is_82580_or_later(const e1000_hw *hw)
{
	return hw->mac.type >= e1000_82580 && hw->mac.type <= e1000_i211;
}

/* ---- queues ---------------------------------------------------------------- */

/* The buffer posted in the receive descriptor of the same index. */
struct igb_rx_sw_entry {
	ovx_mbuf *mbuf;
};

/*
 * A receive queue. Set up and reset on the control thread while the port
 * is stopped; between start and stop only the queue's lcore touches it
 * (the descriptor status and count functions read it without locks).
 */
struct igb_rx_queue {
	ovx_mempool *mb_pool;
	volatile e1000_adv_rx_desc *rx_ring;
	uint64_t rx_ring_phys_addr;
	volatile uint32_t *rdt_reg_addr;
	volatile uint32_t *rdh_reg_addr;
	igb_rx_sw_entry *sw_ring;
	ovx_mbuf *pkt_first_seg; /* packet being assembled by scattered receive */
	ovx_mbuf *pkt_last_seg;
	uint16_t nb_rx_desc;
	uint16_t rx_tail;        /* next descriptor to examine */
	uint16_t nb_rx_hold;     /* refilled but not yet handed back */
	uint16_t rx_free_thresh;
	uint16_t queue_id;
	uint16_t reg_idx;
	uint16_t port_id;
	uint8_t pthresh;
	uint8_t hthresh;
	uint8_t wthresh;
	uint8_t crc_len;
	uint8_t drop_en;
	uint32_t flags;
};
constexpr uint32_t IGB_RXQ_FLAG_LB_BSWAP_VLAN = 1u << 0;

struct igb_tx_sw_entry {
	ovx_mbuf *mbuf;
	uint16_t next_id;
	uint16_t last_id; /* last descriptor of the packet that last used this entry */
};

/* One cached offload context. */
struct igb_tx_ctx_slot {
	uint64_t flags;           /* the offload request that built it */
	uint64_t data;            /* igb_tx_offload_key & mask */
	uint64_t tx_offload_mask;
};

/*
 * The key a context depends on: bits 0-8 L3 length, 9-15 L2 length,
 * 16-31 VLAN tag, 32-39 L4 length, 40-55 TSO segment size. Its low 32
 * bits are the context descriptor's first word.
 */
struct igb_tx_offload_key {
	uint64_t data;

	static constexpr uint64_t make(uint64_t l2, uint64_t l3, uint64_t vlan, uint64_t l4, uint64_t tso)
	{
		return (l3 & 0x1FF) | (l2 & 0x7F) << 9 | (vlan & 0xFFFF) << 16 | (l4 & 0xFF) << 32 |
		       (tso & 0xFFFF) << 40;
	}
};
constexpr uint64_t TX_MACIP_LEN_CMP_MASK = 0x000000000000FFFFULL;
constexpr uint64_t TX_VLAN_CMP_MASK = 0x00000000FFFF0000ULL;
constexpr uint64_t TX_TCP_LEN_CMP_MASK = 0x000000FF00000000ULL;
constexpr uint64_t TX_TSO_MSS_CMP_MASK = 0x00FFFF0000000000ULL;

struct igb_tx_queue {
	volatile e1000_adv_tx_desc *tx_ring;
	uint64_t tx_ring_phys_addr;
	igb_tx_sw_entry *sw_ring;
	volatile uint32_t *tdt_reg_addr;
	uint32_t txd_type;
	uint16_t nb_tx_desc;
	uint16_t tx_tail;
	uint16_t queue_id;
	uint16_t reg_idx;
	uint16_t port_id;
	uint8_t pthresh;
	uint8_t hthresh;
	uint8_t wthresh;
	uint32_t ctx_curr;
	uint32_t ctx_start;
	igb_tx_ctx_slot ctx_cache[2];
};

constexpr uint16_t IGB_MIN_RING_DESC = 32;
constexpr uint16_t IGB_MAX_RING_DESC = 4096;
constexpr uint16_t IGB_RXD_ALIGN = 128 / sizeof(e1000_adv_rx_desc);
constexpr uint32_t IGB_RING_ZONE_SIZE = IGB_MAX_RING_DESC * 16;
constexpr uint32_t IGB_RING_ALIGN = 128;
constexpr uint32_t IGB_TSO_MAX_MSS = 9216;
constexpr uint16_t IGB_TX_MAX_SEGS = 255; /* segments per packet the device information states */
constexpr uint32_t IGB_TSO_MAX_HDRLEN = 512;
constexpr uint32_t IGB_FRAME_OVERHEAD = 22; /* Ethernet header, CRC and one VLAN tag */
constexpr uint32_t IGB_MAX_RX_PKTLEN = 0x3FFF;
constexpr uint32_t IGB_RSS_KEY_LEN = 40;
constexpr uint64_t IGB_RSS_OFFLOAD_ALL = 0x38D34;
constexpr uint16_t IGB_MIN_MTU = 68;

/* ---- shared between the driver's files -------------------------------------- */

extern const eth_dev_ops eth_igb_ops;

/* Life cycle, link and interrupts (igb_ethdev.cpp) */
int eth_igb_configure(ovx_eth_dev *dev);
int eth_igb_start(ovx_eth_dev *dev);
void eth_igb_stop(ovx_eth_dev *dev);
void eth_igb_close(ovx_eth_dev *dev);
int eth_igb_dev_set_link_up(ovx_eth_dev *dev);
int eth_igb_dev_set_link_down(ovx_eth_dev *dev);
void eth_igb_interrupt_handler(void *param);
int eth_igb_rx_queue_intr_enable(ovx_eth_dev *dev, uint16_t queue_id);
int eth_igb_rx_queue_intr_disable(ovx_eth_dev *dev, uint16_t queue_id);
int eth_igb_mtu_set(ovx_eth_dev *dev, uint16_t mtu);
int igb_hardware_init(e1000_hw *hw);
uint32_t igb_rx_buffer_size(e1000_hw *hw);
void eth_igb_infos_get(ovx_eth_dev *dev, ovx_eth_dev_info *dev_info);
void eth_igbvf_infos_get(ovx_eth_dev *dev, ovx_eth_dev_info *dev_info);
/* The VF's register dump (88 registers); as the PF's. */
int igbvf_get_regs(ovx_eth_dev *dev, ovx_eth_dev_reg_info *regs);
int eth_igb_set_mc_addr_list(ovx_eth_dev *dev, ovx_ether_addr *list, uint32_t n);
const uint32_t *eth_igb_supported_ptypes_get(ovx_eth_dev *dev);
int eth_igb_vlan_offload_set(ovx_eth_dev *dev, int mask);
int eth_igb_link_update(ovx_eth_dev *dev, int wait_to_complete);
uint32_t misc_vector_shift(ovx_eth_dev *dev);
/* The configured link speeds into the PHY's advertised bits; -EINVAL when invalid. */
[[nodiscard]] inline int igb_link_speeds(e1000_hw *hw, uint32_t link_speeds)
{
	return e1000::link_speeds_advertise(hw, link_speeds);
}
/* Maps receive queues onto MSI-X vectors (surplus queues share the last). */
void eth_igb_configure_msix_intr(ovx_eth_dev *dev);

/* Queues (igb_rxtx.cpp) */
uint16_t eth_igb_recv_pkts(void *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
uint16_t eth_igb_recv_scattered_pkts(void *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
uint16_t eth_igb_xmit_pkts(void *txq, ovx_mbuf **tx_pkts, uint16_t nb_pkts);
uint16_t eth_igb_prep_pkts(void *txq, ovx_mbuf **tx_pkts, uint16_t nb_pkts);
int eth_igb_rx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned int socket_id,
			   const ovx_eth_rxconf *rx_conf, ovx_mempool *mp);
int eth_igb_tx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned int socket_id,
			   const ovx_eth_txconf *tx_conf);
void eth_igb_rx_queue_release(void *rxq);
void eth_igb_tx_queue_release(void *txq);
uint32_t eth_igb_rx_queue_count(ovx_eth_dev *dev, uint16_t rx_queue_id);
int eth_igb_rx_descriptor_done(void *rxq, uint16_t offset);
int eth_igb_rx_descriptor_status(void *rxq, uint16_t offset);
int eth_igb_tx_descriptor_status(void *txq, uint16_t offset);
int eth_igb_tx_done_cleanup(void *txq, uint32_t free_cnt);
void igb_rxq_info_get(ovx_eth_dev *dev, uint16_t queue_id, ovx_eth_rxq_info *qinfo);
void igb_txq_info_get(ovx_eth_dev *dev, uint16_t queue_id, ovx_eth_txq_info *qinfo);
int eth_igb_rss_hash_update(ovx_eth_dev *dev, ovx_eth_rss_conf *rss_conf);
int eth_igb_rss_hash_conf_get(ovx_eth_dev *dev, ovx_eth_rss_conf *rss_conf);
int eth_igb_rx_init(ovx_eth_dev *dev);
void eth_igb_tx_init(ovx_eth_dev *dev);
void igb_dev_clear_queues(ovx_eth_dev *dev);
void igb_dev_free_queues(ovx_eth_dev *dev);
void igb_hw_rss_hash_set(e1000_hw *hw, const ovx_eth_rss_conf *rss_conf);
/* One queue's ring, buffers and control at register index n (the PF's and
 * the VF's unit set-up); -ENOMEM when the pool runs dry. */
int igb_rx_queue_program(ovx_eth_dev *dev, igb_rx_queue *rxq, u32 n, uint8_t wthresh, uint32_t *rctl_bsize);
void igb_tx_queue_program(e1000_hw *hw, const igb_tx_queue *txq, u32 n, uint8_t wthresh);
void force_scatter(ovx_eth_dev *dev);

} // namespace ovx::igb

#endif /* IGB_ETHDEV_H */
