/*
 * Registers and bits of the 82575 family that only its code uses: the
 * i210/i211 shadow RAM, flash update and iNVM, the MDIO configuration,
 * the PHY power management, and the bit-banged I2C pins of the SFP cage
 * and the external PHY. Kinds as in e1000_regs.h.
 */
#ifndef E1000_82575_REGS_H
#define E1000_82575_REGS_H

#include "e1000_osdep.h"

constexpr u32 MDI_CFG = 0x0e04;            /* RW  PHY address, shared and external MDIO (82580 on) */
constexpr u32 PHY_POWER_MGMT = 0x0e14;     /* RW  smart speed, D0 and D3 low-power link */
constexpr u32 I2C_PARAMS = 0x102c;         /* RW  I2C pins: bit-bang enable, levels, output disables */
constexpr u32 WAKEUP_CTRL = 0x5800;        /* RW  wake-up control */
constexpr u32 SHADOW_RAM_WRITE = 0x12018;  /* RW  one shadow-RAM word: start SC, done RO */
constexpr u32 NVM_AUTOLOAD_CTRL = 0x12024; /* RW  word autoload override */
constexpr u32 INVM_DATA_BASE = 0x12120;    /* RO  64 one-time-programmable dwords */
constexpr unsigned INVM_SIZE = 64;
constexpr u32 INVM_DATA(u32 n) { return INVM_DATA_BASE + 4 * n; }

/* MDI_CTRL (82575, 82576) and MDI_CFG (82580 on) */
constexpr u32 MDI_EXT_MDIO = 0x80000000;
constexpr u32 MDI_COM_MDIO = 0x40000000;
constexpr u32 MDI_PHY_ADDR_MASK = 0x03e00000;
constexpr u32 MDI_PHY_ADDR_SHIFT = 21;

/* DEV_CTRL_EXT */
constexpr u32 DEV_CTRL_EXT_SDP3_DATA = 0x00000080; /* SFP cage power: set = off */
constexpr u32 DEV_CTRL_EXT_PHYPDEN = 0x00100000;   /* PHY power-down enable */
constexpr u32 DEV_CTRL_EXT_SDLPE = 0x00040000;     /* serdes low-power enable */
constexpr u32 DEV_CTRL_EXT_I2C_ENA = 0x02000000;

/* NVM_CTRL on the i210 and i211 */
constexpr u32 NVM_CTRL_FLASH_DETECTED_I210 = 0x00080000;
constexpr u32 NVM_CTRL_FLUPD_I210 = 0x00800000;   /* SC  commit the shadow RAM to flash */
constexpr u32 NVM_CTRL_FLUDONE_I210 = 0x04000000; /* RO  flash update done */

/* SHADOW_RAM_WRITE */
constexpr u32 SRWR_START = 0x00000001;
constexpr u32 SRWR_DONE = 0x00000002;
constexpr u32 SRWR_ADDR_SHIFT = 2;
constexpr u32 SRWR_ADDR_LIMIT = 1u << 14; /* 14 address bits */
constexpr u32 SRWR_DATA_SHIFT = 16;

/* NVM_AUTOLOAD_CTRL */
constexpr u32 NVM_AUTOLOAD_ADDR_SHIFT = 4;
constexpr u32 NVM_AUTOLOAD_DATA_SHIFT = 16;

/* PHY_POWER_MGMT */
constexpr u32 PM_SPD_EN = 0x00000001;
constexpr u32 PM_D0_LPLU = 0x00000002;
constexpr u32 PM_D3_LPLU = 0x00000004;
constexpr u32 PM_GO_LINKD = 0x00000020;

/* I2C_PARAMS */
constexpr u32 I2C_BB_EN = 0x00000100;
constexpr u32 I2C_CLK_OUT = 0x00000200;
constexpr u32 I2C_DATA_OUT = 0x00000400;
constexpr u32 I2C_DATA_OE_N = 0x00000800; /* data output disabled: the line is released */
constexpr u32 I2C_DATA_IN = 0x00001000;
constexpr u32 I2C_CLK_OE_N = 0x00002000;
constexpr u32 I2C_CLK_IN = 0x00004000;

/* PCI power-management control and status in configuration space */
constexpr u32 PCI_PMCSR = 0x44;
constexpr u16 PCI_PMCSR_D3 = 0x0003;

#endif /* E1000_82575_REGS_H */
