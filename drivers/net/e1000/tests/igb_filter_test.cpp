/*
 * Legacy filters and flow rules of the igb PF on a register window of
 * plain memory: the register images after add, delete and flush, the
 * refusals of the filter control, and the flow parsers' verdicts.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "../igb_filter.h"
#include "../igb_flow.h"
#include "e1000_filter_model.h"
#include "ovx_ethdev.h"
#include "ovx_malloc.h"
#include "ovx_test_env.h"

namespace {

using namespace ovx::igb;

// Two fake ports, one i350 and one 82576, are built on zeroed heap buffers that stand in for their
// register windows, so whatever the filter code writes can be read back as plain memory. The tests
// drive that code through the filter control, the direct ntuple call and the flow interface, then
// compare return codes, error messages and register words. State accumulates within a test: slots
// taken early decide where later filters land, so the order of calls matters. The last test hands
// the written window to the card model and checks which queue a frame would reach.
constexpr size_t BAR_SIZE = 128 * 1024;

// Fixture with one port for each filter family: the i350 takes 2-tuple and flex filters, the 82576
// takes 5-tuple filters. The tests expect -ENOTSUP when a filter goes to the wrong one.
class IgbFilter : public testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		// A fatal assertion in SetUp keeps the test body from running, so no test touches ports
		// that were not created.
		ASSERT_GE(args.no_huge().mem_mb(64).init(), 0);
		i350_ = port("igbf_i350", e1000_i350, bar_a_);
		m82576_ = port("igbf_82576", e1000_82576, bar_b_);
	}
	void TearDown() override
	{
		// Filters and flow rules still present at the end of a test are dropped here, before the
		// register windows are freed, because the adapters keep pointing at those windows through
		// hw_addr.
		for (ovx_eth_dev *d : {i350_, m82576_}) {
			igb_filter_uninit(d);
			igb_filterlist_flush(d);
		}
		free(bar_a_);
		free(bar_b_);
	}

	// Builds a port by hand instead of probing one: register window, ethdev entry, then a zeroed
	// adapter tied to both. The window is returned through bar so that the fixture can read and
	// later free it.
	ovx_eth_dev *port(const char *name, e1000_mac_type type, uint8_t *&bar)
	{
		// aligned_alloc wants a size that is a multiple of the alignment; 128 KiB is 32 pages of
		// 4096 bytes. Keep that true if BAR_SIZE changes.
		bar = static_cast<uint8_t *>(aligned_alloc(4096, BAR_SIZE));
		// Registers have to start at zero, since tests compare whole words and would otherwise see
		// leftover heap contents.
		memset(bar, 0, BAR_SIZE);
		ovx_eth_dev *dev = ovx_eth_dev_allocate(name);
		EXPECT_NE(dev, nullptr);
		auto *ad = static_cast<e1000_adapter *>(ovx_zmalloc("igbf", sizeof(e1000_adapter), 64));
		ad->hw.hw_addr = bar;
		// The MAC type is what makes the same calls behave differently on the two ports, so it has
		// to be set before any filter is added.
		ad->hw.mac.type = type;
		// The filter state is initialised before the adapter is hung on the device, so it is ready
		// by the time a test can reach it through dev_private.
		igb_filter_init(&ad->filter);
		dev->data->dev_private = ad;
		return dev;
	}
	static uint32_t reg(uint8_t *bar, uint32_t off) { return *reinterpret_cast<uint32_t *>(bar + off); }
	// Shorthands for the two windows: a() reads the i350's registers and b() those of the 82576.
	uint32_t a(uint32_t off) { return reg(bar_a_, off); }
	uint32_t b(uint32_t off) { return reg(bar_b_, off); }

	// Builds a valid UDP filter on the destination port alone. The port is given in host order and
	// stored in network order; all-ones masks mean the field is compared in full. Tests then spoil
	// one field at a time to get a refusal.
	static ovx_eth_ntuple_filter two_tuple(uint16_t port, uint16_t queue, uint16_t prio = 1)
	{
		ovx_eth_ntuple_filter f{};
		f.flags = OVX_2TUPLE_FLAGS;
		f.dst_port = htons(port);
		f.dst_port_mask = 0xFFFF;
		f.proto = 17;
		f.proto_mask = 0xFF;
		f.priority = prio;
		f.queue = queue;
		return f;
	}

	uint8_t *bar_a_ = nullptr, *bar_b_ = nullptr;
	ovx_eth_dev *i350_ = nullptr, *m82576_ = nullptr;
};

// Walks the 2-tuple slots through their whole life: first add, duplicate, lookup, full table,
// delete, reuse of the hole, and finally arguments that must be refused.
TEST_F(IgbFilter, TwoTupleSlotsAndRegisters)
{
	ovx_eth_ntuple_filter f = two_tuple(0x1234, 3, 2);
	ASSERT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_NTUPLE, OVX_ETH_FILTER_ADD, &f), 0);
	// The low half holds the port exactly as the filter carries it and the priority starts at bit
	// 29. On a little-endian host, port 0x1234 with priority 2 gives 0x3412 | 0x40000000 =
	// 0x40003412.
	EXPECT_EQ(a(E1000_IMIR(0)), uint32_t(htons(0x1234)) | 2u << 29) << "port in network order";
	// The queue sits at bit 16 and the protocol in the low byte: 3 << 16 is 0x00030000 and UDP is
	// 0x11. The remaining bits are 0xE0008100, which the flow test further down expects again with
	// queue 1.
	EXPECT_EQ(a(E1000_TTQF(0)), 0xE0038111u) << "queue 3, UDP, protocol compared";
	EXPECT_EQ(a(E1000_IMIREXT(0)), 0x81000u);
	EXPECT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_NTUPLE, OVX_ETH_FILTER_ADD, &f), -EEXIST);
	ovx_eth_ntuple_filter got = f;
	// The queue is cleared so that the 3 read back must come from the stored filter. It also shows
	// that the lookup does not use the queue as part of the key.
	got.queue = 0;
	ASSERT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_NTUPLE, OVX_ETH_FILTER_GET, &got), 0);
	EXPECT_EQ(got.queue, 3);

	// Slot 0 is already taken by port 0x1234, so seven more filters fill all eight slots. Ports 1
	// to 7 land in the slots of the same number, which the checks on slot 3 rely on.
	for (uint16_t p = 1; p < 8; p++) {
		ovx_eth_ntuple_filter g = two_tuple(p, 1);
		ASSERT_EQ(igb_add_del_ntuple_filter(i350_, &g, true), 0) << p;
	}
	ovx_eth_ntuple_filter ninth = two_tuple(9, 1);
	// A full table is reported as -ENOSYS, distinct from the -EEXIST of a duplicate key.
	EXPECT_EQ(igb_add_del_ntuple_filter(i350_, &ninth, true), -ENOSYS);
	ovx_eth_ntuple_filter third = two_tuple(3, 1);
	ASSERT_EQ(igb_add_del_ntuple_filter(i350_, &third, false), 0);
	// A deleted slot does not return to zero here: bits 28 to 31 and 0x8000 stay set, while 0x100,
	// the queue and the protocol are gone. The other two registers of the slot do go back to zero.
	EXPECT_EQ(a(E1000_TTQF(3)), 0xF0008000u);
	EXPECT_EQ(a(E1000_IMIR(3)), 0u);
	EXPECT_EQ(a(E1000_IMIREXT(3)), 0u);
	ASSERT_EQ(igb_add_del_ntuple_filter(i350_, &ninth, true), 0);
	EXPECT_EQ(a(E1000_IMIR(3)) & 0xFFFF, htons(9)) << "the freed slot is taken again";
	// Slot 3 is in use again, but by port 9. Deletion goes by the filter's key and not by its
	// slot, so port 3 is no longer found.
	EXPECT_EQ(igb_add_del_ntuple_filter(i350_, &third, false), -ENOENT);

	// The table is full at this point, yet none of these cases expects -ENOSYS: bad arguments have
	// to be refused before a free slot is looked for.
	struct {
		const char *what;
		ovx_eth_ntuple_filter f;
		int ret;
	} bad[] = {
		{"port mask 0x00FF", [] { auto f = two_tuple(1, 1); f.dst_port_mask = 0x00FF; return f; }(), -EINVAL},
		{"queue 8", two_tuple(100, 8), -EINVAL},
		{"priority 8", two_tuple(100, 1, 8), -EINVAL},
		{"5-tuple on i350", [] { auto f = two_tuple(1, 1); f.flags = OVX_5TUPLE_FLAGS; return f; }(), -ENOTSUP},
		{"other flags", [] { auto f = two_tuple(1, 1); f.flags = 0x04; return f; }(), -EINVAL},
	};
	for (auto &c : bad) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(igb_add_del_ntuple_filter(i350_, &c.f, true), c.ret);
	}
}

// Covers the 82576 side: a 5-tuple filter with wildcards and TCP flags, then the filter control's
// answers for types and operations that carry no filter of this port.
TEST_F(IgbFilter, FiveTupleOn82576)
{
	ovx_eth_ntuple_filter f{};
	f.flags = OVX_5TUPLE_FLAGS | OVX_NTUPLE_FLAGS_TCP_FLAG;
	f.dst_ip = htonl(0x0A000001);
	f.dst_ip_mask = 0xFFFFFFFF;
	f.src_ip = 0;
	// A zero mask means the field is not compared, so the source address and source port set here
	// are wildcards.
	f.src_ip_mask = 0;
	f.dst_port = htons(80);
	f.dst_port_mask = 0xFFFF;
	f.src_port = 0;
	f.src_port_mask = 0;
	f.proto = 6;
	f.proto_mask = 0xFF;
	f.tcp_flags = 0x02;
	f.priority = 1;
	// Queue 12 is valid on the 82576, while the i350 refuses queue 8, so the queue limit depends
	// on the MAC type.
	f.queue = 12;
	ASSERT_EQ(igb_add_del_ntuple_filter(m82576_, &f, true), 0);
	// Bits 28 to 31 switch comparisons off. Two of them are set for the two source fields, giving
	// 0xA00C8106 in all: 12 << 16 for the queue, 6 for TCP and 0x8100 as on the i350. After the
	// delete all four are set.
	EXPECT_EQ(b(E1000_FTQF(0)), 12u << 16 | 0x100 | 0x8000 | 6 | 1u << 29 | 1u << 31)
		<< "source address and port not compared";
	EXPECT_EQ(b(E1000_DAQF(0)), htonl(0x0A000001));
	// Same layout as on the i350: htons(80) is 0x5000 on a little-endian host, and priority 1 adds
	// 0x20000000.
	EXPECT_EQ(b(E1000_IMIR(0)), uint32_t(htons(80)) | 1u << 29);
	EXPECT_EQ(b(E1000_IMIREXT(0)), 0x1000u | 0x20000u) << "SYN compared";
	EXPECT_EQ(igb_add_del_ntuple_filter(m82576_, &f, true), -EEXIST);
	ovx_eth_ntuple_filter two = two_tuple(1, 1);
	// The mirror of the i350 case: each MAC type accepts just one of the two tuple forms, and the
	// other is -ENOTSUP and not -EINVAL.
	EXPECT_EQ(igb_add_del_ntuple_filter(m82576_, &two, true), -ENOTSUP);
	ASSERT_EQ(igb_add_del_ntuple_filter(m82576_, &f, false), 0);
	EXPECT_EQ(b(E1000_FTQF(0)), 0xF0008000u);
	EXPECT_EQ(b(E1000_DAQF(0)), 0u);

	/* Filter types without a meaning here, and the generic table. */
	EXPECT_EQ(eth_igb_filter_ctrl(m82576_, OVX_ETH_FILTER_L2_TUNNEL, OVX_ETH_FILTER_ADD, nullptr), 0);
	// The generic type answers GET alone. Its argument is then the address of a pointer that
	// receives the flow operations table, not a filter.
	EXPECT_EQ(eth_igb_filter_ctrl(m82576_, OVX_ETH_FILTER_GENERIC, OVX_ETH_FILTER_ADD, nullptr), -EINVAL);
	const ovx_flow_ops *ops = nullptr;
	ASSERT_EQ(eth_igb_filter_ctrl(m82576_, OVX_ETH_FILTER_GENERIC, OVX_ETH_FILTER_GET, &ops), 0);
	EXPECT_EQ(ops, &igb_flow_ops);
	EXPECT_EQ(ops->query, nullptr);
	// The flex filter is refused for the MAC type even though the argument is null, so -ENOTSUP
	// takes precedence over -EINVAL. For SYN, which this port supports, the null argument itself
	// is the error.
	EXPECT_EQ(eth_igb_filter_ctrl(m82576_, OVX_ETH_FILTER_FLEXIBLE, OVX_ETH_FILTER_ADD, nullptr), -ENOTSUP);
	EXPECT_EQ(eth_igb_filter_ctrl(m82576_, OVX_ETH_FILTER_SYN, OVX_ETH_FILTER_ADD, nullptr), -EINVAL);
}

// Follows the three remaining filter kinds on the i350 through add, duplicate, get, delete and a
// second delete or lookup that must report -ENOENT.
TEST_F(IgbFilter, EthertypeSynAndFlexRegisters)
{
	ovx_eth_ethertype_filter e{};
	// 0x0800 is IPv4, which the ethertype filter refuses. The type is in host order here, unlike
	// the ports of an ntuple filter and unlike the type in a flow item.
	e.ether_type = 0x0800;
	EXPECT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_ETHERTYPE, OVX_ETH_FILTER_ADD, &e), -EINVAL);
	e.ether_type = 0x88CC;
	e.queue = 2;
	ASSERT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_ETHERTYPE, OVX_ETH_FILTER_ADD, &e), 0);
	// Type in the low half and queue from bit 16: 0x84000000 | 0x00020000 | 0x88CC = 0x840288CC.
	EXPECT_EQ(a(E1000_ETQF(0)), 0x84000000u | 2u << 16 | 0x88CC);
	EXPECT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_ETHERTYPE, OVX_ETH_FILTER_ADD, &e), -EEXIST);
	// Only the type is filled in, which is enough to find the filter; the queue is the answer.
	ovx_eth_ethertype_filter g{};
	g.ether_type = 0x88CC;
	ASSERT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_ETHERTYPE, OVX_ETH_FILTER_GET, &g), 0);
	EXPECT_EQ(g.queue, 2);
	ASSERT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_ETHERTYPE, OVX_ETH_FILTER_DELETE, &e), 0);
	EXPECT_EQ(a(E1000_ETQF(0)), 0u);
	EXPECT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_ETHERTYPE, OVX_ETH_FILTER_GET, &g), -ENOENT);

	// High priority, queue 5. The queue starts at bit 1 above the enable bit, so the register
	// reads 5 << 1 | 1 = 0x0B.
	ovx_eth_syn_filter s{1, 5};
	ASSERT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_SYN, OVX_ETH_FILTER_ADD, &s), 0);
	EXPECT_EQ(a(E1000_SYNQF(0)), 5u << 1 | 1);
	// The high priority is not kept in SYNQF but in bit 19 of RFCTL, so a change to the SYN filter
	// has to deal with two registers.
	EXPECT_TRUE(a(E1000_RFCTL) & (1u << 19));
	// A port has a single SYN filter, and a second add is -EINVAL where the other filter kinds say
	// -EEXIST.
	EXPECT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_SYN, OVX_ETH_FILTER_ADD, &s), -EINVAL) << "already on";
	ovx_eth_syn_filter sg{};
	ASSERT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_SYN, OVX_ETH_FILTER_GET, &sg), 0);
	EXPECT_EQ(sg.queue, 5);
	EXPECT_EQ(sg.hig_pri, 1);
	ovx_eth_syn_filter s8{0, 8};
	// The queue range is checked on delete as well: queue 8 is refused although a SYN filter is
	// active and could be removed.
	EXPECT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_SYN, OVX_ETH_FILTER_DELETE, &s8), -EINVAL);
	ASSERT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_SYN, OVX_ETH_FILTER_DELETE, &s), 0);
	EXPECT_EQ(a(E1000_SYNQF(0)), 0u);
	EXPECT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_SYN, OVX_ETH_FILTER_DELETE, &s), -ENOENT);

	ovx_eth_flex_filter x{};
	x.len = 12;
	EXPECT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_FLEXIBLE, OVX_ETH_FILTER_ADD, &x), -EINVAL);
	x.len = 128;
	// Each byte holds its own index, so a register word shows which part of the pattern was copied
	// into it.
	for (unsigned i = 0; i < 128; i++)
		x.bytes[i] = uint8_t(i);
	x.mask[0] = 0x01; /* byte 0 not compared: bit 7 after reversal */
	x.priority = 3;
	x.queue = 6;
	ASSERT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_FLEXIBLE, OVX_ETH_FILTER_ADD, &x), 0);
	// The block consists of 16 rows of 16 bytes. A row starts with 8 pattern bytes, followed by
	// their mask at offset 8; the last word of the last row, 0xFC, holds length, queue and
	// priority.
	const uint32_t blk = igb_flex_block(0);
	// 128 | 6 << 8 | 3 << 16 = 0x00030680.
	EXPECT_EQ(a(blk + 0xFC), 128u | 6u << 8 | 3u << 16);
	EXPECT_EQ(a(blk + 0), 0x03020100u);
	EXPECT_EQ(a(blk + 4), 0x07060504u);
	// The mask byte is written bit-reversed: 0x01 in the filter becomes 0x80 in the register.
	EXPECT_EQ(a(blk + 8), 0x80u);
	// Row 15 carries pattern bytes 120 to 127. Its second word, at 240 + 4, therefore holds bytes
	// 124 to 127, lowest byte first.
	EXPECT_EQ(a(blk + 16 * 15 + 4), 0x7F7E7D7Cu);
	EXPECT_EQ(a(E1000_WUFC) & (1u << 14 | 1u << 16), 1u << 14 | 1u << 16);
	EXPECT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_FLEXIBLE, OVX_ETH_FILTER_ADD, &x), -EEXIST);
	ovx_eth_flex_filter xg = x;
	xg.queue = 0;
	ASSERT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_FLEXIBLE, OVX_ETH_FILTER_GET, &xg), 0);
	EXPECT_EQ(xg.queue, 6);
	EXPECT_EQ(xg.priority, 3);
	ASSERT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_FLEXIBLE, OVX_ETH_FILTER_DELETE, &x), 0);
	// 64 words are the full 256 bytes of the block, including the length word at 0xFC, so nothing
	// of the old filter may remain.
	for (uint32_t w = 0; w < 64; w++)
		ASSERT_EQ(a(blk + 4 * w), 0u) << w;
	EXPECT_FALSE(a(E1000_WUFC) & (1u << 16));
	EXPECT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_FLEXIBLE, OVX_ETH_FILTER_DELETE, &x), -ENOENT);
}

/* ---- flow rules ---------------------------------------------------------------------- */

struct Rule {
	// Group 0, priority 0, ingress set. The parsers insist on ingress, so a rule is acceptable by
	// default and the cases break one attribute at a time.
	ovx_flow_attr attr{0, 0, 1, 0, 0};
	ovx_flow_item_ipv4 ip_spec{}, ip_mask{};
	ovx_flow_item_udp udp_spec{}, udp_mask{};
	ovx_flow_item_tcp tcp_spec{}, tcp_mask{};
	ovx_flow_item_eth eth_spec{}, eth_mask{};
	ovx_flow_action_queue queue{1};
	// Zeroed on purpose: FIXUP walks all six entries and skips those whose spec is null, so unused
	// entries are left alone.
	ovx_flow_item pattern[6] = {};
	ovx_flow_action actions[3] = {};

	void set_actions(ovx_flow_action_type t = OVX_FLOW_ACTION_TYPE_QUEUE)
	{
		// Only the queue action has a configuration; a drop action is passed with a null one.
		actions[0] = {t, t == OVX_FLOW_ACTION_TYPE_QUEUE ? &queue : nullptr};
		actions[1] = {OVX_FLOW_ACTION_TYPE_END, nullptr};
	}
	/* ETH / IPV4 (protocol) / UDP (destination port) / END. */
	static Rule two_tuple_udp()
	{
		Rule r;
		r.ip_spec.hdr.next_proto_id = 17;
		r.ip_mask.hdr.next_proto_id = 0xFF;
		r.udp_spec.hdr.dst_port = htons(4789);
		r.udp_mask.hdr.dst_port = 0xFFFF;
		// No spec and no mask: the Ethernet item merely leads to the IPv4 item and compares
		// nothing. FIXUP keeps it null for the same reason.
		r.pattern[0] = {OVX_FLOW_ITEM_TYPE_ETH, nullptr, nullptr, nullptr};
		r.pattern[1] = {OVX_FLOW_ITEM_TYPE_IPV4, &r.ip_spec, nullptr, &r.ip_mask};
		r.pattern[2] = {OVX_FLOW_ITEM_TYPE_UDP, &r.udp_spec, nullptr, &r.udp_mask};
		r.pattern[3] = {OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr};
		r.set_actions();
		return r;
	}
	static Rule ethertype(uint16_t type)
	{
		Rule r;
		r.eth_spec.type = htons(type);
		r.eth_mask.type = 0xFFFF;
		r.pattern[0] = {OVX_FLOW_ITEM_TYPE_ETH, &r.eth_spec, nullptr, &r.eth_mask};
		r.pattern[1] = {OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr};
		// A queue other than the default 1, so the register check can tell an ethertype rule from
		// the other rules.
		r.queue.index = 3;
		r.set_actions();
		return r;
	}
	static Rule syn()
	{
		Rule r;
		// The spec has SYN and ACK set, but the mask selects SYN alone. The parser wants exactly
		// that mask; widening it to 0x12 is one of the refused cases below.
		r.tcp_spec.hdr.tcp_flags = 0x12;
		r.tcp_mask.hdr.tcp_flags = 0x02;
		r.pattern[0] = {OVX_FLOW_ITEM_TYPE_TCP, &r.tcp_spec, nullptr, &r.tcp_mask};
		r.pattern[1] = {OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr};
		r.set_actions();
		return r;
	}
};
/* Items point into the rule: copies must re-aim them. */
#define FIXUP(r)                                                                         \
	do {                                                                             \
		for (auto &it : (r).pattern) {                                           \
			if (it.type == OVX_FLOW_ITEM_TYPE_IPV4 && it.spec)               \
				it.spec = &(r).ip_spec, it.mask = &(r).ip_mask;          \
			if (it.type == OVX_FLOW_ITEM_TYPE_UDP && it.spec)                \
				it.spec = &(r).udp_spec, it.mask = &(r).udp_mask;        \
			if (it.type == OVX_FLOW_ITEM_TYPE_TCP && it.spec)                \
				it.spec = &(r).tcp_spec, it.mask = &(r).tcp_mask;        \
			if (it.type == OVX_FLOW_ITEM_TYPE_ETH && it.spec)                \
				it.spec = &(r).eth_spec, it.mask = &(r).eth_mask;        \
		}                                                                        \
		if ((r).actions[0].type == OVX_FLOW_ACTION_TYPE_QUEUE)                   \
			(r).actions[0].conf = &(r).queue;                                \
	} while (0)

// Checks rules twice: through igb_flow_validate, which accepts a rule as soon as one filter kind
// can express it, and then through single parsers, whose specific messages are lost in the
// combined call.
TEST_F(IgbFilter, FlowParsersAcceptAndRefuse)
{
	struct Case {
		const char *what;
		Rule rule;
		int ret;
		const char *message;
	};
	Case cases[] = {
		{"2-tuple UDP", Rule::two_tuple_udp(), 0, nullptr},
		{"source address mask", [] { Rule r = Rule::two_tuple_udp(); r.ip_mask.hdr.src_addr = 0xFFFFFFFF; return r; }(),
		 -EINVAL, "Not supported by flex filter"},
		{"ethertype 0x88F7", Rule::ethertype(0x88F7), 0, nullptr},
		{"ethertype drop", [] { Rule r = Rule::ethertype(0x88F7); r.set_actions(OVX_FLOW_ACTION_TYPE_DROP); return r; }(),
		 -EINVAL, "Not supported by flex filter"},
		{"SYN", Rule::syn(), 0, nullptr},
		{"SYN priority 1", [] { Rule r = Rule::syn(); r.attr.priority = 1; return r; }(), -EINVAL,
		 "Not supported by flex filter"},
		{"egress", [] { Rule r = Rule::syn(); r.attr.egress = 1; return r; }(), -EINVAL,
		 "Not supported by flex filter"},
	};
	for (Case &c : cases) {
		SCOPED_TRACE(c.what);
		// Has to run on the rule in its final place in the array. The items were aimed at the
		// temporaries the rules were built in.
		FIXUP(c.rule);
		ovx_flow_error err{};
		EXPECT_EQ(igb_flow_validate(i350_, &c.rule.attr, c.rule.pattern, c.rule.actions, &err), c.ret);
		if (c.message != nullptr) {
			EXPECT_STREQ(err.message, c.message) << "the last parser's word";
		}
	}

	/* Each parser's own message. */
	using parse_fn = int (*)(ovx_eth_dev *, const ovx_flow_attr *, const ovx_flow_item *, const ovx_flow_action *,
				 ovx_flow_error *);
	// The parsers differ in the type of filter they fill in. These captureless lambdas hide that
	// output behind one function pointer type, so a single table can hold cases for all three; the
	// parsed filter is dropped.
	static const parse_fn ntuple = [](ovx_eth_dev *d, const ovx_flow_attr *at, const ovx_flow_item *p,
					  const ovx_flow_action *ac, ovx_flow_error *e) {
		ovx_eth_ntuple_filter f;
		return igb_parse_ntuple_filter(d, at, p, ac, &f, e);
	};
	static const parse_fn ethertype = [](ovx_eth_dev *d, const ovx_flow_attr *at, const ovx_flow_item *p,
					     const ovx_flow_action *ac, ovx_flow_error *e) {
		ovx_eth_ethertype_filter f;
		return igb_parse_ethertype_filter(d, at, p, ac, &f, e);
	};
	static const parse_fn syn = [](ovx_eth_dev *d, const ovx_flow_attr *at, const ovx_flow_item *p,
				       const ovx_flow_action *ac, ovx_flow_error *e) {
		ovx_eth_syn_filter f;
		return igb_parse_syn_filter(d, at, p, ac, &f, e);
	};
	// One refusal by one parser, with the exact message and error type expected. The return code
	// is not listed because all of them give -EINVAL.
	struct Own {
		const char *what;
		parse_fn parse;
		Rule rule;
		const char *message;
		uint32_t type;
	} own[] = {
		{"three tuples", ntuple,
		 [] { Rule r = Rule::two_tuple_udp(); r.ip_mask.hdr.src_addr = 0xFFFFFFFF; return r; }(),
		 "only two tuple are supported by this filter", OVX_FLOW_ERROR_TYPE_ITEM},
		{"ntuple queue 8", ntuple, [] { Rule r = Rule::two_tuple_udp(); r.queue.index = 8; return r; }(),
		 "queue number not supported by ntuple filter", OVX_FLOW_ERROR_TYPE_ITEM},
		{"ntuple priority 8", ntuple, [] { Rule r = Rule::two_tuple_udp(); r.attr.priority = 8; return r; }(),
		 "Priority not supported by ntuple filter", OVX_FLOW_ERROR_TYPE_ITEM},
		{"range", ntuple, [] { Rule r = Rule::two_tuple_udp(); r.pattern[2].last = &r.udp_spec; return r; }(),
		 "Not supported last point for range", OVX_FLOW_ERROR_TYPE_UNSPECIFIED},
		{"not ingress", ntuple, [] { Rule r = Rule::two_tuple_udp(); r.attr.ingress = 0; return r; }(),
		 "Only support ingress.", OVX_FLOW_ERROR_TYPE_ATTR_INGRESS},
		{"two actions", ntuple,
		 [] { Rule r = Rule::two_tuple_udp(); r.actions[1] = r.actions[0]; r.actions[2] = {OVX_FLOW_ACTION_TYPE_END, nullptr}; return r; }(),
		 "Not supported action.", OVX_FLOW_ERROR_TYPE_ACTION},
		{"drop", ethertype,
		 [] { Rule r = Rule::ethertype(0x88F7); r.set_actions(OVX_FLOW_ACTION_TYPE_DROP); return r; }(),
		 "drop option is unsupported", OVX_FLOW_ERROR_TYPE_ITEM},
		{"IPv4 ethertype", ethertype, Rule::ethertype(0x0800), "IPv4/IPv6 not supported by ethertype filter",
		 OVX_FLOW_ERROR_TYPE_ITEM},
		{"ethertype group", ethertype, [] { Rule r = Rule::ethertype(0x88F7); r.attr.group = 1; return r; }(),
		 "Not support group.", OVX_FLOW_ERROR_TYPE_ATTR_GROUP},
		{"SYN priority", syn, [] { Rule r = Rule::syn(); r.attr.priority = 1; return r; }(), "Not support priority.",
		 OVX_FLOW_ERROR_TYPE_ATTR_PRIORITY},
		{"SYN flags mask", syn, [] { Rule r = Rule::syn(); r.tcp_mask.hdr.tcp_flags = 0x12; return r; }(),
		 "Not supported by syn filter", OVX_FLOW_ERROR_TYPE_ITEM},
		{"SYN queue 8", syn, [] { Rule r = Rule::syn(); r.queue.index = 8; return r; }(),
		 "queue number not supported by syn filter", OVX_FLOW_ERROR_TYPE_ITEM},
	};
	for (Own &c : own) {
		SCOPED_TRACE(c.what);
		FIXUP(c.rule);
		// FIXUP re-aims spec and mask but not last. The range case needs a valid, non-null last
		// pointer, so it is aimed at the rule's own member here.
		if (c.rule.pattern[2].last != nullptr)
			c.rule.pattern[2].last = &c.rule.udp_spec;
		ovx_flow_error err{};
		EXPECT_EQ(c.parse(i350_, &c.rule.attr, c.rule.pattern, c.rule.actions, &err), -EINVAL);
		EXPECT_STREQ(err.message, c.message);
		EXPECT_EQ(err.type, c.type);
	}
	/* The SYN filter's high priority is the all-ones attribute priority. */
	Rule high = Rule::syn();
	FIXUP(high);
	// Priority 0 and all-ones are accepted by the SYN parser, while 1 is refused above; there is
	// no middle level to map it to.
	high.attr.priority = 0xFFFFFFFF;
	ovx_eth_syn_filter sf;
	ASSERT_EQ(igb_parse_syn_filter(i350_, &high.attr, high.pattern, high.actions, &sf, nullptr), 0);
	EXPECT_EQ(sf.hig_pri, 1);

	ovx_flow_error err{};
	// A null pattern keeps its own message even through the combined call, unlike the refusals in
	// the table above, which end in the flex parser's general one.
	EXPECT_EQ(igb_flow_validate(i350_, &cases[0].rule.attr, nullptr, cases[0].rule.actions, &err), -EINVAL);
	EXPECT_STREQ(err.message, "NULL pattern.");
	EXPECT_EQ(err.type, uint32_t(OVX_FLOW_ERROR_TYPE_ITEM_NUM));
}

TEST_F(IgbFilter, FlexRuleFromRawItems)
{
	/* Raw specifications carry their pattern behind the header. */
	struct Raw {
		// Room for the header plus eight pattern bytes, in one aligned buffer, because the pattern
		// is written directly after the header.
		alignas(4) uint8_t buf[sizeof(ovx_flow_item_raw) + 8];
		ovx_flow_item_raw *hdr() { return reinterpret_cast<ovx_flow_item_raw *>(buf); }
	};
	Raw spec[2], mask[2];
	for (unsigned i = 0; i < 2; i++) {
		memset(spec[i].buf, 0, sizeof(spec[i].buf));
		memset(mask[i].buf, 0, sizeof(mask[i].buf));
		// A relative item begins where the previous one ended, so two items of 8 bytes form one
		// 16-byte pattern.
		spec[i].hdr()->relative = 1;
		spec[i].hdr()->length = 8;
		mask[i].hdr()->relative = 1;
		// Header fields need a full mask just as the pattern bytes do, hence all ones for the
		// 16-bit length.
		mask[i].hdr()->length = 0xFFFF;
		for (unsigned k = 0; k < 8; k++) {
			// The first item holds 0x00 to 0x07 and the second 0x10 to 0x17, so bytes[8] == 0x10
			// proves that they were joined in order. The void item between them must not shift
			// anything.
			spec[i].hdr()->pattern[k] = uint8_t(0x10 * i + k);
			mask[i].hdr()->pattern[k] = 0xFF;
		}
	}
	ovx_flow_item pattern[] = {{OVX_FLOW_ITEM_TYPE_RAW, spec[0].buf, nullptr, mask[0].buf},
				   {OVX_FLOW_ITEM_TYPE_VOID, nullptr, nullptr, nullptr},
				   {OVX_FLOW_ITEM_TYPE_RAW, spec[1].buf, nullptr, mask[1].buf},
				   {OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr}};
	ovx_flow_action_queue q{2};
	ovx_flow_action actions[] = {{OVX_FLOW_ACTION_TYPE_QUEUE, &q}, {OVX_FLOW_ACTION_TYPE_END, nullptr}};
	ovx_flow_attr attr{0, 1, 1, 0, 0};
	ovx_eth_flex_filter f;
	ovx_flow_error err{};
	ASSERT_EQ(igb_parse_flex_filter(i350_, &attr, pattern, actions, &f, &err), 0) << err.message;
	EXPECT_EQ(f.len, 16);
	// The filter keeps one mask bit per pattern byte: 16 bytes fill mask[0] and mask[1], and
	// mask[2] stays empty.
	EXPECT_EQ(f.mask[0], 0xFF);
	EXPECT_EQ(f.mask[1], 0xFF);
	EXPECT_EQ(f.mask[2], 0);
	EXPECT_EQ(f.bytes[8], 0x10) << "the second item starts after the first";
	EXPECT_EQ(f.priority, 1);
	EXPECT_EQ(f.queue, 2);
	EXPECT_EQ(igb_parse_flex_filter(m82576_, &attr, pattern, actions, &f, &err), -ENOTSUP);

	/* A pattern byte that is not fully masked, and a start past 128 bytes. */
	mask[1].hdr()->pattern[3] = 0x0F;
	EXPECT_EQ(igb_parse_flex_filter(i350_, &attr, pattern, actions, &f, &err), -EINVAL);
	EXPECT_STREQ(err.message, "Not supported by flex filter");
	// Restored so that the next refusal can come only from the position of the item.
	mask[1].hdr()->pattern[3] = 0xFF;
	spec[1].hdr()->relative = 0;
	// An absolute start at 121 with 8 bytes would end at 129, one past the 128-byte pattern.
	spec[1].hdr()->offset = 121;
	mask[1].hdr()->offset = -1;
	EXPECT_EQ(igb_parse_flex_filter(i350_, &attr, pattern, actions, &f, &err), -EINVAL);

	/* Thirteen raw items are more than the parser keeps. */
	std::vector<ovx_flow_item> many(13, pattern[0]);
	many.push_back(pattern[3]);
	// The thirteen copies share this one spec, so the change makes them all one byte long. The
	// total of 13 bytes is far below 128, which leaves the number of items as what exceeds a
	// limit.
	spec[0].hdr()->length = 1;
	EXPECT_EQ(igb_parse_flex_filter(i350_, &attr, many.data(), actions, &f, &err), -EINVAL);
	EXPECT_STREQ(err.message, "Not supported by flex filter");
}

// Creates three kinds of rule, destroys one singly and flushes the rest, checking that the
// registers follow and that the software state is emptied as well.
TEST_F(IgbFilter, CreateDestroyAndFlushLeaveTheRegistersClean)
{
	Rule two = Rule::two_tuple_udp();
	FIXUP(two);
	Rule eth = Rule::ethertype(0x88F7);
	FIXUP(eth);
	Rule syn = Rule::syn();
	FIXUP(syn);
	ovx_flow_error err{};
	ovx_flow *f2 = igb_flow_create(i350_, &two.attr, two.pattern, two.actions, &err);
	ASSERT_NE(f2, nullptr);
	// Queue 1 and protocol 17: 0xE0018111. Priority 0 adds nothing to IMIR, which therefore holds
	// the port alone.
	EXPECT_EQ(a(E1000_TTQF(0)), 0xE0000000u | 0x8100 | 1u << 16 | 17);
	EXPECT_EQ(a(E1000_IMIR(0)), uint32_t(htons(4789)));
	// A failed create returns null and must leave the first rule intact; f2 is destroyed normally
	// below.
	EXPECT_EQ(igb_flow_create(i350_, &two.attr, two.pattern, two.actions, &err), nullptr) << "same key twice";
	EXPECT_STREQ(err.message, "Failed to create flow.");
	EXPECT_EQ(err.type, uint32_t(OVX_FLOW_ERROR_TYPE_HANDLE));
	ovx_flow *fe = igb_flow_create(i350_, &eth.attr, eth.pattern, eth.actions, &err);
	ASSERT_NE(fe, nullptr);
	EXPECT_EQ(a(E1000_ETQF(0)), 0x84000000u | 3u << 16 | 0x88F7);
	ovx_flow *fs = igb_flow_create(i350_, &syn.attr, syn.pattern, syn.actions, &err);
	ASSERT_NE(fs, nullptr);
	EXPECT_EQ(a(E1000_SYNQF(0)), 1u << 1 | 1);

	ASSERT_EQ(igb_flow_destroy(i350_, f2, &err), 0);
	EXPECT_EQ(a(E1000_TTQF(0)), 0xF0008000u);
	EXPECT_EQ(a(E1000_IMIR(0)), 0u);
	// A rule belongs to the port it was made on. The refusal leaves fe in place, and the flush of
	// its own port removes it.
	EXPECT_EQ(igb_flow_destroy(m82576_, fe, &err), -EINVAL) << "not that port's rule";
	EXPECT_STREQ(err.message, "Failed to destroy flow");

	/* A filter made through the filter control goes with the flush too. */
	ovx_eth_ntuple_filter legacy = two_tuple(53, 4);
	ASSERT_EQ(eth_igb_filter_ctrl(i350_, OVX_ETH_FILTER_NTUPLE, OVX_ETH_FILTER_ADD, &legacy), 0);
	// Ends the life of fe and fs too; neither pointer may be used after this call.
	ASSERT_EQ(igb_flow_flush(i350_, &err), 0);
	for (unsigned i = 0; i < 8; i++) {
		// Slots never used still read 0 and a deleted slot reads 0xF0008000. Masking those bits
		// out accepts both and catches any leftover queue, protocol or 0x100.
		ASSERT_EQ(a(E1000_TTQF(i)) & ~0xF0008000u, 0u) << i;
		ASSERT_EQ(a(E1000_ETQF(i)), 0u) << i;
	}
	EXPECT_EQ(a(E1000_SYNQF(0)), 0u);
	// The slot bookkeeping must be empty as well, otherwise later adds would find slots taken that
	// the registers show as free.
	EXPECT_EQ(adapter_of(i350_)->filter.two_tuple_used, 0);
	/* The rules are gone: creating the same ones again works. */
	ovx_flow *again = igb_flow_create(i350_, &eth.attr, eth.pattern, eth.actions, &err);
	ASSERT_NE(again, nullptr);
	EXPECT_EQ(igb_flow_destroy(i350_, again, &err), 0);
}

// Guards against rule lists shared between ports: setting up or tearing down one port must not
// lose the rules of another.
TEST_F(IgbFilter, RulesOfOtherPortsOutliveAnotherPortsLifeCycle)
{
	Rule eth = Rule::ethertype(0x88F7);
	FIXUP(eth);
	ovx_flow_error err{};
	ovx_flow *f = igb_flow_create(i350_, &eth.attr, eth.pattern, eth.actions, &err);
	ASSERT_NE(f, nullptr);
	/* Another port initialised, then torn down, after the rule was made. */
	igb_filter_init(&adapter_of(m82576_)->filter);
	// TearDown repeats these two calls on the same port, so both have to cope with state that is
	// already empty.
	igb_filter_uninit(m82576_);
	igb_filterlist_flush(m82576_);
	ASSERT_EQ(igb_flow_destroy(i350_, f, &err), 0);
	EXPECT_EQ(a(E1000_ETQF(0)), 0u);
}

} // namespace

namespace {

/* Ethernet / IPv4 / TCP with the given addresses, ports and flags. */
std::vector<uint8_t> tcp_frame(uint32_t src, uint32_t dst, uint16_t sport, uint16_t dport, uint8_t flags)
{
	// 14 bytes of Ethernet, 20 of IPv4 and 20 of TCP, all zero at first. Lengths and checksums in
	// the headers stay zero; only the fields set below carry meaning.
	std::vector<uint8_t> f(14 + 20 + 20, 0);
	f[12] = 0x08;
	f[13] = 0x00;
	uint8_t *ip = &f[14];
	// Version 4 with a header of 5 words, or 20 bytes, which is why TCP starts at ip + 20. The
	// 0x50 in the TCP header likewise means 5 words.
	ip[0] = 0x45;
	ip[9] = 6;
	const uint32_t s = htonl(src), d = htonl(dst);
	memcpy(ip + 12, &s, 4);
	memcpy(ip + 16, &d, 4);
	uint8_t *tcp = ip + 20;
	const uint16_t sp = htons(sport), dp = htons(dport);
	memcpy(tcp, &sp, 2);
	memcpy(tcp + 2, &dp, 2);
	tcp[12] = 0x50;
	tcp[13] = flags;
	return f;
}

// Closes the loop from filter to frame: two overlapping 5-tuple filters are programmed by the
// driver code, and the model reads the same registers to choose a queue.
TEST_F(IgbFilter, FiveTupleSteersMatchingFramesOnTheModel)
{
	ovx_eth_ntuple_filter f{};
	f.flags = OVX_5TUPLE_FLAGS | OVX_NTUPLE_FLAGS_TCP_FLAG;
	f.dst_ip = htonl(0x0A000001);
	f.dst_ip_mask = 0xFFFFFFFF;
	f.src_ip = htonl(0xC0A80005);
	f.src_ip_mask = 0xFFFFFFFF;
	f.dst_port = htons(443);
	f.dst_port_mask = 0xFFFF;
	f.src_port_mask = 0;
	f.proto = 6;
	f.proto_mask = 0xFF;
	f.tcp_flags = 0x02;
	f.priority = 2;
	f.queue = 9;
	ASSERT_EQ(igb_add_del_ntuple_filter(m82576_, &f, true), 0);
	// The wider filter: any source, no TCP flag test, lower priority. The copied tcp_flags value
	// has no effect, as the flag that asks for the comparison is left out.
	ovx_eth_ntuple_filter any_web = f;
	any_web.flags = OVX_5TUPLE_FLAGS;
	any_web.src_ip_mask = 0;
	any_web.priority = 1;
	any_web.queue = 4;
	ASSERT_EQ(igb_add_del_ntuple_filter(m82576_, &any_web, true), 0);

	// Laid over the very memory the driver wrote to, so later filter changes are visible without
	// building it again.
	ovx::model::RegFile regs(bar_b_, BAR_SIZE);
	struct {
		const char *what;
		std::vector<uint8_t> frame;
		// Expected queue, or -1 when no filter matches. The first frame matches both filters and
		// goes to queue 9, because priority 2 beats priority 1.
		int queue;
	} cases[] = {
		{"SYN from the host", tcp_frame(0xC0A80005, 0x0A000001, 5555, 443, 0x02), 9},
		{"ACK from the host: flags differ", tcp_frame(0xC0A80005, 0x0A000001, 5555, 443, 0x10), 4},
		{"another source", tcp_frame(0xC0A80006, 0x0A000001, 1, 443, 0x02), 4},
		{"another port", tcp_frame(0xC0A80005, 0x0A000001, 5555, 80, 0x02), -1},
		{"another destination", tcp_frame(0xC0A80005, 0x0A000002, 5555, 443, 0x02), -1},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(ovx::model::e1000_5tuple_queue(regs, c.frame.data(), c.frame.size()), c.queue);
	}
	ASSERT_EQ(igb_add_del_ntuple_filter(m82576_, &f, false), 0);
	// With the narrow filter gone, the same SYN frame falls through to the wider one. This also
	// shows that deleting one slot leaves the other working.
	EXPECT_EQ(ovx::model::e1000_5tuple_queue(regs, cases[0].frame.data(), cases[0].frame.size()), 4);
}

} // namespace
