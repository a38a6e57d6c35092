/*
 * What the port does for the features it does not have yet, as a port
 * without them does: bursts that move nothing, no DCB, no flow director,
 * no legacy filters or flow rules, no traffic manager, an IPsec context
 * without operations. Each keeps the name
 * and the signature of the operation that replaces it.
 */
#ifndef IXGBE_STUBS_H
#define IXGBE_STUBS_H

#include <stdint.h>

#include "ixgbe_hw.h"
#include "ixgbe_pf.h"
#include "ixgbe_mbx.h"
#include "ixgbe_vf.h"
#include "ovx_ethdev_driver.h"

struct ovx_security_ctx;

namespace ovx::ixgbe {

/* Bursts */


/* DCB, flow director, filters, flow rules, traffic manager, IPsec */
void ixgbe_configure_dcb(ovx_eth_dev *dev);
int ixgbe_fdir_configure(ovx_eth_dev *dev);
void ixgbe_fdir_filter_restore(ovx_eth_dev *dev);
/* The kept filters back into the hardware after a start. */
void ixgbe_filter_restore(ovx_eth_dev *dev);
void ixgbe_filterlist_init(void);
void ixgbe_filterlist_flush(void);
void ixgbe_tm_conf_init(ovx_eth_dev *dev);
void ixgbe_tm_conf_uninit(ovx_eth_dev *dev);
ovx_security_ctx *ixgbe_ipsec_ctx_create(ovx_eth_dev *dev);
void ixgbe_ipsec_ctx_free(ovx_eth_dev *dev);

/* The virtual function's port operations (ixgbe_vf_port.cpp) */
int ixgbevf_dev_configure(ovx_eth_dev *dev);
int ixgbevf_dev_start(ovx_eth_dev *dev);
void ixgbevf_dev_stop(ovx_eth_dev *dev);
int ixgbevf_dev_link_update(ovx_eth_dev *dev, int wait_to_complete);
void ixgbevf_dev_interrupt_handler(void *param);
int ixgbevf_vlan_filter_set(ovx_eth_dev *dev, uint16_t vlan_id, int on);
void ixgbevf_vlan_strip_queue_set(ovx_eth_dev *dev, uint16_t queue, int on);
int ixgbevf_vlan_offload_set(ovx_eth_dev *dev, int mask);
int ixgbevf_add_mac_addr(ovx_eth_dev *dev, ovx_ether_addr *mac_addr, uint32_t index, uint32_t pool);
void ixgbevf_remove_mac_addr(ovx_eth_dev *dev, uint32_t index);
void ixgbevf_set_default_mac_addr(ovx_eth_dev *dev, ovx_ether_addr *mac_addr);
int ixgbevf_dev_set_mtu(ovx_eth_dev *dev, uint16_t mtu);
void ixgbevf_dev_allmulticast_enable(ovx_eth_dev *dev);
void ixgbevf_dev_allmulticast_disable(ovx_eth_dev *dev);
int ixgbevf_dev_rx_queue_intr_enable(ovx_eth_dev *dev, uint16_t queue);
int ixgbevf_dev_rx_queue_intr_disable(ovx_eth_dev *dev, uint16_t queue);

} // namespace ovx::ixgbe

#endif /* IXGBE_STUBS_H */
