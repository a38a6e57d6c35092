/* Creation, lookup by name, reset and release of cuckoo tables. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "eal_named_table.h"
#include "ovx_errno.h"
#include "ovx_hash_crc.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_pause.h"
#include "ovx_ring.h"
#include "ovx_tailq.h"

#include "cuckoo_hash_private.h"

// Builds, finds, empties and releases cuckoo tables. A table is a zeroed record that owns a bucket
// array, a key store and a ring of free key-slot indexes, with per-lcore slot caches or a writer
// lock where the flags ask for them. Creation makes the ring first, then has make_table run inside
// the named-table helper, which links the result into the list that lookup by name and release go
// through. Index 0 never enters the ring, so a zeroed bucket entry reads as empty.
static struct ovx_tailq_elem ovx_hash_tailq = {nullptr, {nullptr, nullptr}, "OVX_HASH"};
/* The constructor tailqinitfn_ovx_hash_tailq registers the list. */
OVX_REGISTER_TAILQ(ovx_hash_tailq)

namespace {

/* Ring names are at most 28 characters: "HT_" and 25 of the table's. */
constexpr size_t HASH_RING_NAMESIZE = 29;

// Copies the highest set bit of x - 1 into all lower bits and adds one: 1000 becomes 999, then
// 1023, then 1024. A power of two stays as it is.
inline uint32_t align32pow2(uint32_t x)
{
	x--;
	x |= x >> 1;
	x |= x >> 2;
	x |= x >> 4;
	x |= x >> 8;
	x |= x >> 16;
	return x + 1;
}

uint32_t cmp_idx_for(uint32_t key_len)
{
	// A 48-byte key gives OVX_HASH_CMP_K16 + 2, while 40 or 144 bytes fall back to the memcmp
	// index.
	if (key_len % 16 == 0 && key_len >= 16 && key_len <= 128)
		return OVX_HASH_CMP_K16 + key_len / 16 - 1;
	return OVX_HASH_CMP_MEMCMP;
}

/* Puts every key-slot index 1..m into the (empty) ring, in increasing order. */
void fill_free_slots(struct ovx_ring *r, uint32_t m)
{
	void *batch[64];
	for (uint32_t i = 1; i <= m;) {
		unsigned n = 0;
		while (n < 64 && i <= m)
			batch[n++] = (void *)(uintptr_t)i++;
		// The single-producer call requires that no other thread enqueues meanwhile. A bulk
		// enqueue puts in all or nothing, so the ring must have room for m entries.
		ovx_ring_sp_enqueue_bulk(r, batch, n, nullptr);
	}
}

// Also takes a partly built record, whose missing arrays are still null from the zeroed
// allocation. The record goes last because the other pointers are read from it.
void free_parts(struct ovx_hash *h)
{
	ovx_free(h->local_free_slots);
	ovx_free(h->multiwriter_lock);
	ovx_free(h->key_store);
	ovx_free(h->buckets);
	ovx_free(h);
}

/* The table record and its arrays around the free-slot ring `r` of m
 * slots; null, logged and freed again (the ring aside), when memory runs
 * out. */
struct ovx_hash *make_table(const struct ovx_hash_parameters *params, const char *hash_name,
			    struct ovx_ring *r, uint32_t m, bool caches)
{
	auto *h = static_cast<struct ovx_hash *>(ovx_zmalloc_socket(
		hash_name, sizeof(struct ovx_hash), OVX_CACHE_LINE_SIZE, params->socket_id));
	if (h == nullptr) {
		OVX_LOG(ERR, HASH, "memory allocation failed\n");
		return nullptr;
	}
	// 1000 entries round up to 1024, giving 128 buckets of eight and a bucket mask of 127. The
	// mask picks buckets correctly only while this count is a power of two.
	h->num_buckets = align32pow2(params->entries) / OVX_HASH_BUCKET_ENTRIES;
	h->key_entry_size = params->key_len + 16;
	// The moved-out bits share the buckets' allocation. They must start at zero, since a clear bit
	// lets a lookup skip the secondary bucket.
	h->buckets = static_cast<struct ovx_cuckoo_bucket *>(
		ovx_zmalloc_socket(nullptr,
				   (size_t)h->num_buckets * sizeof(struct ovx_cuckoo_bucket) +
					   ovx_hash_moved_bytes(h->num_buckets),
				   OVX_CACHE_LINE_SIZE, params->socket_id));
	// One slot more than m, because index 0 is a dummy that bulk lookups may still read.
	h->key_store = ovx_zmalloc_socket(nullptr, (size_t)h->key_entry_size * (m + 1),
					  OVX_CACHE_LINE_SIZE, params->socket_id);
	if (caches)
		h->local_free_slots = static_cast<struct ovx_cuckoo_slot_cache *>(ovx_zmalloc_socket(
			nullptr, sizeof(struct ovx_cuckoo_slot_cache) * OVX_MAX_LCORE,
			OVX_CACHE_LINE_SIZE, params->socket_id));
	if (params->extra_flag & OVX_HASH_EXTRA_FLAGS_MULTI_WRITER_ADD) {
		if (caches) {
			h->add_key = OVX_HASH_ADD_WRITER_CACHE;
		} else {
			h->add_key = OVX_HASH_ADD_WRITER_LOCK;
			h->multiwriter_lock = static_cast<ovx_spinlock_t *>(
				ovx_malloc(nullptr, sizeof(ovx_spinlock_t), OVX_CACHE_LINE_SIZE));
			if (h->multiwriter_lock != nullptr)
				ovx_spinlock_init(h->multiwriter_lock);
		}
	}
	if (h->buckets == nullptr || h->key_store == nullptr ||
	    (caches && h->local_free_slots == nullptr) ||
	    (h->add_key == OVX_HASH_ADD_WRITER_LOCK && h->multiwriter_lock == nullptr)) {
		OVX_LOG(ERR, HASH, "memory allocation failed\n");
		free_parts(h);
		return nullptr;
	}

	snprintf(h->name, sizeof(h->name), "%s", params->name);
	h->entries = params->entries;
	h->free_slots = r;
	h->hw_trans_mem_support = caches;
	h->key_len = params->key_len;
	// Lookups compare this pointer with ovx_hash_crc to decide whether they may compute the CRC
	// inline.
	h->hash_func = params->hash_func ? params->hash_func : ovx_hash_crc;
	h->hash_func_init_val = params->hash_func_init_val;
	h->cmp_jump_table_idx = cmp_idx_for(params->key_len);
	h->bucket_bitmask = h->num_buckets - 1;

	fill_free_slots(r, m);
	return h;
}

} // namespace

struct ovx_hash *ovx_hash_create(const struct ovx_hash_parameters *params)
{
	if (params == nullptr) {
		OVX_LOG(ERR, HASH, "ovx_hash_create has no parameters\n");
		ovx_errno = EINVAL;
		return nullptr;
	}
	if (params->entries < OVX_HASH_BUCKET_ENTRIES || params->entries > OVX_HASH_ENTRIES_MAX ||
	    params->key_len == 0 || params->name == nullptr) {
		ovx_errno = EINVAL;
		OVX_LOG(ERR, HASH, "ovx_hash_create has invalid parameters\n");
		return nullptr;
	}

	const bool caches = params->extra_flag & OVX_HASH_EXTRA_FLAGS_TRANS_MEM_SUPPORT;
	// Free indexes can sit idle in other lcores' caches, so the surplus covers a full cache for
	// every lcore but one.
	const uint32_t m = params->entries +
			   (caches ? (OVX_MAX_LCORE - 1) * OVX_HASH_LCORE_CACHE_SIZE : 0);

	/* The ring takes the list lock itself: it is made before the lock is
	 * taken (and, on failure, freed after it is released). */
	char ring_name[HASH_RING_NAMESIZE];
	snprintf(ring_name, sizeof(ring_name), "HT_%s", params->name);
	struct ovx_ring *r = ovx_ring_create(ring_name, align32pow2(m + 1), params->socket_id, 0);
	if (r == nullptr) {
		OVX_LOG(ERR, HASH, "memory allocation failed\n");
		return nullptr;
	}

	char hash_name[OVX_HASH_NAMESIZE];
	snprintf(hash_name, sizeof(hash_name), "HT_%s", params->name);
	struct ovx_hash *h = ovx::eal::named_table::create<struct ovx_hash>(
		ovx_hash_tailq, params->name, "HASH_TAILQ_ENTRY", OVX_LOGTYPE_HASH,
		"HASH: tailq entry allocation failed\n",
		[&] { return make_table(params, hash_name, r, m, caches); });
	// Without a table nothing owns the ring, and make_table leaves it alone when it fails.
	if (h == nullptr)
		ovx_ring_free(r);
	return h;
}

void ovx_hash_free(struct ovx_hash *h)
{
	if (h == nullptr)
		return;
	struct ovx_tailq_entry *te = ovx::eal::named_table::unlink(ovx_hash_tailq, h);
	// A table that is not in the list is left untouched.
	if (te == nullptr)
		return;
	ovx_ring_free(h->free_slots);
	free_parts(h);
	ovx_free(te);
}

struct ovx_hash *ovx_hash_find_existing(const char *name)
{
	return ovx::eal::named_table::find_existing<struct ovx_hash>(ovx_hash_tailq, name);
}

void ovx_hash_reset(struct ovx_hash *h)
{
	if (h == nullptr)
		return;
	const uint32_t m = ovx_hash_num_slots(h);
	// Clears the moved-out bits along with the buckets, so lookups go back to reading the primary
	// bucket alone.
	memset(h->buckets, 0,
	       (size_t)h->num_buckets * sizeof(struct ovx_cuckoo_bucket) +
		       ovx_hash_moved_bytes(h->num_buckets));
	memset(h->key_store, 0, (size_t)h->key_entry_size * (m + 1));
	void *obj;
	// Drains the indexes still free; those held by stored keys are not in the ring, so the refill
	// starts again from 1..m. Cache lengths are zeroed as well, or a cached index could be handed
	// out twice.
	while (ovx_ring_dequeue(h->free_slots, &obj) == 0)
		ovx_pause();
	fill_free_slots(h->free_slots, m);
	if (h->local_free_slots != nullptr)
		for (unsigned i = 0; i < OVX_MAX_LCORE; i++)
			h->local_free_slots[i].len = 0;
}

void ovx_hash_set_cmp_func(struct ovx_hash *h, ovx_hash_key_cmp_fn func)
{
	h->ovx_hash_custom_cmp_eq = func;
	// Replacing the index also takes lookups off the inlined 16-byte block compares, which are
	// chosen by it.
	h->cmp_jump_table_idx = OVX_HASH_CMP_CUSTOM;
}
