/* Packet types: the software parser per frame kind, the same frames split
 * over segments, and the type names. */
#include <gtest/gtest.h>

#include <string>

#include "ovx_net_ptype.h"
#include "test_frame.h"
#include "test_mbuf_chain.h"

namespace {

// Checks the software parser against a table of built frames, each with its layer mask, expected
// type and seven expected header lengths. One test parses every frame in one piece and compares it
// with the table; another parses it again under many segment cuts and compares it with the result
// for the whole frame. Both go through parse, which builds the chain and pre-fills the length
// record. The remaining tests cover a null length record and the type names, including cut text.
struct lens {
	uint8_t l2, l3, l4, tunnel, inner_l2, inner_l3, inner_l4;
};

// The operand types differ, so the expected lengths must stand on the left.
bool operator==(const lens &a, const ovx_net_hdr_lens &b)
{
	return a.l2 == b.l2_len && a.l3 == b.l3_len && a.l4 == b.l4_len &&
	       a.tunnel == b.tunnel_len && a.inner_l2 == b.inner_l2_len &&
	       a.inner_l3 == b.inner_l3_len && a.inner_l4 == b.inner_l4_len;
}

// Prints the lengths in the order of the lens initializers, so a failure can be held against its
// table row.
std::string show(const ovx_net_hdr_lens &h)
{
	return std::to_string(h.l2_len) + "/" + std::to_string(h.l3_len) + "/" +
	       std::to_string(h.l4_len) + "/" + std::to_string(h.tunnel_len) + "/" +
	       std::to_string(h.inner_l2_len) + "/" + std::to_string(h.inner_l3_len) + "/" +
	       std::to_string(h.inner_l4_len);
}

struct ptype_case {
	const char *what;
	test_frame frame;
	uint32_t layers;
	uint32_t ptype;
	lens expect;
};

constexpr uint32_t all = OVX_PTYPE_ALL_MASK;
constexpr uint32_t eth = OVX_PTYPE_L2_ETHER;
constexpr uint32_t v4 = OVX_PTYPE_L3_IPV4;
constexpr uint32_t v6 = OVX_PTYPE_L3_IPV6;
constexpr uint32_t v6ext = OVX_PTYPE_L3_IPV6_EXT;

// Each argument is the next-header value, so this chain holds six extension headers. The parser
// gives up after five, leaving an L3 length of 40 + 5 * 8 = 80 and no L4.
test_frame six_ext_headers()
{
	test_frame f;
	f.eth(0x86DD).ipv6(0);
	for (int i = 0; i < 5; i++)
		f.ipv6_ext(60);
	f.ipv6_ext(17).udp();
	return f;
}

// Four passes of the parser's loop skip the headers and the fifth meets 17 and returns it, so UDP
// is found behind 40 + 4 * 8 = 72 bytes.
test_frame four_ext_headers()
{
	test_frame f;
	f.eth(0x86DD).ipv6(0).ipv6_ext(43).ipv6_ext(60).ipv6_ext(60).ipv6_ext(17).udp();
	return f;
}

std::vector<ptype_case> cases()
{
	std::vector<ptype_case> c;
	// The layer mask comes last here so that it can default to all; the push puts it back in the
	// member order of ptype_case.
	auto add = [&](const char *what, test_frame f, uint32_t ptype, lens l,
		       uint32_t layers = all) { c.push_back({what, std::move(f), layers, ptype, l}); };

	add("ipv4 tcp", test_frame().eth(0x0800).ipv4(6).tcp(8).bytes(10),
	    eth | v4 | OVX_PTYPE_L4_TCP, {14, 20, 32, 0, 0, 0, 0});
	add("ipv4 options", test_frame().eth(0x0800).ipv4(6, 0x46).tcp(),
	    eth | OVX_PTYPE_L3_IPV4_EXT | OVX_PTYPE_L4_TCP, {14, 24, 20, 0, 0, 0, 0});
	// The fragment test is true for a non-zero offset, as here, or for the more-fragments bit
	// alone, as in the next case. In both the L4 length stays 0, even where a UDP header follows.
	add("ipv4 later fragment", test_frame().eth(0x0800).ipv4(6, 0x45, 0x0010).bytes(40),
	    eth | v4 | OVX_PTYPE_L4_FRAG, {14, 20, 0, 0, 0, 0, 0});
	add("ipv4 first fragment", test_frame().eth(0x0800).ipv4(17, 0x45, 0x2000).udp(),
	    eth | v4 | OVX_PTYPE_L4_FRAG, {14, 20, 0, 0, 0, 0, 0});
	add("vlan ipv6 udp", test_frame().eth(0x8100).vlan(7, 0x86DD).ipv6(17).udp(),
	    OVX_PTYPE_L2_ETHER_VLAN | v6 | OVX_PTYPE_L4_UDP, {18, 40, 8, 0, 0, 0, 0});
	// The parser reads only the second tag, at offset 18; the EtherType 0x8100 inside the first is
	// not looked at. L2 is 14 + 2 * 4 = 22.
	add("qinq ipv4 sctp", test_frame().eth(0x88A8).vlan(1, 0x8100).vlan(2, 0x0800).ipv4(132).sctp(),
	    OVX_PTYPE_L2_ETHER_QINQ | v4 | OVX_PTYPE_L4_SCTP, {22, 20, 12, 0, 0, 0, 0});
	add("ipv4 icmp", test_frame().eth(0x0800).ipv4(1).icmp(), eth | v4, {14, 20, 0, 0, 0, 0, 0});
	add("arp", test_frame().eth(0x0806).bytes(28), eth, {14, 0, 0, 0, 0, 0, 0});
	add("ipv6 hop-by-hop udp", test_frame().eth(0x86DD).ipv6(0).ipv6_ext(17).udp(),
	    eth | v6ext | OVX_PTYPE_L4_UDP, {14, 48, 8, 0, 0, 0, 0});
	add("ipv6 four ext headers", four_ext_headers(), eth | v6ext | OVX_PTYPE_L4_UDP,
	    {14, 72, 8, 0, 0, 0, 0});
	add("ipv6 six ext headers", six_ext_headers(), eth | v6ext, {14, 80, 0, 0, 0, 0, 0});
	// For IPv6 the presence of a fragment header is enough: its offset and flags are not examined.
	// The header counts towards L3, 40 + 8 = 48.
	add("ipv6 fragment", test_frame().eth(0x86DD).ipv6(44).ipv6_frag(6, 0x0001).tcp(),
	    eth | v6ext | OVX_PTYPE_L4_FRAG, {14, 48, 0, 0, 0, 0, 0});
	add("ipv6 no next header", test_frame().eth(0x86DD).ipv6(59).bytes(8), eth | v6,
	    {14, 40, 0, 0, 0, 0, 0});
	// ESP marks the header as extended but is not skipped, so L3 stays at 40.
	add("ipv6 esp", test_frame().eth(0x86DD).ipv6(50).bytes(16), eth | v6ext,
	    {14, 40, 0, 0, 0, 0, 0});

	/* Tunnels. */
	add("nvgre", test_frame().eth(0x0800).ipv4(47).gre(0x2000, 0x6558).eth(0x0800).ipv4(17).udp(),
	    eth | v4 | OVX_PTYPE_TUNNEL_NVGRE | OVX_PTYPE_INNER_L2_ETHER | OVX_PTYPE_INNER_L3_IPV4 |
		    OVX_PTYPE_INNER_L4_UDP,
	    {14, 20, 0, 8, 14, 20, 8});
	add("nvgre inner vlan",
	    test_frame().eth(0x0800).ipv4(47).gre(0, 0x6558).eth(0x8100).vlan(3, 0x86DD).ipv6(6).tcp(6),
	    eth | v4 | OVX_PTYPE_TUNNEL_NVGRE | OVX_PTYPE_INNER_L2_ETHER_VLAN |
		    OVX_PTYPE_INNER_L3_IPV6 | OVX_PTYPE_INNER_L4_TCP,
	    {14, 20, 0, 4, 18, 40, 24});
	// 0xB000 sets checksum, key and sequence, each adding 4 bytes to the base 4, which makes 16.
	// The payload is IPv4 directly, so the inner L2 length is 0.
	add("gre all flags ipv4",
	    test_frame().eth(0x0800).ipv4(47).gre(0xB000, 0x0800).ipv4(132).sctp(),
	    eth | v4 | OVX_PTYPE_TUNNEL_GRE | OVX_PTYPE_INNER_L3_IPV4 | OVX_PTYPE_INNER_L4_SCTP,
	    {14, 20, 0, 16, 0, 20, 12});
	add("gre routing refused", test_frame().eth(0x0800).ipv4(47).gre(0x4000, 0x0800).ipv4(6).tcp(),
	    eth | v4, {14, 20, 0, 0, 0, 0, 0});
	add("ip in ip", test_frame().eth(0x0800).ipv4(4).ipv4(6, 0x46).tcp(),
	    eth | v4 | OVX_PTYPE_TUNNEL_IP | OVX_PTYPE_INNER_L3_IPV4_EXT | OVX_PTYPE_INNER_L4_TCP,
	    {14, 20, 0, 0, 0, 24, 20});
	// Protocol 41 is a tunnel, not an extension header, so the outer type is plain IPv6. The
	// tunnel has no header of its own and its length is 0.
	add("ipv6 in ipv6", test_frame().eth(0x86DD).ipv6(41).ipv6(0).ipv6_ext(17).udp(),
	    eth | v6 | OVX_PTYPE_TUNNEL_IP | OVX_PTYPE_INNER_L3_IPV6_EXT | OVX_PTYPE_INNER_L4_UDP,
	    {14, 40, 0, 0, 0, 48, 8});
	add("inner ipv4 fragment", test_frame().eth(0x0800).ipv4(4).ipv4(17, 0x45, 0x2000).udp(),
	    eth | v4 | OVX_PTYPE_TUNNEL_IP | OVX_PTYPE_INNER_L3_IPV4 | OVX_PTYPE_INNER_L4_FRAG,
	    {14, 20, 0, 0, 0, 20, 0});

	/* Limited layers. */
	add("l2 only on a tagged frame", test_frame().eth(0x8100).vlan(1, 0x0800).ipv4(6).tcp(),
	    OVX_PTYPE_L2_ETHER_VLAN, {18, 0, 0, 0, 0, 0, 0}, OVX_PTYPE_L2_MASK);
	// The L2 length is recorded before the layer mask is tested, so it is 14 although the type is
	// 0.
	add("no l2 bits", test_frame().eth(0x0800).ipv4(6).tcp(), 0, {14, 0, 0, 0, 0, 0, 0},
	    OVX_PTYPE_L3_MASK);
	add("l2 and l3", test_frame().eth(0x0800).ipv4(6).tcp(), eth | v4, {14, 20, 0, 0, 0, 0, 0},
	    OVX_PTYPE_L2_MASK | OVX_PTYPE_L3_MASK);
	add("no tunnel bits", test_frame().eth(0x0800).ipv4(4).ipv4(6).tcp(), eth | v4,
	    {14, 20, 0, 0, 0, 0, 0}, OVX_PTYPE_L2_MASK | OVX_PTYPE_L3_MASK | OVX_PTYPE_L4_MASK);

	/* Short frames: a header cut off by the end of the packet ends the
	 * parse, and no length reaches past the packet. */
	add("shorter than ethernet", test_frame().bytes(13), 0, {0, 0, 0, 0, 0, 0, 0});
	add("vlan tag cut off", test_frame().eth(0x8100).bytes(3), OVX_PTYPE_L2_ETHER_VLAN,
	    {14, 0, 0, 0, 0, 0, 0});
	add("tcp header cut off", test_frame().eth(0x0800).ipv4(6).bytes(19), eth | v4,
	    {14, 20, 0, 0, 0, 0, 0});
	// The 0x80 at byte 12 claims 8 words, 32 bytes, but only 21 follow the IPv4 header. The fixed
	// 20 bytes can be read, yet TCP is not reported.
	add("tcp options cut off",
	    test_frame().eth(0x0800).ipv4(6).be16(1).be16(2).bytes(8).u8(0x80).bytes(8), eth | v4,
	    {14, 20, 0, 0, 0, 0, 0});
	add("udp header cut off", test_frame().eth(0x0800).ipv4(17).bytes(4), eth | v4,
	    {14, 20, 0, 0, 0, 0, 0});
	add("ipv4 options cut off", test_frame().eth(0x0800).u8(0x4F).bytes(21), eth,
	    {14, 0, 0, 0, 0, 0, 0});
	// A length byte of 3 means (3 + 1) * 8 = 32 bytes, and 12 are there. The extended type is set
	// before the skip, so it remains, with L3 at 40.
	add("ipv6 ext header cut off", test_frame().eth(0x86DD).ipv6(0).u8(17).u8(3).bytes(10),
	    eth | v6ext, {14, 40, 0, 0, 0, 0, 0});
	// Key and sequence make a 12-byte GRE header, of which 8 are present, so no tunnel value is
	// added.
	add("gre optional words cut off", test_frame().eth(0x0800).ipv4(47).be16(0x3000).be16(0x6558).bytes(4),
	    eth | v4, {14, 20, 0, 0, 0, 0, 0});

	/* Not an IPv4 header: nothing above L2 is trusted. */
	for (uint8_t b : {0x44, 0x40, 0x35, 0x65, 0x00}) {
		// The accepted first byte runs from 0x45 to 0x4F. 0x44 and 0x40 have too few words; the
		// others have a version other than 4.
		test_frame f;
		f.eth(0x0800).u8(b).bytes(19).tcp();
		add("bad ipv4 version/ihl", f, eth, {14, 0, 0, 0, 0, 0, 0});
	}
	/* An extension chain the 8-bit l3_len cannot hold. */
	add("ipv6 ext chain over 255 bytes", test_frame().eth(0x86DD).ipv6(0).ipv6_ext(17, 31).udp(),
	    eth | v6ext, {14, 0, 0, 0, 0, 0, 0});
	// The L3 length becomes 0 and parsing stops, but the type keeps its inner IPv6 value.
	add("inner ipv6 ext chain over 255 bytes",
	    test_frame().eth(0x0800).ipv4(41).ipv6(60).ipv6_ext(6, 30).tcp(),
	    eth | v4 | OVX_PTYPE_TUNNEL_IP | OVX_PTYPE_INNER_L3_IPV6_EXT, {14, 20, 0, 0, 0, 0, 0});
	return c;
}

uint32_t parse(const test_frame &f, const std::vector<size_t> &cuts, uint32_t layers,
	       ovx_net_hdr_lens &h)
{
	test_mbuf_chain chain(f.data(), f.size(), cuts);
	// The fill shows up as a wrong length if the parser leaves a member unwritten.
	memset(&h, 0xAA, sizeof(h));
	return ovx_net_get_ptype(chain.head(), &h, layers);
}

TEST(NetPtype, FrameKinds)
{
	for (const auto &tc : cases()) {
		ovx_net_hdr_lens h;
		EXPECT_EQ(parse(tc.frame, {}, tc.layers, h), tc.ptype) << tc.what;
		EXPECT_TRUE(tc.expect == h) << tc.what << ": " << show(h);
	}
}

/* Every frame, cut into 2, 3 and 4 segments at every position (with an
 * empty segment among them), gives what the contiguous frame gives, and no
 * length sum reaches past the packet. */
TEST(NetPtype, SegmentedFramesAgree)
{
	for (const auto &tc : cases()) {
		const size_t n = tc.frame.size();
		ovx_net_hdr_lens whole;
		const uint32_t ptype = parse(tc.frame, {}, tc.layers, whole);
		std::vector<std::vector<size_t>> splits;
		for (size_t c = 1; c < n; c++) {
			splits.push_back({c});
			// Two equal cuts leave an empty segment between them.
			splits.push_back({c, c});
			if (c + 5 < n)
				splits.push_back({c, c + 5});
			// Cuts must ascend and stay inside the frame. With c = 1, c / 2 is 0 and the first
			// segment is empty.
			if (c + 9 < n)
				splits.push_back({c / 2, c, c + 9});
		}
		for (const auto &cuts : splits) {
			ovx_net_hdr_lens h;
			ASSERT_EQ(parse(tc.frame, cuts, tc.layers, h), ptype)
				<< tc.what << " cut at " << cuts[0];
			// The record consists of seven single bytes without padding, so memcmp compares
			// lengths only.
			ASSERT_EQ(memcmp(&h, &whole, sizeof(h)), 0) << tc.what << " cut at " << cuts[0];
		}
		const unsigned sum = whole.l2_len + whole.l3_len + whole.l4_len + whole.tunnel_len +
				     whole.inner_l2_len + whole.inner_l3_len + whole.inner_l4_len;
		EXPECT_LE(sum, n) << tc.what;
	}
}

TEST(NetPtype, NullLengthsRecord)
{
	test_frame f;
	f.eth(0x0800).ipv4(17).udp();
	// The cut at 20 falls inside the IPv4 header, which spans bytes 14 to 33.
	test_mbuf_chain chain(f.data(), f.size(), {20});
	EXPECT_EQ(ovx_net_get_ptype(chain.head(), nullptr, all), eth | v4 | OVX_PTYPE_L4_UDP);
}

TEST(NetPtype, Names)
{
	char buf[128];
	EXPECT_EQ(ovx_get_ptype_name(0, buf, 8), 0);
	EXPECT_STREQ(buf, "UNKNOWN");
	EXPECT_EQ(ovx_get_ptype_name(0xF0000000u, buf, 8), 0) << "unused bits are not a type";
	EXPECT_STREQ(buf, "UNKNOWN");
	EXPECT_EQ(ovx_get_ptype_name(0, buf, 7), -1);
	EXPECT_EQ(ovx_get_ptype_name(0x111, buf, 0), -1);

	EXPECT_EQ(ovx_get_ptype_name(0x111, buf, sizeof(buf)), 0);
	EXPECT_STREQ(buf, "L2_ETHER L3_IPV4 L4_TCP ");
	// Each hex digit is one field, lowest first: 6 is the VLAN type, 4 IPv6, and so on up to the
	// inner L4 value 6.
	EXPECT_EQ(ovx_get_ptype_name(0x06524446u, buf, sizeof(buf)), 0);
	EXPECT_STREQ(buf, "L2_ETHER_VLAN L3_IPV6 L4_SCTP TUNNEL_NVGRE INNER_L2_ETHER_VLAN "
			  "INNER_L3_IPV6_EXT INNER_L4_NONFRAG ");
	EXPECT_EQ(ovx_get_ptype_name(0x8, buf, sizeof(buf)), 0);
	EXPECT_STREQ(buf, "L2_UNKNOWN ") << "a value without a name still names its field";

	/* "L2_ETHER " fits in 10 bytes, "L3_IPV4 " does not: cut there. */
	EXPECT_EQ(ovx_get_ptype_name(0x111, buf, 12), -1);
	EXPECT_EQ(strncmp(buf, "L2_ETHER L", 10), 0);

	// The low bits fill the other fields, which the lookup must mask away.
	EXPECT_STREQ(ovx_get_ptype_tunnel_name(OVX_PTYPE_TUNNEL_ESP | 0xFFF), "TUNNEL_ESP");
	EXPECT_STREQ(ovx_get_ptype_inner_l3_name(0), "INNER_L3_UNKNOWN");
}

} // namespace
