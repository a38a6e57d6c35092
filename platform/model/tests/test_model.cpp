/*
 * The device-model library: register kinds and knobs, the BAR file as the
 * backing store, the register seam and strict mode, the UIO interrupt
 * channel's self-masking, the virtual clock and DMA faults.
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "model_clock.h"
#include "model_dma.h"
#include "model_function.h"
#include "model_regs.h"
#include "model_ring.h"
#include "ovx_cycles.h"
#include "ovx_devfile.h"
#include "ovx_io.h"

namespace {

using ovx::model::Dma;
using ovx::model::RegFile;
using ovx::model::RegKind;
using ovx::model::RegSpec;
using ovx::model::VirtualClock;

/* One driver step on a register: a write (value) or a read (expecting). */
struct Step {
	// For a read, value below is what must come back.
	bool write;
	uint32_t value;
};
constexpr Step W(uint32_t v) { return {true, v}; }
constexpr Step R(uint32_t v) { return {false, v}; }

// Each case declares one register on zeroed memory and plays its steps in order, so every expected
// value depends on the steps before it.
TEST(ModelRegs, KindsTable)
{
	struct Case {
		const char *what;
		RegSpec spec;
		std::vector<Step> steps;
	};
	// A spec gives offset, initial value, kind, count, stride and mask. In the first case the mask
	// 0x00ff lets only the low byte of 0xabcd through, so 0xcd is read.
	const Case cases[] = {
		{"rw with a mask", {0x10, 0x5, RegKind::rw, 1, 4, 0x00ff}, {R(0x5), W(0xabcd), R(0xcd)}},
		{"ro", {0x10, 0x7, RegKind::ro}, {W(0), R(0x7)}},
		{"rc", {0x10, 0x3, RegKind::rc}, {R(0x3), R(0)}},
		{"rc cleared by writing 1s", {0x10, 0x3, RegKind::rc}, {W(0x1), R(0x2), R(0)}},
		{"w1c", {0x10, 0xf, RegKind::w1c}, {W(0x5), R(0xa), W(0), R(0xa)}},
		{"w1s", {0x10, 0x1, RegKind::w1s}, {W(0x4), R(0x5), W(0), R(0x5)}},
		{"sor sets its bit after the read", {0x10, 0, RegKind::sor, 1, 4, 0x1},
		 {R(0x0), R(0x1), W(0), R(0x0), R(0x1)}},
		{"wo keeps nothing", {0x10, 0, RegKind::wo}, {W(0x1234), R(0)}},
		{"counter32 clears on read", {0x10, 9, RegKind::counter32}, {R(9), R(0)}},
	};
	std::vector<uint32_t> mem(64);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// The cases share this memory, so what one left behind would otherwise show in the next.
		memset(mem.data(), 0, mem.size() * 4);
		RegFile f(mem.data(), mem.size() * 4);
		f.declare(c.spec);
		for (size_t i = 0; i < c.steps.size(); i++) {
			SCOPED_TRACE(i);
			if (c.steps[i].write)
				f.write(c.spec.offset, c.steps[i].value, 4);
			else
				EXPECT_EQ(f.read(c.spec.offset, 4), c.steps[i].value);
		}
	}
}

TEST(ModelRegs, RangesAliasesCountersAndCallbacks)
{
	std::vector<uint32_t> mem(256);
	RegFile f(mem.data(), mem.size() * 4);
	// Four registers 0x10 apart: 0x100, 0x110, 0x120 and 0x130.
	f.declare({0x100, 0x11, RegKind::ro, 4, 0x10});
	for (uint32_t i = 0; i < 4; i++)
		EXPECT_EQ(f.read(0x100 + 0x10 * i, 4), 0x11u);
	EXPECT_EQ(f.read(0x104, 4), 0u) << "between the strides is plain memory";

	f.declare({0x20, 0, RegKind::w1c});
	f.declare({0x24, 0, RegKind::alias, 1, 4, ~0u, 0x20});
	f.set(0x20, 0x3);
	EXPECT_EQ(f.read(0x24, 4), 0x3u);
	// Writing 1 through the alias clears bit 0 of the target by its w1c rule, so 0x3 becomes 0x2.
	f.write(0x24, 0x1, 4);
	EXPECT_EQ(f.get(0x20), 0x2u) << "the alias carries the kind of its target";

	f.declare({0x40, 0, RegKind::counter36});
	f.count(0x40, (uint64_t(1) << 36) + 5); /* wraps at 36 bits */
	EXPECT_EQ(f.read(0x40, 4), 5u);
	// 5 + 0xffffffff = 0x100000004: the high word reads 1. The low word would have read 4, but
	// reading the high one clears both.
	f.count(0x40, 0xffffffffu);
	EXPECT_EQ(f.read(0x44, 4), 1u) << "high bits";
	EXPECT_EQ(f.read(0x40, 4), 0u) << "reading the high word clears the counter";
	f.declare({0x50, 0, RegKind::counter48});
	f.count(0x50, uint64_t(1) << 48 | 7);
	EXPECT_EQ(f.read(0x50, 8), 7u);
	EXPECT_EQ(f.read(0x50, 8), 7u) << "free running";
	f.declare({0x58, 0, RegKind::counter32_free});
	f.count(0x58, 0xfffffffeu);
	EXPECT_EQ(f.read(0x58, 4), 0xfffffffeu);
	f.write(0x58, 0, 4);
	// 0xfffffffe + 3 = 0x100000001, of which 32 bits keep 1.
	f.count(0x58, 3);
	EXPECT_EQ(f.read(0x58, 4), 1u) << "reads and writes leave it; it wraps at 32 bits";

	/* A self-clearing command finished by the model, and a read callback. */
	f.declare({0x60, 0, RegKind::sc, 1, 4, 0x1}, nullptr,
		  [](RegFile &r, uint32_t off, uint32_t v, uint32_t) {
			  // The write callback does the command's work: it leaves a result in the next
			  // register, 0x64, then clears the command bit, so the driver's first poll finds it
			  // finished.
			  if (v & 1)
				  r.set(off + 4, 0xcafe);
			  r.clear_bits(off, 1);
		  });
	f.declare({0x64, 0, RegKind::ro}, [](RegFile &, uint32_t, uint32_t s) { return s | 0x10000; });
	f.write(0x60, 1, 4);
	EXPECT_EQ(f.read(0x60, 4), 0u);
	// The read callback adds bit 16 to the stored 0xcafe without storing it; the 2-byte read at
	// 0x66 then sees the upper half, 1.
	EXPECT_EQ(f.read(0x64, 4), 0x1cafeu);
	EXPECT_EQ(f.read(0x66, 2), 0x1u) << "a narrow read sees the callback's word";

	f.set(0x80, 1);
	f.reset();
	// Declared registers go back to their initial value on reset().
	EXPECT_EQ(f.get(0x100), 0x11u);
	EXPECT_EQ(f.get(0x80), 1u) << "reset leaves undeclared memory alone";
	// Four bytes from 0x3fe would end beyond the 0x400 bytes of the file, and such a read gives
	// all ones.
	EXPECT_EQ(f.read(0x3fe, 4), ~0u) << "past the end";
}

TEST(ModelRegs, LatencyNeverErrorAndHold)
{
	std::vector<uint32_t> mem(16);
	RegFile f(mem.data(), mem.size() * 4);
	// The callback sets bit 1 at once on every write, so whatever delays that bit below is the
	// work of the knobs.
	f.declare({0x0, 0, RegKind::rw}, nullptr,
		  [](RegFile &r, uint32_t off, uint32_t v, uint32_t) { r.set(off, v | 0x2); });
	// Bit 1 is kept from the next three reads, although the register already holds it.
	f.latency(0x0, 3, 0x2);
	f.write(0x0, 0x1, 4);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(f.read(0x0, 4), 0x1u) << "read " << i;
	EXPECT_EQ(f.read(0x0, 4), 0x3u) << "done on the fourth read";

	f.never(0x0, 0x2);
	f.write(0x0, 0x1, 4);
	for (int i = 0; i < 10; i++)
		EXPECT_EQ(f.read(0x0, 4) & 0x2, 0u);
	// Without the knob the register shows 0x3 again, so the error bit alone makes up the
	// difference to 0x40000003.
	f.clear_knobs();
	f.error(0x0, 0x40000000);
	EXPECT_EQ(f.read(0x0, 4), 0x40000003u);
	f.clear_knobs();

	// A held bit is as if owned by someone else: the driver's write does not store it, yet a read
	// shows it set.
	f.hold(0x8, 0x2);
	f.write(0x8, 0x3, 4);
	EXPECT_EQ(f.get(0x8), 0x1u) << "the held bit does not latch for the driver";
	EXPECT_EQ(f.read(0x8, 4), 0x3u) << "and reads as taken";
	EXPECT_EQ(f.held(0x8), 0x2u);
}

/* A plain register (never declared, or rw with every bit writable and no
 * callback, and no knob) is served without the file's lock: its accesses
 * finish while another thread holds the lock. A knob or a declaration with
 * side effects takes it off the plain path, clearing the knobs puts it back. */
TEST(ModelRegs, PlainRegistersTakeNoLock)
{
	std::vector<uint32_t> mem(64);
	RegFile f(mem.data(), mem.size() * 4);
	f.declare({0x10, 0x5, RegKind::rw});
	f.declare({0x20, 0, RegKind::counter36});
	// High word 3 and low word 7, for the clear on read at the end of the test.
	f.count(0x20, uint64_t(3) << 32 | 7);
	/* Whether access finished within `bound` while another thread held the lock. */
	const auto while_locked = [&f](auto access, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
		// held tells that the other thread owns the lock; done lets it go.
		std::promise<void> held, done;
		std::thread holder([&] {
			std::lock_guard<std::recursive_mutex> g(f.lock());
			held.set_value();
			// The time limit ends the holder even if done never comes. It is longer than the
			// default bound, so the lock is still held while the access is judged.
			done.get_future().wait_for(std::chrono::seconds(10));
		});
		held.get_future().wait();
		auto r = std::async(std::launch::async, access);
		const bool finished = r.wait_for(bound) == std::future_status::ready;
		done.set_value();
		holder.join();
		// An access that was blocked gets the lock only now. Waiting for it keeps it from running
		// on into the steps that follow.
		r.wait();
		return finished;
	};
	// 0x08 was never declared and 0x10 is a plain rw register; both have to take the path without
	// the lock.
	for (uint32_t off : {0x08u, 0x10u}) {
		SCOPED_TRACE(off);
		EXPECT_TRUE(while_locked([&] { f.write(off, 0xdeadbeef00c0ffeeull, 8); }));
		EXPECT_TRUE(while_locked([&] { return f.read(off, 4); }));
		EXPECT_EQ(f.read(off, 8), 0xdeadbeef00c0ffeeull);
	}
	// The 8-byte write covers 0x10 and 0x14, and the low half belongs to 0x10.
	EXPECT_EQ(f.get(0x10), 0x00c0ffeeu) << "a declared rw register holds what was written";

	f.error(0x10, 0x100);
	EXPECT_EQ(f.read(0x10, 4), 0x00c0ffeeu | 0x100) << "a knob applies at once";
	// This access is meant to block, so a short bound does and the test does not wait out the five
	// seconds.
	EXPECT_FALSE(while_locked([&] { return f.read(0x10, 4); }, std::chrono::milliseconds(200)))
		<< "a knob's register takes the lock";
	f.clear_knobs();
	EXPECT_EQ(f.read(0x10, 4), 0x00c0ffeeu);
	EXPECT_TRUE(while_locked([&] { return f.read(0x10, 4); }));

	unsigned seen = 0;
	f.declare({0x08, 0, RegKind::rw}, nullptr, [&seen](RegFile &, uint32_t, uint32_t, uint32_t) { seen++; });
	f.write(0x08, 1, 4);
	EXPECT_EQ(seen, 1u) << "a register declared later with a callback is no longer plain";
	/* The high word of a 36-bit counter clears the pair when read. */
	EXPECT_EQ(f.read(0x24, 4), 3u);
	EXPECT_EQ(f.get(0x20), 0u);
}

TEST(ModelClock, DelaysRunTimersInOrderWithoutWaiting)
{
	VirtualClock clock;
	ASSERT_EQ(VirtualClock::current(), &clock);
	// Each timer leaves its number here, so the list shows both which timers ran and in what
	// order.
	std::vector<int> order;
	clock.after(1500, [&] { order.push_back(2); });
	clock.after(500, [&] {
		order.push_back(1);
		/* A timer added by a timer runs at its own time. */
		VirtualClock::current()->after(3000, [&] { order.push_back(3); });
	});
	const uint64_t id = clock.after(100, [&] { order.push_back(99); });
	// A cancelled timer must not run: 99 would otherwise come first in the list.
	clock.cancel(id);
	// Moves the clock to 2000 us, past the timers at 500 and 1500. The one added at 500 is due at
	// 3500 and has to wait for the loop below.
	ovx_delay_ms(2);
	EXPECT_EQ(order, (std::vector<int>{1, 2}));
	EXPECT_EQ(clock.now_us(), 2000u);
	/* A poll budget of 200 x 5 ms, as a semaphore wait spends it. */
	const uint64_t t0 = ovx_get_timer_cycles();
	for (int i = 0; i < 200; i++)
		ovx_delay_us(5000);
	// 2000 + 200 x 5000 = 1002000.
	EXPECT_EQ(clock.now_us(), 1002000u);
	EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
	// The cycle counter shows real time, so this fails if the delays really slept. With no known
	// frequency the limit is the largest value and the check says nothing.
	EXPECT_LT(ovx_get_timer_cycles() - t0, ovx_get_timer_hz() != 0 ? ovx_get_timer_hz() : ~0ull)
		<< "one virtual second took a real second";
	// One millisecond delay and 200 in the loop; each call counts once, whatever its length.
	EXPECT_EQ(clock.delays(), 201u);
}

TEST(ModelDma, WindowsSegmentsAndFaults)
{
	Dma dma;
	// Only the windows added below can then answer an address.
	dma.use_memsegs(false);
	std::vector<uint8_t> ring(4096), bar(4096);
	dma.add_window(ring.data(), ring.size(), 0x100000);
	// bar is both forbidden and given a window, to show that a valid window does not make device
	// memory reachable.
	dma.forbid(bar.data(), bar.size());
	dma.add_window(bar.data(), bar.size(), 0x200000);
	std::vector<std::string> stops;
	dma.on_fault([&](const std::string &m) { stops.push_back(m); });

	// 0x100010 is 0x10 into the window that starts at 0x100000.
	EXPECT_EQ(dma.map(0x100010, 16, "rx descriptor"), ring.data() + 0x10);
	EXPECT_FALSE(dma.faulted());
	struct Case {
		const char *what;
		uint64_t iova;
		size_t len;
		const char *why;
	};
	// The first case starts inside the window but ends at 0x101008, 8 bytes beyond it: the whole
	// range has to fit, not just its start.
	const Case cases[] = {
		{"past the window's end", 0x100ff8, 16, "outside"},
		{"nowhere", 0xdead0000, 4, "outside"},
		{"wrapping", ~0ull - 2, 8, "wrapping"},
		{"empty", 0x100000, 0, "empty"},
		{"the device's own memory", 0x200000, 4, "device memory"},
	};
	unsigned n = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(dma.map(c.iova, c.len, c.what), nullptr);
		EXPECT_EQ(dma.faults(), ++n);
		EXPECT_NE(dma.last_fault().find(c.why), std::string::npos) << dma.last_fault();
		// The label handed to map() must be in the message, so that a fault tells which access
		// caused it.
		EXPECT_NE(dma.last_fault().find(c.what), std::string::npos) << dma.last_fault();
	}
	EXPECT_EQ(stops.size(), n) << "the owner is told of every fault";
	dma.clear_faults();
	EXPECT_FALSE(dma.faulted());
}

/* A function in a fake tree, and the "driver's" own mapping of its BAR 0 file. */
class ModelFunctionTest : public testing::Test {
protected:
	void SetUp() override
	{
		desc_.addr = "0000:07:00.1";
		desc_.vendor = 0x8086;
		desc_.device = 0x10d3;
		desc_.class_id = 0x020000;
		desc_.bars[0] = {0xf0000000, 0x20000};
		desc_.uio_no = 2;
		fn_ = std::make_unique<ovx::model::Function>(tree_, desc_);
		ASSERT_TRUE(fn_->ok());
		const std::string path = tree_.device_dir(desc_.addr) + "/resource0";
		const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
		ASSERT_GE(fd, 0);
		va_ = mmap(nullptr, 0x20000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
		// The mapping stays valid after the descriptor is closed.
		close(fd);
		ASSERT_NE(va_, MAP_FAILED);
		// The two registers form a pair: bits written to 0xc8 show up in 0xc0, and reading 0xc0
		// clears them. A test can thus tell whether an access reached the model or only the
		// memory.
		fn_->regs().declare({0xc0, 0, RegKind::rc});
		fn_->regs().declare({0xc8, 0, RegKind::w1s}, nullptr,
				    [](RegFile &r, uint32_t, uint32_t v, uint32_t) { r.set_bits(0xc0, v); });
	}
	void TearDown() override
	{
		// The function goes first, while the mapping it may still be attached to exists.
		fn_.reset();
		// va_ is still null if the set-up stopped before the mapping was made.
		if (va_ != MAP_FAILED && va_ != nullptr)
			munmap(va_, 0x20000);
	}
	// Reads the BAR file itself, past the mapping and the register model, so it does not count as
	// a register access. A short read leaves the missing bytes zero.
	uint32_t file_word(uint32_t off)
	{
		const std::string w = tree_.read_file(tree_.device_dir(desc_.addr) + "/resource0", off, 4);
		uint32_t v = 0;
		memcpy(&v, w.data(), w.size() < 4 ? w.size() : 4);
		return v;
	}
	void *reg(uint32_t off) { return static_cast<char *>(va_) + off; }
	/* A death test's statement runs in a child that made its own tree in
	 * the set-up and dies before the tear-down: the statement removes that
	 * tree first (the BAR stays mapped), so no run leaves one behind. */
	void drop_own_tree() { std::filesystem::remove_all(tree_.root()); }

	ovx_platform::FakePciTree tree_;
	ovx_platform::PciFunction desc_;
	std::unique_ptr<ovx::model::Function> fn_;
	void *va_ = nullptr;
};

TEST_F(ModelFunctionTest, TreeSeamAndBarFile)
{
	/* The tree shows the description: ids, class, the igb_uio link, config. */
	EXPECT_EQ(tree_.read_file(tree_.device_dir(desc_.addr) + "/device", 0, 7), "0x10d3\n");
	const std::string cfg = tree_.read_file(tree_.device_dir(desc_.addr) + "/config", 0, 12);
	ASSERT_EQ(cfg.size(), 12u);
	// Configuration space is little-endian: the device id 0x10d3 has 0xd3 at offset 2, and the top
	// byte of the class 0x020000 is at offset 11.
	EXPECT_EQ(uint8_t(cfg[2]), 0xd3);
	EXPECT_EQ(uint8_t(cfg[11]), 0x02) << "class code";
	char link[64] = {};
	ASSERT_GT(readlink((tree_.device_dir(desc_.addr) + "/driver").c_str(), link, sizeof(link) - 1), 0);
	EXPECT_NE(std::string(link).find("igb_uio"), std::string::npos);
	// The number after the dot in the address.
	EXPECT_EQ(fn_->function_number(), 1u);

	ASSERT_EQ(fn_->attach(0, va_), 0);
	// A second attach is refused while the first one holds.
	EXPECT_EQ(fn_->attach(0, va_), -EBUSY);
	ovx_io_write32(reg(0xc8), 0x5);
	EXPECT_EQ(file_word(0xc0), 0x5u) << "device state is in the BAR file";
	EXPECT_EQ(ovx_io_read32(reg(0xc0)), 0x5u);
	EXPECT_EQ(ovx_io_read32(reg(0xc0)), 0u) << "read to clear, through the seam";
	// Only the two reads of 0xc0 count; the look into the file does not.
	EXPECT_EQ(fn_->regs().reads(), 2u);
	fn_->detach();
	ovx_io_write32(reg(0xc8), 0x5);
	// The second read above had cleared 0xc0. It would hold 0x5 again if the write to 0xc8 had
	// still run the callback.
	EXPECT_EQ(fn_->regs().get(0xc0), 0u) << "detached: a plain write";
	// The description gives a size to BAR 0 only.
	EXPECT_EQ(fn_->attach(1, va_), -EINVAL);
}

TEST_F(ModelFunctionTest, StrictModeFaultsOnARawAccess)
{
	ASSERT_EQ(fn_->attach(0, va_, true), 0);
	ovx_io_write32(reg(0xc8), 0x1);
	EXPECT_EQ(ovx_io_read32(reg(0xc0)), 0x1u) << "the helpers still reach the model";
	// In this style the child process starts the test afresh, set-up included, which is why it has
	// a tree of its own to remove.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// With strict mode on, a plain load that goes round the helpers must kill the process; the
	// next block asks the same of a store.
	EXPECT_DEATH(
		{
			drop_own_tree();
			(void)*static_cast<volatile uint32_t *>(reg(0xc0));
		},
		"");
	EXPECT_DEATH(
		{
			drop_own_tree();
			*static_cast<volatile uint32_t *>(reg(0x8)) = 1;
		},
		"");
	fn_->detach();
	*static_cast<volatile uint32_t *>(reg(0x8)) = 1; /* accessible again */
	// After detach() the raw store lands in the memory behind the registers, where get() finds it.
	EXPECT_EQ(fn_->regs().get(0x8), 1u);
}

TEST_F(ModelFunctionTest, InterruptMasksItselfUntilReenabled)
{
	const int fd = ovx_devfile_open("/dev/uio2", O_RDWR);
	ASSERT_GE(fd, 0);
	// UIO hands over its count as one 32-bit value, so anything but a read of four bytes is a
	// failure.
	auto wait_count = [fd](uint32_t *v) { return read(fd, v, sizeof(*v)) == ssize_t(sizeof(*v)); };
	uint32_t count = 0;
	EXPECT_TRUE(fn_->interrupt());
	ASSERT_TRUE(wait_count(&count));
	EXPECT_EQ(count, 1u);
	EXPECT_FALSE(fn_->interrupt()) << "masked after one interrupt";
	const uint32_t on = 1, off = 0;
	// A 32-bit 1 written to the UIO file enables the interrupt and a 0 disables it.
	ASSERT_EQ(write(fd, &on, 4), 4);
	EXPECT_TRUE(fn_->interrupt_enabled());
	EXPECT_TRUE(fn_->interrupt());
	ASSERT_TRUE(wait_count(&count));
	EXPECT_EQ(count, 2u) << "UIO counts interrupts";
	// Enabled and then disabled before the next interrupt: the model has to go by the later write.
	ASSERT_EQ(write(fd, &on, 4), 4);
	ASSERT_EQ(write(fd, &off, 4), 4);
	EXPECT_FALSE(fn_->interrupt()) << "the driver's last word masked it";
	// The two refused attempts are not counted.
	EXPECT_EQ(fn_->interrupts_sent(), 2u);
	ovx_devfile_close(fd);
}

} // namespace

namespace {

using ovx::model::Frame;

/* A toy descriptor format: buffer address, length, ready/end-of-frame flags, done. */
struct ToyDesc {
	uint64_t addr;
	uint16_t len;
	uint8_t flags; /* 1 ready, 2 end of frame */
	uint8_t done;
	uint32_t pad;
};
// The engine steps through the ring by desc_size(), so the layout has to stay at 16 bytes.
static_assert(sizeof(ToyDesc) == 16, "toy descriptor");

class ToyCodec : public ovx::model::DescCodec {
public:
	size_t desc_size() const override { return sizeof(ToyDesc); }
	// The fields are filled in even when the result is false; the engine has to go by the result,
	// not by the values.
	bool tx_read(const void *p, uint64_t *buf, size_t *len, bool *eop) const override
	{
		const auto *d = static_cast<const ToyDesc *>(p);
		*buf = d->addr;
		*len = d->len;
		*eop = d->flags & 2;
		return d->flags & 1;
	}
	void tx_done(void *p) const override { static_cast<ToyDesc *>(p)->done = 1; }
	bool rx_read(const void *p, uint64_t *buf, size_t *cap) const override
	{
		const auto *d = static_cast<const ToyDesc *>(p);
		*buf = d->addr;
		*cap = d->len;
		return d->flags & 1;
	}
	// The descriptor has no end-of-frame field to write back. len turns from the buffer's capacity
	// into the length received.
	void rx_done(void *p, size_t len, bool) const override
	{
		auto *d = static_cast<ToyDesc *>(p);
		d->len = uint16_t(len);
		d->done = 1;
	}
};

/* A ring and its buffers in ordinary memory, reached through an identity window. */
struct ToyRing {
	// Eight descriptors, each with a 256-byte buffer. The vectors must not be resized later, as
	// the windows hold the addresses they have now.
	explicit ToyRing(Dma &dma) : desc(8), bufs(8 * 256)
	{
		dma.add_window(desc.data(), desc.size() * sizeof(ToyDesc), uint64_t(uintptr_t(desc.data())));
		dma.add_window(bufs.data(), bufs.size(), uint64_t(uintptr_t(bufs.data())));
	}
	uint64_t iova() const { return uint64_t(uintptr_t(desc.data())); }
	// data has to fit in 256 bytes. For receive, cap sets the room offered to the engine; 0 takes
	// the length of data.
	void post(unsigned i, const std::string &data, uint8_t flags, uint16_t cap = 0)
	{
		memcpy(&bufs[256 * i], data.data(), data.size());
		desc[i] = {uint64_t(uintptr_t(&bufs[256 * i])), uint16_t(cap != 0 ? cap : data.size()), flags, 0, 0};
	}
	std::vector<ToyDesc> desc;
	std::vector<uint8_t> bufs;
};

TEST(ModelRing, TransmitReceiveWireAndFaults)
{
	Dma dma_a, dma_b;
	dma_a.use_memsegs(false);
	dma_b.use_memsegs(false);
	ToyRing tx_ring(dma_a), rx_ring(dma_b);
	ToyCodec codec;
	ovx::model::Wire wire;
	// Opposite ends of one wire, so what tx sends is what rx receives.
	ovx::model::RingEngine tx(dma_a, codec, wire.end(0)), rx(dma_b, codec, wire.end(1));
	tx.set_ring(tx_ring.iova(), 8);
	rx.set_ring(rx_ring.iova(), 8);

	/* A frame in two descriptors, then one in one. */
	tx_ring.post(0, "hello ", 1);
	tx_ring.post(1, "world", 1 | 2);
	tx_ring.post(2, "second", 1 | 2);
	tx_ring.post(3, "not ready", 0);
	// Descriptors 0 and 1 make one frame and 2 another. 3 lacks the ready flag, so head stops
	// there although tail is 4.
	EXPECT_EQ(tx.transmit(0, 4), 3u) << "stops at the descriptor the driver has not filled";
	EXPECT_EQ(tx.frames(), 2u);
	EXPECT_EQ(tx_ring.desc[1].done, 1);
	EXPECT_EQ(tx_ring.desc[3].done, 0);

	// The middle buffer offers only 4 bytes, less than the 6 of "second".
	for (unsigned i = 0; i < 3; i++)
		rx_ring.post(i, "", 1, i == 1 ? 4 : 64);
	// Three buffers were offered but the third stays unused: the result is the head after the last
	// frame stored.
	EXPECT_EQ(rx.receive(0, 3), 2u) << "two frames were on the wire";
	EXPECT_EQ(std::string(reinterpret_cast<char *>(&rx_ring.bufs[0]), rx_ring.desc[0].len), "hello world");
	EXPECT_EQ(std::string(reinterpret_cast<char *>(&rx_ring.bufs[256]), rx_ring.desc[1].len), "seco")
		<< "cut to the buffer";

	/* A buffer outside every window: a DMA fault stops the ring, no crash. */
	tx_ring.desc[4] = {0xdead0000, 64, 1 | 2, 0, 0};
	// Head stays at 4, since a descriptor whose buffer cannot be read is not completed.
	EXPECT_EQ(tx.transmit(4, 5), 4u);
	EXPECT_TRUE(tx.stopped());
	EXPECT_TRUE(dma_a.faulted());
	EXPECT_NE(dma_a.last_fault().find("transmit buffer"), std::string::npos);
	EXPECT_EQ(tx.transmit(4, 5), 4u) << "stopped until restarted";
	// Filling the descriptor properly is not enough by itself; the engine goes on only after
	// restart().
	tx_ring.post(4, "after", 1 | 2);
	tx.restart();
	EXPECT_EQ(tx.transmit(4, 5), 5u);
}

TEST(ModelRing, CaptureAndPcap)
{
	ovx::model::CaptureBackend cap;
	cap.inject(Frame{1, 2, 3});
	Frame f;
	EXPECT_TRUE(cap.receive(&f));
	EXPECT_EQ(f, (Frame{1, 2, 3}));
	// The one injected frame is gone once it has been received.
	EXPECT_FALSE(cap.receive(&f));

	char path[] = "/tmp/kova-model-pcap-XXXXXX";
	const int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	// mkstemp() is used for the name alone; the writer opens the path itself.
	close(fd);
	{
		// The block ends the writer's life, which closes the file before it is read back.
		ovx::model::PcapWriter w(path);
		ASSERT_TRUE(w.ok());
		w.transmit(Frame(60, 0xab));
		w.transmit(Frame(14, 0xcd));
	}
	FILE *in = fopen(path, "rb");
	ASSERT_NE(in, nullptr);
	// One byte more than the 130 expected, so that surplus output would show as a longer read.
	std::vector<uint8_t> b(24 + 16 + 60 + 16 + 14 + 1);
	const size_t n = fread(b.data(), 1, b.size(), in);
	fclose(in);
	/* A reader nobody here wrote sees the same two frames. */
	if (access("/usr/bin/tshark", X_OK) == 0) {
		const std::string cmd = std::string("/usr/bin/tshark -r ") + path + " -T fields -e frame.len 2>/dev/null";
		FILE *p = popen(cmd.c_str(), "r");
		ASSERT_NE(p, nullptr);
		char out[64] = {};
		const size_t got = fread(out, 1, sizeof(out) - 1, p);
		pclose(p);
		EXPECT_EQ(std::string(out, got), "60\n14\n");
	}
	// Removed before the next assertion, which could end the test and leave the file behind.
	unlink(path);
	ASSERT_EQ(n, b.size() - 1) << "header, two records";
	uint32_t w32[6];
	memcpy(w32, b.data(), sizeof(w32));
	EXPECT_EQ(w32[0], 0xa1b2c3d4u);
	EXPECT_EQ(w32[1], 2u | 4u << 16);
	EXPECT_EQ(w32[5], 1u) << "Ethernet";
	uint32_t rec[4];
	memcpy(rec, b.data() + 24, sizeof(rec));
	// Captured and original length are equal, as nothing was cut.
	EXPECT_EQ(rec[2], 60u);
	EXPECT_EQ(rec[3], 60u);
	EXPECT_EQ(b[24 + 16], 0xab);
	// The second record starts at 24 + 16 + 60 = 100.
	memcpy(rec, b.data() + 24 + 16 + 60, sizeof(rec));
	EXPECT_EQ(rec[2], 14u);
}

} // namespace
