/*
 * The protocol headers as they lie in a frame: Ethernet, IPv4, IPv6, UDP
 * and TCP. Every multi-byte field is in network order, as received.
 *
 *   | ovx_ether_hdr 14 | ovx_ipv4_hdr 20 (or ovx_ipv6_hdr 40) | ovx_udp_hdr 8 / ovx_tcp_hdr 20 |
 *
 * The records are packed with 2-byte alignment: behind a 14-byte Ethernet
 * header an IPv4 header starts 2 bytes off a 4-byte boundary, and a field
 * read through these records is safe there. Sizes and the offsets that
 * forwarding code reads are pinned below.
 */
#ifndef OVX_NET_HDR_H
#define OVX_NET_HDR_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_common.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OVX_NET_HDR_ATTR __attribute__((__packed__, __aligned__(2)))

struct OVX_NET_HDR_ATTR ovx_ether_hdr {
	uint8_t dst_addr[6]; /* first on the wire */
	uint8_t src_addr[6];
	uint16_t ether_type;
};

struct OVX_NET_HDR_ATTR ovx_ipv4_hdr {
	uint8_t version_ihl; /* version 4 in the high nibble, length in words */
	uint8_t type_of_service;
	uint16_t total_length;
	uint16_t packet_id;
	uint16_t fragment_offset; /* flags in the top 3 bits */
	uint8_t time_to_live;
	uint8_t next_proto_id;
	uint16_t hdr_checksum;
	uint32_t src_addr;
	uint32_t dst_addr;
};

struct OVX_NET_HDR_ATTR ovx_ipv6_hdr {
	uint32_t vtc_flow; /* version, traffic class, flow label */
	uint16_t payload_len;
	uint8_t proto;
	uint8_t hop_limits;
	uint8_t src_addr[16];
	uint8_t dst_addr[16];
};

struct OVX_NET_HDR_ATTR ovx_udp_hdr {
	uint16_t src_port;
	uint16_t dst_port;
	uint16_t dgram_len;
	uint16_t dgram_cksum;
};

struct OVX_NET_HDR_ATTR ovx_tcp_hdr {
	uint16_t src_port;
	uint16_t dst_port;
	uint32_t sent_seq;
	uint32_t recv_ack;
	uint8_t data_off; /* header length in words in the high nibble */
	uint8_t tcp_flags;
	uint16_t rx_win;
	uint16_t cksum;
	uint16_t tcp_urp;
};

#undef OVX_NET_HDR_ATTR

#define OVX_TCP_SYN_FLAG 0x02

OVX_STATIC_ASSERT(sizeof(struct ovx_ether_hdr) == 14, "Ethernet header");
OVX_STATIC_ASSERT(offsetof(struct ovx_ether_hdr, ether_type) == 12, "Ethernet header");
OVX_STATIC_ASSERT(sizeof(struct ovx_ipv4_hdr) == 20, "IPv4 header");
OVX_STATIC_ASSERT(offsetof(struct ovx_ipv4_hdr, total_length) == 2, "IPv4 header");
OVX_STATIC_ASSERT(offsetof(struct ovx_ipv4_hdr, time_to_live) == 8, "IPv4 header");
OVX_STATIC_ASSERT(offsetof(struct ovx_ipv4_hdr, next_proto_id) == 9, "IPv4 header");
OVX_STATIC_ASSERT(offsetof(struct ovx_ipv4_hdr, hdr_checksum) == 10, "IPv4 header");
OVX_STATIC_ASSERT(offsetof(struct ovx_ipv4_hdr, src_addr) == 12, "IPv4 header");
OVX_STATIC_ASSERT(offsetof(struct ovx_ipv4_hdr, dst_addr) == 16, "IPv4 header");
OVX_STATIC_ASSERT(sizeof(struct ovx_ipv6_hdr) == 40, "IPv6 header");
OVX_STATIC_ASSERT(offsetof(struct ovx_ipv6_hdr, payload_len) == 4, "IPv6 header");
OVX_STATIC_ASSERT(offsetof(struct ovx_ipv6_hdr, proto) == 6, "IPv6 header");
OVX_STATIC_ASSERT(offsetof(struct ovx_ipv6_hdr, src_addr) == 8, "IPv6 header");
OVX_STATIC_ASSERT(offsetof(struct ovx_ipv6_hdr, dst_addr) == 24, "IPv6 header");
OVX_STATIC_ASSERT(sizeof(struct ovx_udp_hdr) == 8, "UDP header");
OVX_STATIC_ASSERT(sizeof(struct ovx_tcp_hdr) == 20, "TCP header");
OVX_STATIC_ASSERT(offsetof(struct ovx_tcp_hdr, tcp_flags) == 13, "TCP header");
OVX_STATIC_ASSERT(__alignof__(struct ovx_ipv4_hdr) == 2, "IPv4 header behind Ethernet");

#ifdef __cplusplus
}
#endif

#endif /* OVX_NET_HDR_H */
