/*
 * The em port: the older 1 GbE controllers (82540 to 82583 and three
 * chipset LAN generations) as Ethernet ports with one receive and one
 * transmit queue, on the 1 GbE hardware layer (base/). This header holds
 * the port's private record, its queue records and legacy descriptors,
 * and the functions the port operations (em_ethdev.cpp) and the data path
 * (em_rxtx.cpp) share.
 */
#ifndef EM_ETHDEV_H
#define EM_ETHDEV_H

#include <stddef.h>
#include <stdint.h>

#include "e1000_api.h"
#include "e1000_hw.h"
#include "e1000_ethdev_common.h"
#include "em_desc.h"
#include "ovx_common.h"
#include "ovx_ethdev_driver.h"
#include "ovx_log.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"

#define EM_LOG(level, fmt, ...) \
	ovx_log(OVX_LOG_##level, OVX_LOGTYPE_PMD, "PMD: %s(): " fmt, __func__ __VA_OPT__(, ) __VA_ARGS__)
/* The same line under another function's name. */
#define EM_LOG_AS(level, fn, fmt, ...) \
	ovx_log(OVX_LOG_##level, OVX_LOGTYPE_PMD, "PMD: %s(): " fmt, fn __VA_OPT__(, ) __VA_ARGS__)

namespace ovx::em {

/* The port's private record is the common e1000_adapter: em uses its
 * hw, stats, intr (flags bit 0: a link update is due), vlan_shadow and
 * stopped fields only. */
using ovx::e1000::adapter_of;
using ovx::e1000::e1000_adapter;
using ovx::e1000::hw_of;
constexpr u32 E1000_FLAG_NEED_LINK_UPDATE = 1u << 0;
static_assert(sizeof(e1000_adapter::vlan_shadow) == E1000_VFTA_SIZE * sizeof(u32), "one VLAN table");

struct em_rx_queue {
	struct ovx_mempool *mb_pool;
	volatile struct e1000_rx_desc *rx_ring;
	u64 rx_ring_phys_addr;
	volatile u32 *rdt_reg_addr;
	volatile u32 *rdh_reg_addr;
	struct ovx_mbuf **sw_ring;
	struct ovx_mbuf *pkt_first_seg;
	struct ovx_mbuf *pkt_last_seg;
	u16 nb_rx_desc;
	u16 rx_tail;
	u16 nb_rx_hold;
	u16 rx_free_thresh;
	u16 queue_id;
	u16 port_id;
	u8 pthresh, hthresh, wthresh;
	u8 crc_len;
};

struct em_tx_sw_entry {
	struct ovx_mbuf *mbuf;
	u16 next_id;
	u16 last_id;
};

struct em_tx_ctx_info {
	u64 flags;
	u32 cmp_mask;
	u32 hdrlen; /* bits 0-8 L3, 9-15 L2, 16-31 tag */
};

struct em_tx_queue {
	volatile struct e1000_data_desc *tx_ring;
	u64 tx_ring_phys_addr;
	struct em_tx_sw_entry *sw_ring;
	volatile u32 *tdt_reg_addr;
	u16 nb_tx_desc;
	u16 tx_tail;
	u16 tx_free_thresh;
	u16 tx_rs_thresh;
	u16 nb_tx_used;
	u16 last_desc_cleaned;
	u16 nb_tx_free;
	u16 queue_id;
	u16 port_id;
	u8 pthresh, hthresh, wthresh;
	struct em_tx_ctx_info ctx_cache;
};

/* Queues and bursts (em_rxtx.cpp). */
int eth_em_rx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned socket_id,
			  const ovx_eth_rxconf *rx_conf, ovx_mempool *mp);
int eth_em_tx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned socket_id,
			  const ovx_eth_txconf *tx_conf);
void eth_em_rx_queue_release(void *rxq);
void eth_em_tx_queue_release(void *txq);
uint32_t eth_em_rx_queue_count(ovx_eth_dev *dev, uint16_t rx_queue_id);
int eth_em_rx_descriptor_done(void *rx_queue, uint16_t offset);
int eth_em_rx_descriptor_status(void *rx_queue, uint16_t offset);
int eth_em_tx_descriptor_status(void *tx_queue, uint16_t offset);
void em_dev_clear_queues(ovx_eth_dev *dev);
void em_dev_free_queues(ovx_eth_dev *dev);
void em_rxq_info_get(ovx_eth_dev *dev, uint16_t queue_id, ovx_eth_rxq_info *qinfo);
void em_txq_info_get(ovx_eth_dev *dev, uint16_t queue_id, ovx_eth_txq_info *qinfo);
/* 0 or -ENOMEM (no buffers for the ring). */
int eth_em_rx_init(ovx_eth_dev *dev);
void eth_em_tx_init(ovx_eth_dev *dev);
uint16_t eth_em_recv_pkts(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
uint16_t eth_em_recv_scattered_pkts(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
uint16_t eth_em_xmit_pkts(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts);
uint16_t eth_em_prep_pkts(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts);

} // namespace ovx::em

#endif /* EM_ETHDEV_H */
