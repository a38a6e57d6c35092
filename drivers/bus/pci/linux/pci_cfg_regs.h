/*
 * The configuration-space registers and bits the VFIO mapping reads and
 * writes, from the PCI library's one table (ovx_pci_regs.h). The VFIO
 * stand-in keeps its own table of the same registers; a test compares the
 * two, so one misreading cannot pass on both sides.
 */
#ifndef PCI_CFG_REGS_H
#define PCI_CFG_REGS_H

#include <stdint.h>

#include "ovx_pci_regs.h"

namespace ovx::bus_pci::cfg {

constexpr int PCI_CAPABILITY_LIST = OVX_PCI_CAPABILITY_LIST;
constexpr uint8_t PCI_CAP_ID_MSIX = OVX_PCI_CAP_ID_MSIX;
constexpr int PCI_MSIX_FLAGS = OVX_PCI_MSIX_FLAGS;
constexpr int PCI_MSIX_TABLE = OVX_PCI_MSIX_TABLE;
constexpr uint16_t PCI_MSIX_FLAGS_QSIZE = OVX_PCI_MSIX_FLAGS_QSIZE;
constexpr uint32_t PCI_MSIX_TABLE_BIR = OVX_PCI_MSIX_TABLE_BIR;
constexpr int PCI_BASE_ADDRESS_0 = OVX_PCI_BASE_ADDRESS_0;
constexpr uint32_t PCI_BASE_ADDRESS_SPACE_IO = OVX_PCI_BASE_ADDRESS_SPACE_IO;
constexpr int PCI_COMMAND = OVX_PCI_COMMAND;
constexpr uint16_t PCI_COMMAND_MASTER = OVX_PCI_COMMAND_MASTER;
constexpr int PCI_CAP_MAX_STEPS = OVX_PCI_CAP_MAX_STEPS;
constexpr uint8_t PCI_CAP_MIN_PTR = OVX_PCI_CAP_MIN_PTR;

} // namespace ovx::bus_pci::cfg

#endif /* PCI_CFG_REGS_H */
