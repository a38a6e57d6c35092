/*
 * The flow director's programming machinery (i40e_fdir.h): its VSI and
 * queue pair, the programming packet of each classifier type, the
 * programming and status descriptors, the rule list with its hash, flush
 * and restore.
 */
#include <errno.h>
#include <string.h>

#include "i40e_desc.h"
#include "i40e_ethdev.h"
#include "i40e_pf_host.h"
#include "i40e_rxtx.h"
#include "ovx_byteorder.h"
#include "ovx_cycles.h"
#include "ovx_ethdev_filter.h"
#include "ovx_hash.h"
#include "ovx_hash_crc.h"
#include "ovx_io.h"
#include "ovx_malloc.h"
#include "ovx_memzone.h"

namespace ovx::i40e {

namespace {

// The one fdir_conf mode check_target accepts; under another mode both programming paths return
// -ENOTSUP before they touch the rings.
constexpr uint32_t I40E_FDIR_MODE_PERFECT = 2;
// Polls run in 1 us steps, so 10000 of them bound a wait at about 10 ms plus the cost of the
// reads. The rule path instead sleeps a fixed 10 ms before it looks at the status ring once.
constexpr unsigned I40E_FDIR_MAX_WAIT_US = 10000, I40E_FDIR_STATUS_WAIT_MS = 10;
// A table flush is polled 50 times at 5 ms, so it may take up to about 250 ms before -ETIMEDOUT.
constexpr unsigned I40E_FDIR_FLUSH_RETRY = 50, I40E_FDIR_FLUSH_INTERVAL_MS = 5;
/* The programming packet's fixed header values. */
constexpr uint16_t I40E_FDIR_IPv4_TOTAL_LENGTH = 420, I40E_FDIR_IPv6_PAYLOAD_LEN = 380,
		   I40E_FDIR_UDP_LEN_V4 = 400, I40E_FDIR_UDP_LEN_V6 = 380;
constexpr uint8_t I40E_FDIR_IP_DEFAULT_TTL = 64, I40E_FDIR_IPv6_DEFAULT_HOP_LIMITS = 255;
constexpr uint8_t IPPROTO_UDP_ = 17, IPPROTO_TCP_ = 6, IPPROTO_SCTP_ = 132, IPPROTO_NONE_ = 59;
constexpr uint16_t ETH_P_IPV4 = 0x0800, ETH_P_IPV6 = 0x86DD, ETH_P_ARP = 0x0806, ETH_P_VLAN = 0x8100;
constexpr unsigned ARP_LEN = 28;
/* GTP: ports, flags, message types and lengths. */
constexpr uint16_t I40E_GTPC_PORT = 2123, I40E_GTPU_PORT = 2152, I40E_FDIR_GTP_MSG_LEN = 384,
		   I40E_FDIR_INNER_IPV4_LEN = 384, I40E_FDIR_INNER_IPV6_PAYLOAD_LEN = 344;
constexpr uint8_t I40E_GTPC_FLAGS = 0x32, I40E_GTPU_FLAGS = 0x30, I40E_GTP_ECHO_REQUEST = 1,
		  I40E_GTPU_TPDU = 0xFF;
/* The status queue's receive context: 1024-byte buffers, 1518-byte frames. */
constexpr uint16_t I40E_FDIR_RX_BUF_UNITS = 8;
constexpr uint32_t I40E_FDIR_MAX_FRAME = 1518;
constexpr int I40E_ANY_SOCKET = -1;
/* Ring bases are in 128-byte units. */
constexpr unsigned I40E_FDIR_RING_ALIGN = 128;

i40e_adapter *adapter_of_dev(ovx_eth_dev *dev)
{
	return static_cast<i40e_adapter *>(dev->data->dev_private);
}

// Writes v in network byte order whatever the host's order and the alignment of p: 0x8100 becomes
// the bytes 81 00. Values taken from a rule key are already in network order and are copied with
// memcpy instead.
void put16(uint8_t *p, uint16_t v)
{
	p[0] = uint8_t(v >> 8);
	p[1] = uint8_t(v);
}

enum class l3_kind { none, v4, v6 };
enum class l4_kind { none, udp, tcp, sctp };

/* What a classifier type's programming packet carries. */
struct pkt_shape {
	l3_kind l3 = l3_kind::none;
	l4_kind l4 = l4_kind::none;
	uint8_t default_proto = 0;
	bool known = false;
};

// Maps a classifier type to the headers construct_packet has to build. legacy_key and
// i40e_fdir_flex_layer use the same mapping, so a case added here changes the packet, the accepted
// legacy flow types and the flex layer together. Fragment types share the shape of the "other"
// types: an IP header with no L4 header behind it.
pkt_shape shape_of(uint8_t pctype)
{
	pkt_shape s;
	s.known = true;
	switch (pctype) {
	case I40E_FILTER_PCTYPE_NONF_IPV4_UDP:
		s = {l3_kind::v4, l4_kind::udp, IPPROTO_UDP_, true};
		break;
	case I40E_FILTER_PCTYPE_NONF_IPV4_TCP:
		s = {l3_kind::v4, l4_kind::tcp, IPPROTO_TCP_, true};
		break;
	case I40E_FILTER_PCTYPE_NONF_IPV4_SCTP:
		s = {l3_kind::v4, l4_kind::sctp, IPPROTO_SCTP_, true};
		break;
	case I40E_FILTER_PCTYPE_NONF_IPV4_OTHER:
	case I40E_FILTER_PCTYPE_FRAG_IPV4:
		s = {l3_kind::v4, l4_kind::none, 0, true};
		break;
	case I40E_FILTER_PCTYPE_NONF_IPV6_UDP:
		s = {l3_kind::v6, l4_kind::udp, IPPROTO_UDP_, true};
		break;
	case I40E_FILTER_PCTYPE_NONF_IPV6_TCP:
		s = {l3_kind::v6, l4_kind::tcp, IPPROTO_TCP_, true};
		break;
	case I40E_FILTER_PCTYPE_NONF_IPV6_SCTP:
		s = {l3_kind::v6, l4_kind::sctp, IPPROTO_SCTP_, true};
		break;
	case I40E_FILTER_PCTYPE_NONF_IPV6_OTHER:
	case I40E_FILTER_PCTYPE_FRAG_IPV6:
		s = {l3_kind::v6, l4_kind::none, IPPROTO_NONE_, true};
		break;
	case I40E_FILTER_PCTYPE_L2_PAYLOAD:
		s = {l3_kind::none, l4_kind::none, 0, true};
		break;
	default:
		s.known = false;
	}
	return s;
}

/* The IPv4 header at `ip`, addresses exchanged: its length. */
unsigned fill_ipv4(uint8_t *ip, const i40e_fdir_ipv4 &f, uint8_t default_proto)
{
	// Version 4 with a header of 5 words, hence the 20 bytes returned. The bytes not written here
	// (identification, fragment, checksum) stay zero from construct_packet's memset.
	ip[0] = 0x45;
	ip[1] = f.tos;
	put16(ip + 2, I40E_FDIR_IPv4_TOTAL_LENGTH);
	// Zero in the rule means "not given" for both TTL and protocol, so a rule cannot ask for a
	// literal 0 when the default is non-zero.
	ip[8] = f.ttl != 0 ? f.ttl : I40E_FDIR_IP_DEFAULT_TTL;
	ip[9] = f.proto != 0 ? f.proto : default_proto;
	// The device expects the programming packet with source and destination reversed relative to
	// the packets to be matched, so the rule's destination goes into the source field at offset 12
	// and its source into offset 16.
	memcpy(ip + 12, &f.dst_ip, 4);
	memcpy(ip + 16, &f.src_ip, 4);
	return 20;
}

// The IPv6 counterpart of fill_ipv4, with the same exchange of addresses and the same "zero takes
// the default" rule for next header and hop limit. It returns the fixed 40-byte header length; no
// extension headers are written.
unsigned fill_ipv6(uint8_t *ip, const i40e_fdir_ipv6 &f, uint8_t default_proto, uint16_t payload_len)
{
	// Version, traffic class and a zero flow label as one 32-bit word. For tc 0xB8 this is
	// 0x60000000 | 0x0B800000 = 0x6B800000, stored as 6B 80 00 00 by the two put16 calls.
	const uint32_t vtc = 6u << 28 | uint32_t(f.tc) << 20;
	put16(ip, uint16_t(vtc >> 16));
	put16(ip + 2, uint16_t(vtc));
	put16(ip + 4, payload_len);
	ip[6] = f.proto != 0 ? f.proto : default_proto;
	ip[7] = f.hop_limits != 0 ? f.hop_limits : I40E_FDIR_IPv6_DEFAULT_HOP_LIMITS;
	memcpy(ip + 8, f.dst_ip, 16);
	memcpy(ip + 24, f.src_ip, 16);
	return 40;
}

/* The L4 header at `l4`, ports exchanged: its length. */
unsigned fill_l4(uint8_t *l4, l4_kind kind, uint16_t src, uint16_t dst, uint32_t tag, bool v6)
{
	if (kind == l4_kind::none)
		return 0;
	// All three protocols keep the source port at offset 0 and the destination port at offset 2,
	// so the exchange is done once for them. Both values are already in network order.
	memcpy(l4, &dst, 2);
	memcpy(l4 + 2, &src, 2);
	switch (kind) {
	case l4_kind::udp:
		// The UDP length agrees with the IP header around it: IPv4 total length 420 less the
		// 20-byte header is 400, while the IPv6 payload length of 380 already excludes its header.
		put16(l4 + 4, v6 ? I40E_FDIR_UDP_LEN_V6 : I40E_FDIR_UDP_LEN_V4);
		return 8;
	case l4_kind::tcp:
		// A data offset of 5 words in the high nibble, matching the 20 bytes returned. Sequence
		// numbers, flags and checksum stay zero.
		l4[12] = 0x50;
		return 20;
	default:
		// SCTP is what remains here, as `none` returned earlier: the verification tag follows the
		// ports, and the common header is 12 bytes long.
		memcpy(l4 + 4, &tag, 4);
		return 12;
	}
}

/* GTP over IPv4 UDP (customised type `index`): the payload's offset. */
unsigned fill_gtp(uint8_t *raw, unsigned at, const i40e_fdir_gtp &g, uint8_t index)
{
	at += fill_ipv4(raw + at, g.udp.ip, IPPROTO_UDP_);
	// fill_ipv4 prefers the rule's own protocol when it is non-zero, but a GTP packet must be UDP.
	// `at` is already past the header, so at - 20 + 9 is the protocol byte of the header just
	// written.
	raw[at - 20 + 9] = IPPROTO_UDP_;
	uint8_t *udp = raw + at;
	// The same exchange as in fill_l4: the rule's destination port lands in the source field for
	// lookup purposes of the reversed packet, and the fixed GTP port is written to the other
	// field.
	memcpy(udp, &g.udp.dst_port, 2);
	put16(udp + 2, index == I40E_CUSTOMIZED_GTPC ? I40E_GTPC_PORT : I40E_GTPU_PORT);
	put16(udp + 4, I40E_FDIR_UDP_LEN_V4);
	uint8_t *gtp = udp + 8;
	const bool inner = index == I40E_CUSTOMIZED_GTPU_IPV4 || index == I40E_CUSTOMIZED_GTPU_IPV6;
	gtp[0] = index == I40E_CUSTOMIZED_GTPC ? I40E_GTPC_FLAGS : I40E_GTPU_FLAGS;
	// The message type follows the payload: a type with an inner IP header is sent as a T-PDU,
	// which carries user data, and the others as an echo request.
	gtp[1] = inner ? I40E_GTPU_TPDU : I40E_GTP_ECHO_REQUEST;
	// The lengths nest: UDP 400 less its 8-byte header and the 8-byte GTP header leaves 384. That
	// is also the inner IPv4 total length, and 384 less a 40-byte IPv6 header gives the inner
	// payload length of 344. Change one and the others must follow.
	put16(gtp + 2, I40E_FDIR_GTP_MSG_LEN);
	memcpy(gtp + 4, &g.teid, 4);
	const unsigned gtp_at = at + 8;
	if (index == I40E_CUSTOMIZED_GTPU_IPV4) {
		uint8_t *ip = raw + gtp_at + 8;
		ip[0] = 0x45;
		put16(ip + 2, I40E_FDIR_INNER_IPV4_LEN);
		// 8 bytes of GTP header plus 20 of inner IPv4. In an untagged packet the outer IP starts
		// at 14, UDP at 34 and GTP at 42, so the payload starts at 70.
		return gtp_at + 28;
	}
	if (index == I40E_CUSTOMIZED_GTPU_IPV6) {
		uint8_t *ip = raw + gtp_at + 8;
		ip[0] = 0x60;
		put16(ip + 4, I40E_FDIR_INNER_IPV6_PAYLOAD_LEN);
		ip[6] = IPPROTO_NONE_;
		ip[7] = I40E_FDIR_IPv6_DEFAULT_HOP_LIMITS;
		// 8 bytes of GTP header plus the 40-byte inner IPv6 header, whose next header says that
		// nothing follows.
		return gtp_at + 48;
	}
	return gtp_at + 8;
}

/* The customised type a pctype is, or -1. */
int customized_index(const i40e_pf *pf, uint8_t pctype)
{
	// Entries that are not valid are passed over, so a stale pctype in one of them cannot match.
	// The index found also serves as the I40E_CUSTOMIZED_* value fill_gtp switches on.
	for (unsigned i = 0; i < I40E_CUSTOMIZED_MAX; i++)
		if (pf->fdir.customized_pctype[i].valid && pf->fdir.customized_pctype[i].pctype == pctype)
			return int(i);
	return -1;
}

/* Copies the rule's flex bytes into the payload at `payload`: false when a
 * field would run past the packet. */
bool fill_flex(const i40e_pf *pf, uint8_t *raw, unsigned payload, unsigned layer, const uint8_t *flexbytes)
{
	for (unsigned k = 0; k < I40E_MAX_FLXPLD_FIED; k++) {
		// flex_set is one flat array with a run of I40E_MAX_FLXPLD_FIED entries for each layer, so
		// `layer` must be the one the packet was built for. An entry of size 0 is unused and
		// skipped.
		const i40e_flex_field &f = pf->fdir.flex_set[layer * I40E_MAX_FLXPLD_FIED + k];
		if (f.size == 0)
			continue;
		// Field offsets and sizes count 16-bit words. With the payload at 42, src_offset 3,
		// dst_offset 1 and size 2, flex bytes 2 to 5 go to packet bytes 48 to 51. Both ends are
		// checked before the copy, but fields copied earlier stay in the buffer when a later one
		// is refused.
		const unsigned to = payload + 2u * f.src_offset, from = 2u * f.dst_offset, n = 2u * f.size;
		if (to + n > I40E_FDIR_PKT_LEN || from + n > I40E_FDIR_MAX_FLEX_LEN)
			return false;
		memcpy(raw + to, flexbytes + from, n);
	}
	return true;
}

/* The programming packet of a rule key, in the zeroed 512-byte buffer: 0 or -EINVAL. */
int construct_packet(const i40e_pf *pf, const i40e_fdir_key &key, uint8_t *raw)
{
	// The buffer is reused for successive rules, so it is cleared first; otherwise bytes of the
	// previous rule would remain in fields the builders leave alone.
	memset(raw, 0, I40E_FDIR_PKT_LEN);
	// A template is sent as given, with no headers, VLAN tag or flex bytes added. Its length is
	// not checked here: the rule path bounds it in check_template, and the legacy path's key has
	// pkt_template zero.
	if (key.flow_ext.pkt_template) {
		memcpy(raw, key.flow.raw.packet, key.flow.raw.length);
		return 0;
	}
	// The rule must be flagged as customised before the table is searched. A flagged type that is
	// not in the table falls back to shape_of and fails if that does not know it either.
	const int cindex = key.flow_ext.customized_pctype ? customized_index(pf, key.pctype) : -1;
	const pkt_shape s = shape_of(key.pctype);
	if (cindex < 0 && !s.known) {
		PMD_DRV_LOG(ERR, "unknown pctype %u.\n", key.pctype);
		return -EINVAL;
	}
	// Offset 12 is just past the two MAC addresses, which stay zero. A VLAN tag takes bytes 12 to
	// 15 and moves the EtherType to 16. An untagged IPv4 UDP packet therefore has its payload at
	// 14 + 20 + 8 = 42, a tagged one at 46. A vlan_tci of 0 means no tag.
	unsigned at = 12;
	if (key.flow_ext.vlan_tci != 0) {
		put16(raw + 12, ETH_P_VLAN);
		memcpy(raw + 14, &key.flow_ext.vlan_tci, 2);
		at = 16;
	}
	unsigned payload = 0, layer = I40E_FLXPLD_L4;
	if (cindex >= 0) {
		put16(raw + at, ETH_P_IPV4);
		payload = fill_gtp(raw, at + 2, key.flow.gtp, uint8_t(cindex));
	} else if (s.l3 == l3_kind::none) {
		memcpy(raw + at, &key.flow.ether_type, 2);
		// For ARP the flex bytes start behind the 28-byte ARP body, at 42 in an untagged packet;
		// for another EtherType they start right behind the type field, at 14.
		payload = at + 2 + (ovx_be_to_cpu_16(key.flow.ether_type) == ETH_P_ARP ? ARP_LEN : 0);
		layer = I40E_FLXPLD_L2;
	} else {
		const bool v6 = s.l3 == l3_kind::v6;
		put16(raw + at, v6 ? ETH_P_IPV6 : ETH_P_IPV4);
		at += 2;
		if (v6) {
			at += fill_ipv6(raw + at, key.flow.l4v6.ip, s.default_proto, I40E_FDIR_IPv6_PAYLOAD_LEN);
			payload = at + fill_l4(raw + at, s.l4, key.flow.l4v6.src_port, key.flow.l4v6.dst_port,
					       key.flow.l4v6.verify_tag, true);
		} else {
			at += fill_ipv4(raw + at, key.flow.l4v4.ip, s.default_proto);
			payload = at + fill_l4(raw + at, s.l4, key.flow.l4v4.src_port, key.flow.l4v4.dst_port,
					       key.flow.l4v4.verify_tag, false);
		}
		// The layer must agree with i40e_fdir_flex_layer, which makes the same choice from the
		// same shape, because it selects the run of flex_set entries to apply.
		layer = s.l4 == l4_kind::none ? I40E_FLXPLD_L3 : I40E_FLXPLD_L4;
	}
	if (!fill_flex(pf, raw, payload, layer, key.flow_ext.flexbytes)) {
		PMD_DRV_LOG(ERR, "flexible payload runs past the programming packet.\n");
		return -EINVAL;
	}
	return 0;
}

/* The next programming status, consumed: 0, -1 for a reported failure,
 * 1 when none is written yet (a success for the caller). */
int check_programming_status(i40e_rx_queue *rxq)
{
	volatile i40e_32byte_rx_desc *d = &rxq->rx_ring[rxq->rx_next];
	const uint64_t qw1 = ovx_le_to_cpu_64(d->wb.qword1);
	// Without the done bit the entry is left as it is and rx_next does not move, so the call can
	// be repeated as a poll.
	if (!(qw1 & I40E_RX_DESC_STATUS_DD))
		return 1;
	int ret = 0;
	const uint64_t len = (qw1 >> I40E_RX_PROG_STATUS_DESC_LENGTH_SHIFT) & I40E_RX_PROG_STATUS_DESC_LENGTH_MASK;
	const unsigned id = unsigned((qw1 >> I40E_RX_PROG_STATUS_DESC_PROG_ID_SHIFT) & I40E_RX_PROG_STATUS_DESC_PROG_ID_MASK);
	if (len == I40E_RX_PROG_STATUS_DESC_LENGTH && id == I40E_RX_PROG_STATUS_DESC_FD_FILTER_STATUS) {
		const unsigned err = unsigned((qw1 >> I40E_RX_PROG_STATUS_DESC_QW1_ERROR_SHIFT) &
					      I40E_RX_PROG_STATUS_DESC_QW1_ERROR_MASK);
		// The rule's soft_id comes back in the upper half of the first quadword; here it serves
		// the log messages.
		const uint32_t fd_id = uint32_t(ovx_le_to_cpu_64(d->wb.qword0) >> 32);
		if (err == I40E_RX_PROG_STATUS_DESC_FD_TBL_FULL) {
			PMD_DRV_LOG(ERR, "Failed to add FDIR filter (FD_ID %u): programming status reported.\n", fd_id);
			ret = -1;
		} else if (err == I40E_RX_PROG_STATUS_DESC_NO_FD_ENTRY) {
			PMD_DRV_LOG(ERR, "Failed to delete FDIR filter (FD_ID %u): programming status reported.\n", fd_id);
			ret = -1;
		} else if (err != 0) {
			// An error code other than the two above is logged but leaves ret at 0, as does a
			// descriptor that is not a filter status. Both are still consumed below.
			PMD_DRV_LOG(ERR, "invalid programming status reported, error = %u.\n", err);
		}
	} else {
		PMD_DRV_LOG(INFO, "unknown programming status reported, len = %d, id = %u.\n", int(len), id);
	}
	// Clearing the quadword drops the done bit, so the entry is not taken for a new status when
	// the ring comes round to it again.
	d->wb.qword1 = 0;
	rxq->rx_next = uint16_t(rxq->rx_next + 1 == rxq->nb_rx_desc ? 0 : rxq->rx_next + 1);
	// The tail is kept one entry behind rx_next, handing the consumed entry back to the device. In
	// a ring of 64, consuming entry 63 wraps rx_next to 0 and writes 63; consuming entry 0 writes
	// 0.
	ovx_io_write32(rxq->tail_reg, rxq->rx_next == 0 ? uint32_t(rxq->nb_rx_desc - 1) : uint32_t(rxq->rx_next - 1));
	return ret;
}

/* What one programming writes. */
struct programming {
	uint8_t hw_pctype;
	uint16_t rx_queue;
	uint8_t flex_off;
	uint32_t behavior, report_status, soft_id;
	bool add;
	bool legacy;       /* the legacy path's status polling */
	uint16_t dest_vsi; /* the VSI whose queue the rule names */
};

// Whatever is neither reject nor accept becomes "other", so the range check in post_descriptors
// has to come before this is used.
uint32_t dest_of(uint32_t behavior)
{
	return behavior == I40E_FDIR_REJECT   ? I40E_FILTER_PROGRAM_DESC_DEST_DROP_PACKET
	       : behavior == I40E_FDIR_ACCEPT ? I40E_FILTER_PROGRAM_DESC_DEST_DIRECT_PACKET_QINDEX
					      : I40E_FILTER_PROGRAM_DESC_DEST_DIRECT_PACKET_OTHER;
}

/* The two descriptors at the ring's tail, the tail written: false for a
 * behaviour the descriptor has no destination for. */
bool post_descriptors(i40e_pf *pf, const programming &p)
{
	i40e_tx_queue *txq = pf->fdir_txq;
	PMD_DRV_LOG(DEBUG, "filling filter programming descriptor.\n");
	// Refused before the ring is touched, so tx_next and last_data_desc still describe the
	// previous programming.
	if (p.behavior > I40E_FDIR_PASSTHRU) {
		PMD_DRV_LOG(ERR, "Failed to program FDIR filter: unsupported fdir behavior.\n");
		return false;
	}
	auto *fd = reinterpret_cast<volatile i40e_filter_program_desc *>(&txq->tx_ring[txq->tx_next]);
	// Each value is masked to its field's width before the shift, so an oversized one is cut
	// rather than spilling into its neighbour. The VSI tells the device whose queue numbering
	// rx_queue refers to.
	const uint32_t w0 = (uint32_t(p.rx_queue) & I40E_TXD_FLTR_QW0_QINDEX_MASK) << I40E_TXD_FLTR_QW0_QINDEX_SHIFT |
			    (uint32_t(p.flex_off) & I40E_TXD_FLTR_QW0_FLEXOFF_MASK) << I40E_TXD_FLTR_QW0_FLEXOFF_SHIFT |
			    (uint32_t(p.hw_pctype) & I40E_TXD_FLTR_QW0_PCTYPE_MASK) << I40E_TXD_FLTR_QW0_PCTYPE_SHIFT |
			    (uint32_t(p.dest_vsi) & I40E_TXD_FLTR_QW0_DEST_VSI_MASK)
				    << I40E_TXD_FLTR_QW0_DEST_VSI_SHIFT;
	// Add and update are one command to the device, which is why duplicates are refused in
	// software beforehand. The match counter is always enabled and is the same one for all rules
	// of this PF.
	const uint32_t w2 =
		I40E_TX_DESC_DTYPE_FILTER_PROG |
		(p.add ? I40E_FILTER_PROGRAM_DESC_PCMD_ADD_UPDATE : I40E_FILTER_PROGRAM_DESC_PCMD_REMOVE)
			<< I40E_TXD_FLTR_QW1_PCMD_SHIFT |
		dest_of(p.behavior) << I40E_TXD_FLTR_QW1_DEST_SHIFT | I40E_TXD_FLTR_QW1_CNT_ENA |
		(p.report_status & I40E_TXD_FLTR_QW1_FD_STATUS_MASK) << I40E_TXD_FLTR_QW1_FD_STATUS_SHIFT |
		(uint32_t(pf->fdir.match_counter_index) & I40E_TXD_FLTR_QW1_CNTINDEX_MASK) << I40E_TXD_FLTR_QW1_CNTINDEX_SHIFT;
	fd->qindex_flex_ptype_vsi = ovx_cpu_to_le_32(w0);
	fd->rsvd = 0;
	fd->dtype_cmd_cntindex = ovx_cpu_to_le_32(w2);
	fd->fd_id = ovx_cpu_to_le_32(p.soft_id);
	PMD_DRV_LOG(DEBUG, "filling transmit descriptor.\n");
	// A programming takes two entries: the filter descriptor and, right behind it, the data
	// descriptor pointing at the packet. In a ring of 64 with tx_next at 62 they use 62 and 63,
	// and tx_next returns to 0.
	const uint16_t data_at = uint16_t(txq->tx_next + 1 >= txq->nb_tx_desc ? 0 : txq->tx_next + 1);
	volatile i40e_tx_desc *d = &txq->tx_ring[data_at];
	d->buffer_addr = ovx_cpu_to_le_64(pf->fdir.dma_addr);
	// RS asks for a completion write-back, which program() polls for. DUMMY marks the packet as
	// one that programs the filter and is not to be sent out on the wire.
	const uint64_t cmd = I40E_TX_DESC_CMD_EOP | I40E_TX_DESC_CMD_RS | I40E_TX_DESC_CMD_DUMMY;
	d->cmd_type_offset_bsz = ovx_cpu_to_le_64(I40E_TX_DESC_DTYPE_DATA | cmd << I40E_TXD_QW1_CMD_SHIFT |
						  uint64_t(I40E_FDIR_PKT_LEN) << I40E_TXD_QW1_TX_BUF_SZ_SHIFT);
	txq->tx_next = uint16_t(txq->tx_next + 2 >= txq->nb_tx_desc ? 0 : txq->tx_next + 2);
	// Both descriptors and the packet must be visible to the device before the tail write tells it
	// to fetch them.
	ovx_wmb();
	ovx_io_write32(txq->tail_reg, txq->tx_next);
	// program() needs the index of the data descriptor, as tx_next has already moved past it.
	pf->fdir.last_data_desc = data_at;
	return true;
}

/* Posts one programming and waits for its outcome: 0 or -ETIMEDOUT. */
int program(i40e_pf *pf, const programming &p)
{
	if (!post_descriptors(pf, p))
		return -EINVAL;
	volatile i40e_tx_desc *d = &pf->fdir_txq->tx_ring[pf->fdir.last_data_desc];
	unsigned i = 0;
	for (; i < I40E_FDIR_MAX_WAIT_US; i++) {
		// On completion the device overwrites the descriptor type with "done", so the type field
		// itself is what is polled.
		if ((ovx_le_to_cpu_64(d->cmd_type_offset_bsz) & I40E_TXD_QW1_DTYPE_MASK) == I40E_TX_DESC_DTYPE_DESC_DONE)
			break;
		ovx_delay_us(1);
	}
	bool failed = false;
	if (i >= I40E_FDIR_MAX_WAIT_US) {
		PMD_DRV_LOG(ERR, "Failed to program FDIR filter: time out to get DD on tx queue.\n");
		failed = true;
	} else if (p.legacy) {
		/* Wait for the status with the same count: a reported failure
		 * fails (it is consumed, so polling on past it would read the
		 * next, unwritten descriptor as a success); none written by the
		 * end counts as success. */
		int st = 1;
		for (; i < I40E_FDIR_MAX_WAIT_US && (st = check_programming_status(pf->fdir_rxq)) > 0; i++)
			ovx_delay_us(1);
		if (st < 0) {
			PMD_DRV_LOG(ERR, "Failed to program FDIR filter: programming status reported.\n");
			failed = true;
		}
	} else {
		ovx_delay_ms(I40E_FDIR_STATUS_WAIT_MS);
		// A single look after the fixed sleep: a result of 1, no status written, passes as success
		// here too.
		if (check_programming_status(pf->fdir_rxq) < 0) {
			PMD_DRV_LOG(ERR, "Failed to program FDIR filter: programming status reported.\n");
			failed = true;
		}
	}
	if (failed) {
		PMD_DRV_LOG(ERR, "fdir programming fails for PCTYPE(%u).\n", p.hw_pctype);
		return -ETIMEDOUT;
	}
	return 0;
}

/* Step 1 of both paths: 0 or the errno. */
int check_target(i40e_pf *pf, uint16_t rx_queue, bool is_vf, uint16_t vf_id)
{
	// The transmit queue pointer doubles as the sign that set-up succeeded, since
	// release_fdir_queues sets it to null.
	if (pf->dev_data->conf.fdir_conf.mode != I40E_FDIR_MODE_PERFECT || pf->fdir_txq == nullptr) {
		PMD_DRV_LOG(ERR, "FDIR is not enabled, please check the mode in fdir_conf.\n");
		return -ENOTSUP;
	}
	if (rx_queue >= pf->dev_data->nb_rx_queues) {
		PMD_DRV_LOG(ERR, "Invalid queue ID\n");
		return -EINVAL;
	}
	/* A VF between a reset's release of its VSI and its new one has no
	 * queue to steer to either. */
	if (is_vf && (vf_id >= pf->vf_num || pf->vfs == nullptr || pf->vfs[vf_id].vsi == nullptr)) {
		PMD_DRV_LOG(ERR, "Invalid VF ID\n");
		return -EINVAL;
	}
	return 0;
}

/* The VSI a checked rule steers to: the VF's when it names one, else the
 * main VSI. */
uint16_t target_vsi(const i40e_pf *pf, bool is_vf, uint16_t vf_id)
{
	// Follows the pointers unchecked, so check_target must have passed for the same is_vf and
	// vf_id.
	return is_vf ? pf->vfs[vf_id].vsi->vsi_id : pf->main_vsi->vsi_id;
}

// On the X722 the classifier type is translated through a per-type register; other MACs use the
// type unchanged. The packet is still built from the untranslated type, and the result goes into
// the descriptor.
uint8_t hw_pctype_of(i40e_pf *pf, uint8_t pctype)
{
	i40e_hw *hw = &pf->adapter->hw;
	if (hw->mac.mac_type != I40E_MAC_X722)
		return pctype;
	return uint8_t(i40e_read_rx_ctl(hw, I40E_GLQF_FD_PCTYPES(pctype)) & I40E_GLQF_FD_PCTYPES_MASK);
}

/* The rule path's programming of a converted rule (template bytes at `pkt`). */
int program_rule(i40e_pf *pf, const i40e_fdir_rule &rule, const uint8_t *pkt, uint32_t pkt_len, bool add)
{
	// Works on a copy because a listed rule has a null packet pointer and a CRC where the length
	// was. Callers pass the real bytes separately: the user's buffer on a first add, the saved
	// template_pkt on a restore.
	i40e_fdir_key key = rule.input;
	if (key.flow_ext.pkt_template) {
		key.flow.raw.packet = pkt;
		key.flow.raw.length = pkt_len;
	}
	if (construct_packet(pf, key, pf->fdir.prg_pkt) != 0) {
		PMD_DRV_LOG(ERR, "construct packet for fdir fails.\n");
		return -EINVAL;
	}
	// A template rule carries its type inside the raw flow; the others carry it in the key.
	const uint8_t pctype = key.flow_ext.pkt_template ? uint8_t(key.flow.raw.pctype) : key.pctype;
	programming p{hw_pctype_of(pf, pctype),
		      rule.action.rx_queue,
		      rule.action.flex_off,
		      rule.action.behavior,
		      rule.action.report_status,
		      rule.soft_id,
		      add,
		      false,
		      target_vsi(pf, rule.input.flow_ext.is_vf != 0, rule.input.flow_ext.dst_id)};
	return program(pf, p);
}

/* The template check of the rule path: 0 or -EINVAL. */
int check_template(const i40e_fdir_key &key)
{
	if (key.flow_ext.pkt_template &&
	    (key.flow.raw.packet == nullptr || key.flow.raw.length > I40E_FDIR_PKT_LEN)) {
		PMD_DRV_LOG(ERR, "Invalid raw packet template flow filter parameters!\n");
		return -EINVAL;
	}
	return 0;
}

/* The listed form of a rule: a template's bytes become its CRC32C. */
i40e_fdir_rule stored_form(const i40e_fdir_rule &rule, uint32_t *sig)
{
	i40e_fdir_rule r = rule;
	if (r.input.flow_ext.pkt_template) {
		// The caller's pointer would differ between two requests for the same template, so it is
		// nulled and the CRC, seeded with the type, takes the place of the length. Equal bytes
		// then give an equal key for add, lookup and delete. Rules without a template are returned
		// unchanged.
		const uint32_t crc = ovx_hash_crc(rule.input.flow.raw.packet, rule.input.flow.raw.length,
						  rule.input.flow.raw.pctype);
		r.input.flow.raw.packet = nullptr;
		r.input.flow.raw.length = crc;
		*sig = crc;
	}
	return r;
}

struct ovx_hash *fdir_hash(i40e_pf *pf)
{
	return pf->stores[I40E_RULE_FDIR].hash;
}

// For a template key flow.raw.length holds the CRC from stored_form and is used directly as the
// hash value. Lookup, add and delete must all choose the hash the same way, so pass them the
// stored form, not the user's rule.
int32_t hash_lookup(i40e_pf *pf, const i40e_fdir_key &key)
{
	return key.flow_ext.pkt_template ? ovx_hash_lookup_with_hash(fdir_hash(pf), &key, key.flow.raw.length)
					 : ovx_hash_lookup(fdir_hash(pf), &key);
}

int32_t hash_add(i40e_pf *pf, const i40e_fdir_key &key)
{
	return key.flow_ext.pkt_template ? ovx_hash_add_key_with_hash(fdir_hash(pf), &key, key.flow.raw.length)
					 : ovx_hash_add_key(fdir_hash(pf), &key);
}

int32_t hash_del(i40e_pf *pf, const i40e_fdir_key &key)
{
	return key.flow_ext.pkt_template ? ovx_hash_del_key_with_hash(fdir_hash(pf), &key, key.flow.raw.length)
					 : ovx_hash_del_key(fdir_hash(pf), &key);
}

/* Lists a programmed rule: 0, -ENOMEM or the hash's code. */
int list_rule(i40e_pf *pf, const i40e_fdir_rule &stored, const i40e_fdir_rule &rule)
{
	auto *f = static_cast<i40e_fdir_filter *>(ovx_zmalloc("fdir_filter", sizeof(i40e_fdir_filter), 0));
	if (f == nullptr) {
		PMD_DRV_LOG(ERR, "Failed to alloc memory.\n");
		return -ENOMEM;
	}
	f->fdir = stored;
	// The stored form no longer has the template's bytes, so they are kept beside it;
	// i40e_fdir_filter_restore programs from them. check_template has already bounded the length.
	if (rule.input.flow_ext.pkt_template) {
		f->template_len = rule.input.flow.raw.length;
		memcpy(f->template_pkt, rule.input.flow.raw.packet, f->template_len);
	}
	const int32_t pos = hash_add(pf, f->fdir.input);
	if (pos < 0) {
		PMD_DRV_LOG(ERR, "Failed to insert fdir filter to hash table %d!\n", pos);
		ovx_free(f);
		return pos;
	}
	// The position the hash returns is the index into map, which is how a delete gets from a key
	// back to its entry.
	pf->stores[I40E_RULE_FDIR].map[pos] = f;
	TAILQ_INSERT_TAIL(&pf->fdir.fdir_list, f, rules);
	return 0;
}

/* The legacy record as a rule key (its pctype the flow type's): 0 or -EINVAL. */
int legacy_key(i40e_pf *pf, const ovx_eth_fdir_filter *filter, i40e_fdir_key *key)
{
	const uint16_t pctype = i40e_flowtype_to_pctype(pf->adapter, filter->input.flow_type);
	// A type of 0 means the flow type has no classifier type. The shape is required as well,
	// because the legacy path has no customised types to fall back on.
	if (pctype == 0 || !shape_of(uint8_t(pctype)).known) {
		PMD_DRV_LOG(ERR, "unknown flow type %u.\n", filter->input.flow_type);
		return -EINVAL;
	}
	*key = i40e_fdir_key{};
	key->pctype = uint8_t(pctype);
	const ovx_eth_fdir_flow &f = filter->input.flow;
	const pkt_shape s = shape_of(key->pctype);
	if (s.l3 == l3_kind::none) {
		key->flow.ether_type = f.l2_flow.ether_type;
	} else if (s.l3 == l3_kind::v4) {
		key->flow.l4v4.ip = {f.ip4_flow.src_ip, f.ip4_flow.dst_ip, f.ip4_flow.tos, f.ip4_flow.ttl, f.ip4_flow.proto};
		if (s.l4 != l4_kind::none) {
			// The ports are read through the UDP member for TCP and SCTP as well, which relies on
			// these flow records placing their addresses and ports alike. Only SCTP has a further
			// field to fetch.
			key->flow.l4v4.src_port = f.udp4_flow.src_port;
			key->flow.l4v4.dst_port = f.udp4_flow.dst_port;
		}
		if (s.l4 == l4_kind::sctp)
			key->flow.l4v4.verify_tag = f.sctp4_flow.verify_tag;
	} else {
		i40e_fdir_ipv6 &ip = key->flow.l4v6.ip;
		memcpy(ip.src_ip, f.ipv6_flow.src_ip, 16);
		memcpy(ip.dst_ip, f.ipv6_flow.dst_ip, 16);
		ip.tc = f.ipv6_flow.tc;
		ip.proto = f.ipv6_flow.proto;
		ip.hop_limits = f.ipv6_flow.hop_limits;
		if (s.l4 != l4_kind::none) {
			key->flow.l4v6.src_port = f.udp6_flow.src_port;
			key->flow.l4v6.dst_port = f.udp6_flow.dst_port;
		}
		if (s.l4 == l4_kind::sctp)
			key->flow.l4v6.verify_tag = f.sctp6_flow.verify_tag;
	}
	key->flow_ext.vlan_tci = filter->input.flow_ext.vlan_tci;
	memcpy(key->flow_ext.flexbytes, filter->input.flow_ext.flexbytes, sizeof(key->flow_ext.flexbytes));
	return 0;
}

/* Step 6 of set-up: the status queue's context, its tail and its enable. */
int status_queue_init(i40e_pf *pf)
{
	i40e_hw *hw = &pf->adapter->hw;
	i40e_rx_queue *rxq = pf->fdir_rxq;
	// The old context is cleared before the new one is set, and the queue is enabled last, once
	// context and tail are in place.
	if (i40e_clear_lan_rx_queue_context(hw, rxq->reg_index) != 0) {
		PMD_DRV_LOG(ERR, "Failed to clear FDIR RX queue context.\n");
		PMD_DRV_LOG(ERR, "Failed to do FDIR RX initialization.\n");
		return I40E_ERR_CONFIG;
	}
	i40e_rxq_context ctx{};
	// The device takes the base in units of 128 bytes: a ring at 0x10000 is written as 0x200.
	ctx.base = rxq->rx_ring_iova / I40E_FDIR_RING_ALIGN;
	ctx.queue_length = rxq->nb_rx_desc;
	ctx.data_buf_size = I40E_FDIR_RX_BUF_UNITS;
	// Selects 32-byte descriptors, the layout check_programming_status reads.
	ctx.desc_size = 1;
	ctx.l2tag_select = 1;
	ctx.max_frame = I40E_FDIR_MAX_FRAME;
	ctx.tph_desc = ctx.tph_write_desc = ctx.tph_data = ctx.tph_header = 1;
	ctx.low_rx_queue_threshold = 2;
	ctx.prefetch_enable = 1;
	if (i40e_set_lan_rx_queue_context(hw, rxq->reg_index, &ctx) != 0) {
		PMD_DRV_LOG(ERR, "Failed to set FDIR RX queue context.\n");
		PMD_DRV_LOG(ERR, "Failed to do FDIR RX initialization.\n");
		return I40E_ERR_CONFIG;
	}
	rxq->tail_reg = reinterpret_cast<volatile uint32_t *>(hw->hw_addr + I40E_QRX_TAIL(rxq->reg_index));
	rxq->rx_next = 0;
	// Hands all entries but one to the device, the same "one behind rx_next" position that
	// check_programming_status keeps up.
	ovx_io_write32(rxq->tail_reg, uint32_t(rxq->nb_rx_desc - 1));
	const int ret = i40e_switch_rx_queue(hw, rxq->reg_index, true);
	if (ret != 0)
		PMD_DRV_LOG(ERR, "Failed to do FDIR RX switch on.\n");
	return ret;
}

/* Steps 4 and 5 of set-up: the queue pair made, the transmit queue on. */
int programming_queue_init(i40e_pf *pf)
{
	int ret = i40e_fdir_setup_tx_resources(pf);
	if (ret != 0) {
		PMD_DRV_LOG(ERR, "Failed to setup FDIR TX resources.\n");
		return ret;
	}
	ret = i40e_fdir_setup_rx_resources(pf);
	if (ret != 0) {
		PMD_DRV_LOG(ERR, "Failed to setup FDIR RX resources.\n");
		return ret;
	}
	ret = i40e_tx_queue_init(pf->fdir_txq);
	if (ret != 0) {
		PMD_DRV_LOG(ERR, "Failed to do FDIR TX initialization.\n");
		return ret;
	}
	pf->fdir_txq->tx_next = 0;
	ret = i40e_switch_tx_queue(&pf->adapter->hw, pf->fdir_txq->reg_index, true);
	if (ret != 0) {
		PMD_DRV_LOG(ERR, "Failed to do fdir TX switch on.\n");
		return ret;
	}
	return status_queue_init(pf);
}

// Usable on a half-made set-up, as each pointer is tested first. The queues go before the VSI they
// belong to. Nulling the pointers matters: a null fdir_vsi lets set-up run again, and a null
// fdir_txq makes check_target and the restore refuse to program.
void release_fdir_queues(i40e_pf *pf)
{
	if (pf->fdir_rxq != nullptr)
		i40e_dev_rx_queue_release(pf->fdir_rxq);
	if (pf->fdir_txq != nullptr)
		i40e_dev_tx_queue_release(pf->fdir_txq);
	pf->fdir_rxq = nullptr;
	pf->fdir_txq = nullptr;
	if (pf->fdir_vsi != nullptr)
		(void)i40e_vsi_release(pf->fdir_vsi);
	pf->fdir_vsi = nullptr;
}

} // namespace

// Tells which run of flex_set entries applies to a type, for example L4 for IPv4 UDP, L3 for an
// IPv4 fragment and L2 for an L2 payload.
unsigned i40e_fdir_flex_layer(uint8_t pctype)
{
	const pkt_shape s = shape_of(pctype);
	if (!s.known)
		return I40E_FLXPLD_L4; /* the customised (GTP) types */
	if (s.l3 == l3_kind::none)
		return I40E_FLXPLD_L2;
	return s.l4 == l4_kind::none ? I40E_FLXPLD_L3 : I40E_FLXPLD_L4;
}

int i40e_fdir_setup(i40e_pf *pf)
{
	i40e_hw *hw = &pf->adapter->hw;
	if (!(pf->flags & I40E_FLAG_FDIR)) {
		PMD_DRV_LOG(ERR, "HW doesn't support FDIR\n");
		return I40E_NOT_SUPPORTED;
	}
	PMD_DRV_LOG(DEBUG, "FDIR HW Capabilities: num_filters_guaranteed = %u, num_filters_best_effort = %u.\n",
		    hw->func_caps.fd_guaranteed, hw->func_caps.fd_best_effort);
	// A second call without a teardown in between is a success that changes nothing.
	if (pf->fdir_vsi != nullptr) {
		PMD_DRV_LOG(INFO, "FDIR initialization has been done.\n");
		return 0;
	}
	pf->fdir_vsi = i40e_vsi_setup(pf, I40E_VSI_FDIR, pf->main_vsi, 0);
	if (pf->fdir_vsi == nullptr) {
		PMD_DRV_LOG(ERR, "Couldn't create FDIR VSI.\n");
		return I40E_ERR_NO_AVAILABLE_VSI;
	}
	int ret = programming_queue_init(pf);
	if (ret == 0) {
		ovx_eth_dev *dev = pf->adapter->eth_dev;
		const char *drv = dev->device != nullptr && dev->device->driver != nullptr ? dev->device->driver->name : "";
		char name[OVX_MEMZONE_NAMESIZE];
		snprintf(name, sizeof(name), "%s_%s_%d", drv, "FDIR_MEMZONE", dev->data->port_id);
		// One packet buffer serves all programmings of the port. The CPU builds the packet through
		// the virtual address, and the descriptor names the same memory by its IO address.
		const ovx_memzone *mz = i40e_memzone_reserve(name, I40E_FDIR_PKT_LEN, I40E_ANY_SOCKET);
		if (mz == nullptr) {
			PMD_DRV_LOG(ERR, "Cannot init memzone for flow director program packet.\n");
			ret = I40E_ERR_NO_MEMORY;
		} else {
			pf->fdir.prg_pkt = static_cast<uint8_t *>(mz->addr);
			pf->fdir.dma_addr = mz->iova;
			// Gives each PF an even counter index of its own: PF 0 uses 0, PF 3 uses 6.
			pf->fdir.match_counter_index = uint16_t(2 * hw->pf_id);
			PMD_DRV_LOG(INFO, "FDIR setup successfully, with programming queue %u.\n",
				    pf->fdir_vsi->base_queue);
			return 0;
		}
	}
	release_fdir_queues(pf);
	return ret;
}

// Switches the queues off before releasing them. A failed switch-off is just logged and the
// release goes ahead. The rule list is left alone, so its rules can be restored after a new
// set-up.
void i40e_fdir_teardown(i40e_pf *pf)
{
	if (pf->fdir_vsi == nullptr)
		return;
	i40e_hw *hw = &pf->adapter->hw;
	if (pf->fdir_txq != nullptr && i40e_switch_tx_queue(hw, pf->fdir_txq->reg_index, false) != 0)
		PMD_DRV_LOG(DEBUG, "Failed to do FDIR TX switch off\n");
	if (pf->fdir_rxq != nullptr && i40e_switch_rx_queue(hw, pf->fdir_rxq->reg_index, false) != 0)
		PMD_DRV_LOG(DEBUG, "Failed to do FDIR RX switch off\n");
	release_fdir_queues(pf);
}

// Empties the device's filter table; the software list and hash are not touched. Returns
// -ETIMEDOUT if the clear bit stays set and -ENOSYS if it clears but the table still counts
// entries.
int i40e_fdir_flush(ovx_eth_dev *dev)
{
	i40e_hw *hw = &adapter_of_dev(dev)->hw;
	wr32(hw, I40E_PFQF_CTL_1, I40E_PFQF_CTL_1_CLEARFDTABLE);
	(void)rd32(hw, I40E_GLGEN_STAT);
	unsigned i = 0;
	for (; i < I40E_FDIR_FLUSH_RETRY; i++) {
		ovx_delay_ms(I40E_FDIR_FLUSH_INTERVAL_MS);
		if (!(rd32(hw, I40E_PFQF_CTL_1) & I40E_PFQF_CTL_1_CLEARFDTABLE))
			break;
	}
	if (i >= I40E_FDIR_FLUSH_RETRY) {
		PMD_DRV_LOG(ERR, "FD table did not flush, may need more time.\n");
		return -ETIMEDOUT;
	}
	const uint32_t stat = rd32(hw, I40E_PFQF_FDSTAT);
	if ((stat & I40E_PFQF_FDSTAT_GUARANT_CNT_MASK) != 0 || (stat & I40E_PFQF_FDSTAT_BEST_CNT_MASK) != 0) {
		PMD_DRV_LOG(ERR, "Failed to flush FD table.\n");
		return -ENOSYS;
	}
	PMD_DRV_LOG(DEBUG, "FD table Flush success.\n");
	return 0;
}

// The legacy path: the record becomes a rule key and is programmed with status polling, but it is
// neither checked against the rule hash nor listed. Duplicates are not detected here, and
// i40e_fdir_filter_restore does not bring these filters back.
int i40e_add_del_fdir_filter(ovx_eth_dev *dev, const ovx_eth_fdir_filter *filter, bool add)
{
	i40e_pf *pf = &adapter_of_dev(dev)->pf;
	int ret = check_target(pf, filter->action.rx_queue, filter->input.flow_ext.is_vf != 0,
			       filter->input.flow_ext.dst_id);
	if (ret != 0)
		return ret;
	if (i40e_flowtype_to_pctype(pf->adapter, filter->input.flow_type) == 0) {
		PMD_DRV_LOG(ERR, "invalid flow_type input.\n");
		return -EINVAL;
	}
	i40e_fdir_key key;
	if (legacy_key(pf, filter, &key) != 0 || construct_packet(pf, key, pf->fdir.prg_pkt) != 0) {
		PMD_DRV_LOG(ERR, "construct packet for fdir fails.\n");
		return -EINVAL;
	}
	programming p{hw_pctype_of(pf, key.pctype),
		      filter->action.rx_queue,
		      filter->action.flex_off,
		      filter->action.behavior,
		      filter->action.report_status,
		      filter->soft_id,
		      add,
		      true,
		      target_vsi(pf, filter->input.flow_ext.is_vf != 0, filter->input.flow_ext.dst_id)};
	return program(pf, p);
}

// The rule path: check, look up, program the device, then update the software list. The hash is
// consulted first so that a duplicate add or a delete of an unknown rule never reaches the device.
// If a delete fails in the device, the rule stays listed.
int i40e_flow_add_del_fdir_filter(ovx_eth_dev *dev, const i40e_fdir_rule *rule, bool add)
{
	i40e_pf *pf = &adapter_of_dev(dev)->pf;
	int ret = check_target(pf, rule->action.rx_queue, rule->input.flow_ext.is_vf != 0, rule->input.flow_ext.dst_id);
	if (ret != 0)
		return ret;
	ret = check_template(rule->input);
	if (ret != 0)
		return ret;
	uint32_t sig = 0;
	const i40e_fdir_rule stored = stored_form(*rule, &sig);
	const int32_t found = hash_lookup(pf, stored.input);
	if (add && found >= 0) {
		PMD_DRV_LOG(ERR, "Conflict with existing flow director rules!\n");
		return -EINVAL;
	}
	if (!add && found < 0) {
		PMD_DRV_LOG(ERR, "There's no corresponding flow firector filter!\n");
		return -EINVAL;
	}
	ret = program_rule(pf, *rule, rule->input.flow.raw.packet, rule->input.flow.raw.length, add);
	if (ret != 0)
		return ret;
	if (add)
		return list_rule(pf, stored, *rule);
	return i40e_sw_fdir_filter_del(pf, &stored.input);
}

// Removes a rule from the hash, the map and the list and frees it, without touching the device.
// The key must be in stored form, with the CRC in place of a template's length.
int i40e_sw_fdir_filter_del(i40e_pf *pf, const i40e_fdir_key *key)
{
	const int32_t pos = hash_del(pf, *key);
	if (pos < 0) {
		PMD_DRV_LOG(ERR, "Failed to delete fdir filter to hash table %d!\n", pos);
		return pos;
	}
	auto *f = static_cast<i40e_fdir_filter *>(pf->stores[I40E_RULE_FDIR].map[pos]);
	// The hash may hand the same position to a later rule, so the slot is cleared along with the
	// key.
	pf->stores[I40E_RULE_FDIR].map[pos] = nullptr;
	if (f != nullptr) {
		TAILQ_REMOVE(&pf->fdir.fdir_list, f, rules);
		ovx_free(f);
	}
	return 0;
}

// Programs the listed rules into the device again, leaving list and hash as they are.
void i40e_fdir_filter_restore(i40e_pf *pf)
{
	if (pf->fdir_txq == nullptr)
		return;
	i40e_fdir_filter *f;
	TAILQ_FOREACH(f, &pf->fdir.fdir_list, rules)
	{
		// A rule whose queue or VF no longer exists is skipped but stays listed, so a later
		// restore can try it again. A rule that fails to program does not stop the ones after it.
		if (check_target(pf, f->fdir.action.rx_queue, f->fdir.input.flow_ext.is_vf != 0,
				 f->fdir.input.flow_ext.dst_id) != 0)
			continue;
		(void)program_rule(pf, f->fdir, f->template_pkt, f->template_len, true);
	}
	const uint32_t stat = rd32(&pf->adapter->hw, I40E_PFQF_FDSTAT);
	PMD_DRV_LOG(DEBUG, "FDIR: Guarant count: %d,  Best count: %d\n",
		    int(stat & I40E_PFQF_FDSTAT_GUARANT_CNT_MASK),
		    int((stat & I40E_PFQF_FDSTAT_BEST_CNT_MASK) >> I40E_PFQF_FDSTAT_BEST_CNT_SHIFT));
}

// Frees the listed filters and then the flow handles. The head is fetched afresh on each round
// because the entry just freed can no longer supply its successor.
void i40e_fdir_list_free(i40e_pf *pf)
{
	while (i40e_fdir_filter *f = TAILQ_FIRST(&pf->fdir.fdir_list)) {
		TAILQ_REMOVE(&pf->fdir.fdir_list, f, rules);
		ovx_free(f);
	}
	while (i40e_flow *f = TAILQ_FIRST(&pf->fdir.flow_list)) {
		TAILQ_REMOVE(&pf->fdir.flow_list, f, node);
		ovx_free(f);
	}
}

} // namespace ovx::i40e
