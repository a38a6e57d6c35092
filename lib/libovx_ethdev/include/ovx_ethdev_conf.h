/*
 * Configuration records of the Ethernet class: the port configuration and
 * its receive/transmit modes, queue set-up, device information, flow
 * control, redirection tables, mirroring, VLAN, register/EEPROM access and
 * DCB. Each is filled by the caller (or, for information records, by the
 * driver) and copied by the class.
 */
#ifndef OVX_ETHDEV_CONF_H
#define OVX_ETHDEV_CONF_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_common.h"
#include "ovx_ethdev_filter.h"
#include "ovx_ethdev_types.h"

OVX_EXTERN_C_BEGIN

struct ovx_device;
struct ovx_mempool;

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
struct ovx_eth_dev_reg_info {
	void *data;
	uint32_t offset;
	uint32_t length;
	uint32_t width;
	uint32_t version;
};

struct ovx_eth_eeprom_access {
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

OVX_EXTERN_C_END

#endif /* OVX_ETHDEV_CONF_H */
