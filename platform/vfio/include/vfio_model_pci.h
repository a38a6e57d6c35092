/*
 * PCI functions for the VFIO stand-in (vfio_model.h): the region and
 * interrupt layout of a function bound to vfio-pci, with a configuration
 * space image that carries the BARs, the command register and, when asked,
 * an MSI-X capability.
 *
 *   vfio_model::PciFunction f;                 // ovx::platform::PciFunction
 *   f.addr = "0000:05:00.0"; f.iommu_group = 5;
 *   f.bars[0] = {.len = 16384};                // 16 KB memory BAR
 *   f.msix = {0, 0, 8};                        // table in BAR0 at 0, 8 vectors
 *   vfio_model::add_device(vfio_model::pci_function(f));
 */
#ifndef VFIO_MODEL_PCI_H
#define VFIO_MODEL_PCI_H

#include <stdint.h>

#include <string>

#include "pci_function.h"
#include "vfio_model.h"

namespace ovx::vfio_model {

/* The one description of a PCI function and its configuration image. */
using PciBar = ovx::platform::PciBar;
using PciMsix = ovx::platform::PciMsix;
using PciFunction = ovx::platform::PciFunction;
using namespace ovx::platform::pci_cfg;

constexpr unsigned PCI_CONFIG_REGION = 7;

/* The function's regions and interrupts in VFIO's layout; `model` answers
 * its region accesses (null: plain memory). */
DeviceDesc pci_function(const PciFunction &f, DeviceModel *model = nullptr);

} // namespace ovx::vfio_model

// The name tests and fixtures use.
namespace vfio_model = ovx::vfio_model;

#endif /* VFIO_MODEL_PCI_H */
