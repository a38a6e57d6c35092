/* The queue bitmap: layout, set and clear across both levels, and the
 * round-robin scan. */
#include <stdlib.h>

#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "sched_bitmap.h"

using namespace ovx::sched;

namespace {

struct aligned_area {
	explicit aligned_area(size_t bytes) : p(aligned_alloc(64, bytes ? bytes : 64)) {}
	~aligned_area() { free(p); }
	void *p;
};

/* Every position scan hands out, until it repeats the first. */
std::vector<uint32_t> one_round(struct ovx_bitmap *b)
{
	std::vector<uint32_t> out;
	uint32_t pos, first = UINT32_MAX;
	uint64_t slab;
	for (int i = 0; i < 100000 && bitmap_scan(b, &pos, &slab); i++) {
		if (pos == first)
			break;
		if (first == UINT32_MAX)
			first = pos;
		EXPECT_NE(slab, 0U);
		out.push_back(pos);
	}
	return out;
}

TEST(Bitmap, Footprint)
{
	EXPECT_EQ(bitmap_footprint(0), 0U);
	EXPECT_EQ(bitmap_footprint(16), 128U); /* context + array1 line, one array2 line */
	EXPECT_EQ(bitmap_footprint(512), 128U);
	EXPECT_EQ(bitmap_footprint(513), 192U);
	/* 65536 queues: 128 array2 lines, 2 array1 slabs. */
	EXPECT_EQ(bitmap_footprint(65536), 64U * (1 + 128));
	/* 2^31 queues: 2^22 lines, 2^16 array1 slabs after the context. */
	EXPECT_EQ(bitmap_footprint(1U << 31), 64ULL * ((5 + 65536 + 7) / 8 + (1U << 22)));
}

TEST(Bitmap, InitRefusals)
{
	aligned_area a(256);
	EXPECT_EQ(bitmap_init(16, nullptr), nullptr);
	EXPECT_EQ(bitmap_init(0, a.p), nullptr);
	EXPECT_EQ(bitmap_init(16, static_cast<char *>(a.p) + 8), nullptr);
	struct ovx_bitmap *b = bitmap_init(16, a.p);
	ASSERT_NE(b, nullptr);
	EXPECT_EQ(b->array1_size, 1U);
	EXPECT_EQ(b->array2_size, 8U);
}

TEST(Bitmap, ScanWalksRoundRobin)
{
	aligned_area a(bitmap_footprint(4096));
	struct ovx_bitmap *b = bitmap_init(4096, a.p);
	uint32_t pos;
	uint64_t slab;
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(bitmap_scan(b, &pos, &slab), 0);

	bitmap_set(b, 3);
	bitmap_set(b, 700);
	ASSERT_EQ(bitmap_scan(b, &pos, &slab), 1);
	EXPECT_EQ(pos, 0U);
	EXPECT_EQ(slab, 1ULL << 3);
	ASSERT_EQ(bitmap_scan(b, &pos, &slab), 1);
	EXPECT_EQ(pos, 640U);
	EXPECT_EQ(slab, 1ULL << (700 - 640));
	ASSERT_EQ(bitmap_scan(b, &pos, &slab), 1);
	EXPECT_EQ(pos, 0U);

	/* The scan reads on in the line it is in, then the next lines. */
	bitmap_set(b, 64 * 3 + 5);
	bitmap_set(b, 4095);
	EXPECT_EQ(one_round(b), (std::vector<uint32_t>{192, 640, 4032, 0}));
}

TEST(Bitmap, ClearDropsEmptyLines)
{
	aligned_area a(bitmap_footprint(2048));
	struct ovx_bitmap *b = bitmap_init(2048, a.p);
	bitmap_set(b, 10);
	bitmap_set(b, 100); /* same line, other slab */
	bitmap_set(b, 1500);
	bitmap_clear(b, 10);
	EXPECT_EQ(b->array1[0], 0b101ULL); /* lines 0 and 2 */
	bitmap_clear(b, 100);
	EXPECT_EQ(b->array1[0], 1ULL << 2);
	EXPECT_EQ(bitmap_get(b, 100), 0U);
	EXPECT_EQ(one_round(b), (std::vector<uint32_t>{1472}));
	bitmap_clear(b, 1500);
	uint32_t pos;
	uint64_t slab;
	EXPECT_EQ(bitmap_scan(b, &pos, &slab), 0);
}

/* A large random set: one round of scans gives exactly its non-empty
 * slabs, in increasing order from wherever the scan stood. */
TEST(Bitmap, ScanMatchesContents)
{
	const uint32_t n = 1U << 18;
	aligned_area a(bitmap_footprint(n));
	struct ovx_bitmap *b = bitmap_init(n, a.p);
	std::set<uint32_t> slabs;
	srand(7);
	for (int i = 0; i < 300; i++) {
		uint32_t p = (uint32_t)rand() % n;
		bitmap_set(b, p);
		slabs.insert(p & ~63U);
	}
	std::vector<uint32_t> got = one_round(b);
	std::vector<uint32_t> want(slabs.begin(), slabs.end());
	ASSERT_EQ(got.size(), want.size());
	std::rotate(want.begin(), std::find(want.begin(), want.end(), got[0]), want.end());
	EXPECT_EQ(got, want);
}

} // namespace
