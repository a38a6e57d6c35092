/*
 * The 802.3ad mode of a bonded port: LACP timing, aggregator selection,
 * per-slave protocol state, and the external mode in which the application
 * runs the protocol itself (it receives every LACPDU through its callback
 * and drives collecting, distributing and LACPDU transmission).
 *
 * Results are 0 or a negative errno value (-EINVAL for a port that is not a
 * bonded port in the right state); the dedicated-queue switches answer -1.
 */
#ifndef OVX_ETH_BOND_8023AD_H
#define OVX_ETH_BOND_8023AD_H

#include <stdint.h>

#include "ovx_common.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ovx_mbuf;

/* LACP state bits (actor and partner state octets). */
#define LACP_STATE_ACTIVITY 0x01
#define LACP_STATE_SHORT_TIMEOUT 0x02
#define LACP_STATE_AGGREGATION 0x04
#define LACP_STATE_SYNCHRONIZATION 0x08
#define LACP_STATE_COLLECTING 0x10
#define LACP_STATE_DISTRIBUTING 0x20
#define LACP_STATE_DEFAULTED 0x40
#define LACP_STATE_EXPIRED 0x80

enum ovx_bond_8023ad_selection {
	LACP_UNSELECTED = 0,
	LACP_STANDBY = 1,
	LACP_SELECTED = 2,
};

enum ovx_bond_8023ad_agg_selection {
	BOND_AGG_BANDWIDTH = 0,
	BOND_AGG_COUNT = 1,
	BOND_AGG_STABLE = 2,
};

/*
 * A port's LACP parameters, 14 bytes, every multi-byte field in network
 * byte order exactly as it travels in an LACPDU.
 */
struct __attribute__((packed)) lacp_port_params {
	uint16_t system_priority;
	uint8_t system[6];
	uint16_t key;
	uint16_t port_priority;
	uint16_t port_number;
};
OVX_STATIC_ASSERT(sizeof(struct lacp_port_params) == 14, "LACP port parameters are 14 bytes");

/* Takes ownership of the LACPDU frame received on slave_id. */
typedef void (*ovx_eth_bond_8023ad_ext_slowrx_fn)(uint16_t slave_id, struct ovx_mbuf *lacp_pkt);

struct ovx_eth_bond_8023ad_conf {
	uint32_t fast_periodic_ms;
	uint32_t slow_periodic_ms;
	uint32_t short_timeout_ms;
	uint32_t long_timeout_ms;
	uint32_t aggregate_wait_ms;
	uint32_t tx_period_ms;
	uint32_t marker_period_ms;
	uint32_t update_period_ms;
	ovx_eth_bond_8023ad_ext_slowrx_fn slow_rx_callback;
	enum ovx_bond_8023ad_agg_selection agg_selection;
};

struct ovx_eth_bond_8023ad_slave_info {
	enum ovx_bond_8023ad_selection selected;
	uint8_t actor_state;
	struct lacp_port_params actor;
	uint8_t partner_state;
	struct lacp_port_params partner;
	uint16_t aggregator_port_id;
};

/* Applies the timing (null: the defaults); -EINVAL for a port that is not
 * bonded or a configuration whose periods and timeouts do not fit. */
int ovx_eth_bond_8023ad_setup(uint16_t port_id, struct ovx_eth_bond_8023ad_conf *conf);
int ovx_eth_bond_8023ad_conf_get(uint16_t port_id, struct ovx_eth_bond_8023ad_conf *conf);

int ovx_eth_bond_8023ad_agg_selection_set(uint16_t port_id, enum ovx_bond_8023ad_agg_selection agg_selection);
int ovx_eth_bond_8023ad_agg_selection_get(uint16_t port_id);

/* -EINVAL unless the port is in mode 4 and the slave is active. */
int ovx_eth_bond_8023ad_slave_info(uint16_t port_id, uint16_t slave_id,
				   struct ovx_eth_bond_8023ad_slave_info *conf);

/* External mode only (a slow-receive callback set, port started, slave
 * active), else -EINVAL. */
int ovx_eth_bond_8023ad_ext_collect(uint16_t port_id, uint16_t slave_id, int enabled);
int ovx_eth_bond_8023ad_ext_distrib(uint16_t port_id, uint16_t slave_id, int enabled);
int ovx_eth_bond_8023ad_ext_collect_get(uint16_t port_id, uint16_t slave_id);
int ovx_eth_bond_8023ad_ext_distrib_get(uint16_t port_id, uint16_t slave_id);
/* Queues a whole LACPDU frame (at least 124 bytes, subtype 1) for the slave:
 * 0, -EINVAL, or -ENOBUFS when the queue is full (the caller keeps it). */
int ovx_eth_bond_8023ad_ext_slowtx(uint16_t port_id, uint16_t slave_id, struct ovx_mbuf *lacp_pkt);

/* On a stopped bonded port: slow frames on a receive and a transmit queue
 * of their own on every slave (the slaves must steer them there); 0 or -1. */
int ovx_eth_bond_8023ad_dedicated_queues_enable(uint16_t port_id);
int ovx_eth_bond_8023ad_dedicated_queues_disable(uint16_t port_id);

#ifdef __cplusplus
}
#endif

#endif /* OVX_ETH_BOND_8023AD_H */
