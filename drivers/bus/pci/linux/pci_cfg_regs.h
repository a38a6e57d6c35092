/*
 * The configuration-space registers and bits the VFIO mapping reads and
 * writes. The VFIO stand-in keeps its own table of the same registers; a
 * test compares the two, so one misreading cannot pass on both sides.
 */
#ifndef PCI_CFG_REGS_H
#define PCI_CFG_REGS_H

#include <stdint.h>

namespace ovx::bus_pci::cfg {

constexpr int PCI_CAPABILITY_LIST = 0x34;
constexpr uint8_t PCI_CAP_ID_MSIX = 0x11;
constexpr int PCI_MSIX_FLAGS = 2;
constexpr int PCI_MSIX_TABLE = 4;
constexpr uint16_t PCI_MSIX_FLAGS_QSIZE = 0x07ff;
constexpr uint32_t PCI_MSIX_TABLE_BIR = 0x7;
constexpr int PCI_BASE_ADDRESS_0 = 0x10;
constexpr uint32_t PCI_BASE_ADDRESS_SPACE_IO = 0x1;
constexpr int PCI_COMMAND = 4;
constexpr uint16_t PCI_COMMAND_MASTER = 0x4;
/* A capability list is at most 48 headers of 4 bytes above the 64-byte header. */
constexpr int PCI_CAP_MAX_STEPS = 48;
constexpr uint8_t PCI_CAP_MIN_PTR = 0x40;

} // namespace ovx::bus_pci::cfg

#endif /* PCI_CFG_REGS_H */
