/*
 * The "zeda" pool handler: a packet pool whose free buffers live in a
 * hardware buffer pool (BMan), so the frame manager takes receive buffers
 * from it and gives transmitted ones back without software.
 *
 *   hardware address of a buffer = IO address of the packet buffer
 *                                  + meta_data_size (128 + private size)
 *   packet buffer of an address  = zeda_bp_ptov(info, addr) - meta_data_size
 *
 * ovx_zeda_bpid_info[bpid] is filled when a pool is made and never
 * cleared; each pool's pool_data is a private copy. The phys-to-virt
 * offset is learned by the first free of a pool whose objects lie in one
 * chunk; every writer writes the same value.
 */
#ifndef OVX_ZEDA_MEMPOOL_H
#define OVX_ZEDA_MEMPOOL_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_eal.h"
#include "ovx_memory.h"
#include "ovx_mempool.h"

#ifdef __cplusplus
extern "C" {
#endif

struct bman_pool;

#define ZEDA_MAX_BPID 256
#define ZEDA_MBUF_MAX_ACQ_REL 8
#define ZEDA_MAX_BULK 1024         /* a request must be smaller */
#define ZEDA_MPOOL_SINGLE_SEGMENT 0x01

struct zeda_bp_info {
	struct ovx_mempool *mp;
	struct bman_pool *bp;
	uint32_t bpid;
	uint32_t size;                 /* the pool's element size */
	uint32_t meta_data_size;       /* packet-buffer header + private area */
	int32_t zeda_ops_index;
	int64_t ptov_off;              /* 0 until learned */
	uint8_t flags;
};
#ifdef __cplusplus
static_assert(sizeof(struct zeda_bp_info) == 48, "one table entry is 48 bytes");
#endif

extern struct zeda_bp_info ovx_zeda_bpid_info[ZEDA_MAX_BPID];

/* The IO addresses [lo, hi) of a single-chunk pool's memory, where the
 * learned offset holds; per process, set with the single-segment flag. */
struct ovx_zeda_bp_span {
	uint64_t lo, hi;
};
extern struct ovx_zeda_bp_span ovx_zeda_bp_spans[ZEDA_MAX_BPID];

/* What the handler could not do without losing a buffer, per process. */
struct ovx_zeda_mbuf_stats {
	uint64_t bad_addrs;            /* acquired entries of address 0 or in no segment, skipped */
	uint64_t lost_bufs;            /* buffers BMan never took back */
};
void ovx_zeda_mbuf_stats_get(struct ovx_zeda_mbuf_stats *out);

/* The zeda_bp_info of a pool of this handler, else null. */
static inline struct zeda_bp_info *zeda_pool_bp_info(const struct ovx_mempool *mp)
{
	return (struct zeda_bp_info *)mp->pool_data;
}

/* The virtual address of an IO address through the memory segments (the
 * first holding it, up to the first without memory), or null. */
static inline void *zeda_mem_ptov(uint64_t addr)
{
	const struct ovx_memseg *ms = ovx_eal_get_physmem_layout();
	for (unsigned i = 0; ms != NULL && i < OVX_MAX_MEMSEG && ms[i].addr != NULL; i++)
		if (ms[i].iova != OVX_BAD_IOVA && addr >= ms[i].iova && addr - ms[i].iova < ms[i].len)
			return (uint8_t *)ms[i].addr + (addr - ms[i].iova);
	return NULL;
}

/* The virtual address of a buffer address of the pool, or null: by the
 * learned offset inside the pool's chunk, else through the segments. */
static inline void *zeda_bp_ptov(const struct zeda_bp_info *info, uint64_t addr)
{
	const struct ovx_zeda_bp_span *s = &ovx_zeda_bp_spans[(uint8_t)info->bpid];
	if (info->ptov_off != 0 && addr - s->lo < s->hi - s->lo)
		return (void *)(uintptr_t)(addr + (uint64_t)info->ptov_off);
	return zeda_mem_ptov(addr);
}

#ifdef __cplusplus
}
#endif

#endif /* OVX_ZEDA_MEMPOOL_H */
