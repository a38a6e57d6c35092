/* The tap back end against the kernel's own stack: a frame the device sends
 * is delivered to a socket of the namespace, and a datagram the kernel sends
 * towards the device's address comes out of the back end as a frame. */
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "model_ring.h"
#include "test_frame.h"
#include "test_netns.h"
#include "ovx_test_wait.h"

using namespace std::chrono_literals;

namespace {

using ovx::model::Frame;

const uint8_t DEV_MAC[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
const uint8_t HOST_IP[4] = {198, 18, 1, 1};
const uint8_t DEV_IP[4] = {198, 18, 1, 2};

TEST(ModelTap, KernelStackIsTheFarEnd)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root";
	if (!ovx_test::have_ip_tool())
		GTEST_SKIP() << "needs the ip tool";
	ASSERT_EQ(ovx_test::enter_net_namespace(), 0);
	ovx::model::TapBackend tap("mtap0");
	ASSERT_TRUE(tap.ok());
	ASSERT_EQ(ovx_test::run_program({"ip", "addr", "add", "198.18.1.1/24", "dev", "mtap0"}), 0);
	ASSERT_EQ(ovx_test::run_program({"ip", "link", "set", "mtap0", "up"}), 0);
	ASSERT_EQ(ovx_test::run_program({"ip", "neigh", "replace", "198.18.1.2", "lladdr",
					 "02:00:00:00:00:02", "dev", "mtap0", "nud", "permanent"}),
		  0);
	uint8_t host_mac[6];
	ASSERT_TRUE(tap.hw_address(host_mac));

	const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	ASSERT_GE(s, 0);
	struct sockaddr_in here = {};
	here.sin_family = AF_INET;
	here.sin_port = htons(4000);
	memcpy(&here.sin_addr, HOST_IP, 4);
	ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&here), sizeof(here)), 0);
	struct timeval tv = {10, 0};
	setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));

	/* Device to kernel: a datagram with a valid header checksum arrives. */
	test_frame f;
	f.eth(0x0800, host_mac, DEV_MAC).ipv4_hdr(17, DEV_IP, HOST_IP).udp_ports(5000, 4000).bytes(18, 0x5a).finish(true, false);
	tap.transmit(Frame(f.b.begin(), f.b.end()));
	char buf[64];
	struct sockaddr_in from = {};
	socklen_t fl = sizeof(from);
	const ssize_t n = recvfrom(s, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&from), &fl);
	ASSERT_EQ(n, 18);
	EXPECT_EQ(buf[0], 0x5a);
	EXPECT_EQ(memcmp(&from.sin_addr, DEV_IP, 4), 0);

	/* Kernel to device: the reply leaves as a frame to the device's address. */
	ASSERT_EQ(sendto(s, "pong", 4, 0, reinterpret_cast<sockaddr *>(&from), fl), 4);
	Frame got;
	bool seen = false;
	ovx_test::wait_for([&] {
		while (tap.receive(&got)) {
			if (got.size() >= 42 && got[12] == 0x08 && got[13] == 0x00 && got[23] == 17) {
				seen = true;
				break;
			}
		}
		return seen;
	}, 10s);
	ASSERT_TRUE(seen) << "no datagram from the kernel";
	EXPECT_EQ(memcmp(got.data(), DEV_MAC, 6), 0);
	EXPECT_EQ(memcmp(got.data() + 6, host_mac, 6), 0);
	EXPECT_EQ(memcmp(got.data() + 36, "\x13\x88", 2), 0) << "to the device's port 5000";
	EXPECT_EQ(memcmp(got.data() + 42, "pong", 4), 0);
	close(s);
}

} // namespace
