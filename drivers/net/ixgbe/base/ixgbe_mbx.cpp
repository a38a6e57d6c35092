/* Both ends of the PF/VF mailbox; see ixgbe_mbx.h. */
#include "ixgbe_mbx.h"

s32 ixgbe_read_mbx(struct ixgbe_hw *hw, u32 *msg, u16 size, u16 mbx_id)
{
	struct ixgbe_hw_mbx *mbx = &hw->mbx;
	if (size > mbx->size)
		size = mbx->size;
	if (mbx->ops.read_mbx == nullptr)
		return IXGBE_STATUS_MBX;
	return mbx->ops.read_mbx(hw, msg, size, mbx_id);
}

s32 ixgbe_write_mbx(struct ixgbe_hw *hw, u32 *msg, u16 size, u16 mbx_id)
{
	struct ixgbe_hw_mbx *mbx = &hw->mbx;
	if (size > mbx->size)
		return IXGBE_STATUS_MBX;
	if (mbx->ops.write_mbx == nullptr)
		return IXGBE_STATUS_OK;
	return mbx->ops.write_mbx(hw, msg, size, mbx_id);
}

s32 ixgbe_check_for_msg(struct ixgbe_hw *hw, u16 mbx_id)
{
	if (hw->mbx.ops.check_for_msg == nullptr)
		return IXGBE_STATUS_MBX;
	return hw->mbx.ops.check_for_msg(hw, mbx_id);
}

s32 ixgbe_check_for_ack(struct ixgbe_hw *hw, u16 mbx_id)
{
	if (hw->mbx.ops.check_for_ack == nullptr)
		return IXGBE_STATUS_MBX;
	return hw->mbx.ops.check_for_ack(hw, mbx_id);
}

s32 ixgbe_check_for_rst(struct ixgbe_hw *hw, u16 mbx_id)
{
	if (hw->mbx.ops.check_for_rst == nullptr)
		return IXGBE_STATUS_MBX;
	return hw->mbx.ops.check_for_rst(hw, mbx_id);
}

/* Polls `check` up to `timeout` times, `poll_delay_us` between two polls. */
static s32 poll_mbx(struct ixgbe_hw *hw, s32 (*check)(struct ixgbe_hw *, u16), u16 mbx_id)
{
	s32 countdown = hw->mbx.timeout;
	while (check(hw, mbx_id) != IXGBE_STATUS_OK) {
		if (--countdown <= 0)
			return IXGBE_STATUS_MBX;
		usec_delay(hw->mbx.poll_delay_us);
	}
	return IXGBE_STATUS_OK;
}

s32 ixgbe_read_posted_mbx(struct ixgbe_hw *hw, u32 *msg, u16 size, u16 mbx_id)
{
	struct ixgbe_hw_mbx *mbx = &hw->mbx;
	if (mbx->ops.read_mbx == nullptr || mbx->timeout == 0)
		return IXGBE_STATUS_MBX;
	if (mbx->ops.check_for_msg != nullptr && poll_mbx(hw, mbx->ops.check_for_msg, mbx_id) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_MBX;
	return mbx->ops.read_mbx(hw, msg, size, mbx_id);
}

s32 ixgbe_write_posted_mbx(struct ixgbe_hw *hw, u32 *msg, u16 size, u16 mbx_id)
{
	struct ixgbe_hw_mbx *mbx = &hw->mbx;
	if (mbx->ops.write_mbx == nullptr || mbx->timeout == 0)
		return IXGBE_STATUS_MBX;
	const s32 status = mbx->ops.write_mbx(hw, msg, size, mbx_id);
	if (status != IXGBE_STATUS_OK || mbx->ops.check_for_ack == nullptr)
		return status;
	return poll_mbx(hw, mbx->ops.check_for_ack, mbx_id);
}

void ixgbe_init_mbx_ops_generic(struct ixgbe_hw *hw)
{
	hw->mbx.ops.read_posted_mbx = ixgbe_read_posted_mbx;
	hw->mbx.ops.write_posted_mbx = ixgbe_write_posted_mbx;
}

/* ---- VF end ---------------------------------------------------------------------- */

/* One read of the VF's control register, its read-to-clear bits kept. */
static u32 vf_read_mailbox(struct ixgbe_hw *hw)
{
	const u32 v = IXGBE_READ_REG(hw, IXGBE_VFMAILBOX);
	hw->mbx.vf_saved_bits |= v & IXGBE_VFMAILBOX_R2C_BITS;
	return v | hw->mbx.vf_saved_bits;
}

/* Tests `mask` against the control bits; the tested bits are consumed either way. */
static bool vf_check_bits(struct ixgbe_hw *hw, u32 mask)
{
	const u32 v = vf_read_mailbox(hw);
	hw->mbx.vf_saved_bits &= ~mask;
	return (v & mask) != 0;
}

static s32 vf_obtain_mbx_lock(struct ixgbe_hw *hw)
{
	IXGBE_WRITE_REG(hw, IXGBE_VFMAILBOX, IXGBE_VFMAILBOX_VFU);
	return (vf_read_mailbox(hw) & IXGBE_VFMAILBOX_VFU) ? IXGBE_STATUS_OK : IXGBE_STATUS_MBX;
}

s32 ixgbe_write_mbx_vf(struct ixgbe_hw *hw, u32 *msg, u16 size, u16)
{
	if (vf_obtain_mbx_lock(hw) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_MBX;
	/* Stale indications of the peer are dropped before the buffer is reused. */
	if (vf_check_bits(hw, IXGBE_VFMAILBOX_PFSTS))
		hw->mbx.request_events++;
	if (vf_check_bits(hw, IXGBE_VFMAILBOX_PFACK))
		hw->mbx.ack_events++;
	for (u16 i = 0; i < hw->mbx.size; i++)
		IXGBE_WRITE_REG(hw, IXGBE_VFMBMEM(i), i < size ? msg[i] : 0);
	hw->mbx.tx_messages++;
	IXGBE_WRITE_REG(hw, IXGBE_VFMAILBOX, IXGBE_VFMAILBOX_REQ);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_read_mbx_vf(struct ixgbe_hw *hw, u32 *msg, u16 size, u16)
{
	if (vf_obtain_mbx_lock(hw) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_MBX;
	for (u16 i = 0; i < size; i++)
		msg[i] = IXGBE_READ_REG(hw, IXGBE_VFMBMEM(i));
	IXGBE_WRITE_REG(hw, IXGBE_VFMAILBOX, IXGBE_VFMAILBOX_ACK);
	hw->mbx.rx_messages++;
	return IXGBE_STATUS_OK;
}

s32 ixgbe_check_for_msg_vf(struct ixgbe_hw *hw, u16)
{
	if (!vf_check_bits(hw, IXGBE_VFMAILBOX_PFSTS))
		return IXGBE_STATUS_MBX;
	hw->mbx.request_events++;
	return IXGBE_STATUS_OK;
}

s32 ixgbe_check_for_ack_vf(struct ixgbe_hw *hw, u16)
{
	if (!vf_check_bits(hw, IXGBE_VFMAILBOX_PFACK))
		return IXGBE_STATUS_MBX;
	hw->mbx.ack_events++;
	return IXGBE_STATUS_OK;
}

s32 ixgbe_check_for_rst_vf(struct ixgbe_hw *hw, u16)
{
	if (!vf_check_bits(hw, IXGBE_VFMAILBOX_RSTI | IXGBE_VFMAILBOX_RSTD))
		return IXGBE_STATUS_MBX;
	hw->mbx.reset_events++;
	return IXGBE_STATUS_OK;
}

/* The counters, the sizes and the posted forms; the rest is the end's own. */
static void init_mbx_common(struct ixgbe_hw *hw, u32 poll_delay_us)
{
	struct ixgbe_hw_mbx *mbx = &hw->mbx;
	mbx->timeout = 0;
	mbx->poll_delay_us = poll_delay_us;
	mbx->size = IXGBE_VFMAILBOX_SIZE;
	mbx->tx_messages = mbx->rx_messages = 0;
	mbx->ack_events = mbx->request_events = mbx->reset_events = 0;
	ixgbe_init_mbx_ops_generic(hw);
}

void ixgbe_init_mbx_params_vf(struct ixgbe_hw *hw)
{
	init_mbx_common(hw, 500);
	hw->mbx.ops.read_mbx = ixgbe_read_mbx_vf;
	hw->mbx.ops.write_mbx = ixgbe_write_mbx_vf;
	hw->mbx.ops.check_for_msg = ixgbe_check_for_msg_vf;
	hw->mbx.ops.check_for_ack = ixgbe_check_for_ack_vf;
	hw->mbx.ops.check_for_rst = ixgbe_check_for_rst_vf;
}

/* ---- PF end ---------------------------------------------------------------------- */

static s32 pf_obtain_mbx_lock(struct ixgbe_hw *hw, u16 vf)
{
	IXGBE_WRITE_REG(hw, IXGBE_PFMAILBOX(vf), IXGBE_PFMAILBOX_PFU);
	return (IXGBE_READ_REG(hw, IXGBE_PFMAILBOX(vf)) & IXGBE_PFMAILBOX_PFU) ? IXGBE_STATUS_OK : IXGBE_STATUS_MBX;
}

/* Tests and clears one bit of VF n's interrupt-cause group. */
static bool pf_check_bit(struct ixgbe_hw *hw, u16 vf, u32 bit)
{
	const u32 reg = IXGBE_PFMBICR(vf / 16u);
	if (!(IXGBE_READ_REG(hw, reg) & bit))
		return false;
	IXGBE_WRITE_REG(hw, reg, bit);
	return true;
}

s32 ixgbe_write_mbx_pf(struct ixgbe_hw *hw, u32 *msg, u16 size, u16 vf)
{
	if (pf_obtain_mbx_lock(hw, vf) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_MBX;
	if (pf_check_bit(hw, vf, IXGBE_PFMBICR_VFREQ(vf)))
		hw->mbx.request_events++;
	if (pf_check_bit(hw, vf, IXGBE_PFMBICR_VFACK(vf)))
		hw->mbx.ack_events++;
	for (u16 i = 0; i < hw->mbx.size; i++)
		IXGBE_WRITE_REG(hw, IXGBE_PFMBMEM(vf) + 4u * i, i < size ? msg[i] : 0);
	IXGBE_WRITE_REG(hw, IXGBE_PFMAILBOX(vf), IXGBE_PFMAILBOX_STS);
	hw->mbx.tx_messages++;
	return IXGBE_STATUS_OK;
}

s32 ixgbe_read_mbx_pf(struct ixgbe_hw *hw, u32 *msg, u16 size, u16 vf)
{
	if (pf_obtain_mbx_lock(hw, vf) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_MBX;
	for (u16 i = 0; i < size; i++)
		msg[i] = IXGBE_READ_REG(hw, IXGBE_PFMBMEM(vf) + 4u * i);
	IXGBE_WRITE_REG(hw, IXGBE_PFMAILBOX(vf), IXGBE_PFMAILBOX_ACK);
	hw->mbx.rx_messages++;
	return IXGBE_STATUS_OK;
}

s32 ixgbe_check_for_msg_pf(struct ixgbe_hw *hw, u16 vf)
{
	if (!pf_check_bit(hw, vf, IXGBE_PFMBICR_VFREQ(vf)))
		return IXGBE_STATUS_MBX;
	hw->mbx.request_events++;
	return IXGBE_STATUS_OK;
}

s32 ixgbe_check_for_ack_pf(struct ixgbe_hw *hw, u16 vf)
{
	if (!pf_check_bit(hw, vf, IXGBE_PFMBICR_VFACK(vf)))
		return IXGBE_STATUS_MBX;
	hw->mbx.ack_events++;
	return IXGBE_STATUS_OK;
}

s32 ixgbe_check_for_rst_pf(struct ixgbe_hw *hw, u16 vf)
{
	const u32 half = vf >= 32 ? 1 : 0, bit = 1u << (vf % 32);
	u32 events;
	switch (hw->mac.type) {
	case IXGBE_MAC_82599:
		events = IXGBE_READ_REG(hw, IXGBE_VFLRE(half));
		break;
	case IXGBE_MAC_X540:
	case IXGBE_MAC_X550:
	case IXGBE_MAC_X550EM_X:
	case IXGBE_MAC_X550EM_A:
		events = IXGBE_READ_REG(hw, IXGBE_VFLREC(half));
		break;
	default:
		return IXGBE_STATUS_MBX;
	}
	if (!(events & bit))
		return IXGBE_STATUS_MBX;
	IXGBE_WRITE_REG(hw, IXGBE_VFLREC(half), bit);
	hw->mbx.reset_events++;
	return IXGBE_STATUS_OK;
}

void ixgbe_init_mbx_params_pf(struct ixgbe_hw *hw)
{
	switch (hw->mac.type) {
	case IXGBE_MAC_82599:
	case IXGBE_MAC_X540:
	case IXGBE_MAC_X550:
	case IXGBE_MAC_X550EM_X:
	case IXGBE_MAC_X550EM_A:
		break;
	default:
		return;
	}
	init_mbx_common(hw, 0);
	hw->mbx.ops.read_mbx = ixgbe_read_mbx_pf;
	hw->mbx.ops.write_mbx = ixgbe_write_mbx_pf;
	hw->mbx.ops.check_for_msg = ixgbe_check_for_msg_pf;
	hw->mbx.ops.check_for_ack = ixgbe_check_for_ack_pf;
	hw->mbx.ops.check_for_rst = ixgbe_check_for_rst_pf;
}
