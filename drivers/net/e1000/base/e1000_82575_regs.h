/*
 * Registers and bits of the 82575 family that only its code uses: the
 * i210/i211 shadow RAM, flash update and iNVM, the MDIO configuration,
 * the PHY power management, and the bit-banged I2C pins of the SFP cage
 * and the external PHY. Kinds as in e1000_regs.h.
 */
#ifndef E1000_82575_REGS_H
#define E1000_82575_REGS_H

#include "e1000_regs.h"

constexpr u32 MDI_CFG = 0x0e04;            /* RW  PHY address, shared and external MDIO (82580 on) */
constexpr u32 PHY_POWER_MGMT = 0x0e14;     /* RW  smart speed, D0 and D3 low-power link */
constexpr u32 I2C_PARAMS = 0x102c;         /* RW  I2C pins: bit-bang enable, levels, output disables */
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

/*
 * What the igb port programs beyond e1000_regs.h (extended interrupts,
 * split receive, RSS, pools, time stamps, the legacy filters), under the
 * controllers' register-dump names. A register named above is that
 * constant under its dump name.
 */
/* ---- port-wide registers ---------------------------------------------- */
constexpr u32 E1000_CONNSW = 0x0034;
constexpr u32 E1000_IAM = 0x00E0;
constexpr u32 E1000_EICR = 0x1580;
constexpr u32 E1000_TCTL_EXT = 0x0404;
constexpr u32 E1000_PBS = PKT_BUF_SIZE;
constexpr u32 E1000_FRTIMER = 0x1048;
constexpr u32 E1000_TCPTIMER = 0x104C;
constexpr u32 E1000_EICS = 0x1520;
constexpr u32 E1000_EIMS = 0x1524;
constexpr u32 E1000_EIMC = 0x1528;
constexpr u32 E1000_EIAC = 0x152C;
constexpr u32 E1000_EIAM = 0x1530;
constexpr u32 E1000_GPIE = 0x1514;
constexpr u32 E1000_MSIXBM0 = 0x1600; /* 82575: cause bitmap of vector n at + 4n */
constexpr u32 E1000_EITR0 = 0x1680;   /* vector n at + 4n */
constexpr u32 E1000_IVAR0 = 0x1700;   /* word n at + 4n */
constexpr u32 E1000_IVAR_MISC = 0x1740;
constexpr u32 E1000_RXPBS = 0x2404;
constexpr u32 E1000_RDFH = 0x2410;
constexpr u32 E1000_RDFT = 0x2418;
constexpr u32 E1000_RDFHS = 0x2420;
constexpr u32 E1000_RDFTS = 0x2428;
constexpr u32 E1000_RDFPC = 0x2430;
constexpr u32 E1000_TDFH = 0x3410;
constexpr u32 E1000_TDFT = 0x3418;
constexpr u32 E1000_TDFHS = 0x3420;
constexpr u32 E1000_TDFTS = 0x3428;
constexpr u32 E1000_TDFPC = 0x3430;
constexpr u32 E1000_RLPML = 0x5004;
constexpr u32 E1000_WUFC = WAKEUP_FILTER_CTRL;
constexpr u32 E1000_WUS = 0x5810;
constexpr u32 E1000_MRQC = 0x5818;
constexpr u32 E1000_VT_CTL = 0x581C;
constexpr u32 E1000_IPAV = 0x5838;
constexpr u32 E1000_WUPL = 0x5900;
constexpr u32 E1000_WUPM = 0x5A00;
constexpr u32 E1000_IMIR0 = 0x5A80;    /* 8 words */
constexpr u32 E1000_IMIREXT0 = 0x5AA0; /* 8 words */
constexpr u32 E1000_VMOLR0 = 0x5AD0;   /* 8 pool offload words */
constexpr u32 E1000_VLVF0 = 0x5D00;    /* pool VLAN filters */
constexpr u32 E1000_RETA0 = 0x5C00;    /* 32 words */
constexpr u32 E1000_RSSRK0 = 0x5C80;   /* 10 words */
constexpr u32 E1000_ETQF3 = 0x5CBC;    /* ethertype filter 3 */
constexpr u32 E1000_VFRE = 0x0C8C;     /* pool receive enable */
constexpr u32 E1000_DTXMXSZRQ = 0x3540;
constexpr u32 E1000_IPCNFG = 0x0E38;
constexpr u32 E1000_EEER = 0x0E30;
constexpr u32 E1000_PHPM = PHY_POWER_MGMT;

/* Time synchronisation */
constexpr u32 E1000_SYSTIML = 0xB600;
constexpr u32 E1000_SYSTIMH = 0xB604;
constexpr u32 E1000_TIMINCA = 0xB608;
constexpr u32 E1000_TSYNCTXCTL = 0xB614;
constexpr u32 E1000_TXSTMPL = 0xB618;
constexpr u32 E1000_TXSTMPH = 0xB61C;
constexpr u32 E1000_TSYNCRXCTL = 0xB620;
constexpr u32 E1000_RXSTMPL = 0xB624;
constexpr u32 E1000_RXSTMPH = 0xB628;
constexpr u32 E1000_TSAUXC = 0xB640;
constexpr u32 E1000_SYSTIMR = 0xB6F8;

/* Number of pool VLAN filter words at E1000_VLVF0. */
constexpr u32 E1000_VLVF_ENTRIES = 32;

/* ---- per-queue registers ------------------------------------------------ */
constexpr u32 E1000_SRRCTL(u32 n) { return queue_reg(n, 0x280C, 0xC00C); }
constexpr u32 E1000_DVMOLR(u32 n) { return 0xC038 + 0x40 * n; }
constexpr u32 E1000_EITR(u32 n) { return E1000_EITR0 + 4 * n; }

/* ---- bits ------------------------------------------------------------- */
constexpr u32 E1000_CTRL_EXT_PFRSTD = 1u << 14;
constexpr u32 E1000_CTRL_EXT_EXTEND_VLAN = 1u << 26;
constexpr u32 E1000_CTRL_EXT_IRCA = 1u << 0;
constexpr u32 E1000_CTRL_EXT_EIAME = 1u << 24;
constexpr u32 E1000_CTRL_EXT_PBA_CLR = 1u << 31;

constexpr u32 E1000_ICR_VMMB = 1u << 8;
constexpr u32 E1000_EICR_OTHER = 1u << 31;

constexpr u32 E1000_RCTL_SZ_256 = 0x00030000;
constexpr u32 E1000_RCTL_SZ_512 = 0x00020000;

constexpr u32 E1000_TCTL_CT_MASK = 0xFF0;
constexpr u32 E1000_TCTL_CT_15 = 0x0F << 4;
constexpr u32 E1000_TCTL_RTLC = 1u << 24;

constexpr u32 E1000_SRRCTL_DESCTYPE_ADV_ONEBUF = 0x02000000;
constexpr u32 E1000_SRRCTL_DROP_EN = 1u << 31;
constexpr u32 E1000_SRRCTL_BSIZEPKT_SHIFT = 10;
constexpr u32 E1000_RXDCTL_QUEUE_ENABLE = 1u << 25;
constexpr u32 E1000_TXDCTL_QUEUE_ENABLE = 1u << 25;
constexpr u32 E1000_DVMOLR_STRCRC = 1u << 31;

constexpr u32 E1000_RXCSUM_IPOFL = 1u << 8;
constexpr u32 E1000_RXCSUM_TUOFL = 1u << 9;
constexpr u32 E1000_RXCSUM_CRCOFL = 1u << 11;
constexpr u32 E1000_RXCSUM_PCSD = 1u << 13;

constexpr u32 E1000_MRQC_ENABLE_MASK = 0x7;
constexpr u32 E1000_MRQC_ENABLE_RSS_4Q = 0x2;
constexpr u32 E1000_MRQC_ENABLE_VMDQ = 0x3;
constexpr u32 E1000_MRQC_RSS_FIELD_IPV4_TCP = 0x00010000;
constexpr u32 E1000_MRQC_RSS_FIELD_IPV4 = 0x00020000;
constexpr u32 E1000_MRQC_RSS_FIELD_IPV6_TCP_EX = 0x00040000;
constexpr u32 E1000_MRQC_RSS_FIELD_IPV6_EX = 0x00080000;
constexpr u32 E1000_MRQC_RSS_FIELD_IPV6 = 0x00100000;
constexpr u32 E1000_MRQC_RSS_FIELD_IPV6_TCP = 0x00200000;
constexpr u32 E1000_MRQC_RSS_FIELD_IPV4_UDP = 0x00400000;
constexpr u32 E1000_MRQC_RSS_FIELD_IPV6_UDP = 0x00800000;
constexpr u32 E1000_MRQC_RSS_FIELD_IPV6_UDP_EX = 0x01000000;

constexpr u32 E1000_VT_CTL_DEFAULT_POOL_SHIFT = 7;
constexpr u32 E1000_VT_CTL_IGNORE_MAC = 1u << 28;
constexpr u32 E1000_VMOLR_STRVLAN = 1u << 30;
constexpr u32 E1000_VLVF_VLANID_ENABLE = 1u << 31;
constexpr u32 E1000_RAH_POOL_1 = 1u << 18;
constexpr u32 E1000_RAH_AV = RX_ADDR_HIGH_AV;

constexpr u32 E1000_GPIE_MSIX_MODE = 1u << 4;
constexpr u32 E1000_GPIE_PBA = 1u << 31;
constexpr u32 E1000_GPIE_EIAME = 1u << 30;
constexpr u32 E1000_GPIE_NSICR = 1u << 0;
constexpr u32 E1000_IVAR_VALID = 0x80;
constexpr u32 E1000_PHPM_GO_LINK_D = PM_GO_LINKD;

constexpr u32 E1000_TSYNC_VALID = 1u << 0;
constexpr u32 E1000_TSYNC_ENABLED = 1u << 4;
constexpr u32 E1000_TSAUXC_DISABLE = 1u << 31;

/* Pools and the transmit switch of the SR-IOV host. */
constexpr u32 E1000_VFTE = 0x0C90;           /* pool transmit enable */
constexpr u32 E1000_VMVIR0 = 0x3700;         /* pool default VLAN, cleared at VF reset */
constexpr u32 E1000_TXSWC_82576 = 0x3500;    /* transmit switch control */
constexpr u32 E1000_TXSWC_I350 = 0x5ACC;
constexpr u32 E1000_TXSWC_LOOPBACK = 1u << 31;
constexpr u32 E1000_VT_CTL_POOL_MASK = 7u << E1000_VT_CTL_DEFAULT_POOL_SHIFT;
constexpr u32 E1000_VT_CTL_VM_REPL_EN = 1u << 30;
constexpr u32 E1000_RAH_POOL_MASK = 0xFFu << 18;
constexpr u32 E1000_VMOLR_RLPML_MASK = 0x3FFF;
constexpr u32 E1000_VMOLR_LPE = 1u << 16;
constexpr u32 E1000_VMOLR_RESET_BITS = 0x0F000000; /* bits 24-27 */
constexpr u32 E1000_VMOLR_ROMPE_ROPE_MPME = 0x16000000; /* bits 25, 26, 28 */
constexpr u32 E1000_VMOLR_MODE_PROMISC = 0x1D000000;
constexpr u32 E1000_VMOLR_MODE_ALLMULTI = 0x19000000;
constexpr u32 E1000_VMOLR_MODE_DEFAULT = 0x0B000000;

/* Registers only the igb port's register dump reads. */
constexpr u32 E1000_IAC = STAT_IAC;
constexpr u32 E1000_IMIRVP = 0x5AC0;
constexpr u32 E1000_FCRTV = 0x2460;
constexpr u32 E1000_DTXCTL = 0x3590;
constexpr u32 E1000_IP4AT = 0x5840; /* 4 entries 8 apart */
constexpr u32 E1000_IP6AT = 0x5880; /* 4 words */
constexpr u32 E1000_PCS_CFG = 0x4200;
constexpr u32 E1000_PCS_LCTL = PCS_LINK_CTRL;
constexpr u32 E1000_PCS_LSTS = PCS_LINK_STATUS;
constexpr u32 E1000_PCS_ANADV = PCS_AN_ADV;
constexpr u32 E1000_PCS_LPAB = PCS_LP_ABILITY;
constexpr u32 E1000_PCS_NPTX = 0x4220;
constexpr u32 E1000_PCS_LPABNP = 0x4224;
constexpr u32 E1000_DCA_RXCTRL(u32 n) { return queue_reg(n, 0x2814, 0xC014); }
constexpr u32 E1000_DCA_TXCTRL(u32 n) { return queue_reg(n, 0x3814, 0xE014); }
constexpr u32 E1000_TDWBAL(u32 n) { return queue_reg(n, 0x3838, 0xE038); }
constexpr u32 E1000_TDWBAH(u32 n) { return queue_reg(n, 0x383C, 0xE03C); }

/* ---- legacy filters ---------------------------------------------------- */
/* Registers, index i of 0-7. */
constexpr u32 E1000_SAQF(u32 i) { return 0x5980 + 4 * i; }
constexpr u32 E1000_DAQF(u32 i) { return 0x59A0 + 4 * i; }
constexpr u32 E1000_SPQF(u32 i) { return 0x59C0 + 4 * i; }
constexpr u32 E1000_FTQF(u32 i) { return 0x59E0 + 4 * i; }
constexpr u32 E1000_TTQF(u32 i) { return E1000_FTQF(i); }
constexpr u32 E1000_IMIR(u32 i) { return E1000_IMIR0 + 4 * i; }
constexpr u32 E1000_IMIREXT(u32 i) { return E1000_IMIREXT0 + 4 * i; }
constexpr u32 E1000_ETQF(u32 i) { return 0x5CB0 + 4 * i; }
constexpr u32 E1000_SYNQF(u32 i) { return 0x55FC + 4 * i; }
constexpr u32 E1000_FHFT(u32 i) { return 0x9000 + 0x100 * i; }
constexpr u32 E1000_FHFT_EXT(u32 i) { return 0x9A00 + 0x100 * i; }
constexpr u32 E1000_FHFT_LQP = 0xFC; /* length, queue, priority word of a flex block */

constexpr u32 E1000_FTQF_DISABLED = 0xF0008000;
constexpr u32 E1000_FTQF_QUEUE_ENABLE = 1u << 8;
constexpr u32 E1000_FTQF_VF_BP = 1u << 15;
constexpr u32 E1000_FTQF_QUEUE_SHIFT = 16;
constexpr u32 E1000_FTQF_MASK_PROTO_BP = 1u << 28;
constexpr u32 E1000_FTQF_MASK_SOURCE_ADDR_BP = 1u << 29;
constexpr u32 E1000_FTQF_MASK_DEST_ADDR_BP = 1u << 30;
constexpr u32 E1000_FTQF_MASK_SOURCE_PORT_BP = 1u << 31;
constexpr u32 E1000_IMIR_PORT_BP = 1u << 17;
constexpr u32 E1000_IMIR_PRIORITY_SHIFT = 29;
constexpr u32 E1000_IMIREXT_SIZE_BP = 0x1000;
constexpr u32 E1000_IMIREXT_CTRL_BP = 0x80000;
constexpr u32 E1000_ETQF_FILTER_ENABLE = 1u << 26;
constexpr u32 E1000_ETQF_QUEUE_ENABLE = 1u << 31;
constexpr u32 E1000_ETQF_QUEUE_SHIFT = 16;
constexpr u32 E1000_SYN_FILTER_ENABLE = 1u << 0;
constexpr u32 E1000_SYN_FILTER_QUEUE_SHIFT = 1;
constexpr u32 E1000_RFCTL_SYNQFP = 1u << 19;
constexpr u32 E1000_WUFC_FLEX_HQ = 1u << 14;
constexpr u32 E1000_WUFC_FLX0 = 1u << 16;

/* The time-stamp ethertype filter the 1588 clock programs: ether type
 * 0x88F7, filter on, time stamp. */
constexpr u32 IGB_ETQF_1588 = 0x440088F7;

/* The virtual function's interrupt and queue bits */
constexpr u32 IGBVF_EIMC_ALL = 0xFFFF;
constexpr u32 IGBVF_IVAR_MISC_VALID = 0x80;
constexpr u32 IGBVF_TXDCTL_SWFLSH = 0x04000000;

#endif /* E1000_82575_REGS_H */
