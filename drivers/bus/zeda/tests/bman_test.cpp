/*
 * The buffer manager against the zeda board's BMan: revisions and pool
 * counts, threshold encodings in the register block, release and acquire
 * through the portal, queries, the frame manager's flow-control threshold,
 * and the bounded wait.
 */
#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bman.h"
#include "fman.h"
#include "fman_hw.h"
#include "qbman_fixture.h"

namespace {

using zeda_test::QbmanFixture;

// Drives the buffer manager's driver code against the board model and checks both sides: what the
// calls return and what the model's registers and pools then hold. A test may change the topology
// first, then brings the stack up with up(), since the model is built from that topology. Register
// expectations are read through reg(), straight from the model's configuration block. Tests that
// move buffers end with no_violations(), which fails if the model counted a misuse such as a
// double release or an unknown pool, and prints the last one.
class BmanTest : public QbmanFixture {
protected:
	uint32_t reg(uint32_t off) { return board().bman_ccsr().get(off); }
	bman_pool *pool(uint32_t bpid)
	{
		bman_pool_params pp{};
		pp.bpid = bpid;
		return bman_new_pool(&pp);
	}
	void no_violations()
	{
		const auto v = hw().violations();
		EXPECT_EQ(v.unknown_bpid + v.out_of_phase + v.unknown_verb + v.bad_access + v.double_release, 0u)
			<< hw().last_violation();
	}
};

// The revision value carries 2.0 alone, while the pool limit drops to 8. Pool ids run from 0, so 7
// is the last one accepted and 8 is refused. The fixture has already initialised the manager,
// hence -EBUSY for a second call.
TEST_F(BmanTest, Revision208HasEightPools)
{
	topo.bman_portal_rev = "2.0.8";
	ASSERT_TRUE(up(false));
	EXPECT_EQ(bman_ip_rev, 0x0200);
	EXPECT_EQ(bman_pool_max, 8);
	const uint32_t t[4] = {1, 2, 3, 4};
	EXPECT_EQ(bm_pool_set(8, t), -EINVAL);
	EXPECT_EQ(bm_pool_set(7, t), 0);
	EXPECT_EQ(bman_global_init(), -EBUSY);
}

TEST_F(BmanTest, ThresholdsRoundDownOnEntryAndUpOnExit)
{
	ASSERT_TRUE(up(false));
	EXPECT_EQ(bman_pool_max, 64);
	struct Case {
		uint32_t v;
		uint32_t down, up;
	};
	// A threshold is stored as an 8-bit mantissa with a power-of-two exponent from bit 8. 1000 is
	// 250 * 4, exactly 0xFA with exponent 2. 1001 does not fit: entry rounds down to 1000, exit up
	// to 251 * 4 = 1004. For 511 rounding up overflows the mantissa (256 * 2), so it is
	// renormalised to 128 * 4 = 512.
	for (const Case &c : std::vector<Case>{{1000, 0xFA | 2 << 8, 0xFA | 2 << 8},
					       {1001, 0xFA | 2 << 8, 0xFB | 2 << 8},
					       {255, 0xFF, 0xFF},
					       {256, 0x80 | 1 << 8, 0x80 | 1 << 8},
					       {511, 0xFF | 1 << 8, 0x80 | 2 << 8}}) {
		const uint32_t t[4] = {c.v, c.v, c.v, c.v};
		ASSERT_EQ(bm_pool_set(3, t), 0);
		EXPECT_EQ(reg(BM_REG_POOL_SWDET(3)), c.down) << c.v;
		EXPECT_EQ(reg(BM_REG_POOL_SWDXT(3)), c.up) << c.v;
		EXPECT_EQ(reg(BM_REG_POOL_HWDET(3)), c.down) << c.v;
		EXPECT_EQ(reg(BM_REG_POOL_HWDXT(3)), c.up) << c.v;
	}
	// The arguments are low, then high. 0 and 100 do not reach the registers as given: they come
	// out as 64 and 128, both small enough for exponent 0.
	ASSERT_EQ(bm_pool_set_hw_threshold(3, 0, 100), 0);
	EXPECT_EQ(reg(BM_REG_POOL_HWDET(3)), 64u);
	EXPECT_EQ(reg(BM_REG_POOL_HWDXT(3)), 128u);
	EXPECT_EQ(bm_pool_set_hw_threshold(64, 1, 2), -EINVAL);
}

TEST_F(BmanTest, ReleaseAcquireAndQuery)
{
	ASSERT_TRUE(up());
	bman_pool *p = pool(9);
	ASSERT_NE(p, nullptr);
	bm_buffer b[8];
	for (unsigned i = 0; i < 8; i++) {
		b[i].opaque = 0;
		bm_buffer_set64(&b[i], 0xABCD00000000ULL + 0x1000 * i);
	}
	ASSERT_EQ(bman_release(p, b, 8, 0), 0);
	EXPECT_EQ(hw().bman_free(9), 8);
	EXPECT_EQ(bman_query_free_buffers(p), 8u);
	bm_pool_state st{};
	ASSERT_EQ(bman_query_pools(&st), 0);
	// Pool 0 is the most significant bit of the first word, so pool 9 is 0x00400000. Equality also
	// proves that no other pool in that word reports buffers.
	EXPECT_EQ(st.avail[0], 0x80000000u >> 9);

	bm_buffer out[8] = {};
	ASSERT_EQ(bman_acquire(p, out, 5, 0), 5);
	for (unsigned i = 0; i < 5; i++)
		EXPECT_EQ(bm_buffer_get64(&out[i]), bm_buffer_get64(&b[i])) << i;
	// Asking for more than the pool holds takes nothing, so the three remaining buffers are still
	// there for the shutdown to drain.
	EXPECT_EQ(bman_acquire(p, out, 8, 0), -ENOMEM) << "3 left";
	EXPECT_EQ(hw().bman_free(9), 3) << "all or nothing";
	EXPECT_EQ(bman_shutdown_pool(9), 0);
	EXPECT_EQ(hw().bman_free(9), 0);
	bman_free_pool(p);
	no_violations();
}

TEST_F(BmanTest, AFullReleaseRingRefusesAndDynamicPoolsGiveTheirIdBack)
{
	ASSERT_TRUE(up());
	bman_pool_params pp{};
	pp.flags = BMAN_POOL_DYNAMIC_BPID | BMAN_POOL_THRESH;
	pp.thresholds[0] = 1000;
	bman_pool *p = bman_new_pool(&pp);
	ASSERT_NE(p, nullptr);
	const uint32_t bpid = bman_get_params(p)->bpid;
	EXPECT_EQ(reg(BM_REG_POOL_SWDET(bpid)), 0xFAu | 2 << 8);
	// While the model leaves the ring unconsumed, seven releases fit and the eighth gets -EBUSY.
	hw().stall_rcr(bman_get_portal_index(), true);
	bm_buffer b{};
	for (unsigned i = 0; i < 7; i++) {
		bm_buffer_set64(&b, 0x10000 + 0x1000 * i);
		ASSERT_EQ(bman_release(p, &b, 1, 0), 0) << i;
	}
	EXPECT_EQ(bman_release(p, &b, 1, 0), -EBUSY);
	hw().stall_rcr(bman_get_portal_index(), false);
	// A fresh address is needed: b still holds 0x16000 from the last accepted release, and putting
	// it in again would count as a double release.
	bm_buffer_set64(&b, 0x90000);
	EXPECT_EQ(bman_release(p, &b, 1, 0), 0);
	// Seven queued releases plus this one make 8, so the refused one left nothing behind in the
	// ring.
	EXPECT_EQ(hw().bman_free(static_cast<uint8_t>(bpid)), 8);
	EXPECT_EQ(bman_release(p, &b, 9, 0), -EINVAL);
	bman_shutdown_pool(bpid);
	bman_free_pool(p);
	// Freeing the pool clears its thresholds and returns the id; type 1 is the value of
	// zeda_id_bpid. The id was copied earlier because p must not be used after the free.
	EXPECT_EQ(reg(BM_REG_POOL_SWDET(bpid)), 0u);
	EXPECT_FALSE(board().id_held(1, bpid));
	no_violations();
}

TEST_F(BmanTest, AnAcquireNeverAnsweredTimesOut)
{
	ASSERT_TRUE(up());
	bman_pool *p = pool(2);
	hw().bman_never_answer(bman_get_portal_index(), true);
	const uint64_t t0 = clock.now_us();
	testing::internal::CaptureStdout();
	// No answer ever arrives, so no buffer is delivered and a null array will do.
	EXPECT_EQ(bman_acquire(p, nullptr, 1, 0), -ETIMEDOUT);
	EXPECT_NE(testing::internal::GetCapturedStdout().find("ERR:BMan management command 0x11"), std::string::npos);
	EXPECT_GE(clock.now_us() - t0, static_cast<uint64_t>(QMAN_WAIT_TIMEOUT_US));
	// Shutdown drains by acquiring, so it meets the same silent portal and must pass the timeout
	// on instead of looping.
	EXPECT_EQ(bman_shutdown_pool(2), -ETIMEDOUT);
	bman_free_pool(p);
}

TEST_F(BmanTest, FlowControlThresholdReachesThePool)
{
	ASSERT_TRUE(up(false));
	ASSERT_EQ(fman_init(), 0);
	ASSERT_NE(fman_if_list, nullptr);
	// This call takes high before low, the reverse of bm_pool_set_hw_threshold(). The low 1000
	// lands in the entry register and the high 1001, rounded up to 1004, in the exit register.
	EXPECT_EQ(fman_if_set_fc_threshold(fman_if_list, 1001, 1000, 4), 0);
	EXPECT_EQ(reg(BM_REG_POOL_HWDET(4)), 0xFAu | 2 << 8);
	EXPECT_EQ(reg(BM_REG_POOL_HWDXT(4)), 0xFBu | 2 << 8);
	EXPECT_EQ(fman_if_set_fc_threshold(fman_if_list, 1, 1, 64), -EINVAL);
	fman_finish();
}

} // namespace
