/*
 * The bus inside start-up: the board in place and DPRC set before
 * ovx_eal_init(), which scans and probes it. The DMA map and the shared
 * portal lock.
 */
#include <stdlib.h>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "mc_sys.h"
#include "ovx_bus_kyrmc.h"
#include "ovx_memory.h"
#include "ovx_memzone.h"
#include "ovx_test_env.h"
#include "vfio_model.h"
#include "zeda2_model.h"

namespace {

using ovx::zeda2_model::Board;
using ovx::zeda2_model::Topology;

TEST(KyrmcEal, DmaMapCoversMemoryAndTheMsiPageWithoutANetworkInterface)
{
	ovx::platform::FakePciTree tree;
	Topology t;
	t.objects = {"dpbp.1", "dpio.2", "dpmcp.1"};
	Board board(tree, t);
	ASSERT_TRUE(board.ok());
	tree.activate();
	setenv("DPRC", t.container.c_str(), 1);
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);

	vfio_model::ContainerState st;
	ASSERT_EQ(vfio_model::group_container_state(t.iommu_group, &st), 0);
	unsigned msi = 0;
	for (const auto &m : st.dma)
		if (m.iova == 0x6030000 && m.size == 4096)
			msi++;
	EXPECT_EQ(msi, 1u) << "the MSI page, once";
	const struct ovx_memseg *seg = ovx_eal_get_physmem_layout();
	unsigned segs = 0;
	for (unsigned i = 0; i < OVX_MAX_MEMSEG && (seg[i].addr != nullptr || seg[i].len != 0); i++) {
		segs++;
		bool found = false;
		for (const auto &m : st.dma)
			found |= m.vaddr == seg[i].addr_64 && m.iova == seg[i].addr_64 && m.size == seg[i].len;
		EXPECT_TRUE(found) << "segment " << i << " mapped at its virtual address";
	}
	EXPECT_GT(segs, 0u);
	EXPECT_EQ(st.dma.size(), segs + 1);

	EXPECT_EQ(ovx_kyrmc_vfio_dmamap(), 0);
	ASSERT_EQ(vfio_model::group_container_state(t.iommu_group, &st), 0);
	EXPECT_EQ(st.dma.size(), segs + 1) << "a second call maps nothing";

	const struct ovx_memzone *mz = ovx_memzone_lookup("kyrmc_mc_portal_lock");
	ASSERT_NE(mz, nullptr);
	EXPECT_EQ(static_cast<void *>(mc_get_portal_lock()), mz->addr) << "every process takes the one lock word";
	unsetenv("DPRC");
}

TEST(KyrmcEal, NoIommuMapsNothing)
{
	ovx::platform::FakePciTree tree;
	Topology t;
	t.objects = {"dpni.1", "dpmcp.1"};
	t.noiommu = true;
	Board board(tree, t);
	ASSERT_TRUE(board.ok());
	tree.activate();
	setenv("DPRC", t.container.c_str(), 1);
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	EXPECT_EQ(ovx_kyrmc_vfio_dmamap(), 0);
	vfio_model::ContainerState st;
	ASSERT_EQ(vfio_model::group_container_state(t.iommu_group, &st), 0);
	EXPECT_TRUE(st.dma.empty());
	EXPECT_EQ(st.iommu_type, 8);
	unsetenv("DPRC");
}

} // namespace
