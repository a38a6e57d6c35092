/*
 * rovan over two zeda ports of one frame manager on in-memory back ends:
 * frames handed to the board's frame manager at one MAC are forwarded by
 * rovan and leave the other MAC rewritten (TTL - 1, a valid header
 * checksum, the configured MACs), and nothing else leaves. Made-up IO
 * addresses on --no-huge memory, so no hugepages; root for the bus scan's
 * packet socket.
 */
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <atomic>
#include <chrono>
#include <memory>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model_ring.h"
#include "ovx_ethdev.h"
#include "ovx_eventdev.h"
#include "ovx_eventdev_data.h"
#include "zeda_ethdev.h"
#include "zeda_eventdev.h"
#include "ovx_memory.h"
#include "ovx_test_env.h"
#include "ovx_test_wait.h"
#include "rovan.h"
#include "test_netns.h"
#include "test_pcap.h"
#include "test_rovan_model.h"
#include "test_zeda_board.h"
#include "zeda_fman_path.h"

using namespace std::chrono_literals;

namespace {

using ovx::model::Frame;
using namespace ovx_test::rovan_model;

/* What a MAC sends, kept under a lock for the thread that reads it. */
struct Sink : ovx::model::Backend {
	std::mutex lock;
	std::vector<Frame> frames;
	void transmit(const Frame &f) override
	{
		std::lock_guard<std::mutex> g(lock);
		frames.push_back(f);
	}
	bool receive(Frame *) override { return false; }
};

class RovanZedaModel : public ovx_test::ZedaBoardTest {
protected:
	/* The board with two MACs of one frame manager (indexes 1 and 2), the
	 * runtime started over it with rovan's memory. */
	void boot(const std::vector<std::string> &eal_extra = {});
	void forward(const std::vector<std::string> &app_extra);
};

void RovanZedaModel::boot(const std::vector<std::string> &eal_extra)
{
	topo.fmans[0].macs.resize(2);
	topo.fmans[0].macs[1].reg = 0xE2000;
	topo.fmans[0].macs[1].addr[5] = 2;
	topo.fmans[0].macs[1].tx_channel = 0x801;
	topo.fmans[0].macs[1].rx_err_fqid = 0x110;
	topo.fmans[0].macs[1].rx_def_fqid = 0x111;
	topo.fmans[0].macs[1].tx_err_fqid = 0x112;
	topo.fmans[0].macs[1].tx_conf_fqid = 0x113;
	topo.sec = false;
	ASSERT_TRUE(start());
	setenv("ZEDA_DEFAULT_Q_ONLY", "1", 1);
	ASSERT_EQ(ovx_mem_set_made_up_iova(0x10000000), 0);
	ovx_test::EalArgs eal;
	/* rovan's route tables are blocks of 64 and 128 MiB. */
	eal.no_huge().mem_mb(512).arg("-l").arg("0");
	for (const std::string &a : eal_extra)
		eal.arg(a);
	ASSERT_GE(eal.init(), 0);
	unsetenv("ZEDA_DEFAULT_Q_ONLY");
	ASSERT_EQ(ovx_eth_dev_count(), 2u);
}

TEST_F(RovanZedaModel, ForwardsBetweenTwoMacsInMemory)
{
	ASSERT_NO_FATAL_FAILURE(boot());
	forward({});
}

/* Event mode over the zeda event device: its receive adapters attach the
 * ports' receive queues to the event queue, lcore 0 dequeues them as
 * events (parallel, or atomic with the entry held until the transmit),
 * and rovan forwards what polling mode forwards. */
class RovanZedaEvents : public RovanZedaModel, public testing::WithParamInterface<int> {};

TEST_P(RovanZedaEvents, ForwardsWhatPollingModeForwards)
{
	setenv("ZEDA_PUSH_QUEUES_NUMBER", "0", 1);
	ASSERT_NO_FATAL_FAILURE(boot({"--vdev=event_zeda1"}));
	unsetenv("ZEDA_PUSH_QUEUES_NUMBER");
	const std::string s = std::to_string(GetParam());
	forward({"-e", "(0,1,1)", "-a", "(0,0," + s + ",0,0,0),(1,0," + s + ",0,0,0)", "-l", "(0,0,0,0)"});
	/* The frames came as events: the queues were attached, the port bound. */
	const int id = ovx_event_dev_get_dev_id("event_zeda1");
	ASSERT_GE(id, 0);
	const auto *priv = static_cast<const struct zeda_eventdev *>(ovx_eventdevs[id].data->dev_private);
	EXPECT_EQ(priv->ports[0].is_port_linked, 1u);
	for (uint16_t p = 0; p < 2; p++)
		EXPECT_EQ(ovx::ethdev::priv_of<struct zeda_if>(&ovx_eth_devices[p])->rx_queues[0].dqrr_event,
			  GetParam() == OVX_SCHED_TYPE_ATOMIC ? zeda_rx_cb_atomic : zeda_rx_cb_parallel)
			<< p;
}

INSTANTIATE_TEST_SUITE_P(Sched, RovanZedaEvents, testing::Values(OVX_SCHED_TYPE_PARALLEL, OVX_SCHED_TYPE_ATOMIC),
			 [](const testing::TestParamInfo<int> &i) {
				 return std::string(i.param == OVX_SCHED_TYPE_ATOMIC ? "Atomic" : "Parallel");
			 });

void RovanZedaModel::forward(const std::vector<std::string> &app_extra)
{
	ovx::zeda_model::FmanPath path(board());
	Sink out[2];
	path.attach(0, 0, &out[0]);
	path.attach(0, 1, &out[1]);
	ovx_ether_addr macs[2];
	for (uint16_t p = 0; p < 2; p++)
		ovx_eth_macaddr_get(p, &macs[p]);
	const uint8_t *port_mac[2] = {macs[0].addr_bytes, macs[1].addr_bytes};
	unsigned refused = 0;
	/* Paced as a wire with pause frames would: the model counts its tail
	 * drop in bytes, so a frame offered faster than rovan polls is offered
	 * again while the queue has no room. */
	const Wires w{[&](unsigned p, const Frame &f) {
			      const auto until = std::chrono::steady_clock::now() + 2s;
			      bool ok = false;
			      while (!(ok = path.receive(0, p, f)) && std::chrono::steady_clock::now() < until)
				      std::this_thread::sleep_for(100us);
			      refused += ok ? 0 : 1;
		      },
		      [&](unsigned p, std::vector<Frame> *into) {
			      std::lock_guard<std::mutex> g(out[p].lock);
			      into->insert(into->end(), out[p].frames.begin(), out[p].frames.end());
			      out[p].frames.clear();
		      }};
	RovanRun run;
	forward_and_check(w, port_mac, [] {}, &run, app_extra);
	EXPECT_EQ(refused, 0u) << "the frame manager queued every frame";
	EXPECT_FALSE(path.dma().faulted()) << path.dma().last_fault();
	EXPECT_EQ(board().qbman().violations().double_release, 0u);
}

} // namespace

namespace {

/* ping from a namespace behind port 0 to a host behind port 1, rovan
 * between them: 1.1.1.0/24 leaves port 0, 2.1.1.0/24 port 1 (public
 * ranges, in namespaces without an uplink). */
TEST_F(RovanZedaModel, PingThroughTapsInNamespaces)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root (network namespaces, tap interfaces)";
	if (!ovx_test::have_ip_tool())
		GTEST_SKIP() << "needs the ip tool";
	ASSERT_EQ(ovx_test::enter_net_namespace(), 0);
	ASSERT_NO_FATAL_FAILURE(boot());
	const std::string ns[2] = {"zrv0-" + std::to_string(getpid()), "zrv1-" + std::to_string(getpid())};
	const std::string host_ip[2] = {"1.1.1.1/24", "2.1.1.2/24"}, gw[2] = {"1.1.1.254", "2.1.1.254"};
	/* The named namespaces go however the test ends. */
	struct Gone {
		const std::string *ns;
		~Gone()
		{
			for (unsigned p = 0; p < 2; p++)
				ovx_test::run_program({"ip", "netns", "del", ns[p]});
		}
	} gone{ns};
	std::unique_ptr<ovx::model::TapBackend> tap[2];
	ovx_ether_addr port_mac[2];
	for (unsigned p = 0; p < 2; p++) {
		ovx_eth_macaddr_get(uint16_t(p), &port_mac[p]);
		const std::string name = "zrt" + std::to_string(p);
		tap[p] = std::make_unique<ovx::model::TapBackend>(name);
		ASSERT_TRUE(tap[p]->ok());
		const std::vector<std::vector<std::string>> cmds = {
			{"ip", "netns", "add", ns[p]},
			{"ip", "link", "set", name, "netns", ns[p]},
			{"ip", "-n", ns[p], "link", "set", name, "address", mac_text(HOP_MAC[p])},
			{"ip", "-n", ns[p], "addr", "add", host_ip[p], "dev", name},
			{"ip", "-n", ns[p], "link", "set", name, "up"},
			{"ip", "-n", ns[p], "link", "set", "lo", "up"},
			{"ip", "-n", ns[p], "neigh", "replace", gw[p], "lladdr", mac_text(port_mac[p].addr_bytes), "dev", name,
			 "nud", "permanent"},
			{"ip", "-n", ns[p], "route", "add", "default", "via", gw[p]}};
		for (const auto &c : cmds)
			ASSERT_EQ(ovx_test::run_program(c), 0) << c[2] << " " << c[3] << " " << c[4];
	}
	ovx::zeda_model::FmanPath path(board());
	path.attach(0, 0, tap[0].get());
	path.attach(0, 1, tap[1].get());
	ASSERT_TRUE(rovan_two_ports());
	std::atomic<bool> done{false};
	std::thread pump([&] {
		while (!done.load()) {
			path.pump();
			std::this_thread::sleep_for(50us);
		}
	});
	std::string out;
	std::thread pinger([&] {
		out = ovx_test::command_output("ip netns exec " + ns[0] + " ping -c 5 -i 0.2 -W 2 2.1.1.2 2>&1");
		__atomic_store_n(&force_quit, 1, __ATOMIC_RELAXED);
	});
	rovan_run();
	pinger.join();
	done = true;
	pump.join();
	rovan_close_ports();
	unsigned replies = 0;
	for (size_t at = out.find("ttl=63"); at != std::string::npos; at = out.find("ttl=63", at + 1))
		replies++;
	EXPECT_EQ(replies, 5u) << out;
	EXPECT_NE(out.find("5 received"), std::string::npos) << out;
}

} // namespace
