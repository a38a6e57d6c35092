/*
 * The job-ring register page as the engine model reads it: 32-bit words in
 * the processor's byte order, one page per ring.
 */
#ifndef SEC_JR_MODEL_REGS_H
#define SEC_JR_MODEL_REGS_H

#include <stdint.h>

namespace ovx::sec_model::jr_regs {

constexpr uint32_t IRBA_LO = 0x00, IRBA_HI = 0x04, IRS = 0x0C, IRJA = 0x1C;
constexpr uint32_t ORBA_LO = 0x20, ORBA_HI = 0x24, ORS = 0x2C, ORJR = 0x34, ORSF = 0x3C;
constexpr uint32_t JRINT = 0x4C, JRCFG = 0x54, JRCR = 0x6C;

/* JRINT: the error bit, the error type and the halt state. */
constexpr uint32_t JRINT_ERR = 0x2, JRINT_ERR_TYPE = 0xF00, JRINT_HALT_MASK = 0xC;
constexpr uint32_t JRINT_HALTING = 0x4, JRINT_HALTED = 0x8;
/* JRINT error types the model raises. */
constexpr uint32_t JR_ERR_WRITE_STATUS = 0x100, JR_ERR_BAD_INPUT_BASE = 0x300,
		   JR_ERR_REMOVED_TOO_MANY = 0x800, JR_ERR_ADDED_TOO_MANY = 0x900;
/* JRCR: writing it halts, then resets; bit 0 reads set while the reset runs. */
constexpr uint32_t JRCR_RESET = 0x1;

/* An input entry is one 64-bit address; an output entry the address and a status word. */
constexpr uint32_t IN_ENTRY = 8, OUT_ENTRY = 12;
/* Scatter-gather entries: address, length (bit 30 ends the table), a zero word. */
constexpr uint32_t SG_ENTRY = 16, SG_FINAL = 0x40000000, SG_LEN_MASK = 0x3FFFFFFF;
constexpr uint32_t SG_MAX_ENTRIES = 16;

} // namespace ovx::sec_model::jr_regs

#endif
