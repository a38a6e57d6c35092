/*
 * Legacy filter control, flow-director set-up and tunnel records of the
 * Ethernet class. The flow director's set-up is part of a port's
 * configuration; the rest is passed to filter_ctrl and the tunnel calls.
 */
#ifndef OVX_ETHDEV_FILTER_H
#define OVX_ETHDEV_FILTER_H

#include <stdint.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

/* Flow-director set-up: copied by the class, read only by the drivers that
 * program a flow director. */
struct ovx_eth_ipv4_flow_mask {
	uint32_t src_ip;
	uint32_t dst_ip;
	uint8_t tos;
	uint8_t ttl;
	uint8_t proto;
};

struct ovx_eth_ipv6_flow_mask {
	uint32_t src_ip[4];
	uint32_t dst_ip[4];
	uint8_t tc;
	uint8_t proto;
	uint8_t hop_limits;
};

struct ovx_eth_fdir_masks {
	uint16_t vlan_tci_mask;
	struct ovx_eth_ipv4_flow_mask ipv4_mask;
	struct ovx_eth_ipv6_flow_mask ipv6_mask;
	uint16_t src_port_mask;
	uint16_t dst_port_mask;
	uint8_t mac_addr_byte_mask;
	uint32_t tunnel_id_mask;
	uint8_t tunnel_type_mask;
};

#define OVX_ETH_FDIR_MAX_FLEXLEN 16
#define OVX_ETH_FDIR_FLEX_SETS 8
#define OVX_ETH_FDIR_FLEX_MASKS 24

struct ovx_eth_flex_payload_cfg {
	uint32_t type;
	uint16_t src_offset[OVX_ETH_FDIR_MAX_FLEXLEN];
};

struct ovx_eth_fdir_flex_mask {
	uint16_t flow_type;
	uint8_t mask[OVX_ETH_FDIR_MAX_FLEXLEN];
};

struct ovx_eth_fdir_flex_conf {
	uint16_t nb_payloads;
	uint16_t nb_flexmasks;
	struct ovx_eth_flex_payload_cfg flex_set[OVX_ETH_FDIR_FLEX_SETS];
	struct ovx_eth_fdir_flex_mask flex_mask[OVX_ETH_FDIR_FLEX_MASKS];
};

struct ovx_eth_fdir_conf {
	uint32_t mode;
	uint32_t pballoc;
	uint32_t status;
	uint8_t drop_queue;
	struct ovx_eth_fdir_masks mask;
	struct ovx_eth_fdir_flex_conf flex_conf;
};

enum ovx_eth_tunnel_type {
	OVX_TUNNEL_TYPE_NONE = 0,
	OVX_TUNNEL_TYPE_VXLAN,
	OVX_TUNNEL_TYPE_GENEVE,
	OVX_TUNNEL_TYPE_TEREDO,
	OVX_TUNNEL_TYPE_NVGRE,
	OVX_TUNNEL_TYPE_IP_IN_GRE,
	OVX_L2_TUNNEL_TYPE_E_TAG,
	OVX_TUNNEL_TYPE_MAX,
};

struct ovx_eth_udp_tunnel {
	uint16_t udp_port;
	uint8_t prot_type; /* ovx_eth_tunnel_type */
};

struct ovx_eth_l2_tunnel_conf {
	enum ovx_eth_tunnel_type l2_tunnel_type;
	uint16_t ether_type;
	uint32_t tunnel_id;
	uint16_t vf_id;
	uint32_t pool;
};

#define OVX_ETH_L2_TUNNEL_ENABLE_MASK 0x00000001
#define OVX_ETH_L2_TUNNEL_INSERTION_MASK 0x00000002
#define OVX_ETH_L2_TUNNEL_STRIPPING_MASK 0x00000004
#define OVX_ETH_L2_TUNNEL_FORWARDING_MASK 0x00000008

/* Legacy filter interface (filter_ctrl). */
enum ovx_filter_type {
	OVX_ETH_FILTER_NONE = 0,
	OVX_ETH_FILTER_MACVLAN,
	OVX_ETH_FILTER_ETHERTYPE,
	OVX_ETH_FILTER_FLEXIBLE,
	OVX_ETH_FILTER_SYN,
	OVX_ETH_FILTER_NTUPLE,
	OVX_ETH_FILTER_TUNNEL,
	OVX_ETH_FILTER_FDIR,
	OVX_ETH_FILTER_HASH,
	OVX_ETH_FILTER_L2_TUNNEL,
	OVX_ETH_FILTER_GENERIC, /* 10: hands out the flow operations */
	OVX_ETH_FILTER_MAX,
};

enum ovx_filter_op {
	OVX_ETH_FILTER_NOP = 0,
	OVX_ETH_FILTER_ADD,
	OVX_ETH_FILTER_UPDATE,
	OVX_ETH_FILTER_DELETE,
	OVX_ETH_FILTER_FLUSH,
	OVX_ETH_FILTER_GET, /* 5 */
	OVX_ETH_FILTER_SET,
	OVX_ETH_FILTER_INFO,
	OVX_ETH_FILTER_STATS,
	OVX_ETH_FILTER_OP_MAX,
};

OVX_EXTERN_C_END

#endif /* OVX_ETHDEV_FILTER_H */
