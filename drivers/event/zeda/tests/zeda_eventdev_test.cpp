/*
 * The zeda event device over the board: pool channels per event queue,
 * links, timeouts, the receive-adapter operations on zeda ports, and
 * frames arriving as events, an atomic one holding its dequeue-ring entry
 * until it is released or its packet sent.
 */
#include <string.h>

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_cycles.h"
#include "ovx_event_eth_rx_adapter.h"
#include "ovx_eventdev.h"
#include "ovx_eventdev_data.h"
#include "ovx_eventdev_pmd.h"
#include "ovx_net_ptype.h"
#include "test_frame.h"
#include "zeda_eventdev.h"
#include "zeda_ioctl.h"
#include "zeda_fman_path.h"
#include "../../../net/zeda/tests/zeda_port.h"

namespace {

// Checks the zeda event driver against a modelled board, reading the driver's private records as
// well as the results of class calls. ZedaEvent brings the runtime up with ready, after which
// configure, queue, port and the class's link call must follow in that order. ZedaEventFrames does
// all of that in wire, attaches a receive queue to event queue 0 and then feeds frames in through
// path. The thread that runs the test is also the one that dequeues, so its per-thread held record
// can be compared with the model's own count of held ring entries.
class ZedaEvent : public zeda_test::ZedaPortTest {
protected:
	bool ready(bool default_q = true)
	{
		// The environment is set before up starts the runtime, so that it is in place when the
		// drivers initialise.
		env("ZEDA_PUSH_QUEUES_NUMBER", "0");
		if (default_q)
			env("ZEDA_DEFAULT_Q_ONLY", "1");
		if (!up({"--vdev=event_zeda1", "--vdev=net_null0"}))
			return false;
		id = ovx_event_dev_get_dev_id("event_zeda1");
		return id >= 0;
	}
	int configure(uint8_t queues, uint8_t ports, uint32_t flags = 0, uint32_t timeout_ns = 0)
	{
		struct ovx_event_dev_config c = {};
		c.nb_event_queues = queues;
		c.nb_event_ports = ports;
		c.nb_events_limit = 4096;
		c.nb_event_queue_flows = 1024;
		c.nb_event_port_dequeue_depth = 8;
		c.nb_event_port_enqueue_depth = 1;
		c.event_dev_cfg = flags;
		c.dequeue_timeout_ns = timeout_ns;
		return ovx_event_dev_configure(uint8_t(id), &c);
	}
	int queue(uint8_t q, uint8_t type, uint32_t cfg = 0)
	{
		struct ovx_event_queue_conf qc = {};
		qc.schedule_type = type;
		qc.event_queue_cfg = cfg;
		qc.nb_atomic_flows = 1024;
		qc.nb_atomic_order_sequences = 1024;
		return ovx_event_queue_setup(uint8_t(id), q, &qc);
	}
	int port(uint8_t p)
	{
		struct ovx_event_port_conf pc = {};
		pc.new_event_threshold = 4096;
		pc.dequeue_depth = 8;
		pc.enqueue_depth = 1;
		return ovx_event_port_setup(uint8_t(id), p, &pc);
	}
	struct ovx_eventdev *evdev() { return &ovx_eventdevs[id]; }
	struct zeda_eventdev *priv() { return static_cast<struct zeda_eventdev *>(evdev()->data->dev_private); }
	// Goes straight to the driver's operation, so tests see its own return codes and need no
	// receive adapter. A q of -1 stands for every receive queue of the port.
	int add(uint16_t eth, int32_t q, uint8_t evq, uint8_t type)
	{
		struct ovx_event_eth_rx_adapter_queue_conf c = {};
		c.ev.queue_id = evq;
		c.ev.sched_type = type;
		c.ev.flow_id = 0x123;
		return evdev()->dev_ops->eth_rx_adapter_queue_add(evdev(), dev(eth), q, &c);
	}
	int id = -1;
};

TEST_F(ZedaEvent, EightQueuesTakeEightPoolChannelsAndOrderedIsRefused)
{
	ASSERT_TRUE(ready());
	ASSERT_EQ(configure(8, 2), 0);
	// A set drops duplicates, so a size of 8 proves that no two event queues share a channel.
	std::set<uint32_t> ch;
	for (unsigned q = 0; q < 8; q++) {
		ch.insert(priv()->evq_info[q].ch_id);
		EXPECT_TRUE(board().id_held(zeda_id_qpool, priv()->evq_info[q].ch_id)) << q;
	}
	EXPECT_EQ(ch.size(), 8u);
	EXPECT_EQ(queue(0, OVX_SCHED_TYPE_ORDERED), -1);
	EXPECT_EQ(queue(0, OVX_SCHED_TYPE_ATOMIC), 0);
	struct ovx_event_dev_info info = {};
	ASSERT_EQ(ovx_event_dev_info_get(uint8_t(id), &info), 0);
	EXPECT_EQ(info.event_dev_cap, 0x154u);
	EXPECT_EQ(info.max_event_ports, 16u);
}

TEST_F(ZedaEvent, TheDequeueTimeoutIsTheDefaultInTicksOrNoneWithThePerDequeueFlag)
{
	ASSERT_TRUE(ready());
	ASSERT_EQ(configure(1, 1), 0);
	// The same integer arithmetic as the driver's, so the comparison can be exact: 100000 ns is
	// 100 us, or 100000 ticks of a 1 GHz timer.
	const uint64_t ticks = 100000ULL * ovx_get_timer_hz() / 1000000000ULL;
	EXPECT_EQ(priv()->ports[0].timeout, ticks);
	ASSERT_EQ(queue(0, OVX_SCHED_TYPE_PARALLEL), 0);
	ASSERT_EQ(port(0), 0);
	const uint8_t q0 = 0;
	ASSERT_EQ(ovx_event_port_link(uint8_t(id), 0, &q0, nullptr, 1), 1);
	struct ovx_event ev[8];
	const uint64_t start = ovx_get_timer_cycles();
	// A timeout argument of 0 falls back to the port's own timeout. No frame is ever sent here, so
	// the call has to poll until that time has passed and then return 0.
	EXPECT_EQ(zeda_event_dequeue_burst(&priv()->ports[0], ev, 8, 0), 0);
	EXPECT_GE(ovx_get_timer_cycles() - start, ticks) << "waited the default 100 us";
	// The 500000 ns given here must be ignored because of the flag: the port's timeout becomes 0,
	// not 500 us.
	ASSERT_EQ(configure(1, 1, OVX_EVENT_DEV_CFG_PER_DEQUEUE_TIMEOUT, 500000), 0);
	EXPECT_EQ(priv()->ports[0].timeout, 0u) << "each dequeue brings its own: timeout 0 polls once";
}

TEST_F(ZedaEvent, LinksAreOnePerQueueOnEverySixteenPortsAndASingleLinkQueueHasOne)
{
	ASSERT_TRUE(ready());
	ASSERT_EQ(configure(4, 16), 0);
	ASSERT_EQ(queue(0, OVX_SCHED_TYPE_ATOMIC, OVX_EVENT_QUEUE_CFG_SINGLE_LINK), 0);
	ASSERT_EQ(queue(1, OVX_SCHED_TYPE_PARALLEL), 0);
	for (uint8_t p = 0; p < 16; p++)
		ASSERT_EQ(port(p), 0) << int(p);
	EXPECT_EQ(evdev()->data->ports[15], &priv()->ports[15]) << "ports 4 to 15 have records";
	const uint8_t q0 = 0, q1 = 1;
	ASSERT_EQ(ovx_event_port_link(uint8_t(id), 5, &q0, nullptr, 1), 1);
	EXPECT_LT(ovx_event_port_link(uint8_t(id), 6, &q0, nullptr, 1), 1) << "queue 0 links one port only";
	// Asks the driver directly as well, since the class call only shows that fewer than one link
	// was made; -22 is -EINVAL.
	EXPECT_EQ(evdev()->dev_ops->port_link(evdev(), &priv()->ports[6], &q0, nullptr, 1), -22);
	// Queue 1 is linked three times and queue 0 once, yet the count must be 2, because the port
	// has one entry per queue id.
	for (int i = 0; i < 3; i++)
		ASSERT_EQ(ovx_event_port_link(uint8_t(id), 5, &q1, nullptr, 1), 1);
	EXPECT_EQ(priv()->ports[5].num_linked_evq, 2u) << "a repeated link keeps its one entry";
	EXPECT_EQ(priv()->ports[5].evq_info[1].ch_id, priv()->evq_info[1].ch_id);
	uint8_t both[2] = {0, 1};
	ASSERT_EQ(ovx_event_port_unlink(uint8_t(id), 5, both, 2), 2);
	EXPECT_EQ(priv()->ports[5].num_linked_evq, 0u);
	// The queue must forget its port on unlink, or the single-link check would go on refusing port
	// 6 below.
	EXPECT_EQ(priv()->evq_info[0].event_port, nullptr);
	EXPECT_EQ(ovx_event_port_link(uint8_t(id), 6, &q0, nullptr, 1), 1) << "free again once unlinked";
}

TEST_F(ZedaEvent, CapabilitiesAndAnAttachOfAllQueuesThatFailsIsUndone)
{
	env("ZEDA_FMC_MODE", "1");
	env("ZEDA_NUM_RX_QUEUES", "4");
	ASSERT_TRUE(ready(false));
	ASSERT_EQ(configure(2, 1), 0);
	// The fixture's port(uint8_t) hides the base class's port by name, hence the qualified call.
	uint16_t null_port = UINT16_MAX, z = zeda_test::ZedaPortTest::port("fm1-mac1");
	ASSERT_EQ(ovx_eth_dev_get_port_by_name("net_null0", &null_port), 0);
	uint32_t caps = 0;
	ASSERT_EQ(evdev()->dev_ops->eth_rx_adapter_caps_get(evdev(), dev(null_port), &caps), 0);
	// 6 is 2 + 4, several event queues and flow id override; the zeda port below adds 1 for its
	// internal event port, which makes 7.
	EXPECT_EQ(caps, 6u);
	ASSERT_EQ(evdev()->dev_ops->eth_rx_adapter_caps_get(evdev(), dev(z), &caps), 0);
	EXPECT_EQ(caps, 7u);
	ASSERT_EQ(setup(z, 4, pool("ev")), 0);
	EXPECT_EQ(add(z, 0, 0, OVX_SCHED_TYPE_ORDERED), -1) << "an ordered event";
	/* Queue 2 cannot take an INITFQ: the third attach fails. */
	zif(z)->rx_queues[2].state = qman_fq_state_retired;
	// Queues 0 and 1 attach, queue 2 fails, and the driver must then detach 1 and 0 before it
	// returns the error.
	EXPECT_NE(add(z, -1, 1, OVX_SCHED_TYPE_ATOMIC), 0);
	// Puts the queue back in a state that can be initialised, so that the same attach of all
	// queues succeeds further down.
	zif(z)->rx_queues[2].state = qman_fq_state_parked;
	for (unsigned q = 0; q < 2; q++) {
		EXPECT_EQ(zif(z)->rx_queues[q].dqrr_event, nullptr) << q;
		EXPECT_EQ(zif(z)->rx_queues[q].state, uint32_t(qman_fq_state_parked)) << q;
		EXPECT_EQ(dev(z)->data->rx_queues[q], nullptr) << "detached, until set up again";
	}
	EXPECT_EQ(add(z, -1, 1, OVX_SCHED_TYPE_ATOMIC), 0);
	EXPECT_EQ(zif(z)->rx_queues[3].state, uint32_t(qman_fq_state_sched));
	EXPECT_EQ(evdev()->dev_ops->eth_rx_adapter_queue_del(evdev(), dev(z), -1), 0);
	EXPECT_EQ(zif(z)->rx_queues[3].state, uint32_t(qman_fq_state_parked)) << "parked again";
	EXPECT_EQ(board().violations(), 0u) << board().last_violation();
}

/* Frames at fm1-mac1 arrive as events of the port's event queue. */
class ZedaEventFrames : public ZedaEvent {
protected:
	bool wire(uint8_t sched)
	{
		if (!ready() || configure(1, 1) != 0 || queue(0, sched) != 0 || port(0) != 0)
			return false;
		const uint8_t q0 = 0;
		if (ovx_event_port_link(uint8_t(id), 0, &q0, nullptr, 1) != 1)
			return false;
		a = zeda_test::ZedaPortTest::port("fm1-mac1");
		b = zeda_test::ZedaPortTest::port("fm1-mac3");
		mp = pool("evf", 1024);
		// The attach comes last: both Ethernet ports are set up and started by then, and event
		// queue 0 already has its channel from configure.
		if (setup(a, 1, mp, 65535) != 0 || setup(b, 1, mp, 65535) != 0 || ovx_eth_dev_start(a) != 0 ||
		    ovx_eth_dev_start(b) != 0 || add(a, 0, 0, sched) != 0)
			return false;
		ovx_eth_promiscuous_enable(a);
		path = std::make_unique<ovx::zeda_model::FmanPath>(board());
		path->attach(0, 0, &w.end(0));
		path->attach(0, 1, &w.end(1));
		return true;
	}
	void TearDown() override
	{
		// path was built over the board, so it goes before the base class takes the board down.
		path.reset();
		ZedaEvent::TearDown();
	}
	std::vector<uint8_t> frame(unsigned i)
	{
		const uint8_t mac[6] = {2, 0, 0, 0, 0, 9}, s[4] = {10, 0, 0, uint8_t(i)}, d[4] = {10, 0, 1, 1};
		test_frame t;
		t.eth(0x0800, mac, mac).ipv4_hdr(17, s, d).udp_ports(uint16_t(1000 + i), 53).bytes(20 + i % 30, uint8_t(i));
		t.finish(true, true);
		return t.b;
	}
	std::vector<struct ovx_event> dequeue(size_t want)
	{
		std::vector<struct ovx_event> got;
		// One call may bring up to 8 events, so the result can be longer than want. Each further
		// call also gives back the atomic entries of the call before, so only events of the last
		// call can still be held on return.
		for (int tries = 0; tries < 1000 && got.size() < want; tries++) {
			struct ovx_event ev[8];
			const uint16_t n = ovx_event_dequeue_burst(uint8_t(id), 0, ev, 8, 0);
			got.insert(got.end(), ev, ev + n);
		}
		return got;
	}
	unsigned held_in_model()
	{
		// Summed over all portals from the model's side, as a check on the driver's record that
		// does not depend on it.
		unsigned n = 0;
		for (unsigned p = 0; p < topo.qman_portals; p++)
			n += board().qbman().dqrr_held(p);
		return n;
	}
	uint16_t a = UINT16_MAX, b = UINT16_MAX;
	struct ovx_mempool *mp = nullptr;
	ovx::model::Wire w;
	std::unique_ptr<ovx::zeda_model::FmanPath> path;
};

TEST_F(ZedaEventFrames, TheMixedCorpusArrivesAsParallelEventsWithTheQueuesTemplate)
{
	ASSERT_TRUE(wire(OVX_SCHED_TYPE_PARALLEL));
	// Taken after wire, so buffers already handed to the hardware by the set-up are not counted as
	// lost at the end.
	const long before = board().qbman().bman_free(uint8_t(zif(a)->bp_info->bpid));
	const unsigned total = 100000, batch = 8;
	unsigned got = 0, bad = 0, ptype = 0;
	const uint8_t mac[6] = {2, 0, 0, 0, 0, 9};
	for (unsigned i = 0; i < total; i += batch) {
		std::vector<std::vector<uint8_t>> sent;
		for (unsigned k = 0; k < batch; k++) {
			sent.push_back(zeda_test::mixed_frame(i + k, mac));
			ASSERT_TRUE(path->receive(0, 0, sent.back())) << "frame " << i + k;
		}
		const auto ev = dequeue(batch);
		ASSERT_EQ(ev.size(), batch) << "at frame " << i;
		for (size_t k = 0; k < ev.size(); k++) {
			struct ovx_mbuf *m = ev[k].mbuf;
			// The flow id 0x123 and queue 0 come from the template given to add. impl_opaque must
			// be 0 because a parallel event holds no ring entry.
			bad += (ev[k].flow_id != 0x123 || ev[k].queue_id != 0 || ev[k].impl_opaque != 0 ||
				ev[k].event_type != OVX_EVENT_TYPE_ETHDEV || ev[k].sched_type != OVX_SCHED_TYPE_PARALLEL ||
				m->pkt_len != sent[k].size() ||
				memcmp(ovx_pktmbuf_mtod(m, const uint8_t *), sent[k].data(), m->pkt_len) != 0)
				       ? 1
				       : 0;
			// The parser's result is cut to its low 12 bits, while the driver's value is compared
			// whole and so must have no higher bit set.
			ptype += m->packet_type != (ovx_net_get_ptype(m, nullptr, OVX_PTYPE_ALL_MASK) & 0xFFF) ? 1 : 0;
			got++;
			ovx_pktmbuf_free(m);
		}
	}
	EXPECT_EQ(got, total);
	EXPECT_EQ(bad, 0u) << "events not in order, not byte-exact or without the queue's template";
	EXPECT_EQ(ptype, 0u) << "packet types other than the parser's";
	EXPECT_EQ(held_in_model(), 0u);
	EXPECT_EQ(board().qbman().bman_free(uint8_t(zif(a)->bp_info->bpid)), before) << "every buffer back";
}

TEST_F(ZedaEventFrames, AnAtomicEventHoldsItsEntryUntilReleasedOrSent)
{
	ASSERT_TRUE(wire(OVX_SCHED_TYPE_ATOMIC));
	ASSERT_TRUE(path->receive(0, 0, frame(1)));
	auto ev = dequeue(1);
	ASSERT_EQ(ev.size(), 1u);
	// The byte is the ring index plus one, leaving 0 to mean no entry: a value of 5 is entry 4,
	// whose bit in dqrr_held is 0x10.
	const uint8_t b1 = ev[0].impl_opaque;
	ASSERT_GE(b1, 1);
	ASSERT_LE(b1, 16);
	EXPECT_EQ(ev[0].mbuf->seqn, b1);
	struct zeda_dqrr_held &h = OVX_PER_LCORE(held_bufs);
	EXPECT_EQ(h.dqrr_held, 1ULL << (b1 - 1));
	EXPECT_EQ(held_in_model(), 1u);
	/* A release of another entry, or of a byte past the ring, acts on nothing. */
	for (uint8_t b : {uint8_t(b1 % 16 + 1), uint8_t(17), uint8_t(255)}) {
		// b1 % 16 + 1 names a neighbour inside the ring (5 gives 6, 16 wraps to 1), while 17 and
		// 255 mean indices 16 and 254. The enqueue still reports 1 taken, so only the held count
		// shows that nothing was released.
		struct ovx_event rel = ev[0];
		rel.op = OVX_EVENT_OP_RELEASE;
		rel.impl_opaque = b;
		EXPECT_EQ(ovx_event_enqueue_burst(uint8_t(id), 0, &rel, 1), 1);
		EXPECT_EQ(h.dqrr_size, 1u) << int(b);
	}
	struct ovx_event rel = ev[0];
	rel.op = OVX_EVENT_OP_RELEASE;
	ASSERT_EQ(ovx_event_enqueue_burst(uint8_t(id), 0, &rel, 1), 1);
	EXPECT_EQ(h.dqrr_size, 0u);
	EXPECT_EQ(ev[0].mbuf->seqn, 0u);
	EXPECT_EQ(held_in_model(), 0u) << "the release consumed the entry";
	// A release gives up the ring entry only; the buffer still belongs to the test.
	ovx_pktmbuf_free(ev[0].mbuf);
	/* The next one goes out on the other port: the transmit consumes its entry. */
	ASSERT_TRUE(path->receive(0, 0, frame(2)));
	ev = dequeue(1);
	ASSERT_EQ(ev.size(), 1u);
	const uint8_t b2 = ev[0].impl_opaque;
	EXPECT_EQ(held_in_model(), 1u);
	struct ovx_mbuf *m = ev[0].mbuf;
	// No release is enqueued this time, and the buffer passes to the transmit, so the test does
	// not free it.
	ASSERT_EQ(ovx_eth_tx_burst(b, 0, &m, 1), 1);
	EXPECT_EQ(h.dqrr_held & (1ULL << (b2 - 1)), 0u);
	EXPECT_EQ(h.dqrr_size, 0u);
	EXPECT_EQ(held_in_model(), 0u) << "the enqueue consumed entry " << b2 - 1;
	EXPECT_EQ(path->counters(0, 1).tx, 1u) << "sent (and left on the wire, unpumped)";
	/* A third is held, and the next dequeue gives it back. */
	ASSERT_TRUE(path->receive(0, 0, frame(3)));
	ev = dequeue(1);
	ASSERT_EQ(ev.size(), 1u);
	struct ovx_mbuf *third = ev[0].mbuf;
	// The driver gives back held entries before it polls, so they go even though no new event
	// arrives. The buffer itself stays valid and is freed below.
	EXPECT_TRUE(dequeue(1).empty());
	EXPECT_EQ(h.dqrr_size, 0u);
	EXPECT_EQ(held_in_model(), 0u);
	ovx_pktmbuf_free(third);
}

} // namespace
