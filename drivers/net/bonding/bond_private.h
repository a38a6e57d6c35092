/*
 * The bonded port's private records and the functions its parts share:
 * core (slave list, activation, public interface), operations, bursts,
 * adaptive load balancing and the 802.3ad mode.
 */
#ifndef BOND_PRIVATE_H
#define BOND_PRIVATE_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_eth_bond.h"
#include "ovx_eth_bond_8023ad.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_ethdev_driver_kit.h"
#include "ovx_flow.h"
#include "ovx_kvargs.h"
#include "ovx_log.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_ring.h"
#include "ovx_spinlock.h"

/* Messages that carry the reporting function and line. */
#define BOND_LOG(level, fmt, ...) \
	ovx_log(OVX_LOG_##level, OVX_LOGTYPE_PMD, "PMD: %s(%d) - " fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define BOND_PMD_LOG(level, ...) OVX_DRIVER_LOG(OVX_LOGTYPE_PMD, "PMD: ", level, __VA_ARGS__)
#define BOND_EAL_LOG(level, ...) OVX_DRIVER_LOG(OVX_LOGTYPE_EAL, "EAL: ", level, __VA_ARGS__)

namespace ovx::bond {

constexpr uint8_t BOND_MODE_UNSET = 255;
constexpr uint16_t BOND_NO_PORT = 33;
constexpr unsigned BOND_MAX_SLAVES = OVX_MAX_ETHPORTS;
constexpr uint64_t BOND_RSS_OFFLOAD_ALL = 0x3FFFFC;
constexpr uint16_t ETHER_TYPE_SLOW = 0x8809;
constexpr uint16_t ETHER_TYPE_VLAN = 0x8100;
constexpr uint16_t ETHER_TYPE_ARP = 0x0806;
constexpr uint16_t ETHER_TYPE_IPV4 = 0x0800;
constexpr uint16_t ETHER_TYPE_IPV6 = 0x86DD;
constexpr uint8_t SLOW_SUBTYPE_LACP = 1;
constexpr uint8_t SLOW_SUBTYPE_MARKER = 2;
/* Bytes a received slow frame must hold for what is read of it: an
 * LACPDU up to the collector TLV's header. */
constexpr unsigned LACPDU_MIN_READ = 58;
constexpr unsigned MARKER_MIN_READ = 17;
constexpr unsigned LACPDU_FRAME_LEN = 124;

typedef uint16_t (*xmit_hash_t)(const ovx_mbuf *buf, uint8_t slave_count);

struct bond_slave_entry {
	uint16_t slave_port_id;
	uint8_t poll_link;
	uint8_t poll_wait;
	uint8_t last_link_up;
	ovx_ether_addr saved_mac;
	uint16_t reta_entries;
};

struct bond_8023ad_params {
	uint64_t fast_periodic_ticks;
	uint64_t slow_periodic_ticks;
	uint64_t short_timeout_ticks;
	uint64_t long_timeout_ticks;
	uint64_t aggregate_wait_ticks;
	uint64_t tx_period_ticks;
	uint64_t marker_period_ticks;
	uint64_t update_period_us;
	ovx_eth_bond_8023ad_ext_slowrx_fn slow_rx_callback;
	ovx_eth_link first_slave_link;
	uint8_t dedicated_queues_on;
	ovx_flow *dedicated_flows[OVX_MAX_ETHPORTS];
	uint16_t dedicated_rx_queue;
	uint16_t dedicated_tx_queue;
	uint32_t agg_selection;
};

struct bond_alb_client {
	ovx_ether_addr local_mac;
	uint32_t local_ip;
	ovx_ether_addr client_mac;
	uint32_t client_ip;
	uint16_t slave_port;
	uint8_t in_use;
	uint8_t client_need_send;
	uint8_t vlan_headers[2][4];
	uint8_t vlan_count;
};

constexpr unsigned ALB_HASH_TABLE_SIZE = 256;

struct bond_alb_state {
	bond_alb_client clients[ALB_HASH_TABLE_SIZE];
	ovx_mempool *arp_pool;
	uint8_t need_send; /* tested by the bursts without the lock: atomic */
	uint32_t last_slave_index;
	ovx_spinlock_t table_lock;
};

struct bond_port_private;

struct bond_rxq {
	uint16_t queue_id;
	bond_port_private *internals;
	uint16_t nb_rx_desc;
	ovx_eth_rxconf rx_conf;
	ovx_mempool *mb_pool;
};

struct bond_txq {
	uint16_t queue_id;
	bond_port_private *internals;
	uint16_t nb_tx_desc;
	ovx_eth_txconf tx_conf;
	/* 802.3ad without dedicated queues: the transmit burst holds this
	 * try-lock while it sends on the slaves' queue queue_id, and the
	 * update alarm holds queue 0's while it sends the slow frames of an
	 * idle bond itself (bond_8023ad_idle_slow_tx). */
	ovx_spinlock_t slow_tx_lock;
	uint32_t tx_calls;      /* transmit calls, counted under slow_tx_lock */
	uint32_t tx_calls_seen; /* tx_calls at the last update; the alarm's */
};

struct bond_port_private {
	uint16_t bond_port_id;
	uint8_t mode;
	ovx_spinlock_t config_lock;
	ovx_spinlock_t link_event_lock;
	/* The 802.3ad state machines of the slaves: the periodic alarm runs
	 * them under it; slave (de)activation and the slave query take it.
	 * actor_state alone is also read by the bursts and set by the
	 * external-machine calls, with atomics. */
	ovx_spinlock_t lacp_lock;
	uint16_t preferred_primary;
	uint16_t current_primary; /* read by the bursts without a lock: atomic */
	uint16_t primary_by_user;
	uint8_t xmit_policy;
	xmit_hash_t xmit_hash;
	uint8_t mac_by_user;
	uint8_t promiscuous_on;
	uint8_t link_poll_running;
	uint32_t link_poll_interval_ms;
	uint32_t down_delay_ms;
	uint32_t up_delay_ms;
	uint16_t rx_queue_count;
	uint16_t tx_queue_count;
	uint16_t rx_next_slave;
	uint16_t active_count;
	uint16_t active_list[BOND_MAX_SLAVES];
	uint16_t slave_total;
	bond_slave_entry slave_list[BOND_MAX_SLAVES];
	bond_8023ad_params lacp_params;
	uint16_t tlb_order[BOND_MAX_SLAVES];
	bond_alb_state alb;
	uint32_t rx_offload_mask;
	uint32_t tx_offload_mask;
	uint64_t rss_offload_mask;
	uint16_t reta_entries;
	ovx_eth_rss_reta_entry64 reta_copy[8];
	uint8_t rss_key_copy[52];
	uint8_t rss_key_length;
	/* The device string's settings are applied at configure: they are
	 * parsed again there from the device's own argument text, so no list
	 * outlives a call (a bond made through the API has none). */
	uint8_t apply_devargs;
	uint8_t tlb_update_count;
	uint32_t slave_max_rx_pktlen;
	uint32_t bond_max_rx_pktlen;
	void *vlan_bitmap_mem;
	uint64_t *vlan_bitmap; /* 4096 bits, one per VLAN id */
	ovx_ether_addr mac_table[1]; /* the port's one-entry MAC table */
};

/* ---- 802.3ad per-slave record ---- */

constexpr uint16_t LACP_SM_BEGIN = 0x0001;
constexpr uint16_t LACP_SM_LACP_ENABLED = 0x0002;
constexpr uint16_t LACP_SM_PARTNER_SHORT_TIMEOUT = 0x0200;
constexpr uint16_t LACP_SM_NTT = 0x0400;

constexpr uint16_t LACP_WARN_RX_RING_FULL = 0x0001;
constexpr uint16_t LACP_WARN_TX_QUEUE_FULL = 0x0002;
constexpr uint16_t LACP_WARN_MARKER_TOO_FAST = 0x0004;
constexpr uint16_t LACP_WARN_OTHER_SUBTYPE = 0x0008;
constexpr uint16_t LACP_WARN_OTHER_MARKER_TYPE = 0x0010;
constexpr uint16_t LACP_WARN_NOT_LACP_CAPABLE = 0x0020;
constexpr uint16_t LACP_WARN_BAD_LACPDU = 0x0040;

struct mode_8023ad_port {
	uint8_t actor_state;
	lacp_port_params actor;
	uint8_t partner_state;
	lacp_port_params partner;
	uint16_t machine_flags;
	uint32_t selected;
	uint64_t current_while_timer;
	uint64_t periodic_timer;
	uint64_t wait_while_timer;
	uint64_t tx_timer;
	uint16_t aggregator_port_id;
	ovx_mempool *lacp_pool;
	ovx_ring *rx_ring;
	ovx_ring *tx_ring;
	uint64_t marker_timer;
	uint64_t warning_timer;
	uint16_t warnings_to_show;
	ovx_mempool *slow_pool;
};

extern mode_8023ad_port mode_8023ad_ports[OVX_MAX_ETHPORTS];
extern uint64_t tlb_last_obytets[OVX_MAX_ETHPORTS];

/* ---- core (bond_api.cpp) ---- */
inline bond_port_private *bond_priv(const ovx_eth_dev *dev)
{
	return ovx::ethdev::priv_of<bond_port_private>(dev);
}
extern const eth_dev_ops default_dev_ops;
int check_for_bonded_ethdev(const ovx_eth_dev *eth_dev);
int valid_bonded_port_id(uint16_t port_id);
int check_for_master_bonded_ethdev(const ovx_eth_dev *eth_dev);
int valid_slave_port_id(uint16_t port_id, uint8_t mode);
int bond_ethdev_mode_set(ovx_eth_dev *eth_dev, uint8_t mode);
void bond_ethdev_primary_set(bond_port_private *internals, uint16_t slave_port_id);
void activate_slave(ovx_eth_dev *eth_dev, uint16_t port_id);
void deactivate_slave(ovx_eth_dev *eth_dev, uint16_t port_id);
/*
 * The active list and the transmit order of TLB are read by the bursts and
 * the query calls without a lock while the control thread and the link
 * events change them: that is the design, no burst waits for a slave
 * change. Entries are stored and loaded whole (relaxed atomics: plain
 * 16-bit moves on every target), the count is stored after the entries
 * with release order and loaded with acquire order. A reader that races a
 * removal may see the list half shifted (one slave twice, or the leaving
 * one still there); every id it reads is one of the bond's slaves.
 */
inline uint16_t slave_at(const uint16_t *list, unsigned i)
{
	return __atomic_load_n(&list[i], __ATOMIC_RELAXED);
}
inline void set_slave_at(uint16_t *list, unsigned i, uint16_t port_id)
{
	__atomic_store_n(&list[i], port_id, __ATOMIC_RELAXED);
}
/* Copies n entries of a list read without a lock. */
inline void slaves_copy(uint16_t *to, const uint16_t *list, unsigned n)
{
	for (unsigned i = 0; i < n; i++)
		to[i] = slave_at(list, i);
}
/* Drops entry i of a list of n entries read without a lock. */
inline void slaves_remove_at(uint16_t *list, unsigned i, unsigned n)
{
	for (; i + 1 < n; i++)
		set_slave_at(list, i, slave_at(list, i + 1));
}
/* Whether a port is started; link events and alarms ask from other threads
 * than the one that starts and stops it. */
inline bool port_started(const ovx_eth_dev *dev)
{
	return __atomic_load_n(&dev->data->dev_started, __ATOMIC_ACQUIRE) != 0;
}
inline uint16_t active_total(const bond_port_private *internals)
{
	return __atomic_load_n(&internals->active_count, __ATOMIC_ACQUIRE);
}
int find_slave_by_id(const uint16_t *list, uint16_t count, uint16_t port_id);
int slave_index(const bond_port_private *internals, uint16_t port_id);

/* ---- operations and link (bond_pmd.cpp) ---- */
int mac_address_get(const ovx_eth_dev *eth_dev, ovx_ether_addr *dst);
int mac_address_set(ovx_eth_dev *eth_dev, const ovx_ether_addr *new_mac);
int mac_address_slaves_update(ovx_eth_dev *bonded);
int slave_configure(ovx_eth_dev *bonded, ovx_eth_dev *slave);
int bond_8023ad_slow_pkt_hw_filter_supported(uint16_t port_id);
void link_properties_set(ovx_eth_dev *bonded, const ovx_eth_link *slave_link);
int link_properties_valid(const ovx_eth_dev *bonded, const ovx_eth_link *slave_link);
int bond_ethdev_lsc_event_callback(uint16_t port_id, ovx_eth_event_type type, void *param, void *ret_param);
int bond_ethdev_link_update(ovx_eth_dev *eth_dev, int wait);
void bond_ethdev_promiscuous_enable(ovx_eth_dev *eth_dev);
void bond_ethdev_stop(ovx_eth_dev *eth_dev);
void bond_ethdev_close(ovx_eth_dev *eth_dev);
int bond_ethdev_parse_devargs(ovx_eth_dev *dev); /* configure-time arguments (bond_args.cpp) */

/* ---- bursts (bond_rxtx.cpp) ---- */
uint16_t xmit_l2_hash(const ovx_mbuf *buf, uint8_t slave_count);
uint16_t xmit_l23_hash(const ovx_mbuf *buf, uint8_t slave_count);
uint16_t xmit_l34_hash(const ovx_mbuf *buf, uint8_t slave_count);
uint16_t bond_ethdev_rx_burst(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts);
uint16_t bond_ethdev_rx_burst_active_backup(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts);
uint16_t bond_ethdev_rx_burst_8023ad(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts);
uint16_t bond_ethdev_rx_burst_8023ad_fast_queue(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts);
uint16_t bond_ethdev_tx_burst_round_robin(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts);
uint16_t bond_ethdev_tx_burst_active_backup(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts);
uint16_t bond_ethdev_tx_burst_balance(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts);
uint16_t bond_ethdev_tx_burst_broadcast(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts);
uint16_t bond_ethdev_tx_burst_8023ad(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts);
uint16_t bond_ethdev_tx_burst_8023ad_fast_queue(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts);
uint16_t bond_ethdev_tx_burst_tlb(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts);
void bond_ethdev_update_tlb_slave_cb(void *arg);
void bond_tlb_enable(bond_port_private *internals);
void bond_tlb_disable(bond_port_private *internals);
void bond_tlb_activate_slave(bond_port_private *internals);
void bond_8023ad_idle_slow_tx(ovx_eth_dev *bond_dev);
/* The EtherType behind up to two 0x8100 tags and the bytes of tags, or
 * false when the first segment is too short to hold them. */
bool frame_ether_type(const ovx_mbuf *m, uint16_t *ether_type, unsigned *vlan_len);

/* Bursts that split the caller's array over slaves do it in chunks of this
 * many packets, so that their per-slave rows fit on the stack. */
constexpr unsigned SPLIT_CHUNK = 64;

/* Runs `chunk(bufs, len)` over the burst in chunks; stops after a chunk
 * that did not send everything. */
template <class Chunk> uint16_t in_chunks(ovx_mbuf **bufs, uint16_t nb_pkts, Chunk chunk)
{
	uint16_t total = 0;
	while (total < nb_pkts) {
		uint16_t len = uint16_t(OVX_MIN(unsigned(nb_pkts - total), SPLIT_CHUNK));
		uint16_t s = chunk(bufs + total, len);
		total = uint16_t(total + s);
		if (s < len)
			break;
	}
	return total;
}

/* ---- adaptive load balancing (bond_alb.cpp) ---- */
int bond_mode_alb_enable(ovx_eth_dev *bond_dev);
void bond_mode_alb_arp_recv(ovx_mbuf *m, unsigned vlan_len, bond_port_private *internals);
uint16_t bond_mode_alb_arp_xmit(ovx_mbuf *m, unsigned vlan_len, bond_port_private *internals);
uint16_t bond_mode_alb_arp_upd(bond_alb_client *client_info, ovx_mbuf *pkt, bond_port_private *internals);
void bond_mode_alb_client_list_upd(ovx_eth_dev *bond_dev);
uint16_t bond_ethdev_rx_burst_alb(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts);
uint16_t bond_ethdev_tx_burst_alb(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts);

/* ---- 802.3ad (bond_8023ad.cpp) ---- */
void bond_mode_8023ad_setup(ovx_eth_dev *dev, const ovx_eth_bond_8023ad_conf *conf);
int bond_mode_8023ad_enable(ovx_eth_dev *dev);
void bond_mode_8023ad_activate_slave(ovx_eth_dev *dev, uint16_t slave_id);
int bond_mode_8023ad_deactivate_slave(ovx_eth_dev *dev, uint16_t slave_id);
int bond_mode_8023ad_start(ovx_eth_dev *dev);
int bond_mode_8023ad_stop(ovx_eth_dev *dev);
void bond_mode_8023ad_mac_address_update(ovx_eth_dev *dev);
void bond_mode_8023ad_handle_slow_pkt(bond_port_private *internals, uint16_t slave_id, ovx_mbuf *pkt);
void bond_mode_8023ad_periodic_cb(void *arg);
void rx_machine(bond_port_private *internals, uint16_t slave_id, const uint8_t *lacpdu);
void bond_mode_8023ad_ext_periodic_cb(void *arg);

} // namespace ovx::bond

#endif /* BOND_PRIVATE_H */
