/*
 * The 40 GbE PF port: its private record (i40e_adapter, holding the
 * hardware record and the PF state), the switch objects it builds (VSIs,
 * VEBs) with the two resource pools they draw from, and the functions the
 * port's files share.
 *
 *   i40e_pf_args.cpp  device arguments and the queue and VSI budget
 *   i40e_pool.cpp     the best-fit range allocator of queue pairs and vectors
 *   i40e_vsi.cpp      VEBs, VSIs, their traffic-class queue mapping, bandwidth
 *   i40e_link.cpp     link refresh, link up and down, PHY-type sync
 *   i40e_intr.cpp     interrupt 0, its handler, queue-to-vector binding
 *
 *   i40e_adapter (port private data, hugepage heap)
 *   +-----------+------------------+-----------------------------+
 *   | hw        | eth_dev          | pf: flags, budget, pools,   |
 *   | (base/)   | (the port)       | main VSI, argument choices  |
 *   +-----------+------------------+-----------------------------+
 *
 * Everything here is written by the control thread (probe, configure,
 * close) and, for the link word and admin events, by the interrupt thread
 * through the admin-queue locks; nothing here is reached from a burst.
 * Internal to the driver (namespace ovx::i40e).
 */
#ifndef I40E_ETHDEV_H
#define I40E_ETHDEV_H

#include <stddef.h>
#include <stdint.h>
#include <sys/queue.h>

#include "i40e_fdir.h"
#include "i40e_prototype.h"
#include "i40e_type.h"
#include "ovx_ethdev_driver.h"
#include "ovx_kvargs.h"
#include "ovx_log.h"

struct ovx_eth_dev;
struct ovx_eth_dev_data;
struct ovx_intr_handle;
struct ovx_hash;
struct ovx_mempool;
struct ovx_memzone;

namespace ovx::i40e {

/* The two log types of the driver ("pmd.i40e.init", "pmd.i40e.driver"). */
extern int i40e_logtype_init;
extern int i40e_logtype_driver;

} // namespace ovx::i40e

#define PMD_INIT_LOG(level, fmt, ...)                                                                   \
	ovx_log(OVX_LOG_##level, uint32_t(ovx::i40e::i40e_logtype_init), "%s(): " fmt, __func__ __VA_OPT__(, ) \
		__VA_ARGS__)
#define PMD_DRV_LOG(level, fmt, ...)                                                                      \
	ovx_log(OVX_LOG_##level, uint32_t(ovx::i40e::i40e_logtype_driver), "%s(): " fmt, __func__ __VA_OPT__(, ) \
		__VA_ARGS__)

/* A change of a register every port of the controller shares. */
#define PMD_GLOBAL_CHANGE(feature) \
	ovx_log(OVX_LOG_WARNING, OVX_LOGTYPE_PMD, "PMD: Global register is changed during %s\n", feature)

struct ovx_eth_rss_conf;
struct ovx_eth_rss_reta_entry64;
struct ovx_eth_udp_tunnel;
struct ovx_eth_hash_filter_info;
struct ovx_eth_input_set_conf;
struct ovx_eth_ethertype_filter;
struct ovx_eth_tunnel_filter_conf;
struct ovx_eth_mac_filter;
struct ovx_eth_global_cfg;

namespace ovx::i40e {

/* ---- PF flags ------------------------------------------------------------ */
constexpr uint64_t I40E_FLAG_RSS = 0x01;
constexpr uint64_t I40E_FLAG_DCB = 0x02;
constexpr uint64_t I40E_FLAG_VMDQ = 0x04;
constexpr uint64_t I40E_FLAG_SRIOV = 0x08;
constexpr uint64_t I40E_FLAG_HEADER_SPLIT_DISABLED = 0x10; /* the main VSI, always set */
constexpr uint64_t I40E_FLAG_FDIR = 0x40;
constexpr uint64_t I40E_FLAG_VXLAN = 0x80;
constexpr uint64_t I40E_FLAG_RSS_AQ_CAPABLE = 0x100;

constexpr unsigned I40E_MAX_VF = 128;
constexpr uint16_t I40E_MAX_Q_PER_TC = 64;
constexpr unsigned I40E_MAX_TRAFFIC_CLASS = 8;
constexpr uint16_t I40E_DEFAULT_QP_NUM_VMDQ = 4;
constexpr uint16_t I40E_DEFAULT_QP_NUM_VF = 4;
constexpr uint16_t I40E_MAX_QP_NUM_PER_VF = 4;
constexpr uint16_t I40E_MAX_QP_NUM_LAN = 64;
constexpr uint16_t I40E_MAX_VMDQ_VSIS = 64;
constexpr uint16_t I40E_MAX_MSIX_MAIN = 32;
constexpr uint16_t I40E_NUM_MACADDR_MAX = 64;
constexpr uint16_t I40E_DEFAULT_QP_NUM_FDIR = 1;
/* Rule stores: ethertype, tunnel and flow-director rules. */
constexpr unsigned I40E_RULE_STORES = 3;

/* Device-argument keys. */
constexpr const char *ETH_I40E_SUPPORT_MULTI_DRIVER = "support-multi-driver";
constexpr const char *ETH_I40E_FLOATING_VEB_ARG = "enable_floating_veb";
constexpr const char *ETH_I40E_FLOATING_VEB_LIST_ARG = "floating_veb_list";

/* ---- resource pools ------------------------------------------------------ */

struct i40e_res_pool_entry {
	LIST_ENTRY(i40e_res_pool_entry) next;
	uint16_t base; /* offset within the pool */
	uint16_t len;
};
LIST_HEAD(res_list, i40e_res_pool_entry);

/* A pool of numbered resources; allocated + free = its size, and the blocks
 * of both lists tile it (the free list sorted by offset). */
struct i40e_res_pool_info {
	uint32_t base;
	uint32_t num_alloc;
	uint32_t num_free;
	struct res_list alloc_list;
	struct res_list free_list;
};

int i40e_res_pool_init(i40e_res_pool_info *pool, uint32_t base, uint32_t num);
void i40e_res_pool_destroy(i40e_res_pool_info *pool);
int i40e_res_pool_alloc(i40e_res_pool_info *pool, uint16_t num);
int i40e_res_pool_free(i40e_res_pool_info *pool, uint32_t base);

/* ---- statistics (i40e_stats.cpp) ----------------------------------------- */

/* One set of Ethernet counters: of a VSI, of the port's internal switch,
 * or the start of the port's. */
struct i40e_eth_stat_set {
	uint64_t rx_bytes;
	uint64_t rx_unicast;
	uint64_t rx_multicast;
	uint64_t rx_broadcast;
	uint64_t rx_discards;
	uint64_t rx_unknown_protocol;
	uint64_t tx_bytes;
	uint64_t tx_unicast;
	uint64_t tx_multicast;
	uint64_t tx_broadcast;
	uint64_t tx_discards;
	uint64_t tx_errors;
};

/* The port's counters. */
struct i40e_port_stat_set {
	i40e_eth_stat_set eth;
	uint64_t tx_dropped_link_down;
	uint64_t crc_errors;
	uint64_t illegal_bytes;
	uint64_t error_bytes;
	uint64_t mac_local_faults;
	uint64_t mac_remote_faults;
	uint64_t rx_length_errors;
	uint64_t link_xon_rx;
	uint64_t link_xoff_rx;
	uint64_t priority_xon_rx[8];
	uint64_t priority_xoff_rx[8];
	uint64_t link_xon_tx;
	uint64_t link_xoff_tx;
	uint64_t priority_xon_tx[8];
	uint64_t priority_xoff_tx[8];
	uint64_t priority_xon_2_xoff[8];
	uint64_t rx_size_64;
	uint64_t rx_size_127;
	uint64_t rx_size_255;
	uint64_t rx_size_511;
	uint64_t rx_size_1023;
	uint64_t rx_size_1522;
	uint64_t rx_size_big;
	uint64_t rx_undersize;
	uint64_t rx_fragments;
	uint64_t rx_oversize;
	uint64_t rx_jabber;
	uint64_t tx_size_64;
	uint64_t tx_size_127;
	uint64_t tx_size_255;
	uint64_t tx_size_511;
	uint64_t tx_size_1023;
	uint64_t tx_size_1522;
	uint64_t tx_size_big;
	uint64_t mac_short_packet_dropped;
	uint64_t checksum_error;
	uint64_t fd_atr_match;
	uint64_t fd_sb_match;
	uint64_t fd_atr_tunnel_match;
	uint32_t fd_atr_status;
	uint32_t fd_sb_status;
	uint32_t tx_lpi_status;
	uint32_t rx_lpi_status;
	uint64_t tx_lpi_count;
	uint64_t rx_lpi_count;
};

/* Extended statistics of a PF port. */
constexpr unsigned I40E_NB_XSTATS = 85;

/* ---- switch objects ------------------------------------------------------ */

enum i40e_vsi_type : uint32_t {
	I40E_VSI_MAIN = 0,
	I40E_VSI_VMDQ2 = 2,
	I40E_VSI_SRIOV = 6,
	I40E_VSI_FDIR = 7,
};

struct i40e_vsi;
struct i40e_pf;
struct i40e_rx_queue;
struct i40e_tx_queue;
/* One configured VMDq pool. */
struct i40e_vmdq_info {
	i40e_pf *pf;
	i40e_vsi *vsi;
};
/* The PF host's record of one VF; the PF host defines it. */
struct i40e_pf_vf;

struct i40e_vsi_list {
	TAILQ_ENTRY(i40e_vsi_list) list;
	i40e_vsi *vsi;
};
TAILQ_HEAD(i40e_vsi_list_head, i40e_vsi_list);

struct i40e_mac_filter {
	TAILQ_ENTRY(i40e_mac_filter) next;
	uint8_t addr[6];
	uint32_t filter_type;
};
TAILQ_HEAD(i40e_mac_filter_list, i40e_mac_filter);

struct i40e_veb {
	i40e_vsi_list_head head;
	i40e_vsi *associate_vsi; /* null for a floating VEB */
	i40e_pf *associate_pf;
	uint16_t seid;
	uint16_t uplink_seid;
	uint8_t enabled_tc;
	uint16_t stats_idx;
	/* Traffic classes in strict priority, and each class's ETS share. */
	uint8_t strict_prio_tc;
	uint8_t bw_ets_share_credits[8];
};

struct i40e_bw_info {
	uint16_t bw_limit;
	uint8_t bw_max;
	uint8_t bw_ets_share_credits[I40E_MAX_TRAFFIC_CLASS];
	uint16_t bw_ets_credits[I40E_MAX_TRAFFIC_CLASS];
	uint8_t bw_ets_max[I40E_MAX_TRAFFIC_CLASS];
};

struct i40e_vsi {
	i40e_adapter *adapter;
	uint8_t info[128]; /* the VSI properties as last written to the firmware */
	uint16_t qs_handle[I40E_MAX_TRAFFIC_CLASS];
	i40e_vsi_list sib_vsi_list;
	i40e_vsi *parent_vsi;
	i40e_veb *veb;
	i40e_veb *floating_veb;
	i40e_vsi_type type;
	uint16_t vlan_num;
	uint16_t mac_num;
	uint32_t vfta[128];
	i40e_mac_filter_list mac_list;
	uint32_t user_param;
	uint16_t seid;
	uint16_t uplink_seid;
	uint16_t nb_qps;
	uint16_t max_macaddrs;
	uint16_t base_queue;
	uint16_t vsi_id;
	uint16_t msix_intr;
	uint16_t nb_msix;
	uint8_t enabled_tc;
	bool vlan_anti_spoof_on;
	bool vlan_filter_on;
	i40e_bw_info bw_info;
	/* Counters since the last reset, and the register values of that moment. */
	i40e_eth_stat_set eth_stats;
	i40e_eth_stat_set eth_stats_offset;
	bool offset_loaded;
};

/*
 * The VSI properties block (128 bytes, little-endian) as far as the PF
 * writes it: byte offsets of its fields and the bits it sets.
 */
constexpr unsigned I40E_VSI_PROP_VALID_SECTIONS = 0; /* u16 */
constexpr unsigned I40E_VSI_PROP_SWITCH_ID = 2;      /* u16 */
constexpr unsigned I40E_VSI_PROP_PORT_VLAN_FLAGS = 10;
constexpr unsigned I40E_VSI_PROP_MAPPING_FLAGS = 26; /* u16 */
constexpr unsigned I40E_VSI_PROP_QUEUE_MAPPING = 28; /* u16 x 16 */
constexpr unsigned I40E_VSI_PROP_TC_MAPPING = 60;    /* u16 x 8 */
constexpr unsigned I40E_VSI_PROP_QUEUEING_OPT = 76;
constexpr unsigned I40E_VSI_PROP_UP_ENABLE_BITS = 80;
constexpr unsigned I40E_VSI_PROP_STAT_COUNTER_IDX = 120; /* u16, the firmware's */
constexpr uint16_t I40E_AQ_VSI_PROP_SWITCH_VALID = 0x0001;
constexpr uint16_t I40E_AQ_VSI_PROP_VLAN_VALID = 0x0004;
constexpr uint16_t I40E_AQ_VSI_PROP_QUEUE_MAP_VALID = 0x0040;
constexpr uint16_t I40E_AQ_VSI_PROP_SCHED_VALID = 0x0200;
constexpr uint16_t I40E_AQ_VSI_SW_ID_FLAG_ALLOW_LB = 0x2000;
constexpr uint16_t I40E_AQ_VSI_SW_ID_FLAG_LOCAL_LB = 0x4000;
constexpr uint8_t I40E_AQ_VSI_PVLAN_MODE_ALL = 0x03;
constexpr uint16_t I40E_AQ_VSI_QUE_MAP_CONTIG = 0x0;
constexpr uint16_t I40E_AQ_VSI_QUE_MAP_NONCONTIG = 0x1;
/* Context types of the VSI commands' flags. */
constexpr uint16_t I40E_AQ_VSI_TYPE_VF = 0x0;
constexpr uint16_t I40E_AQ_VSI_TYPE_VMDQ2 = 0x1;
constexpr uint16_t I40E_AQ_VSI_TYPE_PF = 0x2;

constexpr unsigned I40E_VSI_PROP_PVID = 8; /* u16 */

/* Filter types of the MAC list (those of ovx_eth_mac_filter). */
constexpr uint32_t I40E_MAC_PERFECT_MATCH = 1;

/* A MAC filter description. */
struct i40e_mac_filter_info {
	uint32_t filter_type;
	uint8_t mac_addr[6];
};

/* One element of a MAC-VLAN request. */
struct i40e_macvlan_filter {
	uint8_t macaddr[6];
	uint32_t filter_type;
	uint16_t vlan_id;
};

/* A port VLAN: on with its id, or off with the two reject flags. */
struct i40e_vsi_vlan_pvid_info {
	uint16_t on;
	union {
		uint16_t pvid;
		struct {
			uint8_t tagged;
			uint8_t untagged;
		} reject;
	} config;
};

/* ---- ethertype and tunnel rules (i40e_filter_ctrl.cpp) ------------------- */

/* The key of an ethertype filter (compared raw). */
struct i40e_ethertype_filter_input {
	uint8_t mac_addr[6];
	uint16_t ether_type;
};
static_assert(sizeof(i40e_ethertype_filter_input) == 8, "ethertype key is 8 bytes");

struct i40e_ethertype_filter {
	TAILQ_ENTRY(i40e_ethertype_filter) rules;
	i40e_ethertype_filter_input input;
	uint16_t flags;
	uint16_t queue;
};
TAILQ_HEAD(i40e_ethertype_filter_list, i40e_ethertype_filter);

/* The key of a tunnel filter: built in a zeroed buffer, compared raw. */
struct i40e_tunnel_key {
	uint8_t outer_mac[6];
	uint8_t inner_mac[6];
	uint16_t inner_vlan;
	uint32_t ip_type; /* 1: IPv6 */
	uint16_t flags;
	uint32_t tenant_id;
	uint16_t general_fields[32];
};
static_assert(sizeof(i40e_tunnel_key) == 92, "the tunnel key is the store's 92 bytes");

/* The cloud filter element as the firmware takes it (128 bytes; the
 * normal form sends the first 64). */
constexpr unsigned I40E_CLOUD_ELEM = 64, I40E_CLOUD_ELEM_BIG = 128;

struct i40e_tunnel_filter {
	TAILQ_ENTRY(i40e_tunnel_filter) rules;
	i40e_tunnel_key input;
	uint8_t is_to_vf;
	uint16_t vf_id;
	uint16_t queue;
	/* What went to the firmware, for the restore after a start: the key
	 * lacks the IP address. */
	uint8_t element[I40E_CLOUD_ELEM_BIG];
	bool big;
	uint16_t seid;
};
TAILQ_HEAD(i40e_tunnel_filter_list, i40e_tunnel_filter);

/* Tunnel types beside the Ethernet class's (1 VXLAN, 4 NVGRE, 5 IP in GRE):
 * those only the generic flow rules reach. */
constexpr uint32_t I40E_TUNNEL_TYPE_MPLSoUDP = 7, I40E_TUNNEL_TYPE_MPLSoGRE = 8, I40E_TUNNEL_TYPE_QINQ = 9,
		   I40E_TUNNEL_TYPE_GTPC = 10, I40E_TUNNEL_TYPE_GTPU = 11;

/* The generic flow rules' tunnel configuration. */
struct i40e_tunnel_conf {
	uint8_t outer_mac[6];
	uint8_t inner_mac[6];
	uint16_t inner_vlan;
	uint32_t outer_vlan;
	uint32_t ip_type;
	uint32_t ip_addr[4]; /* network order */
	uint16_t filter_type;
	uint32_t tunnel_type;
	uint32_t tenant_id;
	uint16_t queue_id;
	uint8_t is_to_vf;
	uint16_t vf_id;
};

constexpr unsigned I40E_MAX_PF_UDP_OFFLOAD_PORTS = 16;

/* ---- PF state ------------------------------------------------------------ */

struct i40e_pf {
	i40e_adapter *adapter;
	i40e_vsi *main_vsi;
	uint16_t mac_seid;
	uint16_t main_vsi_seid;
	uint16_t max_num_vsi;
	i40e_res_pool_info qp_pool;
	i40e_res_pool_info msix_pool;
	i40e_port_stat_set stats_offset;
	i40e_port_stat_set stats;
	i40e_eth_stat_set internal_stats_offset;
	i40e_eth_stat_set internal_stats;
	bool offset_loaded;
	ovx_eth_dev_data *dev_data;
	uint64_t flags;
	i40e_pf_vf *vfs; /* the PF host's VF records, null without VFs */
	uint16_t vf_num;
	uint16_t lan_nb_qp_max;
	uint16_t lan_nb_qps;
	uint16_t lan_qp_offset;
	uint16_t vmdq_nb_qp_max;
	uint16_t vmdq_nb_qps;
	uint16_t vmdq_qp_offset;
	uint16_t vf_nb_qp_max;
	uint16_t vf_nb_qps;
	uint16_t vf_qp_offset;
	uint16_t fdir_nb_qps;
	uint16_t fdir_qp_offset;
	uint16_t hash_lut_size;
	uint16_t max_nb_vmdq_vsi;
	uint16_t nb_cfg_vmdq_vsi;
	i40e_vmdq_info *vmdq; /* nb_cfg_vmdq_vsi pools, null before the first */
	/* The flow director's programming VSI and queue pair (null: none). */
	i40e_vsi *fdir_vsi;
	i40e_tx_queue *fdir_txq;
	i40e_rx_queue *fdir_rxq;
	i40e_fdir_state fdir;
	struct {
		uint16_t pause_time;
		uint32_t high_water[I40E_MAX_TRAFFIC_CLASS + 1];
		uint32_t low_water[I40E_MAX_TRAFFIC_CLASS + 1];
	} fc_conf;
	/* Rule stores (ethertype, tunnel, flow director): a hash by the rule's
	 * key and a map of rule pointers by hash position. */
	struct {
		struct ovx_hash *hash;
		void **map;
	} stores[I40E_RULE_STORES];
	bool floating_veb;
	bool floating_veb_list[I40E_MAX_VF];
	bool support_multi_driver;
	/* The rules of the ethertype and tunnel stores, in insertion order. */
	i40e_ethertype_filter_list ethertype_list;
	i40e_tunnel_filter_list tunnel_list;
	/* UDP ports the controller takes as VXLAN (0: free slot), and the used slots. */
	uint16_t vxlan_ports[I40E_MAX_PF_UDP_OFFLOAD_PORTS];
	uint16_t vxlan_bitmap;
	/* Cloud-filter replacements done once for the PF's life. */
	bool qinq_replace_flag;
	bool mpls_replace_flag;
	bool gtp_replace_flag;
	/* The port's current default MAC address. */
	uint8_t dev_addr[6];
	/* Current input sets by classifier type: the hash's and the flow director's. */
	uint64_t hash_input_set[64];
	uint64_t fdir_input_set[64];
};

constexpr unsigned I40E_RULE_ETHERTYPE = 0, I40E_RULE_TUNNEL = 1, I40E_RULE_FDIR = 2;

} // namespace ovx::i40e

/* The port's private data; the hardware record comes first (its back
 * pointer names this record). */
struct i40e_adapter {
	struct i40e_hw hw;
	ovx_eth_dev *eth_dev;
	ovx::i40e::i40e_pf pf;
	/* The burst paths the queue set-ups allow: every configure sets them,
	 * set-ups and the selection at start clear them. */
	bool rx_bulk_alloc_ok;
	bool rx_vector_ok;
	bool tx_simple_ok;
	bool tx_vector_ok;
	/* Close ran: what init built is given back (removal must not again). */
	bool closed;
	/* Hardware packet type -> the system's packet type. */
	uint32_t ptype_map[256];
	/* Flow type f -> its classifier types (bit p: pctype p); the flow types
	 * with an entry, and every pctype some entry holds. */
	uint64_t pctypes_tbl[64];
	uint64_t flow_types_mask;
	uint64_t pctypes_mask;
};

namespace ovx::i40e {

inline i40e_adapter *adapter_of(i40e_hw *hw)
{
	return hw->back;
}
inline i40e_pf *pf_of(i40e_hw *hw)
{
	return &hw->back->pf;
}
inline i40e_hw *hw_of(i40e_vsi *vsi)
{
	return &vsi->adapter->hw;
}
inline i40e_pf *pf_of(i40e_vsi *vsi)
{
	return &vsi->adapter->pf;
}

/* ---- probe, initialisation, removal --------------------------------------- */

int eth_i40e_dev_init(ovx_eth_dev *dev);
int eth_i40e_dev_uninit(ovx_eth_dev *dev);
int i40e_dev_reset(ovx_eth_dev *dev);
bool is_i40e_supported(ovx_eth_dev *dev);

/* ---- port operations and queues ----------------------------------------- */

int i40e_dev_configure(ovx_eth_dev *dev);
int i40e_dev_start(ovx_eth_dev *dev);
void i40e_dev_stop(ovx_eth_dev *dev);
void i40e_dev_close(ovx_eth_dev *dev);
int i40e_dev_mtu_set(ovx_eth_dev *dev, uint16_t mtu);
void i40e_dev_promiscuous_enable(ovx_eth_dev *dev);
void i40e_dev_promiscuous_disable(ovx_eth_dev *dev);
void i40e_dev_allmulticast_enable(ovx_eth_dev *dev);
void i40e_dev_allmulticast_disable(ovx_eth_dev *dev);
void i40e_dev_info_get(ovx_eth_dev *dev, ovx_eth_dev_info *info);
/* The driver's fixed 52-byte hash key. */
const uint8_t *i40e_default_rss_key(size_t *len);
/* Every set-up queue on (not deferred ones) or off: 0 or the first failure. */
int i40e_dev_switch_queues(i40e_pf *pf, bool on);
/* The enable handshake of one queue (absolute number): 0 or I40E_ERR_TIMEOUT. */
int i40e_switch_rx_queue(i40e_hw *hw, uint16_t q, bool on);
int i40e_switch_tx_queue(i40e_hw *hw, uint16_t q, bool on);

int i40e_dev_rx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned int socket_id,
			    const ovx_eth_rxconf *rx_conf, ovx_mempool *mp);
int i40e_dev_tx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned int socket_id,
			    const ovx_eth_txconf *tx_conf);
void i40e_dev_rx_queue_release(void *rxq);
void i40e_dev_tx_queue_release(void *txq);
int i40e_rx_queue_init(i40e_rx_queue *rxq);
int i40e_tx_queue_init(i40e_tx_queue *txq);
int i40e_alloc_rx_queue_mbufs(i40e_rx_queue *rxq);
int i40e_dev_rx_queue_start(ovx_eth_dev *dev, uint16_t id);
int i40e_dev_rx_queue_stop(ovx_eth_dev *dev, uint16_t id);
int i40e_dev_tx_queue_start(ovx_eth_dev *dev, uint16_t id);
int i40e_dev_tx_queue_stop(ovx_eth_dev *dev, uint16_t id);
void i40e_reset_rx_queue(i40e_rx_queue *rxq);
void i40e_reset_tx_queue(i40e_tx_queue *txq);
void i40e_rx_queue_release_mbufs(i40e_rx_queue *rxq);
void i40e_tx_queue_release_mbufs(i40e_tx_queue *txq);
void i40e_dev_clear_queues(ovx_eth_dev *dev);
void i40e_dev_free_queues(ovx_eth_dev *dev);
void i40e_rxq_info_get(ovx_eth_dev *dev, uint16_t id, ovx_eth_rxq_info *qinfo);
void i40e_txq_info_get(ovx_eth_dev *dev, uint16_t id, ovx_eth_txq_info *qinfo);
void i40e_set_rx_function(ovx_eth_dev *dev);
void i40e_set_tx_function(ovx_eth_dev *dev);
void i40e_set_tx_function_flag(ovx_eth_dev *dev, i40e_tx_queue *txq);
/* The flow director's programming queue pair on pf->fdir_vsi: 0,
 * I40E_ERR_BAD_PTR without a PF, I40E_ERR_NO_MEMORY. */
int i40e_fdir_setup_tx_resources(i40e_pf *pf);
int i40e_fdir_setup_rx_resources(i40e_pf *pf);
/* The zone of that name, or a new one aligned to 128. */
const struct ovx_memzone *i40e_memzone_reserve(const char *name, uint32_t len, int socket_id);

/* ---- device arguments and budget ----------------------------------------- */

int i40e_parse_multi_drv_handler(const char *key, const char *value, void *opaque);
int i40e_check_floating_handler(const char *key, const char *value, void *opaque);
int floating_veb_list_handler(const char *key, const char *value, void *opaque);
/* Initialisation step 5: multi-driver support from the port's arguments. */
void i40e_support_multi_driver(i40e_pf *pf, const char *args);
/* Initialisation step 18: the floating-VEB choice and its membership list. */
void i40e_init_floating_veb(i40e_pf *pf, const char *args);
/* The queue and VSI budget for `max_vfs` configured VFs: 0 or -EINVAL. */
int i40e_pf_parameter_init(i40e_pf *pf, uint16_t max_vfs);

/* ---- VSIs and VEBs ------------------------------------------------------- */

i40e_veb *i40e_veb_setup(i40e_pf *pf, i40e_vsi *vsi);
i40e_vsi *i40e_vsi_setup(i40e_pf *pf, i40e_vsi_type type, i40e_vsi *uplink_vsi, uint16_t user_param);
int i40e_vsi_release(i40e_vsi *vsi);
int i40e_vsi_config_tc_queue_mapping(i40e_vsi *vsi, uint8_t *info, uint8_t enabled_tcmap);
int i40e_vsi_get_bw_config(i40e_vsi *vsi);

/* ---- MAC and VLAN filters (i40e_macvlan.cpp) -------------------------------- */

int i40e_add_macvlan_filters(i40e_vsi *vsi, const i40e_macvlan_filter *filter, int total);
int i40e_remove_macvlan_filters(i40e_vsi *vsi, const i40e_macvlan_filter *filter, int total);
int i40e_find_all_vlan_for_mac(i40e_vsi *vsi, i40e_macvlan_filter *mv, int num, const uint8_t *addr);
int i40e_find_all_mac_for_vlan(i40e_vsi *vsi, i40e_macvlan_filter *mv, int num, uint16_t vlan);
int i40e_vsi_add_mac(i40e_vsi *vsi, const i40e_mac_filter_info *info);
int i40e_vsi_delete_mac(i40e_vsi *vsi, const uint8_t *addr);
void i40e_set_vlan_filter(i40e_vsi *vsi, uint16_t vlan_id, bool on);
int i40e_vsi_add_vlan(i40e_vsi *vsi, uint16_t vlan_id);
int i40e_vsi_delete_vlan(i40e_vsi *vsi, uint16_t vlan_id);
int i40e_vsi_config_vlan_filter(i40e_vsi *vsi, bool on);
int i40e_vsi_config_vlan_stripping(i40e_vsi *vsi, bool on);
int i40e_vsi_vlan_pvid_set(i40e_vsi *vsi, const i40e_vsi_vlan_pvid_info *info);
int i40e_config_qinq(i40e_hw *hw, i40e_vsi *vsi);
int i40e_macaddr_add(ovx_eth_dev *dev, ovx_ether_addr *mac, uint32_t index, uint32_t pool);
void i40e_macaddr_remove(ovx_eth_dev *dev, uint32_t index);
void i40e_set_default_mac_addr(ovx_eth_dev *dev, ovx_ether_addr *mac);
int i40e_vlan_filter_set(ovx_eth_dev *dev, uint16_t vlan_id, int on);
int i40e_vlan_tpid_set(ovx_eth_dev *dev, ovx_vlan_type type, uint16_t tpid);
void i40e_vlan_strip_queue_set(ovx_eth_dev *dev, uint16_t queue, int on);
int i40e_vlan_offload_set(ovx_eth_dev *dev, int mask);
int i40e_vlan_pvid_set(ovx_eth_dev *dev, uint16_t pvid, int on);

/* ---- RSS, flow types and hash filters (i40e_rss.cpp) ------------------------ */

constexpr unsigned I40E_FLOW_TYPE_MAX = 64;
constexpr unsigned I40E_RSS_KEY_LEN = 52;
void i40e_set_default_pctype_table(ovx_eth_dev *dev);
uint16_t i40e_flowtype_to_pctype(const i40e_adapter *adapter, uint16_t flow_type);
uint16_t i40e_pctype_to_flowtype(const i40e_adapter *adapter, uint16_t pctype);
uint64_t i40e_config_hena(const i40e_adapter *adapter, uint64_t flags);
uint64_t i40e_parse_hena(const i40e_adapter *adapter, uint64_t flags);
int i40e_hw_rss_hash_set(i40e_pf *pf, const ovx_eth_rss_conf *rss_conf);
int i40e_dev_rss_hash_update(ovx_eth_dev *dev, ovx_eth_rss_conf *rss_conf);
int i40e_dev_rss_hash_conf_get(ovx_eth_dev *dev, ovx_eth_rss_conf *rss_conf);
int i40e_dev_rss_reta_update(ovx_eth_dev *dev, ovx_eth_rss_reta_entry64 *reta_conf, uint16_t reta_size);
int i40e_dev_rss_reta_query(ovx_eth_dev *dev, ovx_eth_rss_reta_entry64 *reta_conf, uint16_t reta_size);
/* Filter type 8 of the legacy filter control. */
int i40e_hash_filter_ctrl(ovx_eth_dev *dev, uint32_t filter_op, void *arg);

/* ---- input sets (i40e_inset.cpp) --------------------------------------------- */

uint64_t i40e_get_default_input_set(uint16_t pctype);
int i40e_validate_input_set(uint16_t pctype, uint32_t filter_type, uint64_t inset);
uint64_t i40e_translate_input_set_reg(uint32_t mac_type, uint64_t input);
int i40e_generate_inset_mask_reg(uint64_t inset, uint32_t *mask, uint8_t nb_elem);
void i40e_check_write_reg(i40e_hw *hw, uint32_t addr, uint32_t val);
void i40e_check_write_global_reg(i40e_hw *hw, uint32_t addr, uint32_t val);
int i40e_hash_filter_inset_select(i40e_hw *hw, ovx_eth_input_set_conf *conf);
int i40e_fdir_filter_inset_select(i40e_pf *pf, ovx_eth_input_set_conf *conf);
void i40e_filter_input_set_init(i40e_pf *pf);

/* ---- ethertype, tunnel and UDP-port filters, filter control (i40e_filter_ctrl.cpp) */

int i40e_dev_filter_ctrl(ovx_eth_dev *dev, uint32_t filter_type, uint32_t filter_op, void *arg);
int i40e_ethertype_filter_set(i40e_pf *pf, const ovx_eth_ethertype_filter *filter, bool add);
i40e_ethertype_filter *i40e_sw_ethertype_filter_lookup(i40e_pf *pf, const i40e_ethertype_filter_input *input);
int i40e_sw_ethertype_filter_insert(i40e_pf *pf, i40e_ethertype_filter *filter);
int i40e_sw_ethertype_filter_del(i40e_pf *pf, const i40e_ethertype_filter_input *input);
int i40e_dev_tunnel_filter_set(i40e_pf *pf, const ovx_eth_tunnel_filter_conf *conf, bool add);
int i40e_dev_consistent_tunnel_filter_set(i40e_pf *pf, const i40e_tunnel_conf *conf, bool add);
i40e_tunnel_filter *i40e_sw_tunnel_filter_lookup(i40e_pf *pf, const i40e_tunnel_key *key);
int i40e_sw_tunnel_filter_insert(i40e_pf *pf, i40e_tunnel_filter *filter);
int i40e_sw_tunnel_filter_del(i40e_pf *pf, const i40e_tunnel_key *key);
/* The one-time rewrites of global filter types that the MPLS, GTP and
 * QinQ tunnel filters need: 0 or a negative status (-64 with multi-driver). */
int i40e_replace_mpls_l1_filter(i40e_pf *pf);
int i40e_replace_mpls_cloud_filter(i40e_pf *pf);
int i40e_replace_gtp_l1_filter(i40e_pf *pf);
int i40e_replace_gtp_cloud_filter(i40e_pf *pf);
int i40e_cloud_filter_qinq_create(i40e_pf *pf);
int i40e_vf_mac_filter_set(i40e_pf *pf, const ovx_eth_mac_filter *filter, bool add);
int i40e_dev_global_config_set(i40e_hw *hw, const struct ovx_eth_global_cfg *cfg);
int i40e_dev_set_gre_key_len(i40e_hw *hw, uint8_t len);
int i40e_dev_udp_tunnel_port_add(ovx_eth_dev *dev, ovx_eth_udp_tunnel *udp_tunnel);
int i40e_dev_udp_tunnel_port_del(ovx_eth_dev *dev, ovx_eth_udp_tunnel *udp_tunnel);
/* After a start: the stored ethertype and tunnel rules into the firmware again. */
void i40e_ethertype_filter_restore(i40e_pf *pf);
void i40e_tunnel_filter_restore(i40e_pf *pf);
/* A rule store's hash and map: the position a key went to (the record
 * stored there), the record a key's removal gives back (null: *pos is the
 * hash's negative result), the record of a key. */
int32_t i40e_store_add(i40e_pf *pf, unsigned store, const void *key, void *rec, const char *fn, const char *what);
void *i40e_store_del(i40e_pf *pf, unsigned store, const void *key, int32_t *pos, const char *fn, const char *what);
void *i40e_store_lookup(i40e_pf *pf, unsigned store, const void *key);
/* The stores' rule lists freed (the hashes go with the stores). */
void i40e_filter_lists_free(i40e_pf *pf);

/* ---- link ---------------------------------------------------------------- */

int i40e_dev_link_update(ovx_eth_dev *dev, int wait_to_complete);
int i40e_dev_set_link_up(ovx_eth_dev *dev);
int i40e_dev_set_link_down(ovx_eth_dev *dev);
int i40e_phy_conf_link(i40e_hw *hw, uint8_t abilities, uint8_t force_speed, bool is_up);
int i40e_dev_sync_phy_type(i40e_hw *hw);
/* Configured link-speed bits of the port (OVX_ETH_LINK_SPEED_*) to firmware codes. */
uint8_t i40e_parse_link_speeds(uint32_t link_speeds);

/* ---- statistics ---------------------------------------------------------- */

void i40e_read_stats_registers(i40e_pf *pf, i40e_hw *hw);
void i40e_update_vsi_stats(i40e_vsi *vsi);
int i40e_dev_stats_get(ovx_eth_dev *dev, ovx_eth_stats *stats);
void i40e_dev_stats_reset(ovx_eth_dev *dev);
int i40e_dev_xstats_get(ovx_eth_dev *dev, ovx_eth_xstat *xstats, unsigned n);
int i40e_dev_xstats_get_names(ovx_eth_dev *dev, ovx_eth_xstat_name *xstats_names, unsigned size);

/* ---- interrupts ---------------------------------------------------------- */

void i40e_dev_interrupt_handler(void *param);
void i40e_pf_disable_irq0(i40e_hw *hw);
void i40e_pf_enable_irq0(i40e_hw *hw);
/* Interrupt 0 as initialisation leaves it: no queue on vector 0. */
void i40e_pf_config_irq0(i40e_hw *hw, bool no_queue);
int i40e_vsi_queues_bind_intr(i40e_vsi *vsi, uint16_t itr_idx);
void i40e_vsi_queues_unbind_intr(i40e_vsi *vsi);
void __vsi_queues_bind_intr(i40e_vsi *vsi, uint16_t msix_vect, int base_queue, int nb_queue, uint16_t itr_idx);
int i40e_dev_rx_queue_intr_enable(ovx_eth_dev *dev, uint16_t queue_id);
int i40e_dev_rx_queue_intr_disable(ovx_eth_dev *dev, uint16_t queue_id);

/* PF-host entry points the interrupt handler and the link refresh call
 * (i40e_pf_host.cpp); without VF records they have nothing to do. */
void i40e_notify_vf_link_status(ovx_eth_dev *dev);
void i40e_pf_host_handle_vf_msg(ovx_eth_dev *dev, uint16_t abs_vf_id, uint32_t opcode, uint32_t retval,
				uint8_t *msg, uint16_t msglen);

} // namespace ovx::i40e

#endif /* I40E_ETHDEV_H */
