/*
 * The LTE PDCP algorithms on the COUNT / BEARER / DIRECTION block (3GPP
 * TS 33.401): AES (EEA2 counter mode, EIA2 CMAC) on OpenSSL, SNOW 3G
 * (EEA1, EIA1) and ZUC (EEA3, EIA3) on libipsec-mb where it is built.
 * Algorithm indexes: 0 NULL, 1 SNOW, 2 AES, 3 ZUC.
 */
#ifndef SEC_PDCP_H
#define SEC_PDCP_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace ovx::sec_model {

struct pdcp_block {
	uint32_t count, bearer, dir;
};

/* False when the algorithm is not modelled here (or the key does not fit it). */
bool pdcp_cipher(uint32_t alg, const std::vector<uint8_t> &key, const pdcp_block &b, uint8_t *p,
		 size_t n);
bool pdcp_mac(uint32_t alg, const std::vector<uint8_t> &key, const pdcp_block &b,
	      const uint8_t *p, size_t n, uint8_t mac[4]);

} // namespace ovx::sec_model

#endif
