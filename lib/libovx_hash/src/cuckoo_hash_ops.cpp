/* Add, lookup, delete and iteration of the cuckoo table. */
#include <errno.h>
#include <string.h>

#include "ovx_lcore.h"
#include "ovx_prefetch.h"
#include "ovx_ring.h"

#include "cuckoo_hash_private.h"
#include "cuckoo_key_cmp.h"
#include "cuckoo_sig_mask.h"
#include "hash_crc_hw_inline.h"
#include "hash_crc_impl.h"
#include "ovx_hash_crc.h"

using namespace ovx::hash;

namespace {

inline uint32_t alt_sig(uint32_t sig)
{
	return sig ^ (((sig >> 12) + 1) * OVX_HASH_SIG_ALT_MULT);
}

/*
 * Key slots are key_len + 16 bytes apart, so for key lengths that are not
 * a multiple of 8 the data word is not aligned: it is read and written
 * bytewise.
 */
inline uint8_t *key_slot(const struct ovx_hash *h, uint32_t idx)
{
	return static_cast<uint8_t *>(h->key_store) + (size_t)idx * h->key_entry_size;
}

inline uint8_t *slot_key(uint8_t *slot)
{
	return slot + offsetof(struct ovx_cuckoo_key_slot, key);
}

inline void *slot_data(const uint8_t *slot)
{
	void *d;
	memcpy(&d, slot, sizeof(d));
	return d;
}

inline void slot_set_data(uint8_t *slot, void *d)
{
	memcpy(slot, &d, sizeof(d));
}

inline struct ovx_cuckoo_bucket *bucket_of(const struct ovx_hash *h, uint32_t sig)
{
	return &h->buckets[sig & h->bucket_bitmask];
}

/* The calling lcore's slot cache; null for a table without caches and for
 * threads without an lcore id (including the unsigned form of -1), which
 * take the ring directly. */
inline struct ovx_cuckoo_slot_cache *lcore_cache(const struct ovx_hash *h)
{
	if (h->local_free_slots == nullptr)
		return nullptr;
	unsigned lcore = ovx_lcore_id();
	return lcore < OVX_MAX_LCORE ? &h->local_free_slots[lcore] : nullptr;
}

/* With caches the ring is shared by every lcore's refills and flushes, so
 * the thread without a cache must use the multi-thread ring operations. */
inline bool ring_shared(const struct ovx_hash *h)
{
	return h->local_free_slots != nullptr;
}

/* A free key-slot index, or 0 when none is left (for this thread). */
inline uint32_t slot_take(const struct ovx_hash *h, struct ovx_cuckoo_slot_cache *c)
{
	if (c != nullptr) {
		if (c->len == 0) {
			c->len = ovx_ring_mc_dequeue_burst(h->free_slots, c->objs,
							   OVX_HASH_LCORE_CACHE_SIZE, nullptr);
			if (c->len == 0)
				return 0;
		}
		return (uint32_t)(uintptr_t)c->objs[--c->len];
	}
	void *obj;
	unsigned n = ring_shared(h) ? ovx_ring_mc_dequeue_bulk(h->free_slots, &obj, 1, nullptr)
				    : ovx_ring_sc_dequeue_bulk(h->free_slots, &obj, 1, nullptr);
	return n ? (uint32_t)(uintptr_t)obj : 0;
}

/* Gives back a slot just taken by slot_take (there is room in the cache). */
inline void slot_untake(const struct ovx_hash *h, struct ovx_cuckoo_slot_cache *c, uint32_t idx)
{
	void *obj = (void *)(uintptr_t)idx;
	if (c != nullptr)
		c->objs[c->len++] = obj;
	else if (ring_shared(h))
		ovx_ring_mp_enqueue_bulk(h->free_slots, &obj, 1, nullptr);
	else
		ovx_ring_sp_enqueue_bulk(h->free_slots, &obj, 1, nullptr);
}

/* Returns the slot of a deleted key; a full cache first goes to the ring. */
inline void slot_free(const struct ovx_hash *h, struct ovx_cuckoo_slot_cache *c, uint32_t idx)
{
	if (c != nullptr && c->len == OVX_HASH_LCORE_CACHE_SIZE) {
		unsigned n = ovx_ring_mp_enqueue_burst(h->free_slots, c->objs, c->len, nullptr);
		c->len -= n;
		memmove(c->objs, c->objs + n, c->len * sizeof(c->objs[0]));
	}
	slot_untake(h, c, idx);
}

inline void entry_set(struct ovx_cuckoo_bucket *b, unsigned i, uint32_t cur, uint32_t alt,
		      uint32_t idx)
{
	b->sig_current[i] = cur;
	b->sig_alt[i] = alt;
	b->key_idx[i] = idx;
}

inline uint32_t bucket_index(const struct ovx_hash *h, const struct ovx_cuckoo_bucket *b)
{
	return (uint32_t)(b - h->buckets);
}

/* Whether an entry has ever left bucket bi (see ovx_hash_moved_bits). A
 * lookup racing a displacement may miss the key being moved anyway, so
 * the read needs no ordering against the bucket's. */
inline bool moved_out(const struct ovx_hash *h, uint32_t bi)
{
	return (__atomic_load_n(&ovx_hash_moved_bits(h)[bi / 64], __ATOMIC_RELAXED) >> (bi % 64)) & 1;
}

/* Moves entry i of b into entry j of its alternative bucket `to`; the
 * signatures swap roles there. b's moved-out bit is published first, so a
 * lookup that sees the entry gone from b also reads the secondary bucket. */
inline void entry_move(const struct ovx_hash *h, struct ovx_cuckoo_bucket *b, unsigned i,
		       struct ovx_cuckoo_bucket *to, unsigned j)
{
	const uint32_t bi = bucket_index(h, b);
	uint64_t *w = &ovx_hash_moved_bits(h)[bi / 64];
	const uint64_t bit = 1ULL << (bi % 64);
	if (!(__atomic_load_n(w, __ATOMIC_RELAXED) & bit))
		__atomic_store_n(w, __atomic_load_n(w, __ATOMIC_RELAXED) | bit, __ATOMIC_RELEASE);
	entry_set(to, j, b->sig_alt[i], b->sig_current[i], b->key_idx[i]);
}

inline int first_empty(const struct ovx_cuckoo_bucket *b)
{
	for (unsigned i = 0; i < OVX_HASH_BUCKET_ENTRIES; i++)
		if (b->key_idx[i] == 0)
			return (int)i;
	return -1;
}

/*
 * Empties one entry of the full bucket b and returns its index, or -ENOSPC. A
 * direct move of any of the eight entries is tried before one path is
 * followed; the flags keep a path from running through an entry already
 * being pushed, and the counter bounds the whole search. Entries move only
 * along a path that has succeeded, so a failure changes nothing.
 */
int make_space_bucket(const struct ovx_hash *h, struct ovx_cuckoo_bucket *b, unsigned *pushes)
{
	for (unsigned i = 0; i < OVX_HASH_BUCKET_ENTRIES; i++) {
		struct ovx_cuckoo_bucket *next = bucket_of(h, b->sig_alt[i]);
		int j = first_empty(next);
		if (j >= 0) {
			entry_move(h, b, i, next, (unsigned)j);
			return (int)i;
		}
	}
	unsigned i = 0;
	while (i < OVX_HASH_BUCKET_ENTRIES && b->flag[i] != 0)
		i++;
	if (i == OVX_HASH_BUCKET_ENTRIES)
		return -ENOSPC;
	if (++*pushes > OVX_HASH_MAX_PUSHES)
		return -ENOSPC;

	struct ovx_cuckoo_bucket *next = bucket_of(h, b->sig_alt[i]);
	b->flag[i] = 1;
	int r = make_space_bucket(h, next, pushes);
	b->flag[i] = 0;
	if (r < 0)
		return r;
	entry_move(h, b, i, next, (unsigned)r);
	return (int)i;
}

/* The stored key of (sig, alt) in bucket b, searched as an add does. */
inline int find_in_bucket(const struct ovx_hash *h, const struct ovx_cuckoo_bucket *b,
			  const void *key, uint32_t cur, uint32_t alt)
{
	for (unsigned i = 0; i < OVX_HASH_BUCKET_ENTRIES; i++) {
		if (b->sig_current[i] == cur && b->sig_alt[i] == alt && b->key_idx[i] != 0 &&
		    key_cmp(h, key, slot_key(key_slot(h, b->key_idx[i]))) == 0)
			return (int)i;
	}
	return -1;
}

class writer_lock {
public:
	explicit writer_lock(const struct ovx_hash *h)
		: lock_(h->add_key == OVX_HASH_ADD_WRITER_LOCK ? h->multiwriter_lock : nullptr)
	{
		if (lock_)
			ovx_spinlock_lock(lock_);
	}
	~writer_lock()
	{
		if (lock_)
			ovx_spinlock_unlock(lock_);
	}
	writer_lock(const writer_lock &) = delete;
	writer_lock &operator=(const writer_lock &) = delete;

private:
	ovx_spinlock_t *lock_;
};

int32_t add_key_with_hash(const struct ovx_hash *h, const void *key, uint32_t sig, void *data)
{
	uint32_t alt = alt_sig(sig);
	struct ovx_cuckoo_bucket *prim = bucket_of(h, sig);
	struct ovx_cuckoo_bucket *sec = bucket_of(h, alt);
	ovx_prefetch0(prim);
	ovx_prefetch0(sec);

	writer_lock guard(h);
	struct ovx_cuckoo_slot_cache *cache = lcore_cache(h);

	/* The slot is taken before the key is looked for: with none free even
	 * a key already stored gets -ENOSPC. */
	uint32_t n = slot_take(h, cache);
	if (n == 0)
		return -ENOSPC;

	/* An existing key keeps its position; only its data word changes. */
	struct ovx_cuckoo_bucket *found_b = prim;
	int i = find_in_bucket(h, prim, key, sig, alt);
	if (i < 0) {
		found_b = sec;
		i = find_in_bucket(h, sec, key, alt, sig);
	}
	if (i >= 0) {
		slot_untake(h, cache, n);
		uint32_t idx = found_b->key_idx[i];
		slot_set_data(key_slot(h, idx), data);
		return (int32_t)idx - 1;
	}

	uint8_t *k = key_slot(h, n);
	slot_set_data(k, data);
	memcpy(slot_key(k), key, h->key_len);

	/* Only the primary bucket takes new keys directly. */
	int e = first_empty(prim);
	if (e < 0) {
		unsigned pushes = 0;
		e = make_space_bucket(h, prim, &pushes);
		if (e < 0) {
			slot_untake(h, cache, n);
			return -ENOSPC;
		}
	}
	entry_set(prim, (unsigned)e, sig, alt, n);
	return (int32_t)n - 1;
}

/* 8-bit mask of the entries of b whose current signature is sig. */
inline unsigned sig_mask(const struct ovx_cuckoo_bucket *b, uint32_t sig)
{
	return sig_mask8(b->sig_current, sig);
}

/* 0 when key equals the stored key: with `blocks` 16-byte blocks known at
 * compile time the compare is inlined straight-line, with 0 it goes by the
 * table's compare index. */
template <unsigned blocks>
inline int key_cmp_n(const struct ovx_hash *h, const void *key, const void *stored)
{
	if constexpr (blocks != 0)
		return key_blocks_cmp<blocks>(key, stored);
	else
		return key_cmp(h, key, stored);
}

/* The first entry of b in mask m that holds a key equal to key, or -1. */
template <unsigned blocks>
inline int match_in(const struct ovx_hash *h, const struct ovx_cuckoo_bucket *b, unsigned m,
		    const void *key)
{
	for (; m != 0; m &= m - 1) {
		const unsigned i = (unsigned)__builtin_ctz(m);
		const uint32_t idx = b->key_idx[i];
		if (__builtin_expect(idx != 0, 1) &&
		    __builtin_expect(key_cmp_n<blocks>(h, key, slot_key(key_slot(h, idx))) == 0, 1))
			return (int)i;
	}
	return -1;
}

inline int32_t found(const struct ovx_hash *h, const struct ovx_cuckoo_bucket *b, int i,
		     void **data)
{
	const uint32_t idx = b->key_idx[i];
	if (data != nullptr)
		*data = slot_data(key_slot(h, idx));
	return (int32_t)idx - 1;
}

/* The secondary bucket's part of a lookup, out of the hit path: reached
 * only when the primary bucket has no such key and has had entries pushed
 * out. */
template <unsigned blocks>
__attribute__((noinline)) int32_t lookup_secondary(const struct ovx_hash *h, const void *key,
						    uint32_t sig, void **data)
{
	const uint32_t alt = alt_sig(sig);
	const struct ovx_cuckoo_bucket *sec = bucket_of(h, alt);
	for (unsigned m = sig_mask(sec, alt); m != 0; m &= m - 1) {
		const unsigned j = (unsigned)__builtin_ctz(m);
		if (sec->sig_alt[j] == sig && sec->key_idx[j] != 0 &&
		    key_cmp_n<blocks>(h, key, slot_key(key_slot(h, sec->key_idx[j]))) == 0)
			return found(h, sec, (int)j, data);
	}
	return -ENOENT;
}

/*
 * A hit reads the primary bucket's first line, then the key slot, and
 * nothing else; lookups issued back to back overlap only as far as the
 * processor's window holds several of them, so the hit path is kept short:
 * the compare inlined for the key size, no calls, the secondary bucket's
 * search out of line.
 */
template <unsigned blocks>
inline int32_t lookup_with_hash_n(const struct ovx_hash *h, const void *key, uint32_t sig,
				  void **data)
{
	/* The secondary bucket can hold the key only when an entry has been
	 * pushed out of the primary one; otherwise a miss there is the answer
	 * and the secondary bucket is neither fetched nor read. When it is
	 * needed its first line is fetched alongside the primary, so the two
	 * misses overlap; its second line (the alternative signatures) is read
	 * only behind a matching current signature. */
	const uint32_t pi = sig & h->bucket_bitmask;
	const struct ovx_cuckoo_bucket *b = &h->buckets[pi];
	const bool may_be_sec = moved_out(h, pi);
	if (__builtin_expect(may_be_sec, 0))
		ovx_prefetch0(bucket_of(h, alt_sig(sig)));
	const int i = match_in<blocks>(h, b, sig_mask(b, sig), key);
	if (__builtin_expect(i >= 0, 1))
		return found(h, b, i, data);
	if (!may_be_sec)
		return -ENOENT;
	return lookup_secondary<blocks>(h, key, sig, data);
}

inline int32_t lookup_with_hash(const struct ovx_hash *h, const void *key, uint32_t sig,
				void **data)
{
	switch (h->cmp_jump_table_idx) {
	case OVX_HASH_CMP_K16: return lookup_with_hash_n<1>(h, key, sig, data);
	case OVX_HASH_CMP_K32: return lookup_with_hash_n<2>(h, key, sig, data);
	case OVX_HASH_CMP_K48: return lookup_with_hash_n<3>(h, key, sig, data);
	case OVX_HASH_CMP_K64: return lookup_with_hash_n<4>(h, key, sig, data);
	default: return lookup_with_hash_n<0>(h, key, sig, data);
	}
}

/* A lookup that hashes as well: with the table's default hash on a
 * processor with CRC32C instructions and a key of `blocks` 16-byte blocks,
 * the hash is the same CRC-32C computed inline, in the caller's path,
 * instead of through the table's function pointer. */
template <unsigned blocks>
OVX_HASH_CRC_TARGET int32_t lookup_crc_n(const struct ovx_hash *h, const void *key, void **data)
{
	const uint32_t sig = crc32c_hw_inline(key, blocks * 16, h->hash_func_init_val);
	return lookup_with_hash_n<blocks>(h, key, sig, data);
}

inline int32_t lookup_key(const struct ovx_hash *h, const void *key, void **data)
{
	if (h->hash_func == ovx_hash_crc && crc32_alg == CRC32_HW) {
		switch (h->cmp_jump_table_idx) {
		case OVX_HASH_CMP_K16: return lookup_crc_n<1>(h, key, data);
		case OVX_HASH_CMP_K32: return lookup_crc_n<2>(h, key, data);
		case OVX_HASH_CMP_K48: return lookup_crc_n<3>(h, key, data);
		case OVX_HASH_CMP_K64: return lookup_crc_n<4>(h, key, data);
		default: break;
		}
	}
	return lookup_with_hash(h, key, h->hash_func(key, h->key_len, h->hash_func_init_val), data);
}

int32_t del_key_with_hash(const struct ovx_hash *h, const void *key, uint32_t sig)
{
	uint32_t alt = alt_sig(sig);
	struct ovx_cuckoo_bucket *cand[2] = {bucket_of(h, sig), bucket_of(h, alt)};
	uint32_t want[2] = {sig, alt};
	for (unsigned c = 0; c < 2; c++) {
		struct ovx_cuckoo_bucket *b = cand[c];
		for (unsigned i = 0; i < OVX_HASH_BUCKET_ENTRIES; i++) {
			uint32_t idx = b->key_idx[i];
			if (b->sig_current[i] != want[c] || idx == 0 ||
			    key_cmp(h, key, slot_key(key_slot(h, idx))) != 0)
				continue;
			b->sig_current[i] = 0;
			b->sig_alt[i] = 0;
			slot_free(h, lcore_cache(h), idx);
			b->key_idx[i] = 0;
			return (int32_t)idx - 1;
		}
	}
	return -ENOENT;
}

/*
 * Hashing, signature matching and key comparison run as separate passes
 * over all keys, so the memory latency of one key overlaps with the work
 * on the others: a key's buckets are fetched as soon as its signature is
 * known, while the later keys are hashed, and its key slot as soon as its
 * bucket has been matched. The compare is inlined for the key size, as in
 * single lookups.
 */
template <unsigned blocks>
void lookup_bulk_n(const struct ovx_hash *h, const void **keys, const uint32_t *sigs, uint32_t num_keys,
		   int32_t *positions, uint64_t *hit_mask, void *data[])
{
	uint32_t prim_sig[OVX_HASH_LOOKUP_BULK_MAX], sec_sig[OVX_HASH_LOOKUP_BULK_MAX];
	const struct ovx_cuckoo_bucket *prim[OVX_HASH_LOOKUP_BULK_MAX];
	const struct ovx_cuckoo_bucket *sec[OVX_HASH_LOOKUP_BULK_MAX];
	unsigned prim_hits[OVX_HASH_LOOKUP_BULK_MAX], sec_hits[OVX_HASH_LOOKUP_BULK_MAX];
	uint64_t hits = 0;

	for (uint32_t i = 0; i < num_keys && i < 4; i++)
		ovx_prefetch0(keys[i]);
	for (uint32_t i = 0; i < num_keys; i++) {
		if (i + 4 < num_keys)
			ovx_prefetch0(keys[i + 4]);
		prim_sig[i] = sigs != nullptr ? sigs[i] : h->hash_func(keys[i], h->key_len, h->hash_func_init_val);
		sec_sig[i] = alt_sig(prim_sig[i]);
		prim[i] = bucket_of(h, prim_sig[i]);
		ovx_prefetch0(prim[i]);
		/* No secondary bucket where none can hold the key: its mask
		 * stays empty, as its compare would have found nothing. */
		sec[i] = moved_out(h, bucket_index(h, prim[i])) ? bucket_of(h, sec_sig[i]) : nullptr;
		if (sec[i] != nullptr)
			ovx_prefetch0(sec[i]);
	}
	for (uint32_t i = 0; i < num_keys; i++) {
		prim_hits[i] = sig_mask(prim[i], prim_sig[i]);
		sec_hits[i] = sec[i] != nullptr ? sig_mask(sec[i], sec_sig[i]) : 0;
		if (prim_hits[i])
			ovx_prefetch0(key_slot(h, prim[i]->key_idx[__builtin_ctz(prim_hits[i])]));
		else if (sec_hits[i])
			ovx_prefetch0(key_slot(h, sec[i]->key_idx[__builtin_ctz(sec_hits[i])]));
	}
	for (uint32_t i = 0; i < num_keys; i++) {
		positions[i] = -ENOENT;
		const struct ovx_cuckoo_bucket *bs[2] = {prim[i], sec[i]};
		unsigned masks[2] = {prim_hits[i], sec_hits[i]};
		for (unsigned c = 0; c < 2 && positions[i] < 0; c++) {
			for (unsigned m = masks[c]; m != 0; m &= m - 1) {
				uint32_t idx = bs[c]->key_idx[__builtin_ctz(m)];
				uint8_t *k = key_slot(h, idx);
				/* Slot 0 is the all-zero dummy: compared, never a hit. */
				if (key_cmp_n<blocks>(h, keys[i], slot_key(k)) != 0 || idx == 0)
					continue;
				positions[i] = (int32_t)idx - 1;
				hits |= 1ULL << i;
				if (data != nullptr)
					data[i] = slot_data(k);
				break;
			}
		}
	}
	if (hit_mask != nullptr)
		*hit_mask = hits;
}

/* sigs null: each key hashed with the table's function. */
void lookup_bulk(const struct ovx_hash *h, const void **keys, const uint32_t *sigs, uint32_t num_keys,
		 int32_t *positions, uint64_t *hit_mask, void *data[])
{
	switch (h->cmp_jump_table_idx) {
	case OVX_HASH_CMP_K16: return lookup_bulk_n<1>(h, keys, sigs, num_keys, positions, hit_mask, data);
	case OVX_HASH_CMP_K32: return lookup_bulk_n<2>(h, keys, sigs, num_keys, positions, hit_mask, data);
	case OVX_HASH_CMP_K48: return lookup_bulk_n<3>(h, keys, sigs, num_keys, positions, hit_mask, data);
	case OVX_HASH_CMP_K64: return lookup_bulk_n<4>(h, keys, sigs, num_keys, positions, hit_mask, data);
	default: return lookup_bulk_n<0>(h, keys, sigs, num_keys, positions, hit_mask, data);
	}
}

} // namespace

uint32_t ovx_hash_hash(const struct ovx_hash *h, const void *key)
{
	return h->hash_func(key, h->key_len, h->hash_func_init_val);
}

int32_t ovx_hash_add_key(const struct ovx_hash *h, const void *key)
{
	return add_key_with_hash(h, key, ovx_hash_hash(h, key), nullptr);
}

int32_t ovx_hash_add_key_with_hash(const struct ovx_hash *h, const void *key, uint32_t sig)
{
	return add_key_with_hash(h, key, sig, nullptr);
}

int ovx_hash_add_key_data(const struct ovx_hash *h, const void *key, void *data)
{
	int32_t r = add_key_with_hash(h, key, ovx_hash_hash(h, key), data);
	return r >= 0 ? 0 : r;
}

int32_t ovx_hash_add_key_with_hash_data(const struct ovx_hash *h, const void *key, uint32_t sig,
					void *data)
{
	int32_t r = add_key_with_hash(h, key, sig, data);
	return r >= 0 ? 0 : r;
}

int32_t ovx_hash_lookup(const struct ovx_hash *h, const void *key)
{
	return lookup_key(h, key, nullptr);
}

int32_t ovx_hash_lookup_with_hash(const struct ovx_hash *h, const void *key, uint32_t sig)
{
	return lookup_with_hash(h, key, sig, nullptr);
}

int ovx_hash_lookup_data(const struct ovx_hash *h, const void *key, void **data)
{
	return lookup_key(h, key, data);
}

int ovx_hash_lookup_with_hash_data(const struct ovx_hash *h, const void *key, uint32_t sig,
				   void **data)
{
	return lookup_with_hash(h, key, sig, data);
}

int32_t ovx_hash_del_key(const struct ovx_hash *h, const void *key)
{
	return del_key_with_hash(h, key, ovx_hash_hash(h, key));
}

int32_t ovx_hash_del_key_with_hash(const struct ovx_hash *h, const void *key, uint32_t sig)
{
	return del_key_with_hash(h, key, sig);
}

int ovx_hash_get_key_with_position(const struct ovx_hash *h, const int32_t position, void **key)
{
	if (position < 0 || (uint32_t)position >= ovx_hash_num_slots(h))
		return -ENOENT;
	uint8_t *k = slot_key(key_slot(h, (uint32_t)position + 1));
	*key = k;
	return ovx_hash_lookup(h, k) == position ? 0 : -ENOENT;
}

int ovx_hash_lookup_bulk(const struct ovx_hash *h, const void **keys, uint32_t num_keys,
			 int32_t *positions)
{
	if (num_keys > OVX_HASH_LOOKUP_BULK_MAX)
		return -EINVAL;
	lookup_bulk(h, keys, nullptr, num_keys, positions, nullptr, nullptr);
	return 0;
}

int ovx_hash_lookup_bulk_with_hash(const struct ovx_hash *h, const void **keys, const uint32_t *sigs,
				   uint32_t num_keys, int32_t *positions)
{
	if (num_keys > OVX_HASH_LOOKUP_BULK_MAX)
		return -EINVAL;
	lookup_bulk(h, keys, sigs, num_keys, positions, nullptr, nullptr);
	return 0;
}

/* Reads the buckets (best fetched a while before) and fetches the key slot
 * of each signature's first match, the one a lookup compares first. */
void ovx_hash_prefetch_keys(const struct ovx_hash *h, const uint32_t *sigs, uint32_t num_sigs)
{
	for (uint32_t i = 0; i < num_sigs; i++) {
		const struct ovx_cuckoo_bucket *b = bucket_of(h, sigs[i]);
		const unsigned m = sig_mask(b, sigs[i]);
		if (m != 0)
			ovx_prefetch0(key_slot(h, b->key_idx[__builtin_ctz(m)]));
	}
}

/* The lines a lookup of each signature reads first: its primary bucket, and
 * its secondary one where entries have been pushed out of the primary. */
void ovx_hash_prefetch_buckets(const struct ovx_hash *h, const uint32_t *sigs, uint32_t num_sigs)
{
	for (uint32_t i = 0; i < num_sigs; i++) {
		const uint32_t pi = sigs[i] & h->bucket_bitmask;
		ovx_prefetch0(&h->buckets[pi]);
		if (moved_out(h, pi))
			ovx_prefetch0(bucket_of(h, alt_sig(sigs[i])));
	}
}

int ovx_hash_lookup_bulk_data(const struct ovx_hash *h, const void **keys, uint32_t num_keys,
			      uint64_t *hit_mask, void *data[])
{
	if (num_keys > OVX_HASH_LOOKUP_BULK_MAX)
		return -EINVAL;
	int32_t positions[OVX_HASH_LOOKUP_BULK_MAX];
	uint64_t hits;
	lookup_bulk(h, keys, nullptr, num_keys, positions, &hits, data);
	if (hit_mask != nullptr)
		*hit_mask = hits;
	return __builtin_popcountll(hits);
}

int32_t ovx_hash_iterate(const struct ovx_hash *h, const void **key, void **data, uint32_t *next)
{
	const uint64_t total = (uint64_t)h->num_buckets * OVX_HASH_BUCKET_ENTRIES;
	uint64_t c = *next;
	if (c >= total)
		return -ENOENT;
	while (h->buckets[c / OVX_HASH_BUCKET_ENTRIES].key_idx[c % OVX_HASH_BUCKET_ENTRIES] == 0) {
		if (++c == total) {
			*next = (uint32_t)total;
			return -ENOENT;
		}
	}
	uint32_t idx = h->buckets[c / OVX_HASH_BUCKET_ENTRIES].key_idx[c % OVX_HASH_BUCKET_ENTRIES];
	uint8_t *k = key_slot(h, idx);
	*key = slot_key(k);
	*data = slot_data(k);
	*next = (uint32_t)(c + 1);
	return (int32_t)idx - 1;
}
