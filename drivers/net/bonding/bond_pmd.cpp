/*
 * The bonded port's operations, the configuration of its slaves, its link
 * handling (slave link events, polling, delayed reports), and its probe
 * and remove.
 */
#include <errno.h>
#include <string.h>

#include "bond_private.h"
#include "ovx_alarm.h"
#include "ovx_bus_vdev.h"
#include "ovx_cxx.h"
#include "ovx_debug.h"
#include "ovx_errno.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_lcore.h"
#include "ovx_malloc.h"
#include "ovx_pmd_info.h"

namespace ovx::bond {

namespace {

using ethdev::default_rss_key;

// Implements the operations of a bonded port and pushes its settings down to the slaves. Queue
// setup only records what was asked for; bond_ethdev_start then replays the records on each slave
// through slave_configure. Link changes reach bond_ethdev_lsc_event_callback, from slave_configure
// or from a polling alarm; it maintains the active list and the current primary, recomputes the
// bond's link and reports it, at once or after a delay. The shared state is the bond_port_private
// of the port: config_lock covers polling and VLAN changes, link_event_lock covers link events,
// and the poll takes them in that order.
const ovx_flow_attr flow_attr_8023ad = {.group = 0, .priority = 0, .ingress = 1, .egress = 0, .reserved = 0};
// The type is stored in network byte order, hence the swap. The mask has all type bits set and
// both addresses zero, so the rule matches slow-protocol frames whatever their addresses.
const ovx_flow_item_eth flow_item_eth_type_8023ad = {.dst = {}, .src = {}, .type = __builtin_bswap16(ETHER_TYPE_SLOW)};
const ovx_flow_item_eth flow_item_eth_mask_type_8023ad = {.dst = {}, .src = {}, .type = 0xFFFF};
const ovx_flow_item flow_item_8023ad[] = {
	{.type = OVX_FLOW_ITEM_TYPE_ETH, .spec = &flow_item_eth_type_8023ad, .last = nullptr,
	 .mask = &flow_item_eth_mask_type_8023ad},
	{.type = OVX_FLOW_ITEM_TYPE_END, .spec = nullptr, .last = nullptr, .mask = nullptr},
};

bool rss_on(const ovx_eth_dev *dev)
{
	return (dev->data->conf.rxmode.mq_mode & OVX_ETH_MQ_RX_RSS_FLAG) != 0;
}

/* ---- slave configuration ---- */

int bond_ethdev_8023ad_flow_verify(ovx_eth_dev *bond_dev, uint16_t slave_port)
{
	bond_port_private *internals = bond_priv(bond_dev);
	ovx_flow_action_queue q = {.index = 0};
	const ovx_flow_action actions[] = {{.type = OVX_FLOW_ACTION_TYPE_QUEUE, .conf = &q},
					   {.type = OVX_FLOW_ACTION_TYPE_END, .conf = nullptr}};
	ovx_flow_error err{};
	if (ovx_flow_validate(slave_port, &flow_attr_8023ad, flow_item_8023ad, actions, &err) != 0) {
		BOND_LOG(ERR, "%s: %s (slave_port=%d queue_id=%d)\n", __func__,
			 err.message != nullptr ? err.message : "(no stated reason)", slave_port,
			 internals->lacp_params.dedicated_rx_queue);
		return -1;
	}
	ovx_eth_dev_info info;
	ovx_eth_dev_info_get(slave_port, &info);
	if (info.max_rx_queues < bond_dev->data->nb_rx_queues || info.max_tx_queues < bond_dev->data->nb_tx_queues) {
		BOND_LOG(ERR, "%s: Slave %d capabilities doesn't allow to allocate additional queues\n", __func__,
			 slave_port);
		return -1;
	}
	return 0;
}

// Installs the rule that steers slow-protocol frames to the dedicated receive queue and keeps the
// handle under the slave's port id. An older handle must be destroyed first, as slave_configure
// does, because this overwrites it.
int bond_ethdev_8023ad_flow_set(ovx_eth_dev *bond_dev, uint16_t slave_port)
{
	bond_port_private *internals = bond_priv(bond_dev);
	ovx_flow_action_queue q = {.index = internals->lacp_params.dedicated_rx_queue};
	const ovx_flow_action actions[] = {{.type = OVX_FLOW_ACTION_TYPE_QUEUE, .conf = &q},
					   {.type = OVX_FLOW_ACTION_TYPE_END, .conf = nullptr}};
	ovx_flow_error err{};
	internals->lacp_params.dedicated_flows[slave_port] =
		ovx_flow_create(slave_port, &flow_attr_8023ad, flow_item_8023ad, actions, &err);
	if (internals->lacp_params.dedicated_flows[slave_port] == nullptr) {
		BOND_LOG(ERR, "bond_ethdev_8023ad_flow_set: %s (slave_port=%d queue_id=%d)\n",
			 err.message != nullptr ? err.message : "(no stated reason)", slave_port, q.index);
		return -1;
	}
	return 0;
}

int slave_configure_slow_queue(ovx_eth_dev *bonded, ovx_eth_dev *slave)
{
	bond_port_private *internals = bond_priv(bonded);
	const uint16_t sp = slave->data->port_id;
	mode_8023ad_port *port = &mode_8023ad_ports[sp];
	// The pool is made once per slave port and reused by later configurations. Failure to create
	// it ends the process through ovx_panic and returns no error.
	if (port->slow_pool == nullptr) {
		char name[64];
		snprintf(name, sizeof(name), "slave_port%u_slow_pool", sp);
		port->slow_pool = ovx_pktmbuf_pool_create(name, 8191, 250, 0, 2176, slave->data->numa_node);
		if (port->slow_pool == nullptr)
			ovx_panic("Slave %u: Failed to create memory pool '%s': %s\n", sp, name,
				  ovx_strerror(ovx_errno));
	}
	if (!internals->lacp_params.dedicated_queues_on)
		return 0;
	int r = ovx_eth_rx_queue_setup(sp, internals->lacp_params.dedicated_rx_queue, 128,
				       unsigned(ovx_eth_dev_socket_id(sp)), nullptr, port->slow_pool);
	if (r != 0)
		return r;
	return ovx_eth_tx_queue_setup(sp, internals->lacp_params.dedicated_tx_queue, 512,
				      unsigned(ovx_eth_dev_socket_id(sp)), nullptr);
}

} // namespace

// Rebuilds a slave from the bonded port's records: stop, copy the settings, configure, set up the
// queues, start, then feed its link state to the bond. The order matters, as queues are set up on
// a port that is configured but stopped, and the link is of use only once it runs. An error
// returns at once, and the slave is then not started.
int slave_configure(ovx_eth_dev *bonded, ovx_eth_dev *slave)
{
	bond_port_private *internals = bond_priv(bonded);
	const uint16_t sp = slave->data->port_id;
	ovx_eth_dev_stop(sp);

	ovx_eth_conf &sconf = slave->data->conf;
	if (slave->data->dev_flags & OVX_ETH_DEV_INTR_LSC)
		sconf.intr_conf.lsc = 1;
	if (rss_on(bonded)) {
		const ovx_eth_rss_conf &brss = bonded->data->conf.rx_adv_conf.rss_conf;
		if (brss.rss_key_len != 0) {
			sconf.rx_adv_conf.rss_conf.rss_key = brss.rss_key;
			sconf.rx_adv_conf.rss_conf.rss_key_len = brss.rss_key_len;
		} else {
			sconf.rx_adv_conf.rss_conf.rss_key = nullptr;
		}
		sconf.rx_adv_conf.rss_conf.rss_hf = brss.rss_hf;
		sconf.rxmode.mq_mode = bonded->data->conf.rxmode.mq_mode;
	}
	sconf.rxmode.hw_vlan_filter = bonded->data->conf.rxmode.hw_vlan_filter;
	/* Both forms of the receive mode must agree, whichever the slave's
	 * configure reads. */
	if (sconf.rxmode.hw_vlan_filter)
		sconf.rxmode.offloads |= OVX_ETH_RX_OFFLOAD_VLAN_FILTER;
	else
		sconf.rxmode.offloads &= ~uint64_t(OVX_ETH_RX_OFFLOAD_VLAN_FILTER);

	uint16_t nb_rx = bonded->data->nb_rx_queues;
	uint16_t nb_tx = bonded->data->nb_tx_queues;
	const bool dedicated = internals->mode == BOND_MODE_8023AD && internals->lacp_params.dedicated_queues_on;
	// With four bonded queues, 0 to 3, the slave gets five, and id 4 is the dedicated one;
	// bond_ethdev_start sets the dedicated ids to the bonded queue counts for this reason.
	if (dedicated) {
		nb_rx++;
		nb_tx++;
	}
	ovx_eth_conf conf = sconf;
	int r = ovx_eth_dev_configure(sp, nb_rx, nb_tx, &conf);
	if (r != 0) {
		BOND_LOG(ERR, "Cannot configure slave device: port %u , err (%d)\n", sp, r);
		return r;
	}
	for (uint16_t q = 0; q < bonded->data->nb_rx_queues; q++) {
		auto *bq = static_cast<bond_rxq *>(bonded->data->rx_queues[q]);
		// A bonded queue that was never set up has no record to replay, so the start fails here.
		if (bq == nullptr)
			return -EINVAL;
		r = ovx_eth_rx_queue_setup(sp, q, bq->nb_rx_desc, unsigned(ovx_eth_dev_socket_id(sp)), &bq->rx_conf,
					   bq->mb_pool);
		if (r != 0) {
			BOND_LOG(ERR, "ovx_eth_rx_queue_setup: port=%d queue_id %d, err (%d)\n", sp, q, r);
			return r;
		}
	}
	for (uint16_t q = 0; q < bonded->data->nb_tx_queues; q++) {
		auto *bq = static_cast<bond_txq *>(bonded->data->tx_queues[q]);
		if (bq == nullptr)
			return -EINVAL;
		r = ovx_eth_tx_queue_setup(sp, q, bq->nb_tx_desc, unsigned(ovx_eth_dev_socket_id(sp)), &bq->tx_conf);
		if (r != 0) {
			BOND_LOG(ERR, "ovx_eth_tx_queue_setup: port=%d queue_id %d, err (%d)\n", sp, q, r);
			return r;
		}
	}
	if (dedicated) {
		if ((r = slave_configure_slow_queue(bonded, slave)) != 0)
			return r;
		if (bond_ethdev_8023ad_flow_verify(bonded, sp) != 0)
			return -1;
		// The handle from an earlier start is destroyed before a new rule is created, or it would
		// be overwritten and lost.
		if (internals->lacp_params.dedicated_flows[sp] != nullptr) {
			ovx_flow_error err;
			ovx_flow_destroy(sp, internals->lacp_params.dedicated_flows[sp], &err);
			internals->lacp_params.dedicated_flows[sp] = nullptr;
		}
		bond_ethdev_8023ad_flow_set(bonded, sp);
	}
	r = ovx_eth_dev_start(sp);
	if (r != 0) {
		BOND_LOG(ERR, "ovx_eth_dev_start: port=%u, err (%d)\n", sp, r);
		return -1;
	}
	// The table is written after the start, in the slave's own size. A failure is only a warning
	// and does not stop the bond from starting.
	if (rss_on(bonded)) {
		int i = slave_index(internals, sp);
		if (i >= 0) {
			r = ovx_eth_dev_rss_reta_update(sp, internals->reta_copy, internals->slave_list[i].reta_entries);
			if (r != 0)
				BOND_PMD_LOG(WARNING, "ovx_eth_dev_rss_reta_update on slave port %d fails (err %d). RSS "
						      "Configuration for bonding may be inconsistent.\n",
					     sp, r);
		}
	}
	// A link that is already up may raise no further interrupt, so its state is refreshed and
	// passed to the callback by hand. Without this such a slave could stay out of the active list.
	if (slave->data->dev_flags & OVX_ETH_DEV_INTR_LSC) {
		if (slave->dev_ops->link_update != nullptr)
			slave->dev_ops->link_update(slave, 0);
		bond_ethdev_lsc_event_callback(sp, OVX_ETH_EVENT_INTR_LSC, &bonded->data->port_id, nullptr);
	}
	return 0;
}

// port_id is the bonded port. With no slaves the answer is 0 and the dedicated ids are left as
// they were; otherwise they become the current queue counts, one past the last queue in use, and
// the first slave that fails the check ends the loop.
int bond_8023ad_slow_pkt_hw_filter_supported(uint16_t port_id)
{
	ovx_eth_dev *bond_dev = &ovx_eth_devices[port_id];
	bond_port_private *internals = bond_priv(bond_dev);
	if (internals->slave_total == 0)
		return 0;
	ovx_eth_dev_info info;
	ovx_eth_dev_info_get(port_id, &info);
	internals->lacp_params.dedicated_rx_queue = info.nb_rx_queues;
	internals->lacp_params.dedicated_tx_queue = info.nb_tx_queues;
	for (unsigned i = 0; i < internals->slave_total; i++)
		if (bond_ethdev_8023ad_flow_verify(bond_dev, internals->slave_list[i].slave_port_id) != 0)
			return -1;
	return 0;
}

/* ---- MAC addresses ---- */

int mac_address_get(const ovx_eth_dev *eth_dev, ovx_ether_addr *dst)
{
	if (eth_dev == nullptr) {
		BOND_PMD_LOG(ERR, "%s: NULL pointer eth_dev specified\n", __func__);
		return -1;
	}
	if (dst == nullptr) {
		BOND_PMD_LOG(ERR, "%s: NULL pointer MAC specified\n", __func__);
		return -1;
	}
	ovx_ether_addr_copy(&eth_dev->data->mac_addrs[0], dst);
	return 0;
}

int mac_address_set(ovx_eth_dev *eth_dev, const ovx_ether_addr *new_mac)
{
	if (eth_dev == nullptr) {
		BOND_LOG(ERR, "NULL pointer eth_dev specified\n");
		return -1;
	}
	if (new_mac == nullptr) {
		BOND_LOG(ERR, "NULL pointer MAC specified\n");
		return -1;
	}
	if (!ovx_is_same_ether_addr(new_mac, &eth_dev->data->mac_addrs[0]))
		ovx_ether_addr_copy(new_mac, &eth_dev->data->mac_addrs[0]);
	return 0;
}

int mac_address_slaves_update(ovx_eth_dev *bonded)
{
	bond_port_private *internals = bond_priv(bonded);
	if (internals->slave_total == 0)
		return -1;
	ovx_ether_addr bond_mac = bonded->data->mac_addrs[0];
	switch (internals->mode) {
	case BOND_MODE_ROUND_ROBIN:
	case BOND_MODE_BALANCE:
	case BOND_MODE_BROADCAST:
		for (unsigned i = 0; i < internals->slave_total; i++) {
			uint16_t sp = internals->slave_list[i].slave_port_id;
			if (ovx_eth_dev_default_mac_addr_set(sp, &bond_mac) != 0) {
				BOND_LOG(ERR, "Failed to update port Id %d MAC address\n", sp);
				return -1;
			}
		}
		return 0;
	case BOND_MODE_8023AD:
		bond_mode_8023ad_mac_address_update(bonded);
		return 0;
	default:
		// In the remaining modes the current primary carries the bonded address and the other
		// slaves get their saved one back, so a former primary gives the bonded address up.
		for (unsigned i = 0; i < internals->slave_total; i++) {
			uint16_t sp = internals->slave_list[i].slave_port_id;
			ovx_ether_addr a = sp == __atomic_load_n(&internals->current_primary, __ATOMIC_RELAXED) ? bond_mac : internals->slave_list[i].saved_mac;
			if (ovx_eth_dev_default_mac_addr_set(sp, &a) != 0) {
				BOND_LOG(ERR, "Failed to update port Id %d MAC address\n", sp);
				return -1;
			}
		}
		return 0;
	}
}

/* ---- link ---- */

void link_properties_set(ovx_eth_dev *bonded, const ovx_eth_link *slave_link)
{
	bond_port_private *internals = bond_priv(bonded);
	// In 802.3ad the given link becomes the reference that link_properties_valid compares slaves
	// with. In other modes there is no reference: the bond is set to autonegotiation and full
	// duplex whatever slave_link says.
	if (internals->mode == BOND_MODE_8023AD) {
		internals->lacp_params.first_slave_link.link_speed = slave_link->link_speed;
		internals->lacp_params.first_slave_link.link_duplex = slave_link->link_duplex;
		internals->lacp_params.first_slave_link.link_autoneg = slave_link->link_autoneg;
	} else {
		ovx_eth_link l;
		ovx_eth_link_load(bonded, &l);
		l.link_autoneg = OVX_ETH_LINK_AUTONEG;
		l.link_duplex = OVX_ETH_LINK_FULL_DUPLEX;
		ovx_eth_link_store(bonded, &l);
	}
}

int link_properties_valid(const ovx_eth_dev *bonded, const ovx_eth_link *slave_link)
{
	const bond_port_private *internals = bond_priv(bonded);
	if (internals->mode != BOND_MODE_8023AD)
		return 0;
	const ovx_eth_link &f = internals->lacp_params.first_slave_link;
	// All three must match exactly: against a reference of 10000 Mb/s, a slave at 1000 Mb/s gives
	// -1.
	if (f.link_duplex != slave_link->link_duplex || f.link_autoneg != slave_link->link_autoneg ||
	    f.link_speed != slave_link->link_speed)
		return -1;
	return 0;
}

int bond_ethdev_link_update(ovx_eth_dev *eth_dev, int wait)
{
	bond_port_private *internals = bond_priv(eth_dev);
	ovx_eth_link l;
	ovx_eth_link_load(eth_dev, &l);
	l.link_speed = 0;
	if (!port_started(eth_dev) || active_total(internals) == 0) {
		l.link_status = OVX_ETH_LINK_DOWN;
		ovx_eth_link_store(eth_dev, &l);
		return 0;
	}
	l.link_status = OVX_ETH_LINK_UP;
	auto slave_link = [wait](uint16_t p) {
		ovx_eth_link s;
		if (wait)
			ovx_eth_link_get(p, &s);
		else
			ovx_eth_link_get_nowait(p, &s);
		return s;
	};
	switch (internals->mode) {
	case BOND_MODE_BROADCAST: {
		// Every frame goes out on every slave, so the slowest one sets the speed: 1000 and 10000
		// give 1000. The default case below adds them instead, giving 11000.
		uint32_t min = UINT32_MAX;
		for (unsigned i = 0; i < active_total(internals); i++)
			min = OVX_MIN(min, uint32_t(slave_link(slave_at(internals->active_list, i)).link_speed));
		l.link_speed = min;
		break;
	}
	case BOND_MODE_ACTIVE_BACKUP:
		l.link_speed = slave_link(__atomic_load_n(&internals->current_primary, __ATOMIC_RELAXED)).link_speed;
		break;
	case BOND_MODE_8023AD:
		l.link_autoneg = internals->lacp_params.first_slave_link.link_autoneg;
		l.link_duplex = internals->lacp_params.first_slave_link.link_duplex;
		[[fallthrough]];
	default: {
		uint32_t sum = 0;
		for (unsigned i = 0; i < active_total(internals); i++)
			sum += slave_link(slave_at(internals->active_list, i)).link_speed;
		l.link_speed = sum;
		break;
	}
	}
	ovx_eth_link_store(eth_dev, &l);
	return 0;
}

namespace {

void bond_ethdev_delayed_lsc_propagation(void *arg)
{
	if (arg == nullptr)
		return;
	_ovx_eth_dev_callback_process(static_cast<ovx_eth_dev *>(arg), OVX_ETH_EVENT_INTR_LSC, nullptr, nullptr);
}

void bond_ethdev_slave_link_status_change_monitor(void *arg)
{
	auto *bonded = static_cast<ovx_eth_dev *>(arg);
	if (bonded == nullptr || !port_started(bonded))
		return;
	bond_port_private *internals = bond_priv(bonded);
	if (!internals->link_poll_running)
		return;
	// Stays true when the lock is busy, so the poll tries again after the next interval. Once the
	// lock is held, polling goes on only if some slave still needs it; with none, no new alarm is
	// set and the chain ends.
	bool polling = true;
	if (ovx_spinlock_trylock(&internals->config_lock)) {
		polling = false;
		for (unsigned i = 0; i < internals->slave_total; i++) {
			bond_slave_entry &e = internals->slave_list[i];
			if (!e.poll_link)
				continue;
			polling = true;
			ovx_eth_dev *slave = &ovx_eth_devices[e.slave_port_id];
			if (slave->dev_ops->link_update != nullptr)
				slave->dev_ops->link_update(slave, e.poll_wait);
			ovx_eth_link l;
			ovx_eth_link_load(slave, &l);
			// Only a change is passed on. The callback takes link_event_lock while config_lock is
			// held here, so code that holds link_event_lock must not wait for config_lock.
			if (l.link_status != e.last_link_up) {
				e.last_link_up = uint8_t(l.link_status);
				bond_ethdev_lsc_event_callback(e.slave_port_id, OVX_ETH_EVENT_INTR_LSC,
							       &bonded->data->port_id, nullptr);
			}
		}
		ovx_spinlock_unlock(&internals->config_lock);
	}
	// The alarm takes microseconds and fires once, so each run sets the next. The cast widens
	// before the multiplication, as an interval of 5000000 ms would otherwise overflow 32 bits.
	if (polling)
		ovx_eal_alarm_set(uint64_t(internals->link_poll_interval_ms) * 1000,
				  bond_ethdev_slave_link_status_change_monitor, arg);
}

} // namespace

// Moves a slave in or out of the active list to follow its link. 0 means the event was acted on;
// -1 means it was ignored, as for a bond that is not started, a port that is no slave of it, or a
// state the list already shows.
int bond_ethdev_lsc_event_callback(uint16_t port_id, ovx_eth_event_type type, void *param, void *)
{
	if (type != OVX_ETH_EVENT_INTR_LSC || param == nullptr)
		return -1;
	const uint16_t bonded_id = *static_cast<const uint16_t *>(param);
	if (bonded_id >= OVX_MAX_ETHPORTS)
		return -1;
	ovx_eth_dev *bonded = &ovx_eth_devices[bonded_id];
	if (check_for_bonded_ethdev(bonded) != 0 || !port_started(bonded))
		return -1;
	bond_port_private *internals = bond_priv(bonded);
	if (slave_index(internals, port_id) < 0)
		return -1;

	ovx::spinlock_guard g(internals->link_event_lock);
	int active_pos = find_slave_by_id(internals->active_list, active_total(internals), port_id);
	ovx_eth_link link;
	// The link is read under the lock, so a late or repeated event acts on the present state and
	// not on the one that raised it.
	ovx_eth_link_get_nowait(port_id, &link);
	bool report = false;
	const uint16_t old_primary = __atomic_load_n(&internals->current_primary, __ATOMIC_RELAXED);
	if (link.link_status == OVX_ETH_LINK_UP) {
		if (active_pos >= 0)
			return -1;
		// The first active slave brings the bond up, becomes primary and gives cause for a report.
		// The test must come before activate_slave, which adds to the active list.
		if (active_total(internals) == 0) {
			ovx::ethdev::set_link(bonded, true);
			__atomic_store_n(&internals->current_primary, uint16_t(port_id), __ATOMIC_RELAXED);
			report = true;
			/* The new primary carries the bonded address before it carries traffic. */
			mac_address_slaves_update(bonded);
		}
		activate_slave(bonded, port_id);
		// A primary chosen by the user takes the role back when its link returns, even if another
		// slave holds it by then.
		if (internals->primary_by_user && internals->preferred_primary == port_id)
			bond_ethdev_primary_set(internals, port_id);
	} else {
		if (active_pos < 0)
			return -1;
		deactivate_slave(bonded, port_id);
		if (active_total(internals) == 0)
			report = true;
		// When the primary is lost, the first active slave follows it; with none left, the role
		// falls back to the preferred port although the bond is down.
		if (__atomic_load_n(&internals->current_primary, __ATOMIC_RELAXED) == port_id) {
			if (active_total(internals) > 0)
				bond_ethdev_primary_set(internals, slave_at(internals->active_list, 0));
			else
				__atomic_store_n(&internals->current_primary, uint16_t(internals->preferred_primary), __ATOMIC_RELAXED);
		}
	}
	/* In the modes where only the primary carries the bonded address, a new
	 * primary takes it over, or frames sent to the bond would be lost. */
	const uint8_t mode = internals->mode;
	// Example: in active backup, ports 1 and 2 are active and primary 1 fails. Port 2 becomes
	// primary and gets the bonded address, while port 1 gets its saved one. With no active slave
	// there is nobody to take it over.
	if (__atomic_load_n(&internals->current_primary, __ATOMIC_RELAXED) != old_primary && active_total(internals) > 0 &&
	    (mode == BOND_MODE_ACTIVE_BACKUP || mode == BOND_MODE_TLB || mode == BOND_MODE_ALB))
		mac_address_slaves_update(bonded);
	// Recomputed before the report, because the delay below is picked by the bond's new status.
	bond_ethdev_link_update(bonded, 0);
	if (report) {
		// A report still waiting is cancelled, so if the link drops and returns within the delay,
		// listeners hear of the latest state only.
		if (internals->up_delay_ms != 0 || internals->down_delay_ms != 0)
			ovx_eal_alarm_cancel(bond_ethdev_delayed_lsc_propagation, bonded);
		ovx_eth_link now;
		ovx_eth_link_load(bonded, &now);
		// Up uses up_delay_ms and down uses down_delay_ms: 200 ms becomes an alarm of 200000
		// microseconds, and 0 reports at once.
		uint32_t delay = now.link_status == OVX_ETH_LINK_UP ? internals->up_delay_ms : internals->down_delay_ms;
		if (delay != 0)
			ovx_eal_alarm_set(uint64_t(delay) * 1000, bond_ethdev_delayed_lsc_propagation, bonded);
		else
			_ovx_eth_dev_callback_process(bonded, OVX_ETH_EVENT_INTR_LSC, nullptr, nullptr);
	}
	return 0;
}

/* ---- operations ---- */

namespace {

int bond_ethdev_configure(ovx_eth_dev *dev)
{
	bond_port_private *internals = bond_priv(dev);
	if (rss_on(dev)) {
		ovx_eth_rss_conf &rss = dev->data->conf.rx_adv_conf.rss_conf;
		// The bond keeps its own copy of the default key, but the length in the configuration is
		// 0, which makes slave_configure give the slaves a null key. The real length is in
		// rss_key_length.
		rss.rss_key = internals->rss_key_copy;
		rss.rss_key_len = 0;
		memcpy(internals->rss_key_copy, default_rss_key, sizeof(default_rss_key));
		internals->rss_key_length = sizeof(default_rss_key);
		// At least 1, so the modulo below cannot divide by zero. Three queues give entries 0, 1,
		// 2, 0, 1 and so on, and each group starts again at 0.
		const uint16_t nq = OVX_MAX(dev->data->nb_rx_queues, uint16_t(1));
		for (auto &g : internals->reta_copy) {
			g.mask = ~0ULL;
			for (unsigned j = 0; j < OVX_ETH_RETA_GROUP_SIZE; j++)
				g.reta[j] = uint16_t(j % nq);
		}
	}
	internals->bond_max_rx_pktlen = internals->slave_max_rx_pktlen;
	// The device arguments, slaves included, are applied here and not at the probe, and an error
	// in them fails the configure.
	if (internals->apply_devargs)
		return bond_ethdev_parse_devargs(dev);
	return 0;
}

int bond_ethdev_start(ovx_eth_dev *eth_dev)
{
	if (check_for_bonded_ethdev(eth_dev) != 0) {
		BOND_LOG(ERR, "User tried to explicitly start a slave eth_dev (%d)\n", eth_dev->data->port_id);
		return -1;
	}
	bond_port_private *internals = bond_priv(eth_dev);
	auto fail = ovx::scope_exit(
		[&] { __atomic_store_n(&eth_dev->data->dev_started, uint8_t(0), __ATOMIC_RELEASE); });
	ovx::ethdev::set_link(eth_dev, false);
	// The flag is set before the slaves are configured, because slave_configure feeds their links
	// to bond_ethdev_lsc_event_callback, which ignores a bond that is not started. The guard above
	// clears it again on each error return.
	__atomic_store_n(&eth_dev->data->dev_started, uint8_t(1), __ATOMIC_RELEASE);
	if (internals->slave_total == 0) {
		BOND_LOG(ERR, "Cannot start port since there are no slave devices\n");
		return -1;
	}
	// Unless the user set an address, the bond borrows the saved one of its preferred primary,
	// which must be in the slave list. This comes before the address is spread to the slaves.
	if (!internals->mac_by_user) {
		int i = slave_index(internals, internals->preferred_primary);
		if (i < 0)
			return -1;
		mac_address_set(eth_dev, &internals->slave_list[i].saved_mac);
	}
	if (mac_address_slaves_update(eth_dev) != 0)
		return -1;
	if (internals->promiscuous_on)
		bond_ethdev_promiscuous_enable(eth_dev);
	// The dedicated ids must be known before the loop below, since slave_configure sets up those
	// queues and points the flow rule at them.
	if (internals->mode == BOND_MODE_8023AD && internals->lacp_params.dedicated_queues_on) {
		internals->lacp_params.dedicated_rx_queue = eth_dev->data->nb_rx_queues;
		internals->lacp_params.dedicated_tx_queue = eth_dev->data->nb_tx_queues;
	}
	for (unsigned i = 0; i < internals->slave_total; i++) {
		uint16_t sp = internals->slave_list[i].slave_port_id;
		if (slave_configure(eth_dev, &ovx_eth_devices[sp]) != 0) {
			BOND_LOG(ERR, "bonded port (%d) failed to reconfigure slave device (%d)\n",
				 eth_dev->data->port_id, sp);
			return -1;
		}
		if (internals->slave_list[i].poll_link)
			internals->link_poll_running = 1;
	}
	// One alarm serves all polled slaves; it is set after the loop, when each of them has been
	// configured.
	if (internals->link_poll_running)
		ovx_eal_alarm_set(uint64_t(internals->link_poll_interval_ms) * 1000,
				  bond_ethdev_slave_link_status_change_monitor, eth_dev);
	if (internals->primary_by_user)
		bond_ethdev_primary_set(internals, internals->preferred_primary);
	if (internals->mode == BOND_MODE_8023AD)
		bond_mode_8023ad_start(eth_dev);
	else if (internals->mode == BOND_MODE_TLB || internals->mode == BOND_MODE_ALB)
		bond_tlb_enable(internals);
	fail.release();
	return 0;
}

int bond_ethdev_rx_queue_setup(ovx_eth_dev *dev, uint16_t rx_queue_id, uint16_t nb_rx_desc, unsigned int,
			       const ovx_eth_rxconf *rx_conf, ovx_mempool *mb_pool)
{
	// The new record is filled before the old one is freed, so a failed allocation leaves the
	// queue as it was. Without rx_conf that part stays zeroed. The slaves' own queues are made
	// from this record later, in slave_configure.
	auto *q = static_cast<bond_rxq *>(
		ovx_zmalloc_socket(nullptr, sizeof(bond_rxq), 0, dev->data->numa_node));
	if (q == nullptr)
		return -1;
	q->queue_id = rx_queue_id;
	q->internals = bond_priv(dev);
	q->nb_rx_desc = nb_rx_desc;
	if (rx_conf != nullptr)
		q->rx_conf = *rx_conf;
	q->mb_pool = mb_pool;
	ovx_free(dev->data->rx_queues[rx_queue_id]);
	dev->data->rx_queues[rx_queue_id] = q;
	return 0;
}

int bond_ethdev_tx_queue_setup(ovx_eth_dev *dev, uint16_t tx_queue_id, uint16_t nb_tx_desc, unsigned int,
			       const ovx_eth_txconf *tx_conf)
{
	auto *q = static_cast<bond_txq *>(
		ovx_zmalloc_socket(nullptr, sizeof(bond_txq), 0, dev->data->numa_node));
	if (q == nullptr)
		return -1;
	q->queue_id = tx_queue_id;
	q->internals = bond_priv(dev);
	q->nb_tx_desc = nb_tx_desc;
	if (tx_conf != nullptr)
		q->tx_conf = *tx_conf;
	ovx_free(dev->data->tx_queues[tx_queue_id]);
	dev->data->tx_queues[tx_queue_id] = q;
	return 0;
}

void bond_ethdev_rx_queue_release(void *queue)
{
	ovx_free(queue);
}

void bond_ethdev_tx_queue_release(void *queue)
{
	ovx_free(queue);
}

void bond_ethdev_info(ovx_eth_dev *dev, ovx_eth_dev_info *info)
{
	bond_port_private *internals = bond_priv(dev);
	info->max_mac_addrs = 1;
	info->max_rx_pktlen = internals->slave_max_rx_pktlen != 0 ? internals->slave_max_rx_pktlen : 0x3F00;
	// The limits are the smallest among the slaves; without slaves they stay at 65535. Slaves with
	// 8 and 16 receive queues give 8, or 7 when a dedicated queue has to be set aside on each
	// slave.
	uint16_t max_rx = 0xFFFF, max_tx = 0xFFFF;
	for (unsigned i = 0; i < internals->slave_total; i++) {
		ovx_eth_dev_info si;
		ovx_eth_dev_info_get(internals->slave_list[i].slave_port_id, &si);
		max_rx = OVX_MIN(max_rx, si.max_rx_queues);
		max_tx = OVX_MIN(max_tx, si.max_tx_queues);
	}
	if (internals->mode == BOND_MODE_8023AD && internals->lacp_params.dedicated_queues_on) {
		max_rx = max_rx > 0 ? uint16_t(max_rx - 1) : 0;
		max_tx = max_tx > 0 ? uint16_t(max_tx - 1) : 0;
	}
	info->max_rx_queues = max_rx;
	info->max_tx_queues = max_tx;
	info->min_rx_bufsize = 0;
	info->rx_offload_capa = internals->rx_offload_mask;
	info->tx_offload_capa = internals->tx_offload_mask;
	info->reta_size = internals->reta_entries;
	info->flow_type_rss_offloads = internals->rss_offload_mask;
}

int bond_ethdev_vlan_filter_set(ovx_eth_dev *dev, uint16_t vlan_id, int on)
{
	bond_port_private *internals = bond_priv(dev);
	if (vlan_id > OVX_ETH_VLAN_ID_MAX)
		return -EINVAL;
	ovx::spinlock_guard g(internals->config_lock);
	// VLAN 100 is bit 36 of word 1. The bitmap records the filter in the bond, and the same change
	// is then sent to each slave under the same lock.
	uint64_t bit = 1ULL << (vlan_id % 64);
	if (on)
		internals->vlan_bitmap[vlan_id / 64] |= bit;
	else
		internals->vlan_bitmap[vlan_id / 64] &= ~bit;
	for (unsigned i = 0; i < internals->slave_total; i++) {
		uint16_t sp = internals->slave_list[i].slave_port_id;
		if (ovx_eth_dev_vlan_filter(sp, vlan_id, on) == -ENOTSUP)
			BOND_PMD_LOG(WARNING, "Setting VLAN filter on slave port %u not supported.\n", sp);
	}
	return 0;
}

void bond_ethdev_promiscuous_disable(ovx_eth_dev *dev);

int bond_ethdev_stats_get(ovx_eth_dev *dev, ovx_eth_stats *stats)
{
	bond_port_private *internals = bond_priv(dev);
	// Slave counters are added to what stats already holds, so it must come in zeroed to give a
	// plain sum. The structure is walked as an array of 64-bit counters, and the assertion stops a
	// build in which its size is no multiple of 8 bytes.
	for (unsigned i = 0; i < internals->slave_total; i++) {
		ovx_eth_stats s;
		ovx_eth_stats_get(internals->slave_list[i].slave_port_id, &s);
		const uint64_t *src = reinterpret_cast<const uint64_t *>(&s);
		uint64_t *dst = reinterpret_cast<uint64_t *>(stats);
		static_assert(sizeof(ovx_eth_stats) % sizeof(uint64_t) == 0);
		for (size_t k = 0; k < sizeof(ovx_eth_stats) / sizeof(uint64_t); k++)
			dst[k] += src[k];
	}
	return 0;
}

void bond_ethdev_stats_reset(ovx_eth_dev *dev)
{
	bond_port_private *internals = bond_priv(dev);
	for (unsigned i = 0; i < internals->slave_total; i++)
		ovx_eth_stats_reset(internals->slave_list[i].slave_port_id);
}

int bond_ethdev_rss_hash_update(ovx_eth_dev *dev, ovx_eth_rss_conf *rss_conf)
{
	bond_port_private *internals = bond_priv(dev);
	ovx_eth_rss_conf copy = *rss_conf;
	copy.rss_hf &= internals->rss_offload_mask;
	// If none of the requested hash types is in the bond's mask, the stored types stay as they
	// were, though the slaves are still called with 0.
	if (copy.rss_hf != 0)
		dev->data->conf.rx_adv_conf.rss_conf.rss_hf = copy.rss_hf;
	if (copy.rss_key != nullptr) {
		// A key given with length 0 is taken to be 40 bytes long, so its buffer must hold that
		// many.
		if (copy.rss_key_len == 0)
			copy.rss_key_len = 40;
		if (copy.rss_key_len <= 51) {
			internals->rss_key_length = copy.rss_key_len;
			memcpy(internals->rss_key_copy, copy.rss_key, copy.rss_key_len);
		}
	}
	for (unsigned i = 0; i < internals->slave_total; i++) {
		ovx_eth_rss_conf c = copy;
		int r = ovx_eth_dev_rss_hash_update(internals->slave_list[i].slave_port_id, &c);
		if (r < 0)
			return r;
	}
	return 0;
}

int bond_ethdev_rss_hash_conf_get(ovx_eth_dev *dev, ovx_eth_rss_conf *rss_conf)
{
	bond_port_private *internals = bond_priv(dev);
	rss_conf->rss_hf = dev->data->conf.rx_adv_conf.rss_conf.rss_hf;
	rss_conf->rss_key_len = internals->rss_key_length;
	// The caller's buffer must hold rss_key_length bytes; a null key asks for the hash types and
	// the length alone.
	if (rss_conf->rss_key != nullptr)
		memcpy(rss_conf->rss_key, internals->rss_key_copy, internals->rss_key_length);
	return 0;
}

/* A table size the 8 groups of the copy can repeat: 64, 128, 256 or 512. */
bool reta_size_fits(uint16_t size)
{
	// The power-of-two test refuses a size such as 192 (192 & 191 is 128): its 3 groups would not
	// divide the 8 evenly.
	return size >= OVX_ETH_RETA_GROUP_SIZE && size <= 512 && (size & (size - 1)) == 0;
}

int bond_ethdev_rss_reta_update(ovx_eth_dev *dev, ovx_eth_rss_reta_entry64 *reta_conf, uint16_t reta_size)
{
	bond_port_private *internals = bond_priv(dev);
	if (reta_size != internals->reta_entries || !reta_size_fits(reta_size))
		return -EINVAL;
	const unsigned groups = reta_size / OVX_ETH_RETA_GROUP_SIZE;
	for (unsigned i = 0; i < groups; i++) {
		internals->reta_copy[i].mask = reta_conf[i].mask;
		for (unsigned j = 0; j < OVX_ETH_RETA_GROUP_SIZE; j++)
			if ((reta_conf[i].mask >> j) & 1)
				internals->reta_copy[i].reta[j] = reta_conf[i].reta[j];
	}
	// Fills the rest of the copy by repetition, so a slave with a larger table gets the same
	// pattern. For 128 entries there are 2 groups, and groups 2 to 7 become copies of 0, 1, 0, 1,
	// 0, 1.
	for (unsigned i = groups; i < 8; i++)
		internals->reta_copy[i] = internals->reta_copy[i % groups];
	for (unsigned i = 0; i < internals->slave_total; i++) {
		int r = ovx_eth_dev_rss_reta_update(internals->slave_list[i].slave_port_id, internals->reta_copy,
						    internals->slave_list[i].reta_entries);
		if (r < 0)
			return r;
	}
	return 0;
}

int bond_ethdev_rss_reta_query(ovx_eth_dev *dev, ovx_eth_rss_reta_entry64 *reta_conf, uint16_t reta_size)
{
	bond_port_private *internals = bond_priv(dev);
	if (reta_size != internals->reta_entries || reta_size > 512)
		return -EINVAL;
	for (unsigned i = 0; i < unsigned(reta_size) / OVX_ETH_RETA_GROUP_SIZE; i++)
		for (unsigned j = 0; j < OVX_ETH_RETA_GROUP_SIZE; j++)
			if ((reta_conf[i].mask >> j) & 1)
				reta_conf[i].reta[j] = internals->reta_copy[i].reta[j];
	return 0;
}

void promiscuous_apply(ovx_eth_dev *dev, bool on)
{
	bond_port_private *internals = bond_priv(dev);
	// Remembered in every mode, so that bond_ethdev_start can apply it again; in 802.3ad nothing
	// is sent to the slaves here.
	internals->promiscuous_on = on;
	auto set = [on](uint16_t p) {
		if (on)
			ovx_eth_promiscuous_enable(p);
		else
			ovx_eth_promiscuous_disable(p);
	};
	switch (internals->mode) {
	case BOND_MODE_ROUND_ROBIN:
	case BOND_MODE_BALANCE:
	case BOND_MODE_BROADCAST:
		for (unsigned i = 0; i < internals->slave_total; i++)
			set(internals->slave_list[i].slave_port_id);
		break;
	case BOND_MODE_8023AD:
		break;
	default:
		// current_primary starts as BOND_NO_PORT in bond_alloc, hence the validity test before the
		// id is used.
		if (internals->slave_total > 0 && ovx_eth_dev_is_valid_port(__atomic_load_n(&internals->current_primary, __ATOMIC_RELAXED)))
			set(__atomic_load_n(&internals->current_primary, __ATOMIC_RELAXED));
		break;
	}
}

void bond_ethdev_promiscuous_disable(ovx_eth_dev *dev)
{
	promiscuous_apply(dev, false);
}

} // namespace

void bond_ethdev_promiscuous_enable(ovx_eth_dev *dev)
{
	promiscuous_apply(dev, true);
}

void bond_ethdev_stop(ovx_eth_dev *eth_dev)
{
	bond_port_private *internals = bond_priv(eth_dev);
	if (internals->mode == BOND_MODE_8023AD) {
		// The mode's own work is stopped before its rings are emptied. The drain walks the active
		// list, so it must come before active_count is set to 0 further down; the same holds for
		// the counters reset below.
		bond_mode_8023ad_stop(eth_dev);
		for (unsigned i = 0; i < active_total(internals); i++) {
			mode_8023ad_port *port = &mode_8023ad_ports[slave_at(internals->active_list, i)];
			void *pkt;
			if (port->rx_ring != nullptr)
				while (ovx_ring_dequeue(port->rx_ring, &pkt) == 0)
					ovx_pktmbuf_free(static_cast<ovx_mbuf *>(pkt));
			if (port->tx_ring != nullptr)
				while (ovx_ring_dequeue(port->tx_ring, &pkt) == 0)
					ovx_pktmbuf_free(static_cast<ovx_mbuf *>(pkt));
		}
	}
	if (internals->mode == BOND_MODE_TLB || internals->mode == BOND_MODE_ALB) {
		bond_tlb_disable(internals);
		for (unsigned i = 0; i < active_total(internals); i++)
			tlb_last_obytets[slave_at(internals->active_list, i)] = 0;
	}
	/* Pending alarms must not outlive the started port they serve. */
	ovx_eal_alarm_cancel(bond_ethdev_slave_link_status_change_monitor, eth_dev);
	ovx_eal_alarm_cancel(bond_ethdev_delayed_lsc_propagation, eth_dev);
	__atomic_store_n(&internals->active_count, uint16_t(0), __ATOMIC_RELEASE);
	internals->link_poll_running = 0;
	// Forgetting the last link state lets the poll of the next start treat a link that is up as a
	// change and pass it on.
	for (unsigned i = 0; i < internals->slave_total; i++)
		internals->slave_list[i].last_link_up = 0;
	ovx::ethdev::set_link(eth_dev, false);
	__atomic_store_n(&eth_dev->data->dev_started, uint8_t(0), __ATOMIC_RELEASE);
}

void bond_ethdev_close(ovx_eth_dev *dev)
{
	bond_port_private *internals = bond_priv(dev);
	BOND_EAL_LOG(INFO, "Closing bonded device %s\n", dev->data->name);
	/* A port closed without a stop still has the alarms of its start
	 * pending; they must not fire into a port that is freed next. */
	ovx_eal_alarm_cancel(bond_ethdev_slave_link_status_change_monitor, dev);
	if (internals->mode == BOND_MODE_8023AD)
		bond_mode_8023ad_stop(dev);
	else if (internals->mode == BOND_MODE_TLB || internals->mode == BOND_MODE_ALB)
		bond_tlb_disable(internals);
	unsigned skipped = 0;
	// The loop counts on the list shrinking with each removal, so the index moves only past slaves
	// that fail. With A, B and C and a failure on B: A goes, B is skipped, C goes, and the loop
	// ends with one slave left and skipped at 1.
	while (internals->slave_total > skipped) {
		uint16_t sp = internals->slave_list[skipped].slave_port_id;
		ovx_eth_dev_stop(sp);
		if (ovx_eth_bond_slave_remove(dev->data->port_id, sp) != 0) {
			BOND_EAL_LOG(ERR, "Failed to remove port %d from bonded device %s\n", sp, dev->data->name);
			skipped++;
		}
	}
	for (uint16_t q = 0; q < dev->data->nb_rx_queues; q++) {
		ovx_free(dev->data->rx_queues[q]);
		dev->data->rx_queues[q] = nullptr;
	}
	for (uint16_t q = 0; q < dev->data->nb_tx_queues; q++) {
		ovx_free(dev->data->tx_queues[q]);
		dev->data->tx_queues[q] = nullptr;
	}
	// Zero counts keep bond_remove from walking the queue slots again.
	dev->data->nb_rx_queues = 0;
	dev->data->nb_tx_queues = 0;
	memset(internals->vlan_bitmap, 0, 512);
	// Cancelled after the slaves are gone, so that a report scheduled during their removal cannot
	// fire with dev as its argument.
	ovx_eal_alarm_cancel(bond_ethdev_delayed_lsc_propagation, dev);
}

namespace {

const eth_dev_ops bond_ops = [] {
	eth_dev_ops o{};
	o.dev_configure = bond_ethdev_configure;
	o.dev_start = bond_ethdev_start;
	o.dev_stop = bond_ethdev_stop;
	o.dev_close = bond_ethdev_close;
	o.link_update = bond_ethdev_link_update;
	o.promiscuous_enable = bond_ethdev_promiscuous_enable;
	o.promiscuous_disable = bond_ethdev_promiscuous_disable;
	o.stats_get = bond_ethdev_stats_get;
	o.stats_reset = bond_ethdev_stats_reset;
	o.dev_info_get = bond_ethdev_info;
	o.vlan_filter_set = bond_ethdev_vlan_filter_set;
	o.rx_queue_setup = bond_ethdev_rx_queue_setup;
	o.rx_queue_release = bond_ethdev_rx_queue_release;
	o.tx_queue_setup = bond_ethdev_tx_queue_setup;
	o.tx_queue_release = bond_ethdev_tx_queue_release;
	o.rss_hash_update = bond_ethdev_rss_hash_update;
	o.rss_hash_conf_get = bond_ethdev_rss_hash_conf_get;
	o.rss_reta_update = bond_ethdev_rss_reta_update;
	o.rss_reta_query = bond_ethdev_rss_reta_query;
	return o;
}();

} // namespace

// Must follow bond_ops, as objects in one file are initialised in order of definition. bond_alloc
// installs the address of this table in each new port.
const eth_dev_ops default_dev_ops = bond_ops;

} // namespace ovx::bond
