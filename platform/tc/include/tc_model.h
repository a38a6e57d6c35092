/*
 * A traffic-control stand-in behind the runtime's netlink request
 * transport (ovx_nl_transport.h), for kernels without the multiq
 * discipline, the flower classifier or the gact/skbedit/mirred actions.
 *
 *   struct tc_model *m = tc_model_create();
 *   tc_model_install(m);                        // request sockets now go here
 *   tc_model_add_qdisc(m, 99, 0x10000, TC_H_ROOT, "mq");   // someone else's
 *   ... probe a tap port, create flow rules ...
 *   const struct tc_model_filter *f = tc_model_filter_find(m, ifindex, 0x10000, prio, handle);
 *   EXPECT_EQ(f->key.eth_type, 0x0800);
 *   tc_model_uninstall(); tc_model_destroy(m);
 *
 * It parses RTM_NEWQDISC, RTM_DELQDISC, RTM_GETQDISC (dump), RTM_NEWTFILTER
 * and RTM_DELTFILTER with every header and attribute length and the nesting
 * checked (EINVAL otherwise), keeps qdisc and filter tables per interface
 * index, and answers the way the kernel does: an acknowledgement (code 0)
 * when asked for one, EEXIST, ENOENT, EOPNOTSUPP (an unknown discipline,
 * classifier, key or action), or a multi-part dump ended by NLMSG_DONE.
 * Request sockets are real descriptors (eventfd) so the port may keep them.
 * Decoded values are given in host byte order.
 *
 * One thread at a time (the control thread), like the sockets it replaces.
 */
#ifndef TC_MODEL_H
#define TC_MODEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TC_MODEL_KIND_LEN 16
#define TC_MODEL_MAX_ACTIONS 4

struct tc_model;
struct ovx_nl_transport;

struct tc_model_qdisc {
	uint32_t ifindex;
	uint32_t handle;
	uint32_t parent;
	char kind[TC_MODEL_KIND_LEN];
};

/* Presence bits of tc_model_flower_key. */
enum tc_model_key_bit {
	TC_MODEL_KEY_ETH_TYPE = 1u << 0,
	TC_MODEL_KEY_ETH_DST = 1u << 1,
	TC_MODEL_KEY_ETH_SRC = 1u << 2,
	TC_MODEL_KEY_IP_PROTO = 1u << 3,
	TC_MODEL_KEY_IPV4_SRC = 1u << 4,
	TC_MODEL_KEY_IPV4_DST = 1u << 5,
	TC_MODEL_KEY_IPV6_SRC = 1u << 6,
	TC_MODEL_KEY_IPV6_DST = 1u << 7,
	TC_MODEL_KEY_TCP_SRC = 1u << 8,
	TC_MODEL_KEY_TCP_DST = 1u << 9,
	TC_MODEL_KEY_UDP_SRC = 1u << 10,
	TC_MODEL_KEY_UDP_DST = 1u << 11,
	TC_MODEL_KEY_VLAN_ID = 1u << 12,
	TC_MODEL_KEY_VLAN_PRIO = 1u << 13,
	TC_MODEL_KEY_VLAN_ETH_TYPE = 1u << 14,
};

struct tc_model_flower_key {
	uint32_t present; /* tc_model_key_bit */
	uint16_t eth_type;
	uint16_t vlan_eth_type;
	uint8_t eth_dst[6], eth_dst_mask[6];
	uint8_t eth_src[6], eth_src_mask[6];
	uint8_t ip_proto;
	uint32_t ipv4_src, ipv4_src_mask, ipv4_dst, ipv4_dst_mask;
	uint8_t ipv6_src[16], ipv6_src_mask[16], ipv6_dst[16], ipv6_dst_mask[16];
	uint16_t l4_src, l4_dst; /* TCP or UDP, by the presence bits */
	uint16_t vlan_id;
	uint8_t vlan_prio;
};

struct tc_model_action {
	char kind[TC_MODEL_KIND_LEN]; /* "gact", "skbedit", "mirred" */
	int32_t code;                 /* the action code of its parameters */
	int has_queue_mapping;
	uint16_t queue_mapping;       /* skbedit */
	int32_t eaction;              /* mirred: 1 redirect, 2 mirror */
	uint32_t target_ifindex;      /* mirred */
};

struct tc_model_filter {
	uint32_t ifindex;
	uint32_t parent;
	uint32_t handle;
	uint16_t prio;
	uint16_t protocol; /* host order: 0x0003 all, 0x8100, ... */
	char kind[TC_MODEL_KIND_LEN];
	struct tc_model_flower_key key;
	unsigned nb_actions;
	struct tc_model_action actions[TC_MODEL_MAX_ACTIONS];
};

struct tc_model *tc_model_create(void);
void tc_model_destroy(struct tc_model *m);

/* Routes the tap port's request sockets to the model (0 or -errno);
 * uninstall gives them back to the kernel. */
int tc_model_install(struct tc_model *m);
void tc_model_uninstall(void);
/* The transport table itself (its slots take the model as context). */
const struct ovx_nl_transport *tc_model_transport(void);

/* A discipline the model reports as existing (another interface's, or one
 * set up before the port). 0, or -EEXIST when it exists. */
int tc_model_add_qdisc(struct tc_model *m, uint32_t ifindex, uint32_t handle, uint32_t parent, const char *kind);

/* The next request of `nlmsg_type` (0: any) is refused with errno `err`
 * (positive) instead of being carried out; `count` requests in a row. */
void tc_model_fail_next(struct tc_model *m, uint16_t nlmsg_type, int err, unsigned count);
/* Only the nth (1-based) next request of `nlmsg_type` is refused. */
void tc_model_fail_nth(struct tc_model *m, uint16_t nlmsg_type, int err, unsigned nth);
/* Dump answers are spread over two datagrams (one message per datagram
 * when there are only two). */
void tc_model_split_dumps(struct tc_model *m, int on);

size_t tc_model_qdisc_count(const struct tc_model *m, uint32_t ifindex);
const struct tc_model_qdisc *tc_model_qdisc_find(const struct tc_model *m, uint32_t ifindex, uint32_t handle);

/* Filters of one interface, in installation order; null past the end. */
size_t tc_model_filter_count(const struct tc_model *m, uint32_t ifindex);
const struct tc_model_filter *tc_model_filter_at(const struct tc_model *m, uint32_t ifindex, size_t i);
const struct tc_model_filter *tc_model_filter_find(const struct tc_model *m, uint32_t ifindex, uint32_t parent,
						   uint16_t prio, uint32_t handle);
/* Removes a filter behind the port's back (the kernel dropped it). */
int tc_model_filter_drop(struct tc_model *m, uint32_t ifindex, uint32_t parent, uint16_t prio, uint32_t handle);

/* Requests seen, and those refused as malformed (EINVAL). */
unsigned tc_model_requests(const struct tc_model *m);
unsigned tc_model_malformed(const struct tc_model *m);
/* Request sockets open now. */
unsigned tc_model_open_sockets(const struct tc_model *m);

#ifdef __cplusplus
}
#endif

#endif /* TC_MODEL_H */
