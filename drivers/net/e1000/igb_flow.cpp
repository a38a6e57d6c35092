/*
 * Flow rules on the igb PF: four parsers turn a rule into one of the
 * legacy filters (n-tuple, ethertype, SYN, flex), tried in that order; the
 * rule is remembered so that it can be destroyed and flushed.
 *
 * The rule lists are process-wide and initialised once for the process, so
 * a port initialised after another keeps that port's rules reachable; each
 * list element belongs to the port recorded beside it. Control thread only.
 */
#include <errno.h>
#include <string.h>

#include "igb_filter.h"
#include "igb_flow.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_malloc.h"

namespace ovx::igb {

namespace {

// Largest number of RAW items in one flex rule; a thirteenth is refused before anything is written
// to raws[].
constexpr unsigned IGB_FLEX_RAW_NUM = 12;
// The one nonzero priority a SYN rule may carry. It becomes hig_pri 1, priority 0 becomes hig_pri
// 0, and any other value is refused.
constexpr uint32_t IGB_SYN_HIGH_PRIORITY = 0xFFFFFFFF;
constexpr uint16_t ETHER_TYPE_IPV4 = 0x0800;
constexpr uint16_t ETHER_TYPE_IPV6 = 0x86DD;
// The SYN bit of the TCP flags byte. A SYN rule needs it set in the spec, and its flags mask has
// to be exactly this value.
constexpr uint8_t TCP_SYN_FLAG = 0x02;

/* The handle given to the application: the kind and its list element. */
struct igb_flow {
	// Says which element type rule points to. forget_rule and remove_filter cast by it, so the two
	// fields have to be set as a pair.
	ovx_filter_type filter_type;
	// Element on the list for filter_type, owned by this handle. It stays null until install has
	// remembered the rule, which is how igb_flow_create tells whether a rule was really recorded.
	void *rule;
};

// The four element types share the member names entries and filter_info because remember is a
// template that uses both. They come from ovx_zmalloc and go back through ovx_free with no
// constructor or destructor run, so they must stay plain data.
struct igb_ntuple_filter_ele {
	TAILQ_ENTRY(igb_ntuple_filter_ele) entries;
	ovx_eth_ntuple_filter filter_info;
};
struct igb_ethertype_filter_ele {
	TAILQ_ENTRY(igb_ethertype_filter_ele) entries;
	ovx_eth_ethertype_filter filter_info;
};
struct igb_eth_syn_filter_ele {
	TAILQ_ENTRY(igb_eth_syn_filter_ele) entries;
	ovx_eth_syn_filter filter_info;
};
struct igb_flex_filter_ele {
	TAILQ_ENTRY(igb_flex_filter_ele) entries;
	ovx_eth_flex_filter filter_info;
};
// Ties a handle to the port that made it. Destroy and flush find rules through these records,
// while the four filter lists just hold the elements that the handles point to.
struct igb_flow_mem {
	TAILQ_ENTRY(igb_flow_mem) entries;
	// Owned by this record: destroy and flush free the two together.
	igb_flow *flow;
	ovx_eth_dev *dev;
};

TAILQ_HEAD(igb_ntuple_filter_list, igb_ntuple_filter_ele);
TAILQ_HEAD(igb_ethertype_filter_list, igb_ethertype_filter_ele);
TAILQ_HEAD(igb_syn_filter_list, igb_eth_syn_filter_ele);
TAILQ_HEAD(igb_flex_filter_list, igb_flex_filter_ele);
TAILQ_HEAD(igb_flow_mem_list, igb_flow_mem);

// An empty TAILQ head is not all zero, since its tail pointer refers to its own first field. The
// initialisers therefore have to stay, or the first tail insertion would write through a null
// pointer.
igb_ntuple_filter_list igb_filter_ntuple_list = TAILQ_HEAD_INITIALIZER(igb_filter_ntuple_list);
igb_ethertype_filter_list igb_filter_ethertype_list = TAILQ_HEAD_INITIALIZER(igb_filter_ethertype_list);
igb_syn_filter_list igb_filter_syn_list = TAILQ_HEAD_INITIALIZER(igb_filter_syn_list);
igb_flex_filter_list igb_filter_flex_list = TAILQ_HEAD_INITIALIZER(igb_filter_flex_list);
igb_flow_mem_list igb_flow_list = TAILQ_HEAD_INITIALIZER(igb_flow_list);

// Fills in error with EINVAL and passes on the setter's result, so a parser can refuse a rule in
// one return statement. Callers take any nonzero value as a refusal.
int flow_error(ovx_flow_error *error, ovx_flow_error_type type, const void *cause, const char *msg)
{
	return ovx_flow_error_set(error, EINVAL, type, cause, msg);
}

// True when none of the n bytes is set, and so also for n == 0. The parsers use it to show that a
// mask asks for no comparison.
bool all_zero(const void *p, size_t n)
{
	const auto *b = static_cast<const uint8_t *>(p);
	for (size_t i = 0; i < n; i++)
		if (b[i] != 0)
			return false;
	return true;
}

/* What the checks every parser makes say when they fail. */
constexpr ethdev::flow_rule_messages checks = {
	.null_pattern = "NULL pattern.",
	.null_actions = "NULL action.",
	.null_attr = "NULL attribute.",
	.not_ingress = "Only support ingress.",
	.egress = "Not support egress.",
	.range = "Not supported last point for range",
};

/* The one accepted action followed by the end; its configuration. */
const ovx_flow_action *single_action(const ovx_flow_action *actions, bool drop_too, ovx_flow_error *error)
{
	// Returns null once error has been filled in. The result of flow_error is dropped here, so
	// each caller returns -EINVAL itself.
	const ovx_flow_action *act = ethdev::flow_next_action(actions);
	if (act->type != OVX_FLOW_ACTION_TYPE_QUEUE && !(drop_too && act->type == OVX_FLOW_ACTION_TYPE_DROP)) {
		flow_error(error, OVX_FLOW_ERROR_TYPE_ACTION, act, "Not supported action.");
		return nullptr;
	}
	// The search resumes at act + 1, past the accepted action. Anything but the end there is
	// refused, so a rule with two queue actions fails.
	const ovx_flow_action *end = ethdev::flow_next_action(act + 1);
	if (end->type != OVX_FLOW_ACTION_TYPE_END) {
		flow_error(error, OVX_FLOW_ERROR_TYPE_ACTION, end, "Not supported action.");
		return nullptr;
	}
	return act;
}

// Valid for a QUEUE action alone, as conf is read as a queue configuration. The ethertype parser,
// which also takes DROP, checks the type before calling this.
uint16_t queue_of(const ovx_flow_action *act)
{
	return static_cast<const ovx_flow_action_queue *>(act->conf)->index;
}

// Despite the name, this gates the ethertype and SYN parsers as well as the n-tuple one.
bool is_ntuple_type(const e1000_hw *hw)
{
	return igb_caps(hw).filters;
}

// Flex rules are gated by the 2-tuple capability, so a MAC without 2-tuple filters gets -ENOTSUP
// for them.
bool is_flex_type(const e1000_hw *hw)
{
	return igb_caps(hw).filter_2tuple;
}

// An exclusive limit: the parsers refuse queue >= this value. The flex parser does not use it and
// has its own inclusive limit.
uint16_t max_queue(const e1000_hw *hw)
{
	return igb_caps(hw).filter_max_queue;
}

/* ---- n-tuple --------------------------------------------------------------------------- */

template <typename Hdr> void take_ports(ovx_eth_ntuple_filter *f, const Hdr &spec, const Hdr &mask)
{
	// Works for the TCP, UDP and SCTP headers because they name their port fields alike. Values
	// and masks are copied as they stand, with no byte swap.
	f->dst_port = spec.dst_port;
	f->src_port = spec.src_port;
	f->dst_port_mask = mask.dst_port;
	f->src_port_mask = mask.src_port;
}

// Adds the ports, and for TCP the flags, to a filter that already holds the IPv4 fields. A mask on
// any other header field is refused, because the filter has no place for it and the rule would
// match more than was asked.
int ntuple_l4(const ovx_flow_item *item, ovx_eth_ntuple_filter *f, ovx_flow_error *error)
{
	static const char bad[] = "Not supported by ntuple filter";
	// An L4 item without spec or mask sets no port condition. The port masks keep the zero they
	// got when the caller cleared the filter.
	if (item->spec == nullptr || item->mask == nullptr)
		return 0;
	switch (item->type) {
	case OVX_FLOW_ITEM_TYPE_TCP: {
		const auto *s = static_cast<const ovx_flow_item_tcp *>(item->spec);
		const auto *m = static_cast<const ovx_flow_item_tcp *>(item->mask);
		if (m->hdr.sent_seq || m->hdr.recv_ack || m->hdr.data_off || m->hdr.rx_win || m->hdr.cksum ||
		    m->hdr.tcp_urp)
			return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, bad);
		// The flags are compared as a whole byte or not at all. Mask 0xFF stores the value and
		// sets the flag bit, mask 0 leaves both alone, and a partial mask such as 0x02 is refused
		// here, which leaves such a rule for the SYN parser.
		if (m->hdr.tcp_flags == 0xFF) {
			f->flags |= OVX_NTUPLE_FLAGS_TCP_FLAG;
			f->tcp_flags = s->hdr.tcp_flags;
		} else if (m->hdr.tcp_flags != 0) {
			return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, bad);
		}
		take_ports(f, s->hdr, m->hdr);
		return 0;
	}
	case OVX_FLOW_ITEM_TYPE_UDP: {
		const auto *s = static_cast<const ovx_flow_item_udp *>(item->spec);
		const auto *m = static_cast<const ovx_flow_item_udp *>(item->mask);
		if (m->hdr.dgram_len || m->hdr.dgram_cksum)
			return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, bad);
		take_ports(f, s->hdr, m->hdr);
		return 0;
	}
	// Reached for SCTP alone, since the caller has already limited the item to TCP, UDP or SCTP.
	default: {
		const auto *s = static_cast<const ovx_flow_item_sctp *>(item->spec);
		const auto *m = static_cast<const ovx_flow_item_sctp *>(item->mask);
		if (m->hdr.tag || m->hdr.cksum)
			return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, bad);
		take_ports(f, s->hdr, m->hdr);
		return 0;
	}
	}
}

// Accepts the pattern [ETH] IPV4 TCP|UDP|SCTP END with one QUEUE action. Fields are written to f
// as the items are read, so a refusal halfway leaves f partly filled; igb_parse_ntuple_filter
// clears it then.
int cons_parse_ntuple_filter(const ovx_flow_attr *attr, const ovx_flow_item *pattern,
			     const ovx_flow_action *actions, ovx_eth_ntuple_filter *f, ovx_flow_error *error)
{
	static const char bad[] = "Not supported by ntuple filter";
	int ret = ethdev::flow_check_rule(checks, attr, pattern, actions, error);
	if (ret != 0)
		return ret;
	const ovx_flow_item *item = ethdev::flow_next_item(pattern);
	if (item->type != OVX_FLOW_ITEM_TYPE_ETH && item->type != OVX_FLOW_ITEM_TYPE_IPV4)
		return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, bad);
	if (item->type == OVX_FLOW_ITEM_TYPE_ETH) {
		if ((ret = ethdev::flow_check_no_range(checks, item, error)) != 0)
			return ret;
		// The ETH item may only mark the layer. An address or type in it could not be carried by
		// an n-tuple filter, so a spec or a mask alone is enough to refuse the rule.
		if (item->spec != nullptr || item->mask != nullptr)
			return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, bad);
		item = ethdev::flow_next_item(item + 1);
		if (item->type != OVX_FLOW_ITEM_TYPE_IPV4)
			return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, bad);
	}
	if ((ret = ethdev::flow_check_no_range(checks, item, error)) != 0)
		return ret;
	// Unlike the L4 item, the IPv4 item needs both spec and mask. This is also what makes a SYN
	// rule with an empty IPv4 item fall through to the later parsers.
	if (item->spec == nullptr || item->mask == nullptr)
		return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, "Invalid ntuple mask");
	const auto *ip_spec = static_cast<const ovx_flow_item_ipv4 *>(item->spec);
	const auto *ip_mask = static_cast<const ovx_flow_item_ipv4 *>(item->mask);
	const ovx_flow_ipv4_hdr &im = ip_mask->hdr;
	// Only the two addresses and the protocol can be compared, so a mask on any other IPv4 field
	// is refused instead of being ignored.
	if (im.version_ihl || im.type_of_service || im.total_length || im.packet_id || im.fragment_offset ||
	    im.time_to_live || im.hdr_checksum)
		return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, bad);
	f->dst_ip = ip_spec->hdr.dst_addr;
	f->src_ip = ip_spec->hdr.src_addr;
	f->dst_ip_mask = im.dst_addr;
	f->src_ip_mask = im.src_addr;
	// The protocol to match comes from the IPv4 header, not from the type of the L4 item that
	// follows.
	f->proto = ip_spec->hdr.next_proto_id;
	f->proto_mask = im.next_proto_id;

	item = ethdev::flow_next_item(item + 1);
	if (item->type != OVX_FLOW_ITEM_TYPE_TCP && item->type != OVX_FLOW_ITEM_TYPE_UDP &&
	    item->type != OVX_FLOW_ITEM_TYPE_SCTP)
		return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, bad);
	if ((ret = ethdev::flow_check_no_range(checks, item, error)) != 0)
		return ret;
	if ((ret = ntuple_l4(item, f, error)) != 0)
		return ret;
	item = ethdev::flow_next_item(item + 1);
	if (item->type != OVX_FLOW_ITEM_TYPE_END)
		return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, bad);

	const ovx_flow_action *act = single_action(actions, false, error);
	if (act == nullptr)
		return -EINVAL;
	f->queue = queue_of(act);
	if ((ret = ethdev::flow_check_ingress(checks, attr, error)) != 0)
		return ret;
	// Checked before the narrowing below: 65536 would otherwise turn into priority 0 and be
	// accepted. The narrower limit of 7 is applied by igb_parse_ntuple_filter.
	if (attr->priority > 0xFFFF)
		return flow_error(error, OVX_FLOW_ERROR_TYPE_ATTR_PRIORITY, attr, "Error priority.");
	f->priority = uint16_t(attr->priority);
	return 0;
}

} // namespace

// Runs the general parser, then applies what this MAC can do: 5-tuple filters on the 82576,
// 2-tuple filters elsewhere. A result of 0 means f can be handed to igb_add_del_ntuple_filter; on
// any failure past the capability test f is all zero.
int igb_parse_ntuple_filter(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item *pattern,
			    const ovx_flow_action *actions, ovx_eth_ntuple_filter *f, ovx_flow_error *error)
{
	const e1000_hw *hw = hw_of(dev);
	if (!is_ntuple_type(hw))
		return -ENOTSUP;
	*f = {};
	int ret = cons_parse_ntuple_filter(attr, pattern, actions, f, error);
	if (ret == 0 && f->priority > E1000_MAX_FILTER_PRIORITY)
		ret = flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, nullptr, "Priority not supported by ntuple filter");
	if (ret == 0) {
		// Saved first because flags is overwritten below with the tuple kind, which would lose the
		// request to compare the TCP flags.
		const uint16_t tcp = f->flags & OVX_NTUPLE_FLAGS_TCP_FLAG;
		if (hw->mac.type == e1000_82576) {
			if (f->queue >= max_queue(hw))
				ret = flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, nullptr,
						 "queue number not supported by ntuple filter");
			f->flags = OVX_5TUPLE_FLAGS | tcp;
		} else if (f->src_ip_mask || f->dst_ip_mask || f->src_port_mask) {
			// A 2-tuple filter holds the destination port and the protocol, so a mask on either
			// address or on the source port cannot be honoured.
			ret = flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, nullptr,
					 "only two tuple are supported by this filter");
		} else {
			if (f->queue >= max_queue(hw))
				ret = flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, nullptr,
						 "queue number not supported by ntuple filter");
			f->flags = OVX_2TUPLE_FLAGS | tcp;
		}
	}
	// Removes whatever the general parser or the branches above had already written, so a refused
	// rule leaves no half-filled filter.
	if (ret != 0)
		*f = {};
	return ret;
}

namespace {

/* ---- ethertype ----------------------------------------------------------------------- */

int cons_parse_ethertype_filter(const ovx_flow_attr *attr, const ovx_flow_item *pattern,
				const ovx_flow_action *actions, ovx_eth_ethertype_filter *f, ovx_flow_error *error)
{
	// Accepts the pattern ETH END with one QUEUE or DROP action. It understands more than the port
	// supports: a destination address and DROP are turned into flags here, and
	// igb_parse_ethertype_filter then refuses them with a message of their own.
	int ret = ethdev::flow_check_rule(checks, attr, pattern, actions, error);
	if (ret != 0)
		return ret;
	const ovx_flow_item *item = ethdev::flow_next_item(pattern);
	if (item->type != OVX_FLOW_ITEM_TYPE_ETH)
		return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, "Not supported by ethertype filter");
	if ((ret = ethdev::flow_check_no_range(checks, item, error)) != 0)
		return ret;
	if (item->spec == nullptr || item->mask == nullptr)
		return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, "Not supported by ethertype filter");
	const auto *s = static_cast<const ovx_flow_item_eth *>(item->spec);
	const auto *m = static_cast<const ovx_flow_item_eth *>(item->mask);
	static const uint8_t ones[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
	const bool dst_all = memcmp(m->dst.addr_bytes, ones, 6) == 0;
	// The source address may not be compared, and the destination mask must be all ones or all
	// zero. A prefix mask such as FF:FF:FF:00:00:00 is refused.
	if (!all_zero(m->src.addr_bytes, 6) || (!dst_all && !all_zero(m->dst.addr_bytes, 6)))
		return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, "Invalid ether address mask");
	// The type has to be compared in full, as the filter holds one exact value and no mask for it.
	if (m->type != 0xFFFF)
		return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, "Invalid ethertype mask");
	if (dst_all) {
		f->mac_addr = s->dst;
		f->flags |= OVX_ETHTYPE_FLAGS_MAC;
	}
	// The item holds the type in network order and the filter in host order. ARP, bytes 08 06,
	// reads as 0x0608 on a little-endian host and becomes 0x0806. The swap has to come before the
	// IPv4/IPv6 test, whose constants are in host order.
	f->ether_type = __builtin_bswap16(s->type);
	item = ethdev::flow_next_item(item + 1);
	if (item->type != OVX_FLOW_ITEM_TYPE_END)
		return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, "Not supported by ethertype filter.");

	const ovx_flow_action *act = single_action(actions, true, error);
	if (act == nullptr)
		return -EINVAL;
	// With DROP the queue stays 0 from the clearing in the caller, and the flag tells the two
	// cases apart.
	if (act->type == OVX_FLOW_ACTION_TYPE_QUEUE)
		f->queue = queue_of(act);
	else
		f->flags |= OVX_ETHTYPE_FLAGS_DROP;
	if ((ret = ethdev::flow_check_ingress(checks, attr, error)) != 0)
		return ret;
	// An ethertype filter has no priority field to carry this, so a nonzero value is refused.
	if (attr->priority != 0)
		return flow_error(error, OVX_FLOW_ERROR_TYPE_ATTR_PRIORITY, attr, "Not support priority.");
	if (attr->group != 0)
		return flow_error(error, OVX_FLOW_ERROR_TYPE_ATTR_GROUP, attr, "Not support group.");
	return 0;
}

} // namespace

// Narrows the general result to what the port can do. The first failing test supplies the message,
// and IPv4 and IPv6 are refused as types. On any failure past the capability test f is all zero.
int igb_parse_ethertype_filter(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item *pattern,
			       const ovx_flow_action *actions, ovx_eth_ethertype_filter *f, ovx_flow_error *error)
{
	const e1000_hw *hw = hw_of(dev);
	if (!is_ntuple_type(hw))
		return -ENOTSUP;
	*f = {};
	int ret = cons_parse_ethertype_filter(attr, pattern, actions, f, error);
	if (ret == 0) {
		const char *msg = nullptr;
		if (f->queue >= max_queue(hw))
			msg = "queue number not supported by ethertype filter";
		else if (f->ether_type == ETHER_TYPE_IPV4 || f->ether_type == ETHER_TYPE_IPV6)
			msg = "IPv4/IPv6 not supported by ethertype filter";
		else if (f->flags & OVX_ETHTYPE_FLAGS_MAC)
			msg = "mac compare is unsupported";
		else if (f->flags & OVX_ETHTYPE_FLAGS_DROP)
			msg = "drop option is unsupported";
		if (msg != nullptr)
			ret = flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, nullptr, msg);
	}
	if (ret != 0)
		*f = {};
	return ret;
}

namespace {

/* ---- SYN ---------------------------------------------------------------------------------- */

int cons_parse_syn_filter(const ovx_flow_attr *attr, const ovx_flow_item *pattern, const ovx_flow_action *actions,
			  ovx_eth_syn_filter *f, ovx_flow_error *error)
{
	// Accepts TCP END, optionally preceded by IPV4 or IPV6, and that optionally by ETH. The layers
	// before TCP must be empty, and the TCP item may ask for the SYN bit alone.
	static const char bad[] = "Not supported by syn filter";
	int ret = ethdev::flow_check_rule(checks, attr, pattern, actions, error);
	if (ret != 0)
		return ret;
	const ovx_flow_item *item = ethdev::flow_next_item(pattern);
	if (item->type != OVX_FLOW_ITEM_TYPE_ETH && item->type != OVX_FLOW_ITEM_TYPE_IPV4 &&
	    item->type != OVX_FLOW_ITEM_TYPE_IPV6 && item->type != OVX_FLOW_ITEM_TYPE_TCP)
		return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, bad);
	// Each layer that is present restricts what may follow: after ETH an IP item is required, and
	// after IP a TCP item. ETH directly followed by TCP is thus refused, while a pattern that
	// starts at TCP skips both blocks.
	if (item->type == OVX_FLOW_ITEM_TYPE_ETH) {
		if ((ret = ethdev::flow_check_no_range(checks, item, error)) != 0)
			return ret;
		if (item->spec != nullptr || item->mask != nullptr)
			return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, "Invalid SYN address mask");
		item = ethdev::flow_next_item(item + 1);
		if (item->type != OVX_FLOW_ITEM_TYPE_IPV4 && item->type != OVX_FLOW_ITEM_TYPE_IPV6)
			return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, bad);
	}
	if (item->type == OVX_FLOW_ITEM_TYPE_IPV4 || item->type == OVX_FLOW_ITEM_TYPE_IPV6) {
		if ((ret = ethdev::flow_check_no_range(checks, item, error)) != 0)
			return ret;
		if (item->spec != nullptr || item->mask != nullptr)
			return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, "Invalid SYN mask");
		item = ethdev::flow_next_item(item + 1);
		if (item->type != OVX_FLOW_ITEM_TYPE_TCP)
			return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, bad);
	}
	if ((ret = ethdev::flow_check_no_range(checks, item, error)) != 0)
		return ret;
	if (item->spec == nullptr || item->mask == nullptr)
		return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, "Invalid SYN mask");
	const auto *s = static_cast<const ovx_flow_item_tcp *>(item->spec);
	// A copy, so that the flags can be cleared and the rest of the mask tested as one run of bytes
	// without changing the caller's rule.
	ovx_flow_tcp_hdr m = static_cast<const ovx_flow_item_tcp *>(item->mask)->hdr;
	const uint8_t flags_mask = m.tcp_flags;
	m.tcp_flags = 0;
	// The mask must be exactly 0x02, but the spec need only contain that bit. Spec 0x12 with mask
	// 0x02 is accepted, as the other flag is masked out; mask 0x12 is refused.
	if (!(s->hdr.tcp_flags & TCP_SYN_FLAG) || flags_mask != TCP_SYN_FLAG || !all_zero(&m, sizeof(m)))
		return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, bad);
	item = ethdev::flow_next_item(item + 1);
	if (item->type != OVX_FLOW_ITEM_TYPE_END)
		return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, bad);

	const ovx_flow_action *act = single_action(actions, false, error);
	if (act == nullptr)
		return -EINVAL;
	f->queue = queue_of(act);
	if ((ret = ethdev::flow_check_ingress(checks, attr, error)) != 0)
		return ret;
	if (attr->priority == 0)
		f->hig_pri = 0;
	else if (attr->priority == IGB_SYN_HIGH_PRIORITY)
		f->hig_pri = 1;
	else
		return flow_error(error, OVX_FLOW_ERROR_TYPE_ATTR_PRIORITY, attr, "Not support priority.");
	return 0;
}

} // namespace

// Adds the capability and queue limits to the general parser. f is cleared beforehand and again on
// failure, so hig_pri and queue never survive from a refused rule.
int igb_parse_syn_filter(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item *pattern,
			 const ovx_flow_action *actions, ovx_eth_syn_filter *f, ovx_flow_error *error)
{
	const e1000_hw *hw = hw_of(dev);
	if (!is_ntuple_type(hw))
		return -ENOTSUP;
	*f = {};
	int ret = cons_parse_syn_filter(attr, pattern, actions, f, error);
	if (ret == 0 && f->queue >= max_queue(hw))
		ret = flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, nullptr, "queue number not supported by syn filter");
	if (ret != 0)
		*f = {};
	return ret;
}

namespace {

/* ---- flex ------------------------------------------------------------------------------- */

int cons_parse_flex_filter(const ovx_flow_attr *attr, const ovx_flow_item *pattern, const ovx_flow_action *actions,
			   ovx_eth_flex_filter *f, ovx_flow_error *error)
{
	// Builds one byte pattern with a bit mask from a chain of RAW items, each giving a run of
	// bytes at an absolute offset or at one relative to the items before it. Bytes covered by no
	// item keep a clear mask bit and are not compared.
	static const char bad[] = "Not supported by flex filter";
	int ret = ethdev::flow_check_rule(checks, attr, pattern, actions, error);
	if (ret != 0)
		return ret;
	// The items as given, not their resolved starts. A later relative item adds up these offsets
	// and lengths to find its own start.
	struct raw_state {
		bool relative;
		int32_t offset;
		uint16_t length;
	} raws[IGB_FLEX_RAW_NUM] = {};
	unsigned nb = 0;
	uint32_t max_end = 0;
	const ovx_flow_item *item = ethdev::flow_next_item(pattern);
	while (item->type != OVX_FLOW_ITEM_TYPE_END) {
		if (item->type != OVX_FLOW_ITEM_TYPE_RAW || nb == IGB_FLEX_RAW_NUM)
			return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, bad);
		if ((ret = ethdev::flow_check_no_range(checks, item, error)) != 0)
			return ret;
		if (item->spec == nullptr || item->mask == nullptr)
			return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, bad);
		const auto *s = static_cast<const ovx_flow_item_raw *>(item->spec);
		const auto *m = static_cast<const ovx_flow_item_raw *>(item->mask);
		// The mask must cover length and relative, so that the values taken from the spec below
		// are ones the rule asks for. The offset is optional and counts as 0 when its mask is 0.
		if (m->length == 0 || !m->relative)
			return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, bad);
		// The filter masks whole bytes, so a pattern byte has to be compared in full; a mask of
		// 0xF0 is refused.
		for (uint16_t k = 0; k < s->length; k++)
			if (m->pattern[k] != 0xFF)
				return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, bad);
		raw_state &r = raws[nb];
		r.relative = s->relative;
		r.offset = m->offset != 0 ? s->offset : 0;
		r.length = s->length;
		// Summed in 64 bits because up to twelve 32-bit offsets are added and could overflow a
		// narrower type. A relative offset may be negative, so the sum is range-checked further
		// down.
		int64_t start = r.offset;
		if (r.relative) {
			/* After the items before it, back to the first that was not relative. */
			for (unsigned j = nb; j-- > 0;) {
				// With an absolute item at offset 4, length 2, followed by a relative one at
				// offset 3, length 4, the second starts at 3 + 4 + 2 = 9 and covers bytes 9 to 12.
				// A relative first item has nothing before it and starts at its own offset.
				start += int64_t(raws[j].offset) + raws[j].length;
				if (!raws[j].relative)
					break;
			}
		}
		// Has to precede the loop below, which indexes f->bytes and f->mask without a check of its
		// own.
		if (start < 0 || start + r.length > int64_t(OVX_FLEX_FILTER_MAXLEN))
			return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, bad);
		for (uint16_t k = 0; k < s->length; k++) {
			const uint32_t pos = uint32_t(start) + k;
			f->bytes[pos] = s->pattern[k];
			// The first pattern byte takes the highest bit: position 0 gives 0x80 in mask byte 0,
			// and position 10 gives 0x80 >> 2 = 0x20 in mask byte 1.
			f->mask[pos / 8] |= uint8_t(0x80u >> (pos % 8));
		}
		// The items need not be in rising order, so the furthest end is kept instead of the last
		// one.
		if (uint32_t(start) + r.length > max_end)
			max_end = uint32_t(start) + r.length;
		nb++;
		item = ethdev::flow_next_item(item + 1);
	}
	if (nb == 0)
		return flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, item, bad);
	// Rounded up to a multiple of 8, as igb_parse_flex_filter requires: an end at 13 gives 20 / 8
	// * 8 = 16. The added bytes are zero with clear mask bits.
	f->len = uint16_t((max_end + 7) / 8 * 8);

	const ovx_flow_action *act = single_action(actions, false, error);
	if (act == nullptr)
		return -EINVAL;
	f->queue = queue_of(act);
	if ((ret = ethdev::flow_check_ingress(checks, attr, error)) != 0)
		return ret;
	if (attr->priority > 0xFFFF)
		return flow_error(error, OVX_FLOW_ERROR_TYPE_ATTR_PRIORITY, attr, "Error priority.");
	// Capped before narrowing, since 256 would otherwise wrap to priority 0. The capped 255 is
	// then refused by the limit of 7 in igb_parse_flex_filter.
	f->priority = uint8_t(attr->priority > 0xFF ? 0xFF : attr->priority);
	return 0;
}

} // namespace

// Adds the queue, length and priority limits. Queue 7 passes and 8 is refused. f must start out
// zero, because the general parser ORs into the mask and writes just the bytes that the rule
// names.
int igb_parse_flex_filter(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item *pattern,
			  const ovx_flow_action *actions, ovx_eth_flex_filter *f, ovx_flow_error *error)
{
	if (!is_flex_type(hw_of(dev)))
		return -ENOTSUP;
	*f = {};
	int ret = cons_parse_flex_filter(attr, pattern, actions, f, error);
	if (ret == 0 && f->queue > E1000_MAX_FILTER_QUEUE)
		ret = flow_error(error, OVX_FLOW_ERROR_TYPE_ITEM, nullptr, "queue number not supported by flex filter");
	// A length of 0 can still arrive here, from a single item of length 0 at offset 0. This branch
	// returns -EINVAL without setting a message.
	if (ret == 0 && (f->len == 0 || f->len > OVX_FLEX_FILTER_MAXLEN || f->len % 8 != 0 ||
			 f->priority > E1000_MAX_FILTER_PRIORITY))
		ret = -EINVAL;
	if (ret != 0)
		*f = {};
	return ret;
}

namespace {

/* ---- rules ------------------------------------------------------------------------------- */

template <typename Ele, typename List, typename Req> Ele *remember(List *list, const char *tag, const Req &req)
{
	// Copies the request into a new element at the tail of the list. On allocation failure the
	// list is unchanged and null is returned, which install uses as its sign to undo the filter.
	auto *e = static_cast<Ele *>(ovx_zmalloc(tag, sizeof(Ele), 0));
	if (e == nullptr)
		return nullptr;
	e->filter_info = req;
	TAILQ_INSERT_TAIL(list, e, entries);
	return e;
}

/* Drops a rule's list element (software only). */
void forget_rule(igb_flow *flow)
{
	// The element is freed here but the igb_flow is not, so flow->rule dangles afterwards and the
	// caller has to free the handle next.
	switch (flow->filter_type) {
	case OVX_ETH_FILTER_NTUPLE: {
		auto *e = static_cast<igb_ntuple_filter_ele *>(flow->rule);
		TAILQ_REMOVE(&igb_filter_ntuple_list, e, entries);
		ovx_free(e);
		break;
	}
	case OVX_ETH_FILTER_ETHERTYPE: {
		auto *e = static_cast<igb_ethertype_filter_ele *>(flow->rule);
		TAILQ_REMOVE(&igb_filter_ethertype_list, e, entries);
		ovx_free(e);
		break;
	}
	case OVX_ETH_FILTER_SYN: {
		auto *e = static_cast<igb_eth_syn_filter_ele *>(flow->rule);
		TAILQ_REMOVE(&igb_filter_syn_list, e, entries);
		ovx_free(e);
		break;
	}
	case OVX_ETH_FILTER_FLEXIBLE: {
		auto *e = static_cast<igb_flex_filter_ele *>(flow->rule);
		TAILQ_REMOVE(&igb_filter_flex_list, e, entries);
		ovx_free(e);
		break;
	}
	default:
		break;
	}
}

// A linear search that compares the pointer without following it, so a handle that is not on the
// list can be looked up and simply gives null.
igb_flow_mem *mem_of(const igb_flow *flow)
{
	igb_flow_mem *m;
	TAILQ_FOREACH(m, &igb_flow_list, entries)
		if (m->flow == flow)
			return m;
	return nullptr;
}

/* Installs the filter and remembers the rule; a rule that cannot be
 * remembered takes its filter away again, so nothing is left unreachable. */
template <typename Ele, typename List, typename Req>
int install(ovx_eth_dev *dev, igb_flow *flow, ovx_filter_type type, List *list, const char *tag, Req &req,
	    int (*add_del)(ovx_eth_dev *, Req *, bool))
{
	// The filter goes in before the rule is recorded. If that fails, flow->rule is still null and
	// there is nothing to undo.
	const int ret = add_del(dev, &req, true);
	if (ret != 0)
		return ret;
	flow->filter_type = type;
	flow->rule = remember<Ele>(list, tag, req);
	if (flow->rule == nullptr)
		add_del(dev, &req, false);
	return 0;
}

/* Tries the parsers in order; the first that accepts decides, and its
 * installation's result is final. */
int parse_and_install(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item *pattern,
		      const ovx_flow_action *actions, ovx_flow_error *error, igb_flow *flow)
{
	ovx_eth_ntuple_filter ntuple;
	if (igb_parse_ntuple_filter(dev, attr, pattern, actions, &ntuple, error) == 0)
		return install<igb_ntuple_filter_ele>(dev, flow, OVX_ETH_FILTER_NTUPLE, &igb_filter_ntuple_list,
						      "igb_ntuple_filter", ntuple, igb_add_del_ntuple_filter);
	ovx_eth_ethertype_filter ethertype;
	if (igb_parse_ethertype_filter(dev, attr, pattern, actions, &ethertype, error) == 0)
		return install<igb_ethertype_filter_ele>(dev, flow, OVX_ETH_FILTER_ETHERTYPE,
							 &igb_filter_ethertype_list, "igb_ethertype_filter", ethertype,
							 igb_add_del_ethertype_filter);
	ovx_eth_syn_filter syn;
	if (igb_parse_syn_filter(dev, attr, pattern, actions, &syn, error) == 0)
		return install<igb_eth_syn_filter_ele>(dev, flow, OVX_ETH_FILTER_SYN, &igb_filter_syn_list,
						       "igb_syn_filter", syn, eth_igb_syn_filter_set);
	ovx_eth_flex_filter flex;
	const int ret = igb_parse_flex_filter(dev, attr, pattern, actions, &flex, error);
	// Flex is the last parser, so its refusal is the result for the whole rule, for instance
	// -ENOTSUP on a MAC without flex filters.
	if (ret != 0)
		return ret;
	return install<igb_flex_filter_ele>(dev, flow, OVX_ETH_FILTER_FLEXIBLE, &igb_filter_flex_list, "igb_flex_filter",
					    flex, eth_igb_add_del_flex_filter);
}

// Takes the filter away using the request kept in the list element, so it has to run before
// forget_rule frees that element. The handle and the lists are left as they are.
int remove_filter(ovx_eth_dev *dev, igb_flow *flow)
{
	switch (flow->filter_type) {
	case OVX_ETH_FILTER_NTUPLE:
		return igb_add_del_ntuple_filter(dev, &static_cast<igb_ntuple_filter_ele *>(flow->rule)->filter_info,
						 false);
	case OVX_ETH_FILTER_ETHERTYPE:
		return igb_add_del_ethertype_filter(
			dev, &static_cast<igb_ethertype_filter_ele *>(flow->rule)->filter_info, false);
	case OVX_ETH_FILTER_SYN:
		return eth_igb_syn_filter_set(dev, &static_cast<igb_eth_syn_filter_ele *>(flow->rule)->filter_info,
					      false);
	case OVX_ETH_FILTER_FLEXIBLE:
		return eth_igb_add_del_flex_filter(dev, &static_cast<igb_flex_filter_ele *>(flow->rule)->filter_info,
						   false);
	default:
		return -EINVAL;
	}
}

} // namespace

// Tries the same parsers in the same order as parse_and_install but installs nothing. A rule
// accepted here can still fail in igb_flow_create, when the filter code refuses to add it. On
// failure the result is that of the flex parser.
int igb_flow_validate(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item pattern[],
		      const ovx_flow_action actions[], ovx_flow_error *error)
{
	ovx_eth_ntuple_filter ntuple;
	if (igb_parse_ntuple_filter(dev, attr, pattern, actions, &ntuple, error) == 0)
		return 0;
	ovx_eth_ethertype_filter ethertype;
	if (igb_parse_ethertype_filter(dev, attr, pattern, actions, &ethertype, error) == 0)
		return 0;
	ovx_eth_syn_filter syn;
	if (igb_parse_syn_filter(dev, attr, pattern, actions, &syn, error) == 0)
		return 0;
	ovx_eth_flex_filter flex;
	return igb_parse_flex_filter(dev, attr, pattern, actions, &flex, error);
}

// Allocates both records first, so that running out of memory for them is found before the port is
// touched. The returned handle is the igb_flow itself and stays valid until destroy or flush frees
// it.
ovx_flow *igb_flow_create(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item pattern[],
			  const ovx_flow_action actions[], ovx_flow_error *error)
{
	auto *flow = static_cast<igb_flow *>(ovx_zmalloc("igb_ovx_flow", sizeof(igb_flow), 0));
	if (flow == nullptr)
		return nullptr;
	auto *mem = static_cast<igb_flow_mem *>(ovx_zmalloc("igb_flow_mem", sizeof(igb_flow_mem), 0));
	if (mem == nullptr) {
		ovx_free(flow);
		return nullptr;
	}
	mem->flow = flow;
	mem->dev = dev;
	TAILQ_INSERT_TAIL(&igb_flow_list, mem, entries);
	const int ret = parse_and_install(dev, attr, pattern, actions, error, flow);
	// Both tests are needed: install returns 0 with a null rule when the filter went in but could
	// not be remembered and was taken out again.
	if (ret == 0 && flow->rule != nullptr)
		return reinterpret_cast<ovx_flow *>(flow);
	// On this path flow->rule is null, so there is no list element to forget and just the two
	// records made above are released.
	TAILQ_REMOVE(&igb_flow_list, mem, entries);
	ovx_free(mem);
	ovx_free(flow);
	ovx_flow_error_set(error, -ret, OVX_FLOW_ERROR_TYPE_HANDLE, nullptr, "Failed to create flow.");
	return nullptr;
}

// A null handle, an unknown one and one made by another port are refused before the handle is
// followed.
int igb_flow_destroy(ovx_eth_dev *dev, ovx_flow *handle, ovx_flow_error *error)
{
	auto *flow = reinterpret_cast<igb_flow *>(handle);
	igb_flow_mem *mem = flow != nullptr ? mem_of(flow) : nullptr;
	/* Only a rule this port made may be removed through it. */
	if (mem == nullptr || mem->dev != dev)
		return ovx_flow_error_set(error, EINVAL, OVX_FLOW_ERROR_TYPE_HANDLE, handle, "Failed to destroy flow");
	// Removal comes first, because after a failure the rule stays listed and can still be
	// destroyed or flushed later.
	const int ret = remove_filter(dev, flow);
	if (ret != 0)
		return ovx_flow_error_set(error, EINVAL, OVX_FLOW_ERROR_TYPE_HANDLE, handle, "Failed to destroy flow");
	forget_rule(flow);
	TAILQ_REMOVE(&igb_flow_list, mem, entries);
	ovx_free(mem);
	ovx_free(flow);
	return 0;
}

// Drops this port's rules from the process-wide lists and frees their handles, leaving other
// ports' rules alone. No register or filter state is touched, so igb_flow_flush clears those
// first.
void igb_filterlist_flush(ovx_eth_dev *dev)
{
	igb_flow_mem *mem = TAILQ_FIRST(&igb_flow_list);
	while (mem != nullptr) {
		// Read before mem may be freed below.
		igb_flow_mem *next = TAILQ_NEXT(mem, entries);
		if (mem->dev == dev) {
			forget_rule(mem->flow);
			TAILQ_REMOVE(&igb_flow_list, mem, entries);
			ovx_free(mem->flow);
			ovx_free(mem);
		}
		mem = next;
	}
}

// Empties the port's filter state and registers, then its rule records. It works from the filter
// state and not from the rule list, so filters that no rule stands for go too. The results of the
// delete calls are not looked at, and 0 is returned.
int igb_flow_flush(ovx_eth_dev *dev, ovx_flow_error *)
{
	e1000_hw *hw = hw_of(dev);
	e1000_filter_info *info = &adapter_of(dev)->filter;
	// The head is taken afresh each time because the delete call releases the record; the loop
	// relies on that call to unlink it.
	while (e1000_5tuple_filter *f = TAILQ_FIRST(&info->five_tuple_filters))
		igb_delete_5tuple_filter_82576(dev, f);
	while (e1000_2tuple_filter *f = TAILQ_FIRST(&info->two_tuple_filters))
		igb_delete_2tuple_filter(dev, f);
	// Bit i of ethertype_used marks slot i as taken. Forgetting the slot changes software state
	// alone, so its register is cleared separately here.
	for (uint8_t i = 0; i < E1000_MAX_ETQF_FILTERS; i++)
		if (info->ethertype_used & (1u << i)) {
			igb_ethertype_filter_remove(info, i);
			E1000_WRITE_REG(hw, E1000_ETQF(i), 0);
			E1000_WRITE_FLUSH(hw);
		}
	// There is a single SYN filter, held as its register value; the enable bit says whether it is
	// installed.
	if (info->syn_value & E1000_SYN_FILTER_ENABLE) {
		info->syn_value = 0;
		E1000_WRITE_REG(hw, E1000_SYNQF(0), 0);
		E1000_WRITE_FLUSH(hw);
	}
	while (e1000_flex_filter *f = TAILQ_FIRST(&info->flex_filters))
		igb_remove_flex_filter(dev, f);
	// Comes last and drops the list elements and handles. Handles of this port that the
	// application still holds are invalid from here on.
	igb_filterlist_flush(dev);
	return 0;
}

// Filled by position, so the order has to follow the members of ovx_flow_ops; the last two
// operations are not offered.
const ovx_flow_ops igb_flow_ops = {igb_flow_validate, igb_flow_create, igb_flow_destroy, igb_flow_flush, nullptr,
				   nullptr};

} // namespace ovx::igb
