/*
 * Made-up IO addresses on hugepage segments: every segment's addresses
 * come from the base, one after the other, and translate both ways.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "model_dma.h"
#include "ovx_eal.h"
#include "ovx_malloc.h"
#include "ovx_memory.h"
#include "ovx_test_env.h"

namespace {

TEST(MadeUpIovaHuge, SegmentsTakeAddressesFromTheBase)
{
	constexpr uint64_t base = 0x40000000;
	ASSERT_EQ(ovx_mem_set_made_up_iova(base), 0);
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(8);
	ASSERT_GE(args.init(), 0);
	const ovx_memseg *ms = ovx_eal_get_physmem_layout();
	uint64_t total = 0, lowest = ~0ULL;
	for (unsigned i = 0; i < OVX_MAX_MEMSEG && ms[i].addr != nullptr; i++) {
		EXPECT_GE(ms[i].iova, base);
		lowest = std::min(lowest, ms[i].iova);
		total += ms[i].len;
	}
	EXPECT_EQ(lowest, base);
	for (unsigned i = 0; i < OVX_MAX_MEMSEG && ms[i].addr != nullptr; i++)
		EXPECT_LE(ms[i].iova + ms[i].len, base + total);
	void *p = ovx_malloc(nullptr, 8192, 64);
	ASSERT_NE(p, nullptr);
	const ovx_iova_t iova = ovx_mem_virt2iova(p);
	EXPECT_GE(iova, base);
	EXPECT_LT(iova, base + total);
	ovx::model::Dma dma;
	EXPECT_EQ(dma.map(iova, 8192, "heap"), p);
	ovx_free(p);
}

} // namespace
