/*
 * IEEE 802.3x flow control: the advertisement for the requested mode, the
 * resolution from both sides' advertisements, and the programming of pause
 * generation, thresholds and timers.
 */
#include "ixgbe_api.h"
#include "ixgbe_common.h"

// Programs the local advertisement by read-modify-write. The word read for the current media type
// gets new pause bits and is written back, so its other bits survive. Call it before
// ixgbe_fc_autoneg, which compares these same registers with the partner's.
s32 ixgbe_setup_fc_generic(struct ixgbe_hw *hw)
{
	// Receive-only pause has no advertisement of its own: below it sends the same two bits as
	// full. Strict mode therefore refuses it.
	if (hw->fc.strict_ieee && hw->fc.requested_mode == IXGBE_FC_RX_PAUSE)
		return IXGBE_STATUS_INVALID_LINK_SETTINGS;
	if (hw->fc.requested_mode == IXGBE_FC_DEFAULT)
		hw->fc.requested_mode = IXGBE_FC_FULL;

	u32 reg = 0, reg_bp = 0;
	u16 reg_cu = 0;
	bool locked = false;
	switch (hw->phy.media_type) {
	// The protected read reports through locked whether it took a lock. That flag has to travel to
	// prot_autoc_write at the end.
	case IXGBE_MEDIA_BACKPLANE: {
		const s32 ret = hw->mac.ops.prot_autoc_read(hw, &locked, &reg_bp);
		if (ret != IXGBE_STATUS_OK)
			return ret;
		reg = IXGBE_READ_REG(hw, IXGBE_PCS1GANA);
		break;
	}
	case IXGBE_MEDIA_FIBER:
	case IXGBE_MEDIA_FIBER_QSFP:
		reg = IXGBE_READ_REG(hw, IXGBE_PCS1GANA);
		break;
	case IXGBE_MEDIA_COPPER:
		(void)ixgbe_read_phy_reg(hw, IXGBE_MDIO_AUTO_NEG_ADVT, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, &reg_cu);
		break;
	default:
		break;
	}

	// All three words are edited alike, whichever one was read, so the mode table exists once.
	switch (hw->fc.requested_mode) {
	case IXGBE_FC_NONE:
		reg &= ~(IXGBE_PCS1GANA_SYM_PAUSE | IXGBE_PCS1GANA_ASM_PAUSE);
		reg_bp &= ~(IXGBE_AUTOC_SYM_PAUSE | IXGBE_AUTOC_ASM_PAUSE);
		reg_cu = (u16)(reg_cu & ~(IXGBE_TAF_SYM_PAUSE | IXGBE_TAF_ASM_PAUSE));
		break;
	case IXGBE_FC_TX_PAUSE:
		reg = (reg | IXGBE_PCS1GANA_ASM_PAUSE) & ~IXGBE_PCS1GANA_SYM_PAUSE;
		reg_bp = (reg_bp | IXGBE_AUTOC_ASM_PAUSE) & ~IXGBE_AUTOC_SYM_PAUSE;
		reg_cu = (u16)((reg_cu | IXGBE_TAF_ASM_PAUSE) & ~IXGBE_TAF_SYM_PAUSE);
		break;
	// Both modes advertise both bits. ixgbe_negotiate_fc later tells them apart by requested_mode.
	case IXGBE_FC_RX_PAUSE:
	case IXGBE_FC_FULL:
		reg |= IXGBE_PCS1GANA_SYM_PAUSE | IXGBE_PCS1GANA_ASM_PAUSE;
		reg_bp |= IXGBE_AUTOC_SYM_PAUSE | IXGBE_AUTOC_ASM_PAUSE;
		reg_cu = (u16)(reg_cu | IXGBE_TAF_SYM_PAUSE | IXGBE_TAF_ASM_PAUSE);
		break;
	default:
		return IXGBE_STATUS_CONFIG;
	}

	if (hw->mac.type < IXGBE_MAC_X540) {
		IXGBE_WRITE_REG(hw, IXGBE_PCS1GANA, reg);
		u32 lctl = IXGBE_READ_REG(hw, IXGBE_PCS1GLCTL);
		// Strict mode clears the timeout, so the 1G link does not stop waiting for a partner that
		// never negotiates.
		if (hw->fc.strict_ieee)
			lctl &= ~IXGBE_PCS1GLCTL_AN_1G_TIMEOUT_EN;
		IXGBE_WRITE_REG(hw, IXGBE_PCS1GLCTL, lctl);
	}

	if (hw->phy.media_type == IXGBE_MEDIA_BACKPLANE) {
		// The partner sees new pause bits only in a fresh exchange, so negotiation restarts with
		// the same write.
		reg_bp |= IXGBE_AUTOC_AN_RESTART;
		return hw->mac.ops.prot_autoc_write(hw, reg_bp, locked);
	}
	if (hw->phy.media_type == IXGBE_MEDIA_COPPER && ixgbe_device_supports_autoneg_fc(hw))
		(void)ixgbe_write_phy_reg(hw, IXGBE_MDIO_AUTO_NEG_ADVT, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, reg_cu);
	return IXGBE_STATUS_OK;
}

// Tells whether pause can be negotiated on this port. For fiber the answer depends on the present
// link and may change between calls.
bool ixgbe_device_supports_autoneg_fc(struct ixgbe_hw *hw)
{
	switch (hw->phy.media_type) {
	case IXGBE_MEDIA_FIBER:
	case IXGBE_MEDIA_FIBER_QSFP: {
		switch (hw->device_id) {
		case 0x15C4:
		case 0x15CA:
		case 0x15CC:
		case 0x15CE:
			return false;
		default:
			break;
		}
		ixgbe_link_speed speed = 0;
		bool link_up = false;
		(void)ixgbe_check_link(hw, &speed, &link_up, false);
		// With the link down the speed is unknown, so the answer is yes. With the link up, only 1G
		// fiber qualifies.
		return !link_up || speed == IXGBE_LINK_SPEED_1GB_FULL;
	}
	case IXGBE_MEDIA_BACKPLANE:
		return hw->device_id != 0x15B0;
	case IXGBE_MEDIA_COPPER:
		switch (hw->device_id) {
		case 0x151C:
		case 0x1528:
		case 0x1560:
		case 0x1563:
		case 0x15AD:
		case 0x15C8:
		case 0x15D1:
		case 0x15E4:
		case 0x15E5:
			return true;
		default:
			return false;
		}
	default:
		return false;
	}
}

// Resolves the mode from both advertisements and stores it in current_mode. The masks are passed
// in because each media type keeps its pause bits elsewhere. On failure current_mode stays
// untouched, and ixgbe_fc_autoneg then sets the fallback.
s32 ixgbe_negotiate_fc(struct ixgbe_hw *hw, u32 adv_reg, u32 lp_reg, u32 adv_sym, u32 adv_asm, u32 lp_sym,
		       u32 lp_asm)
{
	// A word of zero counts as no exchange at all, not as an advertisement without pause.
	if (!adv_reg || !lp_reg)
		return IXGBE_STATUS_FC_NOT_NEGOTIATED;
	// Upper case is this side, lower case the partner. Conversion to bool drops the bit positions,
	// so differing register layouts compare directly.
	const bool S = adv_reg & adv_sym, A = adv_reg & adv_asm;
	const bool s = lp_reg & lp_sym, a = lp_reg & lp_asm;
	// Both symmetric gives full, or receive-only if full was not requested. Otherwise the
	// asymmetric bits decide: S=0 A=1 against s=1 a=1 sends only, S=1 A=1 against s=0 a=1 receives
	// only. Other pairs give none.
	if (S && s)
		hw->fc.current_mode = hw->fc.requested_mode == IXGBE_FC_FULL ? IXGBE_FC_FULL : IXGBE_FC_RX_PAUSE;
	else if (!S && A && s && a)
		hw->fc.current_mode = IXGBE_FC_TX_PAUSE;
	else if (S && A && !s && a)
		hw->fc.current_mode = IXGBE_FC_RX_PAUSE;
	else
		hw->fc.current_mode = IXGBE_FC_NONE;
	return IXGBE_STATUS_OK;
}

namespace {

s32 ixgbe_fc_autoneg_fiber(struct ixgbe_hw *hw)
{
	const u32 sta = IXGBE_READ_REG(hw, IXGBE_PCS1GLSTA);
	// A timed-out negotiation leaves no valid partner word, so the complete bit alone is not
	// enough.
	if (!(sta & IXGBE_PCS1GLSTA_AN_COMPLETE) || (sta & IXGBE_PCS1GLSTA_AN_TIMED_OUT))
		return IXGBE_STATUS_FC_NOT_NEGOTIATED;
	return ixgbe_negotiate_fc(hw, IXGBE_READ_REG(hw, IXGBE_PCS1GANA), IXGBE_READ_REG(hw, IXGBE_PCS1GANLP),
				  IXGBE_PCS1GANA_SYM_PAUSE, IXGBE_PCS1GANA_ASM_PAUSE, IXGBE_PCS1GANLP_LPSYM,
				  IXGBE_PCS1GANLP_LPASM);
}

s32 ixgbe_fc_autoneg_backplane(struct ixgbe_hw *hw)
{
	if (!(IXGBE_READ_REG(hw, IXGBE_LINKS) & IXGBE_LINKS_KX_AN_COMP))
		return IXGBE_STATUS_FC_NOT_NEGOTIATED;
	// The 82599 must also report that the partner supports negotiation before ANLP1 is used.
	if (hw->mac.type == IXGBE_MAC_82599 &&
	    !(IXGBE_READ_REG(hw, IXGBE_LINK_STATUS2) & IXGBE_LINK_STATUS2_AN_SUPPORTED))
		return IXGBE_STATUS_FC_NOT_NEGOTIATED;
	return ixgbe_negotiate_fc(hw, IXGBE_READ_REG(hw, IXGBE_AUTOC), IXGBE_READ_REG(hw, IXGBE_ANLP1),
				  IXGBE_AUTOC_SYM_PAUSE, IXGBE_AUTOC_ASM_PAUSE, IXGBE_ANLP1_SYM_PAUSE,
				  IXGBE_ANLP1_ASM_PAUSE);
}

s32 ixgbe_fc_autoneg_copper(struct ixgbe_hw *hw)
{
	u16 adv = 0, lp = 0;
	(void)ixgbe_read_phy_reg(hw, IXGBE_MDIO_AUTO_NEG_ADVT, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, &adv);
	(void)ixgbe_read_phy_reg(hw, IXGBE_MDIO_AUTO_NEG_LP, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, &lp);
	// The partner's page has the layout of the local one, so the same masks serve both sides.
	return ixgbe_negotiate_fc(hw, adv, lp, IXGBE_TAF_SYM_PAUSE, IXGBE_TAF_ASM_PAUSE, IXGBE_TAF_SYM_PAUSE,
				  IXGBE_TAF_ASM_PAUSE);
}

} // namespace

// Settles current_mode and reports no error: autonegotiated tells whether the mode came from the
// partner or is the requested one, forced.
void ixgbe_fc_autoneg(struct ixgbe_hw *hw)
{
	// Starting from failure sends every skipped case, such as link down, fiber above 1G or
	// negotiation disabled, to the fallback below.
	s32 ret = IXGBE_STATUS_FC_NOT_NEGOTIATED;
	ixgbe_link_speed speed = 0;
	bool link_up = false;
	if (!hw->fc.autoneg_disabled) {
		(void)ixgbe_check_link(hw, &speed, &link_up, false);
		if (link_up) {
			switch (hw->phy.media_type) {
			case IXGBE_MEDIA_FIBER:
			case IXGBE_MEDIA_FIBER_QSFP:
				if (speed == IXGBE_LINK_SPEED_1GB_FULL)
					ret = ixgbe_fc_autoneg_fiber(hw);
				break;
			case IXGBE_MEDIA_BACKPLANE:
				ret = ixgbe_fc_autoneg_backplane(hw);
				break;
			case IXGBE_MEDIA_COPPER:
				if (ixgbe_device_supports_autoneg_fc(hw))
					ret = ixgbe_fc_autoneg_copper(hw);
				break;
			default:
				break;
			}
		}
	}
	if (ret == IXGBE_STATUS_OK) {
		hw->fc.autonegotiated = true;
	} else {
		hw->fc.autonegotiated = false;
		hw->fc.current_mode = hw->fc.requested_mode;
	}
}

// Checks the thresholds only if current_mode sends pause, so the result can change after
// negotiation. A mode above IXGBE_FC_FULL passes here and is refused by the switch in
// ixgbe_fc_enable_generic.
bool ixgbe_fc_water_marks_ok(struct ixgbe_hw *hw)
{
	if (!(hw->fc.current_mode & IXGBE_FC_TX_PAUSE) || hw->fc.current_mode > IXGBE_FC_FULL)
		return true;
	for (u32 i = 0; i < IXGBE_DCB_MAX_TRAFFIC_CLASS; i++) {
		// A zero high mark means the class sends no pause and is skipped. Otherwise low must be
		// non-zero and below high: 64 with 128 passes, 128 with 128 fails.
		if (hw->fc.high_water[i] && (!hw->fc.low_water[i] || hw->fc.low_water[i] >= hw->fc.high_water[i]))
			return false;
	}
	return true;
}

// Resolves the mode, then programs the MAC for it. A zero pause_time is refused, and no flow
// control register is written here until the marks have passed both checks.
s32 ixgbe_fc_enable_generic(struct ixgbe_hw *hw)
{
	if (!hw->fc.pause_time || !ixgbe_fc_water_marks_ok(hw))
		return IXGBE_STATUS_INVALID_LINK_SETTINGS;

	/* The MAC type's resolution (the X550 family's read their PHY's pages). */
	if (hw->mac.ops.fc_autoneg)
		hw->mac.ops.fc_autoneg(hw);
	else
		ixgbe_fc_autoneg(hw);
	/* Negotiation may have turned pause sending on: its water marks are
	 * checked again before anything is written. */
	if (!ixgbe_fc_water_marks_ok(hw))
		return IXGBE_STATUS_INVALID_LINK_SETTINGS;

	// Link and priority pause bits are cleared together, so nothing of an earlier mode survives
	// the switch below.
	u32 mflcn = IXGBE_READ_REG(hw, IXGBE_MFLCN) & ~(IXGBE_MFLCN_PRIORITY_MASK | IXGBE_MFLCN_HONOUR_PAUSE);
	u32 rmcs = IXGBE_READ_REG(hw, IXGBE_RMCS) & ~(IXGBE_RMCS_TX_PAUSE | IXGBE_RMCS_TX_PRIORITY);
	switch (hw->fc.current_mode) {
	case IXGBE_FC_NONE:
		break;
	case IXGBE_FC_RX_PAUSE:
		mflcn |= IXGBE_MFLCN_HONOUR_PAUSE;
		break;
	case IXGBE_FC_TX_PAUSE:
		rmcs |= IXGBE_RMCS_TX_PAUSE;
		break;
	case IXGBE_FC_FULL:
		mflcn |= IXGBE_MFLCN_HONOUR_PAUSE;
		rmcs |= IXGBE_RMCS_TX_PAUSE;
		break;
	default:
		return IXGBE_STATUS_CONFIG;
	}
	// Set in every mode, even when received pause frames are not honoured.
	mflcn |= IXGBE_MFLCN_DISCARD_PAUSE;
	IXGBE_WRITE_REG(hw, IXGBE_MFLCN, mflcn);
	IXGBE_WRITE_REG(hw, IXGBE_RMCS, rmcs);

	/* The mode as negotiated decides, not the one checked above. */
	const bool sends = hw->fc.current_mode & IXGBE_FC_TX_PAUSE;
	// Every class is written, including those not sending, so thresholds from an earlier mode are
	// replaced.
	for (u32 i = 0; i < IXGBE_DCB_MAX_TRAFFIC_CLASS; i++) {
		if (sends && hw->fc.high_water[i]) {
			// Marks are kept in units of 1024 bytes and the register takes bytes: 64 becomes
			// 65536. The low mark is in place before FCEN turns the class on.
			IXGBE_WRITE_REG(hw, IXGBE_FCRTL(i), (hw->fc.low_water[i] << 10) | IXGBE_FCRTL_XONE);
			IXGBE_WRITE_REG(hw, IXGBE_FCRTH(i), (hw->fc.high_water[i] << 10) | IXGBE_FCRTH_FCEN);
		} else {
			IXGBE_WRITE_REG(hw, IXGBE_FCRTL(i), 0);
			/* An unused (or tiny) buffer gets no threshold rather than a wrapped one. */
			const u32 pbsize = IXGBE_READ_REG(hw, IXGBE_RXPBSIZE(i));
			IXGBE_WRITE_REG(hw, IXGBE_FCRTH(i), pbsize > IXGBE_FC_HEADROOM ? pbsize - IXGBE_FC_HEADROOM : 0);
		}
	}
	// Each register holds the timers of two classes, so the multiplication copies the value into
	// both halves: 0x0680 becomes 0x06800680. Half as many writes then cover all classes.
	const u32 timer = (u32)hw->fc.pause_time * 0x00010001;
	for (u32 i = 0; i < IXGBE_DCB_MAX_TRAFFIC_CLASS / 2; i++)
		IXGBE_WRITE_REG(hw, IXGBE_FC_TIMER(i), timer);
	// Refreshing at half the pause time renews a pause before the partner's timer runs out.
	IXGBE_WRITE_REG(hw, IXGBE_FC_REFRESH, hw->fc.pause_time / 2);
	return IXGBE_STATUS_OK;
}
