/*
 * The PF port's statistics. The controller's counters run free and are
 * never cleared: each statistic is the counter's advance since the last
 * reset, whose value then is kept as the offset, with 48-bit and 32-bit
 * wrap-around. Three sets are read: the port's (GLPRT, by port number),
 * the port's internal switch (GLV by port number) and the main VSI (GLV by
 * its statistics index). Every call reads them all again; the control
 * thread alone calls in, so the records need no lock.
 */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "i40e_ethdev.h"
#include "i40e_register.h"
#include "i40e_rxtx.h"
#include "ovx_ethdev_driver_kit.h"

namespace ovx::i40e {

namespace {

// The low 48 bits set, 0xFFFFFFFFFFFF: the width of the wide counters. stat_update_48 does its
// subtraction in 64 bits and cuts the result back to this width.
constexpr uint64_t MASK48 = (uint64_t(1) << 48) - 1;

/* The counter's advance since the offset; the first read after a reset
 * makes the value the offset. */
void stat_update_48(i40e_hw *hw, uint32_t lo, bool loaded, uint64_t *offset, uint64_t *stat)
{
	// A wide counter spans two registers: the low 32 bits at `lo`, the high part at `lo + 4`, of
	// which 16 bits are kept. Callers therefore pass the address of the low half.
	const uint64_t v = uint64_t(rd32(hw, lo)) | (uint64_t(rd32(hw, lo + 4) & 0xFFFF) << 32);
	// With `loaded` false the offset becomes the value just read, so the statistic comes out 0.
	// Otherwise the masked subtraction covers a wrap: offset 0xFFFFFFFFFFF0 and value 0x10 give
	// 0x20. The statistic is overwritten on each call, not added to, so callers may correct it
	// afterwards without the correction piling up.
	if (!loaded)
		*offset = v;
	*stat = (v - *offset) & MASK48;
}

// The 32-bit counterpart of stat_update_48, for counters held in one register. The offset and the
// statistic are still 64-bit fields.
void stat_update_32(i40e_hw *hw, uint32_t reg, bool loaded, uint64_t *offset, uint64_t *stat)
{
	const uint64_t v = rd32(hw, reg);
	// A value below the offset means the counter has wrapped, so 2^32 is added before subtracting:
	// offset 0xFFFFFFF0 and value 5 give 21. The first read after a reset takes the equal case and
	// gives 0.
	if (!loaded)
		*offset = v;
	*stat = v >= *offset ? v - *offset : v + (uint64_t(1) << 32) - *offset;
}

/* A counter below zero after the subtractions reads 0. */
uint64_t floor0(uint64_t a, uint64_t b)
{
	// The operands are unsigned, so a plain a - b with b the larger would turn into a huge number.
	// The counters are read one after another while traffic runs, so a part can briefly exceed its
	// whole: floor0(5, 7) is 0.
	return a > b ? a - b : 0;
}

/* The flow director counts its sideband matches at twice the PF id. */
uint32_t fdir_match_counter_index(const i40e_hw *hw)
{
	// PF 0 reads counter 0, PF 1 counter 2, PF 3 counter 6. The index goes by PF and not by port,
	// unlike the other port statistics.
	return uint32_t(hw->pf_id) * 2;
}

// Takes the main VSI's counter index out of its property bytes, low byte first: 0x34 followed by
// 0x12 gives 0x1234. The shift binds tighter than the OR, so no parentheses are needed.
uint16_t vsi_stat_index(const i40e_vsi *vsi)
{
	return uint16_t(vsi->info[I40E_VSI_PROP_STAT_COUNTER_IDX] | vsi->info[I40E_VSI_PROP_STAT_COUNTER_IDX + 1] << 8);
}

// Relies on the device's private data being the i40e_adapter, which holds the PF record by value.
// The cast is unchecked.
i40e_pf *pf_of_dev(ovx_eth_dev *dev)
{
	return &static_cast<i40e_adapter *>(dev->data->dev_private)->pf;
}


/* ---- extended statistics ---- */

struct xstats_name_off {
	// A full statistic name in the first two tables, but just the part after the priority number
	// in the per-priority ones. An initialiser too long for the array does not compile.
	char name[OVX_ETH_XSTATS_NAME_SIZE];
	// Byte position from the start of i40e_port_stat_set, the base field_at adds it to.
	size_t offset;
};

// The Ethernet counters sit in the `eth` member of the port record, so the two offsets are added.
// Every table can then be read from the same base pointer.
#define ETH_STAT(name, field) {name, offsetof(i40e_port_stat_set, eth) + offsetof(i40e_eth_stat_set, field)}
// Row order is part of the interface: for_each_xstat numbers the entries as it meets them, so
// these nine get ids 0 to 8. Inserting or moving a row shifts the ids after it.
const xstats_name_off eth_strings[] = {
	ETH_STAT("rx_unicast_packets", rx_unicast),
	ETH_STAT("rx_multicast_packets", rx_multicast),
	ETH_STAT("rx_broadcast_packets", rx_broadcast),
	ETH_STAT("rx_dropped", rx_discards),
	ETH_STAT("rx_unknown_protocol_packets", rx_unknown_protocol),
	ETH_STAT("tx_unicast_packets", tx_unicast),
	ETH_STAT("tx_multicast_packets", tx_multicast),
	ETH_STAT("tx_broadcast_packets", tx_broadcast),
	ETH_STAT("tx_dropped", tx_discards),
};
#undef ETH_STAT

// For fields that lie directly in the port record, and for the first element of its per-priority
// arrays.
#define PORT_STAT(name, field) {name, offsetof(i40e_port_stat_set, field)}
// These 36 rows take ids 9 to 44, right after the Ethernet ones.
const xstats_name_off port_strings[] = {
	PORT_STAT("tx_link_down_dropped", tx_dropped_link_down),
	PORT_STAT("rx_crc_errors", crc_errors),
	PORT_STAT("rx_illegal_byte_errors", illegal_bytes),
	PORT_STAT("rx_error_bytes", error_bytes),
	PORT_STAT("mac_local_errors", mac_local_faults),
	PORT_STAT("mac_remote_errors", mac_remote_faults),
	PORT_STAT("rx_length_errors", rx_length_errors),
	PORT_STAT("tx_xon_packets", link_xon_tx),
	PORT_STAT("rx_xon_packets", link_xon_rx),
	PORT_STAT("tx_xoff_packets", link_xoff_tx),
	PORT_STAT("rx_xoff_packets", link_xoff_rx),
	PORT_STAT("rx_size_64_packets", rx_size_64),
	PORT_STAT("rx_size_65_to_127_packets", rx_size_127),
	PORT_STAT("rx_size_128_to_255_packets", rx_size_255),
	PORT_STAT("rx_size_256_to_511_packets", rx_size_511),
	PORT_STAT("rx_size_512_to_1023_packets", rx_size_1023),
	PORT_STAT("rx_size_1024_to_1522_packets", rx_size_1522),
	PORT_STAT("rx_size_1523_to_max_packets", rx_size_big),
	PORT_STAT("rx_undersized_errors", rx_undersize),
	PORT_STAT("rx_oversize_errors", rx_oversize),
	PORT_STAT("rx_mac_short_dropped", mac_short_packet_dropped),
	PORT_STAT("rx_fragmented_errors", rx_fragments),
	PORT_STAT("rx_jabber_errors", rx_jabber),
	PORT_STAT("tx_size_64_packets", tx_size_64),
	PORT_STAT("tx_size_65_to_127_packets", tx_size_127),
	PORT_STAT("tx_size_128_to_255_packets", tx_size_255),
	PORT_STAT("tx_size_256_to_511_packets", tx_size_511),
	PORT_STAT("tx_size_512_to_1023_packets", tx_size_1023),
	PORT_STAT("tx_size_1024_to_1522_packets", tx_size_1522),
	PORT_STAT("tx_size_1523_to_max_packets", tx_size_big),
	PORT_STAT("rx_flow_director_atr_match_packets", fd_atr_match),
	PORT_STAT("rx_flow_director_sb_match_packets", fd_sb_match),
	PORT_STAT("tx_low_power_idle_status", tx_lpi_status),
	PORT_STAT("rx_low_power_idle_status", rx_lpi_status),
	PORT_STAT("tx_low_power_idle_count", tx_lpi_count),
	PORT_STAT("rx_low_power_idle_count", rx_lpi_count),
};

/* The per-priority arrays: the first entry's position (8 follow, 8 bytes apart). */
const xstats_name_off rxq_prio_strings[] = {
	PORT_STAT("xon_packets", priority_xon_rx),
	PORT_STAT("xoff_packets", priority_xoff_rx),
};
// Ids 61 to 84, after the receive priorities at 45 to 60. Each row yields eight entries,
// priorities 0 to 7, before the next row starts: tx_priority3_xoff_packets is 61 + 8 + 3 = 72.
const xstats_name_off txq_prio_strings[] = {
	PORT_STAT("xon_packets", priority_xon_tx),
	PORT_STAT("xoff_packets", priority_xoff_tx),
	PORT_STAT("xon_to_xoff_packets", priority_xon_2_xoff),
};
#undef PORT_STAT

constexpr unsigned NB_ETH = sizeof(eth_strings) / sizeof(eth_strings[0]);
constexpr unsigned NB_PORT = sizeof(port_strings) / sizeof(port_strings[0]);
constexpr unsigned NB_RX_PRIO = sizeof(rxq_prio_strings) / sizeof(rxq_prio_strings[0]);
constexpr unsigned NB_TX_PRIO = sizeof(txq_prio_strings) / sizeof(txq_prio_strings[0]);
// 9 + 36 + 8 * (2 + 3) = 85. The get calls compare the caller's array size with I40E_NB_XSTATS and
// then write one element per visited entry, so a table grown without the constant would write past
// the array. This check stops such a build.
static_assert(NB_ETH + NB_PORT + 8 * (NB_RX_PRIO + NB_TX_PRIO) == I40E_NB_XSTATS);

/* The field at `offset` of the port record; the status words are 32-bit. */
uint64_t field_at(const i40e_port_stat_set &ns, size_t offset)
{
	const auto *p = reinterpret_cast<const uint8_t *>(&ns) + offset;
	// A 32-bit field has to be named here before a table may point at it; otherwise eight bytes
	// would be read and its neighbour's bytes mixed into the value.
	const bool narrow = offset == offsetof(i40e_port_stat_set, fd_atr_status) ||
			    offset == offsetof(i40e_port_stat_set, fd_sb_status) ||
			    offset == offsetof(i40e_port_stat_set, tx_lpi_status) ||
			    offset == offsetof(i40e_port_stat_set, rx_lpi_status);
	if (narrow) {
		uint32_t v;
		// Copying the bytes avoids reading the record through a pointer of another type.
		memcpy(&v, p, sizeof(v));
		return v;
	}
	uint64_t v;
	memcpy(&v, p, sizeof(v));
	return v;
}

/* Visits the 85 entries in id order with their name pieces and value position. */
template <typename Fn> void for_each_xstat(Fn &&fn)
{
	// The single counter running through all four tables fixes the ids. The values, the names and
	// the log all come through this visitor, so id n means the same statistic in each of them.
	unsigned id = 0;
	// A null suffix marks a complete name; format_name tells the two kinds apart by it.
	for (const auto &e : eth_strings)
		fn(id++, e.name, nullptr, 0u, e.offset);
	for (const auto &e : port_strings)
		fn(id++, e.name, nullptr, 0u, e.offset);
	// The string handed over here is a format, and the table's name is its suffix. The value
	// position moves on by one 64-bit element per priority, so the arrays must hold uint64_t.
	for (const auto &e : rxq_prio_strings)
		for (unsigned p = 0; p < 8; p++)
			fn(id++, "rx_priority%u_%s", e.name, p, e.offset + p * sizeof(uint64_t));
	for (const auto &e : txq_prio_strings)
		for (unsigned p = 0; p < 8; p++)
			fn(id++, "tx_priority%u_%s", e.name, p, e.offset + p * sizeof(uint64_t));
}

/* The entry's name: `fmt` itself, or the priority name it formats. */
void format_name(char (&out)[OVX_ETH_XSTATS_NAME_SIZE], const char *fmt, const char *suffix, unsigned prio)
{
	// A complete name goes through "%s" and is never taken as a format itself. A priority name is
	// built from the number and the suffix: 3 and "xoff_packets" give rx_priority3_xoff_packets.
	// snprintf cuts a name that is too long and still terminates it; on an error the name becomes
	// empty.
	const int n = suffix == nullptr ? snprintf(out, sizeof(out), "%s", fmt)
					: snprintf(out, sizeof(out), fmt, prio, suffix);
	if (n < 0)
		out[0] = '\0';
}

// Logs the record as it stands without reading registers, so the caller refreshes it first.
void log_pf_stats(const i40e_port_stat_set &ns)
{
	PMD_DRV_LOG(DEBUG, "***************** PF stats start *******************\n");
	for_each_xstat([&](unsigned, const char *fmt, const char *suffix, unsigned prio, size_t off) {
		char name[OVX_ETH_XSTATS_NAME_SIZE];
		format_name(name, fmt, suffix, prio);
		PMD_DRV_LOG(DEBUG, "%s: %lu\n", name, (unsigned long)field_at(ns, off));
	});
	// The byte totals have no row in the extended tables, so they are logged separately.
	PMD_DRV_LOG(DEBUG, "rx_bytes: %lu\n", (unsigned long)ns.eth.rx_bytes);
	PMD_DRV_LOG(DEBUG, "tx_bytes: %lu\n", (unsigned long)ns.eth.tx_bytes);
	PMD_DRV_LOG(DEBUG, "***************** PF stats end ********************\n");
}

} // namespace

// Refreshes one VSI's statistics from the counters its statistics index selects. The VSI has its
// own offsets and its own offset_loaded flag, apart from the port's, so a reset has to clear both
// flags. It is called at the end of each port read for the main VSI.
void i40e_update_vsi_stats(i40e_vsi *vsi)
{
	i40e_hw *hw = hw_of(vsi);
	i40e_eth_stat_set *oes = &vsi->eth_stats_offset;
	i40e_eth_stat_set *nes = &vsi->eth_stats;
	const uint16_t idx = vsi_stat_index(vsi);
	// One copy of the flag serves the whole pass, so either every counter below takes a new offset
	// or none does.
	const bool loaded = vsi->offset_loaded;

	// The octets are read first but corrected only after the three packet counts, because the
	// correction needs those counts from this same pass. Ten frames counted as 640 octets are
	// reported as 600 bytes.
	stat_update_48(hw, I40E_GLV_GORCL(idx), loaded, &oes->rx_bytes, &nes->rx_bytes);
	stat_update_48(hw, I40E_GLV_UPRCL(idx), loaded, &oes->rx_unicast, &nes->rx_unicast);
	stat_update_48(hw, I40E_GLV_MPRCL(idx), loaded, &oes->rx_multicast, &nes->rx_multicast);
	stat_update_48(hw, I40E_GLV_BPRCL(idx), loaded, &oes->rx_broadcast, &nes->rx_broadcast);
	/* The octets include each frame's check sequence. */
	nes->rx_bytes = floor0(nes->rx_bytes, 4 * (nes->rx_unicast + nes->rx_multicast + nes->rx_broadcast));
	// These two counters are one register wide. The 48-bit helper would take bits of the following
	// register as their upper part.
	stat_update_32(hw, I40E_GLV_RDPC(idx), loaded, &oes->rx_discards, &nes->rx_discards);
	stat_update_32(hw, I40E_GLV_RUPP(idx), loaded, &oes->rx_unknown_protocol, &nes->rx_unknown_protocol);
	stat_update_48(hw, I40E_GLV_GOTCL(idx), loaded, &oes->tx_bytes, &nes->tx_bytes);
	stat_update_48(hw, I40E_GLV_UPTCL(idx), loaded, &oes->tx_unicast, &nes->tx_unicast);
	stat_update_48(hw, I40E_GLV_MPTCL(idx), loaded, &oes->tx_multicast, &nes->tx_multicast);
	stat_update_48(hw, I40E_GLV_BPTCL(idx), loaded, &oes->tx_broadcast, &nes->tx_broadcast);
	/* The transmit-error counters are 32-bit, 4 bytes apart. */
	stat_update_32(hw, I40E_GLV_TEPC(idx), loaded, &oes->tx_errors, &nes->tx_errors);
	// Set once the counters above have their offsets; from the next call on they are measured
	// against them.
	vsi->offset_loaded = true;

	const unsigned id = vsi->vsi_id;
	PMD_DRV_LOG(DEBUG, "***************** VSI[%u] stats start *******************\n", id);
	PMD_DRV_LOG(DEBUG, "rx_bytes:            %lu\n", (unsigned long)nes->rx_bytes);
	PMD_DRV_LOG(DEBUG, "rx_unicast:          %lu\n", (unsigned long)nes->rx_unicast);
	PMD_DRV_LOG(DEBUG, "rx_multicast:        %lu\n", (unsigned long)nes->rx_multicast);
	PMD_DRV_LOG(DEBUG, "rx_broadcast:        %lu\n", (unsigned long)nes->rx_broadcast);
	PMD_DRV_LOG(DEBUG, "rx_discards:         %lu\n", (unsigned long)nes->rx_discards);
	PMD_DRV_LOG(DEBUG, "rx_unknown_protocol: %lu\n", (unsigned long)nes->rx_unknown_protocol);
	PMD_DRV_LOG(DEBUG, "tx_bytes:            %lu\n", (unsigned long)nes->tx_bytes);
	PMD_DRV_LOG(DEBUG, "tx_unicast:          %lu\n", (unsigned long)nes->tx_unicast);
	PMD_DRV_LOG(DEBUG, "tx_multicast:        %lu\n", (unsigned long)nes->tx_multicast);
	PMD_DRV_LOG(DEBUG, "tx_broadcast:        %lu\n", (unsigned long)nes->tx_broadcast);
	PMD_DRV_LOG(DEBUG, "tx_discards:         %lu\n", (unsigned long)nes->tx_discards);
	PMD_DRV_LOG(DEBUG, "tx_errors:           %lu\n", (unsigned long)nes->tx_errors);
	PMD_DRV_LOG(DEBUG, "***************** VSI[%u] stats end *******************\n", id);
}

// Refreshes the port record in a fixed order: the internal switch's counters, then the port's,
// from which the internal share is subtracted, then the error, pause, size and flow-director
// counters, and last the main VSI. Offsets belong to the raw counters, so the subtractions touch
// the results alone and start afresh on each call.
void i40e_read_stats_registers(i40e_pf *pf, i40e_hw *hw)
{
	const unsigned port = hw->port;
	// Covers the port's and the internal switch's offsets together; the main VSI goes by its own
	// flag.
	const bool loaded = pf->offset_loaded;
	i40e_port_stat_set *ns = &pf->stats, *os = &pf->stats_offset;
	i40e_eth_stat_set *nes = &ns->eth, *oes = &os->eth;
	i40e_eth_stat_set *ins = &pf->internal_stats, *ios = &pf->internal_stats_offset;

	/* The internal switch's share, counted again in the port's. */
	stat_update_48(hw, I40E_GLV_GORCL(port), loaded, &ios->rx_bytes, &ins->rx_bytes);
	stat_update_48(hw, I40E_GLV_UPRCL(port), loaded, &ios->rx_unicast, &ins->rx_unicast);
	stat_update_48(hw, I40E_GLV_MPRCL(port), loaded, &ios->rx_multicast, &ins->rx_multicast);
	stat_update_48(hw, I40E_GLV_BPRCL(port), loaded, &ios->rx_broadcast, &ins->rx_broadcast);
	stat_update_48(hw, I40E_GLV_GOTCL(port), loaded, &ios->tx_bytes, &ins->tx_bytes);
	stat_update_48(hw, I40E_GLV_UPTCL(port), loaded, &ios->tx_unicast, &ins->tx_unicast);
	stat_update_48(hw, I40E_GLV_MPTCL(port), loaded, &ios->tx_multicast, &ins->tx_multicast);
	stat_update_48(hw, I40E_GLV_BPTCL(port), loaded, &ios->tx_broadcast, &ins->tx_broadcast);
	// The check sequences come off the internal octets here, so that the port's octets, corrected
	// in the same way below, are reduced by a like quantity.
	ins->rx_bytes = floor0(ins->rx_bytes, 4 * (ins->rx_unicast + ins->rx_multicast + ins->rx_broadcast));

	stat_update_48(hw, I40E_GLPRT_GORCL(port), loaded, &oes->rx_bytes, &nes->rx_bytes);
	stat_update_48(hw, I40E_GLPRT_UPRCL(port), loaded, &oes->rx_unicast, &nes->rx_unicast);
	stat_update_48(hw, I40E_GLPRT_MPRCL(port), loaded, &oes->rx_multicast, &nes->rx_multicast);
	stat_update_48(hw, I40E_GLPRT_BPRCL(port), loaded, &oes->rx_broadcast, &nes->rx_broadcast);
	// Must run before the packet counts are reduced, since the port's octets still include the
	// internal frames' check sequences. With 10 port frames of 64 octets, 4 of them internal: 640
	// - 40 = 600, less the internal 256 - 16 = 240, leaves 360 bytes, which is 6 frames of 60.
	nes->rx_bytes = floor0(floor0(nes->rx_bytes, 4 * (nes->rx_unicast + nes->rx_multicast + nes->rx_broadcast)),
			       ins->rx_bytes);
	// From here on the counts exclude the internal switch's traffic.
	nes->rx_unicast = floor0(nes->rx_unicast, ins->rx_unicast);
	nes->rx_multicast = floor0(nes->rx_multicast, ins->rx_multicast);
	nes->rx_broadcast = floor0(nes->rx_broadcast, ins->rx_broadcast);

	stat_update_32(hw, I40E_GLPRT_RDPC(port), loaded, &oes->rx_discards, &nes->rx_discards);
	stat_update_32(hw, I40E_GLPRT_RUPP(port), loaded, &oes->rx_unknown_protocol, &nes->rx_unknown_protocol);
	stat_update_48(hw, I40E_GLPRT_GOTCL(port), loaded, &oes->tx_bytes, &nes->tx_bytes);
	stat_update_48(hw, I40E_GLPRT_UPTCL(port), loaded, &oes->tx_unicast, &nes->tx_unicast);
	stat_update_48(hw, I40E_GLPRT_MPTCL(port), loaded, &oes->tx_multicast, &nes->tx_multicast);
	stat_update_48(hw, I40E_GLPRT_BPTCL(port), loaded, &oes->tx_broadcast, &nes->tx_broadcast);
	// The same order as on receive: the octets are corrected with the full packet counts, and the
	// counts are reduced afterwards. The internal transmit octets are subtracted as their counter
	// gives them.
	nes->tx_bytes = floor0(floor0(nes->tx_bytes, 4 * (nes->tx_unicast + nes->tx_multicast + nes->tx_broadcast)),
			       ins->tx_bytes);
	nes->tx_unicast = floor0(nes->tx_unicast, ins->tx_unicast);
	nes->tx_multicast = floor0(nes->tx_multicast, ins->tx_multicast);
	nes->tx_broadcast = floor0(nes->tx_broadcast, ins->tx_broadcast);

	stat_update_32(hw, I40E_GLPRT_TDOLD(port), loaded, &os->tx_dropped_link_down, &ns->tx_dropped_link_down);
	stat_update_32(hw, I40E_GLPRT_CRCERRS(port), loaded, &os->crc_errors, &ns->crc_errors);
	stat_update_32(hw, I40E_GLPRT_ILLERRC(port), loaded, &os->illegal_bytes, &ns->illegal_bytes);
	stat_update_32(hw, I40E_GLPRT_MLFC(port), loaded, &os->mac_local_faults, &ns->mac_local_faults);
	stat_update_32(hw, I40E_GLPRT_MRFC(port), loaded, &os->mac_remote_faults, &ns->mac_remote_faults);
	stat_update_32(hw, I40E_GLPRT_RLEC(port), loaded, &os->rx_length_errors, &ns->rx_length_errors);
	stat_update_32(hw, I40E_GLPRT_LXONRXC(port), loaded, &os->link_xon_rx, &ns->link_xon_rx);
	stat_update_32(hw, I40E_GLPRT_LXOFFRXC(port), loaded, &os->link_xoff_rx, &ns->link_xoff_rx);
	// One pause counter per priority, 0 to 7, each with its own offset. The priority tables of the
	// extended statistics read these arrays element by element.
	for (unsigned i = 0; i < 8; i++) {
		stat_update_32(hw, I40E_GLPRT_PXONRXC(port, i), loaded, &os->priority_xon_rx[i],
			       &ns->priority_xon_rx[i]);
		stat_update_32(hw, I40E_GLPRT_PXOFFRXC(port, i), loaded, &os->priority_xoff_rx[i],
			       &ns->priority_xoff_rx[i]);
	}
	stat_update_32(hw, I40E_GLPRT_LXONTXC(port), loaded, &os->link_xon_tx, &ns->link_xon_tx);
	stat_update_32(hw, I40E_GLPRT_LXOFFTXC(port), loaded, &os->link_xoff_tx, &ns->link_xoff_tx);
	for (unsigned i = 0; i < 8; i++) {
		stat_update_32(hw, I40E_GLPRT_PXONTXC(port, i), loaded, &os->priority_xon_tx[i],
			       &ns->priority_xon_tx[i]);
		stat_update_32(hw, I40E_GLPRT_PXOFFTXC(port, i), loaded, &os->priority_xoff_tx[i],
			       &ns->priority_xoff_tx[i]);
		stat_update_32(hw, I40E_GLPRT_RXON2OFFCNT(port, i), loaded, &os->priority_xon_2_xoff[i],
			       &ns->priority_xon_2_xoff[i]);
	}
	// The frame-size counters are 48-bit, so their macros name the low register and the helper
	// fetches the high one.
	stat_update_48(hw, I40E_GLPRT_PRC64L(port), loaded, &os->rx_size_64, &ns->rx_size_64);
	stat_update_48(hw, I40E_GLPRT_PRC127L(port), loaded, &os->rx_size_127, &ns->rx_size_127);
	stat_update_48(hw, I40E_GLPRT_PRC255L(port), loaded, &os->rx_size_255, &ns->rx_size_255);
	stat_update_48(hw, I40E_GLPRT_PRC511L(port), loaded, &os->rx_size_511, &ns->rx_size_511);
	stat_update_48(hw, I40E_GLPRT_PRC1023L(port), loaded, &os->rx_size_1023, &ns->rx_size_1023);
	stat_update_48(hw, I40E_GLPRT_PRC1522L(port), loaded, &os->rx_size_1522, &ns->rx_size_1522);
	stat_update_48(hw, I40E_GLPRT_PRC9522L(port), loaded, &os->rx_size_big, &ns->rx_size_big);
	stat_update_32(hw, I40E_GLPRT_RUC(port), loaded, &os->rx_undersize, &ns->rx_undersize);
	stat_update_32(hw, I40E_GLPRT_RFC(port), loaded, &os->rx_fragments, &ns->rx_fragments);
	stat_update_32(hw, I40E_GLPRT_ROC(port), loaded, &os->rx_oversize, &ns->rx_oversize);
	stat_update_32(hw, I40E_GLPRT_RJC(port), loaded, &os->rx_jabber, &ns->rx_jabber);
	stat_update_48(hw, I40E_GLPRT_PTC64L(port), loaded, &os->tx_size_64, &ns->tx_size_64);
	stat_update_48(hw, I40E_GLPRT_PTC127L(port), loaded, &os->tx_size_127, &ns->tx_size_127);
	stat_update_48(hw, I40E_GLPRT_PTC255L(port), loaded, &os->tx_size_255, &ns->tx_size_255);
	stat_update_48(hw, I40E_GLPRT_PTC511L(port), loaded, &os->tx_size_511, &ns->tx_size_511);
	stat_update_48(hw, I40E_GLPRT_PTC1023L(port), loaded, &os->tx_size_1023, &ns->tx_size_1023);
	stat_update_48(hw, I40E_GLPRT_PTC1522L(port), loaded, &os->tx_size_1522, &ns->tx_size_1522);
	stat_update_48(hw, I40E_GLPRT_PTC9522L(port), loaded, &os->tx_size_big, &ns->tx_size_big);
	// Selected by PF id, while the counters above go by port number.
	stat_update_32(hw, I40E_GLQF_PCNT(fdir_match_counter_index(hw)), loaded, &os->fd_sb_match, &ns->fd_sb_match);

	// Set after every port and internal counter has been handled. Set any earlier it would not
	// affect this pass, which uses the copy in `loaded`.
	pf->offset_loaded = true;
	if (pf->main_vsi != nullptr)
		i40e_update_vsi_stats(pf->main_vsi);
}

// Fills the generic statistics from a fresh register read, combining the port's record, the main
// VSI's counters and the error counts the receive queues keep in software. It writes the whole
// port record to the debug log on each call and returns 0 in every case.
int i40e_dev_stats_get(ovx_eth_dev *dev, ovx_eth_stats *stats)
{
	i40e_pf *pf = pf_of_dev(dev);
	i40e_hw *hw = &pf->adapter->hw;
	i40e_read_stats_registers(pf, hw);
	const i40e_port_stat_set &ns = pf->stats;
	// The register read above has just refreshed the main VSI as well, so both sets belong to the
	// same call. Without a main VSI its share is 0.
	const uint64_t vsi_rx_discards = pf->main_vsi != nullptr ? pf->main_vsi->eth_stats.rx_discards : 0;
	const uint64_t vsi_tx_errors = pf->main_vsi != nullptr ? pf->main_vsi->eth_stats.tx_errors : 0;

	// The packet counts still include frames dropped later for lack of room, so both discard
	// counts come off and are reported as missed instead: 100 received with 3 port and 2 VSI
	// discards gives ipackets 95 and imissed 5.
	stats->ipackets = floor0(ns.eth.rx_unicast + ns.eth.rx_multicast + ns.eth.rx_broadcast,
				 ns.eth.rx_discards + vsi_rx_discards);
	stats->opackets = ns.eth.tx_unicast + ns.eth.tx_multicast + ns.eth.tx_broadcast;
	stats->ibytes = ns.eth.rx_bytes;
	stats->obytes = ns.eth.tx_bytes;
	stats->imissed = ns.eth.rx_discards + vsi_rx_discards;
	// Besides the controller's own error counters this adds rx_errors over the receive queues,
	// where the vector receive counts buffers dropped for an unusable length.
	stats->ierrors = ns.crc_errors + ns.rx_length_errors + ns.rx_undersize + ns.rx_oversize + ns.rx_fragments +
			 ns.rx_jabber + ovx::ethdev::rx_queue_sum(dev, &i40e_rx_queue::rx_errors);
	stats->oerrors = vsi_tx_errors + ns.eth.tx_errors;
	log_pf_stats(ns);
	return 0;
}

// Restarts the statistics without writing to the controller. Clearing the flags makes the next
// register read take the current values as offsets, and that read is done here.
void i40e_dev_stats_reset(ovx_eth_dev *dev)
{
	i40e_pf *pf = pf_of_dev(dev);
	pf->offset_loaded = false;
	(void)ovx::ethdev::rx_queue_sum(dev, &i40e_rx_queue::rx_errors, true);
	if (pf->main_vsi != nullptr)
		pf->main_vsi->offset_loaded = false;
	// Reading at once fixes the offsets at the moment of the reset. Left to the next query, the
	// traffic in between would go into the offsets and never be reported.
	i40e_read_stats_registers(pf, &pf->adapter->hw);
}

// Gives the extended values, each stored at the index equal to its id, which is also where
// i40e_dev_xstats_get_names puts its name.
int i40e_dev_xstats_get(ovx_eth_dev *dev, ovx_eth_xstat *xstats, unsigned n)
{
	// With no array, or one shorter than the full set, nothing is written and no register is read;
	// the needed size is returned, so a caller can ask for it first. There is no partial fill: 84
	// elements for 85 statistics get none.
	if (n < I40E_NB_XSTATS || xstats == nullptr)
		return int(I40E_NB_XSTATS);
	i40e_pf *pf = pf_of_dev(dev);
	i40e_read_stats_registers(pf, &pf->adapter->hw);
	// The id indexes the caller's array, which the check above has shown to be long enough for
	// every visited entry.
	for_each_xstat([&](unsigned id, const char *, const char *, unsigned, size_t off) {
		xstats[id].id = id;
		xstats[id].value = field_at(pf->stats, off);
	});
	return int(I40E_NB_XSTATS);
}

// The names depend on the tables alone, so the device is not used and no register is read. The
// size rule is the one of i40e_dev_xstats_get.
int i40e_dev_xstats_get_names(ovx_eth_dev *, ovx_eth_xstat_name *xstats_names, unsigned size)
{
	/* Names are written only where the caller has room for all of them. */
	if (xstats_names == nullptr || size < I40E_NB_XSTATS)
		return int(I40E_NB_XSTATS);
	// format_name takes a reference to an array of exactly OVX_ETH_XSTATS_NAME_SIZE characters, so
	// a change to the size of the `name` field would fail to compile here.
	for_each_xstat([&](unsigned id, const char *fmt, const char *suffix, unsigned prio, size_t) {
		format_name(xstats_names[id].name, fmt, suffix, prio);
	});
	return int(I40E_NB_XSTATS);
}

} // namespace ovx::i40e
