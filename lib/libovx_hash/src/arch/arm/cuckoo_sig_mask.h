/* The cuckoo table's signature match with Advanced SIMD (part of every
 * AArch64 processor). */
#ifndef CUCKOO_SIG_MASK_H
#define CUCKOO_SIG_MASK_H

#include <stdint.h>

#include <arm_neon.h>

namespace ovx::hash {

/* Bit i set when sigs[i] == sig, for the eight signatures of a bucket. */
static inline unsigned sig_mask8(const uint32_t *sigs, uint32_t sig)
{
	static const uint16_t bit[8] = {1, 2, 4, 8, 16, 32, 64, 128};
	const uint32x4_t s = vdupq_n_u32(sig);
	const uint16x8_t eq = vcombine_u16(vmovn_u32(vceqq_u32(vld1q_u32(sigs), s)),
					   vmovn_u32(vceqq_u32(vld1q_u32(sigs + 4), s)));
	return vaddvq_u16(vandq_u16(eq, vld1q_u16(bit)));
}

} // namespace ovx::hash

#endif
