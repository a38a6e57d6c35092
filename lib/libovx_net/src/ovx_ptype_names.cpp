/* Names of the packet-type fields. */
#include <stdio.h>

#include "ovx_net_ptype.h"

extern "C" {

// Turns packet-type values into text. Each field lookup masks out its own bits before the switch,
// so callers can pass a whole packet type; a value with no case, zero included, gives that field's
// UNKNOWN string. The results are string literals, so nobody frees them. ovx_get_ptype_name runs
// the lookups from the outer L2 field to the inner L4 one and appends the name of each non-zero
// field to the caller's buffer.
const char *ovx_get_ptype_l2_name(uint32_t ptype)
{
	switch (ptype & OVX_PTYPE_L2_MASK) {
	case OVX_PTYPE_L2_ETHER: return "L2_ETHER";
	case OVX_PTYPE_L2_ETHER_TIMESYNC: return "L2_ETHER_TIMESYNC";
	case OVX_PTYPE_L2_ETHER_ARP: return "L2_ETHER_ARP";
	case OVX_PTYPE_L2_ETHER_LLDP: return "L2_ETHER_LLDP";
	case OVX_PTYPE_L2_ETHER_NSH: return "L2_ETHER_NSH";
	case OVX_PTYPE_L2_ETHER_VLAN: return "L2_ETHER_VLAN";
	case OVX_PTYPE_L2_ETHER_QINQ: return "L2_ETHER_QINQ";
	default: return "L2_UNKNOWN";
	}
}

const char *ovx_get_ptype_l3_name(uint32_t ptype)
{
	switch (ptype & OVX_PTYPE_L3_MASK) {
	case OVX_PTYPE_L3_IPV4: return "L3_IPV4";
	case OVX_PTYPE_L3_IPV4_EXT: return "L3_IPV4_EXT";
	case OVX_PTYPE_L3_IPV6: return "L3_IPV6";
	case OVX_PTYPE_L3_IPV4_EXT_UNKNOWN: return "L3_IPV4_EXT_UNKNOWN";
	case OVX_PTYPE_L3_IPV6_EXT: return "L3_IPV6_EXT";
	case OVX_PTYPE_L3_IPV6_EXT_UNKNOWN: return "L3_IPV6_EXT_UNKNOWN";
	default: return "L3_UNKNOWN";
	}
}

const char *ovx_get_ptype_l4_name(uint32_t ptype)
{
	switch (ptype & OVX_PTYPE_L4_MASK) {
	case OVX_PTYPE_L4_TCP: return "L4_TCP";
	case OVX_PTYPE_L4_UDP: return "L4_UDP";
	case OVX_PTYPE_L4_FRAG: return "L4_FRAG";
	case OVX_PTYPE_L4_SCTP: return "L4_SCTP";
	case OVX_PTYPE_L4_ICMP: return "L4_ICMP";
	case OVX_PTYPE_L4_NONFRAG: return "L4_NONFRAG";
	default: return "L4_UNKNOWN";
	}
}

const char *ovx_get_ptype_tunnel_name(uint32_t ptype)
{
	switch (ptype & OVX_PTYPE_TUNNEL_MASK) {
	case OVX_PTYPE_TUNNEL_IP: return "TUNNEL_IP";
	case OVX_PTYPE_TUNNEL_GRE: return "TUNNEL_GRE";
	case OVX_PTYPE_TUNNEL_VXLAN: return "TUNNEL_VXLAN";
	case OVX_PTYPE_TUNNEL_NVGRE: return "TUNNEL_NVGRE";
	case OVX_PTYPE_TUNNEL_GENEVE: return "TUNNEL_GENEVE";
	case OVX_PTYPE_TUNNEL_GRENAT: return "TUNNEL_GRENAT";
	case OVX_PTYPE_TUNNEL_GTPC: return "TUNNEL_GTPC";
	case OVX_PTYPE_TUNNEL_GTPU: return "TUNNEL_GTPU";
	case OVX_PTYPE_TUNNEL_ESP: return "TUNNEL_ESP";
	default: return "TUNNEL_UNKNOWN";
	}
}

const char *ovx_get_ptype_inner_l2_name(uint32_t ptype)
{
	switch (ptype & OVX_PTYPE_INNER_L2_MASK) {
	case OVX_PTYPE_INNER_L2_ETHER: return "INNER_L2_ETHER";
	case OVX_PTYPE_INNER_L2_ETHER_VLAN: return "INNER_L2_ETHER_VLAN";
	case OVX_PTYPE_INNER_L2_ETHER_QINQ: return "INNER_L2_ETHER_QINQ";
	default: return "INNER_L2_UNKNOWN";
	}
}

const char *ovx_get_ptype_inner_l3_name(uint32_t ptype)
{
	switch (ptype & OVX_PTYPE_INNER_L3_MASK) {
	case OVX_PTYPE_INNER_L3_IPV4: return "INNER_L3_IPV4";
	case OVX_PTYPE_INNER_L3_IPV4_EXT: return "INNER_L3_IPV4_EXT";
	case OVX_PTYPE_INNER_L3_IPV6: return "INNER_L3_IPV6";
	case OVX_PTYPE_INNER_L3_IPV4_EXT_UNKNOWN: return "INNER_L3_IPV4_EXT_UNKNOWN";
	case OVX_PTYPE_INNER_L3_IPV6_EXT: return "INNER_L3_IPV6_EXT";
	case OVX_PTYPE_INNER_L3_IPV6_EXT_UNKNOWN: return "INNER_L3_IPV6_EXT_UNKNOWN";
	default: return "INNER_L3_UNKNOWN";
	}
}

const char *ovx_get_ptype_inner_l4_name(uint32_t ptype)
{
	switch (ptype & OVX_PTYPE_INNER_L4_MASK) {
	case OVX_PTYPE_INNER_L4_TCP: return "INNER_L4_TCP";
	case OVX_PTYPE_INNER_L4_UDP: return "INNER_L4_UDP";
	case OVX_PTYPE_INNER_L4_FRAG: return "INNER_L4_FRAG";
	case OVX_PTYPE_INNER_L4_SCTP: return "INNER_L4_SCTP";
	case OVX_PTYPE_INNER_L4_ICMP: return "INNER_L4_ICMP";
	case OVX_PTYPE_INNER_L4_NONFRAG: return "INNER_L4_NONFRAG";
	default: return "INNER_L4_UNKNOWN";
	}
}

int ovx_get_ptype_name(uint32_t ptype, char *buf, size_t buflen)
{
	// With no room even for a terminator, buf is left untouched.
	if (buflen == 0)
		return -1;
	buf[0] = '\0';
	// Bits outside the mask do not count as a type: 0xF0000000 comes out as "UNKNOWN".
	if ((ptype & OVX_PTYPE_ALL_MASK) == 0) {
		int ret = snprintf(buf, buflen, "UNKNOWN");
		// snprintf returns the length it wanted without the terminator, so a result equal to
		// buflen is already a cut. "UNKNOWN" is 7 characters and needs 8 bytes.
		return (ret < 0 || (size_t)ret >= buflen) ? -1 : 0;
	}

	// The mask must cover the same field that the lookup decodes, because the mask alone decides
	// whether the lookup is called.
	struct field {
		uint32_t mask;
		const char *(*name)(uint32_t);
	};
	// The order of the entries is the order of the names in the text.
	static constexpr field fields[] = {
		{OVX_PTYPE_L2_MASK, ovx_get_ptype_l2_name},
		{OVX_PTYPE_L3_MASK, ovx_get_ptype_l3_name},
		{OVX_PTYPE_L4_MASK, ovx_get_ptype_l4_name},
		{OVX_PTYPE_TUNNEL_MASK, ovx_get_ptype_tunnel_name},
		{OVX_PTYPE_INNER_L2_MASK, ovx_get_ptype_inner_l2_name},
		{OVX_PTYPE_INNER_L3_MASK, ovx_get_ptype_inner_l3_name},
		{OVX_PTYPE_INNER_L4_MASK, ovx_get_ptype_inner_l4_name},
	};
	for (const field &f : fields) {
		// Only a zero field is skipped. A non-zero value without a name still prints, so 0x8 gives
		// "L2_UNKNOWN ".
		if ((ptype & f.mask) == 0)
			continue;
		int ret = snprintf(buf, buflen, "%s ", f.name(ptype));
		// The text stays terminated after a cut, with the earlier names intact.
		if (ret < 0 || (size_t)ret >= buflen)
			return -1;
		// Moves onto the terminator, which the next name overwrites. As ret is below buflen, at
		// least one byte remains. With 0x111 and 12 bytes, "L2_ETHER " takes 9 and leaves 3, too
		// few for "L3_IPV4 ".
		buf += ret;
		buflen -= (size_t)ret;
	}
	return 0;
}

} // extern "C"
