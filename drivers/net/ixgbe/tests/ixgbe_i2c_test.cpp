/*
 * The bit-banged I2C layer and module identification against the model
 * kit's I2C bus on a routed register window, in virtual time: byte and
 * combined transactions, the firmware's bus lock, retry limits and bus
 * clears on 82599 and X550 pins, clock stretching, SFP and QSFP module
 * images through identification, module physical layers and the EEPROM's
 * init-sequence list.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "ixgbe_phy.h"
#include "model_clock.h"
#include "model_i2c.h"
#include "model_nvm.h"
#include "model_script.h"

namespace {

using ovx::model::I2cBus;
using ovx::model::I2cMemory;
using ovx::model::I2cPins;
using ovx::model::I2cRegDevice;
using ovx::model::RegFile;
using ovx::model::RegKind;
using ovx::model::RegWindow;
using ovx::model::VirtualClock;

// Runs the PHY code's I2C byte and combined transfers, module identification and init-sequence
// lookup against modelled registers. The fixture's make() builds a fresh register window, EEPROM
// image, hw struct and bus. Tests then edit words_, mem_ or hw_ and call the driver functions
// directly. The driver's register accesses reach the bus model through the window, and its waits
// advance a virtual clock, so retries and back-off can be measured exactly. Changes to hw_ and
// words_ must follow make(), which resets both.
constexpr u32 STATUS = 0x8, EEC = 0x10010, EERD = 0x10014, SWSM = 0x10140, SWFW = 0x10160;
// The last three masks are zero here because the 82599 register has no bit-bang enable or
// line-release bits; PINS_X550 fills them in.
constexpr I2cPins PINS_82599 = {0x1, 0x2, 0x4, 0x8, 0, 0, 0};
// The byte test reads three of these masks back after a stop: 0x100 must be clear, while 0x800 and
// 0x2000 must be set.
constexpr I2cPins PINS_X550 = {0x4000, 0x200, 0x1000, 0x400, 0x800, 0x100, 0x2000};

/* A module image: the bytes identification reads. */
struct Module {
	// The case tables fill this struct by position, so the field order matters: {3, 0x10, 0, 0, 0,
	// MAKER} sets id, comp10, comp1, cable, spec60 and oui. Fields left out keep their defaults.
	u8 id = 3, comp10 = 0, comp1 = 0, cable = 0, spec60 = 0;
	// A 24-bit value that load() splits into three bytes, high byte first: 0x123456 is stored as
	// 0x12, 0x34, 0x56.
	u32 oui = 0x123456;
	/* QSFP */
	u8 connector = 0, length = 0, tech = 0;
};

// A test may call make() many times, once per table row. The bus and the test share the module
// memory through mem_, so edits to mem_->mem show up in the next transfer.
class IxgbeI2c : public testing::Test {
protected:
	/* A port of `device` with its bus at the mvals offset of its MAC type,
	 * on a window of its own. */
	void make(u16 device, const I2cPins &pins, u8 lan = 0)
	{
		// Frees the old window before its successor is built; the assignment alone would construct
		// the new one first.
		win_.reset();
		win_ = std::make_unique<RegWindow>(0x20000);
		ASSERT_TRUE(win_->ok());
		// Unwritten EEPROM words read as 0xFFFF. Word 0x2C holds the device capabilities and is
		// cleared, because its bit 0 would let modules of any vendor pass.
		words_.assign(256, 0xFFFF);
		words_[0x2C] = 0;
		// The size field has to agree with the 256 words of words_; the lookup test relies on
		// reads past that end failing.
		r().set(EEC, IXGBE_EEC_PRES | (2u << IXGBE_EEC_SIZE_SHIFT));
		// The function number sits at bit 2, so lan 1 gives 0x4. It decides which of a pair of
		// module types is reported, for example 5 or 6.
		r().set(STATUS, u32(lan) << 2);
		// Reads are served from words_ as it stands at that moment, which is why tests can change
		// a word after make() and have the driver see it.
		ovx::model::declare_word_read(r(), EERD, "EERD", {}, words_);
		// On this hardware a read that finds the semaphore bit clear also sets it, so SWSM gets a
		// register kind of its own instead of being a plain word.
		r().declare({SWSM, 0, RegKind::sor, 1, 4, IXGBE_SW_SEMAPHORE_DRIVER});
		hw_ = {};
		hw_.reg_base = win_->view();
		hw_.vendor_id = 0x8086;
		hw_.device_id = device;
		// Picks the MAC type and its ops from the vendor and device ids, so both ids and the
		// register base must be in place first.
		ASSERT_EQ(ixgbe_init_shared_code(&hw_), 0);
		/* MAC types whose own set-up leaves these out get them here. */
		if (!hw_.phy.ops.identify_module) {
			ASSERT_EQ(ixgbe_init_phy_ops_generic(&hw_), 0);
		}
		if (!hw_.mac.ops.get_media_type) {
			// Keyed on the device ids used below: 0x1558 is the QSFP port, 0x10F8 the port without
			// a cage, and the rest count as SFP. The lambda captures nothing, so it converts to
			// the plain function pointer the slot takes.
			hw_.mac.ops.get_media_type = [](ixgbe_hw *h) {
				return h->device_id == 0x1558 ? IXGBE_MEDIA_FIBER_QSFP
				       : h->device_id == 0x10F8 ? IXGBE_MEDIA_BACKPLANE
								: IXGBE_MEDIA_FIBER;
			};
		}
		if (!hw_.mac.ops.get_device_caps)
			hw_.mac.ops.get_device_caps = ixgbe_get_device_caps_generic;
		/* This window models the SWSM semaphore and a plain sync word; the
		 * X550 family's own synchronisation is tested on its variant rows. */
		hw_.mac.ops.acquire_swfw_semaphore = ixgbe_acquire_swfw_sync;
		hw_.mac.ops.release_swfw_semaphore = ixgbe_release_swfw_sync;
		// EERD is the EEPROM path this window models, so the read op is pointed at it whatever the
		// MAC set-up chose.
		hw_.eeprom.ops.read_eeprom = ixgbe_read_eerd_generic;
		// The lock tests set this same bit, shifted to the firmware's half of SWFW, to make the
		// firmware hold the bus.
		hw_.phy.semaphore_mask = IXGBE_SWFW_PHY0;
		bus_ = std::make_unique<I2cBus>(pins);
		// The control register's offset depends on the MAC type, so this has to come after
		// ixgbe_init_shared_code; for the X550 device it is 0x15F5C.
		bus_->declare(r(), IXGBE_MVALS((&hw_), I2CCTL), "I2CCTL");
		mem_ = std::make_shared<I2cMemory>(256);
		bus_->attach(0xA0, mem_);
	}
	// Writes a module image into the memory already on the bus. SFP and QSFP modules keep the same
	// facts at different offsets, so `qsfp` selects the layout and not the id byte; that lets a
	// test put a wrong id into either layout.
	void load(const Module &m, bool qsfp = false)
	{
		// Clears bytes left by an earlier image, since only the bytes identification reads are
		// written below.
		std::fill(mem_->mem.begin(), mem_->mem.end(), 0);
		mem_->mem[0] = m.id;
		if (!qsfp) {
			mem_->mem[3] = m.comp10;
			mem_->mem[6] = m.comp1;
			mem_->mem[8] = m.cable;
			mem_->mem[60] = m.spec60;
			mem_->mem[37] = u8(m.oui >> 16);
			mem_->mem[38] = u8(m.oui >> 8);
			mem_->mem[39] = u8(m.oui);
		} else {
			// The QSFP fields lie in the upper half of the 256 bytes. `cable` and `spec60` have no
			// place in this layout and are ignored.
			mem_->mem[0x82] = m.connector;
			mem_->mem[0x83] = m.comp10;
			mem_->mem[0x86] = m.comp1;
			mem_->mem[0x92] = m.length;
			mem_->mem[0x93] = m.tech;
			mem_->mem[0xA5] = u8(m.oui >> 16);
			mem_->mem[0xA6] = u8(m.oui >> 8);
			mem_->mem[0xA7] = u8(m.oui);
		}
	}
	RegFile &r() { return win_->regs(); }

	// Declared first and so destroyed last, after the bus and the window. Driver delays move this
	// clock instead of sleeping, so a one-second wait costs no real time.
	VirtualClock clock_;
	std::unique_ptr<RegWindow> win_;
	std::vector<u16> words_;
	std::unique_ptr<I2cBus> bus_;
	// Kept here as well as on the bus, so that a test can detach the module and later attach the
	// same one again.
	std::shared_ptr<I2cMemory> mem_;
	ixgbe_hw hw_ = {};
};

TEST_F(IxgbeI2c, BytesOverTheBusAndTheFirmwareLock)
{
	// Iterates over addresses because the pointer's identity also selects the device id and the
	// X550-only check.
	for (const I2cPins *pins : {&PINS_82599, &PINS_X550}) {
		make(pins == &PINS_82599 ? 0x10FB : 0x15AC, *pins);
		mem_->mem[6] = 0x5A;
		u8 v = 0;
		ASSERT_EQ(ixgbe_read_i2c_byte_generic(&hw_, 6, 0xA0, &v), 0);
		EXPECT_EQ(v, 0x5A);
		ASSERT_EQ(ixgbe_write_i2c_byte_generic(&hw_, 0x7F, 0xA0, 0xC3), 0);
		EXPECT_EQ(mem_->mem[0x7F], 0xC3);
		// This form takes no device address; reading back the 0xC3 just written shows that it goes
		// to 0xA0.
		ASSERT_EQ(ixgbe_read_i2c_eeprom_generic(&hw_, 0x7F, &v), 0);
		EXPECT_EQ(v, 0xC3);
		EXPECT_EQ(bus_->races, 0u) << "data settles before every clock edge";
		EXPECT_EQ(bus_->bus_clears, 0u);
		// A successful transfer must give the software/firmware lock back, or the next user of the
		// bus would wait for it.
		EXPECT_EQ(r().get(SWFW), 0u);
		if (pins == &PINS_X550) {
			EXPECT_EQ(r().get(0x15F5C) & (0x100 | 0x800 | 0x2000), 0x800u | 0x2000)
				<< "after a stop: bit-bang off, both lines released";
		}

		/* The firmware holds the bus: -16 at once, no bus activity, data 0. */
		r().set(SWFW, IXGBE_SWFW_PHY0 << IXGBE_SWFW_FW_SHIFT);
		// The counters restart here, so that the zero `starts` below covers just the two refused
		// calls.
		bus_->clear_counters();
		// A marker value: the refused read has to overwrite it with 0, so a caller never takes
		// stale data for a module byte.
		v = 0x77;
		const uint64_t t0 = clock_.now_us();
		EXPECT_EQ(ixgbe_read_i2c_byte_generic(&hw_, 6, 0xA0, &v), IXGBE_STATUS_SWFW_SYNC);
		EXPECT_EQ(v, 0);
		EXPECT_LT(clock_.now_us() - t0, 1100000u) << "one wait for the lock, no retry";
		r().set(SWFW, IXGBE_SWFW_PHY0 << IXGBE_SWFW_FW_SHIFT); /* the wait forced it out: held again */
		EXPECT_EQ(ixgbe_write_i2c_byte_generic(&hw_, 6, 0xA0, 1), IXGBE_STATUS_SWFW_SYNC);
		EXPECT_EQ(bus_->starts, 0u);
		/* The unlocked forms do not ask. */
		EXPECT_EQ(ixgbe_read_i2c_byte_generic_unlocked(&hw_, 6, 0xA0, &v), 0);
		EXPECT_EQ(v, 0x5A);
		r().set(SWFW, 0);
	}
}

TEST_F(IxgbeI2c, FailedReadsRetryWithBackOffAndOneBusClearEach)
{
	// `attempts` is the expected retry limit: 10 on the 82599 and 3 on the X550. Offset 0 with no
	// module recorded raises the X550's limit to 10; the last two rows differ only in the recorded
	// type, which shows that both conditions are needed.
	struct Case {
		u16 device;
		const I2cPins *pins;
		u8 offset;
		u32 sfp_type;
		unsigned attempts;
	} cases[] = {
		{0x10FB, &PINS_82599, 6, IXGBE_SFP_TYPE_UNKNOWN, 10},
		{0x15AC, &PINS_X550, 6, IXGBE_SFP_TYPE_UNKNOWN, 3},
		{0x15AC, &PINS_X550, 0, IXGBE_SFP_TYPE_NOT_PRESENT, 10}, /* the presence probe */
		{0x15AC, &PINS_X550, 0, IXGBE_SFP_TYPE_UNKNOWN, 3},
	};
	for (const Case &c : cases) {
		make(c.device, *c.pins);
		hw_.phy.sfp_type = c.sfp_type;
		// The address goes unacknowledged, so each attempt fails at its first byte.
		bus_->nack.insert(0xA0);
		bus_->clear_counters();
		u8 v = 0x77;
		const uint64_t t0 = clock_.now_us();
		EXPECT_EQ(ixgbe_read_i2c_byte_generic(&hw_, c.offset, 0xA0, &v), IXGBE_STATUS_I2C);
		const uint64_t spent = clock_.now_us() - t0;
		EXPECT_EQ(v, 0);
		EXPECT_EQ(bus_->bus_clears, c.attempts) << c.device << " offset " << int(c.offset);
		// Each attempt, the last included, is followed by a 100 ms back-off. Ten attempts
		// therefore take from 1.0 s to just under 1.1 s, and three from 0.3 s to just under 0.4 s.
		EXPECT_GE(spent, c.attempts * 100000ull);
		EXPECT_LT(spent, (c.attempts + 1) * 100000ull);
		EXPECT_EQ(r().get(SWFW), 0u) << "released after each attempt";
	}
	/* A failed write: one attempt, one bus clear. */
	bus_->clear_counters();
	// Still on the last row's X550 bus with 0xA0 refusing, so the single attempt belongs to the
	// write itself and not to a different set-up.
	EXPECT_EQ(ixgbe_write_i2c_byte_generic(&hw_, 6, 0xA0, 1), IXGBE_STATUS_I2C);
	EXPECT_EQ(bus_->bus_clears, 1u);
}

TEST_F(IxgbeI2c, ClockStretching)
{
	make(0x10FB, PINS_82599);
	mem_->mem[9] = 0xA5;
	u8 v = 0;
	// The driver's limit for a held clock lies between the two values tried: 400 us is waited out,
	// 600 us ends the transfer with an error.
	bus_->stretch_us = 400;
	EXPECT_EQ(ixgbe_read_i2c_byte_generic(&hw_, 9, 0xA0, &v), 0);
	EXPECT_EQ(v, 0xA5);
	EXPECT_EQ(bus_->bus_clears, 0u);
	bus_->stretch_us = 600;
	EXPECT_EQ(ixgbe_read_i2c_byte_generic(&hw_, 9, 0xA0, &v), IXGBE_STATUS_I2C);
	bus_->stretch_us = 0;
}

TEST_F(IxgbeI2c, CombinedRegisterTransactions)
{
	make(0x15AC, PINS_X550);
	auto dev = std::make_shared<I2cRegDevice>();
	bus_->attach(0xB6, dev);
	dev->regs[0x1234] = 0xBEEF;
	u16 v = 0;
	ASSERT_EQ(ixgbe_read_i2c_combined_generic_int(&hw_, 0xB6, 0x1234, &v, true), 0);
	EXPECT_EQ(v, 0xBEEF);
	// The register's high byte is shifted left with bit 0 marking a read: 0x12 becomes 0x25. The
	// low byte 0x34 follows, then the inverted sum: 0x25 + 0x34 = 0x59, inverted 0xA6.
	EXPECT_EQ(dev->written, (std::vector<uint8_t>{0x25, 0x34, 0xA6}));
	dev->written.clear();
	ASSERT_EQ(ixgbe_write_i2c_combined_generic_int(&hw_, 0xB6, 0x1234, 0x5678, false), 0);
	// A write leaves bit 0 clear, hence 0x24. The sum 0x24 + 0x34 + 0x56 + 0x78 = 0x126 has its
	// carry added back in, giving 0x27, and the inverse is 0xD8.
	EXPECT_EQ(dev->written, (std::vector<uint8_t>{0x24, 0x34, 0x56, 0x78, 0xD8}));
	EXPECT_EQ(dev->regs[0x1234], 0x5678);
	EXPECT_EQ(dev->bad_checksums, 0u);

	/* No device: three attempts without delay, a bus clear each. */
	bus_->clear_counters();
	const uint64_t t0 = clock_.now_us();
	EXPECT_EQ(ixgbe_read_i2c_combined_generic_int(&hw_, 0xB8, 0x1234, &v, true), IXGBE_STATUS_I2C);
	EXPECT_EQ(bus_->bus_clears, 3u);
	EXPECT_LT(clock_.now_us() - t0, 100000u);
	// A write is tried once, so the count goes from 3 to 4.
	EXPECT_EQ(ixgbe_write_i2c_combined_generic_int(&hw_, 0xB8, 0x1234, 1, true), IXGBE_STATUS_I2C);
	EXPECT_EQ(bus_->bus_clears, 4u);
	r().set(SWFW, IXGBE_SWFW_PHY0 << IXGBE_SWFW_FW_SHIFT);
	EXPECT_EQ(ixgbe_read_i2c_combined_generic_int(&hw_, 0xB6, 0x1234, &v, true), IXGBE_STATUS_SWFW_SYNC);
	// Set again because the wait in the read above forces the firmware's bit out. The device at
	// 0xB6 would answer, so the error can only come from the lock.
	r().set(SWFW, IXGBE_SWFW_PHY0 << IXGBE_SWFW_FW_SHIFT);
	EXPECT_EQ(ixgbe_write_i2c_combined_generic_int(&hw_, 0xB6, 0x1234, 1, true), IXGBE_STATUS_SWFW_SYNC);
	r().set(SWFW, 0);
}

// The vendor identification accepts without the capability bit or the allow flag.
constexpr u32 MAKER = IXGBE_SFF_VENDOR_OUI_MAKER;

TEST_F(IxgbeI2c, SfpIdentification)
{
	// A module refused for its vendor still reports its type: "SR, unknown vendor" gives 5 or 6
	// with PHY type 25 and status -19. One whose codes say nothing gives 0xFFFF. An active cable
	// that is not limiting is the odd one: type 0xFFFF, yet status 0.
	struct Case {
		const char *what;
		Module m;
		// Value for EEPROM word 0x2C; 1 admits modules of any vendor, as `allow` does from the
		// driver's side.
		u16 caps;
		bool allow;
		s32 status;
		// `sfp0` and `sfp1` are the types expected on function 0 and function 1; known types come
		// in pairs one apart.
		u32 sfp0, sfp1, phy_type;
		bool multispeed;
		// Compared for accepted modules only; refused rows carry a 0 that is not checked.
		u64 layer;
	} cases[] = {
		{"SR, maker", {3, 0x10, 0, 0, 0, MAKER}, 0, false, 0, 5, 6, 20, false, 0x40},
		{"LR, 0x00176A", {3, 0x20, 0, 0, 0, 0x00176A}, 0, false, -19, 5, 6, 25, false, 0},
		{"SR, unknown vendor", {3, 0x10, 0, 0, 0, 0x123456}, 0, false, -19, 5, 6, 25, false, 0},
		{"SR, unknown vendor, any module", {3, 0x10, 0, 0, 0, 0x123456}, 1, false, 0, 5, 6, 19, false, 0x40},
		{"SR, unknown vendor, allowed", {3, 0x10, 0, 0, 0, 0x123456}, 0, true, 0, 5, 6, 19, false, 0x40},
		{"passive, any vendor", {3, 0, 0, 0x04, 0, 0x123456}, 0, false, 0, 3, 4, 14, false, 0x8},
		{"passive, 0x004076", {3, 0, 0, 0x04, 0, 0x004076}, 0, false, 0, 3, 4, 13, false, 0x8},
		{"active, limiting, 0x009065", {3, 0, 0, 0x08, 0x04, 0x009065}, 0, false, 0, 7, 8, 18, false, 0x2000},
		{"active, other", {3, 0, 0, 0x08, 0x04, 0x123456}, 0, false, 0, 7, 8, 15, false, 0x2000},
		{"active, not limiting", {3, 0, 0, 0x08, 0, 0x123456}, 0, false, 0, 0xFFFF, 0xFFFF, 15, false, 0x2000},
		{"1000BASE-LX", {3, 0, 0x02, 0, 0, 0x123456}, 0, false, 0, 13, 14, 19, false, 0},
		{"1000BASE-T", {3, 0, 0x08, 0, 0, 0x009065}, 0, false, 0, 9, 10, 17, false, 0x2},
		{"1000BASE-SX", {3, 0, 0x01, 0, 0, MAKER}, 0, false, 0, 11, 12, 20, false, 0x4000},
		{"SX + SR", {3, 0x10, 0x01, 0, 0, MAKER}, 0, false, 0, 5, 6, 20, true, 0x40},
		{"LX + LR", {3, 0x20, 0x02, 0, 0, MAKER}, 0, false, 0, 5, 6, 20, true, 0x10},
		{"no codes", {3, 0, 0, 0, 0, MAKER}, 0, false, -19, 0xFFFF, 0xFFFF, 25, false, 0},
		{"not an SFP", {0x0D, 0x10, 0, 0, 0, MAKER}, 0, false, -19, 0xFFFF, 0xFFFF, 25, false, 0},
	};
	for (u8 lan : {0, 1}) {
		for (const Case &c : cases) {
			make(0x10FB, PINS_82599, lan);
			load(c.m);
			words_[0x2C] = c.caps;
			hw_.allow_unsupported_sfp = c.allow;
			EXPECT_EQ(ixgbe_identify_module_generic(&hw_), c.status) << c.what;
			EXPECT_EQ(hw_.phy.sfp_type, lan ? c.sfp1 : c.sfp0) << c.what << " lan " << int(lan);
			EXPECT_EQ(hw_.phy.type, c.phy_type) << c.what;
			EXPECT_EQ(bool(hw_.phy.multispeed_fiber), c.multispeed) << c.what;
			// Set-up is wanted once a type is known, even if the vendor is then refused; the
			// 0xFFFF rows must leave it off.
			EXPECT_EQ(bool(hw_.phy.sfp_setup_needed), hw_.phy.sfp_type != 0xFFFF) << c.what;
			if (c.status == 0) {
				EXPECT_EQ(ixgbe_get_supported_phy_sfp_layer_generic(&hw_), c.layer) << c.what;
			}
		}
	}

	/* A non-passive 0x004076 module leaves the PHY type as it was. */
	make(0x10FB, PINS_82599);
	load({3, 0x10, 0, 0, 0, 0x004076});
	hw_.allow_unsupported_sfp = true;
	hw_.phy.type = IXGBE_PHY_TYPE_SFP_OTHER;
	EXPECT_EQ(ixgbe_identify_sfp_module_generic(&hw_), 0);
	EXPECT_EQ(hw_.phy.type, (u32)IXGBE_PHY_TYPE_SFP_OTHER);

	/* No module: the absent path, 10 attempts of the presence probe. */
	make(0x10FB, PINS_82599);
	bus_->detach(0xA0);
	// Type and id start out non-zero, so the zeros expected below prove that the absent path
	// clears them.
	hw_.phy.type = IXGBE_PHY_TYPE_SFP_MAKER;
	hw_.phy.id = 3;
	EXPECT_EQ(ixgbe_identify_module_generic(&hw_), IXGBE_STATUS_SFP_NOT_PRESENT);
	EXPECT_EQ(hw_.phy.sfp_type, 0xFFFEu);
	EXPECT_EQ(hw_.phy.type, 0u);
	EXPECT_EQ(hw_.phy.id, 0u);
	EXPECT_EQ(ixgbe_get_supported_phy_sfp_layer_generic(&hw_), 0u);

	/* An NL PHY keeps its type and id, present module or not. */
	hw_.phy.type = IXGBE_PHY_TYPE_NL;
	// The bus is still without a module from the step above. This PHY's identity is its own and
	// not the module's, so neither outcome may erase it.
	hw_.phy.id = 0x03429050;
	EXPECT_EQ(ixgbe_identify_module_generic(&hw_), IXGBE_STATUS_SFP_NOT_PRESENT);
	EXPECT_EQ(hw_.phy.type, (u32)IXGBE_PHY_TYPE_NL);
	EXPECT_EQ(hw_.phy.id, 0x03429050u);
	bus_->attach(0xA0, mem_);
	load({3, 0x10, 0, 0, 0, 0x123456});
	EXPECT_EQ(ixgbe_identify_module_generic(&hw_), IXGBE_STATUS_SFP_NOT_SUPPORTED)
		<< "no vendor read, still refused";
	// Set again because a refusal can replace the type, as the refused rows above show with 25.
	hw_.phy.type = IXGBE_PHY_TYPE_NL;
	words_[0x2C] = 1;
	EXPECT_EQ(ixgbe_identify_module_generic(&hw_), 0);
	EXPECT_EQ(hw_.phy.type, (u32)IXGBE_PHY_TYPE_NL);
	EXPECT_EQ(hw_.phy.id, 0x03429050u);

	/* The module pulled between two reads: the absent path. */
	make(0x10FB, PINS_82599);
	load({3, 0x10, 0, 0, 0, MAKER});
	// The module answers at first and then goes silent, so identification is already under way
	// when a read fails. The result must match an empty cage, with no half-read type left behind.
	mem_->vanish_after = 2;
	EXPECT_EQ(ixgbe_identify_module_generic(&hw_), IXGBE_STATUS_SFP_NOT_PRESENT);
	EXPECT_EQ(hw_.phy.sfp_type, 0xFFFEu);
	EXPECT_EQ(hw_.phy.type, 0u);
	EXPECT_EQ(hw_.phy.id, 0u);

	/* Not a pluggable port. */
	make(0x10F8, PINS_82599);
	// The memory is still attached at 0xA0, so "not present" follows from the media type and not
	// from a silent bus.
	EXPECT_EQ(ixgbe_identify_module_generic(&hw_), IXGBE_STATUS_SFP_NOT_PRESENT);
	EXPECT_EQ(ixgbe_identify_sfp_module_generic(&hw_), IXGBE_STATUS_SFP_NOT_PRESENT);
	EXPECT_EQ(hw_.phy.sfp_type, 0xFFFEu);
}

TEST_F(IxgbeI2c, QsfpIdentification)
{
	// The rows with nine values also set connector, length and tech. {0x23, 5, 0x00} counts as an
	// active cable; changing tech to 0x10 or the length to 0 makes the same module unsupported, so
	// all three conditions are needed.
	struct Case {
		const char *what;
		Module m;
		bool allow;
		s32 status;
		u32 sfp0, sfp1, phy_type;
		bool multispeed;
		u64 layer;
	} cases[] = {
		{"CR4", {0x0D, 0x08, 0, 0, 0, MAKER}, false, 0, 3, 4, 21, false, 0x8},
		{"SR, maker", {0x0D, 0x10, 0, 0, 0, MAKER}, false, 0, 5, 6, 23, false, 0x40},
		{"LR, other", {0x0D, 0x20, 0, 0, 0, 0x123456}, false, -19, 5, 6, 25, false, 0},
		{"LR, other, allowed", {0x0D, 0x20, 0, 0, 0, 0x123456}, true, 0, 5, 6, 24, false, 0x10},
		{"active", {0x0D, 0x01, 0, 0, 0, 0x123456}, false, 0, 7, 8, 22, false, 0x2000},
		{"active optical", {0x0D, 0, 0, 0, 0, 0x123456, 0x23, 5, 0x00}, false, 0, 7, 8, 22, false, 0x2000},
		{"optical, not VCSEL", {0x0D, 0, 0, 0, 0, 0x123456, 0x23, 5, 0x10}, false, -19, 0xFFFF, 0xFFFF, 25,
		 false, 0},
		{"no length", {0x0D, 0, 0, 0, 0, 0x123456, 0x23, 0, 0x00}, false, -19, 0xFFFF, 0xFFFF, 25, false, 0},
		{"SX + SR", {0x0D, 0x10, 0x01, 0, 0, MAKER}, false, 0, 5, 6, 23, true, 0x40},
		{"LX + LR", {0x0D, 0x20, 0x02, 0, 0, MAKER}, false, 0, 5, 6, 23, true, 0x10},
		{"not a QSFP", {0x03, 0x10, 0, 0, 0, MAKER}, false, -19, 0xFFFF, 0xFFFF, 25, false, 0},
	};
	for (u8 lan : {0, 1}) {
		for (const Case &c : cases) {
			make(0x1558, PINS_82599, lan);
			hw_.phy.qsfp_shared_i2c = false; /* the bus itself here; the grant is the 82599's */
			// Must follow make(), which clears hw_ and has the ops filled in anew.
			hw_.phy.ops.read_i2c_byte = ixgbe_read_i2c_byte_generic;
			load(c.m, true);
			hw_.allow_unsupported_sfp = c.allow;
			EXPECT_EQ(ixgbe_identify_module_generic(&hw_), c.status) << c.what;
			EXPECT_EQ(hw_.phy.sfp_type, lan ? c.sfp1 : c.sfp0) << c.what;
			EXPECT_EQ(hw_.phy.type, c.phy_type) << c.what;
			EXPECT_EQ(bool(hw_.phy.multispeed_fiber), c.multispeed) << c.what;
			if (c.status == 0) {
				EXPECT_EQ(ixgbe_get_supported_phy_sfp_layer_generic(&hw_), c.layer) << c.what;
			}
		}
	}
	make(0x1558, PINS_82599);
	hw_.phy.ops.read_i2c_byte = ixgbe_read_i2c_byte_generic;
	bus_->detach(0xA0);
	EXPECT_EQ(ixgbe_identify_qsfp_module_generic(&hw_), IXGBE_STATUS_SFP_NOT_PRESENT);
	EXPECT_EQ(hw_.phy.sfp_type, 0xFFFEu);
}

TEST_F(IxgbeI2c, InitSequenceLookup)
{
	make(0x10FB, PINS_82599);
	// Word 0x2B points at 0x80 and the pairs start one word later, at 0x81. Each pair is a module
	// id and a data address: id 3 at 0x81, 5 at 0x83, 6 at 0x85, 4 at 0x87, and the end word at
	// 0x89.
	words_[0x2B] = 0x80;
	const u16 list[] = {3, 0xA0, 5, 0xB0, 6, 0xC0, 4, 0xFFFF, 0xFFFF};
	for (size_t i = 0; i < sizeof(list) / sizeof(list[0]); i++)
		words_[0x81 + i] = list[i];
	// The list has few ids, so several types share one: 5, 7, 9, 11 and 13 look up id 5, while 8
	// and 14 look up id 6. Types 3 and 4 use their own ids.
	struct Case {
		u32 sfp_type;
		s32 status;
		u16 data;
	} cases[] = {
		{5, 0, 0xB0}, {13, 0, 0xB0}, {11, 0, 0xB0}, {9, 0, 0xB0}, {7, 0, 0xB0}, {14, 0, 0xC0}, {8, 0, 0xC0},
		{3, 0, 0xA0}, {4, -19, 0} /* a data address of 0xFFFF */, {0xFFFF, -19, 0}, {0xFFFE, -20, 0},
	};
	for (const Case &c : cases) {
		hw_.phy.sfp_type = c.sfp_type;
		u16 list_offset = 0, data = 0;
		EXPECT_EQ(ixgbe_get_sfp_init_sequence_offsets(&hw_, &list_offset, &data), c.status) << c.sfp_type;
		if (c.status == 0) {
			EXPECT_EQ(data, c.data) << c.sfp_type;
		}
	}
	u16 list_offset = 0, data = 0;
	hw_.phy.sfp_type = 12; /* id 6 */
	// Overwrites the id word of the third pair, so the search stops there before it can match id
	// 6.
	words_[0x85] = 0xFFFF;
	EXPECT_EQ(ixgbe_get_sfp_init_sequence_offsets(&hw_, &list_offset, &data), IXGBE_STATUS_SFP_NOT_SUPPORTED)
		<< "the list ends first";
	// An end word in the first place makes the list empty.
	words_[0x81] = 0xFFFF;
	hw_.phy.sfp_type = 5;
	EXPECT_EQ(ixgbe_get_sfp_init_sequence_offsets(&hw_, &list_offset, &data), IXGBE_STATUS_SFP_NOT_SUPPORTED);
	// Both a zero and an erased pointer mean there is no list, which is a different status from a
	// list without the module.
	for (u16 ptr : {u16(0), u16(0xFFFF)}) {
		words_[0x2B] = ptr;
		EXPECT_EQ(ixgbe_get_sfp_init_sequence_offsets(&hw_, &list_offset, &data), IXGBE_STATUS_SFP_NO_INIT_SEQ);
	}
	/* A list without its end word that runs off the image: a read failure. */
	words_[0x2B] = 0xF0;
	// The ids lie at 0xF1, 0xF3 and so on up to 0xFF, and 0x77 matches none of them. The next
	// would be at 0x101, past the 256-word image, so the EEPROM read fails and ends the walk.
	for (u16 i = 0xF1; i < 256; i++)
		words_[i] = 0x0077;
	EXPECT_EQ(ixgbe_get_sfp_init_sequence_offsets(&hw_, &list_offset, &data), IXGBE_STATUS_PHY);
	// Only the device id is changed, not the MAC set-up. Word 0x2B still leads to the endless
	// list, so getting "not supported" instead of IXGBE_STATUS_PHY shows this pair is refused
	// before the list is walked.
	hw_.device_id = 0x10E1;
	hw_.phy.sfp_type = 0;
	EXPECT_EQ(ixgbe_get_sfp_init_sequence_offsets(&hw_, &list_offset, &data), IXGBE_STATUS_SFP_NOT_SUPPORTED);
}

} // namespace
