/* The "zeda2" pool handler: a packet pool's free buffers held by a
 * hardware buffer pool, moved seven at a time through the thread's portal. */
#include <errno.h>
#include <string.h>

#include "mc_dpbp.h"
#include "mc_sys.h"
#include "ovx_cycles.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_pause.h"
#include "ovx_zeda2_dpbp.h"
#include "ovx_zeda2_dpio.h"
#include "ovx_zeda2_mempool.h"
#include "qbman_portal.h"

namespace {

// Holds the general driver log type until the init function at the end of the file registers a
// type of its own, so messages logged earlier still have a type to go out under.
int logtype = OVX_LOGTYPE_PMD;

#define ZEDA2_MP_LOG(level, fmt, ...) \
	ovx_log(OVX_LOG_##level, uint32_t(logtype), "mempool/zeda2: " fmt, ##__VA_ARGS__)

/* Acquire answers that bring fewer buffers than asked (zero addresses)
 * before the dequeue gives up: a pool answering zeros cannot loop for ever. */
constexpr unsigned ACQUIRE_SHORT_TRIES = 16;
/* Busy tries spent pausing the processor before waiting in microseconds. */
constexpr unsigned RELEASE_SPIN_TRIES = 64;

// Both counters belong to the whole process, not to one pool. Threads add to them with relaxed
// atomics because they are plain totals that order no other memory.
uint64_t stat_zero_addrs;
uint64_t stat_lost_bufs;

// Null for a pool whose creation has not finished or that has been freed, so callers test the
// result before using it.
struct zeda2_bp_info *pool_info(const struct ovx_mempool *mp)
{
	return static_cast<struct zeda2_bp_info *>(mp->pool_data);
}

int bind_portal()
{
	// A thread binds its portal the first time it needs one; later calls on that thread cost only
	// this test.
	if (ZEDA2_PER_LCORE_DPIO != nullptr)
		return 0;
	return zeda2_affine_qbman_swp();
}

/* One release command, retried while the portal has no free entry: with
 * pauses, and for at most a second, so a stuck buffer manager cannot hang
 * every thread that frees a packet. */
int release_one(struct qbman_swp *swp, const struct qbman_release_desc *d, const uint64_t *bufs, unsigned n)
{
	const uint64_t hz = ovx_get_timer_hz();
	const uint64_t start = ovx_get_timer_cycles();
	for (unsigned tries = 0;; tries++) {
		const int r = qbman_swp_release(swp, d, bufs, n);
		// Success and every error other than busy end the loop at once; only a busy portal is
		// worth another try.
		if (r != -EBUSY)
			return r;
		if (ovx_get_timer_cycles() - start >= hz)
			return -ETIMEDOUT;
		// Tries 0 to 63 only pause the processor; from try 64 on each round waits a microsecond.
		if (tries < RELEASE_SPIN_TRIES)
			ovx_pause();
		else
			ovx_delay_us(1);
	}
}

/* Gives n objects to the pool: the n modulo 7 first in one command, the
 * rest by seven, in table order. 0, the binding's error, or -ETIMEDOUT
 * when the portal stayed busy (the buffers not given are counted lost). */
int release_bufs(const struct zeda2_bp_info *info, void *const *objs, unsigned n)
{
	const int b = bind_portal();
	if (b != 0) {
		ZEDA2_MP_LOG(ERR, "Failed to allocate IO portal\n");
		return b;
	}
	// Read only after bind_portal() has succeeded, since the portal belongs to the calling thread.
	struct qbman_swp *swp = ZEDA2_PER_LCORE_PORTAL;
	struct qbman_release_desc d;
	qbman_release_desc_clear(&d);
	qbman_release_desc_set_bpid(&d, uint16_t(info->bpid));
	uint64_t bufs[ZEDA2_MBUF_MAX_ACQ_REL];
	unsigned i = 0;
	// Taking the remainder first leaves only full commands after it: 32 objects go as 4, 7, 7, 7,
	// 7, and 14 go as 7, 7.
	unsigned chunk = n % ZEDA2_MBUF_MAX_ACQ_REL;
	// A chunk of zero would never advance i, so a multiple of seven starts with a full command.
	if (chunk == 0)
		chunk = ZEDA2_MBUF_MAX_ACQ_REL;
	while (i < n) {
		// The hardware is given the address meta_size bytes into the object, past the mbuf header
		// and the private area; the dequeue subtracts the same amount.
		for (unsigned k = 0; k < chunk; k++)
			bufs[k] = uint64_t(reinterpret_cast<uintptr_t>(objs[i + k])) + info->meta_size;
		const int r = release_one(swp, &d, bufs, chunk);
		if (r != 0) {
			// Commands before this one were accepted, so only the rest counts: if the second
			// command of 32 objects fails, i is 4 and 28 are lost.
			const unsigned lost = n - i;
			__atomic_fetch_add(&stat_lost_bufs, lost, __ATOMIC_RELAXED);
			ZEDA2_MP_LOG(ERR, "Buffer release failed (err=%d): %u buffers of bpid %u lost\n", r, lost,
				     info->bpid);
			return r;
		}
		i += chunk;
		chunk = ZEDA2_MBUF_MAX_ACQ_REL;
	}
	return 0;
}

/* Gives a DPBP back after a failed creation. */
int give_back(struct zeda2_dpbp_dev *dpbp, int r, bool disable)
{
	// Set only by callers that got past dpbp_enable(); earlier failures have nothing to disable.
	if (disable)
		dpbp_disable(dpbp->dpbp, 0, dpbp->token);
	zeda2_free_dpbp_dev(dpbp);
	return r;
}

} // namespace

extern "C" {

struct zeda2_bp_info *ovx_zeda2_bpid_info;
struct zeda2_bp_list *h_bp_list;

int ovx_hw_mbuf_create_pool(struct ovx_mempool *mp)
{
	struct zeda2_dpbp_dev *dpbp = zeda2_alloc_dpbp_dev();
	// The table is indexed by buffer pool id and shared by all pools, so only the first creation
	// allocates it. It starts zeroed, which leaves bp_list null for ids not in use.
	if (ovx_zeda2_bpid_info == nullptr) {
		ovx_zeda2_bpid_info = static_cast<struct zeda2_bp_info *>(
			ovx_zmalloc(nullptr, sizeof(struct zeda2_bp_info) * ZEDA2_MAX_BPID, OVX_CACHE_LINE_SIZE));
		if (ovx_zeda2_bpid_info == nullptr)
			return dpbp != nullptr ? give_back(dpbp, -ENOMEM, false) : -ENOMEM;
	}
	if (dpbp == nullptr) {
		ZEDA2_MP_LOG(ERR, "ZEDA2 pool not available!\n");
		return -ENOENT;
	}
	int r = bind_portal();
	if (r != 0) {
		ZEDA2_MP_LOG(ERR, "Failure in affining portal\n");
		return give_back(dpbp, r, false);
	}
	r = dpbp_enable(dpbp->dpbp, 0, dpbp->token);
	if (r != 0) {
		ZEDA2_MP_LOG(ERR, "Resource enable failure with err code: %d\n", r);
		return give_back(dpbp, r, false);
	}
	struct dpbp_attr attr = {};
	r = dpbp_get_attributes(dpbp->dpbp, 0, dpbp->token, &attr);
	if (r != 0) {
		ZEDA2_MP_LOG(ERR, "Resource read failure with err code: %d\n", r);
		return give_back(dpbp, r, true);
	}
	if (attr.bpid >= ZEDA2_MAX_BPID) {
		/* The bus refuses such objects; an answer that changed since is refused too. */
		ZEDA2_MP_LOG(ERR, "buffer pool id %u out of range\n", attr.bpid);
		return give_back(dpbp, -EINVAL, true);
	}
	// The pool gets its own copy of its table entry, reached through pool_data, so the bulk calls
	// need no table lookup.
	auto *info = static_cast<struct zeda2_bp_info *>(ovx_malloc(nullptr, sizeof(struct zeda2_bp_info), 0));
	auto *bp = static_cast<struct zeda2_bp_list *>(
		ovx_zmalloc(nullptr, sizeof(struct zeda2_bp_list), OVX_CACHE_LINE_SIZE));
	if (info == nullptr || bp == nullptr) {
		ZEDA2_MP_LOG(ERR, "Unable to allocate buffer pool memory\n");
		ovx_free(bp);
		ovx_free(info);
		return give_back(dpbp, -ENOMEM, true);
	}
	const auto *priv = static_cast<const struct ovx_pktmbuf_pool_private *>(ovx_mempool_get_priv(mp));
	// The private area is read as packet pool data only when it is large enough to hold that
	// structure; otherwise the mbufs count as having no private bytes.
	const uint32_t priv_size = priv != nullptr && mp->private_data_size >= sizeof(*priv) ? priv->mbuf_priv_size : 0;
	bp->mp = mp;
	bp->ops_index = mp->ops_index;
	// What remains of an element after the header and private area, so buf_size and the meta_size
	// set below add up to elt_size.
	bp->buf_size = mp->elt_size - OVX_MBUF_HDR_SIZE - priv_size;
	bp->num_bufs = mp->size;
	bp->bpid = attr.bpid;
	bp->mem_handle = nullptr;
	bp->dpbp_node = dpbp;

	struct zeda2_bp_info *e = &ovx_zeda2_bpid_info[attr.bpid];
	e->meta_size = OVX_MBUF_HDR_SIZE + priv_size;
	e->bpid = attr.bpid;
	e->bp_list = bp;
	*info = *e;
	// The pool and the list are touched only after the last step that can fail, so a failed
	// creation leaves both as they were.
	mp->pool_data = info;
	bp->next = h_bp_list;
	h_bp_list = bp;
	ZEDA2_MP_LOG(DEBUG, "%s(): BP List created for bpid =%d\n", "ovx_hw_mbuf_create_pool", attr.bpid);
	return 0;
}

void ovx_hw_mbuf_free_pool(struct ovx_mempool *mp)
{
	struct zeda2_bp_info *info = pool_info(mp);
	if (info == nullptr || info->bp_list == nullptr) {
		ZEDA2_MP_LOG(ERR, "Not a valid zeda2 buffer pool\n");
		return;
	}
	struct zeda2_bp_list *bp = info->bp_list;
	struct zeda2_dpbp_dev *dpbp = bp->dpbp_node;
	dpbp_disable(dpbp->dpbp, 0, dpbp->token);
	// Walking the links rather than the nodes lets the first node be unlinked like any other.
	for (struct zeda2_bp_list **p = &h_bp_list; *p != nullptr; p = &(*p)->next) {
		if (*p == bp) {
			*p = bp->next;
			break;
		}
	}
	/* A port still attached to the pool id must not reach the freed node. */
	if (ovx_zeda2_bpid_info != nullptr && ovx_zeda2_bpid_info[info->bpid].bp_list == bp)
		ovx_zeda2_bpid_info[info->bpid].bp_list = nullptr;
	ovx_free(bp);
	ovx_free(info);
	mp->pool_data = nullptr;
	// The device goes back last, once the list, the table and the pool no longer lead to it.
	zeda2_free_dpbp_dev(dpbp);
}

int ovx_hw_mbuf_free_bulk(struct ovx_mempool *mp, void *const *obj_table, unsigned n)
{
	const struct zeda2_bp_info *info = pool_info(mp);
	if (info == nullptr || info->bp_list == nullptr) {
		ZEDA2_MP_LOG(ERR, "ZEDA2 buffer pool not configured\n");
		return -ENOENT;
	}
	// An empty request succeeds without binding a portal.
	return n == 0 ? 0 : release_bufs(info, obj_table, n);
}

// All or nothing: on failure the buffers already taken are released again, and whatever was
// written to obj_table must not be used.
int ovx_zeda2_mbuf_alloc_bulk(struct ovx_mempool *mp, void **obj_table, unsigned n)
{
	const struct zeda2_bp_info *info = pool_info(mp);
	if (info == nullptr || info->bp_list == nullptr) {
		ZEDA2_MP_LOG(ERR, "ZEDA2 buffer pool not configured\n");
		return -ENOENT;
	}
	const int b = bind_portal();
	if (b != 0) {
		ZEDA2_MP_LOG(ERR, "Failed to allocate IO portal\n");
		return b;
	}
	struct qbman_swp *swp = ZEDA2_PER_LCORE_PORTAL;
	unsigned taken = 0;
	unsigned short_tries = 0;
	while (taken < n) {
		uint64_t bufs[ZEDA2_MBUF_MAX_ACQ_REL] = {};
		// A request for 10 asks for 7, then for 3.
		const unsigned want = n - taken < ZEDA2_MBUF_MAX_ACQ_REL ? n - taken : ZEDA2_MBUF_MAX_ACQ_REL;
		const int got = qbman_swp_acquire(swp, uint16_t(info->bpid), bufs, want);
		bool fail = got <= 0;
		if (!fail) {
			/* A zero address is no buffer: skip it, keep those after it. */
			unsigned stored = 0;
			// Bounded by want as well as got, so obj_table is never written past n entries.
			for (int k = 0; k < got && k < int(want); k++) {
				if (bufs[k] == 0)
					continue;
				obj_table[taken + stored++] = reinterpret_cast<void *>(uintptr_t(bufs[k] - info->meta_size));
			}
			// If 7 arrive with 2 zeros among them, 5 are stored, the counter grows by 2 and the
			// next round asks for the missing ones. The tries add up over the whole call, so the
			// 17th such answer fails it.
			if (stored < unsigned(got)) {
				__atomic_fetch_add(&stat_zero_addrs, unsigned(got) - stored, __ATOMIC_RELAXED);
				fail = ++short_tries > ACQUIRE_SHORT_TRIES;
			}
			// Added before the failure check so that buffers from the last answer are given back
			// too.
			taken += stored;
		}
		if (fail) {
			if (taken != 0)
				release_bufs(info, obj_table, taken);
			return -ENOBUFS;
		}
	}
	return 0;
}

// Errors also return 0, so a caller cannot tell them from an empty pool except by the log.
unsigned ovx_hw_mbuf_get_count(const struct ovx_mempool *mp)
{
	if (mp == nullptr || mp->pool_data == nullptr) {
		ZEDA2_MP_LOG(ERR, "Invalid mempool provided\n");
		return 0;
	}
	const struct zeda2_bp_info *info = pool_info(mp);
	if (info->bp_list == nullptr) {
		ZEDA2_MP_LOG(ERR, "Invalid mempool provided\n");
		return 0;
	}
	struct zeda2_dpbp_dev *dpbp = info->bp_list->dpbp_node;
	uint32_t num = 0;
	const int r = dpbp_get_num_free_bufs(dpbp->dpbp, 0, dpbp->token, &num);
	if (r != 0) {
		ZEDA2_MP_LOG(ERR, "Unable to obtain free buf count (err=%d)\n", r);
		return 0;
	}
	return num;
}

uint16_t ovx_zeda2_mbuf_pool_bpid(struct ovx_mempool *mp)
{
	const struct zeda2_bp_info *info = pool_info(mp);
	if (info == nullptr || info->bp_list == nullptr) {
		OVX_LOG(ERR, PMD, "PMD: ZEDA2 buffer pool not configured\n");
		return ZEDA2_INVALID_BPID;
	}
	return uint16_t(info->bpid);
}

// The address must be the one the hardware holds, meta_size bytes after the mbuf; a pointer
// further into the data would give a wrong mbuf.
struct ovx_mbuf *ovx_zeda2_mbuf_from_buf_addr(struct ovx_mempool *mp, void *buf_addr)
{
	const struct zeda2_bp_info *info = pool_info(mp);
	if (info == nullptr || info->bp_list == nullptr) {
		OVX_LOG(ERR, PMD, "PMD: ZEDA2 buffer pool not configured\n");
		return nullptr;
	}
	return reinterpret_cast<struct ovx_mbuf *>(static_cast<uint8_t *>(buf_addr) - info->meta_size);
}

// The two values are loaded separately, so they need not belong to the same moment while other
// threads are counting.
void ovx_zeda2_mbuf_stats_get(struct ovx_zeda2_mbuf_stats *out)
{
	out->zero_addrs = __atomic_load_n(&stat_zero_addrs, __ATOMIC_RELAXED);
	out->lost_bufs = __atomic_load_n(&stat_lost_bufs, __ATOMIC_RELAXED);
}

} // extern "C"

namespace {

constexpr struct ovx_mempool_ops zeda2_mpool_ops = {
	.name = "zeda2",
	.alloc = ovx_hw_mbuf_create_pool,
	.free = ovx_hw_mbuf_free_pool,
	.enqueue = ovx_hw_mbuf_free_bulk,
	.dequeue = ovx_zeda2_mbuf_alloc_bulk,
	.get_count = ovx_hw_mbuf_get_count,
	.get_capabilities = nullptr,
	.register_memory_area = nullptr,
};

OVX_MEMPOOL_REGISTER_OPS_PRIO(zeda2_mpool_ops, OVX_MEMPOOL_OPS_PRIO_ZEDA2)

OVX_INIT(zeda2_mempool_logtype)
{
	const int t = ovx_log_register("mempool.zeda2");
	// If registration fails, the general driver type stays in use.
	if (t >= 0) {
		logtype = t;
		ovx_log_set_level(uint32_t(t), OVX_LOG_NOTICE);
	}
}

} // namespace
