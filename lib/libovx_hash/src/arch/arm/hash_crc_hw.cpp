/* CRC-32C with the Arm CRC32C instructions (CRC32CX, CRC32CW, CRC32CH,
 * CRC32CB), which the baseline architecture leaves optional. */
#include <string.h>

#include <arm_acle.h>

#include "hash_crc_hw_inline.h"
#include "hash_crc_impl.h"

#pragma GCC target("+crc")

namespace ovx::hash {

uint32_t crc32c_hw(const void *data, uint32_t len, uint32_t crc)
{
	return crc32c_hw_inline(data, len, crc);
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
