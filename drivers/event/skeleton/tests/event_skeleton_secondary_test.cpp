// A secondary process binds its skeleton event device to the primary's
// data block, found by zone name.
#include <gtest/gtest.h>

#include "ovx_eventdev.h"
#include "ovx_eventdev_pmd.h"
#include "ovx_test_env.h"

namespace {

TEST(EventSkeletonShared, SecondarySeesPrimaryConfiguration)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(64).arg("--vdev=event_skeleton0");
	ASSERT_GE(args.init(), 0);
	const int id = ovx_event_dev_get_dev_id("event_skeleton0");
	ASSERT_GE(id, 0);
	ovx_event_dev_config c{};
	c.nb_events_limit = 1024;
	c.nb_event_queues = 3;
	c.nb_event_ports = 2;
	c.nb_event_queue_flows = 16;
	c.nb_event_port_dequeue_depth = 8;
	c.nb_event_port_enqueue_depth = 8;
	ASSERT_EQ(ovx_event_dev_configure(uint8_t(id), &c), 0);

	auto res = ovx_test::run_secondary("EventSkeletonShared.SecondaryBody");
	EXPECT_EQ(res.exit_code, 0) << res.output;
	// The secondary's release left the primary's zone and data alone.
	EXPECT_EQ(ovx_eventdevs[id].data->nb_queues, 3);
}

OVX_TEST_BODY(EventSkeletonShared, SecondaryBody)
{
	OVX_TEST_SECONDARY_ONLY();
	ovx_test::EalArgs args;
	args.arg("--vdev=event_skeleton0");
	ASSERT_GE(args.init(), 0);
	const int id = ovx_event_dev_get_dev_id("event_skeleton0");
	ASSERT_GE(id, 0);
	uint32_t v = 0;
	ASSERT_EQ(ovx_event_dev_attr_get(uint8_t(id), OVX_EVENT_DEV_ATTR_QUEUE_COUNT, &v), 0);
	EXPECT_EQ(v, 3u);
	ASSERT_EQ(ovx_event_dev_attr_get(uint8_t(id), OVX_EVENT_DEV_ATTR_PORT_COUNT, &v), 0);
	EXPECT_EQ(v, 2u);
	// A name the primary has no device for finds no data to bind to.
	EXPECT_EQ(ovx_event_pmd_allocate("event_skeleton9", 0), nullptr);
	EXPECT_EQ(ovx_event_pmd_release(&ovx_eventdevs[id]), 0);
}

} // namespace
