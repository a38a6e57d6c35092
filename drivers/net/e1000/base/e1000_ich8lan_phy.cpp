/*
 * ich8lan PHY set-up: the PHY operation tables, bringing a PCH PHY out of
 * SMBus mode, the fix-ups after every PHY reset, the extended PHY
 * configuration and OEM bits out of the NVM, LPLU, EEE, the EMI window and
 * the jumbo-frame workaround.
 */
#include "e1000_ich8lan.h"

#include "e1000_api.h"
#include "e1000_ich8lan_regs.h"
#include "e1000_phy.h"

using ovx::e1000::ich_at_least;
using ovx::e1000::ich_fw_valid;
using ovx::e1000::ich_spec;
using ovx::e1000::ich_reg_set;
using ovx::e1000::ich_rmw_locked;
using ovx::e1000::ich_reset_blocked;

namespace {

// One read per millisecond, so the ID search gives up after about 100 ms.
constexpr unsigned PHY_ID_TRIES = 100;
// With the 10 ms pause after each failed read, a PHY reset that stays blocked costs about 310 ms
// per check.
constexpr unsigned RESET_BLOCK_READS = 31;
// Polls are 100 us apart, so the wait is bounded at 150 ms.
constexpr unsigned LAN_INIT_DONE_POLLS = 1500;
// Waits are 5 ms each, so at most 105 ms pass before the toggle carries on without the done bit.
constexpr unsigned LANPHYPC_DONE_WAITS = 21;
constexpr u32 PHY_ID_ICH_BM = 0x01410cb0;

/* The automatic PHY configuration of pch2lan waits while the gate is set. */
void gate_phy_config(struct e1000_hw *hw, bool gate)
{
	// Other MAC types return untouched, so callers can ask for either state without checking the
	// generation first.
	if (hw->mac.type != e1000_pch2lan)
		return;
	if (gate)
		ich_reg_set(hw, EXT_CONFIG_CTRL, EXT_CONFIG_CTRL_GATE_PHY_CFG);
	else
		ich_reg_set(hw, EXT_CONFIG_CTRL, 0, EXT_CONFIG_CTRL_GATE_PHY_CFG);
}

} // namespace

// Uses read_reg and write_reg rather than the _locked pair, so the software flag must not be held
// on entry. e1000_phy_is_accessible_pchlan drops the flag around its call for this reason.
s32 ovx::e1000::ich_set_mdio_slow_mode_hv(struct e1000_hw *hw)
{
	u16 v = 0;
	const s32 ret = hw->phy.ops.read_reg(hw, HV_KMRN_MODE_CTRL, &v);
	if (ret != E1000_SUCCESS)
		return ret;
	return hw->phy.ops.write_reg(hw, HV_KMRN_MODE_CTRL, v | HV_KMRN_MDIO_SLOW);
}

s32 ovx::e1000::ich_write_smbus_addr(struct e1000_hw *hw)
{
	const u32 strap = E1000_READ_REG(hw, HW_STRAP);
	u16 v = 0;
	const s32 ret = hw->phy.ops.read_reg_locked(hw, HV_SMB_ADDR, &v);
	if (ret != E1000_SUCCESS)
		return ret;
	// The old address is cleared first, since OR-ing the strap value over it would mix the two
	// addresses.
	v &= ~HV_SMB_ADDR_MASK;
	v |= u16((strap & HW_STRAP_SMB_ADDR_MASK) >> HW_STRAP_SMB_ADDR_SHIFT);
	v |= HV_SMB_ADDR_VALID | HV_SMB_ADDR_PEC_EN;
	const u32 freq = (strap & HW_STRAP_SMB_FREQ_MASK) >> HW_STRAP_SMB_FREQ_SHIFT;
	// A strap frequency of 0 leaves the PHY's current frequency bits alone. Otherwise the code
	// less one is spread over two bits: 1 sets neither, 2 sets only FREQ_LOW, 3 sets only
	// FREQ_HIGH.
	if (hw->phy.type == e1000_phy_lpt && freq != 0) {
		v &= ~(HV_SMB_ADDR_FREQ_LOW | HV_SMB_ADDR_FREQ_HIGH);
		if ((freq - 1) & 1)
			v |= HV_SMB_ADDR_FREQ_LOW;
		if ((freq - 1) & 2)
			v |= HV_SMB_ADDR_FREQ_HIGH;
	}
	return hw->phy.ops.write_reg_locked(hw, HV_SMB_ADDR, v);
}

// Installs the operations for the non-PCH PHYs in two stages: a common IGP-style table good enough
// to find the PHY, then overrides chosen by the ID that was read. An ID outside the switch gives
// E1000_ERR_PHY with the common table still installed.
s32 e1000_init_phy_params_ich8lan(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	phy->addr = 1;
	phy->reset_delay_us = 100;
	phy->ops.acquire = e1000_acquire_swflag_ich8lan;
	phy->ops.release = e1000_release_swflag_ich8lan;
	phy->ops.check_reset_block = e1000_check_reset_block_ich8lan;
	phy->ops.get_cfg_done = e1000_get_cfg_done_ich8lan;
	phy->ops.get_cable_length = e1000_get_cable_length_igp_2;
	phy->ops.read_reg = e1000_read_phy_reg_igp;
	phy->ops.write_reg = e1000_write_phy_reg_igp;
	phy->ops.reset = e1000_phy_hw_reset_ich8lan;
	phy->ops.set_d0_lplu_state = e1000_set_d0_lplu_state_ich8lan;
	phy->ops.set_d3_lplu_state = e1000_set_d3_lplu_state_ich8lan;
	phy->ops.power_up = e1000_power_up_phy_copper;
	phy->ops.power_down = e1000_power_down_phy_copper_ich8lan;
	// The probe runs through the accessors just installed, so they have to be in place before this
	// call.
	s32 ret = e1000_determine_phy_address(hw);
	if (ret != E1000_SUCCESS) {
		/* A BM PHY answers only through its own paged access. */
		phy->ops.read_reg = e1000_read_phy_reg_bm;
		phy->ops.write_reg = e1000_write_phy_reg_bm;
		if ((ret = e1000_determine_phy_address(hw)) != E1000_SUCCESS)
			return ret;
	}
	// Cleared so that an ID left from an earlier call cannot end the loop before the PHY has been
	// read.
	phy->id = 0;
	// An ID that is not recognised is read again, but a failed register access ends the search at
	// once.
	for (unsigned i = 0; i < PHY_ID_TRIES && e1000_get_phy_type_from_id(phy->id) == e1000_phy_unknown; i++) {
		msec_delay(1);
		if ((ret = e1000_get_phy_id(hw)) != E1000_SUCCESS)
			return ret;
	}
	switch (phy->id) {
	case PHY_ID_ICH_BM:
		phy->type = e1000_phy_bm;
		phy->autoneg_mask = E1000_ALL_SPEED_DUPLEX;
		phy->ops.check_polarity = e1000_check_polarity_m88;
		phy->ops.commit = e1000_phy_sw_reset_generic;
		phy->ops.force_speed_duplex = e1000_phy_force_speed_duplex_m88;
		phy->ops.get_info = e1000_get_phy_info_m88;
		// Set again here because the address probe may have succeeded with the IGP accessors, in
		// which case the fallback above never ran.
		phy->ops.read_reg = e1000_read_phy_reg_bm;
		phy->ops.write_reg = e1000_write_phy_reg_bm;
		return E1000_SUCCESS;
	case IFE_E_PHY_ID:
	case IFE_PLUS_E_PHY_ID:
	case IFE_C_E_PHY_ID:
		phy->type = e1000_phy_ife;
		// This PHY type has no gigabit modes, so the mask leaves 1000 Mb/s out of what can be
		// advertised.
		phy->autoneg_mask = E1000_ALL_NOT_GIG;
		phy->ops.check_polarity = e1000_check_polarity_ife;
		phy->ops.force_speed_duplex = e1000_phy_force_speed_duplex_ife;
		phy->ops.get_info = e1000_get_phy_info_ife;
		return E1000_SUCCESS;
	case IGP03E1000_E_PHY_ID:
		phy->type = e1000_phy_igp_3;
		phy->autoneg_mask = E1000_ALL_SPEED_DUPLEX;
		phy->ops.check_polarity = e1000_check_polarity_igp;
		phy->ops.force_speed_duplex = e1000_phy_force_speed_duplex_igp;
		phy->ops.get_info = e1000_get_phy_info_igp;
		// Of the three PHY kinds here only this one gets locked accessors.
		// e1000_sw_lcd_config_ich8lan relies on them, and on ICH8 it returns early for the other
		// types.
		phy->ops.read_reg_locked = e1000_read_phy_reg_igp_locked;
		phy->ops.write_reg_locked = e1000_write_phy_reg_igp_locked;
		return E1000_SUCCESS;
	default:
		return E1000_ERR_PHY;
	}
}

// Installs the HV accessors, brings the PHY to a state where it answers, then picks the
// type-specific operations from its ID. The table has to be filled before the bring-up, which
// already uses acquire, the locked accessors and check_reset_block.
s32 e1000_init_phy_params_pchlan(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	phy->addr = 1;
	phy->reset_delay_us = 100;
	phy->autoneg_mask = E1000_ALL_SPEED_DUPLEX;
	// Zero means "not yet identified": the accessibility probe then adopts whatever ID it reads
	// instead of comparing against an old one.
	phy->id = 0;
	phy->ops.acquire = e1000_acquire_swflag_ich8lan;
	phy->ops.release = e1000_release_swflag_ich8lan;
	phy->ops.check_reset_block = e1000_check_reset_block_ich8lan;
	phy->ops.get_cfg_done = e1000_get_cfg_done_ich8lan;
	phy->ops.set_page = e1000_set_page_igp;
	phy->ops.read_reg = e1000_read_phy_reg_hv;
	phy->ops.read_reg_locked = e1000_read_phy_reg_hv_locked;
	phy->ops.read_reg_page = e1000_read_phy_reg_page_hv;
	phy->ops.write_reg = e1000_write_phy_reg_hv;
	phy->ops.write_reg_locked = e1000_write_phy_reg_hv_locked;
	phy->ops.write_reg_page = e1000_write_phy_reg_page_hv;
	phy->ops.set_d0_lplu_state = e1000_set_lplu_state_pchlan;
	phy->ops.set_d3_lplu_state = e1000_set_lplu_state_pchlan;
	phy->ops.reset = e1000_phy_hw_reset_ich8lan;
	phy->ops.power_up = e1000_power_up_phy_copper;
	phy->ops.power_down = e1000_power_down_phy_copper_ich8lan;
	s32 ret = ovx::e1000::ich_phy_bring_up(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	// The bring-up leaves the ID at zero when no probe stored one, for instance on pchlan with
	// valid firmware, where it skips probing altogether.
	if (phy->id == 0) {
		bool known = false;
		if (hw->mac.type == e1000_pchlan) {
			if ((ret = e1000_get_phy_id(hw)) != E1000_SUCCESS)
				return ret;
			// 0xfffffff0 is what two all-ones ID registers give once the revision nibble is masked
			// off, meaning that nothing answered.
			known = phy->id != 0 && phy->id != 0xfffffff0;
		}
		if (!known) {
			// Later generations come straight here, and pchlan does so after a useless first read.
			// The ID is then read in slow MDIO mode.
			if ((ret = ovx::e1000::ich_set_mdio_slow_mode_hv(hw)) != E1000_SUCCESS)
				return ret;
			if ((ret = e1000_get_phy_id(hw)) != E1000_SUCCESS)
				return ret;
		}
	}
	phy->type = e1000_get_phy_type_from_id(phy->id);
	switch (phy->type) {
	case e1000_phy_82577:
	case e1000_phy_pch2lan:
	case e1000_phy_lpt:
		phy->ops.check_polarity = e1000_check_polarity_82577;
		phy->ops.force_speed_duplex = e1000_phy_force_speed_duplex_82577;
		phy->ops.get_cable_length = e1000_get_cable_length_82577;
		phy->ops.get_info = e1000_get_phy_info_82577;
		phy->ops.commit = e1000_phy_sw_reset_generic;
		return E1000_SUCCESS;
	case e1000_phy_pchlan:
		phy->ops.check_polarity = e1000_check_polarity_m88;
		phy->ops.force_speed_duplex = e1000_phy_force_speed_duplex_m88;
		phy->ops.get_cable_length = e1000_get_cable_length_m88;
		phy->ops.get_info = e1000_get_phy_info_m88;
		return E1000_SUCCESS;
	default:
		return E1000_ERR_PHY;
	}
}

// Works down a ladder while holding the software flag: probe as is, probe with the MAC forced to
// SMBus, then power-cycle the PHY through LANPHYPC and probe again. If that succeeds, the PHY is
// reset with the flag released, unless resets are blocked. Both first-time set-up and resume use
// it, so phy->id may be zero or already known.
s32 ovx::e1000::ich_phy_bring_up(struct e1000_hw *hw)
{
	const bool fw_valid = ich_fw_valid(hw);
	// Set directly because gate_phy_config acts on pch2lan alone, while here the later generations
	// are gated as well.
	if (ich_at_least(hw, e1000_pch2lan))
		ich_reg_set(hw, EXT_CONFIG_CTRL, EXT_CONFIG_CTRL_GATE_PHY_CFG);
	ich_spec(hw).ulp_state = e1000_ulp_unknown;
	s32 ret = hw->phy.ops.acquire(hw);
	if (ret == E1000_SUCCESS) {
		/* Each generation falls back to the steps of the one before. */
		bool done = false;
		if (ich_at_least(hw, e1000_pch_lpt)) {
			if (e1000_phy_is_accessible_pchlan(hw)) {
				done = true;
			} else {
				// The PHY may have been left in SMBus mode, where it does not answer over MDIO, so
				// the MAC is switched to match before the next probe.
				ich_reg_set(hw, DEV_CTRL_EXT, DEV_CTRL_EXT_FORCE_SMBUS);
				msec_delay(50);
			}
		}
		// For pch_lpt and later this is the second probe, now in forced SMBus mode. For pch2lan it
		// is the first.
		if (!done && ich_at_least(hw, e1000_pch2lan) && e1000_phy_is_accessible_pchlan(hw))
			done = true;
		if (!done && ich_at_least(hw, e1000_pchlan)) {
			// With valid firmware on pchlan the LANPHYPC toggle is skipped and the step counts as
			// done, without any probe.
			if (hw->mac.type == e1000_pchlan && fw_valid) {
				// Note that phy->id is not filled in on this path; e1000_init_phy_params_pchlan
				// reads it afterwards.
				done = true;
			} else if (ich_reset_blocked(hw)) {
				// The toggle would interrupt the PHY, so a blocked reset makes the bring-up fail
				// here. Further down a blocked reset only means that the final reset is skipped.
				ret = E1000_ERR_PHY;
			} else {
				e1000_toggle_lanphypc_pch_lpt(hw);
				// After the power cycle the PHY may be back on MDIO while the MAC is still forced
				// to SMBus, so a failed probe is followed by one with the force bit cleared.
				if (ich_at_least(hw, e1000_pch_lpt) && !e1000_phy_is_accessible_pchlan(hw)) {
					ich_reg_set(hw, DEV_CTRL_EXT, 0, DEV_CTRL_EXT_FORCE_SMBUS);
					if (!e1000_phy_is_accessible_pchlan(hw))
						ret = E1000_ERR_PHY;
				}
			}
		}
		hw->phy.ops.release(hw);
		if (ret == E1000_SUCCESS) {
			// A blocked reset is not an error at this point, because the PHY has already been
			// dealt with above.
			if (ich_reset_blocked(hw)) {
				ret = E1000_SUCCESS;
			} else {
				ret = e1000_phy_hw_reset_generic(hw);
				// Waits until the PHY may be reset again after the reset just issued. If that
				// never happens, the positive E1000_PHY_RESET_BLOCKED becomes the result, so
				// callers must test for non-zero and not for negative values.
				if (ret == E1000_SUCCESS)
					ret = hw->phy.ops.check_reset_block(hw);
			}
		}
	}
	// Reached on failure too, so the gate set at the top does not stay closed on pch2lan without
	// valid firmware.
	if (hw->mac.type == e1000_pch2lan && !fw_valid) {
		msec_delay(10);
		gate_phy_config(hw, false);
	}
	return ret;
}

// Reads the two ID registers up to twice and compares them with the known ID, or adopts them if
// none is known. Entered and left with the software flag held, but before pch_lpt the fallback
// drops and retakes it, so state guarded by the flag may change across the call.
bool e1000_phy_is_accessible_pchlan(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	u32 id = 0;
	u16 reg2 = 0, reg3 = 0;
	s32 ret = E1000_SUCCESS;
	for (int i = 0; i < 2; i++) {
		ret = phy->ops.read_reg_locked(hw, PHY_ID1, &reg2);
		// All ones is what an MDIO read returns when nothing drives the bus, so it counts as no
		// answer even if the access itself succeeded.
		if (ret != E1000_SUCCESS || reg2 == 0xffff)
			continue;
		ret = phy->ops.read_reg_locked(hw, PHY_ID2, &reg3);
		if (ret != E1000_SUCCESS || reg3 == 0xffff) {
			id = 0;
			continue;
		}
		// The low nibble of the second register is the revision and stays out of the ID. For
		// example, 0x0154 and 0x0091 give ID 0x01540090 and revision 1.
		id = u32(reg2) << 16 | (reg3 & 0xfff0);
		break;
	}
	bool accessible = false;
	if (phy->id != 0) {
		accessible = phy->id == id;
	} else if (id != 0) {
		phy->id = id;
		phy->revision = reg3 & 0xf;
		accessible = true;
	}
	if (!accessible && !ich_at_least(hw, e1000_pch_lpt)) {
		/* The PHY may answer only in slow MDIO mode. */
		phy->ops.release(hw);
		// Needs the flag released, as it goes through the accessors that are not the _locked ones.
		s32 r = ovx::e1000::ich_set_mdio_slow_mode_hv(hw);
		if (r == E1000_SUCCESS)
			r = e1000_get_phy_id(hw);
		// If the flag cannot be retaken the probe reports failure. The caller's later release is
		// then harmless, since e1000_release_swflag_ich8lan does nothing when swflag_lock is 0.
		const s32 again = phy->ops.acquire(hw);
		accessible = r == E1000_SUCCESS && again == E1000_SUCCESS;
	} else if (!accessible) {
		accessible = ret == E1000_SUCCESS;
	}
	// With valid firmware the forced SMBus setting is left as it stands on both the PHY and the
	// MAC.
	if (accessible && ich_at_least(hw, e1000_pch_lpt) && !ich_fw_valid(hw)) {
		/* Out of forced SMBus mode on both sides. */
		(void)ich_rmw_locked(hw, CV_SMB_CTRL, CV_SMB_CTRL_FORCE_SMBUS, 0);
		ich_reg_set(hw, DEV_CTRL_EXT, 0, DEV_CTRL_EXT_FORCE_SMBUS);
	}
	return accessible;
}

// Power-cycles the PHY by overriding the LANPHYPC signal with a low value for 1 ms and then
// handing control back. It sleeps throughout, for at least 30 ms on pch_lpt and later.
void e1000_toggle_lanphypc_pch_lpt(struct e1000_hw *hw)
{
	ich_reg_set(hw, EXT_NVM_CFG3, EXT_NVM_CFG3_PHY_CFG_COUNTER_50MSEC, EXT_NVM_CFG3_PHY_CFG_COUNTER_MASK);
	u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	ctrl |= DEV_CTRL_LANPHYPC_OVERRIDE;
	// Override on with the value bit clear drives the signal low, whatever the hardware would have
	// put there.
	ctrl &= ~DEV_CTRL_LANPHYPC_VALUE;
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
	// Register writes are posted, so without the flush the 1 ms could start running before the
	// device has seen the change.
	E1000_WRITE_FLUSH(hw);
	msec_delay(1);
	ctrl &= ~DEV_CTRL_LANPHYPC_OVERRIDE;
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
	E1000_WRITE_FLUSH(hw);
	// Older generations are given a fixed 50 ms instead of polling the done bit.
	if (!ich_at_least(hw, e1000_pch_lpt)) {
		msec_delay(50);
		return;
	}
	for (unsigned i = 0; i < LANPHYPC_DONE_WAITS; i++) {
		msec_delay(5);
		if (E1000_READ_REG(hw, DEV_CTRL_EXT) & DEV_CTRL_EXT_LANPHYPC_DONE)
			break;
	}
	// Extra settling time, spent whether or not the done bit was seen.
	msec_delay(30);
}

// Returns as soon as the firmware semaphore shows RSPCIPHY set, which means that a reset is
// allowed. It sleeps between reads, so callers that hold the software flag keep it for up to 310
// ms.
s32 e1000_check_reset_block_ich8lan(struct e1000_hw *hw)
{
	for (unsigned i = 0; i < RESET_BLOCK_READS; i++) {
		if (E1000_READ_REG(hw, FW_SEMAPHORE) & FW_SEMAPHORE_RSPCIPHY)
			return E1000_SUCCESS;
		msec_delay(10);
	}
	return E1000_PHY_RESET_BLOCKED;
}

// Waits for the hardware to finish loading its configuration after a PHY reset. Timeouts in the
// polling are not reported; the only error comes from ICH10 and later, when neither flash bank
// carries a valid signature.
s32 e1000_get_cfg_done_ich8lan(struct e1000_hw *hw)
{
	(void)e1000_get_cfg_done_generic(hw);
	if (ich_at_least(hw, e1000_ich10lan)) {
		for (unsigned i = 0; i < LAN_INIT_DONE_POLLS; i++) {
			if (E1000_READ_REG(hw, DEV_STATUS) & DEV_STATUS_LAN_INIT_DONE)
				break;
			usec_delay(100);
		}
		// Cleared even after a timeout, so the next reset does not find an old done bit and end
		// its wait early.
		ich_reg_set(hw, DEV_STATUS, 0, DEV_STATUS_LAN_INIT_DONE);
	} else {
		(void)e1000_get_auto_rd_done_generic(hw);
	}
	const u32 status = E1000_READ_REG(hw, DEV_STATUS);
	if (status & DEV_STATUS_PHY_RESET_ASSERTED)
		E1000_WRITE_REG(hw, DEV_STATUS, status & ~DEV_STATUS_PHY_RESET_ASSERTED);
	if (hw->mac.type <= e1000_ich9lan) {
		// Without an NVM there is nothing to configure the IGP3 PHY from, so the driver's own
		// script does it.
		if (!(E1000_READ_REG(hw, NVM_CTRL) & NVM_CTRL_NVM_PRESENT) && hw->phy.type == e1000_phy_igp_3)
			(void)e1000_phy_init_script_igp3(hw);
		return E1000_SUCCESS;
	}
	u32 bank = 0;
	if (e1000_valid_nvm_bank_detect_ich8lan(hw, &bank) != E1000_SUCCESS)
		return E1000_ERR_CONFIG;
	return E1000_SUCCESS;
}

// The full reset: gate, generic reset, then the fix-ups. The gate closes before the reset so that
// the automatic configuration cannot run against the software's own; e1000_post_phy_reset_ich8lan
// opens it again.
s32 e1000_phy_hw_reset_ich8lan(struct e1000_hw *hw)
{
	if (!ich_fw_valid(hw))
		gate_phy_config(hw, true);
	const s32 ret = e1000_phy_hw_reset_generic(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	return e1000_post_phy_reset_ich8lan(hw);
}

namespace {

/* Two EMI writes under one acquisition: the first error. */
s32 write_emi_pair(struct e1000_hw *hw, u16 a1, u16 v1, u16 a2, u16 v2)
{
	s32 ret = hw->phy.ops.acquire(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	ret = e1000_write_emi_reg_locked(hw, a1, v1);
	// An address of 0 for the second pair means "no second write", which is how the LPI timer is
	// set on its own.
	if (ret == E1000_SUCCESS && a2 != 0)
		ret = e1000_write_emi_reg_locked(hw, a2, v2);
	hw->phy.ops.release(hw);
	return ret;
}

// Fix-ups for the first PCH generation, several of them tied to early PHY revisions. The software
// flag is taken twice rather than held throughout, because the steps in between use the unlocked
// entry points.
s32 post_reset_pchlan(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	s32 ret;
	// Comes first so that the register accesses that follow already run in slow mode.
	if (phy->type == e1000_phy_82577 && (ret = ovx::e1000::ich_set_mdio_slow_mode_hv(hw)) != E1000_SUCCESS)
		return ret;
	if ((phy->type == e1000_phy_82577 && (phy->revision == 1 || phy->revision == 2)) ||
	    (phy->type == e1000_phy_pchlan && phy->revision == 1)) {
		if ((ret = phy->ops.write_reg(hw, HV_PREAMBLE_CTRL, HV_PREAMBLE_VALUE)) != E1000_SUCCESS)
			return ret;
		if ((ret = phy->ops.write_reg(hw, HV_KMRN_FIFO_CTRL, HV_KMRN_FIFO_VALUE)) != E1000_SUCCESS)
			return ret;
	}
	if (phy->type == e1000_phy_pchlan && phy->revision < 2) {
		(void)e1000_phy_sw_reset_generic(hw);
		(void)phy->ops.write_reg(hw, PHY_CONTROL, PHY_CONTROL_PCHLAN_AFTER_RESET);
	}
	if ((ret = phy->ops.acquire(hw)) != E1000_SUCCESS)
		return ret;
	// The page is reset with a raw MDIC write to address 1, so later accesses start from page 0.
	phy->addr = 1;
	ret = e1000_write_phy_reg_mdic(hw, PHY_PAGE_SELECT_REG, 0);
	phy->ops.release(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	// Called with the flag released, between the two acquisitions.
	if ((ret = e1000_k1_gig_workaround_hv(hw, true)) != E1000_SUCCESS)
		return ret;
	if ((ret = phy->ops.acquire(hw)) != E1000_SUCCESS)
		return ret;
	u16 v = 0;
	ret = phy->ops.read_reg_locked(hw, BM_PORT_GEN_CFG, &v);
	if (ret == E1000_SUCCESS)
		ret = phy->ops.write_reg_locked(hw, BM_PORT_GEN_CFG, v & BM_PORT_GEN_CFG_LOW_BYTE);
	if (ret == E1000_SUCCESS)
		ret = e1000_write_emi_reg_locked(hw, I82577_MSE_THRESHOLD, 0x0034);
	phy->ops.release(hw);
	return ret;
}

} // namespace

// Everything a PHY reset wipes out is put back here, in order: generation fix-ups, wake-up bit,
// NVM-supplied registers, then OEM bits. The OEM step comes last because it may restart
// autonegotiation, which should see the final settings.
s32 e1000_post_phy_reset_ich8lan(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	// A blocked reset means the PHY is not the driver's to reprogram, so nothing is touched and
	// success is returned.
	if (ich_reset_blocked(hw))
		return E1000_SUCCESS;
	msec_delay(10);
	s32 ret;
	if (hw->mac.type == e1000_pchlan && (ret = post_reset_pchlan(hw)) != E1000_SUCCESS)
		return ret;
	if (hw->mac.type == e1000_pch2lan) {
		if ((ret = ovx::e1000::ich_set_mdio_slow_mode_hv(hw)) != E1000_SUCCESS)
			return ret;
		if ((ret = write_emi_pair(hw, I82579_MSE_THRESHOLD, 0x0034, I82579_MSE_LINK_DOWN, 0x0005)) !=
		    E1000_SUCCESS)
			return ret;
	}
	if (ich_at_least(hw, e1000_pchlan)) {
		u16 v = 0;
		(void)phy->ops.read_reg(hw, BM_PORT_GEN_CFG, &v);
		(void)phy->ops.write_reg(hw, BM_PORT_GEN_CFG, v & ~BM_WUC_HOST_WU);
	}
	if ((ret = e1000_sw_lcd_config_ich8lan(hw)) != E1000_SUCCESS)
		return ret;
	ret = e1000_oem_bits_config_ich8lan(hw, true);
	if (hw->mac.type == e1000_pch2lan) {
		if (!ich_fw_valid(hw)) {
			// Gives the PHY 10 ms before its automatic configuration is let in again.
			msec_delay(10);
			gate_phy_config(hw, false);
		}
		/* The LPI timer is set either way; a failed OEM write stays the result. */
		const s32 emi = write_emi_pair(hw, I82579_LPI_UPDATE_TIMER, 0x1387, 0, 0);
		if (ret == E1000_SUCCESS)
			ret = emi;
	}
	return ret;
}

// Copies the PHY settings stored in the NVM into the PHY, for controllers where software has to do
// it. Returning 0 does not prove that anything was written: a clear enable bit or a zero length
// also ends with success.
s32 e1000_sw_lcd_config_ich8lan(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	u32 enable_bit;
	if (hw->mac.type == e1000_ich8lan) {
		if (phy->type != e1000_phy_igp_3)
			return E1000_SUCCESS;
		enable_bit = (hw->device_id == 0x104a || hw->device_id == 0x104b) ? EXT_NVM_CFG_SW_CONFIG
										   : EXT_NVM_CFG_SW_CONFIG_ICH8M;
	} else if (ich_at_least(hw, e1000_pchlan)) {
		enable_bit = EXT_NVM_CFG_SW_CONFIG_ICH8M;
	} else {
		return E1000_SUCCESS;
	}
	s32 ret = phy->ops.acquire(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	const u32 ext = E1000_READ_REG(hw, EXT_CONFIG_CTRL);
	// The single-pass loop lets each check leave with break and still reach the release below.
	do {
		if (!(E1000_READ_REG(hw, EXT_NVM_CFG) & enable_bit))
			break;
		// Before pch2lan, a set LCD_WRITE_ENABLE means that software leaves the table alone. Later
		// generations ignore the bit.
		if (!ich_at_least(hw, e1000_pch2lan) && (ext & EXT_CONFIG_CTRL_LCD_WRITE_ENABLE))
			break;
		const u32 length = (E1000_READ_REG(hw, EXT_CONFIG_SIZE) & EXT_CONFIG_SIZE_LENGTH_MASK) >>
				   EXT_CONFIG_SIZE_LENGTH_SHIFT;
		if (length == 0)
			break;
		// The pointer counts double words while NVM reads count words. A pointer of 0x40 starts at
		// word 0x80, and entry 3 is then the data at 0x86 and the register at 0x87.
		const u32 start = ((ext & EXT_CONFIG_CTRL_POINTER_MASK) >> EXT_CONFIG_CTRL_POINTER_SHIFT) * 2;
		if ((hw->mac.type == e1000_pchlan && !(ext & EXT_CONFIG_CTRL_OEM_WRITE_ENABLE)) ||
		    ich_at_least(hw, e1000_pch2lan)) {
			if ((ret = ovx::e1000::ich_write_smbus_addr(hw)) != E1000_SUCCESS)
				break;
			const u16 led = u16(E1000_READ_REG(hw, LED_CTRL));
			if ((ret = phy->ops.write_reg_locked(hw, HV_LED_CONFIG, led)) != E1000_SUCCESS)
				break;
		}
		u32 page = 0;
		for (u32 i = 0; i < length; i++) {
			u16 data = 0, reg = 0;
			// Reading the NVM here cannot deadlock, as its acquire only marks nvm_lock and does
			// not take the software flag.
			if ((ret = hw->nvm.ops.read(hw, u16(start + 2 * i), 1, &data)) != E1000_SUCCESS)
				break;
			if ((ret = hw->nvm.ops.read(hw, u16(start + 2 * i + 1), 1, &reg)) != E1000_SUCCESS)
				break;
			// A page-select entry is not written to the PHY. It is remembered and merged into the
			// address of the entries after it, until the next such entry.
			if (reg == PHY_PAGE_SELECT_REG) {
				page = data;
				continue;
			}
			if ((ret = phy->ops.write_reg_locked(hw, (reg & MAX_PHY_REG_ADDRESS) | page, data)) != E1000_SUCCESS)
				break;
		}
	} while (false);
	phy->ops.release(hw);
	return ret;
}

// Mirrors the gigabit-disable and low-power link-up bits from the MAC's PHY_PM_CTRL into the PHY.
// d0_state tells whether the device is in full power or going to a lower state.
s32 e1000_oem_bits_config_ich8lan(struct e1000_hw *hw, bool d0_state)
{
	if (!ich_at_least(hw, e1000_pchlan))
		return E1000_SUCCESS;
	s32 ret = hw->phy.ops.acquire(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	do {
		if (hw->mac.type == e1000_pchlan && (E1000_READ_REG(hw, EXT_CONFIG_CTRL) & EXT_CONFIG_CTRL_OEM_WRITE_ENABLE))
			break;
		if (!(E1000_READ_REG(hw, EXT_NVM_CFG) & EXT_NVM_CFG_SW_CONFIG_ICH8M))
			break;
		const u32 pm = E1000_READ_REG(hw, PHY_PM_CTRL);
		u16 oem = 0;
		if ((ret = hw->phy.ops.read_reg_locked(hw, HV_OEM_BITS, &oem)) != E1000_SUCCESS)
			break;
		// Both bits are cleared first, so a restriction lifted in the MAC is lifted in the PHY
		// too.
		oem &= ~(HV_OEM_BITS_GBE_DIS | HV_OEM_BITS_LPLU);
		// Outside D0 either restriction counts. With only NOND0A_LPLU set, d0_state false turns
		// LPLU on in the PHY and d0_state true leaves it off.
		const u32 gbe = d0_state ? PHY_PM_CTRL_GBE_DISABLE : (PHY_PM_CTRL_GBE_DISABLE | PHY_PM_CTRL_NOND0A_GBE_DISABLE);
		const u32 lplu = d0_state ? PHY_PM_CTRL_D0_LPLU : (PHY_PM_CTRL_D0_LPLU | PHY_PM_CTRL_NOND0A_LPLU);
		if (pm & gbe)
			oem |= HV_OEM_BITS_GBE_DIS;
		if (pm & lplu)
			oem |= HV_OEM_BITS_LPLU;
		// pchlan does not renegotiate when leaving D0, and a blocked reset also rules out the
		// restart.
		if ((d0_state || hw->mac.type != e1000_pchlan) && !ich_reset_blocked(hw))
			oem |= HV_OEM_BITS_RESTART_AN;
		ret = hw->phy.ops.write_reg_locked(hw, HV_OEM_BITS, oem);
	} while (false);
	hw->phy.ops.release(hw);
	return ret;
}

s32 e1000_set_lplu_state_pchlan(struct e1000_hw *hw, bool active)
{
	u16 oem = 0;
	s32 ret = hw->phy.ops.read_reg(hw, HV_OEM_BITS, &oem);
	if (ret != E1000_SUCCESS)
		return ret;
	if (active)
		oem |= HV_OEM_BITS_LPLU;
	else
		oem &= ~HV_OEM_BITS_LPLU;
	// The new LPLU value affects the negotiated speed, so a restart is requested in the same write
	// unless resets are blocked.
	if (!ich_reset_blocked(hw))
		oem |= HV_OEM_BITS_RESTART_AN;
	return hw->phy.ops.write_reg(hw, HV_OEM_BITS, oem);
}

namespace {

// Shared by the D0 and D3 entry points, which differ only in the PHY_PM_CTRL bit and two early
// exits. On IGP3 the PHY's SmartSpeed setting is adjusted as well: off while LPLU is active, and
// restored from phy->smart_speed afterwards.
s32 set_lplu_ich8lan(struct e1000_hw *hw, bool active, bool d0)
{
	struct e1000_phy_info *phy = &hw->phy;
	if (d0 && phy->type == e1000_phy_ife)
		return E1000_SUCCESS;
	const u32 bit = d0 ? PHY_PM_CTRL_D0_LPLU : PHY_PM_CTRL_NOND0A_LPLU;
	u32 pm = E1000_READ_REG(hw, PHY_PM_CTRL);
	if (active) {
		const u16 adv = phy->autoneg_advertised;
		// Outside D0, LPLU is enabled only for these three advertisement sets. Any other set
		// returns success with the register unchanged.
		if (!d0 && adv != E1000_ALL_SPEED_DUPLEX && adv != E1000_ALL_NOT_GIG && adv != E1000_ALL_10_SPEED)
			return E1000_SUCCESS;
		pm |= bit;
	} else {
		pm &= ~bit;
	}
	E1000_WRITE_REG(hw, PHY_PM_CTRL, pm);
	if (phy->type != e1000_phy_igp_3)
		return E1000_SUCCESS;
	u16 v = 0;
	s32 ret;
	if (active) {
		// Has to run before the PHY register access that follows on ICH8.
		if (hw->mac.type == e1000_ich8lan)
			(void)e1000_gig_downshift_workaround_ich8lan(hw);
		if ((ret = phy->ops.read_reg(hw, IGP3_PORT_CONFIG, &v)) != E1000_SUCCESS)
			return ret;
		return phy->ops.write_reg(hw, IGP3_PORT_CONFIG, v & ~IGP01E1000_PSCFR_SMART_SPEED);
	}
	// With any other setting the driver has no preference, and the PHY's bit is left as it is.
	if (phy->smart_speed != e1000_smart_speed_on && phy->smart_speed != e1000_smart_speed_off)
		return E1000_SUCCESS;
	if ((ret = phy->ops.read_reg(hw, IGP3_PORT_CONFIG, &v)) != E1000_SUCCESS)
		return ret;
	if (phy->smart_speed == e1000_smart_speed_on)
		v |= IGP01E1000_PSCFR_SMART_SPEED;
	else
		v &= ~IGP01E1000_PSCFR_SMART_SPEED;
	return phy->ops.write_reg(hw, IGP3_PORT_CONFIG, v);
}

} // namespace

s32 e1000_set_d0_lplu_state_ich8lan(struct e1000_hw *hw, bool active) { return set_lplu_ich8lan(hw, active, true); }
s32 e1000_set_d3_lplu_state_ich8lan(struct e1000_hw *hw, bool active) { return set_lplu_ich8lan(hw, active, false); }

void e1000_power_down_phy_copper_ich8lan(struct e1000_hw *hw)
{
	// The management check comes first, so when firmware is using the PHY the slow reset-block
	// poll is not run at all.
	if (!hw->mac.ops.check_mng_mode(hw) && !ich_reset_blocked(hw))
		e1000_power_down_phy_copper(hw);
}

// The EMI window is an address register and a data register. Both accesses must fall under one
// hold of the software flag, or another user could move the address in between.
s32 e1000_read_emi_reg_locked(struct e1000_hw *hw, u16 addr, u16 *data)
{
	const s32 ret = hw->phy.ops.write_reg_locked(hw, HV_EMI_ADDR, addr);
	if (ret != E1000_SUCCESS)
		return ret;
	return hw->phy.ops.read_reg_locked(hw, HV_EMI_DATA, data);
}

s32 e1000_write_emi_reg_locked(struct e1000_hw *hw, u16 addr, u16 data)
{
	const s32 ret = hw->phy.ops.write_reg_locked(hw, HV_EMI_ADDR, addr);
	if (ret != E1000_SUCCESS)
		return ret;
	return hw->phy.ops.write_reg_locked(hw, HV_EMI_DATA, data);
}

// Enables low-power idle only at speeds that both this PHY and the link partner advertise. It
// reads the partner's abilities, so it is meaningful only after negotiation.
s32 e1000_set_eee_pchlan(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	const bool pch2 = phy->type == e1000_phy_pch2lan;
	if (!pch2 && phy->type != e1000_phy_lpt)
		return E1000_SUCCESS;
	s32 ret = phy->ops.acquire(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	do {
		u16 lpi = 0;
		if ((ret = phy->ops.read_reg_locked(hw, I82579_LPI_CTRL, &lpi)) != E1000_SUCCESS)
			break;
		// Starting from disabled means that the final write turns EEE off when eee_off is set or
		// no speed is shared.
		lpi &= ~I82579_LPI_CTRL_ENABLE_MASK;
		if (!ich_spec(hw).eee_off) {
			u16 adv = 0;
			ret = e1000_read_emi_reg_locked(hw, pch2 ? I82579_EEE_LP_ABILITY : I217_EEE_LP_ABILITY,
							&ich_spec(hw).eee_partner_ability);
			if (ret == E1000_SUCCESS)
				ret = e1000_read_emi_reg_locked(hw, pch2 ? I82579_EEE_ADVERTISEMENT : I217_EEE_ADVERTISEMENT,
								&adv);
			if (ret != E1000_SUCCESS)
				break;
			// If this side offers 100 and 1000 but the partner only 100, just the 100 bit survives
			// and the 1000 enable stays clear.
			const u16 both = adv & ich_spec(hw).eee_partner_ability;
			if (both & EEE_ABILITY_1000)
				lpi |= I82579_LPI_CTRL_1000_ENABLE;
			if (both & EEE_ABILITY_100) {
				u16 lp = 0;
				if ((ret = phy->ops.read_reg_locked(hw, PHY_LP_ABILITY, &lp)) != E1000_SUCCESS)
					break;
				/* 100 Mb/s EEE needs a partner that does 100BASE-TX full duplex. */
				if (lp & PHY_LP_100TX_FD)
					lpi |= I82579_LPI_CTRL_100_ENABLE;
				else
					ich_spec(hw).eee_partner_ability &= ~EEE_ABILITY_100;
			}
		}
		if (pch2) {
			u16 pll = 0;
			if ((ret = e1000_read_emi_reg_locked(hw, I82579_LPI_PLL_SHUT, &pll)) != E1000_SUCCESS)
				break;
			(void)e1000_write_emi_reg_locked(hw, I82579_LPI_PLL_SHUT, pll & ~I82579_LPI_PLL_SHUT_100);
		}
		u16 pcs = 0;
		// The value is not used, but a failed read stops the LPI control write below.
		if ((ret = e1000_read_emi_reg_locked(hw, pch2 ? I82579_EEE_PCS_STATUS : I217_EEE_PCS_STATUS, &pcs)) !=
		    E1000_SUCCESS)
			break;
		ret = phy->ops.write_reg_locked(hw, I82579_LPI_CTRL, lpi);
	} while (false);
	phy->ops.release(hw);
	return ret;
}

namespace {

/* Reflected CRC-32 of a receive address, as the hardware compares it. */
u32 mac_crc32(const u8 *bytes, unsigned n)
{
	// Standard Ethernet CRC-32: all-ones start, least significant bit first, inverted result.
	u32 crc = 0xffffffffu;
	for (unsigned i = 0; i < n; i++) {
		crc ^= bytes[i];
		for (int b = 0; b < 8; b++)
			crc = (crc >> 1) ^ ((crc & 1) ? 0xedb88320u : 0);
	}
	return ~crc;
}

/* KMRN read-modify-write through the locking routines. */
s32 kmrn_rmw(struct e1000_hw *hw, u32 reg, u16 clear, u16 set)
{
	u16 v = 0;
	s32 ret = e1000_read_kmrn_reg_generic(hw, reg, &v);
	if (ret != E1000_SUCCESS)
		return ret;
	return e1000_write_kmrn_reg_generic(hw, reg, u16((v & ~clear) | set));
}

/* PHY read-modify-write whose read status is not looked at. */
s32 phy_rmw(struct e1000_hw *hw, u32 reg, u16 clear, u16 set)
{
	u16 v = 0;
	(void)hw->phy.ops.read_reg(hw, reg, &v);
	return hw->phy.ops.write_reg(hw, reg, u16((v & ~clear) | set));
}

// One phy_rmw call as data. The clear mask is applied before the set bits, so a whole field can be
// replaced.
struct jumbo_step {
	u32 reg;
	u16 clear, set;
};

} // namespace

// Switches MAC and PHY together between jumbo and normal receive settings. The PHY's receive path
// is stopped first and restarted by the last write, so an error on the way returns with it still
// stopped. Must be called without the software flag, since the helpers take it themselves.
s32 e1000_lv_jumbo_workaround_ich8lan(struct e1000_hw *hw, bool enable)
{
	if (!ich_at_least(hw, e1000_pch2lan))
		return E1000_SUCCESS;
	u16 rx_path = 0;
	(void)hw->phy.ops.read_reg(hw, HV_RX_PATH_CTRL, &rx_path);
	s32 ret = hw->phy.ops.write_reg(hw, HV_RX_PATH_CTRL, rx_path | HV_RX_PATH_STOP);
	if (ret != E1000_SUCCESS)
		return ret;
	if (enable) {
		for (u32 n = 0; n < hw->mac.rar_entry_count; n++) {
			// Entries without the valid bit hold no address, so no CRC is computed for them.
			const u32 high = E1000_READ_REG(hw, RX_ADDR_HIGH(n));
			if (!(high & RX_ADDR_HIGH_AV))
				continue;
			const u32 low = E1000_READ_REG(hw, RX_ADDR_LOW(n));
			// The low register holds the first four address bytes, lowest first. For
			// 00:1b:21:3c:4d:5e, low is 0x3c211b00 and the bottom half of high is 0x5e4d.
			const u8 mac[6] = {u8(low), u8(low >> 8), u8(low >> 16), u8(low >> 24), u8(high), u8(high >> 8)};
			E1000_WRITE_REG(hw, RX_ADDR_INIT_CRC(n), mac_crc32(mac, 6));
		}
		if ((ret = e1000_copy_rx_addrs_to_phy_ich8lan(hw)) != E1000_SUCCESS)
			return ret;
		ich_reg_set(hw, FLEX_FILTER_DEBUG, FLEX_FILTER_DEBUG_JUMBO_BITS, FLEX_FILTER_DEBUG_BIT14);
		ich_reg_set(hw, RX_CTRL, RX_CTRL_STRIP_CRC);
	} else {
		ich_reg_set(hw, FLEX_FILTER_DEBUG, 0, FLEX_FILTER_DEBUG_BIT14 | FLEX_FILTER_DEBUG_JUMBO_BITS);
		ich_reg_set(hw, RX_CTRL, 0, RX_CTRL_STRIP_CRC);
	}
	if ((ret = kmrn_rmw(hw, KMRN_CTRL_OFFSET, KMRN_CTRL_BIT0, enable ? KMRN_CTRL_BIT0 : 0)) != E1000_SUCCESS)
		return ret;
	// Written with the same value in both directions, unlike the steps around it.
	if ((ret = kmrn_rmw(hw, KMRN_HD_CTRL, KMRN_HD_CTRL_MASK, KMRN_HD_CTRL_VALUE)) != E1000_SUCCESS)
		return ret;
	const u16 gap = enable ? HV_TX_PTR_GAP_JUMBO : HV_TX_PTR_GAP_NORMAL;
	// The order matters to the code below: the first three entries go before HV_JUMBO_REG and the
	// fourth after it.
	const jumbo_step steps[] = {
		{CV_SMB_CTRL, CV_SMB_CTRL_JUMBO_MASK, enable ? CV_SMB_CTRL_JUMBO_ON : u16(0)},
		{HV_KMRN_MODE_CTRL, HV_KMRN_MODE_BIT13, enable ? u16(0) : HV_KMRN_MODE_BIT13},
		{HV_TX_PTR_GAP, HV_TX_PTR_GAP_MASK, u16(gap << HV_TX_PTR_GAP_SHIFT)},
		{HV_PM_CTRL, HV_PM_CTRL_JUMBO, enable ? HV_PM_CTRL_JUMBO : u16(0)},
	};
	for (unsigned i = 0; i < 3; i++)
		if ((ret = phy_rmw(hw, steps[i].reg, steps[i].clear, steps[i].set)) != E1000_SUCCESS)
			return ret;
	if ((ret = hw->phy.ops.write_reg(hw, HV_JUMBO_REG, enable ? HV_JUMBO_ON : HV_JUMBO_OFF)) != E1000_SUCCESS)
		return ret;
	if ((ret = phy_rmw(hw, steps[3].reg, steps[3].clear, steps[3].set)) != E1000_SUCCESS)
		return ret;
	// Built from the value saved at the start, so the other bits go back to what they were.
	return hw->phy.ops.write_reg(hw, HV_RX_PATH_CTRL, rx_path & ~HV_RX_PATH_STOP);
}

// Mirrors the MAC's receive addresses into the PHY's wake-up page. Every slot is copied, and
// unused ones get a control word of 0, which also retires addresses removed from the MAC.
s32 e1000_copy_rx_addrs_to_phy_ich8lan(struct e1000_hw *hw)
{
	s32 ret = hw->phy.ops.acquire(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	u16 saved = 0;
	// Saves the wake-up register state that the matching disable call needs, so the two must stay
	// paired under the same hold of the flag.
	ret = e1000_enable_phy_wakeup_reg_access_bm(hw, &saved);
	if (ret == E1000_SUCCESS) {
		for (u32 n = 0; n < hw->mac.rar_entry_count; n++) {
			const u32 low = E1000_READ_REG(hw, RX_ADDR_LOW(n));
			const u32 high = E1000_READ_REG(hw, RX_ADDR_HIGH(n));
			(void)hw->phy.ops.write_reg_page(hw, BM_RAR_L(n), u16(low));
			(void)hw->phy.ops.write_reg_page(hw, BM_RAR_M(n), u16(low >> 16));
			(void)hw->phy.ops.write_reg_page(hw, BM_RAR_H(n), u16(high));
			(void)hw->phy.ops.write_reg_page(hw, BM_RAR_CTRL(n), (high & RX_ADDR_HIGH_AV) ? 0x8000 : 0);
		}
		// The result is that of closing the window; the individual address writes are not checked.
		ret = e1000_disable_phy_wakeup_reg_access_bm(hw, &saved);
	}
	hw->phy.ops.release(hw);
	return ret;
}

// Pulses the NELPBK bit: set, then cleared, both built from the same read so that the other bits
// are unchanged.
s32 e1000_gig_downshift_workaround_ich8lan(struct e1000_hw *hw)
{
	if (hw->mac.type != e1000_ich8lan || hw->phy.type == e1000_phy_ife)
		return E1000_SUCCESS;
	u16 v = 0;
	s32 ret = e1000_read_kmrn_reg_generic(hw, KMRN_DIAG_OFFSET, &v);
	if (ret != E1000_SUCCESS)
		return ret;
	if ((ret = e1000_write_kmrn_reg_generic(hw, KMRN_DIAG_OFFSET, v | KMRN_DIAG_NELPBK)) != E1000_SUCCESS)
		return ret;
	return e1000_write_kmrn_reg_generic(hw, KMRN_DIAG_OFFSET, v & ~KMRN_DIAG_NELPBK);
}

// Puts the IGP3 voltage regulator into shutdown mode and reads it back to see whether the setting
// held. If it did not, the PHY is reset and the sequence runs once more.
void e1000_igp3_phy_powerdown_workaround_ich8lan(struct e1000_hw *hw)
{
	if (hw->phy.type != e1000_phy_igp_3)
		return;
	for (int pass = 0; pass < 2; pass++) {
		ich_reg_set(hw, PHY_PM_CTRL, PHY_PM_CTRL_GBE_DISABLE | PHY_PM_CTRL_NOND0A_GBE_DISABLE);
		if (hw->mac.type == e1000_ich8lan)
			(void)e1000_gig_downshift_workaround_ich8lan(hw);
		u16 v = 0;
		(void)hw->phy.ops.read_reg(hw, IGP3_VR_CTRL, &v);
		(void)hw->phy.ops.write_reg(hw, IGP3_VR_CTRL, u16((v & ~IGP3_VR_CTRL_MODE_MASK) | IGP3_VR_CTRL_MODE_SHUTDOWN));
		(void)hw->phy.ops.read_reg(hw, IGP3_VR_CTRL, &v);
		// The second pass ends here whatever was read back, so the PHY is reset at most once and
		// never after the last attempt.
		if ((v & IGP3_VR_CTRL_MODE_MASK) == IGP3_VR_CTRL_MODE_SHUTDOWN || pass == 1)
			return;
		ich_reg_set(hw, DEV_CTRL, DEV_CTRL_PHY_RST);
	}
}

void e1000_set_kmrn_lock_loss_workaround_ich8lan(struct e1000_hw *hw, bool state)
{
	// Other MAC types ignore the request, which leaves their flag unchanged.
	if (hw->mac.type == e1000_ich8lan)
		ich_spec(hw).lock_loss_workaround_on = state;
}
