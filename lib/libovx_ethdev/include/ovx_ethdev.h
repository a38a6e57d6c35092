/*
 * The Ethernet device class: ports, their configuration, the burst calls,
 * callbacks, statistics and control operations.
 *
 * Every port has two records:
 *
 *   ovx_eth_devices[port]  (per process)        "ovx_eth_dev_data" zone (shared)
 *   +------------------------+                 +-----------------------------+
 *   | rx_burst / tx_burst    |  data --------> | name, queues, conf, link,   |
 *   | tx_prepare             |                 | MAC table, mode bits, ...   |
 *   | dev_ops, device, intr  |                 +-----------------------------+
 *   | callback lists, state  |                   32 records, indexed by port
 *   +------------------------+
 *
 * The device record holds function and heap pointers that only mean something
 * in the process that filled them; the data record is written by the primary
 * (the class and the driver) and read by every process of the group.
 *
 * Control calls return 0 or a negative errno; the burst calls check nothing.
 */
#ifndef OVX_ETHDEV_H
#define OVX_ETHDEV_H

#include <stddef.h>
#include <stdint.h>
#include <sys/queue.h>
#include <time.h>

#include "ovx_common.h"
#include "ovx_dev.h"
#include "ovx_ether.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ovx_mbuf;
struct ovx_mempool;
struct ovx_intr_handle;
struct ovx_security_ctx;
struct eth_dev_ops;

/* ---- limits ---------------------------------------------------------- */

#define OVX_MAX_ETHPORTS 32
#define OVX_MAX_QUEUES_PER_PORT 1024
#define OVX_ETHDEV_QUEUE_STAT_CNTRS 16
#define OVX_ETH_NAME_MAX_LEN 64
#define OVX_ETH_MAC_POOL_SEL_WORDS 128 /* MAC table entries with a pool set */
#define OVX_ETH_NUM_RECEIVE_MAC_ADDR OVX_ETH_MAC_POOL_SEL_WORDS
#define OVX_ETH_VMDQ_MAX_VLAN_FILTERS 64
#define OVX_ETH_DCB_NUM_USER_PRIORITIES 8
#define OVX_ETH_MAX_VMDQ_POOL 64
#define OVX_ETH_RSS_RETA_SIZE_64 64
#define OVX_ETH_RETA_GROUP_SIZE 64
#define OVX_ETH_XSTATS_NAME_SIZE 64
#define OVX_ETH_VLAN_ID_MAX 4095

#define OVX_ETHER_MTU 1500
#define OVX_ETHER_MIN_LEN 64
#define OVX_ETHER_MAX_LEN 1518

/* ---- link ------------------------------------------------------------ */

/*
 * One 64-bit word: the speed in the first 32-bit word, then duplex (bit 32),
 * autonegotiation (bit 33) and status (bit 34). The driver writes it with one
 * 64-bit compare-and-exchange (ovx_eth_link_store); readers load it with one
 * 64-bit atomic load.
 */
struct __ovx_aligned(8) ovx_eth_link {
	uint32_t link_speed;       /* Mbps, 0 when unknown or down */
	uint16_t link_duplex : 1;  /* 1 full duplex */
	uint16_t link_autoneg : 1; /* 1 autonegotiated */
	uint16_t link_status : 1;  /* 1 up */
};
OVX_STATIC_ASSERT(sizeof(struct ovx_eth_link) == 8, "the link record is one 64-bit word");

#define OVX_ETH_LINK_HALF_DUPLEX 0
#define OVX_ETH_LINK_FULL_DUPLEX 1
#define OVX_ETH_LINK_DOWN 0
#define OVX_ETH_LINK_UP 1
#define OVX_ETH_LINK_FIXED 0
#define OVX_ETH_LINK_AUTONEG 1

#define OVX_ETH_SPEED_NUM_NONE 0
#define OVX_ETH_SPEED_NUM_10M 10
#define OVX_ETH_SPEED_NUM_100M 100
#define OVX_ETH_SPEED_NUM_1G 1000
#define OVX_ETH_SPEED_NUM_2_5G 2500
#define OVX_ETH_SPEED_NUM_5G 5000
#define OVX_ETH_SPEED_NUM_10G 10000
#define OVX_ETH_SPEED_NUM_20G 20000
#define OVX_ETH_SPEED_NUM_25G 25000
#define OVX_ETH_SPEED_NUM_40G 40000
#define OVX_ETH_SPEED_NUM_50G 50000
#define OVX_ETH_SPEED_NUM_56G 56000
#define OVX_ETH_SPEED_NUM_100G 100000

/* Speed bits of link_speeds and speed_capa. */
#define OVX_ETH_LINK_SPEED_AUTONEG 0x0
#define OVX_ETH_LINK_SPEED_FIXED 0x1
#define OVX_ETH_LINK_SPEED_10M_HD 0x2
#define OVX_ETH_LINK_SPEED_10M 0x4
#define OVX_ETH_LINK_SPEED_100M_HD 0x8
#define OVX_ETH_LINK_SPEED_100M 0x10
#define OVX_ETH_LINK_SPEED_1G 0x20
#define OVX_ETH_LINK_SPEED_2_5G 0x40
#define OVX_ETH_LINK_SPEED_5G 0x80
#define OVX_ETH_LINK_SPEED_10G 0x100
#define OVX_ETH_LINK_SPEED_20G 0x200
#define OVX_ETH_LINK_SPEED_25G 0x400
#define OVX_ETH_LINK_SPEED_40G 0x800
#define OVX_ETH_LINK_SPEED_50G 0x1000
#define OVX_ETH_LINK_SPEED_56G 0x2000
#define OVX_ETH_LINK_SPEED_100G 0x4000

/* ---- offloads -------------------------------------------------------- */

#define OVX_ETH_RX_OFFLOAD_VLAN_STRIP 0x00000001ULL
#define OVX_ETH_RX_OFFLOAD_IPV4_CKSUM 0x00000002ULL
#define OVX_ETH_RX_OFFLOAD_UDP_CKSUM 0x00000004ULL
#define OVX_ETH_RX_OFFLOAD_TCP_CKSUM 0x00000008ULL
#define OVX_ETH_RX_OFFLOAD_TCP_LRO 0x00000010ULL
#define OVX_ETH_RX_OFFLOAD_HEADER_SPLIT 0x00000100ULL
#define OVX_ETH_RX_OFFLOAD_VLAN_FILTER 0x00000200ULL
#define OVX_ETH_RX_OFFLOAD_VLAN_EXTEND 0x00000400ULL
#define OVX_ETH_RX_OFFLOAD_JUMBO_FRAME 0x00000800ULL
#define OVX_ETH_RX_OFFLOAD_CRC_STRIP 0x00001000ULL
#define OVX_ETH_RX_OFFLOAD_SCATTER 0x00002000ULL
#define OVX_ETH_RX_OFFLOAD_TIMESTAMP 0x00004000ULL
#define OVX_ETH_RX_OFFLOAD_SECURITY 0x00008000ULL
#define OVX_ETH_RX_OFFLOAD_CHECKSUM \
	(OVX_ETH_RX_OFFLOAD_IPV4_CKSUM | OVX_ETH_RX_OFFLOAD_UDP_CKSUM | OVX_ETH_RX_OFFLOAD_TCP_CKSUM)
#define OVX_ETH_RX_OFFLOAD_VLAN \
	(OVX_ETH_RX_OFFLOAD_VLAN_STRIP | OVX_ETH_RX_OFFLOAD_VLAN_FILTER | OVX_ETH_RX_OFFLOAD_VLAN_EXTEND)

#define OVX_ETH_TX_OFFLOAD_VLAN_INSERT 0x00000001ULL
#define OVX_ETH_TX_OFFLOAD_IPV4_CKSUM 0x00000002ULL
#define OVX_ETH_TX_OFFLOAD_UDP_CKSUM 0x00000004ULL
#define OVX_ETH_TX_OFFLOAD_TCP_CKSUM 0x00000008ULL
#define OVX_ETH_TX_OFFLOAD_SCTP_CKSUM 0x00000010ULL
#define OVX_ETH_TX_OFFLOAD_TCP_TSO 0x00000020ULL
#define OVX_ETH_TX_OFFLOAD_UDP_TSO 0x00000040ULL
#define OVX_ETH_TX_OFFLOAD_OUTER_IPV4_CKSUM 0x00000080ULL
#define OVX_ETH_TX_OFFLOAD_QINQ_INSERT 0x00000100ULL
#define OVX_ETH_TX_OFFLOAD_MULTI_SEGS 0x00008000ULL
#define OVX_ETH_TX_OFFLOAD_MBUF_FAST_FREE 0x00010000ULL
#define OVX_ETH_TX_OFFLOAD_SECURITY 0x00020000ULL

/* Legacy per-queue transmit flags (txq_flags). */
#define OVX_ETH_TXQ_FLAGS_NOMULTSEGS 0x0001
#define OVX_ETH_TXQ_FLAGS_NOREFCOUNT 0x0002
#define OVX_ETH_TXQ_FLAGS_NOMULTMEMP 0x0004
#define OVX_ETH_TXQ_FLAGS_NOVLANOFFL 0x0100
#define OVX_ETH_TXQ_FLAGS_NOXSUMSCTP 0x0200
#define OVX_ETH_TXQ_FLAGS_NOXSUMUDP 0x0400
#define OVX_ETH_TXQ_FLAGS_NOXSUMTCP 0x0800
#define OVX_ETH_TXQ_FLAGS_NOOFFLOADS \
	(OVX_ETH_TXQ_FLAGS_NOVLANOFFL | OVX_ETH_TXQ_FLAGS_NOXSUMSCTP | OVX_ETH_TXQ_FLAGS_NOXSUMUDP | \
	 OVX_ETH_TXQ_FLAGS_NOXSUMTCP)
#define OVX_ETH_TXQ_FLAGS_IGNORE 0x8000

/* RSS hash functions (rss_hf, flow_type_rss_offloads): bit n = flow type n. */
#define OVX_ETH_RSS_IPV4 (1ULL << 2)
#define OVX_ETH_RSS_FRAG_IPV4 (1ULL << 3)
#define OVX_ETH_RSS_NONFRAG_IPV4_TCP (1ULL << 4)
#define OVX_ETH_RSS_NONFRAG_IPV4_UDP (1ULL << 5)
#define OVX_ETH_RSS_NONFRAG_IPV4_SCTP (1ULL << 6)
#define OVX_ETH_RSS_NONFRAG_IPV4_OTHER (1ULL << 7)
#define OVX_ETH_RSS_IPV6 (1ULL << 8)
#define OVX_ETH_RSS_FRAG_IPV6 (1ULL << 9)
#define OVX_ETH_RSS_NONFRAG_IPV6_TCP (1ULL << 10)
#define OVX_ETH_RSS_NONFRAG_IPV6_UDP (1ULL << 11)
#define OVX_ETH_RSS_NONFRAG_IPV6_SCTP (1ULL << 12)
#define OVX_ETH_RSS_NONFRAG_IPV6_OTHER (1ULL << 13)
#define OVX_ETH_RSS_L2_PAYLOAD (1ULL << 14)
#define OVX_ETH_RSS_IPV6_EX (1ULL << 15)
#define OVX_ETH_RSS_IPV6_TCP_EX (1ULL << 16)
#define OVX_ETH_RSS_IPV6_UDP_EX (1ULL << 17)
#define OVX_ETH_RSS_PORT (1ULL << 18)
#define OVX_ETH_RSS_VXLAN (1ULL << 19)
#define OVX_ETH_RSS_GENEVE (1ULL << 20)
#define OVX_ETH_RSS_NVGRE (1ULL << 21)
#define OVX_ETH_RSS_IP \
	(OVX_ETH_RSS_IPV4 | OVX_ETH_RSS_FRAG_IPV4 | OVX_ETH_RSS_NONFRAG_IPV4_OTHER | OVX_ETH_RSS_IPV6 | \
	 OVX_ETH_RSS_FRAG_IPV6 | OVX_ETH_RSS_NONFRAG_IPV6_OTHER | OVX_ETH_RSS_IPV6_EX)
#define OVX_ETH_RSS_UDP \
	(OVX_ETH_RSS_NONFRAG_IPV4_UDP | OVX_ETH_RSS_NONFRAG_IPV6_UDP | OVX_ETH_RSS_IPV6_UDP_EX)
#define OVX_ETH_RSS_TCP \
	(OVX_ETH_RSS_NONFRAG_IPV4_TCP | OVX_ETH_RSS_NONFRAG_IPV6_TCP | OVX_ETH_RSS_IPV6_TCP_EX)
#define OVX_ETH_RSS_SCTP (OVX_ETH_RSS_NONFRAG_IPV4_SCTP | OVX_ETH_RSS_NONFRAG_IPV6_SCTP)

/* Multi-queue modes. */
#define OVX_ETH_MQ_RX_RSS_FLAG 0x1
#define OVX_ETH_MQ_RX_DCB_FLAG 0x2
#define OVX_ETH_MQ_RX_VMDQ_FLAG 0x4

enum ovx_eth_rx_mq_mode {
	OVX_ETH_MQ_RX_NONE = 0,
	OVX_ETH_MQ_RX_RSS = OVX_ETH_MQ_RX_RSS_FLAG,
	OVX_ETH_MQ_RX_DCB = OVX_ETH_MQ_RX_DCB_FLAG,
	OVX_ETH_MQ_RX_DCB_RSS = OVX_ETH_MQ_RX_RSS_FLAG | OVX_ETH_MQ_RX_DCB_FLAG,
	OVX_ETH_MQ_RX_VMDQ_ONLY = OVX_ETH_MQ_RX_VMDQ_FLAG,
	OVX_ETH_MQ_RX_VMDQ_RSS = OVX_ETH_MQ_RX_RSS_FLAG | OVX_ETH_MQ_RX_VMDQ_FLAG,
	OVX_ETH_MQ_RX_VMDQ_DCB = OVX_ETH_MQ_RX_VMDQ_FLAG | OVX_ETH_MQ_RX_DCB_FLAG,
	OVX_ETH_MQ_RX_VMDQ_DCB_RSS = OVX_ETH_MQ_RX_RSS_FLAG | OVX_ETH_MQ_RX_DCB_FLAG | OVX_ETH_MQ_RX_VMDQ_FLAG,
};

enum ovx_eth_tx_mq_mode {
	OVX_ETH_MQ_TX_NONE = 0,
	OVX_ETH_MQ_TX_DCB,
	OVX_ETH_MQ_TX_VMDQ_DCB,
	OVX_ETH_MQ_TX_VMDQ_ONLY,
};

/* ---- configuration records ------------------------------------------- */

/*
 * Receive mode. The legacy bit set mirrors `offloads`; ignore_offload_bitfield
 * says which of the two the caller filled (set: `offloads`).
 */
struct ovx_eth_rxmode {
	enum ovx_eth_rx_mq_mode mq_mode;
	uint32_t max_rx_pkt_len;
	uint16_t split_hdr_size;
	uint64_t offloads;
	uint16_t header_split : 1,   /* bit 0 */
		hw_ip_checksum : 1,  /* bit 1 */
		hw_vlan_filter : 1,  /* bit 2 */
		hw_vlan_strip : 1,   /* bit 3 */
		hw_vlan_extend : 1,  /* bit 4 */
		jumbo_frame : 1,     /* bit 5 */
		hw_strip_crc : 1,    /* bit 6 */
		enable_scatter : 1,  /* bit 7 */
		enable_lro : 1,      /* bit 8 */
		hw_timestamp : 1,    /* bit 9 */
		security : 1,        /* bit 10 */
		ignore_offload_bitfield : 1; /* bit 11 */
};

OVX_STATIC_ASSERT(offsetof(struct ovx_eth_rxmode, offloads) == 16, "receive offload word");
OVX_STATIC_ASSERT(sizeof(struct ovx_eth_rxmode) == 32, "legacy bits follow the offload word");

struct ovx_eth_txmode {
	enum ovx_eth_tx_mq_mode mq_mode;
	uint64_t offloads;
	uint16_t pvid;
	uint8_t hw_vlan_reject_tagged : 1,
		hw_vlan_reject_untagged : 1,
		hw_vlan_insert_pvid : 1;
};

struct ovx_eth_rss_conf {
	uint8_t *rss_key;    /* null: keep the driver's key */
	uint8_t rss_key_len; /* bytes */
	uint64_t rss_hf;
};

enum ovx_eth_nb_pools {
	OVX_ETH_8_POOLS = 8,
	OVX_ETH_16_POOLS = 16,
	OVX_ETH_32_POOLS = 32,
	OVX_ETH_64_POOLS = 64,
};

enum ovx_eth_nb_tcs {
	OVX_ETH_4_TCS = 4,
	OVX_ETH_8_TCS = 8,
};

struct ovx_eth_vmdq_pool_map {
	uint16_t vlan_id;
	uint64_t pools;
};

struct ovx_eth_vmdq_dcb_conf {
	enum ovx_eth_nb_pools nb_queue_pools;
	uint8_t enable_default_pool;
	uint8_t default_pool;
	uint8_t nb_pool_maps;
	struct ovx_eth_vmdq_pool_map pool_map[OVX_ETH_VMDQ_MAX_VLAN_FILTERS];
	uint8_t dcb_tc[OVX_ETH_DCB_NUM_USER_PRIORITIES];
};

struct ovx_eth_dcb_rx_conf {
	enum ovx_eth_nb_tcs nb_tcs;
	uint8_t dcb_tc[OVX_ETH_DCB_NUM_USER_PRIORITIES];
};

struct ovx_eth_vmdq_rx_conf {
	enum ovx_eth_nb_pools nb_queue_pools;
	uint8_t enable_default_pool;
	uint8_t default_pool;
	uint8_t enable_loop_back;
	uint8_t nb_pool_maps;
	uint32_t rx_mode;
	struct ovx_eth_vmdq_pool_map pool_map[OVX_ETH_VMDQ_MAX_VLAN_FILTERS];
};

struct ovx_eth_vmdq_dcb_tx_conf {
	enum ovx_eth_nb_pools nb_queue_pools;
	uint8_t dcb_tc[OVX_ETH_DCB_NUM_USER_PRIORITIES];
};

struct ovx_eth_dcb_tx_conf {
	enum ovx_eth_nb_tcs nb_tcs;
	uint8_t dcb_tc[OVX_ETH_DCB_NUM_USER_PRIORITIES];
};

struct ovx_eth_vmdq_tx_conf {
	enum ovx_eth_nb_pools nb_queue_pools;
};

/* Flow-director set-up: copied by the class, read only by the drivers that
 * program a flow director. */
struct ovx_eth_ipv4_flow_mask {
	uint32_t src_ip;
	uint32_t dst_ip;
	uint8_t tos;
	uint8_t ttl;
	uint8_t proto;
};

struct ovx_eth_ipv6_flow_mask {
	uint32_t src_ip[4];
	uint32_t dst_ip[4];
	uint8_t tc;
	uint8_t proto;
	uint8_t hop_limits;
};

struct ovx_eth_fdir_masks {
	uint16_t vlan_tci_mask;
	struct ovx_eth_ipv4_flow_mask ipv4_mask;
	struct ovx_eth_ipv6_flow_mask ipv6_mask;
	uint16_t src_port_mask;
	uint16_t dst_port_mask;
	uint8_t mac_addr_byte_mask;
	uint32_t tunnel_id_mask;
	uint8_t tunnel_type_mask;
};

#define OVX_ETH_FDIR_MAX_FLEXLEN 16
#define OVX_ETH_FDIR_FLEX_SETS 8
#define OVX_ETH_FDIR_FLEX_MASKS 24

struct ovx_eth_flex_payload_cfg {
	uint32_t type;
	uint16_t src_offset[OVX_ETH_FDIR_MAX_FLEXLEN];
};

struct ovx_eth_fdir_flex_mask {
	uint16_t flow_type;
	uint8_t mask[OVX_ETH_FDIR_MAX_FLEXLEN];
};

struct ovx_eth_fdir_flex_conf {
	uint16_t nb_payloads;
	uint16_t nb_flexmasks;
	struct ovx_eth_flex_payload_cfg flex_set[OVX_ETH_FDIR_FLEX_SETS];
	struct ovx_eth_fdir_flex_mask flex_mask[OVX_ETH_FDIR_FLEX_MASKS];
};

struct ovx_eth_fdir_conf {
	uint32_t mode;
	uint32_t pballoc;
	uint32_t status;
	uint8_t drop_queue;
	struct ovx_eth_fdir_masks mask;
	struct ovx_eth_fdir_flex_conf flex_conf;
};

/* Interrupts a port is asked for. */
struct ovx_eth_intr_conf {
	uint32_t lsc : 1; /* link-state change */
	uint32_t rxq : 1; /* receive queues */
	uint32_t rmv : 1; /* device removal */
};
OVX_STATIC_ASSERT(sizeof(struct ovx_eth_intr_conf) == 4, "intr_conf is one 32-bit word");

struct ovx_eth_conf {
	uint32_t link_speeds;
	struct ovx_eth_rxmode rxmode;
	struct ovx_eth_txmode txmode;
	uint32_t lpbk_mode;
	struct {
		struct ovx_eth_rss_conf rss_conf;
		struct ovx_eth_vmdq_dcb_conf vmdq_dcb_conf;
		struct ovx_eth_dcb_rx_conf dcb_rx_conf;
		struct ovx_eth_vmdq_rx_conf vmdq_rx_conf;
	} rx_adv_conf;
	union {
		struct ovx_eth_vmdq_dcb_tx_conf vmdq_dcb_tx_conf;
		struct ovx_eth_dcb_tx_conf dcb_tx_conf;
		struct ovx_eth_vmdq_tx_conf vmdq_tx_conf;
	} tx_adv_conf;
	uint32_t dcb_capability_en;
	struct ovx_eth_fdir_conf fdir_conf;
	struct ovx_eth_intr_conf intr_conf;
};

struct ovx_eth_rxconf {
	uint8_t pthresh;
	uint8_t hthresh;
	uint8_t wthresh;
	uint16_t rx_free_thresh;
	uint8_t rx_drop_en;
	uint8_t rx_deferred_start;
	uint64_t offloads;
};

struct ovx_eth_txconf {
	uint8_t pthresh;
	uint8_t hthresh;
	uint8_t wthresh;
	uint16_t tx_rs_thresh;
	uint16_t tx_free_thresh;
	uint32_t txq_flags;
	uint8_t tx_deferred_start;
	uint64_t offloads;
};

struct ovx_eth_desc_lim {
	uint16_t nb_max;
	uint16_t nb_min;
	uint16_t nb_align;
	uint16_t nb_seg_max;
	uint16_t nb_mtu_seg_max;
};

struct ovx_eth_dev_info {
	struct ovx_device *device;
	const char *driver_name;
	uint32_t if_index;
	uint32_t min_rx_bufsize;
	uint32_t max_rx_pktlen;
	uint16_t max_rx_queues;
	uint16_t max_tx_queues;
	uint32_t max_mac_addrs;
	uint32_t max_hash_mac_addrs;
	uint16_t max_vfs;
	uint16_t max_vmdq_pools;
	uint64_t rx_offload_capa;
	uint64_t tx_offload_capa;
	uint64_t rx_queue_offload_capa;
	uint64_t tx_queue_offload_capa;
	uint16_t reta_size;
	uint8_t hash_key_size;
	uint64_t flow_type_rss_offloads;
	struct ovx_eth_rxconf default_rxconf;
	struct ovx_eth_txconf default_txconf;
	uint16_t vmdq_queue_base;
	uint16_t vmdq_queue_num;
	uint16_t vmdq_pool_base;
	struct ovx_eth_desc_lim rx_desc_lim;
	struct ovx_eth_desc_lim tx_desc_lim;
	uint32_t speed_capa;
	uint16_t nb_rx_queues;
	uint16_t nb_tx_queues;
};

/* Queue information (filled by rxq_info_get / txq_info_get, zeroed first). */
struct ovx_eth_rxq_info {
	struct ovx_mempool *mp;
	struct ovx_eth_rxconf conf;
	uint8_t scattered_rx;
	uint16_t nb_desc;
};

struct ovx_eth_txq_info {
	struct ovx_eth_txconf conf;
	uint16_t nb_desc;
};

/* ---- statistics ------------------------------------------------------ */

struct ovx_eth_stats {
	uint64_t ipackets;
	uint64_t opackets;
	uint64_t ibytes;
	uint64_t obytes;
	uint64_t imissed;
	uint64_t ierrors;
	uint64_t oerrors;
	uint64_t rx_nombuf;
	uint64_t q_ipackets[OVX_ETHDEV_QUEUE_STAT_CNTRS];
	uint64_t q_opackets[OVX_ETHDEV_QUEUE_STAT_CNTRS];
	uint64_t q_ibytes[OVX_ETHDEV_QUEUE_STAT_CNTRS];
	uint64_t q_obytes[OVX_ETHDEV_QUEUE_STAT_CNTRS];
	uint64_t q_errors[OVX_ETHDEV_QUEUE_STAT_CNTRS];
};

struct ovx_eth_xstat {
	uint64_t id;
	uint64_t value;
};

struct ovx_eth_xstat_name {
	char name[OVX_ETH_XSTATS_NAME_SIZE];
};

/* ---- control records ------------------------------------------------- */

enum ovx_eth_fc_mode {
	OVX_FC_NONE = 0,
	OVX_FC_RX_PAUSE,
	OVX_FC_TX_PAUSE,
	OVX_FC_FULL,
};

struct ovx_eth_fc_conf {
	uint32_t high_water;
	uint32_t low_water;
	uint16_t pause_time;
	uint16_t send_xon; /* 0 or 1 */
	enum ovx_eth_fc_mode mode;
	uint8_t mac_ctrl_frame_fwd;
	uint8_t autoneg;
};

struct ovx_eth_pfc_conf {
	struct ovx_eth_fc_conf fc;
	uint8_t priority; /* 0 to 7 */
};

/* Entry i of a redirection table of n entries is reta[i % 64] of group i / 64. */
struct ovx_eth_rss_reta_entry64 {
	uint64_t mask;
	uint16_t reta[OVX_ETH_RETA_GROUP_SIZE];
};

#define OVX_ETH_MIRROR_VIRTUAL_POOL_UP 0x01
#define OVX_ETH_MIRROR_UPLINK_PORT 0x02
#define OVX_ETH_MIRROR_DOWNLINK_PORT 0x04
#define OVX_ETH_MIRROR_VLAN 0x08
#define OVX_ETH_MIRROR_VIRTUAL_POOL_DOWN 0x10
#define OVX_ETH_MIRROR_MAX_VLANS 64

struct ovx_eth_vlan_mirror {
	uint64_t vlan_mask;
	uint16_t vlan_id[OVX_ETH_MIRROR_MAX_VLANS];
};

struct ovx_eth_mirror_conf {
	uint8_t rule_type;
	uint8_t dst_pool; /* 0 to 63 */
	uint64_t pool_mask;
	struct ovx_eth_vlan_mirror vlan;
};

enum ovx_eth_tunnel_type {
	OVX_TUNNEL_TYPE_NONE = 0,
	OVX_TUNNEL_TYPE_VXLAN,
	OVX_TUNNEL_TYPE_GENEVE,
	OVX_TUNNEL_TYPE_TEREDO,
	OVX_TUNNEL_TYPE_NVGRE,
	OVX_TUNNEL_TYPE_IP_IN_GRE,
	OVX_L2_TUNNEL_TYPE_E_TAG,
	OVX_TUNNEL_TYPE_MAX,
};

struct ovx_eth_udp_tunnel {
	uint16_t udp_port;
	uint8_t prot_type; /* ovx_eth_tunnel_type */
};

struct ovx_eth_l2_tunnel_conf {
	enum ovx_eth_tunnel_type l2_tunnel_type;
	uint16_t ether_type;
	uint32_t tunnel_id;
	uint16_t vf_id;
	uint32_t pool;
};

#define OVX_ETH_L2_TUNNEL_ENABLE_MASK 0x00000001
#define OVX_ETH_L2_TUNNEL_INSERTION_MASK 0x00000002
#define OVX_ETH_L2_TUNNEL_STRIPPING_MASK 0x00000004
#define OVX_ETH_L2_TUNNEL_FORWARDING_MASK 0x00000008

enum ovx_vlan_type {
	OVX_ETH_VLAN_TYPE_UNKNOWN = 0,
	OVX_ETH_VLAN_TYPE_INNER,
	OVX_ETH_VLAN_TYPE_OUTER,
	OVX_ETH_VLAN_TYPE_MAX,
};

/* VLAN offload bits of set/get_vlan_offload and of vlan_offload_set's mask. */
#define OVX_ETH_VLAN_STRIP_OFFLOAD 0x0001
#define OVX_ETH_VLAN_FILTER_OFFLOAD 0x0002
#define OVX_ETH_VLAN_EXTEND_OFFLOAD 0x0004
#define OVX_ETH_VLAN_STRIP_MASK 0x0001
#define OVX_ETH_VLAN_FILTER_MASK 0x0002
#define OVX_ETH_VLAN_EXTEND_MASK 0x0004

/* Register dump, EEPROM access: filled by the driver. */
struct ovx_dev_reg_info {
	void *data;
	uint32_t offset;
	uint32_t length;
	uint32_t width;
	uint32_t version;
};

struct ovx_dev_eeprom_info {
	void *data;
	uint32_t offset;
	uint32_t length;
	uint32_t magic;
};

#define OVX_ETH_DCB_NUM_TCS 8
#define OVX_ETH_MAX_VMDQ_POOL_DCB 64

struct ovx_eth_dcb_tc_queue_mapping {
	struct {
		uint8_t base;
		uint8_t nb_queue;
	} tc_rxq[OVX_ETH_MAX_VMDQ_POOL_DCB][OVX_ETH_DCB_NUM_TCS];
	struct {
		uint8_t base;
		uint8_t nb_queue;
	} tc_txq[OVX_ETH_MAX_VMDQ_POOL_DCB][OVX_ETH_DCB_NUM_TCS];
};

struct ovx_eth_dcb_info {
	uint8_t nb_tcs;
	uint8_t prio_tc[OVX_ETH_DCB_NUM_USER_PRIORITIES];
	uint8_t tc_bws[OVX_ETH_DCB_NUM_TCS];
	struct ovx_eth_dcb_tc_queue_mapping tc_queue;
};

/* Legacy filter interface (filter_ctrl). */
enum ovx_filter_type {
	OVX_ETH_FILTER_NONE = 0,
	OVX_ETH_FILTER_MACVLAN,
	OVX_ETH_FILTER_ETHERTYPE,
	OVX_ETH_FILTER_FLEXIBLE,
	OVX_ETH_FILTER_SYN,
	OVX_ETH_FILTER_NTUPLE,
	OVX_ETH_FILTER_TUNNEL,
	OVX_ETH_FILTER_FDIR,
	OVX_ETH_FILTER_HASH,
	OVX_ETH_FILTER_L2_TUNNEL,
	OVX_ETH_FILTER_GENERIC, /* 10: hands out the flow operations */
	OVX_ETH_FILTER_MAX,
};

enum ovx_filter_op {
	OVX_ETH_FILTER_NOP = 0,
	OVX_ETH_FILTER_ADD,
	OVX_ETH_FILTER_UPDATE,
	OVX_ETH_FILTER_DELETE,
	OVX_ETH_FILTER_FLUSH,
	OVX_ETH_FILTER_GET, /* 5 */
	OVX_ETH_FILTER_SET,
	OVX_ETH_FILTER_INFO,
	OVX_ETH_FILTER_STATS,
	OVX_ETH_FILTER_OP_MAX,
};

/* ---- events and callbacks -------------------------------------------- */

enum ovx_eth_event_type {
	OVX_ETH_EVENT_UNKNOWN = 0,
	OVX_ETH_EVENT_INTR_LSC = 1,
	OVX_ETH_EVENT_QUEUE_STATE = 2,
	OVX_ETH_EVENT_INTR_RESET = 3,
	OVX_ETH_EVENT_VF_MBOX = 4,
	OVX_ETH_EVENT_MACSEC = 5,
	OVX_ETH_EVENT_INTR_RMV = 6,
	OVX_ETH_EVENT_MAX,
};

typedef int (*ovx_eth_dev_cb_fn)(uint16_t port_id, enum ovx_eth_event_type event, void *cb_arg,
				 void *ret_param);

/* An event callback entry; the argument all ones matches any on unregister. */
#define OVX_ETH_CB_ARG_ANY ((void *)-1)

struct ovx_eth_dev_callback {
	TAILQ_ENTRY(ovx_eth_dev_callback) next;
	ovx_eth_dev_cb_fn cb_fn;
	void *cb_arg;
	void *ret_param;
	enum ovx_eth_event_type event;
	uint32_t active; /* 1 while the callback runs */
};
TAILQ_HEAD(ovx_eth_dev_cb_list, ovx_eth_dev_callback);

typedef uint16_t (*ovx_rx_callback_fn)(uint16_t port_id, uint16_t queue, struct ovx_mbuf *pkts[],
				       uint16_t nb_pkts, uint16_t max_pkts, void *user_param);
typedef uint16_t (*ovx_tx_callback_fn)(uint16_t port_id, uint16_t queue, struct ovx_mbuf *pkts[],
				       uint16_t nb_pkts, void *user_param);

/*
 * One entry of a post-receive or pre-transmit list. Lists are read by the
 * data path without a lock: `next` is published with release order and read
 * with acquire order, and a removed entry keeps its `next`.
 */
struct ovx_eth_rxtx_callback {
	struct ovx_eth_rxtx_callback *next;
	union {
		ovx_rx_callback_fn rx;
		ovx_tx_callback_fn tx;
	} fn;
	void *param;
};

/* ---- the two port records -------------------------------------------- */

typedef uint16_t (*eth_rx_burst_t)(void *rxq, struct ovx_mbuf **rx_pkts, uint16_t nb_pkts);
typedef uint16_t (*eth_tx_burst_t)(void *txq, struct ovx_mbuf **tx_pkts, uint16_t nb_pkts);
typedef uint16_t (*eth_tx_prep_t)(void *txq, struct ovx_mbuf **tx_pkts, uint16_t nb_pkts);

enum ovx_eth_dev_state {
	OVX_ETH_DEV_UNUSED = 0,
	OVX_ETH_DEV_ATTACHED = 1,
	OVX_ETH_DEV_DEFERRED = 2,
};
OVX_STATIC_ASSERT(sizeof(enum ovx_eth_dev_state) == 4, "port state is 32-bit");

/* dev_flags */
#define OVX_ETH_DEV_INTR_LSC 0x0002
#define OVX_ETH_DEV_BONDED_SLAVE 0x0004
#define OVX_ETH_DEV_INTR_RMV 0x0008

/* rx_queue_state / tx_queue_state */
#define OVX_ETH_QUEUE_STATE_STOPPED 0
#define OVX_ETH_QUEUE_STATE_STARTED 1

struct ovx_eth_dev_sriov {
	uint8_t active;          /* pools in use, 0 when off */
	uint8_t queues_per_pool;
	uint16_t default_vmdq_index;
	uint16_t default_pool_queue_base;
};

/*
 * The shared part of a port: 32 records back to back in the zone
 * "ovx_eth_dev_data", indexed by port id. An empty name marks a free record.
 *
 *   field                      written by                    read by
 *   name, port_id, mtu         class (allocate, set_mtu)     everyone
 *   rx/tx_queues, nb_*_queues  class (arrays), driver (objs) burst calls, driver
 *   conf                       class (configure, VLAN calls) driver, class
 *   link                       driver (64-bit CAS)           any thread, atomically
 *   mac_addrs, mac_pool_sel    driver allocates, class fills control thread
 *   mode bits, dev_started     class; scattered_rx/lro driver control thread
 *   rx/tx_queue_state          driver                        class
 *   rx_mbuf_alloc_failed       driver's receive path         statistics
 *   dev_flags, kdrv, numa_node driver at probe               class
 *
 * Only the primary writes it (secondaries bind to it by name); every
 * pointer in it leads to hugepage memory.
 */
struct __ovx_cache_aligned ovx_eth_dev_data {
	char name[OVX_ETH_NAME_MAX_LEN];
	void **rx_queues;               /* class: array; driver: its queue objects */
	void **tx_queues;
	uint16_t nb_rx_queues;
	uint16_t nb_tx_queues;
	struct ovx_eth_dev_sriov sriov;
	void *dev_private;              /* driver */
	struct ovx_eth_link link;       /* driver's link_update; atomic 64-bit */
	struct ovx_eth_conf conf;       /* class: last configure */
	uint16_t mtu;
	uint32_t min_rx_buf_size;
	uint64_t rx_mbuf_alloc_failed;  /* driver's receive path */
	struct ovx_ether_addr *mac_addrs; /* driver allocates max_mac_addrs entries */
	uint64_t mac_pool_sel[OVX_ETH_MAC_POOL_SEL_WORDS];
	struct ovx_ether_addr *hash_mac_addrs;
	uint16_t port_id;
	uint8_t promiscuous : 1,
		scattered_rx : 1,
		all_multicast : 1,
		dev_started : 1,
		lro : 1;
	uint8_t rx_queue_state[OVX_MAX_QUEUES_PER_PORT];
	uint8_t tx_queue_state[OVX_MAX_QUEUES_PER_PORT];
	uint32_t dev_flags;
	uint32_t kdrv;                  /* enum ovx_kernel_driver (ovx_dev.h) */
	int numa_node;
	uint64_t vlan_filter_ids[64];
};
OVX_STATIC_ASSERT(offsetof(struct ovx_eth_dev_data, name) == 0, "port name first");
OVX_STATIC_ASSERT(offsetof(struct ovx_eth_dev_data, rx_queues) == 64, "queue arrays after the name");
OVX_STATIC_ASSERT(offsetof(struct ovx_eth_dev_data, link) % 8 == 0, "the link word is aligned");

/*
 * The per-process part of a port. The burst functions come first so that
 * the data path touches one cache line before the queue's callback head.
 */
struct __ovx_cache_aligned ovx_eth_dev {
	eth_rx_burst_t rx_burst;
	eth_tx_burst_t tx_burst;
	eth_tx_prep_t tx_prepare;
	struct ovx_eth_dev_data *data;
	const struct eth_dev_ops *dev_ops;
	struct ovx_device *device;
	struct ovx_intr_handle *intr_handle;
	struct ovx_eth_dev_cb_list event_callbacks;
	struct ovx_eth_rxtx_callback *rx_callbacks[OVX_MAX_QUEUES_PER_PORT];
	struct ovx_eth_rxtx_callback *tx_callbacks[OVX_MAX_QUEUES_PER_PORT];
	enum ovx_eth_dev_state state;
	struct ovx_security_ctx *security_ctx;
};
OVX_STATIC_ASSERT(offsetof(struct ovx_eth_dev, rx_burst) == 0, "burst functions first");
OVX_STATIC_ASSERT(offsetof(struct ovx_eth_dev, data) == 24, "data after the burst functions");

extern struct ovx_eth_dev ovx_eth_devices[OVX_MAX_ETHPORTS];

/* ---- registry -------------------------------------------------------- */

int ovx_eth_dev_is_valid_port(uint16_t port_id);
int ovx_eth_dev_socket_id(uint16_t port_id);
void *ovx_eth_dev_get_sec_ctx(uint8_t port_id);
uint16_t ovx_eth_dev_count(void);
uint16_t ovx_eth_find_next(uint16_t port_id);
int ovx_eth_dev_get_name_by_port(uint16_t port_id, char *name);
/* The attached port of exactly that name, else the first whose name begins
 * with it; 0, -22 for null arguments, -19 when none matches. */
int ovx_eth_dev_get_port_by_name(const char *name, uint16_t *port_id);
int ovx_eth_dev_attach(const char *devargs, uint16_t *port_id);
int ovx_eth_dev_detach(uint16_t port_id, char *devname);

#define OVX_ETH_FOREACH_DEV(p) \
	for ((p) = ovx_eth_find_next(0); (unsigned)(p) < OVX_MAX_ETHPORTS; (p) = ovx_eth_find_next((p) + 1))

/* ---- configuration, queues, start and stop --------------------------- */

uint32_t ovx_eth_speed_bitflag(uint32_t speed, int duplex);
int ovx_eth_dev_configure(uint16_t port_id, uint16_t nb_rx_queue, uint16_t nb_tx_queue,
			  const struct ovx_eth_conf *eth_conf);
int ovx_eth_rx_queue_setup(uint16_t port_id, uint16_t rx_queue_id, uint16_t nb_rx_desc,
			   unsigned int socket_id, const struct ovx_eth_rxconf *rx_conf,
			   struct ovx_mempool *mb_pool);
int ovx_eth_tx_queue_setup(uint16_t port_id, uint16_t tx_queue_id, uint16_t nb_tx_desc,
			   unsigned int socket_id, const struct ovx_eth_txconf *tx_conf);
/*
 * Starts the port, then replays its MAC addresses and modes into the driver.
 * -95 after a successful start means the driver cannot report its link (no
 * link_update and no link-state interrupts): the port IS started, and must be
 * stopped by the caller like any other started port.
 */
int ovx_eth_dev_start(uint16_t port_id);
void ovx_eth_dev_stop(uint16_t port_id);
void ovx_eth_dev_close(uint16_t port_id);
int ovx_eth_dev_reset(uint16_t port_id);
int ovx_eth_dev_set_link_up(uint16_t port_id);
int ovx_eth_dev_set_link_down(uint16_t port_id);
void ovx_eth_link_get(uint16_t port_id, struct ovx_eth_link *link);
void ovx_eth_link_get_nowait(uint16_t port_id, struct ovx_eth_link *link);
int ovx_eth_dev_rx_queue_start(uint16_t port_id, uint16_t rx_queue_id);
int ovx_eth_dev_rx_queue_stop(uint16_t port_id, uint16_t rx_queue_id);
int ovx_eth_dev_tx_queue_start(uint16_t port_id, uint16_t tx_queue_id);
int ovx_eth_dev_tx_queue_stop(uint16_t port_id, uint16_t tx_queue_id);
void ovx_eth_dev_info_get(uint16_t port_id, struct ovx_eth_dev_info *dev_info);
int ovx_eth_dev_adjust_nb_rx_tx_desc(uint16_t port_id, uint16_t *nb_rx_desc, uint16_t *nb_tx_desc);

/* The two offload forms of the receive mode, made to agree (the flag word
 * from the legacy bits, or bits 0-10 of the legacy set from the flags). */
void ovx_eth_convert_rx_offload_bitfield(const struct ovx_eth_rxmode *rxmode, uint64_t *rx_offloads);
void ovx_eth_convert_rx_offloads(uint64_t rx_offloads, struct ovx_eth_rxmode *rxmode);

/* ---- burst calls ----------------------------------------------------- */

/*
 * Receives up to nb_pkts packets from a queue and runs the queue's
 * post-receive callbacks over them. No checks: port and queue must be valid
 * and set up.
 */
static inline uint16_t ovx_eth_rx_burst(uint16_t port_id, uint16_t queue_id, struct ovx_mbuf **rx_pkts,
					const uint16_t nb_pkts)
{
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	uint16_t nb_rx = (*dev->rx_burst)(dev->data->rx_queues[queue_id], rx_pkts, nb_pkts);
	struct ovx_eth_rxtx_callback *cb = __atomic_load_n(&dev->rx_callbacks[queue_id], __ATOMIC_ACQUIRE);

	if (__builtin_expect(cb != NULL, 0)) {
		do {
			nb_rx = cb->fn.rx(port_id, queue_id, rx_pkts, nb_rx, nb_pkts, cb->param);
			cb = __atomic_load_n(&cb->next, __ATOMIC_ACQUIRE);
		} while (cb != NULL);
	}
	return nb_rx;
}

/*
 * Runs the queue's pre-transmit callbacks and hands the packets to the
 * driver; returns how many it accepted (the rest stay the caller's).
 */
static inline uint16_t ovx_eth_tx_burst(uint16_t port_id, uint16_t queue_id, struct ovx_mbuf **tx_pkts,
					uint16_t nb_pkts)
{
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	struct ovx_eth_rxtx_callback *cb = __atomic_load_n(&dev->tx_callbacks[queue_id], __ATOMIC_ACQUIRE);

	if (__builtin_expect(cb != NULL, 0)) {
		do {
			nb_pkts = cb->fn.tx(port_id, queue_id, tx_pkts, nb_pkts, cb->param);
			cb = __atomic_load_n(&cb->next, __ATOMIC_ACQUIRE);
		} while (cb != NULL);
	}
	return (*dev->tx_burst)(dev->data->tx_queues[queue_id], tx_pkts, nb_pkts);
}

/* ---- callback lists -------------------------------------------------- */

void *ovx_eth_add_rx_callback(uint16_t port_id, uint16_t queue_id, ovx_rx_callback_fn fn, void *user_param);
void *ovx_eth_add_first_rx_callback(uint16_t port_id, uint16_t queue_id, ovx_rx_callback_fn fn,
				    void *user_param);
void *ovx_eth_add_tx_callback(uint16_t port_id, uint16_t queue_id, ovx_tx_callback_fn fn, void *user_param);
/* The entry is unlinked, not freed: free it once no lcore can be inside a
 * burst call on that queue. */
int ovx_eth_remove_rx_callback(uint16_t port_id, uint16_t queue_id, const struct ovx_eth_rxtx_callback *user_cb);
int ovx_eth_remove_tx_callback(uint16_t port_id, uint16_t queue_id, const struct ovx_eth_rxtx_callback *user_cb);

int ovx_eth_dev_callback_register(uint16_t port_id, enum ovx_eth_event_type event, ovx_eth_dev_cb_fn cb_fn,
				  void *cb_arg);
int ovx_eth_dev_callback_unregister(uint16_t port_id, enum ovx_eth_event_type event,
				    ovx_eth_dev_cb_fn cb_fn, void *cb_arg);

/* ---- transmit buffer ------------------------------------------------- */

typedef void (*buffer_tx_error_fn)(struct ovx_mbuf **unsent, uint16_t count, void *userdata);

struct ovx_eth_dev_tx_buffer {
	buffer_tx_error_fn error_callback;
	void *error_userdata;
	uint16_t size;   /* capacity */
	uint16_t length; /* packets held */
	struct ovx_mbuf *pkts[];
};

#define OVX_ETH_TX_BUFFER_SIZE(sz) (sizeof(struct ovx_eth_dev_tx_buffer) + (sz) * sizeof(struct ovx_mbuf *))

int ovx_eth_tx_buffer_init(struct ovx_eth_dev_tx_buffer *buffer, uint16_t size);
int ovx_eth_tx_buffer_set_err_callback(struct ovx_eth_dev_tx_buffer *buffer, buffer_tx_error_fn callback,
				       void *userdata);
void ovx_eth_tx_buffer_drop_callback(struct ovx_mbuf **pkts, uint16_t unsent, void *userdata);
void ovx_eth_tx_buffer_count_callback(struct ovx_mbuf **pkts, uint16_t unsent, void *userdata);

/* Sends what the buffer holds; packets the driver refuses go to the error
 * callback. Returns the number sent. */
static inline uint16_t ovx_eth_tx_buffer_flush(uint16_t port_id, uint16_t queue_id,
					       struct ovx_eth_dev_tx_buffer *buffer)
{
	uint16_t to_send = buffer->length;

	if (to_send == 0)
		return 0;
	uint16_t sent = ovx_eth_tx_burst(port_id, queue_id, buffer->pkts, to_send);
	buffer->length = 0;
	if (__builtin_expect(sent != to_send, 0))
		buffer->error_callback(&buffer->pkts[sent], (uint16_t)(to_send - sent), buffer->error_userdata);
	return sent;
}

/* Adds one packet; flushes when the buffer is full. Returns the number sent. */
static inline uint16_t ovx_eth_tx_buffer(uint16_t port_id, uint16_t queue_id,
					 struct ovx_eth_dev_tx_buffer *buffer, struct ovx_mbuf *tx_pkt)
{
	buffer->pkts[buffer->length++] = tx_pkt;
	if (buffer->length < buffer->size)
		return 0;
	return ovx_eth_tx_buffer_flush(port_id, queue_id, buffer);
}

/* ---- statistics ------------------------------------------------------ */

int ovx_eth_stats_get(uint16_t port_id, struct ovx_eth_stats *stats);
int ovx_eth_stats_reset(uint16_t port_id);
int ovx_eth_xstats_get_names(uint16_t port_id, struct ovx_eth_xstat_name *xstats_names, unsigned int size);
int ovx_eth_xstats_get(uint16_t port_id, struct ovx_eth_xstat *xstats, unsigned int n);
int ovx_eth_xstats_get_names_by_id(uint16_t port_id, struct ovx_eth_xstat_name *xstats_names,
				   unsigned int size, const uint64_t *ids);
int ovx_eth_xstats_get_by_id(uint16_t port_id, const uint64_t *ids, uint64_t *values, unsigned int size);
int ovx_eth_xstats_get_id_by_name(uint16_t port_id, const char *xstat_name, uint64_t *id);
void ovx_eth_xstats_reset(uint16_t port_id);
int ovx_eth_dev_set_rx_queue_stats_mapping(uint16_t port_id, uint16_t rx_queue_id, uint8_t stat_idx);
int ovx_eth_dev_set_tx_queue_stats_mapping(uint16_t port_id, uint16_t tx_queue_id, uint8_t stat_idx);

/* ---- control operations ---------------------------------------------- */

void ovx_eth_promiscuous_enable(uint16_t port_id);
void ovx_eth_promiscuous_disable(uint16_t port_id);
int ovx_eth_promiscuous_get(uint16_t port_id);
void ovx_eth_allmulticast_enable(uint16_t port_id);
void ovx_eth_allmulticast_disable(uint16_t port_id);
int ovx_eth_allmulticast_get(uint16_t port_id);
void ovx_eth_macaddr_get(uint16_t port_id, struct ovx_ether_addr *mac_addr);
int ovx_eth_dev_get_mtu(uint16_t port_id, uint16_t *mtu);
int ovx_eth_dev_set_mtu(uint16_t port_id, uint16_t mtu);
int ovx_eth_dev_mac_addr_add(uint16_t port_id, struct ovx_ether_addr *mac_addr, uint32_t pool);
int ovx_eth_dev_mac_addr_remove(uint16_t port_id, struct ovx_ether_addr *mac_addr);
int ovx_eth_dev_default_mac_addr_set(uint16_t port_id, struct ovx_ether_addr *mac_addr);
int ovx_eth_dev_set_mc_addr_list(uint16_t port_id, struct ovx_ether_addr *mc_addr_set, uint32_t nb_mc_addr);
int ovx_eth_dev_uc_hash_table_set(uint16_t port_id, struct ovx_ether_addr *addr, uint8_t on);
int ovx_eth_dev_uc_all_hash_table_set(uint16_t port_id, uint8_t on);
int ovx_eth_dev_vlan_filter(uint16_t port_id, uint16_t vlan_id, int on);
int ovx_eth_dev_set_vlan_strip_on_queue(uint16_t port_id, uint16_t rx_queue_id, int on);
int ovx_eth_dev_set_vlan_ether_type(uint16_t port_id, enum ovx_vlan_type vlan_type, uint16_t tag_type);
int ovx_eth_dev_set_vlan_offload(uint16_t port_id, int offload_mask);
int ovx_eth_dev_get_vlan_offload(uint16_t port_id);
int ovx_eth_dev_set_vlan_pvid(uint16_t port_id, uint16_t pvid, int on);
int ovx_eth_dev_flow_ctrl_get(uint16_t port_id, struct ovx_eth_fc_conf *fc_conf);
int ovx_eth_dev_flow_ctrl_set(uint16_t port_id, struct ovx_eth_fc_conf *fc_conf);
int ovx_eth_dev_priority_flow_ctrl_set(uint16_t port_id, struct ovx_eth_pfc_conf *pfc_conf);
int ovx_eth_dev_rss_reta_update(uint16_t port_id, struct ovx_eth_rss_reta_entry64 *reta_conf,
				uint16_t reta_size);
int ovx_eth_dev_rss_reta_query(uint16_t port_id, struct ovx_eth_rss_reta_entry64 *reta_conf,
			       uint16_t reta_size);
int ovx_eth_dev_rss_hash_update(uint16_t port_id, struct ovx_eth_rss_conf *rss_conf);
int ovx_eth_dev_rss_hash_conf_get(uint16_t port_id, struct ovx_eth_rss_conf *rss_conf);
int ovx_eth_dev_udp_tunnel_port_add(uint16_t port_id, struct ovx_eth_udp_tunnel *tunnel_udp);
int ovx_eth_dev_udp_tunnel_port_delete(uint16_t port_id, struct ovx_eth_udp_tunnel *tunnel_udp);
int ovx_eth_dev_l2_tunnel_eth_type_conf(uint16_t port_id, struct ovx_eth_l2_tunnel_conf *l2_tunnel);
int ovx_eth_dev_l2_tunnel_offload_set(uint16_t port_id, struct ovx_eth_l2_tunnel_conf *l2_tunnel,
				      uint32_t mask, uint8_t en);
int ovx_eth_mirror_rule_set(uint16_t port_id, struct ovx_eth_mirror_conf *mirror_conf, uint8_t rule_id,
			    uint8_t on);
int ovx_eth_mirror_rule_reset(uint16_t port_id, uint8_t rule_id);
int ovx_eth_set_queue_rate_limit(uint16_t port_id, uint16_t queue_idx, uint16_t tx_rate);
int ovx_eth_led_on(uint16_t port_id);
int ovx_eth_led_off(uint16_t port_id);
int ovx_eth_dev_get_reg_info(uint16_t port_id, struct ovx_dev_reg_info *info);
int ovx_eth_dev_get_eeprom_length(uint16_t port_id);
int ovx_eth_dev_get_eeprom(uint16_t port_id, struct ovx_dev_eeprom_info *info);
int ovx_eth_dev_set_eeprom(uint16_t port_id, struct ovx_dev_eeprom_info *info);
int ovx_eth_timesync_enable(uint16_t port_id);
int ovx_eth_timesync_disable(uint16_t port_id);
int ovx_eth_timesync_read_rx_timestamp(uint16_t port_id, struct timespec *timestamp, uint32_t flags);
int ovx_eth_timesync_read_tx_timestamp(uint16_t port_id, struct timespec *timestamp);
int ovx_eth_timesync_adjust_time(uint16_t port_id, int64_t delta);
int ovx_eth_timesync_read_time(uint16_t port_id, struct timespec *time);
int ovx_eth_timesync_write_time(uint16_t port_id, const struct timespec *time);
int ovx_eth_dev_get_dcb_info(uint16_t port_id, struct ovx_eth_dcb_info *dcb_info);
int ovx_eth_dev_filter_supported(uint16_t port_id, enum ovx_filter_type filter_type);
int ovx_eth_dev_filter_ctrl(uint16_t port_id, enum ovx_filter_type filter_type, enum ovx_filter_op filter_op,
			    void *arg);
int ovx_eth_dev_fw_version_get(uint16_t port_id, char *fw_version, size_t fw_size);
int ovx_eth_rx_queue_info_get(uint16_t port_id, uint16_t queue_id, struct ovx_eth_rxq_info *qinfo);
int ovx_eth_tx_queue_info_get(uint16_t port_id, uint16_t queue_id, struct ovx_eth_txq_info *qinfo);
int ovx_eth_tx_done_cleanup(uint16_t port_id, uint16_t queue_id, uint32_t free_cnt);
int ovx_eth_dev_get_supported_ptypes(uint16_t port_id, uint32_t ptype_mask, uint32_t *ptypes, int num);
int ovx_eth_dev_rx_intr_enable(uint16_t port_id, uint16_t queue_id);
int ovx_eth_dev_rx_intr_disable(uint16_t port_id, uint16_t queue_id);
int ovx_eth_dev_rx_intr_ctl(uint16_t port_id, int epfd, int op, void *data);
int ovx_eth_dev_rx_intr_ctl_q(uint16_t port_id, uint16_t queue_id, int epfd, int op, void *data);
int ovx_eth_dev_pool_ops_supported(uint16_t port_id, const char *pool);

/* Receive profiling hook, run at the end of a successful configure. */
int __ovx_eth_profile_rx_init(uint16_t port_id, struct ovx_eth_dev *dev);

#ifdef __cplusplus
}
#endif

#endif /* OVX_ETHDEV_H */
