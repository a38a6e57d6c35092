/* ovx_pktmbuf_read across segments, on buffers in ordinary memory. */
#include <gtest/gtest.h>

#include <vector>

#include "ovx_mbuf.h"
#include "test_mbuf_chain.h"

namespace {

std::vector<uint8_t> pattern(size_t n)
{
	std::vector<uint8_t> v(n);
	for (size_t i = 0; i < n; i++)
		v[i] = (uint8_t)(i * 7 + 3);
	return v;
}

/* Where the answer is expected to come from. */
enum class from { first_seg, later_seg, copy, none };

TEST(MbufRead, AcrossSegments)
{
	const auto data = pattern(100);
	/* Segments [0,30) [30,30) [30,70) [70,100): an empty one among them. */
	test_mbuf_chain chain(data.data(), data.size(), {30, 30, 70}, 16);
	const ovx_mbuf *m = chain.head();
	ASSERT_EQ(chain.segments(), 4u);

	struct row {
		uint32_t off, len;
		from src;
	};
	const row rows[] = {
		{0, 30, from::first_seg}, {10, 5, from::first_seg},  {30, 0, from::first_seg},
		{30, 1, from::later_seg}, {40, 30, from::later_seg}, {70, 30, from::later_seg},
		{29, 2, from::copy},      {0, 100, from::copy},      {65, 10, from::copy},
		{100, 0, from::later_seg},     {99, 1, from::later_seg},  {99, 2, from::none},
		{101, 0, from::none},
		/* Offsets from parsed headers: off + len wraps past 2^32. */
		{0xFFFFFFF0u, 0x20, from::none}, {10, 0xFFFFFFFFu, from::none},
		{0xFFFFFFFFu, 1, from::none},
	};
	for (const row &r : rows) {
		uint8_t buf[128];
		memset(buf, 0xEE, sizeof(buf));
		const auto *p = static_cast<const uint8_t *>(ovx_pktmbuf_read(m, r.off, r.len, buf));
		SCOPED_TRACE(testing::Message() << "off " << r.off << " len " << r.len);
		if (r.src == from::none) {
			EXPECT_EQ(p, nullptr);
			continue;
		}
		ASSERT_NE(p, nullptr);
		if (r.len != 0) {
			EXPECT_EQ(memcmp(p, data.data() + r.off, r.len), 0);
		}
		const uint8_t *first = ovx_pktmbuf_mtod(m, const uint8_t *);
		switch (r.src) {
		case from::first_seg:
			EXPECT_EQ(p, first + r.off);
			break;
		case from::later_seg:
			EXPECT_NE(p, buf);
			EXPECT_FALSE(p >= first && p < first + m->data_len);
			break;
		case from::copy:
			EXPECT_EQ(p, buf);
			EXPECT_EQ(buf[r.len], 0xEE) << "copied no more than asked";
			break;
		case from::none:
			break;
		}
	}
}

/* A first segment that claims more than its chain holds: the walk stops at
 * the missing segment instead of following a null `next`. */
TEST(MbufRead, ChainShorterThanPktLen)
{
	const auto data = pattern(40);
	test_mbuf_chain chain(data.data(), data.size(), {20});
	ovx_mbuf *m = chain.head();
	m->pkt_len = 200;
	uint8_t buf[200];
	EXPECT_EQ(ovx_pktmbuf_read(m, 50, 10, buf), nullptr);
	EXPECT_EQ(ovx_pktmbuf_read(m, 10, 100, buf), nullptr);
	EXPECT_NE(ovx_pktmbuf_read(m, 10, 30, buf), nullptr);
}

} // namespace
