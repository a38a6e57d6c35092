/*
 * PCI functions for the VFIO stand-in (vfio_model.h): the region and
 * interrupt layout of a function bound to vfio-pci, with a configuration
 * space image that carries the BARs, the command register and, when asked,
 * an MSI-X capability.
 *
 *   vfio_model::PciFunction f;
 *   f.name = "0000:05:00.0"; f.group = 5;
 *   f.bars[0] = {16384};                       // 16 KB memory BAR
 *   f.msix = {0, 0, 8};                        // table in BAR0 at 0, 8 vectors
 *   vfio_model::add_device(vfio_model::pci_function(f));
 */
#ifndef VFIO_MODEL_PCI_H
#define VFIO_MODEL_PCI_H

#include <stdint.h>

#include <string>

#include "vfio_model.h"

namespace ovx::vfio_model {

/* Configuration-space registers the image fills. */
constexpr unsigned PCI_CFG_VENDOR = 0x00;
constexpr unsigned PCI_CFG_DEVICE = 0x02;
constexpr unsigned PCI_CFG_COMMAND = 0x04;
constexpr unsigned PCI_CFG_STATUS = 0x06;
constexpr unsigned PCI_CFG_BAR0 = 0x10;
constexpr unsigned PCI_CFG_CAP_PTR = 0x34;
constexpr uint16_t PCI_STATUS_CAP_LIST = 0x10;
constexpr uint16_t PCI_COMMAND_MASTER = 0x4;
constexpr uint8_t PCI_CAP_ID_MSI = 0x05;
constexpr uint8_t PCI_CAP_ID_MSIX = 0x11;
/* Within the MSI-X capability: the message control word (table size - 1 in
 * its low 11 bits) and the table word (BAR index in its low 3 bits). */
constexpr unsigned PCI_MSIX_CTRL = 2;
constexpr unsigned PCI_MSIX_TABLE_WORD = 4;
constexpr uint16_t PCI_MSIX_CTRL_SIZE = 0x7ff;
constexpr uint32_t PCI_MSIX_TABLE_BAR = 0x7;
/* Bit 0 of a BAR register: I/O space. */
constexpr uint32_t PCI_BAR_IO_SPACE = 0x1;
constexpr unsigned PCI_CONFIG_REGION = 7;
constexpr unsigned PCI_CONFIG_SIZE = 4096;

struct PciBar {
	uint64_t size = 0; /* 0: no BAR */
	bool io = false;   /* I/O space (bit 0 of the BAR register) */
	bool mmap = true;  /* region flag MMAP */
};

struct PciMsix {
	int bar = -1;         /* -1: no MSI-X capability */
	uint32_t offset = 0;  /* table offset in the BAR (8-aligned) */
	unsigned vectors = 1; /* table size */
};

struct PciFunction {
	std::string name;
	int group = -1;
	uint16_t vendor = 0x177d;
	uint16_t device = 0x0001;
	PciBar bars[6];
	PciMsix msix;
	/* A capability list whose last entry points back at the first (a buggy
	 * device), for the walk's bound. */
	bool looping_capabilities = false;
	/* Which interrupt indexes (INTx 0, MSI 1, MSI-X 2) can signal an eventfd. */
	bool intx_eventfd = true;
	bool msi_eventfd = true;
	bool msix_eventfd = true;
	unsigned msix_vectors = 33;
	int reset_result = 0;
	DeviceModel *model = nullptr;
};

/* Where the image puts its capabilities. */
constexpr unsigned PCI_CAP_FIRST = 0x40;

DeviceDesc pci_function(const PciFunction &f);

} // namespace ovx::vfio_model

// The name tests and fixtures use.
namespace vfio_model = ovx::vfio_model;

#endif /* VFIO_MODEL_PCI_H */
