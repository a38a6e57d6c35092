/* The UIO stand-in (fake_uio.h). */
#include "fake_uio.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ovx_devfile.h"

namespace ovx::platform {

namespace {

uint64_t inode_of(int fd)
{
	struct stat st;
	return fstat(fd, &st) == 0 ? uint64_t(st.st_ino) : 0;
}

int uio_open(void *ctx, const char *, int)
{
	auto *slot = static_cast<FakeUio::Slot *>(ctx);
	const int fd = fcntl(slot->runtime_end, F_DUPFD_CLOEXEC, 0);
	if (fd < 0)
		return -errno;
	slot->opens++;
	return fd;
}

int uio_owns_fd(void *ctx, int fd)
{
	const auto *slot = static_cast<FakeUio::Slot *>(ctx);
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

} // namespace

FakeUio::~FakeUio()
{
	for (Slot &s : slots_) {
		if (!s.used)
			continue;
		ovx_devfile_unclaim(s.path.c_str());
		close(s.runtime_end);
		close(s.test_end);
	}
}

FakeUio::Slot *FakeUio::find(unsigned uio_no)
{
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
	if (find(uio_no) != nullptr)
		return false;
	for (Slot &s : slots_) {
		if (s.used)
			continue;
		int sv[2];
		if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
			return false;
		s = Slot{};
		s.uio_no = uio_no;
		s.runtime_end = sv[0];
		s.test_end = sv[1];
		s.ino = inode_of(sv[0]);
		s.path = "/dev/uio" + std::to_string(uio_no);
		if (ovx_devfile_claim(s.path.c_str(), &uio_model, &s) != 0) {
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
	return s != nullptr && write(s->test_end, &count, sizeof(count)) == sizeof(count);
}

bool FakeUio::read_control(unsigned uio_no, uint32_t *value, int timeout_ms)
{
	Slot *s = find(uio_no);
	if (s == nullptr)
		return false;
	struct pollfd p = {s->test_end, POLLIN, 0};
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
