/*
 * Round-robin, packet-size distribution and fail-over: each a set of mode
 * hooks and a pair of burst functions that hand the application's bursts
 * to the slaves' queue pairs on the calling thread, plus their ordering
 * variants.
 */
#include <errno.h>
#include <string.h>

#include "ovx_lcore.h"
#include "ovx_malloc.h"
#include "ovx_prefetch.h"
#include "scheduler_pmd_private.h"

using namespace ovx::scheduler;

namespace {

/* The packet-size split keeps two lists on the stack; a larger burst is
 * cut to this many, the rest is left to the caller as slaves refuse it. */
constexpr uint16_t ps_max_burst = 512;

// Touches at most the first four operations. Reading ops[i]->sym to find the session also brings
// those sym structures in, which the packet-size loop relies on when it prefetches from the fifth
// onwards.
void prefetch_sessions(struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	for (uint16_t i = 0; i < nb_ops && i < 4; i++)
		ovx_prefetch0(ops[i]->sym->session);
}

// Counts only what the slave accepted. The count lives in the queue pair's own copy of the slot,
// and the dequeue side uses it to decide whether the slave is worth polling.
uint16_t enqueue_to(scheduler_slave_slot &slave, struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	uint16_t n = ovx_cryptodev_enqueue_burst(slave.dev_id, slave.qp_id, ops, nb_ops);
	slave.nb_inflight_cops += n;
	return n;
}

// A slave with nothing in flight is not called at all, so operations must enter it through
// enqueue_to; otherwise they would never be collected here.
uint16_t dequeue_from(scheduler_slave_slot &slave, struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	if (slave.nb_inflight_cops == 0 || nb_ops == 0)
		return 0;
	uint16_t n = ovx_cryptodev_dequeue_burst(slave.dev_id, slave.qp_id, ops, nb_ops);
	inflight_sub(slave.nb_inflight_cops, n);
	return n;
}

// The cast is unchecked: State must be the type that the loaded mode's config hook allocated for
// this queue pair.
template <class State>
State *state_of(void *qp)
{
	return static_cast<State *>(static_cast<scheduler_qp *>(qp)->private_qp_ctx);
}

template <class Plain>
uint16_t dequeue_ordering(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops, Plain plain)
{
	/* The plain dequeue only moves completed operations out of the slaves;
	 * what the caller gets comes from the ordering ring. */
	plain(qp, ops, nb_ops);
	// An operation counts as finished once its status has left NOT_PROCESSED. The caller's array
	// served as scratch space for the plain dequeue and is filled anew from the ring, so the
	// returned count is the drain's, not the plain dequeue's.
	return drain_order_ring(static_cast<scheduler_qp *>(qp)->order_ring, ops, nb_ops, [](struct ovx_crypto_op *op) {
		return __atomic_load_n(&op->status, __ATOMIC_ACQUIRE) != OVX_CRYPTO_OP_STATUS_NOT_PROCESSED;
	});
}

// Replaces whatever state the queue pair had with a zeroed one; the mode's start hook fills in the
// slaves later. Cache-line alignment keeps two queue pairs' states from starting in the same line.
template <class State>
int alloc_qp_state(struct ovx_cryptodev *dev, uint16_t qp_id)
{
	scheduler_qp *qp = qp_of(dev, qp_id);
	ovx_free(qp->private_qp_ctx);
	qp->private_qp_ctx = ovx_zmalloc_socket(nullptr, sizeof(State), OVX_CACHE_LINE_SIZE, int(ovx_socket_id()));
	if (qp->private_qp_ctx == nullptr) {
		SCHED_LOG_ERR("failed allocate memory for private queue pair\n");
		return -ENOMEM;
	}
	return 0;
}

// Stands in for the slave hooks of modes that keep no per-slave data outside the queue-pair state,
// which start rebuilds.
int hook_ok(struct ovx_cryptodev *, uint8_t)
{
	return 0;
}

int stop_ok(struct ovx_cryptodev *)
{
	return 0;
}

// Allocates nothing, so private_ctx remains null as the loader left it.
int ctx_none(struct ovx_cryptodev *)
{
	return 0;
}

// Chooses both functions from one reading of the flag, so they match. They must: the ordering
// dequeue returns only what it finds in the ordering ring, which the plain enqueue does not fill.
void install(struct ovx_cryptodev *dev, ovx_enqueue_pkt_burst_t enq, ovx_dequeue_pkt_burst_t deq,
	     ovx_enqueue_pkt_burst_t enq_ord, ovx_dequeue_pkt_burst_t deq_ord)
{
	bool ordered = priv_of(dev)->reordering_enabled != 0;
	dev->enqueue_burst = ordered ? enq_ord : enq;
	dev->dequeue_burst = ordered ? deq_ord : deq;
}

/* ---- round-robin ------------------------------------------------------ */
namespace roundrobin {


// Each queue pair has its own copy of the slots, with its own in-flight counts. Despite their
// names, the two indexes hold the slave to use next, not the last one used.
struct rr_qp_state {
	scheduler_slave_slot slaves[max_slaves];
	uint32_t nb_slaves;
	uint32_t last_enq_slave_idx;
	uint32_t last_deq_slave_idx;
};

// Gives the whole burst to one slave instead of splitting it. What that slave refuses goes back to
// the caller through the count.
uint16_t schedule_enqueue(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	if (nb_ops == 0)
		return 0;
	rr_qp_state *rr = state_of<rr_qp_state>(qp);
	prefetch_sessions(ops, nb_ops);
	uint16_t n = enqueue_to(rr->slaves[rr->last_enq_slave_idx], ops, nb_ops);
	// Moves on even if the slave took little or nothing, so a retry of the rest meets the next
	// slave and not the same full one.
	rr->last_enq_slave_idx = (rr->last_enq_slave_idx + 1) % rr->nb_slaves;
	return n;
}

uint16_t schedule_dequeue(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	rr_qp_state *rr = state_of<rr_qp_state>(qp);
	uint32_t idx = rr->last_deq_slave_idx;
	// Looks for the next slave with work in flight, at most once round. With three slaves, idx 2
	// and counts 5, 0, 0, slave 2 is skipped, slave 0 is polled and the next call starts at 1. If
	// all are idle it returns 0 and leaves the index alone.
	for (uint32_t tried = 0; rr->slaves[idx].nb_inflight_cops == 0; tried++) {
		if (tried + 1 >= rr->nb_slaves)
			return 0;
		idx = (idx + 1) % rr->nb_slaves;
	}
	// One slave is polled per call. It may have operations in flight and none completed, so a
	// result of 0 does not mean that the other slaves have nothing ready.
	uint16_t n = dequeue_from(rr->slaves[idx], ops, nb_ops);
	rr->last_deq_slave_idx = (idx + 1) % rr->nb_slaves;
	return n;
}

uint16_t schedule_enqueue_ordering(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	return enqueue_ordering(qp, ops, nb_ops, [](void *q, struct ovx_crypto_op **o, uint16_t n) {
		return n == 0 ? uint16_t(0) : schedule_enqueue(q, o, n);
	});
}

uint16_t schedule_dequeue_ordering(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	return dequeue_ordering(qp, ops, nb_ops, schedule_dequeue);
}

int rr_start(struct ovx_cryptodev *dev)
{
	scheduler_dev_private *sched = priv_of(dev);
	// Resetting the whole state clears the counts and indexes of an earlier run. The scheduler's
	// queue pair i uses queue pair i on each slave, so two scheduler queue pairs do not share a
	// slave queue.
	for_each_qp_state<rr_qp_state>(dev, [&](uint16_t i, rr_qp_state *rr) {
		*rr = {};
		for (unsigned j = 0; j < sched->nb_slaves; j++) {
			rr->slaves[j].dev_id = sched->slaves[j].dev_id;
			rr->slaves[j].qp_id = i;
		}
		rr->nb_slaves = sched->nb_slaves;
	});
	install(dev, schedule_enqueue, schedule_dequeue, schedule_enqueue_ordering, schedule_dequeue_ordering);
	return 0;
}

int rr_config_qp(struct ovx_cryptodev *dev, uint16_t qp_id)
{
	return alloc_qp_state<rr_qp_state>(dev, qp_id);
}

} // namespace roundrobin

/* ---- packet-size distribution and fail-over ---------------------------- */

constexpr unsigned PRIMARY = 0;
// Both constants index the two-element slave arrays and follow attach order: the slave attached
// first is the primary.
constexpr unsigned SECONDARY = 1;

// threshold is the mask copied from psd_state at start, not a byte count. deq_idx is 0 or 1, the
// slave to poll first next time.
struct psd_qp_state {
	scheduler_slave_slot slaves[2]; /* primary, secondary */
	uint32_t threshold;
	uint8_t deq_idx;
};

struct fo_qp_state {
	scheduler_slave_slot slaves[2];
	uint8_t deq_idx;
};

// The device-wide setting, kept in private_ctx. As an example of the mask, a threshold of 128 is
// stored as 0xFFFFFF80.
struct psd_state {
	uint32_t threshold; /* 0 minus the threshold: length & mask == 0 below it */
};

// Reads slots 0 and 1 unconditionally, so the start hooks test for two slaves before calling it.
// Further slaves are not used by these modes.
template <class State>
void set_primary_secondary(struct ovx_cryptodev *dev, uint16_t i, State *st)
{
	scheduler_dev_private *sched = priv_of(dev);
	for (unsigned k = 0; k < 2; k++) {
		st->slaves[k] = {};
		st->slaves[k].dev_id = sched->slaves[k].dev_id;
		st->slaves[k].qp_id = i;
	}
}

// Polls one slave, then fills the remaining room from the other. With nb_ops 32 and 10 from the
// first, the second is asked for 22 and written at ops + 10. Flipping deq_idx alternates which
// slave goes first, so a busy one cannot starve the other.
template <class State, bool FlipBack>
uint16_t two_slave_dequeue(void *queue_pair, struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	State *st = state_of<State>(queue_pair);
	uint16_t n = dequeue_from(st->slaves[st->deq_idx], ops, nb_ops);
	st->deq_idx ^= 1;
	if (n == nb_ops)
		return n;
	scheduler_slave_slot &other = st->slaves[st->deq_idx];
	bool had = other.nb_inflight_cops != 0;
	n += dequeue_from(other, ops + n, uint16_t(nb_ops - n));
	// With FlipBack, a slave that this very call emptied is not polled first next time. had tells
	// that case from a slave that was idle already, for which the index stays flipped.
	if (FlipBack && had && other.nb_inflight_cops == 0)
		st->deq_idx ^= 1;
	return n;
}

namespace pkt_size_distr {

uint16_t schedule_enqueue(void *queue_pair, struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	if (nb_ops == 0)
		return 0;
	auto *qp = static_cast<scheduler_qp *>(queue_pair);
	psd_qp_state *ps = state_of<psd_qp_state>(queue_pair);
	if (nb_ops > ps_max_burst)
		nb_ops = ps_max_burst;
	struct ovx_crypto_op *lists[2][ps_max_burst];
	uint16_t counts[2] = {0, 0};
	prefetch_sessions(ops, nb_ops);
	for (uint16_t i = 0; i < nb_ops; i++) {
		if (i + 4 < nb_ops)
			ovx_prefetch0(ops[i + 4]->sym);
		const struct ovx_crypto_sym_op *sym = ops[i]->sym;
		// The cipher length decides; the auth length is used when the cipher length is zero, as
		// for an operation that only authenticates.
		uint32_t len = sym->cipher.data.length != 0 ? sym->cipher.data.length : sym->auth.data.length;
		// With a threshold of 128 the mask is 0xFFFFFF80: a length of 127 gives 0 and goes to the
		// secondary, 128 gives a non-zero value and goes to the primary. The test works only
		// because the threshold is a power of two.
		unsigned target = (len & ps->threshold) == 0 ? SECONDARY : PRIMARY;
		/* >=: a counter can only reach the limit from below. */
		if (counts[target] + ps->slaves[target].nb_inflight_cops >= qp->max_nb_objs)
			break;
		lists[target][counts[target]++] = ops[i];
	}
	uint16_t n = enqueue_to(ps->slaves[PRIMARY], lists[PRIMARY], counts[PRIMARY]);
	n += enqueue_to(ps->slaves[SECONDARY], lists[SECONDARY], counts[SECONDARY]);
	return n;
}

uint16_t schedule_dequeue(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	return two_slave_dequeue<psd_qp_state, true>(qp, ops, nb_ops);
}

uint16_t schedule_enqueue_ordering(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	return enqueue_ordering(qp, ops, nb_ops, schedule_enqueue);
}

uint16_t schedule_dequeue_ordering(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	return dequeue_ordering(qp, ops, nb_ops, schedule_dequeue);
}

int ps_start(struct ovx_cryptodev *dev)
{
	scheduler_dev_private *sched = priv_of(dev);
	if (sched->nb_slaves < 2) {
		SCHED_LOG_ERR("not enough slaves to start\n");
		return -1;
	}
	auto *ctx = static_cast<psd_state *>(sched->private_ctx);
	if (ctx == nullptr) // closed since the mode was loaded
		return -EINVAL;
	// Copying the mask into each queue pair spares the burst path a read of the shared context; a
	// new threshold therefore applies from the next start.
	for_each_qp_state<psd_qp_state>(dev, [&](uint16_t i, psd_qp_state *ps) {
		set_primary_secondary(dev, i, ps);
		ps->threshold = ctx->threshold;
	});
	install(dev, schedule_enqueue, schedule_dequeue, schedule_enqueue_ordering, schedule_dequeue_ordering);
	return 0;
}

// Refuses to stop while a slave of any queue pair still has operations in flight, so the
// application has to dequeue them first. The flag gathers the answer over all queue pairs.
int ps_stop(struct ovx_cryptodev *dev)
{
	bool left = false;
	for_each_qp_state<psd_qp_state>(dev, [&](uint16_t, psd_qp_state *ps) {
		left = left || ps->slaves[PRIMARY].nb_inflight_cops != 0 || ps->slaves[SECONDARY].nb_inflight_cops != 0;
	});
	if (left) {
		SCHED_LOG_ERR("Some crypto ops left in slave queue\n");
		return -1;
	}
	return 0;
}

int ps_config_qp(struct ovx_cryptodev *dev, uint16_t qp_id)
{
	return alloc_qp_state<psd_qp_state>(dev, qp_id);
}

int ps_create_private_ctx(struct ovx_cryptodev *dev)
{
	scheduler_dev_private *sched = priv_of(dev);
	ovx_free(sched->private_ctx);
	auto *ctx = static_cast<psd_state *>(ovx_zmalloc_socket(nullptr, sizeof(psd_state), 0, int(ovx_socket_id())));
	sched->private_ctx = ctx;
	if (ctx == nullptr) {
		SCHED_LOG_ERR("failed allocate memory\n");
		return -ENOMEM;
	}
	ctx->threshold = ~uint32_t(CDEV_SCHED_PS_DEFAULT_THRESHOLD - 1);
	return 0;
}

int ps_option_set(struct ovx_cryptodev *dev, uint32_t option_type, void *option)
{
	auto *ctx = static_cast<psd_state *>(priv_of(dev)->private_ctx);
	if (option_type != CDEV_SCHED_OPTION_THRESHOLD || ctx == nullptr) {
		SCHED_LOG_ERR("Option not supported\n");
		return -EINVAL;
	}
	uint32_t threshold = *static_cast<uint32_t *>(option);
	// A power of two has a single bit set, so clearing its lowest set bit leaves 0: 128 & 127 is
	// 0, while 96 & 95 is 64 and is refused. Zero would pass that test and needs its own.
	if (threshold == 0 || (threshold & (threshold - 1)) != 0) {
		SCHED_LOG_ERR("Threshold is not power of 2\n");
		return -EINVAL;
	}
	ctx->threshold = ~(threshold - 1);
	return 0;
}

// Turns the stored mask back into the threshold: ~0xFFFFFF80 is 127, and adding 1 gives 128.
int ps_option_get(struct ovx_cryptodev *dev, uint32_t option_type, void *option)
{
	auto *ctx = static_cast<psd_state *>(priv_of(dev)->private_ctx);
	if (option_type != CDEV_SCHED_OPTION_THRESHOLD || ctx == nullptr) {
		SCHED_LOG_ERR("Option not supported\n");
		return -EINVAL;
	}
	*static_cast<uint32_t *>(option) = ~ctx->threshold + 1;
	return 0;
}

} // namespace pkt_size_distr

namespace failover {

// The primary is offered each burst anew, as no failure is remembered. If it takes 20 of 32, the
// secondary is offered the 12 from ops + 20, so the accepted operations stay one run from the
// start of the array.
uint16_t schedule_enqueue(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	if (nb_ops == 0)
		return 0;
	fo_qp_state *fo = state_of<fo_qp_state>(qp);
	prefetch_sessions(ops, nb_ops);
	uint16_t n = enqueue_to(fo->slaves[PRIMARY], ops, nb_ops);
	if (n < nb_ops)
		n += enqueue_to(fo->slaves[SECONDARY], ops + n, uint16_t(nb_ops - n));
	return n;
}

uint16_t schedule_dequeue(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	return two_slave_dequeue<fo_qp_state, false>(qp, ops, nb_ops);
}

uint16_t schedule_enqueue_ordering(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	return enqueue_ordering(qp, ops, nb_ops, schedule_enqueue);
}

uint16_t schedule_dequeue_ordering(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	return dequeue_ordering(qp, ops, nb_ops, schedule_dequeue);
}

int fo_start(struct ovx_cryptodev *dev)
{
	if (priv_of(dev)->nb_slaves < 2) {
		SCHED_LOG_ERR("Number of slaves shall no less than 2\n");
		return -ENOMEM;
	}
	for_each_qp_state<fo_qp_state>(dev, [&](uint16_t i, fo_qp_state *fo) { set_primary_secondary(dev, i, fo); });
	install(dev, schedule_enqueue, schedule_dequeue, schedule_enqueue_ordering, schedule_dequeue_ordering);
	return 0;
}

int fo_config_qp(struct ovx_cryptodev *dev, uint16_t qp_id)
{
	return alloc_qp_state<fo_qp_state>(dev, qp_id);
}

} // namespace failover

// The initialisers are positional and must follow the field order of the struct. The two trailing
// nulls are the option hooks, which the option calls answer with -ENOTSUP.
struct ovx_cryptodev_scheduler_mode_ops scheduler_rr_ops = {
	hook_ok, hook_ok, roundrobin::rr_start, stop_ok, roundrobin::rr_config_qp, ctx_none, nullptr, nullptr,
};
// The only table in this group with option hooks and a stop hook that can refuse.
struct ovx_cryptodev_scheduler_mode_ops scheduler_ps_ops = {
	hook_ok,
	hook_ok,
	pkt_size_distr::ps_start,
	pkt_size_distr::ps_stop,
	pkt_size_distr::ps_config_qp,
	pkt_size_distr::ps_create_private_ctx,
	pkt_size_distr::ps_option_set,
	pkt_size_distr::ps_option_get,
};
struct ovx_cryptodev_scheduler_mode_ops scheduler_fo_ops = {
	hook_ok, hook_ok, failover::fo_start, stop_ok, failover::fo_config_qp, ctx_none, nullptr, nullptr,
};

struct ovx_cryptodev_scheduler_mode_desc scheduler = {
	"roundrobin-scheduler",
	"scheduler which will round robin burst across slave crypto devices",
	CDEV_SCHED_MODE_ROUNDROBIN,
	&scheduler_rr_ops,
};
struct ovx_cryptodev_scheduler_mode_desc psd_scheduler = {
	"packet-size-based-scheduler",
	"scheduler which will distribute crypto op burst based on the packet size",
	CDEV_SCHED_MODE_PKT_SIZE_DISTR,
	&scheduler_ps_ops,
};
struct ovx_cryptodev_scheduler_mode_desc fo_scheduler = {
	"failover-scheduler",
	"scheduler which enqueues to the primary slave, and only then enqueues to the secondary slave upon failing on "
	"enqueuing to primary",
	CDEV_SCHED_MODE_FAILOVER,
	&scheduler_fo_ops,
};

} // namespace

extern "C" {
// Pointers with C linkage, through which ovx_cryptodev_scheduler_mode_set reaches descriptors that
// are otherwise local here.
struct ovx_cryptodev_scheduler_mode_desc *roundrobin_scheduler = &scheduler;
struct ovx_cryptodev_scheduler_mode_desc *pkt_size_based_distr_scheduler = &psd_scheduler;
struct ovx_cryptodev_scheduler_mode_desc *failover_scheduler = &fo_scheduler;
}
