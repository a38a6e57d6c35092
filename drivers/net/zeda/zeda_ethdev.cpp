/*
 * The zeda network driver's control path: registration, the probe that
 * makes a port with its frame queues and congestion groups, queue set-up,
 * configuration, start and stop, removal and the clean-up at exit.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bman.h"
#include "fman_hw.h"
#include "ovx_bus_zeda.h"
#include "ovx_ethdev.h"
#include "ovx_event_eth_rx_adapter.h"
#include "ovx_lcore.h"
#include "ovx_errno.h"
#include "ovx_malloc.h"
#include "ovx_platform.h"
#include "ovx_pmd_info.h"
#include "process.h"
#include "zeda_ethdev.h"

// The first probe sets up BMan, QMan and, unless a fixed-queue mode was asked for, the
// classification; each primary probe then makes a port whose arrays own all its frame queues.
// Receive queues start unscheduled; queue set-up may turn one into a push queue with its own
// channel, and event mode may schedule it to an event device's channel instead. Start and stop
// only switch reception and the transmit function, so the queues live until removal. The mode
// flags and the push counters are shared by all ports. Clean-up at exit undoes the classification
// of ports still present before it ends the classification itself.
uint32_t zeda_push_mode_max_queue = ZEDA_DEFAULT_PUSH_QUEUES;
// Counts the push queues made so far across all ports, against zeda_push_mode_max_queue. Ports set
// up first take the budget: with a limit of 4, a port that sets up 3 queues leaves one push queue
// for the next port, whose other queues stay polled.
uint32_t zeda_push_queue_idx;

namespace {

/* Set once by the first probe: the tree's default queue only, or the
 * outside tool's fixed queues; neither means classification by this driver. */
int default_q, fmc_q;
// Set only when every step of global_init has succeeded, so zeda_finish can tell from it that
// there is a classification to end.
int is_global_init;

constexpr uint16_t RX_FQ_CTRL = QM_FQCTRL_PREFERINCACHE | QM_FQCTRL_CTXASTASHING | QM_FQCTRL_AVOIDBLOCK; /* 0x85 */
constexpr uint16_t WE_FQCTRL = QM_INITFQ_WE_FQCTRL, WE_CONTEXTA = QM_INITFQ_WE_CONTEXTA, WE_CGID = QM_INITFQ_WE_CGID;
constexpr uint16_t WE_DESTWQ = QM_INITFQ_WE_DESTWQ, WE_CONTEXTB = QM_INITFQ_WE_CONTEXTB;
constexpr uint16_t FQCTRL_CGE = QM_FQCTRL_CGE, FQCTRL_AVOIDBLOCK = QM_FQCTRL_AVOIDBLOCK;
constexpr uint32_t TX_CTXA_HI_OVERRIDE = 0x80000000U;
constexpr unsigned TX_WQ = 3;
constexpr unsigned CGR_INIT_MANT = 128, CGR_INIT_EXP = 1; /* 256 frames until set-up sets the count */

bool env_set(const char *name)
{
	return getenv(name) != nullptr;
}

/* Context A's stashing field: 1 line of frame data, 1 of annotation (none
 * on the family without it, or when asked), 0 of context. */
void set_stashing(struct qm_mcc_initfq *opts, bool annotation)
{
	const uint64_t data = 1ULL << 50, annot = annotation ? 1ULL << 52 : 0;
	opts->fqd.context_a = (opts->fqd.context_a & ~(0xFFFFULL << 48)) | data | annot;
}

bool annotation_stash()
{
	return zeda_svr_family != ZEDA_SVR_FAMILY_LS1046;
}

/* Mantissa and exponent of a threshold: TA x 2^Tn <= n. */
uint16_t cs_thres_of(uint32_t n)
{
	uint32_t tn = 0;
	while (n > 0xFF) {
		n >>= 1;
		tn++;
	}
	return uint16_t(n << QM_CGR_CS_THRES_MANT_SHIFT | tn);
}

/* The outside tool's marker counts only as a regular file of this user (or
 * root's): anyone can create a name in the temporary directory. */
int fmc_file_present()
{
	char path[OVX_SYS_PATH_MAX];
	struct stat st;
	// lstat does not follow a symbolic link, so a link placed under this name fails the
	// regular-file test below, whatever it points to.
	if (ovx_sys_path(path, sizeof(path), "%s", "/tmp/fmc.bin") < 0 || lstat(path, &st) != 0)
		return 0;
	if (!S_ISREG(st.st_mode) || (st.st_uid != geteuid() && st.st_uid != 0)) {
		ZEDA_PMD_LOG(WARNING, "%s is not a regular file of this user, ignored\n", path);
		return 0;
	}
	return 1;
}

int global_init()
{
	// The flags are only ever set here, never cleared. If both variables are present, default_q
	// wins, because rx_queue_count and rx_fqid test it first.
	if (env_set("ZEDA_DEFAULT_Q_ONLY"))
		default_q = 1;
	if (env_set("ZEDA_FMC_MODE")) {
		fmc_q = 1;
	} else if (fmc_file_present()) {
		// A marker file without the variable stops the probe: the outside tool's queues and this
		// driver's own classification would otherwise both claim the port.
		OVX_LOG(ERR, PMD, "FMC configured. Please set ZEDA_FMC_MODE=1\n");
		return -1;
	}
	/* BMan first: its hook is what flow control's thresholds go through. */
	int r = bman_global_init();
	if (r != 0) {
		ZEDA_PMD_LOG(ERR, "BMAN initialization failed: %d\n", r);
		return r;
	}
	r = qman_global_init();
	if (r != 0) {
		ZEDA_PMD_LOG(ERR, "QMAN initialization failed: %d\n", r);
		return r;
	}
	// Runs last of the steps that can fail and only when this driver does the classification; the
	// same test of the two flags guards the other calls that configure or undo it.
	if (!default_q && !fmc_q && zeda_fm_init() != 0) {
		ZEDA_PMD_LOG(ERR, "FM init failed\n\n");
		return -1;
	}
	// This family starts with no push queues, but the variable read next can still turn them on.
	// Text that is not a number reads as 0 and so turns push mode off; larger values are cut to
	// ZEDA_MAX_PUSH_QUEUES.
	if (zeda_svr_family == ZEDA_SVR_FAMILY_LS1043)
		zeda_push_mode_max_queue = 0;
	if (const char *p = getenv("ZEDA_PUSH_QUEUES_NUMBER")) {
		zeda_push_mode_max_queue = uint32_t(strtoul(p, nullptr, 10));
		if (zeda_push_mode_max_queue > ZEDA_MAX_PUSH_QUEUES)
			zeda_push_mode_max_queue = ZEDA_MAX_PUSH_QUEUES;
	}
	is_global_init = 1;
	return 0;
}

// Picks the number of receive queues to make: one for the default queue, the full set for the
// driver's own classification, and for the outside tool the number in the environment, or one if
// it is not given.
int rx_queue_count(uint16_t *n)
{
	if (default_q) {
		*n = 1;
		return 0;
	}
	if (!fmc_q) {
		*n = ZEDA_MAX_NUM_PCD_QUEUES;
		return 0;
	}
	const char *v = getenv("ZEDA_NUM_RX_QUEUES");
	*n = 1;
	if (v == nullptr)
		return 0;
	char *end = nullptr;
	const long q = strtol(v, &end, 10);
	// The whole string must be a number in range: "4" passes, while an empty string, "4x" and "0"
	// are refused rather than replaced by a default.
	if (end == v || *end != '\0' || q < 1 || q > ZEDA_MAX_NUM_PCD_QUEUES) {
		ZEDA_PMD_LOG(ERR, "Invalid number of RX queues\n\n");
		return -EINVAL;
	}
	*n = uint16_t(q);
	return 0;
}

// Makes a congestion group that drops at the tail, counted in frames, and ties the queue to it
// through opts. The caller has not issued INITFQ yet, so the group is in place before the queue
// first refers to it.
void init_rx_cgr(struct qman_cgr *cgr, uint32_t cgrid, struct qm_mcc_initfq *opts, uint32_t fqid)
{
	struct qm_mcc_initcgr body = {};
	body.we_mask = QM_CGR_WE_CSTD_EN | QM_CGR_WE_CS_THRES | QM_CGR_WE_MODE;
	body.cstd_en = 1;
	body.mode = QM_CGR_MODE_FRAME;
	body.cs_thres = uint16_t(CGR_INIT_MANT << QM_CGR_CS_THRES_MANT_SHIFT | CGR_INIT_EXP);
	cgr->cgrid = cgrid;
	cgr->cb = nullptr;
	const int r = qman_create_cgr(cgr, QMAN_CGR_FLAG_USE_INIT, &body);
	if (r != 0) {
		ZEDA_PMD_LOG(WARNING, "rx taildrop init fail on rx fqid 0x%x(ret=%d)\n", fqid, r);
		// Not fatal: opts is still untouched, so the queue is initialised without a group and
		// simply has no tail drop.
		return;
	}
	opts->we_mask |= WE_CGID;
	opts->fqd.cgid = uint8_t(cgrid);
	opts->fqd.fq_ctrl |= FQCTRL_CGE;
}

// Makes one receive queue from one of three sources of FQID: an id the caller already allocated
// (reserve false), a fixed id that must be reserved first (reserve true), or, for id 0, one picked
// dynamically.
int zeda_rx_queue_init(struct qman_fq *fq, struct qman_cgr *cgr, uint32_t fqid, uint32_t cgrid, bool reserve)
{
	int r;
	if (fqid != 0 && !reserve) {
		r = qman_create_fq(fqid, QMAN_FQ_NO_MODIFY, fq);
	} else if (fqid != 0) {
		r = qman_reserve_fqid_range(fqid, 1);
		if (r < 0) {
			ZEDA_PMD_LOG(ERR, "reserve rx fqid 0x%x failed with ret: %d\n", fqid, r);
			return -EINVAL;
		}
		r = qman_create_fq(fqid, QMAN_FQ_NO_MODIFY, fq);
	} else {
		r = qman_create_fq(0, QMAN_FQ_DYNAMIC_FQID | QMAN_FQ_NO_MODIFY, fq);
	}
	if (r != 0) {
		ZEDA_PMD_LOG(ERR, "create rx fqid 0x%x failed with ret: %d\n", fqid, r);
		return r;
	}
	fq->is_static = 0;
	struct qm_mcc_initfq opts = {};
	// The mask names the fields the command writes. init_rx_cgr adds the group's bit only when the
	// group exists.
	opts.we_mask = WE_FQCTRL | WE_CONTEXTA;
	opts.fqd.fq_ctrl = RX_FQ_CTRL;
	set_stashing(&opts, annotation_stash());
	if (cgr != nullptr)
		init_rx_cgr(cgr, cgrid, &opts, fq->fqid);
	// Without the SCHED flag the queue is initialised but not scheduled to any channel.
	// make_push_queue or zeda_eth_eventq_attach can schedule it later with a second INITFQ.
	r = qman_init_fq(fq, 0, &opts);
	if (r != 0) {
		ZEDA_PMD_LOG(ERR, "init rx fqid 0x%x failed with ret:%d\n", fq->fqid, r);
		return r;
	}
	return 0;
}

int zeda_tx_queue_init(struct qman_fq *fq, struct fman_if *fif)
{
	int r = qman_create_fq(0, QMAN_FQ_DYNAMIC_FQID | QMAN_FQ_DC_PORTAL, fq);
	if (r != 0) {
		ZEDA_PMD_LOG(ERR, "create tx fq failed with ret: %d\n", r);
		return r;
	}
	struct qm_mcc_initfq opts = {};
	opts.we_mask = WE_FQCTRL | WE_DESTWQ | WE_CONTEXTB | WE_CONTEXTA;
	opts.fqd.fq_ctrl = FQCTRL_AVOIDBLOCK;
	// The channel sits above the three work queue bits: channel 0x800 with work queue 3 gives
	// 0x4003.
	opts.fqd.dest_wq = uint16_t(fif->tx_channel_id << 3 | TX_WQ);
	opts.fqd.context_b = 0;
	// Joins two 32-bit halves. The cast comes before the shift, so the high half is not lost, and
	// the override flag ends up in bit 63.
	opts.fqd.context_a = uint64_t(TX_CTXA_HI_OVERRIDE | fman_dealloc_bufs_mask_hi) << 32 | fman_dealloc_bufs_mask_lo;
	ZEDA_PMD_LOG(DEBUG, "init tx fq %p, fqid 0x%x\n", static_cast<void *>(fq), fq->fqid);
	r = qman_init_fq(fq, QMAN_INITFQ_FLAG_SCHED, &opts);
	if (r != 0) {
		ZEDA_PMD_LOG(ERR, "init tx fqid 0x%x failed %d\n", fq->fqid, r);
		return r;
	}
	return 0;
}

/* Takes every queue out of service and out of the queue table, so nothing
 * keeps a pointer to the arrays freed next. */
void destroy_queues(struct qman_fq *q, unsigned n)
{
	for (unsigned i = 0; q != nullptr && i < n; i++) {
		// The arrays are allocated zeroed, so an FQID of 0 marks an entry whose queue was never
		// created, such as the one at which set-up failed.
		if (q[i].fqid == 0)
			continue;
		// Kept aside because the id is still needed for the release after qman_destroy_fq has
		// dealt with the structure.
		const uint32_t fqid = q[i].fqid;
		const int r = qman_shutdown_fq(fqid);
		if (r != 0)
			ZEDA_PMD_LOG(WARNING, "shutdown of fqid 0x%x failed (%d)\n", fqid, r);
		else
			q[i].state = qman_fq_state_oos; /* what the shutdown left in the hardware */
		if (q[i].qp != nullptr)
			ovx_zeda_portal_fq_close(&q[i]);
		// Only push queues own a channel. Event queues are scheduled to a channel that the caller
		// of the attach passed in, so it is not released here.
		if (q[i].is_static && q[i].ch_id != 0)
			qman_release_pool_range(q[i].ch_id, 1);
		qman_destroy_fq(&q[i]);
		// Ids that were reserved or came from the port's range go back one at a time, which is why
		// make_rx_queues returns only the ids of queues it did not create.
		if (!(q[i].flags & QMAN_FQ_DYNAMIC_FQID))
			qman_release_fqid_range(fqid, 1);
	}
}

// Shared by a failed probe and by removal. Queues go before the congestion groups they refer to,
// and the arrays last. Pointers and counts are then cleared, so a second call finds nothing to
// free.
void free_port_queues(struct zeda_if *zif, const uint32_t *cgrids, unsigned n_cgr)
{
	destroy_queues(zif->tx_queues, zif->nb_tx_queues);
	destroy_queues(zif->rx_queues, zif->nb_rx_queues);
	if (zif->cgr_rx != nullptr) {
		for (unsigned i = 0; i < n_cgr; i++)
			qman_delete_cgr(&zif->cgr_rx[i]);
		// The group ids were allocated as one consecutive range, so the first id and the count are
		// enough to return them.
		if (n_cgr != 0)
			qman_release_cgrid_range(cgrids[0], n_cgr);
	}
	ovx_free(zif->tx_queues);
	ovx_free(zif->cgr_rx);
	ovx_free(zif->rx_queues);
	zif->tx_queues = zif->rx_queues = nullptr;
	zif->cgr_rx = nullptr;
	zif->nb_rx_queues = zif->nb_tx_queues = 0;
}

// Maps queue i to its FQID. Default mode has a single queue, so i plays no part; the outside
// tool's ids come in blocks per MAC; otherwise i is the offset into the port's own range. The
// caller reserves the id only in the first two cases.
uint32_t rx_fqid(const struct zeda_if *zif, unsigned i, uint32_t range)
{
	if (default_q)
		return zif->cfg->rx_def;
	if (fmc_q)
		return ZEDA_FMC_FQID_BASE + zif->fif->mac_idx * ZEDA_FMC_FQID_PER_MAC + i;
	return range + i;
}

/* The classification's schemes spread from receive queue 0's FQID over
 * the next ones: the port's FQIDs are one range, aligned to its size. */
int rx_fqid_range(uint16_t n, uint32_t *base)
{
	*base = 0;
	if (default_q || fmc_q)
		return 0;
	uint32_t ids[ZEDA_MAX_NUM_PCD_QUEUES] = {}; /* the call writes every id of the range */
	// The count serves as the alignment too: 4 queues get a base that is a multiple of 4. A
	// partial range is of no use, so anything but n counts as failure. Base 0 is left to mean that
	// no range was allocated.
	if (n > ZEDA_MAX_NUM_PCD_QUEUES || qman_alloc_fqid_range(ids, n, n, 0) != n) {
		ZEDA_PMD_LOG(ERR, "no aligned range of %u rx fqids\n", unsigned(n));
		return -ENOSPC;
	}
	*base = ids[0];
	return 0;
}

// Returns zeroed, cache-aligned memory, or null. The zeroing matters: the clean-up reads an FQID
// of 0 as a queue not yet made.
template <class T> T *alloc_array(unsigned n)
{
	return static_cast<T *>(ovx_zmalloc(nullptr, sizeof(T) * n, OVX_CACHE_LINE_SIZE));
}

// Leaves partial results in zif on failure; zeda_dev_init then calls free_port_queues with the
// number of group ids reported through n_cgr, which stays 0 until their allocation succeeds.
int make_rx_queues(struct zeda_if *zif, uint16_t n, uint32_t *cgrids, unsigned *n_cgr)
{
	zif->rx_queues = alloc_array<struct qman_fq>(n);
	if (zif->rx_queues == nullptr) {
		ZEDA_PMD_LOG(ERR, "Failed to alloc mem for RX queues\n\n");
		return -ENOMEM;
	}
	zif->cgr_rx = alloc_array<struct qman_cgr>(n);
	if (zif->cgr_rx == nullptr) {
		ZEDA_PMD_LOG(ERR, "Failed to alloc mem for cgr_rx\n\n");
		return -ENOMEM;
	}
	if (qman_alloc_cgrid_range(cgrids, n, 1, 0) != n) {
		ZEDA_PMD_LOG(WARNING, "insufficient CGRIDs available\n");
		return -EINVAL;
	}
	*n_cgr = n;
	uint32_t range = 0;
	int r = rx_fqid_range(n, &range);
	if (r != 0)
		return r;
	for (unsigned i = 0; i < n; i++) {
		/* Counted as it is made: a failure undoes exactly these. */
		zif->nb_rx_queues = uint16_t(i + 1);
		// The last argument is true when there is no range: fixed ids still have to be reserved,
		// while ids from the range already belong to this port.
		r = zeda_rx_queue_init(&zif->rx_queues[i], &zif->cgr_rx[i], rx_fqid(zif, i, range), cgrids[i], range == 0);
		if (r != 0) {
			/* The ids of the queues not made yet go back here; a queue
			 * made gives its own back when it is destroyed. */
			if (range != 0 && zif->rx_queues[i].fqid == 0)
				qman_release_fqid_range(range + i, n - i);
			else if (range != 0 && i + 1 < n)
				qman_release_fqid_range(range + i + 1, n - i - 1);
			return r;
		}
		zif->rx_queues[i].intf = zif;
	}
	return 0;
}

int make_tx_queues(struct zeda_if *zif)
{
	// One transmit queue per lcore, so that each lcore can have a queue of its own.
	const unsigned n = ovx_lcore_count();
	zif->tx_queues = alloc_array<struct qman_fq>(n);
	if (zif->tx_queues == nullptr) {
		ZEDA_PMD_LOG(ERR, "Failed to alloc mem for TX queues\n\n");
		return -ENOMEM;
	}
	for (unsigned i = 0; i < n; i++) {
		// Raised before the attempt, so a queue that was created but failed to initialise is still
		// destroyed by the clean-up.
		zif->nb_tx_queues = uint16_t(i + 1);
		const int r = zeda_tx_queue_init(&zif->tx_queues[i], zif->fif);
		if (r != 0)
			return r;
		zif->tx_queues[i].intf = zif;
	}
	ZEDA_PMD_LOG(DEBUG, "All frame queues created\n");
	return 0;
}

void empty_pool_list(struct fman_if *fif)
{
	// The head moves on before the node is freed, so the list stays valid at every step and ends
	// as null.
	while (struct fman_if_pool *p = fif->bpool_list) {
		fif->bpool_list = p->next;
		free(p);
	}
}

void reset_interface(struct fman_if *fif)
{
	fman_if_discard_rx_errors(fif);
	fman_if_disable_rx(fif);
	fman_if_promiscuous_disable(fif);
	fman_if_reset_mcast_filter_table(fif);
	fman_if_stats_reset(fif);
	fman_if_set_sg(fif, 0);
	fman_if_set_maxfrm(fif, 1522);
}

// Allocates the whole filter table zeroed and fills only entry 0 with the interface's own address;
// the other entries start as all-zero addresses.
int mac_table(struct ovx_eth_dev *dev, const struct zeda_if *zif)
{
	const size_t bytes = OVX_ETHER_ADDR_LEN * ZEDA_MAX_MAC_FILTER;
	dev->data->mac_addrs = static_cast<struct ovx_ether_addr *>(ovx_zmalloc("mac_addr", bytes, 0));
	if (dev->data->mac_addrs == nullptr) {
		ZEDA_PMD_LOG(ERR, "Failed to allocate %d bytes needed to store MAC addresses\n", int(bytes));
		return -ENOMEM;
	}
	const uint8_t *a = zif->fif->mac_addr;
	memcpy(dev->data->mac_addrs[0].addr_bytes, a, OVX_ETHER_ADDR_LEN);
	OVX_LOG(INFO, PMD, "net: zeda: %s: %02x:%02x:%02x:%02x:%02x:%02x\n", zif->name, a[0], a[1], a[2], a[3], a[4],
		a[5]);
	return 0;
}

// Builds the port step by step, each step running only while r is 0, and undoes everything at one
// place on failure. The private structure itself belongs to the probe, which frees it afterwards.
int zeda_dev_init(struct ovx_eth_dev *dev, struct ovx_zeda_device *zdev)
{
	auto *zif = ovx::ethdev::priv_of<struct zeda_if>(dev);
	zif->name = zdev->name;
	zif->ifid = zdev->id.dev_id;
	// The device id is also the index into the network configuration, which supplies the interface
	// and the default receive FQID.
	zif->cfg = &zeda_netcfg->port_cfg[zdev->id.dev_id];
	zif->fif = zif->cfg->fman_if;
	uint16_t n = 0;
	uint32_t cgrids[ZEDA_MAX_NUM_PCD_QUEUES] = {};
	unsigned n_cgr = 0;
	int r = rx_queue_count(&n);
	if (r == 0)
		r = make_rx_queues(zif, n, cgrids, &n_cgr);
	if (r == 0)
		r = make_tx_queues(zif);
	if (r == 0) {
		zeda_fc_set_default(zif);
		empty_pool_list(zif->fif);
		dev->dev_ops = &zeda_devops;
		dev->rx_burst = env_set("ZEDA_FMAN_UCODE_SUPPORT") ? zeda_eth_ucode_queue_rx : zeda_eth_queue_rx;
		// Until the port is started, packets handed to transmit go to the drop function;
		// zeda_eth_dev_start installs the real one.
		dev->tx_burst = zeda_eth_tx_drop_all;
		r = mac_table(dev, zif);
	}
	if (r != 0) {
		free_port_queues(zif, cgrids, n_cgr);
		ovx_free(zif->fc_conf);
		zif->fc_conf = nullptr;
		dev->dev_ops = nullptr;
		return r;
	}
	// Touched only once nothing can fail any more. Reception stays off until the port is started.
	reset_interface(zif->fif);
	return 0;
}

/* Takes the port's queues, groups and tables down (the primary's part). */
void zeda_dev_uninit(struct ovx_eth_dev *dev)
{
	auto *zif = ovx::ethdev::priv_of<struct zeda_if>(dev);
	if (ovx_eal_process_type() == OVX_PROC_PRIMARY && zif != nullptr) {
		// The classification sends frames to this port's FQIDs, so it is taken down before the
		// queues behind them are destroyed.
		if (!default_q && !fmc_q && zif->port_handle != nullptr && zeda_fm_deconfig(zif) != 0) {
			ZEDA_PMD_LOG(WARNING, "ZEDA FM deconfig failed\n\n");
			zeda_fm_forget(zif); /* the port record goes next */
		}
		// Reception is disabled before the queues go, so that the interface stops feeding them.
		fman_if_disable_rx(zif->fif);
		ovx_free(zif->fc_conf);
		zif->fc_conf = nullptr;
		// The probe's list of ids was local to it, so it is rebuilt from the groups. After a
		// successful probe there is one group per receive queue, which makes nb_rx_queues the
		// right count.
		uint32_t cgrids[ZEDA_MAX_NUM_PCD_QUEUES] = {};
		for (unsigned i = 0; zif->cgr_rx != nullptr && i < zif->nb_rx_queues; i++)
			cgrids[i] = zif->cgr_rx[i].cgrid;
		free_port_queues(zif, cgrids, zif->cgr_rx != nullptr ? zif->nb_rx_queues : 0);
		ovx_free(dev->data->mac_addrs);
		dev->data->mac_addrs = nullptr;
		// These entries point into the arrays that were just freed.
		for (unsigned i = 0; i < dev->data->nb_rx_queues; i++)
			dev->data->rx_queues[i] = nullptr;
		for (unsigned i = 0; i < dev->data->nb_tx_queues; i++)
			dev->data->tx_queues[i] = nullptr;
		dev->rx_burst = nullptr;
		dev->tx_burst = nullptr;
		// Also takes the port out of zeda_finish's loop, which recognises this driver's ports by
		// the address of their operations table.
		dev->dev_ops = nullptr;
	} else if (zif == nullptr) {
		ZEDA_PMD_LOG(WARNING, "Already closed or not started\n");
	}
}

} // namespace

extern "C" {

int ovx_zeda_probe(struct ovx_zeda_driver *drv, struct ovx_zeda_device *zdev)
{
	ZEDA_PMD_TRACE();
	// A secondary process attaches to the port the primary made and sets its own device and
	// operations pointers, which are addresses in its own process. It creates no queues and does
	// not touch the interface.
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY) {
		struct ovx_eth_dev *dev = ovx_eth_dev_attach_secondary(zdev->name);
		if (dev == nullptr)
			return -ENOMEM;
		dev->device = &zdev->device;
		dev->dev_ops = &zeda_devops;
		return 0;
	}
	int r;
	if (!is_global_init && (r = global_init()) != 0)
		return r;
	// Portals belong to an lcore, and the queue and group commands in zeda_dev_init go through the
	// calling lcore's portal, so it must be there first.
	if (!OVX_PER_LCORE(zeda_io) && (r = ovx_zeda_portal_init(1)) != 0) {
		ZEDA_PMD_LOG(ERR, "Unable to initialize portal\n");
		return r;
	}
	struct ovx_eth_dev *dev = ovx_eth_dev_allocate(zdev->name);
	if (dev == nullptr)
		return -ENOMEM;
	dev->data->dev_private = ovx_zmalloc("ethdev private structure", sizeof(struct zeda_if), OVX_CACHE_LINE_SIZE);
	if (dev->data->dev_private == nullptr) {
		ZEDA_PMD_LOG(ERR, "Cannot allocate memzone for port data\n");
		ovx_eth_dev_release_port(dev);
		return -ENOMEM;
	}
	dev->device = &zdev->device;
	zdev->device.driver = &drv->driver;
	zdev->eth_dev = dev;
	r = zeda_dev_init(dev, zdev);
	// zeda_dev_init has already released its queues, groups and tables. What remains are the
	// private structure and the port entry, which go in reverse order of their creation.
	if (r != 0) {
		ovx_free(dev->data->dev_private);
		dev->data->dev_private = nullptr;
		ovx_eth_dev_release_port(dev);
		zdev->eth_dev = nullptr;
		return r;
	}
	return 0;
}

int ovx_zeda_remove(struct ovx_zeda_device *zdev)
{
	ZEDA_PMD_TRACE();
	struct ovx_eth_dev *dev = zdev->eth_dev;
	if (dev == nullptr)
		return 0;
	// Fetched first because the structure must outlive zeda_dev_uninit, which works through it.
	// Only the primary frees it, as the memory is shared with the secondaries.
	auto *zif = ovx::ethdev::priv_of<struct zeda_if>(dev);
	zeda_dev_uninit(dev);
	if (ovx_eal_process_type() == OVX_PROC_PRIMARY) {
		ovx_free(zif);
		dev->data->dev_private = nullptr;
	}
	ovx_eth_dev_release_port(dev);
	zdev->eth_dev = nullptr;
	return 0;
}

} // extern "C"

/* ---- queue set-up, configuration, start and stop ---------------------- */

namespace {

// Points the interface at the buffer pool of the queue being set up. The setting is per port, not
// per queue: the same pool again is a no-op, and a different one replaces the earlier pool for the
// whole port.
int bind_pool(struct ovx_eth_dev *dev, struct zeda_if *zif, struct ovx_mempool *mp)
{
	if (zif->bp_info != nullptr && zif->bp_info->mp == mp)
		return 0;
	struct zeda_bp_info *info = zeda_pool_bp_info(mp);
	// The index is tested first, so a pool without valid operations is never looked up by name.
	// Only pools run by the "zeda" operations will do, as the hardware itself takes buffers from
	// them.
	if (mp->ops_index < 0 || strcmp(ovx_mempool_get_ops(mp->ops_index)->name, "zeda") != 0 || info == nullptr) {
		ZEDA_PMD_LOG(ERR, "Not an offloaded buffer pool!\n");
		return -1;
	}
	zif->bp_info = info;
	const struct fman_if_ic_params icp = {16, 32, 48};
	fman_if_set_ic_params(zif->fif, &icp);
	fman_if_set_fdoff(zif->fif, ZEDA_FD_OFFSET);
	fman_if_set_bp(zif->fif, mp->size, int(info->bpid), ovx_pktmbuf_data_room_size(mp));
	zif->valid = 1;
	ZEDA_PMD_LOG(DEBUG, "if:%s fd_offset = %d offset = %d\n", zif->name, ZEDA_FD_OFFSET,
		     fman_if_get_fdoff(zif->fif));
	(void)dev;
	return 0;
}

// Gives a receive queue a channel of its own and schedules it there, then chooses the callback
// that takes its frames. The queue must not be scheduled yet.
int make_push_queue(struct zeda_if *zif, struct qman_fq *rxq, uint16_t queue_idx)
{
	uint32_t ch = 0;
	if (qman_alloc_pool_range(&ch, 1, 1, 0) != 1) {
		ZEDA_PMD_LOG(ERR, "Channel/Q association failed. fqid 0x%x ret:%d(%s)\n", rxq->fqid, -ENOSPC,
			     strerror(ENOSPC));
		return -ENOSPC;
	}
	rxq->ch_id = uint16_t(ch);
	const bool ucode = env_set("ZEDA_FMAN_UCODE_SUPPORT");
	struct qm_mcc_initfq opts = {};
	opts.we_mask = WE_FQCTRL | WE_DESTWQ | WE_CONTEXTA;
	opts.fqd.fq_ctrl = RX_FQ_CTRL;
	// The control field is written as a whole, so the group bit from zeda_rx_queue_init has to be
	// set again or the queue would lose its tail drop.
	if (zif->cgr_rx != nullptr) {
		opts.we_mask |= WE_CGID;
		opts.fqd.cgid = uint8_t(zif->cgr_rx[queue_idx].cgrid);
		opts.fqd.fq_ctrl |= FQCTRL_CGE;
	}
	// Work queue 0 of the new channel: channel 0x401 gives 0x2008.
	opts.fqd.dest_wq = uint16_t(ch << 3);
	set_stashing(&opts, annotation_stash() && !ucode);
	const int r = qman_init_fq(rxq, QMAN_INITFQ_FLAG_SCHED, &opts);
	if (r != 0) {
		ZEDA_PMD_LOG(ERR, "Channel/Q association failed. fqid 0x%x ret:%d(%s)\n", rxq->fqid, r, strerror(-r));
		// destroy_queues releases a channel only for a static queue, and this one is not marked
		// yet, so the channel goes back here.
		qman_release_pool_range(ch, 1);
		rxq->ch_id = 0;
		return r;
	}
	if (ucode) {
		rxq->dqrr_ucode = zeda_ucode_rx_cb;
	} else if (zeda_svr_family == ZEDA_SVR_FAMILY_LS1043) {
		rxq->dqrr_batch = zeda_rx_cb_no_prefetch;
	} else {
		rxq->dqrr_batch = zeda_rx_cb;
		rxq->dqrr_prepare = zeda_rx_cb_prepare;
	}
	// Marks the queue as a push queue. A repeated set-up then skips this function, and
	// destroy_queues knows that there is a channel to release.
	rxq->is_static = 1;
	return 0;
}

int zeda_eth_rx_queue_setup(struct ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned socket,
			    const struct ovx_eth_rxconf *conf, struct ovx_mempool *mp)
{
	(void)socket;
	(void)conf;
	ZEDA_PMD_TRACE();
	auto *zif = ovx::ethdev::priv_of<struct zeda_if>(dev);
	const uint32_t buffsz = ovx_pktmbuf_data_room_size(mp) - OVX_PKTMBUF_HEADROOM;
	// Two limits apply: the count the application configured and the number of queues the probe
	// really made.
	if (queue_idx >= dev->data->nb_rx_queues || queue_idx >= zif->nb_rx_queues) {
		ovx_errno = EOVERFLOW;
		ZEDA_PMD_LOG(ERR, "%p: queue index out of range (%u >= %u)\n", static_cast<void *>(dev), queue_idx,
			     dev->data->nb_rx_queues);
		return -EOVERFLOW;
	}
	struct qman_fq *rxq = &zif->rx_queues[queue_idx];
	ZEDA_PMD_LOG(DEBUG, "Rx queue setup for queue index: %d fq_id (0x%x)\n", queue_idx, rxq->fqid);
	const struct ovx_eth_rxmode &rxmode = dev->data->conf.rxmode;
	if (rxmode.max_rx_pkt_len > buffsz) {
		// With scatter on, a packet may span at most ZEDA_SGT_MAX_ENTRIES buffers, so a larger
		// maximum is refused. With scatter off, an oversized maximum only draws a warning.
		if (rxmode.enable_scatter && rxmode.max_rx_pkt_len > buffsz * ZEDA_SGT_MAX_ENTRIES) {
			ZEDA_PMD_LOG(ERR, "max RxPkt size %d too big to fit MaxSGlist %d\n", int(rxmode.max_rx_pkt_len),
				     int(buffsz * ZEDA_SGT_MAX_ENTRIES));
			ovx_errno = EOVERFLOW;
			return -EOVERFLOW;
		}
		if (!rxmode.enable_scatter)
			ZEDA_PMD_LOG(WARNING,
				     "The requested maximum Rx packet size (%u) is larger than a single mbuf (%u) and "
				     "scattered mode has not been requested\n",
				     rxmode.max_rx_pkt_len, buffsz);
	}
	int r = bind_pool(dev, zif, mp);
	if (r != 0)
		return r;
	ZEDA_PMD_LOG(DEBUG, "if:%s sg_on = %d, max_frm =%d\n", zif->name, fman_if_get_sg_enable(zif->fif),
		     int(rxmode.max_rx_pkt_len));
	// The is_static test keeps a second set-up of the same queue from taking another channel and
	// another share of the push budget. Once the budget is used up, queues stay unscheduled and
	// are polled.
	if (!rxq->is_static && zeda_push_queue_idx < zeda_push_mode_max_queue) {
		r = make_push_queue(zif, rxq, queue_idx);
		if (r != 0)
			return r;
		zeda_push_queue_idx++;
	}
	dev->data->rx_queues[queue_idx] = rxq;
	if (zif->cgr_rx != nullptr) {
		struct qm_mcc_initcgr body = {};
		// Only the threshold is written; frame mode and tail drop stay as init_rx_cgr set them.
		// The descriptor count thus becomes the number of frames the queue may hold, rounded down
		// by cs_thres_of.
		body.we_mask = QM_CGR_WE_CS_THRES;
		body.cs_thres = cs_thres_of(nb_desc);
		r = qman_modify_cgr(&zif->cgr_rx[queue_idx], 0, &body);
		if (r != 0)
			ZEDA_PMD_LOG(WARNING, "rx taildrop modify fail on fqid %d (ret=%d)\n", int(rxq->fqid), r);
	}
	return 0;
}

int zeda_eth_tx_queue_setup(struct ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned socket,
			    const struct ovx_eth_txconf *conf)
{
	(void)nb_desc;
	(void)socket;
	(void)conf;
	ZEDA_PMD_TRACE();
	auto *zif = ovx::ethdev::priv_of<struct zeda_if>(dev);
	if (queue_idx >= dev->data->nb_tx_queues || queue_idx >= zif->nb_tx_queues) {
		ovx_errno = EOVERFLOW;
		ZEDA_PMD_LOG(ERR, "%p: queue index out of range (%u >= %u)\n", static_cast<void *>(dev), queue_idx,
			     dev->data->nb_tx_queues);
		return -EOVERFLOW;
	}
	ZEDA_PMD_LOG(DEBUG, "Tx queue setup for queue index: %d fq_id (0x%x)\n", queue_idx,
		     zif->tx_queues[queue_idx].fqid);
	// The probe already made and scheduled the queue, so set-up only publishes its address for the
	// transmit function.
	dev->data->tx_queues[queue_idx] = &zif->tx_queues[queue_idx];
	return 0;
}

// Nothing to free: the queue lives in the port's array, which stays until the port is removed.
void zeda_eth_rx_queue_release(void *q)
{
	(void)q;
	ovx_log(OVX_LOG_DEBUG, uint32_t(zeda_logtype_pmd), "%s():  >>\n", "zeda_eth_rx_queue_release");
}

void zeda_eth_tx_queue_release(void *q)
{
	(void)q;
	ovx_log(OVX_LOG_DEBUG, uint32_t(zeda_logtype_pmd), "%s():  >>\n", "zeda_eth_tx_queue_release");
}

int zeda_eth_dev_configure(struct ovx_eth_dev *dev)
{
	ZEDA_PMD_TRACE();
	auto *zif = ovx::ethdev::priv_of<struct zeda_if>(dev);
	const struct ovx_eth_rxmode &rxmode = dev->data->conf.rxmode;
	if (rxmode.jumbo_frame) {
		if (rxmode.max_rx_pkt_len > ZEDA_MAX_RX_PKT_LEN) {
			ZEDA_PMD_LOG(ERR, "enabling jumbo err conf max len=%d supported is %d\n",
				     int(rxmode.max_rx_pkt_len), ZEDA_MAX_RX_PKT_LEN);
		} else {
			ZEDA_PMD_LOG(DEBUG, "enabling jumbo\n");
			fman_if_set_maxfrm(zif->fif, uint16_t(rxmode.max_rx_pkt_len));
			// A maximum of 1522, the value reset_interface sets, corresponds to an MTU of 1500.
			dev->data->mtu = uint16_t(rxmode.max_rx_pkt_len - 22);
		}
	}
	if (rxmode.enable_scatter) {
		ZEDA_PMD_LOG(DEBUG, "enabling scatter mode\n");
		fman_if_set_sg(zif->fif, 1);
		dev->data->scattered_rx = 1;
	}
	// In the other two modes the frames' distribution is not this driver's business, so the hash
	// settings are not applied.
	if (!default_q && !fmc_q) {
		const int r = zeda_fm_config(dev, dev->data->conf.rx_adv_conf.rss_conf.rss_hf);
		zeda_write_fm_config_to_file();
		if (r != 0) {
			ZEDA_PMD_LOG(ERR, "FM port configuration: Failed\n\n");
			return -1;
		}
	}
	return 0;
}

int zeda_dev_rss_hash_update(struct ovx_eth_dev *dev, struct ovx_eth_rss_conf *rss_conf)
{
	ZEDA_PMD_TRACE();
	if (default_q || fmc_q) {
		ZEDA_PMD_LOG(ERR, "Function not supported\n\n");
		return -ENOTSUP;
	}
	if (zeda_fm_config(dev, rss_conf->rss_hf) != 0) {
		ZEDA_PMD_LOG(ERR, "FM port configuration: Failed\n\n");
		return -1;
	}
	// Stored only after the new hash fields were accepted, so a failed update leaves the recorded
	// setting as it was.
	dev->data->conf.rx_adv_conf.rss_conf.rss_hf = rss_conf->rss_hf;
	return 0;
}

int zeda_eth_dev_start(struct ovx_eth_dev *dev)
{
	ZEDA_PMD_TRACE();
	auto *zif = ovx::ethdev::priv_of<struct zeda_if>(dev);
	if (!default_q && !fmc_q)
		zeda_write_fm_config_to_file();
	// The real transmit function is in place before reception is enabled, so an application that
	// answers received frames does not hit the drop function.
	dev->tx_burst = env_set("ZEDA_FMAN_UCODE_SUPPORT") ? zeda_eth_ucode_queue_tx : zeda_eth_queue_tx;
	fman_if_enable_rx(zif->fif);
	return 0;
}

// The reverse of start: reception ends first, then transmit goes back to dropping. Queues and pool
// settings are kept, so the port can be started again without a new set-up.
void zeda_eth_dev_stop(struct ovx_eth_dev *dev)
{
	ZEDA_PMD_TRACE();
	auto *zif = ovx::ethdev::priv_of<struct zeda_if>(dev);
	fman_if_disable_rx(zif->fif);
	dev->tx_burst = zeda_eth_tx_drop_all;
}

int zeda_link_up(struct ovx_eth_dev *dev)
{
	ZEDA_PMD_TRACE();
	return zeda_eth_dev_start(dev);
}

int zeda_link_down(struct ovx_eth_dev *dev)
{
	ZEDA_PMD_TRACE();
	zeda_eth_dev_stop(dev);
	return 0;
}

// Only stops the port. Its queues and memory are released by ovx_zeda_remove.
void zeda_eth_dev_close(struct ovx_eth_dev *dev)
{
	ZEDA_PMD_TRACE();
	zeda_eth_dev_stop(dev);
}

} // namespace

/* ---- event mode: receive queues scheduled to an event device's channel -- */

extern "C" {

// Schedules a receive queue to the event device's channel and picks the callback by schedule type:
// atomic, or parallel for any other type but ordered, which is refused before the queue is
// touched.
int zeda_eth_eventq_attach(const struct ovx_eth_dev *dev, int rx_queue_id, uint16_t ch_id,
			   const struct ovx_event_eth_rx_adapter_queue_conf *queue_conf)
{
	auto *zif = ovx::ethdev::priv_of<struct zeda_if>(dev);
	if (rx_queue_id < 0 || rx_queue_id >= zif->nb_rx_queues)
		return -EINVAL;
	struct qman_fq *rxq = &zif->rx_queues[rx_queue_id];
	if (zeda_push_mode_max_queue != 0)
		ZEDA_PMD_LOG(WARNING, "PUSH mode q and EVENTDEV are not compatible\nPUSH mode already enabled for first %d "
				      "queues.\nTo disable set ZEDA_PUSH_QUEUES_NUMBER to 0\n\n",
			     int(zeda_push_mode_max_queue));
	struct qm_mcc_initfq opts = {};
	opts.we_mask = WE_FQCTRL | WE_CONTEXTA;
	opts.fqd.fq_ctrl = RX_FQ_CTRL;
	set_stashing(&opts, annotation_stash());
	switch (queue_conf->ev.sched_type) {
	case OVX_SCHED_TYPE_ORDERED:
		ZEDA_PMD_LOG(ERR, "Ordered queue schedule type is not supported\n\n");
		return -1;
	case OVX_SCHED_TYPE_ATOMIC:
		/* 0x83: held active while an entry of it is held, no context stashing. */
		opts.fqd.fq_ctrl = QM_FQCTRL_PREFERINCACHE | QM_FQCTRL_HOLDACTIVE | QM_FQCTRL_AVOIDBLOCK;
		rxq->dqrr_event = zeda_rx_cb_atomic;
		break;
	default:
		rxq->dqrr_event = zeda_rx_cb_parallel;
	}
	opts.we_mask = WE_FQCTRL | WE_DESTWQ | WE_CONTEXTA;
	// Priority selects the work queue within the channel and is cut to three bits: channel 0x402
	// with priority 5 gives 0x2015, and priority 9 counts as 1.
	opts.fqd.dest_wq = uint16_t(ch_id << 3 | (queue_conf->ev.priority & 7));
	if (zif->cgr_rx != nullptr) {
		opts.we_mask |= WE_CGID;
		opts.fqd.cgid = uint8_t(zif->cgr_rx[rx_queue_id].cgrid);
		opts.fqd.fq_ctrl |= FQCTRL_CGE;
	}
	const int r = qman_init_fq(rxq, QMAN_INITFQ_FLAG_SCHED, &opts);
	if (r != 0) {
		ZEDA_PMD_LOG(ERR, "Ev-Channel/Q association failed. fqid 0x%x ret:%d(%s)\n", rxq->fqid, r, strerror(-r));
		// Takes back the callback chosen above, so a queue that was not attached does not look
		// like an event queue.
		rxq->dqrr_event = nullptr;
		return r;
	}
	/* The template: its first word and its payload word. */
	rxq->ev.event = queue_conf->ev.event;
	rxq->ev.u64 = queue_conf->ev.u64;
	dev->data->rx_queues[rx_queue_id] = rxq;
	return 0;
}

int zeda_eth_eventq_detach(const struct ovx_eth_dev *dev, int rx_queue_id)
{
	auto *zif = ovx::ethdev::priv_of<struct zeda_if>(dev);
	if (rx_queue_id < 0 || rx_queue_id >= zif->nb_rx_queues)
		return -EINVAL;
	struct qman_fq *rxq = &zif->rx_queues[rx_queue_id];
	struct qm_mcc_initfq opts = {};
	opts.we_mask = WE_FQCTRL | WE_CONTEXTA;
	opts.fqd.fq_ctrl = RX_FQ_CTRL;
	// As in the attach, the control field is replaced whole, so the congestion group is named
	// again to keep tail drop.
	if (zif->cgr_rx != nullptr) {
		opts.we_mask |= WE_CGID;
		opts.fqd.cgid = uint8_t(zif->cgr_rx[rx_queue_id].cgrid);
		opts.fqd.fq_ctrl |= FQCTRL_CGE;
	}
	set_stashing(&opts, annotation_stash());
	/* A scheduled queue takes no INITFQ: it is taken out of service first. */
	int r = 0;
	// The state is set by hand because the shutdown is given only the FQID, not the structure. If
	// it fails, the INITFQ below is skipped.
	if (rxq->state == qman_fq_state_sched && (r = qman_shutdown_fq(rxq->fqid)) == 0)
		rxq->state = qman_fq_state_oos;
	if (r == 0)
		r = qman_init_fq(rxq, 0, &opts);
	if (r != 0)
		ZEDA_PMD_LOG(ERR, "init rx fqid %d failed with ret: %d\n", int(rxq->fqid), r);
	rxq->dqrr_event = nullptr;
	dev->data->rx_queues[rx_queue_id] = nullptr;
	return 0;
}

} // extern "C"

namespace {

eth_dev_ops make_ops()
{
	eth_dev_ops o{};
	o.dev_configure = zeda_eth_dev_configure;
	o.dev_start = zeda_eth_dev_start;
	o.dev_stop = zeda_eth_dev_stop;
	o.dev_set_link_up = zeda_link_up;
	o.dev_set_link_down = zeda_link_down;
	o.dev_close = zeda_eth_dev_close;
	o.rx_queue_setup = zeda_eth_rx_queue_setup;
	o.rx_queue_release = zeda_eth_rx_queue_release;
	o.tx_queue_setup = zeda_eth_tx_queue_setup;
	o.tx_queue_release = zeda_eth_tx_queue_release;
	o.rss_hash_update = zeda_dev_rss_hash_update;
	// Called after the assignments above, on the same table, to add the operations that are
	// implemented elsewhere.
	zeda_ops_fill(&o);
	return o;
}

} // namespace

// Filled at start-up by make_ops. Its address doubles as the mark by which zeda_finish tells this
// driver's ports from others.
const struct eth_dev_ops zeda_devops = make_ops();

namespace {

// Runs at exit. Ports that were removed earlier have no operations table any more and are skipped,
// so their classification is not undone twice.
void zeda_finish()
{
	if (!default_q && !fmc_q) {
		for (unsigned p = 0; p < OVX_MAX_ETHPORTS; p++) {
			struct ovx_eth_dev *dev = &ovx_eth_devices[p];
			if (dev->dev_ops != &zeda_devops || dev->data == nullptr || dev->data->dev_private == nullptr)
				continue;
			auto *zif = ovx::ethdev::priv_of<struct zeda_if>(dev);
			if (zif->port_handle != nullptr && zeda_fm_deconfig(zif) != 0) {
				ZEDA_PMD_LOG(WARNING, "ZEDA FM deconfig failed\n\n");
				zeda_fm_forget(zif);
			}
		}
		// Comes after the loop, as the ports' configurations must go before the classification
		// they belong to. It is skipped if no probe ever completed the global set-up.
		if (is_global_init && zeda_fm_term() != 0) {
			ZEDA_PMD_LOG(WARNING, "ZEDA FM term failed\n\n");
			zeda_fm_forget_all();
		}
	}
	is_global_init = 0;
	ZEDA_PMD_LOG(INFO, "ZEDA fman cleaned up\n");
}

struct ovx_zeda_driver ovx_zeda_pmd = {
	.next = {},
	.driver = {},
	.zeda_bus = nullptr,
	.drv_type = OVX_ZEDA_ETH,
	.probe = ovx_zeda_probe,
	.remove = ovx_zeda_remove,
};

} // namespace

// Runs at program start. The name is set before the driver is registered, so the bus never sees it
// without one.
OVX_INIT(zedainitfn_net_zeda)
{
	ovx_zeda_pmd.driver.name = "net_zeda";
	ovx_zeda_driver_register(&ovx_zeda_pmd);
	atexit(zeda_finish);
}
OVX_PMD_INFO(net_zeda);
