/*
 * PHY link set-up (copper set-ups, advertisement, forcing), resets, power
 * and LPLU, and the PHY status operations (link test, downshift, polarity,
 * cable length, PHY information). All PHY traffic goes through the
 * `read_reg` and `write_reg` slots.
 */
#include "e1000_api.h"
#include "e1000_phy.h"

namespace {

// The slot is called unchecked, so functions that may run without PHY access test read_reg for
// null before they get here.
s32 rd(struct e1000_hw *hw, u32 reg, u16 *v) { return hw->phy.ops.read_reg(hw, reg, v); }
s32 wr(struct e1000_hw *hw, u32 reg, u16 v) { return hw->phy.ops.write_reg(hw, reg, v); }

/* Delay of the link test: whole milliseconds from 1000 microseconds on. */
void link_wait(u32 us)
{
	// The division drops the remainder: 1500 microseconds become msec_delay(1), while 999 stay
	// usec_delay(999).
	if (us >= 1000)
		msec_delay(us / 1000);
	else
		usec_delay(us);
}

/* Records the PHY's master/slave setting and applies `ms_type`. */
/* The crossover mode (mdix 1 MDI, 2 MDI-X, 3 auto at 1000T only, else
 * auto) and the polarity-correction bit of the M88 specific-control word;
 * the generations differ only in what "auto at 1000T" sets. */
u16 m88_crossover_and_polarity(const struct e1000_phy_info *phy, u16 v, u16 auto_1000t)
{
	// Clearing the mode field first lets mode 1 simply break out of the switch; the other cases
	// only add bits.
	v &= ~M88E1000_PSCR_AUTO_X_MODE;
	switch (phy->mdix) {
	case 1:
		break;
	case 2:
		v |= M88E1000_PSCR_MDIX_MANUAL_MODE;
		break;
	case 3:
		v |= auto_1000t;
		break;
	default:
		v |= M88E1000_PSCR_AUTO_X_MODE;
		break;
	}
	// Cleared before the test so that a bit left by an earlier set-up cannot outlive a change of
	// disable_polarity_correction.
	v &= ~M88E1000_PSCR_POLARITY_REVERSAL;
	if (phy->disable_polarity_correction)
		v |= M88E1000_PSCR_POLARITY_REVERSAL;
	return v;
}

// Saves the role found in PHY_1000T_CTRL in saved_ms_type, then writes the one ms_type asks for.
// It is a read-modify-write, so the 1000 Mb/s capabilities advertised in the same word stay as
// they were.
s32 master_slave(struct e1000_hw *hw)
{
	u16 v;
	s32 ret = rd(hw, PHY_1000T_CTRL, &v);
	if (ret != E1000_SUCCESS)
		return ret;
	// The value bit counts only while the enable bit is set. With enable clear the role is
	// negotiated, whatever the value bit says, which is also why the automatic case below clears
	// enable alone.
	if ((v & CR_1000T_MS_ENABLE) && (v & CR_1000T_MS_VALUE))
		hw->phy.saved_ms_type = e1000_ms_force_master;
	else if (v & CR_1000T_MS_ENABLE)
		hw->phy.saved_ms_type = e1000_ms_force_slave;
	else
		hw->phy.saved_ms_type = e1000_ms_auto;
	switch (hw->phy.ms_type) {
	case e1000_ms_force_master:
		v |= CR_1000T_MS_ENABLE | CR_1000T_MS_VALUE;
		break;
	case e1000_ms_force_slave:
		v |= CR_1000T_MS_ENABLE;
		v &= ~CR_1000T_MS_VALUE;
		break;
	case e1000_ms_auto:
		v &= ~CR_1000T_MS_ENABLE;
		break;
	// Another ms_type writes the word back as it was read, so the PHY keeps its present role
	// setting.
	default:
		break;
	}
	return wr(hw, PHY_1000T_CTRL, v);
}

// A missing commit slot counts as success, so the set-ups can call this without testing the slot
// themselves.
s32 commit(struct e1000_hw *hw)
{
	return hw->phy.ops.commit != nullptr ? hw->phy.ops.commit(hw) : E1000_SUCCESS;
}

/* The M88 identifiers that get no DSP reset and no clock/CRS restore after forcing. */
bool m88_newer(u32 id)
{
	// An identifier that is not listed gets the older treatment in
	// e1000_phy_force_speed_duplex_m88: a DSP reset when the link stays down, and the clock and
	// CRS bits written again. A new PHY that must not have these belongs in this list.
	switch (id) {
	case I210_I_PHY_ID:
	case M88E1112_E_PHY_ID:
	case M88E1545_E_PHY_ID:
	case M88E1512_E_PHY_ID:
	case M88E1340M_E_PHY_ID:
	case M88E1543_E_PHY_ID:
		return true;
	default:
		return false;
	}
}

/* Two link tests of 20 x 100 ms when asked to wait; the first one's result in *first. */
s32 wait_forced_link(struct e1000_hw *hw, bool *first, const auto &between)
{
	*first = false;
	// Without waiting, *first stays false and `between` is not run, so the M88 DSP reset happens
	// only for callers that wait.
	if (!hw->phy.autoneg_wait_to_complete)
		return E1000_SUCCESS;
	// This test can take about two seconds, and the second one below can add two more.
	s32 ret = e1000_phy_has_link_generic(hw, 20, 100000, first);
	if (ret != E1000_SUCCESS)
		return ret;
	ret = between(*first);
	if (ret != E1000_SUCCESS)
		return ret;
	// The second result is dropped: a forced link that stays down is accepted here, and only a
	// register failure is passed up.
	bool link = false;
	return e1000_phy_has_link_generic(hw, 20, 100000, &link);
}

} // namespace

/* Copper set-ups */

s32 e1000_copper_link_setup_82577(struct e1000_hw *hw)
{
	s32 ret;
	u16 v;
	// The reset comes before the register writes so that it cannot undo them; the other types are
	// not reset here.
	if (hw->phy.type == e1000_phy_82580) {
		ret = hw->phy.ops.reset(hw);
		if (ret != E1000_SUCCESS)
			return ret;
	}
	if ((ret = rd(hw, I82577_CFG_REG, &v)) != E1000_SUCCESS)
		return ret;
	v |= I82577_CFG_ASSERT_CRS_ON_TX | I82577_CFG_ENABLE_DOWNSHIFT;
	if ((ret = wr(hw, I82577_CFG_REG, v)) != E1000_SUCCESS)
		return ret;
	if ((ret = rd(hw, I82577_PHY_CTRL_2, &v)) != E1000_SUCCESS)
		return ret;
	v &= ~I82577_PHY_CTRL2_MDIX_CFG_MASK;
	// After the mask, mode 1 sets neither bit and so leaves manual MDI. A value other than 1 or 2,
	// zero included, selects automatic crossover.
	if (hw->phy.mdix == 2)
		v |= I82577_PHY_CTRL2_MANUAL_MDIX;
	else if (hw->phy.mdix != 1)
		v |= I82577_PHY_CTRL2_AUTO_MDI_MDIX;
	if ((ret = wr(hw, I82577_PHY_CTRL_2, v)) != E1000_SUCCESS)
		return ret;
	return master_slave(hw);
}

s32 e1000_copper_link_setup_m88(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	u16 v;
	s32 ret = rd(hw, M88E1000_PHY_SPEC_CTRL, &v);
	if (ret != E1000_SUCCESS)
		return ret;
	// BM PHYs do not get the CRS-on-transmit bit. Bits that are not named in this function keep
	// the value just read.
	if (phy->type != e1000_phy_bm)
		v |= M88E1000_PSCR_ASSERT_CRS_ON_TX;
	v = m88_crossover_and_polarity(phy, v, M88E1000_PSCR_AUTO_X_1000T);
	if (phy->type == e1000_phy_bm) {
		// This identifier takes downshift in two steps: it is written as disabled and committed
		// here, then enabled by the shared write below and the later commit. Folding both into one
		// write would lose the committed disabled state.
		if (phy->id == BME1000_E_PHY_ID_R2) {
			v &= ~BME1000_PSCR_ENABLE_DOWNSHIFT;
			if ((ret = wr(hw, M88E1000_PHY_SPEC_CTRL, v)) != E1000_SUCCESS)
				return ret;
			if ((ret = commit(hw)) != E1000_SUCCESS)
				return ret;
		}
		v |= BME1000_PSCR_ENABLE_DOWNSHIFT;
	}
	if ((ret = wr(hw, M88E1000_PHY_SPEC_CTRL, v)) != E1000_SUCCESS)
		return ret;
	// Extended-control tuning for M88 types below revision 4. Revision 2 of the M88E1111 uses its
	// own downshift counter field, set to 5X; the others have the master and slave fields cleared
	// and the slave count set to 1X.
	if (phy->type == e1000_phy_m88 && phy->revision < 4 && phy->id != BME1000_E_PHY_ID_R2) {
		if ((ret = rd(hw, M88E1000_EXT_PHY_SPEC_CTRL, &v)) != E1000_SUCCESS)
			return ret;
		v |= M88E1000_EPSCR_TX_CLK_25;
		if (phy->revision == 2 && phy->id == M88E1111_I_PHY_ID) {
			v &= ~M88EC018_EPSCR_DOWNSHIFT_COUNTER_MASK;
			v |= M88EC018_EPSCR_DOWNSHIFT_COUNTER_5X;
		} else {
			v &= ~(M88E1000_EPSCR_MASTER_DOWNSHIFT_MASK | M88E1000_EPSCR_SLAVE_DOWNSHIFT_MASK);
			v |= M88E1000_EPSCR_SLAVE_DOWNSHIFT_1X;
		}
		if ((ret = wr(hw, M88E1000_EXT_PHY_SPEC_CTRL, v)) != E1000_SUCCESS)
			return ret;
	}
	// The order matters: M88E1000_PHY_GEN_CONTROL acts on whatever page M88E1000_PHY_PAGE_SELECT
	// names at that moment.
	if (phy->type == e1000_phy_bm && phy->id == BME1000_E_PHY_ID_R2) {
		if ((ret = wr(hw, M88E1000_PHY_PAGE_SELECT, 0x0003)) != E1000_SUCCESS)
			return ret;
		if ((ret = wr(hw, M88E1000_PHY_GEN_CONTROL, 0x0000)) != E1000_SUCCESS)
			return ret;
	}
	// Covers the control writes above. The pchlan downshift step comes after it and ends the
	// function without another commit.
	if ((ret = commit(hw)) != E1000_SUCCESS)
		return ret;
	if (phy->type == e1000_phy_pchlan) {
		if ((ret = rd(hw, M88E1000_EXT_PHY_SPEC_CTRL, &v)) != E1000_SUCCESS)
			return ret;
		v |= HV_M88_EPSCR_DOWNSHIFT_ENABLE;
		v &= ~HV_M88_EPSCR_DOWNSHIFT_COUNTER;
		return wr(hw, M88E1000_EXT_PHY_SPEC_CTRL, v);
	}
	return E1000_SUCCESS;
}

s32 e1000_copper_link_setup_m88_gen2(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	u16 v;
	s32 ret = rd(hw, M88E1000_PHY_SPEC_CTRL, &v);
	if (ret != E1000_SUCCESS)
		return ret;
	// For the M88E1112, mdix 3 gets the full automatic mode instead of the 1000T one, so modes 3
	// and default are the same on that PHY.
	v = m88_crossover_and_polarity(
		phy, v, phy->id == M88E1112_E_PHY_ID ? M88E1000_PSCR_AUTO_X_MODE : M88E1000_PSCR_AUTO_X_1000T);
	// The M88E1543 commits with CRS-on-transmit off before downshift is touched, so it goes
	// through two commits, here and after the downshift write.
	if (phy->id == M88E1543_E_PHY_ID) {
		v &= ~M88E1000_PSCR_ASSERT_CRS_ON_TX;
		if ((ret = wr(hw, M88E1000_PHY_SPEC_CTRL, v)) != E1000_SUCCESS)
			return ret;
		if ((ret = commit(hw)) != E1000_SUCCESS)
			return ret;
	}
	// The count is a multi-bit field: OR-ing 6X onto an old count without the mask would mix the
	// two values.
	v &= ~M88E1000_PSCR_DOWNSHIFT_MASK;
	v |= M88E1000_PSCR_DOWNSHIFT_6X | M88E1000_PSCR_DOWNSHIFT_ENABLE;
	if ((ret = wr(hw, M88E1000_PHY_SPEC_CTRL, v)) != E1000_SUCCESS)
		return ret;
	if ((ret = commit(hw)) != E1000_SUCCESS)
		return ret;
	return master_slave(hw);
}

s32 e1000_copper_link_setup_igp(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	// The reset has to come first, since it could undo the LPLU, crossover and role settings
	// written below.
	s32 ret = phy->ops.reset(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	// Gives the PHY time to come back from the reset before its registers are used again.
	msec_delay(100);
	// D3 LPLU is cleared for the plain igp type only, D0 LPLU for each PHY that fills the slot. A
	// null slot is skipped, while an error from a filled one ends the set-up.
	if (phy->type == e1000_phy_igp) {
		if (phy->ops.set_d3_lplu_state != nullptr &&
		    (ret = phy->ops.set_d3_lplu_state(hw, false)) != E1000_SUCCESS)
			return ret;
	}
	if (phy->ops.set_d0_lplu_state != nullptr && (ret = phy->ops.set_d0_lplu_state(hw, false)) != E1000_SUCCESS)
		return ret;
	u16 v;
	if ((ret = rd(hw, IGP01E1000_PHY_PORT_CTRL, &v)) != E1000_SUCCESS)
		return ret;
	v &= ~IGP01E1000_PSCR_AUTO_MDIX;
	if (phy->mdix == 1)
		v &= ~IGP01E1000_PSCR_FORCE_MDI_MDIX;
	else if (phy->mdix == 2)
		v |= IGP01E1000_PSCR_FORCE_MDI_MDIX;
	else
		v |= IGP01E1000_PSCR_AUTO_MDIX;
	if ((ret = wr(hw, IGP01E1000_PHY_PORT_CTRL, v)) != E1000_SUCCESS)
		return ret;
	// With forced speed the set-up is complete; SmartSpeed and the master/slave role below matter
	// to negotiated links.
	if (!hw->mac.autoneg)
		return E1000_SUCCESS;
	// With 1000 full duplex as the only offer there is no lower speed to fall back to, so
	// SmartSpeed goes off. The role enable bit is cleared too, and master_slave then reads that
	// state: saved_ms_type becomes e1000_ms_auto on this path, whatever role was set before.
	if (phy->autoneg_advertised == ADVERTISE_1000_FULL) {
		if ((ret = rd(hw, IGP01E1000_PHY_PORT_CONFIG, &v)) != E1000_SUCCESS)
			return ret;
		if ((ret = wr(hw, IGP01E1000_PHY_PORT_CONFIG, v & ~IGP01E1000_PSCFR_SMART_SPEED)) != E1000_SUCCESS)
			return ret;
		if ((ret = rd(hw, PHY_1000T_CTRL, &v)) != E1000_SUCCESS)
			return ret;
		if ((ret = wr(hw, PHY_1000T_CTRL, v & ~CR_1000T_MS_ENABLE)) != E1000_SUCCESS)
			return ret;
	}
	return master_slave(hw);
}

s32 e1000_phy_setup_autoneg(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	// Drops requested modes that the PHY does not support. An empty result is not replaced here,
	// so a direct caller can end up advertising no speed.
	phy->autoneg_advertised &= phy->autoneg_mask;
	u16 adv, gig = 0;
	s32 ret = rd(hw, PHY_AUTONEG_ADV, &adv);
	if (ret != E1000_SUCCESS)
		return ret;
	// Without 1000 full duplex in the mask, PHY_1000T_CTRL is neither read nor written, and `gig`
	// is only a scratch word starting at 0.
	const bool has_gig = phy->autoneg_mask & ADVERTISE_1000_FULL;
	if (has_gig && (ret = rd(hw, PHY_1000T_CTRL, &gig)) != E1000_SUCCESS)
		return ret;
	adv &= ~(NWAY_AR_100TX_FD | NWAY_AR_100TX_HD | NWAY_AR_10T_FD | NWAY_AR_10T_HD);
	// Half duplex at 1000 Mb/s is cleared and not set again below, so asking for it has no effect.
	gig &= ~(CR_1000T_HD_CAPS | CR_1000T_FD_CAPS);
	if (phy->autoneg_advertised & ADVERTISE_10_HALF)
		adv |= NWAY_AR_10T_HD;
	if (phy->autoneg_advertised & ADVERTISE_10_FULL)
		adv |= NWAY_AR_10T_FD;
	if (phy->autoneg_advertised & ADVERTISE_100_HALF)
		adv |= NWAY_AR_100TX_HD;
	if (phy->autoneg_advertised & ADVERTISE_100_FULL)
		adv |= NWAY_AR_100TX_FD;
	if (phy->autoneg_advertised & ADVERTISE_1000_FULL)
		gig |= CR_1000T_FD_CAPS;
	switch (hw->fc.current_mode) {
	case e1000_fc_none:
		adv &= ~(NWAY_AR_ASM_DIR | NWAY_AR_PAUSE);
		break;
	// The two pause bits cannot express receive-only, so it is advertised like full pause and the
	// exact mode is settled after negotiation. Transmit-only is the asymmetric bit without PAUSE.
	case e1000_fc_rx_pause:
	case e1000_fc_full:
		adv |= NWAY_AR_ASM_DIR | NWAY_AR_PAUSE;
		break;
	case e1000_fc_tx_pause:
		adv |= NWAY_AR_ASM_DIR;
		adv &= ~NWAY_AR_PAUSE;
		break;
	// An unresolved mode stops here, before the first write, so the PHY keeps its old
	// advertisement.
	default:
		return E1000_ERR_CONFIG;
	}
	if ((ret = wr(hw, PHY_AUTONEG_ADV, adv)) != E1000_SUCCESS)
		return ret;
	if (has_gig)
		ret = wr(hw, PHY_1000T_CTRL, gig);
	return ret;
}

s32 e1000_copper_link_autoneg(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	phy->autoneg_advertised &= phy->autoneg_mask;
	// A request that is zero after masking, whether never set or made up of unsupported modes
	// only, falls back to all the PHY supports.
	if (phy->autoneg_advertised == 0)
		phy->autoneg_advertised = phy->autoneg_mask;
	s32 ret = e1000_phy_setup_autoneg(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	u16 ctrl;
	if ((ret = rd(hw, PHY_CONTROL, &ctrl)) != E1000_SUCCESS)
		return ret;
	// The advertisement must already be written at this point, because the restart bit starts the
	// exchange with the partner.
	ctrl |= MII_CR_AUTO_NEG_EN | MII_CR_RESTART_AUTO_NEG;
	if ((ret = wr(hw, PHY_CONTROL, ctrl)) != E1000_SUCCESS)
		return ret;
	if (phy->autoneg_wait_to_complete) {
		// At most 45 passes of 100 ms, about 4.5 seconds. Running out is not an error: the
		// function still succeeds and leaves get_link_status set.
		for (int i = 0; i < 45; i++) {
			u16 status;
			if ((ret = rd(hw, PHY_STATUS, &status)) != E1000_SUCCESS)
				return ret;
			// Status bits can be latched, so the first read clears old state and the test uses the
			// second.
			if ((ret = rd(hw, PHY_STATUS, &status)) != E1000_SUCCESS)
				return ret;
			if (status & MII_SR_AUTONEG_COMPLETE)
				break;
			msec_delay(100);
		}
	}
	hw->mac.get_link_status = true;
	return E1000_SUCCESS;
}

s32 e1000_setup_copper_link_generic(struct e1000_hw *hw)
{
	s32 ret = hw->mac.autoneg ? e1000_copper_link_autoneg(hw) : hw->phy.ops.force_speed_duplex(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	if (hw->phy.ops.read_reg == nullptr)
		return E1000_SUCCESS;
	bool link = false;
	// Ten looks 10 microseconds apart catch only a link that is already up. One that comes later
	// is not an error, but its collision distance and flow control are not configured by this
	// call.
	if ((ret = e1000_phy_has_link_generic(hw, 10, 10, &link)) != E1000_SUCCESS)
		return ret;
	if (!link)
		return E1000_SUCCESS;
	hw->mac.ops.config_collision_dist(hw);
	return e1000_config_fc_after_link_up_generic(hw);
}

/* Forced speed and duplex */

void e1000_phy_force_speed_duplex_setup(struct e1000_hw *hw, u16 *phy_ctrl)
{
	// Pause is agreed through autonegotiation, which forcing switches off, so flow control is set
	// to none.
	hw->fc.current_mode = e1000_fc_none;
	u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	ctrl |= DEV_CTRL_FRCSPD | DEV_CTRL_FRCDPX;
	// The cleared speed field stands for 10 Mb/s; only the 100 Mb/s branch below adds to it.
	// Automatic speed detection goes off so that it cannot override the forced value.
	ctrl &= ~(DEV_CTRL_SPD_SEL | DEV_CTRL_ASDE);
	*phy_ctrl &= ~MII_CR_AUTO_NEG_EN;
	// Two independent mask tests pick the mode: 100 half matches both, 100 full only the speed
	// mask, and 10 full neither. No branch sets 1000 Mb/s.
	if (hw->mac.forced_speed_duplex & E1000_ALL_HALF_DUPLEX) {
		ctrl &= ~DEV_CTRL_FD;
		*phy_ctrl &= ~MII_CR_FULL_DUPLEX;
	} else {
		ctrl |= DEV_CTRL_FD;
		*phy_ctrl |= MII_CR_FULL_DUPLEX;
	}
	if (hw->mac.forced_speed_duplex & E1000_ALL_100_SPEED) {
		ctrl |= DEV_CTRL_SPD_100;
		*phy_ctrl |= MII_CR_SPEED_100;
		*phy_ctrl &= ~MII_CR_SPEED_1000;
	} else {
		*phy_ctrl &= ~(MII_CR_SPEED_1000 | MII_CR_SPEED_100);
	}
	hw->mac.ops.config_collision_dist(hw);
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
}

namespace {

/* Reads register 0, applies the forced set-up, writes it back. */
s32 force_ctrl(struct e1000_hw *hw)
{
	u16 ctrl;
	s32 ret = rd(hw, PHY_CONTROL, &ctrl);
	if (ret != E1000_SUCCESS)
		return ret;
	e1000_phy_force_speed_duplex_setup(hw, &ctrl);
	return wr(hw, PHY_CONTROL, ctrl);
}

// Common body of the IGP, IFE and 82577 forcing. The first two pass their crossover bits in
// `clear`, which turns automatic crossover off once the speed is forced; a `clear` of 0 skips that
// step, and `reg` is then unused.
s32 force_then_clear(struct e1000_hw *hw, u32 reg, u16 clear)
{
	s32 ret = force_ctrl(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	if (clear != 0) {
		u16 v;
		if ((ret = rd(hw, reg, &v)) != E1000_SUCCESS)
			return ret;
		if ((ret = wr(hw, reg, v & ~clear)) != E1000_SUCCESS)
			return ret;
	}
	usec_delay(1);
	bool first;
	// The callback does nothing, since only the older M88 PHYs need a step between the two link
	// tests.
	return wait_forced_link(hw, &first, [](bool) { return E1000_SUCCESS; });
}

} // namespace

s32 e1000_phy_force_speed_duplex_igp(struct e1000_hw *hw)
{
	return force_then_clear(hw, IGP01E1000_PHY_PORT_CTRL,
				IGP01E1000_PSCR_AUTO_MDIX | IGP01E1000_PSCR_FORCE_MDI_MDIX);
}

s32 e1000_phy_force_speed_duplex_ife(struct e1000_hw *hw)
{
	return force_then_clear(hw, IFE_PHY_MDIX_CONTROL, IFE_PMC_AUTO_MDIX | IFE_PMC_FORCE_MDIX);
}

s32 e1000_phy_force_speed_duplex_82577(struct e1000_hw *hw)
{
	return force_then_clear(hw, 0, 0);
}

s32 e1000_phy_force_speed_duplex_m88(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	s32 ret;
	u16 v;
	// The i210 type keeps its crossover mode; for the others automatic crossover is switched off
	// before the speed is forced.
	if (phy->type != e1000_phy_i210) {
		if ((ret = rd(hw, M88E1000_PHY_SPEC_CTRL, &v)) != E1000_SUCCESS)
			return ret;
		if ((ret = wr(hw, M88E1000_PHY_SPEC_CTRL, v & ~M88E1000_PSCR_AUTO_X_MODE)) != E1000_SUCCESS)
			return ret;
	}
	if ((ret = force_ctrl(hw)) != E1000_SUCCESS)
		return ret;
	if ((ret = commit(hw)) != E1000_SUCCESS)
		return ret;
	const bool old_m88 = phy->type == e1000_phy_m88 && !m88_newer(phy->id);
	bool first;
	ret = wait_forced_link(hw, &first, [&](bool link) -> s32 {
		// A link that is up, or a newer PHY, needs nothing. Otherwise the page is selected before
		// the DSP reset, which writes through that selection, and the second link test then gives
		// the PHY another chance.
		if (link || !old_m88)
			return E1000_SUCCESS;
		const s32 r = wr(hw, M88E1000_PHY_PAGE_SELECT, 0x001d);
		return r != E1000_SUCCESS ? r : e1000_phy_reset_dsp_generic(hw);
	});
	if (ret != E1000_SUCCESS || !old_m88)
		return ret;
	// A commit that resets the PHY can drop these bits, so the 25 MHz transmit clock and
	// CRS-on-transmit are set again. This runs after both link tests, and also when the caller did
	// not wait.
	if ((ret = rd(hw, M88E1000_EXT_PHY_SPEC_CTRL, &v)) != E1000_SUCCESS)
		return ret;
	if ((ret = wr(hw, M88E1000_EXT_PHY_SPEC_CTRL, v | M88E1000_EPSCR_TX_CLK_25)) != E1000_SUCCESS)
		return ret;
	if ((ret = rd(hw, M88E1000_PHY_SPEC_CTRL, &v)) != E1000_SUCCESS)
		return ret;
	return wr(hw, M88E1000_PHY_SPEC_CTRL, v | M88E1000_PSCR_ASSERT_CRS_ON_TX);
}

/* Resets and power */

s32 e1000_phy_sw_reset_generic(struct e1000_hw *hw)
{
	if (hw->phy.ops.read_reg == nullptr)
		return E1000_SUCCESS;
	u16 ctrl;
	s32 ret = rd(hw, PHY_CONTROL, &ctrl);
	if (ret != E1000_SUCCESS)
		return ret;
	// The reset bit is added to the word just read, so the other control settings are written back
	// together with it.
	if ((ret = wr(hw, PHY_CONTROL, ctrl | MII_CR_RESET)) != E1000_SUCCESS)
		return ret;
	usec_delay(1);
	return E1000_SUCCESS;
}

s32 e1000_phy_hw_reset_generic(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	/* Any non-zero answer means the firmware blocks PHY resets. */
	if (phy->ops.check_reset_block != nullptr && phy->ops.check_reset_block(hw) != 0)
		return E1000_SUCCESS;
	// The PHY stays acquired over the whole pulse and both delays, so that no other holder reaches
	// it in mid-reset. It is released before get_cfg_done runs.
	s32 ret = phy->ops.acquire(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	const u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	// The pulse is DEV_CTRL written with and then without the reset bit. Each write is flushed
	// before its delay; a posted write could otherwise reach the device late and shorten the pulse
	// or the recovery time.
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl | DEV_CTRL_PHY_RST);
	E1000_WRITE_FLUSH(hw);
	usec_delay(phy->reset_delay_us);
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
	E1000_WRITE_FLUSH(hw);
	usec_delay(150);
	phy->ops.release(hw);
	return phy->ops.get_cfg_done(hw);
}

// A fixed wait with no register check, so success says only that 10 ms have passed.
s32 e1000_get_cfg_done_generic(struct e1000_hw *)
{
	msec_delay(10);
	return E1000_SUCCESS;
}

s32 e1000_phy_reset_dsp_generic(struct e1000_hw *hw)
{
	if (hw->phy.ops.write_reg == nullptr)
		return E1000_SUCCESS;
	// Both writes act on the page the caller has selected. If the first fails, the closing zero is
	// not written.
	const s32 ret = wr(hw, M88E1000_PHY_GEN_CONTROL, 0x00c1);
	return ret != E1000_SUCCESS ? ret : wr(hw, M88E1000_PHY_GEN_CONTROL, 0x0000);
}

s32 e1000_phy_init_script_igp3(struct e1000_hw *hw)
{
	static const u16 script[][2] = {
		{0x2f5b, 0x9018}, {0x2f52, 0x0000}, {0x2fb1, 0x8b24}, {0x2fb2, 0xf8f0},
		{0x2010, 0x10b0}, {0x2011, 0x0000}, {0x20dd, 0x249a}, {0x20de, 0x00d3},
		{0x28b4, 0x04ce}, {0x2f70, 0x29e4}, {0x0000, 0x0140}, {0x1f30, 0x1606},
		{0x1f31, 0xb814}, {0x1f35, 0x002a}, {0x1f3e, 0x0067}, {0x1f54, 0x0065},
		{0x1f55, 0x002a}, {0x1f56, 0x002a}, {0x1f72, 0x3fb0}, {0x1f76, 0xc0ff},
		{0x1f77, 0x1dec}, {0x1f78, 0xf9ef}, {0x1f79, 0x0210}, {0x1895, 0x0003},
		{0x1796, 0x0008}, {0x1798, 0xd008}, {0x1898, 0xd918}, {0x187a, 0x0800},
		{0x0019, 0x008d}, {0x001b, 0x2080}, {0x0014, 0x0045}, {0x0000, 0x1340},
	};
	// The pairs are register and value, written in table order. Register 0x0000 occurs twice with
	// different values, so sorting or merging entries would change the sequence. Write errors are
	// ignored.
	for (const auto &w : script)
		(void)wr(hw, w[0], w[1]);
	return E1000_SUCCESS;
}

void e1000_power_up_phy_copper(struct e1000_hw *hw)
{
	u16 v = 0;
	// A failed read counts as 0 and the write is still made, as there is no return value to carry
	// the error.
	if (rd(hw, PHY_CONTROL, &v) != E1000_SUCCESS)
		v = 0;
	(void)wr(hw, PHY_CONTROL, v & ~MII_CR_POWER_DOWN);
}

void e1000_power_down_phy_copper(struct e1000_hw *hw)
{
	u16 v = 0;
	if (rd(hw, PHY_CONTROL, &v) != E1000_SUCCESS)
		v = 0;
	(void)wr(hw, PHY_CONTROL, v | MII_CR_POWER_DOWN);
	// Gives the power-down time to take hold before the caller goes on.
	msec_delay(1);
}

s32 e1000_set_d3_lplu_state_generic(struct e1000_hw *hw, bool active)
{
	struct e1000_phy_info *phy = &hw->phy;
	if (phy->ops.read_reg == nullptr)
		return E1000_SUCCESS;
	u16 pm, v;
	s32 ret = rd(hw, IGP02E1000_PHY_POWER_MGMT, &pm);
	if (ret != E1000_SUCCESS)
		return ret;
	// Leaving LPLU also restores SmartSpeed from phy->smart_speed, because entering it had
	// switched SmartSpeed off. A setting other than on or off leaves the port configuration alone.
	if (!active) {
		if ((ret = wr(hw, IGP02E1000_PHY_POWER_MGMT, pm & ~IGP02E1000_PM_D3_LPLU)) != E1000_SUCCESS)
			return ret;
		if (phy->smart_speed == e1000_smart_speed_on || phy->smart_speed == e1000_smart_speed_off) {
			if ((ret = rd(hw, IGP01E1000_PHY_PORT_CONFIG, &v)) != E1000_SUCCESS)
				return ret;
			if (phy->smart_speed == e1000_smart_speed_on)
				v |= IGP01E1000_PSCFR_SMART_SPEED;
			else
				v &= ~IGP01E1000_PSCFR_SMART_SPEED;
			return wr(hw, IGP01E1000_PHY_PORT_CONFIG, v);
		}
		return E1000_SUCCESS;
	}
	// LPLU brings the link up at a low speed, so it is entered only for these advertisement masks.
	// With 1000 full duplex alone, for example, the call succeeds and changes nothing.
	if (phy->autoneg_advertised != E1000_ALL_SPEED_DUPLEX && phy->autoneg_advertised != E1000_ALL_NOT_GIG &&
	    phy->autoneg_advertised != E1000_ALL_10_SPEED)
		return E1000_SUCCESS;
	if ((ret = wr(hw, IGP02E1000_PHY_POWER_MGMT, pm | IGP02E1000_PM_D3_LPLU)) != E1000_SUCCESS)
		return ret;
	if ((ret = rd(hw, IGP01E1000_PHY_PORT_CONFIG, &v)) != E1000_SUCCESS)
		return ret;
	// SmartSpeed must not work against LPLU, so it is off while LPLU is on.
	return wr(hw, IGP01E1000_PHY_PORT_CONFIG, v & ~IGP01E1000_PSCFR_SMART_SPEED);
}

/* Status */

s32 e1000_phy_has_link_generic(struct e1000_hw *hw, u32 iterations, u32 usec_interval, bool *success)
{
	// *success is left untouched on this path, which is why the callers here preset it to false.
	if (hw->phy.ops.read_reg == nullptr)
		return E1000_SUCCESS;
	u32 i = 0;
	s32 ret = E1000_SUCCESS;
	// Zero iterations read nothing and report no link.
	for (; i < iterations; i++) {
		u16 status;
		/* The link bit latches low: the second read is the current state. */
		if (rd(hw, PHY_STATUS, &status) != E1000_SUCCESS)
			link_wait(usec_interval);
		// A failure here leaves the loop with i below `iterations`, so *success has a meaning only
		// when the function returns E1000_SUCCESS. A failure of the first read merely costs one
		// extra wait.
		ret = rd(hw, PHY_STATUS, &status);
		if (ret != E1000_SUCCESS)
			break;
		if (status & MII_SR_LINK_STATUS)
			break;
		link_wait(usec_interval);
	}
	*success = i < iterations;
	return ret;
}

s32 e1000_check_downshift_generic(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	u32 reg;
	u16 bit;
	switch (phy->type) {
	case e1000_phy_m88:
	case e1000_phy_gg82563:
	case e1000_phy_bm:
	case e1000_phy_pchlan:
	case e1000_phy_i210:
		reg = M88E1000_PHY_SPEC_STATUS;
		bit = M88E1000_PSSR_DOWNSHIFT;
		break;
	case e1000_phy_igp:
	case e1000_phy_igp_2:
	case e1000_phy_igp_3:
		reg = IGP01E1000_PHY_LINK_HEALTH;
		bit = IGP01E1000_PLHR_SS_DOWNGRADE;
		break;
	default:
		phy->speed_downgraded = false;
		return E1000_SUCCESS;
	}
	u16 v;
	const s32 ret = rd(hw, reg, &v);
	// After a failed read speed_downgraded keeps its former value.
	if (ret == E1000_SUCCESS)
		phy->speed_downgraded = (v & bit) != 0;
	return ret;
}

namespace {

// One set bit within `mask` is enough for reversed. When the read fails, cable_polarity keeps its
// former value and the error goes to the caller.
s32 polarity_from(struct e1000_hw *hw, u32 reg, u16 mask)
{
	u16 v;
	const s32 ret = rd(hw, reg, &v);
	if (ret == E1000_SUCCESS)
		hw->phy.cable_polarity = (v & mask) ? e1000_rev_polarity_reversed : e1000_rev_polarity_normal;
	return ret;
}

} // namespace

s32 e1000_check_polarity_m88(struct e1000_hw *hw)
{
	return polarity_from(hw, M88E1000_PHY_SPEC_STATUS, M88E1000_PSSR_REV_POLARITY);
}

s32 e1000_check_polarity_igp(struct e1000_hw *hw)
{
	u16 v;
	const s32 ret = rd(hw, IGP01E1000_PHY_PORT_STATUS, &v);
	if (ret != E1000_SUCCESS)
		return ret;
	// At 1000 Mb/s the polarity is taken from a separate register under a mask; at other speeds
	// the port status word already read holds it, and no second read is needed.
	if ((v & IGP01E1000_PSSR_SPEED_MASK) == IGP01E1000_PSSR_SPEED_1000MBPS)
		return polarity_from(hw, IGP01E1000_PHY_PCS_INIT_REG, IGP01E1000_PHY_POLARITY_MASK);
	hw->phy.cable_polarity =
		(v & IGP01E1000_PSSR_POLARITY_REVERSED) ? e1000_rev_polarity_reversed : e1000_rev_polarity_normal;
	return E1000_SUCCESS;
}

s32 e1000_check_polarity_ife(struct e1000_hw *hw)
{
	// With automatic correction on, the PHY reports the polarity it found; with it off, the forced
	// setting is the answer. The choice rests on polarity_correction, so that field must be up to
	// date before the call.
	if (hw->phy.polarity_correction)
		return polarity_from(hw, IFE_PHY_EXTENDED_STATUS_CONTROL, IFE_PESC_POLARITY_REVERSED);
	return polarity_from(hw, IFE_PHY_SPECIAL_CONTROL, IFE_PSC_FORCE_POLARITY);
}

s32 e1000_check_polarity_82577(struct e1000_hw *hw)
{
	return polarity_from(hw, I82577_PHY_STATUS_2, I82577_PHY_STATUS2_REV_POLARITY);
}

// The repeated 140 makes index 4 an exact length: lower and upper bound are both 140.
const u16 ovx::e1000::m88_cable_length_table[M88E1000_CABLE_LENGTH_TABLE_SIZE] = {0, 50, 80, 110, 140, 140, 255};

const u16 ovx::e1000::igp_2_cable_length_table[IGP02E1000_CABLE_LENGTH_TABLE_SIZE] = {
	0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11, 13, 16, 18, 21,
	0, 0, 0, 3, 6, 10, 13, 16, 19, 23, 26, 29, 32, 35, 38, 41,
	6, 10, 14, 18, 22, 26, 30, 33, 37, 41, 44, 48, 51, 54, 58, 61,
	21, 26, 31, 35, 40, 44, 49, 53, 57, 61, 65, 68, 72, 75, 79, 82,
	40, 45, 51, 56, 61, 66, 70, 75, 79, 83, 87, 91, 94, 98, 101, 104,
	60, 66, 72, 77, 82, 87, 92, 96, 100, 104, 108, 111, 114, 117, 119, 121,
	83, 89, 95, 100, 105, 109, 113, 116, 119, 122, 124, 104, 109, 114, 118, 121,
	124,
};

namespace {

s32 m88_length_from_index(struct e1000_hw *hw, u16 v)
{
	// Only indices 0 to 5 have an upper neighbour; 6 and above give E1000_ERR_PHY. Index 1 gives
	// 50 to 80 and a cable_length of 65, index 5 gives 140 to 255 and (140 + 255) / 2 = 197.
	const u16 index = (v & M88E1000_PSSR_CABLE_LENGTH) >> M88E1000_PSSR_CABLE_LENGTH_SHIFT;
	if (index >= M88E1000_CABLE_LENGTH_TABLE_SIZE - 1)
		return E1000_ERR_PHY;
	hw->phy.min_cable_length = ovx::e1000::m88_cable_length_table[index];
	hw->phy.max_cable_length = ovx::e1000::m88_cable_length_table[index + 1];
	hw->phy.cable_length = u16((hw->phy.min_cable_length + hw->phy.max_cable_length) / 2);
	return E1000_SUCCESS;
}

/* The length the PHY measured, in metres (centimetres unless the unit bit says metres). */
s32 measured_length(struct e1000_hw *hw, u32 len_reg, u32 unit_reg)
{
	u16 len, unit;
	s32 ret = rd(hw, len_reg, &len);
	if (ret != E1000_SUCCESS)
		return ret;
	if ((ret = rd(hw, unit_reg, &unit)) != E1000_SUCCESS)
		return ret;
	// Whole metres only: 1250 centimetres become 12, and less than 100 becomes 0. As this is one
	// measurement and not a range, minimum, maximum and length all get the same value.
	if (!(unit & I347AT4_PCDC_CABLE_LENGTH_UNIT))
		len = u16(len / 100);
	hw->phy.min_cable_length = len;
	hw->phy.max_cable_length = len;
	hw->phy.cable_length = len;
	return E1000_SUCCESS;
}

/* Runs `access` with the page register switched to `page`, restoring it after. */
template <typename F>
s32 on_page(struct e1000_hw *hw, u16 page, F access)
{
	u16 saved;
	// The old page has to be read before the switch, since nothing else records it. `access` then
	// uses plain register offsets on the new page.
	s32 ret = rd(hw, M88E1112_PAGE_ADDR, &saved);
	if (ret != E1000_SUCCESS)
		return ret;
	if ((ret = wr(hw, M88E1112_PAGE_ADDR, page)) != E1000_SUCCESS)
		return ret;
	if ((ret = access()) != E1000_SUCCESS)
		return ret;
	return wr(hw, M88E1112_PAGE_ADDR, saved);
}

} // namespace

s32 e1000_get_cable_length_m88(struct e1000_hw *hw)
{
	u16 v;
	const s32 ret = rd(hw, M88E1000_PHY_SPEC_STATUS, &v);
	return ret != E1000_SUCCESS ? ret : m88_length_from_index(hw, v);
}

s32 e1000_get_cable_length_m88_gen2(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	switch (phy->id) {
	case I210_I_PHY_ID:
		// Here the page travels in the upper bits of the offset, so the page register is not
		// switched. The length register depends on phy->addr, while the unit register is the same
		// for each address.
		return measured_length(hw, (7u << GS40G_PAGE_SHIFT_BITS) + I347AT4_PCDL + phy->addr,
				       (7u << GS40G_PAGE_SHIFT_BITS) + I347AT4_PCDC);
	case M88E1112_E_PHY_ID:
		return on_page(hw, 5, [&]() -> s32 {
			u16 v;
			const s32 ret = rd(hw, M88E1112_VCT_DSP_DISTANCE, &v);
			return ret != E1000_SUCCESS ? ret : m88_length_from_index(hw, v);
		});
	case M88E1545_E_PHY_ID:
	case M88E1512_E_PHY_ID:
	case M88E1340M_E_PHY_ID:
	case M88E1543_E_PHY_ID:
		return on_page(hw, 7, [&] { return measured_length(hw, I347AT4_PCDL + phy->addr, I347AT4_PCDC); });
	default:
		return E1000_ERR_PHY;
	}
}

s32 e1000_get_cable_length_igp_2(struct e1000_hw *hw)
{
	static const u32 agc[] = {IGP02E1000_PHY_AGC_A, IGP02E1000_PHY_AGC_B, IGP02E1000_PHY_AGC_C,
				  IGP02E1000_PHY_AGC_D};
	// `lo` starts at the largest u16 and `hi` at 0, so the first length replaces both. The sum
	// cannot overflow: the largest table entry is 124, and four of them make 496.
	u16 sum = 0, lo = 0xffff, hi = 0;
	for (u32 reg : agc) {
		u16 v;
		const s32 ret = rd(hw, reg, &v);
		if (ret != E1000_SUCCESS)
			return ret;
		const u16 index = v >> IGP02E1000_AGC_LENGTH_SHIFT;
		// Index 0 is refused as well, although the table has an entry for it. One bad channel
		// fails the whole measurement, and the length fields stay unchanged.
		if (index == 0 || index >= IGP02E1000_CABLE_LENGTH_TABLE_SIZE)
			return E1000_ERR_PHY;
		const u16 len = ovx::e1000::igp_2_cable_length_table[index];
		sum = u16(sum + len);
		lo = len < lo ? len : lo;
		hi = len > hi ? len : hi;
	}
	// The shortest and the longest channel are dropped and the middle two averaged. Indices 40 to
	// 43 give 37, 41, 44 and 48: the sum is 170, less 37 and 48 leaves 85, and half of that is 42.
	const u16 avg = u16((sum - lo - hi) / 2);
	// The comparison keeps the unsigned subtraction from wrapping on short cables. The minimum is
	// then 0, and cable_length becomes half the maximum instead of the average.
	hw->phy.min_cable_length = avg > IGP02E1000_AGC_RANGE ? u16(avg - IGP02E1000_AGC_RANGE) : 0;
	hw->phy.max_cable_length = u16(avg + IGP02E1000_AGC_RANGE);
	hw->phy.cable_length = u16((hw->phy.min_cable_length + hw->phy.max_cable_length) / 2);
	return E1000_SUCCESS;
}

s32 e1000_get_cable_length_82577(struct e1000_hw *hw)
{
	u16 v;
	const s32 ret = rd(hw, I82577_PHY_DIAG_STATUS, &v);
	if (ret != E1000_SUCCESS)
		return ret;
	const u16 len = (v & I82577_DSTATUS_CABLE_LENGTH) >> I82577_DSTATUS_CABLE_LENGTH_SHIFT;
	// 0xff is no length but a failed measurement, so it is refused before cable_length is changed.
	if (len == 0xff)
		return E1000_ERR_PHY;
	hw->phy.cable_length = len;
	return E1000_SUCCESS;
}

namespace {

/* The link test every information operation starts with; no link is -3. */
s32 need_link(struct e1000_hw *hw)
{
	if (hw->phy.ops.read_reg == nullptr)
		return E1000_ERR_CONFIG;
	bool link = false;
	// A single pass without delay asks for the present state and does not wait for a link to come
	// up.
	const s32 ret = e1000_phy_has_link_generic(hw, 1, 0, &link);
	if (ret != E1000_SUCCESS)
		return ret;
	return link ? E1000_SUCCESS : E1000_ERR_CONFIG;
}

void undefined_gig(struct e1000_hw *hw)
{
	// Replaces what an earlier 1000 Mb/s link left behind, so that old length and receiver values
	// are not taken for current ones.
	hw->phy.cable_length = 0xff;
	hw->phy.local_rx = e1000_1000t_rx_status_undefined;
	hw->phy.remote_rx = e1000_1000t_rx_status_undefined;
}

/* Cable length and receiver status at 1000 Mb/s. */
s32 gig_info(struct e1000_hw *hw)
{
	// The get_cable_length slot must be filled for a PHY that can reach this point. If it fails,
	// the receiver fields are not updated.
	s32 ret = hw->phy.ops.get_cable_length(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	u16 v;
	if ((ret = rd(hw, PHY_1000T_STATUS, &v)) != E1000_SUCCESS)
		return ret;
	hw->phy.local_rx = (v & SR_1000T_LOCAL_RX_STATUS) ? e1000_1000t_rx_status_ok : e1000_1000t_rx_status_not_ok;
	hw->phy.remote_rx = (v & SR_1000T_REMOTE_RX_STATUS) ? e1000_1000t_rx_status_ok : e1000_1000t_rx_status_not_ok;
	return E1000_SUCCESS;
}

/* MDI-X from the PHY's status word; cable length and receivers at 1000 Mb/s. */
s32 status_info(struct e1000_hw *hw, u32 reg, u16 mdix, u16 speed_mask, u16 speed_1000)
{
	u16 v;
	const s32 ret = rd(hw, reg, &v);
	if (ret != E1000_SUCCESS)
		return ret;
	// Crossover and speed come from the same read, so both describe the same moment.
	hw->phy.is_mdix = (v & mdix) != 0;
	if ((v & speed_mask) == speed_1000)
		return gig_info(hw);
	undefined_gig(hw);
	return E1000_SUCCESS;
}

} // namespace

s32 e1000_get_phy_info_m88(struct e1000_hw *hw)
{
	if (hw->phy.media_type != e1000_media_type_copper)
		return E1000_ERR_CONFIG;
	s32 ret = need_link(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	u16 v;
	if ((ret = rd(hw, M88E1000_PHY_SPEC_CTRL, &v)) != E1000_SUCCESS)
		return ret;
	hw->phy.polarity_correction = (v & M88E1000_PSCR_POLARITY_REVERSAL) != 0;
	if ((ret = e1000_check_polarity_m88(hw)) != E1000_SUCCESS)
		return ret;
	return status_info(hw, M88E1000_PHY_SPEC_STATUS, M88E1000_PSSR_MDIX, M88E1000_PSSR_SPEED,
			   M88E1000_PSSR_1000MBS);
}

s32 e1000_get_phy_info_igp(struct e1000_hw *hw)
{
	s32 ret = need_link(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	// Nothing is read for this on IGP: correction is reported as on.
	hw->phy.polarity_correction = true;
	if ((ret = e1000_check_polarity_igp(hw)) != E1000_SUCCESS)
		return ret;
	return status_info(hw, IGP01E1000_PHY_PORT_STATUS, IGP01E1000_PSSR_MDIX, IGP01E1000_PSSR_SPEED_MASK,
			   IGP01E1000_PSSR_SPEED_1000MBPS);
}

s32 e1000_get_phy_info_ife(struct e1000_hw *hw)
{
	s32 ret = need_link(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	u16 v;
	if ((ret = rd(hw, IFE_PHY_SPECIAL_CONTROL, &v)) != E1000_SUCCESS)
		return ret;
	// The hardware bit disables correction, hence the negation. The same word also holds the
	// forced polarity, so the branch without correction needs no further read.
	hw->phy.polarity_correction = !(v & IFE_PSC_AUTO_POLARITY_DISABLE);
	if (hw->phy.polarity_correction) {
		if ((ret = e1000_check_polarity_ife(hw)) != E1000_SUCCESS)
			return ret;
	} else {
		hw->phy.cable_polarity =
			(v & IFE_PSC_FORCE_POLARITY) ? e1000_rev_polarity_reversed : e1000_rev_polarity_normal;
	}
	if ((ret = rd(hw, IFE_PHY_MDIX_CONTROL, &v)) != E1000_SUCCESS)
		return ret;
	hw->phy.is_mdix = (v & IFE_PMC_MDIX_STATUS) != 0;
	// No 1000 Mb/s status is read for IFE PHYs, so length and receivers are reported as undefined
	// at each call.
	undefined_gig(hw);
	return E1000_SUCCESS;
}

s32 e1000_get_phy_info_82577(struct e1000_hw *hw)
{
	s32 ret = need_link(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	hw->phy.polarity_correction = true;
	if ((ret = e1000_check_polarity_82577(hw)) != E1000_SUCCESS)
		return ret;
	return status_info(hw, I82577_PHY_STATUS_2, I82577_PHY_STATUS2_MDIX, I82577_PHY_STATUS2_SPEED_MASK,
			   I82577_PHY_STATUS2_SPEED_1000MBPS);
}

s32 e1000_link_stall_workaround_hv(struct e1000_hw *hw)
{
	if (hw->phy.type != e1000_phy_pchlan)
		return E1000_SUCCESS;
	// The result of the read is ignored; starting from 0 means a read that stores nothing counts
	// as no loopback, and the function goes on.
	u16 v = 0;
	(void)rd(hw, PHY_CONTROL, &v);
	if (v & MII_CR_LOOPBACK)
		return E1000_SUCCESS;
	s32 ret = rd(hw, BM_CS_STATUS, &v);
	if (ret != E1000_SUCCESS)
		return ret;
	// Link up, speed resolved and exactly 1000 Mb/s must all hold. Comparing under the full speed
	// mask also rejects other speed codes that share a bit with the 1000 one.
	if ((v & (BM_CS_STATUS_LINK_UP | BM_CS_STATUS_RESOLVED | BM_CS_STATUS_SPEED_MASK)) !=
	    (BM_CS_STATUS_LINK_UP | BM_CS_STATUS_RESOLVED | BM_CS_STATUS_SPEED_1000))
		return E1000_SUCCESS;
	msec_delay(200);
	// The force-speed bit is set by this write and taken away by the next, while GEN_TO_MAC stays
	// set in both. If the first write fails, the second is not tried.
	ret = wr(hw, HV_MUX_DATA_CTRL, HV_MUX_DATA_CTRL_GEN_TO_MAC | HV_MUX_DATA_CTRL_FORCE_SPEED);
	if (ret != E1000_SUCCESS)
		return ret;
	return wr(hw, HV_MUX_DATA_CTRL, HV_MUX_DATA_CTRL_GEN_TO_MAC);
}
