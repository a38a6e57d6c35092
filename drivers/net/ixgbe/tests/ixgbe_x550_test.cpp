/*
 * The X550 family against its variant models on routed register windows
 * (no root, no hugepages), in virtual time: the set-up's slots per device
 * id, the sideband by registers and by firmware, the shadow RAM and its
 * checksum, and the synchronisation with the PHY token.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "ixgbe_mbx.h"
#include "ixgbe_model_regs.h"
#include "ixgbe_phy.h"
#include "ixgbe_variant_model.h"
#include "ixgbe_x540.h"
#include "ixgbe_x550.h"
#include "model_clock.h"
#include "model_script.h"

namespace {

using ovx::model::IxgbeVariantModel;
using ovx::model::RegWindow;
using ovx::model::VirtualClock;
namespace mx5 = ovx::model::x550;

// Holds one device under test: the register window, the variant model on it, the virtual clock and
// the driver's ixgbe_hw pointed at that window. The tests act through hw and read the outcome from
// win and model.
struct X550 {
	// The window is sized from the variant's BAR length, so the device id must be one that
	// ixgbe_variant knows, as its result is dereferenced at once. The driver's set-up is not run
	// here; a test can first check win.ok() and model.ok().
	explicit X550(u16 device, unsigned lan = 0)
		: win(ovx::model::ixgbe_variant(device)->bar_len), model(win.regs(), device, lan)
	{
		// The set-up starts from these fields: the register base, the ids that choose the MAC
		// type, and the port number, which has to agree with the lan given to the model.
		hw.reg_base = win.view();
		hw.vendor_id = IXGBE_INTEL_VENDOR_ID;
		hw.device_id = device;
		hw.bus.lan_id = (u8)lan;
	}
	s32 setup() { return ixgbe_init_shared_code(&hw); }
	/* The sync word's software bits as the driver left them. */
	u32 held() const { return model.sync() & 0x1C0F; }

	// Member order matters. Members are built in the order of declaration, so the clock is there
	// before the window and the model, and win must stay ahead of model because the model is built
	// on win.regs(). Destruction runs the other way round.
	VirtualClock clock;
	RegWindow win;
	IxgbeVariantModel model;
	ixgbe_hw hw = {};
};

// Both parameters share F, so a slot whose function type differs from the expected function does
// not compile instead of comparing unequal.
template <typename F> bool is(F *slot, F *fn) { return slot == fn; }

// Runs the set-up for one device after another and compares the function slots it filled. The
// first group of checks holds for the whole table; the later ones branch on MAC type, medium or
// device id.
TEST(IxgbeX550, SetUpPerDeviceId)
{
	struct Case {
		u16 device;
		ixgbe_mac_type type;
		ixgbe_media_type media;
		// Chooses between the _x550 sideband functions (true) and the _x550a ones (false). The MAC
		// type cannot decide this: 0x15C2 and 0x15C6 are both X550EM_A, yet they differ here.
		bool register_sideband;
	} cases[] = {
		{0x1563, IXGBE_MAC_X550, IXGBE_MEDIA_COPPER, false},
		{0x15AB, IXGBE_MAC_X550EM_X, IXGBE_MEDIA_BACKPLANE, true},
		{0x15AC, IXGBE_MAC_X550EM_X, IXGBE_MEDIA_FIBER, true},
		{0x15C2, IXGBE_MAC_X550EM_A, IXGBE_MEDIA_BACKPLANE, false},
		{0x15C6, IXGBE_MAC_X550EM_A, IXGBE_MEDIA_BACKPLANE, true},
		{0x15C7, IXGBE_MAC_X550EM_A, IXGBE_MEDIA_BACKPLANE, true},
		{0x15E4, IXGBE_MAC_X550EM_A, IXGBE_MEDIA_COPPER, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << std::hex << c.device);
		X550 v(c.device);
		// An ASSERT in the loop leaves the whole test, not just this round, so later devices go
		// unchecked once a window or model fails to build.
		ASSERT_TRUE(v.win.ok() && v.model.ok());
		ASSERT_EQ(v.setup(), 0);
		ixgbe_hw &hw = v.hw;
		EXPECT_EQ(hw.mac.type, c.type);
		EXPECT_TRUE(is(hw.eeprom.ops.read_eeprom, ixgbe_read_ee_hostif_X550));
		EXPECT_TRUE(is(hw.eeprom.ops.read_eeprom_buffer, ixgbe_read_ee_hostif_buffer_X550));
		EXPECT_TRUE(is(hw.eeprom.ops.write_eeprom, ixgbe_write_ee_hostif_X550));
		EXPECT_TRUE(is(hw.eeprom.ops.write_eeprom_buffer, ixgbe_write_ee_hostif_buffer_X550));
		EXPECT_TRUE(is(hw.eeprom.ops.validate_eeprom_checksum, ixgbe_validate_eeprom_checksum_X550));
		EXPECT_TRUE(is(hw.eeprom.ops.update_eeprom_checksum, ixgbe_update_eeprom_checksum_X550));
		EXPECT_TRUE(is(hw.eeprom.ops.calc_eeprom_checksum, ixgbe_calc_eeprom_checksum_X550));
		EXPECT_TRUE(is(hw.mac.ops.disable_rx, ixgbe_disable_rx_x550));
		EXPECT_TRUE(is(hw.mac.ops.dcb_get_rtrup2tc, ixgbe_dcb_get_rtrup2tc_generic));
		// Of the devices in the table, 0x15E4 alone gets a setup_eee function; for the rest the
		// slot must stay null.
		EXPECT_TRUE(c.device == 0x15E4 ? is(hw.mac.ops.setup_eee, ixgbe_setup_eee_fw) : hw.mac.ops.setup_eee == nullptr);
		EXPECT_TRUE(is(hw.mac.ops.dmac_config, ixgbe_dmac_config_X550));
		EXPECT_TRUE(is(hw.mac.ops.dmac_update_tcs, ixgbe_dmac_update_tcs_X550));
		EXPECT_TRUE(is(hw.mac.ops.dmac_config_tcs, ixgbe_dmac_config_tcs_X550));
		EXPECT_TRUE(is(hw.mac.ops.enable_mdd, ixgbe_enable_mdd_X550));
		EXPECT_TRUE(is(hw.mac.ops.disable_mdd, ixgbe_disable_mdd_X550));
		EXPECT_TRUE(is(hw.mac.ops.mdd_event, ixgbe_mdd_event_X550));
		EXPECT_TRUE(is(hw.mac.ops.restore_mdd_vf, ixgbe_restore_mdd_vf_X550));
		EXPECT_TRUE(is(hw.mbx.ops.init_mbx_params, ixgbe_init_mbx_params_pf));
		// The plain X550 keeps several generic and X540 functions that the X550EM step replaces or
		// clears. The continue ends the round here, so the shadow RAM read at the foot of the loop
		// runs for the X550EM devices.
		if (c.type == IXGBE_MAC_X550) {
			EXPECT_TRUE(is(hw.eeprom.ops.init_eeprom_params, ixgbe_init_eeprom_params_X550));
			EXPECT_TRUE(is(hw.mac.ops.get_san_mac_addr, ixgbe_get_san_mac_addr_generic));
			EXPECT_TRUE(is(hw.mac.ops.acquire_swfw_semaphore, ixgbe_acquire_swfw_sync_X540));
			EXPECT_EQ(hw.mac.ops.read_iosf_sb_reg, nullptr);
			EXPECT_EQ(ixgbe_get_media_type(&hw), IXGBE_MEDIA_COPPER);
			continue;
		}
		/* The shared X550EM step. */
		EXPECT_TRUE(is(hw.eeprom.ops.init_eeprom_params, ixgbe_init_eeprom_params_X540));
		EXPECT_EQ(hw.mac.ops.get_san_mac_addr, nullptr);
		EXPECT_EQ(hw.mac.ops.set_san_mac_addr, nullptr);
		EXPECT_EQ(hw.mac.ops.get_wwn_prefix, nullptr);
		EXPECT_EQ(hw.mac.ops.get_fcoe_boot_status, nullptr);
		EXPECT_EQ(hw.mac.ops.disable_sec_rx_path, nullptr);
		EXPECT_EQ(hw.mac.ops.prot_autoc_read, nullptr);
		EXPECT_EQ(hw.mac.ops.get_thermal_sensor_data, nullptr);
		EXPECT_FALSE(hw.mac.thermal_support);
		EXPECT_EQ(hw.bus.type, IXGBE_BUS_TYPE_INTERNAL);
		EXPECT_TRUE(is(hw.mac.ops.get_bus_info, ixgbe_get_bus_info_X550em));
		EXPECT_EQ(ixgbe_get_media_type(&hw), c.media);
		if (c.media != IXGBE_MEDIA_COPPER) {
			EXPECT_EQ(hw.phy.ops.set_phy_power, nullptr);
		}
		EXPECT_TRUE(c.register_sideband ? is(hw.mac.ops.read_iosf_sb_reg, ixgbe_read_iosf_sb_reg_x550)
						: is(hw.mac.ops.read_iosf_sb_reg, ixgbe_read_iosf_sb_reg_x550a));
		EXPECT_TRUE(c.register_sideband ? is(hw.mac.ops.write_iosf_sb_reg, ixgbe_write_iosf_sb_reg_x550)
						: is(hw.mac.ops.write_iosf_sb_reg, ixgbe_write_iosf_sb_reg_x550a));
		if (c.type == IXGBE_MAC_X550EM_X) {
			EXPECT_TRUE(is(hw.mac.ops.acquire_swfw_semaphore, ixgbe_acquire_swfw_sync_X550em));
			EXPECT_TRUE(is(hw.mac.ops.release_swfw_semaphore, ixgbe_release_swfw_sync_X550em));
			EXPECT_TRUE(is(hw.link.ops.read_link, ixgbe_read_i2c_combined_generic));
			EXPECT_TRUE(is(hw.link.ops.read_link_unlocked, ixgbe_read_i2c_combined_generic_unlocked));
			EXPECT_TRUE(is(hw.link.ops.write_link, ixgbe_write_i2c_combined_generic));
			EXPECT_TRUE(is(hw.link.ops.write_link_unlocked, ixgbe_write_i2c_combined_generic_unlocked));
			EXPECT_EQ(hw.link.addr, 0xBE);
		} else {
			EXPECT_TRUE(is(hw.mac.ops.acquire_swfw_semaphore, ixgbe_acquire_swfw_sync_X550a));
			EXPECT_TRUE(is(hw.mac.ops.release_swfw_semaphore, ixgbe_release_swfw_sync_X550a));
		}
		// These two ids get their PHY type from the media type lookup, which writes hw.phy.type as
		// a side effect; MediaTypeByDeviceId checks that on its own.
		if (c.device == 0x15C6 || c.device == 0x15C7) {
			EXPECT_EQ(hw.phy.type, (u32)IXGBE_PHY_TYPE_SGMII);
		}
		/* Flow control by media and device. */
		if (c.type == IXGBE_MAC_X550EM_X) {
			EXPECT_TRUE(c.media == IXGBE_MEDIA_COPPER ? is(hw.mac.ops.setup_fc, ixgbe_setup_fc_generic)
								  : is(hw.mac.ops.setup_fc, ixgbe_setup_fc_X550em));
		} else if (c.device != 0x15E4) {
			EXPECT_TRUE(is(hw.mac.ops.setup_fc, ixgbe_setup_fc_backplane_x550em_a));
			EXPECT_TRUE(is(hw.mac.ops.fc_autoneg, ixgbe_fc_autoneg_backplane_x550em_a));
		}
		// On this device setup_fc holds a function with autoneg in its name while fc_autoneg holds
		// a different one, so the two slots are compared separately.
		if (c.device == 0x15E4) {
			EXPECT_TRUE(is(hw.mac.ops.setup_fc, ixgbe_fc_autoneg_fw));
			EXPECT_TRUE(is(hw.mac.ops.fc_autoneg, ixgbe_fc_autoneg_sgmii_x550em_a));
			EXPECT_EQ(hw.phy.ops.get_phy_firmware_version, nullptr);
			EXPECT_EQ(hw.phy.eee_speeds_supported, 0x28u);
			EXPECT_EQ(hw.phy.eee_speeds_advertised, 0x28u);
		}
		/* The shadow RAM answers through the set-up's slots. */
		u16 w = 0;
		EXPECT_EQ(ixgbe_read_eeprom(&hw, 0x3F, &w), 0);
		EXPECT_EQ(w, v.model.eeprom()[0x3F]);
		EXPECT_EQ(ixgbe_validate_eeprom_checksum(&hw, nullptr), 0);
		// held() keeps bits 0-3 and 10-12 of the sync word (0x1C0F). Zero means that the read and
		// the checksum run gave back each of those bits they took.
		EXPECT_EQ(v.held(), 0u);
	}
}

// Calls the lookup on a zeroed ixgbe_hw with no register base, so for these ids the answer has to
// come from the device id alone.
TEST(IxgbeX550, MediaTypeByDeviceId)
{
	// 0x1563 is expected to be unknown because this is the X550EM lookup; in the set-up test the
	// same id reports copper through ixgbe_get_media_type.
	const std::pair<u16, ixgbe_media_type> cases[] = {
		{0x15AC, IXGBE_MEDIA_FIBER},     {0x15C4, IXGBE_MEDIA_FIBER},     {0x15CA, IXGBE_MEDIA_FIBER},
		{0x15CC, IXGBE_MEDIA_FIBER},     {0x15CE, IXGBE_MEDIA_FIBER},     {0x15AD, IXGBE_MEDIA_COPPER},
		{0x15AE, IXGBE_MEDIA_COPPER},    {0x15C8, IXGBE_MEDIA_COPPER},    {0x15E4, IXGBE_MEDIA_COPPER},
		{0x15E5, IXGBE_MEDIA_COPPER},    {0x15C6, IXGBE_MEDIA_BACKPLANE}, {0x15C7, IXGBE_MEDIA_BACKPLANE},
		{0x15AA, IXGBE_MEDIA_BACKPLANE}, {0x15AB, IXGBE_MEDIA_BACKPLANE}, {0x15B0, IXGBE_MEDIA_BACKPLANE},
		{0x15C2, IXGBE_MEDIA_BACKPLANE}, {0x15C3, IXGBE_MEDIA_BACKPLANE}, {0x1563, IXGBE_MEDIA_UNKNOWN},
	};
	for (const auto &[device, media] : cases) {
		ixgbe_hw hw = {};
		hw.device_id = device;
		EXPECT_EQ(ixgbe_get_media_type_X550em(&hw), media) << std::hex << device;
		// The structure is new in each round, so a PHY type other than 0 was written by this very
		// call.
		EXPECT_EQ(hw.phy.type, (u32)(device == 0x15C6 || device == 0x15C7 ? (u32)IXGBE_PHY_TYPE_SGMII : 0u));
	}
}

/* A fixture on one device with the set-up run. */
struct Set : X550 {
	// EXPECT is used because a fatal gtest assertion returns from its function with a value, which
	// a constructor cannot do. A failed set-up therefore marks the test as failed, but its body
	// still runs.
	explicit Set(u16 device, unsigned lan = 0) : X550(device, lan) { EXPECT_EQ(setup(), 0); }
};

TEST(IxgbeX550, ShadowRamReadsInChunksAndWithinTheShadow)
{
	Set v(0x1563);
	ixgbe_hw &hw = v.hw;
	// This is a reference to the model's live words: what the test stores here the driver reads
	// next, and the driver's writes show up here.
	std::vector<u16> &nvm = v.model.eeprom();
	ASSERT_EQ(nvm.size(), 2048u);
	// The largest value is 2047 * 7 + 1 = 14330, which fits in 16 bits, so all words differ and a
	// read from a shifted offset cannot pass by chance.
	for (size_t i = 0; i < nvm.size(); i++)
		nvm[i] = (u16)(i * 7 + 1);
	std::vector<u16> buf(600, 0);

	/* 513 words: a command of 512 and one of 1. */
	unsigned before = v.model.hostif().commands();
	ASSERT_EQ(ixgbe_read_eeprom_buffer(&hw, 100, 513, buf.data()), 0);
	EXPECT_EQ(v.model.hostif().commands() - before, 2u);
	for (u32 i = 0; i < 513; i++)
		ASSERT_EQ(buf[i], nvm[100 + i]) << i;
	EXPECT_EQ(v.model.hostif().last_command()[9], 2); /* the last chunk: one word, 2 bytes */

	/* 0 words: no command, the mask still taken and released. */
	before = v.model.hostif().commands();
	// With the lock taken, a request for no words must still fail. That is how the test sees that
	// the mask is taken before the length matters.
	v.win.regs().set(ovx::model::x540::SW_SEMAPHORE, 1); /* another driver keeps the register lock */
	EXPECT_EQ(ixgbe_read_eeprom_buffer(&hw, 0, 0, buf.data()), IXGBE_STATUS_SWFW_SYNC);
	v.win.regs().set(ovx::model::x540::SW_SEMAPHORE, 0);
	EXPECT_EQ(ixgbe_read_eeprom_buffer(&hw, 0, 0, buf.data()), 0);
	EXPECT_EQ(v.model.hostif().commands(), before);
	EXPECT_EQ(v.held(), 0u);

	/* Beyond the shadow: refused before any command, nothing changed. */
	struct Fault {
		// The shadow has 2048 words, offsets 0 to 2047. The buffer cases pass its end by one word:
		// 2000 + 49 = 2049 and 2047 + 2 = 2049.
		const char *what;
		u16 offset, words;
		bool write;
	} faults[] = {
		{"read word at the end", 2048, 1, false},
		{"buffer read past the end", 2000, 49, false},
		{"write at the end", 2048, 1, true},
		{"buffer write past the end", 2047, 2, true},
	};
	// A copy, not a reference, since nvm itself would change along with a stray write.
	const std::vector<u16> image = nvm;
	for (const Fault &f : faults) {
		SCOPED_TRACE(f.what);
		before = v.model.hostif().commands();
		s32 st;
		// A length of 1 goes through the single-word function and a longer one through the buffer
		// function, so the limit is checked at both entry points in both directions.
		if (f.write)
			st = f.words == 1 ? ixgbe_write_eeprom(&hw, f.offset, 0x1234)
					  : ixgbe_write_eeprom_buffer(&hw, f.offset, f.words, buf.data());
		else
			st = f.words == 1 ? ixgbe_read_eeprom(&hw, f.offset, buf.data())
					  : ixgbe_read_eeprom_buffer(&hw, f.offset, f.words, buf.data());
		EXPECT_EQ(st, IXGBE_STATUS_EEPROM);
		EXPECT_EQ(v.model.hostif().commands(), before);
		EXPECT_EQ(v.held(), 0u);
		EXPECT_TRUE(nvm == image);
	}
	/* The last word itself is inside. */
	EXPECT_EQ(ixgbe_read_eeprom(&hw, 2047, buf.data()), 0);
	EXPECT_EQ(buf[0], nvm[2047]);
}

TEST(IxgbeX550, ShadowRamWritesAndBadReplies)
{
	Set v(0x1563);
	ixgbe_hw &hw = v.hw;
	std::vector<u16> &nvm = v.model.eeprom();
	EXPECT_EQ(ixgbe_write_eeprom(&hw, 0x100, 0xBEEF), 0);
	EXPECT_EQ(nvm[0x100], 0xBEEF);
	u16 words[3] = {1, 2, 3};
	EXPECT_EQ(ixgbe_write_eeprom_buffer(&hw, 0x200, 3, words), 0);
	EXPECT_EQ(nvm[0x201], 2);
	// One write for the single word and three for the buffer make 4.
	EXPECT_EQ(v.model.sr_writes, 4u);

	/* A firmware that never answers: the command's status, no word stored, nothing held. */
	v.model.hostif().knobs.never = true;
	const std::vector<u16> image = nvm;
	// A marker value: if it is still there after the failed read, the driver left the caller's
	// word alone.
	u16 w = 0x5555;
	EXPECT_EQ(ixgbe_read_eeprom(&hw, 0x10, &w), IXGBE_STATUS_HOST_INTERFACE_COMMAND);
	EXPECT_EQ(w, 0x5555);
	EXPECT_EQ(ixgbe_write_eeprom(&hw, 0x10, 1), IXGBE_STATUS_HOST_INTERFACE_COMMAND);
	EXPECT_TRUE(nvm == image);
	EXPECT_EQ(v.held(), 0u);
	// Cleared before the next knob is set, so that the following failure comes from the disabled
	// interface and not from the missing answer.
	v.model.hostif().knobs.never = false;
	/* The host interface disabled. */
	v.model.hostif().knobs.disabled = true;
	EXPECT_EQ(ixgbe_read_eeprom_buffer(&hw, 0, 4, words), IXGBE_STATUS_HOST_INTERFACE_COMMAND);
	EXPECT_EQ(v.held(), 0u);
}

// Builds the expected sum by hand, first with no sections and then with three, and compares it
// both with the driver and with the model's own calculation.
TEST(IxgbeX550, ChecksumOverSections)
{
	Set v(0x1563);
	ixgbe_hw &hw = v.hw;
	std::vector<u16> &nvm = v.model.eeprom();
	/* Every pointer 0xFFFF: 0xBABA less words 0-0x41 without 0x3F. */
	for (u16 p = 0x2; p <= 0xE; p++)
		nvm[p] = 0xFFFF;
	u16 sum = 0;
	// Covers 0x42 = 66 words. Word 0x3F is left out because the checksum itself is stored there;
	// the pointer words 0x2 to 0xE are counted like the others.
	for (u16 i = 0; i < 0x42; i++)
		if (i != 0x3F)
			sum = (u16)(sum + nvm[i]);
	// The checksum comes back in the same s32 as the error codes. The cast to u16 keeps the
	// expected value between 0 and 0xFFFF, where it cannot be mistaken for a negative status.
	EXPECT_EQ(ixgbe_calc_eeprom_checksum_X550(&hw), (s32)(u16)(0xBABA - sum));
	EXPECT_EQ(ixgbe_calc_eeprom_checksum_X550(&hw), (s32)IxgbeVariantModel::checksum(nvm, ovx::model::IxgbeMac::x550));

	/* Sections: 0x6 names 36 words, 0x7 eight, 0x9 a length word. */
	nvm[0x6] = 0x300;
	nvm[0x7] = 0x400;
	nvm[0x9] = 0x500;
	// The length word counts the words after it: the section is 0x501 to 0x503, and the 3 itself
	// is not part of the sum.
	nvm[0x500] = 3;
	// Fills 40 words in each place, more than the 36, 8 and 3 that belong to the sections, so
	// reading too far changes the sum and is noticed.
	for (u16 i = 0; i < 40; i++) {
		nvm[0x300 + i] = (u16)(0x10 + i);
		nvm[0x400 + i] = (u16)(0x20 + i);
		nvm[0x501 + i] = (u16)(0x30 + i);
	}
	// sum still counts 0xFFFF for the three pointers that now hold addresses, which is corrected
	// below. Modulo 65536, taking off 3 * 0xFFFF is the same as adding 3, and the new pointers add
	// 0xC00, so the correction comes to 0xC03.
	u16 expect = sum;
	for (u16 i = 0; i < 36; i++)
		expect = (u16)(expect + nvm[0x300 + i]);
	for (u16 i = 0; i < 8; i++)
		expect = (u16)(expect + nvm[0x400 + i]);
	for (u16 i = 0; i < 3; i++)
		expect = (u16)(expect + nvm[0x501 + i]);
	/* Pointer words 0x6, 0x7 and 0x9 are summed too. */
	expect = (u16)(expect - 3 * 0xFFFF + 0x300 + 0x400 + 0x500);
	EXPECT_EQ(ixgbe_calc_eeprom_checksum_X550(&hw), (s32)(u16)(0xBABA - expect));
	EXPECT_EQ(ixgbe_calc_eeprom_checksum_X550(&hw), (s32)IxgbeVariantModel::checksum(nvm, ovx::model::IxgbeMac::x550));

	/* A caller's buffer: under 66 words → -5; a section outside it → -5; inside it the same sum. */
	std::vector<u16> copy(nvm.begin(), nvm.begin() + 0x600);
	EXPECT_EQ(ixgbe_calc_checksum_X550(&hw, copy.data(), 65), IXGBE_STATUS_PARAM);
	// The section at 0x300 has 36 words and ends before 0x324. A buffer of 0x320 words cuts off
	// its last four, so the call is refused instead of summing a part.
	EXPECT_EQ(ixgbe_calc_checksum_X550(&hw, copy.data(), 0x320), IXGBE_STATUS_PARAM);
	EXPECT_EQ(ixgbe_calc_checksum_X550(&hw, copy.data(), 0x600), (s32)(u16)(0xBABA - expect));

	/* Update stores it at 0x3F and dumps the shadow; validate then agrees. */
	const unsigned updates = v.model.nvm().updates;
	// The words changed above while 0x3F did not, so the stored checksum is out of date. This
	// failure shows that the later success is the work of the update.
	EXPECT_EQ(ixgbe_validate_eeprom_checksum(&hw, nullptr), IXGBE_STATUS_EEPROM_CHECKSUM);
	EXPECT_EQ(ixgbe_update_eeprom_checksum(&hw), 0);
	EXPECT_EQ(nvm[0x3F], (u16)(0xBABA - expect));
	// The shadow and the flash are separate in the model: the new word must reach nvm first and
	// then, with exactly one dump, the flash copy.
	EXPECT_EQ(v.model.nvm().updates, updates + 1);
	EXPECT_EQ(v.model.nvm().flash[0x3F], nvm[0x3F]);
	u16 out = 0;
	EXPECT_EQ(ixgbe_validate_eeprom_checksum(&hw, &out), 0);
	EXPECT_EQ(out, nvm[0x3F]);
	EXPECT_EQ(v.held(), 0u);
}

TEST(IxgbeX550, RegisterSideband)
{
	Set v(0x15AB);
	ixgbe_hw &hw = v.hw;
	u32 val = 0;
	EXPECT_EQ(hw.mac.ops.write_iosf_sb_reg(&hw, 0x1234, 2, 0xCAFEF00D), 0);
	// The model's key is the register address with the device number from bit 28 up: 0x1234 with
	// device 2 is 0x20001234.
	EXPECT_EQ(v.model.sideband[0x1234 | 2u << 28], 0xCAFEF00Du);
	EXPECT_EQ(hw.mac.ops.read_iosf_sb_reg(&hw, 0x1234, 2, &val), 0);
	EXPECT_EQ(val, 0xCAFEF00Du);
	EXPECT_EQ(v.held(), 0u);

	/* Busy for a while: the access still completes. */
	v.model.knobs.sb_busy_reads = 50;
	EXPECT_EQ(hw.mac.ops.read_iosf_sb_reg(&hw, 0x1234, 2, &val), 0);
	/* Error bits 18-19 → -3 with mask 6 released. */
	v.model.knobs.sb_busy_reads = 0;
	v.model.knobs.sb_error = true;
	EXPECT_EQ(hw.mac.ops.read_iosf_sb_reg(&hw, 0x1234, 2, &val), IXGBE_STATUS_PHY);
	EXPECT_EQ(v.held(), 0u);
	/* Busy never clearing → -3 after 100 reads 10 us apart. */
	v.model.knobs.sb_error = false;
	// Times a write that succeeds first. Taking the synchronisation costs virtual time too, and
	// this baseline separates it from the polling measured next.
	uint64_t t0 = v.clock.now_us();
	EXPECT_EQ(hw.mac.ops.write_iosf_sb_reg(&hw, 0x10, 0, 1), 0);
	const uint64_t t_ok = v.clock.now_us() - t0; /* the synchronisation's own time */
	v.model.knobs.sb_busy_reads = -1;
	t0 = v.clock.now_us();
	EXPECT_EQ(hw.mac.ops.write_iosf_sb_reg(&hw, 0x10, 0, 1), IXGBE_STATUS_PHY);
	// 100 polls of 10 us add 1000 us to the baseline. The upper bound leaves less than 100 us
	// more, so ten further polls would already fail the test.
	EXPECT_GE(v.clock.now_us() - t0, t_ok + 1000u);
	EXPECT_LT(v.clock.now_us() - t0, t_ok + 1100u);
	EXPECT_EQ(v.held(), 0u);
	/* Mask 6 not to be had: its failure returned, nothing sent. */
	v.model.knobs.sb_busy_reads = 0;
	v.win.regs().set(ovx::model::x540::SW_SEMAPHORE, 1);
	// Counted after the earlier accesses, so an unchanged number proves that the failed call never
	// got as far as the sideband registers.
	const unsigned accesses = v.model.sb_accesses;
	EXPECT_EQ(hw.mac.ops.read_iosf_sb_reg(&hw, 0x1234, 2, &val), IXGBE_STATUS_SWFW_SYNC);
	EXPECT_EQ(v.model.sb_accesses, accesses);
}

TEST(IxgbeX550, FirmwareSideband)
{
	// Port 1 is used so that the port byte of the command differs from a zero left by default.
	Set v(0x15C2, 1);
	ixgbe_hw &hw = v.hw;
	u32 val = 0;
	EXPECT_EQ(hw.mac.ops.write_iosf_sb_reg(&hw, 0xABCD, 0, 0x11223344), 0);
	const std::vector<u8> &cmd = v.model.hostif().last_command();
	// Guards the indexing below. The 32-bit value starts at byte 10, so a full write command has
	// at least 14 bytes.
	ASSERT_GE(cmd.size(), 14u);
	EXPECT_EQ(cmd[0], 0x0B);
	EXPECT_EQ(cmd[4], 1); /* the port */
	EXPECT_EQ(cmd[5], 1); /* a write */
	EXPECT_EQ(cmd[6], 0xAB);
	// Address and data go out high byte first: 0xABCD puts 0xAB at byte 6, and 0x11223344 puts
	// 0x11 at byte 10.
	EXPECT_EQ(cmd[10], 0x11);
	EXPECT_EQ(v.model.sideband[0xABCD], 0x11223344u);
	EXPECT_EQ(hw.mac.ops.read_iosf_sb_reg(&hw, 0xABCD, 0, &val), 0);
	EXPECT_EQ(val, 0x11223344u);
	/* A failing answer is passed on. */
	v.model.hostif().knobs.never = true;
	EXPECT_EQ(hw.mac.ops.read_iosf_sb_reg(&hw, 0xABCD, 0, &val), IXGBE_STATUS_HOST_INTERFACE_COMMAND);
	EXPECT_EQ(v.held(), 0u);
}

// Taking a mask with bit 30 set needs both the PHY bit in the sync word and a token from the
// firmware. The cases check that the two are obtained together and given back together, also when
// the token is refused.
TEST(IxgbeX550, PhyTokenSynchronisation)
{
	struct Case {
		const char *what;
		// retries is how many times the firmware asks for a repeat before it grants the token; an
		// answer of -1 leaves the model's normal reply in place.
		int retries, answer;
		s32 status;
		// A grant needs one request more than the repeats, so 5 repeats make 6. With 999 repeats
		// the driver gives up after the 999th request and the grant is never reached.
		unsigned requests;
	} cases[] = {
		{"granted at once", 0, -1, 0, 1},
		{"granted after 5 repeats", 5, -1, 0, 6},
		{"repeat asked 999 times", 999, -1, IXGBE_STATUS_TOKEN_RETRY, 999},
		{"another answer", 0, 0x42, IXGBE_STATUS_FW_RESP_INVALID, 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// A new device for each case, so token_requests starts from 0 and no token or bit is
		// carried over.
		Set v(0x15C2);
		v.model.knobs.token_retries = c.retries;
		v.model.knobs.token_answer = c.answer;
		const u32 mask = IXGBE_SWFW_PHY0 | 0x40000000;
		EXPECT_EQ(ixgbe_acquire_swfw_semaphore(&v.hw, mask), c.status);
		EXPECT_EQ(v.model.token_requests, c.requests);
		// After a failure there is nothing for the caller to release: the driver must already have
		// dropped the PHY bit, which the check of held() after this block confirms.
		if (c.status == 0) {
			EXPECT_TRUE(v.model.token_held);
			EXPECT_EQ(v.held(), IXGBE_SWFW_PHY0);
			ixgbe_release_swfw_semaphore(&v.hw, mask);
			EXPECT_FALSE(v.model.token_held);
		}
		EXPECT_EQ(v.held(), 0u);
	}
	/* Without bit 30 the X540 take alone; an empty mask succeeds. */
	Set v(0x15C2);
	EXPECT_EQ(ixgbe_acquire_swfw_sync_X550a(&v.hw, 0), 0);
	EXPECT_EQ(ixgbe_acquire_swfw_sync_X550a(&v.hw, IXGBE_SWFW_EEPROM), 0);
	EXPECT_EQ(v.held(), IXGBE_SWFW_EEPROM);
	ixgbe_release_swfw_sync_X550a(&v.hw, IXGBE_SWFW_EEPROM);
	EXPECT_EQ(v.model.token_requests, 0u);
	/* The token alone. */
	EXPECT_EQ(ixgbe_get_phy_token(&v.hw), 0);
	EXPECT_EQ(ixgbe_put_phy_token(&v.hw), 0);
	// With -1 the model keeps asking for a repeat. The call must still return, which shows that
	// the retry loop has an end.
	v.model.knobs.token_retries = -1;
	EXPECT_EQ(ixgbe_get_phy_token(&v.hw), IXGBE_STATUS_TOKEN_RETRY);
}

TEST(IxgbeX550, I2cArbitrationOnTheSecondPort)
{
	// Both ports run the same steps. Port 0 is the control: there the mask must not set SDP1.
	for (unsigned lan : {0u, 1u}) {
		SCOPED_TRACE(lan);
		Set v(0x15AC, lan);
		// Read after the set-up, because the release is expected to bring back this exact word and
		// not merely to clear SDP1.
		const u32 esdp0 = v.win.regs().get(IXGBE_ESDP);
		EXPECT_EQ(ixgbe_acquire_swfw_semaphore(&v.hw, 0x800), 0);
		EXPECT_EQ((v.win.regs().get(IXGBE_ESDP) & IXGBE_ESDP_SDP1) != 0, lan == 1);
		ixgbe_release_swfw_semaphore(&v.hw, 0x800);
		EXPECT_EQ(v.win.regs().get(IXGBE_ESDP), esdp0);
		/* Not an I2C mask: ESDP untouched. */
		EXPECT_EQ(ixgbe_acquire_swfw_semaphore(&v.hw, IXGBE_SWFW_PHY0), 0);
		EXPECT_EQ(v.win.regs().get(IXGBE_ESDP), esdp0);
		ixgbe_release_swfw_semaphore(&v.hw, IXGBE_SWFW_PHY0);
		EXPECT_EQ(v.held(), 0u);
	}
}

TEST(IxgbeX550, BusInfoAndReceiveDisable)
{
	Set v(0x15AB, 1);
	ixgbe_hw &hw = v.hw;
	// Values that the call must overwrite. lan_id is deliberately wrong as well: the model is port
	// 1, so a 1 afterwards was found anew and not kept.
	hw.bus.speed = 5000;
	hw.bus.width = 4;
	hw.bus.lan_id = 0;
	EXPECT_EQ(ixgbe_get_bus_info(&hw), 0);
	EXPECT_EQ(hw.bus.speed, 0u);
	EXPECT_EQ(hw.bus.width, 0u);
	EXPECT_EQ(hw.bus.lan_id, 1);

	/* Receive off: nothing sent. */
	v.win.regs().set(mx5::RXCTRL, 0);
	hw.mac.ops.disable_rx(&hw);
	EXPECT_EQ(v.model.rx_disables, 0u);
	/* On, with the loopback on: loopback cleared and remembered, the command sent. */
	v.win.regs().set(mx5::RXCTRL, 1);
	v.win.regs().set(mx5::TX_SWITCH_CTL, 1);
	hw.mac.ops.disable_rx(&hw);
	EXPECT_EQ(v.model.rx_disables, 1u);
	EXPECT_TRUE(hw.mac.lb_was_enabled);
	EXPECT_EQ(v.win.regs().get(mx5::TX_SWITCH_CTL), 0u);
	EXPECT_EQ(v.win.regs().get(mx5::RXCTRL) & 1, 0u);
	/* The firmware not answering: the driver clears the enable itself. */
	v.win.regs().set(mx5::RXCTRL, 1);
	// The step before cleared the loopback and it is not turned on again, so this run also checks
	// that lb_was_enabled is written afresh: the earlier true must become false.
	v.model.hostif().knobs.never = true;
	hw.mac.ops.disable_rx(&hw);
	EXPECT_FALSE(hw.mac.lb_was_enabled);
	EXPECT_EQ(v.win.regs().get(mx5::RXCTRL) & 1, 0u);
}

} // namespace

namespace {

TEST(IxgbeX550, Clause22MdioAndTheTokenAroundIt)
{
	Set v(0x15C6);
	ixgbe_hw &hw = v.hw;
	// The test sets the address, the mask and the clause 22 functions by hand; the token wrapper
	// then reaches the bus through these slots.
	hw.phy.mdio_addr = 3;
	hw.phy.semaphore_mask = IXGBE_SWFW_PHY0;
	hw.phy.ops.read_phy_reg_mdi = ixgbe_read_phy_reg_mdi_22;
	hw.phy.ops.write_phy_reg_mdi = ixgbe_write_phy_reg_mdi_22;
	// A reference to the model's log, which grows with each bus cycle, so later checks see new
	// entries without fetching it again.
	auto &cycles = v.model.mdio().cycles;

	/* The write: data first, then (3 << 21) | (4 << 16) | 0x54000000. */
	EXPECT_EQ(ixgbe_write_phy_reg_x550a(&hw, 4, 0, 0x1234), 0);
	ASSERT_EQ(cycles.size(), 1u);
	EXPECT_EQ(cycles[0].phy, 3u);
	EXPECT_EQ(cycles[0].dev, 4u); /* clause 22: the register sits in the device field */
	EXPECT_EQ(cycles[0].op, 1u);
	EXPECT_EQ(cycles[0].data, 0x1234);
	// The OR makes the comparison hold whether or not the finished cycle has cleared the command
	// bit. The expected word is 0x54000000 + 0x600000 + 0x40000 = 0x54640000.
	EXPECT_EQ(v.win.regs().get(IXGBE_MSCA) | IXGBE_MSCA_MDI_COMMAND, 0x54000000u | 3u << 21 | 4u << 16);
	EXPECT_EQ(v.model.token_requests, 1u);
	EXPECT_FALSE(v.model.token_held);
	EXPECT_EQ(v.held(), 0u);

	/* The read: the command word and bits 16-31 of MSRWD. */
	v.win.regs().set(IXGBE_MSRWD, 0xABCD0000);
	u16 d = 0;
	EXPECT_EQ(ixgbe_read_phy_reg_x550a(&hw, 2, 0, &d), 0);
	EXPECT_EQ(v.win.regs().get(IXGBE_MSCA) | IXGBE_MSCA_MDI_COMMAND, 0x58000000u | 3u << 21 | 2u << 16);
	EXPECT_EQ(d, 0xABCD);

	/* Busy for ever: -3 after 100 polls 10 us apart, token and PHY bit given back. */
	v.model.mdio().busy_reads = -1;
	EXPECT_EQ(ixgbe_read_phy_reg_x550a(&hw, 2, 0, &d), IXGBE_STATUS_PHY);
	EXPECT_FALSE(v.model.token_held);
	EXPECT_EQ(v.held(), 0u);
	/* The token refused: -16, no cycle started. */
	v.model.mdio().busy_reads = 0;
	// The same answer gives IXGBE_STATUS_FW_RESP_INVALID when the semaphore is taken directly; the
	// PHY access reports it as a synchronisation failure instead.
	v.model.knobs.token_answer = 0x42;
	// Counted again here, since the read that timed out may have added a cycle of its own.
	const size_t n = cycles.size();
	EXPECT_EQ(ixgbe_write_phy_reg_x550a(&hw, 4, 0, 1), IXGBE_STATUS_SWFW_SYNC);
	EXPECT_EQ(cycles.size(), n);
	/* The X550EM register access of the generic slots is not there. */
	EXPECT_EQ(ixgbe_read_phy_reg_x550em(&hw, 0, 0, &d), IXGBE_STATUS_NOT_IMPLEMENTED);
	EXPECT_EQ(ixgbe_write_phy_reg_x550em(&hw, 0, 0, 0), IXGBE_STATUS_NOT_IMPLEMENTED);
}

} // namespace

namespace {

TEST(IxgbeX550, EthertypeAntiSpoofingAndSourcePruning)
{
	Set v(0x1563);
	ixgbe_hw &hw = v.hw;
	ovx::model::RegFile &r = v.win.regs();
	EXPECT_TRUE(is(hw.mac.ops.set_ethertype_anti_spoofing, ixgbe_set_ethertype_anti_spoofing_X550));
	EXPECT_TRUE(is(hw.mac.ops.set_source_address_pruning, ixgbe_set_source_address_pruning_X550));
	/* VF 11: register 0x8204, bit 16 + 3; the other bits kept. */
	r.set(0x8204, 0x000000FF);
	// Eight VFs share a register: 11 = 8 + 3 gives the second register and bit 16 + 3 = 19, which
	// is 0x80000. The low byte 0xFF set before must survive both calls.
	ixgbe_set_ethertype_anti_spoofing(&hw, true, 11);
	EXPECT_EQ(r.get(0x8204), 0x000800FFu);
	ixgbe_set_ethertype_anti_spoofing(&hw, false, 11);
	EXPECT_EQ(r.get(0x8204), 0x000000FFu);

	// The cases build on each other: lo and hi are the registers after all steps so far, so their
	// order must not change. Pool 33 sets bit 1 of the high register, pool 63 adds bit 31, and
	// pool 0 switched off clears the low one.
	struct Case {
		bool on;
		unsigned pool;
		u32 lo, hi;
	} cases[] = {
		{true, 0, 0x1, 0}, {true, 33, 0x1, 0x2}, {true, 63, 0x1, 0x80000002}, {false, 0, 0, 0x80000002},
		{true, 64, 0, 0x80000002}, /* pool 64: nothing written */
		{false, 1000, 0, 0x80000002},
	};
	r.set(IXGBE_PFFLPL, 0);
	r.set(IXGBE_PFFLPH, 0);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.pool);
		ixgbe_set_source_address_pruning(&hw, c.on, c.pool);
		EXPECT_EQ(r.get(IXGBE_PFFLPL), c.lo);
		EXPECT_EQ(r.get(IXGBE_PFFLPH), c.hi);
	}
}

} // namespace

namespace {

TEST(IxgbeX550, DriverVersionOf48Bytes)
{
	Set v(0x1563);
	ixgbe_hw &hw = v.hw;
	hw.bus.func = 1;
	EXPECT_TRUE(is(hw.mac.ops.set_fw_drv_ver, ixgbe_set_fw_drv_ver_x550));
	// 39 characters are the longest string accepted and 40 the first length refused, so the pair
	// marks both sides of the limit.
	const std::string s39(39, 'k'), s40(40, 'k');
	/* 39 bytes accepted: the whole string after the version, the checksum good. */
	EXPECT_EQ(ixgbe_set_fw_drv_ver(&hw, 1, 2, 3, 4, 39, s39.c_str()), 0);
	const std::vector<u8> &cmd = v.model.hostif().last_command();
	// A header of 4 bytes and 44 bytes of data. The string starts at byte 9, so 39 characters fill
	// it to byte 47 with no room for a terminator; the ASSERT also protects the index 47 below.
	ASSERT_EQ(cmd.size(), 4u + 44);
	EXPECT_EQ(cmd[1], 44);
	EXPECT_EQ(cmd[4], 1);
	// The version numbers are stored last first: the 4 is at byte 5 and the 1 at byte 8.
	EXPECT_EQ(cmd[5], 4);
	EXPECT_EQ(cmd[8], 1);
	EXPECT_EQ(cmd[9], 'k');
	EXPECT_EQ(cmd[47], 'k');
	// The checksum byte is chosen so that all bytes of the command add up to 0.
	EXPECT_EQ(ovx::model::IxgbeHostIfResponder::sum(cmd.data(), cmd.size()), 0);
	/* Refused before any command: 40 bytes, none, no string. */
	const unsigned n = v.model.hostif().commands();
	EXPECT_EQ(ixgbe_set_fw_drv_ver(&hw, 1, 2, 3, 4, 40, s40.c_str()), IXGBE_STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(ixgbe_set_fw_drv_ver(&hw, 1, 2, 3, 4, 0, s39.c_str()), IXGBE_STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(ixgbe_set_fw_drv_ver(&hw, 1, 2, 3, 4, 5, nullptr), IXGBE_STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(v.model.hostif().commands(), n);
	/* Another status → -33 after one exchange; never answered → four sends, the failure. */
	v.model.hostif().knobs.status = 2;
	EXPECT_EQ(ixgbe_set_fw_drv_ver(&hw, 1, 2, 3, 4, 3, "abc"), IXGBE_STATUS_HOST_INTERFACE_COMMAND);
	EXPECT_EQ(v.model.hostif().commands(), n + 1);
	// Puts the normal reply status back, so that the last call fails because of the disabled
	// interface alone.
	v.model.hostif().knobs.status = -1;
	v.model.hostif().knobs.disabled = true;
	EXPECT_EQ(ixgbe_set_fw_drv_ver(&hw, 1, 2, 3, 4, 3, "abc"), IXGBE_STATUS_HOST_INTERFACE_COMMAND);
	EXPECT_EQ(v.held(), 0u);
}

} // namespace
