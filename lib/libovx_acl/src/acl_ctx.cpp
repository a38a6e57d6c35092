/* Contexts: creation, lookup by name, release, rules, dump and the choice
 * of classification method. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "eal_named_table.h"
#include "ovx_cpuflags.h"
#include "ovx_errno.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_tailq.h"

#include "acl.h"

// Keeps the named classification contexts in a shared tail queue and hands their packets to one of
// several search functions. Creating a context makes one allocation holding the record and its
// rule area, and queues an entry for it under the list lock. Rules are then appended to that area,
// and ovx_acl_build turns them into the tables that classification needs; before a successful
// build, classify calls return -EINVAL. The search method is stored per context, taken from a
// process-wide default at creation and replaceable later.
static struct ovx_tailq_elem ovx_acl_tailq = {nullptr, {nullptr, nullptr}, "OVX_ACL"};
OVX_REGISTER_TAILQ(ovx_acl_tailq)

enum ovx_acl_classify_method ovx_acl_default_classify = OVX_ACL_CLASSIFY_SCALAR;

OVX_INIT(ovx_acl_init)
{
	/* NEON only where this build carries the NEON search and the
	 * processor runs it: otherwise every classification would fail. */
	if (ovx::acl::neon_available())
		ovx_acl_default_classify = OVX_ACL_CLASSIFY_NEON;
}

namespace {

using classify_fn = int (*)(const struct ovx_acl_ctx *, const uint8_t **, uint32_t *, uint32_t,
			    uint32_t);

// Indexed directly by the method value, so the order must follow the enum. The DEFAULT slot is the
// scalar search, not whatever ovx_acl_default_classify holds.
const classify_fn classify_fns[OVX_ACL_CLASSIFY_NUM] = {
	ovx_acl_classify_scalar,  /* OVX_ACL_CLASSIFY_DEFAULT */
	ovx_acl_classify_scalar,  /* OVX_ACL_CLASSIFY_SCALAR */
	ovx_acl_classify_sse,     /* OVX_ACL_CLASSIFY_SSE */
	ovx_acl_classify_avx2,    /* OVX_ACL_CLASSIFY_AVX2 */
	ovx_acl_classify_neon,    /* OVX_ACL_CLASSIFY_NEON */
	ovx_acl_classify_altivec, /* OVX_ACL_CLASSIFY_ALTIVEC */
};

/* Names are compared on the full 32 characters of the given name, so a
 * longer name never finds the context it created (whose name was cut). */
ovx_tailq_entry *find_entry(const char *name)
{
	// The caller holds the list lock, for reading or writing. Each entry's data is dereferenced
	// unchecked, which works because ovx_acl_create sets it before inserting the entry.
	ovx_tailq_entry *te;
	OVX_TAILQ_FOREACH(te, ovx::eal::named_table::entries(ovx_acl_tailq))
		if (strncmp(name, static_cast<ovx_acl_ctx *>(te->data)->name, OVX_ACL_NAMESIZE) == 0)
			return te;
	return nullptr;
}

// Fields not set here stay zero from the zeroed allocation: no rules, no tries and no table
// memory.
ovx_acl_ctx *make_context(const struct ovx_acl_param *param, size_t rules_bytes)
{
	char mem_name[OVX_ACL_NAMESIZE];
	// A label for the allocator only; the prefix uses up four characters, so it may cut the name
	// earlier than ctx->name does.
	snprintf(mem_name, sizeof(mem_name), "ACL_%s", param->name);
	size_t bytes = sizeof(ovx_acl_ctx) + rules_bytes;
	auto *ctx = static_cast<ovx_acl_ctx *>(
		ovx_zmalloc_socket(mem_name, bytes, OVX_CACHE_LINE_SIZE, param->socket_id));
	if (ctx == nullptr) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_ACL,
			"ACL: allocation of %zu bytes on socket %d for %s failed\n", bytes,
			param->socket_id, mem_name);
		return nullptr;
	}
	snprintf(ctx->name, sizeof(ctx->name), "%s", param->name);
	ctx->socket_id = param->socket_id;
	// Copied once, so a later change of the default does not reach existing contexts.
	ctx->alg = ovx_acl_default_classify;
	// The rule area starts right behind the record in the same allocation, so freeing the context
	// releases the rules too.
	ctx->rules = ctx + 1;
	ctx->max_rules = param->max_rule_num;
	ctx->rule_sz = param->rule_size;
	return ctx;
}

void dump_context(const ovx_acl_ctx *ctx)
{
	printf("acl context <%s>@%p\n", ctx->name, static_cast<const void *>(ctx));
	printf("  socket_id=%d\n", ctx->socket_id);
	printf("  alg=%d\n", ctx->alg);
	printf("  max_rules=%u\n", ctx->max_rules);
	printf("  rule_size=%u\n", ctx->rule_sz);
	printf("  num_rules=%u\n", ctx->num_rules);
	printf("  num_categories=%u\n", ctx->num_categories);
	printf("  num_tries=%u\n", ctx->num_tries);
}

} // namespace

struct ovx_acl_ctx *ovx_acl_create(const struct ovx_acl_param *param)
{
	if (param == nullptr || param->name == nullptr) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	/* Formed in 64 bits: a 32-bit product wraps and under-sizes the rule
	 * area that add_rules then writes. */
	uint64_t rules_bytes = (uint64_t)param->max_rule_num * param->rule_size;
	// Compared by subtraction so that the sum formed in make_context cannot wrap.
	if (rules_bytes > SIZE_MAX - sizeof(ovx_acl_ctx)) {
		ovx_errno = EINVAL;
		return nullptr;
	}

	// The write lock spans both search and insertion; otherwise two callers could each miss the
	// name and create it twice.
	ovx_rwlock_write_lock(ovx::eal::named_table::list_lock());
	ovx_tailq_entry *te = find_entry(param->name);
	// An existing context is returned as it is: the rule size, capacity and socket in param are
	// ignored, and the callers share one object.
	if (te != nullptr) {
		ovx_rwlock_write_unlock(ovx::eal::named_table::list_lock());
		return static_cast<ovx_acl_ctx *>(te->data);
	}
	te = static_cast<ovx_tailq_entry *>(ovx_zmalloc("ACL_TAILQ_ENTRY", sizeof(*te), 0));
	if (te == nullptr) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_ACL, "ACL: Cannot allocate tailq entry!\n");
		ovx_rwlock_write_unlock(ovx::eal::named_table::list_lock());
		ovx_errno = ENOMEM;
		return nullptr;
	}
	ovx_acl_ctx *ctx = make_context(param, rules_bytes);
	if (ctx == nullptr) {
		ovx_free(te);
		ovx_rwlock_write_unlock(ovx::eal::named_table::list_lock());
		ovx_errno = ENOMEM;
		return nullptr;
	}
	te->data = ctx;
	ovx_tailq_insert_tail(ovx::eal::named_table::entries(ovx_acl_tailq), te);
	ovx_rwlock_write_unlock(ovx::eal::named_table::list_lock());
	return ctx;
}

struct ovx_acl_ctx *ovx_acl_find_existing(const char *name)
{
	if (name == nullptr) {
		ovx_errno = ENOENT;
		return nullptr;
	}
	ovx_rwlock_read_lock(ovx::eal::named_table::list_lock());
	ovx_tailq_entry *te = find_entry(name);
	ovx_rwlock_read_unlock(ovx::eal::named_table::list_lock());
	if (te == nullptr) {
		ovx_errno = ENOENT;
		return nullptr;
	}
	return static_cast<ovx_acl_ctx *>(te->data);
}

void ovx_acl_free(struct ovx_acl_ctx *ctx)
{
	if (ctx == nullptr)
		return;
	// Unlinked before anything is freed, so the list never leads to released memory. A context
	// that has no entry is left untouched.
	ovx_tailq_entry *te = ovx::eal::named_table::unlink(ovx_acl_tailq, ctx);
	if (te == nullptr)
		return;
	ovx_free(ctx->mem);
	ovx_free(ctx);
	ovx_free(te);
}

// All or nothing: every record is checked and the capacity tested before the first byte is copied,
// so a failure leaves the context's rules unchanged. The tables do not change until the next
// build.
int ovx_acl_add_rules(struct ovx_acl_ctx *ctx, const struct ovx_acl_rule *rules, uint32_t num)
{
	/* A record shorter than the rule data would have its checks read past
	 * the caller's rules. */
	if (ctx == nullptr || rules == nullptr || ctx->rule_sz < sizeof(struct ovx_acl_rule_data))
		return -EINVAL;
	const auto *bytes = reinterpret_cast<const uint8_t *>(rules);
	for (uint32_t i = 0; i != num; i++) {
		struct ovx_acl_rule_data rd;
		// Records are rule_sz bytes apart, whatever the declared struct size, and may be
		// unaligned, hence the copy.
		memcpy(&rd, bytes + (size_t)i * ctx->rule_sz, sizeof(rd));
		// The cast also rejects negative priorities: -1 becomes 4294967295, above the maximum.
		if ((rd.category_mask & ((1u << OVX_ACL_MAX_CATEGORIES) - 1)) == 0 ||
		    (uint32_t)rd.priority > OVX_ACL_MAX_PRIORITY) {
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_ACL, "ACL: %s(%s): rule #%u is invalid\n",
				"ovx_acl_add_rules", ctx->name, i + 1);
			return -EINVAL;
		}
	}
	// Summed in 64 bits: 10 stored rules plus 4294967290 new ones would wrap to 4 in 32 bits and
	// pass.
	if ((uint64_t)ctx->num_rules + num > ctx->max_rules)
		return -ENOMEM;
	memcpy(static_cast<uint8_t *>(ctx->rules) + (size_t)ctx->num_rules * ctx->rule_sz, bytes,
	       (size_t)num * ctx->rule_sz);
	ctx->num_rules += num;
	return 0;
}

// Only the count is cleared; tables already built keep answering classifications until the next
// build or reset.
void ovx_acl_reset_rules(struct ovx_acl_ctx *ctx)
{
	if (ctx != nullptr)
		ctx->num_rules = 0;
}

void ovx_acl_reset(struct ovx_acl_ctx *ctx)
{
	if (ctx == nullptr)
		return;
	// Must precede the build, which would otherwise rebuild the tables from the old rules. Its
	// -EINVAL for an empty rule set is expected and ignored.
	ctx->num_rules = 0;
	/* With no rules the build only releases the tables and the state. */
	ovx_acl_build(ctx, &ctx->config);
}

int ovx_acl_set_ctx_classify(struct ovx_acl_ctx *ctx, enum ovx_acl_classify_method alg)
{
	if (ctx == nullptr || (uint32_t)alg >= OVX_ACL_CLASSIFY_NUM)
		return -EINVAL;
	// A method this processor lacks is accepted here; the -ENOTSUP appears only when classifying.
	ctx->alg = alg;
	return 0;
}

// Uses the given method for this call alone and leaves ctx->alg unchanged. With several categories
// the count must be a multiple of four: 4 or 8 pass, 2 or 6 do not.
int ovx_acl_classify_alg(const struct ovx_acl_ctx *ctx, const uint8_t **data, uint32_t *results,
			 uint32_t num, uint32_t categories, enum ovx_acl_classify_method alg)
{
	/* The searches hold 16 categories per match record and start from the
	 * first trie's tables, which an unbuilt context does not have. */
	if (ctx == nullptr || (categories != 1 && categories % 4 != 0) ||
	    categories > OVX_ACL_MAX_CATEGORIES || ctx->num_tries == 0 ||
	    (uint32_t)alg >= OVX_ACL_CLASSIFY_NUM)
		return -EINVAL;
	return classify_fns[alg](ctx, data, results, num, categories);
}

int ovx_acl_classify(const struct ovx_acl_ctx *ctx, const uint8_t **data, uint32_t *results,
		     uint32_t num, uint32_t categories)
{
	if (ctx == nullptr)
		return -EINVAL;
	return ovx_acl_classify_alg(ctx, data, results, num, categories, ctx->alg);
}

// Stubs that keep every slot of classify_fns callable, so choosing such a method gives an error
// code instead of a call through null.
#define ACL_NOT_ON_THIS_PROCESSOR(fn) \
	int fn(const struct ovx_acl_ctx *, const uint8_t **, uint32_t *, uint32_t, uint32_t) \
	{ \
		return -ENOTSUP; \
	}
ACL_NOT_ON_THIS_PROCESSOR(ovx_acl_classify_sse)
ACL_NOT_ON_THIS_PROCESSOR(ovx_acl_classify_avx2)
ACL_NOT_ON_THIS_PROCESSOR(ovx_acl_classify_altivec)

void ovx_acl_dump(const struct ovx_acl_ctx *ctx)
{
	if (ctx != nullptr)
		dump_context(ctx);
}

void ovx_acl_list_dump(void)
{
	// Held for the whole walk, printing included, so ovx_acl_create waits until the dump is done.
	ovx_rwlock_read_lock(ovx::eal::named_table::list_lock());
	ovx_tailq_entry *te;
	OVX_TAILQ_FOREACH(te, ovx::eal::named_table::entries(ovx_acl_tailq))
		if (te->data != nullptr)
			dump_context(static_cast<ovx_acl_ctx *>(te->data));
	ovx_rwlock_read_unlock(ovx::eal::named_table::list_lock());
}
