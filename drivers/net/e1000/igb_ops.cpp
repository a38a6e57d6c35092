/*
 * igb port operations outside the life cycle: statistics and extended
 * statistics, device information, packet types, receive modes, VLAN,
 * flow control, the redirection table, addresses, LEDs, firmware version,
 * EEPROM, register dump and IEEE 1588 time stamps; and the operation
 * table of the port.
 *
 * All run on the control thread. The statistics registers clear on read,
 * so only the software totals in e1000_adapter hold the history.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "e1000_api.h"
#include "e1000_ethdev_common.h"
#include "e1000_i210.h"
#include "e1000_nvm.h"
#include "igb_ethdev.h"
#include "igb_filter.h"
#include "e1000_82575_regs.h"
#include "ovx_ethdev_hw_kit.h"

namespace ovx::igb {

namespace {

/* ---- statistics ---------------------------------------------------------------- */

#define IGB_OFF(f) offsetof(e1000_hw_stats, f)

/* One counter of a pass: its register (and high half for bytes), and for a
 * byte counter the packet counter whose gain this pass costs 4 CRC bytes. */
struct stat_read {
	// Byte offset of the 64-bit total inside e1000_hw_stats. It names the field for counter(), and
	// divided by 8 it gives the slot in the gained array of igb_read_stats_registers.
	uint16_t off;
	uint32_t reg;
	// Zero marks a 32-bit packet counter. Any other value makes the pass read a second register
	// and take off the CRC bytes, so a row with a high half must also have a valid crc_of.
	uint32_t reg_hi;
	int16_t crc_of; /* offset of the packet counter, -1 none */
	bool link_only; /* read only on copper or with link up */
};

// A plain row: one 32-bit register, no CRC correction, read whatever the link state.
#define R(f, reg) {IGB_OFF(f), reg, 0, -1, false}
// A byte row: two register halves plus the packet counter that pays for the CRC. That packet
// counter's row must stand earlier in stat_pass, otherwise its gain is still zero when the bytes
// are corrected and 4 bytes a packet stay in the total.
#define B(f, lo, hi, pkts) {IGB_OFF(f), lo, hi, int16_t(IGB_OFF(pkts)), false}

/* The order of one pass: a register read twice gives its later counter
 * only what arrived between the two reads. */
constexpr stat_read stat_pass[] = {
	{IGB_OFF(symerrs), STAT_SYMERRS, 0, -1, true},
	{IGB_OFF(rx_sequence_errors), STAT_RX_SEQUENCE_ERRORS, 0, -1, true}, R(crcerrs, STAT_CRCERRS),
	R(mpc, STAT_MPC), R(scc, STAT_SCC), R(ecol, STAT_ECOL), R(mcc, STAT_MCC), R(latecol, STAT_LATECOL),
	R(colc, STAT_COLC), R(dc, STAT_DC), R(rlec, STAT_RLEC), R(xonrxc, STAT_XONRXC), R(xontxc, STAT_XONTXC),
	R(xoffrxc, STAT_XOFFRXC), R(xofftxc, STAT_XOFFTXC), R(fcruc, STAT_FCRUC), R(prc64, STAT_PRC64),
	R(prc127, STAT_PRC127), R(prc255, STAT_PRC255), R(prc511, STAT_PRC511), R(prc1023, STAT_PRC1023),
	R(prc1522, STAT_PRC1522), R(rx_good_packets, STAT_RX_GOOD_PACKETS), R(bprc, STAT_BPRC),
	R(mprc, STAT_MPRC), R(tx_good_packets, STAT_TX_GOOD_PACKETS),
	B(rx_good_bytes, STAT_RX_GOOD_BYTES_LOW, STAT_RX_GOOD_BYTES_HIGH, rx_good_packets),
	B(tx_good_bytes, STAT_TX_GOOD_BYTES_LOW, STAT_TX_GOOD_BYTES_HIGH, tx_good_packets),
	R(rx_no_buffers, STAT_RX_NO_BUFFERS), R(ruc, STAT_RUC), R(rfc, STAT_RFC), R(roc, STAT_ROC),
	R(rjc, STAT_RJC), R(tpr, STAT_TPR), R(tpt, STAT_TPT), B(tor, STAT_TOR_LOW, STAT_TOR_HIGH, tpr),
	B(tot, STAT_TOT_LOW, STAT_TOT_HIGH, tpt), R(ptc64, STAT_PTC64), R(ptc127, STAT_PTC127),
	R(ptc255, STAT_PTC255), R(ptc511, STAT_PTC511), R(ptc1023, STAT_PTC1023), R(ptc1522, STAT_PTC1522),
	R(mptc, STAT_MPTC), R(bptc, STAT_BPTC), R(iac, STAT_IAC), R(icrxptc, STAT_ICRXPTC),
	R(icrxatc, STAT_ICRXATC), R(ictxptc, STAT_ICTXPTC), R(ictxatc, STAT_ICTXATC), R(ictxqec, STAT_ICTXQEC),
	R(ictxqmtc, STAT_ICTXQMTC), R(icrxdmtc, STAT_ICRXDMTC), R(icrxoc, STAT_ICRXOC), R(cbtmpc, STAT_CBTMPC),
	R(htdpmc, STAT_HTDPMC), R(cbrdpc, STAT_CBRDPC), R(cbrmpc, STAT_CBRMPC), R(rpthc, STAT_RPTHC),
	R(hgptc, STAT_HGPTC), R(htcbdpc, STAT_HTCBDPC),
	B(rx_host_bytes, STAT_RX_HOST_BYTES_LOW, STAT_RX_HOST_BYTES_HIGH, rpthc),
	B(tx_host_bytes, STAT_TX_HOST_BYTES_LOW, STAT_TX_HOST_BYTES_HIGH, hgptc), R(lenerrs, STAT_LENERRS),
	R(scvpc, STAT_SCVPC), R(hrmpc, STAT_HRMPC), R(algnerrc, STAT_ALGNERRC), R(rx_errors, STAT_RX_ERRORS),
	R(tncrs, STAT_TNCRS), R(cexterr, STAT_CEXTERR), R(tsctc, STAT_TSCTC), R(tsctfc, STAT_TSCTFC),
};
#undef R
#undef B
static_assert(sizeof(stat_pass) / sizeof(stat_pass[0]) == 72, "75 counters less the three management ones");

// Turns a stored byte offset back into a reference to the total. It is valid only for offsets of
// uint64_t fields, which is what the rows of stat_pass supply.
uint64_t &counter(e1000_hw_stats *s, size_t off)
{
	return *reinterpret_cast<uint64_t *>(reinterpret_cast<char *>(s) + off);
}

// Adds what each register gathered since the last pass to the software totals. Since the registers
// clear on read, every caller has to keep the totals it passes in; a pass into a scratch structure
// would lose those counts for the port.
void igb_read_stats_registers(e1000_hw *hw, e1000_hw_stats *stats)
{
	// Copper counts as linked without a look at the status register; other media need the link-up
	// bit. It decides only whether the link_only rows are read.
	const bool link = hw->phy.media_type == e1000_media_type_copper ||
			  (E1000_READ_REG(hw, E1000_STATUS) & E1000_STATUS_LU) != 0;
	// What this pass alone added, one slot for each 64-bit field of the structure. The CRC
	// correction needs this gain and not the running total, which would take off the CRC of
	// earlier packets again on each pass.
	uint64_t gained[sizeof(e1000_hw_stats) / sizeof(uint64_t)] = {};
	for (const stat_read &r : stat_pass) {
		// A skipped row leaves its total as it was and its register unread.
		if (r.link_only && !link)
			continue;
		uint64_t v = E1000_READ_REG(hw, r.reg);
		if (r.reg_hi != 0) {
			v += uint64_t(E1000_READ_REG(hw, r.reg_hi)) << 32;
			// Takes the 4 CRC bytes of each packet out of the byte count. With 10 packets of 64
			// bytes on the wire the registers give 640, gained holds 10, and 600 goes into the
			// total. The -1 of plain rows never reaches this index, because their reg_hi is zero.
			v -= 4 * gained[r.crc_of / sizeof(uint64_t)];
		}
		// Stored for packet rows so that a later byte row can look it up; for byte rows the slot
		// is written but no row refers to it.
		gained[r.off / sizeof(uint64_t)] = v;
		counter(stats, r.off) += v;
	}
}

// The position of a row is the id of that extended statistic: id 3 is rx_missed_packets in the
// value calls and in the name calls alike. Inserting or moving a row renumbers the ones after it
// for applications that keep ids. The three management rows have no entry in stat_pass, so
// igb_read_stats_registers leaves their totals alone.
constexpr ethdev::xstat_field ovx_igb_stats_strings[] = {
	{"rx_crc_errors", IGB_OFF(crcerrs)},
	{"rx_align_errors", IGB_OFF(algnerrc)},
	{"rx_symbol_errors", IGB_OFF(symerrs)},
	{"rx_missed_packets", IGB_OFF(mpc)},
	{"tx_single_collision_packets", IGB_OFF(scc)},
	{"tx_multiple_collision_packets", IGB_OFF(mcc)},
	{"tx_excessive_collision_packets", IGB_OFF(ecol)},
	{"tx_late_collisions", IGB_OFF(latecol)},
	{"tx_total_collisions", IGB_OFF(colc)},
	{"tx_deferred_packets", IGB_OFF(dc)},
	{"tx_no_carrier_sense_packets", IGB_OFF(tncrs)},
	{"rx_carrier_ext_errors", IGB_OFF(cexterr)},
	{"rx_length_errors", IGB_OFF(rlec)},
	{"rx_xon_packets", IGB_OFF(xonrxc)},
	{"tx_xon_packets", IGB_OFF(xontxc)},
	{"rx_xoff_packets", IGB_OFF(xoffrxc)},
	{"tx_xoff_packets", IGB_OFF(xofftxc)},
	{"rx_flow_control_unsupported_packets", IGB_OFF(fcruc)},
	{"rx_size_64_packets", IGB_OFF(prc64)},
	{"rx_size_65_to_127_packets", IGB_OFF(prc127)},
	{"rx_size_128_to_255_packets", IGB_OFF(prc255)},
	{"rx_size_256_to_511_packets", IGB_OFF(prc511)},
	{"rx_size_512_to_1023_packets", IGB_OFF(prc1023)},
	{"rx_size_1024_to_max_packets", IGB_OFF(prc1522)},
	{"rx_broadcast_packets", IGB_OFF(bprc)},
	{"rx_multicast_packets", IGB_OFF(mprc)},
	{"rx_undersize_errors", IGB_OFF(ruc)},
	{"rx_fragment_errors", IGB_OFF(rfc)},
	{"rx_oversize_errors", IGB_OFF(roc)},
	{"rx_jabber_errors", IGB_OFF(rjc)},
	{"rx_management_packets", IGB_OFF(mgprc)},
	{"rx_management_dropped", IGB_OFF(mgpdc)},
	{"tx_management_packets", IGB_OFF(mgptc)},
	{"rx_total_packets", IGB_OFF(tpr)},
	{"tx_total_packets", IGB_OFF(tpt)},
	{"rx_total_bytes", IGB_OFF(tor)},
	{"tx_total_bytes", IGB_OFF(tot)},
	{"tx_size_64_packets", IGB_OFF(ptc64)},
	{"tx_size_65_to_127_packets", IGB_OFF(ptc127)},
	{"tx_size_128_to_255_packets", IGB_OFF(ptc255)},
	{"tx_size_256_to_511_packets", IGB_OFF(ptc511)},
	{"tx_size_512_to_1023_packets", IGB_OFF(ptc1023)},
	{"tx_size_1023_to_max_packets", IGB_OFF(ptc1522)},
	{"tx_multicast_packets", IGB_OFF(mptc)},
	{"tx_broadcast_packets", IGB_OFF(bptc)},
	{"tx_tso_packets", IGB_OFF(tsctc)},
	{"tx_tso_errors", IGB_OFF(tsctfc)},
	{"rx_sent_to_host_packets", IGB_OFF(rpthc)},
	{"tx_sent_by_host_packets", IGB_OFF(hgptc)},
	{"rx_code_violation_packets", IGB_OFF(scvpc)},
	{"interrupt_assert_count", IGB_OFF(iac)},
};
#undef IGB_OFF
// Both the size callers are told to provide and the upper bound for ids.
constexpr unsigned IGB_NB_XSTATS = sizeof(ovx_igb_stats_strings) / sizeof(ovx_igb_stats_strings[0]);
// Makes a change in the number of published statistics a deliberate one, since the table's length
// is visible to applications.
static_assert(IGB_NB_XSTATS == 51);

// Brings the port's totals up to date and returns a pointer to those live totals, not a copy. A
// write through it, as in eth_igb_stats_reset, changes the history itself.
e1000_hw_stats *read_stats(ovx_eth_dev *dev)
{
	e1000_adapter *ad = adapter_of(dev);
	igb_read_stats_registers(&ad->hw, &ad->stats);
	return &ad->stats;
}

// Maps the hardware totals onto the generic statistics. The registers are folded in before the
// null check, so a call that ends in -EINVAL still moves the pending counts into the totals.
int eth_igb_stats_get(ovx_eth_dev *dev, ovx_eth_stats *st)
{
	const e1000_hw_stats *s = read_stats(dev);
	if (st == nullptr)
		return -EINVAL;
	st->ipackets = s->rx_good_packets;
	st->opackets = s->tx_good_packets;
	// Byte counts are without CRC, already corrected in igb_read_stats_registers.
	st->ibytes = s->rx_good_bytes;
	st->obytes = s->tx_good_bytes;
	// Missed packets are reported here alone and are not part of the ierrors sum below.
	st->imissed = s->mpc;
	st->ierrors = s->crcerrs + s->rlec + s->ruc + s->roc + s->algnerrc + s->rx_errors + s->cexterr;
	// Only excessive and late collisions count as transmit errors; single, multiple and deferred
	// ones are left to the extended statistics.
	st->oerrors = s->ecol + s->latecol;
	return 0;
}

// The read comes first because it clears the registers. If only the totals were zeroed, the counts
// still waiting in hardware would show up in the next read as if they had arrived after the reset.
void eth_igb_stats_reset(ovx_eth_dev *dev)
{
	memset(read_stats(dev), 0, sizeof(e1000_hw_stats));
}

/* Extended statistics are the same counters: one reset serves both. */
constexpr auto eth_igb_xstats_reset = eth_igb_stats_reset;

// Returns all values in table order, or the needed size when the array is too small. An
// application can call with n = 0 to learn that it needs 51 entries, then call again.
int eth_igb_xstats_get(ovx_eth_dev *dev, ovx_eth_xstat *xstats, unsigned n)
{
	// Returns before read_stats, so a size query touches no register.
	if (n < IGB_NB_XSTATS)
		return int(IGB_NB_XSTATS);
	e1000_hw_stats *s = read_stats(dev);
	// A null array with a sufficient n refreshes the totals and reports no entries.
	if (xstats == nullptr)
		return 0;
	ethdev::xstats_values(ovx_igb_stats_strings, s, xstats);
	return int(IGB_NB_XSTATS);
}

// Gives names in the same order as eth_igb_xstats_get gives values, so entry i of one belongs to
// entry i of the other. With a null array it only reports the count.
int eth_igb_xstats_get_names(ovx_eth_dev *, ovx_eth_xstat_name *names, unsigned)
{
	if (names != nullptr)
		ethdev::xstats_names(ovx_igb_stats_strings, names);
	return int(IGB_NB_XSTATS);
}

// Values for chosen ids, or for the whole table when ids is null; in that second form it follows
// the same size rules as eth_igb_xstats_get.
int eth_igb_xstats_get_by_id(ovx_eth_dev *dev, const uint64_t *ids, uint64_t *values, unsigned n)
{
	if (ids == nullptr) {
		if (n < IGB_NB_XSTATS)
			return int(IGB_NB_XSTATS);
		e1000_hw_stats *s = read_stats(dev);
		if (values == nullptr)
			return 0;
		for (unsigned i = 0; i < IGB_NB_XSTATS; i++)
			values[i] = ethdev::xstat_value(ovx_igb_stats_strings[i], s);
		return int(IGB_NB_XSTATS);
	}
	// One pass serves all ids of the call, so the values come from the same set of totals.
	e1000_hw_stats *s = read_stats(dev);
	for (unsigned i = 0; i < n; i++) {
		// A bad id ends the call with -1. Values for the ids before it are already written, so
		// after a failure the array must be taken as partly filled.
		if (ids[i] >= IGB_NB_XSTATS) {
			PMD_NAMED_LOG(ERR, "eth_igb_xstats_get_by_id", "id value isn't valid\n");
			return -1;
		}
		values[i] = ethdev::xstat_value(ovx_igb_stats_strings[ids[i]], s);
	}
	return int(n);
}

// The naming side of eth_igb_xstats_get_by_id: the same ids index the same table. A null ids falls
// back to the full name list, and a bad id gives -1 after the earlier names were copied.
int eth_igb_xstats_get_names_by_id(ovx_eth_dev *dev, ovx_eth_xstat_name *names, const uint64_t *ids, unsigned n)
{
	if (ids == nullptr)
		return eth_igb_xstats_get_names(dev, names, n);
	for (unsigned i = 0; i < n; i++) {
		if (ids[i] >= IGB_NB_XSTATS) {
			PMD_NAMED_LOG(ERR, "eth_igb_xstats_get_names_by_id", "id value isn't valid\n");
			return -1;
		}
		ethdev::xstat_name_copy(&names[i], ovx_igb_stats_strings[ids[i]].name);
	}
	return int(n);
}

/* ---- packet types, receive modes, VLAN ---------------------------------------------- */

} // namespace

// The answer depends on the receive function in use: the list holds for the two named here, and
// any other burst function gets null. It must therefore be asked after the receive function has
// been chosen.
const uint32_t *eth_igb_supported_ptypes_get(ovx_eth_dev *dev)
{
	// Static, because the caller receives a pointer to it; OVX_PTYPE_UNKNOWN closes the list.
	static const uint32_t ptypes[] = {
		OVX_PTYPE_L2_ETHER,	      OVX_PTYPE_L3_IPV4,	      OVX_PTYPE_L3_IPV4_EXT,
		OVX_PTYPE_L3_IPV6,	      OVX_PTYPE_L3_IPV6_EXT,	      OVX_PTYPE_L4_TCP,
		OVX_PTYPE_L4_UDP,	      OVX_PTYPE_L4_SCTP,	      OVX_PTYPE_TUNNEL_IP,
		OVX_PTYPE_INNER_L3_IPV6,      OVX_PTYPE_INNER_L3_IPV6_EXT, OVX_PTYPE_INNER_L4_TCP,
		OVX_PTYPE_INNER_L4_UDP,	      OVX_PTYPE_UNKNOWN,
	};
	// A single atomic load, so both comparisons below see the same pointer even if it is replaced
	// meanwhile. Relaxed order is enough, as nothing reached through the pointer is read.
	const eth_rx_burst_t rx = __atomic_load_n(&dev->rx_burst, __ATOMIC_RELAXED);
	if (rx == eth_igb_recv_pkts || rx == eth_igb_recv_scattered_pkts)
		return ptypes;
	return nullptr;
}

namespace {

void eth_igb_promiscuous_enable(ovx_eth_dev *dev)
{
	e1000::promiscuous_enable(dev);
}

void eth_igb_promiscuous_disable(ovx_eth_dev *dev)
{
	e1000::promiscuous_disable(dev, 0);
}

void eth_igb_allmulticast_enable(ovx_eth_dev *dev)
{
	e1000::allmulticast_enable(dev);
}

void eth_igb_allmulticast_disable(ovx_eth_dev *dev)
{
	e1000::allmulticast_disable(dev);
}

int eth_igb_vlan_filter_set(ovx_eth_dev *dev, uint16_t vlan_id, int on)
{
	e1000::vlan_filter_set(dev, vlan_id, on);
	return 0;
}

// Changes the outer tag's type only, and only while extended VLAN is switched on in CTRL_EXT,
// which eth_igb_vlan_offload_set does. Called before that, it returns -ENOTSUP.
int eth_igb_vlan_tpid_set(ovx_eth_dev *dev, ovx_vlan_type type, uint16_t tpid)
{
	e1000_hw *hw = hw_of(dev);
	if (type != OVX_ETH_VLAN_TYPE_OUTER || !(E1000_READ_REG(hw, E1000_CTRL_EXT) & E1000_CTRL_EXT_EXTEND_VLAN))
		return -ENOTSUP;
	const u32 vet = E1000_READ_REG(hw, E1000_VET);
	// The outer type sits in the upper 16 bits and the lower half must survive. With VET at
	// 0x81008100 and tpid 0x88A8 the register becomes 0x88A88100.
	E1000_WRITE_REG(hw, E1000_VET, (u32(tpid) << 16) | (vet & 0xFFFF));
	return 0;
}

} // namespace

// Applies the VLAN settings selected by mask. Stripping and filtering go to the shared helper; the
// extended mode is handled here. The mask says which settings to look at, while the on or off
// state comes from the configured rxmode.
int eth_igb_vlan_offload_set(ovx_eth_dev *dev, int mask)
{
	e1000_hw *hw = hw_of(dev);
	const ovx_eth_rxmode &rxmode = dev->data->conf.rxmode;
	e1000::vlan_strip_filter_set(dev, mask);
	if (mask & OVX_ETH_VLAN_EXTEND_MASK) {
		u32 ext = E1000_READ_REG(hw, E1000_CTRL_EXT);
		if (rxmode.hw_vlan_extend) {
			E1000_WRITE_REG(hw, E1000_CTRL_EXT, ext | E1000_CTRL_EXT_EXTEND_VLAN);
			// A second VLAN tag makes the largest frame 4 bytes longer, so the length limit moves
			// together with the mode: for max_rx_pkt_len 9000 it is 9008 with extended VLAN and
			// 9004 without. Without jumbo_frame the limit is not touched here.
			if (rxmode.jumbo_frame)
				E1000_WRITE_REG(hw, E1000_RLPML, rxmode.max_rx_pkt_len + 8);
		} else {
			E1000_WRITE_REG(hw, E1000_CTRL_EXT, ext & ~E1000_CTRL_EXT_EXTEND_VLAN);
			if (rxmode.jumbo_frame)
				E1000_WRITE_REG(hw, E1000_RLPML, rxmode.max_rx_pkt_len + 4);
		}
	}
	return 0;
}

// Reports the limits and defaults of the port. Queue, pool and threshold values come from the
// capability record of the MAC type, so a new type is described there and not here.
void eth_igb_infos_get(ovx_eth_dev *dev, ovx_eth_dev_info *info)
{
	const e1000_hw *hw = hw_of(dev);
	info->min_rx_bufsize = 256;
	info->max_rx_pktlen = IGB_MAX_RX_PKTLEN;
	// The same count bounds the index in eth_igb_rar_set and eth_igb_rar_clear.
	info->max_mac_addrs = hw->mac.rar_entry_count;
	info->rx_offload_capa = OVX_ETH_RX_OFFLOAD_VLAN_STRIP | OVX_ETH_RX_OFFLOAD_IPV4_CKSUM |
				OVX_ETH_RX_OFFLOAD_UDP_CKSUM | OVX_ETH_RX_OFFLOAD_TCP_CKSUM;
	info->tx_offload_capa = OVX_ETH_TX_OFFLOAD_VLAN_INSERT | OVX_ETH_TX_OFFLOAD_IPV4_CKSUM |
				OVX_ETH_TX_OFFLOAD_UDP_CKSUM | OVX_ETH_TX_OFFLOAD_TCP_CKSUM |
				OVX_ETH_TX_OFFLOAD_SCTP_CKSUM | OVX_ETH_TX_OFFLOAD_TCP_TSO;
	info->speed_capa = OVX_ETH_LINK_SPEED_10M_HD | OVX_ETH_LINK_SPEED_10M | OVX_ETH_LINK_SPEED_100M_HD |
			   OVX_ETH_LINK_SPEED_100M | OVX_ETH_LINK_SPEED_1G;
	info->rx_desc_lim = {IGB_MAX_RING_DESC, IGB_MIN_RING_DESC, IGB_RXD_ALIGN, 0, 0};
	info->tx_desc_lim = {IGB_MAX_RING_DESC, IGB_MIN_RING_DESC, IGB_RXD_ALIGN, IGB_TX_MAX_SEGS, IGB_TX_MAX_SEGS};
	const igb_mac_caps &caps = igb_caps(hw);
	info->max_rx_queues = caps.queues;
	info->max_tx_queues = caps.queues;
	info->max_vmdq_pools = caps.pools;
	info->vmdq_queue_num = caps.vmdq_queues;
	// Must agree with IGB_RETA_SIZE: reta_walk refuses any other size, and applications size their
	// tables from this value.
	info->reta_size = 128;
	info->hash_key_size = IGB_RSS_KEY_LEN;
	info->flow_type_rss_offloads = IGB_RSS_OFFLOAD_ALL;
	// Cleared first, so that fields not set below are zero instead of whatever the caller's
	// structure held. The transmit defaults are handled the same way.
	info->default_rxconf = {};
	info->default_rxconf.pthresh = caps.rx_pthresh;
	info->default_rxconf.hthresh = 8;
	info->default_rxconf.wthresh = caps.rx_wthresh;
	info->default_rxconf.rx_free_thresh = 32;
	info->default_txconf = {};
	info->default_txconf.pthresh = caps.tx_pthresh;
	info->default_txconf.hthresh = 1;
	info->default_txconf.wthresh = caps.tx_wthresh;
}

/* A VF port's information: the PF's general values, its own queue counts. */
void eth_igbvf_infos_get(ovx_eth_dev *dev, ovx_eth_dev_info *info)
{
	const e1000_hw *hw = hw_of(dev);
	// Has to run first, because it writes every field that the lines below replace with VF values.
	eth_igb_infos_get(dev, info);
	info->speed_capa = 0;
	info->reta_size = 0;
	info->hash_key_size = 0;
	info->flow_type_rss_offloads = 0;
	info->max_vmdq_pools = 0;
	info->vmdq_queue_num = 0;
	const uint16_t queues = hw->mac.type == e1000_vfadapt ? 2 : 1;
	info->max_rx_queues = queues;
	info->max_tx_queues = queues;
	info->default_rxconf.pthresh = 8;
	info->default_rxconf.wthresh = 4;
	info->default_txconf.pthresh = 8;
	info->default_txconf.wthresh = 16;
}

namespace {

/* ---- flow control, redirection table, addresses, LEDs -------------------------------- */

int eth_igb_flow_ctrl_get(ovx_eth_dev *dev, ovx_eth_fc_conf *fc)
{
	e1000::flow_ctrl_get(hw_of(dev), fc);
	return 0;
}

// Checks the request against the packet buffer, applies it through the shared helper, then sets
// whether MAC control frames are passed on. The checks come before any register write, so a
// rejected request changes nothing.
int eth_igb_flow_ctrl_set(ovx_eth_dev *dev, ovx_eth_fc_conf *fc)
{
	static const char fn[] = "eth_igb_flow_ctrl_set";
	e1000_hw *hw = hw_of(dev);
	// Autonegotiation cannot be switched through this call; the request has to repeat the current
	// setting.
	if (fc->autoneg != hw->mac.autoneg)
		return -ENOTSUP;
	const uint32_t rx_buf_size = igb_rx_buffer_size(hw);
	PMD_NAMED_LOG(DEBUG, fn, "Rx packet buffer size = 0x%x\n", rx_buf_size);
	// Leaves room for one more full frame above the high mark. With a buffer of 0x8000 bytes and a
	// maximum frame of 1518, the high mark may be at most 31250. Equal high and low marks are
	// accepted.
	const uint32_t max_high_water = rx_buf_size - OVX_ETHER_MAX_LEN;
	if (fc->high_water > max_high_water || fc->high_water < fc->low_water) {
		PMD_NAMED_LOG(ERR, fn, "e1000 incorrect high/low water value\n");
		PMD_NAMED_LOG(ERR, fn, "high water must <=  0x%x\n", max_high_water);
		return -EINVAL;
	}
	const s32 err = e1000::flow_ctrl_apply(hw, e1000_fc_mode(fc->mode), fc);
	if (err != E1000_SUCCESS) {
		PMD_NAMED_LOG(ERR, fn, "e1000_setup_link_generic = 0x%x\n", unsigned(err));
		return -EIO;
	}
	// Read afresh after the link setup, so only the PMCF bit differs from what the register holds
	// at this point.
	u32 rctl = E1000_READ_REG(hw, E1000_RCTL);
	rctl = fc->mac_ctrl_frame_fwd ? rctl | E1000_RCTL_PMCF : rctl & ~E1000_RCTL_PMCF;
	E1000_WRITE_REG(hw, E1000_RCTL, rctl);
	E1000_WRITE_FLUSH(hw);
	return 0;
}

constexpr uint16_t IGB_RETA_SIZE = 128;

// One walk for both directions: update writes the entries selected by the masks to hardware, and
// query copies them back into conf. Each 32-bit register holds four one-byte entries, hence the
// step of 4. Entries whose mask bit is clear are left alone on either side.
template <bool update> int reta_walk(ovx_eth_dev *dev, ovx_eth_rss_reta_entry64 *conf, uint16_t reta_size)
{
	if (reta_size != IGB_RETA_SIZE || conf == nullptr)
		return -EINVAL;
	e1000_hw *hw = hw_of(dev);
	for (unsigned i = 0; i < reta_size; i += 4) {
		const unsigned idx = i / OVX_ETH_RETA_GROUP_SIZE, shift = i % OVX_ETH_RETA_GROUP_SIZE;
		// The four mask bits that belong to this register. When none is set the register is not
		// accessed at all.
		const unsigned mask = unsigned(conf[idx].mask >> shift) & 0xF;
		if (mask == 0)
			continue;
		// Four entries take four bytes, so the entry number is also the byte offset. Entry 6 lies
		// in the register at offset 4 (i = 4) as j = 2, which is bits 16 to 23.
		const u32 reg = E1000_RETA0 + i;
		if constexpr (update) {
			// A partial update must read first to keep the unselected bytes; when all four are
			// replaced the old value does not matter and the read is saved.
			u32 reta = mask == 0xF ? 0 : E1000_READ_REG(hw, reg);
			for (unsigned j = 0; j < 4; j++)
				if (mask & (1u << j))
					reta = (reta & ~(0xFFu << (8 * j))) | (u32(conf[idx].reta[shift + j] & 0xFF) << (8 * j));
			E1000_WRITE_REG(hw, reg, reta);
		} else {
			const u32 reta = E1000_READ_REG(hw, reg);
			for (unsigned j = 0; j < 4; j++)
				if (mask & (1u << j))
					conf[idx].reta[shift + j] = uint16_t((reta >> (8 * j)) & 0xFF);
		}
	}
	return 0;
}

int eth_igb_rss_reta_update(ovx_eth_dev *dev, ovx_eth_rss_reta_entry64 *conf, uint16_t size)
{
	return reta_walk<true>(dev, conf, size);
}

int eth_igb_rss_reta_query(ovx_eth_dev *dev, ovx_eth_rss_reta_entry64 *conf, uint16_t size)
{
	return reta_walk<false>(dev, conf, size);
}

constexpr uint32_t IGB_MAX_POOL_BITS = 8; /* pool bits 18-25 of an address's high word */

// Stores an address in a receive-address slot and assigns it to a pool. An index or pool out of
// range is refused before anything is written.
int eth_igb_rar_set(ovx_eth_dev *dev, ovx_ether_addr *addr, uint32_t index, uint32_t pool)
{
	e1000_hw *hw = hw_of(dev);
	if (index >= hw->mac.rar_entry_count || pool >= IGB_MAX_POOL_BITS)
		return -EINVAL;
	e1000_rar_set(hw, addr->addr_bytes, index);
	const u32 rah = E1000_READ_REG(hw, E1000_RAH(index));
	// The address write comes first and the pool bit is then added to the value read back, so the
	// bits written with the address stay. Pool 3 sets E1000_RAH_POOL_1 << 3, bit 21.
	E1000_WRITE_REG(hw, E1000_RAH(index), rah | (E1000_RAH_POOL_1 << pool));
	return 0;
}

// Clears a slot by writing the all-zero address. Having no return value, it ignores an index out
// of range without a report.
void eth_igb_rar_clear(ovx_eth_dev *dev, uint32_t index)
{
	e1000_hw *hw = hw_of(dev);
	u8 zero[OVX_ETHER_ADDR_LEN] = {};
	if (index < hw->mac.rar_entry_count)
		e1000_rar_set(hw, zero, index);
}

// Slot 0 holds the port's own address, here always tied to pool 0. The old entry is cleared before
// the new one is written.
void eth_igb_default_mac_addr_set(ovx_eth_dev *dev, ovx_ether_addr *addr)
{
	eth_igb_rar_clear(dev, 0);
	eth_igb_rar_set(dev, addr, 0, 0);
}

} // namespace

// Hands the whole list to the base code as consecutive 6-byte addresses; n counts addresses, not
// bytes.
int eth_igb_set_mc_addr_list(ovx_eth_dev *dev, ovx_ether_addr *list, uint32_t n)
{
	e1000_update_mc_addr_list(hw_of(dev), reinterpret_cast<u8 *>(list), n);
	return 0;
}

namespace {

// Whatever error the base code gives, the caller sees -ENOTSUP; eth_igb_led_off does the same.
int eth_igb_led_on(ovx_eth_dev *dev)
{
	return e1000_led_on(hw_of(dev)) == E1000_SUCCESS ? 0 : -ENOTSUP;
}

int eth_igb_led_off(ovx_eth_dev *dev)
{
	return e1000_led_off(hw_of(dev)) == E1000_SUCCESS ? 0 : -ENOTSUP;
}

/* ---- firmware version, EEPROM, register dump ------------------------------------------ */

int eth_igb_fw_version_get(ovx_eth_dev *dev, char *fw_version, size_t fw_size)
{
	e1000_hw *hw = hw_of(dev);
	e1000_fw_version fw{};
	e1000_get_fw_version(hw, &fw);
	int ret;
	// The forms are tried from the most specific on, and the first match wins. The flash query is
	// made only for the i210 and i211, where a part without flash takes its version from the invm
	// fields.
	if ((hw->mac.type == e1000_i210 || hw->mac.type == e1000_i211) && !e1000_get_flash_presence_i210(hw))
		ret = snprintf(fw_version, fw_size, "%2d.%2d-%d", fw.invm_major, fw.invm_minor, fw.invm_img_type);
	else if (fw.or_valid)
		ret = snprintf(fw_version, fw_size, "%d.%d, 0x%08x, %d.%d.%d", fw.eep_major, fw.eep_minor, fw.etrack_id,
			       fw.or_major, fw.or_build, fw.or_patch);
	else if (fw.etrack_id != 0)
		ret = snprintf(fw_version, fw_size, "%d.%d, 0x%08x", fw.eep_major, fw.eep_minor, fw.etrack_id);
	else
		ret = snprintf(fw_version, fw_size, "%d.%d.%d", fw.eep_major, fw.eep_minor, fw.eep_build);
	// snprintf returns the full length without the terminator, even when it had to cut the text.
	// "3.25, 0x800005d0" has 16 characters and needs 17 bytes: a buffer of 16 gets the answer 17,
	// a buffer of 17 gets 0.
	ret += 1;
	return size_t(ret) > fw_size ? ret : 0;
}

// In bytes, whereas word_size counts 16-bit words.
int eth_igb_get_eeprom_length(ovx_eth_dev *dev)
{
	return 2 * hw_of(dev)->nvm.word_size;
}

// Shared by the get and set operations. The caller gives offset and length in bytes while the NVM
// functions work in 16-bit words: offset 16 with length 8 becomes word 8, 4 words. The result of
// the NVM function is returned as it is.
template <bool write> int eeprom_access(ovx_eth_dev *dev, ovx_eth_eeprom_access *in)
{
	e1000_hw *hw = hw_of(dev);
	if (in == nullptr || in->data == nullptr)
		return -EINVAL;
	const uint32_t first = in->offset >> 1, words = in->length >> 1;
	if (first >= hw->nvm.word_size || first + words >= hw->nvm.word_size)
		return -EINVAL;
	// Filled in for reads and writes alike: vendor id in the low half, device id in the high half.
	// A magic set by the caller is overwritten, not compared.
	in->magic = u32(hw->vendor_id) | u32(hw->device_id) << 16;
	auto *data = static_cast<u16 *>(in->data);
	if constexpr (write) {
		// The access functions are pointers set per device, so each direction is checked on its
		// own.
		if (hw->nvm.ops.write == nullptr)
			return -ENOTSUP;
		return hw->nvm.ops.write(hw, u16(first), u16(words), data);
	} else {
		if (hw->nvm.ops.read == nullptr)
			return -ENOTSUP;
		return hw->nvm.ops.read(hw, u16(first), u16(words), data);
	}
}

int eth_igb_get_eeprom(ovx_eth_dev *dev, ovx_eth_eeprom_access *in)
{
	return eeprom_access<false>(dev, in);
}

int eth_igb_set_eeprom(ovx_eth_dev *dev, ovx_eth_eeprom_access *in)
{
	return eeprom_access<true>(dev, in);
}

/* A register-dump row: count registers from base, stride apart. */
struct reg_info {
	// Register k of a row is read from base_addr + k * stride. The stride is in bytes and has no
	// effect in rows with a count of 1.
	uint32_t base_addr;
	uint32_t count;
	uint32_t stride;
	const char *name;
};

// A row with count 0 ends each group. Both reg_count and dump_regs stop on it, so a group without
// that row would be read past its end.
const reg_info igb_regs_general[] = {
	{E1000_CTRL, 1, 1, "E1000_CTRL"},	  {E1000_STATUS, 1, 1, "E1000_STATUS"},
	{E1000_CTRL_EXT, 1, 1, "E1000_CTRL_EXT"}, {E1000_MDIC, 1, 1, "E1000_MDIC"},
	{E1000_SCTL, 1, 1, "E1000_SCTL"},	  {E1000_CONNSW, 1, 1, "E1000_CONNSW"},
	{E1000_VET, 1, 1, "E1000_VET"},		  {E1000_LEDCTL, 1, 1, "E1000_LEDCTL"},
	{E1000_PBA, 1, 1, "E1000_PBA"},		  {E1000_PBS, 1, 1, "E1000_PBS"},
	{E1000_FRTIMER, 1, 1, "E1000_FRTIMER"},	  {E1000_TCPTIMER, 1, 1, "E1000_TCPTIMER"},
	{0, 0, 0, ""},
};
const reg_info igb_regs_nvm[] = {{E1000_EECD, 1, 1, "E1000_EECD"}, {0, 0, 0, ""}};
const reg_info igb_regs_interrupt[] = {
	{E1000_EICS, 1, 1, "E1000_EICS"},     {E1000_EIMS, 1, 1, "E1000_EIMS"},	  {E1000_EIMC, 1, 1, "E1000_EIMC"},
	{E1000_EIAC, 1, 1, "E1000_EIAC"},     {E1000_EIAM, 1, 1, "E1000_EIAM"},	  {E1000_ICS, 1, 1, "E1000_ICS"},
	{E1000_IMS, 1, 1, "E1000_IMS"},	      {E1000_IMC, 1, 1, "E1000_IMC"},	  {E1000_IAC, 1, 1, "E1000_IAC"},
	{E1000_IAM, 1, 1, "E1000_IAM"},	      {E1000_IMIRVP, 1, 1, "E1000_IMIRVP"},	  {E1000_EITR0, 10, 4, "E1000_EITR"},
	{E1000_IMIR0, 8, 4, "E1000_IMIR"},    {E1000_IMIREXT0, 8, 4, "E1000_IMIREXT"}, {0, 0, 0, ""},
};
const reg_info igb_regs_fctl[] = {
	{E1000_FCAL, 1, 1, "E1000_FCAL"},   {E1000_FCAH, 1, 1, "E1000_FCAH"},   {E1000_FCTTV, 1, 1, "E1000_FCTTV"},
	{E1000_FCRTL, 1, 1, "E1000_FCRTL"}, {E1000_FCRTH, 1, 1, "E1000_FCRTH"}, {E1000_FCRTV, 1, 1, "E1000_FCRTV"},
	{0, 0, 0, ""},
};
// Four queues for each register, 0x100 bytes apart: the tail of queue 2 is read at E1000_RDT(0) +
// 0x200.
const reg_info igb_regs_rxdma[] = {
	{E1000_RDBAL(0), 4, 0x100, "E1000_RDBAL"}, {E1000_RDBAH(0), 4, 0x100, "E1000_RDBAH"},	   {E1000_RDLEN(0), 4, 0x100, "E1000_RDLEN"},
	{E1000_RDH(0), 4, 0x100, "E1000_RDH"},   {E1000_RDT(0), 4, 0x100, "E1000_RDT"},	   {E1000_RXDCTL(0), 4, 0x100, "E1000_RXDCTL"},
	{E1000_SRRCTL(0), 4, 0x100, "E1000_SRRCTL"}, {E1000_DCA_RXCTRL(0), 4, 0x100, "E1000_DCA_RXCTRL"}, {0, 0, 0, ""},
};
// The low and high address words alternate, so each of the two rows steps by 8 bytes to stay on
// its own half.
const reg_info igb_regs_rx[] = {
	{E1000_RCTL, 1, 1, "E1000_RCTL"},   {E1000_RXCSUM, 1, 1, "E1000_RXCSUM"}, {E1000_RLPML, 1, 1, "E1000_RLPML"},
	{E1000_RFCTL, 1, 1, "E1000_RFCTL"}, {E1000_MRQC, 1, 1, "E1000_MRQC"},	  {E1000_VT_CTL, 1, 1, "E1000_VT_CTL"},
	{E1000_RAL0, 16, 8, "E1000_RAL"},   {E1000_RAH0, 16, 8, "E1000_RAH"},	  {0, 0, 0, ""},
};
const reg_info igb_regs_tx[] = {
	{E1000_TCTL, 1, 1, "E1000_TCTL"},     {E1000_TCTL_EXT, 1, 1, "E1000_TCTL_EXT"}, {E1000_TIPG, 1, 1, "E1000_TIPG"},
	{E1000_DTXCTL, 1, 1, "E1000_DTXCTL"},	      {E1000_TDFH, 1, 1, "E1000_TDFH"},		{E1000_TDFT, 1, 1, "E1000_TDFT"},
	{E1000_TDFHS, 1, 1, "E1000_TDFHS"},   {E1000_TDFPC, 1, 1, "E1000_TDFPC"},	{E1000_TDBAL(0), 4, 0x100, "E1000_TDBAL"},
	{E1000_TDBAH(0), 4, 0x100, "E1000_TDBAH"},    {E1000_TDLEN(0), 4, 0x100, "E1000_TDLEN"},	{E1000_TDH(0), 4, 0x100, "E1000_TDH"},
	{E1000_TDT(0), 4, 0x100, "E1000_TDT"},      {E1000_TXDCTL(0), 4, 0x100, "E1000_TXDCTL"},	{E1000_TDWBAL(0), 4, 0x100, "E1000_TDWBAL"},
	{E1000_TDWBAH(0), 4, 0x100, "E1000_TDWBAH"},   {E1000_DCA_TXCTRL(0), 4, 0x100, "E1000_DCA_TXCTRL"},	{0, 0, 0, ""},
};
const reg_info igb_regs_wakeup[] = {
	{E1000_WUC, 1, 1, "E1000_WUC"},	  {E1000_WUFC, 1, 1, "E1000_WUFC"}, {E1000_WUS, 1, 1, "E1000_WUS"},
	{E1000_IPAV, 1, 1, "E1000_IPAV"}, {E1000_WUPL, 1, 1, "E1000_WUPL"}, {E1000_IP4AT, 4, 8, "E1000_IP4AT"},
	{E1000_IP6AT, 4, 4, "E1000_IP6AT"},	  {E1000_WUPM, 16, 4, "E1000_WUPM"}, {0, 0, 0, ""},
};
const reg_info igb_regs_mac[] = {
	{E1000_PCS_CFG, 1, 1, "E1000_PCS_CFG"},   {E1000_PCS_LCTL, 1, 1, "E1000_PCS_LCTL"}, {E1000_PCS_LSTS, 1, 1, "E1000_PCS_LSTS"},
	{E1000_PCS_ANADV, 1, 1, "E1000_PCS_ANADV"}, {E1000_PCS_LPAB, 1, 1, "E1000_PCS_LPAB"}, {E1000_PCS_NPTX, 1, 1, "E1000_PCS_NPTX"},
	{E1000_PCS_LPABNP, 1, 1, "E1000_PCS_LPABNP"}, {0, 0, 0, ""},
};
// The order of groups, and of rows in them, is the layout of the dump. The values carry no names,
// so a reader of the dump depends on this order. The null pointer ends the list.
const reg_info *const igb_regs[] = {igb_regs_general, igb_regs_nvm,    igb_regs_interrupt,
				    igb_regs_fctl,    igb_regs_rxdma,  igb_regs_rx,
				    igb_regs_tx,      igb_regs_wakeup, igb_regs_mac, nullptr};

/* The VF's window: its general, receive-queue and transmit-queue registers. */
const reg_info *const igbvf_regs[] = {igb_regs_general, igb_regs_rxdma, igb_regs_tx, nullptr};

// The number of 32-bit values a dump of the table yields, with repeated registers counted singly:
// 206 for igb_regs and 88 for igbvf_regs.
unsigned reg_count(const reg_info *const *table)
{
	unsigned n = 0;
	for (const reg_info *const *g = table; *g != nullptr; g++)
		for (const reg_info *r = *g; r->count != 0; r++)
			n += r->count;
	return n;
}

// Works in two calls: with null data it reports how many registers there are and their width, and
// with a buffer it fills it. The length is a number of registers, so the buffer needs length * 4
// bytes.
int dump_regs(ovx_eth_dev *dev, ovx_eth_dev_reg_info *regs, const reg_info *const *table)
{
	e1000_hw *hw = hw_of(dev);
	const unsigned count = reg_count(table);
	if (regs->data == nullptr) {
		regs->length = count;
		regs->width = sizeof(uint32_t);
		return 0;
	}
	// A length of 0 is taken as a request for the full dump, so the buffer must then hold all of
	// it. Partial dumps are refused.
	if (regs->length != 0 && regs->length != count)
		return -ENOTSUP;
	// MAC type in the top byte, then the revision, then the device id in the low 16 bits, so a
	// reader can tell which hardware the values came from.
	regs->version = u32(hw->mac.type) << 24 | u32(hw->revision_id) << 16 | hw->device_id;
	auto *out = static_cast<uint32_t *>(regs->data);
	// Must visit the rows exactly as reg_count does, since that count is what sized the caller's
	// buffer.
	for (const reg_info *const *g = table; *g != nullptr; g++)
		for (const reg_info *r = *g; r->count != 0; r++)
			for (uint32_t i = 0; i < r->count; i++)
				*out++ = E1000_READ_REG(hw, r->base_addr + i * r->stride);
	return 0;
}

int eth_igb_get_regs(ovx_eth_dev *dev, ovx_eth_dev_reg_info *regs)
{
	return dump_regs(dev, regs, igb_regs);
}

/* ---- IEEE 1588 ----------------------------------------------------------------------- */

constexpr uint64_t NSEC_PER_SEC = 1000000000ULL;

// Joins the two halves of a clock or stamp register, whose meaning depends on the MAC type: a
// plain 64-bit count up to the 82576, a 40-bit count up to the i354, and seconds over nanoseconds
// on the later types. There hi = 2 and lo = 5 give 2000000005. The comparisons rely on the order
// of the MAC type enumeration.
uint64_t raw_time(const e1000_hw *hw, u32 lo, u32 hi)
{
	if (hw->mac.type <= e1000_82576)
		return uint64_t(hi) << 32 | lo;
	if (hw->mac.type <= e1000_i354)
		return lo | (uint64_t(hi & 0xFF) << 32);
	return uint64_t(hi) * NSEC_PER_SEC + lo;
}

// Splits nanoseconds so that tv_nsec stays below one second: 1500000000 becomes 1 s and 500000000
// ns.
void to_timespec(uint64_t ns, timespec *ts)
{
	ts->tv_sec = time_t(ns / NSEC_PER_SEC);
	ts->tv_nsec = long(ns % NSEC_PER_SEC);
}

// Restarts the hardware clock from zero and resets the three software clocks to match, then turns
// on stamping. It has to run before the other time operations, as it sets the mask and shift they
// convert with. Enabling again loses any time set or adjusted before.
int igb_timesync_enable(ovx_eth_dev *dev)
{
	e1000_adapter *ad = adapter_of(dev);
	e1000_hw *hw = &ad->hw;
	// With an increment of zero the clock stands still while its registers are cleared below; the
	// switch starts it again.
	E1000_WRITE_REG(hw, E1000_TIMINCA, 0);
	if (hw->mac.type < e1000_82576 || hw->mac.type > e1000_i211)
		return -ENOTSUP;
	if (is_82580_or_later(hw))
		E1000_WRITE_REG(hw, E1000_SYSTIMR, 0);
	E1000_WRITE_REG(hw, E1000_SYSTIML, 0);
	E1000_WRITE_REG(hw, E1000_SYSTIMH, 0);
	E1000_WRITE_REG(hw, E1000_TSAUXC, E1000_READ_REG(hw, E1000_TSAUXC) & ~E1000_TSAUXC_DISABLE);
	ovx_timecounter tc{};
	switch (hw->mac.type) {
	case e1000_82576:
		E1000_WRITE_REG(hw, E1000_TIMINCA, 0x01100000);
		tc.cycle_mask = ~0ULL;
		// This type counts in fractions of a nanosecond: the low 16 bits of the raw value are the
		// fraction, so 0x30000 raw is 3 ns, and nsec_mask covers the fraction.
		tc.cycle_shift = 16;
		tc.nsec_mask = 0xFFFF;
		break;
	case e1000_82580:
	case e1000_i350:
	case e1000_i354:
		E1000_WRITE_REG(hw, E1000_TIMINCA, 1);
		// Matches the 40 bits raw_time keeps for these types. At one count per nanosecond that
		// range wraps after about 1100 seconds, so the mask has to be the counter's real width for
		// differences across a wrap to come out right.
		tc.cycle_mask = (1ULL << 40) - 1;
		break;
	default:
		E1000_WRITE_REG(hw, E1000_TIMINCA, 1);
		tc.cycle_mask = ~0ULL;
		break;
	}
	// Three separate clocks, because each remembers the last raw value it was given. A packet
	// stamp is older than the current time, and feeding it to the system clock would look like a
	// wrap.
	ad->clock_systime = tc;
	ad->clock_rx_stamp = tc;
	ad->clock_tx_stamp = tc;
	E1000_WRITE_REG(hw, E1000_ETQF3, IGB_ETQF_1588);
	E1000_WRITE_REG(hw, E1000_TSYNCRXCTL, E1000_READ_REG(hw, E1000_TSYNCRXCTL) | E1000_TSYNC_ENABLED);
	E1000_WRITE_REG(hw, E1000_TSYNCTXCTL, E1000_READ_REG(hw, E1000_TSYNCTXCTL) | E1000_TSYNC_ENABLED);
	return 0;
}

// Undoes igb_timesync_enable in reverse: stamping stops first, then the packet filter is removed,
// and the clock is halted last.
int igb_timesync_disable(ovx_eth_dev *dev)
{
	e1000_hw *hw = hw_of(dev);
	E1000_WRITE_REG(hw, E1000_TSYNCTXCTL, E1000_READ_REG(hw, E1000_TSYNCTXCTL) & ~E1000_TSYNC_ENABLED);
	E1000_WRITE_REG(hw, E1000_TSYNCRXCTL, E1000_READ_REG(hw, E1000_TSYNCRXCTL) & ~E1000_TSYNC_ENABLED);
	E1000_WRITE_REG(hw, E1000_ETQF3, 0);
	E1000_WRITE_REG(hw, E1000_TIMINCA, 0);
	return 0;
}

// Fails with -EINVAL when the hardware holds no receive stamp, so callers can poll it. The raw
// stamp goes through its own software clock, which applies the time set by igb_timesync_write_time
// and igb_timesync_adjust_time.
int igb_timesync_read_rx_timestamp(ovx_eth_dev *dev, timespec *ts, uint32_t)
{
	e1000_adapter *ad = adapter_of(dev);
	e1000_hw *hw = &ad->hw;
	if (!(E1000_READ_REG(hw, E1000_TSYNCRXCTL) & E1000_TSYNC_VALID))
		return -EINVAL;
	const u32 lo = E1000_READ_REG(hw, E1000_RXSTMPL), hi = E1000_READ_REG(hw, E1000_RXSTMPH);
	to_timespec(timecounter_update(&ad->clock_rx_stamp, raw_time(hw, lo, hi)), ts);
	return 0;
}

// The transmit counterpart, with its own valid bit, stamp registers and clock. A caller polls
// after sending until the stamp is there.
int igb_timesync_read_tx_timestamp(ovx_eth_dev *dev, timespec *ts)
{
	e1000_adapter *ad = adapter_of(dev);
	e1000_hw *hw = &ad->hw;
	if (!(E1000_READ_REG(hw, E1000_TSYNCTXCTL) & E1000_TSYNC_VALID))
		return -EINVAL;
	const u32 lo = E1000_READ_REG(hw, E1000_TXSTMPL), hi = E1000_READ_REG(hw, E1000_TXSTMPH);
	to_timespec(timecounter_update(&ad->clock_tx_stamp, raw_time(hw, lo, hi)), ts);
	return 0;
}

int igb_timesync_read_time(ovx_eth_dev *dev, timespec *ts)
{
	e1000_adapter *ad = adapter_of(dev);
	e1000_hw *hw = &ad->hw;
	// On these types reading the lowest register latches the others, so this read has to come
	// first although its value is dropped. Without it the two halves could belong to different
	// moments.
	if (is_82580_or_later(hw))
		(void)E1000_READ_REG(hw, E1000_SYSTIMR);
	const u32 lo = E1000_READ_REG(hw, E1000_SYSTIML), hi = E1000_READ_REG(hw, E1000_SYSTIMH);
	to_timespec(timecounter_update(&ad->clock_systime, raw_time(hw, lo, hi)), ts);
	return 0;
}

// Shifts time in software only; the hardware counter runs on. All three clocks move together,
// otherwise packet stamps would no longer compare with the system time.
int igb_timesync_adjust_time(ovx_eth_dev *dev, int64_t delta)
{
	e1000_adapter *ad = adapter_of(dev);
	// The cast keeps negative steps right, since unsigned addition wraps: adding uint64_t(-5)
	// takes 5 off.
	ad->clock_systime.nsec += uint64_t(delta);
	ad->clock_rx_stamp.nsec += uint64_t(delta);
	ad->clock_tx_stamp.nsec += uint64_t(delta);
	return 0;
}

// Sets the same time on all three clocks and leaves the hardware registers alone, so later reads
// and stamps are measured against the new base.
int igb_timesync_write_time(ovx_eth_dev *dev, const timespec *ts)
{
	e1000_adapter *ad = adapter_of(dev);
	const uint64_t ns = uint64_t(ts->tv_sec) * NSEC_PER_SEC + uint64_t(ts->tv_nsec);
	ad->clock_systime.nsec = ns;
	ad->clock_rx_stamp.nsec = ns;
	ad->clock_tx_stamp.nsec = ns;
	return 0;
}

} // namespace

int igbvf_get_regs(ovx_eth_dev *dev, ovx_eth_dev_reg_info *regs)
{
	return dump_regs(dev, regs, igbvf_regs);
}

/* The PF port's operations; every slot not named here stays empty. */
const eth_dev_ops eth_igb_ops = [] {
	// Slots are filled by name, so their order in eth_dev_ops does not matter here. Value
	// initialisation makes the unnamed ones null.
	eth_dev_ops o{};
	o.dev_configure = eth_igb_configure;
	o.dev_start = eth_igb_start;
	o.dev_stop = eth_igb_stop;
	o.dev_set_link_up = eth_igb_dev_set_link_up;
	o.dev_set_link_down = eth_igb_dev_set_link_down;
	o.dev_close = eth_igb_close;
	o.link_update = eth_igb_link_update;
	o.promiscuous_enable = eth_igb_promiscuous_enable;
	o.promiscuous_disable = eth_igb_promiscuous_disable;
	o.allmulticast_enable = eth_igb_allmulticast_enable;
	o.allmulticast_disable = eth_igb_allmulticast_disable;
	o.mac_addr_remove = eth_igb_rar_clear;
	o.mac_addr_add = eth_igb_rar_set;
	o.mac_addr_set = eth_igb_default_mac_addr_set;
	o.set_mc_addr_list = eth_igb_set_mc_addr_list;
	o.mtu_set = eth_igb_mtu_set;
	o.stats_get = eth_igb_stats_get;
	o.stats_reset = eth_igb_stats_reset;
	o.xstats_get = eth_igb_xstats_get;
	// The same function as stats_reset, so resetting either set of statistics clears both.
	o.xstats_reset = eth_igb_xstats_reset;
	o.xstats_get_names = eth_igb_xstats_get_names;
	o.dev_info_get = eth_igb_infos_get;
	o.rxq_info_get = igb_rxq_info_get;
	o.txq_info_get = igb_txq_info_get;
	o.fw_version_get = eth_igb_fw_version_get;
	o.dev_supported_ptypes_get = eth_igb_supported_ptypes_get;
	o.vlan_filter_set = eth_igb_vlan_filter_set;
	o.vlan_tpid_set = eth_igb_vlan_tpid_set;
	o.vlan_offload_set = eth_igb_vlan_offload_set;
	o.rx_queue_setup = eth_igb_rx_queue_setup;
	o.rx_queue_release = eth_igb_rx_queue_release;
	o.rx_queue_count = eth_igb_rx_queue_count;
	o.rx_descriptor_done = eth_igb_rx_descriptor_done;
	o.rx_descriptor_status = eth_igb_rx_descriptor_status;
	o.tx_descriptor_status = eth_igb_tx_descriptor_status;
	o.rx_queue_intr_enable = eth_igb_rx_queue_intr_enable;
	o.rx_queue_intr_disable = eth_igb_rx_queue_intr_disable;
	o.tx_queue_setup = eth_igb_tx_queue_setup;
	o.tx_queue_release = eth_igb_tx_queue_release;
	o.tx_done_cleanup = eth_igb_tx_done_cleanup;
	o.dev_led_on = eth_igb_led_on;
	o.dev_led_off = eth_igb_led_off;
	o.flow_ctrl_get = eth_igb_flow_ctrl_get;
	o.flow_ctrl_set = eth_igb_flow_ctrl_set;
	o.rss_hash_update = eth_igb_rss_hash_update;
	o.rss_hash_conf_get = eth_igb_rss_hash_conf_get;
	o.rss_reta_update = eth_igb_rss_reta_update;
	o.rss_reta_query = eth_igb_rss_reta_query;
	o.get_regs = eth_igb_get_regs;
	o.filter_ctrl = eth_igb_filter_ctrl;
	o.get_eeprom_length = eth_igb_get_eeprom_length;
	o.get_eeprom = eth_igb_get_eeprom;
	o.set_eeprom = eth_igb_set_eeprom;
	o.timesync_enable = igb_timesync_enable;
	o.timesync_disable = igb_timesync_disable;
	o.timesync_read_rx_timestamp = igb_timesync_read_rx_timestamp;
	o.timesync_read_tx_timestamp = igb_timesync_read_tx_timestamp;
	o.timesync_adjust_time = igb_timesync_adjust_time;
	o.timesync_read_time = igb_timesync_read_time;
	o.timesync_write_time = igb_timesync_write_time;
	o.xstats_get_by_id = eth_igb_xstats_get_by_id;
	o.xstats_get_names_by_id = eth_igb_xstats_get_names_by_id;
	return o;
}();

} // namespace ovx::igb
