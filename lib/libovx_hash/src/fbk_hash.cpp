/* Creation, lookup by name and release of four-byte-key tables. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "ovx_eal.h"
#include "ovx_eal_memconfig.h"
#include "ovx_errno.h"
#include "ovx_fbk_hash.h"
#include "ovx_hash_crc.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_tailq.h"

static struct ovx_tailq_elem ovx_fbk_hash_tailq = {nullptr, {nullptr, nullptr}, "OVX_FBK_HASH"};
OVX_REGISTER_TAILQ(ovx_fbk_hash_tailq)

static_assert(sizeof(union ovx_fbk_hash_entry) == 8, "fbk entries are 8 bytes");

namespace {

inline ovx_rwlock_t *list_lock()
{
	return &ovx_eal_get_configuration()->mem_config->qlock;
}

inline struct ovx_tailq_entry_head *fbk_list()
{
	return OVX_TAILQ_CAST(ovx_fbk_hash_tailq.head);
}

inline bool pow2(uint32_t x)
{
	return x != 0 && (x & (x - 1)) == 0;
}

struct ovx_tailq_entry *find_by_name(const char *name)
{
	struct ovx_tailq_entry *te;
	OVX_TAILQ_FOREACH(te, fbk_list())
		if (strncmp(name, static_cast<struct ovx_fbk_table *>(te->data)->name,
			    OVX_FBK_HASH_NAMESIZE - 1) == 0)
			return te;
	return nullptr;
}

} // namespace

struct ovx_fbk_table *ovx_fbk_hash_create(const struct ovx_fbk_parameters *params)
{
	if (params == nullptr || params->name == nullptr || !pow2(params->entries) ||
	    params->entries > OVX_FBK_HASH_ENTRIES_MAX || !pow2(params->entries_per_bucket) ||
	    params->entries_per_bucket > OVX_FBK_HASH_ENTRIES_PER_BUCKET_MAX ||
	    params->entries_per_bucket > params->entries) {
		ovx_errno = EINVAL;
		return nullptr;
	}

	char mem_name[OVX_FBK_HASH_NAMESIZE];
	snprintf(mem_name, sizeof(mem_name), "FBK_%s", params->name);

	ovx_rwlock_write_lock(list_lock());
	if (find_by_name(params->name) != nullptr) {
		ovx_rwlock_write_unlock(list_lock());
		ovx_errno = EEXIST;
		return nullptr;
	}
	struct ovx_tailq_entry *te = static_cast<struct ovx_tailq_entry *>(
		ovx_zmalloc("FBK_HASH_TAILQ_ENTRY", sizeof(*te), 0));
	if (te == nullptr) {
		OVX_LOG(ERR, HASH, "Failed to allocate tailq entry\n");
		ovx_rwlock_write_unlock(list_lock());
		ovx_errno = ENOMEM;
		return nullptr;
	}
	size_t size = sizeof(struct ovx_fbk_table) +
		      sizeof(union ovx_fbk_hash_entry) * (size_t)params->entries;
	struct ovx_fbk_table *ht = static_cast<struct ovx_fbk_table *>(
		ovx_zmalloc_socket(mem_name, size, 0, params->socket_id));
	if (ht == nullptr) {
		OVX_LOG(ERR, HASH, "Failed to allocate fbk hash table\n");
		ovx_free(te);
		ovx_rwlock_write_unlock(list_lock());
		ovx_errno = ENOMEM;
		return nullptr;
	}

	snprintf(ht->name, sizeof(ht->name), "%s", params->name);
	ht->entries = params->entries;
	ht->entries_per_bucket = params->entries_per_bucket;
	ht->used_entries = 0;
	ht->bucket_mask = params->entries / params->entries_per_bucket - 1;
	ht->bucket_shift = (uint32_t)__builtin_ctz(params->entries_per_bucket);
	if (params->hash_func != nullptr) {
		ht->hash_func = params->hash_func;
		ht->init_val = params->init_val;
	} else {
		ht->hash_func = ovx_hash_crc_4byte;
		ht->init_val = OVX_FBK_HASH_INIT_VAL_DEFAULT;
	}

	te->data = ht;
	ovx_tailq_insert_tail(fbk_list(), te);
	ovx_rwlock_write_unlock(list_lock());
	return ht;
}

struct ovx_fbk_table *ovx_fbk_hash_find_existing(const char *name)
{
	ovx_rwlock_read_lock(list_lock());
	struct ovx_tailq_entry *te = find_by_name(name);
	ovx_rwlock_read_unlock(list_lock());
	if (te == nullptr) {
		ovx_errno = ENOENT;
		return nullptr;
	}
	return static_cast<struct ovx_fbk_table *>(te->data);
}

void ovx_fbk_hash_free(struct ovx_fbk_table *ht)
{
	if (ht == nullptr)
		return;
	ovx_rwlock_write_lock(list_lock());
	struct ovx_tailq_entry *te;
	OVX_TAILQ_FOREACH(te, fbk_list())
		if (te->data == ht)
			break;
	if (te == nullptr) {
		ovx_rwlock_write_unlock(list_lock());
		return;
	}
	ovx_tailq_remove(fbk_list(), te);
	ovx_rwlock_write_unlock(list_lock());
	ovx_free(ht);
	ovx_free(te);
}
