/* Hugepage discovery over a fake /proc and /sys tree. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "eal_hugepages.h"
#include "eal_internal_cfg.h"
#include "eal_private.h"
#include "log_capture.h"
#include "ovx_memory.h"

using ovx::eal::eal_calc_num_pages;
using ovx::eal::eal_parse_size;
using ovx::eal::eal_hugepage_info_set_paths;

namespace {

// Each test gets its own temporary tree and a cleared set of size slots in the global
// internal_config. A test writes its size directories and mount lines first, then calls
// eal_hugepage_info_init, which is pointed at the fake mounts, sys and meminfo paths, and reads
// the outcome back from internal_config. Because that state is global, it is saved and put back
// around every test.
class HugepageInfo : public ::testing::Test {
protected:
	void SetUp() override
	{
		// mkdtemp rewrites the X characters in place, so the template has to be a writable array
		// and not a pointer to a literal.
		char tmpl[] = "/tmp/kova_hpi_XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		root_ = tmpl;
		mkdir((root_ + "/sys").c_str(), 0755);
		for (const char *d : {"huge2m", "huge1g", "huge64k", "huge32m", "plain"})
			mkdir((root_ + "/" + d).c_str(), 0755);
		write("meminfo", "MemTotal:  1000 kB\nHugepagesize:       2048 kB\n");
		saved_ = internal_config;
		internal_config.hugepage_dir = nullptr;
		internal_config.num_hugepage_sizes = 0;
		// Zero is a valid descriptor, so an empty slot is marked with -1. TearDown relies on this
		// to close only descriptors that were really opened.
		for (auto &h : internal_config.hugepage_info)
			h = {0, nullptr, {0}, -1};
		eal_hugepage_info_set_paths((root_ + "/mounts").c_str(), (root_ + "/sys").c_str(),
					    (root_ + "/meminfo").c_str());
	}

	void TearDown() override
	{
		// Closing a descriptor also drops the flock on its mount directory. Descriptors are looked
		// for in every slot, while directory strings are freed only for the slots counted as
		// found.
		for (unsigned i = 0; i < MAX_HUGEPAGE_SIZES; i++) {
			auto &h = internal_config.hugepage_info[i];
			if (h.lock_descriptor >= 0)
				close(h.lock_descriptor);
			if (i < internal_config.num_hugepage_sizes)
				free(h.hugedir);
		}
		// This comes after the loop because the descriptors and strings to release are reachable
		// only through the current internal_config.
		internal_config = saved_;
		eal_hugepage_info_set_paths(nullptr, nullptr, nullptr);
		std::string cmd = "rm -rf '" + root_ + "'";
		ASSERT_EQ(system(cmd.c_str()), 0);
	}

	void write(const std::string &rel, const std::string &text)
	{
		// The temporary stream is destroyed at the end of the statement, so the text is flushed
		// and the file closed before a test goes on to read it. An existing file is replaced.
		std::ofstream(root_ + "/" + rel) << text;
	}

	/* A size directory of the fake sysfs with free and reserved counts. */
	void size_dir(const char *name, unsigned free_pages, unsigned resv)
	{
		mkdir((root_ + "/sys/" + name).c_str(), 0755);
		write(std::string("sys/") + name + "/free_hugepages", std::to_string(free_pages) + "\n");
		write(std::string("sys/") + name + "/resv_hugepages", std::to_string(resv) + "\n");
	}

	std::string mount_line(const char *dir, const char *opts)
	{
		return "nodev " + root_ + "/" + dir + " hugetlbfs " + opts + " 0 0\n";
	}

	const hugepage_info &info(unsigned i) { return internal_config.hugepage_info[i]; }

	std::string root_;
	eal_internal_config saved_;
};

TEST_F(HugepageInfo, ParsesSizes)
{
	// A size without a suffix is in bytes, k, M and G are powers of 1024, and a 0x prefix is read
	// as hexadecimal: 0x10k is 16 * 1024 = 16384. Spaces before the number and before the suffix
	// are accepted. A negative size gives 0.
	struct Case {
		const char *text;
		uint64_t size;
	} cases[] = {{"2048kB", 2u << 20}, {"1048576kB", 1u << 30}, {"1G", 1u << 30},
		     {" 16 M", 16u << 20}, {"0x10k", 16u << 10},	{"-5M", 0},
		     {"64", 64}};
	for (const Case &c : cases)
		EXPECT_EQ(eal_parse_size(c.text), c.size) << c.text;
}

TEST_F(HugepageInfo, FindsMountsAndKeepsThreeLargestFirst)
{
	/* Four mounted sizes, as on some Arm systems; real mount lines have
	 * six fields; the 2 MB mount carries no pagesize= (default size). */
	size_dir("hugepages-64kB", 10, 0);
	size_dir("hugepages-2048kB", 100, 4);
	size_dir("hugepages-32768kB", 3, 0);
	// Both free pages are reserved, so 2 - 2 leaves none, and the loop below expects a count of 0
	// for this size.
	size_dir("hugepages-1048576kB", 2, 2);
	// The first three lines are not hugetlbfs mounts and must be passed over without failing the
	// scan. The 1 GB mount gives its size as 1024M while its sysfs directory says 1048576kB; 1024
	// * 1024 kB is the same number, so the two have to be matched by value, not by text.
	write("mounts", "proc /proc proc rw,nosuid 0 0\n"
			"tmpfs /tmp tmpfs rw 0 0\n"
			"broken-line-without-fields\n" +
				mount_line("huge64k", "rw,relatime,pagesize=64K") +
				mount_line("huge2m", "rw,relatime") +
				mount_line("huge32m", "rw,relatime,pagesize=32M") +
				mount_line("huge1g", "rw,relatime,pagesize=1024M"));
	ASSERT_EQ(eal_hugepage_info_init(), 0);
	const unsigned n = internal_config.num_hugepage_sizes;
	ASSERT_EQ(n, 3u);
	// The strict comparison rules out a size listed twice as well as a wrong order.
	for (unsigned i = 1; i < n; i++)
		EXPECT_GT(info(i - 1).hugepage_sz, info(i).hugepage_sz);
	for (unsigned i = 0; i < n; i++) {
		const hugepage_info &h = info(i);
		ASSERT_NE(h.hugedir, nullptr);
		EXPECT_GE(h.lock_descriptor, 0);
		/* The mount directory is held exclusively. */
		int fd = open(h.hugedir, O_RDONLY);
		// A flock belongs to the open file description, so this second open conflicts with the
		// lock even though the same process holds it. LOCK_NB turns the wait into an error;
		// without it the test would hang here.
		EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), -1);
		close(fd);
		if (h.hugepage_sz == (2u << 20)) {
			EXPECT_EQ(std::string(h.hugedir), root_ + "/huge2m");
			EXPECT_EQ(h.num_pages[0], 96u) << "free minus reserved";
		}
		if (h.hugepage_sz == (1u << 30)) {
			EXPECT_EQ(h.num_pages[0], 0u);
		}
	}
}

TEST_F(HugepageInfo, HugeDirAndUnmountedSizes)
{
	size_dir("hugepages-2048kB", 8, 0);
	size_dir("hugepages-1048576kB", 4, 0); /* not mounted: ignored */
	// Both mounts offer 2 MB pages and the unwanted one is listed first, so taking the first match
	// would give the wrong directory. Only hugepage_dir tells them apart.
	write("mounts", mount_line("plain", "rw,pagesize=2M") + mount_line("huge2m", "rw,pagesize=2M"));
	const std::string wanted = root_ + "/huge2m";
	// The config holds a bare pointer into this string, so the string must stay alive and
	// unchanged across the init call.
	internal_config.hugepage_dir = wanted.c_str();
	ASSERT_EQ(eal_hugepage_info_init(), 0);
	ASSERT_EQ(internal_config.num_hugepage_sizes, 1u);
	EXPECT_EQ(info(0).hugepage_sz, 2u << 20);
	EXPECT_EQ(std::string(info(0).hugedir), wanted);
	EXPECT_EQ(info(0).num_pages[0], 8u);
}

TEST_F(HugepageInfo, FailsWithoutUsablePages)
{
	size_dir("hugepages-2048kB", 0, 0);
	write("mounts", mount_line("huge2m", "rw"));
	EXPECT_EQ(eal_hugepage_info_init(), -1);

	// The mount line is still good here; only the sysfs directory is missing, which must also end
	// in -1.
	eal_hugepage_info_set_paths((root_ + "/mounts").c_str(), (root_ + "/nosuch").c_str(),
				    (root_ + "/meminfo").c_str());
	EXPECT_EQ(eal_hugepage_info_init(), -1);
}

TEST_F(HugepageInfo, StaleMapFilesGoLockedOnesStay)
{
	size_dir("hugepages-2048kB", 8, 0);
	write("mounts", mount_line("huge2m", "rw"));
	const std::string dir = root_ + "/huge2m/";
	// The name alone protects "unrelated", which nobody locks, and the lock alone protects
	// livemap_0, whose name fits the map file pattern just as the dead ones do.
	for (const char *f : {"deadmap_0", "deadmap_1", "livemap_0", "unrelated"})
		write(std::string("huge2m/") + f, "x");
	/* A live process holds a shared lock on the files it maps. */
	int live = open((dir + "livemap_0").c_str(), O_RDONLY);
	// A shared lock is enough to make an exclusive attempt on the file fail. The descriptor stays
	// open until after the checks, because closing it would release the lock.
	ASSERT_EQ(flock(live, LOCK_SH), 0);
	/* An entry that cannot be opened, as a file another process removes
	 * between the directory read and the open: skipped, not a failure. */
	ASSERT_EQ(symlink("nowhere", (dir + "gonemap_0").c_str()), 0);

	ASSERT_EQ(eal_hugepage_info_init(), 0);
	EXPECT_NE(access((dir + "deadmap_0").c_str(), F_OK), 0);
	EXPECT_NE(access((dir + "deadmap_1").c_str(), F_OK), 0);
	EXPECT_EQ(access((dir + "livemap_0").c_str(), F_OK), 0);
	EXPECT_EQ(access((dir + "unrelated").c_str(), F_OK), 0);
	close(live);
}

/* Who may plant files in a mount decides whether it serves: a directory
 * others can write is refused unless we own it. */
TEST_F(HugepageInfo, RefusesAMountOthersCanWrite)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to give the mount another owner";
	size_dir("hugepages-2048kB", 8, 0);
	write("mounts", mount_line("huge2m", "rw"));
	const std::string dir = root_ + "/huge2m";
	constexpr uid_t nobody = 65534;
	struct Case {
		mode_t mode;
		uid_t owner;
		bool served;
	} cases[] = {
		{01777, 0, true},	/* ours, however open */
		{0555, nobody, true},	/* no one writes it */
		{0755, nobody, false},	/* its owner may plant files */
		{01777, nobody, false},
	};
	for (const Case &c : cases) {
		ASSERT_EQ(chown(dir.c_str(), c.owner, 0), 0);
		ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
		LogCapture log(LogCapture::KEEP_LEVEL);
		const int ret = eal_hugepage_info_init();
		EXPECT_EQ(ret, c.served ? 0 : -1) << std::oct << c.mode << " uid " << std::dec << c.owner;
		if (!c.served) {
			EXPECT_TRUE(log.has("EAL: Refusing hugepage directory " + dir +
					    ": other users can write it"))
				<< log.text();
		}
		// A served case leaves its directory locked, which would make the next round's init and
		// the probe below collide with our own lock. Resetting the slots to -1 and null also keeps
		// TearDown from closing or freeing them a second time.
		for (unsigned i = 0; i < MAX_HUGEPAGE_SIZES; i++) {
			auto &h = internal_config.hugepage_info[i];
			if (h.lock_descriptor >= 0)
				close(h.lock_descriptor);
			h.lock_descriptor = -1;
			free(h.hugedir);
			h.hugedir = nullptr;
		}
		/* Nothing is left locked when a mount is refused. */
		const int fd = open(dir.c_str(), O_RDONLY);
		// The slots are already released, so a failure here means that a descriptor not recorded
		// in them still holds the directory.
		EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
		close(fd);
	}
}

} // namespace

namespace {

/* Which pages a primary keeps, largest size first. */
TEST(PageChoice, KeepsWhatIsAskedLargestPagesFirst)
{
	constexpr uint64_t M = 1u << 20, G = 1u << 30;
	// A second size of 0 means that only one size is configured. For 1536 MB, one 1 GB page leaves
	// 512 MB, which is 256 pages of 2 MB. For 1100 MB, one 1 GB page leaves 76 MB, but ten small
	// pages give only 20 MB, so a second large page is taken and no small one. A request of 22 MB
	// needs 11 small pages and fails with 10.
	struct Case {
		const char *what;
		uint64_t sizes[2];
		unsigned avail[2];
		uint64_t memory;
		bool socket_mem;
		int ret;
		unsigned take[2];
	} cases[] = {
		{"all of one size", {2 * M, 0}, {512, 0}, 1024 * M, false, 0, {512, 0}},
		{"100 MB of 2 MB pages", {2 * M, 0}, {512, 0}, 100 * M, false, 0, {50, 0}},
		{"1 GB and 2 MB pages", {G, 2 * M}, {2, 512}, 1536 * M, false, 0, {1, 256}},
		{"rounded up to a page", {2 * M, 0}, {512, 0}, 3 * M, false, 0, {2, 0}},
		{"a large page when small ones fall short", {G, 2 * M}, {2, 10}, 1100 * M, false, 0, {2, 0}},
		{"more than there is", {2 * M, 0}, {10, 0}, 22 * M, false, -1, {}},
		{"socket memory", {2 * M, 0}, {10, 0}, 8 * M, true, 0, {4, 0}},
		{"socket memory beyond the pages", {2 * M, 0}, {10, 0}, 40 * M, true, -1, {}},
	};
	const eal_internal_config saved = internal_config;
	for (const Case &c : cases) {
		internal_config.num_hugepage_sizes = c.sizes[1] ? 2 : 1;
		internal_config.hugepage_info[0].hugepage_sz = c.sizes[0];
		internal_config.hugepage_info[1].hugepage_sz = c.sizes[1];
		internal_config.memory = c.memory;
		internal_config.force_sockets = c.socket_mem;
		// The whole request is placed on socket 0. The other cases write 0 so that no earlier
		// socket request carries over.
		internal_config.socket_mem[0] = c.socket_mem ? c.memory : 0;
		// Cleared for every case so that counts from the previous one cannot satisfy the checks,
		// which are made only when the call succeeds.
		unsigned take[MAX_HUGEPAGE_SIZES] = {};
		ASSERT_EQ(eal_calc_num_pages(c.avail, take), c.ret) << c.what;
		if (c.ret == 0) {
			EXPECT_EQ(take[0], c.take[0]) << c.what;
			EXPECT_EQ(take[1], c.take[1]) << c.what;
		}
	}
	internal_config = saved;
}

} // namespace

namespace {

TEST(PhysAddr, OnlyBackedPagesHaveFrames)
{
	const size_t pg = static_cast<size_t>(sysconf(_SC_PAGESIZE));
	auto *p = static_cast<char *>(
		mmap(nullptr, 2 * pg, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
	ASSERT_NE(p, MAP_FAILED);
	// An anonymous mapping gets a page frame only on first access. This write brings in the first
	// page, and the second has no frame to report, so its lookup must fail even for root.
	p[0] = 1; /* the second page stays untouched */
	EXPECT_EQ(ovx_mem_virt2phy(p + pg), OVX_BAD_PHYS_ADDR);
	const ovx_phys_addr_t pa = ovx_mem_virt2phy(p + 100);
	if (getuid() == 0) {
		ASSERT_NE(pa, OVX_BAD_PHYS_ADDR);
		// Frames start on page boundaries, so the remainder is exactly the 100 bytes added to the
		// virtual address.
		EXPECT_EQ(pa % pg, 100u) << "offset within the page is kept";
	} else {
		EXPECT_EQ(pa, OVX_BAD_PHYS_ADDR) << "frames are hidden without privilege";
	}
	munmap(p, 2 * pg);
}

} // namespace
