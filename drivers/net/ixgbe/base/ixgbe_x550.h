/*
 * The X550 family (the X550 10GBASE-T controller and the embedded
 * X550EM_x and X550EM_a MACs): operation set-up on top of the X540's, the
 * sideband bus to the PHY and link blocks (by registers or by firmware
 * command), the shadow RAM behind the firmware's host interface with its
 * sectioned checksum, the synchronisation variants (the X550EM_x I2C
 * arbitration, the X550EM_a PHY token), clause-22 MDIO and receive
 * disable.
 */
#ifndef IXGBE_X550_H
#define IXGBE_X550_H

#include "ixgbe_hw.h"

/* The family's device ids the set-ups and media answers tell apart. */
constexpr u16 IXGBE_DEV_ID_X550T = 0x1563;
constexpr u16 IXGBE_DEV_ID_X550EM_X_KX4 = 0x15AA, IXGBE_DEV_ID_X550EM_X_KR = 0x15AB;
constexpr u16 IXGBE_DEV_ID_X550EM_X_SFP = 0x15AC, IXGBE_DEV_ID_X550EM_X_10G_T = 0x15AD;
constexpr u16 IXGBE_DEV_ID_X550EM_X_1G_T = 0x15AE, IXGBE_DEV_ID_X550EM_X_XFI = 0x15B0;
constexpr u16 IXGBE_DEV_ID_X550EM_A_KR = 0x15C2, IXGBE_DEV_ID_X550EM_A_KR_L = 0x15C3;
constexpr u16 IXGBE_DEV_ID_X550EM_A_SFP_N = 0x15C4, IXGBE_DEV_ID_X550EM_A_SGMII = 0x15C6;
constexpr u16 IXGBE_DEV_ID_X550EM_A_SGMII_L = 0x15C7, IXGBE_DEV_ID_X550EM_A_10G_T = 0x15C8;
constexpr u16 IXGBE_DEV_ID_X550EM_A_QSFP = 0x15CA, IXGBE_DEV_ID_X550EM_A_QSFP_N = 0x15CC;
constexpr u16 IXGBE_DEV_ID_X550EM_A_SFP = 0x15CE, IXGBE_DEV_ID_X550EM_A_1G_T = 0x15E4;
constexpr u16 IXGBE_DEV_ID_X550EM_A_1G_T_L = 0x15E5;

s32 ixgbe_init_ops_X550(struct ixgbe_hw *hw);
s32 ixgbe_init_ops_X550EM(struct ixgbe_hw *hw);
s32 ixgbe_init_ops_X550EM_x(struct ixgbe_hw *hw);
s32 ixgbe_init_ops_X550EM_a(struct ixgbe_hw *hw);
enum ixgbe_media_type ixgbe_get_media_type_X550em(struct ixgbe_hw *hw);
s32 ixgbe_get_bus_info_X550em(struct ixgbe_hw *hw);

s32 ixgbe_read_iosf_sb_reg_x550(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u32 *data);
s32 ixgbe_write_iosf_sb_reg_x550(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u32 data);
s32 ixgbe_read_iosf_sb_reg_x550a(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u32 *data);
s32 ixgbe_write_iosf_sb_reg_x550a(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u32 data);

s32 ixgbe_init_eeprom_params_X550(struct ixgbe_hw *hw);
s32 ixgbe_read_ee_hostif_X550(struct ixgbe_hw *hw, u16 offset, u16 *data);
s32 ixgbe_read_ee_hostif_buffer_X550(struct ixgbe_hw *hw, u16 offset, u16 words, u16 *data);
s32 ixgbe_write_ee_hostif_X550(struct ixgbe_hw *hw, u16 offset, u16 data);
s32 ixgbe_write_ee_hostif_buffer_X550(struct ixgbe_hw *hw, u16 offset, u16 words, u16 *data);
s32 ixgbe_write_ee_hostif_data_X550(struct ixgbe_hw *hw, u16 offset, u16 data);
s32 ixgbe_calc_checksum_X550(struct ixgbe_hw *hw, u16 *buffer, u32 buffer_size);
s32 ixgbe_calc_eeprom_checksum_X550(struct ixgbe_hw *hw);
s32 ixgbe_validate_eeprom_checksum_X550(struct ixgbe_hw *hw, u16 *checksum_val);
s32 ixgbe_update_eeprom_checksum_X550(struct ixgbe_hw *hw);
s32 ixgbe_update_flash_X550(struct ixgbe_hw *hw);

s32 ixgbe_acquire_swfw_sync_X550em(struct ixgbe_hw *hw, u32 mask);
void ixgbe_release_swfw_sync_X550em(struct ixgbe_hw *hw, u32 mask);
s32 ixgbe_acquire_swfw_sync_X550a(struct ixgbe_hw *hw, u32 mask);
void ixgbe_release_swfw_sync_X550a(struct ixgbe_hw *hw, u32 mask);
s32 ixgbe_get_phy_token(struct ixgbe_hw *hw);
s32 ixgbe_put_phy_token(struct ixgbe_hw *hw);

s32 ixgbe_read_phy_reg_x550a(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u16 *phy_data);
s32 ixgbe_write_phy_reg_x550a(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u16 phy_data);
s32 ixgbe_read_phy_reg_mdi_22(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u16 *phy_data);
s32 ixgbe_write_phy_reg_mdi_22(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u16 phy_data);
s32 ixgbe_read_phy_reg_x550em(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u16 *phy_data);
s32 ixgbe_write_phy_reg_x550em(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u16 phy_data);

s32 ixgbe_read_i2c_combined_generic(struct ixgbe_hw *hw, u8 addr, u16 reg, u16 *val);
s32 ixgbe_read_i2c_combined_generic_unlocked(struct ixgbe_hw *hw, u8 addr, u16 reg, u16 *val);
s32 ixgbe_write_i2c_combined_generic(struct ixgbe_hw *hw, u8 addr, u16 reg, u16 val);
s32 ixgbe_write_i2c_combined_generic_unlocked(struct ixgbe_hw *hw, u8 addr, u16 reg, u16 val);

void ixgbe_disable_rx_x550(struct ixgbe_hw *hw);
void ixgbe_set_ethertype_anti_spoofing_X550(struct ixgbe_hw *hw, bool enable, int vf);
s32 ixgbe_set_fw_drv_ver_x550(struct ixgbe_hw *hw, u8 maj, u8 min, u8 build, u8 sub, u16 len, const char *str);
void ixgbe_set_source_address_pruning_X550(struct ixgbe_hw *hw, bool enable, unsigned int pool);

/* The link (ixgbe_x550_phy.cpp): PHY set-up and identification, the SFP
 * retimer, reset, capabilities, the KR, SGMII, XFI, SFP and 10GBASE-T
 * set-ups and checks, the external PHY's alarms and low-power link, LEDs
 * and the firmware PHY's activities. */
/* The internal PHY's sideband register `reg` of this port (port 1's are
 * 0x4000 above port 0's); the read-modify-write writes (reg AND keep) OR
 * set and leaves the value written in *out. */
s32 ixgbe_krm_read(struct ixgbe_hw *hw, u32 reg, u32 *v);
s32 ixgbe_krm_write(struct ixgbe_hw *hw, u32 reg, u32 v);
s32 ixgbe_krm_rmw(struct ixgbe_hw *hw, u32 reg, u32 keep, u32 set, u32 *out = nullptr);
s32 ixgbe_init_phy_ops_X550em(struct ixgbe_hw *hw);
s32 ixgbe_identify_phy_x550em(struct ixgbe_hw *hw);
s32 ixgbe_identify_phy_fw(struct ixgbe_hw *hw);
s32 ixgbe_identify_sfp_module_X550em(struct ixgbe_hw *hw);
void ixgbe_init_mac_link_ops_X550em(struct ixgbe_hw *hw);
s32 ixgbe_setup_sfp_modules_X550em(struct ixgbe_hw *hw);
s32 ixgbe_reset_hw_X550em(struct ixgbe_hw *hw);
s32 ixgbe_get_link_capabilities_X550em(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *autoneg);
u64 ixgbe_get_supported_physical_layer_X550em(struct ixgbe_hw *hw);
s32 ixgbe_setup_kr_x550em(struct ixgbe_hw *hw);
s32 ixgbe_restart_an_internal_phy_x550em(struct ixgbe_hw *hw);
s32 ixgbe_setup_sgmii(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait);
s32 ixgbe_setup_sgmii_fw(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait);
s32 ixgbe_setup_ixfi_x550em(struct ixgbe_hw *hw, ixgbe_link_speed speed);
s32 ixgbe_setup_mac_link_sfp_x550em(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait);
s32 ixgbe_setup_mac_link_sfp_x550a(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait);
s32 ixgbe_setup_mac_link_t_X550em(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait);
s32 ixgbe_check_link_t_X550em(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *link_up, bool wait);
s32 ixgbe_setup_internal_phy_t_x550em(struct ixgbe_hw *hw);
s32 ixgbe_handle_lasi_ext_t_x550em(struct ixgbe_hw *hw);
s32 ixgbe_enter_lplu_t_x550em(struct ixgbe_hw *hw);
s32 ixgbe_get_lcd_t_x550em(struct ixgbe_hw *hw, ixgbe_link_speed *lcd_speed);
s32 ixgbe_reset_phy_t_X550em(struct ixgbe_hw *hw);
s32 ixgbe_init_ext_t_x550em(struct ixgbe_hw *hw);
s32 ixgbe_led_on_t_X550em(struct ixgbe_hw *hw, u32 led_idx);
s32 ixgbe_led_off_t_X550em(struct ixgbe_hw *hw, u32 led_idx);
/* One firmware PHY activity: four data words out, the reply's four back
 * (up to 50 attempts while the reply status is not 1). */
s32 ixgbe_fw_phy_activity(struct ixgbe_hw *hw, u16 activity, u32 (*data)[4]);
s32 ixgbe_setup_fw_link(struct ixgbe_hw *hw);
s32 ixgbe_reset_phy_fw(struct ixgbe_hw *hw);
s32 ixgbe_check_overtemp_fw(struct ixgbe_hw *hw);
s32 ixgbe_shutdown_fw_phy(struct ixgbe_hw *hw);
s32 ixgbe_setup_phy_loopback_x550em(struct ixgbe_hw *hw);

/* Flow control, EEE, DMA coalescing and malicious-driver detection
 * (ixgbe_x550_fc.cpp). */
s32 ixgbe_setup_fc_X550em(struct ixgbe_hw *hw);
s32 ixgbe_setup_fc_backplane_x550em_a(struct ixgbe_hw *hw);
s32 ixgbe_fc_autoneg_fw(struct ixgbe_hw *hw);
void ixgbe_fc_autoneg_backplane_x550em_a(struct ixgbe_hw *hw);
void ixgbe_fc_autoneg_sgmii_x550em_a(struct ixgbe_hw *hw);
void ixgbe_fc_autoneg_fiber_x550em_a(struct ixgbe_hw *hw);
s32 ixgbe_setup_eee_fw(struct ixgbe_hw *hw, bool enable_eee);
s32 ixgbe_dmac_config_X550(struct ixgbe_hw *hw);
s32 ixgbe_dmac_update_tcs_X550(struct ixgbe_hw *hw);
s32 ixgbe_dmac_config_tcs_X550(struct ixgbe_hw *hw);
void ixgbe_enable_mdd_X550(struct ixgbe_hw *hw);
void ixgbe_disable_mdd_X550(struct ixgbe_hw *hw);
/* Clears the event bits of the VF's queues; a VF beyond the last queue is ignored. */
void ixgbe_restore_mdd_vf_X550(struct ixgbe_hw *hw, u32 vf);
void ixgbe_mdd_event_X550(struct ixgbe_hw *hw, u32 *vf_bitmap);

#endif /* IXGBE_X550_H */
