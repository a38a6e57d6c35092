/* CRC-32C with the Arm CRC32C instructions, inline for callers that build
 * their own path around it (the functions that use it carry
 * OVX_HASH_CRC_TARGET, since the baseline architecture leaves them
 * optional). */
#ifndef HASH_CRC_HW_INLINE_H
#define HASH_CRC_HW_INLINE_H

#include <stdint.h>

#include <arm_acle.h>

#define OVX_HASH_CRC_TARGET __attribute__((target("+crc")))

namespace ovx::hash {

OVX_HASH_CRC_TARGET static inline uint32_t crc32c_step8(uint32_t crc, uint64_t w)
{
	return __crc32cd(crc, w);
}
OVX_HASH_CRC_TARGET static inline uint32_t crc32c_step4(uint32_t crc, uint32_t w)
{
	return __crc32cw(crc, w);
}
OVX_HASH_CRC_TARGET static inline uint32_t crc32c_step2(uint32_t crc, uint16_t w)
{
	return __crc32ch(crc, w);
}
OVX_HASH_CRC_TARGET static inline uint32_t crc32c_step1(uint32_t crc, uint8_t w)
{
	return __crc32cb(crc, w);
}

} // namespace ovx::hash

#include "hash_crc_hw_words.h"

#endif
