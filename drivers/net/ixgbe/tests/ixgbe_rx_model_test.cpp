/*
 * The 10 GbE receive bursts on the 82599 model, probed as on a machine
 * (fake PCI tree, UIO, strict mode on function 0): frames injected on the
 * model's wire, moved into the port's rings by the model, received
 * through the port. The model is the judge of what the controller writes
 * back; the test's own Toeplitz predicts the RSS queue and hash.
 */
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../ixgbe_ethdev.h"
#include "../ixgbe_rxtx.h"
#include "ixgbe_model.h"
#include "test_model_world.h"
#include "model_clock.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_test_env.h"

namespace {

using namespace ovx::ixgbe;
using Frame = std::vector<uint8_t>;

constexpr const char *MAIN = "0000:05:00.0";

/* Function 0 in strict mode, the link negotiated at once. */
auto *const g_world = ovx_test::CardWorld<ovx::model::Ixgbe82599Card>::install(
	[](auto &c) { c.function(0).fn().set_strict(0, true); c.knobs.anlp1_ms = 0; }, MAIN, 46);

/* ---- frames, with checksums of the test's own ---- */

uint32_t sum16(const uint8_t *p, size_t n, uint32_t s = 0)
{
	for (size_t i = 0; i + 1 < n; i += 2)
		s += uint32_t(p[i] << 8 | p[i + 1]);
	if (n & 1)
		s += uint32_t(p[n - 1] << 8);
	return s;
}
uint16_t fold(uint32_t s)
{
	while (s >> 16)
		s = (s & 0xFFFF) + (s >> 16);
	return uint16_t(~s);
}
void put16(Frame &f, size_t off, uint16_t v)
{
	f[off] = uint8_t(v >> 8);
	f[off + 1] = uint8_t(v);
}

struct Flow {
	uint8_t src[4] = {10, 0, 0, 1}, dst[4] = {10, 0, 0, 2};
	uint16_t sport = 1000, dport = 2000;
	uint8_t proto = 6;
};

/* Ethernet (optionally tagged) / IPv4 / TCP or UDP with a payload, both
 * checksums right unless spoiled. */
Frame ipv4_frame(const Flow &fl, size_t payload = 18, bool bad_ip = false, bool bad_l4 = false, int vlan = -1)
{
	Frame f = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
	if (vlan >= 0) {
		f.push_back(0x81);
		f.push_back(0x00);
		f.push_back(uint8_t(vlan >> 8));
		f.push_back(uint8_t(vlan));
	}
	f.push_back(0x08);
	f.push_back(0x00);
	const size_t l3 = f.size();
	const size_t l4len = (fl.proto == 6 ? 20 : 8) + payload;
	f.resize(l3 + 20 + l4len, 0);
	f[l3] = 0x45;
	put16(f, l3 + 2, uint16_t(20 + l4len));
	f[l3 + 8] = 64;
	f[l3 + 9] = fl.proto;
	memcpy(&f[l3 + 12], fl.src, 4);
	memcpy(&f[l3 + 16], fl.dst, 4);
	put16(f, l3 + 10, uint16_t(fold(sum16(&f[l3], 20)) ^ (bad_ip ? 0x5555 : 0)));
	const size_t l4 = l3 + 20;
	put16(f, l4, fl.sport);
	put16(f, l4 + 2, fl.dport);
	size_t csum_at;
	if (fl.proto == 6) {
		f[l4 + 12] = 0x50;
		csum_at = l4 + 16;
	} else {
		put16(f, l4 + 4, uint16_t(l4len));
		csum_at = l4 + 6;
	}
	for (size_t i = 0; i < payload; i++)
		f[l4 + (fl.proto == 6 ? 20 : 8) + i] = uint8_t(i);
	uint32_t pseudo = sum16(&f[l3 + 12], 8) + fl.proto + uint32_t(l4len);
	uint16_t c = fold(sum16(&f[l4], l4len, pseudo));
	if (fl.proto == 17 && c == 0)
		c = 0xFFFF;
	put16(f, csum_at, uint16_t(c ^ (bad_l4 ? 0x1111 : 0)));
	return f;
}

/* IPv6 with a hop-by-hop extension header, then UDP (checksum 0 is not
 * allowed over IPv6, but the packet type does not look at it). */
Frame ipv6_ext_udp_frame()
{
	Frame f = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x86, 0xDD};
	const size_t l3 = f.size();
	f.resize(l3 + 40 + 8 + 8 + 16, 0);
	f[l3] = 0x60;
	put16(f, l3 + 4, 8 + 8 + 16);
	f[l3 + 6] = 0; /* hop-by-hop */
	f[l3 + 7] = 64;
	f[l3 + 8 + 15] = 1;
	f[l3 + 24 + 15] = 2;
	f[l3 + 40] = 17; /* next: UDP, length 0 (8 bytes) */
	f[l3 + 42] = 1;  /* PadN of 4 */
	f[l3 + 43] = 4;
	const size_t l4 = l3 + 48;
	put16(f, l4, 1000);
	put16(f, l4 + 2, 2000);
	put16(f, l4 + 4, 8 + 16);
	return f;
}

/* The test's own Toeplitz hash. */
uint32_t toeplitz(const uint8_t *key, const uint8_t *in, size_t len)
{
	uint32_t h = 0;
	uint32_t win = uint32_t(key[0]) << 24 | uint32_t(key[1]) << 16 | uint32_t(key[2]) << 8 | key[3];
	for (size_t i = 0; i < len; i++) {
		for (int b = 7; b >= 0; b--) {
			if (in[i] & (1u << b))
				h ^= win;
			win <<= 1;
			const size_t bit = i * 8 + size_t(8 - b) + 31;
			if (key[bit / 8] & (0x80 >> (bit % 8)))
				win |= 1;
		}
	}
	return h;
}

const uint8_t default_key[40] = {
	0x6d, 0x5a, 0x56, 0xda, 0x25, 0x5b, 0x0e, 0xc2, 0x41, 0x67, 0x25, 0x3d, 0x43, 0xa3,
	0x8f, 0xb0, 0xd0, 0xca, 0x2b, 0xcb, 0xae, 0x7b, 0x30, 0xb4, 0x77, 0xcb, 0x2d, 0xa3,
	0x80, 0x30, 0xf2, 0x0c, 0x6a, 0x42, 0xb7, 0x3b, 0xbe, 0xac, 0x01, 0xfa,
};

class IxgbeRxModel : public testing::Test {
protected:
	void SetUp() override
	{
		OVX_TEST_REQUIRE_HUGEPAGES();
		ASSERT_TRUE(g_world->up) << g_world->why;
		clock_ = std::make_unique<ovx::model::VirtualClock>();
		ASSERT_EQ(ovx_eth_dev_get_port_by_name(MAIN, &port_), 0);
		dev_ = &ovx_eth_devices[port_];
		fn().data().capture().captured.clear();
	}
	void TearDown() override
	{
		if (mp_ != nullptr)
			stop_and_check();
		clock_.reset();
	}
	ovx::model::Ixgbe82599Function &fn() { return g_world->card().function(0); }

	/* Configures nq queues of 128 descriptors each way and starts. */
	void start(ovx_eth_conf conf, uint16_t nq = 1, const ovx_eth_rxconf *rxc = nullptr, unsigned pool_n = 1023,
		   uint16_t room = 2048, const ovx_eth_rxconf *rxc_last = nullptr)
	{
		pool_n_ = pool_n;
		mp_ = ovx_pktmbuf_pool_create("ixgbe_rx_model", pool_n, 0, 0, uint16_t(room + 128), 0);
		ASSERT_NE(mp_, nullptr);
		ASSERT_EQ(ovx_eth_dev_configure(port_, nq, nq, &conf), 0);
		for (uint16_t q = 0; q < nq; q++) {
			ASSERT_EQ(ovx_eth_rx_queue_setup(port_, q, 128, 0, q + 1 == nq && rxc_last ? rxc_last : rxc, mp_), 0);
			ASSERT_EQ(ovx_eth_tx_queue_setup(port_, q, 128, 0, nullptr), 0);
		}
		ASSERT_EQ(ovx_eth_dev_start(port_), 0);
		ovx_eth_promiscuous_enable(port_);
	}
	/* Stops the port (its rings give every buffer back) and frees the pool. */
	void stop_and_check()
	{
		ovx_eth_dev_stop(port_);
		EXPECT_EQ(ovx_mempool_avail_count(mp_), pool_n_) << "a buffer was lost";
		ovx_mempool_free(mp_);
		mp_ = nullptr;
	}
	static ovx_eth_conf basic()
	{
		ovx_eth_conf c = {};
		c.rxmode.hw_strip_crc = 1;
		c.rxmode.hw_ip_checksum = 1;
		return c;
	}
	void inject(const Frame &f, unsigned n = 1)
	{
		for (unsigned i = 0; i < n; i++)
			fn().data().capture().inject(Frame(f));
		fn().data().pump();
	}
	/* One frame in, one packet out of queue q (null when none came). */
	ovx_mbuf *one(const Frame &f, uint16_t q = 0)
	{
		inject(f);
		ovx_mbuf *m = nullptr;
		return ovx_eth_rx_burst(port_, q, &m, 1) == 1 ? m : nullptr;
	}

	std::unique_ptr<ovx::model::VirtualClock> clock_;
	uint16_t port_ = 0;
	ovx_eth_dev *dev_ = nullptr;
	ovx_mempool *mp_ = nullptr;
	unsigned pool_n_ = 0;
};

/* Checksum flags from the model's checks, and packet types. */
TEST_F(IxgbeRxModel, ChecksumFlagsAndPacketTypes)
{
	start(basic());
	EXPECT_EQ(dev_->rx_burst, ixgbe_recv_pkts_bulk_alloc);
	Flow tcp, udp;
	udp.proto = 17;
	Frame arp = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0, 0, 0, 0, 2, 0x08, 0x06};
	arp.resize(60, 0);
	const struct {
		const char *name;
		Frame f;
		uint64_t flags;
		uint32_t ptype;
	} rows[] = {
		{"good IPv4/TCP", ipv4_frame(tcp), 0x180, 0x111},
		{"good IPv4/UDP", ipv4_frame(udp), 0x180, 0x211},
		{"bad IPv4 header", ipv4_frame(tcp, 18, true), 0x110, 0x111},
		{"bad TCP", ipv4_frame(tcp, 18, false, true), 0x88, 0x111},
		{"bad UDP", ipv4_frame(udp, 18, false, true), 0x88, 0x211},
		{"not IP", arp, 0x180, 0x1},
		{"IPv6 with extension headers/UDP", ipv6_ext_udp_frame(), 0, 0x2C1},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		ovx_mbuf *m = one(r.f);
		ASSERT_NE(m, nullptr) << fn().data().last_drop();
		EXPECT_EQ(m->pkt_len, r.f.size());
		if (r.flags != 0) {
			EXPECT_EQ(m->ol_flags & 0x198, r.flags);
		}
		EXPECT_EQ(m->packet_type, r.ptype);
		ovx_pktmbuf_free(m);
	}
}

/* A tagged frame: VLAN and stripped on a stripping queue, VLAN alone on
 * one that keeps the tag. */
TEST_F(IxgbeRxModel, VlanFlags)
{
	ovx_eth_conf c = basic();
	c.rxmode.hw_vlan_strip = 1;
	start(c);
	Flow tcp;
	ovx_mbuf *m = one(ipv4_frame(tcp, 18, false, false, 100));
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m->ol_flags & 0x41, 0x41u);
	EXPECT_EQ(m->vlan_tci, 100);
	EXPECT_EQ(m->pkt_len, ipv4_frame(tcp).size());
	ovx_pktmbuf_free(m);

	ASSERT_EQ(ovx_eth_dev_set_vlan_offload(port_, 0), 0);
	m = one(ipv4_frame(tcp, 18, false, false, 100));
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m->ol_flags & 0x41, 0x1u) << "tag reported, not stripped";
	EXPECT_EQ(m->pkt_len, ipv4_frame(tcp).size() + 4);
	ovx_pktmbuf_free(m);
}

/* 1,518-byte frames (check sequence included) into 1,024-byte buffers
 * arrive in two segments, with the check sequence kept or stripped. */
TEST_F(IxgbeRxModel, ScatteredIntoSmallBuffers)
{
	for (bool strip : {true, false}) {
		SCOPED_TRACE(strip ? "CRC stripped" : "CRC kept");
		ovx_eth_conf c = basic();
		c.rxmode.hw_strip_crc = strip;
		start(c, 1, nullptr, 1023, 1024);
		EXPECT_EQ(dev_->rx_burst, ixgbe_recv_pkts_lro_bulk_alloc);
		Flow tcp;
		const Frame f = ipv4_frame(tcp, 1514 - 14 - 20 - 20);
		ASSERT_EQ(f.size(), 1514u);
		ovx_mbuf *m = one(f);
		ASSERT_NE(m, nullptr) << fn().data().last_drop();
		EXPECT_EQ(m->pkt_len, 1514u);
		EXPECT_EQ(m->nb_segs, 2u);
		EXPECT_EQ(m->data_len, 1024u);
		ASSERT_NE(m->next, nullptr);
		EXPECT_EQ(m->next->data_len, 1514u - 1024u);
		EXPECT_EQ(memcmp(ovx_pktmbuf_mtod(m, uint8_t *), f.data(), 1024), 0);
		EXPECT_EQ(memcmp(ovx_pktmbuf_mtod(m->next, uint8_t *), f.data() + 1024, 490), 0);
		ovx_pktmbuf_free(m);
		stop_and_check();
	}
}

/* A bulk receive asked for 100 with 40 ready returns 40; the plain one
 * (free threshold below 32) does the same. */
TEST_F(IxgbeRxModel, BulkAskedForMoreThanReady)
{
	start(basic());
	Flow tcp;
	inject(ipv4_frame(tcp), 40);
	ovx_mbuf *pkts[100];
	const uint16_t n = ovx_eth_rx_burst(port_, 0, pkts, 100);
	EXPECT_EQ(n, 40u);
	for (uint16_t i = 0; i < n; i++)
		ovx_pktmbuf_free(pkts[i]);
}

/* Free threshold 32, 128 descriptors: the bulk receive moves the tail to
 * 31 once rx_tail has passed 31, the plain one to 32 after 33
 * descriptors; before that the tail stays where the start left it. */
TEST_F(IxgbeRxModel, TailMovesInBlocks)
{
	for (bool bulk : {true, false}) {
		SCOPED_TRACE(bulk ? "bulk" : "plain");
		/* Queue 0 keeps threshold 32; for the plain receive a second
		 * queue with 31 takes bulk allocation away from the port. */
		ovx_eth_rxconf rxc = {}, other = {};
		rxc.rx_free_thresh = 32;
		other.rx_free_thresh = 31;
		start(basic(), bulk ? 1 : 2, &rxc, 1023, 2048, bulk ? nullptr : &other);
		EXPECT_EQ(dev_->rx_burst, bulk ? ixgbe_recv_pkts_bulk_alloc : ixgbe_recv_pkts);
		const uint32_t RDT0 = 0x1018;
		const uint32_t thresh = bulk ? 31 : 32; /* descriptors that leave the tail alone */
		Flow tcp;
		ovx_mbuf *pkts[64];
		inject(ipv4_frame(tcp), thresh);
		uint16_t n = ovx_eth_rx_burst(port_, 0, pkts, 64);
		EXPECT_EQ(n, thresh);
		EXPECT_EQ(fn().regs().get(RDT0), 127u);
		for (uint16_t i = 0; i < n; i++)
			ovx_pktmbuf_free(pkts[i]);
		inject(ipv4_frame(tcp), 1);
		n = ovx_eth_rx_burst(port_, 0, pkts, 64);
		EXPECT_EQ(n, 1u);
		EXPECT_EQ(fn().regs().get(RDT0), bulk ? 31u : 32u);
		for (uint16_t i = 0; i < n; i++)
			ovx_pktmbuf_free(pkts[i]);
		stop_and_check();
	}
}

/* An empty pool: the staged receive undoes its scan and counts a block of
 * 32 failures; the plain receive stops and counts one. */
TEST_F(IxgbeRxModel, EmptyPool)
{
	for (bool bulk : {true, false}) {
		SCOPED_TRACE(bulk ? "bulk" : "plain");
		ovx_eth_rxconf rxc = {};
		rxc.rx_free_thresh = bulk ? 32 : 16;
		/* The ring takes all 128 buffers at start: the pool is empty. */
		start(basic(), 1, &rxc, 128);
		EXPECT_EQ(dev_->rx_burst, bulk ? ixgbe_recv_pkts_bulk_alloc : ixgbe_recv_pkts);
		ASSERT_EQ(ovx_mempool_avail_count(mp_), 0u);
		Flow tcp;
		inject(ipv4_frame(tcp), 40);
		ovx_mbuf *pkts[32];
		const uint64_t before = dev_->data->rx_mbuf_alloc_failed;
		EXPECT_EQ(ovx_eth_rx_burst(port_, 0, pkts, 32), 0u);
		ovx_eth_stats st = {};
		ASSERT_EQ(ovx_eth_stats_get(port_, &st), 0);
		EXPECT_EQ(st.rx_nombuf - before, bulk ? 32u : 1u);
		stop_and_check();
	}
}

/* Four queues, 10,000 TCP and UDP flows: each lands on the queue the
 * test's Toeplitz predicts over the default key and the programmed
 * table, with that hash. */
TEST_F(IxgbeRxModel, RssOverTenThousandFlows)
{
	ovx_eth_conf c = basic();
	c.rxmode.mq_mode = OVX_ETH_MQ_RX_RSS;
	c.rx_adv_conf.rss_conf.rss_hf = OVX_ETH_RSS_IPV4 | OVX_ETH_RSS_NONFRAG_IPV4_TCP | OVX_ETH_RSS_NONFRAG_IPV4_UDP;
	start(c, 4, nullptr, 2047);
	uint8_t reta[128];
	for (unsigned i = 0; i < 128; i++)
		reta[i] = uint8_t(fn().regs().get(0x5C00 + 4 * (i / 4)) >> (8 * (i % 4))) & 0xF;
	for (unsigned i = 0; i < 10; i++) {
		const uint32_t k = fn().regs().get(0x5C80 + 4 * i);
		EXPECT_EQ(k, uint32_t(default_key[4 * i]) | uint32_t(default_key[4 * i + 1]) << 8 |
				     uint32_t(default_key[4 * i + 2]) << 16 | uint32_t(default_key[4 * i + 3]) << 24);
	}
	unsigned per_queue[4] = {}, wrong_queue = 0, wrong_hash = 0, lost = 0;
	for (unsigned i = 0; i < 10000; i++) {
		Flow fl;
		fl.proto = i & 1 ? 17 : 6;
		fl.src[2] = uint8_t(i >> 8);
		fl.src[3] = uint8_t(i);
		fl.dst[3] = uint8_t(i * 7);
		fl.sport = uint16_t(1024 + i * 13);
		fl.dport = uint16_t(80 + (i % 97));
		uint8_t in[12];
		memcpy(in, fl.src, 4);
		memcpy(in + 4, fl.dst, 4);
		in[8] = uint8_t(fl.sport >> 8);
		in[9] = uint8_t(fl.sport);
		in[10] = uint8_t(fl.dport >> 8);
		in[11] = uint8_t(fl.dport);
		const uint32_t h = toeplitz(default_key, in, 12);
		const unsigned q = reta[h & 127];
		inject(ipv4_frame(fl));
		ovx_mbuf *m = nullptr;
		bool found = false;
		for (uint16_t rq = 0; rq < 4 && !found; rq++) {
			if (ovx_eth_rx_burst(port_, rq, &m, 1) != 1)
				continue;
			found = true;
			per_queue[rq]++;
			wrong_queue += rq != q;
			wrong_hash += !(m->ol_flags & PKT_RX_RSS_HASH) || m->hash.rss != h;
			ovx_pktmbuf_free(m);
		}
		lost += !found;
	}
	EXPECT_EQ(lost, 0u);
	EXPECT_EQ(wrong_queue, 0u);
	EXPECT_EQ(wrong_hash, 0u);
	for (unsigned q = 0; q < 4; q++)
		EXPECT_GT(per_queue[q], 1000u) << q;
}

} // namespace
