/*
 * Bursts of the fail-safe port. Every call into a sub-device is bracketed
 * by its queue's in_use counter for that sub-device:
 *
 *   burst                              hot-plug pass (removal)
 *   in_use[s] += 1         (seq_cst)   remove_pending = 1      (seq_cst)
 *   pending or not started? back out   in_use[s] == 0 on every queue?
 *   call the sub-device                   then tear it down
 *   in_use[s] -= 1         (release)
 *
 * Because the increment comes before the test, either the burst sees the
 * flag and backs out, or the pass sees the counter and waits: no burst is
 * inside a sub-device while it is torn down. The fast variants skip the
 * per-burst state tests but keep that one re-check: a lcore may still be
 * running a fast burst it entered just before the safe ones were forced.
 */
#include "failsafe_private.h"
#include "ovx_mbuf.h"

namespace ovx::failsafe {

namespace {

/* Announces a burst inside `s`; the sub-device's port when it may be used. */
template <bool safe> ovx_eth_dev *sub_enter(uint64_t *in_use, failsafe_sub_device *s, bool tx)
{
	__atomic_fetch_add(in_use, 1, __ATOMIC_SEQ_CST);
	ovx_eth_dev *e = __atomic_load_n(&s->eth_dev, __ATOMIC_SEQ_CST);
	bool ok = e != nullptr && !sub_remove_pending(s);
	if (safe && ok)
		ok = sub_state(s) == FS_STATE_STARTED &&
		     (tx ? (void *)__atomic_load_n(&e->tx_burst, __ATOMIC_RELAXED)
			 : (void *)__atomic_load_n(&e->rx_burst, __ATOMIC_RELAXED)) != nullptr;
	if (!ok) {
		__atomic_fetch_sub(in_use, 1, __ATOMIC_RELEASE);
		return nullptr;
	}
	return e;
}

inline void sub_leave(uint64_t *in_use)
{
	__atomic_fetch_sub(in_use, 1, __ATOMIC_RELEASE);
}

template <bool safe> uint16_t rx_burst(void *queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	auto *rxq = static_cast<failsafe_rxq *>(queue);
	failsafe_private *priv = rxq->priv;
	const uint8_t count = priv->subdev_count;
	if (count == 0)
		return 0;
	uint8_t i = rxq->last_sub;
	for (uint8_t n = 0; n < count; n++) {
		i = uint8_t(i + 1 < count ? i + 1 : 0);
		failsafe_sub_device *s = &priv->subs[i];
		ovx_eth_dev *e = sub_enter<safe>(&rxq->in_use[i], s, false);
		if (e == nullptr)
			continue;
		eth_rx_burst_t fn = __atomic_load_n(&e->rx_burst, __ATOMIC_RELAXED);
		uint16_t nb = fn(e->data->rx_queues[rxq->queue_id], rx_pkts, nb_pkts);
		sub_leave(&rxq->in_use[i]);
		if (nb > 0) {
			rxq->last_sub = i;
			return nb;
		}
	}
	return 0;
}

template <bool safe> uint16_t tx_burst(void *queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	auto *txq = static_cast<failsafe_txq *>(queue);
	failsafe_private *priv = txq->priv;
	uint8_t t = __atomic_load_n(&priv->tx_sub, __ATOMIC_ACQUIRE);
	if (t >= priv->subdev_count)
		return 0;
	failsafe_sub_device *s = &priv->subs[t];
	ovx_eth_dev *e = sub_enter<safe>(&txq->in_use[t], s, true);
	if (e == nullptr)
		return 0;
	eth_tx_burst_t fn = __atomic_load_n(&e->tx_burst, __ATOMIC_RELAXED);
	uint16_t nb = fn(e->data->tx_queues[txq->queue_id], tx_pkts, nb_pkts);
	sub_leave(&txq->in_use[t]);
	return nb;
}

} // namespace

uint16_t failsafe_rx_burst(void *queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	return rx_burst<true>(queue, rx_pkts, nb_pkts);
}
uint16_t failsafe_rx_burst_fast(void *queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	return rx_burst<false>(queue, rx_pkts, nb_pkts);
}
uint16_t failsafe_tx_burst(void *queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	return tx_burst<true>(queue, tx_pkts, nb_pkts);
}
uint16_t failsafe_tx_burst_fast(void *queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	return tx_burst<false>(queue, tx_pkts, nb_pkts);
}

void set_burst_fn(ovx_eth_dev *dev, bool force_safe)
{
	failsafe_private *priv = PRIV(dev);
	bool need_safe = force_safe;
	for (uint8_t i = 0; i < priv->subdev_count && !need_safe; i++) {
		const failsafe_sub_device *s = &priv->subs[i];
		const ovx_eth_dev *e = s->eth_dev;
		need_safe = e == nullptr || e->rx_burst == nullptr || sub_state(s) != FS_STATE_STARTED ||
			    sub_remove_pending(s);
	}
	eth_rx_burst_t rx = __atomic_load_n(&dev->rx_burst, __ATOMIC_RELAXED);
	if (need_safe && rx == failsafe_rx_burst_fast) {
		FS_DEBUG("Using safe RX bursts%s", force_safe ? " (forced)" : "");
		__atomic_store_n(&dev->rx_burst, &failsafe_rx_burst, __ATOMIC_RELEASE);
	} else if (!need_safe && rx == failsafe_rx_burst) {
		FS_DEBUG("Using fast RX bursts");
		__atomic_store_n(&dev->rx_burst, &failsafe_rx_burst_fast, __ATOMIC_RELEASE);
	}

	const failsafe_sub_device *txd = TX_SUBDEV(priv);
	need_safe = force_safe || txd == nullptr || txd->eth_dev == nullptr || txd->eth_dev->tx_burst == nullptr ||
		    sub_state(txd) != FS_STATE_STARTED;
	eth_tx_burst_t tx = __atomic_load_n(&dev->tx_burst, __ATOMIC_RELAXED);
	if (need_safe && tx == failsafe_tx_burst_fast) {
		FS_DEBUG("Using safe TX bursts%s", force_safe ? " (forced)" : "");
		__atomic_store_n(&dev->tx_burst, &failsafe_tx_burst, __ATOMIC_RELEASE);
	} else if (!need_safe && tx == failsafe_tx_burst) {
		FS_DEBUG("Using fast TX bursts");
		__atomic_store_n(&dev->tx_burst, &failsafe_tx_burst_fast, __ATOMIC_RELEASE);
	}
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
}

bool fs_queues_idle(ovx_eth_dev *dev, const failsafe_sub_device *sdev)
{
	const ovx_eth_dev_data *d = dev->data;
	const ovx_eth_dev_data *sd = sdev->eth_dev != nullptr ? sdev->eth_dev->data : nullptr;
	unsigned nrx = sd != nullptr ? OVX_MIN(d->nb_rx_queues, sd->nb_rx_queues) : d->nb_rx_queues;
	unsigned ntx = sd != nullptr ? OVX_MIN(d->nb_tx_queues, sd->nb_tx_queues) : d->nb_tx_queues;
	for (unsigned q = 0; d->rx_queues != nullptr && q < nrx; q++) {
		auto *rxq = static_cast<failsafe_rxq *>(d->rx_queues[q]);
		if (rxq != nullptr && __atomic_load_n(&rxq->in_use[sdev->sub_id], __ATOMIC_SEQ_CST) != 0)
			return false;
	}
	for (unsigned q = 0; d->tx_queues != nullptr && q < ntx; q++) {
		auto *txq = static_cast<failsafe_txq *>(d->tx_queues[q]);
		if (txq != nullptr && __atomic_load_n(&txq->in_use[sdev->sub_id], __ATOMIC_SEQ_CST) != 0)
			return false;
	}
	return true;
}

} // namespace ovx::failsafe
