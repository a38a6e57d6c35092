/*
 * The entry points of the 10 GbE hardware layer: MAC-type detection, the
 * shared-code set-up and the dispatchers that call a slot of the five
 * operation tables or answer for an empty one. Dispatchers narrow their
 * arguments to the slot's widths and never log.
 */
#ifndef IXGBE_API_H
#define IXGBE_API_H

#include "ixgbe_hw.h"

/* The first call on a new hw, whose vendor and device ids must already be set. A detection failure
   alone is not reported; the returned status is that of the set-up chosen by mac.type. */
s32 ixgbe_init_shared_code(struct ixgbe_hw *hw);
/* Called by ixgbe_init_shared_code, and usable alone when only the type is wanted, since it fills
   no operation table. */
s32 ixgbe_set_mac_type(struct ixgbe_hw *hw);

/* MAC-type set-ups. Until a MAC type's own set-up is built, its entry
 * runs the generic one alone, so the generic layer can be driven. */
s32 ixgbe_init_ops_82598(struct ixgbe_hw *hw);
/* A set-up that builds on ixgbe_init_ops_generic must run it first and override slots afterwards,
   because the generic one overwrites the slots it knows, some of them with null. */
s32 ixgbe_init_ops_82599(struct ixgbe_hw *hw);
s32 ixgbe_init_ops_X540(struct ixgbe_hw *hw);
s32 ixgbe_init_ops_X550(struct ixgbe_hw *hw);
s32 ixgbe_init_ops_X550EM_x(struct ixgbe_hw *hw);
s32 ixgbe_init_ops_X550EM_a(struct ixgbe_hw *hw);
/* One entry serves all five VF types. */
s32 ixgbe_init_ops_vf(struct ixgbe_hw *hw);

/* MAC table */
s32 ixgbe_init_hw(struct ixgbe_hw *hw);
s32 ixgbe_reset_hw(struct ixgbe_hw *hw);
s32 ixgbe_start_hw(struct ixgbe_hw *hw);
s32 ixgbe_clear_hw_cntrs(struct ixgbe_hw *hw);
void ixgbe_enable_relaxed_ordering(struct ixgbe_hw *hw);
/* Never yields an error code: IXGBE_MEDIA_UNKNOWN also covers the empty slot. */
enum ixgbe_media_type ixgbe_get_media_type(struct ixgbe_hw *hw);
u64 ixgbe_get_supported_physical_layer(struct ixgbe_hw *hw);
s32 ixgbe_get_mac_addr(struct ixgbe_hw *hw, u8 *mac_addr);
/* Needs room for six bytes. The generic implementation reports a missing address as six 0xFF bytes
   with a success status, so the bytes have to be checked too. */
s32 ixgbe_get_san_mac_addr(struct ixgbe_hw *hw, u8 *san_mac_addr);
s32 ixgbe_set_san_mac_addr(struct ixgbe_hw *hw, u8 *san_mac_addr);
s32 ixgbe_get_device_caps(struct ixgbe_hw *hw, u16 *device_caps);
/* The generic implementation sets both prefixes to 0xFFFF when the EEPROM has none, and still
   returns success. */
s32 ixgbe_get_wwn_prefix(struct ixgbe_hw *hw, u16 *wwnn_prefix, u16 *wwpn_prefix);
/* With the generic implementation, *bs is 1 for enabled, 0 for disabled and 0xFFFF for unknown. */
s32 ixgbe_get_fcoe_boot_status(struct ixgbe_hw *hw, u16 *bs);
/* The generic implementation returns success even when bus requests fail to drain; it records that
   in mac.mac_flags for the next reset. */
s32 ixgbe_stop_adapter(struct ixgbe_hw *hw);
s32 ixgbe_get_bus_info(struct ixgbe_hw *hw);
s32 ixgbe_read_analog_reg8(struct ixgbe_hw *hw, u32 reg, u8 *val);
s32 ixgbe_write_analog_reg8(struct ixgbe_hw *hw, u32 reg, u32 val);
/* The generic implementation looks only at the receive-enable bit of regval and ignores the
   others. */
s32 ixgbe_enable_rx_dma(struct ixgbe_hw *hw, u32 regval);
s32 ixgbe_disable_sec_rx_path(struct ixgbe_hw *hw);
s32 ixgbe_enable_sec_rx_path(struct ixgbe_hw *hw);
s32 ixgbe_acquire_swfw_semaphore(struct ixgbe_hw *hw, u32 mask);
void ixgbe_release_swfw_semaphore(struct ixgbe_hw *hw, u32 mask);
void ixgbe_init_swfw_semaphore(struct ixgbe_hw *hw);
void ixgbe_disable_tx_laser(struct ixgbe_hw *hw);
void ixgbe_enable_tx_laser(struct ixgbe_hw *hw);
void ixgbe_flap_tx_laser(struct ixgbe_hw *hw);
s32 ixgbe_setup_link(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait_to_complete);
s32 ixgbe_setup_mac_link(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait_to_complete);
s32 ixgbe_check_link(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *link_up, bool link_up_wait_to_complete);
s32 ixgbe_get_link_capabilities(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *autoneg);
void ixgbe_set_rate_select_speed(struct ixgbe_hw *hw, ixgbe_link_speed speed);
/* The generic LED functions accept an index from 0 to 3 and answer IXGBE_STATUS_PARAM for a larger
   one. */
s32 ixgbe_led_on(struct ixgbe_hw *hw, u32 index);
s32 ixgbe_led_off(struct ixgbe_hw *hw, u32 index);
/* The generic version may force the link up to make the blinking visible, so it must be followed
   by ixgbe_blink_led_stop, which takes that back. */
s32 ixgbe_blink_led_start(struct ixgbe_hw *hw, u32 index);
s32 ixgbe_blink_led_stop(struct ixgbe_hw *hw, u32 index);
/* enable_addr is passed as the register flag, such as IXGBE_RAH_AV, and not as a plain 1. */
s32 ixgbe_set_rar(struct ixgbe_hw *hw, u32 index, u8 *addr, u32 vmdq, u32 enable_addr);
s32 ixgbe_clear_rar(struct ixgbe_hw *hw, u32 index);
s32 ixgbe_insert_mac_addr(struct ixgbe_hw *hw, u8 *addr, u32 vmdq);
s32 ixgbe_set_vmdq(struct ixgbe_hw *hw, u32 rar, u32 vmdq);
s32 ixgbe_set_vmdq_san_mac(struct ixgbe_hw *hw, u32 vmdq);
s32 ixgbe_clear_vmdq(struct ixgbe_hw *hw, u32 rar, u32 vmdq);
s32 ixgbe_init_rx_addrs(struct ixgbe_hw *hw);
s32 ixgbe_update_uc_addr_list(struct ixgbe_hw *hw, u8 *addr_list, u32 addr_count, ixgbe_mc_addr_itr func);
/* The clear argument is passed on as given; its effect is up to the slot. */
s32 ixgbe_update_mc_addr_list(struct ixgbe_hw *hw, u8 *mc_addr_list, u32 mc_addr_count,
			      ixgbe_mc_addr_itr func, bool clear);
s32 ixgbe_enable_mc(struct ixgbe_hw *hw);
s32 ixgbe_disable_mc(struct ixgbe_hw *hw);
s32 ixgbe_clear_vfta(struct ixgbe_hw *hw);
s32 ixgbe_set_vfta(struct ixgbe_hw *hw, u32 vlan, u32 vind, bool vlan_on, bool vlvf_bypass);
s32 ixgbe_set_vlvf(struct ixgbe_hw *hw, u32 vlan, u32 vind, bool vlan_on, u32 *vfta_delta, u32 vfta,
		   bool vlvf_bypass);
s32 ixgbe_init_uta_tables(struct ixgbe_hw *hw);
s32 ixgbe_fc_enable(struct ixgbe_hw *hw);
s32 ixgbe_setup_fc(struct ixgbe_hw *hw);
/* The version parts are declared u32 but only their low eight bits are passed on. */
s32 ixgbe_set_fw_drv_ver(struct ixgbe_hw *hw, u32 maj, u32 min, u32 build, u32 ver, u32 len,
			 const char *driver_ver);
s32 ixgbe_get_thermal_sensor_data(struct ixgbe_hw *hw);
s32 ixgbe_init_thermal_sensor_thresh(struct ixgbe_hw *hw);
void ixgbe_dcb_get_rtrup2tc(struct ixgbe_hw *hw, u8 *map);
/* The generic pair saves and restores the transmit loopback state in mac.lb_was_enabled, so a
   disable should be undone through ixgbe_enable_rx and not by writing the register. */
void ixgbe_disable_rx(struct ixgbe_hw *hw);
void ixgbe_enable_rx(struct ixgbe_hw *hw);
void ixgbe_set_source_address_pruning(struct ixgbe_hw *hw, bool enable, unsigned int pool);
void ixgbe_set_ethertype_anti_spoofing(struct ixgbe_hw *hw, bool enable, int vf);
s32 ixgbe_dmac_update_tcs(struct ixgbe_hw *hw);
s32 ixgbe_dmac_config_tcs(struct ixgbe_hw *hw);
s32 ixgbe_dmac_config(struct ixgbe_hw *hw);
s32 ixgbe_setup_eee(struct ixgbe_hw *hw, bool enable_eee);
s32 ixgbe_read_iosf_sb_reg(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u32 *phy_data);
s32 ixgbe_write_iosf_sb_reg(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u32 phy_data);
void ixgbe_disable_mdd(struct ixgbe_hw *hw);
void ixgbe_enable_mdd(struct ixgbe_hw *hw);
void ixgbe_mdd_event(struct ixgbe_hw *hw, u32 *vf_bitmap);
void ixgbe_restore_mdd_vf(struct ixgbe_hw *hw, u32 vf);

/* PHY table */
s32 ixgbe_identify_phy(struct ixgbe_hw *hw);
/* Identifies the PHY first if needed, and answers IXGBE_STATUS_PHY when that fails. */
s32 ixgbe_reset_phy(struct ixgbe_hw *hw);
/* The first access on an unidentified PHY runs the identification as a side effect. */
s32 ixgbe_read_phy_reg(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u16 *phy_data);
s32 ixgbe_write_phy_reg(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u16 phy_data);
s32 ixgbe_setup_phy_link(struct ixgbe_hw *hw);
/* Returns IXGBE_STATUS_OK, not IXGBE_STATUS_NOT_IMPLEMENTED, for an empty slot. */
s32 ixgbe_setup_internal_phy(struct ixgbe_hw *hw);
s32 ixgbe_setup_phy_link_speed(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait_to_complete);
s32 ixgbe_check_phy_link(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *link_up);
s32 ixgbe_get_phy_firmware_version(struct ixgbe_hw *hw, u16 *firmware_version);
/* Offset and address are u32 for convenience; values above 0xFF lose their upper bits. */
s32 ixgbe_read_i2c_byte(struct ixgbe_hw *hw, u32 byte_offset, u32 dev_addr, u8 *data);
s32 ixgbe_write_i2c_byte(struct ixgbe_hw *hw, u32 byte_offset, u32 dev_addr, u32 data);
s32 ixgbe_read_i2c_eeprom(struct ixgbe_hw *hw, u32 byte_offset, u8 *eeprom_data);
s32 ixgbe_write_i2c_eeprom(struct ixgbe_hw *hw, u32 byte_offset, u32 eeprom_data);
s32 ixgbe_set_phy_power(struct ixgbe_hw *hw, bool on);
s32 ixgbe_enter_lplu(struct ixgbe_hw *hw);
s32 ixgbe_handle_lasi(struct ixgbe_hw *hw);
s32 ixgbe_read_i2c_byte_unlocked(struct ixgbe_hw *hw, u32 byte_offset, u32 dev_addr, u8 *data);
s32 ixgbe_write_i2c_byte_unlocked(struct ixgbe_hw *hw, u32 byte_offset, u32 dev_addr, u32 data);

/* Link-device table */
s32 ixgbe_read_link(struct ixgbe_hw *hw, u32 addr, u32 reg, u16 *val);
s32 ixgbe_read_link_unlocked(struct ixgbe_hw *hw, u32 addr, u32 reg, u16 *val);
s32 ixgbe_write_link(struct ixgbe_hw *hw, u32 addr, u32 reg, u32 val);
s32 ixgbe_write_link_unlocked(struct ixgbe_hw *hw, u32 addr, u32 reg, u32 val);

/* EEPROM table */
s32 ixgbe_init_eeprom_params(struct ixgbe_hw *hw);
s32 ixgbe_read_eeprom(struct ixgbe_hw *hw, u32 offset, u16 *data);
/* Offset and count are in 16-bit words, and data must have room for that many words. */
s32 ixgbe_read_eeprom_buffer(struct ixgbe_hw *hw, u32 offset, u32 words, u16 *data);
s32 ixgbe_write_eeprom(struct ixgbe_hw *hw, u32 offset, u32 data);
s32 ixgbe_write_eeprom_buffer(struct ixgbe_hw *hw, u32 offset, u32 words, u16 *data);
s32 ixgbe_validate_eeprom_checksum(struct ixgbe_hw *hw, u16 *checksum_val);
s32 ixgbe_update_eeprom_checksum(struct ixgbe_hw *hw);

/* Direct accessors */
u32 ixgbe_get_num_of_tx_queues(struct ixgbe_hw *hw);
u32 ixgbe_get_num_of_rx_queues(struct ixgbe_hw *hw);
/* Gives the receive address entries available for general use, without one reserved for the
   storage address. */
u32 ixgbe_get_num_rx_addrs(struct ixgbe_hw *hw);
/* pba_num_size is the size of the buffer at pba_num. */
s32 ixgbe_read_pba_string(struct ixgbe_hw *hw, u8 *pba_num, u32 pba_num_size);
s32 ixgbe_read_pba_num(struct ixgbe_hw *hw, u32 *pba_num);

#endif /* IXGBE_API_H */
