/*
 * The network-interface model's classification on its own: where each
 * extracted field lands in the rule key (the flow rules' byte table), and
 * how the QoS and flow-steering entries pick the class and the flow.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "model_offload.h"
#include "test_frame.h"
#include "zeda2_dpni_model.h"

namespace z = ovx::zeda2_model;
using ovx::model::Frame;

namespace {

// The extracts keep the order of the list, so a caller can name fields in a different order from
// the one they have in the rule key.
z::KeyProfile profile(std::initializer_list<std::pair<uint8_t, uint32_t>> x)
{
	z::KeyProfile k;
	for (const auto &e : x) {
		k.extracts[k.count].type = 0;
		k.extracts[k.count].prot = e.first;
		k.extracts[k.count].kind = 2;
		k.extracts[k.count].field = e.second;
		k.count++;
	}
	return k;
}

// Source and destination differ only in the last byte, here and in the IP addresses below, so a
// swapped pair shows up in the comparison.
const uint8_t DST[6] = {0x02, 0, 0, 0, 0, 1}, SRC[6] = {0x02, 0, 0, 0, 0, 9};
const uint8_t SIP[4] = {10, 0, 0, 1}, DIP[4] = {10, 0, 0, 2};

struct KeyRow {
	const char *name;
	std::vector<uint8_t> frame;
	z::KeyProfile k;
	// Only the ranges listed here are compared; a range of zeros checks that a neighbouring field
	// was left unwritten.
	std::vector<std::pair<unsigned, std::vector<uint8_t>>> want; /* key byte, bytes */
};

// The ports are followed by enough bytes to fill the L4 header: 4 + 16 = 20 for TCP, 4 + 8 = 12
// for the others, which is SCTP's common header. Eight bytes of payload come after it.
std::vector<uint8_t> v4(uint8_t proto, uint16_t sport, uint16_t dport)
{
	test_frame f;
	f.eth(0x0800, DST, SRC).ipv4_hdr(proto, SIP, DIP);
	if (proto == 17)
		f.udp_ports(sport, dport);
	else
		f.be16(sport).be16(dport).bytes(proto == 6 ? 16 : 8);
	return f.bytes(8).finish(true, false).b;
}

/* Every item's extracts land at the item's key bytes, whatever their order. */
TEST(Zeda2Classify, FieldsLandAtTheirKeyBytes)
{
	using namespace z::rkey;
	// One frame serves two rows: TCI 0x2005 is expected as bytes 0x20 0x05, and the ICMP type 8
	// and code 3 come out in that order though the profile asks for the code first.
	test_frame tagged;
	tagged.eth(0x8100, DST, SRC).vlan(0x2005, 0x0800).ipv4_hdr(1, SIP, DIP).raw({8, 3}).bytes(10).finish(true, false);
	test_frame v6;
	v6.eth(0x86DD).ipv6(58).raw({128, 0}).bytes(6);
	test_frame gre;
	gre.eth(0x0800, DST, SRC).ipv4_hdr(47, SIP, DIP).gre(0, 0x6558).bytes(8).finish(true, false);
	// In the udp row, for example, ports 1000 and 4789 are 0x03E8 and 0x12B5, expected at bytes 60
	// to 63, while the TCP ports' bytes from 64 stay zero.
	const KeyRow rows[] = {
		{"ethernet", v4(17, 1, 2), profile({{P_ETH, F_ETH_TYPE}, {P_ETH, F_ETH_DST}, {P_ETH, F_ETH_SRC}}),
		 {{0, {SRC, SRC + 6}}, {6, {DST, DST + 6}}, {12, {0x08, 0x00}}}},
		{"vlan", tagged.b, profile({{P_VLAN, F_VLAN_TCI}}), {{14, {0x20, 0x05}}}},
		{"ipv4", v4(6, 1, 2), profile({{P_IP, F_IP_PROTO}, {P_IP, F_IP_DST}, {P_IP, F_IP_SRC}}),
		 {{14, {10, 0, 0, 1}}, {18, {10, 0, 0, 2}}, {22, {6}}}},
		{"ipv6", v6.b, profile({{P_IP, F_IP_SRC}, {P_IP, F_IP_DST}}),
		 {{25, std::vector<uint8_t>(16, 0xFE)}, {41, std::vector<uint8_t>(16, 0xFE)}, {14, {0, 0, 0, 0}}}},
		{"icmp", tagged.b, profile({{P_ICMP, F_ICMP_CODE}, {P_ICMP, F_ICMP_TYPE}}), {{58, {8, 3}}}},
		{"udp", v4(17, 1000, 4789), profile({{P_IP, F_IP_PROTO}, {P_UDP, F_L4_SRC}, {P_UDP, F_L4_DST}}),
		 {{22, {17}}, {60, {0x03, 0xE8, 0x12, 0xB5}}, {64, {0, 0, 0, 0}}}},
		{"tcp", v4(6, 80, 443), profile({{P_TCP, F_L4_DST}, {P_TCP, F_L4_SRC}}), {{64, {0, 80, 0x01, 0xBB}}, {60, {0, 0}}}},
		{"sctp", v4(132, 7, 9), profile({{P_SCTP, F_L4_SRC}, {P_SCTP, F_L4_DST}}), {{68, {0, 7, 0, 9}}}},
		{"gre", gre.b, profile({{P_GRE, F_GRE_TYPE}}), {{72, {0x65, 0x58}}}},
	};
	for (const KeyRow &r : rows) {
		const Frame f(r.frame.begin(), r.frame.end());
		const std::vector<uint8_t> key = z::DpniModel::rule_key(r.k, f, ovx::model::parse_frame(f));
		// The size has to be asserted before the loop below, which slices the key by fixed
		// offsets.
		ASSERT_EQ(key.size(), BYTES);
		for (const auto &w : r.want)
			EXPECT_EQ(std::vector<uint8_t>(key.begin() + w.first, key.begin() + long(w.first + w.second.size())), w.second)
				<< r.name << ": key bytes from " << w.first;
	}
}

// The key and mask end with the last byte to match, and everything before `at` has a zero mask.
// With `at` 62 and two bytes, both are 64 long and only bytes 62 and 63 count.
z::DpniState::Entry entry(unsigned at, std::vector<uint8_t> bytes, uint8_t tc, uint16_t flow)
{
	z::DpniState::Entry e;
	e.key.assign(at + bytes.size(), 0);
	e.mask.assign(at + bytes.size(), 0);
	for (size_t i = 0; i < bytes.size(); i++) {
		e.key[at + i] = bytes[i];
		e.mask[at + i] = 0xFF;
	}
	e.tc = tc;
	e.flow = flow;
	return e;
}

/* The lowest index that matches wins, whatever order the entries came in;
 * a QoS miss goes to the default class unless the table discards it; a
 * flow-steering miss goes to the class's default flow. */
TEST(Zeda2Classify, EntriesByIndexAndTheMisses)
{
	using namespace z::rkey;
	z::DpniState st;
	st.rx_tcs = 2;
	st.num_queues = 4;
	st.qos_set = true;
	st.qos_key = profile({{P_IP, F_IP_PROTO}, {P_UDP, F_L4_DST}});
	st.qos[9] = entry(IP_PROTO, {17}, 0, 0);  /* any UDP: class 0 */
	st.qos[2] = entry(UDP_PORTS + 2, {0x12, 0xB5}, 1, 0); /* port 4789: class 1, a lower index */
	z::DpniState::Dist fs;
	fs.mode = 2;
	fs.size = 4;
	// Flow 3 is neither the entry's flow 2 nor the flow 0 used without a distribution, so each
	// outcome can be told apart.
	fs.default_flow = 3;
	fs.key = st.qos_key;
	st.dist[1] = fs;
	st.fs[1][5] = entry(UDP_PORTS + 2, {0x12, 0xB5}, 1, 2);
	st.dist[0] = fs;

	const Frame vx = v4(17, 1, 4789), dns = v4(17, 1, 53), web = v4(6, 1, 80);
	z::DpniModel::Steer s;
	// Port 4789 over UDP matches both QoS entries; index 2 beats 9 and gives class 1, where
	// flow-steering entry 5 picks flow 2.
	ASSERT_TRUE(z::DpniModel::classify(st, vx, ovx::model::parse_frame(vx), &s));
	EXPECT_EQ(s.tc, 1u);
	EXPECT_EQ(s.flow, 2u);
	ASSERT_TRUE(z::DpniModel::classify(st, dns, ovx::model::parse_frame(dns), &s));
	EXPECT_EQ(s.tc, 0u);
	EXPECT_EQ(s.flow, 3u) << "no flow-steering entry: the default flow";
	// The TCP frame has protocol 6 and no UDP port, so it matches neither entry. The previous
	// result was class 0, so a 1 must come from the default.
	st.qos_default_tc = 1;
	ASSERT_TRUE(z::DpniModel::classify(st, web, ovx::model::parse_frame(web), &s));
	EXPECT_EQ(s.tc, 1u) << "a QoS miss: the default class";
	st.qos_discard = true;
	EXPECT_FALSE(z::DpniModel::classify(st, web, ovx::model::parse_frame(web), &s));
	// The discard flag and default class 1 are still set here, which shows that neither applies
	// once the QoS table is off.
	st.qos_set = false;
	st.dist.clear();
	ASSERT_TRUE(z::DpniModel::classify(st, vx, ovx::model::parse_frame(vx), &s));
	EXPECT_EQ(s.tc, 0u) << "no QoS table: class 0";
	EXPECT_EQ(s.flow, 0u) << "no distribution: flow 0";
}

} // namespace
