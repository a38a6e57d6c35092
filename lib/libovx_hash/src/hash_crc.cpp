/* CRC-32C by slicing-by-8 tables, and the once-per-process choice between
 * them and the processor's instructions. */
#include <string.h>

#include <array>

#include "ovx_cpuflags.h"
#include "ovx_hash_crc.h"
#include "hash_crc_impl.h"
#include "ovx_hash_crc_chain.h"

namespace ovx::hash {
namespace {

// Computes CRC-32C either from lookup tables, in steps of 8, 4, 2 and 1 bytes, or by handing the
// data to the processor's instructions. A constructor stores the choice in crc32_alg, and the
// dispatching functions test it on each call. The crc passed in is used as it is and returned
// without a final inversion, so the result for one piece of data can be the starting value for the
// next.
constexpr uint32_t CRC32C_POLY = 0x82F63B78U;

using crc_tables = std::array<std::array<uint32_t, 256>, 8>;

/* Table 0 entry i: byte i run through eight steps of the polynomial; table k:
 * table k - 1 advanced by one more zero byte. */
constexpr crc_tables make_tables()
{
	crc_tables t{};
	for (uint32_t i = 0; i < 256; i++) {
		uint32_t c = i;
		for (int b = 0; b < 8; b++)
			c = (c & 1) ? (c >> 1) ^ CRC32C_POLY : c >> 1;
		t[0][i] = c;
	}
	// Table k reads table k - 1 at the same index and table 0 at an arbitrary one, so k has to be
	// the outer loop.
	for (int k = 1; k < 8; k++)
		for (uint32_t i = 0; i < 256; i++)
			t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
	return t;
}

// Being constexpr, the tables are ready before any constructor runs, so hashing from one needs no
// set-up.
constexpr crc_tables crc32c_tables = make_tables();

/* Little-endian loads whatever the host's byte order. */
inline uint64_t load_le64(const uint8_t *p)
{
	// Starting at p[7] leaves p[0] in the lowest byte: 01 02 followed by zeros loads as 0x0201.
	uint64_t v = 0;
	for (int i = 7; i >= 0; i--)
		v = (v << 8) | p[i];
	return v;
}

inline uint32_t load_le32(const uint8_t *p)
{
	return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The crc overlaps only the first four bytes. Byte 0 still has seven bytes behind it and so uses
// table 7, while the last byte uses table 0; the eight results combine by XOR because the CRC is
// linear.
inline uint32_t step8(uint32_t crc, uint64_t w)
{
	const auto &t = crc32c_tables;
	uint32_t lo = crc ^ (uint32_t)w;
	uint32_t hi = (uint32_t)(w >> 32);
	return t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
	       t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
}

inline uint32_t step4(uint32_t crc, uint32_t w)
{
	const auto &t = crc32c_tables;
	crc ^= w;
	return t[3][crc & 0xFF] ^ t[2][(crc >> 8) & 0xFF] ^ t[1][(crc >> 16) & 0xFF] ^ t[0][crc >> 24];
}

inline uint32_t step2(uint32_t crc, uint16_t w)
{
	const auto &t = crc32c_tables;
	crc ^= w;
	// Two data bytes consume only the low half of the crc; the upper half moves down unchanged.
	return t[1][crc & 0xFF] ^ t[0][(crc >> 8) & 0xFF] ^ (crc >> 16);
}

inline uint32_t step1(uint32_t crc, uint8_t b)
{
	return crc32c_tables[0][(crc ^ b) & 0xFF] ^ (crc >> 8);
}

} // namespace

/* Set before main by the constructor below, read-only afterwards. */
uint8_t crc32_alg = CRC32_SW;

uint32_t crc32c_sw(const void *data, uint32_t len, uint32_t crc)
{
	const uint8_t *p = static_cast<const uint8_t *>(data);
	// The low three bits of len describe the tail: 15 bytes take one step each of 8, 4, 2 and 1. A
	// length of 0 reads nothing and returns crc.
	for (uint32_t i = 0; i < len / 8; i++, p += 8)
		crc = step8(crc, load_le64(p));
	if (len & 4) {
		crc = step4(crc, load_le32(p));
		p += 4;
	}
	if (len & 2) {
		crc = step2(crc, (uint16_t)(p[0] | p[1] << 8));
		p += 2;
	}
	if (len & 1)
		crc = step1(crc, *p);
	return crc;
}

/* The value's bytes in memory order are the step's data. */
uint32_t crc32c_sw_4byte(uint32_t data, uint32_t crc)
{
	uint8_t b[4];
	memcpy(b, &data, 4);
	return step4(crc, load_le32(b));
}

// Gives the same result as crc32c_sw over the 4 * n bytes of the array; n of 0 returns crc.
uint32_t crc32c_sw_4byte_chain(const uint32_t *words, unsigned n, uint32_t crc)
{
	for (unsigned i = 0; i < n; i++)
		crc = crc32c_sw_4byte(words[i], crc);
	return crc;
}

uint32_t crc32c_4byte_chain(const uint32_t *words, unsigned n, uint32_t crc)
{
	if (likely(crc32_alg == CRC32_HW))
		return crc32c_hw_4byte_chain(words, n, crc);
	return crc32c_sw_4byte_chain(words, n, crc);
}

uint8_t crc32_alg_get()
{
	return crc32_alg;
}

// Any value other than CRC32_HW selects the tables. CRC32_HW must be passed only where the
// processor has the instructions, since nothing here checks for them.
void crc32_alg_set(uint8_t alg)
{
	crc32_alg = alg;
}

} // namespace ovx::hash

using namespace ovx::hash;

OVX_INIT(ovx_hash_crc_init_alg)
{
	// The comparison with 0 sends a negative result to the tables as well as a plain "not
	// present".
	crc32_alg = ovx_cpu_get_flag_enabled(OVX_CPUFLAG_CRC32) > 0 ? CRC32_HW : CRC32_SW;
}

uint32_t ovx_hash_crc(const void *data, uint32_t data_len, uint32_t init_val)
{
	if (likely(crc32_alg == CRC32_HW))
		return crc32c_hw(data, data_len, init_val);
	return crc32c_sw(data, data_len, init_val);
}

uint32_t ovx_hash_crc_4byte(uint32_t data, uint32_t init_val)
{
	if (likely(crc32_alg == CRC32_HW))
		return crc32c_hw_4byte(data, init_val);
	return crc32c_sw_4byte(data, init_val);
}
