/*
 * The ring port: receive and transmit queues are framework rings.
 *
 * A port made from a "--vdev" name owns 16 rings "ETH_RXTX<i>_<name>" that
 * serve as its receive and transmit queues at once (queue i receives what
 * was sent on queue i of the same rings, also by another process that
 * attached to them). ovx_eth_from_rings() builds a port over the caller's
 * rings instead: it hands them to the probe through the device argument
 * "internal", the address of a record on its stack. That address is only
 * accepted when this process registered it a moment before, so no text
 * from the command line is ever turned into a pointer.
 *
 * The port keeps its data record in a private heap copy (the ring pointers
 * are local to the process); releasing the port clears the shared record of
 * its id as well (the class does that), so ids are reused.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ovx_bus_vdev.h"
#include "ovx_cxx.h"
#include "ovx_errno.h"
#include "ovx_eth_ring.h"
#include "ovx_ethdev_driver.h"
#include "ovx_ethdev_driver_kit.h"
#include "ovx_kvargs.h"
#include "ovx_kvargs_table.h"
#include "ovx_lcore.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_mbuf_layout.h"
#include "ovx_memzone.h"
#include "ovx_pmd_info.h"
#include "ovx_prefetch.h"
#include "ovx_spinlock.h"

#define RING_LOG(level, ...) OVX_DRIVER_LOG(OVX_LOGTYPE_PMD, "PMD: ", level, __VA_ARGS__)

namespace {

using ovx::ethdev::queue_counter;

constexpr const char ETH_RING_NUMA_NODE_ACTION_ARG[] = "nodeaction";
constexpr const char ETH_RING_INTERNAL_ARG[] = "internal";
constexpr const char ETH_RING_ACTION_CREATE[] = "CREATE";
constexpr const char ETH_RING_ACTION_ATTACH[] = "ATTACH";
constexpr unsigned RING_MAX_QUEUES = 16;
constexpr unsigned RING_SIZE = 1024;
constexpr size_t RING_NAME_MAX = 28; /* leaves room for the ring zone's prefix */
constexpr size_t NODE_NAME_MAX = 4096;
constexpr size_t ARG_TEXT_MAX = 32;  /* the "internal" text and the port name */
/* Buffers of the next burst loaded ahead: a burst's worth of lines for a
 * forwarder's usual bursts, and a small stack array. */
constexpr unsigned NEXT_BURST_PREFETCH_MAX = 32;

const char *const valid_arguments[] = {ETH_RING_NUMA_NODE_ACTION_ARG, ETH_RING_INTERNAL_ARG, nullptr};

enum dev_action : uint32_t {
	RING_ACTION_CREATE = 0, /* the port made its rings and frees them at remove */
	RING_ACTION_ATTACH = 1, /* the rings belong to someone else */
};

constexpr ovx_eth_link pmd_link = ovx::ethdev::software_link();

/* Counters: plain stores on a single-threaded side of the ring, atomic adds otherwise. */
struct ring_port_queue {
	ovx_ring *rng;
	queue_counter rx_pkts;
	queue_counter tx_pkts;
	queue_counter err_pkts;
};

struct ring_port_private {
	uint32_t max_rx_queues;
	uint32_t max_tx_queues;
	ring_port_queue rx_ring_queues[RING_MAX_QUEUES];
	ring_port_queue tx_ring_queues[RING_MAX_QUEUES];
	ovx_ether_addr port_mac;
	uint32_t ring_action;
};

struct ring_from_rings_args {
	ovx_ring *const *rx_queues;
	uint32_t nb_rx_queues;
	ovx_ring *const *tx_queues;
	uint32_t nb_tx_queues;
	uint32_t numa_node;
	void *addr; /* the record's own address */
};

struct node_action_entry {
	char name[NODE_NAME_MAX];
	uint32_t node;
	uint32_t action;
};

struct node_action_list {
	uint32_t total;
	uint32_t count;
	node_action_entry list[];
};

/*
 * Records that ovx_eth_from_rings() of this process is handing to a probe
 * right now. Only these addresses are accepted as "internal".
 */
struct pending_args {
	ring_from_rings_args *args;
	pending_args *next;
};
pending_args *pending_head;
ovx_spinlock_t pending_lock = OVX_SPINLOCK_INITIALIZER;

void pending_add(pending_args *p)
{
	ovx::spinlock_guard g(pending_lock);
	p->next = pending_head;
	pending_head = p;
}

void pending_remove(pending_args *p)
{
	ovx::spinlock_guard g(pending_lock);
	for (pending_args **pp = &pending_head; *pp != nullptr; pp = &(*pp)->next) {
		if (*pp == p) {
			*pp = p->next;
			break;
		}
	}
}

/* The registered record at exactly that address, else null; the address is never read before. */
ring_from_rings_args *pending_find(uintptr_t addr)
{
	ovx::spinlock_guard g(pending_lock);
	for (pending_args *p = pending_head; p != nullptr; p = p->next) {
		if (reinterpret_cast<uintptr_t>(p->args) == addr)
			return p->args;
	}
	return nullptr;
}

ring_port_private *ring_priv(const ovx_eth_dev *dev)
{
	return ovx::ethdev::priv_of<ring_port_private>(dev);
}

/* A single-threaded side of the ring has one writer; otherwise several
 * lcores may count at once. */
void counter_add(queue_counter &c, uint64_t n, bool single)
{
	if (single)
		c.add(n);
	else
		c.add_shared(n);
}

/* ---- bursts ---------------------------------------------------------- */

/*
 * Where a buffer keeps its frame when its pool has no private area and the
 * frame starts at the default headroom (the data buffer follows the
 * header), known without reading the header. Computed as a number: for
 * another layout it need not lie inside the buffer, and it is only ever
 * prefetched.
 */
const void *frame_guess(const void *m)
{
	return reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(m) + OVX_MBUF_HDR_SIZE +
					      OVX_PKTMBUF_HEADROOM);
}

/*
 * Starts loading the buffers that the next receive from this ring will
 * hand out (as many as this one did, up to NEXT_BURST_PREFETCH_MAX): each
 * header, and its frame where the usual layout puts it. A ring hands over
 * pointers only, so whoever reads the buffers first would otherwise wait
 * for the header and then for the frame, once per burst however short; by
 * the next receive of this queue both are in the cache. A frame elsewhere
 * costs one useless line. Single-consumer rings only: there the entries
 * behind the head stay put until this consumer takes them.
 */
void prefetch_next_burst(ovx_ring *rng, unsigned n)
{
	void *next[NEXT_BURST_PREFETCH_MAX];
	const unsigned k =
		ovx_ring_sc_peek_burst(rng, next, n < NEXT_BURST_PREFETCH_MAX ? n : NEXT_BURST_PREFETCH_MAX);
	/* All headers first: each may need its page's translation, and the
	 * frames then mostly find it done. */
	for (unsigned i = 0; i < k; i++)
		ovx_prefetch0(next[i]);
	for (unsigned i = 0; i < k; i++)
		ovx_prefetch0(frame_guess(next[i]));
}

uint16_t eth_ring_rx(void *q, ovx_mbuf **bufs, uint16_t nb_bufs)
{
	auto *r = static_cast<ring_port_queue *>(q);
	unsigned nb = ovx_ring_dequeue_burst(r->rng, reinterpret_cast<void **>(bufs), nb_bufs, nullptr);
	const bool single = (r->rng->flags & OVX_RING_F_SC_DEQ) != 0;
	if (single)
		prefetch_next_burst(r->rng, nb);
	counter_add(r->rx_pkts, nb, single);
	return uint16_t(nb);
}

uint16_t eth_ring_tx(void *q, ovx_mbuf **bufs, uint16_t nb_bufs)
{
	auto *r = static_cast<ring_port_queue *>(q);
	unsigned nb = ovx_ring_enqueue_burst(r->rng, reinterpret_cast<void *const *>(bufs), nb_bufs,
					     nullptr);
	bool single = (r->rng->flags & OVX_RING_F_SP_ENQ) != 0;
	counter_add(r->tx_pkts, nb, single);
	counter_add(r->err_pkts, nb_bufs - nb, single);
	return uint16_t(nb);
}

/* ---- operations ------------------------------------------------------ */

void eth_mac_addr_remove(ovx_eth_dev *, uint32_t) {}

int eth_mac_addr_add(ovx_eth_dev *, ovx_ether_addr *, uint32_t, uint32_t)
{
	return 0;
}

int eth_rx_queue_setup(ovx_eth_dev *dev, uint16_t rx_queue_id, uint16_t, unsigned int,
		       const ovx_eth_rxconf *, ovx_mempool *)
{
	ring_port_private *p = ring_priv(dev);
	if (rx_queue_id >= p->max_rx_queues)
		return -EINVAL;
	dev->data->rx_queues[rx_queue_id] = &p->rx_ring_queues[rx_queue_id];
	return 0;
}

int eth_tx_queue_setup(ovx_eth_dev *dev, uint16_t tx_queue_id, uint16_t, unsigned int,
		       const ovx_eth_txconf *)
{
	ring_port_private *p = ring_priv(dev);
	if (tx_queue_id >= p->max_tx_queues)
		return -EINVAL;
	dev->data->tx_queues[tx_queue_id] = &p->tx_ring_queues[tx_queue_id];
	return 0;
}

void eth_dev_info(ovx_eth_dev *dev, ovx_eth_dev_info *info)
{
	ring_port_private *p = ring_priv(dev);
	info->max_mac_addrs = 1;
	info->max_rx_pktlen = 0xFFFFFFFFU;
	info->max_rx_queues = uint16_t(p->max_rx_queues);
	info->max_tx_queues = uint16_t(p->max_tx_queues);
	info->min_rx_bufsize = 0;
}

int eth_stats_get(ovx_eth_dev *dev, ovx_eth_stats *stats)
{
	ring_port_private *p = ring_priv(dev);
	unsigned n = ovx::ethdev::stats_queues(OVX_MIN(unsigned(dev->data->nb_rx_queues), p->max_rx_queues));
	for (unsigned i = 0; i < n; i++)
		ovx::ethdev::stats_rx_queue(stats, i, p->rx_ring_queues[i].rx_pkts.read());
	n = ovx::ethdev::stats_queues(OVX_MIN(unsigned(dev->data->nb_tx_queues), p->max_tx_queues));
	for (unsigned i = 0; i < n; i++) {
		const ring_port_queue &q = p->tx_ring_queues[i];
		ovx::ethdev::stats_tx_queue(stats, i, q.tx_pkts.read(), 0, q.err_pkts.read());
	}
	return 0;
}

void eth_stats_reset(ovx_eth_dev *dev)
{
	ring_port_private *p = ring_priv(dev);
	for (unsigned i = 0; i < RING_MAX_QUEUES; i++) {
		p->rx_ring_queues[i].rx_pkts.zero();
		p->tx_ring_queues[i].tx_pkts.zero();
		p->tx_ring_queues[i].err_pkts.zero();
	}
}

const eth_dev_ops ops = [] {
	eth_dev_ops o = ovx::ethdev::software_ops();
	o.dev_set_link_up = ovx::ethdev::link_up;
	o.dev_set_link_down = ovx::ethdev::link_set_down;
	o.mac_addr_remove = eth_mac_addr_remove;
	o.mac_addr_add = eth_mac_addr_add;
	o.stats_get = eth_stats_get;
	o.stats_reset = eth_stats_reset;
	o.dev_info_get = eth_dev_info;
	o.rx_queue_setup = eth_rx_queue_setup;
	o.tx_queue_setup = eth_tx_queue_setup;
	return o;
}();

/* ---- port set-up ----------------------------------------------------- */

/* The port id, or -1 with ovx_errno ENOMEM, ENOSPC (no free port) or EEXIST (name in use). */
int do_eth_dev_ring_create(const char *name, ovx_ring *const rx_queues[], unsigned nb_rx_queues,
			   ovx_ring *const tx_queues[], unsigned nb_tx_queues, unsigned numa_node,
			   dev_action action)
{
	RING_LOG(INFO, "Creating rings-backed ethdev on numa socket %u\n", numa_node);
	const int node = int(numa_node);

	ovx::ethdev::private_copy<ring_port_private> pc;
	/* A port may have no queue of one direction: its array still exists. */
	if (!pc.alloc_data(name, node) || !pc.alloc_queue_arrays(nb_rx_queues, nb_tx_queues, node, name, name) ||
	    !pc.alloc_private(name, node, 0)) {
		ovx_errno = ENOMEM;
		return -1;
	}
	ovx_errno = 0;
	if (!pc.allocate(name)) {
		/* ENOSPC for a full table; the class may say more (EEXIST). */
		int err = ovx_errno != 0 ? ovx_errno : ENOSPC;
		pc.discard();
		ovx_errno = err;
		return -1;
	}

	ring_port_private *p = pc.priv;
	ovx_eth_dev_data *data = pc.copy_shared();
	p->ring_action = action;
	p->max_rx_queues = nb_rx_queues;
	p->max_tx_queues = nb_tx_queues;
	for (unsigned i = 0; i < nb_rx_queues; i++) {
		p->rx_ring_queues[i].rng = rx_queues[i];
		data->rx_queues[i] = &p->rx_ring_queues[i];
	}
	for (unsigned i = 0; i < nb_tx_queues; i++) {
		p->tx_ring_queues[i].rng = tx_queues[i];
		data->tx_queues[i] = &p->tx_ring_queues[i];
	}
	data->nb_rx_queues = uint16_t(nb_rx_queues);
	data->nb_tx_queues = uint16_t(nb_tx_queues);
	data->link = pmd_link;
	data->mac_addrs = &p->port_mac;
	data->numa_node = node;
	return pc.publish(&ops, eth_ring_rx, eth_ring_tx)->data->port_id;
}

/* The port id, or -1. Rings made before a missing one stay (a later attach finds them). */
int eth_dev_ring_create(const char *name, unsigned numa_node, dev_action action)
{
	ovx_ring *rxtx[RING_MAX_QUEUES];
	for (unsigned i = 0; i < RING_MAX_QUEUES; i++) {
		char rng_name[RING_NAME_MAX + 1];
		snprintf(rng_name, sizeof(rng_name), "ETH_RXTX%u_%s", i, name);
		rxtx[i] = action == RING_ACTION_CREATE
				  ? ovx_ring_create(rng_name, RING_SIZE, int(numa_node),
						    OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ)
				  : ovx_ring_lookup(rng_name);
		if (rxtx[i] == nullptr)
			return -1;
	}
	return do_eth_dev_ring_create(name, rxtx, RING_MAX_QUEUES, rxtx, RING_MAX_QUEUES, numa_node,
				      action);
}

/* ---- device arguments ------------------------------------------------ */

/* One "name:node:action" entry appended to the list the field points at. */
bool parse_nodeaction(const char *value, const ovx::kvargs::row &, void *field)
{
	auto *info = *static_cast<node_action_list **>(field);
	if (info->count >= info->total)
		return false;
	char *copy = value != nullptr ? strdup(value) : nullptr;
	if (copy == nullptr) {
		RING_LOG(WARNING, "command line parameter is empty for ring pmd!\n");
		return false;
	}
	auto free_copy = ovx::scope_exit([copy] { free(copy); });
	char *node = strchr(copy, ':');
	if (node == nullptr) {
		RING_LOG(WARNING, "could not parse node value from %s\n", copy);
		return false;
	}
	*node++ = '\0';
	char *action = strchr(node, ':');
	if (action == nullptr) {
		RING_LOG(WARNING, "could not parse action value from %s\n", node);
		return false;
	}
	*action++ = '\0';
	node_action_entry *e = &info->list[info->count];
	if (strcmp(action, ETH_RING_ACTION_ATTACH) == 0)
		e->action = RING_ACTION_ATTACH;
	else if (strcmp(action, ETH_RING_ACTION_CREATE) == 0)
		e->action = RING_ACTION_CREATE;
	else
		return false;

	char *end = nullptr;
	errno = 0;
	long n = strtol(node, &end, 10);
	if (errno != 0 || end == node || *end != '\0') {
		RING_LOG(WARNING, "node value %s is unparseable as a number\n", node);
		return false;
	}
	/* An empty name would make a port whose record reads as free. */
	if (*copy == '\0')
		return false;
	e->node = uint32_t(n);
	snprintf(e->name, sizeof(e->name), "%s", copy);
	info->count++;
	return true;
}

/* Only the address of a record this process is handing over right now. */
bool parse_internal(const char *value, const ovx::kvargs::row &, void *field)
{
	void *addr = nullptr;
	int n = 0;
	if (value == nullptr || sscanf(value, "%p%n", &addr, &n) != 1 || value[n] != '\0')
		return false;
	ring_from_rings_args *found = pending_find(reinterpret_cast<uintptr_t>(addr));
	if (found == nullptr || found->addr != addr)
		return false;
	*static_cast<ring_from_rings_args **>(field) = found;
	return true;
}

/* What the device arguments give: rings handed over by ovx_eth_from_rings(),
 * or a list of ports to create or attach. */
struct ring_args {
	ring_from_rings_args *internal = nullptr;
	node_action_list *actions = nullptr;
};

/* "internal" counts only when given exactly once; then "nodeaction" is not read. */
const ovx::kvargs::row internal_row[] = {
	{ETH_RING_INTERNAL_ARG, parse_internal, 0, 0, offsetof(ring_args, internal), nullptr,
	 ovx::kvargs::occurs::once},
};
const ovx::kvargs::row nodeaction_row[] = {
	{ETH_RING_NUMA_NODE_ACTION_ARG, parse_nodeaction, 0, 0, offsetof(ring_args, actions), nullptr},
};

/* ---- probe and remove ------------------------------------------------ */

void ring_port_free(ovx_eth_dev *eth_dev)
{
	ovx::ethdev::set_link(eth_dev, false);
	ring_port_private *p = ring_priv(eth_dev);
	if (p->ring_action == RING_ACTION_CREATE) {
		/* All rings the port made, even when the port was configured
		 * with fewer queues; the same rings serve transmit. */
		for (unsigned i = 0; i < p->max_rx_queues; i++)
			ovx_ring_free(p->rx_ring_queues[i].rng);
	}
	ovx::ethdev::release_private_copy(eth_dev);
}

int probe_default(ovx_vdev_device *dev, const char *name)
{
	int ret = eth_dev_ring_create(name, ovx_socket_id(), RING_ACTION_CREATE);
	if (ret == -1) {
		RING_LOG(INFO, "Attach to pmd_ring for %s\n", name);
		ret = eth_dev_ring_create(name, ovx_socket_id(), RING_ACTION_ATTACH);
	}
	if (ret < 0)
		return ret;
	ovx_eth_devices[ret].device = &dev->device;
	return 0;
}

int probe_nodeactions(ovx_vdev_device *dev, const char *name, const ovx_kvargs *kvlist)
{
	unsigned n = ovx_kvargs_count(kvlist, ETH_RING_NUMA_NODE_ACTION_ARG);
	/* Without a single entry no port would be made, yet the device would bind. */
	if (n == 0)
		return -EINVAL;
	ring_args a;
	a.actions = static_cast<node_action_list *>(ovx_zmalloc(
		"struct node_action_list", sizeof(node_action_list) + sizeof(node_action_entry) * n, 0));
	if (a.actions == nullptr)
		return -ENOMEM;
	node_action_list *info = a.actions;
	auto free_info = ovx::scope_exit([info] { ovx_free(info); });
	info->total = n;
	if (ovx::kvargs::apply(kvlist, nodeaction_row, &a, {OVX_LOGTYPE_PMD, OVX_LOG_WARNING, "PMD: ", name}) < 0)
		return -EINVAL;
	int ret = 0;
	int made[OVX_KVARGS_MAX];
	unsigned nb_made = 0;
	for (unsigned i = 0; i < info->count; i++) {
		node_action_entry *e = &info->list[i];
		ret = eth_dev_ring_create(e->name, e->node, dev_action(e->action));
		if (ret == -1 && e->action == RING_ACTION_CREATE) {
			RING_LOG(INFO, "Attach to pmd_ring for %s\n", name);
			ret = eth_dev_ring_create(e->name, e->node, RING_ACTION_ATTACH);
		}
		/* Every port made here belongs to the device, so its removal finds them all. */
		if (ret >= 0) {
			ovx_eth_devices[ret].device = &dev->device;
			made[nb_made++] = ret;
		}
	}
	if (ret < 0) {
		/* The device is dropped when its probe fails: so are its ports,
		 * which would otherwise point at it. */
		for (unsigned i = 0; i < nb_made; i++)
			ring_port_free(&ovx_eth_devices[made[i]]);
		return ret;
	}
	return 0;
}

int ovx_pmd_ring_probe(ovx_vdev_device *dev)
{
	if (dev == nullptr)
		return -EINVAL;
	const char *name = ovx_vdev_device_name(dev);
	const char *params = ovx_vdev_device_args(dev);
	RING_LOG(INFO, "Initializing pmd_ring for %s\n", name);

	if (*params == '\0')
		return probe_default(dev, name);

	ovx_kvargs *kvlist = ovx_kvargs_parse(params, valid_arguments);
	if (kvlist == nullptr) {
		RING_LOG(INFO,
			"Ignoring unsupported parameters when creating rings-backed ethernet device\n");
		return probe_default(dev, name);
	}

	auto free_list = ovx::scope_exit([kvlist] { ovx_kvargs_free(kvlist); });
	if (ovx_kvargs_count(kvlist, ETH_RING_INTERNAL_ARG) != 1)
		return probe_nodeactions(dev, name, kvlist);
	ring_args a;
	if (ovx::kvargs::apply(kvlist, internal_row, &a, {OVX_LOGTYPE_PMD, OVX_LOG_ERR, "PMD: ", name}) < 0)
		return -1;
	const ring_from_rings_args *args = a.internal;
	int ret = do_eth_dev_ring_create(name, args->rx_queues, args->nb_rx_queues, args->tx_queues,
					 args->nb_tx_queues, args->numa_node, RING_ACTION_ATTACH);
	if (ret < 0)
		return ret;
	ovx_eth_devices[ret].device = &dev->device;
	return 0;
}

int ovx_pmd_ring_remove(ovx_vdev_device *dev)
{
	const char *name = ovx_vdev_device_name(dev);
	RING_LOG(INFO, "Un-Initializing pmd_ring for %s\n",
		name != nullptr ? name : "");
	if (name == nullptr)
		return -EINVAL;

	unsigned removed = 0;
	for (unsigned port = 0; port < OVX_MAX_ETHPORTS; port++) {
		ovx_eth_dev *eth_dev = &ovx_eth_devices[port];
		if (eth_dev->state != OVX_ETH_DEV_UNUSED && eth_dev->device == &dev->device &&
		    eth_dev->dev_ops == &ops) {
			ring_port_free(eth_dev);
			removed++;
		}
	}
	if (removed == 0) {
		ovx_eth_dev *eth_dev = ovx_eth_dev_allocated(name);
		if (eth_dev == nullptr || eth_dev->dev_ops != &ops)
			return -ENODEV;
		ring_port_free(eth_dev);
	}
	return 0;
}

ovx_vdev_driver pmd_ring_drv = {
	.next = {},
	.driver = {.next = {}, .name = nullptr, .alias = "eth_ring"},
	.probe = ovx_pmd_ring_probe,
	.remove = ovx_pmd_ring_remove,
};

} // namespace

OVX_PMD_REGISTER_VDEV(net_ring, pmd_ring_drv)
OVX_PMD_INFO_PARAMS(net_ring, "nodeaction=name:node:action(ATTACH|CREATE)");

extern "C" {

int ovx_eth_from_rings(const char *name, struct ovx_ring *const rx_queues[], const unsigned nb_rx_queues,
		       struct ovx_ring *const tx_queues[], const unsigned nb_tx_queues,
		       const unsigned numa_node)
{
	if (name == nullptr || (rx_queues == nullptr && nb_rx_queues > 0) ||
	    (tx_queues == nullptr && nb_tx_queues > 0) || nb_rx_queues > RING_MAX_QUEUES ||
	    nb_tx_queues > RING_MAX_QUEUES) {
		ovx_errno = EINVAL;
		return -1;
	}
	ring_from_rings_args args = {
		.rx_queues = rx_queues,
		.nb_rx_queues = nb_rx_queues,
		.tx_queues = tx_queues,
		.nb_tx_queues = nb_tx_queues,
		.numa_node = numa_node,
		.addr = &args,
	};
	char args_str[ARG_TEXT_MAX];
	char ring_name[ARG_TEXT_MAX];
	snprintf(args_str, sizeof(args_str), "%s=%p", ETH_RING_INTERNAL_ARG, static_cast<void *>(&args));
	snprintf(ring_name, sizeof(ring_name), "net_ring_%s", name);

	pending_args pending = {&args, nullptr};
	pending_add(&pending);
	int ret = ovx_vdev_init(ring_name, args_str);
	pending_remove(&pending);
	if (ret != 0) {
		ovx_errno = EINVAL;
		return -1;
	}
	ovx_eth_dev *eth_dev = ovx_eth_dev_allocated(ring_name);
	if (eth_dev == nullptr) {
		ovx_errno = EINVAL;
		return -1;
	}
	return eth_dev->data->port_id;
}

int ovx_eth_from_ring(struct ovx_ring *r)
{
	if (r == nullptr) {
		ovx_errno = EINVAL;
		return -1;
	}
	unsigned node = r->memzone != nullptr ? unsigned(r->memzone->socket_id) : unsigned(-1);
	return ovx_eth_from_rings(r->name, &r, 1, &r, 1, node);
}

} // extern "C"
