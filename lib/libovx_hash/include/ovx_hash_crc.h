/*
 * CRC-32C (Castagnoli, reflected polynomial 0x82F63B78) signatures.
 *
 * The functions update the CRC register from the caller's initial value and
 * apply no inversion before or after, so they chain: the result of one call
 * is the initial value of the next. ovx_hash_crc() reads the data in memory
 * order, 8 bytes per step while 8 or more remain, then one 4-, 2- and 1-byte
 * step as bits 2, 1 and 0 of the length say.
 *
 * Whether the processor's CRC32C instructions or the slicing-by-8 tables do
 * the work is chosen once, before main, from the CRC32 processor flag. Both
 * give the same result for every input.
 */
#ifndef OVX_HASH_CRC_H
#define OVX_HASH_CRC_H

#include <stdint.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

/* Of the ovx_hash_fn type: the default hash function of ovx_hash tables. */
uint32_t ovx_hash_crc(const void *data, uint32_t data_len, uint32_t init_val);

/* One 4-byte step over `data` (its bytes in memory order). */
uint32_t ovx_hash_crc_4byte(uint32_t data, uint32_t init_val);

OVX_EXTERN_C_END

#endif /* OVX_HASH_CRC_H */
