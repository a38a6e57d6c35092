/*
 * Generic device and driver records and hot plug.
 *
 * Every bus embeds an ovx_device in its own device record and an ovx_driver
 * in its own driver record; the generic part is what the bus registry,
 * device arguments and hot plug see. Records are process-local.
 */
#ifndef OVX_DEV_H
#define OVX_DEV_H

#include <stdint.h>
#include <sys/queue.h>

#include "ovx_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kernel driver a device is bound to (a port with no device behind it
 * records OVX_KDRV_NONE). */
enum ovx_kernel_driver {
	OVX_KDRV_UNKNOWN = 0,        /* another kernel driver */
	OVX_KDRV_IGB_UIO = 1,
	OVX_KDRV_VFIO = 2,
	OVX_KDRV_UIO_GENERIC = 3,
	OVX_KDRV_NIC_UIO = 4,        /* never produced */
	OVX_KDRV_NONE = 5,           /* not bound */
};

struct ovx_devargs;

struct ovx_driver {
	TAILQ_ENTRY(ovx_driver) next; /* in the bus's driver list */
	const char *name;
	const char *alias;            /* or null */
};

struct ovx_device {
	TAILQ_ENTRY(ovx_device) next;   /* in the bus's device list */
	const char *name;               /* set by the bus */
	const struct ovx_driver *driver; /* null while no driver is bound */
	int numa_node;                  /* -1 when unknown */
	struct ovx_devargs *devargs;    /* the device's argument record, or null */
};

TAILQ_HEAD(ovx_device_list, ovx_device);
TAILQ_HEAD(ovx_driver_list, ovx_driver);

/*
 * Adds one device while running: records "busname:devname,devargs", rescans
 * the bus and plugs the first unbound device of that name. 0, -ENOENT unknown bus,
 * -ENOTSUP bus without plug, -ENOMEM without memory, -ENODEV no such unbound device, or
 * the failing step's result. A null `devargs` counts as no arguments.
 */
int ovx_eal_hotplug_add(const char *busname, const char *devname, const char *devargs);
/* Unplugs the named device and drops its argument record. */
int ovx_eal_hotplug_remove(const char *busname, const char *devname);
/* Hot plug on the bus that claims the name ("pci" and "vdev" only). */
int ovx_eal_dev_attach(const char *name, const char *devargs);
/* Unplugs the device through its bus. */
int ovx_eal_dev_detach(struct ovx_device *dev);

#ifdef __cplusplus
}
#endif

#endif /* OVX_DEV_H */
