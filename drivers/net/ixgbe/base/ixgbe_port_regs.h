/*
 * Registers and bits the 10 GbE port glue programs beyond those of the
 * hardware layer (ixgbe_regs.h): interrupt causes, masks and vectors,
 * statistics mapping and counters, frame size, VLAN and E-tag control,
 * transmit rate limits, the virtual function's interrupt block and
 * counters, and the registers only the register dumps read. They sit in the hardware layer's directory so that the driver
 * side keeps one register vocabulary; the glue defines no offset of its own.
 */
#ifndef IXGBE_PORT_REGS_H
#define IXGBE_PORT_REGS_H

#include "ixgbe_osdep.h"

namespace ovx::ixgbe {

/* Interrupts */
constexpr u32 IXGBE_EICR = 0x00800;  /* rc: causes */
constexpr u32 IXGBE_EICS = 0x00808;  /* wo: cause set */
constexpr u32 IXGBE_EIAC = 0x00810;  /* rw: auto-clear */
constexpr u32 IXGBE_EIMS = 0x00880;  /* w1s: mask set, reads the mask */
constexpr u32 IXGBE_EIAM = 0x00890;  /* rw: auto-mask */
constexpr u32 IXGBE_GPIE = 0x00898;  /* rw: general interrupt control */
constexpr u32 IXGBE_IVAR_MISC = 0x00A00;
constexpr u32 IXGBE_EIMS_EX(u32 i) { return 0x00AA0 + 4 * i; }
constexpr u32 IXGBE_EIMC_EX(u32 i) { return 0x00AB0 + 4 * i; }
constexpr u32 IXGBE_EIAM_EX(u32 i) { return 0x00AD0 + 4 * i; }
constexpr u32 IXGBE_EICR_RTX_QUEUE = 0x0000FFFF;
constexpr u32 IXGBE_EICR_MAILBOX = 0x00080000;
constexpr u32 IXGBE_EICR_LSC = 0x00100000;
constexpr u32 IXGBE_EICR_MACSEC = 0x00200000;
constexpr u32 IXGBE_EICR_GPI_SDP0_X550EM_X = 0x02000000;
constexpr u32 IXGBE_EIMC_NON_QUEUE_82599 = 0xFFFF0000; /* all but the 16 queue causes */
constexpr u32 IXGBE_GPIE_MSIX_MODE = 0x00000010;
constexpr u32 IXGBE_GPIE_OCD = 0x00000020;
constexpr u32 IXGBE_GPIE_EIAME = 0x40000000;
constexpr u32 IXGBE_GPIE_PBA_SUPPORT = 0x80000000;
constexpr u32 IXGBE_GPIE_SDP1_GPIEN_X550EM_X = 0x00000002;
constexpr u32 IXGBE_EITR_INTERVAL_DEFAULT = 0x79E; /* the throttle vector 0 gets */
constexpr u32 IXGBE_EIAC_QUEUES_AND_OTHER = 0x4000FFFF;

/* Control */
constexpr u32 IXGBE_CTRL_EXT_PFRSTD = 0x00004000;      /* PF reset done */
constexpr u32 IXGBE_CTRL_EXT_DRV_LOADED = 0x10000000;  /* driver loaded (bit 28) */
constexpr u32 IXGBE_MFLCN_PMCF = 0x00000001; /* pass MAC control frames */
constexpr u32 IXGBE_ETAG_ETYPE = 0x05084;
constexpr u32 IXGBE_ETAG_ETYPE_VALID = 0x80000000;
constexpr u32 IXGBE_VT_CTL = 0x051B0;
constexpr u32 IXGBE_VT_CTL_POOLING_MODE_MASK = 0x00030000;
constexpr u32 IXGBE_VT_CTL_POOLING_MODE_ETAG = 0x00010000;
constexpr u32 IXGBE_RQSMR(u32 i) { return 0x02300 + 4 * i; }
constexpr u32 IXGBE_TQSM(u32 i) { return 0x08600 + 4 * i; }
constexpr u32 IXGBE_LPBK_82599_TX_RX = 1; /* loop-back mode of the configuration */

/* The virtual function */
constexpr u32 IXGBE_VF_IRQ_CLEAR_MASK = 7;
constexpr u32 IXGBE_VF_IRQ_ENABLE_MASK = 3;

/* Statistics: the totals' counters beyond the hardware layer's names */
constexpr u32 IXGBE_PRC127 = 0x04060, IXGBE_PRC255 = 0x04064, IXGBE_PRC511 = 0x04068, IXGBE_PRC1023 = 0x0406C,
	      IXGBE_PRC1522 = 0x04070;
constexpr u32 IXGBE_BPRC = 0x04078, IXGBE_MPRC = 0x0407C, IXGBE_GPTC = 0x04080;
constexpr u32 IXGBE_RFC = 0x040A8, IXGBE_ROC = 0x040AC, IXGBE_RJC = 0x040B0, IXGBE_MNGPRC = 0x040B4;
constexpr u32 IXGBE_PTC64 = 0x040D8, IXGBE_PTC127 = 0x040DC, IXGBE_PTC255 = 0x040E0, IXGBE_PTC511 = 0x040E4,
	      IXGBE_PTC1023 = 0x040E8, IXGBE_PTC1522 = 0x040EC, IXGBE_MPTC = 0x040F0;
constexpr u32 IXGBE_XEC = 0x04120;
constexpr u32 IXGBE_FDIRMATCH = 0x0EE58, IXGBE_FDIRMISS = 0x0EE5C;
constexpr u32 IXGBE_FCOECRC = 0x05118, IXGBE_FCOELAST = 0x02424, IXGBE_FCOERPDC = 0x0241C, IXGBE_FCOEPRC = 0x02428,
	      IXGBE_FCOEPTC = 0x08784, IXGBE_FCOEDWRC = 0x0242C, IXGBE_FCOEDWTC = 0x08788;

/* The virtual function's free-running counters */
constexpr u32 IXGBE_VFGPRC = 0x0101C, IXGBE_VFGORC_LSB = 0x01020, IXGBE_VFGORC_MSB = 0x01024;
constexpr u32 IXGBE_VFGPTC = 0x0201C, IXGBE_VFGOTC_LSB = 0x02020, IXGBE_VFGOTC_MSB = 0x02024;
constexpr u32 IXGBE_VFMPRC = 0x01034;

/* VLAN filtering and stripping, multicast, transmit rate limits, frame size */
constexpr u32 IXGBE_FCTRL_MPE = 0x00000100;
constexpr u32 IXGBE_VLNCTRL_VET = 0x0000FFFF;
constexpr u32 IXGBE_VLNCTRL_CFIEN = 0x20000000;
constexpr u32 IXGBE_VLNCTRL_VME = 0x80000000;
constexpr u32 IXGBE_MCSTCTRL_MO_MASK = 0x00000003;
constexpr u32 IXGBE_DMATXCTL = 0x04A80;
constexpr u32 IXGBE_DMATXCTL_GDV = 0x00000008;
constexpr u32 IXGBE_DMATXCTL_VT_SHIFT = 16;
constexpr u32 IXGBE_EXVET = 0x05078;
constexpr u32 IXGBE_EXVET_VET_EXT_SHIFT = 16;
constexpr u32 IXGBE_CTRL_EXT_EXTENDED_VLAN = 0x04000000;
constexpr u32 IXGBE_RXDCTL_VME = 0x40000000;
constexpr u32 IXGBE_RTTDQSEL = 0x04904;
constexpr u32 IXGBE_RTTBCNRC = 0x04984;
constexpr u32 IXGBE_RTTBCNRC_RS_ENA = 0x80000000;
constexpr u32 IXGBE_RTTBCNRC_RF_INT_SHIFT = 14;
constexpr u32 IXGBE_RTTBCNRC_RF_INT_MASK = 0x3FF;
constexpr u32 IXGBE_RTTBCNRC_RF_DEC_MASK = 0x3FFF;
constexpr u32 IXGBE_RTTBCNRM = 0x04980;
constexpr u32 IXGBE_MMW_SIZE_JUMBO_FRAME = 0x14;
constexpr u32 IXGBE_MMW_SIZE_DEFAULT = 0x4;
constexpr u32 IXGBE_MAX_JUMBO_FRAME_SIZE = 0x2600;

/* Registers only the register dumps read, under the names the dumps print
 * (the unnamed ones by their offsets); a namespace of their own keeps
 * them from code that names the same registers for other uses. */
namespace dump {
constexpr u32 IXGBE_EODSDP = 0x00028;
constexpr u32 IXGBE_FRTIMER = 0x00048;
constexpr u32 IXGBE_TCPTIMER = 0x0004C;
constexpr u32 IXGBE_EEMNGCTL = 0x10110;
constexpr u32 IXGBE_EEMNGDATA = 0x10114;
constexpr u32 IXGBE_FLMNGCTL = 0x10118;
constexpr u32 IXGBE_FLMNGDATA = 0x1011C;
constexpr u32 IXGBE_FLMNGCNT = 0x10120;
constexpr u32 IXGBE_FLOP = 0x1013C;
constexpr u32 IXGBE_EITR(u32 i) { return 0x00820 + 4 * i; }
constexpr u32 IXGBE_MSIXT = 0x00000;
constexpr u32 IXGBE_MSIXPBA = 0x02000;
constexpr u32 IXGBE_PBACL = 0x11068;
constexpr u32 IXGBE_DUMP_FC_3008 = 0x03008;
constexpr u32 IXGBE_DUMP_FC_CE00 = 0x0CE00;
constexpr u32 IXGBE_RDBAL(u32 i) { return 0x01000 + 0x40 * i; }
constexpr u32 IXGBE_RDBAH(u32 i) { return 0x01004 + 0x40 * i; }
constexpr u32 IXGBE_RDLEN(u32 i) { return 0x01008 + 0x40 * i; }
constexpr u32 IXGBE_RDH(u32 i) { return 0x01010 + 0x40 * i; }
constexpr u32 IXGBE_RDT(u32 i) { return 0x01018 + 0x40 * i; }
constexpr u32 IXGBE_RXDCTL(u32 i) { return 0x01028 + 0x40 * i; }
constexpr u32 IXGBE_SRRCTL(u32 i) { return 0x02100 + 4 * i; }
constexpr u32 IXGBE_DCA_RXCTRL(u32 i) { return 0x02200 + 4 * i; }
constexpr u32 IXGBE_DROPEN = 0x03D04;
constexpr u32 IXGBE_RAL(u32 i) { return 0x05400 + 8 * i; }
constexpr u32 IXGBE_RAH(u32 i) { return 0x05404 + 8 * i; }
constexpr u32 IXGBE_PSRTYPE = 0x05480;
constexpr u32 IXGBE_VMD_CTL = 0x0581C;
constexpr u32 IXGBE_IMIR(u32 i) { return 0x05A80 + 4 * i; }
constexpr u32 IXGBE_IMIREXT(u32 i) { return 0x05AA0 + 4 * i; }
constexpr u32 IXGBE_IMIRVP = 0x05AC0;
constexpr u32 IXGBE_DTXCTL = 0x07E00;
constexpr u32 IXGBE_MNGTXMAP = 0x0CD10;
constexpr u32 IXGBE_WUC = 0x05800;
constexpr u32 IXGBE_WUFC = 0x05808;
constexpr u32 IXGBE_WUS = 0x05810;
constexpr u32 IXGBE_IPAV = 0x05838;
constexpr u32 IXGBE_IP4AT = 0x05840;
constexpr u32 IXGBE_IP6AT = 0x05880;
constexpr u32 IXGBE_WUPL = 0x05900;
constexpr u32 IXGBE_WUPM = 0x05A00;
constexpr u32 IXGBE_FHFT = 0x09000;
constexpr u32 IXGBE_DPMCS = 0x07F40;
constexpr u32 IXGBE_PDPMCS = 0x0CD00;
constexpr u32 IXGBE_RUPPBMR = 0x050A0;
constexpr u32 IXGBE_RT2CR(u32 i) { return 0x03C20 + 4 * i; }
constexpr u32 IXGBE_RT2SR(u32 i) { return 0x03C40 + 4 * i; }
constexpr u32 IXGBE_TDTQ2TCCR(u32 i) { return 0x0602C + 0x40 * i; }
constexpr u32 IXGBE_TDTQ2TCSR(u32 i) { return 0x0622C + 0x40 * i; }
constexpr u32 IXGBE_TDPT2TCCR(u32 i) { return 0x0CD20 + 4 * i; }
constexpr u32 IXGBE_TDPT2TCSR(u32 i) { return 0x0CD40 + 4 * i; }
constexpr u32 IXGBE_PCS1GCFIG = 0x04200;
constexpr u32 IXGBE_PCS1GDBG0 = 0x04210;
constexpr u32 IXGBE_PCS1GDBG1 = 0x04214;
constexpr u32 IXGBE_PCS1GANNP = 0x04220;
constexpr u32 IXGBE_PCS1GANLPNP = 0x04224;
constexpr u32 IXGBE_HLREG1 = 0x04244;
constexpr u32 IXGBE_PAP = 0x04248;
constexpr u32 IXGBE_MACA = 0x0424C;
constexpr u32 IXGBE_APAE = 0x04250;
constexpr u32 IXGBE_ARD = 0x04254;
constexpr u32 IXGBE_AIS = 0x04258;
constexpr u32 IXGBE_MLADD = 0x04264;
constexpr u32 IXGBE_TREG = 0x0426C;
constexpr u32 IXGBE_PCSS1 = 0x04288;
constexpr u32 IXGBE_PCSS2 = 0x0428C;
constexpr u32 IXGBE_XPCSS = 0x04290;
constexpr u32 IXGBE_SERDESC = 0x04298;
constexpr u32 IXGBE_MACS = 0x0429C;
constexpr u32 IXGBE_AUTOC3 = 0x042AC;
constexpr u32 IXGBE_ANLP2 = 0x042B4;
constexpr u32 IXGBE_RDSTATCTL = 0x02C20;
constexpr u32 IXGBE_RDSTAT(u32 i) { return 0x02C00 + 4 * i; }
constexpr u32 IXGBE_RDHMPN = 0x02F08;
constexpr u32 IXGBE_RIC_DW(u32 i) { return 0x02F10 + 4 * i; }
constexpr u32 IXGBE_RDPROBE = 0x02F20;
constexpr u32 IXGBE_TDHMPN = 0x07F08;
constexpr u32 IXGBE_TIC_DW(u32 i) { return 0x07F10 + 4 * i; }
constexpr u32 IXGBE_TDPROBE = 0x07F20;
constexpr u32 IXGBE_TXBUFCTRL = 0x0C600;
constexpr u32 IXGBE_TXBUFDATA0 = 0x0C610;
constexpr u32 IXGBE_TXBUFDATA1 = 0x0C614;
constexpr u32 IXGBE_TXBUFDATA2 = 0x0C618;
constexpr u32 IXGBE_TXBUFDATA3 = 0x0C61C;
constexpr u32 IXGBE_RXBUFCTRL = 0x03600;
constexpr u32 IXGBE_RXBUFDATA0 = 0x03610;
constexpr u32 IXGBE_RXBUFDATA1 = 0x03614;
constexpr u32 IXGBE_RXBUFDATA2 = 0x03618;
constexpr u32 IXGBE_RXBUFDATA3 = 0x0361C;
constexpr u32 IXGBE_DUMP_DIAG_11090(u32 i) { return 0x11090 + 4 * i; }
constexpr u32 IXGBE_RFVAL = 0x050A4;
constexpr u32 IXGBE_MDFTC1 = 0x042B8;
constexpr u32 IXGBE_MDFTC2 = 0x042C0;
constexpr u32 IXGBE_MDFTFIFO1 = 0x042C4;
constexpr u32 IXGBE_MDFTFIFO2 = 0x042C8;
constexpr u32 IXGBE_MDFTS = 0x042CC;
constexpr u32 IXGBE_PCIEECCCTL = 0x1106C;
constexpr u32 IXGBE_PBTXECC = 0x0C300;
constexpr u32 IXGBE_PBRXECC = 0x03300;
constexpr u32 IXGBE_VFFRTIMER = 0x00048;
constexpr u32 IXGBE_VFRXMEMWRAP = 0x03190;
constexpr u32 IXGBE_VTEICS = 0x00104;
constexpr u32 IXGBE_VTEITR(u32 i) { return 0x00820 + 4 * i; }
constexpr u32 IXGBE_VTRSCINT(u32 i) { return 0x00180 + 4 * i; }
constexpr u32 IXGBE_VFRSCCTL(u32 i) { return 0x0102C + 0x40 * i; }
} // namespace dump

/* The software/firmware semaphores of the EEPROM, the MAC registers and management together */
constexpr u32 IXGBE_SWFW_SHARED = 0x409;

} // namespace ovx::ixgbe

#endif /* IXGBE_PORT_REGS_H */
