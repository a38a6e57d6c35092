/*
 * The driver kit for Ethernet ports: the pieces every software port needs
 * and used to write out for itself. The null port (drivers/net/null) is the
 * reference driver built on it.
 *
 *   priv_of<T>(dev)            the port's private record
 *   queue_counter              a per-queue counter, written by the queue's lcore
 *   stats_rx_queue/_tx_queue   one queue's counters into ovx_eth_stats
 *   rx_queue_sum               a counter every receive queue keeps, summed
 *   set_link(dev, up)          the link word's status bit; link_up/link_down
 *                              and the no-op operations fit the ops slots
 *   software_ops()             an operation table with those slots filled
 *   private_copy<T>            probe-time construction of a port that keeps a
 *                              private copy of its shared data record, undone
 *                              on every early return
 *   release_private_copy(dev)  the matching removal
 *   OVX_DRIVER_LOG             a driver's log type and message prefix
 *
 * Internal to the framework; not part of the C interface.
 */
#ifndef OVX_ETHDEV_DRIVER_KIT_H
#define OVX_ETHDEV_DRIVER_KIT_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "ovx_common.h"
#include "ovx_dev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_memzone.h"

/*
 * A driver's log line: its log type and prefix, then the message. A driver
 * declares its own pair once,
 *
 *   #define NULL_LOG(level, ...) OVX_DRIVER_LOG(OVX_LOGTYPE_PMD, "PMD: ", level, __VA_ARGS__)
 *
 * and writes NULL_LOG(ERR, "packet size %u ...\n", size). The prefix is
 * pasted to the format, so the printed text is exactly prefix + message.
 */
#define OVX_DRIVER_LOG(logtype, prefix, level, fmt, ...) \
	ovx_log(OVX_LOG_##level, logtype, prefix fmt __VA_OPT__(, ) __VA_ARGS__)

namespace ovx::ethdev {

/* The private record the driver gave the port. */
template <class T> T *priv_of(const ovx_eth_dev *dev)
{
	return static_cast<T *>(dev->data->dev_private);
}

/*
 * A 64-bit queue counter. The queue's lcore is its only writer (add: a
 * load and a store, no locked instruction on the data path); any thread
 * may read or zero it. add_shared is for queues that several lcores may
 * drive at once (a multi-producer ring). Layout: one uint64_t.
 */
struct queue_counter {
	uint64_t value;

	void add(uint64_t n) { __atomic_store_n(&value, __atomic_load_n(&value, __ATOMIC_RELAXED) + n, __ATOMIC_RELAXED); }
	void add_shared(uint64_t n) { __atomic_fetch_add(&value, n, __ATOMIC_RELAXED); }
	uint64_t read() const { return __atomic_load_n(&value, __ATOMIC_RELAXED); }
	void zero() { __atomic_store_n(&value, 0, __ATOMIC_RELAXED); }
};
static_assert(sizeof(queue_counter) == sizeof(uint64_t) && alignof(queue_counter) == alignof(uint64_t));

/* Receive queue q (below OVX_ETHDEV_QUEUE_STAT_CNTRS) into the per-queue
 * fields and the totals. */
inline void stats_rx_queue(ovx_eth_stats *st, unsigned q, uint64_t packets, uint64_t bytes = 0)
{
	st->q_ipackets[q] = packets;
	st->q_ibytes[q] = bytes;
	st->ipackets += packets;
	st->ibytes += bytes;
}

inline void stats_tx_queue(ovx_eth_stats *st, unsigned q, uint64_t packets, uint64_t bytes, uint64_t errors)
{
	st->q_opackets[q] = packets;
	st->q_obytes[q] = bytes;
	st->q_errors[q] = errors;
	st->opackets += packets;
	st->obytes += bytes;
	st->oerrors += errors;
}

/*
 * The sum over the receive queues of a counter each keeps (a uint64_t its
 * lcore alone writes), zeroed as it is read when `zero`. A statistics
 * reset zeroes the queues' counters rather than keeping an offset, which a
 * queue released and set up again would leave stale.
 */
template <class Q> uint64_t rx_queue_sum(ovx_eth_dev *dev, uint64_t Q::*field, bool zero = false)
{
	uint64_t n = 0;
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		auto *q = static_cast<Q *>(dev->data->rx_queues[i]);
		if (q == nullptr)
			continue;
		n += __atomic_load_n(&(q->*field), __ATOMIC_RELAXED);
		if (zero)
			__atomic_store_n(&(q->*field), 0, __ATOMIC_RELAXED);
	}
	return n;
}

/* How many of `nb` queues the per-queue statistics have room for. */
inline unsigned stats_queues(unsigned nb)
{
	return OVX_MIN(nb, unsigned(OVX_ETHDEV_QUEUE_STAT_CNTRS));
}

/* ---- link ------------------------------------------------------------ */

/* The link record of a software port: fixed speed, full duplex, down. */
constexpr ovx_eth_link software_link(uint32_t speed = OVX_ETH_SPEED_NUM_10G)
{
	return ovx_eth_link{
		.link_speed = speed,
		.link_duplex = OVX_ETH_LINK_FULL_DUPLEX,
		.link_autoneg = OVX_ETH_LINK_FIXED,
		.link_status = OVX_ETH_LINK_DOWN,
	};
}

/* Sets only the status bit of the port's link word. */
inline void set_link(ovx_eth_dev *dev, bool up)
{
	ovx_eth_link link;
	ovx_eth_link_load(dev, &link);
	link.link_status = up ? OVX_ETH_LINK_UP : OVX_ETH_LINK_DOWN;
	ovx_eth_link_store(dev, &link);
}

/* Operations of a port whose link is only a flag: dev_start/dev_set_link_up,
 * dev_stop, dev_set_link_down. */
inline int link_up(ovx_eth_dev *dev)
{
	set_link(dev, true);
	return 0;
}
inline void link_down(ovx_eth_dev *dev)
{
	set_link(dev, false);
}
inline int link_set_down(ovx_eth_dev *dev)
{
	set_link(dev, false);
	return 0;
}

/* Slots that have nothing to do: dev_configure, link_update (the link word
 * changes only on start and stop), dev_close, queue release. */
inline int configure_nothing(ovx_eth_dev *)
{
	return 0;
}
inline int link_update_nothing(ovx_eth_dev *, int)
{
	return 0;
}
inline void close_nothing(ovx_eth_dev *) {}
inline void queue_release_nothing(void *) {}

/*
 * An operation table holding what software ports share: configure and
 * link_update do nothing, start and stop only flip the link flag, queue
 * release has nothing to free. A driver fills its other slots and replaces
 * any of these; every slot it does not fill stays empty.
 */
inline eth_dev_ops software_ops()
{
	eth_dev_ops o{};
	o.dev_configure = configure_nothing;
	o.dev_start = link_up;
	o.dev_stop = link_down;
	o.link_update = link_update_nothing;
	o.rx_queue_release = queue_release_nothing;
	o.tx_queue_release = queue_release_nothing;
	return o;
}

/* ---- ports that keep a private copy of their data record -------------- */

/*
 * Frees the shared record that the port's id was allocated with. The class
 * clears it on release in a primary; in a secondary it leaves shared
 * records alone (they may be the primary's ports), yet this port claimed
 * that record itself and only ever used its private copy, so it gives the
 * record back itself.
 */
inline void release_shared_record(uint16_t port_id, const char *name)
{
	const ovx_memzone *mz = ovx_memzone_lookup("ovx_eth_dev_data");
	if (mz == nullptr || port_id >= OVX_MAX_ETHPORTS)
		return;
	auto *rec = static_cast<ovx_eth_dev_data *>(mz->addr) + port_id;
	if (strncmp(rec->name, name, OVX_ETH_NAME_MAX_LEN) == 0)
		memset(rec, 0, sizeof(*rec));
}

/* Releases the port and the shared record of its id; the port's data
 * record (shared or copy) is left alone. */
inline void release_port_and_record(ovx_eth_dev *eth_dev)
{
	char name[OVX_ETH_NAME_MAX_LEN];
	memcpy(name, eth_dev->data->name, sizeof(name));
	const uint16_t port_id = eth_dev->data->port_id;
	ovx_eth_dev_release_port(eth_dev);
	release_shared_record(port_id, name);
}

/*
 * Releases the port, its shared record, and the copy with its queue arrays
 * and private data (all from the heap). The queue arrays are the class's
 * once configured, and gone once closed; a port removed before that still
 * holds its own. Whatever the private record owns is the driver's to free
 * first.
 */
inline void release_private_copy(ovx_eth_dev *eth_dev)
{
	ovx_eth_dev_data *data = eth_dev->data;
	void **rxq = data->rx_queues;
	void **txq = data->tx_queues;
	void *priv = data->dev_private;
	release_port_and_record(eth_dev);
	ovx_free(rxq);
	ovx_free(txq);
	ovx_free(priv);
	ovx_free(data);
}

/*
 * Builds a port that keeps a private copy of its data record. Each step
 * reports whether it worked; the destructor undoes every step taken unless
 * publish() ran, so a probe may return at any failure:
 *
 *   ovx::ethdev::private_copy<my_private> pc;
 *   if (!pc.alloc_data(name, numa) || !pc.allocate(name) ||
 *       !pc.alloc_private(name, numa) || !pc.alloc_queue_arrays(1, 1, numa))
 *           return -ENOMEM;
 *   ... fill *pc.priv ...
 *   ovx_eth_dev_data *data = pc.copy_shared();   // then set its fields
 *   data->link = pmd_link;
 *   pc.publish(&ops, my_rx_burst, my_tx_burst);
 *
 * The steps may come in any order a driver's messages need, except that
 * copy_shared() needs the data copy and the port.
 */
template <class Priv> class private_copy {
public:
	private_copy() = default;
	private_copy(const private_copy &) = delete;
	private_copy &operator=(const private_copy &) = delete;
	~private_copy() { discard(); }

	/* Undoes every step taken now (the destructor would do it later);
	 * nothing once published. */
	void discard()
	{
		if (published_)
			return;
		if (dev != nullptr)
			release_port_and_record(dev);
		ovx_free(txq);
		ovx_free(rxq);
		ovx_free(priv);
		ovx_free(data);
		dev = nullptr;
		txq = rxq = nullptr;
		priv = nullptr;
		data = nullptr;
	}

	/* The zeroed data copy; `type` names the heap block. */
	bool alloc_data(const char *type, int numa)
	{
		data = static_cast<ovx_eth_dev_data *>(ovx_zmalloc_socket(type, sizeof(ovx_eth_dev_data), 0, numa));
		return data != nullptr;
	}
	bool alloc_private(const char *type, int numa, unsigned align = OVX_CACHE_LINE_SIZE)
	{
		priv = static_cast<Priv *>(ovx_zmalloc_socket(type, sizeof(Priv), align, numa));
		return priv != nullptr;
	}
	/* Queue-pointer arrays of the port before any configure; a direction
	 * without queues still gets an array of one. */
	bool alloc_queue_arrays(unsigned nb_rx, unsigned nb_tx, int numa, const char *rx_type = "ethdev->rx_queues",
				const char *tx_type = "ethdev->tx_queues")
	{
		rxq = static_cast<void **>(ovx_zmalloc_socket(rx_type, sizeof(void *) * OVX_MAX(nb_rx, 1U), 0, numa));
		txq = static_cast<void **>(ovx_zmalloc_socket(tx_type, sizeof(void *) * OVX_MAX(nb_tx, 1U), 0, numa));
		return rxq != nullptr && txq != nullptr;
	}
	/* The port itself, bound to its shared record for now. */
	bool allocate(const char *name)
	{
		dev = ovx_eth_dev_allocate(name);
		return dev != nullptr;
	}

	/* Copies the shared record into the private one and points it at the
	 * queue arrays and private data; a software port has no kernel driver. */
	ovx_eth_dev_data *copy_shared()
	{
		memcpy(data, dev->data, sizeof(*data));
		data->rx_queues = rxq;
		data->tx_queues = txq;
		data->dev_private = priv;
		data->kdrv = OVX_KDRV_NONE;
		return data;
	}

	/* Points the port at its copy and installs its functions; a failure
	 * after this still undoes everything (a driver whose later set-up
	 * steps go through the port itself). */
	ovx_eth_dev *install(const eth_dev_ops *ops, eth_rx_burst_t rx, eth_tx_burst_t tx)
	{
		dev->data = data;
		dev->dev_ops = ops;
		dev->rx_burst = rx;
		dev->tx_burst = tx;
		return dev;
	}
	/* From here on the port owns everything and removal releases it. */
	void commit() { published_ = true; }

	ovx_eth_dev *publish(const eth_dev_ops *ops, eth_rx_burst_t rx, eth_tx_burst_t tx)
	{
		install(ops, rx, tx);
		commit();
		return dev;
	}

	ovx_eth_dev_data *data = nullptr;
	Priv *priv = nullptr;
	void **rxq = nullptr;
	void **txq = nullptr;
	ovx_eth_dev *dev = nullptr;

private:
	bool published_ = false;
};

} // namespace ovx::ethdev

#endif /* OVX_ETHDEV_DRIVER_KIT_H */
