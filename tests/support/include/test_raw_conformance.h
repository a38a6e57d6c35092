/*
 * The list every raw driver runs: configure, start, stop and close; queue
 * limits; statistics reset; removal that gives back every heap block and
 * the device id; and a secondary process beside the primary's device (raw
 * records are each process's own: the secondary makes a device of its own
 * and the primary's stays as it was; needs hugepages).
 *
 * Raw configuration and queue records are the driver's own, so a driver's
 * line names how to configure it, set up a queue, and what its start needs:
 *
 *   #include "test_raw_conformance.h"
 *   const ovx_test::raw_driver skeleton = {...};
 *   OVX_RAW_CONFORMANCE(Skeleton, {"rawdev_skeleton", "", &skeleton});
 *
 * Include it in one source file per test program: it defines the tests.
 */
#ifndef TEST_RAW_CONFORMANCE_H
#define TEST_RAW_CONFORMANCE_H

#include <errno.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_bus_vdev.h"
#include "ovx_rawdev.h"
#include "ovx_test_env.h"
#include "test_list_runtime.h"
#include "test_port.h"

namespace ovx_test {

struct raw_driver {
	uint16_t max_queues;
	/* ovx_rawdev_configure with `queues` queues: its result. */
	int (*configure)(uint16_t id, uint16_t queues);
	/* ovx_rawdev_queue_setup of queue q: its result. */
	int (*queue_setup)(uint16_t id, uint16_t q);
	/* What a start needs first (firmware) and what a stop leaves to undo. */
	int (*before_start)(uint16_t id) = nullptr;
	int (*after_stop)(uint16_t id) = nullptr;
	/* Why the driver keeps no statistics; null: it does. */
	const char *no_stats = nullptr;
};

struct raw_conformance {
	const char *name;
	const char *args = "";
	const raw_driver *driver = nullptr;
};

inline void PrintTo(const raw_conformance &c, std::ostream *os)
{
	*os << c.name;
}

} // namespace ovx_test

class RawConformanceBase : public ::testing::TestWithParam<ovx_test::raw_conformance> {
protected:
	void start_runtime(bool huge)
	{
		ASSERT_GE(ovx_test::start_list_runtime(huge), 0);
	}

	/* Creates the device: its id, or OVX_RAWDEV_MAX_DEVS after a failure. */
	uint16_t create()
	{
		EXPECT_EQ(ovx_vdev_init(GetParam().name, GetParam().args), 0);
		uint16_t id = ovx_rawdev_get_dev_id(GetParam().name);
		return id < OVX_RAWDEV_MAX_DEVS ? id : uint16_t(OVX_RAWDEV_MAX_DEVS);
	}

	/* One queue, set up: 0 or the first failure. */
	int configure(uint16_t id)
	{
		const ovx_test::raw_driver &d = *GetParam().driver;
		int r = d.configure(id, 1);
		return r != 0 ? r : d.queue_setup(id, 0);
	}

	int start(uint16_t id)
	{
		const ovx_test::raw_driver &d = *GetParam().driver;
		int r = d.before_start != nullptr ? d.before_start(id) : 0;
		return r != 0 ? r : ovx_rawdev_start(id);
	}

	void stop(uint16_t id)
	{
		ovx_rawdev_stop(id);
		const ovx_test::raw_driver &d = *GetParam().driver;
		if (d.after_stop != nullptr) {
			EXPECT_EQ(d.after_stop(id), 0);
		}
	}
};

class RawConformance : public RawConformanceBase {
protected:
	void SetUp() override { start_runtime(false); }
};

class RawConformanceShared : public RawConformanceBase {
protected:
	void SetUp() override
	{
		if (!ovx_test::is_secondary())
			OVX_TEST_REQUIRE_HUGEPAGES();
		start_runtime(true);
	}
};

TEST_P(RawConformance, ConfigureStartStopClose)
{
	const uint16_t before = ovx_rawdev_count();
	uint16_t id = create();
	ASSERT_LT(id, OVX_RAWDEV_MAX_DEVS);
	EXPECT_EQ(ovx_rawdev_count(), before + 1);
	ASSERT_EQ(configure(id), 0);
	ASSERT_EQ(start(id), 0);
	EXPECT_EQ(ovx_rawdev_close(id), -EBUSY) << "started";
	EXPECT_NE(ovx_vdev_uninit(GetParam().name), 0) << "a started device stays";
	stop(id);
	/* A stopped device starts again. */
	ASSERT_EQ(start(id), 0);
	stop(id);
	EXPECT_EQ(ovx_rawdev_close(id), 0);
	EXPECT_EQ(ovx_vdev_uninit(GetParam().name), 0);
	EXPECT_GE(ovx_rawdev_get_dev_id(GetParam().name), OVX_RAWDEV_MAX_DEVS) << "gone";
	EXPECT_EQ(ovx_rawdev_count(), before);
}

TEST_P(RawConformance, QueueLimits)
{
	const ovx_test::raw_driver &d = *GetParam().driver;
	uint16_t id = create();
	ASSERT_LT(id, OVX_RAWDEV_MAX_DEVS);
	EXPECT_NE(d.queue_setup(id, 0), 0) << "no queue before a configuration";
	EXPECT_NE(d.configure(id, uint16_t(d.max_queues + 1)), 0);
	ASSERT_EQ(d.configure(id, d.max_queues), 0);
	EXPECT_NE(d.queue_setup(id, d.max_queues), 0) << "beyond the configured queues";
	for (uint16_t q = 0; q < d.max_queues; q++)
		EXPECT_EQ(d.queue_setup(id, q), 0) << q;
	EXPECT_EQ(ovx_rawdev_close(id), 0);
	EXPECT_EQ(ovx_vdev_uninit(GetParam().name), 0);
}

TEST_P(RawConformance, StatisticsReset)
{
	const ovx_test::raw_driver &d = *GetParam().driver;
	uint16_t id = create();
	ASSERT_LT(id, OVX_RAWDEV_MAX_DEVS);
	ASSERT_EQ(configure(id), 0);
	const int n = ovx_rawdev_xstats_names_get(id, nullptr, 0);
	if (d.no_stats != nullptr) {
		RecordProperty("no_stats", d.no_stats);
		EXPECT_LE(n, 0) << "a driver said to keep no statistics names some";
		EXPECT_EQ(ovx_rawdev_xstats_reset(id, nullptr, 0), -ENOTSUP);
	} else {
		ASSERT_GT(n, 0);
		EXPECT_EQ(ovx_rawdev_xstats_reset(id, nullptr, 0), 0);
		std::vector<unsigned> ids(static_cast<size_t>(n));
		for (int i = 0; i < n; i++)
			ids[size_t(i)] = unsigned(i);
		std::vector<uint64_t> values(size_t(n), 1);
		EXPECT_EQ(ovx_rawdev_xstats_get(id, ids.data(), values.data(), unsigned(n)), n);
		for (int i = 0; i < n; i++)
			EXPECT_EQ(values[size_t(i)], 0u) << i;
	}
	EXPECT_EQ(ovx_rawdev_close(id), 0);
	EXPECT_EQ(ovx_vdev_uninit(GetParam().name), 0);
}

/* Each cycle gives back its heap blocks and its id. */
TEST_P(RawConformance, RemoveGivesBackEverything)
{
	int first = -1;
	for (int cycle = 0; cycle < 3; cycle++) {
		SCOPED_TRACE(cycle);
		const uint32_t blocks = ovx_test::heap_blocks();
		uint16_t id = create();
		ASSERT_LT(id, OVX_RAWDEV_MAX_DEVS);
		ASSERT_EQ(configure(id), 0);
		ASSERT_EQ(start(id), 0);
		stop(id);
		EXPECT_EQ(ovx_rawdev_close(id), 0);
		EXPECT_EQ(ovx_vdev_uninit(GetParam().name), 0);
		if (first < 0)
			first = id;
		EXPECT_EQ(id, first) << "the id is reused";
		EXPECT_EQ(ovx_test::heap_blocks(), blocks) << "heap blocks left behind";
	}
}

/* A secondary makes its device of its own beside the primary's, which its
 * removal leaves as it was. */
TEST_P(RawConformanceShared, SecondaryAttach)
{
	const ovx_test::raw_conformance &p = GetParam();
	if (ovx_test::is_secondary()) {
		uint16_t id = create();
		ASSERT_LT(id, OVX_RAWDEV_MAX_DEVS);
		ASSERT_EQ(configure(id), 0);
		ASSERT_EQ(start(id), 0);
		stop(id);
		EXPECT_EQ(ovx_rawdev_close(id), 0);
		EXPECT_EQ(ovx_vdev_uninit(p.name), 0);
		return;
	}
	uint16_t id = create();
	ASSERT_LT(id, OVX_RAWDEV_MAX_DEVS);
	ASSERT_EQ(configure(id), 0);
	ovx_test::expect_secondary_passes();
	alignas(8) uint8_t queue_conf[64] = {};
	EXPECT_EQ(ovx_rawdev_queue_conf_get(id, 0, queue_conf), 0) << "the primary's device is as it was";
	ASSERT_EQ(start(id), 0);
	stop(id);
	EXPECT_EQ(ovx_rawdev_close(id), 0);
	EXPECT_EQ(ovx_vdev_uninit(p.name), 0);
}

#define OVX_RAW_CONFORMANCE(Name, ...) \
	INSTANTIATE_TEST_SUITE_P(Name, RawConformance, ::testing::Values(ovx_test::raw_conformance __VA_ARGS__)); \
	INSTANTIATE_TEST_SUITE_P(Name, RawConformanceShared, ::testing::Values(ovx_test::raw_conformance __VA_ARGS__))

#endif /* TEST_RAW_CONFORMANCE_H */
