/*
 * Bonded ports: one Ethernet port that stands for up to 32 slave ports of
 * the same process and moves traffic over them by one of seven modes.
 *
 *   int bond = ovx_eth_bond_create("net_bonding0", BOND_MODE_ACTIVE_BACKUP, 0);
 *   ovx_eth_bond_slave_add(bond, p0);
 *   ovx_eth_bond_slave_add(bond, p1);
 *   ovx_eth_dev_configure(bond, 1, 1, &conf);   // queues, then start, as any port
 *
 * or from a device argument: --vdev "net_bonding0,mode=2,slave=0,slave=1".
 *
 * Every function takes the bonded port first and answers -1 for a port that
 * is not a bonded port and for any other refusal; only ovx_eth_bond_create
 * answers a negative errno value.
 */
#ifndef OVX_ETH_BOND_H
#define OVX_ETH_BOND_H

#include <stdint.h>

#include "ovx_ether.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bonding modes. */
#define BOND_MODE_ROUND_ROBIN 0
#define BOND_MODE_ACTIVE_BACKUP 1
#define BOND_MODE_BALANCE 2
#define BOND_MODE_BROADCAST 3
#define BOND_MODE_8023AD 4
#define BOND_MODE_TLB 5
#define BOND_MODE_ALB 6

/* Transmit policies of the balance and 802.3ad modes. */
#define BOND_XMIT_POLICY_L2 0
#define BOND_XMIT_POLICY_L23 1
#define BOND_XMIT_POLICY_L34 2

/* The port id of the new bonded port; -EINVAL for a null name, -ENOMEM when
 * the device cannot be made. */
int ovx_eth_bond_create(const char *name, uint8_t mode, uint8_t socket_id);
/* Removes the bonded port (it must have no slaves left): ovx_vdev_uninit's result. */
int ovx_eth_bond_free(const char *name);

int ovx_eth_bond_slave_add(uint16_t bonded_port_id, uint16_t slave_port_id);
int ovx_eth_bond_slave_remove(uint16_t bonded_port_id, uint16_t slave_port_id);

int ovx_eth_bond_mode_set(uint16_t bonded_port_id, uint8_t mode);
int ovx_eth_bond_mode_get(uint16_t bonded_port_id);

int ovx_eth_bond_primary_set(uint16_t bonded_port_id, uint16_t slave_port_id);
/* The current primary; -1 while the port has no slave. */
int ovx_eth_bond_primary_get(uint16_t bonded_port_id);

/* The slave (active slave) port ids in order of addition (activation);
 * their number, or -1 for a null array or one shorter than that. */
int ovx_eth_bond_slaves_get(uint16_t bonded_port_id, uint16_t slaves[], uint16_t len);
int ovx_eth_bond_active_slaves_get(uint16_t bonded_port_id, uint16_t slaves[], uint16_t len);

int ovx_eth_bond_mac_address_set(uint16_t bonded_port_id, struct ovx_ether_addr *mac_addr);
int ovx_eth_bond_mac_address_reset(uint16_t bonded_port_id);

int ovx_eth_bond_xmit_policy_set(uint16_t bonded_port_id, uint8_t policy);
int ovx_eth_bond_xmit_policy_get(uint16_t bonded_port_id);

int ovx_eth_bond_link_monitoring_set(uint16_t bonded_port_id, uint32_t internal_ms);
int ovx_eth_bond_link_monitoring_get(uint16_t bonded_port_id);
int ovx_eth_bond_link_down_prop_delay_set(uint16_t bonded_port_id, uint32_t delay_ms);
int ovx_eth_bond_link_down_prop_delay_get(uint16_t bonded_port_id);
int ovx_eth_bond_link_up_prop_delay_set(uint16_t bonded_port_id, uint32_t delay_ms);
int ovx_eth_bond_link_up_prop_delay_get(uint16_t bonded_port_id);

#ifdef __cplusplus
}
#endif

#endif /* OVX_ETH_BOND_H */
