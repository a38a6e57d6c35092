/*
 * The receive adapter's software flow hash, for event drivers that must
 * give packets without a receive hash the same flow ids the adapter would.
 */
#ifndef OVX_EVENT_RX_HASH_H
#define OVX_EVENT_RX_HASH_H

#include <stdint.h>

struct ovx_mbuf;

namespace ovx::eventdev {

/* The default 40-byte hash key as ten big-endian 32-bit words. */
extern const uint32_t rss_key_be[10];

/* Toeplitz hash of `words` (at most 9) 32-bit tuple words, each a
 * big-endian field read as a number. */
uint32_t toeplitz_hash(const uint32_t *tuple, unsigned words, const uint32_t key_be[10]);

/* The hash of the packet's IPv4 or IPv6 addresses (behind at most one VLAN
 * tag); 0 for other packets and for frames too short to hold the header. */
uint32_t packet_addr_hash(const struct ovx_mbuf *m, const uint32_t key_be[10]);

} // namespace ovx::eventdev

#endif /* OVX_EVENT_RX_HASH_H */
