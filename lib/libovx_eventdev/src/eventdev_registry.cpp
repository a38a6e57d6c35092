/*
 * The device table, its data zones, allocation and release, and the
 * virtual and PCI driver helpers.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "eventdev_private.h"
#include "ovx_debug.h"
#include "ovx_dev_registry.h"
#include "ovx_eal.h"
#include "ovx_errno.h"
#include "ovx_eventdev_pci_kit.h"
#include "ovx_lcore.h"
#include "ovx_malloc.h"
#include "ovx_memzone.h"

using ovx::eventdev::unlinked;

extern "C" {

// Holds this process's table of event devices and ties each used slot to a data zone named after
// its index. Allocation claims a slot and binds the zone, the virtual and PCI helpers add the
// driver's private memory, and release takes these down again. Only a primary process creates or
// frees the shared parts; a secondary attaches to what is there and later just drops its pointer.
// The attached flag and nb_devs change together, so the count matches the slots in use.
struct ovx_eventdev ovx_event_devices[OVX_EVENT_MAX_DEVS];
struct ovx_eventdev *ovx_eventdevs = ovx_event_devices;

} // extern "C"

namespace {

struct ovx_eventdev_global eventdev_globals;

/* A primary reuses the zone a released device left behind (a failed zone
 * free, or a device destroyed and created again). */
constexpr const char *DATA_ZONE = "ovx_eventdev_data_%u";

using ovx::dev_registry::is_primary;

ovx::dev_registry::table<ovx_eventdev> devices()
{
	return {ovx_eventdevs, OVX_EVENT_MAX_DEVS};
}

// Drops what configuring the device built up, leaving the data block as if it had never been
// configured. It reads dev->data and dev->dev_ops, so both must still be set.
void free_arrays(struct ovx_eventdev *dev)
{
	struct ovx_eventdev_data *d = dev->data;
	// The driver releases its ports first, while the pointer array and nb_ports are still intact.
	// Entries that are null were not set up and are skipped.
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
	// With the counts at 0, the port and queue checks refuse every id, so the null arrays are not
	// indexed.
	d->nb_ports = 0;
	d->nb_queues = 0;
}

} // namespace

extern "C" {

struct ovx_eventdev_global *ovx_eventdev_globals = &eventdev_globals;

int ovx_event_pmd_is_valid_dev(uint8_t dev_id)
{
	return devices().valid(dev_id);
}

uint8_t ovx_event_dev_count(void)
{
	// This is a count, not an upper bound for ids: with devices 0, 1 and 2 and device 1 released
	// it is 2, yet id 2 is still valid.
	return ovx_eventdev_globals->nb_devs;
}

struct ovx_eventdev *ovx_event_pmd_get_named_dev(const char *name)
{
	return devices().find_named(name, OVX_EVENTDEV_NAME_MAX_LEN);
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
	// Names must be unique because lookup, uninit and PCI removal find a device by name alone.
	if (ovx_event_pmd_get_named_dev(name) != nullptr) {
		EVENTDEV_LOG("Event device with name %s already allocated!\n", name);
		return nullptr;
	}
	const int free_id = devices().free_index();
	if (free_id < 0) {
		EVENTDEV_LOG("Reached maximum number of event devices\n");
		return nullptr;
	}
	const unsigned id = unsigned(free_id);
	struct ovx_eventdev *dev = &ovx_eventdevs[id];
	// Bound before the slot is touched, so a failure leaves the table and the count as they were.
	auto *data = ovx::dev_registry::bind_data<ovx_eventdev_data>(DATA_ZONE, id, socket_id, name);
	if (data == nullptr) {
		/* The primary's zone did not fit in memory, or a secondary
		 * found none (or another device's). */
		ovx_errno = ovx::dev_registry::is_primary() ? ENOMEM : ENODEV;
		return nullptr;
	}
	*dev = {};
	// The slot was cleared just above because release resets only attached and data; the previous
	// device's dev_ops would otherwise carry over.
	dev->data = data;
	// These fields live in the shared zone. A secondary must not write them, as it would disturb
	// the device the primary is already using.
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
	// A second release succeeds without lowering the count again.
	if (!eventdev->attached)
		return 0;
	eventdev->attached = 0;
	ovx_eventdev_globals->nb_devs--;
	if (is_primary() && eventdev->data != nullptr) {
		// Order matters: the arrays and the private memory are reached through the data block, so
		// the zone that holds it goes last.
		free_arrays(eventdev);
		ovx_free(eventdev->data->dev_private);
		eventdev->data->dev_private = nullptr;
		int ret = ovx::dev_registry::free_data(DATA_ZONE, eventdev->data->dev_id);
		// On failure the slot already counts as free, and the zone stays behind for a later
		// allocation to reuse.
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
	// A secondary finds dev_private already set in the shared data and must not replace it.
	if (is_primary()) {
		dev->data->dev_private = ovx_zmalloc_socket("eventdev device private", dev_private_size,
							    OVX_CACHE_LINE_SIZE, socket_id);
		/* A runtime started with little memory is the operator's
		 * choice: the probe fails, the process goes on. */
		if (dev->data->dev_private == nullptr) {
			EVENTDEV_LOG("Cannot allocate memzone for private device data\n");
			ovx_event_pmd_release(dev);
			// Set after the release, so that nothing done there can overwrite the reason the
			// caller reads.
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
	// Closing comes first, and if it is refused the device stays allocated and usable by name.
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
	// Whatever stopped the allocation, a name already in use included, is reported to the bus as
	// -ENOMEM.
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
	// Set before init runs, so the driver can reach its PCI device through the event device.
	eventdev->dev = dev;
	// Only 0 counts as success. Any other result is logged, the allocation is undone and the
	// caller gets -ENXIO, not the driver's own code.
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
	// Finds the device because pci_probe allocated it under the same name.
	struct ovx_eventdev *eventdev = ovx_event_pmd_get_named_dev(dev->name);
	if (eventdev == nullptr)
		return -ENODEV;
	int ret = ovx_event_dev_close(eventdev->data->dev_id);
	if (ret < 0)
		return ret;
	// Runs between close and release, while dev_private and the PCI device pointer are still there
	// for the driver. If it fails, the device stays allocated though already closed.
	if (uninit != nullptr) {
		ret = uninit(eventdev);
		if (ret != 0)
			return ret;
	}
	eventdev->dev = nullptr;
	return ovx_event_pmd_release(eventdev);
}

} // namespace ovx::eventdev
