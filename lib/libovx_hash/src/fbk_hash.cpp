/* Creation, lookup by name and release of four-byte-key tables. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "eal_named_table.h"
#include "ovx_errno.h"
#include "ovx_fbk_hash.h"
#include "ovx_hash_crc.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_tailq.h"

// Each table is one zeroed block, a header with its entries directly behind it, kept by name on a
// single tail queue. Creation checks the sizes first, because the mask and shift stored in the
// header are only right for powers of two, then passes the named-table helper a callback that
// builds the table. Finding and freeing go through the same list, so a table is reachable by name
// only while it is linked there.
static struct ovx_tailq_elem ovx_fbk_hash_tailq = {nullptr, {nullptr, nullptr}, "OVX_FBK_HASH"};
/* The constructor tailqinitfn_ovx_fbk_hash_tailq registers the list. */
OVX_REGISTER_TAILQ(ovx_fbk_hash_tailq)

static_assert(sizeof(union ovx_fbk_hash_entry) == 8, "fbk entries are 8 bytes");

namespace {

inline bool pow2(uint32_t x)
{
	// Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, but 12 & 11 is 8.
	// Zero would pass that test as well, so it is excluded separately.
	return x != 0 && (x & (x - 1)) == 0;
}

/* The table; null, logged, when memory runs out. */
struct ovx_fbk_table *make_table(const struct ovx_fbk_parameters *params, const char *mem_name)
{
	size_t size = sizeof(struct ovx_fbk_table) +
		      sizeof(union ovx_fbk_hash_entry) * (size_t)params->entries;
	struct ovx_fbk_table *ht = static_cast<struct ovx_fbk_table *>(
		ovx_zmalloc_socket(mem_name, size, 0, params->socket_id));
	if (ht == nullptr) {
		OVX_LOG(ERR, HASH, "Failed to allocate fbk hash table\n");
		return nullptr;
	}

	snprintf(ht->name, sizeof(ht->name), "%s", params->name);
	ht->entries = params->entries;
	ht->entries_per_bucket = params->entries_per_bucket;
	ht->used_entries = 0;
	// With 1024 entries in buckets of 4 there are 256 buckets, so the mask is 255 and the shift is
	// 2.
	ht->bucket_mask = params->entries / params->entries_per_bucket - 1;
	ht->bucket_shift = (uint32_t)__builtin_ctz(params->entries_per_bucket);
	if (params->hash_func != nullptr) {
		ht->hash_func = params->hash_func;
		ht->init_val = params->init_val;
	} else {
		// Without a hash function the caller's init_val is ignored too.
		ht->hash_func = ovx_hash_crc_4byte;
		ht->init_val = OVX_FBK_HASH_INIT_VAL_DEFAULT;
	}
	return ht;
}

} // namespace

struct ovx_fbk_table *ovx_fbk_hash_create(const struct ovx_fbk_parameters *params)
{
	// A bucket larger than the table would make the division in make_table 0 and wrap the mask to
	// 0xFFFFFFFF.
	if (params == nullptr || params->name == nullptr || !pow2(params->entries) ||
	    params->entries > OVX_FBK_HASH_ENTRIES_MAX || !pow2(params->entries_per_bucket) ||
	    params->entries_per_bucket > OVX_FBK_HASH_ENTRIES_PER_BUCKET_MAX ||
	    params->entries_per_bucket > params->entries) {
		ovx_errno = EINVAL;
		return nullptr;
	}

	char mem_name[OVX_FBK_HASH_NAMESIZE];
	snprintf(mem_name, sizeof(mem_name), "FBK_%s", params->name);

	return ovx::eal::named_table::create<struct ovx_fbk_table>(
		ovx_fbk_hash_tailq, params->name, "FBK_HASH_TAILQ_ENTRY", OVX_LOGTYPE_HASH,
		"HASH: Failed to allocate tailq entry\n", [&] { return make_table(params, mem_name); });
}

struct ovx_fbk_table *ovx_fbk_hash_find_existing(const char *name)
{
	return ovx::eal::named_table::find_existing<struct ovx_fbk_table>(ovx_fbk_hash_tailq, name);
}

void ovx_fbk_hash_free(struct ovx_fbk_table *ht)
{
	if (ht == nullptr)
		return;
	// Unlinking comes first and decides the rest: a table that is not on the list is left alone.
	struct ovx_tailq_entry *te = ovx::eal::named_table::unlink(ovx_fbk_hash_tailq, ht);
	if (te == nullptr)
		return;
	ovx_free(ht);
	ovx_free(te);
}
