/*
 * The "zeda2" pool handler: the free buffers of a packet pool are held by
 * a hardware buffer pool (one DPBP per packet pool), given with release
 * commands and taken with acquire commands through the calling thread's
 * own portal.
 *
 *   ovx_zeda2_bpid_info[bpid]          one entry per buffer-pool id
 *   +-----------+------+---------+
 *   | meta_size | bpid | bp_list |     written at pool creation, before the
 *   +-----------+------+---------+     pool is used; bp_list cleared when it
 *      0          4      8             is freed
 *
 *   hardware buffer address = packet buffer + meta_size (its data room)
 */
#ifndef OVX_ZEDA2_MEMPOOL_H
#define OVX_ZEDA2_MEMPOOL_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_mbuf_layout.h"
#include "ovx_mempool.h"

#ifdef __cplusplus
extern "C" {
#endif

struct zeda2_dpbp_dev;

/* Most buffers one release or acquire command carries. */
#define ZEDA2_MBUF_MAX_ACQ_REL 7
/* What the pool id of an unconfigured pool reads as. */
#define ZEDA2_INVALID_BPID 0xFFF4

struct zeda2_bp_list {
	struct zeda2_bp_list *next;
	struct ovx_mempool *mp;
	int32_t ops_index;
	uint32_t buf_size;
	uint32_t num_bufs;
	uint16_t bpid;
	void *mem_handle; /* always null */
	struct zeda2_dpbp_dev *dpbp_node;
};

struct zeda2_bp_info {
	uint32_t meta_size; /* packet-buffer header + private area */
	uint32_t bpid;
	struct zeda2_bp_list *bp_list; /* null: not configured */
};
static_assert(sizeof(struct zeda2_bp_info) == 16, "bp info layout");
static_assert(offsetof(struct zeda2_bp_info, bp_list) == 8, "bp info layout");

/* 256 entries, allocated by the first pool creation and never freed. */
extern struct zeda2_bp_info *ovx_zeda2_bpid_info;
/* The hardware pools, newest first. */
extern struct zeda2_bp_list *h_bp_list;

/* The pool handler's slots. */
int ovx_hw_mbuf_create_pool(struct ovx_mempool *mp);
void ovx_hw_mbuf_free_pool(struct ovx_mempool *mp);
int ovx_hw_mbuf_free_bulk(struct ovx_mempool *mp, void *const *obj_table, unsigned n);
int ovx_zeda2_mbuf_alloc_bulk(struct ovx_mempool *mp, void **obj_table, unsigned n);
unsigned ovx_hw_mbuf_get_count(const struct ovx_mempool *mp);

/* The pool's buffer-pool id, or ZEDA2_INVALID_BPID with an error. */
uint16_t ovx_zeda2_mbuf_pool_bpid(struct ovx_mempool *mp);
/* The packet buffer of a hardware buffer address, or null with an error. */
struct ovx_mbuf *ovx_zeda2_mbuf_from_buf_addr(struct ovx_mempool *mp, void *buf_addr);

/* What the handler met that the hardware should never do, over the process. */
struct ovx_zeda2_mbuf_stats {
	uint64_t zero_addrs; /* zero addresses in acquire answers, skipped */
	uint64_t lost_bufs;  /* buffers a release could not give back within its limit */
};
void ovx_zeda2_mbuf_stats_get(struct ovx_zeda2_mbuf_stats *out);

#ifdef __cplusplus
}
#endif

#endif /* OVX_ZEDA2_MEMPOOL_H */
