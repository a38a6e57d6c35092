// The scheduler and the worker ports, one pass at a time: atomic flow
// pinning, priorities, ordered restore, directed queues, credits, implicit
// releases and the limits of a burst.
#include <errno.h>

#include <algorithm>
#include <map>
#include <set>

#include "sw_test_kit.h"

namespace {

using namespace sw_test;
using ovx::event_sw::sw_flow_slot;

class EventSwSched : public SwDevice {
protected:
	void SetUp() override { start_eal(); }

	std::vector<ovx_event> new_events(uint8_t queue, std::vector<uint32_t> flows, uint8_t prio = 128)
	{
		std::vector<ovx_event> ev;
		for (size_t i = 0; i < flows.size(); i++)
			ev.push_back(make_event(OVX_EVENT_OP_NEW, queue, flows[i], next_payload++, prio));
		return ev;
	}
	uint64_t next_payload = 0;
};

// Port 0 produces; ports 1 and 2 serve an atomic queue.
TEST_F(EventSwSched, AtomicFlowsStayPinnedUntilCompleted)
{
	configure({queue_conf(OVX_SCHED_TYPE_ATOMIC)}, {port_conf(), port_conf(), port_conf()});
	link(1, {0});
	link(2, {0});
	start();

	// Two ids sharing a flow slot share one pin.
	const uint32_t a = 5, b = 0x4015, c = 6;
	ASSERT_EQ(sw_flow_slot(a), sw_flow_slot(b));
	ASSERT_NE(sw_flow_slot(a), sw_flow_slot(c));
	enqueue_all(0, new_events(0, {a, c, a, b, c, b, a}));
	pass();
	auto p1 = dequeue(1), p2 = dequeue(2);
	ASSERT_EQ(p1.size() + p2.size(), 7u);
	std::map<uint32_t, int> port_of;
	for (auto &e : p1)
		port_of[e.flow_id] |= 1;
	for (auto &e : p2)
		port_of[e.flow_id] |= 2;
	EXPECT_EQ(port_of[a], port_of[b]) << "colliding ids go where their slot is pinned";
	EXPECT_NE(port_of[a], port_of[c]) << "equal free space: the round-robin candidate wins";
	EXPECT_TRUE(port_of[a] == 1 || port_of[a] == 2);
	// Each port saw its flows in enqueue order.
	for (auto *v : {&p1, &p2})
		EXPECT_TRUE(std::is_sorted(v->begin(), v->end(),
					   [](const ovx_event &x, const ovx_event &y) { return x.u64 < y.u64; }));

	// While flow a is uncompleted it stays on its port, however full.
	const uint8_t holder = port_of[a] == 1 ? 1 : 2, other = holder == 1 ? 2 : 1;
	enqueue_all(0, new_events(0, {a, a}));
	pass();
	EXPECT_EQ(sw->queue_table[0].flows[sw_flow_slot(a)].port, holder);
	auto more = dequeue(holder);
	EXPECT_EQ(dequeue(other).size(), 0u) << "the other port's implicit releases";
	// `more` holds a's two new events; the releases sent by that dequeue
	// completed the first burst, but these two are still outstanding.
	ASSERT_EQ(more.size(), 2u);
	pass();
	EXPECT_EQ(sw->queue_table[0].flows[sw_flow_slot(a)].port, holder);
	EXPECT_EQ(dequeue(holder).size(), 0u);
	pass();
	EXPECT_EQ(sw->queue_table[0].flows[sw_flow_slot(a)].port, -1) << "all completed: unpinned";
	EXPECT_EQ(sw->queue_table[0].flows[sw_flow_slot(a)].pending, 0u);
	EXPECT_EQ(sw->port_table[holder].inflight, 0);
	EXPECT_EQ(sw->port_table[other].inflight, 0);
}

TEST_F(EventSwSched, EventAndQueuePriorities)
{
	configure({queue_conf(OVX_SCHED_TYPE_ATOMIC, 255), queue_conf(OVX_SCHED_TYPE_ATOMIC, 0)},
		  {port_conf(), port_conf()});
	link(1, {0, 1});
	start();
	// Band 1 (priority 64) waits for band 0 of the same queue; the queue of
	// priority 0 is served before the queue of priority 255.
	auto ev = new_events(0, {1}, 64);
	auto hi = new_events(0, {2, 3}, 0);
	auto q1 = new_events(1, {4}, 200);
	ev.insert(ev.end(), hi.begin(), hi.end());
	ev.insert(ev.end(), q1.begin(), q1.end());
	enqueue_all(0, ev);
	pass();
	auto got = dequeue(1);
	ASSERT_EQ(got.size(), 4u);
	EXPECT_EQ(got[0].flow_id, 4u);
	EXPECT_EQ(got[1].flow_id, 2u);
	EXPECT_EQ(got[2].flow_id, 3u);
	EXPECT_EQ(got[3].flow_id, 1u);
}

// Ordered queue 0 over ports 1 and 2, directed queue 1 to port 3.
TEST_F(EventSwSched, OrderedRestoresOrderAfterOutOfOrderForwards)
{
	configure({queue_conf(OVX_SCHED_TYPE_ORDERED, 128, 8), queue_conf(0, 128, 1, OVX_EVENT_QUEUE_CFG_SINGLE_LINK)},
		  {port_conf(), port_conf(), port_conf(), port_conf()});
	link(1, {0});
	link(2, {0});
	link(3, {1});
	start();
	for (int round = 0; round < 3; round++) {
		SCOPED_TRACE(round);
		enqueue_all(0, new_events(0, {9, 9, 9, 9, 9, 9}));
		pass();
		auto w1 = dequeue(1), w2 = dequeue(2);
		ASSERT_EQ(w1.size(), 3u);
		ASSERT_EQ(w2.size(), 3u);
		std::vector<uint64_t> expect;
		for (auto *w : {&w1, &w2})
			for (auto &e : *w) {
				e.op = OVX_EVENT_OP_FORWARD;
				e.queue_id = 1;
			}
		// Port 2 forwards first: nothing passes its earlier neighbours.
		enqueue_all(2, w2);
		pass();
		EXPECT_EQ(dequeue(3).size(), 0u);
		// Port 1 forwards its first two and releases the third.
		w1[2].op = OVX_EVENT_OP_RELEASE;
		enqueue_all(1, w1);
		pass();
		for (auto &e : w1)
			if (e.op == OVX_EVENT_OP_FORWARD)
				expect.push_back(e.u64);
		for (auto &e : w2)
			expect.push_back(e.u64);
		std::sort(expect.begin(), expect.end());
		auto out = dequeue(3);
		ASSERT_EQ(out.size(), expect.size());
		for (size_t i = 0; i < out.size(); i++)
			EXPECT_EQ(out[i].u64, expect[i]) << i;
		EXPECT_EQ(ovx_ring_count(sw->queue_table[0].reorder_freelist), 7u) << "every entry came back";
	}
}

// One order sequence still makes a working window.
TEST_F(EventSwSched, OrderedQueueWithOneSequence)
{
	configure({queue_conf(OVX_SCHED_TYPE_ORDERED, 128, 1), queue_conf(0, 128, 1, OVX_EVENT_QUEUE_CFG_SINGLE_LINK)},
		  {port_conf(), port_conf(), port_conf()});
	link(1, {0});
	link(2, {1});
	start();
	enqueue_all(0, new_events(0, {1, 2, 3}));
	std::vector<uint64_t> seen;
	for (int i = 0; i < 10 && seen.size() < 3; i++) {
		pass();
		auto w = dequeue(1);
		for (auto &e : w) {
			e.op = OVX_EVENT_OP_FORWARD;
			e.queue_id = 1;
		}
		if (!w.empty())
			enqueue_all(1, w);
		pass();
		for (auto &e : dequeue(2))
			seen.push_back(e.u64);
	}
	EXPECT_EQ(seen, (std::vector<uint64_t>{0, 1, 2}));
}

TEST_F(EventSwSched, DirectedQueueKeepsOrderAndCompletionQueueDepth)
{
	configure({queue_conf(0, 128, 1, OVX_EVENT_QUEUE_CFG_SINGLE_LINK)}, {port_conf(), port_conf(4)});
	link(1, {0});
	start();
	std::vector<uint32_t> flows(10, 1);
	enqueue_all(0, new_events(0, flows));
	pass();
	std::vector<uint64_t> got;
	for (int i = 0; i < 5 && got.size() < 10; i++) {
		auto d = dequeue(1);
		EXPECT_LE(d.size(), 4u);
		for (auto &e : d)
			got.push_back(e.u64);
		pass();
	}
	std::vector<uint64_t> expect(10);
	for (unsigned i = 0; i < 10; i++)
		expect[i] = i;
	EXPECT_EQ(got, expect);
	// A directed port gets a credit per dequeued event; an explicit release
	// of those events gives none a second time.
	const uint16_t credits = sw->port_table[1].credits;
	auto rel = make_event(OVX_EVENT_OP_RELEASE, 0, 1, 0);
	EXPECT_EQ(enqueue(1, {rel, rel}), 2);
	EXPECT_EQ(sw->port_table[1].credits, credits);
}

TEST_F(EventSwSched, CreditsAndBurstLimits)
{
	configure({queue_conf(OVX_SCHED_TYPE_ATOMIC)}, {port_conf(), port_conf(128), port_conf(32, 8)});
	link(1, {0});
	start();
	// With no credits, 40 new events take 32 credits and are refused; the
	// next call takes 32 more and is accepted.
	std::vector<uint32_t> flows(40, 3);
	EXPECT_EQ(enqueue(0, new_events(0, flows)), 0);
	EXPECT_EQ(sw->port_table[0].credits, 32);
	EXPECT_EQ(enqueue(0, new_events(0, flows)), 40);
	EXPECT_EQ(sw->port_table[0].credits, 24);
	// A burst of more than 64 takes 64.
	std::vector<uint32_t> many(100, 4);
	uint16_t n = enqueue(0, new_events(0, many));
	if (n == 0)
		n = enqueue(0, new_events(0, many));
	EXPECT_EQ(n, 64);
	// A port whose threshold is below the device's inflight count is refused.
	EXPECT_GT(sw->inflight_total, 8);
	EXPECT_EQ(enqueue(2, new_events(0, {1})), 0);
	// A queue id out of range: accepted, dropped, its credit refunded.
	const uint16_t before = sw->port_table[0].credits;
	EXPECT_EQ(enqueue(0, {make_event(OVX_EVENT_OP_NEW, 7, 1, 1)}), 1);
	EXPECT_EQ(sw->port_table[0].credits, before);
	EXPECT_EQ(sw->port_table[0].counters.dropped, 1u);
	pass(4);
	EXPECT_EQ(sw->queue_table[0].counters.rx, 104u);

	// Dequeue sizes land in their buckets; dequeuing again first sends the
	// implicit releases.
	auto d = dequeue(1, 5);
	ASSERT_EQ(d.size(), 5u);
	EXPECT_EQ(sw->port_table[1].burst_histogram[1], 1u);
	d = dequeue(1, 4);
	ASSERT_EQ(d.size(), 4u);
	EXPECT_EQ(sw->port_table[1].burst_histogram[0], 1u);
	EXPECT_EQ(ovx_ring_count(&sw->port_table[1].rx_worker_ring->r), 5u) << "five releases";
	// An explicit release naming no configured queue is not a drop: it
	// gets its one credit back, not two.
	const uint16_t c1 = sw->port_table[1].credits;
	EXPECT_EQ(enqueue(1, {make_event(OVX_EVENT_OP_RELEASE, 9, 0, 0)}), 1);
	EXPECT_EQ(sw->port_table[1].credits, c1 + 1);
	EXPECT_EQ(sw->port_table[1].counters.dropped, 0u);
	d = dequeue(1, 128);
	EXPECT_EQ(d.size(), 95u);
	pass(2);
	d = dequeue(1, 128);
	EXPECT_EQ(sw->port_table[1].pending_releases, 0);
	pass(4); // a pass with nothing to schedule takes one pull burst of releases
	EXPECT_EQ(sw->port_table[1].inflight, 0);
	// The consumer gained 104 credits by releases and returns the surplus
	// one quanta per dequeue that brings fewer than 32 events.
	EXPECT_EQ(sw->port_table[1].credits, 104 - 32);
	int32_t held = 0;
	for (unsigned p = 0; p < 3; p++)
		held += sw->port_table[p].credits;
	EXPECT_EQ(sw->inflight_total, held) << "at rest the pool lent exactly what the ports hold";
}

// The worker is the only producer of its ring: a burst larger than the
// ring's free space is accounted only for what the ring takes.
TEST_F(EventSwSched, EnqueueIntoAnAlmostFullRing)
{
	configure({queue_conf(OVX_SCHED_TYPE_ATOMIC)}, {port_conf(), port_conf()});
	link(1, {0});
	start();
	ovx_event_ring *r = sw->port_table[0].rx_worker_ring;
	std::vector<ovx_event> junk(64, make_event(0, 0, 0, 0));
	while (ovx_ring_free_count(&r->r) > 6)
		ovx_event_ring_enqueue_burst(r, junk.data(),
					     std::min<unsigned>(64, ovx_ring_free_count(&r->r) - 6));
	std::vector<uint32_t> flows(32, 1);
	EXPECT_EQ(enqueue(0, new_events(0, flows)), 6);
	EXPECT_EQ(sw->port_table[0].credits, 32 - 6) << "only what the ring took was spent";
	EXPECT_EQ(enqueue(0, new_events(0, flows)), 0) << "full";
	EXPECT_EQ(sw->port_table[0].credits, 32 - 6);
}

// Implicit releases that do not fit the worker ring wait for the next
// dequeue, so the flow is still unpinned in the end.
TEST_F(EventSwSched, ImplicitReleasesWaitForRoom)
{
	configure({queue_conf(OVX_SCHED_TYPE_ATOMIC)}, {port_conf(), port_conf()});
	link(1, {0});
	start();
	enqueue_all(0, new_events(0, {7, 7, 7, 7}));
	pass();
	ASSERT_EQ(dequeue(1).size(), 4u);
	ovx_event_ring *r = sw->port_table[1].rx_worker_ring;
	// Events without flags: the scheduler takes and drops them.
	std::vector<ovx_event> junk(64, make_event(0, 0, 0, 0));
	while (ovx_ring_free_count(&r->r) > 2)
		ovx_event_ring_enqueue_burst(r, junk.data(),
					     std::min<unsigned>(64, ovx_ring_free_count(&r->r) - 2));
	enqueue_all(0, new_events(0, {8}));
	EXPECT_EQ(dequeue(1).size(), 0u);
	EXPECT_EQ(sw->port_table[1].pending_releases, 2);
	pass(200);
	EXPECT_EQ(ovx_ring_count(&r->r), 0u);
	EXPECT_EQ(sw->port_table[1].inflight, 3) << "two releases still to come, and flow 8's event";
	auto d = dequeue(1);
	EXPECT_EQ(d.size(), 1u) << "the releases went out, then flow 8's event came in";
	pass();
	EXPECT_EQ(sw->queue_table[0].flows[sw_flow_slot(7)].port, -1);
	EXPECT_EQ(sw->port_table[1].inflight, 1);
}

TEST_F(EventSwSched, IdlePassCountsAndDevicesTotals)
{
	configure({queue_conf(OVX_SCHED_TYPE_PARALLEL)}, {port_conf(), port_conf(), port_conf()});
	link(1, {0});
	link(2, {0});
	start();
	pass();
	EXPECT_EQ(sw->sched_calls, 1u);
	EXPECT_EQ(sw->sched_no_iq_enq, 1u);
	EXPECT_EQ(sw->sched_no_cq_enq, 1u);
	std::vector<uint32_t> flows(20, 1);
	enqueue_all(0, new_events(0, flows));
	pass();
	EXPECT_EQ(sw->totals.rx, 20u);
	EXPECT_EQ(sw->totals.tx, 20u);
	EXPECT_EQ(dequeue(1).size(), 10u) << "parallel events spread round robin";
	EXPECT_EQ(dequeue(2).size(), 10u);
	EXPECT_EQ(ovx::event_sw::sw_queue_inflight(&sw->queue_table[0]), 20u);
	dequeue(1);
	dequeue(2);
	pass();
	EXPECT_EQ(ovx::event_sw::sw_queue_inflight(&sw->queue_table[0]), 0u);
}

} // namespace
