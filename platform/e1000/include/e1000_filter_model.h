/*
 * The 82576's 5-tuple queue filters acting on a received frame: which
 * queue a frame goes to, from the filter registers as the driver left
 * them. Transcribed from the controller's register layout, apart from the
 * driver's headers:
 *
 *   0x59E0 + 4i  FTQF: protocol 0-7, queue enable 8, queue 16-25, bits
 *                28/29/30/31 protocol / source address / destination
 *                address / source port not compared
 *   0x59A0 + 4i  DAQF, 0x5980 + 4i SAQF: addresses as the frame's bytes
 *   0x59C0 + 4i  SPQF: source port as the frame's bytes (bits 0-15)
 *   0x5A80 + 4i  IMIR: destination port 0-15 as the frame's bytes, bit 17
 *                port not compared, priority 29-31
 *   0x5AA0 + 4i  IMIREXT: bit 19 control bits not compared, else TCP flags
 *                URG..FIN in bits 13..18 must all be set in the segment
 *
 * The enabled filter of highest priority that matches wins, the lower
 * index among equals.
 *
 *   int q = ovx::model::e1000_5tuple_queue(regs, frame, len);  // -1: none
 */
#ifndef E1000_FILTER_MODEL_H
#define E1000_FILTER_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include "model_regs.h"

namespace ovx::model {

int e1000_5tuple_queue(RegFile &regs, const uint8_t *frame, size_t len);

} // namespace ovx::model

#endif /* E1000_FILTER_MODEL_H */
