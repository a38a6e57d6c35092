/*
 * The 80003es2lan: a dual-port controller whose MAC reaches its GG82563
 * PHY over the KMRN interface, with copper or internal SerDes media and an
 * SPI EEPROM shared with the management firmware. Every PHY, NVM and KMRN
 * access holds a software/firmware resource bit of SWFW_SYNC for its
 * duration, taken under the hardware semaphore.
 *
 *   e1000_init_function_pointers_80003es2lan(&hw);
 *   e1000_read_phy_reg(&hw, GG82563_REG(2, 21), &v);   // page 2, register 21
 *   e1000_read_kmrn_reg_80003es2lan(&hw, ES2LAN_KMRN_OPMODE, &v);
 *
 * GG82563 registers are addressed as (page << 5) | register; the page is
 * selected through register 22 for registers 0 to 29 and through register
 * 29 for registers 30 and 31.
 */
#ifndef E1000_80003ES2LAN_H
#define E1000_80003ES2LAN_H

#include "e1000_hw.h"

/* KMRN registers of the MAC side (5-bit offsets of KMRN_CTRL_STATUS). */
constexpr u32 ES2LAN_KMRN_FIFO_CTRL = 0x00;
constexpr u32 ES2LAN_KMRN_INB_CTRL = 0x02;
constexpr u32 ES2LAN_KMRN_MAC_POLL_TIMING = 0x04;
constexpr u32 ES2LAN_KMRN_INB_PARAM = 0x09;
constexpr u32 ES2LAN_KMRN_HD_CTRL = 0x10;
constexpr u32 ES2LAN_KMRN_OPMODE = 0x1f;
constexpr u16 ES2LAN_KMRN_FIFO_CTRL_RX_BYPASS = 0x0008;
constexpr u16 ES2LAN_KMRN_FIFO_CTRL_TX_BYPASS = 0x0800;
constexpr u16 ES2LAN_KMRN_INB_CTRL_DIS_PADDING = 0x0010;
constexpr u16 ES2LAN_KMRN_MAC_POLL_LONGEST = 0xffff;
constexpr u16 ES2LAN_KMRN_INB_PARAM_DIS_FELPBK = 0x0200; /* far-end loopback off */
constexpr u16 ES2LAN_KMRN_INB_PARAM_COPPER = 0x003f;
constexpr u16 ES2LAN_KMRN_HD_CTRL_1000 = 0x0000;
constexpr u16 ES2LAN_KMRN_HD_CTRL_10_100 = 0x0004;
constexpr u16 ES2LAN_KMRN_OPMODE_INBAND_MASK = 0x000c;
constexpr u16 ES2LAN_KMRN_OPMODE_INBAND_MDIO = 0x0004;
constexpr u16 ES2LAN_KMRN_OPMODE_E_IDLE = 0x2000;

/* GG82563 PHY registers. */
constexpr u32 GG82563_PAGE_SHIFT = 5;
constexpr u32 GG82563_REG(u32 page, u32 reg) { return page << GG82563_PAGE_SHIFT | reg; }
constexpr u32 GG82563_PHY_PAGE_SELECT = GG82563_REG(0, 22);
constexpr u32 GG82563_PHY_PAGE_SELECT_ALT = GG82563_REG(0, 29); /* for registers 30 and 31 */
constexpr u32 GG82563_MIN_ALT_REG = 30;
constexpr u32 GG82563_PHY_SPEC_CTRL = GG82563_REG(0, 16);
constexpr u32 GG82563_PHY_SPEC_CTRL_2 = GG82563_REG(0, 26);
constexpr u32 GG82563_PHY_MAC_SPEC_CTRL = GG82563_REG(2, 21);
constexpr u32 GG82563_PHY_DSP_DISTANCE = GG82563_REG(5, 26);
constexpr u32 GG82563_PHY_KMRN_MODE_CTRL = GG82563_REG(193, 16);
constexpr u32 GG82563_PHY_PWR_MGMT_CTRL = GG82563_REG(193, 20);
constexpr u32 GG82563_PHY_INBAND_CTRL = GG82563_REG(194, 18);
constexpr u16 GG82563_PSCR_CROSSOVER_MODE_MASK = 0x0060;
constexpr u16 GG82563_PSCR_CROSSOVER_MODE_MDI = 0x0000;
constexpr u16 GG82563_PSCR_CROSSOVER_MODE_MDIX = 0x0020;
constexpr u16 GG82563_PSCR_CROSSOVER_MODE_AUTO = 0x0060;
constexpr u16 GG82563_PSCR_POLARITY_REVERSAL_DISABLE = 0x0002;
constexpr u16 GG82563_PSCR2_REVERSE_AUTO_NEG = 0x2000;
constexpr u16 GG82563_MSCR_TX_CLK_MASK = 0x0007;
constexpr u16 GG82563_MSCR_TX_CLK_10MBPS_2_5 = 0x0004;
constexpr u16 GG82563_MSCR_TX_CLK_100MBPS_25 = 0x0005;
constexpr u16 GG82563_MSCR_TX_CLK_1000MBPS_25 = 0x0007;
constexpr u16 GG82563_MSCR_ASSERT_CRS_ON_TX = 0x0010;
constexpr u16 GG82563_DSPD_CABLE_LENGTH = 0x0007;
constexpr u16 GG82563_KMCR_PASS_FALSE_CARRIER = 0x0800;
constexpr u16 GG82563_PMCR_ENABLE_ELECTRICAL_IDLE = 0x0001;
constexpr u16 GG82563_ICR_DIS_PADDING = 0x0010;

/* Cable length in metres by DSP distance index: minima 0..4, maxima 5..10. */
constexpr unsigned GG82563_CABLE_LENGTH_TABLE_SIZE = 11;
namespace ovx::e1000 {
extern const u16 gg82563_cable_length_table[GG82563_CABLE_LENGTH_TABLE_SIZE];
} // namespace ovx::e1000

void e1000_init_function_pointers_80003es2lan(struct e1000_hw *hw);
s32 e1000_init_mac_params_80003es2lan(struct e1000_hw *hw);
s32 e1000_init_phy_params_80003es2lan(struct e1000_hw *hw);
s32 e1000_init_nvm_params_80003es2lan(struct e1000_hw *hw);

/* Resource bits: 0, or E1000_ERR_SWFW_SYNC when the hardware semaphore is
 * not obtained or the bit stays busy for 50 attempts 5 ms apart. */
s32 e1000_acquire_swfw_sync_80003es2lan(struct e1000_hw *hw, u16 mask);
void e1000_release_swfw_sync_80003es2lan(struct e1000_hw *hw, u16 mask);
s32 e1000_acquire_phy_80003es2lan(struct e1000_hw *hw);
void e1000_release_phy_80003es2lan(struct e1000_hw *hw);
/* The resource failure, or the NVM request's E1000_ERR_NVM. */
s32 e1000_acquire_nvm_80003es2lan(struct e1000_hw *hw);
void e1000_release_nvm_80003es2lan(struct e1000_hw *hw);

/* GG82563 access: the resource failure, the MDIC failure, or
 * E1000_ERR_PHY when a verified page select does not read back. */
s32 e1000_read_phy_reg_gg82563_80003es2lan(struct e1000_hw *hw, u32 offset, u16 *data);
s32 e1000_write_phy_reg_gg82563_80003es2lan(struct e1000_hw *hw, u32 offset, u16 data);
/* KMRN access under the MAC-register resource bit; its failure, else 0. */
s32 e1000_read_kmrn_reg_80003es2lan(struct e1000_hw *hw, u32 offset, u16 *data);
s32 e1000_write_kmrn_reg_80003es2lan(struct e1000_hw *hw, u32 offset, u16 data);
s32 e1000_write_nvm_80003es2lan(struct e1000_hw *hw, u16 offset, u16 words, u16 *data);

/* E1000_ERR_SWFW_SYNC without resetting when the PHY resource is busy;
 * the NVM auto-read's E1000_ERR_RESET; the alternate address's status. */
s32 e1000_reset_hw_80003es2lan(struct e1000_hw *hw);
/* The link set-up's failure, else the status of the KMRN mode read. */
s32 e1000_init_hw_80003es2lan(struct e1000_hw *hw);
void e1000_clear_hw_cntrs_80003es2lan(struct e1000_hw *hw);
s32 e1000_setup_copper_link_80003es2lan(struct e1000_hw *hw);
s32 e1000_cfg_on_link_up_80003es2lan(struct e1000_hw *hw);
s32 e1000_get_link_up_info_80003es2lan(struct e1000_hw *hw, u16 *speed, u16 *duplex);
s32 e1000_phy_force_speed_duplex_80003es2lan(struct e1000_hw *hw);
/* E1000_ERR_PHY for a DSP distance index above 5. */
s32 e1000_get_cable_length_80003es2lan(struct e1000_hw *hw);
/* E1000_ERR_RESET when the port's configuration-done bit never sets. */
s32 e1000_get_cfg_done_80003es2lan(struct e1000_hw *hw);
void e1000_power_down_phy_copper_80003es2lan(struct e1000_hw *hw);
s32 e1000_read_mac_addr_80003es2lan(struct e1000_hw *hw);

#endif /* E1000_80003ES2LAN_H */
