/*
 * Mappable register windows: pieces of a window handed out through a
 * device-file claim's mmap, served by the register file (big-endian files
 * swapped on the bus), and taken back by the claim's munmap only with the
 * length they were mapped with.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "model_script.h"
#include "ovx_devfile.h"
#include "ovx_io.h"

namespace {

using ovx::model::RegWindow;

constexpr size_t page = 4096;

TEST(MappableWindow, PiecesAreServedByTheRegisterFile)
{
	RegWindow win(RegWindow::mappable, 0x10000);
	EXPECT_EQ(win.view(), nullptr);
	win.regs().set_big_endian(true);
	auto *a = static_cast<uint8_t *>(win.map(0x2000, 0x100));
	auto *b = static_cast<uint8_t *>(win.map(0x2000, page));
	ASSERT_NE(a, MAP_FAILED);
	ASSERT_NE(b, MAP_FAILED);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % page, 0u);
	EXPECT_EQ(win.mappings(), 2u);

	/* The driver's access carries the register's bytes most significant first. */
	ovx_io_write32(a + 0x8, 0x78563412);
	EXPECT_EQ(win.regs().get(0x2008), 0x12345678u);
	EXPECT_EQ(ovx_io_read32(b + 0x8), 0x78563412u);
	win.regs().set(0x2010, 0x1);
	EXPECT_EQ(ovx_io_read32(a + 0x10), 0x01000000u);

	EXPECT_EQ(win.unmap(a, 2 * page), -EINVAL) << "a mapping goes back with its own length";
	/* A page-aligned address that starts no mapping (the two pieces may lie
	 * side by side, in either order). */
	uint8_t *none = a + page == b ? a + 2 * page : a + page;
	EXPECT_EQ(win.unmap(none, page), -ENOENT);
	EXPECT_EQ(win.unmap(a, 0x100), 0);
	EXPECT_EQ(win.unmap(a, 0x100), -ENOENT);
	EXPECT_EQ(win.mappings(), 1u);
}

TEST(MappableWindow, RefusesPiecesOutsideOrUnaligned)
{
	RegWindow win(RegWindow::mappable, 0x4000);
	for (auto [off, len] : {std::pair<uint64_t, size_t>{0x100, 0x100}, {0x4000, 0x100}, {0x3000, 0x2000},
				{0, 0}}) {
		errno = 0;
		EXPECT_EQ(win.map(off, len), MAP_FAILED) << off << " " << len;
		EXPECT_EQ(errno, EINVAL);
	}
	RegWindow plain(0x1000);
	EXPECT_EQ(plain.map(0, 0x1000), MAP_FAILED) << "the plain form has its own view";
}

/* A "/dev/toymem" whose offsets are the window's. */
struct Toy {
	RegWindow win{RegWindow::mappable, 0x8000};
	std::set<int> fds;
};

int toy_open(void *ctx, const char *, int)
{
	const int fd = eventfd(0, EFD_CLOEXEC);
	if (fd < 0)
		return -errno;
	static_cast<Toy *>(ctx)->fds.insert(fd);
	return fd;
}

int toy_owns(void *ctx, int fd)
{
	return static_cast<Toy *>(ctx)->fds.count(fd) != 0 ? 1 : 0;
}

int toy_close(void *ctx, int fd)
{
	static_cast<Toy *>(ctx)->fds.erase(fd);
	return close(fd) == 0 ? 0 : -errno;
}

void *toy_mmap(void *ctx, void *, size_t len, int, int, int, off_t off)
{
	return static_cast<Toy *>(ctx)->win.map(static_cast<uint64_t>(off), len);
}

int toy_munmap(void *ctx, void *addr, size_t len)
{
	return static_cast<Toy *>(ctx)->win.unmap(addr, len);
}

const ovx_devfile_model toy_model = {
	.name = "toymem",
	.open = toy_open,
	.owns_fd = toy_owns,
	.ioctl = nullptr,
	.close = toy_close,
	.mmap = toy_mmap,
	.pread = nullptr,
	.pwrite = nullptr,
	.readlink = nullptr,
	.stat = nullptr,
};

TEST(MappableWindow, DeviceFileMapsAndUnmapsThroughTheClaim)
{
	Toy toy;
	ASSERT_EQ(ovx_devfile_claim("/dev/toymem", &toy_model, &toy), 0);
	EXPECT_EQ(ovx_devfile_claim_munmap("/dev/other", toy_munmap), -ENOENT);
	ASSERT_EQ(ovx_devfile_claim_munmap("/dev/toymem", toy_munmap), 0);
	const int fd = ovx_devfile_open("/dev/toymem", O_RDWR);
	ASSERT_GE(fd, 0);
	auto *va = static_cast<uint8_t *>(
		ovx_devfile_mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0x3000));
	ASSERT_NE(va, MAP_FAILED);
	ovx_io_write32(va + 4, 7);
	EXPECT_EQ(toy.win.regs().get(0x3004), 7u);
	EXPECT_EQ(ovx_devfile_close(fd), 0);
	EXPECT_EQ(toy.win.mappings(), 1u) << "a mapping outlives its descriptor";

	errno = 0;
	EXPECT_EQ(ovx_devfile_munmap(va, 2 * page), -1);
	EXPECT_EQ(errno, EINVAL);
	EXPECT_EQ(ovx_devfile_munmap(va, page), 0);
	EXPECT_EQ(toy.win.mappings(), 0u);

	/* A mapping no model handed out is the system's. */
	void *plain = mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(plain, MAP_FAILED);
	EXPECT_EQ(ovx_devfile_munmap(plain, page), 0);
	EXPECT_EQ(ovx_devfile_unclaim("/dev/toymem"), 0);
}

} // namespace
