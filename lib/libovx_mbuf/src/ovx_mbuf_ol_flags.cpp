/* Names of the offload flags, one value at a time and as lists. */
#include <stdio.h>

#include "ovx_mbuf.h"

namespace {

/* One entry of a flag list: matches when (flags & mask) == value. */
struct flag_entry {
	// A single-bit flag uses its own bit as mask. A value inside a wider field uses the whole
	// field's mask, so the neighbouring values of that field cannot match as well.
	uint64_t mask;
	uint64_t value;
	const char *name; /* null: listed, but nothing is written */
};

/* Receive bit 20 has no name; it is walked like the others but prints
 * nothing, so a list never formats a null text. */
constexpr uint64_t rx_unnamed_bit20 = 1ULL << 20;

// Row order is the order of the names in a list. The two checksum fields have rows for their zero
// values, so a flags word of 0 still lists PKT_RX_L4_CKSUM_UNKNOWN and PKT_RX_IP_CKSUM_UNKNOWN.
constexpr flag_entry rx_flags[] = {
	{PKT_RX_VLAN, PKT_RX_VLAN, "PKT_RX_VLAN"},
	{PKT_RX_RSS_HASH, PKT_RX_RSS_HASH, "PKT_RX_RSS_HASH"},
	{PKT_RX_FDIR, PKT_RX_FDIR, "PKT_RX_FDIR"},
	{PKT_RX_L4_CKSUM_MASK, PKT_RX_L4_CKSUM_BAD, "PKT_RX_L4_CKSUM_BAD"},
	{PKT_RX_L4_CKSUM_MASK, PKT_RX_L4_CKSUM_GOOD, "PKT_RX_L4_CKSUM_GOOD"},
	{PKT_RX_L4_CKSUM_MASK, PKT_RX_L4_CKSUM_NONE, "PKT_RX_L4_CKSUM_NONE"},
	{PKT_RX_L4_CKSUM_MASK, PKT_RX_L4_CKSUM_UNKNOWN, "PKT_RX_L4_CKSUM_UNKNOWN"},
	{PKT_RX_IP_CKSUM_MASK, PKT_RX_IP_CKSUM_BAD, "PKT_RX_IP_CKSUM_BAD"},
	{PKT_RX_IP_CKSUM_MASK, PKT_RX_IP_CKSUM_GOOD, "PKT_RX_IP_CKSUM_GOOD"},
	{PKT_RX_IP_CKSUM_MASK, PKT_RX_IP_CKSUM_NONE, "PKT_RX_IP_CKSUM_NONE"},
	{PKT_RX_IP_CKSUM_MASK, PKT_RX_IP_CKSUM_UNKNOWN, "PKT_RX_IP_CKSUM_UNKNOWN"},
	{PKT_RX_EIP_CKSUM_BAD, PKT_RX_EIP_CKSUM_BAD, "PKT_RX_EIP_CKSUM_BAD"},
	{PKT_RX_VLAN_STRIPPED, PKT_RX_VLAN_STRIPPED, "PKT_RX_VLAN_STRIPPED"},
	{PKT_RX_IEEE1588_PTP, PKT_RX_IEEE1588_PTP, "PKT_RX_IEEE1588_PTP"},
	{PKT_RX_IEEE1588_TMST, PKT_RX_IEEE1588_TMST, "PKT_RX_IEEE1588_TMST"},
	{PKT_RX_QINQ_STRIPPED, PKT_RX_QINQ_STRIPPED, "PKT_RX_QINQ_STRIPPED"},
	{PKT_RX_LRO, PKT_RX_LRO, "PKT_RX_LRO"},
	{PKT_RX_TIMESTAMP, PKT_RX_TIMESTAMP, "PKT_RX_TIMESTAMP"},
	{PKT_RX_SEC_OFFLOAD, PKT_RX_SEC_OFFLOAD, "PKT_RX_SEC_OFFLOAD"},
	{PKT_RX_SEC_OFFLOAD_FAILED, PKT_RX_SEC_OFFLOAD_FAILED, "PKT_RX_SEC_OFFLOAD_FAILED"},
	{rx_unnamed_bit20, rx_unnamed_bit20, nullptr},
};

// PKT_TX_L4_NO_CKSUM is the zero row of the L4 field. The tunnel field has no zero row, so a
// packet without a tunnel type lists nothing for it.
constexpr flag_entry tx_flags[] = {
	{PKT_TX_VLAN_PKT, PKT_TX_VLAN_PKT, "PKT_TX_VLAN_PKT"},
	{PKT_TX_IP_CKSUM, PKT_TX_IP_CKSUM, "PKT_TX_IP_CKSUM"},
	{PKT_TX_L4_MASK, PKT_TX_TCP_CKSUM, "PKT_TX_TCP_CKSUM"},
	{PKT_TX_L4_MASK, PKT_TX_SCTP_CKSUM, "PKT_TX_SCTP_CKSUM"},
	{PKT_TX_L4_MASK, PKT_TX_UDP_CKSUM, "PKT_TX_UDP_CKSUM"},
	{PKT_TX_L4_MASK, PKT_TX_L4_NO_CKSUM, "PKT_TX_L4_NO_CKSUM"},
	{PKT_TX_IEEE1588_TMST, PKT_TX_IEEE1588_TMST, "PKT_TX_IEEE1588_TMST"},
	{PKT_TX_TCP_SEG, PKT_TX_TCP_SEG, "PKT_TX_TCP_SEG"},
	{PKT_TX_IPV4, PKT_TX_IPV4, "PKT_TX_IPV4"},
	{PKT_TX_IPV6, PKT_TX_IPV6, "PKT_TX_IPV6"},
	{PKT_TX_OUTER_IP_CKSUM, PKT_TX_OUTER_IP_CKSUM, "PKT_TX_OUTER_IP_CKSUM"},
	{PKT_TX_OUTER_IPV4, PKT_TX_OUTER_IPV4, "PKT_TX_OUTER_IPV4"},
	{PKT_TX_OUTER_IPV6, PKT_TX_OUTER_IPV6, "PKT_TX_OUTER_IPV6"},
	{PKT_TX_TUNNEL_MASK, PKT_TX_TUNNEL_VXLAN, "PKT_TX_TUNNEL_VXLAN"},
	{PKT_TX_TUNNEL_MASK, PKT_TX_TUNNEL_GRE, "PKT_TX_TUNNEL_GRE"},
	{PKT_TX_TUNNEL_MASK, PKT_TX_TUNNEL_IPIP, "PKT_TX_TUNNEL_IPIP"},
	{PKT_TX_TUNNEL_MASK, PKT_TX_TUNNEL_GENEVE, "PKT_TX_TUNNEL_GENEVE"},
	{PKT_TX_TUNNEL_MASK, PKT_TX_TUNNEL_MPLSINUDP, "PKT_TX_TUNNEL_MPLSINUDP"},
	{PKT_TX_MACSEC, PKT_TX_MACSEC, "PKT_TX_MACSEC"},
	{PKT_TX_SEC_OFFLOAD, PKT_TX_SEC_OFFLOAD, "PKT_TX_SEC_OFFLOAD"},
};

/* Exactly one named value; the zero value of a field ("unknown", "no
 * checksum") names nothing here, only in lists. */
template <size_t N>
const char *name_of(const flag_entry (&table)[N], uint64_t mask)
{
	// Without this check 0 would match the first zero-valued row, such as PKT_RX_L4_CKSUM_UNKNOWN.
	if (mask == 0)
		return nullptr;
	// The whole argument is compared and e.mask is not used: 0x108 finds PKT_RX_L4_CKSUM_NONE, not
	// the rows for 0x8 or 0x100, and 0x3 finds nothing. The bit 20 row matches but returns its
	// null name.
	for (const flag_entry &e : table)
		if (e.value == mask)
			return e.name;
	return nullptr;
}

// Returns 0 when all names fit, else -1. After a failure with a nonzero buflen, buf can hold the
// names so far and a cut one.
template <size_t N>
int list_of(const flag_entry (&table)[N], uint64_t flags, char *buf, size_t buflen)
{
	// There is no room even for the terminator, so buf is not touched.
	if (buflen == 0)
		return -1;
	buf[0] = '\0';
	for (const flag_entry &e : table) {
		// Masking first lets other flags be set: with 0x109, the L4 field gives 0x108 and only its
		// NONE row matches.
		if ((flags & e.mask) != e.value || e.name == nullptr)
			continue;
		int ret = snprintf(buf, buflen, "%s ", e.name);
		// snprintf returns the length it needed without the terminator, so ret equal to buflen is
		// already a cut. "PKT_TX_L4_NO_CKSUM " is 19 characters and needs a buflen of 20.
		if (ret < 0 || (size_t)ret >= buflen)
			return -1;
		// Moves onto the terminator, which the next name overwrites. Since ret < buflen, at least
		// one byte is left.
		buf += ret;
		buflen -= (size_t)ret;
	}
	return 0;
}

} // namespace

extern "C" {

// The name is a string literal: the caller must not free or change it.
const char *ovx_get_rx_ol_flag_name(uint64_t mask)
{
	return name_of(rx_flags, mask);
}

const char *ovx_get_tx_ol_flag_name(uint64_t mask)
{
	return name_of(tx_flags, mask);
}

// Here mask is a whole flags word, not one value as in ovx_get_rx_ol_flag_name.
int ovx_get_rx_ol_flag_list(uint64_t mask, char *buf, size_t buflen)
{
	return list_of(rx_flags, mask, buf, buflen);
}

int ovx_get_tx_ol_flag_list(uint64_t mask, char *buf, size_t buflen)
{
	return list_of(tx_flags, mask, buf, buflen);
}

} // extern "C"
