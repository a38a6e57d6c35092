/*
 * Multi-core scheduling: the application's bursts go onto one ring per
 * worker lcore; worker k carries them to slave k's queue pair 0 and the
 * completed operations back (or, with ordering on, marks them completed
 * in place for the ordering ring's drain).
 */
#include <errno.h>
#include <stdio.h>

#include "ovx_launch.h"
#include "ovx_lcore.h"
#include "ovx_malloc.h"
#include "ovx_pause.h"
#include "scheduler_pmd_private.h"

using namespace ovx::scheduler;

namespace {

// Moves crypto work off the application's thread: the burst functions only touch rings, and worker
// loops on other lcores talk to the slaves. Loading the mode creates the shared context with a
// pair of rings per worker, configuring a queue pair stores a pointer to that context, and start
// launches the workers before installing the burst functions. Without ordering, completed
// operations return through the second ring of the pair; with ordering, a flag in the operation's
// status tells the drain that it is finished. Stop raises a shared signal and waits for the
// workers to leave their loops.
constexpr unsigned mc_ring_size = 256;
// Both the size of a worker's two local arrays and the most it takes from a ring or slave at once.
constexpr uint16_t mc_burst = 32;

// One per device, shared by its queue pairs and workers. Ring k of each array belongs to worker k:
// the application fills the enqueue ring and empties the dequeue ring, the worker does the
// reverse.
struct mc_state {
	uint32_t num_workers;
	uint32_t stop_signal; /* atomic: written by the control thread, read by the workers */
	struct ovx_ring *sched_enq_ring[max_workers];
	struct ovx_ring *sched_deq_ring[max_workers];
};

// The indexes name the ring to try first on the next call. The context pointer is borrowed; the
// scheduler's private_ctx owns it.
struct mc_qp_state {
	uint32_t last_enq_worker_idx;
	uint32_t last_deq_worker_idx;
	mc_state *mc_private_ctx;
};

mc_qp_state *mcqp_of(void *qp)
{
	return static_cast<mc_qp_state *>(static_cast<scheduler_qp *>(qp)->private_qp_ctx);
}

// Spreads a burst over the rings, visiting each at most once. With three workers, index 2 and 100
// operations, ring 2 may take 60 and ring 0 the other 40; the next call then starts at ring 1.
// What no ring has room for is left to the caller.
uint16_t schedule_enqueue(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	mc_qp_state *st = mcqp_of(qp);
	mc_state *mc = st->mc_private_ctx;
	if (nb_ops == 0 || mc->num_workers == 0)
		return 0;
	uint32_t idx = st->last_enq_worker_idx;
	uint16_t placed = 0;
	for (uint32_t tried = 0; tried < mc->num_workers && placed < nb_ops; tried++) {
		placed += uint16_t(ovx_ring_sp_enqueue_burst(mc->sched_enq_ring[idx],
							     reinterpret_cast<void *const *>(ops + placed),
							     nb_ops - placed, nullptr));
		idx = (idx + 1) % mc->num_workers;
	}
	st->last_enq_worker_idx = idx;
	return placed;
}

// Mirrors the enqueue side: starts after the last ring visited, so one busy worker's ring does not
// always come first.
uint16_t schedule_dequeue(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	mc_qp_state *st = mcqp_of(qp);
	mc_state *mc = st->mc_private_ctx;
	if (nb_ops == 0 || mc->num_workers == 0)
		return 0;
	uint32_t idx = st->last_deq_worker_idx;
	uint16_t taken = 0;
	for (uint32_t tried = 0; tried < mc->num_workers && taken < nb_ops; tried++) {
		taken += uint16_t(ovx_ring_sc_dequeue_burst(mc->sched_deq_ring[idx],
							    reinterpret_cast<void **>(ops + taken), nb_ops - taken,
							    nullptr));
		idx = (idx + 1) % mc->num_workers;
	}
	st->last_deq_worker_idx = idx;
	return taken;
}

uint16_t schedule_enqueue_ordering(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	return enqueue_ordering(qp, ops, nb_ops, schedule_enqueue);
}

/* Only the ordering ring: the workers mark completed operations in place
 * (release) and this drain takes them (acquire), oldest first. */
uint16_t schedule_dequeue_ordering(void *queue_pair, struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	return drain_order_ring(static_cast<scheduler_qp *>(queue_pair)->order_ring, ops, nb_ops,
				[](struct ovx_crypto_op *op) {
					uint8_t status = __atomic_load_n(&op->status, __ATOMIC_ACQUIRE);
					if ((status & op_done_flag) == 0)
						return false;
					// The mark is removed so that the caller sees the status the slave set. A
					// relaxed store is enough, since setting the mark was the worker's last access
					// to the operation.
					__atomic_store_n(&op->status, uint8_t(status & ~op_done_flag), __ATOMIC_RELAXED);
					return true;
				});
}

int mc_scheduler_worker(void *arg)
{
	auto *dev = static_cast<struct ovx_cryptodev *>(arg);
	scheduler_dev_private *sched = priv_of(dev);
	auto *mc = static_cast<mc_state *>(sched->private_ctx);
	unsigned core = ovx_lcore_id();
	// A worker is given only the device, so it finds its index by looking up its own lcore in the
	// pool. That index selects both its slave and its rings.
	unsigned k = 0;
	while (k < sched->nb_wc && sched->wc_pool[k] != core)
		k++;
	if (k == sched->nb_wc) {
		SCHED_LOG_ERR("worker on core %u:cannot find worker index!\n\n", core);
		return -1;
	}
	const uint8_t slave = sched->slaves[k].dev_id;
	const uint16_t slave_qp = sched->slaves[k].qp_id;
	ovx_ring *enq_ring = mc->sched_enq_ring[k];
	ovx_ring *deq_ring = mc->sched_deq_ring[k];
	const bool ordering = sched->reordering_enabled != 0;

	struct ovx_crypto_op *enq_ops[mc_burst];
	struct ovx_crypto_op *deq_ops[mc_burst];
	// Each pos and pending pair describes the part of a local array still to be handed on. If the
	// slave takes 20 of 32, enq_pos is 20 and pending_enq 12, and the next pass offers just those.
	uint16_t pending_enq = 0, enq_pos = 0, pending_deq = 0, deq_pos = 0, inflight = 0;

	while (__atomic_load_n(&mc->stop_signal, __ATOMIC_ACQUIRE) == 0) {
		// New work is fetched only once the leftovers are gone, as it would overwrite them in
		// enq_ops. Each pass makes one attempt and goes on, so a full slave does not keep
		// completed operations from being collected.
		if (pending_enq != 0) {
			uint16_t n = ovx_cryptodev_enqueue_burst(slave, slave_qp, enq_ops + enq_pos, pending_enq);
			pending_enq = uint16_t(pending_enq - n);
			enq_pos = uint16_t(enq_pos + n);
			inflight = uint16_t(inflight + n);
		} else {
			uint16_t got = uint16_t(
				ovx_ring_sc_dequeue_burst(enq_ring, reinterpret_cast<void **>(enq_ops), mc_burst, nullptr));
			if (got != 0) {
				uint16_t n = ovx_cryptodev_enqueue_burst(slave, slave_qp, enq_ops, got);
				enq_pos = n;
				pending_enq = uint16_t(got - n);
				inflight = uint16_t(inflight + n);
			}
		}
		// While completed operations wait for room in the dequeue ring, the slave is not polled,
		// because deq_ops still holds them.
		if (pending_deq != 0) {
			uint16_t n = uint16_t(ovx_ring_sp_enqueue_burst(
				deq_ring, reinterpret_cast<void *const *>(deq_ops + deq_pos), pending_deq, nullptr));
			pending_deq = uint16_t(pending_deq - n);
			deq_pos = uint16_t(deq_pos + n);
		} else if (inflight != 0) {
			uint16_t got = ovx_cryptodev_dequeue_burst(slave, slave_qp, deq_ops, mc_burst);
			if (got != 0) {
				// Stops at 0, since an unsigned count that wrapped would keep the worker polling
				// an idle slave.
				inflight = got < inflight ? uint16_t(inflight - got) : 0;
				// With ordering on, the dequeue ring is bypassed: the ordering ring already holds
				// these operations, so marking them is enough. The release makes the slave's
				// results visible to the thread that sees the mark.
				if (ordering) {
					for (uint16_t i = 0; i < got; i++)
						__atomic_fetch_or(&deq_ops[i]->status, op_done_flag, __ATOMIC_RELEASE);
				} else {
					uint16_t n = uint16_t(ovx_ring_sp_enqueue_burst(
						deq_ring, reinterpret_cast<void *const *>(deq_ops), got, nullptr));
					deq_pos = n;
					pending_deq = uint16_t(got - n);
				}
			}
		}
		ovx_pause();
	}
	return 0;
}

void free_rings(mc_state *mc, unsigned n)
{
	for (unsigned k = 0; k < n; k++) {
		ovx_ring_free(mc->sched_enq_ring[k]);
		ovx_ring_free(mc->sched_deq_ring[k]);
	}
}

// Looks the name up first, so loading the mode again reuses the rings of an earlier load. Device 3
// and worker 1 give "MCS_ENQR_3_1". The flags allow one producer and one consumer thread per ring
// at a time.
ovx_ring *find_or_create(const char *fmt, unsigned dev_id, unsigned k)
{
	char name[OVX_RING_NAMESIZE];
	snprintf(name, sizeof(name), fmt, dev_id, k);
	ovx_ring *r = ovx_ring_lookup(name);
	if (r == nullptr)
		r = ovx_ring_create(name, mc_ring_size, int(ovx_socket_id()), OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
	return r;
}

int mc_create_private_ctx(struct ovx_cryptodev *dev)
{
	scheduler_dev_private *sched = priv_of(dev);
	ovx_free(sched->private_ctx);
	auto *mc = static_cast<mc_state *>(ovx_zmalloc_socket(nullptr, sizeof(mc_state), 0, int(ovx_socket_id())));
	sched->private_ctx = mc;
	if (mc == nullptr) {
		SCHED_LOG_ERR("failed allocate memory\n");
		return -ENOMEM;
	}
	// The number of workers is fixed when the mode is loaded; a later change to nb_wc does not
	// alter it.
	mc->num_workers = sched->nb_wc;
	for (unsigned k = 0; k < mc->num_workers; k++) {
		mc->sched_enq_ring[k] = find_or_create("MCS_ENQR_%u_%u", dev->data->dev_id, k);
		// Skipped when the first ring failed, so the single null test below covers both.
		mc->sched_deq_ring[k] = mc->sched_enq_ring[k] != nullptr
						? find_or_create("MCS_DEQR_%u_%u", dev->data->dev_id, k)
						: nullptr;
		if (mc->sched_deq_ring[k] == nullptr) {
			SCHED_LOG_ERR("Cannot create ring for worker %u\n", k);
			free_rings(mc, k + 1);
			ovx_free(mc);
			// Left null so that mc_start refuses with -EINVAL instead of using a freed context.
			sched->private_ctx = nullptr;
			return -1;
		}
	}
	return 0;
}

int mc_config_qp(struct ovx_cryptodev *dev, uint16_t qp_id)
{
	scheduler_qp *qp = qp_of(dev, qp_id);
	ovx_free(qp->private_qp_ctx);
	auto *st = static_cast<mc_qp_state *>(ovx_zmalloc_socket(nullptr, sizeof(mc_qp_state), OVX_CACHE_LINE_SIZE,
								 int(ovx_socket_id())));
	qp->private_qp_ctx = st;
	if (st == nullptr) {
		SCHED_LOG_ERR("failed allocate memory for private queue pair\n");
		return -ENOMEM;
	}
	// Copied here, so the mode's context has to exist before the queue pair is configured.
	st->mc_private_ctx = static_cast<mc_state *>(priv_of(dev)->private_ctx);
	return 0;
}

/* Sets the stop flag and waits for the first `n` workers. */
void stop_workers(scheduler_dev_private *sched, mc_state *mc, unsigned n)
{
	__atomic_store_n(&mc->stop_signal, 1, __ATOMIC_RELEASE);
	for (unsigned i = 0; i < n; i++)
		ovx_eal_wait_lcore(sched->wc_pool[i]);
}

int mc_start(struct ovx_cryptodev *dev)
{
	scheduler_dev_private *sched = priv_of(dev);
	auto *mc = static_cast<mc_state *>(sched->private_ctx);
	if (mc == nullptr)
		return -EINVAL;
	/* Worker k drives slave k: a worker without a slave would drive
	 * whatever device id an empty slot holds. */
	if (mc->num_workers > sched->nb_slaves) {
		SCHED_LOG_ERR("%u workers for %u slaves\n", mc->num_workers, sched->nb_slaves);
		return -EINVAL;
	}
	// Must come before the launches: a signal left set by the previous stop would end each worker
	// at its first check.
	__atomic_store_n(&mc->stop_signal, 0, __ATOMIC_RELEASE);
	for (unsigned i = 0; i < mc->num_workers; i++) {
		if (ovx_eal_remote_launch(mc_scheduler_worker, dev, sched->wc_pool[i]) != 0) {
			SCHED_LOG_ERR("Cannot launch worker on core %u\n", unsigned(sched->wc_pool[i]));
			// Only workers 0 to i - 1 are running, so only those are waited for; a failure at i =
			// 2 stops two.
			stop_workers(sched, mc, i);
			return -EBUSY;
		}
	}
	if (sched->reordering_enabled) {
		dev->enqueue_burst = schedule_enqueue_ordering;
		dev->dequeue_burst = schedule_dequeue_ordering;
	} else {
		dev->enqueue_burst = schedule_enqueue;
		dev->dequeue_burst = schedule_dequeue;
	}
	for_each_qp_state<mc_qp_state>(dev, [](uint16_t, mc_qp_state *st) {
		st->last_enq_worker_idx = 0;
		st->last_deq_worker_idx = 0;
	});
	return 0;
}

// Returns after the workers have left their loops, so their lcores are free for a new launch.
// Without a context no worker was started and there is nothing to wait for.
int mc_stop(struct ovx_cryptodev *dev)
{
	scheduler_dev_private *sched = priv_of(dev);
	auto *mc = static_cast<mc_state *>(sched->private_ctx);
	if (mc != nullptr)
		stop_workers(sched, mc, mc->num_workers);
	return 0;
}

// Accepts each attach or detach; the workers pick up the slave array when they are launched.
int mc_slave_hook(struct ovx_cryptodev *, uint8_t)
{
	return 0;
}

// The null option hooks make the option calls return -ENOTSUP in this mode.
struct ovx_cryptodev_scheduler_mode_ops scheduler_mc_ops = {
	mc_slave_hook, mc_slave_hook, mc_start, mc_stop, mc_config_qp, mc_create_private_ctx, nullptr, nullptr,
};

struct ovx_cryptodev_scheduler_mode_desc mc_scheduler = {
	"multicore-scheduler",
	"scheduler which will run burst across multiple cpu cores",
	CDEV_SCHED_MODE_MULTICORE,
	&scheduler_mc_ops,
};

} // namespace

extern "C" {
struct ovx_cryptodev_scheduler_mode_desc *multicore_scheduler = &mc_scheduler;
}
