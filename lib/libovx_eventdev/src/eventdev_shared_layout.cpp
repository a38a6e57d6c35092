/* The pinned layout of this component's shared records, for the layout
 * version a secondary checks at attach: the sizes and the offsets the
 * headers pin with static_assert. */
#include <stddef.h>

#include "ovx_eventdev.h"
#include "ovx_eventdev_data.h"
#include "ovx_shared_layout.h"

OVX_SHARED_LAYOUT(eventdev_data, ovx_eventdev_data, offsetof(ovx_eventdev_data, socket_id),
		  offsetof(ovx_eventdev_data, dev_id), offsetof(ovx_eventdev_data, nb_queues),
		  offsetof(ovx_eventdev_data, nb_ports), offsetof(ovx_eventdev_data, ports),
		  offsetof(ovx_eventdev_data, ports_cfg), offsetof(ovx_eventdev_data, queues_cfg),
		  offsetof(ovx_eventdev_data, links_map), offsetof(ovx_eventdev_data, dev_private),
		  offsetof(ovx_eventdev_data, event_dev_cap), offsetof(ovx_eventdev_data, dev_conf),
		  offsetof(ovx_eventdev_data, service_inited), offsetof(ovx_eventdev_data, service_id),
		  offsetof(ovx_eventdev_data, name))
OVX_SHARED_LAYOUT(event_dev_config, ovx_event_dev_config, 0)
OVX_SHARED_LAYOUT(event_port_conf, ovx_event_port_conf, 0)
OVX_SHARED_LAYOUT(event_queue_conf, ovx_event_queue_conf, 0)
