/* The virtio-user back ends without a runtime: what the vhost-user front
 * end sends and accepts, the memory tables both back ends build, and the
 * control queue executed in place. */
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_memory.h"
#include "ovx_vhost_msg.h"
#include "vhost.h"
#include "vhost_net_model.h"
#include "virtio_cvq.h"
#include "virtio_user_dev.h"

using namespace ovx::virtio;
using namespace ovx::vhost;

namespace {

/* A device whose vhost-user socket is one end of a pair; the test plays
 * the server on the other end. */
struct socket_dev {
	virtio_user_dev dev{};
	int peer = -1;
	socket_dev()
	{
		int sv[2];
		EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
		dev.vhost_fd = sv[0];
		peer = sv[1];
		dev.backend = &ops_user;
	}
	~socket_dev()
	{
		close(dev.vhost_fd);
		// A test that closes the peer early sets it to -1, so the descriptor is not closed twice.
		if (peer >= 0)
			close(peer);
	}
	/* What the front end sent, read by the server end. */
	vhost_msg take()
	{
		vhost_msg m{};
		EXPECT_EQ(vhost_msg_recv(peer, &m, 100), 1);
		return m;
	}
	// The size argument is only the length the header claims; the 8-byte value is written whole in
	// any case. That lets a case announce 4 or 265 bytes without building a different message.
	void answer(uint32_t req, uint32_t flags, uint32_t size, uint64_t value)
	{
		struct {
			// Packed, because the value follows the header directly on the wire; padding before
			// the 64-bit field would shift it.
			vhost_msg_hdr h;
			uint64_t v;
		} __attribute__((packed)) wire = {{req, flags, size}, value};
		ASSERT_EQ(write(peer, &wire, sizeof(wire)), (ssize_t)sizeof(wire));
	}
};

} // namespace

TEST(VirtioUserVhostUser, AnswersAreCheckedBeforeUse)
{
	// Flags 5 are version 1 plus the reply bit 4. Adding the need-reply bit 8 gives 13, which is
	// refused even though version and reply bit are right.
	const struct {
		const char *what;
		uint32_t request, flags, size;
		bool accepted;
	} cases[] = {
		{"version 1 with the reply bit", VHOST_USER_GET_FEATURES, 5, 8, true},
		{"no reply bit", VHOST_USER_GET_FEATURES, 1, 8, false},
		{"need-reply bit as well", VHOST_USER_GET_FEATURES, 5 | 8, 8, false},
		{"answer to another request", VHOST_USER_SET_FEATURES, 5, 8, false},
		{"short payload", VHOST_USER_GET_FEATURES, 5, 4, false},
		{"payload above 264 bytes", VHOST_USER_GET_FEATURES, 5, 265, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		socket_dev s;
		// The answer is written before the request is made. It waits in the socket buffer, so one
		// thread can play both sides without blocking.
		s.answer(c.request, c.flags, c.size, 0x1234);
		// Starts at 0 so that a refused answer can be seen to leave the caller's value alone.
		uint64_t features = 0;
		EXPECT_EQ(vhost_user_sock(&s.dev, VHOST_USER_GET_FEATURES, &features), c.accepted ? 0 : -1);
		EXPECT_EQ(features, c.accepted ? 0x1234u : 0u);
		vhost_msg sent = s.take();
		EXPECT_EQ(sent.request, VHOST_USER_GET_FEATURES);
		EXPECT_EQ(sent.flags, VHOST_USER_VERSION);
		EXPECT_EQ(sent.size, 0u);
	}
	socket_dev gone;
	close(gone.peer);
	gone.peer = -1;
	uint64_t features = 0;
	EXPECT_EQ(vhost_user_sock(&gone.dev, VHOST_USER_GET_FEATURES, &features), -1) << "peer closed";
}

TEST(VirtioUserVhostUser, KickAndCallCarryADescriptorOnlyWhenThereIsOne)
{
	const int efd = eventfd(0, EFD_CLOEXEC);
	// Has to be above 0, not just valid: the cases below expect descriptor 0 to count as no
	// descriptor, the same as -1.
	ASSERT_GT(efd, 0);
	// Only the low byte of the ring index travels in the payload, so 0x1FF arrives as 0xFF.
	// Without a descriptor the no-descriptor flag is added to the index and nothing is attached to
	// the message.
	const struct {
		uint32_t req;
		uint32_t index;
		int fd;
		uint64_t payload;
		unsigned fds;
	} cases[] = {
		{VHOST_USER_SET_VRING_KICK, 3, efd, 3, 1},
		{VHOST_USER_SET_VRING_CALL, 0x1FF, efd, 0xFF, 1},
		{VHOST_USER_SET_VRING_KICK, 1, 0, 1 | VHOST_USER_VRING_NOFD_MASK, 0},
		{VHOST_USER_SET_VRING_CALL, 2, -1, 2 | VHOST_USER_VRING_NOFD_MASK, 0},
	};
	socket_dev s;
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.index) + " fd " + std::to_string(c.fd));
		vhost_vring_file f = {c.index, c.fd};
		ASSERT_EQ(vhost_user_sock(&s.dev, c.req, &f), 0);
		vhost_msg m = s.take();
		EXPECT_EQ(m.request, c.req);
		EXPECT_EQ(m.size, 8u);
		EXPECT_EQ(m.payload.u64, c.payload);
		EXPECT_EQ(vhost_msg_fd_count(&m), c.fds);
		// Descriptors received over the socket are new ones owned by the receiver, so they are
		// closed for each message; efd itself stays open for the next case.
		vhost_msg_close_fds(&m);
	}
	close(efd);
}

TEST(VirtioUserVhostUser, EnableSwitchesBothRingsOfThePair)
{
	socket_dev s;
	// Pair 2 owns rings 2 * 2 = 4 and 2 * 2 + 1 = 5, and each gets its own enable message, in that
	// order.
	ASSERT_EQ(vhost_user_enable_queue_pair(&s.dev, 2, 1), 0);
	for (uint32_t ring : {4u, 5u}) {
		vhost_msg m = s.take();
		EXPECT_EQ(m.request, VHOST_USER_SET_VRING_ENABLE);
		EXPECT_EQ(m.payload.state.index, ring);
		EXPECT_EQ(m.payload.state.num, 1u);
	}
	EXPECT_EQ(vhost_user_sock(&s.dev, VHOST_USER_SEND_RARP, nullptr), -1) << "not a front-end request";
}

namespace {

/* A map-list line of a file mapping at [start, end). */
std::string maps_line(uint64_t start, uint64_t end, const char *path)
{
	char line[512];
	snprintf(line, sizeof(line), "%lx-%lx rw-s 00000000 00:2f 1234                       %s\n",
		 (unsigned long)start, (unsigned long)end, path);
	return line;
}

int find_in(const std::string &text, const mem_range *own, unsigned nown, hugepage_map *out)
{
	// The stream is opened for reading only, so the text is not modified despite the cast. It
	// covers exactly the string's bytes, without the terminating zero.
	FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
	const int n = vhost_user_find_hugepages(f, own, nown, out);
	fclose(f);
	return n;
}

} // namespace

TEST(VirtioUserVhostUser, HugepageFilesOfTheMapList)
{
	const uint64_t base = 0x100000000ULL, page = 2 << 20;
	// The driver's own memory is 16 pages of 2 MiB starting at 4 GiB. Only mappings in this range
	// should be reported, and the nine used at most below fit in it.
	const mem_range own = {base, base + 16 * page};
	auto pages = [&](unsigned n, const char *prefix) {
		// The file maps are placed between a program mapping and an anonymous one, both outside
		// the driver's range, so the search has to skip lines before and after the ones it wants.
		std::string t = maps_line(0x400000, 0x401000, "/usr/bin/prog");
		for (unsigned i = 0; i < n; i++)
			t += maps_line(base + i * page, base + (i + 1) * page,
				       (std::string("/mnt/huge/") + prefix + "map_" + std::to_string(i)).c_str());
		return t + maps_line(0x7f0000000000, 0x7f0000001000, "");
	};
	hugepage_map out[VHOST_MEMORY_MAX_NREGIONS];
	EXPECT_EQ(find_in(pages(8, "kt1"), &own, 1, out), 8);
	EXPECT_EQ(out[7].addr, base + 7 * page);
	EXPECT_EQ(out[7].size, page);
	EXPECT_STREQ(out[7].path, "/mnt/huge/kt1map_7");
	// Too many files fail the whole search instead of returning the first eight, since a partial
	// table would leave some of the driver's memory unknown to the back end.
	EXPECT_EQ(find_in(pages(9, "kt1"), &own, 1, out), -1) << "a ninth file";
	EXPECT_EQ(find_in(pages(2, ""), &own, 1, out), 2) << "no prefix: three characters before the _";

	// A name counts when at least three characters stand before the underscore and a number
	// follows it. "ab_0" has two characters, "foo_bar" has no number and "mapfile" has no
	// underscore; a "(deleted)" suffix does no harm.
	const struct {
		const char *path;
		bool taken;
	} names[] = {
		{"/dev/hugepages/rtemap_12", true},
		{"/mnt/huge/kt9map_0 (deleted)", true},
		{"/tmp/ab_0", false},
		{"/tmp/foo_bar", false},
		{"/tmp/mapfile", false},
	};
	for (const auto &c : names) {
		SCOPED_TRACE(c.path);
		EXPECT_EQ(find_in(maps_line(base, base + page, c.path), &own, 1, out), c.taken ? 1 : 0);
	}
	/* The same file mapped again elsewhere (by a back end in this process)
	 * is not the driver's memory. */
	std::string twice = maps_line(base, base + page, "/mnt/huge/kt1map_0") +
			    maps_line(0x7e0000000000, 0x7e0000000000 + page, "/mnt/huge/kt1map_0");
	EXPECT_EQ(find_in(twice, &own, 1, out), 1);
	EXPECT_EQ(out[0].addr, base);
	// A line that cannot be parsed is an error, unlike a well-formed line that does not match,
	// which just adds nothing to the count.
	EXPECT_EQ(find_in("not a map line\n", &own, 1, out), -1);
}

TEST(VirtioUserVhostKernel, MemoryTableMergesTouchingSegments)
{
	auto seg = [](uint64_t addr, uint64_t len) {
		ovx_memseg s{};
		s.addr_64 = addr;
		s.len = len;
		return s;
	};
	const uint64_t M = 1 << 20;
	struct region {
		uint64_t addr, len;
	};
	// A segment may extend a region at either end, and not only the latest region. In the gap case
	// the third segment, at 11M, joins the first region, 10M to 11M, although the 20M region was
	// added in between; the result is 10M to 12M and 20M to 21M.
	const struct {
		const char *what;
		std::vector<ovx_memseg> segs;
		int result;
		std::vector<region> regions;
	} cases[] = {
		{"ascending run", {seg(10 * M, M), seg(11 * M, M), seg(12 * M, 2 * M)}, 0, {{10 * M, 4 * M}}},
		{"descending run", {seg(12 * M, M), seg(11 * M, M), seg(10 * M, M)}, 0, {{10 * M, 3 * M}}},
		{"gap", {seg(10 * M, M), seg(20 * M, M), seg(11 * M, M)}, 0, {{10 * M, 2 * M}, {20 * M, M}}},
		{"table ends at the first empty segment", {seg(10 * M, M), seg(0, 0), seg(30 * M, M)}, 0, {{10 * M, M}}},
	};
	// The regions follow the table header in the same block, so the buffer is sized for the header
	// plus the 64 regions given as the limit below.
	std::vector<uint8_t> buf(sizeof(vhost_memory_kernel) + 64 * sizeof(vhost_memory_kernel_region));
	auto *vm = reinterpret_cast<vhost_memory_kernel *>(buf.data());
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		ASSERT_EQ(vhost_kernel_build_mem_table(c.segs.data(), (unsigned)c.segs.size(), 64, vm), c.result);
		ASSERT_EQ(vm->nregions, c.regions.size());
		for (size_t i = 0; i < c.regions.size(); i++) {
			EXPECT_EQ(vm->regions[i].userspace_addr, c.regions[i].addr);
			// Guest physical addresses equal the process's virtual addresses here, so both fields
			// carry the segment address.
			EXPECT_EQ(vm->regions[i].guest_phys_addr, c.regions[i].addr);
			EXPECT_EQ(vm->regions[i].memory_size, c.regions[i].len);
			EXPECT_EQ(vm->regions[i].mmap_offset, 0u);
		}
	}
	// Segment i starts at (2 * i + 1) MiB and is 1 MiB long, so a gap of 1 MiB keeps neighbours
	// from merging and n segments need n regions. With a limit of 64, 63 regions are accepted and
	// 64 are refused.
	for (unsigned n : {63u, 64u}) {
		SCOPED_TRACE(std::to_string(n) + " separate segments");
		std::vector<ovx_memseg> segs;
		for (unsigned i = 0; i < n; i++)
			segs.push_back(seg((2 * i + 1) * M, M));
		EXPECT_EQ(vhost_kernel_build_mem_table(segs.data(), n, 64, vm), n < 64 ? 0 : -1);
	}
}

TEST(VirtioUserVhostKernel, RequestNumbersAgreeWithTheStandIn)
{
	// The translation table is indexed by the vhost-user request number, so an entry out of place
	// would send a different kernel request without any build error. Each pair is therefore
	// compared with a separately defined constant.
	const struct {
		uint32_t req;
		unsigned long model;
	} rows[] = {
		{VHOST_USER_GET_FEATURES, VHOST_NET_MODEL_GET_FEATURES},
		{VHOST_USER_SET_FEATURES, VHOST_NET_MODEL_SET_FEATURES},
		{VHOST_USER_SET_OWNER, VHOST_NET_MODEL_SET_OWNER},
		{VHOST_USER_RESET_OWNER, VHOST_NET_MODEL_RESET_OWNER},
		{VHOST_USER_SET_MEM_TABLE, VHOST_NET_MODEL_SET_MEM_TABLE},
		{VHOST_USER_SET_VRING_NUM, VHOST_NET_MODEL_SET_VRING_NUM},
		{VHOST_USER_SET_VRING_ADDR, VHOST_NET_MODEL_SET_VRING_ADDR},
		{VHOST_USER_SET_VRING_BASE, VHOST_NET_MODEL_SET_VRING_BASE},
		{VHOST_USER_GET_VRING_BASE, VHOST_NET_MODEL_GET_VRING_BASE},
		{VHOST_USER_SET_VRING_KICK, VHOST_NET_MODEL_SET_VRING_KICK},
		{VHOST_USER_SET_VRING_CALL, VHOST_NET_MODEL_SET_VRING_CALL},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(vhost_msg_strings[r.req]);
		EXPECT_EQ(vhost_req_user_to_kernel[r.req], r.model);
	}
	EXPECT_EQ(VHOST_NET_SET_BACKEND, VHOST_NET_MODEL_NET_SET_BACKEND);
	EXPECT_EQ(vhost_req_user_to_kernel[VHOST_USER_SET_LOG_BASE], 0u) << "no dirty logging";
}

TEST(VirtioUserVhostKernel, RingRequestsStayWithinThePairs)
{
	/* One pair whose vhost-net descriptor is not open: its rings' requests
	 * go to every open descriptor (none), with the index made 0 or 1. */
	int vhost_fds[1] = {-1}, tap_fds[1] = {-1};
	virtio_user_dev dev{};
	dev.max_pairs = 1;
	dev.vhost_fds = vhost_fds;
	dev.tap_fds = tap_fds;
	dev.backend = &ops_kernel;
	vhost_msg_vring_state s = {1, 256};
	// With no descriptor open there is nothing to fail, so the call succeeds. Ring 1 is the second
	// ring of pair 0 and keeps index 1.
	EXPECT_EQ(vhost_kernel_ioctl(&dev, VHOST_USER_SET_VRING_NUM, &s), 0);
	EXPECT_EQ(s.index, 1u);
	// Ring 2 belongs to pair 2 / 2 = 1, but max_pairs is 1, so pair 0 is the only one.
	s = {2, 256};
	EXPECT_EQ(vhost_kernel_ioctl(&dev, VHOST_USER_SET_VRING_NUM, &s), -1) << "ring of a pair the device lacks";
	EXPECT_EQ(vhost_kernel_ioctl(&dev, VHOST_USER_SET_VRING_ENABLE, &s), -1) << "no vhost-net form";
}

namespace {

/* A device with a control ring laid out in test memory and a back end that
 * records which pairs it switched. */
struct cq_fixture {
	// Static because the back end hook is a plain function with no place for a fixture pointer.
	// All fixtures share the record and the constructor clears it, so creating a second fixture
	// wipes what the first one recorded.
	static inline std::vector<std::pair<uint16_t, int>> switched;
	static int record(virtio_user_dev *, uint16_t pair, int enable)
	{
		switched.push_back({pair, enable});
		return 0;
	}
	// Only the pair-switching hook is filled in. The other two are null, so these tests must not
	// reach code that calls them.
	static constexpr virtio_user_backend_ops recorder = {nullptr, nullptr, record};
	static constexpr uint32_t N = 16;
	// Two pairs use rings 0 to 3, which makes ring 4 the control ring. Changing max_pairs in the
	// constructor would move it.
	static constexpr uint16_t CQ = 4;

	alignas(4096) uint8_t ring_mem[vring_size(N)] = {};
	virtio_ctrl_msg msg{};
	virtio_user_dev dev{};

	cq_fixture()
	{
		switched.clear();
		dev.max_pairs = 2;
		dev.active_pairs = 1;
		dev.backend = &recorder;
		vring_init(&dev.rings[CQ], N, ring_mem);
	}
	/* Publishes one command with `segs` data segments of 2 bytes and runs
	 * the queue; the acknowledgement byte. */
	uint8_t run(uint8_t cls, uint8_t cmd, uint16_t value, unsigned segs)
	{
		vring &vr = dev.rings[CQ];
		msg.hdr = {cls, cmd};
		// Neither 0 for success nor 0xFF for refusal, so an acknowledgement that was never written
		// stands out.
		msg.status = 0x55;
		memcpy(msg.data, &value, sizeof(value));
		const uint16_t head = 3; /* any descriptor will do */
		uint16_t d = head;
		vr.desc[d] = {(uint64_t)(uintptr_t)&msg.hdr, 2, VRING_DESC_F_NEXT, (uint16_t)(d + 1)};
		// With several segments they all point at the same two bytes; what matters is how many
		// descriptors the command has, not their contents. With none, the header links straight to
		// the acknowledgement.
		for (unsigned k = 0; k < segs; k++) {
			d++;
			vr.desc[d] = {(uint64_t)(uintptr_t)msg.data, 2, VRING_DESC_F_NEXT, (uint16_t)(d + 1)};
		}
		d++;
		// The chain ends here: no next flag, and this is the one descriptor the device side may
		// write.
		vr.desc[d] = {(uint64_t)(uintptr_t)&msg.status, 1, VRING_DESC_F_WRITE, 0};
		vr.avail->ring[vr.avail->idx & (N - 1)] = head;
		vr.avail->idx++;
		virtio_user_handle_cq(&dev, CQ, &msg, sizeof(msg));
		EXPECT_EQ(vr.used->idx, vr.avail->idx) << "every command is answered";
		// The used index already points past the new entry, so the entry just added is one before
		// it, wrapped to the ring size.
		const vring_used_elem &e = vr.used->ring[(vr.used->idx - 1) & (N - 1)];
		EXPECT_EQ(e.id, head);
		// One header, the data segments and one acknowledgement: a command with one data segment
		// reports 3. The length field counts descriptors here, not bytes.
		EXPECT_EQ(e.len, segs + 2) << "descriptors of the command";
		return msg.status;
	}
};

} // namespace

TEST(VirtioUserControlQueue, QueuePairCommandRunsInPlace)
{
	// An accepted command sets each pair, not only those that change: asking for one pair enables
	// pair 0 and disables pair 1, even though one was already active. A refused command switches
	// nothing and leaves active_pairs at 1.
	const struct {
		const char *what;
		uint8_t cls, cmd;
		uint16_t pairs;
		unsigned segs;
		uint8_t ack;
		uint32_t active;
		std::vector<std::pair<uint16_t, int>> switched;
	} cases[] = {
		{"two pairs", VIRTIO_NET_CTRL_MQ, VIRTIO_NET_CTRL_MQ_VQ_PAIRS_SET, 2, 1, 0, 2, {{0, 1}, {1, 1}}},
		{"back to one", VIRTIO_NET_CTRL_MQ, VIRTIO_NET_CTRL_MQ_VQ_PAIRS_SET, 1, 1, 0, 1, {{0, 1}, {1, 0}}},
		{"three pairs of two", VIRTIO_NET_CTRL_MQ, VIRTIO_NET_CTRL_MQ_VQ_PAIRS_SET, 3, 1, 0xFF, 1, {}},
		{"pair command without data", VIRTIO_NET_CTRL_MQ, VIRTIO_NET_CTRL_MQ_VQ_PAIRS_SET, 1, 0, 0xFF, 1, {}},
		{"receive-mode command", VIRTIO_NET_CTRL_RX, VIRTIO_NET_CTRL_RX_PROMISC, 1, 1, 0xFF, 1, {}},
		{"two data segments", VIRTIO_NET_CTRL_MAC, VIRTIO_NET_CTRL_MAC_TABLE_SET, 0, 2, 0xFF, 1, {}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// A new fixture for each case, so the cases do not depend on their order and start with
		// one active pair and an empty record.
		cq_fixture f;
		EXPECT_EQ(f.run(c.cls, c.cmd, c.pairs, c.segs), c.ack);
		EXPECT_EQ(f.dev.active_pairs, c.active);
		EXPECT_EQ(cq_fixture::switched, c.switched);
	}
	/* Links that loop never hold the queue: the walk ends within the ring. */
	cq_fixture f;
	vring &vr = f.dev.rings[cq_fixture::CQ];
	// Descriptor 15 links back to 0 and no descriptor lacks the next flag, so following the links
	// alone would never reach an end.
	for (uint16_t i = 0; i < cq_fixture::N; i++)
		vr.desc[i] = {(uint64_t)(uintptr_t)&f.msg, 2, VRING_DESC_F_NEXT, (uint16_t)((i + 1) % cq_fixture::N)};
	vr.avail->ring[0] = 0;
	vr.avail->idx = 1;
	virtio_user_handle_cq(&f.dev, cq_fixture::CQ, &f.msg, sizeof(f.msg));
	EXPECT_EQ(vr.used->idx, 1);
}

/* The back end can rewrite the ring's addresses: a command whose header,
 * data or acknowledgement lies outside the command zone is answered, but
 * nothing outside the zone is read or written. */
TEST(VirtioUserControlQueue, AddressesOutsideTheCommandZoneAreNotFollowed)
{
	static uint8_t outside[4096];
	// Placed 64 bytes into the array so that bytes on both sides are compared as well, which also
	// catches a write that is longer than expected or starts too early.
	const uint64_t away = (uint64_t)(uintptr_t)outside + 64;
	// Offset sizeof(virtio_ctrl_msg) is the first byte after the zone. One less is the zone's last
	// byte: a 2-byte data segment there starts inside and ends one byte outside, so checking the
	// start address alone would not be enough.
	struct Case {
		const char *what;
		unsigned desc;	 /* 0 header, 1 data, 2 acknowledgement */
		int64_t offset;	 /* from the message, or -1: elsewhere */
	} cases[] = {
		{"header elsewhere", 0, -1},
		{"data elsewhere", 1, -1},
		{"acknowledgement elsewhere", 2, -1},
		{"acknowledgement one byte past the zone", 2, (int64_t)sizeof(virtio_ctrl_msg)},
		{"data running past the zone", 1, (int64_t)sizeof(virtio_ctrl_msg) - 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		cq_fixture f;
		/* What lies elsewhere would itself make a sound command. */
		memset(outside, 0x77, sizeof(outside));
		// Following the bad address has to have a visible effect. A header read from outside would
		// ask for the two pairs given in the zone, and data read from outside would replace the
		// impossible 7 with 2; either way pairs would be switched and recorded.
		if (c.desc == 0) {
			outside[64] = VIRTIO_NET_CTRL_MQ;
			outside[65] = VIRTIO_NET_CTRL_MQ_VQ_PAIRS_SET;
		} else if (c.desc == 1) {
			outside[64] = 2;
			outside[65] = 0;
		}
		// Taken after the bait is laid down and before the queue runs, so a difference later can
		// only come from handling the command.
		uint8_t before[sizeof(outside)];
		memcpy(before, outside, sizeof(outside));
		vring &vr = f.dev.rings[cq_fixture::CQ];
		/* In the zone: the pair command when its data lies elsewhere, else
		 * one that would do nothing. */
		f.msg.hdr = c.desc == 1 ? virtio_net_ctrl_hdr{VIRTIO_NET_CTRL_MQ, VIRTIO_NET_CTRL_MQ_VQ_PAIRS_SET}
					: virtio_net_ctrl_hdr{VIRTIO_NET_CTRL_RX, VIRTIO_NET_CTRL_RX_PROMISC};
		f.msg.status = 0x55;
		const uint16_t pairs = c.desc == 1 ? 7 : 2; /* 7: more than the device has */
		memcpy(f.msg.data, &pairs, sizeof(pairs));
		vr.desc[0] = {(uint64_t)(uintptr_t)&f.msg.hdr, 2, VRING_DESC_F_NEXT, 1};
		vr.desc[1] = {(uint64_t)(uintptr_t)f.msg.data, 2, VRING_DESC_F_NEXT, 2};
		vr.desc[2] = {(uint64_t)(uintptr_t)&f.msg.status, 1, VRING_DESC_F_WRITE, 0};
		// Only the address of the chosen descriptor is replaced; its length, flags and link stay
		// valid, so the address is the one reason to refuse the command.
		vr.desc[c.desc].addr = c.offset < 0 ? away : (uint64_t)(uintptr_t)&f.msg + (uint64_t)c.offset;
		vr.avail->ring[0] = 0;
		vr.avail->idx = 1;
		/* The zone the driver owns: the message alone. */
		virtio_user_handle_cq(&f.dev, cq_fixture::CQ, &f.msg, sizeof(f.msg));
		EXPECT_EQ(vr.used->idx, 1) << "the command is still answered";
		EXPECT_EQ(memcmp(outside, before, sizeof(outside)), 0) << "written outside the zone";
		EXPECT_TRUE(cq_fixture::switched.empty()) << "a command read from outside the zone ran";
		// When the acknowledgement's own address is bad there is nowhere to report the refusal, so
		// the status in the zone keeps its 0x55. In the other cases its address is good and 0xFF
		// is written there.
		if (c.desc == 2)
			EXPECT_EQ(f.msg.status, 0x55) << "status written through an address outside";
		else
			EXPECT_EQ(f.msg.status, 0xFF) << "refused";
	}
}
