/*
 * The 6-byte Ethernet address and the few tests the device classes make on
 * it. Byte 0 goes first on the wire; bit 0 of byte 0 marks a group address.
 */
#ifndef OVX_ETHER_H
#define OVX_ETHER_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ovx_common.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OVX_ETHER_ADDR_LEN 6

struct ovx_ether_addr {
	uint8_t addr_bytes[OVX_ETHER_ADDR_LEN];
};

OVX_STATIC_ASSERT(sizeof(struct ovx_ether_addr) == 6, "an Ethernet address is 6 bytes");
OVX_STATIC_ASSERT(__alignof__(struct ovx_ether_addr) == 1, "address arrays pack tightly");

static inline int ovx_is_zero_ether_addr(const struct ovx_ether_addr *ea)
{
	for (int i = 0; i < OVX_ETHER_ADDR_LEN; i++)
		if (ea->addr_bytes[i] != 0)
			return 0;
	return 1;
}

static inline int ovx_is_multicast_ether_addr(const struct ovx_ether_addr *ea)
{
	return ea->addr_bytes[0] & 0x01;
}

static inline int ovx_is_same_ether_addr(const struct ovx_ether_addr *a, const struct ovx_ether_addr *b)
{
	return memcmp(a->addr_bytes, b->addr_bytes, OVX_ETHER_ADDR_LEN) == 0;
}

static inline void ovx_ether_addr_copy(const struct ovx_ether_addr *from, struct ovx_ether_addr *to)
{
	memcpy(to->addr_bytes, from->addr_bytes, OVX_ETHER_ADDR_LEN);
}

/* A random unicast, locally administered address from two lrand48() draws:
 * the six low bytes, little-endian, of (first << 32) + second. */
static inline void eth_random_addr(uint8_t *addr)
{
	const uint64_t first = (uint64_t)lrand48();
	const uint64_t rand = (first << 32) + (uint64_t)lrand48();
	for (int i = 0; i < OVX_ETHER_ADDR_LEN; i++)
		addr[i] = (uint8_t)(rand >> (8 * i));
	addr[0] &= 0xFE; /* unicast */
	addr[0] |= 0x02; /* locally administered */
}

#ifdef __cplusplus
}
#endif

#endif /* OVX_ETHER_H */
