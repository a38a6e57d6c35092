/*
 * Answers to the tap port's netlink requests, as a kernel (or anything
 * that reaches the socket) may send them: a discipline dump whose
 * datagrams come from the input is read and acted on without reading past
 * a datagram, and every answer ends the exchange. The first byte splits
 * the input into two datagrams; deletions the dump asks for are answered
 * with an acknowledgement.
 */
#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "../tap_netlink.h"
#include "ovx_nl_transport.h"

namespace {

struct feed {
	std::vector<std::vector<uint8_t>> dgrams;
	size_t next = 0;
	std::vector<int> fds;
	int deletions = 0;
} f;

int t_open(void *)
{
	int fd = eventfd(0, EFD_CLOEXEC);
	if (fd < 0)
		return -errno;
	f.fds.push_back(fd);
	return fd;
}
int t_owns(void *, int fd)
{
	return std::find(f.fds.begin(), f.fds.end(), fd) != f.fds.end();
}
ssize_t t_send(void *, int fd, const void *, size_t len)
{
	if (fd != f.fds.front())
		f.deletions++;
	return ssize_t(len);
}
ssize_t t_recv(void *, int fd, void *buf, size_t len)
{
	if (fd != f.fds.front()) {
		/* A deletion's own socket: acknowledge it. */
		struct {
			nlmsghdr h;
			nlmsgerr e;
		} ack{};
		ack.h.nlmsg_len = sizeof(ack);
		ack.h.nlmsg_type = NLMSG_ERROR;
		size_t n = std::min(len, sizeof(ack));
		memcpy(buf, &ack, n);
		return ssize_t(n);
	}
	if (f.next >= f.dgrams.size())
		return -EAGAIN;
	const std::vector<uint8_t> &d = f.dgrams[f.next++];
	size_t n = std::min(len, d.size());
	if (n != 0)
		memcpy(buf, d.data(), n);
	return ssize_t(n);
}
int t_close(void *, int fd)
{
	f.fds.erase(std::find(f.fds.begin(), f.fds.end(), fd));
	return close(fd) == 0 ? 0 : -errno;
}
const ovx_nl_transport feed_transport = {"fuzz", t_open, t_owns, t_send, t_recv, t_close};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1 || size > 65536)
		return 0;
	size_t split = std::min(size - 1, size_t(data[0]) * 16);
	f = feed{};
	/* The two datagrams the dump socket answers with, in order. */
	f.dgrams.emplace_back(data + 1, data + 1 + split);
	f.dgrams.emplace_back(data + 1 + split, data + size);
	ovx_nl_transport_set(&feed_transport, nullptr);
	int fd = nl_init(0);
	if (fd >= 0) {
		(void)qdisc_flush(fd, 7);
		nl_final(fd);
	}
	ovx_nl_transport_set(nullptr, nullptr);
	return 0;
}
