/* The register seam: plain barriered access, or a model's callback. */
#include <errno.h>
#include <string.h>

#include <gtest/gtest.h>

#include <ovx_io.h>

namespace {

/* A register block where offset 0 counts reads (read-to-clear style) and
 * writes are logged, not stored. */
struct Regs {
	uint64_t reads = 0;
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
	ASSERT_EQ(ovx_io_model_active, 0);
	ovx_io_write32(bar + 4, 0xdeadbeef);
	ovx_io_write8(bar + 9, 0x5a);
	ovx_io_write16(bar + 10, 0x1234);
	ovx_io_write64(bar + 16, 0x0102030405060708ull);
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
		uint64_t (*access)(uint8_t *);
	} widths[] = {
		{1, [](uint8_t *b) -> uint64_t { return ovx_io_read8(b + 12); }},
		{2, [](uint8_t *b) -> uint64_t { return ovx_io_read16(b + 12); }},
		{4, [](uint8_t *b) -> uint64_t { return ovx_io_read32(b + 12); }},
		{8, [](uint8_t *b) -> uint64_t { return ovx_io_read64(b + 16); }},
	};
	for (const Width &w : widths) {
		r.last_width = 0;
		uint64_t v = w.access(bar);
		EXPECT_EQ(r.last_width, w.width);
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

	EXPECT_EQ(ovx_io_model_register(bar + 16, 8, Regs::read_cb, nullptr, &r), -EEXIST);
	EXPECT_EQ(ovx_io_model_register(bar, 0, Regs::read_cb, nullptr, &r), -EINVAL);
	EXPECT_EQ(ovx_io_model_register(other, 8, nullptr, nullptr, &r), -EINVAL);

	/* A read-only model leaves writes to memory. */
	Regs ro;
	ASSERT_EQ(ovx_io_model_register(other, 8, Regs::read_cb, nullptr, &ro), 0);
	ovx_io_write32(other + 4, 0x77);
	EXPECT_EQ(other[4], 0x77);
	EXPECT_EQ(ovx_io_read32(other + 4), 0x1004u);

	EXPECT_EQ(ovx_io_model_unregister(other), 0);
	EXPECT_EQ(ovx_io_model_unregister(bar), 0);
	EXPECT_EQ(ovx_io_model_unregister(bar), -ENOENT);
	EXPECT_EQ(ovx_io_model_active, 0) << "the flag drops with the last range";
	ovx_io_write32(bar, 0x42);
	EXPECT_EQ(ovx_io_read32(bar), 0x42u);
}
