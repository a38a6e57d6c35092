/*
 * The zeda2 event device's fast path: an enqueued event travels as a frame
 * whose address is a heap copy of the event, to the DPCI receive queue of
 * its schedule type; a dequeue walks the lcore portal's dequeue ring, fed
 * by the static channels of the port's queues, and hands each entry to the
 * callback of the queue it came from.
 *
 * Held entries: an atomic event keeps its dequeue entry (the atomic context
 * of its flow) until this lcore enqueues or releases that same event, or
 * dequeues again. The lcore's set records the payload held at each index;
 * an enqueue acts only on the entry held for its own payload.
 */
#include <errno.h>
#include <string.h>
#include <sys/epoll.h>
#include <time.h>

#include "ovx_errno.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_zeda2_dpci.h"
#include "ovx_zeda2_dpcon.h"
#include "ovx_zeda2_dpio.h"
#include "ovx_zeda2_queue.h"
#include "mc_dpio.h"
#include "qbman_portal.h"
#include "zeda2_eventdev.h"
#include "zeda2_rxtx.h"

namespace {

constexpr unsigned MAX_BATCH = 32;
constexpr uint32_t DQRR_INTERRUPT = 0x4;
/* Enqueue attempts of one batch before the portal counts as stuck. */
constexpr unsigned ENQUEUE_TRIES = 1u << 20;

struct zeda2_eventdev_counters g_counters;

inline void count(uint64_t &c)
{
	__atomic_fetch_add(&c, 1, __ATOMIC_RELAXED);
}

/* An event whose payload is a packet buffer: the one kind whose packet may
 * carry the held index. */
inline bool packet_event(const ovx_event &ev)
{
	return (ev.event_type == OVX_EVENT_TYPE_ETHDEV || ev.event_type == OVX_EVENT_TYPE_ETH_RX_ADAPTER) &&
	       ev.mbuf != nullptr;
}

/* The index of the entry this lcore holds for the event's payload, or -1. */
int held_entry(const ovx_event &ev)
{
	if (ZEDA2_PER_LCORE_DQRR_SIZE == 0)
		return -1;
	const uint64_t held = ZEDA2_PER_LCORE_DQRR_HELD;
	if (packet_event(ev)) {
		const uint32_t seqn = ev.mbuf->seqn;
		if (seqn >= 1 && seqn <= 32 && (held & (1ull << (seqn - 1))) && ZEDA2_PER_LCORE_DQRR_MBUF(seqn - 1) == ev.event_ptr)
			return int(seqn - 1);
	}
	for (unsigned i = 0; i < 32; i++)
		if ((held & (1ull << i)) && ZEDA2_PER_LCORE_DQRR_MBUF(i) == ev.event_ptr)
			return int(i);
	return -1;
}

void forget_held(const ovx_event &ev, int idx)
{
	ZEDA2_PER_LCORE_DQRR_SIZE--;
	ZEDA2_PER_LCORE_DQRR_HELD &= ~(1ull << idx);
	ZEDA2_PER_LCORE_DQRR_MBUF(idx) = nullptr;
	if (packet_event(ev))
		ev.mbuf->seqn = 0;
}

/* Push dequeue of the entry's channel off and the channel out of the DPIO. */
void unbind_entry(struct zeda2_dpio_dev *dpio, const zeda2_evq_info &e)
{
	qbman_swp_push_set(dpio->sw_portal, e.dpcon->channel_index, 0);
	(void)dpio_remove_static_dequeue_channel(dpio->dpio, 0, dpio->token, int(e.dpcon->dpcon_id));
}

/* The calling thread's portal, and on a port's first use the channels of
 * its linked queues on that portal. False: no burst. */
bool bind_port(zeda2_port *p)
{
	if (ZEDA2_PER_LCORE_DPIO == nullptr && zeda2_affine_qbman_swp() != 0) {
		ZEDA2_EVENT_LOG(ERR, "Failure in affining portal\n");
		return false;
	}
	if (p->is_port_linked)
		return true;
	struct zeda2_dpio_dev *dpio = ZEDA2_PER_LCORE_DPIO;
	for (unsigned i = 0; i < ZEDA2_EVENT_MAX_QUEUES; i++) {
		zeda2_evq_info &e = p->evq_info[i];
		if (e.link == nullptr || e.dpcon == nullptr)
			continue;
		uint8_t idx = 0;
		const int r = dpio_add_static_dequeue_channel(dpio->dpio, 0, dpio->token, int(e.dpcon->dpcon_id), &idx);
		if (r != 0) {
			ZEDA2_EVENT_LOG(ERR, "Static dequeue config failed: err(%d)\n", r);
			for (unsigned j = 0; j < i; j++)
				if (p->evq_info[j].link != nullptr && p->evq_info[j].dpcon != nullptr)
					unbind_entry(dpio, p->evq_info[j]);
			return false;
		}
		qbman_swp_push_set(dpio->sw_portal, idx, 1);
		e.dpcon->channel_index = idx;
	}
	p->is_port_linked = 1;
	return true;
}

/* Hands the batch to the portal; the frames it never took are freed and
 * not counted. How many it took. */
unsigned send_batch(struct qbman_swp *swp, const qbman_eq_desc *d, const qbman_fd *fd, unsigned n)
{
	unsigned sent = 0;
	for (unsigned tries = 0; sent < n && tries < ENQUEUE_TRIES; tries++) {
		const int r = qbman_swp_enqueue_multiple_desc(swp, d + sent, fd + sent, int(n - sent));
		if (r > 0)
			sent += unsigned(r);
	}
	for (unsigned i = sent; i < n; i++)
		ovx_free(reinterpret_cast<void *>(uintptr_t(fd[i].addr)));
	if (sent < n)
		ZEDA2_EVENT_LOG(ERR, "Portal took %u of %u events\n", sent, n);
	return sent;
}

/* One event into the batch: a release only gives its entry back; any
 * other becomes a frame. False when the copy could not be made. */
bool add_event(const ovx_event &ev, const zeda2_evq_info &q, qbman_eq_desc *d, qbman_fd *fd, unsigned *nf)
{
	const int held = ev.sched_type == OVX_SCHED_TYPE_ATOMIC || ev.op == OVX_EVENT_OP_RELEASE ? held_entry(ev) : -1;
	if (ev.op == OVX_EVENT_OP_RELEASE) {
		if (held >= 0) {
			qbman_swp_dqrr_idx_consume(ZEDA2_PER_LCORE_PORTAL, uint8_t(held));
			forget_held(ev, held);
		} else {
			count(g_counters.foreign_release);
		}
		return true;
	}
	auto *copy = static_cast<ovx_event *>(ovx_malloc(nullptr, sizeof(ovx_event), 0));
	if (copy == nullptr)
		return false;
	*copy = ev;
	qbman_fd &f = fd[*nf];
	memset(&f, 0, sizeof(f));
	f.addr = uint64_t(uintptr_t(copy));
	f.len = sizeof(ovx_event);
	qbman_eq_desc &e = d[*nf];
	qbman_eq_desc_clear(&e);
	const unsigned rxq = ev.sched_type == OVX_SCHED_TYPE_ATOMIC ? ZEDA2_EVENT_DPCI_ATOMIC_QUEUE : ZEDA2_EVENT_DPCI_PARALLEL_QUEUE;
	qbman_eq_desc_set_fq(&e, q.dpci->rx_queue[rxq].fqid);
	qbman_eq_desc_set_no_orp(&e, 0);
	qbman_eq_desc_set_response(&e, 0, 0);
	if (held >= 0) {
		/* The hardware lets the atomic context go with this frame. */
		qbman_eq_desc_set_dca(&e, 1, uint8_t(held), 0);
		forget_held(ev, held);
	}
	(*nf)++;
	return true;
}

/* Every entry the lcore holds, consumed; the set empty (no packet is
 * written: the application may have freed them). */
void release_all_held(struct qbman_swp *swp)
{
	for (unsigned i = 0; i < 32 && ZEDA2_PER_LCORE_DQRR_SIZE != 0; i++) {
		if (!(ZEDA2_PER_LCORE_DQRR_HELD & (1ull << i)))
			continue;
		qbman_swp_dqrr_idx_consume(swp, uint8_t(i));
		ZEDA2_PER_LCORE_DQRR_SIZE--;
		ZEDA2_PER_LCORE_DQRR_MBUF(i) = nullptr;
	}
	ZEDA2_PER_LCORE_DQRR_HELD = 0;
	ZEDA2_PER_LCORE_DQRR_SIZE = 0;
}

void dequeue_wait(struct zeda2_dpio_dev *dpio, uint64_t timeout_ms)
{
	qbman_swp_interrupt_clear_status(dpio->sw_portal, DQRR_INTERRUPT);
	const int ms = timeout_ms > 0x7FFFFFFF ? 0x7FFFFFFF : int(timeout_ms);
	if (dpio->epoll_fd >= 0) {
		struct epoll_event e;
		(void)epoll_wait(dpio->epoll_fd, &e, 1, ms);
		return;
	}
	/* A portal without its interrupt: the wait is a plain sleep. */
	struct timespec ts = {ms / 1000, long(ms % 1000) * 1000000L};
	(void)nanosleep(&ts, nullptr);
}

} // namespace

extern "C" {

uint16_t zeda2_eventdev_enqueue_burst(void *port, const struct ovx_event ev[], uint16_t nb_events)
{
	auto *p = static_cast<zeda2_port *>(port);
	if (nb_events == 0 || p == nullptr)
		return 0;
	/* Every event goes to the queue of the first. */
	const uint8_t qid = ev[0].queue_id;
	if (qid >= ZEDA2_EVENT_MAX_QUEUES || p->evq_info[qid].link == nullptr || p->evq_info[qid].dpci == nullptr) {
		count(g_counters.bad_queue);
		ovx_errno = EINVAL;
		return 0;
	}
	if (!bind_port(p))
		return 0;
	const zeda2_evq_info &q = p->evq_info[qid];
	struct qbman_swp *swp = ZEDA2_PER_LCORE_PORTAL;
	const unsigned batch_max = zeda2_eqcr_size != 0 && zeda2_eqcr_size < MAX_BATCH ? zeda2_eqcr_size : MAX_BATCH;
	qbman_eq_desc d[MAX_BATCH];
	qbman_fd fd[MAX_BATCH];
	uint16_t done = 0;
	while (done < nb_events) {
		unsigned nf = 0, taken = 0;
		const unsigned left = unsigned(nb_events - done);
		while (taken < left && nf < batch_max) {
			if (!add_event(ev[done + taken], q, d, fd, &nf)) {
				if (nf != 0)
					ZEDA2_EVENT_LOG(ERR, "Unable to allocate event object\n");
				break;
			}
			taken++;
		}
		const unsigned sent = nf != 0 ? send_batch(swp, d, fd, nf) : 0;
		if (sent < nf)
			return done; /* the batch's events may all be offered again */
		done = uint16_t(done + taken);
		if (taken < left && nf < batch_max)
			break; /* the heap is out: the rest is the caller's */
	}
	return done;
}

uint16_t zeda2_eventdev_enqueue(void *port, const struct ovx_event *ev)
{
	return zeda2_eventdev_enqueue_burst(port, ev, 1);
}

uint16_t zeda2_eventdev_dequeue_burst(void *port, struct ovx_event ev[], uint16_t nb_events, uint64_t timeout_ticks)
{
	auto *p = static_cast<zeda2_port *>(port);
	if (p == nullptr || !bind_port(p))
		return 0;
	struct qbman_swp *swp = ZEDA2_PER_LCORE_PORTAL;
	/* What the lcore took from atomic queues and never enqueued again. */
	release_all_held(swp);
	uint16_t num = 0;
	while (num < nb_events) {
		const struct qbman_result *dq = qbman_swp_dqrr_next(swp);
		if (dq == nullptr) {
			if (num != 0 || timeout_ticks == 0)
				break;
			dequeue_wait(ZEDA2_PER_LCORE_DPIO, timeout_ticks);
			timeout_ticks = 0;
			continue;
		}
		qbman_swp_prefetch_dqrr_next(swp);
		const struct qbman_fd *fd = qbman_result_DQ_fd(dq);
		auto *rxq = reinterpret_cast<struct zeda2_queue *>(uintptr_t(qbman_result_DQ_fqd_ctx(dq)));
		if (rxq == nullptr || rxq->process_event == nullptr) {
			qbman_swp_dqrr_consume(swp, dq);
			count(g_counters.null_context);
			ZEDA2_EVENT_LOG(ERR, "Null Return VQ received\n");
			return num; /* what this call produced stays the caller's */
		}
		rxq->process_event(swp, fd, dq, rxq, &ev[num]);
		/* A port's frame that made no packet: the port counted it. */
		if (rxq->eth_data != nullptr && ev[num].mbuf == nullptr)
			continue;
		num++;
	}
	return num;
}

uint16_t zeda2_eventdev_dequeue(void *port, struct ovx_event *ev, uint64_t timeout_ticks)
{
	return zeda2_eventdev_dequeue_burst(port, ev, 1, timeout_ticks);
}

void zeda2_eventdev_process_parallel(struct qbman_swp *swp, const struct qbman_fd *fd, const struct qbman_result *dq,
				     struct zeda2_queue *, struct ovx_event *ev)
{
	auto *copy = reinterpret_cast<ovx_event *>(uintptr_t(fd->addr));
	*ev = *copy;
	ovx_free(copy);
	qbman_swp_dqrr_consume(swp, dq);
}

void zeda2_eventdev_process_atomic(struct qbman_swp *swp, const struct qbman_fd *fd, const struct qbman_result *dq,
				   struct zeda2_queue *, struct ovx_event *ev)
{
	const uint8_t idx = qbman_get_dqrr_idx(dq);
	auto *copy = reinterpret_cast<ovx_event *>(uintptr_t(fd->addr));
	*ev = *copy;
	ovx_free(copy);
	if (idx >= 32 || (ZEDA2_PER_LCORE_DQRR_HELD & (1ull << idx))) {
		qbman_swp_dqrr_consume(swp, dq); /* an index the set cannot hold: nothing stays held */
		return;
	}
	ZEDA2_PER_LCORE_DQRR_MBUF(idx) = ev->event_ptr;
	ZEDA2_PER_LCORE_DQRR_HELD |= 1ull << idx;
	ZEDA2_PER_LCORE_DQRR_SIZE++;
	if (packet_event(*ev))
		ev->mbuf->seqn = uint32_t(idx) + 1;
}

/* Frees the event copy a frame of one of the queues carries. */
static void free_copy(const struct qbman_fd *fd)
{
	ovx_free(reinterpret_cast<void *>(uintptr_t(fd->addr)));
}

static bool ours(const struct zeda2_queue *q, struct zeda2_dpci_dev *const dpcis[], unsigned n)
{
	for (unsigned i = 0; i < n; i++)
		for (const auto &rq : dpcis[i]->rx_queue)
			if (q == &rq)
				return true;
	return false;
}

/* Pulls what waits in one DPCI queue and frees the copies; false when a
 * pull did not complete within the bound. */
static bool pull_out(struct qbman_swp *swp, struct zeda2_queue *q)
{
	struct qbman_result *s = q->q_storage != nullptr ? q->q_storage->dq_storage[0] : nullptr;
	for (bool more = s != nullptr; more;) {
		struct qbman_pull_desc pd;
		qbman_pull_desc_clear(&pd);
		qbman_pull_desc_set_numframes(&pd, zeda2_dqrr_size);
		qbman_pull_desc_set_fq(&pd, q->fqid);
		qbman_pull_desc_set_storage(&pd, s, uint64_t(uintptr_t(s)), 1);
		zeda2_wait_bound w;
		while (qbman_swp_pull(swp, &pd) != 0)
			if (w.expired())
				return false;
		zeda2_wait_bound c;
		while (qbman_check_command_complete(s) == 0)
			if (c.expired())
				return false;
		more = false;
		for (unsigned i = 0; i < zeda2_dqrr_size; i++) {
			zeda2_wait_bound r;
			while (qbman_check_new_result(&s[i]) == 0)
				if (r.expired())
					return false;
			const uint8_t flags = qbman_result_DQ_flags(&s[i]);
			if (flags & QBMAN_DQ_STAT_VALIDFRAME) {
				free_copy(qbman_result_DQ_fd(&s[i]));
				more = true;
			}
			if (flags & QBMAN_DQ_STAT_EXPIRED)
				break;
		}
	}
	return true;
}

/* The events still travelling in the device's DPCIs (whose queues point
 * nowhere by now): what the calling thread's portal holds of them, then
 * what waits in the queues. */
void zeda2_eventdev_drain(struct zeda2_dpci_dev *const dpcis[], unsigned n)
{
	if (n == 0 || (ZEDA2_PER_LCORE_DPIO == nullptr && zeda2_affine_qbman_swp() != 0))
		return;
	struct qbman_swp *swp = ZEDA2_PER_LCORE_PORTAL;
	release_all_held(swp);
	while (const struct qbman_result *dq = qbman_swp_dqrr_next(swp)) {
		auto *q = reinterpret_cast<struct zeda2_queue *>(uintptr_t(qbman_result_DQ_fqd_ctx(dq)));
		if (!ours(q, dpcis, n))
			break; /* another device's entry: its dequeue takes it */
		free_copy(qbman_result_DQ_fd(dq));
		qbman_swp_dqrr_consume(swp, dq);
	}
	for (unsigned i = 0; i < n; i++)
		for (auto &rq : dpcis[i]->rx_queue)
			if (!pull_out(swp, &rq))
				ZEDA2_EVENT_LOG(ERR, "DPCI %u keeps events: a pull did not complete\n", dpcis[i]->dpci_id);
}

void zeda2_eventdev_counters_get(struct zeda2_eventdev_counters *out)
{
	out->null_context = __atomic_load_n(&g_counters.null_context, __ATOMIC_RELAXED);
	out->bad_queue = __atomic_load_n(&g_counters.bad_queue, __ATOMIC_RELAXED);
	out->foreign_release = __atomic_load_n(&g_counters.foreign_release, __ATOMIC_RELAXED);
}

} /* extern "C" */
