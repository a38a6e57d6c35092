/*
 * The 40 GbE model's descriptor reading and packet-type rows against the
 * worked values of the controller's documentation, with the model's own
 * code alone: its rows, its fields and its codec.
 */
#include <string.h>

#include <gtest/gtest.h>

#include "i40e_model_desc.h"
#include "model_offload.h"
#include "test_frame.h"

namespace {

namespace D = ovx::model::i40e_desc;

// The list takes the ends of each range as well as its inside: 21, 167 and 255 lie outside the
// rows and must give 0, as must the empty slots 25 and others like it. Types 43, 109 and 139 are
// tunnel rows without an inner IP header, so they carry no L4 field.
TEST(I40eModelPtype, RowsGiveTheDocumentedPacketTypes)
{
	const struct {
		unsigned hw;
		uint32_t value;
	} rows[] = {
		{1, 0x1},	  {2, 0x2},	  {6, 0x4},	     {11, 0x3},	   {0, 0},	{21, 0},
		{22, 0x391},	  {23, 0x691},	  {24, 0x291},	     {25, 0},	   {26, 0x191}, {27, 0x491},
		{28, 0x591},	  {29, 0x03401091}, {43, 0x6091},    {63, 0x01416091}, {88, 0x3E1}, {90, 0x2E1},
		{92, 0x1E1},	  {109, 0x60E1},  {139, 0x260E1},    {154, 0x5},   {155, 0x395}, {160, 0x595},
		{166, 0x5E5},	  {167, 0},	  {255, 0},
	};
	for (const auto &r : rows)
		EXPECT_EQ(D::ptype_value(D::ptype_row(r.hw)), r.value) << "hardware type " << r.hw;
	/* Every slot of kind "none" in an L4 group is empty, tunnelled or not. */
	for (unsigned first : {22u, 29u, 36u, 44u, 51u, 59u, 66u, 74u, 81u, 88u, 95u, 102u, 110u, 117u, 125u, 132u,
			       140u, 147u})
		EXPECT_EQ(D::ptype_value(D::ptype_row(first + 3)), 0u) << "group at " << first;
}

// Builds real frames and sends them through parse_frame, so the parser's flags and the choice in
// hw_ptype are tested together. GRE and IPv6 next header 59 stand for protocols without a type of
// their own, which get the group's second type, 23 or 89.
TEST(I40eModelPtype, FramesGetTheirHardwareType)
{
	const uint8_t a[4] = {10, 0, 0, 1}, b[4] = {10, 0, 0, 2};
	const uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
	struct Case {
		const char *what;
		test_frame f;
		uint8_t hw;
	};
	test_frame arp, v4udp, v4tcp, v4gre, v6udp, v6tcp, v6other;
	arp.eth(0x0806, mac, mac).bytes(28);
	v4udp.eth(0x0800, mac, mac).ipv4_hdr(17, a, b).udp_ports(1, 2).bytes(10).finish(true, true);
	v4tcp.eth(0x0800, mac, mac).ipv4_hdr(6, a, b).tcp().bytes(10).finish(false, false);
	v4gre.eth(0x0800, mac, mac).ipv4_hdr(47, a, b).bytes(20).finish(false, false);
	v6udp.eth(0x86DD).ipv6(17).udp().bytes(10);
	v6tcp.eth(0x86DD).ipv6(6).tcp().bytes(10);
	v6other.eth(0x86DD).ipv6(59).bytes(10);
	for (test_frame *f : {&v6udp, &v6tcp, &v6other}) {
		// The lengths can be filled in only now that the frames are complete. 54 is 14 bytes of
		// Ethernet plus 40 of IPv6, and the length field is at byte 4 of the IPv6 header, hence
		// bytes 18 and 19, high byte first.
		const size_t payload = f->b.size() - 54; /* the IPv6 payload length */
		f->b[18] = uint8_t(payload >> 8);
		f->b[19] = uint8_t(payload);
	}
	const Case cases[] = {{"ARP", arp, 1},	   {"IPv4 UDP", v4udp, 24}, {"IPv4 TCP", v4tcp, 26},
			      {"IPv4 GRE", v4gre, 23}, {"IPv6 UDP", v6udp, 90}, {"IPv6 TCP", v6tcp, 92},
			      {"IPv6 other", v6other, 89}};
	for (const Case &c : cases) {
		const auto fi = ovx::model::parse_frame(c.f.b);
		EXPECT_EQ(D::hw_ptype(fi), c.hw) << c.what;
	}
}

TEST(I40eModelDesc, TransmitCommandWordsAndDone)
{
	/* Checksum offload with a tag: insert CRC, tag 1, IPv4 with checksum, TCP. */
	const uint64_t cmd = D::CMD_ICRC | D::CMD_IL2TAG1 | D::IIPT_IPV4_CSUM << D::CMD_IIPT_SHIFT |
			     D::L4T_TCP << D::CMD_L4T_SHIFT;
	// The terms are, in order, the CRC request, the tag request, IPv4 with checksum and TCP, as
	// they stand in the command field before TX_CMD moves it into Q1.
	EXPECT_EQ(cmd, 0x4u | 0x8u | 0x60u | 0x100u);
	/* The simple path's end of packet with CRC: 0x50 in Q1. */
	EXPECT_EQ(D::TX_CMD.in(D::CMD_EOP | D::CMD_ICRC), 0x50u);
	EXPECT_EQ(D::TX_CMD.in(D::CMD_RS), 0x20u);
	/* The context's segmentation and second-tag bits, 4 and 6. */
	EXPECT_EQ(D::CTX_TSO.in(1), 0x10u);
	EXPECT_EQ(D::CTX_IL2TAG2.in(1), 0x40u);
	EXPECT_EQ(D::CTX_TSO_LEN.in(1), 1ull << 30);
	EXPECT_EQ(D::CTX_MSS.in(1), 1ull << 50);

	// No type is placed in Q1, yet the descriptor must decode as data, since DTYPE_DATA is zero.
	// The lengths describe 14 bytes of Ethernet, 20 of IPv4 and 20 of TCP, from which the offsets
	// checked below follow: 14, 14 + 20 = 34 and 34 + 16 = 50.
	uint64_t desc[2] = {0x1000, D::TX_CMD.in(cmd | D::CMD_EOP) | D::TX_MACLEN.in(7) | D::TX_IPLEN.in(5) |
					    D::TX_L4LEN.in(5) | D::TX_SIZE.in(60) | D::TX_L2TAG1.in(0x123)};
	const D::I40eTxData d = D::decode_tx_data(desc);
	EXPECT_EQ(d.iipt(), D::IIPT_IPV4_CSUM);
	EXPECT_EQ(d.l4t(), D::L4T_TCP);
	EXPECT_EQ(d.size, 60u);
	EXPECT_EQ(d.l2tag1, 0x123);
	D::I40eTxCodec codec;
	ovx::model::TxSlot s;
	codec.tx_decode(desc, &s);
	EXPECT_EQ(s.kind, ovx::model::TxSlot::data);
	EXPECT_TRUE(s.ip_csum && s.l4_csum && s.vlan && s.eop);
	EXPECT_EQ(s.ctx.ipcss, 14u);
	EXPECT_EQ(s.ctx.tucss, 34u);
	EXPECT_EQ(s.ctx.tucso, 50u);
	// The command has no RS at this point, so the first call must leave the type alone. Setting RS
	// afterwards shows that this bit alone makes the difference.
	codec.tx_done(desc);
	EXPECT_EQ(D::TX_DTYPE.get(desc), D::DTYPE_DATA) << "no RS: nothing written back";
	desc[1] |= D::TX_CMD.in(D::CMD_RS);
	codec.tx_done(desc);
	EXPECT_EQ(D::TX_DTYPE.get(desc), D::DTYPE_DONE);
	// The same slot is decoded again to show that the type written by tx_done stops a second send.
	codec.tx_decode(desc, &s);
	EXPECT_EQ(s.kind, ovx::model::TxSlot::not_ready) << "a done descriptor is not sent again";
}

TEST(I40eModelDesc, ReceiveWriteBackPlacesEveryField)
{
	uint64_t desc[4] = {};
	D::I40eRxWb wb;
	// Length and packet type are filled with ones over their full width, so a field that is
	// shifted wrongly or overlaps its neighbour changes the expected words.
	wb.len = 0x3FFF;
	wb.eop = true;
	wb.tag1 = wb.tag2 = true;
	wb.l2tag1 = 0x0064;
	wb.l2tag2 = 0x00C8;
	wb.rss = true;
	wb.hash = 0xDEADBEEF;
	wb.rxe = true;
	wb.ptype = 0xFF;
	D::write_rx(desc, wb);
	EXPECT_EQ(desc[0], 0xDEADBEEF00640000ull);
	// From the right the terms are length at bit 38, type at 30, receive error at 19, hash status
	// 3 at 12, then the tag, end-of-packet and done bits at 2, 1 and 0.
	EXPECT_EQ(desc[1], 1ull | 1ull << 1 | 1ull << 2 | 3ull << 12 | 1ull << 19 | 0xFFull << 30 | 0x3FFFull << 38);
	EXPECT_EQ(desc[2], 1ull | 0x00C8ull << 48);
	EXPECT_EQ(desc[3], 0u);

	/* The packet engine's record through the codec. */
	ovx::model::RxWriteback k;
	k.len = 64;
	k.eop = true;
	// Only the IP checksum is marked as checked and bad, so the IP error bit must be set while the
	// L4 one stays clear.
	k.ip_checked = k.ip_bad = true;
	k.ptype = 24;
	memset(desc, 0, sizeof(desc));
	D::I40eRxCodec().rx_write(desc, k);
	EXPECT_EQ(D::RX_LEN.get(desc), 64u);
	EXPECT_EQ(D::RX_PTYPE.get(desc), 24u);
	EXPECT_TRUE(D::RX_ERR_IPE.test(desc));
	EXPECT_FALSE(D::RX_ERR_L4E.test(desc));
	EXPECT_TRUE(D::RX_DD.test(desc) && D::RX_EOP.test(desc));
}

} // namespace
