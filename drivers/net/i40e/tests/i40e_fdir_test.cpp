/*
 * The flow director on the controller model: programming packets (judged
 * by the model's parser and by tshark), the rule list against the model's
 * table, programming statuses, templates, restore and flush; the port's
 * flexible-payload configuration and the legacy filter control.
 */
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "i40e_desc.h"
#include "i40e_fdir_fixture.h"
#include "i40e_pf_host.h"
#include "ovx_byteorder.h"
#include "test_pcap.h"

namespace i40e_test {

namespace {

using Flow = ovx::model::I40eFlowDirector::Flow;

/* ---- 11.127: the programming packet ---- */

struct PacketCase {
	const char *name;
	// The type number given to the rule. It also picks which member of the flow the loop fills in:
	// 41 to 46 are the IPv6 types and 63 is the plain Ethernet one.
	uint8_t pctype;
	// A tag puts four bytes in front of the IP header, so the expected offsets move along: the
	// version byte from 14 to 18 and the port 80 from 35 to 39.
	bool vlan;
	/* Byte offset -> value pairs the packet must hold. */
	std::vector<std::pair<unsigned, uint8_t>> bytes;
	/* What tshark prints for it: ip.len/ipv6.plen, udp.length, the addresses and ports. */
	const char *tshark;
};

// Adds a rule per packet type, fetches what the model received for it and judges the packet three
// ways: by fixed byte offsets, by the model's own parser, and by tshark reading the whole set from
// a capture file.
TEST_F(I40eFdir, ProgrammingPacketOfEveryTypeIsTheLayoutTheModelAndTsharkRead)
{
	ASSERT_NO_FATAL_FAILURE(fdir_ready());
	const uint32_t s4 = ip4(10, 0, 0, 1), d4 = ip4(10, 0, 0, 2);
	const std::vector<PacketCase> cases = {
		{"udp4", 31, false, {{12, 0x08}, {13, 0x00}, {14, 0x45}, {16, 0x01}, {17, 0xA4}, {22, 64}, {23, 17},
				     {26, 10}, {29, 2}, {30, 10}, {33, 1}, {34, 0x00}, {35, 80}, {36, 0x04}, {37, 0xD2},
				     {38, 0x01}, {39, 0x90}},
		 "420,400,10.0.0.2,10.0.0.1,80,1234,,"},
		{"tcp4", 33, false, {{23, 6}, {34 + 12, 0x50}}, "420,,10.0.0.2,10.0.0.1,,,80,1234"},
		{"sctp4", 34, false, {{23, 132}, {34 + 4, 0xAB}, {34 + 7, 0xCD}}, "420,,10.0.0.2,10.0.0.1,,,,"},
		{"other4", 35, false, {{23, 0}}, "420,,10.0.0.2,10.0.0.1,,,,"},
		{"frag4", 36, false, {{23, 0}}, "420,,10.0.0.2,10.0.0.1,,,,"},
		{"udp4 vlan", 31, true, {{12, 0x81}, {13, 0x00}, {14, 0x00}, {15, 0x05}, {16, 0x08}, {18, 0x45}, {38, 0x00},
					  {39, 80}},
		 "420,400,10.0.0.2,10.0.0.1,80,1234,,"},
		{"udp6", 41, false, {{12, 0x86}, {13, 0xDD}, {14, 0x60}, {18, 0x01}, {19, 0x7C}, {20, 17}, {21, 255},
				     {54 + 4, 0x01}, {54 + 5, 0x7C}},
		 "380,380,,,80,1234,,"},
		{"tcp6", 43, false, {{20, 6}, {54 + 12, 0x50}}, "380,,,,,,80,1234"},
		{"sctp6", 44, false, {{20, 132}}, "380,,,,,,,"},
		{"other6", 45, false, {{20, 59}}, "380,,,,,,,"},
		{"frag6", 46, false, {{20, 59}}, "380,,,,,,,"},
		{"l2", 63, false, {{12, 0x88}, {13, 0xB5}}, ",,,,,,,"},
	};
	std::vector<std::vector<uint8_t>> pkts;
	// The rules stay in the table from case to case, so a fresh id per rule is what lets by_id()
	// find the right packet.
	uint32_t id = 1;
	for (const PacketCase &c : cases) {
		SCOPED_TRACE(c.name);
		i40e_fdir_rule r = udp4(s4, d4, 1234, 80, 1, id);
		r.input.pctype = c.pctype;
		if (c.pctype >= 41 && c.pctype <= 46) {
			i40e_fdir_l4v6 &f = r.input.flow.l4v6;
			// The udp4() helper has already filled in IPv4 addresses and ports, so the flow is
			// cleared before the IPv6 values go in; leftovers would end up in the rule.
			f = {};
			f.ip.src_ip[0] = ovx_cpu_to_be_32(0x20010db8);
			f.ip.src_ip[3] = ovx_cpu_to_be_32(1);
			f.ip.dst_ip[0] = ovx_cpu_to_be_32(0x20010db8);
			f.ip.dst_ip[3] = ovx_cpu_to_be_32(2);
			f.src_port = ovx_cpu_to_be_16(1234);
			f.dst_port = ovx_cpu_to_be_16(80);
		} else if (c.pctype == 63) {
			r.input.flow = {};
			r.input.flow.ether_type = ovx_cpu_to_be_16(0x88B5);
		} else if (c.pctype == 34) {
			// The first and last bytes of the tag differ from the zeros between them, so bytes 38
			// and 41 of the packet show both its place and its byte order.
			r.input.flow.l4v4.verify_tag = ovx_cpu_to_be_32(0xAB0000CD);
		}
		// The tag also sets this rule apart from the plain udp4 case, which has the same type,
		// addresses and ports and is still listed.
		if (c.vlan)
			r.input.flow_ext.vlan_tci = ovx_cpu_to_be_16(5);
		ASSERT_EQ(rule(r), 0);
		const auto *m = by_id(id++);
		ASSERT_NE(m, nullptr);
		ASSERT_EQ(m->packet.size(), 512u);
		EXPECT_EQ(m->prog.pctype, c.pctype);
		EXPECT_EQ(m->prog.queue, 1u);
		EXPECT_EQ(m->prog.fd_status, 1u);
		EXPECT_EQ(m->prog.dest, 1u);
		EXPECT_TRUE(m->prog.cnt_ena);
		// The counter index follows the PF number in steps of two: PF 0 uses 0 and PF 1 uses 2.
		EXPECT_EQ(m->prog.cnt_index, 2u * ad_->hw.pf_id);
		EXPECT_EQ(m->prog.vsi, ad_->pf.main_vsi->vsi_id);
		for (auto [at, v] : c.bytes)
			EXPECT_EQ(m->packet[at], v) << "byte " << at;
		/* The model's reading of the rule: the flow a received frame carries. */
		const Flow f = ovx::model::I40eFlowDirector::packet_flow(c.pctype, m->packet.data(), 512);
		// The parser exchanges the ends back, so the source it returns is the rule's source again
		// although the packet holds it in the destination field.
		if (c.pctype <= 36) {
			EXPECT_EQ(memcmp(f.src.data(), &s4, 4), 0);
			EXPECT_EQ(memcmp(f.dst.data(), &d4, 4), 0);
		}
		if (c.pctype == 31 || c.pctype == 33 || c.pctype == 41 || c.pctype == 43) {
			EXPECT_EQ(f.sport, 1234);
			EXPECT_EQ(f.dport, 80);
		}
		// The packets are kept in the order of the cases, because tshark's lines are matched to
		// the cases by position alone.
		pkts.push_back(m->packet);
	}
	const std::string path = ovx_test::write_pcap(pkts, "i40e_fdir_pkt");
	ASSERT_FALSE(path.empty());
	const std::string out = ovx_test::command_output(
		"tshark -r " + path +
		" -T fields -E separator=, -e ip.len -e ipv6.plen -e udp.length -e ip.src -e ip.dst -e udp.srcport"
		" -e udp.dstport -e tcp.srcport -e tcp.dstport 2>/dev/null");
	// The file can go once the command's output has been collected. Errors of tshark are
	// discarded, so a missing program shows as empty output in the comparison below.
	unlink(path.c_str());
	std::string want;
	for (const PacketCase &c : cases) {
		/* ip.len or ipv6.plen, then the rest in order. */
		std::string row = c.tshark;
		// The case holds one length but tshark prints two columns, ip.len and ipv6.plen, one of
		// them empty. For udp4, "420" and ",400,..." become "420,,400,..."; for udp6, "380" and
		// ",380,..." become ",380,380,...".
		const bool v6 = c.pctype >= 41 && c.pctype <= 46;
		const size_t comma = row.find(',');
		const std::string len = row.substr(0, comma), rest = row.substr(comma);
		want += (v6 ? "," + len : len + ",") + rest + "\n";
	}
	EXPECT_EQ(out, want) << "tshark must be installed";
}

TEST_F(I40eFdir, GtpPacketsOfTheCustomisedTypes)
{
	ASSERT_NO_FATAL_FAILURE(fdir_ready());
	const uint8_t pctypes[4] = {22, 23, 24, 25};
	// Registers types 22 to 25 as valid customised types of this PF. The rules below set
	// customized_pctype and use these numbers; index 0 is the GTP-C one and the rest are GTP-U.
	for (unsigned i = 0; i < 4; i++)
		ad_->pf.fdir.customized_pctype[i] = {uint8_t(i), pctypes[i], true};
	std::vector<std::vector<uint8_t>> pkts;
	for (unsigned i = 0; i < 4; i++) {
		i40e_fdir_rule r{};
		r.soft_id = 100 + i;
		r.input.pctype = pctypes[i];
		r.input.flow_ext.customized_pctype = 1;
		r.input.flow.gtp.udp.ip.src_ip = ip4(10, 0, 0, 1);
		r.input.flow.gtp.udp.ip.dst_ip = ip4(10, 0, 0, 2);
		// Adding the index gives each rule its own tunnel id, by which its line is recognised in
		// tshark's output.
		r.input.flow.gtp.teid = ovx_cpu_to_be_32(0x12345678 + i);
		ASSERT_EQ(rule(r), 0) << i;
		const auto *m = by_id(100 + i);
		ASSERT_NE(m, nullptr);
		const std::vector<uint8_t> &p = m->packet;
		EXPECT_EQ(p[23], 17);                                /* outer UDP */
		EXPECT_EQ(p[36] << 8 | p[37], i == 0 ? 2123 : 2152); /* the destination port field */
		EXPECT_EQ(p[38] << 8 | p[39], 400);                  /* UDP length */
		EXPECT_EQ(p[42], i == 0 ? 0x32 : 0x30);
		EXPECT_EQ(p[43], i == 1 || i == 2 ? 0xFF : 1);
		// The UDP length of 400 less the 8-byte UDP header and the 8-byte GTP header leaves 384.
		EXPECT_EQ(p[44] << 8 | p[45], 384);
		// An inner IP header follows the GTP header at byte 50. The IPv4 total length covers the
		// full 384 bytes, while the IPv6 payload length leaves out its own 40-byte header: 384 -
		// 40 = 344.
		if (i == 1) {
			EXPECT_EQ(p[50], 0x45);
			EXPECT_EQ(p[52] << 8 | p[53], 384);
		}
		if (i == 2) {
			EXPECT_EQ(p[50], 0x60);
			EXPECT_EQ(p[54] << 8 | p[55], 344);
			EXPECT_EQ(p[56], 59);
			EXPECT_EQ(p[57], 255);
		}
		pkts.push_back(p);
	}
	const std::string path = ovx_test::write_pcap(pkts, "i40e_fdir_gtp");
	ASSERT_FALSE(path.empty());
	const std::string out = ovx_test::command_output("tshark -r " + path +
							 " -T fields -E separator=, -e udp.length -e gtp.flags -e gtp.message"
							 " -e gtp.length -e gtp.teid -e gtpv2.teid 2>/dev/null");
	unlink(path.c_str());
	/* GTP-C flags 0x32 are version 1 with a sequence number. */
	EXPECT_NE(out.find("400,0x32,0x01,384,0x12345678"), std::string::npos) << out;
	EXPECT_NE(out.find("400,0x30,0xff,384,0x12345679"), std::string::npos) << out;
	EXPECT_NE(out.find("400,0x30,0xff,384,0x1234567a"), std::string::npos) << out;
	EXPECT_NE(out.find("400,0x30,0x01,384,0x1234567b"), std::string::npos) << out;
}

/* ---- 11.127: the rule list against the model's table ---- */

TEST_F(I40eFdir, AddConflictAndDeleteOfAnUnknownKeyTouchNoHardware)
{
	// The driver keeps a software list beside the hardware table. A refused request must leave
	// both alone, which the test shows by the model's count of programmings as well as by the
	// length of the list.
	ASSERT_NO_FATAL_FAILURE(fdir_ready());
	const i40e_fdir_rule a = udp4(ip4(1, 1, 1, 1), ip4(2, 2, 2, 2), 10, 20, 2, 7);
	ASSERT_EQ(rule(a), 0);
	EXPECT_EQ(listed(), 1u);
	EXPECT_EQ(table().rules().size(), 1u);
	// This counter grows with deletes as well as adds, so an unchanged value shows more than an
	// unchanged number of rules would.
	const unsigned programmed = table().programmed;
	i40e_fdir_rule again = a;
	again.soft_id = 8; /* the id is not part of the key */
	EXPECT_EQ(rule(again), -EINVAL);
	EXPECT_EQ(rule(udp4(ip4(1, 1, 1, 1), ip4(2, 2, 2, 3), 10, 20, 2, 7), false), -EINVAL);
	EXPECT_EQ(table().programmed, programmed);
	EXPECT_EQ(listed(), 1u);
	/* Refused before anything is programmed: queue, VF, behaviour, mode. */
	i40e_fdir_rule bad = udp4(ip4(3, 3, 3, 3), ip4(4, 4, 4, 4), 1, 2, 4, 9);
	// The fixture readies the port with 4 queues, so queue 4 is the first one out of range. The
	// next step goes back to queue 0, leaving the missing VF as the reason for the refusal.
	EXPECT_EQ(rule(bad), -EINVAL);
	bad.action.rx_queue = 0;
	bad.input.flow_ext.is_vf = 1;
	EXPECT_EQ(rule(bad), -EINVAL);
	/* A VF with a VSI is a target: the descriptor names its VSI. Without
	 * a VSI (between resets) or past the VF count it is none. */
	i40e_vsi vf_vsi{};
	vf_vsi.vsi_id = 77;
	i40e_pf_vf vf{};
	vf.vsi = &vf_vsi;
	// The PF now points at locals of this test. Both fields are put back further down, before
	// those locals go out of scope and the fixture's teardown uses the PF.
	ad_->pf.vfs = &vf;
	ad_->pf.vf_num = 1;
	i40e_fdir_rule to_vf = udp4(ip4(5, 5, 5, 5), ip4(6, 6, 6, 6), 1, 2, 0, 11);
	to_vf.input.flow_ext.is_vf = 1;
	ASSERT_EQ(rule(to_vf), 0);
	ASSERT_EQ(table().rules().size(), 2u);
	std::vector<unsigned> vsis;
	for (const auto &r : table().rules())
		vsis.push_back(r.second.prog.vsi);
	// The table is ordered by flow, not by the order of adding, and the main VSI's number is not
	// fixed here, so both sides are sorted before comparing.
	std::sort(vsis.begin(), vsis.end());
	std::vector<unsigned> want = {ad_->pf.main_vsi->vsi_id, 77u};
	std::sort(want.begin(), want.end());
	EXPECT_EQ(vsis, want) << "one rule names the VF's VSI, the other the main VSI";
	// The rule is deleted before the next count is taken, since a successful delete is a
	// programming too.
	ASSERT_EQ(rule(to_vf, false), 0);
	const unsigned before_vf = table().programmed;
	// With one VF, 0 is the sole valid id and 1 is already past the end.
	to_vf.input.flow_ext.dst_id = 1;
	EXPECT_EQ(rule(to_vf), -EINVAL);
	to_vf.input.flow_ext.dst_id = 0;
	vf.vsi = nullptr;
	EXPECT_EQ(rule(to_vf), -EINVAL);
	EXPECT_EQ(table().programmed, before_vf);
	ad_->pf.vfs = nullptr;
	ad_->pf.vf_num = 0;
	bad.input.flow_ext.is_vf = 0;
	bad.input.pctype = 50;
	EXPECT_EQ(rule(bad), -EINVAL);
	dev_->data->conf.fdir_conf.mode = 0;
	EXPECT_EQ(rule(udp4(ip4(3, 3, 3, 3), ip4(4, 4, 4, 4), 1, 2, 0, 9)), -ENOTSUP);
	dev_->data->conf.fdir_conf.mode = 2;
	EXPECT_EQ(table().programmed, before_vf);
	i40e_fdir_rule b = a;
	b.action.behavior = 3;
	// A different source port keeps this rule from being refused as a duplicate of the first, so
	// the unknown behaviour is what gets tested. The value only has to differ, so its byte order
	// does not matter.
	b.input.flow.l4v4.src_port = 99;
	EXPECT_EQ(rule(b), -EINVAL);
	EXPECT_EQ(table().programmed, before_vf);
	/* The delete removes it from both. */
	ASSERT_EQ(rule(a, false), 0);
	EXPECT_EQ(listed(), 0u);
	EXPECT_TRUE(table().rules().empty());
	EXPECT_EQ(reg(ovx::model::i40e_regs::PFQF_FDSTAT), 0u);
}

// The driver learns the result of a programming from a status the hardware writes back. The
// model's switches force the cases in turn: an error status, no status at all, and a long run of
// good ones.
TEST_F(I40eFdir, StatusesDecideTheOutcome)
{
	ASSERT_NO_FATAL_FAILURE(fdir_ready());
	/* Table full: the add fails and the list stays as it was. */
	table().table_full = true;
	EXPECT_EQ(rule(udp4(ip4(1, 1, 1, 1), ip4(2, 2, 2, 2), 10, 20, 0, 1)), -ETIMEDOUT);
	EXPECT_EQ(listed(), 0u);
	EXPECT_TRUE(table().rules().empty());
	table().table_full = false;
	/* A status not yet written counts as success. */
	table().no_status = true;
	// The rule that just failed is accepted on a second try, which also shows that the failed add
	// left no entry behind to conflict with it.
	EXPECT_EQ(rule(udp4(ip4(1, 1, 1, 1), ip4(2, 2, 2, 2), 10, 20, 0, 1)), 0);
	EXPECT_EQ(listed(), 1u);
	table().no_status = false;
	/* The legacy path's delete of a rule the table lacks: status error 2. */
	ovx_eth_fdir_filter f{};
	f.input.flow_type = OVX_ETH_FLOW_NONFRAG_IPV4_TCP;
	f.input.flow.tcp4_flow.ip.src_ip = ip4(9, 9, 9, 9);
	// The caller sees the same -ETIMEDOUT for an error status as for the full table above; the
	// code does not tell the two apart.
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_FDIR, OVX_ETH_FILTER_DELETE, &f), -ETIMEDOUT);
	/* The status ring moves on: later programmings still read their own. */
	for (unsigned i = 0; i < 70; i++) {
		// A new source port makes each add a separate rule in the model's table.
		f.input.flow.tcp4_flow.src_port = ovx_cpu_to_be_16(uint16_t(i));
		ASSERT_EQ(ctrl(OVX_ETH_FILTER_FDIR, OVX_ETH_FILTER_ADD, &f), 0) << i;
	}
	// The 70 rules of the loop plus the one added while no status was written.
	EXPECT_EQ(table().rules().size(), 71u);
}

TEST_F(I40eFdir, PacketTemplatesAreCheckedKeyedByTheirCrcAndKept)
{
	ASSERT_NO_FATAL_FAILURE(fdir_ready());
	// 513 is one byte more than the 512-byte programming packet can hold.
	std::vector<uint8_t> big(513, 0xAA), pkt(100);
	for (unsigned i = 0; i < pkt.size(); i++)
		pkt[i] = uint8_t(i * 7);
	i40e_fdir_rule t{};
	t.soft_id = 5;
	t.input.flow_ext.pkt_template = 1;
	t.input.flow.raw.pctype = 31;
	t.input.flow.raw.packet = big.data();
	t.input.flow.raw.length = 513;
	EXPECT_EQ(rule(t), -EINVAL);
	t.input.flow.raw.packet = nullptr;
	t.input.flow.raw.length = 100;
	EXPECT_EQ(rule(t), -EINVAL);
	EXPECT_EQ(table().programmed, 0u);
	t.input.flow.raw.packet = pkt.data();
	ASSERT_EQ(rule(t), 0);
	const auto *m = by_id(5);
	ASSERT_NE(m, nullptr);
	EXPECT_TRUE(std::equal(pkt.begin(), pkt.end(), m->packet.begin()));
	EXPECT_EQ(m->prog.pctype, 31u);
	const i40e_fdir_filter *f = TAILQ_FIRST(&ad_->pf.fdir.fdir_list);
	ASSERT_NE(f, nullptr);
	// The list entry keeps no pointer to the caller's buffer. In its key, length no longer means a
	// length: it holds the CRC of the 100 bytes, seeded with the packet type 31. Code that walks
	// the list must not take it for a size.
	EXPECT_EQ(f->fdir.input.flow.raw.packet, nullptr);
	EXPECT_EQ(f->fdir.input.flow.raw.length, ovx_hash_crc(pkt.data(), 100, 31));
	/* The same bytes again conflict; other bytes do not. */
	EXPECT_EQ(rule(t), -EINVAL);
	// Flipping one bit of the last byte changes the CRC and so the key, which makes this a new
	// rule.
	pkt[99] ^= 1;
	EXPECT_EQ(rule(t), 0);
	EXPECT_EQ(listed(), 2u);
}

TEST_F(I40eFdir, RestoreProgramsEveryListedRuleTemplatesIncluded)
{
	ASSERT_NO_FATAL_FAILURE(fdir_ready());
	ASSERT_EQ(rule(udp4(ip4(1, 1, 1, 1), ip4(2, 2, 2, 2), 10, 20, 1, 1)), 0);
	ASSERT_EQ(rule(udp4(ip4(1, 1, 1, 1), ip4(2, 2, 2, 2), 11, 20, 2, 2)), 0);
	std::vector<uint8_t> pkt(64, 0x5A);
	i40e_fdir_rule t{};
	t.soft_id = 3;
	t.input.flow_ext.pkt_template = 1;
	t.input.flow.raw.pctype = 63;
	t.input.flow.raw.packet = pkt.data();
	t.input.flow.raw.length = 64;
	ASSERT_EQ(rule(t), 0);
	// This is a copy, not a reference: the flush empties the model's table, and the rules have to
	// be compared with what was there before it.
	const auto before = table().rules();
	ASSERT_EQ(before.size(), 3u);
	pkt.assign(64, 0); /* the caller's buffer is gone */
	ASSERT_EQ(i40e_fdir_flush(dev_), 0);
	EXPECT_TRUE(table().rules().empty());
	// A listed template has no packet pointer, so the restore has to work from the driver's own
	// copy of the bytes; the comparison of whole packets below would show a copy that was lost.
	i40e_fdir_filter_restore(&ad_->pf);
	ASSERT_EQ(table().rules().size(), 3u);
	for (auto &[flow, r] : before) {
		auto it = table().rules().find(flow);
		ASSERT_NE(it, table().rules().end()) << r.prog.fd_id;
		EXPECT_EQ(it->second.packet, r.packet);
		EXPECT_EQ(it->second.prog.queue, r.prog.queue);
	}
	EXPECT_EQ(listed(), 3u);
}

TEST_F(I40eFdir, FlushWaitsAtMostFiftyTimesFiveMilliseconds)
{
	ASSERT_NO_FATAL_FAILURE(fdir_ready());
	ASSERT_EQ(rule(udp4(ip4(1, 1, 1, 1), ip4(2, 2, 2, 2), 10, 20, 1, 1)), 0);
	// With the model never finishing the flush, the driver polls until it gives up: 50 waits of 5
	// ms are 250000 us. The upper bound leaves room for less than two more waits.
	table().flush_stuck = true;
	const uint64_t t0 = clock_.now_us();
	EXPECT_EQ(i40e_fdir_flush(dev_), -ETIMEDOUT);
	const uint64_t waited = clock_.now_us() - t0;
	EXPECT_GE(waited, 250000u);
	EXPECT_LT(waited, 260000u);
	table().flush_stuck = false;
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_FDIR, OVX_ETH_FILTER_FLUSH, nullptr), 0);
	EXPECT_TRUE(table().rules().empty());
	/* The software list is the flow rules' to clear. */
	EXPECT_EQ(listed(), 1u);
}

/* ---- 11.128: the flexible payload and the legacy control ---- */

TEST(I40eFlex, SourceOffsetsBecomeSortedFields)
{
	// Entry i of the input names the payload byte that feeds flex byte i. The driver merges runs
	// of consecutive sources into fields and sorts them by source offset, not by flex byte.
	uint16_t in[16];
	i40e_flex_field f[16];
	for (unsigned i = 0; i < 16; i++)
		in[i] = uint16_t(i);
	ASSERT_EQ(i40e_srcoff_to_flx_field(in, f), 1u);
	EXPECT_EQ(f[0].src_offset, 0);
	EXPECT_EQ(f[0].size, 16);
	EXPECT_EQ(f[0].dst_offset, 0);
	for (unsigned i = 0; i < 16; i++)
		in[i] = uint16_t(i < 8 ? 8 + i : i - 8);
	// Flex bytes 0 to 7 come from payload 8 to 15 and the others from 0 to 7. After sorting, the
	// run from source 0 is first and carries destination 8.
	ASSERT_EQ(i40e_srcoff_to_flx_field(in, f), 2u);
	EXPECT_EQ(f[0].src_offset, 0);
	EXPECT_EQ(f[0].size, 8);
	EXPECT_EQ(f[0].dst_offset, 8);
	EXPECT_EQ(f[1].src_offset, 8);
	EXPECT_EQ(f[1].size, 8);
	EXPECT_EQ(f[1].dst_offset, 0);
	/* Mask words: 0x00FF is a bit mask, 0xFFFF and 0 are not; a third is refused. */
	uint8_t m[16] = {0x00, 0xFF, 0xFF, 0xFF, 0, 0, 0xF0, 0x0F};
	i40e_flex_mask_rec r;
	ASSERT_EQ(i40e_flex_mask_build(m, &r), 0);
	// Word 0 of the mask is bit 7, word 1 bit 6 and so on down. Words 0, 1 and 3 are in use,
	// giving 0x80 | 0x40 | 0x10. A bit mask is stored inverted, so 0x00FF becomes 0xFF00 and
	// 0xF00F becomes 0x0FF0.
	EXPECT_EQ(r.word_mask, 0x80 | 0x40 | 0x10);
	ASSERT_EQ(r.nb_bitmask, 2);
	EXPECT_EQ(r.bitmask[0].offset, 0);
	EXPECT_EQ(r.bitmask[0].mask, 0xFF00);
	EXPECT_EQ(r.bitmask[1].offset, 3);
	EXPECT_EQ(r.bitmask[1].mask, 0x0FF0);
	// This makes word 4 0x0001, a third partly masked word where the hardware record has room for
	// two.
	m[9] = 0x01;
	EXPECT_EQ(i40e_flex_mask_build(m, &r), -EINVAL);
}

// Adds access to the port's flex configuration. The members are public because the case table's
// lambdas reach them through a plain I40eFdirCtrl pointer, which protected access would not allow
// from a test body.
class I40eFdirCtrl : public I40eFdir {
public:
	ovx_eth_fdir_flex_conf &flex() { return dev_->data->conf.fdir_conf.flex_conf; }
	// Fills all 16 source offsets from a start value: payload(0, 3, 466) gives 466 to 481, which
	// runs past the limit of 480.
	void payload(unsigned i, uint32_t type, uint16_t first, uint16_t step = 1)
	{
		flex().flex_set[i].type = type;
		for (unsigned k = 0; k < 16; k++)
			flex().flex_set[i].src_offset[k] = uint16_t(first + step * k);
	}
};

TEST_F(I40eFdirCtrl, ConfigureChecksTheFlexConfiguration)
{
	ASSERT_NO_FATAL_FAILURE(fdir_ready());
	// The setters are plain function pointers, so the lambdas capture nothing and are given the
	// fixture as their argument.
	struct Case {
		const char *name;
		void (*set)(I40eFdirCtrl *);
		int want;
	} cases[] = {
		{"no configuration", [](I40eFdirCtrl *) {}, 0},
		{"offsets 0..15 of L4", [](I40eFdirCtrl *t) { t->flex().nb_payloads = 1, t->payload(0, 4, 0); }, 0},
		{"offsets 1..16 are not in words", [](I40eFdirCtrl *t) { t->flex().nb_payloads = 1, t->payload(0, 4, 1); },
		 -EINVAL},
		{"offset 480", [](I40eFdirCtrl *t) { t->flex().nb_payloads = 1, t->payload(0, 3, 466); }, -EINVAL},
		{"type 5", [](I40eFdirCtrl *t) { t->flex().nb_payloads = 1, t->payload(0, 5, 0); }, -EINVAL},
		{"five configurations",
		 [](I40eFdirCtrl *t) {
			 t->flex().nb_payloads = 5;
			 for (unsigned i = 0; i < 5; i++)
				 t->payload(i, 2, 0);
		 },
		 -EINVAL},
		{"22 masks", [](I40eFdirCtrl *t) { t->flex().nb_flexmasks = 22; }, -EINVAL},
		{"21 masks of UDP",
		 [](I40eFdirCtrl *t) {
			 // 21 masks are the most that pass; the case before has one more and is refused.
			 t->flex().nb_flexmasks = 21;
			 for (unsigned i = 0; i < 21; i++)
				 t->flex().flex_mask[i].flow_type = OVX_ETH_FLOW_NONFRAG_IPV4_UDP;
		 },
		 0},
		{"a mask of an unknown flow type",
		 [](I40eFdirCtrl *t) {
			 t->flex().nb_flexmasks = 1;
			 t->flex().flex_mask[0].flow_type = 1;
		 },
		 -EINVAL},
		{"three bit masks",
		 [](I40eFdirCtrl *t) {
			 t->flex().nb_flexmasks = 1;
			 t->flex().flex_mask[0].flow_type = OVX_ETH_FLOW_NONFRAG_IPV4_UDP;
			 uint8_t *m = t->flex().flex_mask[0].mask;
			 // In words these bytes are 0x00FF three times, so three partial masks where two are
			 // allowed.
			 m[1] = m[3] = m[5] = 0xFF;
		 },
		 -EINVAL},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Each case starts from an empty configuration; otherwise the settings of the one before
		// would decide its result.
		dev_->data->conf.fdir_conf.flex_conf = {};
		c.set(this);
		EXPECT_EQ(i40e_fdir_configure(dev_), c.want);
		// The enable bit is expected after the refused configurations as well, so a bad flex
		// setting does not leave the flow director switched off.
		EXPECT_TRUE(reg(ovx::model::i40e_regs::PFQF_CTL_0) & ovx::model::i40e_regs::PFQF_CTL_0_FD_ENA);
	}
}

TEST_F(I40eFdirCtrl, ConfigureWritesTheLayoutAndReportsItBack)
{
	ASSERT_NO_FATAL_FAILURE(fdir_ready());
	namespace R = ovx::model::i40e_regs;
	flex().nb_payloads = 1;
	flex().flex_set[0].type = OVX_ETH_L4_PAYLOAD;
	for (unsigned k = 0; k < 16; k++) /* 8..15 then 0..7 */
		flex().flex_set[0].src_offset[k] = uint16_t(k < 8 ? 8 + k : k - 8);
	flex().nb_flexmasks = 1;
	flex().flex_mask[0].flow_type = OVX_ETH_FLOW_NONFRAG_IPV4_UDP;
	flex().flex_mask[0].mask[0] = flex().flex_mask[0].mask[1] = 0xFF;
	flex().flex_mask[0].mask[3] = 0xFF; /* word 1: 0x00FF */
	ASSERT_EQ(i40e_fdir_configure(dev_), 0);
	/* Layer L2 and L3 keep the default; L4 holds words {0,4,4} and {4,4,0}. */
	EXPECT_EQ(reg(R::PRTQF_FLX_PIT), 0xC900u);
	EXPECT_EQ(reg(R::PRTQF_FLX_PIT + 1 * R::FLX_PIT_STRIDE), 0xFC29u);
	// Each layer has three entries, so L4 starts at entry 6. An entry holds source, size and
	// destination in 16-bit words, at bits 0, 5 and 10, with destinations counted from 50. Payload
	// bytes 0 to 7 feed flex bytes 8 to 15, hence source 0, size 4 and destination 54; the other
	// half is the entry after it. The last entry, with destination 63, is unused.
	EXPECT_EQ(reg(R::PRTQF_FLX_PIT + 6 * R::FLX_PIT_STRIDE), 0u | 4u << 5 | (4u + 50) << 10);
	EXPECT_EQ(reg(R::PRTQF_FLX_PIT + 7 * R::FLX_PIT_STRIDE), 4u | 4u << 5 | 50u << 10);
	EXPECT_EQ(reg(R::PRTQF_FLX_PIT + 8 * R::FLX_PIT_STRIDE), 8u | 1u << 5 | 63u << 10);
	EXPECT_EQ(reg(R::PRTQF_FD_FLXINSET + 31 * R::FD_FLXINSET_STRIDE), 0xC0u);
	// Word 1 has the mask 0x00FF, so the register gets its inverse 0xFF00 and the word's place, 50
	// + 1. Word 0 is fully masked in and needs no bit mask, just its bit in the 0xC0 above.
	EXPECT_EQ(reg(R::PRTQF_FD_MSK + 31 * R::FD_MSK_STRIDE), 0xFF00u | 51u << 16);
	ovx_eth_fdir_info info;
	ASSERT_EQ(ctrl(OVX_ETH_FILTER_FDIR, OVX_ETH_FILTER_INFO, &info), 0);
	EXPECT_EQ(info.mode, uint32_t(OVX_FDIR_MODE_PERFECT));
	EXPECT_EQ(info.flow_types_mask[0], 0x7EF8u);
	EXPECT_EQ(info.max_flexpayload, 16u);
	EXPECT_EQ(info.flex_payload_limit, 480);
	EXPECT_EQ(info.max_flex_bitmask_num, 2u);
	// One set per layer is reported although one was configured, so L4 is the third, at index 2.
	ASSERT_EQ(info.flex_conf.nb_payloads, 3);
	EXPECT_EQ(info.flex_conf.flex_set[2].type, uint32_t(OVX_ETH_L4_PAYLOAD));
	for (unsigned k = 0; k < 16; k++)
		EXPECT_EQ(info.flex_conf.flex_set[2].src_offset[k], flex().flex_set[0].src_offset[k]) << k;
	// The report may list masks of several flow types, so the UDP one is searched for instead of
	// taken by index.
	const ovx_eth_fdir_flex_mask *udp = nullptr;
	for (unsigned i = 0; i < info.flex_conf.nb_flexmasks; i++)
		if (info.flex_conf.flex_mask[i].flow_type == OVX_ETH_FLOW_NONFRAG_IPV4_UDP)
			udp = &info.flex_conf.flex_mask[i];
	ASSERT_NE(udp, nullptr);
	EXPECT_EQ(udp->mask[0], 0xFF);
	EXPECT_EQ(udp->mask[1], 0xFF);
	EXPECT_EQ(udp->mask[2], 0x00);
	EXPECT_EQ(udp->mask[3], 0xFF);
	/* A rule's flex bytes go where the fields say: flex bytes 0-7 at payload 8-15. */
	i40e_fdir_rule r = udp4(ip4(1, 1, 1, 1), ip4(2, 2, 2, 2), 1, 2, 0, 42);
	for (unsigned i = 0; i < 16; i++)
		r.input.flow_ext.flexbytes[i] = uint8_t(0xA0 + i);
	ASSERT_EQ(rule(r), 0);
	const auto *m = by_id(42);
	ASSERT_NE(m, nullptr);
	// The UDP payload starts at byte 42, after 14 bytes of Ethernet, 20 of IPv4 and 8 of UDP. Flex
	// byte 0 (0xA0) lands at payload byte 8, and flex byte 8 (0xA8) at payload byte 0.
	EXPECT_EQ(m->packet[42 + 8], 0xA0);
	EXPECT_EQ(m->packet[42 + 0], 0xA8);
}

// Runs the operations of the legacy control call on one filter. A null argument is fine for NOP
// and FLUSH, which read nothing from it, but is refused for ADD.
TEST_F(I40eFdirCtrl, FilterControlOperations)
{
	ASSERT_NO_FATAL_FAILURE(fdir_ready());
	ovx_eth_fdir_filter f{};
	f.soft_id = 77;
	f.input.flow_type = OVX_ETH_FLOW_NONFRAG_IPV4_UDP;
	f.input.flow.udp4_flow.ip.src_ip = ip4(5, 5, 5, 5);
	f.input.flow.udp4_flow.src_port = ovx_cpu_to_be_16(53);
	f.action.rx_queue = 3;
	f.action.report_status = 1;
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_FDIR, OVX_ETH_FILTER_NOP, nullptr), 0);
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_FDIR, OVX_ETH_FILTER_ADD, nullptr), -EINVAL);
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_FDIR, OVX_ETH_FILTER_UPDATE, &f), -EINVAL);
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_FDIR, OVX_ETH_FILTER_ADD, &f), 0);
	ASSERT_NE(by_id(77), nullptr);
	EXPECT_EQ(by_id(77)->prog.queue, 3u);
	EXPECT_EQ(listed(), 0u); /* the legacy path lists nothing */
	ovx_eth_fdir_filter unknown = f;
	unknown.input.flow_type = OVX_ETH_FLOW_RAW;
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_FDIR, OVX_ETH_FILTER_ADD, &unknown), -EINVAL);
	ovx_eth_fdir_stats st{};
	ASSERT_EQ(ctrl(OVX_ETH_FILTER_FDIR, OVX_ETH_FILTER_STATS, &st), 0);
	// The single rule added above is counted as guaranteed, none as best effort.
	EXPECT_EQ(st.guarant_cnt, 1u);
	EXPECT_EQ(st.best_cnt, 0u);
	ovx_eth_fdir_filter_info fi{};
	fi.info_type = 2;
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_FDIR, OVX_ETH_FILTER_SET, &fi), -EINVAL);
	fi.info_type = OVX_ETH_FDIR_FILTER_INPUT_SET_SELECT;
	fi.info.input_set_conf.flow_type = OVX_ETH_FLOW_NONFRAG_IPV4_UDP;
	fi.info.input_set_conf.inset_size = 1;
	fi.info.input_set_conf.field[0] = OVX_INSET_L3_SRC_IP4;
	fi.info.input_set_conf.op = OVX_ETH_INPUT_SET_SELECT;
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_FDIR, OVX_ETH_FILTER_SET, &fi), 0);
	// The filter is still found for deletion after the input set has been changed.
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_FDIR, OVX_ETH_FILTER_DELETE, &f), 0);
	EXPECT_TRUE(table().rules().empty());
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_FDIR, OVX_ETH_FILTER_OP_MAX, &f), -EINVAL);
	// Without the flag even a flush is refused. It is set again at the end so that the fixture's
	// teardown finds the PF as it was set up.
	ad_->pf.flags &= ~I40E_FLAG_FDIR;
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_FDIR, OVX_ETH_FILTER_FLUSH, nullptr), -ENOTSUP);
	ad_->pf.flags |= I40E_FLAG_FDIR;
}

} // namespace

} // namespace i40e_test
