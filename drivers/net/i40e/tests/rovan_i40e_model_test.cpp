/*
 * rovan forwarding between an i350 model (igb port 0) and a 40 GbE model
 * (0x1583, i40e port 1), both found by the runtime's PCI scan of the fake
 * tree with BAR 0 mapped through UIO. IPv4 frames sent into one port for a
 * host behind the other must come out of the other with the next hop's and
 * the port's addresses, the time to live one lower and the header checksum
 * patched; each model's counters must be what its port and its wire carried.
 *
 * Two wires: tap interfaces of the test's own network namespace (the
 * kernel's stack on the far side), and the models' in-memory capture back
 * ends, where the frames are injected and captured without a kernel. The
 * hugepages are taken as test_rovan_model.h says.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e1000_model.h"
#include "i40e_model.h"
#include "model_ring.h"
#include "ovx_ethdev.h"
#include "ovx_test_env.h"
#include "ovx_test_wait.h"
#include "rovan.h"
#include "test_model_board.h"
#include "test_netns.h"
#include "test_rovan_model.h"

using namespace std::chrono_literals;

namespace {

using namespace ovx_test::rovan_model;
using ovx::model::CaptureBackend;
using ovx::model::E1000Card;
using ovx::model::E1000Variant;
using ovx::model::I40eCard;
using ovx::model::TapBackend;

constexpr uint32_t S_GPRC = 0x4074, S_GPTC = 0x4080;

/* The far side of each port's wire: send a frame in, take what came out. */
struct Wires {
	std::function<void(unsigned port, const Frame &)> send;
	std::function<void(unsigned port, std::vector<Frame> *)> drain;
};

class RovanI40eModel : public testing::Test {
protected:
	void SetUp() override
	{
		if (geteuid() != 0)
			GTEST_SKIP() << "needs root (the fake tree's UIO devices)";
		OVX_TEST_REQUIRE_HUGEPAGES();
		/* The fake tree lives in /dev/shm, which a minimal guest lacks. */
		if (access("/dev/shm", F_OK) != 0) {
			ASSERT_EQ(mkdir("/dev/shm", 01777), 0);
		}
		board_ = std::make_unique<ovx_test::ModelBoard>();
		/* One of the i350's four functions bound to a driver: port 0. */
		i350_ = &board_->e1000(E1000Variant::i350, "0000:07:00.0", ovx_test::E1000Binding{.uio_no = 7, .bound = 1},
				       {.mac = {0x00, 0x1b, 0x21, 0x0e, 0x0f, 0x00}});
		ovx::model::I40eConfig cfg;
		cfg.uio_no = 8;
		cfg.queue_pairs = 128;
		cfg.mac = {0x00, 0x1b, 0x21, 0x40, 0x11, 0x00};
		i40e_ = std::make_unique<I40eCard>(board_->tree(), ovx::model::I40eVariant::xl710_api15, "0000:08:00.0",
						   cfg);
		ASSERT_TRUE(i40e_->ok());
		std::string why;
		ASSERT_TRUE(board_->ready(&why)) << why;
		i40e_->set_carrier(0, true);
	}
	void TearDown() override
	{
		if (i40e_ != nullptr) {
			EXPECT_TRUE(i40e_->unknown_opcodes().empty()) << "the firmware model answered ENOSYS";
		}
	}

	/* rovan over the two ports with these wires and the model data paths
	 * pumping them. */
	void forward(const Wires &w)
	{
		const HugepageLayout layout = usable_hugepages();
		if (!route_tables_fit(layout))
			GTEST_SKIP() << "no run of physically contiguous hugepages holds rovan's route tables (128 and 64 "
				     << "MiB) on this machine: longest runs " << (layout.runs.empty() ? 0 : layout.runs[0] * 2)
				     << " MiB and " << (layout.runs.size() > 1 ? layout.runs[1] * 2 : 0) << " MiB";
		ovx_test::EalArgs eal;
		eal.with_pci().huge().socket_mem_mb(layout.mb).arg("-l").arg("0");
		ASSERT_GE(eal.init(), 0);
		ASSERT_EQ(ovx_eth_dev_count(), 2u) << "the i350's bound function and the 40 GbE function probed";
		const std::array<uint8_t, 6> macs[2] = {i350_->mac(0), i40e_->config().mac};
		const uint8_t *port_mac[2] = {macs[0].data(), macs[1].data()};
		ASSERT_TRUE(rovan_two_ports());

		/* Into port i for the host behind the other port; what must leave it. */
		const Traffic traffic_set = two_port_traffic(port_mac);
		const auto &sent = traffic_set.sent;
		const auto &expected = traffic_set.expected;
		std::vector<Frame> got[2];
		uint64_t i350_rx = 0, i350_tx = 0, i40e_rx = 0, i40e_tx = 0;
		ovx_eth_stats st[2] = {};
		int st_ret[2] = {};
		std::thread traffic([&] {
			for (const auto &[i, f] : sent)
				w.send(i, f);
			ovx_test::wait_for(
				[&] {
					w.drain(0, &got[0]);
					w.drain(1, &got[1]);
					return got[0].size() + got[1].size() >= expected.size();
				},
				10s);
			std::this_thread::sleep_for(200ms);
			w.drain(0, &got[0]);
			w.drain(1, &got[1]);
			/* The model's counters first: reading the port's clears them. */
			auto &r = i350_->port(0).fn().regs();
			i350_rx = r.get(S_GPRC);
			i350_tx = r.get(S_GPTC);
			i40e_rx = i40e_->function(0).data().rx_frames();
			i40e_tx = i40e_->function(0).data().tx_frames();
			for (unsigned p = 0; p < 2; p++)
				st_ret[p] = ovx_eth_stats_get(uint16_t(p), &st[p]);
			force_quit = 1;
		});
		rovan_run();
		traffic.join();
		rovan_close_ports();

		expect_forwarded(traffic_set, got);
		const unsigned in_each = unsigned(sent.size() / 2);
		EXPECT_EQ(got[0].size(), in_each) << "only forwarded frames leave the i350";
		EXPECT_EQ(got[1].size(), in_each) << "only forwarded frames leave the 40 GbE port";
		EXPECT_EQ(i350_rx, in_each);
		EXPECT_EQ(i350_tx, got[0].size());
		EXPECT_EQ(i40e_rx, in_each);
		EXPECT_EQ(i40e_tx, got[1].size());
		ASSERT_EQ(st_ret[0], 0);
		EXPECT_EQ(st[0].ipackets, i350_rx);
		EXPECT_EQ(st[0].opackets, i350_tx);
		ASSERT_EQ(st_ret[1], 0);
		EXPECT_EQ(st[1].ipackets, i40e_rx);
		EXPECT_EQ(st[1].opackets, i40e_tx);
		/* Bytes without the check sequence, as the wire carried them. */
		uint64_t in_bytes = 0, out_bytes = 0;
		for (const auto &[i, f] : sent)
			if (i == 1)
				in_bytes += f.size();
		for (const Frame &f : got[1])
			out_bytes += f.size();
		EXPECT_EQ(st[1].ibytes, in_bytes);
		EXPECT_EQ(st[1].obytes, out_bytes);
	}

	std::unique_ptr<ovx_test::ModelBoard> board_;
	E1000Card *i350_ = nullptr;
	std::unique_ptr<I40eCard> i40e_;
};

TEST_F(RovanI40eModel, ForwardsBetweenAnI350AndA40GbEPortOverTaps)
{
	ASSERT_EQ(ovx_test::enter_net_namespace(), 0);
	std::unique_ptr<TapBackend> tap[2];
	std::unique_ptr<TapPeer> peer[2];
	for (unsigned p = 0; p < 2; p++) {
		const std::string name = "rvi" + std::to_string(p);
		tap[p] = std::make_unique<TapBackend>(name);
		ASSERT_TRUE(tap[p]->ok()) << name;
		ASSERT_TRUE(link_up(name)) << name;
		peer[p] = std::make_unique<TapPeer>(name);
		ASSERT_TRUE(peer[p]->ok()) << name;
	}
	auto &i350 = i350_->port(0).data();
	auto &i40e = i40e_->function(0).data();
	i350.set_backend(tap[0].get());
	i40e.set_backend(tap[1].get());
	i350.start();
	i40e.start();
	forward({[&](unsigned p, const Frame &f) { peer[p]->send(f); },
		 [&](unsigned p, std::vector<Frame> *into) { peer[p]->drain(into); }});
	i350.stop();
	i40e.stop();
	i350.set_backend(nullptr);
	i40e.set_backend(nullptr);
}

/* The same without a kernel: frames injected into and captured from the
 * models' own back ends. */
TEST_F(RovanI40eModel, ForwardsBetweenAnI350AndA40GbEPortInMemory)
{
	auto &i350 = i350_->port(0).data();
	auto &i40e = i40e_->function(0).data();
	CaptureBackend *wire[2] = {&i350.capture(), &i40e.capture()};
	i350.start();
	i40e.start();
	forward({[&](unsigned p, const Frame &f) { wire[p]->inject(f); },
		 [&](unsigned p, std::vector<Frame> *into) {
			 /* The model's lock guards its capture list. */
			 std::lock_guard<std::recursive_mutex> g(p == 0 ? i350_->port(0).fn().regs().lock()
									 : i40e_->function(0).regs().lock());
			 while (!wire[p]->captured.empty()) {
				 into->push_back(wire[p]->captured.front());
				 wire[p]->captured.pop_front();
			 }
		 }});
	i350.stop();
	i40e.stop();
}

} // namespace
