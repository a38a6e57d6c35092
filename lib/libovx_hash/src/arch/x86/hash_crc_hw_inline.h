/* CRC-32C with the SSE4.2 CRC32 instruction, inline for callers that build
 * their own path around it (the functions that use it carry
 * OVX_HASH_CRC_TARGET, since the baseline x86_64 lacks the instruction). */
#ifndef HASH_CRC_HW_INLINE_H
#define HASH_CRC_HW_INLINE_H

#include <stdint.h>

#include <nmmintrin.h>

#define OVX_HASH_CRC_TARGET __attribute__((target("sse4.2")))

namespace ovx::hash {

OVX_HASH_CRC_TARGET static inline uint32_t crc32c_step8(uint32_t crc, uint64_t w)
{
	return (uint32_t)_mm_crc32_u64(crc, w);
}
OVX_HASH_CRC_TARGET static inline uint32_t crc32c_step4(uint32_t crc, uint32_t w)
{
	return _mm_crc32_u32(crc, w);
}
OVX_HASH_CRC_TARGET static inline uint32_t crc32c_step2(uint32_t crc, uint16_t w)
{
	return _mm_crc32_u16(crc, w);
}
OVX_HASH_CRC_TARGET static inline uint32_t crc32c_step1(uint32_t crc, uint8_t w)
{
	return _mm_crc32_u8(crc, w);
}

} // namespace ovx::hash

#include "hash_crc_hw_words.h"

#endif
