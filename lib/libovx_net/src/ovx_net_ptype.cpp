/*
 * Software packet-type parser: Ethernet (with one VLAN tag or a QinQ pair),
 * IPv4 and IPv6 (extension headers skipped), TCP/UDP/SCTP, and the GRE and
 * IP-in-IP tunnels with their inner Ethernet, IP and L4 headers.
 *
 * Every header is read through ovx_pktmbuf_read, so a frame split over
 * segments parses exactly like the same bytes in one segment. A header
 * that is not wholly inside the packet ends the parse; the lengths written
 * therefore never add up to more than the packet. Frames whose lengths do
 * not fit the 8-bit length record, or whose IPv4 header is not a header,
 * are reported only as far as they can be trusted: checksum offloads of
 * tap and virtio ports compute their offsets from these lengths.
 */
#include <string.h>

#include "ovx_net_ptype.h"

namespace {

constexpr uint16_t ether_type_ipv4 = 0x0800;
constexpr uint16_t ether_type_ipv6 = 0x86DD;
constexpr uint16_t ether_type_vlan = 0x8100;
constexpr uint16_t ether_type_qinq = 0x88A8;
constexpr uint16_t ether_type_teb = 0x6558; /* transparent Ethernet bridging */

constexpr uint8_t ipproto_hopopts = 0;
constexpr uint8_t ipproto_ipip = 4;
constexpr uint8_t ipproto_tcp = 6;
constexpr uint8_t ipproto_udp = 17;
constexpr uint8_t ipproto_ipv6 = 41;
constexpr uint8_t ipproto_routing = 43;
constexpr uint8_t ipproto_fragment = 44;
constexpr uint8_t ipproto_gre = 47;
constexpr uint8_t ipproto_esp = 50;
constexpr uint8_t ipproto_ah = 51;
constexpr uint8_t ipproto_none = 59;
constexpr uint8_t ipproto_dstopts = 60;
constexpr uint8_t ipproto_sctp = 132;

constexpr uint32_t ether_hdr_len = 14;
constexpr uint32_t ether_addrs_len = 12; /* destination and source */
constexpr uint32_t vlan_hdr_len = 4;     /* tag control, inner EtherType */
constexpr uint32_t ipv4_min_hdr_len = 20;
constexpr uint32_t ipv6_hdr_len = 40;
constexpr uint32_t tcp_min_hdr_len = 20;
constexpr uint32_t udp_hdr_len = 8;
constexpr uint32_t sctp_hdr_len = 12;
constexpr uint32_t gre_base_len = 4;
constexpr uint32_t ipv6_frag_hdr_len = 8;
constexpr unsigned ipv6_max_ext_hdrs = 5;

/* IPv4 header fields. */
constexpr uint32_t ipv4_frag_off = 6;
constexpr uint16_t ipv4_mf_and_offset = 0x3FFF;
constexpr uint32_t ipv4_proto_off = 9;
constexpr uint8_t ipv4_ver_ihl_min = 0x45;
constexpr uint8_t ipv4_ver_ihl_max = 0x4F;
/* IPv6 header fields. */
constexpr uint32_t ipv6_next_hdr_off = 6;
/* TCP data offset: high nibble of byte 12, in 32-bit words. */
constexpr uint32_t tcp_data_off = 12;
/* GRE flag bits, top of the first 16-bit word. */
constexpr uint16_t gre_flag_checksum = 0x8000;
constexpr uint16_t gre_flag_routing = 0x4000;
constexpr uint16_t gre_flag_key = 0x2000;
constexpr uint16_t gre_flag_seq = 0x1000;
constexpr uint32_t gre_proto_off = 2;

inline uint16_t be16(const uint8_t *p)
{
	return (uint16_t)((p[0] << 8) | p[1]);
}

/* The header bytes, or null when they are not all inside the packet. */
struct frame {
	const ovx_mbuf *m;
	uint8_t scratch[64];

	const uint8_t *read(uint32_t off, uint32_t len)
	{
		return static_cast<const uint8_t *>(ovx_pktmbuf_read(m, off, len, scratch));
	}
	/* For header bytes the parser skips without looking at them. */
	bool holds(uint32_t off, uint32_t len) const
	{
		return off <= m->pkt_len && len <= m->pkt_len - off;
	}
};

bool ipv6_has_ext(uint8_t next_hdr)
{
	switch (next_hdr) {
	case ipproto_hopopts:
	case ipproto_routing:
	case ipproto_fragment:
	case ipproto_esp:
	case ipproto_ah:
	case ipproto_dstopts:
		return true;
	default:
		return false;
	}
}

/* Skips at most five extension headers: the upper protocol, or 0 when
 * there is none (no next header, a header outside the packet, or more than
 * five). A fragment header is always the last one looked at. */
uint8_t skip_ipv6_ext(frame &f, uint8_t proto, uint32_t &off, bool &frag)
{
	frag = false;
	for (unsigned i = 0; i < ipv6_max_ext_hdrs; i++) {
		switch (proto) {
		case ipproto_hopopts:
		case ipproto_routing:
		case ipproto_dstopts: {
			const uint8_t *xh = f.read(off, 2);
			if (xh == nullptr)
				return 0;
			const uint32_t len = ((uint32_t)xh[1] + 1) * 8;
			if (!f.holds(off, len))
				return 0;
			proto = xh[0];
			off += len;
			break;
		}
		case ipproto_fragment: {
			const uint8_t *xh = f.read(off, 2);
			if (xh == nullptr || !f.holds(off, ipv6_frag_hdr_len))
				return 0;
			frag = true;
			off += ipv6_frag_hdr_len;
			return xh[0];
		}
		case ipproto_none:
			return 0;
		default:
			return proto;
		}
	}
	return 0;
}

/* The packet-type values of one IP level: outer or inner. */
struct ip_level {
	uint32_t ipv4, ipv4_ext, ipv6, ipv6_ext;
	uint32_t frag, tcp, udp, sctp;
	uint32_t l3_mask, l4_mask;
};

constexpr ip_level outer_level = {
	OVX_PTYPE_L3_IPV4,   OVX_PTYPE_L3_IPV4_EXT, OVX_PTYPE_L3_IPV6, OVX_PTYPE_L3_IPV6_EXT,
	OVX_PTYPE_L4_FRAG,   OVX_PTYPE_L4_TCP,      OVX_PTYPE_L4_UDP,  OVX_PTYPE_L4_SCTP,
	OVX_PTYPE_L3_MASK,   OVX_PTYPE_L4_MASK,
};

constexpr ip_level inner_level = {
	OVX_PTYPE_INNER_L3_IPV4, OVX_PTYPE_INNER_L3_IPV4_EXT, OVX_PTYPE_INNER_L3_IPV6,
	OVX_PTYPE_INNER_L3_IPV6_EXT, OVX_PTYPE_INNER_L4_FRAG, OVX_PTYPE_INNER_L4_TCP,
	OVX_PTYPE_INNER_L4_UDP, OVX_PTYPE_INNER_L4_SCTP, OVX_PTYPE_INNER_L3_MASK,
	OVX_PTYPE_INNER_L4_MASK,
};

/* What parsing one IP header found. */
enum class l3_result {
	stop,     /* return the type as it is */
	proto,    /* an upper protocol is in `proto` */
};

/*
 * Parses the IPv4 or IPv6 header at `off` (EtherType in `ether`), adding
 * its L3 value, and an L4 fragment value when it is a fragment. On
 * l3_result::proto, `off` is past the header and `proto` holds the upper
 * protocol.
 */
l3_result parse_ip(frame &f, const ip_level &lv, uint16_t ether, uint32_t layers,
		   uint32_t &ptype, uint32_t &off, uint8_t &l3_len, uint8_t &l4_len, uint8_t &proto)
{
	if (ether == ether_type_ipv4) {
		const uint8_t *ip = f.read(off, ipv4_min_hdr_len);
		if (ip == nullptr)
			return l3_result::stop;
		/* Only a version-4 header of at least five words is a header:
		 * anything else would make its own bytes the "L4 header". */
		const uint8_t ver_ihl = ip[0];
		if (ver_ihl < ipv4_ver_ihl_min || ver_ihl > ipv4_ver_ihl_max)
			return l3_result::stop;
		const uint32_t hlen = (uint32_t)(ver_ihl & 0xF) * 4;
		if (!f.holds(off, hlen))
			return l3_result::stop;
		const uint16_t frag = be16(ip + ipv4_frag_off);
		proto = ip[ipv4_proto_off];
		ptype |= ver_ihl == ipv4_ver_ihl_min ? lv.ipv4 : lv.ipv4_ext;
		l3_len = (uint8_t)hlen;
		off += hlen;
		if ((layers & lv.l4_mask) == 0)
			return l3_result::stop;
		if (frag & ipv4_mf_and_offset) {
			ptype |= lv.frag;
			l4_len = 0;
			return l3_result::stop;
		}
		return l3_result::proto;
	}

	if (ether == ether_type_ipv6) {
		const uint8_t *ip6 = f.read(off, ipv6_hdr_len);
		if (ip6 == nullptr)
			return l3_result::stop;
		const uint32_t start = off;
		proto = ip6[ipv6_next_hdr_off];
		off += ipv6_hdr_len;
		bool frag = false;
		if (ipv6_has_ext(proto)) {
			ptype |= lv.ipv6_ext;
			proto = skip_ipv6_ext(f, proto, off, frag);
		} else {
			ptype |= lv.ipv6;
		}
		const uint32_t hlen = off - start;
		if (hlen > UINT8_MAX) {
			/* The 8-bit length cannot say where L4 starts: report no
			 * L4 at all rather than a wrong offset. */
			l3_len = 0;
			return l3_result::stop;
		}
		l3_len = (uint8_t)hlen;
		if (proto == 0 || (layers & lv.l4_mask) == 0)
			return l3_result::stop;
		if (frag) {
			ptype |= lv.frag;
			l4_len = 0;
			return l3_result::stop;
		}
		return l3_result::proto;
	}

	return l3_result::stop;
}

/*
 * Adds the L4 value of `proto` with its header length. false when the
 * parse ends here (a TCP, UDP or SCTP header, or one cut off by the end of
 * the packet); true for any other protocol, which may carry a tunnel.
 */
bool parse_l4(frame &f, const ip_level &lv, uint8_t proto, uint32_t off, uint32_t &ptype,
	      uint8_t &l4_len)
{
	uint32_t len;
	uint32_t value;
	switch (proto) {
	case ipproto_tcp: {
		const uint8_t *th = f.read(off, tcp_min_hdr_len);
		if (th == nullptr)
			return false;
		len = (uint32_t)(th[tcp_data_off] & 0xF0) >> 2;
		value = lv.tcp;
		break;
	}
	case ipproto_udp:
		len = udp_hdr_len;
		value = lv.udp;
		break;
	case ipproto_sctp:
		len = sctp_hdr_len;
		value = lv.sctp;
		break;
	default:
		return true;
	}
	if (!f.holds(off, len))
		return false; /* the type keeps only its lower layers */
	ptype |= value;
	l4_len = (uint8_t)len;
	return false;
}

/* GRE header length from its flags, 0 when not accepted (routing). */
uint32_t gre_hdr_len(uint16_t flags)
{
	if (flags & gre_flag_routing)
		return 0;
	uint32_t len = gre_base_len;
	if (flags & gre_flag_checksum)
		len += 4;
	if (flags & gre_flag_key)
		len += 4;
	if (flags & gre_flag_seq)
		len += 4;
	return len;
}

} // namespace

extern "C" uint32_t ovx_net_get_ptype(const struct ovx_mbuf *m, struct ovx_net_hdr_lens *hdr_lens,
				      uint32_t layers)
{
	struct ovx_net_hdr_lens local;
	struct ovx_net_hdr_lens *hl = hdr_lens != nullptr ? hdr_lens : &local;
	memset(hl, 0, sizeof(*hl));
	frame f; /* scratch is written before it is read: no need to clear it */
	f.m = m;

	/* ---- L2 ---- */
	const uint8_t *eh = f.read(0, ether_hdr_len);
	if (eh == nullptr)
		return 0;
	hl->l2_len = ether_hdr_len;
	uint16_t ether = be16(eh + ether_addrs_len);
	if ((layers & OVX_PTYPE_L2_MASK) == 0)
		return 0;

	uint32_t ptype = OVX_PTYPE_L2_ETHER;
	if (ether == ether_type_vlan) {
		ptype = OVX_PTYPE_L2_ETHER_VLAN;
		const uint8_t *vh = f.read(ether_hdr_len, vlan_hdr_len);
		if (vh == nullptr)
			return ptype;
		ether = be16(vh + 2);
		hl->l2_len += vlan_hdr_len;
	} else if (ether == ether_type_qinq) {
		ptype = OVX_PTYPE_L2_ETHER_QINQ;
		const uint8_t *vh = f.read(ether_hdr_len + vlan_hdr_len, vlan_hdr_len);
		if (vh == nullptr)
			return ptype;
		ether = be16(vh + 2);
		hl->l2_len += 2 * vlan_hdr_len;
	}
	uint32_t off = hl->l2_len;

	/* ---- L3, L4 ---- */
	if ((layers & OVX_PTYPE_L3_MASK) == 0)
		return ptype;
	uint8_t proto = 0;
	if (ether != ether_type_ipv4 && ether != ether_type_ipv6)
		return ptype; /* no IP protocol: neither L4 nor a tunnel */
	if (parse_ip(f, outer_level, ether, layers, ptype, off, hl->l3_len, hl->l4_len, proto) ==
	    l3_result::stop)
		return ptype;
	if (!parse_l4(f, outer_level, proto, off, ptype, hl->l4_len))
		return ptype;

	/* ---- tunnel ---- */
	hl->l4_len = 0;
	if ((layers & OVX_PTYPE_TUNNEL_MASK) == 0)
		return ptype;
	uint16_t inner = 0; /* EtherType of what the tunnel carries */
	switch (proto) {
	case ipproto_gre: {
		const uint8_t *gh = f.read(off, gre_base_len);
		if (gh == nullptr)
			return ptype;
		const uint32_t len = gre_hdr_len(be16(gh));
		if (len == 0 || !f.holds(off, len))
			return ptype;
		inner = be16(gh + gre_proto_off);
		ptype |= inner == ether_type_teb ? OVX_PTYPE_TUNNEL_NVGRE : OVX_PTYPE_TUNNEL_GRE;
		hl->tunnel_len = (uint8_t)len;
		off += len;
		break;
	}
	case ipproto_ipip:
		ptype |= OVX_PTYPE_TUNNEL_IP;
		inner = ether_type_ipv4;
		break;
	case ipproto_ipv6:
		ptype |= OVX_PTYPE_TUNNEL_IP;
		inner = ether_type_ipv6;
		break;
	default:
		return ptype;
	}

	/* ---- inner L2 ---- */
	if ((layers & OVX_PTYPE_INNER_L2_MASK) == 0)
		return ptype;
	if (inner == ether_type_teb) {
		const uint8_t *ieh = f.read(off, ether_hdr_len);
		if (ieh == nullptr)
			return ptype;
		ptype |= OVX_PTYPE_INNER_L2_ETHER;
		inner = be16(ieh + ether_addrs_len);
		hl->inner_l2_len = ether_hdr_len;
		off += ether_hdr_len;
		if (inner == ether_type_vlan) {
			ptype = (ptype & ~OVX_PTYPE_INNER_L2_MASK) | OVX_PTYPE_INNER_L2_ETHER_VLAN;
			const uint8_t *vh = f.read(off, vlan_hdr_len);
			if (vh == nullptr)
				return ptype;
			inner = be16(vh + 2);
			hl->inner_l2_len += vlan_hdr_len;
			off += vlan_hdr_len;
		} else if (inner == ether_type_qinq) {
			ptype = (ptype & ~OVX_PTYPE_INNER_L2_MASK) | OVX_PTYPE_INNER_L2_ETHER_QINQ;
			const uint8_t *vh = f.read(off + vlan_hdr_len, vlan_hdr_len);
			if (vh == nullptr)
				return ptype;
			inner = be16(vh + 2);
			hl->inner_l2_len += 2 * vlan_hdr_len;
			off += 2 * vlan_hdr_len;
		}
	}

	/* ---- inner L3, L4 ---- */
	if ((layers & OVX_PTYPE_INNER_L3_MASK) == 0)
		return ptype;
	if (parse_ip(f, inner_level, inner, layers, ptype, off, hl->inner_l3_len,
		     hl->inner_l4_len, proto) == l3_result::stop)
		return ptype;
	parse_l4(f, inner_level, proto, off, ptype, hl->inner_l4_len);
	return ptype;
}
