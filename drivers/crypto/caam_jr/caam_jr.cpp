/*
 * The job-ring crypto device: one "crypto_caam_jr" instance per job ring
 * found through UIO, with one queue pair, symmetric crypto and lookaside
 * IPsec through a security context.
 *
 * The job-ring record lives in the private area the crypto class gives the
 * device (sized for it), so the class's release frees heap it allocated;
 * g_job_rings points at the records of the devices probed.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "caam_jr_pvt.h"
#include "caam_jr_regs.h"
#include "of.h"
#include "ovx_bus_vdev.h"
#include "ovx_byteorder.h"
#include "ovx_cycles.h"
#include "ovx_eal.h"
#include "ovx_lcore.h"
#include "ovx_malloc.h"
#include "ovx_mempool.h"
#include "ovx_pmd_info.h"
#include "ovx_security.h"
#include "sec_desc_caps.h"
#include "sec_desc_rta.h"

using namespace caam_jr_reg;

namespace ovx::caam_jr {

int caam_jr_logtype;
uint8_t cryptodev_driver_id;
// Points at records inside the devices' private areas and does not own them. init_job_ring() fills
// the first null entry and release_record() clears it.
struct caam_jr_job_ring *g_job_rings[MAX_SEC_JOB_RINGS];
// Rings programmed successfully: raised at the end of init_job_ring() and lowered by
// caam_jr_dev_uninit().
int g_job_rings_no;
int g_job_rings_max;
// 0 makes the next probe scan UIO; 1 means that g_job_rings_max holds a result above zero. It
// returns to 0 when the last ring is gone.
int g_driver_state;

namespace {

constexpr uint64_t CAAM_JR_FEATURE_FLAGS = OVX_CRYPTODEV_FF_SYMMETRIC_CRYPTO | OVX_CRYPTODEV_FF_SYM_OPERATION_CHAINING |
					   OVX_CRYPTODEV_FF_HW_ACCELERATED | OVX_CRYPTODEV_FF_MBUF_SCATTER_GATHER |
					   OVX_CRYPTODEV_FF_SECURITY;
constexpr unsigned CTX_POOL_NUM_BUFS = 32000;
constexpr unsigned CTX_POOL_CACHE_SIZE = 512;
constexpr size_t INPUT_RING_BYTES = SEC_JOB_RING_SIZE * sizeof(uint64_t);
constexpr size_t OUTPUT_RING_BYTES = SEC_JOB_RING_SIZE * sizeof(caam_jr_out_entry);
constexpr uint32_t SEC_ERA_MAX = 8;

#define PMD_INIT_FUNC_TRACE() CAAM_JR_LOG(INFO, "%s():  >>\n", __func__)

// The tables are defined near the end of the file, after the functions they name; these
// declarations let caam_jr_dev_init() take their addresses earlier.
extern const struct ovx_cryptodev_ops caam_jr_ops;
extern const struct ovx_security_ops caam_jr_security_ops;
extern ovx_vdev_driver cryptodev_caam_jr_drv;

} // namespace

// caam_jr_dev_infos_get() and the two IPsec entries below hand out this same table.
const struct ovx_cryptodev_capabilities *const caam_jr_capabilities = sec_desc::sec_engine_capabilities;

namespace {

// The empty last entry marks the end of the list, as no count is passed with it.
const ovx_security_capability caam_jr_security_cap[] = {
	sec_desc::caps::ipsec_protocol(OVX_SECURITY_IPSEC_SA_DIR_EGRESS, caam_jr_capabilities),
	sec_desc::caps::ipsec_protocol(OVX_SECURITY_IPSEC_SA_DIR_INGRESS, caam_jr_capabilities),
	{},
};

// Null when the device has no private area or its record was released, which release_record()
// marks with CAAM_JR_FREE_FD in irq_fd. Callers must test the result before they touch the ring.
caam_jr_job_ring *ring_of(ovx_cryptodev *dev)
{
	auto *r = static_cast<caam_jr_job_ring *>(dev->data->dev_private);
	return r != nullptr && r->irq_fd != CAAM_JR_FREE_FD ? r : nullptr;
}

/* ---- operations ---- */

int caam_jr_dev_configure(ovx_cryptodev *dev, ovx_cryptodev_config *)
{
	PMD_INIT_FUNC_TRACE();
	caam_jr_job_ring *internals = ring_of(dev);
	if (internals == nullptr)
		return -ENODEV;
	// A pool that exists is kept, so configuring twice succeeds. caam_jr_dev_close() nulls the
	// pointer, and the next configure then makes a new pool.
	if (internals->ctx_pool != nullptr) {
		CAAM_JR_LOG(INFO, "mempool already created for dev_id : %d\n", int(dev->data->dev_id));
		return 0;
	}
	char str[32];
	// The device id keeps the pool names apart when there are several rings: device 2 gets
	// "ctx_pool_2".
	snprintf(str, sizeof(str), "ctx_pool_%d", int(dev->data->dev_id));
	internals->ctx_pool = ovx_mempool_create(str, CTX_POOL_NUM_BUFS, sizeof(caam_jr_job_ctx), CTX_POOL_CACHE_SIZE,
						 0, nullptr, nullptr, nullptr, nullptr, -1, 0);
	if (internals->ctx_pool == nullptr) {
		CAAM_JR_LOG(ERR, "%s create failed\n\n", str);
		return -ENOMEM;
	}
	return 0;
}

int caam_jr_dev_start(ovx_cryptodev *)
{
	PMD_INIT_FUNC_TRACE();
	return 0;
}

void caam_jr_dev_stop(ovx_cryptodev *)
{
	PMD_INIT_FUNC_TRACE();
}

// Frees just the context pool. Ring memory, registers and record stay until caam_jr_dev_uninit(),
// so the device can be configured again.
int caam_jr_dev_close(ovx_cryptodev *dev)
{
	PMD_INIT_FUNC_TRACE();
	if (dev == nullptr)
		return -ENOMEM;
	if (caam_jr_job_ring *internals = ring_of(dev)) {
		ovx_mempool_free(internals->ctx_pool);
		internals->ctx_pool = nullptr;
	}
	return 0;
}

void caam_jr_dev_infos_get(ovx_cryptodev *dev, ovx_cryptodev_info *info)
{
	PMD_INIT_FUNC_TRACE();
	if (info == nullptr)
		return;
	const caam_jr_job_ring *internals = ring_of(dev);
	info->feature_flags = dev->feature_flags;
	info->capabilities = caam_jr_capabilities;
	info->max_nb_queue_pairs = internals != nullptr ? internals->max_nb_queue_pairs : 0;
	info->sym.max_nb_sessions = internals != nullptr ? internals->max_nb_sessions : 0;
	info->driver_id = cryptodev_driver_id;
}

// Null for a queue pair that was not set up or was released. The index is not checked here; the
// callers keep it below nb_queue_pairs.
caam_jr_queue_pair *qp_at(ovx_cryptodev *dev, unsigned i)
{
	return dev->data->queue_pairs != nullptr ? static_cast<caam_jr_queue_pair *>(dev->data->queue_pairs[i]) : nullptr;
}

void caam_jr_stats_get(ovx_cryptodev *dev, ovx_cryptodev_stats *stats)
{
	PMD_INIT_FUNC_TRACE();
	if (stats == nullptr) {
		CAAM_JR_LOG(ERR, "Invalid stats ptr NULL\n");
		return;
	}
	for (unsigned i = 0; i < dev->data->nb_queue_pairs; i++) {
		const caam_jr_queue_pair *qp = qp_at(dev, i);
		if (qp == nullptr) {
			CAAM_JR_LOG(WARNING, "Uninitialised queue pair\n");
			continue;
		}
		// Adds to what the caller's structure already holds, so it must arrive zeroed to give
		// plain totals.
		stats->enqueued_count += qp->tx_pkts;
		stats->dequeued_count += qp->rx_pkts;
		stats->enqueue_err_count += qp->tx_errs;
		stats->dequeue_err_count += qp->rx_errs;
		CAAM_JR_LOG(INFO, "extra stats:\n\tRX Poll ERR = %lu\n\tTX Ring Full = %lu\n",
			    (unsigned long)qp->rx_poll_err, (unsigned long)qp->tx_ring_full);
	}
}

void caam_jr_stats_reset(ovx_cryptodev *dev)
{
	PMD_INIT_FUNC_TRACE();
	for (unsigned i = 0; i < dev->data->nb_queue_pairs; i++) {
		caam_jr_queue_pair *qp = qp_at(dev, i);
		if (qp == nullptr) {
			CAAM_JR_LOG(WARNING, "Uninitialised queue pair\n");
			continue;
		}
		qp->rx_pkts = qp->rx_errs = qp->rx_poll_err = 0;
		qp->tx_pkts = qp->tx_errs = qp->tx_ring_full = 0;
	}
}

/* The record of a device whose queue pair qp_id exists: 0, -ENODEV or -EINVAL (logged). */
int qp_record(ovx_cryptodev *dev, uint16_t qp_id, caam_jr_job_ring **internals)
{
	*internals = ring_of(dev);
	if (*internals == nullptr)
		return -ENODEV;
	if (qp_id >= (*internals)->max_nb_queue_pairs) {
		CAAM_JR_LOG(ERR, "Max supported qpid %d\n", int((*internals)->max_nb_queue_pairs));
		return -EINVAL;
	}
	return 0;
}

// The queue pair is a member of the job-ring record, so nothing is allocated and the entry in
// queue_pairs is a borrowed pointer. The socket and the session pool are not used, and the
// configuration is merely logged.
int caam_jr_queue_pair_setup(ovx_cryptodev *dev, uint16_t qp_id, const ovx_cryptodev_qp_conf *qp_conf, int,
			     ovx_mempool *)
{
	CAAM_JR_LOG(INFO, "%s(): dev =%p, queue =%d, conf =%p\n", __func__, static_cast<void *>(dev), int(qp_id),
		    static_cast<const void *>(qp_conf));
	caam_jr_job_ring *internals = nullptr;
	if (const int ret = qp_record(dev, qp_id, &internals); ret != 0)
		return ret;
	internals->qps.ring = internals;
	dev->data->queue_pairs[qp_id] = &internals->qps;
	return 0;
}

int caam_jr_queue_pair_release(ovx_cryptodev *dev, uint16_t qp_id)
{
	CAAM_JR_LOG(INFO, "%s(): dev =%p, queue =%d\n", __func__, static_cast<void *>(dev), int(qp_id));
	caam_jr_job_ring *internals = nullptr;
	if (const int ret = qp_record(dev, qp_id, &internals); ret != 0)
		return ret;
	internals->qps.ring = nullptr;
	// The array may be absent here, in which case there is no entry to clear.
	if (dev->data->queue_pairs != nullptr)
		dev->data->queue_pairs[qp_id] = nullptr;
	return 0;
}

int caam_jr_queue_pair_start(ovx_cryptodev *, uint16_t)
{
	PMD_INIT_FUNC_TRACE();
	return 0;
}

int caam_jr_queue_pair_stop(ovx_cryptodev *, uint16_t)
{
	PMD_INIT_FUNC_TRACE();
	return 0;
}

uint32_t caam_jr_queue_pair_count(ovx_cryptodev *dev)
{
	PMD_INIT_FUNC_TRACE();
	return dev->data->nb_queue_pairs;
}

unsigned caam_jr_session_get_size(ovx_cryptodev *)
{
	PMD_INIT_FUNC_TRACE();
	return sizeof(caam_jr_session);
}

const ovx_security_capability *caam_jr_capabilities_get(void *)
{
	return caam_jr_security_cap;
}

/* ---- probe and remove ---- */

/*
 * Takes back the finished jobs still on the ring. A halted ring may report
 * none of the jobs between the indices: after SEC_TIMEOUT silent polls the
 * rest is discarded, so removal never hangs.
 */
void hw_flush_job_ring(caam_jr_job_ring *job_ring)
{
	// Counts silent polls over the whole flush; a poll that reports jobs does not reset it. The
	// waiting is thus bounded by SEC_TIMEOUT - 1 delays of SEC_POLL_US.
	unsigned silent = 0;
	while (job_ring->pidx != job_ring->cidx) {
		CAAM_JR_LOG(INFO, "%s(): Jr[%p] pi[%d] ci[%d].Flushing jr notify desc=[%d]\n", __func__,
			    static_cast<void *>(job_ring), int(job_ring->pidx), int(job_ring->cidx), 0);
		// The number of finished jobs that the output ring holds and software has not yet taken.
		const uint32_t n = caam_jr_read_reg(job_ring, ORSF);
		if (n == 0) {
			if (++silent >= SEC_TIMEOUT) {
				CAAM_JR_LOG(WARNING, "Jr[%p] pi[%d] ci[%d]: no finished job reported, %d descs dropped\n",
					    static_cast<void *>(job_ring), int(job_ring->pidx), int(job_ring->cidx),
					    int((job_ring->pidx - job_ring->cidx) & SEC_JOB_RING_MASK));
				// Equal indices are what marks the ring as empty. The count logged above wraps by
				// the mask: with eight entries, pidx 2 and cidx 6 would give (2 - 6) & 7 = 4.
				job_ring->cidx = job_ring->pidx;
				return;
			}
			ovx_delay_us(SEC_POLL_US);
			continue;
		}
		CAAM_JR_LOG(INFO, "%s(): Jr[%p] pi[%d] ci[%d].Discarding %d descs\n", __func__,
			    static_cast<void *>(job_ring), int(job_ring->pidx), int(job_ring->cidx), int(n));
		// Both limits are needed: n stops at the reported jobs, and the index test keeps cidx from
		// passing pidx, after which the outer loop would not see the ring as empty.
		for (uint32_t i = 0; i < n && job_ring->pidx != job_ring->cidx; i++) {
			job_ring->cidx = (job_ring->cidx + 1) & SEC_JOB_RING_MASK;
			// Written once per job, to tell the ring that one output entry has been taken.
			caam_jr_write_reg(job_ring, ORJR, 1);
		}
	}
}

/* Gives the record's ring memory and UIO job ring back; the record is free after. */
void release_record(caam_jr_job_ring *job_ring)
{
	// Comes before irq_fd is overwritten, since the descriptor is what identifies the UIO job
	// ring.
	free_job_ring(job_ring->irq_fd);
	// From here ring_of() returns null, so a later caam_jr_dev_uninit() skips the hardware and
	// leaves the ring count alone.
	job_ring->irq_fd = CAAM_JR_FREE_FD;
	job_ring->register_base_addr = nullptr;
	ovx_free(job_ring->input_ring);
	ovx_free(job_ring->output_ring);
	job_ring->input_ring = nullptr;
	job_ring->output_ring = nullptr;
	// A record whose setup failed before it was stored has no entry; the loop then changes
	// nothing.
	for (caam_jr_job_ring *&slot : g_job_rings)
		if (slot == job_ring)
			slot = nullptr;
}

// Serves both removal and a probe that fails after the device was created. The ring is shut down
// first, then flushed, then its record is released, and the context pool goes last.
int caam_jr_dev_uninit(ovx_cryptodev *dev)
{
	PMD_INIT_FUNC_TRACE();
	ovx_free(dev->security_ctx);
	dev->security_ctx = nullptr;
	caam_jr_job_ring *internals = ring_of(dev);
	if (internals != nullptr) {
		// A failed shutdown is logged and the teardown goes on, so that the memory and the UIO
		// ring are still given back.
		if (hw_shutdown_job_ring(internals) != 0) {
			CAAM_JR_LOG(ERR, "Failed to shutdown hardware job ring %p\n", static_cast<void *>(internals));
		} else {
			if (internals->coalescing_en)
				hw_job_ring_disable_coalescing(internals);
			if (internals->jr_mode != SEC_NOTIFICATION_TYPE_POLL && caam_jr_disable_irqs(internals->irq_fd) != 0)
				CAAM_JR_LOG(ERR, "Failed to disable irqs for job ring %p\n", static_cast<void *>(internals));
		}
		// Reads and writes the registers, so it must run before release_record() nulls
		// register_base_addr.
		hw_flush_job_ring(internals);
		release_record(internals);
		g_job_rings_no--;
		// release_record() does not touch the pool pointer, so it can still be read here.
		ovx_mempool_free(internals->ctx_pool);
		internals->ctx_pool = nullptr;
	}
	// With no ring left, the next probe runs sec_configure() again.
	if (g_job_rings_no == 0)
		g_driver_state = 0;
	return 0;
}

/* The era from the device tree, only while the program has none. */
void set_sec_era_from_tree()
{
	using namespace ovx::sec_desc;
	if (rta_sec_era != 0)
		return;
	for (const of_node *n = of_find_compatible_node(nullptr, nullptr, "kyr,sec-v4.0"); n != nullptr;
	     n = of_find_compatible_node(n, nullptr, "kyr,sec-v4.0")) {
		size_t len = 0;
		const void *prop = of_get_property(n, "kyr,sec-era", &len);
		// A node without a usable property is passed over, whereas a value out of range ends the
		// search and leads to the default.
		if (prop == nullptr || len < sizeof(uint32_t))
			continue;
		// The property is big-endian and its alignment is not known, so it is copied before the
		// conversion.
		uint32_t be;
		memcpy(&be, prop, sizeof(be));
		const uint32_t v = ovx_be_to_cpu_32(be);
		if (v >= 1 && v <= SEC_ERA_MAX) {
			// Stored counting from zero: bytes 00 00 00 08 read as 8 and are kept as 7. Era 1 is
			// kept as 0, which also means unset, so the next probe reads the tree again.
			rta_sec_era = v - 1;
			return;
		}
		break;
	}
	rta_sec_era = RTA_SEC_ERA_8;
	CAAM_JR_PMD_LOG(ERR, "%s(): Unsupported SEC ERA. Defaulting to ERA %d\n\n", "rta_set_sec_era", int(SEC_ERA_MAX));
}

/* Fills the record of a new device and programs its ring: 0, or -1 with nothing kept. */
int init_job_ring(caam_jr_job_ring *job_ring, caam_jr_uio_job_ring *uio)
{
	caam_jr_job_ring **slot = nullptr;
	// The second test keeps the first null entry found, though the loop runs on to the end.
	for (caam_jr_job_ring *&s : g_job_rings)
		if (s == nullptr && slot == nullptr)
			slot = &s;
	if (slot == nullptr) {
		CAAM_JR_LOG(ERR, "No free job ring\n\n");
		return -1;
	}
	memset(job_ring, 0, sizeof(*job_ring));
	// Set ahead of the steps that can fail, because release_record() gives the UIO ring back
	// through this descriptor.
	job_ring->irq_fd = uio->uio_fd;
	job_ring->jr_mode = SEC_NOTIFICATION_TYPE_POLL;
	job_ring->register_base_addr = static_cast<caam_jr_regs *>(uio->register_base);
	job_ring->uio = uio;
	job_ring->input_ring = static_cast<uint64_t *>(ovx_zmalloc("mem_alloc", INPUT_RING_BYTES, 64));
	job_ring->output_ring = static_cast<caam_jr_out_entry *>(ovx_zmalloc("mem_alloc", OUTPUT_RING_BYTES, 64));
	if (job_ring->input_ring == nullptr || job_ring->output_ring == nullptr) {
		release_record(job_ring);
		return -1;
	}
	if (hw_reset_job_ring(job_ring) != 0) {
		CAAM_JR_LOG(ERR, "Failed to reset hardware job ring\n");
		release_record(job_ring); /* the ring goes back: a later probe may take it */
		return -1;
	}
	*slot = job_ring;
	// Counted only after the reset has succeeded, so the failing paths above have no count to
	// undo.
	g_job_rings_no++;
	job_ring->reserved1 = 0;
	job_ring->max_nb_queue_pairs = CAAM_JR_MAX_QP;
	job_ring->max_nb_sessions = CAAM_JR_MAX_SESSIONS;
	return 0;
}

/* Steps 4 to 6 of the probe: 0 with the UIO job ring to take, -1 when
 * there is none left, -ENXIO when it could not be opened (all logged). */
int take_uio_ring(caam_jr_uio_job_ring **uio)
{
	if (g_driver_state == 0) {
		// A negative result leaves g_driver_state at 0 and is caught by the limit test below: with
		// no ring in use, 0 >= -1 holds and the probe gets -1.
		g_job_rings_max = sec_configure();
		if (g_job_rings_max == 0) {
			CAAM_JR_LOG(ERR, "No job ring detected on UIO !!!!\n");
			return -1;
		}
		/* a scan that failed is tried again by the next probe */
		if (g_job_rings_max > 0)
			g_driver_state = 1;
	}
	if (g_job_rings_no >= g_job_rings_max) {
		CAAM_JR_LOG(ERR, "No more job rings available max=%d!!!!\n", g_job_rings_max);
		return -1;
	}
	*uio = config_job_ring();
	return *uio != nullptr ? 0 : -ENXIO;
}

void create_failed(const char *name)
{
	CAAM_JR_LOG(ERR, "driver %s: cryptodev_caam_jr_create failed\n", name);
}

int caam_jr_dev_init(const char *name, ovx_vdev_device *vdev, ovx_cryptodev_pmd_init_params *params)
{
	PMD_INIT_FUNC_TRACE();
	caam_jr_uio_job_ring *uio = nullptr;
	const int taken = take_uio_ring(&uio);
	if (taken == -ENXIO) {
		CAAM_JR_LOG(ERR, "failed to create job ring\n");
		create_failed(name);
	}
	if (taken != 0)
		return taken;
	ovx_cryptodev *dev = ovx_cryptodev_pmd_create(name, &vdev->device, params);
	if (dev == nullptr) {
		CAAM_JR_LOG(ERR, "failed to create cryptodev vdev\n");
		// The device has no record yet, so release_record() cannot be used and the UIO ring is
		// given back by its descriptor.
		free_job_ring(uio->uio_fd);
		create_failed(name);
		return -ENXIO;
	}
	// This area is large enough because cryptodev_caam_jr_probe() sets private_data_size to the
	// record's size.
	auto *internals = static_cast<caam_jr_job_ring *>(dev->data->dev_private);
	if (init_job_ring(internals, uio) != 0) {
		CAAM_JR_LOG(ERR, "Ring memory allocation failed\n\n");
		caam_jr_dev_uninit(dev);
		ovx_cryptodev_pmd_destroy(dev);
		create_failed(name);
		return -ENXIO;
	}
	dev->driver_id = cryptodev_driver_id;
	dev->dev_ops = &caam_jr_ops;
	dev->dequeue_burst = caam_jr_dequeue_burst;
	dev->enqueue_burst = caam_jr_enqueue_burst;
	dev->feature_flags = CAAM_JR_FEATURE_FLAGS;
	auto *ctx = static_cast<ovx_security_ctx *>(ovx_malloc("caam_jr", sizeof(ovx_security_ctx), 0));
	if (ctx == nullptr) {
		CAAM_JR_LOG(ERR, "memory allocation failed\n\n");
		// The ring is programmed and counted by now, so this shuts it down and lowers the count
		// before the device's memory goes.
		caam_jr_dev_uninit(dev);
		ovx_cryptodev_pmd_destroy(dev);
		create_failed(name);
		return -ENXIO;
	}
	ctx->device = dev;
	ctx->ops = &caam_jr_security_ops;
	ctx->sess_cnt = 0;
	dev->security_ctx = ctx;
	CAAM_JR_PMD_LOG(INFO, "%s cryptodev init\n", dev->data->name);
	return 0;
}

int cryptodev_caam_jr_probe(ovx_vdev_device *vdev)
{
	const char *name = vdev != nullptr ? ovx_vdev_device_name(vdev) : nullptr;
	if (name == nullptr)
		return -EINVAL;
	/* The rings and their tables belong to the primary: a secondary's probe
	 * would halt and reset the primary's ring under its jobs. */
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY) {
		CAAM_JR_LOG(ERR, "%s: job rings are driven by the primary process only\n", name);
		return -EOPNOTSUPP;
	}
	// Defaults for the argument parser to start from: an empty name, the current socket and eight
	// times CAAM_JR_MAX_QP queue pairs.
	ovx_cryptodev_pmd_init_params params = {"", sizeof(caam_jr_job_ring), int(ovx_socket_id()),
						CAAM_JR_MAX_QP * 8, CAAM_JR_MAX_SESSIONS};
	const char *args = ovx_vdev_device_args(vdev);
	if (ovx_cryptodev_pmd_parse_input_args(&params, args != nullptr ? args : "") != 0) {
		CAAM_JR_PMD_LOG(ERR, "Failed to parse initialisation arguments[%s]\n", args);
		return -EINVAL;
	}
	// Set again after parsing, because the job-ring record has to fit the private area whatever
	// the arguments did.
	params.private_data_size = sizeof(caam_jr_job_ring);
	set_sec_era_from_tree();
	return caam_jr_dev_init(params.name[0] != '\0' ? params.name : name, vdev, &params);
}

int cryptodev_caam_jr_remove(ovx_vdev_device *vdev)
{
	const char *name = vdev != nullptr ? ovx_vdev_device_name(vdev) : nullptr;
	if (name == nullptr)
		return -EINVAL;
	ovx_cryptodev *dev = ovx_cryptodev_pmd_get_named_dev(name);
	if (dev == nullptr)
		return -ENODEV;
	// Must precede the destroy call, because the record lives in the private memory that goes with
	// the device.
	caam_jr_dev_uninit(dev);
	return ovx_cryptodev_pmd_destroy(dev);
}

const struct ovx_cryptodev_ops caam_jr_ops = {
	.dev_configure = caam_jr_dev_configure,
	.dev_start = caam_jr_dev_start,
	.dev_stop = caam_jr_dev_stop,
	.dev_close = caam_jr_dev_close,
	.dev_infos_get = caam_jr_dev_infos_get,
	.stats_get = caam_jr_stats_get,
	.stats_reset = caam_jr_stats_reset,
	.queue_pair_setup = caam_jr_queue_pair_setup,
	.queue_pair_release = caam_jr_queue_pair_release,
	.queue_pair_start = caam_jr_queue_pair_start,
	.queue_pair_stop = caam_jr_queue_pair_stop,
	.queue_pair_count = caam_jr_queue_pair_count,
	.session_get_size = caam_jr_session_get_size,
	.session_configure = caam_jr_session_configure,
	.session_clear = caam_jr_session_clear,
	.qp_attach_sess = caam_jr_qp_attach_sess,
	.qp_detach_sess = caam_jr_qp_detach_sess,
};

int empty_update(void *, ovx_security_session *, ovx_security_session_conf *)
{
	return 0;
}

int empty_stats(void *, ovx_security_session *, ovx_security_stats *)
{
	return 0;
}

int empty_metadata(void *, ovx_security_session *, ovx_mbuf *, void *)
{
	return 0;
}

// Sessions are created and destroyed by the driver's own functions; the update, statistics and
// metadata entries do nothing and return 0.
const struct ovx_security_ops caam_jr_security_ops = {
	.session_create = caam_jr_security_session_create,
	.session_update = empty_update,
	.session_stats_get = empty_stats,
	.session_destroy = caam_jr_security_session_destroy,
	.set_pkt_metadata = empty_metadata,
	.capabilities_get = caam_jr_capabilities_get,
};

ovx_vdev_driver cryptodev_caam_jr_drv = {
	.next = {},
	.driver = {.next = {}, .name = nullptr, .alias = nullptr},
	.probe = cryptodev_caam_jr_probe,
	.remove = cryptodev_caam_jr_remove,
};

ovx_cryptodev_driver caam_jr_crypto_drv;

} // namespace

/* Three constructors, in this order: vdrvinitfn_cryptodev_caam_jr_drv
 * registers the virtual-device driver, init_cryptodev_driver_id takes the
 * crypto driver id, caam_jr_init_log the log type. */
OVX_PMD_REGISTER_VDEV(crypto_caam_jr, cryptodev_caam_jr_drv)
OVX_PMD_REGISTER_CRYPTO_DRIVER(caam_jr_crypto_drv, cryptodev_caam_jr_drv.driver, cryptodev_driver_id);
OVX_PMD_INFO_PARAMS(crypto_caam_jr, "max_nb_queue_pairs=<int>max_nb_sessions=<int>socket_id=<int>");

OVX_INIT(caam_jr_init_log)
{
	caam_jr_logtype = ovx_log_register("pmd.crypto.caam");
	// A negative type means that registration failed, and the level is then left alone. At NOTICE,
	// INFO messages such as those of PMD_INIT_FUNC_TRACE() stay silent until the level is raised.
	if (caam_jr_logtype >= 0)
		ovx_log_set_level(uint32_t(caam_jr_logtype), OVX_LOG_NOTICE);
}

} // namespace ovx::caam_jr
