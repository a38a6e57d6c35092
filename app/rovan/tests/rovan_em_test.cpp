/*
 * Exact-match forwarding through cross-wired ring ports: the built-in and
 * generated flows of both families.
 */
#include <string.h>

#include <random>

#include <gtest/gtest.h>

#include "ovx_hash_crc.h"
#include "rovan.h"
#include "rovan_fwd.h"
#include "rovan_rig.h"

namespace {

using frames = std::vector<std::vector<uint8_t>>;

rig_options em_options(std::vector<std::string> extra)
{
	rig_options o;
	o.eal = {"-l", "0"};
	o.mem_mb = 2048;
	o.app = {"-p", "0xf", "--config=(0,0,0),(1,0,0),(2,0,0),(3,0,0)", "--parse-ptype", "-E"};
	o.app.insert(o.app.end(), extra.begin(), extra.end());
	return o;
}

void forward()
{
	struct rovan_loop_state st;
	rovan_loop_state_init(&st, 0);
	em_poll_round(&lcore_conf[0], &st);
	em_poll_round(&lcore_conf[0], &st);
	rovan_drain(&lcore_conf[0]);
}

/* Every frame is forwarded to exactly one port: the one expected. */
void expect_ports(rovan_rig &rig, unsigned in_port, const frames &in, const std::vector<unsigned> &want)
{
	ASSERT_EQ(rig.inject(in_port, in), in.size());
	forward();
	std::vector<unsigned> count(RIG_PORTS, 0);
	for (unsigned w : want)
		count[w]++;
	for (unsigned p = 0; p < RIG_PORTS; p++) {
		frames out = rig.collect(p);
		EXPECT_EQ(out.size(), count[p]) << "port " << p;
		for (const auto &f : out)
			EXPECT_EQ(f[5], p) << "destination MAC of port " << p;
	}
}

/* A flow given in host order, as the built-in table holds it. */
std::vector<uint8_t> v4_flow(uint32_t dst, uint32_t src, uint16_t dport, uint16_t sport, uint8_t proto,
			     uint8_t ver_ihl = 0x45)
{
	return ipv4_frame(src, dst, proto, 64, sport, dport, ver_ihl);
}

TEST(RovanEm, Ipv4BuiltInAndGeneratedFlows)
{
	rovan_rig rig;
	/* 8 generated flows: the four built-in ones and 101.0.0.1 ... 211.0.0.1. */
	ASSERT_TRUE(rig.start(em_options({"--hash-entry-num", "8"})));
	const unsigned pool_before = rig.pool_free();

	const frames in = {
		v4_flow(ip4(101, 0, 0, 0), ip4(100, 10, 0, 1), 101, 11, 6),       /* -> 0 */
		v4_flow(ip4(211, 0, 0, 0), ip4(200, 40, 0, 1), 102, 12, 6),       /* -> 3 */
		v4_flow(ip4(201, 0, 0, 1), ip4(200, 20, 0, 1), 102, 12, 6),       /* -> 1, generated */
		v4_flow(ip4(111, 0, 0, 1), ip4(100, 30, 0, 1), 101, 11, 6),       /* -> 2, generated */
		v4_flow(ip4(101, 0, 0, 0), ip4(100, 10, 0, 1), 101, 11, 17),      /* UDP: input */
		v4_flow(ip4(101, 0, 0, 0), ip4(100, 10, 0, 1), 101, 11, 6, 0x46), /* options: input */
		v4_flow(ip4(101, 0, 0, 0), ip4(100, 10, 0, 1), 101, 11, 1),       /* ICMP: input */
		v4_flow(ip4(101, 0, 0, 2), ip4(100, 10, 0, 1), 101, 11, 6),       /* not generated: input */
	};
	expect_ports(rig, 2, in, {0, 3, 1, 2, 2, 2, 2, 2});
	EXPECT_EQ(rig.pool_free(), pool_before);
}

TEST(RovanEm, DisabledOutputPortFallsBackToInput)
{
	rovan_rig rig;
	rig_options o = em_options({});
	o.app[1] = "0xe";
	o.app[2] = "--config=(1,0,0),(2,0,0),(3,0,0)";
	ASSERT_TRUE(rig.start(o));
	expect_ports(rig, 2, {v4_flow(ip4(101, 0, 0, 0), ip4(100, 10, 0, 1), 101, 11, 6)}, {2});
}

TEST(RovanEm, Ipv6Flows)
{
	rovan_rig rig;
	ASSERT_TRUE(rig.start(em_options({"--ipv6"})));
	const unsigned pool_before = rig.pool_free();

	auto addr = [](uint16_t p, const uint8_t tail[8]) {
		std::vector<uint8_t> a(16, 0);
		a[0] = (uint8_t)(p >> 8);
		a[1] = (uint8_t)p;
		memcpy(&a[8], tail, 8);
		return a;
	};
	const uint8_t dst_tail[8] = {0x02, 0x1e, 0x67, 0xff, 0xfe, 0, 0, 0};
	const uint8_t src_tail[8] = {0x02, 0x1b, 0x21, 0xff, 0xfe, 0x91, 0x38, 0x05};
	const auto d0 = addr(0xfe80, dst_tail), s0 = addr(0xfe80, src_tail);
	const auto d3 = addr(0xfeb0, dst_tail), s3 = addr(0xfeb0, src_tail);

	const frames in = {
		ipv6_frame(s0.data(), d0.data(), 6, 11, 101), /* -> 0 */
		ipv6_frame(s3.data(), d3.data(), 6, 12, 102), /* -> 3 */
		ipv6_frame(s0.data(), d0.data(), 17, 11, 101), /* UDP: input */
		ipv6_frame(s0.data(), d0.data(), 6, 12, 101), /* other port: input */
		/* Only the IPv6 table is filled: the IPv4 built-in flow misses. */
		v4_flow(ip4(101, 0, 0, 0), ip4(100, 10, 0, 1), 101, 11, 6),
	};
	expect_ports(rig, 1, in, {0, 3, 1, 1, 1});
	EXPECT_EQ(rig.pool_free(), pool_before);
}

/* On a port that reports packet types, IPv4 and IPv6 behind VLAN tags are
 * never looked up nor checked: back out of their input port, unchanged
 * behind the MACs; an untagged flow the port types is still matched (in
 * the IPv4 table; with --ipv6 only the IPv6 table is filled). */
void expect_tagged_frames_go_back(bool v6)
{
	rovan_rig rig;
	rig_options o = em_options(v6 ? std::vector<std::string>{"--ipv6"} : std::vector<std::string>{});
	o.port_ptypes = true;
	ASSERT_TRUE(rig.start(o));
	const unsigned pool_before = rig.pool_free();

	frames in = tagged_ip_frames();
	const size_t tagged = in.size();
	in.push_back(v4_flow(ip4(101, 0, 0, 0), ip4(100, 10, 0, 1), 101, 11, 6)); /* -> 0 */
	ASSERT_EQ(rig.inject(3, in), in.size());
	forward();

	frames back = rig.collect(3);
	ASSERT_EQ(back.size(), v6 ? in.size() : tagged);
	for (size_t i = 0; i < tagged; i++) {
		EXPECT_EQ(back[i][5], 3);
		EXPECT_TRUE(std::equal(back[i].begin() + 12, back[i].end(), in[i].begin() + 12)) << "tagged frame " << i;
	}
	EXPECT_EQ(rig.collect(0).size(), v6 ? 0u : 1u) << "the untagged flow";
	EXPECT_EQ(rig.pool_free(), pool_before);
}

TEST(RovanEm, TaggedFramesFromATypingPortGoBackUnchanged)
{
	expect_tagged_frames_go_back(false);
}

TEST(RovanEm, TaggedFramesFromATypingPortGoBackUnchangedIpv6Table)
{
	expect_tagged_frames_go_back(true);
}

/* Random traffic around a table of generated flows: hits of either family
 * (each a template route with a counter in its destination address), the
 * same flows as UDP or with a port, protocol or address off by one (misses),
 * IPv4 with options, ICMP and non-IP frames. `want` is the output port a
 * hit must get, -1 where nothing is known beforehand. */
struct em_traffic {
	frames in;
	std::vector<int> want;
};

const uint32_t v4_dst[4] = {ip4(101, 0, 0, 0), ip4(201, 0, 0, 0), ip4(111, 0, 0, 0), ip4(211, 0, 0, 0)};
const uint32_t v4_src[4] = {ip4(100, 10, 0, 1), ip4(200, 20, 0, 1), ip4(100, 30, 0, 1), ip4(200, 40, 0, 1)};
const uint16_t route_sport[4] = {11, 12, 11, 12}, route_dport[4] = {101, 102, 101, 102};

std::vector<uint8_t> v6_addr(unsigned r, bool dst, uint32_t i)
{
	const uint16_t p = (uint16_t)(0xfe80 + 0x10 * r);
	std::vector<uint8_t> a(16, 0);
	a[0] = (uint8_t)(p >> 8);
	a[1] = (uint8_t)p;
	const uint8_t dst_tail[8] = {0x02, 0x1e, 0x67, 0xff, 0xfe, 0, 0, 0};
	const uint8_t src_tail[8] = {0x02, 0x1b, 0x21, 0xff, 0xfe, 0x91, 0x38, 0x05};
	memcpy(&a[8], dst ? dst_tail : src_tail, 8);
	if (dst) {
		a[13] = (uint8_t)(i >> 18);
		a[14] = (uint8_t)(i >> 10);
		a[15] = (uint8_t)(i >> 2);
	}
	return a;
}

em_traffic random_traffic(std::mt19937 &rng, bool v6_table, uint32_t flows, unsigned count)
{
	em_traffic t;
	for (unsigned n = 0; n < count; n++) {
		const uint32_t i = rng() % flows;
		const unsigned r = i % 4, kind = rng() % 8;
		const bool v6 = kind < 4 ? v6_table : (rng() & 1) != 0;
		const bool hit = kind < 4 && v6 == v6_table;
		uint8_t proto = 6;
		uint16_t sport = route_sport[r], dport = route_dport[r];
		uint32_t k = i / 4;
		switch (kind) {
		case 4: proto = 17; break;
		case 5: sport++; break;
		case 6: k += flows; break; /* beyond the generated flows */
		case 7: proto = (rng() & 1) ? 1 : 6; break;
		default: break;
		}
		if (v6) {
			const auto s = v6_addr(r, false, 0), d = v6_addr(r, true, 4 * k + r);
			t.in.push_back(ipv6_frame(s.data(), d.data(), proto, sport, dport));
		} else {
			const uint8_t ver_ihl = kind == 7 && proto == 6 ? 0x46 : 0x45;
			t.in.push_back(v4_flow(v4_dst[r] + k, v4_src[r], dport, sport, proto, ver_ihl));
		}
		if (rng() % 16 == 0) {
			t.in.back()[12] = 0x88; /* not IP */
			t.want.push_back(-1);
			continue;
		}
		t.want.push_back(hit ? (int)r : -1);
	}
	return t;
}

/* The frame as every output keeps it: without the MACs, and for IPv4
 * without the time to live and checksum the forwarding updates. */
std::vector<uint8_t> forwarded_part(std::vector<uint8_t> f)
{
	std::fill(f.begin(), f.begin() + 12, 0);
	if (f[12] == 0x08 && f[13] == 0x00)
		f[22] = f[24] = f[25] = 0;
	return f;
}

/* The burst's lookups made together give every packet the destination its
 * own lookup gives, hit or miss, and the packets leave in the order the
 * per-packet destinations send them. */
void expect_burst_lookups_match_single_ones(bool v6_table, uint32_t flows)
{
	rovan_rig rig;
	std::vector<std::string> extra = {"--hash-entry-num", std::to_string(flows)};
	if (v6_table)
		extra.push_back("--ipv6");
	ASSERT_TRUE(rig.start(em_options(extra)));
	const unsigned pool_before = rig.pool_free();
	std::mt19937 rng(53);
	const struct rovan_lcore_conf *qconf = &lcore_conf[0];

	unsigned hits = 0;
	for (unsigned round = 0; round < 64; round++) {
		const unsigned n = 1 + rng() % ROVAN_MAX_PKT_BURST;
		const uint16_t in_port = (uint16_t)(rng() % RIG_PORTS);
		const em_traffic t = random_traffic(rng, v6_table, flows, n);
		struct ovx_mbuf *pkts[ROVAN_MAX_PKT_BURST];
		for (unsigned j = 0; j < n; j++)
			ASSERT_NE(pkts[j] = rig.packet(t.in[j]), nullptr);
		em_cb_parse_ptype(in_port, 0, pkts, (uint16_t)n, (uint16_t)n, nullptr);
		uint16_t dst[ROVAN_MAX_PKT_BURST];
		ovx::rovan::em_dst_ports(qconf, pkts, n, in_port, dst);
		for (unsigned j = 0; j < n; j++) {
			SCOPED_TRACE(testing::Message() << "round " << round << " packet " << j);
			EXPECT_EQ(dst[j], ovx::rovan::em_dst_port(qconf, pkts[j], in_port));
			if (t.want[j] >= 0) {
				EXPECT_EQ(dst[j], t.want[j]);
				hits++;
			}
			ovx_pktmbuf_free(pkts[j]);
		}
	}
	EXPECT_GT(hits, 200u) << "the traffic must hit the table";

	/* Through the polling loop: each output gets its packets in their
	 * input order. From round 4 every port has a burst waiting, so one
	 * round looks up a burst while it takes the next one in: the ports'
	 * bursts reach an output in the order the ports are polled. */
	for (unsigned round = 0; round < 12; round++) {
		std::vector<unsigned> in_ports;
		if (round < 4)
			in_ports.push_back(rng() % RIG_PORTS);
		else
			for (unsigned p = 0; p < RIG_PORTS; p++)
				in_ports.push_back(p);
		std::vector<frames> want(RIG_PORTS);
		for (unsigned in_port : in_ports) {
			const unsigned n = round < 4 ? ROVAN_MAX_PKT_BURST : 1 + rng() % ROVAN_MAX_PKT_BURST;
			const em_traffic t = random_traffic(rng, v6_table, flows, n);
			for (const auto &f : t.in) {
				struct ovx_mbuf *m = rig.packet(f);
				ASSERT_NE(m, nullptr);
				em_cb_parse_ptype((uint16_t)in_port, 0, &m, 1, 1, nullptr);
				want[ovx::rovan::em_dst_port(qconf, m, (uint16_t)in_port)].push_back(forwarded_part(f));
				ovx_pktmbuf_free(m);
			}
			ASSERT_EQ(rig.inject(in_port, t.in), t.in.size());
		}
		forward();
		for (unsigned p = 0; p < RIG_PORTS; p++) {
			frames got;
			for (const auto &f : rig.collect(p))
				got.push_back(forwarded_part(f));
			EXPECT_EQ(got, want[p]) << "round " << round << " port " << p;
		}
	}
	EXPECT_EQ(rig.pool_free(), pool_before);
}

TEST(RovanEm, BurstLookupsMatchSingleLookupsOnRandomFlows)
{
	expect_burst_lookups_match_single_ones(false, 0x10000);
}

TEST(RovanEm, BurstLookupsMatchSingleLookupsOnRandomFlowsIpv6Table)
{
	expect_burst_lookups_match_single_ones(true, 0x4000);
}

/* The signatures chain 4-byte steps over the protocol and the address and
 * port words; the masked-out bytes play no part. */
TEST(RovanEm, SignaturesIgnoreMaskedBytes)
{
	uint8_t k4[16], k6[48];
	for (unsigned i = 0; i < sizeof(k4); i++)
		k4[i] = (uint8_t)(i * 7 + 1);
	for (unsigned i = 0; i < sizeof(k6); i++)
		k6[i] = (uint8_t)(i * 5 + 3);
	const uint32_t h4 = ipv4_hash_crc(k4, 16, 0), h6 = ipv6_hash_crc(k6, 48, 0);
	k4[0] ^= 0xFF;
	k4[2] ^= 0xFF;
	k4[3] ^= 0xFF;
	k6[0] ^= 0xFF;
	k6[1] ^= 0xFF;
	k6[3] ^= 0xFF;
	k6[40] ^= 0xFF;
	k6[47] ^= 0xFF;
	EXPECT_EQ(ipv4_hash_crc(k4, 16, 0), h4);
	EXPECT_EQ(ipv6_hash_crc(k6, 48, 0), h6);
	k4[1] ^= 1;
	k6[39] ^= 1;
	EXPECT_NE(ipv4_hash_crc(k4, 16, 0), h4);
	EXPECT_NE(ipv6_hash_crc(k6, 48, 0), h6);
	EXPECT_NE(ipv4_hash_crc(k4, 16, 1), ipv4_hash_crc(k4, 16, 0)) << "the initial value is used";

	/* Step by step: the protocol, then each word from byte 4 on. */
	auto chain = [](const uint8_t *k, unsigned proto_at, unsigned len, uint32_t crc) {
		crc = ovx_hash_crc_4byte(k[proto_at], crc);
		for (unsigned off = 4; off < len; off += 4) {
			uint32_t w;
			memcpy(&w, k + off, 4);
			crc = ovx_hash_crc_4byte(w, crc);
		}
		return crc;
	};
	for (uint32_t init : {0U, 1U, 0xFFFFFFFFU}) {
		SCOPED_TRACE(init);
		EXPECT_EQ(ipv4_hash_crc(k4, 16, init), chain(k4, 1, 16, init));
		EXPECT_EQ(ipv6_hash_crc(k6, 48, init), chain(k6, 2, 40, init));
	}
}

} // namespace
