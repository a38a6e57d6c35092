/*
 * The zeda security-engine crypto device: one "crypto_zeda_sec" device per
 * security-engine device of the zeda bus, reached through queue-manager
 * frame queues, with symmetric sessions and a security context for
 * look-aside IPsec and PDCP.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "of.h"
#include "ovx_bus_zeda.h"
#include "ovx_byteorder.h"
#include "ovx_debug.h"
#include "ovx_eal.h"
#include "ovx_malloc.h"
#include "ovx_memory.h"
#include "ovx_mempool.h"
#include "ovx_pmd_info.h"
#include "ovx_ring.h"
#include "ovx_security.h"
#include "sec_desc_caps.h"
#include "sec_desc_rta.h"
#include "zeda_sec_priv.h"

namespace ovx::zeda_sec {

// Registers a bus driver whose probe turns a security-engine device into a crypto device and whose
// remove undoes that. Probe allocates the device, and in the primary process its private data.
// dev_init() then adds the security context, and create_queues() makes the frame queues for all
// possible queue pairs at once. Configure and queue pair set-up therefore only add the context
// pool and publish pointers to what probe built. Session and burst functions are reached through
// the operation tables and the device's function pointers. release_private() is the common way
// back for remove and for a failed probe.
int zeda_logtype_sec;
// Handed to the crypto driver registration at the end and stamped on a device at probe. It is also
// the index of this driver's part in a session's sess_private_data.
uint8_t cryptodev_driver_id;

namespace {

constexpr uint64_t ZEDA_SEC_FEATURES = OVX_CRYPTODEV_FF_SYMMETRIC_CRYPTO | OVX_CRYPTODEV_FF_SYM_OPERATION_CHAINING |
				       OVX_CRYPTODEV_FF_HW_ACCELERATED | OVX_CRYPTODEV_FF_MBUF_SCATTER_GATHER |
				       OVX_CRYPTODEV_FF_SECURITY;
// Stops the build if a flag's value or the list changes, since applications see this number
// through infos_get.
static_assert(ZEDA_SEC_FEATURES == 0x1285, "feature flags");
constexpr unsigned ZEDA_SEC_MAX_SESS_PER_QP = 512;
constexpr uint32_t SEC_ERA_MAX = 8;

// Declared ahead because dev_init() and probe take these addresses, while the tables themselves
// need functions defined further down.
extern const struct ovx_cryptodev_ops crypto_ops;
extern const struct ovx_security_ops zeda_sec_security_ops;

zeda_sec_internals *internals_of(ovx_cryptodev *dev)
{
	return static_cast<zeda_sec_internals *>(dev->data->dev_private);
}

// The configuration is not looked at. The context pool survives a second configure, and only after
// a close is a new one made.
int zeda_sec_dev_configure(ovx_cryptodev *dev, ovx_cryptodev_config *)
{
	ZEDA_SEC_TRACE();
	zeda_sec_internals *in = internals_of(dev);
	if (in->ctx_pool != nullptr) {
		ZEDA_SEC_LOG(INFO, "mempool already created for dev_id : %d\n", int(dev->data->dev_id));
		return 0;
	}
	char name[OVX_MEMPOOL_NAMESIZE];
	snprintf(name, sizeof(name), "ctx_pool_%d", int(dev->data->dev_id));
	in->ctx_pool = ovx_mempool_create(name, ZEDA_SEC_CTX_POOL_NUM, ZEDA_SEC_CTX_SIZE, ZEDA_SEC_CTX_POOL_CACHE, 0,
					  nullptr, nullptr, nullptr, nullptr, -1, 0);
	if (in->ctx_pool == nullptr) {
		ZEDA_SEC_LOG(ERR, "%s create failed\n\n", name);
		return -ENOMEM;
	}
	return 0;
}

int zeda_sec_dev_start(ovx_cryptodev *)
{
	ZEDA_SEC_TRACE();
	return 0;
}

void zeda_sec_dev_stop(ovx_cryptodev *)
{
	ZEDA_SEC_TRACE();
}

// Frees just the context pool. Queues and private data stay until release_private(), so the device
// can be configured again, and the cleared pointer makes that create a fresh pool.
int zeda_sec_dev_close(ovx_cryptodev *dev)
{
	ZEDA_SEC_TRACE();
	if (dev == nullptr)
		return -ENOMEM;
	zeda_sec_internals *in = internals_of(dev);
	if (in != nullptr) {
		ovx_mempool_free(in->ctx_pool);
		in->ctx_pool = nullptr;
	}
	return 0;
}

void zeda_sec_dev_infos_get(ovx_cryptodev *dev, ovx_cryptodev_info *info)
{
	ZEDA_SEC_TRACE();
	if (info == nullptr)
		return;
	const zeda_sec_internals *in = internals_of(dev);
	info->feature_flags = dev->feature_flags;
	info->capabilities = zeda_sec_capabilities;
	// Without private data the compile-time limits are reported.
	info->max_nb_queue_pairs = in != nullptr ? in->max_nb_queue_pairs : ZEDA_SEC_MAX_NB_QUEUE_PAIRS;
	info->sym.max_nb_sessions = in != nullptr ? in->max_nb_sessions : ZEDA_SEC_MAX_NB_SESSIONS;
	info->sym.max_nb_sessions_per_qp = ZEDA_SEC_MAX_SESS_PER_QP;
	info->driver_id = cryptodev_driver_id;
}

void zeda_sec_stats_get(ovx_cryptodev *, ovx_cryptodev_stats *) {}
void zeda_sec_stats_reset(ovx_cryptodev *) {}

int zeda_sec_queue_pair_setup(ovx_cryptodev *dev, uint16_t qp_id, const ovx_cryptodev_qp_conf *conf, int,
			      ovx_mempool *)
{
	ZEDA_SEC_LOG(DEBUG, "%s(): dev =%p, queue =%d, conf =%p\n", __func__, static_cast<void *>(dev), int(qp_id),
		     static_cast<const void *>(conf));
	zeda_sec_internals *in = internals_of(dev);
	if (qp_id >= in->max_nb_queue_pairs) {
		ZEDA_SEC_LOG(ERR, "Max supported qpid %d\n", int(in->max_nb_queue_pairs));
		return -EINVAL;
	}
	// The pair and its output queue exist since probe, so set-up only links them. Repeating it for
	// the same id writes the same pointers, and conf is merely logged.
	zeda_sec_queue_pair *qp = &in->qps[qp_id];
	qp->internals = in;
	dev->data->queue_pairs[qp_id] = qp;
	return 0;
}

int zeda_sec_queue_pair_release(ovx_cryptodev *dev, uint16_t qp_id)
{
	ZEDA_SEC_TRACE();
	zeda_sec_internals *in = internals_of(dev);
	if (qp_id >= in->max_nb_queue_pairs) {
		ZEDA_SEC_LOG(ERR, "Max supported qpid %d\n", int(in->max_nb_queue_pairs));
		return -EINVAL;
	}
	ZEDA_SEC_LOG(DEBUG, "%s(): dev =%p, queue =%d\n", __func__, static_cast<void *>(dev), int(qp_id));
	// Undoes the links only. The frame queue and the ring of rejected frames live on until
	// destroy_queues(), so the id can be set up again.
	in->qps[qp_id].internals = nullptr;
	if (dev->data->queue_pairs != nullptr)
		dev->data->queue_pairs[qp_id] = nullptr;
	return 0;
}

int zeda_sec_queue_pair_start(ovx_cryptodev *, uint16_t)
{
	ZEDA_SEC_TRACE();
	return 0;
}

int zeda_sec_queue_pair_stop(ovx_cryptodev *, uint16_t)
{
	ZEDA_SEC_TRACE();
	return 0;
}

uint32_t zeda_sec_queue_pair_count(ovx_cryptodev *dev)
{
	ZEDA_SEC_TRACE();
	return dev->data->nb_queue_pairs;
}

unsigned zeda_sec_session_get_size(ovx_cryptodev *)
{
	ZEDA_SEC_TRACE();
	return sizeof(zeda_sec_session);
}

// Nothing to do here, as a session is bound to a queue pair when that pair first uses it.
int zeda_sec_qp_attach_sess(ovx_cryptodev *, uint16_t, void *)
{
	ZEDA_SEC_TRACE();
	return 0;
}

/* The era from the device tree, only while the program has none. */
void set_sec_era_from_tree()
{
	using namespace ovx::sec_desc;
	// 0 stands for "not set" but is also the stored form of era 1. With that era a later probe
	// simply reads the tree again.
	if (rta_sec_era != 0)
		return;
	for (const of_node *n = of_find_compatible_node(nullptr, nullptr, "kyr,sec-v4.0"); n != nullptr;
	     n = of_find_compatible_node(n, nullptr, "kyr,sec-v4.0")) {
		size_t len = 0;
		const void *prop = of_get_property(n, "kyr,sec-era", &len);
		// A node without a full 4-byte cell is passed over, and the first usable one decides.
		if (prop == nullptr || len < sizeof(uint32_t))
			continue;
		uint32_t be;
		memcpy(&be, prop, sizeof(be));
		// The tree counts eras from 1 and the descriptor code from 0, so a big-endian cell of 5
		// becomes 4. A cell of 0 wraps to 0xFFFFFFFF, fails the range check and ends in the
		// default.
		const uint32_t v = ovx_be_to_cpu_32(be) - 1;
		if (v <= RTA_SEC_ERA_8) {
			rta_sec_era = v;
			return;
		}
		break;
	}
	// Reached when no node has a usable cell as well as when the era is out of range.
	rta_sec_era = RTA_SEC_ERA_8;
	printf("ERR:Unsupported SEC ERA. Defaulting to ERA %d\n", int(SEC_ERA_MAX));
	fflush(stdout);
}

/* Shuts down and destroys every queue the device created. */
void destroy_queues(zeda_sec_internals *in)
{
	// The created_in and created_out counts bound the loops, so this also cleans up after
	// create_queues() stopped half-way. A queue in service must be retired before it can be taken
	// out of service, and only then destroyed. Results are ignored so that one failure does not
	// keep the rest alive.
	for (unsigned i = 0; i < in->created_in; i++) {
		if (in->inq[i].state != qman_fq_state_oos) {
			uint32_t flags = 0;
			(void)qman_retire_fq(&in->inq[i], &flags);
			(void)qman_oos_fq(&in->inq[i]);
		}
		qman_destroy_fq(&in->inq[i]);
	}
	in->created_in = 0;
	for (unsigned q = 0; q < in->created_out; q++) {
		zeda_sec_queue_pair *qp = &in->qps[q];
		if (qp->outq.state != qman_fq_state_oos)
			(void)qman_shutdown_fq(qp->outq.fqid);
		qman_destroy_fq(&qp->outq);
		ovx_ring_free(qp->rejected);
		qp->rejected = nullptr;
	}
	// With both counts at zero, a second call does nothing.
	in->created_out = 0;
}

/* Probe steps 8 and 9: 0, or -1 after logging. */
int create_queues(ovx_cryptodev *dev, zeda_sec_internals *in)
{
	for (unsigned q = 0; q < ZEDA_SEC_MAX_NB_QUEUE_PAIRS; q++) {
		zeda_sec_queue_pair *qp = &in->qps[q];
		char name[OVX_RING_NAMESIZE];
		snprintf(name, sizeof(name), "zsec_rej_%u_%u", unsigned(dev->data->dev_id), q);
		qp->rejected = ovx_ring_create(name, 32768, -1, 0);
		// The callbacks are in place before the queue is created, so it never exists without its
		// handlers.
		qp->outq.dqrr = dqrr_out_fq_cb_rx;
		qp->outq.ern = ern_sec_fq_handler;
		if (qp->rejected == nullptr || qman_create_fq(0, ZEDA_SEC_OUT_FQ_FLAGS, &qp->outq) != 0) {
			// This pair is not yet counted in created_out, so destroy_queues() would miss its
			// ring. It has to be freed here.
			ovx_ring_free(qp->rejected);
			qp->rejected = nullptr;
			ZEDA_SEC_LOG(ERR, "qman_create_fq failed\n");
			ZEDA_SEC_LOG(ERR, "config tx of queue pair  %d\n", int(q));
			return -1;
		}
		// Counted before qman_init_fq(), so that a queue whose initialisation fails is still
		// destroyed.
		in->created_out = uint8_t(q + 1);
		qm_mcc_initfq opts{};
		opts.we_mask = ZEDA_SEC_OUT_WE_MASK;
		if (qman_init_fq(&qp->outq, 0, &opts) != 0) {
			ZEDA_SEC_LOG(ERR, "unable to init caam source fq!\n");
			ZEDA_SEC_LOG(ERR, "config tx of queue pair  %d\n", int(q));
			return -1;
		}
	}
	for (unsigned i = 0; i < ZEDA_SEC_INPUT_FQS; i++) {
		// Unlike the output queues, the input queues are only created here and get no
		// qman_init_fq() in this function.
		if (qman_create_fq(0, ZEDA_SEC_IN_FQ_FLAGS, &in->inq[i]) != 0) {
			ZEDA_SEC_LOG(ERR, "sec qman_create_fq failed\n");
			return -1;
		}
		in->created_in = uint16_t(i + 1);
	}
	return 0;
}

// The frame queue objects lie inside the private data, so the queues must be destroyed before that
// memory is wiped and freed. Copes with a device that has no security context or private data yet.
void release_private(ovx_cryptodev *dev)
{
	ovx_free(dev->security_ctx);
	dev->security_ctx = nullptr;
	if (zeda_sec_internals *in = internals_of(dev)) {
		destroy_queues(in);
		ovx_mempool_free(in->ctx_pool);
		explicit_bzero(in, sizeof(*in));
		ovx_free(in);
		dev->data->dev_private = nullptr;
	}
}

/* Probe steps 7 to 9 in the primary: 0, or -6 with what was taken released. */
int dev_init(ovx_cryptodev *dev)
{
	auto *ctx = static_cast<ovx_security_ctx *>(ovx_zmalloc("ovx_security_instances_ops", sizeof(ovx_security_ctx), 0));
	if (ctx == nullptr) {
		release_private(dev);
		(void)ovx_cryptodev_pmd_release_device(dev);
		return -ENXIO;
	}
	ctx->device = dev;
	ctx->ops = &zeda_sec_security_ops;
	ctx->sess_cnt = 0;
	// Stored before anything else can fail, so that release_private() finds and frees it.
	dev->security_ctx = ctx;
	zeda_sec_internals *in = internals_of(dev);
	ovx_spinlock_init(&in->lock);
	// Queue manager calls go through a portal tied to the calling thread, so one is needed before
	// create_queues(). A thread that already has one skips this. If either step fails, control
	// falls through to the common clean-up below.
	if (per_lcore_zeda_io == 0 && ovx_zeda_portal_init(0) != 0) {
		ZEDA_SEC_LOG(ERR, "Failure in affining portal\n");
	} else if (create_queues(dev, in) == 0) {
		ZEDA_SEC_PMD(INFO, "%s cryptodev init\n", dev->data->name);
		return 0;
	}
	ZEDA_SEC_LOG(ERR, "driver %s: create failed\n\n", dev->data->name);
	release_private(dev);
	// Logged before the device is released, while its name can still be read.
	ZEDA_SEC_LOG(INFO, "Closing ZEDA_SEC device %s on numa socket %u\n", dev->data->name, unsigned(ovx_socket_id()));
	dev->dev_ops = nullptr;
	(void)ovx_cryptodev_pmd_release_device(dev);
	return -ENXIO;
}

} // namespace

const struct ovx_cryptodev_capabilities *const zeda_sec_capabilities = sec_desc::sec_engine_capabilities;

// Searches the memory segments up to the first one without an address. With a segment at
// 0x10000000 whose iova is 0x80000000, address 0x10000100 gives 0x80000100. The result is 0 when
// no segment holds the address.
uint64_t zeda_mem_vtop(const void *va)
{
	const ovx_memseg *ms = ovx_eal_get_physmem_layout();
	const auto a = uintptr_t(va);
	for (unsigned i = 0; ms != nullptr && i < OVX_MAX_MEMSEG && ms[i].addr != nullptr; i++) {
		const auto base = uintptr_t(ms[i].addr);
		// Comparing the offset with the length avoids computing base + len, which could wrap.
		if (a >= base && a - base < ms[i].len)
			return ms[i].iova + (a - base);
	}
	return 0;
}

// The reverse of zeda_mem_vtop() over the same table, with a null pointer for an address outside
// all segments.
void *zeda_mem_ptov(uint64_t pa)
{
	const ovx_memseg *ms = ovx_eal_get_physmem_layout();
	for (unsigned i = 0; ms != nullptr && i < OVX_MAX_MEMSEG && ms[i].addr != nullptr; i++)
		if (pa >= ms[i].iova && pa - ms[i].iova < ms[i].len)
			return static_cast<uint8_t *>(ms[i].addr) + (pa - ms[i].iova);
	return nullptr;
}

int cryptodev_zeda_sec_probe(ovx_zeda_driver *drv, ovx_zeda_device *zdev)
{
	char name[OVX_CRYPTODEV_NAME_MAX_LEN];
	snprintf(name, sizeof(name), "zeda_sec-%d", int(zdev->id.dev_id));
	ovx_cryptodev *dev = ovx_cryptodev_pmd_allocate(name, int(ovx_socket_id()));
	if (dev == nullptr)
		return -ENOMEM;
	const bool primary = ovx_eal_process_type() == OVX_PROC_PRIMARY;
	// Private data is shared between processes, so only the primary allocates it. Running out of
	// memory here ends the process instead of returning an error.
	if (primary) {
		dev->data->dev_private =
			ovx_zmalloc_socket("cryptodev private structure", sizeof(zeda_sec_internals), OVX_CACHE_LINE_SIZE,
					   int(ovx_socket_id()));
		if (dev->data->dev_private == nullptr)
			ovx_panic("Cannot allocate memzone for private device data");
	}
	zdev->crypto_dev = dev;
	dev->device = &zdev->device;
	zdev->device.driver = &drv->driver;
	TAILQ_INIT(&dev->link_intr_cbs);
	set_sec_era_from_tree();
	ZEDA_SEC_TRACE_AS("zeda_sec_dev_init");
	dev->driver_id = cryptodev_driver_id;
	// Function addresses belong to one process, so a secondary sets them too before it returns
	// early below.
	dev->dequeue_burst = zeda_sec_dequeue_burst;
	dev->enqueue_burst = zeda_sec_enqueue_burst;
	dev->dev_ops = &crypto_ops;
	dev->feature_flags = ZEDA_SEC_FEATURES;
	if (!primary) {
		ZEDA_SEC_LOG(NOTICE, "Device already init by primary process\n");
		return 0;
	}
	// The private data starts zeroed, and a limit of 0 would make queue_pair_setup refuse every
	// id.
	internals_of(dev)->max_nb_queue_pairs = ZEDA_SEC_MAX_NB_QUEUE_PAIRS;
	internals_of(dev)->max_nb_sessions = ZEDA_SEC_MAX_NB_SESSIONS;
	const int r = dev_init(dev);
	// dev_init() has already released the device, so the bus device must not keep pointing at it.
	// A later remove then returns -ENODEV.
	if (r != 0)
		zdev->crypto_dev = nullptr;
	return r;
}

int cryptodev_zeda_sec_remove(ovx_zeda_device *zdev)
{
	ovx_cryptodev *dev = zdev != nullptr ? zdev->crypto_dev : nullptr;
	if (dev == nullptr)
		return -ENODEV;
	// A secondary must leave the shared private data and the queues to the primary, and only gives
	// up its own device.
	if (ovx_eal_process_type() == OVX_PROC_PRIMARY)
		release_private(dev);
	ZEDA_SEC_LOG(INFO, "Closing ZEDA_SEC device %s on numa socket %u\n", dev->data->name, unsigned(ovx_socket_id()));
	zdev->crypto_dev = nullptr;
	return ovx_cryptodev_pmd_destroy(dev);
}

namespace {

const struct ovx_cryptodev_ops crypto_ops = {
	.dev_configure = zeda_sec_dev_configure,
	.dev_start = zeda_sec_dev_start,
	.dev_stop = zeda_sec_dev_stop,
	.dev_close = zeda_sec_dev_close,
	.dev_infos_get = zeda_sec_dev_infos_get,
	.stats_get = zeda_sec_stats_get,
	.stats_reset = zeda_sec_stats_reset,
	.queue_pair_setup = zeda_sec_queue_pair_setup,
	.queue_pair_release = zeda_sec_queue_pair_release,
	.queue_pair_start = zeda_sec_queue_pair_start,
	.queue_pair_stop = zeda_sec_queue_pair_stop,
	.queue_pair_count = zeda_sec_queue_pair_count,
	.session_get_size = zeda_sec_session_get_size,
	.session_configure = zeda_sec_session_configure,
	.session_clear = zeda_sec_session_clear,
	.qp_attach_sess = zeda_sec_qp_attach_sess,
	.qp_detach_sess = zeda_sec_qp_detach_sess,
};

// The null entries are operations this driver does not offer.
const struct ovx_security_ops zeda_sec_security_ops = {
	.session_create = zeda_sec_security_session_create,
	.session_update = nullptr,
	.session_stats_get = nullptr,
	.session_destroy = zeda_sec_security_session_destroy,
	.set_pkt_metadata = nullptr,
	.capabilities_get = zeda_sec_capabilities_get,
};

ovx_zeda_driver ovx_zeda_sec_driver = {
	.next = {},
	.driver = {},
	.zeda_bus = nullptr,
	.drv_type = OVX_ZEDA_CRYPTO,
	.probe = cryptodev_zeda_sec_probe,
	.remove = cryptodev_zeda_sec_remove,
};

ovx_cryptodev_driver zeda_sec_crypto_drv;

} // namespace

/* zedainitfn_CRYPTODEV_NAME_ZEDA_SEC_PMD registers the bus driver as "crypto_zeda_sec" */
#define CRYPTODEV_NAME_ZEDA_SEC_PMD crypto_zeda_sec
OVX_PMD_REGISTER_ZEDA(CRYPTODEV_NAME_ZEDA_SEC_PMD, ovx_zeda_sec_driver);
// Ties cryptodev_driver_id to this driver. Probe copies the id into the device, so registration
// has to come first.
OVX_PMD_REGISTER_CRYPTO_DRIVER(zeda_sec_crypto_drv, ovx_zeda_sec_driver.driver, cryptodev_driver_id);
OVX_PMD_INFO(crypto_zeda_sec);

OVX_INIT(zeda_sec_init_log)
{
	zeda_logtype_sec = ovx_log_register("pmd.crypto.zeda");
	// A failed registration gives a negative id, which the cast would turn into a huge log type.
	if (zeda_logtype_sec >= 0)
		ovx_log_set_level(uint32_t(zeda_logtype_sec), OVX_LOG_INFO);
}

} // namespace ovx::zeda_sec
