/* Internals shared by the Ethernet class's source files. */
#ifndef ETHDEV_PRIVATE_H
#define ETHDEV_PRIVATE_H

#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_spinlock.h"

extern "C" {
/* One lock each for the whole process: event callbacks of every port, every
 * post-receive list, every pre-transmit list. */
extern ovx_spinlock_t ovx_eth_dev_cb_lock;
extern ovx_spinlock_t ovx_eth_rx_cb_lock;
extern ovx_spinlock_t ovx_eth_tx_cb_lock;
}

namespace ovx::ethdev {

inline bool valid_port(uint16_t port_id)
{
	return port_id < OVX_MAX_ETHPORTS && ovx_eth_devices[port_id].state != OVX_ETH_DEV_UNUSED;
}

/* The driver name of a port's bound device, or null. */
const char *driver_name(const struct ovx_eth_dev *dev);

/* The MAC table entries the class may touch: the driver's table size, but
 * never more than the pool-selection words of the shared record. */
uint32_t mac_table_size(struct ovx_eth_dev *dev);

/* Rewrites a receive mode's legacy bits / offload word from the other. */
void rx_bits_from_offloads(struct ovx_eth_rxmode *rxmode, uint64_t offloads);
uint64_t rx_offloads_from_bits(const struct ovx_eth_rxmode *rxmode);

/* The device information as ovx_eth_dev_info_get builds it; false without
 * dev_info_get (the record keeps its presets). */
bool dev_info(struct ovx_eth_dev *dev, struct ovx_eth_dev_info *info);

} // namespace ovx::ethdev

#endif
