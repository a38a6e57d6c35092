/* The virtio-user port's device arguments and its emulated device, against
 * this project's vhost port serving the socket in the same process. */
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "ovx_bus_vdev.h"
#include "ovx_cxx.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_mbuf.h"
#include "ovx_test_env.h"
#include "test_port.h"
#include "virtio_pci.h"
#include "virtio_user_dev.h"
#include "virtio_user_traffic.h"
#include "ovx_test_wait.h"

using namespace std::chrono_literals;

using namespace ovx::virtio;

namespace {

// Fixture that keeps a vhost port serving a socket while each test probes virtio-user ports
// against it by name. The tests call the vdev functions directly, because a refused probe is one
// of the results they check, and so they remove their ports themselves.
class VirtioUserPort : public ::testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		args.no_huge().mem_mb(128);
		ASSERT_GE(args.init(), 0);
		// The process id keeps test processes running at the same time off each other's socket.
		path_ = "/tmp/vu" + std::to_string(getpid()) + "_args.sock";
		ASSERT_EQ(ovx_vdev_init("net_vhost_srv", ("iface=" + path_ + ",queues=8").c_str()), 0);
	}
	void TearDown() override
	{
		// The result is not checked, as LinkBitFollowsTheSocket has already removed the server by
		// now.
		ovx_vdev_uninit("net_vhost_srv");
		unlink(path_.c_str());
	}
	// Finds the driver's private state through the port's name; null when no port has that name,
	// as after a refused probe.
	static virtio_hw *hw_of(const char *name)
	{
		ovx_eth_dev *dev = ovx_eth_dev_allocated(name);
		return dev != nullptr ? static_cast<virtio_hw *>(dev->data->dev_private) : nullptr;
	}
	std::string path_;
};

constexpr uint64_t bit(unsigned b) { return 1ULL << b; }

} // namespace

TEST_F(VirtioUserPort, DeviceArguments)
{
	// One row for each argument string. The pairs and cq columns are read only for rows that
	// probe. Of the refused queue sizes, 100 is no power of two and 65536 does not fit in 16 bits,
	// while 0x80 shows that hexadecimal is taken. The row giving queues twice expects one pair,
	// neither 2 nor 9.
	const struct {
		const char *args; /* behind path=<socket> unless it starts with '!' */
		bool probes;
		uint32_t pairs;
		bool cq;
	} cases[] = {
		{"", true, 1, false},
		{",queues=2", true, 2, true},
		{",queues=0x2,cq=1", true, 2, true},
		{",queues=2,cq=0", false, 0, false},
		{",queues=9", false, 0, false},
		{",queues=0", false, 0, false},
		{",cq=1", true, 1, true},
		{",queue_size=100", false, 0, false},
		{",queue_size=65536", false, 0, false},
		{",queue_size=0x80", true, 1, false},
		{",iface=tap0", false, 0, false},
		{",queues=2,queues=9", true, 1, false},
		{",bogus=1", false, 0, false},
		{"!", false, 0, false},
		{"!path=/nonexistent/vhost-net", false, 0, false},
	};
	for (const auto &c : cases) {
		// For example ",queues=2" becomes "path=<socket>,queues=2", while a row starting with '!'
		// loses that mark and is used without the fixture's socket.
		const std::string args = c.args[0] == '!' ? std::string(c.args + 1) : "path=" + path_ + c.args;
		SCOPED_TRACE(args);
		// Counted before the probe and compared after it on both outcomes, so a refused probe has
		// to give back what it allocated too.
		const uint32_t blocks = ovx_test::heap_blocks();
		const int r = ovx_vdev_init("net_virtio_user_a", args.c_str());
		ASSERT_EQ(r == 0, c.probes);
		if (r == 0) {
			virtio_hw *hw = hw_of("net_virtio_user_a");
			ASSERT_NE(hw, nullptr);
			EXPECT_EQ(hw->queue_pairs, c.pairs);
			EXPECT_EQ(vtpci_with_feature(hw, VIRTIO_NET_F_CTRL_VQ), c.cq);
			EXPECT_EQ(vtpci_with_feature(hw, VIRTIO_NET_F_MQ), c.cq) << "kept with a control queue";
			EXPECT_TRUE(vtpci_with_feature(hw, VIRTIO_NET_F_STATUS)) << "a socket offers the link status";
			// Removed within the round, since the next row probes under the same name and the heap
			// count below expects the port gone.
			EXPECT_EQ(ovx_vdev_uninit("net_virtio_user_a"), 0);
		}
		EXPECT_EQ(ovx_test::heap_blocks(), blocks) << "heap blocks left behind";
	}
}

TEST_F(VirtioUserPort, MacAddressAndAlias)
{
	ASSERT_EQ(ovx_vdev_init("virtio_user7", ("path=" + path_ + ",mac=02:a1:b2:c3:d4:e5").c_str()), 0) << "alias";
	uint16_t id;
	ASSERT_EQ(ovx_eth_dev_get_port_by_name("virtio_user7", &id), 0);
	ovx_ether_addr a;
	ovx_eth_macaddr_get(id, &a);
	const uint8_t want[6] = {0x02, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5};
	EXPECT_EQ(memcmp(a.addr_bytes, want, 6), 0);
	EXPECT_TRUE(vtpci_with_feature(hw_of("virtio_user7"), VIRTIO_NET_F_MAC));
	EXPECT_EQ(ovx_vdev_uninit("virtio_user7"), 0);

	/* Without "mac" the driver makes a random locally administered one. */
	ASSERT_EQ(ovx_vdev_init("net_virtio_user_m", ("path=" + path_ + ",mac=02:a1:b2:c3:d4:1ff").c_str()), 0);
	ASSERT_EQ(ovx_eth_dev_get_port_by_name("net_virtio_user_m", &id), 0);
	ovx_eth_macaddr_get(id, &a);
	// The low two bits of the first byte mark multicast (1) and locally administered (2), so 0x02
	// means a local unicast address. The refused string starts with 02 as well and would pass this
	// mask; the missing MAC feature below is what tells the two apart.
	EXPECT_EQ(a.addr_bytes[0] & 0x03, 0x02) << "not a byte: no address given";
	EXPECT_FALSE(vtpci_with_feature(hw_of("net_virtio_user_m"), VIRTIO_NET_F_MAC));
	EXPECT_EQ(ovx_vdev_uninit("net_virtio_user_m"), 0);
}

TEST_F(VirtioUserPort, LinkBitFollowsTheSocket)
{
	ASSERT_EQ(ovx_vdev_init("net_virtio_user_l", ("path=" + path_).c_str()), 0);
	virtio_hw *hw = hw_of("net_virtio_user_l");
	ASSERT_NE(hw, nullptr);
	ASSERT_TRUE(vtpci_get_status(hw) & VIRTIO_CONFIG_STATUS_DRIVER_OK);
	uint16_t status = 0;
	// In the virtio network configuration the status field follows the six bytes of the MAC
	// address, hence offset 6.
	vtpci_read_dev_config(hw, 6, &status, sizeof(status));
	EXPECT_EQ(status & VIRTIO_NET_S_LINK_UP, VIRTIO_NET_S_LINK_UP) << "socket open";
	// Kept for a second comparison once the link has gone down.
	const int flags = fcntl(hw->user_dev->vhost_fd, F_GETFL);
	EXPECT_FALSE(flags & O_NONBLOCK) << "the link read leaves the socket's flags alone";

	/* The server end goes away. */
	ovx_vdev_uninit("net_vhost_srv");
	// The closing may take a moment to show, so the field is read again until the bit clears. The
	// outcome of the wait is not needed: status holds the last value read, and the check below
	// reports it.
	ovx_test::wait_for([&] {
		vtpci_read_dev_config(hw, 6, &status, sizeof(status));
		return !(status & VIRTIO_NET_S_LINK_UP);
	}, 5s);
	EXPECT_EQ(status & VIRTIO_NET_S_LINK_UP, 0) << "peer closed";
	EXPECT_EQ(fcntl(hw->user_dev->vhost_fd, F_GETFL), flags);
	EXPECT_EQ(ovx_vdev_uninit("net_virtio_user_l"), 0);
}

TEST_F(VirtioUserPort, SocketPathTheAddressCannotHoldIsRefused)
{
	/* A socket whose path is 108 bytes or more exists (made from inside
	 * its directory); the first 107 bytes name another listening socket,
	 * where a cut copy of the path would connect. */
	const std::string dir = "/tmp/vu" + std::to_string(getpid()) + "_" + std::string(100, 'd');
	// With process id 1234 this is 7 + 4 + 1 + 100 + 2 = 114 bytes, too long for the 108 of
	// sun_path.
	const std::string longpath = dir + "/s";
	ASSERT_GE(longpath.size(), sizeof(sockaddr_un::sun_path));
	// The first 107 bytes end inside the run of d's, so this names a socket in /tmp beside the
	// directory, not one within it.
	const std::string cut = longpath.substr(0, sizeof(sockaddr_un::sun_path) - 1);
	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
	// The sockets go first, since rmdir removes only an empty directory.
	auto cleanup = ovx::scope_exit([&] {
		unlink(longpath.c_str());
		unlink(cut.c_str());
		rmdir(dir.c_str());
	});
	// Binds to bind_as when given; p then serves only the failure message. The socket is
	// non-blocking so that the accept at the end of the test returns at once.
	auto listener = [](const std::string &p, const char *bind_as) {
		ovx::unique_fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
		sockaddr_un un{};
		un.sun_family = AF_UNIX;
		snprintf(un.sun_path, sizeof(un.sun_path), "%s", bind_as != nullptr ? bind_as : p.c_str());
		// EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns
		// the descriptor.
		EXPECT_EQ(bind(fd.get(), reinterpret_cast<sockaddr *>(&un), sizeof(un)), 0) << p;
		EXPECT_EQ(listen(fd.get(), 4), 0);
		return fd;
	};
	ovx::unique_fd decoy = listener(cut, nullptr);
	char cwd[4096];
	ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
	// From inside the directory the short name "s" fits the address, yet the socket appears at the
	// long path. The working directory belongs to the whole process, so it is restored right
	// after.
	ASSERT_EQ(chdir(dir.c_str()), 0);
	ovx::unique_fd real = listener(longpath, "s");
	ASSERT_EQ(chdir(cwd), 0);
	// Makes sure the long path is recognised as a socket, so the refusal below is not about a
	// missing one.
	ASSERT_TRUE(is_vhost_user_by_type(longpath.c_str()));

	EXPECT_NE(ovx_vdev_init("net_virtio_user_p", ("path=" + longpath).c_str()), 0);
	// A connection made during the probe would still be waiting in the backlog, even if closed
	// since; EAGAIN means nobody connected.
	EXPECT_LT(accept(decoy.get(), nullptr, nullptr), 0) << "connected to a cut path";
	EXPECT_EQ(errno, EAGAIN);
}
