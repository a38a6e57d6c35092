/*
 * The 82575 family's set-up on a plain register window: media from the
 * link mode, which reset each MAC type issues, and the small VMDq, LPLU
 * and packet-buffer controls.
 */
#include <vector>

#include <gtest/gtest.h>

#include "e1000_82575.h"
#include "e1000_api.h"
#include "model_clock.h"

namespace {

constexpr u32 MDI_CFG = 0x0e04, PHY_POWER_MGMT = 0x0e14, SW_FW_SYNC = 0x5b5c;

// An NVM in which every word reads 0xffff, since nothing behind the plain window could answer a
// read.
s32 blank_nvm_read(e1000_hw *, u16, u16 words, u16 *data)
{
	for (u16 i = 0; i < words; i++)
		data[i] = 0xffff;
	return E1000_SUCCESS;
}

class E1000Family82575 : public testing::Test {
protected:
	// 64 KiB of zeroed registers. The table tests call this again for each case, so what the
	// previous case wrote is gone before the next record is built.
	void SetUp() override { regs_.assign(0x10000 / 4, 0); }
	e1000_hw record(u16 id)
	{
		e1000_hw hw = {};
		hw.hw_addr = reinterpret_cast<u8 *>(regs_.data());
		hw.device_id = id;
		EXPECT_EQ(e1000_setup_init_funcs(&hw, false), E1000_SUCCESS);
		// Put in after the set-up has filled the slots, which would otherwise replace it.
		hw.nvm.ops.read = blank_nvm_read;
		return hw;
	}
	u32 &reg(u32 off) { return regs_[off / 4]; }
	ovx::model::VirtualClock clock_;
	std::vector<u32> regs_;
};

TEST_F(E1000Family82575, MediaFromTheLinkMode)
{
	struct Case {
		const char *what;
		u16 id;
		u32 link_mode;
		u32 mdi_cfg;
		e1000_media_type media;
		bool sgmii;
	} cases[] = {
		{"i350 internal PHY", 0x1521, 0, 0, e1000_media_type_copper, false},
		{"i350 1000BASE-KX", 0x1521, 1, 0, e1000_media_type_internal_serdes, false},
		{"i350 SGMII on external MDIO", 0x1521, 2, 1u << 31, e1000_media_type_copper, true},
		{"82580 SGMII on external MDIO", 0x150E, 2, 1u << 31, e1000_media_type_copper, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		SetUp();
		// The link mode field starts at bit 22, so mode 2 is written as 0x800000.
		reg(DEV_CTRL_EXT) = c.link_mode << 22;
		reg(MDI_CFG) = c.mdi_cfg;
		e1000_hw hw = record(c.id);
		ASSERT_EQ(e1000_init_mac_params(&hw), E1000_SUCCESS);
		EXPECT_EQ(hw.phy.media_type, c.media);
		EXPECT_EQ(bool(hw.dev_spec._82575.sgmii_active), c.sgmii);
		EXPECT_FALSE(hw.dev_spec._82575.sfp_module_present);
		EXPECT_EQ(reg(DEV_CTRL_EXT) & (1u << 25), 0u) << "the SFP module was not asked";
		EXPECT_EQ(hw.mac.rar_entry_count, hw.mac.type == e1000_i350 ? 32u : 24u);
		EXPECT_EQ(hw.mac.ops.reset_hw, e1000_reset_hw_82580);
	}
}

TEST_F(E1000Family82575, DeviceResetOnlyWhereItIsHonoured)
{
	struct Case {
		const char *what;
		u16 id;
		bool requested;
		u32 want;
	} cases[] = {
		{"82580 never issues the device reset", 0x150E, true, 1u << 26},
		{"i350 with the reset requested", 0x1521, true, 1u << 29},
		{"i350 plain", 0x1521, false, 1u << 26},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		SetUp();
		// Nothing in plain memory would raise this bit in answer to a reset, so it is set
		// beforehand.
		reg(NVM_CTRL) = 1u << 9; /* auto-read done */
		e1000_hw hw = record(c.id);
		ASSERT_EQ(e1000_init_mac_params(&hw), E1000_SUCCESS);
		// Set after init_mac_params, so that the case and not the set-up decides.
		hw.dev_spec._82575.global_reset_requested = c.requested;
		EXPECT_EQ(e1000_reset_hw(&hw), E1000_SUCCESS);
		// Plain memory keeps a reset bit as written, so it can still be read here: bit 29 is the
		// device reset, bit 26 the reset issued in its place.
		EXPECT_EQ(reg(DEV_CTRL) & (1u << 26 | 1u << 29), c.want);
		EXPECT_FALSE(hw.dev_spec._82575.global_reset_requested) << "the request is consumed";
		EXPECT_EQ(reg(SW_FW_SYNC) & 0x100, 0u) << "the reset resource is given back";
	}
}

TEST_F(E1000Family82575, SmallControls)
{
	e1000_hw hw = record(0x10C9); /* 82576 */
	e1000_vmdq_set_anti_spoofing_pf(&hw, true, 7);
	EXPECT_EQ(reg(0x3500) & 0xffff, 0xffffu & ~(1u << 7 | 1u << 14));
	e1000_vmdq_set_anti_spoofing_pf(&hw, false, 7);
	EXPECT_EQ(reg(0x3500) & 0xffff, 0u);

	for (u32 code : {0u, 2u, 10u})
		EXPECT_NE(e1000_rxpbs_adjust_82580(code), 0) << code;
	EXPECT_EQ(e1000_rxpbs_adjust_82580(10), 140);
	// 0 is the answer to a code past the table, whose last valid code is 10.
	EXPECT_EQ(e1000_rxpbs_adjust_82580(11), 0);

	/* D3 low-power link only for the advertisement sets it can serve. */
	reg(PHY_POWER_MGMT) = 1u << 0;
	// 0x0e is not a set it can serve: the call still succeeds but leaves the register as it was.
	// 0x2f is one, so bit 2 gets set and bit 0 cleared.
	hw.phy.autoneg_advertised = 0x0e;
	EXPECT_EQ(e1000_set_d3_lplu_state_82580(&hw, true), E1000_SUCCESS);
	EXPECT_EQ(reg(PHY_POWER_MGMT), 1u << 0);
	hw.phy.autoneg_advertised = 0x2f;
	EXPECT_EQ(e1000_set_d3_lplu_state_82580(&hw, true), E1000_SUCCESS);
	EXPECT_EQ(reg(PHY_POWER_MGMT), 1u << 2);
}

} // namespace
