/* Internals of the PCI bus shared by its scan, UIO and VFIO parts. */
#ifndef PCI_PRIVATE_H
#define PCI_PRIVATE_H

#include <limits.h>
#include <stdint.h>
#include <sys/types.h>

#include "ovx_bus_pci.h"
#include "ovx_log.h"
#include "ovx_tailq.h"

OVX_EXTERN_C_BEGIN

/* From the runtime: one number of a sysfs file; 0 or -1 after an error line. */
int eal_parse_sysfs_value(const char *filename, unsigned long *val);

/* Where the MSI-X table of a VFIO device lies (bar_index -1: none). */
struct pci_msix_table {
	int bar_index;
	uint32_t offset;
	uint32_t size;
};

/* One mapped BAR, at the same address in every process. */
struct pci_bar_map {
	void *addr;
	char *path;      /* UIO: heap copy of the BAR's sysfs file; VFIO: null */
	uint64_t offset;
	uint64_t size;
	uint64_t phaddr;
};

/* One mapped device in "UIO_RESOURCE_LIST" or "VFIO_RESOURCE_LIST" (hugepage heap). */
struct pci_mapped_resource {
	struct ovx_tailq_entry next; /* next.data is the record itself */
	struct ovx_pci_addr pci_addr;
	char path[PATH_MAX];
	int nb_maps;
	struct pci_bar_map maps[PCI_MAX_RESOURCE];
	struct pci_msix_table msix_table;
};

/* Address tried for the next BAR mapping; null until first used. */
extern void *pci_map_addr;
/* End of the memory segment with the highest start address. */
void *pci_find_max_end_va(void);

/* Maps `size` bytes of fd at offset, shared and read-write; MAP_FAILED on failure. */
void *pci_map_resource(void *requested_addr, int fd, off_t offset, size_t size,
		       int additional_flags);
void pci_unmap_resource(void *requested_addr, size_t size);

/* Scans one device directory (also a rescan of a known address); 0 or -1. */
int pci_scan_one(const char *dirname, const struct ovx_pci_addr *addr);
/* Bus slots. */
int pci_parse(const char *name, void *addr);

/* Device list helpers. */
void ovx_pci_insert_device(struct ovx_pci_device *exist_pci_dev,
			   struct ovx_pci_device *new_pci_dev);
void ovx_pci_add_device(struct ovx_pci_device *pci_dev);
void ovx_pci_remove_device(struct ovx_pci_device *pci_dev);

/* UIO. */
int pci_uio_map_resource(struct ovx_pci_device *dev);
void pci_uio_unmap_resource(struct ovx_pci_device *dev);
int pci_uio_alloc_resource(struct ovx_pci_device *dev, struct pci_mapped_resource **uio_res);
void pci_uio_free_resource(struct ovx_pci_device *dev, struct pci_mapped_resource *uio_res);
int pci_uio_map_resource_by_index(struct ovx_pci_device *dev, int res_idx,
				  struct pci_mapped_resource *uio_res, int map_idx);
int pci_uio_read_config(const struct ovx_intr_handle *intr_handle, void *buf, size_t len,
			off_t offs);
int pci_uio_write_config(const struct ovx_intr_handle *intr_handle, const void *buf,
			 size_t len, off_t offs);
int pci_uio_ioport_map(struct ovx_pci_device *dev, int bar, struct ovx_pci_ioport *p);
void pci_uio_ioport_read(struct ovx_pci_ioport *p, void *data, size_t len, off_t offset);
void pci_uio_ioport_write(struct ovx_pci_ioport *p, const void *data, size_t len,
			  off_t offset);
int pci_uio_ioport_unmap(struct ovx_pci_ioport *p);

/* VFIO. */
int pci_vfio_is_enabled(void);
int pci_vfio_map_resource(struct ovx_pci_device *dev);
int pci_vfio_unmap_resource(struct ovx_pci_device *dev);
int pci_vfio_read_config(const struct ovx_intr_handle *intr_handle, void *buf, size_t len,
			 off_t offs);
int pci_vfio_write_config(const struct ovx_intr_handle *intr_handle, const void *buf,
			  size_t len, off_t offs);
int pci_vfio_ioport_map(struct ovx_pci_device *dev, int bar, struct ovx_pci_ioport *p);
void pci_vfio_ioport_read(struct ovx_pci_ioport *p, void *data, size_t len, off_t offset);
void pci_vfio_ioport_write(struct ovx_pci_ioport *p, const void *data, size_t len,
			   off_t offset);
int pci_vfio_ioport_unmap(struct ovx_pci_ioport *p);

OVX_EXTERN_C_END

/* Helpers shared by the bus's files; not part of any interface. */
namespace ovx::bus_pci {

/* Probes one unbound device against every driver: 0 bound, 1 none, -1 error. */
int pci_probe_all_drivers(struct ovx_pci_device *dev);
/* Writes the canonical name and picks the device's argument record. */
void pci_name_set(struct ovx_pci_device *dev);

/* snprintf for paths: a cut result fails to open instead of warning at build time. */
int pci_snprintf(char *buf, size_t len, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

/*
 * The system path `path` as this process sees it (under the runtime's root).
 * Returns `buf`, or null when it does not fit.
 */
const char *pci_sys_path(char *buf, size_t len, const char *path);

/* Device files: the runtime's device-file interface. */
int pci_dev_open(const char *path, int flags, mode_t mode);
int pci_dev_close(int fd);
int pci_dev_ioctl(int fd, unsigned long request, void *arg);
ssize_t pci_dev_pread(int fd, void *buf, size_t len, off_t offset);
ssize_t pci_dev_pwrite(int fd, const void *buf, size_t len, off_t offset);

} // namespace ovx::bus_pci

using ovx::bus_pci::pci_dev_close;
using ovx::bus_pci::pci_dev_ioctl;
using ovx::bus_pci::pci_dev_open;
using ovx::bus_pci::pci_dev_pread;
using ovx::bus_pci::pci_dev_pwrite;
using ovx::bus_pci::pci_name_set;
using ovx::bus_pci::pci_probe_all_drivers;
using ovx::bus_pci::pci_snprintf;
using ovx::bus_pci::pci_sys_path;

#endif /* PCI_PRIVATE_H */
