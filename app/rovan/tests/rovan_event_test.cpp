/*
 * Event mode through the internal-port event device: the ring ports'
 * receive queues are handed to it by receive adapters, lcore 0 dequeues
 * their packets as events and forwards them as polling mode does.
 */
#include <string.h>

#include <gtest/gtest.h>

#include "ovx_eventdev.h"
#include "rovan.h"
#include "rovan_event.h"
#include "rovan_fwd.h"
#include "rovan_rig.h"

namespace {

using frames = std::vector<std::vector<uint8_t>>;

rig_options event_options(std::vector<std::string> mode)
{
	rig_options o;
	o.eal = {"-l", "0", "--vdev=event_inport0"};
	o.mem_mb = 2048;
	o.app = {"-p", "0xf", "--config=(0,0,0),(1,0,0),(2,0,0),(3,0,0)", "--parse-ptype",
		 "-e", "(0,1,1)",
		 "-a", "(0,0,1,0,0,0),(1,0,1,0,0,0),(2,0,1,0,0,0),(3,0,1,0,0,0)",
		 "-l", "(0,0,0,0)"};
	o.app.insert(o.app.end(), mode.begin(), mode.end());
	return o;
}

template <unsigned (*Round)(struct rovan_lcore_conf *, struct rovan_event_loop_state *)>
void forward()
{
	struct rovan_event_loop_state st;
	ASSERT_EQ(rovan_event_loop_init(&st, 0, true), 0);
	for (int i = 0; i < 8; i++)
		Round(&lcore_conf[0], &st);
	rovan_drain(&lcore_conf[0]);
}

/* Every port sends exactly the frames expected, each with its MACs. */
void expect_out(rovan_rig &rig, const std::vector<std::vector<unsigned>> &want_from)
{
	for (unsigned p = 0; p < RIG_PORTS; p++) {
		frames out = rig.collect(p);
		EXPECT_EQ(out.size(), want_from[p].size()) << "port " << p;
		for (const auto &f : out) {
			EXPECT_EQ(f[5], p) << "destination MAC of port " << p;
			EXPECT_EQ(memcmp(f.data() + 6, ports_eth_addr[p].addr_bytes, 6), 0);
		}
	}
}

TEST(RovanEvent, LpmForwardsEventsLikePolling)
{
	rovan_rig rig;
	ASSERT_TRUE(rig.start(event_options({})));
	const unsigned pool_before = rig.pool_free();

	const auto v4 = ipv4_frame(ip4(10, 0, 0, 1), ip4(3, 1, 1, 7));           /* -> 2 */
	const auto v4_miss = ipv4_frame(ip4(10, 0, 0, 1), ip4(9, 9, 9, 9));      /* -> input */
	const auto v4_port0 = ipv4_frame(ip4(10, 0, 0, 1), ip4(1, 1, 1, 200), 6, 2); /* -> 0, TTL 1 */
	const auto v4_expired = ipv4_frame(ip4(10, 0, 0, 1), ip4(3, 1, 1, 7), 17, 1); /* freed */
	const auto v6 = ipv6_to(0x02, 0x01);      /* -> 1 */
	const auto v6_miss = ipv6_to(0x02, 0x02); /* -> input */
	std::vector<uint8_t> arp(60, 0);
	arp[12] = 0x08;
	arp[13] = 0x06;

	ASSERT_EQ(rig.inject(1, {v4, v4_miss, v4_port0, v4_expired}), 4u);
	ASSERT_EQ(rig.inject(3, {v6, v6_miss, arp}), 3u);
	forward<ovx::rovan::lpm_event_round>();

	frames out[RIG_PORTS];
	for (unsigned p = 0; p < RIG_PORTS; p++)
		out[p] = rig.collect(p);
	ASSERT_EQ(out[0].size(), 1u);
	EXPECT_EQ(out[0][0][22], 1) << "TTL 2 is forwarded with 1";
	/* The IPv6 hit from port 3 and the IPv4 miss back out of port 1, in
	 * the order the device polled the two ports. */
	ASSERT_EQ(out[1].size(), 2u);
	if (out[1][0].size() != v6.size())
		std::swap(out[1][0], out[1][1]);
	ASSERT_EQ(out[1][0].size(), v6.size());
	EXPECT_TRUE(std::equal(out[1][0].begin() + 12, out[1][0].end(), v6.begin() + 12));
	EXPECT_EQ(out[1][1][22], 63);
	ASSERT_EQ(out[2].size(), 1u);
	EXPECT_EQ(ipv4_header_sum(out[2][0]), 0xFFFF);
	EXPECT_EQ(out[2][0][22], 63);
	ASSERT_EQ(out[3].size(), 2u); /* the IPv6 miss and ARP back out */
	for (unsigned p = 0; p < RIG_PORTS; p++)
		for (const auto &f : out[p])
			EXPECT_EQ(f[5], p);
	EXPECT_EQ(rig.pool_free(), pool_before) << "the expired packet is freed";
}

TEST(RovanEvent, ExactMatchForwardsEventsLikePolling)
{
	rovan_rig rig;
	ASSERT_TRUE(rig.start(event_options({"-E"})));
	const unsigned pool_before = rig.pool_free();
	/* The built-in flow 100.10.0.1:11 -> 101.0.0.0:101 over TCP goes to
	 * port 0; the same over UDP has no entry and goes back out. */
	const auto tcp = ipv4_frame(ip4(100, 10, 0, 1), ip4(101, 0, 0, 0), 6, 64, 11, 101);
	const auto udp = ipv4_frame(ip4(100, 10, 0, 1), ip4(101, 0, 0, 0), 17, 64, 11, 101);
	const auto tcp4 = ipv4_frame(ip4(200, 40, 0, 1), ip4(211, 0, 0, 0), 6, 64, 12, 102); /* -> 3 */
	ASSERT_EQ(rig.inject(2, {tcp, udp}), 2u);
	ASSERT_EQ(rig.inject(1, {tcp4}), 1u);
	forward<ovx::rovan::em_event_round>();
	expect_out(rig, {{2}, {}, {2}, {1}});
	EXPECT_EQ(rig.pool_free(), pool_before);
}

/* A flow id names the input port; one that is not an enabled port of
 * this run (an event from elsewhere) must not index the port tables. */
void expect_freed_for_ports_not_enabled(bool em)
{
	rovan_rig rig;
	ASSERT_TRUE(rig.start(event_options(em ? std::vector<std::string>{"-E"} : std::vector<std::string>{})));
	const unsigned pool_before = rig.pool_free();
	std::vector<uint8_t> arp(60, 0);
	arp[12] = 0x08;
	arp[13] = 0x06;
	const auto miss = ipv4_frame(ip4(10, 0, 0, 1), ip4(9, 9, 9, 9));
	for (uint16_t port : {uint16_t(4), uint16_t(31), uint16_t(32), uint16_t(0xFFFF)}) {
		for (const auto &f : {arp, miss}) {
			struct ovx_mbuf *m = rig.packet(f);
			ASSERT_NE(m, nullptr);
			m->packet_type = f == miss ? OVX_PTYPE_L3_IPV4_EXT_UNKNOWN : 0;
			if (em)
				ovx::rovan::em_forward_event(&lcore_conf[0], m, port);
			else
				ovx::rovan::lpm_forward_event(&lcore_conf[0], m, port);
		}
	}
	rovan_drain(&lcore_conf[0]);
	EXPECT_EQ(rig.pending_out(), 0u);
	EXPECT_EQ(rig.pool_free(), pool_before);
}

TEST(RovanEvent, LpmFreesEventsForPortsThatAreNotEnabled)
{
	expect_freed_for_ports_not_enabled(false);
}

TEST(RovanEvent, ExactMatchFreesEventsForPortsThatAreNotEnabled)
{
	expect_freed_for_ports_not_enabled(true);
}

TEST(RovanEvent, LoopStateStartsFromSafeValues)
{
	rovan_rig rig;
	rig_options o = event_options({});
	/* Two links for lcore 0: the later one gives its event port. */
	o.app[o.app.size() - 5] = "(0,1,2)";
	o.app.back() = "(0,0,0,0),(1,0,0,0)";
	ASSERT_EQ(o.app[o.app.size() - 2], "-l");
	ASSERT_TRUE(rig.start(o));
	struct rovan_event_loop_state st;
	memset(&st, 0xA5, sizeof(st));
	/* The device has no timeout conversion: no wait, and a full array. */
	ASSERT_EQ(rovan_event_loop_init(&st, 0, true), 0);
	EXPECT_EQ(st.timeout_ticks, 0u);
	EXPECT_EQ(st.deq_depth, 32u);
	EXPECT_EQ(st.port_id, 1u);
	/* An lcore without a link has event port 0xFF, which the device lacks. */
	EXPECT_EQ(rovan_event_loop_init(&st, 5, true), -1);
	EXPECT_EQ(st.port_id, ROVAN_EVENT_PORT_NONE);
}

} // namespace
