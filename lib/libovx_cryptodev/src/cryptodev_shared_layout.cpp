/* The pinned layout of this component's shared records, for the layout
 * version a secondary checks at attach: the sizes and the offsets the
 * headers pin with static_assert. */
#include <stddef.h>

#include "ovx_cryptodev.h"
#include "ovx_shared_layout.h"

OVX_SHARED_LAYOUT(cryptodev_data, ovx_cryptodev_data, offsetof(ovx_cryptodev_data, socket_id),
		  offsetof(ovx_cryptodev_data, name), offsetof(ovx_cryptodev_data, session_pool),
		  offsetof(ovx_cryptodev_data, queue_pairs), offsetof(ovx_cryptodev_data, nb_queue_pairs),
		  offsetof(ovx_cryptodev_data, dev_private))
OVX_SHARED_LAYOUT(cryptodev_capabilities, ovx_cryptodev_capabilities, 0)
