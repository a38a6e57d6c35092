/*
 * The frame manager's descriptor and buffer layouts the zeda port's bursts
 * read and write: scatter-gather table entries, the enqueue command's
 * held-entry field, the parse result at +16 of a received buffer and the
 * prepended checksum request of a transmitted one.
 */
#ifndef ZEDA_REGS_H
#define ZEDA_REGS_H

#include <stdint.h>

namespace zeda_regs {

/* Scatter-gather table entry: final and extension bits, length, offset, address. */
constexpr uint32_t SG_FINAL = 0x40000000U, SG_EXT = 0x80000000U, SG_LEN_MASK = 0x3FFFFFFFU;
constexpr uint16_t SG_OFF_MASK = 0x1FFF;
constexpr uint64_t SG_ADDR_MASK = 0xFFFFFFFFFFULL;
/* Enqueue command: consume the held ring entry given by the index. */
constexpr uint32_t EQCR_DCA_ENABLE = 0x8000, EQCR_DCA_IDX_SHIFT = 8;
/* Parse result: the IP and layer-4 header offsets. */
constexpr unsigned PRS_L3_OFF = 27, PRS_L4_OFF = 30;
/* Where a prepended checksum request lives in the buffer. */
constexpr unsigned PREP_L3R = 20, PREP_L4R = 22, PREP_L2_LEN = 43, PREP_L4_OFF = 46;

} // namespace zeda_regs

#endif /* ZEDA_REGS_H */
