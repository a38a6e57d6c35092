/*
 * Operations of the fail-safe port. Each applies itself to the sub-devices
 * through the Ethernet class and keeps what it was told in the port's own
 * data, so that the hot-plug pass can bring a sub-device plugged later to
 * the same state. Every slot holds the port's lock.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "failsafe_private.h"
#include "ovx_cycles.h"
#include "ovx_errno.h"
#include "ovx_malloc.h"

namespace ovx::failsafe {

namespace {

/*
 * Calls `op(port id)` on each active sub-device; the first failure is
 * logged and returned.
 */
template <class F> int fan_out(ovx_eth_dev *dev, const char *what, F &&op)
{
	// STARTED ranks above ACTIVE, so started sub-devices are visited too. The visit ends at the
	// first failure: the sub-devices before it keep what `op` did, those after it are not called.
	// With no active sub-device the result is 0.
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	int ret = 0;
	for_each_sub(priv, FS_STATE_ACTIVE, [&](failsafe_sub_device *sdev, uint8_t i) {
		FS_DEBUG("Calling %s on sub_device %d", what, int(i));
		ret = op(PORT_ID(sdev));
		if (ret != 0) {
			FS_ERR("Operation %s failed for sub_device %d with error %d", what, int(i), ret);
			return false;
		}
		return true;
	});
	return ret;
}

/* The same without a result. */
template <class F> void fan_out_void(ovx_eth_dev *dev, F &&op)
{
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	// The visitor returns true every time, so no sub-device can end the walk early and each active
	// one is reached.
	for_each_sub(priv, FS_STATE_ACTIVE, [&](failsafe_sub_device *sdev, uint8_t) {
		op(PORT_ID(sdev));
		return true;
	});
}

void fs_dev_stop(ovx_eth_dev *dev);

int fs_dev_set_link_up(ovx_eth_dev *dev)
{
	return fan_out(dev, "ovx_eth_dev_set_link_up", [](uint16_t p) { return ovx_eth_dev_set_link_up(p); });
}

int fs_dev_set_link_down(ovx_eth_dev *dev)
{
	return fan_out(dev, "ovx_eth_dev_set_link_down", [](uint16_t p) { return ovx_eth_dev_set_link_down(p); });
}

/*
 * The Ethernet class records a setting in the port data only once the
 * operation has returned, that is after the port's lock is released: a
 * hot-plug pass in between would give a new sub-device the old value. So
 * the operations that change a replayed setting record it themselves,
 * under the lock.
 */
int fs_mtu_set(ovx_eth_dev *dev, uint16_t mtu)
{
	// This outer hold spans both the calls and the record below. fan_out() takes the lock again,
	// which works only because the mutex is recursive; its own release does not open a gap before
	// the MTU is stored.
	fs_lock g(PRIV(dev));
	int ret = fan_out(dev, "ovx_eth_dev_set_mtu", [=](uint16_t p) { return ovx_eth_dev_set_mtu(p, mtu); });
	if (ret == 0)
		__atomic_store_n(&dev->data->mtu, mtu, __ATOMIC_RELAXED);
	return ret;
}

int fs_vlan_filter_set(ovx_eth_dev *dev, uint16_t vlan_id, int on)
{
	fs_lock g(PRIV(dev));
	int ret = fan_out(dev, "ovx_eth_dev_vlan_filter",
			  [=](uint16_t p) { return ovx_eth_dev_vlan_filter(p, vlan_id, on); });
	// One bit per VLAN id, 64 ids to a word: id 100 is bit 36 of word 1. The bound keeps the word
	// index at 63 or below. A failed call leaves the bitmap as it was.
	if (ret == 0 && vlan_id < 4096) {
		uint64_t bit = 1ULL << (vlan_id % 64);
		uint64_t &word = dev->data->vlan_filter_ids[vlan_id / 64];
		word = on ? (word | bit) : (word & ~bit);
	}
	return ret;
}

int fs_flow_ctrl_set(ovx_eth_dev *dev, ovx_eth_fc_conf *fc_conf)
{
	return fan_out(dev, "ovx_eth_dev_flow_ctrl_set",
		       [=](uint16_t p) { return ovx_eth_dev_flow_ctrl_set(p, fc_conf); });
}

int fs_filter_ctrl(ovx_eth_dev *dev, ovx_filter_type type, ovx_filter_op op, void *arg)
{
	// A generic request is not sent to the sub-devices. `arg` then points at a pointer, which
	// receives this port's own flow table, so that rules go through the fs_flow_* functions and
	// get recorded here.
	if (type == OVX_ETH_FILTER_GENERIC) {
		if (op != OVX_ETH_FILTER_GET)
			return -EINVAL;
		*static_cast<const ovx_flow_ops **>(arg) = &fs_flow_ops;
		return 0;
	}
	return fan_out(dev, "ovx_eth_dev_filter_ctrl",
		       [=](uint16_t p) { return ovx_eth_dev_filter_ctrl(p, type, op, arg); });
}

void fs_promiscuous_enable(ovx_eth_dev *dev)
{
	// The sub-device calls give no result to check, so the flag is recorded whatever became of
	// them. This holds for all four promiscuous and all-multicast operations.
	fs_lock g(PRIV(dev));
	fan_out_void(dev, [](uint16_t p) { ovx_eth_promiscuous_enable(p); });
	dev->data->promiscuous = 1;
}
void fs_promiscuous_disable(ovx_eth_dev *dev)
{
	fs_lock g(PRIV(dev));
	fan_out_void(dev, [](uint16_t p) { ovx_eth_promiscuous_disable(p); });
	dev->data->promiscuous = 0;
}
void fs_allmulticast_enable(ovx_eth_dev *dev)
{
	fs_lock g(PRIV(dev));
	fan_out_void(dev, [](uint16_t p) { ovx_eth_allmulticast_enable(p); });
	dev->data->all_multicast = 1;
}
void fs_allmulticast_disable(ovx_eth_dev *dev)
{
	fs_lock g(PRIV(dev));
	fan_out_void(dev, [](uint16_t p) { ovx_eth_allmulticast_disable(p); });
	dev->data->all_multicast = 0;
}

void fs_mac_addr_set(ovx_eth_dev *dev, ovx_ether_addr *mac_addr)
{
	// Each sub-device's result is dropped: a refusal by one neither reaches the caller nor keeps
	// the address from the others.
	fan_out_void(dev, [=](uint16_t p) { (void)ovx_eth_dev_default_mac_addr_set(p, mac_addr); });
}

void fs_mac_addr_remove(ovx_eth_dev *dev, uint32_t index)
{
	failsafe_private *priv = PRIV(dev);
	// The slot has no return value, so an index outside the table is ignored silently;
	// fs_mac_addr_add() answers the same case with -EINVAL.
	if (index >= FAILSAFE_MAX_ETHADDR)
		return;
	fs_lock g(priv);
	// The address handed down lies in the table entry itself, so the entry may be cleared only
	// after the sub-devices have been called.
	fan_out_void(dev, [&](uint16_t p) { (void)ovx_eth_dev_mac_addr_remove(p, &priv->mac_table[index]); });
	memset(&priv->mac_table[index], 0, sizeof(priv->mac_table[index]));
	priv->mac_pools[index] = 0;
}

int fs_mac_addr_add(ovx_eth_dev *dev, ovx_ether_addr *mac_addr, uint32_t index, uint32_t vmdq)
{
	failsafe_private *priv = PRIV(dev);
	if (index >= FAILSAFE_MAX_ETHADDR)
		return -EINVAL;
	fs_lock g(priv);
	int ret = 0;
	// This walk is written out instead of using fan_out() only in its message; the stopping rule
	// is the same, and the table below is left untouched after a failure.
	for_each_sub(priv, FS_STATE_ACTIVE, [&](failsafe_sub_device *sdev, uint8_t i) {
		ret = ovx_eth_dev_mac_addr_add(PORT_ID(sdev), mac_addr, vmdq);
		if (ret != 0) {
			FS_ERR("Operation ovx_eth_dev_mac_addr_add failed for sub_device %u with error %d", unsigned(i),
			       ret);
			return false;
		}
		return true;
	});
	if (ret != 0)
		return ret;
	priv->mac_table[index] = *mac_addr;
	// mac_count is one more than the highest index filled so far, not the number of addresses.
	// With a count of 3, adding at index 5 makes it 6, and a later add at index 2 leaves it at 6.
	// Removal zeroes an entry without lowering the count, so entries below it may be empty.
	if (index >= priv->mac_count) {
		FS_DEBUG("Growing mac_addrs array");
		priv->mac_count = index + 1;
	}
	priv->mac_pools[index] = vmdq;
	return 0;
}

/* ---- configure, start, stop, close ----------------------------------- */

void fs_dev_stop(ovx_eth_dev *dev)
{
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	// The port becomes ACTIVE whatever its state was before. Of the sub-devices only the started
	// ones are touched; each falls back to ACTIVE, so that fs_dev_start() picks it up again.
	priv->state = FS_STATE_ACTIVE;
	for_each_sub(priv, FS_STATE_STARTED, [&](failsafe_sub_device *sdev, uint8_t) {
		ovx_eth_dev_stop(PORT_ID(sdev));
		set_sub_state(sdev, FS_STATE_ACTIVE);
		return true;
	});
	set_burst_fn(dev, false);
}

void fs_dev_close(ovx_eth_dev *dev)
{
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	// Set before the cancel, so that a pass already running does not arm the alarm again behind
	// it.
	__atomic_store_n(&priv->hotplug_stopped, 1, __ATOMIC_SEQ_CST);
	(void)failsafe_hotplug_alarm_cancel(dev);
	// Stopping first takes started sub-devices down to ACTIVE, and the walk below then closes them
	// along with those that were never started.
	if (priv->state == FS_STATE_STARTED)
		fs_dev_stop(dev);
	priv->state = FS_STATE_PROBED;
	for_each_sub(priv, FS_STATE_ACTIVE, [&](failsafe_sub_device *sdev, uint8_t i) {
		FS_DEBUG("Closing sub_device %d", int(i));
		// The callbacks are dropped while the sub-device's port is still open.
		failsafe_eth_dev_unregister_callbacks(sdev);
		ovx_eth_dev_close(PORT_ID(sdev));
		set_sub_state(sdev, FS_STATE_PROBED);
		return true;
	});
	/* Rule handles of closed sub-devices mean nothing any more. */
	failsafe_flow *f;
	// Only the handles are cleared. The rules stay in the list with their descriptions.
	TAILQ_FOREACH(f, &priv->flows, next)
		memset(f->sub_flows, 0, sizeof(f->sub_flows));
	// The sub-devices are PROBED by now, so the releases below skip them and only free this port's
	// records. The counts must be zeroed last: they bound these loops, and fs_queue_release()
	// clears a table entry only if its index is below the count.
	ovx_eth_dev_data *data = dev->data;
	for (unsigned q = 0; data->rx_queues != nullptr && q < data->nb_rx_queues; q++)
		fs_rx_queue_release(data->rx_queues[q]);
	for (unsigned q = 0; data->tx_queues != nullptr && q < data->nb_tx_queues; q++)
		fs_tx_queue_release(data->tx_queues[q]);
	data->nb_rx_queues = 0;
	data->nb_tx_queues = 0;
}

/* ---- information, link, statistics ------------------------------------ */

const ovx_eth_dev_info default_infos = [] {
	// Serves two purposes: the whole answer while no sub-device can transmit, and otherwise the
	// masks that limit the offload capabilities taken from the sub-devices.
	ovx_eth_dev_info i{};
	i.max_rx_pktlen = 0xFFFFFFFFU;
	i.max_rx_queues = 1024;
	i.max_tx_queues = 1024;
	i.max_mac_addrs = FAILSAFE_MAX_ETHADDR;
	i.max_hash_mac_addrs = 0xFFFFFFFFU;
	i.max_vfs = 0xFFFF;
	i.max_vmdq_pools = 0xFFFF;
	i.rx_offload_capa = 0x3F;
	i.tx_offload_capa = 0;
	i.flow_type_rss_offloads = 0;
	i.rx_desc_lim = {.nb_max = 65535, .nb_min = 0, .nb_align = 1, .nb_seg_max = 65535, .nb_mtu_seg_max = 65535};
	i.tx_desc_lim = i.rx_desc_lim;
	return i;
}();

// Limits come from the transmitting sub-device, while receive offloads are those that every probed
// sub-device has in common.
void fs_dev_infos_get(ovx_eth_dev *dev, ovx_eth_dev_info *infos)
{
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	failsafe_sub_device *txd = TX_SUBDEV(priv);
	if (txd == nullptr) {
		FS_DEBUG("No probed device, using default infos");
		priv->info_cache = default_infos;
	} else {
		uint32_t rx_offload_capa = uint32_t(default_infos.rx_offload_capa);
		// The cache is only scratch space in this walk, overwritten by each sub-device. The mask
		// starts from the defaults and loses bits on the way: 0x3F with sub-devices reporting 0x0F
		// and 0x3D ends as 0x0D.
		for_each_sub(priv, FS_STATE_PROBED, [&](failsafe_sub_device *sdev, uint8_t) {
			ovx_eth_dev_info_get(PORT_ID(sdev), &priv->info_cache);
			rx_offload_capa &= uint32_t(priv->info_cache.rx_offload_capa);
			return true;
		});
		// Asked a second time because the walk left the last visited sub-device's data in the
		// cache, which need not be the transmitting one. The common receive mask must be put in
		// after this call, which would overwrite it.
		ovx_eth_dev_info_get(PORT_ID(txd), &priv->info_cache);
		priv->info_cache.rx_offload_capa = rx_offload_capa;
		// Both default masks are 0, so a port with a transmitting sub-device reports no transmit
		// offloads and no RSS flow types either.
		priv->info_cache.tx_offload_capa &= default_infos.tx_offload_capa;
		priv->info_cache.flow_type_rss_offloads &= default_infos.flow_type_rss_offloads;
	}
	*infos = priv->info_cache;
}

const uint32_t *fs_dev_supported_ptypes_get(ovx_eth_dev *dev)
{
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	failsafe_sub_device *txd = TX_SUBDEV(priv);
	// The sub-device's driver is called directly through its operation table, so the optional slot
	// has to be tested here. Null is returned both without a transmitting sub-device and without
	// the slot.
	if (txd == nullptr || txd->eth_dev->dev_ops->dev_supported_ptypes_get == nullptr)
		return nullptr;
	return txd->eth_dev->dev_ops->dev_supported_ptypes_get(txd->eth_dev);
}

int fs_flow_ctrl_get(ovx_eth_dev *dev, ovx_eth_fc_conf *fc_conf)
{
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	failsafe_sub_device *txd = TX_SUBDEV(priv);
	// Without a transmitting sub-device the call succeeds and `*fc_conf` stays as the caller
	// passed it.
	if (txd == nullptr)
		return 0;
	if (txd->eth_dev->dev_ops->flow_ctrl_get == nullptr)
		return -ENOTSUP;
	return txd->eth_dev->dev_ops->flow_ctrl_get(txd->eth_dev, fc_conf);
}

// The answer is stats_total plus the live counters of each active sub-device: a total of 100
// packets and sub-devices at 40 and 7 give 147. stats_total itself is not changed, so repeated
// calls do not count anything twice. After a failure `*stats` holds the sum of the sub-devices
// read until then.
int fs_stats_get(ovx_eth_dev *dev, ovx_eth_stats *stats)
{
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	*stats = priv->stats_total;
	int ret = 0;
	for_each_sub(priv, FS_STATE_ACTIVE, [&](failsafe_sub_device *sdev, uint8_t i) {
		ret = ovx_eth_stats_get(PORT_ID(sdev), &sdev->stats_snapshot);
		if (ret != 0) {
			FS_ERR("Operation ovx_eth_stats_get failed for sub_device %d with error %d", int(i), ret);
			// A zero time tells a failed read from a snapshot stamped with the cycle counter
			// below.
			sdev->snapshot_tsc = 0;
			return false;
		}
		sdev->snapshot_tsc = ovx_rdtsc();
		failsafe_stats_increment(stats, &sdev->stats_snapshot);
		return true;
	});
	return ret;
}

void fs_stats_reset(ovx_eth_dev *dev)
{
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	for_each_sub(priv, FS_STATE_ACTIVE, [&](failsafe_sub_device *sdev, uint8_t) {
		(void)ovx_eth_stats_reset(PORT_ID(sdev));
		memset(&sdev->stats_snapshot, 0, sizeof(sdev->stats_snapshot));
		return true;
	});
	// The total has to go as well, since fs_stats_get() starts each sum from it and would
	// otherwise bring old counts back.
	memset(&priv->stats_total, 0, sizeof(priv->stats_total));
}

/* ---- queues ------------------------------------------------------------ */

int fs_rx_queue_setup(ovx_eth_dev *dev, uint16_t rx_queue_id, uint16_t nb_rx_desc, unsigned socket_id,
		      const ovx_eth_rxconf *rx_conf, ovx_mempool *mb_pool)
{
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	// A repeated set-up replaces the queue. The release also frees the same queue on the active
	// sub-devices. It clears the entry only within the current queue count, so the entry is
	// cleared here too and cannot keep pointing at freed memory.
	if (dev->data->rx_queues[rx_queue_id] != nullptr) {
		fs_rx_queue_release(dev->data->rx_queues[rx_queue_id]);
		dev->data->rx_queues[rx_queue_id] = nullptr;
	}
	// One allocation holds the record and, behind it, one 64-bit in_use counter per sub-device: 16
	// extra bytes for two. The memory comes zeroed, so every counter starts as idle.
	auto *rxq = static_cast<failsafe_rxq *>(ovx_zmalloc(
		nullptr, sizeof(failsafe_rxq) + sizeof(uint64_t) * priv->subdev_count, OVX_CACHE_LINE_SIZE));
	if (rxq == nullptr)
		return -ENOMEM;
	rxq->priv = priv;
	rxq->queue_id = rx_queue_id;
	rxq->socket_id = socket_id;
	rxq->pool = mb_pool;
	// A null configuration leaves the recorded copy zeroed, while the sub-devices are still handed
	// the null itself.
	if (rx_conf != nullptr)
		rxq->rx_conf = *rx_conf;
	rxq->desc_count = nb_rx_desc;
	// Entered before the sub-devices are set up, so that a release after a failure finds the entry
	// and clears it.
	dev->data->rx_queues[rx_queue_id] = rxq;
	int ret = 0;
	for_each_sub(priv, FS_STATE_ACTIVE, [&](failsafe_sub_device *sdev, uint8_t i) {
		ret = ovx_eth_rx_queue_setup(PORT_ID(sdev), rx_queue_id, nb_rx_desc, socket_id, rx_conf, mb_pool);
		if (ret != 0) {
			FS_ERR("RX queue setup failed for sub_device %d", int(i));
			return false;
		}
		return true;
	});
	// The release undoes the queue on the sub-devices that had accepted it, clears the port's
	// entry and frees the record, so `rxq` must not be used afterwards.
	if (ret != 0)
		fs_rx_queue_release(rxq);
	return ret;
}

// Follows the receive side step by step: release the old queue, record the new one and enter it in
// the table, then set up the sub-devices, and release everything if one refuses.
int fs_tx_queue_setup(ovx_eth_dev *dev, uint16_t tx_queue_id, uint16_t nb_tx_desc, unsigned socket_id,
		      const ovx_eth_txconf *tx_conf)
{
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	if (dev->data->tx_queues[tx_queue_id] != nullptr) {
		fs_tx_queue_release(dev->data->tx_queues[tx_queue_id]);
		dev->data->tx_queues[tx_queue_id] = nullptr;
	}
	auto *txq = static_cast<failsafe_txq *>(ovx_zmalloc(
		"ethdev TX queue", sizeof(failsafe_txq) + sizeof(uint64_t) * priv->subdev_count, OVX_CACHE_LINE_SIZE));
	if (txq == nullptr)
		return -ENOMEM;
	txq->priv = priv;
	txq->queue_id = tx_queue_id;
	txq->socket_id = socket_id;
	if (tx_conf != nullptr)
		txq->tx_conf = *tx_conf;
	txq->desc_count = nb_tx_desc;
	dev->data->tx_queues[tx_queue_id] = txq;
	int ret = 0;
	for_each_sub(priv, FS_STATE_ACTIVE, [&](failsafe_sub_device *sdev, uint8_t i) {
		ret = ovx_eth_tx_queue_setup(PORT_ID(sdev), tx_queue_id, nb_tx_desc, socket_id, tx_conf);
		if (ret != 0) {
			FS_ERR("TX queue setup failed for sub_device %d", int(i));
			return false;
		}
		return true;
	});
	if (ret != 0)
		fs_tx_queue_release(txq);
	return ret;
}

/*
 * Releases queue `qid` of every active sub-device through its driver and
 * clears the sub-device's table entry: a stale entry would be released a
 * second time by the sub-device's own close or set-up.
 */
void release_sub_queues(failsafe_private *priv, uint16_t qid, bool rx)
{
	for_each_sub(priv, FS_STATE_ACTIVE, [&](failsafe_sub_device *sdev, uint8_t) {
		ovx_eth_dev_data *sd = sdev->eth_dev->data;
		void **table = rx ? sd->rx_queues : sd->tx_queues;
		unsigned nb = rx ? sd->nb_rx_queues : sd->nb_tx_queues;
		eth_queue_release_t rel =
			rx ? sdev->eth_dev->dev_ops->rx_queue_release : sdev->eth_dev->dev_ops->tx_queue_release;
		// The index is checked against the sub-device's own queue count, which may differ from the
		// port's. If the driver has no release function the entry is kept, as nothing was
		// released.
		if (table != nullptr && qid < nb && table[qid] != nullptr && rel != nullptr) {
			rel(table[qid]);
			table[qid] = nullptr;
		}
		return true;
	});
}

/* ---- flow rules -------------------------------------------------------- */

int fs_flow_validate(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item pattern[],
		     const ovx_flow_action actions[], ovx_flow_error *error)
{
	// A rule passes only if every active sub-device accepts it; the first refusal is returned,
	// with `error` as that sub-device left it.
	return fan_out(dev, "ovx_flow_validate",
		       [=](uint16_t p) { return ovx_flow_validate(p, attr, pattern, actions, error); });
}

ovx_flow *fs_flow_create(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item pattern[],
			 const ovx_flow_action actions[], ovx_flow_error *error)
{
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	// The first call, without a buffer, only measures; a size of 0 is treated like a failed
	// allocation.
	size_t size = ovx_flow_copy(nullptr, 0, attr, pattern, actions);
	auto *flow = size == 0 ? nullptr
			       : static_cast<failsafe_flow *>(
					 ovx_zmalloc(nullptr, sizeof(failsafe_flow) + size, OVX_CACHE_LINE_SIZE));
	if (flow == nullptr) {
		FS_ERR("Could not allocate new flow");
		return nullptr;
	}
	// The description lies directly behind the record in the same block, so freeing `flow` frees
	// both and `desc` must never be freed by itself.
	flow->desc = reinterpret_cast<ovx_flow_desc *>(flow + 1);
	if (ovx_flow_copy(flow->desc, size, attr, pattern, actions) != size) {
		FS_ERR("Failed to copy flow description");
		ovx_free(flow);
		return nullptr;
	}
	bool ok = true;
	for_each_sub(priv, FS_STATE_ACTIVE, [&](failsafe_sub_device *sdev, uint8_t i) {
		// Handles are stored by sub_id but read back by table index in the undo loop below, so the
		// two numbers must agree for each sub-device.
		flow->sub_flows[sdev->sub_id] = ovx_flow_create(PORT_ID(sdev), attr, pattern, actions, error);
		if (flow->sub_flows[sdev->sub_id] == nullptr) {
			FS_ERR("Failed to create flow on sub_device %d", int(i));
			ok = false;
		}
		return ok;
	});
	// The record came zeroed, so a non-null handle marks a sub-device that did create the rule.
	// The undo passes no error structure, which keeps the cause of the failed creation in the
	// caller's `error`.
	if (!ok) {
		for (uint8_t i = 0; i < priv->subdev_count; i++)
			if (flow->sub_flows[i] != nullptr && sub_state(&priv->subs[i]) >= FS_STATE_ACTIVE)
				(void)ovx_flow_destroy(PORT_ID(&priv->subs[i]), flow->sub_flows[i], nullptr);
		ovx_free(flow);
		return nullptr;
	}
	// Listed only once every active sub-device has the rule. The handle given to the caller is the
	// record's own address, which fs_flow_destroy() and fs_flow_query() cast back.
	TAILQ_INSERT_TAIL(&priv->flows, flow, next);
	return reinterpret_cast<ovx_flow *>(flow);
}

int fs_flow_destroy(ovx_eth_dev *dev, ovx_flow *rule, ovx_flow_error *error)
{
	if (rule == nullptr) {
		FS_ERR("Invalid flow");
		return -EINVAL;
	}
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	auto *flow = reinterpret_cast<failsafe_flow *>(rule);
	int ret = 0;
	// Unlike fan_out(), this goes on after a failure and keeps the first error: results of -5 and
	// then -19 return -5. A null handle means the sub-device does not hold the rule, for example
	// after a close, and is passed over.
	for_each_sub(priv, FS_STATE_ACTIVE, [&](failsafe_sub_device *sdev, uint8_t i) {
		ovx_flow *h = flow->sub_flows[sdev->sub_id];
		if (h == nullptr)
			return true;
		int r = ovx_flow_destroy(PORT_ID(sdev), h, error);
		if (r != 0) {
			FS_ERR("Failed to destroy flow on sub_device %d: %d", int(i), r);
			if (ret == 0)
				ret = r;
		}
		return true;
	});
	// The record goes even if a sub-device reported an error, so the caller's handle is dead after
	// this call whatever it returns.
	TAILQ_REMOVE(&priv->flows, flow, next);
	ovx_free(flow);
	return ret;
}

int fs_flow_flush(ovx_eth_dev *dev, ovx_flow_error *error)
{
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	// The sub-devices are flushed first. If one fails, all records stay listed and the callers'
	// handles remain valid pointers.
	int ret = fan_out(dev, "ovx_flow_flush", [=](uint16_t p) { return ovx_flow_flush(p, error); });
	if (ret != 0)
		return ret;
	// Each record is unlinked before it is freed because the list link lies inside it. Every rule
	// handle given out earlier ends here.
	while (failsafe_flow *f = TAILQ_FIRST(&priv->flows)) {
		TAILQ_REMOVE(&priv->flows, f, next);
		ovx_free(f);
	}
	return 0;
}

int fs_flow_query(ovx_eth_dev *dev, ovx_flow *rule, ovx_flow_action_type type, void *data,
		  ovx_flow_error *error)
{
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	// Only the transmitting sub-device is asked; what the rule did on another one is not part of
	// the answer.
	failsafe_sub_device *txd = TX_SUBDEV(priv);
	if (txd == nullptr) {
		FS_WARN("No active sub_device to query about its flow");
		return -1;
	}
	auto *flow = reinterpret_cast<failsafe_flow *>(rule);
	return ovx_flow_query(PORT_ID(txd), flow != nullptr ? flow->sub_flows[txd->sub_id] : nullptr, type, data,
			      error);
}

int fs_flow_isolate(ovx_eth_dev *dev, int set, ovx_flow_error *error)
{
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	int ret = 0;
	// Starts at PROBED where most operations start at ACTIVE, so the mode also reaches sub-devices
	// that are not configured yet.
	for_each_sub(priv, FS_STATE_PROBED, [&](failsafe_sub_device *sdev, uint8_t i) {
		FS_DEBUG("Calling ovx_flow_isolate on sub_device %d", int(i));
		if (sdev->isolated != priv->isolated)
			FS_WARN("flow isolation mode of sub_device %d in incoherent state.", int(i));
		ret = ovx_flow_isolate(PORT_ID(sdev), set, error);
		if (ret != 0) {
			FS_ERR("Operation ovx_flow_isolate failed for sub_device %d with error %d", int(i), ret);
			return false;
		}
		sdev->isolated = set & 1;
		return true;
	});
	if (ret != 0)
		return ret;
	// The port's flag changes only when all sub-devices took the mode. If the second of two
	// refuses, the first already carries the new flag, and the next call logs the mismatch for it.
	priv->isolated = set & 1;
	return 0;
}

} // namespace

// Reached by applications through fs_filter_ctrl(). The extern declaration in the header gives
// this constant external linkage, which a const at namespace scope would otherwise not have.
const ovx_flow_ops fs_flow_ops = {
	.validate = fs_flow_validate,
	.create = fs_flow_create,
	.destroy = fs_flow_destroy,
	.flush = fs_flow_flush,
	.query = fs_flow_query,
	.isolate = fs_flow_isolate,
};

// Configures only sub-devices that are exactly PROBED, so a repeated call passes over active ones
// and serves newcomers. On a failure those done before stay ACTIVE, the port's state is not
// raised, and the next call resumes with the one that failed.
int fs_dev_configure(ovx_eth_dev *dev)
{
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	ovx_eth_dev_data *data = dev->data;
	for (uint8_t i = 0; i < priv->subdev_count; i++) {
		failsafe_sub_device *sdev = &priv->subs[i];
		if (sub_state(sdev) != FS_STATE_PROBED)
			continue;
		/* What this sub-device is given; the port's own record stays as
		 * the application configured it. */
		ovx_eth_conf conf = data->conf;
		const uint32_t flags = sdev->eth_dev->data->dev_flags;
		bool rmv = (flags & OVX_ETH_DEV_INTR_RMV) != 0;
		// Removal interrupts are switched on wherever the sub-device supports them, whether or not
		// the application asked for them.
		if (rmv) {
			FS_DEBUG("Enabling RMV interrupts for sub_device %d", int(i));
			conf.intr_conf.rmv = 1;
		} else {
			FS_DEBUG("sub_device %d does not support RMV event", int(i));
		}
		// Link interrupts need both the application's request and the sub-device's support. Where
		// support is missing the request is taken out of this sub-device's copy only, and `lsc`
		// then also prevents the registration below.
		bool lsc = conf.intr_conf.lsc != 0;
		if (lsc) {
			if (flags & OVX_ETH_DEV_INTR_LSC) {
				FS_DEBUG("Enabling LSC interrupts for sub_device %d", int(i));
			} else {
				FS_DEBUG("Disabling LSC interrupts for sub_device %d", int(i));
				conf.intr_conf.lsc = 0;
				lsc = false;
			}
		}
		FS_DEBUG("Configuring sub-device %d", int(i));
		// Cleared before the configuration and the callback registration: clearing it later could
		// wipe out a removal flagged in between.
		set_remove_pending(sdev, false);
		int ret = ovx_eth_dev_configure(PORT_ID(sdev), data->nb_rx_queues, data->nb_tx_queues, &conf);
		if (ret != 0) {
			FS_ERR("Could not configure sub_device %d", int(i));
			return ret;
		}
		// The flag keeps the callback from being registered twice. A failed registration is only
		// logged: the sub-device still becomes ACTIVE, and the flag stays 0. The removal callback
		// receives the sub-device, the link callback below the fail-safe port.
		if (rmv && !sdev->rmv_registered) {
			ret = ovx_eth_dev_callback_register(PORT_ID(sdev), OVX_ETH_EVENT_INTR_RMV,
							    failsafe_eth_rmv_event_callback, sdev);
			if (ret != 0)
				FS_WARN("Failed to register RMV callback for sub_device %d", int(i));
			else
				sdev->rmv_registered = 1;
		}
		if (lsc && !sdev->lsc_registered) {
			ret = ovx_eth_dev_callback_register(PORT_ID(sdev), OVX_ETH_EVENT_INTR_LSC,
							    failsafe_eth_lsc_event_callback, dev);
			if (ret != 0)
				FS_WARN("Failed to register LSC callback for sub_device %d", int(i));
			else
				sdev->lsc_registered = 1;
		}
		set_sub_state(sdev, FS_STATE_ACTIVE);
	}
	// The state is only ever raised here, so configuring a newcomer does not take a started port
	// back to ACTIVE.
	if (priv->state < FS_STATE_ACTIVE)
		priv->state = FS_STATE_ACTIVE;
	return 0;
}

// Only ACTIVE sub-devices are started; those already STARTED are skipped, so the call can be
// repeated. A failure returns at once with the port's state unchanged and the earlier sub-devices
// running.
int fs_dev_start(ovx_eth_dev *dev)
{
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	for (uint8_t i = 0; i < priv->subdev_count; i++) {
		failsafe_sub_device *sdev = &priv->subs[i];
		if (sub_state(sdev) != FS_STATE_ACTIVE)
			continue;
		FS_DEBUG("Starting sub_device %d", int(i));
		int ret = ovx_eth_dev_start(PORT_ID(sdev));
		if (ret != 0)
			return ret;
		set_sub_state(sdev, FS_STATE_STARTED);
	}
	priv->state = FS_STATE_STARTED;
	// The transmitting sub-device is chosen after the states above are set; null means that none
	// is banned.
	fs_switch_dev(dev, nullptr);
	return 0;
}

int fs_link_update(ovx_eth_dev *dev, int wait_to_complete)
{
	failsafe_private *priv = PRIV(dev);
	fs_lock g(priv);
	int ret = 0;
	for_each_sub(priv, FS_STATE_ACTIVE, [&](failsafe_sub_device *sdev, uint8_t i) {
		FS_DEBUG("Calling link_update on sub_device %d", int(i));
		eth_link_update_t fn = sdev->eth_dev->dev_ops->link_update;
		if (fn == nullptr)
			return true;
		int r = fn(sdev->eth_dev, wait_to_complete);
		// -1 is not a failure: as in this function's own result, it says that the link has not
		// changed.
		if (r != 0 && r != -1) {
			FS_ERR("Link update failed for sub_device %d with error %d", int(i), r);
			ret = r;
			return false;
		}
		return true;
	});
	if (ret != 0)
		return ret;
	// The port shows the link of the transmitting sub-device. The result is 0 if that differs from
	// the port's stored link, which is then replaced, and -1 if it is the same or nothing can
	// transmit.
	failsafe_sub_device *txd = TX_SUBDEV(priv);
	if (txd != nullptr) {
		ovx_eth_link sub_link, own;
		ovx_eth_link_load(txd->eth_dev, &sub_link);
		ovx_eth_link_load(dev, &own);
		if (memcmp(&sub_link, &own, sizeof(own)) != 0) {
			ovx_eth_link_store(dev, &sub_link);
			return 0;
		}
	}
	return -1;
}

namespace {

/* Releases a fail-safe queue record, its sub-device queues and its entry. */
template <class Q> void fs_queue_release(void *queue, bool rx)
{
	auto *q = static_cast<Q *>(queue);
	if (q == nullptr)
		return;
	// The slot gets no device, only the queue, so the port is found through the record. It is
	// copied out because `q` is freed while the lock is still held, and the unlock needs it
	// afterwards.
	failsafe_private *priv = q->priv;
	fs_lock g(priv);
	release_sub_queues(priv, q->queue_id, rx);
	ovx_eth_dev_data *data = priv->port->data;
	void **table = rx ? data->rx_queues : data->tx_queues;
	unsigned nb = rx ? data->nb_rx_queues : data->nb_tx_queues;
	// The entry is cleared only if it still names this record, so releasing a replaced queue
	// cannot remove its successor.
	if (table != nullptr && q->queue_id < nb && table[q->queue_id] == q)
		table[q->queue_id] = nullptr;
	ovx_free(q);
}

} // namespace

void fs_rx_queue_release(void *queue)
{
	// The flag selects the tables and must match the record type given as the template argument.
	fs_queue_release<failsafe_rxq>(queue, true);
}

void fs_tx_queue_release(void *queue)
{
	fs_queue_release<failsafe_txq>(queue, false);
}

void failsafe_stats_increment(ovx_eth_stats *to, const ovx_eth_stats *from)
{
	// Adds in place, so `to` must already hold valid numbers; fs_stats_get() fills it with
	// stats_total first.
	to->ipackets += from->ipackets;
	to->opackets += from->opackets;
	to->ibytes += from->ibytes;
	to->obytes += from->obytes;
	to->imissed += from->imissed;
	to->ierrors += from->ierrors;
	to->oerrors += from->oerrors;
	to->rx_nombuf += from->rx_nombuf;
	// Queues are matched by index: queue 0 of each sub-device adds to the same entry 0.
	for (unsigned i = 0; i < OVX_ETHDEV_QUEUE_STAT_CNTRS; i++) {
		to->q_ipackets[i] += from->q_ipackets[i];
		to->q_opackets[i] += from->q_opackets[i];
		to->q_ibytes[i] += from->q_ibytes[i];
		to->q_obytes[i] += from->q_obytes[i];
		to->q_errors[i] += from->q_errors[i];
	}
}

void fs_flow_error_report(const ovx_flow_error *e)
{
	// Indexed by the numeric error type, so the order of the strings must follow the order of the
	// type's values.
	static const char *const names[] = {
		"no error", "cause unspecified", "flow rule (handle)", "group field", "priority field",
		"ingress field", "egress field", "attributes structure", "pattern length",
		"specific pattern item", "number of actions", "specific action",
	};
	if (e == nullptr)
		return;
	// The twelve names cover types 0 to 11; type 12 gives "unknown type" instead of reading past
	// the table.
	const char *name = e->type < sizeof(names) / sizeof(names[0]) ? names[e->type] : "unknown type";
	// Stays empty without a cause, so the message then omits that part. A 64-bit pointer printed
	// as 0x and 16 digits makes 27 characters with the text around it, which fits.
	char cause[32] = "";
	if (e->cause != nullptr)
		snprintf(cause, sizeof(cause), "cause: %p, ", e->cause);
	FS_ERR("Caught error type %d (%s): %s%s\n", int(e->type), name, cause,
	       e->message != nullptr ? e->message : "(no stated reason)");
}

const eth_dev_ops failsafe_ops = [] {
	// Value-initialised, so a slot that is not assigned below stays null, meaning that the port
	// does not offer the operation.
	eth_dev_ops o{};
	o.dev_configure = fs_dev_configure;
	o.dev_start = fs_dev_start;
	o.dev_stop = fs_dev_stop;
	o.dev_set_link_up = fs_dev_set_link_up;
	o.dev_set_link_down = fs_dev_set_link_down;
	o.dev_close = fs_dev_close;
	o.promiscuous_enable = fs_promiscuous_enable;
	o.promiscuous_disable = fs_promiscuous_disable;
	o.allmulticast_enable = fs_allmulticast_enable;
	o.allmulticast_disable = fs_allmulticast_disable;
	o.link_update = fs_link_update;
	o.stats_get = fs_stats_get;
	o.stats_reset = fs_stats_reset;
	o.dev_info_get = fs_dev_infos_get;
	o.dev_supported_ptypes_get = fs_dev_supported_ptypes_get;
	o.rx_queue_setup = fs_rx_queue_setup;
	o.tx_queue_setup = fs_tx_queue_setup;
	o.rx_queue_release = fs_rx_queue_release;
	o.tx_queue_release = fs_tx_queue_release;
	o.flow_ctrl_get = fs_flow_ctrl_get;
	o.flow_ctrl_set = fs_flow_ctrl_set;
	o.mac_addr_remove = fs_mac_addr_remove;
	o.mac_addr_add = fs_mac_addr_add;
	o.mac_addr_set = fs_mac_addr_set;
	o.mtu_set = fs_mtu_set;
	o.vlan_filter_set = fs_vlan_filter_set;
	o.filter_ctrl = fs_filter_ctrl;
	return o;
}();

} // namespace ovx::failsafe
