/* RED configuration, the rational approximation and the reciprocal
 * division, against their specified values; none needs the runtime. */
#include <stdint.h>
#include <string.h>

#include <cmath>

#include <gtest/gtest.h>

#include "ovx_approx.h"
#include "ovx_reciprocal.h"
#include "ovx_red.h"

namespace {

// Thresholds are shifted left by wq_log2 + 10, so wq_log2 = 9 gives a shift of 19. pa_const is 2 *
// (max - min) * maxp_inv, shifted by 10: 2 * (64 - 32) * 10 = 640.
TEST(Red, ConfigScalesThresholds)
{
	struct ovx_red_config c;
	ASSERT_EQ(ovx_red_config_init(&c, 9, 32, 64, 10), 0);
	EXPECT_EQ(c.min_th, 32U << 19);
	EXPECT_EQ(c.max_th, 64U << 19);
	EXPECT_EQ(c.pa_const, 640U << 10);
	EXPECT_EQ(c.maxp_inv, 10);
	EXPECT_EQ(c.wq_log2, 9);

	/* The largest values stay inside 32 bits. */
	ASSERT_EQ(ovx_red_config_init(&c, 12, 1022, 1023, 255), 0);
	// With wq_log2 = 12 the shift is 22, and 1023 << 22 = 4290772992 is just below 2^32.
	EXPECT_EQ(c.max_th, 1023U << 22);
	ASSERT_EQ(ovx_red_config_init(&c, 1, 0, 1023, 255), 0);
	EXPECT_EQ(c.pa_const, (2U * 1023 * 255) << 10);
}

TEST(Red, ConfigChecksInOrderAndChangesNothing)
{
	struct {
		uint16_t wq, min, max, maxp;
		int ret;
	} cases[] = {
		{9, 32, 1024, 10, OVX_RED_ERR_MAX_TH},
		{9, 64, 64, 10, OVX_RED_ERR_TH_ORDER},
		{9, 65, 64, 10, OVX_RED_ERR_TH_ORDER},
		{13, 32, 64, 10, OVX_RED_ERR_WQ_LOG2_HIGH},
		{0, 32, 64, 10, OVX_RED_ERR_WQ_LOG2_ZERO},
		{9, 32, 64, 0, OVX_RED_ERR_MAXP_INV_ZERO},
		{9, 32, 64, 256, OVX_RED_ERR_MAXP_INV_HIGH},
		/* The first failing check decides. */
		{13, 64, 64, 0, OVX_RED_ERR_TH_ORDER},
	};
	for (auto &k : cases) {
		struct ovx_red_config c;
		// The fill pattern shows whether a refused call wrote to min_th: it must still read
		// 0xABABABAB afterwards.
		memset(&c, 0xAB, sizeof(c));
		EXPECT_EQ(ovx_red_config_init(&c, k.wq, k.min, k.max, k.maxp), k.ret)
			<< k.wq << " " << k.min << " " << k.max << " " << k.maxp;
		EXPECT_EQ(c.min_th, 0xABABABABU);
	}
	EXPECT_EQ(ovx_red_config_init(nullptr, 9, 32, 64, 10), OVX_RED_ERR_NULL);
}

TEST(Red, TablesAndRandomState)
{
	struct ovx_red_config c;
	// The tables and the random state are global and filled by a successful configuration, so the
	// test makes one itself instead of relying on the tests that ran before it.
	ASSERT_EQ(ovx_red_config_init(&c, 9, 32, 64, 10), 0);
	ASSERT_EQ(ovx_red_init_done, 1U);
	// Entry i is 1024 * 2^(-i/16), rounded: for i = 8 it is 724.08, hence 724.
	const uint16_t pow2[16] = {1024, 981, 939, 899, 861, 825, 790, 756,
				   724,  693, 664, 636, 609, 583, 558, 535};
	// Entry i belongs to wq_log2 = i + 1 and is -1024 * log2(1 - 2^-(i+1)), rounded but at least
	// 1. Entry 1 is -1024 * log2(0.75) = 425; the last would be 0.36 and is kept at 1.
	const uint16_t wq[12] = {1024, 425, 197, 95, 47, 23, 12, 6, 3, 1, 1, 1};
	for (int i = 0; i < 16; i++)
		EXPECT_EQ(ovx_red_pow2_frac_inv[i], pow2[i]) << i;
	for (int i = 0; i < 12; i++)
		EXPECT_EQ(ovx_red_log2_1_minus_Wq[i], wq[i]) << i;
	EXPECT_EQ(ovx_red_rand_val, ovx_red_rand_seed >> 10);

	/* Only the first success initialises. */
	const uint32_t seed = ovx_red_rand_seed;
	ASSERT_EQ(ovx_red_config_init(&c, 2, 1, 2, 1), 0);
	EXPECT_EQ(ovx_red_rand_seed, seed);
}

TEST(Red, RunTimeRecord)
{
	// Non-zero start values make a call that writes nothing fail.
	struct ovx_red r = {7, 8, 9};
	EXPECT_EQ(ovx_red_rt_data_init(&r), 0);
	EXPECT_EQ(r.avg, 0U);
	EXPECT_EQ(r.count, 0U);
	EXPECT_EQ(r.q_time, 0U);
	EXPECT_EQ(ovx_red_rt_data_init(nullptr), OVX_RED_ERR_NULL);
}

TEST(Approx, SmallestDenominator)
{
	struct {
		double alpha, d;
		uint32_t p, q;
	} cases[] = {
		{0.5, 1e-7, 1, 2},
		{0.1, 1e-7, 1, 10},
		{1.0 / 3, 1e-7, 1, 3},
		{0.25, 0.01, 1, 4},
		{0.3, 0.05, 1, 3},       /* (0.25, 0.35): 1/3 before 2/7 and 3/10 */
		{0.123456, 1e-7, 1549, 12547},
		{0.01, 1e-7, 1, 100},
		{0.999, 1e-7, 999, 1000},
	};
	for (auto &c : cases) {
		uint32_t p = 0, q = 0;
		ASSERT_EQ(ovx_approx(c.alpha, c.d, &p, &q), 0) << c.alpha;
		EXPECT_EQ(p, c.p) << c.alpha;
		EXPECT_EQ(q, c.q) << c.alpha;
	}
}

/* For any alpha: the answer is inside the interval, and no smaller
 * denominator has a fraction inside it. */
TEST(Approx, NoSmallerDenominatorFits)
{
	const double alphas[] = {0.7071067, 0.00923, 0.4999, 0.62, 0.0333333, 0.9};
	for (double alpha : alphas) {
		const double d = 1e-4;
		uint32_t p, q;
		ASSERT_EQ(ovx_approx(alpha, d, &p, &q), 0) << alpha;
		// The interval is built on alpha scaled by 1e4 and cut to an integer, not on alpha itself:
		// 0.7071067 becomes 7071, so p/q must lie strictly between 7070/10000 and 7072/10000.
		const double lo = std::floor(alpha * 1e4) - 1, hi = std::floor(alpha * 1e4) + 1;
		EXPECT_GT((double)p * 1e4, lo * q) << alpha;
		EXPECT_LT((double)p * 1e4, hi * q) << alpha;
		// One numerator per denominator is enough: if the least one above the lower bound already
		// reaches the upper bound, larger ones do too. For lo = 7070 and qq = 3 it is 3, and 30000
		// is not below 7072 * 3 = 21216.
		for (uint32_t qq = 1; qq < q; qq++) {
			/* the least numerator above lo/1e4 */
			const uint64_t pp = (uint64_t)std::floor(lo * qq / 1e4) + 1;
			EXPECT_FALSE((double)pp * 1e4 < hi * qq) << alpha << " " << pp << "/" << qq;
		}
	}
}

TEST(Approx, Refusals)
{
	// Marker values: a refused call must leave both outputs as they were.
	uint32_t p = 77, q = 88;
	struct {
		double alpha, d;
	} bad[] = {
		{0.99999995, 1e-7}, /* alpha_num + d_num reaches the scale */
		{0.5e-7, 1e-7},     /* alpha not above d */
		{0.5, 0},
		{1.0, 1e-7},
		{0.0, 1e-7},
		{0.5, 0.6},
		{NAN, 1e-7},
		{0.5, NAN},
		{0.5, 1e-12}, /* the scale would need more than 32 bits */
	};
	for (auto &b : bad) {
		EXPECT_EQ(ovx_approx(b.alpha, b.d, &p, &q), OVX_APPROX_ERR_RANGE) << b.alpha << " " << b.d;
		EXPECT_EQ(p, 77U);
		EXPECT_EQ(q, 88U);
	}
	EXPECT_EQ(ovx_approx(0.5, 1e-7, nullptr, &q), OVX_APPROX_ERR_NULL);
	EXPECT_EQ(ovx_approx(0.5, 1e-7, &p, nullptr), OVX_APPROX_ERR_NULL);
}

TEST(Reciprocal, DividesExactly)
{
	const uint32_t divisors[] = {1, 2, 3, 7, 1000, 409, 512, 0x80000000U, 0x80000001U, UINT32_MAX};
	for (uint32_t d : divisors) {
		const struct ovx_reciprocal r = ovx_reciprocal_value(d);
		// The dividends sit where the quotient steps, around d and just below 2 * d. For large
		// divisors the sums wrap modulo 2^32 (d + 1 is 0 for UINT32_MAX), which still gives valid
		// dividends.
		const uint32_t as[] = {0, 1, d - 1, d, d + 1, 2 * d - 1, 123456789, UINT32_MAX - 1, UINT32_MAX};
		for (uint32_t a : as)
			EXPECT_EQ(ovx_reciprocal_divide(a, r), a / d) << a << " / " << d;
	}
	// The shifts follow from l, log2 of the divisor rounded up: sh1 = min(l, 1) and sh2 = max(l -
	// 1, 0). Divisor 1 has l = 0 and divisor 3 has l = 2.
	const struct ovx_reciprocal one = ovx_reciprocal_value(1);
	EXPECT_EQ(one.m, 1U);
	EXPECT_EQ(one.sh1, 0);
	EXPECT_EQ(one.sh2, 0);
	const struct ovx_reciprocal three = ovx_reciprocal_value(3);
	EXPECT_EQ(three.sh1, 1);
	EXPECT_EQ(three.sh2, 1);
}

} // namespace
