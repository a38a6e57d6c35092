/*
 * Flow rules of a port: an attribute, a pattern (items from outer to inner
 * headers, ended by an item of type END) and a list of actions (ended by an
 * action of type END). The class finds the driver's table through the
 * port's filter_ctrl (generic filter type, get operation), forwards every
 * call and reports failures in one error record; what a rule means is the
 * driver's business.
 *
 *   struct ovx_flow_attr attr = {.ingress = 1};
 *   struct ovx_flow_item_udp udp = {.hdr = {.dst_port = htons(53)}};
 *   struct ovx_flow_item pattern[] = {
 *       {OVX_FLOW_ITEM_TYPE_ETH}, {OVX_FLOW_ITEM_TYPE_IPV4},
 *       {OVX_FLOW_ITEM_TYPE_UDP, &udp, nullptr, nullptr}, {OVX_FLOW_ITEM_TYPE_END}};
 *   struct ovx_flow_action_queue q = {1};
 *   struct ovx_flow_action actions[] = {{OVX_FLOW_ACTION_TYPE_QUEUE, &q}, {OVX_FLOW_ACTION_TYPE_END}};
 *   struct ovx_flow_error err;
 *   struct ovx_flow *f = ovx_flow_create(port, &attr, pattern, actions, &err);
 *
 * Item specifications, last values and masks are in network byte order.
 * Every call returns 0 or a negative errno (create: the rule or null), sets
 * ovx_errno on failure and fills the error record when one is given. The
 * class keeps no state and logs nothing.
 */
#ifndef OVX_FLOW_H
#define OVX_FLOW_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_common.h"
#include "ovx_ether.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ovx_eth_rss_conf;

struct ovx_flow_attr {
	uint32_t group;
	uint32_t priority;
	uint32_t ingress : 1; /* bit 0 */
	uint32_t egress : 1;  /* bit 1 */
	uint32_t reserved : 30;
};

enum ovx_flow_item_type {
	OVX_FLOW_ITEM_TYPE_END = 0,
	OVX_FLOW_ITEM_TYPE_VOID = 1,
	OVX_FLOW_ITEM_TYPE_INVERT = 2,
	OVX_FLOW_ITEM_TYPE_ANY = 3,
	OVX_FLOW_ITEM_TYPE_PF = 4,
	OVX_FLOW_ITEM_TYPE_VF = 5,
	OVX_FLOW_ITEM_TYPE_PORT = 6,
	OVX_FLOW_ITEM_TYPE_RAW = 7,
	OVX_FLOW_ITEM_TYPE_ETH = 8,
	OVX_FLOW_ITEM_TYPE_VLAN = 9,
	OVX_FLOW_ITEM_TYPE_IPV4 = 10,
	OVX_FLOW_ITEM_TYPE_IPV6 = 11,
	OVX_FLOW_ITEM_TYPE_ICMP = 12,
	OVX_FLOW_ITEM_TYPE_UDP = 13,
	OVX_FLOW_ITEM_TYPE_TCP = 14,
	OVX_FLOW_ITEM_TYPE_SCTP = 15,
	OVX_FLOW_ITEM_TYPE_VXLAN = 16,
	OVX_FLOW_ITEM_TYPE_E_TAG = 17,
	OVX_FLOW_ITEM_TYPE_NVGRE = 18,
	OVX_FLOW_ITEM_TYPE_MPLS = 19,
	OVX_FLOW_ITEM_TYPE_GRE = 20,
	OVX_FLOW_ITEM_TYPE_FUZZY = 21,
	OVX_FLOW_ITEM_TYPE_GTP = 22,
	OVX_FLOW_ITEM_TYPE_GTPC = 23,
	OVX_FLOW_ITEM_TYPE_GTPU = 24,
};

struct ovx_flow_item {
	enum ovx_flow_item_type type;
	const void *spec; /* each may be null */
	const void *last;
	const void *mask;
};

enum ovx_flow_action_type {
	OVX_FLOW_ACTION_TYPE_END = 0,
	OVX_FLOW_ACTION_TYPE_VOID = 1,
	OVX_FLOW_ACTION_TYPE_PASSTHRU = 2,
	OVX_FLOW_ACTION_TYPE_MARK = 3,
	OVX_FLOW_ACTION_TYPE_FLAG = 4,
	OVX_FLOW_ACTION_TYPE_QUEUE = 5,
	OVX_FLOW_ACTION_TYPE_DROP = 6,
	OVX_FLOW_ACTION_TYPE_COUNT = 7,
	OVX_FLOW_ACTION_TYPE_DUP = 8,
	OVX_FLOW_ACTION_TYPE_RSS = 9,
	OVX_FLOW_ACTION_TYPE_PF = 10,
	OVX_FLOW_ACTION_TYPE_VF = 11,
};

struct ovx_flow_action {
	enum ovx_flow_action_type type;
	const void *conf; /* may be null */
};

enum ovx_flow_error_type {
	OVX_FLOW_ERROR_TYPE_NONE = 0,
	OVX_FLOW_ERROR_TYPE_UNSPECIFIED = 1,
	OVX_FLOW_ERROR_TYPE_HANDLE = 2,
	OVX_FLOW_ERROR_TYPE_ATTR_GROUP = 3,
	OVX_FLOW_ERROR_TYPE_ATTR_PRIORITY = 4,
	OVX_FLOW_ERROR_TYPE_ATTR_INGRESS = 5,
	OVX_FLOW_ERROR_TYPE_ATTR_EGRESS = 6,
	OVX_FLOW_ERROR_TYPE_ATTR = 7,
	OVX_FLOW_ERROR_TYPE_ITEM_NUM = 8,
	OVX_FLOW_ERROR_TYPE_ITEM = 9,
	OVX_FLOW_ERROR_TYPE_ACTION_NUM = 10,
	OVX_FLOW_ERROR_TYPE_ACTION = 11,
};

struct ovx_flow_error {
	uint32_t type;       /* ovx_flow_error_type or a driver's value */
	const void *cause;   /* the part of the rule at fault, or null */
	const char *message; /* constant text, or null */
};

/* ---- item specifications (network byte order) ------------------------ */

struct ovx_flow_item_any {
	uint32_t num;
};
struct ovx_flow_item_vf {
	uint32_t id;
};
struct ovx_flow_item_port {
	uint32_t index;
};

/* 12 bytes, then `length` pattern bytes. */
struct ovx_flow_item_raw {
	uint32_t relative : 1;
	uint32_t search : 1;
	uint32_t reserved : 30;
	int32_t offset;
	uint16_t limit;
	uint16_t length; /* byte 10 */
	uint8_t pattern[];
};

struct ovx_flow_item_eth {
	struct ovx_ether_addr dst;
	struct ovx_ether_addr src;
	uint16_t type;
};

struct ovx_flow_item_vlan {
	uint16_t tpid;
	uint16_t tci;
};

struct ovx_flow_ipv4_hdr {
	uint8_t version_ihl;
	uint8_t type_of_service;
	uint16_t total_length;
	uint16_t packet_id;
	uint16_t fragment_offset;
	uint8_t time_to_live;
	uint8_t next_proto_id;
	uint16_t hdr_checksum;
	uint32_t src_addr;
	uint32_t dst_addr;
};
struct ovx_flow_item_ipv4 {
	struct ovx_flow_ipv4_hdr hdr;
};

struct ovx_flow_ipv6_hdr {
	uint32_t vtc_flow;
	uint16_t payload_len;
	uint8_t proto;
	uint8_t hop_limits;
	uint8_t src_addr[16];
	uint8_t dst_addr[16];
};
struct ovx_flow_item_ipv6 {
	struct ovx_flow_ipv6_hdr hdr;
};

struct ovx_flow_item_icmp {
	struct {
		uint8_t icmp_type;
		uint8_t icmp_code;
		uint16_t icmp_cksum;
		uint16_t icmp_ident;
		uint16_t icmp_seq_nb;
	} hdr;
};

struct ovx_flow_udp_hdr {
	uint16_t src_port;
	uint16_t dst_port;
	uint16_t dgram_len;
	uint16_t dgram_cksum;
};
struct ovx_flow_item_udp {
	struct ovx_flow_udp_hdr hdr;
};

struct ovx_flow_tcp_hdr {
	uint16_t src_port;
	uint16_t dst_port;
	uint32_t sent_seq;
	uint32_t recv_ack;
	uint8_t data_off;
	uint8_t tcp_flags;
	uint16_t rx_win;
	uint16_t cksum;
	uint16_t tcp_urp;
};
struct ovx_flow_item_tcp {
	struct ovx_flow_tcp_hdr hdr;
};

struct ovx_flow_item_sctp {
	struct {
		uint16_t src_port;
		uint16_t dst_port;
		uint32_t tag;
		uint32_t cksum;
	} hdr;
};

struct ovx_flow_item_vxlan {
	uint8_t flags;
	uint8_t rsvd0[3];
	uint8_t vni[3];
	uint8_t rsvd1;
};

struct ovx_flow_item_e_tag {
	uint16_t tpid;
	uint16_t epcp_edei_in_ecid_b;
	uint16_t rsvd_grp_ecid_b;
	uint8_t in_ecid_e;
	uint8_t ecid_e;
};

struct ovx_flow_item_nvgre {
	uint16_t c_k_s_rsvd0_ver;
	uint16_t protocol;
	uint8_t tni[3];
	uint8_t flow_id;
};

struct ovx_flow_item_mpls {
	uint8_t label_tc_s[3];
	uint8_t ttl;
};

struct ovx_flow_item_gre {
	uint16_t c_rsvd0_ver;
	uint16_t protocol;
};

/* GTP-C and GTP-U: flags (version, protocol type, extension bits), message
 * type, message length and the tunnel endpoint id. */
struct ovx_flow_item_gtp {
	uint8_t v_pt_rsv_flags;
	uint8_t msg_type;
	uint16_t msg_len;
	uint32_t teid;
};

/* Default masks: what an item matches when it gives a specification and no
 * mask. */
static const struct ovx_flow_item_eth ovx_flow_item_eth_mask = {
	{{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}, {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}, 0x0000};
static const struct ovx_flow_item_vlan ovx_flow_item_vlan_mask = {0x0000, 0xffff};
static const struct ovx_flow_item_ipv4 ovx_flow_item_ipv4_mask = {
	{0, 0, 0, 0, 0, 0, 0, 0, 0xffffffff, 0xffffffff}};
static const struct ovx_flow_item_ipv6 ovx_flow_item_ipv6_mask = {
	{0, 0, 0, 0,
	 {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
	 {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}};
static const struct ovx_flow_item_udp ovx_flow_item_udp_mask = {{0xffff, 0xffff, 0, 0}};
static const struct ovx_flow_item_tcp ovx_flow_item_tcp_mask = {{0xffff, 0xffff, 0, 0, 0, 0, 0, 0, 0}};

/* ---- action configurations ------------------------------------------- */

struct ovx_flow_action_mark {
	uint32_t id;
};
struct ovx_flow_action_queue {
	uint16_t index;
};
struct ovx_flow_action_dup {
	uint16_t index;
};

/* 10 bytes, then `num` queue indexes. */
struct ovx_flow_action_rss {
	const struct ovx_eth_rss_conf *rss_conf;
	uint16_t num;      /* byte 8 */
	uint16_t queue[];  /* byte 10 */
};

struct ovx_flow_action_vf {
	uint32_t original : 1;
	uint32_t reserved : 31;
	uint32_t id;
};

/* ---- a rule copied into one block (ovx_flow_copy) --------------------
 *
 *   +--------+------+-------+---------+--------------+--------------+------+
 *   | size 8 | attr | items | actions | item array   | action array | data |
 *   |        | 12   | 8     | 8       | 32 per item  | 16 per action|      |
 *   +--------+------+-------+---------+--------------+--------------+------+
 *   0                               40   (the two arrays together rounded up
 *                                         to 8)          (each record
 *                                                         rounded up to 8)
 */
struct ovx_flow_desc {
	uint64_t size; /* the whole block */
	struct ovx_flow_attr attr;
	struct ovx_flow_item *items;
	struct ovx_flow_action *actions;
	uint8_t data[];
};

/* Name and specification (or configuration) size of each type; a type
 * without a name cannot be copied. */
struct ovx_flow_desc_data {
	const char *name;
	size_t size;
};
extern const struct ovx_flow_desc_data ovx_flow_desc_item[];
extern const struct ovx_flow_desc_data ovx_flow_desc_action[];

OVX_STATIC_ASSERT(sizeof(struct ovx_flow_attr) == 12, "attribute record");
OVX_STATIC_ASSERT(sizeof(struct ovx_flow_item) == 32, "item record");
OVX_STATIC_ASSERT(sizeof(struct ovx_flow_action) == 16, "action record");
OVX_STATIC_ASSERT(offsetof(struct ovx_flow_desc, data) == 40, "copied-rule header");
OVX_STATIC_ASSERT(offsetof(struct ovx_flow_item_raw, length) == 10, "raw pattern length");
OVX_STATIC_ASSERT(offsetof(struct ovx_flow_item_raw, pattern) == 12, "raw pattern bytes");
OVX_STATIC_ASSERT(offsetof(struct ovx_flow_action_rss, num) == 8, "rss queue count");
OVX_STATIC_ASSERT(offsetof(struct ovx_flow_action_rss, queue) == 10, "rss queue list");
OVX_STATIC_ASSERT(sizeof(struct ovx_flow_item_eth) == 14, "eth item");
OVX_STATIC_ASSERT(sizeof(struct ovx_flow_item_ipv4) == 20, "ipv4 item");
OVX_STATIC_ASSERT(sizeof(struct ovx_flow_item_ipv6) == 40, "ipv6 item");
OVX_STATIC_ASSERT(sizeof(struct ovx_flow_item_tcp) == 20, "tcp item");
OVX_STATIC_ASSERT(sizeof(struct ovx_flow_item_gtp) == 8 && offsetof(struct ovx_flow_item_gtp, teid) == 4, "gtp item");
OVX_STATIC_ASSERT(sizeof(struct ovx_flow_item_sctp) == 12, "sctp item");
OVX_STATIC_ASSERT(sizeof(struct ovx_flow_action_vf) == 8, "vf action");

/* ---- calls ------------------------------------------------------------ */

struct ovx_flow;     /* a driver's rule handle */
struct ovx_flow_ops; /* ovx_flow_driver.h */

/* The driver's table, or null (ovx_errno and the error record set). */
const struct ovx_flow_ops *ovx_flow_ops_get(uint16_t port_id, struct ovx_flow_error *error);

int ovx_flow_validate(uint16_t port_id, const struct ovx_flow_attr *attr, const struct ovx_flow_item pattern[],
		      const struct ovx_flow_action actions[], struct ovx_flow_error *error);
struct ovx_flow *ovx_flow_create(uint16_t port_id, const struct ovx_flow_attr *attr,
				 const struct ovx_flow_item pattern[], const struct ovx_flow_action actions[],
				 struct ovx_flow_error *error);
int ovx_flow_destroy(uint16_t port_id, struct ovx_flow *flow, struct ovx_flow_error *error);
int ovx_flow_flush(uint16_t port_id, struct ovx_flow_error *error);
int ovx_flow_query(uint16_t port_id, struct ovx_flow *flow, enum ovx_flow_action_type action, void *data,
		   struct ovx_flow_error *error);
int ovx_flow_isolate(uint16_t port_id, int set, struct ovx_flow_error *error);

/* Fills the record when one is given, sets ovx_errno to `code` and returns
 * -code. For drivers. */
int ovx_flow_error_set(struct ovx_flow_error *error, int code, enum ovx_flow_error_type type, const void *cause,
		       const char *message);

/* The size of a self-contained copy of the rule; the copy is written when
 * `desc` is given and `len` suffices. 0 with ovx_errno ENOTSUP for a type that
 * cannot be copied. */
size_t ovx_flow_copy(struct ovx_flow_desc *desc, size_t len, const struct ovx_flow_attr *attr,
		     const struct ovx_flow_item *items, const struct ovx_flow_action *actions);

#ifdef __cplusplus
}
#endif

#endif /* OVX_FLOW_H */
