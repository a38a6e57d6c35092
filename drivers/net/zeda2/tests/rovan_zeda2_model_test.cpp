/*
 * rovan forwarding between two zeda2 ports made of the board's DPNIs at
 * start-up, each DPNI's Ethernet block on an in-memory back end of the
 * test: IPv4 frames put into one must come out of the other with the next
 * hop's and the port's addresses, the time to live one lower and the
 * header checksum patched, and each port's counters (the model's
 * statistics pages) must be what went in and out. No hugepages, no root.
 */
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "log_capture.h"
#include "model_ring.h"
#include "ovx_ethdev.h"
#include "ovx_test_env.h"
#include "ovx_test_wait.h"
#include "ovx_zeda2_dpio.h"
#include "qm_engine.h"
#include "rovan.h"
#include "test_rovan_model.h"
#include "zeda2_dpdmux_model.h"
#include "zeda2_dpni_model.h"
#include "zeda2_ethdev.h"
#include "zeda2_rxtx.h"
#include "zeda2_board_port.h"
#include "zeda2_model.h"

using namespace std::chrono_literals;

namespace {

using ovx::model::CaptureBackend;
using ovx::model::Frame;
using namespace ovx_test::rovan_model;

using RovanZeda2Model = zeda2_test::FaultGuard;

/* rovan runs while `send` puts frames in, until `done` holds for the two
 * ports' statistics (10 s at most) and a moment after; then it stops and
 * closes its ports. The last statistics are in `port`. */
void run_rovan(ovx_eth_stats port[2], const std::function<void()> &send,
	       const std::function<bool(const ovx_eth_stats *)> &done)
{
	std::thread traffic([&] {
		send();
		ovx_test::wait_for([&] {
			for (uint16_t p = 0; p < 2; p++)
				ovx_eth_stats_get(p, &port[p]);
			return done(port);
		}, 10s);
		std::this_thread::sleep_for(200ms);
		for (uint16_t p = 0; p < 2; p++)
			ovx_eth_stats_get(p, &port[p]);
		__atomic_store_n(&force_quit, 1, __ATOMIC_RELAXED); /* rovan reads it atomically */
	});
	rovan_run();
	traffic.join();
	rovan_close_ports();
}

/* rovan's pools on dpbp.3 and dpbp.5, the runtime over the board, the
 * ports' addresses, and rovan's two ports set up and started. */
void start_rovan(ovx::platform::FakePciTree &tree, ovx::zeda2_model::Board &board, const std::string &container,
		 ovx_test::EalArgs &eal, ovx_ether_addr macs[2])
{
	/* The firmware's pool id of "dpbp.N" is N % 255 + 1. */
	for (unsigned dpbp : {3, 5})
		ASSERT_EQ(board.qm().bp_create(uint16_t(dpbp % 255 + 1), 16384), 0);
	tree.activate();
	setenv("DPRC", container.c_str(), 1);
	/* rovan's route tables are blocks of 64 and 128 MiB. */
	eal.no_huge().mem_mb(512).arg("-l").arg("0");
	ASSERT_GE(eal.init(), 0);
	unsetenv("DPRC");
	ASSERT_EQ(ovx_eth_dev_count(), 2u);
	for (uint16_t p = 0; p < 2; p++)
		ovx_eth_macaddr_get(p, &macs[p]);
	ASSERT_TRUE(rovan_two_ports());
}

TEST_F(RovanZeda2Model, ForwardsBetweenTwoDpnisInMemory)
{
	ovx::platform::FakePciTree tree;
	ovx::zeda2_model::Topology t;
	t.objects = {"dpmcp.1", "dpni.1", "dpni.2", "dpbp.3", "dpbp.5", "dpio.31", "dpio.33"};
	ovx::zeda2_model::Board board(tree, t);
	ASSERT_TRUE(board.ok());
	CaptureBackend wire[2];
	ASSERT_NE(board.dpni("dpni.1"), nullptr);
	ASSERT_NE(board.dpni("dpni.2"), nullptr);
	board.dpni("dpni.1")->attach(&wire[0]);
	board.dpni("dpni.2")->attach(&wire[1]);
	ovx_test::EalArgs eal;
	ovx_ether_addr macs[2];
	start_rovan(tree, board, t.container, eal, macs);
	if (HasFatalFailure())
		return;
	const uint8_t *port_mac[2] = {macs[0].addr_bytes, macs[1].addr_bytes};
	{
		/* No mux on this board: the rule is only logged, and rovan goes on. */
		LogCapture log;
		rovan_install_mux_rule();
		EXPECT_NE(log.text().find("zeda2_net: Invalid dpdmux_id: 0"), std::string::npos) << log.text();
	}

	const Traffic traffic_set = two_port_traffic(port_mac);
	const auto &sent = traffic_set.sent;
	const auto &expected = traffic_set.expected;
	std::vector<Frame> got[2];
	ovx_eth_stats port[2] = {};
	/* The DPNIs count what their back ends took (the captures are the
	 * model's until the run ends). */
	run_rovan(
		port,
		[&] {
			for (const auto &[i, f] : sent)
				wire[i].inject(f);
		},
		[&](const ovx_eth_stats *st) { return st[0].opackets + st[1].opackets >= expected.size(); });
	for (unsigned p = 0; p < 2; p++)
		got[p].assign(wire[p].captured.begin(), wire[p].captured.end());

	expect_forwarded(traffic_set, got);
	for (unsigned p = 0; p < 2; p++) {
		SCOPED_TRACE("port " + std::to_string(p));
		unsigned in = 0;
		for (const auto &[i, f] : sent)
			in += i == p;
		EXPECT_EQ(got[p].size(), in) << "only forwarded frames leave the port";
		EXPECT_EQ(port[p].ipackets, in);
		EXPECT_EQ(port[p].opackets, got[p].size());
	}
	EXPECT_EQ(board.qm().violations().double_release, 0u);
	/* The portal the master lcore took had its interrupt steered to that
	 * lcore's CPU (CPU 0) by the number the board's interrupt list gives. */
	unsigned steered = 0;
	for (const char *dpio : {"dpio.31", "dpio.33"}) {
		std::string mask;
		std::getline(std::ifstream(tree.path("/proc/irq/" + std::to_string(board.dpio_irq(dpio)) +
						     "/smp_affinity")),
			     mask);
		steered += mask == "1";
	}
	EXPECT_GE(steered, 1u);
	for (unsigned p = 0; p < 2; p++)
		board.dpni(p == 0 ? "dpni.1" : "dpni.2")->attach(nullptr);
}

/* rovan in event mode over the zeda2 event device: one event queue of
 * schedule type `sched` fed by queue 0 of both ports, one event port
 * linked to it, dequeued by lcore 0. */
bool rovan_two_ports_event(unsigned sched)
{
	const std::string s = std::to_string(sched);
	return rovan_two_ports({"-e", "(0,1,1)", "-a", "(0,0," + s + ",0,0,0),(1,0," + s + ",0,0,0)", "-l", "(0,0,0,0)"});
}

class RovanZeda2Event : public zeda2_test::FaultGuard, public ::testing::WithParamInterface<unsigned> {};

/* The frames of the polling run, forwarded in event mode: the ports'
 * receive queues deliver to the event device's channel, in each schedule
 * type (ordered: the ports send with the ordered transmit). */
TEST_P(RovanZeda2Event, ForwardsLikePolling)
{
	ovx::platform::FakePciTree tree;
	ovx::zeda2_model::Topology t;
	t.objects = {"dpmcp.1", "dpni.1", "dpni.2", "dpbp.3", "dpbp.5", "dpio.31", "dpio.33", "dpcon.1", "dpci.1"};
	ovx::zeda2_model::Board board(tree, t);
	ASSERT_TRUE(board.ok());
	CaptureBackend wire[2];
	board.dpni("dpni.1")->attach(&wire[0]);
	board.dpni("dpni.2")->attach(&wire[1]);
	for (unsigned dpbp : {3, 5})
		ASSERT_EQ(board.qm().bp_create(uint16_t(dpbp % 255 + 1), 16384), 0);
	tree.activate();
	setenv("DPRC", t.container.c_str(), 1);
	ovx_test::EalArgs eal;
	eal.no_huge().mem_mb(512).arg("-l").arg("0").arg("--vdev=event_zeda2");
	ASSERT_GE(eal.init(), 0);
	unsetenv("DPRC");
	ASSERT_EQ(ovx_eth_dev_count(), 2u);
	ovx_ether_addr macs[2];
	for (uint16_t p = 0; p < 2; p++)
		ovx_eth_macaddr_get(p, &macs[p]);
	ASSERT_TRUE(rovan_two_ports_event(GetParam()));
	const bool ordered = GetParam() == 0;
	for (uint16_t p = 0; p < 2; p++) {
		EXPECT_EQ(zeda2_priv(&ovx_eth_devices[p])->en_ordered, ordered ? 1 : 0);
		EXPECT_EQ(ovx_eth_devices[p].tx_burst == zeda2_dev_tx_ordered, ordered);
		/* The receive queue delivers to the event queue's DPCON, not to pulls. */
		ovx::zeda2_model::DpniState st;
		ASSERT_TRUE(board.firmware().dpni_state(p + 1, &st));
		EXPECT_EQ(st.queues[0].dest_type, 2u);
		EXPECT_EQ(st.queues[0].dest_id, 1u);
	}

	if (ordered) { /* each port's point has an id of its own */
		ovx::zeda2_model::DpniState a, b;
		ASSERT_TRUE(board.firmware().dpni_state(1, &a));
		ASSERT_TRUE(board.firmware().dpni_state(2, &b));
		ASSERT_EQ(a.oprs.size(), 1u);
		ASSERT_EQ(b.oprs.size(), 1u);
		EXPECT_NE(a.oprs.begin()->second, b.oprs.begin()->second);
	}
	const uint8_t *port_mac[2] = {macs[0].addr_bytes, macs[1].addr_bytes};
	const Traffic traffic_set = two_port_traffic(port_mac);
	std::vector<Frame> got[2];
	ovx_eth_stats port[2] = {};
	run_rovan(
		port,
		[&] {
			for (const auto &[i, f] : traffic_set.sent)
				wire[i].inject(f);
		},
		[&](const ovx_eth_stats *st) { return st[0].opackets + st[1].opackets >= traffic_set.expected.size(); });
	for (unsigned p = 0; p < 2; p++)
		got[p].assign(wire[p].captured.begin(), wire[p].captured.end());
	expect_forwarded(traffic_set, got);
	EXPECT_EQ(board.qm().violations().double_release, 0u);
	EXPECT_EQ(ZEDA2_PER_LCORE_DQRR_SIZE, 0) << "every held entry went with its packet";
	for (unsigned p = 0; p < 2; p++)
		board.dpni(p == 0 ? "dpni.1" : "dpni.2")->attach(nullptr);
}

std::string sched_name(const ::testing::TestParamInfo<unsigned> &info)
{
	static const char *const names[] = {"Ordered", "Atomic", "Parallel"};
	return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Modes, RovanZeda2Event, ::testing::Values(0u, 1u, 2u), sched_name);

/* An IPv4 frame of protocol `proto` for the host behind port `to`, into
 * the port with address `mac`. */
Frame ip_into(const uint8_t mac[6], unsigned to, uint8_t proto, unsigned seq)
{
	Frame f = frame_into(1 - to, mac, 64, 128, seq, to);
	f[23] = proto;
	f[24] = f[25] = 0;
	const uint16_t sum = uint16_t(~header_sum(f));
	f[24] = uint8_t(sum >> 8);
	f[25] = uint8_t(sum);
	return f;
}

/* rovan with its ports behind a mux (dpni.1 on interface 1, dpni.2 on
 * interface 2): its start-up rule leaves the IP-protocol key and one
 * entry {17 / 0xFF -> 2}; UDP from the uplink reaches port 1, other IPv4
 * port 0 (the default interface), and what rovan forwards goes back up
 * the uplink. */
TEST_F(RovanZeda2Model, MuxRuleSteersUdpToThePortBehindInterfaceTwo)
{
	ovx::platform::FakePciTree tree;
	ovx::zeda2_model::Topology t;
	t.objects = {"dpmcp.1", "dpni.1", "dpni.2", "dpbp.3", "dpbp.5", "dpio.31", "dpio.33", "dpdmux.0"};
	ovx::zeda2_model::MuxSpec m;
	m.dpdmux = "dpdmux.0";
	m.uplink.kind = "capture";
	m.ifs[1].kind = "dpni", m.ifs[1].dpni = "dpni.1";
	m.ifs[2].kind = "dpni", m.ifs[2].dpni = "dpni.2";
	t.muxes = {m};
	ovx::zeda2_model::Board board(tree, t);
	ASSERT_TRUE(board.ok());
	CaptureBackend *uplink = board.capture("dpdmux.0");
	ASSERT_NE(uplink, nullptr);
	ovx_test::EalArgs eal;
	ovx_ether_addr macs[2];
	start_rovan(tree, board, t.container, eal, macs);
	if (HasFatalFailure())
		return;
	rovan_install_mux_rule();

	ovx::zeda2_model::DpdmuxState st;
	ASSERT_TRUE(board.firmware().dpdmux_state(0, &st));
	ASSERT_EQ(st.entries.size(), 1u);
	zeda2_test::expect_mux_rule(st, 0, 17, 2);
	EXPECT_EQ(st.default_if, 1u);

	/* Ten UDP frames for the port behind interface 2, ten TCP ones for the
	 * port behind interface 1, each addressed to the port it reaches. */
	constexpr unsigned N = 10;
	ovx_eth_stats port[2] = {};
	run_rovan(
		port,
		[&] {
			for (unsigned n = 0; n < N; n++) {
				uplink->inject(ip_into(macs[1].addr_bytes, 0, 17, n));
				uplink->inject(ip_into(macs[0].addr_bytes, 1, 6, n));
			}
		},
		[&](const ovx_eth_stats *st) {
			return st[0].ipackets + st[1].ipackets >= 2 * N && st[0].opackets + st[1].opackets >= 2 * N;
		});
	EXPECT_EQ(port[1].ipackets, N) << "UDP: the port behind interface 2";
	EXPECT_EQ(port[0].ipackets, N) << "TCP: the port behind the default interface 1";
	EXPECT_EQ(port[0].opackets + port[1].opackets, 2 * N);
	board.engine().stop(); /* the uplink's capture is the engine's while it runs */
	EXPECT_EQ(uplink->captured.size(), 2u * N) << "forwarded frames leave through the uplink";
	ovx::zeda2_model::DpdmuxModel *mux = board.dpdmux("dpdmux.0");
	ASSERT_NE(mux, nullptr);
	EXPECT_EQ(mux->counter(2, ovx::zeda2_model::mux_counter::OUT_FRAMES), N);
	EXPECT_EQ(mux->counter(1, ovx::zeda2_model::mux_counter::OUT_FRAMES), N);
	EXPECT_EQ(mux->counter(0, ovx::zeda2_model::mux_counter::OUT_FRAMES), 2u * N);
}

} // namespace
