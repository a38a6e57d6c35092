/*
 * Sharing VFIO descriptors with secondary processes.
 *
 * A primary with VFIO runs "vfio-sync", which serves one connection at a
 * time on the sequenced-packet socket "%s/.%s_mp_socket". Every message is
 * one packet of one host-order i32; a descriptor travels as SCM_RIGHTS
 * ancillary data on a packet whose integer is 0.
 *
 * The descriptors it hands out can program DMA, so only peers of this
 * process's user (or root) are served: the socket file is 0600 and every
 * connection's SO_PEERCRED is checked. A connection that sends nothing is
 * dropped after a receive timeout, so one silent peer cannot stop the
 * server.
 */
#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <ovx_devfile.h>
#include <ovx_lcore.h>
#include <ovx_log.h>

#include "eal_filesystem.h"
#include "ovx_cxx.h"
#include "eal_private.h"
#include "eal_vfio.h"

using ovx::eal::eal_mp_socket_path;
using ovx::eal::vfio_forget_group_no;
using ovx::eal::vfio_open_container_primary;
using ovx::eal::vfio_mp_sync_receive_arg;

namespace {

int mp_socket_fd = -1;
pthread_t socket_thread;

constexpr size_t CMSGLEN = CMSG_LEN(sizeof(int));
static_assert(CMSGLEN == 20, "control message of one descriptor");

/* The socket address of the sharing socket; false when the path is longer
 * than the address holds (binding a cut path would serve the wrong file). */
bool socket_address(sockaddr_un *addr, socklen_t *len)
{
	memset(addr, 0, sizeof(*addr));
	addr->sun_family = AF_UNIX;
	const char *path = eal_mp_socket_path();
	size_t n = strlen(path);
	if (n >= sizeof(addr->sun_path))
		return false;
	memcpy(addr->sun_path, path, n);
	*len = sizeof(*addr);
	return true;
}

/* One packet: the byte count received (-1 on failure). */
ssize_t recv_int(int socket, int *value)
{
	iovec iov = {value, sizeof(*value)};
	msghdr hdr = {};
	hdr.msg_iov = &iov;
	hdr.msg_iovlen = 1;
	ssize_t n;
	do {
		n = recvmsg(socket, &hdr, 0);
	} while (n < 0 && errno == EINTR);
	return n;
}

bool peer_allowed(int conn)
{
	ucred cred = {};
	socklen_t len = sizeof(cred);
	if (getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) {
		OVX_LOG(WARNING, EAL, "Cannot get the credentials of a secondary process\n");
		return false;
	}
	if (cred.uid == geteuid() || cred.uid == 0)
		return true;
	OVX_LOG(WARNING, EAL, "Refusing VFIO request of process %d (user %u)\n",
		static_cast<int>(cred.pid), static_cast<unsigned>(cred.uid));
	return false;
}

void serve(int conn)
{
	int req = vfio_mp_sync_receive_request(conn);
	switch (req) {
	case VFIO_SYNC_REQ_CONTAINER: {
		int fd = vfio_open_container_primary();
		if (fd < 0) {
			vfio_mp_sync_send_request(conn, VFIO_SYNC_ERR);
			return;
		}
		vfio_mp_sync_send_fd(conn, fd);
		ovx_devfile_close(fd);
		return;
	}
	case VFIO_SYNC_REQ_GROUP: {
		int group_no;
		if (vfio_mp_sync_receive_arg(conn, &group_no) < 0 || group_no < 0)
			return;
		int fd = vfio_get_group_fd(group_no);
		if (fd < 0) {
			vfio_mp_sync_send_request(conn, VFIO_SYNC_ERR);
		} else if (fd == 0) {
			vfio_mp_sync_send_request(conn, VFIO_SYNC_NO_FD);
		} else {
			vfio_mp_sync_send_request(conn, VFIO_SYNC_OK);
			vfio_mp_sync_send_fd(conn, fd); /* the table keeps its copy */
		}
		return;
	}
	case VFIO_SYNC_CLR_GROUP: {
		int group_no;
		if (vfio_mp_sync_receive_arg(conn, &group_no) < 0 || group_no < 0)
			return;
		vfio_mp_sync_send_request(conn, vfio_forget_group_no(group_no) == 0 ? VFIO_SYNC_OK
										     : VFIO_SYNC_NO_FD);
		return;
	}
	default:
		vfio_mp_sync_send_request(conn, VFIO_SYNC_ERR);
		return;
	}
}

} // namespace

extern "C" {

int vfio_mp_sync_send_request(int socket, int req)
{
	iovec iov = {&req, sizeof(req)};
	msghdr hdr = {};
	hdr.msg_iov = &iov;
	hdr.msg_iovlen = 1;
	ssize_t n;
	do {
		n = sendmsg(socket, &hdr, MSG_NOSIGNAL);
	} while (n < 0 && errno == EINTR);
	return n < 0 ? -1 : 0;
}

int vfio_mp_sync_receive_request(int socket)
{
	int value = VFIO_SYNC_ERR;
	return recv_int(socket, &value) < 0 ? -1 : value;
}

int vfio_mp_sync_send_fd(int socket, int fd)
{
	int value = VFIO_SYNC_OK;
	iovec iov = {&value, sizeof(value)};
	alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
	msghdr hdr = {};
	hdr.msg_iov = &iov;
	hdr.msg_iovlen = 1;
	hdr.msg_control = control;
	hdr.msg_controllen = sizeof(control);
	cmsghdr *chdr = CMSG_FIRSTHDR(&hdr);
	chdr->cmsg_level = SOL_SOCKET;
	chdr->cmsg_type = SCM_RIGHTS;
	chdr->cmsg_len = CMSGLEN;
	memcpy(CMSG_DATA(chdr), &fd, sizeof(fd));
	ssize_t n;
	do {
		n = sendmsg(socket, &hdr, MSG_NOSIGNAL);
	} while (n < 0 && errno == EINTR);
	return n < 0 ? -1 : 0;
}

int vfio_mp_sync_receive_fd(int socket)
{
	int value = VFIO_SYNC_ERR;
	iovec iov = {&value, sizeof(value)};
	alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
	msghdr hdr = {};
	hdr.msg_iov = &iov;
	hdr.msg_iovlen = 1;
	hdr.msg_control = control;
	hdr.msg_controllen = sizeof(control);
	ssize_t n;
	do {
		n = recvmsg(socket, &hdr, MSG_CMSG_CLOEXEC);
	} while (n < 0 && errno == EINTR);
	if (n < 0)
		return -1;
	int fd = -1;
	for (cmsghdr *c = CMSG_FIRSTHDR(&hdr); c != nullptr; c = CMSG_NXTHDR(&hdr, c))
		if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSGLEN)
			memcpy(&fd, CMSG_DATA(c), sizeof(fd));
	if (value != VFIO_SYNC_OK || n != static_cast<ssize_t>(sizeof(value)) ||
	    (hdr.msg_flags & MSG_CTRUNC)) {
		/* Rejected: a descriptor that came with it must not leak. */
		if (fd >= 0)
			close(fd);
		return -1;
	}
	return fd;
}

int vfio_mp_sync_connect_to_primary(void)
{
	ovx::unique_fd sock(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
	if (!sock) {
		OVX_LOG(ERR, EAL, "Failed to create socket!\n");
		return -1;
	}
	sockaddr_un addr;
	socklen_t len;
	if (!socket_address(&addr, &len) ||
	    connect(sock.get(), reinterpret_cast<sockaddr *>(&addr), len) != 0)
		return -1;
	return sock.release();
}

void *vfio_mp_sync_thread(void *)
{
	const linger lg = {1, 60};
	const timeval tv = {VFIO_SYNC_RCV_TIMEOUT_S, 0};
	for (;;) {
		int conn = accept4(mp_socket_fd, nullptr, nullptr, SOCK_CLOEXEC);
		if (conn < 0) {
			/* Tried again; out of descriptors or memory, not in a tight
			 * loop that would take a core from the lcores. */
			if (errno != EINTR && errno != ECONNABORTED)
				usleep(1000);
			continue;
		}
		if (setsockopt(conn, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg)) < 0)
			OVX_LOG(WARNING, EAL, "Cannot set SO_LINGER option on listen socket (%s)\n",
				strerror(errno));
		if (setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) < 0)
			OVX_LOG(WARNING, EAL, "Cannot set SO_RCVTIMEO option (%s)\n", strerror(errno));
		if (peer_allowed(conn))
			serve(conn);
		close(conn);
	}
	return nullptr;
}

int vfio_mp_sync_setup(void)
{
	ovx::unique_fd sock(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
	if (!sock) {
		OVX_LOG(ERR, EAL, "Failed to create socket!\n");
		OVX_LOG(ERR, EAL, "Failed to set up local socket!\n");
		return -1;
	}
	sockaddr_un addr;
	socklen_t len;
	if (!socket_address(&addr, &len)) {
		OVX_LOG(ERR, EAL, "Failed to bind socket: %s!\n", strerror(ENAMETOOLONG));
		OVX_LOG(ERR, EAL, "Failed to set up local socket!\n");
		return -1;
	}
	unlink(addr.sun_path);
	/* Only this user may connect: the file is created 0600. Start-up runs
	 * this before any other thread of the runtime exists. */
	mode_t old_mask = umask(0177);
	int ret = bind(sock.get(), reinterpret_cast<sockaddr *>(&addr), len);
	int bind_errno = errno;
	umask(old_mask);
	if (ret < 0) {
		OVX_LOG(ERR, EAL, "Failed to bind socket: %s!\n", strerror(bind_errno));
		OVX_LOG(ERR, EAL, "Failed to set up local socket!\n");
		return -1;
	}
	if (listen(sock.get(), 50) < 0) {
		OVX_LOG(ERR, EAL, "Failed to listen: %s!\n", strerror(errno));
		OVX_LOG(ERR, EAL, "Failed to set up local socket!\n");
		return -1;
	}
	mp_socket_fd = sock.get();
	if (pthread_create(&socket_thread, nullptr, vfio_mp_sync_thread, nullptr) != 0) {
		OVX_LOG(ERR, EAL,
			"Failed to create thread for communication with secondary processes!\n");
		mp_socket_fd = -1;
		return -1;
	}
	sock.release(); /* the thread serves it for the life of the process */
	if (ovx_thread_setname(socket_thread, "vfio-sync") != 0)
		OVX_LOG(DEBUG, EAL, "Failed to set thread name for secondary processes!\n");
	return 0;
}

} /* extern "C" */

namespace ovx::eal {

int vfio_mp_sync_receive_arg(int socket, int *value)
{
	int v = -1;
	if (recv_int(socket, &v) != static_cast<ssize_t>(sizeof(v)))
		return -1;
	*value = v;
	return 0;
}

} /* namespace ovx::eal */
