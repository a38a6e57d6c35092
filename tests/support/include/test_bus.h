/*
 * A configurable bus for tests of the bus registry, device arguments, hot
 * plug and the start-up bus steps.
 *
 * A test bus has a fixed set of "hardware" devices (test_bus_add_device);
 * its scan makes them visible, attaches the device arguments of the bus and,
 * like the virtual-device bus, creates a device for every "--vdev" record of
 * its own; its probe binds the one test driver to every visible device the
 * scan mode allows. Device names the bus accepts begin with its prefix.
 *
 * Nothing registers a test bus by itself: a test calls test_bus_create(), or
 * loads the test plug-in with "-d", which creates the bus "tplug" from
 * test_bus_plugin_config. Control is single-threaded, as for real buses.
 */
#ifndef TEST_BUS_H
#define TEST_BUS_H

#include "ovx_common.h"
#include "ovx_bus.h"
#include "ovx_dev.h"
#include "ovx_devargs.h"

OVX_EXTERN_C_BEGIN

#define TEST_BUS_MAX 4
#define TEST_BUS_MAX_DEVICES 8
/* get_iommu_class left out of the bus record. */
#define TEST_BUS_NO_IOVA_SLOT (-1)

struct test_bus_config {
	int scan_ret;  /* result of scan() */
	int probe_ret; /* result of probe() */
	int plug_ret;  /* result of plug(); 0 binds the driver */
	int unplug_ret; /* result of unplug(); the device is released in any case */
	int iova;      /* the mode get_iommu_class answers, or TEST_BUS_NO_IOVA_SLOT */
	int no_hotplug; /* leave plug and unplug out */
};

struct test_device {
	struct ovx_device dev;
	char name[OVX_DEV_NAME_MAX_LEN];
	int present; /* the "hardware" has it */
	int listed;  /* in the bus's device list */
	int virt;    /* created from a "--vdev" record */
};

struct test_bus {
	struct ovx_bus bus;
	char name[32];
	char prefix[32];
	struct test_bus_config cfg;
	struct test_device devices[TEST_BUS_MAX_DEVICES];
	struct ovx_device_list device_list;
	unsigned scans, probes, plugs, unplugs;
};

/* The driver every test bus binds. */
extern const struct ovx_driver test_bus_driver;
/* What the plug-in's bus "tplug" (prefix "tp_", one device "tp_dev0") is created with. */
extern struct test_bus_config test_bus_plugin_config;

/* Creates and registers a bus; null when all TEST_BUS_MAX are in use. */
struct test_bus *test_bus_create(const char *name, const char *prefix,
				 const struct test_bus_config *cfg);
/* Unregisters the bus and frees its slot. */
void test_bus_destroy(struct test_bus *tb);
/* The test bus record of a registered bus, or null for another bus. */
struct test_bus *test_bus_of(const struct ovx_bus *bus);
/* Adds a "hardware" device, found by the next scan; 0 or -1. */
int test_bus_add_device(struct test_bus *tb, const char *name);
/* The device of that name in the bus's device list, or null. */
struct test_device *test_bus_find(struct test_bus *tb, const char *name);
/* Names of the buses whose probe ran, in order, separated by spaces. */
const char *test_bus_probe_log(void);
void test_bus_probe_log_reset(void);

OVX_EXTERN_C_END

#endif /* TEST_BUS_H */
