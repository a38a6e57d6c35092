/*
 * The build: configuration checks, the node limits and the retries when
 * the tables come out too large, the build pool, the selection and wildness
 * of the rules, and the split of the rule set into at most eight tries.
 */
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ovx_log.h"
#include "ovx_malloc.h"

#include "acl_bld.h"

namespace ovx::acl {

namespace {

constexpr int32_t NODE_MAX_UNLIMITED_SIZE = 2048;
constexpr int32_t NODE_MAX_SIZE_LIMITED = 16384;
constexpr int32_t NODE_MAX_FLOOR = 2048;

/* The fields of one input word: [first, end) of the definitions. */
uint32_t input_word_end(const ovx_acl_config &cfg, uint32_t first)
{
	uint32_t end = first + 1;
	while (end != cfg.num_fields && cfg.defs[end].input_index == cfg.defs[first].input_index)
		end++;
	return end;
}

/*
 * The search reads one byte for the first input word and four bytes at the
 * first offset of every later one; any other layout would have it walk the
 * trie over the wrong bytes. -EINVAL with a message, else 0.
 */
int check_layout(const ovx_acl_ctx *ctx, const ovx_acl_config &cfg)
{
	uint32_t bad = UINT32_MAX;
	if (cfg.defs[0].size != 1 || input_word_end(cfg, 0) != 1)
		bad = 0;
	for (uint32_t i = 1; bad == UINT32_MAX && i != cfg.num_fields;) {
		uint32_t end = input_word_end(cfg, i);
		uint32_t bytes = 0;
		for (uint32_t k = i; k != end && bad == UINT32_MAX; k++) {
			if (cfg.defs[k].offset != cfg.defs[i].offset + bytes)
				bad = k;
			bytes += cfg.defs[k].size;
		}
		if (bad == UINT32_MAX && bytes != sizeof(uint32_t))
			bad = i;
		i = end;
	}
	if (bad != UINT32_MAX) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_ACL,
			"ACL: ACL context: %s, input word of the %u-th field is not laid out as searched\n",
			ctx->name, bad);
		return -EINVAL;
	}
	uint32_t max_index = 0;
	for (uint32_t i = 0; i != cfg.num_fields; i++)
		max_index = OVX_MAX(max_index, (uint32_t)cfg.defs[i].field_index);
	uint64_t need = offsetof(ovx_acl_rule, field) + (uint64_t)(max_index + 1) * sizeof(ovx_acl_field);
	if (ctx->rule_sz < need) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_ACL,
			"ACL: ACL context: %s, rule size %u does not hold field index %u\n", ctx->name,
			ctx->rule_sz, max_index);
		return -EINVAL;
	}
	return 0;
}

int check_config(const ovx_acl_ctx *ctx, const ovx_acl_config &cfg)
{
	if (cfg.num_categories == 0 || cfg.num_categories > OVX_ACL_MAX_CATEGORIES ||
	    cfg.num_fields == 0 || cfg.num_fields > OVX_ACL_MAX_FIELDS)
		return -EINVAL;
	for (uint32_t i = 0; i != cfg.num_fields; i++) {
		const ovx_acl_field_def &d = cfg.defs[i];
		if (d.type > OVX_ACL_FIELD_TYPE_BITMASK) {
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_ACL,
				"ACL: ACL context: %s, invalid type: %hhu for %u-th field\n", ctx->name,
				d.type, i);
			return -EINVAL;
		}
		if (d.size != 1 && d.size != 2 && d.size != 4 && d.size != 8) {
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_ACL,
				"ACL: ACL context: %s, invalid size: %hhu for %u-th field\n", ctx->name,
				d.size, i);
			return -EINVAL;
		}
	}
	return check_layout(ctx, cfg);
}

/*
 * How much of its field a rule leaves open, 0 (exact) to 100 (any value);
 * -1 for a prefix longer than the field or a range whose bounds are
 * reversed, whose mask or wildness would mean nothing.
 */
int field_wildness(const ovx_acl_field_def &def, const ovx_acl_field &fld)
{
	uint32_t bits = 8u * def.size;
	uint64_t m = bits == 64 ? UINT64_MAX : (1ull << bits) - 1;
	double w;
	switch (def.type) {
	case OVX_ACL_FIELD_TYPE_BITMASK:
		w = (double)(bits - __builtin_popcountll(fld.mask_range.u64 & m)) / bits;
		break;
	case OVX_ACL_FIELD_TYPE_MASK:
		if (fld.mask_range.u32 > bits)
			return -1;
		w = (double)(bits - fld.mask_range.u32) / bits;
		break;
	default: {
		uint64_t lo = fld.value.u64 & m, hi = fld.mask_range.u64 & m;
		if (lo > hi)
			return -1;
		w = (double)(hi - lo) / (double)m;
		break;
	}
	}
	return (int)(w * 100);
}

/* Build rules for the context's rules in the configured categories, the
 * last added first. 0 or -EINVAL. */
int select_rules(acl_build_context *bcx)
{
	const ovx_acl_ctx *ctx = bcx->acx;
	const ovx_acl_config &cfg = bcx->cfg;
	uint32_t wild_per_rule = 0;
	for (uint32_t i = 0; i != cfg.num_fields; i++)
		wild_per_rule = OVX_MAX(wild_per_rule, cfg.defs[i].field_index + 1u);
	size_t bytes = (size_t)ctx->num_rules * (sizeof(ovx_acl_build_rule) + wild_per_rule * sizeof(uint32_t));
	auto *rules = static_cast<ovx_acl_build_rule *>(tb_alloc(&bcx->pool, bytes));
	auto *wild = reinterpret_cast<uint32_t *>(rules + ctx->num_rules);

	for (uint32_t i = 0; i != ctx->num_rules; i++) {
		auto *f = reinterpret_cast<const ovx_acl_rule *>(static_cast<const uint8_t *>(ctx->rules) +
								(size_t)i * ctx->rule_sz);
		if ((rule_data(f).category_mask & bcx->category_mask) == 0)
			continue;
		ovx_acl_build_rule *br = rules + bcx->num_rules++;
		br->config = &bcx->cfg;
		br->f = f;
		br->number = i + 1;
		br->wildness = wild;
		wild += wild_per_rule;
		for (uint32_t k = 0; k != cfg.num_fields; k++) {
			const ovx_acl_field_def &def = cfg.defs[k];
			int w = field_wildness(def, rule_field(f, def.field_index));
			if (w < 0) {
				ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_ACL,
					"ACL: %s(%s): rule #%u is invalid in its %u-th field\n", "acl_bld",
					ctx->name, i + 1, k);
				return -EINVAL;
			}
			br->wildness[def.field_index] = (uint32_t)w;
		}
		br->next = bcx->build_rules;
		bcx->build_rules = br;
	}
	return bcx->num_rules == 0 ? -EINVAL : 0;
}

void log_trie_failed(uint32_t n)
{
	ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_ACL, "ACL: Build of %u-th trie failed\n", n);
}

/* Tries from the selected rules, splitting where a rule grows a trie by
 * more than the node limit. */
int acl_build_tries(acl_build_context *bcx)
{
	ovx_acl_build_rule *rule_sets[OVX_ACL_MAX_TRIES] = {bcx->build_rules};
	for (uint32_t n = 0;; n++) {
		ovx_acl_build_rule *last = build_one_trie(bcx, rule_sets, n, bcx->node_max);
		if (bcx->bld_tries[n] == nullptr) {
			log_trie_failed(n);
			return -ENOMEM;
		}
		/* A split behind the set's last rule would leave an empty set,
		 * whose trie has no root to search from: the set fits as it is. */
		if (last == nullptr || last->next == nullptr) {
			bcx->num_tries = n + 1;
			return 0;
		}
		if (n + 1 == OVX_ACL_MAX_TRIES) {
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_ACL, "ACL: Exceeded max number of tries: %u\n",
				OVX_ACL_MAX_TRIES);
			return -ENOMEM;
		}
		rule_sets[n + 1] = last->next;
		last->next = nullptr;
		acl_free_node(bcx, bcx->bld_tries[n]);
		bcx->bld_tries[n] = nullptr;

		auto *config = static_cast<ovx_acl_config *>(acl_build_alloc(bcx, sizeof(ovx_acl_config)));
		*config = *rule_sets[n]->config;
		for (ovx_acl_build_rule *r = rule_sets[n + 1]; r != nullptr; r = r->next)
			r->config = config;

		last = build_one_trie(bcx, rule_sets, n, NODE_LIMIT_UNBOUNDED);
		if (bcx->bld_tries[n] == nullptr || last != nullptr) {
			log_trie_failed(n);
			return -ENOMEM;
		}
	}
}

int acl_bld_attempt(acl_build_context *bcx)
{
	bcx->tries[0].type = OVX_ACL_FULL_TRIE;
	for (uint32_t n = 1; n != OVX_ACL_MAX_TRIES; n++)
		bcx->tries[n].type = OVX_ACL_UNUSED_TRIE;
	int rc = select_rules(bcx);
	return rc != 0 ? rc : acl_build_tries(bcx);
}

} // namespace

void *tb_alloc(tb_mem_pool *pool, size_t size)
{
	size = OVX_ALIGN_CEIL(size, pool->alignment);
	tb_mem_block *block = pool->block;
	if (block == nullptr || block->size < size) {
		size_t want = OVX_MAX(size, pool->min_alloc);
		size_t bytes = sizeof(tb_mem_block) + pool->alignment - 1 + want;
		block = static_cast<tb_mem_block *>(calloc(1, bytes));
		if (block == nullptr) {
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_MALLOC,
				"MALLOC: %s(%zu)\n failed, currently allocated by pool: %zu bytes\n",
				"tb_pool", bytes, pool->alloc);
			longjmp(pool->fail, -ENOMEM);
		}
		pool->alloc += want + pool->alignment - 1;
		block->pool = pool;
		block->next = pool->block;
		block->mem = OVX_PTR_ALIGN_CEIL(reinterpret_cast<uint8_t *>(block + 1), pool->alignment);
		block->size = want;
		pool->block = block;
	}
	void *p = block->mem;
	block->mem += size;
	block->size -= size;
	return p;
}

void tb_free_pool(tb_mem_pool *pool)
{
	for (tb_mem_block *b = pool->block; b != nullptr;) {
		tb_mem_block *next = b->next;
		free(b);
		b = next;
	}
	pool->block = nullptr;
	pool->alloc = 0;
}

/* One attempt at building the tries under a node limit. */
int acl_bld(acl_build_context *bcx, const ovx_acl_ctx *ctx, const ovx_acl_config *cfg,
	    int32_t node_max)
{
	memset(bcx, 0, sizeof(*bcx));
	bcx->acx = ctx;
	bcx->pool.alignment = TB_ALIGNMENT;
	bcx->pool.min_alloc = TB_MIN_ALLOC;
	bcx->cfg = *cfg;
	bcx->category_mask = (uint32_t)((1ull << cfg->num_categories) - 1);
	bcx->node_max = node_max;

	int rc = setjmp(bcx->pool.fail);
	if (rc != 0) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_ACL,
			"ACL: ACL context: %s, %s() failed with error code: %d\n", ctx->name, "acl_bld",
			rc);
		return rc;
	}
	if (ctx->num_rules == 0)
		return -EINVAL;
	return acl_bld_attempt(bcx);
}

} // namespace ovx::acl

using namespace ovx::acl;

int ovx_acl_build(struct ovx_acl_ctx *ctx, const struct ovx_acl_config *cfg)
{
	if (ctx == nullptr || cfg == nullptr)
		return -EINVAL;
	/* A private copy: ovx_acl_reset passes the context's own saved
	 * configuration, which the clearing below wipes. */
	const ovx_acl_config config = *cfg;
	int rc = check_config(ctx, config);
	if (rc != 0)
		return rc;

	ovx_free(ctx->mem);
	memset(&ctx->num_categories, 0,
	       sizeof(*ctx) - offsetof(ovx_acl_ctx, num_categories));

	int32_t node_max = config.max_size == 0 ? NODE_MAX_UNLIMITED_SIZE : NODE_MAX_SIZE_LIMITED;
	size_t size_limit = config.max_size == 0 ? SIZE_MAX : (size_t)config.max_size;
	auto *bcx = static_cast<acl_build_context *>(calloc(1, sizeof(acl_build_context)));
	if (bcx == nullptr)
		return -ENOMEM;
	for (;;) {
		rc = acl_bld(bcx, ctx, &config, node_max);
		if (rc == 0)
			rc = ovx_acl_gen(ctx, bcx->tries, bcx->bld_tries, bcx->num_tries,
					 config.num_categories, DATA_INDEX_SIZE, size_limit);
		if (rc == 0) {
			for (uint32_t i = 0; i != bcx->num_tries; i++) {
				uint32_t *row = ctx->data_indexes + OVX_ACL_MAX_FIELDS * i;
				memcpy(row, bcx->data_indexes[i],
				       bcx->tries[i].num_data_indexes * sizeof(uint32_t));
				ctx->trie[i].data_index = row;
			}
			ctx->config = config;
		}
		ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_ACL,
			"ACL: Build phase for ACL \"%s\":\nnode limit for tree split: %u\n"
			"nodes created: %u\nmemory consumed: %zu\n",
			ctx->name, node_max, bcx->num_nodes, bcx->pool.alloc);
		for (uint32_t i = 0; i != OVX_ACL_MAX_TRIES; i++)
			if (bcx->tries[i].count != 0)
				ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_ACL,
					"ACL: trie %u: number of rules: %u, indexes: %u\n", i,
					bcx->tries[i].count, bcx->tries[i].num_data_indexes);
		tb_free_pool(&bcx->pool);
		if (rc == -ERANGE && node_max / 2 >= NODE_MAX_FLOOR) {
			node_max /= 2;
			continue;
		}
		break;
	}
	free(bcx);
	return rc;
}
