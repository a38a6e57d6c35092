/*
 * The 82599 PF with two VFs through the runtime's scan: "net_ixgbe" takes
 * the PF, "net_ixgbe_vf" each VF function, and the VF's reset handshake at
 * probe goes through the live PF host (the PF's mailbox interrupt). Then
 * the VF port's configure, start and stop; frames both ways through VF 0
 * on the PF's queues of its pool, with the pools' checks (enables, VLAN
 * insert, anti-spoofing, local switch, VLAN pools); the PF's ping on the
 * VF's mailbox vector; and a removal while the VF's callback runs.
 */
#include <errno.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ixgbe_model_regs.h"
#include "ixgbe_regs.h"
#include "ovx_dev.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "ovx_pmd_ixgbe.h"
#include "ovx_test_env.h"
#include "ovx_test_wait.h"
#include "test_ixgbe_sriov_world.h"

namespace {

using ovx_test::IxgbeSriovWorld;

IxgbeSriovWorld *const g_world = IxgbeSriovWorld::install();

class IxgbeSriovScan : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(g_world->up) << g_world->why;
	}
	ovx::model::RegFile &pf() { return g_world->card->function(0).regs(); }
};

TEST_F(IxgbeSriovScan, PfAndVfsProbedAndTheHandshakeServed)
{
	const uint16_t pf_port = IxgbeSriovWorld::port(IxgbeSriovWorld::PF);
	ASSERT_NE(pf_port, UINT16_MAX);
	ovx_eth_dev_info info{};
	ovx_eth_dev_info_get(pf_port, &info);
	EXPECT_STREQ(info.driver_name, "net_ixgbe");
	for (unsigned v = 0; v < 2; v++) {
		const char *name = v == 0 ? IxgbeSriovWorld::VF0 : IxgbeSriovWorld::VF1;
		const uint16_t port = IxgbeSriovWorld::port(name);
		ASSERT_NE(port, UINT16_MAX) << name;
		ovx_eth_dev_info_get(port, &info);
		EXPECT_STREQ(info.driver_name, "net_ixgbe_vf") << name;

		/* The handshake gave the VF the PF's locally administered address,
		 * which the PF host holds in entry rar_count - 1 - v with pool v:
		 * the image's storage address took entry 127 and lowered the
		 * count, so VF v is at 126 - v. */
		ovx_ether_addr mac{};
		ovx_eth_macaddr_get(port, &mac);
		EXPECT_EQ(mac.addr_bytes[0] & 0x3, 0x2) << name << ": locally administered unicast";
		const uint32_t entry = 126 - v;
		const uint32_t ral = pf().get(IXGBE_RAL(entry)), rah = pf().get(IXGBE_RAH(entry));
		EXPECT_TRUE(rah & IXGBE_RAH_AV) << name;
		uint8_t held[6];
		for (unsigned i = 0; i < 4; i++)
			held[i] = uint8_t(ral >> (8 * i));
		held[4] = uint8_t(rah);
		held[5] = uint8_t(rah >> 8);
		EXPECT_EQ(memcmp(held, mac.addr_bytes, 6), 0) << name;
		EXPECT_EQ(pf().get(IXGBE_MAC_POOL_SEL_LO(entry)), 1u << v) << name << ": pool v alone";
		EXPECT_EQ(pf().get(IXGBE_MAC_POOL_SEL_HI(entry)), 0u) << name;
	}
	/* With its VFs active the PF cannot be reset under them. */
	EXPECT_EQ(ovx_eth_dev_reset(pf_port), -ENOTSUP);
	EXPECT_TRUE(pf().get(IXGBE_RAH(126)) & IXGBE_RAH_AV) << "VF 0's entry kept";
}

TEST_F(IxgbeSriovScan, VfPortConfigureStartStop)
{
	const uint16_t port = IxgbeSriovWorld::port(IxgbeSriovWorld::VF0);
	ASSERT_NE(port, UINT16_MAX);
	ovx_mempool *mp = ovx_pktmbuf_pool_create("ixgbe_sriov_pool", 1023, 0, 0, 2176, 0);
	ASSERT_NE(mp, nullptr);
	ovx_eth_conf conf{};
	ASSERT_EQ(ovx_eth_dev_configure(port, 1, 1, &conf), 0);
	ASSERT_EQ(ovx_eth_rx_queue_setup(port, 0, 128, 0, nullptr, mp), 0);
	ASSERT_EQ(ovx_eth_tx_queue_setup(port, 0, 128, 0, nullptr), 0);
	EXPECT_EQ(ovx_eth_dev_start(port), 0);
	ovx_eth_link link{};
	ovx_eth_link_get_nowait(port, &link);
	EXPECT_EQ(link.link_status, OVX_ETH_LINK_UP) << "VFLINKS shows the PF's link";
	EXPECT_EQ(link.link_speed, OVX_ETH_SPEED_NUM_10G);
	ovx_eth_dev_stop(port);
	ovx_mempool_free(mp);
}

/* The PF and VF 0 started, one queue pair each; frames to and from them. */
class IxgbeSriovFrames : public IxgbeSriovScan {
protected:
	void SetUp() override
	{
		IxgbeSriovScan::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		mp_ = ovx_pktmbuf_pool_create("ixgbe_sriov_frames", 2047, 0, 0, 2176, 0);
		ASSERT_NE(mp_, nullptr);
		pf_port_ = IxgbeSriovWorld::port(IxgbeSriovWorld::PF);
		vf_port_ = IxgbeSriovWorld::port(IxgbeSriovWorld::VF0);
		ASSERT_NO_FATAL_FAILURE(start(pf_port_));
		ASSERT_NO_FATAL_FAILURE(start(vf_port_, OVX_ETH_RX_OFFLOAD_VLAN_FILTER));
		ovx_eth_macaddr_get(pf_port_, &pf_mac_);
		ovx_eth_macaddr_get(vf_port_, &vf_mac_);
		wire().captured.clear();
	}
	void TearDown() override
	{
		ovx_eth_dev_stop(vf_port_);
		ovx_eth_dev_stop(pf_port_);
		ovx_mempool_free(mp_);
	}
	void start(uint16_t port, uint64_t rx_offloads = 0)
	{
		ovx_eth_conf conf{};
		conf.rxmode.offloads = rx_offloads;
		conf.rxmode.ignore_offload_bitfield = 1;
		ASSERT_EQ(ovx_eth_dev_configure(port, 1, 1, &conf), 0);
		ASSERT_EQ(ovx_eth_rx_queue_setup(port, 0, 128, 0, nullptr, mp_), 0);
		ASSERT_EQ(ovx_eth_tx_queue_setup(port, 0, 128, 0, nullptr), 0);
		ASSERT_EQ(ovx_eth_dev_start(port), 0);
	}
	ovx::model::CaptureBackend &wire() { return g_world->card->function(0).data().capture(); }
	static ovx::model::Frame frame(const uint8_t *dst, const uint8_t *src)
	{
		ovx::model::Frame f(60, 0);
		memcpy(f.data(), dst, 6);
		memcpy(f.data() + 6, src, 6);
		f[12] = 0x88; /* a local experimental type */
		f[13] = 0xB5;
		return f;
	}
	/* Frames the port's queue 0 holds (freed). */
	unsigned received(uint16_t port)
	{
		ovx_mbuf *pkts[8];
		const uint16_t n = ovx_eth_rx_burst(port, 0, pkts, 8);
		for (uint16_t i = 0; i < n; i++)
			ovx_pktmbuf_free(pkts[i]);
		return n;
	}
	/* Sends `f` from the VF's queue 0: true when the port took it. */
	bool vf_send(const ovx::model::Frame &f)
	{
		ovx_mbuf *m = ovx_pktmbuf_alloc(mp_);
		if (m == nullptr)
			return false;
		memcpy(ovx_pktmbuf_append(m, uint16_t(f.size())), f.data(), f.size());
		if (ovx_eth_tx_burst(vf_port_, 0, &m, 1) == 1)
			return true;
		ovx_pktmbuf_free(m);
		return false;
	}

	ovx_mempool *mp_ = nullptr;
	uint16_t pf_port_ = UINT16_MAX, vf_port_ = UINT16_MAX;
	ovx_ether_addr pf_mac_{}, vf_mac_{};
};

TEST_F(IxgbeSriovFrames, ReceivedByThePoolOfTheAddress)
{
	/* The VF's start after the PF's reset was answered: in SR-IOV's MSI-X
	 * mode without queue interrupts the mailbox cause still has its vector. */
	EXPECT_EQ((pf().get(ovx::model::x82599::IVAR_MISC) >> 8) & 0xFF, ovx::model::x82599::IVAR_VALID);
	const uint8_t peer[6] = {0x02, 0x55, 0x55, 0x55, 0x55, 0x01};
	wire().inject(frame(vf_mac_.addr_bytes, peer));
	g_world->card->function(0).data().pump();
	EXPECT_EQ(received(vf_port_), 1u) << "the VF's address is its pool's";
	EXPECT_EQ(received(pf_port_), 0u);

	wire().inject(frame(pf_mac_.addr_bytes, peer));
	g_world->card->function(0).data().pump();
	EXPECT_EQ(received(pf_port_), 1u) << "the PF's address is the default pool's";
	EXPECT_EQ(received(vf_port_), 0u);

	/* A disabled pool takes nothing. */
	ASSERT_EQ(ovx_pmd_ixgbe_set_vf_rx(pf_port_, 0, 0), 0);
	wire().inject(frame(vf_mac_.addr_bytes, peer));
	g_world->card->function(0).data().pump();
	EXPECT_EQ(received(vf_port_), 0u);
	EXPECT_EQ(received(pf_port_), 0u);
	ASSERT_EQ(ovx_pmd_ixgbe_set_vf_rx(pf_port_, 0, 1), 0);
}

TEST_F(IxgbeSriovFrames, SentOnThePfsWireWithThePoolsChecks)
{
	const uint8_t peer[6] = {0x02, 0x55, 0x55, 0x55, 0x55, 0x01};
	const uint8_t foreign[6] = {0x02, 0x66, 0x66, 0x66, 0x66, 0x01};
	ASSERT_TRUE(vf_send(frame(peer, vf_mac_.addr_bytes)));
	ASSERT_EQ(wire().captured.size(), 1u) << "the VF's frame leaves on the PF's wire";
	EXPECT_EQ(wire().captured[0], frame(peer, vf_mac_.addr_bytes));

	/* Anti-spoofing off (start's setting): a foreign source goes out. */
	ovx::model::RegFile &regs = pf();
	regs.get(ovx::model::x82599::SSVPC);
	ASSERT_TRUE(vf_send(frame(peer, foreign)));
	EXPECT_EQ(wire().captured.size(), 2u);
	ASSERT_EQ(ovx_pmd_ixgbe_set_vf_mac_anti_spoof(pf_port_, 0, 1), 0);
	ASSERT_TRUE(vf_send(frame(peer, foreign)));
	EXPECT_EQ(wire().captured.size(), 2u) << "a foreign source is dropped";
	EXPECT_EQ(regs.get(ovx::model::x82599::SSVPC), 1u) << "and counted";
	ASSERT_TRUE(vf_send(frame(peer, vf_mac_.addr_bytes)));
	EXPECT_EQ(wire().captured.size(), 3u) << "its own source still goes";
	ASSERT_EQ(ovx_pmd_ixgbe_set_vf_mac_anti_spoof(pf_port_, 0, 0), 0);

	/* The pool's default tag, inserted after the addresses. */
	ASSERT_EQ(ovx_pmd_ixgbe_set_vf_vlan_insert(pf_port_, 0, 100), 0);
	ASSERT_TRUE(vf_send(frame(peer, vf_mac_.addr_bytes)));
	ASSERT_EQ(wire().captured.size(), 4u);
	const ovx::model::Frame &tagged = wire().captured[3];
	ASSERT_EQ(tagged.size(), 64u);
	EXPECT_EQ(tagged[12], 0x81);
	EXPECT_EQ(tagged[13], 0x00);
	EXPECT_EQ((tagged[14] << 8 | tagged[15]) & 0xFFF, 100);
	EXPECT_EQ(tagged[16], 0x88);
	ASSERT_EQ(ovx_pmd_ixgbe_set_vf_vlan_insert(pf_port_, 0, 0), 0);

	/* A disabled pool sends nothing. */
	ASSERT_EQ(ovx_pmd_ixgbe_set_vf_tx(pf_port_, 0, 0), 0);
	vf_send(frame(peer, vf_mac_.addr_bytes));
	EXPECT_EQ(wire().captured.size(), 4u);
	ASSERT_EQ(ovx_pmd_ixgbe_set_vf_tx(pf_port_, 0, 1), 0);
}

/* `f` with an 802.1Q tag of `vid` after its addresses. */
ovx::model::Frame tagged(ovx::model::Frame f, uint16_t vid)
{
	const uint8_t tag[4] = {0x81, 0x00, uint8_t(vid >> 8), uint8_t(vid)};
	f.insert(f.begin() + 12, tag, tag + 4);
	return f;
}

TEST_F(IxgbeSriovFrames, LocalSwitchVlanPoolsAndVlanAntiSpoofing)
{
	const uint16_t vf1 = IxgbeSriovWorld::port(IxgbeSriovWorld::VF1);
	ASSERT_NO_FATAL_FAILURE(start(vf1));
	ovx_ether_addr vf1_mac{};
	ovx_eth_macaddr_get(vf1, &vf1_mac);
	const uint8_t peer[6] = {0x02, 0x55, 0x55, 0x55, 0x55, 0x01};

	/* The PF host's start keeps a frame for another pool's address inside. */
	ASSERT_TRUE(vf_send(frame(vf1_mac.addr_bytes, vf_mac_.addr_bytes)));
	EXPECT_EQ(wire().captured.size(), 0u) << "not on the wire";
	EXPECT_EQ(received(vf1), 1u) << "received by VF 1";

	/* VF 0's VLAN 100: its VLVF slot narrows the MAC's pools. */
	ASSERT_EQ(ovx_eth_dev_vlan_filter(vf_port_, 100, 1), 0);
	ovx::model::DataPathBase &dp = g_world->card->function(0).data();
	wire().inject(tagged(frame(vf_mac_.addr_bytes, peer), 100));
	wire().inject(tagged(frame(vf1_mac.addr_bytes, peer), 100));
	wire().inject(tagged(frame(vf1_mac.addr_bytes, peer), 300));
	dp.pump();
	EXPECT_EQ(received(vf_port_), 1u) << "VLAN 100 is VF 0's";
	EXPECT_EQ(received(vf1), 1u) << "VLAN 100 to VF 1's address is no pool's; VLAN 300 has no slot";

	/* VLAN anti-spoofing: a tag of the pool's goes, another is dropped. */
	ovx::model::RegFile &regs = pf();
	regs.get(ovx::model::x82599::SSVPC);
	ASSERT_EQ(ovx_pmd_ixgbe_set_vf_vlan_anti_spoof(pf_port_, 0, 1), 0);
	ASSERT_TRUE(vf_send(tagged(frame(peer, vf_mac_.addr_bytes), 100)));
	ASSERT_TRUE(vf_send(tagged(frame(peer, vf_mac_.addr_bytes), 200)));
	ASSERT_EQ(wire().captured.size(), 1u);
	EXPECT_EQ(wire().captured[0], tagged(frame(peer, vf_mac_.addr_bytes), 100));
	EXPECT_EQ(regs.get(ovx::model::x82599::SSVPC), 1u);
	ASSERT_EQ(ovx_pmd_ixgbe_set_vf_vlan_anti_spoof(pf_port_, 0, 0), 0);
	ASSERT_EQ(ovx_eth_dev_vlan_filter(vf_port_, 100, 0), 0);
	ovx_eth_dev_stop(vf1);
}

int count_event(uint16_t, ovx_eth_event_type, void *arg, void *)
{
	static_cast<std::atomic<int> *>(arg)->fetch_add(1);
	return 0;
}

TEST_F(IxgbeSriovFrames, PfPingReachesTheVfsMailboxVector)
{
	using namespace std::chrono_literals;
	ovx::model::RegFile &vf = g_world->card->vf(0).regs();
	EXPECT_EQ(vf.get(ovx::model::x82599::VTIVAR_MISC) & 0xFF, ovx::model::x82599::VTIVAR_VALID)
		<< "the VF's start maps its mailbox cause to vector 0";
	std::atomic<int> resets{0};
	ASSERT_EQ(ovx_eth_dev_callback_register(vf_port_, OVX_ETH_EVENT_INTR_RESET, count_event, &resets), 0);
	/* After the PF's stop no VF is clear to send: the ping is the bare
	 * control message, which the VF port reports as a reset to handle. */
	ovx_eth_dev_stop(pf_port_);
	ASSERT_EQ(ovx_pmd_ixgbe_ping_vf(pf_port_, 0), 0);
	EXPECT_TRUE(ovx_test::wait_for([&] { return resets.load() == 1; }, 2s))
		<< "the VF's interrupt thread saw the ping";
	ovx_eth_dev_callback_unregister(vf_port_, OVX_ETH_EVENT_INTR_RESET, count_event, &resets);
}

/* The VF's interrupt callback is running (its reset event is being handled)
 * when the port is removed: the removal waits for it, as the callback uses
 * the port's records. Last in the program: VF 1 goes. */
std::atomic<bool> g_entered{false}, g_left{false};

int slow_reset_event(uint16_t, ovx_eth_event_type, void *, void *)
{
	g_entered = true;
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	g_left = true;
	return 0;
}

TEST_F(IxgbeSriovScan, RemovalWaitsForTheRunningInterruptCallback)
{
	using namespace std::chrono_literals;
	const uint16_t pf_port = IxgbeSriovWorld::port(IxgbeSriovWorld::PF);
	const uint16_t vf1 = IxgbeSriovWorld::port(IxgbeSriovWorld::VF1);
	ASSERT_NE(vf1, UINT16_MAX);
	ovx_mempool *mp = ovx_pktmbuf_pool_create("ixgbe_sriov_removal", 1023, 0, 0, 2176, 0);
	ASSERT_NE(mp, nullptr);
	for (uint16_t port : {pf_port, vf1}) {
		ovx_eth_conf conf{};
		ASSERT_EQ(ovx_eth_dev_configure(port, 1, 1, &conf), 0);
		ASSERT_EQ(ovx_eth_rx_queue_setup(port, 0, 128, 0, nullptr, mp), 0);
		ASSERT_EQ(ovx_eth_tx_queue_setup(port, 0, 128, 0, nullptr), 0);
		ASSERT_EQ(ovx_eth_dev_start(port), 0); /* the VF's start maps its mailbox vector */
	}
	ASSERT_EQ(ovx_eth_dev_callback_register(vf1, OVX_ETH_EVENT_INTR_RESET, slow_reset_event, nullptr), 0);
	ovx_eth_dev_stop(pf_port); /* no VF clear to send: a bare ping */
	ASSERT_EQ(ovx_pmd_ixgbe_ping_vf(pf_port, 1), 0);
	ASSERT_TRUE(ovx_test::wait_for([] { return g_entered.load(); }, 2s));
	EXPECT_EQ(ovx_eal_hotplug_remove("pci", IxgbeSriovWorld::VF1), 0);
	EXPECT_TRUE(g_left.load()) << "the port went while its callback still ran";
	EXPECT_EQ(IxgbeSriovWorld::port(IxgbeSriovWorld::VF1), UINT16_MAX);
	ovx_mempool_free(mp);
}

} // namespace
