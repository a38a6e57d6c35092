/*
 * The 82571, 82572, 82573, 82574 and 82583 PCI Express controllers.
 *
 *   e1000_init_function_pointers_82571(&hw);
 *   e1000_set_laa_state_82571(&hw, true);     // an 82571 port with its own address
 */
#ifndef E1000_82571_H
#define E1000_82571_H

#include "e1000_hw.h"

/* Declares the controller-specific operations for this group of chips, all working on the caller's
   e1000_hw, which carries the state from one call to the next. As the usage above shows, the
   function pointers are installed first and other calls follow. Operations that report a status
   return it as an s32; the release, put, clear and power-down calls return nothing, so a caller
   learns nothing of their outcome. A successful acquire or semaphore get has to be matched by its
   release or put. */
void e1000_init_function_pointers_82571(struct e1000_hw *hw);
s32 e1000_init_mac_params_82571(struct e1000_hw *hw);
s32 e1000_init_phy_params_82571(struct e1000_hw *hw);
s32 e1000_init_nvm_params_82571(struct e1000_hw *hw);
/* 0, or -1 (E1000_ERR_NVM) when the software/firmware bit never latched. */
s32 e1000_get_hw_semaphore_82571(struct e1000_hw *hw);
void e1000_put_hw_semaphore_82571(struct e1000_hw *hw);
/* 0, or E1000_ERR_PHY when the MDIO ownership bit never latched. */
s32 e1000_get_hw_semaphore_82574(struct e1000_hw *hw);
void e1000_put_hw_semaphore_82574(struct e1000_hw *hw);
s32 e1000_acquire_nvm_82571(struct e1000_hw *hw);
void e1000_release_nvm_82571(struct e1000_hw *hw);
s32 e1000_reset_hw_82571(struct e1000_hw *hw);
s32 e1000_init_hw_82571(struct e1000_hw *hw);
void e1000_clear_hw_cntrs_82571(struct e1000_hw *hw);
void e1000_clear_vfta_82571(struct e1000_hw *hw);
s32 e1000_setup_link_82571(struct e1000_hw *hw);
s32 e1000_setup_copper_link_82571(struct e1000_hw *hw);
s32 e1000_setup_fiber_serdes_link_82571(struct e1000_hw *hw);
s32 e1000_check_for_serdes_link_82571(struct e1000_hw *hw);
s32 e1000_get_cfg_done_82571(struct e1000_hw *hw);
s32 e1000_set_d0_lplu_state_82571(struct e1000_hw *hw, bool active);
s32 e1000_set_d0_lplu_state_82574(struct e1000_hw *hw, bool active);
s32 e1000_set_d3_lplu_state_82574(struct e1000_hw *hw, bool active);
void e1000_power_down_phy_copper_82571(struct e1000_hw *hw);
bool e1000_check_mng_mode_82574(struct e1000_hw *hw);
s32 e1000_led_on_82574(struct e1000_hw *hw);
s32 e1000_valid_led_default_82571(struct e1000_hw *hw, u16 *data);
s32 e1000_read_mac_addr_82571(struct e1000_hw *hw);
/* The buffer behind data has to hold at least the given number of words, each 16 bits wide. */
s32 e1000_write_nvm_82571(struct e1000_hw *hw, u16 offset, u16 words, u16 *data);
s32 e1000_validate_nvm_checksum_82571(struct e1000_hw *hw);
s32 e1000_update_nvm_checksum_82571(struct e1000_hw *hw);
bool e1000_check_phy_82574(struct e1000_hw *hw);
bool e1000_get_laa_state_82571(struct e1000_hw *hw);
void e1000_set_laa_state_82571(struct e1000_hw *hw, bool state);

#endif /* E1000_82571_H */
