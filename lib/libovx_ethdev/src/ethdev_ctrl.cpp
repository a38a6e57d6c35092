/*
 * Control operations: MAC addresses and pools, the unicast hash filter,
 * modes, MTU, VLAN, RSS, flow control, tunnels, mirroring, rate limits,
 * LEDs, EEPROM and registers, time synchronisation, DCB, filters, packet
 * types and receive interrupts. Each checks the port and its arguments,
 * then calls one driver operation; bookkeeping in the shared record changes
 * only after the driver accepted.
 */
#include <errno.h>
#include <string.h>

#include "ethdev_private.h"
#include "ovx_interrupts.h"

namespace {

// Checks the port, the arguments and the driver's slot, then calls the driver, in the plain cases
// through FORWARD alone. Calls that keep state hold it in dev->data: the receive modes, the MAC
// and hash tables, pool selections, VLAN filter bits, offloads and the MTU. ovx_eth_dev_start
// replays the modes and MAC addresses from that record, so record and device have to change
// together. In both address tables an all-zero entry marks a free slot, which is why the calls
// that add an address refuse a zero one.
struct ovx_eth_dev *port(uint16_t port_id)
{
	return ovx::ethdev::valid_port(port_id) ? &ovx_eth_devices[port_id] : nullptr;
}

/* An operation slot, or null when the port has no table. */
#define OP(dev, slot) ((dev)->dev_ops != nullptr ? (dev)->dev_ops->slot : nullptr)

/* The body of the many calls that only check the port and the slot. */
#define FORWARD(port_id, slot, ...)                          \
	do {                                                 \
		struct ovx_eth_dev *dev_ = port(port_id);    \
		if (dev_ == nullptr)                         \
			return -ENODEV;                          \
		if (OP(dev_, slot) == nullptr)               \
			return -ENOTSUP;                          \
		return dev_->dev_ops->slot(dev_, ##__VA_ARGS__); \
	} while (0)

// Also finds a free slot when given the all-zero address. The result is -1 both for an address not
// found and for a port without a table, so callers cannot tell the two apart.
int mac_index(struct ovx_eth_dev *dev, const struct ovx_ether_addr *addr)
{
	if (dev->data->mac_addrs == nullptr)
		return -1;
	uint32_t n = ovx::ethdev::mac_table_size(dev);
	for (uint32_t i = 0; i < n; i++)
		if (ovx_is_same_ether_addr(addr, &dev->data->mac_addrs[i]))
			return (int)i;
	return -1;
}

// As mac_index, but over the hash table, whose length n the caller takes from max_hash_mac_addrs.
int hash_index(struct ovx_eth_dev *dev, const struct ovx_ether_addr *addr, uint32_t n)
{
	if (dev->data->hash_mac_addrs == nullptr)
		return -1;
	for (uint32_t i = 0; i < n; i++)
		if (ovx_is_same_ether_addr(addr, &dev->data->hash_mac_addrs[i]))
			return (int)i;
	return -1;
}

// Rounds up to whole groups, so a partly used last group counts too: with 64 entries to a group, a
// size of 100 looks at two masks. True means the request selects no entry at all.
bool reta_masks_zero(const struct ovx_eth_rss_reta_entry64 *groups, uint16_t size)
{
	unsigned n = (size + OVX_ETH_RETA_GROUP_SIZE - 1) / OVX_ETH_RETA_GROUP_SIZE;
	for (unsigned g = 0; g < n; g++)
		if (groups[g].mask != 0)
			return false;
	return true;
}

// Shared body of the four mode calls. Without the driver operation the flag in the record stays as
// it was, so the getters do not report a mode that was never passed on.
void set_mode(uint16_t port_id, bool promisc, bool on)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return;
	void (*fn)(struct ovx_eth_dev *) = promisc ? (on ? OP(dev, promiscuous_enable) : OP(dev, promiscuous_disable))
						   : (on ? OP(dev, allmulticast_enable) : OP(dev, allmulticast_disable));
	if (fn == nullptr)
		return;
	// Enabling calls the driver before setting the flag, and disabling clears the flag before
	// calling the driver. A driver that reads the flag inside its operation therefore finds it 0
	// in both cases.
	if (on) {
		fn(dev);
		if (promisc)
			dev->data->promiscuous = 1;
		else
			dev->data->all_multicast = 1;
	} else {
		if (promisc)
			dev->data->promiscuous = 0;
		else
			dev->data->all_multicast = 0;
		fn(dev);
	}
}

} // namespace

namespace ovx::ethdev {

// Bounds every walk over mac_addrs and mac_pool_sel. It asks the driver on each call, and a port
// without dev_info_get gets 0, which makes its table look empty and full at once: no address is
// found and no slot is free.
uint32_t mac_table_size(struct ovx_eth_dev *dev)
{
	struct ovx_eth_dev_info info;
	if (!dev_info(dev, &info))
		return 0;
	/* mac_pool_sel has one word per entry; a driver announcing a larger
	 * table must not make the class write past it. */
	return info.max_mac_addrs < OVX_ETH_MAC_POOL_SEL_WORDS ? info.max_mac_addrs : OVX_ETH_MAC_POOL_SEL_WORDS;
}

} // namespace ovx::ethdev

extern "C" {

void ovx_eth_promiscuous_enable(uint16_t port_id) { set_mode(port_id, true, true); }
void ovx_eth_promiscuous_disable(uint16_t port_id) { set_mode(port_id, true, false); }
void ovx_eth_allmulticast_enable(uint16_t port_id) { set_mode(port_id, false, true); }
void ovx_eth_allmulticast_disable(uint16_t port_id) { set_mode(port_id, false, false); }

// Returns the recorded flag, not the state of the device; a negative value means a bad port.
int ovx_eth_promiscuous_get(uint16_t port_id)
{
	struct ovx_eth_dev *dev = port(port_id);
	return dev ? dev->data->promiscuous : -EINVAL;
}

int ovx_eth_allmulticast_get(uint16_t port_id)
{
	struct ovx_eth_dev *dev = port(port_id);
	return dev ? dev->data->all_multicast : -EINVAL;
}

// Copies entry 0, the default address. When the port is bad or has no table, mac_addr is left
// untouched, so the caller should initialise it.
void ovx_eth_macaddr_get(uint16_t port_id, struct ovx_ether_addr *mac_addr)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr || mac_addr == nullptr || dev->data->mac_addrs == nullptr)
		return;
	ovx_ether_addr_copy(&dev->data->mac_addrs[0], mac_addr);
}

// The relaxed load goes with the atomic store in ovx_eth_dev_set_mtu: the value is read whole, but
// nothing is implied about the order of other fields.
int ovx_eth_dev_get_mtu(uint16_t port_id, uint16_t *mtu)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	if (mtu == nullptr)
		return -EINVAL;
	*mtu = __atomic_load_n(&dev->data->mtu, __ATOMIC_RELAXED);
	return 0;
}

// The range of mtu is left to the driver. A refused value does not reach the record, so
// ovx_eth_dev_get_mtu keeps reporting the last one accepted.
int ovx_eth_dev_set_mtu(uint16_t port_id, uint16_t mtu)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	if (OP(dev, mtu_set) == nullptr)
		return -ENOTSUP;
	int ret = dev->dev_ops->mtu_set(dev, mtu);
	/* Atomic: a driver with threads of its own (a hot-plug pass copying
	 * the port's settings) may read the MTU while this call returns. */
	if (ret == 0)
		__atomic_store_n(&dev->data->mtu, mtu, __ATOMIC_RELAXED);
	return ret;
}

// Adds an address for one pool. An address already in the table keeps its index and gains a pool
// bit, so it takes one slot however many pools use it.
int ovx_eth_dev_mac_addr_add(uint16_t port_id, struct ovx_ether_addr *addr, uint32_t pool)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	if (OP(dev, mac_addr_add) == nullptr)
		return -ENOTSUP;
	if (addr == nullptr || ovx_is_zero_ether_addr(addr) || pool >= OVX_ETH_MAX_VMDQ_POOL)
		return -EINVAL;
	struct ovx_eth_dev_data *d = dev->data;

	int index = mac_index(dev, addr);
	if (index >= 0) {
		// The address already serves this pool, so neither the driver nor the record needs a
		// change.
		if (d->mac_pool_sel[index] & (1ULL << pool))
			return 0;
	} else {
		// The all-zero address is searched for to find the first free slot; none left, or no
		// table, gives -ENOSPC.
		static const struct ovx_ether_addr null_mac_addr = {};
		index = mac_index(dev, &null_mac_addr);
		if (index < 0)
			return -ENOSPC;
	}
	int ret = dev->dev_ops->mac_addr_add(dev, addr, (uint32_t)index, pool);
	if (ret == 0) {
		// For an address that was already present this rewrites the same bytes; the pool bit is
		// what changes. With pools 0 and 3 added the selection reads 0x9, which replay_mac_addrs
		// walks bit by bit after a start.
		ovx_ether_addr_copy(addr, &d->mac_addrs[index]);
		d->mac_pool_sel[index] |= 1ULL << pool;
	}
	return ret;
}

// Takes the address away for all its pools at once, since the whole pool selection is cleared.
int ovx_eth_dev_mac_addr_remove(uint16_t port_id, struct ovx_ether_addr *addr)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	if (OP(dev, mac_addr_remove) == nullptr)
		return -ENOTSUP;
	if (addr == nullptr)
		return -EINVAL;
	int index = mac_index(dev, addr);
	// Entry 0 holds the default address, which cannot be removed here, only replaced through
	// ovx_eth_dev_default_mac_addr_set.
	if (index == 0)
		return -98;
	// An address that is not in the table counts as removed already.
	if (index < 0)
		return 0;
	dev->dev_ops->mac_addr_remove(dev, (uint32_t)index);
	// Zeroing the entry is what frees the slot for a later add. The pool bits go with it, or the
	// next address in this slot would inherit them.
	memset(&dev->data->mac_addrs[index], 0, sizeof(struct ovx_ether_addr));
	dev->data->mac_pool_sel[index] = 0;
	return 0;
}

// Replaces entry 0 in place, and the previous default address is not kept. A multicast address is
// refused because a port's own address has to be unicast.
int ovx_eth_dev_default_mac_addr_set(uint16_t port_id, struct ovx_ether_addr *addr)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	if (addr == nullptr || ovx_is_multicast_ether_addr(addr) || ovx_is_zero_ether_addr(addr))
		return -EINVAL;
	if (OP(dev, mac_addr_set) == nullptr)
		return -ENOTSUP;
	if (dev->data->mac_addrs == nullptr)
		return -EINVAL;
	ovx_ether_addr_copy(addr, &dev->data->mac_addrs[0]);
	dev->dev_ops->mac_addr_set(dev, addr);
	return 0;
}

int ovx_eth_dev_set_mc_addr_list(uint16_t port_id, struct ovx_ether_addr *mc_addr_set, uint32_t nb_mc_addr)
{
	FORWARD(port_id, set_mc_addr_list, mc_addr_set, nb_mc_addr);
}

// Adds or removes one address of the unicast hash filter. Adding one that is present succeeds
// without a driver call, while removing one that is absent is an error, unlike in
// ovx_eth_dev_mac_addr_remove.
int ovx_eth_dev_uc_hash_table_set(uint16_t port_id, struct ovx_ether_addr *addr, uint8_t on)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	if (addr == nullptr || ovx_is_zero_ether_addr(addr))
		return -EINVAL;
	struct ovx_eth_dev_info info;
	ovx::ethdev::dev_info(dev, &info);
	int index = hash_index(dev, addr, info.max_hash_mac_addrs);
	if (index >= 0 && on)
		return 0;
	// Not found: only an add may go on, and it needs a free slot. For a removal, index already
	// names the entry to clear.
	if (index < 0) {
		if (!on)
			return -EINVAL;
		static const struct ovx_ether_addr null_mac_addr = {};
		index = hash_index(dev, &null_mac_addr, info.max_hash_mac_addrs);
		if (index < 0)
			return -ENOSPC;
	}
	if (OP(dev, uc_hash_table_set) == nullptr)
		return -ENOTSUP;
	int ret = dev->dev_ops->uc_hash_table_set(dev, addr, on);
	if (ret == 0) {
		// The record follows the driver's success, so a refused change leaves the table as it was
		// and can be tried again.
		if (on)
			ovx_ether_addr_copy(addr, &dev->data->hash_mac_addrs[index]);
		else
			memset(&dev->data->hash_mac_addrs[index], 0, sizeof(struct ovx_ether_addr));
	}
	return ret;
}

int ovx_eth_dev_uc_all_hash_table_set(uint16_t port_id, uint8_t on)
{
	FORWARD(port_id, uc_all_hash_table_set, on);
}

// Works only when VLAN filtering is among the port's receive offloads, set at configuration or
// through ovx_eth_dev_set_vlan_offload.
int ovx_eth_dev_vlan_filter(uint16_t port_id, uint16_t vlan_id, int on)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	if (!(dev->data->conf.rxmode.offloads & OVX_ETH_RX_OFFLOAD_VLAN_FILTER))
		return -ENOSYS;
	if (vlan_id > OVX_ETH_VLAN_ID_MAX)
		return -EINVAL;
	if (OP(dev, vlan_filter_set) == nullptr)
		return -ENOTSUP;
	int ret = dev->dev_ops->vlan_filter_set(dev, vlan_id, on);
	if (ret == 0) {
		// One bit for each VLAN id in 64-bit words: id 100 is bit 36 of word 1.
		uint64_t bit = 1ULL << (vlan_id % 64);
		if (on)
			dev->data->vlan_filter_ids[vlan_id / 64] |= bit;
		else
			dev->data->vlan_filter_ids[vlan_id / 64] &= ~bit;
	}
	return ret;
}

// The queue must lie within the configured count. The port-wide strip offload in the configuration
// is not changed by this call.
int ovx_eth_dev_set_vlan_strip_on_queue(uint16_t port_id, uint16_t rx_queue_id, int on)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	if (rx_queue_id >= dev->data->nb_rx_queues)
		return -EINVAL;
	if (OP(dev, vlan_strip_queue_set) == nullptr)
		return -ENOTSUP;
	dev->dev_ops->vlan_strip_queue_set(dev, rx_queue_id, on);
	return 0;
}

int ovx_eth_dev_set_vlan_ether_type(uint16_t port_id, enum ovx_vlan_type vlan_type, uint16_t tpid)
{
	FORWARD(port_id, vlan_tpid_set, vlan_type, tpid);
}

// offload_mask is the complete wanted state, not a list of changes: an offload left out of it is
// turned off. With strip and filter on, asking for filter and extend turns strip off and extend on
// and leaves filter alone.
int ovx_eth_dev_set_vlan_offload(uint16_t port_id, int offload_mask)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	struct ovx_eth_rxmode *rxmode = &dev->data->conf.rxmode;
	static constexpr struct {
		int mask;
		uint64_t flag;
	} vlan_bits[] = {
		{OVX_ETH_VLAN_STRIP_OFFLOAD, OVX_ETH_RX_OFFLOAD_VLAN_STRIP},
		{OVX_ETH_VLAN_FILTER_OFFLOAD, OVX_ETH_RX_OFFLOAD_VLAN_FILTER},
		{OVX_ETH_VLAN_EXTEND_OFFLOAD, OVX_ETH_RX_OFFLOAD_VLAN_EXTEND},
	};
	uint64_t flags = rxmode->offloads;
	int changed = 0;
	for (const auto &b : vlan_bits) {
		bool want = (offload_mask & b.mask) != 0;
		bool have = (flags & b.flag) != 0;
		if (want != have) {
			// The states differ, so flipping the flag gives the wanted one. changed collects just
			// the offloads that moved, and the driver is handed this mask instead of the caller's.
			flags ^= b.flag;
			changed |= b.mask;
		}
	}
	// Comes before the slot check, so a request that changes nothing succeeds even without driver
	// support.
	if (changed == 0)
		return 0;
	if (OP(dev, vlan_offload_set) == nullptr)
		return -ENOTSUP;

	// The new flags go into the configuration before the call, where the driver can read them. The
	// copy brings back the 64-bit field and the legacy bits together if the driver refuses.
	struct ovx_eth_rxmode saved = *rxmode;
	rxmode->offloads = flags;
	ovx::ethdev::rx_bits_from_offloads(rxmode, flags);
	int ret = dev->dev_ops->vlan_offload_set(dev, changed);
	if (ret != 0)
		*rxmode = saved;
	return ret;
}

// Reads the recorded offloads and not the device. The result uses the same bits that
// ovx_eth_dev_set_vlan_offload takes, so it can be changed and passed back; a negative value is an
// error.
int ovx_eth_dev_get_vlan_offload(uint16_t port_id)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	uint64_t o = dev->data->conf.rxmode.offloads;
	int r = 0;
	if (o & OVX_ETH_RX_OFFLOAD_VLAN_STRIP)
		r |= OVX_ETH_VLAN_STRIP_OFFLOAD;
	if (o & OVX_ETH_RX_OFFLOAD_VLAN_FILTER)
		r |= OVX_ETH_VLAN_FILTER_OFFLOAD;
	if (o & OVX_ETH_RX_OFFLOAD_VLAN_EXTEND)
		r |= OVX_ETH_VLAN_EXTEND_OFFLOAD;
	return r;
}

int ovx_eth_dev_set_vlan_pvid(uint16_t port_id, uint16_t pvid, int on)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	if (OP(dev, vlan_pvid_set) == nullptr)
		return -ENOTSUP;
	(void)dev->dev_ops->vlan_pvid_set(dev, pvid, on);
	return 0;
}

int ovx_eth_dev_flow_ctrl_get(uint16_t port_id, struct ovx_eth_fc_conf *fc_conf)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	if (OP(dev, flow_ctrl_get) == nullptr)
		return -ENOTSUP;
	if (fc_conf == nullptr)
		return -EINVAL;
	// Cleared first, so that fields the driver does not fill read as 0 and not as what the caller
	// had there.
	memset(fc_conf, 0, sizeof(*fc_conf));
	return dev->dev_ops->flow_ctrl_get(dev, fc_conf);
}

int ovx_eth_dev_flow_ctrl_set(uint16_t port_id, struct ovx_eth_fc_conf *fc_conf)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	// send_xon is a yes-or-no value, so anything above 1 is refused.
	if (fc_conf == nullptr || fc_conf->send_xon > 1)
		return -EINVAL;
	if (OP(dev, flow_ctrl_set) == nullptr)
		return -ENOTSUP;
	return dev->dev_ops->flow_ctrl_set(dev, fc_conf);
}

int ovx_eth_dev_priority_flow_ctrl_set(uint16_t port_id, struct ovx_eth_pfc_conf *pfc_conf)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	// Priorities count from 0, so the highest one allowed is the number of priorities less one.
	if (pfc_conf == nullptr || pfc_conf->priority > OVX_ETH_DCB_NUM_USER_PRIORITIES - 1)
		return -EINVAL;
	if (OP(dev, priority_flow_ctrl_set) == nullptr)
		return -ENOTSUP;
	return dev->dev_ops->priority_flow_ctrl_set(dev, pfc_conf);
}

// Changes the entries of the redirection table whose mask bits are set. The whole request is
// checked before the driver sees it, so one bad queue number leaves the table unchanged.
int ovx_eth_dev_rss_reta_update(uint16_t port_id, struct ovx_eth_rss_reta_entry64 *groups, uint16_t size)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	if (groups == nullptr || size == 0 || reta_masks_zero(groups, size))
		return -EINVAL;
	uint16_t nb_rx = dev->data->nb_rx_queues;
	if (nb_rx == 0)
		return -EINVAL;
	// Entry i lives in group i / OVX_ETH_RETA_GROUP_SIZE at position i % OVX_ETH_RETA_GROUP_SIZE;
	// with groups of 64, entry 70 is position 6 of group 1. Entries with a clear mask bit are
	// skipped, so their queue numbers may hold anything.
	for (unsigned i = 0; i < size; i++) {
		const struct ovx_eth_rss_reta_entry64 &g = groups[i / OVX_ETH_RETA_GROUP_SIZE];
		unsigned e = i % OVX_ETH_RETA_GROUP_SIZE;
		if ((g.mask >> e & 1) && g.reta[e] >= nb_rx)
			return -EINVAL;
	}
	if (OP(dev, rss_reta_update) == nullptr)
		return -ENOTSUP;
	return dev->dev_ops->rss_reta_update(dev, groups, size);
}

// The masks select what to read, so an all-zero request is refused here as well. Queue numbers are
// not checked, being output in this direction.
int ovx_eth_dev_rss_reta_query(uint16_t port_id, struct ovx_eth_rss_reta_entry64 *groups, uint16_t size)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	if (groups == nullptr || size == 0 || reta_masks_zero(groups, size))
		return -EINVAL;
	if (OP(dev, rss_reta_query) == nullptr)
		return -ENOTSUP;
	return dev->dev_ops->rss_reta_query(dev, groups, size);
}

int ovx_eth_dev_rss_hash_update(uint16_t port_id, struct ovx_eth_rss_conf *rss_conf)
{
	FORWARD(port_id, rss_hash_update, rss_conf);
}

int ovx_eth_dev_rss_hash_conf_get(uint16_t port_id, struct ovx_eth_rss_conf *rss_conf)
{
	FORWARD(port_id, rss_hash_conf_get, rss_conf);
}

int ovx_eth_dev_udp_tunnel_port_add(uint16_t port_id, struct ovx_eth_udp_tunnel *t)
{
	// The port is tested ahead of the arguments, so a bad port gives -ENODEV even when t is bad
	// too; FORWARD then repeats the test for itself.
	if (port(port_id) == nullptr)
		return -ENODEV;
	if (t == nullptr || t->prot_type >= OVX_TUNNEL_TYPE_MAX)
		return -EINVAL;
	FORWARD(port_id, udp_tunnel_port_add, t);
}

int ovx_eth_dev_udp_tunnel_port_delete(uint16_t port_id, struct ovx_eth_udp_tunnel *t)
{
	if (port(port_id) == nullptr)
		return -ENODEV;
	if (t == nullptr || t->prot_type >= OVX_TUNNEL_TYPE_MAX)
		return -EINVAL;
	FORWARD(port_id, udp_tunnel_port_del, t);
}

int ovx_eth_dev_l2_tunnel_eth_type_conf(uint16_t port_id, struct ovx_eth_l2_tunnel_conf *t)
{
	if (port(port_id) == nullptr)
		return -ENODEV;
	// The cast to unsigned turns a negative type into a large number, so one comparison catches
	// both ends of the range.
	if (t == nullptr || (unsigned)t->l2_tunnel_type >= OVX_TUNNEL_TYPE_MAX)
		return -EINVAL;
	FORWARD(port_id, l2_tunnel_eth_type_conf, t);
}

int ovx_eth_dev_l2_tunnel_offload_set(uint16_t port_id, struct ovx_eth_l2_tunnel_conf *t, uint32_t mask,
				      uint8_t en)
{
	if (port(port_id) == nullptr)
		return -ENODEV;
	// A mask of 0 selects no offload to switch, so it is an error and not a silent success.
	if (t == nullptr || mask == 0 || (unsigned)t->l2_tunnel_type >= OVX_TUNNEL_TYPE_MAX)
		return -EINVAL;
	FORWARD(port_id, l2_tunnel_offload_set, t, mask, en);
}

// Checks that each kind of rule named in rule_type brings the mask it depends on. The tests apply
// to turning a rule off as well, so mc must be filled in then too.
int ovx_eth_mirror_rule_set(uint16_t port_id, struct ovx_eth_mirror_conf *mc, uint8_t rule_id, uint8_t on)
{
	if (port(port_id) == nullptr)
		return -ENODEV;
	if (mc == nullptr || mc->rule_type == 0 || mc->dst_pool >= OVX_ETH_MAX_VMDQ_POOL)
		return -EINVAL;
	// rule_type is a set of bits, so a rule may ask for pool and VLAN mirroring together and must
	// then pass both this test and the next.
	if ((mc->rule_type & (OVX_ETH_MIRROR_VIRTUAL_POOL_UP | OVX_ETH_MIRROR_VIRTUAL_POOL_DOWN)) &&
	    mc->pool_mask == 0)
		return -EINVAL;
	if ((mc->rule_type & OVX_ETH_MIRROR_VLAN) && mc->vlan.vlan_mask == 0)
		return -EINVAL;
	FORWARD(port_id, mirror_rule_set, mc, rule_id, on);
}

int ovx_eth_mirror_rule_reset(uint16_t port_id, uint8_t rule_id)
{
	FORWARD(port_id, mirror_rule_reset, rule_id);
}

// The queue is checked against the driver's maximum, not the configured count, so a limit can be
// given for a queue not configured yet.
int ovx_eth_set_queue_rate_limit(uint16_t port_id, uint16_t queue_idx, uint16_t tx_rate)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	struct ovx_eth_dev_info info;
	ovx::ethdev::dev_info(dev, &info);
	struct ovx_eth_link link;
	ovx_eth_link_load(dev, &link);
	// The speed comes from the stored link state without asking the driver again. If that holds 0,
	// no rate but 0 passes.
	if (queue_idx >= info.max_tx_queues || tx_rate > link.link_speed)
		return -EINVAL;
	FORWARD(port_id, set_queue_rate_limit, queue_idx, tx_rate);
}

int ovx_eth_led_on(uint16_t port_id) { FORWARD(port_id, dev_led_on); }
int ovx_eth_led_off(uint16_t port_id) { FORWARD(port_id, dev_led_off); }
int ovx_eth_dev_get_reg_info(uint16_t port_id, struct ovx_eth_dev_reg_info *info) { FORWARD(port_id, get_regs, info); }
int ovx_eth_dev_get_eeprom_length(uint16_t port_id) { FORWARD(port_id, get_eeprom_length); }
int ovx_eth_dev_get_eeprom(uint16_t port_id, struct ovx_eth_eeprom_access *info) { FORWARD(port_id, get_eeprom, info); }
int ovx_eth_dev_set_eeprom(uint16_t port_id, struct ovx_eth_eeprom_access *info) { FORWARD(port_id, set_eeprom, info); }
int ovx_eth_timesync_enable(uint16_t port_id) { FORWARD(port_id, timesync_enable); }
int ovx_eth_timesync_disable(uint16_t port_id) { FORWARD(port_id, timesync_disable); }

int ovx_eth_timesync_read_rx_timestamp(uint16_t port_id, struct timespec *ts, uint32_t flags)
{
	FORWARD(port_id, timesync_read_rx_timestamp, ts, flags);
}

int ovx_eth_timesync_read_tx_timestamp(uint16_t port_id, struct timespec *ts)
{
	FORWARD(port_id, timesync_read_tx_timestamp, ts);
}

int ovx_eth_timesync_adjust_time(uint16_t port_id, int64_t delta) { FORWARD(port_id, timesync_adjust_time, delta); }
int ovx_eth_timesync_read_time(uint16_t port_id, struct timespec *ts) { FORWARD(port_id, timesync_read_time, ts); }

int ovx_eth_timesync_write_time(uint16_t port_id, const struct timespec *ts)
{
	FORWARD(port_id, timesync_write_time, ts);
}

int ovx_eth_dev_get_dcb_info(uint16_t port_id, struct ovx_eth_dcb_info *dcb_info)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	if (dcb_info == nullptr)
		return -EINVAL;
	// Cleared ahead of the slot check, so dcb_info is all zero even when -ENOTSUP is returned.
	memset(dcb_info, 0, sizeof(*dcb_info));
	if (OP(dev, get_dcb_info) == nullptr)
		return -ENOTSUP;
	return dev->dev_ops->get_dcb_info(dev, dcb_info);
}

int ovx_eth_dev_filter_supported(uint16_t port_id, enum ovx_filter_type filter_type)
{
	// Asks through the ordinary filter operation, with a no-op request and no argument; the
	// driver's own result is the answer.
	FORWARD(port_id, filter_ctrl, filter_type, OVX_ETH_FILTER_NOP, nullptr);
}

int ovx_eth_dev_filter_ctrl(uint16_t port_id, enum ovx_filter_type filter_type, enum ovx_filter_op filter_op,
			    void *arg)
{
	FORWARD(port_id, filter_ctrl, filter_type, filter_op, arg);
}

int ovx_eth_dev_fw_version_get(uint16_t port_id, char *fw_version, size_t fw_size)
{
	FORWARD(port_id, fw_version_get, fw_version, fw_size);
}

int ovx_eth_rx_queue_info_get(uint16_t port_id, uint16_t queue_id, struct ovx_eth_rxq_info *qinfo)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	if (qinfo == nullptr || queue_id >= dev->data->nb_rx_queues)
		return -EINVAL;
	if (OP(dev, rxq_info_get) == nullptr)
		return -ENOTSUP;
	// The driver's operation gives no result, so a field it leaves out can be known only by
	// reading as 0.
	memset(qinfo, 0, sizeof(*qinfo));
	dev->dev_ops->rxq_info_get(dev, queue_id, qinfo);
	return 0;
}

int ovx_eth_tx_queue_info_get(uint16_t port_id, uint16_t queue_id, struct ovx_eth_txq_info *qinfo)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	if (qinfo == nullptr || queue_id >= dev->data->nb_tx_queues)
		return -EINVAL;
	if (OP(dev, txq_info_get) == nullptr)
		return -ENOTSUP;
	memset(qinfo, 0, sizeof(*qinfo));
	dev->dev_ops->txq_info_get(dev, queue_id, qinfo);
	return 0;
}

// Cannot use FORWARD, because the driver operation takes the queue record in place of the device.
// That is also why the queue array must exist here.
int ovx_eth_tx_done_cleanup(uint16_t port_id, uint16_t queue_id, uint32_t free_cnt)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	if (queue_id >= dev->data->nb_tx_queues || dev->data->tx_queues == nullptr)
		return -EINVAL;
	if (OP(dev, tx_done_cleanup) == nullptr)
		return -ENOTSUP;
	return dev->dev_ops->tx_done_cleanup(dev->data->tx_queues[queue_id], free_cnt);
}

// Returns how many packet types match, which may be more than num. With 5 matches and num 3, three
// are written and 5 is returned, so a first call with num 0 gives the size to allocate. No driver
// list means 0, not an error.
int ovx_eth_dev_get_supported_ptypes(uint16_t port_id, uint32_t ptype_mask, uint32_t *ptypes, int num)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	if (OP(dev, dev_supported_ptypes_get) == nullptr)
		return 0;
	const uint32_t *all = dev->dev_ops->dev_supported_ptypes_get(dev);
	if (all == nullptr)
		return 0;
	int count = 0;
	// The driver's list ends with a 0 entry; without it this loop would run past the end.
	for (unsigned i = 0; all[i] != 0; i++) {
		if ((all[i] & ptype_mask) == 0)
			continue;
		if (count < num && ptypes != nullptr)
			ptypes[count] = all[i];
		// Counted even when there was no room to store it, so that the caller learns the full
		// number.
		count++;
	}
	return count;
}

int ovx_eth_dev_rx_intr_enable(uint16_t port_id, uint16_t queue_id)
{
	FORWARD(port_id, rx_queue_intr_enable, queue_id);
}

int ovx_eth_dev_rx_intr_disable(uint16_t port_id, uint16_t queue_id)
{
	FORWARD(port_id, rx_queue_intr_disable, queue_id);
}

// Applies op to the interrupt vector of every configured receive queue. Results for single queues
// are not passed on; ovx_eth_dev_rx_intr_ctl_q reports them.
int ovx_eth_dev_rx_intr_ctl(uint16_t port_id, int epfd, int op, void *data)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	struct ovx_intr_handle *h = dev->intr_handle;
	if (h == nullptr)
		return -ENOTSUP;
	if (h->intr_vec == nullptr)
		return -1;
	// intr_vec is indexed by queue number, so it must have an entry for each configured receive
	// queue.
	for (unsigned q = 0; q < dev->data->nb_rx_queues; q++)
		(void)ovx_intr_rx_ctl(h, epfd, op, (unsigned)h->intr_vec[q], data);
	return 0;
}

int ovx_eth_dev_rx_intr_ctl_q(uint16_t port_id, uint16_t queue_id, int epfd, int op, void *data)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	if (queue_id >= dev->data->nb_rx_queues)
		return -EINVAL;
	struct ovx_intr_handle *h = dev->intr_handle;
	if (h == nullptr)
		return -ENOTSUP;
	if (h->intr_vec == nullptr)
		return -1;
	int ret = ovx_intr_rx_ctl(h, epfd, op, (unsigned)h->intr_vec[queue_id], data);
	// Adding a vector that is already registered counts as success, so a caller may repeat the
	// call.
	return ret == -EEXIST ? 0 : ret;
}

int ovx_eth_dev_pool_ops_supported(uint16_t port_id, const char *pool)
{
	struct ovx_eth_dev *dev = port(port_id);
	if (dev == nullptr)
		return -ENODEV;
	if (pool == nullptr)
		return -EINVAL;
	// A driver without this operation states no preference, so the pool is reported as supported
	// with 1.
	if (OP(dev, pool_ops_supported) == nullptr)
		return 1;
	return dev->dev_ops->pool_ops_supported(dev, pool);
}

} // extern "C"
