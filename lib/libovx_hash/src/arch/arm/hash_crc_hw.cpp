/* CRC-32C with the Arm CRC32C instructions (CRC32CX, CRC32CW, CRC32CH,
 * CRC32CB), which the baseline architecture leaves optional. */
#include <string.h>

#include <arm_acle.h>

#include "hash_crc_impl.h"

#pragma GCC target("+crc")

namespace ovx::hash {

uint32_t crc32c_hw(const void *data, uint32_t len, uint32_t crc)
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

uint32_t crc32c_hw_4byte(uint32_t data, uint32_t crc)
{
	return __crc32cw(crc, data);
}

uint32_t crc32c_hw_4byte_chain(const uint32_t *words, unsigned n, uint32_t crc)
{
	for (unsigned i = 0; i < n; i++)
		crc = __crc32cw(crc, words[i]);
	return crc;
}

} // namespace ovx::hash
