/* IOMMU type selection and DMA mapping, against the VFIO stand-in, over a
 * memory layout the test writes itself. */
#include <string.h>

#include <linux/vfio.h>

#include <ovx_eal_memconfig.h>
#include <ovx_memory.h>
#include <ovx_vfio.h>

#include "eal_private.h"
#include "eal_vfio.h"
#include "log_capture.h"
#include "vfio_fixture.h"

namespace {

/* Three segments as the memory layer would record them. */
const ovx_memseg segs[] = {
	{{0x40000000}, {reinterpret_cast<void *>(0x7f0000000000)}, 4 << 20, 2 << 20, 0, 0, 0},
	{{0x80000000}, {reinterpret_cast<void *>(0x7f0000400000)}, 2 << 20, 2 << 20, 0, 0, 0},
	{{0x90000000}, {reinterpret_cast<void *>(0x7f0000800000)}, 6 << 20, 2 << 20, 0, 0, 0},
};

class VfioIommuTest : public VfioTest {
protected:
	void SetUp() override
	{
		VfioTest::SetUp();
		memset(early_mem_config.memseg, 0, sizeof(early_mem_config.memseg));
		memcpy(early_mem_config.memseg, segs, sizeof(segs));
	}
	void TearDown() override
	{
		memset(early_mem_config.memseg, 0, sizeof(early_mem_config.memseg));
		VfioTest::TearDown();
	}
	int setup(const char *name)
	{
		vfio_device_info info = {};
		int fd = -1;
		return ovx_vfio_setup_device(sysfs(), name, &fd, &info);
	}
};

} // namespace

/* Type 1, then sPAPR, then no-IOMMU: the first the container accepts. */
TEST_F(VfioIommuTest, TypeChosenInFallbackOrder)
{
	struct Case {
		uint32_t refuse;
		int want; /* 0: none */
		unsigned tries;
	} cases[] = {
		{0, VFIO_TYPE1_IOMMU, 1},
		{1u << 1, VFIO_SPAPR_TCE_v2_IOMMU, 2},
		{(1u << 1) | (1u << 7), VFIO_NOIOMMU_IOMMU, 3},
		{(1u << 1) | (1u << 7) | (1u << 8), 0, 3},
	};
	for (const Case &c : cases) {
		vfio_model::uninstall();
		close_leftovers();
		vfio_model::Options o;
		o.refuse_iommu = c.refuse;
		ASSERT_EQ(vfio_model::install(o), 0);
		std::filesystem::remove_all(sysfs_ + "/0000:05:00.0");
		add_pci("0000:05:00.0", 5);
		ASSERT_EQ(ovx_vfio_enable("vfio"), 0);

		LogCapture log;
		EXPECT_EQ(setup("0000:05:00.0"), c.want ? 0 : -1) << "refused " << c.refuse;
		vfio_model::ContainerState cs;
		if (c.want == 0) {
			EXPECT_TRUE(log.has("EAL:   0000:05:00.0 failed to select IOMMU type\n"));
			EXPECT_EQ(open_descriptors_of(vfio_model::Kind::group, "5"), 1) << "group forgotten";
			continue;
		}
		ASSERT_EQ(vfio_model::group_container_state(5, &cs), 0);
		EXPECT_EQ(cs.iommu_type, c.want);
		EXPECT_EQ(cs.set_iommu_tries, c.tries);
		EXPECT_EQ(cs.set_iommu_ok, 1u);
		EXPECT_TRUE(log.has("EAL:   using IOMMU type " + std::to_string(c.want)));
	}
}

/* Every segment mapped once, with its own addresses, when the first group
 * joins; later groups of the container map nothing new. */
TEST_F(VfioIommuTest, EverySegmentMappedOnce)
{
	add_pci("0000:05:00.0", 5);
	add_pci("0000:06:00.0", 6);
	ASSERT_EQ(ovx_vfio_enable("vfio"), 0);
	ASSERT_EQ(setup("0000:05:00.0"), 0);
	vfio_model::ContainerState cs;
	ASSERT_EQ(vfio_model::group_container_state(5, &cs), 0);
	ASSERT_EQ(cs.dma.size(), 3u);
	for (size_t i = 0; i < 3; i++) {
		EXPECT_EQ(cs.dma[i].vaddr, reinterpret_cast<uintptr_t>(segs[i].addr)) << i;
		EXPECT_EQ(cs.dma[i].iova, segs[i].iova) << i;
		EXPECT_EQ(cs.dma[i].size, segs[i].len) << i;
	}
	ASSERT_EQ(setup("0000:06:00.0"), 0);
	ASSERT_EQ(vfio_model::group_container_state(6, &cs), 0);
	EXPECT_EQ(cs.groups, 2u) << "one container for the process";
	EXPECT_EQ(cs.dma.size(), 3u);
	EXPECT_EQ(cs.set_iommu_tries, 1u);
	int container = -1;
	for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
		int fd = atoi(e.path().filename().c_str());
		if (vfio_model::kind_of(fd) == vfio_model::Kind::container)
			container = fd;
	}
	ASSERT_GE(container, 0);
	EXPECT_EQ(vfio_model::dma_to_virt(container, 0x80000000 + 0x1234),
		  reinterpret_cast<void *>(0x7f0000401234)) << "a model reads DMA addresses back";
}

TEST_F(VfioIommuTest, SpaprWindowCoversEverySegment)
{
	vfio_model::uninstall();
	vfio_model::Options o;
	o.refuse_iommu = 1u << 1;
	o.spapr_dma32_start = 0x1000;
	ASSERT_EQ(vfio_model::install(o), 0);
	add_pci("0000:05:00.0", 5);
	ASSERT_EQ(ovx_vfio_enable("vfio"), 0);
	ASSERT_EQ(setup("0000:05:00.0"), 0);
	vfio_model::ContainerState cs;
	ASSERT_EQ(vfio_model::group_container_state(5, &cs), 0);
	EXPECT_EQ(cs.iommu_type, VFIO_SPAPR_TCE_v2_IOMMU);
	EXPECT_EQ(cs.spapr_removed, 1u) << "the default window, at the start the info gave";
	/* Highest end 0x90600000, rounded up to a power of two. */
	EXPECT_EQ(cs.spapr_window_size, 0x100000000ull);
	EXPECT_EQ(cs.spapr_page_shift, 21u);
	ASSERT_EQ(cs.registered.size(), 3u);
	EXPECT_EQ(cs.dma.size(), 3u);

	/* A window that does not start at 0 fails the set-up. */
	vfio_model::uninstall();
	o.spapr_window_start = 0x1000000;
	ASSERT_EQ(vfio_model::install(o), 0);
	std::filesystem::remove_all(sysfs_ + "/0000:05:00.0");
	add_pci("0000:05:00.0", 5);
	ASSERT_EQ(ovx_vfio_enable("vfio"), 0);
	LogCapture log;
	EXPECT_EQ(setup("0000:05:00.0"), -1);
	EXPECT_TRUE(log.has("EAL:   DMA window start address != 0\n"));
}

/*
 * A group the sharing thread opened for a secondary sits in the table
 * before the primary sets up its first device. The primary must still
 * choose the IOMMU type when its first group joins the container (counting
 * the table's groups would skip it, and the device could not be opened).
 */
TEST_F(VfioIommuTest, FirstAttachedGroupChoosesTheType)
{
	ASSERT_EQ(vfio_model::add_group(6), 0);
	add_pci("0000:05:00.0", 5);
	ASSERT_EQ(ovx_vfio_enable("vfio"), 0);
	ASSERT_GT(vfio_get_group_fd(6), 0); /* as "vfio-sync" does for a secondary */
	ASSERT_EQ(setup("0000:05:00.0"), 0);
	vfio_model::ContainerState cs;
	ASSERT_EQ(vfio_model::group_container_state(5, &cs), 0);
	EXPECT_EQ(cs.iommu_type, VFIO_TYPE1_IOMMU);
	EXPECT_EQ(cs.dma.size(), 3u);
}
