/* Reorder buffers: creation and its refusals, the window moving, drains
 * stopping at gaps, refusals that leave the packet with the caller, and a
 * shuffled stream with losses and duplicates against the order it was sent
 * in. */
#include <errno.h>
#include <stdlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "ovx_errno.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_reorder.h"
#include "test_tables.h"

namespace {

class ReorderTest : public TableTest<struct ovx_reorder_buffer, ovx_reorder_free> {
protected:
	void SetUp() override
	{
		TableTest::SetUp();
		if (pool_ == nullptr)
			pool_ = ovx_pktmbuf_pool_create("reorder_pkts", 1023, 0, 0, 256, -1);
		ASSERT_NE(pool_, nullptr) << ovx_strerror(ovx_errno);
	}
	void TearDown() override
	{
		TableTest::TearDown();
		/* Every packet went back: none lost, none freed twice. */
		EXPECT_EQ(ovx_mempool_in_use_count(pool_), 0U);
	}

	struct ovx_reorder_buffer *create(const std::string &name, unsigned size)
	{
		return keep(ovx_reorder_create(name.c_str(), -1, size));
	}

	static struct ovx_mbuf *pkt(uint32_t seqn)
	{
		struct ovx_mbuf *m = ovx_pktmbuf_alloc(pool_);
		EXPECT_NE(m, nullptr);
		if (m != nullptr)
			m->seqn = seqn;
		return m;
	}

	/* Inserts seqn; a refused packet is freed and its ovx_errno returned. */
	static int put(struct ovx_reorder_buffer *b, uint32_t seqn)
	{
		struct ovx_mbuf *m = pkt(seqn);
		if (ovx_reorder_insert(b, m) == 0)
			return 0;
		ovx_pktmbuf_free(m);
		return ovx_errno;
	}

	/* Drains up to max packets, frees them and returns their numbers. */
	static std::vector<uint32_t> drain(struct ovx_reorder_buffer *b, unsigned max = 1024)
	{
		std::vector<struct ovx_mbuf *> out(max);
		unsigned n = ovx_reorder_drain(b, out.data(), max);
		std::vector<uint32_t> seqns;
		for (unsigned i = 0; i < n; i++) {
			seqns.push_back(out[i]->seqn);
			ovx_pktmbuf_free(out[i]);
		}
		return seqns;
	}

	static struct ovx_mempool *pool_;
};

struct ovx_mempool *ReorderTest::pool_;

using seqs = std::vector<uint32_t>;

TEST_F(ReorderTest, CreateAndFind)
{
	struct {
		unsigned size;
		bool ok;
	} sizes[] = {{1, true},	 {2, true},	   {1024, true},      {0, false},
		     {3, false}, {1000, false},	   {1U << 28, false}, {1U << 31, false},
		     {0xFFFFFFFF, false}};
	for (auto &s : sizes) {
		const std::string name = "rsz" + std::to_string(s.size);
		ovx_errno = 0;
		struct ovx_reorder_buffer *b = create(name, s.size);
		EXPECT_EQ(b != nullptr, s.ok) << s.size;
		if (!s.ok) {
			EXPECT_EQ(ovx_errno, EINVAL) << s.size;
		}
	}
	ovx_errno = 0;
	EXPECT_EQ(ovx_reorder_create(nullptr, -1, 8), nullptr);
	EXPECT_EQ(ovx_errno, EINVAL);

	/* A listed name gives the listed buffer back, whatever the size. */
	struct ovx_reorder_buffer *b = create("rfind", 8);
	ASSERT_NE(b, nullptr);
	EXPECT_EQ(ovx_reorder_create("rfind", -1, 64), b);
	ovx_errno = 0;
	EXPECT_EQ(ovx_reorder_find_existing("rfin"), nullptr);
	EXPECT_EQ(ovx_errno, ENOENT);
	EXPECT_EQ(ovx_reorder_find_existing(nullptr), nullptr);

	/* 40 characters are stored as 31: found by those, not by all 40, and
	 * a second creation under the 40 makes a second buffer. */
	const std::string long_name(40, 'r');
	struct ovx_reorder_buffer *l1 = create(long_name, 8);
	ASSERT_NE(l1, nullptr);
	EXPECT_EQ(ovx_reorder_find_existing(long_name.c_str()), nullptr);
	struct ovx_reorder_buffer *l2 = create(long_name, 8);
	EXPECT_NE(l2, nullptr);
	EXPECT_NE(l2, l1);
	ovx_reorder_free(nullptr);
}

TEST_F(ReorderTest, InitInCallerMemory)
{
	const unsigned size = 16;
	const unsigned need = OVX_REORDER_MEMSIZE(size);
	EXPECT_EQ(need, 16U * (size + 16));
	void *mem = aligned_alloc(64, need);
	auto *b = static_cast<struct ovx_reorder_buffer *>(mem);
	struct {
		struct ovx_reorder_buffer *b;
		unsigned bufsize;
		const char *name;
		unsigned size;
	} bad[] = {
		{nullptr, need, "rinit", size},	 {b, need, "rinit", 0},
		{b, need, "rinit", 12},		 {b, need, nullptr, size},
		{b, need - 1, "rinit", size},
	};
	for (auto &c : bad) {
		ovx_errno = 0;
		EXPECT_EQ(ovx_reorder_init(c.b, c.bufsize, c.name, c.size), nullptr);
		EXPECT_EQ(ovx_errno, EINVAL);
	}
	/* 2^27 entries need 2 GiB + 256 bytes, still a 32-bit size; 2^28
	 * would wrap to 256 bytes, which this memory would seem to hold. */
	{
		LogCapture log;
		EXPECT_EQ(ovx_reorder_init(b, need, "rinit", 1U << 27), nullptr);
		EXPECT_TRUE(log.has("minimum required: 2147483904")) << log.text();
	}
	{
		LogCapture log;
		EXPECT_EQ(ovx_reorder_init(b, need, "rinit", 1U << 28), nullptr);
		EXPECT_EQ(ovx_errno, EINVAL);
		EXPECT_FALSE(log.has("minimum required")) << log.text();
		EXPECT_TRUE(log.has("REORDER: Invalid reorder buffer size")) << log.text();
	}
	ASSERT_EQ(ovx_reorder_init(b, need, "rinit", size), b);
	/* Not listed: free leaves it alone, reset releases its packets. */
	EXPECT_EQ(ovx_reorder_find_existing("rinit"), nullptr);
	EXPECT_EQ(put(b, 5), 0);
	EXPECT_EQ(put(b, 7), 0);
	ovx_reorder_free(b);
	EXPECT_EQ(ovx_mempool_in_use_count(pool_), 2U);
	ovx_reorder_reset(b);
	EXPECT_EQ(ovx_mempool_in_use_count(pool_), 0U);
	free(mem);
}

/* The window of a buffer of 8. */
TEST_F(ReorderTest, WindowMoves)
{
	struct ovx_reorder_buffer *b = create("rwin", 8);
	ASSERT_NE(b, nullptr);
	/* The first packet fixes the window and drains at once. */
	EXPECT_EQ(put(b, 1000), 0);
	EXPECT_EQ(drain(b), seqs({1000}));
	ovx_reorder_reset(b);

	/* min_seqn 0: 7 is stored directly; 8 moves the window by one, which
	 * takes 0 to the ready ring and stops at the missing 1. */
	for (uint32_t s : {0U, 7U, 8U})
		EXPECT_EQ(put(b, s), 0) << s;
	EXPECT_EQ(drain(b), seqs({0}));
	/* 15 moves the window 1..8 by at least seven: the missing 1, 4, 5 and
	 * 6 are skipped, 2, 3, 7 and 8 move to the ready ring; 9 is next. */
	for (uint32_t s : {2U, 3U, 15U})
		EXPECT_EQ(put(b, s), 0) << s;
	EXPECT_EQ(drain(b), seqs({2, 3, 7, 8}));
	EXPECT_EQ(put(b, 1), ERANGE); /* skipped for good */
	EXPECT_EQ(put(b, 4), ERANGE);
	/* Window 9..16: 16 is its last slot, 25 lies two windows ahead. */
	EXPECT_EQ(put(b, 16), 0);
	EXPECT_EQ(put(b, 25), ERANGE);
	EXPECT_EQ(put(b, 24), 0); /* skips 9..14, takes 15 and 16 */
	EXPECT_EQ(drain(b), seqs({15, 16}));
	EXPECT_EQ(put(b, 17), 0);
	EXPECT_EQ(drain(b), seqs({17})); /* 18 is missing, 24 waits */
	ovx_reorder_reset(b);
}

TEST_F(ReorderTest, DrainStopsAtGap)
{
	struct ovx_reorder_buffer *b = create("rgap", 8);
	ASSERT_NE(b, nullptr);
	for (uint32_t s : {0U, 1U, 3U})
		EXPECT_EQ(put(b, s), 0);
	EXPECT_EQ(drain(b, 1), seqs({0}));
	EXPECT_EQ(drain(b), seqs({1}));
	EXPECT_EQ(drain(b), seqs({}));
	EXPECT_EQ(put(b, 2), 0);
	EXPECT_EQ(drain(b), seqs({2, 3}));

	/* Numbers wrap past 0xFFFFFFFF in order. */
	ovx_reorder_reset(b);
	for (uint32_t s : {0xFFFFFFFEU, 1U, 0U, 0xFFFFFFFFU})
		EXPECT_EQ(put(b, s), 0);
	EXPECT_EQ(drain(b), seqs({0xFFFFFFFE, 0xFFFFFFFF, 0, 1}));
	ovx_reorder_reset(b);
}

/* The ready ring holds size - 1 packets; a move that needs more room is
 * refused and the packet stays with the caller. */
TEST_F(ReorderTest, ReadyRingFull)
{
	struct ovx_reorder_buffer *b = create("rfull", 8);
	ASSERT_NE(b, nullptr);
	for (uint32_t s = 0; s < 8; s++)
		EXPECT_EQ(put(b, s), 0);
	EXPECT_EQ(put(b, 14), 0); /* moves 0..6 to the ready ring: full */
	struct ovx_mbuf *m = pkt(15);
	EXPECT_EQ(ovx_reorder_insert(b, m), -1);
	EXPECT_EQ(ovx_errno, ENOSPC);
	EXPECT_EQ(m->seqn, 15U); /* still ours */
	EXPECT_EQ(drain(b, 3), seqs({0, 1, 2}));
	EXPECT_EQ(ovx_reorder_insert(b, m), 0);
	EXPECT_EQ(drain(b), seqs({3, 4, 5, 6, 7}));

	/* A buffer of 1 has no room in its ready ring at all. */
	struct ovx_reorder_buffer *one = create("rone", 1);
	ASSERT_NE(one, nullptr);
	EXPECT_EQ(put(one, 5), 0);
	EXPECT_EQ(put(one, 6), ENOSPC);
	EXPECT_EQ(drain(one), seqs({5}));
	EXPECT_EQ(put(one, 6), 0);
	EXPECT_EQ(drain(one), seqs({6}));
	ovx_reorder_reset(b);
}

/* A second packet with a held number is refused; the held one stays. */
TEST_F(ReorderTest, DuplicateNumberKeepsHeldPacket)
{
	struct ovx_reorder_buffer *b = create("rdup", 8);
	ASSERT_NE(b, nullptr);
	struct ovx_mbuf *held = pkt(3);
	EXPECT_EQ(put(b, 1), 0);
	ASSERT_EQ(ovx_reorder_insert(b, held), 0);
	struct ovx_mbuf *dup = pkt(3);
	ovx_errno = 0;
	EXPECT_EQ(ovx_reorder_insert(b, dup), -1);
	EXPECT_EQ(ovx_errno, EEXIST);
	ovx_pktmbuf_free(dup);
	/* Also after the window moved it on to the ready ring: then it is
	 * behind the window. */
	EXPECT_EQ(put(b, 2), 0);
	EXPECT_EQ(put(b, 9), 0);
	EXPECT_EQ(put(b, 3), ERANGE);
	struct ovx_mbuf *out[8];
	ASSERT_EQ(ovx_reorder_drain(b, out, 8), 3U);
	EXPECT_EQ(out[2], held);
	for (struct ovx_mbuf *m : {out[0], out[1], out[2]})
		ovx_pktmbuf_free(m);
	EXPECT_EQ(ovx_reorder_insert(nullptr, held), -1);
	EXPECT_EQ(ovx_errno, EINVAL);
	EXPECT_EQ(ovx_reorder_insert(b, nullptr), -1);
	EXPECT_EQ(ovx_errno, EINVAL);
	ovx_reorder_free(b); /* frees 9 */
	tables_.clear();
}

/*
 * A stream sent in order, shuffled by less than half a window, with 1% of
 * the packets lost and 5% sent twice, numbers wrapping past 0xFFFFFFFF.
 * Draining after every insert gives exactly the packets that arrived, in
 * the order they were sent; only the duplicates are refused; what is still
 * held at the end is what lies behind the last gap.
 */
TEST_F(ReorderTest, ShuffledStreamComesOutInOrder)
{
	constexpr unsigned size = 64, shuffle = size / 2, count = 20000;
	constexpr uint32_t first = 0xFFFFFFFFU - count / 2;
	struct ovx_reorder_buffer *b = create("rstream", size);
	ASSERT_NE(b, nullptr);
	std::mt19937 rng(23);
	std::vector<uint32_t> sent, wire;
	for (unsigned i = 0; i < count; i++)
		sent.push_back(first + i);
	/* The first packet fixes the window: the first block goes in order. */
	for (unsigned i = shuffle; i + shuffle <= count; i += shuffle)
		std::shuffle(sent.begin() + i, sent.begin() + i + shuffle, rng);
	std::vector<uint32_t> expected;
	for (uint32_t s : sent) {
		if (rng() % 100 == 0 && s - first >= shuffle)
			continue;
		wire.push_back(s);
		expected.push_back(s);
		if (rng() % 20 == 0)
			wire.push_back(s);
	}
	std::sort(expected.begin(), expected.end(),
		  [](uint32_t a, uint32_t c) { return (int32_t)(a - c) < 0; });

	std::vector<uint32_t> got;
	unsigned refused = 0;
	for (uint32_t s : wire) {
		int r = put(b, s);
		if (r != 0) {
			EXPECT_TRUE(r == EEXIST || r == ERANGE) << r;
			refused++;
		}
		for (uint32_t d : drain(b))
			got.push_back(d);
	}
	EXPECT_EQ(refused, wire.size() - expected.size());
	const unsigned held = ovx_mempool_in_use_count(pool_);
	ASSERT_EQ(got.size() + held, expected.size());
	EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
	EXPECT_LT(held, 2 * size);
}

} // namespace
