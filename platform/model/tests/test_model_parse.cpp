/*
 * The model library's header parse over the frame classes the models
 * meet (tags, ARP, IPv4 options and fragments, the IPv6 extension chain,
 * the L4 headers) and the malformed ones they must survive; and the
 * capture-file reader back end.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "model_offload.h"
#include "model_ring.h"
#include "test_frame.h"

using ovx::model::Frame;
using ovx::model::FrameInfo;
using ovx::model::parse_frame;

namespace {

/* Sets the IPv4 total length or the IPv6 payload length to what follows. */
Frame sized(const test_frame &t, unsigned l3)
{
	// The version nibble at l3 decides which length field is filled in, so l3 must be the real IP
	// header offset, behind any tags. The builder keeps its own bytes because f is a copy.
	Frame f = t.b;
	if ((f[l3] >> 4) == 4) {
		// The IPv4 total length includes its own header: 28 bytes after a 14-byte Ethernet header
		// store 0x00 0x1c.
		const size_t n = f.size() - l3;
		f[l3 + 2] = uint8_t(n >> 8);
		f[l3 + 3] = uint8_t(n);
	} else {
		// The IPv6 payload length leaves out the fixed 40-byte header but counts extension
		// headers, so the frame needs at least l3 + 40 bytes or the subtraction wraps.
		const size_t n = f.size() - l3 - 40;
		f[l3 + 4] = uint8_t(n >> 8);
		f[l3 + 5] = uint8_t(n);
	}
	return f;
}

} // namespace

TEST(ModelParse, FrameClasses)
{
	// The rows below fill these fields by position, so a field that is moved or inserted here
	// shifts the meaning of every row.
	struct Case {
		const char *what;
		Frame f;
		unsigned tags, l3, l4;
		bool ipv4, opts, frag, tcp, udp, sctp, icmp, gre, bad;
		uint8_t proto;
	};
	// Expected offsets add up header by header: two tags give l3 = 14 + 4 + 4 = 22, and first byte
	// 0x47 means 7 * 4 = 28 header bytes, so l4 = 14 + 28 = 42. Both fragment rows keep proto but
	// set no L4 flag, even the IPv6 one at offset 0. Damage found in the IP header leaves l3 and
	// l4 at 0, while damage behind it keeps the offsets reached. The extension with length 3
	// claims (3 + 1) * 8 = 32 bytes where 8 are present.
	const Case cases[] = {
		{"IPv4 UDP", sized(test_frame().eth(0x0800).ipv4(17).udp(), 14), 0, 14, 34, true, false, false, false, true,
		 false, false, false, false, 17},
		{"one tag, TCP", sized(test_frame().eth(0x8100).vlan(5, 0x0800).ipv4(6).tcp(), 18), 1, 18, 38, true, false,
		 false, true, false, false, false, false, false, 6},
		{"802.1ad over 802.1Q, SCTP", sized(test_frame().eth(0x88A8).vlan(1, 0x8100).vlan(2, 0x0800).ipv4(132).sctp(), 22),
		 2, 22, 42, true, false, false, false, false, true, false, false, false, 132},
		{"IPv4 options, ICMP", sized(test_frame().eth(0x0800).ipv4(1, 0x47).icmp(), 14), 0, 14, 42, true, true, false,
		 false, false, false, true, false, false, 1},
		{"IPv4 GRE", sized(test_frame().eth(0x0800).ipv4(47).gre(0x2000, 0x0800), 14), 0, 14, 34, true, false, false,
		 false, false, false, false, true, false, 47},
		{"IPv4 later fragment", sized(test_frame().eth(0x0800).ipv4(17, 0x45, 0x0010).bytes(16), 14), 0, 14, 34, true,
		 false, true, false, false, false, false, false, false, 17},
		{"IPv6 hop-by-hop, routing, UDP", sized(test_frame().eth(0x86DD).ipv6(0).ipv6_ext(43).ipv6_ext(17, 1).udp(), 14),
		 0, 14, 54 + 8 + 16, false, true, false, false, true, false, false, false, false, 17},
		{"IPv6 first fragment of TCP", sized(test_frame().eth(0x86DD).ipv6(44).ipv6_frag(6, 0x0001).tcp(), 14), 0, 14,
		 62, false, true, true, false, false, false, false, false, false, 6},
		{"IPv6 ICMP", sized(test_frame().eth(0x86DD).ipv6(58).icmp(), 14), 0, 14, 54, false, false, false, false, false,
		 false, true, false, false, 58},
		{"IHL below 5", sized(test_frame().eth(0x0800).ipv4(17, 0x44).bytes(20), 14), 0, 0, 0, false, false, false,
		 false, false, false, false, false, true, 0},
		{"IPv4 header cut short", test_frame().eth(0x0800).bytes(12).b, 0, 0, 0, false, false, false, false, false,
		 false, false, false, true, 0},
		{"TCP header cut short", sized(test_frame().eth(0x0800).ipv4(6).bytes(12), 14), 0, 14, 34, true, false, false,
		 false, false, false, false, false, true, 6},
		{"IPv6 extension past the datagram", sized(test_frame().eth(0x86DD).ipv6(60).u8(17).u8(3).bytes(6), 14), 0,
		 14, 54, false, true, false, false, false, false, false, false, true, 60},
		{"runt", Frame(10, 0xFF), 0, 0, 0, false, false, false, false, false, false, false, false, true, 0},
	};
	for (const Case &c : cases) {
		const FrameInfo fi = parse_frame(c.f);
		EXPECT_EQ(fi.tags, c.tags) << c.what;
		EXPECT_EQ(fi.l3, c.l3) << c.what;
		EXPECT_EQ(fi.l4, c.l4) << c.what;
		EXPECT_EQ(fi.ipv4, c.ipv4) << c.what;
		EXPECT_EQ(fi.ip_options, c.opts) << c.what;
		EXPECT_EQ(fi.fragment, c.frag) << c.what;
		EXPECT_EQ(fi.tcp, c.tcp) << c.what;
		EXPECT_EQ(fi.udp, c.udp) << c.what;
		EXPECT_EQ(fi.sctp, c.sctp) << c.what;
		EXPECT_EQ(fi.icmp, c.icmp) << c.what;
		EXPECT_EQ(fi.gre, c.gre) << c.what;
		EXPECT_EQ(fi.bad, c.bad) << c.what;
		EXPECT_EQ(fi.proto, c.proto) << c.what;
	}
	// Index 1 is the one-tag row, so the order of the table matters here. Its tag control word
	// starts right behind the 12 address bytes and the 2-byte EtherType, hence offset 14.
	const FrameInfo tagged = parse_frame(cases[1].f);
	EXPECT_TRUE(tagged.vlan);
	EXPECT_EQ(tagged.tci, 5);
	EXPECT_EQ(tagged.tci_off, 14u);
	EXPECT_TRUE(parse_frame(test_frame().eth(0x0806).bytes(28).b).arp);
}

/* Chains and stacks that never end inside the limits end the walk. */
TEST(ModelParse, ExtensionLoopsAndDeepTagStacksStop)
{
	// Each 8-byte extension header names 60 as the next one, so no L4 header is ever reached.
	// sized() makes the payload length cover all 160 bytes, so the length field does not
	// contradict the frame.
	test_frame chain;
	chain.eth(0x86DD).ipv6(60);
	for (unsigned i = 0; i < 20; i++)
		chain.ipv6_ext(60);
	const FrameInfo fi = parse_frame(sized(chain, 14));
	EXPECT_TRUE(fi.bad);
	EXPECT_FALSE(fi.udp || fi.tcp);

	// This builds 13 tags in front of a well-formed IPv4 header. The count must stop at the limit,
	// and l3 must stay 0 instead of pointing at a header the walk did not reach.
	test_frame deep;
	deep.eth(0x8100);
	for (unsigned i = 0; i < 12; i++)
		deep.vlan(uint16_t(i), 0x8100);
	deep.vlan(0, 0x0800).ipv4(17).udp();
	const FrameInfo d = parse_frame(deep.b);
	EXPECT_TRUE(d.bad);
	EXPECT_EQ(d.l3, 0u);
	EXPECT_EQ(d.tags, FrameInfo::MAX_TAGS);
}

TEST(ModelPcapReader, ReadsWhatTheWriterWroteAndStopsOnDamage)
{
	// mkstemp() writes the chosen name into the array, so it cannot be a string literal. The
	// descriptor is closed at once because the writer opens the file by its path.
	char tmpl[] = "/tmp/ovx_pcap_XXXXXX";
	const int fd = mkstemp(tmpl);
	ASSERT_GE(fd, 0);
	close(fd);
	const std::string path = tmpl;
	// Different sizes and fill bytes make a swapped, merged or shortened record show up in the
	// comparison.
	const std::vector<Frame> frames = {Frame(60, 1), Frame(9018, 2), Frame(14, 3)};
	{
		// The inner block destroys the writer before the reader opens the same path.
		ovx::model::PcapWriter w(path);
		ASSERT_TRUE(w.ok());
		for (const Frame &f : frames)
			w.transmit(f);
	}
	ovx::model::CaptureBackend sent;
	{
		ovx::model::PcapReader r(path, &sent);
		ASSERT_TRUE(r.ok()) << r.error();
		Frame f;
		for (const Frame &want : frames) {
			ASSERT_TRUE(r.receive(&f));
			EXPECT_EQ(f, want);
		}
		// A clean end of file also returns false; done() together with an empty error() tells it
		// apart from damage.
		EXPECT_FALSE(r.receive(&f));
		EXPECT_TRUE(r.done());
		EXPECT_EQ(r.error(), "");
		r.transmit(frames[0]);
		EXPECT_EQ(sent.captured.size(), 1u) << "what the device sends goes on";
	}
	/* The same file cut inside its last record, with a record the
	 * capture cut below its length before it. */
	FILE *fp = fopen(path.c_str(), "r+b");
	ASSERT_NE(fp, nullptr);
	const uint32_t wire_len = 100;
	// The file header takes 24 bytes and the original length sits 12 bytes into the 16-byte record
	// header. The captured length stays 60, so the record now claims 60 of 100 bytes.
	ASSERT_EQ(fseek(fp, 24 + 12, SEEK_SET), 0);
	fwrite(&wire_len, 4, 1, fp); /* the first record says it had 100 bytes on the wire */
	fclose(fp);
	// The new size, 9155 bytes, keeps the third record's header and only 5 of its 14 data bytes.
	ASSERT_EQ(truncate(path.c_str(), long(24 + 16 + 60 + 16 + 9018 + 16 + 5)), 0);
	{
		ovx::model::PcapReader r(path);
		Frame f;
		// One call passes over the incomplete first record and delivers the second, which is why
		// the size is 9018 and skipped() is 1.
		ASSERT_TRUE(r.receive(&f));
		EXPECT_EQ(f.size(), 9018u);
		EXPECT_FALSE(r.receive(&f));
		EXPECT_EQ(r.skipped(), 1u);
		EXPECT_EQ(r.error(), "record cut short");
	}
	/* Another link type, and a file that is no capture at all. */
	fp = fopen(path.c_str(), "r+b");
	const uint32_t raw_ip = 101;
	// The link type is the last 4-byte field of the 24-byte file header.
	fseek(fp, 20, SEEK_SET);
	fwrite(&raw_ip, 4, 1, fp);
	fclose(fp);
	EXPECT_FALSE(ovx::model::PcapReader(path).ok());
	fp = fopen(path.c_str(), "wb");
	fputs("not a capture", fp);
	fclose(fp);
	ovx::model::PcapReader junk(path);
	EXPECT_FALSE(junk.ok());
	Frame f;
	EXPECT_FALSE(junk.receive(&f));
	unlink(path.c_str());
}

TEST(ModelPcapReader, ReadsTheOtherByteOrder)
{
	char tmpl[] = "/tmp/ovx_pcap_XXXXXX";
	const int fd = mkstemp(tmpl);
	ASSERT_GE(fd, 0);
	// On a little-endian host the swap puts the most significant byte first. ASSERT_EQ returns
	// from the lambda only, which is why the lambda returns nothing.
	auto be32 = [&](uint32_t v) {
		const uint32_t s = __builtin_bswap32(v);
		ASSERT_EQ(write(fd, &s, 4), 4);
	};
	be32(0xa1b23c4d); /* nanoseconds */
	be32(2u << 16 | 4u); /* version 2.4 as a big-endian writer puts it */
	be32(0);
	be32(0);
	be32(65535);
	// This word, link type Ethernet, completes the file header; the next four are the record's
	// seconds, nanoseconds, captured length and original length.
	be32(1);
	be32(1);
	be32(2);
	be32(20);
	be32(20);
	const Frame frame(20, 0xAB);
	ASSERT_EQ(write(fd, frame.data(), frame.size()), 20);
	close(fd);
	ovx::model::PcapReader r(tmpl);
	ASSERT_TRUE(r.ok()) << r.error();
	Frame f;
	ASSERT_TRUE(r.receive(&f));
	EXPECT_EQ(f, frame);
	unlink(tmpl);
}
