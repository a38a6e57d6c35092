/*
 * The crypto adapter: crypto queue pairs handed to event drivers that bind
 * them to event queues themselves. The adapter only keeps account of what
 * it handed over; it moves no operation.
 *
 * Adapters are heap records; the table of their pointers is the zone
 * "ovx_event_crypto_adapter_array", found by name in every process.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "event_adapter_kit.h"
#include "eventdev_private.h"
#include "ovx_cryptodev.h"
#include "ovx_cryptodev_pmd.h"
#include "ovx_errno.h"
#include "ovx_event_crypto_adapter.h"
#include "ovx_lcore.h"
#include "ovx_malloc.h"
#include "ovx_memzone.h"
#include "ovx_service_component.h"

namespace {

constexpr unsigned max_adapters = OVX_EVENT_CRYPTO_ADAPTER_MAX_INSTANCE;
constexpr uint32_t default_max_nb = 128;
constexpr const char *table_zone = "ovx_event_crypto_adapter_array";

struct crypto_queue_pair_info {
	// Nonzero while the queue pair is added; qpairs_set() compares against it so that adding a
	// pair twice does not count it twice.
	uint32_t qp_enabled;
};

// The account of one crypto device. dev is filled in at creation; qpairs is null until the first
// add and again once num_qpairs is back at 0.
struct crypto_device_info {
	struct ovx_cryptodev *dev;
	struct crypto_queue_pair_info *qpairs;
	/* Records allocated: the device may be reconfigured with more queue
	 * pairs afterwards, and no id beyond this may index them. */
	uint16_t nb_qpair_records;
	uint8_t internal_event_port; /* bound by the event device */
	// Set when a start went through and cleared when a stop did; a stop passes over devices where
	// it is 0.
	uint8_t dev_started;
	// Queue pairs enabled on this device. At 0 the records may be freed, and a start passes the
	// device over.
	uint16_t num_qpairs;
};

struct __ovx_cache_aligned ovx_event_crypto_adapter {
	uint8_t eventdev_id;
	/* One record per possible crypto device id, whatever existed at
	 * creation: devices created later are indexed by their ids too. */
	struct crypto_device_info cdevs[OVX_CRYPTO_MAX_DEVS];
	ovx_event_crypto_adapter_conf_cb conf_cb;
	void *conf_arg;
	// 1 when conf_arg is the heap copy made by the plain create; adapter_release() then frees that
	// copy with the record.
	uint8_t default_cb_arg;
	uint8_t service_inited;
	uint32_t service_id;
	// The sum of num_qpairs over all devices, kept in step by qpairs_set(). The record cannot be
	// freed while it is above 0.
	uint32_t nb_qps;
	char mem_name[32];
	int socket_id;
	struct ovx_event_crypto_adapter_stats stats;
};

// slots is null until create_record() runs init() in this process. Until then of() gives null, and
// the calls that look up a record return -EINVAL.
ovx::eventdev::adapter_table<ovx_event_crypto_adapter, max_adapters> adapters{table_zone, nullptr};

#define CRYPTO_ADAPTER_ID_OR_RET(id, retval)                                            \
	do {                                                                            \
		if ((id) >= max_adapters) {                                             \
			EVENTDEV_LOG("Invalid crypto Rx adapter id = %d\n\n", int(id)); \
			return retval;                                                  \
		}                                                                       \
	} while (0)

ovx_event_crypto_adapter *adapter_of(uint8_t id)
{
	return adapters.of(id);
}

int default_conf_cb(uint8_t id, uint8_t dev_id, ovx_event_crypto_adapter_conf *conf, void *arg)
{
	(void)id;
	return ovx::eventdev::default_conf_cb(dev_id, static_cast<const ovx_event_port_conf *>(arg), &conf->event_port_id,
					      &conf->max_nb, default_max_nb);
}

int alloc_qpair_records(ovx_event_crypto_adapter *a, crypto_device_info &di)
{
	return ovx::eventdev::queue_records_alloc(di.qpairs, di.nb_qpair_records, di.dev->data->nb_queue_pairs,
						  a->mem_name, a->socket_id);
}

// The binding mark goes with the last queue pair, so no later start, stop or statistics call
// reaches the driver for this device until another add binds it.
void free_qpair_records(crypto_device_info &di)
{
	if (ovx::eventdev::queue_records_free(di.qpairs, di.nb_qpair_records, di.num_qpairs))
		di.internal_event_port = 0;
}

/* Marks the queue pairs (all of the device's for -1) enabled or disabled,
 * counting each change once. */
void qpairs_set(ovx_event_crypto_adapter *a, crypto_device_info &di, int32_t queue_pair_id, bool enable)
{
	// With 8 records, -1 gives [0, 8) and queue pair 3 gives [3, 4). The upper bound for -1 is the
	// record count and not the device's present queue-pair count, because qpairs holds no more
	// than that.
	const uint16_t first = queue_pair_id == -1 ? 0 : uint16_t(queue_pair_id);
	const uint16_t end = queue_pair_id == -1 ? di.nb_qpair_records : uint16_t(queue_pair_id + 1);
	for (uint16_t q = first; q < end; q++) {
		crypto_queue_pair_info &qi = di.qpairs[q];
		// If pair 3 was added earlier, an add of -1 over 8 records skips it here and raises both
		// counts by 7.
		if (bool(qi.qp_enabled) == enable)
			continue;
		qi.qp_enabled = enable;
		if (enable) {
			a->nb_qps++;
			di.num_qpairs++;
		} else {
			a->nb_qps--;
			di.num_qpairs--;
		}
	}
}

/* The checks add and delete share: crypto device, adapter, capabilities
 * and the queue-pair id. The adapter on success. */
int common_checks(uint8_t id, uint8_t cdev_id, int32_t queue_pair_id, bool add, ovx_event_crypto_adapter **a_out,
		  uint32_t *caps)
{
	// cdev_id indexes cdevs further down, so it must lie below OVX_CRYPTO_MAX_DEVS as well as name
	// a valid device.
	if (!ovx_cryptodev_pmd_is_valid_dev(cdev_id) || cdev_id >= OVX_CRYPTO_MAX_DEVS)
		return -EINVAL;
	ovx_event_crypto_adapter *a = adapter_of(id);
	if (a == nullptr)
		return -EINVAL;
	int ret = ovx_event_crypto_adapter_caps_get(a->eventdev_id, cdev_id, caps);
	if (ret != 0) {
		EVENTDEV_LOG("Failed to get adapter caps edev %ucrypto port %u\n", unsigned(id), unsigned(cdev_id));
		return ret;
	}
	// The casts below turn a negative id other than -1 into a huge number, -2 into 4294967294, so
	// it fails the range test. Before the first add qpairs is null and only the device's own count
	// limits the id.
	const crypto_device_info &di = a->cdevs[cdev_id];
	/* Records sized at an earlier add must hold the queue pair too. */
	if (queue_pair_id != -1 && (uint32_t(queue_pair_id) >= di.dev->data->nb_queue_pairs ||
				    (di.qpairs != nullptr && uint32_t(queue_pair_id) >= di.nb_qpair_records))) {
		if (add)
			EVENTDEV_LOG("Invalid queue_pair_id %u\n", unsigned(queue_pair_id));
		else
			EVENTDEV_LOG("Invalid rx queue_id %u\n", unsigned(queue_pair_id));
		return -EINVAL;
	}
	*a_out = a;
	return 0;
}

// Start takes the devices with queue pairs enabled, stop takes those marked started. One failing
// device does not end the loop: the others are still handled, and the first error is what the
// caller gets.
int crypto_adapter_ctrl(uint8_t id, int start)
{
	CRYPTO_ADAPTER_ID_OR_RET(id, -EINVAL);
	ovx_event_crypto_adapter *a = adapter_of(id);
	if (a == nullptr)
		return -EINVAL;
	struct ovx_eventdev *dev = &ovx_eventdevs[a->eventdev_id];
	int result = 0;
	for (crypto_device_info &di : a->cdevs) {
		if (start ? di.num_qpairs == 0 : !di.dev_started)
			continue;
		if (di.internal_event_port) {
			const auto op = start ? dev->dev_ops->crypto_adapter_start : dev->dev_ops->crypto_adapter_stop;
			// A driver without the operation counts as having succeeded, so dev_started still
			// follows the request.
			const int ret = op != nullptr ? op(dev, di.dev) : 0;
			if (ret != 0) {
				/* A device that did not start stays marked stopped;
				 * one that did not stop stays marked started. */
				if (result == 0)
					result = ret;
				continue;
			}
		}
		di.dev_started = uint8_t(start);
	}
	return result;
}

} // namespace

int ovx_event_crypto_adapter_create_ext(uint8_t id, uint8_t dev_id, ovx_event_crypto_adapter_conf_cb conf_cb,
					void *conf_arg)
{
	// The id must be checked before create_record(), which indexes the table with it and does no
	// check of its own.
	CRYPTO_ADAPTER_ID_OR_RET(id, -EINVAL);
	EVENTDEV_VALID_OR_RET(dev_id, -EINVAL);
	if (conf_cb == nullptr)
		return -EINVAL;
	return adapters.create_record(EVENTDEV_CALLER, "crypto Rx", "ovx_event_crypto_adapter_%d", id, dev_id, conf_cb,
				      conf_arg, &default_conf_cb, [](ovx_event_crypto_adapter &a) {
					      // The record arrives zeroed, so the device pointers are all that has to
					      // be filled in; queue-pair records wait for the first add.
					      for (uint16_t d = 0; d < OVX_CRYPTO_MAX_DEVS; d++)
						      a.cdevs[d].dev = &ovx_cryptodevs[d];
				      });
}

int ovx_event_crypto_adapter_create(uint8_t id, uint8_t dev_id, const struct ovx_event_port_conf *port_conf)
{
	if (port_conf == nullptr)
		return -EINVAL;
	// create_ext checks the id as well, but here a bad one is turned away before the configuration
	// is copied.
	CRYPTO_ADAPTER_ID_OR_RET(id, -EINVAL);
	// On success the record owns the copy through conf_arg; on failure create_with_port_conf()
	// frees it.
	return ovx::eventdev::create_with_port_conf("ovx_event_crypto_adapter", port_conf, [=](ovx_event_port_conf *pc) {
		return ovx_event_crypto_adapter_create_ext(id, dev_id, default_conf_cb, pc);
	});
}

int ovx_event_crypto_adapter_free(uint8_t id)
{
	CRYPTO_ADAPTER_ID_OR_RET(id, -EINVAL);
	return adapters.free_record(EVENTDEV_CALLER, id, &ovx_event_crypto_adapter::nb_qps,
				    [](ovx_event_crypto_adapter &a) {
					    for (crypto_device_info &di : a.cdevs)
						    ovx_free(di.qpairs);
				    });
}

// The records are allocated before the driver is called, so running out of memory leaves the
// driver untouched. Pairs are marked and counted only after the driver accepted them.
int ovx_event_crypto_adapter_queue_pair_add(uint8_t id, uint8_t cdev_id, int32_t queue_pair_id,
					    const ovx_event_crypto_adapter_queue_conf *conf)
{
	CRYPTO_ADAPTER_ID_OR_RET(id, -EINVAL);
	if (conf == nullptr)
		return -EINVAL;
	ovx_event_crypto_adapter *a = nullptr;
	uint32_t cap = 0;
	int ret = common_checks(id, cdev_id, queue_pair_id, true, &a, &cap);
	if (ret != 0)
		return ret;
	struct ovx_eventdev *dev = &ovx_eventdevs[a->eventdev_id];
	if (!(cap & OVX_EVENT_CRYPTO_ADAPTER_CAP_QP_BIND) || dev->dev_ops->crypto_adapter_queue_pair_add == nullptr)
		return -ENOTSUP;
	crypto_device_info &di = a->cdevs[cdev_id];
	ret = alloc_qpair_records(a, di);
	if (ret != 0)
		return ret;
	ret = dev->dev_ops->crypto_adapter_queue_pair_add(dev, di.dev, queue_pair_id, conf);
	if (ret != 0) {
		// Frees the records only when the device has no queue pair added. If earlier adds
		// succeeded, num_qpairs is above 0 and their records stay.
		free_qpair_records(di);
		return ret;
	}
	di.internal_event_port = 1;
	qpairs_set(a, di, queue_pair_id, true);
	return 0;
}

int ovx_event_crypto_adapter_queue_pair_del(uint8_t id, uint8_t cdev_id, int32_t queue_pair_id)
{
	CRYPTO_ADAPTER_ID_OR_RET(id, -EINVAL);
	ovx_event_crypto_adapter *a = nullptr;
	uint32_t cap = 0;
	int ret = common_checks(id, cdev_id, queue_pair_id, false, &a, &cap);
	if (ret != 0)
		return ret;
	struct ovx_eventdev *dev = &ovx_eventdevs[a->eventdev_id];
	if (!(cap & OVX_EVENT_CRYPTO_ADAPTER_CAP_QP_BIND) || dev->dev_ops->crypto_adapter_queue_pair_del == nullptr)
		return -ENOTSUP;
	// The driver goes first: when it refuses, the account still shows the queue pairs as added.
	ret = dev->dev_ops->crypto_adapter_queue_pair_del(dev, a->cdevs[cdev_id].dev, queue_pair_id);
	if (ret != 0)
		return ret;
	crypto_device_info &di = a->cdevs[cdev_id];
	// qpairs is null when no queue pair of this device is added, and qpairs_set() would index it.
	if (di.qpairs != nullptr) {
		qpairs_set(a, di, queue_pair_id, false);
		free_qpair_records(di);
	}
	return 0;
}

int ovx_event_crypto_adapter_start(uint8_t id)
{
	return crypto_adapter_ctrl(id, 1);
}

int ovx_event_crypto_adapter_stop(uint8_t id)
{
	return crypto_adapter_ctrl(id, 0);
}

int ovx_event_crypto_adapter_stats_get(uint8_t id, struct ovx_event_crypto_adapter_stats *stats)
{
	CRYPTO_ADAPTER_ID_OR_RET(id, -EINVAL);
	ovx_event_crypto_adapter *a = adapter_of(id);
	if (a == nullptr || stats == nullptr)
		return -EINVAL;
	*stats = {};
	if (a->service_inited)
		*stats = a->stats;
	struct ovx_eventdev *dev = &ovx_eventdevs[a->eventdev_id];
	// Without a driver operation the values set above are the whole answer, and that is a success.
	if (dev->dev_ops->crypto_adapter_stats_get == nullptr)
		return 0;
	for (crypto_device_info &di : a->cdevs) {
		if (!di.internal_event_port)
			continue;
		ovx_event_crypto_adapter_stats d{};
		// The driver fills a zeroed local, so a device whose call fails adds nothing to the sums;
		// the caller still gets 0.
		if (dev->dev_ops->crypto_adapter_stats_get(dev, di.dev, &d) != 0)
			continue;
		stats->event_poll_count += d.event_poll_count;
		stats->event_deq_count += d.event_deq_count;
		stats->crypto_enq_count += d.crypto_enq_count;
		stats->crypto_enq_fail += d.crypto_enq_fail;
		stats->crypto_deq_count += d.crypto_deq_count;
		stats->event_enq_count += d.event_enq_count;
	}
	return 0;
}

// Drivers are asked only for devices they have bound, and their results are not looked at: an
// existing adapter gives 0.
int ovx_event_crypto_adapter_stats_reset(uint8_t id)
{
	CRYPTO_ADAPTER_ID_OR_RET(id, -EINVAL);
	ovx_event_crypto_adapter *a = adapter_of(id);
	if (a == nullptr)
		return -EINVAL;
	struct ovx_eventdev *dev = &ovx_eventdevs[a->eventdev_id];
	for (crypto_device_info &di : a->cdevs)
		if (di.internal_event_port && dev->dev_ops->crypto_adapter_stats_reset != nullptr)
			dev->dev_ops->crypto_adapter_stats_reset(dev, di.dev);
	a->stats = {};
	return 0;
}

// Nothing here registers a service for a crypto adapter, so an existing record gives -ESRCH.
int ovx_event_crypto_adapter_service_id_get(uint8_t id, uint32_t *service_id)
{
	CRYPTO_ADAPTER_ID_OR_RET(id, -EINVAL);
	return adapters.service_id_get(id, service_id);
}
