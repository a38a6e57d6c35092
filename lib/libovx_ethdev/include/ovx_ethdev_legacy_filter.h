/*
 * The request records of the legacy filter interface (filter_ctrl with the
 * ethertype, flexible, SYN and n-tuple filter types of ovx_ethdev_filter.h).
 * Written by the application, read by the driver; get operations write the
 * fields they report back into the same record.
 */
#ifndef OVX_ETHDEV_LEGACY_FILTER_H
#define OVX_ETHDEV_LEGACY_FILTER_H

#include <stdint.h>

#include "ovx_common.h"
#include "ovx_ether.h"

OVX_EXTERN_C_BEGIN

#define OVX_ETHTYPE_FLAGS_MAC 0x0001  /* compare the MAC address */
#define OVX_ETHTYPE_FLAGS_DROP 0x0002 /* drop instead of steering */

struct ovx_eth_ethertype_filter {
	struct ovx_ether_addr mac_addr;
	uint16_t ether_type; /* host order */
	uint16_t flags;      /* OVX_ETHTYPE_FLAGS_* */
	uint16_t queue;
};

struct ovx_eth_syn_filter {
	uint8_t hig_pri; /* 1: the SYN filter wins over the others */
	uint16_t queue;
};

#define OVX_NTUPLE_FLAGS_DST_IP 0x0001
#define OVX_NTUPLE_FLAGS_SRC_IP 0x0002
#define OVX_NTUPLE_FLAGS_DST_PORT 0x0004
#define OVX_NTUPLE_FLAGS_SRC_PORT 0x0008
#define OVX_NTUPLE_FLAGS_PROTO 0x0010
#define OVX_NTUPLE_FLAGS_TCP_FLAG 0x0020
#define OVX_2TUPLE_FLAGS (OVX_NTUPLE_FLAGS_DST_PORT | OVX_NTUPLE_FLAGS_PROTO)
#define OVX_5TUPLE_FLAGS                                                                                       \
	(OVX_NTUPLE_FLAGS_DST_IP | OVX_NTUPLE_FLAGS_SRC_IP | OVX_NTUPLE_FLAGS_DST_PORT | OVX_NTUPLE_FLAGS_SRC_PORT | \
	 OVX_NTUPLE_FLAGS_PROTO)

/* Addresses and ports in network order; a mask is all ones (compare) or 0. */
struct ovx_eth_ntuple_filter {
	uint16_t flags; /* OVX_NTUPLE_FLAGS_* */
	uint32_t dst_ip;
	uint32_t dst_ip_mask;
	uint32_t src_ip;
	uint32_t src_ip_mask;
	uint16_t dst_port;
	uint16_t dst_port_mask;
	uint16_t src_port;
	uint16_t src_port_mask;
	uint8_t proto;
	uint8_t proto_mask;
	uint8_t tcp_flags;
	uint16_t priority;
	uint16_t queue;
};

#define OVX_FLEX_FILTER_MAXLEN 128
#define OVX_FLEX_FILTER_MASK_SIZE (OVX_FLEX_FILTER_MAXLEN / 8)

/* Bit k of mask byte j set: pattern byte 8j + k is not compared. */
struct ovx_eth_flex_filter {
	uint16_t len; /* a multiple of 8, at most 128 */
	uint8_t bytes[OVX_FLEX_FILTER_MAXLEN];
	uint8_t mask[OVX_FLEX_FILTER_MASK_SIZE];
	uint8_t priority;
	uint16_t queue;
};

OVX_EXTERN_C_END

#endif /* OVX_ETHDEV_LEGACY_FILTER_H */
