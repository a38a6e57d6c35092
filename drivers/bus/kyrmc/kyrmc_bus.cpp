/*
 * The kyrmc bus: scan of the container's sysfs directory, the device list
 * in (type, id) order, device arguments, and the two-pass probe.
 */
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kyrmc_private.h"
#include "mc_sys.h"
#include "ovx_cxx.h"
#include "ovx_debug.h"
#include "ovx_devargs.h"
#include "ovx_malloc.h"
#include "ovx_platform.h"
#include "ovx_vfio.h"

namespace ovx::kyrmc {

int zeda2_logtype_bus = OVX_LOGTYPE_EAL;
struct ovx_zeda2_object_list zeda2_obj_list = TAILQ_HEAD_INITIALIZER(zeda2_obj_list);
char *kyrmc_container;
int kyrmc_iommu_type = 1;

namespace {

bool scanned;

struct Prefix {
	const char *text;
	size_t len;
	enum zeda2_obj_type type;
};

/* Compared in this order, each over exactly its own length and followed
 * by the dot or the end of the type, so "dpniXYZ.1" is no network interface. */
constexpr Prefix prefixes[] = {
	{"dpni", 4, ZEDA2_ETH},     {"dpseci", 6, ZEDA2_CRYPTO}, {"dpcon", 5, ZEDA2_CON},
	{"dpbp", 4, ZEDA2_BPOOL},   {"dpio", 4, ZEDA2_IO},       {"dpci", 4, ZEDA2_CI},
	{"dpmcp", 5, ZEDA2_MPORTAL}, {"dpdmai", 6, ZEDA2_QDMA},  {"dpdmux", 6, ZEDA2_MUX},
};

enum zeda2_obj_type type_of(const char *name)
{
	for (const Prefix &p : prefixes)
		if (strncmp(name, p.text, p.len) == 0 && (name[p.len] == '.' || name[p.len] == '\0'))
			return p.type;
	return ZEDA2_UNKNOWN;
}

/* A decimal object id that fits 16 bits; "%hu" would wrap 70000 onto
 * another object's id and take "12abc" as 12. */
bool parse_id(const char *text, uint16_t *id)
{
	if (text == nullptr || *text == '\0')
		return false;
	unsigned long v = 0;
	for (const char *c = text; *c != '\0'; c++) {
		if (!isdigit(static_cast<unsigned char>(*c)))
			return false;
		v = v * 10 + unsigned(*c - '0');
		if (v > UINT16_MAX)
			return false;
	}
	*id = uint16_t(v);
	return true;
}

/* Only "dprc." and decimal digits, at most 7 characters: the name becomes
 * a directory under sysfs, so "../x" must never reach the scan. */
bool container_name_valid(const char *name)
{
	size_t len = strlen(name);
	if (len > 7 || len <= 5 || strncmp(name, "dprc.", 5) != 0)
		return false;
	for (size_t i = 5; i < len; i++)
		if (!isdigit(static_cast<unsigned char>(name[i])))
			return false;
	return true;
}

void attach_devargs(struct ovx_zeda2_device *dev)
{
	struct ovx_bus *bus = ovx_bus_find_by_name("kyrmc");
	struct ovx_devargs *da;
	TAILQ_FOREACH(da, &devargs_list, next)
	{
		if (da->bus != bus || bus == nullptr)
			continue;
		char canonical[OVX_DEV_NAME_MAX_LEN];
		if (bus->parse(da->name, canonical) != 0)
			continue;
		if (strcmp(canonical, dev->device.name) == 0) {
			dev->device.devargs = da;
			KYRMC_LOG(INFO, "**Devargs matched %s\n", dev->device.name);
			return;
		}
	}
}

void insert_sorted(struct ovx_zeda2_device *newdev)
{
	struct ovx_zeda2_device *dev;
	TAILQ_FOREACH(dev, &ovx_kyrmc_bus.device_list, next)
	{
		if (dev->dev_type > newdev->dev_type ||
		    (dev->dev_type == newdev->dev_type && dev->object_id > newdev->object_id)) {
			TAILQ_INSERT_BEFORE(dev, newdev, next);
			return;
		}
	}
	TAILQ_INSERT_TAIL(&ovx_kyrmc_bus.device_list, newdev, next);
}

/* 0 (listed or skipped as unknown) or -1 (the scan gives up). */
int scan_one_kyrmc_device(const char *dev_name)
{
	char *dup = strdup(dev_name);
	if (dup == nullptr) {
		KYRMC_LOG(ERR, "Unable to allocate device name memory\n");
		return -ENOMEM;
	}
	ovx::scope_exit free_dup([&] { free(dup); });
	auto *dev = static_cast<struct ovx_zeda2_device *>(calloc(1, sizeof(struct ovx_zeda2_device)));
	if (dev == nullptr) {
		KYRMC_LOG(ERR, "Unable to allocate device object\n");
		return -ENOMEM;
	}
	dev->device.numa_node = -1;
	ovx::scope_exit free_dev([&] { free(dev); });

	char *save = nullptr;
	char *type_text = strtok_r(dup, ".", &save);
	if (type_text == nullptr) {
		KYRMC_LOG(ERR, "Incorrect device name observed\n");
		return -EINVAL;
	}
	dev->dev_type = type_of(type_text);
	if (dev->dev_type == ZEDA2_UNKNOWN) {
		KYRMC_LOG(DEBUG, "%s(): Unknown device string observed.\n", "scan_one_kyrmc_device");
		return 0;
	}
	ovx_kyrmc_bus.device_count[dev->dev_type]++;

	char *id_text = strtok_r(nullptr, "", &save);
	/* No name the parser refuses (one too long for a device name) is listed. */
	if (!parse_id(id_text, &dev->object_id) || strnlen(dev_name, OVX_DEV_NAME_MAX_LEN) == OVX_DEV_NAME_MAX_LEN) {
		KYRMC_LOG(ERR, "Incorrect device string observed (%s)\n", dev_name);
		return -EINVAL;
	}
	char *name = strdup(dev_name);
	if (name == nullptr) {
		KYRMC_LOG(ERR, "Unable to clone device name. Out of memory\n");
		return -ENOMEM;
	}
	dev->device.name = name;
	attach_devargs(dev);
	insert_sorted(dev);
	free_dev.release();
	return 0;
}

void free_all_devices()
{
	while (struct ovx_zeda2_device *dev = TAILQ_FIRST(&ovx_kyrmc_bus.device_list))
		free_device(dev);
}

void dump_device_list()
{
	int level = ovx_log_get_level(uint32_t(zeda2_logtype_bus));
	if (ovx_log_get_global_level() != OVX_LOG_DEBUG && level != OVX_LOG_DEBUG)
		return;
	KYRMC_LOG(DEBUG, "List of devices scanned on bus:\n");
	struct ovx_zeda2_device *dev;
	TAILQ_FOREACH(dev, &ovx_kyrmc_bus.device_list, next)
	KYRMC_LOG(DEBUG, "\t\t%s\n", dev->device.name);
}

/* False when the container's directory could not be read or an entry
 * could not be listed (the list is then empty again). */
bool scan_container()
{
	char path[OVX_SYS_PATH_MAX];
	if (ovx_sys_path(path, sizeof(path), "%s/%s", KYRMC_SYSFS_BASE, kyrmc_container) < 0)
		return false;
	DIR *dir = opendir(path);
	if (dir == nullptr) {
		KYRMC_LOG(ERR, "Unable to open VFIO group directory\n");
		return false;
	}
	ovx::scope_exit close_dir([&] { closedir(dir); });
	while (struct dirent *e = readdir(dir)) {
		if (e->d_name[0] == '.' || e->d_type != DT_DIR)
			continue;
		if (strncmp(e->d_name, "dprc", 4) == 0)
			continue;
		if (scan_one_kyrmc_device(e->d_name) != 0) {
			free_all_devices();
			return false;
		}
	}
	return true;
}

/* The command layer never logs: a firmware that never answered is reported here. */
void report_timeout(const struct mc_command *cmd)
{
	KYRMC_LOG(ERR, "MC command 0x%04x (token %u) not completed within %u us\n", unsigned(cmd->header >> 48),
		  unsigned((cmd->header >> 32) & 0xFFFF), MC_CMD_TIMEOUT_US);
}

int32_t this_process()
{
	return int32_t(getpid());
}

/* A process that no longer runs, or that ended and waits for its parent to
 * reap it (a zombie holds nothing). */
int process_gone(int32_t pid)
{
	if (pid <= 0) /* no process's id: kill() would reach a process group */
		return 1;
	if (kill(pid, 0) != 0)
		return errno == ESRCH;
	char path[32];
	snprintf(path, sizeof(path), "/proc/%d/stat", int(pid));
	FILE *f = fopen(path, "re");
	if (f == nullptr)
		return errno == ENOENT;
	char stat[128];
	const size_t n = fread(stat, 1, sizeof(stat) - 1, f);
	fclose(f);
	stat[n] = '\0';
	/* The state follows the command name, which may hold ')' itself. */
	const char *end = strrchr(stat, ')');
	return end != nullptr && end[1] == ' ' && (end[2] == 'Z' || end[2] == 'X');
}

/* The command layer never logs: a lock taken over from a dead process is reported here. */
void report_take_over(int32_t dead, uint64_t header, int timed_out)
{
	if (timed_out)
		KYRMC_LOG(ERR,
			  "MC portal lock of process %d, which is gone, taken over; its command 0x%04x was still "
			  "pending after %u us\n",
			  int(dead), unsigned(header >> 48), MC_CMD_TIMEOUT_US);
	else
		KYRMC_LOG(WARNING,
			  "MC portal lock of process %d, which is gone, taken over; its last command 0x%04x had ended\n",
			  int(dead), unsigned(header >> 48));
}

const struct mc_lock_ops lock_ops = {this_process, process_gone, report_take_over};

bool drivers_have_probe(const struct ovx_zeda2_device *dev, struct ovx_zeda2_driver **out)
{
	struct ovx_zeda2_driver *drv;
	TAILQ_FOREACH(drv, &ovx_kyrmc_bus.driver_list, next)
	{
		if (drv->drv_type == dev->dev_type && drv->probe != nullptr) {
			*out = drv;
			return true;
		}
	}
	return false;
}

} // namespace

void free_device(struct ovx_zeda2_device *dev)
{
	TAILQ_REMOVE(&ovx_kyrmc_bus.device_list, dev, next);
	free(const_cast<char *>(dev->device.name));
	free(dev);
}

int kyrmc_get_container_group(int *groupid)
{
	if (kyrmc_container == nullptr) {
		const char *env = getenv("DPRC");
		if (env == nullptr) {
			KYRMC_LOG(INFO, "ZEDA2: DPRC not available\n");
			return -EINVAL;
		}
		if (!container_name_valid(env)) {
			KYRMC_LOG(ERR, "Invalid container name: %s\n", env);
			return -1;
		}
		kyrmc_container = strdup(env);
		if (kyrmc_container == nullptr) {
			KYRMC_LOG(ERR, "Mem alloc failure; Container name\n");
			return -ENOMEM;
		}
	}
	kyrmc_iommu_type = ovx_vfio_noiommu_is_enabled() == 1 ? 8 : 1;
	if (vfio_get_group_no(KYRMC_SYSFS_BASE, kyrmc_container, groupid) <= 0) {
		KYRMC_LOG(ERR, "Unable to find %s IOMMU group\n", kyrmc_container);
		return -1;
	}
	KYRMC_LOG(DEBUG, "%s(): Container: %s has VFIO iommu group id = %d\n", "kyrmc_get_container_group",
		  kyrmc_container, *groupid);
	return 0;
}

void reset_for_tests()
{
	free_all_devices();
	memset(ovx_kyrmc_bus.device_count, 0, sizeof(ovx_kyrmc_bus.device_count));
	free(kyrmc_container);
	kyrmc_container = nullptr;
	scanned = false;
}

} // namespace ovx::kyrmc

using namespace ovx::kyrmc;

extern "C" {

int ovx_kyrmc_scan(void)
{
	if (scanned) {
		KYRMC_LOG(DEBUG, "%s(): Kyrmc bus already scanned. Not rescanning\n", __func__);
		return 0;
	}
	scanned = true;
	int groupid = 0;
	if (kyrmc_get_container_group(&groupid) != 0 || !scan_container()) {
		KYRMC_LOG(DEBUG, "%s(): KYRMC Bus Not Available. Skipping\n", __func__);
		return 0;
	}
	KYRMC_LOG(INFO, "KYRMC Bus scan completed\n");
	dump_device_list();
	return 0;
}

int ovx_kyrmc_parse(const char *name, void *out)
{
	if (name == nullptr || type_of(name) == ZEDA2_UNKNOWN) {
		KYRMC_LOG(ERR, "Unknown or unsupported device\n");
		return -EINVAL;
	}
	/* The callers' buffers are OVX_DEV_NAME_MAX_LEN bytes, the terminator included. */
	if (strnlen(name, OVX_DEV_NAME_MAX_LEN) == OVX_DEV_NAME_MAX_LEN) {
		KYRMC_LOG(ERR, "Device name longer than %d characters\n", OVX_DEV_NAME_MAX_LEN - 1);
		return -EINVAL;
	}
	const char *dot = strchr(name, '.');
	uint16_t id = 0;
	if (dot == nullptr || !parse_id(dot + 1, &id)) {
		KYRMC_LOG(ERR, "Incorrect device string observed (%s)\n", dot != nullptr ? dot + 1 : "");
		return -EINVAL;
	}
	if (out != nullptr)
		snprintf(static_cast<char *>(out), OVX_DEV_NAME_MAX_LEN, "%s", name);
	return 0;
}

struct ovx_device *ovx_kyrmc_find_device(const struct ovx_device *start, ovx_dev_cmp_t cmp, const void *data)
{
	return ovx_bus_find_in(&ovx_kyrmc_bus.device_list, start, cmp, data);
}

enum ovx_iova_mode ovx_zeda2_get_iommu_class(void)
{
	if (TAILQ_EMPTY(&ovx_kyrmc_bus.device_list))
		return OVX_IOVA_DC;
	struct ovx_zeda2_device *dev;
	TAILQ_FOREACH(dev, &ovx_kyrmc_bus.device_list, next)
	{
		struct ovx_zeda2_driver *drv;
		TAILQ_FOREACH(drv, &ovx_kyrmc_bus.driver_list, next)
		{
			if (drv->drv_type == dev->dev_type && !(drv->drv_flags & OVX_ZEDA2_DRV_FLAG_VA))
				return OVX_IOVA_PA;
		}
	}
	return ovx_vfio_noiommu_is_enabled() == 1 ? OVX_IOVA_PA : OVX_IOVA_VA;
}

int ovx_kyrmc_probe(void)
{
	if (TAILQ_EMPTY(&ovx_kyrmc_bus.device_list))
		return 0;
	int ret = kyrmc_vfio_setup_group();
	if (ret != 0) {
		KYRMC_LOG(ERR, "Unable to setup VFIO %d\n", ret);
		return 0;
	}
	ret = kyrmc_vfio_process_group();
	if (ret != 0) {
		KYRMC_LOG(ERR, "Unable to setup devices %d\n", ret);
		return 0;
	}
	struct ovx_zeda2_device *dev;
	TAILQ_FOREACH(dev, &ovx_kyrmc_bus.device_list, next)
	{
		struct ovx_zeda2_driver *drv;
		if (!drivers_have_probe(dev, &drv))
			continue;
		if (dev->device.devargs != nullptr && dev->device.devargs->policy == OVX_DEV_BLACKLISTED) {
			KYRMC_LOG(DEBUG, "%s Blacklisted, skipping\n", dev->device.name);
			continue;
		}
		if (ovx_kyrmc_bus.bus.conf.scan_mode == OVX_BUS_SCAN_WHITELIST && dev->device.devargs == nullptr)
			continue;
		if (drv->probe(drv, dev) != 0)
			KYRMC_LOG(ERR, "Unable to probe\n");
	}
	/* Pools, events, DMA and the security engine need the memory mapped
	 * even in a container without a network interface; the primary's
	 * mapping covers the memory its secondaries share. */
	if (ovx_eal_process_type() == OVX_PROC_PRIMARY && ovx_kyrmc_vfio_dmamap() != 0)
		KYRMC_LOG(ERR, "Unable to map memory for DMA\n");
	return 0;
}

void ovx_kyrmc_driver_register(struct ovx_zeda2_driver *driver)
{
	if (driver == nullptr)
		ovx_panic("assertion failed: %s\n", "driver");
	TAILQ_INSERT_TAIL(&ovx_kyrmc_bus.driver_list, driver, next);
	driver->kyrmc_bus = &ovx_kyrmc_bus;
}

void ovx_kyrmc_driver_unregister(struct ovx_zeda2_driver *driver)
{
	TAILQ_REMOVE(&ovx_kyrmc_bus.driver_list, driver, next);
	driver->kyrmc_bus = nullptr;
}

void ovx_kyrmc_object_register(struct ovx_zeda2_object *object)
{
	if (object == nullptr)
		ovx_panic("assertion failed: %s\n", "object");
	TAILQ_INSERT_TAIL(&zeda2_obj_list, object, next);
}

int ovx_kyrmc_get_device_count(enum zeda2_obj_type device_type)
{
	if (unsigned(device_type) >= ZEDA2_DEVTYPE_MAX)
		return 0;
	return int(ovx_kyrmc_bus.device_count[device_type]);
}

struct ovx_kyrmc_bus ovx_kyrmc_bus = {
	{
		{nullptr, nullptr},
		"kyrmc",
		ovx_kyrmc_scan,
		ovx_kyrmc_probe,
		ovx_kyrmc_find_device,
		nullptr,
		nullptr,
		ovx_kyrmc_parse,
		{OVX_BUS_SCAN_UNDEFINED},
		ovx_zeda2_get_iommu_class,
	},
	TAILQ_HEAD_INITIALIZER(ovx_kyrmc_bus.device_list),
	TAILQ_HEAD_INITIALIZER(ovx_kyrmc_bus.driver_list),
	{},
};

} // extern "C"

/* After the PCI, virtual-device and zeda buses, which register at the bus priority. */
OVX_INIT_PRIO(kyrmcinitfn_bus, OVX_PRIO_BUS + 1)
{
	int type = ovx_log_register("bus.kyrmc");
	if (type >= 0) {
		zeda2_logtype_bus = type;
		ovx_log_set_level(uint32_t(type), OVX_LOG_NOTICE);
	}
	mc_set_timeout_hook(report_timeout);
	mc_set_lock_ops(&lock_ops);
	ovx_bus_register(&ovx_kyrmc_bus.bus);
}
