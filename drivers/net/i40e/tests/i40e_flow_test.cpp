/*
 * Generic flow rules on the controller model: one table of accepted and
 * refused rules (each refusal with its error type, message and cause), and
 * create, destroy and flush against the firmware's and the flow director's
 * tables and the driver's lists.
 */
#include <errno.h>

#include <string>
#include <vector>

#include "i40e_fdir_fixture.h"
#include "i40e_flow.h"
#include "ovx_flow.h"

namespace i40e_test {

namespace {

/* Item and action records, network order, built per case. */
struct Items {
	// Names ending in _m hold the masks for the record of the same name, and the 2 marks a second
	// header of one kind, inner Ethernet or inner VLAN. Patterns keep pointers into these records,
	// so an Items must outlive the rules built from it.
	ovx_flow_item_eth eth{}, eth_m{}, eth2{}, eth2_m{};
	ovx_flow_item_vlan vlan{}, vlan_m{}, vlan2{}, vlan2_m{};
	ovx_flow_item_ipv4 ip4{}, ip4_m{};
	ovx_flow_item_ipv6 ip6{}, ip6_m{};
	ovx_flow_item_udp udp{}, udp_m{};
	ovx_flow_item_tcp tcp{}, tcp_m{};
	ovx_flow_item_sctp sctp{}, sctp_m{};
	ovx_flow_item_vxlan vxlan{}, vxlan_m{};
	ovx_flow_item_nvgre nvgre{}, nvgre_m{};
	ovx_flow_item_mpls mpls{}, mpls_m{};
	ovx_flow_item_gtp gtp{}, gtp_m{};
	ovx_flow_item_vf vf{};
	/* A RAW record with room for 16 pattern bytes. */
	struct Raw {
		// The array is larger than the struct so that pattern bytes can run past its end; alignas
		// makes the cast in r() valid for the struct's fields.
		alignas(ovx_flow_item_raw) uint8_t b[sizeof(ovx_flow_item_raw) + 16];
		ovx_flow_item_raw *r() { return reinterpret_cast<ovx_flow_item_raw *>(b); }
	} raw[3]{}, raw_m[3]{};
	// Index 1 is accepted by the rules below, while 4 is refused as past the port's queues.
	ovx_flow_action_queue q{1}, bad_q{4};
	ovx_flow_action_mark mark{7};
};

using Pattern = std::vector<ovx_flow_item>;
using Actions = std::vector<ovx_flow_action>;

// The arguments go spec, mask, last, but the record is filled as spec, last, mask. Most callers
// can then leave out last, whose mere presence turns an item into a range.
ovx_flow_item it(ovx_flow_item_type t, const void *spec = nullptr, const void *mask = nullptr,
		 const void *last = nullptr)
{
	return ovx_flow_item{t, spec, last, mask};
}

// The parsers get bare pointers without a length, so a pattern or action list has to finish with
// its END record.
constexpr ovx_flow_item END_ITEM = {OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr};
constexpr ovx_flow_action END_ACT = {OVX_FLOW_ACTION_TYPE_END, nullptr};

// Fixture for the rule tests on top of the flow director one. The helpers build patterns and
// actions that point into x, and validate() and create() pass them straight to the driver's
// operations table. Part of it is public because the table's build functions are not members and
// reach the helpers through a reference.
class I40eFlow : public I40eFdir {
protected:
	// Has to run first in a test, inside ASSERT_NO_FATAL_FAILURE, because a fatal assertion in
	// here returns from this helper and not from the test.
	void flow_ready()
	{
		ASSERT_NO_FATAL_FAILURE(fdir_ready());
		// The driver hands out its flow operations through the filter control call: GET on the
		// generic type stores the table's address in ops, while ADD on the same type is refused.
		const void *ops = nullptr;
		ASSERT_EQ(ctrl(OVX_ETH_FILTER_GENERIC, OVX_ETH_FILTER_GET, &ops), 0);
		ASSERT_EQ(ops, &i40e_flow_ops);
		EXPECT_EQ(ctrl(OVX_ETH_FILTER_GENERIC, OVX_ETH_FILTER_ADD, &ops), -EINVAL);
		/* The UDP/IPv4 rules below select addresses and ports. */
		x.ip4_m.hdr.src_addr = x.ip4_m.hdr.dst_addr = 0xFFFFFFFF;
		// All-ones masks read the same in either byte order, so they need no conversion, unlike
		// the ports below.
		x.udp_m.hdr.src_port = x.udp_m.hdr.dst_port = 0xFFFF;
		x.ip4.hdr.src_addr = ip4(10, 0, 0, 1);
		x.ip4.hdr.dst_addr = ip4(10, 0, 0, 2);
		x.udp.hdr.src_port = ovx_cpu_to_be_16(1000);
		x.udp.hdr.dst_port = ovx_cpu_to_be_16(2000);
	}
	// Clears err_ first, so that a type or message left by an earlier call cannot satisfy a check
	// on this one.
	int validate(const ovx_flow_attr *a, const Pattern &p, const Actions &acts)
	{
		err_ = {};
		return i40e_flow_ops.validate(dev_, a, p.data(), acts.data(), &err_);
	}
	// Uses the fixture's attr_, whereas validate() takes the attributes from its caller so that
	// the table can vary them.
	ovx_flow *create(const Pattern &p, const Actions &acts)
	{
		err_ = {};
		return i40e_flow_ops.create(dev_, &attr_, p.data(), acts.data(), &err_);
	}
public:
	// Walks the driver's list of generic flows, which holds rules of every kind the tests create,
	// not just those of the flow director.
	unsigned flows()
	{
		unsigned n = 0;
		i40e_flow *f;
		TAILQ_FOREACH(f, &ad_->pf.fdir.flow_list, node) n++;
		return n;
	}
	// The Ethernet item has no spec and only gives the pattern its shape. The other two point into
	// x, so a later change to x also changes a pattern already built.
	Pattern udp4() { return {it(OVX_FLOW_ITEM_TYPE_ETH), it(OVX_FLOW_ITEM_TYPE_IPV4, &x.ip4, &x.ip4_m),
				 it(OVX_FLOW_ITEM_TYPE_UDP, &x.udp, &x.udp_m), END_ITEM}; }
	/* The layer-3 rules of the RAW cases: the first rule of a layer fixes its fields. */
	Pattern ip4_only() { return {it(OVX_FLOW_ITEM_TYPE_ETH), it(OVX_FLOW_ITEM_TYPE_IPV4), END_ITEM}; }
	Actions queue() { return {{OVX_FLOW_ACTION_TYPE_QUEUE, &x.q}, END_ACT}; }
	// Writes the VXLAN and inner Ethernet records each time it is called, so a case that wants
	// another mask must change it after the call.
	Pattern vxlan()
	{
		// The VNI is three bytes with the highest first, so 42 in the last byte is VNI 42.
		x.vxlan.vni[2] = 42;
		x.vxlan_m.vni[0] = x.vxlan_m.vni[1] = x.vxlan_m.vni[2] = 0xFF;
		// Together with the next line this makes the inner destination address 02:00:00:00:00:77.
		x.eth2.dst.addr_bytes[0] = 0x02;
		x.eth2.dst.addr_bytes[5] = 0x77;
		memset(x.eth2_m.dst.addr_bytes, 0xFF, 6);
		// The outer items carry no spec: they name the encapsulation, and the match is on the VNI
		// and the inner destination address.
		return {it(OVX_FLOW_ITEM_TYPE_ETH), it(OVX_FLOW_ITEM_TYPE_IPV4), it(OVX_FLOW_ITEM_TYPE_UDP),
			it(OVX_FLOW_ITEM_TYPE_VXLAN, &x.vxlan, &x.vxlan_m), it(OVX_FLOW_ITEM_TYPE_ETH, &x.eth2, &x.eth2_m),
			END_ITEM};
	}
	Items x;
	// The single 1 is ingress; group, priority and egress stay 0, since the driver refuses other
	// values for them.
	ovx_flow_attr attr_{0, 0, 1, 0, 0};
	ovx_flow_error err_{};
};

// One row of the parser table: how to build a rule and what validating it must give.
struct Case {
	const char *name;
	/* Builds the rule; returns the cause the refusal must name (or null). */
	const void *(*build)(I40eFlow &t, Items &x, Pattern &p, Actions &a, ovx_flow_attr &attr);
	// What validate must return; on a refusal ovx_errno must hold the same code with a positive
	// sign.
	int ret;
	// On a refusal, the number expected in the error's type field.
	uint32_t type;
	// Compared letter for letter with the driver's text, spelling included.
	const char *message;
};

/* Every item's and action's accepted and refused forms, in table order. */
const Case cases[] = {
	{"ethertype to a queue",
	 [](I40eFlow &, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 x.eth.type = ovx_cpu_to_be_16(0x88F7);
		 x.eth_m.type = 0xFFFF;
		 p = {it(OVX_FLOW_ITEM_TYPE_ETH, &x.eth, &x.eth_m), END_ITEM};
		 a = {{OVX_FLOW_ACTION_TYPE_QUEUE, &x.q}, END_ACT};
		 return nullptr;
	 },
	 0, 2, nullptr},
	{"ethertype with PASSTHRU falls through to the flow director (pctype 63)",
	 [](I40eFlow &, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 x.eth.type = ovx_cpu_to_be_16(0x88F7);
		 x.eth_m.type = 0xFFFF;
		 p = {it(OVX_FLOW_ITEM_TYPE_ETH, &x.eth, &x.eth_m), END_ITEM};
		 a = {{OVX_FLOW_ACTION_TYPE_PASSTHRU, nullptr}, END_ACT};
		 return nullptr;
	 },
	 0, 7, nullptr},
	{"ethertype IPv4 refused by both parsers",
	 [](I40eFlow &, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 x.eth.type = ovx_cpu_to_be_16(0x0800);
		 x.eth_m.type = 0xFFFF;
		 p = {it(OVX_FLOW_ITEM_TYPE_ETH, &x.eth, &x.eth_m), END_ITEM};
		 a = {{OVX_FLOW_ACTION_TYPE_QUEUE, &x.q}, END_ACT};
		 // The address of an element of p, so p must not be changed after this, or the cause
		 // compared later could point to freed storage.
		 return &p[0];
	 },
	 -EINVAL, 9, "Unsupported ether_type."},
	{"UDP/IPv4 with a VOID item and MARK",
	 [](I40eFlow &t, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 p = t.udp4();
		 // Index 1 lies between Ethernet and IPv4. The parser has to skip the VOID to recognise
		 // the pattern, just as it skips the VOID between the two actions.
		 p.insert(p.begin() + 1, it(OVX_FLOW_ITEM_TYPE_VOID));
		 a = {{OVX_FLOW_ACTION_TYPE_QUEUE, &x.q}, {OVX_FLOW_ACTION_TYPE_VOID, nullptr},
		      {OVX_FLOW_ACTION_TYPE_MARK, &x.mark}, END_ACT};
		 return nullptr;
	 },
	 0, 7, nullptr},
	{"unsupported pattern",
	 [](I40eFlow &, Items &, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 // TCP directly after Ethernet, with no IP layer between them, is a sequence that no
		 // parser takes.
		 p = {it(OVX_FLOW_ITEM_TYPE_ETH), it(OVX_FLOW_ITEM_TYPE_TCP), END_ITEM};
		 a = {END_ACT};
		 return p.data();
	 },
	 -EINVAL, 9, "Unsupported pattern"},
	{"range",
	 [](I40eFlow &t, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 p = t.udp4();
		 // Item 1 is the IPv4 one. Its last equals its spec, so the range covers a single value,
		 // yet a non-null last is enough for the refusal.
		 p[1].last = &x.ip4;
		 a = t.queue();
		 return nullptr;
	 },
	 -EINVAL, 9, "Not support range"},
	{"IPv4 total-length mask",
	 [](I40eFlow &t, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 x.ip4_m.hdr.total_length = 0xFFFF;
		 p = t.udp4();
		 a = t.queue();
		 return nullptr;
	 },
	 -EINVAL, 9, "Invalid IPv4 mask."},
	{"UDP length mask",
	 [](I40eFlow &t, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 x.udp_m.hdr.dgram_len = 0xFFFF;
		 p = t.udp4();
		 a = t.queue();
		 return nullptr;
	 },
	 -EINVAL, 9, "Invalid UDP mask"},
	{"TCP flags mask",
	 [](I40eFlow &t, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 x.tcp_m.hdr.tcp_flags = 0xFF;
		 // The IPv4 item has neither spec nor mask, so the TCP flags mask is the one thing left to
		 // refuse.
		 p = {it(OVX_FLOW_ITEM_TYPE_ETH), it(OVX_FLOW_ITEM_TYPE_IPV4), it(OVX_FLOW_ITEM_TYPE_TCP, &x.tcp, &x.tcp_m),
		      END_ITEM};
		 a = t.queue();
		 return nullptr;
	 },
	 -EINVAL, 9, "Invalid TCP mask"},
	{"IPv6 payload-length mask",
	 [](I40eFlow &t, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 x.ip6_m.hdr.payload_len = 0xFFFF;
		 p = {it(OVX_FLOW_ITEM_TYPE_ETH), it(OVX_FLOW_ITEM_TYPE_IPV6, &x.ip6, &x.ip6_m), END_ITEM};
		 a = t.queue();
		 return nullptr;
	 },
	 -EINVAL, 9, "Invalid IPv6 mask"},
	{"queue past the port's",
	 [](I40eFlow &t, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 p = t.udp4();
		 a = {{OVX_FLOW_ACTION_TYPE_QUEUE, &x.bad_q}, END_ACT};
		 return nullptr;
	 },
	 -EINVAL, 11, "Invalid queue ID for FDIR."},
	{"MARK first",
	 [](I40eFlow &t, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 p = t.udp4();
		 // MARK is accepted after QUEUE in the VOID case above, so here it is its place as first
		 // action that is refused.
		 a = {{OVX_FLOW_ACTION_TYPE_MARK, &x.mark}, END_ACT};
		 return nullptr;
	 },
	 -EINVAL, 11, "Invalid action."},
	{"QUEUE, FLAG, DROP",
	 [](I40eFlow &t, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 p = t.udp4();
		 // A destination, then FLAG, then DROP as a third action before END.
		 a = {{OVX_FLOW_ACTION_TYPE_QUEUE, &x.q}, {OVX_FLOW_ACTION_TYPE_FLAG, nullptr},
		      {OVX_FLOW_ACTION_TYPE_DROP, nullptr}, END_ACT};
		 return nullptr;
	 },
	 -EINVAL, 11, "Invalid action."},
	{"egress",
	 [](I40eFlow &t, Items &, Pattern &p, Actions &a, ovx_flow_attr &at) -> const void * {
		 p = t.udp4();
		 a = t.queue();
		 // The loop makes a new set of attributes for each row, so this does not reach the next
		 // one.
		 at.egress = 1;
		 return nullptr;
	 },
	 -EINVAL, 6, "Not support egress."},
	{"no ingress",
	 [](I40eFlow &t, Items &, Pattern &p, Actions &a, ovx_flow_attr &at) -> const void * {
		 p = t.udp4();
		 a = t.queue();
		 at.ingress = 0;
		 return nullptr;
	 },
	 -EINVAL, 5, "Only support ingress."},
	{"priority",
	 [](I40eFlow &t, Items &, Pattern &p, Actions &a, ovx_flow_attr &at) -> const void * {
		 p = t.udp4();
		 a = t.queue();
		 at.priority = 1;
		 return nullptr;
	 },
	 -EINVAL, 4, "Not support priority."},
	{"group",
	 [](I40eFlow &t, Items &, Pattern &p, Actions &a, ovx_flow_attr &at) -> const void * {
		 p = t.udp4();
		 a = t.queue();
		 at.group = 1;
		 return nullptr;
	 },
	 -EINVAL, 3, "Not support group."},
	{"RAW not relative",
	 [](I40eFlow &t, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 x.raw[0].r()->length = 2;
		 p = t.ip4_only();
		 // Goes in before END; placed after it, the item would lie behind the terminator and not
		 // be read.
		 p.insert(p.end() - 1, it(OVX_FLOW_ITEM_TYPE_RAW, x.raw[0].b, x.raw_m[0].b));
		 a = t.queue();
		 return nullptr;
	 },
	 -EINVAL, 9, "Relative should be 1."},
	{"RAW odd offset",
	 [](I40eFlow &t, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 x.raw[0].r()->relative = 1;
		 // Flexible payload is taken in 16-bit words, so byte 3 has no word of its own; offset 4
		 // in a later test becomes word 2.
		 x.raw[0].r()->offset = 3;
		 p = t.ip4_only();
		 p.insert(p.end() - 1, it(OVX_FLOW_ITEM_TYPE_RAW, x.raw[0].b, x.raw_m[0].b));
		 a = t.queue();
		 return nullptr;
	 },
	 -EINVAL, 9, "Offset should be even."},
	{"RAW search",
	 [](I40eFlow &t, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 x.raw[0].r()->relative = 1;
		 x.raw[0].r()->search = 1;
		 p = t.ip4_only();
		 p.insert(p.end() - 1, it(OVX_FLOW_ITEM_TYPE_RAW, x.raw[0].b, x.raw_m[0].b));
		 a = t.queue();
		 return nullptr;
	 },
	 -EINVAL, 9, "search or limit is not supported."},
	{"RAW negative offset",
	 [](I40eFlow &t, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 x.raw[0].r()->relative = 1;
		 // Even on purpose, so that the sign is at fault and not the even-offset rule.
		 x.raw[0].r()->offset = -2;
		 p = t.ip4_only();
		 p.insert(p.end() - 1, it(OVX_FLOW_ITEM_TYPE_RAW, x.raw[0].b, x.raw_m[0].b));
		 a = t.queue();
		 return nullptr;
	 },
	 -EINVAL, 9, "Offset should be non-negative."},
	{"three RAW items of 6 bytes",
	 [](I40eFlow &t, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 p = t.ip4_only();
		 // Each item fits its 16-byte pattern room, so it is the sum, 6 + 6 + 6 = 18 bytes, that
		 // is refused.
		 for (unsigned i = 0; i < 3; i++) {
			 x.raw[i].r()->relative = 1;
			 x.raw[i].r()->length = 6;
			 p.insert(p.end() - 1, it(OVX_FLOW_ITEM_TYPE_RAW, x.raw[i].b, x.raw_m[i].b));
		 }
		 a = t.queue();
		 return nullptr;
	 },
	 -EINVAL, 9, "Exceeds maxmial payload limit."},
	{"VF item without a match value",
	 [](I40eFlow &t, Items &, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 p = t.udp4();
		 p.insert(p.end() - 1, it(OVX_FLOW_ITEM_TYPE_VF));
		 a = t.queue();
		 return nullptr;
	 },
	 -EINVAL, 9, "NULL VF spec."},
	{"VF item past the VFs",
	 [](I40eFlow &t, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 // The port has no VFs here, so even the lowest ID is out of range.
		 x.vf.id = 0;
		 p = t.udp4();
		 p.insert(p.end() - 1, it(OVX_FLOW_ITEM_TYPE_VF, &x.vf));
		 a = t.queue();
		 return nullptr;
	 },
	 -EINVAL, 9, "Invalid VF ID for FDIR."},
	{"GTP-U without GTP support: the tunnel parser has the last word",
	 [](I40eFlow &, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 p = {it(OVX_FLOW_ITEM_TYPE_ETH), it(OVX_FLOW_ITEM_TYPE_IPV4), it(OVX_FLOW_ITEM_TYPE_UDP),
		      it(OVX_FLOW_ITEM_TYPE_GTPU), END_ITEM};
		 a = {{OVX_FLOW_ACTION_TYPE_QUEUE, &x.q}, END_ACT};
		 return nullptr;
	 },
	 -EINVAL, 9, "GTP is not supported by default."},
	{"VXLAN to the PF",
	 [](I40eFlow &t, Items &, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 p = t.vxlan();
		 a = {{OVX_FLOW_ACTION_TYPE_PF, nullptr}, END_ACT};
		 return nullptr;
	 },
	 0, 6, nullptr},
	{"VXLAN VNI mask",
	 [](I40eFlow &t, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 p = t.vxlan();
		 // Must follow the call above, which sets all three mask bytes to 0xFF; the pattern points
		 // to the mask and so sees the change.
		 x.vxlan_m.vni[0] = 0;
		 a = {{OVX_FLOW_ACTION_TYPE_PF, nullptr}, END_ACT};
		 return nullptr;
	 },
	 -EINVAL, 9, "Invalid VNI mask"},
	{"tunnel PF, QUEUE past the port's",
	 [](I40eFlow &t, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 p = t.vxlan();
		 // The same bad queue as in the flow director case, but refused by the tunnel parser with
		 // its own message.
		 a = {{OVX_FLOW_ACTION_TYPE_PF, nullptr}, {OVX_FLOW_ACTION_TYPE_QUEUE, &x.bad_q}, END_ACT};
		 return nullptr;
	 },
	 -EINVAL, 11, "Invalid queue ID for tunnel filter"},
	{"tunnel PF, MARK",
	 [](I40eFlow &t, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 p = t.vxlan();
		 a = {{OVX_FLOW_ACTION_TYPE_PF, nullptr}, {OVX_FLOW_ACTION_TYPE_MARK, &x.mark}, END_ACT};
		 return nullptr;
	 },
	 -EINVAL, 11, "Not supported action."},
	{"NVGRE TNI mask",
	 [](I40eFlow &, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 // One of the three TNI bytes is masked and the other two stay 0, so the mask is partial.
		 x.nvgre_m.tni[0] = 0xFF;
		 memset(x.eth2_m.dst.addr_bytes, 0xFF, 6);
		 p = {it(OVX_FLOW_ITEM_TYPE_ETH), it(OVX_FLOW_ITEM_TYPE_IPV4),
		      it(OVX_FLOW_ITEM_TYPE_NVGRE, &x.nvgre, &x.nvgre_m), it(OVX_FLOW_ITEM_TYPE_ETH, &x.eth2, &x.eth2_m),
		      END_ITEM};
		 a = {{OVX_FLOW_ACTION_TYPE_PF, nullptr}, END_ACT};
		 return nullptr;
	 },
	 -EINVAL, 9, "Invalid TNI mask"},
	{"MPLS over UDP",
	 [](I40eFlow &, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 x.mpls.label_tc_s[0] = 0x12;
		 // An MPLS label is 20 bits: two whole bytes and the upper half of the third. The mask FF
		 // FF F0 covers just those and leaves out the traffic class and bottom-of-stack bits; the
		 // label matched is 0x12000.
		 x.mpls_m.label_tc_s[0] = x.mpls_m.label_tc_s[1] = 0xFF;
		 x.mpls_m.label_tc_s[2] = 0xF0;
		 p = {it(OVX_FLOW_ITEM_TYPE_ETH), it(OVX_FLOW_ITEM_TYPE_IPV4), it(OVX_FLOW_ITEM_TYPE_UDP),
		      it(OVX_FLOW_ITEM_TYPE_MPLS, &x.mpls, &x.mpls_m), END_ITEM};
		 a = {{OVX_FLOW_ACTION_TYPE_PF, nullptr}, END_ACT};
		 return nullptr;
	 },
	 0, 6, nullptr},
	{"MPLS label mask",
	 [](I40eFlow &, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 // Covers 8 of the label's 20 bits.
		 x.mpls_m.label_tc_s[0] = 0xFF;
		 p = {it(OVX_FLOW_ITEM_TYPE_ETH), it(OVX_FLOW_ITEM_TYPE_IPV4), it(OVX_FLOW_ITEM_TYPE_GRE),
		      it(OVX_FLOW_ITEM_TYPE_MPLS, &x.mpls, &x.mpls_m), END_ITEM};
		 a = {{OVX_FLOW_ACTION_TYPE_PF, nullptr}, END_ACT};
		 return nullptr;
	 },
	 -EINVAL, 9, "Invalid MPLS label mask"},
	{"QinQ",
	 [](I40eFlow &, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 x.vlan.tci = ovx_cpu_to_be_16(10);
		 x.vlan2.tci = ovx_cpu_to_be_16(20);
		 x.vlan_m.tci = x.vlan2_m.tci = 0xFFFF;
		 p = {it(OVX_FLOW_ITEM_TYPE_ETH), it(OVX_FLOW_ITEM_TYPE_VLAN, &x.vlan, &x.vlan_m),
		      it(OVX_FLOW_ITEM_TYPE_VLAN, &x.vlan2, &x.vlan2_m), END_ITEM};
		 a = {{OVX_FLOW_ACTION_TYPE_PF, nullptr}, END_ACT};
		 return nullptr;
	 },
	 0, 6, nullptr},
	{"QinQ inner TCI mask",
	 [](I40eFlow &, Items &x, Pattern &p, Actions &a, ovx_flow_attr &) -> const void * {
		 x.vlan_m.tci = 0xFFFF;
		 // Four of the 16 TCI bits are left out, while the accepted QinQ rule above masks both
		 // tags in full.
		 x.vlan2_m.tci = 0x0FFF;
		 p = {it(OVX_FLOW_ITEM_TYPE_ETH), it(OVX_FLOW_ITEM_TYPE_VLAN, &x.vlan, &x.vlan_m),
		      it(OVX_FLOW_ITEM_TYPE_VLAN, &x.vlan2, &x.vlan2_m), END_ITEM};
		 a = {{OVX_FLOW_ACTION_TYPE_PF, nullptr}, END_ACT};
		 return nullptr;
	 },
	 -EINVAL, 9, "Invalid filter type"},
};


// Rows are validated and never created, so no row leaves a filter that could conflict with a later
// one.
TEST_F(I40eFlow, ParserTableAcceptsAndRefusesWithTheirMessages)
{
	ASSERT_NO_FATAL_FAILURE(flow_ready());
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Drops whatever the previous row wrote. This also clears the addresses and ports set by
		// flow_ready(), so the masks that udp4() relies on are set again below while its match
		// values stay 0.
		x = Items{};
		x.q.index = 1;
		x.bad_q.index = 4;
		x.mark.id = 7;
		x.ip4_m.hdr.src_addr = x.ip4_m.hdr.dst_addr = 0xFFFFFFFF;
		x.udp_m.hdr.src_port = x.udp_m.hdr.dst_port = 0xFFFF;
		Pattern p;
		Actions a;
		ovx_flow_attr at{0, 0, 1, 0, 0};
		// The x passed here is the fixture's own, so a helper called through the first argument
		// sees what the row changed.
		const void *cause = c.build(*this, x, p, a, at);
		const int ret = validate(&at, p, a);
		EXPECT_EQ(ret, c.ret);
		if (c.ret == 0)
			continue;
		EXPECT_EQ(err_.type, c.type);
		ASSERT_NE(err_.message, nullptr);
		EXPECT_STREQ(err_.message, c.message);
		// A null cause means that the row does not check it, not that the driver must report none.
		if (cause != nullptr) {
			EXPECT_EQ(err_.cause, cause);
		}
		EXPECT_EQ(ovx_errno, -c.ret);
	}
	/* The null records. */
	const Pattern p = udp4();
	const Actions a = queue();
	// These calls bypass validate(), so err_ is not cleared between them. The expected types 8, 10
	// and 7 all differ, which shows that each call wrote its own.
	EXPECT_EQ(i40e_flow_ops.validate(dev_, &attr_, nullptr, a.data(), &err_), -EINVAL);
	EXPECT_EQ(err_.type, 8u);
	EXPECT_EQ(i40e_flow_ops.validate(dev_, &attr_, p.data(), nullptr, &err_), -EINVAL);
	EXPECT_EQ(err_.type, 10u);
	EXPECT_EQ(i40e_flow_ops.validate(dev_, nullptr, p.data(), a.data(), &err_), -EINVAL);
	EXPECT_EQ(err_.type, 7u);
}

// The steps build on each other: the first rule stays installed while variants are validated
// against it, then a RAW rule does the same for the flexible field, and the flush at the end lifts
// the restriction.
TEST_F(I40eFlow, FirstRuleFixesTheInputSetAndTheModeMustBePerfect)
{
	ASSERT_NO_FATAL_FAILURE(flow_ready());
	ovx_flow *f = create(udp4(), queue());
	ASSERT_NE(f, nullptr) << (err_.message ? err_.message : "");
	// Entry 31 is the one a UDP/IPv4 rule marks as fixed.
	EXPECT_TRUE(ad_->pf.fdir.inset_flag[31]);
	// Leaving the source port out of the mask selects other fields than the installed rule does.
	x.udp_m.hdr.src_port = 0;
	EXPECT_EQ(validate(&attr_, udp4(), queue()), -EINVAL);
	EXPECT_STREQ(err_.message, "Conflict with the first rule's input set.");
	// Restored so that the next refusal comes from the mode and not from the input set again.
	x.udp_m.hdr.src_port = 0xFFFF;
	dev_->data->conf.fdir_conf.mode = 0;
	EXPECT_EQ(validate(&attr_, udp4(), queue()), -ENOTSUP);
	EXPECT_EQ(err_.type, 1u);
	EXPECT_STREQ(err_.message, "Check the mode in fdir_conf.");
	// Back to the accepted mode, which the RAW rule below needs to be created.
	dev_->data->conf.fdir_conf.mode = 2;
	/* A RAW item fixes its layer's flex field (L3 here) and pits; another
	 * field conflicts with it afterwards. */
	namespace R = ovx::model::i40e_regs;
	ovx_flow_item_raw *raw = x.raw[0].r();
	raw->relative = 1;
	// Four bytes starting at byte 4, that is two words starting at word 2.
	raw->offset = 4;
	raw->length = 4;
	memset(x.raw_m[0].r()->pattern, 0xFF, 4);
	Pattern rp = ip4_only();
	rp.insert(rp.end() - 1, it(OVX_FLOW_ITEM_TYPE_RAW, x.raw[0].b, x.raw_m[0].b));
	ASSERT_NE(create(rp, queue()), nullptr) << (err_.message ? err_.message : "");
	// In 16-bit words: source offset 4 / 2 = 2 in the low bits, size 4 / 2 = 2 from bit 5, and
	// destination word 50 from bit 10. Entry 3 is the first one of the L3 layer.
	EXPECT_EQ(reg(R::PRTQF_FLX_PIT + 3 * R::FLX_PIT_STRIDE), 2u | 2u << 5 | 50u << 10);
	// The next entry starts at word 4, where the field before it ends (2 + 2).
	EXPECT_EQ(reg(R::PRTQF_FLX_PIT + 4 * R::FLX_PIT_STRIDE), 4u | 1u << 5 | 63u << 10);
	// One bit for each flexible word, from bit 7 downwards: the four masked bytes are two words,
	// so 0x80 | 0x40 = 0xC0.
	EXPECT_EQ(reg(R::PRTQF_FD_FLXINSET + 35 * R::FD_FLXINSET_STRIDE), 0xC0u);
	// The pattern rp points to this record, so the rule changes without being rebuilt. Offset 6 is
	// even and would be valid by itself.
	raw->offset = 6;
	EXPECT_EQ(validate(&attr_, rp, queue()), -EINVAL);
	EXPECT_STREQ(err_.message, "Conflict with the first flexible rule.");
	/* A flush clears the input-set flags: another mask is taken then. */
	ASSERT_EQ(i40e_flow_ops.flush(dev_, &err_), 0);
	// The same mask that was refused at the start of this test.
	x.udp_m.hdr.src_port = 0;
	EXPECT_EQ(validate(&attr_, udp4(), queue()), 0);
}

// Each kind of rule ends up in a different place: the flow director's table, the firmware's
// control filters or its cloud filters. The driver also keeps a record of each flow, and after
// every step the counts on both sides must match.
TEST_F(I40eFlow, CreateDestroyAndFlushKeepFirmwareModelAndListsInAgreement)
{
	ASSERT_NO_FATAL_FAILURE(flow_ready());
	// Filters may be present before the first rule, so the firmware's counts are compared with
	// these starting values and not with 0.
	const size_t ctrl0 = fw().ctrl_filters.size(), cloud0 = fw().cloud_filters.size();
	ovx_flow *fd = create(udp4(), queue());
	ASSERT_NE(fd, nullptr) << (err_.message ? err_.message : "");
	EXPECT_EQ(table().rules().size(), 1u);
	EXPECT_EQ(listed(), 1u);
	x.eth.type = ovx_cpu_to_be_16(0x88F7);
	x.eth_m.type = 0xFFFF;
	ovx_flow *et = create({it(OVX_FLOW_ITEM_TYPE_ETH, &x.eth, &x.eth_m), END_ITEM}, queue());
	ASSERT_NE(et, nullptr) << (err_.message ? err_.message : "");
	EXPECT_EQ(fw().ctrl_filters.size(), ctrl0 + 1);
	ovx_flow *tun = create(vxlan(), {{OVX_FLOW_ACTION_TYPE_PF, nullptr}, END_ACT});
	ASSERT_NE(tun, nullptr) << (err_.message ? err_.message : "");
	EXPECT_EQ(fw().cloud_filters.size(), cloud0 + 1);
	EXPECT_EQ(flows(), 3u);
	/* A failed create leaves nothing anywhere. */
	table().table_full = true;
	// Another source port makes this a new rule and not a duplicate of the installed one, so the
	// failure comes from the full table.
	x.udp.hdr.src_port = ovx_cpu_to_be_16(1001);
	EXPECT_EQ(create(udp4(), queue()), nullptr);
	EXPECT_EQ(err_.type, 2u);
	EXPECT_STREQ(err_.message, "Failed to create flow.");
	table().table_full = false;
	// The installed rule must survive the failure, and neither the driver's filter list nor its
	// flow list may keep an entry for the failed one.
	EXPECT_EQ(table().rules().size(), 1u);
	EXPECT_EQ(listed(), 1u);
	EXPECT_EQ(flows(), 3u);
	/* Destroy each. */
	ASSERT_EQ(i40e_flow_ops.destroy(dev_, fd, &err_), 0);
	// Destroying one rule must remove it from the hardware model and the driver's list alike; the
	// other two kinds stay until their own turn.
	EXPECT_TRUE(table().rules().empty());
	EXPECT_EQ(listed(), 0u);
	ASSERT_EQ(i40e_flow_ops.destroy(dev_, et, &err_), 0);
	EXPECT_EQ(fw().ctrl_filters.size(), ctrl0);
	ASSERT_EQ(i40e_flow_ops.destroy(dev_, tun, &err_), 0);
	EXPECT_EQ(fw().cloud_filters.size(), cloud0);
	EXPECT_EQ(flows(), 0u);
	// The firmware's counts do not show the driver's own tunnel and ethertype lists, so these are
	// checked separately.
	EXPECT_TRUE(TAILQ_EMPTY(&ad_->pf.tunnel_list));
	EXPECT_TRUE(TAILQ_EMPTY(&ad_->pf.ethertype_list));
	/* Flush takes all three kinds out. */
	ASSERT_NE(create(udp4(), queue()), nullptr);
	// The same ethertype and tunnel rules as before; they can be created again because destroy
	// removed the first ones.
	ASSERT_NE(create({it(OVX_FLOW_ITEM_TYPE_ETH, &x.eth, &x.eth_m), END_ITEM}, queue()), nullptr);
	ASSERT_NE(create(vxlan(), {{OVX_FLOW_ACTION_TYPE_PF, nullptr}, END_ACT}), nullptr);
	ASSERT_EQ(i40e_flow_ops.flush(dev_, &err_), 0);
	// One flush call has to undo all that three destroy calls did above, down to the firmware's
	// starting counts.
	EXPECT_EQ(flows(), 0u);
	EXPECT_TRUE(table().rules().empty());
	EXPECT_EQ(listed(), 0u);
	EXPECT_EQ(fw().ctrl_filters.size(), ctrl0);
	EXPECT_EQ(fw().cloud_filters.size(), cloud0);
}

} // namespace

} // namespace i40e_test
