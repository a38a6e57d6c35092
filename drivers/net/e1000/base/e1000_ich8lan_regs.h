/*
 * Registers of the ich8lan family (ICH8 to the PCH generations) beyond
 * e1000_regs.h: device registers, the flash register window, the PHY's
 * paged registers, the KMRN registers and the PHY's EMI registers. Kinds as
 * in e1000_regs.h.
 */
#ifndef E1000_ICH8LAN_REGS_H
#define E1000_ICH8LAN_REGS_H

#include "e1000_regs.h"

/* Device registers */
constexpr u32 HW_STRAP = 0x000c;          /* RO  straps: NVM size, SMBus address and frequency */
constexpr u32 EXT_NVM_CFG6 = 0x0010;      /* RW  PLL clock request, K1 entry, K1-off (same word as NVM_CTRL) */
constexpr u32 EXT_NVM_CFG4 = 0x0024;      /* RW  K1 beacon duration */
constexpr u32 EXT_NVM_CFG = 0x0028;       /* RW  software LCD configuration enables */
constexpr u32 EXT_DEV_STATUS = 0x002c;    /* RO  PHY cable disconnected */
constexpr u32 EXT_NVM_CFG3 = 0x003c;      /* RW  PHY configuration counter */
constexpr u32 EXT_NVM_CFG7 = 0x00e4;      /* RW  SMBus release on PERST */
constexpr u32 EXT_CONFIG_SIZE = 0x0f08;   /* RO  extended PHY configuration length */
constexpr u32 PCIE_ANALOG_CFG = 0x0f18;   /* RW  K1-off enable (pch_spt) */
constexpr u32 PKT_BUF_ECC = 0x100c;       /* RW  packet buffer ECC */
constexpr u32 KMRN_BG_TXD = 0x3004;       /* RW  KMRN background transmit */
constexpr u32 HOST_TO_ME = 0x5b50;        /* RW  host requests to the management engine (SW_SEMAPHORE's word) */
constexpr u32 FC_REFRESH_TIMER = 0x5f40;  /* RW  pause refresh time */
constexpr u32 RX_CRC_OFFSET = 0x5f50;     /* RW  pchlan receive CRC offset (RX_ADDR_INIT_CRC 0) */
constexpr u32 RX_ADDR_INIT_CRC_BASE = 0x5f50;
constexpr u32 RX_ADDR_INIT_CRC(u32 n) { return RX_ADDR_INIT_CRC_BASE + 4 * n; }
/* Receive addresses shared with the management engine, index 1 and up. */
constexpr u32 SHARED_RAL_PCH2LAN(u32 n) { return 0x5430 + 8 * n; }
constexpr u32 SHARED_RAH_PCH2LAN(u32 n) { return 0x5434 + 8 * n; }
constexpr u32 SHARED_RAL_PCH_LPT(u32 n) { return 0x5400 + 8 * n; }
constexpr u32 SHARED_RAH_PCH_LPT(u32 n) { return 0x5404 + 8 * n; }

constexpr u32 DEV_CTRL_LANPHYPC_OVERRIDE = 0x00010000;
constexpr u32 DEV_CTRL_LANPHYPC_VALUE = 0x00020000;
constexpr u32 DEV_CTRL_PKT_BUF_ERR_HANDLING = 0x00080000; /* pch_lpt and later */
constexpr u32 DEV_STATUS_LAN_INIT_DONE = 0x00000200;
constexpr u32 DEV_STATUS_PHY_RESET_ASSERTED = 0x00000400;
constexpr u32 DEV_STATUS_ICH8_BIT31 = 0x80000000;
constexpr u32 DEV_CTRL_EXT_LANPHYPC_DONE = 0x00000004;
constexpr u32 DEV_CTRL_EXT_FORCE_SMBUS = 0x00000800;
constexpr u32 DEV_CTRL_EXT_SPEED_BYPASS = 0x00008000;
constexpr u32 DEV_CTRL_EXT_PHY_PD_EN = 0x00100000;
constexpr u32 NVM_CTRL_NVM_PRESENT = 0x00000100;
constexpr u32 NVM_CTRL_SEC1VAL_VALID = 0x00000300; /* both set: the bank-valid bit means something */
constexpr u32 NVM_CTRL_SEC1VAL = 0x00400000;       /* bank 1 valid (ICH8, ICH9) */
constexpr u32 EXT_CONFIG_CTRL_LCD_WRITE_ENABLE = 0x00000001;
constexpr u32 EXT_CONFIG_CTRL_OEM_WRITE_ENABLE = 0x00000008;
constexpr u32 EXT_CONFIG_CTRL_SWFLAG = EXT_CONFIG_CTRL_MDIO_SW_OWNERSHIP;
constexpr u32 EXT_CONFIG_CTRL_GATE_PHY_CFG = 0x00000080;
constexpr u32 EXT_CONFIG_CTRL_POINTER_MASK = 0x0fff0000;
constexpr u32 EXT_CONFIG_CTRL_POINTER_SHIFT = 16;
constexpr u32 EXT_CONFIG_SIZE_LENGTH_MASK = 0x00ff0000;
constexpr u32 EXT_CONFIG_SIZE_LENGTH_SHIFT = 16;
constexpr u32 EXT_NVM_CFG_SW_CONFIG = 0x00000001;   /* 0x104A, 0x104B */
constexpr u32 EXT_NVM_CFG_SW_CONFIG_ICH8M = 0x08000000;
constexpr u32 EXT_NVM_CFG3_PHY_CFG_COUNTER_MASK = 0x0c000000;
constexpr u32 EXT_NVM_CFG3_PHY_CFG_COUNTER_50MSEC = 0x08000000;
constexpr u32 EXT_NVM_CFG4_BEACON_DURATION_MASK = 0x7;
constexpr u32 EXT_NVM_CFG4_BEACON_DURATION_8USEC = 0x7;
constexpr u32 EXT_NVM_CFG4_BEACON_DURATION_16USEC = 0x3;
constexpr u32 EXT_NVM_CFG6_REQ_PLL_CLK = 0x00000100;
constexpr u32 EXT_NVM_CFG6_K1_ENTRY_LATENCY = 0x00000200;
constexpr u32 EXT_NVM_CFG6_K1_OFF_ENABLE = 0x80000000;
constexpr u32 PCIE_ANALOG_CFG_K1_OFF_ENABLE = 0x80000000;
constexpr u32 EXT_NVM_CFG7_DISABLE_SMB_PERST = 0x00000020;
constexpr u32 EXT_DEV_STATUS_PHY_CABLE_DISCONNECTED = 0x00000004;
constexpr u32 HW_STRAP_NVM_SIZE_MASK = 0x0000003e;
constexpr u32 HW_STRAP_NVM_SIZE_SHIFT = 1;
constexpr u32 HW_STRAP_SMB_FREQ_MASK = 0x00003000;
constexpr u32 HW_STRAP_SMB_FREQ_SHIFT = 12;
constexpr u32 HW_STRAP_SMB_ADDR_MASK = 0x00fe0000;
constexpr u32 HW_STRAP_SMB_ADDR_SHIFT = 17;
constexpr u32 FW_SEMAPHORE_MODE_ICH_MNG = 0x00000004; /* mode 010b */
constexpr u32 FW_SEMAPHORE_PCH_MNG = 0x00000004;      /* bit 2 */
constexpr u32 FW_SEMAPHORE_RSPCIPHY = 0x00000040;     /* PHY resets allowed */
constexpr u32 FW_SEMAPHORE_WLOCK_MAC_MASK = 0x00000380;
constexpr u32 FW_SEMAPHORE_WLOCK_MAC_SHIFT = 7;
constexpr u32 FW_SEMAPHORE_ULP_CFG_DONE = 0x00000400;
constexpr u32 HOST_TO_ME_ULP = 0x00000800;
constexpr u32 HOST_TO_ME_ENFORCE_SETTINGS = 0x00001000;
constexpr u32 WAKEUP_FILTER_CTRL_LNKC = 0x00000001;
constexpr u32 PHY_PM_CTRL_NOND0A_GBE_DISABLE = 0x00000008;
constexpr u32 PHY_PM_CTRL_GBE_DISABLE = 0x00000040;
constexpr u32 PHY_PM_CTRL_SPD_EN = 0x00000001;
constexpr u32 TX_CTRL_RESET_VALUE = 0x00000008;
constexpr u32 RX_CTRL_STRIP_CRC = 0x04000000;
constexpr u32 PKT_BUF_ECC_ENABLE = 0x00010000;
constexpr u32 KMRN_BG_TXD_BITS = 0x00050000; /* bits 16 and 18 */
constexpr u32 RX_CRC_OFFSET_PCHLAN = 0x65656565;
constexpr u32 TX_IPG_IPGT_MASK = 0x000003ff;
constexpr u32 FLEX_FILTER_DEBUG_BIT14 = 0x00004000;
constexpr u32 FLEX_FILTER_DEBUG_JUMBO_BITS = 0x00038000; /* bits 15-17 */
constexpr u32 DEV_CTRL_EXT_BIT20 = DEV_CTRL_EXT_PHY_PD_EN;
constexpr u32 TX_ARB_CTRL_0_SET = 0x0d800000;  /* bits 23, 24, 26, 27 */
constexpr u32 TX_ARB_CTRL_0_ICH8 = 0x30000000; /* bits 28, 29 */
constexpr u32 TX_ARB_CTRL_1_SET = 0x45000000;  /* bits 24, 26, 30 */
constexpr u32 TX_ARB_CTRL_BIT28 = 0x10000000;
constexpr u32 RX_FILTER_CTRL_BIT6 = 0x00000040;
constexpr u32 RX_FILTER_CTRL_BIT7 = 0x00000080;
constexpr u32 TX_DESC_CTRL_PTHRESH_MASK = 0x0000003f;
constexpr u32 TX_DESC_CTRL_WTHRESH_MASK = 0x003f0000;
constexpr u32 TX_DESC_CTRL_PTHRESH_ICH = 0x0000001f;
constexpr u32 PCIE_NO_SNOOP_ALL = 0x3f;

/* The flash register window at flash_address. Status bits 0-2 are W1C. */
constexpr u32 ICH_FLASH_REGION = 0x00; /* RO  32: GbE region sectors */
constexpr u32 ICH_FLASH_STATUS = 0x04; /* 16: status (a 32-bit word with control from pch_spt) */
constexpr u32 ICH_FLASH_CTRL = 0x06;   /* 16: control */
constexpr u32 ICH_FLASH_ADDR = 0x08;   /* RW  32: linear byte address */
constexpr u32 ICH_FLASH_DATA0 = 0x10;  /* RW  32: cycle data */
constexpr u32 ICH_FLASH_REGION_BASE_MASK = 0x1fff;
constexpr u32 ICH_FLASH_REGION_LIMIT_SHIFT = 16;
constexpr u32 ICH_FLASH_SECTOR_SIZE = 4096;
constexpr u32 ICH_FLASH_LINEAR_ADDR_MASK = 0x00ffffff;
constexpr u16 ICH_FLASH_STATUS_FDONE = 0x0001;
constexpr u16 ICH_FLASH_STATUS_FCERR = 0x0002;
constexpr u16 ICH_FLASH_STATUS_DAEL = 0x0004;
constexpr u16 ICH_FLASH_STATUS_BERASE_MASK = 0x0018;
constexpr u16 ICH_FLASH_STATUS_BERASE_SHIFT = 3;
constexpr u16 ICH_FLASH_STATUS_SCIP = 0x0020;
constexpr u16 ICH_FLASH_STATUS_FLVALID = 0x4000;
constexpr u16 ICH_FLASH_CTRL_GO = 0x0001;
constexpr u16 ICH_FLASH_CTRL_CYCLE_MASK = 0x0006;
constexpr u16 ICH_FLASH_CTRL_CYCLE_SHIFT = 1;
constexpr u16 ICH_FLASH_CTRL_BCOUNT_MASK = 0x0300;
constexpr u16 ICH_FLASH_CTRL_BCOUNT_SHIFT = 8;
constexpr u16 ICH_CYCLE_READ = 0;
constexpr u16 ICH_CYCLE_WRITE = 2;
constexpr u16 ICH_CYCLE_ERASE = 3;

/*
 * A PHY register of a page, in the encoding of the paged access routines:
 * page in bits 5-20, register bits 0-4 in bits 0-4 and the register's
 * upper bits from bit 21 (the wake-up page has registers above 31).
 */
constexpr u32 ICH_PHY_REG(u32 page, u32 reg) { return (page << 5) | (reg & 0x1f) | ((reg & ~0x1fu) << 16); }

constexpr u32 HV_EMI_ADDR = ICH_PHY_REG(0, 16);
constexpr u32 HV_EMI_DATA = ICH_PHY_REG(0, 17);
constexpr u32 HV_PCHLAN_STATUS = ICH_PHY_REG(0, 17);
constexpr u32 HV_82577_STATUS = ICH_PHY_REG(0, 26);
constexpr u32 IFE_PHY_LED_CTRL = ICH_PHY_REG(0, 27);
constexpr u32 HV_OEM_BITS = ICH_PHY_REG(768, 25);
constexpr u32 HV_SMB_ADDR = ICH_PHY_REG(768, 26);
constexpr u32 HV_LED_CONFIG = ICH_PHY_REG(768, 30);
constexpr u32 HV_KMRN_MODE_CTRL = ICH_PHY_REG(769, 16);
constexpr u32 BM_PORT_GEN_CFG = ICH_PHY_REG(769, 17);
constexpr u32 HV_RX_PATH_CTRL = ICH_PHY_REG(769, 20);
constexpr u32 CV_SMB_CTRL = ICH_PHY_REG(769, 23);
constexpr u32 HV_PREAMBLE_CTRL = ICH_PHY_REG(769, 25);
constexpr u32 HV_PAUSE_TIME_COPY = ICH_PHY_REG(769, 27);
constexpr u32 HV_SX_CTRL = ICH_PHY_REG(769, 28);
constexpr u32 HV_KMRN_FIFO_CTRL = ICH_PHY_REG(770, 16);
constexpr u32 HV_PM_CTRL = ICH_PHY_REG(770, 17);
constexpr u32 HV_INBAND_CTRL = ICH_PHY_REG(770, 18);
constexpr u32 HV_KMRN_DIAG = ICH_PHY_REG(770, 19);
constexpr u32 I217_LPI_GPIO_CTRL = ICH_PHY_REG(772, 18);
constexpr u32 I82579_LPI_CTRL = ICH_PHY_REG(772, 20);
constexpr u32 I217_MEMPWR = ICH_PHY_REG(772, 26);
constexpr u32 I217_PLL_CLOCK_GATE = ICH_PHY_REG(772, 28);
constexpr u32 I217_CFG_REG = ICH_PHY_REG(772, 29);
constexpr u32 IGP3_VR_CTRL = ICH_PHY_REG(776, 18);
constexpr u32 HV_TX_PTR_GAP = ICH_PHY_REG(776, 20);
constexpr u32 HV_JUMBO_REG = ICH_PHY_REG(776, 23);
constexpr u32 HV_STATS_PAGE = 778;
constexpr u32 I218_ULP_CONFIG1 = ICH_PHY_REG(779, 16);
constexpr u32 BM_WUC_PAGE_ICH = 800;
constexpr u32 I217_PROXY_CTRL = ICH_PHY_REG(800, 70);
constexpr u32 BM_RAR_L(u32 n) { return ICH_PHY_REG(800, 16 + 4 * n); }
constexpr u32 BM_RAR_M(u32 n) { return ICH_PHY_REG(800, 17 + 4 * n); }
constexpr u32 BM_RAR_H(u32 n) { return ICH_PHY_REG(800, 18 + 4 * n); }
constexpr u32 BM_RAR_CTRL(u32 n) { return ICH_PHY_REG(800, 19 + 4 * n); }
constexpr u32 BM_MTA(u32 n) { return ICH_PHY_REG(800, 128 + 2 * n); }
constexpr u32 IGP3_PORT_CONFIG = 16;
constexpr u32 PHY_PAGE_SELECT_REG = 0x1f;
constexpr u32 IGP_PAGE_SHIFT = 5;

constexpr u16 HV_OEM_BITS_LPLU = 0x0004;
constexpr u16 HV_OEM_BITS_GBE_DIS = 0x0040;
constexpr u16 HV_OEM_BITS_RESTART_AN = 0x0400;
constexpr u16 HV_SMB_ADDR_MASK = 0x007f;
constexpr u16 HV_SMB_ADDR_VALID = 0x0080;
constexpr u16 HV_SMB_ADDR_PEC_EN = 0x0200;
constexpr u16 HV_SMB_ADDR_FREQ_LOW = 0x0100;
constexpr u16 HV_SMB_ADDR_FREQ_HIGH = 0x1000;
constexpr u16 HV_KMRN_MDIO_SLOW = 0x0400;
constexpr u16 HV_KMRN_MODE_BIT13 = 0x2000;
constexpr u16 BM_WUC_HOST_WU = 0x0010;
constexpr u16 BM_PORT_GEN_CFG_LOW_BYTE = 0x00ff;
constexpr u16 HV_RX_PATH_STOP = 0x4000;
constexpr u16 CV_SMB_CTRL_FORCE_SMBUS = 0x0001;
constexpr u16 CV_SMB_CTRL_JUMBO_MASK = 0x0fe0;
constexpr u16 CV_SMB_CTRL_JUMBO_ON = 0x37 << 5;
constexpr u16 HV_PREAMBLE_VALUE = 0x4431;
constexpr u16 HV_KMRN_FIFO_VALUE = 0xa204;
constexpr u16 HV_KMRN_FIFO_PREAMBLE_MASK = 0x7000;
constexpr u16 HV_KMRN_FIFO_PREAMBLE_HALF = 0x1000;
constexpr u16 HV_SX_CTRL_LPI_RESET_PWR_GOOD = 0x1000;
constexpr u16 HV_PM_CTRL_K1_CLK_REQ = 0x0200;
constexpr u16 HV_PM_CTRL_JUMBO = 0x0400;
constexpr u16 HV_PM_CTRL_K1_ENABLE = 0x4000;
constexpr u16 HV_INBAND_LINK_TIMEOUT_MASK = 0x3f00;
constexpr u16 HV_INBAND_LINK_TIMEOUT_SHIFT = 8;
constexpr u16 HV_KMRN_DIAG_PCS_LOCK_LOSS = 0x0002;
constexpr u16 HV_LINK_STALL_FIX_LINK = 0x0100;
constexpr u16 HV_LINK_STALL_FIX_NO_LINK = 0x4100;
constexpr u16 HV_PCHLAN_STATUS_K1_MASK = 0xcc00;  /* link up, resolved, speed */
constexpr u16 HV_PCHLAN_STATUS_K1_1000 = 0x8c00;
constexpr u16 HV_82577_STATUS_K1_MASK = 0x1340;   /* link up, autoneg complete, speed */
constexpr u16 HV_82577_STATUS_K1_1000 = 0x1240;
constexpr u16 HV_82577_STATUS_LINK_UP = 0x0040;
constexpr u16 HV_82577_STATUS_AN_COMPLETE = 0x1000;
constexpr u16 HV_82577_STATUS_SPEED_MASK = 0x0300;
constexpr u16 I217_LPI_GPIO_CTRL_AUTO_EN_LPI = 0x0800;
constexpr u16 I82579_LPI_CTRL_100_ENABLE = 0x2000;
constexpr u16 I82579_LPI_CTRL_1000_ENABLE = 0x4000;
constexpr u16 I82579_LPI_CTRL_ENABLE_MASK = 0x6000;
constexpr u16 I217_MEMPWR_DISABLE_SMB_RELEASE = 0x0010;
constexpr u16 I217_PLL_CLOCK_GATE_MASK = 0x07ff;
constexpr u16 I217_PLL_GATE_10_100 = 0x03e8;
constexpr u16 I217_PLL_GATE_1000 = 0x00fa;
constexpr u16 I217_CFG_MULTICAST_RESET = 0x0002;
constexpr u16 IGP3_VR_CTRL_MODE_MASK = 0x0300;
constexpr u16 IGP3_VR_CTRL_MODE_SHUTDOWN = 0x0200;
constexpr u16 HV_TX_PTR_GAP_MASK = 0x0ffc;  /* bits 2-11 */
constexpr u16 HV_TX_PTR_GAP_SHIFT = 2;
constexpr u16 HV_TX_PTR_GAP_JUMBO = 0x1f;
constexpr u16 HV_TX_PTR_GAP_NORMAL = 0x08;
constexpr u16 HV_TX_PTR_GAP_MIN_1000 = 0x18;
constexpr u16 HV_TX_PTR_GAP_OTHER_SPEEDS = 0xc023;
constexpr u16 HV_JUMBO_ON = 0xf100;
constexpr u16 HV_JUMBO_OFF = 0x7e00;
constexpr u16 I218_ULP_CONFIG1_START = 0x0001;
constexpr u16 I218_ULP_CONFIG1_IND = 0x0004;
constexpr u16 I218_ULP_CONFIG1_STICKY_ULP = 0x0010;
constexpr u16 I218_ULP_CONFIG1_INBAND_EXIT = 0x0020;
constexpr u16 I218_ULP_CONFIG1_WOL_HOST = 0x0040;
constexpr u16 I218_ULP_CONFIG1_RESET_TO_SMBUS = 0x0100;
constexpr u16 I218_ULP_CONFIG1_EN_ULP_LANPHYPC = 0x0400;
constexpr u16 I218_ULP_CONFIG1_DIS_CLR_STICKY_ON_PERST = 0x0800;
constexpr u16 I218_ULP_CONFIG1_DISABLE_SMB_PERST = 0x1000;
constexpr u16 I217_PROXY_CTRL_AUTO_DISABLE = 0x0080;
constexpr u16 IFE_LED_DEFAULT = 0x0000;
constexpr u16 IFE_LED_ON = 0x0027;
constexpr u16 IFE_LED_OFF = 0x0026;
constexpr u16 PHY_CONTROL_PCHLAN_AFTER_RESET = 0x3140;
constexpr u16 PHY_LP_100TX_FD = 0x0100;

/* PHY LED word (768, 30): three 5-bit fields, mode in bits 0-2, invert bit 3. */
constexpr u32 PHY_LED_FIELD_BITS = 5;
constexpr u32 PHY_LED_FIELD_MASK = 0x1f;
constexpr u32 PHY_LED_MODE_MASK = 0x07;
constexpr u32 PHY_LED_IVRT = 0x08;
constexpr u32 PHY_LED_MODE_LINK_UP = 0x02;
constexpr u32 PHY_LED_ON = PHY_LED_MODE_LINK_UP;
constexpr u32 PHY_LED_OFF = PHY_LED_MODE_LINK_UP | PHY_LED_IVRT;

/* KMRN registers */
constexpr u32 KMRN_CTRL_OFFSET = 0x01;
constexpr u16 KMRN_CTRL_BIT0 = 0x0001;
constexpr u32 KMRN_DIAG_OFFSET = 0x03;
constexpr u16 KMRN_DIAG_NELPBK = 0x1000;
constexpr u32 KMRN_TIMEOUTS = 0x04;
constexpr u16 KMRN_TIMEOUTS_VALUE = 0xffff;
constexpr u32 KMRN_K1_CONFIG = 0x07;
constexpr u16 KMRN_K1_ENABLE = 0x0002;
constexpr u32 KMRN_INBAND_PARAM = 0x09;
constexpr u16 KMRN_INBAND_PARAM_BITS = 0x003f;
constexpr u32 KMRN_HD_CTRL = 0x10;
constexpr u16 KMRN_HD_CTRL_MASK = 0x0f00;
constexpr u16 KMRN_HD_CTRL_VALUE = 0x0b00;
constexpr u32 KMRN_K0S_CTRL = 0x1e;
constexpr u16 KMRN_K0S_MIN_TIME_MASK = 0x0070;
constexpr u16 KMRN_K0S_MIN_TIME_SHIFT = 4;
constexpr u32 KMRN_OP_MODES = 0x1f;
constexpr u16 KMRN_OP_MODES_LSC2CSC = 0x0002;

/* EMI registers, through HV_EMI_ADDR and HV_EMI_DATA */
constexpr u16 I82577_MSE_THRESHOLD = 0x0887;
constexpr u16 I82579_MSE_THRESHOLD = 0x084f;
constexpr u16 I82579_MSE_LINK_DOWN = 0x2411;
constexpr u16 I82579_LPI_UPDATE_TIMER = 0x4805;
constexpr u16 I82579_EEE_ADVERTISEMENT = 0x040e;
constexpr u16 I82579_EEE_LP_ABILITY = 0x040f;
constexpr u16 I82579_EEE_PCS_STATUS = 0x182e;
constexpr u16 I217_EEE_ADVERTISEMENT = 0x8001;
constexpr u16 I217_EEE_LP_ABILITY = 0x8002;
constexpr u16 I217_EEE_PCS_STATUS = 0x9401;
constexpr u16 I82579_LPI_PLL_SHUT = 0x4412;
constexpr u16 I82579_LPI_PLL_SHUT_100 = 0x0004;
constexpr u16 I82579_RX_CONFIG = 0x3412;
constexpr u16 I217_RX_CONFIG = 0xb20c;
constexpr u16 EEE_ABILITY_100 = 0x0002;
constexpr u16 EEE_ABILITY_1000 = 0x0004;

/* NVM words */
constexpr u16 NVM_COMPAT_VALID_CSUM = 0x0001;
constexpr u16 NVM_FUTURE_INIT_WORD1 = 0x0019;
constexpr u16 NVM_FUTURE_INIT_WORD1_VALID_CSUM = 0x0040;
constexpr u16 NVM_SIGNATURE_WORD = 0x0013;
constexpr u16 NVM_SIGNATURE_MASK = 0xc000;
constexpr u16 NVM_SIGNATURE_VALID = 0x8000;
constexpr u16 NVM_K1_CONFIG = 0x001b;
constexpr u16 NVM_K1_ENABLE = 0x0001;
constexpr u16 ID_LED_DEFAULT_ICH8LAN = 0x1981;

#endif /* E1000_ICH8LAN_REGS_H */
