/*
 * Bus registry.
 *
 * A bus is one record of functions that finds the devices of one kind and
 * binds drivers to them. Each bus registers itself before main
 * (OVX_REGISTER_BUS, at the bus priority of ovx_common.h, so every bus is
 * known before any driver registers on it). Start-up scans every bus, asks
 * them which IO-address mode their devices need, and later probes them all,
 * the "vdev" bus last.
 *
 *     ovx_bus_list ──► [pci] ──► [vdev] ──► [...]      (registration order)
 *
 * The list is process-local. It is changed only by constructors and, later,
 * by the thread that starts the runtime; readers are that thread and
 * hot-plug callers (one at a time, as for hot plug itself).
 */
#ifndef OVX_BUS_H
#define OVX_BUS_H

#include <stdio.h>
#include <sys/queue.h>

#include "ovx_common.h"
#include "ovx_dev.h"
#include "ovx_eal.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ovx_bus;

/* Builds or refreshes the bus's device list; 0 or negative. */
typedef int (*ovx_bus_scan_t)(void);
/* Binds drivers to the scanned devices; 0 or negative. */
typedef int (*ovx_bus_probe_t)(void);
/* Compare function of the find calls: 0 when `dev` matches `data`. */
typedef int (*ovx_dev_cmp_t)(const struct ovx_device *dev, const void *data);
/*
 * First device after `start` (from the first device when `start` is null)
 * for which cmp(device, data) returns 0, else null.
 */
typedef struct ovx_device *(*ovx_bus_find_device_t)(const struct ovx_device *start,
						     ovx_dev_cmp_t cmp, const void *data);
/* Probes one device after a rescan. */
typedef int (*ovx_bus_plug_t)(struct ovx_device *dev);
/* Removes one device from its driver and releases it. */
typedef int (*ovx_bus_unplug_t)(struct ovx_device *dev);
/*
 * 0 when `name` is a device name of this bus; the bus's own address form of
 * the device is written to `addr` when that is not null.
 */
typedef int (*ovx_bus_parse_t)(const char *name, void *addr);
/* The IO-address mode the bus's devices need. */
typedef enum ovx_iova_mode (*ovx_bus_get_iommu_class_t)(void);

/* Which of a bus's devices are probed; set once, by the first device argument. */
enum ovx_bus_scan_mode {
	OVX_BUS_SCAN_UNDEFINED = 0,
	OVX_BUS_SCAN_WHITELIST = 1,
	OVX_BUS_SCAN_BLACKLIST = 2,
};

struct ovx_bus_conf {
	enum ovx_bus_scan_mode scan_mode;
};

struct ovx_bus {
	TAILQ_ENTRY(ovx_bus) next;           /* position in ovx_bus_list */
	const char *name;                    /* required, not empty */
	ovx_bus_scan_t scan;                 /* required */
	ovx_bus_probe_t probe;               /* required */
	ovx_bus_find_device_t find_device;   /* required */
	ovx_bus_plug_t plug;                 /* optional, needs unplug */
	ovx_bus_unplug_t unplug;             /* optional */
	ovx_bus_parse_t parse;               /* optional */
	struct ovx_bus_conf conf;            /* written by ovx_eal_devargs_add */
	ovx_bus_get_iommu_class_t get_iommu_class; /* optional */
};

TAILQ_HEAD(ovx_bus_list, ovx_bus);

/* Every registered bus, in registration order. */
extern struct ovx_bus_list ovx_bus_list;

/* Checks the record (a bad one is a panic) and appends it. */
void ovx_bus_register(struct ovx_bus *bus);
void ovx_bus_unregister(struct ovx_bus *bus);

/* Scans every bus in list order; a failing bus is logged. Always 0. */
int ovx_bus_scan(void);
/* Probes every bus in list order, "vdev" last; a failing bus is logged. Always 0. */
int ovx_bus_probe(void);
/* Writes " <name>\n" per bus. */
void ovx_bus_dump(FILE *f);

/* Compare function of ovx_bus_find: 0 when `bus` matches `data`. */
typedef int (*ovx_bus_cmp_t)(const struct ovx_bus *bus, const void *data);
/* First bus after `start` (from the head when null) with cmp(bus, data) == 0. */
struct ovx_bus *ovx_bus_find(const struct ovx_bus *start, ovx_bus_cmp_t cmp, const void *data);
struct ovx_bus *ovx_bus_find_by_name(const char *busname);
/* The first bus whose find_device knows this very record. */
struct ovx_bus *ovx_bus_find_by_device(const struct ovx_device *dev);
/* The first bus whose parse accepts the name (cut at its first comma). */
struct ovx_bus *ovx_bus_find_by_device_name(const char *str);
/* The IO-address mode the buses together ask for: VA only when nothing but VA is asked. */
enum ovx_iova_mode ovx_bus_get_iommu_class(void);

/* Comparison helpers for the find calls. */
/* 0 when the text `name` begins with the bus's name. */
int bus_name_cmp(const struct ovx_bus *bus, const void *name);
/* 0 only for the very same device record. */
int cmp_ovx_device(const struct ovx_device *dev, const void *other);
/* Compares the device's name with the text. */
int cmp_dev_name(const struct ovx_device *dev, const void *name);
/* Non-zero for a device that has a driver, else compares the name. */
int cmp_detached_dev_name(const struct ovx_device *dev, const void *name);

/*
 * Registers `bus` under the name `nm` before main:
 *     static struct ovx_bus my_bus = { .scan = ..., ... };
 *     OVX_REGISTER_BUS(mybus, my_bus);
 */
#define OVX_REGISTER_BUS(nm, bus)                                    \
	OVX_INIT_PRIO(businitfn_##nm, OVX_PRIO_BUS)                  \
	{                                                            \
		(bus).name = OVX_STR(nm);                            \
		ovx_bus_register(&(bus));                            \
	}

#ifdef __cplusplus
}

/*
 * A bus's find_device over its list of devices (a TAILQ of records that
 * hold their ovx_device as `device` and link through `next`): the first
 * device after `start` that cmp matches. A start that is not on the list
 * finds nothing.
 */
template <typename Head>
struct ovx_device *ovx_bus_find_in(Head *list, const struct ovx_device *start, ovx_dev_cmp_t cmp, const void *data)
{
	auto *dev = TAILQ_FIRST(list);
	if (start != nullptr) {
		while (dev != nullptr && &dev->device != start)
			dev = TAILQ_NEXT(dev, next);
		if (dev == nullptr)
			return nullptr;
		dev = TAILQ_NEXT(dev, next);
	}
	for (; dev != nullptr; dev = TAILQ_NEXT(dev, next))
		if (cmp(&dev->device, data) == 0)
			return &dev->device;
	return nullptr;
}
#endif

#endif /* OVX_BUS_H */
