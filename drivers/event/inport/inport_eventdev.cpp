/*
 * The internal-port event device ("event_inport"): an event device that
 * reads Ethernet receive queues by itself, as event hardware attached to
 * the NICs does. The receive adapter hands it queues (it reports the
 * internal-port capability); a dequeue on an event port polls the receive
 * queues whose event queue is linked to that port and returns one new event
 * per packet, built from the queue's event template. It schedules nothing
 * and takes no events: enqueues accept none.
 *
 * It lives among the drivers, not under platform/, because it is an event
 * driver of the event class that calls the Ethernet class's receive burst;
 * platform/ code may reach only the runtime. No hardware is stood in for
 * below it, so there is no platform seam to go through.
 *
 * A dequeue never waits: the device has no timeout conversion. Two lcores
 * whose ports share an event queue never poll one receive queue at once:
 * each attached queue is taken with a try-lock and skipped while busy.
 */
#include <errno.h>
#include <stdint.h>
#include <string.h>

#include "ovx_bus_vdev.h"
#include "ovx_eal.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_core.h"
#include "ovx_event_eth_rx_adapter.h"
#include "ovx_event_rx_hash.h"
#include "ovx_eventdev_pmd.h"
#include "ovx_lcore.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_pmd_info.h"

#define INPORT_LOG(level, fmt, ...) \
	ovx_log(OVX_LOG_##level, OVX_LOGTYPE_PMD, "PMD: %s(): " fmt, __func__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

constexpr unsigned max_attached = 128;
constexpr unsigned max_ports = 32;
constexpr unsigned max_queues = OVX_EVENT_MAX_QUEUES_PER_DEV;
constexpr uint16_t max_depth = 32;
constexpr uint32_t flow_id_bits = (UINT32_C(1) << 20) - 1;

/* One receive queue handed over by a receive adapter. */
struct attached_rxq {
	uint16_t eth_port;
	uint16_t rx_queue;
	uint32_t enabled; /* atomic: delete clears it while ports may poll */
	uint32_t busy;    /* atomic: held by the port polling it */
	uint8_t event_queue;
	uint8_t sched_type;
	uint8_t priority;
	uint8_t flow_id_valid;
	uint32_t flow_id;
};

struct __ovx_cache_aligned inport_eventdev {
	uint32_t nb_attached; /* atomic: entries are appended, never moved */
	attached_rxq rxq[max_attached];
};

struct __ovx_cache_aligned inport_port {
	inport_eventdev *dev;
	const ovx_eventdev_data *data;
	uint8_t port_id;
	uint32_t next; /* atomic: where the next dequeue starts; lcores may share a port */
};

inport_eventdev *inport_priv(const ovx_eventdev *dev)
{
	return static_cast<inport_eventdev *>(dev->data->dev_private);
}

bool linked(const inport_port *p, uint8_t queue)
{
	return queue < p->data->nb_queues &&
	       p->data->links_map[p->port_id * max_queues + queue] != OVX_EVENT_QUEUE_SERVICE_PRIORITY_INVALID;
}

uint16_t poll_one(attached_rxq &q, ovx_event ev[], uint16_t room)
{
	ovx_mbuf *pkts[max_depth];
	const uint16_t n = ovx_eth_rx_burst(q.eth_port, q.rx_queue, pkts, room);
	for (uint16_t i = 0; i < n; i++) {
		ovx_mbuf *m = pkts[i];
		uint32_t flow = q.flow_id;
		if (!q.flow_id_valid)
			flow = (m->ol_flags & PKT_RX_RSS_HASH) ? m->hash.rss
							       : ovx::eventdev::packet_addr_hash(m, ovx::eventdev::rss_key_be);
		ev[i].event = 0;
		ev[i].flow_id = flow & flow_id_bits;
		ev[i].event_type = OVX_EVENT_TYPE_ETH_RX_ADAPTER;
		ev[i].op = OVX_EVENT_OP_NEW;
		ev[i].sched_type = q.sched_type & 3;
		ev[i].queue_id = q.event_queue;
		ev[i].priority = q.priority;
		ev[i].mbuf = m;
	}
	return n;
}

uint16_t inport_dequeue_burst(void *port, ovx_event ev[], uint16_t nb_events, uint64_t)
{
	auto *p = static_cast<inport_port *>(port);
	inport_eventdev *d = p->dev;
	const uint32_t count = __atomic_load_n(&d->nb_attached, __ATOMIC_ACQUIRE);
	if (count == 0 || !p->data->dev_started)
		return 0;
	if (nb_events > max_depth)
		nb_events = max_depth;
	uint16_t got = 0;
	const uint32_t start = __atomic_fetch_add(&p->next, 1, __ATOMIC_RELAXED);
	/* Each dequeue starts one queue further, so that a queue that
	 * always has packets does not starve the ones behind it. */
	uint32_t i = start % count;
	for (uint32_t visited = 0; visited < count && got < nb_events; visited++, i = (i + 1) % count) {
		attached_rxq &q = d->rxq[i];
		if (!__atomic_load_n(&q.enabled, __ATOMIC_ACQUIRE) || !linked(p, q.event_queue))
			continue;
		uint32_t free_flag = 0;
		if (!__atomic_compare_exchange_n(&q.busy, &free_flag, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
			continue;
		got = uint16_t(got + poll_one(q, ev + got, uint16_t(nb_events - got)));
		__atomic_store_n(&q.busy, 0, __ATOMIC_RELEASE);
	}
	return got;
}

uint16_t inport_dequeue(void *port, ovx_event *ev, uint64_t timeout)
{
	return inport_dequeue_burst(port, ev, 1, timeout);
}

uint16_t inport_enqueue_burst(void *, const ovx_event[], uint16_t)
{
	return 0;
}

uint16_t inport_enqueue(void *, const ovx_event *)
{
	return 0;
}

/* ---- operations ---------------------------------------------------------- */

void inport_info_get(ovx_eventdev *, ovx_event_dev_info *info)
{
	info->min_dequeue_timeout_ns = 0;
	info->max_dequeue_timeout_ns = 0;
	info->max_event_queues = max_queues;
	info->max_event_queue_flows = flow_id_bits + 1;
	info->max_event_queue_priority_levels = 1;
	info->max_event_priority_levels = 1;
	info->max_event_ports = max_ports;
	info->max_event_port_dequeue_depth = max_depth;
	info->max_event_port_enqueue_depth = max_depth;
	info->max_num_events = 4096;
	info->event_dev_cap = OVX_EVENT_DEV_CAP_BURST_MODE;
}

int inport_configure(const ovx_eventdev *)
{
	return 0;
}

int inport_start(ovx_eventdev *)
{
	return 0;
}

void inport_stop(ovx_eventdev *) {}

int inport_close(ovx_eventdev *)
{
	return 0;
}

void inport_queue_def_conf(ovx_eventdev *, uint8_t, ovx_event_queue_conf *conf)
{
	conf->nb_atomic_flows = flow_id_bits + 1;
	conf->nb_atomic_order_sequences = 0;
	conf->event_queue_cfg = OVX_EVENT_QUEUE_CFG_ALL_TYPES;
	conf->priority = OVX_EVENT_DEV_PRIORITY_NORMAL;
}

int inport_queue_setup(ovx_eventdev *, uint8_t, const ovx_event_queue_conf *)
{
	return 0;
}

void inport_queue_release(ovx_eventdev *, uint8_t) {}

void inport_port_def_conf(ovx_eventdev *, uint8_t, ovx_event_port_conf *conf)
{
	conf->new_event_threshold = 4096;
	conf->dequeue_depth = max_depth;
	conf->enqueue_depth = max_depth;
}

int inport_port_setup(ovx_eventdev *dev, uint8_t port_id, const ovx_event_port_conf *)
{
	ovx_free(dev->data->ports[port_id]);
	dev->data->ports[port_id] = nullptr;
	auto *p = static_cast<inport_port *>(
		ovx_zmalloc_socket("eventdev port", sizeof(inport_port), OVX_CACHE_LINE_SIZE, dev->data->socket_id));
	if (p == nullptr) {
		INPORT_LOG(ERR, "Failed to allocate port %u\n", unsigned(port_id));
		return -ENOMEM;
	}
	p->dev = inport_priv(dev);
	p->data = dev->data;
	p->port_id = port_id;
	dev->data->ports[port_id] = p;
	return 0;
}

void inport_port_release(void *port)
{
	ovx_free(port);
}

/* The class keeps the link map that dequeue reads. */
int inport_port_link(ovx_eventdev *, void *, const uint8_t[], const uint8_t[], uint16_t nb_links)
{
	return int(nb_links);
}

int inport_port_unlink(ovx_eventdev *, void *, uint8_t[], uint16_t nb_unlinks)
{
	return int(nb_unlinks);
}

int inport_caps_get(const ovx_eventdev *, const ovx_eth_dev *, uint32_t *caps)
{
	*caps = OVX_EVENT_ETH_RX_ADAPTER_CAP_INTERNAL_PORT | OVX_EVENT_ETH_RX_ADAPTER_CAP_MULTI_EVENTQ |
		OVX_EVENT_ETH_RX_ADAPTER_CAP_OVERRIDE_FLOW_ID;
	return 0;
}

attached_rxq *find_rxq(inport_eventdev *d, uint16_t port, uint16_t queue)
{
	for (uint32_t i = 0; i < d->nb_attached; i++)
		if (d->rxq[i].eth_port == port && d->rxq[i].rx_queue == queue)
			return &d->rxq[i];
	return nullptr;
}

int attach_one(inport_eventdev *d, uint16_t port, uint16_t queue, const ovx_event_eth_rx_adapter_queue_conf *conf)
{
	attached_rxq *q = find_rxq(d, port, queue);
	const bool fresh = q == nullptr;
	if (fresh) {
		if (d->nb_attached == max_attached)
			return -ENOSPC;
		q = &d->rxq[d->nb_attached];
		*q = {};
		q->eth_port = port;
		q->rx_queue = queue;
	} else {
		/* Changing a template under a polling port: take the queue first. */
		uint32_t free_flag = 0;
		while (!__atomic_compare_exchange_n(&q->busy, &free_flag, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
			free_flag = 0;
	}
	q->event_queue = conf->ev.queue_id;
	q->sched_type = conf->ev.sched_type;
	q->priority = conf->ev.priority;
	q->flow_id_valid = (conf->rx_queue_flags & OVX_EVENT_ETH_RX_ADAPTER_QUEUE_FLOW_ID_VALID) != 0;
	q->flow_id = conf->ev.flow_id;
	__atomic_store_n(&q->enabled, 1, __ATOMIC_RELEASE);
	if (fresh)
		__atomic_store_n(&d->nb_attached, d->nb_attached + 1, __ATOMIC_RELEASE);
	else
		__atomic_store_n(&q->busy, 0, __ATOMIC_RELEASE);
	return 0;
}

int inport_rx_queue_add(const ovx_eventdev *dev, const ovx_eth_dev *eth_dev, int32_t rx_queue_id,
			const ovx_event_eth_rx_adapter_queue_conf *conf)
{
	inport_eventdev *d = inport_priv(dev);
	const uint16_t port = eth_dev->data->port_id;
	const uint16_t nb_rxq = eth_dev->data->nb_rx_queues;
	if (rx_queue_id != -1 && uint32_t(rx_queue_id) >= nb_rxq)
		return -EINVAL;
	const uint16_t first = rx_queue_id == -1 ? 0 : uint16_t(rx_queue_id);
	const uint16_t end = rx_queue_id == -1 ? nb_rxq : uint16_t(first + 1);
	/* All or nothing: count the room before attaching any queue. */
	unsigned fresh = 0;
	for (uint16_t q = first; q < end; q++)
		fresh += find_rxq(d, port, q) == nullptr;
	if (d->nb_attached + fresh > max_attached) {
		INPORT_LOG(ERR, "no room for %u more receive queues\n", fresh);
		return -ENOSPC;
	}
	for (uint16_t q = first; q < end; q++)
		attach_one(d, port, q, conf);
	return 0;
}

int inport_rx_queue_del(const ovx_eventdev *dev, const ovx_eth_dev *eth_dev, int32_t rx_queue_id)
{
	inport_eventdev *d = inport_priv(dev);
	const uint16_t port = eth_dev->data->port_id;
	for (uint32_t i = 0; i < d->nb_attached; i++) {
		attached_rxq &q = d->rxq[i];
		if (q.eth_port == port && (rx_queue_id == -1 || q.rx_queue == uint32_t(rx_queue_id)))
			__atomic_store_n(&q.enabled, 0, __ATOMIC_RELEASE);
	}
	return 0;
}

int inport_rx_start_stop(const ovx_eventdev *, const ovx_eth_dev *)
{
	return 0;
}

const ovx_eventdev_ops inport_ops = [] {
	ovx_eventdev_ops o{};
	o.dev_info_get = inport_info_get;
	o.dev_configure = inport_configure;
	o.dev_start = inport_start;
	o.dev_stop = inport_stop;
	o.dev_close = inport_close;
	o.queue_def_conf = inport_queue_def_conf;
	o.queue_setup = inport_queue_setup;
	o.queue_release = inport_queue_release;
	o.port_def_conf = inport_port_def_conf;
	o.port_setup = inport_port_setup;
	o.port_release = inport_port_release;
	o.port_link = inport_port_link;
	o.port_unlink = inport_port_unlink;
	o.eth_rx_adapter_caps_get = inport_caps_get;
	o.eth_rx_adapter_queue_add = inport_rx_queue_add;
	o.eth_rx_adapter_queue_del = inport_rx_queue_del;
	o.eth_rx_adapter_start = inport_rx_start_stop;
	o.eth_rx_adapter_stop = inport_rx_start_stop;
	return o;
}();

int inport_probe(ovx_vdev_device *vdev)
{
	const char *name = ovx_vdev_device_name(vdev);
	if (name == nullptr)
		return -EINVAL;
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_PMD, "PMD: Initializing %s on NUMA node %d\n", name, int(ovx_socket_id()));
	ovx_eventdev *dev = ovx_event_pmd_vdev_init(name, sizeof(inport_eventdev), int(ovx_socket_id()));
	if (dev == nullptr) {
		INPORT_LOG(ERR, "Failed to create eventdev vdev %s\n", name);
		return -EFAULT;
	}
	dev->dev_ops = &inport_ops;
	dev->enqueue = inport_enqueue;
	dev->enqueue_burst = inport_enqueue_burst;
	dev->enqueue_new_burst = inport_enqueue_burst;
	dev->enqueue_forward_burst = inport_enqueue_burst;
	dev->dequeue = inport_dequeue;
	dev->dequeue_burst = inport_dequeue_burst;
	return 0;
}

int inport_remove(ovx_vdev_device *vdev)
{
	const char *name = ovx_vdev_device_name(vdev);
	if (name == nullptr)
		return -EINVAL;
	return ovx_event_pmd_vdev_uninit(name);
}

ovx_vdev_driver vdev_eventdev_inport_pmd = {
	.next = {},
	.driver = {},
	.probe = inport_probe,
	.remove = inport_remove,
};

} // namespace

OVX_PMD_REGISTER_VDEV(event_inport, vdev_eventdev_inport_pmd)
OVX_PMD_INFO(event_inport);
