// The software event device's set-up: device arguments, queue and port
// set-up, links, start and removal.
#include <errno.h>
#include <stdio.h>

#include <string>
#include <thread>

#include "log_capture.h"
#include "ovx_bus_vdev.h"
#include "ovx_errno.h"
#include "ovx_service_component.h"
#include "sw_test_kit.h"
#include "ovx_test_wait.h"

using namespace std::chrono_literals;

namespace {

using namespace sw_test;
using ovx::event_sw::SW_SCHED_TYPE_DIRECT;

// Tests how the device is created, configured, linked, started and removed. The fixture tests call
// start_eal first, since this class adds no set-up of its own, and then take the device through
// configure, link and start with the kit's helpers. Where a refusal or its error code is the
// point, they call the public ovx_event_* functions directly. Results are checked twice: by return
// code or ovx_errno, and in the driver's private state through sw.
class EventSwSetup : public SwDevice {};

TEST_F(EventSwSetup, DeviceArguments)
{
	// The first device gets its arguments while the runtime boots; the cases below pass theirs to
	// ovx_vdev_init at run time.
	start_eal({}, "sched_quanta=7,credit_quanta=9");
	EXPECT_EQ(sw->sched_quanta, 7);
	EXPECT_EQ(sw->credit_quanta, 9u);
	EXPECT_STREQ(sw->sched_service_name, "event_sw0_service");

	// The pairs sit on the edges of the accepted ranges: sched_quanta takes 4095 but not 4096, and
	// credit_quanta takes 1 but neither 0 nor 128.
	struct {
		const char *args;
		bool ok;
	} cases[] = {
		{"sched_quanta=4096", false}, {"sched_quanta=4095", true}, {"credit_quanta=128", false},
		{"credit_quanta=0", false},   {"credit_quanta=1", true},   {"numa_node=1", false},
		{"numa_node=0", true},        {"numa_node=-3", false},     {"sched_quanta=x", false},
		{"", true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.args);
		// Counted afresh in each round, because event_sw0 already has a service registered and the
		// checks below look at the difference.
		const uint32_t services = ovx_service_get_count();
		int ret = ovx_vdev_init("event_sw9", c.args);
		if (!c.ok) {
			// A refused probe must leave neither a device name nor a service behind, or the next
			// round could not reuse event_sw9.
			EXPECT_LT(ret, 0);
			EXPECT_LT(ovx_event_dev_get_dev_id("event_sw9"), 0);
			EXPECT_EQ(ovx_service_get_count(), services);
			continue;
		}
		ASSERT_EQ(ret, 0);
		EXPECT_EQ(ovx_service_get_count(), services + 1);
		// Removal gives the service slot back.
		ASSERT_EQ(ovx_vdev_uninit("event_sw9"), 0);
		EXPECT_EQ(ovx_service_get_count(), services);
		uint32_t id;
		EXPECT_EQ(ovx_service_get_by_name("event_sw9_service", &id), -ENODEV);
	}
}

TEST_F(EventSwSetup, InfoAndDefaults)
{
	start_eal();
	ovx_event_dev_info info{};
	ASSERT_EQ(ovx_event_dev_info_get(dev_id, &info), 0);
	EXPECT_STREQ(info.driver_name, "event_sw");
	EXPECT_EQ(info.max_event_queues, 64);
	EXPECT_EQ(info.max_event_ports, 64);
	EXPECT_EQ(info.max_event_queue_flows, 16384u);
	EXPECT_EQ(info.max_event_port_dequeue_depth, 128);
	EXPECT_EQ(info.max_num_events, 4096);
	EXPECT_EQ(info.event_dev_cap, 0x13u);
	uint32_t caps = 0;
	ovx_event_dev_config c = dev_config(1, 1);
	ASSERT_EQ(ovx_event_dev_configure(dev_id, &c), 0);
	ovx_event_queue_conf q{};
	ASSERT_EQ(ovx_event_queue_default_conf_get(dev_id, 0, &q), 0);
	EXPECT_EQ(q.schedule_type, OVX_SCHED_TYPE_ATOMIC);
	EXPECT_EQ(q.nb_atomic_flows, 4096u);
	EXPECT_EQ(q.nb_atomic_order_sequences, 1u);
	EXPECT_EQ(q.priority, 128);
	ovx_event_port_conf p{};
	ASSERT_EQ(ovx_event_port_default_conf_get(dev_id, 0, &p), 0);
	EXPECT_EQ(p.new_event_threshold, 1024);
	EXPECT_EQ(p.dequeue_depth, 16);
	EXPECT_EQ(p.enqueue_depth, 16);
	(void)ovx_event_eth_rx_adapter_caps_get(dev_id, 0, &caps);

	// This configuration was accepted above, so the timeout flag alone accounts for the refusal.
	c.event_dev_cfg = OVX_EVENT_DEV_CFG_PER_DEQUEUE_TIMEOUT;
	EXPECT_EQ(ovx_event_dev_configure(dev_id, &c), -ENOTSUP);
}

TEST_F(EventSwSetup, QueueTypesAndReorderWindow)
{
	start_eal();
	ovx_event_dev_config c = dev_config(4, 1);
	ASSERT_EQ(ovx_event_dev_configure(dev_id, &c), 0);
	ovx_event_queue_conf all = queue_conf(OVX_SCHED_TYPE_ATOMIC, 128, 1, OVX_EVENT_QUEUE_CFG_ALL_TYPES);
	EXPECT_EQ(ovx_event_queue_setup(dev_id, 0, &all), -ENOTSUP);
	// The single-link flag wins over the schedule type: the queue asks for ordered and is stored
	// as directed.
	ovx_event_queue_conf single = queue_conf(OVX_SCHED_TYPE_ORDERED, 128, 1, OVX_EVENT_QUEUE_CFG_SINGLE_LINK);
	ASSERT_EQ(ovx_event_queue_setup(dev_id, 0, &single), 0);
	EXPECT_EQ(sw->queue_table[0].sched_type, SW_SCHED_TYPE_DIRECT);

	// The expected window is the sequence count rounded up to a power of two, less one, and at
	// least 1: 5 becomes 8 and gives 7, 3 becomes 4 and gives 3, while 1 would give 0 and is
	// raised to 1.
	struct {
		uint32_t seqs;
		uint32_t free_entries;
	} windows[] = {{5, 7}, {8, 7}, {1, 1}, {2, 1}, {3, 3}};
	for (const auto &w : windows) {
		SCOPED_TRACE(w.seqs);
		ovx_event_queue_conf o = queue_conf(OVX_SCHED_TYPE_ORDERED, 128, w.seqs);
		ASSERT_EQ(ovx_event_queue_setup(dev_id, 1, &o), 0) << "set up again over the previous one";
		EXPECT_EQ(sw->queue_table[1].window_len, w.free_entries);
		// An idle queue has its whole window on the free list. A list carried over from the
		// previous round would show here as a wrong count.
		EXPECT_EQ(ovx_ring_count(sw->queue_table[1].reorder_freelist), w.free_entries);
	}
	ovx_event_queue_conf zero = queue_conf(OVX_SCHED_TYPE_ORDERED, 128, 0);
	EXPECT_EQ(ovx_event_queue_setup(dev_id, 2, &zero), -EINVAL);
	EXPECT_EQ(sw->queue_table[2].iq[0], nullptr) << "a failed set-up frees what it made";
}

TEST_F(EventSwSetup, LinkRules)
{
	start_eal();
	configure({queue_conf(OVX_SCHED_TYPE_ATOMIC), queue_conf(0, 128, 1, OVX_EVENT_QUEUE_CFG_SINGLE_LINK),
		   queue_conf(OVX_SCHED_TYPE_ORDERED), queue_conf(0, 128, 1, OVX_EVENT_QUEUE_CFG_SINGLE_LINK)},
		  {port_conf(), port_conf(), port_conf()});
	// A directed queue in a list of two stops the list there.
	uint8_t two[] = {0, 1};
	// Cleared before each refused call, so that a value left by an earlier one cannot satisfy the
	// check.
	ovx_errno = 0;
	// The result is the number of links made before the refusal: queue 0 is linked, queue 1 is
	// not.
	EXPECT_EQ(ovx_event_port_link(dev_id, 0, two, nullptr, 2), 1);
	EXPECT_EQ(ovx_errno, -EDQUOT);
	// A directed port takes no second queue.
	link(1, {1});
	uint8_t q0 = 0;
	ovx_errno = 0;
	EXPECT_EQ(ovx_event_port_link(dev_id, 1, &q0, nullptr, 1), 0);
	EXPECT_EQ(ovx_errno, -EDQUOT);
	// Linking twice counts once; ordered links are counted.
	link(2, {2});
	link(2, {2, 0});
	// Port 2 was given queue 2 twice and queue 0 once, which makes two links, one of them ordered.
	EXPECT_EQ(sw->queue_table[2].nb_links, 1u);
	EXPECT_EQ(sw->port_table[2].ordered_links, 1);
	EXPECT_EQ(sw->port_table[2].links, 2);
	uint8_t unl[] = {2};
	EXPECT_EQ(ovx_event_port_unlink(dev_id, 2, unl, 1), 1);
	EXPECT_EQ(sw->port_table[2].ordered_links, 0);
	// A port that leaves its directed queue is load-balanced again.
	uint8_t q1 = 1;
	EXPECT_EQ(ovx_event_port_unlink(dev_id, 1, &q1, 1), 1);
	EXPECT_EQ(sw->port_table[1].directed, 0);
	// The same link was refused with -EDQUOT while the port was directed.
	link(1, {0});
}

/* A port whose set-up was refused (dequeue depth above the configured 16)
 * takes no link and no unlink; set up, it links. */
TEST_F(EventSwSetup, LinkAndUnlinkRefuseAPortNeverSetUp)
{
	start_eal();
	// Two ports are configured, so port 1 is a valid id and the refusals below come from its
	// missing set-up, not from its number.
	ovx_event_dev_config c = dev_config(1, 2);
	c.nb_event_port_dequeue_depth = 16;
	ASSERT_EQ(ovx_event_dev_configure(dev_id, &c), 0);
	ovx_event_queue_conf q = queue_conf(OVX_SCHED_TYPE_ATOMIC);
	ASSERT_EQ(ovx_event_queue_setup(dev_id, 0, &q), 0);
	ovx_event_port_conf shallow = port_conf(16);
	ovx_event_port_conf deep = port_conf(32);
	ASSERT_EQ(ovx_event_port_setup(dev_id, 0, &shallow), 0);
	ASSERT_EQ(ovx_event_port_setup(dev_id, 1, &deep), -EINVAL);

	uint8_t q0 = 0;
	for (bool with_list : {false, true}) {
		SCOPED_TRACE(with_list ? "queue list" : "every queue");
		LogCapture log;
		ovx_errno = 0;
		// with_list also serves as the count: false passes a null list, meaning every queue, with
		// 0, and true passes one queue.
		EXPECT_EQ(ovx_event_port_link(dev_id, 1, with_list ? &q0 : nullptr, nullptr, with_list), 0);
		EXPECT_EQ(ovx_errno, -EINVAL);
		ovx_errno = 0;
		EXPECT_EQ(ovx_event_port_unlink(dev_id, 1, with_list ? &q0 : nullptr, with_list), 0);
		EXPECT_EQ(ovx_errno, -EINVAL);
		EXPECT_TRUE(log.has("dev0 port1 is not set up\n")) << log.text();
	}
	uint8_t queues[OVX_EVENT_MAX_QUEUES_PER_DEV];
	uint8_t prios[OVX_EVENT_MAX_QUEUES_PER_DEV];
	// A refused call must not leave half a link, so both the port's view and the queue's count are
	// checked.
	EXPECT_EQ(ovx_event_port_links_get(dev_id, 1, queues, prios), 0);
	EXPECT_EQ(sw->queue_table[0].nb_links, 0u);

	link(0, {0});
	ASSERT_EQ(ovx_event_port_setup(dev_id, 1, &shallow), 0);
	link(1, {0});
	EXPECT_EQ(sw->queue_table[0].nb_links, 2u);
}

/* A runtime with 1 MB of memory: the device's private data does not fit,
 * the probe fails with -ENOMEM and a log line, and the process goes on. */
TEST(EventSwMemory, ProbeWithoutRoomForPrivateDataFails)
{
	// Created before the runtime starts, so that lines logged during the boot-time probe are
	// caught too.
	LogCapture log;
	ovx_test::EalArgs args;
	args.no_huge().mem_mb(1).arg("--vdev=event_sw0");
	// The boot itself succeeds although its --vdev probe fails, so the error code has to be read
	// from the run-time probe below.
	ASSERT_GE(args.init(), 0) << log.text();
	EXPECT_LT(ovx_event_dev_get_dev_id("event_sw0"), 0);
	EXPECT_TRUE(log.has("Cannot allocate memzone for private device data\n")) << log.text();
	EXPECT_FALSE(log.has("PANIC")) << log.text();
	EXPECT_EQ(ovx_vdev_init("event_sw1", ""), -ENOMEM);
	EXPECT_LT(ovx_event_dev_get_dev_id("event_sw1"), 0);
	EXPECT_EQ(ovx_event_dev_count(), 0);
}

TEST_F(EventSwSetup, StartNeedsServiceAndLinkedQueues)
{
	start_eal();
	configure({queue_conf(OVX_SCHED_TYPE_ATOMIC), queue_conf(OVX_SCHED_TYPE_PARALLEL)}, {port_conf()});
	link(0, {0});
	// Queue 1 is unlinked at this point as well, so -ENOENT also shows that the service is checked
	// before the links.
	EXPECT_EQ(ovx_event_dev_start(dev_id), -ENOENT) << "no service lcore";
	allow_manual_passes();
	EXPECT_EQ(ovx_event_dev_start(dev_id), -ENOLINK) << "queue 1 has no port";
	link(0, {1});
	EXPECT_EQ(ovx_event_dev_start(dev_id), 0);
	// Both queues have the same priority, and queue 0 comes first in the serving order.
	EXPECT_EQ(sw->queue_order[0], &sw->queue_table[0]);
}

TEST_F(EventSwSetup, PortSetUpAgainReturnsCredits)
{
	start_eal();
	configure({queue_conf(OVX_SCHED_TYPE_ATOMIC)}, {port_conf(), port_conf()});
	link(1, {0});
	start();
	enqueue_all(0, {make_event(OVX_EVENT_OP_NEW, 0, 1, 1)});
	// With no credits in hand, the port borrows 32 from the pool and spends one. inflight_total
	// counts what was lent, hence 32 and not 1.
	EXPECT_EQ(sw->port_table[0].credits, 31);
	EXPECT_EQ(sw->inflight_total, 32);
	ASSERT_EQ(ovx_service_run_iter_on_app_lcore(service_id, 1), 0);
	ovx_event ev[4];
	ASSERT_EQ(ovx_event_dequeue_burst(dev_id, 1, ev, 4, 0), 1);
	// Brings no event, but sends the implicit release of the one dequeued before. The pass after
	// it takes that release in and credits port 1.
	ASSERT_EQ(ovx_event_dequeue_burst(dev_id, 1, ev, 4, 0), 0);
	ASSERT_EQ(ovx_service_run_iter_on_app_lcore(service_id, 1), 0);
	EXPECT_EQ(sw->port_table[1].credits, 1) << "the released event's credit";
	ovx_event_dev_stop(dev_id);
	ovx_event_port_conf p = port_conf();
	ASSERT_EQ(ovx_event_port_setup(dev_id, 0, &p), 0);
	// 32 lent less the 31 returned leaves the one credit that port 1 holds.
	EXPECT_EQ(sw->inflight_total, 1) << "port 0's 31 credits went back to the pool";
}

TEST_F(EventSwSetup, DumpNamesTheDevice)
{
	start_eal();
	configure({queue_conf(OVX_SCHED_TYPE_ORDERED)}, {port_conf()});
	link(0, {0});
	char *buf = nullptr;
	size_t len = 0;
	FILE *f = open_memstream(&buf, &len);
	ASSERT_NE(f, nullptr);
	ASSERT_EQ(ovx_event_dev_dump(dev_id, f), 0);
	// The stream's buffer and length are valid only after a flush or close, and the buffer is then
	// the caller's to free.
	fclose(f);
	std::string out(buf, len);
	free(buf);
	EXPECT_NE(out.find("EventDev event_sw0: ports 1, qids 1\n"), std::string::npos) << out;
	EXPECT_NE(out.find("  Queue 0 (Ordered)"), std::string::npos) << out;
	EXPECT_NE(out.find("\tReorder entries in use: 0\n"), std::string::npos) << out;
}

// A service lcore keeps running the scheduler; removing the device takes
// the service away first, so the lcore never calls into freed memory.
TEST_F(EventSwSetup, RemoveWhileServiceLcoreRuns)
{
	// Lcores 0 and 1 are used, and mask 0x2 makes lcore 1 the service lcore.
	start_eal({"-l", "0-1", "-s", "0x2"});
	configure({queue_conf(OVX_SCHED_TYPE_ATOMIC)}, {port_conf()});
	link(0, {0});
	// Mapping and enabling the service come before the device start, which returns -ENOENT without
	// them.
	ASSERT_EQ(ovx_service_map_lcore_set(service_id, 1, 1), 0);
	ASSERT_EQ(ovx_service_runstate_set(service_id, 1), 0);
	const int32_t started = ovx_service_lcore_start(1);
	ASSERT_TRUE(started == 0 || started == -EALREADY) << started;
	ASSERT_EQ(ovx_event_dev_start(dev_id), 0);
	enqueue_all(0, {make_event(OVX_EVENT_OP_NEW, 0, 3, 3)});
	/* The service lcore shares its CPU with whatever else the machine runs:
	 * a bound of seconds, read afresh each time. */
	auto calls = [&] { return __atomic_load_n(&sw->sched_calls, __ATOMIC_RELAXED); };
	// Lcore 1 advances sched_calls while this thread polls it, which is why calls reads it
	// atomically.
	ovx_test::wait_for([&] { return calls() >= 100; }, 10s);
	EXPECT_GE(calls(), 100u);
	ovx_event_dev_stop(dev_id);
	const uint32_t services = ovx_service_get_count();
	ASSERT_EQ(ovx_vdev_uninit("event_sw0"), 0);
	EXPECT_EQ(ovx_service_get_count(), services - 1);
	// The pointer led into the removed device's private data, so the fixture must not keep it.
	sw = nullptr;
	// Lcore 1 is still running here. The pause gives a stray call into the removed service time to
	// show itself before the lcore is stopped.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_EQ(ovx_service_lcore_stop(1), 0);
}

} // namespace
