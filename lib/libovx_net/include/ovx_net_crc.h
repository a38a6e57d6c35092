/* Table-driven software CRC-16-CCITT and CRC-32 (Ethernet). */
#ifndef OVX_NET_CRC_H
#define OVX_NET_CRC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum ovx_net_crc_type {
	OVX_NET_CRC16_CCITT = 0, /* reflected, init and final XOR 0xFFFF */
	OVX_NET_CRC32_ETH,       /* IEEE 802.3 */
	OVX_NET_CRC_REQS
};

enum ovx_net_crc_alg {
	OVX_NET_CRC_SCALAR = 0,
	OVX_NET_CRC_NEON,
};

/* Selects the calculators. Only the table-driven ones exist, so every
 * algorithm selects them. */
void ovx_net_crc_set_alg(enum ovx_net_crc_alg alg);

/* The CRC of `data_len` bytes; 0 for a type other than the two above. */
uint32_t ovx_net_crc_calc(const void *data, uint32_t data_len, enum ovx_net_crc_type type);

uint32_t ovx_crc16_ccitt_handler(const uint8_t *data, uint32_t data_len);
uint32_t ovx_crc32_eth_handler(const uint8_t *data, uint32_t data_len);

/* Builds the tables; runs as a constructor, before main. */
void ovx_net_crc_init(void);

#ifdef __cplusplus
}
#endif

#endif /* OVX_NET_CRC_H */
