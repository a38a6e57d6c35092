/* CRC-32C with the SSE4.2 CRC32 instruction, inline for callers that build
 * their own path around it (the functions that use it carry
 * OVX_HASH_CRC_TARGET, since the baseline x86_64 lacks the instruction). */
#ifndef HASH_CRC_HW_INLINE_H
#define HASH_CRC_HW_INLINE_H

#include <stdint.h>
#include <string.h>

#include <nmmintrin.h>

#define OVX_HASH_CRC_TARGET __attribute__((target("sse4.2")))

namespace ovx::hash {

OVX_HASH_CRC_TARGET static inline uint32_t crc32c_hw_inline(const void *data, uint32_t len,
							     uint32_t crc)
{
	const uint8_t *p = static_cast<const uint8_t *>(data);
	uint64_t c = crc;
	for (uint32_t i = 0; i < len / 8; i++, p += 8) {
		uint64_t w;
		memcpy(&w, p, 8);
		c = _mm_crc32_u64(c, w);
	}
	crc = (uint32_t)c;
	if (len & 4) {
		uint32_t w;
		memcpy(&w, p, 4);
		crc = _mm_crc32_u32(crc, w);
		p += 4;
	}
	if (len & 2) {
		uint16_t w;
		memcpy(&w, p, 2);
		crc = _mm_crc32_u16(crc, w);
		p += 2;
	}
	if (len & 1)
		crc = _mm_crc32_u8(crc, *p);
	return crc;
}

} // namespace ovx::hash

#endif
