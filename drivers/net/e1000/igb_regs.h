/*
 * Registers and bits only the igb port programs (extended interrupts,
 * split receive, RSS, pools, time stamps), under the controllers'
 * register-dump names. What em and igb both program, and every register
 * the hardware layer names as well, is in base/e1000_regs.h.
 */
#ifndef IGB_REGS_H
#define IGB_REGS_H

#include "e1000_regs.h"

namespace ovx::igb {

/* ---- port-wide registers ---------------------------------------------- */
constexpr u32 E1000_CONNSW = 0x0034;
// This and the other unindexed offsets stand for one register per port. Where a trailing comment
// gives a count of words, or a helper below takes an index, the accessing code adds the stride
// itself.
constexpr u32 E1000_IAM = 0x00E0;
constexpr u32 E1000_EICR = 0x1580;
constexpr u32 E1000_TCTL_EXT = 0x0404;
constexpr u32 E1000_PBS = 0x1008;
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
constexpr u32 E1000_WUFC = 0x5808;
constexpr u32 E1000_WUS = 0x5810;
constexpr u32 E1000_MRQC = 0x5818;
// Two set-ups write this register: igb_pf_host_configure for SR-IOV and igb_vmdq_rx_hw_configure
// for VMDq. Both read it first and keep the bits they do not handle.
constexpr u32 E1000_VT_CTL = 0x581C;
constexpr u32 E1000_IPAV = 0x5838;
constexpr u32 E1000_WUPL = 0x5900;
constexpr u32 E1000_WUPM = 0x5A00;
constexpr u32 E1000_IMIR0 = 0x5A80;    /* 8 words */
constexpr u32 E1000_IMIREXT0 = 0x5AA0; /* 8 words */
// Pool p sits at + 4p, so pool 7 is at 0x5AEC. With SR-IOV a VF's number is its pool, and the PF's
// pool follows the last VF's.
constexpr u32 E1000_VMOLR0 = 0x5AD0;   /* 8 pool offload words */
constexpr u32 E1000_VLVF0 = 0x5D00;    /* pool VLAN filters */
// Four one-byte entries to a word make 128 entries. The last word is at 0x5C7C, directly below the
// RSS key at 0x5C80.
constexpr u32 E1000_RETA0 = 0x5C00;    /* 32 words */
// Ten words hold the 40 key bytes, the lowest byte of each word first.
constexpr u32 E1000_RSSRK0 = 0x5C80;   /* 10 words */
constexpr u32 E1000_ETQF3 = 0x5CBC;    /* ethertype filter 3 */
// One bit per pool. The PF host starts with its VFs' bits clear, for example 0xFFFFFFF8 with three
// VFs, and sets a VF's bit when that VF sends its reset message.
constexpr u32 E1000_VFRE = 0x0C8C;     /* pool receive enable */
constexpr u32 E1000_DTXMXSZRQ = 0x3540;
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
constexpr u32 E1000_SRRCTL(u32 n) { return queue_reg(n, 0x280C, 0xC00C); }
// The index is a queue's register index (reg_idx), which differs from its queue number under
// SR-IOV. Index 2 gives 0xC0B8.
constexpr u32 E1000_DVMOLR(u32 n) { return 0xC038 + 0x40 * n; }
constexpr u32 E1000_EITR(u32 n) { return E1000_EITR0 + 4 * n; }

/* ---- bits ------------------------------------------------------------- */
constexpr u32 E1000_CTRL_EXT_PFRSTD = 1u << 14;
constexpr u32 E1000_CTRL_EXT_EXTEND_VLAN = 1u << 26;
constexpr u32 E1000_CTRL_EXT_IRCA = 1u << 0;
constexpr u32 E1000_CTRL_EXT_EIAME = 1u << 24;
constexpr u32 E1000_CTRL_EXT_PBA_CLR = 1u << 31;

// igb_pf_host_init adds this cause to the port's interrupt mask once the VF records exist.
constexpr u32 E1000_ICR_VMMB = 1u << 8;
constexpr u32 E1000_EICR_OTHER = 1u << 31;

constexpr u32 E1000_RCTL_SZ_256 = 0x00030000;
constexpr u32 E1000_RCTL_SZ_512 = 0x00020000;

constexpr u32 E1000_TCTL_CT_MASK = 0xFF0;
constexpr u32 E1000_TCTL_CT_15 = 0x0F << 4;
constexpr u32 E1000_TCTL_RTLC = 1u << 24;

constexpr u32 E1000_SRRCTL_DESCTYPE_ADV_ONEBUF = 0x02000000;
constexpr u32 E1000_SRRCTL_DROP_EN = 1u << 31;
// Buffer sizes are programmed in units of 1 KB: 2048 >> 10 gives 2, and a remainder below 1 KB is
// lost.
constexpr u32 E1000_SRRCTL_BSIZEPKT_SHIFT = 10;
constexpr u32 E1000_RXDCTL_QUEUE_ENABLE = 1u << 25;
constexpr u32 E1000_TXDCTL_QUEUE_ENABLE = 1u << 25;
constexpr u32 E1000_DVMOLR_STRCRC = 1u << 31;

constexpr u32 E1000_RXCSUM_IPOFL = 1u << 8;
constexpr u32 E1000_RXCSUM_TUOFL = 1u << 9;
constexpr u32 E1000_RXCSUM_CRCOFL = 1u << 11;
constexpr u32 E1000_RXCSUM_PCSD = 1u << 13;

// The low three bits are one mode number, not separate flags. Clear the whole mask before putting
// in another mode, or old bits mix with the new ones. The RSS_FIELD bits below are flags and can
// be combined.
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

// Pool 3 as the default gives 3 << 7 = 0x180.
constexpr u32 E1000_VT_CTL_DEFAULT_POOL_SHIFT = 7;
constexpr u32 E1000_VT_CTL_IGNORE_MAC = 1u << 28;
constexpr u32 E1000_VMOLR_STRVLAN = 1u << 30;
constexpr u32 E1000_VLVF_VLANID_ENABLE = 1u << 31;
// Pool p's bit is this value shifted left by p, so pool 3 uses bit 21. An entry may carry several
// pool bits.
constexpr u32 E1000_RAH_POOL_1 = 1u << 18;
// Marks the entry as valid. igb_vf_addr_taken passes over entries without it, whatever address
// they hold.
constexpr u32 E1000_RAH_AV = 1u << 31;

constexpr u32 E1000_GPIE_MSIX_MODE = 1u << 4;
constexpr u32 E1000_GPIE_PBA = 1u << 31;
constexpr u32 E1000_GPIE_EIAME = 1u << 30;
constexpr u32 E1000_GPIE_NSICR = 1u << 0;
constexpr u32 E1000_IVAR_VALID = 0x80;
constexpr u32 E1000_PHPM_GO_LINK_D = 1u << 5;

constexpr u32 E1000_TSYNC_VALID = 1u << 0;
constexpr u32 E1000_TSYNC_ENABLED = 1u << 4;
constexpr u32 E1000_TSAUXC_DISABLE = 1u << 31;


} // namespace ovx::igb

#endif /* IGB_REGS_H */
