/*
 * The 82543 and 82544: copper ports with an M88 PHY, or fiber. The 82543
 * has no MDI control register; its PHY is reached by bit-banging the MDIO
 * frames on software pins 2 (MDIO) and 3 (MDC) of DEV_CTRL, and its PHY
 * reset is software pin 4 of DEV_CTRL_EXT. A copper 82543 facing a TBI
 * partner may need store-bad-packets at 1000 Mb/s and a statistics
 * correction per frame (the TBI compatibility switches).
 *
 *   e1000_init_function_pointers_82543(&hw);
 *   e1000_set_tbi_compatibility_82543(&hw, true);      // the em driver does this
 *   if (e1000_tbi_sbp_enabled_82543(&hw)) ...           // frames with an extra byte arrive
 *       e1000_tbi_adjust_stats_82543(&hw, &stats, len, dst, max_frame);
 *
 * One bit-banged PHY access takes about 2 ms; nothing else may write
 * DEV_CTRL of the port meanwhile.
 */
#ifndef E1000_82543_H
#define E1000_82543_H

#include "e1000_hw.h"

/* tbi_flags */
constexpr u32 TBI_COMPAT_ENABLED = 0x1;
constexpr u32 TBI_SBP_ENABLED = 0x2;

void e1000_init_function_pointers_82543(struct e1000_hw *hw);
s32 e1000_init_mac_params_82543(struct e1000_hw *hw);
/* 0; E1000_ERR_PHY for a PHY identifier other than the MAC type's; the
 * PHY reset's or the identifier read's failure. */
s32 e1000_init_phy_params_82543(struct e1000_hw *hw);
s32 e1000_init_nvm_params_82543(struct e1000_hw *hw);
s32 e1000_reset_hw_82543(struct e1000_hw *hw);
/* The link set-up's status. */
s32 e1000_init_hw_82543(struct e1000_hw *hw);
/* E1000_ERR_NVM when the 82543's pin-direction word cannot be read. */
s32 e1000_setup_link_82543(struct e1000_hw *hw);
s32 e1000_setup_copper_link_82543(struct e1000_hw *hw);
s32 e1000_setup_fiber_link_82543(struct e1000_hw *hw);
/* E1000_ERR_CONFIG whenever the speed and duplex are forced and a link is seen. */
s32 e1000_check_for_copper_link_82543(struct e1000_hw *hw);
s32 e1000_check_for_fiber_link_82543(struct e1000_hw *hw);
s32 e1000_led_on_82543(struct e1000_hw *hw);
s32 e1000_led_off_82543(struct e1000_hw *hw);
void e1000_clear_hw_cntrs_82543(struct e1000_hw *hw);
void e1000_write_vfta_82543(struct e1000_hw *hw, u32 offset, u32 value);

/* Bit-banged MDIO (82543): 0, or E1000_ERR_PARAM for a register above 31
 * (nothing is driven then). A missing PHY cannot be told apart: a read
 * gives what the data pin shows. */
s32 e1000_read_phy_reg_82543(struct e1000_hw *hw, u32 offset, u16 *data);
s32 e1000_write_phy_reg_82543(struct e1000_hw *hw, u32 offset, u16 data);
/* Drives the `count` low bits of `data` out on MDIO, most significant first. */
void e1000_shift_out_mdi_bits_82543(struct e1000_hw *hw, u32 data, u16 count);
/* PHY reset through software pin 4, then the configuration-done wait. */
s32 e1000_phy_hw_reset_82543(struct e1000_hw *hw);
s32 e1000_phy_force_speed_duplex_82543(struct e1000_hw *hw);
s32 e1000_polarity_reversal_workaround_82543(struct e1000_hw *hw);

/* TBI compatibility; no effect (false) on MAC types other than the 82543. */
void e1000_set_tbi_compatibility_82543(struct e1000_hw *hw, bool state);
bool e1000_tbi_sbp_enabled_82543(struct e1000_hw *hw);
/* Corrects the counters for one frame of `frame_len` bytes that the
 * hardware took for a CRC error with one byte too many; `mac_addr` is its
 * destination (may be null). Counters never go below 0. */
void e1000_tbi_adjust_stats_82543(struct e1000_hw *hw, struct e1000_hw_stats *stats, u32 frame_len,
				  u8 *mac_addr, u32 max_frame_size);

#endif /* E1000_82543_H */
