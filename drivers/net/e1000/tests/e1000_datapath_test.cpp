/*
 * The data path of the 1 GbE models, driven as a driver drives it but with
 * descriptors written by hand in ordinary memory: the shared offloads
 * (checksums, Toeplitz, segmentation, tags, frame check sequence), the
 * advanced format's segmentation, RSS and write-back on the i350, and the
 * legacy format's scattered receive and back-pressure on the 82574L.
 */
#include <string.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "e1000_model.h"
#include "fake_pci_tree.h"
#include "model_offload.h"
#include "e1000_frames.h"
#include "ovx_ethdev_hw_kit.h"

namespace {

using ovx::model::E1000Card;
using ovx::model::E1000Variant;
using ovx::model::Frame;
using e1000_test::ip_frame;

TEST(E1000Offload, SharedPieces)
{
	/* The published verification vector of the Toeplitz hash under its default key. */
	const uint8_t *key = ovx::ethdev::default_rss_key;
	// Source address, destination address, then ports 2794 (0x0aea) and 1766 (0x06e6). ip_frame()
	// writes the same values into its frames, which is why the RSS receive test can expect the
	// 12-byte hash below for its TCP frame.
	const uint8_t tuple[12] = {66, 9, 149, 187, 161, 142, 100, 80, 0x0a, 0xea, 0x06, 0xe6};
	// Eight bytes hash the address pair alone; twelve add the two ports.
	EXPECT_EQ(ovx::model::toeplitz(key, tuple, 8), 0x323e8fc2u);
	EXPECT_EQ(ovx::model::toeplitz(key, tuple, 12), 0x51ccc178u);

	Frame f = ip_frame(true, 100);
	auto fi = ovx::model::parse_frame(f);
	ASSERT_TRUE(fi.ipv4 && fi.tcp);
	EXPECT_TRUE(ovx::model::ipv4_checksum_ok(f, fi));
	EXPECT_TRUE(ovx::model::l4_checksum_ok(f, fi));
	// The TCP payload starts at 14 + 20 + 20 = 54, so byte 60 is covered by the L4 checksum and
	// not by the IPv4 header checksum.
	f[60] ^= 1;
	EXPECT_FALSE(ovx::model::l4_checksum_ok(f, fi)) << "a flipped payload bit";

	Frame u = ip_frame(false, 33);
	fi = ovx::model::parse_frame(u);
	ASSERT_TRUE(fi.udp);
	EXPECT_TRUE(ovx::model::l4_checksum_ok(u, fi));

	Frame t = u;
	// The tag makes the frame four bytes longer. Stripping must hand back the same 0x2005 and
	// restore the frame byte for byte, and must refuse once no tag is left.
	ASSERT_TRUE(ovx::model::vlan_insert(t, 0x8100, 0x2005));
	EXPECT_EQ(t.size(), u.size() + 4);
	EXPECT_TRUE(ovx::model::parse_frame(t).vlan);
	uint16_t tci = 0;
	ASSERT_TRUE(ovx::model::vlan_strip(t, 0x8100, &tci));
	EXPECT_EQ(tci, 0x2005);
	EXPECT_EQ(t, u);
	EXPECT_FALSE(ovx::model::vlan_strip(t, 0x8100, &tci)) << "no tag left";

	/* The CRC-32 check value. */
	const uint8_t digits[] = "123456789";
	EXPECT_EQ(ovx::model::ether_crc32(digits, 9), 0xcbf43926u);
}

TEST(E1000Offload, SegmentationByMss)
{
	struct Case {
		size_t payload;
		unsigned mss;
		unsigned segments;
	};
	// The count rounds up: 3001 bytes leave one byte for a fourth segment, while 2896 is an exact
	// multiple of 1448 and must not produce an empty third one.
	const Case cases[] = {{3000, 1000, 3}, {3001, 1000, 4}, {999, 1000, 1}, {1448 * 2, 1448, 2}};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.payload << " bytes by " << c.mss);
		Frame f = ip_frame(true, c.payload);
		/* The driver's seed for segmentation: the pseudo-header without the length. */
		uint32_t seed = ovx::model::csum_fold(ovx::model::csum_add(&f[26], 8) + 6);
		// Bytes 50 and 51 are the TCP checksum field (34 + 16). The seed replaces the full
		// checksum ip_frame() put there; the length is left out because it differs between
		// segments, so segmentation has to account for it per segment.
		f[50] = uint8_t(seed >> 8);
		f[51] = uint8_t(seed);
		ovx::model::TsoParams p;
		// Offsets from the start of the frame: 14 bytes of Ethernet header, 20 of IPv4 and 20 of
		// TCP, so the header copied to each segment is 54 bytes long.
		p.l3 = 14;
		p.l4 = 34;
		p.hdr_len = 54;
		p.mss = c.mss;
		const auto segs = ovx::model::tso_segment(f, p);
		ASSERT_EQ(segs.size(), c.segments);
		size_t carried = 0;
		for (size_t i = 0; i < segs.size(); i++) {
			const auto fi = ovx::model::parse_frame(segs[i]);
			ASSERT_TRUE(fi.tcp);
			EXPECT_TRUE(ovx::model::ipv4_checksum_ok(segs[i], fi));
			EXPECT_TRUE(ovx::model::l4_checksum_ok(segs[i], fi));
			// The sequence number advances by the payload already carried: the third segment of
			// 3000 bytes by 1000 has 0x10000001 + 2000 = 0x100007d1.
			const uint32_t seq = uint32_t(segs[i][38] << 24 | segs[i][39] << 16 | segs[i][40] << 8 | segs[i][41]);
			EXPECT_EQ(seq, 0x10000001u + carried);
			EXPECT_EQ(segs[i][18] << 8 | segs[i][19], int(0x1200 + i)) << "identification counts up";
			EXPECT_EQ(segs[i][47] & 0x08, i + 1 == segs.size() ? 0x08 : 0) << "PSH only on the last";
			EXPECT_EQ(memcmp(&segs[i][54], &f[54 + carried], segs[i].size() - 54), 0);
			carried += segs[i].size() - 54;
		}
		EXPECT_EQ(carried, c.payload);
	}
	ovx::model::TsoParams bad;
	bad.l3 = 14, bad.l4 = 34, bad.hdr_len = 54, bad.mss = 0;
	EXPECT_TRUE(ovx::model::tso_segment(ip_frame(true, 10), bad).empty()) << "no MSS: refused";
}

/* Rings and buffers in one block of ordinary memory, identity-mapped for the device. */
struct Memory {
	// The block must keep its size after make(): the device addresses are the vector's own
	// pointers, and a reallocation would leave the DMA window and the descriptors pointing at
	// freed memory.
	std::vector<uint8_t> mem = std::vector<uint8_t>(1 << 20);
	uint8_t *at(size_t off) { return mem.data() + off; }
	uint64_t iova(size_t off) { return uint64_t(uintptr_t(at(off))); }
};

class E1000DataPathTest : public testing::Test {
protected:
	// Call this first in a test, since port_ is null until then. It points into card_, which owns
	// the port. The DMA window covers just mem_, so descriptors have to name addresses inside it.
	void make(E1000Variant v)
	{
		card_ = std::make_unique<E1000Card>(tree_, v, v == E1000Variant::i350 ? "0000:07:00.0" : "0000:06:00.0", -1);
		ASSERT_TRUE(card_->ok());
		port_ = &card_->port(0);
		port_->fn().dma().use_memsegs(false);
		port_->fn().dma().add_window(mem_.at(0), mem_.mem.size(), mem_.iova(0));
	}
	void wr(uint32_t off, uint32_t v) { port_->regs().write(off, v, 4); }
	uint32_t rd(uint32_t off) { return uint32_t(port_->regs().read(off, 4)); }
	// Programs base, length in bytes (16 per descriptor), head and tail. Head equal to tail means
	// an empty ring, so the device owns no descriptor until the test moves the tail.
	void ring(uint32_t base, size_t off, unsigned count)
	{
		wr(base + 0x00, uint32_t(mem_.iova(off)));
		wr(base + 0x04, uint32_t(mem_.iova(off) >> 32));
		wr(base + 0x08, count * 16);
		wr(base + 0x10, 0);
		wr(base + 0x18, 0);
	}
	// Writes one 16-byte descriptor. In a context descriptor the first eight bytes hold header
	// lengths and the tag instead of a buffer address.
	void desc(size_t off, uint64_t a, uint32_t lower, uint32_t upper)
	{
		memcpy(mem_.at(off), &a, 8);
		memcpy(mem_.at(off + 8), &lower, 4);
		memcpy(mem_.at(off + 12), &upper, 4);
	}
	uint32_t word(size_t off)
	{
		uint32_t v;
		memcpy(&v, mem_.at(off), 4);
		return v;
	}
	ovx_platform::FakePciTree tree_;
	std::unique_ptr<E1000Card> card_;
	ovx::model::E1000Port *port_ = nullptr;
	Memory mem_;
};

TEST_F(E1000DataPathTest, AdvancedTransmitSegmentsChecksumsAndWritesBack)
{
	make(E1000Variant::i350);
	ovx::model::E1000DataPath &dp = port_->data();
	const uint32_t tq = dp.tx_reg(0, 0);
	ring(tq, 0, 64);
	wr(tq + 0x28, 1u << 25); /* queue enable */
	wr(0x0400, 0x2 | 0x8);   /* transmit enable, pad */
	Frame f = ip_frame(true, 3000);
	const uint32_t seed = ovx::model::csum_fold(ovx::model::csum_add(&f[26], 8) + 6);
	f[50] = uint8_t(seed >> 8), f[51] = uint8_t(seed);
	// Clears the IPv4 header checksum, so the valid ones found in the segments below must have
	// been computed by the device.
	f[24] = f[25] = 0;
	memcpy(mem_.at(0x10000), f.data(), f.size());
	/* Context 1: MAC 14, IP 20, IPv4 TCP, L4 20, MSS 1000, tag 0x0123. */
	desc(0, uint64_t(20 | 14 << 9 | 0x0123u << 16), 0x20200c00u, 1u << 4 | 20u << 8 | 1000u << 16);
	/* One data descriptor: whole frame, EOP RS IFCS TSE, IXSM TXSM, context 1. */
	const uint32_t payload = uint32_t(f.size() - 54);
	// Two different lengths go in: the lower word has the whole buffer, 3054 bytes, and the upper
	// word, from bit 14, the payload without the 54 header bytes, 3000.
	desc(16, mem_.iova(0x10000), uint32_t(f.size()) | 0x00300000u | 0x2b000000u | 0x80000000u,
	     1u << 4 | 0x300 | payload << 14);
	// The tail write itself runs the transmit path, so the results can be checked at once without
	// a pump().
	wr(tq + 0x18, 2);
	EXPECT_EQ(rd(tq + 0x10), 2u) << "head moved to the tail";
	// The write-back replaces the descriptor's last word, which held the context index, the
	// options and the payload length until now.
	EXPECT_EQ(word(16 + 12), 1u) << "done written back on report status";
	EXPECT_NE(rd(0x00c0) & 0x1, 0u) << "transmit write-back cause";
	// A reference to the model's own list: clearing it further down makes room for the second
	// frame to be checked alone.
	auto &out = dp.capture().captured;
	ASSERT_EQ(out.size(), 3u);
	for (const Frame &s : out) {
		const auto fi = ovx::model::parse_frame(s);
		ASSERT_TRUE(fi.ipv4 && fi.tcp);
		EXPECT_TRUE(ovx::model::ipv4_checksum_ok(s, fi));
		EXPECT_TRUE(ovx::model::l4_checksum_ok(s, fi));
		EXPECT_FALSE(fi.vlan) << "no tag without the VLAN command";
	}
	EXPECT_EQ(rd(0x40f8), 1u) << "one segmentation context";
	EXPECT_EQ(rd(0x4080), 3u) << "good packets sent";
	// Captured frames carry no CRC but the counter includes it: three frames of 1054 bytes plus 3
	// * 4 give 3174.
	EXPECT_EQ(rd(0x4090), uint32_t(out[0].size() + out[1].size() + out[2].size() + 12)) << "bytes with CRC";
	EXPECT_EQ(rd(0x4080), 0u) << "read to clear";

	/* Tag from the context, and a frame split over two descriptors. */
	out.clear();
	Frame g = ip_frame(false, 100);
	memcpy(mem_.at(0x20000), g.data(), g.size());
	// The first 40 of 142 bytes. Against the next descriptor's 0x2b000000 this one lacks the
	// end-of-packet and report-status bits, so the device must wait for the other half. Both reuse
	// context 1, loaded before the earlier frame, and take the tag 0x0123 from it.
	desc(32, mem_.iova(0x20000), 40 | 0x00300000u | 0x22000000u | 0x40000000u, 1u << 4);
	desc(48, mem_.iova(0x20000 + 40), uint32_t(g.size() - 40) | 0x00300000u | 0x2b000000u | 0x40000000u, 1u << 4);
	wr(tq + 0x18, 4);
	ASSERT_EQ(out.size(), 1u);
	EXPECT_EQ(out[0].size(), g.size() + 4);
	EXPECT_EQ(out[0][14], 0x01);
	EXPECT_EQ(out[0][15], 0x23);
	EXPECT_EQ(word(32 + 12), 1u << 4) << "no report status asked: no write-back";
}

TEST_F(E1000DataPathTest, AdvancedReceiveSpreadsByRss)
{
	make(E1000Variant::i350);
	ovx::model::E1000DataPath &dp = port_->data();
	const uint8_t *key = ovx::ethdev::default_rss_key;
	for (unsigned i = 0; i < 10; i++)
		wr(0x5c80 + 4 * i, uint32_t(key[4 * i] | key[4 * i + 1] << 8 | key[4 * i + 2] << 16 | uint32_t(key[4 * i + 3]) << 24));
	/* Entry i of the redirection table names queue i % 4. */
	for (unsigned w = 0; w < 32; w++)
		wr(0x5c00 + 4 * w, 0x03020100u);
	wr(0x5818, 2 | 1u << 16 | 1u << 17);
	// Each queue has its ring at 0x1000 * q and its buffers at 0x40000 + 0x4000 * q. Eight buffers
	// of 0x800 bytes fill exactly 0x4000, so the queues do not overlap.
	for (unsigned q = 0; q < 4; q++) {
		ring(dp.rx_reg(q, 0), 0x1000 * q, 8);
		wr(dp.rx_reg(q, 0x0c), 2); /* 2 KB buffers */
		for (unsigned d = 0; d < 8; d++)
			desc(0x1000 * q + 16 * d, mem_.iova(0x40000 + 0x4000 * q + 0x800 * d), 0, 0);
		wr(dp.rx_reg(q, 0x28), 1u << 25);
		// Seven of the eight descriptors are handed over; a tail equal to the head would read as
		// an empty ring.
		wr(dp.rx_reg(q, 0x18), 7);
	}
	wr(0x5000, 0x300); /* IP and L4 checks */
	wr(0x0100, 0x2 | 0x8000 | 1u << 26); /* enable, broadcast, strip CRC */
	Frame f = ip_frame(true, 64);
	dp.capture().inject(f);
	dp.pump();
	const uint32_t hash = 0x51ccc178u;
	// The low seven bits of the hash pick one of 128 table entries: 0x78 is entry 120, and 120 % 4
	// gives queue 0.
	const unsigned q = (hash & 0x7f) % 4;
	EXPECT_EQ(dp.last_queue(), q);
	const size_t d = 0x1000 * q;
	EXPECT_EQ(rd(dp.rx_reg(q, 0x10)), 1u) << "head moved";
	// The write-back overlays the buffer address, so a descriptor needs its address written again
	// before it can be reused.
	EXPECT_EQ(word(d + 4), hash);
	EXPECT_EQ(word(d) & 0xf, 1u) << "RSS type IPv4 TCP";
	EXPECT_EQ((word(d) >> 4) & 0x7f, 0x11u) << "packet type IPv4 TCP";
	EXPECT_EQ(word(d + 8), 0x1u | 0x2 | 0x20 | 0x40) << "done, end, L4 and IP checked, no errors";
	// 118 bytes; it would be 122 if the CRC had not been stripped.
	EXPECT_EQ(word(d + 12) & 0xffff, f.size());
	EXPECT_EQ(memcmp(mem_.at(0x40000 + 0x4000 * q), f.data(), f.size()), 0);

	/* A corrupted IPv4 header is reported; the frame still arrives. */
	Frame bad = ip_frame(true, 64);
	// Byte 24 is the high byte of the IPv4 header checksum. Addresses and ports stay intact.
	bad[24] ^= 0xff;
	dp.capture().inject(bad);
	dp.pump();
	// The queue is read back, not assumed, and head minus one is the descriptor just filled. The
	// ring has not wrapped after two frames, so the subtraction holds.
	const unsigned q2 = dp.last_queue();
	EXPECT_NE(word(0x1000 * q2 + 16 * (rd(dp.rx_reg(q2, 0x10)) - 1) + 8) & (1u << 30), 0u);
	EXPECT_EQ(rd(0x4074), 2u) << "good packets received";
}

TEST_F(E1000DataPathTest, LegacyReceiveScattersAndWaitsForDescriptors)
{
	make(E1000Variant::i82574l);
	ovx::model::E1000DataPath &dp = port_->data();
	ring(0x2800, 0, 8);
	for (unsigned d = 0; d < 8; d++)
		desc(16 * d, mem_.iova(0x40000 + 0x400 * d), 0, 0);
	wr(0x2818, 1); /* one descriptor handed over */
	wr(0x0100, 0x2 | 0x8000 | 0x00010000); /* 1 KB buffers, CRC kept */
	Frame f = ip_frame(false, 1472); /* 1514 bytes: 1518 with its CRC */
	ASSERT_EQ(f.size(), 1514u);
	dp.capture().inject(f);
	dp.pump();
	// Delivery is all or nothing: 1518 bytes need two 1 KB buffers, and the head must not move for
	// a partial frame.
	EXPECT_EQ(rd(0x2810), 0u) << "one descriptor cannot hold it: it waits";
	EXPECT_EQ(rd(0x40a0), 1u) << "counted once as no buffers";
	dp.pump();
	// The read above cleared the counter, so zero here shows that the second pump() added nothing.
	EXPECT_EQ(rd(0x40a0), 0u) << "not again while it waits";
	// Moving the tail is enough to deliver the waiting frame; no pump() follows.
	wr(0x2818, 5);
	EXPECT_EQ(rd(0x2810), 2u);
	const uint8_t st0 = mem_.at(12)[0], st1 = mem_.at(16 + 12)[0];
	EXPECT_EQ(st0, 0x01) << "done, not the end";
	EXPECT_EQ(st1 & 0x03, 0x03) << "done and end";
	EXPECT_EQ(word(8) & 0xffff, 1024u);
	EXPECT_EQ(word(16 + 8) & 0xffff, 1518u - 1024u);
	// The buffers are 0x400 apart: the first is full with 1024 bytes and the second holds the
	// remaining 494, CRC included.
	Frame got(mem_.at(0x40000), mem_.at(0x40000) + 1024);
	got.insert(got.end(), mem_.at(0x40400), mem_.at(0x40400) + 494);
	Frame want = f;
	ovx::model::append_fcs(want);
	EXPECT_EQ(got, want) << "the frame and its check sequence";
	EXPECT_EQ(rd(0x4088), 1518u) << "good bytes";
}

} // namespace
