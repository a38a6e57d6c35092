/*
 * The zeda event device's private record (zeda_eventdev.cpp): eight event
 * queues, each a pool channel, and the event ports, each the calling
 * thread's portal once it dequeued.
 *
 *   evq_info[q]      channel, flags, id and the port linked to queue q
 *   ports[p]         entry q per linked queue q (queue id 0xFF: none),
 *                    the count, bound-to-a-portal flag, timeout in ticks
 *
 * Written by the configuring thread; a port's record is then read by the
 * thread that dequeues from it.
 */
#ifndef ZEDA_EVENTDEV_H
#define ZEDA_EVENTDEV_H

#include <stdint.h>

#include "ovx_eventdev.h"

#define ZEDA_EVENT_MAX_QUEUES 8
#define ZEDA_EVENT_MAX_PORTS 16
#define ZEDA_EVENT_DEQUEUE_DEPTH_MAX 8
#define ZEDA_EVENT_HELD_ENTRIES 16

struct zeda_event_port;

struct zeda_eventq {
	uint32_t ch_id;
	uint32_t event_queue_cfg;
	uint32_t event_queue_id;
	struct zeda_event_port *event_port;
};

struct zeda_event_port {
	struct zeda_eventq evq_info[ZEDA_EVENT_MAX_QUEUES];
	uint8_t num_linked_evq;
	uint8_t is_port_linked;
	uint64_t timeout;
};

/* Every port the device reports has a record. */
struct zeda_eventdev {
	struct zeda_eventq evq_info[ZEDA_EVENT_MAX_QUEUES];
	struct zeda_event_port ports[ZEDA_EVENT_MAX_PORTS];
	uint32_t dequeue_timeout_ns;
	uint32_t nb_events_limit;
	uint8_t max_event_queues;
	uint8_t nb_event_queues;
	uint8_t nb_event_ports;
	uint32_t nb_event_queue_flows;
	uint32_t nb_event_port_dequeue_depth;
	uint32_t nb_event_port_enqueue_depth;
	uint32_t event_dev_cfg;
};

#ifdef __cplusplus
extern "C" {
#endif

uint16_t zeda_event_enqueue(void *port, const struct ovx_event *ev);
uint16_t zeda_event_enqueue_burst(void *port, const struct ovx_event ev[], uint16_t nb_events);
uint16_t zeda_event_dequeue(void *port, struct ovx_event *ev, uint64_t timeout_ticks);
uint16_t zeda_event_dequeue_burst(void *port, struct ovx_event ev[], uint16_t nb_events, uint64_t timeout_ticks);

#ifdef __cplusplus
}
#endif

#endif /* ZEDA_EVENTDEV_H */
