/*
 * Packet types: names of the OVX_PTYPE_* fields (ovx_mbuf_flags.h) and the
 * software parser that drivers without hardware parsing use to find the
 * type and the header lengths of a received frame.
 */
#ifndef OVX_NET_PTYPE_H
#define OVX_NET_PTYPE_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_mbuf_flags.h"
#include "ovx_mbuf_layout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Header lengths in bytes, as the parser found them; 0 for a layer it did
 * not find. Their sum never exceeds the packet length. */
struct ovx_net_hdr_lens {
	uint8_t l2_len;
	uint8_t l3_len;
	uint8_t l4_len;
	uint8_t tunnel_len;
	uint8_t inner_l2_len;
	uint8_t inner_l3_len;
	uint8_t inner_l4_len;
};

/* The name of one field of `ptype`, never null. */
const char *ovx_get_ptype_l2_name(uint32_t ptype);
const char *ovx_get_ptype_l3_name(uint32_t ptype);
const char *ovx_get_ptype_l4_name(uint32_t ptype);
const char *ovx_get_ptype_tunnel_name(uint32_t ptype);
const char *ovx_get_ptype_inner_l2_name(uint32_t ptype);
const char *ovx_get_ptype_inner_l3_name(uint32_t ptype);
const char *ovx_get_ptype_inner_l4_name(uint32_t ptype);

/* The names of the known fields, each followed by a blank ("UNKNOWN" for
 * none): 0, or -1 when buflen is 0 or the text does not fit (cut there). */
int ovx_get_ptype_name(uint32_t ptype, char *buf, size_t buflen);

/*
 * The packet type of the frame in `m` (any number of segments), looking
 * only at the layers whose field is set in `layers` (OVX_PTYPE_ALL_MASK for
 * all). `hdr_lens` may be null. Never fails: parsing stops at the first
 * header it cannot read.
 */
uint32_t ovx_net_get_ptype(const struct ovx_mbuf *m, struct ovx_net_hdr_lens *hdr_lens,
			   uint32_t layers);

#ifdef __cplusplus
}
#endif

#endif /* OVX_NET_PTYPE_H */
