/*
 * The PCI bus "pci": devices found in sysfs, drivers matched by id table.
 *
 *     ovx_pci_bus.device_list ──► [0000:00:1f.3] ──► [0000:05:00.0] ──► ...
 *                                  (sorted by address)
 *     ovx_pci_bus.driver_list ──► [driver] ──► ...  (registration order)
 *
 * Device records live in the process heap and belong to the process; the
 * lists are changed by the scan, hot plug and driver registration, all on
 * the thread that starts the runtime (no lock). A device's BARs are mapped
 * through its kernel driver: UIO (igb_uio, uio_pci_generic) or VFIO
 * (vfio-pci); secondaries map them at the same addresses.
 */
#ifndef OVX_BUS_PCI_H
#define OVX_BUS_PCI_H

#include <stdint.h>
#include <stdio.h>
#include <sys/queue.h>

#include "ovx_bus.h"
#include "ovx_common.h"
#include "ovx_dev.h"
#include "ovx_interrupts.h"
#include "ovx_pci.h"

OVX_EXTERN_C_BEGIN

#define PCI_MAX_RESOURCE 6

/* One BAR. */
struct ovx_mem_resource {
	uint64_t phys_addr;
	uint64_t len;
	void *addr; /* null until mapped */
};

struct ovx_pci_driver;

struct ovx_pci_device {
	TAILQ_ENTRY(ovx_pci_device) next;
	struct ovx_device device;
	struct ovx_pci_addr addr;
	struct ovx_pci_id id;
	struct ovx_mem_resource mem_resource[PCI_MAX_RESOURCE];
	struct ovx_intr_handle intr_handle;
	struct ovx_pci_driver *driver; /* null while unbound */
	uint16_t max_vfs;
	enum ovx_kernel_driver kdrv;
	char name[PCI_PRI_STR_SIZE + 1];
};

#define OVX_DEV_TO_PCI(ptr) container_of(ptr, struct ovx_pci_device, device)

/* 0 bound; positive: not handled, try the next driver; negative: error. */
typedef int (pci_probe_t)(struct ovx_pci_driver *, struct ovx_pci_device *);
typedef int (pci_remove_t)(struct ovx_pci_device *);

/* Driver flags. */
#define OVX_PCI_DRV_NEED_MAPPING 0x0001
#define OVX_PCI_DRV_INTR_LSC 0x0008
#define OVX_PCI_DRV_INTR_RMV 0x0010
#define OVX_PCI_DRV_KEEP_MAPPED_RES 0x0020
#define OVX_PCI_DRV_IOVA_AS_VA 0x0040

struct ovx_pci_bus;

struct ovx_pci_driver {
	TAILQ_ENTRY(ovx_pci_driver) next;
	struct ovx_driver driver;
	struct ovx_pci_bus *bus; /* set by ovx_pci_register */
	pci_probe_t *probe;
	pci_remove_t *remove;    /* may be null */
	const struct ovx_pci_id *id_table;
	uint32_t drv_flags;
};

TAILQ_HEAD(ovx_pci_device_list, ovx_pci_device);
TAILQ_HEAD(ovx_pci_driver_list, ovx_pci_driver);

struct ovx_pci_bus {
	struct ovx_bus bus;
	struct ovx_pci_device_list device_list;
	struct ovx_pci_driver_list driver_list;
};

extern struct ovx_pci_bus ovx_pci_bus;

/* An I/O-space BAR opened with ovx_pci_ioport_map. */
struct ovx_pci_ioport {
	struct ovx_pci_device *dev;
	uint64_t base; /* UIO: an address; VFIO: a region offset */
	uint64_t len;
};

/* The sysfs directory of PCI devices: SYSFS_PCI_DEVICES or "/sys/bus/pci/devices". */
const char *ovx_pci_get_sysfs_path(void);

/* Bus slots. */
int ovx_pci_scan(void);
int ovx_pci_probe(void);
enum ovx_iova_mode ovx_pci_get_iommu_class(void);

/* 1 when an entry of the driver's table matches the device, else 0. */
int ovx_pci_match(const struct ovx_pci_driver *pci_drv, const struct ovx_pci_device *pci_dev);

/* Probes the device at `addr` after refreshing it from sysfs; 0 or -1. */
int ovx_pci_probe_one(const struct ovx_pci_addr *addr);
/* Removes the device at `addr` from its driver and the list; 0 or -1. */
int ovx_pci_detach(const struct ovx_pci_addr *addr);
void ovx_pci_dump(FILE *f);

void ovx_pci_register(struct ovx_pci_driver *driver);
void ovx_pci_unregister(struct ovx_pci_driver *driver);

/* Maps the BARs through the device's kernel driver: 0, 1 not mappable, -1. */
int ovx_pci_map_device(struct ovx_pci_device *dev);
void ovx_pci_unmap_device(struct ovx_pci_device *dev);

/* The byte count, or -1. */
int ovx_pci_read_config(const struct ovx_pci_device *device, void *buf, size_t len,
			off_t offset);
int ovx_pci_write_config(const struct ovx_pci_device *device, const void *buf, size_t len,
			 off_t offset);

/* 0 or -1. Reads and writes outside the port do nothing. */
int ovx_pci_ioport_map(struct ovx_pci_device *dev, int bar, struct ovx_pci_ioport *p);
void ovx_pci_ioport_read(struct ovx_pci_ioport *p, void *data, size_t len, off_t offset);
void ovx_pci_ioport_write(struct ovx_pci_ioport *p, const void *data, size_t len,
			  off_t offset);
int ovx_pci_ioport_unmap(struct ovx_pci_ioport *p);

/*
 * Test builds only: called by the scan before it reads the sysfs directory;
 * a non-zero answer refuses the scan (the test kit keeps tests off the
 * machine's real devices). Null in programs.
 */
extern int (*pci_scan_guard)(const char *sysfs_dir);


/*
 * Registers a PCI driver before main:
 *     static struct ovx_pci_driver my_pmd = { .probe = ..., .id_table = ... };
 *     OVX_PMD_REGISTER_PCI(net_my, my_pmd);
 */
#define OVX_PMD_REGISTER_PCI(nm, pci_drv)                       \
	OVX_INIT(pciinitfn_##nm)                                \
	{                                                       \
		(pci_drv).driver.name = OVX_STR(nm);            \
		ovx_pci_register(&(pci_drv));                   \
	}

OVX_EXTERN_C_END

#endif /* OVX_BUS_PCI_H */
