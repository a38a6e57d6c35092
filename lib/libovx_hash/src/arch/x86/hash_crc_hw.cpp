/* CRC-32C with the SSE4.2 CRC32 instruction (this machine's counterpart of
 * the Arm CRC32C instructions). */
#include <string.h>

#include <nmmintrin.h>

#include "hash_crc_hw_inline.h"
#include "hash_crc_impl.h"

namespace ovx::hash {

__attribute__((target("sse4.2"))) uint32_t crc32c_hw(const void *data, uint32_t len,
						     uint32_t crc)
{
	return crc32c_hw_inline(data, len, crc);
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
