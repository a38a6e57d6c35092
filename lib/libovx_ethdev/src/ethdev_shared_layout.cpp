/* The pinned layout of this component's shared records, for the layout
 * version a secondary checks at attach: the sizes and the offsets the
 * headers pin with static_assert. */
#include <stddef.h>

#include "ovx_ethdev_core.h"
#include "ovx_shared_layout.h"

OVX_SHARED_LAYOUT(eth_dev_data, ovx_eth_dev_data, offsetof(ovx_eth_dev_data, name),
		  offsetof(ovx_eth_dev_data, rx_queues), offsetof(ovx_eth_dev_data, link))
