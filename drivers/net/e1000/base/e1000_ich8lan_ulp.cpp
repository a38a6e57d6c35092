/*
 * ich8lan power states: ultra-low power of the pch_lpt PHYs around cable
 * unplug and return, the K1 state of the MAC-PHY link, K0s, and the PHY
 * settings before a system sleep and after it.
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

namespace {

constexpr unsigned CABLE_GONE_WAITS = 100;   /* 50 ms each */
constexpr unsigned ULP_CFG_DONE_WAITS = 30;  /* 10 ms each */

bool lpt_rev6(const struct e1000_hw *hw) { return hw->phy.type == e1000_phy_lpt && hw->phy.revision == 6; }

/* Not to a sleep: ULP only once the cable is gone. Positive 1: still there. */
s32 wait_cable_gone(struct e1000_hw *hw)
{
	// Link-up is tested on each pass before sleeping, so a cable that comes back ends the wait at
	// once with E1000_ERR_PHY. The callers tell the results apart by sign: negative is an error, 0
	// means gone, positive means the time ran out.
	for (unsigned i = 0; !(E1000_READ_REG(hw, EXT_DEV_STATUS) & EXT_DEV_STATUS_PHY_CABLE_DISCONNECTED); i++) {
		if (E1000_READ_REG(hw, DEV_STATUS) & DEV_STATUS_LU)
			return E1000_ERR_PHY;
		// The limit is checked after the status read, so the status is looked at once more after
		// the last sleep: 100 sleeps of 50 ms, about 5 seconds in total.
		if (i == CABLE_GONE_WAITS)
			return 1;
		msec_delay(50);
	}
	return E1000_SUCCESS;
}

/* The driver's own ULP entry, software flag held. */
s32 enable_ulp_locked(struct e1000_hw *hw, bool to_sx)
{
	// The steps run in a fixed order: force SMBus on both PHY and MAC, prepare the Kumeran side,
	// write the ULP configuration, and set the START bit in a separate write last. An error
	// returns at once and leaves the release of the flag to the caller.
	struct e1000_phy_operations *ops = &hw->phy.ops;
	s32 ret;
	u16 saved_oem = 0;
	bool oem_saved = false;
	if (!ich_spec(hw).smbus_disabled) {
		// The two helpers take their masks in opposite order: ich_rmw_locked gets the bits to
		// clear and then the bits to set, ich_reg_set gets the bits to set and then the bits to
		// clear.
		if ((ret = ich_rmw_locked(hw, CV_SMB_CTRL, 0, CV_SMB_CTRL_FORCE_SMBUS)) != E1000_SUCCESS)
			return ret;
		ich_reg_set(hw, DEV_CTRL_EXT, DEV_CTRL_EXT_FORCE_SMBUS);
		if (lpt_rev6(hw)) {
			if ((ret = ops->read_reg_locked(hw, HV_OEM_BITS, &saved_oem)) != E1000_SUCCESS)
				return ret;
			// Set before the write below, because from here on saved_oem holds a real register
			// value that may be written back.
			oem_saved = true;
			ret = ops->write_reg_locked(hw, HV_OEM_BITS, saved_oem | HV_OEM_BITS_LPLU | HV_OEM_BITS_GBE_DIS);
			if (ret != E1000_SUCCESS)
				return ret;
		}
	}
	if (!to_sx) {
		u16 modes = 0;
		if ((ret = e1000_read_kmrn_reg_locked(hw, KMRN_OP_MODES, &modes)) != E1000_SUCCESS)
			return ret;
		(void)e1000_write_kmrn_reg_locked(hw, KMRN_OP_MODES, modes | KMRN_OP_MODES_LSC2CSC);
	}
	u16 ulp = 0;
	if ((ret = ops->read_reg_locked(hw, I218_ULP_CONFIG1, &ulp)) != E1000_SUCCESS)
		return ret;
	ulp |= I218_ULP_CONFIG1_RESET_TO_SMBUS | I218_ULP_CONFIG1_DISABLE_SMB_PERST;
	if (to_sx) {
		// WOL_HOST is rebuilt from the wake filter instead of being kept, so a value left by an
		// earlier entry cannot outlive a change of the link-change wake setting.
		ulp &= ~I218_ULP_CONFIG1_WOL_HOST;
		if (E1000_READ_REG(hw, WAKEUP_FILTER_CTRL) & WAKEUP_FILTER_CTRL_LNKC)
			ulp |= I218_ULP_CONFIG1_WOL_HOST;
		ulp |= I218_ULP_CONFIG1_STICKY_ULP;
		ulp &= ~I218_ULP_CONFIG1_INBAND_EXIT;
	} else {
		// Without a system sleep the PHY may leave ULP by in-band signalling when the cable
		// returns. The sleep branch sets the opposite pair: sticky, and no in-band exit.
		ulp |= I218_ULP_CONFIG1_INBAND_EXIT;
		ulp &= ~(I218_ULP_CONFIG1_STICKY_ULP | I218_ULP_CONFIG1_WOL_HOST);
	}
	(void)ops->write_reg_locked(hw, I218_ULP_CONFIG1, ulp);
	ich_reg_set(hw, EXT_NVM_CFG7, EXT_NVM_CFG7_DISABLE_SMB_PERST);
	(void)ops->write_reg_locked(hw, I218_ULP_CONFIG1, ulp | I218_ULP_CONFIG1_START);
	// The transmitter is stopped only for the cable-unplug case; e1000_disable_ulp_lpt_lp sets
	// TX_CTRL_EN again on its way out.
	if (!to_sx)
		ich_reg_set(hw, TX_CTRL, 0, TX_CTRL_EN);
	/* Only a value read above goes back: with SMBus kept off nothing was saved. */
	if (oem_saved && to_sx && (E1000_READ_REG(hw, DEV_STATUS) & DEV_STATUS_LU) &&
	    (ret = ops->write_reg_locked(hw, HV_OEM_BITS, saved_oem)) != E1000_SUCCESS)
		return ret;
	return E1000_SUCCESS;
}

/* Advertisement again after the PHY left ULP. */
s32 redo_link_setup(struct e1000_hw *hw)
{
	return hw->mac.autoneg ? e1000_phy_setup_autoneg(hw) : e1000_setup_copper_link_generic(hw);
}

// Exit through the management engine. With force, the ULP request is withdrawn first and the
// enforce bit is dropped after the wait; without it, the wait comes first, and then the request is
// cleared and the link and OEM settings are redone. ulp_state becomes off only on success, so a
// failed exit can be tried again.
s32 disable_ulp_firmware(struct e1000_hw *hw, bool force)
{
	if (force)
		ich_reg_set(hw, HOST_TO_ME, HOST_TO_ME_ENFORCE_SETTINGS, HOST_TO_ME_ULP);
	for (unsigned i = 0; E1000_READ_REG(hw, FW_SEMAPHORE) & FW_SEMAPHORE_ULP_CFG_DONE; i++) {
		// The bit must read clear within 30 sleeps of 10 ms, about 300 ms; after that the exit
		// fails and the host request bits stay as they are.
		if (i == ULP_CFG_DONE_WAITS)
			return E1000_ERR_PHY;
		msec_delay(10);
	}
	s32 ret;
	if (force) {
		ich_reg_set(hw, HOST_TO_ME, 0, HOST_TO_ME_ENFORCE_SETTINGS);
		ret = E1000_SUCCESS;
	} else {
		ich_reg_set(hw, HOST_TO_ME, 0, HOST_TO_ME_ULP);
		if ((ret = redo_link_setup(hw)) != E1000_SUCCESS)
			return ret;
		ret = e1000_oem_bits_config_ich8lan(hw, true);
	}
	if (ret == E1000_SUCCESS)
		ich_spec(hw).ulp_state = e1000_ulp_off;
	return ret;
}

} // namespace

// Gate shared by ULP entry and exit: pch_lpt and later MACs, less four device IDs. Both callers
// return success when it says no, so they can be called on other parts without a check.
bool ovx::e1000::ich_ulp_applies(const struct e1000_hw *hw)
{
	const u16 id = hw->device_id;
	return ich_at_least(hw, e1000_pch_lpt) && id != 0x153a && id != 0x153b && id != 0x15a0 && id != 0x15a1;
}

// Enters ULP once; a repeated call is a no-op while ulp_state is on. The state is set to on only
// after the request to firmware or the locked sequence went through.
s32 e1000_enable_ulp_lpt_lp(struct e1000_hw *hw, bool to_sx)
{
	if (!ovx::e1000::ich_ulp_applies(hw) || ich_spec(hw).ulp_state == e1000_ulp_on)
		return E1000_SUCCESS;
	if (!to_sx) {
		const s32 gone = wait_cable_gone(hw);
		if (gone < 0)
			return gone;
		// The cable is still there after the full wait. This counts as success but ulp_state is
		// left alone, so a later call tries again.
		if (gone > 0)
			return E1000_SUCCESS;
	}
	if (ich_fw_valid(hw)) {
		/* The management engine does the rest. */
		ich_reg_set(hw, HOST_TO_ME, HOST_TO_ME_ULP | HOST_TO_ME_ENFORCE_SETTINGS);
		ich_spec(hw).ulp_state = e1000_ulp_on;
		return E1000_SUCCESS;
	}
	s32 ret = hw->phy.ops.acquire(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	ret = enable_ulp_locked(hw, to_sx);
	hw->phy.ops.release(hw);
	if (ret == E1000_SUCCESS)
		ich_spec(hw).ulp_state = e1000_ulp_on;
	return ret;
}

// Leaves ULP. Returns 0 when done, a negative error, or 1 when the exit was started but finishes
// later. ulp_state is unknown after a 1, not off, so the next call runs the sequence again instead
// of returning early.
s32 e1000_disable_ulp_lpt_lp(struct e1000_hw *hw, bool force)
{
	if (!ovx::e1000::ich_ulp_applies(hw) || ich_spec(hw).ulp_state == e1000_ulp_off)
		return E1000_SUCCESS;
	if (ich_fw_valid(hw))
		return disable_ulp_firmware(hw, force);
	struct e1000_phy_operations *ops = &hw->phy.ops;
	s32 ret = ops->acquire(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	u16 v = 0;
	// A single-pass loop: break jumps to the common release below, so an error path cannot leave
	// the software flag held.
	do {
		if ((ret = e1000_read_kmrn_reg_locked(hw, KMRN_OP_MODES, &v)) != E1000_SUCCESS)
			break;
		(void)e1000_write_kmrn_reg_locked(hw, KMRN_OP_MODES, v & ~KMRN_OP_MODES_LSC2CSC);
		if (force)
			e1000_toggle_lanphypc_pch_lpt(hw);
		/* The PHY may answer only in SMBus mode until it is told to leave it. */
		if (ops->read_reg_locked(hw, CV_SMB_CTRL, &v) != E1000_SUCCESS) {
			// The first read failed, so the MAC side is switched to SMBus and the PHY is asked
			// again after 50 ms. Only a second failure is an error; the first one is not stored in
			// ret.
			ich_reg_set(hw, DEV_CTRL_EXT, DEV_CTRL_EXT_FORCE_SMBUS);
			msec_delay(50);
			if ((ret = ops->read_reg_locked(hw, CV_SMB_CTRL, &v)) != E1000_SUCCESS)
				break;
		}
		(void)ops->write_reg_locked(hw, CV_SMB_CTRL, v & ~CV_SMB_CTRL_FORCE_SMBUS);
		// The MAC leaves SMBus after the PHY was told to; the other way round, the write to the
		// PHY would have to cross an interface it is not yet using.
		ich_reg_set(hw, DEV_CTRL_EXT, 0, DEV_CTRL_EXT_FORCE_SMBUS);
		if ((ret = ich_rmw_locked(hw, HV_PM_CTRL, 0, HV_PM_CTRL_K1_ENABLE)) != E1000_SUCCESS)
			break;
		if ((ret = ops->read_reg_locked(hw, I218_ULP_CONFIG1, &v)) != E1000_SUCCESS)
			break;
		// IND shows that the PHY is in ULP. A forced exit clears the configuration even without
		// it.
		if ((v & I218_ULP_CONFIG1_IND) || force) {
			v &= ~(I218_ULP_CONFIG1_IND | I218_ULP_CONFIG1_STICKY_ULP | I218_ULP_CONFIG1_INBAND_EXIT |
			       I218_ULP_CONFIG1_WOL_HOST | I218_ULP_CONFIG1_RESET_TO_SMBUS |
			       I218_ULP_CONFIG1_EN_ULP_LANPHYPC | I218_ULP_CONFIG1_DIS_CLR_STICKY_ON_PERST |
			       I218_ULP_CONFIG1_DISABLE_SMB_PERST);
			(void)ops->write_reg_locked(hw, I218_ULP_CONFIG1, v);
			(void)ops->write_reg_locked(hw, I218_ULP_CONFIG1, v | I218_ULP_CONFIG1_START);
			ich_reg_set(hw, EXT_NVM_CFG7, 0, EXT_NVM_CFG7_DISABLE_SMB_PERST);
			if (!force) {
				/* The exit completes at the next link change. */
				ops->release(hw);
				(void)redo_link_setup(hw);
				(void)e1000_sw_lcd_config_ich8lan(hw);
				(void)e1000_oem_bits_config_ich8lan(hw, true);
				ich_spec(hw).ulp_state = e1000_ulp_unknown;
				// Returns directly because the flag was already released above; falling through to
				// the common exit would release it twice.
				return 1;
			}
		}
		ich_reg_set(hw, TX_CTRL, TX_CTRL_EN);
	} while (false);
	ops->release(hw);
	// The reset comes after the release and also runs when the sequence failed. Its result is
	// dropped, so ret still reports the sequence itself.
	if (force) {
		(void)ops->reset(hw);
		msec_delay(50);
	}
	if (ret == E1000_SUCCESS)
		ich_spec(hw).ulp_state = e1000_ulp_off;
	return ret;
}

// Switches K1 in the Kumeran configuration and then pulses a forced speed so that the MAC picks it
// up. The caller must hold the software flag, since the locked accessors do not take it.
s32 e1000_configure_k1_ich8lan(struct e1000_hw *hw, bool k1_enable)
{
	u16 v = 0;
	s32 ret = e1000_read_kmrn_reg_locked(hw, KMRN_K1_CONFIG, &v);
	if (ret != E1000_SUCCESS)
		return ret;
	v = k1_enable ? u16(v | KMRN_K1_ENABLE) : u16(v & ~KMRN_K1_ENABLE);
	if ((ret = e1000_write_kmrn_reg_locked(hw, KMRN_K1_CONFIG, v)) != E1000_SUCCESS)
		return ret;
	usec_delay(20);
	// Both control registers are saved here and written back unchanged below, so the forced speed
	// lasts only about 20 microseconds.
	const u32 ext = E1000_READ_REG(hw, DEV_CTRL_EXT);
	const u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	/* A forced speed with the speed bypass makes the MAC take the new K1 setting. */
	E1000_WRITE_REG(hw, DEV_CTRL, (ctrl & ~DEV_CTRL_SPD_SEL) | DEV_CTRL_FRCSPD);
	E1000_WRITE_REG(hw, DEV_CTRL_EXT, ext | DEV_CTRL_EXT_SPEED_BYPASS);
	E1000_WRITE_FLUSH(hw);
	usec_delay(20);
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
	E1000_WRITE_REG(hw, DEV_CTRL_EXT, ext);
	E1000_WRITE_FLUSH(hw);
	usec_delay(20);
	return E1000_SUCCESS;
}

// On pchlan, K1 follows the NVM setting except on a 1000 Mb/s link, where it is turned off. A PHY
// of another type than the two tested keeps the NVM setting. With no link the status read is
// skipped.
s32 e1000_k1_gig_workaround_hv(struct e1000_hw *hw, bool link)
{
	if (hw->mac.type != e1000_pchlan)
		return E1000_SUCCESS;
	struct e1000_phy_info *phy = &hw->phy;
	bool k1 = ich_spec(hw).k1_enabled_by_nvm;
	s32 ret = phy->ops.acquire(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	do {
		if (link) {
			u16 st = 0;
			if (phy->type == e1000_phy_pchlan) {
				if ((ret = phy->ops.read_reg_locked(hw, HV_PCHLAN_STATUS, &st)) != E1000_SUCCESS)
					break;
				if ((st & HV_PCHLAN_STATUS_K1_MASK) == HV_PCHLAN_STATUS_K1_1000)
					k1 = false;
			} else if (phy->type == e1000_phy_82577) {
				if ((ret = phy->ops.read_reg_locked(hw, HV_82577_STATUS, &st)) != E1000_SUCCESS)
					break;
				if ((st & HV_82577_STATUS_K1_MASK) == HV_82577_STATUS_K1_1000)
					k1 = false;
			}
		}
		ret = phy->ops.write_reg_locked(hw, HV_KMRN_DIAG, link ? HV_LINK_STALL_FIX_LINK : HV_LINK_STALL_FIX_NO_LINK);
		if (ret != E1000_SUCCESS)
			break;
		ret = e1000_configure_k1_ich8lan(hw, k1);
	} while (false);
	phy->ops.release(hw);
	return ret;
}

s32 e1000_configure_k0s_lpt(struct e1000_hw *hw, u8 entry_latency, u8 min_time)
{
	if (entry_latency > 3 || min_time > 4)
		return E1000_ERR_PARAM;
	u16 v = 0;
	s32 ret = e1000_read_kmrn_reg_locked(hw, KMRN_K0S_CTRL, &v);
	if (ret != E1000_SUCCESS)
		return ret;
	// The old field is cleared before the new one is put in, otherwise bits would mix: an old 3
	// ORed with a new 4 would give 7.
	v = u16((v & ~KMRN_K0S_MIN_TIME_MASK) | (min_time << KMRN_K0S_MIN_TIME_SHIFT));
	return e1000_write_kmrn_reg_locked(hw, KMRN_K0S_CTRL, v);
}

namespace {

/* EEE and proxy settings an lpt PHY needs for a sleep; flag held. */
void suspend_lpt_locked(struct e1000_hw *hw, u32 *pm)
{
	// pm is changed only when 100 Mb/s EEE is offered by this side, by the partner, and 100 full
	// duplex is advertised. A failed EMI read ends the helper with pm untouched.
	if (!ich_spec(hw).eee_off) {
		u16 adv = 0;
		if (e1000_read_emi_reg_locked(hw, I217_EEE_ADVERTISEMENT, &adv) != E1000_SUCCESS)
			return;
		/* 100 Mb/s EEE in the sleep keeps the low-power link up. */
		if ((adv & EEE_ABILITY_100) && (ich_spec(hw).eee_partner_ability & EEE_ABILITY_100) &&
		    (hw->phy.autoneg_advertised & ADVERTISE_100_FULL)) {
			*pm &= ~(PHY_PM_CTRL_D0_LPLU | PHY_PM_CTRL_NOND0A_LPLU);
			(void)ich_rmw_locked(hw, I217_LPI_GPIO_CTRL, 0, I217_LPI_GPIO_CTRL_AUTO_EN_LPI);
		}
	}
	if (!ich_fw_valid(hw)) {
		(void)ich_rmw_locked(hw, I217_PROXY_CTRL, 0, I217_PROXY_CTRL_AUTO_DISABLE);
		(void)ich_rmw_locked(hw, HV_SX_CTRL, 0, HV_SX_CTRL_LPI_RESET_PWR_GOOD);
		(void)ich_rmw_locked(hw, I217_MEMPWR, I217_MEMPWR_DISABLE_SMB_RELEASE, 0);
	}
	(void)ich_rmw_locked(hw, I217_CFG_REG, 0, I217_CFG_MULTICAST_RESET);
}

} // namespace

// Settings before a sleep. The function returns nothing, so a failed step does not stop the sleep;
// it only skips what depends on it. pm is collected in a local first because the EEE check may
// still take the low-power link bits out of it.
void e1000_suspend_workarounds_ich8lan(struct e1000_hw *hw)
{
	u32 pm = E1000_READ_REG(hw, PHY_PM_CTRL) | PHY_PM_CTRL_GBE_DISABLE;
	if (hw->phy.type == e1000_phy_lpt) {
		const u16 id = hw->device_id;
		if (id == 0x1559 || id == 0x155a || id == 0x15a2 || id == 0x15a3 || ich_at_least(hw, e1000_pch_spt))
			ich_reg_set(hw, EXT_NVM_CFG6, 0, EXT_NVM_CFG6_REQ_PLL_CLK);
		if (hw->phy.ops.acquire(hw) == E1000_SUCCESS) {
			suspend_lpt_locked(hw, &pm);
			hw->phy.ops.release(hw);
		}
	}
	E1000_WRITE_REG(hw, PHY_PM_CTRL, pm);
	if (hw->mac.type == e1000_ich8lan)
		(void)e1000_gig_downshift_workaround_ich8lan(hw);
	if (!ich_at_least(hw, e1000_pchlan))
		return;
	(void)e1000_oem_bits_config_ich8lan(hw, false);
	if (hw->mac.type == e1000_pchlan)
		(void)e1000_phy_hw_reset_generic(hw);
	// Taken a second time because the calls above run without the flag, and the SMBus address
	// write needs it.
	if (hw->phy.ops.acquire(hw) != E1000_SUCCESS)
		return;
	(void)ovx::e1000::ich_write_smbus_addr(hw);
	hw->phy.ops.release(hw);
}

// Counterpart of the suspend path for pch2lan and later. The PHY must answer before its registers
// are touched, so the bring-up comes first; the register part applies to lpt PHYs alone.
s32 e1000_resume_workarounds_pchlan(struct e1000_hw *hw)
{
	if (!ich_at_least(hw, e1000_pch2lan))
		return E1000_SUCCESS;
	s32 ret = ovx::e1000::ich_phy_bring_up(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	if (hw->phy.type != e1000_phy_lpt)
		return E1000_SUCCESS;
	struct e1000_phy_operations *ops = &hw->phy.ops;
	if ((ret = ops->acquire(hw)) != E1000_SUCCESS)
		return ret;
	do {
		(void)ich_rmw_locked(hw, I217_LPI_GPIO_CTRL, I217_LPI_GPIO_CTRL_AUTO_EN_LPI, 0);
		if (!ich_fw_valid(hw)) {
			// Sets the bit that suspend_lpt_locked cleared, again only without valid firmware.
			if ((ret = ich_rmw_locked(hw, I217_MEMPWR, 0, I217_MEMPWR_DISABLE_SMB_RELEASE)) != E1000_SUCCESS)
				break;
			ret = ops->write_reg_locked(hw, I217_PROXY_CTRL, 0);
		}
		u16 v = 0;
		if ((ret = ops->read_reg_locked(hw, I217_CFG_REG, &v)) != E1000_SUCCESS)
			break;
		ret = ops->write_reg_locked(hw, I217_CFG_REG, v & ~I217_CFG_MULTICAST_RESET);
	} while (false);
	ops->release(hw);
	return ret;
}
