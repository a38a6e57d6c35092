/*
 * The zeda2 event device's records, shared by its control operations and
 * its fast path. An event queue is a DPCON channel and the DPCI whose two
 * receive queues (parallel and atomic) deliver into it; an event port binds
 * the channels of the queues it links to the portal of the lcore that first
 * uses it.
 */
#ifndef ZEDA2_EVENTDEV_H
#define ZEDA2_EVENTDEV_H

#include <stdint.h>

#include "ovx_eventdev.h"
#include "ovx_log.h"

struct zeda2_dpcon_dev;
struct zeda2_dpci_dev;
struct qbman_swp;
struct qbman_fd;
struct qbman_result;
struct zeda2_queue;

#define ZEDA2_EVENT_MAX_QUEUES 16
/* The DPCI receive queue of parallel (and ordered) events, and of atomic ones. */
#define ZEDA2_EVENT_DPCI_PARALLEL_QUEUE 0
#define ZEDA2_EVENT_DPCI_ATOMIC_QUEUE 1

struct zeda2_evq_info {
	struct zeda2_dpcon_dev *dpcon;
	struct zeda2_dpci_dev *dpci;
	void *link; /* in a port's copy: the port once linked; null in the device's table */
	uint32_t event_queue_cfg;
	uint32_t event_queue_id;
};

struct zeda2_eventdev {
	struct zeda2_evq_info evq_info[ZEDA2_EVENT_MAX_QUEUES];
	uint32_t dequeue_timeout_ns;
	uint8_t max_event_queues;
	uint8_t nb_event_queues;
	uint8_t nb_event_ports;
	uint8_t resvd_1;
	uint32_t nb_event_queue_flows;
	uint32_t nb_event_port_dequeue_depth;
	uint32_t nb_event_port_enqueue_depth;
	uint32_t event_dev_cfg;
};

struct zeda2_port {
	struct zeda2_evq_info evq_info[ZEDA2_EVENT_MAX_QUEUES];
	uint8_t num_linked_evq;
	uint8_t is_port_linked;
	/* How many queues the device had configured when the port was set up
	 * (an enqueue naming a queue at or above it is refused). */
	uint8_t nb_event_queues;
};

extern int zeda2_logtype_event;
#define ZEDA2_EVENT_LOG(level, fmt, ...) \
	ovx_log(OVX_LOG_##level, zeda2_logtype_event, "zeda2_event: " fmt __VA_OPT__(, ) __VA_ARGS__)
#define ZEDA2_EVENT_TRACE() ZEDA2_EVENT_LOG(DEBUG, "%s():  >>\n", __func__)

#ifdef __cplusplus
extern "C" {
#endif

uint16_t zeda2_eventdev_enqueue(void *port, const struct ovx_event *ev);
uint16_t zeda2_eventdev_enqueue_burst(void *port, const struct ovx_event ev[], uint16_t nb_events);
uint16_t zeda2_eventdev_dequeue(void *port, struct ovx_event *ev, uint64_t timeout_ticks);
uint16_t zeda2_eventdev_dequeue_burst(void *port, struct ovx_event ev[], uint16_t nb_events, uint64_t timeout_ticks);
void zeda2_eventdev_process_parallel(struct qbman_swp *swp, const struct qbman_fd *fd, const struct qbman_result *dq,
				     struct zeda2_queue *rxq, struct ovx_event *ev);
void zeda2_eventdev_process_atomic(struct qbman_swp *swp, const struct qbman_fd *fd, const struct qbman_result *dq,
				   struct zeda2_queue *rxq, struct ovx_event *ev);

/* Frees the events still travelling in these DPCIs (their queues already
 * pointing nowhere): the calling thread's portal's entries of them, then
 * what a pull finds in their queues. */
void zeda2_eventdev_drain(struct zeda2_dpci_dev *const dpcis[], unsigned n);

/* What the fast path refused or could not place, over the process. */
struct zeda2_eventdev_counters {
	uint64_t null_context;   /* dequeue entries from a frame queue without a context */
	uint64_t bad_queue;      /* enqueue bursts naming a queue not linked to the port */
	uint64_t foreign_release; /* releases naming no entry this lcore holds */
};
void zeda2_eventdev_counters_get(struct zeda2_eventdev_counters *out);

#ifdef __cplusplus
}
#endif

#endif /* ZEDA2_EVENTDEV_H */
