/* Adaptive load balancing over ring slaves: clients learnt from ARP replies
 * get one slave each, are told its address, and move when a slave fails. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "bond_test_kit.h"
#include "test_frame.h"
#include "test_vdev_port.h"

using namespace std::chrono_literals;

using namespace bond_test;

namespace {

const uint8_t HOST_IP[4] = {10, 0, 0, 1};

/* An ARP frame (operation op) from `sha`/`sip` to `tha`/`tip`, behind `tags` 0x8100 tags. */
test_frame arp(uint16_t op, const uint8_t *dst, const uint8_t *sha, const uint8_t *sip, const uint8_t *tha,
	       const uint8_t *tip, unsigned tags = 0)
{
	test_frame f;
	f.put(dst, 6).put(sha, 6);
	for (unsigned i = 0; i < tags; i++)
		f.be16(0x8100).be16(uint16_t(100 + i));
	f.be16(0x0806).be16(1).be16(0x0800).u8(6).u8(4).be16(op);
	f.put(sha, 6).put(sip, 4).put(tha, 6).put(tip, 4);
	return f;
}

struct client {
	uint8_t mac[6];
	uint8_t ip[4];
};

/* Whose IPs hash (byte-wise exclusive-or) to ascending table entries. */
const client clients[3] = {
	{{0x02, 0xCC, 0, 0, 0, 1}, {10, 0, 0, 16}},
	{{0x02, 0xCC, 0, 0, 0, 2}, {10, 0, 0, 32}},
	{{0x02, 0xCC, 0, 0, 0, 3}, {10, 0, 0, 48}},
};

class BondAlb : public VdevPortTest {
protected:
	void SetUp() override
	{
		VdevPortTest::SetUp();
		mp = ovx_pktmbuf_pool_create("alb_mp", 1023, 0, 0, 2176, -1);
		ASSERT_NE(mp, nullptr);
		b = ovx_eth_bond_create("net_bonding_alb", BOND_MODE_ALB, 0);
		ASSERT_GE(b, 0);
		for (unsigned i = 0; i < 3; i++) {
			slaves.push_back(make_slave("alb" + std::to_string(i), uint8_t(i + 1)));
			ASSERT_EQ(ovx_eth_bond_slave_add(uint16_t(b), slaves.back().port), 0);
		}
		ASSERT_EQ(start_port(uint16_t(b), mp), 0);
		ASSERT_TRUE(wait_for([&] { return active_count(uint16_t(b)) == 3; }, 5000ms));
		ovx_eth_macaddr_get(uint16_t(b), &bond_mac);
	}
	void TearDown() override
	{
		ovx_eth_dev_close(uint16_t(b));
		EXPECT_EQ(ovx_eth_bond_free("net_bonding_alb"), 0);
	}

	/* Receives the client's reply to the host; returns the target
	 * hardware address the application saw. */
	std::vector<uint8_t> receive_reply(const client &c, unsigned tags = 0)
	{
		test_frame f = arp(2, bond_mac.addr_bytes, c.mac, c.ip, bond_mac.addr_bytes, HOST_IP, tags);
		EXPECT_EQ(ovx_ring_enqueue(slaves[0].rx, frame_buf(mp, f.data(), f.size())), 0);
		ovx_mbuf *m[4];
		EXPECT_EQ(ovx_eth_rx_burst(uint16_t(b), 0, m, 4), 1);
		const uint8_t *p = ovx_pktmbuf_mtod(m[0], const uint8_t *) + 14 + 4 * tags;
		std::vector<uint8_t> tha(p + 18, p + 24);
		ovx_pktmbuf_free(m[0]);
		return tha;
	}

	/* The update replies each slave sent on an empty transmit burst: per
	 * slave, the client MACs they went to. */
	std::vector<std::vector<uint8_t>> updates()
	{
		EXPECT_EQ(ovx_eth_tx_burst(uint16_t(b), 0, nullptr, 0), 0);
		std::vector<std::vector<uint8_t>> per_slave;
		for (auto &s : slaves) {
			std::vector<uint8_t> who;
			for (ovx_mbuf *m : drain(s.tx)) {
				const uint8_t *p = ovx_pktmbuf_mtod(m, const uint8_t *);
				EXPECT_EQ(m->data_len, 42);
				EXPECT_EQ(p[21], 2) << "a reply";
				EXPECT_EQ(memcmp(p + 22, s.mac.addr_bytes, 6), 0) << "sender is the slave";
				EXPECT_EQ(memcmp(p + 28, HOST_IP, 4), 0);
				who.push_back(p[5]);
				ovx_pktmbuf_free(m);
			}
			per_slave.push_back(who);
		}
		return per_slave;
	}

	ovx_mempool *mp = nullptr;
	int b = -1;
	std::vector<ring_slave> slaves;
	ovx_ether_addr bond_mac{};
};

TEST_F(BondAlb, ClientsGetSlavesInTurnAndMoveWhenOneFails)
{
	for (unsigned i = 0; i < 3; i++) {
		SCOPED_TRACE(i);
		std::vector<uint8_t> tha = receive_reply(clients[i]);
		EXPECT_EQ(memcmp(tha.data(), slaves[i].mac.addr_bytes, 6), 0);
	}
	auto u = updates();
	ASSERT_EQ(u.size(), 3u);
	for (unsigned i = 0; i < 3; i++)
		EXPECT_EQ(u[i], std::vector<uint8_t>{uint8_t(i + 1)});
	/* No change, no updates. */
	u = updates();
	for (auto &w : u)
		EXPECT_TRUE(w.empty());

	/* Slave 1 fails: clients are dealt out again from the first slave. */
	ASSERT_EQ(ovx_eth_dev_set_link_down(slaves[1].port), 0);
	ASSERT_TRUE(wait_for([&] { return active_count(uint16_t(b)) == 2; }, 5000ms));
	u = updates();
	EXPECT_EQ(u[0], (std::vector<uint8_t>{1, 3}));
	EXPECT_TRUE(u[1].empty());
	EXPECT_EQ(u[2], std::vector<uint8_t>{2});
}

TEST_F(BondAlb, RequestsLeaveByThePrimary)
{
	static const uint8_t bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, zero[6] = {};
	test_frame f = arp(1, bcast, bond_mac.addr_bytes, HOST_IP, zero, clients[0].ip);
	ovx_mbuf *m = frame_buf(mp, f.data(), f.size());
	ASSERT_EQ(ovx_eth_tx_burst(uint16_t(b), 0, &m, 1), 1);
	const int primary = ovx_eth_bond_primary_get(uint16_t(b));
	for (auto &s : slaves) {
		auto got = drain(s.tx);
		if (s.port != primary) {
			EXPECT_TRUE(got.empty());
			continue;
		}
		ASSERT_EQ(got.size(), 1u);
		const uint8_t *p = ovx_pktmbuf_mtod(got[0], const uint8_t *);
		EXPECT_EQ(memcmp(p + 6, s.mac.addr_bytes, 6), 0);
		EXPECT_EQ(memcmp(p + 22, s.mac.addr_bytes, 6), 0);
		ovx_pktmbuf_free(got[0]);
	}
}

/* A reply inside two tags is recognised and its updates carry both tags;
 * an ARP frame cut short is left alone. */
TEST_F(BondAlb, TaggedAndShortFrames)
{
	std::vector<uint8_t> tha = receive_reply(clients[0], 2);
	EXPECT_EQ(memcmp(tha.data(), slaves[0].mac.addr_bytes, 6), 0);
	EXPECT_EQ(ovx_eth_tx_burst(uint16_t(b), 0, nullptr, 0), 0);
	auto got = drain(slaves[0].tx);
	ASSERT_EQ(got.size(), 1u);
	const uint8_t *p = ovx_pktmbuf_mtod(got[0], const uint8_t *);
	EXPECT_EQ(got[0]->data_len, 50);
	EXPECT_EQ(p[12], 0x81);
	EXPECT_EQ(p[16], 0x81);
	EXPECT_EQ(p[20], 0x08);
	EXPECT_EQ(p[21], 0x06);
	ovx_pktmbuf_free(got[0]);

	test_frame f = arp(2, bond_mac.addr_bytes, clients[1].mac, clients[1].ip, bond_mac.addr_bytes, HOST_IP);
	ovx_mbuf *m = frame_buf(mp, f.data(), 30); /* ARP header cut at 16 bytes */
	ASSERT_EQ(ovx_ring_enqueue(slaves[0].rx, m), 0);
	ovx_mbuf *r[2];
	ASSERT_EQ(ovx_eth_rx_burst(uint16_t(b), 0, r, 2), 1);
	ovx_pktmbuf_free(r[0]);
	EXPECT_EQ(ovx_eth_tx_burst(uint16_t(b), 0, nullptr, 0), 0);
	for (auto &s : slaves)
		EXPECT_EQ(drain_free(s.tx), 0u) << "a frame too short to read changes nothing";
}

} // namespace
