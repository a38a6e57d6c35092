/*
 * The sharing socket of a primary with VFIO, against the VFIO stand-in:
 * what "vfio-sync" answers, whom it serves, and a secondary that gets its
 * container and group descriptors over it.
 */
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <linux/vfio.h>

#include <ovx_devfile.h>
#include <ovx_test_env.h>
#include <ovx_vfio.h>

#include "eal_filesystem.h"
#include "eal_vfio.h"
#include "vfio_fixture.h"

using ovx::eal::eal_mp_socket_path;

using vfio_model::Kind;

namespace {

constexpr char kSysfsEnv[] = "KOVA_TEST_VFIO_SYSFS";

/* A primary started with the stand-in: device 0000:05:00.0 set up in
 * group 5, and groups 6 and 255 known but unused. */
class VfioSyncTest : public VfioTest {
protected:
	void start_primary(ovx_test::EalArgs &args)
	{
		add_pci("0000:05:00.0", 5);
		ASSERT_EQ(vfio_model::add_group(6), 0);
		ASSERT_EQ(vfio_model::add_group(255), 0);
		ASSERT_GE(args.init(), 0);
		ASSERT_EQ(ovx_vfio_is_enabled("vfio"), 1);
		vfio_device_info info = {};
		ASSERT_EQ(ovx_vfio_setup_device(sysfs(), "0000:05:00.0", &dev_fd_, &info), 0);
	}

	int dev_fd_ = -1;
};

/* One requester connection, bounded so that a server fault fails the test. */
int connect_bounded()
{
	int s = vfio_mp_sync_connect_to_primary();
	if (s >= 0) {
		const timeval tv = {10, 0};
		setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
	}
	return s;
}

/* The reply to a request and its argument (-2: none sent). */
int ask(int req, int arg = -2, int *fd_out = nullptr)
{
	int s = connect_bounded();
	if (s < 0)
		return -100;
	vfio_mp_sync_send_request(s, req);
	if (arg != -2)
		vfio_mp_sync_send_request(s, arg);
	int reply = vfio_mp_sync_receive_request(s);
	if (reply == VFIO_SYNC_OK && fd_out != nullptr)
		*fd_out = vfio_mp_sync_receive_fd(s);
	close(s);
	return reply;
}

bool has_thread(const std::string &name)
{
	for (const auto &t : std::filesystem::directory_iterator("/proc/self/task")) {
		std::ifstream f(t.path() / "comm");
		std::string comm;
		std::getline(f, comm);
		if (comm == name)
			return true;
	}
	return false;
}

} // namespace

TEST_F(VfioSyncTest, AnswersEveryRequest)
{
	OVX_TEST_REQUIRE_HUGEPAGES(); /* the kernel maps no unknown IO address for DMA */
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(64);
	start_primary(args);
	EXPECT_TRUE(has_thread("vfio-sync"));
	struct stat st;
	ASSERT_EQ(stat(eal_mp_socket_path(), &st), 0) << eal_mp_socket_path();
	EXPECT_TRUE(S_ISSOCK(st.st_mode));
	EXPECT_EQ(st.st_mode & 0777, 0600u);

	EXPECT_EQ(ask(1000), VFIO_SYNC_ERR);
	EXPECT_EQ(ask(VFIO_SYNC_REQ_GROUP, 99), VFIO_SYNC_NO_FD) << "no node for group 99";

	/* A fresh container of the primary's own kind. */
	{
		int s = connect_bounded();
		ASSERT_GE(s, 0);
		ASSERT_EQ(vfio_mp_sync_send_request(s, VFIO_SYNC_REQ_CONTAINER), 0);
		int c = vfio_mp_sync_receive_fd(s);
		close(s);
		ASSERT_GT(c, 0);
		EXPECT_EQ(vfio_model::kind_of(c), Kind::container);
		close(c);
	}

	/* Two requests for one group: the same open group, opened once. */
	int g1 = -1, g2 = -1;
	EXPECT_EQ(ask(VFIO_SYNC_REQ_GROUP, 6, &g1), VFIO_SYNC_OK);
	EXPECT_EQ(ask(VFIO_SYNC_REQ_GROUP, 6, &g2), VFIO_SYNC_OK);
	ASSERT_GT(g1, 0);
	ASSERT_GT(g2, 0);
	struct stat s1, s2;
	fstat(g1, &s1);
	fstat(g2, &s2);
	EXPECT_EQ(s1.st_ino, s2.st_ino);
	EXPECT_EQ(vfio_model::name_of(g1), "6");
	close(g1);
	close(g2);
	EXPECT_EQ(open_descriptors_of(Kind::group, "6"), 2) << "the model's and the table's";

	/* Forgetting goes by group number, and spares a group this process uses. */
	EXPECT_EQ(ask(VFIO_SYNC_CLR_GROUP, 5), VFIO_SYNC_OK);
	EXPECT_EQ(open_descriptors_of(Kind::group, "5"), 2) << "the primary's device keeps it";
	EXPECT_EQ(ask(VFIO_SYNC_CLR_GROUP, 6), VFIO_SYNC_OK);
	EXPECT_EQ(open_descriptors_of(Kind::group, "6"), 1) << "forgotten and closed";
	EXPECT_EQ(ask(VFIO_SYNC_CLR_GROUP, 77), VFIO_SYNC_NO_FD);

	/* A request whose argument never comes gets no reply: the closed
	 * connection is not read as group 255. */
	{
		int s = connect_bounded();
		ASSERT_GE(s, 0);
		ASSERT_EQ(vfio_mp_sync_send_request(s, VFIO_SYNC_REQ_GROUP), 0);
		shutdown(s, SHUT_WR);
		int v = -1;
		EXPECT_EQ(recv(s, &v, sizeof(v), 0), 0) << "reply " << v;
		close(s);
		EXPECT_EQ(open_descriptors_of(Kind::group, "255"), 1);
	}

	EXPECT_EQ(ovx_vfio_release_device(sysfs(), "0000:05:00.0", dev_fd_), 0);
}

/* One peer that connects and says nothing does not stop the server. */
TEST_F(VfioSyncTest, SilentPeerIsDropped)
{
	OVX_TEST_REQUIRE_HUGEPAGES(); /* the kernel maps no unknown IO address for DMA */
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(64);
	start_primary(args);
	int silent = vfio_mp_sync_connect_to_primary();
	ASSERT_GE(silent, 0);
	EXPECT_EQ(ask(1000), VFIO_SYNC_ERR) << "served within the receive timeout";
	int v = -1;
	EXPECT_EQ(recv(silent, &v, sizeof(v), 0), 4);
	EXPECT_EQ(v, VFIO_SYNC_ERR) << "its receive timed out";
	EXPECT_EQ(recv(silent, &v, sizeof(v), 0), 0) << "and the connection was closed";
	close(silent);
}

/* The descriptors can program DMA: only this user (or root) gets them. */
TEST_F(VfioSyncTest, PeersOfAnotherUserAreRefused)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to start a peer of another user";
	OVX_TEST_REQUIRE_HUGEPAGES(); /* the kernel maps no unknown IO address for DMA */
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(64);
	start_primary(args);
	const std::string path = eal_mp_socket_path();

	/* 0: refused as expected; 1: served; 2: could not even connect. */
	auto peer_as_nobody = [&]() {
		pid_t pid = fork();
		if (pid == 0) {
			if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
				_exit(3);
			int s = socket(AF_UNIX, SOCK_SEQPACKET, 0);
			sockaddr_un a = {};
			a.sun_family = AF_UNIX;
			snprintf(a.sun_path, sizeof(a.sun_path), "%s", path.c_str());
			if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0)
				_exit(2);
			const timeval tv = {10, 0};
			setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
			int req = VFIO_SYNC_REQ_CONTAINER;
			send(s, &req, sizeof(req), 0);
			_exit(vfio_mp_sync_receive_fd(s) >= 0 ? 1 : 0);
		}
		int status = 0;
		waitpid(pid, &status, 0);
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	};
	EXPECT_EQ(peer_as_nobody(), 2) << "the socket file is 0600";
	ASSERT_EQ(chmod(path.c_str(), 0666), 0);
	EXPECT_EQ(peer_as_nobody(), 0) << "the peer's credentials are checked";
	int c = -1;
	EXPECT_EQ(ask(VFIO_SYNC_REQ_CONTAINER, -2, &c), VFIO_SYNC_OK);
	int s = connect_bounded();
	ASSERT_GE(s, 0);
	vfio_mp_sync_send_request(s, VFIO_SYNC_REQ_CONTAINER);
	c = vfio_mp_sync_receive_fd(s);
	close(s);
	EXPECT_EQ(vfio_model::kind_of(c), Kind::container) << "this user is still served";
	close(c);
}

/* A secondary gets its container and group descriptors from the primary,
 * and the stand-in of the secondary recognises them. */
TEST_F(VfioSyncTest, SecondaryGetsItsDescriptors)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(64);
	start_primary(args);
	setenv(kSysfsEnv, sysfs(), 1);
	const auto r = ovx_test::run_secondary("VfioSyncTest.SecondaryBody");
	EXPECT_EQ(r.exit_code, 0) << r.output;
	EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
	EXPECT_EQ(open_descriptors_of(Kind::group, "5"), 2) << "kept for the primary's device";
	EXPECT_EQ(open_descriptors_of(Kind::group, "6"), 1) << "forgotten at the secondary's request";
	EXPECT_EQ(ovx_vfio_release_device(sysfs(), "0000:05:00.0", dev_fd_), 0);
}

OVX_TEST_BODY_F(VfioSyncTest, SecondaryBody)
{
	OVX_TEST_SECONDARY_ONLY();
	const char *base = getenv(kSysfsEnv);
	ASSERT_NE(base, nullptr);
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	ASSERT_EQ(ovx_vfio_is_enabled("vfio"), 1) << "a container came over the socket";
	int containers = 0;
	for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd"))
		containers += vfio_model::kind_of(atoi(e.path().filename().c_str())) == Kind::container;
	EXPECT_EQ(containers, 1) << "the stand-in recognises the container it received";

	const int g5 = vfio_get_group_fd(5);
	ASSERT_GT(g5, 0);
	EXPECT_EQ(vfio_model::kind_of(g5), Kind::group);
	vfio_model::GroupState gs;
	ASSERT_EQ(vfio_model::group_state(g5, &gs), 0);
	EXPECT_TRUE(gs.attached) << "the primary attached it to its container";

	int dev = -1;
	vfio_device_info info = {};
	ASSERT_EQ(ovx_vfio_setup_device(base, "0000:05:00.0", &dev, &info), 0);
	EXPECT_EQ(vfio_model::kind_of(dev), Kind::device);
	EXPECT_EQ(info.num_regions, VFIO_PCI_NUM_REGIONS);
	uint16_t vendor = 0;
	EXPECT_EQ(pread(dev, &vendor, 2, VFIO_GET_REGION_ADDR(7)), 2);
	EXPECT_EQ(vendor, 0x177d);
	EXPECT_EQ(ovx_vfio_release_device(base, "0000:05:00.0", dev), 0);

	const int g6 = vfio_get_group_fd(6);
	ASSERT_GT(g6, 0);
	EXPECT_EQ(vfio_model::name_of(g6), "6");
	EXPECT_EQ(vfio_get_group_fd(99), 0) << "no node: the primary answers 1";
	close(g6);
	EXPECT_EQ(ovx_vfio_clear_group(g6), 0);
}
