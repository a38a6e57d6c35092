/*
 * Set-membership summaries: a compact, probabilistic record of which set
 * each key belongs to. An application creates a named summary, adds keys
 * with a set id (1 and up; 0 means no match) and asks for a key's set id,
 * or all its set ids, one key or a burst of up to 64 keys at a time.
 *
 * Two kinds sit behind one interface:
 *  - OVX_MEMBER_TYPE_HT: a cuckoo table of 16-bit signatures and set ids
 *    (set ids 1 to 32767). Lookups can give the set of another key with the
 *    same signature (a false positive). In cache mode a full pair of
 *    buckets evicts a random entry, so keys can also be forgotten.
 *  - OVX_MEMBER_TYPE_VBF: one Bloom filter per set (1 to 32 sets),
 *    interleaved so that one 32-bit word holds the bit of every set at a
 *    position. No false negatives; false positives at a rate sized at
 *    creation; no delete, only reset.
 *
 * Summaries live in hugepage memory and are listed in "OVX_MEMBER", so
 * every process finds them by name. Creating, finding and freeing take the
 * named-list lock; adds, lookups, deletes and resets take none: while one
 * thread changes a summary no other may use it, lookups alone may run in
 * parallel.
 */
#ifndef OVX_MEMBER_H
#define OVX_MEMBER_H

#include <stdint.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

typedef uint16_t ovx_member_set_t;

#define OVX_MEMBER_NAMESIZE 32
#define OVX_MEMBER_NO_MATCH 0
/* The most keys one bulk call takes. */
#define OVX_MEMBER_LOOKUP_BULK_MAX 64
/* Hash table: entries per bucket, bounds of the rounded entry count, the
 * largest set id. */
#define OVX_MEMBER_BUCKET_ENTRIES 16
#define OVX_MEMBER_ENTRIES_MIN 16
#define OVX_MEMBER_ENTRIES_MAX (1U << 30)
#define OVX_MEMBER_HT_MAX_SET 0x7FFF
/* Bloom filters: the most sets. */
#define OVX_MEMBER_VBF_MAX_SETS 32

enum ovx_member_setsum_type {
	OVX_MEMBER_TYPE_HT = 0,
	OVX_MEMBER_TYPE_VBF = 1,
	OVX_MEMBER_NUM_TYPE
};

struct ovx_member_parameters {
	const char *name;      /* 31 characters of it are kept */
	uint32_t type;         /* enum ovx_member_setsum_type */
	uint8_t is_cache;      /* hash table: cache mode */
	uint32_t num_keys;     /* hash table: entries wanted; Bloom filters: keys expected in all */
	uint32_t key_len;      /* bytes, not 0 */
	uint32_t num_set;      /* Bloom filters: 1, 2, 4, 8, 16 or 32 */
	float false_positive_rate; /* Bloom filters: of the whole vector, in (0, 1] */
	uint32_t prim_hash_seed;
	uint32_t sec_hash_seed;    /* must differ from prim_hash_seed */
	int32_t socket_id;
};

/*
 * The summary record, one 64-byte aligned block of hugepage memory. The
 * type's creator fills its own fields; `table` (buckets or bit array, also
 * hugepage memory) belongs to the record. Written at creation only.
 */
struct ovx_member_setsummary {
	uint32_t type;
	uint32_t key_len;
	uint32_t prim_hash_seed;
	uint32_t sec_hash_seed;
	uint32_t bucket_cnt;  /* hash table: a power of two */
	uint32_t bucket_mask;
	uint8_t cache;        /* hash table: cache mode */
	uint32_t num_set;
	uint32_t bits;        /* Bloom filters: bits per filter, a power of two */
	uint32_t bit_mask;
	uint32_t num_hashes;  /* Bloom filters: positions per key, at least 1 */
	uint32_t mul_shift;   /* log2(num_set) */
	uint32_t div_shift;   /* log2(32 >> mul_shift) */
	void *table;
	int32_t socket_id;
	char name[OVX_MEMBER_NAMESIZE];
} __ovx_cache_aligned;

/*
 * A new summary. Null with ovx_errno EINVAL for null parameters or name,
 * key_len 0, equal seeds, a type other than the two, or parameters the
 * type refuses (hash table: num_keys rounded up to a power of two outside
 * 16 .. 2^30; Bloom filters: a bad num_set, num_keys 0, a rate outside
 * (0, 1] or one that needs no bits or more than 2^31 bits per filter);
 * EEXIST when the name is listed; ENOMEM when memory runs out.
 */
struct ovx_member_setsummary *ovx_member_create(const struct ovx_member_parameters *params);

/* The listed summary of that name (32 characters compared), or null with
 * ovx_errno ENOENT. */
struct ovx_member_setsummary *ovx_member_find_existing(const char *name);

/* Unlists and frees a summary; null, and a pointer that is not a listed
 * summary, are left alone. */
void ovx_member_free(struct ovx_member_setsummary *setsum);

/*
 * Adds a key to set `set_id`. Hash table: 0 stored in a free entry (cache
 * mode: or its entry updated), 1 stored after moving or evicting another
 * entry, -ENOSPC when there is no room (nothing changed). Bloom filters:
 * 0. -EINVAL for a null argument or a set id out of range.
 */
int ovx_member_add(const struct ovx_member_setsummary *setsum, const void *key,
		   ovx_member_set_t set_id);

/* 1 and the key's set id (Bloom filters: the smallest), or 0 and
 * OVX_MEMBER_NO_MATCH; -EINVAL for a null argument. */
int ovx_member_lookup(const struct ovx_member_setsummary *setsum, const void *key,
		      ovx_member_set_t *set_id);

/* Looks up num_keys keys (at most 64): set_ids[i] as for a single lookup;
 * the number of keys found, or -EINVAL for a null array or summary or more
 * than 64 keys. */
int ovx_member_lookup_bulk(const struct ovx_member_setsummary *setsum, const void **keys,
			   uint32_t num_keys, ovx_member_set_t *set_ids);

/* Writes up to max_match_per_key set ids of the key (hash table: primary
 * bucket first; Bloom filters: smallest first) and returns their number;
 * -EINVAL for a null argument or a maximum of 0. */
int ovx_member_lookup_multi(const struct ovx_member_setsummary *setsum, const void *key,
			    uint32_t max_match_per_key, ovx_member_set_t *set_id);

/* For each of num_keys keys (at most 64), its set ids from slot
 * i * max_match_per_key of set_ids on and their number in match_count[i];
 * returns the number of keys with a match, or -EINVAL (as for
 * ovx_member_lookup_multi, or more than 64 keys). */
int ovx_member_lookup_multi_bulk(const struct ovx_member_setsummary *setsum, const void **keys,
				 uint32_t num_keys, uint32_t max_match_per_key,
				 uint32_t *match_count, ovx_member_set_t *set_ids);

/* Hash table only: forgets the key's entry of that set id. 0, -ENOENT when
 * there is none, -EINVAL for a null argument or a Bloom-filter summary. */
int ovx_member_delete(const struct ovx_member_setsummary *setsum, const void *key,
		      ovx_member_set_t set_id);

/* Empties the summary; null is ignored. */
void ovx_member_reset(const struct ovx_member_setsummary *setsum);

OVX_EXTERN_C_END

#endif /* OVX_MEMBER_H */
