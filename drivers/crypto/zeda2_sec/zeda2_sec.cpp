/*
 * The zeda2 security-engine crypto device: one "crypto_zeda2_sec" device
 * per DPSECI object of the container, with symmetric crypto sessions and a
 * security context for look-aside IPsec and PDCP.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "mc_dpseci.h"
#include "mc_sys.h"
#include "ovx_bus_kyrmc.h"
#include "ovx_debug.h"
#include "ovx_eal.h"
#include "ovx_malloc.h"
#include "ovx_mempool.h"
#include "ovx_pmd_info.h"
#include "ovx_security.h"
#include "ovx_zeda2_dpio.h"
#include "sec_desc_caps.h"
#include "sec_desc_rta.h"
#include "zeda2_sec_priv.h"

namespace ovx::zeda2_sec {

// Set by zeda2_sec_init_log at the end of the file.
int zeda2_sec_logtype;
// Filled in by the crypto driver registration below; probe copies it into each device.
uint8_t cryptodev_driver_id;

namespace {

constexpr uint64_t ZEDA2_SEC_FEATURES = OVX_CRYPTODEV_FF_SYMMETRIC_CRYPTO | OVX_CRYPTODEV_FF_SYM_OPERATION_CHAINING |
					OVX_CRYPTODEV_FF_HW_ACCELERATED | OVX_CRYPTODEV_FF_MBUF_SCATTER_GATHER |
					OVX_CRYPTODEV_FF_SECURITY;
// Pins the combined value that applications see, so a changed flag definition stops the build.
static_assert(ZEDA2_SEC_FEATURES == 0x1285, "feature flags");
/* dpseci_set_rx_queue options */
constexpr uint32_t DPSECI_QUEUE_OPT_USER_CTX = 1;
/* dpseci_sec_attr: major, minor, then the era */
constexpr unsigned DPSECI_SEC_ATTR_ERA = 2;

// Both tables name functions defined further down and are themselves needed earlier, by probe and
// dev_init, so they are declared here and defined near the end.
extern const struct ovx_cryptodev_ops zeda2_sec_ops;
extern const struct ovx_security_ops zeda2_sec_security_ops;

zeda2_sec_dev_private *priv_of(ovx_cryptodev *dev)
{
	return static_cast<zeda2_sec_dev_private *>(dev->data->dev_private);
}

// Gives null both when the queue-pair array does not exist yet and when slot i is empty. The index
// itself is not checked, so i must lie within the array.
zeda2_sec_qp *qp_at(ovx_cryptodev *dev, unsigned i)
{
	return dev->data->queue_pairs != nullptr ? static_cast<zeda2_sec_qp *>(dev->data->queue_pairs[i]) : nullptr;
}

int zeda2_sec_dev_configure(ovx_cryptodev *, ovx_cryptodev_config *)
{
	ZEDA2_SEC_TRACE();
	return 0;
}

/* Steps 4 and 5 of start: the FQIDs of the queue pairs that exist. */
void read_fqids(ovx_cryptodev *dev, zeda2_sec_dev_private *priv, const dpseci_attr &attr)
{
	// The walk ends at the first empty slot, or at the object's queue count if that comes first.
	// With pairs 0 and 1 set up on an object of eight queues, two FQIDs are read.
	for (unsigned i = 0; i < attr.num_rx_queues && qp_at(dev, i) != nullptr; i++) {
		dpseci_rx_queue_attr rx{};
		(void)dpseci_get_rx_queue(priv->mc_io, 0, priv->token, uint8_t(i), &rx);
		qp_at(dev, i)->rx_vq.fqid = rx.fqid;
		ZEDA2_SEC_LOG(DEBUG, "%s(): rx_fqid: %d\n", __func__, int(rx.fqid));
	}
	// A separate loop, because the object reports its receive and transmit queue counts
	// separately.
	for (unsigned i = 0; i < attr.num_tx_queues && qp_at(dev, i) != nullptr; i++) {
		dpseci_tx_queue_attr tx{};
		(void)dpseci_get_tx_queue(priv->mc_io, 0, priv->token, uint8_t(i), &tx);
		qp_at(dev, i)->tx_vq.fqid = tx.fqid;
		ZEDA2_SEC_LOG(DEBUG, "%s(): tx_fqid: %d\n", __func__, int(tx.fqid));
	}
}

// Enables the object, reads its attributes, then stores the hardware queue ids in the queue pairs.
// Queue pairs therefore need to be set up before start. A failure after the enable disables the
// object again.
int zeda2_sec_dev_start(ovx_cryptodev *dev)
{
	ZEDA2_SEC_TRACE();
	zeda2_sec_dev_private *priv = priv_of(dev);
	// Ordered mode replaces the enqueue function that probe installed, and does so before the
	// object is enabled.
	if (priv->en_ordered)
		dev->enqueue_burst = zeda2_sec_enqueue_burst_ordered;
	if (dpseci_enable(priv->mc_io, 0, priv->token) != 0) {
		ZEDA2_SEC_LOG(ERR, "DPSECI with HW_ID = %d ENABLE FAILED\n", int(priv->hw_id));
		(void)dpseci_disable(priv->mc_io, 0, priv->token);
		return -1;
	}
	dpseci_attr attr{};
	if (dpseci_get_attributes(priv->mc_io, 0, priv->token, &attr) != 0) {
		ZEDA2_SEC_LOG(ERR, "DPSEC ATTRIBUTE READ FAILED, disabling DPSEC\n");
		(void)dpseci_disable(priv->mc_io, 0, priv->token);
		return -1;
	}
	// Without a first queue pair there is nowhere to store queue ids; the start still succeeds.
	if (qp_at(dev, 0) == nullptr)
		return 0;
	read_fqids(dev, priv, attr);
	return 0;
}

// Disables the object and then resets it. If the disable fails the reset is skipped. The function
// returns nothing, so failures appear just in the log.
void zeda2_sec_dev_stop(ovx_cryptodev *dev)
{
	ZEDA2_SEC_TRACE();
	zeda2_sec_dev_private *priv = priv_of(dev);
	if (dpseci_disable(priv->mc_io, 0, priv->token) != 0) {
		ZEDA2_SEC_LOG(ERR, "Failure in disabling dpseci %d device\n", int(priv->hw_id));
		return;
	}
	const int r = dpseci_reset(priv->mc_io, 0, priv->token);
	if (r < 0)
		ZEDA2_SEC_LOG(ERR, "SEC Device cannot be reset:Error = %0x\n", unsigned(-r));
}

// Closes the control session and frees the command portal structure. On failure mc_io is kept, so
// the close can be tried again; on success it becomes null, which makes a repeated close return 0.
int zeda2_sec_dev_close(ovx_cryptodev *dev)
{
	ZEDA2_SEC_TRACE();
	zeda2_sec_dev_private *priv = priv_of(dev);
	if (priv == nullptr || priv->mc_io == nullptr)
		return 0;
	const int r = dpseci_close(priv->mc_io, 0, priv->token);
	if (r != 0) {
		ZEDA2_SEC_LOG(ERR, "Failure closing dpseci device: err(%d)\n", r);
		return -1;
	}
	ovx_free(priv->mc_io);
	priv->mc_io = nullptr;
	return 0;
}

void zeda2_sec_dev_infos_get(ovx_cryptodev *dev, ovx_cryptodev_info *info)
{
	ZEDA2_SEC_TRACE();
	if (info == nullptr)
		return;
	const zeda2_sec_dev_private *priv = priv_of(dev);
	// Both limits come from the private data: probe sets the session limit, and dev_init takes the
	// queue-pair limit from the object's transmit queue count.
	info->max_nb_queue_pairs = priv->max_nb_queue_pairs;
	info->feature_flags = dev->feature_flags;
	info->capabilities = zeda2_sec_capabilities;
	info->sym.max_nb_sessions = priv->max_nb_sessions;
	info->driver_id = cryptodev_driver_id;
}

// Reads the counters that the object keeps itself and logs them; they are not added to the
// statistics given to the caller.
void log_hw_counters(zeda2_sec_dev_private *priv)
{
	dpseci_sec_counters c{};
	// mc_io is null once the device is closed, so asking for statistics after a close logs an
	// error and sends no command.
	if (priv->mc_io == nullptr || dpseci_get_sec_counters(priv->mc_io, 0, priv->token, &c) != 0) {
		ZEDA2_SEC_LOG(ERR, "SEC counters failed\n");
		return;
	}
	ZEDA2_SEC_LOG(INFO,
		      "dpseci hardware stats:\n\tNum of Requests Dequeued = %lu\n\tNum of Outbound Encrypt Requests = "
		      "%lu\n\tNum of Inbound Decrypt Requests = %lu\n\tNum of Outbound Bytes Encrypted = %lu\n\tNum of "
		      "Outbound Bytes Protected = %lu\n\tNum of Inbound Bytes Decrypted = %lu\n\tNum of Inbound Bytes "
		      "Validated = %lu\n",
		      (unsigned long)c.raw[0], (unsigned long)c.raw[1], (unsigned long)c.raw[2], (unsigned long)c.raw[3],
		      (unsigned long)c.raw[4], (unsigned long)c.raw[5], (unsigned long)c.raw[6]);
}

// Enqueue figures come from the transmit side of each queue pair and dequeue figures from the
// receive side.
void zeda2_sec_stats_get(ovx_cryptodev *dev, ovx_cryptodev_stats *stats)
{
	ZEDA2_SEC_TRACE();
	if (stats == nullptr) {
		ZEDA2_SEC_LOG(ERR, "Invalid stats ptr NULL\n");
		return;
	}
	for (unsigned i = 0; i < dev->data->nb_queue_pairs; i++) {
		const zeda2_sec_qp *qp = qp_at(dev, i);
		if (qp == nullptr) {
			ZEDA2_SEC_LOG(DEBUG, "%s(): Uninitialised queue pair\n", __func__);
			continue;
		}
		// The values are added to what the structure already holds, so it has to start zeroed for
		// the totals to be those of this device.
		stats->enqueued_count += qp->tx_vq.tx_pkts;
		stats->dequeued_count += qp->rx_vq.rx_pkts;
		stats->enqueue_err_count += qp->tx_vq.err_pkts;
		stats->dequeue_err_count += qp->rx_vq.err_pkts;
	}
	log_hw_counters(priv_of(dev));
}

// Clears the software counters of the queue pairs that exist. The counters kept by the object,
// which stats_get logs, are not touched.
void zeda2_sec_stats_reset(ovx_cryptodev *dev)
{
	ZEDA2_SEC_TRACE();
	for (unsigned i = 0; i < dev->data->nb_queue_pairs; i++) {
		zeda2_sec_qp *qp = qp_at(dev, i);
		if (qp == nullptr) {
			ZEDA2_SEC_LOG(DEBUG, "%s(): Uninitialised queue pair\n", __func__);
			continue;
		}
		qp->tx_vq.rx_pkts = qp->tx_vq.tx_pkts = qp->tx_vq.err_pkts = 0;
		qp->rx_vq.rx_pkts = qp->rx_vq.tx_pkts = qp->rx_vq.err_pkts = 0;
	}
}

// Releases from the inside out: the dequeue areas, the structure that holds them, then the queue
// pair. An empty slot returns 0, so a repeated release does no harm.
int zeda2_sec_queue_pair_release(ovx_cryptodev *dev, uint16_t qp_id)
{
	ZEDA2_SEC_TRACE();
	if (dev->data->queue_pairs == nullptr)
		return 0;
	auto *qp = static_cast<zeda2_sec_qp *>(dev->data->queue_pairs[qp_id]);
	if (qp == nullptr)
		return 0;
	if (qp->rx_vq.q_storage != nullptr) {
		zeda2_free_dq_storage(qp->rx_vq.q_storage->dq_storage);
		ovx_free(qp->rx_vq.q_storage);
	}
	ovx_free(qp);
	// Setup leaves an occupied slot as it is, so the slot has to be emptied before this index can
	// be set up again.
	dev->data->queue_pairs[qp_id] = nullptr;
	return 0;
}

// Allocates the queue pair and its dequeue storage, stores it in its slot, then configures the
// receive queue. Each allocation failure frees what was taken before it and leaves the slot empty.
// The configuration argument is logged and not otherwise used.
int zeda2_sec_queue_pair_setup(ovx_cryptodev *dev, uint16_t qp_id, const ovx_cryptodev_qp_conf *conf, int,
			       ovx_mempool *)
{
	// An occupied slot is kept with its storage and counters, and the call reports success.
	if (qp_at(dev, qp_id) != nullptr) {
		ZEDA2_SEC_LOG(INFO, "QP already setup\n");
		return 0;
	}
	ZEDA2_SEC_LOG(DEBUG, "%s(): dev =%p, queue =%d, conf =%p\n", __func__, static_cast<void *>(dev), int(qp_id),
		      static_cast<const void *>(conf));
	// Zeroed memory makes the packet and error counters start at 0 and leaves the storage pointer
	// null until it is allocated.
	auto *qp = static_cast<zeda2_sec_qp *>(ovx_zmalloc(nullptr, sizeof(zeda2_sec_qp), OVX_CACHE_LINE_SIZE));
	if (qp == nullptr) {
		ZEDA2_SEC_LOG(ERR, "malloc failed for rx/tx queues\n");
		return -1;
	}
	qp->rx_vq.eth_data = dev->data;
	qp->tx_vq.eth_data = dev->data;
	qp->rx_vq.q_storage =
		static_cast<zeda2_queue_storage *>(ovx_zmalloc("sec dq storage", sizeof(zeda2_queue_storage), OVX_CACHE_LINE_SIZE));
	if (qp->rx_vq.q_storage == nullptr) {
		ZEDA2_SEC_LOG(ERR, "malloc failed for q_storage\n");
		ovx_free(qp);
		return -1;
	}
	if (zeda2_alloc_dq_storage(qp->rx_vq.q_storage->dq_storage) != 0) {
		ZEDA2_SEC_LOG(ERR, "Unable to allocate dequeue storage\n");
		ovx_free(qp->rx_vq.q_storage);
		ovx_free(qp);
		return -1;
	}
	dev->data->queue_pairs[qp_id] = qp;
	zeda2_sec_dev_private *priv = priv_of(dev);
	dpseci_rx_queue_cfg cfg{};
	cfg.options = DPSECI_QUEUE_OPT_USER_CTX;
	// The queue pair's own address becomes the receive queue's user context, so the structure must
	// stay at this address while the queue is in use.
	cfg.user_ctx = uint64_t(uintptr_t(qp));
	return dpseci_set_rx_queue(priv->mc_io, 0, priv->token, uint8_t(qp_id), &cfg);
}

int zeda2_sec_queue_pair_start(ovx_cryptodev *, uint16_t)
{
	ZEDA2_SEC_TRACE();
	return 0;
}

int zeda2_sec_queue_pair_stop(ovx_cryptodev *, uint16_t)
{
	ZEDA2_SEC_TRACE();
	return 0;
}

uint32_t zeda2_sec_queue_pair_count(ovx_cryptodev *dev)
{
	ZEDA2_SEC_TRACE();
	return dev->data->nb_queue_pairs;
}

unsigned zeda2_sec_session_get_size(ovx_cryptodev *)
{
	ZEDA2_SEC_TRACE();
	return sizeof(zeda2_sec_session);
}

/* The descriptors are built for the engine's era, as the DPSECI reports it. */
void set_era(mc_io *io, uint16_t token)
{
	dpseci_sec_attr a{};
	if (dpseci_get_sec_attr(io, 0, token, &a) != 0)
		return;
	// The reported era counts from 1 and the descriptor library's value from 0, so a reported 8 is
	// stored as 7. The highest value accepted maps to RTA_SEC_ERA_8 itself. A failed read or a
	// value outside the range leaves the previous setting.
	const uint8_t era = a.bytes[DPSECI_SEC_ATTR_ERA];
	if (era >= 1 && era <= sec_desc::RTA_SEC_ERA_8 + 1)
		sec_desc::rta_sec_era = era - 1u;
}

/* Probe steps 7 to 11 in the primary: 0, or -1 after logging (what was
 * taken freed). */
int dev_init(ovx_cryptodev *dev, ovx_zeda2_device *zdev)
{
	// On failure the security context and the portal structure stay reachable through dev and its
	// private data, where probe_failed frees them. The control session is different: the steps
	// after the open close it themselves.
	zeda2_sec_dev_private *priv = priv_of(dev);
	auto *ctx = static_cast<ovx_security_ctx *>(ovx_zmalloc("ovx_security_instances_ops", sizeof(ovx_security_ctx), 0));
	if (ctx == nullptr)
		return -1;
	ctx->device = dev;
	ctx->ops = &zeda2_sec_security_ops;
	ctx->sess_cnt = 0;
	// Stored at once, so that any later failure finds it for freeing.
	dev->security_ctx = ctx;
	auto *io = static_cast<mc_io *>(ovx_zmalloc(nullptr, sizeof(mc_io), 0));
	if (io == nullptr) {
		ZEDA2_SEC_LOG(ERR, "Error in allocating the memory for dpsec object\n");
		return -1;
	}
	io->regs = ovx_mcp_ptr_list != nullptr ? ovx_mcp_ptr_list[0] : nullptr;
	priv->mc_io = io;
	uint16_t token = 0;
	// The token returned here identifies the control session in the commands that follow, so it is
	// saved in the private data straight after the check.
	int r = dpseci_open(io, 0, zdev->object_id, &token);
	if (r != 0) {
		ZEDA2_SEC_LOG(ERR, "Cannot open the dpsec device: Error = %x\n", unsigned(r));
		return -1;
	}
	priv->token = token;
	dpseci_attr attr{};
	r = dpseci_get_attributes(io, 0, token, &attr);
	if (r != 0) {
		ZEDA2_SEC_LOG(ERR, "Cannot get dpsec device attributed: Error = %x\n", unsigned(r));
		(void)dpseci_close(io, 0, token);
		return -1;
	}
	// Done before any session can exist, because descriptors are built for the era set here.
	set_era(io, token);
	// Object 1 becomes "dpsec-1", the name by which a scheduler lists it as a slave.
	snprintf(dev->data->name, sizeof(dev->data->name), "dpsec-%u", unsigned(zdev->object_id));
	// One queue pair is offered for each transmit queue of the object.
	priv->max_nb_queue_pairs = attr.num_tx_queues;
	dev->data->nb_queue_pairs = attr.num_tx_queues;
	priv->hw_id = zdev->object_id;
	char str[32];
	// The device id in the name keeps the pools of several devices apart, for example fle_pool_0
	// and fle_pool_1.
	snprintf(str, sizeof(str), "fle_pool_%d", int(dev->data->dev_id));
	priv->fle_pool = ovx_mempool_create(str, FLE_POOL_NUM_BUFS, ZEDA2_SEC_FLE_POOL_ELT, FLE_POOL_CACHE_SIZE, 0,
					    nullptr, nullptr, nullptr, nullptr, -1, 0);
	if (priv->fle_pool == nullptr) {
		ZEDA2_SEC_LOG(ERR, "Mempool (%s) creation failed\n", str);
		(void)dpseci_close(io, 0, token);
		return -1;
	}
	return 0;
}

/* Undoes what a failed probe took; the device is released. */
void probe_failed(ovx_cryptodev *dev, ovx_zeda2_device *zdev)
{
	// The private data is shared with secondary processes, so just the primary frees it. It was
	// allocated zeroed, which means that members the probe did not reach are null here. mc_io is
	// read out before the structure that holds it goes.
	if (ovx_eal_process_type() == OVX_PROC_PRIMARY && dev->data->dev_private != nullptr) {
		zeda2_sec_dev_private *priv = priv_of(dev);
		ovx_free(priv->mc_io);
		ovx_free(dev->security_ctx);
		dev->security_ctx = nullptr;
		ovx_free(dev->data->dev_private);
		dev->data->dev_private = nullptr;
	}
	dev->dev_ops = nullptr; /* nothing to close: the release only detaches */
	(void)ovx_cryptodev_pmd_release_device(dev);
	if (zdev != nullptr)
		zdev->cryptodev = nullptr;
}

} // namespace

const struct ovx_cryptodev_capabilities *const zeda2_sec_capabilities = sec_desc::sec_engine_capabilities;

// Allocates the crypto device, gives it its private data, connects it with the bus device and
// installs the entry points; the primary then lets dev_init open the hardware object. Errors after
// the allocation go through probe_failed, except a failed private allocation, which panics.
int cryptodev_zeda2_sec_probe(ovx_zeda2_driver *drv, ovx_zeda2_device *zdev)
{
	char name[OVX_CRYPTODEV_NAME_MAX_LEN];
	// The name is built before the null check on zdev, so -1 takes the place of the object id when
	// there is no device.
	snprintf(name, sizeof(name), "dpsec-%d", zdev != nullptr ? int(zdev->object_id) : -1);
	/* The dequeue gives each pull's result area by its virtual address as
	 * its IO address, and frames carry virtual addresses: in another IO
	 * address mode its pulls would never complete. */
	if (ovx_eal_iova_mode() != OVX_IOVA_VA) {
		ZEDA2_SEC_LOG(ERR, "%s: the runtime's IO addresses are not virtual addresses, which the device needs\n",
			      name);
		return -ENOTSUP;
	}
	ovx_cryptodev *dev = ovx_cryptodev_pmd_allocate(name, int(ovx_socket_id()));
	if (dev == nullptr)
		return -ENOMEM;
	// The primary process allocates and initialises the shared part; a secondary uses what the
	// primary prepared.
	const bool primary = ovx_eal_process_type() == OVX_PROC_PRIMARY;
	if (primary) {
		dev->data->dev_private =
			ovx_zmalloc("cryptodev private structure", sizeof(zeda2_sec_dev_private), OVX_CACHE_LINE_SIZE);
		if (dev->data->dev_private == nullptr)
			ovx_panic("Cannot allocate memzone for private device data");
	}
	if (zdev == nullptr) {
		ZEDA2_SEC_LOG(ERR, "ZEDA2 SEC device not found\n");
		probe_failed(dev, nullptr);
		return -ENXIO;
	}
	zdev->cryptodev = dev;
	dev->device = &zdev->device;
	zdev->device.driver = &drv->driver;
	TAILQ_INIT(&dev->link_intr_cbs);
	dev->driver_id = cryptodev_driver_id;
	// Set before the secondary's early return below, because function addresses hold just for the
	// process that stores them.
	dev->dequeue_burst = zeda2_sec_dequeue_burst;
	dev->enqueue_burst = zeda2_sec_enqueue_burst;
	dev->dev_ops = &zeda2_sec_ops;
	dev->feature_flags = ZEDA2_SEC_FEATURES;
	if (!primary) {
		ZEDA2_SEC_LOG(DEBUG, "%s(): Device already init by primary process\n", __func__);
		return 0;
	}
	priv_of(dev)->max_nb_sessions = ZEDA2_SEC_MAX_SESSIONS;
	if (dev_init(dev, zdev) != 0) {
		ZEDA2_SEC_LOG(ERR, "driver %s: create failed\n", name);
		probe_failed(dev, zdev);
		return -ENXIO;
	}
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_PMD, "PMD: %s cryptodev created\n", dev->data->name);
	return 0;
}

// Frees the security context and the pool that dev_init created, then destroys the crypto device.
int cryptodev_zeda2_sec_remove(ovx_zeda2_device *zdev)
{
	ovx_cryptodev *dev = zdev != nullptr ? zdev->cryptodev : nullptr;
	if (dev == nullptr)
		return -ENODEV;
	ovx_free(dev->security_ctx);
	dev->security_ctx = nullptr;
	if (zeda2_sec_dev_private *priv = priv_of(dev)) {
		ovx_mempool_free(priv->fle_pool);
		priv->fle_pool = nullptr;
	}
	ZEDA2_SEC_LOG(INFO, "Closing ZEDA2_SEC device %s on numa socket %u\n", dev->data->name,
		      unsigned(dev->data->socket_id));
	// Cleared so that the bus device does not keep a pointer to a destroyed one; a second remove
	// then returns -ENODEV.
	zdev->cryptodev = nullptr;
	return ovx_cryptodev_pmd_destroy(dev);
}

namespace {

// The operations the crypto library calls for this device. Attaching a session to a queue pair is
// not offered, so those two entries are null.
const struct ovx_cryptodev_ops zeda2_sec_ops = {
	.dev_configure = zeda2_sec_dev_configure,
	.dev_start = zeda2_sec_dev_start,
	.dev_stop = zeda2_sec_dev_stop,
	.dev_close = zeda2_sec_dev_close,
	.dev_infos_get = zeda2_sec_dev_infos_get,
	.stats_get = zeda2_sec_stats_get,
	.stats_reset = zeda2_sec_stats_reset,
	.queue_pair_setup = zeda2_sec_queue_pair_setup,
	.queue_pair_release = zeda2_sec_queue_pair_release,
	.queue_pair_start = zeda2_sec_queue_pair_start,
	.queue_pair_stop = zeda2_sec_queue_pair_stop,
	.queue_pair_count = zeda2_sec_queue_pair_count,
	.session_get_size = zeda2_sec_session_get_size,
	.session_configure = zeda2_sec_session_configure,
	.session_clear = zeda2_sec_session_clear,
	.qp_attach_sess = nullptr,
	.qp_detach_sess = nullptr,
};

// Sessions can be created, destroyed and their capabilities listed; the null entries are
// operations this device does not provide.
const struct ovx_security_ops zeda2_sec_security_ops = {
	.session_create = zeda2_sec_security_session_create,
	.session_update = nullptr,
	.session_stats_get = nullptr,
	.session_destroy = zeda2_sec_security_session_destroy,
	.set_pkt_metadata = nullptr,
	.capabilities_get = zeda2_sec_capabilities_get,
};

// Ties the bus to this driver: devices of type ZEDA2_CRYPTO go to the probe and remove functions
// above.
ovx_zeda2_driver zeda2_sec_pmd = {
	.next = {},
	.driver = {},
	.kyrmc_bus = nullptr,
	.drv_flags = OVX_ZEDA2_DRV_FLAG_VA,
	.drv_type = ZEDA2_CRYPTO,
	.probe = cryptodev_zeda2_sec_probe,
	.remove = cryptodev_zeda2_sec_remove,
};

// Storage for the registration record. It is static because the record must outlive the
// registration call.
ovx_cryptodev_driver zeda2_sec_crypto_drv;

} // namespace

OVX_PMD_REGISTER_KYRMC(crypto_zeda2_sec, zeda2_sec_pmd);
// Assigns cryptodev_driver_id, which probe copies into the device and infos_get reports.
OVX_PMD_REGISTER_CRYPTO_DRIVER(zeda2_sec_crypto_drv, zeda2_sec_pmd.driver, cryptodev_driver_id);
OVX_PMD_INFO(crypto_zeda2_sec);

OVX_INIT(zeda2_sec_init_log)
{
	zeda2_sec_logtype = ovx_log_register("pmd.crypto.zeda2");
	// The level is set just when registration gave a valid type. NOTICE keeps this driver's INFO
	// and DEBUG messages quiet until the level is raised.
	if (zeda2_sec_logtype >= 0)
		ovx_log_set_level(uint32_t(zeda2_sec_logtype), OVX_LOG_NOTICE);
}

} // namespace ovx::zeda2_sec
