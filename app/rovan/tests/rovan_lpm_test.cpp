/*
 * Longest-prefix-match forwarding through cross-wired ring ports: crafted
 * frames go in, the test reads what leaves each port.
 */
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ovx_launch.h"
#include "ovx_lcore.h"
#include "ovx_mempool.h"
#include "rovan.h"
#include "rovan_fwd.h"
#include "rovan_rig.h"
#include "ovx_test_wait.h"

using namespace std::chrono_literals;

namespace {

using frames = std::vector<std::vector<uint8_t>>;

rig_options lpm_options(const char *mask, const char *config)
{
	rig_options o;
	o.eal = {"-l", "0"};
	o.app = {"-p", mask, std::string("--config=") + config, "--parse-ptype"};
	return o;
}

/* Two rounds of the loop on this (the master) lcore, then a drain. */
void forward()
{
	struct rovan_loop_state st;
	rovan_loop_state_init(&st, 0);
	lpm_poll_round(&lcore_conf[0], &st);
	lpm_poll_round(&lcore_conf[0], &st);
	rovan_drain(&lcore_conf[0]);
}

void expect_macs(const std::vector<uint8_t> &f, unsigned port)
{
	const uint8_t dst[6] = {0x02, 0, 0, 0, 0, (uint8_t)port};
	EXPECT_EQ(memcmp(f.data(), dst, 6), 0) << "destination MAC of port " << port;
	EXPECT_EQ(memcmp(f.data() + 6, ports_eth_addr[port].addr_bytes, 6), 0) << "source MAC of port " << port;
}

/* Apart from the MAC addresses, the TTL and the checksum, nothing changed;
 * TTL is one lower and the checksum verifies from scratch. */
void expect_ipv4_forwarded(const std::vector<uint8_t> &out, const std::vector<uint8_t> &in, unsigned port)
{
	ASSERT_EQ(out.size(), in.size());
	expect_macs(out, port);
	EXPECT_EQ(out[22], (uint8_t)(in[22] - 1)) << "TTL";
	EXPECT_EQ(ipv4_header_sum(out), 0xFFFF) << "checksum";
	std::vector<uint8_t> a = out, b = in;
	for (size_t i : {22, 24, 25})
		a[i] = b[i] = 0;
	EXPECT_TRUE(std::equal(a.begin() + 12, a.end(), b.begin() + 12));
}

TEST(RovanLpm, RoutesBothFamiliesToTheirPorts)
{
	rovan_rig rig;
	ASSERT_TRUE(rig.start(lpm_options("0xf", "(0,0,0),(1,0,0),(2,0,0),(3,0,0)")));
	const unsigned pool_before = rig.pool_free();

	const auto v4 = ipv4_frame(ip4(10, 0, 0, 1), ip4(3, 1, 1, 7));
	const auto v4_miss = ipv4_frame(ip4(10, 0, 0, 1), ip4(9, 9, 9, 9));
	const auto v4_port0 = ipv4_frame(ip4(10, 0, 0, 1), ip4(1, 1, 1, 200), 6, 2);
	/* 5.1.1.0/24 goes to port 4, which is not enabled: no route. */
	const auto v4_disabled = ipv4_frame(ip4(10, 0, 0, 1), ip4(5, 1, 1, 1));
	const auto v6 = ipv6_to(0x02, 0x01);          /* 201:101:... -> port 1 */
	const auto v6_miss = ipv6_to(0x02, 0x02);     /* outside the /48 */
	std::vector<uint8_t> arp(60, 0);
	arp[12] = 0x08;
	arp[13] = 0x06;

	ASSERT_EQ(rig.inject(1, {v4, v4_miss, v4_port0, v4_disabled}), 4u);
	ASSERT_EQ(rig.inject(0, {v6, v6_miss, arp}), 3u);
	forward();

	frames out[RIG_PORTS];
	for (unsigned p = 0; p < RIG_PORTS; p++)
		out[p] = rig.collect(p);

	ASSERT_EQ(out[2].size(), 1u);
	expect_ipv4_forwarded(out[2][0], v4, 2);

	/* Port 0's queue is polled first: its packets lead every buffer. */
	ASSERT_EQ(out[1].size(), 3u); /* the IPv6 hit, then the misses from port 1 */
	expect_macs(out[1][0], 1);
	EXPECT_TRUE(std::equal(out[1][0].begin() + 12, out[1][0].end(), v6.begin() + 12))
		<< "IPv6 leaves unchanged apart from the MACs (hop limit too)";
	expect_ipv4_forwarded(out[1][1], v4_miss, 1);
	expect_ipv4_forwarded(out[1][2], v4_disabled, 1);

	ASSERT_EQ(out[0].size(), 3u); /* the IPv6 miss and ARP back out, then 1.1.1.200 */
	expect_macs(out[0][0], 0);
	EXPECT_TRUE(std::equal(out[0][0].begin() + 12, out[0][0].end(), v6_miss.begin() + 12));
	expect_macs(out[0][1], 0);
	EXPECT_TRUE(std::equal(out[0][1].begin() + 12, out[0][1].end(), arp.begin() + 12));
	expect_ipv4_forwarded(out[0][2], v4_port0, 0);
	EXPECT_EQ(out[0][2][22], 1) << "TTL 2 is forwarded with 1";

	EXPECT_TRUE(out[3].empty());
	EXPECT_EQ(rig.pool_free(), pool_before);
}

/* On a port that reports packet types, IPv4 and IPv6 behind VLAN tags are
 * "other": back out of their input port, unchanged behind the MACs, while
 * untagged frames the port types are still routed. */
TEST(RovanLpm, TaggedFramesFromATypingPortGoBackUnchanged)
{
	rovan_rig rig;
	rig_options o = lpm_options("0xf", "(0,0,0),(1,0,0),(2,0,0),(3,0,0)");
	o.port_ptypes = true;
	ASSERT_TRUE(rig.start(o));
	const unsigned pool_before = rig.pool_free();

	frames in = tagged_ip_frames();
	const auto v4 = ipv4_frame(ip4(10, 0, 0, 1), ip4(2, 1, 1, 9));
	const auto v6 = ipv6_to(0x02, 0x01);
	in.push_back(v4);
	in.push_back(v6);
	ASSERT_EQ(rig.inject(3, in), in.size());
	forward();

	frames back = rig.collect(3);
	ASSERT_EQ(back.size(), in.size() - 2);
	for (size_t i = 0; i < back.size(); i++) {
		expect_macs(back[i], 3);
		EXPECT_TRUE(std::equal(back[i].begin() + 12, back[i].end(), in[i].begin() + 12)) << "tagged frame " << i;
	}
	frames to1 = rig.collect(1);
	ASSERT_EQ(to1.size(), 2u);
	expect_ipv4_forwarded(to1[0], v4, 1);
	EXPECT_TRUE(std::equal(to1[1].begin() + 12, to1[1].end(), v6.begin() + 12));
	EXPECT_TRUE(rig.collect(0).empty());
	EXPECT_TRUE(rig.collect(2).empty());
	EXPECT_EQ(rig.pool_free(), pool_before);
}

TEST(RovanLpm, DisabledPortHasNoRoute)
{
	rovan_rig rig;
	rig_options o = lpm_options("0xb", "(0,0,0),(1,0,0),(3,0,0)");
	o.eal.push_back("--mbuf-pool-ops-name=ring_sp_sc");
	ASSERT_TRUE(rig.start(o));
	/* The packet pools take the handler named on the command line. */
	struct ovx_mempool *mp = ovx_mempool_lookup("mbuf_pool_0:0");
	ASSERT_NE(mp, nullptr);
	EXPECT_STREQ(ovx_mempool_get_ops(mp->ops_index)->name, "ring_sp_sc");
	EXPECT_EQ(ovx_mempool_lookup("mbuf_pool_2:0"), nullptr) << "no pool for the disabled port";
	const auto v4 = ipv4_frame(ip4(10, 0, 0, 1), ip4(3, 1, 1, 7));
	ASSERT_EQ(rig.inject(1, {v4}), 1u);
	forward();
	frames out = rig.collect(1);
	ASSERT_EQ(out.size(), 1u);
	expect_ipv4_forwarded(out[0], v4, 1);
	EXPECT_TRUE(rig.collect(2).empty());
}

/* Malformed and expired IPv4 headers are freed; the limits themselves pass.
 * A frame too short for its announced header is "other": back out of its
 * input port, untouched behind the MACs. */
TEST(RovanLpm, BadHeadersAreFreed)
{
	rovan_rig rig;
	ASSERT_TRUE(rig.start(lpm_options("0x3", "(0,0,0),(1,0,0)")));
	const unsigned pool_before = rig.pool_free();
	const uint32_t src = ip4(10, 0, 0, 1), dst = ip4(2, 1, 1, 1);

	auto len19 = ipv4_frame(src, dst);
	len19[16] = 0;
	len19[17] = 19;
	auto len20 = ipv4_frame(src, dst, 17, 64, 1, 2, 0x4F);
	len20[16] = 0;
	len20[17] = 20;
	const frames bad = {
		ipv4_frame(src, dst, 17, 64, 1, 2, 0x44), ipv4_frame(src, dst, 17, 64, 1, 2, 0x50),
		ipv4_frame(src, dst, 17, 64, 1, 2, 0x65), len19, ipv4_frame(src, dst, 17, 1),
		ipv4_frame(src, dst, 17, 0),
	};
	const auto good = ipv4_frame(src, dst, 17, 64, 1, 2, 0x4F);
	std::vector<uint8_t> runt(30, 0);
	runt[12] = 0x08; /* IPv4 EtherType, but no room for the header */

	frames in = bad;
	in.push_back(good);
	in.push_back(len20);
	in.push_back(runt);
	ASSERT_EQ(rig.inject(0, in), in.size());
	forward();

	frames to1 = rig.collect(1);
	ASSERT_EQ(to1.size(), 2u) << "only the 0x4F headers are forwarded";
	EXPECT_EQ(to1[0][22], 63);
	EXPECT_EQ(ipv4_header_sum(to1[0]), 0xFFFF);
	EXPECT_EQ(to1[1][14], 0x4F);
	frames back = rig.collect(0);
	ASSERT_EQ(back.size(), 1u);
	EXPECT_TRUE(std::equal(back[0].begin() + 12, back[0].end(), runt.begin() + 12));
	EXPECT_EQ(rig.pool_free(), pool_before) << "freed packets went back to their pool";
}

/* The incremental checksum update agrees with a checksum computed from
 * scratch, carries included, over many headers. */
TEST(RovanLpm, Ipv4CheckKeepsChecksumValid)
{
	uint32_t seed = 1;
	auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
	for (int n = 0; n < 20000; n++) {
		const uint8_t ttl = (uint8_t)(2 + next() % 254);
		auto f = ipv4_frame(next(), next(), (uint8_t)next(), ttl, (uint16_t)next(), (uint16_t)next());
		f[18] = (uint8_t)next(); /* vary the identification, so the checksum varies */
		f[19] = (uint8_t)next();
		f[24] = f[25] = 0;
		const uint16_t c = (uint16_t)~ipv4_header_sum(f);
		f[24] = (uint8_t)(c >> 8);
		f[25] = (uint8_t)c;
		uint16_t dst = 1;
		rovan_ipv4_check(&f[14], &dst);
		ASSERT_EQ(dst, 1) << "TTL " << (int)ttl;
		ASSERT_EQ(f[22], ttl - 1);
		ASSERT_EQ(ipv4_header_sum(f), 0xFFFF) << "checksum 0x" << std::hex << c;
	}
}

/* Short frames in buffers of exactly their size: the parsers type them
 * "other" without reading past them (AddressSanitizer watches). */
TEST(RovanLpm, ParserReadsOnlyTheFrame)
{
	struct tc {
		uint16_t ether_type;
		size_t len;
		uint32_t lpm_type;
	};
	const tc cases[] = {
		{0x0800, 14, 0}, {0x0800, 33, 0}, {0x0800, 34, OVX_PTYPE_L3_IPV4_EXT_UNKNOWN},
		{0x86DD, 53, 0}, {0x86DD, 54, OVX_PTYPE_L3_IPV6_EXT_UNKNOWN}, {0x0806, 14, 0},
	};
	for (const tc &c : cases) {
		std::vector<uint8_t> frame(c.len, 0);
		frame[12] = (uint8_t)(c.ether_type >> 8);
		frame[13] = (uint8_t)c.ether_type;
		alignas(64) struct ovx_mbuf m;
		memset(&m, 0, sizeof(m));
		uint8_t *buf = new uint8_t[c.len];
		memcpy(buf, frame.data(), c.len);
		m.buf_addr = buf;
		m.data_off = 0;
		m.buf_len = (uint16_t)c.len;
		m.data_len = (uint16_t)c.len;
		m.pkt_len = (uint32_t)c.len;
		struct ovx_mbuf *pkts[1] = {&m};
		lpm_cb_parse_ptype(0, 0, pkts, 1, 1, nullptr);
		EXPECT_EQ(m.packet_type, c.lpm_type) << "EtherType " << c.ether_type << " length " << c.len;
		em_cb_parse_ptype(0, 0, pkts, 1, 1, nullptr);
		if (c.len < 34) {
			EXPECT_EQ(m.packet_type, 0u) << "length " << c.len;
		}
		delete[] buf;
	}
}

/* Runs into the transmit buffers: half a burst or more into an empty buffer
 * goes straight out, less waits for the drain, a full buffer is handed over
 * and the rest of the run starts the next one. */
TEST(RovanLpm, RunsBuffersAndDrain)
{
	rovan_rig rig;
	ASSERT_TRUE(rig.start(lpm_options("0x3", "(0,0,0),(1,0,0)")));
	const unsigned pool_before = rig.pool_free();
	struct rovan_lcore_conf *qconf = &lcore_conf[0];
	const auto to1 = ipv4_frame(ip4(10, 0, 0, 1), ip4(2, 1, 1, 1));

	auto burst = [&](unsigned n) {
		std::vector<struct ovx_mbuf *> pkts;
		for (unsigned i = 0; i < n; i++) {
			pkts.push_back(rig.packet(to1));
			pkts.back()->packet_type = OVX_PTYPE_L3_IPV4;
		}
		return pkts;
	};

	auto b20 = burst(20);
	lpm_send_burst(qconf, b20.data(), 20, 0);
	EXPECT_EQ(rig.collect(1).size(), 20u) << "20 for one port leave in one call";
	EXPECT_EQ(qconf->tx_mbufs[1].len, 0);

	auto b10 = burst(10);
	lpm_send_burst(qconf, b10.data(), 10, 0);
	EXPECT_TRUE(rig.collect(1).empty()) << "10 wait in the buffer";
	EXPECT_EQ(qconf->tx_mbufs[1].len, 10);
	for (int k = 0; k < 2; k++) {
		auto b = burst(10);
		lpm_send_burst(qconf, b.data(), 10, 0);
	}
	EXPECT_EQ(qconf->tx_mbufs[1].len, 30);
	auto b5 = burst(5);
	lpm_send_burst(qconf, b5.data(), 5, 0);
	EXPECT_EQ(rig.collect(1).size(), 32u);
	EXPECT_EQ(qconf->tx_mbufs[1].len, 3) << "the 3 that did not fit start the next buffer";

	rovan_drain(qconf);
	EXPECT_EQ(rig.collect(1).size(), 3u);
	EXPECT_EQ(qconf->tx_mbufs[1].len, 0);

	/* A A B A: three runs, sent in order (A's buffer holds 1, then 1 more). */
	const auto to0 = ipv4_frame(ip4(10, 0, 0, 1), ip4(1, 1, 1, 1));
	std::vector<struct ovx_mbuf *> mixed;
	for (const auto *f : {&to1, &to1, &to0, &to1}) {
		mixed.push_back(rig.packet(*f));
		mixed.back()->packet_type = OVX_PTYPE_L3_IPV4;
	}
	struct ovx_mbuf *order[4] = {mixed[0], mixed[1], mixed[2], mixed[3]};
	lpm_send_burst(qconf, mixed.data(), 4, 0);
	EXPECT_EQ(qconf->tx_mbufs[1].len, 3);
	EXPECT_EQ(qconf->tx_mbufs[1].m_table[0], order[0]);
	EXPECT_EQ(qconf->tx_mbufs[1].m_table[1], order[1]);
	EXPECT_EQ(qconf->tx_mbufs[1].m_table[2], order[3]);
	EXPECT_EQ(qconf->tx_mbufs[0].len, 1);
	EXPECT_EQ(qconf->tx_mbufs[0].m_table[0], order[2]);

	/* The loop sends what its buffers hold when it stops. */
	__atomic_store_n(&force_quit, 1, __ATOMIC_RELAXED);
	EXPECT_EQ(lpm_main_loop(nullptr), 0);
	EXPECT_EQ(rig.collect(1).size(), 3u);
	EXPECT_EQ(rig.collect(0).size(), 1u);
	EXPECT_EQ(rig.pool_free(), pool_before);
}

/* A destination that no enabled port answers to (as an event's flow id may
 * carry) is freed, never used as an index. */
TEST(RovanLpm, DestinationsOutsideTheEnabledPortsAreFreed)
{
	rovan_rig rig;
	ASSERT_TRUE(rig.start(lpm_options("0x3", "(0,0,0),(1,0,0)")));
	const unsigned pool_before = rig.pool_free();
	const auto f = ipv4_frame(ip4(10, 0, 0, 1), ip4(2, 1, 1, 1));
	struct ovx_mbuf *pkts[4];
	uint16_t dst[4] = {3, 40, 0xFFFE, 1};
	for (auto &p : pkts) {
		p = rig.packet(f);
		p->packet_type = OVX_PTYPE_L3_IPV4;
	}
	rovan_send_packets(&lcore_conf[0], pkts, dst, 4);
	rovan_drain(&lcore_conf[0]);
	EXPECT_EQ(rig.collect(1).size(), 1u);
	EXPECT_EQ(rig.pending_out(), 0u);
	EXPECT_EQ(rig.pool_free(), pool_before);
}

/* Packets the port does not take are freed at once. */
TEST(RovanLpm, RefusedPacketsAreFreed)
{
	rovan_rig rig;
	rig_options o = lpm_options("0x3", "(0,0,0),(1,0,0)");
	o.out_ring_size[1] = 16; /* room for 15 */
	ASSERT_TRUE(rig.start(o));
	const unsigned pool_before = rig.pool_free();
	frames in(20, ipv4_frame(ip4(10, 0, 0, 1), ip4(2, 1, 1, 1)));
	ASSERT_EQ(rig.inject(0, in), 20u);
	forward();
	EXPECT_EQ(rig.collect(1).size(), 15u);
	EXPECT_EQ(rig.pool_free(), pool_before);
}

/* The real loop on a worker lcore, stopped by the quit flag. */
TEST(RovanLpm, LoopOnWorkerLcore)
{
	rovan_rig rig;
	rig_options o = lpm_options("0x3", "(0,0,1),(1,0,1)");
	o.eal = {"-l", "0,1"};
	o.tx_queues = 2;
	ASSERT_TRUE(rig.start(o));
	const unsigned pool_before = rig.pool_free();
	ASSERT_EQ(ovx_eal_remote_launch(rovan_lkp.main_loop, nullptr, 1), 0);

	frames in(5, ipv4_frame(ip4(10, 0, 0, 1), ip4(2, 1, 1, 1)));
	ASSERT_EQ(rig.inject(0, in), 5u);
	size_t got = 0;
	ovx_test::wait_for([&] {
		got += rig.collect(1).size();
		return got >= 5;
	}, 10s);
	__atomic_store_n(&force_quit, 1, __ATOMIC_RELAXED);
	EXPECT_EQ(ovx_eal_wait_lcore(1), 0);
	EXPECT_EQ(got, 5u) << "the drain sends a short run within 100 microseconds";
	EXPECT_EQ(rig.pool_free(), pool_before);
}

} // namespace
