/*
 * The 10 GbE layer's tables without a device model: device id to MAC type
 * and register table, the shared-code set-up, the empty-slot answers and
 * extra rules of the dispatchers, the multicast hash, part-number text,
 * the driver-version checksum, flow-control negotiation, packet-buffer
 * sizing, the LAN id and the link/activity LED.
 */
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "model_clock.h"
#include "model_script.h"

namespace {

using ovx::model::RegWindow;

// One controller family: the type and register table that detection must give for the device ids
// listed with it.
struct IdRow {
	ixgbe_mac_type type;
	// Compared by address, so a different table with equal contents would still not match.
	const ixgbe_mvals *mvals;
	std::vector<u16> ids;
};

/* The controller list as the detection table gives it. */
const std::vector<IdRow> &id_rows()
{
	// Static storage keeps the rows at fixed addresses for the whole run, which lets the test
	// below hold pointers to them in its map.
	static const std::vector<IdRow> rows = {
		{IXGBE_MAC_82598, &ixgbe_mvals_base,
		 {0x10B6, 0x10C6, 0x10C7, 0x10C8, 0x10DB, 0x10DD, 0x10E1, 0x10EC, 0x10F1, 0x10F4, 0x1508, 0x150B}},
		{IXGBE_MAC_82599, &ixgbe_mvals_base,
		 {0x10F7, 0x10F8, 0x10F9, 0x10FB, 0x10FC, 0x1507, 0x1514, 0x1517, 0x151C, 0x1529, 0x152A, 0x154A,
		  0x154D, 0x154F, 0x1557, 0x1558}},
		{IXGBE_MAC_82599_VF, &ixgbe_mvals_base, {0x10ED, 0x152E}},
		{IXGBE_MAC_X540, &ixgbe_mvals_X540, {0x1528, 0x1560}},
		{IXGBE_MAC_X540_VF, &ixgbe_mvals_X540, {0x1515, 0x1530}},
		{IXGBE_MAC_X550, &ixgbe_mvals_X550, {0x1563, 0x15D1}},
		{IXGBE_MAC_X550_VF, &ixgbe_mvals_X550, {0x1564, 0x1565}},
		{IXGBE_MAC_X550EM_X, &ixgbe_mvals_X550EM_x, {0x15AA, 0x15AB, 0x15AC, 0x15AD, 0x15AE, 0x15B0}},
		{IXGBE_MAC_X550EM_X_VF, &ixgbe_mvals_X550EM_x, {0x15A8, 0x15A9}},
		{IXGBE_MAC_X550EM_A, &ixgbe_mvals_X550EM_a,
		 {0x15C2, 0x15C3, 0x15C4, 0x15C6, 0x15C7, 0x15C8, 0x15CA, 0x15CC, 0x15CE, 0x15E4, 0x15E5}},
		{IXGBE_MAC_X550EM_A_VF, &ixgbe_mvals_X550EM_a, {0x15B4, 0x15C5}},
	};
	return rows;
}

TEST(IxgbeMacType, EveryDeviceIdAndNoOther)
{
	// Turns the rows round to id-to-row, so that an id that is missing here is one detection has
	// to reject.
	std::map<u16, const IdRow *> want;
	for (const IdRow &r : id_rows())
		for (u16 id : r.ids)
			want[id] = &r;
	// A device id entered in two rows would overwrite its earlier entry and bring the size below
	// the 59 ids listed, so this catches duplicates as well as omissions.
	ASSERT_EQ(want.size(), 59u);
	// An address that belongs to no real table: if it is still in hw.mvals after the call, the
	// field was not written.
	const ixgbe_mvals sentinel = {};
	// The counter is wider than an id on purpose: a u16 would wrap from 0xFFFF to 0 and the loop
	// would not end.
	for (u32 id = 0; id <= 0xFFFF; id++) {
		ixgbe_hw hw = {};
		hw.vendor_id = 0x8086;
		hw.device_id = u16(id);
		// A non-zero preset makes "left alone" distinguishable from "reset to unknown" for the
		// rejected ids.
		hw.mac.type = IXGBE_MAC_X550EM_A_VF;
		hw.mvals = &sentinel;
		const s32 ret = ixgbe_set_mac_type(&hw);
		const auto it = want.find(u16(id));
		if (it == want.end()) {
			ASSERT_EQ(ret, IXGBE_STATUS_DEVICE_NOT_SUPPORTED) << std::hex << id;
			ASSERT_EQ(hw.mac.type, IXGBE_MAC_X550EM_A_VF) << "type unchanged, " << std::hex << id;
			ASSERT_EQ(hw.mvals, &ixgbe_mvals_base) << "base table before the id is examined, " << std::hex << id;
		} else {
			ASSERT_EQ(ret, 0) << std::hex << id;
			ASSERT_EQ(hw.mac.type, it->second->type) << std::hex << id;
			ASSERT_EQ(hw.mvals, it->second->mvals) << std::hex << id;
		}
	}
	ixgbe_hw foreign = {};
	// 0x10FB is a listed 82599 id, so the vendor alone can be the cause of the rejection. Unlike
	// an unknown id from the right vendor, which gets the base table, this case must return before
	// the table pointer is written.
	foreign.vendor_id = 0x10EC;
	foreign.device_id = 0x10FB;
	foreign.mvals = &sentinel;
	EXPECT_EQ(ixgbe_set_mac_type(&foreign), IXGBE_STATUS_DEVICE_NOT_SUPPORTED);
	EXPECT_EQ(foreign.mvals, &sentinel) << "another vendor touches neither field";
	EXPECT_EQ(foreign.mac.type, IXGBE_MAC_UNKNOWN);

	/* Code compares types by order. */
	EXPECT_EQ(IXGBE_MAC_X540_VF, 5);
	// These numbers pin the enumerations: inserting a value in the middle would shift the later
	// ones and change the outcome of range comparisons.
	EXPECT_EQ(IXGBE_MAC_X550EM_A_VF, 11);
	EXPECT_EQ(IXGBE_FC_DEFAULT, 4);
	EXPECT_EQ(IXGBE_MEDIA_CX4, 6);
}

TEST(IxgbeMacType, RegisterTablesMoveForX550EMa)
{
	struct Case {
		const ixgbe_mvals *t;
		u32 eec, func_status, swsm, swfw, fwsm, sdp0_gpien, i2c_clk_in, i2cctl;
	};
	// The rows show where the tables part: X540 differs from the base in the SDP0 bit alone, X550
	// and X550EM_x also move the I2C register and its clock bit, and X550EM_a moves the EEPROM,
	// semaphore and status registers too.
	const Case cases[] = {
		{&ixgbe_mvals_base, 0x10010, 0x10150, 0x10140, 0x10160, 0x10148, 0x1, 0x1, 0x28},
		{&ixgbe_mvals_X540, 0x10010, 0x10150, 0x10140, 0x10160, 0x10148, 0x2, 0x1, 0x28},
		{&ixgbe_mvals_X550, 0x10010, 0x10150, 0x10140, 0x10160, 0x10148, 0x2, 0x4000, 0x15F5C},
		{&ixgbe_mvals_X550EM_x, 0x10010, 0x10150, 0x10140, 0x10160, 0x10148, 0x2, 0x4000, 0x15F5C},
		{&ixgbe_mvals_X550EM_a, 0x15FF8, 0x15FEC, 0x15F70, 0x15F78, 0x15F74, 0x2, 0x4000, 0x15F5C},
	};
	for (const Case &c : cases) {
		// A table is a plain array indexed by the IXGBE_MVALS_ constants, so an entry out of step
		// with those constants shows up here as a wrong offset.
		const u32 *m = c.t->mvals;
		EXPECT_EQ(m[IXGBE_MVALS_EEC], c.eec);
		EXPECT_EQ(m[IXGBE_MVALS_FUNC_STATUS], c.func_status);
		EXPECT_EQ(m[IXGBE_MVALS_SW_SEMAPHORE], c.swsm);
		EXPECT_EQ(m[IXGBE_MVALS_SWFW_SYNC], c.swfw);
		EXPECT_EQ(m[IXGBE_MVALS_FW_STATUS], c.fwsm);
		EXPECT_EQ(m[IXGBE_MVALS_SDP0_GPIEN], c.sdp0_gpien);
		EXPECT_EQ(m[IXGBE_MVALS_I2C_CLK_IN], c.i2c_clk_in);
		EXPECT_EQ(m[IXGBE_MVALS_I2CCTL], c.i2cctl);
	}
}

TEST(IxgbeSharedCode, SetUpOnEveryPath)
{
	RegWindow win;
	ASSERT_TRUE(win.ok());
	struct Case {
		u16 vendor, device;
		// The type held before the call. Detection leaves it alone for an id it rejects, so it
		// still decides which set-up runs, as the last row shows.
		ixgbe_mac_type preset;
		s32 want;
		ixgbe_mac_type type;
	};
	const Case cases[] = {
		{0x8086, 0x10FB, IXGBE_MAC_UNKNOWN, 0, IXGBE_MAC_82599},
		{0x8086, 0x15C5, IXGBE_MAC_UNKNOWN, 0, IXGBE_MAC_X550EM_A_VF},
		{0x8086, 0x1234, IXGBE_MAC_UNKNOWN, IXGBE_STATUS_DEVICE_NOT_SUPPORTED, IXGBE_MAC_UNKNOWN},
		{0x10EC, 0x10FB, IXGBE_MAC_UNKNOWN, IXGBE_STATUS_DEVICE_NOT_SUPPORTED, IXGBE_MAC_UNKNOWN},
		/* A preset type with an unknown id still runs that type's set-up. */
		{0x8086, 0x1234, IXGBE_MAC_82598, 0, IXGBE_MAC_82598},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << std::hex << c.vendor << ":" << c.device);
		ixgbe_hw hw = {};
		hw.reg_base = win.view();
		hw.vendor_id = c.vendor;
		hw.device_id = c.device;
		hw.mac.type = c.preset;
		hw.mvals = &ixgbe_mvals_base; /* a foreign vendor leaves it as the probe had it */
		EXPECT_EQ(ixgbe_init_shared_code(&hw), c.want);
		EXPECT_EQ(hw.mac.type, c.type);
		EXPECT_EQ(hw.mac.max_link_up_time, 90u) << "on every path";
		// Compares two truth values: the slot must be filled when the set-up succeeds and must
		// stay empty when it fails.
		EXPECT_EQ(hw.mac.ops.init_hw != nullptr, c.want == 0);
	}
}

TEST(IxgbeSharedCode, GenericSetUpPicksTheEepromReaders)
{
	RegWindow win;
	ASSERT_TRUE(win.ok());
	for (bool present : {true, false}) {
		// 0x10010 is the EEC offset in the base table, which is why hw.mvals has to point at that
		// table before the set-up runs. The presence bit there chooses between reads through the
		// EERD register and bit-banged ones.
		win.regs().set(0x10010, present ? IXGBE_EEC_PRES : 0);
		ixgbe_hw hw = {};
		hw.reg_base = win.view();
		hw.mvals = &ixgbe_mvals_base;
		/* Slots the set-up must empty or leave. */
		hw.mac.ops.reset_hw = [](ixgbe_hw *) { return 0; };
		hw.mac.ops.set_vfta = [](ixgbe_hw *, u32, u32, bool, bool) { return 0; };
		hw.mac.ops.set_rxpba = [](ixgbe_hw *, int, u32, int) {};
		EXPECT_EQ(ixgbe_init_ops_generic(&hw), 0);
		EXPECT_EQ(hw.eeprom.ops.read_eeprom, present ? ixgbe_read_eerd_generic : ixgbe_read_eeprom_bit_bang_generic);
		EXPECT_EQ(hw.eeprom.ops.read_eeprom_buffer,
			  present ? ixgbe_read_eerd_buffer_generic : ixgbe_read_eeprom_buffer_bit_bang_generic);
		// Buffer writes are bit-banged whether or not the presence bit is set; the choice concerns
		// the readers alone.
		EXPECT_EQ(hw.eeprom.ops.write_eeprom_buffer, ixgbe_write_eeprom_buffer_bit_bang_generic);
		EXPECT_EQ(hw.mac.ops.reset_hw, nullptr);
		EXPECT_EQ(hw.mac.ops.set_vfta, nullptr);
		EXPECT_NE(hw.mac.ops.set_rxpba, nullptr) << "slots outside the list are left as they were";
		EXPECT_EQ(hw.mac.ops.acquire_swfw_semaphore, ixgbe_acquire_swfw_sync);
		EXPECT_EQ(hw.mac.ops.fc_autoneg, ixgbe_fc_autoneg);
	}
}

TEST(IxgbeDispatch, EmptySlotsAnswerAsGiven)
{
	// Zeroing the structure leaves each function slot null and the PHY type at 0, the state in
	// which the dispatchers must answer without calling through a slot.
	ixgbe_hw hw = {};
	u8 b = 0, mac[6] = {};
	u16 w = 0, w2 = 0;
	u32 d = 0;
	bool up = false;
	ixgbe_link_speed sp = 0;
	constexpr s32 NI = IXGBE_STATUS_NOT_IMPLEMENTED;
	struct Case {
		const char *what;
		// 64 bits wide so that the signed status codes and the physical-layer mask fit the same
		// column.
		int64_t got, want;
	};
	// The dispatchers run while this array is being initialised, so a crash on an empty slot
	// happens here and not in the loop that compares the results. Most answer "not implemented";
	// the media type, the physical layer and the internal PHY set-up answer 0. The PHY reset first
	// tries to identify the PHY, and turns that failure into its own PHY error.
	const Case cases[] = {
		{"init_hw", ixgbe_init_hw(&hw), NI},
		{"reset_hw", ixgbe_reset_hw(&hw), NI},
		{"start_hw", ixgbe_start_hw(&hw), NI},
		{"clear_hw_cntrs", ixgbe_clear_hw_cntrs(&hw), NI},
		{"get_media_type", ixgbe_get_media_type(&hw), 0},
		{"get_supported_physical_layer", (int64_t)ixgbe_get_supported_physical_layer(&hw), 0},
		{"get_mac_addr", ixgbe_get_mac_addr(&hw, mac), NI},
		{"get_wwn_prefix", ixgbe_get_wwn_prefix(&hw, &w, &w2), NI},
		{"stop_adapter", ixgbe_stop_adapter(&hw), NI},
		{"write_analog_reg8", ixgbe_write_analog_reg8(&hw, 1, 2), NI},
		{"acquire_swfw_semaphore", ixgbe_acquire_swfw_semaphore(&hw, 1), NI},
		{"check_link", ixgbe_check_link(&hw, &sp, &up, false), NI},
		{"led_on", ixgbe_led_on(&hw, 0), NI},
		{"set_rar", ixgbe_set_rar(&hw, 0, mac, 0, 1), NI},
		{"update_mc_addr_list", ixgbe_update_mc_addr_list(&hw, mac, 0, nullptr, true), NI},
		{"set_vlvf", ixgbe_set_vlvf(&hw, 1, 1, true, &d, 0, false), NI},
		{"fc_enable", ixgbe_fc_enable(&hw), NI},
		{"set_fw_drv_ver", ixgbe_set_fw_drv_ver(&hw, 1, 2, 3, 4, 0, ""), NI},
		{"setup_eee", ixgbe_setup_eee(&hw, true), NI},
		{"read_iosf_sb_reg", ixgbe_read_iosf_sb_reg(&hw, 0, 0, &d), NI},
		{"identify_phy", ixgbe_identify_phy(&hw), NI},
		{"reset_phy (no identify slot)", ixgbe_reset_phy(&hw), IXGBE_STATUS_PHY},
		{"read_phy_reg", ixgbe_read_phy_reg(&hw, 0, 0, &w), NI},
		{"setup_phy_link", ixgbe_setup_phy_link(&hw), NI},
		{"setup_internal_phy", ixgbe_setup_internal_phy(&hw), 0},
		{"read_i2c_byte", ixgbe_read_i2c_byte(&hw, 0, 0xA0, &b), NI},
		{"handle_lasi", ixgbe_handle_lasi(&hw), NI},
		{"read_link", ixgbe_read_link(&hw, 0, 0, &w), NI},
		{"write_link_unlocked", ixgbe_write_link_unlocked(&hw, 0, 0, 0), NI},
		{"init_eeprom_params", ixgbe_init_eeprom_params(&hw), NI},
		{"read_eeprom_buffer", ixgbe_read_eeprom_buffer(&hw, 0, 1, &w), NI},
		{"update_eeprom_checksum", ixgbe_update_eeprom_checksum(&hw), NI},
	};
	for (const Case &c : cases)
		EXPECT_EQ(c.got, c.want) << c.what;
	/* The slots without a result do nothing. */
	ixgbe_enable_relaxed_ordering(&hw);
	// Reaching the end of the test without a crash is the whole check for these calls, as they
	// return nothing to compare.
	ixgbe_release_swfw_semaphore(&hw, 1);
	ixgbe_flap_tx_laser(&hw);
	ixgbe_set_rate_select_speed(&hw, IXGBE_LINK_SPEED_10GB_FULL);
	ixgbe_dcb_get_rtrup2tc(&hw, mac);
	ixgbe_mdd_event(&hw, &d);
}

/* What the last recording slot saw. */
struct Seen {
	// The slots are plain function pointers, so the lambdas put in them cannot capture and must
	// record into a global. The fields are wider than the slot parameters, so any cut seen in them
	// was made on the way into the slot.
	int calls = 0;
	u32 a = 0, b = 0, c = 0, e = 0;
} g_seen;

TEST(IxgbeDispatch, ArgumentsAreNarrowedToTheSlotWidths)
{
	ixgbe_hw hw = {};
	hw.eeprom.ops.read_eeprom_buffer = [](ixgbe_hw *, u16 off, u16 n, u16 *) {
		g_seen = {1, off, n, 0, 0};
		return 0;
	};
	hw.phy.ops.write_i2c_byte = [](ixgbe_hw *, u8 off, u8 addr, u8 v) {
		g_seen = {1, off, addr, v, 0};
		return 0;
	};
	hw.link.ops.write_link = [](ixgbe_hw *, u8 addr, u16 reg, u16 v) {
		g_seen = {1, addr, reg, v, 0};
		return 0;
	};
	hw.mac.ops.set_fw_drv_ver = [](ixgbe_hw *, u8 maj, u8 min, u8 build, u8 sub, u16 len, const char *) {
		// Packs two version bytes into each field: major 1 and minor 2 are recorded as 0x0102.
		g_seen = {1, u32(maj) << 8 | min, u32(build) << 8 | sub, len, 0};
		// A value that is neither 0 nor an error code used here, to show that the dispatcher hands
		// the slot's result back as it is.
		return 7;
	};
	u16 w;
	// Offset and count are each cut to 16 bits: 0x12345 becomes 0x2345 and 0x10002 becomes 2.
	EXPECT_EQ(ixgbe_read_eeprom_buffer(&hw, 0x12345, 0x10002, &w), 0);
	EXPECT_EQ(g_seen.a, 0x2345u);
	EXPECT_EQ(g_seen.b, 2u);
	ixgbe_write_i2c_byte(&hw, 0x1FF, 0x2A0, 0x3CC);
	EXPECT_EQ(g_seen.a, 0xFFu);
	EXPECT_EQ(g_seen.b, 0xA0u);
	EXPECT_EQ(g_seen.c, 0xCCu);
	// The address keeps 8 bits (0x1B6 becomes 0xB6), while register and value keep 16.
	ixgbe_write_link(&hw, 0x1B6, 0x1ABCD, 0x2BEEF);
	EXPECT_EQ(g_seen.a, 0xB6u);
	EXPECT_EQ(g_seen.b, 0xABCDu);
	EXPECT_EQ(g_seen.c, 0xBEEFu);
	EXPECT_EQ(ixgbe_set_fw_drv_ver(&hw, 0x101, 0x202, 0x303, 0x404, 0x10005, "x"), 7) << "result unchanged";
	EXPECT_EQ(g_seen.a, 0x0102u);
	EXPECT_EQ(g_seen.b, 0x0304u);
	EXPECT_EQ(g_seen.c, 5u);
}

TEST(IxgbeDispatch, PhyWrappersIdentifyOnlyWhileUnknown)
{
	RegWindow win;
	ASSERT_TRUE(win.ok());
	ixgbe_hw hw = {};
	hw.reg_base = win.view();
	// Static, because a lambda without captures can still reach static variables. They outlive the
	// test body, so the counter is set back to 0 by hand below.
	static int identified;
	static s32 identify_result;
	identified = 0;
	// Never sets the PHY type or id, so the PHY remains unknown after a successful call and the
	// test itself decides when it counts as known. The register read makes a call visible in the
	// window's read count as well.
	hw.phy.ops.identify_phy = [](ixgbe_hw *h) {
		identified++;
		(void)IXGBE_READ_REG(h, IXGBE_STATUS);
		return identify_result;
	};
	hw.phy.ops.reset_phy = [](ixgbe_hw *) { return 0; };
	hw.phy.ops.read_phy_reg = [](ixgbe_hw *, u32, u32, u16 *v) {
		*v = 0x1234;
		return 0;
	};

	// Any non-zero type would do here; 0 is the unknown one.
	hw.phy.type = 5;
	const uint64_t reads = win.regs().reads(), writes = win.regs().writes();
	EXPECT_EQ(ixgbe_identify_phy(&hw), 0);
	EXPECT_EQ(identified, 0);
	EXPECT_EQ(win.regs().reads(), reads) << "a known PHY makes no register access";
	EXPECT_EQ(win.regs().writes(), writes);

	// Back to unknown, so the reset has to identify first. The specific address error must come
	// out as the general PHY error, not be passed through.
	hw.phy.type = 0;
	identify_result = IXGBE_STATUS_PHY_ADDR_INVALID;
	EXPECT_EQ(ixgbe_reset_phy(&hw), IXGBE_STATUS_PHY) << "a failed identification gives no reset";
	identify_result = 0;
	// The type is still 0 at this point: the reset goes by the result of the identification, not
	// by the type it left behind.
	EXPECT_EQ(ixgbe_reset_phy(&hw), 0);

	/* Register access before identification identifies first, ignoring its result. */
	identified = 0;
	identify_result = IXGBE_STATUS_PHY;
	u16 v = 0;
	EXPECT_EQ(ixgbe_read_phy_reg(&hw, 1, 7, &v), 0);
	EXPECT_EQ(v, 0x1234);
	EXPECT_EQ(identified, 1);
	// The type remains 0, so the id by itself must stop the second identification. Identify goes
	// by the type, whereas register access goes by the id.
	hw.phy.id = 0x1550;
	EXPECT_EQ(ixgbe_read_phy_reg(&hw, 1, 7, &v), 0);
	EXPECT_EQ(identified, 1) << "a read id is enough";
}

// Address iterator for the multicast update: returns the address at the cursor, moves the cursor
// on by six bytes and gives pool 0 for a group address (lowest bit of the first byte set) or 5
// otherwise. It has no end check, so the count passed by the caller must match the list.
u8 *next_addr(ixgbe_hw *, u8 **cursor, u32 *vmdq)
{
	u8 *a = *cursor;
	*cursor += 6;
	*vmdq = a[0] & 1 ? 0 : 5;
	return a;
}

TEST(IxgbeMulticast, HashVectorPerFilterType)
{
	struct Case {
		s32 type;
		u8 b4, b5;
		u32 vector;
	};
	// The vector is 12 bits taken from the last two address bytes, and the type moves the window.
	// For 0x4D and 0x5E, type 1 gives 0x4D >> 3 = 0x009 and 0x5E << 5 = 0xBC0, together 0xBC9;
	// type 2 gives 0x13 and 0x1780, together 0x1793, cut to 0x793.
	const Case cases[] = {
		{0, 0x00, 0xFB, 0xFB0},
		{1, 0x4D, 0x5E, 0xBC9},
		{2, 0x4D, 0x5E, 0x793},
		{3, 0x4D, 0x5E, 0xE4D},
		{3, 0xFF, 0xFF, 0xFFF}, /* cut to 12 bits */
	};
	ixgbe_hw hw = {};
	for (const Case &c : cases) {
		hw.mac.mc_filter_type = c.type;
		u8 addr[6] = {0x01, 0x00, 0x5E, 0x00, c.b4, c.b5};
		EXPECT_EQ(ixgbe_mta_vector(&hw, addr), c.vector) << c.type;
	}

	RegWindow win;
	ASSERT_TRUE(win.ok());
	// Clears the filter type 3 left by the last case. With it, the address below would hash to
	// 0xB00 instead of 0xFB0 and land in another word.
	hw = {};
	hw.reg_base = win.view();
	// The table length in 32-bit words: 128 words of 32 bits cover the 4,096 possible vectors.
	hw.mac.mc_table_size = 128;
	u8 list[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB};
	EXPECT_EQ(ixgbe_update_mc_addr_list_generic(&hw, list, 1, next_addr, true), 0);
	// Vector 0xFB0 splits into word 0xFB0 >> 5 = 0x7D and bit 0xFB0 & 0x1F = 16. The other 127
	// words must be zero.
	for (u32 i = 0; i < 128; i++)
		ASSERT_EQ(win.regs().get(0x5200 + 4 * i), i == 0x7D ? 1u << 16 : 0u) << i;
	// Filter type 0 adds no bits of its own, so the enable bit stands alone in the register.
	EXPECT_EQ(win.regs().get(IXGBE_MCSTCTRL), IXGBE_MCSTCTRL_MFE);
}

TEST(IxgbeMulticastDeathTest, FilterTypeOutOfRangeStops)
{
	ixgbe_hw hw = {};
	// The first value past the four valid types, 0 to 3.
	hw.mac.mc_filter_type = 4;
	u8 addr[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB};
	// The statement runs in a child process, which must die with the function's name and then this
	// text on its error output.
	EXPECT_DEATH(ixgbe_mta_vector(&hw, addr), "ixgbe_mta_vector.*IXGBE: x");
}

/* An EEPROM image behind the read slot. */
std::vector<u16> g_image;
// Stands in for the EEPROM read slot. The image is global because the slot is a plain function
// pointer, and an offset past its end gives an error instead of reading outside the vector.
s32 image_read(ixgbe_hw *, u16 off, u16 *data)
{
	if (off >= g_image.size())
		return IXGBE_STATUS_EEPROM;
	*data = g_image[off];
	return 0;
}

TEST(IxgbePba, TextFromBothFormats)
{
	ixgbe_hw hw = {};
	hw.eeprom.ops.read_eeprom = image_read;
	g_image.assign(0x80, 0);
	// In the older format the two words are the number itself: 0x1234 and 0x5678 print as
	// "123456", a dash, a 0 and "78". That is 10 characters and a terminator, so a buffer of 10 is
	// one byte short.
	g_image[0x15] = 0x1234;
	g_image[0x16] = 0x5678;
	u8 text[32];
	EXPECT_EQ(ixgbe_read_pba_string(&hw, text, sizeof(text)), 0);
	EXPECT_STREQ(reinterpret_cast<char *>(text), "123456-078");
	EXPECT_EQ(ixgbe_read_pba_string(&hw, text, 10), IXGBE_STATUS_NO_SPACE);
	EXPECT_EQ(ixgbe_read_pba_string(&hw, nullptr, 32), IXGBE_STATUS_INVALID_ARGUMENT);
	u32 num = 0;
	EXPECT_EQ(ixgbe_read_pba_num(&hw, &num), 0);
	EXPECT_EQ(num, 0x12345678u);

	// This marker in the first word switches to the block format: the second word is then the
	// offset of a block whose first word is its length in words, counting itself.
	g_image[0x15] = 0xFAFA;
	g_image[0x16] = 0x40;
	g_image[0x40] = 1;
	// Filled with a non-zero byte, so that the empty string expected next proves a terminator was
	// written.
	memset(text, 'x', sizeof(text));
	EXPECT_EQ(ixgbe_read_pba_string(&hw, text, 1), 0);
	EXPECT_STREQ(reinterpret_cast<char *>(text), "") << "a block of length 1 holds no text";
	// Three words are the length word and two of text, high byte first. That gives four characters
	// and a terminator, so 5 bytes fit and 4 do not.
	g_image[0x40] = 3;
	g_image[0x41] = ('G' << 8) | '1';
	g_image[0x42] = ('2' << 8) | '3';
	EXPECT_EQ(ixgbe_read_pba_string(&hw, text, 4), IXGBE_STATUS_NO_SPACE);
	EXPECT_EQ(ixgbe_read_pba_string(&hw, text, 5), 0);
	EXPECT_STREQ(reinterpret_cast<char *>(text), "G123");
	// A text block has no 32-bit form, so the numeric reader refuses this format.
	EXPECT_EQ(ixgbe_read_pba_num(&hw, &num), IXGBE_STATUS_NOT_IMPLEMENTED);
	// Neither value can be a length: a block counts at least its own length word, and 0xFFFF is
	// what erased EEPROM reads as.
	for (u16 bad : {u16(0), u16(0xFFFF)}) {
		g_image[0x40] = bad;
		EXPECT_EQ(ixgbe_read_pba_string(&hw, text, 32), IXGBE_STATUS_PBA_SECTION);
	}
}

TEST(IxgbeHostIf, DriverVersionChecksum)
{
	/* Port 1, version 1.2.3.4: 0 - (0xDD + 5 + 1 + 1 + 2 + 3 + 4) = 0x13. */
	u8 cmd[12] = {0xDD, 5, 0, 0, 1, 4, 3, 2, 1, 0, 0, 0};
	// The length of 9 ends the sum at the last version byte, index 8. The bytes add up to 0xED,
	// and the result is what brings the total to 0 modulo 256.
	EXPECT_EQ(ixgbe_calculate_checksum(cmd, 9), 0x13);
	// A null buffer or a zero length gives 0 without reading any byte.
	EXPECT_EQ(ixgbe_calculate_checksum(nullptr, 9), 0);
	EXPECT_EQ(ixgbe_calculate_checksum(cmd, 0), 0);
}

TEST(IxgbeFlowControl, NegotiationCases)
{
	// Masks for the symmetric and asymmetric pause bits. The function takes a pair for each side,
	// as the two registers may place the bits differently; here both sides use the same pair.
	constexpr u32 S = 0x80, A = 0x100;
	struct Case {
		u32 own, partner;
		ixgbe_fc_mode requested, want;
	};
	// The requested mode matters where both sides have S: it picks between full and receive-only
	// pause. With S missing on one side, pause in a single direction needs A on both and S on the
	// other side; the remaining combinations give none, which still counts as a successful
	// negotiation.
	const Case cases[] = {
		{S | A, A, IXGBE_FC_FULL, IXGBE_FC_RX_PAUSE},
		{A, S | A, IXGBE_FC_FULL, IXGBE_FC_TX_PAUSE},
		{S, S, IXGBE_FC_RX_PAUSE, IXGBE_FC_RX_PAUSE},
		{S, S, IXGBE_FC_FULL, IXGBE_FC_FULL},
		{S | A, S | A, IXGBE_FC_FULL, IXGBE_FC_FULL},
		{A, A, IXGBE_FC_FULL, IXGBE_FC_NONE},
		{A, S, IXGBE_FC_FULL, IXGBE_FC_NONE},
		{0x1, 0x1, IXGBE_FC_FULL, IXGBE_FC_NONE}, /* registers set, no pause bits */
	};
	for (const Case &c : cases) {
		ixgbe_hw hw = {};
		hw.fc.requested_mode = c.requested;
		EXPECT_EQ(ixgbe_negotiate_fc(&hw, c.own, c.partner, S, A, S, A), 0);
		EXPECT_EQ(hw.fc.current_mode, c.want) << std::hex << c.own << " vs " << c.partner;
	}
	ixgbe_hw hw = {};
	// Preset to a mode that a failed negotiation would have to overwrite to go wrong. A register
	// value of 0 on either side means nothing was advertised, which is an error and not "no
	// pause".
	hw.fc.current_mode = IXGBE_FC_FULL;
	EXPECT_EQ(ixgbe_negotiate_fc(&hw, 0, S, S, A, S, A), IXGBE_STATUS_FC_NOT_NEGOTIATED);
	EXPECT_EQ(ixgbe_negotiate_fc(&hw, S, 0, S, A, S, A), IXGBE_STATUS_FC_NOT_NEGOTIATED);
	EXPECT_EQ(hw.fc.current_mode, IXGBE_FC_FULL) << "untouched";
}

TEST(IxgbePacketBuffers, WeightedAndEqualSizes)
{
	RegWindow win;
	ASSERT_TRUE(win.ok());
	ovx::model::RegFile &r = win.regs();
	ixgbe_hw hw = {};
	hw.reg_base = win.view();
	// In KB, while the size registers below hold bytes, hence the shifts by 10.
	hw.mac.rx_pb_size = 512;

	// Weighted gives the first half of the buffers five eighths of the memory: 512 * 5 / 8 = 320
	// KB over four is 80 KB (0x14000) each, and the remaining 192 KB over four is 48 KB each.
	// Transmit memory is split evenly whatever the strategy, 160 / 8 = 20 KB, with a threshold 10
	// KB below the size.
	ixgbe_set_rxpba_generic(&hw, 8, 0, PBA_STRATEGY_WEIGHTED);
	for (u32 i = 0; i < 8; i++) {
		EXPECT_EQ(r.get(IXGBE_RXPBSIZE(i)), i < 4 ? 0x14000u : 48u << 10) << i;
		EXPECT_EQ(r.get(IXGBE_TXPBSIZE(i)), 20u << 10) << i;
		EXPECT_EQ(r.get(IXGBE_TX_PB_THRESH(i)), 10u) << i;
	}
	// Going from eight buffers to four in the same window shows that the registers of the unused
	// buffers are cleared and keep nothing from the previous call.
	ixgbe_set_rxpba_generic(&hw, 4, 0, PBA_STRATEGY_EQUAL);
	for (u32 i = 0; i < 8; i++) {
		EXPECT_EQ(r.get(IXGBE_RXPBSIZE(i)), i < 4 ? 128u << 10 : 0u) << i;
		EXPECT_EQ(r.get(IXGBE_TXPBSIZE(i)), i < 4 ? 40u << 10 : 0u) << i;
		EXPECT_EQ(r.get(IXGBE_TX_PB_THRESH(i)), i < 4 ? 30u : 0u) << i;
	}
	// The headroom comes off the receive memory before the split, 512 - 64 = 448 KB, and does not
	// reduce the 160 KB of transmit memory.
	ixgbe_set_rxpba_generic(&hw, 0, 64, PBA_STRATEGY_EQUAL);
	EXPECT_EQ(r.get(IXGBE_RXPBSIZE(0)), 448u << 10) << "0 buffers are 1, less the headroom";
	EXPECT_EQ(r.get(IXGBE_TXPBSIZE(0)), 160u << 10);
	EXPECT_EQ(r.get(IXGBE_TX_PB_THRESH(0)), 150u);
	EXPECT_EQ(r.get(IXGBE_RXPBSIZE(1)), 0u);
	// A marker no sizing would produce, so a write by the next call would show.
	r.set(IXGBE_RXPBSIZE(0), 0x1234);
	ixgbe_set_rxpba_generic(&hw, 1, 0, 7);
	EXPECT_EQ(r.get(IXGBE_RXPBSIZE(0)), 0x1234u) << "another strategy leaves the receive sizes";
}

TEST(IxgbeIdentity, LanIdSwapAndLinkActivityLed)
{
	RegWindow win;
	ASSERT_TRUE(win.ok());
	ovx::model::RegFile &r = win.regs();
	struct Case {
		u32 status, func_status;
		u8 lan_id;
		u16 func;
	};
	// The LAN id is the status field that starts at bit 2, so 0x4 reads as 1. The swap bit flips
	// the function number and leaves the LAN id as read.
	const Case cases[] = {
		{0x0, 0x0, 0, 0},
		{0x4, 0x0, 1, 1},
		{0x4, IXGBE_FUNC_STATUS_LAN_SWAP, 1, 0},
		{0x0, IXGBE_FUNC_STATUS_LAN_SWAP, 0, 1},
	};
	for (const Case &c : cases) {
		ixgbe_hw hw = {};
		hw.reg_base = win.view();
		hw.mvals = &ixgbe_mvals_base;
		r.set(IXGBE_STATUS, c.status);
		// The function-status offset in the base table, reached by the code through hw.mvals. Both
		// registers are set in each round because the window is shared and keeps the previous
		// values.
		r.set(0x10150, c.func_status);
		ixgbe_set_lan_id_multi_port_pcie(&hw);
		EXPECT_EQ(hw.bus.lan_id, c.lan_id);
		EXPECT_EQ(hw.bus.func, c.func);
	}

	struct Led {
		ixgbe_mac_type type;
		u32 ledctl;
		u8 want;
	};
	// Each LED has one byte of the register with its mode in the low bits, and mode 4 marks
	// link/activity: 0x04000F0F has it in byte 3, so the answer is LED 3. If no byte has it, the
	// type decides: 1 for the two X550EM types, 2 for the 82599.
	const Led leds[] = {
		{IXGBE_MAC_X550EM_A, 0x0F0F0F0F, 1},
		{IXGBE_MAC_X550EM_X, 0, 1},
		{IXGBE_MAC_82599, 0x0F0F0F0F, 2},
		{IXGBE_MAC_82599, 0x04000F0F, 3},
		{IXGBE_MAC_X550EM_A, 0x00000004, 0},
	};
	for (const Led &l : leds) {
		ixgbe_hw hw = {};
		hw.reg_base = win.view();
		hw.mac.type = l.type;
		r.set(IXGBE_LEDCTL, l.ledctl);
		EXPECT_EQ(ixgbe_init_led_link_act_generic(&hw), 0);
		EXPECT_EQ(hw.mac.led_link_act, l.want) << std::hex << l.ledctl;
	}
}

} // namespace
