/* virtio-user over vhost-kernel: the vhost-net stand-in moves the frames
 * between the rings and a tap interface this test makes in a network
 * namespace of its own; the kernel's stack on the far side of the tap is
 * reached through a packet socket. */
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <linux/if_tun.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "ovx_cxx.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_mbuf.h"
#include "ovx_test_env.h"
#include "test_netns.h"
#include "test_port.h"
#include "vhost_net_model.h"
#include "virtio_user_dev.h"
#include "virtio_user_traffic.h"

using namespace ovx::virtio;

namespace {

// The tap is made under this name, passed to the port as iface= and looked up by the packet
// socket, so all three have to use the same string.
constexpr char kTap[] = "vut0";
constexpr uint32_t kFrames = 300;

class VirtioUserKernel : public ::testing::Test {
protected:
	void SetUp() override
	{
		if (geteuid() != 0 || access("/dev/net/tun", R_OK | W_OK) != 0 || !ovx_test::have_ip_tool())
			GTEST_SKIP() << "needs root, /dev/net/tun and the ip tool";
		ASSERT_EQ(ovx_test::enter_net_namespace(), 0);
		model_ = vhost_net_model_create();
		ASSERT_NE(model_, nullptr);
		ASSERT_EQ(vhost_net_model_install(model_), 0);
		ovx_test::EalArgs args;
		args.no_huge().mem_mb(128);
		ASSERT_GE(args.init(), 0);
		pool_ = ovx_pktmbuf_pool_create("vk_pool", 1023, 0, 0, OVX_MBUF_DEFAULT_BUF_SIZE, -1);
		ASSERT_NE(pool_, nullptr);
	}
	void TearDown() override
	{
		ovx_mempool_free(pool_);
		// TearDown also runs after a skipped SetUp, when the model was not created yet.
		if (model_ != nullptr)
			vhost_net_model_destroy(model_);
	}
	// Each call takes a new snapshot, so two checks in a row may see different moments; keep one
	// copy where values have to belong together.
	vhost_net_model_stats stats()
	{
		vhost_net_model_stats st{};
		vhost_net_model_get_stats(model_, &st);
		return st;
	}

	vhost_net_model *model_ = nullptr;
	ovx_mempool *pool_ = nullptr;
};

/* A packet socket on one interface, taking only the test's frames. */
struct packet_socket {
	// Left empty when the socket could not be opened or bound, which the test checks before using
	// it.
	ovx::unique_fd fd;
	int ifindex = 0;
	explicit packet_socket(const char *ifname)
	{
		ifindex = (int)if_nametoindex(ifname);
		// A packet socket with a protocol listens on every interface of the namespace from here
		// on; the bind below narrows it to one.
		fd.reset(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(vu_test::kEtherType)));
		sockaddr_ll sll{};
		sll.sll_family = AF_PACKET;
		sll.sll_protocol = htons(vu_test::kEtherType);
		sll.sll_ifindex = ifindex;
		if (fd && bind(fd.get(), reinterpret_cast<sockaddr *>(&sll), sizeof(sll)) < 0)
			fd.reset();
	}
	// Puts frame seq of queue 0 on the interface's transmit side, which for a tap is what the
	// holder of its descriptor reads. True only if the whole frame was taken.
	bool send(uint32_t seq)
	{
		// Room for the longest numbered frame: 60 + 439 = 499 bytes.
		uint8_t buf[600];
		vu_test::fill_frame(buf, seq, 0);
		sockaddr_ll to{};
		to.sll_family = AF_PACKET;
		to.sll_ifindex = ifindex;
		to.sll_halen = 6;
		// The first six bytes of the frame are its destination address.
		memcpy(to.sll_addr, buf, 6);
		return sendto(fd.get(), buf, vu_test::frame_len(seq, 0), 0, reinterpret_cast<sockaddr *>(&to),
			      sizeof(to)) == (ssize_t)vu_test::frame_len(seq, 0);
	}
	/* The next frame within timeout_ms: its length, or -1. */
	ssize_t recv(uint8_t *buf, size_t cap, int timeout_ms)
	{
		// A time-out and a poll error both give -1, so the caller's wait is bounded.
		pollfd p = {fd.get(), POLLIN, 0};
		if (poll(&p, 1, timeout_ms) <= 0)
			return -1;
		return ::recv(fd.get(), buf, cap, 0);
	}
};

} // namespace

TEST_F(VirtioUserKernel, FramesBothWaysThroughTheTestsTap)
{
	ASSERT_EQ(ovx_test::run_program({"ip", "tuntap", "add", "dev", kTap, "mode", "tap"}), 0);
	// Declared outside the inner block, so the port has closed its tap descriptor before the
	// interface is deleted.
	auto del = ovx::scope_exit([] { ovx_test::run_program({"ip", "link", "del", kTap}); });
	{
		ovx_test::test_port vu("net_virtio_user_k", (std::string("path=/dev/vhost-net,iface=") + kTap).c_str(),
				       pool_);
		ASSERT_TRUE(vu.ok()) << vu.error();
		// The tap has to be up before the packet socket binds to it, as frames do not pass through
		// an interface that is down.
		ASSERT_EQ(ovx_test::run_program({"ip", "link", "set", kTap, "up"}), 0);
		EXPECT_EQ(stats().running, 1u);
		EXPECT_EQ(stats().features & ((1ULL << 0) | (1ULL << 22) | (1ULL << 11)), 0u)
			<< "offloads and queue pairs stay with the front end";
		packet_socket ps(kTap);
		ASSERT_TRUE(ps.fd) << strerror(errno);

		/* Ring to tap. */
		for (uint32_t seq = 0; seq < kFrames; seq++) {
			ovx_mbuf *m = vu_test::make_frame(pool_, seq, 0);
			ASSERT_NE(m, nullptr);
			// Once taken, the buffer belongs to the port. Each frame is read back before the next
			// is sent, so a lost or reordered one is caught at its own sequence number.
			ASSERT_EQ(ovx_eth_tx_burst(vu.id(), 0, &m, 1), 1) << seq;
			uint8_t buf[2048];
			const ssize_t n = ps.recv(buf, sizeof(buf), 10000);
			ASSERT_GT(n, 0) << "frame " << seq << " never reached the tap";
			ASSERT_EQ(vu_test::check_frame(buf, (size_t)n, seq, 0), "");
		}
		/* Tap to ring. */
		uint32_t got = 0;
		for (uint32_t seq = 0; seq < kFrames; seq++) {
			ASSERT_TRUE(ps.send(seq)) << strerror(errno);
			ovx_mbuf *rx[4];
			uint16_t n = 0;
			const double end = vu_test::now_s() + 10;
			// The receive burst returns at once when the ring is empty, hence the polling up to a
			// deadline of ten seconds.
			while (n == 0 && vu_test::now_s() < end)
				n = ovx_eth_rx_burst(vu.id(), 0, rx, 4);
			// The burst has room for four, so a frame delivered twice in one go shows up as n = 2
			// instead of staying hidden.
			ASSERT_EQ(n, 1) << "frame " << seq << " never reached the ring";
			EXPECT_EQ(vu_test::check_frame(ovx_pktmbuf_mtod(rx[0], const uint8_t *), rx[0]->pkt_len, seq, 0),
				  "");
			ovx_pktmbuf_free(rx[0]);
			got++;
		}
		EXPECT_EQ(got, kFrames);
		EXPECT_EQ(stats().ring_errors, 0u);
	}
	// Read after the inner block has destroyed the port, since the count is about what closing
	// leaves behind.
	EXPECT_EQ(stats().open, 0u) << "vhost-net descriptors left open";
}

TEST_F(VirtioUserKernel, TwoPairsWithoutIfaceShareOneKernelNamedTap)
{
	ovx_test::port_options o;
	o.nb_rx = o.nb_tx = 2;
	ovx_test::test_port vu("net_virtio_user_k2", "path=/dev/vhost-net,queues=2", pool_, o);
	ASSERT_TRUE(vu.ok()) << vu.error();
	const auto *hw = static_cast<const virtio_hw *>(ovx_eth_dev_allocated("net_virtio_user_k2")->data->dev_private);
	// Has to stop the test here: building the string below from a null pointer is undefined.
	ASSERT_NE(hw->user_dev->tap_name, nullptr);
	const std::string tap = hw->user_dev->tap_name;
	// rfind with position 0 matches a prefix only: "tap0" gives 0, "vut0" gives npos.
	EXPECT_EQ(tap.rfind("tap", 0), 0u) << tap;
	EXPECT_EQ(hw->user_dev->active_pairs, 2u) << "the pair command reached the device";
	/* Each pair's tap queue belongs to that one multi-queue interface. */
	for (uint32_t p = 0; p < 2; p++) {
		SCOPED_TRACE("pair " + std::to_string(p));
		ifreq ifr{};
		// TUNGETIFF reports the interface that this descriptor is attached to, so equal names for
		// both pairs mean two queues of one tap.
		ASSERT_EQ(ioctl(hw->user_dev->tap_fds[p], TUNGETIFF, &ifr), 0);
		EXPECT_EQ(std::string(ifr.ifr_name), tap);
		EXPECT_TRUE(ifr.ifr_flags & IFF_MULTI_QUEUE);
		EXPECT_TRUE(ifr.ifr_flags & IFF_VNET_HDR);
	}
	const vhost_net_model_stats st = stats();
	EXPECT_EQ(st.open, 2u);
	EXPECT_EQ(st.running, 2u);
	std::set<std::string> taps;
	if (struct if_nameindex *all = if_nameindex()) {
		// The array ends with an entry whose index is 0.
		for (struct if_nameindex *i = all; i->if_index != 0; i++)
			if (strncmp(i->if_name, "tap", 3) == 0)
				taps.insert(i->if_name);
		if_freenameindex(all);
	}
	// A second interface, say tap1 beside tap0, would make the set larger than the one expected
	// name.
	EXPECT_EQ(taps, std::set<std::string>{tap}) << "both pairs joined one interface";
}
