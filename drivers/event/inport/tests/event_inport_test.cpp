// The internal-port event device: receive queues handed over by a receive
// adapter come out of the event ports linked to their event queues.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <set>
#include <vector>

#include "mock_eth.h"
#include "ovx_event_eth_rx_adapter.h"
#include "ovx_eventdev.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_test_env.h"
#include "test_frame.h"

namespace {

// Drives the event device end to end against a mock Ethernet port. The fixture builds one topology
// for both tests: two receive queues, two event queues, two event ports each linked to the event
// queue of its own number, and receive adapter 0 with no receive queue added yet. A test picks the
// mapping from receive queue to event queue with conf_for, adds the queues to the adapter and
// starts the device. It then puts frames in with inject and reads the resulting events with drain.
class EventInport : public testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		args.arg("--vdev=event_inport0");
		ASSERT_GE(args.init(), 0);
		int id = ovx_event_dev_get_dev_id("event_inport0");
		ASSERT_GE(id, 0);
		dev = uint8_t(id);
		pool = ovx_pktmbuf_pool_create("inport_pool", 511, 0, 0, OVX_MBUF_DEFAULT_BUF_SIZE, 0);
		ASSERT_NE(pool, nullptr);
		mock_eth_config cfg = mock_eth_default_config();
		eth = mock_eth_create("net_inport0", &cfg);
		ASSERT_NE(eth, nullptr);
		ovx_eth_conf conf{};
		ASSERT_EQ(ovx_eth_dev_configure(eth->port_id, 2, 1, &conf), 0);
		for (uint16_t q = 0; q < 2; q++)
			ASSERT_EQ(ovx_eth_rx_queue_setup(eth->port_id, q, 256, 0, nullptr, pool), 0);

		ovx_event_dev_info info{};
		ASSERT_EQ(ovx_event_dev_info_get(dev, &info), 0);
		ovx_event_dev_config c{};
		c.nb_events_limit = -1;
		c.nb_event_queues = 2;
		c.nb_event_ports = 2;
		c.nb_event_queue_flows = info.max_event_queue_flows;
		c.nb_event_port_dequeue_depth = info.max_event_port_dequeue_depth;
		c.nb_event_port_enqueue_depth = info.max_event_port_enqueue_depth;
		ASSERT_EQ(ovx_event_dev_configure(dev, &c), 0);
		for (uint8_t q = 0; q < 2; q++)
			ASSERT_EQ(ovx_event_queue_setup(dev, q, nullptr), 0);
		for (uint8_t p = 0; p < 2; p++) {
			ASSERT_EQ(ovx_event_port_setup(dev, p, nullptr), 0);
			// Port p is linked to event queue p alone, so the port a packet comes out of shows
			// which event queue it went through. The call returns the number of links made, hence
			// 1 and not 0.
			const uint8_t q = p;
			ASSERT_EQ(ovx_event_port_link(dev, p, &q, nullptr, 1), 1);
		}
		ovx_event_port_conf zero{};
		ASSERT_EQ(ovx_event_eth_rx_adapter_create(0, dev, &zero), 0);
	}
	void TearDown() override
	{
		// Queue -1 takes out whatever receive queues the test added. The mock port is destroyed
		// last because the steps before it still use its port id.
		ovx_event_eth_rx_adapter_queue_del(0, eth->port_id, -1);
		ovx_event_eth_rx_adapter_free(0);
		ovx_event_dev_stop(dev);
		mock_eth_destroy(eth);
	}
	// Gives the mock queue n separate mbufs, each with its own copy of the frame. A failed ASSERT
	// leaves only this helper; the calling test carries on.
	void inject(uint16_t q, unsigned n, const std::vector<uint8_t> &frame)
	{
		for (unsigned i = 0; i < n; i++) {
			ovx_mbuf *m = ovx_pktmbuf_alloc(pool);
			ASSERT_NE(m, nullptr);
			memcpy(ovx_pktmbuf_append(m, uint16_t(frame.size())), frame.data(), frame.size());
			ASSERT_EQ(mock_eth_rx_inject(eth, q, &m, 1), 1);
		}
	}
	// Frees the mbufs before it returns, so callers may check the event fields but must not follow
	// e.mbuf. The depth must not exceed 32, the size of the array.
	std::vector<ovx_event> drain(uint8_t port, uint16_t depth = 32)
	{
		std::vector<ovx_event> all;
		ovx_event ev[32];
		// An empty burst does not end the loop; there are 64 rounds in any case. At depth 32, 40
		// packets need at least two rounds (32 + 8); at depth 1 the loop can collect 64 events at
		// most.
		for (unsigned round = 0; round < 64; round++) {
			uint16_t n = ovx_event_dequeue_burst(dev, port, ev, depth, 0);
			all.insert(all.end(), ev, ev + n);
		}
		for (const ovx_event &e : all)
			ovx_pktmbuf_free(e.mbuf);
		return all;
	}
	static ovx_event_eth_rx_adapter_queue_conf conf_for(uint8_t event_queue, bool flow_given, uint32_t flow)
	{
		ovx_event_eth_rx_adapter_queue_conf c{};
		// Without the flag the flow argument has no effect and the device chooses the flow id
		// itself.
		c.rx_queue_flags = flow_given ? OVX_EVENT_ETH_RX_ADAPTER_QUEUE_FLOW_ID_VALID : 0;
		c.ev.queue_id = event_queue;
		c.ev.sched_type = OVX_SCHED_TYPE_ATOMIC;
		c.ev.flow_id = flow;
		return c;
	}

	uint8_t dev = 0;
	ovx_mempool *pool = nullptr;
	mock_eth_port *eth = nullptr;
};

TEST_F(EventInport, LinkedPortsReceiveTheirQueuesPackets)
{
	uint32_t caps = 0;
	ASSERT_EQ(ovx_event_eth_rx_adapter_caps_get(dev, uint8_t(eth->port_id), &caps), 0);
	EXPECT_TRUE(caps & OVX_EVENT_ETH_RX_ADAPTER_CAP_INTERNAL_PORT);

	// Receive queue 0 feeds event queue 0 with the port id as flow id;
	// queue 1 feeds event queue 1 and takes the address hash.
	ovx_event_eth_rx_adapter_queue_conf c0 = conf_for(0, true, eth->port_id);
	ovx_event_eth_rx_adapter_queue_conf c1 = conf_for(1, false, 0);
	ASSERT_EQ(ovx_event_eth_rx_adapter_queue_add(0, eth->port_id, 0, &c0), 0);
	ASSERT_EQ(ovx_event_eth_rx_adapter_queue_add(0, eth->port_id, 1, &c1), 0);
	ASSERT_EQ(ovx_event_dev_start(dev), 0);
	uint32_t sid = 0;
	EXPECT_EQ(ovx_event_eth_rx_adapter_service_id_get(0, &sid), -ESRCH) << "the device reads the queues itself";

	const uint8_t s[4] = {66, 9, 149, 187}, d[4] = {161, 142, 100, 80};
	test_frame f;
	f.eth(0x0800).ipv4_hdr(17, s, d).bytes(20);
	inject(0, 40, f.b);
	inject(1, 3, f.b);

	std::vector<ovx_event> p0 = drain(0);
	ASSERT_EQ(p0.size(), 40u) << "more packets than one dequeue takes all arrive";
	for (const ovx_event &e : p0) {
		EXPECT_EQ(e.flow_id, eth->port_id);
		EXPECT_EQ(e.queue_id, 0);
		EXPECT_EQ(e.event_type, unsigned(OVX_EVENT_TYPE_ETH_RX_ADAPTER));
		EXPECT_EQ(e.op, OVX_EVENT_OP_NEW);
		EXPECT_EQ(e.sched_type, OVX_SCHED_TYPE_ATOMIC);
	}
	std::vector<ovx_event> p1 = drain(1, 1);
	ASSERT_EQ(p1.size(), 3u) << "single-event dequeues";
	for (const ovx_event &e : p1) {
		EXPECT_EQ(e.queue_id, 1);
		// The flow id holds the low 20 bits of the hash: 0x323e8fc2 becomes 0xe8fc2.
		EXPECT_EQ(e.flow_id, 0x323e8fc2u & 0xFFFFF);
	}

	// A deleted queue is no longer read; events are not taken back in.
	ASSERT_EQ(ovx_event_eth_rx_adapter_queue_del(0, eth->port_id, 0), 0);
	inject(0, 2, f.b);
	EXPECT_TRUE(drain(0).empty());
	ovx_event e{};
	EXPECT_EQ(ovx_event_enqueue_burst(dev, 0, &e, 1), 0);
	ovx_mbuf *left[4];
	// Reading the mock queue directly shows that the two late packets were left there and not
	// taken and dropped. The array has room for four, so extra packets would show in the count. No
	// event carries these mbufs, so the test frees them.
	EXPECT_EQ(mock_eth_rx_burst(eth->dev->data->rx_queues[0], left, 4), 2);
	for (int i = 0; i < 2; i++)
		ovx_pktmbuf_free(left[i]);
}

TEST_F(EventInport, AllQueuesOfAPortAndNoTimeoutConversion)
{
	ovx_event_eth_rx_adapter_queue_conf c = conf_for(1, true, 7);
	// Queue -1 adds both receive queues with the same settings, so the 5 + 5 frames injected below
	// all go to event queue 1.
	ASSERT_EQ(ovx_event_eth_rx_adapter_queue_add(0, eth->port_id, -1, &c), 0);
	ASSERT_EQ(ovx_event_dev_start(dev), 0);
	test_frame f;
	f.eth(0x0806).bytes(46);
	inject(0, 5, f.b);
	inject(1, 5, f.b);
	EXPECT_TRUE(drain(0).empty()) << "port 0 is not linked to event queue 1";
	EXPECT_EQ(drain(1).size(), 10u);
	uint64_t ticks = 99;
	EXPECT_EQ(ovx_event_dequeue_timeout_ticks(dev, 100000000, &ticks), -ENOTSUP);
}

} // namespace
