// Where the default population places objects relative to page boundaries:
// with virtual IO addresses (a bus that votes for them) no object runs from
// one page into the next, since the pages behind the boundary need not
// follow each other in physical memory; with physical IO addresses the
// objects stay packed, and every object over a boundary is physically
// contiguous.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ovx_eal.h>
#include <ovx_errno.h>
#include <ovx_memory.h>
#include <ovx_mempool.h>
#include <ovx_test_env.h>
#include <test_bus.h>

namespace {

constexpr size_t two_mb = size_t(2) << 20;

struct Layout {
	size_t page = 0;
	unsigned objects = 0;
	unsigned across = 0;        // blocks that run over a page boundary
	unsigned bad_iova = 0;      // IO address other than the memory layer's
	unsigned not_contig = 0;    // over a boundary, not physically contiguous
};

void visit(struct ovx_mempool *mp, void *arg, void *obj, unsigned)
{
	auto *l = static_cast<Layout *>(arg);
	const uintptr_t first = reinterpret_cast<uintptr_t>(obj) - mp->header_size;
	const uintptr_t last = reinterpret_cast<uintptr_t>(obj) + mp->elt_size + mp->trailer_size - 1;
	l->objects++;
	if (ovx_mempool_virt2iova(obj) != ovx_mem_virt2iova(obj))
		l->bad_iova++;
	if (first / l->page == last / l->page)
		return;
	l->across++;
	const auto *lo = reinterpret_cast<const void *>(first);
	const auto *hi = reinterpret_cast<const void *>(last);
	if (ovx_mem_virt2phy(hi) != ovx_mem_virt2phy(lo) + (last - first))
		l->not_contig++;
}

// A pool of packet-buffer-sized objects over several pages.
Layout populate(unsigned n, unsigned elt_size, size_t page)
{
	Layout l;
	l.page = page;
	struct ovx_mempool *mp = ovx_mempool_create("dma_layout", n, elt_size, 0, 0, nullptr, nullptr,
						    nullptr, nullptr, -1, 0);
	EXPECT_NE(mp, nullptr) << ovx_strerror(ovx_errno);
	if (mp == nullptr)
		return l;
	EXPECT_EQ(mp->populated_size, n);
	ovx_mempool_obj_iter(mp, visit, &l);
	// Every object can be taken, and goes back.
	std::vector<void *> objs(n);
	EXPECT_EQ(ovx_mempool_get_bulk(mp, objs.data(), n), 0);
	ovx_mempool_put_bulk(mp, objs.data(), n);
	ovx_mempool_free(mp);
	return l;
}

struct test_bus *virtual_iova_bus()
{
	static struct test_bus_config cfg = {0, 0, 0, 0, OVX_IOVA_VA, 0};
	return test_bus_create("tva", "tva_", &cfg);
}

TEST(MempoolDmaLayout, VirtualIoAddressesKeepEveryObjectInsideAHugepage)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ASSERT_NE(virtual_iova_bus(), nullptr);
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(64);
	ASSERT_GE(args.init(), 0) << ovx_strerror(ovx_errno);
	ASSERT_EQ(ovx_eal_iova_mode(), OVX_IOVA_VA);
	// 4,000 objects of 2,368 bytes: over 9 MB, so over four boundaries.
	const Layout l = populate(4000, 2304, two_mb);
	EXPECT_EQ(l.objects, 4000u);
	EXPECT_EQ(l.across, 0u) << "objects over a 2 MB boundary";
	EXPECT_EQ(l.bad_iova, 0u);
}

TEST(MempoolDmaLayout, PhysicalIoAddressesKeepObjectsPackedAndContiguous)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(64);
	ASSERT_GE(args.init(), 0) << ovx_strerror(ovx_errno);
	if (ovx_eal_iova_mode() != OVX_IOVA_PA || !ovx_eal_using_phys_addrs())
		GTEST_SKIP() << "physical addresses are not readable here";
	const Layout l = populate(4000, 2304, two_mb);
	EXPECT_EQ(l.objects, 4000u);
	EXPECT_EQ(l.not_contig, 0u) << "objects over a boundary of pages apart in memory";
	EXPECT_EQ(l.bad_iova, 0u);
}

// Without hugepages the boundary is the system page: objects that fit in
// one stay inside it, larger ones are packed over pages as before.
TEST(MempoolDmaLayout, VirtualIoAddressesWithoutHugepagesKeepSmallObjectsInsideAPage)
{
	ASSERT_NE(virtual_iova_bus(), nullptr);
	ovx_test::EalArgs args;
	args.no_huge().mem_mb(64);
	ASSERT_GE(args.init(), 0) << ovx_strerror(ovx_errno);
	ASSERT_EQ(ovx_eal_iova_mode(), OVX_IOVA_VA);
	const size_t page = size_t(getpagesize());
	struct Case {
		unsigned elt_size;
		bool fits;
	} cases[] = {{2304, true}, {unsigned(page) + 1000, false}};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "element of " << c.elt_size << " bytes");
		const Layout l = populate(64, c.elt_size, page);
		EXPECT_EQ(l.objects, 64u);
		EXPECT_EQ(l.bad_iova, 0u);
		if (c.fits)
			EXPECT_EQ(l.across, 0u);
		else
			EXPECT_EQ(l.across, 64u);
	}
}

} // namespace
