/*
 * The 40 GbE PF's flow director: the driver's rule record, the software
 * list and hash of added rules, the flexible-payload state, and the calls
 * of the programming machinery (i40e_fdir.cpp), its configuration and
 * legacy control (i40e_fdir_ctrl.cpp).
 *
 *   rule (i40e_fdir_rule) --> programming packet (512 bytes, zone)
 *                         --> programming descriptor + data descriptor
 *                             on the FDIR VSI's transmit queue
 *   status <-- the FDIR VSI's receive queue (programming status)
 *
 * The state is written by the control thread only (configure, filter
 * control, flow rules, start); one programming is under way at a time.
 * Internal to the driver (namespace ovx::i40e).
 */
#ifndef I40E_FDIR_H
#define I40E_FDIR_H

#include <stddef.h>
#include <stdint.h>
#include <sys/queue.h>

struct ovx_eth_dev;
struct ovx_eth_fdir_filter;

namespace ovx::i40e {

struct i40e_pf;

/* Classifier types of the flow director. */
constexpr uint8_t I40E_FILTER_PCTYPE_NONF_IPV4_UDP = 31, I40E_FILTER_PCTYPE_NONF_IPV4_TCP = 33,
		  I40E_FILTER_PCTYPE_NONF_IPV4_SCTP = 34, I40E_FILTER_PCTYPE_NONF_IPV4_OTHER = 35,
		  I40E_FILTER_PCTYPE_FRAG_IPV4 = 36, I40E_FILTER_PCTYPE_NONF_IPV6_UDP = 41,
		  I40E_FILTER_PCTYPE_NONF_IPV6_TCP = 43, I40E_FILTER_PCTYPE_NONF_IPV6_SCTP = 44,
		  I40E_FILTER_PCTYPE_NONF_IPV6_OTHER = 45, I40E_FILTER_PCTYPE_FRAG_IPV6 = 46,
		  I40E_FILTER_PCTYPE_L2_PAYLOAD = 63;

/* Customised classifier types of a GTP profile, by index. */
constexpr uint8_t I40E_CUSTOMIZED_GTPC = 0, I40E_CUSTOMIZED_GTPU_IPV4 = 1, I40E_CUSTOMIZED_GTPU_IPV6 = 2,
		  I40E_CUSTOMIZED_GTPU = 3, I40E_CUSTOMIZED_MAX = 4;

/* ---- the rule ---------------------------------------------------------- */

struct i40e_fdir_ipv4 {
	uint32_t src_ip, dst_ip; /* network order */
	uint8_t tos, ttl, proto;
};
struct i40e_fdir_ipv6 {
	uint32_t src_ip[4], dst_ip[4];
	uint8_t tc, proto, hop_limits;
};
struct i40e_fdir_l4v4 {
	i40e_fdir_ipv4 ip;
	uint16_t src_port, dst_port;
	uint32_t verify_tag; /* SCTP */
};
struct i40e_fdir_l4v6 {
	i40e_fdir_ipv6 ip;
	uint16_t src_port, dst_port;
	uint32_t verify_tag; /* SCTP */
};
struct i40e_fdir_gtp {
	i40e_fdir_l4v4 udp;
	uint8_t msg_type;
	uint32_t teid; /* network order */
};
/* A packet template, copied as it is. */
struct i40e_fdir_raw {
	uint16_t pctype;
	const uint8_t *packet;
	uint32_t length;
};

union i40e_fdir_flow {
	uint16_t ether_type; /* L2 payload */
	i40e_fdir_ipv4 ip4;
	i40e_fdir_l4v4 l4v4; /* UDP, TCP, SCTP over IPv4 */
	i40e_fdir_ipv6 ip6;
	i40e_fdir_l4v6 l4v6;
	i40e_fdir_gtp gtp;
	i40e_fdir_raw raw;
	uint8_t room[64]; /* the key's fixed size */
};

struct i40e_fdir_flow_ext {
	uint16_t vlan_tci; /* network order, 0: no tag */
	uint8_t flexbytes[16];
	uint8_t is_vf;
	uint16_t dst_id;
	uint8_t inner_ip;
	uint32_t iip_type; /* 0 IPv4, 1 IPv6 */
	uint8_t customized_pctype;
	uint8_t pkt_template;
};

/* The hash key: built in a zeroed record, compared whole. */
struct i40e_fdir_key {
	uint8_t pctype;
	i40e_fdir_flow flow;
	i40e_fdir_flow_ext flow_ext;
};
static_assert(sizeof(i40e_fdir_key) == 104, "the flow director's store takes 104-byte keys");

/* Behaviours and report-status values. */
constexpr uint32_t I40E_FDIR_ACCEPT = 0, I40E_FDIR_REJECT = 1, I40E_FDIR_PASSTHRU = 2;
constexpr uint32_t I40E_FDIR_NO_REPORT_STATUS = 0, I40E_FDIR_REPORT_ID = 1;

struct i40e_fdir_action {
	uint16_t rx_queue;
	uint32_t behavior;
	uint32_t report_status;
	uint8_t flex_off;
};

struct i40e_fdir_rule {
	uint32_t soft_id;
	i40e_fdir_key input;
	i40e_fdir_action action;
};

/* A listed rule. A packet template's copy holds the CRC32C of its bytes in
 * place of the length (its key) and the bytes themselves, so that a restart
 * can program it again. */
struct i40e_fdir_filter {
	TAILQ_ENTRY(i40e_fdir_filter) rules;
	i40e_fdir_rule fdir;
	uint32_t template_len;
	uint8_t template_pkt[512];
};
TAILQ_HEAD(i40e_fdir_filter_list, i40e_fdir_filter);

/* ---- the flexible payload ------------------------------------------------ */

constexpr unsigned I40E_FLXPLD_L2 = 0, I40E_FLXPLD_L3 = 1, I40E_FLXPLD_L4 = 2, I40E_MAX_FLXPLD_LAYER = 3;
constexpr unsigned I40E_MAX_FLXPLD_FIED = 3, I40E_FDIR_BITMASK_NUM_WORD = 2, I40E_FDIR_MAX_FLEX_LEN = 16;
constexpr unsigned I40E_FILTER_PCTYPE_MAX = 64;

/* A field of the payload, in 16-bit words: its place in the packet, its
 * size and its place among the flex bytes. */
struct i40e_flex_field {
	uint8_t src_offset, size, dst_offset;
};
struct i40e_flex_bitmask {
	uint8_t offset; /* word 0..7 */
	uint16_t mask;  /* stored inverted */
};
struct i40e_flex_mask_rec {
	uint8_t word_mask; /* 0x80 >> i: flex word i */
	uint8_t nb_bitmask;
	i40e_flex_bitmask bitmask[I40E_FDIR_BITMASK_NUM_WORD];
};

/* A customised classifier type a profile added (GTP). */
struct i40e_customized_pctype {
	uint8_t index;
	uint8_t pctype;
	bool valid;
};

/* A created generic flow: the filter it became (2 ethertype, 6 tunnel, 7
 * flow director) and the record of that filter's list. */
struct i40e_flow {
	TAILQ_ENTRY(i40e_flow) node;
	uint32_t filter_type;
	void *rule;
};
TAILQ_HEAD(i40e_flow_list, i40e_flow);

struct i40e_fdir_state {
	/* The programming packet's zone. */
	uint8_t *prg_pkt;
	uint64_t dma_addr;
	uint16_t match_counter_index;
	i40e_flex_field flex_set[I40E_MAX_FLXPLD_LAYER * I40E_MAX_FLXPLD_FIED];
	uint8_t flex_pit_flag[I40E_MAX_FLXPLD_LAYER];
	i40e_flex_mask_rec flex_mask[I40E_FILTER_PCTYPE_MAX];
	uint8_t flex_mask_flag[I40E_FILTER_PCTYPE_MAX];
	uint8_t inset_flag[I40E_FILTER_PCTYPE_MAX];
	/* The listed rules, in insertion order (their hash is the PF's third
	 * store). */
	i40e_fdir_filter_list fdir_list;
	/* The data descriptor of the programming under way. */
	uint16_t last_data_desc;
	/* The customised types of a loaded GTP profile, by index. */
	i40e_customized_pctype customized_pctype[I40E_CUSTOMIZED_MAX];
	bool gtp_support;
	/* The port's created generic flows, in creation order. */
	i40e_flow_list flow_list;
};

/* ---- calls --------------------------------------------------------------- */

int i40e_fdir_setup(i40e_pf *pf);
void i40e_fdir_teardown(i40e_pf *pf);
/* 0, -ETIMEDOUT (the table did not clear), -ENOSYS (entries left). */
int i40e_fdir_flush(ovx_eth_dev *dev);
int i40e_add_del_fdir_filter(ovx_eth_dev *dev, const ovx_eth_fdir_filter *filter, bool add);
int i40e_flow_add_del_fdir_filter(ovx_eth_dev *dev, const i40e_fdir_rule *rule, bool add);
int i40e_sw_fdir_filter_del(i40e_pf *pf, const i40e_fdir_key *key);
void i40e_fdir_filter_restore(i40e_pf *pf);
/* Frees every listed rule and created flow (the hash goes with the store). */
void i40e_fdir_list_free(i40e_pf *pf);
/* The layer whose flex fields a classifier type's packet carries. */
unsigned i40e_fdir_flex_layer(uint8_t pctype);

/* Configuration and legacy control (i40e_fdir_ctrl.cpp). */
int i40e_fdir_configure(ovx_eth_dev *dev);
int i40e_fdir_ctrl_func(ovx_eth_dev *dev, uint32_t filter_op, void *arg);
/* The 16 source offsets as sorted fields (bytes): the count. */
unsigned i40e_srcoff_to_flx_field(const uint16_t *src_offset, i40e_flex_field *field);
/* A pctype's flex-mask record from 16 mask bytes: 0, or -EINVAL past two bit masks. */
int i40e_flex_mask_build(const uint8_t *mask, i40e_flex_mask_rec *rec);
/* Writes a pctype's flex input set and bit masks from its record. */
void i40e_flex_mask_write(i40e_pf *pf, uint8_t hw_pctype, const i40e_flex_mask_rec *rec);

} // namespace ovx::i40e

#endif /* I40E_FDIR_H */
