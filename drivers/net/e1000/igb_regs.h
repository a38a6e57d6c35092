/*
 * Registers and descriptor bits of the igb port: the names of the
 * controllers' register-dump tables for the offsets the port driver
 * programs itself (queues, receive and transmit units, interrupts, RSS,
 * statistics, time stamps). The hardware layer keeps its own names for
 * what it programs (base/e1000_regs.h); the offsets shared by both are
 * checked equal below.
 */
#ifndef IGB_REGS_H
#define IGB_REGS_H

#include "e1000_regs.h"

namespace ovx::igb {

/* ---- port-wide registers ---------------------------------------------- */
constexpr u32 E1000_CTRL = 0x0000;
constexpr u32 E1000_STATUS = 0x0008;
constexpr u32 E1000_EECD = 0x0010;
constexpr u32 E1000_CTRL_EXT = 0x0018;
constexpr u32 E1000_MDIC = 0x0020;
constexpr u32 E1000_FCAL = 0x0028;
constexpr u32 E1000_FCAH = 0x002C;
constexpr u32 E1000_FCT = 0x0030;
constexpr u32 E1000_CONNSW = 0x0034;
constexpr u32 E1000_VET = 0x0038;
constexpr u32 E1000_ICR = 0x00C0;
constexpr u32 E1000_ITR = 0x00C4;
constexpr u32 E1000_ICS = 0x00C8;
constexpr u32 E1000_IMS = 0x00D0;
constexpr u32 E1000_IMC = 0x00D8;
constexpr u32 E1000_IAM = 0x00E0;
constexpr u32 E1000_RCTL = 0x0100;
constexpr u32 E1000_FCTTV = 0x0170;
constexpr u32 E1000_TXCW = 0x0178;
constexpr u32 E1000_RXCW = 0x0180;
constexpr u32 E1000_EICR = 0x1580;
constexpr u32 E1000_TCTL = 0x0400;
constexpr u32 E1000_TCTL_EXT = 0x0404;
constexpr u32 E1000_TIPG = 0x0410;
constexpr u32 E1000_LEDCTL = 0x0E00;
constexpr u32 E1000_EXTCNF_CTRL = 0x0F00;
constexpr u32 E1000_PBA = 0x1000;
constexpr u32 E1000_PBS = 0x1008;
constexpr u32 E1000_EEMNGCTL = 0x1010;
constexpr u32 E1000_EEWR = 0x102C;
constexpr u32 E1000_FRTIMER = 0x1048;
constexpr u32 E1000_TCPTIMER = 0x104C;
constexpr u32 E1000_SCTL = 0x0024;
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
constexpr u32 E1000_FCRTL = 0x2160;
constexpr u32 E1000_FCRTH = 0x2168;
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
constexpr u32 E1000_RXCSUM = 0x5000;
constexpr u32 E1000_RLPML = 0x5004;
constexpr u32 E1000_RFCTL = 0x5008;
constexpr u32 E1000_MTA = 0x5200;
constexpr u32 E1000_RAL0 = 0x5400;
constexpr u32 E1000_RAH0 = 0x5404;
constexpr u32 E1000_VFTA = 0x5600;
constexpr u32 E1000_WUC = 0x5800;
constexpr u32 E1000_WUFC = 0x5808;
constexpr u32 E1000_WUS = 0x5810;
constexpr u32 E1000_MRQC = 0x5818;
constexpr u32 E1000_VT_CTL = 0x581C;
constexpr u32 E1000_MANC = 0x5820;
constexpr u32 E1000_IPAV = 0x5838;
constexpr u32 E1000_MANC2H = 0x5860;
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
constexpr u32 E1000_FWSM = 0x5B54;
constexpr u32 E1000_IPCNFG = 0x0E38;
constexpr u32 E1000_EEER = 0x0E30;
constexpr u32 E1000_PHPM = 0x0E14;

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
/* Queues 0-3 keep a low copy of their block; every queue has the high one. */
constexpr u32 rxq_reg(u32 n, u32 low, u32 high) { return n < 4 ? low + 0x100 * n : high + 0x40 * n; }
constexpr u32 E1000_RDBAL(u32 n) { return rxq_reg(n, 0x2800, 0xC000); }
constexpr u32 E1000_RDBAH(u32 n) { return rxq_reg(n, 0x2804, 0xC004); }
constexpr u32 E1000_RDLEN(u32 n) { return rxq_reg(n, 0x2808, 0xC008); }
constexpr u32 E1000_SRRCTL(u32 n) { return rxq_reg(n, 0x280C, 0xC00C); }
constexpr u32 E1000_RDH(u32 n) { return rxq_reg(n, 0x2810, 0xC010); }
constexpr u32 E1000_RDT(u32 n) { return rxq_reg(n, 0x2818, 0xC018); }
constexpr u32 E1000_RXDCTL(u32 n) { return rxq_reg(n, 0x2828, 0xC028); }
constexpr u32 E1000_DVMOLR(u32 n) { return 0xC038 + 0x40 * n; }
constexpr u32 E1000_TDBAL(u32 n) { return rxq_reg(n, 0x3800, 0xE000); }
constexpr u32 E1000_TDBAH(u32 n) { return rxq_reg(n, 0x3804, 0xE004); }
constexpr u32 E1000_TDLEN(u32 n) { return rxq_reg(n, 0x3808, 0xE008); }
constexpr u32 E1000_TDH(u32 n) { return rxq_reg(n, 0x3810, 0xE010); }
constexpr u32 E1000_TDT(u32 n) { return rxq_reg(n, 0x3818, 0xE018); }
constexpr u32 E1000_TXDCTL(u32 n) { return rxq_reg(n, 0x3828, 0xE028); }
constexpr u32 E1000_RAL(u32 n) { return RX_ADDR_LOW(n); }
constexpr u32 E1000_RAH(u32 n) { return RX_ADDR_HIGH(n); }
constexpr u32 E1000_EITR(u32 n) { return E1000_EITR0 + 4 * n; }

/* ---- bits ------------------------------------------------------------- */
constexpr u32 E1000_CTRL_RFCE = 1u << 27;
constexpr u32 E1000_CTRL_TFCE = 1u << 28;
constexpr u32 E1000_CTRL_VME = 1u << 30;
constexpr u32 E1000_STATUS_LU = 1u << 1;
constexpr u32 E1000_CTRL_EXT_PFRSTD = 1u << 14;
constexpr u32 E1000_CTRL_EXT_EXTEND_VLAN = 1u << 26;
constexpr u32 E1000_CTRL_EXT_DRV_LOAD = 1u << 28;
constexpr u32 E1000_CTRL_EXT_IRCA = 1u << 0;
constexpr u32 E1000_CTRL_EXT_EIAME = 1u << 24;
constexpr u32 E1000_CTRL_EXT_PBA_CLR = 1u << 31;

constexpr u32 E1000_ICR_LSC = 1u << 2;
constexpr u32 E1000_ICR_VMMB = 1u << 8;
constexpr u32 E1000_EICR_OTHER = 1u << 31;

constexpr u32 E1000_RCTL_EN = 1u << 1;
constexpr u32 E1000_RCTL_SBP = 1u << 2;
constexpr u32 E1000_RCTL_UPE = 1u << 3;
constexpr u32 E1000_RCTL_MPE = 1u << 4;
constexpr u32 E1000_RCTL_LPE = 1u << 5;
constexpr u32 E1000_RCTL_MO_SHIFT = 12;
constexpr u32 E1000_RCTL_MO_MASK = 3u << 12;
constexpr u32 E1000_RCTL_BAM = 1u << 15;
constexpr u32 E1000_RCTL_SZ_256 = 0x00030000;
constexpr u32 E1000_RCTL_SZ_512 = 0x00020000;
constexpr u32 E1000_RCTL_VFE = 1u << 18;
constexpr u32 E1000_RCTL_CFIEN = 1u << 19;
constexpr u32 E1000_RCTL_PMCF = 1u << 23;
constexpr u32 E1000_RCTL_SECRC = 1u << 26;

constexpr u32 E1000_TCTL_EN = 1u << 1;
constexpr u32 E1000_TCTL_PSP = 1u << 3;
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
constexpr u32 E1000_RAH_AV = 1u << 31;

constexpr u32 E1000_GPIE_MSIX_MODE = 1u << 4;
constexpr u32 E1000_GPIE_PBA = 1u << 31;
constexpr u32 E1000_GPIE_EIAME = 1u << 30;
constexpr u32 E1000_GPIE_NSICR = 1u << 0;
constexpr u32 E1000_IVAR_VALID = 0x80;
constexpr u32 E1000_MANC_EN_MNG2HOST = 1u << 21;
constexpr u32 E1000_MANC_ARP_EN = 1u << 13;
constexpr u32 E1000_MANC2H_PORT_623 = 1u << 5;
constexpr u32 E1000_MANC2H_PORT_664 = 1u << 6;
constexpr u32 E1000_PHPM_GO_LINK_D = 1u << 5;

constexpr u32 E1000_TSYNC_VALID = 1u << 0;
constexpr u32 E1000_TSYNC_ENABLED = 1u << 4;
constexpr u32 E1000_TSAUXC_DISABLE = 1u << 31;

/* The offsets both names give must agree. */
static_assert(E1000_CTRL == DEV_CTRL && E1000_STATUS == DEV_STATUS && E1000_CTRL_EXT == DEV_CTRL_EXT);
static_assert(E1000_RCTL == RX_CTRL && E1000_TCTL == TX_CTRL && E1000_VET == VLAN_ETHER_TYPE);
static_assert(E1000_IMC == INT_MASK_CLEAR && E1000_ICR == INT_CAUSE && E1000_MANC == MNG_CTRL);
static_assert(E1000_VFTA == VLAN_FILTER_TABLE && E1000_TXDCTL(0) == TX_DESC_CTRL);

} // namespace ovx::igb

#endif /* IGB_REGS_H */
