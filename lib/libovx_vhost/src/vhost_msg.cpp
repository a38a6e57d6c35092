/* vhost-user message codec: whole messages over a stream socket whose peer
 * may split, stall or stuff descriptors into any part of a message. */
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "ovx_log.h"
#include "ovx_vhost_msg.h"

namespace ovx::vhost {

// Moves whole vhost-user messages and the descriptors that ride with them over a stream socket.
// Receiving runs from vhost_msg_recv through recv_exact, which polls and then calls recv_part
// until the header, and after it the payload, is complete under one deadline. Sending loops over
// send_fd_message in the same way. Received descriptors gather in msg->fds and belong to the
// caller until vhost_msg_close_fds; a failed receive closes them itself. The name table is indexed
// by request number, so its order must follow the request enum.
const char *const vhost_message_str[VHOST_USER_MAX] = {
	"VHOST_USER_NONE",
	"VHOST_USER_GET_FEATURES",
	"VHOST_USER_SET_FEATURES",
	"VHOST_USER_SET_OWNER",
	"VHOST_USER_RESET_OWNER",
	"VHOST_USER_SET_MEM_TABLE",
	"VHOST_USER_SET_LOG_BASE",
	"VHOST_USER_SET_LOG_FD",
	"VHOST_USER_SET_VRING_NUM",
	"VHOST_USER_SET_VRING_ADDR",
	"VHOST_USER_SET_VRING_BASE",
	"VHOST_USER_GET_VRING_BASE",
	"VHOST_USER_SET_VRING_KICK",
	"VHOST_USER_SET_VRING_CALL",
	"VHOST_USER_SET_VRING_ERR",
	"VHOST_USER_GET_PROTOCOL_FEATURES",
	"VHOST_USER_SET_PROTOCOL_FEATURES",
	"VHOST_USER_GET_QUEUE_NUM",
	"VHOST_USER_SET_VRING_ENABLE",
	"VHOST_USER_SEND_RARP",
	"VHOST_USER_NET_SET_MTU",
	"VHOST_USER_SET_SLAVE_REQ_FD",
	"VHOST_USER_IOTLB_MSG",
};

namespace {

/* Takes the descriptors of every SCM_RIGHTS record: up to `room` go to
 * fds[*nfd...], the rest are closed at once. */
void take_rights(msghdr *mh, int *fds, unsigned *nfd, unsigned room)
{
	for (cmsghdr *c = CMSG_FIRSTHDR(mh); c != nullptr; c = CMSG_NXTHDR(mh, c)) {
		if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
			continue;
		// The record length includes its header: with a 16-byte header, a cmsg_len of 28 means
		// three descriptors.
		size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
		const unsigned char *data = CMSG_DATA(c);
		for (size_t i = 0; i < n; i++) {
			int fd;
			memcpy(&fd, data + i * sizeof(int), sizeof(int));
			// `room` caps the running total in *nfd, not this call's share, so a message read in
			// several parts still cannot overrun fds.
			if (*nfd < room)
				fds[(*nfd)++] = fd;
			else
				close(fd);
		}
	}
}

/* One recvmsg into buf; descriptors appended to fds. -errno, 0 closed,
 * else bytes. */
ssize_t recv_part(int sockfd, char *buf, size_t len, int *fds, unsigned *nfd, unsigned room, int flags)
{
	iovec iov = {buf, len};
	/* Room for the eight descriptors a message may carry and then some:
	 * what does not fit is dropped by the kernel and flagged MSG_CTRUNC. */
	alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * VHOST_MAX_FDS * 2)];
	msghdr mh = {};
	mh.msg_iov = &iov;
	mh.msg_iovlen = 1;
	mh.msg_control = control;
	mh.msg_controllen = sizeof(control);
	ssize_t r;
	do {
		r = recvmsg(sockfd, &mh, flags | MSG_CMSG_CLOEXEC);
	} while (r < 0 && errno == EINTR);
	if (r < 0)
		return -errno;
	// Descriptors are collected before the truncation check because the kernel has already
	// installed those that fitted. On -EPROTO the caller therefore still owns what is in fds.
	take_rights(&mh, fds, nfd, room);
	if (mh.msg_flags & (MSG_CTRUNC | MSG_TRUNC))
		return -EPROTO;
	return r;
}

int64_t now_ms()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

/* Waits until fd is ready for `events` or the deadline passes. */
int wait_ready(int fd, short events, int64_t deadline)
{
	for (;;) {
		// Recomputed on each turn, so interrupted polls cannot stretch the wait. Past the deadline
		// poll still runs once with a zero timeout.
		int64_t left = deadline - now_ms();
		if (left < 0)
			left = 0;
		pollfd p = {fd, events, 0};
		int r = poll(&p, 1, int(left));
		if (r > 0)
			return 0;
		if (r == 0)
			return -ETIMEDOUT;
		if (errno != EINTR)
			return -errno;
	}
}

/* Reads exactly len bytes, each part awaited until the deadline. `started`
 * says whether bytes of this message came already: a close then is a
 * broken message rather than a clean end. */
int recv_exact(int sockfd, char *buf, size_t len, int *fds, unsigned *nfd, int64_t deadline,
	       bool started)
{
	size_t got = 0;
	while (got < len) {
		int w = wait_ready(sockfd, POLLIN, deadline);
		if (w < 0)
			return w;
		// Readiness can be gone by the time of the read. MSG_DONTWAIT turns that into -EAGAIN and
		// another bounded wait instead of a block beyond the deadline.
		ssize_t r = recv_part(sockfd, buf + got, len - got, fds, nfd, VHOST_MAX_FDS, MSG_DONTWAIT);
		if (r == -EAGAIN)
			continue;
		if (r < 0)
			return int(r);
		if (r == 0)
			return started ? -ECONNRESET : 0;
		got += size_t(r);
		started = true;
	}
	return 1;
}

} // namespace

int read_fd_message(int sockfd, char *buf, int len, int *fds, int limit)
{
	unsigned nfd = 0;
	// The upper limit equals what the control buffer in recv_part can hold.
	if (len < 0 || limit < 0 || limit > int(VHOST_MAX_FDS * 2)) {
		errno = EINVAL;
		return -1;
	}
	ssize_t r = recv_part(sockfd, buf, size_t(len), fds, &nfd, unsigned(limit), 0);
	if (r == -EPROTO) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "VHOST_CONFIG: truncted msg\n");
		// The slots are reset as well as closed, so a caller that sweeps fds afterwards does not
		// close a reused number.
		for (unsigned i = 0; i < nfd; i++)
			close(fds[i]);
		for (unsigned i = 0; i < nfd; i++)
			fds[i] = -1;
		errno = EPROTO;
		return -1;
	}
	if (r <= 0) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "VHOST_CONFIG: recvmsg failed\n");
		if (r < 0) {
			errno = int(-r);
			return -1;
		}
	}
	return int(r);
}

// Makes one non-blocking send, which may take fewer than len bytes; -1 leaves the reason in errno.
int send_fd_message(int sockfd, const char *buf, int len, const int *fds, int count)
{
	iovec iov = {const_cast<char *>(buf), size_t(len)};
	alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * VHOST_MAX_FDS)] = {};
	msghdr mh = {};
	mh.msg_iov = &iov;
	mh.msg_iovlen = 1;
	if (fds != nullptr && count > 0) {
		if (count > int(VHOST_MAX_FDS)) {
			errno = EINVAL;
			return -1;
		}
		mh.msg_control = control;
		mh.msg_controllen = CMSG_SPACE(sizeof(int) * size_t(count));
		cmsghdr *c = CMSG_FIRSTHDR(&mh);
		c->cmsg_level = SOL_SOCKET;
		c->cmsg_type = SCM_RIGHTS;
		// cmsg_len excludes the trailing padding that msg_controllen includes: with a 16-byte
		// header, one descriptor gives 20 and 24.
		c->cmsg_len = CMSG_LEN(sizeof(int) * size_t(count));
		memcpy(CMSG_DATA(c), fds, sizeof(int) * size_t(count));
	}
	ssize_t r;
	do {
		// MSG_NOSIGNAL makes a closed peer an EPIPE error rather than a process-ending SIGPIPE.
		r = sendmsg(sockfd, &mh, MSG_NOSIGNAL | MSG_DONTWAIT);
	} while (r < 0 && errno == EINTR);
	if (r < 0) {
		if (errno != EAGAIN)
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "VHOST_CONFIG: sendmsg error\n");
		return -1;
	}
	return int(r);
}

// Returns 1 for a whole message, 0 if the peer closed before its first byte, else -errno. Unless
// it returns 1, no descriptor is left open in msg.
int vhost_msg_recv(int sockfd, vhost_msg *msg, int timeout_ms)
{
	// Must precede the first read: `fail` closes each slot that is not negative, and the caller
	// may pass an uninitialised message.
	for (int &fd : msg->fds)
		fd = -1;
	unsigned nfd = 0;
	int64_t deadline = now_ms() + timeout_ms;
	auto fail = [&](int err) {
		vhost_msg_close_fds(msg);
		return err;
	};
	int r = recv_exact(sockfd, reinterpret_cast<char *>(msg), VHOST_USER_HDR_SIZE, msg->fds, &nfd,
			   deadline, false);
	if (r <= 0) {
		if (r == -EPROTO)
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "VHOST_CONFIG: truncted msg\n");
		return fail(r);
	}
	// Checked before the payload is read, since size becomes the number of bytes written into
	// msg->payload.
	if (msg->size > VHOST_USER_PAYLOAD_MAX) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "VHOST_CONFIG: invalid msg size: %d\n", int(msg->size));
		return fail(-EMSGSIZE);
	}
	if (msg->size != 0) {
		r = recv_exact(sockfd, reinterpret_cast<char *>(&msg->payload), msg->size, msg->fds, &nfd,
			       deadline, true);
		if (r <= 0) {
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "VHOST_CONFIG: read control message failed\n");
			return fail(r);
		}
	}
	return 1;
}

int vhost_msg_send(int sockfd, const vhost_msg *msg, const int *fds, int count, int timeout_ms)
{
	size_t plen = msg->size <= VHOST_USER_PAYLOAD_MAX ? msg->size : 0;
	size_t len = VHOST_USER_HDR_SIZE + plen;
	char p[VHOST_USER_HDR_SIZE + VHOST_USER_PAYLOAD_MAX];
	memcpy(p, msg, VHOST_USER_HDR_SIZE);
	memcpy(p + VHOST_USER_HDR_SIZE, &msg->payload, plen);
	int64_t deadline = now_ms() + timeout_ms;
	size_t sent = 0;
	while (sent < len) {
		// Descriptors travel with the first bytes. Once part of the message is out they are
		// withheld, or the peer would receive them twice; if nothing went out, the retry offers
		// them again.
		int r = send_fd_message(sockfd, p + sent, int(len - sent), sent == 0 ? fds : nullptr,
					sent == 0 ? count : 0);
		if (r > 0) {
			sent += size_t(r);
			continue;
		}
		if (r < 0 && errno != EAGAIN)
			return -errno;
		// With a zero timeout a full socket buffer is reported at once instead of being waited on.
		if (timeout_ms == 0)
			return -EAGAIN;
		int w = wait_ready(sockfd, POLLOUT, deadline);
		if (w < 0)
			return w;
	}
	return 0;
}

void vhost_msg_close_fds(vhost_msg *msg)
{
	for (int &fd : msg->fds) {
		if (fd >= 0)
			close(fd);
		fd = -1;
	}
}

// Counts filled slots wherever they sit, so a count of n does not prove that slots 0 to n-1 are
// filled.
unsigned vhost_msg_fd_count(const vhost_msg *msg)
{
	unsigned n = 0;
	for (int fd : msg->fds)
		n += fd >= 0;
	return n;
}

} // namespace ovx::vhost
