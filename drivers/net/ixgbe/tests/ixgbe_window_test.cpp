/*
 * The generic 10 GbE operations on a routed register window with the side
 * effects each test needs (a word-read port over an EEPROM image, a set-on-
 * read semaphore, held firmware bits, a responder behind the host
 * interface), in virtual time: EEPROM access and semaphores, start and
 * stop, LEDs, the storage MAC, flow control, the host interface, the link
 * check, multispeed fiber and thermal sensors through recording slots, and
 * the address, multicast, VLAN and pool tables.
 */
#include <string.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "model_clock.h"
#include "model_nvm.h"
#include "model_script.h"

namespace {

using ovx::model::RegFile;
using ovx::model::RegKind;
using ovx::model::RegSpec;
using ovx::model::RegWindow;
using ovx::model::VirtualClock;

// Spelled-out offsets for the EEPROM and semaphore registers that the fixtures model themselves;
// the other registers are mostly reached through the driver's own macros.
constexpr u32 EEC = 0x10010, EERD = 0x10014, EEWR = 0x10018, SWSM = 0x10140, SWFW = 0x10160;

// Base fixture. gtest builds a new object per test, so the clock, register window, EEPROM image
// and ixgbe_hw start fresh and no test depends on what another left behind. Tests change the image
// through words_, shape register behaviour through r(), and measure waits as differences of
// clock_.now_us().
class IxgbeWindow : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(win_.ok());
		// The image must have its 256 words before any read or write is made, and EEC must report
		// a present EEPROM before the shared code is initialised: the generic set-up picks the
		// register reader or the bit-bang reader from that bit, as IxgbeBitBang shows by clearing
		// it.
		words_.assign(256, 0);
		/* Present, size code 2 (256 words), 8 address bits. */
		r().set(EEC, IXGBE_EEC_PRES | (2u << IXGBE_EEC_SIZE_SHIFT));
		// The read port serves words_ itself, so a test can change a word after SetUp and the next
		// EERD read returns the new value.
		ovx::model::declare_word_read(r(), EERD, "EERD", {}, words_);
		// Model of the write port. A write without the start bit does nothing; one with it stores
		// the word and completes within the same register write, so the driver's first poll
		// already finds it done.
		r().declare({EEWR, IXGBE_EEPROM_RW_REG_DONE, RegKind::rw}, nullptr,
			    [this](RegFile &f, uint32_t o, uint32_t v, uint32_t) {
				    if (!(v & IXGBE_EEPROM_RW_REG_START))
					    return;
				    // The word address sits in bits 2-15 and the data in bits 16-31. Writing 1 to
				    // word 253 arrives as 0x00010000 | 0x3F4 plus the start bit, and 0x3F4 >> 2
				    // gives 253 back.
				    const u32 at = (v >> 2) & 0x3FFF;
				    // An address past the image is dropped instead of growing the vector, yet it
				    // still counts as a command and completes.
				    if (at < words_.size())
					    words_[at] = u16(v >> 16);
				    eewr_writes_++;
				    f.set(o, (v & ~IXGBE_EEPROM_RW_REG_START) | IXGBE_EEPROM_RW_REG_DONE);
			    });
		/* Bit 0 reads as it was and is then taken; bit 1 latches. */
		r().declare({SWSM, 0, RegKind::sor, 1, 4, IXGBE_SW_SEMAPHORE_DRIVER});
		// The driver reaches registers through reg_base, so the view has to be in place before the
		// first ixgbe call. The ids come before the init as well, since the shared code identifies
		// the MAC from them.
		hw_.reg_base = win_.view();
		hw_.vendor_id = 0x8086;
		hw_.device_id = 0x10F8;
		// Runs before the slot assignments below, because it fills the operation table and the
		// test's choices have to go on top of that.
		ASSERT_EQ(ixgbe_init_shared_code(&hw_), 0);
		/* What the 82599 set-up adds to the generic slots. */
		hw_.mac.ops.set_vmdq = ixgbe_set_vmdq_generic;
		hw_.mac.ops.clear_vmdq = ixgbe_clear_vmdq_generic;
		hw_.mac.ops.insert_mac_addr = ixgbe_insert_mac_addr_generic;
		hw_.mac.ops.clear_vfta = ixgbe_clear_vfta_generic;
		hw_.mac.ops.set_vfta = ixgbe_set_vfta_generic;
		hw_.mac.ops.init_uta_tables = ixgbe_init_uta_tables_generic;
		hw_.mac.ops.check_link = ixgbe_check_mac_link_generic;
		hw_.mac.ops.get_device_caps = ixgbe_get_device_caps_generic;
		hw_.mac.ops.get_san_mac_addr = ixgbe_get_san_mac_addr_generic;
		hw_.mac.ops.set_san_mac_addr = ixgbe_set_san_mac_addr_generic;
		/* AUTOC without the 82599's pipeline restart, which needs a link partner. */
		hw_.mac.ops.prot_autoc_read = prot_autoc_read_generic;
		hw_.mac.ops.prot_autoc_write = prot_autoc_write_generic;
		// These sizes bound the driver's loops and range checks: receive address 128 is refused
		// while 127 is the last good one, and stop and second-generation start walk queues 0-3
		// only.
		hw_.mac.rar_count = 128;
		hw_.mac.mc_table_size = 128;
		hw_.mac.vlan_table_size = 128;
		hw_.mac.max_tx_queues = 4;
		hw_.mac.max_rx_queues = 4;
		hw_.mac.rx_pb_size = 512;
	}
	RegFile &r() { return win_.regs(); }
	/* Fills words 0-0x3E and the checksum so that the image validates. */
	void good_image()
	{
		// The pattern gives neighbouring words different values up to 0x6666, so the sum depends
		// on real contents rather than on an empty image.
		for (u16 i = 0; i < 0x3F; i++)
			words_[i] = u16(0x1111 * (i % 7));
		// Words 0x03-0x0E are pointers that the checksum follows. Left with the pattern, word 4
		// would be 0x4444 and point far outside the 256 words, so they are zeroed and just one
		// block, at 0x40, is set up.
		for (u16 i = 3; i < 0x0F; i++)
			words_[i] = 0;
		words_[0x03] = 0x40;
		words_[0x40] = 2;
		words_[0x41] = 0xAAAA;
		words_[0x42] = 0x5555;
		// The sum covers words 0-0x3E plus the block's data words. The block's length word (2) is
		// not added, and neither is 0x3F, which holds the result. The two data words together add
		// 0xFFFF.
		u16 sum = 0;
		for (u16 i = 0; i < 0x3F; i++)
			sum = u16(sum + words_[i]);
		sum = u16(sum + 0xAAAA + 0x5555);
		words_[0x3F] = u16(0xBABA - sum);
	}

	VirtualClock clock_;
	RegWindow win_;
	std::vector<u16> words_;
	// Counts commands started on the write port, which lets a test prove that a refused write
	// stored nothing.
	unsigned eewr_writes_ = 0;
	ixgbe_hw hw_ = {};
};

/* ---- EEPROM ---- */

TEST_F(IxgbeWindow, EepromGeometryAndRegisterReads)
{
	// Size code 2 stands for 1 << (2 + 6) = 256 words, which is also the size of words_; the range
	// checks below compare against this count.
	EXPECT_EQ(ixgbe_init_eeprom_params(&hw_), 0);
	EXPECT_EQ(hw_.eeprom.type, IXGBE_EEPROM_SPI);
	EXPECT_EQ(hw_.eeprom.word_count, 256);
	EXPECT_EQ(hw_.eeprom.address_bits, 8);
	EXPECT_EQ(hw_.eeprom.semaphore_delay_ms, 10u);

	words_[200] = 0xBEEF;
	u16 w = 0;
	EXPECT_EQ(ixgbe_read_eeprom(&hw_, 200, &w), 0);
	EXPECT_EQ(w, 0xBEEF);

	// The access counters are sampled here and compared after the refused calls, so the range
	// checks are shown to run before any register is touched. Words 252 + 8 = 260 end past 256.
	const uint64_t reads = r().reads(), writes = r().writes();
	EXPECT_EQ(ixgbe_read_eeprom(&hw_, 256, &w), IXGBE_STATUS_EEPROM) << "word_count itself is past the end";
	u16 buf[8];
	EXPECT_EQ(ixgbe_read_eeprom_buffer(&hw_, 10, 0, buf), IXGBE_STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(ixgbe_read_eeprom_buffer(&hw_, 252, 8, buf), IXGBE_STATUS_EEPROM)
		<< "a range running past the end fails before any access";
	EXPECT_EQ(ixgbe_write_eewr_buffer_generic(&hw_, 252, 8, buf), IXGBE_STATUS_EEPROM);
	EXPECT_EQ(r().reads(), reads);
	EXPECT_EQ(r().writes(), writes);
	EXPECT_EQ(eewr_writes_, 0u) << "nothing of the write was done";

	u16 data[3] = {1, 2, 3};
	// 253 + 3 = 256 ends exactly at the last word, so this range is accepted: the limit is on the
	// end of the range, not on the last address plus one.
	EXPECT_EQ(ixgbe_write_eewr_buffer_generic(&hw_, 253, 3, data), 0);
	EXPECT_EQ(words_[255], 3);
	EXPECT_EQ(ixgbe_read_eeprom_buffer(&hw_, 253, 3, buf), 0);
	EXPECT_EQ(buf[0], 1);
	EXPECT_EQ(buf[2], 3);

	/* A port that never finishes: 100000 polls of 5 us. */
	r().never(EERD, IXGBE_EEPROM_RW_REG_DONE);
	const uint64_t t0 = clock_.now_us();
	EXPECT_EQ(ixgbe_read_eeprom(&hw_, 1, &w), IXGBE_STATUS_EEPROM);
	EXPECT_EQ(clock_.now_us() - t0, 500000u);
}

// Pins the checksum arithmetic on a small image, then the rules for which pointers are followed,
// then validation against the stored word. The calculation returns either a 16-bit sum or a
// negative status in the same value, so callers must test the sign first.
TEST_F(IxgbeWindow, ChecksumWorkedExampleAndValidation)
{
	/* Pointer 0x03 = 0x40, length 2, two words of 1: 0xBABA - 0x42. */
	words_[0x03] = 0x40;
	words_[0x40] = 2;
	words_[0x41] = 1;
	words_[0x42] = 1;
	// The sum is the pointer 0x40 plus the data words 1 and 1, 0x42 in all; the length 2 stays
	// out.
	EXPECT_EQ(ixgbe_calc_eeprom_checksum_generic(&hw_), 0xBA78);
	// Skipping concerns the block behind a pointer, not the pointer word. 0xFFFF at word 4, 0x50
	// at word 5 (whose block has length 0xFFFF) and 0x60 at word 0x0F are all still summed, so the
	// result wraps in 16 bits to 0xB9C9, and the 5 at 0x60 has no effect.
	words_[0x04] = 0xFFFF; /* skipped pointers */
	words_[0x05] = 0x50;
	words_[0x50] = 0xFFFF;
	words_[0x0F] = 0x60; /* the firmware pointer is not a block */
	words_[0x60] = 5;
	EXPECT_EQ(ixgbe_calc_eeprom_checksum_generic(&hw_), u16(0xBA78 - 0xFFFF - 0x50 - 0x60));

	good_image();
	u16 sum = 0;
	EXPECT_EQ(ixgbe_validate_eeprom_checksum(&hw_, &sum), 0);
	EXPECT_EQ(sum, words_[0x3F]);
	// One flipped bit inside the pointed-to block, outside words 0-0x3F, must be caught too. The
	// null argument shows that the caller may leave out the computed sum.
	words_[0x41] ^= 0x0100;
	EXPECT_EQ(ixgbe_validate_eeprom_checksum(&hw_, nullptr), IXGBE_STATUS_EEPROM_CHECKSUM);

	/* A block that runs past the EEPROM is a failed read. */
	words_[0x40] = 0x00F0;
	// Length 0xF0 from word 0x40 reaches word 0x130 (304), beyond the 256 words, so the read error
	// is passed on instead of a sum over part of the block.
	EXPECT_EQ(ixgbe_calc_eeprom_checksum_generic(&hw_), IXGBE_STATUS_EEPROM);
}

/* ---- semaphores ---- */

TEST_F(IxgbeWindow, FirmwareHoldingTheEepromIsForcedOut)
{
	// Firmware claims live in the same register as the software ones, shifted up by
	// IXGBE_SWFW_FW_SHIFT, so this makes the EEPROM look owned by firmware that does not let go.
	r().set(SWFW, IXGBE_SWFW_EEPROM << IXGBE_SWFW_FW_SHIFT);
	const uint64_t t0 = clock_.now_us();
	EXPECT_EQ(ixgbe_acquire_swfw_sync(&hw_, IXGBE_SWFW_EEPROM), IXGBE_STATUS_SWFW_SYNC);
	const uint64_t took = clock_.now_us() - t0;
	// 200 tries of 5 ms make 1,000,000 us; the upper bound leaves room for the short waits around
	// the semaphore. The call that times out clears the stale claim but still reports failure, so
	// the caller has to acquire again to own the EEPROM.
	EXPECT_GE(took, 200u * 5000);
	EXPECT_LE(took, 202u * 5000) << "about 1 s";
	EXPECT_EQ(r().get(SWFW), 0u) << "the firmware's bit is cleared";
	EXPECT_EQ(r().get(SWSM) & 3, 0u) << "the semaphore is released";
	EXPECT_EQ(ixgbe_acquire_swfw_sync(&hw_, IXGBE_SWFW_EEPROM), 0) << "and the next acquire succeeds";
	EXPECT_EQ(r().get(SWFW), IXGBE_SWFW_EEPROM);
	ixgbe_release_swfw_sync(&hw_, IXGBE_SWFW_EEPROM);
	EXPECT_EQ(r().get(SWFW), 0u);
	EXPECT_EQ(r().get(SWSM) & 3, 0u);
}

TEST_F(IxgbeWindow, StaleDriverSemaphoreIsForcedOut)
{
	r().set(SWSM, IXGBE_SW_SEMAPHORE_DRIVER);
	uint64_t t0 = clock_.now_us();
	EXPECT_EQ(ixgbe_get_eeprom_semaphore(&hw_), 0);
	// 2000 polls of 50 us, then a forced release and one more 50 us wait before the last try:
	// 100,050 us. Unlike the firmware case above, this call itself ends up holding the semaphore.
	EXPECT_EQ(clock_.now_us() - t0, 2000u * 50 + 50);
	EXPECT_EQ(r().get(SWSM) & 3, 3u) << "both bits held now";
	ixgbe_release_swfw_sync(&hw_, 0);

	/* Held for good (another function): the EEPROM semaphore fails, and the
	 * sync acquire fails at once with it. */
	r().hold(SWSM, IXGBE_SW_SEMAPHORE_DRIVER);
	t0 = clock_.now_us();
	EXPECT_EQ(ixgbe_get_eeprom_semaphore(&hw_), IXGBE_STATUS_EEPROM);
	EXPECT_EQ(ixgbe_acquire_swfw_sync(&hw_, IXGBE_SWFW_PHY0), IXGBE_STATUS_SWFW_SYNC);
	// Both calls together may take two semaphore timeouts at most, 200,100 us. If the sync acquire
	// retried the semaphore in its own 200-round loop, the time would be far above that.
	EXPECT_LE(clock_.now_us() - t0, 2u * (2000 * 50 + 50));
	EXPECT_EQ(r().get(SWFW), 0u);
	r().clear_knobs();

	/* The software/firmware bit never latches: the driver bit is let go too. */
	r().never(SWSM, IXGBE_SW_SEMAPHORE_SWFW);
	// A half-taken semaphore must not stay behind: if the driver bit were left set on this
	// failure, the next caller would have to wait out the whole timeout.
	EXPECT_EQ(ixgbe_get_eeprom_semaphore(&hw_), IXGBE_STATUS_EEPROM);
	EXPECT_EQ(r().get(SWSM) & 3, 0u);
}

/* ---- bit-bang EEPROM through the SPI slave of the model library ---- */

class IxgbeBitBang : public IxgbeWindow {
protected:
	// The steps depend on their order. The base SetUp comes first, then EEC is made to look empty
	// so that rerunning the generic set-up picks the bit-bang functions, and then the EEPROM is
	// made present again so that its geometry is still detected when it is first used.
	void SetUp() override
	{
		IxgbeWindow::SetUp();
		r().set(EEC, 2u << IXGBE_EEC_SIZE_SHIFT); /* not present: bit-bang readers */
		ASSERT_EQ(ixgbe_init_ops_generic(&hw_), 0);
		r().set(EEC, IXGBE_EEC_PRES | (2u << IXGBE_EEC_SIZE_SHIFT));
		// Model of the pin register. Each write keeps the present bit and the size code, answers a
		// request with a grant at once, passes the pins to the SPI slave and puts the slave's
		// output into the data-out bit. The slave is clocked before its output is sampled, so the
		// driver's next read sees the bit that belongs to this edge.
		r().declare({EEC, 0, RegKind::rw}, nullptr, [this](RegFile &f, uint32_t o, uint32_t v, uint32_t) {
			v |= IXGBE_EEC_PRES | (2u << IXGBE_EEC_SIZE_SHIFT);
			v = (v & IXGBE_EEC_REQ) ? v | IXGBE_EEC_GNT : v & ~IXGBE_EEC_GNT;
			// Chip select is active low: a set CS bit in the register means the slave is not
			// selected, hence the inversion.
			spi_.pins(!(v & IXGBE_EEC_CS), v & IXGBE_EEC_SK, v & IXGBE_EEC_DI);
			f.set(o, spi_.so() ? v | IXGBE_EEC_DO : v & ~IXGBE_EEC_DO);
		});
		// Declaring the register again gave it a reset value of 0, so the idle state is put back,
		// with CS high and the slave deselected.
		r().set(EEC, IXGBE_EEC_PRES | (2u << IXGBE_EEC_SIZE_SHIFT) | IXGBE_EEC_CS);
	}
	// words_ is still empty when this member is built and is filled later in SetUp, so the slave
	// has to work on the vector itself and not on a copy. The 8 is the number of address bits and
	// matches the geometry the driver derives.
	ovx::model::SpiEeprom spi_{words_, 8};
};

TEST_F(IxgbeBitBang, ReadsAndWritesWithTheA8Opcode)
{
	ASSERT_EQ(hw_.eeprom.ops.read_eeprom, ixgbe_read_eeprom_bit_bang_generic);
	// Each word's high byte is its own index (word 200 holds 0xC85A), so a read from a wrong
	// address gives a visibly different value.
	for (u16 i = 0; i < 256; i++)
		words_[i] = u16(0x100 * i + 0x5A);
	u16 w = 0;
	EXPECT_EQ(ixgbe_read_eeprom(&hw_, 200, &w), 0);
	EXPECT_EQ(w, words_[200]) << "byte address 400: its low 8 bits, bit 8 in the opcode";
	EXPECT_EQ(ixgbe_read_eeprom(&hw_, 5, &w), 0);
	EXPECT_EQ(w, words_[5]);
	EXPECT_EQ(ixgbe_read_eeprom(&hw_, 256, &w), IXGBE_STATUS_EEPROM);

	u16 buf[40];
	// Words 120-127 lie at byte addresses 240-254 and word 128 starts at 256, where address bit 8
	// moves into the opcode; the buffer has to come out unbroken across that change.
	EXPECT_EQ(ixgbe_read_eeprom_buffer(&hw_, 120, 20, buf), 0) << "crosses word 128";
	for (u16 i = 0; i < 20; i++)
		ASSERT_EQ(buf[i], words_[120 + i]) << i;
	EXPECT_EQ(ixgbe_read_eeprom_buffer(&hw_, 250, 7, buf), IXGBE_STATUS_EEPROM);

	// Word 130 is byte address 260, so the write path has to place the ninth address bit as well.
	EXPECT_EQ(ixgbe_write_eeprom(&hw_, 130, 0x1234), 0);
	EXPECT_EQ(words_[130], 0x1234);
	EXPECT_EQ(r().get(SWFW), 0u) << "every acquire released";
	EXPECT_EQ(r().get(SWSM) & 3, 0u);
	EXPECT_EQ(r().get(EEC) & IXGBE_EEC_REQ, 0u);
}

// With the grant bit held off, the driver has already taken the software/firmware sync and raised
// its request by the time it gives up. Both must be undone, or every later EEPROM user would be
// shut out.
TEST_F(IxgbeBitBang, GrantNeverComesReleasesTheSync)
{
	r().never(EEC, IXGBE_EEC_GNT);
	u16 w;
	EXPECT_EQ(ixgbe_read_eeprom(&hw_, 1, &w), IXGBE_STATUS_EEPROM);
	EXPECT_EQ(r().get(SWFW), 0u);
	EXPECT_EQ(r().get(EEC) & IXGBE_EEC_REQ, 0u);
}

/* ---- start, stop, LEDs, identity ---- */

std::vector<u32> counter_offsets_82599()
{
	// The offsets are written as numbers instead of taken from the driver's macros, so a wrong
	// macro in the driver cannot agree with the test. Add an entry here when the start routine has
	// to clear another counter.
	std::vector<u32> v = {0x4000, 0x4004, 0x4008, 0x4010};
	for (u32 i = 0; i < 8; i++)
		v.push_back(0x3FA0 + 4 * i);
	for (u32 o : {0x4034u, 0x4038u, 0x4040u, 0x3F60u, 0x3F68u, 0x41A4u, 0x41A8u})
		v.push_back(o);
	for (u32 i = 0; i < 8; i++)
		for (u32 b : {0x3F00u, 0x3F20u, 0x4140u, 0x4160u, 0x3240u})
			v.push_back(b + 4 * i);
	// The upper bound is included in these ranges: 0x405C to 0x4080 in steps of 4 is ten
	// registers.
	for (u32 o = 0x405C; o <= 0x4080; o += 4)
		v.push_back(o);
	for (u32 o : {0x4088u, 0x408Cu, 0x4090u, 0x4094u})
		v.push_back(o);
	for (u32 o = 0x40A4; o <= 0x40B8; o += 4)
		v.push_back(o);
	for (u32 o : {0xCF90u, 0x40C0u, 0x40C4u, 0x40D0u})
		v.push_back(o);
	for (u32 o = 0x40D4; o <= 0x40F4; o += 4)
		v.push_back(o);
	// Sixteen sets of per-queue counters, 0x40 apart, with five registers in each set.
	for (u32 i = 0; i < 16; i++)
		for (u32 b : {0x1030u, 0x6030u, 0x1034u, 0x1038u, 0x1430u})
			v.push_back(b + 0x40 * i);
	for (u32 i = 0; i < 16; i++) {
		v.push_back(0x8700 + 8 * i);
		v.push_back(0x8704 + 8 * i);
	}
	return v;
}

TEST_F(IxgbeWindow, StartClearsCountersAndVlansAndLoadsTheDriver)
{
	// Each counter is made clear-on-read with 0x77 in it. The driver zeroes them only by reading
	// them, so one it misses still shows 0x77 in the loop below, which names its offset.
	const std::vector<u32> counters = counter_offsets_82599();
	for (u32 off : counters)
		r().declare({off, 0x77, RegKind::rc});
	for (u32 i = 0; i < 128; i++)
		r().set(IXGBE_VLAN_TABLE(i), 0xFFFFFFFF);
	// Operation slots are plain function pointers, so the lambdas cannot capture and the count has
	// to be static. It is reset by hand because a static outlives one run of the test.
	static int media_calls;
	media_calls = 0;
	hw_.mac.ops.get_media_type = [](ixgbe_hw *) {
		media_calls++;
		return IXGBE_MEDIA_BACKPLANE;
	};
	hw_.mac.ops.setup_fc = nullptr; /* not implemented: start still succeeds */
	words_[IXGBE_DEVICE_CAPS] = 0;
	hw_.adapter_stopped = true;
	EXPECT_EQ(ixgbe_start_hw(&hw_), 0);
	EXPECT_EQ(hw_.phy.media_type, IXGBE_MEDIA_BACKPLANE);
	// The media type is looked up once and kept in phy.media_type; later steps use the stored
	// value.
	EXPECT_EQ(media_calls, 1);
	for (u32 i = 0; i < 128; i++)
		ASSERT_EQ(r().get(IXGBE_VLAN_TABLE(i)), 0u) << i;
	for (u32 off : counters)
		ASSERT_EQ(r().get(off), 0u) << std::hex << off;
	EXPECT_TRUE(r().get(IXGBE_CTRL_EXT) & IXGBE_CTRL_EXT_DRV_LOAD);
	EXPECT_TRUE(hw_.crosstalk_check) << "caps bit 7 clear";
	EXPECT_FALSE(hw_.adapter_stopped);

	// The same word that was 0 before: the capability bit is inverted in meaning, so setting it
	// turns the crosstalk check off.
	words_[IXGBE_DEVICE_CAPS] = IXGBE_DEVICE_CAPS_NO_CROSSTALK_WR;
	hw_.mac.ops.setup_fc = [](ixgbe_hw *) { return IXGBE_STATUS_CONFIG; };
	EXPECT_EQ(ixgbe_start_hw(&hw_), IXGBE_STATUS_CONFIG) << "a failed flow-control set-up is returned";
	hw_.mac.ops.setup_fc = [](ixgbe_hw *) { return 0; };
	EXPECT_EQ(ixgbe_start_hw(&hw_), 0);
	EXPECT_FALSE(hw_.crosstalk_check);

	/* Init: a reset without a module still starts. */
	hw_.mac.ops.reset_hw = [](ixgbe_hw *) { return IXGBE_STATUS_SFP_NOT_PRESENT; };
	// The two slots return different codes, which tells them apart. LINK_SETUP can only come from
	// start, so start ran after the missing module; RESET_FAILED below comes back unchanged, so
	// any other reset failure ends the init.
	hw_.mac.ops.start_hw = [](ixgbe_hw *) { return IXGBE_STATUS_LINK_SETUP; };
	EXPECT_EQ(ixgbe_init_hw(&hw_), IXGBE_STATUS_LINK_SETUP);
	hw_.mac.ops.reset_hw = [](ixgbe_hw *) { return IXGBE_STATUS_RESET_FAILED; };
	EXPECT_EQ(ixgbe_init_hw(&hw_), IXGBE_STATUS_RESET_FAILED);
}

TEST_F(IxgbeWindow, StopWithMasterRequestsThatNeverDrain)
{
	// Holding the status bit imitates bus-master requests that stay outstanding for as long as the
	// driver polls.
	r().hold(IXGBE_STATUS, IXGBE_STATUS_GIO);
	for (u32 q = 0; q < 4; q++)
		r().set(IXGBE_RXDCTL(q), IXGBE_RXDCTL_ENABLE);
	r().set(IXGBE_RXCTRL, IXGBE_RXCTRL_RXEN);
	const uint64_t t0 = clock_.now_us();
	// Stop reports success although the requests did not drain. The trouble is recorded in
	// mac_flags instead, which a reset has to consult.
	EXPECT_EQ(ixgbe_stop_adapter(&hw_), 0);
	// In all 2000 + 80,000 + 100 = 82,100 us. A change to the poll count or to the delays has to
	// be carried over here.
	EXPECT_EQ(clock_.now_us() - t0, 2000u + 800 * 100 + 100) << "2 ms, 800 polls, one more wait";
	EXPECT_EQ(hw_.mac.mac_flags & IXGBE_FLAGS_DOUBLE_RESET_REQUIRED, 1);
	EXPECT_TRUE(hw_.adapter_stopped);
	EXPECT_EQ(r().get(IXGBE_CTRL), IXGBE_CTRL_GIO_DIS);
	EXPECT_EQ(r().get(IXGBE_RXCTRL), 0u);
	EXPECT_EQ(r().get(IXGBE_EIMC), 0xFFFFFFFFu);
	for (u32 q = 0; q < 4; q++) {
		EXPECT_EQ(r().get(IXGBE_TXDCTL(q)), IXGBE_TXDCTL_SWFLSH);
		EXPECT_EQ(r().get(IXGBE_RXDCTL(q)), IXGBE_RXDCTL_SWFLSH);
	}

	/* The flag makes the next reset clear pending transmit work. */
	r().set(IXGBE_HLREG0, 0x2);
	r().set(IXGBE_PCIE_CONTROL_EXT, 0x1);
	std::vector<std::pair<u32, u32>> seen;
	// The handlers log every write in order, since the end values alone would not show that
	// loopback and the buffer clear were ever switched on.
	for (u32 off : {IXGBE_HLREG0, IXGBE_PCIE_CONTROL_EXT})
		r().declare({off, r().get(off), RegKind::rw}, nullptr,
			    [&seen](RegFile &, uint32_t o, uint32_t v, uint32_t) { seen.push_back({o, v}); });
	r().set(IXGBE_HLREG0, 0x2);
	r().set(IXGBE_PCIE_CONTROL_EXT, 0x1);
	ixgbe_clear_tx_pending(&hw_);
	// Loopback goes on first and comes off last, so the buffer-clear bit is pulsed entirely inside
	// it, and both registers finish with the values they had before.
	const std::vector<std::pair<u32, u32>> want = {
		{IXGBE_HLREG0, 0x2 | IXGBE_HLREG0_LPBK},
		{IXGBE_PCIE_CONTROL_EXT, 0x1 | IXGBE_PCIE_CONTROL_EXT_BUFFERS_CLEAR},
		{IXGBE_PCIE_CONTROL_EXT, 0x1},
		{IXGBE_HLREG0, 0x2},
	};
	EXPECT_EQ(seen, want);
	// Without the flag the function must write nothing at all: an ordinary reset does not go
	// through the loopback sequence.
	hw_.mac.mac_flags = 0;
	seen.clear();
	ixgbe_clear_tx_pending(&hw_);
	EXPECT_TRUE(seen.empty());
}

TEST_F(IxgbeWindow, LedsAndBlink)
{
	// LEDCTL has one byte per LED, with LED 0 lowest, so 4 is the first index out of range. A
	// distinct value in each byte shows whether a change spills over to a neighbour.
	r().set(IXGBE_LEDCTL, 0x04030201);
	EXPECT_EQ(ixgbe_led_on(&hw_, 4), IXGBE_STATUS_PARAM);
	EXPECT_EQ(ixgbe_led_off(&hw_, 4), IXGBE_STATUS_PARAM);
	EXPECT_EQ(ixgbe_blink_led_start(&hw_, 4), IXGBE_STATUS_PARAM);
	EXPECT_EQ(ixgbe_blink_led_stop(&hw_, 4), IXGBE_STATUS_PARAM);
	EXPECT_EQ(r().get(IXGBE_LEDCTL), 0x04030201u) << "unchanged";
	EXPECT_EQ(ixgbe_led_on(&hw_, 2), 0);
	// LED 2's byte goes from 0x03 to 0x0E for on, and LED 0's from 0x01 to 0x0F for off; the other
	// bytes stay.
	EXPECT_EQ(r().get(IXGBE_LEDCTL), 0x040E0201u);
	EXPECT_EQ(ixgbe_led_off(&hw_, 0), 0);
	EXPECT_EQ(r().get(IXGBE_LEDCTL), 0x040E020Fu);

	r().set(IXGBE_LINKS, 0);
	r().set(IXGBE_AUTOC, 0x100);
	EXPECT_EQ(ixgbe_blink_led_start(&hw_, 1), 0);
	// The forced link-up bit is added only because LINKS shows no link here. Stop takes it away
	// again and restarts negotiation, so AUTOC keeps its original 0x100 through both.
	EXPECT_EQ(r().get(IXGBE_AUTOC), 0x100u | IXGBE_AUTOC_FLU | IXGBE_AUTOC_AN_RESTART) << "link down: forced up";
	// Starting the blink clears LED 1's mode 0x02 and sets the blink bit, giving 0x80. Stop does
	// not bring 0x02 back but writes the link/activity mode 0x04.
	EXPECT_EQ(r().get(IXGBE_LEDCTL), 0x040E800Fu);
	EXPECT_EQ(ixgbe_blink_led_stop(&hw_, 1), 0);
	EXPECT_EQ(r().get(IXGBE_AUTOC), 0x100u | IXGBE_AUTOC_AN_RESTART);
	EXPECT_EQ(r().get(IXGBE_LEDCTL), 0x040E040Fu) << "back to link/activity";
}

TEST_F(IxgbeWindow, StorageMacWorldWideNamesAndFcoe)
{
	u8 mac[6] = {};
	words_[IXGBE_SAN_MAC_ADDR_PTR] = 0xFFFF;
	// Reading without a storage address block succeeds and yields all 0xFF, so callers must look
	// at the bytes, not just at the status. Setting an address in the same situation is an error.
	EXPECT_EQ(ixgbe_get_san_mac_addr(&hw_, mac), 0);
	for (u8 b : mac)
		EXPECT_EQ(b, 0xFF);
	EXPECT_EQ(ixgbe_set_san_mac_addr(&hw_, mac), IXGBE_STATUS_NO_SAN_ADDR_PTR);

	words_[IXGBE_SAN_MAC_ADDR_PTR] = 0x60;
	// Each word holds two address bytes, the low byte first: 0x1100 gives 00 11. Words 0-2 belong
	// to function 0 and words 3-5 to function 1.
	const u16 block[6] = {0x1100, 0x3322, 0x5544, 0x1A00, 0x3B2A, 0x5D4C};
	for (u16 i = 0; i < 6; i++)
		words_[0x60 + i] = block[i];
	EXPECT_EQ(ixgbe_get_san_mac_addr(&hw_, mac), 0);
	const u8 port0[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
	EXPECT_EQ(memcmp(mac, port0, 6), 0);
	r().set(IXGBE_STATUS, IXGBE_STATUS_LAN_ID_1);
	EXPECT_EQ(ixgbe_get_san_mac_addr(&hw_, mac), 0);
	const u8 port1[6] = {0x00, 0x1A, 0x2A, 0x3B, 0x4C, 0x5D};
	EXPECT_EQ(memcmp(mac, port1, 6), 0) << "function 1 reads its block 3 words on";
	// The slot is changed because this fixture models the EEWR port but no SPI slave behind EEC.
	hw_.eeprom.ops.write_eeprom = ixgbe_write_eewr_generic; /* as the 82599 writes */
	u8 mine[6] = {0x02, 0x01, 0x04, 0x03, 0x06, 0x05};
	EXPECT_EQ(ixgbe_set_san_mac_addr(&hw_, mine), 0);
	// Bytes 02 01 are packed as 0x0102, and the block for function 1 starts at 0x60 + 3 = 0x63.
	EXPECT_EQ(words_[0x63], 0x0102);
	EXPECT_EQ(words_[0x65], 0x0506);
	EXPECT_EQ(words_[0x60], 0x1100) << "function 0's block untouched";

	u16 wwnn = 0, wwpn = 0;
	// Word 0 of the block carries the capability bit, and the two prefixes follow at offsets 7 and
	// 8 (0x77 and 0x78). With the bit clear the call still returns 0 and leaves 0xFFFF as the sign
	// that there are no names.
	words_[IXGBE_ALT_MAC_ADDR_PTR] = 0x70;
	words_[0x70] = 0;
	EXPECT_EQ(ixgbe_get_wwn_prefix_generic(&hw_, &wwnn, &wwpn), 0);
	EXPECT_EQ(wwnn, 0xFFFF) << "no alternate names";
	words_[0x70] = 1;
	words_[0x77] = 0x2000;
	words_[0x78] = 0x2001;
	EXPECT_EQ(ixgbe_get_wwn_prefix_generic(&hw_, &wwnn, &wwpn), 0);
	EXPECT_EQ(wwnn, 0x2000);
	EXPECT_EQ(wwpn, 0x2001);

	u16 bs = 0;
	words_[IXGBE_FCOE_IBA_CAPS_BLK_PTR] = 0;
	EXPECT_EQ(ixgbe_get_fcoe_boot_status_generic(&hw_, &bs), 0);
	EXPECT_EQ(bs, 0xFFFF);
	// The capability bit must be set before the pointer is followed; then bit 0 of the block's
	// first word is the boot status.
	words_[IXGBE_FCOE_IBA_CAPS_BLK_PTR] = IXGBE_FCOE_IBA_CAPS_FCOE;
	words_[IXGBE_ISCSI_FCOE_BLK_PTR] = 0x80;
	words_[0x80] = 1;
	EXPECT_EQ(ixgbe_get_fcoe_boot_status_generic(&hw_, &bs), 0);
	EXPECT_EQ(bs, 1);
}

TEST_F(IxgbeWindow, SecurityBlockAndReceiveLoopback)
{
	uint64_t t0 = clock_.now_us();
	EXPECT_EQ(ixgbe_disable_sec_rx_path_generic(&hw_), 0);
	EXPECT_EQ(clock_.now_us() - t0, 40000u) << "never idle: 40 polls of 1 ms, still 0";
	EXPECT_TRUE(r().get(IXGBE_SEC_RX_CTRL) & IXGBE_SEC_RX_CTRL_DISABLE);
	r().set(IXGBE_SEC_RX_STATUS, IXGBE_SEC_RX_STATUS_READY);
	t0 = clock_.now_us();
	EXPECT_EQ(ixgbe_disable_sec_rx_path_generic(&hw_), 0);
	// With the block already idle the function returns on its first check, without any delay.
	EXPECT_EQ(clock_.now_us(), t0);
	EXPECT_EQ(ixgbe_enable_sec_rx_path_generic(&hw_), 0);
	EXPECT_FALSE(r().get(IXGBE_SEC_RX_CTRL) & IXGBE_SEC_RX_CTRL_DISABLE);

	r().set(IXGBE_RXCTRL, IXGBE_RXCTRL_RXEN);
	r().set(IXGBE_TX_SWITCH_CTL, IXGBE_TX_SWITCH_CTL_LOOPBACK);
	// Turning receive off also turns the transmit switch's loopback off, and lb_was_enabled
	// remembers that it was on. Turning receive back on restores loopback only from that flag and
	// then clears it, so the two calls belong together.
	EXPECT_EQ(ixgbe_enable_rx_dma(&hw_, 0), 0);
	EXPECT_EQ(r().get(IXGBE_RXCTRL), 0u);
	EXPECT_EQ(r().get(IXGBE_TX_SWITCH_CTL), 0u);
	EXPECT_TRUE(hw_.mac.lb_was_enabled);
	EXPECT_EQ(ixgbe_enable_rx_dma(&hw_, IXGBE_RXCTRL_RXEN), 0);
	EXPECT_EQ(r().get(IXGBE_RXCTRL), IXGBE_RXCTRL_RXEN);
	EXPECT_EQ(r().get(IXGBE_TX_SWITCH_CTL), IXGBE_TX_SWITCH_CTL_LOOPBACK) << "restored";
	EXPECT_FALSE(hw_.mac.lb_was_enabled);
}

TEST_F(IxgbeWindow, BusIdentityManageabilityAndQueueOrdering)
{
	EXPECT_EQ(ixgbe_get_bus_info(&hw_), 0);
	EXPECT_EQ(hw_.bus.type, IXGBE_BUS_TYPE_PCI_EXPRESS);
	EXPECT_EQ(hw_.bus.speed, 0u) << "the link-status word is not read";
	EXPECT_EQ(hw_.bus.width, 0u);
	struct Link {
		u16 word;
		u32 speed, width;
	};
	// Bits 0-3 are the speed code and bits 4-9 the lane count: 0x0081 is code 1 with 8 lanes.
	// Speed code 4, 3 lanes and 16 lanes are values the driver does not recognise, and it reports
	// them as 0.
	const Link links[] = {{0x0081, 2500, 8}, {0x0042, 5000, 4}, {0x0013, 8000, 1}, {0x0034, 0, 0}, {0x0104, 0, 0}};
	for (const Link &l : links) {
		ixgbe_set_pci_config_data_generic(&hw_, l.word);
		EXPECT_EQ(hw_.bus.speed, l.speed) << std::hex << l.word;
		EXPECT_EQ(hw_.bus.width, l.width) << std::hex << l.word;
	}
	EXPECT_EQ(ixgbe_get_pcie_msix_count_generic(&hw_), 1);

	// Three bits per priority, lowest first; in octal the value reads 76543210.
	r().set(IXGBE_RX_UP_TO_TC, 0x00FAC688); /* priorities 0..7 -> 0,1,2,3,4,5,6,7 */
	u8 map[8];
	ixgbe_dcb_get_rtrup2tc_generic(&hw_, map);
	for (u8 i = 0; i < 8; i++)
		EXPECT_EQ(map[i], i);

	struct Mng {
		ixgbe_mac_type type;
		u32 fwsm, manc, factps;
		bool present, enabled;
	};
	// Presence needs a MAC newer than the 82598 and firmware mode 0x4. Enabled needs that mode
	// plus the receive-enable bit, but not the newer MAC, so the first row is enabled without
	// being present. Clock gating counts against the X540 and is ignored on the X550.
	const Mng mngs[] = {
		{IXGBE_MAC_82598, 0x4, IXGBE_MNG_CONTROL_RCV_EN, 0, false, true},
		{IXGBE_MAC_82599, 0x4, IXGBE_MNG_CONTROL_RCV_EN, 0, true, true},
		{IXGBE_MAC_82599, 0x2, IXGBE_MNG_CONTROL_RCV_EN, 0, false, false},
		{IXGBE_MAC_82599, 0x4, 0, 0, true, false},
		{IXGBE_MAC_X540, 0x4, IXGBE_MNG_CONTROL_RCV_EN, IXGBE_FUNC_STATUS_MNG_CLOCK_GATED, true, false},
		{IXGBE_MAC_X550, 0x4, IXGBE_MNG_CONTROL_RCV_EN, IXGBE_FUNC_STATUS_MNG_CLOCK_GATED, true, true},
	};
	for (const Mng &m : mngs) {
		hw_.mac.type = m.type;
		r().set(IXGBE_FW_STATUS, m.fwsm);
		r().set(IXGBE_MNG_CONTROL, m.manc);
		r().set(IXGBE_FUNC_STATUS, m.factps);
		EXPECT_EQ(ixgbe_mng_present(&hw_), m.present) << m.type << " " << m.fwsm;
		EXPECT_EQ(ixgbe_mng_enabled(&hw_), m.enabled) << m.type << " " << m.fwsm;
	}

	/* Second-generation start: no rate limit, relaxed ordering off; and back on. */
	for (u32 q = 0; q < 4; q++) {
		// All ones at the start, so the exact bits the driver clears show up as the only zeros:
		// 0xA000 is bits 13 and 15 of the receive control.
		r().set(IXGBE_TX_QUEUE_CTL(q), 0xFFFFFFFF);
		r().set(IXGBE_DCA_RXCTRL(q), 0xFFFFFFFF);
	}
	EXPECT_EQ(ixgbe_start_hw_gen2(&hw_), 0);
	for (u32 q = 0; q < 4; q++) {
		EXPECT_EQ(r().get(IXGBE_TX_QUEUE_CTL(q)), ~IXGBE_TX_QUEUE_CTL_DESC_RO);
		EXPECT_EQ(r().get(IXGBE_DCA_RXCTRL(q)), ~0xA000u);
	}
	// The rate register is reached through a queue select, so it is written once per queue. The
	// select staying at 3 shows the loop went up to the last of the 4 queues.
	EXPECT_EQ(r().get(IXGBE_TX_DESC_QUEUE_SELECT), 3u);
	EXPECT_EQ(r().get(IXGBE_TX_RATE_CONTROL), 0u);
	ixgbe_enable_relaxed_ordering_gen2(&hw_);
	EXPECT_EQ(r().get(IXGBE_TX_QUEUE_CTL(0)), 0xFFFFFFFFu);
	EXPECT_EQ(r().get(IXGBE_DCA_RXCTRL(3)), 0xFFFFFFFFu);
	EXPECT_EQ(IXGBE_DCA_RXCTRL(16), 0x100Cu + 0x40 * 16) << "queues from 16 at the other block";
	EXPECT_EQ(IXGBE_RXDCTL(64), 0xD028u);
}

/* ---- flow control ---- */

TEST_F(IxgbeWindow, FlowControlProgramming)
{
	// Packet buffers of 64, 72 up to 120 KB, different for each index, so a threshold computed
	// from the wrong buffer is noticed.
	for (u32 i = 0; i < 8; i++)
		r().set(IXGBE_RXPBSIZE(i), (64u + 8 * i) << 10);
	r().set(IXGBE_MFLCN, IXGBE_MFLCN_HONOUR_PAUSE | 0x10);
	hw_.fc.requested_mode = IXGBE_FC_NONE;
	hw_.fc.current_mode = IXGBE_FC_NONE;
	hw_.fc.pause_time = 0x680;
	hw_.fc.high_water[0] = 0x200;
	hw_.fc.low_water[0] = 0x100;
	EXPECT_EQ(ixgbe_fc_enable(&hw_), 0);
	for (u32 i = 0; i < 8; i++) {
		EXPECT_EQ(r().get(IXGBE_FCRTL(i)), 0u) << i;
		// With flow control off, the high threshold is the buffer size less 24 KB: buffer 0 gives
		// 65536 - 24576 = 40960.
		EXPECT_EQ(r().get(IXGBE_FCRTH(i)), ((64u + 8 * i) << 10) - 24576) << i;
	}
	EXPECT_TRUE(r().get(IXGBE_MFLCN) & IXGBE_MFLCN_DISCARD_PAUSE);
	EXPECT_FALSE(r().get(IXGBE_MFLCN) & IXGBE_MFLCN_HONOUR_PAUSE);
	EXPECT_FALSE(r().get(IXGBE_MFLCN) & 0x10) << "priority flow control off";
	// One register serves two traffic classes, so 0x680 is repeated in both halves, and the
	// refresh time is half the pause time.
	for (u32 i = 0; i < 4; i++)
		EXPECT_EQ(r().get(IXGBE_FC_TIMER(i)), 0x06800680u);
	EXPECT_EQ(r().get(IXGBE_FC_REFRESH), 0x340u);

	hw_.fc.requested_mode = IXGBE_FC_FULL;
	EXPECT_EQ(ixgbe_fc_enable(&hw_), 0);
	// Water marks are in KB and the registers in bytes, hence the shift: 0x100 becomes 0x40000.
	EXPECT_EQ(r().get(IXGBE_FCRTL(0)), (0x100u << 10) | IXGBE_FCRTL_XONE);
	EXPECT_EQ(r().get(IXGBE_FCRTH(0)), (0x200u << 10) | IXGBE_FCRTH_FCEN);
	EXPECT_TRUE(r().get(IXGBE_RMCS) & IXGBE_RMCS_TX_PAUSE);
	EXPECT_TRUE(r().get(IXGBE_MFLCN) & IXGBE_MFLCN_HONOUR_PAUSE);
	r().set(IXGBE_RXPBSIZE(7), 0);
	hw_.fc.requested_mode = IXGBE_FC_NONE;
	EXPECT_EQ(ixgbe_fc_enable(&hw_), 0);
	EXPECT_EQ(r().get(IXGBE_FCRTH(7)), 0u) << "an unused buffer gets no wrapped threshold";

	/* Refused before any write. */
	hw_.fc.low_water[0] = 0x200;
	// The low mark now equals the high mark, 0x200, which is not allowed while pause frames are
	// sent. The first call is refused for the mode in force even though NONE is requested; the
	// second is refused for the mode the request resolves to.
	const uint64_t writes = r().writes();
	hw_.fc.current_mode = IXGBE_FC_TX_PAUSE;
	EXPECT_EQ(ixgbe_fc_enable(&hw_), IXGBE_STATUS_INVALID_LINK_SETTINGS);
	hw_.fc.current_mode = IXGBE_FC_NONE;
	hw_.fc.requested_mode = IXGBE_FC_TX_PAUSE; /* the resolution turns sending on */
	EXPECT_EQ(ixgbe_fc_enable(&hw_), IXGBE_STATUS_INVALID_LINK_SETTINGS);
	hw_.fc.pause_time = 0;
	EXPECT_EQ(ixgbe_fc_enable(&hw_), IXGBE_STATUS_INVALID_LINK_SETTINGS);
	EXPECT_EQ(r().writes(), writes);
}

TEST_F(IxgbeWindow, FlowControlAdvertisementAndResolution)
{
	hw_.phy.media_type = IXGBE_MEDIA_FIBER;
	hw_.fc.requested_mode = IXGBE_FC_DEFAULT;
	r().set(IXGBE_PCS1GLCTL, IXGBE_PCS1GLCTL_AN_1G_TIMEOUT_EN);
	EXPECT_EQ(ixgbe_setup_fc(&hw_), 0);
	// Bits 7 and 8 advertise symmetric and asymmetric pause. The default mode turns into full and
	// advertises both; transmit-only below advertises just the asymmetric bit, 0x100.
	EXPECT_EQ(r().get(IXGBE_PCS1GANA) & 0x180, 0x180u);
	EXPECT_EQ(hw_.fc.requested_mode, IXGBE_FC_FULL);
	EXPECT_TRUE(r().get(IXGBE_PCS1GLCTL) & IXGBE_PCS1GLCTL_AN_1G_TIMEOUT_EN);

	hw_.fc.strict_ieee = true;
	hw_.fc.requested_mode = IXGBE_FC_RX_PAUSE;
	// The pause bits cannot express receive-only, and strict mode forbids advertising more than
	// was asked, so the request is refused before any write.
	const uint64_t writes = r().writes();
	EXPECT_EQ(ixgbe_setup_fc(&hw_), IXGBE_STATUS_INVALID_LINK_SETTINGS);
	EXPECT_EQ(r().writes(), writes) << "nothing written";
	hw_.fc.requested_mode = IXGBE_FC_TX_PAUSE;
	EXPECT_EQ(ixgbe_setup_fc(&hw_), 0);
	EXPECT_EQ(r().get(IXGBE_PCS1GANA) & 0x180, 0x100u);
	EXPECT_FALSE(r().get(IXGBE_PCS1GLCTL) & IXGBE_PCS1GLCTL_AN_1G_TIMEOUT_EN) << "strict: no timeout";
	hw_.fc.strict_ieee = false;
	// A value outside the enum gets a configuration error instead of being treated as one of the
	// modes.
	hw_.fc.requested_mode = ixgbe_fc_mode(9);
	EXPECT_EQ(ixgbe_setup_fc(&hw_), IXGBE_STATUS_CONFIG);

	/* Backplane: AUTOC bits 28/29, restart, and the resolution from ANLP1
	 * once the backplane negotiation completed. */
	hw_.phy.media_type = IXGBE_MEDIA_BACKPLANE;
	hw_.fc.requested_mode = IXGBE_FC_FULL;
	EXPECT_EQ(ixgbe_setup_fc(&hw_), 0);
	EXPECT_EQ(r().get(IXGBE_AUTOC), IXGBE_AUTOC_SYM_PAUSE | IXGBE_AUTOC_ASM_PAUSE | IXGBE_AUTOC_AN_RESTART);
	// The partner offers asymmetric pause only while this side offers both, which resolves to
	// receiving pause but not sending it.
	r().set(IXGBE_ANLP1, IXGBE_ANLP1_ASM_PAUSE);
	struct Case {
		u32 links, links2;
		ixgbe_fc_mode want;
		bool autonegotiated;
	};
	// The negotiated result is used only with the link up, negotiation complete and a partner that
	// supports it. Each later row takes one of these away and falls back to the requested mode,
	// full, with autonegotiated false.
	const Case cases[] = {
		{IXGBE_LINKS_UP | IXGBE_LINKS_KX_AN_COMP, IXGBE_LINK_STATUS2_AN_SUPPORTED, IXGBE_FC_RX_PAUSE, true},
		{IXGBE_LINKS_UP | IXGBE_LINKS_KX_AN_COMP, 0, IXGBE_FC_FULL, false},
		{IXGBE_LINKS_UP, IXGBE_LINK_STATUS2_AN_SUPPORTED, IXGBE_FC_FULL, false},
		{IXGBE_LINKS_KX_AN_COMP, IXGBE_LINK_STATUS2_AN_SUPPORTED, IXGBE_FC_FULL, false}, /* link down */
	};
	for (const Case &c : cases) {
		r().set(IXGBE_LINKS, c.links);
		r().set(IXGBE_LINK_STATUS2, c.links2);
		// Reset to none for each row, so that a result left by the row before cannot pass for this
		// one.
		hw_.fc.current_mode = IXGBE_FC_NONE;
		ixgbe_fc_autoneg(&hw_);
		EXPECT_EQ(hw_.fc.current_mode, c.want) << std::hex << c.links << " " << c.links2;
		EXPECT_EQ(bool(hw_.fc.autonegotiated), c.autonegotiated);
	}
}

/* ---- host interface ---- */

class IxgbeHostInterface : public IxgbeWindow {
protected:
	// Adds a model of the firmware side to the window. The knobs below choose the answer: status_
	// for the result byte, resp_len_ for the reply length (-1 keeps the command's own) and never_
	// for silence.
	void SetUp() override
	{
		IxgbeWindow::SetUp();
		// The driver clears the reset indication once at the start of each attempt, so counting
		// these writes counts attempts, even those that fail before a command is sent.
		r().declare({IXGBE_FW_STS, IXGBE_FW_STS_RESET, RegKind::w1c}, nullptr,
			    [this](RegFile &, uint32_t, uint32_t, uint32_t) { commands_++; });
		r().declare({IXGBE_HOST_IF_CONTROL, IXGBE_HOST_IF_ENABLED, RegKind::rw}, nullptr,
			    [this](RegFile &f, uint32_t o, uint32_t v, uint32_t old) {
				    // Reacts only when the pending bit goes from 0 to 1, so rewriting the register
				    // while a command is pending does not produce a second answer.
				    if (!(v & IXGBE_HOST_IF_PENDING) || (old & IXGBE_HOST_IF_PENDING) || never_)
					    return;
				    // The reply reuses the command's first word, with the status in bits 16-23 and
				    // the length in bits 8-15. The command 0x000400DD with status 1 and length 9
				    // becomes 0x000109DD.
				    u32 hdr = f.get(IXGBE_HOST_IF_DATA);
				    hdr = (hdr & 0xFF00FFFF) | u32(status_) << 16;
				    if (resp_len_ >= 0)
					    hdr = (hdr & 0xFFFF00FF) | u32(resp_len_) << 8;
				    f.set(IXGBE_HOST_IF_DATA, hdr);
				    f.set(o, (v & ~IXGBE_HOST_IF_PENDING) | IXGBE_HOST_IF_STATUS_VALID);
			    });
	}
	unsigned commands_ = 0;
	bool never_ = false;
	u8 status_ = 1;
	int resp_len_ = -1;
};

TEST_F(IxgbeHostInterface, LengthsAndTimeouts)
{
	u32 buf[512] = {0x000400DD, 1};
	// 6 bytes is not a whole number of 32-bit words. This check comes after the reset indication
	// is cleared, whereas the lengths 0 and 1796 below are refused before any register access.
	EXPECT_EQ(ixgbe_hic_unlocked(&hw_, buf, 6, 500), IXGBE_STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(r().get(IXGBE_FW_STS) & IXGBE_FW_STS_RESET, 0u) << "the reset indication was cleared first";
	const uint64_t reads = r().reads(), writes = r().writes();
	EXPECT_EQ(ixgbe_host_interface_command(&hw_, buf, 1796, 500, true), IXGBE_STATUS_HOST_INTERFACE_COMMAND);
	EXPECT_EQ(ixgbe_hic_unlocked(&hw_, buf, 0, 500), IXGBE_STATUS_HOST_INTERFACE_COMMAND);
	EXPECT_EQ(r().reads(), reads);
	EXPECT_EQ(r().writes(), writes);

	// The caller's 12 bytes must hold the 4-byte header as well as the reply: 4 + 9 = 13 does not
	// fit, 4 + 8 = 12 just does.
	resp_len_ = 9;
	u32 small[3] = {0x000400DD, 0, 0};
	EXPECT_EQ(ixgbe_host_interface_command(&hw_, small, 12, 500, true), IXGBE_STATUS_HOST_INTERFACE_COMMAND);
	EXPECT_EQ(r().get(SWFW), 0u) << "released on failure";
	resp_len_ = 8;
	EXPECT_EQ(ixgbe_host_interface_command(&hw_, small, 12, 500, true), 0);

	never_ = true;
	const uint64_t t0 = clock_.now_us();
	EXPECT_EQ(ixgbe_host_interface_command(&hw_, small, 12, 500, true), IXGBE_STATUS_HOST_INTERFACE_COMMAND);
	EXPECT_EQ(clock_.now_us() - t0, 500000u) << "500 polls of 1 ms";
	EXPECT_EQ(r().get(SWFW), 0u) << "mask 0x400 released";
	EXPECT_EQ(r().get(SWSM) & 3, 0u);

	// Clears the enable bit along with the pending bit left by the unanswered command, so the
	// failure below comes from the interface being off and not from a timeout.
	r().set(IXGBE_HOST_IF_CONTROL, 0);
	never_ = false;
	EXPECT_EQ(ixgbe_hic_unlocked(&hw_, small, 12, 500), IXGBE_STATUS_HOST_INTERFACE_COMMAND) << "disabled";
}

TEST_F(IxgbeHostInterface, DriverVersionCommand)
{
	r().set(IXGBE_STATUS, IXGBE_STATUS_LAN_ID_1);
	hw_.bus.func = 1;
	hw_.mac.ops.set_fw_drv_ver = ixgbe_set_fw_drv_ver_generic;
	EXPECT_EQ(ixgbe_set_fw_drv_ver(&hw_, 1, 2, 3, 4, 0, ""), 0);
	// The status byte is masked out because the model has overwritten it. The top byte makes the
	// command's bytes sum to zero: 0xDD + 5 + 1 + 4 + 3 + 2 + 1 = 0xED, and 0x100 - 0xED = 0x13.
	EXPECT_EQ(r().get(IXGBE_HOST_IF_DATA) & 0xFF00FFFF, 0x130005DDu) << "command, length, checksum";
	EXPECT_EQ(r().get(IXGBE_HOST_IF_DATA + 4), 0x02030401u) << "port 1, sub 4, build 3, minor 2";
	EXPECT_EQ(r().get(IXGBE_HOST_IF_DATA + 8), 0x00000001u) << "major 1, then zeros";
	EXPECT_EQ(commands_, 1u);
	status_ = 2;
	EXPECT_EQ(ixgbe_set_fw_drv_ver(&hw_, 1, 2, 3, 4, 0, ""), IXGBE_STATUS_HOST_INTERFACE_COMMAND);
	EXPECT_EQ(commands_, 2u) << "an answer is not retried";

	r().set(IXGBE_HOST_IF_CONTROL, 0); /* sending fails */
	commands_ = 0;
	EXPECT_EQ(ixgbe_set_fw_drv_ver(&hw_, 1, 2, 3, 4, 0, ""), IXGBE_STATUS_HOST_INTERFACE_COMMAND);
	// One try and three retries. Only a failure to deliver the command is retried; the refusal
	// with status 2 above ended after a single attempt.
	EXPECT_EQ(commands_, 4u) << "four attempts";
}

/* ---- link check, multispeed fiber, thermal sensors ---- */

TEST_F(IxgbeWindow, LinkCheck)
{
	struct Case {
		ixgbe_mac_type type;
		u16 device;
		u32 links;
		bool up;
		ixgbe_link_speed speed;
	};
	// Bit 30 is link up and bits 28-29 hold the speed. On the X550, bit 27 changes the meaning:
	// 0x78000000 is 2.5 instead of 10 Gb/s and 0x58000000 is 5 Gb/s instead of 100 Mb/s, while the
	// X540 and 82599 ignore it. A speed field of 0 means 10 Mb/s only for certain device ids.
	const Case cases[] = {
		{IXGBE_MAC_X550, 0x1563, 0x78000000, true, IXGBE_LINK_SPEED_2_5GB_FULL},
		{IXGBE_MAC_X550, 0x1563, 0x70000000, true, IXGBE_LINK_SPEED_10GB_FULL},
		{IXGBE_MAC_X550, 0x1563, 0x58000000, true, IXGBE_LINK_SPEED_5GB_FULL},
		{IXGBE_MAC_X540, 0x1528, 0x78000000, true, IXGBE_LINK_SPEED_10GB_FULL},
		{IXGBE_MAC_82599, 0x10F8, 0x60000000, true, IXGBE_LINK_SPEED_1GB_FULL},
		{IXGBE_MAC_82599, 0x10F8, 0x18000000, false, IXGBE_LINK_SPEED_100_FULL},
		{IXGBE_MAC_X550EM_A, 0x15E4, 0x40000000, true, IXGBE_LINK_SPEED_10_FULL},
		{IXGBE_MAC_X550EM_A, 0x15C2, 0x40000000, true, IXGBE_LINK_SPEED_UNKNOWN},
	};
	for (const Case &c : cases) {
		hw_.mac.type = c.type;
		hw_.device_id = c.device;
		r().set(IXGBE_LINKS, c.links);
		// Both outputs start with wrong values, so a call that leaves one of them unwritten fails.
		ixgbe_link_speed speed = 1;
		bool up = !c.up;
		EXPECT_EQ(ixgbe_check_mac_link_generic(&hw_, &speed, &up, false), 0);
		EXPECT_EQ(up, c.up) << std::hex << c.links;
		EXPECT_EQ(speed, c.speed) << std::hex << c.links;
	}

	/* Crosstalk: no module on the pin means no link, whatever LINKS says. */
	hw_.mac.type = IXGBE_MAC_82599;
	hw_.device_id = 0x10F8;
	hw_.crosstalk_check = true;
	hw_.mac.ops.get_media_type = [](ixgbe_hw *) { return IXGBE_MEDIA_FIBER; };
	r().set(IXGBE_LINKS, 0x70000000);
	r().set(IXGBE_ESDP, 0);
	ixgbe_link_speed speed = 1;
	bool up = true;
	// Returns at once although waiting was asked for: the module pin is checked before the link is
	// polled.
	EXPECT_EQ(ixgbe_check_mac_link_generic(&hw_, &speed, &up, true), 0);
	EXPECT_FALSE(up);
	EXPECT_EQ(speed, 0u);
	r().set(IXGBE_ESDP, IXGBE_ESDP_SDP2);
	EXPECT_EQ(ixgbe_check_mac_link_generic(&hw_, &speed, &up, false), 0);
	EXPECT_TRUE(up);

	/* Waiting on a link that stays down: 90 polls of 100 ms. */
	r().set(IXGBE_LINKS, 0x30000000);
	// LINKS holds a 10 Gb/s speed field but not the up bit, so the wait runs its full 9 seconds of
	// virtual time.
	const uint64_t t0 = clock_.now_us();
	EXPECT_EQ(ixgbe_check_mac_link_generic(&hw_, &speed, &up, true), 0);
	EXPECT_FALSE(up);
	EXPECT_EQ(clock_.now_us() - t0, 90u * 100000);
	/* A link that comes up during the last wait is seen. */
	clock_.after(90u * 100000 - 1, [this] { r().set(IXGBE_LINKS, 0x70000000); });
	// The event fires 1 us before the wait's end, after the 90th poll has slept most of its time,
	// so this passes only if the register is read again after the last delay.
	EXPECT_EQ(ixgbe_check_mac_link_generic(&hw_, &speed, &up, true), 0);
	EXPECT_TRUE(up);
	EXPECT_EQ(speed, IXGBE_LINK_SPEED_10GB_FULL);
}

/* The multispeed set-up's slots, recorded. */
std::vector<std::string> g_calls;

// The slots log their calls into g_calls because plain function pointers cannot capture. The first
// part keeps the link down to see the whole sequence, the second brings it up early, and the last
// drives the rate-select bytes on their own.
TEST_F(IxgbeWindow, MultispeedFiberTriesEachSpeedThenSettles)
{
	g_calls.clear();
	hw_.phy.media_type = IXGBE_MEDIA_FIBER;
	hw_.mac.ops.get_link_capabilities = [](ixgbe_hw *, ixgbe_link_speed *s, bool *an) {
		*s = IXGBE_LINK_SPEED_10GB_FULL | IXGBE_LINK_SPEED_1GB_FULL;
		*an = true;
		return 0;
	};
	hw_.mac.ops.set_rate_select_speed = [](ixgbe_hw *, ixgbe_link_speed s) {
		g_calls.push_back("rate " + std::to_string(s));
	};
	hw_.mac.ops.setup_mac_link = [](ixgbe_hw *, ixgbe_link_speed s, bool) {
		g_calls.push_back("mac " + std::to_string(s));
		return 0;
	};
	hw_.mac.ops.flap_tx_laser = [](ixgbe_hw *) { g_calls.push_back("flap"); };
	hw_.mac.ops.check_link = [](ixgbe_hw *, ixgbe_link_speed *s, bool *up, bool wait) {
		g_calls.push_back(wait ? "wait" : "check");
		*up = false;
		*s = 0;
		return 0;
	};
	// 0xA0 is 10 Gb/s (128) plus 1 Gb/s (32). The 100 Mb/s request is dropped because the
	// capabilities slot does not offer it, and so it is missing from autoneg_advertised as well.
	EXPECT_EQ(ixgbe_setup_mac_link_multispeed_fiber(&hw_, 0xA0 | IXGBE_LINK_SPEED_100_FULL, false), 0);
	// The 10 Gb/s attempt checks the link five times and the 1 Gb/s attempt once. When neither
	// comes up, the highest speed is set up again so the port is left there, which makes 8 + 4 + 8
	// = 20 calls.
	const std::vector<std::string> ten = {"rate 128", "mac 128", "flap", "check", "check", "check", "check", "check"};
	std::vector<std::string> want = ten;
	for (const char *s : {"rate 32", "mac 32", "flap", "check"})
		want.push_back(s);
	want.insert(want.end(), ten.begin(), ten.end());
	EXPECT_EQ(g_calls, want);
	EXPECT_EQ(hw_.phy.autoneg_advertised, 0xA0u);

	/* Link at 10 Gb/s on the second check: nothing more. */
	g_calls.clear();
	static int checks;
	checks = 0;
	hw_.mac.ops.check_link = [](ixgbe_hw *, ixgbe_link_speed *, bool *up, bool) {
		g_calls.push_back("check");
		*up = ++checks == 2;
		return 0;
	};
	EXPECT_EQ(ixgbe_setup_mac_link_multispeed_fiber(&hw_, 0xA0, false), 0);
	// Rate, MAC set-up, flap and two checks; the speed is kept and 1 Gb/s is not tried.
	EXPECT_EQ(g_calls.size(), 5u);

	/* Soft rate select: bytes 110 and 118 of the diagnostic page. */
	static std::vector<std::string> i2c;
	i2c.clear();
	static u8 page[256];
	memset(page, 0, sizeof(page));
	page[110] = 0x41;
	hw_.phy.ops.read_i2c_byte = [](ixgbe_hw *, u8 off, u8 addr, u8 *v) {
		i2c.push_back("r" + std::to_string(addr) + ":" + std::to_string(off));
		*v = page[off];
		return 0;
	};
	hw_.phy.ops.write_i2c_byte = [](ixgbe_hw *, u8 off, u8 addr, u8 v) {
		i2c.push_back("w" + std::to_string(addr) + ":" + std::to_string(off));
		page[off] = v;
		return 0;
	};
	ixgbe_set_soft_rate_select_speed(&hw_, IXGBE_LINK_SPEED_10GB_FULL);
	// Only bit 3 is changed: 0x41 | 0x08 = 0x49, and bits 0 and 6 survive because each byte is
	// read before it is written.
	EXPECT_EQ(page[110], 0x49);
	EXPECT_EQ(page[118], 0x08);
	ixgbe_set_soft_rate_select_speed(&hw_, IXGBE_LINK_SPEED_1GB_FULL);
	EXPECT_EQ(page[110], 0x41);
	EXPECT_EQ(page[118], 0x00);
	const std::vector<std::string> order = {"r162:110", "w162:110", "r162:118", "w162:118"};
	EXPECT_EQ(std::vector<std::string>(i2c.begin(), i2c.begin() + 4), order);
	// A speed with no rate-select setting must leave the module alone, without even a read.
	i2c.clear();
	ixgbe_set_soft_rate_select_speed(&hw_, IXGBE_LINK_SPEED_100_FULL);
	EXPECT_TRUE(i2c.empty());
}

TEST_F(IxgbeWindow, ThermalSensors)
{
	static std::vector<std::pair<u8, u8>> reads, writes;
	reads.clear();
	writes.clear();
	hw_.phy.ops.read_i2c_byte = [](ixgbe_hw *, u8 off, u8 addr, u8 *v) {
		reads.push_back({addr, off});
		*v = u8(40 + off);
		return 0;
	};
	hw_.phy.ops.write_i2c_byte = [](ixgbe_hw *, u8 off, u8 addr, u8 v) {
		writes.push_back({off, v});
		// Any device address other than the sensor chip's gets a bus error, so a wrong address
		// makes the init fail.
		return addr == 0xF8 ? 0 : IXGBE_STATUS_I2C;
	};
	words_[IXGBE_ETS_CFG] = 0x90;
	/* 5 sensors, type 0, delta 4. */
	words_[0x90] = 5 | (4 << 6);
	// Each word is the limit in bits 0-7, the sensor index in bits 8-9 and the location from bit
	// 10 up. The first is limit 80, index 0, location 1.
	const u16 sensors[5] = {
		u16(80 | (0 << 8) | (1 << 10)), u16(81 | (1 << 8) | (0 << 10)), u16(82 | (2 << 8) | (2 << 10)),
		u16(83 | (3 << 8) | (3 << 10)), u16(84 | (1 << 8) | (4 << 10)),
	};
	for (u16 i = 0; i < 5; i++)
		words_[0x91 + i] = sensors[i];

	EXPECT_EQ(ixgbe_init_thermal_sensor_thresh_generic(&hw_), 0);
	// All five limits go to the chip, including that of the sensor with location 0, and index 1
	// occurs twice, so 84 is written over 81 at 0x19.
	const std::vector<std::pair<u8, u8>> limits = {{0x20, 80}, {0x19, 81}, {0x1A, 82}, {0x30, 83}, {0x19, 84}};
	EXPECT_EQ(writes, limits) << "each sensor's limit register by its index";
	EXPECT_EQ(hw_.mac.thermal_sensors[0].location, 1);
	EXPECT_EQ(hw_.mac.thermal_sensors[0].caution_thresh, 80);
	// The limit less the block's delta: 80 - 4.
	EXPECT_EQ(hw_.mac.thermal_sensors[0].max_op_thresh, 76);
	EXPECT_EQ(hw_.mac.thermal_sensors[1].location, 0) << "not fitted";
	EXPECT_EQ(hw_.mac.thermal_sensors[2].location, 2);

	EXPECT_EQ(ixgbe_get_thermal_sensor_data_generic(&hw_), 0);
	// Sensor 1 is passed over because its location is 0. The data register follows the index, 0x00
	// for index 0 and 0x23 for index 2.
	const std::vector<std::pair<u8, u8>> temps = {{0xF8, 0x00}, {0xF8, 0x23}};
	EXPECT_EQ(reads, temps) << "fitted sensors among the first three";
	EXPECT_EQ(hw_.mac.thermal_sensors[0].temp, 40);
	EXPECT_EQ(hw_.mac.thermal_sensors[2].temp, 40 + 0x23);

	struct Off {
		const char *why;
		std::function<void()> set;
	};
	const Off offs[] = {
		{"port 1", [this] { r().set(IXGBE_STATUS, IXGBE_STATUS_LAN_ID_1); }},
		{"an X540", [this] { hw_.mac.type = IXGBE_MAC_X540; }},
		{"no block", [this] { words_[IXGBE_ETS_CFG] = 0xFFFF; }},
		{"another sensor type", [this] { words_[0x90] = 5 | (1 << 3); }},
	};
	// Each round first restores a working configuration and then breaks one condition, so the
	// refusal can be put down to that condition alone.
	for (const Off &o : offs) {
		r().set(IXGBE_STATUS, 0);
		hw_.mac.type = IXGBE_MAC_82599;
		words_[IXGBE_ETS_CFG] = 0x90;
		words_[0x90] = 5 | (4 << 6);
		o.set();
		EXPECT_EQ(ixgbe_get_thermal_sensor_data_generic(&hw_), IXGBE_STATUS_NOT_IMPLEMENTED) << o.why;
		EXPECT_EQ(ixgbe_init_thermal_sensor_thresh_generic(&hw_), IXGBE_STATUS_NOT_IMPLEMENTED) << o.why;
	}
}

/* ---- receive addresses, multicast, VLAN, pools ---- */

u8 *next6(ixgbe_hw *, u8 **cursor, u32 *vmdq)
{
	// Iterator handed to the list updates: returns the current address, moves the cursor on by six
	// bytes and reports pool 1. It does not know where the list ends, so the count passed with the
	// list must be right.
	u8 *a = *cursor;
	*cursor += 6;
	*vmdq = 1;
	return a;
}

std::vector<u8> unicast_list(u32 n)
{
	std::vector<u8> v(6 * n);
	for (u32 i = 0; i < n; i++) {
		// The index fills the last two bytes, so the addresses are distinct; the leading 0x02
		// marks them as locally administered unicast.
		const u8 a[6] = {0x02, 0x00, 0x00, 0x00, u8(i >> 8), u8(i)};
		memcpy(&v[6 * i], a, 6);
	}
	return v;
}

TEST_F(IxgbeWindow, UnicastListOverflowsIntoPromiscuousMode)
{
	ASSERT_EQ(ixgbe_init_rx_addrs(&hw_), 0);
	std::vector<u8> many = unicast_list(130);
	EXPECT_EQ(ixgbe_update_uc_addr_list(&hw_, many.data(), 130, next6), 0);
	// Entry 0 keeps the station address, so 127 of the 130 addresses fit and 3 overflow. rar_used
	// counts entry 0 too, hence 128.
	EXPECT_EQ(hw_.addr_filter.rar_used, 128u);
	EXPECT_EQ(hw_.addr_filter.uc_overflow, 3u);
	EXPECT_TRUE(r().get(IXGBE_FCTRL) & IXGBE_FCTRL_UPE);
	EXPECT_EQ(r().get(IXGBE_RAL(1)), 0x00000002u);
	EXPECT_EQ(r().get(IXGBE_RAH(1)), IXGBE_RAH_AV);
	EXPECT_EQ(r().get(IXGBE_RAL(127)), 0x00000002u);
	EXPECT_EQ(r().get(IXGBE_RAH(127)), IXGBE_RAH_AV | 0x7E00u) << "address 126 in entry 127";
	EXPECT_EQ(r().get(0xA200 + 8 * 127), r().get(IXGBE_RAL(127))) << "entries from 16 in the upper bank";
	EXPECT_EQ(r().get(IXGBE_MAC_POOL_SEL_LO(5)), 0x2u) << "pool 1";

	std::vector<u8> two = unicast_list(2);
	EXPECT_EQ(ixgbe_update_uc_addr_list(&hw_, two.data(), 2, next6), 0);
	EXPECT_FALSE(r().get(IXGBE_FCTRL) & IXGBE_FCTRL_UPE);
	// The station address and two more. The overflow count starts afresh with each update, which
	// is why promiscuous mode is switched off again.
	EXPECT_EQ(hw_.addr_filter.rar_used, 3u);
	EXPECT_EQ(r().get(IXGBE_RAH(3)), 0u) << "the old entries are cleared";
	EXPECT_EQ(r().get(IXGBE_RAH(127)), 0u);

	/* With the user's promiscuous mode the bit is left alone. */
	hw_.addr_filter.user_promisc = true;
	// The list overflows again, but the driver neither sets the bit here nor clears it below: once
	// the user has chosen the mode, list updates must not decide it.
	EXPECT_EQ(ixgbe_update_uc_addr_list(&hw_, many.data(), 130, next6), 0);
	EXPECT_FALSE(r().get(IXGBE_FCTRL) & IXGBE_FCTRL_UPE);
	r().set(IXGBE_FCTRL, IXGBE_FCTRL_UPE);
	EXPECT_EQ(ixgbe_update_uc_addr_list(&hw_, two.data(), 2, next6), 0);
	EXPECT_TRUE(r().get(IXGBE_FCTRL) & IXGBE_FCTRL_UPE);
}

TEST_F(IxgbeWindow, ReceiveAddressInitAndMulticastTable)
{
	const u8 station[6] = {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C};
	// The low register holds the first four bytes, lowest first (00 1B 21 0A), and the high one
	// holds 0B 0C with the valid bit on top.
	r().set(IXGBE_RAL(0), 0x0A211B00);
	r().set(IXGBE_RAH(0), 0x80000C0B);
	for (u32 i = 1; i < 128; i++)
		r().set(IXGBE_RAH(i), 0x80000001);
	r().set(IXGBE_MAC_POOL_SEL_LO(0), 0xF);
	EXPECT_EQ(ixgbe_init_rx_addrs(&hw_), 0);
	EXPECT_EQ(memcmp(hw_.mac.addr, station, 6), 0) << "the permanent address read back";
	EXPECT_EQ(r().get(IXGBE_MAC_POOL_SEL_LO(0)), 0u);
	for (u32 i = 1; i < 128; i++)
		ASSERT_EQ(r().get(IXGBE_RAH(i)), 0u) << i;

	u8 mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
	r().set(IXGBE_RAH(3), 0x12340000);
	EXPECT_EQ(ixgbe_set_rar(&hw_, 3, mac, 2, 1), 0);
	EXPECT_EQ(r().get(IXGBE_RAL(3)), 0x33221102u);
	// The valid bit, the 0x1234 that was there before and the bytes 44 55 combine to 0x92345544.
	// Clearing the entry likewise keeps 0x1234.
	EXPECT_EQ(r().get(IXGBE_RAH(3)), 0x92345544u) << "bits 16-30 kept";
	EXPECT_EQ(ixgbe_set_rar(&hw_, 128, mac, 0, 1), IXGBE_STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(ixgbe_clear_rar(&hw_, 3), 0);
	EXPECT_EQ(r().get(IXGBE_RAH(3)), 0x12340000u);
	EXPECT_EQ(r().get(IXGBE_MAC_POOL_SEL_LO(3)), 0u);

	/* A list of 0 with clear: an all-zero table, the control word left. */
	for (u32 i = 0; i < 128; i++)
		hw_.mac.mc_table_shadow[i] = 0xFFFF;
	r().set(IXGBE_MCSTCTRL, 0x5);
	u8 none[6] = {};
	// The shadow was filled with ones just before, so the zero table shows that the clear flag
	// empties the shadow before it is written out.
	EXPECT_EQ(ixgbe_update_mc_addr_list(&hw_, none, 0, next6, true), 0);
	for (u32 i = 0; i < 128; i++)
		ASSERT_EQ(r().get(IXGBE_MC_TABLE(i)), 0u) << i;
	EXPECT_EQ(r().get(IXGBE_MCSTCTRL), 0x5u);
	EXPECT_EQ(ixgbe_enable_mc(&hw_), 0);
	EXPECT_EQ(r().get(IXGBE_MCSTCTRL), 0x5u) << "no hash bits: not written";
	u8 one[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB};
	EXPECT_EQ(ixgbe_update_mc_addr_list(&hw_, one, 1, next6, false), 0);
	// A first hash bit is now in use, so the filter is enabled, and the whole control word is
	// rewritten, replacing the old 0x5.
	EXPECT_EQ(r().get(IXGBE_MCSTCTRL), IXGBE_MCSTCTRL_MFE);
	EXPECT_EQ(ixgbe_disable_mc(&hw_), 0);
	EXPECT_EQ(r().get(IXGBE_MCSTCTRL), 0u);
}

TEST_F(IxgbeWindow, VlanPoolTable)
{
	r().set(IXGBE_VT_CONTROL, IXGBE_VT_CONTROL_ENABLE);
	ASSERT_EQ(ixgbe_clear_vfta(&hw_), 0);
	EXPECT_EQ(ixgbe_set_vfta(&hw_, 100, 5, true, false), 0);
	EXPECT_EQ(r().get(IXGBE_VLAN_POOL_FILTER(63)), 0x80000064u) << "the highest empty slot";
	// Each slot has two bitmap registers: 126 and 127 belong to slot 63, for pools 0-31 and 32-63.
	// Pool 40 is therefore bit 8 of register 127.
	EXPECT_EQ(r().get(IXGBE_VLAN_POOL_BITMAP(126)), 1u << 5);
	// VLAN 100 is bit 4 of word 3, since 100 = 3 * 32 + 4.
	EXPECT_EQ(r().get(IXGBE_VLAN_TABLE(3)), 1u << 4);
	EXPECT_EQ(ixgbe_set_vfta(&hw_, 100, 40, true, false), 0);
	EXPECT_EQ(r().get(IXGBE_VLAN_POOL_BITMAP(127)), 1u << 8);

	EXPECT_EQ(ixgbe_set_vfta(&hw_, 100, 5, false, false), 0);
	EXPECT_EQ(r().get(IXGBE_VLAN_TABLE(3)), 1u << 4) << "pool 40 still takes VLAN 100";
	EXPECT_EQ(r().get(IXGBE_VLAN_POOL_FILTER(63)), 0x80000064u);
	EXPECT_EQ(r().get(IXGBE_VLAN_POOL_BITMAP(126)), 0u);
	EXPECT_EQ(ixgbe_set_vfta(&hw_, 100, 40, false, false), 0);
	EXPECT_EQ(r().get(IXGBE_VLAN_TABLE(3)), 0u) << "the last pool: gone from both tables";
	EXPECT_EQ(r().get(IXGBE_VLAN_POOL_FILTER(63)), 0u);

	// Slots 1-63 get VLANs 1001-1063, so the table is full. Slot 0 is left out because it is not
	// handed out: looking up VLAN 0 returns it.
	for (u32 s = 1; s < 64; s++)
		r().set(IXGBE_VLAN_POOL_FILTER(s), 0x80000000 | (1000 + s));
	EXPECT_EQ(ixgbe_set_vfta(&hw_, 200, 1, true, false), IXGBE_STATUS_NO_SPACE);
	// The failed call must leave the VLAN table unchanged, otherwise the VLAN would be let in
	// without any pool to receive it.
	EXPECT_EQ(r().get(IXGBE_VLAN_TABLE(200 / 32)), 0u);
	EXPECT_EQ(ixgbe_set_vfta(&hw_, 200, 1, true, true), 0);
	EXPECT_EQ(r().get(IXGBE_VLAN_TABLE(200 / 32)), 1u << (200 % 32)) << "bypass: the VLAN table still takes it";
	EXPECT_EQ(ixgbe_find_vlvf_slot(&hw_, 1010, false), 10);
	EXPECT_EQ(ixgbe_find_vlvf_slot(&hw_, 0, false), 0);
	r().set(IXGBE_VLAN_POOL_FILTER(7), 0);
	EXPECT_EQ(ixgbe_find_vlvf_slot(&hw_, 300, true), IXGBE_STATUS_NO_SPACE) << "bypass takes no empty slot";
	EXPECT_EQ(ixgbe_find_vlvf_slot(&hw_, 300, false), 7);

	// First values out of range: VLAN ids end at 4095 and pools at 63.
	EXPECT_EQ(ixgbe_set_vfta(&hw_, 4096, 1, true, false), IXGBE_STATUS_PARAM);
	EXPECT_EQ(ixgbe_set_vfta(&hw_, 1, 64, true, false), IXGBE_STATUS_PARAM);
	r().set(IXGBE_VT_CONTROL, 0);
	EXPECT_EQ(ixgbe_set_vfta(&hw_, 300, 1, true, false), 0);
	EXPECT_EQ(r().get(IXGBE_VLAN_TABLE(300 / 32)), 1u << (300 % 32)) << "without virtualisation: the table alone";
	EXPECT_EQ(r().get(IXGBE_VLAN_POOL_FILTER(7)), 0u);

	ixgbe_set_mac_anti_spoofing(&hw_, true, 13);
	ixgbe_set_vlan_anti_spoofing(&hw_, true, 13);
	// Eight pools share a register: pool 13 is in register 1 with its MAC bit at 13 % 8 = 5 and
	// its VLAN bit eight places higher, at 13. Each can be switched without touching the other.
	EXPECT_EQ(r().get(IXGBE_PF_VF_SPOOF(1)), (1u << 5) | (1u << 13));
	ixgbe_set_mac_anti_spoofing(&hw_, false, 13);
	EXPECT_EQ(r().get(IXGBE_PF_VF_SPOOF(1)), 1u << 13);
}

TEST_F(IxgbeWindow, PoolBitsAndInsert)
{
	r().set(IXGBE_RAL(0), 0x0A211B00);
	r().set(IXGBE_RAH(0), IXGBE_RAH_AV | 0x0C0B);
	ASSERT_EQ(ixgbe_init_rx_addrs(&hw_), 0);
	u8 mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x05};
	EXPECT_EQ(ixgbe_set_rar(&hw_, 5, mac, 3, 1), 0);
	EXPECT_EQ(r().get(IXGBE_MAC_POOL_SEL_LO(5)), 1u << 3);
	EXPECT_EQ(ixgbe_set_vmdq(&hw_, 5, 40), 0);
	// Pools 32-63 use the second register, so pool 40 is bit 8 there.
	EXPECT_EQ(r().get(IXGBE_MAC_POOL_SEL_HI(5)), 1u << 8);
	EXPECT_EQ(ixgbe_clear_vmdq(&hw_, 5, 40), 0);
	EXPECT_TRUE(r().get(IXGBE_RAH(5)) & IXGBE_RAH_AV) << "pool 3 left";
	EXPECT_EQ(ixgbe_clear_vmdq(&hw_, 5, 3), 0);
	EXPECT_EQ(r().get(IXGBE_RAH(5)), 0u) << "the only pool gone: the entry is cleared";
	EXPECT_EQ(r().get(IXGBE_RAL(5)), 0u);
	EXPECT_EQ(ixgbe_clear_vmdq(&hw_, 128, 3), IXGBE_STATUS_INVALID_ARGUMENT);

	r().set(IXGBE_MAC_POOL_SEL_LO(0), 1u << 2);
	EXPECT_EQ(ixgbe_clear_vmdq(&hw_, 0, 2), 0);
	EXPECT_TRUE(r().get(IXGBE_RAH(0)) & IXGBE_RAH_AV) << "entry 0 is never cleared this way";
	hw_.mac.san_rar_index = 9;
	// Pool 33 replaces the entry's whole selection: bit 1 in the high register, and the low one is
	// written as 0.
	EXPECT_EQ(ixgbe_set_vmdq_san_mac_generic(&hw_, 33), 0);
	EXPECT_EQ(r().get(IXGBE_MAC_POOL_SEL_LO(9)), 0u);
	EXPECT_EQ(r().get(IXGBE_MAC_POOL_SEL_HI(9)), 2u);

	/* Insert: the station address in entry 0 takes the pool, then loses pool 0. */
	hw_.mac.rar_used_top = 1;
	r().set(IXGBE_MAC_POOL_SEL_LO(0), 1u);
	EXPECT_EQ(ixgbe_insert_mac_addr(&hw_, hw_.mac.addr, 7), 0);
	// The entry started in pool 0 only; after the insert it holds pool 7 alone.
	EXPECT_EQ(r().get(IXGBE_MAC_POOL_SEL_LO(0)), 1u << 7);
	u8 other[6] = {0x02, 0xAA, 0, 0, 0, 1};
	// The return value is the entry used. A new address goes in at the top mark, here 1, and moves
	// the mark to 2; inserting the same address for pool 6 adds a pool bit to that entry rather
	// than using another one.
	EXPECT_EQ(ixgbe_insert_mac_addr(&hw_, other, 4), 1);
	EXPECT_EQ(hw_.mac.rar_used_top, 2u);
	EXPECT_EQ(ixgbe_insert_mac_addr(&hw_, other, 6), 1) << "found again";
	EXPECT_EQ(r().get(IXGBE_MAC_POOL_SEL_LO(1)), (1u << 4) | (1u << 6));
	// The mark is at the end and entries 2-127 are valid with different contents, so the third
	// address finds neither a match nor room until entry 50 is emptied.
	hw_.mac.rar_used_top = 128;
	for (u32 i = 2; i < 128; i++)
		r().set(IXGBE_RAH(i), IXGBE_RAH_AV | i);
	u8 third[6] = {0x02, 0xBB, 0, 0, 0, 1};
	EXPECT_EQ(ixgbe_insert_mac_addr(&hw_, third, 4), IXGBE_STATUS_INVALID_MAC_ADDR) << "table full";
	r().set(IXGBE_RAH(50), 0);
	EXPECT_EQ(ixgbe_insert_mac_addr(&hw_, third, 4), 50) << "a free entry below the top";

	// The lowest bit of the first byte marks a multicast address, which cannot be a station
	// address; all zeros is refused as well.
	u8 bad[6] = {0x01, 0, 0, 0, 0, 1};
	EXPECT_EQ(ixgbe_validate_mac_addr(bad), IXGBE_STATUS_INVALID_MAC_ADDR);
	u8 zero[6] = {};
	EXPECT_EQ(ixgbe_validate_mac_addr(zero), IXGBE_STATUS_INVALID_MAC_ADDR);
	EXPECT_EQ(ixgbe_validate_mac_addr(other), 0);
}

} // namespace
