/*
 * The 10 GbE hardware layer's record: one ixgbe_hw per port, zero at
 * allocation, embedded at the start of the port's private data. It holds
 * the five operation tables that the MAC type's set-up fills (MAC, PHY,
 * external link device, EEPROM, mailbox), the state those operations keep,
 * the enumerations whose numbers the code compares by order, and the
 * status codes every operation returns.
 *
 *   ixgbe_hw
 *   +-- reg_base ........ BAR 0, set by the probe
 *   +-- mac ............. ops[83], type, addresses, table sizes, flags
 *   +-- addr_filter ..... receive-address and multicast bookkeeping
 *   +-- fc .............. flow-control settings (driver) and result (fc_autoneg)
 *   +-- phy ............. ops[25], PHY/module identity and speeds
 *   +-- link ............ ops[4] of the external link device
 *   +-- eeprom .......... ops[8], geometry learned at the first access
 *   +-- bus ............. PCIe identity, function and LAN id
 *   +-- mbx ............. ops[8], mailbox counters
 *   +-- mvals ........... per-MAC-type register table
 *   +-- ids and flags
 *
 * Everything is written by the thread that configures the port and read by
 * it and by the interrupt thread; the layer takes no lock of its own.
 */
#ifndef IXGBE_HW_H
#define IXGBE_HW_H

#include "ixgbe_osdep.h"
#include "ixgbe_regs.h"

/* Status codes: 0, the negative failures, and the empty-slot answer. They
 * are the layer's own numbering, not errno values; the port glue turns
 * them into errno values. */
constexpr s32 IXGBE_STATUS_OK = 0;
/* Test these against IXGBE_STATUS_OK or by name. The values have gaps (-6, -7 and -9, for example,
   are unused), so they cannot index a table of messages. */
constexpr s32 IXGBE_STATUS_EEPROM = (-1);
constexpr s32 IXGBE_STATUS_EEPROM_CHECKSUM = (-2);
constexpr s32 IXGBE_STATUS_PHY = (-3);
constexpr s32 IXGBE_STATUS_CONFIG = (-4);
constexpr s32 IXGBE_STATUS_PARAM = (-5);
constexpr s32 IXGBE_STATUS_LINK_SETUP = (-8);
constexpr s32 IXGBE_STATUS_INVALID_MAC_ADDR = (-10);
constexpr s32 IXGBE_STATUS_DEVICE_NOT_SUPPORTED = (-11);
constexpr s32 IXGBE_STATUS_INVALID_LINK_SETTINGS = (-13);
constexpr s32 IXGBE_STATUS_AUTONEG_NOT_COMPLETE = (-14);
constexpr s32 IXGBE_STATUS_RESET_FAILED = (-15);
constexpr s32 IXGBE_STATUS_SWFW_SYNC = (-16);
constexpr s32 IXGBE_STATUS_PHY_ADDR_INVALID = (-17);
constexpr s32 IXGBE_STATUS_I2C = (-18);
constexpr s32 IXGBE_STATUS_SFP_NOT_SUPPORTED = (-19);
constexpr s32 IXGBE_STATUS_SFP_NOT_PRESENT = (-20);
constexpr s32 IXGBE_STATUS_SFP_NO_INIT_SEQ = (-21);
constexpr s32 IXGBE_STATUS_NO_SAN_ADDR_PTR = (-22);
constexpr s32 IXGBE_STATUS_FDIR_REINIT_FAILED = (-23);
constexpr s32 IXGBE_STATUS_EEPROM_VERSION = (-24);
constexpr s32 IXGBE_STATUS_NO_SPACE = (-25);
constexpr s32 IXGBE_STATUS_OVERTEMP = (-26);
constexpr s32 IXGBE_STATUS_FC_NOT_NEGOTIATED = (-27);
constexpr s32 IXGBE_STATUS_SFP_SETUP_NOT_COMPLETE = (-30);
constexpr s32 IXGBE_STATUS_PBA_SECTION = (-31);
constexpr s32 IXGBE_STATUS_INVALID_ARGUMENT = (-32);
constexpr s32 IXGBE_STATUS_HOST_INTERFACE_COMMAND = (-33);
constexpr s32 IXGBE_STATUS_OUT_OF_MEM = (-34);
constexpr s32 IXGBE_STATUS_FEATURE_NOT_SUPPORTED = (-36);
constexpr s32 IXGBE_STATUS_FDIR_CMD_INCOMPLETE = (-38);
constexpr s32 IXGBE_STATUS_FW_RESP_INVALID = (-39);
constexpr s32 IXGBE_STATUS_TOKEN_RETRY = (-40);
constexpr s32 IXGBE_STATUS_MBX = (-100);
/* This is the one code above zero, the largest s32, so a test for "status < 0" lets it through. A
   caller that must notice an empty slot has to compare with this value or test for anything other
   than IXGBE_STATUS_OK. */
constexpr s32 IXGBE_STATUS_NOT_IMPLEMENTED = 0x7FFFFFFF;

/* The numbers are compared by order, so a new type cannot simply be slotted in. The test "type >=
   IXGBE_MAC_X550" in the I2C byte read takes in 6 and everything above it, including the VF types
   9 to 11, while X540 (4) and X540_VF (5) fall below it. */
enum ixgbe_mac_type : u32 {
	IXGBE_MAC_UNKNOWN = 0,
	IXGBE_MAC_82598 = 1,
	IXGBE_MAC_82599 = 2,
	IXGBE_MAC_82599_VF = 3,
	IXGBE_MAC_X540 = 4,
	IXGBE_MAC_X540_VF = 5,
	IXGBE_MAC_X550 = 6,
	IXGBE_MAC_X550EM_X = 7,
	IXGBE_MAC_X550EM_A = 8,
	IXGBE_MAC_X550_VF = 9,
	IXGBE_MAC_X550EM_X_VF = 10,
	IXGBE_MAC_X550EM_A_VF = 11,
};

/* Module identification acts on two of these values: FIBER leads to the SFP reader and FIBER_QSFP
   to the QSFP reader. Any other value, FIBER_ALT included, is reported there as a port without a
   module. */
enum ixgbe_media_type : u32 {
	IXGBE_MEDIA_UNKNOWN = 0,
	IXGBE_MEDIA_FIBER = 1,
	IXGBE_MEDIA_FIBER_QSFP = 2,
	IXGBE_MEDIA_FIBER_ALT = 3,
	IXGBE_MEDIA_COPPER = 4,
	IXGBE_MEDIA_BACKPLANE = 5,
	IXGBE_MEDIA_CX4 = 6,
};

/* The first four values also work as a two-bit set: RX_PAUSE (1) | TX_PAUSE (2) gives FULL (3).
   DEFAULT (4) lies outside that set, so it has to be handled by name before the bits are looked
   at. */
enum ixgbe_fc_mode : u32 {
	IXGBE_FC_NONE = 0,
	IXGBE_FC_RX_PAUSE = 1,
	IXGBE_FC_TX_PAUSE = 2,
	IXGBE_FC_FULL = 3,
	IXGBE_FC_DEFAULT = 4,
};

/* UNSET is 0 so that a freshly zeroed record reads as "not looked at yet". NONE is a separate
   answer, meaning the look was taken and nothing was found; the two must not be merged. */
enum ixgbe_eeprom_type : u32 {
	IXGBE_EEPROM_UNSET = 0,
	IXGBE_EEPROM_SPI = 1,
	IXGBE_EEPROM_FLASH = 2,
	IXGBE_EEPROM_NONE = 3,
};

/* The values jump from 0 to 3, so they should be compared by name and not used as array indexes. */
enum ixgbe_bus_type : u32 {
	IXGBE_BUS_TYPE_UNKNOWN = 0,
	IXGBE_BUS_TYPE_PCI_EXPRESS = 3,
	IXGBE_BUS_TYPE_INTERNAL = 4,
};

/* Physical layers (get_supported_physical_layer). */
constexpr u64 IXGBE_PHYSICAL_LAYER_UNKNOWN = 0;
/* Each layer is one bit, so several can be ORed into one answer; the module lookup in the I2C code
   returns a single bit. Bit 0x20 is not used here. The set needs more than 16 bits, since
   2500BASE_KX is 0x10000 and would be lost in a u16. */
constexpr u64 IXGBE_PHYSICAL_LAYER_10GBASE_T = 0x1;
constexpr u64 IXGBE_PHYSICAL_LAYER_1000BASE_T = 0x2;
constexpr u64 IXGBE_PHYSICAL_LAYER_100BASE_TX = 0x4;
constexpr u64 IXGBE_PHYSICAL_LAYER_SFP_PLUS_CU = 0x8;
constexpr u64 IXGBE_PHYSICAL_LAYER_10GBASE_LR = 0x10;
constexpr u64 IXGBE_PHYSICAL_LAYER_10GBASE_SR = 0x40;
constexpr u64 IXGBE_PHYSICAL_LAYER_10GBASE_KX4 = 0x80;
constexpr u64 IXGBE_PHYSICAL_LAYER_10GBASE_CX4 = 0x100;
constexpr u64 IXGBE_PHYSICAL_LAYER_1000BASE_KX = 0x200;
constexpr u64 IXGBE_PHYSICAL_LAYER_1000BASE_BX = 0x400;
constexpr u64 IXGBE_PHYSICAL_LAYER_10GBASE_KR = 0x800;
constexpr u64 IXGBE_PHYSICAL_LAYER_10GBASE_XAUI = 0x1000;
constexpr u64 IXGBE_PHYSICAL_LAYER_SFP_ACTIVE_DA = 0x2000;
constexpr u64 IXGBE_PHYSICAL_LAYER_1000BASE_SX = 0x4000;
constexpr u64 IXGBE_PHYSICAL_LAYER_10BASE_T = 0x8000;
constexpr u64 IXGBE_PHYSICAL_LAYER_2500BASE_KX = 0x10000;

/* Link speeds, a bit set. */
typedef u32 ixgbe_link_speed;
/* Speeds combine by OR: 1 Gb and 10 Gb together are 0x20 | 0x80 = 0xA0. The numbers do not rank
   the speeds, because 2.5 Gb (0x400) and 5 Gb (0x800) are larger than 10 Gb (0x80). Pick the
   fastest by testing bits in a chosen order, never by comparing values. */
constexpr ixgbe_link_speed IXGBE_LINK_SPEED_UNKNOWN = 0;
constexpr ixgbe_link_speed IXGBE_LINK_SPEED_10_FULL = 0x0002;
constexpr ixgbe_link_speed IXGBE_LINK_SPEED_100_FULL = 0x0008;
constexpr ixgbe_link_speed IXGBE_LINK_SPEED_1GB_FULL = 0x0020;
constexpr ixgbe_link_speed IXGBE_LINK_SPEED_10GB_FULL = 0x0080;
constexpr ixgbe_link_speed IXGBE_LINK_SPEED_2_5GB_FULL = 0x0400;
constexpr ixgbe_link_speed IXGBE_LINK_SPEED_5GB_FULL = 0x0800;

/* Indexes of the per-MAC-type register table. */
enum ixgbe_mvals_index : u32 {
	/* The part after IXGBE_MVALS_ is what callers write in the macro: IXGBE_MVALS(hw, I2CCTL)
	   pastes to IXGBE_MVALS_I2CCTL and reads element 23. Renaming an entry therefore breaks its
	   users at compile time, while renumbering one silently shifts every table that is filled by
	   position. */
	IXGBE_MVALS_EEC = 0,
	IXGBE_MVALS_FLA = 1,
	IXGBE_MVALS_GRC = 2,
	IXGBE_MVALS_SRAMREL = 3,
	IXGBE_MVALS_FUNC_STATUS = 4,
	IXGBE_MVALS_SW_SEMAPHORE = 5,
	IXGBE_MVALS_SWFW_SYNC = 6,
	IXGBE_MVALS_FW_STATUS = 7,
	IXGBE_MVALS_SDP0_GPIEN = 8,
	IXGBE_MVALS_SDP1_GPIEN = 9,
	IXGBE_MVALS_SDP2_GPIEN = 10,
	IXGBE_MVALS_EICR_GPI_SDP0 = 11,
	IXGBE_MVALS_EICR_GPI_SDP1 = 12,
	IXGBE_MVALS_EICR_GPI_SDP2 = 13,
	IXGBE_MVALS_CIAA = 14,
	IXGBE_MVALS_CIAD = 15,
	/* Entries 16 to 22 are bit masks inside the register whose offset is entry 23, so the eight
	   belong together and must describe the same MAC. */
	IXGBE_MVALS_I2C_CLK_IN = 16,
	IXGBE_MVALS_I2C_CLK_OUT = 17,
	IXGBE_MVALS_I2C_DATA_IN = 18,
	IXGBE_MVALS_I2C_DATA_OUT = 19,
	/* A mask of 0 here, as in the clock's counterpart and the bit-bang enable, means the MAC has
	   no such control. The I2C code ORs and clears a zero mask without effect and tests for it
	   where an extra register write would follow. */
	IXGBE_MVALS_I2C_DATA_OE_N_EN = 20,
	IXGBE_MVALS_I2C_BB_EN = 21,
	IXGBE_MVALS_I2C_CLK_OE_N_EN = 22,
	IXGBE_MVALS_I2CCTL = 23,
	/* Sizes the array in struct ixgbe_mvals. A new index goes before it and this number grows with
	   it; a table whose initializer is shorter gets zeros at the end, which for an offset would
	   mean register 0. */
	IXGBE_MVALS_IDX_LIMIT = 24,
};

/* A port does not copy its table: hw->mvals points to one of the constant tables below, which
   ports of the same kind can share. */
struct ixgbe_mvals {
	u32 mvals[IXGBE_MVALS_IDX_LIMIT];
};

extern const struct ixgbe_mvals ixgbe_mvals_base;
extern const struct ixgbe_mvals ixgbe_mvals_X540;
extern const struct ixgbe_mvals ixgbe_mvals_X550;
extern const struct ixgbe_mvals ixgbe_mvals_X550EM_x;
extern const struct ixgbe_mvals ixgbe_mvals_X550EM_a;

/* A register whose offset or bit moved between generations. */
#define IXGBE_MVALS(hw, index) ((hw)->mvals->mvals[IXGBE_MVALS_##index])

/* The operation tables take a pointer to the record that itself holds these tables by value, so
   the name has to be declared before them and the full definition has to come last. */
struct ixgbe_hw;

/* The list operations' address iterator: the next 6-byte address, the cursor advanced, its pool. */
typedef u8 *(*ixgbe_mc_addr_itr)(struct ixgbe_hw *hw, u8 **mc_addr_ptr, u32 *vmdq);

struct ixgbe_thermal_sensor {
	u8 temp;
	u8 location;
	u8 caution_thresh;
	u8 max_op_thresh;
};

struct ixgbe_dmac_cfg {
	u16 watchdog_timer;
	ixgbe_bool fcoe_enabled;
	u32 link_speed;
	u8 fcoe_tc;
	u8 num_tcs;
};

/* Part-number record of the raw PBA operations. */
struct ixgbe_pba_info {
	u16 word[2];
	u16 *pba_block;
};

/* A slot that set-up does not fill stays null from the zeroed allocation, so optional ones need a
   test before the call. SFP identification does this for set_lan_id; the I2C code calls the
   semaphore slots directly, so a MAC type that uses locked I2C must fill them. The void slots have
   no way to report a failure. */
struct ixgbe_mac_ops {
	s32 (*init_hw)(struct ixgbe_hw *);
	s32 (*reset_hw)(struct ixgbe_hw *);
	s32 (*start_hw)(struct ixgbe_hw *);
	s32 (*clear_hw_cntrs)(struct ixgbe_hw *);
	void (*enable_relaxed_ordering)(struct ixgbe_hw *);
	/* This slot and the next return their answer directly, leaving no room for a status code; the
	   value 0, UNKNOWN in both cases, is the only way to say that nothing could be determined. */
	enum ixgbe_media_type (*get_media_type)(struct ixgbe_hw *);
	u64 (*get_supported_physical_layer)(struct ixgbe_hw *);
	s32 (*get_mac_addr)(struct ixgbe_hw *, u8 *);
	s32 (*get_san_mac_addr)(struct ixgbe_hw *, u8 *);
	s32 (*set_san_mac_addr)(struct ixgbe_hw *, u8 *);
	s32 (*get_device_caps)(struct ixgbe_hw *, u16 *);
	s32 (*get_wwn_prefix)(struct ixgbe_hw *, u16 *, u16 *);
	s32 (*get_fcoe_boot_status)(struct ixgbe_hw *, u16 *);
	s32 (*stop_adapter)(struct ixgbe_hw *);
	s32 (*get_bus_info)(struct ixgbe_hw *);
	/* SFP and QSFP identification call this before they classify a module, because the module type
	   they store depends on bus.lan_id. */
	void (*set_lan_id)(struct ixgbe_hw *);
	s32 (*read_analog_reg8)(struct ixgbe_hw *, u32, u8 *);
	s32 (*write_analog_reg8)(struct ixgbe_hw *, u32, u8);
	s32 (*setup_sfp_modules)(struct ixgbe_hw *);
	s32 (*enable_rx_dma)(struct ixgbe_hw *, u32);
	s32 (*disable_sec_rx_path)(struct ixgbe_hw *);
	s32 (*enable_sec_rx_path)(struct ixgbe_hw *);
	/* Every successful acquire must be matched by a release with the same mask, on error paths
	   too. After a failed acquire the I2C code returns at once and does not call release. */
	s32 (*acquire_swfw_semaphore)(struct ixgbe_hw *, u32);
	void (*release_swfw_semaphore)(struct ixgbe_hw *, u32);
	void (*init_swfw_semaphore)(struct ixgbe_hw *);
	s32 (*prot_autoc_read)(struct ixgbe_hw *, bool *, u32 *);
	s32 (*prot_autoc_write)(struct ixgbe_hw *, u32, bool);
	s32 (*negotiate_api_version)(struct ixgbe_hw *, int);
	void (*disable_tx_laser)(struct ixgbe_hw *);
	void (*enable_tx_laser)(struct ixgbe_hw *);
	void (*flap_tx_laser)(struct ixgbe_hw *);
	s32 (*setup_link)(struct ixgbe_hw *, ixgbe_link_speed, bool);
	s32 (*setup_mac_link)(struct ixgbe_hw *, ixgbe_link_speed, bool);
	s32 (*check_link)(struct ixgbe_hw *, ixgbe_link_speed *, bool *, bool);
	s32 (*get_link_capabilities)(struct ixgbe_hw *, ixgbe_link_speed *, bool *);
	void (*set_rate_select_speed)(struct ixgbe_hw *, ixgbe_link_speed);
	void (*set_rxpba)(struct ixgbe_hw *, int, u32, int);
	s32 (*led_on)(struct ixgbe_hw *, u32);
	s32 (*led_off)(struct ixgbe_hw *, u32);
	s32 (*blink_led_start)(struct ixgbe_hw *, u32);
	s32 (*blink_led_stop)(struct ixgbe_hw *, u32);
	s32 (*init_led_link_act)(struct ixgbe_hw *);
	s32 (*set_rar)(struct ixgbe_hw *, u32, u8 *, u32, u32);
	s32 (*set_uc_addr)(struct ixgbe_hw *, u32, u8 *);
	s32 (*clear_rar)(struct ixgbe_hw *, u32);
	s32 (*insert_mac_addr)(struct ixgbe_hw *, u8 *, u32);
	s32 (*set_vmdq)(struct ixgbe_hw *, u32, u32);
	s32 (*set_vmdq_san_mac)(struct ixgbe_hw *, u32);
	s32 (*clear_vmdq)(struct ixgbe_hw *, u32, u32);
	s32 (*init_rx_addrs)(struct ixgbe_hw *);
	/* The list is passed as plain bytes together with an iterator that knows its layout. The
	   operation must fetch addresses through the iterator and not step by 6 itself, since the
	   driver may keep its addresses farther apart. */
	s32 (*update_uc_addr_list)(struct ixgbe_hw *, u8 *, u32, ixgbe_mc_addr_itr);
	s32 (*update_mc_addr_list)(struct ixgbe_hw *, u8 *, u32, ixgbe_mc_addr_itr, bool);
	s32 (*enable_mc)(struct ixgbe_hw *);
	s32 (*disable_mc)(struct ixgbe_hw *);
	s32 (*clear_vfta)(struct ixgbe_hw *);
	s32 (*set_vfta)(struct ixgbe_hw *, u32, u32, bool, bool);
	s32 (*set_vlvf)(struct ixgbe_hw *, u32, u32, bool, u32 *, u32, bool);
	s32 (*init_uta_tables)(struct ixgbe_hw *);
	void (*set_mac_anti_spoofing)(struct ixgbe_hw *, bool, int);
	void (*set_vlan_anti_spoofing)(struct ixgbe_hw *, bool, int);
	s32 (*update_xcast_mode)(struct ixgbe_hw *, int);
	s32 (*set_rlpml)(struct ixgbe_hw *, u16);
	s32 (*fc_enable)(struct ixgbe_hw *);
	s32 (*setup_fc)(struct ixgbe_hw *);
	void (*fc_autoneg)(struct ixgbe_hw *);
	s32 (*set_fw_drv_ver)(struct ixgbe_hw *, u8, u8, u8, u8, u16, const char *);
	s32 (*get_thermal_sensor_data)(struct ixgbe_hw *);
	s32 (*init_thermal_sensor_thresh)(struct ixgbe_hw *);
	void (*dcb_get_rtrup2tc)(struct ixgbe_hw *, u8 *);
	void (*disable_rx)(struct ixgbe_hw *);
	void (*enable_rx)(struct ixgbe_hw *);
	void (*set_source_address_pruning)(struct ixgbe_hw *, bool, unsigned int);
	void (*set_ethertype_anti_spoofing)(struct ixgbe_hw *, bool, int);
	s32 (*dmac_update_tcs)(struct ixgbe_hw *);
	s32 (*dmac_config_tcs)(struct ixgbe_hw *);
	s32 (*dmac_config)(struct ixgbe_hw *);
	s32 (*setup_eee)(struct ixgbe_hw *, bool);
	s32 (*read_iosf_sb_reg)(struct ixgbe_hw *, u32, u32, u32 *);
	s32 (*write_iosf_sb_reg)(struct ixgbe_hw *, u32, u32, u32);
	void (*disable_mdd)(struct ixgbe_hw *);
	void (*enable_mdd)(struct ixgbe_hw *);
	void (*mdd_event)(struct ixgbe_hw *, u32 *);
	void (*restore_mdd_vf)(struct ixgbe_hw *, u32);
};

/* The slots build on each other: the generic read_i2c_eeprom and read_i2c_sff8472 call
   read_i2c_byte through this table. Replacing the byte slot thus redirects module identification
   as well, with no change to the identification code. */
struct ixgbe_phy_ops {
	s32 (*identify_phy)(struct ixgbe_hw *);
	s32 (*identify_module)(struct ixgbe_hw *);
	s32 (*init_phy_ops)(struct ixgbe_hw *);
	s32 (*reset_phy)(struct ixgbe_hw *);
	s32 (*read_phy_reg)(struct ixgbe_hw *, u32, u32, u16 *);
	s32 (*write_phy_reg)(struct ixgbe_hw *, u32, u32, u16);
	s32 (*read_phy_reg_mdi)(struct ixgbe_hw *, u32, u32, u16 *);
	s32 (*write_phy_reg_mdi)(struct ixgbe_hw *, u32, u32, u16);
	s32 (*setup_phy_link)(struct ixgbe_hw *);
	s32 (*setup_internal_phy)(struct ixgbe_hw *);
	s32 (*setup_phy_link_speed)(struct ixgbe_hw *, ixgbe_link_speed, bool);
	s32 (*check_phy_link)(struct ixgbe_hw *, ixgbe_link_speed *, bool *);
	s32 (*get_phy_firmware_version)(struct ixgbe_hw *, u16 *);
	/* The two u8 arguments are the byte offset first and the device address second. Swapped
	   arguments still compile and address the wrong device. */
	s32 (*read_i2c_byte)(struct ixgbe_hw *, u8, u8, u8 *);
	s32 (*write_i2c_byte)(struct ixgbe_hw *, u8, u8, u8);
	s32 (*read_i2c_sff8472)(struct ixgbe_hw *, u8, u8 *);
	s32 (*read_i2c_eeprom)(struct ixgbe_hw *, u8, u8 *);
	s32 (*write_i2c_eeprom)(struct ixgbe_hw *, u8, u8);
	void (*i2c_bus_clear)(struct ixgbe_hw *);
	s32 (*check_overtemp)(struct ixgbe_hw *);
	s32 (*set_phy_power)(struct ixgbe_hw *, bool);
	s32 (*enter_lplu)(struct ixgbe_hw *);
	s32 (*handle_lasi)(struct ixgbe_hw *);
	/* For callers that already hold the software/firmware semaphore across several transfers. The
	   generic unlocked versions neither take nor release it, and they do not sleep between
	   retries. */
	s32 (*read_i2c_byte_unlocked)(struct ixgbe_hw *, u8, u8, u8 *);
	s32 (*write_i2c_byte_unlocked)(struct ixgbe_hw *, u8, u8, u8);
};

/* The slots have the shape of the combined 16-bit I2C transactions (address, register, value)
   without their lock flag; the locked and unlocked pairs stand in for that flag. */
struct ixgbe_link_ops {
	s32 (*read_link)(struct ixgbe_hw *, u8, u16, u16 *);
	s32 (*read_link_unlocked)(struct ixgbe_hw *, u8, u16, u16 *);
	s32 (*write_link)(struct ixgbe_hw *, u8, u16, u16);
	s32 (*write_link_unlocked)(struct ixgbe_hw *, u8, u16, u16);
};

/* Offsets are u16, so a walk through the EEPROM has to check its position before narrowing it. The
   init-sequence lookup keeps a u32 cursor for this reason: 0xFFFF + 1 would otherwise wrap to word
   0. */
struct ixgbe_eeprom_ops {
	s32 (*init_eeprom_params)(struct ixgbe_hw *);
	s32 (*read_eeprom)(struct ixgbe_hw *, u16, u16 *);
	s32 (*read_eeprom_buffer)(struct ixgbe_hw *, u16, u16, u16 *);
	s32 (*write_eeprom)(struct ixgbe_hw *, u16, u16);
	s32 (*write_eeprom_buffer)(struct ixgbe_hw *, u16, u16, u16 *);
	s32 (*validate_eeprom_checksum)(struct ixgbe_hw *, u16 *);
	s32 (*update_eeprom_checksum)(struct ixgbe_hw *);
	s32 (*calc_eeprom_checksum)(struct ixgbe_hw *);
};

struct ixgbe_mbx_ops {
	void (*init_mbx_params)(struct ixgbe_hw *);
	s32 (*read_mbx)(struct ixgbe_hw *, u32 *, u16, u16);
	s32 (*write_mbx)(struct ixgbe_hw *, u32 *, u16, u16);
	s32 (*read_posted_mbx)(struct ixgbe_hw *, u32 *, u16, u16);
	s32 (*write_posted_mbx)(struct ixgbe_hw *, u32 *, u16, u16);
	s32 (*check_for_msg)(struct ixgbe_hw *, u16);
	s32 (*check_for_ack)(struct ixgbe_hw *, u16);
	s32 (*check_for_rst)(struct ixgbe_hw *, u16);
};

struct ixgbe_hw_mac {
	struct ixgbe_mac_ops ops;
	enum ixgbe_mac_type type;
	u8 addr[6];
	u8 perm_addr[6];
	u8 san_addr[6];
	u16 wwnn_prefix;
	u16 wwpn_prefix;
	/* 128 words of 32 bits make 4096 bits, one for each 12-bit multicast hash. Hash 0xABC, for
	   example, falls in word 0xABC >> 5 = 85, bit 0xABC & 31 = 28. */
	u32 mc_table_shadow[128];
	s32 mc_filter_type;
	u32 mc_table_size;
	u32 vlan_table_size;
	u32 rar_count;
	u32 rar_used_top;
	u32 rx_pb_size;
	u32 max_tx_queues;
	u32 max_rx_queues;
	u32 saved_autoc;
	u32 saved_autoc2;
	u8 san_rar_index;
	ixgbe_bool need_link_check;
	u16 msix_count;
	ixgbe_bool mng_fw_valid;
	ixgbe_bool autoc_saved;
	ixgbe_bool laser_flap_pending;
	/* A bit set, so set, clear and test single bits with a mask and do not assign or compare the
	   whole byte. */
	u8 mac_flags;
	struct ixgbe_thermal_sensor thermal_sensors[IXGBE_MAX_SENSORS];
	ixgbe_bool thermal_support;
	struct ixgbe_dmac_cfg dmac;
	ixgbe_bool lb_was_enabled;
	u32 max_link_up_time;
	u8 led_link_act;
};

/* Bit 0 of mac_flags: the last PCIe-master disable timed out. */
constexpr u8 IXGBE_FLAGS_DOUBLE_RESET_REQUIRED = 0x01;

struct ixgbe_hw_addr_filter {
	u32 mc_addr_count;
	u32 rar_used;
	u32 mc_hash_count;
	u32 uc_overflow;
	ixgbe_bool user_promisc;
};

struct ixgbe_hw_fc {
	/* Both water-mark arrays are indexed by traffic class, so entry i of one belongs with entry i
	   of the other. */
	u32 high_water[IXGBE_DCB_MAX_TRAFFIC_CLASS];
	u32 low_water[IXGBE_DCB_MAX_TRAFFIC_CLASS];
	u16 pause_time;
	ixgbe_bool send_xon;
	ixgbe_bool strict_ieee;
	/* Phrased in the negative so that the zeroed record leaves autonegotiation on. The two fields
	   that follow are results, not settings: a wish for a certain mode belongs in requested_mode. */
	ixgbe_bool autoneg_disabled;
	ixgbe_bool autonegotiated;
	enum ixgbe_fc_mode current_mode;
	enum ixgbe_fc_mode requested_mode;
};

struct ixgbe_hw_phy {
	struct ixgbe_phy_ops ops;
	u32 type;
	u32 mdio_addr;
	/* For a pluggable module this holds the identifier byte read from its EEPROM (0x03 for SFP,
	   0x0D for QSFP+), not an MDIO identity. An absent module sets it to 0, except that the SFP
	   path leaves it alone for a PHY of type NL. */
	u32 id;
	/* Outside the 82598 types the value also encodes the port: the code for LAN 1 is the code for
	   LAN 0 plus one. Identification compares the new value with the old one, so overwriting this
	   field elsewhere changes whether set-up is requested. */
	u32 sfp_type;
	/* Identification raises this when the module type differs from the stored one and does not
	   lower it, so a pending request survives further identifications until the set-up side clears
	   it. */
	ixgbe_bool sfp_setup_needed;
	u32 revision;
	enum ixgbe_media_type media_type;
	/* The mask that the locked I2C transactions pass to both acquire and release. It must be set
	   before the first of them and must not change while one is running. */
	u32 semaphore_mask;
	ixgbe_bool reset_disabled;
	ixgbe_link_speed autoneg_advertised;
	ixgbe_link_speed speeds_supported;
	ixgbe_link_speed eee_speeds_supported;
	ixgbe_link_speed eee_speeds_advertised;
	u32 smart_speed;
	ixgbe_bool smart_speed_active;
	/* True when one module offers the same reach at both speeds: 1000BASE-SX with 10GBASE-SR, or
	   1000BASE-LX with 10GBASE-LR. It is worked out anew at each identification that gets as far
	   as classifying the module. */
	ixgbe_bool multispeed_fiber;
	ixgbe_bool reset_if_overtemp;
	ixgbe_bool qsfp_shared_i2c;
	u32 interface_select;
};

struct ixgbe_hw_link {
	struct ixgbe_link_ops ops;
	u8 addr;
};

struct ixgbe_hw_eeprom {
	struct ixgbe_eeprom_ops ops;
	enum ixgbe_eeprom_type type;
	u32 semaphore_delay_ms;
	u16 word_count;
	u16 address_bits;
	u16 page_words;
	u16 control_word_3;
};

struct ixgbe_hw_bus {
	u32 speed;
	u32 width;
	enum ixgbe_bus_type type;
	u16 func;
	/* Selects the port half of the SFP type codes: 0 takes the first code of a pair and any other
	   value takes the second. */
	u8 lan_id;
	u16 instance_id;
};

struct ixgbe_hw_mbx {
	struct ixgbe_mbx_ops ops;
	u32 tx_messages;
	u32 rx_messages;
	u32 ack_events;
	u32 request_events;
	u32 reset_events;
	s32 timeout;
	u32 poll_delay_us;
	u32 vf_saved_bits;
	/* A VF's request and its reply are one exchange (1 while one runs):
	 * the interrupt handler, which reads the PF's own messages, leaves the
	 * mailbox to it. */
	u32 vf_exchange;
	u16 size;
};

/* The sub-records are embedded by value, so zeroing this one structure clears all flags and
   counters and leaves all operation slots null. Set-up must have filled the tables before anything
   is called through them. */
struct ixgbe_hw {
	/* A byte pointer, so register offsets are added to it as byte counts. */
	u8 *reg_base;
	struct ixgbe_hw_mac mac;
	struct ixgbe_hw_addr_filter addr_filter;
	struct ixgbe_hw_fc fc;
	struct ixgbe_hw_phy phy;
	struct ixgbe_hw_link link;
	struct ixgbe_hw_eeprom eeprom;
	struct ixgbe_hw_bus bus;
	struct ixgbe_hw_mbx mbx;
	/* Null in a zeroed record. IXGBE_MVALS dereferences it without a test, so it has to be set
	   before the first register access that goes through the macro, including any I2C traffic. */
	const struct ixgbe_mvals *mvals;
	u16 device_id;
	u16 vendor_id;
	u8 revision_id;
	ixgbe_bool adapter_stopped;
	s32 api_version;
	ixgbe_bool full_reset_forced;
	/* Module identification compares this with 1 exactly; other nonzero values do not admit an
	   unsupported module. */
	ixgbe_bool allow_unsupported_sfp;
	ixgbe_bool wol_enabled;
	ixgbe_bool crosstalk_check;
};

constexpr u16 IXGBE_INTEL_VENDOR_ID = 0x8086;
/* 90 polls of 100 ms let a waiting check run for about 9 seconds. */
constexpr u32 IXGBE_LINK_UP_TIME = 90; /* 100 ms polls of a waiting link check */

#endif /* IXGBE_HW_H */
