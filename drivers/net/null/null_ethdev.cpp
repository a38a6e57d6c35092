/*
 * The null port: receive hands out freshly allocated packets of a fixed
 * size, transmit frees what it is given (optionally touching the bytes
 * first, to measure that cost). The RSS controls are emulated and change
 * nothing on the data path.
 *
 * The port keeps its data record in a private heap copy, so secondaries
 * cannot find it; releasing the port clears the shared record of its id as
 * well, so ids are reused.
 *
 * This is the reference driver of the Ethernet driver kit
 * (ovx_ethdev_driver_kit.h, ovx_kvargs_table.h). A new software port starts
 * from a copy of this file, top to bottom:
 *   1. its log line (NULL_LOG), device-argument record and row table;
 *   2. its queue and private records, with queue_counter fields;
 *   3. bursts, then the operations it needs (the kit's link_up, link_down
 *      and *_nothing fill the slots that only flip the link or do nothing);
 *   4. create: private_copy<> steps, fill the private record, copy_shared(),
 *      publish(); every early return undoes what was taken;
 *   5. probe (parse, apply the table, create) and remove
 *      (release_private_copy after freeing what the private record owns);
 *   6. the driver record and OVX_PMD_REGISTER_VDEV / OVX_PMD_INFO_PARAMS.
 * Its tests instantiate the shared port conformance list
 * (tests/support/include/test_port_conformance.h) with one line.
 */
#include <errno.h>
#include <stddef.h>
#include <string.h>

#include "ovx_bus_vdev.h"
#include "ovx_cxx.h"
#include "ovx_ethdev_driver.h"
#include "ovx_ethdev_driver_kit.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_kvargs.h"
#include "ovx_kvargs_table.h"
#include "ovx_lcore.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_pmd_info.h"
#include "ovx_spinlock.h"

#define NULL_LOG(level, ...) OVX_DRIVER_LOG(OVX_LOGTYPE_PMD, "PMD: ", level, __VA_ARGS__)

namespace {

using ovx::ethdev::priv_of;
using ovx::ethdev::queue_counter;

constexpr const char ETH_NULL_PACKET_SIZE_ARG[] = "size";
constexpr const char ETH_NULL_PACKET_COPY_ARG[] = "copy";
constexpr unsigned DEFAULT_PACKET_SIZE = 64;
constexpr unsigned DEFAULT_PACKET_COPY = 0;
constexpr uint16_t NULL_MAX_QUEUES = OVX_MAX_QUEUES_PER_PORT;
constexpr uint64_t NULL_RSS_OFFLOADS = 0x3FFFFC; /* every protocol hash type */
constexpr uint16_t NULL_RETA_SIZE = OVX_ETH_RSS_RETA_SIZE_64 * 2;
constexpr uint8_t NULL_RSS_KEY_LEN = 40;

const char *const valid_arguments[] = {ETH_NULL_PACKET_SIZE_ARG, ETH_NULL_PACKET_COPY_ARG, nullptr};

/* What the device arguments give. */
struct null_args {
	unsigned packet_size = DEFAULT_PACKET_SIZE;
	unsigned packet_copy = DEFAULT_PACKET_COPY;
};

/* A key counts only when it is given exactly once; a bad value fails the probe silently. */
const ovx::kvargs::row arg_rows[] = {
	{ETH_NULL_PACKET_SIZE_ARG, ovx::kvargs::parse_u32, 0, 0, offsetof(null_args, packet_size), nullptr,
	 ovx::kvargs::occurs::once},
	{ETH_NULL_PACKET_COPY_ARG, ovx::kvargs::parse_u32, 0, 0, offsetof(null_args, packet_copy), nullptr,
	 ovx::kvargs::occurs::once},
};

using ovx::ethdev::default_rss_key;
static_assert(sizeof(default_rss_key) == NULL_RSS_KEY_LEN);

constexpr ovx_eth_link pmd_link = ovx::ethdev::software_link();

struct null_port_private;

/* Counters are written by the queue's lcore and read by any thread. */
struct null_port_queue {
	null_port_private *port_private;
	ovx_mempool *pool;     /* receive only */
	uint8_t *dummy_packet; /* packet_size zero bytes (at least one) */
	queue_counter rx_pkts;
	queue_counter tx_pkts;
	queue_counter err_pkts; /* never incremented: the port drops nothing */
};

struct null_port_private {
	uint32_t packet_size;
	uint32_t packet_copy;
	uint16_t port_id;
	null_port_queue rx_queues[NULL_MAX_QUEUES];
	null_port_queue tx_queues[NULL_MAX_QUEUES];
	uint64_t rss_offloads;
	ovx_spinlock_t rss_lock; /* guards reta_size, reta and rss_key */
	uint16_t reta_size;
	ovx_eth_rss_reta_entry64 reta[NULL_RETA_SIZE / OVX_ETH_RETA_GROUP_SIZE];
	uint8_t rss_key[NULL_RSS_KEY_LEN];
	ovx_ether_addr eth_addr; /* the port's one-entry MAC table (all zero) */
};

null_port_private *null_priv(const ovx_eth_dev *dev)
{
	return priv_of<null_port_private>(dev);
}

/* ---- bursts ---------------------------------------------------------- */

/* Hands out up to n buffers of packet_size bytes; `fill` also writes their data. */
template <bool fill> uint16_t null_rx(void *q, ovx_mbuf **bufs, uint16_t nb_bufs)
{
	auto *h = static_cast<null_port_queue *>(q);
	if (h == nullptr || bufs == nullptr)
		return 0;
	const uint32_t size = h->port_private->packet_size;
	uint16_t i;
	for (i = 0; i < nb_bufs; i++) {
		bufs[i] = ovx_pktmbuf_alloc(h->pool);
		if (bufs[i] == nullptr)
			break;
		/* The size fits the pool's room: queue set-up refuses anything larger. */
		if constexpr (fill)
			memcpy(ovx_pktmbuf_mtod(bufs[i], void *), h->dummy_packet, size);
		bufs[i]->data_len = uint16_t(size);
		bufs[i]->pkt_len = size;
		bufs[i]->port = h->port_private->port_id;
	}
	h->rx_pkts.add_shared(i);
	return i;
}

constexpr auto eth_null_rx = null_rx<false>;
constexpr auto eth_null_copy_rx = null_rx<true>;

/* Frees every packet; `touch` first copies its bytes into the dummy packet. */
template <bool touch> uint16_t null_tx(void *q, ovx_mbuf **bufs, uint16_t nb_bufs)
{
	auto *h = static_cast<null_port_queue *>(q);
	if (h == nullptr || bufs == nullptr)
		return 0;
	for (uint16_t i = 0; i < nb_bufs; i++) {
		if constexpr (touch) {
			/* Never read past what the first segment holds. */
			uint32_t len = OVX_MIN(h->port_private->packet_size, uint32_t(bufs[i]->data_len));
			memcpy(h->dummy_packet, ovx_pktmbuf_mtod(bufs[i], void *), len);
		}
		ovx_pktmbuf_free(bufs[i]);
	}
	h->tx_pkts.add_shared(nb_bufs);
	return nb_bufs;
}

constexpr auto eth_null_tx = null_tx<false>;
constexpr auto eth_null_copy_tx = null_tx<true>;

/* ---- operations ------------------------------------------------------ */

int eth_dev_start(ovx_eth_dev *dev)
{
	if (dev == nullptr)
		return -EINVAL;
	return ovx::ethdev::link_up(dev);
}

void eth_dev_stop(ovx_eth_dev *dev)
{
	if (dev != nullptr)
		ovx::ethdev::link_down(dev);
}

void eth_dev_info(ovx_eth_dev *dev, ovx_eth_dev_info *info)
{
	if (dev == nullptr || info == nullptr)
		return;
	null_port_private *p = null_priv(dev);
	info->max_mac_addrs = 1;
	info->max_rx_pktlen = 0xFFFFFFFFU;
	info->max_rx_queues = NULL_MAX_QUEUES;
	info->max_tx_queues = NULL_MAX_QUEUES;
	info->min_rx_bufsize = 0;
	info->reta_size = p->reta_size;
	info->hash_key_size = NULL_RSS_KEY_LEN;
	info->flow_type_rss_offloads = p->rss_offloads;
}

/* The dummy packet of a queue, freshly zeroed; false without memory. */
bool alloc_dummy(null_port_queue *q, const ovx_eth_dev *dev)
{
	ovx_free(q->dummy_packet);
	size_t len = OVX_MAX(q->port_private->packet_size, 1U);
	q->dummy_packet = static_cast<uint8_t *>(
		ovx_zmalloc_socket(dev->data->name, len, 0, dev->data->numa_node));
	return q->dummy_packet != nullptr;
}

int eth_rx_queue_setup(ovx_eth_dev *dev, uint16_t rx_queue_id, uint16_t, unsigned int,
		       const ovx_eth_rxconf *, ovx_mempool *mb_pool)
{
	if (dev == nullptr || mb_pool == nullptr)
		return -EINVAL;
	null_port_private *p = null_priv(dev);
	if (rx_queue_id >= dev->data->nb_rx_queues)
		return -ENODEV;
	/* Every received packet is packet_size bytes long: it must fit behind
	 * the headroom of one buffer of this pool. */
	uint16_t room = ovx_pktmbuf_data_room_size(mb_pool);
	uint16_t headroom = OVX_MIN(uint16_t(OVX_PKTMBUF_HEADROOM), room);
	if (p->packet_size > uint32_t(room - headroom)) {
		NULL_LOG(ERR, "packet size %u does not fit the pool's data room of %u bytes\n",
			 p->packet_size, unsigned(room - headroom));
		return -EINVAL;
	}
	null_port_queue *q = &p->rx_queues[rx_queue_id];
	q->pool = mb_pool;
	dev->data->rx_queues[rx_queue_id] = q;
	if (!alloc_dummy(q, dev))
		return -ENOMEM;
	return 0;
}

int eth_tx_queue_setup(ovx_eth_dev *dev, uint16_t tx_queue_id, uint16_t, unsigned int,
		       const ovx_eth_txconf *)
{
	if (dev == nullptr)
		return -EINVAL;
	null_port_private *p = null_priv(dev);
	if (tx_queue_id >= dev->data->nb_tx_queues)
		return -ENODEV;
	null_port_queue *q = &p->tx_queues[tx_queue_id];
	dev->data->tx_queues[tx_queue_id] = q;
	if (!alloc_dummy(q, dev))
		return -ENOMEM;
	return 0;
}

void eth_queue_release(void *q)
{
	auto *nq = static_cast<null_port_queue *>(q);
	if (nq == nullptr)
		return;
	ovx_free(nq->dummy_packet);
	nq->dummy_packet = nullptr;
}

int eth_stats_get(ovx_eth_dev *dev, ovx_eth_stats *stats)
{
	if (dev == nullptr || stats == nullptr)
		return -EINVAL;
	null_port_private *p = null_priv(dev);
	unsigned n = ovx::ethdev::stats_queues(dev->data->nb_rx_queues);
	for (unsigned i = 0; i < n; i++)
		ovx::ethdev::stats_rx_queue(stats, i, p->rx_queues[i].rx_pkts.read());
	n = ovx::ethdev::stats_queues(dev->data->nb_tx_queues);
	for (unsigned i = 0; i < n; i++) {
		const null_port_queue &q = p->tx_queues[i];
		ovx::ethdev::stats_tx_queue(stats, i, q.tx_pkts.read(), 0, q.err_pkts.read());
	}
	return 0;
}

void eth_stats_reset(ovx_eth_dev *dev)
{
	if (dev == nullptr)
		return;
	null_port_private *p = null_priv(dev);
	for (unsigned i = 0; i < NULL_MAX_QUEUES; i++) {
		p->rx_queues[i].rx_pkts.zero();
		p->tx_queues[i].tx_pkts.zero();
		p->tx_queues[i].err_pkts.zero();
	}
}

int eth_rss_hash_update(ovx_eth_dev *dev, ovx_eth_rss_conf *rss_conf)
{
	if (dev == nullptr || rss_conf == nullptr)
		return -EINVAL;
	/* The key is read in full: a caller's key of another length would be
	 * over-read or silently padded with what follows it. */
	if (rss_conf->rss_key != nullptr && rss_conf->rss_key_len != NULL_RSS_KEY_LEN)
		return -EINVAL;
	null_port_private *p = null_priv(dev);
	ovx::spinlock_guard g(p->rss_lock);
	if ((rss_conf->rss_hf & p->rss_offloads) != 0)
		dev->data->conf.rx_adv_conf.rss_conf.rss_hf = rss_conf->rss_hf & p->rss_offloads;
	if (rss_conf->rss_key != nullptr)
		memcpy(p->rss_key, rss_conf->rss_key, NULL_RSS_KEY_LEN);
	return 0;
}

int eth_rss_hash_conf_get(ovx_eth_dev *dev, ovx_eth_rss_conf *rss_conf)
{
	if (dev == nullptr || rss_conf == nullptr)
		return -EINVAL;
	null_port_private *p = null_priv(dev);
	ovx::spinlock_guard g(p->rss_lock);
	rss_conf->rss_hf = dev->data->conf.rx_adv_conf.rss_conf.rss_hf;
	if (rss_conf->rss_key != nullptr) {
		memcpy(rss_conf->rss_key, p->rss_key, NULL_RSS_KEY_LEN);
		rss_conf->rss_key_len = NULL_RSS_KEY_LEN;
	}
	return 0;
}

/*
 * Under rss_lock, for every group of the table: an update takes the
 * caller's mask and copies in the entries whose bit is set in it; a query
 * copies those entries out. -EINVAL unless the size is the table's.
 */
template <bool update>
int reta_access(ovx_eth_dev *dev, ovx_eth_rss_reta_entry64 *reta_conf, uint16_t reta_size)
{
	if (dev == nullptr || reta_conf == nullptr)
		return -EINVAL;
	null_port_private *p = null_priv(dev);
	if (reta_size != p->reta_size)
		return -EINVAL;
	ovx::spinlock_guard g(p->rss_lock);
	for (unsigned i = 0; i < unsigned(reta_size) / OVX_ETH_RETA_GROUP_SIZE; i++) {
		if constexpr (update)
			p->reta[i].mask = reta_conf[i].mask;
		for (unsigned j = 0; j < OVX_ETH_RETA_GROUP_SIZE; j++) {
			if (((reta_conf[i].mask >> j) & 1U) == 0)
				continue;
			if constexpr (update)
				p->reta[i].reta[j] = reta_conf[i].reta[j];
			else
				reta_conf[i].reta[j] = p->reta[i].reta[j];
		}
	}
	return 0;
}

constexpr auto eth_rss_reta_update = reta_access<true>;
constexpr auto eth_rss_reta_query = reta_access<false>;

const eth_dev_ops ops = [] {
	eth_dev_ops o = ovx::ethdev::software_ops();
	o.dev_start = eth_dev_start;
	o.dev_stop = eth_dev_stop;
	o.stats_get = eth_stats_get;
	o.stats_reset = eth_stats_reset;
	o.dev_info_get = eth_dev_info;
	o.rx_queue_setup = eth_rx_queue_setup;
	o.rx_queue_release = eth_queue_release;
	o.tx_queue_setup = eth_tx_queue_setup;
	o.tx_queue_release = eth_queue_release;
	o.rss_hash_update = eth_rss_hash_update;
	o.rss_hash_conf_get = eth_rss_hash_conf_get;
	o.rss_reta_update = eth_rss_reta_update;
	o.rss_reta_query = eth_rss_reta_query;
	return o;
}();

/* ---- probe and remove ------------------------------------------------ */

int eth_dev_null_create(ovx_vdev_device *dev, const null_args &a)
{
	int numa = dev->device.numa_node;
	if (numa == -1)
		numa = int(ovx_socket_id());
	NULL_LOG(INFO, "Creating null ethdev on numa socket %u\n", unsigned(numa));

	const char *name = ovx_vdev_device_name(dev);
	ovx::ethdev::private_copy<null_port_private> pc;
	/* The port starts with one queue each way, so it has the arrays for
	 * them: queue set-up may come before any configure. */
	if (!pc.alloc_data(name, numa) || !pc.allocate(name) || !pc.alloc_private(name, numa) ||
	    !pc.alloc_queue_arrays(1, 1, numa))
		return -ENOMEM;

	null_port_private *p = pc.priv;
	p->packet_size = a.packet_size;
	p->packet_copy = a.packet_copy;
	p->port_id = pc.dev->data->port_id;
	for (unsigned i = 0; i < NULL_MAX_QUEUES; i++) {
		p->rx_queues[i].port_private = p;
		p->tx_queues[i].port_private = p;
	}
	p->rss_offloads = NULL_RSS_OFFLOADS;
	ovx_spinlock_init(&p->rss_lock);
	p->reta_size = NULL_RETA_SIZE;
	memcpy(p->rss_key, default_rss_key, sizeof(p->rss_key));

	ovx_eth_dev_data *data = pc.copy_shared();
	data->nb_rx_queues = 1;
	data->nb_tx_queues = 1;
	data->link = pmd_link;
	data->mac_addrs = &p->eth_addr;
	data->numa_node = numa;
	ovx_eth_dev *eth_dev = a.packet_copy != 0 ? pc.publish(&ops, eth_null_copy_rx, eth_null_copy_tx)
						  : pc.publish(&ops, eth_null_rx, eth_null_tx);
	eth_dev->device = &dev->device;
	eth_dev->intr_handle = nullptr;
	return 0;
}

int ovx_pmd_null_probe(ovx_vdev_device *dev)
{
	if (dev == nullptr)
		return -EINVAL;
	const char *name = ovx_vdev_device_name(dev);
	NULL_LOG(INFO, "Initializing pmd_null for %s\n", name);

	ovx_kvargs *kvlist = ovx_kvargs_parse(ovx_vdev_device_args(dev), valid_arguments);
	if (kvlist == nullptr)
		return -1;
	auto free_list = ovx::scope_exit([&] { ovx_kvargs_free(kvlist); });
	null_args a;
	if (ovx::kvargs::apply(kvlist, arg_rows, &a, {OVX_LOGTYPE_PMD, OVX_LOG_ERR, "PMD: ", name}) < 0)
		return -1;
	NULL_LOG(INFO, "Configure pmd_null: packet size is %d, packet copy is %s\n", int(a.packet_size),
		 a.packet_copy ? "enabled" : "disabled");
	return eth_dev_null_create(dev, a);
}

int ovx_pmd_null_remove(ovx_vdev_device *dev)
{
	if (dev == nullptr)
		return -EINVAL;
	NULL_LOG(INFO, "Closing null ethdev on numa socket %u\n", ovx_socket_id());
	ovx_eth_dev *eth_dev = ovx_eth_dev_allocated(ovx_vdev_device_name(dev));
	if (eth_dev == nullptr)
		return -1;

	null_port_private *p = null_priv(eth_dev);
	/* Queues never released through the class still hold their buffers. */
	for (unsigned i = 0; i < NULL_MAX_QUEUES; i++) {
		eth_queue_release(&p->rx_queues[i]);
		eth_queue_release(&p->tx_queues[i]);
	}
	ovx::ethdev::release_private_copy(eth_dev);
	return 0;
}

ovx_vdev_driver pmd_null_drv = {
	.next = {},
	.driver = {.next = {}, .name = nullptr, .alias = "eth_null"},
	.probe = ovx_pmd_null_probe,
	.remove = ovx_pmd_null_remove,
};

} // namespace

OVX_PMD_REGISTER_VDEV(net_null, pmd_null_drv)
OVX_PMD_INFO_PARAMS(net_null, "size=<int> copy=<int>");
