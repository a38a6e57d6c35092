/*
 * Made-up IO addresses: asked for before start-up, the --no-huge segment's
 * memory gets addresses from the given base, which the runtime's
 * translation and a model's DMA translation agree on; without the call the
 * segment is as it always was.
 */
#include <errno.h>

#include <gtest/gtest.h>

#include "model_dma.h"
#include "ovx_eal.h"
#include "ovx_io.h"
#include "ovx_malloc.h"
#include "ovx_memory.h"
#include "ovx_test_env.h"

namespace {

constexpr uint64_t base = 0x10000000;
constexpr uint64_t mem = 64ULL << 20;

TEST(MadeUpIova, HeapMemoryTranslatesFromTheBase)
{
	EXPECT_EQ(ovx_mem_set_made_up_iova(base + 1), -EINVAL);
	ASSERT_EQ(ovx_mem_set_made_up_iova(base), 0);
	ovx_test::EalArgs args;
	args.no_huge().mem_mb(64);
	ASSERT_GE(args.init(), 0);
	EXPECT_EQ(ovx_mem_set_made_up_iova(base), -EBUSY);

	const ovx_memseg *ms = ovx_eal_get_physmem_layout();
	EXPECT_EQ(ms[0].iova, base);
	void *p = ovx_malloc(nullptr, 4096, 64);
	ASSERT_NE(p, nullptr);
	const ovx_iova_t iova = ovx_mem_virt2iova(p);
	EXPECT_GE(iova, base);
	EXPECT_LT(iova, base + mem);
	EXPECT_LT(iova + 4096, 1ULL << 40) << "within the zeda platform's 40 bits";
	EXPECT_EQ(ovx_io_dma_addr(p), iova);

	ovx::model::Dma dma;
	EXPECT_EQ(dma.map(iova, 4096, "heap"), p);
	EXPECT_FALSE(dma.faulted());
	int local;
	EXPECT_EQ(ovx_mem_virt2iova(&local), OVX_BAD_IOVA) << "memory outside the segments has none";
	ovx_free(p);
}

TEST(MadeUpIova, WithoutTheCallNothingChanges)
{
	ovx_test::EalArgs args;
	args.no_huge().mem_mb(64);
	ASSERT_GE(args.init(), 0);
	const ovx_memseg *ms = ovx_eal_get_physmem_layout();
	if (ovx_eal_iova_mode() == OVX_IOVA_VA)
		EXPECT_EQ(ms[0].iova, reinterpret_cast<uintptr_t>(ms[0].addr));
	else
		EXPECT_EQ(ms[0].iova, OVX_BAD_IOVA);
}

} // namespace
