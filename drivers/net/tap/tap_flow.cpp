/*
 * Flow rules of the tap port as traffic-control flower filters: the
 * pattern and action checks, their conversion into filter keys and
 * actions, the rules the driver installs itself (remote mirroring and
 * redirection, isolate mode) and their removal.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <linux/if_ether.h>
#include <linux/pkt_cls.h>
#include <linux/pkt_sched.h>
#include <linux/tc_act/tc_gact.h>
#include <linux/tc_act/tc_mirred.h>
#include <linux/tc_act/tc_skbedit.h>
#include <string.h>

#include "ovx_ethdev_hw_kit.h"
#include "ovx_flow_driver.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "tap_flow.h"

namespace {

// With NLM_F_EXCL the kernel answers with an error when the filter already exists, so a new rule
// cannot silently overwrite one.
constexpr uint16_t CREATE_EXCL = NLM_F_REQUEST | NLM_F_ACK | NLM_F_EXCL | NLM_F_CREATE; /* 0x605 */
// Without NLM_F_EXCL a request that names an existing filter changes it in place; the isolate rule
// depends on this when isolation is toggled.
constexpr uint16_t CREATE_REPLACE = NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE;          /* 0x405 */
constexpr uint16_t DELETE_FLAGS = NLM_F_REQUEST | NLM_F_ACK;                           /* 0x005 */
// Handle 1:0, the qdisc that sees what the kernel transmits through the tap, which is what the
// application receives.
constexpr uint32_t TAP_ROOT = 0x00010000u;
// Handle ffff:0, the ingress qdisc; priv_flow_process hangs every mirror or redirect rule here.
constexpr uint32_t TAP_INGRESS = 0xFFFF0000u;
// Fixed rather than hashed from the record address, so that a later isolate request, built in a
// new record, still names the same kernel filter.
constexpr uint32_t ISOLATE_HANDLE = 1;

/* ---- rule handle: lookup3's hashlittle over the record address ------- */

constexpr uint32_t rot(uint32_t x, int k)
{
	// k must lie between 1 and 31: at 0 the right shift would be by 32, which is undefined for a
	// 32-bit value.
	return (x << k) | (x >> (32 - k));
}

// Reads the key byte by byte and builds little-endian words, so the key needs no alignment. Blocks
// of 12 bytes go through the loop and the last 1 to 12 bytes through the final mix.
uint32_t hashlittle(const void *key, size_t length, uint32_t initval)
{
	const uint8_t *k = static_cast<const uint8_t *>(key);
	uint32_t a, b, c;
	// For an 8-byte address and initval 1 all three start at 0xdeadbeef + 9 = 0xdeadbef8.
	a = b = c = 0xdeadbeef + uint32_t(length) + initval;
	auto word = [&](size_t at, size_t n) {
		uint32_t v = 0;
		for (size_t i = 0; i < n; i++)
			v |= uint32_t(k[at + i]) << (8 * i);
		return v;
	};
	// The test is > 12, not >= 12: a last block of exactly 12 bytes has to reach the final mix
	// below. An 8-byte address skips the loop altogether.
	while (length > 12) {
		a += word(0, 4);
		b += word(4, 4);
		c += word(8, 4);
		a -= c; a ^= rot(c, 4);  c += b;
		b -= a; b ^= rot(a, 6);  a += c;
		c -= b; c ^= rot(b, 8);  b += a;
		a -= c; a ^= rot(c, 16); c += b;
		b -= a; b ^= rot(a, 19); a += c;
		c -= b; c ^= rot(b, 4);  b += a;
		length -= 12;
		k += 12;
	}
	// True only for an empty key, since the loop leaves at least one byte.
	if (length == 0)
		return c;
	// The tail is spread over a, b and c in that order. With 6 bytes left, a takes four, b takes
	// two and c gets nothing.
	a += word(0, length < 4 ? length : 4);
	if (length > 4)
		b += word(4, length < 8 ? length - 4 : 4);
	if (length > 8)
		c += word(8, length - 8);
	c ^= b; c -= rot(b, 14);
	a ^= c; a -= rot(c, 11);
	b ^= a; b -= rot(a, 25);
	c ^= b; c -= rot(b, 16);
	a ^= c; a -= rot(c, 4);
	b ^= a; b -= rot(a, 14);
	c ^= b; c -= rot(b, 24);
	return c;
}

// Derives the handle from where the record lies in memory, so no counter has to be kept. The
// record must therefore stay at its address while the request is in use.
void set_handle(struct tap_flow_rule *rule)
{
	rule->msg.t.tcm_handle = ovx::net_tap::tap_flow_handle_of(rule);
}

/* ---- conversion state ------------------------------------------------- */

struct tap_flow_convert_info {
	uint16_t eth_type; /* network order; 0 = not yet known */
	// Taken from the IP item's spec; 0 = not given, and then either UDP or TCP may follow.
	uint8_t ip_proto;
	// Decides after the pattern loop which key carries eth_type: the outer Ethernet type or the
	// one behind the VLAN tag.
	bool vlan;
	struct tap_flow_rule *rule; /* null while only checking */
};

using convert_fn = int (*)(const struct ovx_flow_item *item, struct tap_flow_convert_info *info);

// One row of the pattern grammar: what may follow this item, which bits it may ask for and how it
// becomes filter keys.
struct item_desc {
	// False in the empty slots of the table, whose item types are refused.
	bool known;
	uint32_t next; /* bit per allowed next item type */
	const void *supported;
	const void *default_mask;
	// Size in bytes of the item's structure; spec, last and mask are compared over this length.
	size_t mask_size;
	convert_fn convert;
};

// Item types must stay below 32, or the shift leaves the 32-bit set.
constexpr uint32_t bit(enum ovx_flow_item_type t)
{
	return 1u << unsigned(t);
}

/* Masks of what a flower filter can match, per item. */
const struct ovx_flow_item_eth eth_supported = {
	{{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}, {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}, 0xffff};
// The TCI part is 0xefff in network order on a little-endian host: priority (top three bits) and
// VLAN id (low twelve) can match, bit 0x1000 cannot.
const struct ovx_flow_item_vlan vlan_supported = {0xffff, __builtin_bswap16(0xefff)};
// Only the protocol and the two addresses are matchable; a mask that touches another header field,
// such as the TTL, is refused by item_check.
const struct ovx_flow_item_ipv4 ipv4_supported = {{0, 0, 0, 0, 0, 0, 0xff, 0, 0xffffffff, 0xffffffff}};
// As for IPv4: the next header and both addresses, but not flow label, payload length or hop
// limit.
const struct ovx_flow_item_ipv6 ipv6_supported = {
	{0, 0, 0xff, 0,
	 {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
	 {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}};
const struct ovx_flow_item_udp udp_supported = {{0xffff, 0xffff, 0, 0}};
const struct ovx_flow_item_tcp tcp_supported = {{0xffff, 0xffff, 0, 0, 0, 0, 0, 0, 0}};

// Needs a rule record; the converters call it only after they have tested info->rule.
struct nlmsghdr *nh_of(struct tap_flow_convert_info *info)
{
	return &info->rule->msg.nh;
}

// Records the Ethernet type for the items that follow and writes the address keys. The type key
// itself is left to priv_flow_process, because a VLAN item may still move it to another attribute.
int tap_flow_create_eth(const struct ovx_flow_item *item, struct tap_flow_convert_info *info)
{
	auto *spec = static_cast<const struct ovx_flow_item_eth *>(item->spec);
	auto *mask = static_cast<const struct ovx_flow_item_eth *>(item->mask);
	// The type is matched whole or not at all; a partial mask such as 0xff00 is refused.
	if (mask != nullptr && mask->type != 0 && mask->type != 0xffff)
		return -1;
	if (spec == nullptr)
		return 0;
	if (mask == nullptr)
		mask = &ovx_flow_item_eth_mask;
	// Keeps the type only if the mask covers it. Type 0x0800 with mask 0 gives 0, which differs
	// from 0x0800, so eth_type stays unknown and a following IPv4 or IPv6 item may set it.
	if ((spec->type & mask->type) == spec->type)
		info->eth_type = spec->type;
	if (info->rule == nullptr)
		return 0;
	struct nlmsghdr *nh = nh_of(info);
	if (!ovx_is_zero_ether_addr(&spec->dst)) {
		nlattr_add(nh, TCA_FLOWER_KEY_ETH_DST, OVX_ETHER_ADDR_LEN, spec->dst.addr_bytes);
		nlattr_add(nh, TCA_FLOWER_KEY_ETH_DST_MASK, OVX_ETHER_ADDR_LEN, mask->dst.addr_bytes);
	}
	if (!ovx_is_zero_ether_addr(&mask->src)) {
		nlattr_add(nh, TCA_FLOWER_KEY_ETH_SRC, OVX_ETHER_ADDR_LEN, spec->src.addr_bytes);
		nlattr_add(nh, TCA_FLOWER_KEY_ETH_SRC_MASK, OVX_ETHER_ADDR_LEN, mask->src.addr_bytes);
	}
	return 0;
}

// Puts 802.1Q into the protocol half of tcm_info and turns the TCI into separate priority and id
// keys. Setting info->vlan makes priv_flow_process write the two Ethernet type keys of a tagged
// frame.
int tap_flow_create_vlan(const struct ovx_flow_item *item, struct tap_flow_convert_info *info)
{
	auto *spec = static_cast<const struct ovx_flow_item_vlan *>(item->spec);
	auto *mask = static_cast<const struct ovx_flow_item_vlan *>(item->mask);
	if (mask == nullptr)
		mask = &ovx_flow_item_vlan_mask;
	if (mask->tpid != 0 && mask->tpid != 0xffff)
		return -1;
	uint16_t proto = htons(ETH_P_8021Q);
	// A TPID the mask asks for must be 802.1Q (0x8100); any other tag type, such as 0x88a8, is
	// refused.
	if (mask->tpid != 0 && spec != nullptr) {
		if (spec->tpid != htons(ETH_P_8021Q))
			return -1;
		proto = spec->tpid;
	}
	info->vlan = true;
	if (info->rule == nullptr)
		return 0;
	struct tcmsg &t = info->rule->msg.t;
	// TC_H_MAKE keeps the upper 16 bits, where priv_flow_process has already put the priority, and
	// replaces the ETH_P_ALL that start_request left in the lower 16.
	t.tcm_info = TC_H_MAKE(t.tcm_info, proto);
	if (spec != nullptr && spec->tci != 0) {
		// Both values go to host order before they are split. A TCI of 0x6064 under a full mask
		// gives priority 3 and VLAN id 0x064 = 100.
		uint16_t tci = uint16_t(ntohs(spec->tci) & ntohs(mask->tci));
		uint8_t prio = uint8_t(tci >> 13);
		uint16_t vid = tci & 0xfff;
		// Zero counts as not given, here and for the id below, and adds no key.
		if (prio != 0)
			nlattr_add8(nh_of(info), TCA_FLOWER_KEY_VLAN_PRIO, prio);
		// The id goes out in host order, unlike the Ethernet types and ports, because the flower
		// VLAN id attribute is a host-order number.
		if (vid != 0)
			nlattr_add16(nh_of(info), TCA_FLOWER_KEY_VLAN_ID, vid);
	}
	return 0;
}

// Ties the pattern to IPv4 and remembers the protocol, so that a later UDP or TCP item can be
// checked against it. Addresses are copied as they stand, in network order.
int tap_flow_create_ipv4(const struct ovx_flow_item *item, struct tap_flow_convert_info *info)
{
	auto *spec = static_cast<const struct ovx_flow_item_ipv4 *>(item->spec);
	auto *mask = static_cast<const struct ovx_flow_item_ipv4 *>(item->mask);
	// An ETH item that named another type contradicts this one; 0 means that nothing was named
	// yet.
	if (info->eth_type != 0 && info->eth_type != htons(ETH_P_IP))
		return -1;
	if (mask == nullptr)
		mask = &ovx_flow_item_ipv4_mask;
	if (spec != nullptr)
		info->ip_proto = spec->hdr.next_proto_id;
	// Needed for a pattern whose ETH item gave no type: flower looks at IP keys only when the
	// filter also names the Ethernet type.
	if (info->eth_type == 0)
		info->eth_type = htons(ETH_P_IP);
	if (spec == nullptr || info->rule == nullptr)
		return 0;
	struct nlmsghdr *nh = nh_of(info);
	if (spec->hdr.dst_addr != 0) {
		nlattr_add32(nh, TCA_FLOWER_KEY_IPV4_DST, spec->hdr.dst_addr);
		nlattr_add32(nh, TCA_FLOWER_KEY_IPV4_DST_MASK, mask->hdr.dst_addr);
	}
	if (spec->hdr.src_addr != 0) {
		nlattr_add32(nh, TCA_FLOWER_KEY_IPV4_SRC, spec->hdr.src_addr);
		nlattr_add32(nh, TCA_FLOWER_KEY_IPV4_SRC_MASK, mask->hdr.src_addr);
	}
	// A UDP or TCP item writes this key a second time, but with the same value, since convert_l4
	// refuses a protocol that differs.
	if (spec->hdr.next_proto_id != 0)
		nlattr_add8(nh, TCA_FLOWER_KEY_IP_PROTO, spec->hdr.next_proto_id);
	return 0;
}

bool zero16(const uint8_t *a)
{
	static const uint8_t z[16] = {};
	return memcmp(a, z, 16) == 0;
}

// Follows the IPv4 conversion step by step; the 16-byte addresses are passed as byte arrays and an
// all-zero address adds no key.
int tap_flow_create_ipv6(const struct ovx_flow_item *item, struct tap_flow_convert_info *info)
{
	auto *spec = static_cast<const struct ovx_flow_item_ipv6 *>(item->spec);
	auto *mask = static_cast<const struct ovx_flow_item_ipv6 *>(item->mask);
	if (info->eth_type != 0 && info->eth_type != htons(ETH_P_IPV6))
		return -1;
	if (mask == nullptr)
		mask = &ovx_flow_item_ipv6_mask;
	if (spec != nullptr)
		info->ip_proto = spec->hdr.proto;
	if (info->eth_type == 0)
		info->eth_type = htons(ETH_P_IPV6);
	if (spec == nullptr || info->rule == nullptr)
		return 0;
	struct nlmsghdr *nh = nh_of(info);
	if (!zero16(spec->hdr.dst_addr)) {
		nlattr_add(nh, TCA_FLOWER_KEY_IPV6_DST, 16, spec->hdr.dst_addr);
		nlattr_add(nh, TCA_FLOWER_KEY_IPV6_DST_MASK, 16, mask->hdr.dst_addr);
	}
	if (!zero16(spec->hdr.src_addr)) {
		nlattr_add(nh, TCA_FLOWER_KEY_IPV6_SRC, 16, spec->hdr.src_addr);
		nlattr_add(nh, TCA_FLOWER_KEY_IPV6_SRC_MASK, 16, mask->hdr.src_addr);
	}
	if (spec->hdr.proto != 0)
		nlattr_add8(nh, TCA_FLOWER_KEY_IP_PROTO, spec->hdr.proto);
	return 0;
}

/* UDP and TCP share their port layout (source, destination first). */
int convert_l4(const struct ovx_flow_item *item, struct tap_flow_convert_info *info, uint8_t proto, uint16_t key_src,
	       uint16_t key_dst, const void *default_mask)
{
	// A TCP item is read through the UDP header type as well. That holds only for the two port
	// fields at the start; nothing behind them may be used here.
	auto *spec = static_cast<const struct ovx_flow_udp_hdr *>(item->spec);
	auto *mask = static_cast<const struct ovx_flow_udp_hdr *>(item->mask);
	// Refuses contradictions such as an IPv4 item with protocol 6 followed by a UDP item.
	if (info->ip_proto != 0 && info->ip_proto != proto)
		return -1;
	// Ports match whole or not at all: 0 and 0xffff pass, 0xff00 is refused.
	if (mask != nullptr && ((mask->dst_port != 0 && mask->dst_port != 0xffff) ||
				(mask->src_port != 0 && mask->src_port != 0xffff)))
		return -1;
	if (info->rule == nullptr)
		return 0;
	if (mask == nullptr)
		mask = static_cast<const struct ovx_flow_udp_hdr *>(default_mask);
	struct nlmsghdr *nh = nh_of(info);
	// Written before the spec is looked at, so an item without ports still restricts the filter to
	// its protocol. The item table lets UDP and TCP follow only an IP item, which has set eth_type
	// by now.
	nlattr_add8(nh, TCA_FLOWER_KEY_IP_PROTO, proto);
	if (spec == nullptr)
		return 0;
	// The mask decides, not the port value, so port 0 under a full mask is matched too.
	if (mask->dst_port == 0xffff)
		nlattr_add16(nh, key_dst, spec->dst_port);
	if (mask->src_port == 0xffff)
		nlattr_add16(nh, key_src, spec->src_port);
	return 0;
}

int tap_flow_create_udp(const struct ovx_flow_item *item, struct tap_flow_convert_info *info)
{
	return convert_l4(item, info, IPPROTO_UDP, TCA_FLOWER_KEY_UDP_SRC, TCA_FLOWER_KEY_UDP_DST,
			  &ovx_flow_item_udp_mask);
}

int tap_flow_create_tcp(const struct ovx_flow_item *item, struct tap_flow_convert_info *info)
{
	return convert_l4(item, info, IPPROTO_TCP, TCA_FLOWER_KEY_TCP_SRC, TCA_FLOWER_KEY_TCP_DST,
			  &ovx_flow_item_tcp_mask);
}

// Size of the item table. A type at or above it must be turned away before it is used as an index.
constexpr size_t ITEM_TYPES = OVX_FLOW_ITEM_TYPE_TCP + 1;

// Indexed by item type and filled by position, so the rows and the empty slots must follow the
// order of the enum. The first row allows only ETH, so a non-empty pattern has to begin with it;
// UDP and TCP allow no successor and end the pattern.
const item_desc tap_flow_items[ITEM_TYPES] = {
	/* END: the start of a pattern */
	{true, bit(OVX_FLOW_ITEM_TYPE_ETH), nullptr, nullptr, 0, nullptr},
	{}, {}, {}, {}, {}, {}, {},
	{true, bit(OVX_FLOW_ITEM_TYPE_VLAN) | bit(OVX_FLOW_ITEM_TYPE_IPV4) | bit(OVX_FLOW_ITEM_TYPE_IPV6),
	 &eth_supported, &ovx_flow_item_eth_mask, sizeof(struct ovx_flow_item_eth), tap_flow_create_eth},
	{true, bit(OVX_FLOW_ITEM_TYPE_IPV4) | bit(OVX_FLOW_ITEM_TYPE_IPV6), &vlan_supported,
	 &ovx_flow_item_vlan_mask, sizeof(struct ovx_flow_item_vlan), tap_flow_create_vlan},
	{true, bit(OVX_FLOW_ITEM_TYPE_UDP) | bit(OVX_FLOW_ITEM_TYPE_TCP), &ipv4_supported,
	 &ovx_flow_item_ipv4_mask, sizeof(struct ovx_flow_item_ipv4), tap_flow_create_ipv4},
	{true, bit(OVX_FLOW_ITEM_TYPE_UDP) | bit(OVX_FLOW_ITEM_TYPE_TCP), &ipv6_supported,
	 &ovx_flow_item_ipv6_mask, sizeof(struct ovx_flow_item_ipv6), tap_flow_create_ipv6},
	{},
	{true, 0, &udp_supported, &ovx_flow_item_udp_mask, sizeof(struct ovx_flow_item_udp), tap_flow_create_udp},
	{true, 0, &tcp_supported, &ovx_flow_item_tcp_mask, sizeof(struct ovx_flow_item_tcp), tap_flow_create_tcp},
};

/* Every bit set in `v` is set in `supported`. */
bool within(const void *v, const void *supported, size_t n)
{
	auto *a = static_cast<const uint8_t *>(v);
	auto *s = static_cast<const uint8_t *>(supported);
	for (size_t i = 0; i < n; i++)
		if ((a[i] | s[i]) != s[i])
			return false;
	return true;
}

/* Specification, last and mask against what the filter can match; ranges
 * (last differing from spec under the mask) are refused. */
bool item_check(const struct ovx_flow_item *item, const item_desc &d)
{
	// Without a spec the item asks only for its protocol; a last or mask would then have nothing
	// to apply to.
	if (item->spec == nullptr)
		return item->last == nullptr && item->mask == nullptr;
	const void *mask = item->mask;
	if (mask != nullptr) {
		if (!within(mask, d.supported, d.mask_size))
			return false;
	} else {
		/* Only what the item's own value asks for must be matchable: the
		 * VLAN default mask covers the DEI bit, which no filter holds,
		 * and would refuse every VLAN item given without a mask. */
		if (!within(item->spec, d.supported, d.mask_size))
			return false;
		mask = d.default_mask;
	}
	if (item->last != nullptr) {
		// With no mask given, last has not been checked by anything above, so its bits are tested
		// here like those of the spec.
		if (item->mask == nullptr && !within(item->last, d.supported, d.mask_size))
			return false;
		auto *s = static_cast<const uint8_t *>(item->spec);
		auto *l = static_cast<const uint8_t *>(item->last);
		auto *m = static_cast<const uint8_t *>(mask);
		// Compares only the masked bits. A spec port of 80 with last 90 under mask 0xffff is a
		// range and is refused; last 80 passes.
		for (size_t i = 0; i < d.mask_size; i++)
			if ((s[i] & m[i]) != (l[i] & m[i]))
				return false;
	}
	return true;
}

/* Pops what a refused request left open (the nest records are heap). */
void unwind_nests(struct tap_nl_msg *msg)
{
	// Ends only because each finish takes one nest off the tail. The message is not sent
	// afterwards; the callers free its record.
	while (msg->nested_tail != nullptr)
		nlattr_nested_finish(msg);
}

/* One action (order 1) inside the open TCA_OPTIONS. 0 or -1. */
template <typename F>
int add_action(struct tap_nl_msg *msg, const char *kind, F &&params)
{
	// The nests are TCA_FLOWER_ACT, then the action's order number, then TCA_ACT_OPTIONS with the
	// parameters. A failure returns with them open, and priv_flow_process closes them through
	// unwind_nests.
	if (nlattr_nested_start(msg, TCA_FLOWER_ACT) < 0)
		return -1;
	if (nlattr_nested_start(msg, 1) < 0)
		return -1;
	// The length includes the terminating zero of the kind string.
	if (nlattr_add(&msg->nh, TCA_ACT_KIND, unsigned(strlen(kind) + 1), kind) < 0)
		return -1;
	if (nlattr_nested_start(msg, TCA_ACT_OPTIONS) < 0)
		return -1;
	if (params(&msg->nh) < 0)
		return -1;
	nlattr_nested_finish(msg); /* TCA_ACT_OPTIONS */
	nlattr_nested_finish(msg); /* 1 */
	nlattr_nested_finish(msg); /* TCA_FLOWER_ACT */
	return 0;
}

// A plain verdict: TC_ACT_SHOT drops the packet, while TC_ACT_UNSPEC lets classification go on
// with the next filter, which is how PASSTHRU is done.
int add_gact(struct tap_flow_rule *rule, int action)
{
	struct tc_gact p = {};
	p.action = action;
	return add_action(&rule->msg, "gact",
			  [&](struct nlmsghdr *nh) { return nlattr_add(nh, TCA_GACT_PARMS, sizeof(p), &p); });
}

int add_skbedit(struct tap_flow_rule *rule, uint16_t queue)
{
	struct tc_skbedit p = {};
	// The action only sets the queue number; PIPE hands the packet on instead of ending with a
	// verdict.
	p.action = TC_ACT_PIPE;
	return add_action(&rule->msg, "skbedit", [&](struct nlmsghdr *nh) {
		if (nlattr_add(nh, TCA_SKBEDIT_PARMS, sizeof(p), &p) < 0)
			return -1;
		return nlattr_add16(nh, TCA_SKBEDIT_QUEUE_MAPPING, queue);
	});
}

int add_mirred(struct tap_flow_rule *rule, uint32_t ifindex, int mode)
{
	struct tc_mirred p = {};
	p.eaction = mode;
	// A mirror copies the packet, so the original goes on (PIPE); a redirect takes the packet
	// itself, so it is reported as consumed (STOLEN).
	p.action = mode == TCA_EGRESS_MIRROR ? TC_ACT_PIPE : TC_ACT_STOLEN;
	p.ifindex = ifindex;
	return add_action(&rule->msg, "mirred",
			  [&](struct nlmsghdr *nh) { return nlattr_add(nh, TCA_MIRRED_PARMS, sizeof(p), &p); });
}

int refuse(struct ovx_flow_error *error, int code, enum ovx_flow_error_type type, const void *cause,
	   const char *msg)
{
	return ovx_flow_error_set(error, code, type, cause, msg);
}

/* A missing pattern or action list counts as an empty one; only the
 * attribute must be there. */
constexpr ovx::ethdev::flow_rule_messages attr_checks = {
	.null_attr = "NULL attribute",
	.group = "group value too big: cannot exceed 15",
	.priority = "priority value too big",
};

// Takes the place of a missing pattern, so that the loop below needs no null test.
const struct ovx_flow_item end_item = {OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr};
const struct ovx_flow_action end_action = {OVX_FLOW_ACTION_TYPE_END, nullptr};

/* Checks a rule and, given a rule record, writes its filter request.
 * 0 or minus the error number (error record filled). */
int priv_flow_process(struct tap_port_private *pmd, const struct ovx_flow_attr *attr,
		      const struct ovx_flow_item pattern[], const struct ovx_flow_action actions[],
		      struct ovx_flow_error *error, struct tap_flow_rule *rule, int mirred)
{
	int ret = ovx::ethdev::flow_check_rule(attr_checks, attr, pattern, actions, error);
	if (ret != 0)
		return ret;
	if (pattern == nullptr)
		pattern = &end_item;
	if (actions == nullptr)
		actions = &end_action;
	ret = ovx::ethdev::flow_check_limits(attr_checks, attr, TAP_FLOW_GROUP_MAX, TAP_FLOW_PRIORITY_MAX, error);
	if (ret != 0)
		return ret;

	struct tap_flow_convert_info info = {0, 0, false, rule};
	if (rule != nullptr) {
		struct tcmsg &t = rule->msg.t;
		// The group takes the top four bits and the priority plus one the lower twelve. Group 0,
		// priority 0 gives 1, as the kernel reads 0 as "choose one for me"; group 15, priority
		// 4094 gives 0xFFFF, the last filter to be tried.
		uint16_t prio = uint16_t((attr->priority + 1) | (attr->group << 12));
		t.tcm_parent = mirred != 0 ? TAP_INGRESS : TAP_ROOT;
		// Sets the priority half and keeps the protocol half that start_request wrote; a VLAN item
		// may still change the latter.
		t.tcm_info = TC_H_MAKE(uint32_t(prio) << 16, TC_H_MIN(t.tcm_info));
		nlattr_add(&rule->msg.nh, TCA_KIND, sizeof("flower"), "flower");
		// Stays open over both loops: the keys as well as the action belong inside TCA_OPTIONS.
		// Each way out below closes it, either by a finish or by unwind_nests.
		if (nlattr_nested_start(&rule->msg, TCA_OPTIONS) < 0)
			return refuse(error, ENOMEM, OVX_FLOW_ERROR_TYPE_HANDLE, nullptr,
				      "cannot allocate memory for ovx_flow");
	}

	// END stands for "nothing seen yet" and selects the table row that lists the allowed first
	// items.
	enum ovx_flow_item_type prev = OVX_FLOW_ITEM_TYPE_END;
	for (ovx::ethdev::flow_cursor cur(pattern); !cur.at_end(); cur.next()) {
		const struct ovx_flow_item *it = cur.get();
		unsigned t = unsigned(it->type);
		// The range test must come first, since the later terms use t as a table index and as a
		// shift count.
		bool ok = t < ITEM_TYPES && tap_flow_items[t].known &&
			  (tap_flow_items[prev].next & (1u << t)) != 0 && item_check(it, tap_flow_items[t]);
		if (ok && rule != nullptr)
			ok = tap_flow_items[t].convert(it, &info) == 0;
		if (!ok) {
			if (rule != nullptr)
				unwind_nests(&rule->msg);
			return refuse(error, EOPNOTSUPP, OVX_FLOW_ERROR_TYPE_ITEM, it, "item not supported");
		}
		prev = it->type;
	}

	// Only now is it known whether a tag was seen and which type the last item settled on. ETH,
	// VLAN, IPV4 gives type 0x8100 and inner type 0x0800; ETH, IPV4 gives just type 0x0800.
	if (rule != nullptr) {
		struct nlmsghdr *nh = &rule->msg.nh;
		if (info.vlan) {
			nlattr_add16(nh, TCA_FLOWER_KEY_ETH_TYPE, htons(ETH_P_8021Q));
			nlattr_add16(nh, TCA_FLOWER_KEY_VLAN_ETH_TYPE,
				     info.eth_type != 0 ? info.eth_type : htons(ETH_P_ALL));
		} else if (info.eth_type != 0) {
			nlattr_add16(nh, TCA_FLOWER_KEY_ETH_TYPE, info.eth_type);
		}
	}

	if (mirred != 0 && rule != nullptr) {
		// Traffic leaving the port goes to the remote, traffic arriving at the remote goes to the
		// tap.
		uint32_t target = attr->egress ? pmd->remote_ifindex : pmd->tap_ifindex;
		if (add_mirred(rule, target, mirred) < 0) {
			unwind_nests(&rule->msg);
			return refuse(error, ENOMEM, OVX_FLOW_ERROR_TYPE_HANDLE, nullptr,
				      "cannot allocate memory for ovx_flow");
		}
		nlattr_nested_finish(&rule->msg); /* TCA_OPTIONS */
		return 0;
	}
	if (mirred != 0)
		return 0;

	// Without port data the count is 0, which makes every QUEUE and RSS action fail its range
	// test.
	uint16_t nb_rx = pmd->port != nullptr && pmd->port->data != nullptr ? pmd->port->data->nb_rx_queues : 0;
	bool have_action = false;
	for (ovx::ethdev::flow_cursor cur(actions); !cur.at_end(); cur.next()) {
		const struct ovx_flow_action *a = cur.get();
		// A rule holds one action; a second one before END is refused, whatever it is.
		int err = have_action ? -1 : 0;
		if (err == 0) {
			switch (a->type) {
			case OVX_FLOW_ACTION_TYPE_DROP:
				err = rule != nullptr ? add_gact(rule, TC_ACT_SHOT) : 0;
				break;
			case OVX_FLOW_ACTION_TYPE_PASSTHRU:
				err = rule != nullptr ? add_gact(rule, TC_ACT_UNSPEC) : 0;
				break;
			case OVX_FLOW_ACTION_TYPE_QUEUE: {
				auto *q = static_cast<const struct ovx_flow_action_queue *>(a->conf);
				if (q == nullptr || q->index >= nb_rx)
					err = -1;
				else if (rule != nullptr)
					err = add_skbedit(rule, q->index);
				break;
			}
			case OVX_FLOW_ACTION_TYPE_RSS: {
				auto *r = static_cast<const struct ovx_flow_action_rss *>(a->conf);
				// Only the first queue of the list is checked and used, so an RSS action acts like
				// a QUEUE action on that queue.
				if (r == nullptr || r->num < 1 || r->queue[0] >= nb_rx)
					err = -1;
				else if (rule != nullptr)
					err = add_skbedit(rule, r->queue[0]);
				break;
			}
			default:
				err = -1;
				break;
			}
		}
		if (err != 0) {
			if (rule != nullptr)
				unwind_nests(&rule->msg);
			return refuse(error, EOPNOTSUPP, OVX_FLOW_ERROR_TYPE_ACTION, a, "action not supported");
		}
		have_action = true;
	}
	if (rule != nullptr)
		nlattr_nested_finish(&rule->msg); /* TCA_OPTIONS */
	return 0;
}

// Sets only remote_rule, which destroy_rule reads; the message must be filled by start_request
// before use. Returns null when memory runs out.
struct tap_flow_rule *new_rule()
{
	auto *rule = static_cast<struct tap_flow_rule *>(ovx_malloc(nullptr, sizeof(struct tap_flow_rule), 0));
	if (rule != nullptr)
		rule->remote_rule = nullptr;
	return rule;
}

// Prepares the header in a fixed order: tc_init_msg first, then the protocol and the hashed handle
// on top of it. The priority half of tcm_info stays 0 until priv_flow_process fills it in.
void start_request(struct tap_flow_rule *rule, uint32_t ifindex, uint16_t flags)
{
	tc_init_msg(&rule->msg, ifindex, RTM_NEWTFILTER, flags);
	rule->msg.t.tcm_info = TC_H_MAKE(0, htons(ETH_P_ALL));
	set_handle(rule);
}

// Keeps a failed send apart from a kernel refusal, so that destroy_rule can report each in its own
// words.
enum class deleted { yes, not_sent, refused };

/* Sends a rule's request again as a deletion (a filter that is already
 * gone counts as deleted). */
deleted delete_filter(int nl_sock, struct tap_flow_rule *rule)
{
	// Interface, parent, priority and handle are still those of the creation, and they are what
	// identifies the filter; only type and flags change.
	rule->msg.nh.nlmsg_type = RTM_DELTFILTER;
	rule->msg.nh.nlmsg_flags = DELETE_FLAGS;
	if (nl_send(nl_sock, &rule->msg.nh) < 0)
		return deleted::not_sent;
	// ENOENT is accepted because the filter may have vanished on its own, for instance together
	// with its qdisc.
	if (nl_recv_ack(nl_sock) < 0 && errno != ENOENT) {
		TAP_LOG(ERR, "Kernel refused TC filter rule deletion (%d): %s\n",
			errno, strerror(errno));
		return deleted::refused;
	}
	return deleted::yes;
}

/* Takes a rule off its list and out of the kernel, with its remote
 * duplicate; frees both in every case. 0 or minus the error number. */
int destroy_rule(struct tap_port_private *pmd, struct tap_flow_rule *rule, struct ovx_flow_error *error)
{
	// Unlinking comes first and happens even if the kernel then refuses, so each call shortens the
	// list. The caller must not touch the rule afterwards.
	LIST_REMOVE(rule, next);
	int ret = 0;
	deleted r = delete_filter(pmd->nl_sock, rule);
	if (r == deleted::not_sent)
		ret = refuse(error, EOPNOTSUPP, OVX_FLOW_ERROR_TYPE_HANDLE, nullptr, "couldn't send request to kernel");
	else if (r == deleted::refused)
		ret = refuse(error, EOPNOTSUPP, OVX_FLOW_ERROR_TYPE_HANDLE, nullptr,
			     "couldn't receive kernel ack to our request");
	/* The duplicate goes even when the local filter could not: its record
	 * is freed now, and a filter left on the remote would keep sending
	 * that traffic to the tap with nothing left to remove it. */
	struct tap_flow_rule *remote = rule->remote_rule;
	if (remote != nullptr) {
		r = delete_filter(pmd->nl_sock, remote);
		// The first error is the one reported; a later failure on the remote does not replace it.
		if (ret == 0 && r == deleted::not_sent)
			ret = refuse(error, ENOMEM, OVX_FLOW_ERROR_TYPE_HANDLE, nullptr, "Failure sending nl request");
		else if (ret == 0 && r == deleted::refused)
			ret = refuse(error, ENOMEM, OVX_FLOW_ERROR_TYPE_HANDLE, nullptr,
				     "Failure trying to receive nl ack");
		ovx_free(remote);
	}
	ovx_free(rule);
	return ret;
}

struct tap_port_private *pmd_of(struct ovx_eth_dev *dev)
{
	return static_cast<struct tap_port_private *>(dev->data->dev_private);
}

/* ---- implicit rules ------------------------------------------------- */

struct implicit_template {
	struct ovx_flow_attr attr;
	struct ovx_flow_item_eth spec, mask;
	bool eth; /* pattern ETH (spec, mask) or VOID */
	// Mirror or redirect mode; 0 means that the rule uses an ordinary action list instead.
	int mirred;
};

// Rows follow the order of implicit_rule_index. Priorities must differ from row to row, as they
// are also how an installed rule is recognised. In group 15, LOCAL_MAC becomes 0xFFFA and ISOLATE
// 0xFFFF, so ISOLATE is tried last. LOCAL_MAC redirects, the other remote rules mirror, so the
// remote's own stack still sees multicast and broadcast.
const implicit_template implicit_ovx_flows[TAP_IMPLICIT_RULE_MAX] = {
	/* TX */ {{0, 0, 0, 1, 0}, {}, {}, false, TCA_EGRESS_MIRROR},
	/* ISOLATE */ {{15, 4094, 1, 0, 0}, {}, {}, false, 0},
	/* IPV6_MCAST */
	{{15, 4093, 1, 0, 0}, {{{0x33, 0x33, 0, 0, 0, 0}}, {}, 0}, {{{0x33, 0x33, 0, 0, 0, 0}}, {}, 0}, true,
	 TCA_EGRESS_MIRROR},
	/* BROADCAST */
	{{15, 4092, 1, 0, 0},
	 {{{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}, {}, 0},
	 {{{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}, {}, 0},
	 true,
	 TCA_EGRESS_MIRROR},
	/* ALLMULTI */
	{{15, 4091, 1, 0, 0}, {{{0x01, 0, 0, 0, 0, 0}}, {}, 0}, {{{0x01, 0, 0, 0, 0, 0}}, {}, 0}, true,
	 TCA_EGRESS_MIRROR},
	/* PROMISC */ {{15, 4090, 1, 0, 0}, {}, {}, false, TCA_EGRESS_MIRROR},
	/* LOCAL_MAC */
	{{15, 4089, 1, 0, 0}, {}, {{{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}, {}, 0}, true, TCA_EGRESS_REDIR},
};

// The upper half of tcm_info, with the group still in its top four bits.
uint16_t rule_prio(const struct tap_flow_rule *rule)
{
	return uint16_t(rule->msg.t.tcm_info >> 16);
}

// Compares without the group bits: for LOCAL_MAC, 0xFFFA & 0xfff is 4090, the template's 4089 plus
// one.
bool has_implicit(struct tap_port_private *pmd, enum implicit_rule_index idx)
{
	struct tap_flow_rule *r;
	LIST_FOREACH(r, &pmd->implicit_rules, next)
		if ((rule_prio(r) & 0xfff) == implicit_ovx_flows[idx].attr.priority + 1)
			return true;
	return false;
}

} // namespace

uint32_t ovx::net_tap::tap_flow_handle_of(const void *addr)
{
	uintptr_t a = reinterpret_cast<uintptr_t>(addr);
	uint8_t bytes[sizeof(a)];
	memcpy(bytes, &a, sizeof(a));
	uint32_t h = hashlittle(bytes, sizeof(bytes), 1);
	// Handle 0 would let the kernel pick a number, and the stored request could then no longer
	// name its filter for deletion.
	return h != 0 ? h : 1;
}

// Builds a rule from its template, sends it and puts it on the implicit list only after the kernel
// has accepted it. Failures return -1, with the record freed.
int tap_flow_implicit_create(struct tap_port_private *pmd, enum implicit_rule_index idx)
{
	if (unsigned(idx) >= TAP_IMPLICIT_RULE_MAX) {
		errno = EINVAL;
		return -1;
	}
	const implicit_template &tmpl = implicit_ovx_flows[idx];
	struct tap_flow_rule *rule = new_rule();
	if (rule == nullptr) {
		TAP_LOG(ERR, "Cannot allocate memory for ovx_flow\n");
		errno = ENOMEM;
		return -1;
	}
	// A copy, because LOCAL_MAC fills in the port's address and the template is shared by all
	// ports.
	struct ovx_flow_item_eth spec = tmpl.spec;
	struct ovx_flow_action acts[2] = {{OVX_FLOW_ACTION_TYPE_END, nullptr}, {OVX_FLOW_ACTION_TYPE_END, nullptr}};
	if (idx == TAP_IMPLICIT_TX) {
		start_request(rule, pmd->tap_ifindex, CREATE_EXCL);
	} else if (idx == TAP_IMPLICIT_ISOLATE) {
		start_request(rule, pmd->tap_ifindex, CREATE_REPLACE);
		rule->msg.t.tcm_handle = ISOLATE_HANDLE;
		// Reads the flag as it stands now, so the caller has to set pmd->isolated before asking
		// for this rule.
		acts[0].type = pmd->isolated ? OVX_FLOW_ACTION_TYPE_DROP : OVX_FLOW_ACTION_TYPE_PASSTHRU;
	} else {
		// The remaining rules sit on the remote, so a remote interface must be configured.
		start_request(rule, pmd->remote_ifindex, CREATE_EXCL);
		if (idx == TAP_IMPLICIT_LOCAL_MAC)
			spec.dst = pmd->mac;
	}
	struct ovx_flow_item pattern[2] = {{OVX_FLOW_ITEM_TYPE_VOID, nullptr, nullptr, nullptr},
					   {OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr}};
	if (tmpl.eth)
		pattern[0] = {OVX_FLOW_ITEM_TYPE_ETH, &spec, nullptr, &tmpl.mask};

	const char *failure = nullptr;
	if (priv_flow_process(pmd, &tmpl.attr, pattern, acts, nullptr, rule, tmpl.mirred) < 0) {
		failure = "ovx flow rule validation failed\n";
	} else if (nl_send(pmd->nl_sock, &rule->msg.nh) < 0) {
		failure = "Failure sending nl request\n";
	} else if (nl_recv_ack(pmd->nl_sock) < 0) {
		// Saved first, since logging and freeing may overwrite errno before the caller reads it.
		int e = errno;
		TAP_LOG(ERR, "Kernel refused TC filter rule creation (%d): %s\n", e,
			strerror(e));
		ovx_free(rule);
		errno = e;
		return -1;
	}
	if (failure != nullptr) {
		int e = errno;
		TAP_LOG(ERR, "%s", failure);
		ovx_free(rule);
		errno = e;
		return -1;
	}
	if (idx == TAP_IMPLICIT_ISOLATE) {
		/* The request replaced the kernel's isolate filter in place: its
		 * old record must not stay behind (one more per toggle). */
		struct tap_flow_rule *r = LIST_FIRST(&pmd->implicit_rules), *nx;
		// Must run before the insertion below: once on the list, the new record would pass this
		// test too and be freed. The successor is read first because the loop frees the current
		// record.
		for (; r != nullptr; r = nx) {
			nx = LIST_NEXT(r, next);
			if (uint32_t(r->msg.t.tcm_ifindex) == pmd->tap_ifindex && r->msg.t.tcm_handle == ISOLATE_HANDLE &&
			    rule_prio(r) == rule_prio(rule)) {
				LIST_REMOVE(r, next);
				ovx_free(r);
			}
		}
	}
	LIST_INSERT_HEAD(&pmd->implicit_rules, rule, next);
	return 0;
}

// A rule that is not installed counts as success. Errors come back as negative numbers, not
// through errno.
int tap_flow_implicit_destroy(struct tap_port_private *pmd, enum implicit_rule_index idx)
{
	if (unsigned(idx) >= TAP_IMPLICIT_RULE_MAX)
		return -EINVAL;
	struct tap_flow_rule *r;
	// Returning at once matters: destroy_rule has freed r, and another round of the loop would
	// read its link.
	LIST_FOREACH(r, &pmd->implicit_rules, next)
		if ((rule_prio(r) & 0xfff) == implicit_ovx_flows[idx].attr.priority + 1)
			return destroy_rule(pmd, r, nullptr);
	return 0;
}

int tap_flow_implicit_flush(struct tap_port_private *pmd, struct ovx_flow_error *error)
{
	// Stops at the first failure and leaves the rest on the list. The failed record itself is
	// already gone, so a repeated call goes on with the next one.
	while (!LIST_EMPTY(&pmd->implicit_rules))
		if (destroy_rule(pmd, LIST_FIRST(&pmd->implicit_rules), error) < 0)
			return -1;
	return 0;
}

int tap_flow_validate(struct ovx_eth_dev *dev, const struct ovx_flow_attr *attr,
		      const struct ovx_flow_item pattern[], const struct ovx_flow_action actions[],
		      struct ovx_flow_error *error)
{
	// No record is passed, so nothing is allocated for the rule and nothing is sent to the kernel.
	return priv_flow_process(pmd_of(dev), attr, pattern, actions, error, nullptr, 0);
}

struct ovx_flow *tap_flow_create(struct ovx_eth_dev *dev, const struct ovx_flow_attr *attr,
				 const struct ovx_flow_item pattern[], const struct ovx_flow_action actions[],
				 struct ovx_flow_error *error)
{
	struct tap_port_private *pmd = pmd_of(dev);
	if (pmd->tap_ifindex == 0) {
		refuse(error, EOPNOTSUPP, OVX_FLOW_ERROR_TYPE_HANDLE, nullptr, "can't create rule, ifindex not found");
		return nullptr;
	}
	// Group 15 is shared with the driver's own rules, hence its separate limit. A null attr is let
	// through here and left to flow_check_rule.
	if (attr != nullptr && attr->group == TAP_FLOW_GROUP_MAX && attr->priority > TAP_FLOW_USER_PRIORITY_MAX_G15) {
		refuse(error, EOPNOTSUPP, OVX_FLOW_ERROR_TYPE_ATTR_PRIORITY, nullptr, "priority value too big");
		return nullptr;
	}
	struct tap_flow_rule *rule = new_rule();
	if (rule == nullptr) {
		refuse(error, ENOMEM, OVX_FLOW_ERROR_TYPE_HANDLE, nullptr, "cannot allocate memory for ovx_flow");
		return nullptr;
	}
	start_request(rule, pmd->tap_ifindex, CREATE_EXCL);
	if (priv_flow_process(pmd, attr, pattern, actions, error, rule, 0) < 0) {
		ovx_free(rule);
		return nullptr;
	}
	if (nl_send(pmd->nl_sock, &rule->msg.nh) < 0) {
		refuse(error, EOPNOTSUPP, OVX_FLOW_ERROR_TYPE_HANDLE, nullptr, "couldn't send request to kernel");
		ovx_free(rule);
		return nullptr;
	}
	if (nl_recv_ack(pmd->nl_sock) < 0) {
		TAP_LOG(ERR, "Kernel refused TC filter rule creation (%d): %s\n", errno,
			strerror(errno));
		refuse(error, EEXIST, OVX_FLOW_ERROR_TYPE_HANDLE, nullptr,
		       "overlapping rules or Kernel too old for flower support");
		ovx_free(rule);
		return nullptr;
	}
	// On the list before the remote part is tried, because the rollback below goes through
	// destroy_rule, which unlinks the rule.
	LIST_INSERT_HEAD(&pmd->rules, rule, next);
	if (pmd->remote_ifindex == 0)
		return reinterpret_cast<struct ovx_flow *>(rule);

	// The duplicate matches the same pattern on the remote interface and redirects that traffic to
	// the tap, where the rule above then acts on it. It is on no list and can be reached only
	// through remote_rule.
	struct tap_flow_rule *dup = new_rule();
	const char *failure = nullptr;
	if (dup == nullptr) {
		failure = "cannot allocate memory for ovx_flow";
	} else {
		start_request(dup, pmd->remote_ifindex, CREATE_EXCL);
		// The action list is left out, since the redirect takes its place; the error record is
		// filled once, further down.
		if (priv_flow_process(pmd, attr, pattern, nullptr, nullptr, dup, TCA_EGRESS_REDIR) < 0) {
			failure = "ovx flow rule validation failed";
		} else if (nl_send(pmd->nl_sock, &dup->msg.nh) < 0) {
			failure = "Failure sending nl request";
		} else if (nl_recv_ack(pmd->nl_sock) < 0) {
			TAP_LOG(ERR, "Kernel refused TC filter rule creation (%d): %s\n",
				errno, strerror(errno));
			failure = "overlapping rules or Kernel too old for flower support";
		}
	}
	if (failure != nullptr) {
		ovx_free(dup);
		// remote_rule is still null here, so destroy_rule removes just the local filter and does
		// not free the duplicate a second time.
		destroy_rule(pmd, rule, nullptr);
		refuse(error, ENOMEM, OVX_FLOW_ERROR_TYPE_HANDLE, nullptr, failure);
		return nullptr;
	}
	rule->remote_rule = dup;
	return reinterpret_cast<struct ovx_flow *>(rule);
}

int tap_flow_destroy(struct ovx_eth_dev *dev, struct ovx_flow *flow, struct ovx_flow_error *error)
{
	struct tap_port_private *pmd = pmd_of(dev);
	auto *target = reinterpret_cast<struct tap_flow_rule *>(flow);
	/* Only a rule of this port's own list may be unlinked and freed. */
	struct tap_flow_rule *r;
	// The handle is only compared, not dereferenced, until it is found on the list; a stale handle
	// or one from another port ends in EINVAL.
	LIST_FOREACH(r, &pmd->rules, next)
		if (r == target)
			return destroy_rule(pmd, r, error);
	return refuse(error, EINVAL, OVX_FLOW_ERROR_TYPE_HANDLE, flow, "unknown flow rule");
}

int tap_flow_flush(struct ovx_eth_dev *dev, struct ovx_flow_error *error)
{
	struct tap_port_private *pmd = pmd_of(dev);
	while (!LIST_EMPTY(&pmd->rules)) {
		// The record is freed even when this fails, so calling flush again continues with the
		// remaining rules.
		int r = destroy_rule(pmd, LIST_FIRST(&pmd->rules), error);
		if (r < 0)
			return r;
	}
	return 0;
}

namespace {

/* The implicit rules a port has with isolation on (only the isolate rule)
 * or off (it again, then the remote's); false at the first refused. */
bool create_isolation_rules(struct tap_port_private *pmd, bool isolated)
{
	// The action, drop or pass, follows pmd->isolated, which tap_flow_isolate sets before it calls
	// this.
	if (tap_flow_implicit_create(pmd, TAP_IMPLICIT_ISOLATE) < 0)
		return false;
	if (isolated || pmd->remote_ifindex == 0)
		return true;
	/* Isolation kept the TX mirror: a second one would copy every frame
	 * to the remote twice. */
	if (!has_implicit(pmd, TAP_IMPLICIT_TX) && tap_flow_implicit_create(pmd, TAP_IMPLICIT_TX) < 0)
		return false;
	if (tap_flow_implicit_create(pmd, TAP_IMPLICIT_LOCAL_MAC) < 0 ||
	    tap_flow_implicit_create(pmd, TAP_IMPLICIT_BROADCAST) < 0 ||
	    tap_flow_implicit_create(pmd, TAP_IMPLICIT_IPV6_MCAST) < 0)
		return false;
	// Promiscuous and all-multicast rules are rebuilt from the port's current modes, as switching
	// isolation on removed them.
	if (pmd->port->data->promiscuous && tap_flow_implicit_create(pmd, TAP_IMPLICIT_PROMISC) < 0)
		return false;
	if (pmd->port->data->all_multicast && tap_flow_implicit_create(pmd, TAP_IMPLICIT_ALLMULTI) < 0)
		return false;
	return true;
}

} // namespace

int tap_flow_isolate(struct ovx_eth_dev *dev, int set, struct ovx_flow_error *error)
{
	struct tap_port_private *pmd = pmd_of(dev);
	// Set before any rule is built, because the isolate rule takes its action from it.
	pmd->isolated = set ? 1 : 0;
	if (set) {
		/* The remote's implicit rules go; the tap's own (TX, isolate)
		 * stay, wherever they sit in the list. */
		struct tap_flow_rule *r = LIST_FIRST(&pmd->implicit_rules), *nx;
		// The successor is fetched before destroy_rule frees the current record.
		for (; r != nullptr; r = nx) {
			nx = LIST_NEXT(r, next);
			if (uint32_t(r->msg.t.tcm_ifindex) != pmd->tap_ifindex && destroy_rule(pmd, r, nullptr) < 0)
				return -EOPNOTSUPP;
		}
	}
	if (create_isolation_rules(pmd, set != 0))
		return 0;
	pmd->isolated = 0;
	return refuse(error, EOPNOTSUPP, OVX_FLOW_ERROR_TYPE_UNSPECIFIED, nullptr, "TC rule creation failed");
}

// Filled by position; the null entry marks an operation this driver does not offer.
static const struct ovx_flow_ops tap_flow_ops = {
	tap_flow_validate, tap_flow_create, tap_flow_destroy, tap_flow_flush, nullptr, tap_flow_isolate,
};

int tap_dev_filter_ctrl(struct ovx_eth_dev *dev, enum ovx_filter_type filter_type,
			enum ovx_filter_op filter_op, void *arg)
{
	if (filter_type == OVX_ETH_FILTER_GENERIC) {
		// arg must point to a pointer to the operations table, which receives the address of the
		// static table above; the caller does not own it.
		if (filter_op != OVX_ETH_FILTER_GET || arg == nullptr)
			return -EINVAL;
		*static_cast<const struct ovx_flow_ops **>(arg) = &tap_flow_ops;
		return 0;
	}
	TAP_LOG(ERR, "%p: filter type (%d) not supported\n", static_cast<void *>(dev),
		int(filter_type));
	return -EINVAL;
}
