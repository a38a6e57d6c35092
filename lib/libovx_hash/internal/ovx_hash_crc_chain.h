/*
 * A chain of 4-byte CRC-32C steps in one call, for signature functions that
 * hash a key word by word (the exact-match keys of the forwarding
 * application): the same result as ovx_hash_crc_4byte() applied to each
 * word in turn, each step starting from the previous result, without a
 * call and an algorithm test per word.
 */
#ifndef OVX_HASH_CRC_CHAIN_H
#define OVX_HASH_CRC_CHAIN_H

#include <stdint.h>

namespace ovx::hash {

/* The CRC register after one step per word of words[0..n), from crc. */
uint32_t crc32c_4byte_chain(const uint32_t *words, unsigned n, uint32_t crc);

} // namespace ovx::hash

#endif
