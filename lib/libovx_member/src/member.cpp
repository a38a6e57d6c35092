/* Summaries: creation, the named list and the dispatch by kind. */
#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "eal_named_table.h"
#include "ovx_cxx.h"
#include "ovx_errno.h"
#include "ovx_malloc.h"
#include "ovx_tailq.h"

#include "member_private.h"

// Implements the public calls on top of the two kinds of summary, hash table and Bloom filters.
// Creation checks the parameters, builds a record through the kind's own creator and links it into
// the named list; finding and freeing go through that same list. Adds, lookups, deletes and resets
// never touch the list: they check their arguments and branch on the `type` stored in the record.
// A summary must therefore come from creation or a find by name, and must not be used once it has
// been freed.
static_assert(offsetof(struct ovx_member_setsummary, cache) == 24, "member layout");
// The record sits in memory that several processes map, so its offsets must agree between
// separately built binaries. `num_hashes` lands on 40 because the one-byte `cache` at 24 is padded
// to 28.
static_assert(offsetof(struct ovx_member_setsummary, num_hashes) == 40, "member layout");
static_assert(offsetof(struct ovx_member_setsummary, table) == 56, "member layout");
static_assert(offsetof(struct ovx_member_setsummary, name) == 68, "member layout");
// The name ends at 68 + 32 = 100, which the 64-byte alignment rounds up to 128.
static_assert(sizeof(struct ovx_member_setsummary) == 128, "member record");

int ovx::member::logtype = -1;

static struct ovx_tailq_elem ovx_member_tailq = {nullptr, {nullptr, nullptr}, "OVX_MEMBER"};
OVX_REGISTER_TAILQ(ovx_member_tailq)

OVX_INIT(ovx_member_init_log)
{
	ovx::member::logtype = ovx_log_register("libovx.member");
	// A failed registration leaves a negative id, which the cast below would turn into a huge type
	// number.
	if (ovx::member::logtype >= 0)
		ovx_log_set_level((uint32_t)ovx::member::logtype, OVX_LOG_DEBUG);
}

namespace {

// Callers test this before `is_ht`, whose false branch leads straight to the Bloom-filter
// functions; without it a record of another type would be treated as a bit array.
inline bool known_type(const struct ovx_member_setsummary *ss)
{
	return ss->type == OVX_MEMBER_TYPE_HT || ss->type == OVX_MEMBER_TYPE_VBF;
}

inline bool is_ht(const struct ovx_member_setsummary *ss)
{
	return ss->type == OVX_MEMBER_TYPE_HT;
}

/* The per-call arrays of the kinds hold 64 keys. */
inline bool bulk_ok(uint32_t num_keys)
{
	return num_keys <= OVX_MEMBER_LOOKUP_BULK_MAX;
}

/* Names are compared over all 32 characters of the stored name, so a
 * longer name, stored cut, does not find its summary again. */
ovx_tailq_entry *find_entry(const char *name)
{
	return ovx::eal::named_table::find_entry<ovx_member_setsummary, OVX_MEMBER_NAMESIZE>(
		ovx_member_tailq, name);
}

void free_table(struct ovx_member_setsummary *ss)
{
	if (ss->type == OVX_MEMBER_TYPE_HT)
		ovx_member_free_ht(ss);
	else if (ss->type == OVX_MEMBER_TYPE_VBF)
		ovx_member_free_vbf(ss);
}

/* The record filled by its kind's creator; a negative errno when the kind
 * refuses it or memory runs out. */
int build(struct ovx_member_setsummary *ss, const struct ovx_member_parameters *params)
{
	// Cuts the name to 31 characters and a terminator.
	snprintf(ss->name, sizeof(ss->name), "%s", params->name);
	ss->type = params->type;
	ss->key_len = params->key_len;
	ss->num_set = params->num_set;
	ss->prim_hash_seed = params->prim_hash_seed;
	ss->sec_hash_seed = params->sec_hash_seed;
	ss->socket_id = params->socket_id;
	// The common fields are set by now because the kind's creator reads some of them, such as
	// `socket_id` for placing its table.
	switch (params->type) {
	case OVX_MEMBER_TYPE_HT:
		return ovx_member_create_ht(ss, params);
	case OVX_MEMBER_TYPE_VBF:
		return ovx_member_create_vbf(ss, params);
	default:
		return -EINVAL;
	}
}

} // namespace

struct ovx_member_setsummary *ovx_member_create(const struct ovx_member_parameters *params)
{
	if (params == nullptr) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	if (params->name == nullptr || params->key_len == 0 ||
	    params->prim_hash_seed == params->sec_hash_seed) {
		MEMBER_LOG(ERR, "Create setsummary with invalid parameters");
		ovx_errno = EINVAL;
		return nullptr;
	}

	// Held until return, so the duplicate check and the insertion are one step: two callers
	// creating the same name cannot both succeed.
	ovx::write_guard lock(*ovx::eal::named_table::list_lock());
	if (find_entry(params->name) != nullptr) {
		ovx_errno = EEXIST;
		return nullptr;
	}
	auto *te = static_cast<ovx_tailq_entry *>(
		ovx_zmalloc("MEMBER_TAILQ_ENTRY", sizeof(ovx_tailq_entry), 0));
	if (te == nullptr) {
		MEMBER_LOG(ERR, "tailq entry allocation failed");
		ovx_errno = ENOMEM;
		return nullptr;
	}
	// Zeroed memory matters: fields that belong to the other kind are not written by the creator
	// and stay 0.
	auto *ss = static_cast<struct ovx_member_setsummary *>(ovx_zmalloc_socket(
		params->name, sizeof(struct ovx_member_setsummary), OVX_CACHE_LINE_SIZE,
		params->socket_id));
	if (ss == nullptr) {
		MEMBER_LOG(ERR, "Create setsummary failed");
		ovx_free(te);
		ovx_errno = ENOMEM;
		return nullptr;
	}
	const int ret = build(ss, params);
	if (ret < 0) {
		/* Every refusal says why, an unknown type and a bit array that
		 * could not be allocated included. */
		ovx_free(ss);
		ovx_free(te);
		// The kinds return negative errno values, so -ENOMEM becomes ENOMEM here.
		ovx_errno = -ret;
		return nullptr;
	}
	MEMBER_LOG(DEBUG, "Creating a setsummary table with mode %u", ss->type);
	// Linked only once the table exists, so no failure path above has to unlink anything.
	te->data = ss;
	ovx_tailq_insert_tail(ovx::eal::named_table::entries(ovx_member_tailq), te);
	return ss;
}

struct ovx_member_setsummary *ovx_member_find_existing(const char *name)
{
	return ovx::eal::named_table::find_existing<ovx_member_setsummary, OVX_MEMBER_NAMESIZE>(
		ovx_member_tailq, name);
}

void ovx_member_free(struct ovx_member_setsummary *setsum)
{
	if (setsum == nullptr)
		return;
	// Unlinking comes first and decides ownership: a second free of the same pointer finds no
	// entry and returns before `setsum` is dereferenced.
	ovx_tailq_entry *te = ovx::eal::named_table::unlink(ovx_member_tailq, setsum);
	if (te == nullptr)
		return;
	// The table goes before the record, since the record holds the only pointer to it.
	free_table(setsum);
	ovx_free(setsum);
	ovx_free(te);
}

int ovx_member_add(const struct ovx_member_setsummary *setsum, const void *key,
		   ovx_member_set_t set_id)
{
	if (setsum == nullptr || key == nullptr || !known_type(setsum))
		return -EINVAL;
	return is_ht(setsum) ? ovx_member_add_ht(setsum, key, set_id)
			     : ovx_member_add_vbf(setsum, key, set_id);
}

int ovx_member_lookup(const struct ovx_member_setsummary *setsum, const void *key,
		      ovx_member_set_t *set_id)
{
	if (setsum == nullptr || key == nullptr || set_id == nullptr || !known_type(setsum))
		return -EINVAL;
	return is_ht(setsum) ? ovx_member_lookup_ht(setsum, key, set_id)
			     : ovx_member_lookup_vbf(setsum, key, set_id);
}

int ovx_member_lookup_bulk(const struct ovx_member_setsummary *setsum, const void **keys,
			   uint32_t num_keys, ovx_member_set_t *set_ids)
{
	// Zero keys pass this check. More than 64 would overrun the fixed position array on the
	// callee's stack.
	if (setsum == nullptr || keys == nullptr || set_ids == nullptr || !known_type(setsum) ||
	    !bulk_ok(num_keys))
		return -EINVAL;
	// The count is at most 64, so the cast to int cannot make it look like an error.
	return (int)(is_ht(setsum) ? ovx_member_lookup_bulk_ht(setsum, keys, num_keys, set_ids)
				   : ovx_member_lookup_bulk_vbf(setsum, keys, num_keys, set_ids));
}

/* A maximum of 0 is refused: the scans write a key's first match before
 * they compare with the maximum, which is one slot more than the caller
 * has. */
int ovx_member_lookup_multi(const struct ovx_member_setsummary *setsum, const void *key,
			    uint32_t max_match_per_key, ovx_member_set_t *set_id)
{
	if (setsum == nullptr || key == nullptr || set_id == nullptr || !known_type(setsum) ||
	    max_match_per_key == 0)
		return -EINVAL;
	return (int)(is_ht(setsum)
			     ? ovx_member_lookup_multi_ht(setsum, key, max_match_per_key, set_id)
			     : ovx_member_lookup_multi_vbf(setsum, key, max_match_per_key, set_id));
}

int ovx_member_lookup_multi_bulk(const struct ovx_member_setsummary *setsum, const void **keys,
				 uint32_t num_keys, uint32_t max_match_per_key,
				 uint32_t *match_count, ovx_member_set_t *set_ids)
{
	// The size of `set_ids` cannot be checked here: 3 keys with a maximum of 4 need room for 12
	// ids, key 2 starting at slot 8.
	if (setsum == nullptr || keys == nullptr || match_count == nullptr || set_ids == nullptr ||
	    !known_type(setsum) || !bulk_ok(num_keys) || max_match_per_key == 0)
		return -EINVAL;
	return (int)(is_ht(setsum) ? ovx_member_lookup_multi_bulk_ht(setsum, keys, num_keys,
								     max_match_per_key,
								     match_count, set_ids)
				   : ovx_member_lookup_multi_bulk_vbf(setsum, keys, num_keys,
								      max_match_per_key,
								      match_count, set_ids));
}

int ovx_member_delete(const struct ovx_member_setsummary *setsum, const void *key,
		      ovx_member_set_t set_id)
{
	// Bloom filters are refused because keys can share bits, and clearing one key's bits could
	// lose another. This test also rejects unknown types.
	if (setsum == nullptr || key == nullptr || !is_ht(setsum))
		return -EINVAL;
	return ovx_member_delete_ht(setsum, key, set_id);
}

void ovx_member_reset(const struct ovx_member_setsummary *setsum)
{
	if (setsum == nullptr)
		return;
	// Only the contents go; the summary stays listed and keeps its table, ready for new adds. A
	// hash table clears just its set ids, as id 0 alone marks an entry empty.
	if (setsum->type == OVX_MEMBER_TYPE_HT)
		ovx_member_reset_ht(setsum);
	else if (setsum->type == OVX_MEMBER_TYPE_VBF)
		ovx_member_reset_vbf(setsum);
}
