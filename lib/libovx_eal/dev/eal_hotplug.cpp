/* Hot plug: adding and removing one device of a bus while running. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ovx_bus.h"
#include "ovx_dev.h"
#include "ovx_devargs.h"
#include "ovx_log.h"

#define DEV_LOG(...) ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "EAL: " __VA_ARGS__)

namespace {

/* The name is kept before unplug: a bus may free the device record. */
struct dev_name_copy {
	explicit dev_name_copy(const char *name)
	{
		snprintf(text, sizeof(text), "%s", name ? name : "");
	}
	char text[OVX_DEV_NAME_MAX_LEN];
};

/* 0 for a device of that name that has a driver bound. */
int cmp_bound_dev_name(const struct ovx_device *dev, const void *name)
{
	if (dev->driver == nullptr)
		return 1;
	return strcmp(dev->name, static_cast<const char *>(name));
}

} // namespace

extern "C" {

int ovx_eal_hotplug_add(const char *busname, const char *devname, const char *devargs)
{
	if (devname == nullptr)
		return -EINVAL;
	ovx_bus *bus = ovx_bus_find_by_name(busname);
	if (bus == nullptr) {
		DEV_LOG("Cannot find bus (%s)\n", busname ? busname : "");
		return -ENOENT;
	}
	if (bus->plug == nullptr) {
		DEV_LOG("Function plug not supported by bus (%s)\n", bus->name);
		return -ENOTSUP;
	}
	/* A plugged device points at its argument record; replacing that record
	 * would leave the device on freed memory. There is no unbound device of
	 * that name, so answer as the rescan would, touching nothing. */
	if (bus->find_device != nullptr &&
	    bus->find_device(nullptr, cmp_bound_dev_name, devname) != nullptr) {
		DEV_LOG("Cannot find unplugged device (%s)\n", devname);
		return -ENODEV;
	}
	const char *args = devargs ? devargs : "";
	int len = snprintf(nullptr, 0, "%s:%s,%s", busname, devname, args);
	char *name = static_cast<char *>(malloc(size_t(len) + 1));
	if (name == nullptr) {
		DEV_LOG("Could not allocate full device name\n");
		return -ENOMEM;
	}
	snprintf(name, size_t(len) + 1, "%s:%s,%s", busname, devname, args);

	auto *da = static_cast<ovx_devargs *>(calloc(1, sizeof(ovx_devargs)));
	if (da == nullptr) {
		free(name);
		return -ENOMEM;
	}

	bool inserted = false;
	ovx_device *dev = nullptr;
	int ret = ovx_eal_devargs_parse(name, da);
	if (ret != 0)
		goto fail;
	ret = ovx_eal_devargs_insert(da);
	if (ret != 0)
		goto fail;
	inserted = true;
	ret = bus->scan();
	if (ret != 0)
		goto fail;

	dev = bus->find_device(nullptr, cmp_detached_dev_name, devname);
	if (dev == nullptr) {
		DEV_LOG("Cannot find unplugged device (%s)\n", devname);
		ret = -ENODEV;
		goto fail;
	}
	ret = bus->plug(dev);
	if (ret != 0) {
		DEV_LOG("Driver cannot attach the device (%s)\n", dev->name);
		goto fail;
	}
	free(name);
	return 0;

fail:
	/* A failed add leaves no record of the device: the new one once it is
	 * linked, else the older one it was meant to replace. A record that was
	 * never linked belongs to nobody and is freed here. */
	ovx_eal_devargs_remove(busname, devname);
	if (!inserted) {
		free(da->args);
		free(da);
	}
	free(name);
	return ret;
}

int ovx_eal_hotplug_remove(const char *busname, const char *devname)
{
	if (devname == nullptr)
		return -EINVAL;
	ovx_bus *bus = ovx_bus_find_by_name(busname);
	if (bus == nullptr) {
		DEV_LOG("Cannot find bus (%s)\n", busname ? busname : "");
		return -ENOENT;
	}
	if (bus->unplug == nullptr) {
		DEV_LOG("Function unplug not supported by bus (%s)\n", bus->name);
		return -ENOTSUP;
	}
	ovx_device *dev = bus->find_device(nullptr, cmp_dev_name, devname);
	if (dev == nullptr) {
		DEV_LOG("Cannot find plugged device (%s)\n", devname);
		return -EINVAL;
	}
	int ret = bus->unplug(dev);
	if (ret != 0)
		DEV_LOG("Driver cannot detach the device (%s)\n", devname);
	ovx_eal_devargs_remove(busname, devname);
	return ret;
}

int ovx_eal_dev_attach(const char *name, const char *devargs)
{
	if (name == nullptr || devargs == nullptr) {
		DEV_LOG("Invalid device or arguments provided\n");
		return -EINVAL;
	}
	ovx_bus *bus = ovx_bus_find_by_device_name(name);
	if (bus == nullptr) {
		DEV_LOG("Unable to find a bus for the device '%s'\n", name);
		return -EINVAL;
	}
	if (strcmp(bus->name, "pci") != 0 && strcmp(bus->name, "vdev") != 0) {
		DEV_LOG("Device attach is only supported for PCI and vdev devices.\n");
		return -ENOTSUP;
	}
	return ovx_eal_hotplug_add(bus->name, name, devargs);
}

int ovx_eal_dev_detach(struct ovx_device *dev)
{
	if (dev == nullptr) {
		DEV_LOG("Invalid device provided.\n");
		return -EINVAL;
	}
	ovx_bus *bus = ovx_bus_find_by_device(dev);
	if (bus == nullptr) {
		DEV_LOG("Cannot find bus for device (%s)\n", dev->name);
		return -EINVAL;
	}
	if (bus->unplug == nullptr) {
		DEV_LOG("Bus function not supported\n");
		return -ENOTSUP;
	}
	dev_name_copy name(dev->name);
	int ret = bus->unplug(dev);
	if (ret != 0)
		DEV_LOG("Driver cannot detach the device (%s)\n", name.text);
	return ret;
}

} // extern "C"
