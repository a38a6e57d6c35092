/*
 * The NEON search: four or eight searches at once, the next table position
 * of four searches computed with one sequence of vector operations; only
 * the four table reads per step are scalar.
 */
#include <arm_neon.h>

#include "ovx_cpuflags.h"

#include "acl_run.h"

namespace ovx::acl {

bool neon_available() { return ovx_cpu_get_flag_enabled(OVX_CPUFLAG_NEON) == 1; }

namespace {

constexpr uint32_t LANES = 4;

const uint32_t idle[IDLE_WORDS] = {};

const struct {
	uint32_t shuffle_input[LANES]; /* each lane's lowest byte into all four of its bytes */
	uint32_t index_mask[LANES];
	uint32_t range_base[LANES]; /* byte number of each lane's range word, 0xFF above */
} neon_acl_const = {
	{0x00000000, 0x04040404, 0x08080808, 0x0C0C0C0C},
	{0x1FFFFFFF, 0x1FFFFFFF, 0x1FFFFFFF, 0x1FFFFFFF},
	{0xFFFFFF00, 0xFFFFFF04, 0xFFFFFF08, 0xFFFFFF0C},
};

/*
 * One step of four searches on the lowest byte of each input lane. The
 * quad ranges hold their boundaries in ascending signed order padded with
 * 0x7F (single nodes all 0x7F), so counting the boundaries below the input
 * byte gives the entry the scalar search finds as the first boundary at or
 * above it.
 */
inline void transition4(uint64_t t[LANES], uint32x4_t *input, const uint64_t *trans)
{
	const uint32x4_t index_mask = vld1q_u32(neon_acl_const.index_mask);
	uint32x4x2_t halves = vld2q_u32(reinterpret_cast<const uint32_t *>(t));
	uint32x4_t addr = vandq_u32(halves.val[0], index_mask);
	uint32x4_t type = vbicq_u32(halves.val[0], index_mask);
	uint32x4_t dfa_lanes = vceqq_u32(type, vdupq_n_u32(0));
	uint8x16_t ranges = vreinterpretq_u8_u32(halves.val[1]);

	uint8x16_t in = vqtbl1q_u8(vreinterpretq_u8_u32(*input),
				   vreinterpretq_u8_u32(vld1q_u32(neon_acl_const.shuffle_input)));
	uint32x4_t in32 = vreinterpretq_u32_u8(in);

	uint8x16_t which = vaddq_u8(vreinterpretq_u8_u32(vshrq_n_u32(in32, 30)),
				    vreinterpretq_u8_u32(vld1q_u32(neon_acl_const.range_base)));
	uint32x4_t dfa_ofs = vsubq_u32(vshrq_n_u32(in32, 24),
				       vreinterpretq_u32_u8(vqtbl1q_u8(ranges, which)));

	uint8x16_t above = vcgtq_s8(vreinterpretq_s8_u8(in), vreinterpretq_s8_u8(ranges));
	uint8x16_t ones = vreinterpretq_u8_s8(vabsq_s8(vreinterpretq_s8_u8(above)));
	uint32x4_t quad_ofs = vpaddlq_u16(vpaddlq_u8(ones));

	addr = vaddq_u32(addr, vbslq_u32(dfa_lanes, dfa_ofs, quad_ofs));
	t[0] = trans[vgetq_lane_u32(addr, 0)];
	t[1] = trans[vgetq_lane_u32(addr, 1)];
	t[2] = trans[vgetq_lane_u32(addr, 2)];
	t[3] = trans[vgetq_lane_u32(addr, 3)];
	*input = vshrq_n_u32(*input, 8);
}

/* Four categories at a time: the saved result stays where its priority is
 * higher, as in the scalar search. */
inline void resolve_priority_neon(uint64_t transition, acl_completion *cmplt,
				  const ovx_acl_match_results *p, uint32_t categories,
				  uint32_t num_tries)
{
	if (categories <= 1) {
		resolve_priority_scalar(transition, cmplt, p, categories, num_tries);
		return;
	}
	const ovx_acl_match_results &m = p[transition & NODE_INDEX_MASK];
	bool first = cmplt->count == num_tries;
	for (uint32_t x = 0; x < categories; x += LANES) {
		uint32x4_t res = vld1q_u32(m.results + x);
		int32x4_t pri = vld1q_s32(m.priority + x);
		if (!first) {
			int32x4_t saved_pri = vld1q_s32(cmplt->priority + x);
			uint32x4_t keep = vcgtq_s32(saved_pri, pri);
			res = vbslq_u32(keep, vld1q_u32(cmplt->results + x), res);
			pri = vbslq_s32(keep, saved_pri, pri);
		}
		vst1q_u32(cmplt->results + x, res);
		vst1q_s32(cmplt->priority + x, pri);
	}
	cmplt->count--;
}

/* Finishes every match among four slots, restarting each in slot order. */
inline void acl_match_check_x4(uint32_t slot, const ovx_acl_ctx *ctx, acl_parms *parms,
			       acl_flow_data *flows, uint64_t t[LANES])
{
	while ((t[0] | t[1] | t[2] | t[3]) & NODE_MATCH) {
		for (uint32_t i = 0; i != LANES; i++) {
			if ((t[i] & NODE_MATCH) == 0)
				continue;
			flows->started--;
			resolve_priority_neon(t[i], parms[slot + i].cmplt, match_records(ctx),
					      flows->categories, ctx->num_tries);
			t[i] = acl_start_next_trie(flows, parms, slot + i, ctx, idle);
		}
	}
}

inline uint32x4_t gather_input(acl_parms *parms)
{
	uint32_t w[LANES];
	for (uint32_t i = 0; i != LANES; i++) {
		w[i] = input_word(parms[i]);
		parms[i].data_index++;
	}
	return vld1q_u32(w);
}

/* GROUPS groups of four slots in flight. */
template <uint32_t GROUPS>
int search_neon(const ovx_acl_ctx *ctx, const uint8_t **data, uint32_t *results, uint32_t num,
		uint32_t categories)
{
	constexpr uint32_t SLOTS = GROUPS * LANES;
	acl_parms parms[SLOTS];
	acl_completion cmplt[SLOTS];
	acl_flow_data flows;
	alignas(16) uint64_t t[SLOTS];
	acl_set_flow(&flows, cmplt, SLOTS, data, results, num, categories, ctx->trans_table);

	for (uint32_t i = 0; i != SLOTS; i++)
		t[i] = acl_start_next_trie(&flows, parms, i, ctx, idle);
	for (uint32_t g = 0; g != GROUPS; g++)
		acl_match_check_x4(g * LANES, ctx, parms, &flows, t + g * LANES);

	while (flows.started > 0) {
		uint32x4_t input[GROUPS];
		for (uint32_t g = 0; g != GROUPS; g++)
			input[g] = gather_input(parms + g * LANES);
		for (unsigned b = 0; b != sizeof(uint32_t); b++)
			for (uint32_t g = 0; g != GROUPS; g++)
				transition4(t + g * LANES, &input[g], flows.trans);
		for (uint32_t g = 0; g != GROUPS; g++)
			acl_match_check_x4(g * LANES, ctx, parms, &flows, t + g * LANES);
	}
	return 0;
}

int search_neon_8(const ovx_acl_ctx *ctx, const uint8_t **data, uint32_t *results, uint32_t num,
		  uint32_t categories)
{
	return search_neon<2>(ctx, data, results, num, categories);
}

int search_neon_4(const ovx_acl_ctx *ctx, const uint8_t **data, uint32_t *results, uint32_t num,
		  uint32_t categories)
{
	return search_neon<1>(ctx, data, results, num, categories);
}

} // namespace

} // namespace ovx::acl

using namespace ovx::acl;

int ovx_acl_classify_neon(const struct ovx_acl_ctx *ctx, const uint8_t **data, uint32_t *results,
			  uint32_t num, uint32_t categories)
{
	if (num >= 2 * LANES)
		return search_neon_8(ctx, data, results, num, categories);
	if (num >= LANES)
		return search_neon_4(ctx, data, results, num, categories);
	return ovx_acl_classify_scalar(ctx, data, results, num, categories);
}
