/* The vhost-user codec over a socket pair: message boundaries, payload
 * limits, descriptor slots, and a peer that splits or stalls a message. */
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "ovx_vhost_msg.h"
#include "vhost_frontend.h"

using namespace ovx::vhost;
using vhost_test::open_fd_count;

namespace {

struct Pair {
	int a, b;
	Pair()
	{
		int sv[2];
		EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
		a = sv[0];
		b = sv[1];
	}
	~Pair()
	{
		close(a);
		close(b);
	}
};

vhost_msg hdr(uint32_t req, uint32_t size)
{
	vhost_msg m = {};
	m.request = req;
	m.flags = VHOST_USER_VERSION;
	m.size = size;
	return m;
}

TEST(VhostMsg, PayloadSizesAndDescriptorSlots)
{
	struct Case {
		uint32_t size;
		int nfds;
		int want;
	} cases[] = {
		{0, 0, 1},
		{8, 1, 1},
		{264, 3, 1},
		{265, 0, -EMSGSIZE},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.size);
		Pair p;
		int before = open_fd_count();
		vhost_msg m = hdr(VHOST_USER_SET_MEM_TABLE, c.size);
		for (unsigned i = 0; i < sizeof(m.payload); i++)
			m.payload.bytes[i] = uint8_t(i);
		std::vector<int> fds;
		for (int i = 0; i < c.nfds; i++)
			fds.push_back(eventfd(0, EFD_CLOEXEC));
		/* A 265-byte payload is written raw: the codec never sends one. */
		if (c.size > VHOST_USER_PAYLOAD_MAX) {
			ASSERT_EQ(write(p.a, &m, VHOST_USER_HDR_SIZE), ssize_t(VHOST_USER_HDR_SIZE));
		} else {
			ASSERT_EQ(vhost_msg_send(p.a, &m, fds.data(), c.nfds), 0);
		}
		for (int fd : fds)
			close(fd);
		vhost_msg r;
		memset(&r, 0xff, sizeof(r));
		ASSERT_EQ(vhost_msg_recv(p.b, &r, 100), c.want);
		if (c.want == 1) {
			EXPECT_EQ(r.size, c.size);
			EXPECT_EQ(memcmp(r.payload.bytes, m.payload.bytes, c.size), 0);
			EXPECT_EQ(vhost_msg_fd_count(&r), unsigned(c.nfds));
			for (int i = c.nfds; i < int(VHOST_MAX_FDS); i++)
				EXPECT_EQ(r.fds[i], -1);
		}
		vhost_msg_close_fds(&r);
		EXPECT_EQ(open_fd_count(), before);
		/* Nothing of the message is left on the stream. */
		char c1;
		if (c.want == 1) {
			EXPECT_LT(recv(p.b, &c1, 1, MSG_DONTWAIT), 0);
		}
	}
}

TEST(VhostMsg, SplitStreamIsReadWhole)
{
	Pair p;
	vhost_msg m = hdr(VHOST_USER_SET_VRING_ADDR, sizeof(vhost_msg_vring_addr));
	m.payload.addr = {3, 0, 0x1000, 0x3000, 0x2000, 0};
	char wire[VHOST_USER_HDR_SIZE + sizeof(vhost_msg_vring_addr)];
	memcpy(wire, &m, VHOST_USER_HDR_SIZE);
	memcpy(wire + VHOST_USER_HDR_SIZE, &m.payload, sizeof(vhost_msg_vring_addr));
	std::thread writer([&] {
		/* Parts of 5 bytes, with the descriptor on a middle part. */
		int efd = eventfd(0, EFD_CLOEXEC);
		for (size_t off = 0; off < sizeof(wire); off += 5) {
			size_t n = std::min<size_t>(5, sizeof(wire) - off);
			EXPECT_EQ(send_fd_message(p.a, wire + off, int(n), off == 10 ? &efd : nullptr, off == 10), int(n));
			usleep(2000);
		}
		close(efd);
	});
	vhost_msg r;
	/* The whole message within the bound: generous, for a writer that a
	 * loaded machine deschedules between its parts. */
	EXPECT_EQ(vhost_msg_recv(p.b, &r, 10000), 1);
	writer.join();
	EXPECT_EQ(r.payload.addr.index, 3u);
	EXPECT_EQ(r.payload.addr.avail_user_addr, 0x2000u);
	EXPECT_EQ(vhost_msg_fd_count(&r), 1u);
	vhost_msg_close_fds(&r);
}

TEST(VhostMsg, StalledOrClosedPeer)
{
	{
		/* Header promising a payload that never comes: bounded wait. */
		Pair p;
		vhost_msg m = hdr(VHOST_USER_SET_FEATURES, 8);
		ASSERT_EQ(write(p.a, &m, VHOST_USER_HDR_SIZE), ssize_t(VHOST_USER_HDR_SIZE));
		vhost_msg r;
		EXPECT_EQ(vhost_msg_recv(p.b, &r, 50), -ETIMEDOUT);
	}
	{
		/* Peer closes inside the header, and before any byte. */
		Pair p;
		ASSERT_EQ(write(p.a, "abc", 3), 3);
		shutdown(p.a, SHUT_WR);
		vhost_msg r;
		EXPECT_EQ(vhost_msg_recv(p.b, &r, 50), -ECONNRESET);
		Pair q;
		shutdown(q.a, SHUT_WR);
		EXPECT_EQ(vhost_msg_recv(q.b, &r, 50), 0);
	}
}

TEST(VhostMsg, DescriptorsBeyondEightAreClosed)
{
	Pair p;
	int before = open_fd_count();
	int fds[12];
	for (int &fd : fds)
		fd = eventfd(0, EFD_CLOEXEC);
	/* Sent as two parts of one header: 6 + 6 descriptors. */
	vhost_msg m = hdr(VHOST_USER_SET_OWNER, 0);
	ASSERT_EQ(send_fd_message(p.a, reinterpret_cast<char *>(&m), 6, fds, 6), 6);
	ASSERT_EQ(send_fd_message(p.a, reinterpret_cast<char *>(&m) + 6, 6, fds + 6, 6), 6);
	for (int fd : fds)
		close(fd);
	vhost_msg r;
	ASSERT_EQ(vhost_msg_recv(p.b, &r, 100), 1);
	EXPECT_EQ(vhost_msg_fd_count(&r), VHOST_MAX_FDS);
	vhost_msg_close_fds(&r);
	EXPECT_EQ(open_fd_count(), before);
}

TEST(VhostMsg, SendToAPeerThatDoesNotReadGivesUp)
{
	Pair p;
	int sz = 4096;
	setsockopt(p.a, SOL_SOCKET, SO_SNDBUF, &sz, sizeof(sz));
	vhost_msg m = hdr(VHOST_USER_SET_MEM_TABLE, VHOST_USER_PAYLOAD_MAX);
	int r = 0;
	for (int i = 0; i < 10000 && r == 0; i++)
		r = vhost_msg_send(p.a, &m, nullptr, 0, 0);
	EXPECT_EQ(r, -EAGAIN);
	EXPECT_EQ(vhost_msg_send(p.a, &m, nullptr, 0, 20), -ETIMEDOUT);
}

} // namespace
