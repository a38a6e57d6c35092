/* The virtual-device bus: driver choice by name or alias prefix, scan, probe, run-time create and remove. */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "ovx_bus_vdev.h"
#include "ovx_log.h"

extern "C" {
// Both heads are set up by constant initialization, so driver constructors can append to them in
// whatever order they run.
struct vdev_device_list vdev_device_list = TAILQ_HEAD_INITIALIZER(vdev_device_list);
struct vdev_driver_list vdev_driver_list = TAILQ_HEAD_INITIALIZER(vdev_driver_list);
}

namespace {

// Messages go to the EAL log type until the bus constructor has obtained a type of its own.
int vdev_logtype = OVX_LOGTYPE_EAL;

/* Every message of this bus names the function it comes from and ends in an empty line. */
#define VDEV_LOG(level, func, fmt, ...) \
	ovx_log(OVX_LOG_##level, uint32_t(vdev_logtype), "%s(): " fmt "\n", func, ##__VA_ARGS__)

// A null prefix fits nothing, which covers drivers without an alias. A name shorter than the
// prefix fails at its terminator.
bool prefix_of(const char *prefix, const char *name)
{
	return prefix != nullptr && strncmp(name, prefix, strlen(prefix)) == 0;
}

// The first fit wins, not the longest: with "tvd_f" registered before "tvd_first", the latter
// would never get a device. Name and alias of one driver are both tried before the next driver.
ovx_vdev_driver *choose_driver(const char *name)
{
	ovx_vdev_driver *drv;
	TAILQ_FOREACH(drv, &vdev_driver_list, next) {
		if (prefix_of(drv->driver.name, name) || prefix_of(drv->driver.alias, name))
			return drv;
	}
	return nullptr;
}

ovx_vdev_device *find_listed(const char *name)
{
	ovx_vdev_device *dev;
	TAILQ_FOREACH(dev, &vdev_device_list, next) {
		if (strcmp(dev->device.name, name) == 0)
			return dev;
	}
	return nullptr;
}

// Compares addresses only and does not read through `da`, because the record may already have been
// dropped.
bool devargs_listed(const ovx_devargs *da)
{
	const ovx_devargs *cur;
	TAILQ_FOREACH(cur, &devargs_list, next) {
		if (cur == da)
			return true;
	}
	return false;
}

// The driver pointer is set before the probe so the driver can see it, and cleared again on any
// non-zero result: a null pointer is how the rest of the bus recognises an unbound device.
int probe_all_drivers(ovx_vdev_device *dev)
{
	const char *name = dev->device.name;
	VDEV_LOG(DEBUG, "vdev_probe_all_drivers", "Search driver %s to probe device %s\n", name,
		 name);
	ovx_vdev_driver *drv = choose_driver(name);
	if (drv == nullptr)
		return -1;
	dev->device.driver = &drv->driver;
	int ret = drv->probe(dev);
	if (ret != 0)
		dev->device.driver = nullptr;
	return ret;
}

// The name points into `da`, so the record must outlive every use of the device's name. The device
// is returned unlinked and unbound; freeing it does not free the record.
ovx_vdev_device *new_device(ovx_devargs *da)
{
	auto *dev = static_cast<ovx_vdev_device *>(calloc(1, sizeof(ovx_vdev_device)));
	if (dev == nullptr)
		return nullptr;
	dev->device.name = da->name;
	dev->device.numa_node = -1;
	dev->device.devargs = da;
	return dev;
}

/* Devices whose hot plug failed, waiting to be freed. */
struct vdev_device_list unplugged_list = TAILQ_HEAD_INITIALIZER(unplugged_list);

// Entries here may point to records that are already gone, so they are unlinked and freed without
// reading their names.
void reap_unplugged()
{
	while (ovx_vdev_device *dev = TAILQ_FIRST(&unplugged_list)) {
		TAILQ_REMOVE(&unplugged_list, dev, next);
		free(dev);
	}
}

void free_devargs(ovx_devargs *da)
{
	free(da->args);
	free(da);
}

// May be repeated: records whose name is already listed are skipped. If memory runs out, the
// devices added so far stay listed.
int vdev_scan()
{
	reap_unplugged();
	ovx_devargs *da;
	TAILQ_FOREACH(da, &devargs_list, next) {
		if (da->bus != &ovx_vdev_bus || find_listed(da->name) != nullptr)
			continue;
		ovx_vdev_device *dev = new_device(da);
		if (dev == nullptr)
			return -1;
		TAILQ_INSERT_TAIL(&vdev_device_list, dev, next);
	}
	return 0;
}

// Goes on after a failure, so one bad device does not keep the later ones from being probed.
// Failed devices stay listed and unbound, and another call tries them again.
int vdev_probe()
{
	reap_unplugged();
	int ret = 0;
	ovx_vdev_device *dev;
	TAILQ_FOREACH(dev, &vdev_device_list, next) {
		if (dev->device.driver != nullptr)
			continue;
		if (probe_all_drivers(dev) != 0) {
			VDEV_LOG(ERR, "vdev_probe", "failed to initialize %s device\n", dev->device.name);
			ret = -1;
		}
	}
	return ret;
}

ovx_device *vdev_find_device(const ovx_device *start, ovx_dev_cmp_t cmp, const void *data)
{
	return ovx_bus_find_in(&vdev_device_list, start, cmp, data);
}

// The device must already be in vdev_device_list, since the failure path unlinks it from there.
int vdev_plug(ovx_device *device)
{
	reap_unplugged();
	auto *dev = container_of(device, ovx_vdev_device, device);
	int ret = probe_all_drivers(dev);
	if (ret != 0) {
		/* A hot-plug caller drops the argument record of a device that did
		 * not plug, so the device must not stay listed with a pointer to
		 * it; the caller still reads the device's name, so the record is
		 * freed only by the next call into the bus. */
		TAILQ_REMOVE(&vdev_device_list, dev, next);
		TAILQ_INSERT_TAIL(&unplugged_list, dev, next);
	}
	return ret;
}

int vdev_unplug(ovx_device *device)
{
	return ovx_vdev_uninit(device->name);
}

// Returns 0 for a fit and 1 for none. `addr` is optional, receives the chosen driver, and is left
// untouched when nothing fits.
int vdev_parse(const char *name, void *addr)
{
	if (name == nullptr)
		return 1;
	ovx_vdev_driver *drv = choose_driver(name);
	if (drv == nullptr)
		return 1;
	if (addr != nullptr)
		*static_cast<ovx_vdev_driver **>(addr) = drv;
	return 0;
}

} // namespace

extern "C" {

struct ovx_bus ovx_vdev_bus = {
	.next = {},
	.name = "vdev",
	.scan = vdev_scan,
	.probe = vdev_probe,
	.find_device = vdev_find_device,
	.plug = vdev_plug,
	.unplug = vdev_unplug,
	.parse = vdev_parse,
	.conf = {},
	.get_iommu_class = nullptr,
};

void ovx_vdev_register(struct ovx_vdev_driver *driver)
{
	TAILQ_INSERT_TAIL(&vdev_driver_list, driver, next);
}

void ovx_vdev_unregister(struct ovx_vdev_driver *driver)
{
	TAILQ_REMOVE(&vdev_driver_list, driver, next);
}

// Record and device are linked only after the probe has returned 0, so each failure path just
// frees them. During its probe the device is therefore not yet in the list.
int ovx_vdev_init(const char *name, const char *args)
{
	if (name == nullptr)
		return -EINVAL;
	reap_unplugged();
	if (find_listed(name) != nullptr)
		return -EEXIST;

	auto *da = static_cast<ovx_devargs *>(calloc(1, sizeof(ovx_devargs)));
	if (da == nullptr)
		return -ENOMEM;
	da->args = strdup(args != nullptr ? args : "");
	// The length test leaves room for the terminator that the memcpy() below also copies.
	if (da->args == nullptr || strlen(name) >= sizeof(da->name)) {
		free_devargs(da);
		return -ENOMEM;
	}
	memcpy(da->name, name, strlen(name) + 1);
	da->type = OVX_DEVTYPE_VIRTUAL;
	da->policy = OVX_DEV_WHITELISTED;
	da->bus = &ovx_vdev_bus;

	ovx_vdev_device *dev = new_device(da);
	if (dev == nullptr) {
		free_devargs(da);
		return -ENOMEM;
	}
	int ret = probe_all_drivers(dev);
	if (ret != 0) {
		if (ret > 0)
			VDEV_LOG(ERR, "ovx_vdev_init", "no driver found for %s\n", name);
		free(dev);
		free_devargs(da);
		return ret;
	}
	TAILQ_INSERT_TAIL(&devargs_list, da, next);
	TAILQ_INSERT_TAIL(&vdev_device_list, dev, next);
	return 0;
}

int ovx_vdev_uninit(const char *name)
{
	if (name == nullptr)
		return -EINVAL;
	reap_unplugged();
	ovx_vdev_device *dev = find_listed(name);
	if (dev == nullptr)
		return -ENOENT;
	if (dev->device.driver == nullptr) {
		VDEV_LOG(DEBUG, "vdev_remove_driver", "no driver attach to device %s\n", name);
		return 1;
	}
	// The device holds only the embedded generic driver; container_of() gets back to the record
	// with the remove callback.
	const ovx_vdev_driver *drv = container_of(dev->device.driver, ovx_vdev_driver, driver);
	// The driver goes first, while device and record are intact; if it refuses, nothing has been
	// unlinked.
	int ret = drv->remove(dev);
	if (ret != 0)
		return ret;

	TAILQ_REMOVE(&vdev_device_list, dev, next);
	/* The record may already have been dropped from the argument list by
	 * someone else; then it is not ours to free either. */
	ovx_devargs *da = dev->device.devargs;
	if (da != nullptr && devargs_listed(da)) {
		TAILQ_REMOVE(&devargs_list, da, next);
		// `name` must not be read after this: vdev_unplug() passes the device's own name, which
		// lies inside this record.
		free_devargs(da);
	}
	free(dev);
	return 0;
}

} // extern "C"

// If no log type can be registered, the EAL type stays in use and its level is not touched. At
// NOTICE, the bus's DEBUG messages are off by default.
OVX_INIT_PRIO(businitfn_vdev, OVX_PRIO_BUS)
{
	int type = ovx_log_register("bus.vdev");
	if (type >= 0) {
		vdev_logtype = type;
		ovx_log_set_level(uint32_t(type), OVX_LOG_NOTICE);
	}
	ovx_bus_register(&ovx_vdev_bus);
}
