/*
 * The context record, the run-time transition format and the build-time
 * records shared by the builder, the table generator and the searches.
 *
 * A transition is 64 bits:
 *
 *   63            32 31 29 28           0
 *   [ range bytes   | type | index       ]
 *
 * type 0 DFA, 1 single, 3 quad range, 4 match (bit 31 alone tells a match).
 * For DFA, quad-range and single nodes the index is the node's first entry
 * in the transition table; for a match, the number of its match record.
 * Range bytes: a quad range's boundaries in ascending signed order (0x7F
 * unused), 0x7F7F7F7F for a single node, for a DFA byte g is what to
 * subtract from an input byte of quarter g, 0 for a match.
 */
#ifndef OVX_ACL_INTERNAL_H
#define OVX_ACL_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include "ovx_acl.h"
#include "ovx_debug.h"

/* Trie slot states. */
#define OVX_ACL_FULL_TRIE 0u
#define OVX_ACL_UNUSED_TRIE 0x80000000u

struct ovx_acl_trie {
	uint32_t type; /* OVX_ACL_FULL_TRIE or OVX_ACL_UNUSED_TRIE */
	uint32_t count; /* rules in the trie */
	uint32_t root_index;
	const uint32_t *data_index; /* input offsets, one per input word */
	uint32_t num_data_indexes;
};

struct ovx_acl_ctx {
	char name[OVX_ACL_NAMESIZE];
	int32_t socket_id;
	enum ovx_acl_classify_method alg;
	void *rules;
	uint32_t max_rules;
	uint32_t rule_sz;
	uint32_t num_rules;
	/* Build state from here on: a build clears it first. */
	uint32_t num_categories;
	uint32_t num_tries;
	uint32_t match_index;
	uint64_t no_match;
	uint64_t idle;
	uint64_t *trans_table;
	uint32_t *data_indexes;
	struct ovx_acl_trie trie[OVX_ACL_MAX_TRIES];
	void *mem;
	size_t mem_sz;
	struct ovx_acl_config config;
} __attribute__((aligned(64)));

/* Invariants the builder guarantees; a broken one stops the program. */
#define ACL_VERIFY(cond) \
	do { \
		if (!(cond)) \
			__ovx_panic(__func__, "line %d\tassert \"%s\" failed\n", __LINE__, #cond); \
	} while (0)

namespace ovx::acl {

constexpr uint64_t NODE_INDEX_MASK = 0x1FFFFFFF;
constexpr uint64_t NODE_TYPE_MASK = 0xE0000000;
constexpr uint64_t NODE_DFA = 0x00000000;
constexpr uint64_t NODE_SINGLE = 0x20000000;
constexpr uint64_t NODE_QRANGE = 0x60000000;
constexpr uint64_t NODE_MATCH = 0x80000000;
constexpr uint32_t NODE_UNDEFINED = 0xFFFFFFFF;
constexpr uint64_t NO_MATCH = NODE_MATCH; /* match record 0 */
constexpr uint32_t IDLE_ENTRY = 256;
constexpr uint64_t IDLE = NODE_SINGLE | IDLE_ENTRY;
constexpr uint32_t QRANGE_UNUSED_BOUND = 0x7F;
constexpr uint32_t SINGLE_RANGE = 0x7F7F7F7F;
constexpr uint32_t DFA_GROUP_SIZE = 64;
constexpr uint32_t DFA_GROUPS = 4;
constexpr uint32_t NUM_BYTE_VALUES = 256;
/* 64 fields x 8 tries x 4 bytes. */
constexpr uint32_t DATA_INDEX_SIZE = OVX_ACL_MAX_FIELDS * OVX_ACL_MAX_TRIES * sizeof(uint32_t);
/*
 * The priority of a category slot that holds no rule (the no-match record
 * and categories outside a rule's mask): below every valid priority, so any
 * real match beats it whichever trie finishes last.
 */
constexpr int32_t EMPTY_PRIORITY = INT32_MIN;
constexpr uint32_t MATCH_RECORD_ENTRIES = 16;

struct ovx_acl_match_results {
	uint32_t results[OVX_ACL_MAX_CATEGORIES];
	int32_t priority[OVX_ACL_MAX_CATEGORIES];
};
static_assert(sizeof(ovx_acl_match_results) == MATCH_RECORD_ENTRIES * sizeof(uint64_t),
	      "a match record is 16 transition entries");

/* 256 bits; byte value b is bit b % 32 of word b / 32. */
struct ovx_acl_bitset {
	uint32_t bits[8];
};

struct ovx_acl_node;

struct ovx_acl_ptr_set {
	ovx_acl_bitset values; /* bytes that lead to ptr */
	ovx_acl_node *ptr;     /* null: empty entry */
};

struct ovx_acl_node {
	uint64_t node_index; /* NODE_UNDEFINED until placed */
	uint32_t level;
	uint32_t ref_count;
	ovx_acl_bitset values; /* union of every transition's set */
	uint32_t num_ptrs;     /* entries in use, empty ones included */
	uint32_t max_ptrs;
	uint32_t min_add;      /* first entry a new transition may take */
	ovx_acl_ptr_set *ptrs;
	int32_t match_flag; /* non-zero: a match leaf */
	uint32_t node_type;
	int32_t fanout;
	int32_t id;
	ovx_acl_match_results *mrt;
	uint8_t transitions[4]; /* quad-range boundaries or DFA groups */
	ovx_acl_node *next;     /* node free list */
};

/* Run-time table lookups shared by the searches. */
inline const ovx_acl_match_results *match_records(const ovx_acl_ctx *ctx)
{
	return reinterpret_cast<const ovx_acl_match_results *>(ctx->trans_table + ctx->match_index);
}

/*
 * Turns the build tries into the run-time block. 0, -ERANGE when the tables
 * exceed max_size, -ENOMEM without memory. Writes the context only on
 * success.
 */
int ovx_acl_gen(ovx_acl_ctx *ctx, const ovx_acl_trie *tries, ovx_acl_node *const *roots,
		uint32_t num_tries, uint32_t num_categories, uint32_t data_index_size,
		size_t max_size);

/* 1 where the build has NEON code and the processor has NEON. */
bool neon_available();

} // namespace ovx::acl

#endif /* OVX_ACL_INTERNAL_H */
