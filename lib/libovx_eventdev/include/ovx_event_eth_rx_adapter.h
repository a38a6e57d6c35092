/*
 * The Ethernet receive adapter: packets of Ethernet receive queues become
 * events on one event device.
 *
 *   ovx_event_eth_rx_adapter_create(id, evdev, &port_conf);
 *   ovx_event_eth_rx_adapter_queue_add(id, eth_port, -1, &queue_conf);
 *   ovx_event_eth_rx_adapter_start(id);
 *   ...
 *   ovx_event_eth_rx_adapter_stop(id);
 *   ovx_event_eth_rx_adapter_queue_del(id, eth_port, -1);
 *   ovx_event_eth_rx_adapter_free(id);
 *
 * An event device that reads a port's queues by itself (capability
 * OVX_EVENT_ETH_RX_ADAPTER_CAP_INTERNAL_PORT) is handed the queues; for any
 * other the adapter registers a service ("ovx_event_eth_rx_adapter_<id>")
 * that polls its queues in weighted round-robin order and enqueues the
 * packets as new events through an event port of its own. The service runs
 * only on a service lcore mapped to it.
 *
 * Every call answers 0 or a negative errno value; -EINVAL for an adapter
 * id of OVX_EVENT_ETH_RX_ADAPTER_MAX_INSTANCE or more (logged) or an
 * adapter that does not exist.
 */
#ifndef OVX_EVENT_ETH_RX_ADAPTER_H
#define OVX_EVENT_ETH_RX_ADAPTER_H

#include <stdint.h>

#include "ovx_common.h"
#include "ovx_eventdev.h"

OVX_EXTERN_C_BEGIN

#define OVX_EVENT_ETH_RX_ADAPTER_MAX_INSTANCE 32
/* Queue flag: the event template's flow id is used for every packet. */
#define OVX_EVENT_ETH_RX_ADAPTER_QUEUE_FLOW_ID_VALID 0x1

struct ovx_event_eth_rx_adapter_queue_conf {
	uint32_t rx_queue_flags;
	uint16_t servicing_weight; /* 0: 1, unless the port uses receive interrupts */
	struct ovx_event ev;       /* queue id, schedule type, priority, flow id */
};

/* What a configuration callback gives the adapter. */
struct ovx_event_eth_rx_adapter_conf {
	uint8_t event_port_id;
	uint32_t max_nb_rx; /* packets per service call before it yields */
};

struct ovx_event_eth_rx_adapter_stats {
	uint64_t rx_poll_count;
	uint64_t rx_packets;
	uint64_t rx_enq_count;
	uint64_t rx_enq_retry;
	uint64_t rx_enq_start_ts;
	uint64_t rx_enq_block_cycles;
	uint64_t rx_enq_end_ts;
};

/* Run when the first software queue is added: names the event port the
 * adapter enqueues on. 0 or a negative errno value. */
typedef int (*ovx_event_eth_rx_adapter_conf_cb)(uint8_t id, uint8_t dev_id,
						struct ovx_event_eth_rx_adapter_conf *conf, void *arg);

/* -EINVAL bad id, invalid event device or null callback; -EEXIST; -ENOMEM. */
int ovx_event_eth_rx_adapter_create_ext(uint8_t id, uint8_t dev_id, ovx_event_eth_rx_adapter_conf_cb conf_cb,
					void *conf_arg);
/* The adapter adds an event port with this configuration to the device
 * (stopping and restarting a started device) when it first needs one. */
int ovx_event_eth_rx_adapter_create(uint8_t id, uint8_t dev_id, const struct ovx_event_port_conf *port_conf);
/* -EBUSY while receive queues remain. The service is unregistered first. */
int ovx_event_eth_rx_adapter_free(uint8_t id);
/* rx_queue_id -1: every receive queue of the port. -EINVAL bad port, queue
 * or configuration; -ENOTSUP interrupt-driven queue or missing driver
 * support; -ENOMEM. */
int ovx_event_eth_rx_adapter_queue_add(uint8_t id, uint16_t eth_dev_id, int32_t rx_queue_id,
				       const struct ovx_event_eth_rx_adapter_queue_conf *queue_conf);
int ovx_event_eth_rx_adapter_queue_del(uint8_t id, uint16_t eth_dev_id, int32_t rx_queue_id);
int ovx_event_eth_rx_adapter_start(uint8_t id);
int ovx_event_eth_rx_adapter_stop(uint8_t id);
int ovx_event_eth_rx_adapter_stats_get(uint8_t id, struct ovx_event_eth_rx_adapter_stats *stats);
int ovx_event_eth_rx_adapter_stats_reset(uint8_t id);
/* -ESRCH while the adapter has no service. */
int ovx_event_eth_rx_adapter_service_id_get(uint8_t id, uint32_t *service_id);

OVX_EXTERN_C_END

#endif /* OVX_EVENT_ETH_RX_ADAPTER_H */
