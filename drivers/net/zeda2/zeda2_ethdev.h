/*
 * The zeda2 network driver ("net_zeda2"): one Ethernet port per DPNI object
 * of the kyrmc container.
 *
 *   probe      DPNI open and reset, attributes, queues, MAC, tx layouts
 *   configure  frame length, distribution (zeda2_distribution.cpp), offloads
 *   rx setup   pool attachment, queue context, tail drop
 *   start      enable, link, queue ids, error behaviour, link interrupt
 *   settings   zeda2_settings.cpp: modes, addresses, MTU, statistics ...
 *   bursts     zeda2_rxtx.cpp and its neighbours: installed through the
 *              burst table below, which those files fill at start-up
 *
 * Every hardware setting goes through the management-complex DPNI
 * commands on the port's token; their results are 0 or a negative errno.
 */
#ifndef ZEDA2_ETHDEV_H
#define ZEDA2_ETHDEV_H

#include <stddef.h>
#include <stdint.h>

#include "mc_dpkg.h"
#include "mc_dpni.h"
#include "ovx_bus_kyrmc.h"
#include "ovx_ethdev_driver.h"
#include "ovx_ethdev_driver_kit.h"
#include "ovx_zeda2_queue.h"

struct zeda2_bp_list;
struct ovx_mbuf;

/* The driver's log line: type "pmd.net.zeda2", prefix "zeda2_net: ". */
extern int zeda2_logtype_pmd;
#define ZEDA2_PMD_LOG(level, ...) OVX_DRIVER_LOG(zeda2_logtype_pmd, "zeda2_net: ", level, __VA_ARGS__)
#define ZEDA2_PMD_DEBUG(fmt, ...) ZEDA2_PMD_LOG(DEBUG, "%s(): " fmt, __func__ __VA_OPT__(, ) __VA_ARGS__)
#define ZEDA2_PMD_TRACE() ZEDA2_PMD_LOG(DEBUG, "%s(): >>\n", __func__)
/* The generic driver log (type 5, "PMD: "). */
#define ZEDA2_GENERIC_LOG(level, ...) OVX_DRIVER_LOG(OVX_LOGTYPE_PMD, "PMD: ", level, __VA_ARGS__)

/* Queue records a port can hold. */
#define ZEDA2_MAX_RX_QUEUES 128
#define ZEDA2_MAX_TX_QUEUES 16
#define ZEDA2_MAX_TCS 8
#define ZEDA2_MAX_PATTERNS 9
#define ZEDA2_MAX_PATTERN_ITEMS 10

/* zeda2_dev_priv.flags */
#define ZEDA2_TX_CGR_OFF 0x01     /* no transmit congestion notification */
#define ZEDA2_PARSE_ERR_DROP 0x02 /* parse errors discarded by the hardware */

/* Largest frame the DPNI takes, and the frame around an MTU
 * (14 header + 4 CRC + 4 VLAN tag). */
#define ZEDA2_MAX_RX_PKTLEN 10240
#define ZEDA2_ETH_OVERHEAD 22
#define ZEDA2_MIN_MTU 68

/* Transmit congestion: entered at 512 frames, left at 480. */
#define ZEDA2_CG_ENTRY_THRESHOLD 512
#define ZEDA2_CG_EXIT_THRESHOLD 480
/* Size of the area the hardware writes its congestion state into. */
#define ZEDA2_CSCN_SIZE 64

/* Receive tail drop: default threshold in bytes and per-frame overhead. */
#define ZEDA2_RX_TAILDROP_DEFAULT 65536
#define ZEDA2_TAILDROP_OAL 128

/* DPNI offload types of dpni_set_offload. */
enum zeda2_dpni_offload {
	ZEDA2_OFL_RX_L3_CSUM = 0,
	ZEDA2_OFL_RX_L4_CSUM = 1,
	ZEDA2_OFL_TX_L3_CSUM = 2,
	ZEDA2_OFL_TX_L4_CSUM = 3,
	ZEDA2_OFL_FLCTYPE_HASH = 4,
};

/* Queue options of dpni_set_queue. */
#define ZEDA2_QUEUE_OPT_USER_CTX 0x01
#define ZEDA2_QUEUE_OPT_DEST 0x02
#define ZEDA2_QUEUE_OPT_FLC 0x04
#define ZEDA2_QUEUE_OPT_HOLD_ACTIVE 0x08

/* A flow-rule pattern table (the classification code reads it). */
struct zeda2_pattern {
	uint8_t item_count;
	uint8_t pattern_type[ZEDA2_MAX_PATTERN_ITEMS];
};

/* The port's private data (dev_private), heap type "ethdev private
 * structure", 64-byte aligned, zeroed. */
struct zeda2_dev_priv {
	struct mc_io *dpni; /* the port's command handle; null once closed */
	int32_t dpni_id;
	uint32_t qdid;
	uint16_t token;
	uint8_t nb_tx_queues;
	uint8_t nb_rx_queues;
	struct zeda2_queue *rxqs[ZEDA2_MAX_RX_QUEUES];
	struct zeda2_queue *txqs[ZEDA2_MAX_TX_QUEUES];
	struct zeda2_bp_list *bp_list; /* null until the first receive queue set-up */
	uint32_t options;
	uint8_t mac_filter_entries;
	uint8_t vlan_filter_entries;
	uint8_t rx_tc_count;
	uint8_t flags;
	struct zeda2_pattern pattern[ZEDA2_MAX_PATTERNS];
	uint16_t flow_stale; /* bit tc: class tc's key grew unprogrammed; bit 8: the QoS key's */
	struct dpkg_profile_cfg qos_key_cfg;
	struct dpkg_profile_cfg fs_key_cfg[ZEDA2_MAX_TCS];
	uint8_t *qos_extract_param;
	uint8_t *fs_extract_param[ZEDA2_MAX_TCS];
	uint16_t ss_offset;
	uint64_t ss_iova;
	uint64_t ss_param_iova;
	uint8_t en_ordered;
	uint8_t en_loose_ordered;
};

/* Process-wide driver state. */
extern uint32_t td_threshold;     /* receive tail drop in bytes, 0: off */
extern int32_t zeda2_enable_ts;   /* 1: copy the hardware time stamp into packets */
extern uint32_t zeda2_filter_type; /* filter types the flow table was handed out for */

/*
 * The burst functions and the per-packet release the receive and transmit
 * files offer. They fill this table from a start-up constructor
 * (zeda2_set_bursts); until then, and for a slot they leave empty, a port
 * receives and sends nothing. Probe, link up and link down pick from it.
 */
struct zeda2_bursts {
	eth_rx_burst_t prefetch_rx; /* the default receive function */
	eth_rx_burst_t rx;          /* ZEDA2_NO_PREFETCH_RX */
	eth_rx_burst_t loopback_rx; /* ZEDA2_LOOPBACK */
	eth_tx_burst_t tx;
	eth_tx_burst_t tx_ordered;  /* ports with an order restoration point */
	zeda2_free_eqresp_buf_t free_eqresp_buf;
};
/* Copies the non-null slots of `b` into the driver's table. */
void zeda2_set_bursts(const struct zeda2_bursts *b);
/* The table as filled (never null). */
const struct zeda2_bursts *zeda2_get_bursts(void);

/* Receive and send nothing: the slots of an empty table, and the transmit
 * function of a port whose link is down. */
uint16_t dummy_dev_rx(void *queue, struct ovx_mbuf **bufs, uint16_t nb_pkts);
uint16_t dummy_dev_tx(void *queue, struct ovx_mbuf **bufs, uint16_t nb_pkts);

/* The private data of a port. */
static inline struct zeda2_dev_priv *zeda2_priv(const struct ovx_eth_dev *dev)
{
	return ovx::ethdev::priv_of<struct zeda2_dev_priv>(dev);
}

/* A queue's packet counters, written only by the lcore that polls it. */
static inline ovx::ethdev::queue_counter &zeda2_rx_counter(struct zeda2_queue *q)
{
	return *reinterpret_cast<ovx::ethdev::queue_counter *>(&q->rx_pkts);
}
static inline ovx::ethdev::queue_counter &zeda2_tx_counter(struct zeda2_queue *q)
{
	return *reinterpret_cast<ovx::ethdev::queue_counter *>(&q->tx_pkts);
}

/* ---- probe and lifecycle (zeda2_ethdev.cpp) --------------------------- */

extern "C" int ovx_zeda2_probe(struct ovx_zeda2_driver *drv, struct ovx_zeda2_device *dev);
extern "C" int ovx_zeda2_remove(struct ovx_zeda2_device *dev);
extern "C" void ovx_pmd_zeda2_set_timestamp(int enable);
int zeda2_dev_set_link_up(struct ovx_eth_dev *dev);
int zeda2_dev_set_link_down(struct ovx_eth_dev *dev);
int zeda2_dev_link_update(struct ovx_eth_dev *dev, int wait);
/* The operation table. */
extern const struct eth_dev_ops zeda2_ethdev_ops;
/* Whether `fn` is one of the driver's receive functions. */
bool zeda2_is_own_rx(eth_rx_burst_t fn);

/* ---- distribution and pools (zeda2_distribution.cpp) ------------------ */

int zeda2_distset_to_dpkg_profile_cfg(uint64_t req_dist_set, struct dpkg_profile_cfg *kg_cfg);
int zeda2_setup_flow_dist(struct ovx_eth_dev *dev, uint64_t req_dist_set);
int zeda2_remove_flow_dist(struct ovx_eth_dev *dev, uint8_t tc_index);
int zeda2_attach_bp_list(struct zeda2_dev_priv *priv, struct zeda2_bp_list *bp_list);
/* The buffer size a pool is attached with: its size rounded up to 64 when
 * the object slot has room for that, else rounded down. */
uint16_t zeda2_rx_buffer_size(uint32_t buf_size, uint32_t slot_room);
extern "C" int ovx_pmd_zeda2_set_custom_hash(uint16_t port_id, uint16_t offset, uint8_t size);

/* ---- settings and statistics (zeda2_settings.cpp) --------------------- */

void zeda2_dev_promiscuous_enable(struct ovx_eth_dev *dev);
void zeda2_dev_promiscuous_disable(struct ovx_eth_dev *dev);
void zeda2_dev_allmulticast_enable(struct ovx_eth_dev *dev);
void zeda2_dev_allmulticast_disable(struct ovx_eth_dev *dev);
void zeda2_dev_remove_mac_addr(struct ovx_eth_dev *dev, uint32_t index);
int zeda2_dev_add_mac_addr(struct ovx_eth_dev *dev, struct ovx_ether_addr *addr, uint32_t index, uint32_t pool);
void zeda2_dev_set_mac_addr(struct ovx_eth_dev *dev, struct ovx_ether_addr *addr);
int zeda2_dev_mtu_set(struct ovx_eth_dev *dev, uint16_t mtu);
int zeda2_dev_stats_get(struct ovx_eth_dev *dev, struct ovx_eth_stats *stats);
void zeda2_dev_stats_reset(struct ovx_eth_dev *dev);
int zeda2_dev_xstats_get(struct ovx_eth_dev *dev, struct ovx_eth_xstat *xstats, unsigned n);
int zeda2_xstats_get_names(struct ovx_eth_dev *dev, struct ovx_eth_xstat_name *names, unsigned limit);
int zeda2_xstats_get_by_id(struct ovx_eth_dev *dev, const uint64_t *ids, uint64_t *values, unsigned n);
int zeda2_xstats_get_names_by_id(struct ovx_eth_dev *dev, struct ovx_eth_xstat_name *names, const uint64_t *ids,
				 unsigned limit);
void zeda2_dev_info_get(struct ovx_eth_dev *dev, struct ovx_eth_dev_info *info);
int zeda2_fw_version_get(struct ovx_eth_dev *dev, char *fw_version, size_t fw_size);
const uint32_t *zeda2_supported_ptypes_get(struct ovx_eth_dev *dev);
int zeda2_vlan_filter_set(struct ovx_eth_dev *dev, uint16_t vlan_id, int on);
int zeda2_vlan_offload_set(struct ovx_eth_dev *dev, int mask);
uint32_t zeda2_dev_rx_queue_count(struct ovx_eth_dev *dev, uint16_t rx_queue_id);
int zeda2_flow_ctrl_get(struct ovx_eth_dev *dev, struct ovx_eth_fc_conf *fc_conf);
int zeda2_flow_ctrl_set(struct ovx_eth_dev *dev, struct ovx_eth_fc_conf *fc_conf);
int zeda2_dev_rss_hash_update(struct ovx_eth_dev *dev, struct ovx_eth_rss_conf *rss_conf);
int zeda2_dev_rss_hash_conf_get(struct ovx_eth_dev *dev, struct ovx_eth_rss_conf *rss_conf);
int zeda2_dev_flow_ctrl(struct ovx_eth_dev *dev, enum ovx_filter_type filter_type, enum ovx_filter_op filter_op,
			void *arg);

/* ---- flow rules, soft parser and mux (zeda2_flow.cpp, zeda2_sparser.cpp, zeda2_mux.cpp) */

struct ovx_flow_ops;
struct ovx_flow_attr;
struct ovx_flow_item;
struct ovx_flow_action;
/* The generic flow table filter control hands out. */
extern const struct ovx_flow_ops zeda2_flow_ops;
/* A rule's handle (zeda2_flow.cpp). */
struct zeda2_flow;
/* Programs the tables for one rule and adds its entries; 0 or a negative errno. */
int zeda2_generic_flow_set(struct zeda2_flow *flow, struct ovx_eth_dev *dev, const struct ovx_flow_attr *attr,
			   const struct ovx_flow_item pattern[], const struct ovx_flow_action actions[]);

/* The kyrmc object handler of "dpdmux" objects: opens one, makes interface
 * 1 its default and lists it; 0 or -1. */
struct vfio_device_info;
extern "C" int zeda2_create_dpdmux_device(int vdev_fd, struct vfio_device_info *obj_info, int dpdmux_id);
/* Steers the IPv4 frames of one protocol arriving on mux `dpdmux_id`'s
 * uplink to the interface the first action's VF configuration names.
 * Element 0 of each array is read: an IPv4 item (its match value's
 * protocol byte, one mask byte) and an action whose configuration is an
 * ovx_flow_action_vf. The rule's record, or null after a message. */
struct zeda2_mux_rule;
extern "C" struct zeda2_mux_rule *ovx_pmd_zeda2_mux_flow_create(uint32_t dpdmux_id, struct ovx_flow_item *pattern[],
								struct ovx_flow_action *actions[]);

/* The soft parser: the program counter of the first load, the program's size. */
#define ZEDA2_SOFT_PARSER_OFFSET 0x20
#define ZEDA2_SOFT_PARSER_SIZE 20
/* Load and enable the soft parser of the port; 0, the MC's error or -1. */
int zeda2_eth_load_wriop_soft_parser(struct zeda2_dev_priv *priv, uint32_t dest);
int zeda2_eth_enable_wriop_soft_parser(struct zeda2_dev_priv *priv, uint32_t dest);

/*
 * Event mode: receive queue `rx_queue_id` delivers to the channel of DPCON
 * `dpcon_id`, its frames becoming events of the configuration's template
 * (schedule type parallel, atomic or ordered; -EINVAL for another or for a
 * queue the port does not have); the MC's error otherwise. The first
 * ordered queue makes the port's order restoration point (strict with
 * ZEDA2_STRICT_ORDERING_ENABLE in the environment), and the port sends
 * with the ordered transmit from its next start. Detach parks the queue
 * again (pulls only).
 */
struct ovx_event_eth_rx_adapter_queue_conf;
extern "C" int zeda2_eth_eventq_attach(const struct ovx_eth_dev *dev, int rx_queue_id, uint16_t dpcon_id,
				       const struct ovx_event_eth_rx_adapter_queue_conf *queue_conf);
extern "C" int zeda2_eth_eventq_detach(const struct ovx_eth_dev *dev, int rx_queue_id);
/* The queue callbacks of event mode: one frame into one event. */
extern "C" void zeda2_dev_process_parallel_event(struct qbman_swp *swp, const struct qbman_fd *fd,
						 const struct qbman_result *dq, struct zeda2_queue *rxq,
						 struct ovx_event *ev);
extern "C" void zeda2_dev_process_atomic_event(struct qbman_swp *swp, const struct qbman_fd *fd,
					       const struct qbman_result *dq, struct zeda2_queue *rxq, struct ovx_event *ev);
extern "C" void zeda2_dev_process_ordered_event(struct qbman_swp *swp, const struct qbman_fd *fd,
						const struct qbman_result *dq, struct zeda2_queue *rxq,
						struct ovx_event *ev);

#endif /* ZEDA2_ETHDEV_H */
