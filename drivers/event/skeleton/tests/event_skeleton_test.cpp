// The virtual skeleton event device through the class: limits, ports and a
// fast path that moves nothing.
#include <gtest/gtest.h>

#include <errno.h>

#include "ovx_bus_vdev.h"
#include "ovx_eventdev.h"
#include "ovx_eventdev_pmd.h"
#include "ovx_test_env.h"

namespace {

class EventSkeleton : public testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		args.arg("--vdev=event_skeleton0");
		ASSERT_GE(args.init(), 0);
		int id = ovx_event_dev_get_dev_id("event_skeleton0");
		ASSERT_GE(id, 0);
		dev_id = uint8_t(id);
	}
	static ovx_event_dev_config full_config(uint8_t ports)
	{
		ovx_event_dev_config c{};
		c.nb_events_limit = 1 << 20;
		c.nb_event_queues = 64;
		c.nb_event_ports = ports;
		c.nb_event_queue_flows = 1 << 20;
		c.nb_event_port_dequeue_depth = 16;
		c.nb_event_port_enqueue_depth = 16;
		return c;
	}
	uint8_t dev_id = 0;
};

TEST_F(EventSkeleton, LimitsPortsAndFastPath)
{
	ovx_event_dev_config c = full_config(33);
	EXPECT_EQ(ovx_event_dev_configure(dev_id, &c), -EINVAL);
	c = full_config(32);
	ASSERT_EQ(ovx_event_dev_configure(dev_id, &c), 0);
	ovx_event_dev_info info;
	ASSERT_EQ(ovx_event_dev_info_get(dev_id, &info), 0);
	EXPECT_EQ(info.event_dev_cap, 0x13u);
	EXPECT_EQ(info.dequeue_timeout_ns, 0u) << "the configured timeout, not the driver's 25";
	for (uint8_t q = 0; q < 64; q++)
		ASSERT_EQ(ovx_event_queue_setup(dev_id, q, nullptr), 0);
	for (uint8_t p = 0; p < 32; p++)
		ASSERT_EQ(ovx_event_port_setup(dev_id, p, nullptr), 0);
	EXPECT_EQ(ovx_event_port_link(dev_id, 0, nullptr, nullptr, 0), 64);

	// A port set up again gets a fresh object holding its id.
	auto *port = static_cast<uint8_t *>(ovx_eventdevs[dev_id].data->ports[5]);
	ASSERT_NE(port, nullptr);
	EXPECT_EQ(port[0], 5);
	port[1] = 0xAA;
	ASSERT_EQ(ovx_event_port_setup(dev_id, 5, nullptr), 0);
	port = static_cast<uint8_t *>(ovx_eventdevs[dev_id].data->ports[5]);
	EXPECT_EQ(port[0], 5);
	EXPECT_EQ(port[1], 0);

	uint64_t ticks = 0;
	EXPECT_EQ(ovx_event_dequeue_timeout_ticks(dev_id, 1234, &ticks), 0);
	EXPECT_EQ(ticks, 1234u);

	ASSERT_EQ(ovx_event_dev_start(dev_id), 0);
	ovx_event ev[4] = {};
	EXPECT_EQ(ovx_event_enqueue_burst(dev_id, 0, ev, 1), 0);
	EXPECT_EQ(ovx_event_enqueue_burst(dev_id, 0, ev, 4), 0);
	// Bursts of more than one new or forwarded event reach the driver too.
	EXPECT_EQ(ovx_event_enqueue_new_burst(dev_id, 0, ev, 4), 0);
	EXPECT_EQ(ovx_event_enqueue_forward_burst(dev_id, 0, ev, 4), 0);
	EXPECT_EQ(ovx_event_dequeue_burst(dev_id, 0, ev, 1, 0), 0);
	EXPECT_EQ(ovx_event_dequeue_burst(dev_id, 0, ev, 4, 0), 0);

	EXPECT_EQ(ovx_vdev_uninit("event_skeleton0"), -EBUSY) << "a started device stays";
	ovx_event_dev_stop(dev_id);
	EXPECT_EQ(ovx_vdev_uninit("event_skeleton0"), 0);
	EXPECT_EQ(ovx_event_dev_get_dev_id("event_skeleton0"), -ENODEV);
	EXPECT_EQ(ovx_event_dev_count(), 0);

	// Hot plug of the same name again takes the freed index.
	ASSERT_EQ(ovx_vdev_init("event_skeleton0", nullptr), 0);
	EXPECT_EQ(ovx_event_dev_get_dev_id("event_skeleton0"), dev_id);
}

} // namespace
