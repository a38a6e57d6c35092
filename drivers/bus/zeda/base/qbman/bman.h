/*
 * The buffer manager: global initialisation (revision, pool count, the
 * register block of pool thresholds and counts), the per-thread portal
 * with its release ring and management commands, and buffer pools.
 *
 *   bman_global_init();
 *   bman_thread_init();                        // the calling thread's portal
 *   struct bman_pool_params pp = {.flags = BMAN_POOL_DYNAMIC_BPID};
 *   struct bman_pool *pool = bman_new_pool(&pp);
 *   struct bm_buffer b[8];                     // bm_buffer_set64(&b[i], iova)
 *   bman_release(pool, b, 8, 0);
 *   bman_acquire(pool, b, 8, 0);               // 8, or -ENOMEM
 *
 * A portal belongs to one thread and takes no lock; pools are shared and
 * read-only after creation. Every wait on a result is bounded at
 * QMAN_WAIT_TIMEOUT_US (-ETIMEDOUT and a message). Messages go to
 * standard output, flushed.
 */
#ifndef ZEDA_BMAN_H
#define ZEDA_BMAN_H

#include <stdint.h>

#include "bman_regs.h"

struct of_node;

/* A buffer: IO address in bits 0-47, pool id in bits 48-63. */
struct bm_buffer {
	uint64_t opaque;
};

static inline uint64_t bm_buffer_get64(const struct bm_buffer *b) { return b->opaque & BM_BUF_ADDR_MASK; }
static inline void bm_buffer_set64(struct bm_buffer *b, uint64_t addr)
{
	b->opaque = (b->opaque & ~BM_BUF_ADDR_MASK) | (addr & BM_BUF_ADDR_MASK);
}
static inline uint16_t bm_buffer_get_bpid(const struct bm_buffer *b) { return (uint16_t)(b->opaque >> BM_BUF_BPID_SHIFT); }
static inline void bm_buffer_set_bpid(struct bm_buffer *b, uint16_t bpid)
{
	b->opaque = (b->opaque & BM_BUF_ADDR_MASK) | (uint64_t)bpid << BM_BUF_BPID_SHIFT;
}

struct bm_portal_config {
	void *addr_cena;
	void *addr_cinh;
	int cpu;
	int irq;
	uint32_t index;
	uint32_t mask[2];           /* pools watched; all ones: every pool */
};

struct bman_depletion {
	uint64_t state;
	uint64_t state_hi;
};

struct bm_ring_state {
	uint8_t *ring, *cursor;
	uint8_t ci, available, ithresh, vbit;
};

struct bman_portal {
	uint8_t *addr_cena;
	uint8_t *addr_cinh;
	struct bm_ring_state rcr;
	struct {
		uint8_t *cr, *rr;
		uint8_t rridx, vbit;
	} mc;
	uint64_t *pools;            /* [0] watched, [1] last known depletion */
	uint32_t irq_sources;
	uint32_t slowpoll;
	struct bm_portal_config config;
	char irqname[16];
};

#define BMAN_POOL_DYNAMIC_BPID 0x08
#define BMAN_POOL_THRESH 0x10

struct bman_pool_params {
	uint32_t bpid;
	uint32_t flags;
	uint32_t thresholds[4];     /* software entry, software exit, hardware entry, hardware exit */
};

struct bman_pool {
	struct bman_pool_params params;
};

/* The query result with the mask words in processor order. */
struct bm_pool_state {
	uint8_t raw[40];
	uint32_t avail[2];          /* pools 0-31, 32-63: bit 31 - (n % 32) */
	uint8_t raw2[8];
	uint32_t depletion[2];
};

extern uint16_t bman_ip_rev;
extern uint16_t bman_pool_max;

int bman_global_init(void);
int bman_init_ccsr(const struct of_node *node);
int bman_thread_init(void);
int bman_thread_finish(void);
int bman_thread_fd(void);
void bman_thread_irq(void);
struct bman_portal *bman_create_affine_portal(const struct bm_portal_config *c);
const struct bm_portal_config *bman_destroy_affine_portal(void);
uint32_t bman_get_portal_index(void);

struct bman_pool *bman_new_pool(const struct bman_pool_params *params);
void bman_free_pool(struct bman_pool *pool);
const struct bman_pool_params *bman_get_params(const struct bman_pool *pool);
int bman_release(struct bman_pool *pool, const struct bm_buffer *bufs, uint8_t num, uint32_t flags);
int bman_acquire(struct bman_pool *pool, struct bm_buffer *bufs, uint8_t num, uint32_t flags);
int bman_query_pools(struct bm_pool_state *state);
uint32_t bman_query_free_buffers(struct bman_pool *pool);
int bman_update_pool_thresholds(struct bman_pool *pool, const uint32_t *thresholds);
int bman_shutdown_pool(uint32_t bpid);

int bm_pool_set(uint32_t bpid, const uint32_t *thresholds);
int bm_pool_set_hw_threshold(uint32_t bpid, uint32_t low_thresh, uint32_t high_thresh);
uint32_t bm_pool_free_buffers(uint32_t bpid);
/* A count as an 8-bit mantissa | exponent << 8; roundup for exits. */
uint32_t bm_pool_thresh_encode(uint32_t val, int roundup);

#endif /* ZEDA_BMAN_H */
