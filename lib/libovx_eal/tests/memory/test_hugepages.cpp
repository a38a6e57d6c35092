/* Real hugepages (root, $OVX_TEST_HUGE_DIR): primary and secondary. */
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "eal_filesystem.h"
#include "eal_hugepages.h"
#include "log_capture.h"
#include "ovx_eal.h"
#include "ovx_eal_memconfig.h"
#include "ovx_errno.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_memory.h"
#include "ovx_memzone.h"
#include "ovx_test_env.h"

using ovx::eal::eal_hugepage_info_path;

namespace {

constexpr char zone_name[] = "shared_zone";
constexpr uint64_t pattern = 0x5eedf00dcafe1234ull;

/* Layout of the shared zone. */
struct Shared {
	uint64_t primary_addr;   /* the zone's address in the primary */
	uint64_t words[512];     /* pattern written by the primary */
	uint64_t block;          /* heap block allocated by the secondary */
	uint64_t secondary_sees; /* the zone's address in the secondary */
	/* The heap around the secondary's allocation, as it saw it. */
	ovx_malloc_socket_stats before, after;
};

unsigned count_map_files()
{
	unsigned n = 0;
	DIR *d = opendir(ovx_test::huge_dir());
	const std::string pat = ovx_test::file_prefix() + "map_*";
	for (struct dirent *e = d ? readdir(d) : nullptr; e != nullptr; e = readdir(d))
		n += fnmatch(pat.c_str(), e->d_name, 0) == 0;
	if (d)
		closedir(d);
	return n;
}

/* Removes the map files that no running process holds, as start-up does:
 * files an earlier test's primary left behind (without --huge-unlink) hold
 * their pages until then, and would make a free-page count taken before
 * start-up wrong. */
void clear_unused_map_files()
{
	DIR *d = opendir(ovx_test::huge_dir());
	for (struct dirent *e = d ? readdir(d) : nullptr; e != nullptr; e = readdir(d)) {
		if (fnmatch("*map_*", e->d_name, 0) != 0)
			continue;
		int fd = openat(dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
		if (fd < 0)
			continue;
		if (flock(fd, LOCK_EX | LOCK_NB) == 0)
			unlinkat(dirfd(d), e->d_name, 0);
		close(fd);
	}
	if (d)
		closedir(d);
}

/* What this process maps of its own hugepage files (those of its prefix in
 * the test mount, unlinked or not): the address ranges /proc/self/maps
 * lists for them. Not the kernel's HugetlbPages count, which counts only
 * the pages a fault has brought in: under user-mode emulation MAP_POPULATE
 * does not reach the host (QEMU 7.2 drops it), so a page the runtime maps
 * again after touching it counts only once something touches it anew,
 * which depends on where the segments start and end, that is on the
 * pages' physical layout. */
std::vector<std::pair<uint64_t, uint64_t>> own_hugefile_maps()
{
	const std::string prefix = std::string(ovx_test::huge_dir()) + "/" + ovx_test::file_prefix() + "map_";
	std::ifstream f("/proc/self/maps");
	std::string line;
	std::vector<std::pair<uint64_t, uint64_t>> out;
	while (std::getline(f, line)) {
		const size_t path = line.find('/');
		if (path == std::string::npos || line.compare(path, prefix.size(), prefix) != 0)
			continue;
		char *end = nullptr;
		const uint64_t start = strtoull(line.c_str(), &end, 16);
		out.emplace_back(start, strtoull(end + 1, nullptr, 16));
	}
	return out;
}

/* Their length in KiB; with `seg`, only what lies inside that segment. */
unsigned long own_hugefile_kb(const ovx_memseg *seg = nullptr)
{
	uint64_t bytes = 0;
	for (const auto &[start, stop] : own_hugefile_maps())
		if (seg == nullptr || (start >= seg->addr_64 && stop <= seg->addr_64 + seg->len))
			bytes += stop - start;
	return static_cast<unsigned long>(bytes >> 10);
}

unsigned long free_pages_2m()
{
	unsigned long n = 0;
	std::ifstream("/sys/kernel/mm/hugepages/hugepages-2048kB/free_hugepages") >> n;
	return n;
}

/* Every 2 MiB page of the pool, free or not. */
unsigned long pool_pages_2m()
{
	unsigned long n = 0;
	std::ifstream("/sys/kernel/mm/hugepages/hugepages-2048kB/nr_hugepages") >> n;
	return n;
}

TEST(Hugepages, PrimaryAndSecondaryShareZonesAndHeap)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(64);
	ASSERT_GE(args.init(), 0);

	/* 32 pages of 2 MB, physically addressed, each file share-locked. */
	const ovx_memseg *ms = ovx_eal_get_physmem_layout();
	EXPECT_EQ(ovx_eal_get_physmem_size(), 64u << 20);
	EXPECT_EQ(count_map_files(), 32u);
	for (unsigned i = 0; i < OVX_MAX_MEMSEG && ms[i].addr != nullptr; i++) {
		EXPECT_EQ(ms[i].hugepage_sz, 2u << 20);
		EXPECT_EQ(ms[i].addr_64 % (2u << 20), 0u);
		if (ovx_eal_iova_mode() == OVX_IOVA_PA) {
			EXPECT_NE(ms[i].iova, OVX_BAD_IOVA);
			EXPECT_EQ(ms[i].iova, ovx_mem_virt2phy(ms[i].addr)) << "segment " << i;
		}
	}
	EXPECT_EQ(ovx_eal_using_phys_addrs(), 1);
	ovx_dump_physmem_layout(stdout);
	/* The table file is private to its owner. */
	struct stat sb;
	ASSERT_EQ(stat(eal_hugepage_info_path(), &sb), 0);
	EXPECT_EQ(sb.st_mode & 0777, 0600u);

	const ovx_memzone *mz = ovx_memzone_reserve(zone_name, sizeof(Shared), -1, 0);
	ASSERT_NE(mz, nullptr);
	EXPECT_EQ(mz->iova, ovx_malloc_virt2iova(mz->addr));
	if (ovx_eal_iova_mode() == OVX_IOVA_PA) {
		EXPECT_EQ(mz->iova, ovx_mem_virt2phy(mz->addr));
	}
	auto *sh = static_cast<Shared *>(mz->addr);
	sh->primary_addr = mz->addr_64;
	for (auto &w : sh->words)
		w = pattern;

	const auto r = ovx_test::run_secondary("Hugepages.SecondaryBody", 120);
	ASSERT_EQ(r.exit_code, 0) << r.output;

	/* The secondary's block, allocated in the shared heap. */
	EXPECT_EQ(sh->secondary_sees, sh->primary_addr);
	void *block = reinterpret_cast<void *>(sh->block);
	ASSERT_NE(block, nullptr);
	size_t usable = 0;
	ASSERT_EQ(ovx_malloc_validate(block, &usable), 0);
	EXPECT_GE(usable, 4096u);
	EXPECT_EQ(*static_cast<uint64_t *>(block), ~pattern);
	EXPECT_EQ(sh->after.alloc_count, sh->before.alloc_count + 1);
	EXPECT_EQ(sh->after.heap_freesz_bytes + usable + 64, sh->before.heap_freesz_bytes);

	ovx_malloc_socket_stats now;
	ASSERT_EQ(ovx_malloc_get_socket_stats(0, &now), 0);
	EXPECT_EQ(now.alloc_count, sh->after.alloc_count) << "one heap, seen by both";
	EXPECT_EQ(now.heap_freesz_bytes, sh->after.heap_freesz_bytes);
	ovx_free(block);
	ASSERT_EQ(ovx_malloc_get_socket_stats(0, &now), 0);
	EXPECT_EQ(now.alloc_count, sh->before.alloc_count);
	EXPECT_EQ(now.heap_freesz_bytes, sh->before.heap_freesz_bytes);
	EXPECT_EQ(now.heap_allocsz_bytes, now.heap_totalsz_bytes - now.heap_freesz_bytes);
}

OVX_TEST_BODY(Hugepages, SecondaryBody)
{
	OVX_TEST_SECONDARY_ONLY();
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	ASSERT_EQ(ovx_eal_process_type(), OVX_PROC_SECONDARY);
	const ovx_memzone *mz = ovx_memzone_lookup(zone_name);
	ASSERT_NE(mz, nullptr);
	auto *sh = static_cast<Shared *>(mz->addr);
	EXPECT_EQ(mz->addr_64, sh->primary_addr) << "same virtual address";
	for (const auto &w : sh->words)
		ASSERT_EQ(w, pattern);
	ASSERT_EQ(ovx_malloc_get_socket_stats(0, &sh->before), 0);
	void *block = ovx_malloc("from secondary", 4096, 0);
	ASSERT_NE(block, nullptr);
	ASSERT_EQ(ovx_malloc_get_socket_stats(0, &sh->after), 0);
	*static_cast<uint64_t *>(block) = ~pattern;
	sh->secondary_sees = mz->addr_64;
	sh->block = reinterpret_cast<uintptr_t>(block);
}

TEST(Hugepages, KeepsWhatWasAskedAndReleasesTheRest)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	clear_unused_map_files();
	const unsigned long free_before = free_pages_2m();
	ASSERT_GE(free_before, 50u);
	constexpr uintptr_t base = 0x200000000000;
	ovx_test::EalArgs args;
	args.huge().mem_mb(100).arg("--huge-unlink").arg("--base-virtaddr").arg("0x200000000000");
	ASSERT_GE(args.init(), 0);
	EXPECT_EQ(ovx_eal_get_physmem_size(), 100u << 20);
	/* Virtual areas are taken from the base address upwards. */
	const ovx_memseg *ms = ovx_eal_get_physmem_layout();
	EXPECT_EQ(ms[0].addr_64, base);
	for (unsigned i = 0; i < OVX_MAX_MEMSEG && ms[i].addr != nullptr; i++)
		EXPECT_GE(ms[i].addr_64, base) << "segment " << i;
	/* This process maps the 50 pages it kept and has no file left: the
	 * pages it took and did not keep went back to the pool (counted for
	 * this process alone; other jobs may take and give pages meanwhile). */
	EXPECT_EQ(own_hugefile_kb(), 100ul << 10);
	for (unsigned i = 0; i < OVX_MAX_MEMSEG && ms[i].addr != nullptr; i++)
		EXPECT_EQ(own_hugefile_kb(&ms[i]), ms[i].len >> 10) << "segment " << i << " is its files' pages";
	EXPECT_EQ(count_map_files(), 0u) << "--huge-unlink removed the kept pages' files";
	/* The memory stays usable (its largest physically contiguous run). */
	const ovx_memzone *mz = ovx_memzone_reserve("big", 0, -1, OVX_MZ_PAGE_2M);
	ASSERT_NE(mz, nullptr);
	EXPECT_GE(mz->len, (2u << 20) - 3 * 64);
	memset(mz->addr, 0x3c, mz->len);
}

TEST(Hugepages, MoreMemoryThanReservedFails)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	clear_unused_map_files();
	/* More than the whole pool: other jobs that give pages back while
	 * this one starts can never make that much free, as they could make
	 * one page more than was free a moment before. */
	LogCapture log(LogCapture::KEEP_LEVEL);
	ovx_test::EalArgs args;
	args.huge().mem_mb(static_cast<unsigned>(pool_pages_2m() * 2 + 2));
	EXPECT_EQ(args.init(), -1);
	EXPECT_EQ(ovx_errno, 12);
	const std::string out = log.text();
	EXPECT_NE(out.find("EAL: Not enough memory available! Requested: "), std::string::npos) << out;
	/* How many pages it got depends on what the other jobs held meanwhile;
	 * each page it got still has its file and its mapping. */
	const unsigned long files = count_map_files();
	EXPECT_GT(files, 0ul);
	EXPECT_EQ(files, own_hugefile_kb() / 2048) << "pages stay mapped (no tear-down)";
}

/* A secondary maps only hugetlbfs files that cover its segments exactly:
 * a table that names another file, or leaves part of a segment out, is
 * refused. */
TEST(Hugepages, SecondaryRefusesATamperedTable)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(8);
	ASSERT_GE(args.init(), 0);

	char tmpl[] = "/tmp/kova_notbig_XXXXXX";
	const int target = mkstemp(tmpl);
	ASSERT_GE(target, 0);
	ASSERT_EQ(ftruncate(target, 2 << 20), 0);

	const char *path = eal_hugepage_info_path();
	std::string original;
	{
		std::ifstream in(path, std::ios::binary);
		original.assign(std::istreambuf_iterator<char>(in), {});
	}
	ASSERT_GE(original.size(), 4 * sizeof(ovx_hugepage_entry));

	struct Case {
		const char *what;
		std::string (*tamper)(const std::string &table, const char *other);
		std::string message;
	} cases[] = {
		{"record names a regular file",
		 [](const std::string &t, const char *other) {
			 std::string out = t;
			 auto *rec = reinterpret_cast<ovx_hugepage_entry *>(out.data());
			 snprintf(rec->filepath, sizeof(rec->filepath), "%s", other);
			 return out;
		 },
		 std::string(tmpl) + " is not a hugepage file"},
		{"last kept page left out",
		 [](const std::string &t, const char *) {
			 return t.substr(0, 3 * sizeof(ovx_hugepage_entry));
		 },
		 "Hugepage table covers 0x"},
	};
	for (const Case &c : cases) {
		const std::string table = c.tamper(original, tmpl);
		std::ofstream(path, std::ios::binary | std::ios::trunc) << table;
		const auto r = ovx_test::run_secondary("Hugepages.SecondaryBodyFails", 120);
		EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.output;
		EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << "\n" << r.output;
	}
	std::ofstream(path, std::ios::binary | std::ios::trunc) << original;
	/* The untouched table still serves. */
	const auto r = ovx_test::run_secondary("Hugepages.SecondaryAttaches", 120);
	EXPECT_EQ(r.exit_code, 0) << r.output;
	EXPECT_EQ(r.output.find("[  SKIPPED ]"), std::string::npos) << r.output;
	unlink(tmpl);
	close(target);
}

/* Another user plants our first hugepage file in a mount everyone may
 * write, and keeps it share-locked so the clean-up leaves it: start-up
 * refuses it instead of handing that user the primary's memory. */
TEST(Hugepages, RefusesAFilePlantedByAnotherUser)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	constexpr uid_t nobody = 65534;
	const std::string dir = std::string(ovx_test::huge_dir()) + "/open_" + ovx_test::file_prefix();
	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
	ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
	/* The directory stands in for a mount of its own. */
	char mounts[] = "/tmp/kova_mounts_XXXXXX";
	const int mfd = mkstemp(mounts);
	ASSERT_GE(mfd, 0);
	const std::string line = "nodev " + dir + " hugetlbfs rw,relatime,pagesize=2M 0 0\n";
	ASSERT_EQ(::write(mfd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
	close(mfd);
	ovx::eal::eal_hugepage_info_set_paths(mounts, nullptr, nullptr);

	const std::string planted = dir + "/" + ovx_test::file_prefix() + "map_0";
	int ready[2], done[2];
	ASSERT_EQ(pipe(ready), 0);
	ASSERT_EQ(pipe(done), 0);
	const pid_t squatter = fork();
	ASSERT_GE(squatter, 0);
	if (squatter == 0) {
		close(ready[0]);
		close(done[1]);
		char c = 0;
		if (setresgid(nobody, nobody, nobody) == 0 && setresuid(nobody, nobody, nobody) == 0) {
			const int fd = open(planted.c_str(), O_CREAT | O_EXCL | O_RDWR, 0666);
			if (fd >= 0 && fchmod(fd, 0666) == 0 && flock(fd, LOCK_SH) == 0)
				c = 1;
		}
		(void)!::write(ready[1], &c, 1);
		(void)!read(done[0], &c, 1); /* holds the lock until the parent is done */
		_exit(0);
	}
	close(ready[1]);
	close(done[0]);
	char c = 0;
	ASSERT_EQ(read(ready[0], &c, 1), 1);
	ASSERT_EQ(c, 1) << "the unprivileged child could not plant its file";

	LogCapture log(LogCapture::KEEP_LEVEL);
	ovx_test::EalArgs args;
	args.arg("--huge-dir").arg(dir).mem_mb(8);
	EXPECT_EQ(args.init(), -1);
	EXPECT_TRUE(log.has("EAL: Refusing hugepage file " + planted)) << log.text();

	close(done[1]);
	close(ready[0]);
	waitpid(squatter, nullptr, 0);
	struct stat st;
	EXPECT_EQ(stat(planted.c_str(), &st), 0);
	EXPECT_EQ(st.st_uid, nobody) << "the planted file was never taken over";
	ovx::eal::eal_hugepage_info_set_paths(nullptr, nullptr, nullptr);
	unlink(mounts);
	const std::string cmd = "rm -rf '" + dir + "'";
	EXPECT_EQ(system(cmd.c_str()), 0);
}

OVX_TEST_BODY(Hugepages, SecondaryAttaches)
{
	OVX_TEST_SECONDARY_ONLY();
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	EXPECT_EQ(ovx_eal_get_physmem_size(), 8u << 20);
}

OVX_TEST_BODY(Hugepages, SecondaryBodyFails)
{
	OVX_TEST_SECONDARY_ONLY();
	ovx_test::EalArgs args;
	EXPECT_EQ(args.init(), -1);
	EXPECT_EQ(ovx_errno, 12);
}

} // namespace
