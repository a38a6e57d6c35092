/* Bus registry: registration, scan and probe of every bus, lookups, the IOVA vote. */
#include <string.h>

#include "ovx_bus.h"
#include "ovx_debug.h"
#include "ovx_log.h"

extern "C" {
// Registration order is the order of scanning, dumping and lookup. The static initializer makes
// the list usable from constructors, where plug-ins register their buses.
struct ovx_bus_list ovx_bus_list = TAILQ_HEAD_INITIALIZER(ovx_bus_list);
}

/* A malformed bus record is a programming error of the bus: stop at once. */
#define BUS_VERIFY(exp)                                                          \
	do {                                                                     \
		if (unlikely(!(exp)))                                            \
			ovx_panic("line %d\tassert \"%s\" failed\n", __LINE__, #exp); \
	} while (0)

namespace {
constexpr const char VDEV_BUS_NAME[] = "vdev";

bool is_vdev_bus(const ovx_bus *bus)
{
	return strcmp(bus->name, VDEV_BUS_NAME) == 0;
}

// A failed probe is logged and goes no further, so the remaining buses still get their turn.
void probe_one(ovx_bus *bus)
{
	if (bus->probe() != 0)
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "EAL: Bus (%s) probe failed.\n", bus->name);
}
} // namespace

extern "C" {

// Links the caller's record itself, not a copy, so it must stay alive and in place until it is
// unregistered.
void ovx_bus_register(struct ovx_bus *bus)
{
	BUS_VERIFY(bus);
	BUS_VERIFY(bus->name && strlen(bus->name));
	BUS_VERIFY(bus->scan);
	BUS_VERIFY(bus->probe);
	BUS_VERIFY(bus->find_device);
	// A bus that can plug must also be able to unplug. The parse and get_iommu_class hooks are
	// optional, and their users test them for null.
	BUS_VERIFY(!bus->plug || bus->unplug);
	TAILQ_INSERT_TAIL(&ovx_bus_list, bus, next);
	ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_EAL, "EAL: Registered [%s] bus.\n", bus->name);
}

// The bus must be on the list: TAILQ_REMOVE rewrites its neighbours' links without checking.
void ovx_bus_unregister(struct ovx_bus *bus)
{
	TAILQ_REMOVE(&ovx_bus_list, bus, next);
	ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_EAL, "EAL: Unregistered [%s] bus.\n", bus->name);
}

int ovx_bus_scan(void)
{
	ovx_bus *bus;
	TAILQ_FOREACH(bus, &ovx_bus_list, next) {
		if (bus->scan() != 0)
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "EAL: Scan for (%s) bus failed.\n",
				bus->name);
	}
	// Failures are only logged, so one broken bus does not keep the others from being scanned.
	return 0;
}

int ovx_bus_probe(void)
{
	/* Virtual devices are often built on top of the others (bonding,
	 * fail-safe, event devices that take ports), so their bus goes last. */
	ovx_bus *bus;
	// Two passes over the same list: buses registered as vdev, A, B are probed as A, B, vdev.
	TAILQ_FOREACH(bus, &ovx_bus_list, next) {
		if (!is_vdev_bus(bus))
			probe_one(bus);
	}
	TAILQ_FOREACH(bus, &ovx_bus_list, next) {
		if (is_vdev_bus(bus))
			probe_one(bus);
	}
	return 0;
}

void ovx_bus_dump(FILE *f)
{
	ovx_bus *bus;
	TAILQ_FOREACH(bus, &ovx_bus_list, next) {
		int ret = fprintf(f, " %s\n", bus->name);
		if (ret < 0) {
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "EAL: Unable to write to stream (%d)\n",
				ret);
			break;
		}
	}
}

// The search begins after `start`, so passing the last result back in finds the next match; null
// begins at the head. A comparison returning 0 is a match.
struct ovx_bus *ovx_bus_find(const struct ovx_bus *start, ovx_bus_cmp_t cmp, const void *data)
{
	ovx_bus *bus = start ? TAILQ_NEXT(start, next) : TAILQ_FIRST(&ovx_bus_list);
	for (; bus != nullptr; bus = TAILQ_NEXT(bus, next))
		if (cmp(bus, data) == 0)
			return bus;
	return nullptr;
}

// Compares only as many characters as the bus name has, so "pci:x" matches a bus called "pci" but
// not one called "pcie". The arguments cannot be swapped: the longer text goes in `name`.
int bus_name_cmp(const struct ovx_bus *bus, const void *name)
{
	return strncmp(bus->name, static_cast<const char *>(name), strlen(bus->name));
}

// Matches by address, not by name: the result is 0 only for the very same record.
int cmp_ovx_device(const struct ovx_device *dev, const void *other)
{
	return dev != other;
}

int cmp_dev_name(const struct ovx_device *dev, const void *name)
{
	return strcmp(dev->name, static_cast<const char *>(name));
}

// A device with a driver bound never matches, so hot plug finds only a device that is still free
// to be plugged.
int cmp_detached_dev_name(const struct ovx_device *dev, const void *name)
{
	if (dev->driver != nullptr)
		return 1;
	return strcmp(dev->name, static_cast<const char *>(name));
}

struct ovx_bus *ovx_bus_find_by_name(const char *busname)
{
	// The hot-plug calls pass their bus name on unchecked and rely on null giving "not found"
	// here.
	if (busname == nullptr)
		return nullptr;
	ovx_bus *bus;
	TAILQ_FOREACH(bus, &ovx_bus_list, next) {
		if (strcmp(bus->name, busname) == 0)
			return bus;
	}
	return nullptr;
}

// Asks each bus in turn whether it holds this exact record; the first to return a device is the
// owner.
struct ovx_bus *ovx_bus_find_by_device(const struct ovx_device *dev)
{
	ovx_bus *bus;
	TAILQ_FOREACH(bus, &ovx_bus_list, next) {
		if (bus->find_device(nullptr, cmp_ovx_device, dev) != nullptr)
			return bus;
	}
	return nullptr;
}

struct ovx_bus *ovx_bus_find_by_device_name(const char *str)
{
	if (str == nullptr)
		return nullptr;
	char name[64];
	strncpy(name, str, sizeof(name) - 1);
	// strncpy() adds no terminator when the text fills the buffer, so it is set by hand. Only the
	// first 63 characters take part in the lookup.
	name[sizeof(name) - 1] = '\0';
	// Arguments are cut from the local copy, leaving `str` untouched: "dev0,x=1" is offered to the
	// buses as "dev0".
	if (char *comma = strchr(name, ','))
		*comma = '\0';
	ovx_bus *bus;
	TAILQ_FOREACH(bus, &ovx_bus_list, next) {
		if (bus->parse != nullptr && bus->parse(name, nullptr) == 0)
			return bus;
	}
	return nullptr;
}

// The votes are ORed together, so one vote for PA outweighs those for VA. With no votes the mode
// stays OVX_IOVA_DC, which also ends as PA.
enum ovx_iova_mode ovx_bus_get_iommu_class(void)
{
	unsigned mode = OVX_IOVA_DC;
	ovx_bus *bus;
	TAILQ_FOREACH(bus, &ovx_bus_list, next) {
		if (bus->get_iommu_class != nullptr)
			mode |= unsigned(bus->get_iommu_class());
	}
	/* Physical addresses work for every device; VA only when nobody needs PA. */
	return mode == OVX_IOVA_VA ? OVX_IOVA_VA : OVX_IOVA_PA;
}

} // extern "C"
