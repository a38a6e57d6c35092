/*
 * The driver side of the Ethernet class: the operation table every network
 * driver fills, and the calls drivers make to create, attach and release
 * ports.
 *
 * A driver's probe, in a primary process:
 *
 *   struct ovx_eth_dev *dev = ovx_eth_dev_allocate(name);
 *   dev->data->dev_private = ovx_zmalloc_socket(...);
 *   dev->data->mac_addrs = ovx_zmalloc_socket(...);   // max_mac_addrs entries
 *   dev->dev_ops = &my_ops; dev->device = &vdev->device;
 *   dev->rx_burst = my_rx; dev->tx_burst = my_tx;
 *
 * and in a secondary: ovx_eth_dev_attach_secondary(name), then only the
 * process-local fields (dev_ops, device, burst functions). Its remove frees
 * what it allocated and calls ovx_eth_dev_release_port(dev), which also clears
 * the shared record of the port's id when dev->data was pointed at a private
 * copy, so the id can be allocated again.
 */
#ifndef OVX_ETHDEV_DRIVER_H
#define OVX_ETHDEV_DRIVER_H

#include "ovx_ethdev.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ovx_memzone;
struct ovx_tm_ops;
struct ovx_mtr_ops;

/* ---- operation signatures ------------------------------------------- */

typedef int (*eth_dev_configure_t)(struct ovx_eth_dev *dev);
typedef int (*eth_dev_start_t)(struct ovx_eth_dev *dev);
typedef void (*eth_dev_stop_t)(struct ovx_eth_dev *dev);
typedef int (*eth_dev_set_link_up_t)(struct ovx_eth_dev *dev);
typedef int (*eth_dev_set_link_down_t)(struct ovx_eth_dev *dev);
typedef void (*eth_dev_close_t)(struct ovx_eth_dev *dev);
typedef int (*eth_dev_reset_t)(struct ovx_eth_dev *dev);
typedef int (*eth_link_update_t)(struct ovx_eth_dev *dev, int wait_to_complete);
typedef void (*eth_promiscuous_enable_t)(struct ovx_eth_dev *dev);
typedef void (*eth_promiscuous_disable_t)(struct ovx_eth_dev *dev);
typedef void (*eth_allmulticast_enable_t)(struct ovx_eth_dev *dev);
typedef void (*eth_allmulticast_disable_t)(struct ovx_eth_dev *dev);
typedef void (*eth_mac_addr_remove_t)(struct ovx_eth_dev *dev, uint32_t index);
typedef int (*eth_mac_addr_add_t)(struct ovx_eth_dev *dev, struct ovx_ether_addr *mac_addr, uint32_t index,
				  uint32_t vmdq);
typedef void (*eth_mac_addr_set_t)(struct ovx_eth_dev *dev, struct ovx_ether_addr *mac_addr);
typedef int (*eth_set_mc_addr_list_t)(struct ovx_eth_dev *dev, struct ovx_ether_addr *mc_addr_set,
				      uint32_t nb_mc_addr);
typedef int (*mtu_set_t)(struct ovx_eth_dev *dev, uint16_t mtu);
typedef int (*eth_stats_get_t)(struct ovx_eth_dev *dev, struct ovx_eth_stats *igb_stats);
typedef void (*eth_stats_reset_t)(struct ovx_eth_dev *dev);
typedef int (*eth_xstats_get_t)(struct ovx_eth_dev *dev, struct ovx_eth_xstat *stats, unsigned n);
typedef void (*eth_xstats_reset_t)(struct ovx_eth_dev *dev);
typedef int (*eth_xstats_get_names_t)(struct ovx_eth_dev *dev, struct ovx_eth_xstat_name *xstats_names,
				      unsigned size);
typedef int (*eth_queue_stats_mapping_set_t)(struct ovx_eth_dev *dev, uint16_t queue_id, uint8_t stat_idx,
					     uint8_t is_rx);
typedef void (*eth_dev_infos_get_t)(struct ovx_eth_dev *dev, struct ovx_eth_dev_info *dev_info);
typedef void (*eth_rxq_info_get_t)(struct ovx_eth_dev *dev, uint16_t rx_queue_id,
				   struct ovx_eth_rxq_info *qinfo);
typedef void (*eth_txq_info_get_t)(struct ovx_eth_dev *dev, uint16_t tx_queue_id,
				   struct ovx_eth_txq_info *qinfo);
typedef int (*eth_fw_version_get_t)(struct ovx_eth_dev *dev, char *fw_version, size_t fw_size);
typedef const uint32_t *(*eth_dev_supported_ptypes_get_t)(struct ovx_eth_dev *dev);
typedef int (*vlan_filter_set_t)(struct ovx_eth_dev *dev, uint16_t vlan_id, int on);
typedef int (*vlan_tpid_set_t)(struct ovx_eth_dev *dev, enum ovx_vlan_type type, uint16_t tpid);
typedef void (*vlan_strip_queue_set_t)(struct ovx_eth_dev *dev, uint16_t rx_queue_id, int on);
typedef int (*vlan_offload_set_t)(struct ovx_eth_dev *dev, int mask);
typedef int (*vlan_pvid_set_t)(struct ovx_eth_dev *dev, uint16_t vlan_id, int on);
typedef int (*eth_queue_start_t)(struct ovx_eth_dev *dev, uint16_t queue_id);
typedef int (*eth_queue_stop_t)(struct ovx_eth_dev *dev, uint16_t queue_id);
typedef int (*eth_rx_queue_setup_t)(struct ovx_eth_dev *dev, uint16_t rx_queue_id, uint16_t nb_rx_desc,
				    unsigned int socket_id, const struct ovx_eth_rxconf *rx_conf,
				    struct ovx_mempool *mb_pool);
typedef void (*eth_queue_release_t)(void *queue);
typedef uint32_t (*eth_rx_queue_count_t)(struct ovx_eth_dev *dev, uint16_t rx_queue_id);
typedef int (*eth_rx_descriptor_done_t)(void *rxq, uint16_t offset);
typedef int (*eth_rx_descriptor_status_t)(void *rxq, uint16_t offset);
typedef int (*eth_tx_descriptor_status_t)(void *txq, uint16_t offset);
typedef int (*eth_rx_enable_intr_t)(struct ovx_eth_dev *dev, uint16_t rx_queue_id);
typedef int (*eth_rx_disable_intr_t)(struct ovx_eth_dev *dev, uint16_t rx_queue_id);
typedef int (*eth_tx_queue_setup_t)(struct ovx_eth_dev *dev, uint16_t tx_queue_id, uint16_t nb_tx_desc,
				    unsigned int socket_id, const struct ovx_eth_txconf *tx_conf);
typedef int (*eth_tx_done_cleanup_t)(void *txq, uint32_t free_cnt);
typedef int (*eth_dev_led_on_t)(struct ovx_eth_dev *dev);
typedef int (*eth_dev_led_off_t)(struct ovx_eth_dev *dev);
typedef int (*flow_ctrl_get_t)(struct ovx_eth_dev *dev, struct ovx_eth_fc_conf *fc_conf);
typedef int (*flow_ctrl_set_t)(struct ovx_eth_dev *dev, struct ovx_eth_fc_conf *fc_conf);
typedef int (*priority_flow_ctrl_set_t)(struct ovx_eth_dev *dev, struct ovx_eth_pfc_conf *pfc_conf);
typedef int (*eth_uc_hash_table_set_t)(struct ovx_eth_dev *dev, struct ovx_ether_addr *mac_addr, uint8_t on);
typedef int (*eth_uc_all_hash_table_set_t)(struct ovx_eth_dev *dev, uint8_t on);
typedef int (*eth_mirror_rule_set_t)(struct ovx_eth_dev *dev, struct ovx_eth_mirror_conf *mirror_conf,
				     uint8_t rule_id, uint8_t on);
typedef int (*eth_mirror_rule_reset_t)(struct ovx_eth_dev *dev, uint8_t rule_id);
typedef int (*eth_udp_tunnel_port_add_t)(struct ovx_eth_dev *dev, struct ovx_eth_udp_tunnel *tunnel_udp);
typedef int (*eth_udp_tunnel_port_del_t)(struct ovx_eth_dev *dev, struct ovx_eth_udp_tunnel *tunnel_udp);
typedef int (*eth_l2_tunnel_eth_type_conf_t)(struct ovx_eth_dev *dev, struct ovx_eth_l2_tunnel_conf *l2_tunnel);
typedef int (*eth_l2_tunnel_offload_set_t)(struct ovx_eth_dev *dev, struct ovx_eth_l2_tunnel_conf *l2_tunnel,
					   uint32_t mask, uint8_t en);
typedef int (*eth_set_queue_rate_limit_t)(struct ovx_eth_dev *dev, uint16_t queue_idx, uint16_t tx_rate);
typedef int (*rss_hash_update_t)(struct ovx_eth_dev *dev, struct ovx_eth_rss_conf *rss_conf);
typedef int (*rss_hash_conf_get_t)(struct ovx_eth_dev *dev, struct ovx_eth_rss_conf *rss_conf);
typedef int (*reta_update_t)(struct ovx_eth_dev *dev, struct ovx_eth_rss_reta_entry64 *reta_conf,
			     uint16_t reta_size);
typedef int (*reta_query_t)(struct ovx_eth_dev *dev, struct ovx_eth_rss_reta_entry64 *reta_conf,
			    uint16_t reta_size);
typedef int (*eth_get_reg_t)(struct ovx_eth_dev *dev, struct ovx_eth_dev_reg_info *info);
typedef int (*eth_get_eeprom_length_t)(struct ovx_eth_dev *dev);
typedef int (*eth_get_eeprom_t)(struct ovx_eth_dev *dev, struct ovx_eth_eeprom_access *info);
typedef int (*eth_set_eeprom_t)(struct ovx_eth_dev *dev, struct ovx_eth_eeprom_access *info);
typedef int (*eth_filter_ctrl_t)(struct ovx_eth_dev *dev, enum ovx_filter_type filter_type,
				 enum ovx_filter_op filter_op, void *arg);
typedef int (*eth_get_dcb_info)(struct ovx_eth_dev *dev, struct ovx_eth_dcb_info *dcb_info);
typedef int (*eth_timesync_enable_t)(struct ovx_eth_dev *dev);
typedef int (*eth_timesync_disable_t)(struct ovx_eth_dev *dev);
typedef int (*eth_timesync_read_rx_timestamp_t)(struct ovx_eth_dev *dev, struct timespec *timestamp,
						uint32_t flags);
typedef int (*eth_timesync_read_tx_timestamp_t)(struct ovx_eth_dev *dev, struct timespec *timestamp);
typedef int (*eth_timesync_adjust_time)(struct ovx_eth_dev *dev, int64_t delta);
typedef int (*eth_timesync_read_time)(struct ovx_eth_dev *dev, struct timespec *timestamp);
typedef int (*eth_timesync_write_time)(struct ovx_eth_dev *dev, const struct timespec *timestamp);
typedef int (*eth_xstats_get_by_id_t)(struct ovx_eth_dev *dev, const uint64_t *ids, uint64_t *values,
				      unsigned int n);
typedef int (*eth_xstats_get_names_by_id_t)(struct ovx_eth_dev *dev, struct ovx_eth_xstat_name *xstats_names,
					    const uint64_t *ids, unsigned int size);
typedef int (*eth_tm_ops_get_t)(struct ovx_eth_dev *dev, void *ops);
typedef int (*eth_mtr_ops_get_t)(struct ovx_eth_dev *dev, void *ops);
typedef int (*eth_pool_ops_supported_t)(struct ovx_eth_dev *dev, const char *pool);

/*
 * The 84 operations of a driver, in slot order. An empty slot makes the
 * class answer -ENOTSUP (or what the slot's comment says).
 */
struct eth_dev_ops {
	eth_dev_configure_t dev_configure;               /* 0 */
	eth_dev_start_t dev_start;                       /* 1 */
	eth_dev_stop_t dev_stop;                         /* 2 */
	eth_dev_set_link_up_t dev_set_link_up;           /* 3 */
	eth_dev_set_link_down_t dev_set_link_down;       /* 4 */
	eth_dev_close_t dev_close;                       /* 5 */
	eth_dev_reset_t dev_reset;                       /* 6 */
	eth_link_update_t link_update;                   /* 7 */
	eth_promiscuous_enable_t promiscuous_enable;     /* 8 */
	eth_promiscuous_disable_t promiscuous_disable;   /* 9 */
	eth_allmulticast_enable_t allmulticast_enable;   /* 10 */
	eth_allmulticast_disable_t allmulticast_disable; /* 11 */
	eth_mac_addr_remove_t mac_addr_remove;           /* 12 */
	eth_mac_addr_add_t mac_addr_add;                 /* 13 */
	eth_mac_addr_set_t mac_addr_set;                 /* 14 */
	eth_set_mc_addr_list_t set_mc_addr_list;         /* 15 */
	mtu_set_t mtu_set;                               /* 16 */
	eth_stats_get_t stats_get;                       /* 17 */
	eth_stats_reset_t stats_reset;                   /* 18 */
	eth_xstats_get_t xstats_get;                     /* 19: empty, generic entries only */
	eth_xstats_reset_t xstats_reset;                 /* 20: empty, basic reset */
	eth_xstats_get_names_t xstats_get_names;         /* 21 */
	eth_queue_stats_mapping_set_t queue_stats_mapping_set; /* 22 */
	eth_dev_infos_get_t dev_info_get;                /* 23 */
	eth_rxq_info_get_t rxq_info_get;                 /* 24 */
	eth_txq_info_get_t txq_info_get;                 /* 25 */
	eth_fw_version_get_t fw_version_get;             /* 26 */
	eth_dev_supported_ptypes_get_t dev_supported_ptypes_get; /* 27: empty, no types */
	vlan_filter_set_t vlan_filter_set;               /* 28 */
	vlan_tpid_set_t vlan_tpid_set;                   /* 29 */
	vlan_strip_queue_set_t vlan_strip_queue_set;     /* 30 */
	vlan_offload_set_t vlan_offload_set;             /* 31 */
	vlan_pvid_set_t vlan_pvid_set;                   /* 32 */
	eth_queue_start_t rx_queue_start;                /* 33 */
	eth_queue_stop_t rx_queue_stop;                  /* 34 */
	eth_queue_start_t tx_queue_start;                /* 35 */
	eth_queue_stop_t tx_queue_stop;                  /* 36 */
	eth_rx_queue_setup_t rx_queue_setup;             /* 37 */
	eth_queue_release_t rx_queue_release;            /* 38: empty, arrays cannot shrink */
	eth_rx_queue_count_t rx_queue_count;             /* 39 */
	eth_rx_descriptor_done_t rx_descriptor_done;     /* 40 */
	eth_rx_descriptor_status_t rx_descriptor_status; /* 41 */
	eth_tx_descriptor_status_t tx_descriptor_status; /* 42 */
	eth_rx_enable_intr_t rx_queue_intr_enable;       /* 43 */
	eth_rx_disable_intr_t rx_queue_intr_disable;     /* 44 */
	eth_tx_queue_setup_t tx_queue_setup;             /* 45 */
	eth_queue_release_t tx_queue_release;            /* 46 */
	eth_tx_done_cleanup_t tx_done_cleanup;           /* 47 */
	eth_dev_led_on_t dev_led_on;                     /* 48 */
	eth_dev_led_off_t dev_led_off;                   /* 49 */
	flow_ctrl_get_t flow_ctrl_get;                   /* 50 */
	flow_ctrl_set_t flow_ctrl_set;                   /* 51 */
	priority_flow_ctrl_set_t priority_flow_ctrl_set; /* 52 */
	eth_uc_hash_table_set_t uc_hash_table_set;       /* 53 */
	eth_uc_all_hash_table_set_t uc_all_hash_table_set; /* 54 */
	eth_mirror_rule_set_t mirror_rule_set;           /* 55 */
	eth_mirror_rule_reset_t mirror_rule_reset;       /* 56 */
	eth_udp_tunnel_port_add_t udp_tunnel_port_add;   /* 57 */
	eth_udp_tunnel_port_del_t udp_tunnel_port_del;   /* 58 */
	eth_l2_tunnel_eth_type_conf_t l2_tunnel_eth_type_conf; /* 59 */
	eth_l2_tunnel_offload_set_t l2_tunnel_offload_set; /* 60 */
	eth_set_queue_rate_limit_t set_queue_rate_limit; /* 61 */
	rss_hash_update_t rss_hash_update;               /* 62 */
	rss_hash_conf_get_t rss_hash_conf_get;           /* 63 */
	reta_update_t rss_reta_update;                   /* 64 */
	reta_query_t rss_reta_query;                     /* 65 */
	eth_get_reg_t get_regs;                          /* 66 */
	eth_get_eeprom_length_t get_eeprom_length;       /* 67 */
	eth_get_eeprom_t get_eeprom;                     /* 68 */
	eth_set_eeprom_t set_eeprom;                     /* 69 */
	eth_filter_ctrl_t filter_ctrl;                   /* 70 */
	eth_get_dcb_info get_dcb_info;                   /* 71 */
	eth_timesync_enable_t timesync_enable;           /* 72 */
	eth_timesync_disable_t timesync_disable;         /* 73 */
	eth_timesync_read_rx_timestamp_t timesync_read_rx_timestamp; /* 74 */
	eth_timesync_read_tx_timestamp_t timesync_read_tx_timestamp; /* 75 */
	eth_timesync_adjust_time timesync_adjust_time;   /* 76 */
	eth_timesync_read_time timesync_read_time;       /* 77 */
	eth_timesync_write_time timesync_write_time;     /* 78 */
	eth_xstats_get_by_id_t xstats_get_by_id;         /* 79 */
	eth_xstats_get_names_by_id_t xstats_get_names_by_id; /* 80 */
	eth_tm_ops_get_t tm_ops_get;                     /* 81: out is const struct ovx_tm_ops ** */
	eth_mtr_ops_get_t mtr_ops_get;                   /* 82: out is const struct ovx_mtr_ops ** */
	eth_pool_ops_supported_t pool_ops_supported;     /* 83: empty, 1 */
};
OVX_STATIC_ASSERT(sizeof(struct eth_dev_ops) == 84 * sizeof(void *), "84 operation slots");
OVX_STATIC_ASSERT(offsetof(struct eth_dev_ops, dev_info_get) == 23 * sizeof(void *), "slot 23");
OVX_STATIC_ASSERT(offsetof(struct eth_dev_ops, rx_queue_setup) == 37 * sizeof(void *), "slot 37");
OVX_STATIC_ASSERT(offsetof(struct eth_dev_ops, filter_ctrl) == 70 * sizeof(void *), "slot 70");
OVX_STATIC_ASSERT(offsetof(struct eth_dev_ops, pool_ops_supported) == 83 * sizeof(void *), "slot 83");

/* ---- ports ----------------------------------------------------------- */

/* A new port bound to a free shared record; null when all 32 are in use or
 * an attached port has that name (compared in its stored, 63-character
 * form). Sets ovx_errno. */
struct ovx_eth_dev *ovx_eth_dev_allocate(const char *name);
/* In a secondary: the port bound to the existing shared record of that name. */
struct ovx_eth_dev *ovx_eth_dev_attach_secondary(const char *name);
/* Zeroes the port's shared record (and the shared record of its id, when the
 * driver pointed data at a private copy) and marks the port unused; -EINVAL for
 * null. Frees nothing else. */
int ovx_eth_dev_release_port(struct ovx_eth_dev *eth_dev);
/* The attached port of exactly that name, or null. */
struct ovx_eth_dev *ovx_eth_dev_allocated(const char *name);

/*
 * A zone for a queue's descriptor ring, named
 * "<driver>_<ring_name>_<port>_<queue>". An existing zone of that name is
 * reused when it is at least `size` bytes and aligned to `align`; otherwise
 * it is freed and reserved again. Null on failure.
 */
const struct ovx_memzone *ovx_eth_dma_zone_reserve(const struct ovx_eth_dev *eth_dev, const char *ring_name,
						   uint16_t queue_id, size_t size, unsigned align, int socket_id);

/* Returns a stopped port to its unconfigured state. */
void _ovx_eth_dev_reset(struct ovx_eth_dev *dev);

/* Runs the port's callbacks for `event`; the result of the last one run. */
int _ovx_eth_dev_callback_process(struct ovx_eth_dev *dev, enum ovx_eth_event_type event, void *cb_arg,
				  void *ret_param);

/* The port's link as one 64-bit atomic load / compare-and-exchange store. */
static inline void ovx_eth_link_load(const struct ovx_eth_dev *dev, struct ovx_eth_link *link)
{
	uint64_t w = __atomic_load_n((const uint64_t *)(const void *)&dev->data->link, __ATOMIC_ACQUIRE);
	__builtin_memcpy(link, &w, sizeof(w));
}

static inline void ovx_eth_link_store(struct ovx_eth_dev *dev, const struct ovx_eth_link *link)
{
	uint64_t *dst = (uint64_t *)(void *)&dev->data->link;
	uint64_t want;
	__builtin_memcpy(&want, link, sizeof(want));
	uint64_t old = __atomic_load_n(dst, __ATOMIC_RELAXED);
	while (!__atomic_compare_exchange_n(dst, &old, want, 0, __ATOMIC_RELEASE, __ATOMIC_RELAXED))
		;
}

#ifdef __cplusplus
}
#endif

#endif /* OVX_ETHDEV_DRIVER_H */
