/* PCI functions for the VFIO stand-in: layout and configuration image. */
#include <string.h>

#include <linux/vfio.h>

#include "vfio_model_pci.h"

namespace ovx::vfio_model {

DeviceDesc pci_function(const PciFunction &f, DeviceModel *model)
{
	DeviceDesc s;
	s.name = f.addr;
	s.group = f.iommu_group;
	s.flags = VFIO_DEVICE_FLAGS_PCI | VFIO_DEVICE_FLAGS_RESET;
	s.num_regions = VFIO_PCI_NUM_REGIONS;
	s.num_irqs = VFIO_PCI_NUM_IRQS;
	s.reset_result = f.reset_result;
	s.model = model;

	const uint32_t rw = VFIO_REGION_INFO_FLAG_READ | VFIO_REGION_INFO_FLAG_WRITE;
	for (unsigned i = 0; i < 6; i++) {
		s.regions[i].size = f.bars[i].len;
		if (f.bars[i].len != 0)
			s.regions[i].flags = rw | (f.bars[i].mmap && !f.bars[i].io ? VFIO_REGION_INFO_FLAG_MMAP : 0);
		/* The kernel chains its MSI-X-mappable capability to the table's BAR. */
		if (f.bars[i].len != 0 && f.msix.bar == int(i))
			s.regions[i].flags |= VFIO_REGION_INFO_FLAG_CAPS;
	}
	s.regions[PCI_CONFIG_REGION] = Region{PCI_CONFIG_SIZE, rw};

	/* The flags the kernel reports beside the eventfd: INTx can be masked
	 * and masks itself when it fires; the vector counts are fixed. */
	const uint32_t fixed = VFIO_IRQ_INFO_NORESIZE;
	s.irqs[VFIO_PCI_INTX_IRQ_INDEX] =
		Irq{1, (f.intx_eventfd ? VFIO_IRQ_INFO_EVENTFD : 0u) | VFIO_IRQ_INFO_MASKABLE |
			       VFIO_IRQ_INFO_AUTOMASKED};
	s.irqs[VFIO_PCI_MSI_IRQ_INDEX] = Irq{1, (f.msi_eventfd ? VFIO_IRQ_INFO_EVENTFD : 0u) | fixed};
	s.irqs[VFIO_PCI_MSIX_IRQ_INDEX] = Irq{f.msix.bar >= 0 ? f.msix_vectors : 0u,
					      (f.msix_eventfd ? VFIO_IRQ_INFO_EVENTFD : 0u) | fixed};
	s.irqs[VFIO_PCI_ERR_IRQ_INDEX] = Irq{1, VFIO_IRQ_INFO_EVENTFD | fixed};
	s.irqs[VFIO_PCI_REQ_IRQ_INDEX] = Irq{1, VFIO_IRQ_INFO_EVENTFD | fixed};

	s.config = ovx::platform::pci_config_image(f);
	return s;
}

} // namespace ovx::vfio_model
