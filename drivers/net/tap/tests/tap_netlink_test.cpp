/* The tap port's netlink layer: attribute building, nesting, the room check
 * and the parsing of answers, fed through the request transport seam. */
#include <gtest/gtest.h>

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "../tap_netlink.h"
#include "ovx_nl_transport.h"

namespace {

/* A stand-in kernel that answers with canned datagrams, in order. */
struct canned {
	// One queue serves all sockets: c_recv ignores the descriptor, so answers must be pushed in
	// the order in which the code under test will read them.
	std::deque<std::vector<uint8_t>> answers;
	std::vector<std::vector<uint8_t>> requests;
	// Descriptors currently open, which lets a test notice a socket that was left open.
	std::vector<int> fds;
};
canned *cur;

int c_open(void *)
{
	// An eventfd supplies a real descriptor number that can be closed, without any netlink socket
	// behind it.
	int fd = eventfd(0, EFD_CLOEXEC);
	if (fd < 0)
		return -errno;
	cur->fds.push_back(fd);
	return fd;
}
int c_owns(void *, int fd)
{
	return std::find(cur->fds.begin(), cur->fds.end(), fd) != cur->fds.end() ? 1 : 0;
}
ssize_t c_send(void *, int, const void *buf, size_t len)
{
	auto *p = static_cast<const uint8_t *>(buf);
	cur->requests.emplace_back(p, p + len);
	return ssize_t(len);
}
ssize_t c_recv(void *, int, void *buf, size_t len)
{
	// An empty queue fails at once instead of blocking, so a test that reads too often fails and
	// does not hang.
	if (cur->answers.empty())
		return -EAGAIN;
	std::vector<uint8_t> d = cur->answers.front();
	cur->answers.pop_front();
	size_t n = std::min(len, d.size());
	memcpy(buf, d.data(), n);
	return ssize_t(n);
}
int c_close(void *, int fd)
{
	cur->fds.erase(std::find(cur->fds.begin(), cur->fds.end(), fd));
	return close(fd) == 0 ? 0 : -errno;
}
const ovx_nl_transport canned_transport = {"canned", c_open, c_owns, c_send, c_recv, c_close};

/* Appends one netlink message (header + payload) to a datagram. */
void put_msg(std::vector<uint8_t> &dg, uint16_t type, uint16_t flags, const void *payload, size_t n,
	     uint32_t claimed_len = 0)
{
	nlmsghdr h{};
	// A nonzero claimed_len puts a false length in the header, while the datagram still grows by
	// the true size.
	h.nlmsg_len = claimed_len != 0 ? claimed_len : uint32_t(NLMSG_LENGTH(n));
	h.nlmsg_type = type;
	h.nlmsg_flags = flags;
	size_t at = dg.size();
	// Messages start on 4-byte boundaries, so the datagram grows by the aligned length; resize
	// fills the padding with zeros.
	dg.resize(at + NLMSG_ALIGN(NLMSG_LENGTH(n)));
	memcpy(&dg[at], &h, sizeof(h));
	if (n != 0)
		memcpy(&dg[at + NLMSG_HDRLEN], payload, n);
}

std::vector<uint8_t> ack(int code)
{
	// Netlink acknowledges with an error message whose code is 0; failures carry a negative errno.
	nlmsgerr e{};
	e.error = code;
	std::vector<uint8_t> dg;
	put_msg(dg, NLMSG_ERROR, 0, &e, sizeof(e));
	return dg;
}

class NlTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// cur and the transport must be in place before nl_init, since opening the socket already
		// calls c_open.
		cur = &k;
		ASSERT_EQ(ovx_nl_transport_set(&canned_transport, nullptr), 0);
		fd = nl_init(0);
		ASSERT_GE(fd, 0);
	}
	void TearDown() override
	{
		// The reverse order of SetUp: closing the socket still goes through c_close, which needs
		// both the transport and cur.
		if (fd >= 0)
			nl_final(fd);
		ovx_nl_transport_set(nullptr, nullptr);
		cur = nullptr;
	}
	canned k;
	int fd = -1;
};

int count_cb(nlmsghdr *, void *arg)
{
	return ++*static_cast<int *>(arg);
}

TEST_F(NlTest, AcknowledgementsAndErrors)
{
	k.answers.push_back(ack(0));
	EXPECT_EQ(nl_recv_ack(fd), 0);
	k.answers.push_back(ack(-EEXIST));
	errno = 0;
	EXPECT_EQ(nl_recv_ack(fd), -1);
	EXPECT_EQ(errno, EEXIST);
	/* Nothing pending: the failure of the receive is reported. */
	EXPECT_EQ(nl_recv_ack(fd), -1);
}

TEST_F(NlTest, ErrorCodesOutsideTheKernelsRangeAreMalformed)
{
	constexpr int LARGEST = 4095; /* the largest error number the kernel has */
	// Codes from -1 to -4095 become errno, and whatever lies outside is EBADMSG. INT_MIN matters
	// because negating it overflows an int.
	const struct {
		int code;
		int err; /* errno after the failure */
	} cases[] = {
		{-1, EPERM},
		{-LARGEST, LARGEST},
		{-LARGEST - 1, EBADMSG},
		{INT_MIN, EBADMSG},
		{1, EBADMSG},
		{INT_MAX, EBADMSG},
	};
	for (const auto &c : cases) {
		k.answers.push_back(ack(c.code));
		errno = 0;
		EXPECT_EQ(nl_recv_ack(fd), -1) << c.code;
		EXPECT_EQ(errno, c.err) << c.code;
	}
}

TEST_F(NlTest, MultiPartDumpIsReadUntilDone)
{
	tcmsg t{};
	// Three messages over two datagrams, with the end marker only in the second: the reader has to
	// go on after the first datagram and must not pass the marker to the callback.
	std::vector<uint8_t> a, b;
	put_msg(a, RTM_NEWQDISC, NLM_F_MULTI, &t, sizeof(t));
	put_msg(a, RTM_NEWQDISC, NLM_F_MULTI, &t, sizeof(t));
	put_msg(b, RTM_NEWQDISC, NLM_F_MULTI, &t, sizeof(t));
	put_msg(b, NLMSG_DONE, NLM_F_MULTI, nullptr, 0);
	k.answers.push_back(a);
	k.answers.push_back(b);
	int seen = 0;
	EXPECT_EQ(nl_recv(fd, count_cb, &seen), 0);
	EXPECT_EQ(seen, 3);
	EXPECT_TRUE(k.answers.empty());
}

TEST_F(NlTest, MessageClaimingMoreThanReceivedIsNotParsed)
{
	tcmsg t{};
	std::vector<uint8_t> dg;
	put_msg(dg, RTM_NEWQDISC, 0, &t, sizeof(t));
	// Both messages take 36 bytes, so the datagram holds 72 while the second header claims 4096.
	// Only the first may reach the callback.
	put_msg(dg, RTM_NEWQDISC, 0, &t, sizeof(t), 4096); /* claims more than the datagram */
	k.answers.push_back(dg);
	int seen = 0;
	EXPECT_EQ(nl_recv(fd, count_cb, &seen), 1);
	EXPECT_EQ(seen, 1);
}

TEST_F(NlTest, QdiscRequestsAndExistingDisciplineCountsAsSuccess)
{
	// One answer for each of the three calls below: created, already there, and refused. The first
	// two must both count as success.
	k.answers.push_back(ack(0));
	k.answers.push_back(ack(-EEXIST));
	k.answers.push_back(ack(-EOPNOTSUPP));
	EXPECT_EQ(qdisc_create_multiq(fd, 70000), 0);
	EXPECT_EQ(qdisc_create_multiq(fd, 70000), 0);
	EXPECT_EQ(qdisc_create_ingress(fd, 7), -1);
	EXPECT_EQ(errno, EOPNOTSUPP);
	ASSERT_EQ(k.requests.size(), 3u);

	const auto &mq = k.requests[0];
	// 16 bytes of netlink header, 20 of tcmsg, 12 for the kind (4 + 7, padded) and 8 for the
	// options make 56.
	ASSERT_EQ(mq.size(), 56u);
	nlmsghdr h;
	tcmsg t;
	memcpy(&h, mq.data(), sizeof(h));
	memcpy(&t, mq.data() + NLMSG_HDRLEN, sizeof(t));
	EXPECT_EQ(h.nlmsg_len, 56u);
	EXPECT_EQ(h.nlmsg_type, RTM_NEWQDISC);
	// NLM_F_REQUEST 0x1, NLM_F_ACK 0x4, NLM_F_EXCL 0x200 and NLM_F_CREATE 0x400.
	EXPECT_EQ(h.nlmsg_flags, 0x605);
	EXPECT_EQ(t.tcm_ifindex, 70000); /* not cut to 16 bits */
	EXPECT_EQ(t.tcm_handle, 0x00010000u);
	EXPECT_EQ(t.tcm_parent, 0xFFFFFFFFu);
	// The first attribute starts at byte 36 and its value 4 bytes later; comparing 7 bytes
	// includes the terminating zero.
	EXPECT_EQ(memcmp(mq.data() + 36 + 4, "multiq", 7), 0);

	const auto &ing = k.requests[2];
	// The ingress request carries no options: 36 bytes of headers plus 4 + 8 for the kind.
	ASSERT_EQ(ing.size(), 48u);
	memcpy(&t, ing.data() + NLMSG_HDRLEN, sizeof(t));
	EXPECT_EQ(t.tcm_handle, 0xFFFF0000u);
	EXPECT_EQ(t.tcm_parent, 0xFFFFFFF1u);
}

TEST_F(NlTest, FlushDeletesOnlyTheInterfacesOwnDisciplines)
{
	std::vector<uint8_t> dump;
	tcmsg mine{}, other{};
	mine.tcm_ifindex = 5;
	mine.tcm_handle = 0xFFFF0000u;
	mine.tcm_parent = 0xFFFFFFF1u;
	other.tcm_ifindex = 6;
	// The foreign discipline comes first, so the flush has to skip it and still go on to the next
	// message.
	put_msg(dump, RTM_NEWQDISC, NLM_F_MULTI, &other, sizeof(other));
	put_msg(dump, RTM_NEWQDISC, NLM_F_MULTI, &mine, sizeof(mine));
	put_msg(dump, NLMSG_DONE, NLM_F_MULTI, nullptr, 0);
	k.answers.push_back(dump);
	k.answers.push_back(ack(0)); /* the deletion, on a socket of its own */
	EXPECT_EQ(qdisc_flush(fd, 5), 0);
	EXPECT_EQ(k.fds.size(), 1u); /* the deletion's own socket is closed again */
	// Request 0 is the dump and request 1 the single deletion; a third would mean that interface 6
	// was touched as well.
	ASSERT_EQ(k.requests.size(), 2u);
	nlmsghdr h;
	tcmsg t;
	memcpy(&h, k.requests[1].data(), sizeof(h));
	memcpy(&t, k.requests[1].data() + NLMSG_HDRLEN, sizeof(t));
	EXPECT_EQ(h.nlmsg_type, RTM_DELQDISC);
	EXPECT_EQ(t.tcm_ifindex, 5);
	EXPECT_EQ(t.tcm_handle, 0xFFFF0000u);
	EXPECT_EQ(t.tcm_parent, 0xFFFFFFF1u);
}

TEST(NlMsg, NestedAttributesGetTheirLengths)
{
	tap_nl_msg m;
	tc_init_msg(&m, 3, RTM_NEWTFILTER, 0);
	EXPECT_EQ(m.nh.nlmsg_len, 36u);
	EXPECT_EQ(m.nh.nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK);
	// Each start appends a bare 4-byte attribute header, so the three nested ones sit at offsets
	// 0, 4 and 8 of the buffer and the first value attribute at 12.
	ASSERT_EQ(nlattr_nested_start(&m, 2), 0);
	ASSERT_EQ(nlattr_nested_start(&m, 3), 0);
	ASSERT_EQ(nlattr_nested_start(&m, 1), 0);
	ASSERT_EQ(nlattr_add8(&m.nh, 9, 17), 0); /* 5 bytes, padded to 8 */
	nlattr_nested_finish(&m);
	// Added after the innermost level was closed, so these 8 bytes count towards the two outer
	// lengths but not the inner one.
	ASSERT_EQ(nlattr_add16(&m.nh, 21, 0x3500), 0);
	nlattr_nested_finish(&m);
	nlattr_nested_finish(&m);
	EXPECT_EQ(m.nested_tail, nullptr);
	EXPECT_EQ(m.nh.nlmsg_len, 36u + 4 + 4 + 4 + 8 + 8);
	auto *outer = reinterpret_cast<nlattr *>(m.buf);
	auto *mid = reinterpret_cast<nlattr *>(m.buf + 4);
	auto *inner = reinterpret_cast<nlattr *>(m.buf + 8);
	// From the inside out: 4 + 8 = 12, then 4 + 12 + 8 = 24, then 4 + 24 = 28. An attribute's own
	// length leaves out its padding, hence 5 below, but a parent counts it.
	EXPECT_EQ(outer->nla_len, 28);
	EXPECT_EQ(mid->nla_len, 24);
	EXPECT_EQ(inner->nla_len, 12);
	auto *u8 = reinterpret_cast<nlattr *>(m.buf + 12);
	EXPECT_EQ(u8->nla_len, 5);
	EXPECT_EQ(uint8_t(m.buf[16]), 17);
	EXPECT_EQ(m.buf[17], 0); /* padding is zero */
}

TEST(NlMsg, AppendBeyondTheBufferFailsAndTheRequestIsNeverSent)
{
	tap_nl_msg m;
	tc_init_msg(&m, 3, RTM_NEWTFILTER, 0);
	uint8_t blob[100] = {};
	int ok = 0;
	while (nlattr_add(&m.nh, 1, sizeof(blob), blob) == 0)
		ok++;
	EXPECT_EQ(ok, 4); /* 4 × 104 bytes fit in 512, a fifth does not */
	EXPECT_EQ(errno, ENOBUFS);
	EXPECT_LE(m.nh.nlmsg_len, 36u + 512);
	/* A small one still fits, but the request stays marked. */
	EXPECT_EQ(nlattr_add32(&m.nh, 2, 1), 0);
	// The mark outlasts a later append that succeeds. Otherwise a request with an attribute
	// missing from its middle could be sent as if it were whole.
	EXPECT_NE(m.overflow, 0u);

	canned k;
	cur = &k;
	ASSERT_EQ(ovx_nl_transport_set(&canned_transport, nullptr), 0);
	int fd = nl_init(0);
	ASSERT_GE(fd, 0);
	// The refusal has to come before the transport is called, which the empty request list shows.
	EXPECT_EQ(nl_send(fd, &m.nh), -1);
	EXPECT_EQ(errno, EMSGSIZE);
	EXPECT_TRUE(k.requests.empty());
	nl_final(fd);
	ovx_nl_transport_set(nullptr, nullptr);
	// k is local to this test, so the global pointer must not outlive it.
	cur = nullptr;
}

} // namespace
