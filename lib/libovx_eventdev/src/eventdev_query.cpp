/* Information, attributes, links, statistics and adapter capabilities. */
#include <errno.h>
#include <string.h>

#include "eventdev_private.h"
#include "ovx_cryptodev.h"
#include "ovx_cryptodev_pmd.h"
#include "ovx_errno.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_core.h"

using ovx::eventdev::max_queues;
using ovx::eventdev::unlinked;

extern "C" {

// Answers questions about an event device and forwards some to its driver. Each function validates
// the device id, then either reads the shared data block behind ovx_eventdevs or calls through the
// driver's dev_ops table. A driver operation that is absent gives -ENOTSUP, except in the two
// capability queries, which report no capabilities and succeed. Nothing is cached here, so answers
// follow the current configuration.
int ovx_event_dev_socket_id(uint8_t dev_id)
{
	EVENTDEV_VALID_OR_RET(dev_id, -EINVAL);
	return ovx_eventdevs[dev_id].data->socket_id;
}

int ovx_event_dev_info_get(uint8_t dev_id, struct ovx_event_dev_info *dev_info)
{
	EVENTDEV_VALID_OR_RET(dev_id, -EINVAL);
	struct ovx_eventdev *dev = &ovx_eventdevs[dev_id];
	if (dev_info == nullptr)
		return -EINVAL;
	// Cleared before the driver is looked up, so a device without the operation returns -ENOTSUP
	// with a zeroed structure, and fields a driver does not fill read as 0.
	memset(dev_info, 0, sizeof(*dev_info));
	if (dev->dev_ops == nullptr || dev->dev_ops->dev_info_get == nullptr)
		return -ENOTSUP;
	dev->dev_ops->dev_info_get(dev, dev_info);
	// Set after the driver's call, which may overwrite the whole structure. The timeout reported
	// is the configured one, not the driver's own value.
	dev_info->dequeue_timeout_ns = dev->data->dev_conf.dequeue_timeout_ns;
	dev_info->dev = dev->dev;
	return 0;
}

int ovx_event_eth_rx_adapter_caps_get(uint8_t dev_id, uint8_t eth_port_id, uint32_t *caps)
{
	EVENTDEV_VALID_OR_RET(dev_id, -EINVAL);
	// The port is checked before it indexes ovx_eth_devices below.
	if (!ovx_eth_dev_is_valid_port(eth_port_id) || caps == nullptr)
		return -EINVAL;
	struct ovx_eventdev *dev = &ovx_eventdevs[dev_id];
	*caps = 0;
	// A driver that lacks the query is not an error: the caller gets 0 with *caps already 0 and
	// must look at the bits, not the return value, to learn what is supported.
	if (dev->dev_ops == nullptr || dev->dev_ops->eth_rx_adapter_caps_get == nullptr)
		return 0;
	return dev->dev_ops->eth_rx_adapter_caps_get(dev, &ovx_eth_devices[eth_port_id], caps);
}

int ovx_event_crypto_adapter_caps_get(uint8_t dev_id, uint8_t cdev_id, uint32_t *caps)
{
	EVENTDEV_VALID_OR_RET(dev_id, -EINVAL);
	if (!ovx_cryptodev_pmd_is_valid_dev(cdev_id)) {
		// Logged directly because EVENTDEV_LOG would add the event device's log type and prefix,
		// while this refusal concerns the crypto device. __func__ still names this function.
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_CRYPTODEV, "CRYPTODEV: %s() line %u: Invalid cdev_id=%u\n", __func__,
			unsigned(__LINE__), unsigned(cdev_id));
		return -EINVAL;
	}
	if (caps == nullptr)
		return -EINVAL;
	struct ovx_eventdev *dev = &ovx_eventdevs[dev_id];
	*caps = 0;
	if (dev->dev_ops == nullptr || dev->dev_ops->crypto_adapter_caps_get == nullptr)
		return 0;
	return dev->dev_ops->crypto_adapter_caps_get(dev, &ovx_cryptodevs[cdev_id], caps);
}

int ovx_event_dev_attr_get(uint8_t dev_id, uint32_t attr_id, uint32_t *attr_value)
{
	// Checked ahead of the device id, so a null pointer is refused without a log line even when
	// the id is bad too.
	if (attr_value == nullptr)
		return -EINVAL;
	EVENTDEV_VALID_OR_RET(dev_id, -EINVAL);
	const struct ovx_eventdev_data *d = ovx_eventdevs[dev_id].data;
	switch (attr_id) {
	case OVX_EVENT_DEV_ATTR_PORT_COUNT:
		*attr_value = d->nb_ports;
		return 0;
	case OVX_EVENT_DEV_ATTR_QUEUE_COUNT:
		*attr_value = d->nb_queues;
		return 0;
	case OVX_EVENT_DEV_ATTR_STARTED:
		*attr_value = d->dev_started;
		return 0;
	// An unknown attribute leaves *attr_value as the caller had it.
	default:
		return -EINVAL;
	}
}

int ovx_event_port_attr_get(uint8_t dev_id, uint8_t port_id, uint32_t attr_id, uint32_t *attr_value)
{
	if (attr_value == nullptr)
		return -EINVAL;
	EVENTDEV_VALID_OR_RET(dev_id, -EINVAL);
	const struct ovx_eventdev_data *d = ovx_eventdevs[dev_id].data;
	// A device without ports has nb_ports 0 and refuses every id here, so ports_cfg, which is null
	// once the arrays are freed, is not indexed.
	if (port_id >= d->nb_ports) {
		EVENTDEV_LOG("Invalid port_id=%u\n", unsigned(port_id));
		return -EINVAL;
	}
	// Values come from the stored port configuration; the driver is not asked.
	const struct ovx_event_port_conf &c = d->ports_cfg[port_id];
	switch (attr_id) {
	case OVX_EVENT_PORT_ATTR_ENQ_DEPTH:
		*attr_value = c.enqueue_depth;
		return 0;
	case OVX_EVENT_PORT_ATTR_DEQ_DEPTH:
		*attr_value = c.dequeue_depth;
		return 0;
	case OVX_EVENT_PORT_ATTR_NEW_EVENT_THRESHOLD:
		*attr_value = uint32_t(c.new_event_threshold);
		return 0;
	default:
		return -EINVAL;
	}
}

int ovx_event_queue_attr_get(uint8_t dev_id, uint8_t queue_id, uint32_t attr_id, uint32_t *attr_value)
{
	if (attr_value == nullptr)
		return -EINVAL;
	EVENTDEV_VALID_OR_RET(dev_id, -EINVAL);
	const struct ovx_eventdev_data *d = ovx_eventdevs[dev_id].data;
	// Bounded by the fixed maximum as well as by the configured count, before queues_cfg is
	// indexed.
	if (queue_id >= max_queues || queue_id >= d->nb_queues) {
		EVENTDEV_LOG("Invalid queue_id=%u\n", unsigned(queue_id));
		return -EINVAL;
	}
	const struct ovx_event_queue_conf &c = d->queues_cfg[queue_id];
	switch (attr_id) {
	// Without the queue QoS capability the stored priority has no effect to report, so the caller
	// sees the normal priority whatever was configured.
	case OVX_EVENT_QUEUE_ATTR_PRIORITY:
		*attr_value = (d->event_dev_cap & OVX_EVENT_DEV_CAP_QUEUE_QOS) ? c.priority
									      : OVX_EVENT_DEV_PRIORITY_NORMAL;
		return 0;
	case OVX_EVENT_QUEUE_ATTR_NB_ATOMIC_FLOWS:
		*attr_value = c.nb_atomic_flows;
		return 0;
	case OVX_EVENT_QUEUE_ATTR_NB_ATOMIC_ORDER_SEQUENCES:
		*attr_value = c.nb_atomic_order_sequences;
		return 0;
	case OVX_EVENT_QUEUE_ATTR_EVENT_QUEUE_CFG:
		*attr_value = c.event_queue_cfg;
		return 0;
	case OVX_EVENT_QUEUE_ATTR_SCHEDULE_TYPE:
		// A queue that takes all schedule types has no single type to return. It gives -EOVERFLOW
		// and leaves *attr_value alone.
		if (c.event_queue_cfg & OVX_EVENT_QUEUE_CFG_ALL_TYPES)
			return -EOVERFLOW;
		*attr_value = c.schedule_type;
		return 0;
	default:
		return -EINVAL;
	}
}

// Returns the number of linked queues and fills both arrays in step, in rising queue order. No
// array size is passed, so each needs room for up to nb_queues entries.
int ovx_event_port_links_get(uint8_t dev_id, uint8_t port_id, uint8_t queues[], uint8_t priorities[])
{
	EVENTDEV_VALID_OR_RET(dev_id, -EINVAL);
	const struct ovx_eventdev_data *d = ovx_eventdevs[dev_id].data;
	if (port_id >= d->nb_ports) {
		EVENTDEV_LOG("Invalid port_id=%u\n", unsigned(port_id));
		return -EINVAL;
	}
	if (queues == nullptr || priorities == nullptr)
		return -EINVAL;
	// The map holds one row per port, and rows are max_queues wide however few queues are
	// configured: port 2 starts at entry 2 * max_queues. Striding by nb_queues would read another
	// port's links.
	const uint16_t *row = &d->links_map[unsigned(port_id) * max_queues];
	int count = 0;
	for (unsigned q = 0; q < d->nb_queues; q++) {
		// An entry is either the unlinked marker or the link's priority. With four queues, of
		// which 1 and 3 are linked at priorities 0 and 128, queues becomes {1, 3}, priorities {0,
		// 128} and the result is 2.
		if (row[q] != unlinked) {
			queues[count] = uint8_t(q);
			priorities[count] = uint8_t(row[q]);
			count++;
		}
	}
	return count;
}

int ovx_event_dequeue_timeout_ticks(uint8_t dev_id, uint64_t ns, uint64_t *timeout_ticks)
{
	EVENTDEV_VALID_OR_RET(dev_id, -EINVAL);
	struct ovx_eventdev *dev = &ovx_eventdevs[dev_id];
	// Tested before the output pointer, so a null timeout_ticks on a driver without the conversion
	// gives -ENOTSUP, not -EINVAL.
	if (dev->dev_ops == nullptr || dev->dev_ops->timeout_ticks == nullptr)
		return -ENOTSUP;
	if (timeout_ticks == nullptr)
		return -EINVAL;
	return dev->dev_ops->timeout_ticks(dev, ns, timeout_ticks);
}

int ovx_event_dev_service_id_get(uint8_t dev_id, uint32_t *service_id)
{
	EVENTDEV_VALID_OR_RET(dev_id, -EINVAL);
	if (service_id == nullptr)
		return -EINVAL;
	const struct ovx_eventdev_data *d = ovx_eventdevs[dev_id].data;
	// -ESRCH tells a valid device without a service apart from a bad argument; *service_id is then
	// not written.
	if (!d->service_inited)
		return -ESRCH;
	*service_id = d->service_id;
	return 0;
}

int ovx_event_dev_dump(uint8_t dev_id, FILE *f)
{
	EVENTDEV_VALID_OR_RET(dev_id, -EINVAL);
	struct ovx_eventdev *dev = &ovx_eventdevs[dev_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->dump == nullptr)
		return -ENOTSUP;
	dev->dev_ops->dump(dev, f);
	return 0;
}

// Doubles as a size query. A null xstats_names, or a size below the number of statistics, returns
// the needed count and writes no names, so the caller must compare the result with size before
// using the array.
int ovx_event_dev_xstats_names_get(uint8_t dev_id, enum ovx_event_dev_xstats_mode mode, uint8_t queue_port_id,
				   struct ovx_event_dev_xstats_name *xstats_names, unsigned int *ids,
				   unsigned int size)
{
	EVENTDEV_VALID_OR_RET(dev_id, -ENODEV);
	struct ovx_eventdev *dev = &ovx_eventdevs[dev_id];
	const bool has = dev->dev_ops != nullptr && dev->dev_ops->xstats_get_names != nullptr;
	// The null arrays and zero size ask the driver for its count only. With 10 statistics and a
	// size of 4, the next check returns 10 and the second driver call is not made.
	int cnt = has ? dev->dev_ops->xstats_get_names(dev, mode, queue_port_id, nullptr, nullptr, 0) : 0;
	if (cnt < 0 || xstats_names == nullptr || int(size) < cnt)
		return cnt;
	// Asking for the count from a driver without names has already returned 0 above; only a caller
	// that passed an array gets -ENOTSUP.
	if (!has)
		return -ENOTSUP;
	return dev->dev_ops->xstats_get_names(dev, mode, queue_port_id, xstats_names, ids, size);
}

int ovx_event_dev_xstats_get(uint8_t dev_id, enum ovx_event_dev_xstats_mode mode, uint8_t queue_port_id,
			     const unsigned int ids[], uint64_t values[], unsigned int n)
{
	EVENTDEV_VALID_OR_RET(dev_id, -ENODEV);
	struct ovx_eventdev *dev = &ovx_eventdevs[dev_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->xstats_get == nullptr)
		return -ENOTSUP;
	return dev->dev_ops->xstats_get(dev, mode, queue_port_id, ids, values, n);
}

uint64_t ovx_event_dev_xstats_by_name_get(uint8_t dev_id, const char *name, unsigned int *id)
{
	// The result is an unsigned value, so a bad device id yields 0 rather than an error code, and
	// id is not written.
	EVENTDEV_VALID_OR_RET(dev_id, 0);
	struct ovx_eventdev *dev = &ovx_eventdevs[dev_id];
	unsigned int temp = unsigned(-1);
	// The driver is given a writable id even if the caller wants none. It starts as unsigned(-1),
	// which stays in place when the driver does not set it.
	if (id == nullptr)
		id = &temp;
	*id = unsigned(-1);
	// The negative code is carried in the unsigned result: the caller sees 2^64 minus ENOTSUP.
	if (dev->dev_ops == nullptr || dev->dev_ops->xstats_get_by_name == nullptr)
		return uint64_t(int64_t(-ENOTSUP));
	return dev->dev_ops->xstats_get_by_name(dev, name, id);
}

int ovx_event_dev_xstats_reset(uint8_t dev_id, enum ovx_event_dev_xstats_mode mode, int16_t queue_port_id,
			       const uint32_t ids[], uint32_t nb_ids)
{
	EVENTDEV_VALID_OR_RET(dev_id, -EINVAL);
	struct ovx_eventdev *dev = &ovx_eventdevs[dev_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->xstats_reset == nullptr)
		return -ENOTSUP;
	// queue_port_id is signed and wider here than in the two getters, and it reaches the driver
	// unchecked, so the driver decides what a negative value means.
	return dev->dev_ops->xstats_reset(dev, mode, queue_port_id, ids, nb_ids);
}

} // extern "C"
