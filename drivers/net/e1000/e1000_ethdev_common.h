/*
 * What the em and igb ports do the same way: receive modes, freeing the
 * buffers a queue holds and the queue itself, releasing every queue of a
 * port, and PCI removal. Each port keeps its own operation names and
 * passes its queue types and release steps in.
 */
#ifndef E1000_ETHDEV_COMMON_H
#define E1000_ETHDEV_COMMON_H

#include "ovx_bus_pci.h"
#include "ovx_ethdev_driver.h"
#include "ovx_interrupts.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"

namespace ovx::e1000 {

/* Receive control bits the receive modes change. */
constexpr uint32_t RCTL_SBP = 1u << 2, RCTL_UPE = 1u << 3, RCTL_MPE = 1u << 4;

/* Unicast and multicast promiscuous on. */
void promiscuous_enable(ovx_eth_dev *dev);
/* Clears the promiscuous bits and the extra bits given, then keeps
 * multicast promiscuous while the port is all-multicast. */
void promiscuous_disable(ovx_eth_dev *dev, uint32_t also_clear);
void allmulticast_enable(ovx_eth_dev *dev);
/* Leaves a promiscuous port's multicast promiscuous bit alone. */
void allmulticast_disable(ovx_eth_dev *dev);

/* VLAN stripping (OVX_ETH_VLAN_STRIP_MASK) and filtering
 * (OVX_ETH_VLAN_FILTER_MASK) as the port's receive mode asks; turning the
 * filter on writes the port's VLAN table back from its shadow. */
void vlan_strip_filter_set(ovx_eth_dev *dev, int mask);

/* Releases the queue a slot holds, if any, and clears the slot. */
void release_slot(void **slot, void (*release)(void *));

/* Releases every queue of the port and sets both queue counts to 0. */
void free_queues(ovx_eth_dev *dev, void (*rx_release)(void *), void (*tx_release)(void *));

/* What uninitialisation undoes on both ports after the port is closed:
 * operations and burst functions, the MAC address table, the interrupt
 * and its callback. */
void detach_port(ovx_eth_dev *dev, ovx_intr_handle *intr_handle, ovx_intr_callback_fn handler);

/* PCI removal: -ENODEV when the device has no port, else uninit's error
 * or 0 with the port released. */
int pci_remove(ovx_pci_device *pci_dev, int (*dev_uninit)(ovx_eth_dev *));

} // namespace ovx::e1000

#endif /* E1000_ETHDEV_COMMON_H */
