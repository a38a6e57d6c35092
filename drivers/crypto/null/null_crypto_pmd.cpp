/*
 * The null crypto device: accepts operations whose transforms are the NULL
 * cipher and NULL auth, leaves their data as it is, marks them successful
 * and hands them back in arrival order through one ring per queue pair.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "ovx_bus_vdev.h"
#include "ovx_cryptodev_null.h"
#include "ovx_cryptodev_pmd.h"
#include "ovx_lcore.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_mempool.h"
#include "ovx_pmd_info.h"
#include "ovx_ring.h"

// Implements a crypto device that does no cryptography: an enqueue checks that an operation has a
// usable session, marks it successful and puts its pointer on the queue pair's ring, and a dequeue
// takes pointers off that ring. Sessionless operations borrow a session from the pair's pool and
// give it back within the same enqueue. Control calls arrive through pmd_ops, bursts through the
// two function pointers set when the device is created. A queue pair has to be set up before
// bursts run on it.
#define NULL_LOG_ERR(fmt, ...) OVX_CRYPTODEV_PMD_LOG_ERR("crypto_null", fmt __VA_OPT__(, ) __VA_ARGS__)

namespace {

// The device stores nothing in this area; a non-null pointer to it is what marks a session as set
// up for this driver. Session pool elements must be at least this long, because both wipes write
// all 64 bytes.
constexpr unsigned NULL_CRYPTO_SESSION_SIZE = 64;
constexpr uint64_t NULL_FEATURE_FLAGS = OVX_CRYPTODEV_FF_SYMMETRIC_CRYPTO | OVX_CRYPTODEV_FF_SYM_OPERATION_CHAINING |
					 OVX_CRYPTODEV_FF_MBUF_SCATTER_GATHER;

// Index of this driver's slot in a session's sess_private_data; the registration at the end of the
// file is given this variable.
uint8_t cryptodev_driver_id;
extern const struct ovx_cryptodev_ops pmd_ops;

struct null_crypto_dev_limits {
	uint32_t max_nb_qpairs;
	uint32_t max_nb_sessions;
};

// Aligned so that pairs driven by different threads do not share a cache line. The counters are
// plain integers, updated by the burst functions without locking.
struct __ovx_cache_aligned null_crypto_queue_pair {
	uint16_t id;
	char name[OVX_CRYPTODEV_NAME_MAX_LEN];
	struct ovx_ring *processed_pkts;
	struct ovx_mempool *sess_mp;
	struct ovx_cryptodev_stats qp_stats;
};

struct null_crypto_session_data {
	uint8_t opaque[NULL_CRYPTO_SESSION_SIZE];
};

ovx_cryptodev_capabilities cap_auth()
{
	ovx_cryptodev_capabilities c{};
	c.op = OVX_CRYPTO_OP_TYPE_SYMMETRIC;
	c.sym.xform_type = OVX_CRYPTO_SYM_XFORM_AUTH;
	c.sym.auth.algo = OVX_CRYPTO_AUTH_NULL;
	c.sym.auth.block_size = 1;
	return c;
}

ovx_cryptodev_capabilities cap_cipher()
{
	ovx_cryptodev_capabilities c{};
	c.op = OVX_CRYPTO_OP_TYPE_SYMMETRIC;
	c.sym.xform_type = OVX_CRYPTO_SYM_XFORM_CIPHER;
	c.sym.cipher.algo = OVX_CRYPTO_CIPHER_NULL;
	c.sym.cipher.block_size = 1;
	return c;
}

// The array is handed out as a bare pointer without a length, so the empty last entry has to stay:
// it ends the list.
const ovx_cryptodev_capabilities null_crypto_pmd_capabilities[] = {cap_auth(), cap_cipher(), {}};

null_crypto_dev_limits *limits_of(ovx_cryptodev *dev)
{
	return static_cast<null_crypto_dev_limits *>(dev->data->dev_private);
}

null_crypto_queue_pair *qp_of(ovx_cryptodev *dev, unsigned i)
{
	return static_cast<null_crypto_queue_pair *>(dev->data->queue_pairs[i]);
}

/* ---- data path --------------------------------------------------------- */

/* The operation's private data for this driver, building a session for a
 * sessionless operation; null when there is none to be had. */
void *session_of(null_crypto_queue_pair *qp, ovx_crypto_op *op)
{
	if (op->sess_type == OVX_CRYPTO_OP_WITH_SESSION) {
		if (op->sym->session == nullptr)
			return nullptr;
		// The slot is null when the session was not set up for this driver, and the enqueue then
		// refuses the operation.
		return op->sym->session->sess_private_data[cryptodev_driver_id];
	}
	if (op->sess_type != OVX_CRYPTO_OP_SESSIONLESS || qp->sess_mp == nullptr)
		return nullptr;
	// Header and private data are two objects of the same pool, so a sessionless operation needs
	// two free ones at once. With one left, the header goes back and the operation is refused.
	void *hdr = nullptr, *priv = nullptr;
	if (ovx_mempool_get(qp->sess_mp, &hdr) != 0)
		return nullptr;
	if (ovx_mempool_get(qp->sess_mp, &priv) != 0) {
		ovx_mempool_put(qp->sess_mp, hdr);
		return nullptr;
	}
	if (null_crypto_set_session_parameters(priv, op->sym->xform) != 0) {
		ovx_mempool_put(qp->sess_mp, priv);
		ovx_mempool_put(qp->sess_mp, hdr);
		return nullptr;
	}
	auto *sess = static_cast<ovx_cryptodev_sym_session *>(hdr);
	// A pool object may still hold its last user's bytes; zeroing the header makes the other
	// drivers' slots null before this driver's is written.
	memset(sess, 0, ovx_cryptodev_get_header_session_size());
	sess->sess_private_data[cryptodev_driver_id] = priv;
	op->sym->session = sess;
	return priv;
}

/* A sessionless operation leaves with neither the session it was given nor its transform. */
void undo_sessionless(ovx_crypto_op *op)
{
	ovx_cryptodev_sym_session *sess = op->sym->session;
	void *priv = sess->sess_private_data[cryptodev_driver_id];
	memset(priv, 0, NULL_CRYPTO_SESSION_SIZE);
	// Emptied before the header is freed, so that the header does not keep a pointer to an object
	// the pool may hand out again.
	sess->sess_private_data[cryptodev_driver_id] = nullptr;
	ovx_mempool_put(ovx_mempool_from_obj(priv), priv);
	ovx_cryptodev_sym_session_free(sess);
	op->sym->session = nullptr;
}

/* A scheduler in multi-core mode reads the status on another thread while
 * a worker drives this device: an atomic store, relaxed (the hand-over
 * itself orders the rest). */
void set_status(ovx_crypto_op *op, uint8_t status)
{
	__atomic_store_n(&op->status, status, __ATOMIC_RELAXED);
}

// Stops at the first operation it cannot take and returns how many went before it. The refused one
// stays with the caller, marked INVALID_ARGS, and those after it are not touched. Given five
// operations and room for three, i is 3 at the refusal: the result is 3, enqueued_count grows by 3
// and enqueue_err_count by 1.
uint16_t null_crypto_pmd_enqueue_burst(void *queue_pair, ovx_crypto_op **ops, uint16_t nb_ops)
{
	auto *qp = static_cast<null_crypto_queue_pair *>(queue_pair);
	for (uint16_t i = 0; i < nb_ops; i++) {
		ovx_crypto_op *op = ops[i];
		if (session_of(qp, op) == nullptr) {
			set_status(op, OVX_CRYPTO_OP_STATUS_INVALID_ARGS);
			qp->qp_stats.enqueue_err_count++;
			qp->qp_stats.enqueued_count += i;
			return i;
		}
		// The status is written before the pointer goes on the ring, because a dequeuing thread
		// may own the operation from then on. When the ring is full the operation has not been
		// handed over, so its status can still be changed below.
		set_status(op, OVX_CRYPTO_OP_STATUS_SUCCESS);
		if (op->sess_type == OVX_CRYPTO_OP_SESSIONLESS)
			undo_sessionless(op);
		if (ovx_ring_enqueue(qp->processed_pkts, op) != 0) {
			set_status(op, OVX_CRYPTO_OP_STATUS_INVALID_ARGS);
			qp->qp_stats.enqueue_err_count++;
			qp->qp_stats.enqueued_count += i;
			return i;
		}
	}
	qp->qp_stats.enqueued_count += nb_ops;
	return nb_ops;
}

uint16_t null_crypto_pmd_dequeue_burst(void *queue_pair, ovx_crypto_op **ops, uint16_t nb_ops)
{
	auto *qp = static_cast<null_crypto_queue_pair *>(queue_pair);
	unsigned n = ovx_ring_dequeue_burst(qp->processed_pkts, reinterpret_cast<void **>(ops), nb_ops, nullptr);
	qp->qp_stats.dequeued_count += n;
	return uint16_t(n);
}

/* ---- operations -------------------------------------------------------- */

int null_crypto_pmd_config(ovx_cryptodev *, ovx_cryptodev_config *)
{
	return 0;
}

int null_crypto_pmd_start(ovx_cryptodev *)
{
	return 0;
}

// Operations waiting in the rings stay there across a stop and can be dequeued after the next
// start.
void null_crypto_pmd_stop(ovx_cryptodev *) {}

int null_crypto_pmd_close(ovx_cryptodev *)
{
	return 0;
}

void null_crypto_pmd_info_get(ovx_cryptodev *dev, ovx_cryptodev_info *info)
{
	if (info == nullptr)
		return;
	info->driver_id = cryptodev_driver_id;
	info->feature_flags = dev->feature_flags;
	info->capabilities = null_crypto_pmd_capabilities;
	info->max_nb_queue_pairs = limits_of(dev)->max_nb_qpairs;
	info->sym.max_nb_sessions = limits_of(dev)->max_nb_sessions;
}

// Adds to what stats already holds, so the caller has to pass it zeroed to get plain totals. Slots
// without a queue pair are skipped.
void null_crypto_pmd_stats_get(ovx_cryptodev *dev, ovx_cryptodev_stats *stats)
{
	for (unsigned i = 0; i < dev->data->nb_queue_pairs; i++) {
		null_crypto_queue_pair *qp = qp_of(dev, i);
		if (qp == nullptr)
			continue;
		stats->enqueued_count += qp->qp_stats.enqueued_count;
		stats->dequeued_count += qp->qp_stats.dequeued_count;
		stats->enqueue_err_count += qp->qp_stats.enqueue_err_count;
		stats->dequeue_err_count += qp->qp_stats.dequeue_err_count;
	}
}

void null_crypto_pmd_stats_reset(ovx_cryptodev *dev)
{
	for (unsigned i = 0; i < dev->data->nb_queue_pairs; i++) {
		if (null_crypto_queue_pair *qp = qp_of(dev, i))
			qp->qp_stats = {};
	}
}

// Frees the pair but not its ring. An empty slot or an id out of range also gives 0, which lets
// set-up call this without checking first.
int null_crypto_pmd_qp_release(ovx_cryptodev *dev, uint16_t qp_id)
{
	if (qp_id < dev->data->nb_queue_pairs && dev->data->queue_pairs[qp_id] != nullptr) {
		ovx_free(dev->data->queue_pairs[qp_id]);
		dev->data->queue_pairs[qp_id] = nullptr;
	}
	return 0;
}

/* The ring outlives the queue pair: a later set-up of the same name takes it over. */
ovx_ring *processed_ring(const null_crypto_queue_pair *qp, unsigned size, int socket_id)
{
	// A ring that is found may be larger than asked for, but not smaller: one of 8 serves a
	// request for 8, while a request for 16 gets null and the set-up fails.
	ovx_ring *r = ovx_ring_lookup(qp->name);
	if (r != nullptr)
		return ovx_ring_get_size(r) >= size ? r : nullptr;
	// Created for a single producer and a single consumer: one thread at a time may enqueue on a
	// pair, and one may dequeue.
	return ovx_ring_create(qp->name, size, socket_id, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
}

int null_crypto_pmd_qp_setup(ovx_cryptodev *dev, uint16_t qp_id, const ovx_cryptodev_qp_conf *qp_conf,
			     int socket_id, ovx_mempool *session_pool)
{
	uint32_t max = limits_of(dev)->max_nb_qpairs;
	if (qp_id >= max) {
		NULL_LOG_ERR("Invalid qp_id %u, greater than maximum number of queue pairs supported (%u).\n",
			     unsigned(qp_id), max);
		return -EINVAL;
	}
	// The old pair goes first, so a later failure leaves the slot null instead of restoring it.
	// The id check above comes earlier and leaves an existing pair alone.
	null_crypto_pmd_qp_release(dev, qp_id);
	auto *qp = static_cast<null_crypto_queue_pair *>(
		ovx_zmalloc_socket("Null Crypto PMD Queue Pair", sizeof(null_crypto_queue_pair), 64, socket_id));
	if (qp == nullptr) {
		NULL_LOG_ERR("Failed to allocate queue pair memory\n");
		return -ENOMEM;
	}
	qp->id = qp_id;
	// Built from the device and pair ids so that a repeated set-up finds the same ring: device 0,
	// pair 1 gives null_crypto_pmd_0_qp_1. It must be complete before processed_ring looks it up.
	snprintf(qp->name, sizeof(qp->name), "null_crypto_pmd_%u_qp_%u", unsigned(dev->data->dev_id), unsigned(qp_id));
	qp->processed_pkts = processed_ring(qp, qp_conf->nb_descriptors, socket_id);
	if (qp->processed_pkts == nullptr) {
		NULL_LOG_ERR("Failed to create unique name for null crypto device\n");
		ovx_free(qp);
		return -1;
	}
	qp->sess_mp = session_pool;
	qp->qp_stats = {};
	dev->data->queue_pairs[qp_id] = qp;
	return 0;
}

int null_crypto_pmd_qp_start(ovx_cryptodev *, uint16_t)
{
	return -ENOTSUP;
}

int null_crypto_pmd_qp_stop(ovx_cryptodev *, uint16_t)
{
	return -ENOTSUP;
}

uint32_t null_crypto_pmd_qp_count(ovx_cryptodev *dev)
{
	return dev->data->nb_queue_pairs;
}

unsigned null_crypto_pmd_session_get_size(ovx_cryptodev *)
{
	return sizeof(null_crypto_session_data);
}

int null_crypto_pmd_session_configure(ovx_cryptodev *, ovx_crypto_sym_xform *xform, ovx_cryptodev_sym_session *sess,
				      ovx_mempool *mp)
{
	if (sess == nullptr) {
		NULL_LOG_ERR("invalid session struct\n");
		return -EINVAL;
	}
	void *priv = nullptr;
	if (mp == nullptr || ovx_mempool_get(mp, &priv) != 0) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_CRYPTODEV, "CRYPTODEV: %s() line %u: Couldn't get object from session mempool\n",
			__func__, unsigned(__LINE__));
		return -ENOMEM;
	}
	// The transforms are checked after the object is taken, so a refusal has to put it back; the
	// session's slot is written only on success.
	int ret = null_crypto_set_session_parameters(priv, xform);
	if (ret != 0) {
		NULL_LOG_ERR("failed configure session parameters\n");
		ovx_mempool_put(mp, priv);
		return ret;
	}
	sess->sess_private_data[cryptodev_driver_id] = priv;
	return 0;
}

/* The private data is wiped before it goes back: session pools live in shared memory. */
void null_crypto_pmd_session_clear(ovx_cryptodev *, ovx_cryptodev_sym_session *sess)
{
	void *priv = sess->sess_private_data[cryptodev_driver_id];
	// An empty slot means there is nothing to return, so clearing a session twice does not put the
	// same object back twice.
	if (priv == nullptr)
		return;
	memset(priv, 0, sizeof(null_crypto_session_data));
	sess->sess_private_data[cryptodev_driver_id] = nullptr;
	ovx_mempool_put(ovx_mempool_from_obj(priv), priv);
}

/* ---- probe and remove -------------------------------------------------- */

int cryptodev_null_create(const char *name, ovx_vdev_device *vdev, ovx_cryptodev_pmd_init_params *params)
{
	ovx_cryptodev *dev = ovx_cryptodev_pmd_create(name, &vdev->device, params);
	if (dev == nullptr) {
		NULL_LOG_ERR("failed to create cryptodev vdev\n");
		return -EFAULT;
	}
	dev->driver_id = cryptodev_driver_id;
	dev->dev_ops = &pmd_ops;
	dev->dequeue_burst = null_crypto_pmd_dequeue_burst;
	dev->enqueue_burst = null_crypto_pmd_enqueue_burst;
	dev->feature_flags = NULL_FEATURE_FLAGS;
	limits_of(dev)->max_nb_qpairs = params->max_nb_queue_pairs;
	limits_of(dev)->max_nb_sessions = params->max_nb_sessions;
	return 0;
}

int cryptodev_null_probe(ovx_vdev_device *vdev)
{
	const char *name = ovx_vdev_device_name(vdev);
	if (name == nullptr)
		return -EINVAL;
	// Defaults of 8 queue pairs and 2048 sessions on the caller's socket, which the device
	// arguments may replace. The size given here reserves the dev_private area that
	// cryptodev_null_create fills with the limits.
	ovx_cryptodev_pmd_init_params params = {"", sizeof(null_crypto_dev_limits), int(ovx_socket_id()), 8, 2048};
	const char *args = ovx_vdev_device_args(vdev);
	if (ovx_cryptodev_pmd_parse_input_args(&params, args) != 0) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: Failed to parse initialisation arguments[%s]\n", args);
		return -EINVAL;
	}
	return cryptodev_null_create(name, vdev, &params);
}

int cryptodev_null_remove_dev(ovx_vdev_device *vdev)
{
	const char *name = ovx_vdev_device_name(vdev);
	if (name == nullptr)
		return -EINVAL;
	ovx_cryptodev *dev = ovx_cryptodev_pmd_get_named_dev(name);
	if (dev == nullptr)
		return -ENODEV;
	return ovx_cryptodev_pmd_destroy(dev);
}

// The alias is a second name by which a virtual device can select this driver, besides the
// registered crypto_null.
ovx_vdev_driver cryptodev_null_pmd_drv = {
	.next = {},
	.driver = {.next = {}, .name = nullptr, .alias = "cryptodev_null_pmd"},
	.probe = cryptodev_null_probe,
	.remove = cryptodev_null_remove_dev,
};

ovx_cryptodev_driver null_crypto_drv;

const struct ovx_cryptodev_ops pmd_ops = {
	.dev_configure = null_crypto_pmd_config,
	.dev_start = null_crypto_pmd_start,
	.dev_stop = null_crypto_pmd_stop,
	.dev_close = null_crypto_pmd_close,
	.dev_infos_get = null_crypto_pmd_info_get,
	.stats_get = null_crypto_pmd_stats_get,
	.stats_reset = null_crypto_pmd_stats_reset,
	.queue_pair_setup = null_crypto_pmd_qp_setup,
	.queue_pair_release = null_crypto_pmd_qp_release,
	.queue_pair_start = null_crypto_pmd_qp_start,
	.queue_pair_stop = null_crypto_pmd_qp_stop,
	.queue_pair_count = null_crypto_pmd_qp_count,
	.session_get_size = null_crypto_pmd_session_get_size,
	.session_configure = null_crypto_pmd_session_configure,
	.session_clear = null_crypto_pmd_session_clear,
	.qp_attach_sess = nullptr,
	.qp_detach_sess = nullptr,
};

} // namespace

extern "C" {

const struct ovx_cryptodev_ops *null_crypto_pmd_ops = &pmd_ops;

int null_crypto_set_session_parameters(void *, const struct ovx_crypto_sym_xform *xform)
{
	if (xform == nullptr)
		return -EINVAL;
	// The type is tested together with the algorithm because auth and cipher parameters share
	// storage: an algorithm number means nothing until the type is known.
	auto null_algo = [](const ovx_crypto_sym_xform *x) {
		return (x->type == OVX_CRYPTO_SYM_XFORM_AUTH && x->auth.algo == OVX_CRYPTO_AUTH_NULL) ||
		       (x->type == OVX_CRYPTO_SYM_XFORM_CIPHER && x->cipher.algo == OVX_CRYPTO_CIPHER_NULL);
	};
	if (xform->type != OVX_CRYPTO_SYM_XFORM_AUTH && xform->type != OVX_CRYPTO_SYM_XFORM_CIPHER)
		return -ENOTSUP;
	if (!null_algo(xform))
		return -ENOTSUP;
	const ovx_crypto_sym_xform *second = xform->next;
	if (second == nullptr)
		return 0;
	// Two transforms of the same type are refused even when both are NULL, so auth then cipher
	// passes and auth then auth gives -ENOTSUP.
	if (second->type == xform->type || !null_algo(second))
		return -ENOTSUP;
	return 0;
}

} // extern "C"

OVX_PMD_REGISTER_VDEV(crypto_null, cryptodev_null_pmd_drv)
OVX_PMD_REGISTER_CRYPTO_DRIVER_PRIO(null_crypto_drv, cryptodev_null_pmd_drv.driver, cryptodev_driver_id,
				    OVX_CRYPTO_DRIVER_PRIO_NULL);
OVX_PMD_INFO_PARAMS(crypto_null, "max_nb_queue_pairs=<int> max_nb_sessions=<int> socket_id=<int>");
