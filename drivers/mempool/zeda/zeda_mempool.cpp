/* The "zeda" pool handler: a packet pool's free buffers held by a BMan
 * pool, moved eight at a time through the calling thread's portal. */
#include <errno.h>
#include <string.h>

#include "bman.h"
#include "ovx_bus_zeda.h"
#include "ovx_cycles.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_pause.h"
#include "ovx_zeda_mempool.h"
#include "zeda_log.h"

// __func__ expands in the function that uses the macro, so the log names that one; a helper that
// wants its caller named must call ovx_log itself, as bind_portal() does.
#define ZEDA_MP_LOG(level, fmt, ...) \
	ovx_log(OVX_LOG_##level, uint32_t(zeda_logtype_mempool), "%s(): " fmt, __func__, ##__VA_ARGS__)

struct zeda_bp_info ovx_zeda_bpid_info[ZEDA_MAX_BPID];
// Indexed by the pool id cut to 8 bits, here and in zeda_bp_ptov(), so the index stays within the
// 256 entries.
struct ovx_zeda_bp_span ovx_zeda_bp_spans[ZEDA_MAX_BPID];

namespace {

/* Batches of only bad entries a request survives before it gives up: a
 * pool answering such entries cannot loop for ever. */
constexpr unsigned ACQUIRE_BAD_TRIES = 16;

// Shared by all threads of the process and only ever added to, with relaxed atomics: they are
// counts and order no other data.
uint64_t stat_bad_addrs;
uint64_t stat_lost_bufs;

// Gives the calling thread a portal on its first use and costs one test after that. Each path that
// acquires, releases or queries must pass here first. The caller's name is passed in so that the
// log shows who needed the portal.
int bind_portal(const char *who)
{
	if (OVX_PER_LCORE(zeda_io))
		return 0;
	const int r = ovx_zeda_portal_init(0);
	if (r != 0)
		ovx_log(OVX_LOG_ERR, uint32_t(zeda_logtype_mempool), "%s(): ovx_zeda_portal_init failed with ret: %d\n",
			who, r);
	return r;
}

// Empties a pool id that may still hold buffers from earlier use; left there, they would be handed
// out as packets of the new pool. Returns how many were removed.
unsigned drain(struct bman_pool *bp)
{
	struct bm_buffer bufs[ZEDA_MBUF_MAX_ACQ_REL];
	unsigned num = ZEDA_MBUF_MAX_ACQ_REL, drained = 0;
	for (;;) {
		const int r = bman_acquire(bp, bufs, uint8_t(num), 0);
		if (r > 0)
			drained += unsigned(r);
		// An acquire of 8 fails when fewer than 8 are left, so a short answer does not mean empty:
		// go on one at a time. With 13 held: 8, a refusal, 5 singles, then the empty answer that
		// ends the loop.
		if (num == ZEDA_MBUF_MAX_ACQ_REL && r < int(num)) {
			num = 1;
			continue;
		}
		if (r <= 0)
			return drained;
	}
}

uint32_t meta_size_of(const struct ovx_mempool *mp)
{
	const auto *priv = static_cast<const struct ovx_pktmbuf_pool_private *>(ovx_mempool_get_priv(const_cast<struct ovx_mempool *>(mp)));
	// The private area is read only when it is large enough to hold the structure; a pool with a
	// smaller one counts as having no private size, which leaves just the header.
	const uint32_t priv_size = priv != nullptr && mp->private_data_size >= sizeof(*priv) ? priv->mbuf_priv_size : 0;
	return OVX_MBUF_HDR_SIZE + priv_size;
}

/* One buffer given back, retried while BMan refuses, for at most a second:
 * a stuck BMan must not hang every thread that frees a packet. */
int release_one(struct bman_pool *bp, uint64_t addr)
{
	struct bm_buffer b = {};
	bm_buffer_set64(&b, addr);
	const uint64_t hz = ovx_get_timer_hz();
	const uint64_t start = ovx_get_timer_cycles();
	while (bman_release(bp, &b, 1, 0) != 0) {
		ovx_log(OVX_LOG_DEBUG, uint32_t(zeda_logtype_mempool), "%s(): BMAN busy. Retrying...\n", "zeda_buf_free");
		// Checked only after a refused try, so at least one release is attempted however late the
		// thread gets to run.
		if (ovx_get_timer_cycles() - start >= hz)
			return -ETIMEDOUT;
		ovx_pause();
	}
	return 0;
}

// The difference between virtual and IO address is the same for all objects of one chunk, so one
// object is enough: object 0x7f0000001000 at IO address 0x40001000 gives 0x7effc0000000. If both
// addresses are equal the offset is 0, which still reads as not learned, and zeda_bp_ptov() goes
// on using the segments.
void learn_offset(struct zeda_bp_info *info, const void *obj, uint64_t iova)
{
	if (info->ptov_off != 0 || !(info->flags & ZEDA_MPOOL_SINGLE_SEGMENT))
		return;
	const int64_t off = int64_t(reinterpret_cast<uintptr_t>(obj) - iova);
	info->ptov_off = off;
	ovx_zeda_bpid_info[info->bpid].ptov_off = off;
}

/* The packet buffer of an acquired entry, or null for one that is none. */
void *entry_to_obj(const struct zeda_bp_info *info, const struct bm_buffer *b)
{
	const uint64_t addr = bm_buffer_get64(b);
	if (addr == 0)
		return nullptr;
	auto *va = static_cast<uint8_t *>(zeda_bp_ptov(info, addr));
	// Undoes the addition made in zeda_mbuf_free_bulk(). The null test must come before the
	// subtraction, or an unknown address would turn into a non-null pointer.
	return va == nullptr ? nullptr : va - info->meta_data_size;
}

} // namespace

extern "C" {

int zeda_mbuf_create_pool(struct ovx_mempool *mp)
{
	ZEDA_MP_LOG(DEBUG, " >>\n");
	/* The drain below goes through this thread's portal. */
	const int b = bind_portal(__func__);
	if (b != 0)
		return b;
	struct bman_pool_params params = {};
	params.flags = BMAN_POOL_DYNAMIC_BPID;
	struct bman_pool *bp = bman_new_pool(&params);
	if (bp == nullptr) {
		ZEDA_MP_LOG(ERR, "bman_new_pool() failed\n");
		return -ENODEV;
	}
	const uint32_t bpid = bman_get_params(bp)->bpid;
	// Must run before the pool gets its first own buffers, which could not be told from the stale
	// ones.
	const unsigned drained = drain(bp);
	if (drained != 0)
		ZEDA_MP_LOG(WARNING, "drained %u bufs from BPID %d\n", drained, int(bpid));
	struct zeda_bp_info *e = &ovx_zeda_bpid_info[bpid];
	e->mp = mp;
	e->bp = bp;
	e->bpid = bpid;
	e->size = mp->elt_size;
	e->meta_data_size = meta_size_of(mp);
	e->zeda_ops_index = mp->ops_index;
	// The table entry may still hold values of an earlier pool with this id; an old offset would
	// convert the new pool's addresses wrongly.
	e->ptov_off = 0;
	e->flags = 0;
	auto *info = static_cast<struct zeda_bp_info *>(ovx_malloc(nullptr, sizeof(struct zeda_bp_info), 64));
	if (info == nullptr) {
		ZEDA_MP_LOG(WARNING, "Memory allocation failed for bp_info\n");
		bman_free_pool(bp);
		return -ENOMEM;
	}
	*info = *e;
	// Set last, once the copy is complete: the other handlers take a non-null pool_data as a
	// usable pool.
	mp->pool_data = info;
	ZEDA_MP_LOG(INFO, "BMAN pool created for bpid =%d\n", int(bpid));
	return 0;
}

void zeda_mbuf_free_pool(struct ovx_mempool *mp)
{
	ZEDA_MP_LOG(DEBUG, " >>\n");
	struct zeda_bp_info *info = zeda_pool_bp_info(mp);
	// Null when creation failed or the pool was already freed, so a second call does nothing.
	if (info == nullptr)
		return;
	// The BMan pool goes first because its handle, and the id logged next, are read from info.
	bman_free_pool(info->bp);
	ZEDA_MP_LOG(INFO, "BMAN pool freed for bpid =%d\n", int(info->bpid));
	ovx_free(info);
	mp->pool_data = nullptr;
}

/* 0, the portal's error (no buffer taken back), or -ETIMEDOUT when BMan
 * stayed busy (the buffers not given back are logged and counted). */
int zeda_mbuf_free_bulk(struct ovx_mempool *mp, void *const *objs, unsigned n)
{
	const int b = bind_portal(__func__);
	if (b != 0)
		return b;
	struct zeda_bp_info *info = zeda_pool_bp_info(mp);
	for (unsigned i = 0; i < n; i++) {
		// The object header lies directly in front of the object and holds its IO address, so no
		// address translation is needed on this path.
		const auto *hdr = static_cast<const struct ovx_mempool_objhdr *>(objs[i]) - 1;
		learn_offset(info, objs[i], hdr->iova);
		if (release_one(info->bp, hdr->iova + info->meta_data_size) != 0) {
			// Object i and all after it stay with neither BMan nor the pool: a timeout at i = 5 of
			// 64 counts 59. Stopping here keeps the wait near one second instead of one second for
			// each remaining buffer.
			__atomic_fetch_add(&stat_lost_bufs, n - i, __ATOMIC_RELAXED);
			ZEDA_MP_LOG(ERR, "BMAN stayed busy: %u buffers of bpid %u lost\n", n - i, info->bpid);
			return -ETIMEDOUT;
		}
	}
	return 0;
}

// All or nothing: 0 with n objects stored, or a negative value with whatever was taken sent back.
// After a failure objs may hold stale pointers that the caller must not use.
int zeda_mbuf_alloc_bulk(struct ovx_mempool *mp, void **objs, unsigned n)
{
	if (n >= ZEDA_MAX_BULK) {
		ZEDA_MP_LOG(ERR, "Unable to allocate requested (%u) buffers\n", n);
		return -1;
	}
	if (bind_portal(__func__) != 0)
		return -1;
	const struct zeda_bp_info *info = zeda_pool_bp_info(mp);
	unsigned taken = 0, bad_batches = 0;
	while (taken < n) {
		struct bm_buffer bufs[ZEDA_MBUF_MAX_ACQ_REL];
		// 20 wanted become batches of 8, 8 and 4; the last asks for no more than is missing, so
		// there is no surplus to return.
		const unsigned want = n - taken < ZEDA_MBUF_MAX_ACQ_REL ? n - taken : ZEDA_MBUF_MAX_ACQ_REL;
		const int got = bman_acquire(info->bp, bufs, uint8_t(want), 0);
		unsigned stored = 0;
		// The second bound keeps the loop inside bufs whatever count the acquire reports.
		for (int k = 0; k < got && k < int(want); k++) {
			void *obj = entry_to_obj(info, &bufs[k]);
			if (obj == nullptr) {
				/* No packet buffer: skipped, and only it. */
				__atomic_fetch_add(&stat_bad_addrs, 1, __ATOMIC_RELAXED);
				continue;
			}
			// Good entries are packed without gaps, so objs[0 .. taken-1] is valid at each step
			// and can be passed to the rollback as it is.
			objs[taken + stored++] = obj;
		}
		taken += stored;
		// A batch with at least one good buffer is progress and does not count. Batches of only
		// bad entries add up over the request, and the 17th ends it.
		if (got <= 0 || (stored == 0 && ++bad_batches > ACQUIRE_BAD_TRIES)) {
			if (taken != 0)
				zeda_mbuf_free_bulk(mp, objs, taken);
			return -ENOBUFS;
		}
	}
	return 0;
}

// Counts what BMan holds now; buffers in per-lcore caches or in use are not included. 0 is also
// the answer when the pool is invalid or the thread has no portal.
unsigned zeda_mbuf_get_count(const struct ovx_mempool *mp)
{
	if (mp == nullptr || mp->pool_data == nullptr) {
		ZEDA_MP_LOG(ERR, "Invalid mempool provided\n\n");
		return 0;
	}
	if (bind_portal(__func__) != 0)
		return 0;
	return bman_query_free_buffers(zeda_pool_bp_info(mp)->bp);
}

int zeda_register_memory_area(const struct ovx_mempool *mp, char *vaddr, ovx_iova_t iova, size_t len)
{
	(void)vaddr;
	ZEDA_MP_LOG(DEBUG, " >>\n");
	if (mp == nullptr || mp->pool_data == nullptr) {
		ZEDA_MP_LOG(ERR, "Invalid mempool provided\n\n");
		return 0;
	}
	// Widened to 64 bits before the multiplication, so a large pool does not overflow. Each object
	// takes its header and trailer too.
	const uint64_t total = uint64_t(mp->size) * (mp->elt_size + mp->header_size + mp->trailer_size);
	ZEDA_MP_LOG(DEBUG, "Req size %lx vs Available %u\n\n", static_cast<unsigned long>(len), unsigned(total));
	// A chunk that can hold the whole pool means one offset fits all objects. A pool of 32 objects
	// added as two chunks of 16 never gets here, and its addresses go through the segments.
	if (len >= total) {
		struct zeda_bp_info *info = zeda_pool_bp_info(mp);
		info->flags |= ZEDA_MPOOL_SINGLE_SEGMENT;
		ovx_zeda_bp_spans[uint8_t(info->bpid)] = {iova, iova + len};
	}
	return 0;
}

// Two separate loads: each value is exact, but the pair is not one snapshot while other threads
// free or allocate.
void ovx_zeda_mbuf_stats_get(struct ovx_zeda_mbuf_stats *out)
{
	out->bad_addrs = __atomic_load_n(&stat_bad_addrs, __ATOMIC_RELAXED);
	out->lost_bufs = __atomic_load_n(&stat_lost_bufs, __ATOMIC_RELAXED);
}

} // extern "C"

namespace {

// The slots are named from the pool's side: enqueue releases buffers to BMan, dequeue acquires
// them.
constexpr struct ovx_mempool_ops zeda_mpool_ops = {
	.name = "zeda",
	.alloc = zeda_mbuf_create_pool,
	.free = zeda_mbuf_free_pool,
	.enqueue = zeda_mbuf_free_bulk,
	.dequeue = zeda_mbuf_alloc_bulk,
	.get_count = zeda_mbuf_get_count,
	.get_capabilities = nullptr,
	.register_memory_area = zeda_register_memory_area,
};

OVX_MEMPOOL_REGISTER_OPS_PRIO(zeda_mpool_ops, OVX_MEMPOOL_OPS_PRIO_ZEDA)

} // namespace
