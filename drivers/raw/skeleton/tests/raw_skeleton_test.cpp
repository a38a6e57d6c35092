// The skeleton raw device: its self-test at probe and on demand, and the
// driver's own rules through the raw class.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdint.h>

#include <string>

#include "log_capture.h"
#include "ovx_bus_vdev.h"
#include "ovx_rawdev.h"
#include "ovx_test_env.h"

namespace {

// The driver's configuration and queue records, as it lays them out.
struct skel_conf {
	uint16_t num_queues;
	uint32_t capabilities;
	uint32_t device_state;
	uint32_t firmware_state;
};
struct skel_queue {
	uint8_t state;
	uint32_t depth;
};

std::string start(const std::string &vdev)
{
	testing::internal::CaptureStdout();
	ovx_test::EalArgs args;
	args.arg("--vdev=" + vdev);
	const int rc = args.init();
	fflush(nullptr);
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_GE(rc, 0) << out;
	return out;
}

uint16_t skeleton_id()
{
	return ovx_rawdev_get_dev_id("rawdev_skeleton");
}

TEST(RawSkeleton, SelftestAtProbeAndOnDemand)
{
	const std::string out = start("rawdev_skeleton,selftest=1");
	EXPECT_NE(out.find("Total tests   : 11\n"), std::string::npos) << out;
	EXPECT_NE(out.find("Passed        : 11\n"), std::string::npos) << out;
	EXPECT_NE(out.find("Failed        : 0\n"), std::string::npos) << out;
	EXPECT_NE(out.find("Not supported : 0\n"), std::string::npos) << out;
	// The suite ran inside the device's own probe: the device stays.
	const uint16_t id = skeleton_id();
	ASSERT_LT(id, OVX_RAWDEV_MAX_DEVS);

	// On demand it tests the user's device and leaves it in place.
	EXPECT_EQ(ovx_rawdev_selftest(id), 0);
	EXPECT_EQ(skeleton_id(), id);
	EXPECT_EQ(ovx_rawdev_count(), 1);
	EXPECT_EQ(ovx_vdev_uninit("rawdev_skeleton"), 0);
	EXPECT_EQ(ovx_rawdev_count(), 0);
}

TEST(RawSkeleton, BadSelftestValueSkipsTheSuite)
{
	const std::string out = start("rawdev_skeleton,selftest=2");
	EXPECT_NE(out.find("rawdev_skeleton: Error in parsing args"), std::string::npos) << out;
	EXPECT_EQ(out.find("Total tests"), std::string::npos) << out;
	EXPECT_LT(skeleton_id(), OVX_RAWDEV_MAX_DEVS);
}

TEST(RawSkeleton, DriverRules)
{
	start("rawdev_skeleton");
	const uint16_t id = skeleton_id();
	ASSERT_LT(id, OVX_RAWDEV_MAX_DEVS);

	// Not configured: no queue exists.
	{
		LogCapture log;
		skel_queue q{1, 5};
		EXPECT_EQ(ovx_rawdev_queue_setup(id, 0, &q), -EINVAL);
		EXPECT_EQ(ovx_rawdev_queue_release(id, 0), -EINVAL);
		EXPECT_TRUE(log.has("Invalid queue configuration")) << log.text();
	}
	{
		LogCapture log;
		EXPECT_EQ(ovx_rawdev_start(id), -EINVAL);
		EXPECT_TRUE(log.has("Device not ready for starting")) << log.text();
	}
	skel_conf conf{1, 3, 0, 0};
	ovx_rawdev_info info{};
	info.dev_private = &conf;
	ASSERT_EQ(ovx_rawdev_configure(id, &info), 0);
	skel_queue deep{1, 26};
	EXPECT_EQ(ovx_rawdev_queue_setup(id, 0, &deep), -EINVAL) << "deeper than the buffer table";
	skel_queue q{1, 25};
	EXPECT_EQ(ovx_rawdev_queue_setup(id, 0, &q), 0);

	// Attributes: nine names fit, an existing one is updated, a tenth is refused.
	for (int i = 0; i < 9; i++)
		ASSERT_EQ(ovx_rawdev_set_attr(id, ("attr" + std::to_string(i)).c_str(), uint64_t(i)), 0) << i;
	EXPECT_EQ(ovx_rawdev_set_attr(id, "attr3", 33), 0);
	EXPECT_EQ(ovx_rawdev_set_attr(id, "attr9", 9), -EINVAL);
	uint64_t v = 0;
	EXPECT_EQ(ovx_rawdev_get_attr(id, "attr3", &v), 0);
	EXPECT_EQ(v, 33u);
	EXPECT_EQ(ovx_rawdev_get_attr(id, "nothing", &v), -EINVAL);

	// Buffers: never more than the queue's table; the context must name a queue.
	ovx_rawdev_buf bufs[30];
	ovx_rawdev_buf *ptrs[30];
	for (int i = 0; i < 30; i++) {
		bufs[i].buf_addr = reinterpret_cast<void *>(uintptr_t(0x1000 + i));
		ptrs[i] = &bufs[i];
	}
	uint32_t queue = 0, bad_queue = 1;
	EXPECT_EQ(ovx_rawdev_enqueue_buffers(id, ptrs, 30, &queue), 25);
	EXPECT_EQ(ovx_rawdev_enqueue_buffers(id, ptrs, 1, &bad_queue), -EINVAL);
	EXPECT_EQ(ovx_rawdev_enqueue_buffers(id, ptrs, 1, nullptr), -EINVAL);
	for (auto &b : bufs)
		b.buf_addr = nullptr;
	EXPECT_EQ(ovx_rawdev_dequeue_buffers(id, ptrs, 30, &queue), 25);
	EXPECT_EQ(bufs[24].buf_addr, reinterpret_cast<void *>(uintptr_t(0x1000 + 24)));
	EXPECT_EQ(bufs[25].buf_addr, nullptr);
	EXPECT_EQ(ovx_rawdev_dequeue_buffers(id, ptrs, 1, &bad_queue), -EINVAL);

	// One instance at a time.
	{
		LogCapture log;
		EXPECT_NE(ovx_vdev_init("rawdev_skeleton1", nullptr), 0);
		EXPECT_TRUE(log.has("Multiple instance not supported for rawdev_skeleton1")) << log.text();
	}

	// A running device cannot be removed, and keeps its instance mark.
	int image = 0;
	ASSERT_EQ(ovx_rawdev_firmware_load(id, &image), 0);
	ASSERT_EQ(ovx_rawdev_start(id), 0);
	EXPECT_NE(ovx_vdev_uninit("rawdev_skeleton"), 0);
	EXPECT_EQ(skeleton_id(), id);
	EXPECT_NE(ovx_vdev_init("rawdev_skeleton1", nullptr), 0);
	ovx_rawdev_stop(id);
	ASSERT_EQ(ovx_rawdev_firmware_unload(id), 0);

	// Stopped with firmware never (or no longer) loaded: removed for good,
	// and a new instance may come.
	EXPECT_EQ(ovx_vdev_uninit("rawdev_skeleton"), 0);
	EXPECT_EQ(ovx_rawdev_count(), 0);
	EXPECT_EQ(ovx_vdev_init("rawdev_skeleton1", nullptr), 0);
	EXPECT_EQ(ovx_rawdev_count(), 1);
}

} // namespace
