/*
 * The bus-neutral half of the PCI event-driver helpers: everything the
 * probe and remove of a PCI event device do, given what they need of the
 * PCI records (the generic device, the driver's name, the device's ids).
 * The PCI-typed ovx_event_pmd_pci_probe()/ovx_event_pmd_pci_remove() sit
 * with the PCI records and call these, so the class never sees a bus.
 *
 * Internal to the framework; not part of the C interface.
 */
#ifndef OVX_EVENTDEV_PCI_KIT_H
#define OVX_EVENTDEV_PCI_KIT_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_dev.h"
#include "ovx_eventdev_pmd.h"

namespace ovx::eventdev {

using pci_init_t = int (*)(struct ovx_eventdev *dev);

/*
 * Allocates the device named after the PCI address (dev->name) on the
 * device's node, with private data in the primary, and runs init. 0;
 * -EINVAL without init; -ENOMEM no record; -ENXIO init failed (logged
 * with the driver's name and ids; the record is released again).
 */
[[nodiscard]] int pci_probe(struct ovx_device *dev, const char *driver_name, uint16_t vendor_id, uint16_t device_id,
	      size_t private_size, pci_init_t init);

/* Closes the device of that PCI name, runs uninit (optional) and releases
 * it. 0; -EINVAL null; -ENODEV none; or the close/uninit result. */
[[nodiscard]] int pci_remove(struct ovx_device *dev, pci_init_t uninit);

} // namespace ovx::eventdev

#endif /* OVX_EVENTDEV_PCI_KIT_H */
