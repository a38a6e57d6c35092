/*
 * The PCI probe and remove steps of an event driver: a device named after
 * the PCI address, on the device's node, bound to the PCI device, with
 * private data in the primary; the driver's init finishes it.
 *
 *   static int my_probe(struct ovx_pci_driver *drv, struct ovx_pci_device *pci)
 *   {
 *           return ovx_event_pmd_pci_probe(drv, pci, sizeof(struct my_priv), my_init);
 *   }
 *
 * The work is the class's (ovx_eventdev_pci_kit.h); these only unpack the
 * PCI records, which the class must not see.
 */
#ifndef OVX_EVENTDEV_PCI_H
#define OVX_EVENTDEV_PCI_H

#include <errno.h>

#include "ovx_bus_pci.h"
#include "ovx_eventdev_pci_kit.h"
#include "ovx_eventdev_pmd.h"

typedef int (*eventdev_pmd_pci_callback_t)(struct ovx_eventdev *dev);

/* 0; -EINVAL without init; -ENOMEM no record; -ENXIO init failed. */
static inline int ovx_event_pmd_pci_probe(struct ovx_pci_driver *pci_drv, struct ovx_pci_device *pci_dev,
					  size_t private_data_size, eventdev_pmd_pci_callback_t devinit)
{
	if (pci_drv == NULL || pci_dev == NULL)
		return -EINVAL;
	return ovx::eventdev::pci_probe(&pci_dev->device, pci_drv->driver.name, pci_dev->id.vendor_id,
					pci_dev->id.device_id, private_data_size, devinit);
}

/* 0; -EINVAL null; -ENODEV no device of that address; or the close/uninit result. */
static inline int ovx_event_pmd_pci_remove(struct ovx_pci_device *pci_dev, eventdev_pmd_pci_callback_t devuninit)
{
	if (pci_dev == NULL)
		return -EINVAL;
	return ovx::eventdev::pci_remove(&pci_dev->device, devuninit);
}

#endif /* OVX_EVENTDEV_PCI_H */
