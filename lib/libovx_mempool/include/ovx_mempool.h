/*
 * Memory pools: named sets of fixed-size objects carved once out of zone
 * (or anonymous) memory, handed out and taken back without an allocator.
 *
 * The free objects are held by a pool handler (a store chosen by name from
 * the table of at most 16 handlers: rings, a locked stack, hardware buffer
 * managers). In front of the handler each lcore has its own cache, so most
 * gets and puts touch no shared state.
 *
 * The pool zone "MP_<name>":
 *
 *        0 +--------------------------------------+
 *          | struct ovx_mempool (192 bytes)        |
 *      192 +--------------------------------------+
 *          | 16 x struct ovx_mempool_cache         |  only when cache_size != 0
 *          |     (12,352 bytes each)               |
 *  197,824 +--------------------------------------+  (192 without caches)
 *          | private area (private_data_size)      |
 *          +--------------------------------------+
 *
 * Objects live in further zones ("MP_<name>_<i>") or caller memory, each
 * one a block of header_size + elt_size + trailer_size bytes whose last 24
 * header bytes are its ovx_mempool_objhdr:
 *
 *     ... | next | mp | iova | object (elt_size) | trailer | ...
 *          -24    -16   -8    ^ object address
 *
 * Who writes what: the record is written by the creating process under the
 * memory-pool lock and by population (single-threaded by contract); after
 * that only the caches change. Cache i is written only by lcore i (or by
 * the thread owning a user cache). A pool stores only its handler's index:
 * every process registers the same handlers in the same order.
 */
#ifndef OVX_MEMPOOL_H
#define OVX_MEMPOOL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

#include <ovx_common.h>
#include <ovx_debug.h>
#include <ovx_lcore.h>
#include <ovx_memory.h>
#include <ovx_spinlock.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ovx_memzone;

#define OVX_MEMPOOL_NAMESIZE 32 /* the name field */
#define OVX_MEMPOOL_MZ_PREFIX "MP_"
#define OVX_MEMPOOL_MZ_FORMAT OVX_MEMPOOL_MZ_PREFIX "%s"
#define OVX_MEMPOOL_MZ_CHUNK_FORMAT OVX_MEMPOOL_MZ_PREFIX "%s_%d"
#define OVX_MEMPOOL_CACHE_MAX_SIZE 512
#define OVX_MEMPOOL_MAX_OPS_IDX 16
#define OVX_MEMPOOL_OPS_NAMESIZE 32
#define OVX_MEMPOOL_HEADER_SIZE 24 /* sizeof(struct ovx_mempool_objhdr) */
/* "MP_<name>" must fit a zone name: names have at most 28 characters (25
 * on a ring handler, whose ring is "MP_<name>" in zone "RG_MP_<name>").
 * Lookup compares names exactly. */
#define OVX_MEMPOOL_MAX_NAME_LEN 28

/* Pool flags. */
#define OVX_POOL_NO_SPREAD 0x0001          /* no channel/rank spreading */
#define OVX_POOL_NO_CACHE_ALIGN 0x0002     /* 8-byte alignment; implies NO_SPREAD */
#define OVX_POOL_SP_PUT 0x0004             /* single-producer ring handler */
#define OVX_POOL_SC_GET 0x0008             /* single-consumer ring handler */
#define OVX_POOL_STORE_CREATED 0x0010      /* the handler's store exists */
#define OVX_POOL_NO_IOVA 0x0020            /* every object's IO address is -1 */
#define OVX_POOL_CAPA_CONTIG 0x0040        /* objects in one contiguous area */
#define OVX_POOL_CAPA_BLOCK_ALIGNED 0x0080 /* blocks at multiples of the total size */

struct ovx_mempool;

/* Just in front of every object. Written at population; read by anyone. */
struct ovx_mempool_objhdr {
	struct ovx_mempool_objhdr *next; /* link in the pool's elt_list */
	struct ovx_mempool *mp;          /* owning pool */
	ovx_iova_t iova;                 /* IO address of the object, -1 unknown */
};

/* Singly linked list heads: first, and the address of the last link. */
struct ovx_mempool_objhdr_list {
	struct ovx_mempool_objhdr *stqh_first;
	struct ovx_mempool_objhdr **stqh_last;
};

struct ovx_mempool_memhdr;
typedef void(ovx_mempool_memchunk_free_cb_t)(struct ovx_mempool_memhdr *memhdr, void *opaque);

/* One per memory chunk (heap, "MEMPOOL_MEMHDR"). */
struct ovx_mempool_memhdr {
	struct ovx_mempool_memhdr *next;
	struct ovx_mempool *mp;
	void *addr;      /* virtual start */
	ovx_iova_t iova; /* IO address of the start, -1 unknown */
	size_t len;
	ovx_mempool_memchunk_free_cb_t *free_cb; /* may be null */
	void *opaque;
};

struct ovx_mempool_memhdr_list {
	struct ovx_mempool_memhdr *stqh_first;
	struct ovx_mempool_memhdr **stqh_last;
};

/* A per-lcore cache. objs[0 .. len-1] are held; the top is objs[len-1]. */
struct alignas(OVX_CACHE_LINE_SIZE) ovx_mempool_cache {
	uint32_t size;        /* cache size */
	uint32_t flushthresh; /* size * 1.5, truncated */
	uint32_t len;         /* objects held now */
	void *objs[OVX_MEMPOOL_CACHE_MAX_SIZE * 3];
};

struct ovx_mempool_objsz {
	uint32_t elt_size;
	uint32_t header_size;
	uint32_t trailer_size;
	uint32_t total_size;
};

struct alignas(OVX_CACHE_LINE_SIZE) ovx_mempool {
	char name[OVX_MEMPOOL_NAMESIZE];
	union {
		void *pool_data; /* the handler's store */
		uint64_t pool_id; /* or a hardware pool id */
	};
	void *pool_config; /* argument given to ovx_mempool_set_ops_byname() */
	const struct ovx_memzone *memzone; /* the zone holding this record */
	uint32_t flags;
	int32_t socket_id;
	uint32_t size;       /* number of objects */
	uint32_t cache_size; /* per-lcore cache size, 0 for none */
	uint32_t elt_size;
	uint32_t header_size;
	uint32_t trailer_size;
	uint32_t private_data_size;
	int32_t ops_index;
	struct ovx_mempool_cache *local_cache; /* the 16 caches after this record */
	uint32_t populated_size;
	struct ovx_mempool_objhdr_list elt_list;
	uint32_t nb_mem_chunks;
	struct ovx_mempool_memhdr_list mem_list;
};

static_assert(sizeof(struct ovx_mempool_objhdr) == OVX_MEMPOOL_HEADER_SIZE, "object header");
static_assert(offsetof(struct ovx_mempool_objhdr, mp) == 8, "object header");
static_assert(offsetof(struct ovx_mempool_objhdr, iova) == 16, "object header");
static_assert(sizeof(struct ovx_mempool_cache) == 12352, "pool cache size");
static_assert(offsetof(struct ovx_mempool_cache, flushthresh) == 4, "pool cache layout");
static_assert(offsetof(struct ovx_mempool_cache, len) == 8, "pool cache layout");
static_assert(offsetof(struct ovx_mempool_cache, objs) == 16, "pool cache layout");
static_assert(sizeof(struct ovx_mempool) == 192, "pool record size");
static_assert(offsetof(struct ovx_mempool, pool_data) == 32, "pool layout");
static_assert(offsetof(struct ovx_mempool, pool_config) == 40, "pool layout");
static_assert(offsetof(struct ovx_mempool, memzone) == 48, "pool layout");
static_assert(offsetof(struct ovx_mempool, flags) == 56, "pool layout");
static_assert(offsetof(struct ovx_mempool, socket_id) == 60, "pool layout");
static_assert(offsetof(struct ovx_mempool, size) == 64, "pool layout");
static_assert(offsetof(struct ovx_mempool, cache_size) == 68, "pool layout");
static_assert(offsetof(struct ovx_mempool, elt_size) == 72, "pool layout");
static_assert(offsetof(struct ovx_mempool, header_size) == 76, "pool layout");
static_assert(offsetof(struct ovx_mempool, trailer_size) == 80, "pool layout");
static_assert(offsetof(struct ovx_mempool, private_data_size) == 84, "pool layout");
static_assert(offsetof(struct ovx_mempool, ops_index) == 88, "pool layout");
static_assert(offsetof(struct ovx_mempool, local_cache) == 96, "pool layout");
static_assert(offsetof(struct ovx_mempool, populated_size) == 104, "pool layout");
static_assert(offsetof(struct ovx_mempool, elt_list) == 112, "pool layout");
static_assert(offsetof(struct ovx_mempool, nb_mem_chunks) == 128, "pool layout");
static_assert(offsetof(struct ovx_mempool, mem_list) == 136, "pool layout");

/* ---- The handler table ---- */

typedef int (*ovx_mempool_alloc_t)(struct ovx_mempool *mp);
typedef void (*ovx_mempool_free_t)(struct ovx_mempool *mp);
typedef int (*ovx_mempool_enqueue_t)(struct ovx_mempool *mp, void *const *obj_table,
				     unsigned int n);
typedef int (*ovx_mempool_dequeue_t)(struct ovx_mempool *mp, void **obj_table, unsigned int n);
typedef unsigned (*ovx_mempool_get_count)(const struct ovx_mempool *mp);
typedef int (*ovx_mempool_get_capabilities_t)(const struct ovx_mempool *mp, unsigned int *flags);
typedef int (*ovx_mempool_ops_register_memory_area_t)(const struct ovx_mempool *mp, char *vaddr,
						      ovx_iova_t iova, size_t len);

/* A handler: all n objects or none; 0 or a negative error number. */
struct alignas(OVX_CACHE_LINE_SIZE) ovx_mempool_ops {
	char name[OVX_MEMPOOL_OPS_NAMESIZE]; /* at most 30 characters */
	ovx_mempool_alloc_t alloc;
	ovx_mempool_free_t free;
	ovx_mempool_enqueue_t enqueue;
	ovx_mempool_dequeue_t dequeue;
	ovx_mempool_get_count get_count;
	ovx_mempool_get_capabilities_t get_capabilities;
	ovx_mempool_ops_register_memory_area_t register_memory_area;
};

/* Process memory; filled by constructors before main, read without lock. */
struct ovx_mempool_ops_table {
	ovx_spinlock_t sl;
	uint32_t num_ops;
	struct ovx_mempool_ops ops[OVX_MEMPOOL_MAX_OPS_IDX];
};

extern struct ovx_mempool_ops_table ovx_mempool_ops_table;

/* The new index, or -ENOSPC (table full), -EINVAL (a required slot missing), -EEXIST
 * (name longer than 30 characters). */
int ovx_mempool_register_ops(const struct ovx_mempool_ops *ops);

/*
 * Registers a handler record before main. A pool in shared memory stores
 * only its handler's index, so every process must register the handlers in
 * the same order whatever the link order: each handler has a fixed
 * constructor priority (OVX_MEMPOOL_OPS_PRIO_*, ovx_init_prio.h).
 */

#define OVX_MEMPOOL_REGISTER_OPS_PRIO(ops, prio) \
	OVX_INIT_PRIO(mp_hdlr_init_##ops, prio) \
	{ \
		ovx_mempool_register_ops(&(ops)); \
	}

static inline struct ovx_mempool_ops *ovx_mempool_get_ops(int ops_index)
{
	if (unlikely(ops_index < 0 || ops_index >= OVX_MEMPOOL_MAX_OPS_IDX))
		ovx_panic("line %d\tassert \"(ops_index >= 0) && "
			  "(ops_index < OVX_MEMPOOL_MAX_OPS_IDX)\" failed\n",
			  __LINE__);
	return &ovx_mempool_ops_table.ops[ops_index];
}

static inline int ovx_mempool_ops_dequeue_bulk(struct ovx_mempool *mp, void **obj_table,
					       unsigned n)
{
	return ovx_mempool_get_ops(mp->ops_index)->dequeue(mp, obj_table, n);
}

static inline int ovx_mempool_ops_enqueue_bulk(struct ovx_mempool *mp, void *const *obj_table,
					       unsigned n)
{
	return ovx_mempool_get_ops(mp->ops_index)->enqueue(mp, obj_table, n);
}

int ovx_mempool_ops_alloc(struct ovx_mempool *mp);
void ovx_mempool_ops_free(struct ovx_mempool *mp);
unsigned ovx_mempool_ops_get_count(const struct ovx_mempool *mp);
/* -ENOTSUP when the handler has no such slot. */
int ovx_mempool_ops_get_capabilities(const struct ovx_mempool *mp, unsigned int *flags);
int ovx_mempool_ops_register_memory_area(const struct ovx_mempool *mp, char *vaddr,
					 ovx_iova_t iova, size_t len);

/* 0; -EEXIST once the store exists; -EINVAL for an unknown name. */
int ovx_mempool_set_ops_byname(struct ovx_mempool *mp, const char *name, void *pool_config);

/* ---- Creation and population ---- */

typedef void(ovx_mempool_obj_cb_t)(struct ovx_mempool *mp, void *opaque, void *obj,
				   unsigned obj_idx);
typedef ovx_mempool_obj_cb_t ovx_mempool_obj_ctor_t;
typedef void(ovx_mempool_mem_cb_t)(struct ovx_mempool *mp, void *opaque,
				   struct ovx_mempool_memhdr *memhdr, unsigned mem_idx);
typedef void(ovx_mempool_ctor_t)(struct ovx_mempool *mp, void *arg);

struct ovx_mempool *ovx_mempool_create_empty(const char *name, unsigned n, unsigned elt_size,
					     unsigned cache_size, unsigned private_data_size,
					     int socket_id, unsigned flags);
struct ovx_mempool *ovx_mempool_create(const char *name, unsigned n, unsigned elt_size,
				       unsigned cache_size, unsigned private_data_size,
				       ovx_mempool_ctor_t *mp_init, void *mp_init_arg,
				       ovx_mempool_obj_cb_t *obj_init, void *obj_init_arg,
				       int socket_id, unsigned flags);
struct ovx_mempool *ovx_mempool_xmem_create(const char *name, unsigned n, unsigned elt_size,
					    unsigned cache_size, unsigned private_data_size,
					    ovx_mempool_ctor_t *mp_init, void *mp_init_arg,
					    ovx_mempool_obj_cb_t *obj_init, void *obj_init_arg,
					    int socket_id, unsigned flags, void *vaddr,
					    const ovx_iova_t iova[], uint32_t pg_num,
					    uint32_t pg_shift);

/* Each returns the number of objects added (populate_default: the pool
 * size) or a negative error number; populate_anon returns 0 on failure. */
int ovx_mempool_populate_default(struct ovx_mempool *mp);
int ovx_mempool_populate_iova(struct ovx_mempool *mp, char *vaddr, ovx_iova_t iova, size_t len,
			      ovx_mempool_memchunk_free_cb_t *free_cb, void *opaque);
int ovx_mempool_populate_phys(struct ovx_mempool *mp, char *vaddr, ovx_phys_addr_t paddr,
			      size_t len, ovx_mempool_memchunk_free_cb_t *free_cb, void *opaque);
int ovx_mempool_populate_iova_tab(struct ovx_mempool *mp, char *vaddr, const ovx_iova_t iova[],
				  uint32_t pg_num, uint32_t pg_shift,
				  ovx_mempool_memchunk_free_cb_t *free_cb, void *opaque);
int ovx_mempool_populate_phys_tab(struct ovx_mempool *mp, char *vaddr,
				  const ovx_phys_addr_t paddr[], uint32_t pg_num,
				  uint32_t pg_shift, ovx_mempool_memchunk_free_cb_t *free_cb,
				  void *opaque);
int ovx_mempool_populate_virt(struct ovx_mempool *mp, char *addr, size_t len, size_t pg_sz,
			      ovx_mempool_memchunk_free_cb_t *free_cb, void *opaque);
int ovx_mempool_populate_anon(struct ovx_mempool *mp);

/* Chunk release callback that frees the zone given as opaque. */
void ovx_mempool_memchunk_mz_free(struct ovx_mempool_memhdr *memhdr, void *opaque);

/* Null is ignored. */
void ovx_mempool_free(struct ovx_mempool *mp);

/* ---- Sizes ---- */

uint32_t ovx_mempool_calc_obj_size(uint32_t elt_size, uint32_t flags,
				   struct ovx_mempool_objsz *sz);
size_t ovx_mempool_xmem_size(uint32_t elt_num, size_t total_elt_sz, uint32_t pg_shift,
			     unsigned int flags);
ssize_t ovx_mempool_xmem_usage(void *vaddr, uint32_t elt_num, size_t total_elt_sz,
			       const ovx_iova_t iova[], uint32_t pg_num, uint32_t pg_shift,
			       unsigned int flags);

/* ---- Inspection ---- */

struct ovx_mempool *ovx_mempool_lookup(const char *name);
void ovx_mempool_walk(void (*func)(struct ovx_mempool *, void *arg), void *arg);
uint32_t ovx_mempool_obj_iter(struct ovx_mempool *mp, ovx_mempool_obj_cb_t *obj_cb,
			      void *obj_cb_arg);
uint32_t ovx_mempool_mem_iter(struct ovx_mempool *mp, ovx_mempool_mem_cb_t *mem_cb,
			      void *mem_cb_arg);
unsigned int ovx_mempool_avail_count(const struct ovx_mempool *mp);
unsigned int ovx_mempool_in_use_count(const struct ovx_mempool *mp);
void ovx_mempool_audit(struct ovx_mempool *mp);
void ovx_mempool_dump(FILE *f, struct ovx_mempool *mp);
void ovx_mempool_list_dump(FILE *f);
/* Object cookies are not kept: no effect. */
void ovx_mempool_check_cookies(const struct ovx_mempool *mp, void *const *obj_table_const,
			       unsigned n, int free);

/* ---- Caches ---- */

/* A cache owned by the caller (threads without an lcore); size 1 to 512,
 * else null with ovx_errno EINVAL. */
struct ovx_mempool_cache *ovx_mempool_cache_create(uint32_t size, int socket_id);
void ovx_mempool_cache_free(struct ovx_mempool_cache *cache);

/* The lcore's own cache; null when the pool has no caches or the id is 16
 * or more (threads without an lcore read the unsigned form of -1). */
static inline struct ovx_mempool_cache *ovx_mempool_default_cache(struct ovx_mempool *mp,
								  unsigned lcore_id)
{
	if (mp->cache_size == 0)
		return nullptr;
	if (lcore_id >= OVX_MAX_LCORE)
		return nullptr;
	return &mp->local_cache[lcore_id];
}

/* ---- Objects: the fast path ---- */

/*
 * A cache's owner alone reads its objects and writes its length, but the
 * counting and dump functions add the lengths of every cache from other
 * threads: the owner publishes the length with a single (relaxed) store,
 * which costs nothing over a plain one, and they read it the same way.
 */
static inline void ovx_mempool_cache_set_len(struct ovx_mempool_cache *cache, uint32_t len)
{
	__atomic_store_n(&cache->len, len, __ATOMIC_RELAXED);
}

static inline uint32_t ovx_mempool_cache_len(const struct ovx_mempool_cache *cache)
{
	return __atomic_load_n(&cache->len, __ATOMIC_RELAXED);
}

/*
 * Puts n objects. Above 512 objects (or without a cache) they go straight
 * to the handler. Otherwise they are appended to the cache; once it holds
 * flushthresh or more, everything above the first `size` goes to the
 * handler in one batch. A full store is not reported.
 */
static inline void ovx_mempool_generic_put(struct ovx_mempool *mp, void *const *obj_table,
					   unsigned n, struct ovx_mempool_cache *cache)
{
	if (unlikely(cache == nullptr || n > OVX_MEMPOOL_CACHE_MAX_SIZE)) {
		ovx_mempool_ops_enqueue_bulk(mp, obj_table, n);
		return;
	}
	uint32_t len = cache->len;
	void **cache_objs = &cache->objs[len];
	for (unsigned i = 0; i < n; i++)
		cache_objs[i] = obj_table[i];
	len += n;
	if (len >= cache->flushthresh) {
		ovx_mempool_ops_enqueue_bulk(mp, &cache->objs[cache->size], len - cache->size);
		len = cache->size;
	}
	ovx_mempool_cache_set_len(cache, len);
}

/*
 * Gets n objects, all or none: 0, or the handler's negative result with
 * nothing taken. n at or above the cache size goes straight to the handler.
 * A cache holding fewer than n refills with n + (size - len) objects; when
 * the handler cannot give that many, n are taken straight from it. Objects
 * come out most recently put first.
 */
static inline int ovx_mempool_generic_get(struct ovx_mempool *mp, void **obj_table, unsigned n,
					  struct ovx_mempool_cache *cache)
{
	if (unlikely(cache == nullptr || n >= cache->size))
		return ovx_mempool_ops_dequeue_bulk(mp, obj_table, n);

	uint32_t len = cache->len;
	if (len < n) {
		uint32_t req = n + (cache->size - len);
		int ret = ovx_mempool_ops_dequeue_bulk(mp, &cache->objs[len], req);
		if (unlikely(ret < 0))
			return ovx_mempool_ops_dequeue_bulk(mp, obj_table, n);
		len += req;
	}
	void **top = &cache->objs[len - 1];
	for (unsigned k = 0; k < n; k++)
		obj_table[k] = top[-(ptrdiff_t)k];
	ovx_mempool_cache_set_len(cache, len - n);
	return 0;
}

static inline void ovx_mempool_put_bulk(struct ovx_mempool *mp, void *const *obj_table,
					unsigned n)
{
	ovx_mempool_generic_put(mp, obj_table, n, ovx_mempool_default_cache(mp, ovx_lcore_id()));
}

/*
 * The single-object calls test the pool's cache size (on the record's line
 * they read anyway) in place of the default cache and its own size: every
 * lcore cache of a pool has the pool's size. Anything but the plain case
 * goes to an out-of-line call, which keeps the caller's loop small and its
 * registers free.
 */
static inline __attribute__((noinline, cold)) void ovx_mempool_put_one_slow(struct ovx_mempool *mp,
									void *obj)
{
	ovx_mempool_generic_put(mp, &obj, 1, ovx_mempool_default_cache(mp, ovx_lcore_id()));
}

static inline __attribute__((noinline, cold)) int ovx_mempool_get_one_slow(struct ovx_mempool *mp,
								       void **obj_p)
{
	return ovx_mempool_generic_get(mp, obj_p, 1, ovx_mempool_default_cache(mp, ovx_lcore_id()));
}

/* One object: straight onto the cache while that stays below its flush
 * threshold, else as a put of one. */
static inline void ovx_mempool_put(struct ovx_mempool *mp, void *obj)
{
	const unsigned lcore_id = ovx_lcore_id();

	if (likely(mp->cache_size != 0 && lcore_id < OVX_MAX_LCORE)) {
		struct ovx_mempool_cache *cache = &mp->local_cache[lcore_id];
		const uint32_t len = cache->len;
		if (likely(len + 1 < cache->flushthresh)) {
			cache->objs[len] = obj;
			ovx_mempool_cache_set_len(cache, len + 1);
			return;
		}
	}
	ovx_mempool_put_one_slow(mp, obj);
}

static inline int ovx_mempool_get_bulk(struct ovx_mempool *mp, void **obj_table, unsigned n)
{
	return ovx_mempool_generic_get(mp, obj_table, n,
				       ovx_mempool_default_cache(mp, ovx_lcore_id()));
}

/* One object: the cache's top one when it has one, else as a get of one
 * (a cache of size 1 never serves a get of one). */
static inline int ovx_mempool_get(struct ovx_mempool *mp, void **obj_p)
{
	const unsigned lcore_id = ovx_lcore_id();

	if (likely(mp->cache_size > 1 && lcore_id < OVX_MAX_LCORE)) {
		struct ovx_mempool_cache *cache = &mp->local_cache[lcore_id];
		const uint32_t len = cache->len;
		if (likely(len != 0)) {
			*obj_p = cache->objs[len - 1];
			ovx_mempool_cache_set_len(cache, len - 1);
			return 0;
		}
	}
	return ovx_mempool_get_one_slow(mp, obj_p);
}

/* Generic get and put with the calling lcore's cache (drivers' names). */
static inline int ovx_mempool_take_objects(struct ovx_mempool *mp, void **obj_table, unsigned n)
{
	return ovx_mempool_get_bulk(mp, obj_table, n);
}

static inline void ovx_mempool_return_objects(struct ovx_mempool *mp, void *const *obj_table,
					      unsigned n)
{
	ovx_mempool_put_bulk(mp, obj_table, n);
}

static inline struct ovx_mempool_objhdr *ovx_mempool_get_header(void *obj)
{
	return (struct ovx_mempool_objhdr *)OVX_PTR_SUB(obj, sizeof(struct ovx_mempool_objhdr));
}

static inline struct ovx_mempool *ovx_mempool_from_obj(void *obj)
{
	return ovx_mempool_get_header(obj)->mp;
}

static inline ovx_iova_t ovx_mempool_virt2iova(const void *elt)
{
	return ovx_mempool_get_header((void *)(uintptr_t)elt)->iova;
}

static inline void *ovx_mempool_get_priv(struct ovx_mempool *mp)
{
	size_t off = sizeof(*mp);
	if (mp->cache_size != 0)
		off += sizeof(struct ovx_mempool_cache) * OVX_MAX_LCORE;
	return OVX_PTR_ADD(mp, off);
}

#ifdef __cplusplus
}
#endif

#endif /* OVX_MEMPOOL_H */
