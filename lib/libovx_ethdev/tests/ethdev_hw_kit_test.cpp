/*
 * The hardware-port kit: the software Toeplitz hash against the
 * verification values published with the default RSS key (IPv4 and IPv6,
 * with and without ports), the extended-statistics table over counters of
 * every width, the flow-rule walk and checks with a driver's messages, and
 * the transmit prepare's pseudo-header sum against a word-by-word sum.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ovx_ethdev_hw_kit.h"

namespace {

using namespace ovx::ethdev;

/* The tuple as the hardware hashes it: source address, destination
 * address, source port, destination port, in network order. */
std::vector<uint8_t> tuple(int family, const char *src, const char *dst, uint16_t sport, uint16_t dport)
{
	// An IPv4 tuple is 4 + 4 + 2 + 2 = 12 bytes, an IPv6 one 36. The ports go in high byte first:
	// 2794 is 0x0AEA and becomes 0A EA.
	const size_t alen = family == AF_INET ? 4 : 16;
	std::vector<uint8_t> t(2 * alen + 4);
	// EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
	// returns a value.
	EXPECT_EQ(inet_pton(family, src, t.data()), 1) << src;
	EXPECT_EQ(inet_pton(family, dst, t.data() + alen), 1) << dst;
	t[2 * alen] = uint8_t(sport >> 8), t[2 * alen + 1] = uint8_t(sport);
	t[2 * alen + 2] = uint8_t(dport >> 8), t[2 * alen + 3] = uint8_t(dport);
	return t;
}

TEST(HwKitToeplitz, PublishedVerificationVectors)
{
	struct row {
		int family;
		const char *src, *dst;
		uint16_t sport, dport;
		uint32_t addrs_only, with_ports;
	};
	const row rows[] = {
		{AF_INET, "66.9.149.187", "161.142.100.80", 2794, 1766, 0x323e8fc2, 0x51ccc178},
		{AF_INET, "199.92.111.2", "65.69.140.83", 14230, 4739, 0xd718262a, 0xc626b0ea},
		{AF_INET, "24.19.198.95", "12.22.207.184", 12898, 38024, 0xd2d0a5de, 0x5c2b394a},
		{AF_INET, "38.27.205.30", "209.142.163.6", 48228, 2217, 0x82989176, 0xafc7327f},
		{AF_INET, "153.39.163.191", "202.188.127.2", 44251, 1303, 0x5d1809c5, 0x10e828a2},
		{AF_INET6, "3ffe:2501:200:1fff::7", "3ffe:2501:200:3::1", 2794, 1766, 0x2cc18cd5, 0x40207d3d},
		{AF_INET6, "3ffe:501:8::260:97ff:fe40:efab", "ff02::1", 14230, 4739, 0x0f0c461c, 0xdde51bbf},
		{AF_INET6, "3ffe:1900:4545:3:200:f8ff:fe21:67cf", "fe80::200:f8ff:fe21:67cf", 44251, 38024,
		 0x4b61e985, 0x02d1feef},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.src);
		const std::vector<uint8_t> t = tuple(r.family, r.src, r.dst, r.sport, r.dport);
		// Leaving off the last 4 bytes drops both ports, so 8 bytes are hashed for IPv4 and 32 for
		// IPv6.
		EXPECT_EQ(toeplitz_hash(t.data(), t.size() - 4), r.addrs_only);
		EXPECT_EQ(toeplitz_hash(t.data(), t.size()), r.with_ports);
		EXPECT_EQ(toeplitz_hash(default_rss_key, RSS_KEY_LEN, t.data(), t.size()), r.with_ports);
	}
}

/* Key bits past a short key count as zero: a key of four bytes hashes a
 * single set first bit to those bytes and nothing after, and reads no byte
 * beyond its end (AddressSanitizer would report it). */
TEST(HwKitToeplitz, KeyShorterThanTheInput)
{
	const std::vector<uint8_t> key = {0x12, 0x34, 0x56, 0x78};
	const uint8_t first_bit[8] = {0x80};
	EXPECT_EQ(toeplitz_hash(key.data(), key.size(), first_bit, sizeof(first_bit)), 0x12345678u);
	const uint8_t second_bit[1] = {0x40};
	// Input bit n picks the 32 key bits that start at bit n. The second bit therefore gives
	// 0x12345678 shifted left by one, 0x2468acf0, with a zero moving in at the end of the key.
	EXPECT_EQ(toeplitz_hash(key.data(), key.size(), second_bit, 1), 0x2468acf0u);
	// Bit 63 is the one set, and its window starts past the 32 key bits, so it adds nothing.
	const uint8_t last_bit[8] = {0, 0, 0, 0, 0, 0, 0, 1};
	EXPECT_EQ(toeplitz_hash(key.data(), key.size(), last_bit, sizeof(last_bit)), 0u);
}

struct counters {
	uint8_t u8;
	uint16_t u16;
	uint32_t u32;
	uint64_t u64;
	uint64_t bins[3];
};

TEST(HwKitXstats, TableReadsEveryWidthAndCopiesNames)
{
	static constexpr xstat_field table[] = {
		OVX_XSTAT("small", counters, u8),
		OVX_XSTAT("half", counters, u16),
		OVX_XSTAT("word", counters, u32),
		OVX_XSTAT("wide", counters, u64),
		OVX_XSTAT_ELEM("bin_2", counters, bins, 2),
	};
	// Element 2 of an array of 8-byte counters sits 2 * 8 = 16 bytes after its start. The check
	// runs at compile time, which is why the table is constexpr.
	static_assert(table[1].width == 2 && table[4].offset == offsetof(counters, bins) + 16);
	// Each of the first four values nearly fills its field, so a read that is too narrow shows:
	// 0xFFFE taken as one byte would be 0xFE.
	const counters c = {0xFE, 0xFFFE, 0xFFFFFFFE, 0xFFFFFFFFFFFFFFFEull, {1, 2, 3}};
	ovx_eth_xstat v[5] = {};
	// 7 is the first id, so the five entries get 7 to 11.
	xstats_values(table, &c, v, 7);
	const uint64_t want[] = {0xFE, 0xFFFE, 0xFFFFFFFE, 0xFFFFFFFFFFFFFFFEull, 3};
	for (unsigned i = 0; i < 5; i++) {
		EXPECT_EQ(v[i].id, 7 + i);
		EXPECT_EQ(v[i].value, want[i]) << table[i].name;
	}

	ovx_eth_xstat_name names[5];
	// Filled with a non-zero byte first, so that zeros after the name prove they were written.
	memset(names, 0xAA, sizeof(names));
	xstats_names(table, names);
	EXPECT_STREQ(names[4].name, "bin_2");
	for (size_t i = strlen("bin_2"); i < sizeof(names[4].name); i++)
		ASSERT_EQ(names[4].name[i], 0) << "the rest of the name record is zeroed";

	std::string long_name(200, 'x');
	ovx_eth_xstat_name one;
	xstat_name_copy(&one, long_name.c_str());
	EXPECT_EQ(strlen(one.name), sizeof(one.name) - 1) << "a name too long is cut with its terminator";
}

TEST(HwKitFlow, CursorSkipsVoidEntries)
{
	const ovx_flow_item pattern[] = {
		{OVX_FLOW_ITEM_TYPE_VOID, nullptr, nullptr, nullptr}, {OVX_FLOW_ITEM_TYPE_ETH, nullptr, nullptr, nullptr},
		{OVX_FLOW_ITEM_TYPE_VOID, nullptr, nullptr, nullptr}, {OVX_FLOW_ITEM_TYPE_VOID, nullptr, nullptr, nullptr},
		{OVX_FLOW_ITEM_TYPE_IPV4, nullptr, nullptr, nullptr}, {OVX_FLOW_ITEM_TYPE_VOID, nullptr, nullptr, nullptr},
		{OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr},
	};
	std::vector<ovx_flow_item_type> seen;
	// The constructor already skips the leading VOID, so the cursor stands on entry 1, then 4,
	// then on END at 6.
	for (flow_cursor it(pattern); !it.at_end(); it.next())
		seen.push_back(it->type);
	EXPECT_EQ(seen, (std::vector<ovx_flow_item_type>{OVX_FLOW_ITEM_TYPE_ETH, OVX_FLOW_ITEM_TYPE_IPV4}));
	EXPECT_EQ(flow_next_item(pattern + 5), pattern + 6);

	const ovx_flow_action only_void[] = {{OVX_FLOW_ACTION_TYPE_VOID, nullptr}, {OVX_FLOW_ACTION_TYPE_END, nullptr}};
	EXPECT_TRUE(flow_cursor(only_void).at_end());
	EXPECT_EQ(flow_next_action(only_void), only_void + 1);
}

TEST(HwKitFlow, ChecksFailWithTheDriversMessages)
{
	const flow_rule_messages m = {.null_pattern = "no pattern",
				      .null_actions = "no actions",
				      .null_attr = "no attr",
				      .not_ingress = "ingress only",
				      .egress = "no egress",
				      .range = "no range",
				      .group = "group too big",
				      .priority = "priority too big"};
	const ovx_flow_item end_item[] = {{OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr}};
	const ovx_flow_action end_act[] = {{OVX_FLOW_ACTION_TYPE_END, nullptr}};
	const ovx_flow_attr in = {.group = 0, .priority = 0, .ingress = 1, .egress = 0, .reserved = 0};
	const ovx_flow_attr out = {.group = 0, .priority = 0, .ingress = 0, .egress = 1, .reserved = 0};
	const ovx_flow_attr both = {.group = 0, .priority = 0, .ingress = 1, .egress = 1, .reserved = 0};
	// The limits are inclusive: group 16 fails against 15 and priority 9 against 8 in the rows
	// below, while limits of 16 and 9 let the same attribute pass at the end.
	const ovx_flow_attr big = {.group = 16, .priority = 9, .ingress = 1, .egress = 0, .reserved = 0};
	const int last_value = 1;
	const ovx_flow_item ranged = {OVX_FLOW_ITEM_TYPE_ETH, nullptr, &last_value, nullptr};

	struct row {
		const char *what;
		// The checks take different arguments, so each row wraps its call and leaves just the
		// error record open.
		std::function<int(ovx_flow_error *)> check;
		ovx_flow_error_type type;
		const char *message;
	};
	// In flow_check_rule() the order counts: with all three null the pattern is reported, then the
	// actions, and the attribute when it is the last one missing.
	const row rows[] = {
		{"null pattern first", [&](ovx_flow_error *e) { return flow_check_rule(m, nullptr, nullptr, nullptr, e); },
		 OVX_FLOW_ERROR_TYPE_ITEM_NUM, "no pattern"},
		{"null actions", [&](ovx_flow_error *e) { return flow_check_rule(m, nullptr, end_item, nullptr, e); },
		 OVX_FLOW_ERROR_TYPE_ACTION_NUM, "no actions"},
		{"null attribute", [&](ovx_flow_error *e) { return flow_check_rule(m, nullptr, end_item, end_act, e); },
		 OVX_FLOW_ERROR_TYPE_ATTR, "no attr"},
		{"egress only", [&](ovx_flow_error *e) { return flow_check_ingress(m, &out, e); },
		 OVX_FLOW_ERROR_TYPE_ATTR_INGRESS, "ingress only"},
		{"both directions", [&](ovx_flow_error *e) { return flow_check_ingress(m, &both, e); },
		 OVX_FLOW_ERROR_TYPE_ATTR_EGRESS, "no egress"},
		{"a range", [&](ovx_flow_error *e) { return flow_check_no_range(m, &ranged, e); },
		 OVX_FLOW_ERROR_TYPE_UNSPECIFIED, "no range"},
		{"group over the limit", [&](ovx_flow_error *e) { return flow_check_limits(m, &big, 15, 9, e); },
		 OVX_FLOW_ERROR_TYPE_ATTR_GROUP, "group too big"},
		{"priority over the limit", [&](ovx_flow_error *e) { return flow_check_limits(m, &big, 16, 8, e); },
		 OVX_FLOW_ERROR_TYPE_ATTR_PRIORITY, "priority too big"},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.what);
		ovx_flow_error err{};
		EXPECT_EQ(r.check(&err), -EINVAL);
		EXPECT_EQ(err.type, uint32_t(r.type));
		EXPECT_STREQ(err.message, r.message);
	}

	ovx_flow_error err{};
	EXPECT_EQ(flow_check_rule(m, &in, end_item, end_act, &err), 0);
	EXPECT_EQ(flow_check_ingress(m, &in, &err), 0);
	EXPECT_EQ(flow_check_limits(m, &big, 16, 9, &err), 0);
	EXPECT_EQ(flow_check_no_range(m, end_item, &err), 0);
	/* A check whose message the driver left out is off. */
	EXPECT_EQ(flow_check_rule(flow_rule_messages{.null_attr = "no attr"}, &in, nullptr, nullptr, &err), 0);
	EXPECT_EQ(flow_check_ingress(flow_rule_messages{}, &out, &err), 0);
}

/* The pseudo-header sum, as the hardware completes it: 16-bit big-endian
 * words added one at a time and folded, not complemented. */
uint16_t pseudo_by_words(const uint8_t *addrs, unsigned alen, uint8_t proto, uint32_t len)
{
	// alen must be even, as two bytes are read at a time. With 32 address bytes the sum has at
	// most 16 words plus the protocol and length, far from overflowing 32 bits.
	uint32_t s = proto + len;
	for (unsigned i = 0; i < alen; i += 2)
		s += uint32_t(addrs[i] << 8 | addrs[i + 1]);
	// One fold may not be enough: 0x1FFFF becomes 0x10000, and a second round gives 1.
	while (s > 0xFFFF)
		s = (s & 0xFFFF) + (s >> 16);
	return uint16_t(s);
}

/* IPv4 and IPv6 headers with random addresses and lengths (and the
 * all-zero and all-ones addresses, where a fold can end at 0 or 0xFFFF),
 * with and without segmentation: the sum written equals the word-by-word
 * one, and the IPv4 header checksum is zeroed only when asked. */
TEST(HwKitPrepare, PseudoSumEqualsTheWordByWordSum)
{
	// A fixed seed, so a failing round number n comes back on the next run.
	std::mt19937 rng(51);
	for (unsigned n = 0; n < 20000; n++) {
		// The remainders mix the cases without random choice. Round 10, for instance, is IPv4 with
		// UDP, no segmentation and a 28-byte header; UDP is never combined with segmentation.
		const bool v4 = n % 2 == 0, tso = n % 3 == 0, udp = !tso && n % 5 == 0;
		const unsigned l2 = 14, ihl = v4 ? 20 + 4 * (n % 4) : 40, l4 = udp ? 8 : 20;
		uint8_t frame[128] = {};
		uint8_t *ip = frame + l2;
		const uint8_t fill = n % 7 == 1 ? 0x00 : n % 7 == 2 ? 0xFF : 0;
		for (unsigned i = 0; i < ihl; i++)
			ip[i] = n % 7 == 1 || n % 7 == 2 ? fill : uint8_t(rng());
		const uint8_t proto = udp ? 17 : 6;
		const uint16_t len = uint16_t(ihl + l4 + rng() % 1400);
		uint32_t pseudo_len;
		// The fields the sum depends on are written after the fill, or the fill bytes would
		// replace them. Both branches end with the same meaning for pseudo_len: transport header
		// plus payload, without the IP header.
		if (v4) {
			ip[0] = uint8_t(0x40 | ihl / 4);
			ip[2] = uint8_t(len >> 8), ip[3] = uint8_t(len);
			ip[9] = proto;
			pseudo_len = len - ihl;
		} else {
			ip[4] = uint8_t((len - 40) >> 8), ip[5] = uint8_t(len - 40);
			ip[6] = proto;
			pseudo_len = len - 40u;
		}
		const uint16_t ip_csum = uint16_t(ip[10] << 8 | ip[11]);
		// The addresses start at byte 12 for IPv4 (2 * 4 bytes) and at 8 for IPv6 (2 * 16). For
		// segmentation the length counts as 0, because it can differ from one segment to the next.
		const uint16_t want = pseudo_by_words(ip + (v4 ? 12 : 8), v4 ? 8 : 32, proto, tso ? 0 : pseudo_len);

		ovx_mbuf m{};
		m.buf_addr = frame;
		m.data_len = sizeof(frame);
		m.ol_flags = (v4 ? PKT_TX_IPV4 | (n % 4 == 1 ? PKT_TX_IP_CKSUM : 0) : PKT_TX_IPV6) |
			     (tso ? PKT_TX_TCP_SEG : udp ? PKT_TX_UDP_CKSUM : PKT_TX_TCP_CKSUM);
		m.tx_offload = ovx_mbuf_tx_offload(l2, ihl, l4, tso ? 1460 : 0, 0, 0);
		ASSERT_EQ(tx_pseudo_sum(&m), 0) << n;
		// The checksum field lies 6 bytes into a UDP header and 16 into a TCP one.
		const uint8_t *field = ip + ihl + (udp ? 6 : 16);
		ASSERT_EQ(uint16_t(field[0] << 8 | field[1]), want) << n;
		if (v4) {
			EXPECT_EQ(uint16_t(ip[10] << 8 | ip[11]), (m.ol_flags & PKT_TX_IP_CKSUM) ? 0 : ip_csum) << n;
		}
	}
}

/* Each test of the thresholds alone failing, the first failing one named
 * when several do, and the boundaries that pass. */
TEST(HwKitThresholds, TransmitChecksInOrder)
{
	// The thresholds stand in the order ring size, tx_rs_thresh, tx_free_thresh, WTHRESH, highest
	// allowed tx_rs_thresh, port and queue. A highest value of 0 turns that limit off, which is
	// why 64 passes in one row and fails in another.
	struct Case {
		tx_thresholds t;
		tx_thresh_fault want;
		const char *says;
	} cases[] = {
		{{512, 32, 32, 0, 0, 1, 2}, tx_thresh_fault::none, ""},
		{{512, 510, 32, 0, 0, 1, 2}, tx_thresh_fault::rs_ring, "minus 2. (tx_rs_thresh=510 port=1 queue=2)"},
		{{512, 64, 64, 0, 32, 1, 2}, tx_thresh_fault::rs_max, "less or equal than 32. (tx_rs_thresh=64"},
		{{512, 64, 64, 0, 0, 1, 2}, tx_thresh_fault::none, ""},
		{{512, 32, 509, 0, 0, 1, 2}, tx_thresh_fault::free_ring, "minus 3. (tx_free_thresh=509 port=1"},
		{{512, 32, 508, 0, 0, 1, 2}, tx_thresh_fault::none, ""},
		{{512, 64, 32, 0, 0, 1, 2}, tx_thresh_fault::rs_over_free, "(tx_free_thresh=32 tx_rs_thresh=64"},
		{{500, 48, 48, 0, 0, 1, 2}, tx_thresh_fault::rs_divisor, "divisor of the number of TX descriptors"},
		{{512, 32, 32, 1, 0, 1, 2}, tx_thresh_fault::wthresh, "WTHRESH must be set to 0"},
		{{512, 1, 32, 1, 0, 1, 2}, tx_thresh_fault::none, ""},
		{{64, 63, 70, 1, 32, 1, 2}, tx_thresh_fault::rs_ring, "minus 2."},
	};
	// For 512 descriptors tx_rs_thresh must stay below 510 and tx_free_thresh below 509, so 508
	// passes. 500 is not a multiple of 48 (remainder 20). WTHRESH may be 1 when tx_rs_thresh is 1,
	// not when it is 32. The last row breaks several rules, since 63 is also above its limit of
	// 32, yet the ring check is the one named.
	for (const Case &c : cases) {
		char why[200] = "";
		EXPECT_EQ(tx_thresh_check(c.t, why, sizeof(why)), c.want) << c.says;
		EXPECT_NE(strstr(why, c.says), nullptr) << why;
	}
}

TEST(HwKitThresholds, BulkReceivePrecondition)
{
	// Three conditions must hold together: the threshold is at least the burst, below the ring
	// size, and divides it. 32 with a burst of 32 just passes; 16 is too small, 128 equals its
	// ring, and 128 / 48 leaves 32. The name given as BURST goes into the text.
	char why[128];
	EXPECT_TRUE(rx_bulk_alloc_ok(32, 512, 32, "BURST", why, sizeof(why)));
	EXPECT_TRUE(rx_bulk_alloc_ok(64, 128, 32, "BURST", why, sizeof(why)));
	EXPECT_FALSE(rx_bulk_alloc_ok(16, 512, 32, "BURST", why, sizeof(why)));
	EXPECT_STREQ(why, "Rx Burst Bulk Alloc Preconditions: rxq->rx_free_thresh=16, BURST=32");
	EXPECT_FALSE(rx_bulk_alloc_ok(128, 128, 32, "BURST", why, sizeof(why)));
	EXPECT_STREQ(why, "Rx Burst Bulk Alloc Preconditions: rxq->rx_free_thresh=128, rxq->nb_rx_desc=128");
	EXPECT_FALSE(rx_bulk_alloc_ok(48, 128, 32, "BURST", why, sizeof(why)));
	EXPECT_STREQ(why, "Rx Burst Bulk Alloc Preconditions: rxq->nb_rx_desc=128, rxq->rx_free_thresh=48");
}

} // namespace
