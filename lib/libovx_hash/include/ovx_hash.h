/*
 * Cuckoo hash tables: fixed-length keys mapped to a dense position (0 to the
 * table's slots - 1, for the caller's own arrays) and an optional data word.
 *
 * Two candidate buckets per key, eight entries per bucket; every entry keeps
 * the key's two 32-bit signatures so that most mismatches and all
 * displacements are decided without touching the key. Tables are named,
 * live in hugepage memory and are listed in "OVX_HASH", so every process of
 * the run finds them by name; the table keeps its hash function's address,
 * which is the same in every process because programs are linked without PIE.
 *
 * Results: a position (0 or more), -ENOSPC (no room), -ENOENT (no such key), -EINVAL for a
 * bulk call of more than OVX_HASH_LOOKUP_BULK_MAX keys.
 *
 * Lookups take no lock and only read. Adds, deletes and resets are serialised
 * by the callers (or, with OVX_HASH_EXTRA_FLAGS_MULTI_WRITER_ADD alone, adds
 * by the table's spin lock); a lookup that overlaps an add or delete of the
 * same buckets may miss a key that is being moved.
 */
#ifndef OVX_HASH_H
#define OVX_HASH_H

#include <stdint.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

#define OVX_HASH_ENTRIES_MAX (1U << 30)
#define OVX_HASH_NAMESIZE 32
#define OVX_HASH_LOOKUP_BULK_MAX 64
#define OVX_HASH_BUCKET_ENTRIES 8

/* Per-lcore free-slot caches (threads without an lcore id use the ring). */
#define OVX_HASH_EXTRA_FLAGS_TRANS_MEM_SUPPORT 0x01
/* Concurrent adds: with a spin lock, or with the caches and no lock. */
#define OVX_HASH_EXTRA_FLAGS_MULTI_WRITER_ADD 0x02

typedef uint32_t (*ovx_hash_fn)(const void *key, uint32_t key_len, uint32_t init_val);
/* 0 when the keys are equal. */
typedef int (*ovx_hash_key_cmp_fn)(const void *key1, const void *key2, size_t key_len);

struct ovx_hash_parameters {
	const char *name;
	uint32_t entries;
	uint32_t reserved;
	uint32_t key_len;
	ovx_hash_fn hash_func;      /* null: ovx_hash_crc */
	uint32_t hash_func_init_val;
	int socket_id;
	uint8_t extra_flag;
};

struct ovx_hash;

/* Null with ovx_errno set (22 bad parameters, 17 name in use, 12 memory). */
struct ovx_hash *ovx_hash_create(const struct ovx_hash_parameters *params);
void ovx_hash_free(struct ovx_hash *h);
/* Null with ovx_errno ENOENT when no table has that name. */
struct ovx_hash *ovx_hash_find_existing(const char *name);
/* Empties the table in place; no other thread may use it meanwhile. */
void ovx_hash_reset(struct ovx_hash *h);
void ovx_hash_set_cmp_func(struct ovx_hash *h, ovx_hash_key_cmp_fn func);

uint32_t ovx_hash_hash(const struct ovx_hash *h, const void *key);

int32_t ovx_hash_add_key(const struct ovx_hash *h, const void *key);
int32_t ovx_hash_add_key_with_hash(const struct ovx_hash *h, const void *key, uint32_t sig);
/* 0 or -ENOSPC. */
int ovx_hash_add_key_data(const struct ovx_hash *h, const void *key, void *data);
int32_t ovx_hash_add_key_with_hash_data(const struct ovx_hash *h, const void *key, uint32_t sig,
					void *data);

int32_t ovx_hash_lookup(const struct ovx_hash *h, const void *key);
int32_t ovx_hash_lookup_with_hash(const struct ovx_hash *h, const void *key, uint32_t sig);
int ovx_hash_lookup_data(const struct ovx_hash *h, const void *key, void **data);
int ovx_hash_lookup_with_hash_data(const struct ovx_hash *h, const void *key, uint32_t sig,
				   void **data);

int32_t ovx_hash_del_key(const struct ovx_hash *h, const void *key);
int32_t ovx_hash_del_key_with_hash(const struct ovx_hash *h, const void *key, uint32_t sig);

/* 0 when the position holds a key, else -ENOENT; *key receives the address of
 * its key bytes. A position beyond the table's slots gives -ENOENT and leaves
 * *key alone. */
int ovx_hash_get_key_with_position(const struct ovx_hash *h, const int32_t position, void **key);

/* Up to 64 keys: 0, positions[i] = position or -ENOENT; -EINVAL for more keys. */
int ovx_hash_lookup_bulk(const struct ovx_hash *h, const void **keys, uint32_t num_keys,
			 int32_t *positions);
/* ovx_hash_lookup_bulk with each key's signature given (ovx_hash_hash's). */
int ovx_hash_lookup_bulk_with_hash(const struct ovx_hash *h, const void **keys, const uint32_t *sigs,
				   uint32_t num_keys, int32_t *positions);
/* Starts fetching the buckets a lookup of each signature reads, so that a
 * caller can overlap those misses with other work before it looks up. */
void ovx_hash_prefetch_buckets(const struct ovx_hash *h, const uint32_t *sigs, uint32_t num_sigs);
/* Then, once those buckets have had time to arrive, starts fetching the
 * stored key each signature's lookup compares first. */
void ovx_hash_prefetch_keys(const struct ovx_hash *h, const uint32_t *sigs, uint32_t num_sigs);
/* Up to 64 keys: the number of hits; bit i of *hit_mask for key i, data[i]
 * its data word (data may be null); -EINVAL for more keys. */
int ovx_hash_lookup_bulk_data(const struct ovx_hash *h, const void **keys, uint32_t num_keys,
			      uint64_t *hit_mask, void *data[]);

/* The next stored key at or after *next (0 to start) in bucket order: its
 * position, key address and data word; -ENOENT at the end. */
int32_t ovx_hash_iterate(const struct ovx_hash *h, const void **key, void **data, uint32_t *next);

/* The compare functions the table picks for keys of 16 to 128 bytes in steps
 * of 16: 0 when equal, 1 otherwise; the length is not read. */
int ovx_hash_k16_cmp_eq(const void *key1, const void *key2, size_t key_len);
int ovx_hash_k32_cmp_eq(const void *key1, const void *key2, size_t key_len);
int ovx_hash_k48_cmp_eq(const void *key1, const void *key2, size_t key_len);
int ovx_hash_k64_cmp_eq(const void *key1, const void *key2, size_t key_len);
int ovx_hash_k80_cmp_eq(const void *key1, const void *key2, size_t key_len);
int ovx_hash_k96_cmp_eq(const void *key1, const void *key2, size_t key_len);
int ovx_hash_k112_cmp_eq(const void *key1, const void *key2, size_t key_len);
int ovx_hash_k128_cmp_eq(const void *key1, const void *key2, size_t key_len);

OVX_EXTERN_C_END

#endif /* OVX_HASH_H */
