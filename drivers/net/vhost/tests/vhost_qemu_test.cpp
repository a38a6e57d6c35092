/* The vhost port with QEMU's vhost-user network device as its front end:
 * no guest OS, the machine's network-boot firmware drives the device, so
 * QEMU negotiates features, sends its memory table and sets up both rings,
 * and the firmware's DHCP requests come out of the port. */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_bus_vdev.h"
#include "ovx_eth_vhost.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "ovx_vhost.h"
#include "test_port.h"
#include "test_vdev_port.h"

// Boots a QEMU machine from the network against a vhost port on a Unix socket and checks the
// connection from the port's side. The test skips if no QEMU binary is found; otherwise it creates
// the pool, then the port that serves the socket, then the QEMU process that connects to it. It
// waits for link up, reads back what was negotiated and polls receive queue 0 for a DHCP frame.
// One deadline covers both waits, and a QEMU exit ends either of them early.
extern char **environ;

namespace {

// Returns the first executable match in the colon-separated PATH, or an empty string if there is
// none. With "/usr/bin:/bin" the first turn cuts at 8 and the next starts at 9, where no colon is
// left, so the rest of the string is the last directory.
std::string find_program(const char *name)
{
	const char *path = getenv("PATH");
	std::string dirs = path ? path : "/usr/bin:/bin";
	size_t pos = 0;
	while (pos <= dirs.size()) {
		size_t end = dirs.find(':', pos);
		std::string p = dirs.substr(pos, end == std::string::npos ? std::string::npos : end - pos) + "/" + name;
		if (access(p.c_str(), X_OK) == 0)
			return p;
		if (end == std::string::npos)
			break;
		pos = end + 1;
	}
	return "";
}

/* One QEMU process of this test, ended with it. */
class Qemu {
public:
	// posix_spawn does not search PATH, so argv[0] must be a full path. The argv pointers borrow
	// the strings in args, which outlive the call.
	explicit Qemu(const std::vector<std::string> &args)
	{
		std::vector<char *> argv;
		for (const std::string &a : args)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		posix_spawn_file_actions_t fa;
		posix_spawn_file_actions_init(&fa);
		posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
		posix_spawn_file_actions_addopen(&fa, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		// Comes after descriptor 1 is opened on the log, so that both output streams end up there.
		posix_spawn_file_actions_adddup2(&fa, 1, 2);
		if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0)
			pid_ = -1;
		posix_spawn_file_actions_destroy(&fa);
	}
	~Qemu()
	{
		if (pid_ > 0) {
			kill(pid_, SIGKILL);
			waitpid(pid_, nullptr, 0);
		}
		unlink(log_.c_str());
	}
	bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
	std::string output() const
	{
		FILE *f = fopen(log_.c_str(), "r");
		std::string s;
		if (f == nullptr)
			return s;
		char buf[4096];
		size_t n;
		while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
			s.append(buf, n);
		fclose(f);
		return s;
	}

private:
	pid_t pid_ = -1;
	std::string log_ = "/tmp/kt-vhost-qemu-" + std::to_string(getpid()) + ".log";
};

class VhostQemu : public VdevPortTest {};

TEST_F(VhostQemu, NetworkBootFirmwareDrivesThePort)
{
	std::string qemu = find_program("qemu-system-x86_64");
	if (qemu.empty())
		GTEST_SKIP() << "qemu-system-x86_64 is not installed";
	ovx_mempool *pool = ovx_pktmbuf_pool_create("vhost_qemu", 512, 0, 0, 2176, -1);
	ASSERT_NE(pool, nullptr);
	std::string sock = "/tmp/kt-vhost-qemu-" + std::to_string(getpid()) + ".sock";
	unlink(sock.c_str());
	{
		// The locals of this scope go in reverse order: QEMU is killed before the port closes, and
		// the port is gone before its pool is freed.
		ovx_test::port_options o;
		o.leak_check = false;
		ovx_test::test_port port("net_vhost_qemu", ("iface=" + sock).c_str(), pool, o);
		ASSERT_TRUE(port.ok()) << port.error();
		uint16_t id = port.id();

		const char mac[] = "52:54:00:4b:56:01";
		// The port accesses guest memory directly, so the machine's RAM has to be a shared
		// mapping; its size is the same 128 MiB as -m.
		Qemu vm({qemu, "-accel", "tcg", "-nodefaults", "-display", "none", "-no-reboot", "-m", "128",
			 "-object", "memory-backend-memfd,id=mem,size=128M,share=on", "-numa", "node,memdev=mem",
			 "-chardev", "socket,id=c0,path=" + sock, "-netdev", "vhost-user,id=n0,chardev=c0",
			 "-device", std::string("virtio-net-pci,netdev=n0,mac=") + mac, "-boot", "n"});
		ASSERT_TRUE(vm.running()) << vm.output();

		/* Features, memory table and rings: the device becomes ready and
		 * the port's link comes up. */
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
		ovx_eth_link link{};
		while (std::chrono::steady_clock::now() < deadline) {
			ovx_eth_link_get_nowait(id, &link);
			if (link.link_status == OVX_ETH_LINK_UP || !vm.running())
				break;
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
		ASSERT_EQ(link.link_status, OVX_ETH_LINK_UP) << vm.output();
		int vid = ovx_eth_vhost_get_vid_from_port_id(id);
		ASSERT_GE(vid, 0);
		uint64_t features = 0;
		ASSERT_EQ(ovx_vhost_get_negotiated_features(vid, &features), 0);
		EXPECT_EQ(features & ~OVX_VHOST_FEATURES, 0u) << "only offered bits";
		ovx_vhost_mem_table *mem = nullptr;
		ASSERT_EQ(ovx_vhost_get_mem_table(vid, &mem), 0);
		EXPECT_GE(mem->nregions, 1u);
		free(mem);
		EXPECT_GE(ovx_vhost_get_vring_num(vid), 2);

		/* The firmware asks for an address: a broadcast DHCP request from
		 * the device's MAC comes out of the port's receive queue. */
		const uint8_t want_src[6] = {0x52, 0x54, 0x00, 0x4b, 0x56, 0x01};
		bool dhcp = false;
		while (!dhcp && std::chrono::steady_clock::now() < deadline && vm.running()) {
			ovx_mbuf *rx[32];
			uint16_t n = ovx_eth_rx_burst(id, 0, rx, 32);
			for (uint16_t i = 0; i < n; i++) {
				const uint8_t *f = ovx_pktmbuf_mtod(rx[i], const uint8_t *);
				// Offsets for a 14-byte Ethernet and a 20-byte IPv4 header: source MAC at 6, type
				// 0x0800 at 12, protocol 17 (UDP) at 14 + 9 = 23, destination port 67 at 14 + 20 +
				// 2 = 36. With the UDP header the frame needs 14 + 20 + 8 = 42 bytes.
				if (rx[i]->data_len >= 42 && memcmp(f + 6, want_src, 6) == 0 && f[12] == 0x08 && f[13] == 0 &&
				    f[23] == 17 && f[36] == 0 && f[37] == 67)
					dhcp = true;
				ovx_pktmbuf_free(rx[i]);
			}
			if (n == 0)
				std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
		EXPECT_TRUE(dhcp) << vm.output();
	}
	unlink(sock.c_str());
	ovx_mempool_free(pool);
}

} // namespace
