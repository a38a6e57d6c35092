/*
 * Settings and statistics of a running zeda2 port: promiscuity, MAC
 * addresses, MTU, VLAN filtering, statistics pages, device information,
 * firmware version, flow control, RSS update and filter control. Each is a
 * thin layer over one to three DPNI commands.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "mc_dpmng.h"
#include "ovx_flow_driver.h"
#include "ovx_mbuf_flags.h"
#include "ovx_zeda2_dpio.h"
#include "qbman_portal.h"
#include "zeda2_ethdev.h"

namespace {

// Translates port settings and statistics requests into DPNI commands and turns the answers back
// into the caller's structures. Setters fetch the private data, refuse a null dpni handle, send
// the command with the port's token and log a failure. Two kinds of state are shared: the flags
// and configuration in dev->data, which some calls read to decide what the hardware may drop, and
// the queue tables in the private data. Extended statistics hang on one table whose positions
// serve as the ids, so names and values stay in step only while that table is the single source of
// both.
constexpr unsigned XSTATS_COUNT = 13;

// Maps one extended statistic to its place in the hardware answer: page selects one of the three
// pages that read_pages() fills, counter the word in that page's raw array.
struct xstat_entry {
	char name[OVX_ETH_XSTATS_NAME_SIZE];
	uint8_t page;
	uint8_t counter;
};

// The position in this table is the id handed to callers, so inserting or reordering entries
// renumbers the statistics. XSTATS_COUNT must follow any change in length: an entry missing here
// would be zero-filled and show up as an empty name reading page 0, counter 0.
const xstat_entry zeda2_xstats_strings[XSTATS_COUNT] = {
	{"ingress_multicast_frames", 0, 2}, {"ingress_multicast_bytes", 0, 3},
	{"ingress_broadcast_frames", 0, 4}, {"ingress_broadcast_bytes", 0, 5},
	{"egress_multicast_frames", 1, 2},  {"egress_multicast_bytes", 1, 3},
	{"egress_broadcast_frames", 1, 4},  {"egress_broadcast_bytes", 1, 5},
	{"ingress_filtered_frames", 2, 0},  {"ingress_discarded_frames", 2, 1},
	{"ingress_nobuffer_discards", 2, 2}, {"egress_discarded_frames", 2, 3},
	{"egress_confirmed_frames", 2, 4},
};

/* The packet types the driver's receive functions report. */
const uint32_t zeda2_ptypes[] = {
	OVX_PTYPE_L2_ETHER, OVX_PTYPE_L3_IPV4, OVX_PTYPE_L3_IPV4_EXT, OVX_PTYPE_L3_IPV6, OVX_PTYPE_L3_IPV6_EXT,
	OVX_PTYPE_L4_TCP,   OVX_PTYPE_L4_UDP,  OVX_PTYPE_L4_SCTP,     OVX_PTYPE_L4_ICMP, 0,
};

/* Pause options of the link state. */
constexpr uint64_t LINK_OPT_PAUSE = 0x4, LINK_OPT_ASYM_PAUSE = 0x8;

/* The three statistics pages; 0 or the first failed read's result. */
int read_pages(zeda2_dev_priv *priv, dpni_statistics pages[3])
{
	// Stops at the first failure, so after a non-zero return the earlier pages may already hold
	// fresh values while the later ones keep what the caller put there.
	for (uint8_t p = 0; p < 3; p++) {
		int r = dpni_get_statistics(priv->dpni, 0, priv->token, p, 0, &pages[p]);
		if (r != 0)
			return r;
	}
	return 0;
}

// Looks the counter up without a range check; callers must make sure that id is below
// XSTATS_COUNT. For example, id 10 maps to page 2, counter 2, the same word that
// zeda2_dev_stats_get() reports as imissed.
uint64_t xstat_value(const dpni_statistics pages[3], unsigned id)
{
	return pages[zeda2_xstats_strings[id].page].raw[zeda2_xstats_strings[id].counter];
}

// Gives the private data only when commands can be sent. The null return is already logged here,
// so callers just choose their own return value.
zeda2_dev_priv *dpni_priv(ovx_eth_dev *dev)
{
	zeda2_dev_priv *priv = zeda2_priv(dev);
	if (priv->dpni == nullptr) {
		ZEDA2_PMD_LOG(ERR, "dpni is NULL\n");
		return nullptr;
	}
	return priv;
}

} // namespace

/* ---- promiscuous and multicast ----------------------------------------- */

void zeda2_dev_promiscuous_enable(struct ovx_eth_dev *dev)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = dpni_priv(dev);
	if (priv == nullptr)
		return;
	// The two modes are separate commands, and a failure of the first does not stop the second.
	// The caller gets no result, so a half-applied change shows only in the log.
	int r = dpni_set_unicast_promisc(priv->dpni, 0, priv->token, 1);
	if (r < 0)
		ZEDA2_PMD_LOG(ERR, "Unable to enable U promisc mode %d\n", r);
	r = dpni_set_multicast_promisc(priv->dpni, 0, priv->token, 1);
	if (r < 0)
		ZEDA2_PMD_LOG(ERR, "Unable to enable M promisc mode %d\n", r);
}

void zeda2_dev_promiscuous_disable(struct ovx_eth_dev *dev)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = dpni_priv(dev);
	if (priv == nullptr)
		return;
	int r = dpni_set_unicast_promisc(priv->dpni, 0, priv->token, 0);
	if (r < 0)
		ZEDA2_PMD_LOG(ERR, "Unable to disable U promisc mode %d\n", r);
	// Promiscuous and all-multicast mode share the one multicast switch of the DPNI. It must stay
	// on while all_multicast is set, or leaving promiscuous mode would silently end the other mode
	// too.
	if (!dev->data->all_multicast) {
		r = dpni_set_multicast_promisc(priv->dpni, 0, priv->token, 0);
		if (r < 0)
			ZEDA2_PMD_LOG(ERR, "Unable to disable M promisc mode %d\n", r);
	}
}

void zeda2_dev_allmulticast_enable(struct ovx_eth_dev *dev)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = dpni_priv(dev);
	if (priv == nullptr)
		return;
	int r = dpni_set_multicast_promisc(priv->dpni, 0, priv->token, 1);
	if (r < 0)
		ZEDA2_PMD_LOG(ERR, "Unable to enable multicast mode %d\n", r);
}

void zeda2_dev_allmulticast_disable(struct ovx_eth_dev *dev)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = dpni_priv(dev);
	// The mirror of the rule in zeda2_dev_promiscuous_disable(): while the port is promiscuous the
	// shared multicast switch stays on, and turning promiscuous mode off later clears it if
	// all_multicast is no longer set.
	if (priv == nullptr || dev->data->promiscuous)
		return;
	int r = dpni_set_multicast_promisc(priv->dpni, 0, priv->token, 0);
	if (r < 0)
		ZEDA2_PMD_LOG(ERR, "Unable to disable multicast mode %d\n", r);
}

/* ---- MAC addresses ------------------------------------------------------ */

void zeda2_dev_set_mac_addr(struct ovx_eth_dev *dev, struct ovx_ether_addr *addr)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = dpni_priv(dev);
	if (priv == nullptr)
		return;
	int r = dpni_set_primary_mac_addr(priv->dpni, 0, priv->token, addr->addr_bytes);
	if (r != 0)
		ZEDA2_PMD_LOG(ERR, "error: Setting the MAC ADDR failed %d\n", r);
}

/* A refused address is reported: the class would otherwise list an
 * address the DPNI does not filter for. */
int zeda2_dev_add_mac_addr(struct ovx_eth_dev *dev, struct ovx_ether_addr *addr, uint32_t, uint32_t)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = dpni_priv(dev);
	if (priv == nullptr)
		return -1;
	int r = dpni_add_mac_addr(priv->dpni, 0, priv->token, addr->addr_bytes);
	if (r != 0)
		ZEDA2_PMD_LOG(ERR, "error: Adding the MAC ADDR failed: err = %d\n", r);
	return r;
}

// Takes the address to remove from dev->data->mac_addrs, so the entry must still hold it when this
// is called. The index is checked against mac_filter_entries before the table is read.
void zeda2_dev_remove_mac_addr(struct ovx_eth_dev *dev, uint32_t index)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = dpni_priv(dev);
	if (priv == nullptr || dev->data->mac_addrs == nullptr || index >= priv->mac_filter_entries)
		return;
	int r = dpni_remove_mac_addr(priv->dpni, 0, priv->token, dev->data->mac_addrs[index].addr_bytes);
	if (r != 0)
		ZEDA2_PMD_LOG(ERR, "error: Removing the MAC ADDR failed: err = %d\n", r);
}

/* ---- MTU and VLAN ------------------------------------------------------- */

int zeda2_dev_mtu_set(struct ovx_eth_dev *dev, uint16_t mtu)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = dpni_priv(dev);
	if (priv == nullptr)
		return -EINVAL;
	// The check is made on the whole frame, not on the MTU alone. The sum is kept in 32 bits so
	// that an MTU near 65535 cannot wrap to a small frame and pass the upper limit; the value is
	// narrowed to 16 bits only after that check.
	const uint32_t frame = uint32_t(mtu) + ZEDA2_ETH_OVERHEAD;
	if (mtu < ZEDA2_MIN_MTU || frame > ZEDA2_MAX_RX_PKTLEN)
		return -EINVAL;
	// A frame of exactly OVX_ETHER_MAX_LEN is not yet jumbo; one byte more sets the flag.
	dev->data->conf.rxmode.jumbo_frame = frame > OVX_ETHER_MAX_LEN ? 1 : 0;
	dev->data->conf.rxmode.max_rx_pkt_len = frame;
	if (dpni_set_max_frame_length(priv->dpni, 0, priv->token, uint16_t(frame)) != 0) {
		ZEDA2_PMD_LOG(ERR, "Setting the max frame length failed\n");
		return -1;
	}
	ZEDA2_PMD_LOG(INFO, "MTU configured for the device: %d\n", mtu);
	return 0;
}

// Adds the id to the DPNI's VLAN table when on is non-zero and removes it otherwise, handing the
// command's result back to the caller.
int zeda2_vlan_filter_set(struct ovx_eth_dev *dev, uint16_t vlan_id, int on)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = dpni_priv(dev);
	if (priv == nullptr)
		return -1;
	int r = on ? dpni_add_vlan_id(priv->dpni, 0, priv->token, vlan_id)
		   : dpni_remove_vlan_id(priv->dpni, 0, priv->token, vlan_id);
	if (r < 0)
		ZEDA2_PMD_LOG(ERR, "ret = %d Unable to add/rem vlan %d hwid =%d\n", r, vlan_id, priv->dpni_id);
	return r;
}

// Applies only the settings selected by mask. The result is 0 in every case, including a null dpni
// or a refused command, so problems show up in the log alone.
int zeda2_vlan_offload_set(struct ovx_eth_dev *dev, int mask)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = dpni_priv(dev);
	if (priv == nullptr)
		return 0;
	if (mask & OVX_ETH_VLAN_FILTER_MASK) {
		if (priv->vlan_filter_entries == 0) {
			ZEDA2_PMD_LOG(INFO, "VLAN filter not available\n");
		} else {
			// Passes the configured flag itself, so the same call switches filtering on or off.
			// The configuration must therefore hold the new value before this runs.
			int r = dpni_enable_vlan_filter(priv->dpni, 0, priv->token, dev->data->conf.rxmode.hw_vlan_filter);
			if (r < 0)
				ZEDA2_PMD_LOG(INFO, "Unable to set vlan filter = %d\n", r);
		}
	}
	if ((mask & OVX_ETH_VLAN_EXTEND_MASK) && dev->data->conf.rxmode.hw_vlan_extend)
		ZEDA2_PMD_LOG(INFO, "VLAN extend offload not supported\n");
	return 0;
}

/* ---- statistics ---------------------------------------------------------- */

int zeda2_dev_stats_get(struct ovx_eth_dev *dev, struct ovx_eth_stats *stats)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = zeda2_priv(dev);
	if (priv->dpni == nullptr) {
		ZEDA2_PMD_LOG(ERR, "dpni is NULL\n");
		return -EINVAL;
	}
	if (stats == nullptr) {
		ZEDA2_PMD_LOG(ERR, "stats is NULL\n");
		return -EINVAL;
	}
	// All pages are read before stats is touched, so a failed read leaves the caller's structure
	// as it was.
	dpni_statistics pages[3] = {};
	int r = read_pages(priv, pages);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Operation not completed:Error Code = %d\n", r);
		return r;
	}
	stats->ipackets = pages[0].raw[0];
	stats->ibytes = pages[0].raw[1];
	stats->opackets = pages[1].raw[0];
	stats->obytes = pages[1].raw[1];
	stats->imissed = pages[2].raw[2];
	// Input errors are the filtered plus the discarded frames: 3 filtered and 2 discarded give 5.
	// Frames dropped for lack of a buffer are not in this sum but in imissed.
	stats->ierrors = pages[2].raw[0] + pages[2].raw[1];
	stats->oerrors = pages[2].raw[3];
	// Runs up to the larger of the two queue counts, capped by the size of the per-queue arrays in
	// stats. With 2 receive and 4 transmit queues it makes 4 rounds, if the cap allows, and the
	// checks inside skip the receive side in the last two.
	for (unsigned i = 0; i < OVX_ETHDEV_QUEUE_STAT_CNTRS && (i < priv->nb_rx_queues || i < priv->nb_tx_queues);
	     i++) {
		if (i < priv->nb_rx_queues && priv->rxqs[i] != nullptr)
			stats->q_ipackets[i] = zeda2_rx_counter(priv->rxqs[i]).read();
		if (i < priv->nb_tx_queues && priv->txqs[i] != nullptr)
			stats->q_opackets[i] = zeda2_tx_counter(priv->txqs[i]).read();
		// Only packets are counted per queue, in software, so the byte fields are reported as 0.
		stats->q_ibytes[i] = 0;
		stats->q_obytes[i] = 0;
	}
	return 0;
}

void zeda2_dev_stats_reset(struct ovx_eth_dev *dev)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = dpni_priv(dev);
	if (priv == nullptr)
		return;
	int r = dpni_reset_statistics(priv->dpni, 0, priv->token);
	if (r != 0)
		ZEDA2_PMD_LOG(ERR, "Operation not completed:Error Code = %d\n", r);
	// The per-queue packet counts are kept by the driver and not by the DPNI, so they need
	// clearing separately. This happens even when the hardware reset failed.
	for (unsigned i = 0; i < priv->nb_rx_queues; i++)
		if (priv->rxqs[i] != nullptr)
			zeda2_rx_counter(priv->rxqs[i]).zero();
	for (unsigned i = 0; i < priv->nb_tx_queues; i++)
		if (priv->txqs[i] != nullptr)
			zeda2_tx_counter(priv->txqs[i]).zero();
}

int zeda2_dev_xstats_get(struct ovx_eth_dev *dev, struct ovx_eth_xstat *xstats, unsigned n)
{
	// Too small an array yields the needed size before the device or the array is touched. A
	// caller can pass n = 0 to learn that 13 entries are needed, then call again.
	if (n < XSTATS_COUNT)
		return int(XSTATS_COUNT);
	if (xstats == nullptr)
		return 0;
	zeda2_dev_priv *priv = dpni_priv(dev);
	if (priv == nullptr)
		return -EINVAL;
	dpni_statistics pages[3] = {};
	int r = read_pages(priv, pages);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Error in obtaining extended stats (%d)\n", r);
		return r;
	}
	for (unsigned i = 0; i < XSTATS_COUNT; i++) {
		xstats[i].id = i;
		xstats[i].value = xstat_value(pages, i);
	}
	return int(XSTATS_COUNT);
}

int zeda2_xstats_get_names(struct ovx_eth_dev *, struct ovx_eth_xstat_name *names, unsigned limit)
{
	// Copies all names or none, and returns the full count either way, so a null array or a short
	// limit works as a size query.
	if (names != nullptr && limit >= XSTATS_COUNT)
		for (unsigned i = 0; i < XSTATS_COUNT; i++)
			memcpy(names[i].name, zeda2_xstats_strings[i].name, sizeof(names[i].name));
	return int(XSTATS_COUNT);
}

int zeda2_xstats_get_by_id(struct ovx_eth_dev *dev, const uint64_t *ids, uint64_t *values, unsigned n)
{
	zeda2_dev_priv *priv = zeda2_priv(dev);
	dpni_statistics pages[3] = {};
	// Without ids the call means all statistics in table order, and a short n returns the needed
	// size. Here a failed read gives 0 entries, unlike the path with ids, which goes on with
	// zeroed pages.
	if (ids == nullptr) {
		if (n < XSTATS_COUNT)
			return int(XSTATS_COUNT);
		if (values == nullptr || priv->dpni == nullptr || read_pages(priv, pages) != 0)
			return 0;
		for (unsigned i = 0; i < XSTATS_COUNT; i++)
			values[i] = xstat_value(pages, i);
		return int(XSTATS_COUNT);
	}
	/* A failed read leaves the values 0. */
	if (priv->dpni == nullptr || read_pages(priv, pages) != 0)
		memset(pages, 0, sizeof(pages));
	for (unsigned i = 0; i < n; i++) {
		// The comparison uses the full 64-bit id, before it is narrowed: 0x100000000 would
		// otherwise be cut to 0 and accepted. Values for the ids ahead of a bad one have already
		// been stored when -1 is returned.
		if (ids[i] >= XSTATS_COUNT) {
			ZEDA2_PMD_LOG(ERR, "xstats id value isn't valid\n");
			return -1;
		}
		values[i] = xstat_value(pages, unsigned(ids[i]));
	}
	return int(n);
}

int zeda2_xstats_get_names_by_id(struct ovx_eth_dev *dev, struct ovx_eth_xstat_name *names, const uint64_t *ids,
				 unsigned limit)
{
	if (ids == nullptr)
		return zeda2_xstats_get_names(dev, names, limit);
	// With ids, limit is the number of ids as well as of names, so both arrays must hold that many
	// entries. Names ahead of an invalid id have already been copied when -1 is returned.
	for (unsigned i = 0; i < limit; i++) {
		if (ids[i] >= XSTATS_COUNT) {
			ZEDA2_PMD_LOG(ERR, "xstats id value isn't valid\n");
			return -1;
		}
		memcpy(names[i].name, zeda2_xstats_strings[ids[i]].name, sizeof(names[i].name));
	}
	return int(limit);
}

/* ---- information ---------------------------------------------------------- */

void zeda2_dev_info_get(struct ovx_eth_dev *dev, struct ovx_eth_dev_info *info)
{
	// Sends no command: the answer comes from fields of the private data and constants, so it
	// works with a null dpni handle too.
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = zeda2_priv(dev);
	info->if_index = uint32_t(priv->dpni_id);
	info->max_mac_addrs = priv->mac_filter_entries;
	info->max_rx_queues = priv->nb_rx_queues;
	info->max_tx_queues = priv->nb_tx_queues;
	info->min_rx_bufsize = 512;
	info->max_rx_pktlen = ZEDA2_MAX_RX_PKTLEN;
	info->rx_offload_capa = 0x4E;
	info->tx_offload_capa = 0x9E;
	info->flow_type_rss_offloads = 0x3BFFC;
	info->speed_capa = 0x160;
}

int zeda2_fw_version_get(struct ovx_eth_dev *dev, char *fw_version, size_t fw_size)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = zeda2_priv(dev);
	// Both structures start zeroed and a failed query is only a warning, so with a null handle the
	// string becomes "0-0.0.0" rather than an error.
	mc_soc_version_info soc{};
	mc_version_info ver{};
	if (priv->dpni == nullptr || mc_get_soc_version(priv->dpni, 0, &soc) != 0)
		ZEDA2_PMD_LOG(WARNING, "\tmc_get_soc_version failed\n");
	if (priv->dpni == nullptr || mc_get_version(priv->dpni, 0, &ver) != 0)
		ZEDA2_PMD_LOG(WARNING, "\tmc_get_version failed\n");
	const int n = snprintf(fw_version, fw_size, "%x-%d.%d.%d", soc.svr, int(ver.major), int(ver.minor),
			       int(ver.revision));
	if (n < 0)
		return -EINVAL;
	// snprintf() returns the length without the terminating zero. For "87-10.14.0" n is 10: a
	// buffer of 11 bytes or more gives 0, while one of 8 holds a cut string and the result is 11,
	// the size needed.
	return size_t(n) + 1 > fw_size ? n + 1 : 0;
}

// The list ends with a 0 entry. It holds only for the driver's own receive functions, so null is
// returned when another one is installed.
const uint32_t *zeda2_supported_ptypes_get(struct ovx_eth_dev *dev)
{
	return zeda2_is_own_rx(dev->rx_burst) ? zeda2_ptypes : nullptr;
}

uint32_t zeda2_dev_rx_queue_count(struct ovx_eth_dev *dev, uint16_t rx_queue_id)
{
	// The query goes through a portal bound to the calling lcore, so a core that has none yet must
	// get one first. Failure comes back as a negative errno in an unsigned result, a very large
	// number.
	if (ZEDA2_PER_LCORE_DPIO == nullptr && zeda2_affine_qbman_swp() != 0) {
		ZEDA2_PMD_LOG(ERR, "Failure in affining portal\n");
		return uint32_t(-EINVAL);
	}
	auto *q = static_cast<zeda2_queue *>(dev->data->rx_queues[rx_queue_id]);
	if (q == nullptr)
		return 0;
	qbman_result state{};
	if (qbman_fq_query_state(ZEDA2_PER_LCORE_PORTAL, q->fqid, &state) != 0)
		return 0;
	const uint32_t count = qbman_fq_state_frame_count(&state);
	ZEDA2_PMD_DEBUG("RX frame count for q(%d) is %u\n", rx_queue_id, count);
	return count;
}

/* ---- flow control ---------------------------------------------------------- */

int zeda2_flow_ctrl_get(struct ovx_eth_dev *dev, struct ovx_eth_fc_conf *fc_conf)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = zeda2_priv(dev);
	if (priv->dpni == nullptr || fc_conf == nullptr) {
		ZEDA2_PMD_LOG(ERR, "device not configured\n");
		return -EINVAL;
	}
	dpni_link_state state{};
	int r = dpni_get_link_state(priv->dpni, 0, priv->token, &state);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "error: dpni_get_link_state %d\n", r);
		return r;
	}
	// Clearing the structure leaves mode as the only field reported.
	memset(fc_conf, 0, sizeof(*fc_conf));
	// The two bits together give the mode: pause alone is full, both are receive only, asymmetric
	// alone is transmit only, neither is none. Options of 0xC therefore read as OVX_FC_RX_PAUSE.
	// zeda2_flow_ctrl_set() writes the same encoding, and the two must change together.
	const bool pause = state.options & LINK_OPT_PAUSE, asym = state.options & LINK_OPT_ASYM_PAUSE;
	if (pause)
		fc_conf->mode = asym ? OVX_FC_RX_PAUSE : OVX_FC_FULL;
	else
		fc_conf->mode = asym ? OVX_FC_TX_PAUSE : OVX_FC_NONE;
	return 0;
}

int zeda2_flow_ctrl_set(struct ovx_eth_dev *dev, struct ovx_eth_fc_conf *fc_conf)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = dpni_priv(dev);
	if (priv == nullptr)
		return -EINVAL;
	dpni_link_state state{};
	int r = dpni_get_link_state(priv->dpni, 0, priv->token, &state);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Unable to get link state (err=%d)\n", r);
		return -1;
	}
	dpni_link_cfg cfg{};
	// Starts from the current rate and options, so that only the pause bits differ in the new
	// configuration.
	cfg.rate = state.rate;
	cfg.options = state.options;
	/* Read as a number: a caller may pass a value of no mode. */
	int mode;
	static_assert(sizeof(mode) == sizeof(fc_conf->mode), "the mode is a 32-bit word");
	memcpy(&mode, &fc_conf->mode, sizeof(mode));
	switch (mode) {
	case OVX_FC_NONE:
		cfg.options &= ~(LINK_OPT_PAUSE | LINK_OPT_ASYM_PAUSE);
		break;
	case OVX_FC_RX_PAUSE:
		cfg.options |= LINK_OPT_PAUSE | LINK_OPT_ASYM_PAUSE;
		break;
	case OVX_FC_TX_PAUSE:
		// Sets one bit and clears the other, whatever was there before: pause bits of 0x4 become
		// 0xC and then 0x8.
		cfg.options = (cfg.options | LINK_OPT_ASYM_PAUSE) & ~LINK_OPT_PAUSE;
		break;
	case OVX_FC_FULL:
		cfg.options = (cfg.options | LINK_OPT_PAUSE) & ~LINK_OPT_ASYM_PAUSE;
		break;
	default:
		ZEDA2_PMD_LOG(ERR, "Incorrect Flow control flag (%d)\n", mode);
		return -1;
	}
	/* The mode is checked before the link goes down: a refused mode
	 * leaves the port as it was. */
	zeda2_dev_set_link_down(dev);
	r = dpni_set_link_cfg(priv->dpni, 0, priv->token, &cfg);
	if (r != 0)
		ZEDA2_PMD_LOG(ERR, "Unable to set Link configuration (err=%d)\n", r);
	// Brought up again even when the new configuration was refused, so that a failure does not
	// leave the port down. The caller still gets the result of the configuration command.
	zeda2_dev_set_link_up(dev);
	return r;
}

/* ---- RSS and filter control ------------------------------------------------ */

int zeda2_dev_rss_hash_update(struct ovx_eth_dev *dev, struct ovx_eth_rss_conf *rss_conf)
{
	ZEDA2_PMD_TRACE();
	int r;
	// An empty set of hash fields means no spreading, so the distribution is removed instead of
	// being set up with nothing to hash on.
	if (rss_conf->rss_hf != 0) {
		r = zeda2_setup_flow_dist(dev, rss_conf->rss_hf);
		if (r != 0) {
			ZEDA2_PMD_LOG(ERR, "Unable to set flow dist\n");
			return r;
		}
	} else {
		r = zeda2_remove_flow_dist(dev, 0);
		if (r != 0) {
			ZEDA2_PMD_LOG(ERR, "Unable to remove flow dist\n");
			return r;
		}
	}
	// Stored only after the hardware step succeeded, because zeda2_dev_rss_hash_conf_get() answers
	// from this field.
	dev->data->conf.rx_adv_conf.rss_conf.rss_hf = rss_conf->rss_hf;
	return 0;
}

int zeda2_dev_rss_hash_conf_get(struct ovx_eth_dev *dev, struct ovx_eth_rss_conf *rss_conf)
{
	// No hash key is reported; a length of 0 tells the caller so.
	rss_conf->rss_key_len = 0;
	rss_conf->rss_hf = dev->data->conf.rx_adv_conf.rss_conf.rss_hf;
	return 0;
}

// Does not set a filter itself. For the generic type, arg is the address of a pointer that
// receives the driver's flow operations, through which the caller then works.
int zeda2_dev_flow_ctrl(struct ovx_eth_dev *dev, enum ovx_filter_type filter_type, enum ovx_filter_op filter_op,
			void *arg)
{
	if (dev == nullptr)
		return -ENODEV;
	if (filter_type == OVX_ETH_FILTER_GENERIC) {
		if (filter_op < 1 || filter_op > 5 || arg == nullptr)
			return -EOPNOTSUPP;
		*static_cast<const ovx_flow_ops **>(arg) = &zeda2_flow_ops;
		zeda2_filter_type |= uint32_t(filter_type);
		return 0;
	}
	ZEDA2_GENERIC_LOG(ERR, "Filter type (%d) not supported", int(filter_type));
	return -EOPNOTSUPP;
}
