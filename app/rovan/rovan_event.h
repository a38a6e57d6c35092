/*
 * rovan's event mode: the event devices, queues, ports, receive adapters
 * and links built from "-e", "-a" and "-l", and the loop an lcore named in
 * a link runs instead of polling receive queues. Packets come in as events
 * from an event port of the first configured event device; each event's
 * flow id carries the Ethernet port the packet arrived on, and the packet
 * leaves through the lcore's transmit buffers as in polling mode.
 */
#ifndef ROVAN_EVENT_H
#define ROVAN_EVENT_H

#include <stdint.h>

#include "ovx_cycles.h"
#include "ovx_eventdev.h"
#include "ovx_log.h"
#include "rovan.h"
#include "rovan_fwd.h"

/* One per -e tuple, in -e order; the loops use entry 0 only. */
struct rovan_event_device {
	uint8_t dev_id;
	uint8_t *ports;  /* entry j holds j */
	uint8_t *queues; /* entry j holds j */
};
static_assert(sizeof(struct rovan_event_device) == 24, "event device records are 24 bytes");

extern struct rovan_event_device *event_devices;

#define ROVAN_EVENT_PORT_NONE 0xFF
#define ROVAN_EVENT_DEQUEUE_TIMEOUT_NS 100000000ULL

/* Builds everything in the order the devices need it and starts the
 * devices; every failure ends the process. */
void rovan_event_setup(void);

/* What one event lcore keeps between rounds. */
struct rovan_event_loop_state {
	uint64_t prev_tsc;
	uint64_t drain_tsc;
	uint64_t timeout_ticks;
	uint16_t deq_depth;
	uint8_t dev_id;
	uint8_t port_id;
};

/* The lcore's event port (that of its last link, ROVAN_EVENT_PORT_NONE
 * without one), its dequeue depth (at most 32) and, when asked for, the
 * dequeue timeout. -1, logged, when the port is not one of the first event
 * device's: the dequeue would read past the device's port table. */
int rovan_event_loop_init(struct rovan_event_loop_state *st, unsigned lcore_id, bool with_timeout);

/* The log lines both event loops start with; false when the lcore has no
 * rx queue (an event lcore needs a --config tuple too). */
bool rovan_event_loop_announce(const struct rovan_lcore_conf *qconf, unsigned lcore_id);

/* One round: the drain when its time has come, then one dequeue, each
 * event's packet handed to Forward alone with the event's input port. The
 * number of events. */
template <void (*Forward)(struct rovan_lcore_conf *, struct ovx_mbuf *, uint16_t)>
static inline unsigned rovan_event_round_tpl(struct rovan_lcore_conf *qconf, struct rovan_event_loop_state *st)
{
	struct ovx_event events[ROVAN_MAX_PKT_BURST];
	const uint64_t cur_tsc = ovx_rdtsc();
	if (unlikely(cur_tsc - st->prev_tsc > st->drain_tsc)) {
		rovan_drain(qconf);
		st->prev_tsc = cur_tsc;
	}
	const uint16_t n = ovx_event_dequeue_burst(st->dev_id, st->port_id, events, st->deq_depth, st->timeout_ticks);
	for (uint16_t i = 0; i < n; i++)
		Forward(qconf, events[i].mbuf, (uint16_t)(events[i].flow_id & 0xFFFF));
	return n;
}

template <void (*Forward)(struct rovan_lcore_conf *, struct ovx_mbuf *, uint16_t)>
static inline int rovan_event_main_loop_tpl(bool with_timeout)
{
	const unsigned lcore_id = ovx_lcore_id();
	struct rovan_lcore_conf *qconf = &lcore_conf[lcore_id];
	if (!rovan_event_loop_announce(qconf, lcore_id))
		return 0;
	struct rovan_event_loop_state st;
	if (rovan_event_loop_init(&st, lcore_id, with_timeout) != 0)
		return 0;
	while (!rovan_quit_requested())
		rovan_event_round_tpl<Forward>(qconf, &st);
	rovan_drain(qconf);
	return 0;
}

int lpm_eventdev_main_loop(void *arg);
int em_eventdev_main_loop(void *arg);

namespace ovx::rovan {
/* One event's packet, with its input port, to its destination. */
void lpm_forward_event(struct rovan_lcore_conf *qconf, struct ovx_mbuf *m, uint16_t portid);
void em_forward_event(struct rovan_lcore_conf *qconf, struct ovx_mbuf *m, uint16_t portid);
/* One round of each event loop, for the loops and for tests. */
unsigned lpm_event_round(struct rovan_lcore_conf *qconf, struct rovan_event_loop_state *st);
unsigned em_event_round(struct rovan_lcore_conf *qconf, struct rovan_event_loop_state *st);
} // namespace ovx::rovan

#endif /* ROVAN_EVENT_H */
