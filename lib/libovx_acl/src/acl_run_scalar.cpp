/*
 * The scalar search. Each step of a search is one table read that depends
 * on the one before, so a lone search waits on memory most of the time;
 * several searches advance in one loop, a step of each in turn, and their
 * reads overlap. A burst gets as many slots, up to sixteen, as it has
 * searches (packets times tries) to fill them: more would only step idle
 * ones.
 */
#include "acl_run.h"
#include "acl_run_scalar.h"

namespace ovx::acl {

namespace {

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
	/* Both offsets, then one is taken. The compiler may take it with a
	 * branch; that measures faster than a select made of masks, since
	 * along a walk the node types follow the fields and the predictor
	 * learns them. */
	uint32_t x_dfa = input - ((range >> (8 * (input >> 6))) & 0xFF);
	uint32_t c = input * 0x01010101u;
	uint32_t a = (range | 0x80808080u) - (c & 0x7F7F7F7Fu);
	uint32_t m = (a & 0x80808080u) ^ ((c ^ range) & 0x80808080u & (a ^ c));
	/* The lowest set lane, or 4 when none: bit 32 stands for a fifth. */
	uint32_t x_range = (uint32_t)__builtin_ctzll((uint64_t)m | (1ull << 32)) / 8;
	uint32_t x = (transition & NODE_TYPE_MASK) == NODE_DFA ? x_dfa : x_range;
	return trans[addr + x];
}

/* ONE: one category asked for, the usual case; the resolution then
 * handles it as a constant rather than reading the count per match. */
template <bool ONE>
inline uint64_t acl_match_check(uint64_t transition, uint32_t slot, const ovx_acl_ctx *ctx,
				acl_parms *parms, acl_flow_data *flows, uint32_t ahead)
{
	if ((transition & NODE_MATCH) == 0)
		return transition;
	flows->started--;
	resolve_priority_scalar(transition, parms[slot].cmplt, match_records(ctx),
				ONE ? 1 : flows->categories, ctx->num_tries);
	const uint64_t next = acl_start_next_trie(flows, parms, slot, ctx, idle);
	/* The packet that will start when this one's searches are done. */
	const uint32_t later = flows->num_packets + ahead;
	if (later < flows->total_packets)
		__builtin_prefetch(flows->data[later] + *ctx->trie[0].data_index);
	return next;
}

/*
 * Finishes matches, slot 0 first, until no slot holds one. Searches of
 * equal length finish at the same word, so the match records of all the
 * finishing slots are asked for first: their reads overlap rather than
 * wait one after the other.
 */
template <uint32_t SLOTS, bool ONE>
inline void finish_matches(uint64_t *t, const ovx_acl_ctx *ctx, acl_parms *parms,
			   acl_flow_data *flows)
{
	const ovx_acl_match_results *records = match_records(ctx);
	for (;;) {
		uint64_t any = 0;
		for (uint32_t n = 0; n != SLOTS; n++)
			any |= t[n];
		if ((any & NODE_MATCH) == 0)
			return;
		if (SLOTS > 2)
			for (uint32_t n = 0; n != SLOTS; n++)
				if (t[n] & NODE_MATCH)
					__builtin_prefetch(&records[t[n] & NODE_INDEX_MASK]);
		for (uint32_t n = 0; n != SLOTS; n++)
			t[n] = acl_match_check<ONE>(t[n], n, ctx, parms, flows, SLOTS);
	}
}

/*
 * SLOTS searches in flight: packets start in order, each through every
 * trie in turn, in whichever slot is free; per input word every slot
 * reads its four bytes, then makes four steps, one step of every slot at
 * a time.
 */
template <uint32_t SLOTS, bool ONE>
int search_walks(const ovx_acl_ctx *ctx, const uint8_t **data, uint32_t *results, uint32_t num,
		  uint32_t categories)
{
	acl_parms parms[SLOTS];
	acl_completion cmplt[SLOTS];
	acl_flow_data flows;
	uint64_t t[SLOTS];
	acl_set_flow(&flows, cmplt, SLOTS, data, results, num, categories, ctx->trans_table);

	/* The packets the slots take next: their first input byte starts a
	 * walk, a read nothing else can overlap; the data of the packets
	 * after them is asked for as each packet starts. */
	for (uint32_t i = SLOTS; i < num && i < 2 * SLOTS; i++)
		__builtin_prefetch(data[i] + *ctx->trie[0].data_index);
	for (uint32_t n = 0; n != SLOTS; n++)
		t[n] = acl_start_next_trie(&flows, parms, n, ctx, idle);
	finish_matches<SLOTS, ONE>(t, ctx, parms, &flows);
	while (flows.started > 0) {
		uint32_t in[SLOTS];
		for (uint32_t n = 0; n != SLOTS; n++) {
			in[n] = input_word(parms[n]);
			parms[n].data_index++;
		}
		for (unsigned b = 0; b != sizeof(uint32_t); b++) {
			for (uint32_t n = 0; n != SLOTS; n++) {
				t[n] = scalar_transition(flows.trans, t[n], (uint8_t)in[n]);
				in[n] >>= 8;
			}
		}
		finish_matches<SLOTS, ONE>(t, ctx, parms, &flows);
	}
	return 0;
}

template <uint32_t SLOTS>
int search_scalar(const ovx_acl_ctx *ctx, const uint8_t **data, uint32_t *results, uint32_t num,
		  uint32_t categories)
{
	if (categories == 1)
		return search_walks<SLOTS, true>(ctx, data, results, num, categories);
	return search_walks<SLOTS, false>(ctx, data, results, num, categories);
}

} // namespace

int classify_scalar_slots(const ovx_acl_ctx *ctx, const uint8_t **data, uint32_t *results,
			  uint32_t num, uint32_t categories, uint32_t slots)
{
	switch (slots) {
	case 1:
		return search_scalar<1>(ctx, data, results, num, categories);
	case 2:
		return search_scalar<2>(ctx, data, results, num, categories);
	case 4:
		return search_scalar<4>(ctx, data, results, num, categories);
	case 8:
		return search_scalar<8>(ctx, data, results, num, categories);
	case 16:
		return search_scalar<16>(ctx, data, results, num, categories);
	default:
		return -EINVAL;
	}
}

} // namespace ovx::acl

int ovx_acl_classify_scalar(const struct ovx_acl_ctx *ctx, const uint8_t **data,
			    uint32_t *results, uint32_t num, uint32_t categories)
{
	using namespace ovx::acl;
	const uint64_t searches = (uint64_t)num * ctx->num_tries;
	if (searches >= 16)
		return search_scalar<16>(ctx, data, results, num, categories);
	if (searches >= 8)
		return search_scalar<8>(ctx, data, results, num, categories);
	if (searches >= 4)
		return search_scalar<4>(ctx, data, results, num, categories);
	return search_scalar<2>(ctx, data, results, num, categories);
}
