/*
 * The scalar search: two searches interleaved, so that the table read of
 * one overlaps the arithmetic of the other.
 */
#include "acl_run.h"

namespace ovx::acl {

namespace {

constexpr uint32_t SCALAR_SLOTS = 2;

const uint32_t idle[IDLE_WORDS] = {};

/*
 * One step: a DFA subtracts its quarter's range byte from the input byte;
 * a quad range or single node counts the boundaries, in signed byte order,
 * below the input byte, without a branch: per byte lane, the sign of
 * (r | 0x80) - (v & 0x7F) corrected where r and v differ in sign.
 */
inline uint64_t scalar_transition(const uint64_t *trans, uint64_t transition, uint8_t input)
{
	uint32_t addr = (uint32_t)(transition & NODE_INDEX_MASK);
	uint32_t range = (uint32_t)(transition >> 32);
	/* Both offsets, then a select: node types follow no pattern, and a
	 * mispredicted branch costs more than the arithmetic. */
	uint32_t x_dfa = input - ((range >> (8 * (input >> 6))) & 0xFF);
	uint32_t c = input * 0x01010101u;
	uint32_t a = (range | 0x80808080u) - (c & 0x7F7F7F7Fu);
	uint32_t m = (a & 0x80808080u) ^ ((c ^ range) & 0x80808080u & (a ^ c));
	uint32_t x_range = (uint32_t)__builtin_ctz(m | 0x80000000u) / 8 + (m == 0);
	uint32_t x = (transition & NODE_TYPE_MASK) == NODE_DFA ? x_dfa : x_range;
	return trans[addr + x];
}

inline uint64_t acl_match_check(uint64_t transition, uint32_t slot, const ovx_acl_ctx *ctx,
				acl_parms *parms, acl_flow_data *flows)
{
	if ((transition & NODE_MATCH) == 0)
		return transition;
	flows->started--;
	resolve_priority_scalar(transition, parms[slot].cmplt, match_records(ctx),
				flows->categories, ctx->num_tries);
	return acl_start_next_trie(flows, parms, slot, ctx, idle);
}

} // namespace

} // namespace ovx::acl

using namespace ovx::acl;

int ovx_acl_classify_scalar(const struct ovx_acl_ctx *ctx, const uint8_t **data,
			    uint32_t *results, uint32_t num, uint32_t categories)
{
	acl_parms parms[SCALAR_SLOTS];
	acl_completion cmplt[SCALAR_SLOTS];
	acl_flow_data flows;
	acl_set_flow(&flows, cmplt, SCALAR_SLOTS, data, results, num, categories, ctx->trans_table);

	uint64_t t0 = acl_start_next_trie(&flows, parms, 0, ctx, idle);
	uint64_t t1 = acl_start_next_trie(&flows, parms, 1, ctx, idle);
	while ((t0 | t1) & NODE_MATCH) {
		t0 = acl_match_check(t0, 0, ctx, parms, &flows);
		t1 = acl_match_check(t1, 1, ctx, parms, &flows);
	}
	while (flows.started > 0) {
		uint32_t in0 = input_word(parms[0]);
		uint32_t in1 = input_word(parms[1]);
		parms[0].data_index++;
		parms[1].data_index++;
		for (unsigned b = 0; b != sizeof(uint32_t); b++) {
			t0 = scalar_transition(flows.trans, t0, (uint8_t)in0);
			t1 = scalar_transition(flows.trans, t1, (uint8_t)in1);
			in0 >>= 8;
			in1 >>= 8;
		}
		while ((t0 | t1) & NODE_MATCH) {
			t0 = acl_match_check(t0, 0, ctx, parms, &flows);
			t1 = acl_match_check(t1, 1, ctx, parms, &flows);
		}
	}
	return 0;
}
