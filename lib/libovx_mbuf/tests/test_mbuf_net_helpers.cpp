/* Tag stripping and the raw checksum over chained buffers, on buffers in
 * ordinary memory. */
#include <string.h>

#include <gtest/gtest.h>

#include <vector>

#include "ovx_mbuf.h"
#include "test_mbuf_chain.h"

namespace {

/* The same sum over a contiguous copy, as a reference. */
uint16_t flat_sum(const std::vector<uint8_t> &d, size_t off, size_t len)
{
	// Carries gather in the wide sum and are folded in only at the end.
	uint64_t s = 0;
	for (size_t i = 0; i < len; i += 2) {
		// An odd last byte is paired with a zero byte.
		uint8_t pair[2] = {d[off + i], i + 1 < len ? d[off + i + 1] : uint8_t(0)};
		uint16_t w;
		memcpy(&w, pair, 2);
		s += w;
	}
	// One fold may not be enough: 0x1FFFF gives 0x10000, and only the second pass gives 1.
	while (s >> 16)
		s = (s & 0xFFFF) + (s >> 16);
	return uint16_t(s);
}

TEST(MbufNetHelpers, RawChecksumAcrossSegments)
{
	std::vector<uint8_t> d(101);
	for (size_t i = 0; i < d.size(); i++)
		d[i] = uint8_t(i * 37 + 11);
	/* Odd cuts, so words straddle segments, and an empty segment. */
	test_mbuf_chain chain(d.data(), d.size(), {7, 7, 50, 51}, 8);
	const ovx_mbuf *m = chain.head();
	struct row {
		uint32_t off, len;
	};
	// {6, 3} crosses the cut at 7 and its empty segment, {7, 44} ends right at the cut at 51, and
	// {49, 3} takes in the one-byte segment between 50 and 51.
	for (const row r : {row{0, 101}, row{0, 0}, row{6, 3}, row{7, 44}, row{49, 3}, row{1, 100}, row{100, 1}}) {
		SCOPED_TRACE(testing::Message() << r.off << "+" << r.len);
		uint16_t c = 0;
		ASSERT_EQ(ovx_raw_cksum_mbuf(m, r.off, r.len, &c), 0);
		EXPECT_EQ(c, flat_sum(d, r.off, r.len));
	}
	uint16_t c = 0x1234;
	EXPECT_EQ(ovx_raw_cksum_mbuf(m, 100, 2, &c), -EINVAL);
	// In 32 bits this sum would be 1 and look in range.
	EXPECT_EQ(ovx_raw_cksum_mbuf(m, 0xFFFFFFFFu, 2, &c), -EINVAL) << "offset + length wraps";
	EXPECT_EQ(c, 0x1234) << "no sum on failure";
}

TEST(MbufNetHelpers, VlanStripTakesTheTagOut)
{
	// Two 6-byte addresses, the tag type 0x8100, the tag value 0x2005, then the inner type 0x0800.
	const uint8_t tagged[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x81, 0x00, 0x20, 0x05,
				  0x08, 0x00, 0x45, 0x00};
	test_mbuf_chain chain(tagged, sizeof(tagged), {}, 16);
	ovx_mbuf *m = chain.head();
	ASSERT_EQ(ovx_vlan_strip(m), 0);
	EXPECT_EQ(m->ol_flags & (PKT_RX_VLAN | PKT_RX_VLAN_STRIPPED), 0x41u);
	EXPECT_EQ(m->vlan_tci, 0x2005);
	ASSERT_EQ(m->data_len, sizeof(tagged) - 4);
	EXPECT_EQ(m->pkt_len, sizeof(tagged) - 4);
	// The data start moved by 4, so the pointer is taken after the strip.
	const uint8_t *f = ovx_pktmbuf_mtod(m, const uint8_t *);
	EXPECT_EQ(memcmp(f, tagged, 12), 0) << "addresses moved forward";
	EXPECT_EQ(f[12], 0x08);
	EXPECT_EQ(f[13], 0x00);

	/* Untagged, double-tagged outer type and short frames stay as they are. */
	const uint8_t plain[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x88, 0xa8, 0, 5, 0x81, 0, 0, 1};
	// The 0x8100 at offset 16 must not be taken for the outer type at offset 12.
	test_mbuf_chain other(plain, sizeof(plain), {}, 16);
	EXPECT_EQ(ovx_vlan_strip(other.head()), -EINVAL);
	EXPECT_EQ(other.head()->ol_flags, 0u);
	EXPECT_EQ(other.head()->data_len, sizeof(plain));
	// The tag type is present in these 16 bytes, but the inner type after the tag is not, so the
	// length alone must cause the refusal.
	test_mbuf_chain shrt(tagged, 16, {}, 16);
	EXPECT_EQ(ovx_vlan_strip(shrt.head()), -EINVAL);
	EXPECT_EQ(shrt.head()->data_len, 16);
}

} // namespace
