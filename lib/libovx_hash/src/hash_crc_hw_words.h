/* CRC-32C of a buffer by the processor's instructions: 8-byte steps, then
 * one of 4, 2 and 1 bytes each as needed. Included by the processor's
 * hash_crc_hw_inline.h once it has defined OVX_HASH_CRC_TARGET and the
 * steps crc32c_step8/4/2/1. */
#ifndef HASH_CRC_HW_WORDS_H
#define HASH_CRC_HW_WORDS_H

#include <stdint.h>
#include <string.h>

namespace ovx::hash {

OVX_HASH_CRC_TARGET static inline uint32_t crc32c_hw_inline(const void *data, uint32_t len,
							     uint32_t crc)
{
	const uint8_t *p = static_cast<const uint8_t *>(data);
	for (uint32_t i = 0; i < len / 8; i++, p += 8) {
		uint64_t w;
		memcpy(&w, p, 8);
		crc = crc32c_step8(crc, w);
	}
	if (len & 4) {
		uint32_t w;
		memcpy(&w, p, 4);
		crc = crc32c_step4(crc, w);
		p += 4;
	}
	if (len & 2) {
		uint16_t w;
		memcpy(&w, p, 2);
		crc = crc32c_step2(crc, w);
		p += 2;
	}
	if (len & 1)
		crc = crc32c_step1(crc, *p);
	return crc;
}

} // namespace ovx::hash

#endif
