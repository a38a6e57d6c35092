/* CRC-32C with the Arm CRC32C instructions, inline for callers that build
 * their own path around it (the functions that use it carry
 * OVX_HASH_CRC_TARGET, since the baseline architecture leaves them
 * optional). */
#ifndef HASH_CRC_HW_INLINE_H
#define HASH_CRC_HW_INLINE_H

#include <stdint.h>
#include <string.h>

#include <arm_acle.h>

#define OVX_HASH_CRC_TARGET __attribute__((target("+crc")))

namespace ovx::hash {

OVX_HASH_CRC_TARGET static inline uint32_t crc32c_hw_inline(const void *data, uint32_t len,
							     uint32_t crc)
{
	const uint8_t *p = static_cast<const uint8_t *>(data);
	for (uint32_t i = 0; i < len / 8; i++, p += 8) {
		uint64_t w;
		memcpy(&w, p, 8);
		crc = __crc32cd(crc, w);
	}
	if (len & 4) {
		uint32_t w;
		memcpy(&w, p, 4);
		crc = __crc32cw(crc, w);
		p += 4;
	}
	if (len & 2) {
		uint16_t w;
		memcpy(&w, p, 2);
		crc = __crc32ch(crc, w);
		p += 2;
	}
	if (len & 1)
		crc = __crc32cb(crc, *p);
	return crc;
}

} // namespace ovx::hash

#endif
