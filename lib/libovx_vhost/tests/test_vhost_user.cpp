/* The message handler driven by a scripted front end over a socket pair:
 * every request, good and bad, with the answers a front end waits for. */
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ovx_test_env.h"
#include "vhost_frontend.h"

using namespace ovx::vhost;
using namespace vhost_test;

namespace {

// Each test scripts vhost-user messages through a FrontEnd, whose two socket ends live in this one
// process. Its run() sends a message and calls the library's handler on the same thread, so device
// state can be inspected as soon as it returns. Its acked() adds need-reply and gives back the
// answered u64: 0 for accepted, 1 for refused, negative when the handler failed or nothing came
// back. Tests that need working rings start from bring_up(), and callback results are read from
// the static counters in Callbacks, which each local FrontEnd resets when constructed.
constexpr uint64_t F_VERSION_1 = 1ULL << 32;
constexpr uint64_t F_PROTOCOL = 1ULL << 30;
constexpr uint64_t F_MTU = 1ULL << 3;
constexpr uint64_t F_IOMMU = 1ULL << 33;

class VhostUser : public ::testing::Test {
protected:
	// A fatal assertion in SetUp() keeps the test body from running, so no test touches the
	// library after a failed environment start.
	void SetUp() override { ASSERT_GE(args_.init(), 0); }
	ovx_test::EalArgs args_;
};

TEST_F(VhostUser, QueriesAnswerOnceWithTheReplyFlag)
{
	FrontEnd fe;
	// Need-reply is set on a request that already has an answer of its own; the handler must not
	// add an acknowledgement to it.
	vhost_msg m = FrontEnd::make(VHOST_USER_GET_FEATURES, 0, VHOST_USER_VERSION | VHOST_USER_NEED_REPLY);
	ASSERT_EQ(fe.run(m), 0);
	vhost_msg r;
	ASSERT_TRUE(fe.reply(&r));
	// 5 is version 1 plus the reply bit, 4; the need-reply bit, 8, is not echoed.
	EXPECT_EQ(r.flags, 5u);
	EXPECT_EQ(r.size, 8u);
	EXPECT_EQ(r.payload.u64, OVX_VHOST_FEATURES);
	EXPECT_FALSE(fe.reply(&r, 20)) << "a second answer";

	ASSERT_EQ(fe.run(FrontEnd::make(VHOST_USER_GET_QUEUE_NUM)), 0);
	ASSERT_TRUE(fe.reply(&r));
	EXPECT_EQ(r.payload.u64, 128u);
}

TEST_F(VhostUser, ProtocolFeaturesFollowTheIommuFlag)
{
	struct Case {
		uint64_t flags;
		uint64_t want;
	} cases[] = {{0, 0x37}, {OVX_VHOST_USER_IOMMU_SUPPORT, 0x3F}};
	// The two expected masks differ in bit 3 alone: 0x37 | 0x08 = 0x3F.
	for (const Case &c : cases) {
		SCOPED_TRACE(c.flags);
		FrontEnd fe(c.flags);
		ASSERT_EQ(fe.run(FrontEnd::make(VHOST_USER_GET_PROTOCOL_FEATURES)), 0);
		vhost_msg r;
		ASSERT_TRUE(fe.reply(&r));
		EXPECT_EQ(r.payload.u64, c.want);
	}
}

TEST_F(VhostUser, AcknowledgementsOfSimpleRequests)
{
	// One device takes all the cases in order, so state accumulates: the checks after the loop
	// hold only if refused requests left the earlier accepted values alone.
	FrontEnd fe;
	struct Case {
		const char *what;
		vhost_msg msg;
		int64_t ack;
	} cases[] = {
		{"unoffered feature kept out, acked 0", FrontEnd::u64(VHOST_USER_SET_FEATURES, 1ULL << 29), 0},
		{"features", FrontEnd::u64(VHOST_USER_SET_FEATURES, F_VERSION_1 | F_MTU), 0},
		{"MTU 67", FrontEnd::u64(VHOST_USER_NET_SET_MTU, 67), 1},
		{"MTU 68", FrontEnd::u64(VHOST_USER_NET_SET_MTU, 68), 0},
		{"MTU 65536", FrontEnd::u64(VHOST_USER_NET_SET_MTU, 65536), 1},
		{"protocol features 0x40 ignored", FrontEnd::u64(VHOST_USER_SET_PROTOCOL_FEATURES, 0x40), 0},
		{"ring size 0", FrontEnd::state(VHOST_USER_SET_VRING_NUM, 0, 0), 1},
		{"ring size 3", FrontEnd::state(VHOST_USER_SET_VRING_NUM, 0, 3), 1},
		{"ring size 65536", FrontEnd::state(VHOST_USER_SET_VRING_NUM, 0, 65536), 1},
		{"ring size 32768", FrontEnd::state(VHOST_USER_SET_VRING_NUM, 0, 32768), 0},
		{"ring size 1", FrontEnd::state(VHOST_USER_SET_VRING_NUM, 1, 1), 0},
		{"request 0", FrontEnd::make(VHOST_USER_NONE), 1},
		{"payload shorter than the request", FrontEnd::make(VHOST_USER_SET_VRING_NUM, 4), 1},
		{"slave channel without descriptor", FrontEnd::make(VHOST_USER_SET_SLAVE_REQ_FD), 1},
		{"base of ring 300", FrontEnd::state(VHOST_USER_GET_VRING_BASE, 300, 0), 1},
		{"base of ring 7 never named", FrontEnd::state(VHOST_USER_GET_VRING_BASE, 7, 0), 1},
		{"IOTLB type 9", [] {
			 vhost_msg m = FrontEnd::make(VHOST_USER_IOTLB_MSG, sizeof(vhost_msg_iotlb));
			 m.payload.iotlb.type = 9;
			 return m;
		 }(), 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(fe.acked(c.msg), c.ack);
	}
	EXPECT_EQ(fe.dev()->features, F_VERSION_1 | F_MTU);
	// With VERSION_1 the virtio-net header has the buffer count field, making 12 bytes rather than
	// 10.
	EXPECT_EQ(fe.dev()->vhost_hlen, 12);
	// 65536 was tried after 68 and would be 0 if cut to 16 bits; the accepted value has to survive
	// it.
	EXPECT_EQ(fe.dev()->mtu, 68);
	EXPECT_EQ(fe.dev()->protocol_features, 0u);
	EXPECT_EQ(fe.vq(0)->size, 32768u);
	// Asking for the base of a ring that was never set up must not allocate it.
	EXPECT_EQ(fe.dev()->virtqueue[7], nullptr);
}

TEST_F(VhostUser, RingIndexLimits)
{
	FrontEnd fe;
	EXPECT_EQ(fe.run(FrontEnd::state(VHOST_USER_SET_VRING_NUM, 255, 256)), 0);
	ASSERT_NE(fe.vq(255), nullptr);
	EXPECT_EQ(fe.vq(255)->size, 256u);
	// One past the last ring makes the handler itself fail, unlike a bad ring size, which is
	// merely acknowledged with 1.
	EXPECT_EQ(fe.run(FrontEnd::state(VHOST_USER_SET_VRING_NUM, 256, 256)), -1);
	/* KICK takes its index from bits 0-7 only. */
	EXPECT_EQ(fe.run(FrontEnd::u64(VHOST_USER_SET_VRING_KICK, 0x1ff)), 0);
	// 0x1ff is ring 255 in the low byte plus bit 8, which says that no descriptor comes with the
	// message.
	EXPECT_EQ(fe.vq(255)->kickfd, -1);
	EXPECT_EQ(fe.run(FrontEnd::make(23)), -1);
}

TEST_F(VhostUser, ReadyAfterTheLastRingAndRetriedUntilAccepted)
{
	GuestMem g(1 << 20);
	FrontEnd fe;
	// This has to follow the FrontEnd constructor, which resets the callbacks and would put the
	// result back to 0.
	Callbacks::new_device_result = -1;
	fe.bring_up(g, F_VERSION_1);
	EXPECT_EQ(Callbacks::new_device_calls.load(), 1);
	EXPECT_TRUE(fe.dev()->flags & VIRTIO_DEV_READY);
	EXPECT_FALSE(fe.dev()->flags & VIRTIO_DEV_RUNNING);
	Callbacks::new_device_result = 0;
	// SET_OWNER changes no ring here; it only gives the handler another message after which to
	// offer the ready device again.
	EXPECT_EQ(fe.run(FrontEnd::make(VHOST_USER_SET_OWNER)), 0);
	EXPECT_EQ(Callbacks::new_device_calls.load(), 2);
	EXPECT_TRUE(fe.dev()->flags & VIRTIO_DEV_RUNNING);
	// Once accepted, the device is not announced a second time.
	EXPECT_EQ(fe.run(FrontEnd::make(VHOST_USER_SET_OWNER)), 0);
	EXPECT_EQ(Callbacks::new_device_calls.load(), 2);

	/* The rings point into guest memory where the front end put them. */
	FrontEnd::Ring r = FrontEnd::ring_at(g, 64 * 1024, 256);
	// Guest memory is mapped twice, by the test and by the library, so only offsets compare. Ring
	// 1 starts at 65536 and its descriptor table takes 16 * 256 bytes, which puts the available
	// ring at 69632 in both mappings.
	EXPECT_EQ(uint64_t(uintptr_t(fe.vq(1)->avail)) - fe.dev()->mem->regions[0].host_user_addr,
		  r.avail - g.uaddr());

	/* Stopping a running device: destroy first, then the answer. */
	fe.vq(1)->last_avail_idx = 77;
	// No need-reply is set: the ring state, carrying last_avail_idx, is itself the answer.
	ASSERT_EQ(fe.run(FrontEnd::state(VHOST_USER_GET_VRING_BASE, 1, 0)), 0);
	EXPECT_EQ(Callbacks::destroy_calls.load(), 1);
	vhost_msg ans;
	ASSERT_TRUE(fe.reply(&ans));
	EXPECT_EQ(ans.payload.state.index, 1u);
	EXPECT_EQ(ans.payload.state.num, 77u);
	EXPECT_EQ(fe.vq(1)->kickfd, VIRTIO_UNINITIALIZED_EVENTFD);
	EXPECT_FALSE(fe.dev()->flags & (VIRTIO_DEV_READY | VIRTIO_DEV_RUNNING));
}

TEST_F(VhostUser, EnableByKickOrByEnableRequest)
{
	for (uint64_t features : {F_VERSION_1, F_VERSION_1 | F_PROTOCOL}) {
		SCOPED_TRACE(features);
		GuestMem g(1 << 20);
		FrontEnd fe;
		fe.bring_up(g, features);
		// Without protocol features the kick enables a ring; with them it stays disabled until the
		// enable request.
		EXPECT_EQ(fe.vq(0)->enabled, features & F_PROTOCOL ? 0 : 1);
		EXPECT_EQ(fe.run(FrontEnd::state(VHOST_USER_SET_VRING_ENABLE, 0, 1)), 0);
		EXPECT_EQ(fe.vq(0)->enabled, 1);
		// The count is 1 in both rounds: enabling by kick reports no state change, while an
		// explicit request does, even for a ring already enabled.
		EXPECT_EQ(Callbacks::state_calls.load(), 1);
	}
}

TEST_F(VhostUser, MemoryTablesThePeerCannotUse)
{
	GuestMem g(1 << 20);
	int pipefd[2];
	ASSERT_EQ(pipe2(pipefd, O_CLOEXEC), 0);
	const vhost_msg_mem_region ok = FrontEnd::region_of(g);
	// Regions list guest address, size, front-end address and file offset. The wrapping size is
	// chosen to look harmless after overflow: UINT64_MAX - 100 + 4096 comes to 3995, well inside
	// the 1 MiB file.
	struct Case {
		const char *what;
		std::vector<vhost_msg_mem_region> regions;
		uint32_t count;
		std::vector<int> fds;
	} cases[] = {
		{"count 9", {ok}, 9, {g.fd}},
		{"count 2 with one descriptor", {ok, ok}, 2, {g.fd}},
		{"size 0", {{0, 0, g.uaddr(), 0}}, 1, {g.fd}},
		{"size past the file", {{0, g.size * 2, g.uaddr(), 0}}, 1, {g.fd}},
		{"offset past the file", {{0, g.size, g.uaddr(), 4096}}, 1, {g.fd}},
		{"size that wraps the offset", {{0, UINT64_MAX - 100, g.uaddr(), 4096}}, 1, {g.fd}},
		{"guest address that wraps", {{UINT64_MAX - 10, g.size, g.uaddr(), 0}}, 1, {g.fd}},
		{"a pipe", {{0, 4096, g.uaddr(), 0}}, 1, {pipefd[0]}},
	};
	FrontEnd fe;
	// Passing a descriptor over the socket creates a new one in this same process, so an unchanged
	// count shows that the handler closed what it received with a refused table.
	int before = open_fd_count();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		vhost_msg m = FrontEnd::mem_table(c.regions);
		// The count is overwritten after building, so it can disagree with the regions and
		// descriptors really sent.
		m.payload.memory.nregions = c.count;
		EXPECT_EQ(fe.acked(m, c.fds), 1);
		EXPECT_EQ(fe.dev()->mem, nullptr);
		EXPECT_EQ(open_fd_count(), before);
	}
	close(pipefd[0]);
	close(pipefd[1]);
}

TEST_F(VhostUser, MemoryTableReplacedOrRepeated)
{
	GuestMem g(1 << 20), g2(1 << 20);
	FrontEnd fe;
	fe.bring_up(g, F_VERSION_1);
	ASSERT_NE(fe.vq(0)->desc, nullptr);
	int before = open_fd_count();
	/* The same table again: mappings kept, new descriptor closed. */
	void *mapped = fe.dev()->mem->regions[0].mmap_addr;
	// The descriptor number is new to the receiver although the file is the same; the table is
	// recognised by its regions.
	EXPECT_EQ(fe.acked(FrontEnd::mem_table({FrontEnd::region_of(g)}), {g.fd}), 0);
	EXPECT_EQ(fe.dev()->mem->regions[0].mmap_addr, mapped);
	EXPECT_EQ(open_fd_count(), before);

	/* A table that moves the ring's front-end addresses out of guest
	 * memory: the rings are dropped rather than left in the old mapping. */
	EXPECT_EQ(fe.acked(FrontEnd::mem_table({FrontEnd::region_of(g2)}), {g2.fd}), 0);
	EXPECT_EQ(fe.vq(0)->desc, nullptr);
	EXPECT_EQ(fe.vq(0)->access_ok, 0);
	EXPECT_LT(vring_translate(fe.dev(), fe.vq(0)), 0);

	/* A table that maps the same front-end addresses from another file:
	 * the rings are found again in the new mapping. */
	vhost_msg_mem_region moved = {0, g2.size, g.uaddr(), 0};
	EXPECT_EQ(fe.acked(FrontEnd::mem_table({moved}), {g2.fd}), 0);
	ASSERT_NE(fe.vq(0)->desc, nullptr);
	// Ring 0 was placed at offset 0, so its descriptor table must sit exactly at the start of the
	// new mapping.
	EXPECT_EQ(uint64_t(uintptr_t(fe.vq(0)->desc)), fe.dev()->mem->regions[0].host_user_addr);
}

TEST_F(VhostUser, RingAddressesAfterAChangeOnARunningDevice)
{
	GuestMem g(1 << 20);
	FrontEnd fe;
	fe.bring_up(g, F_VERSION_1);
	/* A new address invalidates the ring; the data path's next
	 * translation works from the saved copy instead of null pointers. */
	FrontEnd::Ring r = FrontEnd::ring_at(g, 128 * 1024, 256);
	EXPECT_EQ(fe.acked(FrontEnd::vring_addr(0, r)), 0);
	EXPECT_EQ(fe.vq(0)->access_ok, 0);
	ASSERT_EQ(vring_translate(fe.dev(), fe.vq(0)), 0);
	EXPECT_EQ(uint64_t(uintptr_t(fe.vq(0)->desc)) - fe.dev()->mem->regions[0].host_user_addr, r.desc - g.uaddr());
	EXPECT_EQ(fe.vq(0)->access_ok, 1);

	// Split rings need 16-byte alignment for descriptors, 2 for the available ring and 4 for the
	// used ring. The base is page aligned, so the offsets alone decide: 8, 0x1001 and 0x2002 each
	// break one rule.
	struct Case {
		const char *what;
		uint64_t desc_off, avail_off, used_off;
	} bad[] = {
		{"descriptor table at 8", 8, 0x1000, 0x2000},
		{"available ring at an odd address", 0, 0x1001, 0x2000},
		{"used ring at 2", 0, 0x1000, 0x2002},
	};
	for (const Case &c : bad) {
		SCOPED_TRACE(c.what);
		FrontEnd::Ring br = {g.uaddr(c.desc_off), g.uaddr(c.avail_off), g.uaddr(c.used_off)};
		EXPECT_EQ(fe.acked(FrontEnd::vring_addr(0, br)), 1);
	}
	/* A ring resized after it was addressed is checked again. */
	EXPECT_EQ(fe.acked(FrontEnd::vring_addr(0, FrontEnd::ring_at(g, 640 * 1024, 256))), 0);
	ASSERT_EQ(vring_translate(fe.dev(), fe.vq(0)), 0);
	// The descriptor table grows to 32768 * 16 = 512 KiB; from 640 KiB it would end at 1152 KiB,
	// past the 1024 KiB of guest memory.
	EXPECT_EQ(fe.acked(FrontEnd::state(VHOST_USER_SET_VRING_NUM, 0, 32768)), 0);
	EXPECT_EQ(fe.vq(0)->desc, nullptr);
	EXPECT_LT(vring_translate(fe.dev(), fe.vq(0)), 0) << "a 32768-entry ring does not fit in 1 MiB";
}

TEST_F(VhostUser, UsedIndexMismatchJumpsBothIndexes)
{
	GuestMem g(1 << 20);
	FrontEnd fe;
	FrontEnd::Ring r = FrontEnd::ring_at(g, 0, 256);
	// Written before bring_up(), so the index is already in guest memory when the ring is set up.
	// bring_up() sends base 0, yet both indexes must end at 42.
	reinterpret_cast<vring_used *>(g.base + (r.used - g.uaddr()))->idx = 42;
	fe.bring_up(g, F_VERSION_1);
	EXPECT_EQ(fe.vq(0)->last_used_idx, 42);
	EXPECT_EQ(fe.vq(0)->last_avail_idx, 42);
}

TEST_F(VhostUser, EventDescriptors)
{
	GuestMem g(1 << 20);
	FrontEnd fe;
	int before = open_fd_count();
	/* A pipe passed as call descriptor becomes non-blocking. */
	int p[2];
	ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
	EXPECT_EQ(fe.run(FrontEnd::u64(VHOST_USER_SET_VRING_CALL, 0), {p[1]}), 0);
	ASSERT_GE(fe.vq(0)->callfd, 0);
	// The flag belongs to the open file, not the descriptor number, so setting it on the received
	// copy also affects p[1].
	EXPECT_TRUE(fcntl(fe.vq(0)->callfd, F_GETFL) & O_NONBLOCK);
	/* Replaced and explicitly none: the old one is closed. */
	EXPECT_EQ(fe.run(FrontEnd::u64(VHOST_USER_SET_VRING_CALL, VHOST_USER_VRING_NOFD_MASK), {p[1]}), 0);
	EXPECT_EQ(fe.vq(0)->callfd, VIRTIO_INVALID_EVENTFD);
	close(p[0]);
	close(p[1]);
	/* The slave channel replaced closes the previous one. */
	int s1[2], s2[2];
	socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s1);
	socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s2);
	EXPECT_EQ(fe.acked(FrontEnd::make(VHOST_USER_SET_SLAVE_REQ_FD), {s1[1]}), 0);
	EXPECT_EQ(fe.acked(FrontEnd::make(VHOST_USER_SET_SLAVE_REQ_FD), {s2[1]}), 0);
	for (int fd : {s1[0], s1[1], s2[0], s2[1]})
		close(fd);
	// The baseline was taken before the pipe and socket pairs existed, and the test has closed its
	// own ends. What remains is the library's copy of s2[1]; any other received copy would raise
	// the count.
	EXPECT_EQ(open_fd_count(), before + 1) << "only the current slave channel stays open";
}

TEST_F(VhostUser, DescriptorsStayStableOverThousandsOfMessages)
{
	GuestMem g(1 << 20);
	FrontEnd fe;
	fe.bring_up(g, F_VERSION_1);
	int stray[3];
	for (int &fd : stray)
		fd = eventfd(0, EFD_CLOEXEC);
	// Ring 2 is given no address, so it never becomes usable, while its kick, call and error
	// descriptors are still installed, replaced and dropped each round.
	const vhost_msg script[] = {
		FrontEnd::make(VHOST_USER_GET_FEATURES),
		FrontEnd::u64(VHOST_USER_SET_FEATURES, F_VERSION_1),
		FrontEnd::make(VHOST_USER_SET_OWNER),
		FrontEnd::mem_table({FrontEnd::region_of(g)}),
		FrontEnd::make(VHOST_USER_SET_LOG_FD),
		FrontEnd::state(VHOST_USER_SET_VRING_NUM, 2, 256),
		FrontEnd::state(VHOST_USER_SET_VRING_BASE, 2, 0),
		FrontEnd::u64(VHOST_USER_SET_VRING_KICK, 2),
		FrontEnd::u64(VHOST_USER_SET_VRING_CALL, 2),
		FrontEnd::u64(VHOST_USER_SET_VRING_ERR, 2),
		FrontEnd::u64(VHOST_USER_SET_VRING_ERR, 2 | VHOST_USER_VRING_NOFD_MASK),
		FrontEnd::state(VHOST_USER_SET_VRING_ENABLE, 2, 1),
		FrontEnd::u64(VHOST_USER_NET_SET_MTU, 1500),
		FrontEnd::make(VHOST_USER_SET_SLAVE_REQ_FD),
		FrontEnd::state(VHOST_USER_GET_VRING_BASE, 2, 0),
		FrontEnd::make(VHOST_USER_RESET_OWNER),
	};
	int before = -1;
	for (int round = 0; round < 300; round++) {
		for (const vhost_msg &m : script) {
			vhost_msg s = m;
			s.flags |= VHOST_USER_NEED_REPLY;
			// Three descriptors go with every message, including requests that take none or one,
			// so the surplus has to be closed each time. The acknowledged value is not checked,
			// only that the handler carries on and answers.
			ASSERT_EQ(fe.run(s, {stray[0], stray[1], stray[2]}), 0) << vhost_message_str[m.request];
			vhost_msg r;
			ASSERT_TRUE(fe.reply(&r)) << vhost_message_str[m.request];
		}
		// The first round may leave descriptors installed for good, such as the slave channel.
		// Later rounds only replace them, so the baseline is taken here and not before the loop.
		if (round == 0)
			before = open_fd_count();
	}
	EXPECT_EQ(open_fd_count(), before);
	for (int fd : stray)
		close(fd);
}

TEST_F(VhostUser, LogBase)
{
	GuestMem g(1 << 20);
	GuestMem log(4096);
	FrontEnd fe;
	struct Case {
		const char *what;
		uint64_t size, offset;
		bool fd;
		int64_t ok;
	} cases[] = {
		{"past the file", 4096, 1, true, 1},
		{"wrapping", UINT64_MAX, 2, true, 1},
		{"no descriptor", 64, 0, false, 1},
		{"fits", 2048, 2048, true, 0},
	};
	// The accepted case comes last, because the earlier ones expect log_base to be still 0 and the
	// writes below need it set. It fits exactly, 2048 + 2048 = 4096, while UINT64_MAX + 2 wraps to
	// 1 and must still be refused.
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		vhost_msg m = FrontEnd::make(VHOST_USER_SET_LOG_BASE, sizeof(vhost_msg_log));
		m.payload.log = {c.size, c.offset};
		ASSERT_EQ(fe.run(m, c.fd ? std::vector<int>{log.fd} : std::vector<int>{}), 0);
		vhost_msg r;
		ASSERT_TRUE(fe.reply(&r)) << "always answered";
		// The size is echoed for refused logs too, so only log_base tells the outcomes apart.
		EXPECT_EQ(r.payload.u64, c.size);
		EXPECT_EQ(fe.dev()->log_base != 0, c.ok == 0);
	}
	fe.dev()->features |= 1ULL << VHOST_F_LOG_ALL;
	vhost_log_write(fe.dev(), 4096 * 9, 1);
	// One bit stands for one 4096-byte page: page 9 is byte 1, bit 1 of the log, which itself
	// starts at 2048 in the file.
	EXPECT_EQ(log.base[2048 + 1], 0x2);
	/* Ends past the log: nothing marked. */
	vhost_log_write(fe.dev(), uint64_t(2048) * 8 * 4096 - 1, 2);
	vhost_log_write(fe.dev(), UINT64_MAX - 1, 4);
	// 2048 log bytes cover 16384 pages. The first write straddles the end, touching page 16383 and
	// the one after; its in-range half would set bit 7 of this last byte, so zero shows the write
	// was dropped whole. The second write wraps past the top of the address space.
	EXPECT_EQ(log.base[2048 + 2047], 0);
}

TEST_F(VhostUser, DeviceTableAndNames)
{
	int a = vhost_new_device(), b = vhost_new_device(), c = vhost_new_device();
	EXPECT_EQ(b, a + 1);
	EXPECT_EQ(c, a + 2);
	vhost_destroy_device(b);
	// The freed slot is handed out again before a new one is taken, so a device number may come to
	// name a different device.
	EXPECT_EQ(vhost_new_device(), b);
	vhost_set_ifname(a, "abcdef", 7);
	char buf[4];
	EXPECT_EQ(ovx_vhost_get_ifname(a, buf, sizeof(buf)), 0);
	// A short buffer truncates the name but keeps the terminator: three characters and a zero in
	// four bytes, still reported as success.
	EXPECT_STREQ(buf, "abc");
	uint16_t mtu;
	EXPECT_EQ(ovx_vhost_get_mtu(a, &mtu), -EAGAIN);
	EXPECT_EQ(ovx_vhost_get_mtu(2000, &mtu), -ENODEV);
	get_device(a)->flags |= VIRTIO_DEV_READY;
	// A device that is not ready gives -EAGAIN. Setting the flag by hand gets past that check, and
	// since no features were negotiated the answer becomes -ENOTSUP.
	EXPECT_EQ(ovx_vhost_get_mtu(a, &mtu), -ENOTSUP);
	for (int v : {a, b, c})
		vhost_destroy_device(v);
}

} // namespace
