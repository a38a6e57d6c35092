/*
 * The "zeda" pool handler over the board's buffer manager: the drain of a
 * stale hardware pool, batches of eight, all-or-nothing requests, the
 * address conversion with and without a learned offset, bad entries, and
 * what a free that cannot reach BMan reports.
 */
#include <errno.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bman.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_zeda_mempool.h"
#include "process.h"
#include "qman.h"
#include "test_zeda_bus.h"

namespace {

// Each test calls up() itself and asserts the result, so a board that does not come up ends the
// test before a pool is made.
class ZedaMempool : public ovx_test::ZedaBusTest {
protected:
	bool up()
	{
		drop_drivers();
		return boot({}, 128) && qman_global_init() == 0 && bman_global_init() == 0;
	}
	static struct ovx_mempool *pool(const char *name, unsigned n)
	{
		// No per-lcore cache and no private area: each free buffer sits in BMan, so hw_free() can
		// be compared with exact counts, and meta_data_size is 128.
		return ovx_pktmbuf_pool_create(name, n, 0, 0, 2048 + 128, 0);
	}
	static uint32_t bpid_of(const struct ovx_mempool *mp) { return zeda_pool_bp_info(mp)->bpid; }
	// Asks the board model and not the handler, so the count needs no portal and cannot repeat a
	// mistake of zeda_mbuf_get_count().
	long hw_free(const struct ovx_mempool *mp) { return board().qbman().bman_free(uint8_t(bpid_of(mp))); }
};

TEST_F(ZedaMempool, StaleBuffersOfAnEarlierRunAreDrainedAndCounted)
{
	ASSERT_TRUE(up());
	/* The id the next pool gets, left with 13 buffers. */
	uint32_t next = 0;
	// Taking an id and returning it at once tells which one the next dynamic pool gets; the check
	// on bpid_of(mp) below confirms the guess.
	ASSERT_EQ(bman_alloc_bpid_range(&next, 1, 0, 0), 1);
	bman_release_bpid_range(next, 1);
	std::vector<uint64_t> stale;
	// 13 takes drain() through both of its phases: one batch of 8, a refused batch, then 5 single
	// buffers until the pool is dry.
	for (uint64_t i = 0; i < 13; i++)
		stale.push_back(0x7000000 + i * 0x1000);
	ASSERT_EQ(board().qbman().bman_seed(uint8_t(next), stale.data(), 13), 0);
	// Both streams are captured, so the search for the message does not depend on which one the
	// log writes to.
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	struct ovx_mempool *mp = pool("stale", 64);
	const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
	ASSERT_NE(mp, nullptr);
	EXPECT_EQ(bpid_of(mp), next);
	EXPECT_NE(out.find("drained 13 bufs from BPID " + std::to_string(next)), std::string::npos) << out;
	/* Only the pool's own buffers are left. */
	EXPECT_EQ(hw_free(mp), 64);
	EXPECT_EQ(ovx_mempool_avail_count(mp), 64u);
	EXPECT_STREQ(ovx_mempool_get_ops(mp->ops_index)->name, "zeda");
	ovx_mempool_free(mp);
}

TEST_F(ZedaMempool, RequestsBelow1024ProceedAndLargerTakeNothing)
{
	ASSERT_TRUE(up());
	struct ovx_mempool *mp = pool("big", 1100);
	ASSERT_NE(mp, nullptr);
	std::vector<void *> objs(1024);
	// The pool holds 1100, so only the limit on n can refuse 1024; it does so before any acquire,
	// and the hardware count stays whole.
	EXPECT_EQ(ovx_mempool_ops_dequeue_bulk(mp, objs.data(), 1024), -1);
	EXPECT_EQ(hw_free(mp), 1100);
	// The largest request allowed: 127 batches of 8 and a last one of 7.
	ASSERT_EQ(ovx_mempool_ops_dequeue_bulk(mp, objs.data(), 1023), 0);
	EXPECT_EQ(hw_free(mp), 1100 - 1023);
	std::set<void *> distinct(objs.begin(), objs.begin() + 1023);
	EXPECT_EQ(distinct.size(), 1023u);
	// A buffer address converted with a wrong offset or a wrong meta_data_size would not lead back
	// to this pool.
	for (unsigned i = 0; i < 1023; i++)
		ASSERT_EQ(ovx_mempool_from_obj(objs[i]), mp) << "object " << i << " is no buffer of the pool";
	EXPECT_EQ(ovx_mempool_ops_enqueue_bulk(mp, objs.data(), 1023), 0);
	EXPECT_EQ(hw_free(mp), 1100);
	ovx_mempool_free(mp);
}

TEST_F(ZedaMempool, BatchesOfEightEndWithTheRemainder)
{
	ASSERT_TRUE(up());
	/* Acquires are all or nothing: 20 of 20 free only in 8, 8 and 4. */
	struct ovx_mempool *mp = pool("twenty", 20);
	ASSERT_NE(mp, nullptr);
	void *objs[20];
	ASSERT_EQ(ovx_mempool_ops_dequeue_bulk(mp, objs, 20), 0);
	EXPECT_EQ(hw_free(mp), 0);
	/* Ask 20 of 12: 8 taken, then dry: the 8 go back. */
	ASSERT_EQ(ovx_mempool_ops_enqueue_bulk(mp, objs, 12), 0);
	void *more[20];
	// After the first 8 the request still wants 12 and asks for 8 again, but only 4 are left, so
	// that acquire yields nothing and the rollback runs.
	EXPECT_EQ(ovx_mempool_ops_dequeue_bulk(mp, more, 20), -ENOBUFS);
	EXPECT_EQ(hw_free(mp), 12);
	// The last 8 objects stayed with the test during the failed request; returning them must make
	// the pool whole again.
	EXPECT_EQ(ovx_mempool_ops_enqueue_bulk(mp, objs + 12, 8), 0);
	EXPECT_EQ(hw_free(mp), 20);
	// With n = 0 the loop never runs, so the null table is not read.
	EXPECT_EQ(ovx_mempool_ops_enqueue_bulk(mp, nullptr, 0), 0);
	EXPECT_EQ(board().qbman().violations().double_release, 0u);
	ovx_mempool_free(mp);
}

TEST_F(ZedaMempool, OnePoolChunkLearnsTheOffsetTwoConvertThroughTheSegments)
{
	ASSERT_TRUE(up());
	struct ovx_mempool *one = pool("one", 32);
	ASSERT_NE(one, nullptr);
	void *objs[32];
	ASSERT_EQ(ovx_mempool_get_bulk(one, objs, 32), 0);
	ovx_mempool_put_bulk(one, objs, 32);
	EXPECT_NE(zeda_pool_bp_info(one)->ptov_off, 0);
	// learn_offset() writes the private copy and the shared table together; a difference would
	// make users of the table convert addresses wrongly.
	EXPECT_EQ(ovx_zeda_bpid_info[bpid_of(one)].ptov_off, zeda_pool_bp_info(one)->ptov_off);

	/* Two chunks of 16 objects each. */
	const unsigned elt = 2048;
	struct ovx_mempool *two = ovx_mempool_create_empty("two", 32, elt, 0, 0, 0, 0);
	ASSERT_NE(two, nullptr);
	ASSERT_EQ(ovx_mempool_set_ops_byname(two, "zeda", nullptr), 0);
	// Exactly half of the total that zeda_register_memory_area() compares with, so neither chunk
	// sets the single-segment flag.
	const size_t chunk = 16 * (elt + two->header_size + two->trailer_size);
	for (int c = 0; c < 2; c++) {
		auto *mem = static_cast<char *>(ovx_malloc(nullptr, chunk, 4096));
		ASSERT_NE(mem, nullptr);
		ASSERT_EQ(ovx_mempool_populate_iova(two, mem, ovx_mem_virt2iova(mem), chunk, nullptr, nullptr), 16);
	}
	std::set<void *> first;
	void *got[32];
	ASSERT_EQ(ovx_mempool_get_bulk(two, got, 32), 0);
	// Compared as a set, since BMan need not return the buffers in the order they were put.
	first.insert(got, got + 32);
	ovx_mempool_put_bulk(two, got, 32);
	EXPECT_EQ(zeda_pool_bp_info(two)->ptov_off, 0) << "a pool of two chunks has no single offset";
	ASSERT_EQ(ovx_mempool_get_bulk(two, got, 32), 0);
	EXPECT_EQ(std::set<void *>(got, got + 32), first);
	ovx_mempool_put_bulk(two, got, 32);
	ovx_mempool_free(two);
	ovx_mempool_free(one);
}

TEST_F(ZedaMempool, EntriesThatAreNoBufferAreSkippedAlone)
{
	ASSERT_TRUE(up());
	struct ovx_mempool *mp = pool("bad", 8);
	ASSERT_NE(mp, nullptr);
	void *objs[8];
	// The pool is emptied first so that the bad entries seeded below are in front when its own
	// buffers return.
	ASSERT_EQ(ovx_mempool_ops_dequeue_bulk(mp, objs, 8), 0);
	struct ovx_zeda_mbuf_stats before;
	ovx_zeda_mbuf_stats_get(&before);
	/* Address 0 and one in no memory segment, ahead of the pool's own. */
	const uint64_t bad[] = {0, 0x1000};
	ASSERT_EQ(board().qbman().bman_seed(uint8_t(bpid_of(mp)), bad, 2), 0);
	ASSERT_EQ(ovx_mempool_ops_enqueue_bulk(mp, objs, 8), 0);
	void *again[8];
	// Ten entries are now held: the first batch of 8 gives 2 bad ones and 6 buffers, and a second
	// batch asks for the 2 still wanted.
	ASSERT_EQ(ovx_mempool_ops_dequeue_bulk(mp, again, 8), 0);
	EXPECT_EQ(std::set<void *>(again, again + 8), std::set<void *>(objs, objs + 8)) << "no buffer lost";
	struct ovx_zeda_mbuf_stats after;
	ovx_zeda_mbuf_stats_get(&after);
	// The counters cover the whole process and are not reset, so only the difference belongs to
	// this test.
	EXPECT_EQ(after.bad_addrs - before.bad_addrs, 2u);
	EXPECT_EQ(ovx_mempool_ops_enqueue_bulk(mp, again, 8), 0);
	ovx_mempool_free(mp);
}

TEST_F(ZedaMempool, AFreeWithoutAPortalReportsIt)
{
	ASSERT_TRUE(up());
	struct ovx_mempool *mp = pool("noportal", 8);
	ASSERT_NE(mp, nullptr);
	void *objs[8];
	ASSERT_EQ(ovx_mempool_ops_dequeue_bulk(mp, objs, 8), 0);
	int put = 0, get = 0;
	// Portals are bound per thread and this one already has its own, so the failure needs a fresh
	// thread.
	std::thread t([&] {
		OVX_PER_LCORE(_lcore_id) = 16; /* no portal for this thread */
		put = ovx_mempool_ops_enqueue_bulk(mp, objs, 8);
		void *o[1];
		get = ovx_mempool_ops_dequeue_bulk(mp, o, 1);
	});
	t.join();
	// The free passes on whatever error the portal set-up gave, so only its sign is checked; the
	// allocation has a fixed -1 for this case.
	EXPECT_LT(put, 0) << "the buffers were not given back";
	EXPECT_EQ(get, -1);
	EXPECT_EQ(hw_free(mp), 0);
	// Nothing reached BMan in the failed free, so the same objects may be given back here without
	// a double release.
	EXPECT_EQ(ovx_mempool_ops_enqueue_bulk(mp, objs, 8), 0);
	EXPECT_EQ(hw_free(mp), 8);
	ovx_mempool_free(mp);
}

TEST_F(ZedaMempool, AStuckBmanEndsTheFreeAndCountsTheLoss)
{
	ASSERT_TRUE(up());
	struct ovx_mempool *mp = pool("stuck", 64);
	ASSERT_NE(mp, nullptr);
	void *objs[64];
	ASSERT_EQ(ovx_mempool_ops_dequeue_bulk(mp, objs, 64), 0);
	struct ovx_zeda_mbuf_stats before;
	ovx_zeda_mbuf_stats_get(&before);
	board().qbman().stall_rcr(bman_get_portal_index(), true);
	// Returns after about a second, not 64: the first buffer that times out ends the whole call.
	EXPECT_EQ(ovx_mempool_ops_enqueue_bulk(mp, objs, 64), -ETIMEDOUT);
	struct ovx_zeda_mbuf_stats after;
	ovx_zeda_mbuf_stats_get(&after);
	EXPECT_GT(after.lost_bufs, before.lost_bufs);
	// A range and not exactly 64, because buffers accepted before the portal began to refuse are
	// not counted as lost.
	EXPECT_LE(after.lost_bufs - before.lost_bufs, 64u);
	board().qbman().stall_rcr(bman_get_portal_index(), false);
}

} // namespace
