/* Device arguments: "-w", "-b", "--vdev" and hot-plug records on devargs_list. */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "ovx_bus.h"
#include "ovx_devargs.h"

extern "C" {
struct ovx_devargs_list devargs_list = TAILQ_HEAD_INITIALIZER(devargs_list);
}

namespace {

void devargs_free(ovx_devargs *da)
{
	free(da->args);
	free(da);
}

bool devargs_match(const ovx_devargs *da, const char *busname, const char *devname)
{
	return da->bus != nullptr && strcmp(da->bus->name, busname) == 0 &&
	       strcmp(da->name, devname) == 0;
}

/*
 * The bus named at the start of `dev`, when the rest of the text is a device
 * that bus accepts. Several buses may share a prefix ("pci" and "pcie...");
 * the first one that accepts the remainder wins.
 */
ovx_bus *bus_by_prefix(const char *dev, const char **devname)
{
	for (ovx_bus *bus = ovx_bus_find(nullptr, bus_name_cmp, dev); bus != nullptr;
	     bus = ovx_bus_find(bus, bus_name_cmp, dev)) {
		size_t n = strlen(bus->name);
		if (dev[n] == '\0')
			continue; /* a bus name alone names no device */
		const char *part = dev + n + 1; /* the separator is skipped whatever it is */
		if (ovx_bus_find_by_device_name(part) == bus) {
			*devname = part;
			return bus;
		}
	}
	return nullptr;
}

} // namespace

extern "C" {

int ovx_eal_devargs_parse(const char *dev, struct ovx_devargs *da)
{
	if (dev == nullptr || da == nullptr)
		return -EINVAL;

	const char *devname = dev;
	ovx_bus *bus = bus_by_prefix(dev, &devname);

	size_t i = 0;
	while (devname[i] != '\0' && devname[i] != ',') {
		if (i == sizeof(da->name) - 1) {
			fprintf(stderr,
				"WARNING: Parsing \"%s\": device name should be shorter than %zu\n",
				dev, sizeof(da->name));
			da->name[i] = '\0';
			return -EINVAL;
		}
		da->name[i] = devname[i];
		i++;
	}
	da->name[i] = '\0';

	if (bus == nullptr) {
		bus = ovx_bus_find_by_device_name(da->name);
		if (bus == nullptr) {
			fprintf(stderr, "ERROR: failed to parse device \"%s\"\n", da->name);
			return -EFAULT;
		}
	}
	da->bus = bus;
	da->args = strdup(devname[i] == ',' ? devname + i + 1 : "");
	if (da->args == nullptr) {
		fprintf(stderr, "ERROR: not enough memory to parse arguments\n");
		return -ENOMEM;
	}
	return 0;
}

int ovx_eal_devargs_add(enum ovx_devtype devtype, const char *devargs_str)
{
	if (devargs_str == nullptr)
		return -1;
	auto *da = static_cast<ovx_devargs *>(calloc(1, sizeof(ovx_devargs)));
	if (da == nullptr)
		return -1;
	if (ovx_eal_devargs_parse(devargs_str, da) != 0) {
		devargs_free(da);
		return -1;
	}
	da->type = devtype;
	da->policy = devtype == OVX_DEVTYPE_BLACKLISTED_PCI ? OVX_DEV_BLACKLISTED
							     : OVX_DEV_WHITELISTED;
	/* The first record of a bus decides, once, which of its devices are probed. */
	if (da->bus->conf.scan_mode == OVX_BUS_SCAN_UNDEFINED)
		da->bus->conf.scan_mode = da->policy == OVX_DEV_WHITELISTED ? OVX_BUS_SCAN_WHITELIST
									   : OVX_BUS_SCAN_BLACKLIST;
	TAILQ_INSERT_TAIL(&devargs_list, da, next);
	return 0;
}

int ovx_eal_devargs_insert(struct ovx_devargs *da)
{
	if (da == nullptr || da->bus == nullptr)
		return -EINVAL;
	ovx_devargs *cur, *tmp;
	for (cur = TAILQ_FIRST(&devargs_list); cur != nullptr; cur = tmp) {
		tmp = TAILQ_NEXT(cur, next);
		if (cur == da) {
			/* Inserting a linked record again only moves it to the tail. */
			TAILQ_REMOVE(&devargs_list, cur, next);
		} else if (devargs_match(cur, da->bus->name, da->name)) {
			TAILQ_REMOVE(&devargs_list, cur, next);
			devargs_free(cur);
		}
	}
	TAILQ_INSERT_TAIL(&devargs_list, da, next);
	return 0;
}

int ovx_eal_devargs_remove(const char *busname, const char *devname)
{
	if (busname == nullptr || devname == nullptr)
		return -EINVAL;
	ovx_devargs *da;
	TAILQ_FOREACH(da, &devargs_list, next) {
		if (devargs_match(da, busname, devname)) {
			TAILQ_REMOVE(&devargs_list, da, next);
			devargs_free(da);
			return 0;
		}
	}
	return 1;
}

unsigned int ovx_eal_devargs_type_count(enum ovx_devtype devtype)
{
	unsigned n = 0;
	ovx_devargs *da;
	TAILQ_FOREACH(da, &devargs_list, next) {
		if (da->type == devtype)
			n++;
	}
	return n;
}

void ovx_eal_devargs_dump(FILE *f)
{
	fprintf(f, "User device list:\n");
	ovx_devargs *da;
	TAILQ_FOREACH(da, &devargs_list, next) {
		fprintf(f, "  [%s]: %s %s\n", da->bus ? da->bus->name : "??", da->name,
			da->args ? da->args : "");
	}
}

int ovx_eal_parse_devargs_str(const char *devargs_str, char **drvname, char **drvargs)
{
	if (devargs_str == nullptr || drvname == nullptr || drvargs == nullptr)
		return -1;
	*drvname = strdup(devargs_str);
	if (*drvname == nullptr)
		return -1;
	char *comma = strchr(*drvname, ',');
	if (comma != nullptr)
		*comma = '\0';
	*drvargs = strdup(comma ? comma + 1 : "");
	if (*drvargs == nullptr) {
		free(*drvname);
		*drvname = nullptr;
		return -1;
	}
	return 0;
}

} // extern "C"
