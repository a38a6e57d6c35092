/*
 * The hot-plug pass of the fail-safe port and the sub-devices' event
 * callbacks, all run by the interrupt thread.
 *
 * Every hotplug_poll milliseconds the pass brings lagging sub-devices up to
 * the port's state, replaying on them what the port was told, and tears
 * down sub-devices flagged by a removal event once no burst is inside them,
 * keeping their counters. The pass only tries the port's lock: when the
 * control thread holds it, the pass is skipped and tried again one period
 * later, so the interrupt thread never waits behind a long operation.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "failsafe_private.h"
#include "ovx_alarm.h"
#include "ovx_cxx.h"
#include "ovx_cycles.h"
#include "ovx_errno.h"

namespace ovx::failsafe {

namespace {

int arm(ovx_eth_dev *dev)
{
	int ret = ovx_eal_alarm_set(hotplug_poll * 1000, fs_hotplug_alarm, dev);
	if (ret != 0)
		FS_ERR("Could not set up plug-in event detection");
	return ret;
}

/* The port's configuration, applied to a sub-device that just became active. */
int fs_eth_dev_conf_apply(ovx_eth_dev *dev, failsafe_sub_device *sdev)
{
	failsafe_private *priv = PRIV(dev);
	ovx_eth_dev_data *data = dev->data;
	const uint16_t pid = PORT_ID(sdev);
	ovx_eth_dev_data *sd = sdev->eth_dev->data;
	int ret;

	for (uint16_t q = 0; q < data->nb_rx_queues; q++) {
		auto *rxq = static_cast<failsafe_rxq *>(data->rx_queues[q]);
		if (rxq == nullptr)
			continue;
		ret = ovx_eth_rx_queue_setup(pid, q, rxq->desc_count, rxq->socket_id, &rxq->rx_conf, rxq->pool);
		if (ret != 0) {
			FS_ERR("rx_queue_setup failed");
			return ret;
		}
	}
	for (uint16_t q = 0; q < data->nb_tx_queues; q++) {
		auto *txq = static_cast<failsafe_txq *>(data->tx_queues[q]);
		if (txq == nullptr)
			continue;
		ret = ovx_eth_tx_queue_setup(pid, q, txq->desc_count, txq->socket_id, &txq->tx_conf);
		if (ret != 0) {
			FS_ERR("tx_queue_setup failed");
			return ret;
		}
	}

	ovx_eth_link own, sub;
	ovx_eth_link_load(dev, &own);
	ovx_eth_link_load(sdev->eth_dev, &sub);
	if (own.link_status != sub.link_status) {
		FS_DEBUG("Configuring link_status");
		ret = own.link_status ? ovx_eth_dev_set_link_up(pid) : ovx_eth_dev_set_link_down(pid);
		if (ret != 0) {
			FS_ERR("Failed to apply link_status");
			return ret;
		}
	} else {
		FS_DEBUG("link_status already set");
	}

	/* A mode bit of the port, set alike on the sub-device. */
	auto mode = [&](const char *what, bool own, bool sub, void (*on)(uint16_t), void (*off)(uint16_t)) {
		if (own == sub) {
			FS_DEBUG("%s already set", what);
			return;
		}
		FS_DEBUG("Configuring %s", what);
		(own ? on : off)(pid);
	};
	mode("promiscuous", data->promiscuous, sd->promiscuous, ovx_eth_promiscuous_enable,
	     ovx_eth_promiscuous_disable);
	mode("all_multicast", data->all_multicast, sd->all_multicast, ovx_eth_allmulticast_enable,
	     ovx_eth_allmulticast_disable);

	/* The class stores the MTU again after the port's operation has let
	 * go of the lock: the same value, but read atomically. */
	const uint16_t mtu = __atomic_load_n(&data->mtu, __ATOMIC_RELAXED);
	if (mtu != __atomic_load_n(&sd->mtu, __ATOMIC_RELAXED)) {
		FS_DEBUG("Configuring MTU");
		ret = ovx_eth_dev_set_mtu(pid, mtu);
		if (ret != 0) {
			FS_ERR("Failed to apply MTU");
			return ret;
		}
	} else {
		FS_DEBUG("MTU already set");
	}

	FS_DEBUG("Configuring default MAC address");
	ret = ovx_eth_dev_default_mac_addr_set(pid, &priv->mac_table[0]);
	if (ret != 0) {
		FS_ERR("Setting default MAC address failed");
		return ret;
	}
	if (priv->mac_count > 1) {
		FS_DEBUG("Configure additional MAC address%s", priv->mac_count > 2 ? "es" : "");
		static const ovx_ether_addr zero{};
		for (uint32_t i = 1; i < priv->mac_count; i++) {
			ovx_ether_addr *ea = &priv->mac_table[i];
			/* A removed entry stays counted, all zero: nothing to add. */
			if (memcmp(ea, &zero, sizeof(zero)) == 0)
				continue;
			ret = ovx_eth_dev_mac_addr_add(pid, ea, priv->mac_pools[i]);
			if (ret != 0) {
				const uint8_t *b = ea->addr_bytes;
				char s[18];
				snprintf(s, sizeof(s), "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4],
					 b[5]);
				FS_ERR("Adding MAC address %s failed", s);
				return ret;
			}
		}
	}

	if (memcmp(data->vlan_filter_ids, sd->vlan_filter_ids, sizeof(data->vlan_filter_ids)) != 0) {
		FS_DEBUG("Configuring VLAN filter");
		for (uint16_t id = 0; id < 4096; id++) {
			if (!(data->vlan_filter_ids[id / 64] >> (id % 64) & 1))
				continue;
			ret = ovx_eth_dev_vlan_filter(pid, id, 1);
			if (ret != 0) {
				FS_ERR("Failed to apply VLAN filter %hu", id);
				return ret;
			}
		}
	} else {
		FS_DEBUG("VLAN filter already set");
	}

	if (!TAILQ_EMPTY(&priv->flows)) {
		ovx_flow_error err{};
		FS_DEBUG("Resetting ovx_flow configuration");
		ret = ovx_flow_flush(pid, &err);
		if (ret != 0) {
			fs_flow_error_report(&err);
			return ret;
		}
		ovx_errno = 0;
		FS_DEBUG("Configuring ovx_flow");
		unsigned n = 0;
		failsafe_flow *f;
		TAILQ_FOREACH(f, &priv->flows, next) {
			FS_DEBUG("Creating flow #%u", n++);
			f->sub_flows[sdev->sub_id] =
				ovx_flow_create(pid, &f->desc->attr, f->desc->items, f->desc->actions, &err);
			if (f->sub_flows[sdev->sub_id] == nullptr || ovx_errno != 0) {
				fs_flow_error_report(&err);
				return ovx_errno != 0 ? -ovx_errno : -EINVAL;
			}
		}
	} else {
		FS_DEBUG("ovx_flow already set");
	}
	return 0;
}

/* Tears a sub-device down from its state to undefined. */
void fs_dev_remove(failsafe_sub_device *sdev)
{
	failsafe_private *priv = PRIV(sdev->fs_port);
	switch (sub_state(sdev)) {
	case FS_STATE_STARTED:
		ovx_eth_dev_stop(PORT_ID(sdev));
		set_sub_state(sdev, FS_STATE_ACTIVE);
		[[fallthrough]];
	case FS_STATE_ACTIVE: {
		failsafe_eth_dev_unregister_callbacks(sdev);
		ovx_eth_dev_close(PORT_ID(sdev));
		/* The sub-device's rule handles die with it. */
		failsafe_flow *f;
		TAILQ_FOREACH(f, &priv->flows, next)
			f->sub_flows[sdev->sub_id] = nullptr;
		set_sub_state(sdev, FS_STATE_PROBED);
		[[fallthrough]];
	}
	case FS_STATE_PROBED:
		if (fs_bus_detach(sdev) != 0)
			FS_ERR("Bus detach failed for sub_device %u", unsigned(sdev->sub_id));
		set_sub_state(sdev, FS_STATE_PARSED);
		[[fallthrough]];
	case FS_STATE_PARSED:
	case FS_STATE_UNDEFINED:
		set_sub_state(sdev, FS_STATE_UNDEFINED);
		break;
	}
}

} // namespace

int failsafe_hotplug_alarm_install(ovx_eth_dev *dev)
{
	if (dev == nullptr)
		return -EINVAL;
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	if (priv->alarm_pending)
		return 0;
	int ret = arm(dev);
	if (ret != 0)
		return ret;
	priv->alarm_pending = 1;
	return 0;
}

int failsafe_hotplug_alarm_cancel(ovx_eth_dev *dev)
{
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	if (!priv->alarm_pending)
		return 0;
	ovx_errno = 0;
	(void)ovx_eal_alarm_cancel(fs_hotplug_alarm, dev);
	/* Nothing left to cancel (the pass was running and has not armed
	 * itself again) is what cancelling wants, not a failure. */
	if (ovx_errno != 0 && ovx_errno != ENOENT) {
		int err = ovx_errno;
		FS_ERR("ovx_eal_alarm_cancel failed (errno: %s)", strerror(err));
		return -err;
	}
	priv->alarm_pending = 0;
	return 0;
}

void fs_hotplug_alarm(void *arg)
{
	auto *dev = static_cast<ovx_eth_dev *>(arg);
	failsafe_private *priv = PRIV(dev);
	if (__atomic_load_n(&priv->hotplug_stopped, __ATOMIC_SEQ_CST))
		return;
	if (pthread_mutex_trylock(&priv->lock) != 0) {
		/* The control thread is busy with the port: next period. The
		 * alarm stays pending. */
		if (ovx_eal_alarm_set(hotplug_poll * 1000, fs_hotplug_alarm, dev) != 0) {
			FS_ERR("Could not set up plug-in event detection");
			FS_ERR("Unable to set up next alarm");
		}
		return;
	}
	auto unlock = ovx::scope_exit([&] { pthread_mutex_unlock(&priv->lock); });
	if (!priv->alarm_pending)
		return;
	priv->alarm_pending = 0;
	bool lagging = false;
	for (uint8_t i = 0; i < priv->subdev_count; i++)
		lagging |= sub_state(&priv->subs[i]) != priv->state;
	if (lagging && failsafe_eth_dev_state_sync(dev) != 0)
		FS_ERR("Unable to synchronize sub_device state");
	failsafe_dev_remove(dev);
	if (failsafe_hotplug_alarm_install(dev) != 0)
		FS_ERR("Unable to set up next alarm");
}

int failsafe_eth_dev_state_sync(ovx_eth_dev *dev)
{
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	if (priv->state == FS_STATE_UNDEFINED)
		return 0;
	(void)failsafe_args_parse_subs(dev);
	if (priv->state < FS_STATE_PROBED)
		return 0;

	auto fail = [&](int ret) {
		for (uint8_t i = 0; i < priv->subdev_count; i++)
			if (sub_state(&priv->subs[i]) != priv->state)
				set_remove_pending(&priv->subs[i], true);
		return ret;
	};
	int ret = failsafe_eal_init(dev);
	if (ret != 0)
		return fail(ret);
	if (priv->state < FS_STATE_ACTIVE)
		return 0;

	bool fresh[FAILSAFE_MAX_ETHPORTS] = {};
	bool any = false;
	for (uint8_t i = 0; i < priv->subdev_count; i++) {
		failsafe_sub_device *sdev = &priv->subs[i];
		if (sub_state(sdev) != FS_STATE_PROBED)
			continue;
		fresh[i] = any = true;
		if (priv->isolated) {
			FS_DEBUG("Enabling flow isolation");
			ovx_flow_error err{};
			ret = ovx_flow_isolate(PORT_ID(sdev), 1, &err);
			if (ret != 0) {
				fs_flow_error_report(&err);
				FS_ERR("Could not apply configuration to sub_device %d", int(i));
				return fail(ret);
			}
			sdev->isolated = 1;
		} else {
			FS_DEBUG("Flow isolation already disabled");
		}
	}
	ret = fs_dev_configure(dev);
	if (ret != 0)
		return fail(ret);
	for (uint8_t i = 0; i < priv->subdev_count; i++) {
		if (!fresh[i])
			continue;
		ret = fs_eth_dev_conf_apply(dev, &priv->subs[i]);
		if (ret != 0) {
			FS_ERR("Could not apply configuration to sub_device %d", int(i));
			return fail(ret);
		}
	}
	if (any)
		(void)fs_link_update(dev, 1);
	if (priv->state < FS_STATE_STARTED)
		return 0;
	ret = fs_dev_start(dev);
	if (ret != 0)
		return fail(ret);
	return 0;
}

void fs_dev_stats_save(failsafe_sub_device *sdev)
{
	failsafe_private *priv = PRIV(sdev->fs_port);
	ovx_eth_stats st;
	if (ovx_eth_stats_get(PORT_ID(sdev), &st) == 0) {
		failsafe_stats_increment(&priv->stats_total, &st);
	} else {
		FS_WARN("Could not access latest statistics from sub-device %d.\n", int(sdev->sub_id));
		if (sdev->snapshot_tsc != 0) {
			uint64_t hz = ovx_get_tsc_hz();
			unsigned long age = hz != 0 ? (ovx_rdtsc() - sdev->snapshot_tsc) / hz : 0;
			FS_WARN("Using latest snapshot taken before %lu seconds.\n", age);
		}
		failsafe_stats_increment(&priv->stats_total, &sdev->stats_snapshot);
	}
	memset(&sdev->stats_snapshot, 0, sizeof(sdev->stats_snapshot));
	sdev->snapshot_tsc = 0;
}

void failsafe_dev_remove(ovx_eth_dev *dev)
{
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	bool removed = false;
	for_each_sub(priv, FS_STATE_ACTIVE, [&](failsafe_sub_device *sdev, uint8_t) {
		if (!sub_remove_pending(sdev) || !fs_queues_idle(dev, sdev))
			return true;
		fs_dev_stats_save(sdev);
		fs_dev_remove(sdev);
		removed = true;
		return true;
	});
	if (removed)
		(void)failsafe_hotplug_alarm_install(dev);
}

void failsafe_eth_dev_unregister_callbacks(failsafe_sub_device *sdev)
{
	if (sdev == nullptr || sdev->eth_dev == nullptr)
		return;
	if (sdev->rmv_registered) {
		if (ovx_eth_dev_callback_unregister(PORT_ID(sdev), OVX_ETH_EVENT_INTR_RMV,
						    failsafe_eth_rmv_event_callback, sdev) != 0)
			FS_WARN("Failed to unregister RMV callback for sub_device %d", int(sdev->sub_id));
		sdev->rmv_registered = 0;
	}
	if (sdev->lsc_registered) {
		if (ovx_eth_dev_callback_unregister(PORT_ID(sdev), OVX_ETH_EVENT_INTR_LSC,
						    failsafe_eth_lsc_event_callback, sdev->fs_port) != 0)
			FS_WARN("Failed to unregister LSC callback for sub_device %d", int(sdev->sub_id));
		sdev->lsc_registered = 0;
	}
}

int failsafe_eth_rmv_event_callback(uint16_t, ovx_eth_event_type, void *cb_arg, void *)
{
	auto *sdev = static_cast<failsafe_sub_device *>(cb_arg);
	ovx_eth_dev *dev = sdev->fs_port;
	fs_lock g(PRIV(dev));
	fs_switch_dev(dev, sdev);
	set_burst_fn(dev, true);
	/* After the safe bursts are in: a burst that still enters the
	 * sub-device sees this flag once it has counted itself in. */
	set_remove_pending(sdev, true);
	return 0;
}

int failsafe_eth_lsc_event_callback(uint16_t, ovx_eth_event_type, void *cb_arg, void *)
{
	auto *dev = static_cast<ovx_eth_dev *>(cb_arg);
	fs_lock g(PRIV(dev));
	if (fs_link_update(dev, 0) == 0)
		return _ovx_eth_dev_callback_process(dev, OVX_ETH_EVENT_INTR_LSC, nullptr, nullptr);
	return 0;
}

} // namespace ovx::failsafe
