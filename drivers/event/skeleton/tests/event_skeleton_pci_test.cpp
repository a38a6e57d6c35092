// The PCI skeleton event device probed by the PCI bus on a fake PCI tree,
// then detached again.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include "fake_pci_tree.h"
#include "ovx_bus_pci.h"
#include "ovx_eventdev.h"
#include "ovx_eventdev_pmd.h"
#include "ovx_pci.h"
#include "ovx_test_env.h"

namespace {

constexpr char kAddr[] = "0000:05:00.0";

// The driver's private record, as the driver lays it out.
struct skeleton_private {
	uintptr_t reg_base;
	uint16_t device_id, vendor_id, subsystem_device_id, subsystem_vendor_id;
};

TEST(EventSkeletonPci, ProbesThroughThePciBus)
{
	OVX_TEST_REQUIRE_HUGEPAGES(); // BARs are mapped behind hugepage memory
	ovx_platform::FakePciTree tree;
	ovx_platform::PciFunction fn;
	fn.addr = kAddr;
	fn.vendor = 0x177d;
	fn.device = 0x0001;
	fn.subsystem_vendor = 0x1234;
	fn.subsystem_device = 0x5678;
	fn.bars[0] = {0xe0000000, 0x4000};
	fn.kdrv = "uio_pci_generic";
	fn.uio_no = 4;
	ASSERT_TRUE(tree.add(fn));
	tree.activate();

	ovx_test::EalArgs args;
	args.with_pci().huge().socket_mem_mb(64);
	ASSERT_GE(args.init(), 0);

	int id = ovx_event_dev_get_dev_id(kAddr);
	ASSERT_GE(id, 0);
	const ovx_eventdev &dev = ovx_eventdevs[id];
	ASSERT_NE(dev.dev, nullptr);
	ovx_pci_device *pci = OVX_DEV_TO_PCI(dev.dev);
	ASSERT_NE(pci->mem_resource[0].addr, nullptr);
	skeleton_private priv;
	memcpy(&priv, dev.data->dev_private, sizeof(priv));
	EXPECT_EQ(priv.reg_base, reinterpret_cast<uintptr_t>(pci->mem_resource[0].addr));
	EXPECT_EQ(priv.vendor_id, 0x177d);
	EXPECT_EQ(priv.device_id, 0x0001);
	EXPECT_EQ(priv.subsystem_vendor_id, 0x1234);
	EXPECT_EQ(priv.subsystem_device_id, 0x5678);

	ovx_event_dev_info info;
	ASSERT_EQ(ovx_event_dev_info_get(uint8_t(id), &info), 0);
	EXPECT_EQ(info.dev, dev.dev);

	ovx_pci_addr addr;
	ASSERT_EQ(ovx_pci_addr_parse(kAddr, &addr), 0);
	EXPECT_EQ(ovx_pci_detach(&addr), 0);
	EXPECT_EQ(ovx_event_dev_get_dev_id(kAddr), -ENODEV);
	EXPECT_EQ(ovx_event_dev_count(), 0);
}

} // namespace
