/*
 * Flow rules of a zeda2 port on the board: what the driver programs into
 * the firmware's QoS and flow-steering tables, judged by the network
 * interface model's classification (its own key layout and matching), and
 * frames through a started port for the main path.
 */
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "model_offload.h"
#include "ovx_ethdev.h"
#include "ovx_flow.h"
#include "ovx_flow_driver.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_test_wait.h"
#include "test_frame.h"
#include "zeda2_board_port.h"
#include "zeda2_dpni_model.h"
#include "zeda2_model_cmds.h"

namespace {

namespace zm = ovx::zeda2_model;
using ovx::model::Frame;

constexpr uint16_t BPID = 3 % 255 + 1; /* dpbp.3's pool id */
constexpr uint16_t CMD_QOS_TABLE = zm::cmd_id(0x240, 2), CMD_TC_DIST = zm::cmd_id(0x235, 3);

const uint8_t SRC_IP[4] = {10, 0, 0, 1}, DST_IP[4] = {10, 0, 0, 2};

Frame udp_frame(uint16_t dport, const uint8_t *dst_ip = DST_IP)
{
	const uint8_t dst[6] = {0x02, 0, 0, 0, 0, 1}, src[6] = {0x02, 0, 0, 0, 0, 9};
	test_frame f;
	f.eth(0x0800, dst, src).ipv4_hdr(17, SRC_IP, dst_ip).udp_ports(1000, dport).bytes(18).finish(true, false);
	return f.b;
}

Frame tcp_frame()
{
	const uint8_t dst[6] = {0x02, 0, 0, 0, 0, 1}, src[6] = {0x02, 0, 0, 0, 0, 9};
	test_frame f;
	f.eth(0x0800, dst, src).ipv4_hdr(6, SRC_IP, DST_IP).bytes(40).finish(true, false);
	return f.b;
}

/* A rule's records: the items and actions keep pointers into it. */
struct Rule {
	ovx_flow_attr attr{};
	uint8_t eth[14] = {0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 9, 0x08, 0x00}; /* the frames' addresses */
	ovx_flow_item_ipv4 ip{};
	ovx_flow_item_udp udp{}, udp_mask{};
	ovx_flow_item_vlan vlan{};
	ovx_flow_action_queue queue{};
	std::vector<ovx_flow_item> items;
	std::vector<ovx_flow_action> actions;

	/* Ethernet, IPv4 (addresses of the frames above), UDP destination port
	 * (only) to queue `q` in group `g`, entry `p`. */
	static Rule udp_to(uint16_t dport, uint16_t q, uint32_t g = 0, uint32_t p = 0)
	{
		Rule r;
		r.attr.group = g;
		r.attr.priority = p;
		r.attr.ingress = 1;
		memcpy(&r.ip.hdr.src_addr, SRC_IP, 4);
		memcpy(&r.ip.hdr.dst_addr, DST_IP, 4);
		r.udp.hdr.dst_port = uint16_t(dport >> 8 | dport << 8);
		r.udp_mask.hdr.dst_port = 0xFFFF;
		r.queue.index = q;
		r.items = {{OVX_FLOW_ITEM_TYPE_ETH, r.eth, nullptr, nullptr},
			   {OVX_FLOW_ITEM_TYPE_IPV4, &r.ip, nullptr, nullptr},
			   {OVX_FLOW_ITEM_TYPE_UDP, &r.udp, nullptr, &r.udp_mask},
			   {OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr}};
		r.actions = {{OVX_FLOW_ACTION_TYPE_QUEUE, &r.queue}, {OVX_FLOW_ACTION_TYPE_END, nullptr}};
		return r;
	}
	/* Rule is copied by value: point the items at this copy's records. */
	void fix()
	{
		for (ovx_flow_item &i : items) {
			if (i.type == OVX_FLOW_ITEM_TYPE_ETH)
				i.spec = eth;
			if (i.type == OVX_FLOW_ITEM_TYPE_IPV4)
				i.spec = &ip;
			if (i.type == OVX_FLOW_ITEM_TYPE_UDP) {
				i.spec = &udp;
				i.mask = i.mask != nullptr ? &udp_mask : nullptr;
			}
			if (i.type == OVX_FLOW_ITEM_TYPE_VLAN)
				i.spec = &vlan;
		}
		for (ovx_flow_action &a : actions)
			if (a.type == OVX_FLOW_ACTION_TYPE_QUEUE)
				a.conf = &queue;
	}
};

class Zeda2Flow : public zeda2_test::BoardPort {
protected:
	Zeda2Flow() { key_size(80); }
	void key_size(uint64_t n)
	{
		topo.attributes["dpni.1"]["qos_key_size"] = n;
		topo.attributes["dpni.1"]["fs_key_size"] = n;
	}
	bool up()
	{
		if (!start())
			return false;
		ops_ = nullptr;
		return zeda2_dev_flow_ctrl(port(), OVX_ETH_FILTER_GENERIC, OVX_ETH_FILTER_GET, &ops_) == 0 && ops_ != nullptr;
	}
	ovx_flow *create(Rule &r)
	{
		r.fix();
		ovx_flow_error err{};
		return ops_->create(port(), &r.attr, r.items.data(), r.actions.data(), &err);
	}
	int validate(Rule &r)
	{
		r.fix();
		ovx_flow_error err{};
		return ops_->validate(port(), &r.attr, r.items.data(), r.actions.data(), &err);
	}
	zm::DpniState state()
	{
		zm::DpniState st;
		EXPECT_TRUE(firmware().dpni_state(1, &st));
		return st;
	}
	/* Where the interface puts a frame: false when the QoS table drops it. */
	bool steer(const Frame &f, zm::DpniModel::Steer *s)
	{
		return zm::DpniModel::classify(state(), f, ovx::model::parse_frame(f), s);
	}
	size_t count(uint16_t cmd, size_t from)
	{
		const std::vector<uint16_t> h = firmware().history();
		return size_t(std::count(h.begin() + long(from), h.end(), cmd));
	}
	unsigned extracts(uint8_t tc)
	{
		zm::KeyProfile k;
		return firmware().key_profile(zm::T_DPNI, 1, tc, &k) ? k.count : 0;
	}
	const ovx_flow_ops *ops_ = nullptr;
};

/* The main path: matching frames reach the rule's queue and no other;
 * after this first queue rule a frame no QoS entry matches is dropped. */
TEST_F(Zeda2Flow, UdpDestinationPortRuleSteersToItsQueueOnly)
{
	ovx::model::CaptureBackend wire;
	ASSERT_TRUE(up());
	board().dpni("dpni.1")->attach(&wire);
	ASSERT_EQ(board().qm().bp_create(BPID, 64), 0);
	ovx_mempool *mp = ovx_pktmbuf_pool_create("zeda2_flow", 64, 0, 0, 2048, 0);
	ASSERT_NE(mp, nullptr);
	ovx_eth_conf conf{};
	ASSERT_EQ(ovx_eth_dev_configure(port_id(), 8, 1, &conf), 0);
	for (uint16_t q = 0; q < 8; q++)
		ASSERT_EQ(ovx_eth_rx_queue_setup(port_id(), q, 128, 0, nullptr, mp), 0);
	ASSERT_EQ(ovx_eth_tx_queue_setup(port_id(), 0, 128, 0, nullptr), 0);
	ASSERT_EQ(ovx_eth_dev_start(port_id()), 0);

	Rule r = Rule::udp_to(4789, 3);
	ovx_flow_error err{};
	r.fix();
	ovx_flow *flow = ovx_flow_create(port_id(), &r.attr, r.items.data(), r.actions.data(), &err);
	ASSERT_NE(flow, nullptr);
	const uint64_t dropped = board().dpni("dpni.1")->counter(2, zm::stat::IN_DISCARDED);
	for (int i = 0; i < 3; i++)
		wire.inject(udp_frame(4789));
	wire.inject(udp_frame(53));
	unsigned got[8] = {};
	ASSERT_TRUE(ovx_test::wait_for([&] {
		for (uint16_t q = 0; q < 8; q++) {
			ovx_mbuf *m[8];
			const uint16_t n = ovx_eth_rx_burst(port_id(), q, m, 8);
			got[q] += n;
			for (uint16_t i = 0; i < n; i++)
				ovx_pktmbuf_free(m[i]);
		}
		return got[3] == 3 && board().dpni("dpni.1")->counter(2, zm::stat::IN_DISCARDED) == dropped + 1;
	}, std::chrono::seconds(3)));
	for (uint16_t q = 0; q < 8; q++)
		EXPECT_EQ(got[q], q == 3 ? 3u : 0u) << "queue " << q;
	EXPECT_TRUE(state().qos_discard);
	ovx_eth_dev_stop(port_id());
	board().dpni("dpni.1")->attach(nullptr);
}

/* An IPv4 item without a mask takes the addresses (key bytes 14-21) and
 * leaves the protocol byte out (mask 0 at byte 22). */
TEST_F(Zeda2Flow, Ipv4ItemWithoutMaskMatchesOnTheAddressesOnly)
{
	ASSERT_TRUE(up());
	Rule r = Rule::udp_to(0, 2);
	r.items.erase(r.items.begin() + 2); /* Ethernet, IPv4 */
	ASSERT_NE(create(r), nullptr);
	const zm::DpniState st = state();
	ASSERT_EQ(st.qos.size(), 1u);
	const zm::DpniState::Entry &e = st.qos.begin()->second;
	ASSERT_EQ(e.key.size(), 23u);
	for (unsigned i = 14; i < 22; i++)
		EXPECT_EQ(e.mask[i], 0xFF) << "mask byte " << i;
	EXPECT_EQ(e.mask[22], 0);
	EXPECT_EQ(memcmp(&e.key[14], SRC_IP, 4), 0);
	EXPECT_EQ(memcmp(&e.key[18], DST_IP, 4), 0);
	zm::DpniModel::Steer s;
	ASSERT_TRUE(steer(tcp_frame(), &s)) << "any protocol between the two addresses";
	EXPECT_EQ(s.flow, 2u);
	ASSERT_TRUE(steer(udp_frame(9), &s));
	EXPECT_EQ(s.flow, 2u);
	const uint8_t other[4] = {10, 0, 0, 3};
	EXPECT_FALSE(steer(udp_frame(9, other), &s)) << "another destination misses the QoS table";
}

/* The interface's key of 56 bytes cannot hold the UDP ports (key size 64):
 * refused before any table is programmed. The types stay recorded, and
 * once the key is large enough the next rule of those types programs both
 * tables and matches. */
TEST_F(Zeda2Flow, UdpRuleBeyondTheKeySizeIsRefusedAndALaterOneProgramsTheTables)
{
	topo.attributes.erase("dpni.1"); /* the model's 56 */
	ASSERT_TRUE(up());
	Rule r = Rule::udp_to(4789, 1);
	const size_t before = firmware().history().size();
	{
		LogCapture log;
		EXPECT_EQ(create(r), nullptr);
		EXPECT_NE(log.text().find("zeda2_net: Rule key of 64 bytes is above the interface's key size (QoS 56, flow steering 56)"),
			  std::string::npos) << log.text();
		EXPECT_NE(log.text().find("Failure to create flow, return code (-95)"), std::string::npos);
	}
	EXPECT_EQ(count(CMD_QOS_TABLE, before) + count(CMD_TC_DIST, before), 0u);
	EXPECT_TRUE(state().qos.empty());

	ASSERT_TRUE(firmware().set_attribute("dpni.1", "qos_key_size", 80));
	ASSERT_TRUE(firmware().set_attribute("dpni.1", "fs_key_size", 80));
	const size_t mid = firmware().history().size();
	Rule again = Rule::udp_to(4789, 1, 0, 1);
	ASSERT_NE(create(again), nullptr);
	EXPECT_EQ(count(CMD_QOS_TABLE, mid), 1u);
	EXPECT_EQ(count(CMD_TC_DIST, mid), 1u);
	EXPECT_EQ(extracts(0xFF), 9u);
	zm::DpniModel::Steer s;
	ASSERT_TRUE(steer(udp_frame(4789), &s));
	EXPECT_EQ(s.flow, 1u);
}

/* Same types, same group: no extract added, no table programmed again;
 * group 1 using group 0's types grows class 1's key only. */
TEST_F(Zeda2Flow, TablesGrowOnlyWithNewTypes)
{
	topo.attributes["dpni.1"]["num_rx_tcs"] = 2;
	topo.attributes["dpni.1"]["num_queues"] = 4;
	ASSERT_TRUE(up());
	Rule a = Rule::udp_to(4789, 1);
	ASSERT_NE(create(a), nullptr);
	EXPECT_EQ(extracts(0xFF), 9u);
	EXPECT_EQ(extracts(0), 9u);
	size_t from = firmware().history().size();
	Rule b = Rule::udp_to(4790, 2, 0, 1);
	ASSERT_NE(create(b), nullptr);
	EXPECT_EQ(count(CMD_QOS_TABLE, from) + count(CMD_TC_DIST, from), 0u) << "nothing reprogrammed";
	EXPECT_EQ(extracts(0xFF), 9u);
	EXPECT_EQ(extracts(0), 9u);

	from = firmware().history().size();
	Rule c = Rule::udp_to(4791, 5, 1, 0);
	ASSERT_NE(create(c), nullptr);
	EXPECT_EQ(count(CMD_QOS_TABLE, from), 0u) << "the QoS key already has the types";
	EXPECT_EQ(count(CMD_TC_DIST, from), 1u);
	EXPECT_EQ(last("dpni_set_rx_tc_dist")["tc"], 1u);
	EXPECT_EQ(extracts(1), 9u);
	EXPECT_EQ(extracts(0), 9u);
	zm::DpniModel::Steer s;
	ASSERT_TRUE(steer(udp_frame(4791), &s));
	EXPECT_EQ(s.tc, 1u);
	EXPECT_EQ(s.flow, 1u);
	ASSERT_TRUE(steer(udp_frame(4790), &s));
	EXPECT_EQ(s.tc, 0u);
	EXPECT_EQ(s.flow, 2u);
}

/* The queue index names a queue of the port: its class's range, and the
 * flow within the class. */
struct QueueRow {
	unsigned tcs, queues, group, queue, flow;
};

class Zeda2FlowQueue : public Zeda2Flow, public ::testing::WithParamInterface<QueueRow> {};

TEST_P(Zeda2FlowQueue, QueueIndexSteersToItsFlow)
{
	const QueueRow &q = GetParam();
	topo.attributes["dpni.1"]["num_rx_tcs"] = q.tcs;
	topo.attributes["dpni.1"]["num_queues"] = q.queues;
	ASSERT_TRUE(up());
	Rule r = Rule::udp_to(4789, uint16_t(q.queue), q.group);
	ASSERT_NE(create(r), nullptr);
	EXPECT_EQ(last("dpni_add_fs_entry")["flow_id"], q.flow);
	EXPECT_EQ(last("dpni_add_fs_entry")["tc"], q.group);
	EXPECT_EQ(last("dpni_add_qos_entry")["index"], q.group * 64u);
	EXPECT_EQ(last("dpni_set_rx_tc_dist")["dist_size"], q.queues);
	zm::DpniModel::Steer s;
	ASSERT_TRUE(steer(udp_frame(4789), &s));
	EXPECT_EQ(s.tc, q.group);
	EXPECT_EQ(s.flow, q.flow);
}

INSTANTIATE_TEST_SUITE_P(Ports, Zeda2FlowQueue,
			 ::testing::Values(QueueRow{4, 2, 2, 5, 1}, QueueRow{1, 8, 0, 6, 6}),
			 [](const ::testing::TestParamInfo<QueueRow> &i) {
				 return std::to_string(i.param.tcs) + "x" + std::to_string(i.param.queues) + "Queue" +
					std::to_string(i.param.queue);
			 });

/* The refusals of validate and create, with their codes and messages. */
TEST_F(Zeda2Flow, RefusedRules)
{
	topo.attributes["dpni.1"]["num_rx_tcs"] = 2;
	topo.attributes["dpni.1"]["num_queues"] = 4;
	ASSERT_TRUE(up());
	Rule ok = Rule::udp_to(4789, 1);
	EXPECT_EQ(validate(ok), 0);
	Rule side = ok;
	side.attr.egress = 1;
	side.attr.ingress = 0;
	{
		LogCapture log;
		EXPECT_EQ(validate(side), -22) << "the last failing check's code";
		EXPECT_NE(log.text().find("Flow configuration is not supported on egress side"), std::string::npos);
		EXPECT_NE(log.text().find("Ingress flag must be configured"), std::string::npos);
	}
	/* RSS over a queue of class 1 in group 0. */
	ovx_eth_rss_conf hash{};
	hash.rss_hf = 1u << 2;
	alignas(ovx_flow_action_rss) uint8_t rss_buf[sizeof(ovx_flow_action_rss) + 4] = {};
	auto *rss = reinterpret_cast<ovx_flow_action_rss *>(rss_buf);
	rss->rss_conf = &hash;
	rss->num = 2;
	rss->queue[0] = 1;
	rss->queue[1] = 5;
	Rule spread = Rule::udp_to(4789, 0);
	spread.actions[0] = {OVX_FLOW_ACTION_TYPE_RSS, rss};
	{
		LogCapture log;
		spread.fix();
		ovx_flow_error err{};
		EXPECT_EQ(ops_->create(port(), &spread.attr, spread.items.data(), spread.actions.data(), &err), nullptr);
		EXPECT_NE(log.text().find("Queue/Group combination are not supported"), std::string::npos);
		EXPECT_NE(log.text().find("return code (-95)"), std::string::npos);
	}
	/* A queue of class 1 for group 0. */
	Rule wrong = Rule::udp_to(4789, 4);
	{
		LogCapture log;
		EXPECT_EQ(create(wrong), nullptr);
		EXPECT_NE(log.text().find("Queue/Group combination are not supported"), std::string::npos);
	}
	/* Past ten extracts of one key: Ethernet, IPv4 and UDP take nine. */
	Rule many = Rule::udp_to(4789, 1);
	ovx_flow_item_tcp tcp{};
	many.items.insert(many.items.end() - 1, {OVX_FLOW_ITEM_TYPE_TCP, &tcp, nullptr, nullptr});
	{
		LogCapture log;
		EXPECT_EQ(create(many), nullptr);
		EXPECT_NE(log.text().find("zeda2_net: Maximum limit for different pattern type = 10"), std::string::npos);
	}
	/* Null records never reach the tables. */
	Rule nospec = Rule::udp_to(4789, 1);
	nospec.fix();
	nospec.items[2].spec = nullptr;
	ovx_flow_error err{};
	EXPECT_EQ(ops_->create(port(), &nospec.attr, nospec.items.data(), nospec.actions.data(), &err), nullptr);
	EXPECT_EQ(ops_->validate(port(), &nospec.attr, nospec.items.data(), nospec.actions.data(), &err), -22);
	EXPECT_EQ(ops_->validate(port(), nullptr, ok.items.data(), ok.actions.data(), &err), -22);
	EXPECT_EQ(ops_->validate(port(), &ok.attr, nullptr, ok.actions.data(), &err), -22);
	EXPECT_EQ(ops_->create(port(), &ok.attr, ok.items.data(), nullptr, &err), nullptr);
	EXPECT_EQ(ops_->create(port(), nullptr, ok.items.data(), ok.actions.data(), &err), nullptr);
	EXPECT_EQ(ops_->destroy(port(), nullptr, &err), -22);
	/* One queue or RSS action: destroy takes the entries of one. */
	Rule twice = Rule::udp_to(4789, 1);
	twice.actions.insert(twice.actions.begin(), {OVX_FLOW_ACTION_TYPE_QUEUE, &twice.queue});
	{
		LogCapture log;
		EXPECT_EQ(create(twice), nullptr);
		EXPECT_NE(log.text().find("zeda2_net: One queue or RSS action per rule"), std::string::npos);
	}
	Rule none = Rule::udp_to(4789, 1);
	none.actions.erase(none.actions.begin());
	EXPECT_EQ(create(none), nullptr) << "a rule without an action";
	/* The flow-steering entry refused: the QoS entry goes again. */
	firmware().inject(zm::cmd_id(0x244, 1), 8 /* no resource */, 1, "dpni.1");
	Rule full = Rule::udp_to(4789, 1);
	{
		LogCapture log;
		EXPECT_EQ(create(full), nullptr);
		EXPECT_NE(log.text().find("Error in adding entry to FS table(-"), std::string::npos);
	}
	EXPECT_TRUE(state().qos.empty()) << "no refused rule left an entry";
}

/* Destroy takes both entries away (the QoS table still discards what it
 * does not match); flush resets the QoS table and every class without a
 * key read, and a rule after it steers again. */
TEST_F(Zeda2Flow, DestroyAndFlush)
{
	ASSERT_TRUE(up());
	Rule r = Rule::udp_to(4789, 3);
	ovx_flow *flow = create(r);
	ASSERT_NE(flow, nullptr);
	zm::DpniModel::Steer s;
	ASSERT_TRUE(steer(udp_frame(4789), &s));
	ovx_flow_error err{};
	ASSERT_EQ(ops_->destroy(port(), flow, &err), 0);
	EXPECT_TRUE(state().qos.empty());
	EXPECT_TRUE(state().fs[0].empty());
	EXPECT_FALSE(steer(udp_frame(4789), &s)) << "a QoS miss is discarded";

	Rule again = Rule::udp_to(4789, 3);
	ASSERT_NE(create(again), nullptr);
	const uint64_t faults = firmware().dma_faults();
	EXPECT_EQ(ops_->flush(port(), &err), 0);
	EXPECT_EQ(firmware().dma_faults(), faults);
	zm::DpniState st = state();
	EXPECT_TRUE(st.qos.empty());
	EXPECT_FALSE(st.qos_discard);
	EXPECT_TRUE(st.dist.empty()) << "every class's distribution off";
	EXPECT_TRUE(st.fs[0].empty());
	ASSERT_TRUE(steer(udp_frame(4789), &s));
	EXPECT_EQ(s.tc, 0u);
	EXPECT_EQ(s.flow, 0u);

	const size_t from = firmware().history().size();
	Rule after = Rule::udp_to(4789, 6);
	ASSERT_NE(create(after), nullptr);
	EXPECT_EQ(count(CMD_TC_DIST, from), 1u) << "the class lost its key in the flush";
	ASSERT_TRUE(steer(udp_frame(4789), &s));
	EXPECT_EQ(s.flow, 6u);
}

/* Before filter control handed the table out for the generic type, create
 * gives a rule that touches no table; destroy answers -95 and still
 * releases it. */
TEST_F(Zeda2Flow, ARuleBeforeTheGenericFilterTypeIsNotProgrammed)
{
	ASSERT_TRUE(start());
	ASSERT_EQ(zeda2_filter_type & OVX_ETH_FILTER_GENERIC, 0u);
	ops_ = &zeda2_flow_ops;
	Rule r = Rule::udp_to(4789, 1);
	const size_t from = firmware().history().size();
	LogCapture log;
	ovx_flow *flow = create(r);
	ASSERT_NE(flow, nullptr);
	EXPECT_NE(log.text().find("zeda2_net: Filter type (0) not supported"), std::string::npos);
	EXPECT_EQ(firmware().history().size(), from);
	ovx_flow_error err{};
	EXPECT_EQ(ops_->destroy(port(), flow, &err), -95);
	EXPECT_NE(log.text().find("zeda2_net: Action type (0) is not supported"), std::string::npos);
}

/* A VLAN item after IPv4 rules would put the tag over the IPv4 source in
 * the shared key: refused, nothing recorded, and the IPv4 rule still steers. */
TEST_F(Zeda2Flow, VlanAfterIpv4IsRefusedAndTheIpv4RuleStillSteers)
{
	ASSERT_TRUE(up());
	Rule ip = Rule::udp_to(0, 4);
	ip.items.erase(ip.items.begin() + 2);
	ASSERT_NE(create(ip), nullptr);
	Rule tagged = ip;
	tagged.attr.priority = 1;
	tagged.vlan.tci = 0x0500;
	tagged.items.insert(tagged.items.begin() + 1, {OVX_FLOW_ITEM_TYPE_VLAN, &tagged.vlan, nullptr, nullptr});
	const size_t from = firmware().history().size();
	{
		LogCapture log;
		EXPECT_EQ(create(tagged), nullptr);
		EXPECT_NE(log.text().find("zeda2_net: VLAN and IPv4 fields cannot share a key"), std::string::npos);
		EXPECT_NE(log.text().find("return code (-95)"), std::string::npos);
	}
	EXPECT_EQ(firmware().history().size(), from) << "no command for a refused rule";
	EXPECT_EQ(extracts(0xFF), 6u);
	zm::DpniModel::Steer s;
	ASSERT_TRUE(steer(udp_frame(1), &s));
	EXPECT_EQ(s.flow, 4u);
}

} // namespace

namespace {

constexpr uint16_t CMD_LOAD_SS = zm::cmd_id(0x270, 1), CMD_ENABLE_SS = zm::cmd_id(0x271, 1);

class Zeda2SoftParser : public zeda2_test::BoardPort {
protected:
	void TearDown() override
	{
		unsetenv("ZEDA2_ENABLE_SOFT_PARSER");
		BoardPort::TearDown();
	}
};

TEST_F(Zeda2SoftParser, NotLoadedWithoutTheVariable)
{
	unsetenv("ZEDA2_ENABLE_SOFT_PARSER");
	ASSERT_TRUE(start());
	const std::vector<uint16_t> h = firmware().history();
	EXPECT_EQ(std::count(h.begin(), h.end(), CMD_LOAD_SS) + std::count(h.begin(), h.end(), CMD_ENABLE_SS), 0);
}

/* The program at 32, its enable at the program counter after it (52),
 * with the one parameter byte 32 at parameter offset 32, as the parser's start. */
TEST_F(Zeda2SoftParser, LoadAndEnableAsTheFirmwareSeesThem)
{
	setenv("ZEDA2_ENABLE_SOFT_PARSER", "1", 1);
	ASSERT_TRUE(start());
	const std::map<std::string, uint64_t> load = last("dpni_load_sw_sequence"), en = last("dpni_enable_sw_sequence");
	EXPECT_EQ(load.at("ss_offset"), 32u);
	EXPECT_EQ(load.at("ss_size"), 20u);
	EXPECT_EQ(load.at("dest"), 0u);
	EXPECT_EQ(en.at("ss_offset"), 52u);
	EXPECT_EQ(en.at("param_offset"), 32u);
	EXPECT_EQ(en.at("param_size"), 1u);
	EXPECT_EQ(en.at("set_start"), 1u);
	EXPECT_EQ(en.at("hxs"), 0u);
	zm::DpniState st;
	ASSERT_TRUE(firmware().dpni_state(1, &st));
	ASSERT_EQ(st.sequences.size(), 1u);
	const zm::DpniState::Sequence &q = st.sequences[0];
	EXPECT_EQ(q.offset, 32u);
	EXPECT_EQ(q.program.size(), 20u);
	EXPECT_TRUE(q.known) << "the bytes are the parser program the model knows";
	EXPECT_TRUE(q.enabled);
	EXPECT_EQ(q.enable_offset, 52u);
	EXPECT_EQ(q.set_start, 1u);
	EXPECT_EQ(q.param, std::vector<uint8_t>{32});
	EXPECT_EQ(priv()->ss_offset, 52u);
	EXPECT_EQ(priv()->ss_iova, load.at("ss_iova"));
	EXPECT_EQ(priv()->ss_param_iova, en.at("param_iova"));
}

struct SoftParserFault {
	uint16_t cmd;
	const char *message;
};

class Zeda2SoftParserFault : public Zeda2SoftParser, public ::testing::WithParamInterface<SoftParserFault> {};

/* A refused load or enable fails the probe with the firmware's code (6: -EINVAL). */
TEST_P(Zeda2SoftParserFault, FailsTheProbe)
{
	setenv("ZEDA2_ENABLE_SOFT_PARSER", "1", 1);
	LogCapture log;
	const uint16_t cmd = GetParam().cmd;
	before_init = [cmd](zm::Board &b) { b.firmware().inject(cmd, 6 /* configuration error */, 1, "dpni.1"); };
	EXPECT_FALSE(start());
	EXPECT_NE(log.text().find(GetParam().message), std::string::npos) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Commands, Zeda2SoftParserFault,
			 ::testing::Values(SoftParserFault{CMD_LOAD_SS, "zeda2_net:  Error(-22) in loading softparser"},
					   SoftParserFault{CMD_ENABLE_SS, "zeda2_net:  Error(-22) in enabling softparser"}),
			 [](const ::testing::TestParamInfo<SoftParserFault> &i) {
				 return std::string(i.param.cmd == CMD_LOAD_SS ? "Load" : "Enable");
			 });

} // namespace
