/*
 * Hash-table summary: 16-bit signatures and set ids in buckets of 16, one
 * cache line each; a key may sit in its primary or its secondary bucket.
 *
 *   bucket (64 bytes): | sigs[0..15] (16 bits each) | sets[0..15] (16 bits each) |
 *
 * An entry with set id 0 is empty (its signature is left in place). Outside
 * cache mode the secondary bucket is primary ^ signature, so an entry's
 * other bucket follows from where it is and its signature alone, and
 * displacement moves entries without their keys. The top bit of a set id
 * marks an entry being pushed during one add.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "ovx_errno.h"
#include "ovx_malloc.h"
#include "ovx_prefetch.h"

#include "member_private.h"

namespace {

using ovx::member::hash_key;

constexpr unsigned ENTRIES = OVX_MEMBER_BUCKET_ENTRIES;
constexpr ovx_member_set_t PUSHED = 0x8000;
constexpr unsigned MAX_PUSHES = 50;

struct bucket {
	uint16_t sigs[ENTRIES];
	ovx_member_set_t sets[ENTRIES];
} __ovx_cache_aligned;

static_assert(sizeof(bucket) == OVX_CACHE_LINE_SIZE, "a bucket is one cache line");

struct position {
	uint16_t sig;
	uint32_t prim;
	uint32_t sec;
};

inline bucket *buckets(const struct ovx_member_setsummary *ss)
{
	return static_cast<bucket *>(ss->table);
}

inline position locate(const struct ovx_member_setsummary *ss, const void *key)
{
	const auto h = hash_key(ss, key);
	position p;
	p.sig = (uint16_t)h.h1;
	p.prim = h.h2 & ss->bucket_mask;
	p.sec = ss->cache ? (h.h2 >> 16) & ss->bucket_mask : (p.prim ^ p.sig) & ss->bucket_mask;
	return p;
}

inline bool search_one(const bucket &b, uint16_t sig, ovx_member_set_t *set_id)
{
#pragma GCC unroll 16
	for (unsigned i = 0; i < ENTRIES; i++) {
		if (b.sigs[i] == sig && b.sets[i] != OVX_MEMBER_NO_MATCH) {
			*set_id = b.sets[i];
			return true;
		}
	}
	return false;
}

/* Appends the bucket's matches to set_ids; true once `max` are written. */
inline bool search_multi(const bucket &b, uint16_t sig, uint32_t *count, uint32_t max,
			 ovx_member_set_t *set_ids)
{
#pragma GCC unroll 16
	for (unsigned i = 0; i < ENTRIES; i++) {
		if (b.sigs[i] == sig && b.sets[i] != OVX_MEMBER_NO_MATCH) {
			set_ids[(*count)++] = b.sets[i];
			if (*count >= max)
				return true;
		}
	}
	return false;
}

inline bool lookup_one(const struct ovx_member_setsummary *ss, const position &p,
		       ovx_member_set_t *set_id)
{
	*set_id = OVX_MEMBER_NO_MATCH;
	const bucket *t = buckets(ss);
	return search_one(t[p.prim], p.sig, set_id) || search_one(t[p.sec], p.sig, set_id);
}

inline uint32_t lookup_multi(const struct ovx_member_setsummary *ss, const position &p,
			     uint32_t max, ovx_member_set_t *set_ids)
{
	const bucket *t = buckets(ss);
	uint32_t count = 0;
	if (!search_multi(t[p.prim], p.sig, &count, max, set_ids))
		search_multi(t[p.sec], p.sig, &count, max, set_ids);
	return count;
}

/* Hashes a burst and prefetches both buckets of every key. */
void locate_bulk(const struct ovx_member_setsummary *ss, const void **keys, uint32_t n,
		 position *pos)
{
	const bucket *t = buckets(ss);
	for (uint32_t i = 0; i < n; i++) {
		pos[i] = locate(ss, keys[i]);
		ovx_prefetch0(&t[pos[i].prim]);
		ovx_prefetch0(&t[pos[i].sec]);
	}
}

int first_empty(const bucket &b)
{
	for (unsigned i = 0; i < ENTRIES; i++)
		if (b.sets[i] == OVX_MEMBER_NO_MATCH)
			return (int)i;
	return -1;
}

inline void store(bucket &b, unsigned i, uint16_t sig, ovx_member_set_t set_id)
{
	b.sigs[i] = sig;
	b.sets[i] = set_id;
}

inline bool try_insert(bucket &b, uint16_t sig, ovx_member_set_t set_id)
{
	const int i = first_empty(b);
	if (i < 0)
		return false;
	store(b, (unsigned)i, sig, set_id);
	return true;
}

/*
 * Frees an entry of the full bucket `bi` by moving one of its entries to
 * that entry's other bucket, pushing entries of that one on in turn if it
 * is full too. Entries move only on the way back from a bucket that had
 * room, so a failed attempt moves none and leaves no mark behind. Returns
 * the freed index, or -ENOSPC.
 */
int make_space_bucket(const struct ovx_member_setsummary *ss, uint32_t bi, unsigned *pushes)
{
	bucket *t = buckets(ss);
	bucket &b = t[bi];
	for (unsigned i = 0; i < ENTRIES; i++) {
		bucket &alt = t[(bi ^ b.sigs[i]) & ss->bucket_mask];
		if (try_insert(alt, b.sigs[i], b.sets[i]))
			return (int)i;
	}
	unsigned i = 0;
	while (i < ENTRIES && (b.sets[i] & PUSHED) != 0)
		i++;
	if (i == ENTRIES)
		return -ENOSPC;
	if (++*pushes > MAX_PUSHES)
		return -ENOSPC;
	const uint32_t ai = (bi ^ b.sigs[i]) & ss->bucket_mask;
	b.sets[i] |= PUSHED;
	const int freed = make_space_bucket(ss, ai, pushes);
	b.sets[i] &= (ovx_member_set_t)~PUSHED;
	if (freed < 0)
		return freed;
	store(t[ai], (unsigned)freed, b.sigs[i], b.sets[i]);
	return (int)i;
}

inline uint64_t rand64()
{
	uint64_t r = (uint64_t)lrand48() << 32;
	return r + (uint64_t)lrand48();
}

} // namespace

int ovx_member_create_ht(struct ovx_member_setsummary *ss,
			 const struct ovx_member_parameters *params)
{
	/* Rounded in 64 bits: a count above 2^31 must not wrap into range. */
	const uint64_t entries = ovx_align64pow2(params->num_keys);
	if (entries < OVX_MEMBER_ENTRIES_MIN || entries > OVX_MEMBER_ENTRIES_MAX) {
		ovx_errno = EINVAL;
		MEMBER_LOG(ERR, "Membership HT create with invalid parameters");
		return -EINVAL;
	}
	const uint32_t num_buckets = (uint32_t)(entries / ENTRIES);
	void *table = ovx_zmalloc_socket(nullptr, (size_t)num_buckets * sizeof(bucket),
					 OVX_CACHE_LINE_SIZE, ss->socket_id);
	if (table == nullptr) {
		MEMBER_LOG(ERR, "memory allocation failed for HT setsummary");
		return -ENOMEM;
	}
	ss->table = table;
	ss->bucket_cnt = num_buckets;
	ss->bucket_mask = num_buckets - 1;
	ss->cache = params->is_cache;
	MEMBER_LOG(DEBUG, "Hash table based filter created, the table has %u entries, %u buckets",
		   (unsigned)entries, num_buckets);
	return 0;
}

int ovx_member_lookup_ht(const struct ovx_member_setsummary *ss, const void *key,
			 ovx_member_set_t *set_id)
{
	return lookup_one(ss, locate(ss, key), set_id) ? 1 : 0;
}

uint32_t ovx_member_lookup_bulk_ht(const struct ovx_member_setsummary *ss, const void **keys,
				   uint32_t num_keys, ovx_member_set_t *set_ids)
{
	position pos[OVX_MEMBER_LOOKUP_BULK_MAX];
	locate_bulk(ss, keys, num_keys, pos);
	uint32_t hits = 0;
	for (uint32_t i = 0; i < num_keys; i++)
		hits += lookup_one(ss, pos[i], &set_ids[i]);
	return hits;
}

uint32_t ovx_member_lookup_multi_ht(const struct ovx_member_setsummary *ss, const void *key,
				    uint32_t max_match_per_key, ovx_member_set_t *set_id)
{
	return lookup_multi(ss, locate(ss, key), max_match_per_key, set_id);
}

uint32_t ovx_member_lookup_multi_bulk_ht(const struct ovx_member_setsummary *ss,
					 const void **keys, uint32_t num_keys,
					 uint32_t max_match_per_key, uint32_t *match_count,
					 ovx_member_set_t *set_ids)
{
	position pos[OVX_MEMBER_LOOKUP_BULK_MAX];
	locate_bulk(ss, keys, num_keys, pos);
	uint32_t hits = 0;
	for (uint32_t i = 0; i < num_keys; i++) {
		match_count[i] = lookup_multi(ss, pos[i], max_match_per_key,
					      &set_ids[(size_t)i * max_match_per_key]);
		hits += match_count[i] != 0;
	}
	return hits;
}

int ovx_member_add_ht(const struct ovx_member_setsummary *ss, const void *key,
		      ovx_member_set_t set_id)
{
	if (set_id == OVX_MEMBER_NO_MATCH || (set_id & PUSHED) != 0)
		return -EINVAL;
	const position p = locate(ss, key);
	bucket *t = buckets(ss);
	if (ss->cache) {
		for (uint32_t bi : {p.prim, p.sec})
			for (unsigned i = 0; i < ENTRIES; i++)
				if (t[bi].sigs[i] == p.sig) {
					t[bi].sets[i] = set_id;
					return 0;
				}
	}
	if (try_insert(t[p.prim], p.sig, set_id) || try_insert(t[p.sec], p.sig, set_id))
		return 0;

	const uint32_t bi = p.sig == 0 ? p.sec : p.prim;
	if (ss->cache) {
		store(t[bi], (unsigned)(rand64() & (ENTRIES - 1)), p.sig, set_id);
		return 1;
	}
	unsigned pushes = 0;
	const int freed = make_space_bucket(ss, bi, &pushes);
	if (freed < 0)
		return freed;
	store(t[bi], (unsigned)freed, p.sig, set_id);
	return 1;
}

int ovx_member_delete_ht(const struct ovx_member_setsummary *ss, const void *key,
			 ovx_member_set_t set_id)
{
	const position p = locate(ss, key);
	bucket *t = buckets(ss);
	for (uint32_t bi : {p.prim, p.sec})
		for (unsigned i = 0; i < ENTRIES; i++)
			if (t[bi].sigs[i] == p.sig && t[bi].sets[i] == set_id) {
				t[bi].sets[i] = OVX_MEMBER_NO_MATCH;
				return 0;
			}
	return -ENOENT;
}

void ovx_member_reset_ht(const struct ovx_member_setsummary *ss)
{
	bucket *t = buckets(ss);
	for (uint32_t b = 0; b < ss->bucket_cnt; b++)
		memset(t[b].sets, 0, sizeof(t[b].sets));
}

void ovx_member_free_ht(struct ovx_member_setsummary *ss)
{
	ovx_free(ss->table);
	ss->table = nullptr;
}
