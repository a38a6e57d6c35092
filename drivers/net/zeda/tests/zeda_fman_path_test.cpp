/*
 * Two zeda ports over the board's frame manager, their MACs wired to each
 * other: what one port transmits the other receives, with the packet type
 * the framework's own parser gives, and every buffer back in its pool;
 * a checksum request the port prepends is filled in by the frame manager.
 */
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "ovx_net_ptype.h"
#include "test_frame.h"
#include "zeda_fman_path.h"
#include "zeda_port.h"

namespace {

// Two started ports share one packet pool and a model wire, and each test builds frames, sends
// them from port a with a transmit burst and collects them on port b. ready() brings up the board
// and the ports first and only then creates the path that moves frames between them, so each test
// must call it before anything else. Frames move when receive() pumps the path. The tests then
// compare bytes, packet types, path counters and the pool's free count. The path is built over the
// board and points into the wire, so it has to go before either of them.
class ZedaWire : public zeda_test::ZedaPortTest {
protected:
	bool ready()
	{
		fmc(1);
		env("ZEDA_PUSH_QUEUES_NUMBER", "0");
		if (!up())
			return false;
		a = port("fm1-mac1");
		b = port("fm1-mac3");
		mp = pool("wire", 1024);
		if (mp == nullptr || setup(a, 1, mp, 65535) != 0 || setup(b, 1, mp, 65535) != 0)
			return false;
		if (ovx_eth_dev_start(a) != 0 || ovx_eth_dev_start(b) != 0)
			return false;
		// The tests address their frames to 02:00:00:00:00:09, which nothing here assigns to b, so
		// b must accept foreign addresses.
		ovx_eth_promiscuous_enable(b);
		path = std::make_unique<ovx::zeda_model::FmanPath>(board());
		path->set_fmc_queues(1);
		// The second argument is the MAC index that counters() takes later: 0 is the sender a, 1
		// the receiver b.
		path->attach(0, 0, &wire.end(0)); /* fm1-mac1 */
		path->attach(0, 1, &wire.end(1)); /* fm1-mac3: the topology's second MAC */
		return true;
	}
	void TearDown() override
	{
		// The path works on the board, so it is destroyed before the base class takes the board
		// down.
		path.reset();
		ZedaPortTest::TearDown();
	}
	struct ovx_mbuf *packet(const std::vector<uint8_t> &bytes, uint16_t off = 128)
	{
		struct ovx_mbuf *m = ovx_pktmbuf_alloc(mp);
		// The offset is set before the append so that the bytes land behind the wanted headroom;
		// 128 leaves room for a prepended checksum request.
		m->data_off = off;
		memcpy(ovx_pktmbuf_append(m, uint16_t(bytes.size())), bytes.data(), bytes.size());
		return m;
	}
	std::vector<struct ovx_mbuf *> receive(uint16_t port, size_t want)
	{
		std::vector<struct ovx_mbuf *> got;
		// Gives up after 100 rounds, so the result can be shorter than want; a burst of up to 32
		// can also make it longer.
		for (int i = 0; i < 100 && got.size() < want; i++) {
			path->pump();
			struct ovx_mbuf *bufs[32];
			const uint16_t n = ovx_eth_rx_burst(port, 0, bufs, 32);
			got.insert(got.end(), bufs, bufs + n);
		}
		return got;
	}

	uint16_t a = UINT16_MAX, b = UINT16_MAX;
	struct ovx_mempool *mp = nullptr;
	ovx::model::Wire wire;
	std::unique_ptr<ovx::zeda_model::FmanPath> path;
};

TEST_F(ZedaWire, WhatOnePortSendsTheOtherReceivesWithItsPacketType)
{
	ASSERT_TRUE(ready());
	// Both ports draw from the same pool, so this one count, taken before any packet is allocated,
	// covers both directions.
	const long before = board().qbman().bman_free(uint8_t(zif(a)->bp_info->bpid));
	const uint8_t mac[6] = {2, 0, 0, 0, 0, 9}, ip1[4] = {10, 0, 0, 1}, ip2[4] = {10, 0, 0, 2};
	std::vector<std::vector<uint8_t>> frames;
	test_frame t1;
	t1.eth(0x0800, mac, mac).ipv4_hdr(17, ip1, ip2).udp_ports(1, 2).bytes(30, 1).finish(true, true);
	test_frame t2;
	t2.eth(0x0800, mac, mac).ipv4_hdr(6, ip1, ip2, 2).tcp().bytes(50, 2).finish(true, false);
	test_frame t3;
	t3.eth(0x86DD, mac, mac).ipv6(17).udp().bytes(80, 3);
	test_frame t4;
	t4.eth(0x86DD, mac, mac).ipv6(0).ipv6_ext(6).tcp().bytes(40, 4);
	test_frame t5;
	// 0x2000 is the IPv4 more-fragments flag with offset zero, so this frame is a first fragment.
	t5.eth(0x0800, mac, mac).ipv4(17, 0x45, 0x2000).udp().bytes(64, 5);
	for (test_frame *t : {&t3, &t4}) {
		/* The IPv6 payload length, which finish() leaves alone. */
		const size_t payload = t->b.size() - 14 - 40;
		// The IPv6 length leaves out the 40-byte fixed header but counts extension headers, high
		// byte first: 88 is stored as 0x00, 0x58.
		t->b[14 + 4] = uint8_t(payload >> 8);
		t->b[14 + 5] = uint8_t(payload);
	}
	// The IPv4 total length includes the IP header, so only the 14 Ethernet bytes come off.
	const size_t total = t5.b.size() - 14;
	t5.b[14 + 2] = uint8_t(total >> 8);
	t5.b[14 + 3] = uint8_t(total);
	for (test_frame *t : {&t1, &t2, &t3, &t4, &t5})
		frames.push_back(t->b);
	for (const auto &f : frames) {
		struct ovx_mbuf *m = packet(f);
		ASSERT_EQ(ovx_eth_tx_burst(a, 0, &m, 1), 1);
	}
	const auto got = receive(b, frames.size());
	const auto ca = path->counters(0, 0), cb = path->counters(0, 1);
	ASSERT_EQ(got.size(), frames.size()) << "tx " << ca.tx << " bad " << ca.tx_bad << " rx " << cb.rx << " disabled "
					     << cb.rx_disabled << " filtered " << cb.rx_filtered << " long " << cb.rx_too_long
					     << " nobuf " << cb.rx_no_buffer << " rejected " << cb.rx_rejected;
	// Matching by index relies on frames arriving in the order sent; each port has a single queue.
	for (size_t i = 0; i < got.size(); i++) {
		ASSERT_EQ(got[i]->pkt_len, frames[i].size()) << i;
		EXPECT_EQ(memcmp(ovx_pktmbuf_mtod(got[i], const uint8_t *), frames[i].data(), frames[i].size()), 0) << i;
		// The mask is applied to the parser's result only, so the port must report no type bits
		// above the low twelve.
		EXPECT_EQ(got[i]->packet_type, ovx_net_get_ptype(got[i], nullptr, OVX_PTYPE_ALL_MASK) & 0xFFF)
			<< "frame " << i;
		// Each buffer has to be returned before the free count is compared below.
		ovx_pktmbuf_free(got[i]);
	}
	EXPECT_EQ(path->counters(0, 0).tx, frames.size());
	EXPECT_EQ(path->counters(0, 1).rx, frames.size());
	EXPECT_EQ(board().qbman().bman_free(uint8_t(zif(a)->bp_info->bpid)), before);
	EXPECT_FALSE(path->dma().faulted()) << path->dma().last_fault();
}

TEST_F(ZedaWire, TheFrameManagerFillsInTheRequestedChecksums)
{
	ASSERT_TRUE(ready());
	const uint8_t mac[6] = {2, 0, 0, 0, 0, 9}, ip1[4] = {10, 0, 0, 1}, ip2[4] = {10, 0, 0, 2};
	test_frame t;
	t.eth(0x0800, mac, mac).ipv4_hdr(17, ip1, ip2, 2).udp_ports(1, 2).bytes(33, 7).finish(true, true);
	const std::vector<uint8_t> good = t.b;
	std::vector<uint8_t> bad = good;
	// Two option words make the IP header 28 bytes, so byte 24 is in the IPv4 checksum and byte 48
	// in the UDP one. Flipping all bits of a byte guarantees a wrong sum.
	bad[14 + 10] ^= 0xFF;
	bad[14 + 28 + 6] ^= 0xFF;
	struct ovx_mbuf *m = packet(bad);
	m->ol_flags = PKT_TX_IP_CKSUM | PKT_TX_UDP_CKSUM;
	ASSERT_EQ(ovx_eth_tx_burst(a, 0, &m, 1), 1);
	const auto got = receive(b, 1);
	ASSERT_EQ(got.size(), 1u);
	// Comparing the whole frame also shows that nothing besides the checksums changed and that the
	// request did not reach the wire.
	EXPECT_EQ(std::vector<uint8_t>(ovx_pktmbuf_mtod(got[0], uint8_t *), ovx_pktmbuf_mtod(got[0], uint8_t *) + got[0]->pkt_len),
		  good);
	ovx_pktmbuf_free(got[0]);
}

TEST_F(ZedaWire, AStoppedPortReceivesNothing)
{
	ASSERT_TRUE(ready());
	// Only the port is stopped; it stays attached to the path, so the frame still arrives there
	// and is counted as disabled.
	ovx_eth_dev_stop(b);
	const uint8_t mac[6] = {2, 0, 0, 0, 0, 9}, ip[4] = {10, 0, 0, 1};
	test_frame t;
	t.eth(0x0800, mac, mac).ipv4_hdr(17, ip, ip).udp_ports(1, 2).bytes(30, 1).finish(true, true);
	struct ovx_mbuf *m = packet(t.b);
	ASSERT_EQ(ovx_eth_tx_burst(a, 0, &m, 1), 1);
	// Nothing arrives, so this runs all 100 rounds before it returns.
	EXPECT_TRUE(receive(b, 1).empty());
	EXPECT_EQ(path->counters(0, 1).rx_disabled, 1u);
}

} // namespace
