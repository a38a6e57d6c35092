/*
 * The mux rule call on the board: what reaches the firmware's DPDMUX (its
 * custom key, entries and default interface), and frames through the
 * multiplexer model from its uplink to the interface the rule names.
 */
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "mc_dpdmux.h"
#include "ovx_flow.h"
#include "ovx_test_wait.h"
#include "test_frame.h"
#include "zeda2_board_port.h"
#include "zeda2_dpdmux_model.h"
#include "zeda2_dpni_model.h"

namespace {

namespace zm = ovx::zeda2_model;
using ovx::model::Frame;

Frame ip_frame(uint8_t proto)
{
	const uint8_t dst[6] = {0x02, 0, 0, 0, 0, 1}, src[6] = {0x02, 0, 0, 0, 0, 9};
	const uint8_t sip[4] = {10, 0, 0, 1}, dip[4] = {10, 0, 0, 2};
	test_frame f;
	f.eth(0x0800, dst, src).ipv4_hdr(proto, sip, dip);
	if (proto == 17)
		f.udp_ports(1000, 2000);
	return f.bytes(26).finish(true, false).b;
}

/* The records of one call: an IPv4 item with its protocol and one mask
 * byte, an action whose configuration is the VF id. */
struct MuxCall {
	uint8_t ip[20] = {};
	uint8_t mask = 0xFF;
	ovx_flow_action_vf vf{};
	ovx_flow_item item{OVX_FLOW_ITEM_TYPE_IPV4, ip, nullptr, &mask};
	ovx_flow_action action{OVX_FLOW_ACTION_TYPE_END, &vf}; /* the type is not read */
	ovx_flow_item *pattern[1] = {&item};
	ovx_flow_action *actions[1] = {&action};

	MuxCall(uint8_t proto, uint32_t dest)
	{
		ip[9] = proto;
		vf.id = dest;
	}
	zeda2_mux_rule *create(uint32_t mux = 0) { return ovx_pmd_zeda2_mux_flow_create(mux, pattern, actions); }
};

class Zeda2Mux : public zeda2_test::BoardPort {
protected:
	Zeda2Mux()
	{
		topo.objects.push_back("dpdmux.0");
		topo.attributes["dpdmux.0"]["num_ifs"] = 2;
		zm::MuxSpec m;
		m.dpdmux = "dpdmux.0";
		m.uplink.kind = "capture";
		m.ifs[1].kind = "capture";
		m.ifs[2].kind = "capture";
		topo.muxes = {m};
	}
	zm::DpdmuxState mux()
	{
		zm::DpdmuxState st;
		EXPECT_TRUE(firmware().dpdmux_state(0, &st));
		return st;
	}
};

/* Opened at the bus probe with interface 1 as its default. */
TEST_F(Zeda2Mux, ProbeOpensTheMuxWithInterfaceOneAsDefault)
{
	ASSERT_TRUE(start());
	EXPECT_EQ(mux().default_if, 1u);
	EXPECT_FALSE(mux().key_set);
}

TEST_F(Zeda2Mux, AFirstItemNotIpv4LeavesTheMuxUntouched)
{
	ASSERT_TRUE(start());
	MuxCall c(17, 2);
	c.item.type = OVX_FLOW_ITEM_TYPE_UDP;
	const size_t before = firmware().history().size();
	LogCapture log;
	EXPECT_EQ(c.create(), nullptr);
	EXPECT_NE(log.text().find("zeda2_net: Not supported pattern type: 13"), std::string::npos);
	EXPECT_EQ(firmware().history().size(), before);
}

/* Interface 0 and interface count + 1 are refused once the key is set. */
TEST_F(Zeda2Mux, ADestinationOutsideTheInterfacesIsRefusedAfterTheKey)
{
	ASSERT_TRUE(start());
	for (uint32_t dest : {0u, 3u}) {
		MuxCall c(17, dest);
		LogCapture log;
		EXPECT_EQ(c.create(), nullptr) << dest;
		EXPECT_NE(log.text().find("zeda2_net: Invalid destination id"), std::string::npos);
	}
	EXPECT_TRUE(mux().key_set);
	EXPECT_TRUE(mux().entries.empty());
}

/* Each call sets the key again and adds an entry; the key is the IP protocol byte. */
TEST_F(Zeda2Mux, TwoCallsGiveTwoEntries)
{
	ASSERT_TRUE(start());
	MuxCall udp(17, 2), tcp(6, 1);
	ASSERT_NE(udp.create(), nullptr);
	ASSERT_NE(tcp.create(), nullptr);
	const zm::DpdmuxState st = mux();
	ASSERT_EQ(st.entries.size(), 2u);
	zeda2_test::expect_mux_rule(st, 0, 17, 2);
	zeda2_test::expect_mux_rule(st, 1, 6, 1);
	LogCapture log;
	EXPECT_EQ(udp.create(7), nullptr);
	EXPECT_NE(log.text().find("zeda2_net: Invalid dpdmux_id: 7"), std::string::npos);
}

/* A null record gives null with a message and never reaches the mux. */
TEST_F(Zeda2Mux, NullRecordsGiveNull)
{
	ASSERT_TRUE(start());
	const size_t before = firmware().history().size();
	const struct {
		const char *what;
		void (*spoil)(MuxCall &);
		bool null_pattern;
	} rows[] = {
		{"no match value", [](MuxCall &c) { c.item.spec = nullptr; }, false},
		{"no mask", [](MuxCall &c) { c.item.mask = nullptr; }, false},
		{"no configuration", [](MuxCall &c) { c.action.conf = nullptr; }, false},
		{"no action given", [](MuxCall &c) { c.actions[0] = nullptr; }, false},
		{"no pattern item", [](MuxCall &c) { c.pattern[0] = nullptr; }, false},
	};
	for (const auto &r : rows) {
		MuxCall c(17, 2);
		r.spoil(c);
		LogCapture log;
		EXPECT_EQ(c.create(), nullptr) << r.what;
		EXPECT_NE(log.text().find("zeda2_net: Invalid mux rule"), std::string::npos) << r.what;
	}
	EXPECT_EQ(ovx_pmd_zeda2_mux_flow_create(0, nullptr, nullptr), nullptr);
	EXPECT_EQ(firmware().history().size(), before);
}

/* UDP from the uplink leaves through interface 2, anything else through
 * the default interface 1; what an interface sends goes up the uplink. */
TEST_F(Zeda2Mux, UdpFromTheUplinkReachesInterfaceTwoAndTheRestInterfaceOne)
{
	ASSERT_TRUE(start());
	MuxCall c(17, 2);
	ASSERT_NE(c.create(), nullptr);
	ovx::model::CaptureBackend *up = board().capture("dpdmux.0"), *if1 = board().capture("dpdmux.0/if1"),
				   *if2 = board().capture("dpdmux.0/if2");
	ASSERT_TRUE(up != nullptr && if1 != nullptr && if2 != nullptr);
	zm::DpdmuxModel *m = board().dpdmux("dpdmux.0");
	ASSERT_NE(m, nullptr);
	up->inject(ip_frame(17));
	up->inject(ip_frame(6));
	ASSERT_TRUE(ovx_test::wait_for([&] { return m->counter(0, zm::mux_counter::IN_FRAMES) == 2; },
				       std::chrono::seconds(2)));
	/* The captures are the engine's while it runs: from here this thread drives it. */
	board().engine().stop();
	ASSERT_EQ(if2->captured.size(), 1u);
	ASSERT_EQ(if1->captured.size(), 1u);
	EXPECT_EQ(if2->captured[0], ip_frame(17));
	EXPECT_EQ(if1->captured[0], ip_frame(6));
	if1->inject(ip_frame(1));
	board().engine().pump();
	ASSERT_EQ(up->captured.size(), 1u);
	EXPECT_EQ(up->captured[0], ip_frame(1));

	/* The counters, as the firmware's command reports them. */
	mc_io io{};
	io.regs = ovx_mcp_ptr_list[0];
	uint16_t token = 0;
	ASSERT_EQ(dpdmux_open(&io, 0, 0, &token), 0);
	const struct {
		uint16_t ifc;
		uint8_t type;
		uint64_t want;
	} rows[] = {
		{2, zm::mux_counter::OUT_FRAMES, 1}, {2, zm::mux_counter::OUT_BYTES, ip_frame(17).size()},
		{1, zm::mux_counter::OUT_FRAMES, 1}, {1, zm::mux_counter::IN_FRAMES, 1},
		{0, zm::mux_counter::IN_FRAMES, 2},  {0, zm::mux_counter::OUT_FRAMES, 1},
	};
	for (const auto &r : rows) {
		uint64_t v = ~0ull;
		ASSERT_EQ(dpdmux_if_get_counter(&io, 0, token, r.ifc, r.type, &v), 0);
		EXPECT_EQ(v, r.want) << "interface " << r.ifc << " counter " << unsigned(r.type);
	}
	uint64_t v;
	EXPECT_EQ(dpdmux_if_get_counter(&io, 0, token, 3, 0, &v), -22) << "no interface 3";
	EXPECT_EQ(dpdmux_close(&io, 0, token), 0);
}

} // namespace
