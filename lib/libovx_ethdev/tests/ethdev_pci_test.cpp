// The generic PCI probe and remove steps, on a PCI device record built by
// hand (no bus scan).
#include <string.h>

#include "ethdev_fixture.h"
#include "ovx_ethdev_pci.h"

namespace {

using EthdevPci = EthdevTest;

struct eth_dev_ops pci_ops;
int init_ret;

int dev_init(struct ovx_eth_dev *dev)
{
	dev->dev_ops = &pci_ops;
	return init_ret;
}

TEST_F(EthdevPci, GenericProbeAndRemove)
{
	struct ovx_pci_driver drv = {};
	drv.driver.name = "net_pcimock";
	drv.drv_flags = OVX_PCI_DRV_INTR_LSC | OVX_PCI_DRV_INTR_RMV;
	struct ovx_pci_device pci = {};
	snprintf(pci.name, sizeof(pci.name), "0000:01:00.0");
	pci.device.name = pci.name;
	pci.device.driver = &drv.driver;
	pci.device.numa_node = 0;
	pci.driver = &drv;
	pci.kdrv = OVX_KDRV_VFIO;

	init_ret = -EIO;
	EXPECT_EQ(ovx_eth_dev_pci_generic_probe(&pci, 256, dev_init), -EIO);
	EXPECT_EQ(ovx_eth_dev_count(), 0) << "a failed init releases the port";

	init_ret = 0;
	ASSERT_EQ(ovx_eth_dev_pci_generic_probe(&pci, 256, dev_init), 0);
	struct ovx_eth_dev *dev = ovx_eth_dev_allocated("0000:01:00.0");
	ASSERT_NE(dev, nullptr);
	EXPECT_EQ(dev->device, &pci.device);
	EXPECT_EQ(dev->intr_handle, &pci.intr_handle);
	EXPECT_EQ(dev->data->dev_flags, (uint32_t)(OVX_ETH_DEV_INTR_LSC | OVX_ETH_DEV_INTR_RMV));
	EXPECT_EQ(dev->data->kdrv, (uint32_t)OVX_KDRV_VFIO);
	ASSERT_NE(dev->data->dev_private, nullptr);
	static const char zero[256] = {};
	EXPECT_EQ(memcmp(dev->data->dev_private, zero, sizeof(zero)), 0);
	struct ovx_eth_dev_info info;
	ovx_eth_dev_info_get(dev->data->port_id, &info); // no dev_info_get: presets only
	EXPECT_EQ(info.rx_desc_lim.nb_max, 65535);

	EXPECT_EQ(ovx_eth_dev_pci_generic_remove(&pci, nullptr), 0);
	EXPECT_EQ(ovx_eth_dev_allocated("0000:01:00.0"), nullptr);
	EXPECT_EQ(ovx_eth_dev_pci_generic_remove(&pci, nullptr), 0) << "no port: nothing to do";
}

} // namespace
