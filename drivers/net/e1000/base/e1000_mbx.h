/*
 * The PF/VF mailbox: a 16-word buffer per VF with ownership, message,
 * acknowledge and reset notification on both ends. Mailbox id is the VF
 * number on the PF, 0 on the VF. Every failure is E1000_ERR_MBX: the
 * buffer not obtained (11 attempts, about 11 ms), a missing operation, a
 * message larger than the mailbox on write, a VF number the PF has no
 * mailbox for, a posted time-out. A read larger than the mailbox is cut
 * to its size.
 *
 *   e1000_init_mbx_params_vf(&hw);
 *   hw.mbx.timeout = 2000; hw.mbx.usec_delay = 500;   // posted forms on
 *   e1000_write_posted_mbx(&hw, msg, 3, 0);            // waits for the PF's ack
 *
 * A posted time-out sets `timeout` to 0: posted operations then fail until
 * the owner sets it again. Within one function the caller serialises use.
 */
#ifndef E1000_MBX_H
#define E1000_MBX_H

#include "e1000_hw.h"

constexpr u16 E1000_VFMAILBOX_SIZE = 16;
/* Mailboxes the PF window has room for (buffers end where control begins). */
constexpr u16 E1000_MAX_VF_MBX = 16;

/* Dispatchers */
s32 e1000_read_mbx(struct e1000_hw *hw, u32 *msg, u16 size, u16 mbx_id);
s32 e1000_write_mbx(struct e1000_hw *hw, u32 *msg, u16 size, u16 mbx_id);
s32 e1000_check_for_msg(struct e1000_hw *hw, u16 mbx_id);
s32 e1000_check_for_ack(struct e1000_hw *hw, u16 mbx_id);
s32 e1000_check_for_rst(struct e1000_hw *hw, u16 mbx_id);

/* Posted forms: wait for the message before reading, for the ack after
 * writing; `timeout` polls `usec_delay` apart. */
s32 e1000_read_posted_mbx(struct e1000_hw *hw, u32 *msg, u16 size, u16 mbx_id);
s32 e1000_write_posted_mbx(struct e1000_hw *hw, u32 *msg, u16 size, u16 mbx_id);

/* VF end */
s32 e1000_check_for_msg_vf(struct e1000_hw *hw, u16 mbx_id);
s32 e1000_check_for_ack_vf(struct e1000_hw *hw, u16 mbx_id);
s32 e1000_check_for_rst_vf(struct e1000_hw *hw, u16 mbx_id);
s32 e1000_read_mbx_vf(struct e1000_hw *hw, u32 *msg, u16 size, u16 mbx_id);
s32 e1000_write_mbx_vf(struct e1000_hw *hw, u32 *msg, u16 size, u16 mbx_id);
s32 e1000_init_mbx_params_vf(struct e1000_hw *hw);

/* PF end */
s32 e1000_check_for_msg_pf(struct e1000_hw *hw, u16 vf_number);
s32 e1000_check_for_ack_pf(struct e1000_hw *hw, u16 vf_number);
s32 e1000_check_for_rst_pf(struct e1000_hw *hw, u16 vf_number);
s32 e1000_read_mbx_pf(struct e1000_hw *hw, u32 *msg, u16 size, u16 vf_number);
s32 e1000_write_mbx_pf(struct e1000_hw *hw, u32 *msg, u16 size, u16 vf_number);
/* Installs the PF end on the 82576, i350 and i354; other MAC types keep
 * what they have. 0. */
s32 e1000_init_mbx_params_pf(struct e1000_hw *hw);

#endif /* E1000_MBX_H */
