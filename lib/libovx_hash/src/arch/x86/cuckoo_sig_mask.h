/* The cuckoo table's signature match with SSE2 (part of every x86_64). */
#ifndef CUCKOO_SIG_MASK_H
#define CUCKOO_SIG_MASK_H

#include <stdint.h>

#include <emmintrin.h>

namespace ovx::hash {

/* Bit i set when sigs[i] == sig, for the eight signatures of a bucket. */
static inline unsigned sig_mask8(const uint32_t *sigs, uint32_t sig)
{
	const __m128i s = _mm_set1_epi32((int)sig);
	const __m128i lo = _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i *)sigs), s);
	const __m128i hi = _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i *)(sigs + 4)), s);
	const __m128i w16 = _mm_packs_epi32(lo, hi);
	return (unsigned)_mm_movemask_epi8(_mm_packs_epi16(w16, _mm_setzero_si128()));
}

} // namespace ovx::hash

#endif
