/*
 * The 10 GbE port on an 82598 (0x10C6, the nl PHY with an SR module) and
 * an X540 (0x1528) card, probed through the fake PCI tree and UIO, every
 * wait on the virtual clock: the probe's MAC and PHY, the station address,
 * device information, and a configuration of one queue each way. The
 * variants have no data path: no start.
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
using ovx::model::Ixgbe82599Card;

constexpr const char *M82598 = "0000:05:00.0";
constexpr const char *X540 = "0000:06:00.0";

struct World : ovx_test::ModelWorld {
	Ixgbe82599Card *m82598 = nullptr, *x540 = nullptr;

	bool build(ovx_test::ModelBoard &board) override
	{
		m82598 = &board.add<Ixgbe82599Card>(M82598, 50, ovx::model::IxgbeImageOptions(), uint16_t(0x10C6));
		x540 = &board.add<Ixgbe82599Card>(X540, 52, ovx::model::IxgbeImageOptions(), uint16_t(0x1528));
		if (!m82598->ok() || !x540->ok() || m82598->function(0).variant() == nullptr ||
		    x540->function(0).variant() == nullptr) {
			why = "the cards' functions were not made";
			return false;
		}
		for (unsigned f = 0; f < 2; f++)
			ovx::model::sfp_module(*m82598->function(f).variant()->module(), ovx::model::SfpKind::sr,
					       IXGBE_SFF_VENDOR_OUI_MAKER);
		m82598->function(0).fn().set_strict(0, true);
		x540->function(0).fn().set_strict(0, true);
		return true;
	}
};
World *const g_world = ovx_test::ModelWorld::install<World>();

uint16_t port_of(const char *name)
{
	uint16_t id = 0;
	return ovx_eth_dev_get_port_by_name(name, &id) == 0 ? id : UINT16_MAX;
}

class IxgbeVariantPort : public testing::TestWithParam<const char *> {
protected:
	void SetUp() override
	{
		OVX_TEST_REQUIRE_HUGEPAGES();
		ASSERT_NE(g_world, nullptr);
		ASSERT_TRUE(g_world->up) << g_world->why;
		clock_ = std::make_unique<ovx::model::VirtualClock>();
	}
	void TearDown() override
	{
		if (mp_ != nullptr)
			ovx_mempool_free(mp_);
		clock_.reset();
	}
	std::unique_ptr<ovx::model::VirtualClock> clock_;
	ovx_mempool *mp_ = nullptr;
};

TEST_P(IxgbeVariantPort, ProbesAndConfigures)
{
	const bool is_82598 = strcmp(GetParam(), M82598) == 0;
	Ixgbe82599Card &card = is_82598 ? *g_world->m82598 : *g_world->x540;
	ovx::model::IxgbeVariantModel &model = *card.function(0).variant();

	/* Probed again under log capture: the MAC type and PHY the layer found. */
	ASSERT_EQ(ovx_eal_hotplug_remove("pci", GetParam()), 0);
	std::string log;
	{
		LogCapture cap;
		ASSERT_EQ(ovx_eal_hotplug_add("pci", GetParam(), ""), 0);
		log = cap.text();
	}
	const uint16_t port = port_of(GetParam());
	ASSERT_NE(port, UINT16_MAX) << log;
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

	mp_ = ovx_pktmbuf_pool_create(is_82598 ? "ixgbe_v8_pool" : "ixgbe_vx_pool", 511, 0, 0, 2176, 0);
	ASSERT_NE(mp_, nullptr);
	ovx_eth_conf conf = {};
	ASSERT_EQ(ovx_eth_dev_configure(port, 1, 1, &conf), 0);
	ASSERT_EQ(ovx_eth_rx_queue_setup(port, 0, 128, 0, nullptr, mp_), 0);
	ASSERT_EQ(ovx_eth_tx_queue_setup(port, 0, 128, 0, nullptr), 0);
	EXPECT_EQ(model.sync(), 0u);
	ovx_eth_dev_close(port);
}

INSTANTIATE_TEST_SUITE_P(Variants, IxgbeVariantPort, testing::Values(M82598, X540),
			 [](const testing::TestParamInfo<const char *> &i) {
				 return std::string(strcmp(i.param, M82598) == 0 ? "m82598" : "x540");
			 });

} // namespace
