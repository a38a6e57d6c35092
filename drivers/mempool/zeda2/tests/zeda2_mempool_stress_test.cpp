/*
 * Eight lcores, each on a portal of its own, getting and putting packet
 * buffers of one "zeda2" pool through their per-lcore caches and straight
 * through the handler: every buffer stays accounted for, and none is ever
 * given to the hardware twice.
 */
#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "ovx_eal.h"
#include "ovx_launch.h"
#include "ovx_lcore.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_test_env.h"
#include "qm_engine.h"
#include "zeda2_model.h"

namespace {

using ovx::zeda2_model::Board;
using ovx::zeda2_model::Topology;

constexpr unsigned LCORES = 8;
constexpr unsigned POOL = 2048;
constexpr unsigned CACHE = 32;
constexpr uint16_t BPID = 3 % 255 + 1; /* the firmware's pool id of dpbp.3 */

struct Churn {
	struct ovx_mempool *mp;
	unsigned rounds;
	std::atomic<unsigned> failures{0};
	std::atomic<unsigned> lcores{0};
};

/* Each round gets n buffers (1 to 16, from the cache; every 64th round 40,
 * straight from the handler) and puts back the previous round's: the
 * cache's fill wanders, refilling and flushing through the handler. */
int churn(void *arg)
{
	Churn *r = static_cast<Churn *>(arg);
	r->lcores++;
	void *a[40], *b[40];
	void **held = a, **next = b;
	unsigned held_n = 0;
	const unsigned me = ovx_lcore_id();
	for (unsigned i = 0; i < r->rounds; i++) {
		const unsigned n = (i + me) % 64 == 0 ? 40 : 1 + (i * 7 + me * 13) % 16;
		if (ovx_mempool_get_bulk(r->mp, next, n) != 0) {
			r->failures++;
			continue;
		}
		if (held_n != 0)
			ovx_mempool_put_bulk(r->mp, held, held_n);
		std::swap(held, next);
		held_n = n;
	}
	if (held_n != 0)
		ovx_mempool_put_bulk(r->mp, held, held_n);
	return 0;
}

TEST(Zeda2MempoolStress, EightLcoresKeepThePoolBalanced)
{
	ovx::platform::FakePciTree tree;
	Topology t;
	t.objects = {"dpbp.3", "dpmcp.1"};
	for (unsigned i = 0; i < LCORES; i++)
		t.objects.push_back("dpio." + std::to_string(31 + i));
	Board board(tree, t);
	ASSERT_TRUE(board.ok());
	tree.activate();
	setenv("DPRC", t.container.c_str(), 1);
	ovx_test::EalArgs args;
	args.arg("-l").arg("0-" + std::to_string(LCORES - 1));
	ASSERT_GE(args.init(), 0);
	unsetenv("DPRC");
	ASSERT_EQ(ovx_lcore_count(), LCORES);

	ASSERT_EQ(board.qm().bp_create(BPID, POOL), 0);
	Churn run;
	run.mp = ovx_pktmbuf_pool_create("zeda2_stress", POOL, CACHE, 0, 256, 0);
	ASSERT_NE(run.mp, nullptr);
	ASSERT_STREQ(ovx_mempool_get_ops(run.mp->ops_index)->name, "zeda2");
	/* The thread checker and emulation run every access many times slower. */
#if defined(__SANITIZE_THREAD__)
	run.rounds = 20000;
#else
	run.rounds = ovx_test::under_emulation() ? 20000 : 1000000;
#endif
	ASSERT_EQ(ovx_eal_mp_remote_launch(churn, &run, OVX_CALL_MASTER), 0);
	ovx_eal_mp_wait_lcore();
	EXPECT_EQ(run.lcores.load(), LCORES);
	EXPECT_EQ(run.failures.load(), 0u);

	uint64_t cached = 0;
	for (unsigned l = 0; l < LCORES; l++)
		cached += run.mp->local_cache[l].len;
	EXPECT_TRUE(board.qm().account(BPID, cached))
		<< "free " << board.qm().bp_free(BPID) << " + cached " << cached << " != " << POOL;
	EXPECT_EQ(uint64_t(board.qm().bp_free(BPID)) + cached, POOL);
	const ovx::qm::Violations v = board.qm().violations();
	EXPECT_EQ(v.double_release, 0u);
	EXPECT_EQ(v.pool_overflow, 0u);
	EXPECT_EQ(v.unknown_bpid, 0u);
	ovx_mempool_free(run.mp);
}

} // namespace
