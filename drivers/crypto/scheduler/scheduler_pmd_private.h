/* What the scheduler's sources share: its private data, queue-pair record
 * and the ordering ring's insertion and drain. */
#ifndef SCHEDULER_PMD_PRIVATE_H
#define SCHEDULER_PMD_PRIVATE_H

#include <stdint.h>

#include "ovx_cryptodev_pmd.h"
#include "ovx_cryptodev_scheduler.h"
#include "ovx_ring.h"

#define SCHED_LOG_ERR(fmt, ...) OVX_CRYPTODEV_PMD_LOG_ERR("crypto_scheduler", fmt __VA_OPT__(, ) __VA_ARGS__)

namespace ovx::scheduler {

constexpr unsigned max_slaves = OVX_CRYPTODEV_SCHEDULER_MAX_NB_SLAVES;
constexpr unsigned max_workers = OVX_CRYPTODEV_SCHEDULER_MAX_NB_WORKER_CORES;
/* Completed by a multi-core worker, with ordering on. */
constexpr uint8_t op_done_flag = 0x80;

struct scheduler_slave_slot {
	uint8_t dev_id;
	uint16_t qp_id;
	uint32_t nb_inflight_cops;
	uint8_t driver_id;
};

struct scheduler_dev_private {
	void *private_ctx;
	struct ovx_cryptodev_capabilities *capabilities;
	uint32_t max_nb_queue_pairs;
	scheduler_slave_slot slaves[max_slaves];
	uint32_t nb_slaves;
	uint32_t mode;
	struct ovx_cryptodev_scheduler_mode_ops ops;
	uint8_t reordering_enabled;
	char name[OVX_CRYPTODEV_SCHEDULER_NAME_MAX_LEN];
	char description[OVX_CRYPTODEV_SCHEDULER_DESC_MAX_LEN];
	uint16_t wc_pool[max_workers];
	uint16_t nb_wc;
	char *init_slave_names[max_slaves];
	int nb_init_slaves;
};

struct __ovx_cache_aligned scheduler_qp {
	void *private_qp_ctx;
	uint32_t max_nb_objs;
	struct ovx_ring *order_ring;
};

/* The scheduler's crypto driver id. */
extern uint8_t cryptodev_driver_id;

inline scheduler_dev_private *priv_of(struct ovx_cryptodev *dev)
{
	return static_cast<scheduler_dev_private *>(dev->data->dev_private);
}

inline scheduler_qp *qp_of(struct ovx_cryptodev *dev, unsigned i)
{
	return static_cast<scheduler_qp *>(dev->data->queue_pairs[i]);
}

/* Counters survive a restart while operations are still out; never below 0. */
inline void inflight_sub(uint32_t &count, unsigned n)
{
	count = n < count ? count - unsigned(n) : 0;
}

/* Attaches the slaves named in the device arguments (last first). */
int scheduler_attach_init_slave(struct ovx_cryptodev *dev);
/* The capability merge over the current slaves: 0, -1 nothing in common, -ENOMEM. */
int update_scheduler_capability(scheduler_dev_private *sched);

/* Ordering: cut the burst to the ring's free slots, run the plain enqueue,
 * keep the accepted leading operations in arrival order. */
template <class Plain>
inline uint16_t enqueue_ordering(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops, Plain plain)
{
	ovx_ring *ring = static_cast<scheduler_qp *>(qp)->order_ring;
	unsigned free = ovx_ring_free_count(ring);
	uint16_t n = nb_ops < free ? nb_ops : uint16_t(free);
	uint16_t k = plain(qp, ops, n);
	ovx_ring_sp_enqueue_burst(ring, reinterpret_cast<void *const *>(ops), k, nullptr);
	return k;
}

/* The oldest run of completed operations out of the ordering ring; `done`
 * tells a completed operation (and may clear a mark on it). */
template <class Done>
inline uint16_t drain_order_ring(ovx_ring *ring, struct ovx_crypto_op **ops, uint16_t nb_ops, Done done)
{
	unsigned m = ovx_ring_count(ring);
	if (m > nb_ops)
		m = nb_ops;
	unsigned n = 0;
	for (; n < m; n++) {
		void *obj = nullptr;
		if (ovx_ring_sc_peek(ring, n, &obj) != 0 || !done(static_cast<struct ovx_crypto_op *>(obj)))
			break;
	}
	if (n == 0)
		return 0;
	return uint16_t(ovx_ring_sc_dequeue_bulk(ring, reinterpret_cast<void **>(ops), n, nullptr));
}

/* Runs f(queue-pair id, mode state) over the queue pairs that are set up. */
template <class State, class F>
inline void for_each_qp_state(struct ovx_cryptodev *dev, F f)
{
	for (uint16_t i = 0; i < dev->data->nb_queue_pairs; i++) {
		scheduler_qp *qp = qp_of(dev, i);
		if (qp != nullptr && qp->private_qp_ctx != nullptr)
			f(i, static_cast<State *>(qp->private_qp_ctx));
	}
}

} // namespace ovx::scheduler

#endif /* SCHEDULER_PMD_PRIVATE_H */
