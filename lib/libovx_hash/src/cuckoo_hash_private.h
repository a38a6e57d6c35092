/*
 * The cuckoo table's records. Everything here lives in hugepage memory that
 * every process of the run maps at the same address.
 *
 *   ovx_hash (192 bytes)                   buckets (bucket count x 128)
 *   +--------------------------+           +--------------------------+
 *   | name, entries, buckets   |  line 0   | sig_current[8]  key_idx[8]|
 *   | free_slots ring, caches  |  line 1   | sig_alt[8]      flag[8]   |
 *   +--------------------------+           +--------------------------+
 *   | key_len ... buckets      |  line 2: everything a lookup reads
 *   +--------------------------+
 *
 *   key store: slot 0 (all zero, never handed out), slot 1, ... each
 *   key_len + 16 bytes: a data word, then the key's bytes.
 *
 *   moved-out bits: one bit per bucket, in 64-bit words directly behind
 *   the bucket array (same allocation). Bit b is set before an entry
 *   leaves bucket b for its alternative bucket and cleared only by reset.
 *   A key sits in its secondary bucket only after it was pushed out of its
 *   primary one, so with its primary bucket's bit clear a lookup that
 *   misses there has its answer without reading the secondary bucket.
 *   Writer: the adder (displacement) and reset; readers: lookups.
 *
 * Writers: the (serialised) adder, deleter and reset. Readers: lookups,
 * iteration and get-key, without locks.
 */
#ifndef CUCKOO_HASH_PRIVATE_H
#define CUCKOO_HASH_PRIVATE_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_eal.h"
#include "ovx_hash.h"
#include "ovx_spinlock.h"

struct ovx_ring;

#define OVX_HASH_LCORE_CACHE_SIZE 64
#define OVX_HASH_MAX_PUSHES 100
#define OVX_HASH_SIG_ALT_MULT 0x5BD1E995U

/* Compare index: 0 custom, 1..8 keys of 16..128 bytes, 9 memcmp. */
enum ovx_hash_cmp_idx {
	OVX_HASH_CMP_CUSTOM = 0,
	OVX_HASH_CMP_K16,
	OVX_HASH_CMP_K32,
	OVX_HASH_CMP_K48,
	OVX_HASH_CMP_K64,
	OVX_HASH_CMP_K80,
	OVX_HASH_CMP_K96,
	OVX_HASH_CMP_K112,
	OVX_HASH_CMP_K128,
	OVX_HASH_CMP_MEMCMP,
	OVX_HASH_CMP_NUM
};

/* Add modes. */
enum {
	OVX_HASH_ADD_SINGLE_WRITER = 0,
	OVX_HASH_ADD_WRITER_LOCK = 1,  /* concurrent adds behind the spin lock */
	OVX_HASH_ADD_WRITER_CACHE = 2, /* per-lcore caches, adds serialised by callers */
};

/* A key slot: the data word, then the key. */
struct ovx_cuckoo_key_slot {
	void *pdata;
	uint8_t key[];
};

/* Entry i: (sig_current[i], key_idx[i], sig_alt[i], flag[i]); key_idx 0 is an
 * empty entry. flag[i] is set only while a displacement runs through it. */
struct alignas(64) ovx_cuckoo_bucket {
	uint32_t sig_current[OVX_HASH_BUCKET_ENTRIES];
	uint32_t key_idx[OVX_HASH_BUCKET_ENTRIES];
	uint32_t sig_alt[OVX_HASH_BUCKET_ENTRIES];
	uint8_t flag[OVX_HASH_BUCKET_ENTRIES];
};

/* One lcore's free key slots, used last in, first out. */
struct alignas(64) ovx_cuckoo_slot_cache {
	uint32_t len;
	void *objs[OVX_HASH_LCORE_CACHE_SIZE]; /* key-slot indices */
};

struct ovx_hash {
	char name[OVX_HASH_NAMESIZE];
	uint32_t entries;
	uint32_t num_buckets;
	struct ovx_ring *free_slots;
	uint8_t hw_trans_mem_support; /* per-lcore caches present */
	struct ovx_cuckoo_slot_cache *local_free_slots; /* OVX_MAX_LCORE, or null */
	uint32_t add_key;
	ovx_spinlock_t *multiwriter_lock; /* add mode 1 only */

	/* What lookups read, on a cache line of its own. */
	alignas(64) uint32_t key_len;
	ovx_hash_fn hash_func;
	uint32_t hash_func_init_val;
	ovx_hash_key_cmp_fn ovx_hash_custom_cmp_eq;
	uint32_t cmp_jump_table_idx;
	uint32_t bucket_bitmask;
	uint32_t key_entry_size;
	void *key_store;
	struct ovx_cuckoo_bucket *buckets;
};

static_assert(sizeof(struct ovx_cuckoo_bucket) == 128, "bucket is two cache lines");
static_assert(offsetof(struct ovx_cuckoo_bucket, key_idx) == 32, "bucket layout");
static_assert(offsetof(struct ovx_cuckoo_bucket, sig_alt) == 64, "bucket layout");
static_assert(offsetof(struct ovx_cuckoo_bucket, flag) == 96, "bucket layout");
static_assert(sizeof(struct ovx_cuckoo_slot_cache) % 64 == 0, "cache padded to lines");
static_assert(sizeof(struct ovx_cuckoo_key_slot) == 8, "data word before the key");
static_assert(sizeof(struct ovx_hash) == 192, "table record is 192 bytes");
static_assert(offsetof(struct ovx_hash, entries) == 32, "table layout");
static_assert(offsetof(struct ovx_hash, free_slots) == 40, "table layout");
static_assert(offsetof(struct ovx_hash, key_len) == 128, "lookup fields start a line");
static_assert(offsetof(struct ovx_hash, buckets) == 184, "table layout");

/* Bytes of the moved-out bits of a table of nb buckets. */
static inline size_t ovx_hash_moved_bytes(uint32_t nb)
{
	return ((size_t)nb + 63) / 64 * sizeof(uint64_t);
}

static inline uint64_t *ovx_hash_moved_bits(const struct ovx_hash *h)
{
	return (uint64_t *)(h->buckets + (size_t)h->bucket_bitmask + 1);
}

/* Number of key slots handed out: entries, plus 15 caches' worth. */
static inline uint32_t ovx_hash_num_slots(const struct ovx_hash *h)
{
	return h->entries +
	       (h->hw_trans_mem_support ? (OVX_MAX_LCORE - 1) * OVX_HASH_LCORE_CACHE_SIZE : 0);
}

#endif /* CUCKOO_HASH_PRIVATE_H */
