/* Table-driven CRC-16-CCITT and CRC-32, both in their reflected forms. */
#include "ovx_net_crc.h"

#include <stddef.h>

#include <ovx_common.h>

namespace {

constexpr uint32_t crc32_eth_poly = 0x04C11DB7u;
/* The CRC-16-CCITT polynomial 0x1021 in the top half, so that one 32-bit
 * table builder serves both: the reflected CRC-16 lands in the low bits. */
constexpr uint32_t crc16_ccitt_poly = 0x10210000u;

uint32_t crc32_eth_lut[256];
uint32_t crc16_ccitt_lut[256];

using crc_handler = uint32_t (*)(const uint8_t *, uint32_t);
crc_handler handlers[OVX_NET_CRC_REQS];

uint32_t reflect_32bits(uint32_t v)
{
	uint32_t r = 0;
	for (int i = 0; i < 32; i++) {
		r = (r << 1) | (v & 1u);
		v >>= 1;
	}
	return r;
}

void crc_table_init(uint32_t poly, uint32_t *lut)
{
	for (uint32_t i = 0; i < 256; i++) {
		uint32_t crc = reflect_32bits(i);
		for (int j = 0; j < 8; j++)
			crc = (crc & 0x80000000u) ? (crc << 1) ^ poly : crc << 1;
		lut[i] = reflect_32bits(crc);
	}
}

uint32_t crc_reflected(const uint8_t *data, uint32_t len, uint32_t crc, const uint32_t *lut)
{
	for (uint32_t i = 0; i < len; i++)
		crc = lut[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
	return crc;
}

} // namespace

extern "C" {

uint32_t ovx_crc16_ccitt_handler(const uint8_t *data, uint32_t data_len)
{
	return (uint16_t)~crc_reflected(data, data_len, 0xFFFFu, crc16_ccitt_lut);
}

uint32_t ovx_crc32_eth_handler(const uint8_t *data, uint32_t data_len)
{
	return ~crc_reflected(data, data_len, 0xFFFFFFFFu, crc32_eth_lut);
}

__attribute__((constructor(OVX_PRIO_LAST))) void ovx_net_crc_init(void)
{
	crc_table_init(crc32_eth_poly, crc32_eth_lut);
	crc_table_init(crc16_ccitt_poly, crc16_ccitt_lut);
	handlers[OVX_NET_CRC16_CCITT] = ovx_crc16_ccitt_handler;
	handlers[OVX_NET_CRC32_ETH] = ovx_crc32_eth_handler;
}

void ovx_net_crc_set_alg(enum ovx_net_crc_alg)
{
	handlers[OVX_NET_CRC16_CCITT] = ovx_crc16_ccitt_handler;
	handlers[OVX_NET_CRC32_ETH] = ovx_crc32_eth_handler;
}

uint32_t ovx_net_crc_calc(const void *data, uint32_t data_len, enum ovx_net_crc_type type)
{
	/* The type indexes a table: anything else would call through memory
	 * outside it. */
	if ((unsigned)type >= OVX_NET_CRC_REQS)
		return 0;
	return handlers[type](static_cast<const uint8_t *>(data), data_len);
}

} // extern "C"
