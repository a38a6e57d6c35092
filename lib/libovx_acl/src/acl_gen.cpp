/*
 * Run-time tables: every build node becomes a short run of 64-bit
 * transitions in one table, chosen by how many byte ranges leave it (DFA
 * groups of 64, a quad range of up to five ways, a single way), and every
 * leaf a match record behind the table.
 *
 *   mem: [data indexes | 0..255 no_match | 256 idle | DFA | quad | single | pad | match records | 16]
 */
#include <errno.h>
#include <string.h>

#include "ovx_log.h"
#include "ovx_malloc.h"

#include "acl_bld.h"

namespace ovx::acl {

namespace {

struct acl_node_counters {
	int32_t match;
	int32_t single;
	int32_t quad;
	int32_t quad_vectors;
	int32_t dfa;
	int32_t dfa_gr64;
};

struct ovx_acl_indices {
	uint32_t dfa_index;
	uint32_t quad_index;
	uint32_t single_index;
	uint32_t match_index;
	uint32_t match_start;
};

/* Byte values in signed order: 0x80 .. 0xFF, then 0x00 .. 0x7F. */
constexpr unsigned signed_order(unsigned i) { return (i + 0x80) & 0xFF; }

/* Runs of bytes whose membership equals `want`, in signed order (the
 * upper four words first): a run starts at every member whose predecessor
 * is not one. */
int32_t count_runs(const ovx_acl_bitset &s, bool want)
{
	int32_t runs = 0;
	uint32_t prev_top = 0;
	for (unsigned i = 0; i != 8; i++) {
		uint32_t w = s.bits[(i + 4) % 8];
		if (!want)
			w = ~w;
		runs += __builtin_popcount(w & ~(w << 1 | prev_top));
		prev_top = w >> 31;
	}
	return runs;
}

int32_t node_fanout(const ovx_acl_node *node)
{
	int32_t fanout = count_runs(node->values, false);
	for (uint32_t n = 0; n != node->num_ptrs; n++)
		if (node->ptrs[n].ptr != nullptr)
			fanout += count_runs(node->ptrs[n].values, true);
	return fanout;
}

/* Per byte value the transition number (`by_index` false) or the child's
 * node_index; no_match where no transition leads. */
void acl_layout(const ovx_acl_node *node, uint64_t out[NUM_BYTE_VALUES], bool by_index)
{
	for (unsigned b = 0; b != NUM_BYTE_VALUES; b++)
		out[b] = NO_MATCH;
	for (uint32_t n = 0; n != node->num_ptrs; n++) {
		const ovx_acl_ptr_set &p = node->ptrs[n];
		if (p.ptr == nullptr)
			continue;
		uint64_t v = by_index ? n : p.ptr->node_index;
		for (unsigned w = 0; w != 8; w++)
			for (uint32_t bits = p.values.bits[w]; bits != 0; bits &= bits - 1)
				out[32 * w + __builtin_ctz(bits)] = v;
	}
}

/* Groups of a DFA: quarter g shares the group of the first earlier
 * quarter with the same contents. Returns the number of groups. */
int32_t dfa_groups(ovx_acl_node *node)
{
	uint64_t lay[NUM_BYTE_VALUES];
	acl_layout(node, lay, true);
	int32_t groups = 0;
	for (unsigned g = 0; g != DFA_GROUPS; g++) {
		unsigned same = g;
		for (unsigned e = 0; e != g && same == g; e++)
			if (memcmp(lay + g * DFA_GROUP_SIZE, lay + e * DFA_GROUP_SIZE,
				   DFA_GROUP_SIZE * sizeof(lay[0])) == 0)
				same = e;
		node->transitions[g] = same == g ? (uint8_t)groups++ : node->transitions[same];
	}
	return groups;
}

bool has_transitions(const ovx_acl_node *node)
{
	for (uint32_t n = 0; n != node->num_ptrs; n++)
		if (node->ptrs[n].ptr != nullptr)
			return true;
	return false;
}

void acl_count_trie_types(acl_node_counters *counts, ovx_acl_node *node, bool root)
{
	if (node->node_type != NODE_UNDEFINED)
		return;
	/* A root is always a 256-way table, so the search starts from a node
	 * even in a trie that leads nowhere. */
	if (!root && (node->match_flag != 0 || !has_transitions(node))) {
		node->node_type = (uint32_t)NODE_MATCH;
		counts->match++;
		return;
	}
	if (root) {
		node->node_type = (uint32_t)NODE_DFA;
		node->fanout = DFA_GROUPS;
		for (unsigned g = 0; g != DFA_GROUPS; g++)
			node->transitions[g] = (uint8_t)g;
		counts->dfa++;
		counts->dfa_gr64 += DFA_GROUPS;
	} else {
		node->fanout = node_fanout(node);
		if (node->fanout == 1) {
			node->node_type = (uint32_t)NODE_SINGLE;
			counts->single++;
		} else if (node->fanout <= 5) {
			node->node_type = (uint32_t)NODE_QRANGE;
			counts->quad++;
			counts->quad_vectors += node->fanout;
		} else {
			node->node_type = (uint32_t)NODE_DFA;
			node->fanout = dfa_groups(node);
			counts->dfa++;
			counts->dfa_gr64 += node->fanout;
		}
	}
	for (uint32_t n = 0; n != node->num_ptrs; n++)
		if (node->ptrs[n].ptr != nullptr)
			acl_count_trie_types(counts, node->ptrs[n].ptr, false);
}

/* The first byte of every run of equal layout values in signed order,
 * and the last byte of every run but the last as its boundary (unused
 * boundaries 0x7F). Returns the number of runs. */
uint32_t qrange_runs(const uint64_t lay[NUM_BYTE_VALUES], uint8_t starts[5], uint8_t bounds[4])
{
	memset(bounds, QRANGE_UNUSED_BOUND, 4);
	uint32_t k = 0;
	starts[k++] = 0x80;
	for (unsigned i = 1; i != NUM_BYTE_VALUES; i++) {
		unsigned b = signed_order(i);
		if (lay[b] != lay[signed_order(i - 1)]) {
			ACL_VERIFY(k <= 4);
			bounds[k - 1] = (uint8_t)signed_order(i - 1);
			starts[k++] = (uint8_t)b;
		}
	}
	return k;
}

uint64_t range_word(const uint8_t b[4])
{
	return (uint64_t)b[0] | (uint64_t)b[1] << 8 | (uint64_t)b[2] << 16 | (uint64_t)b[3] << 24;
}

struct gen_state {
	uint64_t *trans;
	ovx_acl_match_results *match;
	ovx_acl_indices index;
};

void acl_gen_node(gen_state *gs, ovx_acl_node *node)
{
	if (node->node_index != NODE_UNDEFINED)
		return;
	uint64_t *entries = nullptr;
	uint64_t lay[NUM_BYTE_VALUES];
	uint8_t starts[5];
	switch (node->node_type) {
	case NODE_DFA: {
		uint8_t range[4];
		for (unsigned g = 0; g != DFA_GROUPS; g++) {
			ACL_VERIFY(node->transitions[g] < DFA_GROUPS &&
				   node->transitions[g] < (uint32_t)node->fanout);
			range[g] = (uint8_t)(DFA_GROUP_SIZE * (g - node->transitions[g]));
		}
		entries = gs->trans + gs->index.dfa_index;
		node->node_index = range_word(range) << 32 | gs->index.dfa_index | NODE_DFA;
		gs->index.dfa_index += DFA_GROUP_SIZE * node->fanout;
		for (uint32_t i = 0; i != DFA_GROUP_SIZE * (uint32_t)node->fanout; i++)
			entries[i] = NO_MATCH;
		break;
	}
	case NODE_SINGLE:
		entries = gs->trans + gs->index.single_index;
		node->node_index = (uint64_t)SINGLE_RANGE << 32 | gs->index.single_index | NODE_SINGLE;
		gs->index.single_index++;
		entries[0] = NO_MATCH;
		break;
	case NODE_QRANGE:
		acl_layout(node, lay, true);
		ACL_VERIFY(qrange_runs(lay, starts, node->transitions) == (uint32_t)node->fanout);
		entries = gs->trans + gs->index.quad_index;
		node->node_index = range_word(node->transitions) << 32 | gs->index.quad_index | NODE_QRANGE;
		gs->index.quad_index += node->fanout;
		break;
	case NODE_MATCH:
		ACL_VERIFY(gs->match[0].results[0] == 0 && node->mrt != nullptr);
		gs->match[gs->index.match_index] = *node->mrt;
		node->node_index = gs->index.match_index | NODE_MATCH;
		gs->index.match_index++;
		return;
	default:
		ACL_VERIFY(!"node without a type");
	}

	for (uint32_t n = 0; n != node->num_ptrs; n++)
		if (node->ptrs[n].ptr != nullptr)
			acl_gen_node(gs, node->ptrs[n].ptr);

	if (node->node_type == NODE_SINGLE) {
		for (uint32_t n = node->num_ptrs; n-- != 0;) {
			if (node->ptrs[n].ptr != nullptr) {
				entries[0] = node->ptrs[n].ptr->node_index;
				break;
			}
		}
		return;
	}
	acl_layout(node, lay, false);
	/* The runs found with transition numbers: two transitions to one
	 * child must not fold into one entry behind the boundaries. */
	if (node->node_type == NODE_QRANGE) {
		for (int32_t k = 0; k != node->fanout; k++)
			entries[k] = lay[starts[k]];
		return;
	}
	for (unsigned g = 0; g != DFA_GROUPS; g++)
		memcpy(entries + DFA_GROUP_SIZE * node->transitions[g], lay + DFA_GROUP_SIZE * g,
		       DFA_GROUP_SIZE * sizeof(lay[0]));
}

} // namespace

int ovx_acl_gen(ovx_acl_ctx *ctx, const ovx_acl_trie *tries, ovx_acl_node *const *roots,
		uint32_t num_tries, uint32_t num_categories, uint32_t data_index_size,
		size_t max_size)
{
	acl_node_counters counts = {};
	for (uint32_t i = 0; i != num_tries; i++)
		acl_count_trie_types(&counts, roots[i], true);

	ovx_acl_indices index = {};
	index.dfa_index = IDLE_ENTRY + 1;
	index.quad_index = index.dfa_index + DFA_GROUP_SIZE * counts.dfa_gr64;
	index.single_index = index.quad_index + counts.quad_vectors;
	index.match_start = OVX_ALIGN_CEIL(index.single_index + counts.single + 1, 2u);
	index.match_index = 1;

	size_t di_size = OVX_ALIGN_CEIL((size_t)data_index_size, (size_t)OVX_CACHE_LINE_SIZE);
	size_t total = di_size + sizeof(uint64_t) * index.match_start +
		       sizeof(ovx_acl_match_results) * (counts.match + 1) + 16;
	/* Transition indexes are 29 bits wide. */
	if (index.match_start > NODE_INDEX_MASK || (uint64_t)counts.match + 1 > NODE_INDEX_MASK)
		return -ERANGE;
	if (total > max_size) {
		ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_ACL,
			"ACL: Gen phase for ACL ctx \"%s\" exceeds max_size limit, bytes required: %zu, allowed: %zu\n",
			ctx->name, total, max_size);
		return -ERANGE;
	}
	auto *mem = static_cast<uint8_t *>(
		ovx_zmalloc_socket(ctx->name, total, OVX_CACHE_LINE_SIZE, ctx->socket_id));
	if (mem == nullptr) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_ACL,
			"ACL: allocation of %zu bytes on socket %d for %s failed\n", total,
			ctx->socket_id, ctx->name);
		return -ENOMEM;
	}

	gen_state gs;
	gs.trans = reinterpret_cast<uint64_t *>(mem + di_size);
	gs.match = reinterpret_cast<ovx_acl_match_results *>(gs.trans + index.match_start);
	gs.index = index;
	for (uint32_t i = 0; i != IDLE_ENTRY; i++)
		gs.trans[i] = NO_MATCH;
	gs.trans[IDLE_ENTRY] = IDLE;
	gs.match[0] = {};
	for (int32_t &p : gs.match[0].priority)
		p = EMPTY_PRIORITY;

	ovx_acl_trie out[OVX_ACL_MAX_TRIES];
	memcpy(out, tries, sizeof(out));
	for (uint32_t i = 0; i != num_tries; i++) {
		acl_gen_node(&gs, roots[i]);
		out[i].root_index = (uint32_t)(roots[i]->node_index & UINT32_MAX);
		if (out[i].root_index == NO_MATCH)
			out[i].root_index = 0;
	}
	ACL_VERIFY(gs.index.dfa_index == index.quad_index &&
		   gs.index.quad_index == index.single_index &&
		   gs.index.single_index == index.single_index + (uint32_t)counts.single);

	ctx->mem = mem;
	ctx->mem_sz = total;
	ctx->data_indexes = reinterpret_cast<uint32_t *>(mem);
	ctx->num_tries = num_tries;
	ctx->num_categories = num_categories;
	ctx->match_index = index.match_start;
	ctx->no_match = NO_MATCH;
	ctx->idle = IDLE;
	ctx->trans_table = gs.trans;
	memcpy(ctx->trie, out, sizeof(out));

	ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_ACL,
		"ACL: Gen phase for ACL \"%s\":\nruntime memory footprint on socket %d:\n"
		"single nodes/bytes used: %d/%zu\nquad nodes/vectors/bytes used: %d/%d/%zu\n"
		"DFA nodes/group64/bytes used: %d/%d/%zu\nmatch nodes/bytes used: %d/%zu\n"
		"total: %zu bytes\nmax limit: %zu bytes\n",
		ctx->name, ctx->socket_id, counts.single, counts.single * sizeof(uint64_t), counts.quad,
		counts.quad_vectors,
		(size_t)(gs.index.quad_index - gs.index.dfa_index) * sizeof(uint64_t), counts.dfa,
		counts.dfa_gr64, gs.index.dfa_index * sizeof(uint64_t), counts.match,
		counts.match * sizeof(ovx_acl_match_results), total, max_size);
	return 0;
}

} // namespace ovx::acl
