/*
 * Registers of the 10 GbE controllers as the hardware layer and its port
 * glue read them: every byte offset and bit, with its access kind
 * (rw read/write, ro read-only, rc clear on read, w1c write 1 to clear,
 * sc set by software and cleared by the device). Registers that moved
 * between generations are reached through the per-MAC-type table
 * (ixgbe_mvals, IXGBE_MVALS_* indexes) rather than these offsets.
 */
#ifndef IXGBE_REGS_H
#define IXGBE_REGS_H

#include "ixgbe_osdep.h"

/* General control and status */
constexpr u32 IXGBE_CTRL = 0x00000;             /* rw */
constexpr u32 IXGBE_CTRL_GIO_DIS = 0x00000004;  /* block new PCIe master requests */
constexpr u32 IXGBE_CTRL_LNK_RST = 0x00000008;
constexpr u32 IXGBE_CTRL_RST = 0x04000000;
constexpr u32 IXGBE_STATUS = 0x00008;           /* ro */
constexpr u32 IXGBE_STATUS_LAN_ID = 0x0000000C; /* bits 2-3 */
constexpr u32 IXGBE_STATUS_LAN_ID_SHIFT = 2;
constexpr u32 IXGBE_STATUS_LAN_ID_1 = 0x00000004;
constexpr u32 IXGBE_STATUS_GIO = 0x00080000;    /* PCIe master requests still active */
constexpr u32 IXGBE_CTRL_EXT = 0x00018;         /* rw */
constexpr u32 IXGBE_CTRL_EXT_DRV_LOAD = 0x00010000;
constexpr u32 IXGBE_ESDP = 0x00020;             /* rw */
constexpr u32 IXGBE_ESDP_SDP0 = 0x00000001;     /* module present (X550EM_x, X550EM_a) */
constexpr u32 IXGBE_ESDP_SDP2 = 0x00000004;     /* module present (82599) */
constexpr u32 IXGBE_LEDCTL = 0x00200;           /* rw: LED i at bits 8i..8i+7 */
constexpr u32 IXGBE_LED_MODE_MASK_BASE = 0x0000000F;
constexpr u32 IXGBE_LED_BLINK_BASE = 0x00000080;
constexpr u32 IXGBE_LED_ON = 0xE;
constexpr u32 IXGBE_LED_OFF = 0xF;
constexpr u32 IXGBE_LED_LINK_ACTIVE = 0x4;
constexpr u32 IXGBE_LED_OFFSET(u32 base, u32 i) { return base << (8 * i); }
constexpr u32 IXGBE_LED_MODE_SHIFT(u32 i) { return 8 * i; }

/* Interrupts */
constexpr u32 IXGBE_INTR_CAUSE = 0x00800;             /* rc: pending causes */
constexpr u32 IXGBE_EIMC = 0x00888;             /* wo: mask clear */
constexpr u32 IXGBE_IRQ_CLEAR_MASK = 0xFFFFFFFF;

/* Receive and transmit units */
constexpr u32 IXGBE_RXCTRL = 0x03000;           /* rw */
constexpr u32 IXGBE_RXCTRL_RXEN = 0x00000001;
constexpr u32 IXGBE_RX_UP_TO_TC = 0x03020;         /* rw: 3 bits per user priority */
constexpr u32 IXGBE_RX_UP_TO_TC_SHIFT = 3;
constexpr u32 IXGBE_RX_UP_TO_TC_MASK = 0x7;
constexpr u32 IXGBE_RXPBSIZE(u32 i) { return 0x03C00 + 4 * i; } /* rw, bytes */
constexpr u32 IXGBE_RXPBSIZE_SHIFT = 10;
constexpr u32 IXGBE_MAX_PB = 8;
constexpr u32 IXGBE_TXPBSIZE(u32 i) { return 0x0CC00 + 4 * i; } /* rw, bytes */
constexpr u32 IXGBE_TXPBSIZE_MAX = 0x00028000;  /* 160 KB in all */
constexpr u32 IXGBE_TXPKT_SIZE_MAX = 0xA;       /* threshold = size in KB - this */
constexpr u32 IXGBE_TX_PB_THRESH(u32 i) { return 0x04950 + 4 * i; } /* rw, KB */
constexpr u32 IXGBE_HLREG0 = 0x04240;           /* rw */
constexpr u32 IXGBE_HLREG0_LPBK = 0x00008000;
constexpr u32 IXGBE_TX_DESC_QUEUE_SELECT = 0x04904;         /* rw: transmit queue select */
constexpr u32 IXGBE_TX_RATE_CONTROL = 0x04984;         /* rw: rate limiter of the selected queue */
constexpr u32 IXGBE_TXDCTL(u32 q) { return 0x06028 + 0x40 * q; } /* rw */
constexpr u32 IXGBE_RXDCTL(u32 q) { return q < 64 ? 0x01028 + 0x40 * q : 0x0D028 + 0x40 * (q - 64); }
constexpr u32 IXGBE_TXDCTL_ENABLE = 0x02000000;
constexpr u32 IXGBE_TXDCTL_SWFLSH = 0x04000000;
constexpr u32 IXGBE_RXDCTL_ENABLE = 0x02000000;
constexpr u32 IXGBE_RXDCTL_SWFLSH = 0x04000000;
constexpr u32 IXGBE_TX_QUEUE_CTL(u32 q) { return 0x0600C + 0x40 * q; } /* rw */
constexpr u32 IXGBE_TX_QUEUE_CTL_DESC_RO = 0x00000800;
constexpr u32 IXGBE_DCA_RXCTRL(u32 q)
{
	return q < 16 ? 0x02200 + 4 * q : q < 64 ? 0x0100C + 0x40 * q : 0x0D00C + 0x40 * (q - 64);
}
constexpr u32 IXGBE_DCA_RXCTRL_DATA_RO = 0x00002000;
constexpr u32 IXGBE_DCA_RXCTRL_HEAD_RO = 0x00008000;

/* Queue rings: queue n below 64 in the first bank, 64-127 in the second */
constexpr u32 IXGBE_RX_QUEUE_REG(u32 q, u32 field) { return q < 64 ? 0x01000 + 0x40 * q + field : 0x0D000 + 0x40 * (q - 64) + field; }
constexpr u32 IXGBE_RDBAL(u32 q) { return IXGBE_RX_QUEUE_REG(q, 0x00); } /* rw */
constexpr u32 IXGBE_RDBAH(u32 q) { return IXGBE_RX_QUEUE_REG(q, 0x04); } /* rw */
constexpr u32 IXGBE_RDLEN(u32 q) { return IXGBE_RX_QUEUE_REG(q, 0x08); } /* rw, bytes */
constexpr u32 IXGBE_RDH(u32 q) { return IXGBE_RX_QUEUE_REG(q, 0x10); }   /* rw */
constexpr u32 IXGBE_RDT(u32 q) { return IXGBE_RX_QUEUE_REG(q, 0x18); }   /* rw */
constexpr u32 IXGBE_RSC_CTL(u32 q) { return IXGBE_RX_QUEUE_REG(q, 0x2C); } /* rw */
constexpr u32 IXGBE_RSC_CTL_RSCEN = 0x00000001;
constexpr u32 IXGBE_RSC_CTL_MAXDESC_16 = 0x0000000C;
constexpr u32 IXGBE_RSC_CTL_MAXDESC_8 = 0x00000008;
constexpr u32 IXGBE_RSC_CTL_MAXDESC_4 = 0x00000004;
constexpr u32 IXGBE_RSC_CTL_MAXDESC_1 = 0x00000000;
/* Queues 0-15 answer at the legacy place, the others in their bank. */
constexpr u32 IXGBE_SRRCTL(u32 q) { return q <= 15 ? 0x02100 + 4 * q : IXGBE_RX_QUEUE_REG(q, 0x14); } /* rw */
constexpr u32 IXGBE_SRRCTL_BSIZEPKT_SHIFT = 10;   /* buffer size in KB, bits 0-5 */
constexpr u32 IXGBE_SRRCTL_BSIZEPKT_MASK = 0x0000003F;
constexpr u32 IXGBE_SRRCTL_BSIZEHDR_MASK = 0x00003F00;
constexpr u32 IXGBE_SRRCTL_BSIZEHDR_128 = 0x00000200; /* 128-byte header buffer (2 << 8) */
constexpr u32 IXGBE_SRRCTL_DESCTYPE_ADV_ONEBUF = 0x02000000;
constexpr u32 IXGBE_SRRCTL_DROP_EN = 0x10000000;
constexpr u32 IXGBE_TDBAL(u32 q) { return 0x06000 + 0x40 * q; }   /* rw */
constexpr u32 IXGBE_TDBAH(u32 q) { return 0x06004 + 0x40 * q; }   /* rw */
constexpr u32 IXGBE_TDLEN(u32 q) { return 0x06008 + 0x40 * q; }   /* rw, bytes */
constexpr u32 IXGBE_TDH(u32 q) { return 0x06010 + 0x40 * q; }     /* rw */
constexpr u32 IXGBE_TDT(u32 q) { return 0x06018 + 0x40 * q; }     /* rw */
constexpr u32 IXGBE_TDWBAL(u32 q) { return 0x06038 + 0x40 * q; }  /* rw */
constexpr u32 IXGBE_TDWBAH(u32 q) { return 0x0603C + 0x40 * q; }  /* rw */
constexpr u32 IXGBE_DCA_TXCTRL(u32 q) { return 0x07200 + 4 * q; } /* rw (82598) */
constexpr u32 IXGBE_DCA_TXCTRL_DESC_WRO = 0x00000800;
constexpr u32 IXGBE_TX_QUEUE_CTL_DESC_WRO = 0x00000800;
constexpr u32 IXGBE_TXDCTL_PTHRESH_SHIFT = 0, IXGBE_TXDCTL_HTHRESH_SHIFT = 8, IXGBE_TXDCTL_WTHRESH_SHIFT = 16;
/* The virtual function's own queue registers, by queue index */
constexpr u32 IXGBE_VFRDBAL(u32 q) { return 0x01000 + 0x40 * q; }
constexpr u32 IXGBE_VFRDBAH(u32 q) { return 0x01004 + 0x40 * q; }
constexpr u32 IXGBE_VFRDLEN(u32 q) { return 0x01008 + 0x40 * q; }
constexpr u32 IXGBE_VFRDH(u32 q) { return 0x01010 + 0x40 * q; }
constexpr u32 IXGBE_VFSRRCTL(u32 q) { return 0x01014 + 0x40 * q; }
constexpr u32 IXGBE_VFRDT(u32 q) { return 0x01018 + 0x40 * q; }
constexpr u32 IXGBE_VFRXDCTL(u32 q) { return 0x01028 + 0x40 * q; }
constexpr u32 IXGBE_VFTDBAL(u32 q) { return 0x02000 + 0x40 * q; }
constexpr u32 IXGBE_VFTDBAH(u32 q) { return 0x02004 + 0x40 * q; }
constexpr u32 IXGBE_VFTDLEN(u32 q) { return 0x02008 + 0x40 * q; }
constexpr u32 IXGBE_VFDCA_TXCTRL(u32 q) { return 0x0200C + 0x40 * q; }
constexpr u32 IXGBE_VFTDH(u32 q) { return 0x02010 + 0x40 * q; }
constexpr u32 IXGBE_VFTDT(u32 q) { return 0x02018 + 0x40 * q; }
constexpr u32 IXGBE_VFTXDCTL(u32 q) { return 0x02028 + 0x40 * q; }
constexpr u32 IXGBE_VFPSRTYPE = 0x00300;
constexpr u32 IXGBE_VFPSRTYPE_RQPL_SHIFT = 29;

/* Receive unit */
constexpr u32 IXGBE_RXCTRL_DMBYPS = 0x00000002;  /* 82598: set with the enable */
constexpr u32 IXGBE_HLREG0_TXCRCEN = 0x00000001;
constexpr u32 IXGBE_HLREG0_RXCRCSTRP = 0x00000002;
constexpr u32 IXGBE_HLREG0_JUMBOEN = 0x00000004;
constexpr u32 IXGBE_HLREG0_TXPADEN = 0x00000400;
constexpr u32 IXGBE_MHADD = 0x04268;            /* rw */
constexpr u32 IXGBE_MHADD_MFS_MASK = 0xFFFF0000;
constexpr u32 IXGBE_MHADD_MFS_SHIFT = 16;
constexpr u32 IXGBE_FCTRL_RX_INIT = 0x00003400;  /* bits 10, 12 and 13, set by the receive set-up */
constexpr u32 IXGBE_RXCSUM = 0x05000;           /* rw */
constexpr u32 IXGBE_RXCSUM_IPPCSE = 0x00001000;
constexpr u32 IXGBE_RXCSUM_PCSD = 0x00002000;
constexpr u32 IXGBE_RFCTL = 0x05008;            /* rw */
constexpr u32 IXGBE_RFCTL_RSC_DIS = 0x00000020;
constexpr u32 IXGBE_RFCTL_RSC_MASK = 0x000000E0; /* bits 5-7 */
constexpr u32 IXGBE_RDRXCTL = 0x02F00;          /* rw */
constexpr u32 IXGBE_RDRXCTL_CRCSTRIP = 0x00000002;
constexpr u32 IXGBE_RDRXCTL_RSCFRSTSIZE = 0x003E0000; /* bits 17-21 */
constexpr u32 IXGBE_RDRXCTL_RSCACKC = 0x02000000;
constexpr u32 IXGBE_QUEUE_DROP_EN = 0x02F04;    /* rw: write-through, a queue at bits 8-14 */
constexpr u32 IXGBE_QUEUE_DROP_EN_WRITE = 0x00010000;
constexpr u32 IXGBE_QUEUE_DROP_EN_IDX_SHIFT = 8;
constexpr u32 IXGBE_PSRTYPE(u32 q) { return q <= 15 ? 0x05480 + 4 * q : 0x0EA00 + 4 * q; } /* rw */
constexpr u32 IXGBE_PSRTYPE_RSC = 0x00000010;
constexpr u32 IXGBE_MRQC = 0x05818;             /* rw */
constexpr u32 IXGBE_MRQC_RSSEN = 0x00000001;
constexpr u32 IXGBE_MRQC_MRQE_MASK = 0x0000000F;
constexpr u32 IXGBE_MRQC_VMDQEN = 0x00000008;
constexpr u32 IXGBE_MRQC_VMDQRSS32EN = 0x0000000A;
constexpr u32 IXGBE_MRQC_VMDQRSS64EN = 0x0000000B;
constexpr u32 IXGBE_MRQC_VMDQRT8TCEN = 0x0000000C;
constexpr u32 IXGBE_MRQC_VMDQRT4TCEN = 0x0000000D;
constexpr u32 IXGBE_MRQC_RSS_FIELD_IPV4_TCP = 0x00010000;
constexpr u32 IXGBE_MRQC_RSS_FIELD_IPV4 = 0x00020000;
constexpr u32 IXGBE_MRQC_RSS_FIELD_IPV6_EX_TCP = 0x00040000;
constexpr u32 IXGBE_MRQC_RSS_FIELD_IPV6_EX = 0x00080000;
constexpr u32 IXGBE_MRQC_RSS_FIELD_IPV6 = 0x00100000;
constexpr u32 IXGBE_MRQC_RSS_FIELD_IPV6_TCP = 0x00200000;
constexpr u32 IXGBE_MRQC_RSS_FIELD_IPV4_UDP = 0x00400000;
constexpr u32 IXGBE_MRQC_RSS_FIELD_IPV6_UDP = 0x00800000;
constexpr u32 IXGBE_MRQC_RSS_FIELD_IPV6_EX_UDP = 0x01000000;
constexpr u32 IXGBE_RETA(u32 i) { return 0x05C00 + 4 * i; }     /* rw: four 8-bit entries */
constexpr u32 IXGBE_RETA_EXT(u32 i) { return 0x0EE80 + 4 * i; } /* rw (X550 family) */
constexpr u32 IXGBE_RSSRK(u32 i) { return 0x05C80 + 4 * i; }    /* rw: ten key words */
constexpr u32 IXGBE_VFRETA(u32 i) { return 0x03200 + 4 * i; }
constexpr u32 IXGBE_VFMRQC = 0x03000;
constexpr u32 IXGBE_VFRSSRK(u32 i) { return 0x03100 + 4 * i; }
constexpr u32 IXGBE_EITR(u32 v) { return v <= 23 ? 0x00820 + 4 * v : 0x12300 + 4 * (v - 24); } /* rw */
constexpr u32 IXGBE_EITR_ITR_INT_MASK = 0x00000FF8; /* bits 3-11 */
constexpr u32 IXGBE_EITR_CNT_WDIS = 0x80000000;
constexpr u32 IXGBE_IVAR(u32 k) { return 0x00900 + 4 * k; }      /* rw */
constexpr u32 IXGBE_IVAR_ALLOC_VAL = 0x00000080;

/* Transmit unit and pools */
constexpr u32 IXGBE_TX_DMA_CTL = 0x04A80;       /* rw */
constexpr u32 IXGBE_TX_DMA_CTL_TE = 0x00000001;
constexpr u32 IXGBE_TX_DESC_ARB_CTL = 0x04900;  /* rw */
constexpr u32 IXGBE_TX_DESC_ARB_CTL_ARBDIS = 0x00000040;
constexpr u32 IXGBE_TXQ_MODE = 0x08120;         /* rw */
constexpr u32 IXGBE_TXQ_MODE_64VF = 0x6, IXGBE_TXQ_MODE_32VF = 0xA, IXGBE_TXQ_MODE_16VF = 0xF;
constexpr u32 IXGBE_POOL_TX_EN(u32 i) { return 0x08110 + 4 * i; }       /* rw, 2 words */
constexpr u32 IXGBE_POOL_RX_EN(u32 i) { return 0x051E0 + 4 * i; }       /* rw, 2 words */
constexpr u32 IXGBE_POOL_LOOPBACK_EN(u32 i) { return 0x08230 + 4 * i; } /* rw, 2 words */
constexpr u32 IXGBE_POOL_RX_MODE(u32 p) { return 0x0F000 + 4 * p; }     /* rw, 64 pools */
constexpr u32 IXGBE_VLNCTRL = 0x05088;          /* rw */
constexpr u32 IXGBE_VLNCTRL_VFE = 0x40000000;
constexpr u32 IXGBE_VLAN_TABLE_WORDS = 128;
constexpr u32 IXGBE_VT_CONTROL_REPLEN = 0x40000000;
constexpr u32 IXGBE_VT_CONTROL_DIS_DEFPL = 0x20000000;
constexpr u32 IXGBE_VT_CONTROL_POOL_SHIFT = 7;
constexpr u32 IXGBE_MNG_CONTROL = 0x05820;      /* ro (firmware) */
constexpr u32 IXGBE_MNG_CONTROL_RCV_EN = 0x00020000;
constexpr u32 IXGBE_TX_SWITCH_CTL = 0x08220;        /* rw: transmit switch control */
constexpr u32 IXGBE_TX_SWITCH_CTL_LOOPBACK = 0x00000001;
constexpr u32 IXGBE_SEC_RX_CTRL = 0x08D00;        /* rw */
constexpr u32 IXGBE_SEC_RX_CTRL_DISABLE = 0x00000002;
constexpr u32 IXGBE_SEC_RX_STATUS = 0x08D04;        /* ro */
constexpr u32 IXGBE_SEC_RX_STATUS_READY = 0x00000001;
constexpr u32 IXGBE_PCIE_CONTROL_EXT = 0x11050;          /* rw */
constexpr u32 IXGBE_PCIE_CONTROL_EXT_BUFFERS_CLEAR = 0x40000000;

/* EEPROM (the control register, semaphores and firmware status move: ixgbe_mvals) */
constexpr u32 IXGBE_EEC = 0x10010;              /* rw; X550EM_a 0x15FF8 */
constexpr u32 IXGBE_EEC_SK = 0x00000001;        /* clock */
constexpr u32 IXGBE_EEC_CS = 0x00000002;        /* chip select, 1 = deselected */
constexpr u32 IXGBE_EEC_DI = 0x00000004;        /* data to the EEPROM */
constexpr u32 IXGBE_EEC_DO = 0x00000008;        /* data from the EEPROM */
constexpr u32 IXGBE_EEC_REQ = 0x00000040;
constexpr u32 IXGBE_EEC_GNT = 0x00000080;       /* ro */
constexpr u32 IXGBE_EEC_PRES = 0x00000100;      /* ro */
constexpr u32 IXGBE_EEC_ADDR_SIZE = 0x00000400; /* ro: 16-bit addressing */
constexpr u32 IXGBE_EEC_SIZE = 0x00007800;      /* ro: bits 11-14 */
constexpr u32 IXGBE_EEC_SIZE_SHIFT = 11;
constexpr u32 IXGBE_EEPROM_WORD_SIZE_SHIFT = 6;
constexpr u32 IXGBE_EERD = 0x10014;             /* rw */
constexpr u32 IXGBE_EEPROM_WRITE_REG = 0x10018;             /* rw */
constexpr u32 IXGBE_EEPROM_RW_REG_START = 0x00000001;
constexpr u32 IXGBE_EEPROM_RW_REG_DONE = 0x00000002; /* ro */
constexpr u32 IXGBE_EEPROM_RW_ADDR_SHIFT = 2;
constexpr u32 IXGBE_EEPROM_RW_REG_DATA = 16;
constexpr u32 IXGBE_FLA = 0x1001C;
constexpr u32 IXGBE_GRC = 0x10200;
constexpr u32 IXGBE_SW_SEMAPHORE = 0x10140;             /* rw; set on read of bit 0 */
constexpr u32 IXGBE_SW_SEMAPHORE_DRIVER = 0x00000001;     /* driver semaphore */
constexpr u32 IXGBE_SW_SEMAPHORE_SWFW = 0x00000002;  /* software/firmware semaphore */
constexpr u32 IXGBE_FW_STATUS = 0x10148;             /* ro (firmware) */
constexpr u32 IXGBE_FW_STATUS_MODE_MASK = 0x0000000E;
constexpr u32 IXGBE_FW_STATUS_MODE_PASS_THROUGH = 0x00000004;
constexpr u32 IXGBE_FUNC_STATUS = 0x10150;           /* ro */
constexpr u32 IXGBE_FUNC_STATUS_MNG_CLOCK_GATED = 0x20000000;  /* manageability clock gated */
constexpr u32 IXGBE_FUNC_STATUS_LAN_SWAP = 0x40000000;    /* LAN functions swapped */
constexpr u32 IXGBE_SWFW_SYNC_REG = 0x10160;             /* rw: software/firmware sync */
constexpr u32 IXGBE_SWFW_EEPROM = 0x0001;
constexpr u32 IXGBE_SWFW_PHY0 = 0x0002;
constexpr u32 IXGBE_SWFW_PHY1 = 0x0004;
constexpr u32 IXGBE_SWFW_HOST_IF = 0x0400;
constexpr u32 IXGBE_SWFW_FW_SHIFT = 5;

/* SPI EEPROM opcodes and geometry words */
constexpr u8 IXGBE_EEPROM_READ_OPCODE_SPI = 0x03;
constexpr u8 IXGBE_EEPROM_WRITE_OPCODE_SPI = 0x02;
constexpr u8 IXGBE_EEPROM_A8_OPCODE_SPI = 0x08;
constexpr u8 IXGBE_EEPROM_WREN_OPCODE_SPI = 0x06;
constexpr u8 IXGBE_EEPROM_RDSR_OPCODE_SPI = 0x05;
constexpr u8 IXGBE_EEPROM_STATUS_RDY_SPI = 0x01;
constexpr u16 IXGBE_EEPROM_CHECKSUM = 0x3F;
constexpr u16 IXGBE_EEPROM_SUM = 0xBABA;
constexpr u16 IXGBE_PCIE_ANALOG_PTR = 0x03;
constexpr u16 IXGBE_FW_PTR = 0x0F;
constexpr u16 IXGBE_PBANUM0_PTR = 0x15;
constexpr u16 IXGBE_PBANUM1_PTR = 0x16;
constexpr u16 IXGBE_PBANUM_PTR_GUARD = 0xFAFA;
constexpr u16 IXGBE_FCOE_IBA_CAPS_BLK_PTR = 0x33;
constexpr u16 IXGBE_FCOE_IBA_CAPS_FCOE = 0x20;
constexpr u16 IXGBE_ISCSI_FCOE_BLK_PTR = 0x17;
constexpr u16 IXGBE_FCOE_FLAGS_OFFSET = 0x0;
constexpr u16 IXGBE_FCOE_FLAGS_ENABLE = 0x1;
constexpr u16 IXGBE_ETS_CFG = 0x26;
constexpr u16 IXGBE_ALT_MAC_ADDR_PTR = 0x27;
constexpr u16 IXGBE_SAN_MAC_ADDR_PTR = 0x28;
constexpr u16 IXGBE_DEVICE_CAPS = 0x2C;
constexpr u16 IXGBE_DEVICE_CAPS_NO_CROSSTALK_WR = 0x0080;
constexpr u16 IXGBE_EEPROM_CTRL_4 = 0x45;
constexpr u16 IXGBE_EE_CTRL_4_INST_ID = 0x10;
constexpr u16 IXGBE_SAN_MAC_ADDR_PORT1_OFFSET = 0x3;
constexpr u16 IXGBE_ALT_SAN_MAC_ADDR_CAPS_OFFSET = 0x0;
constexpr u16 IXGBE_ALT_SAN_MAC_ADDR_CAPS_ALTWWN = 0x1;
constexpr u16 IXGBE_ALT_SAN_MAC_ADDR_WWNN_OFFSET = 0x7;
constexpr u16 IXGBE_ALT_SAN_MAC_ADDR_WWPN_OFFSET = 0x8;

/* Flow control and link */
constexpr u32 IXGBE_PCS1GLCTL = 0x04208;        /* rw */
constexpr u32 IXGBE_PCS1GLCTL_AN_1G_TIMEOUT_EN = 0x00040000;
constexpr u32 IXGBE_PCS1GLSTA = 0x0420C;        /* ro */
constexpr u32 IXGBE_PCS1GLSTA_AN_COMPLETE = 0x00010000;
constexpr u32 IXGBE_PCS1GLSTA_AN_TIMED_OUT = 0x00040000;
constexpr u32 IXGBE_PCS1GANA = 0x04218;         /* rw */
constexpr u32 IXGBE_PCS1GANA_SYM_PAUSE = 0x00000080;
constexpr u32 IXGBE_PCS1GANA_ASM_PAUSE = 0x00000100;
constexpr u32 IXGBE_PCS1GANLP = 0x0421C;        /* ro */
constexpr u32 IXGBE_PCS1GANLP_LPSYM = 0x00000080;
constexpr u32 IXGBE_PCS1GANLP_LPASM = 0x00000100;
constexpr u32 IXGBE_AUTOC = 0x042A0;            /* rw */
constexpr u32 IXGBE_AUTOC_FLU = 0x00000001;     /* force link up */
constexpr u32 IXGBE_AUTOC_AN_RESTART = 0x00001000;
constexpr u32 IXGBE_AUTOC_SYM_PAUSE = 0x10000000;
constexpr u32 IXGBE_AUTOC_ASM_PAUSE = 0x20000000;
constexpr u32 IXGBE_LINKS = 0x042A4;            /* ro */
constexpr u32 IXGBE_LINKS_SPEED_NON_STD = 0x08000000;
constexpr u32 IXGBE_LINKS_SPEED_82599 = 0x30000000;
constexpr u32 IXGBE_LINKS_SPEED_10G_82599 = 0x30000000;
constexpr u32 IXGBE_LINKS_SPEED_1G_82599 = 0x20000000;
constexpr u32 IXGBE_LINKS_SPEED_100_82599 = 0x10000000;
constexpr u32 IXGBE_LINKS_SPEED_10_X550EM_A = 0x00000000;
constexpr u32 IXGBE_LINKS_UP = 0x40000000;
constexpr u32 IXGBE_LINKS_KX_AN_COMP = 0x80000000;
constexpr u32 IXGBE_ANLP1 = 0x042B0;            /* ro */
constexpr u32 IXGBE_ANLP1_SYM_PAUSE = 0x00000400;
constexpr u32 IXGBE_ANLP1_ASM_PAUSE = 0x00000800;
constexpr u32 IXGBE_LINK_STATUS2 = 0x04324;           /* ro */
constexpr u32 IXGBE_LINK_STATUS2_AN_SUPPORTED = 0x00000040;
constexpr u32 IXGBE_MFLCN = 0x04294;            /* rw */
constexpr u32 IXGBE_MFLCN_DISCARD_PAUSE = 0x00000002; /* discard received pause frames */
constexpr u32 IXGBE_MFLCN_PRIORITY_MASK = 0x00000FF4; /* priority flow control, bits 2 and 4-11 */
constexpr u32 IXGBE_MFLCN_HONOUR_PAUSE = 0x00000008;    /* honour received 802.3x pause */
constexpr u32 IXGBE_RMCS = 0x03D00;            /* rw: transmit flow-control configuration */
constexpr u32 IXGBE_RMCS_TX_PAUSE = 0x00000008;
constexpr u32 IXGBE_RMCS_TX_PRIORITY = 0x00000010;
constexpr u32 IXGBE_FCRTL(u32 i) { return 0x03220 + 4 * i; } /* rw */
constexpr u32 IXGBE_FCRTH(u32 i) { return 0x03260 + 4 * i; } /* rw */
constexpr u32 IXGBE_FCRTL_XONE = 0x80000000;
constexpr u32 IXGBE_FCRTH_FCEN = 0x80000000;
constexpr u32 IXGBE_FC_TIMER(u32 i) { return 0x03200 + 4 * i; } /* rw, i 0-3 */
constexpr u32 IXGBE_FC_REFRESH = 0x032A0;            /* rw */
constexpr u32 IXGBE_DCB_MAX_TRAFFIC_CLASS = 8;
constexpr u32 IXGBE_FC_HEADROOM = 24576;        /* bytes below the buffer size */

/* Copper PHY autonegotiation (MDIO device type 7) */
constexpr u32 IXGBE_MDIO_AUTO_NEG_DEV_TYPE = 0x7;
constexpr u32 IXGBE_MDIO_PMA_PMD_DEV_TYPE = 0x1;
constexpr u32 IXGBE_MDIO_PCS_DEV_TYPE = 0x3;
constexpr u32 IXGBE_MDIO_AUTO_NEG_ADVT = 0x10;
constexpr u32 IXGBE_MDIO_AUTO_NEG_LP = 0x13;
constexpr u32 IXGBE_TAF_SYM_PAUSE = 0x400;
constexpr u32 IXGBE_TAF_ASM_PAUSE = 0x800;
constexpr u32 IXGBE_PCRC8ECL = 0x0E810;
constexpr u32 IXGBE_PCRC8ECH = 0x0E811;
constexpr u32 IXGBE_LDPCECL = 0x0E820;
constexpr u32 IXGBE_LDPCECH = 0x0E821;

/* Firmware host interface */
constexpr u32 IXGBE_HOST_IF_CONTROL = 0x15F00;             /* rw */
constexpr u32 IXGBE_HOST_IF_ENABLED = 0x01;             /* ro: interface enabled */
constexpr u32 IXGBE_HOST_IF_PENDING = 0x02;              /* sc: command pending */
constexpr u32 IXGBE_HOST_IF_STATUS_VALID = 0x04;             /* ro: status valid */
constexpr u32 IXGBE_FW_STS = 0x15F0C;            /* w1c */
constexpr u32 IXGBE_FW_STS_RESET = 0x00000200;    /* firmware-reset indication */
constexpr u32 IXGBE_HOST_IF_DATA = 0x15800;         /* rw: command and response words */
constexpr u32 IXGBE_HI_MAX_BLOCK_BYTE_LENGTH = 1792;
constexpr u32 IXGBE_HI_COMMAND_TIMEOUT = 500;   /* ms */
constexpr u8 IXGBE_HI_CMD_DRV_VER = 0xDD;
constexpr u8 IXGBE_HI_DRV_VER_LEN = 0x5;
constexpr u8 IXGBE_HI_STATUS_SUCCESS = 0x1;
constexpr u32 IXGBE_HI_DRV_VER_ATTEMPTS = 4;

/* Thermal sensors and the SFP rate select */
constexpr u8 IXGBE_I2C_THERMAL_SENSOR_ADDR = 0xF8;
constexpr u16 IXGBE_ETS_NUM_SENSORS_MASK = 0x0007;
constexpr u16 IXGBE_ETS_TYPE_MASK = 0x0038;
constexpr u16 IXGBE_ETS_TYPE_SHIFT = 3;
constexpr u16 IXGBE_ETS_TYPE_EMC = 0x000;
constexpr u16 IXGBE_ETS_LTHRES_DELTA_MASK = 0x07C0;
constexpr u16 IXGBE_ETS_LTHRES_DELTA_SHIFT = 6;
constexpr u16 IXGBE_ETS_DATA_LOC_MASK = 0x3C00;
constexpr u16 IXGBE_ETS_DATA_LOC_SHIFT = 10;
constexpr u16 IXGBE_ETS_DATA_INDEX_MASK = 0x0300;
constexpr u16 IXGBE_ETS_DATA_INDEX_SHIFT = 8;
constexpr u16 IXGBE_ETS_DATA_HTHRESH_MASK = 0x00FF;
constexpr u32 IXGBE_MAX_SENSORS = 3;
constexpr u8 IXGBE_I2C_EEPROM_DEV_ADDR = 0xA0;  /* the module EEPROM */
constexpr u8 IXGBE_I2C_EEPROM_DEV_ADDR2 = 0xA2;
constexpr u8 IXGBE_SFF_SFF_8472_OSCB = 0x6E;    /* byte 110 */
constexpr u8 IXGBE_SFF_SFF_8472_ESCB = 0x76;    /* byte 118 */
constexpr u8 IXGBE_SFF_SOFT_RS_SELECT_MASK = 0x8;

/* Receive addresses, multicast, VLAN and pools */
constexpr u32 IXGBE_RAL(u32 i) { return i < 16 ? 0x05400 + 8 * i : 0x0A200 + 8 * i; } /* rw */
constexpr u32 IXGBE_RAH(u32 i) { return IXGBE_RAL(i) + 4; }                         /* rw */
constexpr u32 IXGBE_RAH_AV = 0x80000000;
constexpr u32 IXGBE_RAH_KEEP = 0x7FFF0000;      /* left as they are by the address operations */
/* Pool bits of receive-address entry i: word 0 pools 0-31, word 1 pools 32-63. */
constexpr u32 IXGBE_MAC_POOL_SEL(u32 i, u32 word) { return 0x0A600 + 8 * i + 4 * word; } /* rw */
constexpr u32 IXGBE_MAC_POOL_SEL_LO(u32 i) { return IXGBE_MAC_POOL_SEL(i, 0); }
constexpr u32 IXGBE_MAC_POOL_SEL_HI(u32 i) { return IXGBE_MAC_POOL_SEL(i, 1); }
constexpr u32 IXGBE_CLEAR_VMDQ_ALL = 0xFFFFFFFF;
constexpr u32 IXGBE_FCTRL = 0x05080;            /* rw */
constexpr u32 IXGBE_FCTRL_UPE = 0x00000200;
constexpr u32 IXGBE_MCSTCTRL = 0x05090;         /* rw */
constexpr u32 IXGBE_MCSTCTRL_MFE = 0x00000004;
constexpr u32 IXGBE_MC_TABLE(u32 i) { return 0x05200 + 4 * i; } /* rw */
constexpr u32 IXGBE_VT_CONTROL = 0x051B0;           /* rw */
constexpr u32 IXGBE_VT_CONTROL_ENABLE = 0x00000001;
constexpr u32 IXGBE_PF_VF_SPOOF(u32 j) { return 0x08200 + 4 * j; } /* rw */
constexpr u32 IXGBE_SPOOF_VLANAS_SHIFT = 8;
constexpr u32 IXGBE_VLAN_TABLE(u32 i) { return 0x0A000 + 4 * i; }   /* rw */
constexpr u32 IXGBE_VLAN_POOL_FILTER(u32 s) { return 0x0F100 + 4 * s; }   /* rw */
constexpr u32 IXGBE_VLAN_POOL_FILTER_VALID = 0x80000000;
constexpr u32 IXGBE_VLAN_POOL_FILTER_VLAN_MASK = 0x00000FFF;
constexpr u32 IXGBE_VLAN_POOL_BITMAP(u32 n) { return 0x0F200 + 4 * n; }  /* rw */
constexpr u32 IXGBE_VLAN_POOL_ENTRIES = 64;
constexpr u32 IXGBE_UC_TABLE(u32 i) { return 0x0F400 + 4 * i; }    /* rw */

/* The virtual function's own registers (its BAR 0) */
constexpr u32 IXGBE_VFCTRL = 0x00000;           /* rw */
constexpr u32 IXGBE_VFCTRL_RST = 0x04000000;    /* sc: function reset */
constexpr u32 IXGBE_VFSTATUS = 0x00008;         /* ro: read to flush */
constexpr u32 IXGBE_VFLINKS = 0x00010;          /* ro: the PF's link */
constexpr u32 IXGBE_VFLINKS_NON_STD = 0x08000000;
constexpr u32 IXGBE_VFLINKS_SPEED = 0x30000000;
constexpr u32 IXGBE_VFLINKS_SPEED_SHIFT = 28;
constexpr u32 IXGBE_VFLINKS_UP = 0x40000000;
constexpr u32 IXGBE_VTEICR = 0x00100;           /* rc */
constexpr u32 IXGBE_VTEIMS = 0x00108;           /* w1s */
constexpr u32 IXGBE_VTEIMC = 0x0010C;           /* w1c of the mask */
constexpr u32 IXGBE_VTEIAC = 0x00110;           /* rw: causes cleared automatically */
constexpr u32 IXGBE_VTEIAM = 0x00114;           /* rw: causes masked automatically */
constexpr u32 IXGBE_VTIVAR(u32 i) { return 0x00120 + 4 * i; } /* rw */
constexpr u32 IXGBE_VTIVAR_MISC = 0x00140;      /* rw */
constexpr u32 IXGBE_VTIVAR_VALID = 0x80;
constexpr u32 IXGBE_VFDCA_RXCTRL(u32 i) { return 0x0100C + 0x40 * i; }
constexpr u32 IXGBE_VFTDWBAL(u32 i) { return 0x02038 + 0x40 * i; }
constexpr u32 IXGBE_VFTDWBAH(u32 i) { return 0x0203C + 0x40 * i; }
constexpr u32 IXGBE_VFRXDCTL_ENABLE = 0x02000000;
constexpr u32 IXGBE_VFRXDCTL_VME = 0x40000000;   /* VLAN stripping */
constexpr u32 IXGBE_VFTXDCTL_SWFLSH = 0x04000000;
constexpr u32 IXGBE_VFSRRCTL_RESET = 0x00000402;
constexpr u32 IXGBE_VFDCA_RXCTRL_RESET = 0x0000A200;
constexpr u32 IXGBE_VFDCA_TXCTRL_RESET = 0x00002A00;

/* The PF/VF mailbox: VF side */
constexpr u32 IXGBE_VFMAILBOX = 0x002FC;        /* bits 4, 5, 7 clear on read */
constexpr u32 IXGBE_VFMAILBOX_REQ = 0x00000001; /* a VF message is in the buffer */
constexpr u32 IXGBE_VFMAILBOX_ACK = 0x00000002; /* the VF read the PF's message */
constexpr u32 IXGBE_VFMAILBOX_VFU = 0x00000004; /* the VF holds the buffer */
constexpr u32 IXGBE_VFMAILBOX_PFU = 0x00000008; /* the PF holds the buffer */
constexpr u32 IXGBE_VFMAILBOX_PFSTS = 0x00000010; /* a PF message is in the buffer */
constexpr u32 IXGBE_VFMAILBOX_PFACK = 0x00000020; /* the PF read the VF's message */
constexpr u32 IXGBE_VFMAILBOX_RSTI = 0x00000040;  /* PF reset in progress */
constexpr u32 IXGBE_VFMAILBOX_RSTD = 0x00000080;  /* PF reset done */
constexpr u32 IXGBE_VFMAILBOX_R2C_BITS = 0x000000B0;
constexpr u32 IXGBE_VFMBMEM(u32 i) { return 0x00200 + 4 * i; }
constexpr u16 IXGBE_VFMAILBOX_SIZE = 16;        /* words */

/* The PF/VF mailbox: PF side, for VF n */
constexpr u32 IXGBE_PFMAILBOX(u32 n) { return 0x04B00 + 4 * n; }
constexpr u32 IXGBE_PFMAILBOX_STS = 0x00000001; /* a PF message is in the buffer */
constexpr u32 IXGBE_PFMAILBOX_ACK = 0x00000002; /* the PF read the VF's message */
constexpr u32 IXGBE_PFMAILBOX_VFU = 0x00000004; /* the VF holds the buffer */
constexpr u32 IXGBE_PFMAILBOX_PFU = 0x00000008; /* the PF holds the buffer */
constexpr u32 IXGBE_PFMBMEM(u32 n) { return 0x13000 + 64 * n; }
constexpr u32 IXGBE_PFMBICR(u32 g) { return 0x00710 + 4 * g; } /* w1c: VFs 16g..16g+15 */
constexpr u32 IXGBE_PFMBICR_VFREQ(u32 n) { return 1u << (n % 16); }
constexpr u32 IXGBE_PFMBICR_VFACK(u32 n) { return 1u << (16 + n % 16); }
/* VF function-level-reset events, bit n mod 32: the 82599's, the X540's and later ones' */
constexpr u32 IXGBE_VFLRE(u32 i) { return i == 0 ? 0x00600 : 0x001C0; }
constexpr u32 IXGBE_VFLREC(u32 i) { return 0x00700 + 4 * i; } /* w1c on all of them */
constexpr u32 IXGBE_PFMBIMR(u32 g) { return 0x00720 + 4 * g; }

/* The PF host of virtual functions: pools, VT and the start configuration */
constexpr u32 IXGBE_POOL_RX_MODE_AUPE = 0x01000000; /* accept untagged */
constexpr u32 IXGBE_POOL_RX_MODE_ROMPE = 0x02000000; /* accept hash multicast */
constexpr u32 IXGBE_POOL_RX_MODE_ROPE = 0x04000000;  /* accept hash unicast */
constexpr u32 IXGBE_POOL_RX_MODE_BAM = 0x08000000;   /* accept broadcast */
constexpr u32 IXGBE_POOL_RX_MODE_MPE = 0x10000000;   /* multicast promiscuous */
constexpr u32 IXGBE_POOL_RX_MODE_VF_RESET = 0x0F000000;
constexpr u32 IXGBE_VF_VLAN_INSERT(u32 v) { return 0x08000 + 4 * v; } /* rw, 64 pools */
constexpr u32 IXGBE_VF_VLAN_INSERT_DEFAULT = 0x40000000;
constexpr u32 IXGBE_VF_VLAN_INSERT_MODE = 0xC0000000;
constexpr u32 IXGBE_POOL_TX_SWITCH_EN(u32 i) { return 0x08790 + 4 * i; } /* rw, 2 words: set at VF reset */
constexpr u32 IXGBE_ETQF(u32 e) { return 0x05128 + 4 * e; } /* rw: ethertype filter e */
constexpr u32 IXGBE_ETQF_FILTER_EN = 0x80000000;
constexpr u32 IXGBE_ETQF_TX_ANTISPOOF = 0x20000000;
constexpr u16 IXGBE_ETHERTYPE_FLOW_CTRL = 0x8808;
constexpr u32 IXGBE_GPIE_VTMODE_MASK = 0x0000C000;
constexpr u32 IXGBE_GPIE_VTMODE_16 = 0x00004000, IXGBE_GPIE_VTMODE_32 = 0x00008000, IXGBE_GPIE_VTMODE_64 = 0x0000C000;
constexpr u32 IXGBE_GPIE_VT_BITS = 0x80000010; /* bit 31 and MSI-X mode, set with virtualisation */
constexpr u32 IXGBE_PCIE_CONTROL_EXT_VT_MASK = 0x00000003;
constexpr u32 IXGBE_QUEUE_DROP_EN_ENABLE = 0x00000001;
constexpr u32 IXGBE_MAX_FRAME_VF_MIN = 46, IXGBE_MAX_FRAME_VF_MAX = 16110;

/* The transmit security path and MACsec */
constexpr u32 IXGBE_SEC_TX_CTRL = 0x08800;      /* rw */
constexpr u32 IXGBE_SEC_TX_CTRL_SECTX_DIS = 0x00000001;
constexpr u32 IXGBE_SEC_TX_CTRL_TX_DIS = 0x00000002;
constexpr u32 IXGBE_SEC_TX_STATUS = 0x08804;    /* ro */
constexpr u32 IXGBE_SEC_TX_STATUS_READY = 0x00000001;
constexpr u32 IXGBE_SEC_TX_MIN_IFG = 0x08810;   /* rw: bits 0-3 */
constexpr u32 IXGBE_SEC_RX_CTRL_SECRX_DIS = 0x00000001;
constexpr u32 IXGBE_MACSEC_TX_CTRL = 0x08A04;
constexpr u32 IXGBE_MACSEC_TX_SCI_LOW = 0x08A08;
constexpr u32 IXGBE_MACSEC_TX_SCI_HIGH = 0x08A0C;
constexpr u32 IXGBE_MACSEC_TX_SA = 0x08A10;
constexpr u32 IXGBE_MACSEC_TX_PN(u32 i) { return 0x08A14 + 4 * i; }
constexpr u32 IXGBE_MACSEC_TX_KEY(u32 i, u32 j) { return 0x08A1C + 16 * i + 4 * j; }
constexpr u32 IXGBE_MACSEC_RX_CTRL = 0x08F04;
constexpr u32 IXGBE_MACSEC_RX_SCI_LOW = 0x08F08;
constexpr u32 IXGBE_MACSEC_RX_SCI_HIGH = 0x08F0C;
constexpr u32 IXGBE_MACSEC_RX_SA(u32 i) { return 0x08F10 + 4 * i; }
constexpr u32 IXGBE_MACSEC_RX_PN(u32 i) { return 0x08F18 + 4 * i; }
constexpr u32 IXGBE_MACSEC_RX_KEY(u32 i, u32 j) { return 0x08F20 + 16 * i + 4 * j; }
constexpr u32 IXGBE_MACSEC_RX_SA_VALID = 0x00000004;

/* Mailbox messages: word 0 is code, info byte and flags */
constexpr u32 IXGBE_VT_MSGTYPE_MASK = 0x0000FFFF;
constexpr u32 IXGBE_VT_MSGINFO_SHIFT = 16;
constexpr u32 IXGBE_VT_MSGINFO_MASK = 0x00FF0000;
constexpr u32 IXGBE_MBX_CLEAR_TO_SEND = 0x20000000;
constexpr u32 IXGBE_MBX_NACK = 0x40000000;
constexpr u32 IXGBE_MBX_ACK = 0x80000000;
constexpr u32 IXGBE_MBX_RESET = 0x0001;
constexpr u32 IXGBE_MBX_SET_MAC_ADDR = 0x0002;
constexpr u32 IXGBE_MBX_SET_MC_HASHES = 0x0003;
constexpr u32 IXGBE_MBX_SET_VLAN = 0x0004;
constexpr u32 IXGBE_MBX_SET_MAX_FRAME = 0x0005;
constexpr u32 IXGBE_MBX_SET_UC_ADDR = 0x0006;
constexpr u32 IXGBE_MBX_NEGOTIATE_API = 0x0008;
constexpr u32 IXGBE_MBX_QUERY_QUEUES = 0x0009;
constexpr u32 IXGBE_MBX_SET_XCAST_MODE = 0x000C;
constexpr u32 IXGBE_MBX_PF_PING = 0x0100;
constexpr u32 IXGBE_MBX_MAX_MC_HASHES = 30;
/* Mailbox API versions a VF asks its PF for */
constexpr int IXGBE_MBX_API_0 = 0, IXGBE_MBX_API_2 = 2, IXGBE_MBX_API_3 = 3, IXGBE_MBX_API_4 = 4;
/* Reply words of the reset and the queue query */
constexpr u16 IXGBE_MBX_RESET_WORDS = 4;
constexpr u16 IXGBE_MBX_QUEUES_WORDS = 5;
constexpr u32 IXGBE_VF_MAX_QUEUES = 8;

/* Statistics (clear on read) */
constexpr u32 IXGBE_CRCERRS = 0x04000;
constexpr u32 IXGBE_ILLERRC = 0x04004;
constexpr u32 IXGBE_ERRBC = 0x04008;
constexpr u32 IXGBE_MSPDC = 0x04010;
constexpr u32 IXGBE_MPC(u32 i) { return 0x03FA0 + 4 * i; }
constexpr u32 IXGBE_MLFC = 0x04034;
constexpr u32 IXGBE_MRFC = 0x04038;
constexpr u32 IXGBE_RLEC = 0x04040;
constexpr u32 IXGBE_LXONTXC = 0x03F60;
constexpr u32 IXGBE_LXOFFTXC = 0x03F68;
constexpr u32 IXGBE_LXONRXCNT = 0x041A4;
constexpr u32 IXGBE_LXOFFRXCNT = 0x041A8;
constexpr u32 IXGBE_LXONRXC = 0x0CF60;
constexpr u32 IXGBE_LXOFFRXC = 0x0CF68;
constexpr u32 IXGBE_PXONTXC(u32 i) { return 0x03F00 + 4 * i; }
constexpr u32 IXGBE_PXOFFTXC(u32 i) { return 0x03F20 + 4 * i; }
constexpr u32 IXGBE_PXONRXCNT(u32 i) { return 0x04140 + 4 * i; }
constexpr u32 IXGBE_PXOFFRXCNT(u32 i) { return 0x04160 + 4 * i; }
constexpr u32 IXGBE_PXONRXC(u32 i) { return 0x0CF00 + 4 * i; }
constexpr u32 IXGBE_PXOFFRXC(u32 i) { return 0x0CF20 + 4 * i; }
constexpr u32 IXGBE_PXON2OFFCNT(u32 i) { return 0x03240 + 4 * i; }
constexpr u32 IXGBE_PRC64 = 0x0405C;            /* 0x405C..0x4080: 10 registers */
constexpr u32 IXGBE_GPRC = 0x04074;
constexpr u32 IXGBE_GORCL = 0x04088;
constexpr u32 IXGBE_GORCH = 0x0408C;
constexpr u32 IXGBE_GOTCL = 0x04090;
constexpr u32 IXGBE_GOTCH = 0x04094;
constexpr u32 IXGBE_RNBC(u32 i) { return 0x03FC0 + 4 * i; }
constexpr u32 IXGBE_RUC = 0x040A4;              /* 0x40A4..0x40B8: 6 registers */
constexpr u32 IXGBE_MNGPDC = 0x040B8;
constexpr u32 IXGBE_MNGPTC = 0x0CF90;
constexpr u32 IXGBE_TORL = 0x040C0;
constexpr u32 IXGBE_TORH = 0x040C4;
constexpr u32 IXGBE_TPR = 0x040D0;
constexpr u32 IXGBE_TPT = 0x040D4;              /* 0x40D4..0x40F4: 9 registers */
constexpr u32 IXGBE_BPTC = 0x040F4;
constexpr u32 IXGBE_QPRC(u32 i) { return 0x01030 + 0x40 * i; }
constexpr u32 IXGBE_QPTC(u32 i) { return 0x06030 + 0x40 * i; }
constexpr u32 IXGBE_QBRC_L(u32 i) { return 0x01034 + 0x40 * i; }
constexpr u32 IXGBE_QBRC_H(u32 i) { return 0x01038 + 0x40 * i; }
constexpr u32 IXGBE_QBTC_L(u32 i) { return 0x08700 + 8 * i; }
constexpr u32 IXGBE_QBTC_H(u32 i) { return 0x08704 + 8 * i; }
constexpr u32 IXGBE_QPRDC(u32 i) { return 0x01430 + 0x40 * i; }
constexpr u32 IXGBE_QBRC(u32 i) { return 0x01034 + 0x40 * i; }   /* 82598 */
constexpr u32 IXGBE_QBTC(u32 i) { return 0x06034 + 0x40 * i; }   /* 82598 */

/* MDIO (clause 45) */
constexpr u32 IXGBE_MSCA = 0x0425C;             /* rw: command */
constexpr u32 IXGBE_MSCA_NP_ADDR_SHIFT = 0;
constexpr u32 IXGBE_MSCA_DEV_TYPE_SHIFT = 16;
constexpr u32 IXGBE_MSCA_PHY_ADDR_SHIFT = 21;
constexpr u32 IXGBE_MSCA_OP_CODE_SHIFT = 26;
constexpr u32 IXGBE_MSCA_ADDR_CYCLE = 0x00000000;
constexpr u32 IXGBE_MSCA_WRITE = 0x04000000;
constexpr u32 IXGBE_MSCA_READ = 0x0C000000;
constexpr u32 IXGBE_MSCA_MDI_COMMAND = 0x40000000; /* busy */
constexpr u32 IXGBE_MSRWD = 0x04260;            /* rw: bits 0-15 write data, 16-31 read data */
constexpr u32 IXGBE_MSRWD_READ_DATA_SHIFT = 16;
constexpr u32 IXGBE_MMNGC = 0x042D0;            /* ro: management veto */
constexpr u32 IXGBE_MMNGC_MNG_VETO = 0x00000001;

/* The 82599's link control, analog window and software-definable pins */
constexpr u32 IXGBE_AUTOC2 = 0x042A8;           /* rw */
constexpr u32 IXGBE_AUTOC2_10G_SERIAL_PMA_PMD_MASK = 0x00030000;
constexpr u32 IXGBE_AUTOC2_10G_SERIAL_PMA_PMD_SHIFT = 16;
constexpr u32 IXGBE_AUTOC2_10G_KR = 0x0;
constexpr u32 IXGBE_AUTOC2_10G_SFI = 0x2;
constexpr u32 IXGBE_AUTOC2_UPPER_MASK = 0xFFFF0000;
constexpr u32 IXGBE_AUTOC2_LINK_DISABLE_ON_D3_MASK = 0x50000000;
constexpr u32 IXGBE_AUTOC2_LINK_DISABLE_MASK = 0x70000000;
constexpr u32 IXGBE_AUTOC_KX4_KX_SUPP_MASK = 0xC0000000;
constexpr u32 IXGBE_AUTOC_KX4_SUPP = 0x80000000;
constexpr u32 IXGBE_AUTOC_KX_SUPP = 0x40000000;
constexpr u32 IXGBE_AUTOC_KR_SUPP = 0x00010000;
constexpr u32 IXGBE_AUTOC_10G_PMA_PMD_MASK = 0x00000180;
constexpr u32 IXGBE_AUTOC_10G_PMA_PMD_SHIFT = 7;
constexpr u32 IXGBE_AUTOC_10G_XAUI = 0x0;
constexpr u32 IXGBE_AUTOC_10G_KX4 = 0x1;
constexpr u32 IXGBE_AUTOC_10G_CX4 = 0x2;
constexpr u32 IXGBE_AUTOC_1G_PMA_PMD_MASK = 0x00000200;
constexpr u32 IXGBE_AUTOC_LMS_MASK = 0x0000E000;
constexpr u32 IXGBE_AUTOC_LMS_SHIFT = 13;
constexpr u32 IXGBE_AUTOC_LMS_1G_LINK_NO_AN = 0x0;
constexpr u32 IXGBE_AUTOC_LMS_10G_LINK_NO_AN = 0x1;
constexpr u32 IXGBE_AUTOC_LMS_1G_AN = 0x2;
constexpr u32 IXGBE_AUTOC_LMS_10G_SERIAL = 0x3;
constexpr u32 IXGBE_AUTOC_LMS_KX4_KX_KR = 0x4;
constexpr u32 IXGBE_AUTOC_LMS_SGMII_1G_100M = 0x5;
constexpr u32 IXGBE_AUTOC_LMS_KX4_KX_KR_1G_AN = 0x6;
constexpr u32 IXGBE_AUTOC_LMS_KX4_KX_KR_SGMII = 0x7;
constexpr u32 IXGBE_ANLP1_AN_STATE_MASK = 0x000F0000;
constexpr u32 IXGBE_CORECTL = 0x014F00;         /* rw: analog core window */
constexpr u32 IXGBE_CORECTL_READ_CMD = 0x00010000;
constexpr u32 IXGBE_ESDP_SDP0_DIR = 0x00000100;
constexpr u32 IXGBE_ESDP_SDP0_NATIVE = 0x00010000;
constexpr u32 IXGBE_ESDP_SDP1 = 0x00000002;
constexpr u32 IXGBE_ESDP_SDP1_DIR = 0x00000200;
constexpr u32 IXGBE_ESDP_SDP1_NATIVE = 0x00020000;
constexpr u32 IXGBE_ESDP_SDP3 = 0x00000008;     /* transmit laser disable */
constexpr u32 IXGBE_ESDP_SDP5 = 0x00000020;     /* rate select */
constexpr u32 IXGBE_ESDP_SDP5_DIR = 0x00002000;
constexpr u32 IXGBE_FW_LESM_PARAMETERS_PTR = 0x2;
constexpr u16 IXGBE_FW_LESM_STATE_1 = 0x1;
constexpr u16 IXGBE_FW_LESM_STATE_ENABLED = 0x8000;
constexpr u32 IXGBE_FW_PASSTHROUGH_PATCH_CONFIG_PTR = 0x4;
constexpr u16 IXGBE_FW_PATCH_VERSION_4 = 0x7;
constexpr u16 IXGBE_EEPROM_CTRL_2 = 1;          /* EEPROM word: bit 1 drops the link in D3 */
constexpr u16 IXGBE_EEPROM_CCD_BIT = 2;
constexpr u16 IXGBE_PHY_INIT_OFFSET_NL = 0x002B; /* EEPROM word: the module init-sequence list */
constexpr u32 IXGBE_SWFW_MAC_CSR = 0x0008;      /* software/firmware sync: MAC registers */

/* The 82598: the analog front end behind an indirect register, flow control
 * in the filter control register, 4-bit pools and the VLAN queue-index table */
constexpr u32 IXGBE_ATLASCTL = 0x04800;         /* rw: bits 8-15 register, 0-7 value */
constexpr u32 IXGBE_ATLASCTL_READ_CMD = 0x00010000;
constexpr u32 IXGBE_ATLAS_PDN_LPBK = 0x24;      /* analog: loopback and power-down */
constexpr u32 IXGBE_ATLAS_PDN_10G = 0x0B;
constexpr u32 IXGBE_ATLAS_PDN_1G = 0x0C;
constexpr u32 IXGBE_ATLAS_PDN_AN = 0x0D;
constexpr u8 IXGBE_ATLAS_PDN_TX_REG_EN = 0x10;  /* register 0x24: transmit lanes powered down */
constexpr u8 IXGBE_ATLAS_PDN_TX_LANES = 0xF0;   /* registers 0x0B-0x0D: the lanes' power-down */
constexpr u32 IXGBE_FCRTL_82598(u32 i) { return 0x03220 + 8 * i; } /* rw */
constexpr u32 IXGBE_FCRTH_82598(u32 i) { return 0x03260 + 8 * i; } /* rw */
constexpr u32 IXGBE_FCTRL_DPF = 0x00002000;     /* discard pause frames */
constexpr u32 IXGBE_FCTRL_RPFCE = 0x00004000;   /* receive priority pause */
constexpr u32 IXGBE_FCTRL_RFCE = 0x00008000;    /* receive 802.3x pause */
constexpr u32 IXGBE_RAH_VIND_MASK = 0x003C0000; /* bits 18-21: the pool of the address */
constexpr u32 IXGBE_RAH_VIND_SHIFT = 18;
/* 4-bit pool per VLAN: array b (0-3), word i (< 128). */
constexpr u32 IXGBE_VLAN_QUEUE_INDEX(u32 b, u32 i) { return 0x0A200 + 0x200 * b + 4 * i; } /* rw */
constexpr u32 IXGBE_PCIE_CONTROL = 0x11000;     /* rw */
constexpr u32 IXGBE_PCIE_CONTROL_TIMEOUT_MASK = 0x0000F000; /* completion timeout */
constexpr u32 IXGBE_PCIE_CONTROL_TIMEOUT_10MS = 0x00001000;
constexpr u32 IXGBE_PCIE_CONTROL_RESEND = 0x00010000; /* completion-timeout resend */
constexpr u32 IXGBE_PCIE_CONTROL_CAP_VER2 = 0x00040000;
constexpr u32 IXGBE_HW_ECC_CTRL = 0x110B0;      /* rw */
constexpr u32 IXGBE_HW_ECC_CTRL_CLEAR = 0x00240240; /* bits 6, 9, 18 and 21, cleared after reset */
constexpr u32 IXGBE_AUTOC_LMS_KX4_MODES = 0x00008000; /* link modes 4-7 (with bit 13 clear: 4 and 6) */
constexpr u32 IXGBE_LINKS_SPEED_10G_82598 = 0x20000000; /* else 1 Gb/s */
/* The nl PHY's link, lane and I2C bridge registers (device 1), the copper
 * autonegotiation status (device 7, register 1) */
constexpr u32 IXGBE_MDIO_PMA_PMD_SDA_SCL_ADDR = 0xC30A;
constexpr u32 IXGBE_MDIO_PMA_PMD_SDA_SCL_DATA = 0xC30B;
constexpr u32 IXGBE_MDIO_PMA_PMD_SDA_SCL_STAT = 0xC30C;
constexpr u16 IXGBE_I2C_EEPROM_READ_MASK = 0x0100;
constexpr u16 IXGBE_I2C_EEPROM_STATUS_MASK = 0x0003;
constexpr u16 IXGBE_I2C_EEPROM_STATUS_PASS = 0x0001;
constexpr u16 IXGBE_I2C_EEPROM_STATUS_IN_PROGRESS = 0x0003;
constexpr u32 IXGBE_MDIO_NL_LINK_STATUS = 0xC79F;
constexpr u32 IXGBE_MDIO_NL_LANE_STATUS = 0xC00C;
constexpr u16 IXGBE_MDIO_NL_BIT0 = 0x0001;
constexpr u32 IXGBE_MDIO_AUTO_NEG_STATUS = 0x1;
constexpr u16 IXGBE_MDIO_AUTO_NEG_LINK_STATUS = 0x0004;
constexpr u16 IXGBE_MDIO_AUTO_NEG_COMPLETE = 0x0020;

/* The X540: the flash behind the EEPROM, the register lock of the sync
 * word, and the MAC link forced while an LED blinks */
constexpr u32 IXGBE_EEC_FLUP = 0x00800000;      /* flash update request */
constexpr u32 IXGBE_EEC_SEC1VAL = 0x02000000;   /* second flash section valid */
constexpr u32 IXGBE_EEC_FLUDONE = 0x04000000;   /* flash update done */
constexpr u32 IXGBE_SWFW_REGSMP = 0x80000000;   /* the sync word's own lock */
constexpr u32 IXGBE_SWFW_I2C_MASK = 0x00001800; /* the two I2C buses */
constexpr u32 IXGBE_SWFW_SW_MASK = 0x00001C0F;  /* the bits software may own */
constexpr u32 IXGBE_SWFW_SW_MASK_NO_I2C = 0x0000040F;
constexpr u32 IXGBE_SWFW_HW_FLASH = 0x00000010; /* the hardware's flash bit */
constexpr u32 IXGBE_SWFW_I2C_FW_SHIFT = 2;
constexpr u32 IXGBE_MAC_FORCE_LINK = 0x04330;   /* rw: bits 0 and 16-18 force the MAC link */
constexpr u32 IXGBE_MAC_FORCE_LINK_BITS = 0x00070001;

/* The X550 family's link: the internal PHY's sideband registers (port 0's;
 * port 1's are 0x4000 above), the interface selection and fuse registers,
 * the external PHYs' registers by MDIO device, the SFP retimer behind its
 * I2C port expander, and the firmware's PHY activity command */
constexpr u32 IXGBE_KRM_PORT1_OFFSET = 0x4000;
constexpr u32 IXGBE_KRM_LINK_CTRL_1 = 0x420C;       /* sideband */
constexpr u32 IXGBE_KRM_LINK_CTRL_1_FORCE_SPEED = 0x00000700;
constexpr u32 IXGBE_KRM_LINK_CTRL_1_FORCE_1G = 0x00000200;
constexpr u32 IXGBE_KRM_LINK_CTRL_1_FORCE_10G = 0x00000400;
constexpr u32 IXGBE_KRM_LINK_CTRL_1_CAP_KX = 0x00010000;
constexpr u32 IXGBE_KRM_LINK_CTRL_1_CAP_KR = 0x00040000;
constexpr u32 IXGBE_KRM_LINK_CTRL_1_AN_ENABLE = 0x20000000;
constexpr u32 IXGBE_KRM_LINK_CTRL_1_AN_RESTART = 0x80000000;
constexpr u32 IXGBE_KRM_LINK_CTRL_1_SGMII_KEEP = 0xDFFFF8FF; /* auto-negotiation and forced speed cleared */
constexpr u32 IXGBE_KRM_LINK_CTRL_1_SGMII = 0x00003200;      /* SGMII on the register sideband */
constexpr u32 IXGBE_KRM_LINK_CTRL_1_SGMII_FW = 0x00003000;   /* SGMII behind the firmware PHY */
constexpr u32 IXGBE_KRM_LINK_CTRL_1_AN_KR_KX = 0x20050000;   /* negotiation with KR and KX */
constexpr u32 IXGBE_KRM_AN_CNTL_1 = 0x422C;         /* sideband */
constexpr u32 IXGBE_KRM_SGMII_CTRL = 0x42A0;        /* sideband */
constexpr u32 IXGBE_KRM_SGMII_CTRL_BITS = 0x00081000; /* bits 12 and 19 */
constexpr u32 IXGBE_KRM_PMD_FLX_MASK = 0x5054;      /* sideband, X550EM_a: the lane's speed and mode */
constexpr u32 IXGBE_KRM_PMD_FLX_KR_KEEP = 0x89FFFFFF;
constexpr u32 IXGBE_KRM_PMD_FLX_KR = 0x48000000;
constexpr u32 IXGBE_KRM_PMD_FLX_SGMII_KEEP = 0x87FFFFFF;
constexpr u32 IXGBE_KRM_PMD_FLX_SGMII = 0x26000000;
constexpr u32 IXGBE_KRM_PMD_FLX_SGMII_FW = 0x46000000;
constexpr u32 IXGBE_KRM_PMD_FLX_SFI_LINEAR_MASK = 0x00300000; /* bits 20-21 */
constexpr u32 IXGBE_KRM_PMD_FLX_SFI_NONLINEAR = 0x00100000;
constexpr u32 IXGBE_KRM_PMD_FLX_SFI_KEEP = 0x81FFFFFF;
constexpr u32 IXGBE_KRM_PMD_FLX_SFI_1G = 0x20000000;
constexpr u32 IXGBE_KRM_PMD_FLX_SFI_10G = 0x30000000;
constexpr u32 IXGBE_KRM_PMD_FLX_RESTART = 0x80000000;
constexpr u32 IXGBE_KRM_TX_COEFF_CTRL_1 = 0x4B00;   /* sideband: transmit equaliser */
constexpr u32 IXGBE_KRM_TX_COEFF_OVRRD_EN = 0x00000010;
constexpr u32 IXGBE_KRM_TX_COEFF_LOOPBACK = 0x00000004;
constexpr u32 IXGBE_KRM_DSP_TXFFE_STATE_4 = 0x4634; /* sideband: training */
constexpr u32 IXGBE_KRM_DSP_TXFFE_STATE_5 = 0x4638; /* sideband: training */
constexpr u32 IXGBE_KRM_DSP_TXFFE_CLEAR = 0x00018040; /* bits 6, 15 and 16 */
constexpr u32 IXGBE_KRM_RX_TRN_LINKUP_CTRL = 0x5520; /* sideband */
constexpr u32 IXGBE_KRM_RX_TRN_LINKUP_BITS = 0x8000000E;
constexpr u32 IXGBE_KRM_PORT_CAR_GEN_CTRL = 0x4010; /* sideband: loopback */
constexpr u32 IXGBE_KRM_PORT_CAR_LOOPBACK = 0x00000A00;
constexpr u32 IXGBE_KRM_RX_ANA_CTL = 0x4E00;        /* sideband: loopback */
constexpr u32 IXGBE_KRM_RX_ANA_LOOPBACK = 0x00030000;
constexpr u32 IXGBE_NW_MNG_IF_SEL = 0x11178;        /* ro: the port's interface selection */
constexpr u32 IXGBE_NW_MNG_IF_SEL_MDIO_ACT = 0x00000002;
constexpr u32 IXGBE_NW_MNG_IF_SEL_MDIO_PHY_ADD_SHIFT = 3;
constexpr u32 IXGBE_NW_MNG_IF_SEL_MDIO_PHY_ADD = 0x000000F8;
constexpr u32 IXGBE_NW_MNG_IF_SEL_PHY_SPEED_2_5G = 0x00100000;
constexpr u32 IXGBE_NW_MNG_IF_SEL_INT_PHY_MODE = 0x01000000; /* the internal PHY runs KR */
constexpr u32 IXGBE_FUSES0_GROUP0 = 0x11158;        /* ro */
constexpr u32 IXGBE_FUSES0_REV_MASK = 0x000000C0;   /* non-zero on later X550EM_x revisions */
constexpr u32 IXGBE_HLREG0_MDCSPD = 0x00010000;     /* MDIO clock speed */
constexpr u32 IXGBE_X550_PHY_SYNC_1806 = 0x00001806; /* both PHYs and both I2C buses */
/* External PHY registers (device, register) */
constexpr u32 IXGBE_MDIO_AUTO_NEG_VENDOR_PROV_1 = 0xC400; /* 7 */
constexpr u32 IXGBE_MDIO_AUTO_NEG_VENDOR_STAT = 0xC800;   /* 7: bits 0-2 speed and duplex */
constexpr u16 IXGBE_AUTO_NEG_VENDOR_STAT_SPEED = 0x0007;
constexpr u16 IXGBE_AUTO_NEG_VENDOR_STAT_1G_FULL = 0x0005;
constexpr u16 IXGBE_AUTO_NEG_VENDOR_STAT_10G_FULL = 0x0007;
constexpr u16 IXGBE_AUTO_NEG_VENDOR_STAT_RATE = 0x0006; /* bits 1-2 */
constexpr u16 IXGBE_AUTO_NEG_VENDOR_STAT_RATE_1G = 0x0002;
constexpr u16 IXGBE_AUTO_NEG_VENDOR_STAT_RATE_10G = 0x0003;
constexpr u32 IXGBE_MDIO_AUTO_NEG_VENDOR_ALARM = 0xCC00;   /* 7 */
constexpr u32 IXGBE_MDIO_AUTO_NEG_VENDOR_ALARM_2 = 0xCC01; /* 7: bit 0 link change */
constexpr u16 IXGBE_MDIO_AUTO_NEG_VEN_LSC = 0x0001;
constexpr u32 IXGBE_MDIO_AUTO_NEG_VENDOR_TX_ALARM_MASK = 0xD401; /* 7: bit 0 */
constexpr u16 IXGBE_MDIO_AUTO_NEG_VEN_TX_ALARM_EN = 0x0001;
constexpr u32 IXGBE_MII_AUTONEG_LINK_PARTNER = 0xE820;   /* 7: bit 15 partner does 1000BASE-T */
constexpr u16 IXGBE_MII_AUTONEG_LP_1GB = 0x8000;
constexpr u32 IXGBE_MDIO_AUTO_NEG_STD_INT_FLAG = 0xFC00; /* 7: bit 9 alarm 2 */
constexpr u16 IXGBE_MDIO_AUTO_NEG_VEN_ALARM_2_FLAG = 0x0200;
constexpr u32 IXGBE_MDIO_TX_VENDOR_ALARM_3 = 0xCC02;     /* 1: bits 0-1 PHY firmware reset done */
constexpr u16 IXGBE_MDIO_TX_VENDOR_ALARM_3_RST = 0x0003;
constexpr u32 IXGBE_MDIO_POWER_UP_STALL_REG = 0xC479;    /* 30: bit 15 */
constexpr u16 IXGBE_MDIO_POWER_UP_STALL = 0x8000;
constexpr u32 IXGBE_X557_LED_PROVISIONING = 0xC430;      /* 30: + LED index */
constexpr u16 IXGBE_X557_LED_MANUAL_SET = 0x0100;
constexpr u32 IXGBE_X557_MAX_LED_INDEX = 3;
constexpr u32 IXGBE_MDIO_GLOBAL_FAULT_MSG = 0xC850;      /* 30 */
constexpr u16 IXGBE_MDIO_GLOBAL_FAULT_MSG_HI_TMP = 0x8007;
constexpr u32 IXGBE_MDIO_GLOBAL_ALARM_1 = 0xCC00;        /* 30 */
constexpr u16 IXGBE_MDIO_GLOBAL_ALM_1_DEV_FAULT = 0x0010;
constexpr u16 IXGBE_MDIO_GLOBAL_ALM_1_HI_TMP_FAIL = 0x4000;
constexpr u32 IXGBE_MDIO_GLOBAL_INT_MASK = 0xD400;       /* 30: bits 4 and 14 */
constexpr u16 IXGBE_MDIO_GLOBAL_INT_ALARMS = 0x4010;
constexpr u32 IXGBE_MDIO_GLOBAL_CHIP_STD_INT_FLAG = 0xFC00; /* 30: bit 0 vendor alarm */
constexpr u16 IXGBE_MDIO_GLOBAL_VEN_ALM_INT = 0x0001;
constexpr u32 IXGBE_MDIO_GLOBAL_INT_CHIP_VEN_FLAG = 0xFC01; /* 30: bits 2 and 12 */
constexpr u16 IXGBE_MDIO_GLOBAL_VEN_FLAGS = 0x1004;
constexpr u32 IXGBE_MDIO_GLOBAL_INT_CHIP_STD_MASK = 0xFF00; /* 30: bit 0 */
constexpr u16 IXGBE_MDIO_GLOBAL_STD_ALARM_EN = 0x0001;
constexpr u32 IXGBE_MDIO_GLOBAL_INT_CHIP_VEN_MASK = 0xFF01; /* 30: bits 2 and 12 */
constexpr u32 IXGBE_MDIO_GLOBAL_DEV_TYPE = 0x1E;
constexpr u32 IXGBE_MDIO_ZERO_DEV_TYPE = 0x0;
constexpr u32 IXGBE_X550EM_A_PHY_SLICE_REG = 0x19F;  /* 0: 0x10 when the PHY has four slices */
constexpr u16 IXGBE_X550EM_A_PHY_FOUR_SLICES = 0x0010;
constexpr u32 IXGBE_X550EM_A_PHY_LINE_SIDE = 0x12B0; /* 0: + slice x 0x1000 */
constexpr u32 IXGBE_X550EM_A_PHY_SLICE_STRIDE = 0x1000;
constexpr u16 IXGBE_EEPROM_CTRL_3 = 0x38;           /* NVM word */
constexpr u16 IXGBE_EEPROM_LPLU_ALLOWED = 0x0008;   /* CTRL_3: low-power link up allowed */
constexpr u16 IXGBE_EEPROM_D10GMP_ALL = 0x0040;     /* 10 Gb/s barred on every port */
constexpr u16 IXGBE_EEPROM_D10GMP_PORT1 = 0x0100;   /* 10 Gb/s barred on port 1 */
/* The SFP retimer (X550EM_x 0x15AC) and its reset line on a port expander */
constexpr u16 IXGBE_CS4227_SCRATCH = 2;             /* the ports' agreement on its reset */
constexpr u16 IXGBE_CS4227_RESET_PENDING = 0x1357;
constexpr u16 IXGBE_CS4227_RESET_COMPLETE = 0x5AA5;
constexpr u16 IXGBE_CS4227_GLOBAL_ID_MSB = 0x0181;  /* 1 once the retimer runs */
constexpr u16 IXGBE_CS4227_EFUSE_STATUS = 0x5001;   /* bit 0 fuses loaded */
constexpr u16 IXGBE_CS4227_LINE_SPARE22_MSB = 0x12B0; /* + lan x 0x1000: line-side edc mode */
constexpr u16 IXGBE_CS4227_LINE_SPARE_STRIDE = 0x1000;
constexpr u16 IXGBE_CS4227_EDC_MODE_CX1 = 0x0005;   /* linear (copper) modules */
constexpr u16 IXGBE_CS4227_EDC_MODE_SR = 0x0009;    /* the others */
constexpr u8 IXGBE_PE = 0xE0;                       /* I2C address of the port expander */
constexpr u8 IXGBE_PE_OUTPUT = 1;                   /* its output byte */
constexpr u8 IXGBE_PE_CONFIG = 3;                   /* its direction byte */
constexpr u8 IXGBE_PE_BIT1 = 0x02;                  /* the retimer's reset line */
constexpr u32 IXGBE_CS4227_RETRIES = 15;
/* The firmware's PHY activity command: the data words and their bits */
constexpr u8 IXGBE_HI_CMD_PHY_ACTIVITY = 0x05;
constexpr u8 IXGBE_HI_PHY_ACTIVITY_LEN = 20;
constexpr u32 IXGBE_HI_PHY_ACTIVITY_BYTES = 24;
constexpr u32 IXGBE_HI_PHY_ACTIVITY_ATTEMPTS = 50;   /* 20 us apart */
constexpr u16 IXGBE_FW_PHY_ACT_INIT_PHY = 1;
constexpr u16 IXGBE_FW_PHY_ACT_SETUP_LINK = 2;
constexpr u16 IXGBE_FW_PHY_ACT_GET_LINK_INFO = 3;
constexpr u16 IXGBE_FW_PHY_ACT_FORCE_LINK_DOWN = 4;
constexpr u16 IXGBE_FW_PHY_ACT_PHY_SW_RESET = 5;
constexpr u16 IXGBE_FW_PHY_ACT_GET_PHY_INFO = 7;
constexpr u32 IXGBE_FW_PHY_ACT_SPEED_MASK = 0x0000003F; /* 10M, 100M, 1G, 2.5G, 5G, 10G */
constexpr u32 IXGBE_FW_PHY_ACT_PAUSE_SHIFT = 16;        /* 1 transmit, 2 receive, 3 both */
constexpr u32 IXGBE_FW_PHY_ACT_SETUP_LINK_BITS = 0x00480000; /* bits 19 and 22 */
constexpr u32 IXGBE_FW_PHY_ACT_SETUP_LINK_EEE = 0x00100000;
constexpr u32 IXGBE_FW_PHY_ACT_SETUP_LINK_AN = 0x00400000;
constexpr u32 IXGBE_FW_PHY_ACT_SETUP_LINK_HP = 0x00080000;
constexpr u32 IXGBE_FW_PHY_ACT_SETUP_LINK_RSP_DOWN = 1;
constexpr u32 IXGBE_FW_PHY_ACT_FORCE_LINK_DOWN_OFF = 1;
constexpr u32 IXGBE_FW_PHY_INFO_LOW_ASM_PAUSE = 0x00100000;
constexpr u32 IXGBE_FW_PHY_INFO_LOW_SYM_PAUSE = 0x00200000;
constexpr u32 IXGBE_FW_PHY_INFO_AN_COMPLETE = 0x01000000;
constexpr u32 IXGBE_FW_PHY_INFO_OVERTEMP = 0x02000000;
constexpr u32 IXGBE_FW_PHY_INFO_LP_ASM_PAUSE = 0x10000000;
constexpr u32 IXGBE_FW_PHY_INFO_LP_SYM_PAUSE = 0x20000000;
constexpr u32 IXGBE_FW_PHY_ID_HIGH = 0xFFFF0000;
constexpr u32 IXGBE_FW_PHY_ID_LOW = 0x0000FFF0;
constexpr u32 IXGBE_FW_PHY_REV = 0x0000000F;
constexpr u32 IXGBE_FW_PHY_ID_NONE = 0xFFFFFFF0;

/* The X550 family's flow control over the internal PHY, DMA coalescing and
 * malicious-driver detection */
constexpr u32 IXGBE_KRM_AN_CNTL_1_SYM_PAUSE = 0x10000000; /* 0x422C bit 28 */
constexpr u32 IXGBE_KRM_AN_CNTL_1_ASM_PAUSE = 0x20000000; /* 0x422C bit 29 */
constexpr u32 IXGBE_KRM_LINK_S1 = 0x4200;                 /* sideband: negotiation status */
constexpr u32 IXGBE_KRM_LINK_S1_AN_COMPLETE = 0x10000000;
constexpr u32 IXGBE_KRM_LP_BASE_PAGE_HIGH = 0x436C;       /* sideband: the partner's page */
constexpr u32 IXGBE_KRM_LP_BASE_PAGE_SYM_PAUSE = 0x00000400;
constexpr u32 IXGBE_KRM_LP_BASE_PAGE_ASM_PAUSE = 0x00000800;
constexpr u32 IXGBE_DMACR = 0x02400;                      /* rw: DMA coalescing */
constexpr u32 IXGBE_DMACR_DMAC_EN = 0x80000000;
constexpr u32 IXGBE_DMACR_DMACWT_MASK = 0x0000FFFF;
constexpr u32 IXGBE_DMACR_HIGH_PRI_EN = 0x00FF0000;      /* FCoE class bits */
constexpr u32 IXGBE_DMACR_HIGH_PRI_SHIFT = 16;
constexpr u32 IXGBE_DMACR_KEEP = 0xFF000000;            /* bits 24-31 kept by the configuration */
constexpr u32 IXGBE_DMACR_EN_MNG_IND = 0x10000000;       /* bit 28 */
constexpr u32 IXGBE_DMCTH(u32 t) { return 0x03300 + 4 * t; } /* rw: threshold of class t, KB */
constexpr u32 IXGBE_DMCTH_DMACRXT_MASK = 0x000001FF;
constexpr u32 IXGBE_RXPBSIZE_KB_MASK = 0x000003FF;     /* after the shift */
constexpr u32 IXGBE_MHADD_MFS_KB_SHIFT = 26;            /* the maximum frame in KB */
constexpr u32 IXGBE_TX_DMA_CTL_MDD = 0x00000060;        /* bits 5-6 */
constexpr u32 IXGBE_RDRXCTL_MDD = 0x30000000;           /* bits 28-29 */
constexpr u32 IXGBE_TMDD_EVENT(u32 i) { return 0x08130 + 4 * i; } /* rw1c: one bit per queue */
constexpr u32 IXGBE_RMDD_EVENT(u32 i) { return 0x02FB0 + 4 * i; } /* rw1c: one bit per queue */

/* The X550 family: the sideband bus to the PHY and link blocks, the
 * shadow RAM's size register, the firmware commands of the shadow RAM,
 * the sideband, the PHY token and receive disable, and clause-22 MDIO */
constexpr u32 IXGBE_SB_IOSF_CTRL = 0x11144;        /* rw: address, target, status, busy */
constexpr u32 IXGBE_SB_IOSF_DATA = 0x11148;        /* rw */
constexpr u32 IXGBE_SB_IOSF_BUSY = 0x80000000;
constexpr u32 IXGBE_SB_IOSF_ERROR = 0x000C0000;    /* bits 18-19: status of the last access */
constexpr u32 IXGBE_SB_IOSF_TARGET_SHIFT = 28;
constexpr u32 IXGBE_SB_IOSF_POLLS = 100;           /* 10 us apart */
constexpr u32 IXGBE_X550_EEC = 0x10010;            /* ro: bits 11-14 size code */
constexpr u32 IXGBE_X550_EEC_SIZE_SHIFT = 11;
constexpr u32 IXGBE_HI_REPLY_DATA = 0x1580C;       /* the fourth word of the window */
constexpr u8 IXGBE_HI_CMD_SR_READ = 0x31;
constexpr u8 IXGBE_HI_CMD_SR_WRITE = 0x33;
constexpr u8 IXGBE_HI_CMD_SR_DUMP = 0x36;
constexpr u8 IXGBE_HI_CMD_SB_ACCESS = 0x0B;
constexpr u8 IXGBE_HI_CMD_PHY_TOKEN = 0x0A;
constexpr u8 IXGBE_HI_CMD_DISABLE_RX = 0xDE;
constexpr u8 IXGBE_HI_NO_CHECKSUM = 0xFF;          /* checksum byte the firmware does not check */
constexpr u8 IXGBE_HI_TOKEN_GRANTED = 1;
constexpr u8 IXGBE_HI_TOKEN_RETRY = 0x80;
constexpr u32 IXGBE_HI_TOKEN_ATTEMPTS = 999;
constexpr u32 IXGBE_SR_MAX_CHUNK = 512;            /* words per shadow-RAM read */
constexpr u32 IXGBE_SWFW_EEPROM_SW = 0x0401;       /* EEPROM with the software-only bit */
constexpr u32 IXGBE_SWFW_PHYS = 0x0006;            /* both PHYs, for the register sideband */
constexpr u32 IXGBE_SWFW_PHY_TOKEN = 0x40000000;   /* the firmware's grant, not a sync bit */
constexpr u32 IXGBE_MSCA_C22_READ = 0x58000000;    /* start, read, busy */
constexpr u32 IXGBE_MSCA_C22_WRITE = 0x54000000;   /* start, write, busy */
constexpr u32 IXGBE_MSCA_C22_REG_SHIFT = 16;
constexpr u8 IXGBE_X550EM_X_RETIMER_ADDR = 0xBE; /* I2C address of the SFP retimer */
constexpr u32 IXGBE_PFFLPL = 0x050B0;            /* rw: source-address pruning, pools 0-31 */
constexpr u32 IXGBE_PFFLPH = 0x050B4;            /* rw: source-address pruning, pools 32-63 */
constexpr u32 IXGBE_ETHERTYPE_ANTI_SPOOF_SHIFT = 16;
constexpr u32 IXGBE_HI_DRV_VER_X550_BYTES = 48;     /* the X550 driver-version command */
constexpr u16 IXGBE_HI_DRV_VER_X550_MAX_STRING = 39; /* PF_VF_SPOOF: bit 16 + (VF mod 8) */

#endif /* IXGBE_REGS_H */
