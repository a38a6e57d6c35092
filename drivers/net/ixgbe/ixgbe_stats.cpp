/*
 * The port's statistics. The physical function's counter registers clear
 * when read: every read adds each one to its 64-bit total in the private
 * record, so the basic and the extended statistics always agree. The
 * virtual function's registers count up and never clear: its totals grow
 * by the difference to the last value read.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "ixgbe_ethdev.h"
#include "ixgbe_port_regs.h"
#include "ixgbe_rxtx.h"
#include "ixgbe_stats.h"
#include "ovx_ethdev_hw_kit.h"

namespace ovx::ixgbe {

namespace {

// Keeps the low 36 bits of a difference, so a virtual function byte counter that wraps past 2^36
// still gives the right growth.
constexpr uint64_t COUNTER36 = (uint64_t(1) << 36) - 1;
constexpr uint64_t ETHER_CRC_LEN = 4;
// Length on the wire, CRC included, of one link pause frame, as it is taken off the sent bytes.
constexpr uint64_t ETHER_MIN_LEN = 64;

/* The MACsec counters, in the order of their totals; the two counters of
 * a per-SA total are added together. */
struct macsec_reg {
	// A zero in the second place means the total has only one register. Offset 0 is never read
	// through this table.
	u32 reg[2];
};
constexpr macsec_reg MACSEC_REGS[] = {
	{{0x08A3C, 0}}, {{0x08A40, 0}}, {{0x08A44, 0}}, {{0x08A48, 0}}, {{0x08A4C, 0}}, {{0x08F40, 0}},
	{{0x08F4C, 0}}, {{0x08F50, 0}}, {{0x08F54, 0}}, {{0x08F44, 0}}, {{0x08F48, 0}}, {{0x08F58, 0}},
	{{0x08F5C, 0}}, {{0x08F60, 0}}, {{0x08F64, 0x08F68}}, {{0x08F6C, 0x08F70}}, {{0x08F74, 0x08F78}},
	{{0x08F7C, 0}}, {{0x08F80, 0}},
};
// read_offload_counters walks ixgbe_macsec_counters as a plain array of 64-bit totals with the
// table's index. A field added to the struct without a table row would go unread, and a row too
// many would write past the struct, so the counts must match.
static_assert(sizeof(MACSEC_REGS) / sizeof(MACSEC_REGS[0]) == sizeof(ixgbe_macsec_counters) / sizeof(uint64_t));

// On a clear-on-read counter a call consumes the value. A count needed in more than one place has
// to be kept in a local, as bprc, tpr and the pause counts are below.
u32 rd(ixgbe_hw *hw, u32 reg)
{
	return IXGBE_READ_REG(hw, reg);
}

/* A 36-bit byte counter as a low and a high register. */
uint64_t rd36(ixgbe_hw *hw, u32 lo, u32 hi)
{
	// The low half is read in a statement of its own because C++ leaves the order of the two
	// operands of | open. Joining both reads in one expression would let the compiler read the
	// high half first.
	const uint64_t l = rd(hw, lo);
	return l | uint64_t(rd(hw, hi)) << 32;
}

ixgbe_port_counters *pf_counters(ovx_eth_dev *dev)
{
	return &adapter_of(dev)->counters.pf;
}

/* The sums one read hands to the basic statistics. */
struct read_sums {
	uint64_t missed = 0;
	uint64_t rx_bytes = 0;
	uint64_t rx_packets = 0;
	uint64_t rx_dropped = 0;
};

// The register read adds to its four sums instead of setting them, so the zero initialisers of
// read_sums are needed. The result holds running totals since the last reset, not just this read's
// counts.
read_sums read_stats(ovx_eth_dev *dev)
{
	ixgbe_adapter *ad = adapter_of(dev);
	read_sums s;
	ixgbe_read_stats_registers(&ad->hw, &ad->counters.pf, &ad->macsec_counters, &s.missed, &s.rx_bytes,
				   &s.rx_packets, &s.rx_dropped);
	return s;
}

/* ---- extended statistics ---- */

#define PF_STAT(name, field) OVX_XSTAT(name, ixgbe_port_counters, field)
// The reported name is the field's own spelling, so renaming a field of ixgbe_macsec_counters also
// renames the statistic that applications look up.
#define MACSEC_STAT(field) OVX_XSTAT(#field, ixgbe_macsec_counters, field)

} // namespace

// A row's position is the statistic's id: these are ids 0 to 57, MACsec follows from 58, the
// receive priorities from 77 and the transmit priorities from 109. Inserting a row shifts all
// later ids. The four flow_control rows near the end report the same totals as the xon and xoff
// rows above under a second name. The flow director add and remove rows and the two direct data
// placement rows name totals that the register read does not touch.
const ethdev::xstat_field ovx_ixgbe_stats_strings[IXGBE_NB_HW_STATS] = {
	PF_STAT("rx_crc_errors", rx_crc_errors),
	PF_STAT("rx_illegal_byte_errors", rx_illegal_byte_errors),
	PF_STAT("rx_error_bytes", rx_error_bytes),
	PF_STAT("mac_local_errors", mac_local_errors),
	PF_STAT("mac_remote_errors", mac_remote_errors),
	PF_STAT("rx_length_errors", rx_length_errors),
	PF_STAT("tx_xon_packets", tx_xon_packets),
	PF_STAT("rx_xon_packets", rx_xon_packets),
	PF_STAT("tx_xoff_packets", tx_xoff_packets),
	PF_STAT("rx_xoff_packets", rx_xoff_packets),
	PF_STAT("rx_size_64_packets", rx_size_64_packets),
	PF_STAT("rx_size_65_to_127_packets", rx_size_65_to_127_packets),
	PF_STAT("rx_size_128_to_255_packets", rx_size_128_to_255_packets),
	PF_STAT("rx_size_256_to_511_packets", rx_size_256_to_511_packets),
	PF_STAT("rx_size_512_to_1023_packets", rx_size_512_to_1023_packets),
	PF_STAT("rx_size_1024_to_max_packets", rx_size_1024_to_max_packets),
	PF_STAT("rx_broadcast_packets", rx_broadcast_packets),
	PF_STAT("rx_multicast_packets", rx_multicast_packets),
	PF_STAT("rx_fragment_errors", rx_fragment_errors),
	PF_STAT("rx_undersize_errors", rx_undersize_errors),
	PF_STAT("rx_oversize_errors", rx_oversize_errors),
	PF_STAT("rx_jabber_errors", rx_jabber_errors),
	PF_STAT("rx_management_packets", rx_management_packets),
	PF_STAT("rx_management_dropped", rx_management_dropped),
	PF_STAT("tx_management_packets", tx_management_packets),
	PF_STAT("rx_total_packets", rx_total_packets),
	PF_STAT("rx_total_bytes", rx_total_bytes),
	PF_STAT("tx_total_packets", tx_total_packets),
	PF_STAT("tx_size_64_packets", tx_size_64_packets),
	PF_STAT("tx_size_65_to_127_packets", tx_size_65_to_127_packets),
	PF_STAT("tx_size_128_to_255_packets", tx_size_128_to_255_packets),
	PF_STAT("tx_size_256_to_511_packets", tx_size_256_to_511_packets),
	PF_STAT("tx_size_512_to_1023_packets", tx_size_512_to_1023_packets),
	PF_STAT("tx_size_1024_to_max_packets", tx_size_1024_to_max_packets),
	PF_STAT("tx_multicast_packets", tx_multicast_packets),
	PF_STAT("tx_broadcast_packets", tx_broadcast_packets),
	PF_STAT("rx_mac_short_packet_dropped", rx_mac_short_packet_dropped),
	PF_STAT("rx_l3_l4_xsum_error", rx_l3_l4_xsum_error),
	PF_STAT("flow_director_added_filters", flow_director_added_filters),
	PF_STAT("flow_director_removed_filters", flow_director_removed_filters),
	PF_STAT("flow_director_filter_add_errors", flow_director_filter_add_errors),
	PF_STAT("flow_director_filter_remove_errors", flow_director_filter_remove_errors),
	PF_STAT("flow_director_matched_filters", flow_director_matched_filters),
	PF_STAT("flow_director_missed_filters", flow_director_missed_filters),
	PF_STAT("rx_fcoe_crc_errors", rx_fcoe_crc_errors),
	PF_STAT("rx_fcoe_dropped", rx_fcoe_dropped),
	PF_STAT("rx_fcoe_mbuf_allocation_errors", rx_fcoe_mbuf_allocation_errors),
	PF_STAT("rx_fcoe_packets", rx_fcoe_packets),
	PF_STAT("tx_fcoe_packets", tx_fcoe_packets),
	PF_STAT("rx_fcoe_bytes", rx_fcoe_bytes),
	PF_STAT("tx_fcoe_bytes", tx_fcoe_bytes),
	PF_STAT("rx_fcoe_no_direct_data_placement", rx_fcoe_no_direct_data_placement),
	PF_STAT("rx_fcoe_no_direct_data_placement_ext_buff", rx_fcoe_no_direct_data_placement_ext_buff),
	PF_STAT("tx_flow_control_xon_packets", tx_xon_packets),
	PF_STAT("rx_flow_control_xon_packets", rx_xon_packets),
	PF_STAT("tx_flow_control_xoff_packets", tx_xoff_packets),
	PF_STAT("rx_flow_control_xoff_packets", rx_xoff_packets),
	PF_STAT("rx_total_missed_packets", rx_total_missed_packets),
};

// Values are found by field offset, so the order here only fixes the ids. The order that ties
// registers to totals is that of MACSEC_REGS.
const ethdev::xstat_field ovx_ixgbe_macsec_strings[IXGBE_NB_MACSEC_STATS] = {
	MACSEC_STAT(out_pkts_untagged),	  MACSEC_STAT(out_pkts_encrypted),  MACSEC_STAT(out_pkts_protected),
	MACSEC_STAT(out_octets_encrypted), MACSEC_STAT(out_octets_protected), MACSEC_STAT(in_pkts_untagged),
	MACSEC_STAT(in_pkts_badtag),	  MACSEC_STAT(in_pkts_nosci),	    MACSEC_STAT(in_pkts_unknownsci),
	MACSEC_STAT(in_octets_decrypted),  MACSEC_STAT(in_octets_validated),  MACSEC_STAT(in_pkts_unchecked),
	MACSEC_STAT(in_pkts_delayed),	  MACSEC_STAT(in_pkts_late),	    MACSEC_STAT(in_pkts_ok),
	MACSEC_STAT(in_pkts_invalid),	  MACSEC_STAT(in_pkts_notvalid),    MACSEC_STAT(in_pkts_unusedsa),
	MACSEC_STAT(in_pkts_notusingsa),
};

/* Each row names the first of eight per-priority totals. */
const ethdev::xstat_field ovx_ixgbe_rxq_strings[IXGBE_NB_RXQ_PRIO_STATS] = {
	PF_STAT("mbuf_allocation_errors", rx_no_buffer),
	PF_STAT("dropped", rx_missed),
	PF_STAT("xon_packets", rx_prio_xon),
	PF_STAT("xoff_packets", rx_prio_xoff),
};

// As with the receive rows, each name stands for eight consecutive totals. The xon_to_xoff totals
// are added to only on controllers other than the 82598.
const ethdev::xstat_field ovx_ixgbe_txq_strings[IXGBE_NB_TXQ_PRIO_STATS] = {
	PF_STAT("xon_packets", tx_prio_xon),
	PF_STAT("xoff_packets", tx_prio_xoff),
	PF_STAT("xon_to_xoff_packets", tx_prio_xon_to_xoff),
};

const ethdev::xstat_field ovx_ixgbevf_stats_strings[1] = {
	OVX_XSTAT("rx_multicast_packets", ixgbevf_port_counters, vfmprc),
};

#undef PF_STAT
#undef MACSEC_STAT

/* ---- the register read ---- */

namespace {

/* The eight per-priority totals: missed frames and flow-control frames. */
void read_priority_counters(ixgbe_hw *hw, ixgbe_port_counters *c, bool is_82598, uint64_t *total_missed)
{
	// The sum takes the running total of each priority, not the new count. With 5 frames already
	// in a total and 2 in the register, the total becomes 7 and 7 goes into the sum.
	for (u32 i = 0; i < 8; i++) {
		c->rx_missed[i] += rd(hw, IXGBE_MPC(i));
		*total_missed += c->rx_missed[i];
		// The received pause frames sit in different registers on the 82598. The no-buffer counts
		// are read only there, and the XON-to-XOFF counts only on the others.
		if (is_82598) {
			c->rx_no_buffer[i] += rd(hw, IXGBE_RNBC(i));
			c->rx_prio_xon[i] += rd(hw, IXGBE_PXONRXC(i));
			c->rx_prio_xoff[i] += rd(hw, IXGBE_PXOFFRXC(i));
		} else {
			c->rx_prio_xon[i] += rd(hw, IXGBE_PXONRXCNT(i));
			c->rx_prio_xoff[i] += rd(hw, IXGBE_PXOFFRXCNT(i));
			c->tx_prio_xon_to_xoff[i] += rd(hw, IXGBE_PXON2OFFCNT(i));
		}
		c->tx_prio_xon[i] += rd(hw, IXGBE_PXONTXC(i));
		c->tx_prio_xoff[i] += rd(hw, IXGBE_PXOFFTXC(i));
	}
}

/* The sixteen queues' totals; the packets they counted in this read, for
 * the byte corrections when the received bytes still hold the CRC. */
uint64_t read_queue_counters(ixgbe_hw *hw, ixgbe_port_counters *c, bool crc_strip, uint64_t *total_qbrc,
			     uint64_t *total_qprc, uint64_t *total_qprdc)
{
	// Covers this read only, unlike total_qprc, which collects running totals. The CRC correction
	// of the port's bytes needs the new packets alone, because the byte register also holds only
	// new bytes.
	uint64_t delta_qprc = 0;
	for (u32 q = 0; q < 16; q++) {
		// Kept in a local because it is used three times: for the queue's total, for the delta and
		// for the CRC bytes.
		const uint64_t qprc = rd(hw, IXGBE_QPRC(q));
		c->q_rx_packets[q] += qprc;
		delta_qprc += qprc;
		c->q_tx_packets[q] += rd(hw, IXGBE_QPTC(q));
		c->q_rx_dropped[q] += rd(hw, IXGBE_QPRDC(q));
		uint64_t qbrc = rd36(hw, IXGBE_QBRC_L(q), IXGBE_QBRC_H(q));
		// With stripping off, the counted bytes include 4 CRC bytes per packet. Ten 64-byte frames
		// count as 640 bytes and are reported as 600, so the figure means the same in both modes.
		if (!crc_strip)
			qbrc -= qprc * ETHER_CRC_LEN;
		c->q_rx_bytes[q] += qbrc;
		c->q_tx_bytes[q] += rd36(hw, IXGBE_QBTC_L(q), IXGBE_QBTC_H(q));
		*total_qprc += c->q_rx_packets[q];
		*total_qbrc += c->q_rx_bytes[q];
		*total_qprdc += c->q_rx_dropped[q];
	}
	return delta_qprc;
}

/* Checksum errors, flow director matches, FCoE and MACsec. */
void read_offload_counters(ixgbe_hw *hw, ixgbe_port_counters *c, ixgbe_macsec_counters *mc, bool is_82598)
{
	c->rx_l3_l4_xsum_error += rd(hw, IXGBE_XEC);
	c->flow_director_matched_filters += rd(hw, IXGBE_FDIRMATCH);
	c->flow_director_missed_filters += rd(hw, IXGBE_FDIRMISS);
	c->rx_fcoe_crc_errors += rd(hw, IXGBE_FCOECRC);
	c->rx_fcoe_mbuf_allocation_errors += rd(hw, IXGBE_FCOELAST);
	// The FCoE drop, packet and byte registers are read only on controllers other than the 82598.
	// The CRC and allocation errors above are read on every type.
	if (!is_82598) {
		c->rx_fcoe_dropped += rd(hw, IXGBE_FCOERPDC);
		c->rx_fcoe_packets += rd(hw, IXGBE_FCOEPRC);
		c->tx_fcoe_packets += rd(hw, IXGBE_FCOEPTC);
		c->rx_fcoe_bytes += rd(hw, IXGBE_FCOEDWRC);
		c->tx_fcoe_bytes += rd(hw, IXGBE_FCOEDWTC);
	}

	// Starts at the first field and steps through the struct as an array. This relies on
	// out_pkts_untagged staying first and on all fields being uint64_t in the order of
	// MACSEC_REGS.
	uint64_t *m = &mc->out_pkts_untagged;
	for (size_t i = 0; i < sizeof(MACSEC_REGS) / sizeof(MACSEC_REGS[0]); i++) {
		m[i] += rd(hw, MACSEC_REGS[i].reg[0]);
		if (MACSEC_REGS[i].reg[1] != 0)
			m[i] += rd(hw, MACSEC_REGS[i].reg[1]);
	}
}

} // namespace

// The four sums must be zero on entry: two of them are copied into the record as the port's good
// and missed packets, so a leftover value would end up in the statistics. Every counter is read
// once per call and its value shared from there, since a second read would find only what arrived
// in between.
void ixgbe_read_stats_registers(ixgbe_hw *hw, ixgbe_port_counters *c, ixgbe_macsec_counters *mc,
				uint64_t *total_missed, uint64_t *total_qbrc, uint64_t *total_qprc,
				uint64_t *total_qprdc)
{
	const bool is_82598 = hw->mac.type == IXGBE_MAC_82598;
	// Read once so that the queue bytes and the port's bytes are corrected under the same setting
	// within one pass.
	const bool crc_strip = (rd(hw, IXGBE_HLREG0) & IXGBE_HLREG0_RXCRCSTRP) != 0;

	c->rx_crc_errors += rd(hw, IXGBE_CRCERRS);
	c->rx_illegal_byte_errors += rd(hw, IXGBE_ILLERRC);
	c->rx_error_bytes += rd(hw, IXGBE_ERRBC);
	c->rx_mac_short_packet_dropped += rd(hw, IXGBE_MSPDC);

	read_priority_counters(hw, c, is_82598, total_missed);
	const uint64_t delta_qprc = read_queue_counters(hw, c, crc_strip, total_qbrc, total_qprc, total_qprdc);

	c->mac_local_errors += rd(hw, IXGBE_MLFC);
	c->mac_remote_errors += rd(hw, IXGBE_MRFC);
	c->rx_length_errors += rd(hw, IXGBE_RLEC);
	// Assigned, not added: total_qprc is already the sum of the queues' running totals, and adding
	// it would count old packets again on every read.
	c->rx_good_packets = *total_qprc;

	uint64_t gorc, gotc, tor;
	// On the 82598 the byte counts are taken from the high register alone, and the link pause
	// frames received come from another pair of registers.
	if (is_82598) {
		gorc = rd(hw, IXGBE_GORCH);
		gotc = rd(hw, IXGBE_GOTCH);
		tor = rd(hw, IXGBE_TORH);
		c->rx_xon_packets += rd(hw, IXGBE_LXONRXC);
		c->rx_xoff_packets += rd(hw, IXGBE_LXOFFRXC);
	} else {
		gorc = rd36(hw, IXGBE_GORCL, IXGBE_GORCH);
		gotc = rd36(hw, IXGBE_GOTCL, IXGBE_GOTCH);
		tor = rd36(hw, IXGBE_TORL, IXGBE_TORH);
		c->rx_xon_packets += rd(hw, IXGBE_LXONRXCNT);
		c->rx_xoff_packets += rd(hw, IXGBE_LXOFFRXCNT);
	}
	// Uses the packets of this read only. If 10 packets arrived since the last one, 40 bytes come
	// off, however large the running totals are.
	if (!crc_strip)
		gorc -= delta_qprc * ETHER_CRC_LEN;
	c->rx_good_bytes += gorc;

	/* Link pause frames sent are counted as good, multicast and 64-byte
	 * frames by the MAC: they are taken off those totals. */
	const uint64_t lxon = rd(hw, IXGBE_LXONTXC);
	const uint64_t lxoff = rd(hw, IXGBE_LXOFFTXC);
	// Both counts are needed again for the good, 64-byte and multicast frames below. They have to
	// come from these locals, as the registers were cleared by the read.
	const uint64_t pause = lxon + lxoff;
	c->tx_xon_packets += lxon;
	c->tx_xoff_packets += lxoff;

	c->rx_size_64_packets += rd(hw, IXGBE_PRC64);
	c->rx_size_65_to_127_packets += rd(hw, IXGBE_PRC127);
	c->rx_size_128_to_255_packets += rd(hw, IXGBE_PRC255);
	c->rx_size_256_to_511_packets += rd(hw, IXGBE_PRC511);
	c->rx_size_512_to_1023_packets += rd(hw, IXGBE_PRC1023);
	c->rx_size_1024_to_max_packets += rd(hw, IXGBE_PRC1522);
	// Held because the 82598's multicast count includes broadcast frames, which are taken off
	// below. There, 12 counted multicast with 5 broadcast gives 7.
	const uint64_t bprc = rd(hw, IXGBE_BPRC);
	c->rx_broadcast_packets += bprc;
	uint64_t mprc = rd(hw, IXGBE_MPRC);
	if (is_82598)
		mprc -= bprc;
	c->rx_multicast_packets += mprc;
	/* The good bytes lose the check sequence of each good frame and the
	 * whole 64 bytes of each pause frame: a pause frame's 4 CRC bytes are
	 * in those 64, so it is not counted among the good frames for the
	 * first (or a port that sent only pause frames would go below 0). */
	const uint64_t gptc = rd(hw, IXGBE_GPTC) - pause;
	c->tx_good_packets += gptc;
	// For ten good 64-byte frames and two pause frames the registers show 768 bytes and 12 frames.
	// gptc is then 10, and 768 - 40 - 128 leaves 600 bytes, 60 for each good frame.
	c->tx_good_bytes += gotc - gptc * ETHER_CRC_LEN - pause * ETHER_MIN_LEN;

	c->rx_undersize_errors += rd(hw, IXGBE_RUC);
	c->rx_fragment_errors += rd(hw, IXGBE_RFC);
	c->rx_oversize_errors += rd(hw, IXGBE_ROC);
	c->rx_jabber_errors += rd(hw, IXGBE_RJC);
	c->rx_management_packets += rd(hw, IXGBE_MNGPRC);
	c->rx_management_dropped += rd(hw, IXGBE_MNGPDC);
	c->tx_management_packets += rd(hw, IXGBE_MNGPTC);
	// One read serves both the packet total and the CRC bytes taken off the byte total: 3 frames
	// of 64 bytes add 3 packets and 192 - 12 = 180 bytes.
	const uint64_t tpr = rd(hw, IXGBE_TPR);
	c->rx_total_packets += tpr;
	c->rx_total_bytes += tor - tpr * ETHER_CRC_LEN;
	c->tx_total_packets += rd(hw, IXGBE_TPT);
	c->tx_size_64_packets += rd(hw, IXGBE_PTC64) - pause;
	c->tx_size_65_to_127_packets += rd(hw, IXGBE_PTC127);
	c->tx_size_128_to_255_packets += rd(hw, IXGBE_PTC255);
	c->tx_size_256_to_511_packets += rd(hw, IXGBE_PTC511);
	c->tx_size_512_to_1023_packets += rd(hw, IXGBE_PTC1023);
	c->tx_size_1024_to_max_packets += rd(hw, IXGBE_PTC1522);
	c->tx_multicast_packets += rd(hw, IXGBE_MPTC) - pause;
	c->tx_broadcast_packets += rd(hw, IXGBE_BPTC);
	read_offload_counters(hw, c, mc, is_82598);
	/* No register feeds the port's missed total: it is the sum of the
	 * eight per-priority totals, as the basic statistics report it. */
	c->rx_total_missed_packets = *total_missed;
}


/* ---- basic statistics ---- */

int ixgbe_dev_stats_get(ovx_eth_dev *dev, ovx_eth_stats *stats)
{
	// Comes before the null check, so even a call that fails with -EINVAL moves the register
	// counts into the totals. Nothing is lost, and the next call reports them.
	const read_sums s = read_stats(dev);
	if (stats == nullptr)
		return -EINVAL;
	const ixgbe_port_counters *c = pf_counters(dev);
	stats->ipackets = s.rx_packets;
	stats->opackets = c->tx_good_packets;
	stats->ibytes = s.rx_bytes;
	stats->obytes = c->tx_good_bytes;
	// The index is a hardware counter, not a queue number. Which queues feed a counter is set by
	// ixgbe_dev_queue_stats_mapping_set, and several queues may share one.
	for (unsigned q = 0; q < OVX_ETHDEV_QUEUE_STAT_CNTRS; q++) {
		stats->q_ipackets[q] = c->q_rx_packets[q];
		stats->q_opackets[q] = c->q_tx_packets[q];
		stats->q_ibytes[q] = c->q_rx_bytes[q];
		stats->q_obytes[q] = c->q_tx_bytes[q];
		stats->q_errors[q] = c->q_rx_dropped[q];
	}
	stats->imissed = s.missed;
	// Missed packets are left out because imissed carries them, and the queues' drops appear only
	// in q_errors. Checksum errors are not included either and are seen only in the extended
	// statistics.
	stats->ierrors = c->rx_crc_errors + c->rx_mac_short_packet_dropped + c->rx_length_errors +
			 c->rx_undersize_errors + c->rx_oversize_errors + c->rx_illegal_byte_errors +
			 c->rx_error_bytes + c->rx_fragment_errors + c->rx_fcoe_crc_errors +
			 c->rx_fcoe_mbuf_allocation_errors;
	// These errors are counted in software on the receive queues, not by a register, so they are
	// added separately from the record.
	stats->ierrors += ethdev::rx_queue_sum(dev, &ixgbe_rx_queue::rx_errors);
	stats->oerrors = 0;
	return 0;
}

// The read comes first to empty the clear-on-read registers. Without it, frames counted before the
// reset would show up in the first read after it. MACsec totals are brought up to date by that
// read but not cleared here.
void ixgbe_dev_stats_reset(ovx_eth_dev *dev)
{
	(void)read_stats(dev);
	memset(pf_counters(dev), 0, sizeof(ixgbe_port_counters));
	(void)ethdev::rx_queue_sum(dev, &ixgbe_rx_queue::rx_errors, true);
}

// The order matters: the basic reset's register read also adds to the MACsec totals, so they can
// be cleared only after it. Swapped, counts from before the reset would reappear.
void ixgbe_dev_xstats_reset(ovx_eth_dev *dev)
{
	ixgbe_dev_stats_reset(dev);
	memset(&adapter_of(dev)->macsec_counters, 0, sizeof(ixgbe_macsec_counters));
}

/* ---- extended statistics ---- */

namespace {

/* All extended statistics' values, in id order. */
void xstats_all(ovx_eth_dev *dev, uint64_t *v)
{
	// Only copies totals out, so callers do the register read first. It writes all IXGBE_NB_XSTATS
	// values unchecked, and v must have room for them.
	const ixgbe_port_counters *c = pf_counters(dev);
	const ixgbe_macsec_counters *mc = &adapter_of(dev)->macsec_counters;
	unsigned k = 0;
	for (const auto &f : ovx_ixgbe_stats_strings)
		v[k++] = ethdev::xstat_value(f, c);
	for (const auto &f : ovx_ixgbe_macsec_strings)
		v[k++] = ethdev::xstat_value(f, mc);
	// One row becomes eight values by moving the offset 8 bytes per priority. Row "dropped" at
	// priority 3 reads 24 bytes past rx_missed[0] and gets id 77 + 8 + 3 = 88.
	for (const auto &f : ovx_ixgbe_rxq_strings)
		for (unsigned p = 0; p < 8; p++)
			v[k++] = ethdev::xstat_value({f.name, uint32_t(f.offset + p * sizeof(uint64_t)), 8}, c);
	for (const auto &f : ovx_ixgbe_txq_strings)
		for (unsigned p = 0; p < 8; p++)
			v[k++] = ethdev::xstat_value({f.name, uint32_t(f.offset + p * sizeof(uint64_t)), 8}, c);
}

// Must walk the tables in exactly the order of xstats_all, since an id is nothing but the position
// in that walk. A change to one loop needs the same change in the other.
void names_all(ovx_eth_xstat_name *names)
{
	unsigned k = 0;
	for (const auto &f : ovx_ixgbe_stats_strings)
		ethdev::xstat_name_copy(&names[k++], f.name);
	for (const auto &f : ovx_ixgbe_macsec_strings)
		ethdev::xstat_name_copy(&names[k++], f.name);
	for (const auto &f : ovx_ixgbe_rxq_strings)
		for (unsigned p = 0; p < 8; p++) {
			// Clears the whole field first, because snprintf writes nothing after the terminator
			// and the rest of the caller's buffer would keep its old bytes.
			memset(names[k].name, 0, sizeof(names[k].name));
			// The k++ takes effect once per name, as sizeof does not evaluate its operand and
			// names[0] avoids the index. Id 88 becomes "rx_priority3_dropped"; a longer text would
			// be cut to the field's size.
			snprintf(names[k++].name, sizeof(names[0].name), "rx_priority%u_%s", p, f.name);
		}
	for (const auto &f : ovx_ixgbe_txq_strings)
		for (unsigned p = 0; p < 8; p++) {
			memset(names[k].name, 0, sizeof(names[k].name));
			snprintf(names[k++].name, sizeof(names[0].name), "tx_priority%u_%s", p, f.name);
		}
}

} // namespace

int ixgbe_dev_xstats_get(ovx_eth_dev *dev, ovx_eth_xstat *xstats, unsigned n)
{
	// Too small an array gets the needed count, 133, with no register read and nothing written. A
	// caller can ask with n = 0, allocate, and call again.
	if (n < IXGBE_NB_XSTATS)
		return int(IXGBE_NB_XSTATS);
	(void)read_stats(dev);
	// The totals have been brought up to date by now, but with nowhere to put them the call
	// reports 0 values.
	if (xstats == nullptr)
		return 0;
	uint64_t v[IXGBE_NB_XSTATS];
	xstats_all(dev, v);
	for (unsigned i = 0; i < IXGBE_NB_XSTATS; i++) {
		xstats[i].id = i;
		xstats[i].value = v[i];
	}
	return int(IXGBE_NB_XSTATS);
}

int ixgbe_dev_xstats_get_names(ovx_eth_dev *, ovx_eth_xstat_name *names, unsigned)
{
	// With no array the call just tells the caller how many names there are.
	if (names != nullptr)
		names_all(names);
	return int(IXGBE_NB_XSTATS);
}

int ixgbe_dev_xstats_get_by_id(ovx_eth_dev *dev, const uint64_t *ids, uint64_t *values, unsigned n)
{
	// Without ids the call means every statistic in id order, following the same size and null
	// rules as ixgbe_dev_xstats_get.
	if (ids == nullptr) {
		if (n < IXGBE_NB_XSTATS)
			return int(IXGBE_NB_XSTATS);
		(void)read_stats(dev);
		if (values == nullptr)
			return 0;
		xstats_all(dev, values);
		return int(IXGBE_NB_XSTATS);
	}
	// Takes the full set through the branch above, which also does the register read. All
	// requested values therefore come from one read, whatever the order or repetition of the ids.
	uint64_t all[IXGBE_NB_XSTATS];
	(void)ixgbe_dev_xstats_get_by_id(dev, nullptr, all, IXGBE_NB_XSTATS);
	for (unsigned i = 0; i < n; i++) {
		// Ids are checked as they are reached, so on failure the values before the bad id have
		// already been written.
		if (ids[i] >= IXGBE_NB_XSTATS) {
			PMD_NAMED_LOG(ERR, "ixgbe_dev_xstats_get_by_id", "id value isn't valid\n");
			return -1;
		}
		values[i] = all[ids[i]];
	}
	return int(n);
}

int ixgbe_dev_xstats_get_names_by_id(ovx_eth_dev *dev, ovx_eth_xstat_name *names, const uint64_t *ids, unsigned n)
{
	// Names are fixed by the tables, so no register is read on either path.
	if (ids == nullptr)
		return ixgbe_dev_xstats_get_names(dev, names, n);
	ovx_eth_xstat_name all[IXGBE_NB_XSTATS];
	names_all(all);
	for (unsigned i = 0; i < n; i++) {
		// As with the values, a bad id ends the call with -1 after the earlier names have been
		// copied.
		if (ids[i] >= IXGBE_NB_XSTATS) {
			PMD_NAMED_LOG(ERR, "ixgbe_dev_xstats_get_names_by_id", "id value isn't valid\n");
			return -1;
		}
		names[i] = all[ids[i]];
	}
	return int(n);
}

/* ---- queue statistics mapping ---- */

int ixgbe_dev_queue_stats_mapping_set(ovx_eth_dev *dev, uint16_t queue_id, uint8_t stat_idx, uint8_t is_rx)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	const ixgbe_mac_type t = hw->mac.type;
	// Only the listed types are served; an 82598 gets -ENOSYS before any state is changed.
	if (t != IXGBE_MAC_82599 && t != IXGBE_MAC_X540 && t != IXGBE_MAC_X550 && t != IXGBE_MAC_X550EM_X &&
	    t != IXGBE_MAC_X550EM_A)
		return -ENOSYS;
	const char *dir = is_rx ? "RX" : "TX";
	PMD_INIT_LOG(DEBUG, "Setting port %d, %s queue_id %d to stat index %d\n", dev->data->port_id, dir, queue_id,
		     stat_idx);
	// Each mapping register serves four queues with one byte each. Queue 6 is in register 1 at
	// shift 16, so stat index 3 puts 0x30000 there and leaves the other three queues alone.
	const uint32_t n = queue_id / 4;
	if (n >= IXGBE_NB_STAT_MAPPING_REGS) {
		PMD_INIT_LOG(ERR, "Nb of stat mapping registers exceeded\n");
		return -EIO;
	}
	const uint32_t shift = 8 * (queue_id % 4);
	// The adapter keeps a copy of every mapping register. The new word is built from that copy and
	// written whole, so the register is never read back and the copy must stay in step with it.
	uint32_t *word = is_rx ? &ad->qstat_map.rx_map[n] : &ad->qstat_map.tx_map[n];
	*word = (*word & ~(0xFu << shift)) | (uint32_t(stat_idx & 0xF) << shift);
	PMD_INIT_LOG(DEBUG, "Set port %d, %s queue_id %d to stat index %d\n", dev->data->port_id, dir, queue_id,
		     stat_idx);
	PMD_INIT_LOG(DEBUG, "%s[%d] = 0x%08x\n", is_rx ? "RQSMR" : "TQSM", n, *word);
	if (is_rx) {
		PMD_INIT_LOG(DEBUG, "Write 0x%x to RX IXGBE stat mapping reg:%d\n", *word, n);
		IXGBE_WRITE_REG(hw, IXGBE_RQSMR(n), *word);
	} else {
		PMD_INIT_LOG(DEBUG, "Write 0x%x to TX IXGBE stat mapping reg:%d\n", *word, n);
		IXGBE_WRITE_REG(hw, IXGBE_TQSM(n), *word);
	}
	return 0;
}

/* ---- the virtual function ---- */

void ixgbevf_update_stats(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	ixgbevf_port_counters *c = &adapter_of(dev)->counters.vf;
	// The cast takes the difference modulo 2^32, which survives a wrap: from 0xFFFFFFF0 to 0x10
	// adds 32. This holds only while the counter grows by less than 2^32 between two updates, so
	// updates must come often enough.
	const auto update32 = [hw](u32 reg, uint64_t *last, uint64_t *total) {
		const uint64_t v = rd(hw, reg);
		*total += uint32_t(v - *last);
		*last = v;
	};
	// Same idea at 36 bits, where no integer type does the cut. From 0xFFFFFFFF0 to 0x10 the
	// masked difference is 32; unmasked, the 64-bit subtraction would add a huge number.
	const auto update36 = [hw](u32 lo, u32 hi, uint64_t *last, uint64_t *total) {
		const uint64_t v = rd36(hw, lo, hi);
		*total += (v - *last) & COUNTER36;
		*last = v;
	};
	update32(IXGBE_VFGPRC, &c->last_vfgprc, &c->vfgprc);
	update36(IXGBE_VFGORC_LSB, IXGBE_VFGORC_MSB, &c->last_vfgorc, &c->vfgorc);
	update32(IXGBE_VFGPTC, &c->last_vfgptc, &c->vfgptc);
	update36(IXGBE_VFGOTC_LSB, IXGBE_VFGOTC_MSB, &c->last_vfgotc, &c->vfgotc);
	update32(IXGBE_VFMPRC, &c->last_vfmprc, &c->vfmprc);
}

int ixgbevf_dev_stats_get(ovx_eth_dev *dev, ovx_eth_stats *stats)
{
	// As for the physical function, the totals are updated even when the call then fails for a
	// null stats.
	ixgbevf_update_stats(dev);
	if (stats == nullptr)
		return -EINVAL;
	const ixgbevf_port_counters *c = &adapter_of(dev)->counters.vf;
	// Only these four fields are filled in; the others keep whatever the caller put there.
	stats->ipackets = c->vfgprc;
	stats->opackets = c->vfgptc;
	stats->ibytes = c->vfgorc;
	stats->obytes = c->vfgotc;
	return 0;
}

void ixgbevf_dev_stats_reset(ovx_eth_dev *dev)
{
	// Moves the last_ values up to the registers as they stand now. Those values are kept, because
	// the registers do not restart: clearing them too would make the next update add the entire
	// register contents again.
	ixgbevf_update_stats(dev);
	ixgbevf_port_counters *c = &adapter_of(dev)->counters.vf;
	c->vfgprc = 0;
	c->vfgptc = 0;
	c->vfgorc = 0;
	c->vfgotc = 0;
}

int ixgbevf_dev_xstats_get(ovx_eth_dev *dev, ovx_eth_xstat *xstats, unsigned n)
{
	// One slot is enough for the single statistic. With n = 0 the call returns the needed count
	// and reads nothing.
	if (n == 0)
		return 1;
	ixgbevf_update_stats(dev);
	if (xstats == nullptr)
		return 0;
	ethdev::xstats_values(ovx_ixgbevf_stats_strings, &adapter_of(dev)->counters.vf, xstats);
	return 1;
}

int ixgbevf_dev_xstats_get_names(ovx_eth_dev *, ovx_eth_xstat_name *names, unsigned limit)
{
	if (names != nullptr) {
		// Unlike the physical function's version, a non-null array of size 0 is refused with
		// -ENOMEM. A null array just yields the count, 1.
		if (limit == 0)
			return -ENOMEM;
		ethdev::xstats_names(ovx_ixgbevf_stats_strings, names);
	}
	return 1;
}

} // namespace ovx::ixgbe
