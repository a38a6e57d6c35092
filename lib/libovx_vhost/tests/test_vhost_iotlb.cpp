/* The IOTLB cache of one virtqueue, and IOTLB messages from a front end
 * with the IOMMU feature. */
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ovx_cxx.h"
#include "ovx_test_env.h"
#include "vhost_frontend.h"

using namespace ovx::vhost;
using namespace vhost_test;

namespace {

// Tests the IOTLB cache of ring 0 in two ways: by calling the cache functions on it directly, and
// by sending messages through an in-process front end. The fixture acknowledges the IOMMU feature
// and sets the ring size before each test, which leaves the ring with a pool and an empty start.
// The tests then look at the ring's list, its entry count and the result of lookups. Lookups run
// under the ring's IOTLB read lock.
constexpr uint64_t F_VERSION_1 = 1ULL << 32;
constexpr uint64_t F_IOMMU = 1ULL << 33;

class VhostIotlb : public ::testing::Test {
protected:
	// The pool is checked after the features are acknowledged and the ring has a size. A failed
	// ASSERT here makes gtest skip the test body, so no test runs with a null pool.
	void SetUp() override
	{
		ASSERT_GE(args_.init(), 0);
		fe_ = std::make_unique<FrontEnd>(OVX_VHOST_USER_IOMMU_SUPPORT, "iotlb");
		ASSERT_EQ(fe_->run(FrontEnd::u64(VHOST_USER_SET_FEATURES, F_VERSION_1 | F_IOMMU)), 0);
		ASSERT_EQ(fe_->run(FrontEnd::state(VHOST_USER_SET_VRING_NUM, 0, 256)), 0);
		vq_ = fe_->vq(0);
		ASSERT_NE(vq_->iotlb_pool, nullptr);
	}
	// size goes in as the length wanted and comes back as the length one host range covers; a
	// result of 0 means no usable mapping. The lock is dropped on return, so callers compare the
	// address and do not follow it.
	uint64_t find(uint64_t iova, uint64_t *size, uint8_t perm = VHOST_ACCESS_RO)
	{
		ovx::read_guard g(vq_->iotlb_lock);
		return vhost_user_iotlb_cache_find(vq_, iova, size, perm);
	}
	// Declared before fe_ and so destroyed after it, since members go in reverse order.
	ovx_test::EalArgs args_;
	std::unique_ptr<FrontEnd> fe_;
	// Borrowed from fe_, which must outlive each use of it.
	vhost_vq *vq_ = nullptr;
};

TEST_F(VhostIotlb, InsertKeepsOrderAndFirstMapping)
{
	// Inserted out of order on purpose: the walk below must still see 0x1000, 0x2000, 0x3000.
	vhost_user_iotlb_cache_insert(vq_, 0x3000, 0xa3000, 0x1000, VHOST_ACCESS_RW);
	vhost_user_iotlb_cache_insert(vq_, 0x1000, 0xa1000, 0x1000, VHOST_ACCESS_RW);
	vhost_user_iotlb_cache_insert(vq_, 0x2000, 0xa2000, 0x1000, VHOST_ACCESS_RW);
	// A second mapping for 0x2000 is dropped, not merged or replaced: the count stays 3, and
	// 0x2008 resolves to 0xa2000 + 8.
	vhost_user_iotlb_cache_insert(vq_, 0x2000, 0xf2000, 0x1000, VHOST_ACCESS_RW);
	EXPECT_EQ(vq_->iotlb_cache_nr, 3);
	uint64_t last = 0;
	iotlb_node *n;
	TAILQ_FOREACH(n, &vq_->iotlb_list, next)
	{
		EXPECT_GT(n->iova, last);
		last = n->iova;
	}
	uint64_t size = 0x10;
	EXPECT_EQ(find(0x2008, &size), 0xa2008u);
}

TEST_F(VhostIotlb, LookupsAcrossMappings)
{
	struct Case {
		const char *what;
		uint64_t second_iova, second_host;
		uint8_t perm;
		uint64_t want_addr, want_size;
	} cases[] = {
		{"contiguous in both", 0x2000, 0xa2000, VHOST_ACCESS_RO, 0xa1000, 0x2000},
		{"gap in IOVAs", 0x2800, 0xa2800, VHOST_ACCESS_RO, 0xa1000, 0x1000},
		/* IOVAs continue but host memory does not: one host range must
		 * not run from the first mapping into whatever follows it. */
		{"host addresses apart", 0x2000, 0x500000, VHOST_ACCESS_RO, 0xa1000, 0x1000},
		{"read-write asked of read-only", 0x2000, 0xa2000, VHOST_ACCESS_RW, 0, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// Empties the cache between cases. As an existing mapping wins over a new one, a leftover
		// 0x2000 entry would otherwise hide the next case's host address.
		vhost_user_iotlb_cache_remove(vq_, 0, UINT64_MAX);
		vhost_user_iotlb_cache_insert(vq_, 0x1000, 0xa1000, 0x1000, VHOST_ACCESS_RO);
		vhost_user_iotlb_cache_insert(vq_, c.second_iova, c.second_host, 0x1000, VHOST_ACCESS_RO);
		// Asks for both pages. Contiguous mappings give all 0x2000 bytes, a break after the first
		// page cuts that to 0x1000, and a refused permission sets it to 0.
		uint64_t size = 0x2000;
		EXPECT_EQ(find(0x1000, &size, c.perm), c.want_addr);
		EXPECT_EQ(size, c.want_size);
	}
}

TEST_F(VhostIotlb, PendingMissesAnsweredByPermission)
{
	// An update answers a miss when it grants all the permission bits the miss asked for: 3 covers
	// 1, 2 and 3, but 1 does not cover 3, so that miss stays pending.
	struct Case {
		uint8_t pending, update;
		bool removed;
	} cases[] = {{1, 3, true}, {2, 3, true}, {3, 3, true}, {3, 1, false}};
	for (const Case &c : cases) {
		SCOPED_TRACE(int(c.pending) * 10 + c.update);
		vhost_user_iotlb_pending_remove_all(vq_);
		vhost_user_iotlb_cache_remove(vq_, 0, UINT64_MAX);
		vhost_user_iotlb_pending_insert(vq_, 0x4000, c.pending);
		vhost_user_iotlb_cache_insert(vq_, 0x4000, 0xb4000, 0x1000, c.update);
		EXPECT_EQ(!vhost_user_iotlb_pending_miss(vq_, 0x4000, c.pending), c.removed);
	}
}

TEST_F(VhostIotlb, FullPoolEvictsOne)
{
	for (unsigned i = 0; i < IOTLB_CACHE_SIZE; i++)
		vhost_user_iotlb_cache_insert(vq_, uint64_t(i) << 12, 0x100000 + (uint64_t(i) << 12), 0x1000, 3);
	EXPECT_EQ(vq_->iotlb_cache_nr, int(IOTLB_CACHE_SIZE));
	// One mapping more than the pool holds. The count must not grow, and the new entry must be
	// found; which old entry made room is not checked.
	vhost_user_iotlb_cache_insert(vq_, uint64_t(IOTLB_CACHE_SIZE) << 12, 0x900000, 0x1000, 3);
	EXPECT_EQ(vq_->iotlb_cache_nr, int(IOTLB_CACHE_SIZE));
	uint64_t size = 0x1000;
	EXPECT_EQ(find(uint64_t(IOTLB_CACHE_SIZE) << 12, &size), 0x900000u);
}

TEST_F(VhostIotlb, MissIsSentOnceAndNeverBlocks)
{
	int sv[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
	ASSERT_EQ(fe_->acked(FrontEnd::make(VHOST_USER_SET_SLAVE_REQ_FD), {sv[1]}), 0);
	// The messages read below still arrive, so the library works on its own descriptor.
	close(sv[1]);
	uint64_t size = 0x100;
	{
		// The double-underscore lookup is called with the lock already held. The second call finds
		// the miss still pending and must send nothing.
		ovx::read_guard g(vq_->iotlb_lock);
		EXPECT_EQ(__vhost_iova_to_vva(fe_->dev(), vq_, 0x7000, &size, VHOST_ACCESS_RW), 0u);
		EXPECT_EQ(__vhost_iova_to_vva(fe_->dev(), vq_, 0x7000, &size, VHOST_ACCESS_RW), 0u);
	}
	vhost_msg m;
	ASSERT_EQ(vhost_msg_recv(sv[0], &m, 100), 1);
	EXPECT_EQ(m.request, 1u);
	EXPECT_EQ(m.flags, 1u);
	// Three 64-bit fields make 24 bytes; permission and type add 2, padded up to 32.
	EXPECT_EQ(m.size, 32u);
	EXPECT_EQ(m.payload.iotlb.iova, 0x7000u);
	EXPECT_EQ(m.payload.iotlb.type, VHOST_IOTLB_MISS);
	EXPECT_EQ(m.payload.iotlb.perm, VHOST_ACCESS_RW);
	EXPECT_EQ(vhost_msg_recv(sv[0], &m, 20), -ETIMEDOUT) << "one miss for one IOVA";

	/* A front end that never reads its channel: sends fail at once and
	 * the pending entry goes, so a later lookup asks again. */
	int sz = 4096;
	setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &sz, sizeof(sz));
	for (uint64_t iova = 0x10000; iova < 0x10000 + 0x1000 * 4096; iova += 0x1000) {
		ovx::read_guard g(vq_->iotlb_lock);
		// The lookup writes to size, so it is set again on each turn.
		size = 1;
		__vhost_iova_to_vva(fe_->dev(), vq_, iova, &size, VHOST_ACCESS_RO);
		vhost_user_iotlb_pending_remove_all(vq_);
	}
	close(sv[0]);
}

TEST_F(VhostIotlb, UpdatesAndInvalidationsThroughMessages)
{
	GuestMem g(1 << 20);
	ASSERT_EQ(fe_->run(FrontEnd::mem_table({FrontEnd::region_of(g)}), {g.fd}), 0);
	// The type comes first in the arguments but after the permission in the payload.
	auto iotlb = [](uint8_t type, uint64_t iova, uint64_t size, uint64_t uaddr, uint8_t perm) {
		vhost_msg m = FrontEnd::make(VHOST_USER_IOTLB_MSG, sizeof(vhost_msg_iotlb));
		m.payload.iotlb = {iova, size, uaddr, perm, type, {}};
		return m;
	};
	/* Rings at IOVAs 0x100000 + ring offsets, mapped to guest memory. */
	FrontEnd::Ring r = {0x100000, 0x101000, 0x102000};
	ASSERT_EQ(fe_->acked(FrontEnd::vring_addr(0, r)), 0);
	// Covers 0x100000 to 0x10ffff, so all three rings become translatable with one mapping.
	EXPECT_EQ(fe_->acked(iotlb(VHOST_IOTLB_UPDATE, 0x100000, 0x10000, g.uaddr(), VHOST_ACCESS_RW)), 0);
	ASSERT_EQ(vring_translate(fe_->dev(), vq_), 0);
	// The descriptor ring sits at the first byte of the mapping. The update named the front end's
	// address, yet the ring must point into the library's own mapping of that region.
	EXPECT_EQ(uint64_t(uintptr_t(vq_->desc)), fe_->dev()->mem->regions[0].host_user_addr);

	struct Case {
		const char *what;
		vhost_msg msg;
		// What the reply carries: 0 for accepted, 1 for refused. A refusal keeps the connection,
		// as the later messages rely on it. Of the wrapping ranges, UINT64_MAX - 4 plus 0x1000
		// would end at 0xffb.
		int64_t ack;
	} bad[] = {
		{"update outside guest memory", iotlb(VHOST_IOTLB_UPDATE, 0, 0x1000, 0x10, 3), 1},
		{"update of size 0", iotlb(VHOST_IOTLB_UPDATE, 0, 0, g.uaddr(), 3), 1},
		{"update that wraps", iotlb(VHOST_IOTLB_UPDATE, UINT64_MAX - 4, 0x1000, g.uaddr(), 3), 1},
		{"update with permission 4", iotlb(VHOST_IOTLB_UPDATE, 0, 0x1000, g.uaddr(), 4), 1},
		{"invalidate that wraps", iotlb(VHOST_IOTLB_INVALIDATE, UINT64_MAX, 2, 0, 0), 1},
	};
	for (const Case &c : bad) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(fe_->acked(c.msg), c.ack);
	}
	/* Invalidating the used ring's page drops the ring. */
	EXPECT_EQ(fe_->acked(iotlb(VHOST_IOTLB_INVALIDATE, 0x102000, 0x1000, 0, 0)), 0);
	EXPECT_EQ(vq_->desc, nullptr);
	EXPECT_EQ(vq_->access_ok, 0);

	/* A new memory table flushes the cache. */
	EXPECT_EQ(fe_->acked(iotlb(VHOST_IOTLB_UPDATE, 0x100000, 0x10000, g.uaddr(), VHOST_ACCESS_RW)), 0);
	// The update just sent left an entry in the cache, so a count of 0 afterwards comes from the
	// new table.
	GuestMem g2(1 << 20);
	ASSERT_EQ(fe_->acked(FrontEnd::mem_table({FrontEnd::region_of(g2)}), {g2.fd}), 0);
	EXPECT_EQ(vq_->iotlb_cache_nr, 0);
}

// The flag is the fixture's, but the feature is never acknowledged, so naming a ring must not give
// it a pool.
TEST(VhostIotlbPool, NoPoolWithoutTheIommuFeature)
{
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	FrontEnd fe(OVX_VHOST_USER_IOMMU_SUPPORT, "nopool");
	/* A peer naming every ring index uses no memory zone for them. */
	for (uint32_t i = 0; i < VHOST_MAX_VRING; i++)
		ASSERT_EQ(fe.run(FrontEnd::state(VHOST_USER_SET_VRING_BASE, i, 0)), 0);
	// A separate loop, so that each ring is checked after all of them have been named.
	for (uint32_t i = 0; i < VHOST_MAX_VRING; i++)
		EXPECT_EQ(fe.vq(i)->iotlb_pool, nullptr);
}

} // namespace
