/*
 * The shared data block of an event device: one per device, alone in the
 * memory zone "ovx_eventdev_data_%u" (%u the device id), so that a
 * secondary process finds it by name at the same address.
 *
 *   ovx_eventdevs[id] (per process)       "ovx_eventdev_data_<id>" (shared)
 *   +------------------------------+      +-------------------------------+
 *   | enqueue ... dequeue_burst    |      | socket, dev_id, nb_queues,    |
 *   | data ----------------------------->  | nb_ports, ports, ports_cfg,   |
 *   | dev_ops, dev, attached       |      | queues_cfg, links_map, ...    |
 *   +------------------------------+      +-------------------------------+
 *                                            arrays: hugepage heap, device socket
 *
 *   field                         written by                     read by
 *   socket_id, dev_id, name       class (allocate)               everyone
 *   nb_queues, nb_ports           class (configure)              class, driver
 *   ports[]                       class (array), driver (objs)   fast path, driver
 *   ports_cfg[], queues_cfg[]     class (set-up calls)           class, driver
 *   links_map[port * 64 + queue]  class (link, unlink)           class, driver
 *   dev_private                   class allocates, driver fills  driver
 *   event_dev_cap, dev_conf       class (configure)              class, driver
 *   service_inited, service_id    driver (scheduler service)     class
 *   dev_started                   class (start, stop)            everyone
 *
 * Only the primary writes it; every pointer in it leads to hugepage memory.
 */
#ifndef OVX_EVENTDEV_DATA_H
#define OVX_EVENTDEV_DATA_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

/* A link-map entry of a queue not linked to the port. */
#define OVX_EVENT_QUEUE_SERVICE_PRIORITY_INVALID 0xdead

struct __ovx_cache_aligned ovx_eventdev_data {
	int socket_id;
	uint8_t dev_id;
	uint8_t nb_queues;
	uint8_t nb_ports;
	void **ports;
	struct ovx_event_port_conf *ports_cfg;
	struct ovx_event_queue_conf *queues_cfg;
	uint16_t *links_map; /* nb_ports rows of OVX_EVENT_MAX_QUEUES_PER_DEV */
	void *dev_private;
	uint32_t event_dev_cap;
	struct ovx_event_dev_config dev_conf;
	uint8_t service_inited;
	uint32_t service_id;
	uint8_t dev_started : 1;
	char name[OVX_EVENTDEV_NAME_MAX_LEN];
};

#if defined(__x86_64__) || defined(__aarch64__)
OVX_STATIC_ASSERT(offsetof(struct ovx_eventdev_data, socket_id) == 0, "eventdev data layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_eventdev_data, dev_id) == 4, "eventdev data layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_eventdev_data, nb_queues) == 5, "eventdev data layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_eventdev_data, nb_ports) == 6, "eventdev data layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_eventdev_data, ports) == 8, "eventdev data layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_eventdev_data, ports_cfg) == 16, "eventdev data layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_eventdev_data, queues_cfg) == 24, "eventdev data layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_eventdev_data, links_map) == 32, "eventdev data layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_eventdev_data, dev_private) == 40, "eventdev data layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_eventdev_data, event_dev_cap) == 48, "eventdev data layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_eventdev_data, dev_conf) == 52, "eventdev data layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_eventdev_data, service_inited) == 80, "eventdev data layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_eventdev_data, service_id) == 84, "eventdev data layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_eventdev_data, name) == 89, "eventdev data layout");
OVX_STATIC_ASSERT(sizeof(struct ovx_eventdev_data) == 192, "eventdev data size");
OVX_STATIC_ASSERT(sizeof(struct ovx_event_dev_config) == 28, "device configuration");
OVX_STATIC_ASSERT(sizeof(struct ovx_event_queue_conf) == 16, "queue configuration");
OVX_STATIC_ASSERT(sizeof(struct ovx_event_port_conf) == 8, "port configuration");
#endif

OVX_EXTERN_C_END

#endif /* OVX_EVENTDEV_DATA_H */
