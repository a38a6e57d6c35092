/*
 * ich8lan PHY set-up, MAC and power states on a routed register window
 * with a PHY and KMRN fake behind MDI_CTRL and KMRN_CTRL_STATUS, a flash
 * model where the NVM is read, and scripted register sequences where the
 * order of device-register accesses is the point (K1, ULP, firmware
 * handshakes).
 */
#include <string.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "e1000_api.h"
#include "e1000_ich8lan.h"
#include "e1000_ich8lan_regs.h"
#include "e1000_phy.h"
#include "ich8lan_fakes.h"
#include "model_clock.h"
#include "model_script.h"

namespace {

using ich8lan_test::FlashModel;
using ich8lan_test::PhyFake;
using ovx::model::ScriptStep;

// The ids choose the MAC subtype. The three LPT ids are kept apart because the link check and ULP
// entry depend on the exact id and not just on the generation.
constexpr u16 ICH8 = 0x1049;
constexpr u16 PCHLAN = 0x10ea;
constexpr u16 PCH2LAN = 0x1502;
constexpr u16 LPT = 0x155a;        /* with the K1 PLL workaround */
constexpr u16 LPT_PHY_LINK = 0x153a;
constexpr u16 LPT_NO_ULP = 0x15a0;
constexpr u16 SPT = 0x156f;

// Most tests call make() with a PHY type instead of probing for one, then preload registers and
// check what a driver call leaves behind or in which order it wrote.
class Ich8lan : public testing::Test {
protected:
	// phy_ takes the register file of win_, so win_ must stay declared before it: members are
	// constructed in declaration order.
	Ich8lan() : phy_(win_.regs()), flash_(2 * 4096) {}

	u32 get(u32 off) { return win_.regs().get(off); }
	void set(u32 off, u32 v) { win_.regs().set(off, v); }

	/* A port with its MAC parameters; PHY resets allowed by the firmware. */
	void make(u16 id, enum e1000_phy_type phy = e1000_phy_unknown, u32 revision = 0)
	{
		// Resets the port and the PHY logs, but not the values in win_ or in the PHY registers. A
		// test that calls make() twice has to set again what it depends on.
		hw_ = {};
		hw_.hw_addr = win_.view();
		hw_.device_id = id;
		phy_.log.clear();
		phy_.emi_writes.clear();
		set(FW_SEMAPHORE, FW_SEMAPHORE_RSPCIPHY);
		ASSERT_EQ(e1000_setup_init_funcs(&hw_, false), E1000_SUCCESS);
		ASSERT_EQ(e1000_init_mac_params(&hw_), E1000_SUCCESS);
		if (ovx::e1000::ich_is_pch(&hw_)) {
			// Installed by hand, so that tests can use the PCH PHY without e1000_init_phy_params()
			// and the bring-up it performs. Non-PCH ports get none of these.
			hw_.phy.ops.acquire = e1000_acquire_swflag_ich8lan;
			hw_.phy.ops.release = e1000_release_swflag_ich8lan;
			hw_.phy.ops.check_reset_block = e1000_check_reset_block_ich8lan;
			hw_.phy.ops.read_reg = e1000_read_phy_reg_hv;
			hw_.phy.ops.read_reg_locked = e1000_read_phy_reg_hv_locked;
			hw_.phy.ops.read_reg_page = e1000_read_phy_reg_page_hv;
			hw_.phy.ops.write_reg = e1000_write_phy_reg_hv;
			hw_.phy.ops.write_reg_locked = e1000_write_phy_reg_hv_locked;
			hw_.phy.ops.write_reg_page = e1000_write_phy_reg_page_hv;
			hw_.phy.ops.set_page = e1000_set_page_igp;
			hw_.phy.ops.reset = e1000_phy_hw_reset_ich8lan;
		}
		// Set after the initialisation, which would otherwise have to find the type by reading the
		// PHY id.
		hw_.phy.type = phy;
		hw_.phy.revision = revision;
		hw_.phy.addr = 1;
	}
	/* The NVM in flash, an image with a valid bank 0 (pre-pch_spt window). */
	void with_flash()
	{
		// Call it after make(), which wipes flash_address and the NVM parameters set here.
		flash_.clear();
		hw_.flash_address = flash_.own_window();
		// Sectors 0 and 1, one 4096-byte bank each.
		flash_.region = 1u << 16;
		flash_.put_word(2 * NVM_SIGNATURE_WORD, 0x8000);
		ASSERT_EQ(e1000_init_nvm_params(&hw_), E1000_SUCCESS);
	}
	void phy_id(u32 id, u32 revision)
	{
		// The id is split over registers 2 and 3 of page 0; the lowest four bits of the second
		// carry the revision and not the id.
		phy_.reg(0, 2) = u16(id >> 16);
		phy_.reg(0, 3) = u16((id & 0xfff0) | revision);
	}

	ovx::model::VirtualClock clock_;
	ovx::model::RegWindow win_;
	PhyFake phy_;
	FlashModel flash_;
	e1000_hw hw_ = {};
};

TEST_F(Ich8lan, ParametersBySubtype)
{
	struct Case {
		u16 id;
		u16 rar;
		bool rar_shared;
	};
	// The id 0x10bd shares its entry count with PCHLAN, but only from pch2lan on does the port use
	// a rar_set other than the generic one.
	const Case cases[] = {{ICH8, 6, false}, {0x10bd, 7, false}, {PCHLAN, 7, false},
			      {PCH2LAN, 5, true}, {LPT, 12, true}, {SPT, 12, true}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.id);
		make(c.id);
		EXPECT_EQ(hw_.mac.rar_entry_count, c.rar);
		EXPECT_EQ(hw_.mac.mta_reg_count, 32);
		EXPECT_EQ(hw_.phy.media_type, e1000_media_type_copper);
		EXPECT_TRUE(hw_.mac.has_fwsm && hw_.mac.asf_firmware_present && hw_.mac.adaptive_ifs);
		EXPECT_EQ(hw_.mac.ops.rar_set != e1000_rar_set_generic, c.rar_shared);
		// The lock-loss workaround is expected on ICH8 alone and off on the other five ids.
		EXPECT_EQ(hw_.dev_spec.ich8lan.lock_loss_workaround_on, c.id == ICH8);
		EXPECT_EQ(hw_.phy.ops.init_params, ovx::e1000::ich_is_pch(&hw_) ? e1000_init_phy_params_pchlan
										  : e1000_init_phy_params_ich8lan);
	}
}

/* A pch_lpt PHY left in SMBus mode answers only after the LANPHYPC toggle. */
TEST_F(Ich8lan, BringUpOfAPhyLeftInSmbusMode)
{
	make(LPT_PHY_LINK);
	with_flash();
	phy_id(I217_E_PHY_ID, 3);
	// The fake stays silent until the hook on DEV_CTRL below sees the toggle.
	phy_.absent = true;
	bool toggled = false;
	uint64_t forced_at = 0, toggled_at = 0;
	// The hook notes the time at which the MAC enters forced SMBus mode. Comparing with the old
	// value ignores later writes that merely keep the bit set.
	win_.regs().declare({DEV_CTRL_EXT, 0, ovx::model::RegKind::rw}, nullptr,
			    [&](ovx::model::RegFile &, uint32_t, uint32_t v, uint32_t old) {
				    if ((v & DEV_CTRL_EXT_FORCE_SMBUS) && !(old & DEV_CTRL_EXT_FORCE_SMBUS))
					    forced_at = clock_.now_us();
			    });
	win_.regs().declare({DEV_CTRL, 0, ovx::model::RegKind::rw}, nullptr,
			    [&](ovx::model::RegFile &r, uint32_t, uint32_t v, uint32_t) {
				    // Acts on the first override write: the PHY starts to answer, and the done bit
				    // is raised as the hardware would do after the power cycle.
				    if ((v & DEV_CTRL_LANPHYPC_OVERRIDE) && !toggled) {
					    toggled = true;
					    toggled_at = clock_.now_us();
					    phy_.absent = false;
					    r.set_bits(DEV_CTRL_EXT, DEV_CTRL_EXT_LANPHYPC_DONE);
				    }
			    });
	ASSERT_EQ(e1000_init_phy_params(&hw_), E1000_SUCCESS);
	EXPECT_TRUE(toggled);
	// Both times come from the virtual clock, so this checks the wait between the two register
	// writes and not just that both happened.
	EXPECT_GE(toggled_at - forced_at, 50000u) << "50 ms in forced SMBus mode first";
	EXPECT_EQ(get(DEV_CTRL_EXT) & DEV_CTRL_EXT_FORCE_SMBUS, 0u) << "MAC out of SMBus mode";
	EXPECT_EQ(hw_.phy.id, I217_E_PHY_ID);
	EXPECT_EQ(hw_.phy.type, e1000_phy_lpt);
	EXPECT_EQ(hw_.dev_spec.ich8lan.ulp_state, e1000_ulp_unknown);
	EXPECT_EQ(get(EXT_CONFIG_CTRL) & EXT_CONFIG_CTRL_SWFLAG, 0u) << "software flag released";
}

TEST_F(Ich8lan, PchlanWithFirmwareIsNotToggled)
{
	make(PCHLAN);
	with_flash();
	set(FW_SEMAPHORE, FW_SEMAPHORE_RSPCIPHY | FW_SEMAPHORE_FW_VALID);
	// A silent PHY would normally call for the toggle; with valid firmware on pchlan the driver
	// has to report the error instead.
	phy_.absent = true;
	EXPECT_EQ(e1000_init_phy_params(&hw_), E1000_ERR_PHY) << "nothing answers";
	EXPECT_EQ(get(DEV_CTRL) & DEV_CTRL_LANPHYPC_OVERRIDE, 0u);
	// The toggle programs a counter in this register, so zero here is a second witness that it did
	// not run.
	EXPECT_EQ(get(EXT_NVM_CFG3), 0u) << "no LANPHYPC toggle";
	/* Reset blocked by the firmware: the bring-up stops with a PHY error, no toggle either. */
	make(PCH2LAN);
	with_flash();
	set(FW_SEMAPHORE, 0);
	EXPECT_EQ(ovx::e1000::ich_phy_bring_up(&hw_), E1000_ERR_PHY);
	EXPECT_EQ(get(EXT_NVM_CFG3), 0u);
	// The error path must open the gate as well, or the hardware would stay barred from
	// configuring the PHY.
	EXPECT_EQ(get(EXT_CONFIG_CTRL) & EXT_CONFIG_CTRL_GATE_PHY_CFG, 0u) << "the pch2lan gate is opened again";
}

TEST_F(Ich8lan, LcdConfigurationFromTheNvm)
{
	make(PCHLAN, e1000_phy_pchlan);
	// Static because the reader below is a lambda without captures, as a plain function pointer
	// requires, and so cannot reach a local map.
	static std::map<u16, u16> nvm;
	// Pairs of value and register address: 0x1111 for register 0x10, then page 770 (shifted by 5)
	// for the page-select register 0x1f, then 0x2222 for register 0x11.
	nvm = {{0x40, 0x1111}, {0x41, 0x10}, {0x42, 770u << 5}, {0x43, 0x1f}, {0x44, 0x2222}, {0x45, 0x11}};
	// Words missing from the map read as 0xffff, like erased flash.
	hw_.nvm.ops.read = [](e1000_hw *, u16 off, u16 n, u16 *d) {
		for (u16 i = 0; i < n; i++)
			d[i] = nvm.count(u16(off + i)) ? nvm[u16(off + i)] : 0xffff;
		return s32(E1000_SUCCESS);
	};
	set(EXT_NVM_CFG, EXT_NVM_CFG_SW_CONFIG_ICH8M);
	set(EXT_CONFIG_SIZE, 3u << EXT_CONFIG_SIZE_LENGTH_SHIFT);
	/* Pointer 0x20 (words 0x40 on); OEM write enable keeps the SMBus address out. */
	set(EXT_CONFIG_CTRL, (0x20u << EXT_CONFIG_CTRL_POINTER_SHIFT) | EXT_CONFIG_CTRL_OEM_WRITE_ENABLE);
	// The pointer counts dwords, so 0x20 leads to word 0x40, and the length of 3 stands for three
	// pairs.
	ASSERT_EQ(e1000_sw_lcd_config_ich8lan(&hw_), E1000_SUCCESS);
	std::vector<std::pair<u32, u16>> writes;
	for (const PhyFake::Access &a : phy_.log)
		if (a.write)
			writes.emplace_back(a.page * 32 + a.reg, a.value);
	// Three pairs give two writes, because the page-select pair just changes the page for what
	// follows.
	ASSERT_EQ(writes.size(), 2u);
	EXPECT_EQ(writes[0], std::make_pair(u32(16), u16(0x1111)));
	// 770 x 32 + 17 is register 17 on page 770, written as page and register folded into one
	// number.
	EXPECT_EQ(writes[1], std::make_pair(770u * 32 + 17, u16(0x2222))) << "second write on the selected page";
	/* Without the enable bit nothing is read or written. */
	phy_.log.clear();
	set(EXT_NVM_CFG, 0);
	EXPECT_EQ(e1000_sw_lcd_config_ich8lan(&hw_), E1000_SUCCESS);
	EXPECT_TRUE(phy_.log.empty());
}

TEST_F(Ich8lan, SmbusAddressAndOemBits)
{
	make(LPT, e1000_phy_lpt);
	set(HW_STRAP, (0x2au << HW_STRAP_SMB_ADDR_SHIFT) | (3u << HW_STRAP_SMB_FREQ_SHIFT));
	// Both frequency bits are set beforehand, so the result shows one of them being cleared while
	// 0xe000 is kept.
	phy_.reg(768, 26) = 0xe000 | 0x1100;
	// The address is written with the software flag already held, so the caller takes and releases
	// it.
	ASSERT_EQ(e1000_acquire_swflag_ich8lan(&hw_), E1000_SUCCESS);
	ASSERT_EQ(ovx::e1000::ich_write_smbus_addr(&hw_), E1000_SUCCESS);
	e1000_release_swflag_ich8lan(&hw_);
	/* Frequency 3: bit 8 = bit 0 of 2, bit 12 = bit 1 of 2. */
	EXPECT_EQ(phy_.reg(768, 26), 0xe000 | 0x1000 | HV_SMB_ADDR_PEC_EN | HV_SMB_ADDR_VALID | 0x2a);

	struct Case {
		bool d0;
		u32 pm;
		u16 want;
	};
	// `d0` selects which pair of PHY_PM_CTRL bits counts. The second row sets the non-D0a pair
	// while in D0 and must therefore end with both OEM bits off.
	const Case cases[] = {
		{true, PHY_PM_CTRL_GBE_DISABLE | PHY_PM_CTRL_D0_LPLU, HV_OEM_BITS_GBE_DIS | HV_OEM_BITS_LPLU},
		{true, PHY_PM_CTRL_NOND0A_GBE_DISABLE | PHY_PM_CTRL_NOND0A_LPLU, 0},
		{false, PHY_PM_CTRL_NOND0A_GBE_DISABLE | PHY_PM_CTRL_NOND0A_LPLU, HV_OEM_BITS_GBE_DIS | HV_OEM_BITS_LPLU},
	};
	set(EXT_NVM_CFG, EXT_NVM_CFG_SW_CONFIG_ICH8M);
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "d0 " << c.d0 << " pm " << c.pm);
		// Starting with both bits set makes a missing clear visible; 0x0001 stands for unrelated
		// bits that have to survive.
		phy_.reg(768, 25) = HV_OEM_BITS_GBE_DIS | HV_OEM_BITS_LPLU | 0x0001;
		set(PHY_PM_CTRL, c.pm);
		ASSERT_EQ(e1000_oem_bits_config_ich8lan(&hw_, c.d0), E1000_SUCCESS);
		EXPECT_EQ(phy_.reg(768, 25), c.want | 0x0001 | HV_OEM_BITS_RESTART_AN);
	}
}

TEST_F(Ich8lan, LpluOnIch8)
{
	struct Case {
		bool d0;
		u16 advertised;
		u32 want;
	};
	// For D3, low-power link-up is set just for the two masks without gigabit and not for 0x0e;
	// for D0 the advertised speeds make no difference.
	const Case cases[] = {
		{false, 0x0e, 0},
		{false, E1000_ALL_NOT_GIG, PHY_PM_CTRL_NOND0A_LPLU},
		{false, E1000_ALL_10_SPEED, PHY_PM_CTRL_NOND0A_LPLU},
		{true, 0x0e, PHY_PM_CTRL_D0_LPLU},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "d0 " << c.d0 << " advertised " << c.advertised);
		make(ICH8, e1000_phy_bm);
		set(PHY_PM_CTRL, 0);
		hw_.phy.autoneg_advertised = c.advertised;
		EXPECT_EQ(c.d0 ? e1000_set_d0_lplu_state_ich8lan(&hw_, true) : e1000_set_d3_lplu_state_ich8lan(&hw_, true),
			  E1000_SUCCESS);
		EXPECT_EQ(get(PHY_PM_CTRL), c.want);
	}
	// An IFE PHY returns success without touching the register, so a caller cannot tell the skip
	// from the return code.
	make(ICH8, e1000_phy_ife);
	set(PHY_PM_CTRL, 0);
	EXPECT_EQ(e1000_set_d0_lplu_state_ich8lan(&hw_, true), E1000_SUCCESS);
	EXPECT_EQ(get(PHY_PM_CTRL), 0u) << "the IFE PHY has no D0 LPLU";
}

TEST_F(Ich8lan, EeeFollowsThePartner)
{
	struct Case {
		const char *what;
		enum e1000_phy_type phy;
		u16 adv, partner, lp_ability;
		bool eee_off;
		u16 lpi, partner_after;
	};
	// 0x4 stands for 1000 Mb/s and 0x2 for 100. In the first row the partner offers both, but
	// without 100BASE-TX full duplex the 100 part is dropped and 0x6 becomes 0x4.
	const Case cases[] = {
		{"pch2lan: 100 EEE without 100BASE-TX full duplex", e1000_phy_pch2lan, 0x6, 0x6, 0, false,
		 I82579_LPI_CTRL_1000_ENABLE, 0x4},
		{"pch2lan: both speeds", e1000_phy_pch2lan, 0x6, 0x6, PHY_LP_100TX_FD, false,
		 I82579_LPI_CTRL_1000_ENABLE | I82579_LPI_CTRL_100_ENABLE, 0x6},
		{"lpt: partner 1000 only", e1000_phy_lpt, 0x6, 0x4, PHY_LP_100TX_FD, false, I82579_LPI_CTRL_1000_ENABLE,
		 0x4},
		{"lpt: switched off", e1000_phy_lpt, 0x6, 0x6, PHY_LP_100TX_FD, true, 0, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		make(c.phy == e1000_phy_lpt ? LPT : PCH2LAN, c.phy);
		phy_.emi = true;
		const bool pch2 = c.phy == e1000_phy_pch2lan;
		phy_.emi_regs[pch2 ? I82579_EEE_ADVERTISEMENT : I217_EEE_ADVERTISEMENT] = c.adv;
		phy_.emi_regs[pch2 ? I82579_EEE_LP_ABILITY : I217_EEE_LP_ABILITY] = c.partner;
		// All ones, so that the check below can tell clearing one bit from rewriting the register.
		phy_.emi_regs[I82579_LPI_PLL_SHUT] = 0xffff;
		phy_.reg(0, 5) = c.lp_ability;
		// The enable bits start set, which makes the switched-off row prove that old ones are
		// removed.
		phy_.reg(772, 20) = I82579_LPI_CTRL_ENABLE_MASK | 0x0001;
		hw_.dev_spec.ich8lan.eee_off = c.eee_off;
		ASSERT_EQ(e1000_set_eee_pchlan(&hw_), E1000_SUCCESS);
		EXPECT_EQ(phy_.reg(772, 20), c.lpi | 0x0001);
		// The stored ability is what suspend later consults, so it has to be reduced in step with
		// the enable bits.
		EXPECT_EQ(hw_.dev_spec.ich8lan.eee_partner_ability, c.partner_after);
		if (pch2) {
			EXPECT_EQ(phy_.emi_regs[I82579_LPI_PLL_SHUT], 0xffff & ~I82579_LPI_PLL_SHUT_100);
		}
	}
	// EEE starts with pch2lan; the older PHY must be left alone altogether.
	make(PCHLAN, e1000_phy_82577);
	EXPECT_EQ(e1000_set_eee_pchlan(&hw_), E1000_SUCCESS);
	EXPECT_TRUE(phy_.log.empty());
}

TEST_F(Ich8lan, JumboWorkaround)
{
	make(PCHLAN, e1000_phy_82577);
	// Counts device-register writes, to show below that the call on pchlan makes none.
	const uint64_t writes = win_.regs().writes();
	EXPECT_EQ(e1000_lv_jumbo_workaround_ich8lan(&hw_, true), E1000_SUCCESS);
	EXPECT_EQ(win_.regs().writes(), writes) << "pchlan: nothing touched";
	EXPECT_TRUE(phy_.log.empty());

	make(PCH2LAN, e1000_phy_pch2lan);
	/* Entry 0 valid, entry 1 with address bytes but not valid. */
	set(RX_ADDR_LOW(0), 0x3c211b00);
	set(RX_ADDR_HIGH(0), RX_ADDR_HIGH_AV | 0x5e4d);
	set(RX_ADDR_LOW(1), 0x11223344);
	set(RX_ADDR_HIGH(1), 0x5566);
	set(RX_ADDR_INIT_CRC(1), 0xdead);
	set(RX_ADDR_LOW(4), 0x0000abcd);
	set(RX_ADDR_HIGH(4), RX_ADDR_HIGH_AV);
	// Filled with ones, so that the copy of entry 4 must really overwrite it.
	phy_.reg(800, 32) = 0xffff;
	phy_.reg(769, 20) = 0x0001;
	ASSERT_EQ(e1000_lv_jumbo_workaround_ich8lan(&hw_, true), E1000_SUCCESS);
	/* binascii.crc32(bytes([0x00, 0x1b, 0x21, 0x3c, 0x4d, 0x5e])) */
	EXPECT_EQ(get(RX_ADDR_INIT_CRC(0)), 0x5a099e24u);
	// The workaround makes the hardware CRC start from per-address values; an entry without its
	// valid bit keeps what was there.
	EXPECT_EQ(get(RX_ADDR_INIT_CRC(1)), 0xdeadu) << "no CRC for an invalid entry";
	// An entry takes four 16-bit registers from 16 + 4 x index. Entry 0 starts with the low half
	// of 0x3c211b00, and its fourth register, 19, carries the valid bit.
	EXPECT_EQ(phy_.reg(800, 16), 0x1b00) << "addresses copied to the wake-up page";
	EXPECT_EQ(phy_.reg(800, 19), 0x8000);
	// Register 23 is the fourth one of entry 1, which was not valid, so no valid bit is copied.
	EXPECT_EQ(phy_.reg(800, 23), 0x0000);
	EXPECT_EQ(phy_.reg(800, 32), 0xabcd) << "entry 4 at registers 32-35 of the wake-up page";
	EXPECT_EQ(phy_.reg(800, 35), 0x8000);
	EXPECT_EQ(phy_.reg(776, 23), HV_JUMBO_ON);
	EXPECT_EQ(phy_.reg(776, 20) & HV_TX_PTR_GAP_MASK, HV_TX_PTR_GAP_JUMBO << HV_TX_PTR_GAP_SHIFT);
	EXPECT_EQ(phy_.reg(769, 23) & CV_SMB_CTRL_JUMBO_MASK, CV_SMB_CTRL_JUMBO_ON);
	EXPECT_EQ(phy_.kmrn_reg(KMRN_HD_CTRL) & KMRN_HD_CTRL_MASK, KMRN_HD_CTRL_VALUE);
	EXPECT_EQ(get(RX_CTRL) & RX_CTRL_STRIP_CRC, RX_CTRL_STRIP_CRC);
	// Bit 14 (0x4000) holds the receive path while the settings change; the second write restores
	// the starting value 0x0001.
	EXPECT_EQ(phy_.writes(769, 20), (std::vector<u16>{0x4001, 0x0001})) << "receive path stopped, then restarted";
	// Switching back has to restore the normal gap and leave CRC stripping off, not just clear the
	// jumbo setting.
	ASSERT_EQ(e1000_lv_jumbo_workaround_ich8lan(&hw_, false), E1000_SUCCESS);
	EXPECT_EQ(phy_.reg(776, 23), HV_JUMBO_OFF);
	EXPECT_EQ(phy_.reg(776, 20) & HV_TX_PTR_GAP_MASK, HV_TX_PTR_GAP_NORMAL << HV_TX_PTR_GAP_SHIFT);
	EXPECT_EQ(get(RX_CTRL) & RX_CTRL_STRIP_CRC, 0u);
}

TEST_F(Ich8lan, SharedReceiveAddresses)
{
	// The first address byte goes to the lowest position: 00 1b 21 3c becomes 0x3c211b00 in the
	// low register, and 4d 5e becomes 0x5e4d in the high one.
	u8 zero[6] = {}, mac[6] = {0x00, 0x1b, 0x21, 0x3c, 0x4d, 0x5e};
	make(LPT);
	set(RX_ADDR_LOW(0), 0xffffffff);
	set(RX_ADDR_HIGH(0), 0xffffffff);
	// Both registers were preset to ones, so the zeros below come from the call.
	EXPECT_EQ(e1000_rar_set(&hw_, zero, 0), E1000_SUCCESS);
	EXPECT_EQ(get(RX_ADDR_LOW(0)), 0u);
	EXPECT_EQ(get(RX_ADDR_HIGH(0)), 0u) << "no valid bit for the zero address";
	struct Case {
		u32 lock;
		u32 index;
		s32 ret;
	};
	// The firmware's lock value limits the shared entries: 3 allows indexes 1 to 3, 1 allows none
	// of them, and 0 locks nothing. Index 12 fails even then, because the port has 12 entries, 0
	// to 11.
	const Case cases[] = {{3, 1, 0}, {3, 3, 0}, {3, 4, E1000_ERR_CONFIG}, {1, 1, E1000_ERR_CONFIG},
			      {1, 11, E1000_ERR_CONFIG}, {0, 1, 0}, {0, 11, 0}, {0, 12, E1000_ERR_CONFIG}};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "lock " << c.lock << " index " << c.index);
		set(FW_SEMAPHORE, c.lock << FW_SEMAPHORE_WLOCK_MAC_SHIFT);
		set(RX_ADDR_LOW(c.index), 0);
		EXPECT_EQ(e1000_rar_set(&hw_, mac, c.index), c.ret);
		// A refusal must leave the register at the zero written just before the call.
		EXPECT_EQ(get(RX_ADDR_LOW(c.index)), c.ret == 0 ? 0x3c211b00u : 0u);
	}
	/* pch2lan: the shared pair of index 1 at 0x5438; an entry locked by the engine reads back its own value. */
	make(PCH2LAN);
	// On pch2lan the shared pairs start at 0x5438 and are 8 bytes apart, which puts index 2 at
	// 0x5440.
	EXPECT_EQ(e1000_rar_set(&hw_, mac, 1), E1000_SUCCESS);
	EXPECT_EQ(get(0x5438), 0x3c211b00u);
	EXPECT_EQ(get(0x543c), RX_ADDR_HIGH_AV | 0x5e4d);
	// The register keeps 0x1 whatever is written. The driver can notice the lock just by reading
	// the value back.
	win_.regs().hold(0x5440, 0x1);
	EXPECT_EQ(e1000_rar_set(&hw_, mac, 2), E1000_ERR_CONFIG);
	EXPECT_EQ(e1000_rar_set(&hw_, mac, 5), E1000_ERR_CONFIG) << "beyond the entries";
	// The flag must be free again after the failed calls too, or the firmware would be locked out.
	EXPECT_EQ(get(EXT_CONFIG_CTRL) & EXT_CONFIG_CTRL_SWFLAG, 0u);
}

TEST_F(Ich8lan, LinkCheckOfThePhyLinkIdsSkipsUlp)
{
	make(LPT_PHY_LINK, e1000_phy_lpt);
	set(FW_SEMAPHORE, FW_SEMAPHORE_RSPCIPHY | FW_SEMAPHORE_FW_VALID);
	hw_.mac.get_link_status = true;
	hw_.mac.autoneg = true;
	// Planted as on, so that an attempted exit would show as a changed state or a request in
	// HOST_TO_ME.
	hw_.dev_spec.ich8lan.ulp_state = e1000_ulp_on;
	// PHY and MAC disagree on purpose; the request for a link check has to stay pending because
	// the PHY's answer counts.
	phy_.reg(0, 1) = 0; /* the PHY has no link, whatever DEV_STATUS says */
	set(DEV_STATUS, DEV_STATUS_LU);
	EXPECT_EQ(e1000_check_for_link(&hw_), E1000_SUCCESS);
	EXPECT_TRUE(hw_.mac.get_link_status) << "link read from the PHY";
	EXPECT_EQ(get(HOST_TO_ME), 0u) << "no ULP exit";
	EXPECT_EQ(hw_.dev_spec.ich8lan.ulp_state, e1000_ulp_on);
	// Looks for a read of register 1 on page 0, the PHY status, to confirm where the answer came
	// from.
	bool read_status = false;
	for (const PhyFake::Access &a : phy_.log)
		read_status |= !a.write && a.page == 0 && a.reg == 1;
	EXPECT_TRUE(read_status);
}

TEST_F(Ich8lan, LinkCheckSpeedSettings)
{
	struct Case {
		const char *what;
		u16 id;
		u32 status;
		u32 ipg;
		u16 emi_addr, emi;
	};
	// The gap between packets depends on speed, duplex and subtype: 0xff for 10 half, then 0x08 on
	// pch2lan but 0x0c on SPT for the same 100 full.
	const Case cases[] = {
		{"pch2lan 10 half", PCH2LAN, DEV_STATUS_LU, 0xff, I82579_RX_CONFIG, 0},
		{"pch2lan 100 full", PCH2LAN, DEV_STATUS_LU | DEV_STATUS_FD | DEV_STATUS_SPEED_100, 0x08, I82579_RX_CONFIG,
		 1},
		{"spt 100 full", SPT, DEV_STATUS_LU | DEV_STATUS_FD | DEV_STATUS_SPEED_100, 0x0c, I217_RX_CONFIG, 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		make(c.id, c.id == SPT ? e1000_phy_lpt : e1000_phy_pch2lan);
		phy_.emi = true;
		// An arbitrary value that differs from the expected 0 and 1, so the EMI write cannot be
		// missed.
		phy_.emi_regs[c.emi_addr] = 0x7777;
		phy_.reg(0, 1) = MII_SR_LINK_STATUS;
		// With ULP recorded as off, the link check has no exit to perform first and the case stays
		// about the speed settings.
		hw_.dev_spec.ich8lan.ulp_state = e1000_ulp_off;
		hw_.mac.get_link_status = true;
		hw_.mac.autoneg = true;
		set(DEV_STATUS, c.status);
		set(TX_IPG, 0x00601008);
		(void)e1000_check_for_link(&hw_);
		// The return value was dropped on purpose, so the cleared request is the evidence that the
		// link was found.
		EXPECT_FALSE(hw_.mac.get_link_status);
		// Just the lowest field of TX_IPG may change; the rest of 0x00601008 is kept.
		EXPECT_EQ(get(TX_IPG), (0x00601008u & ~TX_IPG_IPGT_MASK) | c.ipg);
		EXPECT_EQ(phy_.emi_regs[c.emi_addr], c.emi);
		if (c.id == SPT) {
			EXPECT_EQ(phy_.reg(776, 20), HV_TX_PTR_GAP_OTHER_SPEEDS);
			EXPECT_EQ(phy_.reg(772, 28) & I217_PLL_CLOCK_GATE_MASK, I217_PLL_GATE_10_100);
		}
	}
	/* At 1000 Mb/s a transmit pointer gap of 0x20 is left alone, one of 0x10 raised to 0x18. */
	for (u16 gap : {u16(0x20), u16(0x10)}) {
		SCOPED_TRACE(gap);
		make(SPT, e1000_phy_lpt);
		phy_.emi = true;
		phy_.reg(0, 1) = MII_SR_LINK_STATUS;
		hw_.dev_spec.ich8lan.ulp_state = e1000_ulp_off;
		hw_.mac.get_link_status = true;
		hw_.mac.autoneg = true;
		set(DEV_STATUS, DEV_STATUS_LU | DEV_STATUS_FD | DEV_STATUS_SPEED_1000);
		// The gap field starts at bit 2: 0x10 gives 0x8043, which must become 0x8063, while 0x20
		// gives 0x8083 and stays.
		phy_.reg(776, 20) = u16(0x8003 | gap << 2);
		(void)e1000_check_for_link(&hw_);
		const std::vector<u16> w = phy_.writes(776, 20);
		if (gap == 0x20) {
			// An unnecessary write counts as a failure here, not just a wrong value.
			EXPECT_TRUE(w.empty());
		} else {
			EXPECT_EQ(w, (std::vector<u16>{u16(0x8003 | 0x18 << 2)}));
		}
		// At 1000 Mb/s the K1 clock request is set whichever gap was found.
		EXPECT_EQ(phy_.reg(770, 17) & HV_PM_CTRL_K1_CLK_REQ, HV_PM_CTRL_K1_CLK_REQ);
	}
}

TEST_F(Ich8lan, LinkCheckWithAutonegotiationOff)
{
	make(PCH2LAN, e1000_phy_pch2lan);
	phy_.emi = true;
	phy_.reg(0, 1) = MII_SR_LINK_STATUS;
	hw_.mac.get_link_status = true;
	hw_.mac.autoneg = false;
	set(DEV_STATUS, DEV_STATUS_LU | DEV_STATUS_FD | DEV_STATUS_SPEED_1000);
	// A mode that flow-control resolution would probably change, so that its survival shows the
	// step was skipped.
	hw_.fc.current_mode = e1000_fc_rx_pause;
	// The error reports that nothing was negotiated; it does not mean that the link check failed,
	// as the next line shows.
	EXPECT_EQ(e1000_check_for_link(&hw_), E1000_ERR_CONFIG);
	EXPECT_FALSE(hw_.mac.get_link_status) << "the link work was done";
	EXPECT_EQ(hw_.fc.current_mode, e1000_fc_rx_pause) << "no flow-control resolution";
	// Without a pending link event the same port returns success before it reaches the
	// autonegotiation test.
	hw_.mac.get_link_status = false;
	EXPECT_EQ(e1000_check_for_link(&hw_), E1000_SUCCESS) << "nothing to do while no link event is pending";
}

TEST_F(Ich8lan, LedsOnPch)
{
	make(PCH2LAN, e1000_phy_pch2lan);
	/* Field 0 on in mode 2 (0x02), field 1 off (0x0a), field 2 another mode. */
	hw_.mac.ledctl_mode2 = 0x02 | 0x0a << 5 | 0x03 << 10;
	hw_.mac.ledctl_mode1 = 0x0a;
	set(DEV_STATUS, 0);
	ASSERT_EQ(e1000_led_on(&hw_), E1000_SUCCESS);
	// Without a link the meaning of link-up is reversed, so the driver flips 0x08 in both of those
	// fields; field 2 has another mode and stays 0x03.
	EXPECT_EQ(phy_.reg(768, 30), 0x0a | 0x02 << 5 | 0x03 << 10) << "no link: link-up fields inverted";
	set(DEV_STATUS, DEV_STATUS_LU);
	ASSERT_EQ(e1000_led_on(&hw_), E1000_SUCCESS);
	EXPECT_EQ(phy_.reg(768, 30), 0x02 | 0x0a << 5 | 0x03 << 10);
	ASSERT_EQ(e1000_led_off(&hw_), E1000_SUCCESS);
	// Off writes ledctl_mode1 as it is, because the link is up at this point.
	EXPECT_EQ(phy_.reg(768, 30), 0x0a);

	/* NVM LED codes: 4 = on in mode 1, 8 = off in mode 1 and on in mode 2. */
	static u16 led_word;
	// One hex digit per LED from the lowest: LED 0 has code 4, LED 1 code 8, and the others 0,
	// which changes nothing.
	led_word = 0x0084;
	// The lambda reads a static because a function pointer cannot carry captures.
	hw_.nvm.ops.valid_led_default = [](e1000_hw *, u16 *d) {
		*d = led_word;
		return s32(E1000_SUCCESS);
	};
	set(LED_CTRL, 0x7fff);
	ASSERT_EQ(e1000_id_led_init(&hw_), E1000_SUCCESS);
	EXPECT_EQ(hw_.mac.ledctl_default, 0x7fffu);
	// Mode 1 changes LED 0 to on and LED 1 to off: 0x7c00 | 0x02 | 0x140 = 0x7d42.
	EXPECT_EQ(hw_.mac.ledctl_mode1, (0x7fffu & ~0x3ffu) | 0x02 | 0x0a << 5);
	// Code 4 says nothing about mode 2, so LED 0 keeps its default and just LED 1 changes: 0x7c1f
	// | 0x40 = 0x7c5f.
	EXPECT_EQ(hw_.mac.ledctl_mode2, (0x7fffu & ~0x3e0u) | 0x02 << 5);
}

TEST_F(Ich8lan, ManagementMode)
{
	struct Case {
		u16 id;
		u32 fwsm;
		bool mng;
	};
	// Without 0x8000 the firmware is not valid and no mode counts. ICH8 wants the exact mode, so
	// 0x800c fails although it contains 0x4; on PCHLAN the bit 0x4 is enough, so 0x800e passes.
	const Case cases[] = {{ICH8, 0x8004, true},  {ICH8, 0x800c, false}, {ICH8, 0x0004, false},
			      {PCHLAN, 0x8004, true}, {PCHLAN, 0x800e, true}, {PCHLAN, 0x8008, false}};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.id << " " << c.fwsm);
		make(c.id);
		set(FW_SEMAPHORE, c.fwsm);
		EXPECT_EQ(e1000_check_mng_mode(&hw_), c.mng);
	}
}

/* K1 on pchlan: the workaround turns it off at 1000 Mb/s, then the MAC is made to take the setting. */
TEST_F(Ich8lan, K1GigabitWorkaroundSequence)
{
	make(PCHLAN, e1000_phy_82577);
	// The NVM allows K1, so turning it off below can come just from the gigabit workaround.
	hw_.dev_spec.ich8lan.k1_enabled_by_nvm = true;
	phy_.reg(0, 26) = HV_82577_STATUS_K1_1000 | 0x0001;
	// 0x0100 stands for other bits of the register, which have to survive the change.
	phy_.kmrn_reg(KMRN_K1_CONFIG) = KMRN_K1_ENABLE | 0x0100;
	set(DEV_CTRL, DEV_CTRL_SPD_1000 | DEV_CTRL_SLU);
	set(DEV_CTRL_EXT, 0x10);
	/* The device-register dance after the KMRN write. */
	ovx::model::Script script(
		win_.regs(),
		{ScriptStep::delay(20), ScriptStep::read(DEV_CTRL_EXT, 0x10), ScriptStep::read(DEV_CTRL, 0x240),
		 ScriptStep::write(DEV_CTRL, DEV_CTRL_FRCSPD | DEV_CTRL_SLU), ScriptStep::write(DEV_CTRL_EXT, 0x10 | DEV_CTRL_EXT_SPEED_BYPASS),
		 ScriptStep::delay(20), ScriptStep::write(DEV_CTRL, 0x240), ScriptStep::write(DEV_CTRL_EXT, 0x10),
		 ScriptStep::delay(20)});
	ASSERT_EQ(e1000_k1_gig_workaround_hv(&hw_, true), E1000_SUCCESS);
	EXPECT_TRUE(script.done()) << script.report();
	EXPECT_EQ(phy_.kmrn_writes(KMRN_K1_CONFIG), (std::vector<u16>{0x0100})) << "K1 off despite the NVM";
	EXPECT_EQ(phy_.writes(770, 19), (std::vector<u16>{HV_LINK_STALL_FIX_LINK}));
	EXPECT_EQ(get(EXT_CONFIG_CTRL) & EXT_CONFIG_CTRL_SWFLAG, 0u);

	struct Case {
		const char *what;
		enum e1000_phy_type phy;
		bool link;
		u16 status;
		u16 k1;
	};
	// 0x0102 is K1 on and 0x0100 is K1 off. The last row has the gigabit status of the second one
	// but no link, so the workaround does not apply and the NVM setting wins.
	const Case cases[] = {
		{"82577 at 100", e1000_phy_82577, true, 0x1140, 0x0102},
		{"pchlan PHY at 1000", e1000_phy_pchlan, true, 0x8c00, 0x0100},
		{"pchlan PHY, no link", e1000_phy_pchlan, false, 0x8c00, 0x0102},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		make(PCHLAN, c.phy);
		hw_.dev_spec.ich8lan.k1_enabled_by_nvm = true;
		phy_.log.clear();
		// The pchlan PHY reports its speed in register 17, the 82577 in register 26.
		phy_.reg(0, c.phy == e1000_phy_pchlan ? 17 : 26) = c.status;
		// Starts with K1 off, so the rows that expect 0x0102 prove that the driver turns it on.
		phy_.kmrn_reg(KMRN_K1_CONFIG) = 0x0100;
		ASSERT_EQ(e1000_k1_gig_workaround_hv(&hw_, c.link), E1000_SUCCESS);
		EXPECT_EQ(phy_.kmrn_reg(KMRN_K1_CONFIG), c.k1);
		// The last write is compared, because the link-stall fix has separate values for link and
		// no link.
		EXPECT_EQ(phy_.writes(770, 19).back(), c.link ? HV_LINK_STALL_FIX_LINK : HV_LINK_STALL_FIX_NO_LINK);
	}
	make(PCH2LAN, e1000_phy_pch2lan);
	phy_.log.clear();
	EXPECT_EQ(e1000_k1_gig_workaround_hv(&hw_, true), E1000_SUCCESS);
	EXPECT_TRUE(phy_.log.empty()) << "pchlan only";
}

TEST_F(Ich8lan, K0sParameters)
{
	make(LPT);
	const uint64_t writes = win_.regs().writes();
	// The two calls go one past the limits: the last call of the test accepts 3 and 4, while 4 as
	// first or 5 as second argument is refused before a register is written.
	EXPECT_EQ(e1000_configure_k0s_lpt(&hw_, 0, 5), E1000_ERR_PARAM);
	EXPECT_EQ(e1000_configure_k0s_lpt(&hw_, 4, 0), E1000_ERR_PARAM);
	EXPECT_EQ(win_.regs().writes(), writes) << "no access";
	phy_.kmrn_reg(KMRN_K0S_CTRL) = 0x00f3;
	// The low two bits take 3 and the field from bit 4 changes from 7 to 4, so 0xf3 becomes 0xc3
	// with bit 7 kept.
	EXPECT_EQ(e1000_configure_k0s_lpt(&hw_, 3, 4), E1000_SUCCESS);
	EXPECT_EQ(phy_.kmrn_reg(KMRN_K0S_CTRL), 0x00c3);
}

TEST_F(Ich8lan, UlpEntry)
{
	/* Excluded ids: nothing at all. */
	make(LPT_NO_ULP, e1000_phy_lpt);
	uint64_t writes = win_.regs().writes();
	// Success with nothing done: the caller sees just from ulp_state that ULP was not entered.
	EXPECT_EQ(e1000_enable_ulp_lpt_lp(&hw_, false), E1000_SUCCESS);
	EXPECT_EQ(win_.regs().writes(), writes);
	EXPECT_EQ(hw_.dev_spec.ich8lan.ulp_state, e1000_ulp_unknown);

	/* The cable stays plugged: 100 waits of 50 ms, then 0 with the state unchanged. */
	make(LPT, e1000_phy_lpt);
	{
		std::vector<ScriptStep> steps;
		// 101 checks surround 100 waits, so after the last wait the cable is looked at once more.
		for (int i = 0; i <= 100; i++) {
			steps.push_back(ScriptStep::read(EXT_DEV_STATUS, 0, EXT_DEV_STATUS_PHY_CABLE_DISCONNECTED));
			steps.push_back(ScriptStep::read(DEV_STATUS, 0, DEV_STATUS_LU));
			if (i < 100)
				steps.push_back(ScriptStep::delay(50000));
		}
		ovx::model::Script script(win_.regs(), steps);
		const uint64_t t0 = clock_.now_us();
		EXPECT_EQ(e1000_enable_ulp_lpt_lp(&hw_, false), E1000_SUCCESS);
		EXPECT_TRUE(script.done()) << script.report();
		// An exact comparison: 100 x 50 ms and no other delay on this path.
		EXPECT_EQ(clock_.now_us() - t0, 5000000u);
		EXPECT_EQ(hw_.dev_spec.ich8lan.ulp_state, e1000_ulp_unknown);
	}
	/* Link comes back while waiting. */
	make(LPT, e1000_phy_lpt);
	{
		ovx::model::Script script(win_.regs(), {ScriptStep::read(EXT_DEV_STATUS, 0), ScriptStep::read(DEV_STATUS, 0),
							ScriptStep::delay(50000), ScriptStep::read(EXT_DEV_STATUS, 0),
							ScriptStep::read(DEV_STATUS, DEV_STATUS_LU)});
		// A link that returns makes the entry an error, unlike a cable that merely stays plugged
		// in.
		EXPECT_EQ(e1000_enable_ulp_lpt_lp(&hw_, false), E1000_ERR_PHY);
		EXPECT_TRUE(script.done()) << script.report();
		EXPECT_EQ(hw_.dev_spec.ich8lan.ulp_state, e1000_ulp_unknown);
	}
	/* Valid firmware takes the request. */
	make(LPT, e1000_phy_lpt);
	{
		// The firmware does the entry itself: the driver adds two request bits, keeps the 0x1
		// already in the register, and leaves the PHY alone.
		ovx::model::Script script(win_.regs(),
					  {ScriptStep::read(EXT_DEV_STATUS, EXT_DEV_STATUS_PHY_CABLE_DISCONNECTED),
					   ScriptStep::read(FW_SEMAPHORE, FW_SEMAPHORE_FW_VALID), ScriptStep::read(HOST_TO_ME, 0x1),
					   ScriptStep::write(HOST_TO_ME, 0x1 | HOST_TO_ME_ULP | HOST_TO_ME_ENFORCE_SETTINGS)});
		EXPECT_EQ(e1000_enable_ulp_lpt_lp(&hw_, false), E1000_SUCCESS);
		EXPECT_TRUE(script.done()) << script.report();
		EXPECT_EQ(hw_.dev_spec.ich8lan.ulp_state, e1000_ulp_on);
		EXPECT_EQ(e1000_enable_ulp_lpt_lp(&hw_, false), E1000_SUCCESS) << "already on: nothing";
	}
	/* The driver's own entry, cable gone, not to a sleep. */
	make(LPT, e1000_phy_lpt);
	set(EXT_DEV_STATUS, EXT_DEV_STATUS_PHY_CABLE_DISCONNECTED);
	set(TX_CTRL, TX_CTRL_EN | 0x08);
	// Left over as if from an earlier sleep; an entry outside a sleep has to remove both bits.
	phy_.reg(779, 16) = I218_ULP_CONFIG1_STICKY_ULP | I218_ULP_CONFIG1_WOL_HOST;
	phy_.kmrn_reg(KMRN_OP_MODES) = 0x0100;
	ASSERT_EQ(e1000_enable_ulp_lpt_lp(&hw_, false), E1000_SUCCESS);
	const u16 ulp = I218_ULP_CONFIG1_RESET_TO_SMBUS | I218_ULP_CONFIG1_DISABLE_SMB_PERST | I218_ULP_CONFIG1_INBAND_EXIT;
	// The configuration is written first and the start bit in a second write, so ULP begins with
	// its settings in place.
	EXPECT_EQ(phy_.writes(779, 16), (std::vector<u16>{ulp, u16(ulp | I218_ULP_CONFIG1_START)}));
	EXPECT_EQ(phy_.reg(769, 23) & CV_SMB_CTRL_FORCE_SMBUS, CV_SMB_CTRL_FORCE_SMBUS);
	EXPECT_EQ(phy_.kmrn_reg(KMRN_OP_MODES), 0x0100 | KMRN_OP_MODES_LSC2CSC);
	EXPECT_EQ(get(DEV_CTRL_EXT) & DEV_CTRL_EXT_FORCE_SMBUS, DEV_CTRL_EXT_FORCE_SMBUS);
	EXPECT_EQ(get(EXT_NVM_CFG7) & EXT_NVM_CFG7_DISABLE_SMB_PERST, EXT_NVM_CFG7_DISABLE_SMB_PERST);
	// The enable bit goes and the 0x08 stays, which lets the exit later turn transmission on again
	// without other changes.
	EXPECT_EQ(get(TX_CTRL), 0x08u) << "transmit off";
	EXPECT_EQ(hw_.dev_spec.ich8lan.ulp_state, e1000_ulp_on);
	EXPECT_EQ(get(EXT_CONFIG_CTRL) & EXT_CONFIG_CTRL_SWFLAG, 0u);
}

/* Into a sleep on a revision-6 PHY with link: the OEM bits come back, but only when they were saved. */
TEST_F(Ich8lan, UlpEntryToSleepRestoresOnlySavedOemBits)
{
	// With smbus_disabled set, the OEM bits are not saved first, and restoring a value that was
	// not saved would corrupt the register.
	for (bool smbus_disabled : {false, true}) {
		SCOPED_TRACE(smbus_disabled);
		// The revision matters here: saving and restoring the OEM bits is tied to revision 6.
		make(LPT, e1000_phy_lpt, 6);
		hw_.dev_spec.ich8lan.smbus_disabled = smbus_disabled;
		set(DEV_STATUS, DEV_STATUS_LU);
		set(WAKEUP_FILTER_CTRL, WAKEUP_FILTER_CTRL_LNKC);
		phy_.reg(768, 25) = 0x0401;
		phy_.reg(769, 23) = 0;
		ASSERT_EQ(e1000_enable_ulp_lpt_lp(&hw_, true), E1000_SUCCESS);
		// The final value is the same in both rounds, so the write log below is needed to tell a
		// restore from no access.
		EXPECT_EQ(phy_.reg(768, 25), 0x0401);
		const std::vector<u16> w = phy_.writes(768, 25);
		if (smbus_disabled) {
			EXPECT_TRUE(w.empty()) << "nothing saved, nothing written";
			EXPECT_EQ(phy_.reg(769, 23) & CV_SMB_CTRL_FORCE_SMBUS, 0);
		} else {
			// Low-power link-up is set and gigabit disabled for the entry, then the saved 0x0401
			// is put back.
			EXPECT_EQ(w, (std::vector<u16>{u16(0x0401 | HV_OEM_BITS_LPLU | HV_OEM_BITS_GBE_DIS), 0x0401}));
		}
		const u16 ulp = phy_.reg(779, 16);
		// Wake-up on link change asks for the host-wake and sticky bits and excludes the in-band
		// exit, the reverse of the entry without a sleep.
		EXPECT_EQ(ulp & (I218_ULP_CONFIG1_WOL_HOST | I218_ULP_CONFIG1_STICKY_ULP | I218_ULP_CONFIG1_INBAND_EXIT),
			  I218_ULP_CONFIG1_WOL_HOST | I218_ULP_CONFIG1_STICKY_ULP);
		EXPECT_EQ(hw_.dev_spec.ich8lan.ulp_state, e1000_ulp_on);
	}
}

TEST_F(Ich8lan, UlpExit)
{
	/* Without firmware, not forced, the PHY shows the indication: 1, finished by the next call. */
	make(LPT, e1000_phy_lpt);
	hw_.mac.autoneg = true;
	hw_.phy.autoneg_advertised = E1000_ALL_SPEED_DUPLEX;
	hw_.phy.autoneg_mask = E1000_ALL_SPEED_DUPLEX;
	hw_.fc.requested_mode = e1000_fc_full;
	hw_.fc.current_mode = e1000_fc_full;
	hw_.dev_spec.ich8lan.ulp_state = e1000_ulp_on;
	// The indication is still showing, along with settings of the entry and 0x8000 as a bit to be
	// kept.
	phy_.reg(779, 16) = I218_ULP_CONFIG1_IND | I218_ULP_CONFIG1_STICKY_ULP | I218_ULP_CONFIG1_RESET_TO_SMBUS | 0x8000;
	phy_.reg(769, 23) = CV_SMB_CTRL_FORCE_SMBUS;
	set(TX_CTRL, 0x08);
	// The 1 is neither success nor an error code: the exit has been started, and the caller has to
	// call again.
	EXPECT_EQ(e1000_disable_ulp_lpt_lp(&hw_, false), 1);
	EXPECT_EQ(hw_.dev_spec.ich8lan.ulp_state, e1000_ulp_unknown);
	// The settings are cleared first, and then a second write adds the start bit 0x1 to make the
	// PHY take them.
	EXPECT_EQ(phy_.writes(779, 16), (std::vector<u16>{0x8000, 0x8001}));
	EXPECT_EQ(phy_.reg(769, 23) & CV_SMB_CTRL_FORCE_SMBUS, 0);
	EXPECT_EQ(phy_.reg(770, 17) & HV_PM_CTRL_K1_ENABLE, HV_PM_CTRL_K1_ENABLE);
	EXPECT_EQ(get(TX_CTRL), 0x08u) << "transmit stays off until the exit completes";
	EXPECT_EQ(get(EXT_CONFIG_CTRL) & EXT_CONFIG_CTRL_SWFLAG, 0u);
	// The fake does not drop the indication by itself, so the test plays the PHY finishing the
	// exit.
	phy_.reg(779, 16) = 0x8000; /* indication gone */
	EXPECT_EQ(e1000_disable_ulp_lpt_lp(&hw_, false), E1000_SUCCESS);
	EXPECT_EQ(hw_.dev_spec.ich8lan.ulp_state, e1000_ulp_off);
	// Transmission comes back in the call that completes the exit, with 0x08 still in place.
	EXPECT_EQ(get(TX_CTRL), 0x08u | TX_CTRL_EN);
	EXPECT_EQ(e1000_disable_ulp_lpt_lp(&hw_, false), E1000_SUCCESS) << "already off";

	/* Firmware valid, forced: the engine has 300 ms to finish. */
	make(LPT, e1000_phy_lpt);
	hw_.dev_spec.ich8lan.ulp_state = e1000_ulp_on;
	{
		std::vector<ScriptStep> steps = {ScriptStep::read(FW_SEMAPHORE, FW_SEMAPHORE_FW_VALID),
						 ScriptStep::read(HOST_TO_ME, HOST_TO_ME_ULP),
						 ScriptStep::write(HOST_TO_ME, HOST_TO_ME_ENFORCE_SETTINGS)};
		// 31 reads with 30 waits of 10 ms between them make the 300 ms; the last read is not
		// followed by a wait.
		for (int i = 0; i <= 30; i++) {
			steps.push_back(ScriptStep::read(FW_SEMAPHORE, FW_SEMAPHORE_FW_VALID | FW_SEMAPHORE_ULP_CFG_DONE));
			if (i < 30)
				steps.push_back(ScriptStep::delay(10000));
		}
		ovx::model::Script script(win_.regs(), steps);
		EXPECT_EQ(e1000_disable_ulp_lpt_lp(&hw_, true), E1000_ERR_PHY);
		EXPECT_TRUE(script.done()) << script.report();
		// After the timeout the state stays on, so a later call tries the exit again instead of
		// returning early.
		EXPECT_EQ(hw_.dev_spec.ich8lan.ulp_state, e1000_ulp_on);
	}
	make(LPT, e1000_phy_lpt);
	hw_.dev_spec.ich8lan.ulp_state = e1000_ulp_on;
	{
		// The driver sets the enforce bit, waits until the firmware's bit clears, and then
		// withdraws the request, so that HOST_TO_ME ends at 0.
		ovx::model::Script script(win_.regs(),
					  {ScriptStep::read(FW_SEMAPHORE, FW_SEMAPHORE_FW_VALID), ScriptStep::read(HOST_TO_ME, 0),
					   ScriptStep::write(HOST_TO_ME, HOST_TO_ME_ENFORCE_SETTINGS),
					   ScriptStep::read(FW_SEMAPHORE, FW_SEMAPHORE_FW_VALID | FW_SEMAPHORE_ULP_CFG_DONE),
					   ScriptStep::delay(10000), ScriptStep::read(FW_SEMAPHORE, FW_SEMAPHORE_FW_VALID),
					   ScriptStep::read(HOST_TO_ME, HOST_TO_ME_ENFORCE_SETTINGS), ScriptStep::write(HOST_TO_ME, 0)});
		EXPECT_EQ(e1000_disable_ulp_lpt_lp(&hw_, true), E1000_SUCCESS);
		EXPECT_TRUE(script.done()) << script.report();
		EXPECT_EQ(hw_.dev_spec.ich8lan.ulp_state, e1000_ulp_off);
	}
}

TEST_F(Ich8lan, SuspendAndResume)
{
	make(LPT, e1000_phy_lpt);
	set(EXT_NVM_CFG6, EXT_NVM_CFG6_REQ_PLL_CLK | 0x1);
	set(PHY_PM_CTRL, PHY_PM_CTRL_D0_LPLU | PHY_PM_CTRL_NOND0A_LPLU);
	phy_.emi = true;
	// Both sides support EEE at 100 Mb/s, the condition under which low-power link-up has to be
	// given up.
	phy_.emi_regs[I217_EEE_ADVERTISEMENT] = EEE_ABILITY_100;
	hw_.dev_spec.ich8lan.eee_partner_ability = EEE_ABILITY_100;
	hw_.phy.autoneg_advertised = E1000_ALL_SPEED_DUPLEX;
	e1000_suspend_workarounds_ich8lan(&hw_);
	EXPECT_EQ(get(EXT_NVM_CFG6), 0x1u) << "no PLL clock request";
	// Both LPLU bits set above are gone, and gigabit is disabled for the sleep.
	EXPECT_EQ(get(PHY_PM_CTRL), PHY_PM_CTRL_GBE_DISABLE) << "LPLU off for 100 Mb/s EEE";
	EXPECT_EQ(phy_.reg(772, 18) & I217_LPI_GPIO_CTRL_AUTO_EN_LPI, I217_LPI_GPIO_CTRL_AUTO_EN_LPI);
	EXPECT_EQ(phy_.reg(800, 70) & I217_PROXY_CTRL_AUTO_DISABLE, I217_PROXY_CTRL_AUTO_DISABLE);
	EXPECT_EQ(phy_.reg(772, 29) & I217_CFG_MULTICAST_RESET, I217_CFG_MULTICAST_RESET);
	EXPECT_EQ(get(EXT_CONFIG_CTRL) & EXT_CONFIG_CTRL_SWFLAG, 0u);

	/* Resume: bring-up (the PHY answers at once), then the settings undone. */
	with_flash();
	phy_id(I217_E_PHY_ID, 3);
	// The id already known to the port matches what the fake PHY returns, so the bring-up accepts
	// the PHY without further measures.
	hw_.phy.id = I217_E_PHY_ID;
	ASSERT_EQ(e1000_resume_workarounds_pchlan(&hw_), E1000_SUCCESS);
	// The resume has to undo what the suspend set, in the order of the checks above; the next
	// lines cover the proxy and multicast settings as well.
	EXPECT_EQ(phy_.reg(772, 18) & I217_LPI_GPIO_CTRL_AUTO_EN_LPI, 0);
	EXPECT_EQ(phy_.reg(800, 70), 0);
	EXPECT_EQ(phy_.reg(772, 26) & I217_MEMPWR_DISABLE_SMB_RELEASE, I217_MEMPWR_DISABLE_SMB_RELEASE);
	EXPECT_EQ(phy_.reg(772, 29) & I217_CFG_MULTICAST_RESET, 0);
	// The log was emptied by make(), so an empty log shows that an older port is not touched at
	// all.
	make(PCHLAN, e1000_phy_82577);
	EXPECT_EQ(e1000_resume_workarounds_pchlan(&hw_), E1000_SUCCESS);
	EXPECT_TRUE(phy_.log.empty()) << "nothing before pch2lan";
}

TEST_F(Ich8lan, ResetAndInit)
{
	make(PCH2LAN, e1000_phy_pch2lan);
	with_flash();
	phy_.emi = true;
	hw_.phy.ops.get_cfg_done = e1000_get_cfg_done_ich8lan;
	set(DEV_STATUS, DEV_STATUS_LAN_INIT_DONE);
	/* The reset ends by itself and drops the software flag. */
	u32 reset_with = 0;
	// Plays the hardware side of a reset. The reset bits clear themselves and the software flag is
	// lost, so the driver must not rely on still owning it afterwards.
	win_.regs().declare({DEV_CTRL, 0, ovx::model::RegKind::rw}, nullptr,
			    [&](ovx::model::RegFile &r, uint32_t off, uint32_t v, uint32_t) {
				    if (v & DEV_CTRL_RST) {
					    // Keeps the value as written, since the register itself no longer shows
					    // the reset bits.
					    reset_with = v;
					    r.set(off, v & ~(DEV_CTRL_RST | DEV_CTRL_PHY_RST));
					    r.clear_bits(EXT_CONFIG_CTRL, EXT_CONFIG_CTRL_SWFLAG);
				    }
			    });
	ASSERT_EQ(e1000_reset_hw(&hw_), E1000_SUCCESS);
	EXPECT_EQ(reset_with & (DEV_CTRL_RST | DEV_CTRL_PHY_RST), DEV_CTRL_RST | DEV_CTRL_PHY_RST);
	EXPECT_EQ(get(TX_CTRL), TX_CTRL_RESET_VALUE);
	EXPECT_EQ(get(KMRN_BG_TXD) & KMRN_BG_TXD_BITS, KMRN_BG_TXD_BITS);
	EXPECT_EQ(get(EXT_NVM_CFG3) & EXT_NVM_CFG3_PHY_CFG_COUNTER_MASK, EXT_NVM_CFG3_PHY_CFG_COUNTER_50MSEC);
	EXPECT_EQ(get(EXT_CONFIG_CTRL) & EXT_CONFIG_CTRL_GATE_PHY_CFG, 0u) << "gate opened after the post-reset work";
	// The driver's own lock has to be dropped along with the flag, or the next acquisition would
	// find it taken.
	EXPECT_EQ(hw_.dev_spec.ich8lan.swflag_lock, 0u);
	const auto &w = phy_.emi_writes;
	// Searched for anywhere in the log, because the position among the other EMI writes does not
	// matter.
	EXPECT_NE(std::find(w.begin(), w.end(), std::make_pair(I82579_MSE_THRESHOLD, u16(0x0034))), w.end());
	EXPECT_NE(std::find(w.begin(), w.end(), std::make_pair(I82579_LPI_UPDATE_TIMER, u16(0x1387))), w.end());
	/* Reset blocked: no PHY reset with the MAC. */
	make(ICH8, e1000_phy_igp_3);
	// ICH8 is not a PCH part, so make() has not installed this operation.
	hw_.phy.ops.check_reset_block = e1000_check_reset_block_ich8lan;
	set(FW_SEMAPHORE, 0);
	reset_with = 0;
	ASSERT_EQ(e1000_reset_hw(&hw_), E1000_SUCCESS);
	// The hook declared above is still active and records the second reset; just the MAC bit may
	// be set.
	EXPECT_EQ(reset_with & (DEV_CTRL_RST | DEV_CTRL_PHY_RST), DEV_CTRL_RST);
	EXPECT_EQ(get(PKT_BUF_ALLOC), 8u);
	EXPECT_EQ(get(PKT_BUF_SIZE), 16u);
}

TEST_F(Ich8lan, MulticastTableMirroredIntoThePhy)
{
	// From pch2lan on the PHY filters packets for wake-up while the MAC sleeps, so it needs its
	// own copy of the table.
	make(PCH2LAN, e1000_phy_pch2lan);
	u8 mc[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0xfb};
	e1000_update_mc_addr_list(&hw_, mc, 1);
	unsigned set_words = 0;
	for (u32 n = 0; n < hw_.mac.mta_reg_count; n++) {
		const u32 w = hw_.mac.mta_shadow[n];
		// One address hashes to one bit, so exactly one word may be non-zero; without this count,
		// an all-zero table would satisfy the comparisons.
		set_words += w != 0;
		EXPECT_EQ(get(MULTICAST_TABLE_REG(n)), w);
		// A 32-bit entry becomes two registers, low half first: entry 0 is in 128 and 129, entry
		// 31 in 190 and 191.
		EXPECT_EQ(phy_.reg(800, 128 + 2 * n), u16(w)) << n;
		EXPECT_EQ(phy_.reg(800, 129 + 2 * n), u16(w >> 16)) << n;
	}
	EXPECT_EQ(set_words, 1u);
	EXPECT_EQ(get(EXT_CONFIG_CTRL) & EXT_CONFIG_CTRL_SWFLAG, 0u);
}

TEST_F(Ich8lan, PostResetKeepsAnOemBitsFailure)
{
	make(PCH2LAN, e1000_phy_pch2lan);
	phy_.emi = true;
	set(FW_SEMAPHORE, FW_SEMAPHORE_RSPCIPHY | FW_SEMAPHORE_FW_VALID);
	set(EXT_NVM_CFG, EXT_NVM_CFG_SW_CONFIG_ICH8M);
	phy_.fail_reads_of = 25; /* the OEM bits (768, 25) do not answer */
	// The error is remembered while the later steps go on; returning at once would leave the timer
	// unset.
	EXPECT_EQ(e1000_post_phy_reset_ich8lan(&hw_), E1000_ERR_PHY);
	const auto &w = phy_.emi_writes;
	EXPECT_NE(std::find(w.begin(), w.end(), std::make_pair(I82579_LPI_UPDATE_TIMER, u16(0x1387))), w.end())
		<< "the LPI timer is still set";
	phy_.emi_writes.clear();
	// The injected failure is used up, so the same call on the same port now passes.
	EXPECT_EQ(e1000_post_phy_reset_ich8lan(&hw_), E1000_SUCCESS);
}

} // namespace
