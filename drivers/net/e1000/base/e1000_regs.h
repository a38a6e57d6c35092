/*
 * Registers of the 1 GbE controllers: byte offsets in the register window
 * (BAR 0) with their access kind, and the bits the layer uses. Every
 * register of the layer is named here and only here.
 *
 * Kinds: RW read/write, RO read-only, RC read to clear, W1C write 1 to
 * clear, WO write-only, SC self-clearing command bit.
 */
#ifndef E1000_REGS_H
#define E1000_REGS_H

#include "e1000_osdep.h"

/* MAC */
constexpr u32 DEV_CTRL = 0x0000;              /* RW  device control; RST and PHY_RST SC */
constexpr u32 DEV_CTRL_DUP = 0x0004;          /* RW  duplicate of DEV_CTRL (82545/82546 gen2 reset path) */
constexpr u32 DEV_STATUS = 0x0008;            /* RO  device status */
constexpr u32 NVM_CTRL = 0x0010;              /* RW  EEPROM pins, request RW, grant RO, auto-read done RO */
constexpr u32 NVM_READ = 0x0014;              /* RW  EEPROM read: start SC, done RO, data RO */
constexpr u32 DEV_CTRL_EXT = 0x0018;          /* RW  extended device control; EEPROM reset SC */
constexpr u32 MDI_CTRL = 0x0020;              /* RW  one PHY transaction; ready and error RO */
constexpr u32 MPHY_ADDR_CTRL = 0x0024;        /* RW  mPHY address; busy RO */
constexpr u32 FC_ADDR_LOW = 0x0028;           /* RW  flow-control destination address */
constexpr u32 FC_ADDR_HIGH = 0x002c;          /* RW */
constexpr u32 FC_TYPE = 0x0030;               /* RW  flow-control ethertype */
constexpr u32 KMRN_CTRL_STATUS = 0x0034;      /* RW  KMRN access */
constexpr u32 VLAN_ETHER_TYPE = 0x0038;       /* RW  VLAN ethertype */
constexpr u32 INT_CAUSE = 0x00c0;             /* RC  interrupt cause */
constexpr u32 INT_CAUSE_SET = 0x00c8;         /* WO  interrupt cause set */
constexpr u32 INT_MASK_SET = 0x00d0;          /* RW  interrupt mask set */
constexpr u32 INT_MASK_CLEAR = 0x00d8;        /* WO  interrupt mask clear */
constexpr u32 RX_CTRL = 0x0100;               /* RW  receive control */
constexpr u32 FC_TX_TIMER = 0x0170;           /* RW  pause time */
constexpr u32 TX_CONFIG_WORD = 0x0178;        /* RW  transmit configuration word */
constexpr u32 RX_CONFIG_WORD = 0x0180;        /* RO  receive configuration word */
constexpr u32 TX_CTRL = 0x0400;               /* RW  transmit control */
constexpr u32 TX_IPG = 0x0410;                /* RW  transmit inter-packet gap */
constexpr u32 ADAPTIVE_IFS_THROTTLE = 0x0458; /* RW */
constexpr u32 MPHY_DATA = 0x0e10;             /* RW  mPHY data */
constexpr u32 LED_CTRL = 0x0e00;              /* RW  LED control */
constexpr u32 PHY_PM_CTRL = 0x0f10;           /* RW  PHY power control */
constexpr u32 PKT_BUF_ALLOC = 0x1000;        /* RW  packet buffer allocation */
constexpr u32 PKT_BUF_SIZE = 0x1008;         /* RW  packet buffer size */
constexpr u32 I2C_CMD = 0x1028;               /* RW  I2C command; ready and error RO */
constexpr u32 NVM_WRITE_CTRL = 0x102c;        /* RW  EEPROM write; done RO */
constexpr u32 FC_RX_THRESH_LOW = 0x2160;      /* RW */
constexpr u32 FC_RX_THRESH_HIGH = 0x2168;     /* RW */
constexpr u32 TX_DESC_CTRL = 0x3828;          /* RW  transmit descriptor control of queue 0; queue n at + n * TX_QUEUE_STRIDE */
constexpr u32 TX_QUEUE_STRIDE = 0x0100;
constexpr u32 STATS_BASE = 0x4000;            /* RC  statistics 0x4000-0x40f4 */
constexpr u32 PCS_LINK_CTRL = 0x4208;         /* RW */
constexpr u32 PCS_LINK_STATUS = 0x420c;       /* RO */
constexpr u32 PCS_AN_ADV = 0x4218;            /* RW */
constexpr u32 PCS_LP_ABILITY = 0x421c;        /* RO */
constexpr u32 MULTICAST_TABLE = 0x5200;       /* RW  mta_reg_count words */
constexpr u32 RX_ADDR_LOW_BASE = 0x5400;      /* RW  entries 0-15, 8 bytes apart */
constexpr u32 RX_ADDR_HIGH_BASE = 0x5404;     /* RW */
constexpr u32 RX_ADDR_LOW_EXT = 0x54e0;       /* RW  entries 16 and up */
constexpr u32 RX_ADDR_HIGH_EXT = 0x54e4;      /* RW */
constexpr u32 VLAN_FILTER_TABLE = 0x5600;     /* RW  128 words */
constexpr u32 WAKEUP_CTRL = 0x5800;           /* RW  wake-up control */
constexpr u32 WAKEUP_FILTER_CTRL = 0x5808;    /* RW  wake-up filters */
constexpr u32 MNG_CTRL = 0x5820;              /* RW  management control */
constexpr u32 PCIE_CTRL = 0x5b00;             /* RW */
constexpr u32 FUNC_ACTIVE_PWR = 0x5b30;       /* RW  function active and power state */
constexpr u32 SW_SEMAPHORE = 0x5b50;          /* RW  SMBI set on read, SWESMBI latches */
constexpr u32 FW_SEMAPHORE = 0x5b54;          /* RO  firmware semaphore and mode */
constexpr u32 SWFW_SYNC = 0x5b5c;             /* RW  software/firmware resource bits: software 0-15, firmware 16-31 */
constexpr u32 SW_SEMAPHORE2 = 0x5b58;         /* RW  82571/82572: card initialised by a port */
constexpr u32 PCIE_CTRL2 = 0x5b64;            /* RW  more PCIe control */
constexpr u32 EXT_CONFIG_CTRL = 0x0f00;       /* RW  extended configuration: MDIO software ownership */
constexpr u32 SERDES_CTRL = 0x0024;           /* RW  SerDes control (82571/82572) */
constexpr u32 NVM_MNG_CTRL = 0x1010;          /* RO  NVM management control: configuration done */
constexpr u32 FLASH_OPCODE = 0x103c;          /* RW  flash opcode */
constexpr u32 PKT_BUF_ECC_CORR = 0x1100;      /* RW  packet-buffer ECC correction */
constexpr u32 INT_CAUSE_COPY = 0x1500;        /* RC  copy of the interrupt cause (management events) */
constexpr u32 TX_ARB_CTRL = 0x3840;           /* RW  transmit arbitration of queue 0; queue n at + n * TX_QUEUE_STRIDE */
constexpr u32 RX_FILTER_CTRL = 0x5008;        /* RW  receive filter control */
constexpr u32 FLEX_FILTER_DEBUG = 0x5f04;     /* RW  flexible filter debug (80003es2lan) */
constexpr u32 HOST_IF_RAM = 0x8800;           /* RW  host-interface RAM, 1792 bytes */
constexpr u32 HOST_IF_CTRL = 0x8f00;          /* RW  host interface: command SC (cleared by firmware) */
constexpr u32 HOST_IF_BUF_BASE = 0x8f40;      /* RW  host-interface window base during a firmware load */

constexpr u32 VLAN_FILTER_TABLE_WORDS = 128;

/* Entry n of the receive-address table (16 and up in the second bank). */
constexpr u32 RX_ADDR_LOW(u32 n) { return n < 16 ? RX_ADDR_LOW_BASE + 8 * n : RX_ADDR_LOW_EXT + 8 * (n - 16); }
constexpr u32 RX_ADDR_HIGH(u32 n) { return n < 16 ? RX_ADDR_HIGH_BASE + 8 * n : RX_ADDR_HIGH_EXT + 8 * (n - 16); }
constexpr u32 MULTICAST_TABLE_REG(u32 n) { return MULTICAST_TABLE + 4 * n; }
constexpr u32 VLAN_FILTER_TABLE_REG(u32 n) { return VLAN_FILTER_TABLE + 4 * n; }

/* DEV_CTRL */
constexpr u32 DEV_CTRL_FD = 0x00000001;            /* full duplex */
constexpr u32 DEV_CTRL_GIO_MASTER_DISABLE = 0x00000004;
constexpr u32 DEV_CTRL_LRST = 0x00000008;          /* link reset */
constexpr u32 DEV_CTRL_ASDE = 0x00000020;          /* automatic speed detection */
constexpr u32 DEV_CTRL_SLU = 0x00000040;           /* set link up */
constexpr u32 DEV_CTRL_SPD_100 = 0x00000100;
constexpr u32 DEV_CTRL_SPD_1000 = 0x00000200;
constexpr u32 DEV_CTRL_SPD_SEL = 0x00000300;
constexpr u32 DEV_CTRL_FRCSPD = 0x00000800;        /* force speed */
constexpr u32 DEV_CTRL_FRCDPX = 0x00001000;        /* force duplex */
constexpr u32 DEV_CTRL_SWDPIN0 = 0x00040000;       /* software pin 0 data (fiber LED) */
constexpr u32 DEV_CTRL_SWDPIN1 = 0x00080000;       /* software pin 1: signal detect */
constexpr u32 DEV_CTRL_PRIOR = 0x00000004;         /* receive priority (8254x; the bit is GIO master disable later) */
constexpr u32 DEV_CTRL_ILOS = 0x00000080;          /* invert loss of signal */
constexpr u32 DEV_CTRL_SWDPIN2 = 0x00100000;       /* software pin 2 data: MDIO of the 82543 */
constexpr u32 DEV_CTRL_SWDPIN3 = 0x00200000;       /* software pin 3 data: MDC of the 82543 */
constexpr u32 DEV_CTRL_SWDPIO0 = 0x00400000;       /* software pin 0 direction */
constexpr u32 DEV_CTRL_SWDPIO2 = 0x01000000;       /* software pin 2 direction (output when set) */
constexpr u32 DEV_CTRL_SWDPIO3 = 0x02000000;       /* software pin 3 direction */
constexpr u32 DEV_CTRL_RST = 0x04000000;           /* SC  device reset */
constexpr u32 DEV_CTRL_RFCE = 0x08000000;          /* receive pause enable */
constexpr u32 DEV_CTRL_TFCE = 0x10000000;          /* transmit pause enable */
constexpr u32 DEV_CTRL_PHY_RST = 0x80000000;       /* PHY held in reset while set */

/* DEV_STATUS */
constexpr u32 DEV_STATUS_FD = 0x00000001;
constexpr u32 DEV_STATUS_LU = 0x00000002;          /* link up */
constexpr u32 DEV_STATUS_FUNC_MASK = 0x0000000c;   /* LAN function */
constexpr u32 DEV_STATUS_FUNC_SHIFT = 2;
constexpr u32 DEV_STATUS_SPEED_100 = 0x00000040;
constexpr u32 DEV_STATUS_SPEED_1000 = 0x00000080;
constexpr u32 DEV_STATUS_PCI66 = 0x00000800;
constexpr u32 DEV_STATUS_BUS64 = 0x00001000;
constexpr u32 DEV_STATUS_PCIX_MODE = 0x00002000;
constexpr u32 DEV_STATUS_PCIX_SPEED = 0x0000c000;
constexpr u32 DEV_STATUS_PCIX_SPEED_100 = 0x00004000;
constexpr u32 DEV_STATUS_PCIX_SPEED_133 = 0x00008000;
constexpr u32 DEV_STATUS_GIO_MASTER_ENABLE = 0x00080000;

/* NVM_CTRL */
constexpr u32 NVM_CTRL_SK = 0x00000001;            /* EEPROM clock */
constexpr u32 NVM_CTRL_CS = 0x00000002;            /* chip select */
constexpr u32 NVM_CTRL_DI = 0x00000004;            /* data to the EEPROM */
constexpr u32 NVM_CTRL_DO = 0x00000008;            /* RO  data from the EEPROM */
constexpr u32 NVM_CTRL_REQ = 0x00000040;           /* access request */
constexpr u32 NVM_CTRL_GNT = 0x00000080;           /* RO  access grant */
constexpr u32 NVM_CTRL_AUTO_RD = 0x00000200;       /* RO  auto-read done */

/* NVM_READ, NVM_WRITE_CTRL */
constexpr u32 NVM_RW_START = 0x00000001;
constexpr u32 NVM_RW_DONE = 0x00000002;
constexpr u32 NVM_RW_ADDR_SHIFT = 2;
constexpr u32 NVM_RW_DATA_SHIFT = 16;

/* DEV_CTRL_EXT */
constexpr u32 DEV_CTRL_EXT_EE_RST = 0x00002000;    /* SC  reload from the EEPROM */
constexpr u32 DEV_CTRL_EXT_SDP4_DATA = 0x00000010; /* software pin 4 data: PHY reset of the 82543, low active */
constexpr u32 DEV_CTRL_EXT_SDP4_DIR = 0x00000100;  /* software pin 4 direction */

/* RX_CTRL */
constexpr u32 RX_CTRL_RST = 0x00000001;            /* receiver held in reset */
constexpr u32 RX_CTRL_SBP = 0x00000004;            /* store bad packets */

/* MDI_CTRL */
constexpr u32 MDI_CTRL_DATA_MASK = 0x0000ffff;
constexpr u32 MDI_CTRL_REG_MASK = 0x001f0000;
constexpr u32 MDI_CTRL_REG_SHIFT = 16;
constexpr u32 MDI_CTRL_PHY_SHIFT = 21;
constexpr u32 MDI_CTRL_OP_WRITE = 0x04000000;
constexpr u32 MDI_CTRL_OP_READ = 0x08000000;
constexpr u32 MDI_CTRL_READY = 0x10000000;         /* RO */
constexpr u32 MDI_CTRL_ERROR = 0x40000000;         /* RO  no PHY answered */

/* TX_CONFIG_WORD, RX_CONFIG_WORD */
constexpr u32 TXCW_FD = 0x00000020;
constexpr u32 TXCW_PAUSE = 0x00000080;
constexpr u32 TXCW_ASM_DIR = 0x00000100;
constexpr u32 TXCW_ANE = 0x80000000;
constexpr u32 RXCW_IV = 0x08000000;                /* invalid symbol */
constexpr u32 RXCW_C = 0x20000000;                 /* configuration words received */
constexpr u32 RXCW_SYNCH = 0x40000000;

/* TX_CTRL */
constexpr u32 TX_CTRL_COLD = 0x003ff000;           /* collision distance */
constexpr u32 TX_CTRL_COLD_SHIFT = 12;

/* FC_RX_THRESH_LOW */
constexpr u32 FC_RX_THRESH_LOW_XONE = 0x80000000;

/* PCS */
constexpr u32 PCS_LINK_CTRL_FORCE_FC = 0x00000080;
constexpr u32 PCS_LINK_STATUS_AN_COMPLETE = 0x00010000;
constexpr u32 PCS_PAUSE = 0x00000080;
constexpr u32 PCS_ASM_DIR = 0x00000100;

/* RX_ADDR_HIGH */
constexpr u32 RX_ADDR_HIGH_AV = 0x80000000;        /* address valid */

/* PCIE_CTRL */
constexpr u32 PCIE_CTRL_NO_SNOOP = 0x0000003f;

/* SW_SEMAPHORE */
constexpr u32 SW_SEMAPHORE_SMBI = 0x00000001;
constexpr u32 SW_SEMAPHORE_SWESMBI = 0x00000002;

/* MNG_CTRL */
constexpr u32 MNG_CTRL_SMBUS_EN = 0x00000001;
constexpr u32 MNG_CTRL_ARP_EN = 0x00002000;
constexpr u32 TX_CTRL_PSP = 0x00000008;
constexpr u32 NVM_CTRL_SIZE = 0x00000200;
constexpr u32 NVM_CTRL_ADDR_BITS = 0x00000400;
constexpr u32 NVM_CTRL_TYPE_SPI = 0x00002000;
constexpr u32 DEV_CTRL_EXT_RO_DIS = 0x00020000;
constexpr u32 TX_DESC_CTRL_WTHRESH_KEEP = 0xfec0ffff;
constexpr u32 TX_DESC_CTRL_FULL_WB = 0x01010000;
constexpr u32 MNG_CTRL_ASF_EN = 0x00000002;
constexpr u32 MNG_CTRL_RCV_TCO_EN = 0x00020000;  /* management (TCO) packets received */
constexpr u32 FW_SEMAPHORE_MODE_MASK = 0x0000000e;
constexpr u32 FW_SEMAPHORE_MODE_SHIFT = 1;
constexpr u32 FW_SEMAPHORE_FW_VALID = 0x00008000;
constexpr u32 FUNC_ACTIVE_PWR_MNG_CG = 0x20000000;
constexpr u32 INT_CAUSE_COPY_MNG = 0x00040000;
constexpr u32 HOST_IF_CTRL_EN = 0x00000001;
constexpr u32 HOST_IF_CTRL_C = 0x00000002;
constexpr u32 HOST_IF_CTRL_SV = 0x00000004;
constexpr u32 HOST_IF_CTRL_FWRE = 0x00000040;
constexpr u32 HOST_IF_CTRL_FWR = 0x00000080;
constexpr u32 HOST_IF_CTRL_MEMB = 0x00000200;
constexpr u32 EXT_CONFIG_CTRL_MDIO_SW_OWNERSHIP = 0x00000020;
constexpr u32 NVM_MNG_CTRL_CFG_DONE_PORT_0 = 0x00040000;
constexpr u32 NVM_CTRL_SIZE_EX_MASK = 0x00007800;
constexpr u32 NVM_CTRL_SIZE_EX_SHIFT = 11;
constexpr u32 NVM_CTRL_FLASH_DETECTED = 0x00018000;
constexpr u32 NVM_CTRL_FLUPD = 0x00080000;
constexpr u32 NVM_CTRL_AUPDEN = 0x00100000;
constexpr u32 NVM_CTRL_REQ_GNT = 0x000000c0;
constexpr u32 TX_CTRL_EN = 0x00000002;
constexpr u32 TX_CTRL_MULR = 0x10000000;
constexpr u32 SW_SEMAPHORE2_LOCK_INIT = 0x00000002;
constexpr u32 SERDES_CTRL_DISABLE_LOOPBACK = 0x00000400;
constexpr u32 PHY_PM_CTRL_D0_LPLU = 0x00000002;
constexpr u32 PHY_PM_CTRL_NOND0A_LPLU = 0x00000004;
constexpr u32 PCIE_CTRL_L1_ENTRY_NO_L0S = 0x08000000;
constexpr u32 PCIE_CTRL_BIT22 = 0x00400000;
constexpr u32 PCIE_CTRL2_BIT0 = 0x00000001;
constexpr u32 PKT_BUF_ECC_CORR_EN = 0x00000001;
constexpr u32 RX_FILTER_CTRL_IPV6_EX_DIS = 0x00010000;
constexpr u32 RX_FILTER_CTRL_IPV6_XSUM_DIS = 0x00020000;
constexpr u32 TX_DESC_CTRL_COUNT_DESC = 0x00400000;
constexpr u32 TX_DESC_CTRL_82571_KEEP = 0xfe80ffff;
constexpr u32 TX_DESC_CTRL_82571_SET = 0x01410000;
constexpr u32 DEV_CTRL_EXT_DMA_DYN_CLK = 0x00080000;
constexpr u32 DEV_CTRL_EXT_BIT22 = 0x00400000;
constexpr u32 DEV_CTRL_EXT_BIT23 = 0x00800000;
constexpr u32 DEV_CTRL_BIT29 = 0x20000000;
constexpr u16 E1000_SWFW_EEP_SM = 0x0001;
constexpr u16 E1000_SWFW_PHY0_SM = 0x0002;
constexpr u16 E1000_SWFW_PHY1_SM = 0x0004;
constexpr u16 E1000_SWFW_PHY2_SM = 0x0020;
constexpr u16 E1000_SWFW_PHY3_SM = 0x0040;
constexpr u16 E1000_SWFW_SW_MNG_SM = 0x0100;
constexpr u32 NVM_CTRL_BLOCKED = 0x00008000;
constexpr u32 NVM_CTRL_ABORT = 0x00010000;
constexpr u32 NVM_CTRL_TIMEOUT = 0x00020000;
constexpr u32 NVM_CTRL_ERROR_CLR = 0x00040000;
constexpr u32 MNG_CTRL_BLK_PHY_RST_ON_IDE = 0x00040000;

/* I2C_CMD */
constexpr u32 I2C_CMD_REG_SHIFT = 16;
constexpr u32 I2C_CMD_PHY_ADDR_SHIFT = 24;
constexpr u32 I2C_CMD_OP_READ = 0x08000000;
constexpr u32 I2C_CMD_READY = 0x20000000;
constexpr u32 I2C_CMD_ERROR = 0x80000000;

/* 8-bit control registers */
constexpr u32 CTRL_8BIT_DONE = 0x80000000;
constexpr u32 CTRL_8BIT_ADDR_SHIFT = 8;

/* PHY registers (IEEE 802.3 clause 22) */
constexpr u32 PHY_CONTROL = 0x00;
constexpr u32 PHY_STATUS = 0x01;
constexpr u32 PHY_ID1 = 0x02;
constexpr u32 PHY_ID2 = 0x03;
constexpr u32 PHY_AUTONEG_ADV = 0x04;
constexpr u32 PHY_LP_ABILITY = 0x05;
constexpr u32 PHY_1000T_CTRL = 0x09;
constexpr u32 PHY_1000T_STATUS = 0x0a;
constexpr u32 MAX_PHY_REG_ADDRESS = 0x1f;

constexpr u16 MII_CR_RESET = 0x8000;
constexpr u16 MII_CR_LOOPBACK = 0x4000;
constexpr u16 MII_CR_SPEED_100 = 0x2000;
constexpr u16 MII_CR_AUTO_NEG_EN = 0x1000;
constexpr u16 MII_CR_POWER_DOWN = 0x0800;
constexpr u16 MII_CR_RESTART_AUTO_NEG = 0x0200;
constexpr u16 MII_CR_FULL_DUPLEX = 0x0100;
constexpr u16 MII_CR_SPEED_1000 = 0x0040;
constexpr u16 MII_SR_LINK_STATUS = 0x0004;
constexpr u16 MII_SR_AUTONEG_COMPLETE = 0x0020;
constexpr u16 NWAY_AR_10T_HD = 0x0020;
constexpr u16 NWAY_AR_10T_FD = 0x0040;
constexpr u16 NWAY_AR_100TX_HD = 0x0080;
constexpr u16 NWAY_AR_100TX_FD = 0x0100;
constexpr u16 NWAY_AR_PAUSE = 0x0400;
constexpr u16 NWAY_AR_ASM_DIR = 0x0800;
constexpr u16 NWAY_LPAR_PAUSE = 0x0400;
constexpr u16 NWAY_LPAR_ASM_DIR = 0x0800;
constexpr u16 CR_1000T_HD_CAPS = 0x0100;
constexpr u16 CR_1000T_FD_CAPS = 0x0200;
constexpr u16 CR_1000T_MS_VALUE = 0x0800;
constexpr u16 CR_1000T_MS_ENABLE = 0x1000;

/* Vendor PHY registers and bits */
constexpr u32 M88E1000_PHY_SPEC_CTRL = 0x10;
constexpr u32 M88E1000_PHY_SPEC_STATUS = 0x11;
constexpr u32 M88E1000_EXT_PHY_SPEC_CTRL = 0x14;
constexpr u32 M88E1000_PHY_PAGE_SELECT = 0x1d;
constexpr u32 M88E1000_PHY_GEN_CONTROL = 0x1e;
constexpr u32 M88E1112_PAGE_ADDR = 0x16;
constexpr u32 M88E1112_VCT_DSP_DISTANCE = 0x1a;
constexpr u32 I347AT4_PCDL = 0x10; /* + PHY address, page 7 */
constexpr u32 I347AT4_PCDC = 0x15;
constexpr u16 I347AT4_PCDC_CABLE_LENGTH_UNIT = 0x0400;
constexpr u16 M88E1000_PSCR_POLARITY_REVERSAL = 0x0002;
constexpr u16 M88E1000_PSCR_AUTO_X_MODE = 0x0060;
constexpr u16 M88E1000_PSCR_MDI_MANUAL_MODE = 0x0000;
constexpr u16 M88E1000_PSCR_MDIX_MANUAL_MODE = 0x0020;
constexpr u16 M88E1000_PSCR_AUTO_X_1000T = 0x0040;
constexpr u16 M88E1000_PSCR_ASSERT_CRS_ON_TX = 0x0800;
constexpr u16 BME1000_PSCR_ENABLE_DOWNSHIFT = 0x0800;
constexpr u16 M88E1000_PSCR_DOWNSHIFT_MASK = 0x7000;
constexpr u16 M88E1000_PSCR_DOWNSHIFT_6X = 0x5000;
constexpr u16 M88E1000_PSCR_DOWNSHIFT_ENABLE = 0x0800;
constexpr u16 M88E1000_EPSCR_TX_CLK_25 = 0x0070;
constexpr u16 M88E1000_EPSCR_MASTER_DOWNSHIFT_MASK = 0x0c00;
constexpr u16 M88E1000_EPSCR_SLAVE_DOWNSHIFT_MASK = 0x0300;
constexpr u16 M88E1000_EPSCR_SLAVE_DOWNSHIFT_1X = 0x0100;
constexpr u16 M88EC018_EPSCR_DOWNSHIFT_COUNTER_MASK = 0x0e00;
constexpr u16 M88EC018_EPSCR_DOWNSHIFT_COUNTER_5X = 0x0800;
constexpr u16 HV_M88_EPSCR_DOWNSHIFT_ENABLE = 0x0020;
constexpr u16 HV_M88_EPSCR_DOWNSHIFT_COUNTER = 0x001c;
constexpr u16 M88E1000_PSSR_SPEED = 0xc000;
constexpr u16 M88E1000_PSSR_1000MBS = 0x8000;
constexpr u16 M88E1000_PSSR_CABLE_LENGTH = 0x0380;
constexpr u16 M88E1000_PSSR_CABLE_LENGTH_SHIFT = 7;
constexpr u16 M88E1000_PSSR_MDIX = 0x0040;
constexpr u16 M88E1000_PSSR_DOWNSHIFT = 0x0020;
constexpr u16 M88E1000_PSSR_REV_POLARITY = 0x0002;
constexpr u32 IGP01E1000_PHY_PORT_CONFIG = 0x10;
constexpr u32 IGP01E1000_PHY_PORT_STATUS = 0x11;
constexpr u32 IGP01E1000_PHY_PORT_CTRL = 0x12;
constexpr u32 IGP01E1000_PHY_LINK_HEALTH = 0x13;
constexpr u32 IGP02E1000_PHY_POWER_MGMT = 0x19;
constexpr u32 IGP01E1000_PHY_PCS_INIT_REG = 0x00b4;
constexpr u16 IGP01E1000_PSCFR_SMART_SPEED = 0x0080;
constexpr u16 IGP01E1000_PSCR_AUTO_MDIX = 0x1000;
constexpr u16 IGP01E1000_PSCR_FORCE_MDI_MDIX = 0x2000;
constexpr u16 IGP02E1000_PM_D0_LPLU = 0x0002;
constexpr u16 IGP02E1000_PM_D3_LPLU = 0x0004;
constexpr u16 IGP01E1000_PSSR_SPEED_MASK = 0xc000;
constexpr u16 IGP01E1000_PSSR_SPEED_1000MBPS = 0xc000;
constexpr u16 IGP01E1000_PSSR_MDIX = 0x0800;
constexpr u16 IGP01E1000_PSSR_POLARITY_REVERSED = 0x0002;
constexpr u16 IGP01E1000_PLHR_SS_DOWNGRADE = 0x8000;
constexpr u16 IGP01E1000_PHY_POLARITY_MASK = 0x0078;
constexpr u32 IGP02E1000_PHY_AGC_A = 0x11b1;
constexpr u32 IGP02E1000_PHY_AGC_B = 0x12b1;
constexpr u32 IGP02E1000_PHY_AGC_C = 0x14b1;
constexpr u32 IGP02E1000_PHY_AGC_D = 0x18b1;
constexpr u16 IGP02E1000_AGC_LENGTH_SHIFT = 9;
constexpr u16 IGP02E1000_AGC_RANGE = 15;
constexpr u32 IFE_PHY_EXTENDED_STATUS_CONTROL = 0x10;
constexpr u32 IFE_PHY_SPECIAL_CONTROL = 0x11;
constexpr u32 IFE_PHY_MDIX_CONTROL = 0x1c;
constexpr u16 IFE_PESC_POLARITY_REVERSED = 0x0100;
constexpr u16 IFE_PSC_AUTO_POLARITY_DISABLE = 0x0010;
constexpr u16 IFE_PSC_FORCE_POLARITY = 0x0020;
constexpr u16 IFE_PMC_AUTO_MDIX = 0x0080;
constexpr u16 IFE_PMC_FORCE_MDIX = 0x0040;
constexpr u16 IFE_PMC_MDIX_STATUS = 0x0020;
constexpr u32 I82577_CFG_REG = 0x16;
constexpr u32 I82577_PHY_CTRL_2 = 0x12;
constexpr u32 I82577_PHY_STATUS_2 = 0x1a;
constexpr u32 I82577_PHY_DIAG_STATUS = 0x1f;
constexpr u16 I82577_CFG_ASSERT_CRS_ON_TX = 0x8000;
constexpr u16 I82577_CFG_ENABLE_DOWNSHIFT = 0x0c00;
constexpr u16 I82577_PHY_CTRL2_MDIX_CFG_MASK = 0x0600;
constexpr u16 I82577_PHY_CTRL2_MANUAL_MDIX = 0x0200;
constexpr u16 I82577_PHY_CTRL2_AUTO_MDI_MDIX = 0x0400;
constexpr u16 I82577_PHY_STATUS2_SPEED_MASK = 0x0300;
constexpr u16 I82577_PHY_STATUS2_SPEED_1000MBPS = 0x0200;
constexpr u16 I82577_PHY_STATUS2_MDIX = 0x0800;
constexpr u16 I82577_PHY_STATUS2_REV_POLARITY = 0x0400;
constexpr u16 I82577_DSTATUS_CABLE_LENGTH = 0x03fc;
constexpr u16 I82577_DSTATUS_CABLE_LENGTH_SHIFT = 2;
constexpr u16 SR_1000T_LOCAL_RX_STATUS = 0x2000;
constexpr u16 SR_1000T_REMOTE_RX_STATUS = 0x1000;
constexpr u32 HV_MUX_DATA_CTRL = (776u << 5) | 16;
constexpr u16 HV_MUX_DATA_CTRL_GEN_TO_MAC = 0x0400;
constexpr u16 HV_MUX_DATA_CTRL_FORCE_SPEED = 0x0004;
constexpr u32 BM_CS_STATUS = 0x11;
constexpr u16 BM_CS_STATUS_LINK_UP = 0x0400;
constexpr u16 BM_CS_STATUS_RESOLVED = 0x0800;
constexpr u16 BM_CS_STATUS_SPEED_MASK = 0xc000;
constexpr u16 BM_CS_STATUS_SPEED_1000 = 0x8000;

constexpr u32 GS40G_PAGE_SELECT = 0x16;
constexpr u32 GS40G_PAGE_SHIFT_BITS = 16;
constexpr u32 GS40G_OFFSET_MASK = 0xffff;

/* NVM words */
constexpr u16 NVM_COMPAT = 0x0003;
constexpr u16 NVM_ID_LED_SETTINGS = 0x0004;
constexpr u16 NVM_VERSION = 0x0005;
constexpr u16 NVM_PBA_OFFSET_0 = 0x0008;
constexpr u16 NVM_PBA_OFFSET_1 = 0x0009;
constexpr u16 NVM_INIT_CONTROL2_REG = 0x000f;
constexpr u16 NVM_ALT_MAC_ADDR_PTR = 0x0037;
constexpr u16 NVM_COMB_VER_PTR = 0x003d;
constexpr u16 NVM_CHECKSUM_REG = 0x003f;
constexpr u16 NVM_ETRACK_WORD = 0x0042;
constexpr u16 NVM_ETRACK_HIWORD = 0x0043;
constexpr u16 NVM_SUM = 0xbaba;
constexpr u16 NVM_WORD0F_PAUSE_MASK = 0x3000;
constexpr u16 NVM_WORD0F_ASM_DIR = 0x2000;
constexpr u16 NVM_PBA_PTR_GUARD = 0xfafa;
constexpr u16 ID_LED_DEFAULT = 0x8911;

/* Statistics registers from STATS_BASE on: 32 bits each, cleared by
 * reading (a 64-bit count is a low and a high word), named by the counter
 * of e1000_hw_stats they feed. */
constexpr u32 STAT_CRCERRS = 0x4000;
constexpr u32 STAT_ALGNERRC = 0x4004;
constexpr u32 STAT_SYMERRS = 0x4008;
constexpr u32 STAT_RX_ERRORS = 0x400c;
constexpr u32 STAT_MPC = 0x4010;
constexpr u32 STAT_SCC = 0x4014;
constexpr u32 STAT_ECOL = 0x4018;
constexpr u32 STAT_MCC = 0x401c;
constexpr u32 STAT_LATECOL = 0x4020;
constexpr u32 STAT_COLC = 0x4028;
constexpr u32 STAT_CBTMPC = 0x402c;
constexpr u32 STAT_DC = 0x4030;
constexpr u32 STAT_TNCRS = 0x4034;
constexpr u32 STAT_RX_SEQUENCE_ERRORS = 0x4038;
constexpr u32 STAT_HTDPMC = 0x403c;
constexpr u32 STAT_CEXTERR = STAT_HTDPMC; /* the same register, another MAC's counter */
constexpr u32 STAT_RLEC = 0x4040;
constexpr u32 STAT_CBRDPC = 0x4044;
constexpr u32 STAT_XONRXC = 0x4048;
constexpr u32 STAT_XONTXC = 0x404c;
constexpr u32 STAT_XOFFRXC = 0x4050;
constexpr u32 STAT_XOFFTXC = 0x4054;
constexpr u32 STAT_FCRUC = 0x4058;
constexpr u32 STAT_PRC64 = 0x405c;
constexpr u32 STAT_PRC127 = 0x4060;
constexpr u32 STAT_PRC255 = 0x4064;
constexpr u32 STAT_PRC511 = 0x4068;
constexpr u32 STAT_PRC1023 = 0x406c;
constexpr u32 STAT_PRC1522 = 0x4070;
constexpr u32 STAT_RX_GOOD_PACKETS = 0x4074;
constexpr u32 STAT_BPRC = 0x4078;
constexpr u32 STAT_MPRC = 0x407c;
constexpr u32 STAT_TX_GOOD_PACKETS = 0x4080;
constexpr u32 STAT_RX_GOOD_BYTES_LOW = 0x4088;
constexpr u32 STAT_RX_GOOD_BYTES_HIGH = 0x408c;
constexpr u32 STAT_TX_GOOD_BYTES_LOW = 0x4090;
constexpr u32 STAT_TX_GOOD_BYTES_HIGH = 0x4094;
constexpr u32 STAT_RX_NO_BUFFERS = 0x40a0;
constexpr u32 STAT_RUC = 0x40a4;
constexpr u32 STAT_RFC = 0x40a8;
constexpr u32 STAT_ROC = 0x40ac;
constexpr u32 STAT_RJC = 0x40b0;
constexpr u32 STAT_TOR_LOW = 0x40c0;
constexpr u32 STAT_TOR_HIGH = 0x40c4;
constexpr u32 STAT_TOT_LOW = 0x40c8;
constexpr u32 STAT_TOT_HIGH = 0x40cc;
constexpr u32 STAT_TPR = 0x40d0;
constexpr u32 STAT_TPT = 0x40d4;
constexpr u32 STAT_PTC64 = 0x40d8;
constexpr u32 STAT_PTC127 = 0x40dc;
constexpr u32 STAT_PTC255 = 0x40e0;
constexpr u32 STAT_PTC511 = 0x40e4;
constexpr u32 STAT_PTC1023 = 0x40e8;
constexpr u32 STAT_PTC1522 = 0x40ec;
constexpr u32 STAT_MPTC = 0x40f0;
constexpr u32 STAT_BPTC = 0x40f4;
constexpr u32 STAT_TSCTC = 0x40f8;
constexpr u32 STAT_CBRMPC = 0x40fc;
constexpr u32 STAT_TSCTFC = STAT_CBRMPC; /* the same register, another MAC's counter */
constexpr u32 STAT_IAC = 0x4100;
constexpr u32 STAT_ICRXPTC = 0x4104;
constexpr u32 STAT_RPTHC = STAT_ICRXPTC; /* the same register, another MAC's counter */
constexpr u32 STAT_ICRXATC = 0x4108;
constexpr u32 STAT_ICTXPTC = 0x410c;
constexpr u32 STAT_ICTXATC = 0x4110;
constexpr u32 STAT_ICTXQEC = 0x4118;
constexpr u32 STAT_HGPTC = STAT_ICTXQEC; /* the same register, another MAC's counter */
constexpr u32 STAT_ICTXQMTC = 0x411c;
constexpr u32 STAT_ICRXDMTC = 0x4120;
constexpr u32 STAT_ICRXOC = 0x4124;
constexpr u32 STAT_HTCBDPC = STAT_ICRXOC; /* the same register, another MAC's counter */
constexpr u32 STAT_RX_HOST_BYTES_LOW = 0x4128;
constexpr u32 STAT_RX_HOST_BYTES_HIGH = 0x412c;
constexpr u32 STAT_TX_HOST_BYTES_LOW = 0x4130;
constexpr u32 STAT_TX_HOST_BYTES_HIGH = 0x4134;
constexpr u32 STAT_LENERRS = 0x4138;
constexpr u32 STAT_SCVPC = 0x4228;
constexpr u32 STAT_HRMPC = 0xa018;

/* PF/VF mailbox: 16 words per VF. The PF sees every VF's buffer and
 * control register, a VF only its own. */
constexpr u32 MBX_MEM = 0x0800;               /* RW  buffer word i at + 4 i (VF), + 64 n + 4 i (PF) */
constexpr u32 VF_MAILBOX = 0x0C40;            /* VF control; PFSTS, PFACK and RSTD clear on read */
constexpr u32 MBX_VF_INT_CAUSE = 0x0C80;      /* W1C bit n: VF n wrote; bit 16 + n: VF n acknowledged */
constexpr u32 VF_RESET_EVENTS = 0x0C88;       /* W1C bit n: VF n had a function-level reset */
constexpr u32 PF_MAILBOX(u32 n) { return 0x0C00 + 4 * n; } /* PF control for VF n */
constexpr u32 MBX_MEM_PF(u32 n) { return MBX_MEM + 64 * n; }
constexpr u32 VF_MAILBOX_REQ = 0x01;    /* VF wrote a message */
constexpr u32 VF_MAILBOX_ACK = 0x02;    /* VF consumed the PF's message */
constexpr u32 VF_MAILBOX_VFU = 0x04;    /* VF owns the buffer */
constexpr u32 VF_MAILBOX_PFU = 0x08;    /* PF owns the buffer */
constexpr u32 VF_MAILBOX_PFSTS = 0x10;  /* PF wrote a message */
constexpr u32 VF_MAILBOX_PFACK = 0x20;  /* PF acknowledged */
constexpr u32 VF_MAILBOX_RSTI = 0x40;   /* PF reset in progress */
constexpr u32 VF_MAILBOX_RSTD = 0x80;   /* PF reset done */
constexpr u32 VF_MAILBOX_R2C_BITS = 0xB0;
constexpr u32 PF_MAILBOX_STS = 0x01;
constexpr u32 PF_MAILBOX_ACK = 0x02;
constexpr u32 PF_MAILBOX_PFU = 0x08;

/*
 * What the em and igb ports program, under the controllers' register-dump
 * names (the names their dump tables print). A register the layer above
 * names too is that constant under its dump name, never a second offset.
 */
constexpr u32 E1000_CTRL = DEV_CTRL;
constexpr u32 E1000_STATUS = DEV_STATUS;
constexpr u32 E1000_EECD = NVM_CTRL;
constexpr u32 E1000_CTRL_EXT = DEV_CTRL_EXT;
constexpr u32 E1000_MDIC = MDI_CTRL;
constexpr u32 E1000_SCTL = SERDES_CTRL;
constexpr u32 E1000_FCAL = FC_ADDR_LOW;
constexpr u32 E1000_FCAH = FC_ADDR_HIGH;
constexpr u32 E1000_FCT = FC_TYPE;
constexpr u32 E1000_VET = VLAN_ETHER_TYPE;
constexpr u32 E1000_ICR = INT_CAUSE;
constexpr u32 E1000_ICS = INT_CAUSE_SET;
constexpr u32 E1000_IMS = INT_MASK_SET;
constexpr u32 E1000_IMC = INT_MASK_CLEAR;
constexpr u32 E1000_RCTL = RX_CTRL;
constexpr u32 E1000_FCTTV = FC_TX_TIMER;
constexpr u32 E1000_TXCW = TX_CONFIG_WORD;
constexpr u32 E1000_RXCW = RX_CONFIG_WORD;
constexpr u32 E1000_TCTL = TX_CTRL;
constexpr u32 E1000_TIPG = TX_IPG;
constexpr u32 E1000_LEDCTL = LED_CTRL;
constexpr u32 E1000_EXTCNF_CTRL = EXT_CONFIG_CTRL;
constexpr u32 E1000_EEMNGCTL = NVM_MNG_CTRL;
constexpr u32 E1000_EEWR = NVM_WRITE_CTRL;
constexpr u32 E1000_FCRTL = FC_RX_THRESH_LOW;
constexpr u32 E1000_FCRTH = FC_RX_THRESH_HIGH;
constexpr u32 E1000_RFCTL = RX_FILTER_CTRL;
constexpr u32 E1000_MTA = MULTICAST_TABLE;
constexpr u32 E1000_RAL0 = RX_ADDR_LOW_BASE;
constexpr u32 E1000_RAH0 = RX_ADDR_HIGH_BASE;
constexpr u32 E1000_VFTA = VLAN_FILTER_TABLE;
constexpr u32 E1000_MANC = MNG_CTRL;
constexpr u32 E1000_SWSM = SW_SEMAPHORE;
constexpr u32 E1000_FWSM = FW_SEMAPHORE;
constexpr u32 E1000_ITR = 0x00C4;
constexpr u32 E1000_PBA = PKT_BUF_ALLOC;
constexpr u32 E1000_ERT = 0x2008;
constexpr u32 E1000_RDTR_82573 = 0x2820;
constexpr u32 E1000_RXCSUM = 0x5000;
constexpr u32 E1000_WUC = WAKEUP_CTRL;
constexpr u32 E1000_MANC2H = 0x5860;
constexpr unsigned E1000_VFTA_SIZE = VLAN_FILTER_TABLE_WORDS;

/* Queue n's registers: queues 0-3 keep a low copy of their block, every
 * queue has the high one. */
constexpr u32 queue_reg(u32 n, u32 low, u32 high) { return n < 4 ? low + 0x100 * n : high + 0x40 * n; }
constexpr u32 E1000_RDBAL(u32 n) { return queue_reg(n, 0x2800, 0xC000); }
constexpr u32 E1000_RDBAH(u32 n) { return queue_reg(n, 0x2804, 0xC004); }
constexpr u32 E1000_RDLEN(u32 n) { return queue_reg(n, 0x2808, 0xC008); }
constexpr u32 E1000_RDH(u32 n) { return queue_reg(n, 0x2810, 0xC010); }
constexpr u32 E1000_RDT(u32 n) { return queue_reg(n, 0x2818, 0xC018); }
constexpr u32 E1000_RXDCTL(u32 n) { return queue_reg(n, 0x2828, 0xC028); }
constexpr u32 E1000_TDBAL(u32 n) { return queue_reg(n, 0x3800, 0xE000); }
constexpr u32 E1000_TDBAH(u32 n) { return queue_reg(n, 0x3804, 0xE004); }
constexpr u32 E1000_TDLEN(u32 n) { return queue_reg(n, 0x3808, 0xE008); }
constexpr u32 E1000_TDH(u32 n) { return queue_reg(n, 0x3810, 0xE010); }
constexpr u32 E1000_TDT(u32 n) { return queue_reg(n, 0x3818, 0xE018); }
constexpr u32 E1000_TXDCTL(u32 n) { return n == 0 ? TX_DESC_CTRL : queue_reg(n, 0x3828, 0xE028); }
constexpr u32 E1000_RAL(u32 n) { return RX_ADDR_LOW(n); }
constexpr u32 E1000_RAH(u32 n) { return RX_ADDR_HIGH(n); }

/* Bits */
constexpr u32 E1000_CTRL_RFCE = DEV_CTRL_RFCE;
constexpr u32 E1000_CTRL_TFCE = DEV_CTRL_TFCE;
constexpr u32 E1000_CTRL_VME = 1u << 30;
constexpr u32 E1000_STATUS_LU = DEV_STATUS_LU;
constexpr u32 E1000_CTRL_EXT_DRV_LOAD = 1u << 28;
constexpr u32 E1000_SWSM_DRV_LOAD = 1u << 3;
constexpr u32 E1000_ICR_LSC = 1u << 2;
constexpr u32 E1000_ICR_RXT0 = 1u << 7;
constexpr u32 E1000_RCTL_EN = 1u << 1;
constexpr u32 E1000_RCTL_SBP = RX_CTRL_SBP;
constexpr u32 E1000_RCTL_UPE = 1u << 3;
constexpr u32 E1000_RCTL_MPE = 1u << 4;
constexpr u32 E1000_RCTL_LPE = 1u << 5;
constexpr u32 E1000_RCTL_DTYP_MASK = 3u << 10;
constexpr u32 E1000_RCTL_MO_SHIFT = 12;
constexpr u32 E1000_RCTL_MO_MASK = 3u << 12;
constexpr u32 E1000_RCTL_BAM = 1u << 15;
constexpr u32 E1000_RCTL_VFE = 1u << 18;
constexpr u32 E1000_RCTL_CFIEN = 1u << 19;
constexpr u32 E1000_RCTL_PMCF = 1u << 23;
constexpr u32 E1000_RCTL_SECRC = 1u << 26;
constexpr u32 E1000_TCTL_EN = TX_CTRL_EN;
constexpr u32 E1000_TCTL_PSP = TX_CTRL_PSP;
constexpr u32 E1000_RXDCTL_GRAN = 1u << 24; /* thresholds count descriptors */
constexpr u32 E1000_TXDCTL_GRAN = 1u << 24;
constexpr u32 E1000_RFCTL_EXTEN = 1u << 15; /* extended receive descriptors */
constexpr u32 E1000_RFCTL_BIT12 = 1u << 12; /* set by the em receive set-up on the 82574L (MAC type 16) */
constexpr u32 E1000_MANC_ARP_EN = MNG_CTRL_ARP_EN;
constexpr u32 E1000_MANC_EN_MNG2HOST = 1u << 21;
constexpr u32 E1000_MANC2H_PORT_623 = 1u << 5;
constexpr u32 E1000_MANC2H_PORT_664 = 1u << 6;

#endif /* E1000_REGS_H */
