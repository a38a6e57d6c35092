/*
 * The 82575 family's paths to hardware that is not modelled, on register
 * fakes: the i210/i211 iNVM records and version, an SGMII PHY found over
 * the I2C command interface (a scripted fake), and the bit-banged I2C
 * master against an EEPROM on the model kit's two-wire bus over the pin
 * register.
 */
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "e1000_82575.h"
#include "e1000_82575_nvm.h"
#include "e1000_82575_regs.h"
#include "e1000_api.h"
#include "e1000_i210.h"
#include "e1000_nvm.h"
#include "e1000_phy.h"
#include "model_clock.h"
#include "model_i2c.h"
#include "model_script.h"

namespace {

using ovx::model::RegFile;
using ovx::model::RegWindow;
using ovx::model::Script;
using ovx::model::ScriptStep;

// Builds a driver record over the window's fake registers; the record keeps a view of w, so w must
// outlive it. Failures are reported with EXPECT because the fatal ASSERT macros need a function
// returning void. The semaphore hooks are set last so that they override whatever
// e1000_setup_init_funcs installed.
e1000_hw record(RegWindow &w, u16 device_id)
{
	e1000_hw hw = {};
	hw.hw_addr = w.view();
	hw.vendor_id = 0x8086;
	hw.device_id = device_id;
	hw.subsystem_vendor_id = 0x8086;
	hw.subsystem_device_id = 0x0001;
	EXPECT_EQ(e1000_setup_init_funcs(&hw, false), E1000_SUCCESS);
	hw.mac.ops.acquire_swfw_sync = e1000_acquire_swfw_sync_82575;
	hw.mac.ops.release_swfw_sync = e1000_release_swfw_sync_82575;
	return hw;
}

/* iNVM records */
u32 word_record(u32 word, u32 value) { return 1u | word << 9 | value << 16; }
// The low bits of a dword give the record type: 1 a word, 2 a CSR record, 4 a key. A word record
// adds the word number from bit 9 and the value from bit 16, so word 0x13 with 0x00c2 is
// 0x00c22601.
constexpr u32 CSR_HEADER = 2, RSA_HEADER = 4;

// Writes every slot, with zeros after the given records, so the walk finds an end; entries beyond
// INVM_SIZE are dropped.
void load_invm(RegWindow &w, const std::vector<u32> &dwords)
{
	for (u32 i = 0; i < INVM_SIZE; i++)
		w.regs().set(INVM_DATA(i), i < dwords.size() ? dwords[i] : 0);
}

TEST(E1000Invm, WordAutoloadRecords)
{
	RegWindow w;
	ASSERT_TRUE(w.ok());
	e1000_hw hw = record(w, 0x1539); /* i211: no flash */
	ASSERT_EQ(e1000_init_nvm_params(&hw), E1000_SUCCESS);
	ASSERT_EQ(hw.nvm.type, e1000_nvm_invm);
	// Order matters here: a header's data dwords follow it directly. One follows the CSR header
	// and eight the RSA header, each made to look like a valid word record, so a walk that skips
	// too few would return 0xdead or 0xbeef.
	std::vector<u32> invm = {
		word_record(0x00, 0x1b00), word_record(0x02, 0x0d0c),
		CSR_HEADER,                word_record(0x13, 0xdead), /* the CSR record's data dword */
		RSA_HEADER,
	};
	for (int i = 0; i < 8; i++)
		invm.push_back(word_record(0x1c, 0xbeef)); /* the key's data dwords */
	invm.push_back(word_record(0x13, 0x00c2));
	invm.push_back(word_record(0x04, 0x0000));
	invm.push_back(0); /* uninitialised: the end */
	// Lies behind the zero dword, so 0x7777 would show up only if the walk ran past the end.
	invm.push_back(word_record(0x1f, 0x7777));
	load_invm(w, invm);

	struct Case {
		const char *what;
		u16 offset, want;
	} cases[] = {
		{"a record behind CSR data that looks like one", 0x13, 0x00c2},
		{"key data is skipped: the default", 0x1c, 0x0184},
		{"a record after the end is not read: the default", 0x1f, 0x200c},
		{"no record: the default", 0x0f, 0x7243},
		{"a recorded LED word", 0x04, 0x0000},
		{"device id from the record", 0x0d, 0x1539},
		{"vendor id", 0x0e, 0x8086},
		{"subsystem device id", 0x0b, 0x0001},
		{"any other word", 0x30, 0xffff},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// Preset to a value no case expects, so a read that reports success without storing
		// anything fails.
		u16 v = 0x5555;
		EXPECT_EQ(e1000_read_nvm(&hw, c.offset, 1, &v), E1000_SUCCESS);
		EXPECT_EQ(v, c.want);
	}

	// Words 0 and 2 have records and word 1 has none: the call fails, yet both found words are
	// stored. The fourth element is a guard beyond the requested count.
	u16 mac[4] = {0x5555, 0x5555, 0x5555, 0x5555};
	EXPECT_EQ(e1000_read_nvm(&hw, 0, 3, mac), E1000_ERR_INVM_NOT_FOUND) << "word 1 has no record";
	EXPECT_EQ(mac[0], 0x1b00);
	EXPECT_EQ(mac[2], 0x0d0c) << "the words found are still filled";
	EXPECT_EQ(mac[3], 0x5555);
	// Set again because the failed three-word read makes no promise about this element.
	mac[1] = 0x5555;
	EXPECT_EQ(e1000_read_nvm(&hw, 0, 1, mac), E1000_SUCCESS) << "only the word asked for";
	EXPECT_EQ(mac[1], 0x5555) << "nothing written past the caller's count";

	// Word 0x04 was loaded as an explicit zero, so the read succeeds with 0 and the default
	// replaces it.
	u16 led = 0;
	EXPECT_EQ(e1000_valid_led_default_i210(&hw, &led), E1000_SUCCESS);
	EXPECT_EQ(led, 0x0819) << "a zero LED word means the copper default";
	u16 word = 0x1234;
	EXPECT_EQ(e1000_write_nvm(&hw, 0x10, 1, &word), E1000_SUCCESS) << "one-time memory: writes do nothing";
	EXPECT_EQ(e1000_validate_nvm_checksum(&hw), E1000_SUCCESS);
}

TEST(E1000Invm, Version)
{
	RegWindow w;
	e1000_hw hw = record(w, 0x1539);
	std::vector<u32> invm(INVM_SIZE, 0);
	// The version sits from bit 3, major in the high nibble and minor in the low one, and the
	// image type from bit 23: 0x118 + 0x02800000 = 0x02800118.
	invm[61] = 0x23u << 3 | 5u << 23; /* version 2.3, image type 5, in the last record slot */
	load_invm(w, invm);
	e1000_fw_version fw = {};
	EXPECT_EQ(e1000_read_invm_version(&hw, &fw), E1000_SUCCESS);
	EXPECT_EQ(fw.invm_major, 2);
	EXPECT_EQ(fw.invm_minor, 3);
	EXPECT_EQ(fw.invm_img_type, 5);

	/* Without flash the version comes from the iNVM and there is no PBA block. */
	e1000_fw_version all = {};
	e1000_get_fw_version(&hw, &all);
	EXPECT_EQ(all.invm_major, 2);
	EXPECT_EQ(all.invm_minor, 3);
	u8 pba[11];
	EXPECT_EQ(e1000_read_pba_string(&hw, pba, sizeof(pba)), E1000_ERR_PBA_SECTION);
}

/* SGMII over the I2C command interface */

constexpr u32 I2C_READY = 0x20000000, I2C_ERROR = 0x80000000, I2C_OP_READ = 0x08000000;

// Register from bit 16, PHY address from bit 24: register 2 at address 5 gives 0x0d020000.
u32 i2ccmd_read(u32 addr, u32 reg) { return reg << 16 | addr << 24 | I2C_OP_READ; }
// The data register carries the two bytes swapped, so 0x0141 becomes 0x4101; the inner cast drops
// the bits shifted above 16.
u32 i2c_data(u16 v) { return u32(u16(v << 8 | v >> 8)); }

TEST(E1000Sgmii, PhyFoundOverI2c)
{
	ovx::model::VirtualClock clock;
	RegWindow w;
	e1000_hw hw = record(w, 0x10C9); /* 82576 */
	hw.phy.media_type = e1000_media_type_copper;
	hw.dev_spec._82575.sgmii_active = true;
	constexpr u32 CAGE_OFF = DEV_CTRL_EXT_SDP3_DATA;
	// The I2C enable is written first with the cage bit still set, then the cage bit is cleared,
	// and the wait must come before the first command.
	std::vector<ScriptStep> steps = {
		ScriptStep::read(DEV_CTRL_EXT, 0, 0),
		ScriptStep::write(DEV_CTRL_EXT, CAGE_OFF | DEV_CTRL_EXT_I2C_ENA),
		ScriptStep::read(DEV_CTRL_EXT, 0, 0),
		ScriptStep::write(DEV_CTRL_EXT, DEV_CTRL_EXT_I2C_ENA), /* the cage powered */
		ScriptStep::delay(300000),
	};
	// Addresses 1 to 4 complete with the error bit, which makes the scan move on instead of giving
	// up.
	for (u32 addr = 1; addr <= 4; addr++) {
		steps.push_back(ScriptStep::write(I2C_CMD, i2ccmd_read(addr, PHY_ID1)));
		steps.push_back(ScriptStep::read(I2C_CMD, I2C_READY | I2C_ERROR));
	}
	// Address 5 is read three times: once by the scan, then both ID halves once the address is
	// settled. The low nibble of 0x0cc2 becomes the revision, leaving 0x01410cc0 as the ID.
	for (u32 reg : {PHY_ID1, PHY_ID1, PHY_ID2}) {
		steps.push_back(ScriptStep::write(I2C_CMD, i2ccmd_read(5, reg)));
		steps.push_back(ScriptStep::read(I2C_CMD, I2C_READY | i2c_data(reg == PHY_ID1 ? 0x0141 : 0x0cc2)));
	}
	// Only the cage bit returns to its earlier state; the I2C enable stays set.
	steps.push_back(ScriptStep::write(DEV_CTRL_EXT, CAGE_OFF | DEV_CTRL_EXT_I2C_ENA)); /* as it was */
	Script script(w.regs(), steps);
	// The expected writes carry CAGE_OFF because the driver modifies what it reads, so the
	// register has to hold it before the call.
	w.regs().set(DEV_CTRL_EXT, CAGE_OFF);

	EXPECT_EQ(e1000_init_phy_params(&hw), E1000_SUCCESS);
	EXPECT_TRUE(script.done()) << script.report();
	EXPECT_EQ(hw.phy.addr, 5u);
	EXPECT_EQ(hw.phy.id, 0x01410cc0u);
	EXPECT_EQ(hw.phy.revision, 2u);
	EXPECT_EQ(hw.phy.type, e1000_phy_m88);
	EXPECT_EQ(hw.phy.ops.read_reg, e1000_read_phy_reg_sgmii_82575);
	EXPECT_EQ(hw.phy.ops.reset, e1000_phy_hw_reset_sgmii_82575);
	EXPECT_EQ(hw.phy.ops.get_cable_length, e1000_get_cable_length_m88);
	EXPECT_EQ(w.regs().get(SWFW_SYNC), 0u) << "each access gave the PHY resource back";
}

TEST(E1000Sgmii, NoPhyAnswersAndRegisterBound)
{
	ovx::model::VirtualClock clock;
	RegWindow w;
	e1000_hw hw = record(w, 0x10C9);
	hw.phy.media_type = e1000_media_type_copper;
	hw.dev_spec._82575.sgmii_active = true;
	std::vector<ScriptStep> steps;
	// Each command completes without error but returns 0xffff, which is no acceptable ID, so all
	// seven addresses are tried. Only I2C_CMD is scripted here; the cage bit is judged by its
	// final value.
	for (u32 addr = 1; addr <= 7; addr++) {
		steps.push_back(ScriptStep::write(I2C_CMD, i2ccmd_read(addr, PHY_ID1)));
		steps.push_back(ScriptStep::read(I2C_CMD, I2C_READY | i2c_data(0xffff)));
	}
	Script script(w.regs(), steps);
	w.regs().set(DEV_CTRL_EXT, DEV_CTRL_EXT_SDP3_DATA);
	EXPECT_EQ(e1000_init_phy_params(&hw), E1000_ERR_PHY);
	EXPECT_TRUE(script.done()) << script.report();
	EXPECT_EQ(hw.phy.addr, 0u);
	EXPECT_EQ(w.regs().get(DEV_CTRL_EXT), DEV_CTRL_EXT_SDP3_DATA | DEV_CTRL_EXT_I2C_ENA) << "the cage off again";

	// Register 256 is the first one out of range. Equal access counts prove that neither call
	// reached the hardware, not even SWFW_SYNC.
	const uint64_t accesses = w.regs().reads() + w.regs().writes();
	u16 v;
	EXPECT_EQ(e1000_read_phy_reg_sgmii_82575(&hw, 256, &v), E1000_ERR_PARAM);
	EXPECT_EQ(e1000_write_phy_reg_sgmii_82575(&hw, 256, 0), E1000_ERR_PARAM);
	EXPECT_EQ(w.regs().reads() + w.regs().writes(), accesses) << "refused before the semaphore";
}

/* A clause-22 PHY with paged registers and the MMD window of registers 13/14. */
struct FakePhy {
	std::map<u32, u16> regs;            /* page << 8 | register */
	std::map<u32, u16> mmd;             /* device << 16 | register */
	u16 page = 0, mmd_ctl = 0, mmd_addr = 0;
	// The register hooks are plain function pointers without a context argument, so they find
	// their PHY here. It is null until a test sets it, and must point to a live object whenever a
	// hook runs.
	static FakePhy *current;
	// Register 14 returns data when bit 0x4000 of the control word is set, otherwise the latched
	// address. Entries never written read as 0, since the map lookup creates them.
	static s32 read(e1000_hw *, u32 reg, u16 *v)
	{
		FakePhy &p = *current;
		if (reg == 14)
			*v = (p.mmd_ctl & 0x4000) ? p.mmd[u32(p.mmd_ctl & 0x1f) << 16 | p.mmd_addr] : p.mmd_addr;
		else
			*v = p.regs[u32(p.page) << 8 | reg];
		return E1000_SUCCESS;
	}
	// An MMD write takes four steps: 13 = 0x0007, 14 = 0x003c, 13 = 0x4007, 14 = data, which ends
	// up under key 0x7003c. The address does not advance after an access.
	static s32 write(e1000_hw *, u32 reg, u16 v)
	{
		FakePhy &p = *current;
		if (reg == 22)
			p.page = v;
		else if (reg == 13)
			p.mmd_ctl = v;
		else if (reg == 14 && (p.mmd_ctl & 0x4000))
			p.mmd[u32(p.mmd_ctl & 0x1f) << 16 | p.mmd_addr] = v;
		else if (reg == 14)
			p.mmd_addr = v;
		else
			p.regs[u32(p.page) << 8 | reg] = v;
		return E1000_SUCCESS;
	}
};
FakePhy *FakePhy::current;

TEST(E1000Eee, I354CopperPhysThroughTheMmdWindow)
{
	RegWindow w;
	e1000_hw hw = record(w, 0x1F40); /* i354 */
	FakePhy phy;
	FakePhy::current = &phy;
	// The hooks and the ID are set by hand, so no PHY detection runs in this test.
	hw.phy.ops.read_reg = FakePhy::read;
	hw.phy.ops.write_reg = FakePhy::write;
	hw.phy.media_type = e1000_media_type_copper;
	hw.phy.id = 0x01410ea0;
	constexpr u32 EEE_ADV = 7u << 16 | 0x3c, PCS_STATUS = 3u << 16 | 0x01;
	// A bit unrelated to the advertisement, there to show that the register is modified and not
	// overwritten.
	phy.mmd[EEE_ADV] = 0x0100;

	ASSERT_EQ(e1000_set_eee_i354(&hw, true, false), E1000_SUCCESS);
	EXPECT_EQ(phy.mmd[EEE_ADV], 0x0104) << "1 Gb/s advertised, the other bits kept";
	EXPECT_EQ(phy.regs[18u << 8 | 0] & 1, 1) << "EEE enabled on page 18";
	EXPECT_EQ(phy.page, 0) << "back on page 0";
	EXPECT_EQ(phy.mmd_ctl, 0) << "the MMD window closed";
	// The off switch wins over both true arguments: 0x0104 goes back to 0x0100.
	hw.dev_spec._82575.eee_off = true;
	ASSERT_EQ(e1000_set_eee_i354(&hw, true, true), E1000_SUCCESS);
	EXPECT_EQ(phy.mmd[EEE_ADV], 0x0100);

	// Starts true so that the false result has to come from the call; the status register has no
	// entry yet and reads 0.
	bool lpi = true;
	ASSERT_EQ(e1000_get_eee_status_i354(&hw, &lpi), E1000_SUCCESS);
	EXPECT_FALSE(lpi);
	phy.mmd[PCS_STATUS] = 0x0800;
	ASSERT_EQ(e1000_get_eee_status_i354(&hw, &lpi), E1000_SUCCESS);
	EXPECT_TRUE(lpi);

	hw.phy.id = 0x015403a0; /* not one of the two */
	// Both advertisement bits are set, so handling this PHY by mistake would clear them and be
	// noticed.
	phy.mmd[EEE_ADV] = 0x0006;
	hw.dev_spec._82575.eee_off = true;
	EXPECT_EQ(e1000_set_eee_i354(&hw, false, false), E1000_SUCCESS);
	EXPECT_EQ(phy.mmd[EEE_ADV], 0x0006) << "other PHYs are left alone";
}

/* Bit-banged I2C: an EEPROM at 0xa0 on the kit's open-drain bus over I2C_PARAMS. */
struct I2cEeprom {
	// Members are initialised before this body runs, so the memory already exists when it is
	// attached, although it is declared after the bus.
	explicit I2cEeprom(RegFile &r)
	{
		bus.declare(r, I2C_PARAMS, "I2C_PARAMS", I2C_CLK_OE_N | I2C_DATA_OE_N);
		bus.attach(0xa0, mem);
	}
	// Designated initialisers must keep the order in which I2cPins declares its fields.
	ovx::model::I2cBus bus{ovx::model::I2cPins{.clk_in = I2C_CLK_IN,
						    .clk_out = I2C_CLK_OUT,
						    .data_in = I2C_DATA_IN,
						    .data_out = I2C_DATA_OUT,
						    .data_oe_n = I2C_DATA_OE_N,
						    .bb_en = I2C_BB_EN,
						    .clk_oe_n = I2C_CLK_OE_N}};
	// Held here as well so that tests can fill and inspect the bytes without going over the bus.
	std::shared_ptr<ovx::model::I2cMemory> mem = std::make_shared<ovx::model::I2cMemory>(256);
};

TEST(E1000I2cBitBang, ReadAndWriteABytePastANoShow)
{
	ovx::model::VirtualClock clock;
	RegWindow w;
	// Placed on the register before the driver record exists, so the bus sees the driver's
	// accesses from the first one.
	I2cEeprom eeprom(w.regs());
	e1000_hw hw = record(w, 0x10C9);
	e1000_set_i2c_bb(&hw);
	EXPECT_EQ(w.regs().get(I2C_PARAMS) & I2C_BB_EN, I2C_BB_EN);
	eeprom.mem->mem[6] = 0x08; /* compliance: 1000BASE-T */

	u8 v = 0;
	ASSERT_EQ(e1000_read_i2c_byte_generic(&hw, 6, 0xa0, &v), E1000_SUCCESS);
	EXPECT_EQ(v, 0x08);
	ASSERT_EQ(e1000_write_i2c_byte_generic(&hw, 0x7f, 0xa0, 0x5a), E1000_SUCCESS);
	EXPECT_EQ(eeprom.mem->mem[0x7f], 0x5a);
	ASSERT_EQ(e1000_read_i2c_byte_generic(&hw, 0x7f, 0xa0, &v), E1000_SUCCESS);
	EXPECT_EQ(v, 0x5a);
	EXPECT_EQ(w.regs().get(SWFW_SYNC), 0u);
	EXPECT_EQ(eeprom.bus.races, 0u) << "every data change settles before a clock edge";

	/* A slave that never acknowledges: nine attempts, each with a bus clear and 100 ms. */
	eeprom.bus.nack.insert(0xa0);
	// The transfers above have already counted stops and clears, so the checks below compare
	// differences.
	const unsigned stops = eeprom.bus.stops, clears = eeprom.bus.bus_clears;
	const uint64_t t0 = clock.now_us();
	EXPECT_EQ(e1000_read_i2c_byte_generic(&hw, 6, 0xa0, &v), E1000_ERR_I2C);
	const uint64_t spent = clock.now_us() - t0;
	// Nine waits of 100 ms make 900000 us; the upper limit leaves less than one more wait for all
	// the bit timing.
	EXPECT_GE(spent, 9 * 100000u);
	EXPECT_LT(spent, 10 * 100000u);
	EXPECT_EQ(eeprom.bus.stops - stops, 9u) << "one bus clear per attempt";
	EXPECT_EQ(eeprom.bus.bus_clears - clears, 9u) << "nine pulses with the data line high each time";
	EXPECT_EQ(w.regs().get(SWFW_SYNC), 0u) << "the resource given back each time";
	EXPECT_EQ(e1000_write_i2c_byte_generic(&hw, 6, 0xa0, 1), E1000_ERR_I2C);
	// Measured from the same baseline: nine from the read plus one, so a write is tried once and
	// not repeated.
	EXPECT_EQ(eeprom.bus.stops - stops, 10u) << "a failed write clears the bus too";

	/* Firmware holds the PHY 0 resource: the byte routines never touch the bus. */
	w.regs().set(SWFW_SYNC, u32(E1000_SWFW_PHY0_SM) << 16);
	// Counters restart at zero, so any start or stop condition from here on belongs to the refused
	// read. The upper half of SWFW_SYNC holds the firmware's claims, hence the shift by 16.
	eeprom.bus.clear_counters();
	EXPECT_EQ(e1000_read_i2c_byte_generic(&hw, 6, 0xa0, &v), E1000_ERR_SWFW_SYNC);
	EXPECT_EQ(eeprom.bus.starts + eeprom.bus.stops, 0u) << "no bus activity";
	w.regs().set(SWFW_SYNC, 0);
}

} // namespace
