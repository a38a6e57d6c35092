/*
 * PHY access and identification, link set-up and PHY status of the 1 GbE
 * layer. Families install these in `e1000_phy_operations` or call them
 * from their own operations; everything above the table calls the table.
 */
#ifndef E1000_PHY_H
#define E1000_PHY_H

#include "e1000_hw.h"

/* Null operations */
s32 e1000_null_read_reg(struct e1000_hw *hw, u32 offset, u16 *data);
s32 e1000_null_write_reg(struct e1000_hw *hw, u32 offset, u16 data);
s32 e1000_null_set_page(struct e1000_hw *hw, u16 data);
s32 e1000_null_lplu_state(struct e1000_hw *hw, bool active);
void e1000_null_phy_generic(struct e1000_hw *hw);
s32 e1000_read_i2c_byte_null(struct e1000_hw *hw, u8 byte_offset, u8 dev_addr, u8 *data);
s32 e1000_write_i2c_byte_null(struct e1000_hw *hw, u8 byte_offset, u8 dev_addr, u8 data);

/* Register access */
s32 e1000_read_phy_reg_mdic(struct e1000_hw *hw, u32 offset, u16 *data);
s32 e1000_write_phy_reg_mdic(struct e1000_hw *hw, u32 offset, u16 data);
s32 e1000_read_phy_reg_m88(struct e1000_hw *hw, u32 offset, u16 *data);
s32 e1000_write_phy_reg_m88(struct e1000_hw *hw, u32 offset, u16 data);
s32 e1000_set_page_igp(struct e1000_hw *hw, u16 page);
s32 e1000_read_phy_reg_igp(struct e1000_hw *hw, u32 offset, u16 *data);
s32 e1000_write_phy_reg_igp(struct e1000_hw *hw, u32 offset, u16 data);
s32 e1000_read_phy_reg_igp_locked(struct e1000_hw *hw, u32 offset, u16 *data);
s32 e1000_write_phy_reg_igp_locked(struct e1000_hw *hw, u32 offset, u16 data);
s32 e1000_read_kmrn_reg_generic(struct e1000_hw *hw, u32 offset, u16 *data);
s32 e1000_write_kmrn_reg_generic(struct e1000_hw *hw, u32 offset, u16 data);
s32 e1000_read_kmrn_reg_locked(struct e1000_hw *hw, u32 offset, u16 *data);
s32 e1000_write_kmrn_reg_locked(struct e1000_hw *hw, u32 offset, u16 data);
s32 e1000_read_kmrn_reg(struct e1000_hw *hw, u32 offset, u16 *data);
s32 e1000_write_kmrn_reg(struct e1000_hw *hw, u32 offset, u16 data);
s32 e1000_read_phy_reg_gs40g(struct e1000_hw *hw, u32 offset, u16 *data);
s32 e1000_write_phy_reg_gs40g(struct e1000_hw *hw, u32 offset, u16 data);
s32 e1000_read_phy_reg_i2c(struct e1000_hw *hw, u32 offset, u16 *data);
s32 e1000_write_phy_reg_i2c(struct e1000_hw *hw, u32 offset, u16 data);
s32 e1000_read_sfp_data_byte(struct e1000_hw *hw, u16 offset, u8 *data);
s32 e1000_write_sfp_data_byte(struct e1000_hw *hw, u16 offset, u8 data);

/* BM and HV paged access, the wake-up page, the mPHY window */
constexpr u32 MAX_PHY_MULTI_PAGE_REG_BM = 0xf;
s32 e1000_read_phy_reg_bm(struct e1000_hw *hw, u32 offset, u16 *data);
s32 e1000_write_phy_reg_bm(struct e1000_hw *hw, u32 offset, u16 data);
s32 e1000_read_phy_reg_bm2(struct e1000_hw *hw, u32 offset, u16 *data);
s32 e1000_write_phy_reg_bm2(struct e1000_hw *hw, u32 offset, u16 data);
s32 e1000_enable_phy_wakeup_reg_access_bm(struct e1000_hw *hw, u16 *phy_reg);
s32 e1000_disable_phy_wakeup_reg_access_bm(struct e1000_hw *hw, u16 *phy_reg);
s32 e1000_access_phy_wakeup_reg_bm(struct e1000_hw *hw, u32 offset, u16 *data, bool read, bool page_set);
s32 e1000_read_phy_reg_hv(struct e1000_hw *hw, u32 offset, u16 *data);
s32 e1000_write_phy_reg_hv(struct e1000_hw *hw, u32 offset, u16 data);
s32 e1000_read_phy_reg_hv_locked(struct e1000_hw *hw, u32 offset, u16 *data);
s32 e1000_write_phy_reg_hv_locked(struct e1000_hw *hw, u32 offset, u16 data);
s32 e1000_read_phy_reg_page_hv(struct e1000_hw *hw, u32 offset, u16 *data);
s32 e1000_write_phy_reg_page_hv(struct e1000_hw *hw, u32 offset, u16 data);
bool e1000_is_mphy_ready(struct e1000_hw *hw);
s32 e1000_read_phy_reg_mphy(struct e1000_hw *hw, u32 address, u32 *data);
s32 e1000_write_phy_reg_mphy(struct e1000_hw *hw, u32 address, u32 data, bool line_override);

/* Identification */
s32 e1000_get_phy_id(struct e1000_hw *hw);
enum e1000_phy_type e1000_get_phy_type_from_id(u32 phy_id);
s32 e1000_determine_phy_address(struct e1000_hw *hw);
s32 e1000_check_reset_block_generic(struct e1000_hw *hw);

/* Link set-up, forcing, resets, power */
s32 e1000_copper_link_setup_m88(struct e1000_hw *hw);
// Ends by applying hw->phy.ms_type, so a forced master or slave role is written here, by the 82577
// set-up and, with autonegotiation on, by the IGP one, but not by e1000_copper_link_setup_m88.
s32 e1000_copper_link_setup_m88_gen2(struct e1000_hw *hw);
s32 e1000_copper_link_setup_igp(struct e1000_hw *hw);
s32 e1000_copper_link_setup_82577(struct e1000_hw *hw);
// Writes the advertisement registers from autoneg_advertised and fc.current_mode but does not
// restart negotiation. A direct caller must restart it before the link partner sees the new
// values; e1000_copper_link_autoneg does both.
s32 e1000_phy_setup_autoneg(struct e1000_hw *hw);
s32 e1000_copper_link_autoneg(struct e1000_hw *hw);
// Runs no PHY-specific set-up itself, so the matching copper set-up above belongs before it. With
// autonegotiation off the force_speed_duplex slot must be filled.
s32 e1000_setup_copper_link_generic(struct e1000_hw *hw);
// Changes the MAC's DEV_CTRL directly but the PHY side only in *phy_ctrl: the caller reads
// PHY_CONTROL into it first and writes it back afterwards.
void e1000_phy_force_speed_duplex_setup(struct e1000_hw *hw, u16 *phy_ctrl);
// A link that stays down is not an error for the four forcing functions. They fail only when a
// register access or the commit fails, so the link has to be tested separately.
s32 e1000_phy_force_speed_duplex_igp(struct e1000_hw *hw);
s32 e1000_phy_force_speed_duplex_m88(struct e1000_hw *hw);
s32 e1000_phy_force_speed_duplex_ife(struct e1000_hw *hw);
s32 e1000_phy_force_speed_duplex_82577(struct e1000_hw *hw);
s32 e1000_phy_sw_reset_generic(struct e1000_hw *hw);
// Returns E1000_SUCCESS without resetting when check_reset_block answers non-zero, so success does
// not prove that the PHY was reset.
s32 e1000_phy_hw_reset_generic(struct e1000_hw *hw);
s32 e1000_get_cfg_done_generic(struct e1000_hw *hw);
s32 e1000_phy_reset_dsp_generic(struct e1000_hw *hw);
s32 e1000_phy_init_script_igp3(struct e1000_hw *hw);
void e1000_power_up_phy_copper(struct e1000_hw *hw);
void e1000_power_down_phy_copper(struct e1000_hw *hw);
// With `active` true the D3 LPLU bit is set for three advertisement masks only; another mask gives
// success with nothing changed.
s32 e1000_set_d3_lplu_state_generic(struct e1000_hw *hw, bool active);

/* Status */
s32 e1000_phy_has_link_generic(struct e1000_hw *hw, u32 iterations, u32 usec_interval, bool *success);
// The answer goes to hw->phy.speed_downgraded. PHY types without a downshift bit in the switch get
// false and success, with no register read.
s32 e1000_check_downshift_generic(struct e1000_hw *hw);
s32 e1000_check_polarity_m88(struct e1000_hw *hw);
s32 e1000_check_polarity_igp(struct e1000_hw *hw);
s32 e1000_check_polarity_ife(struct e1000_hw *hw);
s32 e1000_check_polarity_82577(struct e1000_hw *hw);
s32 e1000_get_cable_length_m88(struct e1000_hw *hw);
s32 e1000_get_cable_length_m88_gen2(struct e1000_hw *hw);
s32 e1000_get_cable_length_igp_2(struct e1000_hw *hw);
// Fills cable_length alone and leaves min_cable_length and max_cable_length as they were; the
// other three length functions set all three fields.
s32 e1000_get_cable_length_82577(struct e1000_hw *hw);
// The four information functions need the link up at the moment of the call. Without it they
// return E1000_ERR_CONFIG and leave the PHY fields unchanged. The M88 one also demands copper
// media.
s32 e1000_get_phy_info_m88(struct e1000_hw *hw);
s32 e1000_get_phy_info_igp(struct e1000_hw *hw);
s32 e1000_get_phy_info_ife(struct e1000_hw *hw);
s32 e1000_get_phy_info_82577(struct e1000_hw *hw);
s32 e1000_link_stall_workaround_hv(struct e1000_hw *hw);

/* Cable-length tables, metres. */
constexpr unsigned M88E1000_CABLE_LENGTH_TABLE_SIZE = 7;
// Doubles as the bound for the raw index: 112 is the last valid value, and 113 or more ends in
// E1000_ERR_PHY.
constexpr unsigned IGP02E1000_CABLE_LENGTH_TABLE_SIZE = 113;
namespace ovx::e1000 {
// Read in neighbouring pairs, entry i as the lower and entry i + 1 as the upper bound, so seven
// entries make six ranges.
extern const u16 m88_cable_length_table[M88E1000_CABLE_LENGTH_TABLE_SIZE];
// One length for each index, but not in rising order: index 15 gives 21 and index 16 gives 0. The
// table can be indexed, not searched.
extern const u16 igp_2_cable_length_table[IGP02E1000_CABLE_LENGTH_TABLE_SIZE];
} // namespace ovx::e1000

/* PHY identifiers */
constexpr u32 M88E1000_E_PHY_ID = 0x01410c50;
// The link code compares phy->id with these by plain equality and tests the revision separately
// through phy->revision.
constexpr u32 M88E1000_I_PHY_ID = 0x01410c30;
constexpr u32 M88E1011_I_PHY_ID = 0x01410c20;
constexpr u32 M88E1111_I_PHY_ID = 0x01410cc0;
constexpr u32 M88E1112_E_PHY_ID = 0x01410c90;
constexpr u32 M88E1340M_E_PHY_ID = 0x01410df0;
constexpr u32 M88E1512_E_PHY_ID = 0x01410dd0;
constexpr u32 M88E1543_E_PHY_ID = 0x01410ea0;
constexpr u32 M88E1545_E_PHY_ID = 0x01410dc0;
constexpr u32 GG82563_E_PHY_ID = 0x01410ca0;
constexpr u32 BME1000_E_PHY_ID = 0x01410cb0;
// Differs from BME1000_E_PHY_ID in the lowest bit only, and e1000_copper_link_setup_m88 branches
// on it, so that bit must survive in phy->id.
constexpr u32 BME1000_E_PHY_ID_R2 = 0x01410cb1;
constexpr u32 IGP01E1000_I_PHY_ID = 0x02a80380;
constexpr u32 IGP03E1000_E_PHY_ID = 0x02a80390;
constexpr u32 IFE_E_PHY_ID = 0x02a80330;
constexpr u32 IFE_PLUS_E_PHY_ID = 0x02a80320;
constexpr u32 IFE_C_E_PHY_ID = 0x02a80310;
constexpr u32 I82577_E_PHY_ID = 0x01540050;
constexpr u32 I82578_E_PHY_ID = 0x004dd040;
constexpr u32 I82579_E_PHY_ID = 0x01540090;
constexpr u32 I217_E_PHY_ID = 0x015400a0;
constexpr u32 I82580_I_PHY_ID = 0x015403a0;
// The cable-length code selects the I210 by this identifier while the forcing code goes by the
// type e1000_phy_i210, so phy->id and phy->type have to agree.
constexpr u32 I210_I_PHY_ID = 0x01410c00;

/* Polls */
constexpr unsigned E1000_GEN_POLL_TIMEOUT = 1920; /* MDIC: 1920 x 50 us */
constexpr unsigned E1000_I2C_POLL_TIMEOUT = 200;

#endif /* E1000_PHY_H */
