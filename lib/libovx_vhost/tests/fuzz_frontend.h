/* What the vhost fuzz targets share: the runtime, a registered socket
 * whose callbacks accept every device, guest memory in a memfd, and a
 * device fed from one end of a socket pair. */
#ifndef VHOST_FUZZ_FRONTEND_H
#define VHOST_FUZZ_FRONTEND_H

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "ovx_eal.h"
#include "ovx_log.h"
#include "ovx_vhost_dev.h"

namespace vhost_fuzz {

using namespace ovx::vhost;

inline int accept_device(int) { return 0; }
inline void drop_device(int) {}
inline const ovx_vhost_callbacks callbacks = {accept_device, drop_device, nullptr, nullptr, nullptr, nullptr, {}};

inline std::string &path()
{
	static std::string p = "/tmp/kt-vhost-fuzz-" + std::to_string(getpid()) + ".sock";
	return p;
}

constexpr size_t GUEST_SIZE = 1 << 20;

struct guest {
	int fd = -1;
	uint8_t *base = nullptr;
};

inline guest &guest_mem()
{
	static guest g;
	return g;
}

inline void init(const char *prog)
{
	std::string prefix = std::string("--file-prefix=") + prog + std::to_string(getpid());
	const char *argv[] = {prog, "--no-pci", "--no-huge", "-m", "128", "--log-level", "1", prefix.c_str(), nullptr};
	if (ovx_eal_init(8, const_cast<char **>(argv)) < 0)
		abort();
	if (ovx_vhost_driver_register(path().c_str(), OVX_VHOST_USER_IOMMU_SUPPORT) < 0 ||
	    ovx_vhost_driver_callback_register(path().c_str(), &callbacks) < 0)
		abort();
	guest &g = guest_mem();
	g.fd = memfd_create("fuzz-guest", MFD_CLOEXEC);
	if (g.fd < 0 || ftruncate(g.fd, GUEST_SIZE) < 0)
		abort();
	g.base = static_cast<uint8_t *>(mmap(nullptr, GUEST_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, g.fd, 0));
	if (g.base == MAP_FAILED)
		abort();
}

/* A device whose messages come from `fe`. */
struct device {
	int fe = -1, be = -1, vid = -1;
	device()
	{
		int sv[2];
		if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0)
			abort();
		fe = sv[0];
		be = sv[1];
		int big = 1 << 20;
		setsockopt(fe, SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
		vid = vhost_new_device();
		if (vid < 0)
			abort();
		vhost_set_ifname(vid, path().c_str(), unsigned(path().size() + 1));
	}
	~device()
	{
		vhost_destroy_device(vid);
		close(fe);
		close(be);
	}
	/* Sends one message; false when the handler ended the connection. */
	bool run(const vhost_msg &m, const int *fds = nullptr, int nfds = 0)
	{
		if (vhost_msg_send(fe, &m, fds, nfds, 100) < 0)
			return false;
		if (vhost_user_msg_handler(vid, be) < 0)
			return false;
		drain();
		return true;
	}
	/* Replies are read and dropped so the pair never fills. */
	void drain()
	{
		char buf[512];
		while (recv(fe, buf, sizeof(buf), MSG_DONTWAIT) > 0) {
		}
	}
};

inline vhost_msg msg(uint32_t req, uint32_t size = 0)
{
	vhost_msg m = {};
	m.request = req;
	m.flags = VHOST_USER_VERSION;
	m.size = size;
	return m;
}

} // namespace vhost_fuzz

#endif
