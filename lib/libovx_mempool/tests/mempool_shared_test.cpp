// A secondary process finds a ring and pools by name and uses them.
#include <gtest/gtest.h>

#include <ovx_eal.h>
#include <ovx_errno.h>
#include <ovx_mempool.h>
#include <ovx_ring.h>
#include <ovx_test_env.h>

namespace {

constexpr unsigned pool_size = 256;
constexpr uintptr_t mark = 0x5ec0dd;

// Secondaries map the primary's hugepages: root and a hugetlbfs mount.
TEST(MempoolShared, SecondaryUsesRingAndPools)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(64);
	ASSERT_GE(args.init(), 0) << ovx_strerror(ovx_errno);

	struct ovx_ring *r = ovx_ring_create("sh_ring", 64, -1, 0);
	ASSERT_NE(r, nullptr);
	struct ovx_mempool *pools[2] = {
		ovx_mempool_create("sh_pool", pool_size, 64, 16, 0, nullptr, nullptr, nullptr,
				   nullptr, -1, 0),
		ovx_mempool_create_empty("sh_stack", pool_size, 64, 16, 0, -1, 0),
	};
	ASSERT_NE(pools[0], nullptr);
	ASSERT_NE(pools[1], nullptr);
	ASSERT_EQ(ovx_mempool_set_ops_byname(pools[1], "stack", nullptr), 0);
	ASSERT_EQ(ovx_mempool_populate_default(pools[1]), (int)pool_size);

	// Three objects of each pool travel to the secondary through the ring.
	for (auto *mp : pools) {
		void *objs[3];
		ASSERT_EQ(ovx_mempool_get_bulk(mp, objs, 3), 0);
		ASSERT_EQ(ovx_ring_enqueue_bulk(r, objs, 3, nullptr), 3u);
	}
	// The master lcores of both processes are lcore 0: hand the cache
	// back so the two never use it at the same time.
	for (auto *mp : pools) {
		ovx_mempool_ops_enqueue_bulk(mp, mp->local_cache[0].objs, mp->local_cache[0].len);
		mp->local_cache[0].len = 0;
	}

	auto res = ovx_test::run_secondary("MempoolShared.SecondaryBody");
	ASSERT_EQ(res.exit_code, 0) << res.output;
	EXPECT_NE(res.output.find("[  PASSED  ] 1 test"), std::string::npos) << res.output;

	// The secondary sent back ten marked objects of each pool.
	void *o;
	unsigned got[2] = {0, 0};
	while (ovx_ring_dequeue(r, &o) == 0) {
		struct ovx_mempool *mp = ovx_mempool_from_obj(o);
		ASSERT_TRUE(mp == pools[0] || mp == pools[1]);
		EXPECT_EQ(*static_cast<uintptr_t *>(o), mark);
		got[mp == pools[1]]++;
		ovx_mempool_put(mp, o);
	}
	EXPECT_EQ(got[0], 10u);
	EXPECT_EQ(got[1], 10u);
	for (auto *mp : pools)
		EXPECT_EQ(ovx_mempool_avail_count(mp), pool_size);
	ovx_mempool_free(pools[0]);
	ovx_mempool_free(pools[1]);
	ovx_ring_free(r);
}

OVX_TEST_BODY(MempoolShared, SecondaryBody)
{
	OVX_TEST_SECONDARY_ONLY();
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0) << ovx_strerror(ovx_errno);
	ASSERT_EQ(ovx_eal_process_type(), OVX_PROC_SECONDARY);

	struct ovx_ring *r = ovx_ring_lookup("sh_ring");
	struct ovx_mempool *pools[2] = {ovx_mempool_lookup("sh_pool"), ovx_mempool_lookup("sh_stack")};
	ASSERT_NE(r, nullptr);
	ASSERT_NE(pools[0], nullptr);
	ASSERT_NE(pools[1], nullptr);
	EXPECT_STREQ(ovx_mempool_get_ops(pools[0]->ops_index)->name, "ring_mp_mc");
	EXPECT_STREQ(ovx_mempool_get_ops(pools[1]->ops_index)->name, "stack");
	ASSERT_EQ(ovx_ring_count(r), 6u);

	void *o;
	while (ovx_ring_dequeue(r, &o) == 0) {
		struct ovx_mempool *mp = ovx_mempool_from_obj(o);
		ASSERT_TRUE(mp == pools[0] || mp == pools[1]);
		ovx_mempool_put(mp, o);
	}
	for (auto *mp : pools) {
		EXPECT_EQ(ovx_mempool_avail_count(mp), pool_size);
		void *objs[10];
		ASSERT_EQ(ovx_mempool_get_bulk(mp, objs, 10), 0);
		for (void *x : objs)
			*static_cast<uintptr_t *>(x) = mark;
		ASSERT_EQ(ovx_ring_enqueue_bulk(r, objs, 10, nullptr), 10u);
		// Leave lcore 0's cache empty for the primary.
		ovx_mempool_ops_enqueue_bulk(mp, mp->local_cache[0].objs, mp->local_cache[0].len);
		mp->local_cache[0].len = 0;
	}
}

} // namespace
