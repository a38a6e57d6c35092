/* The PCI bus: registration, id match, probe, hot plug and the device list. */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "ovx_devargs.h"
#include "ovx_errno.h"
#include "private.h"

extern "C" {

// Keeps the bus's two linked lists, devices and drivers, and binds entries of one to the other.
// Drivers append themselves through ovx_pci_register, and ovx_pci_probe offers each unbound device
// to them in that order until one accepts or fails. Hot plug takes the same probe path for a
// single address, after rescanning it. Removal goes the other way: driver callback, unbinding,
// unmapping, unlinking, free. Throughout, a non-null dev->driver marks a device as bound, and the
// ovx_pci_bus table hands these functions to the generic bus layer.
int (*pci_scan_guard)(const char *sysfs_dir);

} /* extern "C" */

namespace {

ovx_device *pci_find_device(const ovx_device *start, ovx_dev_cmp_t cmp, const void *data);
int pci_plug(ovx_device *dev);
int pci_unplug(ovx_device *dev);

// Compares parsed addresses, not text, so a record named "01:00.0" is found for device
// 0000:01:00.0. Names that do not parse are passed over and the first match wins.
ovx_devargs *pci_devargs_lookup(const ovx_pci_device *dev)
{
	ovx_devargs *da;
	TAILQ_FOREACH(da, &devargs_list, next) {
		ovx_pci_addr addr;
		if (da->bus == &ovx_pci_bus.bus && pci_parse(da->name, &addr) == 0 &&
		    ovx_pci_addr_cmp(&dev->addr, &addr) == 0)
			return da;
	}
	return nullptr;
}

bool blacklisted(const ovx_pci_device *dev)
{
	return dev->device.devargs != nullptr &&
	       dev->device.devargs->policy == OVX_DEV_BLACKLISTED;
}

/* The caller keeps the record: one driver's verdict on one device. */
int probe_one_driver(ovx_pci_driver *dr, ovx_pci_device *dev)
{
	const ovx_pci_addr &loc = dev->addr;
	// A positive answer means this driver does not take the device and the next one is tried; 0 or
	// a negative answer ends the search.
	if (!ovx_pci_match(dr, dev))
		return 1;

	OVX_LOG(INFO, EAL, "PCI device %.4x:%.2x:%.2x.%x on NUMA socket %i\n", loc.domain,
		loc.bus, loc.devid, loc.function, dev->device.numa_node);
	// Answering 1 to each matching driver leaves the device unbound without counting it as a
	// failure.
	if (blacklisted(dev)) {
		OVX_LOG(INFO, EAL, "  Device is blacklisted, not initializing\n");
		return 1;
	}
	// Written back to the record before mapping and probing, so both work with node 0 instead of,
	// say, -1.
	if (dev->device.numa_node < 0) {
		OVX_LOG(WARNING, EAL, "  Invalid NUMA socket, default to 0\n");
		dev->device.numa_node = 0;
	}
	OVX_LOG(INFO, EAL, "  probe driver: %x:%x %s\n", dev->id.vendor_id, dev->id.device_id,
		dr->driver.name);

	const bool need_map = (dr->drv_flags & OVX_PCI_DRV_NEED_MAPPING) != 0;
	// Mapping comes first so that the probe callback finds the BARs in place; a mapping error
	// returns with nothing bound.
	if (need_map) {
		const int ret = ovx_pci_map_device(dev);
		if (ret != 0)
			return ret;
	}
	// Bound before the callback runs, so probe can already reach its driver through the record; a
	// non-zero answer undoes it.
	dev->driver = dr;
	dev->device.driver = &dr->driver;
	const int ret = dr->probe(dr, dev);
	if (ret != 0) {
		dev->driver = nullptr;
		dev->device.driver = nullptr;
		// With the keep flag, an answer of 1 leaves the BARs mapped, but -1 still unmaps them.
		if (need_map && !(ret > 0 && (dr->drv_flags & OVX_PCI_DRV_KEEP_MAPPED_RES)))
			ovx_pci_unmap_device(dev);
	}
	return ret;
}

ovx_pci_device *find_by_addr(const ovx_pci_addr *addr)
{
	ovx_pci_device *dev;
	TAILQ_FOREACH(dev, &ovx_pci_bus.device_list, next)
		if (ovx_pci_addr_cmp(&dev->addr, addr) == 0)
			return dev;
	return nullptr;
}

// Calls ovx_log directly because the level is a run-time value, while OVX_LOG takes a bare level
// name.
void log_cannot_use(int level, const ovx_pci_addr &a)
{
	ovx_log(uint32_t(level), OVX_LOGTYPE_EAL,
		"EAL: Requested device %.4x:%.2x:%.2x.%x cannot be used\n", a.domain, a.bus,
		a.devid, a.function);
}

void log_remove(const ovx_pci_device *dev)
{
	const ovx_pci_addr &loc = dev->addr;
	OVX_LOG(DEBUG, EAL, "PCI device %.4x:%.2x:%.2x.%x on NUMA socket %i\n", loc.domain,
		loc.bus, loc.devid, loc.function, dev->device.numa_node);
	OVX_LOG(DEBUG, EAL, "  remove driver: %x:%x %s\n", dev->id.vendor_id,
		dev->id.device_id, dev->driver ? dev->driver->driver.name : "");
}

/* Remove, unbind, unmap, unlink and free; the driver's negative answer stops it first. */
int remove_device(ovx_pci_device *dev)
{
	// Saved here because dev->driver is cleared before the driver's flags decide on unmapping.
	ovx_pci_driver *dr = dev->driver;
	log_remove(dev);
	if (dr != nullptr && dr->remove != nullptr) {
		const int ret = dr->remove(dev);
		if (ret < 0)
			return ret;
	}
	dev->driver = nullptr;
	dev->device.driver = nullptr;
	if (dr != nullptr && (dr->drv_flags & OVX_PCI_DRV_NEED_MAPPING))
		ovx_pci_unmap_device(dev);
	// Unlinking needs the record's own links, so it must precede free; after a return of 0 the
	// caller's pointer is dead.
	ovx_pci_remove_device(dev);
	free(dev);
	return 0;
}

// The search resumes behind start, so passing each result back in visits all matches. A cmp result
// of 0 means a match, and start must still be linked.
ovx_device *pci_find_device(const ovx_device *start, ovx_dev_cmp_t cmp, const void *data)
{
	ovx_pci_device *dev;
	if (start != nullptr)
		dev = TAILQ_NEXT(OVX_DEV_TO_PCI(start), next);
	else
		dev = TAILQ_FIRST(&ovx_pci_bus.device_list);
	for (; dev != nullptr; dev = TAILQ_NEXT(dev, next))
		if (cmp(&dev->device, data) == 0)
			return &dev->device;
	return nullptr;
}

int pci_plug(ovx_device *dev)
{
	if (dev == nullptr)
		return -1;
	ovx_pci_device *pdev = OVX_DEV_TO_PCI(dev);
	if (pdev->driver != nullptr)
		return 0;
	return pci_probe_all_drivers(pdev);
}

int pci_unplug(ovx_device *dev)
{
	if (dev == nullptr)
		return -EINVAL;
	return remove_device(OVX_DEV_TO_PCI(dev));
}

} // namespace

void ovx::bus_pci::pci_name_set(struct ovx_pci_device *dev)
{
	ovx_pci_device_name(&dev->addr, dev->name, sizeof(dev->name));
	ovx_devargs *da = pci_devargs_lookup(dev);
	dev->device.devargs = da;
	// The text of the argument record wins: device.name may be "01:00.0" while dev->name holds
	// "0000:01:00.0". The pointer is borrowed, so its owner must outlive its use.
	dev->device.name = da != nullptr ? da->name : dev->name;
}

int ovx::bus_pci::pci_probe_all_drivers(struct ovx_pci_device *dev)
{
	if (dev == nullptr)
		return -1;
	if (dev->driver != nullptr)
		return 0;
	ovx_pci_driver *dr;
	// A negative verdict stops the walk, so later drivers are not tried; running off the end, or
	// an empty list, gives 1.
	TAILQ_FOREACH(dr, &ovx_pci_bus.driver_list, next) {
		const int rc = probe_one_driver(dr, dev);
		if (rc < 0)
			return -1;
		if (rc == 0)
			return 0;
	}
	return 1;
}

extern "C" {

// The values are positional and must follow the field order of the bus structure.
struct ovx_pci_bus ovx_pci_bus = {
	{
		{nullptr, nullptr},
		nullptr,
		ovx_pci_scan,
		ovx_pci_probe,
		pci_find_device,
		pci_plug,
		pci_unplug,
		pci_parse,
		{OVX_BUS_SCAN_UNDEFINED},
		ovx_pci_get_iommu_class,
	},
	TAILQ_HEAD_INITIALIZER(ovx_pci_bus.device_list),
	TAILQ_HEAD_INITIALIZER(ovx_pci_bus.driver_list),
};

OVX_REGISTER_BUS(pci, ovx_pci_bus.bus)

int pci_parse(const char *name, void *addr)
{
	// Parsing into a local leaves *addr untouched on failure; a null addr turns the call into a
	// pure validity check.
	ovx_pci_addr a;
	if (name == nullptr || ovx_pci_addr_parse(name, &a) != 0)
		return 1;
	if (addr != nullptr)
		*static_cast<ovx_pci_addr *>(addr) = a;
	return 0;
}

int ovx_pci_match(const struct ovx_pci_driver *pci_drv, const struct ovx_pci_device *pci_dev)
{
	if (pci_drv->id_table == nullptr)
		return 0;
	// An entry with vendor_id 0 ends the table, so each table needs one. All five fields of an
	// entry must equal the device's or be wildcards.
	for (const ovx_pci_id *id = pci_drv->id_table; id->vendor_id != 0; id++) {
		if (id->vendor_id != pci_dev->id.vendor_id && id->vendor_id != PCI_ANY_ID)
			continue;
		if (id->device_id != pci_dev->id.device_id && id->device_id != PCI_ANY_ID)
			continue;
		if (id->subsystem_vendor_id != pci_dev->id.subsystem_vendor_id &&
		    id->subsystem_vendor_id != PCI_ANY_ID)
			continue;
		if (id->subsystem_device_id != pci_dev->id.subsystem_device_id &&
		    id->subsystem_device_id != PCI_ANY_ID)
			continue;
		if (id->class_id != pci_dev->id.class_id && id->class_id != OVX_CLASS_ANY_ID)
			continue;
		return 1;
	}
	return 0;
}

int ovx_pci_probe(void)
{
	size_t probed = 0, failed = 0;
	const bool whitelist = ovx_pci_bus.bus.conf.scan_mode == OVX_BUS_SCAN_WHITELIST;
	ovx_pci_device *dev;
	TAILQ_FOREACH(dev, &ovx_pci_bus.device_list, next) {
		probed++;
		const ovx_devargs *da = dev->device.devargs;
		if (whitelist && (da == nullptr || da->policy != OVX_DEV_WHITELISTED))
			continue;
		if (dev->driver != nullptr)
			continue;
		if (pci_probe_all_drivers(dev) < 0) {
			log_cannot_use(OVX_LOG_ERR, dev->addr);
			ovx_errno = errno;
			failed++;
		}
	}
	// Fails only when each listed device failed: 2 of 2 gives -1, while 1 of 2 or an empty list
	// gives 0.
	return probed != 0 && probed == failed ? -1 : 0;
}

int ovx_pci_probe_one(const struct ovx_pci_addr *addr)
{
	if (addr == nullptr)
		return -1;
	char dirname[PATH_MAX];
	pci_snprintf(dirname, sizeof(dirname), "%s/%.4x:%.2x:%.2x.%x", ovx_pci_get_sysfs_path(),
		 addr->domain, addr->bus, addr->devid, addr->function);
	// The scan runs before the lookup so that a newly plugged device has a record to find.
	if (pci_scan_one(dirname, addr) < 0) {
		log_cannot_use(OVX_LOG_WARNING, *addr);
		return -1;
	}
	ovx_pci_device *dev = find_by_addr(addr);
	if (dev == nullptr)
		return -1;
	if (dev->driver != nullptr)
		return 0;
	// Unlike in the bus-wide probe, finding no driver (1) is an error here, since this one device
	// was asked for.
	if (pci_probe_all_drivers(dev) != 0) {
		log_cannot_use(OVX_LOG_WARNING, *addr);
		return -1;
	}
	return 0;
}

int ovx_pci_detach(const struct ovx_pci_addr *addr)
{
	if (addr == nullptr)
		return -1;
	ovx_pci_device *dev = find_by_addr(addr);
	if (dev == nullptr)
		return -1;
	if (remove_device(dev) < 0) {
		log_cannot_use(OVX_LOG_WARNING, *addr);
		return -1;
	}
	return 0;
}

void ovx_pci_dump(FILE *f)
{
	ovx_pci_device *dev;
	TAILQ_FOREACH(dev, &ovx_pci_bus.device_list, next) {
		fprintf(f, "%.4x:%.2x:%.2x.%x", dev->addr.domain, dev->addr.bus, dev->addr.devid,
			dev->addr.function);
		fprintf(f, " - vendor:%x device:%x\n", dev->id.vendor_id, dev->id.device_id);
		for (const ovx_mem_resource &r : dev->mem_resource)
			fprintf(f, "   %16.16lx %16.16lx\n", (unsigned long)r.phys_addr,
				(unsigned long)r.len);
	}
}

void ovx_pci_register(struct ovx_pci_driver *driver)
{
	// Appending makes registration order the order in which probing tries the drivers.
	TAILQ_INSERT_TAIL(&ovx_pci_bus.driver_list, driver, next);
	driver->bus = &ovx_pci_bus;
}

void ovx_pci_unregister(struct ovx_pci_driver *driver)
{
	TAILQ_REMOVE(&ovx_pci_bus.driver_list, driver, next);
	driver->bus = nullptr;
}

void ovx_pci_add_device(struct ovx_pci_device *pci_dev)
{
	TAILQ_INSERT_TAIL(&ovx_pci_bus.device_list, pci_dev, next);
}

void ovx_pci_insert_device(struct ovx_pci_device *exist_pci_dev,
			   struct ovx_pci_device *new_pci_dev)
{
	// Takes no list head, so exist_pci_dev must already be linked.
	TAILQ_INSERT_BEFORE(exist_pci_dev, new_pci_dev, next);
}

void ovx_pci_remove_device(struct ovx_pci_device *pci_dev)
{
	// Only unlinks; freeing the record stays with the caller.
	TAILQ_REMOVE(&ovx_pci_bus.device_list, pci_dev, next);
}

} /* extern "C" */
