/*
 * The 82599 MAC type: operation set-up, media and link, protected AUTOC
 * access with the link-establishment firmware, SFP module set-up, reset
 * and start, the analog window and the shared QSFP bus.
 */
#ifndef IXGBE_82599_H
#define IXGBE_82599_H

#include "ixgbe_hw.h"

/* Declares the 82599-specific entry points, each of which works on the struct ixgbe_hw passed as
   its first argument. Functions with an s32 result return a status, and values read from the
   device come back through pointer arguments. The void functions report no failure, so a caller
   learns nothing from them about whether a step worked. AUTOC access is split into a read and a
   write that share a lock flag held by the caller. */
s32 ixgbe_init_phy_ops_82599(struct ixgbe_hw *hw);
void ixgbe_init_mac_link_ops_82599(struct ixgbe_hw *hw);
s32 ixgbe_identify_phy_82599(struct ixgbe_hw *hw);
enum ixgbe_media_type ixgbe_get_media_type_82599(struct ixgbe_hw *hw);
u64 ixgbe_get_supported_physical_layer_82599(struct ixgbe_hw *hw);
s32 ixgbe_get_link_capabilities_82599(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *autoneg);
s32 ixgbe_setup_mac_link_82599(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait_to_complete);
s32 ixgbe_setup_mac_link_smartspeed(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait_to_complete);
s32 ixgbe_setup_copper_link_82599(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait_to_complete);
s32 ixgbe_start_mac_link_82599(struct ixgbe_hw *hw, bool autoneg_wait_to_complete);
void ixgbe_enable_tx_laser_multispeed_fiber(struct ixgbe_hw *hw);
void ixgbe_disable_tx_laser_multispeed_fiber(struct ixgbe_hw *hw);
void ixgbe_flap_tx_laser_multispeed_fiber(struct ixgbe_hw *hw);
void ixgbe_set_hard_rate_select_speed(struct ixgbe_hw *hw, ixgbe_link_speed speed);
/* The flag stored through locked describes this one read. Keep it and pass it by value to the
   prot_autoc_write_82599 call that follows, so that the write knows whether the lock is already
   held. */
s32 prot_autoc_read_82599(struct ixgbe_hw *hw, bool *locked, u32 *reg_val);
s32 prot_autoc_write_82599(struct ixgbe_hw *hw, u32 reg_val, bool locked);
bool ixgbe_verify_lesm_fw_enabled_82599(struct ixgbe_hw *hw);
s32 ixgbe_reset_pipeline_82599(struct ixgbe_hw *hw);
s32 ixgbe_setup_sfp_modules_82599(struct ixgbe_hw *hw);
s32 ixgbe_reset_hw_82599(struct ixgbe_hw *hw);
s32 ixgbe_start_hw_82599(struct ixgbe_hw *hw);
s32 ixgbe_enable_rx_dma_82599(struct ixgbe_hw *hw, u32 regval);
s32 ixgbe_read_analog_reg8_82599(struct ixgbe_hw *hw, u32 reg, u8 *val);
s32 ixgbe_write_analog_reg8_82599(struct ixgbe_hw *hw, u32 reg, u8 val);
s32 ixgbe_read_i2c_byte_82599(struct ixgbe_hw *hw, u8 byte_offset, u8 dev_addr, u8 *data);
s32 ixgbe_write_i2c_byte_82599(struct ixgbe_hw *hw, u8 byte_offset, u8 dev_addr, u8 data);
s32 ixgbe_read_eeprom_82599(struct ixgbe_hw *hw, u16 offset, u16 *data);
/* Both offset and words are 16 bits wide, and data points to 16-bit units, not bytes. */
s32 ixgbe_read_eeprom_buffer_82599(struct ixgbe_hw *hw, u16 offset, u16 words, u16 *data);
void ixgbe_stop_mac_link_on_d3_82599(struct ixgbe_hw *hw);

#endif /* IXGBE_82599_H */
