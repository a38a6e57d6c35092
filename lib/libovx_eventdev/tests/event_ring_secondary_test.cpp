// A secondary process finds the primary's event ring and the events in it.
#include <gtest/gtest.h>

#include "ovx_errno.h"
#include "ovx_event_ring.h"
#include "ovx_test_env.h"

namespace {

TEST(EventRingShared, SecondaryFindsPrimaryRing)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(64);
	ASSERT_GE(args.init(), 0);
	ovx_event_ring *r = ovx_event_ring_create("er_shared", 64, -1, 0);
	ASSERT_NE(r, nullptr);
	ovx_event ev{};
	ev.flow_id = 77;
	ev.u64 = 0xfeedull;
	ASSERT_EQ(ovx_event_ring_enqueue_burst(r, &ev, 1), 1u);

	auto res = ovx_test::run_secondary("EventRingShared.SecondaryBody");
	EXPECT_EQ(res.exit_code, 0) << res.output;
	// The secondary answered with one event of its own.
	ovx_event back{};
	EXPECT_EQ(ovx_event_ring_dequeue_burst(r, &back, 1), 1u);
	EXPECT_EQ(back.u64, 0xbeefull);
}

OVX_TEST_BODY(EventRingShared, SecondaryBody)
{
	OVX_TEST_SECONDARY_ONLY();
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	ovx_event_ring *r = ovx_event_ring_lookup("er_shared");
	ASSERT_NE(r, nullptr) << ovx_errno;
	ovx_event ev{};
	ASSERT_EQ(ovx_event_ring_dequeue_burst(r, &ev, 1), 1u);
	EXPECT_EQ(ev.flow_id, 77u);
	EXPECT_EQ(ev.u64, 0xfeedull);
	ev.u64 = 0xbeefull;
	EXPECT_EQ(ovx_event_ring_enqueue_burst(r, &ev, 1), 1u);
}

} // namespace
