/*
 * The virtual-device bus "vdev".
 *
 * Devices that exist only in software (ring, null, tap, bonding ports, the
 * software event device, ...) are made from a name and an argument text:
 * either a "--vdev name,args" option, which the bus scan turns into a
 * device, or ovx_vdev_init() at run time. A device is bound to the first
 * registered driver whose name, or alias, begins the device's name
 * ("net_null0" binds "net_null"), and that driver's probe builds it.
 *
 *     vdev_driver_list ──► [net_null] ──► [net_ring] ──► ...  (registration order)
 *     vdev_device_list ──► [net_null0] ──► ...
 *                              └─ device.devargs ──► ovx_devargs {name, args}
 *
 * Both lists are process-local and unlocked: they are changed by
 * constructors, by start-up and by hot plug, all on the master thread.
 * The bus is probed after every other bus, since virtual devices are often
 * built on top of the others.
 */
#ifndef OVX_BUS_VDEV_H
#define OVX_BUS_VDEV_H

#include <sys/queue.h>

#include "ovx_bus.h"
#include "ovx_common.h"
#include "ovx_dev.h"
#include "ovx_devargs.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ovx_vdev_device {
	TAILQ_ENTRY(ovx_vdev_device) next; /* in vdev_device_list */
	struct ovx_device device;          /* name points into device.devargs; NUMA node -1 */
};

struct ovx_vdev_driver;

/* 0 when the device is now served by the driver, else non-zero. */
typedef int(ovx_vdev_probe_t)(struct ovx_vdev_device *dev);
/* 0 or negative; on 0 the driver holds nothing of the device any more. */
typedef int(ovx_vdev_remove_t)(struct ovx_vdev_device *dev);

struct ovx_vdev_driver {
	TAILQ_ENTRY(ovx_vdev_driver) next; /* in vdev_driver_list */
	struct ovx_driver driver;          /* name, alias or null */
	ovx_vdev_probe_t *probe;           /* required */
	ovx_vdev_remove_t *remove;         /* required */
};

TAILQ_HEAD(vdev_device_list, ovx_vdev_device);
TAILQ_HEAD(vdev_driver_list, ovx_vdev_driver);

/* The bus's own lists (read them only on the thread that changes them). */
extern struct vdev_device_list vdev_device_list;
extern struct vdev_driver_list vdev_driver_list;
/* The bus record, named "vdev". */
extern struct ovx_bus ovx_vdev_bus;

/* Appends the driver to the driver list (constructors). */
void ovx_vdev_register(struct ovx_vdev_driver *driver);
/* Unlinks it. */
void ovx_vdev_unregister(struct ovx_vdev_driver *driver);

/*
 * Creates the device `name` with the argument text `args` (null: none) and
 * probes it. 0; -EINVAL null name; -EEXIST a device of exactly that name exists;
 * -ENOMEM name of 64 characters or more, or no memory; -1 no driver fits the
 * name; else the driver's probe result. Nothing stays behind on failure.
 */
int ovx_vdev_init(const char *name, const char *args);
/*
 * Removes the device of exactly that name through its driver and frees it.
 * 0; -EINVAL null name; -ENOENT no such device; 1 the device has no driver; else the
 * driver's remove result (the device then stays).
 */
int ovx_vdev_uninit(const char *name);

/* The device's name and argument text ("" when it has none). */
static inline const char *ovx_vdev_device_name(const struct ovx_vdev_device *dev)
{
	if (dev != NULL && dev->device.name != NULL)
		return dev->device.name;
	return NULL;
}

static inline const char *ovx_vdev_device_args(const struct ovx_vdev_device *dev)
{
	if (dev != NULL && dev->device.devargs != NULL && dev->device.devargs->args != NULL)
		return dev->device.devargs->args;
	return "";
}

/*
 * Registers a driver record under the name `nm` before main (the alias, if
 * any, is part of the record):
 *     static struct ovx_vdev_driver pmd_x_drv = {
 *         .driver = {.alias = "eth_x"}, .probe = x_probe, .remove = x_remove};
 *     OVX_PMD_REGISTER_VDEV(net_x, pmd_x_drv);
 * The constructor is named vdrvinitfn_<record>.
 */
#define OVX_PMD_REGISTER_VDEV(nm, vdrv)                  \
	OVX_INIT(vdrvinitfn_##vdrv)                      \
	{                                                \
		(vdrv).driver.name = OVX_STR(nm);        \
		ovx_vdev_register(&(vdrv));              \
	}

#ifdef __cplusplus
}
#endif

#endif /* OVX_BUS_VDEV_H */
