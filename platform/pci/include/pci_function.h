/*
 * One PCI function as the stand-ins show it: the fake sysfs tree
 * (fake_pci_tree.h), the UIO channel (fake_uio.h), the VFIO stand-in
 * (vfio_model_pci.h) and the device models (platform/model) all take this
 * description, so a function is described once however it is reached.
 *
 *   ovx_platform::PciFunction fn;
 *   fn.addr = "0000:05:00.0";
 *   fn.vendor = 0x8086; fn.device = 0x10d3;
 *   fn.bars[0] = {0xe0000000, 0x20000};        // 128 KB memory BAR
 *   fn.kdrv = "igb_uio"; fn.uio_no = 3;          // sysfs tree + UIO
 *   fn.iommu_group = 5; fn.msix = {0, 0, 8};     // VFIO: group, MSI-X table
 *
 * A BAR is present when its length is not 0. The sysfs tree lists it at
 * `phys` (an address of its own choosing when that is 0); VFIO ignores the
 * address.
 */
#ifndef PCI_FUNCTION_H
#define PCI_FUNCTION_H

#include <stdint.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace ovx::platform {

struct PciBar {
	uint64_t phys = 0; /* bus address in the sysfs resource file; 0: chosen */
	uint64_t len = 0;  /* 0: no BAR */
	bool io = false;   /* I/O space instead of memory */
	bool mmap = true;  /* VFIO region can be mapped */
};

struct PciMsix {
	int bar = -1;         /* -1: no MSI-X capability */
	uint32_t offset = 0;  /* table offset in the BAR (8-aligned) */
	unsigned vectors = 1; /* table size */
};

struct PciFunction {
	std::string addr = "0000:05:00.0";
	uint16_t vendor = 0x177d;
	uint16_t device = 0x0001;
	uint16_t subsystem_vendor = 0;
	uint16_t subsystem_device = 0;
	uint32_t class_id = 0x0b4000;
	uint8_t revision = 0;
	std::optional<std::string> numa_node = "0"; /* file text without "\n"; none: no file */
	unsigned vfs = 0;             /* SR-IOV VFs enabled: the tree's sriov_numvfs; 0 no file */
	std::array<PciBar, 6> bars{};

	/* sysfs and UIO */
	std::string kdrv;             /* last element of the driver link; "" no link */
	int uio_no = -1;              /* UIO number, -1 none */
	bool uio_in_device_dir = false; /* "uio:uio<n>" in the device directory */
	std::string uio_dev;          /* "major:minor" of uio<n>/dev; "" no file */
	int iommu_group = -1;         /* iommu_group link and VFIO group, -1 none */

	/* Capabilities and interrupts */
	PciMsix msix;
	/* A capability list whose last entry points back at the first (a buggy
	 * device), for the walk's bound. */
	bool looping_capabilities = false;
	/* Which VFIO interrupt indexes (INTx 0, MSI 1, MSI-X 2) can signal an eventfd. */
	bool intx_eventfd = true;
	bool msi_eventfd = true;
	bool msix_eventfd = true;
	unsigned msix_vectors = 33;
	int reset_result = 0; /* VFIO device reset answer */

	/* Bus address the sysfs tree lists for BAR i. */
	uint64_t bar_phys(unsigned i) const
	{
		return bars[i].phys != 0 ? bars[i].phys : 0xe0000000ull + 0x1000000ull * i;
	}
};

namespace pci_cfg {

/* Configuration-space registers the image fills. */
constexpr unsigned PCI_CFG_VENDOR = 0x00;
constexpr unsigned PCI_CFG_DEVICE = 0x02;
constexpr unsigned PCI_CFG_COMMAND = 0x04;
constexpr unsigned PCI_CFG_STATUS = 0x06;
constexpr unsigned PCI_CFG_REVISION = 0x08;
constexpr unsigned PCI_CFG_CLASS = 0x09;
constexpr unsigned PCI_CFG_BAR0 = 0x10;
constexpr unsigned PCI_CFG_SUBSYSTEM_VENDOR = 0x2c;
constexpr unsigned PCI_CFG_SUBSYSTEM = 0x2e;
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
constexpr unsigned PCI_CONFIG_SIZE = 4096;
/* Where the image puts its capabilities. */
constexpr unsigned PCI_CAP_FIRST = 0x40;

} // namespace pci_cfg

/*
 * The function's configuration space (PCI_CONFIG_SIZE bytes): ids, revision,
 * class code, subsystem ids, BAR registers, and a capability list of an MSI
 * capability followed by MSI-X when one is asked.
 */
std::vector<uint8_t> pci_config_image(const PciFunction &fn);

} // namespace ovx::platform

#endif /* PCI_FUNCTION_H */
