/*
 * The ich8lan family: ICH8, ICH9, ICH10 and the PCH generations (pchlan,
 * pch2lan, pch_lpt, pch_spt, pch_cnp). The MAC sits in the platform hub, the
 * PHY is a separate chip behind MDIO (or SMBus), and the NVM image lives in
 * the platform's SPI flash behind a small register window.
 *
 *   e1000_init_function_pointers_ich8lan(&hw);  // via e1000_setup_init_funcs
 *   e1000_read_nvm(&hw, 0, 3, mac_words);        // shadow RAM first, then flash
 *   e1000_write_nvm(&hw, 5, 1, &w);              // into the shadow RAM only
 *   e1000_update_nvm_checksum(&hw);              // commits into the other bank
 *
 * Family state is hw->dev_spec.ich8lan. The software flag (EXT_CONFIG_CTRL
 * bit 5) is the arbitration with the management firmware; it is the PHY
 * `acquire`/`release` pair and is held around receive-address writes.
 */
#ifndef E1000_ICH8LAN_H
#define E1000_ICH8LAN_H

#include "e1000_hw.h"

void e1000_init_function_pointers_ich8lan(struct e1000_hw *hw);

/* NVM in flash and the locks. Statuses: 0 or E1000_ERR_NVM unless noted. */
/* 0, or E1000_ERR_CONFIG without a flash window before pch_spt. */
s32 e1000_init_nvm_params_ich8lan(struct e1000_hw *hw);
s32 e1000_acquire_nvm_ich8lan(struct e1000_hw *hw);
void e1000_release_nvm_ich8lan(struct e1000_hw *hw);
/* 0, or E1000_ERR_CONFIG when the flag is held elsewhere or never latches. */
s32 e1000_acquire_swflag_ich8lan(struct e1000_hw *hw);
void e1000_release_swflag_ich8lan(struct e1000_hw *hw);
s32 e1000_read_nvm_ich8lan(struct e1000_hw *hw, u16 offset, u16 words, u16 *data);
s32 e1000_read_nvm_spt(struct e1000_hw *hw, u16 offset, u16 words, u16 *data);
s32 e1000_write_nvm_ich8lan(struct e1000_hw *hw, u16 offset, u16 words, u16 *data);
s32 e1000_update_nvm_checksum_ich8lan(struct e1000_hw *hw);
s32 e1000_update_nvm_checksum_spt(struct e1000_hw *hw);
s32 e1000_validate_nvm_checksum_ich8lan(struct e1000_hw *hw);
s32 e1000_valid_led_default_ich8lan(struct e1000_hw *hw, u16 *data);
s32 e1000_valid_nvm_bank_detect_ich8lan(struct e1000_hw *hw, u32 *bank);
s32 e1000_flash_cycle_init_ich8lan(struct e1000_hw *hw);
s32 e1000_read_flash_data_ich8lan(struct e1000_hw *hw, u32 offset, u8 size, u16 *data);
s32 e1000_read_flash_data32_ich8lan(struct e1000_hw *hw, u32 offset, u32 *data);
s32 e1000_write_flash_data32_ich8lan(struct e1000_hw *hw, u32 offset, u32 data);
s32 e1000_retry_write_flash_byte_ich8lan(struct e1000_hw *hw, u32 offset, u8 byte);
s32 e1000_erase_flash_bank_ich8lan(struct e1000_hw *hw, u32 bank);

/* PHY set-up and workarounds. */
s32 e1000_init_phy_params_ich8lan(struct e1000_hw *hw);
s32 e1000_init_phy_params_pchlan(struct e1000_hw *hw);
/* Called with the software flag held. */
bool e1000_phy_is_accessible_pchlan(struct e1000_hw *hw);
void e1000_toggle_lanphypc_pch_lpt(struct e1000_hw *hw);
/* 0, or E1000_PHY_RESET_BLOCKED (positive) after about 300 ms. */
s32 e1000_check_reset_block_ich8lan(struct e1000_hw *hw);
s32 e1000_get_cfg_done_ich8lan(struct e1000_hw *hw);
s32 e1000_phy_hw_reset_ich8lan(struct e1000_hw *hw);
s32 e1000_post_phy_reset_ich8lan(struct e1000_hw *hw);
s32 e1000_sw_lcd_config_ich8lan(struct e1000_hw *hw);
s32 e1000_oem_bits_config_ich8lan(struct e1000_hw *hw, bool d0_state);
s32 e1000_set_lplu_state_pchlan(struct e1000_hw *hw, bool active);
s32 e1000_set_d0_lplu_state_ich8lan(struct e1000_hw *hw, bool active);
s32 e1000_set_d3_lplu_state_ich8lan(struct e1000_hw *hw, bool active);
void e1000_power_down_phy_copper_ich8lan(struct e1000_hw *hw);
/* EMI window; the software flag must be held. */
s32 e1000_read_emi_reg_locked(struct e1000_hw *hw, u16 addr, u16 *data);
s32 e1000_write_emi_reg_locked(struct e1000_hw *hw, u16 addr, u16 data);
s32 e1000_set_eee_pchlan(struct e1000_hw *hw);
s32 e1000_lv_jumbo_workaround_ich8lan(struct e1000_hw *hw, bool enable);
s32 e1000_copy_rx_addrs_to_phy_ich8lan(struct e1000_hw *hw);
s32 e1000_gig_downshift_workaround_ich8lan(struct e1000_hw *hw);
void e1000_igp3_phy_powerdown_workaround_ich8lan(struct e1000_hw *hw);
void e1000_set_kmrn_lock_loss_workaround_ich8lan(struct e1000_hw *hw, bool state);

/* MAC set-up, reset, init and link. */
s32 e1000_init_mac_params_ich8lan(struct e1000_hw *hw);
s32 e1000_reset_hw_ich8lan(struct e1000_hw *hw);
s32 e1000_init_hw_ich8lan(struct e1000_hw *hw);
s32 e1000_setup_link_ich8lan(struct e1000_hw *hw);
s32 e1000_setup_copper_link_ich8lan(struct e1000_hw *hw);
s32 e1000_setup_copper_link_pch_lpt(struct e1000_hw *hw);
/* 0, a register error, 1 while a ULP exit is under way, or
 * E1000_ERR_CONFIG with autonegotiation off (after the link work). */
s32 e1000_check_for_copper_link_ich8lan(struct e1000_hw *hw);
/* E1000_ERR_PHY when ICH8 kept losing the PCS lock at 1000 Mb/s. */
s32 e1000_get_link_up_info_ich8lan(struct e1000_hw *hw, u16 *speed, u16 *duplex);
/* 0, or E1000_ERR_CONFIG (index, write lock, software flag, read-back). */
int e1000_rar_set_pch2lan(struct e1000_hw *hw, u8 *addr, u32 index);
int e1000_rar_set_pch_lpt(struct e1000_hw *hw, u8 *addr, u32 index);
void e1000_update_mc_addr_list_pch2lan(struct e1000_hw *hw, u8 *mc_addr_list, u32 mc_addr_count);
s32 e1000_id_led_init_pchlan(struct e1000_hw *hw);
s32 e1000_setup_led_pchlan(struct e1000_hw *hw);
s32 e1000_cleanup_led_pchlan(struct e1000_hw *hw);
s32 e1000_led_on_pchlan(struct e1000_hw *hw);
s32 e1000_led_off_pchlan(struct e1000_hw *hw);
s32 e1000_cleanup_led_ich8lan(struct e1000_hw *hw);
s32 e1000_led_on_ich8lan(struct e1000_hw *hw);
s32 e1000_led_off_ich8lan(struct e1000_hw *hw);
void e1000_clear_hw_cntrs_ich8lan(struct e1000_hw *hw);
s32 e1000_get_bus_info_ich8lan(struct e1000_hw *hw);
bool e1000_check_mng_mode_ich8lan(struct e1000_hw *hw);
bool e1000_check_mng_mode_pchlan(struct e1000_hw *hw);

/* Ultra-low power, K1 and suspend. */
s32 e1000_enable_ulp_lpt_lp(struct e1000_hw *hw, bool to_sx);
/* 0, an error, or 1: the exit started and finishes at the next link change. */
s32 e1000_disable_ulp_lpt_lp(struct e1000_hw *hw, bool force);
/* The software flag must be held. */
s32 e1000_configure_k1_ich8lan(struct e1000_hw *hw, bool k1_enable);
s32 e1000_k1_gig_workaround_hv(struct e1000_hw *hw, bool link);
/* E1000_ERR_PARAM for a latency above 3 or a minimum time above 4. */
s32 e1000_configure_k0s_lpt(struct e1000_hw *hw, u8 entry_latency, u8 min_time);
void e1000_suspend_workarounds_ich8lan(struct e1000_hw *hw);
s32 e1000_resume_workarounds_pchlan(struct e1000_hw *hw);

namespace ovx::e1000 {
/* MAC type ranges of the family. */
inline bool ich_is_pch(const struct e1000_hw *hw) { return hw->mac.type >= e1000_pchlan && hw->mac.type <= e1000_pch_cnp; }
inline bool ich_at_least(const struct e1000_hw *hw, enum e1000_mac_type t)
{
	return hw->mac.type >= t && hw->mac.type <= e1000_pch_cnp;
}
inline bool ich_fw_valid(struct e1000_hw *hw) { return (E1000_READ_REG(hw, FW_SEMAPHORE) & FW_SEMAPHORE_FW_VALID) != 0; }
inline struct e1000_dev_spec_ich8lan &ich_spec(struct e1000_hw *hw) { return hw->dev_spec.ich8lan; }
/* Device register read-modify-write: clear, then set. */
inline void ich_reg_set(struct e1000_hw *hw, u32 reg, u32 set, u32 clear = 0)
{
	E1000_RMW_REG(hw, reg, clear, set);
}
/* PHY read-modify-write with the software flag held: clear, then set. */
inline s32 ich_rmw_locked(struct e1000_hw *hw, u32 reg, u16 clear, u16 set)
{
	u16 v = 0;
	const s32 ret = hw->phy.ops.read_reg_locked(hw, reg, &v);
	if (ret != E1000_SUCCESS)
		return ret;
	return hw->phy.ops.write_reg_locked(hw, reg, u16((v & ~clear) | set));
}
inline bool ich_reset_blocked(struct e1000_hw *hw) { return hw->phy.ops.check_reset_block(hw) != E1000_SUCCESS; }
/* The PHY bring-up shared by PHY set-up and resume: 0 or an error. */
s32 ich_phy_bring_up(struct e1000_hw *hw);
/* Sets the slow MDIO mode of an HV PHY through read_reg/write_reg. */
s32 ich_set_mdio_slow_mode_hv(struct e1000_hw *hw);
/* Writes the SMBus address from the straps; the software flag held. */
s32 ich_write_smbus_addr(struct e1000_hw *hw);
/* ULP applies to this controller (pch_lpt and later, some ids excluded). */
bool ich_ulp_applies(const struct e1000_hw *hw);
} // namespace ovx::e1000

#endif /* E1000_ICH8LAN_H */
