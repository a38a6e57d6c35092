/* The register seam: plain barriered access, or a model's callback. */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <ovx_cache.h>
#include <ovx_io.h>

namespace {

/* A register block where offset 0 counts reads (read-to-clear style) and
 * writes are logged, not stored. */
struct Regs {
	// Only reads of offset 0 advance this, and the value before the increment is used, so two
	// reads there answer 0x1000 and then 0x1001.
	uint64_t reads = 0;
	// All ones is an offset no registered range here can produce, so finding it unchanged shows
	// that no callback ran.
	uint64_t last_off = ~0ull, last_val = 0;
	unsigned last_width = 0;
	static uint64_t read_cb(void *ctx, uint64_t off, unsigned width)
	{
		Regs *r = static_cast<Regs *>(ctx);
		r->last_off = off;
		r->last_width = width;
		return 0x1000 + (off == 0 ? r->reads++ : off);
	}
	static void write_cb(void *ctx, uint64_t off, uint64_t v, unsigned width)
	{
		Regs *r = static_cast<Regs *>(ctx);
		r->last_off = off;
		r->last_val = v;
		r->last_width = width;
	}
};

} // namespace

TEST(RegisterHook, PlainAccessWithoutModel)
{
	alignas(8) uint8_t bar[64] = {};
	// The range table is shared by the whole process, so a range left behind by another test would
	// stop the accesses below from being plain.
	ASSERT_EQ(ovx_io_model_active, 0);
	ovx_io_write32(bar + 4, 0xdeadbeef);
	ovx_io_write8(bar + 9, 0x5a);
	ovx_io_write16(bar + 10, 0x1234);
	ovx_io_write64(bar + 16, 0x0102030405060708ull);
	// Copying the bytes out checks memory without the seam; a write and a read that were wrong in
	// the same way would otherwise agree.
	uint32_t w;
	memcpy(&w, bar + 4, 4);
	EXPECT_EQ(w, 0xdeadbeefu);
	EXPECT_EQ(ovx_io_read32(bar + 4), 0xdeadbeefu);
	EXPECT_EQ(ovx_io_read8(bar + 9), 0x5a);
	EXPECT_EQ(ovx_io_read16(bar + 10), 0x1234);
	EXPECT_EQ(ovx_io_read64(bar + 16), 0x0102030405060708ull);
}

TEST(RegisterHook, ModelRangeTakesItsAccessesOnly)
{
	alignas(8) uint8_t bar[64] = {};
	alignas(8) uint8_t other[16] = {};
	Regs r;
	// A length of 28 covers offsets 0 to 27 and is deliberately no multiple of 8: an 8-byte access
	// at 24 starts inside and ends at 32, past the end.
	ASSERT_EQ(ovx_io_model_register(bar, 28, Regs::read_cb, Regs::write_cb, &r), 0);
	EXPECT_NE(ovx_io_model_active, 0);

	EXPECT_EQ(ovx_io_read32(bar), 0x1000u);
	EXPECT_EQ(ovx_io_read32(bar), 0x1001u) << "each read reaches the model";
	ovx_io_write32(bar + 8, 0xffu);
	EXPECT_EQ(r.last_off, 8u);
	EXPECT_EQ(r.last_val, 0xffu);
	EXPECT_EQ(bar[8], 0) << "the model decides what a write does";

	struct Width {
		unsigned width;
		// The 8-byte case uses offset 16 because 12 is not aligned for it.
		uint64_t (*access)(uint8_t *);
	} widths[] = {
		{1, [](uint8_t *b) -> uint64_t { return ovx_io_read8(b + 12); }},
		{2, [](uint8_t *b) -> uint64_t { return ovx_io_read16(b + 12); }},
		{4, [](uint8_t *b) -> uint64_t { return ovx_io_read32(b + 12); }},
		{8, [](uint8_t *b) -> uint64_t { return ovx_io_read64(b + 16); }},
	};
	for (const Width &w : widths) {
		// Cleared on each pass, so a width left by the previous access cannot satisfy the check.
		r.last_width = 0;
		uint64_t v = w.access(bar);
		EXPECT_EQ(r.last_width, w.width);
		// Width 8 is handled apart because shifting a 64-bit value by 64 is undefined. For width 1
		// at offset 12 the model answers 0x100c, and the mask 0xff leaves 0x0c.
		const uint64_t mask = w.width == 8 ? ~0ull : (1ull << (8 * w.width)) - 1;
		EXPECT_EQ(v, (0x1000 + r.last_off) & mask) << "width " << w.width;
	}

	/* Outside the range, and an access that runs past its end, stay plain. */
	ovx_io_write32(other, 0xabcd);
	EXPECT_EQ(ovx_io_read32(other), 0xabcdu);
	r.last_off = ~0ull;
	ovx_io_write64(bar + 24, 0x11);
	EXPECT_EQ(r.last_off, ~0ull);
	EXPECT_EQ(bar[24], 0x11);

	// Bytes 16 to 23 lie inside the registered 0 to 27, hence -EEXIST; the next two calls are
	// refused for a zero length and for having no callback at all.
	EXPECT_EQ(ovx_io_model_register(bar + 16, 8, Regs::read_cb, nullptr, &r), -EEXIST);
	EXPECT_EQ(ovx_io_model_register(bar, 0, Regs::read_cb, nullptr, &r), -EINVAL);
	EXPECT_EQ(ovx_io_model_register(other, 8, nullptr, nullptr, &r), -EINVAL);

	/* A read-only model leaves writes to memory. */
	Regs ro;
	ASSERT_EQ(ovx_io_model_register(other, 8, Regs::read_cb, nullptr, &ro), 0);
	ovx_io_write32(other + 4, 0x77);
	EXPECT_EQ(other[4], 0x77);
	EXPECT_EQ(ovx_io_read32(other + 4), 0x1004u);

	// Ranges are removed by their base address. Both must go before the test returns, since the
	// table holds pointers to the local models.
	EXPECT_EQ(ovx_io_model_unregister(other), 0);
	EXPECT_EQ(ovx_io_model_unregister(bar), 0);
	EXPECT_EQ(ovx_io_model_unregister(bar), -ENOENT);
	EXPECT_EQ(ovx_io_model_active, 0) << "the flag drops with the last range";
	ovx_io_write32(bar, 0x42);
	EXPECT_EQ(ovx_io_read32(bar), 0x42u);
}

namespace {

/* A window that answers every read with its own number. */
uint64_t window_read(void *ctx, uint64_t, unsigned)
{
	// The context is a number carried in the pointer and is never dereferenced, so a wrong answer
	// tells which window was reached.
	return reinterpret_cast<uintptr_t>(ctx);
}

struct AlignedArea {
	static constexpr size_t GRANULE = 64 * 1024;
	// aligned_alloc can return null, so each test checks p first; the size is a multiple of the
	// alignment, as the call requires.
	uint8_t *p = static_cast<uint8_t *>(aligned_alloc(GRANULE, 40 * GRANULE));
	~AlignedArea() { free(p); }
};

} // namespace

TEST(RegisterHook, EveryWindowOfAFullTableReachesItsOwnModel)
{
	AlignedArea area;
	ASSERT_NE(area.p, nullptr);
	// Removed windows are later expected to read 0, which fresh heap memory does not promise.
	memset(area.p, 0, 40 * AlignedArea::GRANULE);
	/* One window a granule, and one more that shares a granule with the
	 * first: the table's direct entries and its shared one. */
	auto win = [&](unsigned i) { return area.p + i * AlignedArea::GRANULE + 256; };
	// One slot is left free for the neighbour, which then fills the table.
	for (unsigned i = 0; i < OVX_IO_MAX_RANGES - 1; i++)
		ASSERT_EQ(ovx_io_model_register(win(i), 128, window_read, nullptr, reinterpret_cast<void *>(uintptr_t(100 + i))), 0) << i;
	uint8_t *neighbour = win(0) + 1024;
	ASSERT_EQ(ovx_io_model_register(neighbour, 64, window_read, nullptr, reinterpret_cast<void *>(uintptr_t(7))), 0);
	// This window overlaps nothing, so only the full table can refuse it. It is also the highest
	// one touched: with 40 granules, OVX_IO_MAX_RANGES may be at most 39.
	EXPECT_EQ(ovx_io_model_register(win(OVX_IO_MAX_RANGES), 64, window_read, nullptr, nullptr), -ENOSPC);

	for (unsigned i = 0; i < OVX_IO_MAX_RANGES - 1; i++)
		EXPECT_EQ(ovx_io_read32(win(i) + 4), 100 + i) << i;
	EXPECT_EQ(ovx_io_read32(neighbour), 7u);
	ovx_io_write32(win(3) + 200, 0x55);
	EXPECT_EQ(ovx_io_read32(win(3) + 200), 0x55u) << "past the window's end, in its granule";

	/* Removing every other window leaves the rest reaching their models and
	 * the removed ones plain memory; a freed slot is taken again. */
	for (unsigned i = 0; i < OVX_IO_MAX_RANGES - 1; i += 2)
		ASSERT_EQ(ovx_io_model_unregister(win(i)), 0);
	// Even windows were removed and read the zeroed memory, odd ones still answer: window 3 gives
	// 103, window 4 gives 0.
	for (unsigned i = 0; i < OVX_IO_MAX_RANGES - 1; i++)
		EXPECT_EQ(ovx_io_read32(win(i) + 4), i % 2 ? 100 + i : 0u) << i;
	EXPECT_EQ(ovx_io_read32(neighbour), 7u) << "its granule's other window is gone";
	ASSERT_EQ(ovx_io_model_register(win(OVX_IO_MAX_RANGES), 64, window_read, nullptr, reinterpret_cast<void *>(uintptr_t(9))), 0);
	EXPECT_EQ(ovx_io_read32(win(OVX_IO_MAX_RANGES)), 9u);

	EXPECT_EQ(ovx_io_model_unregister(win(OVX_IO_MAX_RANGES)), 0);
	EXPECT_EQ(ovx_io_model_unregister(neighbour), 0);
	for (unsigned i = 1; i < OVX_IO_MAX_RANGES - 1; i += 2)
		ASSERT_EQ(ovx_io_model_unregister(win(i)), 0);
	EXPECT_EQ(ovx_io_model_active, 0);
}

TEST(RegisterHook, AWindowStaysAnsweredWhileItsNeighbourComesAndGoes)
{
	AlignedArea area;
	ASSERT_NE(area.p, nullptr);
	memset(area.p, 0, 40 * AlignedArea::GRANULE);
	// Both windows lie in the first 64 KiB granule, so each change to the neighbour concerns the
	// granule the reader is looking up.
	uint8_t *mine = area.p + 64, *neighbour = area.p + 4096;
	// Plain memory here reads 0 and the neighbour answers 2, so a lookup that misses or lands on
	// the wrong model is counted as wrong.
	ASSERT_EQ(ovx_io_model_register(mine, 64, window_read, nullptr, reinterpret_cast<void *>(uintptr_t(1))), 0);
	bool done = false;
	// Only the reader thread writes these counters, and they are read after join, so they need no
	// atomics.
	unsigned long wrong = 0, reads = 0;
	std::thread reader([&] {
		while (!__atomic_load_n(&done, __ATOMIC_ACQUIRE)) {
			if (ovx_io_read32(mine) != 1)
				wrong++;
			reads++;
		}
	});
	for (unsigned i = 0; i < 2000; i++) {
		ASSERT_EQ(ovx_io_model_register(neighbour, 64, window_read, nullptr, reinterpret_cast<void *>(uintptr_t(2))), 0);
		ASSERT_EQ(ovx_io_model_unregister(neighbour), 0);
	}
	// Must come before join, as the reader loops until it sees the flag.
	__atomic_store_n(&done, true, __ATOMIC_RELEASE);
	reader.join();
	EXPECT_EQ(wrong, 0u) << "of " << reads << " reads";
	EXPECT_EQ(ovx_io_model_unregister(mine), 0);
}

namespace {

struct CacheLog {
	std::vector<std::pair<uint64_t, unsigned>> ops;
	uint8_t seen_first = 0; /* the line's first byte when the clean arrived */
	// Has to be set before a clean reaches the callback, which reads the line through it.
	const uint8_t *base = nullptr;
	static void cache_cb(void *ctx, uint64_t off, unsigned op)
	{
		CacheLog *c = static_cast<CacheLog *>(ctx);
		c->ops.emplace_back(off, op);
		if (op == OVX_CACHE_OP_CLEAN)
			c->seen_first = c->base[off];
	}
};

} // namespace

/* A range with only a cache callback: its words stay memory, and each
 * line operation reaches the model once, for the whole line, after the
 * operation itself. */
TEST(RegisterHook, CacheCallbackSeesEachLineOperation)
{
	// Aligned to 64 so that line boundaries fall on offsets 0, 64, 128 and 192.
	alignas(64) static uint8_t area[256];
	alignas(64) static uint8_t outside[64];
	memset(area, 0xAA, sizeof(area));
	CacheLog log;
	log.base = area;
	EXPECT_EQ(ovx_io_model_register_cached(area, sizeof(area), nullptr, nullptr, nullptr, &log), -EINVAL);
	ASSERT_EQ(ovx_io_model_register_cached(area, sizeof(area), nullptr, nullptr, CacheLog::cache_cb, &log), 0);

	ovx_io_write32(area + 8, 0x11223344);
	EXPECT_EQ(ovx_io_read32(area + 8), 0x11223344u);
	EXPECT_TRUE(log.ops.empty());

	// Offset 81 is in the middle of a line: bytes 64 to 127 are cleared and the model is told 64.
	// The 0xAA bytes on either side show that nothing more was zeroed.
	ovx_cache_line_zero(area + 64 + 17);
	for (unsigned i = 64; i < 128; i++)
		ASSERT_EQ(area[i], 0) << i;
	EXPECT_EQ(area[63], 0xAA);
	EXPECT_EQ(area[128], 0xAA);
	// Stored just before the clean, so seen_first proves the callback finds the new data in
	// memory.
	area[128] = 0x5C;
	ovx_cache_line_clean(area + 130);
	ovx_cache_line_clean_inval(area + 255);
	ovx_cache_line_prefetch(area);
	// This line belongs to no range, so it must add no entry to the log.
	ovx_cache_line_clean(outside);
	const std::vector<std::pair<uint64_t, unsigned>> want = {
		{64, OVX_CACHE_OP_ZERO},
		{128, OVX_CACHE_OP_CLEAN},
		{192, OVX_CACHE_OP_CLEAN_INVAL},
		{0, OVX_CACHE_OP_PREFETCH},
	};
	EXPECT_EQ(log.ops, want);
	EXPECT_EQ(log.seen_first, 0x5C);
	ASSERT_EQ(ovx_io_model_unregister(area), 0);
	// With the range gone the operation still runs but is not logged, so the count stays at four.
	ovx_cache_line_clean(area);
	EXPECT_EQ(log.ops.size(), want.size());
}
