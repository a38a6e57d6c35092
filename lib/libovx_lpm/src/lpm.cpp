/* IPv4 table: creation, lookup by name and release. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "ovx_eal.h"
#include "ovx_eal_memconfig.h"
#include "ovx_errno.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_tailq.h"

#include "lpm_private.h"

using namespace ovx_lpm_internal;

static struct ovx_tailq_elem ovx_lpm_tailq = {nullptr, {nullptr, nullptr}, "OVX_LPM"};
OVX_REGISTER_TAILQ(ovx_lpm_tailq)

static_assert(offsetof(struct ovx_lpm, max_rules) == 32, "lpm layout");
static_assert(offsetof(struct ovx_lpm, rule_info) == 40, "lpm layout");
static_assert(offsetof(struct ovx_lpm, tbl24) % 64 == 0, "tbl24 on a cache line");
static_assert(sizeof(struct ovx_lpm_rule) == 8, "rules are 8 bytes");

namespace {

inline ovx_rwlock_t *list_lock()
{
	return &ovx_eal_get_configuration()->mem_config->qlock;
}

inline struct ovx_tailq_entry_head *lpm_list()
{
	return OVX_TAILQ_CAST(ovx_lpm_tailq.head);
}

struct ovx_tailq_entry *find_by_name(const char *name)
{
	struct ovx_tailq_entry *te;
	OVX_TAILQ_FOREACH(te, lpm_list())
		if (strncmp(name, static_cast<struct ovx_lpm *>(te->data)->name, OVX_LPM_NAMESIZE - 1) == 0)
			return te;
	return nullptr;
}

} // namespace

struct ovx_lpm *ovx_lpm_create(const char *name, int socket_id, const struct ovx_lpm_config *config)
{
	if (name == nullptr || config == nullptr || socket_id < -1 || config->max_rules == 0 ||
	    config->number_tbl8s > OVX_LPM_MAX_TBL8_NUM_GROUPS) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	char mem_name[OVX_LPM_NAMESIZE];
	snprintf(mem_name, sizeof(mem_name), "LPM_%s", name);

	ovx_rwlock_write_lock(list_lock());
	if (find_by_name(name) != nullptr) {
		ovx_rwlock_write_unlock(list_lock());
		ovx_errno = EEXIST;
		return nullptr;
	}

	struct ovx_lpm *lpm = nullptr;
	void *rules = nullptr;
	const char *fail;
	struct ovx_tailq_entry *te = static_cast<struct ovx_tailq_entry *>(
		ovx_zmalloc("LPM_TAILQ_ENTRY", sizeof(*te), 0));
	if (te == nullptr) {
		fail = "Failed to allocate tailq entry\n";
		goto err;
	}
	lpm = static_cast<struct ovx_lpm *>(
		ovx_zmalloc_socket(mem_name, sizeof(*lpm), OVX_CACHE_LINE_SIZE, socket_id));
	if (lpm == nullptr) {
		fail = "LPM memory allocation failed\n";
		goto err;
	}
	rules = ovx_zmalloc_socket(nullptr,
				   rules_bytes(config->max_rules) + rule_index::bytes(config->max_rules),
				   OVX_CACHE_LINE_SIZE, socket_id);
	if (rules == nullptr) {
		fail = "LPM rules_tbl memory allocation failed\n";
		goto err;
	}
	lpm->tbl8 = static_cast<uint32_t *>(
		ovx_zmalloc_socket(nullptr, tbl8_bytes(config->number_tbl8s) + sizeof(tbl8_tail),
				   OVX_CACHE_LINE_SIZE, socket_id));
	if (lpm->tbl8 == nullptr) {
		fail = "LPM tbl8 memory allocation failed\n";
		goto err;
	}

	snprintf(lpm->name, sizeof(lpm->name), "%s", name);
	lpm->max_rules = config->max_rules;
	lpm->number_tbl8s = config->number_tbl8s;
	lpm->rules_tbl = static_cast<struct ovx_lpm_rule *>(rules);
	lpm_index(lpm)->init(config->max_rules);

	te->data = lpm;
	ovx_tailq_insert_tail(lpm_list(), te);
	ovx_rwlock_write_unlock(list_lock());
	return lpm;

err:
	ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_LPM, "LPM: %s", fail);
	ovx_free(rules);
	ovx_free(lpm);
	ovx_free(te);
	ovx_rwlock_write_unlock(list_lock());
	ovx_errno = ENOMEM;
	return nullptr;
}

struct ovx_lpm *ovx_lpm_find_existing(const char *name)
{
	if (name == nullptr) {
		ovx_errno = ENOENT;
		return nullptr;
	}
	ovx_rwlock_read_lock(list_lock());
	struct ovx_tailq_entry *te = find_by_name(name);
	ovx_rwlock_read_unlock(list_lock());
	if (te == nullptr) {
		ovx_errno = ENOENT;
		return nullptr;
	}
	return static_cast<struct ovx_lpm *>(te->data);
}

void ovx_lpm_free(struct ovx_lpm *lpm)
{
	if (lpm == nullptr)
		return;
	ovx_rwlock_write_lock(list_lock());
	struct ovx_tailq_entry *te;
	OVX_TAILQ_FOREACH(te, lpm_list())
		if (te->data == lpm)
			break;
	if (te != nullptr)
		ovx_tailq_remove(lpm_list(), te);
	ovx_rwlock_write_unlock(list_lock());
	if (te == nullptr)
		return;
	ovx_free(lpm->tbl8);
	ovx_free(lpm->rules_tbl);
	ovx_free(lpm);
	ovx_free(te);
}
