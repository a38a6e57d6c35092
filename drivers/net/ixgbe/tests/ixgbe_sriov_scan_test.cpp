/*
 * The 82599 PF with two VFs through the runtime's scan: "net_ixgbe" takes
 * the PF, "net_ixgbe_vf" each VF function, and the VF's reset handshake at
 * probe goes through the live PF host (the PF's mailbox interrupt). Then
 * the VF port's configure, start and stop.
 */
#include <errno.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "ixgbe_regs.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "ovx_test_env.h"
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

} // namespace
