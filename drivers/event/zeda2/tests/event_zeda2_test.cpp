/*
 * The zeda2 event device on the board: its queues are DPCON channels that
 * the model's DPCI queues deliver into, and the portal of the lcore that
 * first uses a port takes the channels. One test per process.
 */
#include <errno.h>
#include <time.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model_ring.h"
#include "ovx_bus_vdev.h"
#include "ovx_launch.h"
#include "ovx_lcore.h"
#include "ovx_ethdev.h"
#include "ovx_event_eth_rx_adapter.h"
#include "ovx_mbuf.h"
#include "ovx_test_wait.h"
#include "test_frame.h"
#include "ovx_errno.h"
#include "ovx_event_crypto_adapter.h"
#include "ovx_eventdev.h"
#include "ovx_eventdev_pmd.h"
#include "ovx_zeda2_dpci.h"
#include "ovx_zeda2_dpcon.h"
#include "ovx_zeda2_dpio.h"
#include "zeda2_board_port.h"
#include "zeda2_dpni_model.h"
#include "zeda2_eventdev.h"
#include "qbman_portal.h"
#include "qm_engine.h"
#include "zeda2_portal_model.h"

namespace {

class Zeda2Event : public zeda2_test::BoardPort {
protected:
	/* `dpcons` DPCONs and `dpcis` DPCIs beside the port's objects. */
	bool start_with(unsigned dpcons, unsigned dpcis)
	{
		for (unsigned i = 1; i <= dpcons; i++)
			topo.objects.push_back("dpcon." + std::to_string(i));
		for (unsigned i = 1; i <= dpcis; i++)
			topo.objects.push_back("dpci." + std::to_string(i));
		args.arg("--vdev=event_zeda2");
		if (!start())
			return false;
		dev_ = ovx_event_dev_get_dev_id("event_zeda2");
		return dev_ >= 0;
	}

	/* `queues` queues (queue q of schedule type types[q]), one port linked to all. */
	void configure(uint8_t queues, const uint8_t *types)
	{
		ovx_event_dev_config c = dev_config(queues);
		c.event_dev_cfg = OVX_EVENT_DEV_CFG_PER_DEQUEUE_TIMEOUT;
		ASSERT_EQ(ovx_event_dev_configure(dev(), &c), 0);
		for (uint8_t q = 0; q < queues; q++) {
			ovx_event_queue_conf qc = {};
			ASSERT_EQ(ovx_event_queue_default_conf_get(dev(), q, &qc), 0);
			qc.schedule_type = types[q];
			ASSERT_EQ(ovx_event_queue_setup(dev(), q, &qc), 0);
		}
		ASSERT_EQ(ovx_event_port_setup(dev(), 0, nullptr), 0);
		ASSERT_EQ(ovx_event_port_link(dev(), 0, nullptr, nullptr, 0), queues);
		ASSERT_EQ(ovx_event_dev_start(dev()), 0);
	}

	static ovx_event event(uint8_t queue, uint8_t sched, uint64_t payload, uint8_t op = OVX_EVENT_OP_NEW)
	{
		ovx_event e = {};
		e.queue_id = queue;
		e.sched_type = sched;
		e.op = op;
		e.event_type = 3; /* a CPU's event: the payload is no packet */
		e.u64 = payload;
		return e;
	}

	/* Dequeues until `want` events came or a bound passed. */
	unsigned drain(ovx_event *out, unsigned want)
	{
		unsigned got = 0;
		for (int tries = 0; got < want && tries < 200; tries++)
			got += ovx_event_dequeue_burst(dev(), 0, out + got, uint16_t(want - got), 10);
		return got;
	}

	/* The queue count of the device made anew under its name; -1 when none was made. */
	static int recreated_queues()
	{
		const int id = ovx_event_dev_get_dev_id("event_zeda2");
		return id < 0 ? -1 : static_cast<zeda2_eventdev *>(ovx_eventdevs[id].data->dev_private)->max_event_queues;
	}
	static ovx_event_dev_config dev_config(uint8_t queues)
	{
		ovx_event_dev_config c = {};
		c.nb_event_queues = queues;
		c.nb_event_ports = 1;
		c.nb_events_limit = 4096;
		c.nb_event_queue_flows = 2048;
		c.nb_event_port_dequeue_depth = 8;
		c.nb_event_port_enqueue_depth = 8;
		return c;
	}

	uint8_t dev() const { return uint8_t(dev_); }
	zeda2_eventdev *priv_of() { return static_cast<zeda2_eventdev *>(ovx_eventdevs[dev()].data->dev_private); }

private:
	int dev_ = -1;
};

/* Four ports on four lcores, each linked to the queue (port 0's lcore
 * sends first): a worker takes
 * what its portal gets, notes it and goes on (an atomic event is let go
 * by its next dequeue). */
class Zeda2EventLcores : public Zeda2Event {
protected:
	static constexpr unsigned N = 400, FLOWS = 4, WORKERS = 3;

	struct Seen {
		std::mutex lock;
		std::vector<std::pair<unsigned, uint64_t>> order; /* (port, payload) as taken */
		std::atomic<unsigned> count{0};
		uint8_t dev = 0;
	};
	static int worker(void *arg)
	{
		auto *seen = static_cast<Seen *>(arg);
		const unsigned port = ovx_lcore_id();
		ovx_event ev[8];
		const uint64_t deadline = now_us() + 5000000;
		while (seen->count.load() < N && now_us() < deadline) {
			const uint16_t n = ovx_event_dequeue_burst(seen->dev, uint8_t(port), ev, 8, 0);
			std::lock_guard<std::mutex> g(seen->lock);
			for (uint16_t i = 0; i < n; i++)
				seen->order.emplace_back(port, ev[i].u64);
			seen->count += n;
			if (n != 0)
				std::this_thread::sleep_for(std::chrono::microseconds(200)); /* the others get their turn */
		}
		(void)ovx_event_dequeue_burst(seen->dev, uint8_t(port), ev, 8, 0); /* lets the last held ones go */
		return 0;
	}
	static uint64_t now_us()
	{
		timespec ts;
		clock_gettime(CLOCK_MONOTONIC, &ts);
		return uint64_t(ts.tv_sec) * 1000000 + uint64_t(ts.tv_nsec) / 1000;
	}
	/* Workers on lcores 1 to 3 (ports 1 to 3), the master sending N events
	 * of FLOWS flows from port 0, then working too. */
	void run(uint8_t sched, Seen *seen)
	{
		topo.objects.insert(topo.objects.end(), {"dpio.34", "dpio.35", "dpio.36"});
		args.arg("-l").arg("0-3");
		ASSERT_TRUE(start_with(1, 1));
		ovx_event_dev_config c = dev_config(1);
		c.nb_event_ports = WORKERS + 1;
		c.event_dev_cfg = OVX_EVENT_DEV_CFG_PER_DEQUEUE_TIMEOUT;
		ASSERT_EQ(ovx_event_dev_configure(dev(), &c), 0);
		ovx_event_queue_conf qc = {};
		ASSERT_EQ(ovx_event_queue_default_conf_get(dev(), 0, &qc), 0);
		qc.schedule_type = sched;
		ASSERT_EQ(ovx_event_queue_setup(dev(), 0, &qc), 0);
		/* A port sends only to queues it links: port 0 links too, and its
		 * lcore works once it has sent. */
		for (uint8_t p = 0; p <= WORKERS; p++) {
			ASSERT_EQ(ovx_event_port_setup(dev(), p, nullptr), 0);
			ASSERT_EQ(ovx_event_port_link(dev(), p, nullptr, nullptr, 0), 1);
		}
		ASSERT_EQ(ovx_event_dev_start(dev()), 0);
		seen->dev = dev();
		for (unsigned l = 1; l <= WORKERS; l++)
			ASSERT_EQ(ovx_eal_remote_launch(worker, seen, l), 0);
		for (unsigned i = 0; i < N;) {
			ovx_event e[FLOWS];
			for (unsigned f = 0; f < FLOWS; f++, i++) {
				e[f] = event(0, sched, uint64_t(f) << 32 | i);
				e[f].flow_id = f;
			}
			unsigned sent = 0;
			for (int tries = 0; sent < FLOWS && tries < 1000; tries++)
				sent += ovx_event_enqueue_burst(dev(), 0, e + sent, uint16_t(FLOWS - sent));
			ASSERT_EQ(sent, FLOWS);
		}
		worker(seen);
		for (unsigned l = 1; l <= WORKERS; l++)
			ovx_eal_wait_lcore(l);
		EXPECT_EQ(seen->count.load(), N);
	}
};

TEST_F(Zeda2EventLcores, AtomicKeepsEachFlowInOrder)
{
	Seen seen;
	run(OVX_SCHED_TYPE_ATOMIC, &seen);
	uint64_t last[FLOWS];
	bool first[FLOWS];
	for (unsigned f = 0; f < FLOWS; f++)
		first[f] = true;
	for (const auto &[port, v] : seen.order) {
		const unsigned f = unsigned(v >> 32);
		ASSERT_LT(f, FLOWS);
		if (!first[f]) {
			EXPECT_GT(v & 0xFFFFFFFF, last[f] & 0xFFFFFFFF) << "flow " << f;
		}
		first[f] = false;
		last[f] = v;
	}
}

TEST_F(Zeda2EventLcores, ParallelSpreadsOverThePorts)
{
	Seen seen;
	run(OVX_SCHED_TYPE_PARALLEL, &seen);
	std::set<unsigned> ports;
	for (const auto &o : seen.order)
		ports.insert(o.first);
	EXPECT_GE(ports.size(), 2u) << "the portals of one channel take turns";
}

/* More pairs than 16: exactly 16 queues, the surplus left free; the same
 * 16 again once the device is removed and made anew. */
TEST_F(Zeda2Event, TakesSixteenPairsAndGivesThemBack)
{
	ASSERT_TRUE(start_with(19, 18));
	EXPECT_EQ(priv_of()->max_event_queues, 16);
	ovx_event_dev_info info = {};
	ASSERT_EQ(ovx_event_dev_info_get(dev(), &info), 0);
	EXPECT_EQ(info.max_event_queues, 16);
	EXPECT_EQ(info.event_dev_cap, 0x154u);
	/* 3 DPCONs and 2 DPCIs stay free (the DPCON that found no DPCI went back). */
	zeda2_dpcon_dev *c[4] = {};
	zeda2_dpci_dev *ci[3] = {};
	for (auto &x : c)
		x = ovx_zeda2_alloc_dpcon_dev();
	for (auto &x : ci)
		x = ovx_zeda2_alloc_dpci_dev();
	EXPECT_NE(c[2], nullptr);
	EXPECT_EQ(c[3], nullptr);
	EXPECT_NE(ci[1], nullptr);
	EXPECT_EQ(ci[2], nullptr);
	for (auto *x : c)
		if (x != nullptr)
			ovx_zeda2_free_dpcon_dev(x);
	for (auto *x : ci)
		if (x != nullptr)
			ovx_zeda2_free_dpci_dev(x);
	ASSERT_EQ(ovx_vdev_uninit("event_zeda2"), 0);
	/* The pairs went back pointing nowhere: a frame for a DPCI stays parked. */
	const uint32_t fq = ovx::zeda2_model::Firmware::dpci_rx_fqid(1, 0);
	ovx::qm::Frame f{};
	ASSERT_EQ(board().qm().enqueue(fq, f), ovx::qm::RC_OK);
	ovx::qm::Dequeued d;
	EXPECT_FALSE(board().qm().dequeue_channel(0x101, d));
	std::vector<ovx::qm::Dequeued> pulled;
	EXPECT_EQ(board().qm().dequeue_fq(fq, 1, pulled), 1u);
	ASSERT_EQ(ovx_vdev_init("event_zeda2", nullptr), 0);
	EXPECT_EQ(recreated_queues(), 16);
}

/* A DPCI whose set-up the firmware refuses fails the creation and every
 * pair taken goes back: the next creation gets them all. */
TEST_F(Zeda2Event, FailedCreationGivesEveryPairBack)
{
	ASSERT_TRUE(start_with(3, 3));
	ASSERT_EQ(ovx_vdev_uninit("event_zeda2"), 0);
	firmware().inject(0x0E01, 6, 1, "dpci.2"); /* the second pair's first queue */
	EXPECT_NE(ovx_vdev_init("event_zeda2", nullptr), 0);
	EXPECT_LT(ovx_event_dev_get_dev_id("event_zeda2"), 0);
	ASSERT_EQ(ovx_vdev_init("event_zeda2", nullptr), 0);
	EXPECT_EQ(recreated_queues(), 3);
}

/* Parallel events cross the model's channel in order; a burst naming
 * several queues goes to the first event's queue; a queue id the port has
 * not linked is refused. */
TEST_F(Zeda2Event, ParallelEventsRoundTrip)
{
	ASSERT_TRUE(start_with(2, 2));
	const uint8_t types[] = {OVX_SCHED_TYPE_PARALLEL};
	configure(1, types);
	ovx_event in[20], out[24] = {};
	for (unsigned i = 0; i < 20; i++)
		in[i] = event(0, OVX_SCHED_TYPE_PARALLEL, 1000 + i);
	in[7].queue_id = 1; /* not read: the burst is the first event's */
	ASSERT_EQ(ovx_event_enqueue_burst(dev(), 0, in, 20), 20);
	ASSERT_EQ(drain(out, 20), 20u);
	for (unsigned i = 0; i < 20; i++)
		EXPECT_EQ(out[i].u64, 1000 + i) << i;
	EXPECT_EQ(ovx_event_dequeue_burst(dev(), 0, out, 4, 0), 0);

	ovx_event bad = event(1, OVX_SCHED_TYPE_PARALLEL, 1); /* queue 1 was never linked */
	ovx_errno = 0;
	EXPECT_EQ(ovx_event_enqueue_burst(dev(), 0, &bad, 1), 0);
	EXPECT_EQ(ovx_errno, EINVAL);
	bad.queue_id = 200;
	EXPECT_EQ(ovx_event_enqueue_burst(dev(), 0, &bad, 1), 0);
	EXPECT_EQ(board().dpio_portal("dpio.31") != nullptr ? board().dpio_portal("dpio.31")->violations().dca_unheld : 0u, 0u);
}

/* An atomic event holds its entry until this lcore sends it on, releases
 * it, or dequeues again; a release sends no frame. */
TEST_F(Zeda2Event, AtomicEntriesHeldUntilForwardReleaseOrNextDequeue)
{
	ASSERT_TRUE(start_with(2, 2));
	const uint8_t types[] = {OVX_SCHED_TYPE_ATOMIC};
	configure(1, types);
	ovx_event in[3], out[8] = {};
	for (unsigned i = 0; i < 3; i++)
		in[i] = event(0, OVX_SCHED_TYPE_ATOMIC, 50 + i);
	ASSERT_EQ(ovx_event_enqueue_burst(dev(), 0, in, 3), 3);
	ASSERT_EQ(drain(out, 3), 3u);
	EXPECT_EQ(ZEDA2_PER_LCORE_DQRR_SIZE, 3);
	/* One sent on, one released, one left. */
	ovx_event fwd = out[0];
	fwd.op = OVX_EVENT_OP_FORWARD;
	ovx_event rel = out[1];
	rel.op = OVX_EVENT_OP_RELEASE;
	ASSERT_EQ(ovx_event_enqueue_burst(dev(), 0, &fwd, 1), 1);
	ASSERT_EQ(ovx_event_enqueue_burst(dev(), 0, &rel, 1), 1);
	EXPECT_EQ(ZEDA2_PER_LCORE_DQRR_SIZE, 1);
	/* The next dequeue lets the last go and brings only the forwarded one. */
	ASSERT_EQ(drain(out, 1), 1u);
	EXPECT_EQ(out[0].u64, 50u);
	EXPECT_EQ(ZEDA2_PER_LCORE_DQRR_SIZE, 1);
	EXPECT_EQ(ovx_event_dequeue_burst(dev(), 0, out, 8, 0), 0);
	EXPECT_EQ(ZEDA2_PER_LCORE_DQRR_SIZE, 0);
	/* A release of a payload nobody holds only counts. */
	zeda2_eventdev_counters before, after;
	zeda2_eventdev_counters_get(&before);
	ASSERT_EQ(ovx_event_enqueue_burst(dev(), 0, &rel, 1), 1);
	zeda2_eventdev_counters_get(&after);
	EXPECT_EQ(after.foreign_release, before.foreign_release + 1);
	EXPECT_EQ(ovx_event_dequeue_burst(dev(), 0, out, 8, 0), 0);
	EXPECT_EQ(board().dpio_portal("dpio.31") != nullptr ? board().dpio_portal("dpio.31")->violations().dca_unheld : 0u, 0u);
}

uint64_t now_ms()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

/* Ticks are milliseconds; an empty dequeue without a timeout returns at
 * once, one with 5 ticks waits about that long, once. */
TEST_F(Zeda2Event, TimeoutsAndTicks)
{
	ASSERT_TRUE(start_with(1, 1));
	const uint8_t types[] = {OVX_SCHED_TYPE_PARALLEL};
	configure(1, types);
	uint64_t ticks = 7;
	ASSERT_EQ(ovx_event_dequeue_timeout_ticks(dev(), 999999, &ticks), 0);
	EXPECT_EQ(ticks, 0u);
	ASSERT_EQ(ovx_event_dequeue_timeout_ticks(dev(), 5000000, &ticks), 0);
	EXPECT_EQ(ticks, 5u);
	ovx_event out[2];
	/* Nothing to take: both return empty, the second once its timeout has
	 * passed (the bound only says the wait ends; an emulated processor is
	 * slow at both). */
	EXPECT_EQ(ovx_event_dequeue_burst(dev(), 0, out, 2, 0), 0);
	const uint64_t t0 = now_ms();
	EXPECT_EQ(ovx_event_dequeue_burst(dev(), 0, out, 2, 5), 0);
	EXPECT_LT(now_ms() - t0, 2000u);
}

/* Queue set-up refuses schedule type 3; the default is atomic and taken.
 * The receive adapter's capabilities: internal port for a zeda2 port. */
TEST_F(Zeda2Event, ScheduleTypesAndCapabilities)
{
	ASSERT_TRUE(start_with(2, 2));
	const ovx_event_dev_config c = dev_config(2);
	ASSERT_EQ(ovx_event_dev_configure(dev(), &c), 0);
	ovx_event_queue_conf qc = {};
	ASSERT_EQ(ovx_event_queue_default_conf_get(dev(), 0, &qc), 0);
	EXPECT_EQ(qc.schedule_type, OVX_SCHED_TYPE_ATOMIC);
	EXPECT_EQ(ovx_event_queue_setup(dev(), 0, &qc), 0);
	qc.schedule_type = 3;
	EXPECT_EQ(ovx_event_queue_setup(dev(), 1, &qc), -1);
	uint32_t caps = 0;
	ASSERT_EQ(ovx_event_eth_rx_adapter_caps_get(dev(), uint8_t(port_id()), &caps), 0);
	EXPECT_EQ(caps, 7u);
}

/* A port's receive queues feed event queues in each schedule type; a
 * detach parks them again (polling receives them) and stops delivery. */
class Zeda2EventPort : public Zeda2Event {
protected:
	static constexpr uint16_t BPID = 3 % 255 + 1; /* dpbp.3's pool id */

	bool port_up(uint16_t rxqs)
	{
		if (!start_with(2, 2))
			return false;
		board().dpni("dpni.1")->attach(&wire);
		if (board().qm().bp_create(BPID, 64) != 0)
			return false;
		mp = ovx_pktmbuf_pool_create("zeda2_evport", 64, 0, 0, 2048, 0);
		ovx_eth_conf conf{};
		if (mp == nullptr || ovx_eth_dev_configure(port_id(), rxqs, 1, &conf) != 0)
			return false;
		for (uint16_t q = 0; q < rxqs; q++)
			if (ovx_eth_rx_queue_setup(port_id(), q, 128, 0, nullptr, mp) != 0)
				return false;
		return ovx_eth_tx_queue_setup(port_id(), 0, 128, 0, nullptr) == 0 && ovx_eth_dev_start(port_id()) == 0;
	}
	~Zeda2EventPort() override
	{
		if (board_up())
			board().dpni("dpni.1")->attach(nullptr);
	}
	bool board_up() { return dev() != 0xFF; }
	static std::vector<uint8_t> frame(uint8_t tag)
	{
		const uint8_t dst[6] = {0x02, 0, 0, 0, 0, 1}, src[6] = {0x02, 0, 0, 0, 0, tag};
		const uint8_t sip[4] = {10, 0, 0, tag}, dip[4] = {10, 0, 1, 1};
		test_frame f;
		f.eth(0x0800, dst, src).ipv4_hdr(17, sip, dip).udp_ports(1000, 2000).bytes(18).finish(true, false);
		return f.b;
	}
	/* The attach the receive adapter asks for: every queue to event queue 0. */
	int attach(uint8_t sched)
	{
		ovx_event_eth_rx_adapter_queue_conf qc = {};
		qc.ev.queue_id = 0;
		qc.ev.sched_type = sched;
		qc.ev.flow_id = 77;
		const ovx_eventdev &d = ovx_eventdevs[dev()];
		return d.dev_ops->eth_rx_adapter_queue_add(&d, &ovx_eth_devices[port_id()], -1, &qc);
	}
	/* `n` events dequeued within a bound. */
	bool dequeue_all(ovx_event *out, unsigned n)
	{
		unsigned got = 0;
		return ovx_test::wait_for([&] {
			got += ovx_event_dequeue_burst(dev(), 0, out + got, uint16_t(n - got), 1);
			return got == n;
		}, std::chrono::seconds(3));
	}
	int detach()
	{
		const ovx_eventdev &d = ovx_eventdevs[dev()];
		return d.dev_ops->eth_rx_adapter_queue_del(&d, &ovx_eth_devices[port_id()], -1);
	}

	ovx::model::CaptureBackend wire;
	ovx_mempool *mp = nullptr;
};

TEST_F(Zeda2EventPort, FramesBecomeEventsInEachModeAndDetachParksTheQueue)
{
	ASSERT_TRUE(port_up(1));
	const uint8_t types[] = {OVX_SCHED_TYPE_ATOMIC};
	configure(1, types);
	for (const uint8_t sched : {OVX_SCHED_TYPE_PARALLEL, OVX_SCHED_TYPE_ATOMIC, OVX_SCHED_TYPE_ORDERED}) {
		SCOPED_TRACE(int(sched));
		ASSERT_EQ(attach(sched), 0);
		for (uint8_t i = 1; i <= 3; i++)
			wire.inject(frame(i));
		ovx_event out[3] = {};
		unsigned got = 0;
		ASSERT_TRUE(ovx_test::wait_for([&] {
			got += ovx_event_dequeue_burst(dev(), 0, out + got, uint16_t(3 - got), 1);
			return got == 3;
		}, std::chrono::seconds(3)));
		for (unsigned i = 0; i < 3; i++) {
			ASSERT_NE(out[i].mbuf, nullptr);
			EXPECT_EQ(out[i].flow_id, 77u);
			EXPECT_EQ(out[i].sched_type, sched);
			EXPECT_EQ(out[i].event_type, OVX_EVENT_TYPE_ETHDEV);
			EXPECT_EQ(out[i].mbuf->port, port_id());
			EXPECT_EQ(ovx_pktmbuf_mtod(out[i].mbuf, const uint8_t *)[11], i + 1); /* in order */
			if (sched == OVX_SCHED_TYPE_ATOMIC) { /* the held entry's index + 1 */
				EXPECT_GE(out[i].mbuf->seqn, 1u);
				EXPECT_LE(out[i].mbuf->seqn, 8u);
			}
		}
		if (sched == OVX_SCHED_TYPE_ATOMIC) {
			EXPECT_EQ(ZEDA2_PER_LCORE_DQRR_SIZE, 3);
		}
		if (sched == OVX_SCHED_TYPE_ORDERED) {
			EXPECT_NE(out[0].mbuf->seqn & 0x40000000u, 0u);
		}
		for (auto &e : out)
			ovx_pktmbuf_free(e.mbuf);
		/* The next dequeue lets every held entry go. */
		EXPECT_EQ(ovx_event_dequeue_burst(dev(), 0, out, 3, 0), 0);
		EXPECT_EQ(ZEDA2_PER_LCORE_DQRR_SIZE, 0);
	}
	ASSERT_EQ(detach(), 0);
	wire.inject(frame(9));
	ovx_event ev;
	EXPECT_EQ(ovx_event_dequeue_burst(dev(), 0, &ev, 1, 20), 0);
	ovx_mbuf *m = nullptr;
	ASSERT_TRUE(ovx_test::wait_for([&] { return ovx_eth_rx_burst(port_id(), 0, &m, 1) == 1; }, std::chrono::seconds(3)));
	EXPECT_EQ(ovx_pktmbuf_mtod(m, const uint8_t *)[11], 9);
	ovx_pktmbuf_free(m);
	ovx_eth_dev_stop(port_id());
}

/* Ordered: each frame carries its point's id and sequence number, and
 * the ordered transmit puts the frames back in sequence order whatever
 * order the application sends them in, loose or strict. */
class Zeda2EventOrdered : public Zeda2EventPort, public ::testing::WithParamInterface<bool> {};

TEST_P(Zeda2EventOrdered, TransmitRestoresTheReceiveOrder)
{
	const bool strict = GetParam();
	if (strict)
		setenv("ZEDA2_STRICT_ORDERING_ENABLE", "1", 1);
	ASSERT_TRUE(port_up(1));
	const uint8_t types[] = {OVX_SCHED_TYPE_ATOMIC};
	configure(1, types);
	const int attached = attach(OVX_SCHED_TYPE_ORDERED);
	unsetenv("ZEDA2_STRICT_ORDERING_ENABLE");
	ASSERT_EQ(attached, 0);
	EXPECT_EQ(priv()->en_ordered, 1);
	EXPECT_EQ(priv()->en_loose_ordered, strict ? 0 : 1);
	/* The ordered transmit comes with the next start. */
	ovx_eth_dev_stop(port_id());
	ASSERT_EQ(ovx_eth_dev_start(port_id()), 0);
	constexpr unsigned N = 8;
	for (uint8_t i = 1; i <= N; i++)
		wire.inject(frame(i));
	ovx_event out[N] = {};
	ASSERT_TRUE(dequeue_all(out, N));
	ovx::zeda2_model::DpniState st;
	ASSERT_TRUE(firmware().dpni_state(1, &st));
	ASSERT_EQ(st.oprs.size(), 1u);
	const uint32_t odp = st.oprs.begin()->second;
	EXPECT_NE(odp, 0u);
	ovx_mbuf *reversed[N];
	for (unsigned i = 0; i < N; i++) {
		const uint32_t seqn = out[i].mbuf->seqn;
		EXPECT_EQ(seqn, 0x40000000u | odp << 16 | i) << i;
		reversed[N - 1 - i] = out[i].mbuf;
	}
	ASSERT_EQ(ovx_eth_tx_burst(port_id(), 0, reversed, N), N);
	ASSERT_TRUE(ovx_test::wait_for([&] { return wire.captured.size() == N; }, std::chrono::seconds(3)));
	for (unsigned i = 0; i < N; i++)
		EXPECT_EQ(wire.captured[i][11], i + 1) << "frame " << i;
	ovx::qm::OrpCounters c;
	ASSERT_TRUE(board().qm().orp_counters(odp, &c));
	EXPECT_EQ(c.held, N - 1) << "all but the first waited for their turn";
	ovx_eth_dev_stop(port_id());
}

/* A packet the application drops leaves a hole its point is told of
 * (an order restoration entry without a frame): the frames behind it
 * leave without waiting for it. */
TEST_F(Zeda2EventPort, DroppedSequenceNumberIsAdvanced)
{
	ASSERT_TRUE(port_up(1));
	const uint8_t types[] = {OVX_SCHED_TYPE_ATOMIC};
	configure(1, types);
	ASSERT_EQ(attach(OVX_SCHED_TYPE_ORDERED), 0);
	ovx_eth_dev_stop(port_id());
	ASSERT_EQ(ovx_eth_dev_start(port_id()), 0);
	for (uint8_t i = 1; i <= 3; i++)
		wire.inject(frame(i));
	ovx_event out[3] = {};
	ASSERT_TRUE(dequeue_all(out, 3));
	const uint16_t odp = uint16_t((out[1].mbuf->seqn >> 16) & 0x3FFF);
	/* The third goes first and waits for the two before it. */
	ASSERT_EQ(ovx_eth_tx_burst(port_id(), 0, &out[2].mbuf, 1), 1);
	/* The second is dropped: its number is a hole. */
	qbman_eq_desc d;
	qbman_eq_desc_clear(&d);
	qbman_eq_desc_set_orp_hole(&d, odp, uint16_t(out[1].mbuf->seqn & 0xFFFF));
	qbman_fd none = {};
	ASSERT_TRUE(ovx_test::wait_for([&] { return qbman_swp_enqueue(ZEDA2_PER_LCORE_PORTAL, &d, &none) == 0; },
				       std::chrono::seconds(1)));
	ovx_pktmbuf_free(out[1].mbuf);
	EXPECT_TRUE(wire.captured.empty()) << "the first has not been sent";
	ASSERT_EQ(ovx_eth_tx_burst(port_id(), 0, &out[0].mbuf, 1), 1);
	ASSERT_TRUE(ovx_test::wait_for([&] { return wire.captured.size() == 2; }, std::chrono::seconds(3)));
	EXPECT_EQ(wire.captured[0][11], 1);
	EXPECT_EQ(wire.captured[1][11], 3);
	ovx_eth_dev_stop(port_id());
}

INSTANTIATE_TEST_SUITE_P(Modes, Zeda2EventOrdered, ::testing::Bool(),
			 [](const ::testing::TestParamInfo<bool> &i) { return std::string(i.param ? "Strict" : "Loose"); });

/* A schedule type the port has no callback for is refused, and an
 * attach of every queue that fails part-way leaves none attached. */
TEST_F(Zeda2EventPort, RefusedAttachLeavesNothingAttached)
{
	ASSERT_TRUE(port_up(2));
	const uint8_t types[] = {OVX_SCHED_TYPE_ATOMIC};
	configure(1, types);
	EXPECT_EQ(attach(3), -EINVAL);
	/* The first queue's dpni_set_queue passes (without effect), the second's is refused. */
	firmware().inject(0x2601, 0, 1, "dpni.1");
	firmware().inject(0x2601, 6, 1, "dpni.1");
	EXPECT_NE(attach(OVX_SCHED_TYPE_PARALLEL), 0);
	wire.inject(frame(5));
	ovx_event ev;
	EXPECT_EQ(ovx_event_dequeue_burst(dev(), 0, &ev, 1, 20), 0);
	ovx_mbuf *m = nullptr;
	ASSERT_TRUE(ovx_test::wait_for([&] {
		return ovx_eth_rx_burst(port_id(), 0, &m, 1) == 1 || ovx_eth_rx_burst(port_id(), 1, &m, 1) == 1;
	}, std::chrono::seconds(3)));
	ovx_pktmbuf_free(m);
	ovx_eth_dev_stop(port_id());
}

} // namespace
