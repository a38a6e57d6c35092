/* The UIO stand-in (fake_uio.h). */
#include "fake_uio.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ovx_devfile.h"
#include "ovx_platform.h"

namespace ovx::platform {

namespace {

// Answers opens of "/dev/uio<n>" with duplicates of one end of a socketpair, while the test drives
// the other end. Claiming a path registers a callback table with the slot's address as context, so
// each callback finds its device's state there. Interrupt counts written by fire() wait in the
// socket for the runtime, and its control writes wait for read_control(). A slot recognises the
// runtime's descriptors by the socket's inode number, which all duplicates share.
uint64_t inode_of(int fd)
{
	struct stat st;
	return fstat(fd, &st) == 0 ? uint64_t(st.st_ino) : 0;
}

int uio_open(void *ctx, const char *, int)
{
	auto *slot = static_cast<FakeUio::Slot *>(ctx);
	// A duplicate lets the runtime close its descriptor while the slot keeps the socket alive for
	// the next open. All duplicates share one queue, so a count is read once, by whichever reads
	// first.
	const int fd = fcntl(slot->runtime_end, F_DUPFD_CLOEXEC, 0);
	if (fd < 0)
		return -errno;
	slot->opens++;
	return fd;
}

int uio_owns_fd(void *ctx, int fd)
{
	const auto *slot = static_cast<FakeUio::Slot *>(ctx);
	// The slot's own end has the same inode but was not opened by the runtime, so it is excluded.
	// The test end is a separate socket with another inode.
	return fd != slot->runtime_end && inode_of(fd) == slot->ino ? 1 : 0;
}

int uio_close(void *ctx, int fd)
{
	auto *slot = static_cast<FakeUio::Slot *>(ctx);
	if (close(fd) != 0)
		return -errno;
	slot->opens--;
	return 0;
}

const ovx_devfile_model uio_model = {
	"uio", uio_open, uio_owns_fd, nullptr, uio_close,
	nullptr, nullptr, nullptr, nullptr, nullptr,
};

/* Map n of a UIO device is at offset n pages; only map 0 is there. */
void *uio_mmap(void *ctx, void *, size_t len, int, int, int, off_t off)
{
	auto *slot = static_cast<FakeUio::Slot *>(ctx);
	// The callback is also empty between the claim and the moment add_platform() stores it; a
	// mapping tried then fails with EINVAL.
	if (off != 0 || !slot->map0.map) {
		errno = EINVAL;
		return MAP_FAILED;
	}
	return slot->map0.map(0, len);
}

int uio_munmap(void *ctx, void *addr, size_t len)
{
	auto *slot = static_cast<FakeUio::Slot *>(ctx);
	return slot->map0.unmap ? slot->map0.unmap(addr, len) : -ENOENT;
}

// Differs from uio_model only in the mmap entry. The munmap callback is not part of the table and
// is registered separately by add_platform().
const ovx_devfile_model uio_platform_model = {
	"uio", uio_open, uio_owns_fd, nullptr, uio_close,
	uio_mmap, nullptr, nullptr, nullptr, nullptr,
};

bool write_text(const std::filesystem::path &p, const std::string &text)
{
	std::error_code ec;
	std::filesystem::create_directories(p.parent_path(), ec);
	std::ofstream f(p, std::ios::binary | std::ios::trunc);
	f << text;
	return bool(f);
}

} // namespace

FakeUio::~FakeUio()
{
	for (Slot &s : slots_) {
		if (!s.used)
			continue;
		// The claim ends before the descriptors close, so an open cannot reach a slot whose socket
		// is gone.
		ovx_devfile_unclaim(s.path.c_str());
		close(s.runtime_end);
		close(s.test_end);
		if (!s.class_dir.empty()) {
			std::error_code ec;
			std::filesystem::remove_all(s.class_dir, ec);
		}
	}
}

FakeUio::Slot *FakeUio::find(unsigned uio_no)
{
	// The used test matters because a free slot has number 0 by default and would otherwise match
	// a search for uio0.
	for (Slot &s : slots_)
		if (s.used && s.uio_no == uio_no)
			return &s;
	return nullptr;
}

const FakeUio::Slot *FakeUio::find(unsigned uio_no) const
{
	for (const Slot &s : slots_)
		if (s.used && s.uio_no == uio_no)
			return &s;
	return nullptr;
}

bool FakeUio::add(unsigned uio_no)
{
	return add_with(uio_no, &uio_model);
}

bool FakeUio::add_platform(unsigned uio_no, const std::string &name, const std::string &map0_size, Map0 map0)
{
	char dir[OVX_SYS_PATH_MAX];
	if (ovx_sys_path(dir, sizeof(dir), "/sys/class/uio/uio%u", uio_no) < 0)
		return false;
	std::error_code ec;
	if (std::filesystem::exists(dir, ec) || !write_text(std::string(dir) + "/name", name + "\n") ||
	    !write_text(std::string(dir) + "/maps/map0/size", map0_size)) {
		std::filesystem::remove_all(dir, ec);
		return false;
	}
	// If the claim fails, for example because this object already has the number, the class entry
	// just written is taken back.
	if (!add_with(uio_no, &uio_platform_model)) {
		std::filesystem::remove_all(dir, ec);
		return false;
	}
	Slot *s = find(uio_no);
	// Stored before the munmap claim, so the destructor removes the files whatever that claim
	// returns.
	s->class_dir = dir;
	s->map0 = std::move(map0);
	if (ovx_devfile_claim_munmap(s->path.c_str(), uio_munmap) != 0)
		return false;
	return true;
}

bool FakeUio::add_with(unsigned uio_no, const ovx_devfile_model *model)
{
	if (find(uio_no) != nullptr)
		return false;
	for (Slot &s : slots_) {
		if (s.used)
			continue;
		int sv[2];
		if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
			return false;
		// Starts from a clean slot, since a failed earlier claim may have left values in it. Only
		// a successful claim sets used, so a failure leaves the slot free.
		s = Slot{};
		s.uio_no = uio_no;
		s.runtime_end = sv[0];
		s.test_end = sv[1];
		s.ino = inode_of(sv[0]);
		s.path = "/dev/uio" + std::to_string(uio_no);
		// The slot's address is kept as the callbacks' context. It stays valid because slots_ is a
		// fixed array and the object cannot be copied.
		if (ovx_devfile_claim(s.path.c_str(), model, &s) != 0) {
			close(sv[0]);
			close(sv[1]);
			return false;
		}
		s.used = true;
		return true;
	}
	return false;
}

bool FakeUio::fire(unsigned uio_no, uint32_t count)
{
	Slot *s = find(uio_no);
	// Works before the runtime opens the device too, as runtime_end keeps the peer open and the
	// count waits in the socket.
	return s != nullptr && write(s->test_end, &count, sizeof(count)) == sizeof(count);
}

bool FakeUio::read_control(unsigned uio_no, uint32_t *value, int timeout_ms)
{
	Slot *s = find(uio_no);
	if (s == nullptr)
		return false;
	struct pollfd p = {s->test_end, POLLIN, 0};
	// A timeout (0) and a poll error (-1) both return false and leave *value untouched. Each call
	// takes one write, oldest first.
	if (poll(&p, 1, timeout_ms) != 1)
		return false;
	return read(s->test_end, value, sizeof(*value)) == sizeof(*value);
}

int FakeUio::open_count(unsigned uio_no) const
{
	const Slot *s = find(uio_no);
	return s != nullptr ? s->opens : 0;
}

} // namespace ovx::platform
