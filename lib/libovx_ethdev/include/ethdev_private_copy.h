/*
 * For virtual drivers whose ports keep a private copy of their shared data
 * block (so that a secondary's port is its own): releasing such a port. For
 * the framework's own C++ code, not part of the C interface.
 */
#ifndef ETHDEV_PRIVATE_COPY_H
#define ETHDEV_PRIVATE_COPY_H

#include <string.h>

#include "ovx_ethdev_driver.h"
#include "ovx_malloc.h"
#include "ovx_memzone.h"

namespace ovx_ethdev_private_copy {

/*
 * Frees the shared record that the port's id was allocated with. The class
 * clears it on release in a primary; in a secondary it leaves shared
 * records alone (they may be the primary's ports), yet this port claimed
 * that record itself and only ever used its private copy, so it gives the
 * record back itself.
 */
inline void release_shared_record(uint16_t port_id, const char *name)
{
	const ovx_memzone *mz = ovx_memzone_lookup("ovx_eth_dev_data");
	if (mz == nullptr || port_id >= OVX_MAX_ETHPORTS)
		return;
	auto *rec = static_cast<ovx_eth_dev_data *>(mz->addr) + port_id;
	if (strncmp(rec->name, name, OVX_ETH_NAME_MAX_LEN) == 0)
		memset(rec, 0, sizeof(*rec));
}

/*
 * Releases the port, its shared record, and the copy with its queue arrays
 * and private data (all from the heap). The queue arrays are the class's
 * once configured, and gone once closed; a port removed before that still
 * holds its own.
 */
inline void release_port(ovx_eth_dev *eth_dev)
{
	ovx_eth_dev_data *data = eth_dev->data;
	void **rxq = data->rx_queues;
	void **txq = data->tx_queues;
	void *priv = data->dev_private;
	char name[OVX_ETH_NAME_MAX_LEN];
	memcpy(name, data->name, sizeof(name));
	uint16_t port_id = data->port_id;
	ovx_eth_dev_release_port(eth_dev);
	release_shared_record(port_id, name);
	ovx_free(rxq);
	ovx_free(txq);
	ovx_free(priv);
	ovx_free(data);
}

} // namespace ovx_ethdev_private_copy

#endif /* ETHDEV_PRIVATE_COPY_H */
