/*
 * The igb port on the i350 model bound to vfio-pci: the runtime's scan
 * finds the function, the PCI bus sets it up through the VFIO stand-in
 * (container, group, device, BAR 0 mapped from the device's region, the
 * MSI-X table kept out of the mapping), memory is mapped into the
 * container, and the model serves the registers of the region the bus
 * mapped. Receive queues get one MSI-X vector each; a frame the model
 * stores in a queue signals that queue's eventfd and no other, and its DMA
 * is translated through the container's mappings.
 */
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e1000_model.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_core.h"
#include "ovx_interrupts.h"
#include "ovx_mbuf.h"
#include "ovx_test_env.h"
#include "test_model_world.h"
#include "vfio_model.h"

namespace {

using ovx::model::E1000Card;
using ovx::model::E1000Variant;
using ovx::model::Frame;

constexpr const char *ADDR = "0000:0a:00.0";
constexpr int GROUP = 12;
constexpr unsigned QUEUES = 4;

struct World : ovx_test::ModelWorld {
	E1000Card *i350 = nullptr;

	bool build(ovx_test::ModelBoard &board) override
	{
		i350 = &board.e1000(E1000Variant::i350, ADDR, ovx_test::E1000Binding{.iommu_group = GROUP, .bound = 1});
		return true;
	}
};
World *const g_world = ovx_test::ModelWorld::install<World>();

/* A UDP/IPv4 frame to `dst` whose addresses and ports come from `flow`. */
Frame udp_frame(const uint8_t dst[6], uint32_t flow)
{
	Frame f(14 + 20 + 8 + 18, 0);
	memcpy(&f[0], dst, 6);
	f[6] = 0x02, f[11] = 9;
	f[12] = 0x08;
	uint8_t *ip = &f[14];
	ip[0] = 0x45, ip[3] = 20 + 8 + 18, ip[8] = 64, ip[9] = 17;
	ip[12] = 10, ip[13] = uint8_t(flow >> 16), ip[14] = uint8_t(flow >> 8), ip[15] = uint8_t(flow);
	ip[16] = 192, ip[17] = 168, ip[18] = uint8_t(flow * 7), ip[19] = uint8_t(flow * 13);
	uint32_t s = 0;
	for (unsigned i = 0; i < 20; i += 2)
		s += uint32_t(ip[i]) << 8 | ip[i + 1];
	while (s >> 16)
		s = (s & 0xffff) + (s >> 16);
	ip[10] = uint8_t(~s >> 8), ip[11] = uint8_t(~s);
	const uint16_t sport = uint16_t(1024 + flow * 31), dport = uint16_t(4000 + flow % 977);
	ip[20] = uint8_t(sport >> 8), ip[21] = uint8_t(sport), ip[22] = uint8_t(dport >> 8), ip[23] = uint8_t(dport);
	ip[25] = 8 + 18;
	return f;
}

/* The queues whose eventfd fired within timeout_ms; each count is read off. */
std::vector<unsigned> signalled(const ovx_intr_handle *h, int timeout_ms)
{
	std::vector<pollfd> p;
	for (unsigned q = 0; q < QUEUES; q++)
		p.push_back({h->efds[q], POLLIN, 0});
	std::vector<unsigned> out;
	if (poll(p.data(), p.size(), timeout_ms) <= 0)
		return out;
	for (unsigned q = 0; q < QUEUES; q++) {
		uint64_t n;
		if ((p[q].revents & POLLIN) && read(p[q].fd, &n, sizeof(n)) == sizeof(n))
			out.push_back(q);
	}
	return out;
}

TEST(IgbVfioModel, OneMsixVectorPerQueueAndDmaThroughTheContainer)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ASSERT_NE(g_world, nullptr);
	ASSERT_TRUE(g_world->up) << g_world->why;
	ovx::model::Function &fn = g_world->i350->port(0).fn();
	EXPECT_EQ(fn.face(), ovx::model::Function::Face::vfio);
	uint16_t port;
	ASSERT_EQ(ovx_eth_dev_get_port_by_name(ADDR, &port), 0) << "the driver probed the function";
	ASSERT_NE(fn.driver_view(0), nullptr) << "the bus's mapping of region 0 attached the model";
	vfio_model::ContainerState cs;
	ASSERT_EQ(vfio_model::group_container_state(GROUP, &cs), 0);
	EXPECT_FALSE(cs.dma.empty()) << "the runtime mapped its memory into the container";

	ovx_mempool *mp = ovx_pktmbuf_pool_create("igb_vfio", 1023, 0, 0, OVX_MBUF_DEFAULT_BUF_SIZE, 0);
	ASSERT_NE(mp, nullptr);
	ovx_eth_conf conf{};
	conf.rxmode.mq_mode = OVX_ETH_MQ_RX_RSS;
	conf.rxmode.hw_strip_crc = 1;
	conf.rx_adv_conf.rss_conf.rss_hf = OVX_ETH_RSS_IPV4 | OVX_ETH_RSS_NONFRAG_IPV4_UDP;
	conf.intr_conf.rxq = 1;
	ASSERT_EQ(ovx_eth_dev_configure(port, QUEUES, 1, &conf), 0);
	ovx_eth_dev_info info{};
	ovx_eth_dev_info_get(port, &info);
	for (unsigned q = 0; q < QUEUES; q++)
		ASSERT_EQ(ovx_eth_rx_queue_setup(port, uint16_t(q), 128, 0, &info.default_rxconf, mp), 0);
	ASSERT_EQ(ovx_eth_tx_queue_setup(port, 0, 128, 0, &info.default_txconf), 0);
	ASSERT_EQ(ovx_eth_dev_start(port), 0);
	const ovx_intr_handle *h = ovx_eth_devices[port].intr_handle;
	ASSERT_EQ(h->nb_efd, QUEUES);
	EXPECT_EQ(fn.vectors(), QUEUES + 1) << "the misc vector and one per queue";
	for (unsigned q = 0; q < QUEUES; q++)
		ASSERT_EQ(ovx_eth_dev_rx_intr_enable(port, uint16_t(q)), 0);

	ovx_ether_addr mac{};
	ovx_eth_macaddr_get(port, &mac);
	ovx::model::E1000DataPath &dp = g_world->i350->port(0).data();
	unsigned hit[QUEUES] = {}, received = 0;
	for (uint32_t flow = 0; flow < 32; flow++) {
		SCOPED_TRACE("flow " + std::to_string(flow));
		dp.capture().inject(udp_frame(mac.addr_bytes, flow));
		dp.pump();
		const std::vector<unsigned> fired = signalled(h, 5000);
		ASSERT_EQ(fired.size(), 1u) << "one queue's vector, once";
		const unsigned q = fired[0];
		ovx_mbuf *pkts[4];
		for (unsigned other = 0; other < QUEUES; other++) {
			const uint16_t n = ovx_eth_rx_burst(port, uint16_t(other), pkts, 4);
			EXPECT_EQ(n, other == q ? 1 : 0) << "the frame is in the queue whose vector fired";
			for (uint16_t i = 0; i < n; i++)
				ovx_pktmbuf_free(pkts[i]);
			received += n;
		}
		hit[q]++;
	}
	EXPECT_EQ(received, 32u);
	unsigned queues_hit = 0;
	for (unsigned q = 0; q < QUEUES; q++)
		queues_hit += hit[q] != 0;
	EXPECT_GE(queues_hit, 3u) << "RSS spread the flows over the queues";
	EXPECT_FALSE(fn.dma().faulted()) << fn.dma().last_fault();

	ovx_eth_dev_stop(port);
	ovx_eth_dev_close(port);
}

} // namespace
