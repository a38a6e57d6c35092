/*
 * The kyrmc bus: the objects of one management-complex container (a
 * dprc), found in sysfs and listed by object type and id.
 *
 * At probe time the objects go out in two passes: first to the object
 * handlers (ovx_zeda2_object: portals, pools, channels, command
 * interfaces, the mux), which turn shared resources into records later
 * code takes from lists; then to the drivers (ovx_zeda2_driver: network,
 * security-engine and DMA interfaces), which make class devices.
 *
 *   DPRC=dprc.2 (set as an operator would; never taken from anything else)
 *   /sys/bus/kyr-mc/devices/dprc.2/{dpni.1, dpbp.3, dpio.7, dpmcp.1, ...}
 *
 * Lists are built during start-up on the master thread and not changed
 * afterwards; nothing here takes a lock.
 */
#ifndef OVX_BUS_KYRMC_H
#define OVX_BUS_KYRMC_H

#include <stdint.h>
#include <sys/queue.h>

#include "ovx_bus.h"
#include "ovx_dev.h"
#include "ovx_interrupts.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ovx_eth_dev;
struct ovx_cryptodev;
struct ovx_rawdev;
struct vfio_device_info;

/* Object types, recognised by the prefix of the sysfs name. */
enum zeda2_obj_type {
	ZEDA2_ETH = 0,     /* "dpni" */
	ZEDA2_CRYPTO = 1,  /* "dpseci" */
	ZEDA2_CON = 2,     /* "dpcon" */
	ZEDA2_BPOOL = 3,   /* "dpbp" */
	ZEDA2_IO = 4,      /* "dpio" */
	ZEDA2_CI = 5,      /* "dpci" */
	ZEDA2_MPORTAL = 6, /* "dpmcp" */
	ZEDA2_QDMA = 7,    /* "dpdmai" */
	ZEDA2_MUX = 8,     /* "dpdmux" */
	ZEDA2_UNKNOWN = 9,
	ZEDA2_DEVTYPE_MAX = 10,
};

#define OVX_ZEDA2_DRV_FLAG_LSC 0x08 /* link-state interrupts */
#define OVX_ZEDA2_DRV_FLAG_VA 0x40  /* works with virtual addresses as IO addresses */

struct ovx_zeda2_device {
	TAILQ_ENTRY(ovx_zeda2_device) next;
	struct ovx_device device;
	union {
		struct ovx_eth_dev *eth_dev;
		struct ovx_cryptodev *cryptodev;
		struct ovx_rawdev *rawdev;
	};
	enum zeda2_obj_type dev_type;
	uint16_t object_id;
	struct ovx_intr_handle intr_handle; /* dpni objects only */
};

struct ovx_zeda2_driver;
typedef int (*ovx_zeda2_probe_t)(struct ovx_zeda2_driver *drv, struct ovx_zeda2_device *dev);
typedef int (*ovx_zeda2_remove_t)(struct ovx_zeda2_device *dev);

struct ovx_zeda2_driver {
	TAILQ_ENTRY(ovx_zeda2_driver) next;
	struct ovx_driver driver;
	struct ovx_kyrmc_bus *kyrmc_bus;
	uint32_t drv_flags;
	enum zeda2_obj_type drv_type;
	ovx_zeda2_probe_t probe;
	ovx_zeda2_remove_t remove;
};

/* An object handler's create: the object's VFIO descriptor and information. 0 or -1. */
typedef int (*ovx_zeda2_obj_create_t)(int vdev_fd, struct vfio_device_info *obj_info, int object_id);

struct ovx_zeda2_object {
	TAILQ_ENTRY(ovx_zeda2_object) next;
	const char *name;
	enum zeda2_obj_type dev_type;
	ovx_zeda2_obj_create_t create;
};

TAILQ_HEAD(ovx_zeda2_device_list, ovx_zeda2_device);
TAILQ_HEAD(ovx_zeda2_driver_list, ovx_zeda2_driver);
TAILQ_HEAD(ovx_zeda2_object_list, ovx_zeda2_object);

struct ovx_kyrmc_bus {
	struct ovx_bus bus;
	struct ovx_zeda2_device_list device_list;
	struct ovx_zeda2_driver_list driver_list;
	uint32_t device_count[ZEDA2_DEVTYPE_MAX]; /* per type, counted by the scan */
};

extern struct ovx_kyrmc_bus ovx_kyrmc_bus;

/* Appends a driver (a null one is a panic) and points it at the bus. */
void ovx_kyrmc_driver_register(struct ovx_zeda2_driver *driver);
void ovx_kyrmc_driver_unregister(struct ovx_zeda2_driver *driver);
/* Appends an object handler (a null one is a panic). */
void ovx_kyrmc_object_register(struct ovx_zeda2_object *object);
/* The scan's count for the type; 0 for a type above 9. */
int ovx_kyrmc_get_device_count(enum zeda2_obj_type device_type);

/* The bus slots. Scan and probe always return 0. */
int ovx_kyrmc_scan(void);
int ovx_kyrmc_probe(void);
struct ovx_device *ovx_kyrmc_find_device(const struct ovx_device *start, ovx_dev_cmp_t cmp, const void *data);
/* 0 and the name copied into out (when not null), or -EINVAL. */
int ovx_kyrmc_parse(const char *name, void *out);
enum ovx_iova_mode ovx_zeda2_get_iommu_class(void);

/* The mapped command portal, element 0 (null until the probe mapped it). */
extern void **ovx_mcp_ptr_list;

/* VFIO of one object's interrupts (Part of the bus's set-up). 0 or -1 / the request's result. */
int ovx_zeda2_vfio_setup_intr(struct ovx_intr_handle *intr_handle, int vfio_dev_fd, int num_irqs);
int ovx_zeda2_intr_enable(struct ovx_intr_handle *intr_handle, int index);
int ovx_zeda2_intr_disable(struct ovx_intr_handle *intr_handle, int index);
/* Maps every memory segment and the MSI page for device DMA, once. 0 or a negative value. */
int ovx_kyrmc_vfio_dmamap(void);
int ovx_kyrmc_vfio_mem_dmamap(uint64_t vaddr, uint64_t iova, uint64_t size);

#define OVX_PMD_REGISTER_KYRMC(nm, kyrmc_drv)                \
	OVX_INIT(kyrmcinitfn_##nm)                           \
	{                                                    \
		(kyrmc_drv).driver.name = OVX_STR(nm);       \
		ovx_kyrmc_driver_register(&(kyrmc_drv));     \
	}

#define OVX_PMD_REGISTER_KYRMC_OBJ(nm, kyrmc_obj)            \
	OVX_INIT(kyrmcobj_##nm)                              \
	{                                                    \
		(kyrmc_obj).name = OVX_STR(nm);              \
		ovx_kyrmc_object_register(&(kyrmc_obj));     \
	}

#ifdef __cplusplus
}
#endif

#endif /* OVX_BUS_KYRMC_H */
