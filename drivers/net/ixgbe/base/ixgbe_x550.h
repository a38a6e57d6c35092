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

#endif /* IXGBE_X550_H */
