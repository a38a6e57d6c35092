/*
 * The 10 GbE port on an 82598 (0x10C6, the nl PHY with an SR module), an
 * X540 (0x1528) and one card of each X550 MAC type (X550 0x1563, X550EM_x
 * KR 0x15AB, X550EM_a KR 0x15C2), probed through the fake PCI tree and UIO,
 * every wait on the virtual clock: the probe's MAC and PHY, the station
 * address, device information, and a configuration of one queue each way;
 * the X550 ports are also started and pass frames both ways on the 10 GbE
 * model's data path.
 */
#include <string.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "../ixgbe_ethdev.h"
#include "ixgbe_model.h"
#include "ixgbe_model_module.h"
#include "ixgbe_model_regs.h"
#include "ixgbe_phy.h"
#include "ixgbe_variant_model.h"
#include "log_capture.h"
#include "model_clock.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "ovx_test_env.h"
#include "test_model_world.h"

namespace {

using namespace ovx::ixgbe;
using ovx::model::Frame;
using ovx::model::Ixgbe82599Card;

// Checks the driver's view of each port against the card model behind it. The cards are built once
// into g_world and shared by the whole run, while PortTest gives each test its own clock and frees
// its pool. A test removes and re-adds its card to capture the probe log, finds the port by PCI
// address, compares the hardware record with the model, then sets the port up and closes it.
constexpr const char *M82598 = "0000:05:00.0";
constexpr const char *X540 = "0000:06:00.0";

// The device id makes the card in World::build; mac and phy are what the probe is expected to
// find.
struct X550Card {
	const char *name;
	uint16_t device;
	ixgbe_mac_type mac;
	u32 phy;
};
// The row number is also the index into World::x550, the test parameter and the key of x550_type,
// so a new row needs the array, the build loop, the instantiation and the names extended with it.
constexpr X550Card X550_CARDS[] = {
	{"0000:07:00.0", 0x1563, IXGBE_MAC_X550, IXGBE_PHY_TYPE_COPPER_10G},
	{"0000:08:00.0", 0x15AB, IXGBE_MAC_X550EM_X, IXGBE_PHY_TYPE_X550EM_KR},
	{"0000:09:00.0", 0x15C2, IXGBE_MAC_X550EM_A, IXGBE_PHY_TYPE_X550EM_KR},
};

struct World : ovx_test::ModelWorld {
	Ixgbe82599Card *m82598 = nullptr, *x540 = nullptr;
	Ixgbe82599Card *x550[3] = {};

	bool build(ovx_test::ModelBoard &board) override
	{
		m82598 = &board.add<Ixgbe82599Card>(M82598, 50, ovx::model::IxgbeImageOptions(), uint16_t(0x10C6));
		x540 = &board.add<Ixgbe82599Card>(X540, 52, ovx::model::IxgbeImageOptions(), uint16_t(0x1528));
		if (!m82598->ok() || !x540->ok() || m82598->function(0).variant() == nullptr ||
		    x540->function(0).variant() == nullptr) {
			// SetUp prints this text when the world is not up.
			why = "the cards' functions were not made";
			return false;
		}
		// With a module it does not know, the 82598's reset stops before the MAC reset, so both
		// functions get an SR module.
		for (unsigned f = 0; f < 2; f++)
			ovx::model::sfp_module(*m82598->function(f).variant()->module(), ovx::model::SfpKind::sr,
					       IXGBE_SFF_VENDOR_OUI_MAKER);
		m82598->function(0).fn().set_strict(0, true);
		x540->function(0).fn().set_strict(0, true);
		for (unsigned i = 0; i < 3; i++) {
			x550[i] = &board.add<Ixgbe82599Card>(X550_CARDS[i].name, int(60 + 2 * i),
							     ovx::model::IxgbeImageOptions(), X550_CARDS[i].device);
			if (!x550[i]->ok() || x550[i]->function(0).variant() == nullptr) {
				why = "the X550 cards' functions were not made";
				return false;
			}
			x550[i]->function(0).fn().set_strict(0, true);
		}
		return true;
	}
};
// Installed during static initialisation, before main; the tests learn from up and why how it
// went.
World *const g_world = ovx_test::ModelWorld::install<World>();

// Gives UINT16_MAX when no port has the name, which callers must check before indexing
// ovx_eth_devices.
uint16_t port_of(const char *name)
{
	uint16_t id = 0;
	return ovx_eth_dev_get_port_by_name(name, &id) == 0 ? id : UINT16_MAX;
}

/* A port's test: the world up, a clock of its own, the pool it made freed. */
template <typename Param> class PortTest : public testing::TestWithParam<Param> {
protected:
	void SetUp() override
	{
		OVX_TEST_REQUIRE_HUGEPAGES();
		// A fatal failure here keeps the test body from running, so the bodies use g_world and its
		// cards unchecked.
		ASSERT_NE(g_world, nullptr);
		ASSERT_TRUE(g_world->up) << g_world->why;
		clock_ = std::make_unique<ovx::model::VirtualClock>();
	}
	void TearDown() override
	{
		// TearDown also runs after an early failure, when the pool may not exist yet.
		if (mp_ != nullptr)
			ovx_mempool_free(mp_);
		clock_.reset();
	}
	std::unique_ptr<ovx::model::VirtualClock> clock_;
	ovx_mempool *mp_ = nullptr;
};

class IxgbeVariantPort : public PortTest<const char *> {};

TEST_P(IxgbeVariantPort, ProbesAndConfigures)
{
	const bool is_82598 = strcmp(GetParam(), M82598) == 0;
	Ixgbe82599Card &card = is_82598 ? *g_world->m82598 : *g_world->x540;
	ovx::model::IxgbeVariantModel &model = *card.function(0).variant();

	/* Probed again under log capture: the MAC type and PHY the layer found. */
	ASSERT_EQ(ovx_eal_hotplug_remove("pci", GetParam()), 0);
	std::string log;
	{
		// The text is copied to log because the capture ends with this block and later failures
		// print it.
		LogCapture cap;
		ASSERT_EQ(ovx_eal_hotplug_add("pci", GetParam(), ""), 0);
		log = cap.text();
	}
	const uint16_t port = port_of(GetParam());
	ASSERT_NE(port, UINT16_MAX) << log;
	// Found as a substring of the log. The PHY is checked only here; the MAC type is checked again
	// in the hardware record.
	const std::string want = is_82598 ? "MAC: 1, PHY: 12" : "MAC: 4, PHY: 3";
	EXPECT_NE(log.find(want), std::string::npos) << log;
	ixgbe_hw *hw = &adapter_of(&ovx_eth_devices[port])->hw;
	EXPECT_EQ(hw->mac.type, is_82598 ? IXGBE_MAC_82598 : IXGBE_MAC_X540);
	ovx_ether_addr mac;
	ovx_eth_macaddr_get(port, &mac);
	const auto station = model.station();
	EXPECT_EQ(memcmp(mac.addr_bytes, station.data(), 6), 0);
	EXPECT_EQ(model.sync(), 0u) << "every resource given back";

	ovx_eth_dev_info info = {};
	ovx_eth_dev_info_get(port, &info);
	EXPECT_EQ(info.max_vmdq_pools, is_82598 ? 16 : 64);
	EXPECT_EQ(info.max_rx_queues, is_82598 ? 64u : 128u);

	// Held in mp_ so that a failed assertion further down still gets the pool freed.
	mp_ = ovx_pktmbuf_pool_create(is_82598 ? "ixgbe_v8_pool" : "ixgbe_vx_pool", 511, 0, 0, 2176, 0);
	ASSERT_NE(mp_, nullptr);
	ovx_eth_conf conf = {};
	ASSERT_EQ(ovx_eth_dev_configure(port, 1, 1, &conf), 0);
	ASSERT_EQ(ovx_eth_rx_queue_setup(port, 0, 128, 0, nullptr, mp_), 0);
	ASSERT_EQ(ovx_eth_tx_queue_setup(port, 0, 128, 0, nullptr), 0);
	EXPECT_EQ(model.sync(), 0u);
	// The receive queue draws on mp_, so the port is closed before TearDown frees the pool. It was
	// never started and needs no stop.
	ovx_eth_dev_close(port);
}

INSTANTIATE_TEST_SUITE_P(Variants, IxgbeVariantPort, testing::Values(M82598, X540),
			 [](const testing::TestParamInfo<const char *> &i) {
				 // Test names allow only letters, digits and underscores, so the PCI address
				 // cannot serve as one.
				 return std::string(strcmp(i.param, M82598) == 0 ? "m82598" : "x540");
			 });

/* The X550 types by index into X550_CARDS. */
class IxgbeX550Port : public PortTest<unsigned> {};

Frame ipv4_frame(uint8_t tag)
{
	Frame f = {0x02, 0, 0, 0, 0, 0x01, 0x02, 0, 0, 0, 0, 0x02, 0x08, 0x00};
	// 14 bytes of Ethernet header and 46 of payload make 60, the shortest Ethernet frame without
	// its 4-byte CRC.
	f.resize(14 + 46, 0);
	// Version 4 with a header of five 32-bit words; the total length of 46 set below covers the
	// rest of the frame.
	f[14] = 0x45;
	f[16] = 0;
	f[17] = 46;
	f[22] = 64;
	f[23] = 17;
	// The last byte tells the frames apart, so a cut or reordered frame shows up.
	f[59] = tag;
	return f;
}

TEST_P(IxgbeX550Port, ProbesConfiguresStartsAndPassesFrames)
{
	const X550Card &c = X550_CARDS[GetParam()];
	Ixgbe82599Card &card = *g_world->x550[GetParam()];
	ovx::model::IxgbeVariantModel &model = *card.function(0).variant();

	/* Probed again under log capture. */
	ASSERT_EQ(ovx_eal_hotplug_remove("pci", c.name), 0);
	std::string log;
	{
		LogCapture cap;
		ASSERT_EQ(ovx_eal_hotplug_add("pci", c.name, ""), 0);
		log = cap.text();
	}
	const uint16_t port = port_of(c.name);
	ASSERT_NE(port, UINT16_MAX) << log;
	ixgbe_hw *hw = &adapter_of(&ovx_eth_devices[port])->hw;
	EXPECT_EQ(hw->mac.type, c.mac) << log;
	EXPECT_EQ(hw->phy.type, c.phy) << log;
	ovx_ether_addr mac;
	ovx_eth_macaddr_get(port, &mac);
	const auto station = model.station();
	EXPECT_EQ(memcmp(mac.addr_bytes, station.data(), 6), 0);
	// Masked to the bits a software release clears: in X540Synchronisation, 0x1FFF released leaves
	// 0x03F0. Those remaining bits are not judged here.
	EXPECT_EQ(model.sync() & 0x1C0F, 0u) << "every resource given back";
	EXPECT_FALSE(model.token_held);

	mp_ = ovx_pktmbuf_pool_create(("ixgbe_x550_pool" + std::to_string(GetParam())).c_str(), 511, 0, 0, 2176, 0);
	ASSERT_NE(mp_, nullptr);
	ovx_eth_conf conf = {};
	conf.rxmode.hw_strip_crc = 1;
	ASSERT_EQ(ovx_eth_dev_configure(port, 1, 1, &conf), 0);
	ASSERT_EQ(ovx_eth_rx_queue_setup(port, 0, 128, 0, nullptr, mp_), 0);
	ASSERT_EQ(ovx_eth_tx_queue_setup(port, 0, 128, 0, nullptr), 0);
	ASSERT_EQ(ovx_eth_dev_start(port), 0) << log;
	// The frames go to a fixed destination, not to the station address read above, so address
	// filtering must not decide whether they arrive.
	ovx_eth_promiscuous_enable(port);
	EXPECT_EQ(model.sync() & 0x1C0F, 0u);
	EXPECT_FALSE(model.token_held);

	/* Frames in. */
	ovx::model::Ixgbe82599DataPath &dp = card.function(0).data();
	for (uint8_t i = 0; i < 4; i++)
		dp.capture().inject(ipv4_frame(i));
	dp.pump();
	ovx_mbuf *pkts[8] = {};
	// Room for eight while four are sent, so a duplicated or stray frame would raise the count.
	const uint16_t n = ovx_eth_rx_burst(port, 0, pkts, 8);
	ASSERT_EQ(n, 4u) << dp.last_drop();
	for (uint16_t i = 0; i < n; i++) {
		EXPECT_EQ(ovx_pktmbuf_mtod(pkts[i], uint8_t *)[59], i);
	}
	/* And out again. */
	dp.capture().captured.clear();
	// The received buffers are sent as they are. The full count matters because the test frees
	// none itself.
	ASSERT_EQ(ovx_eth_tx_burst(port, 0, pkts, n), n);
	dp.pump();
	// Fatal on a mismatch, since the loop below indexes four captured frames.
	ASSERT_EQ(dp.capture().captured.size(), 4u);
	for (uint8_t i = 0; i < 4; i++)
		EXPECT_EQ(dp.capture().captured[i], ipv4_frame(i)) << int(i);

	ovx_eth_dev_stop(port);
	ovx_eth_dev_close(port);
	// The model belongs to the shared card and outlives the port, so it can still be asked after
	// the close.
	EXPECT_EQ(model.sync() & 0x1C0F, 0u);
}

std::string x550_type(const testing::TestParamInfo<unsigned> &i)
{
	// Follows the order of X550_CARDS; each index above 1 gives "x550em_a", so a fourth type would
	// need its own name.
	return i.param == 0 ? "x550" : i.param == 1 ? "x550em_x" : "x550em_a";
}

INSTANTIATE_TEST_SUITE_P(Types, IxgbeX550Port, testing::Values(0u, 1u, 2u), x550_type);

} // namespace
