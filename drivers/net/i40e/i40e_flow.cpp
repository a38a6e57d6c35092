/*
 * Generic flow rules of the 40 GbE PF (i40e_flow.h): a rule's pattern,
 * without its VOID items, is looked up in the table of supported item
 * sequences; the row's parser turns it into an ethertype filter, a
 * flow-director rule or a tunnel filter, which create then adds.
 *
 * The parse result is one program-wide scratch record (validate fills it,
 * create consumes it): rules are not validated or created on two ports at
 * once.
 */
#include <errno.h>
#include <string.h>

#include <vector>

#include "i40e_ethdev.h"
#include "i40e_flow.h"
#include "ovx_byteorder.h"
#include "ovx_ethdev_filter.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_ethdev_legacy_filter.h"
#include "ovx_malloc.h"

namespace ovx::i40e {

namespace {

using T = ovx_flow_item_type;
using E = ovx_flow_error_type;
constexpr uint32_t FILTER_ETHERTYPE = OVX_ETH_FILTER_ETHERTYPE, FILTER_TUNNEL = OVX_ETH_FILTER_TUNNEL,
		   FILTER_FDIR = OVX_ETH_FILTER_FDIR;
// parse_fdir refuses a rule when the port's fdir_conf holds a different mode.
constexpr uint32_t I40E_FDIR_MODE_PERFECT = 2;
constexpr uint16_t ETHER_TYPE_IPV4_ = 0x0800, ETHER_TYPE_IPV6_ = 0x86DD, ETHER_TYPE_ARP_ = 0x0806,
		   ETHER_TYPE_LLDP_ = 0x88CC, NVGRE_PROTOCOL = 0x6558, NVGRE_FLAGS = 0x2000;
constexpr uint8_t IPPROTO_FRAGMENT_ = 44;
/* Input-set bits a rule's masks select (those of the input-set tables). */
constexpr uint64_t INSET_LAST_ETHER_TYPE = 1ull << 48, INSET_VLAN_INNER = 0x8, INSET_IPV4_SRC = 0x100,
		   INSET_IPV4_DST = 0x200, INSET_IPV4_TOS = 0x10000, INSET_IPV4_PROTO = 0x20000,
		   INSET_IPV4_TTL = 0x40000, INSET_IPV6_SRC = 0x400, INSET_IPV6_DST = 0x800,
		   INSET_IPV6_TC = 0x80000, INSET_IPV6_NEXT_HDR = 0x200000, INSET_IPV6_HOP_LIMIT = 0x400000,
		   INSET_SRC_PORT = 0x1000, INSET_DST_PORT = 0x2000, INSET_SCTP_VT = 0x4000;
// These bits add up in i40e_tunnel_conf::filter_type as overlay_common and parse_overlay meet the
// matching items, and overlay_filter_type_ok then decides whether the sum is allowed.
constexpr uint16_t FILTER_OMAC = 0x01, FILTER_TENID = 0x04, FILTER_IMAC = 0x08, FILTER_IVLAN = 0x10;
// The classifier types whose input-set flag flush_fdir clears, both ends included.
constexpr uint8_t FIRST_PCTYPE = 31, LAST_PCTYPE = 63;

/* What the last successful parser produced. */
union cons_filter_u {
	ovx_eth_ethertype_filter ethertype_filter;
	i40e_fdir_rule fdir_filter;
	i40e_tunnel_conf consistent_tunnel_filter;
};
// The three members share storage, so what one parser leaves behind is garbage to another.
// i40e_flow_validate zeroes the union once per call. The flow-director and tunnel parsers also
// reset their own member, because a refused earlier row may have written to the same bytes.
cons_filter_u cons_filter;
// Says which member of cons_filter is live. A parser sets it near its end, after items, actions
// and attributes have passed. It means something only after i40e_flow_validate has returned 0.
uint32_t cons_filter_type;

// Takes a positive errno code, which is why callers holding a negative driver result pass -ret.
// The parsers return its result directly as their own.
int fail(ovx_flow_error *error, int code, E type, const void *cause, const char *msg)
{
	return ovx_flow_error_set(error, code, type, cause, msg);
}
int item_error(ovx_flow_error *e, const void *cause, const char *msg)
{
	return fail(e, EINVAL, OVX_FLOW_ERROR_TYPE_ITEM, cause, msg);
}
int action_error(ovx_flow_error *e, const void *cause, const char *msg)
{
	return fail(e, EINVAL, OVX_FLOW_ERROR_TYPE_ACTION, cause, msg);
}

// True for n == 0 as well. The parsers use it for fields compared as bytes, such as MAC and IPv6
// addresses, where a full mask means that the field must match exactly.
bool all_ones(const uint8_t *p, size_t n)
{
	for (size_t i = 0; i < n; i++)
		if (p[i] != 0xFF)
			return false;
	return true;
}
bool all_zero(const void *v, size_t n)
{
	const auto *p = static_cast<const uint8_t *>(v);
	for (size_t i = 0; i < n; i++)
		if (p[i] != 0)
			return false;
	return true;
}

i40e_adapter *adapter_of_dev(ovx_eth_dev *dev)
{
	return static_cast<i40e_adapter *>(dev->data->dev_private);
}

// The argument itself can be the result: the parsers pass the start of the list for the first
// action and a + 1 for each one after it.
const ovx_flow_action *next_action(const ovx_flow_action *a)
{
	return ethdev::flow_next_action(a);
}

// Only a plain ingress rule passes, with priority 0 and group 0. The parsers call it last, so a
// bad item or action is reported before a bad attribute.
int parse_attr(const ovx_flow_attr *attr, ovx_flow_error *e)
{
	if (!attr->ingress)
		return fail(e, EINVAL, OVX_FLOW_ERROR_TYPE_ATTR_INGRESS, attr, "Only support ingress.");
	if (attr->egress)
		return fail(e, EINVAL, OVX_FLOW_ERROR_TYPE_ATTR_EGRESS, attr, "Not support egress.");
	if (attr->priority)
		return fail(e, EINVAL, OVX_FLOW_ERROR_TYPE_ATTR_PRIORITY, attr, "Not support priority.");
	if (attr->group)
		return fail(e, EINVAL, OVX_FLOW_ERROR_TYPE_ATTR_GROUP, attr, "Not support group.");
	return 0;
}

/* ---- the ethertype parser ---- */

uint16_t outer_tpid(ovx_eth_dev *dev)
{
	i40e_hw *hw = &adapter_of_dev(dev)->hw;
	// Which of the tag control registers holds the outer tag type depends on whether VLAN extend
	// is on for the port.
	const unsigned idx = dev->data->conf.rxmode.hw_vlan_extend ? 2 : 3;
	uint64_t v = 0;
	if (i40e_aq_debug_read_register(hw, I40E_GL_SWT_L2TAGCTRL(idx), &v, nullptr) != 0)
		return 0;
	return uint16_t(v >> I40E_GL_SWT_L2TAGCTRL_ETHERTYPE_SHIFT);
}

// Relies on i40e_flow_validate having zeroed the union: the flags are changed bit by bit and the
// queue is left alone for a drop rule. Its row comes first for a lone ETH item, and whatever it
// refuses is offered to parse_fdir next.
int parse_ethertype(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item *pattern,
		    const ovx_flow_action *actions, ovx_flow_error *e, cons_filter_u *out)
{
	ovx_eth_ethertype_filter &f = out->ethertype_filter;
	for (const ovx_flow_item *it = ethdev::flow_next_item(pattern); it->type != OVX_FLOW_ITEM_TYPE_END;
	     it = ethdev::flow_next_item(it + 1)) {
		if (it->last != nullptr)
			return item_error(e, it, "Not support range");
		if (it->type != OVX_FLOW_ITEM_TYPE_ETH)
			continue;
		const auto *spec = static_cast<const ovx_flow_item_eth *>(it->spec);
		const auto *mask = static_cast<const ovx_flow_item_eth *>(it->mask);
		if (spec == nullptr || mask == nullptr)
			return item_error(e, it, "NULL ETH spec/mask");
		// The source address cannot be matched, and the destination is matched whole or not at
		// all. A destination mask of ff:ff:ff:00:00:00 is therefore refused.
		if (!all_zero(&mask->src, 6) || (!all_zero(&mask->dst, 6) && !all_ones(mask->dst.addr_bytes, 6)))
			return item_error(e, it, "Invalid MAC_addr mask");
		if (mask->type != 0xFFFF)
			return item_error(e, it, "Invalid ethertype mask");
		// Without the MAC flag the filter matches on the ethertype alone.
		if (all_ones(mask->dst.addr_bytes, 6)) {
			f.mac_addr = spec->dst;
			f.flags |= OVX_ETHTYPE_FLAGS_MAC;
		} else {
			f.flags &= uint16_t(~OVX_ETHTYPE_FLAGS_MAC);
		}
		// Kept in CPU order here, while fdir_eth keeps the network-order value.
		f.ether_type = ovx_be_to_cpu_16(spec->type);
		// outer_tpid stands last so that its register read is skipped when one of the constants
		// already refuses the type.
		if (f.ether_type == ETHER_TYPE_IPV4_ || f.ether_type == ETHER_TYPE_IPV6_ ||
		    f.ether_type == ETHER_TYPE_LLDP_ || f.ether_type == outer_tpid(dev))
			return item_error(e, it, "Unsupported ether_type in control packet filter.");
	}
	// Exactly one action is accepted, QUEUE or DROP, followed by END.
	const ovx_flow_action *a = next_action(actions);
	if (a->type == OVX_FLOW_ACTION_TYPE_QUEUE) {
		const auto *q = static_cast<const ovx_flow_action_queue *>(a->conf);
		if (q == nullptr || q->index >= dev->data->nb_rx_queues)
			return action_error(e, a, "Invalid queue ID for ethertype_filter.");
		f.queue = q->index;
	} else if (a->type == OVX_FLOW_ACTION_TYPE_DROP) {
		f.flags |= OVX_ETHTYPE_FLAGS_DROP;
	} else {
		return action_error(e, a, "Not supported action.");
	}
	a = next_action(a + 1);
	if (a->type != OVX_FLOW_ACTION_TYPE_END)
		return action_error(e, a, "Not supported action.");
	const int ret = parse_attr(attr, e);
	if (ret != 0)
		return ret;
	cons_filter_type = FILTER_ETHERTYPE;
	return 0;
}

/* ---- the flow-director parser ---- */

struct fdir_parse {
	ovx_eth_dev *dev;
	i40e_pf *pf;
	i40e_fdir_rule *rule;
	ovx_flow_error *e;
	// One bit for each field whose mask is all ones. The rule may carry values for other fields
	// too; these bits record which ones were selected.
	uint64_t inset = 0;
	// Each header item overwrites it, so the innermost outer-packet header wins: ETH, IPV4, UDP
	// ends with the IPv4 UDP type. fdir_customized replaces it for GTP.
	uint8_t pctype = 0;
	// The layer of the last header seen. RAW offsets count from it, and it selects the group of
	// flex_set entries and pit registers that fdir_raw and fdir_flex use.
	unsigned layer = I40E_FLXPLD_L2;
	// Lets fdir_ipv4 and fdir_ipv6 tell the outer header from the inner one, as both arrive as the
	// same item types.
	bool outer_ip_seen = false;
	bool ipv6 = false;
	int gtp = 0; /* the GTP item type, 0 without */
	// Set by fdir_inner_ip and read by fdir_customized to choose between the GTP-U classifier
	// types.
	bool inner_v4 = false, inner_v6 = false;
	/* The RAW items: their fields (in words) and bytes. */
	i40e_flex_field raw[I40E_MAX_FLXPLD_FIED] = {};
	// raw_bytes counts pattern bytes stored so far, while raw_prev_end is the packet position, in
	// words from the layer's start, where the previous RAW item ended.
	unsigned nb_raw = 0, raw_bytes = 0, raw_prev_end = 0;
	// True once a RAW field has been found equal to the one already programmed for this layer, in
	// which case fdir_flex leaves the pits alone.
	bool raw_matches_stored = false;
	uint8_t flex_mask[I40E_FDIR_MAX_FLEX_LEN] = {};
};

// An ETH item without both spec and mask is a placeholder: it sets the L2 type and layer but
// selects no field. Neither MAC address can be matched by a flow-director rule.
int fdir_eth(fdir_parse &p, const ovx_flow_item *it)
{
	p.pctype = I40E_FILTER_PCTYPE_L2_PAYLOAD;
	p.layer = I40E_FLXPLD_L2;
	const auto *spec = static_cast<const ovx_flow_item_eth *>(it->spec);
	const auto *mask = static_cast<const ovx_flow_item_eth *>(it->mask);
	if (spec == nullptr || mask == nullptr)
		return 0;
	if (!all_zero(&mask->src, 6) || !all_zero(&mask->dst, 6))
		return item_error(p.e, it, "Invalid MAC_addr mask.");
	if (mask->type == 0xFFFF) {
		// The value stays in network order, as it came in the item.
		p.inset |= INSET_LAST_ETHER_TYPE;
		p.rule->input.flow.ether_type = spec->type;
	}
	const uint16_t type = ovx_be_to_cpu_16(spec->type);
	// IP and ARP packets are refused as an ethertype match here. ARP is the difference from
	// parse_ethertype, which accepts it and refuses LLDP instead.
	if (type == ETHER_TYPE_IPV4_ || type == ETHER_TYPE_IPV6_ || type == ETHER_TYPE_ARP_ ||
	    type == outer_tpid(p.dev))
		return item_error(p.e, it, "Unsupported ether_type.");
	return 0;
}

int fdir_vlan(fdir_parse &p, const ovx_flow_item *it)
{
	p.pctype = I40E_FILTER_PCTYPE_L2_PAYLOAD;
	p.layer = I40E_FLXPLD_L2;
	const auto *spec = static_cast<const ovx_flow_item_vlan *>(it->spec);
	const auto *mask = static_cast<const ovx_flow_item_vlan *>(it->mask);
	// Only a full tag mask selects the tag. The value is stored in network order.
	if (spec != nullptr && mask != nullptr && mask->tci == 0xFFFF) {
		p.inset |= INSET_VLAN_INNER;
		p.rule->input.flow_ext.vlan_tci = spec->tci;
	}
	return 0;
}

/* A second IP item: the inner header of a GTP-U rule, neither match value nor mask. */
int fdir_inner_ip(fdir_parse &p, const ovx_flow_item *it, bool v6)
{
	if (it->spec != nullptr || it->mask != nullptr)
		return item_error(p.e, it, v6 ? "Invalid inner IPv6 mask" : "Invalid inner IPv4 mask.");
	// In the supported sequences a second IP item appears only behind GTPU. The rule records that
	// an inner header exists and its version; fdir_customized then picks the matching classifier
	// type.
	p.rule->input.flow_ext.inner_ip = 1;
	p.rule->input.flow_ext.iip_type = v6 ? 1 : 0;
	(v6 ? p.inner_v6 : p.inner_v4) = true;
	return 0;
}

// Handles the outer header, and hands a second IP item to fdir_inner_ip. The type set here,
// NONF_IPV4_OTHER, stands unless the spec asks for fragments or a transport item follows.
int fdir_ipv4(fdir_parse &p, const ovx_flow_item *it)
{
	if (p.outer_ip_seen)
		return fdir_inner_ip(p, it, false);
	p.outer_ip_seen = true;
	p.ipv6 = false;
	p.layer = I40E_FLXPLD_L3;
	p.pctype = I40E_FILTER_PCTYPE_NONF_IPV4_OTHER;
	const auto *spec = static_cast<const ovx_flow_item_ipv4 *>(it->spec);
	const auto *mask = static_cast<const ovx_flow_item_ipv4 *>(it->mask);
	if (spec == nullptr || mask == nullptr)
		return 0;
	const ovx_flow_ipv4_hdr &m = mask->hdr;
	// The hardware input set has no bits for these fields here, so a mask on one of them is an
	// error rather than being dropped.
	if (m.version_ihl || m.total_length || m.packet_id || m.fragment_offset || m.hdr_checksum)
		return item_error(p.e, it, "Invalid IPv4 mask.");
	// All ones reads the same in either byte order, so the masks are compared without conversion.
	// The address and the other fields count as selected only when fully masked.
	if (m.src_addr == 0xFFFFFFFF)
		p.inset |= INSET_IPV4_SRC;
	if (m.dst_addr == 0xFFFFFFFF)
		p.inset |= INSET_IPV4_DST;
	if (m.type_of_service == 0xFF)
		p.inset |= INSET_IPV4_TOS;
	if (m.time_to_live == 0xFF)
		p.inset |= INSET_IPV4_TTL;
	if (m.next_proto_id == 0xFF)
		p.inset |= INSET_IPV4_PROTO;
	// 0x3FFF covers the more-fragments bit (0x2000) and the 13-bit offset. A spec of 0x2000
	// therefore selects the fragment type, while 0x4000, don't-fragment alone, does not. The
	// fragment field chooses the type and is never matched as a value.
	if (ovx_be_to_cpu_16(spec->hdr.fragment_offset) & 0x3FFF)
		p.pctype = I40E_FILTER_PCTYPE_FRAG_IPV4;
	i40e_fdir_ipv4 &ip = p.rule->input.flow.l4v4.ip;
	// Copied whatever the masks say; the bits in p.inset tell which of the values were selected.
	ip.proto = spec->hdr.next_proto_id;
	ip.tos = spec->hdr.type_of_service;
	ip.ttl = spec->hdr.time_to_live;
	ip.src_ip = spec->hdr.src_addr;
	ip.dst_ip = spec->hdr.dst_addr;
	return 0;
}

// The IPv6 twin of fdir_ipv4, with the same treatment of a second IP item. Setting p.ipv6 makes a
// later fdir_l4 choose the IPv6 types and store its ports in l4v6.
int fdir_ipv6(fdir_parse &p, const ovx_flow_item *it)
{
	if (p.outer_ip_seen)
		return fdir_inner_ip(p, it, true);
	p.outer_ip_seen = true;
	p.ipv6 = true;
	p.layer = I40E_FLXPLD_L3;
	p.pctype = I40E_FILTER_PCTYPE_NONF_IPV6_OTHER;
	const auto *spec = static_cast<const ovx_flow_item_ipv6 *>(it->spec);
	const auto *mask = static_cast<const ovx_flow_item_ipv6 *>(it->mask);
	if (spec == nullptr || mask == nullptr)
		return 0;
	const ovx_flow_ipv6_hdr &m = mask->hdr;
	if (m.payload_len)
		return item_error(p.e, it, "Invalid IPv6 mask");
	if (all_ones(m.src_addr, 16))
		p.inset |= INSET_IPV6_SRC;
	if (all_ones(m.dst_addr, 16))
		p.inset |= INSET_IPV6_DST;
	// The first word holds version (4 bits), traffic class (8) and flow label (20). Shifting by 20
	// drops the label and the AND drops the version: 0x0FF00000 gives 0xFF.
	const uint32_t tc_mask = (ovx_be_to_cpu_32(m.vtc_flow) >> 20) & 0xFF;
	if (tc_mask == 0xFF)
		p.inset |= INSET_IPV6_TC;
	if (m.proto == 0xFF)
		p.inset |= INSET_IPV6_NEXT_HDR;
	if (m.hop_limits == 0xFF)
		p.inset |= INSET_IPV6_HOP_LIMIT;
	// A next header of 44 announces the fragment extension header, so the rule gets the fragment
	// type.
	if (spec->hdr.proto == IPPROTO_FRAGMENT_)
		p.pctype = I40E_FILTER_PCTYPE_FRAG_IPV6;
	i40e_fdir_ipv6 &ip = p.rule->input.flow.l4v6.ip;
	// The cast to 8 bits removes the version: 0x6AB00000 shifted by 20 is 0x6AB, which becomes
	// traffic class 0xAB.
	ip.tc = uint8_t(ovx_be_to_cpu_32(spec->hdr.vtc_flow) >> 20);
	ip.proto = spec->hdr.proto;
	ip.hop_limits = spec->hdr.hop_limits;
	memcpy(ip.src_ip, spec->hdr.src_addr, 16);
	memcpy(ip.dst_ip, spec->hdr.dst_addr, 16);
	return 0;
}

/* UDP, TCP and SCTP: the ports (and tag) with their masks. */
int fdir_l4(fdir_parse &p, const ovx_flow_item *it)
{
	p.layer = I40E_FLXPLD_L4;
	uint16_t sp = 0, dp = 0, spm = 0, dpm = 0;
	uint32_t tag = 0, tagm = 0;
	bool bad = false;
	const char *msg = "Invalid UDP mask";
	if (it->type == OVX_FLOW_ITEM_TYPE_UDP) {
		p.pctype = p.ipv6 ? I40E_FILTER_PCTYPE_NONF_IPV6_UDP : I40E_FILTER_PCTYPE_NONF_IPV4_UDP;
		const auto *s = static_cast<const ovx_flow_item_udp *>(it->spec);
		const auto *m = static_cast<const ovx_flow_item_udp *>(it->mask);
		if (s == nullptr || m == nullptr)
			return 0;
		// Only the ports can be matched for UDP. Any mask bit on another header field makes the
		// item invalid, and the TCP and SCTP branches follow the same rule, SCTP adding its
		// verification tag.
		bad = m->hdr.dgram_len || m->hdr.dgram_cksum;
		sp = s->hdr.src_port, dp = s->hdr.dst_port, spm = m->hdr.src_port, dpm = m->hdr.dst_port;
	} else if (it->type == OVX_FLOW_ITEM_TYPE_TCP) {
		p.pctype = p.ipv6 ? I40E_FILTER_PCTYPE_NONF_IPV6_TCP : I40E_FILTER_PCTYPE_NONF_IPV4_TCP;
		const auto *s = static_cast<const ovx_flow_item_tcp *>(it->spec);
		const auto *m = static_cast<const ovx_flow_item_tcp *>(it->mask);
		if (s == nullptr || m == nullptr)
			return 0;
		bad = m->hdr.sent_seq || m->hdr.recv_ack || m->hdr.data_off || m->hdr.tcp_flags || m->hdr.rx_win ||
		      m->hdr.cksum || m->hdr.tcp_urp;
		msg = "Invalid TCP mask";
		sp = s->hdr.src_port, dp = s->hdr.dst_port, spm = m->hdr.src_port, dpm = m->hdr.dst_port;
	} else {
		p.pctype = p.ipv6 ? I40E_FILTER_PCTYPE_NONF_IPV6_SCTP : I40E_FILTER_PCTYPE_NONF_IPV4_SCTP;
		const auto *s = static_cast<const ovx_flow_item_sctp *>(it->spec);
		const auto *m = static_cast<const ovx_flow_item_sctp *>(it->mask);
		if (s == nullptr || m == nullptr)
			return 0;
		bad = m->hdr.cksum != 0;
		msg = "Invalid SCTP mask";
		sp = s->hdr.src_port, dp = s->hdr.dst_port, spm = m->hdr.src_port, dpm = m->hdr.dst_port;
		tag = s->hdr.tag, tagm = m->hdr.tag;
	}
	if (bad)
		return item_error(p.e, it, msg);
	// Full masks only, in either byte order. tagm stays 0 for UDP and TCP, so INSET_SCTP_VT can
	// come from an SCTP item alone.
	if (spm == 0xFFFF)
		p.inset |= INSET_SRC_PORT;
	if (dpm == 0xFFFF)
		p.inset |= INSET_DST_PORT;
	if (tagm == 0xFFFFFFFF)
		p.inset |= INSET_SCTP_VT;
	// p.ipv6 was set by the outer IP item, which stands before the transport item in each
	// supported sequence.
	if (p.ipv6) {
		p.rule->input.flow.l4v6.src_port = sp;
		p.rule->input.flow.l4v6.dst_port = dp;
		p.rule->input.flow.l4v6.verify_tag = tag;
	} else {
		p.rule->input.flow.l4v4.src_port = sp;
		p.rule->input.flow.l4v4.dst_port = dp;
		p.rule->input.flow.l4v4.verify_tag = tag;
	}
	return 0;
}

// Turns one RAW item into a field of the flexible payload: where to read in the packet, how many
// words, and where to put them in the flex bytes. Its position depends on the RAW items before it,
// so they must be handled in pattern order.
int fdir_raw(fdir_parse &p, const ovx_flow_item *it)
{
	const auto *spec = static_cast<const ovx_flow_item_raw *>(it->spec);
	const auto *mask = static_cast<const ovx_flow_item_raw *>(it->mask);
	if (spec == nullptr || mask == nullptr)
		return item_error(p.e, it, "NULL RAW spec/mask");
	// Flexible payload needs device-wide setup, which is not available when several drivers share
	// the device.
	if (p.pf->support_multi_driver)
		return fail(p.e, ENOTSUP, OVX_FLOW_ERROR_TYPE_ITEM, it, "Unsupported flexible payload.");
	// Offsets count from the end of the previous RAW item, or from the layer's start for the first
	// one. The hardware works in 16-bit words, hence the even offset.
	if (!spec->relative)
		return item_error(p.e, it, "Relative should be 1.");
	if (spec->offset % 2)
		return item_error(p.e, it, "Offset should be even.");
	if (spec->search || spec->limit)
		return item_error(p.e, it, "search or limit is not supported.");
	// Must come before the cast to unsigned below, which would turn a negative offset into a huge
	// one.
	if (spec->offset < 0)
		return item_error(p.e, it, "Offset should be non-negative.");
	// In words. A first item with offset 4 and length 6 gives src 2 and size 3, ending at word 5.
	// A second with offset 2 and length 4 then gives src 1 + 5 = 6 and size 2.
	const unsigned size = spec->length / 2u, src = unsigned(spec->offset) / 2u + p.raw_prev_end;
	// The first limit also guarantees that src and size fit the uint8_t members of
	// i40e_flex_field; the second keeps the copies below inside flexbytes and flex_mask.
	if (src + size >= 240 || p.raw_bytes + spec->length > I40E_FDIR_MAX_FLEX_LEN)
		return item_error(p.e, it, "Exceeds maxmial payload limit.");
	// The destination is the number of words already stored: 0 for the first item, then 3 after an
	// item of 6 bytes.
	const i40e_flex_field f = {uint8_t(src), uint8_t(size), uint8_t(p.raw_bytes / 2)};
	const unsigned k = p.nb_raw;
	// The port keeps one group of fields per layer, shared by its rules. Once the group is
	// programmed, a RAW item must repeat the stored field at the same index or the rule is
	// refused.
	i40e_flex_field &stored = p.pf->fdir.flex_set[p.layer * I40E_MAX_FLXPLD_FIED + k];
	if (p.pf->fdir.flex_pit_flag[p.layer]) {
		if (stored.src_offset != f.src_offset || stored.size != f.size || stored.dst_offset != f.dst_offset)
			return item_error(p.e, it, "Conflict with the first flexible rule.");
		p.raw_matches_stored = true;
	}
	// The table of supported patterns allows at most three RAW items, and this index relies on
	// that bound.
	p.raw[k] = f;
	p.nb_raw++;
	// Pattern bytes and mask bytes are packed one item after the other at the same position, so
	// byte i of flex_mask always covers byte i of flexbytes.
	memcpy(p.rule->input.flow_ext.flexbytes + p.raw_bytes, spec->pattern, spec->length);
	memcpy(p.flex_mask + p.raw_bytes, mask->pattern, spec->length);
	p.raw_bytes += spec->length;
	// Moves on by the gap as well as the field: in the example above from 0 to 5, then to 8.
	p.raw_prev_end += unsigned(spec->offset + spec->length) / 2u;
	return 0;
}

int fdir_vf(fdir_parse &p, const ovx_flow_item *it)
{
	/* A VF item must say which VF (refused without a match value). */
	const auto *spec = static_cast<const ovx_flow_item_vf *>(it->spec);
	if (spec == nullptr)
		return item_error(p.e, it, "NULL VF spec.");
	// Also changes how the actions are checked: fdir_actions measures the queue index against the
	// VF's queue count when this is set. That is why the items are parsed before the actions.
	p.rule->input.flow_ext.is_vf = 1;
	p.rule->input.flow_ext.dst_id = uint16_t(spec->id);
	if (p.rule->input.flow_ext.dst_id >= p.pf->vf_num)
		return item_error(p.e, it, "Invalid VF ID for FDIR.");
	return 0;
}

// GTP rules are accepted only when gtp_support is set on the port. The tunnel endpoint id is the
// one field that can be matched, and it needs a full mask.
int fdir_gtp(fdir_parse &p, const ovx_flow_item *it)
{
	if (!p.pf->fdir.gtp_support)
		return item_error(p.e, it, "Unsupported protocol");
	const auto *spec = static_cast<const ovx_flow_item_gtp *>(it->spec);
	const auto *mask = static_cast<const ovx_flow_item_gtp *>(it->mask);
	p.layer = I40E_FLXPLD_L4;
	if (spec == nullptr || mask == nullptr)
		return 0;
	if (mask->v_pt_rsv_flags || mask->msg_type || mask->msg_len || mask->teid != 0xFFFFFFFF)
		return item_error(p.e, it, "Invalid GTP mask");
	p.rule->input.flow.gtp.teid = spec->teid;
	p.rule->input.flow_ext.customized_pctype = 1;
	// A nonzero p.gtp sends parse_fdir to fdir_customized in place of the input-set and flex
	// steps.
	p.gtp = it->type;
	return 0;
}

// Walks the pattern in order and stops at the first error. The order matters, since each handler
// builds on the layer, IP version and RAW position left by those before it.
int fdir_items(fdir_parse &p, const ovx_flow_item *pattern)
{
	for (const ovx_flow_item *it = ethdev::flow_next_item(pattern); it->type != OVX_FLOW_ITEM_TYPE_END;
	     it = ethdev::flow_next_item(it + 1)) {
		// No parser supports ranges, so an item with a last value is refused before its handler
		// runs.
		if (it->last != nullptr)
			return item_error(p.e, it, "Not support range");
		int ret = 0;
		switch (it->type) {
		case OVX_FLOW_ITEM_TYPE_ETH:
			ret = fdir_eth(p, it);
			break;
		case OVX_FLOW_ITEM_TYPE_VLAN:
			ret = fdir_vlan(p, it);
			break;
		case OVX_FLOW_ITEM_TYPE_IPV4:
			ret = fdir_ipv4(p, it);
			break;
		case OVX_FLOW_ITEM_TYPE_IPV6:
			ret = fdir_ipv6(p, it);
			break;
		case OVX_FLOW_ITEM_TYPE_UDP:
		case OVX_FLOW_ITEM_TYPE_TCP:
		case OVX_FLOW_ITEM_TYPE_SCTP:
			ret = fdir_l4(p, it);
			break;
		case OVX_FLOW_ITEM_TYPE_RAW:
			ret = fdir_raw(p, it);
			break;
		case OVX_FLOW_ITEM_TYPE_VF:
			ret = fdir_vf(p, it);
			break;
		case OVX_FLOW_ITEM_TYPE_GTPC:
		case OVX_FLOW_ITEM_TYPE_GTPU:
			ret = fdir_gtp(p, it);
			break;
		default:
			break;
		}
		if (ret != 0)
			return ret;
	}
	return 0;
}

/* Step 11: the pctype's input set, fixed by its first rule. */
int fdir_input_set(fdir_parse &p, const ovx_flow_item *pattern)
{
	i40e_pf *pf = p.pf;
	i40e_hw *hw = &pf->adapter->hw;
	// Checked before anything is written, so an impossible combination of fields leaves registers
	// and records untouched.
	if (i40e_validate_input_set(p.pctype, OVX_ETH_FILTER_FDIR, p.inset) != 0) {
		PMD_DRV_LOG(ERR, "Invalid input set\n");
		return item_error(p.e, pattern, "Invalid pattern mask.");
	}
	// Example: after a rule on the IPv4 UDP destination port, one on source and destination port
	// of the same type is refused, while a second destination-port rule passes without new writes.
	if (pf->fdir.inset_flag[p.pctype]) {
		if (pf->fdir_input_set[p.pctype] != p.inset)
			return item_error(p.e, pattern, "Conflict with the first rule's input set.");
		return 0;
	}
	// Some fields need an extra mask register. n is how many of the two are in use, and a negative
	// n means that the set cannot be expressed.
	uint32_t mask[2] = {};
	const int n = i40e_generate_inset_mask_reg(p.inset, mask, 2);
	if (n < 0)
		return item_error(p.e, pattern, "Invalid pattern mask.");
	// The register image is 64 bits wide: index 0 takes the low half, index 1 the high half.
	const uint64_t image = i40e_translate_input_set_reg(hw->mac.mac_type, p.inset);
	i40e_check_write_reg(hw, I40E_PRTQF_FD_INSET(p.pctype, 0), uint32_t(image));
	i40e_check_write_reg(hw, I40E_PRTQF_FD_INSET(p.pctype, 1), uint32_t(image >> 32));
	// Unused mask registers are written as 0, so that no mask from earlier use stays active. The
	// status read after the loop pushes the posted writes out to the device.
	for (int i = 0; i < 2; i++)
		i40e_check_write_global_reg(hw, I40E_GLQF_FD_MSK(i, p.pctype), i < n ? mask[i] : 0);
	(void)rd32(hw, I40E_GLGEN_STAT);
	// Recorded only after the registers are written, because a set flag makes later rules skip the
	// writes.
	pf->fdir_input_set[p.pctype] = p.inset;
	pf->fdir.inset_flag[p.pctype] = 1;
	return 0;
}

/* Steps 12 and 13: the flex mask and the layer's pits. */
int fdir_flex(fdir_parse &p, const ovx_flow_item *pattern)
{
	i40e_pf *pf = p.pf;
	i40e_hw *hw = &pf->adapter->hw;
	i40e_flex_mask_rec rec;
	if (i40e_flex_mask_build(p.flex_mask, &rec) != 0)
		return item_error(p.e, pattern, "Exceed maximal number of bitmasks");
	// Remembers that the mask registers still need writing; the flag is raised only after that
	// write at the end.
	bool new_mask = false;
	if (pf->fdir.flex_mask_flag[p.pctype]) {
		if (memcmp(&pf->fdir.flex_mask[p.pctype], &rec, sizeof(rec)) != 0)
			return item_error(p.e, pattern, "Conflict with the first flexible rule");
	} else {
		pf->fdir.flex_mask[p.pctype] = rec;
		new_mask = true;
	}
	if (!p.raw_matches_stored) {
		// Index of the layer's first entry, the same in flex_set and in the pit registers.
		const unsigned base = p.layer * I40E_MAX_FLXPLD_FIED;
		unsigned next = 0;
		for (unsigned k = 0; k < p.nb_raw; k++) {
			const i40e_flex_field &f = p.raw[k];
			pf->fdir.flex_set[base + k] = f;
			// One register packs source word, size and destination. The stored dst_offset starts
			// at 0, and the 50 is added only for the register.
			i40e_write_rx_ctl(hw, I40E_PRTQF_FLX_PIT(base + k),
					  f.src_offset | uint32_t(f.size) << I40E_PRTQF_FLX_PIT_FSIZE_SHIFT |
						  uint32_t(f.dst_offset + 50) << I40E_PRTQF_FLX_PIT_DEST_OFF_SHIFT);
			next = f.src_offset + f.size;
		}
		// Pits without a field get a one-word entry whose source continues after the last field in
		// use. With fields ending at word 8, the first spare pit starts at 8 and the next at 9, so
		// the sources keep rising.
		for (unsigned k = p.nb_raw; k < I40E_MAX_FLXPLD_FIED; k++)
			i40e_write_rx_ctl(hw, I40E_PRTQF_FLX_PIT(base + k),
					  next++ | 1u << I40E_PRTQF_FLX_PIT_FSIZE_SHIFT | 63u << I40E_PRTQF_FLX_PIT_DEST_OFF_SHIFT);
		pf->fdir.flex_pit_flag[p.layer] = 1;
	}
	if (new_mask) {
		i40e_flex_mask_write(pf, p.pctype, &rec);
		pf->fdir.flex_mask_flag[p.pctype] = 1;
	}
	return 0;
}

// Accepts one of QUEUE, DROP or PASSTHRU, then at most one MARK or FLAG, then END. It needs the
// finished items, because is_vf decides which queue limit applies.
int fdir_actions(fdir_parse &p, const ovx_flow_action *actions)
{
	i40e_fdir_rule &r = *p.rule;
	const ovx_flow_action *a = next_action(actions);
	switch (a->type) {
	case OVX_FLOW_ACTION_TYPE_QUEUE: {
		const auto *q = static_cast<const ovx_flow_action_queue *>(a->conf);
		// A queue index for a VF rule counts within that VF, so the port's own number of receive
		// queues does not apply.
		const unsigned limit = r.input.flow_ext.is_vf ? p.pf->vf_nb_qps : p.dev->data->nb_rx_queues;
		if (q == nullptr || q->index >= limit)
			return action_error(p.e, a, "Invalid queue ID for FDIR.");
		r.action.rx_queue = q->index;
		r.action.behavior = I40E_FDIR_ACCEPT;
		break;
	}
	case OVX_FLOW_ACTION_TYPE_DROP:
		r.action.behavior = I40E_FDIR_REJECT;
		break;
	case OVX_FLOW_ACTION_TYPE_PASSTHRU:
		r.action.behavior = I40E_FDIR_PASSTHRU;
		break;
	default:
		return action_error(p.e, a, "Invalid action.");
	}
	a = next_action(a + 1);
	// MARK makes the hardware report the rule's id, taken from soft_id; FLAG asks for no id.
	// Without either, report_status keeps the value from the rule's reset.
	if (a->type == OVX_FLOW_ACTION_TYPE_MARK || a->type == OVX_FLOW_ACTION_TYPE_FLAG) {
		if (a->type == OVX_FLOW_ACTION_TYPE_MARK) {
			const auto *m = static_cast<const ovx_flow_action_mark *>(a->conf);
			if (m == nullptr)
				return action_error(p.e, a, "Invalid action.");
			r.action.report_status = I40E_FDIR_REPORT_ID;
			r.soft_id = m->id;
		} else {
			r.action.report_status = I40E_FDIR_NO_REPORT_STATUS;
		}
		a = next_action(a + 1);
	}
	if (a->type != OVX_FLOW_ACTION_TYPE_END)
		return action_error(p.e, a, "Invalid action.");
	return 0;
}

/* Step 10: a customised (GTP) rule's classifier type. */
int fdir_customized(fdir_parse &p, const ovx_flow_item *pattern)
{
	// GTP-C has a single type whatever follows. GTP-U has three, told apart by the inner header:
	// ETH, IPV4, UDP, GTPU, IPV6 picks the one for an inner IPv6 packet.
	const unsigned index = p.gtp == OVX_FLOW_ITEM_TYPE_GTPC ? I40E_CUSTOMIZED_GTPC
			       : p.inner_v4			   ? I40E_CUSTOMIZED_GTPU_IPV4
			       : p.inner_v6			   ? I40E_CUSTOMIZED_GTPU_IPV6
								   : I40E_CUSTOMIZED_GTPU;
	const i40e_customized_pctype &c = p.pf->fdir.customized_pctype[index];
	// The entry counts only if it is marked valid and has a nonzero type; otherwise the device has
	// no classifier type for this packet.
	if (!c.valid || c.pctype == 0)
		return item_error(p.e, pattern, "Unsupported pctype");
	p.pctype = c.pctype;
	return 0;
}

// Runs in a fixed order: items, then classifier type or input set, then flexible payload, then
// actions and attribute. Each step uses what the earlier ones left in p, and the first error ends
// the parse.
int parse_fdir(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item *pattern,
	       const ovx_flow_action *actions, ovx_flow_error *e, cons_filter_u *out)
{
	// Clears what a refused parse_ethertype row may have written into the same storage.
	out->fdir_filter = i40e_fdir_rule{};
	fdir_parse p;
	p.dev = dev;
	p.pf = &adapter_of_dev(dev)->pf;
	p.rule = &out->fdir_filter;
	p.e = e;
	int ret = fdir_items(p, pattern);
	if (ret == 0 && p.gtp != 0)
		ret = fdir_customized(p, pattern);
	else if (ret == 0 && p.pctype != 0)
		ret = fdir_input_set(p, pattern);
	if (ret == 0 && p.gtp == 0)
		ret = fdir_flex(p, pattern);
	if (ret != 0)
		return ret;
	// Stored only now, since fdir_customized may have replaced the type the items chose.
	p.rule->input.pctype = p.pctype;
	ret = fdir_actions(p, actions);
	if (ret == 0)
		ret = parse_attr(attr, e);
	if (ret != 0)
		return ret;
	cons_filter_type = FILTER_FDIR;
	// The port's mode is checked last, so a rule with its own mistakes reports those first. A
	// failure here still lets i40e_flow_validate try later rows with the same sequence.
	if (dev->data->conf.fdir_conf.mode != I40E_FDIR_MODE_PERFECT)
		return fail(e, ENOTSUP, OVX_FLOW_ERROR_TYPE_UNSPECIFIED, nullptr, "Check the mode in fdir_conf.");
	return 0;
}

/* ---- tunnel parsers ---- */

int tunnel_actions(ovx_eth_dev *dev, const ovx_flow_action *actions, ovx_flow_error *e, i40e_tunnel_conf *f)
{
	i40e_pf *pf = &adapter_of_dev(dev)->pf;
	const ovx_flow_action *a = next_action(actions);
	if (a->type != OVX_FLOW_ACTION_TYPE_PF && a->type != OVX_FLOW_ACTION_TYPE_VF)
		return action_error(e, a, "Not supported action.");
	if (a->type == OVX_FLOW_ACTION_TYPE_VF) {
		const auto *vf = static_cast<const ovx_flow_action_vf *>(a->conf);
		// With no VFs configured vf_num is 0, so every VF id is refused.
		if (vf == nullptr || vf->id >= pf->vf_num)
			return action_error(e, a, "Invalid VF ID for tunnel filter");
		f->is_to_vf = 1;
		f->vf_id = uint16_t(vf->id);
	}
	a = next_action(a + 1);
	if (a->type == OVX_FLOW_ACTION_TYPE_QUEUE) {
		const auto *q = static_cast<const ovx_flow_action_queue *>(a->conf);
		const unsigned limit = f->is_to_vf ? pf->vf_nb_qps : dev->data->nb_rx_queues;
		if (q == nullptr || q->index >= limit)
			return action_error(e, a, "Invalid queue ID for tunnel filter");
		f->queue_id = q->index;
		a = next_action(a + 1);
	}
	if (a->type != OVX_FLOW_ACTION_TYPE_END)
		return action_error(e, a, "Not supported action.");
	return 0;
}

/* The end of every tunnel parser: actions, attribute, filter type. */
int tunnel_finish(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_action *actions, ovx_flow_error *e,
		  i40e_tunnel_conf *f, int ret)
{
	if (ret == 0)
		ret = tunnel_actions(dev, actions, e, f);
	if (ret == 0)
		ret = parse_attr(attr, e);
	if (ret == 0)
		cons_filter_type = FILTER_TUNNEL;
	return ret;
}

/* The Ethernet, VLAN and IP items VXLAN and NVGRE share. */
int overlay_common(const ovx_flow_item *it, bool inner, ovx_flow_error *e, i40e_tunnel_conf *f)
{
	switch (it->type) {
	case OVX_FLOW_ITEM_TYPE_ETH: {
		const auto *spec = static_cast<const ovx_flow_item_eth *>(it->spec);
		const auto *mask = static_cast<const ovx_flow_item_eth *>(it->mask);
		// Either both or neither: an ETH item without them is a placeholder and adds no bit.
		if ((spec == nullptr) != (mask == nullptr))
			return item_error(e, it, "Invalid ether spec/mask");
		if (spec == nullptr)
			return 0;
		// A tunnel filter can match the destination MAC only, and only as a whole.
		if (!all_ones(mask->dst.addr_bytes, 6) || !all_zero(&mask->src, 6) || mask->type != 0)
			return item_error(e, it, "Invalid ether spec/mask");
		memcpy(inner ? f->inner_mac : f->outer_mac, spec->dst.addr_bytes, 6);
		f->filter_type |= inner ? FILTER_IMAC : FILTER_OMAC;
		return 0;
	}
	case OVX_FLOW_ITEM_TYPE_VLAN: {
		const auto *spec = static_cast<const ovx_flow_item_vlan *>(it->spec);
		const auto *mask = static_cast<const ovx_flow_item_vlan *>(it->mask);
		if (spec == nullptr || mask == nullptr)
			return item_error(e, it, "Invalid vlan item");
		// Keeps the 12-bit VLAN id and drops the priority bits: a tag of 0x2064 gives 0x064, VLAN
		// 100.
		if (mask->tci == 0xFFFF)
			f->inner_vlan = uint16_t(ovx_be_to_cpu_16(spec->tci) & 0xFFF);
		f->filter_type |= FILTER_IVLAN;
		return 0;
	}
	case OVX_FLOW_ITEM_TYPE_IPV4:
	case OVX_FLOW_ITEM_TYPE_IPV6:
		// The version picks the filter's ip_type; the addresses cannot be matched, so spec and
		// mask must be absent.
		f->ip_type = it->type == OVX_FLOW_ITEM_TYPE_IPV4 ? 0 : 1;
		if (it->spec != nullptr || it->mask != nullptr)
			return item_error(e, it, it->type == OVX_FLOW_ITEM_TYPE_IPV4 ? "Invalid IPv4 item" : "Invalid IPv6 item");
		return 0;
	case OVX_FLOW_ITEM_TYPE_UDP:
		if (it->spec != nullptr || it->mask != nullptr)
			return item_error(e, it, "Invalid UDP item");
		return 0;
	default:
		return 0;
	}
}

// Joins three network-order bytes: 12 34 56 becomes 0x123456.
uint32_t vni_of(const uint8_t *b)
{
	return uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
}

// Every allowed combination contains the inner MAC. Inner MAC with tenant id (0x0C) passes, while
// a tenant id alone (0x04) or both MACs without a tenant id (0x09) is refused.
bool overlay_filter_type_ok(uint16_t t)
{
	return t == FILTER_IMAC || t == (FILTER_IMAC | FILTER_TENID) || t == (FILTER_IMAC | FILTER_TENID | FILTER_OMAC) ||
	       t == (FILTER_IMAC | FILTER_IVLAN) || t == (FILTER_IMAC | FILTER_IVLAN | FILTER_TENID);
}

/* VXLAN and NVGRE: the overlay item's tenant id, then the common items. */
int parse_overlay(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item *pattern,
		  const ovx_flow_action *actions, ovx_flow_error *e, cons_filter_u *out, bool nvgre)
{
	i40e_tunnel_conf &f = out->consistent_tunnel_filter;
	f = i40e_tunnel_conf{};
	bool inner = false;
	int ret = 0;
	for (const ovx_flow_item *it = ethdev::flow_next_item(pattern); ret == 0 && it->type != OVX_FLOW_ITEM_TYPE_END;
	     it = ethdev::flow_next_item(it + 1)) {
		if (it->last != nullptr)
			return item_error(e, it, "Not support range");
		if (it->type != OVX_FLOW_ITEM_TYPE_VXLAN && it->type != OVX_FLOW_ITEM_TYPE_NVGRE) {
			// An error ends the loop through its condition and is returned right after it.
			ret = overlay_common(it, inner, e, &f);
			continue;
		}
		// Set even when the item carries no tenant id, because the items behind it belong to the
		// inner packet either way.
		inner = true;
		const char *item_msg = nvgre ? "Invalid NVGRE item" : "Invalid VXLAN item";
		if ((it->spec == nullptr) != (it->mask == nullptr))
			return item_error(e, it, item_msg);
		if (it->spec == nullptr)
			continue;
		if (!nvgre) {
			const auto *s = static_cast<const ovx_flow_item_vxlan *>(it->spec);
			const auto *m = static_cast<const ovx_flow_item_vxlan *>(it->mask);
			if (!all_ones(m->vni, 3))
				return item_error(e, it, "Invalid VNI mask");
			f.tenant_id = vni_of(s->vni);
		} else {
			const auto *s = static_cast<const ovx_flow_item_nvgre *>(it->spec);
			const auto *m = static_cast<const ovx_flow_item_nvgre *>(it->mask);
			if (!all_ones(m->tni, 3))
				return item_error(e, it, "Invalid TNI mask");
			// Flags and protocol may be left out or masked in full. If masked, they must hold the
			// fixed NVGRE values; they are checked here but not stored in the filter.
			const uint16_t fm = m->c_k_s_rsvd0_ver, pm = m->protocol;
			if ((fm != 0 && fm != 0xFFFF) || (pm != 0 && pm != 0xFFFF) ||
			    (fm != 0 && ovx_be_to_cpu_16(s->c_k_s_rsvd0_ver) != NVGRE_FLAGS) ||
			    (pm != 0 && ovx_be_to_cpu_16(s->protocol) != NVGRE_PROTOCOL))
				return item_error(e, it, item_msg);
			f.tenant_id = vni_of(s->tni);
		}
		f.filter_type |= FILTER_TENID;
	}
	if (ret != 0)
		return ret;
	// Possible only once all items are seen, as each may have added a bit. No single item is at
	// fault, so the error names no cause.
	if (!overlay_filter_type_ok(f.filter_type))
		return item_error(e, nullptr, "Invalid filter type");
	f.tunnel_type = nvgre ? OVX_TUNNEL_TYPE_NVGRE : OVX_TUNNEL_TYPE_VXLAN;
	return tunnel_finish(dev, attr, actions, e, &f, 0);
}

int parse_vxlan(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item *pattern,
		const ovx_flow_action *actions, ovx_flow_error *e, cons_filter_u *out)
{
	return parse_overlay(dev, attr, pattern, actions, e, out, false);
}

int parse_nvgre(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item *pattern,
		const ovx_flow_action *actions, ovx_flow_error *e, cons_filter_u *out)
{
	return parse_overlay(dev, attr, pattern, actions, e, out, true);
}

/* An item that must carry neither match value nor mask. */
int bare(const ovx_flow_item *it, ovx_flow_error *e, const char *msg)
{
	return it->spec != nullptr || it->mask != nullptr ? item_error(e, it, msg) : 0;
}

// The MPLS label is the one matched value. The UDP or GRE item in front of it decides the tunnel
// type, and the supported sequences have exactly one of the two.
int parse_mpls(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item *pattern,
	       const ovx_flow_action *actions, ovx_flow_error *e, cons_filter_u *out)
{
	i40e_tunnel_conf &f = out->consistent_tunnel_filter;
	f = i40e_tunnel_conf{};
	bool udp = false;
	for (const ovx_flow_item *it = ethdev::flow_next_item(pattern); it->type != OVX_FLOW_ITEM_TYPE_END;
	     it = ethdev::flow_next_item(it + 1)) {
		if (it->last != nullptr)
			return item_error(e, it, "Not support range");
		int ret = 0;
		switch (it->type) {
		case OVX_FLOW_ITEM_TYPE_ETH:
			ret = bare(it, e, "Invalid ETH item");
			break;
		case OVX_FLOW_ITEM_TYPE_IPV4:
		case OVX_FLOW_ITEM_TYPE_IPV6:
			f.ip_type = it->type == OVX_FLOW_ITEM_TYPE_IPV4 ? 0 : 1;
			ret = bare(it, e, it->type == OVX_FLOW_ITEM_TYPE_IPV4 ? "Invalid IPv4 item" : "Invalid IPv6 item");
			break;
		case OVX_FLOW_ITEM_TYPE_UDP:
			udp = true;
			ret = bare(it, e, "Invalid UDP item");
			break;
		case OVX_FLOW_ITEM_TYPE_GRE:
			ret = bare(it, e, "Invalid GRE item");
			break;
		case OVX_FLOW_ITEM_TYPE_MPLS: {
			const auto *s = static_cast<const ovx_flow_item_mpls *>(it->spec);
			const auto *m = static_cast<const ovx_flow_item_mpls *>(it->mask);
			if (s == nullptr || m == nullptr)
				return item_error(e, it, "Invalid MPLS item");
			// Label (20 bits), traffic class (3) and bottom-of-stack bit (1) share three bytes.
			// The label must be masked in full and the last four bits not at all.
			if (m->label_tc_s[0] != 0xFF || m->label_tc_s[1] != 0xFF || m->label_tc_s[2] != 0xF0)
				return item_error(e, it, "Invalid MPLS label mask");
			// The shift drops those four bits: bytes 00 06 4F join to 0x00064F, which gives label
			// 0x64.
			f.tenant_id = vni_of(s->label_tc_s) >> 4;
			break;
		}
		default:
			break;
		}
		if (ret != 0)
			return ret;
	}
	f.tunnel_type = udp ? I40E_TUNNEL_TYPE_MPLSoUDP : I40E_TUNNEL_TYPE_MPLSoGRE;
	return tunnel_finish(dev, attr, actions, e, &f, 0);
}

// Shares its sequences with parse_fdir, whose rows stand earlier, so it sees a GTP rule only after
// flow director has refused it. A rule with a PF or VF action ends up here, since fdir_actions
// accepts neither.
int parse_gtp(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item *pattern,
	      const ovx_flow_action *actions, ovx_flow_error *e, cons_filter_u *out)
{
	i40e_tunnel_conf &f = out->consistent_tunnel_filter;
	f = i40e_tunnel_conf{};
	if (!adapter_of_dev(dev)->pf.fdir.gtp_support)
		return item_error(e, pattern, "GTP is not supported by default.");
	for (const ovx_flow_item *it = ethdev::flow_next_item(pattern); it->type != OVX_FLOW_ITEM_TYPE_END;
	     it = ethdev::flow_next_item(it + 1)) {
		if (it->last != nullptr)
			return item_error(e, it, "Not support range");
		int ret = 0;
		if (it->type == OVX_FLOW_ITEM_TYPE_ETH) {
			ret = bare(it, e, "Invalid ETH item");
		} else if (it->type == OVX_FLOW_ITEM_TYPE_IPV4) {
			f.ip_type = 0;
			ret = bare(it, e, "Invalid IPv4 item");
		} else if (it->type == OVX_FLOW_ITEM_TYPE_UDP) {
			ret = bare(it, e, "Invalid UDP item");
		} else if (it->type == OVX_FLOW_ITEM_TYPE_GTPC || it->type == OVX_FLOW_ITEM_TYPE_GTPU) {
			const auto *s = static_cast<const ovx_flow_item_gtp *>(it->spec);
			const auto *m = static_cast<const ovx_flow_item_gtp *>(it->mask);
			if (s == nullptr || m == nullptr)
				return item_error(e, it, "Invalid GTP item");
			if (m->v_pt_rsv_flags || m->msg_type || m->msg_len || m->teid != 0xFFFFFFFF)
				return item_error(e, it, "Invalid GTP mask");
			// GTP-C and GTP-U differ only in the tunnel type; both carry the endpoint id as tenant
			// id, in CPU order.
			f.tunnel_type = it->type == OVX_FLOW_ITEM_TYPE_GTPC ? I40E_TUNNEL_TYPE_GTPC : I40E_TUNNEL_TYPE_GTPU;
			f.tenant_id = ovx_be_to_cpu_32(s->teid);
		}
		if (ret != 0)
			return ret;
	}
	return tunnel_finish(dev, attr, actions, e, &f, 0);
}

// Both VLAN tags are collected first and checked together at the end, because the filter needs the
// pair.
int parse_qinq(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item *pattern,
	       const ovx_flow_action *actions, ovx_flow_error *e, cons_filter_u *out)
{
	i40e_tunnel_conf &f = out->consistent_tunnel_filter;
	f = i40e_tunnel_conf{};
	const ovx_flow_item_vlan *vlan_spec[2] = {}, *vlan_mask[2] = {};
	unsigned n = 0;
	for (const ovx_flow_item *it = ethdev::flow_next_item(pattern); it->type != OVX_FLOW_ITEM_TYPE_END;
	     it = ethdev::flow_next_item(it + 1)) {
		if (it->last != nullptr)
			return item_error(e, it, "Not support range");
		if (it->type == OVX_FLOW_ITEM_TYPE_ETH) {
			const int ret = bare(it, e, "Invalid ETH item");
			if (ret != 0)
				return ret;
		} else if (it->type == OVX_FLOW_ITEM_TYPE_VLAN && n < 2) {
			vlan_spec[n] = static_cast<const ovx_flow_item_vlan *>(it->spec);
			vlan_mask[n] = static_cast<const ovx_flow_item_vlan *>(it->mask);
			if (vlan_spec[n] == nullptr || vlan_mask[n] == nullptr)
				return item_error(e, it, "Invalid vlan item");
			n++;
		}
	}
	// The count is tested first, so the masks are read only when both were set.
	if (n != 2 || vlan_mask[0]->tci != 0xFFFF || vlan_mask[1]->tci != 0xFFFF)
		return item_error(e, nullptr, "Invalid filter type");
	// The first VLAN item is the outer tag. The whole 16-bit value is kept, priority bits
	// included, unlike in overlay_common.
	f.outer_vlan = ovx_be_to_cpu_16(vlan_spec[0]->tci);
	f.inner_vlan = ovx_be_to_cpu_16(vlan_spec[1]->tci);
	f.tunnel_type = I40E_TUNNEL_TYPE_QINQ;
	return tunnel_finish(dev, attr, actions, e, &f, 0);
}

/* ---- the table of supported patterns ---- */

using parse_fn = int (*)(ovx_eth_dev *, const ovx_flow_attr *, const ovx_flow_item *, const ovx_flow_action *,
			 ovx_flow_error *, cons_filter_u *);
// One supported sequence and the parser to try on it. Several rows may hold the same sequence with
// different parsers.
struct pattern_row {
	std::vector<T> items; /* END included */
	parse_fn parse;
};

// Row order is part of the behaviour: find_row goes through it from the front and the first parser
// that accepts wins. For a lone ETH that means ethertype before flow director, and for GTP flow
// director before tunnel.
std::vector<pattern_row> build_patterns()
{
	static constexpr T END = OVX_FLOW_ITEM_TYPE_END, ETH = OVX_FLOW_ITEM_TYPE_ETH, VLAN = OVX_FLOW_ITEM_TYPE_VLAN,
		    IPV4 = OVX_FLOW_ITEM_TYPE_IPV4, IPV6 = OVX_FLOW_ITEM_TYPE_IPV6, UDP = OVX_FLOW_ITEM_TYPE_UDP,
		    TCP = OVX_FLOW_ITEM_TYPE_TCP, SCTP = OVX_FLOW_ITEM_TYPE_SCTP, RAW = OVX_FLOW_ITEM_TYPE_RAW,
		    VF = OVX_FLOW_ITEM_TYPE_VF, GTPC = OVX_FLOW_ITEM_TYPE_GTPC, GTPU = OVX_FLOW_ITEM_TYPE_GTPU,
		    VXLAN = OVX_FLOW_ITEM_TYPE_VXLAN, NVGRE = OVX_FLOW_ITEM_TYPE_NVGRE, MPLS = OVX_FLOW_ITEM_TYPE_MPLS,
		    GRE = OVX_FLOW_ITEM_TYPE_GRE;
	std::vector<pattern_row> rows;
	// Appends END itself, so the sequences below leave it out, while the ones looked up by
	// find_row include it.
	auto add = [&rows](std::vector<T> items, parse_fn fn) {
		items.push_back(END);
		rows.push_back({std::move(items), fn});
	};
	add({ETH}, parse_ethertype);
	add({ETH}, parse_fdir);
	// Each IP version takes the plain transport forms and the GTP forms, eight rows apiece.
	for (T ip : {IPV4, IPV6})
		for (const std::vector<T> &tail : std::vector<std::vector<T>>{{}, {UDP}, {TCP}, {SCTP}, {UDP, GTPC},
									    {UDP, GTPU}, {UDP, GTPU, IPV4}, {UDP, GTPU, IPV6}}) {
			std::vector<T> p = {ETH, ip};
			p.insert(p.end(), tail.begin(), tail.end());
			add(p, parse_fdir);
		}
	const std::vector<std::vector<T>> base = {{ETH},	     {ETH, IPV4},	{ETH, IPV4, UDP},
						  {ETH, IPV4, TCP},  {ETH, IPV4, SCTP}, {ETH, IPV6},
						  {ETH, IPV6, UDP},  {ETH, IPV6, TCP},	{ETH, IPV6, SCTP}};
	// The same nine forms with a VLAN item after ETH: ETH, IPV4, UDP becomes ETH, VLAN, IPV4, UDP.
	std::vector<std::vector<T>> vlan = base;
	for (auto &p : vlan)
		p.insert(p.begin() + 1, VLAN);
	// Gives three forms for each one, ending in one, two or three RAW items. This is the bound on
	// RAW items that fdir_raw relies on.
	auto with_raw = [](const std::vector<std::vector<T>> &forms) {
		std::vector<std::vector<T>> out;
		for (const auto &p : forms)
			for (unsigned n = 1; n <= 3; n++) {
				std::vector<T> q = p;
				q.insert(q.end(), n, RAW);
				out.push_back(q);
			}
		return out;
	};
	const auto base_raw = with_raw(base), vlan_raw = with_raw(vlan);
	// 27, 9 and 27 forms. The plain base forms are left out because they were added above.
	const std::vector<const std::vector<std::vector<T>> *> sets = {&base_raw, &vlan, &vlan_raw};
	for (const auto *set : sets)
		for (const auto &p : *set)
			add(p, parse_fdir);
	// Starts at 1, so ETH followed directly by VF is not supported.
	for (size_t i = 1; i < base.size(); i++) {
		std::vector<T> p = base[i];
		p.push_back(VF);
		add(p, parse_fdir);
	}
	// p is a copy here, so adding VF does not change the sets.
	for (const auto *set : sets)
		for (std::vector<T> p : *set) {
			p.push_back(VF);
			add(p, parse_fdir);
		}
	for (T ip : {IPV4, IPV6})
		add({ETH, ip, UDP, VXLAN, ETH}, parse_vxlan);
	for (T ip : {IPV4, IPV6})
		add({ETH, ip, UDP, VXLAN, ETH, VLAN}, parse_vxlan);
	for (T ip : {IPV4, IPV6})
		add({ETH, ip, NVGRE, ETH}, parse_nvgre);
	for (T ip : {IPV4, IPV6})
		add({ETH, ip, NVGRE, ETH, VLAN}, parse_nvgre);
	add({ETH, IPV4, UDP, MPLS}, parse_mpls);
	add({ETH, IPV6, UDP, MPLS}, parse_mpls);
	add({ETH, IPV4, GRE, MPLS}, parse_mpls);
	add({ETH, IPV6, GRE, MPLS}, parse_mpls);
	add({ETH, IPV4, UDP, GTPC}, parse_gtp);
	add({ETH, IPV4, UDP, GTPU}, parse_gtp);
	add({ETH, IPV6, UDP, GTPC}, parse_gtp);
	add({ETH, IPV6, UDP, GTPU}, parse_gtp);
	add({ETH, VLAN, VLAN}, parse_qinq);
	return rows;
}

const std::vector<pattern_row> &i40e_supported_patterns()
{
	// Built at the first call and kept for the life of the program; later calls return the same
	// rows.
	static const std::vector<pattern_row> rows = build_patterns();
	return rows;
}

/* The next row from `from` whose sequence is the pattern's, or -1. */
int find_row(const std::vector<T> &items, size_t from)
{
	const auto &rows = i40e_supported_patterns();
	for (size_t i = from; i < rows.size(); i++)
		if (rows[i].items == items)
			return int(i);
	return -1;
}

// Tries the rows that match the pattern in table order until a parser accepts. On success the
// result stays in cons_filter for i40e_flow_create; if all refuse, the caller gets the last one's
// error.
int i40e_flow_validate(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item pattern[],
		  const ovx_flow_action actions[], ovx_flow_error *e)
{
	if (pattern == nullptr)
		return fail(e, EINVAL, OVX_FLOW_ERROR_TYPE_ITEM_NUM, nullptr, "NULL pattern.");
	if (actions == nullptr)
		return fail(e, EINVAL, OVX_FLOW_ERROR_TYPE_ACTION_NUM, nullptr, "NULL action.");
	if (attr == nullptr)
		return fail(e, EINVAL, OVX_FLOW_ERROR_TYPE_ATTR, nullptr, "NULL attribute.");
	// parse_ethertype counts on this, as it does not reset its own member.
	memset(&cons_filter, 0, sizeof(cons_filter));
	/* The pattern without its VOID items, END included. */
	std::vector<ovx_flow_item> items;
	// original[i] is the caller's item behind items[i]. For ETH, VOID, IPV4, END the copy's entry
	// 1 is IPV4, and original[1] points to the caller's third item.
	std::vector<const ovx_flow_item *> original;
	std::vector<T> types;
	// The pattern has no length, so it must end with END, which is copied before the loop stops.
	for (const ovx_flow_item *it = pattern;; it++) {
		if (it->type == OVX_FLOW_ITEM_TYPE_VOID)
			continue;
		items.push_back(*it);
		original.push_back(it);
		types.push_back(it->type);
		if (it->type == OVX_FLOW_ITEM_TYPE_END)
			break;
	}
	int row = find_row(types, 0);
	if (row < 0)
		return item_error(e, pattern, "Unsupported pattern");
	int ret = 0;
	do {
		ret = i40e_supported_patterns()[size_t(row)].parse(dev, attr, items.data(), actions, e, &cons_filter);
		if (ret == 0)
			return 0;
		row = find_row(types, size_t(row) + 1);
	} while (row >= 0);
	/* The copy goes: a cause inside it names the caller's own item. */
	if (e != nullptr && e->cause >= static_cast<const void *>(items.data()) &&
	    e->cause < static_cast<const void *>(items.data() + items.size())) {
		// Without this the error would point into items, which is freed on return. Causes outside
		// the copy, such as an action or the attribute, are left as they are.
		const size_t at = size_t(static_cast<const ovx_flow_item *>(e->cause) - items.data());
		e->cause = original[at];
	}
	return ret;
}

/* The last record of a filter list: the one just added. */
void *last_rule(i40e_pf *pf, uint32_t type)
{
	if (type == FILTER_TUNNEL)
		return TAILQ_LAST(&pf->tunnel_list, i40e_tunnel_filter_list);
	if (type == FILTER_FDIR)
		return TAILQ_LAST(&pf->fdir.fdir_list, i40e_fdir_filter_list);
	return TAILQ_LAST(&pf->ethertype_list, i40e_ethertype_filter_list);
}

// Validates the rule itself, so the caller need not do so first, and then adds what the parser
// left in cons_filter. The returned handle ties the filter type to the record in that filter's own
// list.
ovx_flow *i40e_flow_create(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item pattern[],
		      const ovx_flow_action actions[], ovx_flow_error *e)
{
	i40e_pf *pf = &adapter_of_dev(dev)->pf;
	// Allocated before anything else, so a lack of memory is noticed while no filter has been
	// added yet.
	auto *flow = static_cast<i40e_flow *>(ovx_zmalloc("i40e_flow", sizeof(i40e_flow), 0));
	if (flow == nullptr) {
		(void)fail(e, ENOMEM, OVX_FLOW_ERROR_TYPE_HANDLE, nullptr, "Failed to allocate memory");
		return nullptr;
	}
	if (i40e_flow_validate(dev, attr, pattern, actions, e) != 0) {
		ovx_free(flow);
		return nullptr;
	}
	int ret = 0;
	switch (cons_filter_type) {
	case FILTER_TUNNEL:
		ret = i40e_dev_consistent_tunnel_filter_set(pf, &cons_filter.consistent_tunnel_filter, true);
		break;
	case FILTER_FDIR:
		ret = i40e_flow_add_del_fdir_filter(dev, &cons_filter.fdir_filter, true);
		break;
	default:
		ret = i40e_ethertype_filter_set(pf, &cons_filter.ethertype_filter, true);
		break;
	}
	if (ret != 0) {
		(void)fail(e, -ret, OVX_FLOW_ERROR_TYPE_HANDLE, nullptr, "Failed to create flow.");
		ovx_free(flow);
		return nullptr;
	}
	// Destroy and flush go by this type to interpret the untyped rule pointer.
	flow->filter_type = cons_filter_type;
	flow->rule = last_rule(pf, cons_filter_type);
	TAILQ_INSERT_TAIL(&pf->fdir.flow_list, flow, node);
	return reinterpret_cast<ovx_flow *>(flow);
}

/* Takes one tunnel filter out of the firmware and the list: 0 or negative. */
int tunnel_remove(i40e_pf *pf, i40e_tunnel_filter *f)
{
	i40e_hw *hw = &pf->adapter->hw;
	uint8_t copy[I40E_CLOUD_ELEM_BIG];
	// Copies the full big size even for a small filter, so element must always have that many
	// bytes.
	memcpy(copy, f->element, sizeof(copy));
	const int ret = f->big ? i40e_aq_remove_cloud_filters_big_buffer(hw, f->seid, copy, 1)
			       : i40e_aq_remove_cloud_filters(hw, f->seid, copy, 1);
	if (ret < 0)
		return -ENOTSUP;
	// The key is copied out so that it does not lie inside the record that the call deletes.
	const i40e_tunnel_key key = f->input;
	return i40e_sw_tunnel_filter_del(pf, &key) == 0 ? 0 : -EINVAL;
}

// Rebuilds the request from the stored record, since the same function adds and removes filters
// and takes the public form.
int ethertype_remove(i40e_pf *pf, const i40e_ethertype_filter *f)
{
	ovx_eth_ethertype_filter filter{};
	memcpy(filter.mac_addr.addr_bytes, f->input.mac_addr, 6);
	filter.ether_type = f->input.ether_type;
	filter.flags = f->flags;
	filter.queue = f->queue;
	return i40e_ethertype_filter_set(pf, &filter, false);
}

int fdir_remove(ovx_eth_dev *dev, const i40e_fdir_filter *f)
{
	// A copy, so that the changes below leave the stored rule alone.
	i40e_fdir_rule r = f->fdir;
	// For a packet template the bytes come from the copy kept with the filter, not from the
	// pointer in the saved rule.
	if (r.input.flow_ext.pkt_template) {
		r.input.flow.raw.packet = f->template_pkt;
		r.input.flow.raw.length = f->template_len;
	}
	return i40e_flow_add_del_fdir_filter(dev, &r, false);
}

// Removes the filter first and the handle only after that has worked, so after a failure the
// handle stays in the list and can be used again.
int i40e_flow_destroy(ovx_eth_dev *dev, ovx_flow *handle, ovx_flow_error *e)
{
	i40e_pf *pf = &adapter_of_dev(dev)->pf;
	auto *flow = reinterpret_cast<i40e_flow *>(handle);
	int ret = 0;
	switch (flow->filter_type) {
	case FILTER_TUNNEL:
		ret = tunnel_remove(pf, static_cast<i40e_tunnel_filter *>(flow->rule));
		break;
	case FILTER_FDIR:
		ret = fdir_remove(dev, static_cast<i40e_fdir_filter *>(flow->rule));
		break;
	case FILTER_ETHERTYPE:
		ret = ethertype_remove(pf, static_cast<i40e_ethertype_filter *>(flow->rule));
		break;
	default:
		PMD_DRV_LOG(WARNING, "Filter type (%d) not supported\n", int(flow->filter_type));
		ret = -EINVAL;
	}
	if (ret != 0)
		return fail(e, -ret, OVX_FLOW_ERROR_TYPE_HANDLE, nullptr, "Failed to destroy flow.");
	TAILQ_REMOVE(&pf->fdir.flow_list, flow, node);
	ovx_free(flow);
	return 0;
}

// Frees only the handles; the filters behind them must already be gone. next is read before the
// free because f's links go with it.
void free_flows_of(i40e_pf *pf, uint32_t type)
{
	for (i40e_flow *f = TAILQ_FIRST(&pf->fdir.flow_list), *next; f != nullptr; f = next) {
		next = TAILQ_NEXT(f, node);
		if (f->filter_type != type)
			continue;
		TAILQ_REMOVE(&pf->fdir.flow_list, f, node);
		ovx_free(f);
	}
}

// Clears the hardware table in one go, then the software records, then the handles. Only with no
// rule left may the input-set flags be dropped, which lets the next rule of each type choose its
// fields anew.
int flush_fdir(ovx_eth_dev *dev)
{
	i40e_pf *pf = &adapter_of_dev(dev)->pf;
	int ret = i40e_fdir_flush(dev);
	if (ret != 0)
		return ret;
	while (i40e_fdir_filter *f = TAILQ_FIRST(&pf->fdir.fdir_list)) {
		// Copied for the same reason as in tunnel_remove.
		const i40e_fdir_key key = f->fdir.input;
		ret = i40e_sw_fdir_filter_del(pf, &key);
		if (ret < 0)
			return ret;
	}
	free_flows_of(pf, FILTER_FDIR);
	for (unsigned p = FIRST_PCTYPE; p <= LAST_PCTYPE; p++)
		pf->fdir.inset_flag[p] = 0;
	return 0;
}

// Works through flow director, ethertype and tunnel filters in that order and stops at the first
// failure, leaving the later kinds in place.
int i40e_flow_flush(ovx_eth_dev *dev, ovx_flow_error *e)
{
	i40e_pf *pf = &adapter_of_dev(dev)->pf;
	int ret = flush_fdir(dev);
	if (ret != 0)
		return fail(e, -ret, OVX_FLOW_ERROR_TYPE_HANDLE, nullptr, "Failed to flush FDIR flows.");
	// Each successful removal takes the head off the list, which ends the loop; an error must
	// return at once, or the same head would be tried forever.
	while (i40e_ethertype_filter *f = TAILQ_FIRST(&pf->ethertype_list))
		if ((ret = ethertype_remove(pf, f)) != 0)
			return fail(e, -ret, OVX_FLOW_ERROR_TYPE_HANDLE, nullptr, "Failed to ethertype flush flows.");
	free_flows_of(pf, FILTER_ETHERTYPE);
	while (i40e_tunnel_filter *f = TAILQ_FIRST(&pf->tunnel_list))
		if ((ret = tunnel_remove(pf, f)) != 0)
			return fail(e, -ret, OVX_FLOW_ERROR_TYPE_HANDLE, nullptr, "Failed to flush tunnel flows.");
	free_flows_of(pf, FILTER_TUNNEL);
	return 0;
}

} // namespace

// Filled by position, so the order must follow the members of ovx_flow_ops. The last two
// operations are not provided.
const ovx_flow_ops i40e_flow_ops = {i40e_flow_validate, i40e_flow_create, i40e_flow_destroy, i40e_flow_flush, nullptr, nullptr};

} // namespace ovx::i40e
