/*
 * eth_pfe ports on the zeda board's engine: probe from the device tree
 * ("intf", the interface count), MTU against the SoC revision, the link
 * through "/dev/pfe_us_cdev" or without it, restart and release, the
 * packet-type list, and interrupt mode. No hugepages, no root.
 */
#include <stdlib.h>
#include <sys/eventfd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "ovx_bus_vdev.h"
#include "ovx_devfile.h"
#include "pfe_board.h"

namespace {

using namespace pfe_test;
using namespace ovx::pfe;
using PfePort = PfeBoard;

// With no intf given, the ports take gem ids 0 and 1 in probe order, so port p must report
// if_index p and a MAC address ending in p. A third device finds both ids taken: its probe returns
// -EINVAL, names the limit in the log and leaves the port count at 2.
TEST_F(PfePort, PortsWithoutIntfTakeGemIdsInOrderUpToTheInterfaceCount)
{
	ASSERT_TRUE(boot({"eth_pfe0", "eth_pfe1"}));
	ASSERT_EQ(ovx_eth_dev_count(), 2u);
	ASSERT_NE(g_pfe, nullptr);
	for (uint16_t p = 0; p < 2; p++) {
		ovx_eth_dev_info info{};
		ovx_eth_dev_info_get(p, &info);
		EXPECT_EQ(info.if_index, p);
		EXPECT_EQ(info.max_rx_pktlen, 10258u);
		EXPECT_EQ(info.min_rx_bufsize, 64u);
		uint8_t mac[6];
		port_mac(p, mac);
		const uint8_t want[6] = {0x00, 0x0A, 0x0B, 0x0C, 0x0D, uint8_t(p)};
		EXPECT_EQ(memcmp(mac, want, 6), 0) << "the tree's local-mac-address";
	}
	LogCapture log;
	EXPECT_EQ(ovx_vdev_init("eth_pfe2", ""), -EINVAL);
	EXPECT_NE(log.text().find("PPFE 2 dev already created Max is 2"), std::string::npos) << log.text();
	EXPECT_EQ(ovx_eth_dev_count(), 2u);
}

TEST_F(PfePort, IntfPicksTheGemIdAndBadValuesFailTheProbe)
{
	ASSERT_TRUE(boot({"eth_pfe0,intf=1"}));
	ASSERT_EQ(ovx_eth_dev_count(), 1u);
	// This is the only port, yet its private data sits in slot 1: eth_priv is indexed by the gem
	// id, not by the order of probing.
	EXPECT_EQ(g_pfe->eth_priv[1] != nullptr, true);
	EXPECT_EQ(g_pfe->eth_priv[1]->id, 1);
	struct Row {
		const char *args, *message;
	} const rows[] = {
		{"intf=-1", "argument has to be positive."},
		{"intf=abc", "invalid value \"abc\" for intf"},
		{"intf=1x", "invalid value \"1x\" for intf"},
		{"intf=", "Cannot parse arguments"},
		{"intf=1", "already has a port"},
		{"intf=7", "Requested intf (gemid) 7 not supported Max is 2"},
	};
	// The rows run while gem id 1 is in use, which is what makes "intf=1" a duplicate, whereas 7
	// fails on the range. "1x" must be refused whole and not read as 1. All rows reuse one device
	// name, so a refusal must also leave that name free for the next row to reach its own message.
	for (const Row &r : rows) {
		LogCapture log;
		EXPECT_LT(ovx_vdev_init("eth_pfe9", r.args), 0) << r.args;
		EXPECT_NE(log.text().find(r.message), std::string::npos) << r.args << ": " << log.text();
	}
	EXPECT_EQ(ovx_vdev_init("eth_pfe9", "other=1"), -EINVAL) << "an unknown key";
	EXPECT_EQ(ovx_eth_dev_count(), 1u) << "a refused port leaves the others";
	EXPECT_NE(g_pfe, nullptr);
}

TEST_F(PfePort, NegativeIntfOnTheFirstProbeLeavesNoRecord)
{
	// Booting with no device makes the next probe the first one, which has to set up the shared
	// g_pfe record itself.
	ASSERT_TRUE(boot({}));
	EXPECT_EQ(ovx_vdev_init("eth_pfe0", "intf=-1"), -EINVAL);
	EXPECT_EQ(g_pfe, nullptr);
	EXPECT_EQ(ovx_vdev_init("eth_pfe0", "intf=5"), -EINVAL);
	EXPECT_EQ(g_pfe, nullptr) << "a failed first probe releases what it created";
	EXPECT_EQ(pfe().cbus().mappings(), 0u);
	// A plain probe after the two refusals shows that they left nothing behind that would block a
	// later port.
	EXPECT_EQ(ovx_vdev_init("eth_pfe0", ""), 0);
	EXPECT_NE(g_pfe, nullptr);
}

TEST_F(PfePort, MtuSetsTheMaximumFrame)
{
	ASSERT_TRUE(boot({"eth_pfe0"}));
	// The register at 0x200084 keeps the longest accepted frame in the 14 bits from bit 16, hence
	// the shift and mask below.
	const uint32_t rc = 0x200000 + 0x84;
	EXPECT_EQ((pfe().regs().get(rc) >> 16) & 0x3FFF, 1536u) << "1536-byte reception at probe";
	// The driver adds 18 bytes to the MTU, 14 of Ethernet header and 4 of CRC: 1500 gives 1518 and
	// 9000 gives 9018.
	EXPECT_EQ(ovx_eth_dev_set_mtu(0, 1500), 0);
	EXPECT_EQ((pfe().regs().get(rc) >> 16) & 0x3FFF, 1518u);
	EXPECT_EQ(ovx_eth_dev_set_mtu(0, 9000), 0);
	EXPECT_EQ((pfe().regs().get(rc) >> 16) & 0x3FFF, 9018u);
	// The port reports a longest frame of 10258 bytes, which is 10240 + 18, so 10241 is one byte
	// too many. The refusal must leave the register at its last good value.
	EXPECT_NE(ovx_eth_dev_set_mtu(0, 10241), 0);
	EXPECT_EQ((pfe().regs().get(rc) >> 16) & 0x3FFF, 9018u);
}

TEST_F(PfePort, FirstRevisionSocRefusesAnMtuAbove1878)
{
	// The revision has to be chosen before boot, because the driver picks it up into pfe_svr while
	// the port comes up.
	topo.soc_id = SOC_REV1;
	ASSERT_TRUE(boot({"eth_pfe0"}));
	EXPECT_EQ(pfe_svr, SOC_REV1);
	// The MTU limit of this revision follows from this length: 1896 - 18 = 1878.
	EXPECT_EQ(pfe().regs().get(0x200000 + 0x1B0), 1896u) << "truncation on the first revision";
	LogCapture log;
	EXPECT_NE(ovx_eth_dev_set_mtu(0, 1879), 0);
	EXPECT_NE(log.text().find("Max supported MTU on Rev1 is 1878"), std::string::npos) << log.text();
	EXPECT_EQ(ovx_eth_dev_set_mtu(0, 1878), 0);
	EXPECT_NE(ovx_eth_dev_set_mtu(0, 10241), 0);
}

// Calls the driver's own operation to see its return value: 0 when the link differs from the
// recorded state, -1 when nothing changed.
int link_update(uint16_t port)
{
	ovx_eth_dev *dev = &ovx_eth_devices[port];
	return dev->dev_ops->link_update(dev, 0);
}

TEST_F(PfePort, LinkFollowsTheCharacterDevice)
{
	ASSERT_TRUE(boot({"eth_pfe0", "eth_pfe1"}));
	EXPECT_EQ(link_update(1), 0);
	ovx_eth_link l;
	ovx_eth_link_get_nowait(1, &l);
	EXPECT_EQ(l.link_status, 1);
	EXPECT_EQ(l.link_speed, 1000u);
	EXPECT_EQ(link_update(1), -1) << "no change";
	pfe().set_link(1, false);
	EXPECT_EQ(link_update(1), 0);
	ovx_eth_link_get_nowait(1, &l);
	EXPECT_EQ(l.link_status, 0);
	/* The getter asks the driver: MAC 0's link is still up. */
	ovx_eth_link_get_nowait(0, &l);
	EXPECT_EQ(l.link_status, 1);
}

TEST_F(PfePort, WithoutTheCharacterDeviceTheLinkReadsUpOnce)
{
	// The start-up is done step by step here because the character device must be withdrawn after
	// the board exists but before the port is probed.
	ASSERT_TRUE(start());
	ASSERT_EQ(ovx_devfile_unclaim("/dev/pfe_us_cdev"), 0);
	ASSERT_EQ(ovx_mem_set_made_up_iova(IOVA_BASE), 0);
	ovx_test::EalArgs eal;
	eal.no_huge().mem_mb(256);
	ASSERT_GE(eal.init(), 0);
	LogCapture log;
	ASSERT_EQ(ovx_vdev_init("eth_pfe0", ""), 0);
	EXPECT_NE(log.text().find("Link status update will not be available."), std::string::npos) << log.text();
	EXPECT_EQ(g_pfe->eth_priv[0]->link_fd, -1);
	// Without the device the link is taken as up, so the first update records a change and later
	// ones find the same state.
	EXPECT_EQ(link_update(0), 0);
	EXPECT_EQ(link_update(0), -1);
	EXPECT_EQ(link_update(0), -1);
}

TEST_F(PfePort, RestartKeepsTheClientAndDropsWhatArrivedWhileStopped)
{
	ASSERT_TRUE(boot({"eth_pfe0"}));
	ovx_mempool *mp = pool("p0");
	ASSERT_NE(mp, nullptr);
	ASSERT_TRUE(port_up(0, mp));
	// Counted with the port already up, so the buffers held by the receive ring are left out. Five
	// stale frames lost at restart would show as a count five lower.
	const unsigned avail = ovx_mempool_avail_count(mp);
	hif_client *client = g_pfe->clients[0];
	ASSERT_NE(client, nullptr);
	ovx_eth_dev_stop(0);
	/* Frames reach the ring while the port is stopped (its MAC on). */
	gemac_enable(g_pfe->eth_priv[0]->EMAC_baseaddr);
	uint8_t mac[6];
	port_mac(0, mac);
	for (unsigned i = 0; i < 5; i++)
		pfe().gemac(0).capture().inject(corpus_frame(mac, 100, 0, false, i));
	pfe().gemac(0).pump();
	// The HIF ring is emptied by hand, since a burst on the stopped port returns nothing. This
	// moves the five frames on to the client, where the restart has to find and free them.
	EXPECT_EQ(pfe_hif_rx_process(g_pfe, 64), 5);
	ovx_mbuf *pkts[8];
	EXPECT_EQ(ovx_eth_rx_burst(0, 0, pkts, 8), 0) << "a stopped port receives nothing";
	ASSERT_EQ(ovx_eth_dev_start(0), 0);
	EXPECT_EQ(g_pfe->clients[0], client) << "registered once";
	EXPECT_EQ(ovx_eth_rx_burst(0, 0, pkts, 8), 0) << "the stale frames were freed at start";
	EXPECT_EQ(ovx_mempool_avail_count(mp), avail);
	pfe().gemac(0).capture().inject(corpus_frame(mac, 100, 0, false, 9));
	unsigned got = 0;
	// The bounded retry gives the frame time to come through, and a lost one fails the check below
	// instead of hanging the test.
	for (int i = 0; i < 100 && got == 0; i++)
		got = ovx_eth_rx_burst(0, 0, pkts, 8);
	ASSERT_EQ(got, 1u);
	ovx_pktmbuf_free(pkts[0]);
}

TEST_F(PfePort, TheLastPortToCloseStopsTheHifAndFreesTheRecord)
{
	ASSERT_TRUE(boot({"eth_pfe0", "eth_pfe1"}));
	ovx_mempool *mp = pool("p0");
	ASSERT_TRUE(port_up(0, mp));
	ASSERT_TRUE(port_up(1, mp));
	// Both ports share one HIF receive ring, so bringing up the second takes no further 64
	// buffers: 2047 - 64 = 1983 remain.
	const unsigned avail = ovx_mempool_avail_count(mp);
	EXPECT_EQ(avail, 2047u - 64) << "the ring holds 64 buffers";
	ovx_eth_dev_close(1);
	ASSERT_NE(g_pfe, nullptr);
	EXPECT_EQ(g_pfe->hif.setuped, 1) << "the HIF runs for port 0";
	EXPECT_EQ(g_pfe->clients[1], nullptr) << "the gone port's client leaves the HIF";
	// The receive control register reads 5 while the HIF runs. Closing one of two ports must not
	// touch it; only the last close brings it to 0.
	EXPECT_EQ(pfe().regs().get(0x280000 + 0x20), 5u);
	ovx_eth_dev_close(0);
	EXPECT_EQ(g_pfe, nullptr);
	EXPECT_EQ(pfe().regs().get(0x280000 + 0x20), 0u) << "receive stopped";
	EXPECT_EQ(pfe().cbus().mappings(), 0u) << "the CBUS unmapped";
	EXPECT_EQ(board().mem_mappings(), 0u);
	EXPECT_EQ(ovx_mempool_avail_count(mp), 2047u) << "every buffer back";
}

TEST_F(PfePort, PacketTypesOnlyWhileReceiving)
{
	ASSERT_TRUE(boot({"eth_pfe0"}));
	// The mask admits every type and the array has room for 16, so the 8 below is the driver's
	// whole list and a 0 comes from the port's state.
	uint32_t pt[16];
	EXPECT_EQ(ovx_eth_dev_get_supported_ptypes(0, OVX_PTYPE_ALL_MASK, pt, 16), 0) << "not started";
	ASSERT_TRUE(port_up(0, pool("p0")));
	EXPECT_EQ(ovx_eth_dev_get_supported_ptypes(0, OVX_PTYPE_ALL_MASK, pt, 16), 8);
	ovx_eth_dev_stop(0);
	EXPECT_EQ(ovx_eth_dev_get_supported_ptypes(0, OVX_PTYPE_ALL_MASK, pt, 16), 0) << "stopped";
}

TEST_F(PfePort, InterruptModeWakesOnTheEventDescriptor)
{
	// Must be set before boot, as the probe decides on interrupt mode and creates the epoll
	// descriptor checked below.
	setenv("PPFE_INTR_SUPPORT", "1", 1);
	ASSERT_TRUE(boot({"eth_pfe0"}));
	ASSERT_GE(g_pfe->hif.epoll_fd, 0);
	ASSERT_TRUE(port_up(0, pool("p0")));
	ovx_mbuf *pkts[8];
	/* Nothing waiting: the burst re-arms and waits its millisecond. */
	EXPECT_EQ(ovx_eth_rx_burst(0, 0, pkts, 8), 0);
	uint8_t mac[6];
	port_mac(0, mac);
	pfe().gemac(0).capture().inject(corpus_frame(mac, 200, 2, false, 1));
	pfe().gemac(0).pump();
	EXPECT_EQ(pfe().interrupts(), 1u) << "signalled while enabled and re-armed";
	unsigned got = 0;
	// The loop ends at the first frame, so no empty burst follows it and the interrupt is not
	// armed again. The last check relies on this.
	for (int i = 0; i < 10 && got == 0; i++)
		got = ovx_eth_rx_burst(0, 0, pkts, 8);
	ASSERT_EQ(got, 1u);
	ovx_pktmbuf_free(pkts[0]);
	pfe().gemac(0).capture().inject(corpus_frame(mac, 200, 2, false, 2));
	pfe().gemac(0).pump();
	EXPECT_EQ(pfe().interrupts(), 1u) << "not re-armed since";
	// The environment belongs to the whole process, and a later test would otherwise boot in
	// interrupt mode.
	unsetenv("PPFE_INTR_SUPPORT");
}

} // namespace
