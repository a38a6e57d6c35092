/*
 * PCI addresses and id-table entries, shared by the PCI bus and its drivers.
 *
 * An address is written "DDDD:BB:DD.F" (domain, bus, device, function, all
 * hexadecimal); the short form "BB:DD.F" means domain 0. Addresses order by
 * domain << 24 | bus << 16 | devid << 8 | function.
 */
#ifndef OVX_PCI_H
#define OVX_PCI_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

/* Smallest buffer ovx_pci_device_name accepts. */
#define PCI_PRI_STR_SIZE sizeof("XXXXXXXX:XX:XX.X")
/* Wildcards of an id-table entry. */
#define PCI_ANY_ID (0xffff)
#define OVX_CLASS_ANY_ID (0xffffff)

struct ovx_pci_addr {
	uint32_t domain;
	uint8_t bus;
	uint8_t devid;
	uint8_t function;
};

/* One entry of a driver's id table; a table ends with vendor_id 0. */
struct ovx_pci_id {
	uint32_t class_id; /* 24-bit class code, OVX_CLASS_ANY_ID for any */
	uint16_t vendor_id;
	uint16_t device_id;
	uint16_t subsystem_vendor_id;
	uint16_t subsystem_device_id;
};

OVX_STATIC_ASSERT(sizeof(struct ovx_pci_addr) == 8, "pci address");
OVX_STATIC_ASSERT(offsetof(struct ovx_pci_addr, function) == 6, "pci address function");
OVX_STATIC_ASSERT(sizeof(struct ovx_pci_id) == 12, "pci id");
OVX_STATIC_ASSERT(offsetof(struct ovx_pci_id, vendor_id) == 4, "pci id vendor");

/* Entry builders for id tables. */
#define OVX_PCI_DEVICE(vend, dev) \
	OVX_CLASS_ANY_ID, (vend), (dev), PCI_ANY_ID, PCI_ANY_ID

/* "BB:DD.F" (each at most 0xff, domain 0); 0 or -EINVAL. */
int eal_parse_pci_BDF(const char *input, struct ovx_pci_addr *dev_addr);
/* "DDDD:BB:DD.F" (domain at most 0xffff); 0 or -EINVAL. */
int eal_parse_pci_DomBDF(const char *input, struct ovx_pci_addr *dev_addr);
/* Either form, the short one first; 0 or -1. */
int ovx_pci_addr_parse(const char *str, struct ovx_pci_addr *addr);
/* The long text form; size below PCI_PRI_STR_SIZE is fatal. */
void ovx_pci_device_name(const struct ovx_pci_addr *addr, char *output, size_t size);
/* 1, 0 or -1 as addr1 is above, equal to or below addr2 (null: -1). */
int ovx_pci_addr_cmp(const struct ovx_pci_addr *addr, const struct ovx_pci_addr *addr2);
int ovx_eal_compare_pci_addr(const struct ovx_pci_addr *addr, const struct ovx_pci_addr *addr2);

/*
 * A sysfs directory entry name "D:B:D.F" (domain, bus, device hexadecimal,
 * function decimal); 0, or -1 when it does not name an address.
 */
int pci_parse_sysfs_name(const char *name, struct ovx_pci_addr *addr);

OVX_EXTERN_C_END

#endif /* OVX_PCI_H */
