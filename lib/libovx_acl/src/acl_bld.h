/*
 * Build-time records: the build context of one attempt, its memory pool
 * and the build rules. Everything an attempt allocates comes from its pool
 * and goes back in one piece; running out of memory leaves the attempt
 * through the pool's failure point (a non-local jump back into acl_bld), so
 * no code between holds anything with a destructor.
 */
#ifndef OVX_ACL_BLD_H
#define OVX_ACL_BLD_H

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>

#include "acl.h"

namespace ovx::acl {

constexpr size_t TB_ALIGNMENT = 8;
constexpr size_t TB_MIN_ALLOC = 0x800000;
constexpr uint32_t MEM_BLOCK_CLASSES = 16;
constexpr int32_t NODE_LIMIT_UNBOUNDED = 0x7FFFFFFF;

struct tb_mem_block {
	tb_mem_block *next; /* the block that was current before */
	struct tb_mem_pool *pool;
	size_t size;        /* bytes left */
	uint8_t *mem;       /* next free byte */
};

struct tb_mem_pool {
	tb_mem_block *block;
	size_t alignment;
	size_t min_alloc;
	size_t alloc; /* bytes obtained so far */
	jmp_buf fail;
};

/* size bytes, zeroed; never null: out of memory jumps to pool->fail. */
void *tb_alloc(tb_mem_pool *pool, size_t size);
void tb_free_pool(tb_mem_pool *pool);

struct ovx_acl_build_rule {
	ovx_acl_build_rule *next;
	ovx_acl_config *config;
	const ovx_acl_rule *f;
	uint32_t *wildness; /* per field_index, 0 (exact) to 100 (any value) */
	uint32_t number;    /* 1-based position among the context's rules */
};

struct acl_mem_block {
	uint32_t block_size;
	void *mem_block;
};

struct acl_build_context {
	const ovx_acl_ctx *acx;
	ovx_acl_build_rule *build_rules;
	ovx_acl_config cfg;
	int32_t node_max;
	int32_t cur_node_max;
	uint32_t num_nodes;
	int32_t node_id;
	uint32_t category_mask;
	uint32_t num_rules;
	uint32_t num_build_rules;
	uint32_t num_tries;
	tb_mem_pool pool;
	ovx_acl_trie tries[OVX_ACL_MAX_TRIES];
	ovx_acl_node *bld_tries[OVX_ACL_MAX_TRIES];
	uint32_t data_indexes[OVX_ACL_MAX_TRIES][OVX_ACL_MAX_FIELDS];
	acl_mem_block blocks[MEM_BLOCK_CLASSES];
	ovx_acl_node *node_free_list;
};

/* Field f of a rule record, read byte-wise: rule records of any size lie
 * back to back, so a field need not be 8-byte aligned. */
inline ovx_acl_field rule_field(const ovx_acl_rule *r, uint32_t f)
{
	ovx_acl_field v;
	memcpy(&v, reinterpret_cast<const uint8_t *>(r) + offsetof(ovx_acl_rule, field) + f * sizeof(v),
	       sizeof(v));
	return v;
}

inline ovx_acl_rule_data rule_data(const ovx_acl_rule *r)
{
	ovx_acl_rule_data d;
	memcpy(&d, r, sizeof(d));
	return d;
}

/* Builds trie n from rule set n; the rule after which the set must be
 * split, or null when it all fits. The root goes to bld_tries[n] (null
 * when the trie failed). */
ovx_acl_build_rule *build_one_trie(acl_build_context *bcx, ovx_acl_build_rule **rule_sets,
				   uint32_t n, int32_t node_max);
/* Releases a node and whatever only it references. */
void acl_free_node(acl_build_context *bcx, ovx_acl_node *node);
/* Memory of the attempt, recycled through the size classes. */
void *acl_build_alloc(acl_build_context *bcx, size_t n);

} // namespace ovx::acl

#endif /* OVX_ACL_BLD_H */
