/*
 * Offload flags and packet types of a packet buffer: the one table of bit
 * assignments that every library, driver and the application share.
 *
 *   ol_flags (64 bits)
 *     bits  0..20  receive flags, written by the receiving driver
 *     bits 43..60  transmit requests, written by the sender for the driver
 *     bit  62      OVX_MBUF_INDIRECT: the buffer points at another buffer's data
 *     bit  63      OVX_MBUF_CTRL: a control buffer
 *
 *   packet_type (32 bits): seven 4-bit fields, lowest first
 *     L2 | L3 | L4 | tunnel | inner L2 | inner L3 | inner L4 | unused
 *   A field of 0 means the layer is unknown or absent.
 *
 * Several receive and transmit entries are multi-bit fields rather than
 * single bits (the checksum states, the L4 checksum request, the tunnel
 * type): test them with their _MASK, never bit by bit.
 */
#ifndef OVX_MBUF_FLAGS_H
#define OVX_MBUF_FLAGS_H

#include <stdint.h>

/* ---- receive flags --------------------------------------------------- */
#define PKT_RX_VLAN               (1ULL << 0)
#define PKT_RX_RSS_HASH           (1ULL << 1)
#define PKT_RX_FDIR               (1ULL << 2)

/* L4 checksum state: a two-bit field spread over bits 3 and 8. */
#define PKT_RX_L4_CKSUM_MASK      ((1ULL << 3) | (1ULL << 8))
#define PKT_RX_L4_CKSUM_UNKNOWN   0ULL
#define PKT_RX_L4_CKSUM_BAD       (1ULL << 3)
#define PKT_RX_L4_CKSUM_GOOD      (1ULL << 8)
#define PKT_RX_L4_CKSUM_NONE      ((1ULL << 3) | (1ULL << 8))

/* IP checksum state: a two-bit field spread over bits 4 and 7. */
#define PKT_RX_IP_CKSUM_MASK      ((1ULL << 4) | (1ULL << 7))
#define PKT_RX_IP_CKSUM_UNKNOWN   0ULL
#define PKT_RX_IP_CKSUM_BAD       (1ULL << 4)
#define PKT_RX_IP_CKSUM_GOOD      (1ULL << 7)
#define PKT_RX_IP_CKSUM_NONE      ((1ULL << 4) | (1ULL << 7))

#define PKT_RX_EIP_CKSUM_BAD      (1ULL << 5)
#define PKT_RX_VLAN_STRIPPED      (1ULL << 6)
#define PKT_RX_IEEE1588_PTP       (1ULL << 9)
#define PKT_RX_IEEE1588_TMST      (1ULL << 10)
/* Flow director: the filter's id in the high word of the hash, or flex
 * bytes of the packet in the hash words. */
#define PKT_RX_FDIR_ID            (1ULL << 13)
#define PKT_RX_FDIR_FLX           (1ULL << 14)
#define PKT_RX_QINQ_STRIPPED      (1ULL << 15)
#define PKT_RX_LRO                (1ULL << 16)
#define PKT_RX_TIMESTAMP          (1ULL << 17)
#define PKT_RX_SEC_OFFLOAD        (1ULL << 18)
#define PKT_RX_SEC_OFFLOAD_FAILED (1ULL << 19)
/* Bit 20 is a receive flag without a name: name lookups and flag lists
 * write nothing for it. */

/* ---- transmit requests ----------------------------------------------- */
#define PKT_TX_SEC_OFFLOAD        (1ULL << 43)
#define PKT_TX_MACSEC             (1ULL << 44)

#define PKT_TX_TUNNEL_SHIFT       45
#define PKT_TX_TUNNEL_MASK        (0xFULL << PKT_TX_TUNNEL_SHIFT)
#define PKT_TX_TUNNEL_VXLAN       (0x1ULL << PKT_TX_TUNNEL_SHIFT)
#define PKT_TX_TUNNEL_GRE         (0x2ULL << PKT_TX_TUNNEL_SHIFT)
#define PKT_TX_TUNNEL_IPIP        (0x3ULL << PKT_TX_TUNNEL_SHIFT)
#define PKT_TX_TUNNEL_GENEVE      (0x4ULL << PKT_TX_TUNNEL_SHIFT)
#define PKT_TX_TUNNEL_MPLSINUDP   (0x5ULL << PKT_TX_TUNNEL_SHIFT)

/* Insert the outer VLAN tag (vlan_tci_outer) as well as the inner one. */
#define PKT_TX_QINQ_PKT           (1ULL << 49)
#define PKT_TX_TCP_SEG            (1ULL << 50)
#define PKT_TX_IEEE1588_TMST      (1ULL << 51)

#define PKT_TX_L4_SHIFT           52
#define PKT_TX_L4_MASK            (3ULL << PKT_TX_L4_SHIFT)
#define PKT_TX_L4_NO_CKSUM        (0ULL << PKT_TX_L4_SHIFT)
#define PKT_TX_TCP_CKSUM          (1ULL << PKT_TX_L4_SHIFT)
#define PKT_TX_SCTP_CKSUM         (2ULL << PKT_TX_L4_SHIFT)
#define PKT_TX_UDP_CKSUM          (3ULL << PKT_TX_L4_SHIFT)

#define PKT_TX_IP_CKSUM           (1ULL << 54)
#define PKT_TX_IPV4               (1ULL << 55)
#define PKT_TX_IPV6               (1ULL << 56)
#define PKT_TX_VLAN_PKT           (1ULL << 57)
#define PKT_TX_OUTER_IP_CKSUM     (1ULL << 58)
#define PKT_TX_OUTER_IPV4         (1ULL << 59)
#define PKT_TX_OUTER_IPV6         (1ULL << 60)

/* ---- internal flags -------------------------------------------------- */
#define OVX_MBUF_INDIRECT         (1ULL << 62)
#define OVX_MBUF_CTRL             (1ULL << 63)

/* ---- packet types ---------------------------------------------------- */
#define OVX_PTYPE_UNKNOWN                   0x00000000u

#define OVX_PTYPE_L2_ETHER                  0x00000001u
#define OVX_PTYPE_L2_ETHER_TIMESYNC         0x00000002u
#define OVX_PTYPE_L2_ETHER_ARP              0x00000003u
#define OVX_PTYPE_L2_ETHER_LLDP             0x00000004u
#define OVX_PTYPE_L2_ETHER_NSH              0x00000005u
#define OVX_PTYPE_L2_ETHER_VLAN             0x00000006u
#define OVX_PTYPE_L2_ETHER_QINQ             0x00000007u
#define OVX_PTYPE_L2_MASK                   0x0000000fu

#define OVX_PTYPE_L3_IPV4                   0x00000010u
#define OVX_PTYPE_L3_IPV4_EXT               0x00000030u
#define OVX_PTYPE_L3_IPV6                   0x00000040u
#define OVX_PTYPE_L3_IPV4_EXT_UNKNOWN       0x00000090u
#define OVX_PTYPE_L3_IPV6_EXT               0x000000c0u
#define OVX_PTYPE_L3_IPV6_EXT_UNKNOWN       0x000000e0u
#define OVX_PTYPE_L3_MASK                   0x000000f0u

#define OVX_PTYPE_L4_TCP                    0x00000100u
#define OVX_PTYPE_L4_UDP                    0x00000200u
#define OVX_PTYPE_L4_FRAG                   0x00000300u
#define OVX_PTYPE_L4_SCTP                   0x00000400u
#define OVX_PTYPE_L4_ICMP                   0x00000500u
#define OVX_PTYPE_L4_NONFRAG                0x00000600u
#define OVX_PTYPE_L4_MASK                   0x00000f00u

#define OVX_PTYPE_TUNNEL_IP                 0x00001000u
#define OVX_PTYPE_TUNNEL_GRE                0x00002000u
#define OVX_PTYPE_TUNNEL_VXLAN              0x00003000u
#define OVX_PTYPE_TUNNEL_NVGRE              0x00004000u
#define OVX_PTYPE_TUNNEL_GENEVE             0x00005000u
#define OVX_PTYPE_TUNNEL_GRENAT             0x00006000u
#define OVX_PTYPE_TUNNEL_GTPC               0x00007000u
#define OVX_PTYPE_TUNNEL_GTPU               0x00008000u
#define OVX_PTYPE_TUNNEL_ESP                0x00009000u
#define OVX_PTYPE_TUNNEL_MASK               0x0000f000u

#define OVX_PTYPE_INNER_L2_ETHER            0x00010000u
#define OVX_PTYPE_INNER_L2_ETHER_VLAN       0x00020000u
#define OVX_PTYPE_INNER_L2_ETHER_QINQ       0x00030000u
#define OVX_PTYPE_INNER_L2_MASK             0x000f0000u

#define OVX_PTYPE_INNER_L3_IPV4             0x00100000u
#define OVX_PTYPE_INNER_L3_IPV4_EXT         0x00200000u
#define OVX_PTYPE_INNER_L3_IPV6             0x00300000u
#define OVX_PTYPE_INNER_L3_IPV4_EXT_UNKNOWN 0x00400000u
#define OVX_PTYPE_INNER_L3_IPV6_EXT         0x00500000u
#define OVX_PTYPE_INNER_L3_IPV6_EXT_UNKNOWN 0x00600000u
#define OVX_PTYPE_INNER_L3_MASK             0x00f00000u

#define OVX_PTYPE_INNER_L4_TCP              0x01000000u
#define OVX_PTYPE_INNER_L4_UDP              0x02000000u
#define OVX_PTYPE_INNER_L4_FRAG             0x03000000u
#define OVX_PTYPE_INNER_L4_SCTP             0x04000000u
#define OVX_PTYPE_INNER_L4_ICMP             0x05000000u
#define OVX_PTYPE_INNER_L4_NONFRAG          0x06000000u
#define OVX_PTYPE_INNER_L4_MASK             0x0f000000u

#define OVX_PTYPE_ALL_MASK                  0x0fffffffu

#endif /* OVX_MBUF_FLAGS_H */
