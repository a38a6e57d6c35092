/* IPv4 table: creation, lookup by name and release. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "eal_named_table.h"
#include "ovx_cxx.h"
#include "ovx_errno.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_tailq.h"

#include "lpm_private.h"

using namespace ovx_lpm_internal;

static struct ovx_tailq_elem ovx_lpm_tailq = {nullptr, {nullptr, nullptr}, "OVX_LPM"};
OVX_REGISTER_TAILQ(ovx_lpm_tailq)

static_assert(offsetof(struct ovx_lpm, max_rules) == 32, "lpm layout");
// 32 bytes of name and two 4-byte counters give 40.
static_assert(offsetof(struct ovx_lpm, rule_info) == 40, "lpm layout");
static_assert(offsetof(struct ovx_lpm, tbl24) % 64 == 0, "tbl24 on a cache line");
static_assert(sizeof(struct ovx_lpm_rule) == 8, "rules are 8 bytes");

namespace {

/* The table and its arrays; null, logged and freed again, when memory runs out. */
struct ovx_lpm *make_table(const char *name, const char *mem_name, int socket_id,
			   const struct ovx_lpm_config *config)
{
	// Both pointers start null because the cleanup below may run before either is set.
	struct ovx_lpm *lpm = nullptr;
	void *rules = nullptr;
	// Captured by reference, so it frees whatever has been allocated at the time of return. The
	// tbl8 array is absent because its allocation is the last step that can fail.
	auto undo = ovx::scope_exit([&] {
		ovx_free(rules);
		ovx_free(lpm);
	});
	auto fail = [](const char *what) -> struct ovx_lpm * {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_LPM, "LPM: %s", what);
		return nullptr;
	};
	// Zeroed entries lack the valid bit, so a new table misses on every address.
	lpm = static_cast<struct ovx_lpm *>(
		ovx_zmalloc_socket(mem_name, sizeof(*lpm), OVX_CACHE_LINE_SIZE, socket_id));
	if (lpm == nullptr)
		return fail("LPM memory allocation failed\n");
	// One block holds the rules and their index, so freeing rules_tbl releases both.
	rules = ovx_zmalloc_socket(nullptr,
				   rules_bytes(config->max_rules) + rule_index::bytes(config->max_rules),
				   OVX_CACHE_LINE_SIZE, socket_id);
	if (rules == nullptr)
		return fail("LPM rules_tbl memory allocation failed\n");
	// The extra tail keeps the request above zero bytes even when number_tbl8s is 0.
	lpm->tbl8 = static_cast<uint32_t *>(
		ovx_zmalloc_socket(nullptr, tbl8_bytes(config->number_tbl8s) + sizeof(tbl8_tail),
				   OVX_CACHE_LINE_SIZE, socket_id));
	if (lpm->tbl8 == nullptr)
		return fail("LPM tbl8 memory allocation failed\n");

	snprintf(lpm->name, sizeof(lpm->name), "%s", name);
	lpm->max_rules = config->max_rules;
	lpm->number_tbl8s = config->number_tbl8s;
	lpm->rules_tbl = static_cast<struct ovx_lpm_rule *>(rules);
	// The index is reached through the table, so this follows the setting of max_rules and
	// rules_tbl.
	lpm_index(lpm)->init(config->max_rules);
	// From here the caller owns the table; without the release, the cleanup would free it on
	// return.
	undo.release();
	return lpm;
}

} // namespace

struct ovx_lpm *ovx_lpm_create(const char *name, int socket_id, const struct ovx_lpm_config *config)
{
	// A socket_id of -1 is accepted, and so are zero groups; 2^24 groups is as many as the entry's
	// 24-bit group field can number.
	if (name == nullptr || config == nullptr || socket_id < -1 || config->max_rules == 0 ||
	    config->number_tbl8s > OVX_LPM_MAX_TBL8_NUM_GROUPS) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	char mem_name[OVX_LPM_NAMESIZE];
	// "LPM_" leaves room for 27 characters of the name here, while the table itself keeps up to
	// 31.
	snprintf(mem_name, sizeof(mem_name), "LPM_%s", name);
	return ovx::eal::named_table::create<struct ovx_lpm>(
		ovx_lpm_tailq, name, "LPM_TAILQ_ENTRY", OVX_LOGTYPE_LPM,
		"LPM: Failed to allocate tailq entry\n",
		[&] { return make_table(name, mem_name, socket_id, config); });
}

struct ovx_lpm *ovx_lpm_find_existing(const char *name)
{
	return ovx::eal::named_table::find_existing<struct ovx_lpm>(ovx_lpm_tailq, name);
}

void ovx_lpm_free(struct ovx_lpm *lpm)
{
	if (lpm == nullptr)
		return;
	// Unlinking comes first, so the list never names a table whose memory is gone. If no entry
	// comes back, nothing is freed.
	struct ovx_tailq_entry *te = ovx::eal::named_table::unlink(ovx_lpm_tailq, lpm);
	if (te == nullptr)
		return;
	// The array pointers are stored in the table, so the arrays must go before it.
	ovx_free(lpm->tbl8);
	ovx_free(lpm->rules_tbl);
	ovx_free(lpm);
	ovx_free(te);
}
