/*
 * The 40 GbE model's descriptor codec and packet-type rows.
 */
#include "i40e_model_desc.h"

namespace ovx::model::i40e_desc {

// Q1 is fetched once and every field but the address is cut from that copy, so type, command and
// lengths belong to one state of the descriptor. The three header lengths stay in descriptor units
// here; tx_decode turns them into bytes.
I40eTxData decode_tx_data(const void *desc)
{
	I40eTxData d;
	d.addr = TX_ADDR.get(desc);
	const uint64_t q1 = TX_DTYPE.word(desc);
	d.dtype = unsigned(TX_DTYPE.of(q1));
	d.cmd = unsigned(TX_CMD.of(q1));
	d.maclen = unsigned(TX_MACLEN.of(q1));
	d.iplen = unsigned(TX_IPLEN.of(q1));
	d.l4len = unsigned(TX_L4LEN.of(q1));
	d.size = unsigned(TX_SIZE.of(q1));
	d.l2tag1 = uint16_t(TX_L2TAG1.of(q1));
	return d;
}

// The caller must already know that the type is DTYPE_CONTEXT, as tx_decode does, because nothing
// here rejects another layout.
I40eTxCtx decode_tx_ctx(const void *desc)
{
	I40eTxCtx c;
	const uint64_t q0 = CTX_EIPT.word(desc), q1 = CTX_DTYPE.word(desc);
	c.eipt = unsigned(CTX_EIPT.of(q0));
	c.eiplen = unsigned(CTX_EIPLEN.of(q0));
	c.l4tunt = unsigned(CTX_L4TUNT.of(q0));
	c.l4tunlen = unsigned(CTX_L4TUNLEN.of(q0));
	c.l2tag2 = uint16_t(CTX_L2TAG2.of(q0));
	c.dtype = unsigned(CTX_DTYPE.of(q1));
	c.tso = CTX_TSO.of(q1) != 0;
	c.il2tag2 = CTX_IL2TAG2.of(q1) != 0;
	c.tso_len = unsigned(CTX_TSO_LEN.of(q1));
	c.mss = unsigned(CTX_MSS.of(q1));
	return c;
}

void write_rx(void *desc, const I40eRxWb &wb)
{
	uint64_t q0 = RX_L2TAG1.in(wb.l2tag1) | RX_RSS.in(wb.hash);
	uint64_t q2 = RX_L2TAG2P.in(wb.tag2) | RX_FLEXBL.in(wb.flexbl) | RX_FLEXBH.in(wb.flexbh) |
		      RX_L2TAG2.in(wb.l2tag2);
	uint64_t q3 = RX_FLEX_LO.in(wb.flex_lo) | RX_FLEX_HI.in(wb.flex_hi);
	uint64_t q1 = RX_DD.in(1) | RX_EOP.in(wb.eop) | RX_L2TAG1P.in(wb.tag1) | RX_FLM.in(wb.fd_match) |
		      RX_FLTSTAT.in(wb.rss ? FLTSTAT_RSS : 0) | RX_ERR_RXE.in(wb.rxe) | RX_ERR_IPE.in(wb.ipe) |
		      RX_ERR_L4E.in(wb.l4e) | RX_ERR_EIPE.in(wb.eipe) | RX_PTYPE.in(wb.ptype) | RX_LEN.in(wb.len);
	// The word with DD is published last: a driver that polls DD must find the tags, hash and
	// flexible fields in place once it sees the bit.
	RX_L2TAG1.publish(desc, q0);
	RX_L2TAG2.publish(desc, q2);
	RX_FLEX_LO.publish(desc, q3);
	RX_DD.publish(desc, q1);
}

void I40eRxCodec::rx_write(void *desc, const RxWriteback &k) const
{
	I40eRxWb wb;
	wb.len = unsigned(k.len);
	wb.eop = k.eop;
	wb.tag1 = k.vlan;
	wb.l2tag1 = k.tci;
	// A checksum that was not checked is not reported as bad, whatever the bad flag says.
	wb.ipe = k.ip_checked && k.ip_bad;
	wb.l4e = k.l4_checked && k.l4_bad;
	wb.rss = k.rss_type != 0;
	wb.hash = k.rss_hash;
	wb.ptype = uint8_t(k.ptype);
	wb.fd_match = k.fd_match;
	// The filter id is passed on only for a match whose id is valid; FLEXBH_FD_ID marks flex_hi as
	// holding it.
	if (k.fd_match && k.fd_id_valid) {
		wb.flexbh = FLEXBH_FD_ID;
		wb.flex_hi = k.fd_id;
	}
	write_rx(desc, wb);
}

void I40eTxCodec::tx_decode(const void *desc, TxSlot *s) const
{
	const unsigned dtype = unsigned(TX_DTYPE.get(desc));
	if (dtype == DTYPE_CONTEXT) {
		// The context applies to the data descriptors after it, so it is kept in the codec until
		// one with end of packet has used it. The codec must therefore see descriptors in ring
		// order, without another queue's mixed in.
		ctx_ = decode_tx_ctx(desc);
		ctx_pending_ = true;
		if (ctx_.l4tunt != TUNT_NONE || ctx_.eipt != EIPT_NONE)
			tunnels_++;
		s->kind = TxSlot::context;
		return;
	}
	// Any other type, DTYPE_DONE included, is no work to do, so a slot that tx_done has completed
	// is not sent twice.
	if (dtype != DTYPE_DATA) {
		s->kind = TxSlot::not_ready;
		return;
	}
	const I40eTxData d = decode_tx_data(desc);
	s->kind = TxSlot::data;
	s->buf = d.addr;
	s->len = d.size;
	s->eop = (d.cmd & CMD_EOP) != 0;
	s->vlan = (d.cmd & CMD_IL2TAG1) != 0;
	s->tci = d.l2tag1;
	s->ip_csum = d.iipt() == IIPT_IPV4_CSUM;
	/* SCTP's CRC is not modelled. */
	s->l4_csum = d.l4t() == L4T_TCP || d.l4t() == L4T_UDP;
	s->inline_ctx = true;
	TxOffload &o = s->ctx;
	// MACLEN counts 2-byte units, IPLEN and L4LEN 4-byte units. With 7, 5 and 5 for TCP, ipcss is
	// 14, ipcso 24, tucss 34, ipcse 33, tucso 50 and hdr_len 54; for UDP tucso would be 40.
	o.ipcss = d.maclen * 2;
	o.ipcso = o.ipcss + 10;
	o.ipv4 = d.iipt() >= IIPT_IPV4;
	o.tucss = o.ipcss + d.iplen * 4;
	o.ipcse = o.tucss - 1; /* the IP header's last byte: the sum covers no more */
	o.tucso = o.tucss + (d.l4t() == L4T_TCP ? 16 : 6);
	o.hdr_len = o.tucss + d.l4len * 4;
	s->tso = ctx_pending_ && ctx_.tso && d.l4t() == L4T_TCP;
	o.mss = ctx_.mss;
	if (s->eop)
		ctx_pending_ = false;
}

// The codes are kept raw. I40eFlowDirector::program acts on pctype and pcmd and stores the whole
// record with the rule, for match() to return.
I40eFdProgram decode_fd_program(const void *desc)
{
	I40eFdProgram p;
	p.queue = unsigned(FD_QINDEX.get(desc));
	p.flex_off = unsigned(FD_FLEXOFF.get(desc));
	p.pctype = unsigned(FD_PCTYPE.get(desc));
	p.vsi = unsigned(FD_DEST_VSI.get(desc));
	p.dtype = unsigned(FD_DTYPE.get(desc));
	p.pcmd = unsigned(FD_PCMD.get(desc));
	p.dest = unsigned(FD_DEST.get(desc));
	p.cnt_ena = FD_CNT_ENA.test(desc);
	p.fd_status = unsigned(FD_STATUS.get(desc));
	p.cnt_index = unsigned(FD_CNTINDEX.get(desc));
	p.fd_id = uint32_t(FD_ID.get(desc));
	return p;
}

void I40eTxCodec::tx_done(void *desc) const
{
	// Only a data descriptor that asked for a report with RS is written back, and only its type
	// field changes; the rest of the word is put back as read.
	const uint64_t q1 = TX_DTYPE.word(desc);
	if (TX_DTYPE.of(q1) == DTYPE_DATA && (TX_CMD.of(q1) & CMD_RS))
		TX_DTYPE.publish(desc, (q1 & ~TX_DTYPE.mask()) | TX_DTYPE.in(DTYPE_DONE));
}

/* ---- packet types ---- */

namespace {

using R = I40ePtypeRow;

/* The L4 kinds of a group in the device's numbering; slot 3 is unused. */
constexpr R::L4 group_kind[7] = {R::frag, R::nonfrag, R::udp, R::no_l4, R::tcp, R::sctp, R::icmp};
// There is no empty slot here, unlike in group_kind, so TCP sits at 3 instead of 4.
constexpr R::L4 nsh_kind[6] = {R::frag, R::nonfrag, R::udp, R::tcp, R::sctp, R::icmp};

/* Rows 22-153: one outer IP version's 66 rows. */
R ip_row(unsigned hw)
{
	R r;
	r.l2 = R::ether;
	r.outer = hw < 88 ? R::ipv4 : R::ipv6;
	// Offsets 0-20 are three groups of seven: plain, IPv4 inside, IPv6 inside. The other 45 form
	// three blocks of 15: one row without inner IP, then seven each for inner IPv4 and IPv6. Type
	// 63 has offset 41, so g is 1, rest 5 and k 4: TCP over inner IPv4.
	const unsigned off = (hw - 22) % 66;
	unsigned k;
	if (off < 21) {
		const unsigned part = off / 7;
		k = off % 7;
		if (part > 0) {
			r.tunnel = R::ip_in_ip;
			r.inner = part == 1 ? R::ipv4 : R::ipv6;
		}
	} else {
		const unsigned g = (off - 21) / 15, rest = (off - 21) % 15;
		r.tunnel = R::grenat;
		r.inner_l2 = R::InnerL2(g);
		if (rest == 0)
			return r;
		r.inner = rest <= 7 ? R::ipv4 : R::ipv6;
		k = (rest - 1) % 7;
	}
	// An empty slot drops the fields set so far, so its value becomes 0 and not that of a
	// half-filled row.
	if (group_kind[k] == R::no_l4)
		return R{};
	r.l4 = group_kind[k];
	return r;
}

/* The software packet-type fields. */
constexpr uint32_t L2_ETHER = 0x1, L2_TIMESYNC = 0x2, L2_ARP = 0x3, L2_LLDP = 0x4, L2_NSH = 0x5;
constexpr uint32_t L3_V4 = 0x90, L3_V6 = 0xE0;
constexpr uint32_t L4_VALUE[7] = {0, 0x300, 0x600, 0x200, 0x100, 0x400, 0x500}; /* by R::L4 */
constexpr uint32_t TUN_IP = 0x1000, TUN_GRENAT = 0x6000;
constexpr uint32_t INNER_L2_ETHER = 0x10000, INNER_L2_VLAN = 0x20000;
constexpr uint32_t INNER_V4 = 0x400000, INNER_V6 = 0x600000;
constexpr unsigned INNER_L4_SHIFT = 16; /* the inner L4 field is the outer one 16 bits up */

} // namespace

I40ePtypeRow ptype_row(unsigned hw)
{
	R r;
	switch (hw) {
	case 1: r.l2 = R::ether; return r;
	case 2: r.l2 = R::timesync; return r;
	case 6: r.l2 = R::lldp; return r;
	case 11: r.l2 = R::arp; return r;
	case 154: r.l2 = R::nsh; return r;
	default: break;
	}
	if (hw >= 22 && hw <= 153)
		return ip_row(hw);
	if (hw >= 155 && hw <= 166) {
		r.l2 = R::nsh;
		r.outer = hw <= 160 ? R::ipv4 : R::ipv6;
		r.l4 = nsh_kind[(hw - 155) % 6];
	}
	return r;
}

uint32_t ptype_value(const I40ePtypeRow &r)
{
	// Indexed by the row's L2 kind, where LLDP comes before ARP although its value is the higher
	// one.
	constexpr uint32_t l2v[6] = {0, L2_ETHER, L2_TIMESYNC, L2_LLDP, L2_ARP, L2_NSH};
	uint32_t v = l2v[r.l2];
	if (r.outer != R::no_ip)
		v |= r.outer == R::ipv4 ? L3_V4 : L3_V6;
	if (r.tunnel == R::ip_in_ip)
		v |= TUN_IP;
	else if (r.tunnel == R::grenat)
		v |= TUN_GRENAT;
	if (r.inner_l2 == R::inner_ether)
		v |= INNER_L2_ETHER;
	else if (r.inner_l2 == R::inner_ether_vlan)
		v |= INNER_L2_VLAN;
	if (r.inner != R::no_ip)
		v |= r.inner == R::ipv4 ? INNER_V4 : INNER_V6;
	// In a tunnel the L4 kind is that of the inner packet. Type 63 adds up as 0x1, 0x90, 0x6000,
	// 0x10000, 0x400000 and 0x100 << 16, giving 0x01416091.
	if (r.l4 != R::no_l4)
		v |= r.tunnel == R::no_tunnel ? L4_VALUE[r.l4] : L4_VALUE[r.l4] << INNER_L4_SHIFT;
	return v;
}

uint8_t hw_ptype(const FrameInfo &fi)
{
	if (!fi.ipv4 && !fi.ipv6)
		return 1;
	const uint8_t base = fi.ipv4 ? 22 : 88;
	// The fragment test precedes the protocol tests, so a fragment gets the group's first type
	// whatever it carries. The offsets below are positions in group_kind: TCP is 26 for IPv4 and
	// 92 for IPv6.
	if (fi.fragment)
		return base;
	if (fi.udp)
		return uint8_t(base + 2);
	if (fi.tcp)
		return uint8_t(base + 4);
	if (fi.sctp)
		return uint8_t(base + 5);
	if (fi.proto == 1 || fi.proto == 58)
		return uint8_t(base + 6);
	return uint8_t(base + 1);
}

} // namespace ovx::model::i40e_desc
