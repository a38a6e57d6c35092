/* The null port: device arguments, bursts, statistics, RSS emulation, and port-id reuse. */
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include "ovx_bus_vdev.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_memzone.h"
#include "ovx_test_env.h"
#include "test_port.h"
#include "test_vdev_port.h"

namespace {

class NullPort : public VdevPortTest {
protected:
	/* A pool whose buffers hold `fill` in every data byte, so a test sees
	 * whether the port touched them. */
	static ovx_mempool *pool(const char *name, unsigned n, uint16_t data_room = 2176, uint8_t fill = 0xAA)
	{
		ovx_mempool *mp = ovx_pktmbuf_pool_create(name, n, 0, 0, data_room, -1);
		if (mp == nullptr)
			return nullptr;
		std::vector<ovx_mbuf *> all(n);
		if (ovx_pktmbuf_alloc_bulk(mp, all.data(), n) != 0)
			return nullptr;
		for (ovx_mbuf *m : all) {
			memset(static_cast<char *>(m->buf_addr), fill, m->buf_len);
			ovx_pktmbuf_free(m);
		}
		return mp;
	}

	/* Creates the device and sets up `nb_rx` receive queues on `mp` and one
	 * transmit queue; returns the port id. */
	static int make_port(const char *name, const char *args, ovx_mempool *mp, uint16_t nb_rx = 1)
	{
		ovx_test::port_options o;
		o.nb_rx = nb_rx;
		return ovx_test::make_port(name, args, mp, o);
	}
};

TEST_F(NullPort, DeviceArgumentTable)
{
	ovx_mempool *mp = pool("null_args", 64);
	ASSERT_NE(mp, nullptr);
	struct Case {
		const char *args;
		int probe; /* ovx_vdev_init result */
		uint16_t len; /* received packet length */
		bool zeroed; /* received data overwritten with zeros (copy mode) */
	} cases[] = {
		{"", 0, 64, false},
		{"size=0x80", 0, 128, false},
		{"size=010", 0, 8, false},         /* octal prefix */
		{"size=64,size=256", 0, 64, false}, /* a key given twice is ignored */
		{"size=100,copy=1", 0, 100, true},
		{"copy=0", 0, 64, false},
		{"size=-1", -1, 0, false},
		{"size=4294967295", -1, 0, false}, /* all ones */
		{"size=0x100000000", -1, 0, false},
		{"size=12abc", -1, 0, false},
		{"copy=", -1, 0, false},
		{"speed=1", -1, 0, false}, /* unknown key */
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.args);
		int port = -1;
		if (c.probe != 0) {
			EXPECT_EQ(ovx_vdev_init("net_null_a", c.args), c.probe);
			EXPECT_EQ(ovx_eth_dev_count(), 0);
			continue;
		}
		ovx_test::test_port tp("net_null_a", c.args, mp);
		ASSERT_TRUE(tp.ok()) << tp.error();
		port = tp.id();
		ovx_mbuf *m = nullptr;
		ASSERT_EQ(ovx_eth_rx_burst(uint16_t(port), 0, &m, 1), 1);
		EXPECT_EQ(m->data_len, c.len);
		EXPECT_EQ(m->pkt_len, c.len);
		EXPECT_EQ(m->port, port);
		const uint8_t *d = ovx_pktmbuf_mtod(m, const uint8_t *);
		std::vector<uint8_t> want(c.len, c.zeroed ? 0x00 : 0xAA);
		EXPECT_EQ(std::vector<uint8_t>(d, d + c.len), want);
		ASSERT_EQ(ovx_eth_tx_burst(uint16_t(port), 0, &m, 1), 1);
	}
	EXPECT_EQ(ovx_mempool_avail_count(mp), 64u);
}

TEST_F(NullPort, BurstsCountAndReturnEveryBuffer)
{
	ovx_mempool *mp = pool("null_rxtx", 10);
	ASSERT_NE(mp, nullptr);
	for (const char *args : {"", "copy=1"}) {
		SCOPED_TRACE(args);
		ovx_test::test_port tp("eth_null0", args, mp); /* by alias */
		ASSERT_TRUE(tp.ok()) << tp.error();
		const int port = tp.id();
		ovx_mbuf *pkts[32];
		/* The burst stops where the pool runs dry. */
		EXPECT_EQ(ovx_eth_rx_burst(uint16_t(port), 0, pkts, 32), 10);
		EXPECT_EQ(ovx_eth_rx_burst(uint16_t(port), 0, pkts + 10, 22), 0);
		EXPECT_EQ(ovx_mempool_avail_count(mp), 0u);
		EXPECT_EQ(ovx_eth_tx_burst(uint16_t(port), 0, pkts, 10), 10);
		EXPECT_EQ(ovx_mempool_avail_count(mp), 10u);

		ovx_eth_stats st{};
		ASSERT_EQ(ovx_eth_stats_get(uint16_t(port), &st), 0);
		EXPECT_EQ(st.ipackets, 10u);
		EXPECT_EQ(st.q_ipackets[0], 10u);
		EXPECT_EQ(st.opackets, 10u);
		EXPECT_EQ(st.q_opackets[0], 10u);
		EXPECT_EQ(st.oerrors, 0u);
		EXPECT_EQ(st.ibytes, 0u);
		ASSERT_EQ(ovx_eth_stats_reset(uint16_t(port)), 0);
		ASSERT_EQ(ovx_eth_stats_get(uint16_t(port), &st), 0);
		EXPECT_EQ(st.ipackets + st.opackets, 0u);
	}
}

TEST_F(NullPort, CopyingTransmitReadsNoFurtherThanTheSegment)
{
	/* A 60-byte packet sent on a port that copies 1500 bytes. Its data
	 * lives in a process heap block of exactly its size, so that
	 * AddressSanitizer sees any read past the segment; a second reference
	 * keeps the buffer out of its pool until the test puts it back. */
	ovx_mempool *mp = pool("null_short", 8);
	ASSERT_NE(mp, nullptr);
	ovx_test::test_port tp("net_null_c", "size=1500,copy=1", mp);
	ASSERT_TRUE(tp.ok()) << tp.error();
	const int port = tp.id();
	ovx_mbuf *m = ovx_pktmbuf_alloc(mp);
	ASSERT_NE(m, nullptr);
	std::vector<uint8_t> *data = new std::vector<uint8_t>(60, 0x5A);
	void *saved_addr = m->buf_addr;
	uint16_t saved_off = m->data_off;
	m->buf_addr = data->data();
	m->data_off = 0;
	m->data_len = 60;
	m->pkt_len = 60;
	ovx_mbuf_refcnt_set(m, 2);
	EXPECT_EQ(ovx_eth_tx_burst(uint16_t(port), 0, &m, 1), 1);
	EXPECT_EQ(ovx_mbuf_refcnt_read(m), 1);
	m->buf_addr = saved_addr;
	m->data_off = saved_off;
	ovx_pktmbuf_free(m);
	delete data;
	EXPECT_EQ(ovx_mempool_avail_count(mp), 8u);
}

TEST_F(NullPort, QueueSetupRefusesPacketsLargerThanTheRoom)
{
	/* 384 bytes of data room: 256 after the 128-byte headroom. */
	ovx_mempool *mp = pool("null_room", 8, 384);
	ASSERT_NE(mp, nullptr);
	struct Case {
		const char *args;
		int setup;
	} cases[] = {{"size=256", 0}, {"size=257", -EINVAL}, {"size=256,copy=1", 0}, {"size=70000,copy=1", -EINVAL}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.args);
		ASSERT_EQ(ovx_vdev_init("net_null_r", c.args), 0);
		uint16_t port = ovx_eth_dev_allocated("net_null_r")->data->port_id;
		ovx_eth_conf conf{};
		ASSERT_EQ(ovx_eth_dev_configure(port, 1, 1, &conf), 0);
		EXPECT_EQ(ovx_eth_rx_queue_setup(port, 0, 64, 0, nullptr, mp), c.setup);
		ovx_eth_dev_close(port);
		EXPECT_EQ(ovx_vdev_uninit("net_null_r"), 0);
	}
}

TEST_F(NullPort, LinkFollowsStartAndStop)
{
	ovx_mempool *mp = pool("null_link", 8);
	ASSERT_NE(mp, nullptr);
	int port = make_port("net_null_l", nullptr, mp);
	ASSERT_GE(port, 0);
	ovx_eth_link link{};
	ovx_eth_link_get(uint16_t(port), &link);
	EXPECT_EQ(link.link_status, OVX_ETH_LINK_UP);
	EXPECT_EQ(link.link_speed, uint32_t(OVX_ETH_SPEED_NUM_10G));
	EXPECT_EQ(link.link_duplex, OVX_ETH_LINK_FULL_DUPLEX);
	ovx_eth_dev_stop(uint16_t(port));
	ovx_eth_link_get(uint16_t(port), &link);
	EXPECT_EQ(link.link_status, OVX_ETH_LINK_DOWN);

	ovx_eth_dev_info info{};
	ovx_eth_dev_info_get(uint16_t(port), &info);
	EXPECT_EQ(info.max_rx_queues, 1024);
	EXPECT_EQ(info.max_tx_queues, 1024);
	EXPECT_EQ(info.max_mac_addrs, 1u);
	EXPECT_EQ(info.reta_size, 128);
	EXPECT_EQ(info.flow_type_rss_offloads, 0x3FFFFCu);
	ovx_eth_dev_close(uint16_t(port));
	EXPECT_EQ(ovx_vdev_uninit("net_null_l"), 0);
}

TEST_F(NullPort, StatisticsCoverTheFirstSixteenQueues)
{
	ovx_mempool *mp = pool("null_q20", 64);
	ASSERT_NE(mp, nullptr);
	ovx_test::port_options o;
	o.nb_rx = 20;
	ovx_test::test_port tp("net_null_q", nullptr, mp, o);
	ASSERT_TRUE(tp.ok()) << tp.error();
	const int port = tp.id();
	ovx_mbuf *pkts[4];
	for (uint16_t q : {0, 15, 16, 19}) {
		ASSERT_EQ(ovx_eth_rx_burst(uint16_t(port), q, pkts, 1), 1);
		ovx_pktmbuf_free(pkts[0]);
	}
	ovx_eth_stats st{};
	ASSERT_EQ(ovx_eth_stats_get(uint16_t(port), &st), 0);
	EXPECT_EQ(st.ipackets, 2u);
	EXPECT_EQ(st.q_ipackets[0], 1u);
	EXPECT_EQ(st.q_ipackets[15], 1u);
}

TEST_F(NullPort, RssEmulation)
{
	ovx_mempool *mp = pool("null_rss", 8);
	ASSERT_NE(mp, nullptr);
	ovx_test::test_port tp("net_null_h", nullptr, mp);
	ASSERT_TRUE(tp.ok()) << tp.error();
	const uint16_t p = tp.id();

	uint8_t key[40];
	for (unsigned i = 0; i < sizeof(key); i++)
		key[i] = uint8_t(i + 1);
	ovx_eth_rss_conf conf{key, 40, OVX_ETH_RSS_IPV4 | (1ULL << 40)};
	EXPECT_EQ(ovx_eth_dev_rss_hash_update(p, &conf), 0);

	/* A key of another length is refused and changes nothing. */
	uint8_t short_key[39] = {};
	ovx_eth_rss_conf bad{short_key, sizeof(short_key), OVX_ETH_RSS_IPV6};
	EXPECT_EQ(ovx_eth_dev_rss_hash_update(p, &bad), -EINVAL);

	uint8_t out[40] = {};
	ovx_eth_rss_conf got{out, 40, 0};
	EXPECT_EQ(ovx_eth_dev_rss_hash_conf_get(p, &got), 0);
	EXPECT_EQ(got.rss_hf, OVX_ETH_RSS_IPV4) << "only the offered hash functions are kept";
	EXPECT_EQ(memcmp(out, key, 40), 0);

	/* The redirection table has 128 entries; a group's mask selects entries. */
	ovx_eth_rss_reta_entry64 reta[2] = {};
	EXPECT_EQ(ovx_eth_dev_rss_reta_update(p, reta, 64), -EINVAL);
	reta[0].mask = 0x5;
	reta[0].reta[0] = 0;
	reta[0].reta[1] = 0; /* not selected: stays as it was */
	reta[0].reta[2] = 0;
	reta[1].mask = 1ULL << 63;
	reta[1].reta[63] = 0;
	EXPECT_EQ(ovx_eth_dev_rss_reta_update(p, reta, 128), 0);
	ovx_eth_rss_reta_entry64 q[2] = {};
	q[0].mask = 0x7;
	q[1].mask = 1ULL << 63;
	for (auto &g : q)
		for (auto &e : g.reta)
			e = 0xEEEE;
	EXPECT_EQ(ovx_eth_dev_rss_reta_query(p, q, 128), 0);
	EXPECT_EQ(q[0].reta[0], 0);
	EXPECT_EQ(q[0].reta[2], 0);
	EXPECT_EQ(q[0].reta[3], 0xEEEE) << "unselected entries are not written";
	EXPECT_EQ(q[1].reta[63], 0);
}

/* The port keeps a private copy of its data record; removing it must still
 * free the shared record of its id, or 32 cycles use up every port. */
TEST_F(NullPort, ThousandCreateRemoveCyclesReuseTheId)
{
	ovx_mempool *mp = pool("null_cycles", 16);
	ASSERT_NE(mp, nullptr);
	int first = -1;
	uint32_t blocks = 0;
	for (int i = 0; i < 1000; i++) {
		if (i == 1)
			blocks = heap_blocks(); /* after the first port made the shared zone */
		int port;
		if (i % 10 == 0) {
			port = make_port("net_null0", "size=128", mp);
		} else {
			ASSERT_EQ(ovx_vdev_init("net_null0", "size=128"), 0) << "cycle " << i;
			port = ovx_eth_dev_allocated("net_null0")->data->port_id;
		}
		ASSERT_GE(port, 0) << "cycle " << i;
		if (first < 0)
			first = port;
		ASSERT_EQ(port, first) << "cycle " << i;
		if (i % 10 == 0) {
			ovx_mbuf *m;
			ASSERT_EQ(ovx_eth_rx_burst(uint16_t(port), 0, &m, 1), 1);
			ASSERT_EQ(ovx_eth_tx_burst(uint16_t(port), 0, &m, 1), 1);
			ovx_eth_dev_stop(uint16_t(port));
			ovx_eth_dev_close(uint16_t(port));
		}
		ASSERT_EQ(ovx_vdev_uninit("net_null0"), 0) << "cycle " << i;
		ASSERT_EQ(ovx_eth_dev_count(), 0);
	}
	const ovx_memzone *mz = ovx_memzone_lookup("ovx_eth_dev_data");
	ASSERT_NE(mz, nullptr);
	const auto *shared = static_cast<const ovx_eth_dev_data *>(mz->addr);
	EXPECT_EQ(shared[first].name[0], '\0') << "the shared record is free again";
	EXPECT_EQ(heap_blocks(), blocks) << "every cycle gives back what it took";
	EXPECT_EQ(ovx_mempool_avail_count(mp), 16u);
}

TEST_F(NullPort, QueuesUsableBeforeAnyConfigure)
{
	/* The port is made with one queue each way and can be used as it is. */
	ovx_mempool *mp = pool("null_noconf", 4);
	ASSERT_NE(mp, nullptr);
	ASSERT_EQ(ovx_vdev_init("net_null_first", nullptr), 0); /* makes the shared zone */
	ASSERT_EQ(ovx_vdev_uninit("net_null_first"), 0);
	uint32_t blocks = heap_blocks();
	ASSERT_EQ(ovx_vdev_init("net_null_n", nullptr), 0);
	uint16_t port = ovx_eth_dev_allocated("net_null_n")->data->port_id;
	ASSERT_EQ(ovx_eth_rx_queue_setup(port, 0, 64, 0, nullptr, mp), 0);
	ASSERT_EQ(ovx_eth_tx_queue_setup(port, 0, 64, 0, nullptr), 0);
	EXPECT_EQ(ovx_eth_rx_queue_setup(port, 1, 64, 0, nullptr, mp), -EINVAL);
	ovx_mbuf *m[2];
	ASSERT_EQ(ovx_eth_rx_burst(port, 0, m, 2), 2);
	EXPECT_EQ(ovx_eth_tx_burst(port, 0, m, 2), 2);
	/* Removed without stop or close: nothing of the port stays behind. */
	EXPECT_EQ(ovx_vdev_uninit("net_null_n"), 0);
	EXPECT_EQ(ovx_mempool_avail_count(mp), 4u);
	EXPECT_EQ(heap_blocks(), blocks);
}

TEST_F(NullPort, RemoveAndUnknownNames)
{
	EXPECT_EQ(ovx_vdev_uninit("net_null_none"), -ENOENT);
	ASSERT_EQ(ovx_vdev_init("net_null_x1", nullptr), 0);
	EXPECT_EQ(ovx_vdev_init("net_null_x1", nullptr), -EEXIST);
	EXPECT_EQ(ovx_vdev_uninit("net_null_x"), -ENOENT);
	EXPECT_EQ(ovx_eth_dev_count(), 1);
	EXPECT_EQ(ovx_vdev_uninit("net_null_x1"), 0);
	EXPECT_EQ(ovx_eth_dev_count(), 0);
}

} // namespace
