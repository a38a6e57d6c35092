/*
 * The bonding core: which ports are bonded ports and slaves, slave add and
 * remove, activation, the current primary, and the public settings.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "bond_private.h"
#include "ovx_bus_vdev.h"
#include "ovx_cxx.h"
#include "ovx_malloc.h"

namespace ovx::bond {

int check_for_bonded_ethdev(const ovx_eth_dev *eth_dev)
{
	if (eth_dev == nullptr || eth_dev->device == nullptr || eth_dev->device->driver == nullptr ||
	    eth_dev->device->driver->name == nullptr)
		return eth_dev != nullptr && eth_dev->dev_ops == &default_dev_ops ? 0 : -1;
	return eth_dev->dev_ops == &default_dev_ops ? 0 : 1;
}

int valid_bonded_port_id(uint16_t port_id)
{
	if (!ovx_eth_dev_is_valid_port(port_id))
		return -1;
	return check_for_bonded_ethdev(&ovx_eth_devices[port_id]) == 0 ? 0 : 1;
}

int check_for_master_bonded_ethdev(const ovx_eth_dev *eth_dev)
{
	if (check_for_bonded_ethdev(eth_dev) != 0)
		return 0;
	const bond_port_private *internals = bond_priv(eth_dev);
	for (unsigned i = 0; i < internals->slave_total; i++) {
		uint16_t s = internals->slave_list[i].slave_port_id;
		if (ovx_eth_dev_is_valid_port(s) && check_for_bonded_ethdev(&ovx_eth_devices[s]) == 0)
			return 1;
	}
	return 0;
}

int valid_slave_port_id(uint16_t port_id, uint8_t mode)
{
	if (!ovx_eth_dev_is_valid_port(port_id))
		return -1;
	if (check_for_bonded_ethdev(&ovx_eth_devices[port_id]) == 0 && mode == BOND_MODE_8023AD) {
		BOND_LOG(ERR, "Cannot add slave to bonded device in 802.3ad mode as slave is also a bonded "
			      "device, only physical devices can be support in this mode.\n");
		return -1;
	}
	return 0;
}

int find_slave_by_id(const uint16_t *list, uint16_t count, uint16_t port_id)
{
	for (uint16_t i = 0; i < count; i++)
		if (slave_at(list, i) == port_id)
			return i;
	return -1;
}

int slave_index(const bond_port_private *internals, uint16_t port_id)
{
	for (uint16_t i = 0; i < internals->slave_total; i++)
		if (internals->slave_list[i].slave_port_id == port_id)
			return i;
	return -1;
}

namespace {

bond_port_private *bonded(uint16_t port_id)
{
	if (valid_bonded_port_id(port_id) != 0)
		return nullptr;
	return bond_priv(&ovx_eth_devices[port_id]);
}

void slave_add(bond_port_private *internals, ovx_eth_dev *slave)
{
	bond_slave_entry *e = &internals->slave_list[internals->slave_total];
	e->slave_port_id = slave->data->port_id;
	e->poll_link = (slave->data->dev_flags & OVX_ETH_DEV_INTR_LSC) == 0;
	e->poll_wait = 0;
	e->last_link_up = 0;
	ovx_ether_addr_copy(&slave->data->mac_addrs[0], &e->saved_mac);
}

void slave_remove(bond_port_private *internals, ovx_eth_dev *slave)
{
	int i = slave_index(internals, slave->data->port_id);
	if (i < 0)
		return;
	memmove(&internals->slave_list[i], &internals->slave_list[i + 1],
		sizeof(internals->slave_list[0]) * size_t(internals->slave_total - i - 1));
	internals->slave_total--;
	_ovx_eth_dev_reset(slave);
}

/* Replays every VLAN id of the bonded filter on a new slave. */
void slave_vlan_filter_replay(bond_port_private *internals, uint16_t slave)
{
	for (unsigned w = 0; w < 64; w++) {
		uint64_t bits = internals->vlan_bitmap[w];
		bool failed = false;
		while (bits != 0) {
			unsigned b = unsigned(__builtin_ctzll(bits));
			bits &= bits - 1;
			if (ovx_eth_dev_vlan_filter(slave, uint16_t(w * 64 + b), 1) != 0)
				failed = true;
		}
		if (failed)
			break;
	}
}

int slave_add_locked(uint16_t bonded_port_id, uint16_t slave_port_id)
{
	ovx_eth_dev *bonded_dev = &ovx_eth_devices[bonded_port_id];
	bond_port_private *internals = bond_priv(bonded_dev);
	if (valid_slave_port_id(slave_port_id, internals->mode) != 0)
		return -1;
	ovx_eth_dev *slave = &ovx_eth_devices[slave_port_id];
	if (slave->data->dev_flags & OVX_ETH_DEV_BONDED_SLAVE) {
		BOND_LOG(ERR, "Slave device is already a slave of a bonded device\n");
		return -1;
	}
	if (slave_port_id == bonded_port_id || internals->slave_total >= BOND_MAX_SLAVES)
		return -1;
	slave->data->dev_flags |= OVX_ETH_DEV_BONDED_SLAVE;

	ovx_eth_dev_info info;
	ovx_eth_dev_info_get(slave_port_id, &info);
	if (info.max_rx_pktlen < internals->bond_max_rx_pktlen) {
		BOND_LOG(ERR, "Slave (port %u) max_rx_pktlen too small\n", slave_port_id);
		slave->data->dev_flags &= ~OVX_ETH_DEV_BONDED_SLAVE;
		return -1;
	}

	slave_add(internals, slave);
	internals->slave_list[internals->slave_total].reta_entries = info.reta_size;

	ovx_eth_link link;
	ovx_eth_link_get_nowait(slave_port_id, &link);
	if (internals->slave_total == 0) {
		if (!internals->mac_by_user)
			mac_address_set(bonded_dev, &slave->data->mac_addrs[0]);
		link_properties_set(bonded_dev, &link);
		internals->preferred_primary = slave_port_id;
		__atomic_store_n(&internals->current_primary, uint16_t(slave_port_id), __ATOMIC_RELAXED);
		internals->rx_queue_count = slave->data->nb_rx_queues;
		internals->tx_queue_count = slave->data->nb_tx_queues;
		internals->reta_entries = info.reta_size;
		internals->rx_offload_mask = uint32_t(info.rx_offload_capa);
		internals->tx_offload_mask = uint32_t(info.tx_offload_capa);
		internals->rss_offload_mask = info.flow_type_rss_offloads;
		internals->slave_max_rx_pktlen = info.max_rx_pktlen;
	} else {
		internals->rx_offload_mask &= uint32_t(info.rx_offload_capa);
		internals->tx_offload_mask &= uint32_t(info.tx_offload_capa);
		internals->rss_offload_mask &= info.flow_type_rss_offloads;
		if (link_properties_valid(bonded_dev, &link) != 0) {
			BOND_LOG(ERR, "Invalid link properties for slave %d in bonding mode %d\n", slave_port_id,
				 internals->mode);
			slave->data->dev_flags &= ~OVX_ETH_DEV_BONDED_SLAVE;
			return -1;
		}
		if (info.reta_size < internals->reta_entries)
			internals->reta_entries = info.reta_size;
		if (internals->bond_max_rx_pktlen == 0 && info.max_rx_pktlen < internals->slave_max_rx_pktlen)
			internals->slave_max_rx_pktlen = info.max_rx_pktlen;
	}

	internals->slave_total++;
	bonded_dev->data->conf.rx_adv_conf.rss_conf.rss_hf &= internals->rss_offload_mask;
	mac_address_slaves_update(bonded_dev);

	if (port_started(bonded_dev)) {
		if (slave_configure(bonded_dev, slave) != 0) {
			/* A slave that cannot run with the bond is not left half a member. */
			slave_remove(internals, slave);
			slave->data->dev_flags &= ~OVX_ETH_DEV_BONDED_SLAVE;
			BOND_LOG(ERR, "ovx_bond_slaves_configure: port=%d\n", slave_port_id);
			return -1;
		}
	}

	ovx_eth_dev_callback_register(slave_port_id, OVX_ETH_EVENT_INTR_LSC, bond_ethdev_lsc_event_callback,
				      &bonded_dev->data->port_id);

	if (port_started(bonded_dev)) {
		ovx_eth_link_get_nowait(slave_port_id, &link);
		if (link.link_status == OVX_ETH_LINK_UP) {
			if (active_total(internals) == 0 && !internals->primary_by_user)
				bond_ethdev_primary_set(internals, slave_port_id);
			if (find_slave_by_id(internals->active_list, active_total(internals), slave_port_id) < 0)
				activate_slave(bonded_dev, slave_port_id);
		}
	}

	if (bonded_dev->data->conf.rxmode.hw_vlan_filter)
		slave_vlan_filter_replay(internals, slave_port_id);
	return 0;
}

int slave_remove_locked(uint16_t bonded_port_id, uint16_t slave_port_id)
{
	ovx_eth_dev *bonded_dev = &ovx_eth_devices[bonded_port_id];
	bond_port_private *internals = bond_priv(bonded_dev);
	if (valid_slave_port_id(slave_port_id, internals->mode) != 0)
		return -1;
	if (find_slave_by_id(internals->active_list, active_total(internals), slave_port_id) >= 0)
		deactivate_slave(bonded_dev, slave_port_id);
	if (slave_index(internals, slave_port_id) < 0) {
		BOND_LOG(ERR, "Couldn't find slave in port list, slave count %d\n", internals->slave_total);
		return -1;
	}
	ovx_eth_dev *slave = &ovx_eth_devices[slave_port_id];
	ovx_eth_dev_callback_unregister(slave_port_id, OVX_ETH_EVENT_INTR_LSC, bond_ethdev_lsc_event_callback,
					&bonded_dev->data->port_id);
	ovx_ether_addr saved = internals->slave_list[slave_index(internals, slave_port_id)].saved_mac;
	ovx_eth_dev_default_mac_addr_set(slave_port_id, &saved);
	if (internals->lacp_params.dedicated_flows[slave_port_id] != nullptr) {
		ovx_flow_error err;
		ovx_flow_destroy(slave_port_id, internals->lacp_params.dedicated_flows[slave_port_id], &err);
		internals->lacp_params.dedicated_flows[slave_port_id] = nullptr;
	}
	slave_remove(internals, slave);
	slave->data->dev_flags &= ~OVX_ETH_DEV_BONDED_SLAVE;

	if (__atomic_load_n(&internals->current_primary, __ATOMIC_RELAXED) == slave_port_id) {
		if (active_total(internals) > 0)
			__atomic_store_n(&internals->current_primary, uint16_t(slave_at(internals->active_list, 0)), __ATOMIC_RELAXED);
		else if (internals->slave_total > 0)
			__atomic_store_n(&internals->current_primary, uint16_t(internals->slave_list[0].slave_port_id), __ATOMIC_RELAXED);
		else
			internals->preferred_primary = 0;
	}
	if (active_total(internals) == 0 && internals->slave_total == 0 && !internals->mac_by_user)
		memset(&bonded_dev->data->mac_addrs[0], 0, sizeof(ovx_ether_addr));
	if (internals->slave_total == 0) {
		internals->rx_offload_mask = 0;
		internals->tx_offload_mask = 0;
		internals->rss_offload_mask = BOND_RSS_OFFLOAD_ALL;
		internals->reta_entries = 0;
		internals->slave_max_rx_pktlen = 0;
		internals->bond_max_rx_pktlen = 0;
	}
	return 0;
}

} // namespace

int bond_ethdev_mode_set(ovx_eth_dev *eth_dev, uint8_t mode)
{
	bond_port_private *internals = bond_priv(eth_dev);
	if (check_for_bonded_ethdev(eth_dev) != 0)
		return -1;
	eth_rx_burst_t rx;
	eth_tx_burst_t tx;
	switch (mode) {
	case BOND_MODE_ROUND_ROBIN:
		rx = bond_ethdev_rx_burst;
		tx = bond_ethdev_tx_burst_round_robin;
		break;
	case BOND_MODE_ACTIVE_BACKUP:
		rx = bond_ethdev_rx_burst_active_backup;
		tx = bond_ethdev_tx_burst_active_backup;
		break;
	case BOND_MODE_BALANCE:
		rx = bond_ethdev_rx_burst;
		tx = bond_ethdev_tx_burst_balance;
		break;
	case BOND_MODE_BROADCAST:
		rx = bond_ethdev_rx_burst;
		tx = bond_ethdev_tx_burst_broadcast;
		break;
	case BOND_MODE_8023AD:
		if (bond_mode_8023ad_enable(eth_dev) != 0)
			return -1;
		if (internals->lacp_params.dedicated_queues_on) {
			rx = bond_ethdev_rx_burst_8023ad_fast_queue;
			tx = bond_ethdev_tx_burst_8023ad_fast_queue;
		} else {
			rx = bond_ethdev_rx_burst_8023ad;
			tx = bond_ethdev_tx_burst_8023ad;
			BOND_PMD_LOG(WARNING, "Using mode 4, it is necessary to do TX burst and RX burst at least "
					      "every 100ms.\n");
		}
		break;
	case BOND_MODE_TLB:
		rx = bond_ethdev_rx_burst_active_backup;
		tx = bond_ethdev_tx_burst_tlb;
		break;
	case BOND_MODE_ALB:
		if (bond_mode_alb_enable(eth_dev) != 0)
			return -1;
		rx = bond_ethdev_rx_burst_alb;
		tx = bond_ethdev_tx_burst_alb;
		break;
	default:
		return -1;
	}
	eth_dev->rx_burst = rx;
	eth_dev->tx_burst = tx;
	internals->mode = mode;
	return 0;
}

void bond_ethdev_primary_set(bond_port_private *internals, uint16_t slave_port_id)
{
	if (active_total(internals) == 0)
		__atomic_store_n(&internals->current_primary, uint16_t(slave_port_id), __ATOMIC_RELAXED);
	else if (find_slave_by_id(internals->active_list, active_total(internals), slave_port_id) >= 0)
		__atomic_store_n(&internals->current_primary, uint16_t(slave_port_id), __ATOMIC_RELAXED);
}

void activate_slave(ovx_eth_dev *eth_dev, uint16_t port_id)
{
	bond_port_private *internals = bond_priv(eth_dev);
	uint16_t n = active_total(internals);
	if (n >= BOND_MAX_SLAVES)
		return;
	if (internals->mode == BOND_MODE_8023AD)
		bond_mode_8023ad_activate_slave(eth_dev, port_id);
	if (internals->mode == BOND_MODE_TLB || internals->mode == BOND_MODE_ALB)
		set_slave_at(internals->tlb_order, n, port_id);
	set_slave_at(internals->active_list, n, port_id);
	__atomic_store_n(&internals->active_count, uint16_t(n + 1), __ATOMIC_RELEASE);
	if (internals->mode == BOND_MODE_TLB)
		bond_tlb_activate_slave(internals);
	if (internals->mode == BOND_MODE_ALB)
		bond_mode_alb_client_list_upd(eth_dev);
}

void deactivate_slave(ovx_eth_dev *eth_dev, uint16_t port_id)
{
	bond_port_private *internals = bond_priv(eth_dev);
	const uint8_t mode = internals->mode;
	if (mode == BOND_MODE_8023AD) {
		bond_mode_8023ad_stop(eth_dev);
		bond_mode_8023ad_deactivate_slave(eth_dev, port_id);
	} else if (mode == BOND_MODE_TLB || mode == BOND_MODE_ALB) {
		bond_tlb_disable(internals);
	}
	int i = find_slave_by_id(internals->active_list, active_total(internals), port_id);
	if (i >= 0) {
		uint16_t n = active_total(internals);
		slaves_remove_at(internals->active_list, unsigned(i), n);
		/* The transmit order of TLB must not name a slave that left. */
		int t = find_slave_by_id(internals->tlb_order, n, port_id);
		if (t >= 0)
			slaves_remove_at(internals->tlb_order, unsigned(t), n);
		__atomic_store_n(&internals->active_count, uint16_t(n - 1), __ATOMIC_RELEASE);
	}
	if (port_started(eth_dev)) {
		if (mode == BOND_MODE_8023AD) {
			bond_mode_8023ad_start(eth_dev);
		} else if (mode == BOND_MODE_TLB) {
			bond_tlb_enable(internals);
		} else if (mode == BOND_MODE_ALB) {
			bond_tlb_enable(internals);
			bond_mode_alb_client_list_upd(eth_dev);
		}
	}
}

} // namespace ovx::bond

using namespace ovx::bond;

extern "C" {

int ovx_eth_bond_create(const char *name, uint8_t mode, uint8_t socket_id)
{
	if (name == nullptr) {
		BOND_LOG(ERR, "Invalid name specified\n");
		return -EINVAL;
	}
	char devargs[52];
	snprintf(devargs, sizeof(devargs), "driver=net_bonding,mode=%d,socket_id=%d", mode, socket_id);
	if (ovx_vdev_init(name, devargs) != 0)
		return -ENOMEM;
	ovx_eth_dev *dev = ovx_eth_dev_allocated(name);
	if (dev == nullptr || check_for_bonded_ethdev(dev) != 0)
		return -ENOMEM;
	bond_port_private *internals = bond_priv(dev);
	internals->apply_devargs = 0;
	return dev->data->port_id;
}

int ovx_eth_bond_free(const char *name)
{
	return ovx_vdev_uninit(name);
}

int ovx_eth_bond_slave_add(uint16_t bonded_port_id, uint16_t slave_port_id)
{
	bond_port_private *internals = bonded(bonded_port_id);
	if (internals == nullptr)
		return -1;
	ovx::spinlock_guard g(internals->config_lock);
	return slave_add_locked(bonded_port_id, slave_port_id);
}

int ovx_eth_bond_slave_remove(uint16_t bonded_port_id, uint16_t slave_port_id)
{
	bond_port_private *internals = bonded(bonded_port_id);
	if (internals == nullptr)
		return -1;
	ovx::spinlock_guard g(internals->config_lock);
	return slave_remove_locked(bonded_port_id, slave_port_id);
}

int ovx_eth_bond_mode_set(uint16_t bonded_port_id, uint8_t mode)
{
	if (bonded(bonded_port_id) == nullptr)
		return -1;
	ovx_eth_dev *dev = &ovx_eth_devices[bonded_port_id];
	if (mode == BOND_MODE_8023AD && check_for_master_bonded_ethdev(dev))
		return -1;
	return bond_ethdev_mode_set(dev, mode);
}

int ovx_eth_bond_mode_get(uint16_t bonded_port_id)
{
	bond_port_private *internals = bonded(bonded_port_id);
	return internals == nullptr ? -1 : internals->mode;
}

int ovx_eth_bond_primary_set(uint16_t bonded_port_id, uint16_t slave_port_id)
{
	bond_port_private *internals = bonded(bonded_port_id);
	if (internals == nullptr || valid_slave_port_id(slave_port_id, internals->mode) != 0)
		return -1;
	internals->preferred_primary = slave_port_id;
	internals->primary_by_user = 1;
	bond_ethdev_primary_set(internals, slave_port_id);
	return 0;
}

int ovx_eth_bond_primary_get(uint16_t bonded_port_id)
{
	bond_port_private *internals = bonded(bonded_port_id);
	if (internals == nullptr || internals->slave_total == 0)
		return -1;
	return __atomic_load_n(&internals->current_primary, __ATOMIC_RELAXED);
}

int ovx_eth_bond_slaves_get(uint16_t bonded_port_id, uint16_t slaves[], uint16_t len)
{
	bond_port_private *internals = bonded(bonded_port_id);
	if (internals == nullptr || slaves == nullptr || len < internals->slave_total)
		return -1;
	for (uint16_t i = 0; i < internals->slave_total; i++)
		slaves[i] = internals->slave_list[i].slave_port_id;
	return internals->slave_total;
}

int ovx_eth_bond_active_slaves_get(uint16_t bonded_port_id, uint16_t slaves[], uint16_t len)
{
	bond_port_private *internals = bonded(bonded_port_id);
	if (internals == nullptr || slaves == nullptr)
		return -1;
	uint16_t n = active_total(internals);
	if (len < n)
		return -1;
	slaves_copy(slaves, internals->active_list, n);
	return n;
}

int ovx_eth_bond_mac_address_set(uint16_t bonded_port_id, struct ovx_ether_addr *mac_addr)
{
	bond_port_private *internals = bonded(bonded_port_id);
	if (internals == nullptr)
		return -1;
	ovx_eth_dev *dev = &ovx_eth_devices[bonded_port_id];
	if (mac_address_set(dev, mac_addr) != 0)
		return -1;
	internals->mac_by_user = 1;
	return internals->slave_total > 0 ? mac_address_slaves_update(dev) : 0;
}

int ovx_eth_bond_mac_address_reset(uint16_t bonded_port_id)
{
	bond_port_private *internals = bonded(bonded_port_id);
	if (internals == nullptr)
		return -1;
	ovx_eth_dev *dev = &ovx_eth_devices[bonded_port_id];
	internals->mac_by_user = 0;
	if (internals->slave_total == 0)
		return 0;
	int i = slave_index(internals, internals->preferred_primary);
	if (i < 0)
		return -1;
	if (mac_address_set(dev, &internals->slave_list[i].saved_mac) != 0) {
		BOND_LOG(ERR, "Failed to set MAC address on bonded device\n");
		return -1;
	}
	return mac_address_slaves_update(dev);
}

int ovx_eth_bond_xmit_policy_set(uint16_t bonded_port_id, uint8_t policy)
{
	bond_port_private *internals = bonded(bonded_port_id);
	if (internals == nullptr)
		return -1;
	static const xmit_hash_t hashes[] = {xmit_l2_hash, xmit_l23_hash, xmit_l34_hash};
	if (policy > BOND_XMIT_POLICY_L34)
		return -1;
	internals->xmit_policy = policy;
	internals->xmit_hash = hashes[policy];
	return 0;
}

int ovx_eth_bond_xmit_policy_get(uint16_t bonded_port_id)
{
	bond_port_private *internals = bonded(bonded_port_id);
	return internals == nullptr ? -1 : internals->xmit_policy;
}

int ovx_eth_bond_link_monitoring_set(uint16_t bonded_port_id, uint32_t internal_ms)
{
	bond_port_private *internals = bonded(bonded_port_id);
	if (internals == nullptr)
		return -1;
	internals->link_poll_interval_ms = internal_ms;
	return 0;
}

int ovx_eth_bond_link_monitoring_get(uint16_t bonded_port_id)
{
	bond_port_private *internals = bonded(bonded_port_id);
	return internals == nullptr ? -1 : int(internals->link_poll_interval_ms);
}

int ovx_eth_bond_link_down_prop_delay_set(uint16_t bonded_port_id, uint32_t delay_ms)
{
	bond_port_private *internals = bonded(bonded_port_id);
	if (internals == nullptr)
		return -1;
	internals->down_delay_ms = delay_ms;
	return 0;
}

int ovx_eth_bond_link_down_prop_delay_get(uint16_t bonded_port_id)
{
	bond_port_private *internals = bonded(bonded_port_id);
	return internals == nullptr ? -1 : int(internals->down_delay_ms);
}

int ovx_eth_bond_link_up_prop_delay_set(uint16_t bonded_port_id, uint32_t delay_ms)
{
	bond_port_private *internals = bonded(bonded_port_id);
	if (internals == nullptr)
		return -1;
	internals->up_delay_ms = delay_ms;
	return 0;
}

int ovx_eth_bond_link_up_prop_delay_get(uint16_t bonded_port_id)
{
	bond_port_private *internals = bonded(bonded_port_id);
	return internals == nullptr ? -1 : int(internals->up_delay_ms);
}

} // extern "C"
