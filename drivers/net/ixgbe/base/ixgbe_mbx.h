/*
 * The PF/VF mailbox of the 10 GbE hardware layer: one 16-word buffer per
 * VF with ownership, message and acknowledge bits on both ends. The same
 * layer serves both ends; the MAC type's set-up installs the VF half
 * (ixgbe_init_mbx_params_vf) or the PF half (ixgbe_init_mbx_params_pf).
 * No lock: the hardware ownership bits arbitrate, and an operation that
 * is not granted the buffer fails with IXGBE_STATUS_MBX instead of waiting.
 */
#ifndef IXGBE_MBX_H
#define IXGBE_MBX_H

#include "ixgbe_hw.h"

/* Dispatch wrappers: IXGBE_STATUS_MBX when the slot is empty. */
s32 ixgbe_read_mbx(struct ixgbe_hw *hw, u32 *msg, u16 size, u16 mbx_id);
s32 ixgbe_write_mbx(struct ixgbe_hw *hw, u32 *msg, u16 size, u16 mbx_id);
s32 ixgbe_check_for_msg(struct ixgbe_hw *hw, u16 mbx_id);
s32 ixgbe_check_for_ack(struct ixgbe_hw *hw, u16 mbx_id);
s32 ixgbe_check_for_rst(struct ixgbe_hw *hw, u16 mbx_id);

/* Posted forms: up to `timeout` polls, `poll_delay_us` apart. */
s32 ixgbe_read_posted_mbx(struct ixgbe_hw *hw, u32 *msg, u16 size, u16 mbx_id);
s32 ixgbe_write_posted_mbx(struct ixgbe_hw *hw, u32 *msg, u16 size, u16 mbx_id);
void ixgbe_init_mbx_ops_generic(struct ixgbe_hw *hw);

/* VF end (the id is ignored) */
s32 ixgbe_read_mbx_vf(struct ixgbe_hw *hw, u32 *msg, u16 size, u16 mbx_id);
s32 ixgbe_write_mbx_vf(struct ixgbe_hw *hw, u32 *msg, u16 size, u16 mbx_id);
s32 ixgbe_check_for_msg_vf(struct ixgbe_hw *hw, u16 mbx_id);
s32 ixgbe_check_for_ack_vf(struct ixgbe_hw *hw, u16 mbx_id);
s32 ixgbe_check_for_rst_vf(struct ixgbe_hw *hw, u16 mbx_id);
void ixgbe_init_mbx_params_vf(struct ixgbe_hw *hw);

/* PF end (the id is the VF number) */
s32 ixgbe_read_mbx_pf(struct ixgbe_hw *hw, u32 *msg, u16 size, u16 vf_number);
s32 ixgbe_write_mbx_pf(struct ixgbe_hw *hw, u32 *msg, u16 size, u16 vf_number);
s32 ixgbe_check_for_msg_pf(struct ixgbe_hw *hw, u16 vf_number);
s32 ixgbe_check_for_ack_pf(struct ixgbe_hw *hw, u16 vf_number);
s32 ixgbe_check_for_rst_pf(struct ixgbe_hw *hw, u16 vf_number);
void ixgbe_init_mbx_params_pf(struct ixgbe_hw *hw);

#endif /* IXGBE_MBX_H */
