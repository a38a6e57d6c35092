/*
 * One trie, rule by rule: every field of a rule becomes a chain of
 * byte-level nodes, the chains hang one behind the other from the rule's
 * root, and the rule is merged into the trie. Leaves that different rules
 * reach by the same path are merged or copied so that every path ends in
 * one leaf holding the best rule per category.
 */
#include <errno.h>
#include <string.h>

#include "ovx_debug.h"
#include "ovx_log.h"

#include "acl_bld.h"

namespace ovx::acl {

namespace {

constexpr uint32_t PTR_GROWTH = 32;

/* Byte sets. */
void bits_set_range(ovx_acl_bitset *s, unsigned lo, unsigned hi)
{
	for (unsigned b = lo; b <= hi; b++)
		s->bits[b / 32] |= 1u << (b % 32);
}

bool bits_empty(const ovx_acl_bitset &s)
{
	for (uint32_t w : s.bits)
		if (w != 0)
			return false;
	return true;
}

ovx_acl_bitset bits_and(const ovx_acl_bitset &a, const ovx_acl_bitset &b)
{
	ovx_acl_bitset r;
	for (unsigned i = 0; i != 8; i++)
		r.bits[i] = a.bits[i] & b.bits[i];
	return r;
}

ovx_acl_bitset bits_and_not(const ovx_acl_bitset &a, const ovx_acl_bitset &b)
{
	ovx_acl_bitset r;
	for (unsigned i = 0; i != 8; i++)
		r.bits[i] = a.bits[i] & ~b.bits[i];
	return r;
}

void bits_or(ovx_acl_bitset *a, const ovx_acl_bitset &b)
{
	for (unsigned i = 0; i != 8; i++)
		a->bits[i] |= b.bits[i];
}

/* Releasing n bytes to the size class of n; without a free class the
 * memory waits for the pool to go. */
void acl_build_free(acl_build_context *bcx, void *p, size_t n)
{
	if (p == nullptr)
		return;
	acl_mem_block *spare = nullptr;
	for (acl_mem_block &b : bcx->blocks) {
		if (b.block_size == n) {
			spare = &b;
			break;
		}
		if (b.block_size == 0 && spare == nullptr)
			spare = &b;
	}
	if (spare == nullptr)
		return;
	spare->block_size = (uint32_t)n;
	*static_cast<void **>(p) = spare->mem_block;
	spare->mem_block = p;
}

ovx_acl_node *acl_alloc_node(acl_build_context *bcx, uint32_t level)
{
	ovx_acl_node *node = bcx->node_free_list;
	if (node != nullptr) {
		bcx->node_free_list = node->next;
		*node = {};
	} else {
		node = static_cast<ovx_acl_node *>(acl_build_alloc(bcx, sizeof(*node)));
	}
	node->node_index = NODE_UNDEFINED;
	node->level = level;
	node->node_type = NODE_UNDEFINED;
	node->id = bcx->node_id++;
	bcx->num_nodes++;
	return node;
}

ovx_acl_match_results *alloc_match_record(acl_build_context *bcx)
{
	return static_cast<ovx_acl_match_results *>(acl_build_alloc(bcx, sizeof(ovx_acl_match_results)));
}

void acl_add_ptr(acl_build_context *bcx, ovx_acl_node *node, ovx_acl_node *child,
		 const ovx_acl_bitset &bits)
{
	for (uint32_t n = 0; n != node->num_ptrs; n++) {
		if (node->ptrs[n].ptr == child) {
			bits_or(&node->ptrs[n].values, bits);
			bits_or(&node->values, bits);
			return;
		}
	}
	if (node->num_ptrs >= node->max_ptrs) {
		uint32_t max = node->max_ptrs + PTR_GROWTH;
		auto *ptrs = static_cast<ovx_acl_ptr_set *>(acl_build_alloc(bcx, max * sizeof(ovx_acl_ptr_set)));
		if (node->num_ptrs != 0)
			memcpy(ptrs, node->ptrs, node->num_ptrs * sizeof(*ptrs));
		acl_build_free(bcx, node->ptrs, node->max_ptrs * sizeof(*ptrs));
		node->ptrs = ptrs;
		node->max_ptrs = max;
	}
	for (uint32_t n = node->min_add; n < node->max_ptrs; n++) {
		if (node->ptrs[n].ptr == nullptr) {
			node->ptrs[n].ptr = child;
			node->ptrs[n].values = bits;
			bits_or(&node->values, bits);
			child->ref_count++;
			if (node->num_ptrs < n + 1)
				node->num_ptrs = n + 1;
			return;
		}
	}
	ACL_VERIFY(!"no free transition entry");
}

void acl_add_ptr_range(acl_build_context *bcx, ovx_acl_node *node, ovx_acl_node *child,
		       unsigned lo, unsigned hi)
{
	ovx_acl_bitset bits = {};
	bits_set_range(&bits, lo, hi);
	acl_add_ptr(bcx, node, child, bits);
}

/* Drops transition n of a node, and its child when nothing else holds it. */
void acl_deref_ptr(acl_build_context *bcx, ovx_acl_node *node, uint32_t n)
{
	ovx_acl_node *child = node->ptrs[n].ptr;
	node->ptrs[n].ptr = nullptr;
	if (child != nullptr && --child->ref_count == 0)
		acl_free_node(bcx, child);
}

ovx_acl_node *acl_dup_node(acl_build_context *bcx, const ovx_acl_node *node)
{
	ovx_acl_node *copy = acl_alloc_node(bcx, node->level);
	if (node->num_ptrs != 0) {
		copy->ptrs = static_cast<ovx_acl_ptr_set *>(
			acl_build_alloc(bcx, node->max_ptrs * sizeof(ovx_acl_ptr_set)));
		copy->max_ptrs = node->max_ptrs;
		for (uint32_t n = 0; n != node->num_ptrs; n++) {
			if (node->ptrs[n].ptr != nullptr) {
				copy->ptrs[n] = node->ptrs[n];
				copy->ptrs[n].ptr->ref_count++;
			}
		}
		copy->num_ptrs = node->num_ptrs;
	}
	if (node->match_flag != 0) {
		copy->match_flag = -1;
		copy->mrt = alloc_match_record(bcx);
		*copy->mrt = *node->mrt;
	}
	copy->values = node->values;
	return copy;
}

void drop_empty_tail(ovx_acl_node *node)
{
	while (node->num_ptrs != 0 && node->ptrs[node->num_ptrs - 1].ptr == nullptr)
		node->num_ptrs--;
}

/* Fills holes from min_add on with the last entries in use. */
void acl_compact_node_ptrs(ovx_acl_node *node)
{
	drop_empty_tail(node);
	for (uint32_t n = node->min_add; n + 1 < node->num_ptrs; n++) {
		if (node->ptrs[n].ptr == nullptr) {
			node->ptrs[n] = node->ptrs[node->num_ptrs - 1];
			node->ptrs[node->num_ptrs - 1].ptr = nullptr;
			drop_empty_tail(node);
		}
	}
}

/* Two leaves at the end of one path: per category the higher priority;
 * a tie keeps what the trie already holds (a). */
ovx_acl_node *acl_resolve_leaf(acl_build_context *bcx, ovx_acl_node *a, ovx_acl_node *b)
{
	bool a_higher = false, b_higher = false;
	for (uint32_t c = 0; c != bcx->cfg.num_categories; c++) {
		if (a->mrt->priority[c] > b->mrt->priority[c])
			a_higher = true;
		else if (a->mrt->priority[c] < b->mrt->priority[c])
			b_higher = true;
	}
	if (!b_higher)
		return a;
	if (!a_higher)
		return b;
	ovx_acl_node *c = acl_dup_node(bcx, a);
	for (uint32_t k = 0; k != bcx->cfg.num_categories; k++) {
		if (c->mrt->priority[k] < b->mrt->priority[k]) {
			c->mrt->priority[k] = b->mrt->priority[k];
			c->mrt->results[k] = b->mrt->results[k];
		}
	}
	return c;
}

/* Merges the paths under b into a at `level`; at level 0 a itself takes
 * them, deeper a is copied so other paths through a stay as they were. */
int acl_merge_trie(acl_build_context *bcx, ovx_acl_node *a, ovx_acl_node *b, uint32_t level,
		   ovx_acl_node **out)
{
	if (a->match_flag != 0) {
		ovx_acl_node *r = acl_resolve_leaf(bcx, a, b);
		if (out != nullptr)
			*out = r;
		return 0;
	}

	ovx_acl_node *c = level == 0 ? a : acl_dup_node(bcx, a);
	int32_t a_refs = (int32_t)c->num_ptrs;
	int32_t b_refs = 0;
	ovx_acl_bitset both = bits_and(c->values, b->values);
	bool b_only = !bits_empty(bits_and_not(b->values, c->values));

	if (!bits_empty(both)) {
		uint32_t c_min_add = c->min_add, b_min_add = b->min_add;
		uint32_t c_num = c->num_ptrs, b_num = b->num_ptrs;
		c->min_add = c->num_ptrs;
		b->min_add = b->num_ptrs;
		for (uint32_t n = 0; n != c_num; n++) {
			if (c->ptrs[n].ptr == nullptr) {
				a_refs--;
				continue;
			}
			for (uint32_t m = 0; m != b_num && c->ptrs[n].ptr != nullptr; m++) {
				ovx_acl_node *b_child = b->ptrs[m].ptr;
				if (b_child == nullptr || b_child == c->ptrs[n].ptr)
					continue;
				ovx_acl_bitset x = bits_and(c->ptrs[n].values, b->ptrs[m].values);
				if (bits_empty(x))
					continue;
				ovx_acl_node *a_child = c->ptrs[n].ptr;
				ovx_acl_node *merged = nullptr;
				if (acl_merge_trie(bcx, a_child, b_child, level + 1, &merged) != 0)
					return 1;
				if (merged == nullptr || merged == a_child)
					continue;
				b_refs++;
				acl_add_ptr(bcx, c, merged, x);
				if (merged != b_child)
					a_refs++;
				c->ptrs[n].values = bits_and_not(c->ptrs[n].values, x);
				if (bits_empty(c->ptrs[n].values)) {
					acl_deref_ptr(bcx, c, n);
					a_refs--;
				}
			}
		}
		c->min_add = c_min_add;
		acl_compact_node_ptrs(c);
		b->min_add = b_min_add;
		acl_compact_node_ptrs(b);
	}

	if (b_only) {
		b_refs++;
		for (uint32_t m = 0; m != b->num_ptrs; m++) {
			if (b->ptrs[m].ptr == nullptr)
				continue;
			ovx_acl_bitset rest = bits_and_not(b->ptrs[m].values, both);
			if (!bits_empty(rest))
				acl_add_ptr(bcx, c, b->ptrs[m].ptr, rest);
		}
	}

	ovx_acl_node *result;
	if (level == 0) {
		result = a;
		acl_free_node(bcx, b);
	} else if (b_refs == 0) {
		acl_free_node(bcx, c);
		result = a;
	} else if (a_refs == 0) {
		acl_free_node(bcx, c);
		result = b;
	} else {
		result = c;
	}
	if (out != nullptr)
		*out = result;
	return 0;
}

/* A chain over the bytes of a value under a byte-wise mask, most
 * significant byte first; returns the chain's last node. */
ovx_acl_node *acl_gen_mask(acl_build_context *bcx, const uint8_t *value, const uint8_t *mask,
			   uint32_t size, uint32_t level, ovx_acl_node *root)
{
	ovx_acl_node *prev = root;
	for (uint32_t k = size; k-- != 0;) {
		ovx_acl_node *node = acl_alloc_node(bcx, ++level);
		ovx_acl_bitset bits = {};
		for (unsigned b = 0; b != NUM_BYTE_VALUES; b++)
			if ((b & mask[k]) == (value[k] & mask[k]))
				bits.bits[b / 32] |= 1u << (b % 32);
		acl_add_ptr(bcx, prev, node, bits);
		prev = node;
	}
	return prev;
}

/*
 * Links `node` to `end` by every value from lo to hi over bytes n..0 (byte
 * n the most significant). Byte sets are only exact as a product where the
 * lower bytes run over their full range, so a partial lower range at the
 * edges becomes a path of its own: first the values under hi's top byte,
 * then those under lo's, then the full middle.
 */
void acl_gen_range(acl_build_context *bcx, const uint8_t *hi, const uint8_t *lo, int n,
		   uint32_t level, ovx_acl_node *node, ovx_acl_node *end)
{
	if (n == 0) {
		acl_add_ptr_range(bcx, node, end, lo[0], hi[0]);
		return;
	}
	if (lo[n] == hi[n]) {
		ovx_acl_node *next = acl_alloc_node(bcx, level);
		acl_add_ptr_range(bcx, node, next, lo[n], hi[n]);
		acl_gen_range(bcx, hi, lo, n - 1, level + 1, next, end);
		return;
	}
	uint8_t lo_low_min = 1, hi_low_max = 1;
	for (int k = 0; k != n; k++) {
		lo_low_min &= lo[k] == 0x00;
		hi_low_max &= hi[k] == 0xFF;
	}
	uint8_t zeros[8] = {}, ones[8];
	memset(ones, 0xFF, sizeof(ones));
	unsigned top_lo = lo[n], top_hi = hi[n];
	if (!hi_low_max) {
		ovx_acl_node *next = acl_alloc_node(bcx, level);
		acl_add_ptr_range(bcx, node, next, top_hi, top_hi);
		acl_gen_range(bcx, hi, zeros, n - 1, level + 1, next, end);
		top_hi--;
	}
	if (!lo_low_min) {
		ovx_acl_node *next = acl_alloc_node(bcx, level);
		acl_add_ptr_range(bcx, node, next, top_lo, top_lo);
		acl_gen_range(bcx, ones, lo, n - 1, level + 1, next, end);
		top_lo++;
	}
	if (top_lo <= top_hi) {
		ovx_acl_node *next = acl_alloc_node(bcx, level);
		acl_add_ptr_range(bcx, node, next, top_lo, top_hi);
		acl_gen_range(bcx, ones, zeros, n - 1, level + 1, next, end);
	}
}

/* The chain of one field behind `end`; the chain's last node, or null for
 * an unknown field type. */
ovx_acl_node *acl_gen_field(acl_build_context *bcx, const ovx_acl_field_def &def,
			    const ovx_acl_build_rule *rule, ovx_acl_node *end)
{
	ovx_acl_field fld = rule_field(rule->f, def.field_index);
	uint32_t level = end->level + 1;
	uint8_t value[8], mask[8];
	memcpy(value, &fld.value.u64, sizeof(value));
	ovx_acl_node *root = acl_alloc_node(bcx, level);
	ovx_acl_node *last;
	switch (def.type) {
	case OVX_ACL_FIELD_TYPE_BITMASK:
		memcpy(mask, &fld.mask_range.u64, sizeof(mask));
		last = acl_gen_mask(bcx, value, mask, def.size, level, root);
		break;
	case OVX_ACL_FIELD_TYPE_MASK: {
		/* The top `prefix` bits of the field's width; the build has
		 * refused prefixes longer than the field. */
		uint32_t bits = 8u * def.size, prefix = fld.mask_range.u32;
		uint64_t m = prefix == 0 ? 0 : ~0ull << (64 - prefix) >> (64 - bits);
		memcpy(mask, &m, sizeof(mask));
		last = acl_gen_mask(bcx, value, mask, def.size, level, root);
		break;
	}
	case OVX_ACL_FIELD_TYPE_RANGE: {
		uint8_t hi[8];
		memcpy(hi, &fld.mask_range.u64, sizeof(hi));
		last = acl_alloc_node(bcx, level + def.size);
		acl_gen_range(bcx, hi, value, def.size - 1, level + 1, root, last);
		break;
	}
	default:
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_ACL, "ACL: Error in rule[%u] type - %hhu\n",
			rule_data(rule->f).userdata, def.type);
		return nullptr;
	}
	/* Hangs the chain's transitions on the end and frees the chain root. */
	acl_merge_trie(bcx, end, root, 0, nullptr);
	return last;
}

/* Turns the end of a rule's path into its leaf. */
void acl_set_leaf(acl_build_context *bcx, ovx_acl_node *end, const ovx_acl_build_rule *rule)
{
	end->match_flag = (int32_t)++bcx->num_build_rules;
	if (end->mrt == nullptr)
		end->mrt = alloc_match_record(bcx);
	ovx_acl_rule_data rd = rule_data(rule->f);
	for (uint32_t c = OVX_ACL_MAX_CATEGORIES; c-- != 0;) {
		bool member = c < bcx->cfg.num_categories && (rd.category_mask & (1u << c)) != 0;
		end->mrt->results[c] = member ? rd.userdata : 0;
		end->mrt->priority[c] = member ? rd.priority : EMPTY_PRIORITY;
	}
}

/* Keeps the first input word's fields and every later word that some rule
 * of the set does not leave fully wild. */
void acl_rule_stats(const ovx_acl_build_rule *list, ovx_acl_config *config)
{
	bool keep[OVX_ACL_MAX_FIELDS] = {};
	for (uint32_t i = 0; i != config->num_fields; i++)
		for (const ovx_acl_build_rule *r = list; r != nullptr && !keep[i]; r = r->next)
			keep[i] = r->wildness[config->defs[i].field_index] != 100;
	uint32_t out = 0;
	for (uint32_t i = 0; i != config->num_fields;) {
		uint32_t end = i + 1;
		while (end != config->num_fields &&
		       config->defs[end].input_index == config->defs[i].input_index)
			end++;
		bool used = i == 0;
		for (uint32_t k = i; k != end; k++)
			used |= keep[k];
		if (used)
			for (uint32_t k = i; k != end; k++)
				config->defs[out++] = config->defs[k];
		i = end;
	}
	config->num_fields = out;
}

/* Wilder rule first; fields after the first decide in configuration order. */
bool wilder_or_equal(const ovx_acl_build_rule *a, const ovx_acl_build_rule *b,
		     const ovx_acl_config *config)
{
	for (uint32_t i = 1; i < config->num_fields; i++) {
		uint32_t f = config->defs[i].field_index;
		if (a->wildness[f] != b->wildness[f])
			return a->wildness[f] > b->wildness[f];
	}
	return true;
}

ovx_acl_build_rule *merge_sorted(ovx_acl_build_rule *l, ovx_acl_build_rule *r,
				 const ovx_acl_config *config)
{
	ovx_acl_build_rule *head = nullptr, **tail = &head;
	while (l != nullptr && r != nullptr) {
		ovx_acl_build_rule **take = wilder_or_equal(l, r, config) ? &l : &r;
		*tail = *take;
		tail = &(*take)->next;
		*take = (*take)->next;
	}
	*tail = l != nullptr ? l : r;
	return head;
}

} // namespace

void acl_free_node(acl_build_context *bcx, ovx_acl_node *node)
{
	for (uint32_t n = 0; n != node->num_ptrs; n++)
		if (node->ptrs[n].ptr != nullptr)
			acl_deref_ptr(bcx, node, n);
	acl_build_free(bcx, node->mrt, sizeof(ovx_acl_match_results));
	acl_build_free(bcx, node->ptrs, node->max_ptrs * sizeof(ovx_acl_ptr_set));
	node->mrt = nullptr;
	node->ptrs = nullptr;
	bcx->num_nodes--;
	node->next = bcx->node_free_list;
	bcx->node_free_list = node;
}

void *acl_build_alloc(acl_build_context *bcx, size_t n)
{
	for (acl_mem_block &b : bcx->blocks) {
		if (b.block_size == n && b.mem_block != nullptr) {
			void *p = b.mem_block;
			b.mem_block = *static_cast<void **>(p);
			memset(p, 0, n);
			return p;
		}
	}
	return tb_alloc(&bcx->pool, n);
}

/* Stable merge sort of a rule list, wildest first. */
ovx_acl_build_rule *sort_rules(ovx_acl_build_rule *list, const ovx_acl_config *config)
{
	if (list == nullptr || list->next == nullptr)
		return list;
	ovx_acl_build_rule *slow = list, *fast = list->next;
	while (fast != nullptr && fast->next != nullptr) {
		slow = slow->next;
		fast = fast->next->next;
	}
	ovx_acl_build_rule *right = slow->next;
	slow->next = nullptr;
	return merge_sorted(sort_rules(list, config), sort_rules(right, config), config);
}

ovx_acl_build_rule *build_one_trie(acl_build_context *bcx, ovx_acl_build_rule **rule_sets,
				   uint32_t n, int32_t node_max)
{
	bcx->bld_tries[n] = nullptr;
	bcx->cur_node_max = node_max;
	ovx_acl_config *config = rule_sets[n]->config;
	acl_rule_stats(rule_sets[n], config);
	rule_sets[n] = sort_rules(rule_sets[n], config);

	uint32_t k = 0;
	for (uint32_t i = 0; i != config->num_fields; i++)
		if (i == 0 || config->defs[i].input_index != config->defs[i - 1].input_index)
			bcx->data_indexes[n][k++] = config->defs[i].offset;
	bcx->tries[n].type = OVX_ACL_FULL_TRIE;
	bcx->tries[n].count = 0;
	bcx->tries[n].data_index = bcx->data_indexes[n];
	bcx->tries[n].num_data_indexes = k;

	ovx_acl_node *trie = acl_alloc_node(bcx, 0);
	ovx_acl_build_rule *prev = nullptr;
	for (ovx_acl_build_rule *rule = rule_sets[n]; rule != nullptr; prev = rule, rule = rule->next) {
		ovx_acl_node *root = acl_alloc_node(bcx, 0);
		root->ref_count = 1;
		ovx_acl_node *end = root;
		for (uint32_t i = 0; i != config->num_fields; i++) {
			end = acl_gen_field(bcx, config->defs[i], rule, end);
			if (end == nullptr)
				return nullptr;
		}
		acl_set_leaf(bcx, end, rule);
		bcx->tries[n].count++;

		int32_t before = (int32_t)bcx->num_nodes;
		if (acl_merge_trie(bcx, trie, root, 0, nullptr) != 0)
			return nullptr;
		if ((int32_t)bcx->num_nodes - before > bcx->cur_node_max) {
			bcx->bld_tries[n] = trie;
			return prev != nullptr ? prev : rule;
		}
	}
	bcx->bld_tries[n] = trie;
	return nullptr;
}

} // namespace ovx::acl
