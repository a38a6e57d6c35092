/*
 * The portal model's reading of the queue and buffer manager's software
 * portal: where each ring and register sits, the verbs and the flags. The
 * driver keeps its own reading; a test compares the two.
 */
#ifndef ZEDA2_QBMAN_MODEL_REGS_H
#define ZEDA2_QBMAN_MODEL_REGS_H

#include <stdint.h>

namespace ovx::zeda2_model::qb {

/* Cache-enabled area: direct access. */
constexpr uint32_t CE_EQCR = 0x000;
constexpr uint32_t CE_DQRR = 0x200;
constexpr uint32_t CE_RCR = 0x400;
constexpr uint32_t CE_CMD = 0x600;
constexpr uint32_t CE_RESP0 = 0x700;
constexpr uint32_t CE_RESP1 = 0x740;
constexpr uint32_t CE_VDQ = 0x780;
constexpr uint32_t CE_EQCR_CI = 0x840;
constexpr uint32_t CE_DIRECT_LEN = 0x1000;
/* Cache-enabled area: memory-backed access. */
constexpr uint32_t MB_EQCR = 0x000;
constexpr uint32_t MB_DQRR = 0x800;
constexpr uint32_t MB_RCR = 0x1400;
constexpr uint32_t MB_CMD = 0x1600;
constexpr uint32_t MB_RESP = 0x1680;
constexpr uint32_t MB_VDQ = 0x1780;
constexpr uint32_t MB_EQCR_CI = 0x1840;
constexpr uint32_t MB_LEN = 0x10000;
constexpr uint32_t LINE = 64;

/* Cache-inhibited area. */
constexpr uint32_t CI_EQCR_PI = 0x800;
constexpr uint32_t CI_EQCR_CI = 0x840;
constexpr uint32_t CI_EQAR = 0x8C0;
constexpr uint32_t CI_CR_RT = 0x900;
constexpr uint32_t CI_VDQCR_RT = 0x940;
constexpr uint32_t CI_EQCR_AM_RT = 0x980;  /* entries 0-15 */
constexpr uint32_t CI_EQCR_AM_RT2 = 0xB40; /* entries 16-31 */
constexpr uint32_t CI_RCR_AM_RT = 0x9C0;
constexpr uint32_t CI_DQPI = 0xA00;
constexpr uint32_t CI_DQRR_ITR = 0xA80;
constexpr uint32_t CI_DCAP = 0xAC0;
constexpr uint32_t CI_SDQCR = 0xB00;
constexpr uint32_t CI_RCR_PI = 0xC00;
constexpr uint32_t CI_RAR = 0xCC0;
constexpr uint32_t CI_CFG = 0xD00;
constexpr uint32_t CI_ISR = 0xE00;
constexpr uint32_t CI_IER = 0xE40;
constexpr uint32_t CI_ISDR = 0xE80;
constexpr uint32_t CI_IIR = 0xEC0;
constexpr uint32_t CI_ITPR = 0xF40;
constexpr uint32_t CI_LEN = 0x1000;

constexpr uint32_t RT_DOORBELL = 0x100;
constexpr uint32_t ALLOC_GRANT = 0x100;
constexpr uint8_t VB = 0x80;

/* Configuration word: what the model reads from it. */
constexpr uint32_t CFG_MEMBACK = 0x80;       /* set in both memory-backed forms */
constexpr uint32_t CFG_EQCR_RING = 0x10000;  /* ring mode; clear: array mode */

constexpr uint32_t REV_4000 = 0x04000000;
constexpr uint32_t REV_4100 = 0x04010000;
constexpr uint32_t REV_5000 = 0x05000000;

/* Enqueue entry. */
constexpr uint8_t EQ_RESP_MASK = 0x03;
constexpr uint8_t EQ_RESP_ALWAYS = 0x01;
constexpr uint8_t EQ_RESP_REJECTS = 0x02;
constexpr uint8_t EQ_TARGET_QD = 0x10;
constexpr uint8_t EQ_ORP = 0x04;            /* order restoration */
constexpr uint16_t EQ_SEQ_NLIS = 0x4000;    /* more frames of this sequence number follow */
constexpr uint16_t EQ_SEQ_MASK = 0x3FFF;
constexpr unsigned EQ_OFF_SEQ = 2, EQ_OFF_ORP = 4;
constexpr uint8_t EQ_DCA_EN = 0x80;
constexpr uint8_t EQ_DCA_IDX = 0x3F;
constexpr unsigned EQ_OFF_DCA = 1, EQ_OFF_TGT = 8, EQ_OFF_TOKEN = 23, EQ_OFF_RSP = 24, EQ_OFF_FD = 32;
constexpr unsigned EQ_OFF_QD_BIN = 16, EQ_OFF_QD_PRIO = 18;

/* Pull command. */
constexpr uint8_t VDQ_RLS = 0x10;
constexpr uint8_t VDQ_SRC_SHIFT = 2;
constexpr uint8_t VDQ_SRC_MASK = 0x3;
constexpr uint8_t VDQ_SRC_CHANNEL = 0, VDQ_SRC_WQ = 1, VDQ_SRC_FQ = 2;
constexpr unsigned VDQ_MAX_FRAMES = 32;

/* Results. */
constexpr uint8_t RES_DQ = 0x60;
constexpr uint8_t RES_CSCN = 0x27;
constexpr uint8_t DQ_EXPIRED = 0x01;
constexpr uint8_t DQ_VOLATILE = 0x02;
constexpr uint8_t DQ_VALID_FRAME = 0x10;
constexpr unsigned RES_OFF_SEQNUM = 2, RES_OFF_ODPID = 4; /* 16-bit each */
constexpr unsigned RES_OFF_FLAGS = 1, RES_OFF_TOKEN = 7, RES_OFF_FQID = 8, RES_OFF_BYTES = 16,
		   RES_OFF_FRAMES = 20, RES_OFF_CTX = 24, RES_OFF_FD = 32;
constexpr unsigned EQRESP_OFF_RC = 7, EQRESP_OFF_TOKEN = 23;

/* Release command. */
constexpr uint8_t RCR_VERB = 0x20;
constexpr uint8_t RCR_VERB_MASK = 0x20;
constexpr uint8_t RCR_NUM = 0x07;

/* Management commands and their answers. */
constexpr uint8_t MC_ACQUIRE = 0x30;
constexpr uint8_t MC_FQ_QUERY_NP = 0x45;
constexpr uint8_t MC_CDAN_CFG = 0x46;
constexpr uint8_t MC_FQ_SCHEDULE = 0x48;
constexpr uint8_t MC_FQ_FORCE = 0x49;
constexpr uint8_t MC_FQ_XON = 0x4D;
constexpr uint8_t MC_FQ_XOFF = 0x4E;
constexpr uint8_t MC_OK = 0xF0;
constexpr uint8_t MC_ERR_NO_OBJECT = 0xF2; /* the FQ or pool the command names does not exist */
constexpr uint8_t MC_ERR_ARG = 0xF3;       /* a field out of range */
constexpr uint8_t MC_ERR_VERB = 0xFF;      /* a verb the manager does not know */

constexpr uint32_t ISR_DQRI = 0x04;

} // namespace ovx::zeda2_model::qb

#endif /* ZEDA2_QBMAN_MODEL_REGS_H */
