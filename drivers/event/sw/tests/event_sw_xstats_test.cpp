// Extended statistics of the software event device: the table's layout and
// names, reads by mode, reads by name and resets.
#include <errno.h>

#include <string>

#include "sw_test_kit.h"

namespace {

using namespace sw_test;

// Checks the statistics table that a start builds: device entries first, then those of each port,
// then those of the queue, with an entry's id being its position. Every test begins with a started
// device that has one atomic queue and two ports of depth 16, where port 0 produces and port 1 is
// linked. The helpers read names and values by mode, and traffic sends events from port 0 and runs
// one scheduler pass, so the counters have moved when it returns.
class EventSwXstats : public SwDevice {
protected:
	void SetUp() override
	{
		start_eal();
		configure({queue_conf(OVX_SCHED_TYPE_ATOMIC)}, {port_conf(16), port_conf(16)});
		link(1, {0});
		start();
	}

	std::vector<std::string> names(ovx_event_dev_xstats_mode mode, uint8_t id, std::vector<unsigned> *ids = nullptr)
	{
		// With no arrays the call just returns the count, which sizes the vectors for the second
		// call.
		int n = ovx_event_dev_xstats_names_get(dev_id, mode, id, nullptr, nullptr, 0);
		EXPECT_GE(n, 0);
		std::vector<ovx_event_dev_xstats_name> v(size_t(n > 0 ? n : 0));
		std::vector<unsigned> i(v.size());
		EXPECT_EQ(ovx_event_dev_xstats_names_get(dev_id, mode, id, v.data(), i.data(), unsigned(n)), n);
		std::vector<std::string> out;
		for (auto &x : v)
			out.emplace_back(x.name);
		if (ids != nullptr)
			*ids = i;
		return out;
	}

	std::vector<uint64_t> values(ovx_event_dev_xstats_mode mode, uint8_t id, const std::vector<unsigned> &ids)
	{
		std::vector<uint64_t> v(ids.size());
		int n = ovx_event_dev_xstats_get(dev_id, mode, id, ids.data(), v.data(), unsigned(ids.size()));
		// Ids that do not belong to this mode and object are skipped and make the count fall
		// short, so callers must pass matching ids.
		EXPECT_EQ(n, int(ids.size()));
		return v;
	}

	void traffic(unsigned n)
	{
		std::vector<ovx_event> ev;
		// Each event gets its own flow id, so n events pin n flows.
		for (unsigned i = 0; i < n; i++)
			ev.push_back(make_event(OVX_EVENT_OP_NEW, 0, i, i));
		enqueue_all(0, ev);
		pass();
	}
};

TEST_F(EventSwXstats, LayoutAndNames)
{
	// The 5 are a port's dequeue-size buckets of four, 16 / 4 plus one; the 2 x 2 are two entries
	// per port in the queue's block. 6 + 34 + 13 = 53.
	EXPECT_EQ(sw->nb_xstats, 53u) << "6 + 2 x (12 + 5) + (9 + 2 x 2)";
	auto dev = names(OVX_EVENT_DEV_XSTATS_DEVICE, 0);
	EXPECT_EQ(dev, (std::vector<std::string>{"dev_rx", "dev_tx", "dev_drop", "dev_sched_calls",
						 "dev_sched_no_iq_enq", "dev_sched_no_cq_enq"}));
	std::vector<unsigned> ids;
	auto p1 = names(OVX_EVENT_DEV_XSTATS_PORT, 1, &ids);
	ASSERT_EQ(p1.size(), 17u);
	// Port 1 starts after the 6 device entries and the 17 of port 0, at id 23.
	EXPECT_EQ(ids[0], 6u + 17u);
	EXPECT_EQ(p1[0], "port_1_rx");
	EXPECT_EQ(p1[11], "port_1_dequeues_returning_0");
	EXPECT_EQ(p1[12], "port_1_dequeues_returning_1-4");
	EXPECT_EQ(p1[16], "port_1_dequeues_returning_17-20");
	auto q0 = names(OVX_EVENT_DEV_XSTATS_QUEUE, 0, &ids);
	ASSERT_EQ(q0.size(), 13u);
	EXPECT_EQ(q0[4], "qid_0_iq_size");
	EXPECT_EQ(q0[5], "qid_0_iq_0_used");
	EXPECT_EQ(q0[9], "qid_0_port_0_pinned_flows");
	EXPECT_EQ(q0[12], "qid_0_port_1_packets");
	EXPECT_EQ(ids.back(), 52u);

	// Too small an array: the count, nothing written.
	ovx_event_dev_xstats_name small[4];
	// Marker values: a call that wrote anything into the short arrays would change them.
	unsigned small_ids[4] = {99, 99, 99, 99};
	small[0].name[0] = 'x';
	EXPECT_EQ(ovx_event_dev_xstats_names_get(dev_id, OVX_EVENT_DEV_XSTATS_PORT, 0, small, small_ids, 4), 17);
	EXPECT_EQ(small[0].name[0], 'x');
	EXPECT_EQ(small_ids[0], 99u);
	// A port that does not exist has no names and gives 0, while an unknown mode is an error.
	EXPECT_EQ(ovx_event_dev_xstats_names_get(dev_id, OVX_EVENT_DEV_XSTATS_PORT, 5, nullptr, nullptr, 0), 0);
	EXPECT_EQ(ovx_event_dev_xstats_names_get(dev_id, ovx_event_dev_xstats_mode(7), 0, nullptr, nullptr, 0),
		  -EINVAL);
}

TEST_F(EventSwXstats, ReadsFollowTheCounters)
{
	traffic(6);
	// Takes 5 of the 6 events, so one stays in the completion queue of 16. All 6 still count as
	// inflight and pinned, because no release has reached the scheduler.
	auto d = dequeue(1, 5);
	ASSERT_EQ(d.size(), 5u);
	EXPECT_EQ(xstat("dev_rx"), 6u);
	EXPECT_EQ(xstat("port_1_inflight"), 6u);
	EXPECT_EQ(xstat("port_1_cq_ring_used"), 1u);
	EXPECT_EQ(xstat("port_1_cq_ring_free"), 15u);
	EXPECT_EQ(xstat("port_1_dequeues_returning_5-8"), 1u);
	EXPECT_EQ(xstat("qid_0_inflight"), 6u);
	EXPECT_EQ(xstat("qid_0_port_1_pinned_flows"), 6u);
	EXPECT_EQ(xstat("qid_0_port_1_packets"), 6u);
	EXPECT_EQ(xstat("qid_0_iq_size"), 512u);
	unsigned id = 0;
	EXPECT_EQ(ovx_event_dev_xstats_by_name_get(dev_id, "port_9_rx", &id), UINT64_MAX);
	EXPECT_EQ(id, unsigned(-1));

	// Get skips ids of another object or mode and ids past the table.
	std::vector<unsigned> ids = {0, 6, 52, 53, 1000};
	std::vector<uint64_t> v(ids.size(), 77);
	// Of these ids only 0 is a device entry: 6 is port 0's first, 52 the queue's last, and 53 and
	// 1000 lie past the table. The 77s mark values left unwritten.
	EXPECT_EQ(ovx_event_dev_xstats_get(dev_id, OVX_EVENT_DEV_XSTATS_DEVICE, 0, ids.data(), v.data(), 5), 1);
	EXPECT_EQ(v[0], 6u);
	EXPECT_EQ(v[1], 77u);
	// Queue 1 is not configured, which fails the whole call instead of skipping ids.
	EXPECT_EQ(ovx_event_dev_xstats_get(dev_id, OVX_EVENT_DEV_XSTATS_QUEUE, 1, ids.data(), v.data(), 5), -EINVAL);
}

TEST_F(EventSwXstats, ResetsByMode)
{
	traffic(4);
	dequeue(1);
	std::vector<unsigned> dev_ids = {0, 1, 2, 3, 4, 5};
	// The second round resets after more traffic, so a reset has to work from the latest counts
	// and not just the first time.
	for (int round = 0; round < 2; round++) {
		SCOPED_TRACE(round);
		EXPECT_EQ(ovx_event_dev_xstats_reset(dev_id, OVX_EVENT_DEV_XSTATS_DEVICE, 0, nullptr, 0), 0);
		for (uint64_t x : values(OVX_EVENT_DEV_XSTATS_DEVICE, 0, dev_ids))
			EXPECT_EQ(x, 0u);
		traffic(3);
	}
	const uint64_t inflight = xstat("port_1_inflight");
	EXPECT_GT(inflight, 0u);
	EXPECT_GT(xstat("port_1_tx"), 0u);
	// Id -1 means every port, and a null list means all of a port's entries.
	EXPECT_EQ(ovx_event_dev_xstats_reset(dev_id, OVX_EVENT_DEV_XSTATS_PORT, -1, nullptr, 0), 0);
	EXPECT_EQ(xstat("port_1_tx"), 0u);
	// Inflight is a current level, not a running count, so the reset leaves it alone.
	EXPECT_EQ(xstat("port_1_inflight"), inflight) << "not resettable";

	// With ids, every port must own all of them.
	unsigned id = 0;
	xstat("port_1_rx");
	ovx_event_dev_xstats_by_name_get(dev_id, "port_1_rx", &id);
	const uint32_t one[] = {id};
	// Port 0 does not own port 1's entry, so -1 fails with this id, while naming port 1 succeeds.
	EXPECT_EQ(ovx_event_dev_xstats_reset(dev_id, OVX_EVENT_DEV_XSTATS_PORT, -1, one, 1), -EINVAL);
	EXPECT_EQ(ovx_event_dev_xstats_reset(dev_id, OVX_EVENT_DEV_XSTATS_PORT, 1, one, 1), 0);
	// 4 + 3 + 3 events: the device and port resets did not touch the queue's own counts.
	EXPECT_EQ(xstat("qid_0_port_1_packets"), 10u);
	EXPECT_EQ(ovx_event_dev_xstats_reset(dev_id, OVX_EVENT_DEV_XSTATS_QUEUE, 0, nullptr, 0), 0);
	EXPECT_EQ(xstat("qid_0_port_1_packets"), 0u);
}

// Completion queues of the greatest depth name a bucket past the sizes a
// dequeue can return; it reads 0.
// Stop frees the table: no mode names an entry until the next start.
TEST_F(EventSwXstats, StoppedDeviceHasNone)
{
	ovx_event_dev_stop(dev_id);
	EXPECT_EQ(ovx_event_dev_xstats_reset(dev_id, OVX_EVENT_DEV_XSTATS_DEVICE, 0, nullptr, 0), 0);
	EXPECT_EQ(ovx_event_dev_xstats_reset(dev_id, OVX_EVENT_DEV_XSTATS_PORT, -1, nullptr, 0), 0);
	EXPECT_EQ(ovx_event_dev_xstats_names_get(dev_id, OVX_EVENT_DEV_XSTATS_QUEUE, 0, nullptr, nullptr, 0), 0);
	unsigned id = 0;
	EXPECT_EQ(ovx_event_dev_xstats_by_name_get(dev_id, "dev_rx", &id), UINT64_MAX);
	// A new start builds the table again with the same layout.
	ASSERT_EQ(ovx_event_dev_start(dev_id), 0);
	EXPECT_EQ(sw->nb_xstats, 53u);
}

class EventSwDeepQueue : public SwDevice {};

TEST_F(EventSwDeepQueue, LastBucketReadsZero)
{
	start_eal();
	configure({queue_conf(OVX_SCHED_TYPE_ATOMIC)}, {port_conf(), port_conf(128)});
	link(1, {0});
	start();
	std::vector<ovx_event> ev;
	for (unsigned i = 0; i < 128; i++)
		ev.push_back(make_event(OVX_EVENT_OP_NEW, 0, i, i));
	// Sent in two halves because one enqueue burst takes at most 64 events.
	enqueue_all(0, std::vector<ovx_event>(ev.begin(), ev.begin() + 64));
	enqueue_all(0, std::vector<ovx_event>(ev.begin() + 64, ev.end()));
	pass(2);
	EXPECT_EQ(dequeue(1, 128).size(), 128u);
	// 12 entries plus 128 / 4 + 1 = 33 buckets.
	EXPECT_EQ(sw->port_xstat_count[1], 45u);
	EXPECT_EQ(xstat("port_1_dequeues_returning_125-128"), 1u);
	EXPECT_EQ(xstat("port_1_dequeues_returning_129-132"), 0u);
}

} // namespace
