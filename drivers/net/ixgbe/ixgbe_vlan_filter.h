/*
 * Receive addresses, receive modes, VLAN filtering and stripping, transmit
 * rate limits of the physical function (ixgbe_vlan_filter.cpp).
 */
#ifndef IXGBE_VLAN_FILTER_H
#define IXGBE_VLAN_FILTER_H

#include <stdint.h>

#include "ixgbe_hw.h"
#include "ovx_ethdev_driver.h"

namespace ovx::ixgbe {

int ixgbe_add_rar(ovx_eth_dev *dev, ovx_ether_addr *mac_addr, uint32_t index, uint32_t pool);
void ixgbe_remove_rar(ovx_eth_dev *dev, uint32_t index);
void ixgbe_set_default_mac_addr(ovx_eth_dev *dev, ovx_ether_addr *mac_addr);
/* The next address of a list of 6-byte addresses, all for pool 0. */
u8 *ixgbe_dev_addr_list_itr(ixgbe_hw *hw, u8 **mc_addr_ptr, u32 *vmdq);
int ixgbe_dev_set_mc_addr_list(ovx_eth_dev *dev, ovx_ether_addr *mc_addr_set, uint32_t nb_mc_addr);

void ixgbe_dev_promiscuous_enable(ovx_eth_dev *dev);
void ixgbe_dev_promiscuous_disable(ovx_eth_dev *dev);
void ixgbe_dev_allmulticast_enable(ovx_eth_dev *dev);
void ixgbe_dev_allmulticast_disable(ovx_eth_dev *dev);
int ixgbe_uc_hash_table_set(ovx_eth_dev *dev, ovx_ether_addr *mac_addr, uint8_t on);
int ixgbe_uc_all_hash_table_set(ovx_eth_dev *dev, uint8_t on);

int ixgbe_vlan_filter_set(ovx_eth_dev *dev, uint16_t vlan_id, int on);
int ixgbe_vlan_tpid_set(ovx_eth_dev *dev, ovx_vlan_type vlan_type, uint16_t tpid);
void ixgbe_vlan_strip_queue_set(ovx_eth_dev *dev, uint16_t queue, int on);
int ixgbe_vlan_offload_set(ovx_eth_dev *dev, int mask);
/* Port-wide switches, also used by the PF host. */
void ixgbe_vlan_hw_filter_enable(ovx_eth_dev *dev);
void ixgbe_vlan_hw_filter_disable(ovx_eth_dev *dev);
/* A queue's strip bit in the record and its VLAN flags, after its register changed. */
void ixgbe_queue_strip_record(ovx_eth_dev *dev, uint16_t queue, bool on);
void ixgbe_vlan_hw_strip_enable_all(ovx_eth_dev *dev);
void ixgbe_vlan_hw_strip_disable_all(ovx_eth_dev *dev);

int ixgbe_set_queue_rate_limit(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t tx_rate);
/* The rates of the queues of `vf` in `q_msk`; not a port operation (start
 * and the application function call it). */
int ixgbe_set_vf_rate_limit(ovx_eth_dev *dev, uint16_t vf, uint16_t tx_rate, uint64_t q_msk);

} // namespace ovx::ixgbe

#endif /* IXGBE_VLAN_FILTER_H */
