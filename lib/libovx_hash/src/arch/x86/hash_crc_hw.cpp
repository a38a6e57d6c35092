/* CRC-32C with the SSE4.2 CRC32 instruction (this machine's counterpart of
 * the Arm CRC32C instructions). */
#include <string.h>

#include <nmmintrin.h>

#include "hash_crc_impl.h"

namespace ovx::hash {

__attribute__((target("sse4.2"))) uint32_t crc32c_hw(const void *data, uint32_t len,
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

__attribute__((target("sse4.2"))) uint32_t crc32c_hw_4byte(uint32_t data, uint32_t crc)
{
	return _mm_crc32_u32(crc, data);
}

__attribute__((target("sse4.2"))) uint32_t crc32c_hw_4byte_chain(const uint32_t *words, unsigned n,
								  uint32_t crc)
{
	for (unsigned i = 0; i < n; i++)
		crc = _mm_crc32_u32(crc, words[i]);
	return crc;
}

} // namespace ovx::hash
