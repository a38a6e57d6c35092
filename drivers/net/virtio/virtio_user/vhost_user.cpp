/*
 * vhost-user front end: the device's requests go to a vhost-user server
 * over one UNIX stream socket, in the library's message format. The server
 * is another process: its answers are checked before anything is taken
 * from them.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "ovx_cxx.h"
#include "ovx_eal.h"
#include "ovx_eal_memconfig.h"
#include "ovx_log.h"
#include "ovx_memory.h"
#include "vhost.h"

#define VU_LOG(level, fmt, ...) OVX_LOG(level, PMD, "virtio_user: " fmt "\n", ##__VA_ARGS__)

namespace ovx::virtio {

using namespace ovx::vhost;

// The position is the request number. The vhost-kernel back end reads this table too, for its log
// messages.
const char *const vhost_msg_strings[VHOST_MSG_STRINGS] = {
	"",
	"VHOST_GET_FEATURES",
	"VHOST_SET_FEATURES",
	"VHOST_SET_OWNER",
	"VHOST_RESET_OWNER",
	"VHOST_SET_MEM_TABLE",
	"",
	"",
	"VHOST_SET_VRING_NUM",
	"VHOST_SET_VRING_ADDR",
	"VHOST_SET_VRING_BASE",
	"VHOST_GET_VRING_BASE",
	"VHOST_SET_VRING_KICK",
	"VHOST_SET_VRING_CALL",
	"",
	"",
	"",
	"",
	"VHOST_SET_VRING_ENABLE",
};

namespace {

// fgets would split a longer line, and its tail would normally fail the address-range check and
// end the whole search.
constexpr size_t kMapsLineMax = 8192;
// Compared for equality: an answer with any further flag bit is refused.
constexpr uint32_t kReplyFlags = VHOST_USER_VERSION | VHOST_USER_REPLY_MASK;
/* A server may take its time to serve a connection it has just accepted
 * (its dispatch loop looks at new sockets between polls); one that does not
 * answer at all must not hold the control path for good. */
constexpr int kReplyTimeoutMs = 5000;

const char *req_name(uint32_t req)
{
	return req < VHOST_MSG_STRINGS && vhost_msg_strings[req][0] != '\0' ? vhost_msg_strings[req] : "unknown";
}

/* The runtime's hugepage files are named "<prefix>map_<n>". */
bool is_hugepage_file(const char *path)
{
	// For "/mnt/huge/xmap_12" the last underscore minus three characters gives "map_12", which
	// matches. The length test keeps that step back from leaving the string.
	const char *us = strrchr(path, '_');
	if (us == nullptr || us - path < 3)
		return false;
	int n;
	return sscanf(us - 3, "map_%d", &n) == 1;
}

/* The path of a map-list line: what follows the fifth space after the
 * address range, leading spaces skipped, the newline dropped. */
const char *maps_line_path(char *line)
{
	// In "7f00-7f40 rw-s 0 00:2e 55   /mnt/huge/xmap_1" the fifth space follows the inode 55, and
	// the padding after it is skipped. A line with fewer spaces yields an empty path.
	char *p = strchr(line, ' ');
	for (int spaces = 1; p != nullptr && spaces < 5; spaces++)
		p = strchr(p + 1, ' ');
	if (p == nullptr)
		return "";
	p += strspn(p, " ");
	p[strcspn(p, "\n")] = '\0';
	return p;
}

bool inside_own(uint64_t start, uint64_t end, const mem_range *own, unsigned nown)
{
	// The mapping must lie wholly within a single range; one that spans two adjacent ranges is not
	// accepted. Ends are exclusive, so equal ends count as inside.
	for (unsigned i = 0; i < nown; i++)
		if (start >= own[i].start && end <= own[i].end)
			return true;
	return false;
}

/* The runtime's memory segments as address ranges. */
unsigned own_ranges(mem_range *out, unsigned cap)
{
	const ovx_runtime_config *cfg = ovx_eal_get_configuration();
	// With no ranges at all, no mapping passes inside_own and the table stays empty.
	if (cfg == nullptr || cfg->mem_config == nullptr)
		return 0;
	unsigned n = 0;
	for (unsigned i = 0; i < OVX_MAX_MEMSEG && n < cap; i++) {
		const ovx_memseg &ms = cfg->mem_config->memseg[i];
		if (ms.addr == nullptr)
			break;
		out[n++] = {ms.addr_64, ms.addr_64 + ms.len};
	}
	return n;
}

/* Receives the answer to `req` into the 8 bytes at `arg`. */
int recv_reply(int fd, uint32_t req, void *arg)
{
	vhost_msg reply;
	const int r = vhost_msg_recv(fd, &reply, kReplyTimeoutMs);
	/* Answers carry no descriptors; any that came are not ours to keep. */
	vhost_msg_close_fds(&reply);
	if (r <= 0) {
		VU_LOG(ERR, "no answer to %s (%d)", req_name(req), r);
		return -1;
	}
	if (reply.flags != kReplyFlags) {
		VU_LOG(ERR, "answer flags 0x%x, expected 0x%x", reply.flags, kReplyFlags);
		return -1;
	}
	// The features and the vring state both take 8 bytes, so one size check and one copy serve
	// both requests that expect an answer.
	if (reply.request != req || reply.size != sizeof(uint64_t)) {
		VU_LOG(ERR, "answer to %s: request %u, %u bytes", req_name(req), reply.request, reply.size);
		return -1;
	}
	memcpy(arg, &reply.payload.u64, sizeof(uint64_t));
	return 0;
}

} // namespace

int vhost_user_find_hugepages(FILE *maps, const mem_range *own, unsigned nown, hugepage_map *out)
{
	char line[kMapsLineMax];
	int n = 0;
	while (fgets(line, sizeof(line), maps) != nullptr) {
		unsigned long start, end;
		if (sscanf(line, "%lx-%lx", &start, &end) != 2) {
			VU_LOG(ERR, "map list line without an address range");
			return -1;
		}
		// The path points into `line` and is overwritten by the next fgets, hence the copy below.
		const char *path = maps_line_path(line);
		if (!is_hugepage_file(path) || !inside_own(start, end, own, nown))
			continue;
		// Tested after the filters, so mappings that are not shared never count against the limit.
		if (n == (int)VHOST_MEMORY_MAX_NREGIONS) {
			VU_LOG(ERR, "more than %u hugepage files to share", VHOST_MEMORY_MAX_NREGIONS);
			return -1;
		}
		out[n].addr = start;
		out[n].size = end - start;
		snprintf(out[n].path, sizeof(out[n].path), "%s", path);
		n++;
	}
	return n;
}

int prepare_vhost_memory_user(vhost_msg *msg, int fds[])
{
	FILE *maps = fopen("/proc/self/maps", "re");
	if (maps == nullptr) {
		VU_LOG(ERR, "cannot read the process's mappings");
		return -1;
	}
	mem_range own[OVX_MAX_MEMSEG];
	const unsigned nown = own_ranges(own, OVX_MAX_MEMSEG);
	hugepage_map huges[VHOST_MEMORY_MAX_NREGIONS];
	const int n = vhost_user_find_hugepages(maps, own, nown, huges);
	fclose(maps);
	if (n < 0)
		return -1;
	if (n == 0)
		VU_LOG(WARNING, "no hugepage memory to share: the back end cannot reach the rings");
	// fds[i] must be the file of regions[i], as the server pairs them by position. When an open
	// fails, the earlier ones are closed here because the caller closes nothing on -1.
	for (int i = 0; i < n; i++) {
		fds[i] = open(huges[i].path, O_RDWR | O_CLOEXEC);
		if (fds[i] < 0) {
			VU_LOG(ERR, "cannot open %s: %s", huges[i].path, strerror(errno));
			for (int k = 0; k < i; k++)
				close(fds[k]);
			return -1;
		}
		// Guest and user address are the same, so the ring addresses the server gets are this
		// process's own. Offset 0 stands for the start of the file.
		msg->payload.memory.regions[i] = {huges[i].addr, huges[i].size, huges[i].addr, 0};
	}
	msg->payload.memory.nregions = (uint32_t)n;
	msg->payload.memory.padding = 0;
	return 0;
}

int vhost_user_setup(virtio_user_dev *dev)
{
	sockaddr_un un{};
	/* A path the address cannot hold whole would connect to another one. */
	const size_t len = strnlen(dev->path, sizeof(dev->path));
	if (len >= sizeof(un.sun_path)) {
		VU_LOG(ERR, "socket path too long (at most %zu bytes): %s", sizeof(un.sun_path) - 1, dev->path);
		return -1;
	}
	// Closed on each early return; release() below hands it to the device once connected.
	ovx::unique_fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
	if (!fd) {
		VU_LOG(ERR, "socket: %s", strerror(errno));
		return -1;
	}
	un.sun_family = AF_UNIX;
	// The extra byte is the terminator, for which the length check above left room.
	memcpy(un.sun_path, dev->path, len + 1);
	if (connect(fd.get(), reinterpret_cast<sockaddr *>(&un), sizeof(un)) < 0) {
		VU_LOG(ERR, "connect to %s: %s", dev->path, strerror(errno));
		return -1;
	}
	dev->vhost_fd = fd.release();
	return 0;
}

int vhost_user_sock(virtio_user_dev *dev, uint32_t req, void *arg)
{
	// Zeroed, so a request that sets no size goes out with an empty payload.
	vhost_msg msg{};
	msg.request = req;
	msg.flags = VHOST_USER_VERSION;
	int fds[VHOST_MAX_FDS];
	int nfd = 0;
	bool need_reply = false;
	bool close_fds = false;

	switch (req) {
	case VHOST_USER_GET_FEATURES:
		need_reply = true;
		break;
	case VHOST_USER_SET_FEATURES:
	case VHOST_USER_SET_LOG_BASE:
		msg.payload.u64 = *static_cast<const uint64_t *>(arg);
		msg.size = sizeof(uint64_t);
		break;
	case VHOST_USER_SET_OWNER:
	case VHOST_USER_RESET_OWNER:
		break;
	case VHOST_USER_SET_MEM_TABLE:
		if (prepare_vhost_memory_user(&msg, fds) < 0)
			return -1;
		nfd = (int)msg.payload.memory.nregions;
		// Only the descriptors opened for the memory table are closed after sending. Those passed
		// in for log, kick and call remain the caller's.
		close_fds = true;
		// Only the regions in use are sent: two of them give 8 + 2 x 32 = 72 bytes.
		msg.size = (uint32_t)(offsetof(vhost_msg_mem_table, regions) +
				      nfd * sizeof(vhost_msg_mem_region));
		break;
	case VHOST_USER_SET_LOG_FD:
		fds[nfd++] = *static_cast<const int *>(arg);
		break;
	case VHOST_USER_SET_VRING_NUM:
	case VHOST_USER_SET_VRING_BASE:
	case VHOST_USER_SET_VRING_ENABLE:
		memcpy(&msg.payload.state, arg, sizeof(vhost_msg_vring_state));
		msg.size = sizeof(vhost_msg_vring_state);
		break;
	case VHOST_USER_GET_VRING_BASE:
		// `arg` serves both ways: it names the ring here, and recv_reply overwrites it with the
		// answer.
		memcpy(&msg.payload.state, arg, sizeof(vhost_msg_vring_state));
		msg.size = sizeof(vhost_msg_vring_state);
		need_reply = true;
		break;
	case VHOST_USER_SET_VRING_ADDR:
		memcpy(&msg.payload.addr, arg, sizeof(vhost_msg_vring_addr));
		msg.size = sizeof(vhost_msg_vring_addr);
		break;
	case VHOST_USER_SET_VRING_KICK:
	case VHOST_USER_SET_VRING_CALL:
	case VHOST_USER_SET_VRING_ERR: {
		const auto *file = static_cast<const vhost_vring_file *>(arg);
		// The ring index shares the 64-bit payload with the flag that tells the server no
		// descriptor is attached.
		msg.payload.u64 = file->index & VHOST_USER_VRING_IDX_MASK;
		msg.size = sizeof(uint64_t);
		if (file->fd > 0)
			fds[nfd++] = file->fd;
		else
			msg.payload.u64 |= VHOST_USER_VRING_NOFD_MASK;
		break;
	}
	default:
		VU_LOG(ERR, "request %u is not sent to a vhost-user back end", req);
		return -1;
	}

	VU_LOG(DEBUG, "sending %s", req_name(req));
	const int r = vhost_msg_send(dev->vhost_fd, &msg, nfd != 0 ? fds : nullptr, nfd);
	// Done whether or not the send worked: a sent descriptor is duplicated for the receiver, so
	// the local copy is no longer needed.
	if (close_fds)
		for (int i = 0; i < nfd; i++)
			close(fds[i]);
	if (r < 0) {
		VU_LOG(ERR, "%s not sent: %s", req_name(req), strerror(-r));
		return -1;
	}
	// For requests without an answer, 0 means only that the message was sent, not that the server
	// carried it out.
	return need_reply ? recv_reply(dev->vhost_fd, req, arg) : 0;
}

int vhost_user_enable_queue_pair(virtio_user_dev *dev, uint16_t pair, int enable)
{
	// Pair 1 covers rings 2 and 3. A failure on the first ring keeps the second request from being
	// sent.
	for (uint32_t k = 0; k < 2; k++) {
		vhost_msg_vring_state state = {2u * pair + k, (uint32_t)enable};
		if (vhost_user_sock(dev, VHOST_USER_SET_VRING_ENABLE, &state) < 0)
			return -1;
	}
	return 0;
}

const virtio_user_backend_ops ops_user = {
	.setup = vhost_user_setup,
	.send_request = vhost_user_sock,
	.enable_queue_pair = vhost_user_enable_queue_pair,
};

} // namespace ovx::virtio
