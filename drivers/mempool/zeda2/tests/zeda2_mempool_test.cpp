/*
 * The "zeda2" pool handler over the board: DPBPs listed at start-up, and
 * packet pools whose free buffers sit in the queue manager's buffer pools,
 * reached through the thread's own portal.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "log_capture.h"
#include "ovx_errno.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_test_env.h"
#include "ovx_test_wait.h"
#include "ovx_zeda2_dpbp.h"
#include "ovx_zeda2_dpio.h"
#include "ovx_zeda2_mempool.h"
#include "qbman_portal.h"
#include "qm_engine.h"
#include "zeda2_model.h"
#include "zeda2_portal_model.h"

namespace {

using ovx::zeda2_model::Board;
using ovx::zeda2_model::Topology;

/* The firmware's default pool id of "dpbp.N". */
constexpr uint16_t bpid_of(unsigned dpbp) { return uint16_t(dpbp % 255 + 1); }

/* The size of each release command the driver hands to its portal. */
std::vector<unsigned> g_releases;
int (*g_release_real)(struct qbman_swp *, const struct qbman_release_desc *, const uint64_t *, unsigned);

int record_release(struct qbman_swp *s, const struct qbman_release_desc *d, const uint64_t *b, unsigned n)
{
	const int r = g_release_real(s, d, b, n);
	if (r == 0)
		g_releases.push_back(n);
	return r;
}

class Zeda2Mempool : public ::testing::Test {
protected:
	void start(const Topology &t)
	{
		topo_ = t;
		board_ = std::make_unique<Board>(tree_, topo_);
		ASSERT_TRUE(board_->ok());
		tree_.activate();
		setenv("DPRC", topo_.container.c_str(), 1);
		ASSERT_GE(args_.init(), 0);
		unsetenv("DPRC");
	}
	void SetUp() override
	{
		Topology t;
		t.objects = {"dpbp.3", "dpbp.5", "dpio.31", "dpio.33", "dpmcp.1"};
		start(t);
	}
	void TearDown() override
	{
		if (g_release_real != nullptr)
			qbman_swp_release_ptr = g_release_real;
		g_release_real = nullptr;
	}
	void record_releases()
	{
		g_releases.clear();
		if (g_release_real == nullptr) {
			g_release_real = qbman_swp_release_ptr;
			qbman_swp_release_ptr = record_release;
		}
	}
	/* A packet pool of n buffers without a per-lcore cache, so every get
	 * and put reaches the handler. */
	struct ovx_mempool *pool(const char *name, unsigned n, uint16_t priv = 0)
	{
		return ovx_pktmbuf_pool_create(name, n, 0, priv, 2048, 0);
	}

	ovx::platform::FakePciTree tree_;
	Topology topo_;
	std::unique_ptr<Board> board_;
	ovx_test::EalArgs args_;
};

/* The first DPBP names the handler; a packet pool's buffers go to the
 * hardware at creation and the count the firmware reports is the pool's. */
TEST_F(Zeda2Mempool, PoolTakesADpbpAndHandsItsBuffersToTheHardware)
{
	ASSERT_EQ(zeda2_dpbp_supported(), 0);
	ASSERT_STREQ(ovx_mbuf_best_mempool_ops(), "zeda2");
	ASSERT_EQ(board_->qm().bp_create(bpid_of(3), 64), 0);
	ASSERT_EQ(board_->qm().bp_create(bpid_of(5), 16), 0);

	struct ovx_mempool *mp = pool("zeda2_a", 64);
	ASSERT_NE(mp, nullptr);
	EXPECT_STREQ(ovx_mempool_get_ops(mp->ops_index)->name, "zeda2");
	EXPECT_EQ(ovx_mempool_avail_count(mp), 64u);
	EXPECT_EQ(board_->qm().bp_free(bpid_of(3)), 64);
	EXPECT_EQ(ovx_zeda2_mbuf_pool_bpid(mp), bpid_of(3));
	EXPECT_EQ(ovx_zeda2_bpid_info[bpid_of(3)].meta_size, 128u);

	struct ovx_mbuf *m = ovx_pktmbuf_alloc(mp);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(ovx_zeda2_mbuf_from_buf_addr(mp, reinterpret_cast<uint8_t *>(m) + 128), m);
	EXPECT_TRUE(board_->qm().account(bpid_of(3), 1));
	ovx_pktmbuf_free(m);
	EXPECT_TRUE(board_->qm().account(bpid_of(3), 0));

	/* A private area moves the hardware address past it. */
	struct ovx_mempool *mp2 = pool("zeda2_b", 16, 64);
	ASSERT_NE(mp2, nullptr);
	EXPECT_EQ(ovx_zeda2_mbuf_pool_bpid(mp2), bpid_of(5));
	EXPECT_EQ(ovx_zeda2_bpid_info[bpid_of(5)].meta_size, 128u + 64u);
	EXPECT_EQ(ovx_hw_mbuf_get_count(mp2), 16u);

	{
		LogCapture log;
		EXPECT_EQ(pool("zeda2_c", 16), nullptr);
		EXPECT_EQ(ovx_errno, ENOENT);
		EXPECT_NE(log.text().find("mempool/zeda2: ZEDA2 pool not available!\n"), std::string::npos);
	}

	/* Freed, the pool's table entry no longer points at its node, and its
	 * DPBP serves the next pool. Emptied first: the next pool's buffers
	 * may lie where these were. */
	uint64_t bufs[7];
	for (int i = 0; i < 16; i++)
		ASSERT_EQ(board_->qm().acquire(bpid_of(5), bufs, 1), 1);
	ovx_mempool_free(mp2);
	EXPECT_EQ(ovx_zeda2_bpid_info[bpid_of(5)].bp_list, nullptr);
	EXPECT_EQ(ovx_zeda2_bpid_info[bpid_of(5)].bpid, bpid_of(5));
	struct ovx_mempool *mp3 = pool("zeda2_c", 16);
	ASSERT_NE(mp3, nullptr);
	EXPECT_EQ(ovx_zeda2_mbuf_pool_bpid(mp3), bpid_of(5));
	EXPECT_EQ(ovx_mempool_avail_count(mp3), 16u);
	EXPECT_EQ(board_->qm().violations().double_release, 0u);
	EXPECT_EQ(board_->qm().violations().unknown_bpid, 0u);
}

/* n objects go out as n modulo 7 first, then sevens; a dequeue is all or
 * nothing and gives back what it took. */
TEST_F(Zeda2Mempool, BuffersMoveBySevensAndADequeueIsWhole)
{
	ASSERT_EQ(board_->qm().bp_create(bpid_of(3), 32), 0);
	struct ovx_mempool *mp = pool("zeda2_a", 32);
	ASSERT_NE(mp, nullptr);

	void *objs[32];
	ASSERT_EQ(ovx_mempool_ops_dequeue_bulk(mp, objs, 16), 0);
	ASSERT_EQ(board_->qm().bp_free(bpid_of(3)), 16);
	record_releases();
	ASSERT_EQ(ovx_mempool_ops_enqueue_bulk(mp, objs, 16), 0);
	EXPECT_EQ(g_releases, (std::vector<unsigned>{2, 7, 7}));
	ASSERT_EQ(ovx_mempool_ops_dequeue_bulk(mp, objs, 7), 0);
	record_releases();
	ASSERT_EQ(ovx_mempool_ops_enqueue_bulk(mp, objs, 7), 0);
	ASSERT_EQ(ovx_mempool_ops_enqueue_bulk(mp, objs, 0), 0);
	EXPECT_EQ(g_releases, (std::vector<unsigned>{7}));

	/* The hardware holds each object at its address + 128, in table order. */
	ASSERT_EQ(ovx_mempool_ops_dequeue_bulk(mp, objs, 32), 0);
	ASSERT_EQ(ovx_mempool_ops_enqueue_bulk(mp, objs, 3), 0);
	uint64_t bufs[3];
	ASSERT_EQ(board_->qm().acquire(bpid_of(3), bufs, 3), 3);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(bufs[i], reinterpret_cast<uint64_t>(objs[i]) + 128) << i;
	ASSERT_EQ(board_->qm().release(bpid_of(3), bufs, 3), 0);
	ASSERT_EQ(ovx_mempool_ops_enqueue_bulk(mp, objs + 3, 29), 0);
	ASSERT_EQ(board_->qm().bp_free(bpid_of(3)), 32);

	/* 10 wanted from a hardware pool of 8: 7 taken, 3 refused, the 7 given back. */
	ASSERT_EQ(ovx_mempool_ops_dequeue_bulk(mp, objs, 24), 0);
	ASSERT_EQ(board_->qm().bp_free(bpid_of(3)), 8);
	record_releases();
	EXPECT_EQ(ovx_mempool_ops_dequeue_bulk(mp, objs + 24, 10), -ENOBUFS);
	EXPECT_EQ(g_releases, (std::vector<unsigned>{7}));
	EXPECT_EQ(board_->dpio_portal("dpio.31")->last_command()[4], 3);
	EXPECT_EQ(board_->qm().bp_free(bpid_of(3)), 8);
	EXPECT_TRUE(board_->qm().account(bpid_of(3), 24));
	EXPECT_EQ(board_->qm().violations().double_release, 0u);
}

/* A zero address in an acquire answer is no buffer: it is skipped and
 * counted, and the buffers after it are still handed out. */
TEST_F(Zeda2Mempool, ZeroAddressesAreSkippedAndCounted)
{
	ASSERT_EQ(board_->qm().bp_create(bpid_of(3), 8), 0);
	struct ovx_mempool *mp = pool("zeda2_a", 8);
	ASSERT_NE(mp, nullptr);
	uint64_t hw[8];
	ASSERT_EQ(board_->qm().acquire(bpid_of(3), hw, 7), 7);
	ASSERT_EQ(board_->qm().acquire(bpid_of(3), hw + 7, 1), 1);
	const uint64_t answer[4] = {0, hw[0], hw[1], hw[2]};
	ASSERT_EQ(board_->qm().release(bpid_of(3), answer, 4), 0);

	struct ovx_zeda2_mbuf_stats before, after;
	ovx_zeda2_mbuf_stats_get(&before);
	void *objs[3];
	ASSERT_EQ(ovx_mempool_ops_dequeue_bulk(mp, objs, 3), 0);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(reinterpret_cast<uint64_t>(objs[i]), hw[i] - 128) << i;
	ovx_zeda2_mbuf_stats_get(&after);
	EXPECT_EQ(after.zero_addrs - before.zero_addrs, 1u);

	/* A pool holding nothing but a zero gives nothing and keeps nothing. */
	const uint64_t zero = 0;
	ASSERT_EQ(board_->qm().release(bpid_of(3), &zero, 1), 0);
	EXPECT_EQ(ovx_mempool_ops_dequeue_bulk(mp, objs, 1), -ENOBUFS);
	EXPECT_EQ(board_->qm().bp_free(bpid_of(3)), 0);
	ovx_zeda2_mbuf_stats_get(&after);
	EXPECT_EQ(after.zero_addrs - before.zero_addrs, 2u);
}

/* A release the manager never accepts stops after its limit of a second:
 * the error is returned and the buffers not given counted lost. */
TEST_F(Zeda2Mempool, AStuckReleaseStopsAfterItsLimit)
{
	ASSERT_EQ(board_->qm().bp_create(bpid_of(3), 16), 0);
	struct ovx_mempool *mp = pool("zeda2_a", 16);
	ASSERT_NE(mp, nullptr);
	void *objs[16];
	ASSERT_EQ(ovx_mempool_ops_dequeue_bulk(mp, objs, 16), 0);

	ovx::zeda2_model::PortalModel *portal = board_->dpio_portal("dpio.31");
	ASSERT_NE(portal, nullptr);
	struct ovx_zeda2_mbuf_stats before, after;
	ovx_zeda2_mbuf_stats_get(&before);
	portal->stall_rcr(true);
	const auto t0 = std::chrono::steady_clock::now();
	{
		LogCapture log;
		EXPECT_EQ(ovx_mempool_ops_enqueue_bulk(mp, objs, 9), -ETIMEDOUT);
		EXPECT_NE(log.text().find("mempool/zeda2: Buffer release failed"), std::string::npos);
	}
	const auto took = std::chrono::steady_clock::now() - t0;
	EXPECT_GE(took, std::chrono::milliseconds(900));
	EXPECT_LT(took, std::chrono::seconds(10));
	ovx_zeda2_mbuf_stats_get(&after);
	EXPECT_EQ(after.lost_bufs - before.lost_bufs, 9u);

	portal->stall_rcr(false);
	ASSERT_EQ(ovx_mempool_ops_enqueue_bulk(mp, objs + 9, 7), 0);
	EXPECT_EQ(board_->qm().bp_free(bpid_of(3)), 7);
}

/* A thread that finds no DPIO to bind moves nothing and says so. */
TEST_F(Zeda2Mempool, WithoutAPortalNothingMovesAndTheErrorIsReturned)
{
	ASSERT_EQ(board_->qm().bp_create(bpid_of(3), 8), 0);
	struct ovx_mempool *mp = pool("zeda2_a", 8);
	ASSERT_NE(mp, nullptr);
	/* The second DPIO taken by a thread that stays alive meanwhile. */
	std::atomic<int> phase{0};
	std::thread holder([&] {
		phase = zeda2_affine_qbman_swp() == 0 ? 1 : -1;
		while (phase.load() == 1)
			std::this_thread::yield();
	});
	ASSERT_TRUE(ovx_test::wait_for([&] { return phase.load() != 0; }, std::chrono::seconds(10)));
	ASSERT_EQ(phase.load(), 1);

	int put = 1, get = 1;
	void *objs[2] = {};
	std::thread t([&] {
		void *obj = reinterpret_cast<void *>(0x1000);
		put = ovx_mempool_ops_enqueue_bulk(mp, &obj, 1);
		get = ovx_mempool_ops_dequeue_bulk(mp, objs, 2);
	});
	t.join();
	phase = 2;
	holder.join();
	EXPECT_LT(put, 0);
	EXPECT_LT(get, 0);
	EXPECT_EQ(objs[0], nullptr);
	EXPECT_EQ(board_->qm().bp_free(bpid_of(3)), 8);
}

/* A thread of its own on its own portal and the main thread on its one,
 * taking and giving buffers at once: every buffer is accounted for and
 * none is given twice. */
TEST_F(Zeda2Mempool, ThreadsOnTheirOwnPortalsKeepThePoolBalanced)
{
	ASSERT_EQ(board_->qm().bp_create(bpid_of(3), 64), 0);
	struct ovx_mempool *mp = pool("zeda2_a", 64);
	ASSERT_NE(mp, nullptr);
	constexpr int rounds = 5000;
	std::atomic<int> failures{0};
	std::thread other([&] {
		void *objs[8];
		for (int i = 0; i < rounds; i++) {
			const unsigned n = 1 + unsigned(i % 8);
			if (ovx_mempool_ops_dequeue_bulk(mp, objs, n) != 0) {
				failures++;
				continue;
			}
			if (ovx_mempool_ops_enqueue_bulk(mp, objs, n) != 0)
				failures++;
		}
	});
	void *objs[8];
	for (int i = 0; i < rounds; i++) {
		const unsigned n = 8 - unsigned(i % 8);
		ASSERT_EQ(ovx_mempool_ops_dequeue_bulk(mp, objs, n), 0);
		ASSERT_EQ(ovx_mempool_ops_enqueue_bulk(mp, objs, n), 0);
	}
	other.join();
	EXPECT_EQ(failures.load(), 0);
	EXPECT_TRUE(board_->qm().account(bpid_of(3), 0));
	EXPECT_EQ(board_->qm().bp_free(bpid_of(3)), 64);
	EXPECT_EQ(board_->qm().violations().double_release, 0u);
}

} // namespace

/* The DPBP records: a second give-back changes nothing, a record not
 * listed is left alone, and an object whose pool id does not fit the
 * drivers' table is closed again and never listed. */
TEST(Zeda2Dpbp, RecordsAreTakenOnceAndAnIdTooLargeIsRefused)
{
	ovx::platform::FakePciTree tree;
	Topology t;
	t.objects = {"dpbp.3", "dpbp.5", "dpbp.7", "dpmcp.1"};
	t.attributes["dpbp.5"] = {{"bpid", 300}};
	Board board(tree, t);
	ASSERT_TRUE(board.ok());
	tree.activate();
	setenv("DPRC", t.container.c_str(), 1);
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	unsetenv("DPRC");

	std::vector<uint32_t> ids;
	struct zeda2_dpbp_dev *d;
	TAILQ_FOREACH(d, &dpbp_dev_list, next)
	{
		ids.push_back(d->dpbp_id);
	}
	EXPECT_EQ(ids, (std::vector<uint32_t>{3, 7}));
	EXPECT_EQ(board.firmware().open_objects(), 2u); /* the two listed DPBPs */

	zeda2_dpbp_dev *a = zeda2_alloc_dpbp_dev();
	zeda2_dpbp_dev *b = zeda2_alloc_dpbp_dev();
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	EXPECT_EQ(zeda2_alloc_dpbp_dev(), nullptr);
	zeda2_free_dpbp_dev(a);
	zeda2_free_dpbp_dev(a);
	EXPECT_EQ(ovx_atomic16_read(&a->in_use), 0);
	EXPECT_EQ(zeda2_alloc_dpbp_dev(), a);
	EXPECT_EQ(zeda2_alloc_dpbp_dev(), nullptr);

	zeda2_dpbp_dev stranger{};
	ovx_atomic16_set(&stranger.in_use, 1);
	zeda2_free_dpbp_dev(&stranger);
	EXPECT_EQ(ovx_atomic16_read(&stranger.in_use), 1);
}
