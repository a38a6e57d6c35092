/* The hugepage heap on a segment of ordinary memory. */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <thread>
#include <vector>

#include "fake_mem.h"
#include "malloc_elem.h"
#include "ovx_malloc.h"
#include "ovx_memzone.h"
#include "test_dump.h"

using ovx::eal::malloc_elem_free_list_index;

namespace {

using Heap = FakeMem;

bool all_zero(const void *p, size_t n)
{
	const auto *b = static_cast<const unsigned char *>(p);
	for (size_t i = 0; i < n; i++)
		if (b[i] != 0)
			return false;
	return true;
}

TEST_F(Heap, StartsAsOneFreeBlockPerSegment)
{
	// With the 16 MB segment that is 16777216 - 64 = 16777152 bytes.
	const auto st = stats();
	/* One block from the start to the end marker in the last 64 bytes. */
	EXPECT_EQ(st.heap_totalsz_bytes, seg_len - 64);
	EXPECT_EQ(st.heap_freesz_bytes, st.heap_totalsz_bytes);
	EXPECT_EQ(st.greatest_free_size, st.heap_totalsz_bytes);
	EXPECT_EQ(st.free_count, 1u);
	EXPECT_EQ(st.alloc_count, 0u);
	EXPECT_EQ(st.heap_allocsz_bytes, 0u);
}

TEST_F(Heap, RequestsThatAreRefused)
{
	// Refused are size 0, alignments that are not a power of two (3, 48, 0x80000001), and sizes
	// that wrap: SIZE_MAX when rounded up to 64, SIZE_MAX - 63 when the 64 bytes of overhead are
	// added. A whole segment does not fit either, because the overhead and the end marker need
	// room.
	struct Case {
		size_t size;
		unsigned align;
	} cases[] = {{0, 0}, {1, 3}, {64, 48}, {64, 0x80000001u}, {SIZE_MAX, 0}, {SIZE_MAX - 63, 64},
		     {seg_len, 0}};
	for (const Case &c : cases)
		EXPECT_EQ(ovx_malloc(nullptr, c.size, c.align), nullptr) << c.size << "/" << c.align;
	EXPECT_EQ(ovx_malloc_socket(nullptr, 64, 0, 1), nullptr);
	EXPECT_EQ(ovx_malloc_socket(nullptr, 64, 0, -2), nullptr);
	// The product does not fit in size_t and must be refused, not wrapped to a smaller size.
	EXPECT_EQ(ovx_calloc(nullptr, SIZE_MAX / 2, 3, 0), nullptr);
	EXPECT_EQ(ovx_calloc(nullptr, 0, 64, 0), nullptr);
	ovx_malloc_socket_stats st;
	EXPECT_EQ(ovx_malloc_get_socket_stats(1, &st), -1);
	// A refused request leaves the heap as it was, still one free block.
	EXPECT_EQ(stats().alloc_count, 0u);
	EXPECT_EQ(stats().free_count, 1u);
}

TEST_F(Heap, SizesAndAlignments)
{
	struct Case {
		size_t size;
		unsigned align;
	} cases[] = {{1, 0}, {64, 64}, {100, 0}, {4000, 4096}, {1 << 20, 1 << 16}, {77, 128}};
	for (const Case &c : cases) {
		void *p = ovx_malloc_socket(nullptr, c.size, c.align, 0);
		ASSERT_NE(p, nullptr) << c.size;
		// Blocks are aligned to at least 64 bytes, also when 0 is asked for.
		const uintptr_t want = c.align > 64 ? c.align : 64;
		EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % want, 0u) << c.size;
		size_t usable = 0;
		ASSERT_EQ(ovx_malloc_validate(p, &usable), 0);
		EXPECT_GE(usable, c.size < 64 ? 64 : c.size);
		EXPECT_TRUE(all_zero(p, usable));
		// The segment is contiguous in both address spaces, so the offset from its start is the
		// same in each.
		EXPECT_EQ(ovx_malloc_virt2iova(p), seg_iova + (reinterpret_cast<char *>(p) - seg_));
		// Leaves the block non-zero, so a later block that overlapped it would fail the zero check
		// above. The blocks are never freed: TearDown unmaps the whole segment.
		memset(p, 0x5a, usable);
	}
	EXPECT_EQ(stats().alloc_count, OVX_DIM(cases));
}

TEST_F(Heap, FreedMemoryReadsZeroWhenReused)
{
	for (size_t size : {size_t{64}, size_t{1000}, size_t{70000}}) {
		char *p = static_cast<char *>(ovx_malloc(nullptr, size, 0));
		ASSERT_NE(p, nullptr);
		memset(p, 0xab, size);
		ovx_free(p);
		char *q = static_cast<char *>(ovx_malloc(nullptr, size, 0));
		ASSERT_NE(q, nullptr);
		EXPECT_EQ(q, p) << "the top of the free block is reused";
		EXPECT_TRUE(all_zero(q, size));
		ovx_free(q);
	}
	/* Padded blocks: the pad area and pad header are cleared too. */
	char *p = static_cast<char *>(ovx_malloc(nullptr, 64, 4096));
	ASSERT_NE(p, nullptr);
	memset(p, 0xcd, 64);
	ovx_free(p);
	EXPECT_EQ(stats().free_count, 1u);
	// The free block holds seg_len - 64 bytes including 64 of overhead, so this request fits only
	// if nothing else splits the segment. Its zero check thus also covers the places where the
	// earlier blocks and their headers lay.
	void *big = ovx_malloc(nullptr, seg_len - 64 * 3, 0);
	ASSERT_NE(big, nullptr) << "everything merged back into one block";
	EXPECT_TRUE(all_zero(big, seg_len - 64 * 3));
}

TEST_F(Heap, AdjacentBlocksMergeInEitherOrder)
{
	// Blocks are carved downwards from the top, so a is the highest, c the lowest, and the large
	// free block lies below c.
	for (bool first_low : {true, false}) {
		void *a = ovx_malloc(nullptr, 4096, 0);
		void *b = ovx_malloc(nullptr, 4096, 0);
		void *c = ovx_malloc(nullptr, 4096, 0);
		ASSERT_TRUE(a && b && c);
		ASSERT_EQ(stats().free_count, 1u);
		/* b sits between a and c: freeing it alone leaves a hole. */
		ovx_free(b);
		EXPECT_EQ(stats().free_count, 2u);
		// Freeing c joins b's hole with the large free block below, which leaves 1 free block.
		// Freeing a joins only b's hole, because c still separates it from the rest, which leaves
		// 2.
		ovx_free(first_low ? c : a);
		EXPECT_EQ(stats().free_count, first_low ? 1u : 2u);
		ovx_free(first_low ? a : c);
		const auto st = stats();
		EXPECT_EQ(st.free_count, 1u);
		EXPECT_EQ(st.alloc_count, 0u);
		EXPECT_EQ(st.heap_freesz_bytes, st.heap_totalsz_bytes);
	}
}

TEST_F(Heap, StatisticsAgree)
{
	std::vector<void *> blocks;
	// Gives nine sizes from 64 to 419904, all multiples of 64, so rounding adds nothing to them.
	for (size_t size = 64; size < (1 << 20); size *= 3)
		blocks.push_back(ovx_malloc(nullptr, size, 0));
	const auto st = stats();
	EXPECT_EQ(st.alloc_count, blocks.size());
	EXPECT_EQ(st.heap_allocsz_bytes, st.heap_totalsz_bytes - st.heap_freesz_bytes);
	size_t busy = 0;
	for (void *p : blocks) {
		size_t usable;
		ASSERT_EQ(ovx_malloc_validate(p, &usable), 0);
		// Each block costs 64 bytes beyond its usable size, so a 64-byte request counts as 128.
		busy += usable + 64;
	}
	EXPECT_EQ(st.heap_allocsz_bytes, busy);
	for (void *p : blocks)
		ovx_free(p);
	EXPECT_EQ(stats().alloc_count, 0u);
	EXPECT_EQ(stats().heap_freesz_bytes, stats().heap_totalsz_bytes);

	const std::string out = dump_text([](FILE *f) { ovx_malloc_dump_stats(f, nullptr); });
	EXPECT_NE(out.find("Socket:0\n\tHeap_size:"), std::string::npos) << out;
	EXPECT_NE(out.find("\tAlloc_count:0,\n\tFree_count:1,\n"), std::string::npos) << out;
}

/* A hole 64 bytes larger than a block cannot give those bytes a block of
 * their own: they stay with the block as its pad. The bytes in use then
 * depend on where blocks land, the number of blocks does not, and the pad
 * goes back with its block. */
TEST_F(Heap, ARemainderTooSmallToSplitStaysWithItsBlock)
{
	char *a = static_cast<char *>(ovx_malloc(nullptr, 256, 0));
	ASSERT_NE(a, nullptr);
	ASSERT_NE(ovx_malloc(nullptr, 64, 0), nullptr) << "keeps the hole from merging";
	ovx_free(a);
	// The baseline is taken with the hole already open: 256 usable bytes plus 64 of overhead, 320
	// in all.
	const auto holed = stats();

	// Needs 192 + 64 = 256 of the hole's 320 bytes. The block sits at the top end of the hole, so
	// its address is 64 above a, and the 64 bytes below become its pad.
	char *in_hole = static_cast<char *>(ovx_malloc(nullptr, 192, 0));
	ASSERT_EQ(in_hole, a + 64) << "the hole is first in the request's class";
	size_t usable = 0;
	ASSERT_EQ(ovx_malloc_validate(in_hole, &usable), 0);
	EXPECT_EQ(usable, 192u);
	EXPECT_EQ(stats().heap_allocsz_bytes, holed.heap_allocsz_bytes + 320) << "64 + 192 and the pad";
	EXPECT_EQ(stats().free_count, holed.free_count - 1);

	// No hole is left, so this one is cut from the large block, where the remainder can stand
	// alone; it costs 256 without a pad.
	void *elsewhere = ovx_malloc(nullptr, 192, 0);
	ASSERT_NE(elsewhere, nullptr);
	EXPECT_EQ(stats().heap_allocsz_bytes, holed.heap_allocsz_bytes + 320 + 256);
	EXPECT_EQ(stats().alloc_count, holed.alloc_count + 2);

	// If only the block's own 256 bytes were given back, the totals below would stay 64 short of
	// the baseline.
	ovx_free(in_hole);
	ovx_free(elsewhere);
	const auto after = stats();
	EXPECT_EQ(after.heap_allocsz_bytes, holed.heap_allocsz_bytes);
	EXPECT_EQ(after.free_count, holed.free_count);
	EXPECT_EQ(after.alloc_count, holed.alloc_count);
}

TEST_F(Heap, ReallocGrowsInPlaceOrMoves)
{
	/* Blocks are carved from the top: y lies below x. */
	char *x = static_cast<char *>(ovx_malloc(nullptr, 4096, 0));
	char *y = static_cast<char *>(ovx_malloc(nullptr, 1024, 0));
	char *z = static_cast<char *>(ovx_malloc(nullptr, 1024, 0));
	ASSERT_TRUE(x && y && z);
	memset(y, 0x11, 1024);
	// Opens free space directly above y, while y itself keeps z from growing.
	ovx_free(x);

	/* y is followed by x's free block: it grows over it. */
	EXPECT_EQ(ovx_realloc(y, 3000, 0), y);
	size_t usable = 0;
	ASSERT_EQ(ovx_malloc_validate(y, &usable), 0);
	EXPECT_GE(usable, 3000u);
	EXPECT_TRUE(all_zero(y + 1024, usable - 1024)) << "grown part reads as zero";
	for (int i = 0; i < 1024; i++)
		ASSERT_EQ(y[i], 0x11);

	/* z is followed by busy y: it moves, keeping its contents. */
	memset(z, 0x22, 1024);
	// z cannot extend over y, so a new block is taken, the 1024 bytes are copied and the old block
	// is freed.
	char *z2 = static_cast<char *>(ovx_realloc(z, 8192, 0));
	ASSERT_NE(z2, nullptr);
	EXPECT_NE(z2, z);
	for (int i = 0; i < 1024; i++)
		ASSERT_EQ(z2[i], 0x22);
	EXPECT_NE(ovx_malloc_validate(z, nullptr), 0) << "the old block was freed";

	/* An alignment the block lacks moves it too. */
	char *w = static_cast<char *>(ovx_realloc(z2, 8192, 1 << 16));
	ASSERT_NE(w, nullptr);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % (1 << 16), 0u);

	/* Failure keeps the old block. */
	EXPECT_EQ(ovx_realloc(w, seg_len, 0), nullptr);
	// A failed realloc returns null, but the old pointer stays valid and the caller still has to
	// free it.
	EXPECT_EQ(ovx_malloc_validate(w, nullptr), 0);
	EXPECT_EQ(w[0], 0x22);

	/* Null allocates. */
	void *n = ovx_realloc(nullptr, 100, 0);
	EXPECT_NE(n, nullptr);
	// Still allocated are y, w and n; x, z and z2 have been given back on the way.
	EXPECT_EQ(stats().alloc_count, 3u);
}

TEST_F(Heap, BoundaryAndPageSizeFlags)
{
	for (int i = 0; i < 20; i++) {
		/* Leave odd offsets so that a naive placement would cross. */
		ASSERT_NE(ovx_malloc(nullptr, 64 * (i % 5 + 1), 0), nullptr);
		// Calls the heap directly to pass page size flags and, as the last argument, a boundary
		// that the block must not cross; 0 sets no boundary.
		char *p = static_cast<char *>(malloc_heap_alloc(heap(), nullptr, 4096, 0, 64, 4096));
		ASSERT_NE(p, nullptr);
		// First and last byte must lie in the same 4096-byte unit. For a block of 4096 bytes this
		// holds only if p is itself a multiple of 4096.
		EXPECT_EQ(reinterpret_cast<uintptr_t>(p) / 4096,
			  (reinterpret_cast<uintptr_t>(p) + 4095) / 4096);
		char *q = static_cast<char *>(malloc_heap_alloc(heap(), nullptr, 1000, 0, 64, 1024));
		ASSERT_NE(q, nullptr);
		// 1000 bytes fit within a 1024-byte unit only at offsets 0 to 24, and with 64-byte
		// alignment that leaves offset 0.
		EXPECT_EQ(reinterpret_cast<uintptr_t>(q) / 1024,
			  (reinterpret_cast<uintptr_t>(q) + 999) / 1024);
	}
	/* The segment has 2 MB pages. */
	EXPECT_EQ(malloc_heap_alloc(heap(), nullptr, 64, OVX_MZ_PAGE_1G, 64, 0), nullptr);
	// The hint turns the page size into a preference: with no 1 GB pages the request falls back to
	// the 2 MB segment.
	EXPECT_NE(malloc_heap_alloc(heap(), nullptr, 64, OVX_MZ_PAGE_1G | OVX_MZ_PAGE_HINT, 64, 0),
		  nullptr);
	EXPECT_NE(malloc_heap_alloc(heap(), nullptr, 64, OVX_MZ_PAGE_2M, 64, 0), nullptr);
	// With two sizes given, either one will do.
	EXPECT_NE(malloc_heap_alloc(heap(), nullptr, 64, OVX_MZ_PAGE_1G | OVX_MZ_PAGE_2M, 64, 0),
		  nullptr);
}

TEST_F(Heap, FreeListClasses)
{
	// The upper bounds start at 256 and grow by four (256, 1024, 4096 and so on), and a size equal
	// to a bound belongs to the lower class. 1 MB is the bound of class 6, 1 GB that of class 11,
	// and everything larger shares class 12.
	struct Case {
		size_t size;
		size_t cls;
	} cases[] = {{64, 0},	    {256, 0},	    {257, 1},	     {1024, 1},	       {1025, 2},
		     {4096, 2},	    {16384, 3},	    {16385, 4},	     {(1u << 20), 6},  {(1u << 30), 11},
		     {(1u << 30) + 1, 12}, {~size_t{0} >> 1, 12}};
	for (const Case &c : cases)
		EXPECT_EQ(malloc_elem_free_list_index(c.size), c.cls) << c.size;
}

/* Pointers that do not lead to a busy block stop the process with the
 * heap's own message (never a crash on a wild read). */
using HeapDeathTest = Heap;

TEST_F(HeapDeathTest, FreeOfWhatIsNotABusyBlockPanics)
{
	char *p = static_cast<char *>(ovx_malloc(nullptr, 256, 0));
	ASSERT_NE(p, nullptr);
	int on_stack = 0;
	void *libc_block = malloc(128);
	struct Case {
		const char *what;
		void *ptr;
	} cases[] = {
		{"stack", &on_stack},
		{"libc heap", libc_block},
		{"misaligned", p + 8},
		{"inside a block", p + 64},
		{"first bytes of the segment", seg_},
		{"past the segment", seg_ + seg_len + 4096},
		{"low address", reinterpret_cast<void *>(64)},
	};
	// Each death check runs in a child process, so the parent's heap is untouched and p remains a
	// busy block for the next case.
	for (const Case &c : cases)
		EXPECT_DEATH(ovx_free(c.ptr), "Fatal error: Invalid memory") << c.what;
	EXPECT_DEATH(ovx_realloc(&on_stack, 64, 0), "Fatal error: memory corruption detected");
	// Validation answers -1 for the same pointers instead of stopping the process.
	for (const Case &c : cases)
		EXPECT_EQ(ovx_malloc_validate(c.ptr, nullptr), -1) << c.what;

	// This free happens in the parent; the child of the next check inherits a heap in which p is
	// already free.
	ovx_free(p);
	EXPECT_DEATH(ovx_free(p), "Fatal error: Invalid memory") << "double free";
	free(libc_block);
}

TEST_F(HeapDeathTest, DoubleFreeOfAPaddedBlockPanics)
{
	void *keep = ovx_malloc(nullptr, 64, 0);
	// A padded block is found through its pad header, so what remains there after the first free
	// must not lead the second one to a block.
	void *p = ovx_malloc(nullptr, 64, 1024);
	ASSERT_TRUE(keep && p);
	ovx_free(p);
	EXPECT_DEATH(ovx_free(p), "Fatal error: Invalid memory");
}

TEST_F(Heap, ThreadsShareTheHeap)
{
	const auto before = stats();
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([t] {
			std::vector<void *> mine;
			for (int i = 0; i < 2000; i++) {
				// Sizes run from 64 to 576 in steps of 64 and differ between threads, so blocks of
				// different owners end up side by side and have to merge across threads.
				void *p = ovx_malloc(nullptr, 64 + 64 * ((i * 7 + t) % 9), 0);
				if (p != nullptr)
					mine.push_back(p);
				// Every third round frees a block, and a thread never carries more than 16 into
				// the next round, so the heap keeps splitting and merging instead of only growing.
				if (mine.size() > 16 || (i % 3 == 0 && !mine.empty())) {
					ovx_free(mine.back());
					mine.pop_back();
				}
			}
			for (void *p : mine)
				ovx_free(p);
		});
	}
	for (auto &th : threads)
		th.join();
	const auto after = stats();
	// Matching counts alone could hide lost bytes or a missed merge, so the number of free blocks
	// and the free size must both return to their starting values.
	EXPECT_EQ(after.alloc_count, 0u);
	EXPECT_EQ(after.free_count, before.free_count);
	EXPECT_EQ(after.heap_freesz_bytes, before.heap_freesz_bytes);
}

} // namespace
