/*
 * A job ring's register page: 32-bit words in the processor's byte order,
 * no swapping. The data path uses IRJA, ORJR and ORSF; the rest is set-up.
 */
#ifndef CAAM_JR_REGS_H
#define CAAM_JR_REGS_H

#include <stdint.h>

namespace caam_jr_reg {

constexpr uint32_t IRBA_LO = 0x00; /* input ring base, IO address bits 0-31 */
constexpr uint32_t IRBA_HI = 0x04; /* bits 32-63 */
constexpr uint32_t IRS = 0x0C;     /* input ring size */
constexpr uint32_t IRJA = 0x1C;    /* one write of 1 per job added */
constexpr uint32_t ORBA_LO = 0x20;
constexpr uint32_t ORBA_HI = 0x24;
constexpr uint32_t ORS = 0x2C;
constexpr uint32_t ORJR = 0x34;    /* one write of 1 per finished job taken */
constexpr uint32_t ORSF = 0x3C;    /* finished jobs waiting */
constexpr uint32_t JRINT = 0x4C;
constexpr uint32_t JRCFG = 0x54;
constexpr uint32_t JRCR = 0x6C;

constexpr uint32_t JRINT_ERR = 0x2;
constexpr uint32_t JRINT_ERR_TYPE_MASK = 0xF00;
constexpr uint32_t JRINT_HALT_MASK = 0xC;
constexpr uint32_t JRINT_HALT_IN_PROGRESS = 0x4;
constexpr uint32_t JRINT_HALT_COMPLETE = 0x8;

constexpr uint32_t JRINT_ERR_WRITE_STATUS = 0x100;
constexpr uint32_t JRINT_ERR_BAD_INPUT_BASE = 0x300;
constexpr uint32_t JRINT_ERR_BAD_OUTPUT_BASE = 0x400;
constexpr uint32_t JRINT_ERR_WRITE_IRBA = 0x500;
constexpr uint32_t JRINT_ERR_WRITE_ORBA = 0x600;
constexpr uint32_t JRINT_ERR_RES_B4_HALT = 0x700;
constexpr uint32_t JRINT_ERR_REM_TOO_MANY = 0x800;
constexpr uint32_t JRINT_ERR_ADD_TOO_MANY = 0x900;

constexpr uint32_t JRCFG_ICEN = 0x2;          /* coalescing enable */
constexpr uint32_t JRCFG_ICDCT_SHIFT = 8;     /* descriptor-count threshold */
constexpr uint32_t JRCFG_ICTT_SHIFT = 16;     /* timer threshold */

constexpr uint32_t JRCR_RESET = 0x1;

/* Status words of finished jobs. */
constexpr uint32_t JRSTA_SSRC_MASK = 0xF;
constexpr uint32_t JRSTA_SSRC_NONE = 0, JRSTA_SSRC_CCB = 2, JRSTA_SSRC_JUMP_HALT_USER = 3,
		   JRSTA_SSRC_DECO = 4, JRSTA_SSRC_JRERROR = 6, JRSTA_SSRC_JUMP_HALT_CC = 7;
constexpr uint32_t JRSTA_JUMP = 0x10;
constexpr uint32_t JRSTA_INDEX_SHIFT = 16, JRSTA_CODE_SHIFT = 24;
constexpr uint32_t JRSTA_DECO_HFN_THRESHOLD = 0xF1;

} // namespace caam_jr_reg

#endif
