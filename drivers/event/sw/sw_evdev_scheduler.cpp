/*
 * One scheduler pass: pull from the worker rings into the queues' IQs,
 * release ordered events in their original order, move events from the
 * IQs to the ports' staging buffers by schedule type, flush the staging
 * buffers into the completion queues. Runs on one service lcore; nothing
 * here locks, allocates or uses an atomic read-modify-write.
 */
#include <string.h>

#include "sw_evdev.h"

namespace ovx::event_sw {

namespace {

/* Moves the port's staged events into its completion queue. */
inline void flush_port(sw_evdev *sw, sw_port *p)
{
	if (p->staged_count != 0)
		ovx_event_ring_enqueue_burst(p->cq_worker_ring, p->staged, p->staged_count);
	sw->cq_free[p->port_id] = uint16_t(ovx_ring_free_count(&p->cq_worker_ring->r));
	p->staged_count = 0;
}

inline uint32_t nb_links_of(const sw_queue *q)
{
	return __atomic_load_n(&q->nb_links, __ATOMIC_ACQUIRE);
}

inline void append_to_iq(sw_queue *q, unsigned band, const ovx_event &ev)
{
	q->iq_busy_mask |= 1U << band;
	iq_enqueue(q->iq[band], ev);
	q->iq_enqueued[band]++;
	q->counters.rx++;
}

inline void refill(sw_port *p)
{
	if (p->pull_count == 0) {
		p->pull_start = 0;
		p->pull_count = ovx_event_ring_dequeue_burst(p->rx_worker_ring, p->pull_buf, SCHED_DEQUEUE_BURST_SIZE);
	}
}

inline void record_history(sw_port *p, uint32_t queue, uint32_t slot, sw_reorder_slot *rob)
{
	sw_history_entry &h = p->history[p->history_head & (SW_PORT_HIST_LIST - 1)];
	h.queue = queue;
	h.flow_slot = slot;
	h.reorder_slot = rob;
	p->history_head++;
	p->inflight++;
}

uint32_t pull_directed(sw_evdev *sw, sw_port *p)
{
	uint32_t moved = 0;
	refill(p);
	while (p->pull_count > 0) {
		const ovx_event &ev = p->pull_buf[p->pull_start];
		if (ev.op & QE_FLAG_VALID) {
			sw_queue *q = &sw->queue_table[ev.queue_id];
			const unsigned band = sw_band(ev.priority);
			if (iq_free(q->iq[band]) == 0)
				break;
			p->counters.rx++;
			append_to_iq(q, band, ev);
			moved++;
		}
		p->pull_start++;
		p->pull_count--;
	}
	return moved;
}

template <bool reorder> uint32_t pull_load_balanced(sw_evdev *sw, sw_port *p)
{
	uint32_t moved = 0;
	refill(p);
	while (p->pull_count > 0) {
		const ovx_event &ev = p->pull_buf[p->pull_start];
		const bool valid = ev.op & QE_FLAG_VALID;
		sw_queue *q = valid ? &sw->queue_table[ev.queue_id] : nullptr;
		const unsigned band = sw_band(ev.priority);
		if (valid && iq_free(q->iq[band]) == 0)
			break;

		sw_reorder_slot *rob = nullptr;
		if ((ev.op & QE_FLAG_COMPLETE) && p->inflight > 0) {
			sw_history_entry &h = p->history[p->history_tail & (SW_PORT_HIST_LIST - 1)];
			sw_flow_pin &pin = sw->queue_table[h.queue].flows[h.flow_slot];
			if (pin.pending > 0 && --pin.pending == 0)
				pin.port = -1;
			if (reorder && h.reorder_slot != nullptr) {
				rob = h.reorder_slot;
				rob->ready = 1;
				h.reorder_slot = nullptr;
			}
			p->inflight--;
			p->history_tail++;
		}
		if (valid) {
			p->counters.rx++;
			if (reorder && rob != nullptr) {
				/* Waits in the slot of the event it completes. */
				if (rob->nb_frags >= SW_FRAGMENTS_MAX)
					sw->totals.dropped++;
				else
					rob->frags[rob->first_frag + rob->nb_frags++] = ev;
			} else {
				append_to_iq(q, band, ev);
				moved++;
			}
		}
		p->pull_start++;
		p->pull_count--;
	}
	return moved;
}

uint32_t reorder_stage(sw_evdev *sw)
{
	uint32_t moved = 0;
	for (unsigned qi = 0; qi < sw->nb_queues; qi++) {
		sw_queue *q = &sw->queue_table[qi];
		if (q->sched_type != SW_SCHED_TYPE_ORDERED || q->reorder_freelist == nullptr)
			continue;
		unsigned in_use = ovx_ring_free_count(q->reorder_freelist);
		for (unsigned k = 0; k < in_use; k++) {
			sw_reorder_slot *s = &q->reorder_slots[q->reorder_head];
			if (!s->ready)
				break;
			unsigned passed = 0;
			for (; passed < s->nb_frags; passed++) {
				const ovx_event &ev = s->frags[s->first_frag + passed];
				if (ev.queue_id >= sw->nb_queues) {
					sw->totals.dropped++;
					continue;
				}
				sw_queue *dest = &sw->queue_table[ev.queue_id];
				const unsigned band = sw_band(ev.priority);
				if (iq_free(dest->iq[band]) == 0)
					break;
				append_to_iq(dest, band, ev);
				moved++;
			}
			if (passed < s->nb_frags) {
				s->nb_frags = uint16_t(s->nb_frags - passed);
				s->first_frag = uint16_t(s->first_frag + passed);
				break;
			}
			s->nb_frags = 0;
			s->first_frag = 0;
			s->ready = 0;
			void *slot = s;
			ovx_ring_sp_enqueue_burst(q->reorder_freelist, &slot, 1, nullptr);
			/* window_len entries circulate: a mask would stall at the
			 * last one, which is never on the free list. */
			q->reorder_head = (q->reorder_head + 1) % q->window_len;
		}
	}
	return moved;
}

uint32_t schedule_directed(sw_evdev *sw, sw_queue *q, sw_iq *iq, unsigned count)
{
	const uint32_t port_id = q->link_map[0];
	sw_port *p = &sw->port_table[port_id];
	unsigned m = sw->cq_free[port_id];
	if (m > count)
		m = count;
	m = iq_dequeue_burst(iq, &p->staged[p->staged_count], m);
	p->staged_count = uint16_t(p->staged_count + m);
	q->counters.tx += m;
	p->counters.tx += m;
	sw->cq_free[port_id] = uint16_t(sw->cq_free[port_id] - m);
	return m;
}

uint32_t schedule_parallel(sw_evdev *sw, sw_queue *q, sw_iq *iq, unsigned count, bool keep_order)
{
	const uint32_t links = nb_links_of(q);
	unsigned n = count < SW_PER_IQ_BURST ? count : SW_PER_IQ_BURST;
	if (keep_order) {
		unsigned avail = ovx_ring_count(q->reorder_freelist);
		if (n > avail)
			n = avail;
	}
	if (links == 0)
		return 0;
	uint32_t rr = q->rr_next < links ? q->rr_next : 0;
	uint32_t moved = 0;
	for (; moved < n; moved++) {
		sw_port *p = nullptr;
		for (uint32_t tries = 0; tries < links; tries++) {
			sw_port *c = &sw->port_table[q->link_map[rr]];
			rr = rr + 1 == links ? 0 : rr + 1;
			/* The ring has at least cq_free free slots (only the scheduler
			 * fills it, and only at a flush): its counters, which the
			 * worker's core keeps writing, are read only when that is 0. */
			const bool room = sw->cq_free[c->port_id] != 0 ||
					  ovx_ring_free_count(&c->cq_worker_ring->r) != 0;
			if (room && c->inflight < SW_PORT_HIST_LIST) {
				p = c;
				break;
			}
		}
		if (p == nullptr || sw->cq_free[p->port_id] == 0 || p->inflight >= SW_PORT_HIST_LIST)
			break;
		const ovx_event *ev = iq_peek(iq);
		const uint32_t slot = sw_flow_slot(ev->flow_id);
		sw_reorder_slot *rob = nullptr;
		if (keep_order) {
			void *o = nullptr;
			ovx_ring_sc_dequeue_burst(q->reorder_freelist, &o, 1, nullptr);
			rob = static_cast<sw_reorder_slot *>(o);
		}
		sw->cq_free[p->port_id]--;
		q->counters.tx++;
		/* Counted like atomic events, so that the queue's inflight
		 * figure and the completions that lower it stay consistent. */
		q->flows[slot].pending++;
		record_history(p, q->queue_id, slot, rob);
		p->staged[p->staged_count++] = *ev;
		iq_pop(iq);
		p->counters.tx++;
	}
	q->rr_next = rr;
	return moved;
}

} // namespace

uint32_t sw_schedule_atomic_to_cq(sw_evdev *sw, sw_queue *qid, uint32_t iq_num, unsigned count)
{
	const uint32_t links = nb_links_of(qid);
	if (links == 0)
		return 0;
	sw_iq *iq = qid->iq[iq_num];
	ovx_event evs[SW_PER_IQ_BURST];
	ovx_event blocked[SW_PER_IQ_BURST];
	unsigned n = count < SW_PER_IQ_BURST ? count : SW_PER_IQ_BURST;
	n = iq_dequeue_burst(iq, evs, n);
	unsigned nb_blocked = 0;

	for (unsigned i = 0; i < n; i++) {
		const uint32_t slot = sw_flow_slot(evs[i].flow_id);
		sw_flow_pin &pin = qid->flows[slot];
		if (pin.port < 0) {
			if (qid->rr_next >= links)
				qid->rr_next = 0;
			uint32_t best = qid->link_map[qid->rr_next];
			qid->rr_next = qid->rr_next + 1 == links ? 0 : qid->rr_next + 1;
			for (uint32_t j = 0; j < links; j++) {
				const uint32_t c = qid->link_map[j];
				if (sw->cq_free[c] > sw->cq_free[best])
					best = c;
			}
			pin.port = int32_t(best);
		}
		const uint32_t port_id = uint32_t(pin.port);
		sw_port *p = &sw->port_table[port_id];
		if (sw->cq_free[port_id] == 0 || p->inflight >= SW_PORT_HIST_LIST) {
			blocked[nb_blocked++] = evs[i];
			continue;
		}
		pin.pending++;
		p->staged[p->staged_count++] = evs[i];
		sw->cq_free[port_id]--;
		record_history(p, qid->queue_id, slot, nullptr);
		p->counters.tx++;
		qid->counters.tx++;
		qid->sent_to_port[port_id]++;
		if (sw->cq_free[port_id] == 0)
			flush_port(sw, p);
	}
	if (nb_blocked != 0)
		iq_put_back(iq, blocked, nb_blocked);
	return n - nb_blocked;
}

namespace {

uint32_t queue_to_port_stage(sw_evdev *sw)
{
	uint32_t moved = 0;
	for (unsigned i = 0; i < sw->nb_queues; i++) {
		sw_queue *q = sw->queue_order[i];
		const unsigned band = unsigned(__builtin_ctz(q->iq_busy_mask | (1U << SW_IQS_MAX)));
		if (band == SW_IQS_MAX)
			continue;
		sw_iq *iq = q->iq[band];
		const unsigned c = iq_count(iq);
		uint32_t m = 0;
		if (c > 0) {
			switch (q->sched_type) {
			case SW_SCHED_TYPE_DIRECT:
				m = nb_links_of(q) == 0 ? 0 : schedule_directed(sw, q, iq, c);
				break;
			case SW_SCHED_TYPE_ATOMIC:
				m = sw_schedule_atomic_to_cq(sw, q, band, c);
				break;
			default:
				m = schedule_parallel(sw, q, iq, c, q->sched_type == SW_SCHED_TYPE_ORDERED);
				break;
			}
		}
		if (m == c)
			q->iq_busy_mask &= ~(1U << band);
		moved += m;
	}
	return moved;
}

uint32_t pull_stage_round(sw_evdev *sw)
{
	uint32_t in = 0;
	for (unsigned i = 0; i < sw->nb_ports; i++) {
		sw_port *p = &sw->port_table[i];
		if (p->directed)
			in += pull_directed(sw, p);
		else if (p->ordered_links > 0)
			in += pull_load_balanced<true>(sw, p);
		else
			in += pull_load_balanced<false>(sw, p);
	}
	return in + reorder_stage(sw);
}

} // namespace

void sw_event_schedule(ovx_eventdev *dev)
{
	sw_evdev *sw = sw_pmd_priv(dev);
	/* in_pass before running, stop clears running before it reads in_pass:
	 * one of the two sees the other. A stopped device's pass touches
	 * nothing, not even its call count, which close resets meanwhile. */
	__atomic_store_n(&sw->in_pass, uint8_t(1), __ATOMIC_SEQ_CST);
	if (__atomic_load_n(&sw->running, __ATOMIC_SEQ_CST) == 0) {
		__atomic_store_n(&sw->in_pass, uint8_t(0), __ATOMIC_RELEASE);
		return;
	}
	sw->sched_calls++;
	const uint32_t budget = uint32_t(sw->sched_quanta);
	uint32_t in_total = 0, out_total = 0;
	for (;;) {
		uint32_t in_round = 0, in;
		do {
			in = pull_stage_round(sw);
			in_round += in;
		} while (in > SW_PULL_INNER_THRESHOLD && in_round < budget);

		sw->sched_cq_qid_calls++;
		const uint32_t out = queue_to_port_stage(sw);
		out_total += out;
		in_total += in_round;
		if ((in == 0 && out == 0) || out_total >= budget)
			break;
	}
	for (unsigned i = 0; i < sw->nb_ports; i++)
		flush_port(sw, &sw->port_table[i]);
	sw->totals.rx += in_total;
	sw->totals.tx += out_total;
	if (in_total == 0)
		sw->sched_no_iq_enq++;
	if (out_total == 0)
		sw->sched_no_cq_enq++;
	__atomic_store_n(&sw->in_pass, uint8_t(0), __ATOMIC_RELEASE);
}

} // namespace ovx::event_sw
