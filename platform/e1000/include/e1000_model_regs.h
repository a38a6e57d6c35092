/*
 * The 1 GbE models' reading of the controllers' registers: byte offsets in
 * the register window and the bits the models act on, each once. The
 * drivers keep their own reading; the two meet only in tests.
 */
#ifndef E1000_MODEL_REGS_H
#define E1000_MODEL_REGS_H

#include <stdint.h>

namespace ovx::model::e1000_regs {

/* Port-wide registers */
constexpr uint32_t R_CTRL = 0x0000, R_STATUS = 0x0008, R_EECD = 0x0010, R_EERD = 0x0014, R_CTRL_EXT = 0x0018,
		   R_MDIC = 0x0020, R_VET = 0x0038, R_ICR = 0x00c0, R_ICS = 0x00c8, R_IMS = 0x00d0,
		   R_IMC = 0x00d8, R_RCTL = 0x0100, R_TCTL = 0x0400, R_PBA = 0x1000, R_NVM_MNG_CTRL = 0x1010,
		   R_STATS = 0x4000, R_RXCSUM = 0x5000, R_RLPML = 0x5004, R_RFCTL = 0x5008, R_MTA = 0x5200,
		   R_RAL0 = 0x5400, R_RAH0 = 0x5404, R_RAL16 = 0x54e0, R_VFTA = 0x5600, R_VT_CTL = 0x581c,
		   R_MRQC = 0x5818, R_MANC = 0x5820, R_TXSWC = 0x5acc, R_SWSM = 0x5b50, R_FWSM = 0x5b54,
		   R_SW_FW_SYNC = 0x5b5c, R_RETA = 0x5c00, R_RSSRK = 0x5c80, R_SRWR = 0x12018,
		   R_INVM_DATA = 0x12120;

/* PF/VF mailbox: buffers, the PF's per-VF control words, the VF's own,
 * the cause and function-level-reset words, pool receive enable. */
constexpr uint32_t R_MBX_MEM = 0x0800, R_MBX_PF_CTRL = 0x0c00, R_MBX_VF_CTRL = 0x0c40, R_MBX_ICR = 0x0c80,
		   R_MBX_VFLRE = 0x0c88, R_VFRE = 0x0c8c;

/* MSI-X on the 82576 and later: mode, extended causes and mask, vector allocation */
constexpr uint32_t R_GPIE = 0x1514, R_EICR = 0x1580, R_EIMS = 0x1524, R_IVAR0 = 0x1700, R_IVAR_MISC = 0x1740;
constexpr uint32_t MSIX_GPIE_MSIX = 1u << 4, MSIX_IVAR_VALID = 0x80;

/* The legacy filters */
constexpr uint32_t R_SAQF = 0x5980, R_DAQF = 0x59A0, R_SPQF = 0x59C0, R_FTQF = 0x59E0, R_IMIR = 0x5A80,
		   R_IMIREXT = 0x5AA0;

/* Offsets inside a queue's register block; a VF's queue 0 blocks. */
constexpr uint32_t Q_BAL = 0x00, Q_BAH = 0x04, Q_LEN = 0x08, Q_SRRCTL = 0x0c, Q_HEAD = 0x10, Q_TAIL = 0x18,
		   Q_DCTL = 0x28, Q_WBAL = 0x38, Q_WBAH = 0x3c;
constexpr uint32_t VF_RXQ0 = 0x2800, VF_TXQ0 = 0x3800, VF_QUEUE_BLOCK = 0x40;

/* Statistics read by the data path (each 32 bits, cleared by reading). */
constexpr uint32_t S_MPC = 0x4010, S_ROC = 0x40ac, S_RNBC = 0x40a0, S_TSCTC = 0x40f8;

/* Bits */
constexpr uint32_t CTRL_GIO_MASTER_DISABLE = 1u << 2, CTRL_RST = 1u << 26, CTRL_VME = 1u << 30,
		   CTRL_PHY_RST = 1u << 31;
constexpr uint32_t STATUS_FD = 1u << 0, STATUS_LU = 1u << 1, STATUS_SPEED_100 = 1u << 6,
		   STATUS_SPEED_1000 = 1u << 7, STATUS_GIO_MASTER_ENABLE = 1u << 19;
constexpr uint32_t STATUS_LINK_1000_FULL = STATUS_FD | STATUS_LU | STATUS_SPEED_1000;
constexpr uint32_t EECD_SK = 1u << 0, EECD_CS = 1u << 1, EECD_DI = 1u << 2, EECD_DO = 1u << 3,
		   EECD_FWE_DISABLED = 1u << 4, EECD_REQ = 1u << 6, EECD_GNT = 1u << 7, EECD_PRES = 1u << 8,
		   EECD_AUTO_RD = 1u << 9, EECD_FLASH_DETECTED = 1u << 19, EECD_FLUPD = 1u << 23,
		   EECD_FLUDONE = 1u << 26;
constexpr uint32_t EECD_SIZE_EX_SHIFT = 11;
constexpr uint32_t MDIC_OP_WRITE = 1u << 26, MDIC_OP_READ = 2u << 26, MDIC_READY = 1u << 28,
		   MDIC_ERROR = 1u << 30;
constexpr uint32_t ICR_TXDW = 1u << 0, ICR_TXQE = 1u << 1, ICR_LSC = 1u << 2, ICR_RXDMT0 = 1u << 4,
		   ICR_RXT0 = 1u << 7;
constexpr uint32_t RCTL_EN = 1u << 1, RCTL_UPE = 1u << 3, RCTL_MPE = 1u << 4, RCTL_LPE = 1u << 5,
		   RCTL_MO_SHIFT = 12, RCTL_BAM = 1u << 15, RCTL_VFE = 1u << 18, RCTL_BSEX = 1u << 25,
		   RCTL_SECRC = 1u << 26;
constexpr uint32_t TCTL_EN = 1u << 1, TCTL_PSP = 1u << 3;
constexpr uint32_t DCTL_ENABLE = 1u << 25;
constexpr uint32_t RXCSUM_IPOFL = 1u << 8, RXCSUM_TUOFL = 1u << 9;
constexpr uint32_t RAH_AV = 1u << 31;
constexpr unsigned RAH_POOL_SHIFT = 18;
constexpr uint32_t RAH_POOL_BITS = 0xFF;
constexpr unsigned VT_CTL_DEF_POOL_SHIFT = 7;
constexpr uint32_t VT_CTL_DEF_POOL_BITS = 0x7;
constexpr uint32_t TXSWC_LOOPBACK = 1u << 31;
/* Mailbox control: the VF's word, the PF's word for a VF */
constexpr uint32_t VF_REQ = 0x1, VF_ACK = 0x2, VFU = 0x4, PFU = 0x8, PFSTS = 0x10, PFACK = 0x20, RSTI = 0x40,
		   RSTD = 0x80, READ_CLEARS = PFSTS | PFACK | RSTD;
constexpr uint32_t VF_CTRL_RSTI = RSTI;
constexpr uint32_t PF_STS = 0x1, PF_ACK = 0x2, PF_PFU = 0x8;
constexpr uint32_t FTQF_QUEUE_ENABLE = 1u << 8, FTQF_NO_PROTO = 1u << 28, FTQF_NO_SRC_IP = 1u << 29,
		   FTQF_NO_DST_IP = 1u << 30, FTQF_NO_SRC_PORT = 1u << 31;
constexpr uint32_t IMIR_NO_PORT = 1u << 17, IMIREXT_NO_CTRL = 1u << 19;

} // namespace ovx::model::e1000_regs

#endif /* E1000_MODEL_REGS_H */
