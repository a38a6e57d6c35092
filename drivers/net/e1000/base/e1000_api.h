/*
 * The generic operations of the 1 GbE hardware layer that families install
 * in their tables or call from their own operations: MAC (e1000_mac.cpp),
 * NVM (e1000_nvm.cpp) and PHY (e1000_phy.cpp).
 */
#ifndef E1000_API_H
#define E1000_API_H

#include "e1000_hw.h"

s32 e1000_null_ops_generic(struct e1000_hw *hw);
/* The NVM write of a part that cannot be written: nothing, 0. */
s32 e1000_null_write_nvm(struct e1000_hw *hw, u16 offset, u16 words, u16 *data);

/* MAC: receive addresses and filters */
int e1000_rar_set_generic(struct e1000_hw *hw, u8 *addr, u32 index);
void e1000_init_rx_addrs_generic(struct e1000_hw *hw, u16 rar_count);
s32 e1000_read_mac_addr_generic(struct e1000_hw *hw);
s32 e1000_check_alt_mac_addr_generic(struct e1000_hw *hw);
u32 e1000_hash_mc_addr_generic(struct e1000_hw *hw, u8 *mc_addr);
void e1000_update_mc_addr_list_generic(struct e1000_hw *hw, u8 *mc_addr_list, u32 mc_addr_count);
void e1000_clear_vfta_generic(struct e1000_hw *hw);
void e1000_write_vfta_generic(struct e1000_hw *hw, u32 offset, u32 value);
void e1000_clear_hw_cntrs_base_generic(struct e1000_hw *hw);

/* MAC: bus */
s32 e1000_get_bus_info_pci_generic(struct e1000_hw *hw);
s32 e1000_get_bus_info_pcie_generic(struct e1000_hw *hw);
void e1000_set_lan_id_multi_port_pcie(struct e1000_hw *hw);
void e1000_set_lan_id_multi_port_pci(struct e1000_hw *hw);
void e1000_set_lan_id_single_port(struct e1000_hw *hw);
void e1000_pcix_mmrbc_workaround_generic(struct e1000_hw *hw);
void e1000_set_pcie_no_snoop_generic(struct e1000_hw *hw, u32 no_snoop);
s32 e1000_disable_pcie_master_generic(struct e1000_hw *hw);

/* MAC: flow control */
s32 e1000_set_default_fc_generic(struct e1000_hw *hw);
s32 e1000_setup_link_generic(struct e1000_hw *hw);
s32 e1000_set_fc_watermarks_generic(struct e1000_hw *hw);
s32 e1000_commit_fc_settings_generic(struct e1000_hw *hw);
s32 e1000_force_mac_fc_generic(struct e1000_hw *hw);
s32 e1000_config_fc_after_link_up_generic(struct e1000_hw *hw);
/*
 * Pause resolution from the local and partner abilities, given with the
 * pause and asymmetric-pause bits of their encoding (PHY words 4/5 or the
 * PCS registers); the requested mode decides the symmetric case.
 */
namespace ovx::e1000 {
enum e1000_fc_mode resolve_fc(u32 local, u32 partner, u32 pause_bit, u32 asm_bit, enum e1000_fc_mode requested);
} // namespace ovx::e1000

/* MAC: link */
s32 e1000_check_for_copper_link_generic(struct e1000_hw *hw);
s32 e1000_check_for_fiber_link_generic(struct e1000_hw *hw);
s32 e1000_check_for_serdes_link_generic(struct e1000_hw *hw);
s32 e1000_poll_fiber_serdes_link_generic(struct e1000_hw *hw);
s32 e1000_setup_fiber_serdes_link_generic(struct e1000_hw *hw);
s32 e1000_get_speed_and_duplex_copper_generic(struct e1000_hw *hw, u16 *speed, u16 *duplex);
s32 e1000_get_speed_and_duplex_fiber_serdes_generic(struct e1000_hw *hw, u16 *speed, u16 *duplex);
void e1000_config_collision_dist_generic(struct e1000_hw *hw);
s32 e1000_validate_mdi_setting_generic(struct e1000_hw *hw);
s32 e1000_validate_mdi_setting_crossover_generic(struct e1000_hw *hw);

/* MAC: LEDs */
s32 e1000_valid_led_default_generic(struct e1000_hw *hw, u16 *data);
s32 e1000_id_led_init_generic(struct e1000_hw *hw);
s32 e1000_setup_led_generic(struct e1000_hw *hw);
s32 e1000_cleanup_led_generic(struct e1000_hw *hw);
s32 e1000_blink_led_generic(struct e1000_hw *hw);
s32 e1000_led_on_generic(struct e1000_hw *hw);
s32 e1000_led_off_generic(struct e1000_hw *hw);

/* MAC: semaphore and utilities */
s32 e1000_get_hw_semaphore_generic(struct e1000_hw *hw);
void e1000_put_hw_semaphore_generic(struct e1000_hw *hw);
s32 e1000_get_auto_rd_done_generic(struct e1000_hw *hw);
void e1000_reset_adaptive_generic(struct e1000_hw *hw);
void e1000_update_adaptive_generic(struct e1000_hw *hw);
s32 e1000_write_8bit_ctrl_reg_generic(struct e1000_hw *hw, u32 reg, u32 offset, u8 data);

/* NVM */
void e1000_reload_nvm_generic(struct e1000_hw *hw);

/* PHY */
void e1000_init_phy_ops_generic(struct e1000_hw *hw);

#endif /* E1000_API_H */
