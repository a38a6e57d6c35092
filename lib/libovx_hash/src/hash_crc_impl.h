/* The two CRC-32C implementations behind ovx_hash_crc(), for the library
 * and its tests. */
#ifndef HASH_CRC_IMPL_H
#define HASH_CRC_IMPL_H

#include <stdint.h>

namespace ovx::hash {

/* 8: the processor's CRC32C instructions; 1: the tables. */
inline constexpr uint8_t CRC32_SW = 1;
inline constexpr uint8_t CRC32_HW = 8;

uint32_t crc32c_sw(const void *data, uint32_t len, uint32_t crc);
uint32_t crc32c_sw_4byte(uint32_t data, uint32_t crc);

/* Processor-specific (src/arch/<arch>); only called when the CRC32 flag is
 * set. */
uint32_t crc32c_hw(const void *data, uint32_t len, uint32_t crc);
uint32_t crc32c_hw_4byte(uint32_t data, uint32_t crc);
uint32_t crc32c_hw_4byte_chain(const uint32_t *words, unsigned n, uint32_t crc);
uint32_t crc32c_sw_4byte_chain(const uint32_t *words, unsigned n, uint32_t crc);

/* The process's choice (CRC32_HW or CRC32_SW; read inline by paths that
 * hash themselves), and a way for tests to force either path. */
extern uint8_t crc32_alg;
uint8_t crc32_alg_get();
void crc32_alg_set(uint8_t alg);

} // namespace ovx::hash

/* The name the CRC tests use. */
namespace ovx_hash_internal = ovx::hash;

#endif
