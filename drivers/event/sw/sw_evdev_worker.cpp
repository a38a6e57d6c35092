/*
 * The worker side of a port: enqueue into the port's worker ring with the
 * credit scheme that bounds the events in the device, dequeue from its
 * completion queue with the implicit release of the previous burst. A
 * port is used by one lcore at a time; the only shared write is the
 * atomic credit exchange with inflight_total.
 */
#include "ovx_cycles.h"
#include "sw_evdev.h"

namespace ovx::event_sw {

namespace {

/* Scheduler flags by operation; an operation of 3 keeps both flags. */
constexpr uint8_t sw_qe_flag_map[4] = {
	QE_FLAG_VALID,
	QE_FLAG_VALID | QE_FLAG_COMPLETE,
	QE_FLAG_COMPLETE,
	QE_FLAG_VALID | QE_FLAG_COMPLETE,
};

constexpr unsigned RELEASE_CHUNK = 32;

} // namespace

/* Copies the n events into the ring with their operation fields replaced
 * by the flags; the number copied. */
unsigned enqueue_burst_with_ops(ovx_event_ring *ring, const ovx_event *events, unsigned n, const uint8_t *flags)
{
	ovx_event out[SW_ENQ_BURST_MAX];
	if (n > SW_ENQ_BURST_MAX)
		n = SW_ENQ_BURST_MAX;
	for (unsigned i = 0; i < n; i++) {
		out[i] = events[i];
		out[i].op = flags[i] & 3;
	}
	return ovx_event_ring_enqueue_burst(ring, out, n);
}

uint16_t sw_event_enqueue_burst(void *port, const ovx_event ev[], uint16_t num)
{
	auto *p = static_cast<sw_port *>(port);
	sw_evdev *sw = p->dev;
	unsigned n = num < SW_ENQ_BURST_MAX ? num : SW_ENQ_BURST_MAX;
	/* What is accounted below must be what the ring takes: the worker is
	 * the ring's only producer, so its free space can only grow meanwhile. */
	const unsigned space = ovx_ring_free_count(&p->rx_worker_ring->r);
	if (n > space)
		n = space;
	if (n == 0)
		return 0;

	const int32_t inflight = __atomic_load_n(&sw->inflight_total, __ATOMIC_RELAXED);
	unsigned nb_new = 0;
	for (unsigned i = 0; i < n; i++)
		nb_new += ev[i].op == OVX_EVENT_OP_NEW;
	if (nb_new > 0) {
		if (int32_t(p->max_new) < inflight)
			return 0;
		if (p->credits < nb_new) {
			if (int64_t(inflight) + sw->credit_quanta > int64_t(sw->event_limit))
				return 0;
			__atomic_add_fetch(&sw->inflight_total, int32_t(sw->credit_quanta), __ATOMIC_RELAXED);
			p->credits = uint16_t(p->credits + sw->credit_quanta);
			if (p->credits < nb_new)
				return 0;
		}
	}

	uint8_t flags[SW_ENQ_BURST_MAX];
	unsigned forwards = 0;
	for (unsigned i = 0; i < n; i++) {
		const bool outstanding = p->pending_releases != 0;
		const uint8_t op = ev[i].op;
		uint8_t f = sw_qe_flag_map[op & 3];
		if (op == OVX_EVENT_OP_NEW)
			p->credits--;
		/* A directed port got its credits back when it dequeued. */
		else if (op == OVX_EVENT_OP_RELEASE && outstanding && !p->directed)
			p->credits++;
		if ((f & QE_FLAG_COMPLETE) && outstanding)
			p->pending_releases--;
		if (ev[i].queue_id >= sw->nb_queues && (f & QE_FLAG_VALID)) {
			/* Never scheduled: its credit comes back now. */
			f &= uint8_t(~QE_FLAG_VALID);
			p->counters.dropped++;
			p->credits++;
		}
		forwards += op == OVX_EVENT_OP_FORWARD;
		flags[i] = f;
	}
	if (p->directed == 1)
		p->credits = uint16_t(p->credits - forwards);

	const unsigned enq = enqueue_burst_with_ops(p->rx_worker_ring, ev, n, flags);

	if (p->pending_releases == 0 && p->last_burst != 0 && p->last_burst_cycles != 0) {
		const uint64_t per_event = (ovx_get_tsc_cycles() - p->last_burst_cycles) / p->last_burst;
		p->avg_pkt_cycles = p->avg_pkt_cycles - p->avg_pkt_cycles / 64 + per_event / 64;
		p->last_burst_cycles = 0;
	}
	return uint16_t(enq);
}

uint16_t sw_event_enqueue(void *port, const ovx_event *ev)
{
	return sw_event_enqueue_burst(port, ev, 1);
}

uint16_t sw_event_dequeue_burst(void *port, ovx_event *ev, uint16_t num, uint64_t)
{
	auto *p = static_cast<sw_port *>(port);
	sw_evdev *sw = p->dev;

	if (!p->directed && p->pending_releases != 0) {
		/* A release that does not fit stays pending: dropping it would
		 * pin its flow and hold the port's inflight count for ever. */
		ovx_event rel[RELEASE_CHUNK] = {};
		for (ovx_event &r : rel)
			r.op = QE_FLAG_COMPLETE;
		while (p->pending_releases != 0) {
			unsigned m = p->pending_releases < RELEASE_CHUNK ? p->pending_releases : RELEASE_CHUNK;
			const unsigned done = ovx_event_ring_enqueue_burst(p->rx_worker_ring, rel, m);
			p->pending_releases = uint16_t(p->pending_releases - done);
			p->credits = uint16_t(p->credits + done);
			if (done < m)
				return 0;
		}
	}

	const unsigned k = ovx_event_ring_dequeue_burst(p->cq_worker_ring, ev, num);
	if (k == 0) {
		p->pending_releases = 0;
		p->empty_dequeues++;
		p->dequeue_calls++;
	} else {
		if (p->directed)
			p->credits = uint16_t(p->credits + k);
		p->pending_releases = uint16_t(k);
		p->last_burst = uint16_t(k);
		p->last_burst_cycles = ovx_get_tsc_cycles();
		p->burst_histogram[(k - 1) >> 2]++;
		p->dequeue_calls++;
	}

	const uint32_t quanta = sw->credit_quanta;
	if (p->credits >= 2 * quanta && p->credits > quanta + k) {
		__atomic_sub_fetch(&sw->inflight_total, int32_t(quanta), __ATOMIC_RELAXED);
		p->credits = uint16_t(p->credits - quanta);
	}
	return uint16_t(k);
}

uint16_t sw_event_dequeue(void *port, ovx_event *ev, uint64_t wait)
{
	return sw_event_dequeue_burst(port, ev, 1, wait);
}

} // namespace ovx::event_sw
