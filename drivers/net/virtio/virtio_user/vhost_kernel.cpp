/*
 * vhost-kernel back end: the device's requests become vhost ioctls on
 * vhost-net descriptors, one per queue pair (each instance serves one
 * receive and one transmit ring), and each enabled pair gets a tap queue
 * as its packet end.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <sys/ioctl.h>
#include <linux/if_tun.h>
#include <net/if.h>

#include "ovx_devfile.h"
#include "ovx_eal.h"
#include "ovx_eal_memconfig.h"
#include "ovx_log.h"
#include "ovx_memory.h"
#include "ovx_platform.h"
#include "vhost.h"

#define VK_LOG(level, fmt, ...) OVX_LOG(level, PMD, "virtio_user: " fmt "\n", ##__VA_ARGS__)

namespace ovx::virtio {

using namespace ovx::vhost;

// The position is the request number, so an inserted entry would shift all later ones.
// vhost_kernel_ioctl refuses a request whose entry is 0, just as it refuses numbers past the end.
const unsigned long vhost_req_user_to_kernel[VHOST_KERNEL_REQS] = {
	0,          /* none */
	0x8008AF00, /* VHOST_GET_FEATURES */
	0x4008AF00, /* VHOST_SET_FEATURES */
	0xAF01,     /* VHOST_SET_OWNER */
	0xAF02,     /* VHOST_RESET_OWNER */
	0x4008AF03, /* VHOST_SET_MEM_TABLE */
	0,          /* no dirty logging */
	0,
	0x4008AF10, /* VHOST_SET_VRING_NUM */
	0x4028AF11, /* VHOST_SET_VRING_ADDR */
	0x4008AF12, /* VHOST_SET_VRING_BASE */
	0xC008AF12, /* VHOST_GET_VRING_BASE */
	0x4008AF20, /* VHOST_SET_VRING_KICK */
	0x4008AF21, /* VHOST_SET_VRING_CALL */
};

uint32_t max_regions = 64;

namespace {

/* Features vhost-net does not take: the tap device provides the offloads,
 * queue pairs are separate vhost-net instances. */
constexpr uint64_t VHOST_KERNEL_GUEST_OFFLOADS_MASK =
	(1ULL << VIRTIO_NET_F_GUEST_CSUM) | (1ULL << VIRTIO_NET_F_GUEST_TSO4) |
	(1ULL << VIRTIO_NET_F_GUEST_TSO6) | (1ULL << 9 /* GUEST_ECN */) | (1ULL << 10 /* GUEST_UFO */);
constexpr uint64_t VHOST_KERNEL_HOST_OFFLOADS_MASK =
	(1ULL << VIRTIO_NET_F_HOST_TSO4) | (1ULL << VIRTIO_NET_F_HOST_TSO6) | (1ULL << VIRTIO_NET_F_CSUM);
// Cleared from the driver's features before vhost-net sees them. The offload bits are added back
// to what GET_FEATURES reports, so the driver can still negotiate them with the tap device behind.
constexpr uint64_t VHOST_KERNEL_REFUSED =
	(1ULL << VIRTIO_F_IOMMU_PLATFORM) | (1ULL << VIRTIO_NET_F_MQ) | VHOST_KERNEL_GUEST_OFFLOADS_MASK |
	VHOST_KERNEL_HOST_OFFLOADS_MASK;
// Bits 0, 1 and 7 to 12: 0x3 + 0x1F80 = 0x1F83. A bit changed in either mask stops the build here.
OVX_STATIC_ASSERT((VHOST_KERNEL_GUEST_OFFLOADS_MASK | VHOST_KERNEL_HOST_OFFLOADS_MASK) == 0x1F83,
		  "offloads the tap device provides");

constexpr char kTunPath[] = "/dev/net/tun";
// Nineteen decimal digits fit a 64-bit unsigned long; the buffer is one byte longer so that the
// text stays terminated.
constexpr size_t kMaxRegionsRead = 19;

/* Checksum, TSO over IPv4 and IPv6, TSO with ECN, UFO. */
constexpr unsigned TAP_OFFLOADS = TUN_F_CSUM | TUN_F_TSO4 | TUN_F_TSO6 | TUN_F_TSO_ECN | TUN_F_UFO;

// Relies on these request numbers being consecutive. The argument of each must start with the
// 32-bit ring index, which vhost_kernel_ioctl reads and rewrites through a plain pointer.
bool per_ring(uint32_t req)
{
	return req >= VHOST_USER_SET_VRING_NUM && req <= VHOST_USER_SET_VRING_CALL;
}

/* The request on every vhost-net descriptor that is open, stopping at the
 * first failure. */
int ioctl_all(virtio_user_dev *dev, unsigned long kreq, void *arg)
{
	int r = 0;
	for (uint32_t i = 0; i < dev->max_pairs && r >= 0; i++)
		if (dev->vhost_fds[i] >= 0)
			r = ovx_devfile_ioctl(dev->vhost_fds[i], kreq, arg);
	return r;
}

// Any failure on the way keeps the limit as it is.
void read_max_regions()
{
	char path[OVX_SYS_PATH_MAX];
	if (ovx_sys_path(path, sizeof(path), "/sys/module/vhost/parameters/max_mem_regions") < 0)
		return;
	const int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return;
	char buf[kMaxRegionsRead + 1] = {};
	const ssize_t n = read(fd, buf, kMaxRegionsRead);
	close(fd);
	if (n <= 0)
		return;
	// vhost_kernel_build_mem_table fills at most limit - 1 regions, so 2 is the smallest value
	// that admits one. Text without digits converts to 0 and is ignored.
	const unsigned long v = strtoul(buf, nullptr, 10);
	/* The table needs room for at least one region. */
	if (v >= 2 && v <= UINT32_MAX)
		max_regions = (uint32_t)v;
}

int set_mem_table(virtio_user_dev *dev, unsigned long kreq)
{
	// With 64 regions this is 8 + 64 x 32 = 2056 bytes. The limit passed to the builder must be
	// the same max_regions, or it could write past the allocation.
	const size_t len = sizeof(vhost_memory_kernel) + max_regions * sizeof(vhost_memory_kernel_region);
	auto *vm = static_cast<vhost_memory_kernel *>(calloc(1, len));
	if (vm == nullptr)
		return -1;
	const ovx_runtime_config *cfg = ovx_eal_get_configuration();
	int r = -1;
	if (cfg != nullptr && cfg->mem_config != nullptr &&
	    vhost_kernel_build_mem_table(cfg->mem_config->memseg, OVX_MAX_MEMSEG, max_regions, vm) == 0)
		r = ioctl_all(dev, kreq, vm);
	else
		VK_LOG(ERR, "memory needs %u regions or more", max_regions);
	free(vm);
	return r;
}

// The descriptor is never bound to an interface with TUNSETIFF, so asking creates no tap.
int tap_features(unsigned *features)
{
	const int fd = ovx_devfile_open(kTunPath, O_RDWR | O_CLOEXEC);
	if (fd < 0)
		return -1;
	const int r = ovx_devfile_ioctl(fd, TUNGETFEATURES, features);
	ovx_devfile_close(fd);
	return r;
}

} // namespace

int vhost_kernel_build_mem_table(const ovx_memseg *segs, unsigned nsegs, uint32_t limit, vhost_memory_kernel *vm)
{
	vm->nregions = 0;
	vm->padding = 0;
	for (unsigned s = 0; s < nsegs && segs[s].addr != nullptr; s++) {
		const uint64_t start = segs[s].addr_64;
		const uint64_t len = segs[s].len;
		bool merged = false;
		for (uint32_t k = 0; k < vm->nregions && !merged; k++) {
			vhost_memory_kernel_region &r = vm->regions[k];
			// The segment starts where the region ends: a region at 0x1000 of size 0x1000 takes a
			// segment at 0x2000 and grows by its length.
			if (start == r.userspace_addr + r.memory_size) {
				r.memory_size += len;
				merged = true;
			} else if (start + len == r.userspace_addr) {
				// The segment ends where the region starts, so the region's start moves down. Both
				// addresses must move together, because every region maps an address to itself.
				r.guest_phys_addr = r.userspace_addr = start;
				r.memory_size += len;
				merged = true;
			}
		}
		if (merged)
			continue;
		// With a limit of 64 the 63rd region is accepted and the need for a 64th fails. Merging is
		// tried first, so a full table still takes segments that touch a region.
		if (vm->nregions + 1 >= limit)
			return -1;
		vm->regions[vm->nregions++] = {start, len, start, 0};
	}
	return 0;
}

bool vhost_kernel_tap_multi_queue()
{
	unsigned features = 0;
	return tap_features(&features) >= 0 && (features & IFF_MULTI_QUEUE) != 0;
}

// The region limit is read before any memory table can be built from it. When an open fails, the
// descriptors opened so far stay in dev->vhost_fds; nothing is closed here.
int vhost_kernel_setup(virtio_user_dev *dev)
{
	read_max_regions();
	for (uint32_t i = 0; i < dev->max_pairs; i++) {
		const int fd = ovx_devfile_open(dev->path, O_RDWR | O_CLOEXEC);
		if (fd < 0) {
			VK_LOG(ERR, "cannot open %s: %s", dev->path, strerror(errno));
			return -1;
		}
		dev->vhost_fds[i] = fd;
	}
	return 0;
}

// Takes one of three routes: the memory table is built here from the runtime's segments and `arg`
// is ignored, a ring request goes to the instance of its pair, and the others go to every open
// instance.
int vhost_kernel_ioctl(virtio_user_dev *dev, uint32_t req, void *arg)
{
	if (req >= VHOST_KERNEL_REQS || vhost_req_user_to_kernel[req] == 0) {
		VK_LOG(ERR, "request %u has no vhost-net form", req);
		return -1;
	}
	const unsigned long kreq = vhost_req_user_to_kernel[req];
	int r;
	if (req == VHOST_USER_SET_MEM_TABLE) {
		r = set_mem_table(dev, kreq);
	} else if (per_ring(req)) {
		// Ring 5 belongs to pair 5 / 2 = 2 and is ring 5 % 2 = 1 there. The index is rewritten in
		// the caller's structure, so the caller must set it again before using the structure for
		// another request.
		auto *index = static_cast<uint32_t *>(arg);
		const uint32_t q = *index;
		if (q / 2 >= dev->max_pairs) {
			VK_LOG(ERR, "%s for virtqueue %u of %u pairs", vhost_msg_strings[req], q, dev->max_pairs);
			return -1;
		}
		const int fd = dev->vhost_fds[q / 2];
		*index = q % 2;
		r = fd >= 0 ? ovx_devfile_ioctl(fd, kreq, arg) : ioctl_all(dev, kreq, arg);
	} else {
		// The mask is applied to the caller's own value, which no longer holds the refused bits
		// afterwards.
		if (req == VHOST_USER_SET_FEATURES)
			*static_cast<uint64_t *>(arg) &= ~VHOST_KERNEL_REFUSED;
		r = ioctl_all(dev, kreq, arg);
	}
	if (r < 0) {
		VK_LOG(ERR, "%s failed: %s", vhost_msg_strings[req], strerror(errno));
		return r;
	}
	// Added only after the ioctl, which overwrites the whole value. Multi-queue depends on the tun
	// device, since each pair needs its own queue of one tap.
	if (req == VHOST_USER_GET_FEATURES) {
		auto *features = static_cast<uint64_t *>(arg);
		*features |= VHOST_KERNEL_GUEST_OFFLOADS_MASK | VHOST_KERNEL_HOST_OFFLOADS_MASK;
		if (vhost_kernel_tap_multi_queue())
			*features |= 1ULL << VIRTIO_NET_F_MQ;
	}
	return r;
}

int vhost_kernel_open_tap(char **name, int hdr_size, int multi_queue)
{
	const int fd = ovx_devfile_open(kTunPath, O_RDWR | O_CLOEXEC);
	if (fd < 0) {
		VK_LOG(ERR, "cannot open %s: %s", kTunPath, strerror(errno));
		return -1;
	}
	// Logs before closing, because the close may change errno.
	auto fail = [fd](const char *what) {
		VK_LOG(ERR, "tap %s: %s", what, strerror(errno));
		ovx_devfile_close(fd);
		return -1;
	};
	ifreq ifr{};
	ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
	unsigned features = 0;
	if (ovx_devfile_ioctl(fd, TUNGETFEATURES, &features) < 0)
		return fail("features");
	if (features & IFF_ONE_QUEUE)
		ifr.ifr_flags |= IFF_ONE_QUEUE;
	// No call has failed at this point, so errno is set by hand for the message.
	if (!(features & IFF_VNET_HDR)) {
		errno = ENOTSUP;
		return fail("without virtio-net headers");
	}
	ifr.ifr_flags |= IFF_VNET_HDR;
	if (multi_queue)
		ifr.ifr_flags |= IFF_MULTI_QUEUE;
	/* At most 15 characters: a longer name is cut, as the kernel would. */
	snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", *name != nullptr ? *name : "tap%d");
	// Binds the descriptor to the interface, which the header size and send buffer calls below
	// need. The kernel writes the final name back into ifr_name, such as "tap0" for "tap%d".
	if (ovx_devfile_ioctl(fd, TUNSETIFF, &ifr) < 0)
		return fail("interface");
	if (fcntl(fd, F_SETFL, O_NONBLOCK) < 0)
		return fail("non-blocking");
	if (ovx_devfile_ioctl(fd, TUNSETVNETHDRSZ, &hdr_size) < 0)
		return fail("header size");
	int sndbuf = 0x7FFFFFFF;
	if (ovx_devfile_ioctl(fd, TUNSETSNDBUF, &sndbuf) < 0)
		return fail("send buffer");
	/* A tap without offloads still moves frames. */
	(void)ovx_devfile_ioctl(fd, TUNSETOFFLOAD, reinterpret_cast<void *>((uintptr_t)TAP_OFFLOADS));
	// The copy is heap memory that passes to the caller. With dev->tap_name as the target, the
	// next pair finds the name set and opens another queue of the same interface instead of a new
	// tap.
	if (*name == nullptr) {
		*name = strndup(ifr.ifr_name, sizeof(ifr.ifr_name) - 1);
		if (*name == nullptr) {
			errno = ENOMEM;
			return fail("name");
		}
	}
	return fd;
}

// `pair` must be below dev->max_pairs and its vhost-net descriptor open. An open tap descriptor is
// the mark of an enabled pair.
int vhost_kernel_enable_queue_pair(virtio_user_dev *dev, uint16_t pair, int enable)
{
	const int vhostfd = dev->vhost_fds[pair];
	if (!enable) {
		// Reset to -1 at once, so that disabling again cannot close a number since given to
		// another file.
		if (dev->tap_fds[pair] >= 0) {
			ovx_devfile_close(dev->tap_fds[pair]);
			dev->tap_fds[pair] = -1;
		}
		for (uint32_t k = 0; k < 2; k++) {
			// Descriptor -1 detaches the ring from its packet end.
			vhost_vring_file f = {k, -1};
			if (ovx_devfile_ioctl(vhostfd, VHOST_NET_SET_BACKEND, &f) < 0)
				return -1;
		}
		return 0;
	}
	if (dev->tap_fds[pair] >= 0)
		return 0;
	// Either feature brings the longer header with the buffer count, 12 bytes instead of 10. The
	// size is fixed when the tap opens, so driver_features must be settled before the pair is
	// enabled.
	const int hdr_size = (dev->driver_features & ((1ULL << VIRTIO_NET_F_MRG_RXBUF) | (1ULL << VIRTIO_F_VERSION_1)))
				     ? (int)sizeof(virtio_net_hdr_mrg_rxbuf)
				     : (int)sizeof(virtio_net_hdr);
	const int tapfd = vhost_kernel_open_tap(&dev->tap_name, hdr_size, dev->max_pairs > 1);
	if (tapfd < 0)
		return -1;
	for (uint32_t k = 0; k < 2; k++) {
		vhost_vring_file f = {k, tapfd};
		if (ovx_devfile_ioctl(vhostfd, VHOST_NET_SET_BACKEND, &f) < 0) {
			VK_LOG(ERR, "vhost-net refused tap %s for pair %u: %s", dev->tap_name, pair, strerror(errno));
			ovx_devfile_close(tapfd);
			return -1;
		}
	}
	// Recorded only once both rings are attached; until then the descriptor belongs to this
	// function.
	dev->tap_fds[pair] = tapfd;
	return 0;
}

const virtio_user_backend_ops ops_kernel = {
	.setup = vhost_kernel_setup,
	.send_request = vhost_kernel_ioctl,
	.enable_queue_pair = vhost_kernel_enable_queue_pair,
};

} // namespace ovx::virtio
