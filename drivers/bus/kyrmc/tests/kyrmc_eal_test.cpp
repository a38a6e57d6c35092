/*
 * The bus inside start-up: the board in place and DPRC set before
 * ovx_eal_init(), which scans and probes it. The DMA map and the shared
 * portal lock.
 */
#include <stdlib.h>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "mc_dpkg.h"
#include "mc_dpni.h"
#include "mc_sys.h"
#include "ovx_malloc.h"
#include "zeda2_model_cmds.h"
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

TEST(KyrmcEal, FirmwareReadsKeyImagesThroughTheContainer)
{
	ovx::platform::FakePciTree tree;
	Topology t;
	t.objects = {"dpni.1", "dpdmux.2", "dpmcp.1"};
	Board board(tree, t);
	ASSERT_TRUE(board.ok());
	tree.activate();
	setenv("DPRC", t.container.c_str(), 1);
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	ASSERT_NE(ovx_mcp_ptr_list, nullptr);
	struct mc_io io = {ovx_mcp_ptr_list[0]};
	uint16_t token = 0;
	ASSERT_EQ(dpni_open(&io, 0, 1, &token), 0);

	dpkg_profile_cfg prof{};
	prof.num_extracts = 2;
	prof.extracts[0].type = DPKG_EXTRACT_FROM_HDR;
	prof.extracts[0].extract.from_hdr = {6, DPKG_FULL_FIELD, 16, 0, 0, 1};
	prof.extracts[1].type = DPKG_EXTRACT_FROM_DATA;
	prof.extracts[1].extract.from_data = {4, 20};
	prof.extracts[1].num_of_byte_masks = 1;
	prof.extracts[1].masks[0] = {0xF0, 2};
	auto *img = static_cast<uint8_t *>(ovx_zmalloc("key", DPKG_KEY_IMAGE_SIZE, 64));
	ASSERT_NE(img, nullptr);
	ASSERT_EQ(dpkg_prepare_key_cfg(&prof, img), 0);
	dpni_rx_tc_dist_cfg dist{};
	dist.dist_size = 8;
	dist.key_cfg_iova = uint64_t(uintptr_t(img)); /* the bus maps memory at its virtual address */
	ASSERT_EQ(dpni_set_rx_tc_dist(&io, 0, token, 3, &dist), 0);

	ovx::zeda2_model::KeyProfile k;
	ASSERT_TRUE(board.firmware().key_profile(ovx::zeda2_model::T_DPNI, 1, 3, &k));
	ASSERT_EQ(k.count, 2u);
	EXPECT_EQ(k.extracts[0].type, 0);
	EXPECT_EQ(k.extracts[0].prot, 6);
	EXPECT_EQ(k.extracts[0].kind, 2);
	EXPECT_EQ(k.extracts[0].field, 16u);
	EXPECT_EQ(k.extracts[0].hdr_index, 1);
	EXPECT_EQ(k.extracts[1].type, 1);
	EXPECT_EQ(k.extracts[1].size, 4);
	EXPECT_EQ(k.extracts[1].offset, 20);
	EXPECT_EQ(k.extracts[1].num_masks, 1);
	EXPECT_EQ(k.extracts[1].masks[0], 0xF0);
	EXPECT_EQ(board.firmware().dma_faults(), 0u);

	/* Memory the driver never mapped: the command fails and the fault is counted. */
	uint8_t stack_image[DPKG_KEY_IMAGE_SIZE] = {};
	dist.key_cfg_iova = uint64_t(uintptr_t(stack_image));
	EXPECT_EQ(dpni_set_rx_tc_dist(&io, 0, token, 4, &dist), -EIO);
	EXPECT_EQ(board.firmware().dma_faults(), 1u);
	ovx_free(img);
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
