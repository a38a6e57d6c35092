/*
 * The command-queue engine on its own, with a family of its own: 16-byte
 * descriptors, other field positions and ring registers, rings in a DMA
 * window of ordinary memory, the driver's accesses made on the register
 * file directly.
 */
#include <string.h>

#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model_clock.h"
#include "model_cmdq.h"

namespace {

using namespace ovx::model;

/* flags 0, opcode 2, length 4, return value 6, buffer address 8 (high) and 12 (low). */
constexpr CmdLayout toy_layout()
{
	CmdLayout l;
	l.desc_size = 16;
	l.addr_high_at = 8;
	l.addr_low_at = 12;
	l.buf_flag = 0x0100;
	l.done_flags = 0x8000;
	l.err_flag = 0x4000;
	l.buf_max = 256;
	return l;
}

constexpr uint32_t SBASE_LO = 0x100, SBASE_HI = 0x104, SLEN = 0x108, SHEAD = 0x10c, STAIL = 0x110;
constexpr uint32_t RBASE_LO = 0x200, RBASE_HI = 0x204, RLEN = 0x208, RHEAD = 0x20c, RTAIL = 0x210;

struct Toy {
	std::vector<uint8_t> store = std::vector<uint8_t>(0x1000);
	std::vector<uint8_t> mem = std::vector<uint8_t>(0x4000);
	RegFile regs{store.data(), store.size()};
	Dma dma;
	CmdQueue q;
	unsigned next = 0;
	Toy()
		: q(regs, dma, toy_layout(), {SBASE_LO, SBASE_HI, SLEN, SHEAD, STAIL, 1u << 31, 0xff, 0xff, "toy send"},
		    {RBASE_LO, RBASE_HI, RLEN, RHEAD, RTAIL, 1u << 31, 0xff, 0xff, "toy recv"})
	{
		dma.use_memsegs(false);
		dma.add_window(mem.data(), mem.size(), 0x10000);
		regs.write(SBASE_LO, 0x10000, 4);
		regs.write(SHEAD, 0, 4);
		regs.write(SLEN, 8 | 1u << 31, 4);
		regs.write(RBASE_LO, 0x10000 + 0x800, 4);
		regs.write(RLEN, 4 | 1u << 31, 4);
	}
	uint8_t *desc(unsigned i) { return mem.data() + 16 * i; }
	uint8_t *rdesc(unsigned i) { return mem.data() + 0x800 + 16 * i; }
	/* Posts one command (and a buffer at 0x1000 + 256 * slot) and rings the tail. */
	unsigned post(uint16_t opcode, const std::vector<uint8_t> &buf = {})
	{
		const unsigned slot = next;
		uint8_t *d = desc(slot);
		memset(d, 0, 16);
		d[2] = uint8_t(opcode);
		d[3] = uint8_t(opcode >> 8);
		if (!buf.empty()) {
			d[0] = 0;
			d[1] = 0x01; /* buffer flag 0x0100 */
			d[4] = uint8_t(buf.size());
			const uint32_t at = 0x10000 + 0x1000 + 256 * slot;
			memcpy(&d[12], &at, 4);
			memcpy(mem.data() + 0x1000 + 256 * slot, buf.data(), buf.size());
		}
		next = (next + 1) % 8;
		regs.write(STAIL, next, 4);
		return slot;
	}
	uint16_t u16(const uint8_t *d, unsigned at) { return uint16_t(d[at] | d[at + 1] << 8); }
	uint32_t head() { return uint32_t(regs.read(SHEAD, 4)); }
};

TEST(ModelCmdQueue, HandlersBuffersAndHead)
{
	Toy t;
	t.q.handle(0x42, [](Cmd &c) {
		ASSERT_EQ(c.buf.size(), 3u);
		c.buf[0] = uint8_t(c.buf[0] + 1);
		c.set32(8 + 0, c.u32(8)); /* the address stays the driver's in any case */
		c.datalen = 2;
	});
	const unsigned s = t.post(0x42, {7, 8, 9});
	EXPECT_EQ(t.head(), 1u);
	EXPECT_EQ(t.u16(t.desc(s), 0) & 0x8000, 0x8000);
	EXPECT_EQ(t.u16(t.desc(s), 4), 2);
	EXPECT_EQ(t.mem[0x1000], 8);
	EXPECT_EQ(t.q.last(0x42).buf[0], 7); /* as the firmware read it */
	/* No handler: the default answer, with the error flag. */
	const unsigned u = t.post(0x99);
	EXPECT_EQ(t.u16(t.desc(u), 6), 0xffff);
	EXPECT_EQ(t.u16(t.desc(u), 0) & 0x4000, 0x4000);
	EXPECT_EQ(t.q.commands(), 2u);
	/* Nothing runs while the ring is off. */
	t.regs.write(SLEN, 8, 4);
	t.post(0x42, {1, 2, 3});
	EXPECT_EQ(t.q.count(0x42), 1u);
}

TEST(ModelCmdQueue, CompletionKnobs)
{
	VirtualClock clock;
	Toy t;
	t.q.handle(1, [](Cmd &) {});
	t.q.complete_after_reads(3);
	t.post(1);
	EXPECT_EQ(t.head(), 0u);
	EXPECT_EQ(t.head(), 0u);
	EXPECT_EQ(t.head(), 1u);
	t.q.clear_knobs();
	t.q.complete_after_us(500);
	t.post(1);
	EXPECT_EQ(t.head(), 1u);
	clock.advance(499);
	EXPECT_EQ(t.head(), 1u);
	clock.advance(1);
	EXPECT_EQ(t.head(), 2u);
	t.q.clear_knobs();
	/* A dropped completion holds the ones behind it until it is released. */
	t.q.drop(1);
	t.post(1);
	t.post(1);
	EXPECT_EQ(t.head(), 2u);
	EXPECT_EQ(t.q.held(), 2u);
	t.q.release_dropped();
	EXPECT_EQ(t.head(), 4u);
	t.q.inject(1, 21, 1);
	const unsigned s = t.post(1);
	EXPECT_EQ(t.u16(t.desc(s), 6), 21);
	t.q.inject(CmdQueue::any_opcode, 5, 1);
	const unsigned a = t.post(77);
	EXPECT_EQ(t.u16(t.desc(a), 6), 5);
}

TEST(ModelCmdQueue, EventsAreCutToTheArmedLengthAndCausesRunOutsideTheLock)
{
	Toy t;
	std::atomic<bool> lock_free{false};
	t.q.on_event([&] {
		/* Another thread can take the register file's lock: it is not held here. */
		auto f = std::async(std::launch::async, [&] {
			const bool got = t.regs.lock().try_lock();
			if (got)
				t.regs.lock().unlock();
			return got;
		});
		lock_free = f.get();
	});
	/* Nothing armed: refused. */
	EXPECT_FALSE(t.q.post_event({0, 0, 5, 0}, nullptr, 0));
	for (unsigned i = 0; i < 4; i++) {
		uint8_t *d = t.rdesc(i);
		memset(d, 0, 16);
		d[4] = 8; /* armed for 8 bytes */
		const uint32_t at = 0x10000 + 0x2000 + 64 * i;
		memcpy(&d[12], &at, 4);
	}
	t.regs.write(RTAIL, 3, 4);
	const uint8_t data[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
	/* From inside a driver access, as a handler would. */
	t.q.handle(3, [&](Cmd &) { t.q.post_event({0, 0, 5, 0}, data, sizeof(data)); });
	t.post(3);
	EXPECT_TRUE(lock_free.load());
	EXPECT_EQ(t.regs.get(RHEAD), 1u);
	EXPECT_EQ(t.u16(t.rdesc(0), 4), 8);
	EXPECT_EQ(t.u16(t.rdesc(0), 2), 5);
	EXPECT_EQ(t.mem[0x2000 + 7], 8);
	EXPECT_EQ(t.mem[0x2000 + 8], 0);
	t.q.event_len(300);
	EXPECT_TRUE(t.q.post_event({0, 0, 6, 0}, data, sizeof(data)));
	EXPECT_EQ(t.u16(t.rdesc(1), 4), 300);
	EXPECT_TRUE(t.q.post_event({}, nullptr, 0));
	/* The fourth slot is the driver's (head would meet tail). */
	EXPECT_FALSE(t.q.post_event({}, nullptr, 0));
}

TEST(ModelCmdQueue, ChaosIsSeededAndFaultsStopTheRing)
{
	auto run = [](uint64_t seed) {
		Toy t;
		t.q.handle(1, [](Cmd &) {});
		t.q.chaos(seed);
		std::vector<uint8_t> seen;
		for (unsigned i = 0; i < 6; i++) {
			const unsigned s = t.post(1, {1, 2, 3, 4});
			seen.insert(seen.end(), t.desc(s), t.desc(s) + 8);
		}
		return seen;
	};
	EXPECT_EQ(run(7), run(7));
	EXPECT_NE(run(7), run(8));

	Toy t;
	t.q.handle(1, [](Cmd &) {});
	uint8_t *d = t.desc(0);
	memset(d, 0, 16);
	d[1] = 0x01;
	d[4] = 16;
	const uint32_t outside = 0x90000;
	memcpy(&d[12], &outside, 4);
	t.regs.write(STAIL, 1, 4);
	EXPECT_TRUE(t.q.faulted());
	EXPECT_TRUE(t.dma.faulted());
	EXPECT_EQ(t.head(), 0u);
}

} // namespace
