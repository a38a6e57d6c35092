/*
 * Operations of a running zeda port: device information, link, MTU, MAC
 * filtering, promiscuous and all-multicast modes, statistics, flow
 * control, the firmware text, packet types, the receive fill level and
 * transmit loopback. Most map onto the MAC register accessors.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "fman_hw.h"
#include "ovx_ethdev.h"
#include "ovx_platform.h"
#include "zeda_ethdev.h"

namespace {

// Connects the generic ethdev callbacks to one frame-manager MAC. The callbacks that touch
// hardware find the port's private record with zif_of and hand its fif to the fman_if accessors;
// zeda_ops_fill publishes them in the ops table, while the loopback switch is called directly by
// port number. State shared between calls lives in dev->data (MTU and receive mode), zif->fc_conf
// (the saved flow control settings) and the global zeda_svr_family. Order matters for flow
// control: a mode that sends pause frames needs a buffer pool already bound to the port.
constexpr unsigned NUM_XSTATS = 13;
// Must stay above the highest counter index used in zeda_xstats_strings, at present 45
// (tx_undersized), or read_counters would read past its array.
constexpr int MAC_COUNTERS = 46;

static_assert(OVX_ETH_XSTATS_NAME_SIZE == 64, "names are copied whole");

struct xstat_entry {
	char name[OVX_ETH_XSTATS_NAME_SIZE];
	uint32_t offset; /* bytes into the MAC counters */
};

// The position in this table is the statistic's id, which callers keep and pass back; reordering
// or inserting entries changes what an id means. Ids 0 to 12 are valid.
constexpr xstat_entry zeda_xstats_strings[NUM_XSTATS] = {
	{"rx_align_err", 2 * 8},    {"rx_valid_pause", 3 * 8},  {"rx_fcs_err", 5 * 8},     {"rx_vlan_frame", 6 * 8},
	{"rx_frame_err", 7 * 8},    {"rx_drop_err", 11 * 8},    {"rx_undersized", 13 * 8}, {"rx_oversize_err", 21 * 8},
	{"rx_fragment_pkt", 23 * 8}, {"tx_valid_pause", 35 * 8}, {"tx_fcs_err", 39 * 8},    {"tx_vlan_frame", 38 * 8},
	{"tx_undersized", 45 * 8},
};

// The closing 0 ends the list; the array is returned as a bare pointer with no length, so it has
// to stay last.
constexpr uint32_t supported_ptypes[] = {
	OVX_PTYPE_L2_ETHER,         OVX_PTYPE_L2_ETHER_VLAN, OVX_PTYPE_L2_ETHER_ARP, OVX_PTYPE_L3_IPV4_EXT_UNKNOWN,
	OVX_PTYPE_L3_IPV6_EXT_UNKNOWN, OVX_PTYPE_L4_ICMP,    OVX_PTYPE_L4_TCP,       OVX_PTYPE_L4_UDP,
	OVX_PTYPE_L4_FRAG,          OVX_PTYPE_L4_TCP,        OVX_PTYPE_L4_UDP,       OVX_PTYPE_L4_SCTP,
	0,
};

struct zeda_if *zif_of(const struct ovx_eth_dev *dev)
{
	return ovx::ethdev::priv_of<struct zeda_if>(dev);
}

/* The speed of the interface's MAC type; false (and a warning) for another type. */
bool link_speed(const struct zeda_if *zif, uint32_t *speed, uint32_t *capa)
{
	switch (zif->fif->mac_type) {
	case FMAN_IF_MAC_1G:
		*speed = OVX_ETH_SPEED_NUM_1G;
		*capa = OVX_ETH_LINK_SPEED_1G;
		return true;
	// A 10G MAC reports 10G as its current speed but both 1G and 10G as its capability.
	case FMAN_IF_MAC_10G:
		*speed = OVX_ETH_SPEED_NUM_10G;
		*capa = OVX_ETH_LINK_SPEED_1G | OVX_ETH_LINK_SPEED_10G;
		return true;
	default:
		// Neither output is written on this path, so callers may use speed and capa only after a
		// true return.
		ovx_log(OVX_LOG_WARNING, uint32_t(zeda_logtype_pmd), "%s(): invalid link_speed: %s, %d\n", "zeda_link_speed",
			zif->name, int(zif->fif->mac_type));
		return false;
	}
}

// Takes one reading of all the MAC counters, then picks out the ones with names. Offsets are in
// bytes and the counters are 8 bytes wide: rx_undersized at 13 * 8 = 104 gives index 13. The
// output needs room for NUM_XSTATS values whatever the caller finally wants.
void read_counters(struct ovx_eth_dev *dev, uint64_t *values)
{
	uint64_t all[MAC_COUNTERS] = {};
	fman_if_stats_get_all(zif_of(dev)->fif, all, MAC_COUNTERS);
	for (unsigned i = 0; i < NUM_XSTATS; i++)
		values[i] = all[zeda_xstats_strings[i].offset / 8];
}

void zeda_eth_dev_info(struct ovx_eth_dev *dev, struct ovx_eth_dev_info *info)
{
	ZEDA_PMD_TRACE();
	const struct zeda_if *zif = zif_of(dev);
	info->max_rx_queues = zif->nb_rx_queues;
	info->max_tx_queues = zif->nb_tx_queues;
	info->min_rx_bufsize = ZEDA_MIN_RX_BUF_SIZE;
	info->max_rx_pktlen = ZEDA_MAX_RX_PKT_LEN;
	info->max_mac_addrs = ZEDA_MAX_MAC_FILTER;
	info->max_hash_mac_addrs = 0;
	info->max_vfs = 0;
	info->max_vmdq_pools = 16;
	info->flow_type_rss_offloads = 0x1E78;
	uint32_t speed, capa;
	// For an unknown MAC type speed_capa keeps whatever the caller had in it.
	if (link_speed(zif, &speed, &capa))
		info->speed_capa = capa;
	info->rx_offload_capa = 0x284F;
	info->tx_offload_capa = 0xC09F;
}

// Loads the stored link, changes fields in the local copy and stores it back in one go. The status
// comes from zif->valid, not from a query of the line, so there is nothing to wait for and the
// wait argument is ignored. With an unknown MAC type the previously stored speed stays.
int zeda_eth_link_update(struct ovx_eth_dev *dev, int wait)
{
	(void)wait;
	ZEDA_PMD_TRACE();
	const struct zeda_if *zif = zif_of(dev);
	struct ovx_eth_link link;
	ovx_eth_link_load(dev, &link);
	uint32_t speed, capa;
	if (link_speed(zif, &speed, &capa))
		link.link_speed = speed;
	link.link_duplex = OVX_ETH_LINK_FULL_DUPLEX;
	link.link_autoneg = OVX_ETH_LINK_AUTONEG;
	link.link_status = zif->valid ? OVX_ETH_LINK_UP : OVX_ETH_LINK_DOWN;
	ovx_eth_link_store(dev, &link);
	return 0;
}

void zeda_eth_promiscuous_enable(struct ovx_eth_dev *dev)
{
	ZEDA_PMD_TRACE();
	fman_if_promiscuous_enable(zif_of(dev)->fif);
}

void zeda_eth_promiscuous_disable(struct ovx_eth_dev *dev)
{
	ZEDA_PMD_TRACE();
	fman_if_promiscuous_disable(zif_of(dev)->fif);
}

void zeda_eth_multicast_enable(struct ovx_eth_dev *dev)
{
	ZEDA_PMD_TRACE();
	fman_if_set_mcast_filter_table(zif_of(dev)->fif);
}

void zeda_eth_multicast_disable(struct ovx_eth_dev *dev)
{
	ZEDA_PMD_TRACE();
	fman_if_reset_mcast_filter_table(zif_of(dev)->fif);
}

void zeda_dev_remove_mac_addr(struct ovx_eth_dev *dev, uint32_t index)
{
	ZEDA_PMD_TRACE();
	fman_if_clear_mac_addr(zif_of(dev)->fif, uint8_t(index));
}

int zeda_dev_add_mac_addr(struct ovx_eth_dev *dev, struct ovx_ether_addr *addr, uint32_t index, uint32_t pool)
{
	(void)pool;
	ZEDA_PMD_TRACE();
	const int r = fman_if_add_mac_addr(zif_of(dev)->fif, addr->addr_bytes, uint8_t(index));
	if (r != 0)
		OVX_LOG(ERR, PMD, "error: Adding the MAC ADDR failed: err = %d", r);
	return 0;
}

// The port's own address occupies filter entry 0, so adding an address at index 0 through
// zeda_dev_add_mac_addr writes the same entry. The callback returns nothing, which leaves the log
// as the only sign of a failure.
void zeda_dev_set_mac_addr(struct ovx_eth_dev *dev, struct ovx_ether_addr *addr)
{
	ZEDA_PMD_TRACE();
	const int r = fman_if_add_mac_addr(zif_of(dev)->fif, addr->addr_bytes, 0);
	if (r != 0)
		OVX_LOG(ERR, PMD, "error: Setting the MAC ADDR failed %d", r);
}

int zeda_mtu_set(struct ovx_eth_dev *dev, uint16_t mtu)
{
	ZEDA_PMD_TRACE();
	// The limit applies to the whole frame, 22 bytes more than the MTU: 1500 becomes 1522.
	const uint32_t frame_size = uint32_t(mtu) + 22;
	if (mtu < ZEDA_MIN_MTU || frame_size > ZEDA_MAX_RX_PKT_LEN)
		return -EINVAL;
	// A zero minimum means no buffer size is known, and the fit checks are skipped. Otherwise the
	// headroom is taken off first: with 2048-byte buffers and a headroom of 128, 1920 bytes
	// remain, so MTU 1500 (1522) fits one buffer while MTU 1900 (1922) needs scattered receive.
	if (dev->data->min_rx_buf_size != 0) {
		const uint32_t buffsz = dev->data->min_rx_buf_size - OVX_PKTMBUF_HEADROOM;
		if (!dev->data->scattered_rx && frame_size > buffsz) {
			ZEDA_PMD_LOG(ERR, "SG not enabled, will not fit in one buffer\n");
			return -EINVAL;
		}
		// With scatter the frame may span several buffers, but sg_entries in the receive path
		// reads no more than ZEDA_SGT_MAX_ENTRIES table entries, which bounds the frame at that
		// many buffers.
		if (dev->data->scattered_rx && frame_size > buffsz * ZEDA_SGT_MAX_ENTRIES) {
			ZEDA_PMD_LOG(ERR, "Too big to fit for Max SG list %d\n", int(buffsz * ZEDA_SGT_MAX_ENTRIES));
			return -EINVAL;
		}
	}
	// Reached only once every check has passed, so a refused MTU leaves both the stored
	// configuration and the MAC limit as they were. The jumbo flag is decided by the MTU, not by
	// the frame size.
	dev->data->conf.rxmode.max_rx_pkt_len = frame_size;
	dev->data->conf.rxmode.jumbo_frame = mtu > ZEDA_JUMBO_MTU ? 1 : 0;
	fman_if_set_maxfrm(zif_of(dev)->fif, uint16_t(frame_size));
	return 0;
}

int zeda_eth_stats_get(struct ovx_eth_dev *dev, struct ovx_eth_stats *stats)
{
	ZEDA_PMD_TRACE();
	fman_if_stats_get(zif_of(dev)->fif, stats);
	return 0;
}

void zeda_eth_stats_reset(struct ovx_eth_dev *dev)
{
	ZEDA_PMD_TRACE();
	fman_if_stats_reset(zif_of(dev)->fif);
}

int zeda_dev_xstats_get(struct ovx_eth_dev *dev, struct ovx_eth_xstat *xstats, unsigned n)
{
	// The size test comes before the null test: a call with n = 0 and a null array learns the
	// needed count, 13. A short array is left untouched rather than partly filled.
	if (n < NUM_XSTATS)
		return NUM_XSTATS;
	if (xstats == nullptr)
		return 0;
	uint64_t values[NUM_XSTATS];
	read_counters(dev, values);
	for (unsigned i = 0; i < NUM_XSTATS; i++) {
		xstats[i].id = i;
		xstats[i].value = values[i];
	}
	return NUM_XSTATS;
}

// Returns the full count in every case; a smaller n than that means no name was written. Each copy
// takes the whole fixed-size field, terminator and zero padding included.
int zeda_xstats_get_names(struct ovx_eth_dev *dev, struct ovx_eth_xstat_name *names, unsigned n)
{
	(void)dev;
	if (names != nullptr && n >= NUM_XSTATS)
		for (unsigned i = 0; i < NUM_XSTATS; i++)
			memcpy(names[i].name, zeda_xstats_strings[i].name, sizeof(names[i].name));
	return NUM_XSTATS;
}

int zeda_xstats_get_by_id(struct ovx_eth_dev *dev, const uint64_t *ids, uint64_t *values, unsigned n)
{
	uint64_t all[NUM_XSTATS];
	// Without ids this acts like zeda_dev_xstats_get, writing all values in table order straight
	// into the caller's array.
	if (ids == nullptr) {
		if (n < NUM_XSTATS)
			return NUM_XSTATS;
		if (values == nullptr)
			return 0;
		read_counters(dev, values);
		return NUM_XSTATS;
	}
	// All ids are checked before any value is written, so one bad id fails the call with the
	// output unchanged.
	for (unsigned i = 0; i < n; i++)
		if (ids[i] >= NUM_XSTATS) {
			ZEDA_PMD_LOG(ERR, "id value isn't valid\n");
			return -1;
		}
	read_counters(dev, all);
	// Results follow the order of ids, and repeats are allowed: ids {12, 0} give tx_undersized,
	// then rx_align_err.
	for (unsigned i = 0; i < n; i++)
		values[i] = all[ids[i]];
	return int(n);
}

int zeda_xstats_get_names_by_id(struct ovx_eth_dev *dev, struct ovx_eth_xstat_name *names, const uint64_t *ids,
				unsigned n)
{
	// Null ids select the plain listing, along with its rule that a short array gets only the
	// count.
	if (ids == nullptr)
		return zeda_xstats_get_names(dev, names, n);
	for (unsigned i = 0; i < n; i++)
		if (ids[i] >= NUM_XSTATS) {
			ZEDA_PMD_LOG(ERR, "id value isn't valid\n");
			return -1;
		}
	for (unsigned i = 0; i < n; i++)
		memcpy(names[i].name, zeda_xstats_strings[ids[i]].name, sizeof(names[i].name));
	return int(n);
}

/* The SoC version, 0 when the file does not read; -EOPNOTSUPP when it
 * cannot be opened. */
int read_svr(uint32_t *svr)
{
	*svr = 0;
	const int r = ovx_zeda_read_svr(svr);
	if (r == -EOPNOTSUPP) {
		ZEDA_PMD_LOG(ERR, "Unable to open SoC device\n");
		return r;
	}
	// Any other read failure is logged and still counts as success, so the version text can be
	// produced. A good read also refreshes the global zeda_svr_family with the upper 16 bits:
	// 0x12345678 gives 0x12340000.
	if (r != 0)
		ZEDA_PMD_LOG(ERR, "Unable to read SoC device\n");
	else
		zeda_svr_family = *svr & 0xFFFF0000U;
	return 0;
}

int zeda_fw_version_get(struct ovx_eth_dev *dev, char *fw_version, size_t fw_size)
{
	(void)dev;
	ZEDA_PMD_TRACE();
	uint32_t svr = 0;
	const int r = read_svr(&svr);
	if (r != 0)
		return r;
	const int n = snprintf(fw_version, fw_size, "SVR:%x-fman-v%x", svr, unsigned(fman_ip_rev));
	if (n < 0)
		return -EINVAL;
	// snprintf's count leaves out the terminator, hence the + 1. "SVR:0-fman-v3" has 13
	// characters: a 14-byte buffer returns 0, a 13-byte one is cut short and returns 14, the size
	// to retry with.
	return size_t(n) + 1 > fw_size ? n + 1 : 0;
}

const uint32_t *zeda_supported_ptypes_get(struct ovx_eth_dev *dev)
{
	ZEDA_PMD_TRACE();
	// The list holds only for the receive functions named here; with another burst function
	// installed the answer is null, meaning no packet types are promised.
	if (dev->rx_burst == zeda_eth_queue_rx || dev->rx_burst == zeda_eth_ucode_queue_rx)
		return supported_ptypes;
	return nullptr;
}

uint32_t zeda_dev_rx_queue_count(struct ovx_eth_dev *dev, uint16_t q)
{
	ZEDA_PMD_TRACE();
	const struct zeda_if *zif = zif_of(dev);
	uint32_t frames = 0;
	// The range test must come first, as it guards the index into rx_queues. A bad queue number
	// and a failed query both return 0, the same as an empty queue.
	if (q >= zif->nb_rx_queues || qman_query_fq_frm_cnt(&zif->rx_queues[q], &frames) != 0)
		return 0;
	OVX_LOG(DEBUG, PMD, "RX frame count for q(%d) is %u\n", int(q), frames);
	return frames;
}

int zeda_flow_ctrl_set(struct ovx_eth_dev *dev, struct ovx_eth_fc_conf *fc)
{
	ZEDA_PMD_TRACE();
	struct zeda_if *zif = zif_of(dev);
	if (zif->fc_conf == nullptr) {
		zif->fc_conf = static_cast<struct ovx_eth_fc_conf *>(ovx_zmalloc(nullptr, sizeof(*fc), 0));
		if (zif->fc_conf == nullptr) {
			ZEDA_PMD_LOG(ERR, "unable to save flow control info\n");
			return -ENOMEM;
		}
	}
	// Equal water marks are accepted; only a high mark below the low one is refused.
	if (fc->high_water < fc->low_water) {
		ZEDA_PMD_LOG(ERR, "Incorrect Flow Control Configuration\n");
		return -EINVAL;
	}
	if (fc->mode == OVX_FC_NONE)
		return 0;
	if (fc->mode == OVX_FC_TX_PAUSE || fc->mode == OVX_FC_FULL) {
		/* The threshold belongs to the port's buffer pool. */
		if (zif->bp_info == nullptr) {
			ZEDA_PMD_LOG(ERR, "no buffer pool bound yet: set up a receive queue first\n");
			return -EINVAL;
		}
		// The hardware is programmed before the settings are saved, so a rejected threshold does
		// not reach the copy that zeda_flow_ctrl_get reports. A pause time of 0 leaves the MAC's
		// current value in place.
		const int r = fman_if_set_fc_threshold(zif->fif, fc->high_water, fc->low_water, zif->bp_info->bpid);
		if (r != 0)
			return r;
		if (fc->pause_time != 0)
			fman_if_set_fc_quanta(zif->fif, fc->pause_time);
	}
	*zif->fc_conf = *fc;
	return 0;
}

int zeda_flow_ctrl_get(struct ovx_eth_dev *dev, struct ovx_eth_fc_conf *fc)
{
	ZEDA_PMD_TRACE();
	struct zeda_if *zif = zif_of(dev);
	// A saved record takes precedence over the hardware. Without one, the mode is inferred from
	// the MAC: a nonzero threshold reads as transmit pause, and the water marks are reported as 0.
	if (zif->fc_conf != nullptr) {
		*fc = *zif->fc_conf;
		return 0;
	}
	memset(fc, 0, sizeof(*fc));
	if (fman_if_get_fc_threshold(zif->fif) != 0) {
		fc->mode = OVX_FC_TX_PAUSE;
		fc->pause_time = uint16_t(fman_if_get_fc_quanta(zif->fif));
	} else {
		fc->mode = OVX_FC_NONE;
	}
	return 0;
}

int zeda_dev_rss_hash_conf_get(struct ovx_eth_dev *dev, struct ovx_eth_rss_conf *rss_conf)
{
	// A key length of 0 tells the caller that no hash key is returned; the hash functions are
	// those of the stored configuration, not read from hardware.
	rss_conf->rss_key_len = 0;
	rss_conf->rss_hf = dev->data->conf.rx_adv_conf.rss_conf.rss_hf;
	return 0;
}

} // namespace

// Seeds the saved flow control record from the MAC's present state, after which zeda_flow_ctrl_get
// answers from that record. An existing record is reused, and fields not set here, such as the
// water marks, keep their values; in a new one they are 0. Returns -ENOMEM when the record cannot
// be allocated.
int zeda_fc_set_default(struct zeda_if *zif)
{
	if (zif->fc_conf == nullptr) {
		zif->fc_conf = static_cast<struct ovx_eth_fc_conf *>(ovx_zmalloc(nullptr, sizeof(*zif->fc_conf), 0));
		if (zif->fc_conf == nullptr) {
			ZEDA_PMD_LOG(ERR, "unable to save flow control info\n");
			return -ENOMEM;
		}
	}
	struct ovx_eth_fc_conf *fc = zif->fc_conf;
	if (fman_if_get_fc_threshold(zif->fif) != 0) {
		fc->mode = OVX_FC_TX_PAUSE;
		fc->pause_time = uint16_t(fman_if_get_fc_quanta(zif->fif));
	} else {
		fc->mode = OVX_FC_NONE;
	}
	return 0;
}

// Sets only the slots listed and leaves the others alone, so the table's owner must initialise the
// rest.
void zeda_ops_fill(struct eth_dev_ops *o)
{
	o->link_update = zeda_eth_link_update;
	o->promiscuous_enable = zeda_eth_promiscuous_enable;
	o->promiscuous_disable = zeda_eth_promiscuous_disable;
	o->allmulticast_enable = zeda_eth_multicast_enable;
	o->allmulticast_disable = zeda_eth_multicast_disable;
	o->mac_addr_remove = zeda_dev_remove_mac_addr;
	o->mac_addr_add = zeda_dev_add_mac_addr;
	o->mac_addr_set = zeda_dev_set_mac_addr;
	o->mtu_set = zeda_mtu_set;
	o->stats_get = zeda_eth_stats_get;
	o->stats_reset = zeda_eth_stats_reset;
	o->xstats_get = zeda_dev_xstats_get;
	// Basic and extended statistics share one reset, so clearing either kind clears the other too.
	o->xstats_reset = zeda_eth_stats_reset;
	o->xstats_get_names = zeda_xstats_get_names;
	o->dev_info_get = zeda_eth_dev_info;
	o->fw_version_get = zeda_fw_version_get;
	o->dev_supported_ptypes_get = zeda_supported_ptypes_get;
	o->rx_queue_count = zeda_dev_rx_queue_count;
	o->flow_ctrl_get = zeda_flow_ctrl_get;
	o->flow_ctrl_set = zeda_flow_ctrl_set;
	o->rss_hash_conf_get = zeda_dev_rss_hash_conf_get;
	o->xstats_get_by_id = zeda_xstats_get_by_id;
	o->xstats_get_names_by_id = zeda_xstats_get_names_by_id;
}

extern "C" int ovx_pmd_zeda_set_tx_loopback(uint8_t port, uint8_t on)
{
	if (!ovx_eth_dev_is_valid_port(port))
		return -ENODEV;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port];
	// The port number may belong to another driver, whose private data is not a zeda_if. The name
	// check must therefore pass before zif_of is used, and the null tests must precede the strcmp.
	if (dev->device == nullptr || dev->device->driver == nullptr || strcmp(dev->device->driver->name, "net_zeda") != 0)
		return -ENOTSUP;
	if (on)
		fman_if_loopback_enable(zif_of(dev)->fif);
	else
		fman_if_loopback_disable(zif_of(dev)->fif);
	return 0;
}
