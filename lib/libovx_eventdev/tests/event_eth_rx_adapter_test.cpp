// The Ethernet receive adapter over mock Ethernet ports and a recording
// event device: the service path run one call at a time on the test's
// lcore, the internal-port delegation, the software flow hash and refusals.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "adapter_test_device.h"
#include "log_capture.h"
#include "mock_eth.h"
#include "ovx_event_eth_rx_adapter.h"
#include "ovx_event_rx_hash.h"
#include "ovx_eventdev_pmd.h"
#include "ovx_lcore.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_service.h"
#include "ovx_service_component.h"
#include "ovx_test_env.h"
#include "test_frame.h"
#include "test_mbuf_chain.h"
#include "ovx_test_wait.h"

using namespace std::chrono_literals;

namespace {

// What the recording device takes and what it saw.
struct recorder {
	// The capability mask r_caps hands back. Since it is read at the time of the query, a test can
	// change it between two adapter calls, as Refusals does for each row.
	uint32_t caps = 0;
	// Zero makes the device refuse everything, which is how a test fills the adapter's buffer. The
	// default of ~0u sets no limit, because a burst count has only 16 bits.
	unsigned accept = ~0u;           // events taken per enqueue call
	// The recorded events hold mbufs nobody else will free. TearDown frees those still listed, so
	// a test that frees them itself must clear the vector afterwards or they are freed twice.
	std::vector<ovx_event> events;   // in enqueue order
	std::vector<uint8_t> port_of;    // the port each event came through
	// The id is kept exactly as the adapter passed it, so an add of all queues shows up as a
	// single -1.
	std::vector<int32_t> hw_added;   // queue ids given to the internal-port add
	std::vector<int32_t> hw_deleted;
};
// Global because the driver operations are plain function pointers with no context argument. It
// has no lock of its own: while a service lcore runs, a test thread should watch events_taken
// instead of these vectors.
recorder rec;
// Events taken so far, for a test thread watching a service lcore.
std::atomic<unsigned> events_taken{0};

// Private data of an event port. It carries the id because the enqueue functions receive only this
// pointer and could not otherwise tell which port an event came through.
struct rec_port {
	uint8_t id;
};

uint16_t rec_enqueue_burst(void *port, const ovx_event ev[], uint16_t n)
{
	// A short count tells the caller that the tail of the burst was not taken. With accept at 0
	// nothing is recorded and 0 is returned; with accept at its default, take equals n.
	const uint16_t take = uint16_t(n < rec.accept ? n : rec.accept);
	for (uint16_t i = 0; i < take; i++) {
		rec.events.push_back(ev[i]);
		rec.port_of.push_back(static_cast<rec_port *>(port)->id);
	}
	// The release order pairs with the acquire load in FreeWhileTheServiceRuns: a thread that sees
	// the new count also sees the vectors written before it.
	events_taken.fetch_add(take, std::memory_order_release);
	return take;
}
uint16_t rec_enqueue(void *port, const ovx_event *ev)
{
	return rec_enqueue_burst(port, ev, 1);
}
uint16_t rec_dequeue(void *, ovx_event *, uint64_t)
{
	// There are no consumers in these tests, so the device has nothing to hand out. Events leave
	// it only through rec.events.
	return 0;
}
uint16_t rec_dequeue_burst(void *, ovx_event[], uint16_t, uint64_t)
{
	return 0;
}

void r_info(ovx_eventdev *, ovx_event_dev_info *i)
{
	adapter_test::dev_info(i, OVX_EVENT_DEV_CAP_BURST_MODE);
}
int r_configure(const ovx_eventdev *)
{
	return 0;
}
int r_ok(ovx_eventdev *)
{
	return 0;
}
void r_stop(ovx_eventdev *) {}
int r_qsetup(ovx_eventdev *, uint8_t, const ovx_event_queue_conf *)
{
	return 0;
}
void r_pdef(ovx_eventdev *, uint8_t, ovx_event_port_conf *c)
{
	*c = {64, 32, 32};
}
int r_psetup(ovx_eventdev *dev, uint8_t port_id, const ovx_event_port_conf *)
{
	ovx_free(dev->data->ports[port_id]);
	auto *p = static_cast<rec_port *>(ovx_zmalloc("rec port", 64, 0));
	if (p == nullptr)
		return -ENOMEM;
	p->id = port_id;
	// This pointer comes back as the port argument of the enqueue functions, which cast it to
	// rec_port.
	dev->data->ports[port_id] = p;
	return 0;
}
void r_prelease(void *port)
{
	ovx_free(port);
}
int r_caps(const ovx_eventdev *, const ovx_eth_dev *, uint32_t *caps)
{
	*caps = rec.caps;
	return 0;
}
// Only called when the capabilities include an internal port. Recording the id and reporting
// success is enough to show that the adapter handed the queue over instead of polling it.
int r_hw_add(const ovx_eventdev *, const ovx_eth_dev *, int32_t q, const ovx_event_eth_rx_adapter_queue_conf *)
{
	rec.hw_added.push_back(q);
	return 0;
}
int r_hw_del(const ovx_eventdev *, const ovx_eth_dev *, int32_t q)
{
	rec.hw_deleted.push_back(q);
	return 0;
}

// Built once by a lambda that is called on the spot. The braces zero the table first, so an
// operation not assigned here is a null pointer, not garbage.
const ovx_eventdev_ops rec_ops = [] {
	ovx_eventdev_ops o{};
	o.dev_info_get = r_info;
	o.dev_configure = r_configure;
	o.dev_start = r_ok;
	o.dev_stop = r_stop;
	o.dev_close = r_ok;
	o.queue_setup = r_qsetup;
	o.queue_release = [](ovx_eventdev *, uint8_t) {};
	o.port_def_conf = r_pdef;
	o.port_setup = r_psetup;
	o.port_release = r_prelease;
	o.eth_rx_adapter_caps_get = r_caps;
	o.eth_rx_adapter_queue_add = r_hw_add;
	o.eth_rx_adapter_queue_del = r_hw_del;
	return o;
}();

// Without the internal-port bit the adapter has to poll the queues from its service. The two bits
// set let each receive queue have its own event queue and let the queue configuration supply the
// flow id; Refusals removes them one at a time.
constexpr uint32_t sw_caps = OVX_EVENT_ETH_RX_ADAPTER_CAP_MULTI_EVENTQ | OVX_EVENT_ETH_RX_ADAPTER_CAP_OVERRIDE_FLOW_ID;

// The configuration callback of the tests: port 0, a maximum they choose.
uint32_t test_max_nb_rx = 1024;
// Event port 0 is the one SetUp configures, so the adapter uses it and adds none. The maximum is
// read when the callback runs, so a test must set test_max_nb_rx before it creates the adapter.
int test_conf_cb(uint8_t, uint8_t, ovx_event_eth_rx_adapter_conf *conf, void *)
{
	conf->event_port_id = 0;
	conf->max_nb_rx = test_max_nb_rx;
	return 0;
}

// Builds the template that events of a receive queue are made from. With flow_id false the valid
// flag stays clear and the adapter computes the flow from the packet. The priority of 3 is an
// arbitrary non-zero value that EventsCarryTheTemplateOrTheSoftwareHash looks for.
ovx_event_eth_rx_adapter_queue_conf queue_conf(uint8_t event_queue, uint16_t weight, bool flow_id = true,
					       uint32_t flow = 0)
{
	ovx_event_eth_rx_adapter_queue_conf c{};
	c.rx_queue_flags = flow_id ? OVX_EVENT_ETH_RX_ADAPTER_QUEUE_FLOW_ID_VALID : 0;
	c.servicing_weight = weight;
	c.ev.queue_id = event_queue;
	c.ev.sched_type = OVX_SCHED_TYPE_ATOMIC;
	c.ev.priority = 3;
	// The flow id field is 20 bits wide, so the mask keeps 0x12345 whole and drops anything above
	// 0xFFFFF.
	c.ev.flow_id = flow & 0xFFFFF;
	return c;
}

// Sets up a recording event device with one event port for each test, and creates mock Ethernet
// ports on request. Tests create adapter 0 themselves, since its capabilities and callback have to
// be chosen first. The helpers service(), run_once() and stats() all refer to adapter 0.
class RxAdapter : public testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		add_eal_args(args);
		ASSERT_GE(args.init(), 0);
		// The recorder outlives a test, so it is emptied here before the adapter can query
		// capabilities or enqueue anything.
		rec = recorder{};
		rec.caps = sw_caps;
		test_max_nb_rx = 1024;
		dev = ovx_event_pmd_vdev_init("evt_rec0", 64, 0);
		ASSERT_NE(dev, nullptr);
		// The operations must be in place before the configure, port set-up and start calls below,
		// which go through them.
		dev->dev_ops = &rec_ops;
		dev->enqueue = rec_enqueue;
		// All burst variants lead to the same recorder, so the tests do not depend on which one
		// the adapter picks for new events.
		dev->enqueue_burst = dev->enqueue_new_burst = dev->enqueue_forward_burst = rec_enqueue_burst;
		dev->dequeue = rec_dequeue;
		dev->dequeue_burst = rec_dequeue_burst;
		evdev = dev->data->dev_id;
		ovx_event_dev_config c{};
		c.nb_events_limit = 4096;
		c.nb_event_queues = 4;
		// DefaultCallbackAddsAnEventPortToTheStartedDevice relies on this count of one: the port
		// the adapter adds is then the second, with id 1.
		c.nb_event_ports = 1;
		c.nb_event_queue_flows = 1024;
		c.nb_event_port_dequeue_depth = 32;
		c.nb_event_port_enqueue_depth = 32;
		ASSERT_EQ(ovx_event_dev_configure(evdev, &c), 0);
		ASSERT_EQ(ovx_event_port_setup(evdev, 0, nullptr), 0);
		ASSERT_EQ(ovx_event_dev_start(evdev), 0);
		// The pool is not freed in TearDown, so a later test in the same process finds it by name.
		// It holds 1023 mbufs, and a test that failed to return its packets would starve those
		// that follow.
		pool = ovx_mempool_lookup("rxa_pool");
		if (pool == nullptr)
			pool = ovx_pktmbuf_pool_create("rxa_pool", 1023, 0, 0, OVX_MBUF_DEFAULT_BUF_SIZE, 0);
		ASSERT_NE(pool, nullptr);
	}
	void TearDown() override
	{
		// Queues go first because an adapter that still has one refuses to be freed. Results are
		// ignored: most of these ids and ports were never used together, and a test may have
		// cleaned up already.
		for (uint8_t id = 0; id < 4; id++) {
			for (mock_eth_port *m : ports)
				ovx_event_eth_rx_adapter_queue_del(id, m->port_id, -1);
			ovx_event_eth_rx_adapter_free(id);
		}
		for (const ovx_event &ev : rec.events)
			ovx_pktmbuf_free(ev.mbuf);
		// Packets injected but never polled are still in the receive queues. They are read out
		// until a burst comes back empty and returned to the pool before the port is destroyed.
		for (mock_eth_port *m : ports) {
			ovx_mbuf *left[32];
			for (uint16_t q = 0; q < m->dev->data->nb_rx_queues; q++)
				for (unsigned n; (n = m->dev->rx_burst(m->dev->data->rx_queues[q], left, 32)) != 0;)
					for (unsigned i = 0; i < n; i++)
						ovx_pktmbuf_free(left[i]);
			mock_eth_destroy(m);
		}
		ovx_event_dev_stop(evdev);
		ovx_event_pmd_vdev_uninit("evt_rec0");
	}

	// Called from SetUp before the environment is initialised, so a derived fixture can change its
	// arguments, such as the lcore list.
	virtual void add_eal_args(ovx_test::EalArgs &) {}

	mock_eth_port *port(uint16_t nb_rx, const ovx_eth_conf &conf = {})
	{
		// The vector only grows during a test, so the names net_rxa0, net_rxa1 and so on do not
		// collide even when a test asks for a new port in every round.
		std::string name = "net_rxa" + std::to_string(ports.size());
		mock_eth_config cfg = mock_eth_default_config();
		mock_eth_port *m = mock_eth_create(name.c_str(), &cfg);
		if (m == nullptr)
			return nullptr;
		// Recorded before it is configured, so that TearDown destroys the port even when a later
		// step fails and the caller gets null.
		ports.push_back(m);
		int ret = ovx_eth_dev_configure(m->port_id, nb_rx, 1, &conf);
		EXPECT_EQ(ret, 0) << "configure";
		for (uint16_t q = 0; q < nb_rx && ret == 0; q++) {
			ret = ovx_eth_rx_queue_setup(m->port_id, q, 256, 0, nullptr, pool);
			EXPECT_EQ(ret, 0) << "rx queue " << q;
		}
		if (ret != 0)
			return nullptr;
		return m;
	}
	// `n` packets holding `frame` into a receive queue.
	void inject(mock_eth_port *m, uint16_t q, unsigned n, const std::vector<uint8_t> &frame = std::vector<uint8_t>(60))
	{
		for (unsigned i = 0; i < n; i++) {
			// A failed assertion here returns from inject only; the caller goes on with fewer
			// packets. Once injected, the mbuf belongs to the receive queue.
			ovx_mbuf *mb = ovx_pktmbuf_alloc(pool);
			ASSERT_NE(mb, nullptr);
			char *d = ovx_pktmbuf_append(mb, uint16_t(frame.size()));
			ASSERT_NE(d, nullptr);
			memcpy(d, frame.data(), frame.size());
			ASSERT_EQ(mock_eth_rx_inject(m, q, &mb, 1), 1);
		}
	}
	// A port whose queue q is in adapter 0 with weights[q] (event queue q)
	// and holds per_weight * weights[q] packets; null on failure.
	mock_eth_port *polled_port(const std::vector<uint16_t> &weights, unsigned per_weight)
	{
		mock_eth_port *m = port(uint16_t(weights.size()));
		for (uint16_t q = 0; m != nullptr && q < weights.size(); q++) {
			// The event queue id equals the receive queue id, so the queue_id of a recorded event
			// tells which receive queue it was polled from.
			ovx_event_eth_rx_adapter_queue_conf c = queue_conf(uint8_t(q), weights[q]);
			if (ovx_event_eth_rx_adapter_queue_add(0, m->port_id, q, &c) != 0)
				return nullptr;
			inject(m, q, per_weight * weights[q]);
		}
		return m;
	}
	// The adapter has a service only once a queue that needs polling was added. Before that the
	// lookup gives -ESRCH and this helper records a failure.
	uint32_t service() const
	{
		uint32_t sid = 0;
		EXPECT_EQ(ovx_event_eth_rx_adapter_service_id_get(0, &sid), 0);
		return sid;
	}
	void run_once() const
	{
		uint32_t sid = service();
		// Setting the run state again on later calls changes nothing, so a test can call run_once
		// repeatedly without a separate start step.
		ASSERT_EQ(ovx_service_runstate_set(sid, 1), 0);
		ASSERT_EQ(ovx_service_run_iter_on_app_lcore(sid, 0), 0);
	}
	// The event queue of every 32nd recorded event: the queue each burst came from.
	std::vector<unsigned> bursts_from(size_t first = 0) const
	{
		// Sampling works only while bursts are full: 96 events give indexes 0, 32 and 64. A short
		// burst would shift every later sample. A non-zero first must therefore be the start of a
		// burst.
		std::vector<unsigned> v;
		for (size_t i = first; i < rec.events.size(); i += 32)
			v.push_back(rec.events[i].queue_id);
		return v;
	}
	ovx_event_eth_rx_adapter_stats stats() const
	{
		ovx_event_eth_rx_adapter_stats s{};
		EXPECT_EQ(ovx_event_eth_rx_adapter_stats_get(0, &s), 0);
		return s;
	}

	ovx_eventdev *dev = nullptr;
	uint8_t evdev = 0;
	ovx_mempool *pool = nullptr;
	// Every port made by port(), destroyed in TearDown. Its size also numbers the next port's
	// name.
	std::vector<mock_eth_port *> ports;
};

// Weights are served in levels, not one queue at a time. With {2, 2, 1} the first level visits
// queues 0 and 1, the second visits 0, 1 and 2, giving 0, 1, 0, 1, 2. Queue q holds 32 packets per
// unit of weight, so it has exactly one full burst for each of its visits.
TEST_F(RxAdapter, WeightedRoundRobinOrder)
{
	struct row {
		std::vector<uint16_t> weights;
		std::vector<unsigned> schedule;
	};
	const row rows[] = {
		{{2, 1}, {0, 0, 1}},
		{{1, 1}, {0, 1}},
		{{3, 1}, {0, 0, 0, 1}},
		{{2, 2, 1}, {0, 1, 0, 1, 2}},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(::testing::PrintToString(r.weights));
		rec.events.clear();
		ASSERT_EQ(ovx_event_eth_rx_adapter_create_ext(0, evdev, test_conf_cb, nullptr), 0);
		// Every visit finds a full burst.
		mock_eth_port *m = polled_port(r.weights, 32);
		ASSERT_NE(m, nullptr);
		run_once();
		run_once(); // the buffered last burst leaves on an empty poll
		EXPECT_EQ(bursts_from(), r.schedule);
		// Each row returns its packets to the pool and clears the list, so the next row's samples
		// start at index 0 and TearDown does not free them again.
		for (const ovx_event &ev : rec.events)
			ovx_pktmbuf_free(ev.mbuf);
		rec.events.clear();
		// Deleting the queues lets the adapter be freed, and the next row can then create id 0
		// with a different set of weights.
		ASSERT_EQ(ovx_event_eth_rx_adapter_queue_del(0, m->port_id, -1), 0);
		ASSERT_EQ(ovx_event_eth_rx_adapter_free(0), 0);
	}
}

TEST_F(RxAdapter, CallStopsPastTheMaximumAndResumesAtTheNextEntry)
{
	// Six queues of weight 1 hold 64 packets each, 384 in all, so neither call runs out of packets
	// and only the maximum ends it.
	test_max_nb_rx = 128;
	ASSERT_EQ(ovx_event_eth_rx_adapter_create_ext(0, evdev, test_conf_cb, nullptr), 0);
	mock_eth_port *m = polled_port(std::vector<uint16_t>(6, 1), 64);
	ASSERT_NE(m, nullptr);
	run_once();
	// Four full bursts (128) do not exceed the maximum; the fifth does.
	EXPECT_EQ(stats().rx_packets, 160u);
	EXPECT_EQ(stats().rx_poll_count, 5u);
	// Marks where the second call's events begin. With 128 recorded, the fifth burst is still
	// buffered and the next event is from queue 4; had it gone out, the next would be from queue
	// 5.
	const size_t seen = rec.events.size();
	run_once();
	std::vector<unsigned> second = bursts_from(seen);
	ASSERT_FALSE(second.empty());
	EXPECT_EQ(second[0], seen % 32 == 0 ? 4u : 5u) << "the call left a burst buffered";
	EXPECT_EQ(stats().rx_packets, 320u);
	// The second call began at queue 5 and went round to queue 3.
	EXPECT_EQ(bursts_from(), (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 0, 1, 2}));
	// Ten bursts were polled and nine reached the device: 320 - 288 = 32 packets from queue 3 are
	// still buffered, which is why the list above ends at queue 2.
	EXPECT_EQ(stats().rx_enq_count, 288u);
}

TEST_F(RxAdapter, FullBufferStopsPollingUntilTheDeviceTakesEvents)
{
	ASSERT_EQ(ovx_event_eth_rx_adapter_create_ext(0, evdev, test_conf_cb, nullptr), 0);
	mock_eth_port *m = polled_port(std::vector<uint16_t>(5, 1), 32);
	ASSERT_NE(m, nullptr);
	// The device now refuses every event, so whatever the adapter polls has to stay in its buffer.
	rec.accept = 0;
	run_once();
	// 96 buffered leave room for one more burst; 128 leave none.
	EXPECT_EQ(stats().rx_packets, 128u);
	EXPECT_EQ(stats().rx_poll_count, 4u);
	run_once();
	EXPECT_EQ(stats().rx_poll_count, 4u) << "no queue is polled while the buffer is full";
	EXPECT_GT(stats().rx_enq_retry, 0u);
	EXPECT_TRUE(rec.events.empty());

	// Two calls are needed once the device accepts again: the burst polled last may stay buffered
	// until a later poll finds nothing.
	rec.accept = ~0u;
	run_once();
	run_once();
	EXPECT_EQ(stats().rx_packets, 160u);
	EXPECT_EQ(stats().rx_enq_count, 160u);
	EXPECT_EQ(rec.events.size(), 160u);
	// Nothing lost, nothing doubled, bursts in poll order.
	EXPECT_EQ(bursts_from(), (std::vector<unsigned>{0, 1, 2, 3, 4}));
}

TEST_F(RxAdapter, EventsCarryTheTemplateOrTheSoftwareHash)
{
	ASSERT_EQ(ovx_event_eth_rx_adapter_create_ext(0, evdev, test_conf_cb, nullptr), 0);
	mock_eth_port *m = port(2);
	ASSERT_NE(m, nullptr);
	ovx_event_eth_rx_adapter_queue_conf given = queue_conf(1, 1, true, 0x12345);
	// The valid flag is clear here, so the flow id has to come from the packet's addresses, while
	// the other fields still come from the template.
	ovx_event_eth_rx_adapter_queue_conf hashed = queue_conf(2, 1, false);
	ASSERT_EQ(ovx_event_eth_rx_adapter_queue_add(0, m->port_id, 0, &given), 0);
	ASSERT_EQ(ovx_event_eth_rx_adapter_queue_add(0, m->port_id, 1, &hashed), 0);
	// These are the addresses of the first row in ToeplitzMatchesThePublishedValues, whose
	// address-only hash is 0x323e8fc2.
	const uint8_t s[4] = {66, 9, 149, 187}, d[4] = {161, 142, 100, 80};
	test_frame f;
	f.eth(0x0800).ipv4_hdr(6, s, d).bytes(20);
	inject(m, 0, 1, f.b);
	inject(m, 1, 1, f.b);
	run_once();
	run_once();
	ASSERT_EQ(rec.events.size(), 2u);
	for (const ovx_event &ev : rec.events) {
		EXPECT_EQ(ev.event_type, unsigned(OVX_EVENT_TYPE_ETH_RX_ADAPTER));
		EXPECT_EQ(ev.op, OVX_EVENT_OP_NEW);
		EXPECT_EQ(ev.sched_type, OVX_SCHED_TYPE_ATOMIC);
		EXPECT_EQ(ev.priority, 3);
		EXPECT_EQ(ev.sub_event_type, 0u);
	}
	EXPECT_EQ(rec.events[0].flow_id, 0x12345u);
	// Only the low 20 bits fit the flow id, so 0x323e8fc2 becomes 0xe8fc2. The ports take no part
	// in it: with them the hash would be a different value.
	EXPECT_EQ(rec.events[1].flow_id, 0x323e8fc2u & 0xFFFFF);
}

TEST_F(RxAdapter, SameQueueAddedTwiceIsPolledOnceWithTheNewTemplate)
{
	ASSERT_EQ(ovx_event_eth_rx_adapter_create_ext(0, evdev, test_conf_cb, nullptr), 0);
	mock_eth_port *m = port(1);
	ASSERT_NE(m, nullptr);
	// The two templates differ only in the event queue, 1 against 2, so the recorded queue_id
	// shows which one is in force.
	ovx_event_eth_rx_adapter_queue_conf a = queue_conf(1, 1), b = queue_conf(2, 1);
	ASSERT_EQ(ovx_event_eth_rx_adapter_queue_add(0, m->port_id, 0, &a), 0);
	ASSERT_EQ(ovx_event_eth_rx_adapter_queue_add(0, m->port_id, 0, &b), 0);
	inject(m, 0, 1);
	run_once();
	// A count of 1 shows that the second add replaced the entry instead of putting the queue into
	// the schedule twice.
	EXPECT_EQ(stats().rx_poll_count, 1u);
	run_once(); // an empty poll flushes the buffered event
	ASSERT_EQ(rec.events.size(), 1u);
	EXPECT_EQ(rec.events[0].queue_id, 2);
	// One queue in the adapter: one delete empties it.
	ASSERT_EQ(ovx_event_eth_rx_adapter_queue_del(0, m->port_id, 0), 0);
	EXPECT_EQ(ovx_event_eth_rx_adapter_free(0), 0);
}

TEST_F(RxAdapter, DefaultCallbackAddsAnEventPortToTheStartedDevice)
{
	ovx_event_port_conf pc{64, 32, 32};
	ASSERT_EQ(ovx_event_eth_rx_adapter_create(0, evdev, &pc), 0);
	mock_eth_port *m = port(1);
	ASSERT_NE(m, nullptr);
	// A weight of 0 is accepted on this port, which has no receive interrupts configured, and the
	// queue is still polled. On an interrupt port the same weight is refused, as Refusals shows.
	ovx_event_eth_rx_adapter_queue_conf c = queue_conf(0, 0);
	// The id -1 stands for all receive queues of the port, here just one.
	ASSERT_EQ(ovx_event_eth_rx_adapter_queue_add(0, m->port_id, -1, &c), 0);
	uint32_t nports = 0, started = 0;
	ASSERT_EQ(ovx_event_dev_attr_get(evdev, OVX_EVENT_DEV_ATTR_PORT_COUNT, &nports), 0);
	ASSERT_EQ(ovx_event_dev_attr_get(evdev, OVX_EVENT_DEV_ATTR_STARTED, &started), 0);
	EXPECT_EQ(nports, 2u);
	// Adding the event port must not leave the device stopped, since SetUp had already started it.
	EXPECT_EQ(started, 1u);
	inject(m, 0, 1);
	run_once();
	run_once();
	ASSERT_EQ(rec.port_of.size(), 1u);
	EXPECT_EQ(rec.port_of[0], 1);
}

TEST_F(RxAdapter, FreeUnregistersTheServiceBeforeTheRecordGoes)
{
	ASSERT_EQ(ovx_event_eth_rx_adapter_create_ext(0, evdev, test_conf_cb, nullptr), 0);
	mock_eth_port *m = port(1);
	ASSERT_NE(m, nullptr);
	ovx_event_eth_rx_adapter_queue_conf c = queue_conf(0, 1);
	ASSERT_EQ(ovx_event_eth_rx_adapter_queue_add(0, m->port_id, 0, &c), 0);
	const uint32_t sid = service();
	// Taken after the add, so it includes the adapter's service: one fewer is expected after the
	// free, and the same number once the adapter is created again.
	const uint32_t count = ovx_service_get_count();
	uint32_t found = 0;
	ASSERT_EQ(ovx_service_get_by_name("ovx_event_eth_rx_adapter_0", &found), 0);
	EXPECT_EQ(found, sid);

	// The refusal must leave the adapter intact, because the queue delete that follows still has
	// to find it.
	EXPECT_EQ(ovx_event_eth_rx_adapter_free(0), -EBUSY);
	ASSERT_EQ(ovx_event_eth_rx_adapter_queue_del(0, m->port_id, 0), 0);
	ASSERT_EQ(ovx_event_eth_rx_adapter_free(0), 0);
	EXPECT_EQ(ovx_service_get_count(), count - 1);
	EXPECT_EQ(ovx_service_get_by_name("ovx_event_eth_rx_adapter_0", &found), -ENODEV);
	EXPECT_EQ(ovx_service_run_iter_on_app_lcore(sid, 0), -EINVAL) << "the slot no longer calls the freed adapter";
	// The id is free again, and so is a service slot for it.
	ASSERT_EQ(ovx_event_eth_rx_adapter_create_ext(0, evdev, test_conf_cb, nullptr), 0);
	ASSERT_EQ(ovx_event_eth_rx_adapter_queue_add(0, m->port_id, 0, &c), 0);
	EXPECT_EQ(ovx_service_get_count(), count);
}

// A service lcore runs the adapter while its queues are deleted and it is
// freed: the lock serialises them, and the lcore is left with nothing of
// the adapter to call (AddressSanitizer watches the record).
class RxAdapterOnServiceLcore : public RxAdapter {
protected:
	// Lcore 0 stays with the test and lcore 1 becomes the service lcore. The base fixture adds no
	// arguments of its own.
	void add_eal_args(ovx_test::EalArgs &a) override { a.arg("-l").arg("0,1"); }
};

TEST_F(RxAdapterOnServiceLcore, FreeWhileTheServiceRuns)
{
	ASSERT_GE(ovx_lcore_count(), 2u);
	ASSERT_EQ(ovx_event_eth_rx_adapter_create_ext(0, evdev, test_conf_cb, nullptr), 0);
	mock_eth_port *m = polled_port(std::vector<uint16_t>(2, 1), 64);
	ASSERT_NE(m, nullptr);
	// SetUp does not reset this counter, and earlier tests in the process raise it. It must be
	// zero before the lcore starts, or the wait below could end early.
	events_taken = 0;
	const uint32_t sid = service();
	ASSERT_EQ(ovx_service_lcore_add(1), 0);
	ASSERT_EQ(ovx_service_map_lcore_set(sid, 1, 1), 0);
	// The lcore is started last, after it was added, mapped to the service and the service was set
	// to run.
	ASSERT_EQ(ovx_service_runstate_set(sid, 1), 0);
	ASSERT_EQ(ovx_service_lcore_start(1), 0);
	/* Bounded by time, not by a count of sleeps that a loaded machine
	 * stretches or an emulated lcore outlasts. */
	ovx_test::wait_for([&] { return events_taken.load(std::memory_order_acquire) >= 128; }, 20s);
	// Two queues of 64 packets make 128, so an exact match also rules out events delivered twice
	// up to this point.
	EXPECT_EQ(events_taken.load(), 128u);

	// The lcore keeps calling the service on empty queues all along.
	ASSERT_EQ(ovx_event_eth_rx_adapter_queue_del(0, m->port_id, -1), 0);
	ASSERT_EQ(ovx_event_eth_rx_adapter_free(0), 0);
	// Gives the lcore, which is still running, time to make further rounds after the free, so that
	// a late call into the adapter would show.
	std::this_thread::sleep_for(std::chrono::milliseconds(5));
	EXPECT_EQ(ovx_service_lcore_stop(1), 0);
}

// The port's queue records are sized at its first add; a port reconfigured
// with more queues afterwards must not have them indexed past their end.
TEST_F(RxAdapter, QueueRecordsKeepTheirSizeUntilThePortLeaves)
{
	ASSERT_EQ(ovx_event_eth_rx_adapter_create_ext(0, evdev, test_conf_cb, nullptr), 0);
	mock_eth_port *m = port(1);
	ASSERT_NE(m, nullptr);
	ovx_event_eth_rx_adapter_queue_conf c = queue_conf(0, 1);
	ASSERT_EQ(ovx_event_eth_rx_adapter_queue_add(0, m->port_id, 0, &c), 0);
	// Reconfiguring gives the port two queues while the adapter still holds records for one. Queue
	// 1 is then valid for the port but not for those records, so the add and the delete below must
	// both be refused.
	ovx_eth_conf conf{};
	ASSERT_EQ(ovx_eth_dev_configure(m->port_id, 2, 1, &conf), 0);
	for (uint16_t q = 0; q < 2; q++)
		ASSERT_EQ(ovx_eth_rx_queue_setup(m->port_id, q, 256, 0, nullptr, pool), 0);
	EXPECT_EQ(ovx_event_eth_rx_adapter_queue_add(0, m->port_id, 1, &c), -EINVAL);
	EXPECT_EQ(ovx_event_eth_rx_adapter_queue_del(0, m->port_id, 1), -EINVAL);
	// Once the port has no queue left its records go, and the next add
	// sizes them anew.
	ASSERT_EQ(ovx_event_eth_rx_adapter_queue_del(0, m->port_id, 0), 0);
	ASSERT_EQ(ovx_event_eth_rx_adapter_queue_add(0, m->port_id, 1, &c), 0);
	inject(m, 1, 3);
	run_once();
	run_once();
	// Three packets are far fewer than a burst, so they are delivered only because the second call
	// finds the queue empty and flushes them.
	EXPECT_EQ(rec.events.size(), 3u);
}

TEST_F(RxAdapter, InternalPortQueuesGoToTheEventDriver)
{
	// The device offers both ways, and the internal port has to win over polling.
	rec.caps = OVX_EVENT_ETH_RX_ADAPTER_CAP_INTERNAL_PORT | sw_caps;
	ASSERT_EQ(ovx_event_eth_rx_adapter_create_ext(0, evdev, test_conf_cb, nullptr), 0);
	mock_eth_port *m = port(2);
	ASSERT_NE(m, nullptr);
	ovx_event_eth_rx_adapter_queue_conf c = queue_conf(0, 1);
	ASSERT_EQ(ovx_event_eth_rx_adapter_queue_add(0, m->port_id, -1, &c), 0);
	// The add of all queues reaches the driver as a single call with -1, not as one call per
	// queue.
	EXPECT_EQ(rec.hw_added, std::vector<int32_t>{-1});
	uint32_t sid = 0;
	EXPECT_EQ(ovx_event_eth_rx_adapter_service_id_get(0, &sid), -ESRCH) << "no service for a hardware queue";
	EXPECT_EQ(ovx_event_eth_rx_adapter_free(0), -EBUSY);
	// Although the queues were added together, they can be deleted one at a time: the adapter
	// keeps track of each queue and passes its id on to the driver.
	ASSERT_EQ(ovx_event_eth_rx_adapter_queue_del(0, m->port_id, 1), 0);
	EXPECT_EQ(ovx_event_eth_rx_adapter_free(0), -EBUSY) << "queue 0 is still in the adapter";
	ASSERT_EQ(ovx_event_eth_rx_adapter_queue_del(0, m->port_id, 0), 0);
	EXPECT_EQ(rec.hw_deleted, (std::vector<int32_t>{1, 0}));
	EXPECT_EQ(ovx_event_eth_rx_adapter_free(0), 0);
}

TEST_F(RxAdapter, Refusals)
{
	mock_eth_port *m = port(2);
	ASSERT_NE(m, nullptr);
	ovx_eth_conf intr{};
	// With receive interrupts configured, weight 0 asks for an interrupt-driven queue, which the
	// adapter refuses with -ENOTSUP.
	intr.intr_conf.rxq = 1;
	mock_eth_port *mi = port(1, intr);
	ASSERT_NE(mi, nullptr);
	// Only adapter 0 exists throughout the table. Ids 1 and 2 are within range but unused, which
	// separates a missing adapter from an id out of range such as 32.
	ASSERT_EQ(ovx_event_eth_rx_adapter_create_ext(0, evdev, test_conf_cb, nullptr), 0);
	const uint16_t p = m->port_id, pi = mi->port_id;
	const ovx_event_eth_rx_adapter_queue_conf c = queue_conf(0, 1), w0 = queue_conf(0, 0);
	ovx_event_eth_rx_adapter_stats st{};
	ovx_event_port_conf pc{};
	uint32_t sid = 0;

	struct row {
		const char *what;
		uint32_t caps;
		// Held as a function so that the call runs in the loop, after the row's capabilities are
		// set and the log capture has begun.
		std::function<int()> call;
		int expect;
		const char *message; // logged, when not null
	};
	// Every row must fail without changing adapter 0. The first depends on it having no queue yet,
	// and the add after the loop on it still being usable.
	const row rows[] = {
		{"service id before any queue", sw_caps, [&] { return ovx_event_eth_rx_adapter_service_id_get(0, &sid); }, -ESRCH,
		 nullptr},
		{"adapter id 32", sw_caps, [&] { return ovx_event_eth_rx_adapter_queue_add(32, p, 0, &c); }, -EINVAL,
		 "Invalid eth Rx adapter id = 32"},
		{"start of id 32", sw_caps, [&] { return ovx_event_eth_rx_adapter_start(32); }, -EINVAL,
		 "rx_adapter_ctrl() line"},
		{"missing adapter", sw_caps, [&] { return ovx_event_eth_rx_adapter_queue_add(1, p, 0, &c); }, -EINVAL, nullptr},
		{"free of a missing adapter", sw_caps, [&] { return ovx_event_eth_rx_adapter_free(1); }, -EINVAL, nullptr},
		{"existing adapter", sw_caps, [&] { return ovx_event_eth_rx_adapter_create_ext(0, evdev, test_conf_cb, nullptr); },
		 -EEXIST, "Eth Rx adapter exists id = 0"},
		{"invalid event device", sw_caps, [&] { return ovx_event_eth_rx_adapter_create_ext(2, 15, test_conf_cb, nullptr); },
		 -EINVAL, "Invalid dev_id=15"},
		{"null callback", sw_caps, [&] { return ovx_event_eth_rx_adapter_create_ext(2, evdev, nullptr, nullptr); }, -EINVAL,
		 nullptr},
		{"null port configuration", sw_caps, [&] { return ovx_event_eth_rx_adapter_create(2, evdev, nullptr); }, -EINVAL,
		 nullptr},
		{"create id 40", sw_caps, [&] { return ovx_event_eth_rx_adapter_create(40, evdev, &pc); }, -EINVAL,
		 "Invalid eth Rx adapter id = 40"},
		{"port not attached", sw_caps, [&] { return ovx_event_eth_rx_adapter_queue_add(0, 31, 0, &c); }, -EINVAL, nullptr},
		{"port id beyond the table", sw_caps, [&] { return ovx_event_eth_rx_adapter_queue_add(0, 300, 0, &c); }, -EINVAL,
		 nullptr},
		{"delete on a bad port", sw_caps, [&] { return ovx_event_eth_rx_adapter_queue_del(0, 300, 0); }, -EINVAL, nullptr},
		{"null queue configuration", sw_caps, [&] { return ovx_event_eth_rx_adapter_queue_add(0, p, 0, nullptr); },
		 -EINVAL, nullptr},
		{"queue id beyond the port's", sw_caps, [&] { return ovx_event_eth_rx_adapter_queue_add(0, p, 2, &c); }, -EINVAL,
		 "Invalid rx queue_id 2"},
		{"negative queue id", sw_caps, [&] { return ovx_event_eth_rx_adapter_queue_add(0, p, -2, &c); }, -EINVAL,
		 "Invalid rx queue_id"},
		{"delete of queue 5", sw_caps, [&] { return ovx_event_eth_rx_adapter_queue_del(0, p, 5); }, -EINVAL,
		 "Invalid rx queue_id 5"},
		{"one queue without multiple event queues", OVX_EVENT_ETH_RX_ADAPTER_CAP_OVERRIDE_FLOW_ID,
		 [&] { return ovx_event_eth_rx_adapter_queue_add(0, p, 1, &c); }, -EINVAL,
		 "Rx queues can only be connected to single event queue id"},
		{"flow id without override", OVX_EVENT_ETH_RX_ADAPTER_CAP_MULTI_EVENTQ,
		 [&] { return ovx_event_eth_rx_adapter_queue_add(0, p, 0, &c); }, -EINVAL, "Flow ID override is not supported"},
		{"weight 0 on an interrupt port", sw_caps, [&] { return ovx_event_eth_rx_adapter_queue_add(0, pi, 0, &w0); },
		 -ENOTSUP, "Interrupt driven queues not supported"},
		{"null statistics", sw_caps, [&] { return ovx_event_eth_rx_adapter_stats_get(0, nullptr); }, -EINVAL, nullptr},
		{"statistics of id 33", sw_caps, [&] { return ovx_event_eth_rx_adapter_stats_get(33, &st); }, -EINVAL,
		 "Invalid eth Rx adapter id = 33"},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.what);
		rec.caps = r.caps;
		// A fresh capture per row, so a message logged by an earlier row cannot satisfy this one.
		LogCapture log;
		EXPECT_EQ(r.call(), r.expect);
		if (r.message != nullptr) {
			EXPECT_NE(log.text().find(r.message), std::string::npos) << log.text();
		}
	}
	// Adding -1 is what a device without multiple event queues takes.
	rec.caps = OVX_EVENT_ETH_RX_ADAPTER_CAP_OVERRIDE_FLOW_ID;
	// These are the capabilities under which queue 1 alone was refused. Adding all queues at once
	// passes because they then share a single event queue.
	EXPECT_EQ(ovx_event_eth_rx_adapter_queue_add(0, p, -1, &c), 0);
}

// The verification values published with the receive-side-scaling key.
TEST(RxAdapterHash, ToeplitzMatchesThePublishedValues)
{
	struct row {
		uint8_t src[4], dst[4];
		uint16_t sport, dport;
		uint32_t addr_hash, with_ports;
	};
	const row rows[] = {
		{{66, 9, 149, 187}, {161, 142, 100, 80}, 2794, 1766, 0x323e8fc2, 0x51ccc178},
		{{199, 92, 111, 2}, {65, 69, 140, 83}, 14230, 4739, 0xd718262a, 0xc626b0ea},
		{{24, 19, 198, 95}, {12, 22, 207, 184}, 12898, 38024, 0xd2d0a5de, 0x5c2b394a},
		{{38, 27, 205, 30}, {209, 142, 163, 6}, 48228, 2217, 0x82989176, 0xafc7327f},
		{{153, 39, 163, 191}, {202, 188, 127, 2}, 44251, 1303, 0x5d1809c5, 0x10e828a2},
	};
	auto be = [](const uint8_t a[4]) { return uint32_t(a[0]) << 24 | uint32_t(a[1]) << 16 | uint32_t(a[2]) << 8 | a[3]; };
	for (const row &r : rows) {
		SCOPED_TRACE(::testing::PrintToString(r.addr_hash));
		// The third word holds both ports, source in the upper half: 2794 and 1766 give
		// 0x0aea06e6.
		const uint32_t t[3] = {be(r.src), be(r.dst), uint32_t(r.sport) << 16 | r.dport};
		// The second argument counts 32-bit words. Two words cover the addresses alone, and the
		// third adds the ports, so one array serves both expected values.
		EXPECT_EQ(ovx::eventdev::toeplitz_hash(t, 2, ovx::eventdev::rss_key_be), r.addr_hash);
		EXPECT_EQ(ovx::eventdev::toeplitz_hash(t, 3, ovx::eventdev::rss_key_be), r.with_ports);
	}
}

// Frames in heap blocks of exactly their size: AddressSanitizer reports a
// read past a short frame.
TEST(RxAdapterHash, PacketHashReadsOnlyHeadersThatAreThere)
{
	const uint8_t s[4] = {66, 9, 149, 187}, d[4] = {161, 142, 100, 80};
	// The frame is taken by value, so the header is appended to a copy and the same prefix can be
	// used for several rows.
	auto v4 = [&](test_frame f) { return f.ipv4_hdr(6, s, d).b; };
	auto cut = [](std::vector<uint8_t> b, size_t n) {
		b.resize(n);
		return b;
	};
	test_frame v6;
	v6.eth(0x86DD).ipv6(17);
	// The Ethernet header takes 14 bytes and the IPv6 addresses start 8 bytes into the next
	// header, so they span offsets 22 to 53. Giving each byte its own offset as value makes a read
	// from the wrong place change the hash.
	for (size_t i = 22; i < 54; i++)
		v6.b[i] = uint8_t(i); // both addresses
	uint32_t v6_words[8];
	// Builds the words the hash should see from the same offsets: word 0 is 0x16171819, made of
	// bytes 22 to 25.
	for (unsigned w = 0; w < 8; w++)
		v6_words[w] = uint32_t(22 + 4 * w) << 24 | uint32_t(23 + 4 * w) << 16 | uint32_t(24 + 4 * w) << 8 | (25 + 4 * w);
	const uint32_t v6_hash = ovx::eventdev::toeplitz_hash(v6_words, 8, ovx::eventdev::rss_key_be);
	// Zero is what packet_addr_hash returns when it finds no addresses, so an expected value of 0
	// would prove nothing.
	ASSERT_NE(v6_hash, 0u);

	test_frame plain, tagged, twice;
	plain.eth(0x0800);
	tagged.eth(0x8100).vlan(5, 0x0800);
	// One tag is looked through, a second is not: the type behind the first tag is then 0x8100
	// again, and the expected hash is 0.
	twice.eth(0x8100).vlan(5, 0x8100).vlan(6, 0x0800);
	struct row {
		const char *what;
		std::vector<uint8_t> frame;
		uint32_t hash;
	};
	// The cut lengths sit on the boundaries. An untagged IPv4 header ends at 14 + 20 = 34, so 34
	// bytes hash and 33 do not. A tag adds 4, so 37 is one short of 38, and 17 is one short of the
	// tag's end at 18. IPv6 needs 54, so 53 fails.
	const row rows[] = {
		{"IPv4", v4(plain), 0x323e8fc2},
		{"IPv4 behind one VLAN tag", v4(tagged), 0x323e8fc2},
		{"IPv4 behind two VLAN tags", v4(twice), 0},
		{"IPv6", v6.b, v6_hash},
		{"ARP", test_frame().eth(0x0806).bytes(28).b, 0},
		{"13 bytes", cut(v4(plain), 13), 0},
		{"VLAN tag cut short", cut(v4(tagged), 17), 0},
		{"IPv4 header cut before the destination's end", cut(v4(plain), 33), 0},
		{"IPv4 header up to the destination", cut(v4(plain), 34), 0x323e8fc2},
		{"tagged IPv4 cut short", cut(v4(tagged), 37), 0},
		{"IPv6 header cut short", cut(v6.b, 53), 0},
		{"empty", {}, 0},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.what);
		test_mbuf_chain chain(r.frame.data(), r.frame.size());
		EXPECT_EQ(ovx::eventdev::packet_addr_hash(chain.head(), ovx::eventdev::rss_key_be), r.hash);
	}
}

} // namespace
