/* The configuration-space image of a PCI function (pci_function.h). */
#include "pci_function.h"

#include <string.h>

namespace ovx::platform {

using namespace pci_cfg;

namespace {

// Lays out a PciFunction as configuration-space bytes over a zeroed buffer, so whatever is not set
// reads as 0. The put helpers copy in host byte order and check no bounds, so offsets must leave
// room for the value.
void put16(std::vector<uint8_t> &c, unsigned off, uint16_t v)
{
	memcpy(&c[off], &v, sizeof(v));
}

void put32(std::vector<uint8_t> &c, unsigned off, uint32_t v)
{
	memcpy(&c[off], &v, sizeof(v));
}

} // namespace

std::vector<uint8_t> pci_config_image(const PciFunction &f)
{
	std::vector<uint8_t> c(PCI_CONFIG_SIZE, 0);
	put16(c, PCI_CFG_VENDOR, f.vendor);
	put16(c, PCI_CFG_DEVICE, f.device);
	c[PCI_CFG_REVISION] = f.revision;
	// Lowest byte first: class 0x0b4000 is stored as 00, 40, 0b.
	c[PCI_CFG_CLASS] = uint8_t(f.class_id & 0xff);
	c[PCI_CFG_CLASS + 1] = uint8_t((f.class_id >> 8) & 0xff);
	c[PCI_CFG_CLASS + 2] = uint8_t((f.class_id >> 16) & 0xff);
	put16(c, PCI_CFG_SUBSYSTEM_VENDOR, f.subsystem_vendor);
	put16(c, PCI_CFG_SUBSYSTEM, f.subsystem_device);
	// Only the I/O bit is set, never an address, so a present memory BAR reads 0 like an absent
	// one.
	for (unsigned i = 0; i < 6; i++)
		if (f.bars[i].len != 0)
			put32(c, PCI_CFG_BAR0 + 4 * i, f.bars[i].io ? PCI_BAR_IO_SPACE : 0x0u);

	/* Capability list: an MSI capability first, then MSI-X when asked. */
	const unsigned cap = PCI_CAP_FIRST;
	c[PCI_CFG_CAP_PTR] = static_cast<uint8_t>(cap);
	put16(c, PCI_CFG_STATUS, PCI_STATUS_CAP_LIST);
	c[cap] = PCI_CAP_ID_MSI;
	const unsigned msix_cap = cap + 0x18;
	// The list runs 0x40, 0x58, 0x40 and so on; returning here means msix is ignored.
	if (f.looping_capabilities) {
		c[cap + 1] = static_cast<uint8_t>(msix_cap);
		c[msix_cap] = PCI_CAP_ID_MSI; /* not MSI-X: the walk never stops by id */
		c[msix_cap + 1] = static_cast<uint8_t>(cap);
		return c;
	}
	if (f.msix.bar >= 0) {
		c[cap + 1] = static_cast<uint8_t>(msix_cap);
		c[msix_cap] = PCI_CAP_ID_MSIX;
		c[msix_cap + 1] = 0;
		// Stored as size minus one: 8 vectors give 7, and 0 wraps to 0x7ff.
		put16(c, msix_cap + PCI_MSIX_CTRL,
		      static_cast<uint16_t>((f.msix.vectors - 1) & PCI_MSIX_CTRL_SIZE));
		// Offset 0x2000 in BAR 4 gives 0x2004.
		put32(c, msix_cap + PCI_MSIX_TABLE_WORD,
		      (f.msix.offset & ~PCI_MSIX_TABLE_BAR) |
			      (static_cast<uint32_t>(f.msix.bar) & PCI_MSIX_TABLE_BAR));
	}
	return c;
}

} // namespace ovx::platform
