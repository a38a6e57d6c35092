/*
 * A primary moving frames on its bound DPIO while a secondary starts: the
 * secondary makes records, and binds, only for the DPIOs no process owns,
 * so the primary's portal is never reset under it; the secondary then
 * moves frames of its own through its portal, served by the primary's
 * engine loop, which no seam of the secondary reaches.
 */
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "ovx_malloc.h"
#include "ovx_memzone.h"
#include "ovx_test_env.h"
#include "ovx_zeda2_dpio.h"
#include "qbman_portal.h"
#include "qm_engine.h"
#include "zeda2_model.h"
#include "zeda2_portal_model.h"

namespace {

using ovx::zeda2_model::Board;
using ovx::zeda2_model::Topology;

// The parent test and the body it runs again in a child process meet through a memzone that holds
// one flag. The primary binds its portal, creates both queues and proves one round trip before a
// helper thread starts the child. It then keeps sending until the child stores the flag, and only
// after joining the thread does it compare the counters. Both processes share round_trip, which
// knows a frame by its address and length, so a stale or foreign frame counts as lost.
constexpr const char *SHARED = "zeda2_dpio_mp_test";
constexpr uint32_t FQ = 0x77;        /* the primary's */
constexpr uint32_t FQ_SECONDARY = 0x78;

// Both processes lay this over the memzone with a plain cast and no constructor runs, so the
// primary's store of 0 gives the flag its first value.
struct Shared {
	std::atomic<uint32_t> secondary_done;
};

std::vector<int> listed_dpios()
{
	std::vector<int> ids;
	struct zeda2_dpio_dev *d;
	TAILQ_FOREACH(d, &dpio_dev_list, next)
	ids.push_back(d->hw_id);
	return ids;
}

/* One frame out and back through the portal; false when it did not come
 * back as it went. */
bool round_trip(struct qbman_swp *swp, struct qbman_result *storage, uint64_t k, uint32_t fqid = FQ)
{
	qbman_eq_desc ed;
	qbman_eq_desc_clear(&ed);
	qbman_eq_desc_set_no_orp(&ed, 0);
	qbman_eq_desc_set_fq(&ed, fqid);
	qbman_fd fd{};
	// The address only labels the frame and its memory is never touched here. For k = 1000 it is
	// 0x100FA00 with length 1001; the + 1 keeps the length above zero when the low 16 bits of k
	// are 0.
	fd.addr = 0x1000000 + k * 64;
	fd.len = uint32_t(k & 0xFFFF) + 1;
	if (qbman_swp_enqueue(swp, &ed, &fd) != 0)
		return false;
	// Callers reuse the storage, so it is cleared before the pull is issued; otherwise the last
	// round's answer could pass for the new one.
	memset(storage, 0, 2 * sizeof(*storage));
	qbman_pull_desc pd;
	qbman_pull_desc_clear(&pd);
	qbman_pull_desc_set_storage(&pd, storage, ovx_mem_virt2iova(storage), 1);
	qbman_pull_desc_set_numframes(&pd, 1);
	qbman_pull_desc_set_fq(&pd, fqid);
	if (qbman_swp_pull(swp, &pd) != 0)
		return false;
	/* At once in the model's process; another process waits for its loop. */
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
	while (qbman_result_has_new_result(swp, &storage[0]) != 1)
		if (std::chrono::steady_clock::now() > deadline)
			return false;
	const qbman_fd *got = qbman_result_DQ_fd(&storage[0]);
	// A pull can complete without a frame, so the flag must be set before the descriptor means
	// anything.
	return (qbman_result_DQ_flags(&storage[0]) & QBMAN_DQ_STAT_VALIDFRAME) != 0 && got->addr == fd.addr &&
	       got->len == fd.len;
}

TEST(Zeda2DpioMp, ASecondaryBindsOnlyUnownedDpiosWhileThePrimaryMovesFrames)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ovx::platform::FakePciTree tree;
	Topology t;
	t.objects = {"dpio.31", "dpio.32", "dpio.33", "dpmcp.1"};
	Board board(tree, t);
	ASSERT_TRUE(board.ok());
	tree.activate();
	setenv("DPRC", t.container.c_str(), 1);
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(64);
	ASSERT_GE(args.init(), 0);
	EXPECT_EQ(listed_dpios(), (std::vector<int>{31, 32, 33})) << "the primary makes a record of each";
	ASSERT_EQ(zeda2_affine_qbman_swp(), 0);
	ASSERT_EQ(ZEDA2_PER_LCORE_DPIO->hw_id, 31);
	struct qbman_swp *swp = ZEDA2_PER_LCORE_PORTAL;
	ASSERT_EQ(board.qm().fq_create(FQ, {}), 0);
	// The secondary creates no queue, so its queue must exist before the child starts.
	ASSERT_EQ(board.qm().fq_create(FQ_SECONDARY, {}), 0);
	auto *storage = static_cast<qbman_result *>(ovx_zmalloc(nullptr, 2 * sizeof(qbman_result), 64));
	ASSERT_NE(storage, nullptr);
	ASSERT_TRUE(round_trip(swp, storage, 0));

	const struct ovx_memzone *mz = ovx_memzone_reserve(SHARED, sizeof(Shared), -1, 0);
	ASSERT_NE(mz, nullptr);
	auto *shared = static_cast<Shared *>(mz->addr);
	shared->secondary_done.store(0);
	// Taken after the first trip, so the later comparison covers just the child's lifetime.
	const auto before = board.dpio_portal("dpio.31")->violations();

	ovx_test::ChildResult r;
	// run_secondary gives its result when the child is done, so it waits on another thread while
	// this one keeps using its portal. r may be read only after the join.
	std::thread child([&] { r = ovx_test::run_secondary("Zeda2DpioMp.SecondaryBody", 120); });
	uint64_t moved = 0, lost = 0;
	// The cap ends the loop when the child fails before it stores the flag.
	while (shared->secondary_done.load() == 0 && moved < 10000000) {
		if (!round_trip(swp, storage, ++moved))
			lost++;
	}
	child.join();
	EXPECT_EQ(r.exit_code, 0) << r.output;
	// A skipped body could also exit with 0; the summary line proves that one test ran and passed.
	EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
	EXPECT_GT(moved, 0u);
	EXPECT_EQ(lost, 0u) << "frames the primary lost while the secondary started";
	const auto after = board.dpio_portal("dpio.31")->violations();
	EXPECT_EQ(after.out_of_phase, before.out_of_phase) << "nothing reset the primary's portal";
	EXPECT_TRUE(round_trip(swp, storage, 1));
	ovx_free(storage);
	ovx::qm::FqCounters c;
	ASSERT_TRUE(board.qm().fq_counters(FQ_SECONDARY, &c));
	EXPECT_EQ(c.enqueued, 100u) << "the secondary's frames went through the manager";
	EXPECT_EQ(c.dequeued, 100u);
}

OVX_TEST_BODY(Zeda2DpioMp, SecondaryBody)
{
	OVX_TEST_SECONDARY_ONLY();
	ovx::platform::FakePciTree tree = ovx::platform::FakePciTree::attach_inherited();
	tree.activate();
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	const struct ovx_memzone *mz = ovx_memzone_lookup(SHARED);
	ASSERT_NE(mz, nullptr);
	auto *shared = static_cast<Shared *>(mz->addr);
	EXPECT_EQ(listed_dpios(), (std::vector<int>{32, 33})) << "dpio.31 is the primary's";
	EXPECT_EQ(zeda2_affine_qbman_swp(), 0);
	ASSERT_NE(ZEDA2_PER_LCORE_DPIO, nullptr);
	EXPECT_EQ(ZEDA2_PER_LCORE_DPIO->hw_id, 32);
	auto *storage = static_cast<qbman_result *>(ovx_zmalloc(nullptr, 2 * sizeof(qbman_result), 64));
	ASSERT_NE(storage, nullptr);
	unsigned lost = 0;
	// The primary's k can pass through 1000 as well; the separate queue is what keeps the two
	// streams apart.
	for (uint64_t k = 0; k < 100; k++)
		lost += !round_trip(ZEDA2_PER_LCORE_PORTAL, storage, 1000 + k, FQ_SECONDARY);
	EXPECT_EQ(lost, 0u) << "frames the secondary sent and did not get back as sent";
	ovx_free(storage);
	// Stored last, so the primary keeps sending for as long as this process uses its portal.
	// Failed EXPECTs above still reach it.
	shared->secondary_done.store(1);
}

} // namespace
