/*
 * A crypto device for tests ("crypto_test"): it holds what it accepts
 * until the test completes it, so operations finish in any order the test
 * chooses, and it accepts at most a set number of operations per burst
 * (0: refuses everything). Its capabilities are the NULL cipher and auth,
 * so it can be a scheduler's slave beside the null device.
 *
 *   ovx_cryptodev *d = test_crypto::create("crypto_test0");
 *   test_crypto::set_accept(d, 0, 10);   // queue pair 0 takes 10 per burst
 *   ... enqueue ...
 *   test_crypto::complete(op);           // dequeue hands it back
 *
 * Header-only: include it in one source file per test program.
 */
#ifndef TEST_CRYPTODEV_H
#define TEST_CRYPTODEV_H

#include <errno.h>
#include <string.h>

#include "ovx_cryptodev_pmd.h"
#include "ovx_malloc.h"

namespace test_crypto {

constexpr unsigned max_held = 1024;
constexpr unsigned max_qps = 8;

struct queue_pair {
	ovx_crypto_op *held[max_held];
	unsigned nb_held;
	unsigned accept; /* per burst */
	ovx_cryptodev_stats stats;
};

inline ovx_driver driver = {{}, "crypto_test", nullptr};
inline ovx_device device = {{}, "crypto_test", &driver, -1, nullptr};
inline ovx_cryptodev_driver crypto_drv;
inline uint8_t driver_id;
inline bool registered;

inline ovx_cryptodev_capabilities cap(uint32_t type)
{
	ovx_cryptodev_capabilities c{};
	c.op = OVX_CRYPTO_OP_TYPE_SYMMETRIC;
	c.sym.xform_type = type;
	c.sym.auth.algo = 1; /* NULL, in both layouts */
	c.sym.auth.block_size = 1;
	return c;
}
inline const ovx_cryptodev_capabilities caps[] = {cap(OVX_CRYPTO_SYM_XFORM_AUTH), cap(OVX_CRYPTO_SYM_XFORM_CIPHER), {}};

inline queue_pair *qp_of(ovx_cryptodev *dev, uint16_t qp)
{
	return static_cast<queue_pair *>(dev->data->queue_pairs[qp]);
}

inline uint16_t enqueue(void *q, ovx_crypto_op **ops, uint16_t n)
{
	auto *qp = static_cast<queue_pair *>(q);
	uint16_t k = 0;
	while (k < n && k < qp->accept && qp->nb_held < max_held)
		qp->held[qp->nb_held++] = ops[k++];
	qp->stats.enqueued_count += k;
	if (k < n)
		qp->stats.enqueue_err_count++;
	return k;
}

/* The completed operations, in the order they were accepted. */
inline uint16_t dequeue(void *q, ovx_crypto_op **ops, uint16_t n)
{
	auto *qp = static_cast<queue_pair *>(q);
	uint16_t out = 0;
	unsigned keep = 0;
	for (unsigned i = 0; i < qp->nb_held; i++) {
		ovx_crypto_op *op = qp->held[i];
		if (out < n && op->status != OVX_CRYPTO_OP_STATUS_NOT_PROCESSED)
			ops[out++] = op;
		else
			qp->held[keep++] = op;
	}
	qp->nb_held = keep;
	qp->stats.dequeued_count += out;
	return out;
}

inline int ok(ovx_cryptodev *)
{
	return 0;
}
inline int configure(ovx_cryptodev *, ovx_cryptodev_config *)
{
	return 0;
}
inline void stop(ovx_cryptodev *) {}
inline void info_get(ovx_cryptodev *, ovx_cryptodev_info *info)
{
	info->driver_id = driver_id;
	info->capabilities = caps;
	info->max_nb_queue_pairs = max_qps;
	info->sym.max_nb_sessions = 64;
}
inline void stats_get(ovx_cryptodev *dev, ovx_cryptodev_stats *s)
{
	for (unsigned i = 0; i < dev->data->nb_queue_pairs; i++) {
		if (queue_pair *qp = qp_of(dev, uint16_t(i))) {
			s->enqueued_count += qp->stats.enqueued_count;
			s->dequeued_count += qp->stats.dequeued_count;
			s->enqueue_err_count += qp->stats.enqueue_err_count;
		}
	}
}
inline int qp_release(ovx_cryptodev *dev, uint16_t qp)
{
	ovx_free(dev->data->queue_pairs[qp]);
	dev->data->queue_pairs[qp] = nullptr;
	return 0;
}
inline int qp_setup(ovx_cryptodev *dev, uint16_t qp, const ovx_cryptodev_qp_conf *, int socket, ovx_mempool *)
{
	if (qp >= max_qps)
		return -EINVAL;
	qp_release(dev, qp);
	auto *q = static_cast<queue_pair *>(ovx_zmalloc_socket("crypto_test qp", sizeof(queue_pair), 64, socket));
	if (q == nullptr)
		return -ENOMEM;
	q->accept = max_held;
	dev->data->queue_pairs[qp] = q;
	return 0;
}
inline unsigned session_size(ovx_cryptodev *)
{
	return 0;
}
/* Sessions carry nothing for this device: it never reads them. */
inline int session_configure(ovx_cryptodev *, ovx_crypto_sym_xform *, ovx_cryptodev_sym_session *, ovx_mempool *)
{
	return 0;
}
inline void session_clear(ovx_cryptodev *, ovx_cryptodev_sym_session *) {}

inline const ovx_cryptodev_ops ops = {
	configure, ok, stop, ok, info_get, stats_get, nullptr, qp_setup, qp_release, nullptr, nullptr, nullptr,
	session_size, session_configure, session_clear, nullptr, nullptr,
};

__attribute__((constructor)) inline void register_driver()
{
	if (!registered) {
		registered = true;
		driver_id = ovx_cryptodev_allocate_driver(&crypto_drv, &driver);
	}
}

inline ovx_cryptodev *create(const char *name)
{
	ovx_cryptodev_pmd_init_params p = {"", 0, 0, max_qps, 64};
	ovx_cryptodev *dev = ovx_cryptodev_pmd_create(name, &device, &p);
	if (dev == nullptr)
		return nullptr;
	dev->driver_id = driver_id;
	dev->dev_ops = &ops;
	dev->enqueue_burst = enqueue;
	dev->dequeue_burst = dequeue;
	dev->feature_flags = OVX_CRYPTODEV_FF_SYMMETRIC_CRYPTO;
	return dev;
}

/* Queue pair `qp` accepts at most n operations per burst from now on. */
inline void set_accept(ovx_cryptodev *dev, uint16_t qp, unsigned n)
{
	qp_of(dev, qp)->accept = n;
}

/* The device has finished the operation: its next dequeue returns it. */
inline void complete(ovx_crypto_op *op)
{
	op->status = OVX_CRYPTO_OP_STATUS_SUCCESS;
}

inline unsigned held(ovx_cryptodev *dev, uint16_t qp)
{
	return qp_of(dev, qp)->nb_held;
}

} // namespace test_crypto

#endif /* TEST_CRYPTODEV_H */
