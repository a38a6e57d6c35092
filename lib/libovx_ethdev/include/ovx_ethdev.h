/*
 * The Ethernet device class: ports, their configuration, the burst calls,
 * callbacks, statistics and control operations.
 *
 *   ovx_ethdev_types.h   limits, link word, offload and RSS bits, statistics
 *   ovx_ethdev_filter.h  legacy filters, flow director, tunnels
 *   ovx_ethdev_conf.h    configuration and information records
 *   ovx_ethdev_core.h    the two port records and the inline burst calls
 *
 * This header includes them all and declares the control calls.
 *
 * Control calls return 0 or a negative errno; the burst calls check nothing.
 */
#ifndef OVX_ETHDEV_H
#define OVX_ETHDEV_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "ovx_common.h"
#include "ovx_dev.h"
#include "ovx_ether.h"
#include "ovx_ethdev_conf.h"
#include "ovx_ethdev_core.h"
#include "ovx_ethdev_filter.h"
#include "ovx_ethdev_types.h"

OVX_EXTERN_C_BEGIN

struct ovx_mbuf;
struct ovx_mempool;

/* ---- registry -------------------------------------------------------- */

int ovx_eth_dev_is_valid_port(uint16_t port_id);
int ovx_eth_dev_socket_id(uint16_t port_id);
void *ovx_eth_dev_get_sec_ctx(uint8_t port_id);
uint16_t ovx_eth_dev_count(void);
uint16_t ovx_eth_find_next(uint16_t port_id);
int ovx_eth_dev_get_name_by_port(uint16_t port_id, char *name);
/* The attached port of exactly that name, else the first whose name begins
 * with it; 0, -EINVAL for null arguments, -ENODEV when none matches. */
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
 * -ENOTSUP after a successful start means the driver cannot report its link (no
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
int ovx_eth_dev_get_reg_info(uint16_t port_id, struct ovx_eth_dev_reg_info *info);
int ovx_eth_dev_get_eeprom_length(uint16_t port_id);
int ovx_eth_dev_get_eeprom(uint16_t port_id, struct ovx_eth_eeprom_access *info);
int ovx_eth_dev_set_eeprom(uint16_t port_id, struct ovx_eth_eeprom_access *info);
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

OVX_EXTERN_C_END

#endif /* OVX_ETHDEV_H */
