/*
 * The 82541/82547 group: copper-only PCI parts with an IGP PHY, a
 * Microwire or SPI EEPROM, and PHY DSP workarounds.
 *
 *   e1000_init_function_pointers_82541(&hw);
 *   e1000_init_script_state_82541(&hw, true);   // run the PHY script after resets
 */
#ifndef E1000_82541_H
#define E1000_82541_H

#include "e1000_hw.h"

void e1000_init_function_pointers_82541(struct e1000_hw *hw);
s32 e1000_init_mac_params_82541(struct e1000_hw *hw);
s32 e1000_init_phy_params_82541(struct e1000_hw *hw);
s32 e1000_init_nvm_params_82541(struct e1000_hw *hw);
s32 e1000_reset_hw_82541(struct e1000_hw *hw);
s32 e1000_init_hw_82541(struct e1000_hw *hw);
s32 e1000_setup_copper_link_82541(struct e1000_hw *hw);
s32 e1000_check_for_link_82541(struct e1000_hw *hw);
s32 e1000_get_link_up_info_82541(struct e1000_hw *hw, u16 *speed, u16 *duplex);
s32 e1000_setup_led_82541(struct e1000_hw *hw);
s32 e1000_cleanup_led_82541(struct e1000_hw *hw);
void e1000_clear_hw_cntrs_82541(struct e1000_hw *hw);
/* E1000_ERR_PHY for a gain reading out of range. */
s32 e1000_get_cable_length_igp_82541(struct e1000_hw *hw);
s32 e1000_phy_hw_reset_82541(struct e1000_hw *hw);
s32 e1000_set_d3_lplu_state_82541(struct e1000_hw *hw, bool active);
void e1000_power_down_phy_copper_82541(struct e1000_hw *hw);
void e1000_init_script_state_82541(struct e1000_hw *hw, bool state);
s32 e1000_phy_init_script_82541(struct e1000_hw *hw);

#endif /* E1000_82541_H */
