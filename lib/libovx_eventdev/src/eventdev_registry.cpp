/*
 * The device table, its data zones, allocation and release, and the
 * virtual and PCI driver helpers.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "eventdev_private.h"
#include "ovx_debug.h"
#include "ovx_eal.h"
#include "ovx_errno.h"
#include "ovx_eventdev_pci_kit.h"
#include "ovx_lcore.h"
#include "ovx_malloc.h"
#include "ovx_memzone.h"

using ovx::eventdev::unlinked;

extern "C" {

struct ovx_eventdev ovx_event_devices[OVX_EVENT_MAX_DEVS];
struct ovx_eventdev *ovx_eventdevs = ovx_event_devices;

} // extern "C"

namespace {

struct ovx_eventdev_global eventdev_globals;

void data_zone_name(char (&buf)[OVX_MEMZONE_NAMESIZE], unsigned dev_id)
{
	snprintf(buf, sizeof(buf), "ovx_eventdev_data_%u", dev_id);
}

bool is_primary()
{
	return ovx_eal_process_type() == OVX_PROC_PRIMARY;
}

/*
 * The data block of record `dev_id`. A primary reuses the zone a released
 * device left behind (a failed zone free, or a device destroyed and created
 * again), so that index stays usable; it hands the block out zeroed.
 */
struct ovx_eventdev_data *bind_data(unsigned dev_id, int socket_id)
{
	char name[OVX_MEMZONE_NAMESIZE];
	data_zone_name(name, dev_id);
	const struct ovx_memzone *mz = ovx_memzone_lookup(name);
	if (is_primary()) {
		if (mz == nullptr)
			mz = ovx_memzone_reserve(name, sizeof(struct ovx_eventdev_data), socket_id, 0);
		if (mz == nullptr || mz->len < sizeof(struct ovx_eventdev_data))
			return nullptr;
		memset(mz->addr, 0, sizeof(struct ovx_eventdev_data));
	}
	if (mz == nullptr)
		return nullptr;
	return static_cast<struct ovx_eventdev_data *>(mz->addr);
}

void free_arrays(struct ovx_eventdev *dev)
{
	struct ovx_eventdev_data *d = dev->data;
	if (d->ports != nullptr && dev->dev_ops != nullptr && dev->dev_ops->port_release != nullptr) {
		for (unsigned i = 0; i < d->nb_ports; i++) {
			if (d->ports[i] != nullptr)
				dev->dev_ops->port_release(d->ports[i]);
		}
	}
	ovx_free(d->ports);
	ovx_free(d->ports_cfg);
	ovx_free(d->queues_cfg);
	ovx_free(d->links_map);
	d->ports = nullptr;
	d->ports_cfg = nullptr;
	d->queues_cfg = nullptr;
	d->links_map = nullptr;
	d->nb_ports = 0;
	d->nb_queues = 0;
}

} // namespace

extern "C" {

struct ovx_eventdev_global *ovx_eventdev_globals = &eventdev_globals;

int ovx_event_pmd_is_valid_dev(uint8_t dev_id)
{
	return dev_id < OVX_EVENT_MAX_DEVS && ovx_eventdevs[dev_id].attached && ovx_eventdevs[dev_id].data != nullptr;
}

uint8_t ovx_event_dev_count(void)
{
	return ovx_eventdev_globals->nb_devs;
}

struct ovx_eventdev *ovx_event_pmd_get_named_dev(const char *name)
{
	if (name == nullptr)
		return nullptr;
	for (unsigned i = 0; i < OVX_EVENT_MAX_DEVS; i++) {
		struct ovx_eventdev *dev = &ovx_eventdevs[i];
		if (dev->attached && dev->data != nullptr &&
		    strncmp(dev->data->name, name, OVX_EVENTDEV_NAME_MAX_LEN) == 0)
			return dev;
	}
	return nullptr;
}

int ovx_event_dev_get_dev_id(const char *name)
{
	if (name == nullptr)
		return -EINVAL;
	/* The whole table: ids are not dense once a device was released. */
	struct ovx_eventdev *dev = ovx_event_pmd_get_named_dev(name);
	return dev != nullptr ? dev->data->dev_id : -ENODEV;
}

struct ovx_eventdev *ovx_event_pmd_allocate(const char *name, int socket_id)
{
	if (name == nullptr)
		return nullptr;
	if (ovx_event_pmd_get_named_dev(name) != nullptr) {
		EVENTDEV_LOG("Event device with name %s already allocated!\n", name);
		return nullptr;
	}
	unsigned id = 0;
	while (id < OVX_EVENT_MAX_DEVS && ovx_eventdevs[id].attached)
		id++;
	if (id == OVX_EVENT_MAX_DEVS) {
		EVENTDEV_LOG("Reached maximum number of event devices\n");
		return nullptr;
	}
	struct ovx_eventdev *dev = &ovx_eventdevs[id];
	struct ovx_eventdev_data *data = bind_data(id, socket_id);
	if (data == nullptr) {
		/* The primary's zone did not fit in memory, or a secondary
		 * found none. */
		ovx_errno = is_primary() ? ENOMEM : ENODEV;
		return nullptr;
	}
	/* A secondary whose devices come in another order than the primary's
	 * must not bind one device's record to another's data. */
	if (!is_primary() && strncmp(data->name, name, sizeof(data->name)) != 0)
		return nullptr;
	*dev = {};
	dev->data = data;
	if (is_primary()) {
		snprintf(data->name, sizeof(data->name), "%s", name);
		data->dev_id = uint8_t(id);
		data->socket_id = socket_id;
		data->dev_started = 0;
	}
	dev->attached = 1;
	ovx_eventdev_globals->nb_devs++;
	return dev;
}

int ovx_event_pmd_release(struct ovx_eventdev *eventdev)
{
	if (eventdev == nullptr)
		return -EINVAL;
	if (!eventdev->attached)
		return 0;
	eventdev->attached = 0;
	ovx_eventdev_globals->nb_devs--;
	if (is_primary() && eventdev->data != nullptr) {
		free_arrays(eventdev);
		ovx_free(eventdev->data->dev_private);
		eventdev->data->dev_private = nullptr;
		char name[OVX_MEMZONE_NAMESIZE];
		data_zone_name(name, eventdev->data->dev_id);
		const struct ovx_memzone *mz = ovx_memzone_lookup(name);
		if (mz == nullptr)
			return -ENOMEM;
		int ret = ovx_memzone_free(mz);
		if (ret != 0)
			return ret;
	}
	eventdev->data = nullptr;
	return 0;
}

struct ovx_eventdev *ovx_event_pmd_vdev_init(const char *name, size_t dev_private_size, int socket_id)
{
	struct ovx_eventdev *dev = ovx_event_pmd_allocate(name, socket_id);
	if (dev == nullptr)
		return nullptr;
	if (is_primary()) {
		dev->data->dev_private = ovx_zmalloc_socket("eventdev device private", dev_private_size,
							    OVX_CACHE_LINE_SIZE, socket_id);
		/* A runtime started with little memory is the operator's
		 * choice: the probe fails, the process goes on. */
		if (dev->data->dev_private == nullptr) {
			EVENTDEV_LOG("Cannot allocate memzone for private device data\n");
			ovx_event_pmd_release(dev);
			ovx_errno = ENOMEM;
			return nullptr;
		}
	}
	return dev;
}

int ovx_event_pmd_vdev_uninit(const char *name)
{
	if (name == nullptr)
		return -EINVAL;
	struct ovx_eventdev *dev = ovx_event_pmd_get_named_dev(name);
	if (dev == nullptr)
		return -ENODEV;
	int ret = ovx_event_dev_close(dev->data->dev_id);
	if (ret < 0)
		return ret;
	return ovx_event_pmd_release(dev);
}

} // extern "C"

namespace ovx::eventdev {

int pci_probe(struct ovx_device *dev, const char *driver_name, uint16_t vendor_id, uint16_t device_id,
	      size_t private_size, pci_init_t init)
{
	if (dev == nullptr || dev->name == nullptr || init == nullptr)
		return -EINVAL;
	struct ovx_eventdev *eventdev = ovx_event_pmd_allocate(dev->name, dev->numa_node);
	if (eventdev == nullptr)
		return -ENOMEM;
	if (is_primary()) {
		eventdev->data->dev_private = ovx_zmalloc_socket("eventdev private structure", private_size,
								 OVX_CACHE_LINE_SIZE, int(ovx_socket_id()));
		if (eventdev->data->dev_private == nullptr) {
			EVENTDEV_LOG("Cannot allocate memzone for private device data\n");
			ovx_event_pmd_release(eventdev);
			return -ENOMEM;
		}
	}
	eventdev->dev = dev;
	if (init(eventdev) == 0)
		return 0;
	EVENTDEV_LOG("driver %s: (vendor_id=0x%x device_id=0x%x) failed\n", driver_name != nullptr ? driver_name : "",
		     unsigned(vendor_id), unsigned(device_id));
	ovx_event_pmd_release(eventdev);
	return -ENXIO;
}

int pci_remove(struct ovx_device *dev, pci_init_t uninit)
{
	if (dev == nullptr)
		return -EINVAL;
	struct ovx_eventdev *eventdev = ovx_event_pmd_get_named_dev(dev->name);
	if (eventdev == nullptr)
		return -ENODEV;
	int ret = ovx_event_dev_close(eventdev->data->dev_id);
	if (ret < 0)
		return ret;
	if (uninit != nullptr) {
		ret = uninit(eventdev);
		if (ret != 0)
			return ret;
	}
	eventdev->dev = nullptr;
	return ovx_event_pmd_release(eventdev);
}

} // namespace ovx::eventdev
