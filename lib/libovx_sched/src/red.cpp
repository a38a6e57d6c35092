/* RED configuration records and the process-wide tables behind them. */
#include <math.h>
#include <stdlib.h>

#include "ovx_red.h"

// Turns RED parameters into records scaled for shifting and, on the first configuration that
// passes its checks, fills the process-wide random state and tables. Later configurations find the
// flag set and write only their own record. A run-time record simply starts from zero.
uint32_t ovx_red_init_done;
uint32_t ovx_red_rand_seed;
uint32_t ovx_red_rand_val;
uint16_t ovx_red_pow2_frac_inv[16];
uint16_t ovx_red_log2_1_minus_Wq[OVX_RED_WQ_LOG2_NUM];

namespace {

void red_init_tables()
{
	/* The low 32 bits of a 64-bit number of two draws: the second one. */
	const uint64_t r = ((uint64_t)lrand48() << 32) | (uint32_t)lrand48();
	ovx_red_rand_seed = (uint32_t)r;
	ovx_red_rand_seed = ovx_red_rand_seed * 214013U + 2531011U;
	ovx_red_rand_val = ovx_red_rand_seed >> 10;

	for (int i = 0; i < 16; i++)
		ovx_red_pow2_frac_inv[i] = (uint16_t)round(1024.0 / pow(2.0, i / 16.0));

	for (int n = OVX_RED_WQ_LOG2_MIN; n <= OVX_RED_WQ_LOG2_MAX; n++) {
		// For n = 1, log2(0.5) is -1 and the entry is 1024; for n = 12 the value is about 0.36,
		// rounds to 0 and is raised to 1.
		double v = round(-1024.0 * log2(1.0 - 1.0 / (double)(1U << n)));
		ovx_red_log2_1_minus_Wq[n - 1] = v == 0 ? 1 : (uint16_t)v;
	}
}

} // namespace

int ovx_red_rt_data_init(struct ovx_red *red)
{
	if (red == nullptr)
		return OVX_RED_ERR_NULL;
	red->avg = 0;
	red->count = 0;
	red->q_time = 0;
	return 0;
}

int ovx_red_config_init(struct ovx_red_config *red_cfg, const uint16_t wq_log2,
			const uint16_t min_th, const uint16_t max_th, const uint16_t maxp_inv)
{
	if (red_cfg == nullptr)
		return OVX_RED_ERR_NULL;
	if (max_th > OVX_RED_MAX_TH_MAX)
		return OVX_RED_ERR_MAX_TH;
	if (min_th >= max_th)
		return OVX_RED_ERR_TH_ORDER;
	if (wq_log2 > OVX_RED_WQ_LOG2_MAX)
		return OVX_RED_ERR_WQ_LOG2_HIGH;
	if (wq_log2 == 0)
		return OVX_RED_ERR_WQ_LOG2_ZERO;
	if (maxp_inv == 0)
		return OVX_RED_ERR_MAXP_INV_ZERO;
	if (maxp_inv > OVX_RED_MAXP_INV_MAX)
		return OVX_RED_ERR_MAXP_INV_HIGH;

	if (!ovx_red_init_done) {
		red_init_tables();
		ovx_red_init_done = 1;
	}

	// The shift is at most 22, and 1023 << 22 is 4290772992, so the scaled thresholds still fit 32
	// bits.
	const uint32_t shift = wq_log2 + OVX_RED_SCALING;
	red_cfg->min_th = (uint32_t)min_th << shift;
	red_cfg->max_th = (uint32_t)max_th << shift;
	// At most (2 * 1023 * 255) << 10, about 534 million, so this cannot overflow.
	red_cfg->pa_const = (2U * (uint32_t)(max_th - min_th) * maxp_inv) << OVX_RED_SCALING;
	red_cfg->maxp_inv = (uint8_t)maxp_inv;
	red_cfg->wq_log2 = (uint8_t)wq_log2;
	return 0;
}
