/* PCI functions for the VFIO stand-in: layout and configuration image. */
#include <string.h>

#include <linux/vfio.h>

#include "vfio_model_pci.h"

namespace ovx::vfio_model {

namespace {

void put16(std::vector<uint8_t> &c, unsigned off, uint16_t v)
{
	memcpy(&c[off], &v, sizeof(v));
}

void put32(std::vector<uint8_t> &c, unsigned off, uint32_t v)
{
	memcpy(&c[off], &v, sizeof(v));
}

} // namespace

DeviceDesc pci_function(const PciFunction &f)
{
	DeviceDesc s;
	s.name = f.name;
	s.group = f.group;
	s.flags = VFIO_DEVICE_FLAGS_PCI | VFIO_DEVICE_FLAGS_RESET;
	s.num_regions = VFIO_PCI_NUM_REGIONS;
	s.num_irqs = VFIO_PCI_NUM_IRQS;
	s.reset_result = f.reset_result;
	s.model = f.model;

	const uint32_t rw = VFIO_REGION_INFO_FLAG_READ | VFIO_REGION_INFO_FLAG_WRITE;
	for (unsigned i = 0; i < 6; i++) {
		s.regions[i].size = f.bars[i].size;
		if (f.bars[i].size != 0)
			s.regions[i].flags = rw | (f.bars[i].mmap && !f.bars[i].io ? VFIO_REGION_INFO_FLAG_MMAP : 0);
	}
	s.regions[PCI_CONFIG_REGION] = Region{PCI_CONFIG_SIZE, rw};

	s.irqs[VFIO_PCI_INTX_IRQ_INDEX] = Irq{1, f.intx_eventfd ? VFIO_IRQ_INFO_EVENTFD : 0u};
	s.irqs[VFIO_PCI_MSI_IRQ_INDEX] = Irq{1, f.msi_eventfd ? VFIO_IRQ_INFO_EVENTFD : 0u};
	s.irqs[VFIO_PCI_MSIX_IRQ_INDEX] =
		Irq{f.msix.bar >= 0 ? f.msix_vectors : 0u, f.msix_eventfd ? VFIO_IRQ_INFO_EVENTFD : 0u};
	s.irqs[VFIO_PCI_ERR_IRQ_INDEX] = Irq{1, VFIO_IRQ_INFO_EVENTFD};
	s.irqs[VFIO_PCI_REQ_IRQ_INDEX] = Irq{1, VFIO_IRQ_INFO_EVENTFD};

	std::vector<uint8_t> &c = s.config;
	c.assign(PCI_CONFIG_SIZE, 0);
	put16(c, PCI_CFG_VENDOR, f.vendor);
	put16(c, PCI_CFG_DEVICE, f.device);
	for (unsigned i = 0; i < 6; i++)
		if (f.bars[i].size != 0)
			put32(c, PCI_CFG_BAR0 + 4 * i, f.bars[i].io ? PCI_BAR_IO_SPACE : 0x0u);

	/* Capability list: an MSI capability first, then MSI-X when asked. */
	unsigned cap = PCI_CAP_FIRST;
	c[PCI_CFG_CAP_PTR] = static_cast<uint8_t>(cap);
	put16(c, PCI_CFG_STATUS, PCI_STATUS_CAP_LIST);
	c[cap] = PCI_CAP_ID_MSI;
	const unsigned msix_cap = cap + 0x18;
	if (f.looping_capabilities) {
		c[cap + 1] = static_cast<uint8_t>(msix_cap);
		c[msix_cap] = PCI_CAP_ID_MSI; /* not MSI-X: the walk never stops by id */
		c[msix_cap + 1] = static_cast<uint8_t>(cap);
		return s;
	}
	if (f.msix.bar >= 0) {
		c[cap + 1] = static_cast<uint8_t>(msix_cap);
		c[msix_cap] = PCI_CAP_ID_MSIX;
		c[msix_cap + 1] = 0;
		put16(c, msix_cap + PCI_MSIX_CTRL,
		      static_cast<uint16_t>((f.msix.vectors - 1) & PCI_MSIX_CTRL_SIZE));
		put32(c, msix_cap + PCI_MSIX_TABLE_WORD,
		      (f.msix.offset & ~PCI_MSIX_TABLE_BAR) | (static_cast<uint32_t>(f.msix.bar) & PCI_MSIX_TABLE_BAR));
	}
	return s;
}

} // namespace ovx::vfio_model
