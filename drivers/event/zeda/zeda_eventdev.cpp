/*
 * The zeda event device ("event_zeda1"): each event queue is a queue
 * manager pool channel, an event port is the portal of the thread that
 * first dequeues from it, and the hardware schedules. Nothing is enqueued
 * by software: zeda ports' receive queues are scheduled to the queues'
 * channels through the receive-adapter operations, so received frames
 * arrive as events. An atomic event keeps its dequeue-ring entry held (in
 * the thread's held record) until its packet is sent, the event is
 * released, or the thread dequeues again.
 *
 * Each event port must stay with the thread that dequeued from it first.
 */
#include <errno.h>
#include <stdint.h>
#include <string.h>

#include "ovx_bus_vdev.h"
#include "ovx_bus_zeda.h"
#include "ovx_cycles.h"
#include "ovx_debug.h"
#include "ovx_eal.h"
#include "ovx_ethdev_driver.h"
#include "ovx_event_eth_rx_adapter.h"
#include "ovx_eventdev_data.h"
#include "ovx_eventdev_pmd.h"
#include "ovx_lcore.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_pmd_info.h"
#include "process.h"
#include "qman.h"
#include "zeda_ethdev.h"
#include "zeda_eventdev.h"

// Maps the event class's operations onto channels, portals and dequeue-ring entries. Configure
// takes a channel for each event queue, link copies it into the port's record, and the
// receive-adapter add attaches Ethernet receive queues to it. The first dequeue on a port sets up
// the thread's hardware portal if needed and joins the linked channels to it; every later one
// starts by completing the entries that thread still holds. Those entries are tracked in the
// per-thread held_bufs, so a release works only on the thread that dequeued the event.
// Registration at the end ties probe and remove to the virtual device bus.
#define ZEDA_EV_LOG(level, fmt, ...) \
	ovx_log(OVX_LOG_##level, uint32_t(zeda_logtype_eventdev), "%s(): " fmt, __func__, ##__VA_ARGS__)
#define ZEDA_EV_TRACE() ZEDA_EV_LOG(DEBUG, " >>\n")

namespace {

constexpr uint32_t CAP_INTERNAL_PORT = 1, CAP_MULTI_EVENTQ = 2, CAP_OVERRIDE_FLOW_ID = 4;
constexpr uint32_t DEV_CAPS = 0x154;
constexpr uint32_t DEFAULT_DEQ_TIMEOUT_NS = 100000;
// Marks a port's entry as not linked. Zero cannot serve, because 0 is a valid queue id, so zeroed
// records must have this written into them before use.
constexpr uint8_t UNLINKED_QUEUE = 0xFF;
constexpr uint8_t RELEASE_OP = OVX_EVENT_OP_RELEASE;

struct zeda_eventdev *priv_of(const struct ovx_eventdev *dev)
{
	return static_cast<struct zeda_eventdev *>(dev->data->dev_private);
}

uint64_t ns_to_ticks(uint64_t ns)
{
	// Multiplies first so that times under a second are not lost, then rounds down: 100000 ns
	// gives 2500 ticks at 25 MHz, and 1 ns gives 0. The product has to fit 64 bits; the advertised
	// maximum of 4294967294 ns at 1 GHz is about 4.3e18 and does.
	return ns * ovx_get_timer_hz() / 1000000000ULL;
}

/* Completes held entry i of this thread; false when it holds none there. */
bool release_held(unsigned i)
{
	struct zeda_dqrr_held &h = OVX_PER_LCORE(held_bufs);
	// The range test must come before the shift: an event's byte can make i as large as 254, and
	// shifting a 64-bit value by 64 or more is undefined.
	if (i >= ZEDA_EVENT_HELD_ENTRIES || !(h.dqrr_held & (1ULL << i)))
		return false;
	// The hardware gets the entry back first, then the records forget it. Clearing seqn stops the
	// buffer from naming an entry that may by then carry another frame. The bit and the count
	// change together, so dqrr_size stays the number of bits set in dqrr_held.
	qman_dca_index(uint8_t(i), 0);
	if (h.mbuf[i] != nullptr)
		h.mbuf[i]->seqn = 0;
	h.mbuf[i] = nullptr;
	h.dqrr_held &= ~(1ULL << i);
	h.dqrr_size--;
	return true;
}

void release_all_held()
{
	struct zeda_dqrr_held &h = OVX_PER_LCORE(held_bufs);
	// The count ends the scan early: with entries 1 and 4 held, the loop stops once entry 4 is
	// released instead of visiting the rest of the ring.
	for (unsigned i = 0; h.dqrr_size != 0 && i < ZEDA_EVENT_HELD_ENTRIES; i++)
		release_held(i);
	h.dqrr_held = 0;
	h.dqrr_size = 0;
}

/* The port's channels join the calling thread's static dequeue set. */
void bind_port(struct zeda_event_port *p)
{
	for (unsigned q = 0; q < ZEDA_EVENT_MAX_QUEUES; q++) {
		if (p->evq_info[q].event_queue_id == UNLINKED_QUEUE)
			continue;
		const uint32_t ch = p->evq_info[q].ch_id;
		// Pool channels count from 1, from the top bit down: the first one, qm_channel_pool1,
		// gives 0x8000 >> 1 = 0x4000, and the next gives 0x2000.
		qman_static_dequeue_add(0x8000U >> (ch - qm_channel_pool1 + 1), nullptr);
	}
	// Later dequeues skip the binding. A queue linked after this point is added by
	// zeda_event_port_link itself.
	p->is_port_linked = 1;
}

} // namespace

extern "C" {

uint16_t zeda_event_enqueue_burst(void *port, const struct ovx_event ev[], uint16_t nb_events)
{
	(void)port;
	for (uint16_t i = 0; i < nb_events; i++) {
		/* Only a release does anything, and only on an entry this thread holds. */
		const uint8_t b = ev[i].impl_opaque;
		// The byte is the entry's index plus one, so 5 releases entry 4 and 0 means the event
		// holds none. Events with other operations are passed over, yet the full count is
		// returned, so callers never see a partial burst.
		if (ev[i].op == RELEASE_OP && b >= 1)
			release_held(b - 1U);
	}
	return nb_events;
}

uint16_t zeda_event_enqueue(void *port, const struct ovx_event *ev)
{
	return zeda_event_enqueue_burst(port, ev, 1);
}

uint16_t zeda_event_dequeue_burst(void *port, struct ovx_event ev[], uint16_t nb_events, uint64_t timeout_ticks)
{
	auto *p = static_cast<struct zeda_event_port *>(port);
	// Portals belong to threads, so each thread sets up its own on first use. The caller sees a
	// failure as 0 events, with only the log to tell the two apart.
	if (!OVX_PER_LCORE(zeda_io) && ovx_zeda_portal_init(0) != 0) {
		ZEDA_EV_LOG(ERR, "Unable to initialize portal\n");
		return 0;
	}
	// Has to follow the portal set-up, since the channels are added to the calling thread's
	// portal.
	if (!p->is_port_linked)
		bind_port(p);
	// Runs before polling, so events of the previous dequeue lose their atomic hold even if this
	// call returns nothing. A thread must finish work that depends on that hold before it dequeues
	// again.
	release_all_held();
	void *bufs[ZEDA_EVENT_DEQUEUE_DEPTH_MAX];
	// bufs is a fixed array on the stack, so a larger request is cut to its size.
	if (nb_events > ZEDA_EVENT_DEQUEUE_DEPTH_MAX)
		nb_events = ZEDA_EVENT_DEQUEUE_DEPTH_MAX;
	// An explicit timeout wins over the port's. When both are 0 the deadline is the current time,
	// and the loop below still polls once because it tests the clock after the dequeue.
	const uint64_t wait = timeout_ticks != 0 ? timeout_ticks : p->timeout;
	const uint64_t deadline = ovx_get_timer_cycles() + wait;
	do {
		const int n = qman_portal_dequeue(ev, nb_events, bufs);
		if (n > 0)
			return uint16_t(n);
	} while (ovx_get_timer_cycles() < deadline);
	return 0;
}

uint16_t zeda_event_dequeue(void *port, struct ovx_event *ev, uint64_t timeout_ticks)
{
	return zeda_event_dequeue_burst(port, ev, 1, timeout_ticks);
}

} // extern "C"

namespace {

void zeda_event_dev_info_get(struct ovx_eventdev *, struct ovx_event_dev_info *info)
{
	ZEDA_EV_TRACE();
	info->driver_name = "event_zeda";
	info->min_dequeue_timeout_ns = 1;
	info->max_dequeue_timeout_ns = 4294967294U;
	info->dequeue_timeout_ns = DEFAULT_DEQ_TIMEOUT_NS;
	info->max_event_queues = ZEDA_EVENT_MAX_QUEUES;
	info->max_event_queue_flows = 2048;
	info->max_event_queue_priority_levels = 8;
	info->max_event_priority_levels = 0;
	info->max_event_ports = ZEDA_EVENT_MAX_PORTS;
	info->max_event_port_dequeue_depth = ZEDA_EVENT_DEQUEUE_DEPTH_MAX;
	info->max_event_port_enqueue_depth = 1;
	info->max_num_events = 2147483646;
	info->event_dev_cap = DEV_CAPS;
}

int zeda_event_dev_configure(const struct ovx_eventdev *dev)
{
	ZEDA_EV_TRACE();
	struct zeda_eventdev *priv = priv_of(dev);
	const struct ovx_event_dev_config &conf = dev->data->dev_conf;
	priv->dequeue_timeout_ns = conf.dequeue_timeout_ns;
	priv->nb_events_limit = uint32_t(conf.nb_events_limit);
	priv->nb_event_queues = conf.nb_event_queues;
	priv->nb_event_ports = conf.nb_event_ports;
	priv->nb_event_queue_flows = conf.nb_event_queue_flows;
	priv->nb_event_port_dequeue_depth = conf.nb_event_port_dequeue_depth;
	priv->nb_event_port_enqueue_depth = conf.nb_event_port_enqueue_depth;
	priv->event_dev_cfg = conf.event_dev_cfg;
	// Scratch space for the allocator's result: the ids are copied into the queue records and the
	// array is freed on both the failure and the success path.
	auto *ch = static_cast<uint32_t *>(
		ovx_zmalloc("zeda-channels", sizeof(uint32_t) * priv->nb_event_queues, OVX_CACHE_LINE_SIZE));
	if (ch == nullptr) {
		ZEDA_EV_LOG(ERR, "Fail to allocate memory for zeda channels\n\n");
		return -ENOMEM;
	}
	const int r = qman_alloc_pool_range(ch, priv->nb_event_queues, 1, 0);
	if (r < 0) {
		ZEDA_EV_LOG(ERR, "qman_alloc_pool_range %u, err =%d\n\n", unsigned(priv->nb_event_queues), r);
		ovx_free(ch);
		return r;
	}
	for (unsigned i = 0; i < priv->nb_event_queues; i++)
		priv->evq_info[i].ch_id = ch[i];
	ovx_free(ch);
	// Also clears each port's bound flag and link count, so ports must be linked again after a
	// configure and the next dequeue binds them anew.
	memset(priv->ports, 0, sizeof(priv->ports[0]) * priv->nb_event_ports);
	// Three cases: the per-dequeue flag gives 0 whatever else was configured; otherwise a value
	// such as 500000 ns is used as it is, and 0 becomes the default of 100000 ns.
	uint64_t ns = 0;
	if (!(priv->event_dev_cfg & OVX_EVENT_DEV_CFG_PER_DEQUEUE_TIMEOUT))
		ns = priv->dequeue_timeout_ns != 0 ? priv->dequeue_timeout_ns : DEFAULT_DEQ_TIMEOUT_NS;
	for (unsigned i = 0; i < priv->nb_event_ports; i++) {
		// Must follow the memset, which would otherwise leave each entry reading as a link to
		// queue 0. All entries are marked, not just those of configured queues, because bind_port
		// scans them all.
		for (unsigned q = 0; q < ZEDA_EVENT_MAX_QUEUES; q++)
			priv->ports[i].evq_info[q].event_queue_id = UNLINKED_QUEUE;
		priv->ports[i].timeout = ns_to_ticks(ns);
	}
	ZEDA_EV_LOG(INFO, "Configured eventdev devid=%d\n", int(dev->data->dev_id));
	return 0;
}

int zeda_event_dev_start(struct ovx_eventdev *)
{
	ZEDA_EV_TRACE();
	return 0;
}

void zeda_event_dev_stop(struct ovx_eventdev *)
{
	ZEDA_EV_TRACE();
}

int zeda_event_dev_close(struct ovx_eventdev *)
{
	ZEDA_EV_TRACE();
	return 0;
}

void zeda_event_queue_def_conf(struct ovx_eventdev *, uint8_t, struct ovx_event_queue_conf *conf)
{
	ZEDA_EV_TRACE();
	memset(conf, 0, sizeof(*conf));
	conf->schedule_type = OVX_SCHED_TYPE_PARALLEL;
}

int zeda_event_queue_setup(struct ovx_eventdev *dev, uint8_t queue_id, const struct ovx_event_queue_conf *conf)
{
	ZEDA_EV_TRACE();
	if (conf->schedule_type == OVX_SCHED_TYPE_ORDERED) {
		ZEDA_EV_LOG(ERR, "Schedule type is not supported.\n");
		return -1;
	}
	// Leaves the channel id from configure untouched. The stored configuration is read again by
	// zeda_event_port_link for its single-link flag.
	struct zeda_eventq *q = &priv_of(dev)->evq_info[queue_id];
	q->event_queue_cfg = conf->event_queue_cfg;
	q->event_queue_id = queue_id;
	return 0;
}

void zeda_event_queue_release(struct ovx_eventdev *, uint8_t)
{
	ZEDA_EV_TRACE();
}

void zeda_event_port_default_conf_get(struct ovx_eventdev *, uint8_t, struct ovx_event_port_conf *conf)
{
	ZEDA_EV_TRACE();
	conf->new_event_threshold = 2147483646;
	conf->dequeue_depth = ZEDA_EVENT_DEQUEUE_DEPTH_MAX;
	conf->enqueue_depth = 1;
}

int zeda_event_port_setup(struct ovx_eventdev *dev, uint8_t port_id, const struct ovx_event_port_conf *)
{
	ZEDA_EV_TRACE();
	// The class passes this pointer back as the port argument of dequeue, link and unlink. It
	// points into the device's private data, so there is no separate allocation for a port release
	// to free.
	dev->data->ports[port_id] = &priv_of(dev)->ports[port_id];
	return 0;
}

void zeda_event_port_release(void *)
{
	ZEDA_EV_TRACE();
}

/* One entry per queue id: a repeated link rewrites its entry, so the
 * count is the number of queues linked, which unlink takes down again. */
int zeda_event_port_link(struct ovx_eventdev *dev, void *port, const uint8_t queues[], const uint8_t priorities[],
			 uint16_t nb_links)
{
	(void)priorities;
	struct zeda_eventdev *priv = priv_of(dev);
	auto *p = static_cast<struct zeda_event_port *>(port);
	// All queues are checked before anything is changed, so a refused call links none of them: for
	// queues 1 and 0, with 0 single-link and held by another port, queue 1 stays unlinked too. The
	// port that already holds a single-link queue may link it again.
	for (uint16_t i = 0; i < nb_links; i++) {
		if (queues[i] >= ZEDA_EVENT_MAX_QUEUES)
			return -EINVAL;
		const struct zeda_eventq &q = priv->evq_info[queues[i]];
		if ((q.event_queue_cfg & OVX_EVENT_QUEUE_CFG_SINGLE_LINK) && q.event_port != nullptr && q.event_port != p)
			return -EINVAL;
	}
	for (uint16_t i = 0; i < nb_links; i++) {
		struct zeda_eventq &q = priv->evq_info[queues[i]];
		struct zeda_eventq &e = p->evq_info[queues[i]];
		if (e.event_queue_id == UNLINKED_QUEUE)
			p->num_linked_evq++;
		e.ch_id = q.ch_id;
		e.event_queue_id = queues[i];
		// Names the latest port to link the queue. If ports 5 and then 6 link a shared queue, this
		// is 6, which is why unlink clears it only when it still names the port being unlinked.
		q.event_port = p;
		/* A port already bound to a thread's portal takes the new channel there. */
		if (p->is_port_linked && OVX_PER_LCORE(zeda_io))
			qman_static_dequeue_add(0x8000U >> (q.ch_id - qm_channel_pool1 + 1), nullptr);
	}
	return int(nb_links);
}

int zeda_event_port_unlink(struct ovx_eventdev *dev, void *port, uint8_t queues[], uint16_t nb_unlinks)
{
	struct zeda_eventdev *priv = priv_of(dev);
	auto *p = static_cast<struct zeda_event_port *>(port);
	// Unlinking what is not linked counts as done: the full number is returned here, and in the
	// loop below entries that are unlinked or out of range are skipped without an error.
	if (p->num_linked_evq == 0)
		return int(nb_unlinks);
	for (uint16_t i = 0; i < nb_unlinks; i++) {
		if (queues[i] >= ZEDA_EVENT_MAX_QUEUES)
			continue;
		struct zeda_eventq &e = p->evq_info[queues[i]];
		if (e.event_queue_id == UNLINKED_QUEUE)
			continue;
		e.ch_id = 0;
		e.event_queue_id = UNLINKED_QUEUE;
		if (priv->evq_info[queues[i]].event_port == p)
			priv->evq_info[queues[i]].event_port = nullptr;
		p->num_linked_evq--;
	}
	return int(nb_unlinks);
}

int zeda_event_dequeue_timeout_ticks(struct ovx_eventdev *, uint64_t ns, uint64_t *ticks)
{
	ZEDA_EV_TRACE();
	*ticks = ns_to_ticks(ns);
	return 0;
}

int zeda_event_eth_rx_adapter_caps_get(const struct ovx_eventdev *, const struct ovx_eth_dev *eth_dev, uint32_t *caps)
{
	ZEDA_EV_TRACE();
	// Both pointers are checked before the name is read. A net_zeda port gets 1 + 2 + 4 = 7 and
	// any other port 2 + 4 = 6, so others lack the internal port.
	const char *drv = eth_dev->device != nullptr && eth_dev->device->driver != nullptr ? eth_dev->device->driver->name
											 : "";
	*caps = CAP_MULTI_EVENTQ | CAP_OVERRIDE_FLOW_ID | (strcmp(drv, "net_zeda") == 0 ? CAP_INTERNAL_PORT : 0);
	return 0;
}

bool is_zeda_port(const struct ovx_eth_dev *eth_dev)
{
	// Compares the operations table, not the name. The adapter functions rely on this before they
	// treat the port's private data as a struct zeda_if.
	return eth_dev->dev_ops == &zeda_devops;
}

int zeda_event_eth_rx_adapter_queue_add(const struct ovx_eventdev *dev, const struct ovx_eth_dev *eth_dev,
					int32_t rx_queue_id, const struct ovx_event_eth_rx_adapter_queue_conf *conf)
{
	ZEDA_EV_TRACE();
	if (!is_zeda_port(eth_dev) || conf->ev.queue_id >= ZEDA_EVENT_MAX_QUEUES)
		return -EINVAL;
	// The channel was stored by configure, so the device must be configured before any receive
	// queue is added.
	const uint16_t ch = uint16_t(priv_of(dev)->evq_info[conf->ev.queue_id].ch_id);
	if (rx_queue_id >= 0) {
		const int r = zeda_eth_eventq_attach(eth_dev, rx_queue_id, ch, conf);
		if (r != 0)
			ZEDA_EV_LOG(ERR, "zeda_eth_eventq_attach failed:%d\n\n", r);
		return r;
	}
	const auto *zif = static_cast<const struct zeda_if *>(eth_dev->data->dev_private);
	for (int q = 0; q < zif->nb_rx_queues; q++) {
		const int r = zeda_eth_eventq_attach(eth_dev, q, ch, conf);
		if (r == 0)
			continue;
		ZEDA_EV_LOG(ERR, "Event Queue attach failed:%d\n\n", r);
		// Undoes the queues already attached, newest first: a failure at queue 2 detaches 1 and
		// then 0, and a failure at queue 0 detaches nothing. The caller gets the attach error,
		// whatever the detaches return.
		for (int k = q - 1; k >= 0; k--)
			zeda_eth_eventq_detach(eth_dev, k);
		return r;
	}
	return 0;
}

int zeda_event_eth_rx_adapter_queue_del(const struct ovx_eventdev *, const struct ovx_eth_dev *eth_dev,
					int32_t rx_queue_id)
{
	ZEDA_EV_TRACE();
	if (!is_zeda_port(eth_dev))
		return -EINVAL;
	if (rx_queue_id >= 0) {
		const int r = zeda_eth_eventq_detach(eth_dev, rx_queue_id);
		if (r != 0)
			ZEDA_EV_LOG(ERR, "zeda_eth_eventq_detach failed:%d\n\n", r);
		return r;
	}
	const auto *zif = static_cast<const struct zeda_if *>(eth_dev->data->dev_private);
	// Unlike the attach, this goes on after a failure so that the remaining queues are still
	// detached. Failures are logged and the result is 0, whereas deleting a single queue returns
	// its error.
	for (int q = 0; q < zif->nb_rx_queues; q++) {
		const int r = zeda_eth_eventq_detach(eth_dev, q);
		if (r != 0)
			ZEDA_EV_LOG(ERR, "Event Queue detach failed:%d\n\n", r);
	}
	return 0;
}

// There is nothing to start here, because adding a queue has already attached it to its event
// channel.
int zeda_event_eth_rx_adapter_start(const struct ovx_eventdev *, const struct ovx_eth_dev *)
{
	ZEDA_EV_TRACE();
	return 0;
}

int zeda_event_eth_rx_adapter_stop(const struct ovx_eventdev *, const struct ovx_eth_dev *)
{
	ZEDA_EV_TRACE();
	return 0;
}

const struct ovx_eventdev_ops zeda_eventdev_ops = [] {
	// Value-initialised, so an operation not assigned below stays null.
	ovx_eventdev_ops o{};
	o.dev_info_get = zeda_event_dev_info_get;
	o.dev_configure = zeda_event_dev_configure;
	o.dev_start = zeda_event_dev_start;
	o.dev_stop = zeda_event_dev_stop;
	o.dev_close = zeda_event_dev_close;
	o.queue_def_conf = zeda_event_queue_def_conf;
	o.queue_setup = zeda_event_queue_setup;
	o.queue_release = zeda_event_queue_release;
	o.port_def_conf = zeda_event_port_default_conf_get;
	o.port_setup = zeda_event_port_setup;
	o.port_release = zeda_event_port_release;
	o.port_link = zeda_event_port_link;
	o.port_unlink = zeda_event_port_unlink;
	o.timeout_ticks = zeda_event_dequeue_timeout_ticks;
	o.eth_rx_adapter_caps_get = zeda_event_eth_rx_adapter_caps_get;
	o.eth_rx_adapter_queue_add = zeda_event_eth_rx_adapter_queue_add;
	o.eth_rx_adapter_queue_del = zeda_event_eth_rx_adapter_queue_del;
	o.eth_rx_adapter_start = zeda_event_eth_rx_adapter_start;
	o.eth_rx_adapter_stop = zeda_event_eth_rx_adapter_stop;
	return o;
}();

int zeda_event_dev_create(const char *name)
{
	struct ovx_eventdev *dev = ovx_event_pmd_vdev_init(name, sizeof(struct zeda_eventdev), int(ovx_socket_id()));
	if (dev == nullptr) {
		ZEDA_EV_LOG(ERR, "Failed to create eventdev vdev %s\n", name);
		return -EFAULT;
	}
	dev->dev_ops = &zeda_eventdev_ops;
	dev->enqueue = zeda_event_enqueue;
	dev->enqueue_burst = zeda_event_enqueue_burst;
	/* The class hands new and forward bursts to these slots: never null. */
	dev->enqueue_new_burst = zeda_event_enqueue_burst;
	dev->enqueue_forward_burst = zeda_event_enqueue_burst;
	dev->dequeue = zeda_event_dequeue;
	dev->dequeue_burst = zeda_event_dequeue_burst;
	// The private data is checked in the primary process only, and a missing block there ends the
	// process, since nearly every operation reads it.
	if (ovx_eal_process_type() == OVX_PROC_PRIMARY && dev->data->dev_private == nullptr)
		ovx_panic("Cannot allocate memzone for private device data%.0s", "");
	return 0;
}

int zeda_event_dev_probe(struct ovx_vdev_device *vdev)
{
	const char *name = ovx_vdev_device_name(vdev);
	if (name == nullptr)
		return -EINVAL;
	ZEDA_EV_LOG(INFO, "Initializing %s\n", name);
	return zeda_event_dev_create(name);
}

int zeda_event_dev_remove(struct ovx_vdev_device *vdev)
{
	const char *name = ovx_vdev_device_name(vdev);
	ZEDA_EV_LOG(INFO, "Closing %s\n", name != nullptr ? name : "");
	if (name == nullptr)
		return -EINVAL;
	struct ovx_eventdev *dev = ovx_event_pmd_get_named_dev(name);
	if (dev == nullptr)
		return -ENODEV;
	// The device is released only after a successful close. If the close fails, its error is
	// returned and the device stays registered, so a later remove can still find it by name.
	const int r = ovx_event_dev_close(dev->data->dev_id);
	if (r < 0)
		return r;
	return ovx_event_pmd_release(dev);
}

// The virtual device bus calls probe for a device given as --vdev=event_zeda1 and remove when that
// device is taken away.
struct ovx_vdev_driver vdev_eventdev_zeda_pmd = {
	.next = {},
	.driver = {},
	.probe = zeda_event_dev_probe,
	.remove = zeda_event_dev_remove,
};

} // namespace

/* The constructor vdrvinitfn_vdev_eventdev_zeda_pmd registers the driver. */
OVX_PMD_REGISTER_VDEV(event_zeda1, vdev_eventdev_zeda_pmd)
OVX_PMD_INFO(event_zeda1);
