/*
 * Passes short messages of 32-bit words between a virtual function (VF) and the physical function
 * (PF) through a shared register buffer. An init function installs one end's operations in
 * hw->mbx.ops, and callers reach them through the dispatchers or the posted forms, which also poll
 * for a message or an ack. A transfer takes the buffer lock, moves the words, then writes a
 * control bit that notifies the other end. Init leaves hw->mbx.timeout at zero, so the owner must
 * set it before the posted forms will work.
 */
#include "e1000_mbx.h"

#include "e1000_regs.h"

namespace {

constexpr unsigned take_attempts = 11;
constexpr unsigned take_retry_us = 1000;

/* Polls `check` up to `timeout` times; a time-out disables the posted
 * forms until the owner sets `timeout` again. */
s32 poll_for(struct e1000_hw *hw, s32 (*check)(struct e1000_hw *, u16), u16 mbx_id)
{
	struct e1000_mbx_info *mbx = &hw->mbx;
	u32 countdown = mbx->timeout;
	if (countdown == 0)
		return E1000_ERR_MBX;
	while (check(hw, mbx_id) != E1000_SUCCESS) {
		// A timeout of 3 gives at most three checks with two delays between them.
		if (--countdown == 0) {
			mbx->timeout = 0;
			return E1000_ERR_MBX;
		}
		usec_delay(mbx->usec_delay);
	}
	return E1000_SUCCESS;
}

/* The VF register read clears PFSTS, PFACK and RSTD: keep them until a
 * test consumes them. */
u32 read_v2p_mailbox(struct e1000_hw *hw)
{
	const u32 v2p = E1000_READ_REG(hw, VF_MAILBOX);
	// Only the read-to-clear bits are latched. VF_MAILBOX_VFU has to come from the fresh read, or
	// an old value could pass for a held lock.
	hw->dev_spec.vf.v2p_mailbox |= v2p & VF_MAILBOX_R2C_BITS;
	return v2p | hw->dev_spec.vf.v2p_mailbox;
}

s32 check_for_bit_vf(struct e1000_hw *hw, u32 mask)
{
	if ((read_v2p_mailbox(hw) & mask) == 0)
		return E1000_ERR_MBX;
	// Dropping the latched bits makes an event count once. With a two-bit mask either bit is
	// enough, and both are dropped.
	hw->dev_spec.vf.v2p_mailbox &= ~mask;
	return E1000_SUCCESS;
}

s32 obtain_mbx_lock_vf(struct e1000_hw *hw)
{
	for (unsigned i = 0; i < take_attempts; i++) {
		E1000_WRITE_REG(hw, VF_MAILBOX, VF_MAILBOX_VFU);
		// Writing VFU is only a request; reading it back shows whether it was granted. A plain
		// register read here would lose a pending PFSTS or PFACK.
		if (read_v2p_mailbox(hw) & VF_MAILBOX_VFU)
			return E1000_SUCCESS;
		usec_delay(take_retry_us);
	}
	return E1000_ERR_MBX;
}

s32 check_for_bit_pf(struct e1000_hw *hw, u32 reg, u32 mask)
{
	if ((E1000_READ_REG(hw, reg) & mask) == 0)
		return E1000_ERR_MBX;
	// Writing the mask back clears just this event and leaves the bits of other VFs pending.
	E1000_WRITE_REG(hw, reg, mask);
	return E1000_SUCCESS;
}

s32 obtain_mbx_lock_pf(struct e1000_hw *hw, u16 vf_number)
{
	for (unsigned i = 0; i < take_attempts; i++) {
		E1000_WRITE_REG(hw, PF_MAILBOX(vf_number), PF_MAILBOX_PFU);
		if (E1000_READ_REG(hw, PF_MAILBOX(vf_number)) & PF_MAILBOX_PFU)
			return E1000_SUCCESS;
		usec_delay(take_retry_us);
	}
	return E1000_ERR_MBX;
}

/* The mailbox operations are reachable through the posted forms too, not
 * only through the bounded dispatchers: each end bounds the words itself
 * so that no access leaves the buffer. */
u16 read_words(const struct e1000_hw *hw, u16 size)
{
	// An oversized read is trimmed and still succeeds; words of `msg` past the cap stay untouched.
	const u16 cap = hw->mbx.size < E1000_VFMAILBOX_SIZE ? hw->mbx.size : E1000_VFMAILBOX_SIZE;
	return size > cap ? cap : size;
}

bool write_fits(const struct e1000_hw *hw, u16 size)
{
	// An oversized write is refused instead, since a shortened message would look complete to the
	// receiver.
	return size <= hw->mbx.size && size <= E1000_VFMAILBOX_SIZE;
}

/* One end's operations (the table keeps its own init_params), the posted
 * forms, posted operations off and the counters zeroed. */
void set_up(struct e1000_mbx_info *mbx, u32 usec_delay, struct e1000_mbx_operations ops)
{
	// The tables passed in have a null init_params, so the current pointer is carried over before
	// the whole table is replaced.
	ops.init_params = mbx->ops.init_params;
	ops.read_posted = e1000_read_posted_mbx;
	ops.write_posted = e1000_write_posted_mbx;
	mbx->ops = ops;
	mbx->timeout = 0;
	mbx->usec_delay = usec_delay;
	mbx->size = E1000_VFMAILBOX_SIZE;
	mbx->stats = {};
}

} // namespace

s32 e1000_read_mbx(struct e1000_hw *hw, u32 *msg, u16 size, u16 mbx_id)
{
	struct e1000_mbx_info *mbx = &hw->mbx;
	if (size > mbx->size)
		size = mbx->size;
	if (mbx->ops.read == nullptr)
		return E1000_ERR_MBX;
	return mbx->ops.read(hw, msg, size, mbx_id);
}

s32 e1000_write_mbx(struct e1000_hw *hw, u32 *msg, u16 size, u16 mbx_id)
{
	struct e1000_mbx_info *mbx = &hw->mbx;
	if (size > mbx->size)
		return E1000_ERR_MBX;
	// A missing write operation counts as success here, while e1000_write_posted_mbx reports
	// E1000_ERR_MBX for it.
	if (mbx->ops.write == nullptr)
		return E1000_SUCCESS;
	return mbx->ops.write(hw, msg, size, mbx_id);
}

s32 e1000_check_for_msg(struct e1000_hw *hw, u16 mbx_id)
{
	return hw->mbx.ops.check_for_msg != nullptr ? hw->mbx.ops.check_for_msg(hw, mbx_id) : E1000_ERR_MBX;
}

s32 e1000_check_for_ack(struct e1000_hw *hw, u16 mbx_id)
{
	return hw->mbx.ops.check_for_ack != nullptr ? hw->mbx.ops.check_for_ack(hw, mbx_id) : E1000_ERR_MBX;
}

s32 e1000_check_for_rst(struct e1000_hw *hw, u16 mbx_id)
{
	return hw->mbx.ops.check_for_rst != nullptr ? hw->mbx.ops.check_for_rst(hw, mbx_id) : E1000_ERR_MBX;
}

s32 e1000_read_posted_mbx(struct e1000_hw *hw, u32 *msg, u16 size, u16 mbx_id)
{
	struct e1000_mbx_info *mbx = &hw->mbx;
	if (mbx->ops.read == nullptr || mbx->timeout == 0)
		return E1000_ERR_MBX;
	if (mbx->ops.check_for_msg != nullptr) {
		const s32 ret = poll_for(hw, mbx->ops.check_for_msg, mbx_id);
		if (ret != E1000_SUCCESS)
			return ret;
	}
	return mbx->ops.read(hw, msg, size, mbx_id);
}

// Success means the other end has acked, provided check_for_ack is installed. After a time-out the
// message has still been sent, but later posted calls fail at once.
s32 e1000_write_posted_mbx(struct e1000_hw *hw, u32 *msg, u16 size, u16 mbx_id)
{
	struct e1000_mbx_info *mbx = &hw->mbx;
	if (mbx->ops.write == nullptr || mbx->timeout == 0)
		return E1000_ERR_MBX;
	const s32 ret = mbx->ops.write(hw, msg, size, mbx_id);
	if (ret != E1000_SUCCESS)
		return ret;
	if (mbx->ops.check_for_ack != nullptr)
		return poll_for(hw, mbx->ops.check_for_ack, mbx_id);
	return E1000_SUCCESS;
}

s32 e1000_check_for_msg_vf(struct e1000_hw *hw, u16)
{
	if (check_for_bit_vf(hw, VF_MAILBOX_PFSTS) != E1000_SUCCESS)
		return E1000_ERR_MBX;
	hw->mbx.stats.reqs++;
	return E1000_SUCCESS;
}

s32 e1000_check_for_ack_vf(struct e1000_hw *hw, u16)
{
	if (check_for_bit_vf(hw, VF_MAILBOX_PFACK) != E1000_SUCCESS)
		return E1000_ERR_MBX;
	hw->mbx.stats.acks++;
	return E1000_SUCCESS;
}

s32 e1000_check_for_rst_vf(struct e1000_hw *hw, u16)
{
	if (check_for_bit_vf(hw, VF_MAILBOX_RSTI | VF_MAILBOX_RSTD) != E1000_SUCCESS)
		return E1000_ERR_MBX;
	hw->mbx.stats.rsts++;
	return E1000_SUCCESS;
}

s32 e1000_write_mbx_vf(struct e1000_hw *hw, u32 *msg, u16 size, u16 mbx_id)
{
	if (!write_fits(hw, size))
		return E1000_ERR_MBX;
	const s32 ret = obtain_mbx_lock_vf(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	/* Notifications from before this message are stale now. */
	e1000_check_for_msg_vf(hw, mbx_id);
	// A leftover ack would let e1000_write_posted_mbx return before the PF had taken this message.
	// Flags discarded here still add to the reqs and acks counters.
	e1000_check_for_ack_vf(hw, mbx_id);
	for (u16 i = 0; i < size; i++)
		E1000_WRITE_REG_ARRAY(hw, MBX_MEM, i, msg[i]);
	hw->mbx.stats.msgs_tx++;
	// REQ goes out after the words are in place. Written without VFU, it also gives up the buffer
	// lock.
	E1000_WRITE_REG(hw, VF_MAILBOX, VF_MAILBOX_REQ);
	return E1000_SUCCESS;
}

s32 e1000_read_mbx_vf(struct e1000_hw *hw, u32 *msg, u16 size, u16)
{
	size = read_words(hw, size);
	const s32 ret = obtain_mbx_lock_vf(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	for (u16 i = 0; i < size; i++)
		msg[i] = E1000_READ_REG_ARRAY(hw, MBX_MEM, i);
	// The ack also drops the lock, so the words must be copied out first; afterwards the PF may
	// overwrite them.
	E1000_WRITE_REG(hw, VF_MAILBOX, VF_MAILBOX_ACK);
	hw->mbx.stats.msgs_rx++;
	return E1000_SUCCESS;
}

s32 e1000_init_mbx_params_vf(struct e1000_hw *hw)
{
	// The initializer is positional and must follow the member order of e1000_mbx_operations.
	// set_up fills the null slots.
	set_up(&hw->mbx, 500, {nullptr, e1000_read_mbx_vf, e1000_write_mbx_vf, nullptr, nullptr,
			       e1000_check_for_msg_vf, e1000_check_for_ack_vf, e1000_check_for_rst_vf});
	return E1000_SUCCESS;
}

s32 e1000_check_for_msg_pf(struct e1000_hw *hw, u16 vf_number)
{
	if (vf_number >= E1000_MAX_VF_MBX ||
	    check_for_bit_pf(hw, MBX_VF_INT_CAUSE, 1u << vf_number) != E1000_SUCCESS)
		return E1000_ERR_MBX;
	hw->mbx.stats.reqs++;
	return E1000_SUCCESS;
}

s32 e1000_check_for_ack_pf(struct e1000_hw *hw, u16 vf_number)
{
	// Messages use the low half of the cause register and acks the high half: VF 3 has bit 3 and
	// bit 19. The range check runs first, so a bad number never reaches the shift.
	if (vf_number >= E1000_MAX_VF_MBX ||
	    check_for_bit_pf(hw, MBX_VF_INT_CAUSE, 1u << (16 + vf_number)) != E1000_SUCCESS)
		return E1000_ERR_MBX;
	hw->mbx.stats.acks++;
	return E1000_SUCCESS;
}

s32 e1000_check_for_rst_pf(struct e1000_hw *hw, u16 vf_number)
{
	if (vf_number >= E1000_MAX_VF_MBX ||
	    check_for_bit_pf(hw, VF_RESET_EVENTS, 1u << vf_number) != E1000_SUCCESS)
		return E1000_ERR_MBX;
	hw->mbx.stats.rsts++;
	return E1000_SUCCESS;
}

s32 e1000_write_mbx_pf(struct e1000_hw *hw, u32 *msg, u16 size, u16 vf_number)
{
	// Both checks come before the lock, so a refused call leaves the registers alone.
	if (vf_number >= E1000_MAX_VF_MBX || !write_fits(hw, size))
		return E1000_ERR_MBX;
	const s32 ret = obtain_mbx_lock_pf(hw, vf_number);
	if (ret != E1000_SUCCESS)
		return ret;
	/* Requests and acks from before this message are stale now. */
	e1000_check_for_msg_pf(hw, vf_number);
	e1000_check_for_ack_pf(hw, vf_number);
	for (u16 i = 0; i < size; i++)
		E1000_WRITE_REG_ARRAY(hw, MBX_MEM_PF(vf_number), i, msg[i]);
	// STS is written without PFU, which notifies the VF and releases the buffer in one step.
	E1000_WRITE_REG(hw, PF_MAILBOX(vf_number), PF_MAILBOX_STS);
	hw->mbx.stats.msgs_tx++;
	return E1000_SUCCESS;
}

s32 e1000_read_mbx_pf(struct e1000_hw *hw, u32 *msg, u16 size, u16 vf_number)
{
	if (vf_number >= E1000_MAX_VF_MBX)
		return E1000_ERR_MBX;
	size = read_words(hw, size);
	const s32 ret = obtain_mbx_lock_pf(hw, vf_number);
	if (ret != E1000_SUCCESS)
		return ret;
	for (u16 i = 0; i < size; i++)
		msg[i] = E1000_READ_REG_ARRAY(hw, MBX_MEM_PF(vf_number), i);
	E1000_WRITE_REG(hw, PF_MAILBOX(vf_number), PF_MAILBOX_ACK);
	hw->mbx.stats.msgs_rx++;
	return E1000_SUCCESS;
}

s32 e1000_init_mbx_params_pf(struct e1000_hw *hw)
{
	switch (hw->mac.type) {
	case e1000_82576:
	case e1000_i350:
	case e1000_i354:
		break;
	// Other MAC types get no PF mailbox: hw->mbx is left as it was, and the call still succeeds.
	default:
		return E1000_SUCCESS;
	}
	set_up(&hw->mbx, 0, {nullptr, e1000_read_mbx_pf, e1000_write_mbx_pf, nullptr, nullptr,
			     e1000_check_for_msg_pf, e1000_check_for_ack_pf, e1000_check_for_rst_pf});
	return E1000_SUCCESS;
}
