/* A secondary maps a VFIO device's BARs at the primary's addresses and can detach it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "ovx_bus_pci.h"
#include "ovx_test_env.h"
#include "test_maps.h"
#include "test_pci_driver.h"
#include "vfio_model.h"
#include "vfio_model_pci.h"

namespace {

using ovx_platform::FakePciTree;

constexpr char kDev[] = "0000:05:00.0";

// Each process builds its own driver and environment; the BAR address crosses over in an
// environment variable and the data in the mapping itself. The primary checks its own side only
// after the child has ended, so it sees what the child's detach left.
TEST(PciVfioMp, SecondaryMapsAtTheSameAddresses)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	FakePciTree tree;
	ASSERT_EQ(vfio_model::install(), 0);
	ASSERT_EQ(vfio_model::add_group(5), 0);
	// The function is described twice, to the VFIO model and to the PCI tree. Address, group 5 and
	// the BAR 0 length 0x4000 must agree in both.
	vfio_model::PciFunction f;
	f.addr = kDev;
	f.iommu_group = 5;
	f.bars[0] = {.len = 0x4000};
	// This puts the MSI-X page at the start of BAR 0, so the marker and the permission checks use
	// offsets from 0x1000 up.
	f.msix = {0, 0, 8};
	ASSERT_EQ(vfio_model::add_device(vfio_model::pci_function(f)), 0);
	ovx_platform::PciFunction fn;
	fn.addr = kDev;
	fn.kdrv = "vfio-pci";
	fn.iommu_group = 5;
	fn.bars[0] = {0xe0000000, 0x4000};
	ASSERT_TRUE(tree.add(fn));
	tree.activate();
	test_pci_driver *drv =
		test_pci_driver_create("net_test_pci", nullptr, OVX_PCI_DRV_NEED_MAPPING, 0);
	ovx_test::EalArgs args;
	args.with_pci().huge().socket_mem_mb(64);
	ASSERT_GE(args.init(), 0);
	ASSERT_EQ(drv->probes, 1u);
	auto *bar0 = static_cast<char *>(test_pci_device_at(kDev)->mem_resource[0].addr);
	ASSERT_NE(bar0, nullptr);
	*reinterpret_cast<volatile uint32_t *>(bar0 + 0x2000) = 0xfeedf00d;

	char hex[32];
	snprintf(hex, sizeof(hex), "%p", static_cast<void *>(bar0));
	setenv("KOVA_TEST_BAR0", hex, 1);
	const auto r = ovx_test::run_secondary("PciVfioMp.SecondaryBody");
	EXPECT_EQ(r.exit_code, 0) << r.output;
	// The exit code alone is not enough: a run whose filter matches no test also exits with 0.
	EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
	/* The secondary's detach left the primary's device alone. */
	EXPECT_EQ(test_mapping_perms(bar0 + 0x1000), "rw-s");
	EXPECT_NE(test_pci_device_at(kDev)->driver, nullptr);
	uint16_t cmd = 0;
	// Two bytes at offset 4 are the PCI command register; bit 0x4 is bus mastering, which must
	// still be on.
	EXPECT_EQ(ovx_pci_read_config(test_pci_device_at(kDev), &cmd, 2, 4), 2);
	EXPECT_TRUE(cmd & 0x4);
}

OVX_TEST_BODY(PciVfioMp, SecondaryBody)
{
	OVX_TEST_SECONDARY_ONLY();
	FakePciTree tree = FakePciTree::attach_inherited();
	ASSERT_FALSE(tree.root().empty());
	ASSERT_EQ(vfio_model::install(), 0);
	tree.activate();
	test_pci_driver *drv =
		test_pci_driver_create("net_test_pci", nullptr, OVX_PCI_DRV_NEED_MAPPING, 0);
	ovx_test::EalArgs args;
	args.with_pci();
	ASSERT_GE(args.init(), 0);
	ASSERT_EQ(drv->probes, 1u);
	void *want = nullptr;
	ASSERT_EQ(sscanf(getenv("KOVA_TEST_BAR0"), "%p", &want), 1);
	ovx_pci_device *d = test_pci_device_at(kDev);
	ASSERT_EQ(d->mem_resource[0].addr, want);
	auto *bar0 = static_cast<char *>(want);
	EXPECT_EQ(test_mapping_perms(bar0), "---p"); /* the MSI-X page, as in the primary */
	EXPECT_EQ(test_mapping_perms(bar0 + 0x1000), "rw-s");
	// Finding the primary's marker shows that both mappings reach the same memory, not merely the
	// same address.
	EXPECT_EQ(*reinterpret_cast<volatile uint32_t *>(bar0 + 0x2000), 0xfeedf00du);
	EXPECT_EQ(d->intr_handle.fd, -1);

	/* A secondary can detach: its mappings go, the primary keeps its own. */
	const ovx_pci_addr addr = d->addr;
	EXPECT_EQ(ovx_pci_detach(&addr), 0);
	EXPECT_EQ(test_mapping_perms(bar0 + 0x1000), "");
}

} // namespace
