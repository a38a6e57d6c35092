/*
 * The software event device "event_sw": its private data and the entry
 * points shared by the control, scheduler, worker and statistics files.
 *
 * Events flow worker -> scheduler -> worker through two single-producer
 * single-consumer rings per port:
 *
 *   worker  --enqueue-->  rx_worker_ring  --pull-->  queue IQs (4 bands)
 *                                                     |  atomic / ordered /
 *                                                     v  parallel / directed
 *   worker  <--dequeue--  cq_worker_ring  <--flush--  port staged[]
 *
 * Who writes what: the worker of a port owns the fields from
 * pending_releases to burst_histogram; the scheduler (one service lcore)
 * owns the history, inflight, pull and staging fields of every port, the
 * queues' IQs, flow pins and reorder state, and cq_free; the control thread
 * owns the rest and changes link maps while the scheduler runs (map entry
 * written before the count, store barriers on both sides). inflight_total
 * is changed only with atomic adds and subtracts. The block lives in the
 * primary's heap and holds process-local pointers: no secondary uses it.
 */
#ifndef SW_EVDEV_H
#define SW_EVDEV_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "ovx_common.h"
#include "ovx_event_ring.h"
#include "ovx_eventdev.h"
#include "ovx_eventdev_pmd.h"
#include "ovx_log.h"
#include "ovx_ring.h"

#define SW_PMD_NAME "event_sw"

/* The class's log type, with the driver's name, function and line. */
#define SW_LOG_PREFIX "EVENTDEV: [" SW_PMD_NAME "] %s() line %u: "
#define SW_LOG_ERR(fmt, ...)                                                                      \
	ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EVENTDEV, SW_LOG_PREFIX fmt, __func__, unsigned(__LINE__) \
		__VA_OPT__(, ) __VA_ARGS__)

namespace ovx::event_sw {

constexpr unsigned SW_QID_NUM_FIDS = 16384;
constexpr unsigned SW_IQS_MAX = 4;
constexpr unsigned SW_IQ_SIZE = 512; /* 511 usable */
constexpr unsigned SW_PORTS_MAX = 64;
constexpr unsigned SW_QIDS_MAX = OVX_EVENT_MAX_QUEUES_PER_DEV;
constexpr unsigned SW_PORT_HIST_LIST = 4096;
constexpr unsigned SW_RX_WORKER_RING_SIZE = 4096;
constexpr unsigned MAX_SW_CONS_Q_DEPTH = 128;
constexpr unsigned SCHED_DEQUEUE_BURST_SIZE = 32;
constexpr unsigned SW_FRAGMENTS_MAX = 16;
constexpr unsigned SW_EVENTS_MAX = 4096;
constexpr unsigned SW_ENQ_BURST_MAX = 64;
constexpr unsigned SW_PER_IQ_BURST = 48;
constexpr unsigned SW_PULL_INNER_THRESHOLD = 4;
/* Buckets of four sizes up to the deepest completion queue, plus the one
 * past it that the statistics name for a queue of exactly that depth. */
constexpr unsigned SW_BURST_BUCKETS = MAX_SW_CONS_Q_DEPTH / 4 + 1;

constexpr int SW_DEFAULT_SCHED_QUANTA = 128;
constexpr int SW_DEFAULT_CREDIT_QUANTA = 32;

/* Scheduler flags carried in the operation field of worker-ring events. */
constexpr uint8_t QE_FLAG_VALID = 1;    /* to be scheduled */
constexpr uint8_t QE_FLAG_COMPLETE = 2; /* completes an earlier scheduled event */

enum sw_sched_type : int8_t {
	SW_SCHED_TYPE_ORDERED = OVX_SCHED_TYPE_ORDERED,
	SW_SCHED_TYPE_ATOMIC = OVX_SCHED_TYPE_ATOMIC,
	SW_SCHED_TYPE_PARALLEL = OVX_SCHED_TYPE_PARALLEL,
	SW_SCHED_TYPE_DIRECT = 3,
};

struct sw_counters {
	uint64_t rx;
	uint64_t dropped;
	uint64_t tx;
};

struct sw_history_entry {
	uint32_t queue;     /* UINT32_MAX: none */
	uint32_t flow_slot; /* UINT32_MAX: none */
	struct sw_reorder_slot *reorder_slot;
};

struct sw_flow_pin {
	int32_t port; /* -1: not pinned */
	uint32_t pending;
};

/* An internal queue: count = (tail - head) & mask, free = mask - count. */
struct sw_iq {
	char name[12];
	uint16_t tail; /* written next */
	uint16_t head; /* read next */
	ovx_event slots[SW_IQ_SIZE];
};

struct sw_reorder_slot {
	uint16_t nb_frags;
	uint16_t first_frag;
	uint8_t ready;
	ovx_event frags[SW_FRAGMENTS_MAX];
};

struct sw_evdev;

struct __ovx_cache_aligned sw_port {
	sw_evdev *dev;
	uint8_t set_up;
	uint8_t port_id;
	int16_t directed;
	int16_t ordered_links;

	__ovx_cache_aligned ovx_event_ring *rx_worker_ring;
	ovx_event_ring *cq_worker_ring;

	/* Worker side. */
	__ovx_cache_aligned uint16_t pending_releases;
	uint16_t max_new;
	uint16_t credits;
	uint16_t last_burst;
	uint64_t last_burst_cycles;
	uint64_t avg_pkt_cycles;
	uint64_t dequeue_calls;
	uint64_t empty_dequeues;
	uint32_t burst_histogram[SW_BURST_BUCKETS];

	/* Scheduler side. */
	__ovx_cache_aligned uint16_t history_head;
	uint16_t history_tail;
	uint16_t inflight;
	sw_history_entry history[SW_PORT_HIST_LIST];
	sw_counters counters;
	uint32_t pull_start;
	uint32_t pull_count;
	uint16_t staged_count;
	ovx_event pull_buf[SCHED_DEQUEUE_BURST_SIZE];
	ovx_event staged[MAX_SW_CONS_Q_DEPTH];
	uint8_t links;
};

struct __ovx_cache_aligned sw_queue {
	uint8_t set_up;
	int8_t sched_type;
	uint32_t queue_id;
	sw_counters counters;
	sw_iq *iq[SW_IQS_MAX];
	uint32_t iq_busy_mask;
	uint64_t iq_enqueued[SW_IQS_MAX];
	uint32_t nb_links;
	uint32_t rr_next;
	uint32_t link_map[SW_PORTS_MAX];
	uint64_t sent_to_port[SW_PORTS_MAX];
	sw_flow_pin flows[SW_QID_NUM_FIDS];
	sw_reorder_slot *reorder_slots;
	ovx_ring *reorder_freelist;
	uint32_t reorder_head;
	uint32_t window_len; /* window - 1: the entries that circulate */
	uint8_t priority;
};

struct sw_xstat_entry;

struct __ovx_cache_aligned sw_evdev {
	ovx_eventdev_data *dev_data;
	uint32_t nb_ports;
	uint32_t nb_queues;
	uint32_t nb_xstats;
	sw_xstat_entry *xstat_table;
	uint32_t nb_dev_xstats;
	uint32_t nb_port_xstats;
	uint32_t nb_queue_xstats;

	__ovx_cache_aligned sw_port port_table[SW_PORTS_MAX];
	__ovx_cache_aligned int32_t inflight_total;
	uint32_t event_limit;
	__ovx_cache_aligned sw_queue queue_table[SW_QIDS_MAX];
	uint16_t cq_free[SW_PORTS_MAX];
	sw_queue *queue_order[SW_QIDS_MAX];
	sw_counters totals;
	uint64_t sched_calls;
	int32_t sched_quanta;
	uint64_t sched_no_iq_enq;
	uint64_t sched_no_cq_enq;
	uint64_t sched_cq_qid_calls;
	uint8_t running;
	/* 1 while a pass runs: stop waits for it before queues may be freed.
	 * Written every pass, so alone on its line. */
	__ovx_cache_aligned uint8_t in_pass;
	/* Read by every worker call: away from the counters each pass writes. */
	__ovx_cache_aligned uint32_t credit_quanta;
	uint16_t port_xstat_count[SW_PORTS_MAX];
	uint16_t port_xstat_first[SW_PORTS_MAX];
	uint16_t queue_xstat_count[SW_QIDS_MAX];
	uint16_t queue_xstat_first[SW_QIDS_MAX];
	uint32_t sched_service_id;
	char sched_service_name[64];
};

inline sw_evdev *sw_pmd_priv(const ovx_eventdev *dev)
{
	return static_cast<sw_evdev *>(dev->data->dev_private);
}

/* The IQ band of an event priority: 0-63 is served first. */
inline unsigned sw_band(uint8_t priority)
{
	return priority >> 6;
}

/* The flow slot of a 20-bit flow id; ids may share a slot. */
inline uint32_t sw_flow_slot(uint32_t flow_id)
{
	return (flow_id ^ (flow_id >> 10)) & (SW_QID_NUM_FIDS - 1);
}

/* ---- internal queues (scheduler only) ---------------------------------- */

constexpr uint16_t SW_IQ_MASK = SW_IQ_SIZE - 1;

inline unsigned iq_count(const sw_iq *iq)
{
	return uint16_t(iq->tail - iq->head) & SW_IQ_MASK;
}

inline unsigned iq_free(const sw_iq *iq)
{
	return SW_IQ_MASK - iq_count(iq);
}

inline void iq_enqueue(sw_iq *iq, const ovx_event &ev)
{
	iq->slots[iq->tail & SW_IQ_MASK] = ev;
	iq->tail = uint16_t(iq->tail + 1);
}

inline unsigned iq_dequeue_burst(sw_iq *iq, ovx_event *ev, unsigned n)
{
	unsigned c = iq_count(iq);
	if (n > c)
		n = c;
	for (unsigned i = 0; i < n; i++)
		ev[i] = iq->slots[uint16_t(iq->head + i) & SW_IQ_MASK];
	iq->head = uint16_t(iq->head + n);
	return n;
}

/* Puts n events back in front of the head, keeping their order. */
inline void iq_put_back(sw_iq *iq, const ovx_event *ev, unsigned n)
{
	iq->head = uint16_t(iq->head - n);
	for (unsigned i = 0; i < n; i++)
		iq->slots[uint16_t(iq->head + i) & SW_IQ_MASK] = ev[i];
}

inline const ovx_event *iq_peek(const sw_iq *iq)
{
	return &iq->slots[iq->head & SW_IQ_MASK];
}

inline void iq_pop(sw_iq *iq)
{
	iq->head = uint16_t(iq->head + 1);
}

/* ---- entry points --------------------------------------------------------- */

/* One scheduler pass. */
void sw_event_schedule(ovx_eventdev *dev);
/* The atomic step of the queue-to-port stage; the events moved. */
uint32_t sw_schedule_atomic_to_cq(sw_evdev *sw, sw_queue *qid, uint32_t iq_num, unsigned count);
/* The service callback: one pass, 0. */
int32_t sw_sched_service_func(void *args);

/* Copies up to n events into the ring, each event's operation field
 * replaced by its flags; the number copied. */
unsigned enqueue_burst_with_ops(ovx_event_ring *ring, const ovx_event *events, unsigned n, const uint8_t *flags);

uint16_t sw_event_enqueue(void *port, const ovx_event *ev);
uint16_t sw_event_enqueue_burst(void *port, const ovx_event ev[], uint16_t num);
uint16_t sw_event_dequeue(void *port, ovx_event *ev, uint64_t wait);
uint16_t sw_event_dequeue_burst(void *port, ovx_event *ev, uint16_t num, uint64_t wait);

/* 0; -ENOMEM when the table cannot be allocated. */
int sw_xstats_init(sw_evdev *sw);
void sw_xstats_uninit(sw_evdev *sw);
int sw_xstats_get_names(const ovx_eventdev *dev, enum ovx_event_dev_xstats_mode mode, uint8_t queue_port_id,
			ovx_event_dev_xstats_name *xstats_names, unsigned int *ids, unsigned int size);
int sw_xstats_get(const ovx_eventdev *dev, enum ovx_event_dev_xstats_mode mode, uint8_t queue_port_id,
		  const unsigned int ids[], uint64_t values[], unsigned int n);
uint64_t sw_xstats_get_by_name(const ovx_eventdev *dev, const char *name, unsigned int *id);
int sw_xstats_reset(ovx_eventdev *dev, enum ovx_event_dev_xstats_mode mode, int16_t queue_port_id,
		    const uint32_t ids[], uint32_t nb_ids);

/* Ring occupancy as the statistics and the dump show it. */
inline unsigned sw_ring_used(const ovx_event_ring *r)
{
	unsigned cap = ovx_ring_get_capacity(&r->r);
	unsigned used = ovx_ring_count(&r->r);
	return used > cap ? cap : used;
}

inline unsigned sw_ring_free(const ovx_event_ring *r)
{
	return ovx_ring_get_capacity(&r->r) - sw_ring_used(r);
}

/* Flow slots of q pinned to port p. */
unsigned sw_pinned_flows(const sw_queue *q, unsigned port);
/* Events of q scheduled and not completed. */
uint64_t sw_queue_inflight(const sw_queue *q);

} // namespace ovx::event_sw

#endif /* SW_EVDEV_H */
