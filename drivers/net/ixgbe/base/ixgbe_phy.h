/*
 * The 10 GbE PHY layer: clause-45 MDIO access, identification by address
 * scan and id table, the generic, nl and tnx PHY operations (ixgbe_phy.cpp),
 * and the bit-banged I2C bus with the SFP/QSFP module identification and
 * the EEPROM's module init-sequence lookup (ixgbe_i2c.cpp).
 */
#ifndef IXGBE_PHY_H
#define IXGBE_PHY_H

#include "ixgbe_hw.h"

/* PHY types (phy.type). */
enum ixgbe_phy_type : u32 {
	/* Zero, so a zeroed hardware record counts as not yet identified; ixgbe_identify_phy_generic
	   searches only while the type has this value. */
	IXGBE_PHY_TYPE_UNKNOWN = 0,
	/* There is no PHY to drive: the generic reset returns success at once. */
	IXGBE_PHY_TYPE_NONE = 1,
	IXGBE_PHY_TYPE_TN = 2,
	IXGBE_PHY_TYPE_COPPER_10G = 3,
	IXGBE_PHY_TYPE_X550EM_KR = 4,
	IXGBE_PHY_TYPE_X550EM_KX4 = 5,
	IXGBE_PHY_TYPE_X550EM_XFI = 6,
	/* The generic reset waits for this type on IXGBE_MDIO_GLOBAL_RES_PR_10 instead of the XS reset
	   bit. */
	IXGBE_PHY_TYPE_EXT_T_X550EM = 7,
	IXGBE_PHY_TYPE_EXT_1G_COPPER = 8,
	/* Given to a PHY whose id is not in the table but whose abilities include 10GBASE-T or
	   1000BASE-T. */
	IXGBE_PHY_TYPE_COPPER_OTHER = 9,
	IXGBE_PHY_TYPE_ID_0043A400 = 10,
	/* The number 11 is not used; the values are explicit, so a new entry does not shift the
	   others. */
	IXGBE_PHY_TYPE_NL = 12,
	IXGBE_PHY_TYPE_SFP_PASSIVE_OUI_004076 = 13,
	IXGBE_PHY_TYPE_SFP_PASSIVE_OTHER = 14,
	IXGBE_PHY_TYPE_SFP_ACTIVE_OTHER = 15,
	IXGBE_PHY_TYPE_SFP_OUI_00176A = 16,
	IXGBE_PHY_TYPE_SFP_OUI_009065 = 17,
	IXGBE_PHY_TYPE_SFP_ACTIVE_OUI_009065 = 18,
	IXGBE_PHY_TYPE_SFP_OTHER = 19,
	IXGBE_PHY_TYPE_SFP_MAKER = 20,
	IXGBE_PHY_TYPE_QSFP_PASSIVE = 21,
	IXGBE_PHY_TYPE_QSFP_ACTIVE = 22,
	IXGBE_PHY_TYPE_QSFP_MAKER = 23,
	IXGBE_PHY_TYPE_QSFP_OTHER = 24,
	IXGBE_PHY_TYPE_SFP_UNSUPPORTED = 25,
	IXGBE_PHY_TYPE_SGMII = 26,
	IXGBE_PHY_TYPE_FW = 27,
	/* The last resort of identification: the id is not in the table and neither copper ability was
	   seen. */
	IXGBE_PHY_TYPE_GENERIC = 28,
};

/* Module types (phy.sfp_type); pairs are port 0, other ports. */
enum ixgbe_sfp_type : u32 {
	/* Zero is a real module type here, unlike in the PHY types, so a cleared field does not mean
	   unknown; ixgbe_init_phy_ops_generic sets IXGBE_SFP_TYPE_UNKNOWN explicitly. */
	IXGBE_SFP_TYPE_DA_CU = 0,
	IXGBE_SFP_TYPE_SR = 1,
	IXGBE_SFP_TYPE_LR = 2,
	/* From here to 14 the types come in pairs, the port 0 one odd and its partner one higher, as 5
	   and 6 for SRLR. Keep both the order and the spacing when adding a pair. */
	IXGBE_SFP_TYPE_DA_CU_PORT0 = 3,
	IXGBE_SFP_TYPE_DA_CU_PORT1 = 4,
	IXGBE_SFP_TYPE_SRLR_PORT0 = 5,
	IXGBE_SFP_TYPE_SRLR_PORT1 = 6,
	IXGBE_SFP_TYPE_DA_ACTIVE_PORT0 = 7,
	IXGBE_SFP_TYPE_DA_ACTIVE_PORT1 = 8,
	IXGBE_SFP_TYPE_1G_CU_PORT0 = 9,
	IXGBE_SFP_TYPE_1G_CU_PORT1 = 10,
	IXGBE_SFP_TYPE_1G_SX_PORT0 = 11,
	IXGBE_SFP_TYPE_1G_SX_PORT1 = 12,
	IXGBE_SFP_TYPE_1G_LX_PORT0 = 13,
	IXGBE_SFP_TYPE_1G_LX_PORT1 = 14,
	/* This and the unknown value lie far above the module types, so neither can collide with a new
	   pair. */
	IXGBE_SFP_TYPE_NOT_PRESENT = 0xFFFE,
	IXGBE_SFP_TYPE_UNKNOWN = 0xFFFF,
};

/* Clause-45 device types. */
constexpr u32 IXGBE_MDIO_PHY_XS_DEV_TYPE = 0x4;
/* Holds the tnx link status, the firmware revisions and the low-power control. */
constexpr u32 IXGBE_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE = 0x1E;

/* Registers of those devices and their bits. */
constexpr u32 IXGBE_MDIO_PHY_ID_HIGH = 0x2;
/* The low four bits of this register are the revision and are masked out of the id. */
constexpr u32 IXGBE_MDIO_PHY_ID_LOW = 0x3;
constexpr u32 IXGBE_MDIO_PHY_SPEED_ABILITY = 0x4;
/* These ability bits are the PHY's own encoding and not link speed masks;
   ixgbe_get_copper_speeds_supported translates them. */
constexpr u16 IXGBE_MDIO_PHY_SPEED_10G = 0x0001;
constexpr u16 IXGBE_MDIO_PHY_SPEED_1G = 0x0010;
constexpr u16 IXGBE_MDIO_PHY_SPEED_100M = 0x0020;
/* Read both to type a PHY with an unlisted id and to report the physical layers of a copper PHY. */
constexpr u32 IXGBE_MDIO_PHY_EXT_ABILITY = 0xB;
constexpr u16 IXGBE_MDIO_PHY_10GBASET_ABILITY = 0x0004;
constexpr u16 IXGBE_MDIO_PHY_1000BASET_ABILITY = 0x0020;
constexpr u16 IXGBE_MDIO_PHY_100BASETX_ABILITY = 0x0080;
constexpr u32 IXGBE_TN_LASI_STATUS_REG = 0x9005;
constexpr u16 IXGBE_TN_LASI_STATUS_TEMP_ALARM = 0x0008;
constexpr u32 IXGBE_MDIO_GLOBAL_RES_PR_10 = 0xCC02;
constexpr u32 IXGBE_MDIO_PHY_XS_CONTROL = 0x0;
/* Set to start a reset; the PHY clears it when the reset is done, which is what the reset
   functions poll for. */
constexpr u16 IXGBE_MDIO_PHY_XS_RESET = 0x8000;
/* Shares address 0x0 with the XS control and the vendor control; only the device type passed along
   tells them apart, so register and device type must be kept together. */
constexpr u32 IXGBE_MDIO_AUTO_NEG_CONTROL = 0x0;
constexpr u16 IXGBE_MII_RESTART = 0x0200;
constexpr u32 IXGBE_MII_AUTONEG_ADVERTISE_REG = 0x10;
constexpr u16 IXGBE_MII_100BASE_T_ADVERTISE = 0x0100;
constexpr u16 IXGBE_MII_100BASE_T_ADVERTISE_HALF = 0x0080;
/* The tnx set-up advertises 1G through this register, while the generic one uses the vendor
   provision register. */
constexpr u32 IXGBE_MII_AUTONEG_XNP_TX_REG = 0x17;
constexpr u16 IXGBE_MII_1GBASE_T_ADVERTISE_XNP_TX = 0x4000;
constexpr u32 IXGBE_MII_10GBASE_T_AUTONEG_CTRL_REG = 0x20;
constexpr u16 IXGBE_MII_10GBASE_T_ADVERTISE = 0x1000;
/* Carries the 1G bit and, on X550, also the 2.5G and 5G bits, so it must be changed by
   read-modify-write. */
constexpr u32 IXGBE_MII_AUTONEG_VENDOR_PROVISION_1_REG = 0xC400;
constexpr u16 IXGBE_MII_1GBASE_T_ADVERTISE = 0x8000;
constexpr u16 IXGBE_MII_5GBASE_T_ADVERTISE = 0x0800;
constexpr u16 IXGBE_MII_2_5GBASE_T_ADVERTISE = 0x0400;
constexpr u32 IXGBE_MDIO_VENDOR_SPECIFIC_1_CONTROL = 0x0;
constexpr u16 IXGBE_MDIO_PHY_SET_LOW_POWER_MODE = 0x0800;
constexpr u32 IXGBE_MDIO_VENDOR_SPECIFIC_1_STATUS = 0x1;
/* The speed bit next to it is looked at only when this one is set; there, a set speed bit means 1G
   and a clear one 10G. */
constexpr u16 IXGBE_MDIO_VENDOR_SPECIFIC_1_LINK_STATUS = 0x0008;
constexpr u16 IXGBE_MDIO_VENDOR_SPECIFIC_1_SPEED_STATUS = 0x0010;
constexpr u32 IXGBE_TN_FW_REV = 0xB;
constexpr u32 IXGBE_PHY_FW_REV = 0x20;

/* PHY ids (identifier high << 16 | identifier low & 0xFFF0). */
constexpr u32 IXGBE_TN1010_PHY_ID = 0x00A19410;
constexpr u32 IXGBE_QT2022_PHY_ID = 0x0043A400;
constexpr u32 IXGBE_ATH_PHY_ID = 0x03429050;
constexpr u32 IXGBE_X540_PHY_ID = 0x01540200;
constexpr u32 IXGBE_X550_PHY_ID2 = 0x01540223;
constexpr u32 IXGBE_X550_PHY_ID3 = 0x01540221;
constexpr u32 IXGBE_X557_PHY_ID = 0x01540240;
constexpr u32 IXGBE_X557_PHY_ID2 = 0x01540250;
constexpr u32 IXGBE_M88E1500_E_PHY_ID = 0x01410DD0;
constexpr u32 IXGBE_M88E1543_E_PHY_ID = 0x01410EA0;

/* A clause-45 port address has five bits, so the scan covers 0 to 31. */
constexpr u32 IXGBE_MAX_PHY_ADDR = 32;

/* 10.140: PHY operations */
s32 ixgbe_init_phy_ops_generic(struct ixgbe_hw *hw);
/* Has a lasting effect: mdio_addr stays at the probed address even when the answer is false. */
bool ixgbe_validate_phy_addr(struct ixgbe_hw *hw, u32 phy_addr);
u32 ixgbe_get_phy_type_from_id(u32 phy_id);
/* Gives no sign of failure; ixgbe_identify_phy_generic is the call that reports one. */
void ixgbe_get_phy_id(struct ixgbe_hw *hw);
s32 ixgbe_identify_phy_generic(struct ixgbe_hw *hw);
s32 ixgbe_reset_phy_generic(struct ixgbe_hw *hw);
s32 ixgbe_reset_phy_nl(struct ixgbe_hw *hw);
/* The _mdi pair takes no lock; call it with the PHY semaphore held or use the generic pair, which
   acquires and releases it around the access. */
s32 ixgbe_read_phy_reg_mdi(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u16 *phy_data);
s32 ixgbe_write_phy_reg_mdi(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u16 phy_data);
s32 ixgbe_read_phy_reg_generic(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u16 *phy_data);
s32 ixgbe_write_phy_reg_generic(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u16 phy_data);
s32 ixgbe_setup_phy_link_generic(struct ixgbe_hw *hw);
/* The wait argument is ignored: the call returns without waiting for the negotiation to finish. */
s32 ixgbe_setup_phy_link_speed_generic(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait_to_complete);
s32 ixgbe_get_copper_link_capabilities_generic(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *autoneg);
s32 ixgbe_check_phy_link_tnx(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *link_up);
s32 ixgbe_setup_phy_link_tnx(struct ixgbe_hw *hw);
s32 ixgbe_get_phy_firmware_version_tnx(struct ixgbe_hw *hw, u16 *firmware_version);
s32 ixgbe_get_phy_firmware_version_generic(struct ixgbe_hw *hw, u16 *firmware_version);
s32 ixgbe_tn_check_overtemp(struct ixgbe_hw *hw);
/* A power-down may be skipped for the sake of management and still return OK. */
s32 ixgbe_set_copper_phy_power(struct ixgbe_hw *hw, bool on);
/* A copper PHY's physical layers from its extended abilities (1.0xB):
 * 10GBASE-T, 1000BASE-T, 100BASE-TX. */
u64 ixgbe_get_copper_physical_layer(struct ixgbe_hw *hw);
/* True while management vetoes a PHY reset; check it before anything that would drop the link. */
bool ixgbe_check_reset_blocked(struct ixgbe_hw *hw);

/* 10.141: I2C bus and modules */
s32 ixgbe_read_i2c_byte_generic(struct ixgbe_hw *hw, u8 byte_offset, u8 dev_addr, u8 *data);
s32 ixgbe_read_i2c_byte_generic_unlocked(struct ixgbe_hw *hw, u8 byte_offset, u8 dev_addr, u8 *data);
s32 ixgbe_write_i2c_byte_generic(struct ixgbe_hw *hw, u8 byte_offset, u8 dev_addr, u8 data);
s32 ixgbe_write_i2c_byte_generic_unlocked(struct ixgbe_hw *hw, u8 byte_offset, u8 dev_addr, u8 data);
s32 ixgbe_read_i2c_combined_generic_int(struct ixgbe_hw *hw, u8 addr, u16 reg, u16 *val, bool lock);
s32 ixgbe_write_i2c_combined_generic_int(struct ixgbe_hw *hw, u8 addr, u16 reg, u16 val, bool lock);
s32 ixgbe_read_i2c_eeprom_generic(struct ixgbe_hw *hw, u8 byte_offset, u8 *eeprom_data);
s32 ixgbe_read_i2c_sff8472_generic(struct ixgbe_hw *hw, u8 byte_offset, u8 *sff8472_data);
s32 ixgbe_write_i2c_eeprom_generic(struct ixgbe_hw *hw, u8 byte_offset, u8 eeprom_data);
void ixgbe_i2c_bus_clear(struct ixgbe_hw *hw);
void ixgbe_i2c_start(struct ixgbe_hw *hw);
void ixgbe_i2c_stop(struct ixgbe_hw *hw);
s32 ixgbe_clock_out_i2c_byte(struct ixgbe_hw *hw, u8 data);
s32 ixgbe_clock_in_i2c_byte(struct ixgbe_hw *hw, u8 *data);
s32 ixgbe_clock_out_i2c_bit(struct ixgbe_hw *hw, bool data);
s32 ixgbe_get_i2c_ack(struct ixgbe_hw *hw);
s32 ixgbe_set_i2c_data(struct ixgbe_hw *hw, u32 *i2cctl, bool data);
s32 ixgbe_identify_module_generic(struct ixgbe_hw *hw);
s32 ixgbe_identify_sfp_module_generic(struct ixgbe_hw *hw);
s32 ixgbe_identify_qsfp_module_generic(struct ixgbe_hw *hw);
u64 ixgbe_get_supported_phy_sfp_layer_generic(struct ixgbe_hw *hw);
/* ixgbe_reset_phy_nl uses the data offset as the address of the script's head word and starts
   executing at the word after it. */
s32 ixgbe_get_sfp_init_sequence_offsets(struct ixgbe_hw *hw, u16 *list_offset, u16 *data_offset);

/* The NIC maker's own vendor OUI, as modules store it (bytes 37-39 or 0xA5-0xA7). */
constexpr u32 IXGBE_SFF_VENDOR_OUI_MAKER = 0x4B4F56;

#endif /* IXGBE_PHY_H */
