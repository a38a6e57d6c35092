/*
 * The 82599 model's own reading of the queue registers (both banks) and
 * of the receive, transmit, RSS and pool registers the port programs at
 * start: offsets and bits, compared with the driver's header by the
 * register comparison test.
 */
#ifndef IXGBE_MODEL_QUEUE_REGS_H
#define IXGBE_MODEL_QUEUE_REGS_H

#include <stdint.h>

namespace ovx::model::x82599 {

/* Receive queues: 0-63 at RX_BANK0 + 0x40 q, 64-127 at RX_BANK1 + 0x40 (q - 64). */
constexpr uint32_t RX_BANK0 = 0x01000, RX_BANK1 = 0x0D000, TX_BANK = 0x06000, QUEUE_STRIDE = 0x40;
constexpr unsigned RX_BANK_QUEUES = 64, TX_QUEUES = 128;
/* Fields of a receive queue's block */
constexpr uint32_t Q_RDBAL = 0x00, Q_RDBAH = 0x04, Q_RDLEN = 0x08, Q_DCA_RXCTRL = 0x0C, Q_RDH = 0x10,
		   Q_SRRCTL = 0x14, Q_RDT = 0x18, Q_RXDCTL = 0x28, Q_RSC_CTL = 0x2C;
/* Fields of a transmit queue's block */
constexpr uint32_t Q_TDBAL = 0x00, Q_TDBAH = 0x04, Q_TDLEN = 0x08, Q_DCA_TXCTRL = 0x0C, Q_TDH = 0x10, Q_TDT = 0x18,
		   Q_TXDCTL = 0x28, Q_TDWBAL = 0x38, Q_TDWBAH = 0x3C;
/* Where queues 0-15 also answer */
constexpr uint32_t SRRCTL_LEGACY = 0x02100, DCA_RXCTRL_LEGACY = 0x02200;
constexpr unsigned LEGACY_QUEUES = 16;
constexpr uint32_t XDCTL_ENABLE = 1u << 25;

/* Receive unit */
constexpr uint32_t RDRXCTL = 0x02F00, QDE = 0x02F04, MHADD = 0x04268, RXCSUM = 0x05000, RFCTL = 0x05008,
		   VLNCTRL = 0x05088, PFVFRE0 = 0x051E0, PSRTYPE0 = 0x05480, PSRTYPE16 = 0x0EA40, MRQC = 0x05818,
		   RETA0 = 0x05C00, RSSRK0 = 0x05C80, VMOLR0 = 0x0F000;
constexpr unsigned RETA_WORDS = 32, RSSRK_WORDS = 10, PSRTYPE_LOW = 16, PSRTYPE_HIGH = 48, VMOLR_POOLS = 64;
/* Transmit unit and pools */
constexpr uint32_t RTTDCS = 0x04900, DMATXCTL = 0x04A80, PFVFTE0 = 0x08110, MTQC = 0x08120, PFVMTXSW0 = 0x08230;

/* Statistics mapping of queues to the 16 per-queue counters: four queues
 * a register, the counter index in the low 4 bits of each byte. */
constexpr uint32_t RQSMR0 = 0x02300, TQSM0 = 0x08600;
constexpr unsigned STAT_MAP_WORDS = 32;

/* Bits */
constexpr uint32_t RXCTRL_RXEN = 1u << 0, RXDCTL_VME = 1u << 30, FCTRL_MPE = 1u << 8, FCTRL_BAM = 1u << 10,
		   MCSTCTRL_MO_MASK = 0x3, DMATXCTL_VT_SHIFT = 16, TDWBAL_HEAD_WB = 1u << 0;
constexpr uint32_t HLREG0_TXCRCEN = 1u << 0, HLREG0_RXCRCSTRP = 1u << 1, HLREG0_JUMBOEN = 1u << 2,
		   HLREG0_TXPADEN = 1u << 10, HLREG0_LPBK = 1u << 15;
constexpr uint32_t SRRCTL_DESCTYPE_ONEBUF = 1u << 25, SRRCTL_DROP_EN = 1u << 28, SRRCTL_BSIZEPKT_MASK = 0x3F;
constexpr uint32_t RXCSUM_IPPCSE = 1u << 12, RXCSUM_PCSD = 1u << 13;
constexpr uint32_t RDRXCTL_CRCSTRIP = 1u << 1, RDRXCTL_RSCACKC = 1u << 25;
constexpr uint32_t RSC_CTL_RSCEN = 1u << 0, PSRTYPE_RSC = 1u << 4, RFCTL_RSC_DIS = 1u << 5;
constexpr uint32_t MRQC_RSSEN = 1u << 0, VLNCTRL_VFE = 1u << 30, DMATXCTL_TE = 1u << 0, RTTDCS_ARBDIS = 1u << 6;

} // namespace ovx::model::x82599

#endif /* IXGBE_MODEL_QUEUE_REGS_H */
