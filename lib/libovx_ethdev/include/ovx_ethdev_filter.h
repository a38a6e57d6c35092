/*
 * Legacy filter control, flow-director set-up and tunnel records of the
 * Ethernet class. The flow director's set-up is part of a port's
 * configuration; the rest is passed to filter_ctrl and the tunnel calls.
 */
#ifndef OVX_ETHDEV_FILTER_H
#define OVX_ETHDEV_FILTER_H

#include <stdint.h>

#include "ovx_common.h"

/* Declares data records and constants, without functions, through which an application and a
   driver exchange filter, flow-director and tunnel requests. A filter_ctrl request combines an
   ovx_filter_type with an ovx_filter_op, and the two together settle which record goes with it.
   Several records hold a union next to a selector such as info_type, ip_type or flow_type; the
   writer sets both and the reader checks the selector first, because the union itself does not
   tell which member was filled. The values cross this boundary as plain numbers, so both sides
   must be built with the same enum values and layouts. */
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

/* Field for field the layout of ovx_eth_ipv6_flow, as the IPv4 mask is of ovx_eth_ipv4_flow, so
   address word i of a mask lines up with word i of a filter's address. Change the two together. */
struct ovx_eth_ipv6_flow_mask {
	uint32_t src_ip[4];
	uint32_t dst_ip[4];
	uint8_t tc;
	uint8_t proto;
	uint8_t hop_limits;
};

/* ovx_eth_fdir_conf carries this once for a port, and ovx_eth_fdir_filter has no mask field, so
   masks cannot be chosen per filter through that record. */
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

/* Sizes the source offsets, the flex masks and the flexbytes of a filter alike, so index i stays
   within bounds in all three arrays. */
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

/* The two counts belong to the fixed arrays below: nb_payloads may reach 8 and nb_flexmasks 24. A
   larger count would send a loop over the entries past the end of its array. */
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

/* Values follow from position: VXLAN is 1, NVGRE 4, E_TAG 6 and MAX 7. A new type goes just before
   MAX, since inserting it earlier would renumber the ones after it. */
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
	/* One byte wide, unlike the 32-bit tunnel_type of the tunnel filter, so a type value must stay
	   below 256 to survive the assignment. */
	uint8_t prot_type; /* ovx_eth_tunnel_type */
};

struct ovx_eth_l2_tunnel_conf {
	enum ovx_eth_tunnel_type l2_tunnel_type;
	uint16_t ether_type;
	uint32_t tunnel_id;
	uint16_t vf_id;
	uint32_t pool;
};

/* Separate bits that can be joined in one mask; enable with stripping, for example, is 0x1 | 0x4 =
   0x5. */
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
	/* ovx_flow.h reaches a driver's flow table through this type with the GET operation. The value
	   comes from counting, so a type inserted above would move it away from 10. */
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

/* Flow types: bit positions of the hash-function mask and the flow-type
 * field of filters. */
enum ovx_eth_flow_type {
	/* Type t is bit t % 32 of word t / 32 in a flow-type mask: NONFRAG_IPV4_UDP (5) is bit 5 of
	   word 0, or 0x20. The masks in this header have a single 32-bit word and so reach types 0 to
	   31; the named types end at 14. */
	OVX_ETH_FLOW_UNKNOWN = 0,
	OVX_ETH_FLOW_RAW = 1,
	OVX_ETH_FLOW_IPV4 = 2,
	OVX_ETH_FLOW_FRAG_IPV4 = 3,
	OVX_ETH_FLOW_NONFRAG_IPV4_TCP = 4,
	OVX_ETH_FLOW_NONFRAG_IPV4_UDP = 5,
	OVX_ETH_FLOW_NONFRAG_IPV4_SCTP = 6,
	OVX_ETH_FLOW_NONFRAG_IPV4_OTHER = 7,
	OVX_ETH_FLOW_IPV6 = 8,
	OVX_ETH_FLOW_FRAG_IPV6 = 9,
	OVX_ETH_FLOW_NONFRAG_IPV6_TCP = 10,
	OVX_ETH_FLOW_NONFRAG_IPV6_UDP = 11,
	OVX_ETH_FLOW_NONFRAG_IPV6_SCTP = 12,
	OVX_ETH_FLOW_NONFRAG_IPV6_OTHER = 13,
	OVX_ETH_FLOW_L2_PAYLOAD = 14,
	OVX_ETH_FLOW_MAX = 64,
};

/* Legacy MAC filter (filter type MACVLAN): a VF's address. */
enum ovx_mac_filter_type {
	OVX_MAC_PERFECT_MATCH = 1,
	OVX_MACVLAN_PERFECT_MATCH = 2,
	OVX_MAC_HASH_MATCH = 3,
	OVX_MACVLAN_HASH_MATCH = 4,
};

struct ovx_eth_mac_filter {
	uint8_t is_vf;
	uint16_t dst_id;       /* the VF */
	uint32_t filter_type;  /* ovx_mac_filter_type */
	uint8_t mac_addr[6];
};

/* Legacy tunnel filter (filter type TUNNEL). Addresses in network order. */
#define OVX_TUNNEL_FILTER_OMAC 0x01
/* The parts to match are ORed together; inner MAC with tenant id is 0x08 | 0x04 = 0x0C. */
#define OVX_TUNNEL_FILTER_OIP 0x02
#define OVX_TUNNEL_FILTER_TENID 0x04
#define OVX_TUNNEL_FILTER_IMAC 0x08
#define OVX_TUNNEL_FILTER_IVLAN 0x10
#define OVX_TUNNEL_FILTER_IIP 0x20

enum ovx_tunnel_iptype {
	OVX_TUNNEL_IPTYPE_IPV4 = 0,
	OVX_TUNNEL_IPTYPE_IPV6 = 1,
};

struct ovx_eth_tunnel_filter_conf {
	uint8_t outer_mac[6];
	uint8_t inner_mac[6];
	uint16_t inner_vlan;
	uint32_t ip_type; /* ovx_tunnel_iptype */
	/* ip_type tells which member is valid. ipv4_addr shares its storage with ipv6_addr[0], so
	   reading an IPv4 record as IPv6 picks up three words that the writer may not have set. */
	union {
		uint32_t ipv4_addr;
		uint32_t ipv6_addr[4];
	} ip_addr;
	uint16_t filter_type; /* OVX_TUNNEL_FILTER_* combination */
	uint32_t tunnel_type; /* ovx_eth_tunnel_type */
	uint32_t tenant_id;
	uint16_t queue_id;
};

/* Input-set selection (hash filter information type 3). */
#define OVX_ETH_INSET_SIZE_MAX 128
/* Numbered in blocks by layer: L2 from 1, L3 from 0x81, L4 from 0x101, tunnel from 0x181 and flex
   words from 0x281. The blocks have gaps (0x182 is unused), so the values cannot serve as dense
   array indexes. */
enum ovx_eth_input_set_field {
	OVX_INSET_L2_SRC_MAC = 1,
	OVX_INSET_L2_DST_MAC = 2,
	OVX_INSET_L2_OUTER_VLAN = 3,
	OVX_INSET_L2_INNER_VLAN = 4,
	OVX_INSET_L2_ETHERTYPE = 5,
	OVX_INSET_L3_SRC_IP4 = 0x81,
	OVX_INSET_L3_DST_IP4 = 0x82,
	OVX_INSET_L3_SRC_IP6 = 0x83,
	OVX_INSET_L3_DST_IP6 = 0x84,
	OVX_INSET_L3_IP4_TOS = 0x85,
	OVX_INSET_L3_IP4_PROTO = 0x86,
	OVX_INSET_L3_IP6_TC = 0x87,
	OVX_INSET_L3_IP6_NEXT_HEADER = 0x88,
	OVX_INSET_L3_IP4_TTL = 0x89,
	OVX_INSET_L3_IP6_HOP_LIMITS = 0x8A,
	OVX_INSET_L4_UDP_SRC_PORT = 0x101,
	OVX_INSET_L4_UDP_DST_PORT = 0x102,
	OVX_INSET_L4_TCP_SRC_PORT = 0x103,
	OVX_INSET_L4_TCP_DST_PORT = 0x104,
	OVX_INSET_L4_SCTP_SRC_PORT = 0x105,
	OVX_INSET_L4_SCTP_DST_PORT = 0x106,
	OVX_INSET_L4_SCTP_VERIFICATION_TAG = 0x107,
	OVX_INSET_TUNNEL_L2_INNER_DST_MAC = 0x181,
	OVX_INSET_TUNNEL_L2_INNER_VLAN = 0x183,
	OVX_INSET_TUNNEL_L4_UDP_KEY = 0x184,
	OVX_INSET_TUNNEL_GRE_KEY = 0x185,
	/* Flex word k is 0x280 + k, so word 3 is 0x283. */
	OVX_INSET_FLEX_PAYLOAD_W1 = 0x281, /* ... W8 = 0x288 */
	OVX_INSET_DEFAULT = 0xFFFD,
	OVX_INSET_NONE = 0xFFFE,
};

enum ovx_filter_input_set_op {
	OVX_ETH_INPUT_SET_OP_UNKNOWN = 0,
	OVX_ETH_INPUT_SET_SELECT = 1,
	OVX_ETH_INPUT_SET_ADD = 2,
};

struct ovx_eth_input_set_conf {
	uint16_t flow_type;
	/* The number of entries used in field, at most OVX_ETH_INSET_SIZE_MAX (128); entries beyond it
	   carry no meaning. */
	uint16_t inset_size;
	uint32_t field[OVX_ETH_INSET_SIZE_MAX]; /* ovx_eth_input_set_field */
	uint32_t op;                            /* ovx_filter_input_set_op */
};

/* Hash filter information (filter type HASH, get and set). */
enum ovx_eth_hash_filter_info_type {
	OVX_ETH_HASH_FILTER_INFO_TYPE_UNKNOWN = 0,
	OVX_ETH_HASH_FILTER_SYM_HASH_ENA_PER_PORT = 1,
	OVX_ETH_HASH_FILTER_GLOBAL_CONFIG = 2,
	OVX_ETH_HASH_FILTER_INPUT_SET_SELECT = 3,
};

enum ovx_eth_hash_function {
	/* Being 0, this is what a zeroed ovx_eth_hash_global_conf asks for, so a caller can change the
	   symmetric-hash masks without naming a function. */
	OVX_ETH_HASH_FUNCTION_DEFAULT = 0, /* leave unchanged */
	OVX_ETH_HASH_FUNCTION_TOEPLITZ = 1,
	OVX_ETH_HASH_FUNCTION_SIMPLE_XOR = 2,
};

#define OVX_SYM_HASH_MASK_ARRAY_SIZE 1
struct ovx_eth_hash_global_conf {
	uint32_t hash_func; /* ovx_eth_hash_function */
	uint32_t sym_hash_enable_mask[OVX_SYM_HASH_MASK_ARRAY_SIZE]; /* bit per flow type */
	/* Same length and bit numbering as sym_hash_enable_mask, so a flow type has the same word and
	   bit in both. */
	uint32_t valid_bit_mask[OVX_SYM_HASH_MASK_ARRAY_SIZE];
};

struct ovx_eth_hash_filter_info {
	uint32_t info_type; /* ovx_eth_hash_filter_info_type */
	/* The input set dominates the size: its 128 fields take 512 bytes and the whole member 520,
	   against 12 for global_conf. Allocate the full record even when only enable is used. */
	union {
		uint8_t enable;
		struct ovx_eth_hash_global_conf global_conf;
		struct ovx_eth_input_set_conf input_set_conf;
	} info;
};

/* ---- legacy flow-director filters (filter type FDIR) ------------------
 * Addresses, ports, tags and the VLAN TCI in network byte order. */
struct ovx_eth_l2_flow {
	uint16_t ether_type;
};

struct ovx_eth_ipv4_flow {
	uint32_t src_ip;
	uint32_t dst_ip;
	uint8_t tos;
	uint8_t ttl;
	uint8_t proto;
};

/* The address part comes first in the UDP, TCP and SCTP records. Its 11 bytes are padded to 12,
   which puts the ports at offsets 12 and 14 in all three IPv4 forms. Zero a record before filling
   it if it will be compared or hashed as raw bytes, because the padding is otherwise undefined. */
struct ovx_eth_udpv4_flow {
	struct ovx_eth_ipv4_flow ip;
	uint16_t src_port;
	uint16_t dst_port;
};

struct ovx_eth_tcpv4_flow {
	struct ovx_eth_ipv4_flow ip;
	uint16_t src_port;
	uint16_t dst_port;
};

struct ovx_eth_sctpv4_flow {
	struct ovx_eth_ipv4_flow ip;
	uint16_t src_port;
	uint16_t dst_port;
	uint32_t verify_tag;
};

struct ovx_eth_ipv6_flow {
	uint32_t src_ip[4];
	uint32_t dst_ip[4];
	uint8_t tc;
	uint8_t proto;
	uint8_t hop_limits;
};

struct ovx_eth_udpv6_flow {
	struct ovx_eth_ipv6_flow ip;
	uint16_t src_port;
	uint16_t dst_port;
};

struct ovx_eth_tcpv6_flow {
	struct ovx_eth_ipv6_flow ip;
	uint16_t src_port;
	uint16_t dst_port;
};

struct ovx_eth_sctpv6_flow {
	struct ovx_eth_ipv6_flow ip;
	uint16_t src_port;
	uint16_t dst_port;
	uint32_t verify_tag;
};

/* flow_type of ovx_eth_fdir_input says which member applies. The IPv4 and IPv6 members place their
   fields differently: ports start at offset 12 in the former and 36 in the latter, so reading
   through the wrong family yields address bytes as ports. */
union ovx_eth_fdir_flow {
	struct ovx_eth_l2_flow l2_flow;
	struct ovx_eth_udpv4_flow udp4_flow;
	struct ovx_eth_tcpv4_flow tcp4_flow;
	struct ovx_eth_sctpv4_flow sctp4_flow;
	struct ovx_eth_ipv4_flow ip4_flow;
	struct ovx_eth_udpv6_flow udp6_flow;
	struct ovx_eth_tcpv6_flow tcp6_flow;
	struct ovx_eth_sctpv6_flow sctp6_flow;
	struct ovx_eth_ipv6_flow ipv6_flow;
};

struct ovx_eth_fdir_flow_ext {
	uint16_t vlan_tci;
	uint8_t flexbytes[OVX_ETH_FDIR_MAX_FLEXLEN];
	uint8_t is_vf;
	uint16_t dst_id; /* the VF */
};

struct ovx_eth_fdir_input {
	uint16_t flow_type; /* ovx_eth_flow_type */
	union ovx_eth_fdir_flow flow;
	struct ovx_eth_fdir_flow_ext flow_ext;
};

enum ovx_eth_fdir_behavior {
	OVX_ETH_FDIR_ACCEPT = 0,
	OVX_ETH_FDIR_REJECT = 1,
	OVX_ETH_FDIR_PASSTHRU = 2,
};

enum ovx_eth_fdir_status {
	OVX_ETH_FDIR_NO_REPORT_STATUS = 0,
	OVX_ETH_FDIR_REPORT_ID = 1,
	OVX_ETH_FDIR_REPORT_ID_FLEX_4 = 2,
	OVX_ETH_FDIR_REPORT_FLEX_8 = 3,
};

/* An all-zero action is a valid request: accept, deliver to queue 0 and report no status. */
struct ovx_eth_fdir_action {
	uint16_t rx_queue;
	uint32_t behavior;      /* ovx_eth_fdir_behavior */
	uint32_t report_status; /* ovx_eth_fdir_status */
	uint8_t flex_off;
};

struct ovx_eth_fdir_filter {
	uint32_t soft_id;
	struct ovx_eth_fdir_input input;
	struct ovx_eth_fdir_action action;
};

/* Flex payload types of ovx_eth_flex_payload_cfg. */
enum ovx_eth_payload_type {
	OVX_ETH_PAYLOAD_UNKNOWN = 0,
	OVX_ETH_RAW_PAYLOAD = 1,
	OVX_ETH_L2_PAYLOAD = 2,
	OVX_ETH_L3_PAYLOAD = 3,
	OVX_ETH_L4_PAYLOAD = 4,
	/* A bound set apart from the list, not the next value after it: the named types end at 4, so 5
	   to 7 have no name here. */
	OVX_ETH_PAYLOAD_MAX = 8,
};

/* Flow-director modes of ovx_eth_fdir_conf. */
enum ovx_fdir_mode {
	OVX_FDIR_MODE_NONE = 0,
	OVX_FDIR_MODE_SIGNATURE = 1,
	OVX_FDIR_MODE_PERFECT = 2,
	OVX_FDIR_MODE_PERFECT_MAC_VLAN = 3,
	OVX_FDIR_MODE_PERFECT_TUNNEL = 4,
};

/* What the flow director offers (operation INFO). */
struct ovx_eth_fdir_info {
	uint32_t mode; /* ovx_fdir_mode */
	struct ovx_eth_fdir_masks mask;
	struct ovx_eth_fdir_flex_conf flex_conf;
	uint32_t guarant_spc;
	uint32_t best_spc;
	/* One word, so bit 4 (0x10) stands for NONFRAG_IPV4_TCP; test a type's bit here before adding
	   a filter for it. */
	uint32_t flow_types_mask[1]; /* bit per flow type */
	uint32_t max_flexpayload;
	uint32_t flex_payload_unit;
	uint32_t max_flex_payload_segment_num;
	uint16_t flex_payload_limit;
	uint32_t flex_bitmask_unit;
	uint32_t max_flex_bitmask_num;
};

/* Flow-director counters (operation STATS). */
struct ovx_eth_fdir_stats {
	uint32_t collision;
	uint32_t free;
	uint32_t maxhash;
	uint32_t maxlen;
	uint32_t add;
	uint32_t remove;
	uint32_t f_add;
	uint32_t f_remove;
	uint32_t guarant_cnt;
	uint32_t best_cnt;
};

/* Flow-director settings (operation SET). */
enum ovx_eth_fdir_filter_info_type {
	OVX_ETH_FDIR_FILTER_INFO_TYPE_UNKNOWN = 0,
	OVX_ETH_FDIR_FILTER_INPUT_SET_SELECT = 1,
	OVX_ETH_FDIR_FILTER_INFO_TYPE_MAX,
};

struct ovx_eth_fdir_filter_info {
	uint32_t info_type; /* ovx_eth_fdir_filter_info_type */
	/* A single member today, yet info_type still has to be INPUT_SET_SELECT for it to apply; a
	   zeroed record reads as UNKNOWN. */
	union {
		struct ovx_eth_input_set_conf input_set_conf;
	} info;
};

/* Global configuration (filter type NONE, operation SET). */
enum ovx_eth_global_cfg_type {
	OVX_ETH_GLOBAL_CFG_TYPE_UNKNOWN = 0,
	OVX_ETH_GLOBAL_CFG_TYPE_GRE_KEY_LEN = 1,
};

struct ovx_eth_global_cfg {
	uint32_t cfg_type; /* ovx_eth_global_cfg_type */
	/* gre_key_len is meaningful when cfg_type is GRE_KEY_LEN. A new setting needs both an enum
	   value and a member here. */
	union {
		uint8_t gre_key_len;
	} cfg;
};

OVX_EXTERN_C_END

#endif /* OVX_ETHDEV_FILTER_H */
