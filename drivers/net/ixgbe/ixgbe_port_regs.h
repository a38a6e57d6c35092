/*
 * Registers and bits the 10 GbE port glue programs beyond those of the
 * hardware layer (ixgbe_regs.h): interrupt causes, masks and vectors,
 * statistics mapping, frame size, VLAN and E-tag control, and the
 * virtual function's interrupt block.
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
constexpr u32 IXGBE_VFSTATUS = 0x00008;
constexpr u32 IXGBE_VTEIMS = 0x00108;
constexpr u32 IXGBE_VTEIMC = 0x0010C;
constexpr u32 IXGBE_VTEIAC = 0x00110;
constexpr u32 IXGBE_VTEIAM = 0x00114;
constexpr u32 IXGBE_VF_IRQ_CLEAR_MASK = 7;
constexpr u32 IXGBE_VF_IRQ_ENABLE_MASK = 3;

/* Mailbox API versions a VF asks its PF for */
constexpr int IXGBE_MBX_API_0 = 0, IXGBE_MBX_API_2 = 2, IXGBE_MBX_API_3 = 3;

} // namespace ovx::ixgbe

#endif /* IXGBE_PORT_REGS_H */
