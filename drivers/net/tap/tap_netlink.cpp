/*
 * Netlink sockets and messages of the tap port. Request sockets go through
 * the runtime's netlink request transport (ovx_nl_transport.h).
 */
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "ovx_log.h"
#include "tap_netlink.h"
#include "ovx_nl_transport.h"

// Builds traffic-control requests in a fixed buffer, sends them and reads the answers, over a
// kernel netlink socket or the request transport. A request starts in tc_init_msg, grows through
// the nlattr functions and leaves through nl_send; nl_recv or nl_recv_ack then collects its
// answer. An append that does not fit leaves a mark in the message, which nl_send reads. Sending,
// receiving and closing each ask the transport whether it owns the descriptor, so callers handle
// both kinds of socket alike.
static_assert(offsetof(tap_nl_msg, nh) == 0, "the netlink header starts the message");
static_assert(offsetof(tap_nl_msg, t) == 16, "the traffic-control header follows it");
static_assert(offsetof(tap_nl_msg, buf) == 36, "attributes follow the two headers");

namespace {

/* The transport that answers request sockets instead of the kernel, or
 * null; set before ports exist, so one read per call is enough. */
struct stand_in {
	const ovx_nl_transport *t;
	void *ctx;
};

stand_in transport_in_use()
{
	stand_in s;
	s.t = ovx_nl_transport_get(&s.ctx);
	return s;
}

bool model_fd(const stand_in &s, int fd)
{
	return s.t != nullptr && s.t->owns_fd(s.ctx, fd) == 1;
}

/* The largest error number an answer may carry. */
constexpr int MAX_ERRNO = 4095;

/* A kernel that never answers must not hang the control thread. */
constexpr int REQUEST_TIMEOUT_S = 5;

int kernel_socket(uint32_t groups)
{
	int type = SOCK_RAW | SOCK_CLOEXEC;
	/* The interrupt thread reads link events: it must never block. */
	if (groups != 0)
		type |= SOCK_NONBLOCK;
	int fd = socket(AF_NETLINK, type, NETLINK_ROUTE);
	if (fd < 0) {
		OVX_LOG(ERR, PMD, "Unable to create a netlink socket\n");
		return -1;
	}
	int sndbuf = TAP_NL_BUFSIZE;
	int rcvbuf = TAP_NL_BUFSIZE;
	if (setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(int))) {
		OVX_LOG(ERR, PMD, "Unable to set socket buffer send size\n");
		close(fd);
		return -1;
	}
	if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(int))) {
		OVX_LOG(ERR, PMD, "Unable to set socket buffer receive size\n");
		close(fd);
		return -1;
	}
	// Only request sockets block, so only they need the limit: a receive that waits five seconds
	// fails with EAGAIN.
	if (groups == 0) {
		struct timeval tv = {REQUEST_TIMEOUT_S, 0};
		(void)setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
	}
	// The zeroed nl_pid lets the kernel choose an id for the socket, so several can be open in one
	// process.
	struct sockaddr_nl local;
	memset(&local, 0, sizeof(local));
	local.nl_family = AF_NETLINK;
	local.nl_groups = groups;
	if (bind(fd, reinterpret_cast<struct sockaddr *>(&local), sizeof(local)) < 0) {
		OVX_LOG(ERR, PMD, "Unable to bind to the netlink socket\n");
		close(fd);
		return -1;
	}
	return fd;
}

/* One datagram of answers; its length, or -1 (errno set). Only datagrams
 * from the kernel (sender id 0) are taken: any process may write to a
 * netlink socket whose id it knows, and its messages are dropped. */
ssize_t recv_datagram(int fd, char *buf, size_t len)
{
	stand_in si = transport_in_use();
	if (model_fd(si, fd)) {
		// The transport reports failure as a negative errno; it is turned into the -1 and errno
		// form that recvmsg uses.
		ssize_t r = si.t->recv(si.ctx, fd, buf, len);
		if (r < 0) {
			errno = int(-r);
			return -1;
		}
		return r;
	}
	for (;;) {
		struct sockaddr_nl sa;
		struct iovec iov = {buf, len};
		struct msghdr msg;
		memset(&msg, 0, sizeof(msg));
		msg.msg_name = &sa;
		msg.msg_namelen = sizeof(sa);
		msg.msg_iov = &iov;
		msg.msg_iovlen = 1;
		ssize_t r = recvmsg(fd, &msg, 0);
		if (r < 0)
			return -1;
		if (msg.msg_namelen >= sizeof(sa) && sa.nl_family == AF_NETLINK && sa.nl_pid == 0)
			return r;
	}
}

} // namespace

// Link-event sockets (groups not 0) come from the kernel even when a transport is set.
int nl_init(uint32_t groups)
{
	stand_in si = transport_in_use();
	if (groups == 0 && si.t != nullptr) {
		int fd = si.t->open(si.ctx);
		if (fd < 0) {
			errno = -fd;
			OVX_LOG(ERR, PMD, "Unable to create a netlink socket\n");
			return -1;
		}
		return fd;
	}
	return kernel_socket(groups);
}

int nl_final(int nlsk_fd)
{
	int r;
	stand_in si = transport_in_use();
	if (model_fd(si, nlsk_fd)) {
		r = si.t->close(si.ctx, nlsk_fd);
		if (r < 0)
			errno = -r;
	} else {
		r = close(nlsk_fd);
	}
	if (r != 0) {
		OVX_LOG(ERR, PMD, "Failed to close netlink socket: %s (%d)\n",
			strerror(errno), errno);
		return -1;
	}
	return 0;
}

// nh must be the header inside a tap_nl_msg, because the cast reaches the overflow mark behind the
// attribute buffer. Accepted lengths run from 16 to 548 bytes (36 of headers plus 512 of
// attributes).
int nl_send(int nlsk_fd, struct nlmsghdr *nh)
{
	/* A request whose attributes did not all fit would reach the kernel
	 * with a different meaning: never send it. */
	const tap_nl_msg *m = reinterpret_cast<const tap_nl_msg *>(nh);
	if (m->overflow != 0 || nh->nlmsg_len > offsetof(tap_nl_msg, buf) + TAP_NL_ATTR_BUF ||
	    nh->nlmsg_len < NLMSG_HDRLEN) {
		errno = EMSGSIZE;
		OVX_LOG(ERR, PMD, "Failed to send netlink message: %s (%d)\n",
			strerror(errno), errno);
		return -1;
	}
	nh->nlmsg_pid = 0;
	(void)lrand48();
	nh->nlmsg_seq = uint32_t(lrand48());

	ssize_t sent;
	stand_in si = transport_in_use();
	if (model_fd(si, nlsk_fd)) {
		sent = si.t->send(si.ctx, nlsk_fd, nh, nh->nlmsg_len);
		if (sent < 0) {
			errno = int(-sent);
			sent = -1;
		}
	} else {
		struct sockaddr_nl sa;
		// A zero nl_pid in the destination addresses the kernel.
		memset(&sa, 0, sizeof(sa));
		sa.nl_family = AF_NETLINK;
		struct iovec iov = {nh, nh->nlmsg_len};
		struct msghdr msg;
		memset(&msg, 0, sizeof(msg));
		msg.msg_name = &sa;
		msg.msg_namelen = sizeof(sa);
		msg.msg_iov = &iov;
		msg.msg_iovlen = 1;
		sent = sendmsg(nlsk_fd, &msg, 0);
	}
	if (sent < 0) {
		OVX_LOG(ERR, PMD, "Failed to send netlink message: %s (%d)\n",
			strerror(errno), errno);
		return -1;
	}
	return int(sent);
}

// Reads datagrams until an acknowledgement, an error, the end of a dump, or a datagram with no
// multipart message. A callback result does not stop the loop; a later one replaces it.
int nl_recv(int nlsk_fd, tap_nl_cb cb, void *arg)
{
	/* 32 KiB is too much for the interrupt thread's stack budget. */
	char *buf = static_cast<char *>(malloc(TAP_NL_BUFSIZE));
	if (buf == nullptr) {
		errno = ENOMEM;
		return -1;
	}
	int ret = 0;
	bool multipart;
	do {
		// Cleared for each datagram, so another is awaited only if this one held part of an
		// unfinished dump.
		multipart = false;
		ssize_t len = recv_datagram(nlsk_fd, buf, TAP_NL_BUFSIZE);
		if (len < 0) {
			ret = -1;
			break;
		}
		size_t left = size_t(len);
		char *p = buf;
		while (left >= sizeof(struct nlmsghdr)) {
			auto *nh = reinterpret_cast<struct nlmsghdr *>(p);
			// Must precede any use of the length: a length of 0 would make the step below 0 and
			// loop forever, and one above left would read past the received bytes.
			if (nh->nlmsg_len < sizeof(struct nlmsghdr) || nh->nlmsg_len > left)
				break;
			if (nh->nlmsg_type == NLMSG_ERROR) {
				// Code 0 is an acknowledgement, otherwise it is a negated error number: -17
				// returns -1 with errno 17 (EEXIST).
				int code = 0;
				if (nh->nlmsg_len >= NLMSG_LENGTH(sizeof(int)))
					memcpy(&code, NLMSG_DATA(nh), sizeof(code));
				else
					code = -EBADMSG; /* an error answer without its code */
				// The code is already copied out, and freeing before errno is set keeps free from
				// disturbing it.
				free(buf);
				if (code == 0)
					return 0;
				/* The kernel's error numbers are 1..4095; anything else
				 * is not an answer it gives (and -INT_MIN has no value). */
				errno = code < 0 && code >= -MAX_ERRNO ? -code : EBADMSG;
				return -1;
			}
			if (nh->nlmsg_flags & NLM_F_MULTI) {
				if (nh->nlmsg_type == NLMSG_DONE) {
					free(buf);
					return 0;
				}
				multipart = true;
			}
			if (cb != nullptr)
				ret = cb(nh, arg);
			// Messages start on 4-byte boundaries, so a length of 37 steps 40. The last one may
			// lack its padding; stopping when step reaches left keeps the unsigned subtraction
			// from wrapping.
			size_t step = NLMSG_ALIGN(nh->nlmsg_len);
			if (step >= left)
				break;
			p += step;
			left -= step;
		}
	} while (multipart);
	free(buf);
	return ret;
}

int nl_recv_ack(int nlsk_fd)
{
	return nl_recv(nlsk_fd, nullptr, nullptr);
}

// Example: with nlmsg_len 36 and 2 bytes of data, the attribute starts at 36, nla_len is 6, 2 zero
// bytes pad it, and nlmsg_len becomes 44. On failure nlmsg_len stays as it was.
int nlattr_add(struct nlmsghdr *nh, unsigned short type, unsigned int data_len, const void *data)
{
	auto *msg = reinterpret_cast<tap_nl_msg *>(nh);
	const size_t cap = offsetof(tap_nl_msg, buf) + TAP_NL_ATTR_BUF;
	size_t start = NLMSG_ALIGN(nh->nlmsg_len);
	size_t alen = NLA_HDRLEN + size_t(data_len);
	// nla_len has 16 bits, hence the 0xFFFF limit. Testing start against cap first keeps cap -
	// start from wrapping.
	if (alen > 0xFFFF || start > cap || NLA_ALIGN(alen) > cap - start) {
		msg->overflow = 1;
		errno = ENOBUFS;
		return -1;
	}
	auto *nla = reinterpret_cast<struct nlattr *>(reinterpret_cast<char *>(nh) + start);
	nla->nla_type = type;
	nla->nla_len = uint16_t(alen);
	if (data_len != 0)
		memcpy(reinterpret_cast<char *>(nla) + NLA_HDRLEN, data, data_len);
	// tc_init_msg does not clear the attribute buffer, so without this stale memory would be sent
	// as padding.
	size_t pad = NLA_ALIGN(alen) - alen;
	if (pad != 0)
		memset(reinterpret_cast<char *>(nla) + alen, 0, pad);
	nh->nlmsg_len = uint32_t(start + NLA_ALIGN(alen));
	return 0;
}

int nlattr_add8(struct nlmsghdr *nh, unsigned short type, uint8_t data)
{
	return nlattr_add(nh, type, sizeof(data), &data);
}

// The value is copied in the byte order it has in memory; a caller whose attribute needs network
// order converts it first.
int nlattr_add16(struct nlmsghdr *nh, unsigned short type, uint16_t data)
{
	return nlattr_add(nh, type, sizeof(data), &data);
}

int nlattr_add32(struct nlmsghdr *nh, unsigned short type, uint32_t data)
{
	return nlattr_add(nh, type, sizeof(data), &data);
}

// Appends a bare attribute header and pushes it on the nesting stack; nlattr_nested_finish fills
// in the real length. The stack points into the message, so the message must not move while a nest
// is open.
int nlattr_nested_start(struct tap_nl_msg *msg, uint16_t type)
{
	auto *tail = static_cast<tap_nl_nest *>(calloc(1, sizeof(tap_nl_nest)));
	if (tail == nullptr) {
		OVX_LOG(ERR, PMD,
			"Couldn't allocate memory for nested netlink attribute\n");
		return -1;
	}
	// Taken before the append, which moves nlmsg_len past the new header.
	size_t start = NLMSG_ALIGN(msg->nh.nlmsg_len);
	if (nlattr_add(&msg->nh, type, 0, nullptr) != 0) {
		free(tail);
		return -1;
	}
	tail->nla = reinterpret_cast<struct nlattr *>(reinterpret_cast<char *>(msg) + start);
	tail->prev = msg->nested_tail;
	msg->nested_tail = tail;
	return 0;
}

// Closes the innermost open nest. Example: a nest opened at 36 that holds one 32-bit attribute
// ends at 48, so its nla_len becomes 12.
void nlattr_nested_finish(struct tap_nl_msg *msg)
{
	tap_nl_nest *tail = msg->nested_tail;
	if (tail == nullptr)
		return;
	char *end = reinterpret_cast<char *>(msg) + NLMSG_ALIGN(msg->nh.nlmsg_len);
	tail->nla->nla_len = uint16_t(end - reinterpret_cast<char *>(tail->nla));
	msg->nested_tail = tail->prev;
	free(tail);
}

void tc_init_msg(struct tap_nl_msg *msg, unsigned int ifindex, uint16_t type, uint16_t flags)
{
	struct nlmsghdr *n = &msg->nh;
	n->nlmsg_len = NLMSG_LENGTH(sizeof(struct tcmsg));
	n->nlmsg_type = type;
	// Nonzero flags replace the default entirely, so such a caller must include NLM_F_REQUEST, and
	// NLM_F_ACK if it waits for an acknowledgement.
	n->nlmsg_flags = flags != 0 ? flags : (NLM_F_REQUEST | NLM_F_ACK);
	n->nlmsg_seq = 0;
	n->nlmsg_pid = 0;
	memset(&msg->t, 0, sizeof(msg->t));
	msg->t.tcm_family = AF_UNSPEC;
	msg->t.tcm_ifindex = int(ifindex);
	// The message may be heap memory that was never zeroed, so both fields need a value before the
	// first append. Nests still open from an earlier use would be leaked here.
	msg->nested_tail = nullptr;
	msg->overflow = 0;
}
