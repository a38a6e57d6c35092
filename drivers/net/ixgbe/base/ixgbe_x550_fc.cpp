/*
 * The X550 family's flow control (advertised over the internal PHY's
 * sideband or the firmware PHY, resolved from the partner's page), EEE on
 * the firmware PHY, DMA coalescing and malicious-driver detection
 * (ixgbe_x550.h).
 */
#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "ixgbe_x550.h"

namespace {

/* Strict IEEE refuses receive pause alone; the default mode is full. */
s32 fc_requested(struct ixgbe_hw *hw)
{
	if (hw->fc.strict_ieee && hw->fc.requested_mode == IXGBE_FC_RX_PAUSE)
		return IXGBE_STATUS_INVALID_LINK_SETTINGS;
	// The resolved mode is stored back, because fc_pause_bits has no case for the default and
	// would refuse it.
	if (hw->fc.requested_mode == IXGBE_FC_DEFAULT)
		hw->fc.requested_mode = IXGBE_FC_FULL;
	return IXGBE_STATUS_OK;
}

/* The pause bits of 0x422C for the requested mode; false for an unknown one. */
bool fc_pause_bits(struct ixgbe_hw *hw, u32 *bits)
{
	// Receive pause alone shares both bits with full, so the advertised bits by themselves do not
	// tell the two modes apart. The caller's *bits is left untouched for an unknown mode.
	switch (hw->fc.requested_mode) {
	case IXGBE_FC_NONE:
		*bits = 0;
		return true;
	case IXGBE_FC_TX_PAUSE:
		*bits = IXGBE_KRM_AN_CNTL_1_ASM_PAUSE;
		return true;
	case IXGBE_FC_RX_PAUSE:
	case IXGBE_FC_FULL:
		*bits = IXGBE_KRM_AN_CNTL_1_SYM_PAUSE | IXGBE_KRM_AN_CNTL_1_ASM_PAUSE;
		return true;
	default:
		return false;
	}
}

// The requested mode becomes the current one as it stands, marked as not negotiated. The
// fc_autoneg functions below end here whenever no agreed result can be had.
void fc_fall_back(struct ixgbe_hw *hw)
{
	hw->fc.current_mode = hw->fc.requested_mode;
	hw->fc.autonegotiated = false;
}

bool link_up_now(struct ixgbe_hw *hw)
{
	ixgbe_link_speed speed = 0;
	// The status of check_link is dropped; up starts false, so a call that fails without writing
	// it counts as no link.
	bool up = false;
	(void)hw->mac.ops.check_link(hw, &speed, &up, false);
	return up;
}

/* The threshold of every traffic class from its packet buffer, the
 * link's headroom and the maximum frame. */
void dmac_thresholds(struct ixgbe_hw *hw)
{
	// The headroom is in the kilobyte units of the packet buffer field and is largest for the fast
	// links of the default case.
	u32 headroom;
	switch (hw->mac.dmac.link_speed) {
	case IXGBE_LINK_SPEED_10_FULL:
	case IXGBE_LINK_SPEED_100_FULL:
		headroom = 1;
		break;
	case IXGBE_LINK_SPEED_1GB_FULL:
		headroom = 9;
		break;
	default:
		headroom = 85;
		break;
	}
	const u32 max_frame = IXGBE_READ_REG(hw, IXGBE_MHADD) >> IXGBE_MHADD_MFS_KB_SHIFT;
	for (u32 tc = 0; tc < IXGBE_DCB_MAX_TRAFFIC_CLASS; tc++) {
		u32 reg = IXGBE_READ_REG(hw, IXGBE_DMCTH(tc)) & ~IXGBE_DMCTH_DMACRXT_MASK;
		// A class gets its buffer less the headroom, but at least the maximum frame. At headroom
		// 85 and frame 9, a buffer of 100 gives 15 and one of 90 gives 9, since 5 is too small.
		// Testing pb > headroom first keeps the unsigned subtraction from wrapping. Classes from
		// num_tcs on have their threshold written as zero.
		if (tc < hw->mac.dmac.num_tcs) {
			const u32 pb = (IXGBE_READ_REG(hw, IXGBE_RXPBSIZE(tc)) >> IXGBE_RXPBSIZE_SHIFT) &
				       IXGBE_RXPBSIZE_KB_MASK;
			reg |= (pb > headroom && pb - headroom > max_frame) ? pb - headroom : max_frame;
		}
		IXGBE_WRITE_REG(hw, IXGBE_DMCTH(tc), reg);
	}
}

/* Queues per pool by the queue mode of MRQC, and its log2. */
u32 mdd_queues_per_pool(struct ixgbe_hw *hw, u32 *shift)
{
	switch (IXGBE_READ_REG(hw, IXGBE_MRQC) & IXGBE_MRQC_MRQE_MASK) {
	case IXGBE_MRQC_VMDQRSS32EN:
	case IXGBE_MRQC_VMDQRT4TCEN:
		*shift = 2;
		return 4;
	case IXGBE_MRQC_VMDQRT8TCEN:
		*shift = 3;
		return 8;
	default:
		*shift = 1;
		return 2;
	}
}

// Four registers of 32 bits give one event bit to each of 128 queues.
constexpr u32 IXGBE_MDD_EVENT_REGS = 4;

} // namespace

s32 ixgbe_setup_fc_X550em(struct ixgbe_hw *hw)
{
	s32 status = fc_requested(hw);
	if (status != IXGBE_STATUS_OK)
		return status;
	// The mode is turned into bits before the device is looked at, so an unknown mode is refused
	// even on devices where nothing is written.
	u32 bits = 0;
	if (!fc_pause_bits(hw, &bits))
		return IXGBE_STATUS_CONFIG;
	switch (hw->device_id) {
	case IXGBE_DEV_ID_X550EM_X_XFI:
		hw->fc.autoneg_disabled = true;
		return IXGBE_STATUS_OK;
	case IXGBE_DEV_ID_X550EM_X_KR:
	case IXGBE_DEV_ID_X550EM_A_KR:
	case IXGBE_DEV_ID_X550EM_A_KR_L:
		// Both pause bits are dropped before the new ones are set, or an earlier advertisement
		// would survive a change to a lesser mode. With autoneg_disabled set, the backplane and
		// SGMII autoneg functions below take the requested mode without negotiating.
		status = ixgbe_krm_rmw(hw, IXGBE_KRM_AN_CNTL_1,
				       ~(IXGBE_KRM_AN_CNTL_1_SYM_PAUSE | IXGBE_KRM_AN_CNTL_1_ASM_PAUSE), bits);
		hw->fc.autoneg_disabled = true;
		return status;
	default:
		return IXGBE_STATUS_OK;
	}
}

s32 ixgbe_setup_fc_backplane_x550em_a(struct ixgbe_hw *hw)
{
	s32 status = fc_requested(hw);
	if (status != IXGBE_STATUS_OK)
		return status;
	u32 v = 0;
	status = ixgbe_krm_read(hw, IXGBE_KRM_AN_CNTL_1, &v);
	if (status != IXGBE_STATUS_OK)
		return status;
	u32 bits = 0;
	if (!fc_pause_bits(hw, &bits))
		return IXGBE_STATUS_CONFIG;
	v = (v & ~(IXGBE_KRM_AN_CNTL_1_SYM_PAUSE | IXGBE_KRM_AN_CNTL_1_ASM_PAUSE)) | bits;
	(void)ixgbe_krm_write(hw, IXGBE_KRM_AN_CNTL_1, v);
	// The partner learns the new pause bits only from a fresh exchange, hence the restart.
	return ixgbe_restart_an_internal_phy_x550em(hw);
}

s32 ixgbe_fc_autoneg_fw(struct ixgbe_hw *hw)
{
	// ixgbe_setup_fw_link has no case for the default mode and would advertise no pause, so it is
	// resolved here. The strict IEEE check is left to that function.
	if (hw->fc.requested_mode == IXGBE_FC_DEFAULT)
		hw->fc.requested_mode = IXGBE_FC_FULL;
	return ixgbe_setup_fw_link(hw);
}

void ixgbe_fc_autoneg_backplane_x550em_a(struct ixgbe_hw *hw)
{
	u32 status = 0, own = 0, partner = 0;
	// The chain stops at the first test that fails, so the pages are read only when the link is up
	// and negotiation is complete. Whatever stops it, the requested mode is used instead.
	if (!hw->fc.autoneg_disabled && link_up_now(hw) &&
	    ixgbe_krm_read(hw, IXGBE_KRM_LINK_S1, &status) == IXGBE_STATUS_OK &&
	    (status & IXGBE_KRM_LINK_S1_AN_COMPLETE) &&
	    ixgbe_krm_read(hw, IXGBE_KRM_AN_CNTL_1, &own) == IXGBE_STATUS_OK &&
	    ixgbe_krm_read(hw, IXGBE_KRM_LP_BASE_PAGE_HIGH, &partner) == IXGBE_STATUS_OK &&
	    ixgbe_negotiate_fc(hw, own, partner, IXGBE_KRM_AN_CNTL_1_SYM_PAUSE, IXGBE_KRM_AN_CNTL_1_ASM_PAUSE,
			       IXGBE_KRM_LP_BASE_PAGE_SYM_PAUSE, IXGBE_KRM_LP_BASE_PAGE_ASM_PAUSE) == IXGBE_STATUS_OK) {
		hw->fc.autonegotiated = true;
		return;
	}
	fc_fall_back(hw);
}

void ixgbe_fc_autoneg_sgmii_x550em_a(struct ixgbe_hw *hw)
{
	u32 info[4] = {};
	// The firmware reports this port's and the partner's pause bits in the same word, so info[0]
	// is passed twice and the masks tell them apart.
	if (!hw->fc.autoneg_disabled && link_up_now(hw) &&
	    ixgbe_fw_phy_activity(hw, IXGBE_FW_PHY_ACT_GET_LINK_INFO, &info) == IXGBE_STATUS_OK &&
	    (info[0] & IXGBE_FW_PHY_INFO_AN_COMPLETE) &&
	    ixgbe_negotiate_fc(hw, info[0], info[0], IXGBE_FW_PHY_INFO_LOW_SYM_PAUSE, IXGBE_FW_PHY_INFO_LOW_ASM_PAUSE,
			       IXGBE_FW_PHY_INFO_LP_SYM_PAUSE, IXGBE_FW_PHY_INFO_LP_ASM_PAUSE) == IXGBE_STATUS_OK) {
		hw->fc.autonegotiated = true;
		return;
	}
	fc_fall_back(hw);
}

void ixgbe_fc_autoneg_fiber_x550em_a(struct ixgbe_hw *hw) { fc_fall_back(hw); }

s32 ixgbe_setup_eee_fw(struct ixgbe_hw *hw, bool enable_eee)
{
	// Nothing is done when EEE is already in the wanted state, which spares the link a new set-up.
	if ((hw->phy.eee_speeds_advertised != 0) == enable_eee)
		return IXGBE_STATUS_OK;
	// This must come before setup_phy_link: ixgbe_setup_fw_link reads the field to decide whether
	// to ask for EEE.
	hw->phy.eee_speeds_advertised = enable_eee ? hw->phy.eee_speeds_supported : 0;
	return hw->phy.ops.setup_phy_link(hw);
}

s32 ixgbe_dmac_config_X550(struct ixgbe_hw *hw)
{
	// Coalescing is switched off while the thresholds change; a zero watchdog timer leaves it off.
	IXGBE_RMW_REG(hw, IXGBE_DMACR, IXGBE_DMACR_DMAC_EN, 0);
	if (!hw->mac.dmac.watchdog_timer)
		return IXGBE_STATUS_OK;
	dmac_thresholds(hw);
	u32 reg = IXGBE_READ_REG(hw, IXGBE_DMACR) & IXGBE_DMACR_KEEP;
	// This divides the timer by 40.96 and rounds down: 1000 gives 100000 >> 12 = 24, and values
	// below 41 give 0.
	reg |= ((u32)hw->mac.dmac.watchdog_timer * 100) >> 12;
	if (hw->mac.dmac.fcoe_enabled)
		reg |= (1u << (IXGBE_DMACR_HIGH_PRI_SHIFT + (hw->mac.dmac.fcoe_tc & 31))) & IXGBE_DMACR_HIGH_PRI_EN;
	reg |= IXGBE_DMACR_DMAC_EN | IXGBE_DMACR_EN_MNG_IND;
	IXGBE_WRITE_REG(hw, IXGBE_DMACR, reg);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_dmac_update_tcs_X550(struct ixgbe_hw *hw)
{
	IXGBE_RMW_REG(hw, IXGBE_DMACR, IXGBE_DMACR_DMAC_EN, 0);
	dmac_thresholds(hw);
	IXGBE_RMW_REG(hw, IXGBE_DMACR, 0, IXGBE_DMACR_DMAC_EN);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_dmac_config_tcs_X550(struct ixgbe_hw *hw)
{
	// The enable bit is not touched here, unlike in ixgbe_dmac_update_tcs_X550, which turns
	// coalescing off around the same step.
	dmac_thresholds(hw);
	return IXGBE_STATUS_OK;
}

void ixgbe_enable_mdd_X550(struct ixgbe_hw *hw)
{
	IXGBE_RMW_REG(hw, IXGBE_TX_DMA_CTL, 0, IXGBE_TX_DMA_CTL_MDD);
	IXGBE_RMW_REG(hw, IXGBE_RDRXCTL, 0, IXGBE_RDRXCTL_MDD);
}

void ixgbe_disable_mdd_X550(struct ixgbe_hw *hw)
{
	IXGBE_RMW_REG(hw, IXGBE_TX_DMA_CTL, IXGBE_TX_DMA_CTL_MDD, 0);
	IXGBE_RMW_REG(hw, IXGBE_RDRXCTL, IXGBE_RDRXCTL_MDD, 0);
}

void ixgbe_restore_mdd_vf_X550(struct ixgbe_hw *hw, u32 vf)
{
	u32 shift = 0;
	// With 4 queues per pool, VF 10 starts at queue 40, which is bit 8 of register 1, so the value
	// is 0xF00. A pool has 2, 4 or 8 queues, all divisors of 32, so its bits stay within one
	// register.
	const u32 q = mdd_queues_per_pool(hw, &shift);
	const u64 first = (u64)vf * q;
	const u32 idx = (u32)(first / 32);
	/* A VF beyond the last queue has no event bits to clear. */
	if (idx >= IXGBE_MDD_EVENT_REGS)
		return;
	const u32 value = (u32)(((1ull << q) - 1) << (first % 32));
	IXGBE_WRITE_REG(hw, IXGBE_TMDD_EVENT(idx), value);
	IXGBE_WRITE_REG(hw, IXGBE_RMDD_EVENT(idx), value);
}

void ixgbe_mdd_event_X550(struct ixgbe_hw *hw, u32 *vf_bitmap)
{
	u32 shift = 0;
	(void)mdd_queues_per_pool(hw, &shift);
	for (u32 i = 0; i < IXGBE_MDD_EVENT_REGS; i++) {
		const u32 events = IXGBE_READ_REG(hw, IXGBE_TMDD_EVENT(i)) | IXGBE_READ_REG(hw, IXGBE_RMDD_EVENT(i));
		for (u32 j = 0; j < 32; j++) {
			if (!(events & (1u << j)))
				continue;
			// This undoes the mapping of ixgbe_restore_mdd_vf_X550: register 1, bit 8 is queue 40,
			// and 40 >> 2 is VF 10. Bits are only added, so the caller must clear the bitmap
			// first. With 2 queues per pool the VF reaches 63, which needs two words.
			const u32 vf = (32 * i + j) >> shift;
			vf_bitmap[vf / 32] |= 1u << (vf % 32);
		}
	}
}
