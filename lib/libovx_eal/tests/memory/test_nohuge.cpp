/* Start-up without hugepages: one anonymous segment, and no secondaries. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "eal_filesystem.h"
#include "eal_hugepages.h"
#include "eal_private.h"
#include "ovx_eal.h"
#include "ovx_eal_memconfig.h"
#include "ovx_errno.h"
#include "ovx_malloc.h"
#include "ovx_memory.h"
#include "ovx_memzone.h"
#include "ovx_test_env.h"
#include "test_dump.h"

using ovx::eal::eal_hugepage_info_path;

namespace {

// Follows one 64 MB segment from the layout table through its dump to the heap and zones built on
// it.
TEST(NoHuge, OneSegmentOfTheSystemPageSize)
{
	ovx_test::EalArgs args;
	args.no_huge().mem_mb(64);
	ASSERT_GE(args.init(), 0);

	const ovx_memseg *ms = ovx_eal_get_physmem_layout();
	EXPECT_NE(ms[0].addr, nullptr);
	EXPECT_EQ(ms[0].len, 64u << 20);
	EXPECT_EQ(ms[0].hugepage_sz, static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
	EXPECT_EQ(ms[0].socket_id, 0);
	// Only when IO addresses are virtual addresses does the segment have a usable one; in the
	// other modes it must carry the bad-address marker.
	if (ovx_eal_iova_mode() != OVX_IOVA_VA) {
		EXPECT_EQ(ms[0].iova, OVX_BAD_IOVA);
	}
	EXPECT_EQ(ms[1].addr, nullptr) << "the table ends after one segment";
	EXPECT_EQ(ovx_eal_get_physmem_size(), 64u << 20);
	EXPECT_EQ(ovx_eal_using_phys_addrs(), 0);

	const std::string layout = dump_text(ovx_dump_physmem_layout);
	char want[256];
	// The whole dump is compared, so a second segment or a changed field fails the test. 64 MB
	// appears as 64 * 1048576 = 67108864.
	snprintf(want, sizeof(want),
		 "Segment 0: IOVA:0x%lx, len:67108864, virt:%p, socket_id:0, hugepage_sz:%lu, nchannel:0, nrank:0\n",
		 static_cast<unsigned long>(ms[0].iova), ms[0].addr,
		 static_cast<unsigned long>(ms[0].hugepage_sz));
	EXPECT_EQ(layout, want);

	/* Zones and the heap work on it. */
	ovx_malloc_socket_stats st;
	ASSERT_EQ(ovx_malloc_get_socket_stats(0, &st), 0);
	// The heap counts 64 bytes less than the segment holds.
	EXPECT_EQ(st.heap_totalsz_bytes, (64u << 20) - 64);
	// Start-up may already have allocated from the heap, so the later count is taken relative to
	// this one.
	const unsigned busy = st.alloc_count;
	const ovx_memzone *mz = ovx_memzone_reserve("nohuge", 1 << 20, -1, 0);
	ASSERT_NE(mz, nullptr);
	// The zone follows its segment: its own virtual address in virtual-address mode, otherwise the
	// bad-address marker.
	EXPECT_EQ(mz->iova, ovx_eal_iova_mode() == OVX_IOVA_VA ? mz->addr_64 : OVX_BAD_IOVA);
	void *p = ovx_zmalloc("x", 1000, 0);
	ASSERT_NE(p, nullptr);
	ASSERT_EQ(ovx_malloc_get_socket_stats(0, &st), 0);
	// One allocation for the zone and one for the ovx_zmalloc block.
	EXPECT_EQ(st.alloc_count, busy + 2);
	ovx_free(p);
	EXPECT_EQ(ovx_memzone_free(mz), 0);
}

TEST(NoHuge, ChannelsAndRanksReachTheSharedConfiguration)
{
	ovx_test::EalArgs args;
	args.no_huge().mem_mb(16).arg("-n").arg("4").arg("-r").arg("2");
	ASSERT_GE(args.init(), 0);
	EXPECT_EQ(ovx_memory_get_nchannel(), 4u);
	EXPECT_EQ(ovx_memory_get_nrank(), 2u);
}

/* A stale hugepage table from an earlier run must not lead a secondary of
 * a primary without hugepages to map old files over the primary's range. */
TEST(NoHuge, SecondaryRefusesAPrimaryWithoutHugepages)
{
	ovx_test::EalArgs args;
	args.no_huge().mem_mb(16);
	ASSERT_GE(args.init(), 0);

	char tmpl[] = "/tmp/kova_stale_XXXXXX";
	const int target = mkstemp(tmpl);
	ASSERT_GE(target, 0);
	// Gives the file the 2 MB its record claims, so the stale table describes a file that could
	// really be mapped.
	ASSERT_EQ(ftruncate(target, 2 << 20), 0);
	ovx_hugepage_entry rec;
	memset(&rec, 0, sizeof(rec));
	// The records start at the primary's segment and advance by 2 MB: 8 * 2 MB = 16 MB, which
	// covers the segment exactly. A secondary that followed the table would map over all of it.
	rec.final_va = ovx_eal_get_physmem_layout()[0].addr_64;
	rec.size = 2 << 20;
	rec.memseg_id = 0;
	snprintf(rec.filepath, sizeof(rec.filepath), "%s", tmpl);
	const int fd = open(eal_hugepage_info_path(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
	ASSERT_GE(fd, 0);
	for (int i = 0; i < 8; i++) {
		ASSERT_EQ(write(fd, &rec, sizeof(rec)), static_cast<ssize_t>(sizeof(rec)));
		rec.final_va += rec.size;
	}
	close(fd);

	// The primary stays initialised in this process while the secondary runs. Exit code 0 means
	// the body saw the refusal it expects; the reason for it is checked in the output.
	const auto r = ovx_test::run_secondary("NoHuge.SecondaryBodyFails");
	EXPECT_EQ(r.exit_code, 0) << r.output;
	EXPECT_NE(r.output.find("secondary processes need hugepages in the primary"),
		  std::string::npos)
		<< r.output;
	unlink(tmpl);
	close(target);
}

// Run through run_secondary() by the test above, whose primary it needs.
OVX_TEST_BODY(NoHuge, SecondaryBodyFails)
{
	OVX_TEST_SECONDARY_ONLY();
	ovx_test::EalArgs args;
	EXPECT_EQ(args.init(), -1);
	EXPECT_EQ(ovx_errno, 12);
}

} // namespace

namespace {

/* Without a shared configuration the heap and zones run on the process's
 * own record. */
TEST(NoHuge, WithoutSharedConfiguration)
{
	ovx_test::EalArgs args;
	args.no_huge().mem_mb(16).arg("--no-shconf");
	ASSERT_GE(args.init(), 0);
	// Compares addresses: the configuration in use must be the process's own object and not a copy
	// or a mapping.
	EXPECT_EQ(ovx_eal_get_configuration()->mem_config, &early_mem_config);
	const ovx_memzone *mz = ovx_memzone_reserve("private", 4096, -1, 0);
	ASSERT_NE(mz, nullptr);
	void *p = ovx_malloc(nullptr, 100, 0);
	EXPECT_NE(p, nullptr);
	ovx_free(p);
	EXPECT_EQ(ovx_memzone_free(mz), 0);
	// A non-zero result from access() means the file is absent, which is what this test wants.
	EXPECT_NE(access((ovx_test::runtime_dir() + "/." + ovx_test::file_prefix() + "_config").c_str(),
			 F_OK),
		  0)
		<< "no run-time configuration file";
}

} // namespace
