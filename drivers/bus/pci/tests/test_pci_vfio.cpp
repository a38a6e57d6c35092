/*
 * The PCI bus probing fake-tree devices through the VFIO stand-in: BARs
 * mapped around the MSI-X table, interrupt index choice, bus mastering,
 * reset, one IOMMU set-up per container, and the faults of the capability
 * walk and of tables running past their BAR.
 */
#include <errno.h>
#include <linux/vfio.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "ovx_bus_pci.h"
#include "ovx_memory.h"
#include "ovx_test_env.h"
#include "pci_cfg_regs.h"
#include "test_maps.h"
#include "test_pci_driver.h"
#include "vfio_model.h"
#include "vfio_model_pci.h"

namespace {

using ovx_platform::FakePciTree;

/* A function in the fake tree (vfio-pci, its IOMMU group) and in the stand-in. */
void add_vfio_function(FakePciTree &tree, vfio_model::PciFunction f)
{
	f.kdrv = "vfio-pci";
	ASSERT_TRUE(tree.add(f));
	ASSERT_EQ(vfio_model::add_device(vfio_model::pci_function(f)), 0);
}

vfio_model::PciFunction function(const char *name, int group)
{
	vfio_model::PciFunction f;
	f.addr = name;
	f.iommu_group = group;
	return f;
}

unsigned used_memsegs()
{
	const ovx_memseg *ms = ovx_eal_get_physmem_layout();
	unsigned n = 0;
	while (n < OVX_MAX_MEMSEG && ms[n].addr != nullptr)
		n++;
	return n;
}

constexpr char kMsix[] = "0000:05:00.0";      /* 16 KB BAR0, table in its first page */
constexpr char kCovered[] = "0000:05:00.1";   /* 4 KB BAR0 covered by the table; reset refused */
constexpr char kPastEnd[] = "0000:05:00.2";   /* 8 KB BAR0, table said to run far past it */
constexpr char kIntx[] = "0000:05:00.3";      /* only INTx signals an eventfd */
constexpr char kLooping[] = "0000:06:00.0";   /* capability list that loops */

TEST(PciVfio, MapAroundMsixInterruptsResetAndGroups)
{
	FakePciTree tree;
	ASSERT_EQ(vfio_model::install(), 0);
	ASSERT_EQ(vfio_model::add_group(5), 0);
	ASSERT_EQ(vfio_model::add_group(6), 0);

	vfio_model::PciFunction msix = function(kMsix, 5);
	msix.bars[0] = {.len = 0x4000};
	msix.bars[2] = {.len = 0x1000};
	msix.bars[4] = {.len = 0x100, .io = true}; /* an I/O BAR is left alone */
	msix.msix = {0, 0, 8};
	add_vfio_function(tree, msix);

	vfio_model::PciFunction covered = function(kCovered, 5);
	covered.bars[0] = {.len = 0x1000};
	covered.msix = {0, 0, 8};
	covered.reset_result = -EINVAL;
	add_vfio_function(tree, covered);

	vfio_model::PciFunction past = function(kPastEnd, 5);
	past.bars[0] = {.len = 0x2000};
	past.msix = {0, 0x1000, 2048}; /* 32 KB of table from 4 KB on */
	add_vfio_function(tree, past);

	vfio_model::PciFunction intx = function(kIntx, 5);
	intx.bars[0] = {.len = 0x1000};
	intx.msix_eventfd = false;
	intx.msi_eventfd = false;
	add_vfio_function(tree, intx);

	vfio_model::PciFunction looping = function(kLooping, 6);
	looping.bars[0] = {.len = 0x1000};
	looping.looping_capabilities = true;
	add_vfio_function(tree, looping);

	tree.activate();
	/* Virtual addresses as IO addresses: without hugepages physical ones are
	 * unknown, and the kernel maps no unknown IO address for DMA. */
	test_pci_driver *drv = test_pci_driver_create("net_test_pci", nullptr,
						      OVX_PCI_DRV_NEED_MAPPING | OVX_PCI_DRV_IOVA_AS_VA, 0);
	testing::internal::CaptureStdout();
	ovx_test::EalArgs args;
	args.with_pci();
	const int rc = args.init();
	fflush(nullptr);
	const std::string out = testing::internal::GetCapturedStdout();
	ASSERT_GE(rc, 0) << out;
	EXPECT_EQ(drv->probes, 4u) << out;

	/* 16 KB BAR: the table's page reserved without access, the rest mapped. */
	ovx_pci_device *d = test_pci_device_at(kMsix);
	ASSERT_NE(d, nullptr);
	auto *bar0 = static_cast<char *>(d->mem_resource[0].addr);
	ASSERT_NE(bar0, nullptr) << out;
	EXPECT_EQ(test_mapping_perms(bar0), "---p");
	EXPECT_EQ(test_mapping_perms(bar0 + 0x1000), "rw-s");
	EXPECT_NE(d->mem_resource[2].addr, nullptr);
	EXPECT_EQ(d->mem_resource[4].addr, nullptr);
	*reinterpret_cast<volatile uint32_t *>(bar0 + 0x1004) = 0x12345678;
	uint32_t word = 0;
	ASSERT_EQ(vfio_model::device(kMsix)->read(vfio_model::region_offset(0) + 0x1004, &word, 4), 0);
	EXPECT_EQ(word, 0x12345678u);
	EXPECT_EQ(d->intr_handle.type, OVX_INTR_HANDLE_VFIO_MSIX);
	EXPECT_GE(d->intr_handle.fd, 0);
	uint16_t cmd = 0;
	EXPECT_EQ(ovx_pci_read_config(d, &cmd, 2, 4), 2);
	EXPECT_TRUE(cmd & 0x4);
	EXPECT_EQ(vfio_model::device(kMsix)->resets(), 1u);

	/* A BAR wholly covered by the table is skipped; a refused reset still maps. */
	ovx_pci_device *c = test_pci_device_at(kCovered);
	EXPECT_NE(c->driver, nullptr);
	EXPECT_EQ(c->mem_resource[0].addr, nullptr);

	/* A table running past its BAR ends with the BAR: only the first page maps. */
	ovx_pci_device *p = test_pci_device_at(kPastEnd);
	ASSERT_NE(p->mem_resource[0].addr, nullptr) << out;
	auto *pbar = static_cast<char *>(p->mem_resource[0].addr);
	EXPECT_EQ(test_mapping_perms(pbar), "rw-s");
	EXPECT_EQ(test_mapping_perms(pbar + 0x1000), "---p");

	/* Without --vfio-intr the interrupt falls back to INTx. */
	EXPECT_EQ(test_pci_device_at(kIntx)->intr_handle.type, OVX_INTR_HANDLE_VFIO_LEGACY);

	/* A looping capability list fails the device instead of hanging. */
	EXPECT_EQ(test_pci_device_at(kLooping)->driver, nullptr);
	EXPECT_NE(out.find("Malformed capability list"), std::string::npos) << out;

	/* One IOMMU set-up and one DMA mapping of every segment for the group's container,
	 * however many devices the group has. */
	vfio_model::ContainerState cs;
	ASSERT_EQ(vfio_model::group_container_state(5, &cs), 0);
	EXPECT_EQ(cs.iommu_type, 1);
	EXPECT_EQ(cs.set_iommu_ok, 1u);
	EXPECT_EQ(cs.dma.size(), used_memsegs());

	/* Detach: event descriptor closed, bus mastering off, BARs unmapped. */
	const ovx_pci_addr addr = d->addr;
	ASSERT_EQ(ovx_pci_detach(&addr), 0);
	EXPECT_EQ(test_mapping_perms(bar0 + 0x1000), "");
	cmd = 0xffff;
	ASSERT_EQ(vfio_model::device(kMsix)->read(vfio_model::region_offset(7) + 4, &cmd, 2), 0);
	EXPECT_FALSE(cmd & 0x4);
}

TEST(PciVfio, ForcedMsiWithoutEventfdFails)
{
	FakePciTree tree;
	ASSERT_EQ(vfio_model::install(), 0);
	ASSERT_EQ(vfio_model::add_group(5), 0);
	vfio_model::PciFunction f = function(kMsix, 5);
	f.bars[0] = {.len = 0x1000};
	f.msi_eventfd = false;
	add_vfio_function(tree, f);
	tree.activate();
	/* Virtual addresses as IO addresses: without hugepages physical ones are
	 * unknown, and the kernel maps no unknown IO address for DMA. */
	test_pci_driver *drv = test_pci_driver_create("net_test_pci", nullptr,
						      OVX_PCI_DRV_NEED_MAPPING | OVX_PCI_DRV_IOVA_AS_VA, 0);
	testing::internal::CaptureStdout();
	ovx_test::EalArgs args;
	args.with_pci().arg("--vfio-intr").arg("msi");
	const int rc = args.init();
	fflush(nullptr);
	const std::string out = testing::internal::GetCapturedStdout();
	ASSERT_GE(rc, 0) << out;
	EXPECT_EQ(drv->probes, 0u);
	EXPECT_NE(out.find("EAL:   interrupt vector does not support eventfd!\n"), std::string::npos)
		<< out;
	ovx_pci_device *d = test_pci_device_at(kMsix);
	EXPECT_EQ(d->driver, nullptr);
	EXPECT_EQ(d->mem_resource[0].addr, nullptr);
}

} // namespace

/* The bus and the VFIO stand-in transcribe the configuration-space layout
 * separately; a register or bit read differently on one side shows here
 * instead of passing both sides' tests. */
TEST(PciCfgTables, BusAndModelAgree)
{
	namespace bus = ovx::bus_pci::cfg;
	namespace model = ovx::vfio_model;
	const struct {
		const char *what;
		uint64_t bus, model;
	} cases[] = {
		{"capability pointer", bus::PCI_CAPABILITY_LIST, model::PCI_CFG_CAP_PTR},
		{"MSI-X capability id", bus::PCI_CAP_ID_MSIX, model::PCI_CAP_ID_MSIX},
		{"MSI-X control word", bus::PCI_MSIX_FLAGS, model::PCI_MSIX_CTRL},
		{"MSI-X table word", bus::PCI_MSIX_TABLE, model::PCI_MSIX_TABLE_WORD},
		{"MSI-X table size mask", bus::PCI_MSIX_FLAGS_QSIZE, model::PCI_MSIX_CTRL_SIZE},
		{"MSI-X table BAR mask", bus::PCI_MSIX_TABLE_BIR, model::PCI_MSIX_TABLE_BAR},
		{"BAR 0", bus::PCI_BASE_ADDRESS_0, model::PCI_CFG_BAR0},
		{"BAR I/O bit", bus::PCI_BASE_ADDRESS_SPACE_IO, model::PCI_BAR_IO_SPACE},
		{"command register", bus::PCI_COMMAND, model::PCI_CFG_COMMAND},
		{"bus-master bit", bus::PCI_COMMAND_MASTER, model::PCI_COMMAND_MASTER},
		{"first capability", bus::PCI_CAP_MIN_PTR, model::PCI_CAP_FIRST},
		{"configuration region", VFIO_PCI_CONFIG_REGION_INDEX, model::PCI_CONFIG_REGION},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(c.bus, c.model);
	}
}
