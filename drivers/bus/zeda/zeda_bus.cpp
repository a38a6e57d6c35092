/*
 * The zeda bus: the scan of the device tree's frame-manager interfaces and
 * security engine, the sorted device list, device arguments, and the probe
 * that hands every device to its driver.
 */
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "fman.h"
#include "of.h"
#include "ovx_bus_zeda.h"
#include "ovx_cxx.h"
#include "ovx_debug.h"
#include "ovx_devargs.h"
#include "ovx_log.h"
#include "ovx_mbuf.h"
#include "ovx_platform.h"
#include "qman.h"
#include "zeda_log.h"

// Set by ovx_zeda_bus_scan() before the devices are made. create_net_devices() reads its port
// table, and a network device's dev_id is an index into that table.
struct netcfg_table *zeda_netcfg;
// Created at the end of a scan that finds ports. It holds a thread's portal record, and its
// destructor, zeda_portal_finish(), releases that record at thread exit.
pthread_key_t zeda_portal_key;

namespace {

constexpr const char *platform_nodes[] = {"/sys/devices/platform/soc/soc:kyr,zeda", "/sys/devices/platform/kyr,zeda"};
constexpr const char bus_prefix[] = "zeda_bus";
constexpr const char soc_id_path[] = "/sys/devices/soc0/soc_id";

bool platform_present()
{
	for (const char *node : platform_nodes) {
		char path[OVX_SYS_PATH_MAX];
		if (ovx_sys_path(path, sizeof(path), "%s", node) >= 0 && access(path, F_OK) == 0)
			return true;
	}
	return false;
}

// Links the device to the first entry of the arguments list that belongs to this bus and names the
// device. The names are compared without the bus prefix: "zeda_bus:fm1-mac3" is parsed to
// "fm1-mac3". Without a match devargs stays null, as calloc() left it.
void attach_devargs(struct ovx_zeda_device *dev)
{
	struct ovx_bus *bus = ovx_bus_find_by_name(bus_prefix);
	struct ovx_devargs *da;
	TAILQ_FOREACH(da, &devargs_list, next)
	{
		if (bus == nullptr || da->bus != bus)
			continue;
		char canonical[OVX_DEV_NAME_MAX_LEN];
		if (ovx_zeda_bus_parse(da->name, canonical) != 0)
			continue;
		if (strcmp(canonical, dev->name) == 0) {
			dev->device.devargs = da;
			ZEDA_LOG(INFO, "**Devargs matched %s\n", dev->name);
			return;
		}
	}
}

/* Network devices by (FMan, MAC); the engine's behind them in creation
 * order; an equal device behind the one listed. */
bool sorts_after(const struct ovx_zeda_device *a, const struct ovx_zeda_device *b)
{
	if (a->device_type != b->device_type)
		return a->device_type > b->device_type;
	if (a->device_type != OVX_ZEDA_ETH)
		return false;
	if (a->id.fman_id != b->id.fman_id)
		return a->id.fman_id > b->id.fman_id;
	return a->id.mac_id > b->id.mac_id;
}

// Inserts before the first entry that sorts after the new one, otherwise at the tail. MACs 5, 1, 3
// on one FMan give 5, then 1 5, then 1 3 5.
void insert_sorted(struct ovx_zeda_device *newdev)
{
	struct ovx_zeda_device *dev;
	TAILQ_FOREACH(dev, &ovx_zeda_bus.device_list, next)
	{
		if (sorts_after(dev, newdev)) {
			TAILQ_INSERT_BEFORE(dev, newdev, next);
			return;
		}
	}
	TAILQ_INSERT_TAIL(&ovx_zeda_bus.device_list, newdev, next);
}

struct ovx_zeda_device *new_device(enum ovx_zeda_type type)
{
	auto *dev = static_cast<struct ovx_zeda_device *>(calloc(1, sizeof(struct ovx_zeda_device)));
	if (dev == nullptr)
		return nullptr;
	dev->device_type = type;
	// Points into the same allocation, so the name may be written later, but the structure must
	// not be copied or moved.
	dev->device.name = dev->name;
	dev->device.numa_node = -1;
	return dev;
}

// The name and the ids have to be set before this call: attach_devargs() compares the name and
// insert_sorted() the ids.
void add_device(struct ovx_zeda_device *dev, const char *what)
{
	ZEDA_LOG(INFO, "%s %s added\n", dev->name, what);
	attach_devargs(dev);
	insert_sorted(dev);
}

void free_all_devices()
{
	while (struct ovx_zeda_device *dev = TAILQ_FIRST(&ovx_zeda_bus.device_list)) {
		TAILQ_REMOVE(&ovx_zeda_bus.device_list, dev, next);
		free(dev);
	}
	ovx_zeda_bus.device_count = 0;
}

int create_net_devices()
{
	for (unsigned k = 0; k < zeda_netcfg->num_ethports; k++) {
		const struct fman_if *fif = zeda_netcfg->port_cfg[k].fman_if;
		struct ovx_zeda_device *dev = new_device(OVX_ZEDA_ETH);
		if (dev == nullptr) {
			ZEDA_LOG(ERR, "Failed to allocate ETH devices\n");
			return -ENOMEM;
		}
		// Names count frame managers from 1: fman_idx 0 with mac_idx 3 becomes "fm1-mac3".
		dev->id.fman_id = uint8_t(fif->fman_idx + 1);
		dev->id.mac_id = fif->mac_idx;
		dev->id.dev_id = uint16_t(k);
		snprintf(dev->name, sizeof(dev->name), "fm%d-mac%d", dev->id.fman_id, dev->id.mac_id);
		add_device(dev, "netdev");
	}
	ovx_zeda_bus.device_count = zeda_netcfg->num_ethports;
	return 0;
}

int create_sec_devices()
{
	if (of_find_compatible_node(nullptr, nullptr, "kyr,sec-v4.0") == nullptr || getenv("ZEDA_SEC_DISABLE") != nullptr) {
		ZEDA_LOG(INFO, "ZEDA SEC devices are not available\n");
		return 0;
	}
	for (int s = 0; s < OVX_ZEDA_SEC_DEVICES; s++) {
		struct ovx_zeda_device *dev = new_device(OVX_ZEDA_CRYPTO);
		if (dev == nullptr) {
			ZEDA_LOG(ERR, "Failed to allocate SEC devices\n");
			return -1;
		}
		// device_count still holds the number of network devices here, so four ports give the
		// engine's devices the ids 4 to 7. Adding to the count inside the loop would skip ids.
		dev->id.dev_id = uint16_t(ovx_zeda_bus.device_count + s);
		snprintf(dev->name, sizeof(dev->name), "zeda-sec%d", s);
		add_device(dev, "cryptodev");
	}
	ovx_zeda_bus.device_count += OVX_ZEDA_SEC_DEVICES;
	return 0;
}

/* A device part of a name, accepted as the scan would write it. */
bool device_part_valid(const char *part)
{
	// Whole strings are compared, so a trailing character makes a name invalid. A valid name is
	// one the scan could produce; the device itself need not exist.
	char want[32];
	for (int f = 1; f <= 2; f++)
		for (int m = 0; m <= 15; m++) {
			snprintf(want, sizeof(want), "fm%d-mac%d", f, m);
			if (strcmp(part, want) == 0)
				return true;
		}
	for (int s = 0; s < OVX_ZEDA_SEC_DEVICES; s++) {
		snprintf(want, sizeof(want), "zeda-sec%d", s);
		if (strcmp(part, want) == 0)
			return true;
	}
	return false;
}

// A blacklisted device gets no driver in any scan mode. Otherwise the driver registered first
// wins, among those of the device's type that have a probe function.
struct ovx_zeda_driver *driver_for(const struct ovx_zeda_device *dev)
{
	if (dev->device.devargs != nullptr && dev->device.devargs->policy == OVX_DEV_BLACKLISTED)
		return nullptr;
	struct ovx_zeda_driver *drv;
	TAILQ_FOREACH(drv, &ovx_zeda_bus.driver_list, next)
	if (drv->drv_type == dev->device_type && drv->probe != nullptr)
		return drv;
	return nullptr;
}

bool probe_wanted(const struct ovx_zeda_device *dev)
{
	if (ovx_zeda_bus.bus.conf.scan_mode != OVX_BUS_SCAN_WHITELIST)
		return true;
	return dev->device.devargs != nullptr && dev->device.devargs->policy == OVX_DEV_WHITELISTED;
}

} // namespace

extern "C" {

int ovx_zeda_bus_scan(void)
{
	ZEDA_LOG(DEBUG, "%s():  >>\n", __func__);
	if (!platform_present()) {
		OVX_LOG(DEBUG, EAL, "ZEDA Bus not present. Skipping.\n");
		return 0;
	}
	int r = of_init_path("/proc/device-tree");
	if (r != 0) {
		ZEDA_LOG(ERR, "of_init failed with ret: %d\n", r);
		return -1;
	}
	zeda_netcfg = netcfg_acquire();
	if (zeda_netcfg == nullptr) {
		ZEDA_LOG(ERR, "netcfg_acquire failed\n");
		return -EINVAL;
	}
	OVX_LOG(NOTICE, EAL, "ZEDA Bus Detected\n");
	if (zeda_netcfg->num_ethports == 0) {
		ZEDA_LOG(INFO, "no network interfaces available\n");
		// With no port the scan ends here, so the engine's devices are not listed and the portal
		// key is not created.
		return 0;
	}
	ZEDA_LOG(DEBUG, "Number of ethernet devices = %d\n", zeda_netcfg->num_ethports);
	r = create_net_devices();
	if (r == 0)
		r = create_sec_devices();
	if (r != 0) {
		// The create functions leave the devices made so far on the list when they fail, so the
		// cleanup happens here.
		free_all_devices();
		ZEDA_LOG(ERR, "Unable to create device list. (%d)\n", r);
		return r;
	}
	r = pthread_key_create(&zeda_portal_key, zeda_portal_finish);
	if (r != 0) {
		ZEDA_LOG(DEBUG, "Unable to create pthread key. (%d)\n", r);
		free_all_devices();
		return r;
	}
	return 0;
}

int ovx_zeda_bus_probe(void)
{
	if (TAILQ_EMPTY(&ovx_zeda_bus.device_list))
		return 0;
	// Read before the loop so that drivers find zeda_svr_family set. The low half is masked off:
	// 0x12345678 becomes 0x12340000. A failed read leaves the old value.
	uint32_t svr = 0;
	if (ovx_zeda_read_svr(&svr) == 0)
		zeda_svr_family = svr & 0xFFFF0000U;
	struct ovx_zeda_device *dev;
	TAILQ_FOREACH(dev, &ovx_zeda_bus.device_list, next)
	{
		struct ovx_zeda_driver *drv = driver_for(dev);
		if (drv == nullptr || !probe_wanted(dev))
			continue;
		// A failed probe is logged; it neither stops the remaining devices nor changes the result.
		if (drv->probe(drv, dev) != 0)
			ZEDA_LOG(ERR, "Unable to probe.\n\n");
	}
	ovx_mbuf_set_platform_mempool_ops("zeda");
	return 0;
}

struct ovx_device *ovx_zeda_find_device(const struct ovx_device *start, ovx_dev_cmp_t cmp, const void *data)
{
	return ovx_bus_find_in(&ovx_zeda_bus.device_list, start, cmp, data);
}

int ovx_zeda_bus_parse(const char *name, void *out)
{
	// sizeof counts the terminating zero, hence the minus 1: eight characters are compared. A name
	// that starts differently is refused without a log line.
	if (name == nullptr || strncmp(name, bus_prefix, sizeof(bus_prefix) - 1) != 0)
		return -EINVAL;
	const char *colon = strchr(name, ':');
	if (colon == nullptr) {
		ZEDA_LOG(ERR, "Incorrect device name observed\n");
		return -EINVAL;
	}
	if (!device_part_valid(colon + 1))
		return -EINVAL;
	// A caller's buffer must have room for OVX_DEV_NAME_MAX_LEN bytes. It is written only on
	// success, and a null pointer asks for the check alone.
	if (out != nullptr)
		snprintf(static_cast<char *>(out), OVX_DEV_NAME_MAX_LEN, "%s", colon + 1);
	return 0;
}

int ovx_zeda_read_svr(uint32_t *svr)
{
	char path[OVX_SYS_PATH_MAX];
	FILE *f = nullptr;
	if (ovx_sys_path(path, sizeof(path), "%s", soc_id_path) >= 0)
		f = fopen(path, "re");
	if (f == nullptr)
		return -EOPNOTSUPP;
	char text[64] = "";
	const size_t n = fread(text, 1, sizeof(text) - 1, f);
	fclose(f);
	text[n] = '\0';
	/* "svr:" and hexadecimal digits that fit 32 bits. */
	if (strncmp(text, "svr:", 4) != 0 || !isxdigit(static_cast<unsigned char>(text[4])))
		return -EINVAL;
	char *end = nullptr;
	// strtoull() reports a 64-bit overflow through errno and does not clear it on success. The
	// comparison below catches values such as 100000000 hexadecimal, which fit 64 bits but not 32.
	errno = 0;
	const unsigned long long v = strtoull(text + 4, &end, 16);
	if (errno != 0 || v > UINT32_MAX)
		return -EINVAL;
	*svr = uint32_t(v);
	return 0;
}

enum ovx_iova_mode ovx_zeda_get_iommu_class(void)
{
	return platform_present() ? OVX_IOVA_PA : OVX_IOVA_DC;
}

void ovx_zeda_driver_register(struct ovx_zeda_driver *driver)
{
	if (driver == nullptr)
		ovx_panic("line %d\tassert \"driver\" failed\n%.0s", __LINE__, "");
	TAILQ_INSERT_TAIL(&ovx_zeda_bus.driver_list, driver, next);
	driver->zeda_bus = &ovx_zeda_bus;
}

void ovx_zeda_driver_unregister(struct ovx_zeda_driver *driver)
{
	TAILQ_REMOVE(&ovx_zeda_bus.driver_list, driver, next);
	driver->zeda_bus = nullptr;
}

// Filled by position, so the order here must follow the fields of the structure. The scan mode
// starts undefined, and probe_wanted() accepts a device until the mode is set to whitelist.
struct ovx_zeda_bus ovx_zeda_bus = {
	{
		{nullptr, nullptr},
		"zeda_bus",
		ovx_zeda_bus_scan,
		ovx_zeda_bus_probe,
		ovx_zeda_find_device,
		nullptr,
		nullptr,
		ovx_zeda_bus_parse,
		{OVX_BUS_SCAN_UNDEFINED},
		ovx_zeda_get_iommu_class,
	},
	TAILQ_HEAD_INITIALIZER(ovx_zeda_bus.device_list),
	TAILQ_HEAD_INITIALIZER(ovx_zeda_bus.driver_list),
	0,
};

} // extern "C"

OVX_INIT_PRIO(zedainitfn_bus, OVX_PRIO_BUS)
{
	ovx_bus_register(&ovx_zeda_bus.bus);
}
