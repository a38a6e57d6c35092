/*
 * The list every event driver runs: configure, start, stop and close;
 * queue and port limits; statistics reset; removal that gives back every
 * heap block and the device id; and a secondary process whose probe of the
 * same device binds to the primary's data (needs hugepages). One line per
 * driver:
 *
 *   #include "test_event_conformance.h"
 *   OVX_EVENT_CONFORMANCE(Skeleton, {"event_skeleton_conf"});
 *
 * A driver that keeps no counters says why, and its statistics row records
 * that instead.
 *
 * Include it in one source file per test program: it defines the tests.
 */
#ifndef TEST_EVENT_CONFORMANCE_H
#define TEST_EVENT_CONFORMANCE_H

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_bus_vdev.h"
#include "ovx_dev.h"
#include "ovx_eventdev.h"
#include "ovx_test_env.h"
#include "test_list_runtime.h"
#include "test_made_up_iova.h"
#include "test_port.h"

namespace ovx_test {

struct event_conformance {
	const char *name;                  /* device name */
	const char *args = "";             /* device arguments */
	const char *no_stats = nullptr;    /* why the driver keeps no counters; null: it does */
	/* After each creation in the primary: 0 or what failed. A secondary
	 * only attaches to the primary's device, which the primary prepared;
	 * the services a device runs on are the primary's own. */
	int (*prepare)(uint8_t dev_id) = nullptr;
	void (*schedule)(uint8_t dev_id) = nullptr; /* a few passes of a scheduler the test runs */
	/* A device of another bus (a PCI function on a fake tree): made before
	 * the runtime (primary), the runtime's arguments, and the bus whose
	 * hot-plug makes and removes it (the one probed at start-up goes). */
	std::string (*environment)() = nullptr;
	void (*eal_args)(EalArgs &) = nullptr;
	const char *bus = nullptr;
	const char *no_secondary = nullptr; /* why the secondary case cannot run; null: it runs */
};

inline void PrintTo(const event_conformance &c, std::ostream *os)
{
	*os << c.name;
}

} // namespace ovx_test

class EventConformanceBase : public ::testing::TestWithParam<ovx_test::event_conformance> {
protected:
	void start_runtime(bool huge)
	{
		const ovx_test::event_conformance &p = GetParam();
		if (!ovx_test::is_secondary() && p.environment != nullptr) {
			OVX_TEST_REQUIRE_HUGEPAGES();
			std::string why = p.environment();
			ASSERT_TRUE(why.empty()) << why;
		}
		ASSERT_GE(ovx_test::start_list_runtime(huge || p.bus != nullptr, 64, p.eal_args), 0);
		if (!ovx_test::is_secondary() && p.bus != nullptr) {
			ASSERT_EQ(ovx_eal_hotplug_remove(p.bus, p.name), 0) << "the device probed at start-up";
		}
	}

	int remove_device() const
	{
		const ovx_test::event_conformance &p = GetParam();
		return p.bus != nullptr ? ovx_eal_hotplug_remove(p.bus, p.name) : ovx_vdev_uninit(p.name);
	}

	/* Creates the device: its id, or a negative errno. */
	int create()
	{
		const ovx_test::event_conformance &p = GetParam();
		int r = p.bus != nullptr ? ovx_eal_hotplug_add(p.bus, p.name, p.args) : ovx_vdev_init(p.name, p.args);
		if (r != 0)
			return r;
		int id = ovx_event_dev_get_dev_id(GetParam().name);
		if (id >= 0 && !ovx_test::is_secondary() && GetParam().prepare != nullptr &&
		    (r = GetParam().prepare(uint8_t(id))) != 0)
			return r;
		return id;
	}

	/* A configuration of `queues` and `ports` within the device's limits. */
	static ovx_event_dev_config config(const ovx_event_dev_info &info, uint8_t queues, uint8_t ports)
	{
		ovx_event_dev_config c{};
		c.nb_events_limit = std::min<int32_t>(info.max_num_events, 4096);
		c.nb_event_queues = queues;
		c.nb_event_ports = ports;
		c.nb_event_queue_flows = std::min<uint32_t>(info.max_event_queue_flows, 1024);
		c.nb_event_port_dequeue_depth = info.max_event_port_dequeue_depth;
		c.nb_event_port_enqueue_depth = info.max_event_port_enqueue_depth;
		c.dequeue_timeout_ns = info.min_dequeue_timeout_ns;
		return c;
	}

	/* One queue and one port linked to it: 0 or the first failure. */
	static int configure(uint8_t id)
	{
		ovx_event_dev_info info{};
		int r = ovx_event_dev_info_get(id, &info);
		if (r != 0)
			return r;
		ovx_event_dev_config c = config(info, 1, 1);
		if ((r = ovx_event_dev_configure(id, &c)) != 0 || (r = ovx_event_queue_setup(id, 0, nullptr)) != 0 ||
		    (r = ovx_event_port_setup(id, 0, nullptr)) != 0)
			return r;
		return ovx_event_port_link(id, 0, nullptr, nullptr, 0) == 1 ? 0 : -EIO;
	}

	/* Enqueues n new events on port 0; how many the device took. */
	static uint16_t send(uint8_t id, uint16_t n)
	{
		std::vector<ovx_event> ev(n);
		for (uint16_t i = 0; i < n; i++) {
			ev[i].event = 0;
			ev[i].op = 0; /* new */
			ev[i].queue_id = 0;
			ev[i].flow_id = i;
			ev[i].u64 = i;
		}
		return ovx_event_enqueue_new_burst(id, 0, ev.data(), n);
	}

	/* Traffic counters by their names ("..._rx", "..._tx", "..._drop");
	 * the other statistics are levels (in flight, ring use, credits),
	 * which no reset clears. */
	static bool traffic_counter(const char *name)
	{
		std::string n(name);
		for (const char *end : {"_rx", "_tx", "_drop"})
			if (n.size() >= strlen(end) && n.compare(n.size() - strlen(end), std::string::npos, end) == 0)
				return true;
		return false;
	}

	/* The sum of the traffic counters of the device, its port 0 and its
	 * queue 0; -1 when it has no statistics at all. */
	static int64_t counters(uint8_t id)
	{
		int64_t sum = -1;
		const struct {
			ovx_event_dev_xstats_mode mode;
			uint8_t which;
		} scopes[] = {{OVX_EVENT_DEV_XSTATS_DEVICE, 0}, {OVX_EVENT_DEV_XSTATS_PORT, 0}, {OVX_EVENT_DEV_XSTATS_QUEUE, 0}};
		for (const auto &s : scopes) {
			int n = ovx_event_dev_xstats_names_get(id, s.mode, s.which, nullptr, nullptr, 0);
			if (n <= 0)
				continue;
			std::vector<ovx_event_dev_xstats_name> names(n);
			std::vector<unsigned> ids(n);
			std::vector<uint64_t> values(n);
			n = ovx_event_dev_xstats_names_get(id, s.mode, s.which, names.data(), ids.data(), unsigned(n));
			if (n <= 0 || ovx_event_dev_xstats_get(id, s.mode, s.which, ids.data(), values.data(), unsigned(n)) != n)
				continue;
			sum = std::max<int64_t>(sum, 0);
			for (int i = 0; i < n; i++)
				if (traffic_counter(names[i].name))
					sum += int64_t(values[i]);
		}
		return sum;
	}
};

class EventConformance : public EventConformanceBase {
protected:
	void SetUp() override { start_runtime(false); }
};

/* On hugepages with made-up IO addresses: a private block of megabytes
 * fits whatever the pages' physical layout (test_made_up_iova.h). */
class EventConformanceShared : public EventConformanceBase {
protected:
	void SetUp() override
	{
		if (!ovx_test::is_secondary())
			OVX_TEST_REQUIRE_HUGEPAGES();
		ASSERT_EQ(ovx_test::use_made_up_iova(), 0);
		start_runtime(true);
	}
};

TEST_P(EventConformance, ConfigureStartStopClose)
{
	const uint8_t before = ovx_event_dev_count();
	int id = create();
	ASSERT_GE(id, 0);
	EXPECT_EQ(ovx_event_dev_count(), before + 1);
	ASSERT_EQ(configure(uint8_t(id)), 0);
	ASSERT_EQ(ovx_event_dev_start(uint8_t(id)), 0);
	uint32_t started = 0;
	EXPECT_EQ(ovx_event_dev_attr_get(uint8_t(id), OVX_EVENT_DEV_ATTR_STARTED, &started), 0);
	EXPECT_EQ(started, 1u);
	EXPECT_EQ(configure(uint8_t(id)), -EBUSY) << "started";
	EXPECT_EQ(ovx_event_dev_close(uint8_t(id)), -EBUSY) << "started";
	ovx_event_dev_stop(uint8_t(id));
	EXPECT_EQ(ovx_event_dev_attr_get(uint8_t(id), OVX_EVENT_DEV_ATTR_STARTED, &started), 0);
	EXPECT_EQ(started, 0u);
	/* A stopped device starts again. */
	ASSERT_EQ(ovx_event_dev_start(uint8_t(id)), 0);
	ovx_event_dev_stop(uint8_t(id));
	EXPECT_EQ(ovx_event_dev_close(uint8_t(id)), 0);
	EXPECT_EQ(remove_device(), 0);
	EXPECT_LT(ovx_event_dev_get_dev_id(GetParam().name), 0);
	EXPECT_EQ(ovx_event_dev_count(), before);
}

TEST_P(EventConformance, QueueLimits)
{
	int id = create();
	ASSERT_GE(id, 0);
	ovx_event_dev_info info{};
	ASSERT_EQ(ovx_event_dev_info_get(uint8_t(id), &info), 0);
	ASSERT_GE(info.max_event_queues, 1);
	ASSERT_GE(info.max_event_ports, 1);
	struct Case {
		unsigned queues, ports;
		bool ok;
	} cases[] = {
		{info.max_event_queues + 1u, 1, false},
		{1, info.max_event_ports + 1u, false},
		{0, 1, false},
		{info.max_event_queues, info.max_event_ports, true},
		{1, 1, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.queues) + " queues, " + std::to_string(c.ports) + " ports");
		if (c.queues > 255 || c.ports > 255)
			continue; /* not expressible in the configuration */
		ovx_event_dev_config conf = config(info, uint8_t(c.queues), uint8_t(c.ports));
		int r = ovx_event_dev_configure(uint8_t(id), &conf);
		EXPECT_EQ(r == 0, c.ok) << r;
	}
	EXPECT_NE(ovx_event_queue_setup(uint8_t(id), 1, nullptr), 0) << "beyond the configured queues";
	EXPECT_NE(ovx_event_port_setup(uint8_t(id), 1, nullptr), 0) << "beyond the configured ports";
	EXPECT_EQ(ovx_event_queue_setup(uint8_t(id), 0, nullptr), 0);
	EXPECT_EQ(ovx_event_port_setup(uint8_t(id), 0, nullptr), 0);
	EXPECT_EQ(ovx_event_dev_close(uint8_t(id)), 0);
	EXPECT_EQ(remove_device(), 0);
}

TEST_P(EventConformance, StatisticsReset)
{
	const ovx_test::event_conformance &p = GetParam();
	int id = create();
	ASSERT_GE(id, 0);
	ASSERT_EQ(configure(uint8_t(id)), 0);
	ASSERT_EQ(ovx_event_dev_start(uint8_t(id)), 0);
	uint16_t in = send(uint8_t(id), 4);
	if (p.schedule != nullptr)
		p.schedule(uint8_t(id));
	if (p.no_stats != nullptr) {
		RecordProperty("no_stats", p.no_stats);
		EXPECT_EQ(counters(uint8_t(id)), -1) << "a driver said to keep no counters shows some";
	} else {
		ASSERT_GT(in, 0);
		EXPECT_GT(counters(uint8_t(id)), 0) << "the enqueued events are counted";
		for (auto mode : {OVX_EVENT_DEV_XSTATS_DEVICE, OVX_EVENT_DEV_XSTATS_PORT, OVX_EVENT_DEV_XSTATS_QUEUE})
			EXPECT_EQ(ovx_event_dev_xstats_reset(uint8_t(id), mode, -1, nullptr, 0), 0) << mode;
		EXPECT_EQ(counters(uint8_t(id)), 0);
	}
	ovx_event_dev_stop(uint8_t(id));
	EXPECT_EQ(ovx_event_dev_close(uint8_t(id)), 0);
	EXPECT_EQ(remove_device(), 0);
}

/* Each cycle gives back its heap blocks and its id. */
TEST_P(EventConformance, RemoveGivesBackEverything)
{
	int first = -1;
	for (int cycle = 0; cycle < 3; cycle++) {
		SCOPED_TRACE(cycle);
		const uint32_t blocks = ovx_test::heap_blocks();
		int id = create();
		ASSERT_GE(id, 0);
		ASSERT_EQ(configure(uint8_t(id)), 0);
		ASSERT_EQ(ovx_event_dev_start(uint8_t(id)), 0);
		send(uint8_t(id), 3);
		ovx_event_dev_stop(uint8_t(id));
		EXPECT_EQ(ovx_event_dev_close(uint8_t(id)), 0);
		EXPECT_EQ(remove_device(), 0);
		if (first < 0)
			first = id;
		EXPECT_EQ(id, first) << "the id is reused";
		/* The class keeps the data zone of an id it handed out once. */
		if (cycle > 0) {
			EXPECT_EQ(ovx_test::heap_blocks(), blocks) << "heap blocks left behind";
		}
	}
}

/* The secondary's probe of the same device binds to the primary's data and
 * sees its configuration; its removal leaves the primary's device. */
TEST_P(EventConformanceShared, SecondaryAttach)
{
	const ovx_test::event_conformance &p = GetParam();
	if (p.no_secondary != nullptr) {
		RecordProperty("not_applicable", p.no_secondary);
		return;
	}
	if (ovx_test::is_secondary()) {
		int id = create();
		ASSERT_GE(id, 0);
		uint32_t v = 0;
		ASSERT_EQ(ovx_event_dev_attr_get(uint8_t(id), OVX_EVENT_DEV_ATTR_QUEUE_COUNT, &v), 0);
		EXPECT_EQ(v, 1u);
		ASSERT_EQ(ovx_event_dev_attr_get(uint8_t(id), OVX_EVENT_DEV_ATTR_PORT_COUNT, &v), 0);
		EXPECT_EQ(v, 1u);
		EXPECT_EQ(remove_device(), 0);
		return;
	}
	int id = create();
	ASSERT_GE(id, 0);
	ASSERT_EQ(configure(uint8_t(id)), 0);
	ovx_test::expect_secondary_passes();
	uint32_t v = 0;
	EXPECT_EQ(ovx_event_dev_attr_get(uint8_t(id), OVX_EVENT_DEV_ATTR_QUEUE_COUNT, &v), 0);
	EXPECT_EQ(v, 1u) << "the secondary's removal left the primary's device";
	EXPECT_EQ(ovx_event_dev_close(uint8_t(id)), 0);
	EXPECT_EQ(remove_device(), 0);
}

#define OVX_EVENT_CONFORMANCE(Name, ...) \
	INSTANTIATE_TEST_SUITE_P(Name, EventConformance, ::testing::Values(ovx_test::event_conformance __VA_ARGS__)); \
	INSTANTIATE_TEST_SUITE_P(Name, EventConformanceShared, ::testing::Values(ovx_test::event_conformance __VA_ARGS__))

#endif /* TEST_EVENT_CONFORMANCE_H */
