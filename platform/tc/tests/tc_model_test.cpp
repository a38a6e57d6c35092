// The stand-in's own parsing and answers, on raw requests.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <linux/netlink.h>
#include <linux/pkt_sched.h>
#include <linux/rtnetlink.h>

#include <vector>

#include "ovx_nl_transport.h"
#include "tc_model.h"

namespace {

/* A request builder independent of the driver's. */
struct Req {
	std::vector<uint8_t> b;
	// Sized to the netlink header plus tcmsg, 16 + 20 = 36 bytes, all zero before the fields are
	// set. The message length stays zero until done() writes it.
	Req(uint16_t type, uint16_t flags, uint32_t ifindex, uint32_t handle, uint32_t parent, uint32_t info = 0)
	{
		b.resize(NLMSG_LENGTH(sizeof(struct tcmsg)));
		auto *nh = reinterpret_cast<struct nlmsghdr *>(b.data());
		nh->nlmsg_type = type;
		nh->nlmsg_flags = flags;
		auto *t = reinterpret_cast<struct tcmsg *>(b.data() + NLMSG_HDRLEN);
		t->tcm_ifindex = int(ifindex);
		t->tcm_handle = handle;
		t->tcm_parent = parent;
		t->tcm_info = info;
	}
	// Appends one attribute and returns its offset, not a pointer, because a later resize may move
	// the buffer. The length field leaves out the padding: "multiq" with its terminator is 7
	// bytes, so the field says 11 while the buffer grows by 12.
	size_t attr(uint16_t type, const void *data, size_t len)
	{
		size_t at = b.size();
		b.resize(at + NLA_ALIGN(NLA_HDRLEN + len), 0);
		struct nlattr a = {uint16_t(NLA_HDRLEN + len), type};
		memcpy(b.data() + at, &a, sizeof(a));
		if (len != 0)
			memcpy(b.data() + at + NLA_HDRLEN, data, len);
		return at;
	}
	// Makes the nest reach to the current end of the buffer, so call it after the last child and
	// before any attribute that follows the nest. The length is the attribute's first two bytes.
	void close_nest(size_t at)
	{
		uint16_t len = uint16_t(b.size() - at);
		memcpy(b.data() + at, &len, 2);
	}
	// Writes the total size into the header's first four bytes. It may run again on the same
	// request, which is how a test sends one twice; the pointer is valid until the buffer grows.
	const uint8_t *done()
	{
		uint32_t len = uint32_t(b.size());
		memcpy(b.data(), &len, 4);
		return b.data();
	}
};

class TcModel : public ::testing::Test {
protected:
	void SetUp() override
	{
		m = tc_model_create();
		t = tc_model_transport();
		fd = t->open(m);
		ASSERT_GE(fd, 0);
	}
	void TearDown() override
	{
		t->close(m, fd);
		tc_model_destroy(m);
	}

	/* Sends and returns the answers' datagrams. */
	std::vector<std::vector<uint8_t>> ask(Req &r)
	{
		const uint8_t *p = r.done();
		EXPECT_EQ(t->send(m, fd, p, r.b.size()), ssize_t(r.b.size()));
		std::vector<std::vector<uint8_t>> out;
		// Draining until -EAGAIN leaves no answer behind that the next request could mistake for
		// its own.
		for (;;) {
			std::vector<uint8_t> d(32768);
			ssize_t n = t->recv(m, fd, d.data(), d.size());
			if (n < 0) {
				EXPECT_EQ(n, -EAGAIN);
				return out;
			}
			d.resize(size_t(n));
			out.push_back(d);
		}
	}
	/* The error code of a single acknowledgement answer. */
	int code(Req &r)
	{
		auto d = ask(r);
		// 12345 is neither 0 nor a negative errno, so an unexpected number of answers fails every
		// comparison made with the result.
		if (d.size() != 1 || d[0].size() < NLMSG_LENGTH(sizeof(struct nlmsgerr)))
			return 12345;
		auto *nh = reinterpret_cast<struct nlmsghdr *>(d[0].data());
		EXPECT_EQ(nh->nlmsg_type, NLMSG_ERROR);
		int c;
		memcpy(&c, NLMSG_DATA(nh), sizeof(c));
		return c;
	}

	struct tc_model *m = nullptr;
	const struct ovx_nl_transport *t = nullptr;
	int fd = -1;
};

constexpr uint16_t CREATE = NLM_F_REQUEST | NLM_F_ACK | NLM_F_EXCL | NLM_F_CREATE;

TEST_F(TcModel, QdiscAnswersAndMalformedRequests)
{
	Req multiq(RTM_NEWQDISC, CREATE, 5, 0x10000, TC_H_ROOT);
	multiq.attr(TCA_KIND, "multiq", 7);
	uint32_t opt = 0;
	multiq.attr(TCA_OPTIONS, &opt, 4);
	EXPECT_EQ(code(multiq), 0);
	// The identical request again: NLM_F_EXCL turns the existing discipline into an error.
	EXPECT_EQ(code(multiq), -EEXIST);
	Req fq(RTM_NEWQDISC, CREATE, 5, 0x20000, TC_H_ROOT);
	fq.attr(TCA_KIND, "fq_codel", 9);
	EXPECT_EQ(code(fq), -EOPNOTSUPP);
	Req del(RTM_DELQDISC, NLM_F_REQUEST | NLM_F_ACK, 5, 0x10000, TC_H_ROOT);
	EXPECT_EQ(code(del), 0);
	EXPECT_EQ(code(del), -ENOENT);
	// The refusals above answered well-formed requests, so none of them may count as malformed.
	EXPECT_EQ(tc_model_malformed(m), 0u);

	// Malformed: an unterminated kind, an attribute running past the end,
	// a nest whose length leaves its last child straddling it.
	Req unterminated(RTM_NEWQDISC, CREATE, 5, 0x10000, TC_H_ROOT);
	unterminated.attr(TCA_KIND, "multiq", 6);
	EXPECT_EQ(code(unterminated), -EINVAL);
	Req overrun(RTM_NEWQDISC, CREATE, 5, 0x10000, TC_H_ROOT);
	size_t at = overrun.attr(TCA_KIND, "multiq", 7);
	// Only 12 bytes of attribute are present, so a length of 200 runs past the end of the message.
	uint16_t big = 200;
	memcpy(overrun.b.data() + at, &big, 2);
	EXPECT_EQ(code(overrun), -EINVAL);
	Req nest(RTM_NEWTFILTER, CREATE, 5, 1, 0x10000, 0x00010003);
	nest.attr(TCA_KIND, "flower", 7);
	size_t o = nest.attr(TCA_OPTIONS, nullptr, 0);
	uint16_t et = 0x0008;
	nest.attr(8 /* ETH_TYPE */, &et, 2);
	nest.close_nest(o);
	// The nest spans 12 bytes: its own 4-byte header and a child of 6 padded to 8. Shortened to 8,
	// it has room for the child's header but not for its two data bytes.
	uint16_t short_len = uint16_t(nest.b.size() - o - 4); // the child now runs past its nest
	memcpy(nest.b.data() + o, &short_len, 2);
	EXPECT_EQ(code(nest), -EINVAL);
	EXPECT_EQ(tc_model_malformed(m), 3u);

	// A header that claims more than was sent.
	Req shortreq(RTM_NEWQDISC, CREATE, 5, 0x10000, TC_H_ROOT);
	shortreq.done();
	// Sent directly, because ask() would call done() and put the correct length back.
	uint32_t wrong = uint32_t(shortreq.b.size() + 8);
	memcpy(shortreq.b.data(), &wrong, 4);
	EXPECT_EQ(t->send(m, fd, shortreq.b.data(), shortreq.b.size()), ssize_t(shortreq.b.size()));
	std::vector<uint8_t> d(256);
	EXPECT_GT(t->recv(m, fd, d.data(), d.size()), 0);
	EXPECT_EQ(tc_model_malformed(m), 4u);
}

TEST_F(TcModel, DumpIsMultiPartAndEndsWithDone)
{
	ASSERT_EQ(tc_model_add_qdisc(m, 3, 0x10000, TC_H_ROOT, "multiq"), 0);
	ASSERT_EQ(tc_model_add_qdisc(m, 4, 0xFFFF0000, TC_H_INGRESS, "ingress"), 0);
	EXPECT_EQ(tc_model_add_qdisc(m, 4, 0xFFFF0000, TC_H_INGRESS, "ingress"), -EEXIST);
	tc_model_split_dumps(m, 1);
	// The request names interface 3, yet the answer is expected to list interface 4 as well.
	Req dump(RTM_GETQDISC, NLM_F_REQUEST | NLM_F_DUMP, 3, 0, 0);
	auto d = ask(dump);
	ASSERT_EQ(d.size(), 2u) << "two datagrams";
	std::vector<uint32_t> ifindexes;
	bool done = false;
	for (auto &dg : d) {
		size_t off = 0;
		while (off + NLMSG_HDRLEN <= dg.size()) {
			auto *nh = reinterpret_cast<struct nlmsghdr *>(dg.data() + off);
			EXPECT_TRUE(nh->nlmsg_flags & NLM_F_MULTI);
			if (nh->nlmsg_type == NLMSG_DONE)
				done = true;
			else
				ifindexes.push_back(uint32_t(reinterpret_cast<struct tcmsg *>(NLMSG_DATA(nh))->tcm_ifindex));
			off += NLMSG_ALIGN(nh->nlmsg_len);
		}
	}
	EXPECT_TRUE(done);
	EXPECT_EQ(ifindexes, (std::vector<uint32_t>{3, 4})) << "every interface's disciplines";
}

} // namespace
