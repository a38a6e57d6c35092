/*
 * The 82575 family's MAC and PHY set-up: 82575, 82576, 82580, i350 and
 * i354 (the i210 and i211 reuse it). Media from the link mode (internal
 * copper, SGMII, serdes or an SFP module), reset, init and link.
 *
 *   e1000_init_function_pointers_82575(&hw);   // via e1000_setup_init_funcs
 *   e1000_vmdq_set_anti_spoofing_pf(&hw, true, pf_pool);
 */
#ifndef E1000_82575_H
#define E1000_82575_H

#include "e1000_hw.h"

void e1000_init_function_pointers_82575(struct e1000_hw *hw);
s32 e1000_init_mac_params_82575(struct e1000_hw *hw);
s32 e1000_init_phy_params_82575(struct e1000_hw *hw);
s32 e1000_reset_hw_82575(struct e1000_hw *hw);
s32 e1000_reset_hw_82580(struct e1000_hw *hw);
s32 e1000_init_hw_82575(struct e1000_hw *hw);
s32 e1000_setup_copper_link_82575(struct e1000_hw *hw);
s32 e1000_setup_serdes_link_82575(struct e1000_hw *hw);
s32 e1000_check_for_link_82575(struct e1000_hw *hw);
/* Copper/fiber media-swap PHYs: the port with link decides; register errors returned. */
s32 e1000_check_for_link_media_swap(struct e1000_hw *hw);
s32 e1000_get_link_up_info_82575(struct e1000_hw *hw, u16 *speed, u16 *duplex);
void e1000_power_up_serdes_link_82575(struct e1000_hw *hw);
void e1000_shutdown_serdes_link_82575(struct e1000_hw *hw);
void e1000_config_collision_dist_82575(struct e1000_hw *hw);
s32 e1000_read_mac_addr_82575(struct e1000_hw *hw);
void e1000_clear_hw_cntrs_82575(struct e1000_hw *hw);
void e1000_clear_vfta_i350(struct e1000_hw *hw);
void e1000_write_vfta_i350(struct e1000_hw *hw, u32 offset, u32 value);
void e1000_vmdq_set_anti_spoofing_pf(struct e1000_hw *hw, bool enable, int pf);
void e1000_vmdq_set_loopback_pf(struct e1000_hw *hw, bool enable);
void e1000_vmdq_set_replication_pf(struct e1000_hw *hw, bool enable);
void e1000_rx_fifo_flush_82575(struct e1000_hw *hw);
/* Receive packet-buffer size of a size code; 0 for codes above 10. */
u16 e1000_rxpbs_adjust_82580(u32 data);
s32 e1000_set_eee_i350(struct e1000_hw *hw, bool adv1g, bool adv100m);
/* EEE of the i354's M88E1543/M88E1512 copper PHYs (0 for other PHYs);
 * PHY errors returned at once. */
s32 e1000_set_eee_i354(struct e1000_hw *hw, bool adv1g, bool adv100m);
s32 e1000_get_eee_status_i354(struct e1000_hw *hw, bool *status);

/* PHY */
s32 e1000_acquire_phy_82575(struct e1000_hw *hw);
void e1000_release_phy_82575(struct e1000_hw *hw);
s32 e1000_read_phy_reg_82580(struct e1000_hw *hw, u32 offset, u16 *data);
s32 e1000_write_phy_reg_82580(struct e1000_hw *hw, u32 offset, u16 data);
s32 e1000_get_cfg_done_82575(struct e1000_hw *hw);
void e1000_power_down_phy_copper_82575(struct e1000_hw *hw);
s32 e1000_set_d0_lplu_state_82580(struct e1000_hw *hw, bool active);
s32 e1000_set_d3_lplu_state_82580(struct e1000_hw *hw, bool active);
/* Register index, then value: the first write error, or the commit's. */
s32 e1000_initialize_M88E1512_phy(struct e1000_hw *hw);
s32 e1000_initialize_M88E1543_phy(struct e1000_hw *hw);
/* An I2C-managed SGMII PHY's registers 0-255; E1000_ERR_PARAM above,
 * without taking the semaphore. */
s32 e1000_read_phy_reg_sgmii_82575(struct e1000_hw *hw, u32 offset, u16 *data);
s32 e1000_write_phy_reg_sgmii_82575(struct e1000_hw *hw, u32 offset, u16 data);
s32 e1000_phy_hw_reset_sgmii_82575(struct e1000_hw *hw);
s32 e1000_set_d0_lplu_state_82575(struct e1000_hw *hw, bool active);
s32 e1000_read_emi_reg(struct e1000_hw *hw, u16 addr, u16 *data);

/* Bit-banged I2C on I2C_PARAMS (the SFP module and external PHY). The byte
 * routines hold the PHY 0 resource: E1000_ERR_SWFW_SYNC when it is not
 * obtained, E1000_ERR_I2C (positive) for a bus failure. */
s32 e1000_read_i2c_byte_generic(struct e1000_hw *hw, u8 byte_offset, u8 dev_addr, u8 *data);
s32 e1000_write_i2c_byte_generic(struct e1000_hw *hw, u8 byte_offset, u8 dev_addr, u8 data);
void e1000_i2c_start(struct e1000_hw *hw);
void e1000_i2c_stop(struct e1000_hw *hw);
void e1000_i2c_bus_clear(struct e1000_hw *hw);
s32 e1000_clock_out_i2c_byte(struct e1000_hw *hw, u8 data);
s32 e1000_get_i2c_ack(struct e1000_hw *hw);
void e1000_set_i2c_bb(struct e1000_hw *hw);

#endif /* E1000_82575_H */
