/* Configuration, queue and port set-up, links and the start/stop/close cycle. */
#include <errno.h>
#include <string.h>

#include "eventdev_private.h"
#include "ovx_errno.h"
#include "ovx_malloc.h"

using ovx::eventdev::max_queues;
using ovx::eventdev::unlinked;

namespace {

void release_queues_from(struct ovx_eventdev *dev, unsigned from)
{
	struct ovx_eventdev_data *d = dev->data;
	if (dev->dev_ops->queue_release != nullptr) {
		for (unsigned i = from; i < d->nb_queues; i++)
			dev->dev_ops->queue_release(dev, uint8_t(i));
	}
}

void release_ports_from(struct ovx_eventdev *dev, unsigned from)
{
	struct ovx_eventdev_data *d = dev->data;
	for (unsigned i = from; i < d->nb_ports; i++) {
		if (d->ports[i] != nullptr && dev->dev_ops->port_release != nullptr)
			dev->dev_ops->port_release(d->ports[i]);
		d->ports[i] = nullptr;
	}
}

void fill_unlinked(uint16_t *map, unsigned from_port, unsigned to_port)
{
	for (unsigned i = from_port * max_queues; i < to_port * max_queues; i++)
		map[i] = unlinked;
}

int queue_config(struct ovx_eventdev *dev, uint8_t nb_queues)
{
	struct ovx_eventdev_data *d = dev->data;
	const uint8_t old = d->nb_queues;

	if (d->queues_cfg == nullptr && nb_queues != 0) {
		d->queues_cfg = static_cast<struct ovx_event_queue_conf *>(
			ovx_zmalloc_socket("eventdev->data->queues_cfg", sizeof(d->queues_cfg[0]) * nb_queues,
					   OVX_CACHE_LINE_SIZE, d->socket_id));
		if (d->queues_cfg == nullptr) {
			d->nb_queues = 0;
			EVENTDEV_LOG("failed to get mem for queue cfg,nb_queues %u\n", unsigned(nb_queues));
			return -ENOMEM;
		}
	} else if (d->queues_cfg != nullptr && nb_queues != 0) {
		if (dev->dev_ops->queue_release == nullptr)
			return -ENOTSUP;
		release_queues_from(dev, nb_queues);
		void *q = ovx_realloc(d->queues_cfg, sizeof(d->queues_cfg[0]) * nb_queues, OVX_CACHE_LINE_SIZE);
		if (q == nullptr) {
			EVENTDEV_LOG("failed to realloc queue cfg memory, nb_queues %u\n", unsigned(nb_queues));
			return -ENOMEM;
		}
		d->queues_cfg = static_cast<struct ovx_event_queue_conf *>(q);
		if (nb_queues > old)
			memset(&d->queues_cfg[old], 0, sizeof(d->queues_cfg[0]) * (nb_queues - old));
	} else if (d->queues_cfg != nullptr) {
		release_queues_from(dev, 0);
	}
	d->nb_queues = nb_queues;
	return 0;
}

template <class T> T *grow(T *old, size_t n, const char *type, int socket, bool *failed)
{
	void *p = old == nullptr ? ovx_zmalloc_socket(type, sizeof(T) * n, OVX_CACHE_LINE_SIZE, socket)
				 : ovx_realloc(old, sizeof(T) * n, OVX_CACHE_LINE_SIZE);
	*failed = p == nullptr;
	return p == nullptr ? old : static_cast<T *>(p);
}

int port_config(struct ovx_eventdev *dev, uint8_t nb_ports)
{
	struct ovx_eventdev_data *d = dev->data;
	const uint8_t old = d->nb_ports;
	const bool first = d->ports == nullptr;
	bool failed;

	if (!first && dev->dev_ops->port_release == nullptr)
		return -ENOTSUP;
	if (!first)
		release_ports_from(dev, nb_ports);
	if (nb_ports == 0) {
		d->nb_ports = 0;
		return 0;
	}
	/* Each array is stored as soon as it is (re)allocated, so a failure
	 * leaves every array reachable and a later configure can retry. */
	d->ports = grow(d->ports, nb_ports, "eventdev->data->ports", d->socket_id, &failed);
	if (failed) {
		d->nb_ports = 0;
		if (first)
			EVENTDEV_LOG("failed to get mem for port meta data,nb_ports %u\n", unsigned(nb_ports));
		else
			EVENTDEV_LOG("failed to realloc port meta data, nb_ports %u\n", unsigned(nb_ports));
		return -ENOMEM;
	}
	d->ports_cfg = grow(d->ports_cfg, nb_ports, "eventdev->ports_cfg", d->socket_id, &failed);
	if (failed) {
		d->nb_ports = 0;
		if (first)
			EVENTDEV_LOG("failed to get mem for port cfg,nb_ports %u\n", unsigned(nb_ports));
		else
			EVENTDEV_LOG("failed to realloc port cfg mem, nb_ports %u\n", unsigned(nb_ports));
		return -ENOMEM;
	}
	d->links_map = grow(d->links_map, size_t(nb_ports) * max_queues, "eventdev->links_map", d->socket_id,
			    &failed);
	if (failed) {
		d->nb_ports = 0;
		if (first)
			EVENTDEV_LOG("failed to get mem for port_map area,nb_ports %u\n", unsigned(nb_ports));
		else
			EVENTDEV_LOG("failed to realloc mem for port_map,nb_ports %u\n", unsigned(nb_ports));
		return -ENOMEM;
	}
	const unsigned keep = first ? 0 : old;
	if (nb_ports > keep) {
		memset(&d->ports[keep], 0, sizeof(d->ports[0]) * (nb_ports - keep));
		memset(&d->ports_cfg[keep], 0, sizeof(d->ports_cfg[0]) * (nb_ports - keep));
		fill_unlinked(d->links_map, keep, nb_ports);
	}
	d->nb_ports = nb_ports;
	return 0;
}

/* Steps 3 to 9 of configure: the configuration against the driver's limits. */
int check_config(uint8_t dev_id, const struct ovx_event_dev_config *c, const struct ovx_event_dev_info &info)
{
	const int id = dev_id;
	if (!(c->event_dev_cfg & OVX_EVENT_DEV_CFG_PER_DEQUEUE_TIMEOUT) && c->dequeue_timeout_ns != 0 &&
	    (c->dequeue_timeout_ns < info.min_dequeue_timeout_ns ||
	     c->dequeue_timeout_ns > info.max_dequeue_timeout_ns)) {
		EVENTDEV_LOG("dev%d invalid dequeue_timeout_ns=%d min_dequeue_timeout_ns=%d max_dequeue_timeout_ns=%d\n",
			     id, int(c->dequeue_timeout_ns), int(info.min_dequeue_timeout_ns),
			     int(info.max_dequeue_timeout_ns));
		return -EINVAL;
	}
	if (c->nb_events_limit > info.max_num_events) {
		EVENTDEV_LOG("dev%d nb_events_limit=%d > max_num_events=%d\n", id, int(c->nb_events_limit),
			     int(info.max_num_events));
		return -EINVAL;
	}
	if (c->nb_event_queues == 0) {
		EVENTDEV_LOG("dev%d nb_event_queues cannot be zero\n", id);
		return -EINVAL;
	}
	if (c->nb_event_queues > info.max_event_queues) {
		EVENTDEV_LOG("%d nb_event_queues=%d > max_event_queues=%d\n", id, int(c->nb_event_queues),
			     int(info.max_event_queues));
		return -EINVAL;
	}
	/* A link-map row has 64 entries, whatever the driver reports. */
	if (c->nb_event_queues > max_queues) {
		EVENTDEV_LOG("%d nb_event_queues=%d > max_event_queues=%d\n", id, int(c->nb_event_queues),
			     int(max_queues));
		return -EINVAL;
	}
	if (c->nb_event_ports == 0) {
		EVENTDEV_LOG("dev%d nb_event_ports cannot be zero\n", id);
		return -EINVAL;
	}
	if (c->nb_event_ports > info.max_event_ports) {
		EVENTDEV_LOG("id%d nb_event_ports=%d > max_event_ports= %d\n", id, int(c->nb_event_ports),
			     int(info.max_event_ports));
		return -EINVAL;
	}
	if (c->nb_event_queue_flows == 0) {
		EVENTDEV_LOG("dev%d nb_flows cannot be zero\n", id);
		return -EINVAL;
	}
	if (c->nb_event_queue_flows > info.max_event_queue_flows) {
		EVENTDEV_LOG("dev%d nb_flows=%x > max_flows=%x\n", id, c->nb_event_queue_flows,
			     info.max_event_queue_flows);
		return -EINVAL;
	}
	const bool burst = info.event_dev_cap & OVX_EVENT_DEV_CAP_BURST_MODE;
	if (c->nb_event_port_dequeue_depth == 0) {
		EVENTDEV_LOG("dev%d nb_dequeue_depth cannot be zero\n", id);
		return -EINVAL;
	}
	if (burst && c->nb_event_port_dequeue_depth > info.max_event_port_dequeue_depth) {
		EVENTDEV_LOG("dev%d nb_dq_depth=%d > max_dq_depth=%d\n", id, int(c->nb_event_port_dequeue_depth),
			     int(info.max_event_port_dequeue_depth));
		return -EINVAL;
	}
	if (c->nb_event_port_enqueue_depth == 0) {
		EVENTDEV_LOG("dev%d nb_enqueue_depth cannot be zero\n", id);
		return -EINVAL;
	}
	if (burst && c->nb_event_port_enqueue_depth > info.max_event_port_enqueue_depth) {
		EVENTDEV_LOG("dev%d nb_enq_depth=%d > max_enq_depth=%d\n", id, int(c->nb_event_port_enqueue_depth),
			     int(info.max_event_port_enqueue_depth));
		return -EINVAL;
	}
	return 0;
}

/* The port's link list: the caller's, or every configured queue. */
struct link_list {
	uint8_t all[OVX_EVENT_MAX_QUEUES_PER_DEV];
	const uint8_t *queues;
	uint16_t n;
};

bool resolve_queues(const struct ovx_eventdev_data *d, const uint8_t *queues, uint16_t n, link_list *l)
{
	if (queues == nullptr) {
		for (unsigned i = 0; i < d->nb_queues; i++)
			l->all[i] = uint8_t(i);
		l->queues = l->all;
		l->n = d->nb_queues;
		return true;
	}
	l->queues = queues;
	l->n = n;
	for (unsigned i = 0; i < n; i++) {
		if (queues[i] >= d->nb_queues)
			return false;
	}
	return true;
}

/*
 * Link (or unlink) a port to the listed queues and record what the driver
 * did in the port's link-map row. A refusal answers 0 with ovx_errno set.
 */
int change_links(uint8_t dev_id, uint8_t port_id, const uint8_t *queues, const uint8_t *priorities, uint16_t n,
		 bool link)
{
	if (!ovx_event_pmd_is_valid_dev(dev_id)) {
		EVENTDEV_LOG("Invalid dev_id=%d\n\n", int(dev_id));
		ovx_errno = -EINVAL;
		return 0;
	}
	struct ovx_eventdev *dev = &ovx_eventdevs[dev_id];
	struct ovx_eventdev_data *d = dev->data;
	if (dev->dev_ops == nullptr || (link ? dev->dev_ops->port_link == nullptr : dev->dev_ops->port_unlink == nullptr)) {
		ovx_errno = -ENOTSUP;
		return 0;
	}
	if (port_id >= d->nb_ports) {
		EVENTDEV_LOG("Invalid port_id=%u\n", unsigned(port_id));
		ovx_errno = -EINVAL;
		return 0;
	}
	/* A port whose set-up failed has no object for the driver to
	 * change. */
	if (d->ports[port_id] == nullptr) {
		EVENTDEV_LOG("dev%d port%u is not set up\n", int(dev_id), unsigned(port_id));
		ovx_errno = -EINVAL;
		return 0;
	}
	link_list l;
	if (!resolve_queues(d, queues, n, &l)) {
		ovx_errno = -EINVAL;
		return 0;
	}
	uint8_t normal[OVX_EVENT_MAX_QUEUES_PER_DEV];
	if (link && priorities == nullptr) {
		if (l.n > OVX_EVENT_MAX_QUEUES_PER_DEV) {
			ovx_errno = -EINVAL;
			return 0;
		}
		memset(normal, OVX_EVENT_DEV_PRIORITY_NORMAL, sizeof(normal));
		priorities = normal;
	}
	void *port = d->ports[port_id];
	int ret = link ? dev->dev_ops->port_link(dev, port, l.queues, priorities, l.n)
		       : dev->dev_ops->port_unlink(dev, port, const_cast<uint8_t *>(l.queues), l.n);
	if (ret <= 0)
		return ret;
	/* The map takes only links the caller asked for, whatever the driver claims. */
	const unsigned done = unsigned(ret) < l.n ? unsigned(ret) : l.n;
	uint16_t *row = &d->links_map[unsigned(port_id) * max_queues];
	for (unsigned i = 0; i < done; i++)
		row[l.queues[i]] = link ? priorities[i] : unlinked;
	return int(done);
}

} // namespace

extern "C" {

int ovx_event_dev_configure(uint8_t dev_id, const struct ovx_event_dev_config *dev_conf)
{
	EVENTDEV_VALID_OR_RET(dev_id, -EINVAL);
	struct ovx_eventdev *dev = &ovx_eventdevs[dev_id];
	struct ovx_eventdev_data *d = dev->data;
	if (dev->dev_ops == nullptr || dev->dev_ops->dev_info_get == nullptr || dev->dev_ops->dev_configure == nullptr)
		return -ENOTSUP;
	if (d->dev_started) {
		EVENTDEV_LOG("device %d must be stopped to allow configuration\n", int(dev_id));
		return -EBUSY;
	}
	if (dev_conf == nullptr)
		return -EINVAL;
	struct ovx_event_dev_info info = {};
	dev->dev_ops->dev_info_get(dev, &info);
	int ret = check_config(dev_id, dev_conf, info);
	if (ret < 0)
		return ret;

	d->dev_conf = *dev_conf;
	ret = queue_config(dev, dev_conf->nb_event_queues);
	if (ret < 0) {
		EVENTDEV_LOG("dev%d ovx_event_dev_queue_config = %d\n", int(dev_id), ret);
		return ret;
	}
	ret = port_config(dev, dev_conf->nb_event_ports);
	if (ret < 0) {
		queue_config(dev, 0);
		EVENTDEV_LOG("dev%d ovx_event_dev_port_config = %d\n", int(dev_id), ret);
		return ret;
	}
	ret = dev->dev_ops->dev_configure(dev);
	if (ret != 0) {
		EVENTDEV_LOG("dev%d dev_configure = %d\n", int(dev_id), ret);
		queue_config(dev, 0);
		release_ports_from(dev, 0);
		d->nb_ports = 0;
	}
	d->event_dev_cap = info.event_dev_cap;
	return ret;
}

int ovx_event_queue_default_conf_get(uint8_t dev_id, uint8_t queue_id, struct ovx_event_queue_conf *queue_conf)
{
	EVENTDEV_VALID_OR_RET(dev_id, -EINVAL);
	struct ovx_eventdev *dev = &ovx_eventdevs[dev_id];
	if (queue_conf == nullptr)
		return -EINVAL;
	if (queue_id >= max_queues || queue_id >= dev->data->nb_queues) {
		EVENTDEV_LOG("Invalid queue_id=%u\n", unsigned(queue_id));
		return -EINVAL;
	}
	if (dev->dev_ops == nullptr || dev->dev_ops->queue_def_conf == nullptr)
		return -ENOTSUP;
	memset(queue_conf, 0, sizeof(*queue_conf));
	dev->dev_ops->queue_def_conf(dev, queue_id, queue_conf);
	return 0;
}

int ovx_event_queue_setup(uint8_t dev_id, uint8_t queue_id, const struct ovx_event_queue_conf *queue_conf)
{
	EVENTDEV_VALID_OR_RET(dev_id, -EINVAL);
	struct ovx_eventdev *dev = &ovx_eventdevs[dev_id];
	struct ovx_eventdev_data *d = dev->data;
	if (queue_id >= max_queues || queue_id >= d->nb_queues) {
		EVENTDEV_LOG("Invalid queue_id=%u\n", unsigned(queue_id));
		return -EINVAL;
	}
	if (queue_conf != nullptr && !(queue_conf->event_queue_cfg & OVX_EVENT_QUEUE_CFG_SINGLE_LINK)) {
		const bool all = queue_conf->event_queue_cfg & OVX_EVENT_QUEUE_CFG_ALL_TYPES;
		const uint32_t flows = d->dev_conf.nb_event_queue_flows;
		if ((all || queue_conf->schedule_type == OVX_SCHED_TYPE_ATOMIC) &&
		    (queue_conf->nb_atomic_flows == 0 || queue_conf->nb_atomic_flows > flows)) {
			EVENTDEV_LOG("dev%d queue%d Invalid nb_atomic_flows=%d max_flows=%d\n", int(dev_id),
				     int(queue_id), int(queue_conf->nb_atomic_flows), int(flows));
			return -EINVAL;
		}
		if ((all || queue_conf->schedule_type == OVX_SCHED_TYPE_ORDERED) &&
		    (queue_conf->nb_atomic_order_sequences == 0 || queue_conf->nb_atomic_order_sequences > flows)) {
			EVENTDEV_LOG("dev%d queue%d Invalid nb_atomic_order_seq=%d max_flows=%d\n", int(dev_id),
				     int(queue_id), int(queue_conf->nb_atomic_order_sequences), int(flows));
			return -EINVAL;
		}
	}
	if (d->dev_started) {
		EVENTDEV_LOG("device %d must be stopped to allow queue setup\n", int(dev_id));
		return -EBUSY;
	}
	if (dev->dev_ops == nullptr || dev->dev_ops->queue_setup == nullptr)
		return -ENOTSUP;
	struct ovx_event_queue_conf def = {};
	if (queue_conf == nullptr) {
		if (dev->dev_ops->queue_def_conf == nullptr)
			return -ENOTSUP;
		dev->dev_ops->queue_def_conf(dev, queue_id, &def);
		queue_conf = &def;
	}
	d->queues_cfg[queue_id] = *queue_conf;
	return dev->dev_ops->queue_setup(dev, queue_id, queue_conf);
}

int ovx_event_port_default_conf_get(uint8_t dev_id, uint8_t port_id, struct ovx_event_port_conf *port_conf)
{
	EVENTDEV_VALID_OR_RET(dev_id, -EINVAL);
	struct ovx_eventdev *dev = &ovx_eventdevs[dev_id];
	if (port_conf == nullptr)
		return -EINVAL;
	if (port_id >= dev->data->nb_ports) {
		EVENTDEV_LOG("Invalid port_id=%u\n", unsigned(port_id));
		return -EINVAL;
	}
	if (dev->dev_ops == nullptr || dev->dev_ops->port_def_conf == nullptr)
		return -ENOTSUP;
	memset(port_conf, 0, sizeof(*port_conf));
	dev->dev_ops->port_def_conf(dev, port_id, port_conf);
	return 0;
}

int ovx_event_port_setup(uint8_t dev_id, uint8_t port_id, const struct ovx_event_port_conf *port_conf)
{
	EVENTDEV_VALID_OR_RET(dev_id, -EINVAL);
	struct ovx_eventdev *dev = &ovx_eventdevs[dev_id];
	struct ovx_eventdev_data *d = dev->data;
	if (port_id >= d->nb_ports) {
		EVENTDEV_LOG("Invalid port_id=%u\n", unsigned(port_id));
		return -EINVAL;
	}
	if (port_conf != nullptr) {
		const struct ovx_event_dev_config &c = d->dev_conf;
		if (port_conf->new_event_threshold <= 0 || port_conf->new_event_threshold > c.nb_events_limit) {
			EVENTDEV_LOG("dev%d port%d Invalid event_threshold=%d nb_events_limit=%d\n", int(dev_id),
				     int(port_id), int(port_conf->new_event_threshold), int(c.nb_events_limit));
			return -EINVAL;
		}
		if (port_conf->dequeue_depth == 0 || port_conf->dequeue_depth > c.nb_event_port_dequeue_depth) {
			EVENTDEV_LOG("dev%d port%d Invalid dequeue depth=%d max_dequeue_depth=%d\n", int(dev_id),
				     int(port_id), int(port_conf->dequeue_depth), int(c.nb_event_port_dequeue_depth));
			return -EINVAL;
		}
		if (port_conf->enqueue_depth == 0 || port_conf->enqueue_depth > c.nb_event_port_enqueue_depth) {
			EVENTDEV_LOG("dev%d port%d Invalid enqueue depth=%d max_enqueue_depth=%d\n", int(dev_id),
				     int(port_id), int(port_conf->enqueue_depth), int(c.nb_event_port_enqueue_depth));
			return -EINVAL;
		}
	}
	if (d->dev_started) {
		EVENTDEV_LOG("device %d must be stopped to allow port setup\n", int(dev_id));
		return -EBUSY;
	}
	if (dev->dev_ops == nullptr || dev->dev_ops->port_setup == nullptr)
		return -ENOTSUP;
	struct ovx_event_port_conf def = {};
	if (port_conf == nullptr) {
		if (dev->dev_ops->port_def_conf == nullptr)
			return -ENOTSUP;
		dev->dev_ops->port_def_conf(dev, port_id, &def);
		port_conf = &def;
	}
	d->ports_cfg[port_id] = *port_conf;
	int ret = dev->dev_ops->port_setup(dev, port_id, port_conf);
	if (ret < 0)
		return ret;
	/* A port starts linked to no queue, whatever its previous object had. */
	ret = ovx_event_port_unlink(dev_id, port_id, nullptr, 0);
	return ret < 0 ? ret : 0;
}

int ovx_event_port_link(uint8_t dev_id, uint8_t port_id, const uint8_t queues[], const uint8_t priorities[],
			uint16_t nb_links)
{
	return change_links(dev_id, port_id, queues, priorities, nb_links, true);
}

int ovx_event_port_unlink(uint8_t dev_id, uint8_t port_id, uint8_t queues[], uint16_t nb_unlinks)
{
	return change_links(dev_id, port_id, queues, nullptr, nb_unlinks, false);
}

int ovx_event_dev_start(uint8_t dev_id)
{
	EVENTDEV_VALID_OR_RET(dev_id, -EINVAL);
	struct ovx_eventdev *dev = &ovx_eventdevs[dev_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->dev_start == nullptr)
		return -ENOTSUP;
	if (dev->data->dev_started) {
		EVENTDEV_LOG("Device with dev_id=%ualready started\n", unsigned(dev_id));
		return 0;
	}
	int ret = dev->dev_ops->dev_start(dev);
	if (ret == 0)
		dev->data->dev_started = 1;
	return ret;
}

void ovx_event_dev_stop(uint8_t dev_id)
{
	EVENTDEV_VALID_OR_RET(dev_id, );
	struct ovx_eventdev *dev = &ovx_eventdevs[dev_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->dev_stop == nullptr)
		return;
	if (!dev->data->dev_started) {
		EVENTDEV_LOG("Device with dev_id=%ualready stopped\n", unsigned(dev_id));
		return;
	}
	dev->data->dev_started = 0;
	dev->dev_ops->dev_stop(dev);
}

int ovx_event_dev_close(uint8_t dev_id)
{
	EVENTDEV_VALID_OR_RET(dev_id, -EINVAL);
	struct ovx_eventdev *dev = &ovx_eventdevs[dev_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->dev_close == nullptr)
		return -ENOTSUP;
	if (dev->data->dev_started) {
		EVENTDEV_LOG("Device %u must be stopped before closing\n", unsigned(dev_id));
		return -EBUSY;
	}
	return dev->dev_ops->dev_close(dev);
}

} // extern "C"
