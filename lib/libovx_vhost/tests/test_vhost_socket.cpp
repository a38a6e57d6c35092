/* vhost-user sockets: registration limits, server and client connections
 * through the dispatch thread, reconnecting. */
#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "ovx_test_env.h"
#include "vhost_frontend.h"
#include "ovx_test_wait.h"

using namespace std::chrono_literals;

using namespace ovx::vhost;
using namespace vhost_test;

namespace {

// Drives driver registration and the dispatch thread over real AF_UNIX sockets. Tests that need a
// connection register a path, attach the callback table, start the driver, and then play the peer,
// either through connect_to or as a listener when the library is the client. The dispatch thread
// runs on its own, so they poll the shared Callbacks counters, reset beforehand, to learn that a
// connection was opened or closed. connect_to returns a descriptor that the caller closes, or -1
// with nothing left open; the path must fit sun_path with its terminator.
int connect_to(const std::string &path)
{
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_un un = {};
	un.sun_family = AF_UNIX;
	strcpy(un.sun_path, path.c_str());
	if (connect(fd, reinterpret_cast<sockaddr *>(&un), sizeof(un)) < 0) {
		close(fd);
		return -1;
	}
	return fd;
}

TEST(VhostSocket, RegistrationLimits)
{
	// sun_path holds 108 bytes on Linux, terminator included: 107 characters fit, 108 do not.
	std::string p107(107, 'a'), p108(108, 'a');
	p107[0] = p108[0] = '/';
	EXPECT_EQ(ovx_vhost_driver_register(p108.c_str(), 0), -1) << "would be cut in the socket address";
	EXPECT_EQ(ovx_vhost_driver_register(p107.c_str(), 0), 0);
	EXPECT_EQ(ovx_vhost_driver_register(p107.c_str(), 0), -1) << "registered twice";
	EXPECT_EQ(ovx_vhost_driver_unregister(p107.c_str()), 0);
	EXPECT_EQ(ovx_vhost_driver_register(nullptr, 0), -1);
	EXPECT_EQ(ovx_vhost_driver_unregister("/nowhere"), -1);

	std::vector<std::string> paths;
	// The path registered above is gone again, so these 1024 fill the table and one more must be
	// refused.
	for (int i = 0; i < 1024; i++) {
		paths.push_back(socket_path(("r" + std::to_string(i)).c_str()));
		ASSERT_EQ(ovx_vhost_driver_register(paths.back().c_str(), 0), 0) << i;
	}
	std::string extra = socket_path("extra");
	EXPECT_EQ(ovx_vhost_driver_register(extra.c_str(), 0), -1);
	// Giving up one registration frees room for exactly the path that was just refused.
	EXPECT_EQ(ovx_vhost_driver_unregister(paths[5].c_str()), 0);
	EXPECT_EQ(ovx_vhost_driver_register(extra.c_str(), 0), 0);
	EXPECT_EQ(ovx_vhost_driver_unregister(extra.c_str()), 0);
	// Index 5 is already unregistered. The others must go too, as registrations left behind would
	// count against later tests in the same process.
	for (size_t i = 0; i < paths.size(); i++)
		if (i != 5)
			ovx_vhost_driver_unregister(paths[i].c_str());
}

TEST(VhostSocket, FeatureMasks)
{
	std::string p = socket_path("feat");
	ASSERT_EQ(ovx_vhost_driver_register(p.c_str(), 0), 0);
	uint64_t f;
	ASSERT_EQ(ovx_vhost_driver_get_features(p.c_str(), &f), 0);
	EXPECT_EQ(f, OVX_VHOST_FEATURES);
	// Bit 33 is the IOMMU feature, which a path registered with flags 0 does not support.
	EXPECT_EQ(ovx_vhost_driver_enable_features(p.c_str(), 1ULL << 33), -1);
	// Disabling a feature leaves it supported, so it can be enabled again.
	EXPECT_EQ(ovx_vhost_driver_disable_features(p.c_str(), 1), 0);
	EXPECT_EQ(ovx_vhost_driver_enable_features(p.c_str(), 1), 0);
	// Replaces the supported set as well as the enabled one: 0x4 lies outside 0x3 and is refused,
	// and the refusal leaves the features at 0x3.
	ASSERT_EQ(ovx_vhost_driver_set_features(p.c_str(), 0x3), 0);
	EXPECT_EQ(ovx_vhost_driver_enable_features(p.c_str(), 0x4), -1);
	ASSERT_EQ(ovx_vhost_driver_get_features(p.c_str(), &f), 0);
	EXPECT_EQ(f, 0x3u);
	EXPECT_EQ(ovx_vhost_driver_get_features("/not-registered", &f), -1);
	ovx_vhost_driver_unregister(p.c_str());
}

TEST(VhostSocket, ServerConnectionLife)
{
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	Callbacks::reset();
	std::string p = socket_path("srv");
	// Removes a socket file that an earlier run may have left, which would get in the way of the
	// bind.
	unlink(p.c_str());
	ASSERT_EQ(ovx_vhost_driver_register(p.c_str(), 0), 0);
	ASSERT_EQ(ovx_vhost_driver_callback_register(p.c_str(), Callbacks::table()), 0);
	ASSERT_EQ(ovx_vhost_driver_start(p.c_str()), 0);

	int fd = connect_to(p);
	ASSERT_GE(fd, 0);
	// connect succeeds as soon as the connection is queued, so the test waits until the dispatch
	// thread has really taken it.
	ASSERT_TRUE(ovx_test::wait_for([] { return Callbacks::open_calls == 1; }, 10000ms));
	vhost_msg m = FrontEnd::make(VHOST_USER_GET_FEATURES);
	ASSERT_EQ(vhost_msg_send(fd, &m), 0);
	vhost_msg r;
	ASSERT_EQ(vhost_msg_recv(fd, &r, 10000), 1);
	EXPECT_EQ(r.payload.u64, OVX_VHOST_FEATURES);

	/* A peer that sends half a header and stalls loses its own
	 * connection; another connection is served meanwhile. */
	int stalled = connect_to(p);
	ASSERT_GE(stalled, 0);
	ASSERT_TRUE(ovx_test::wait_for([] { return Callbacks::open_calls == 2; }, 10000ms));
	// Half of the 12-byte header: the library has begun a message and must wait for the rest.
	ASSERT_EQ(write(stalled, &m, 6), 6);
	ASSERT_EQ(vhost_msg_send(fd, &m), 0);
	/* Served once the stalled peer's read has timed out (a second). */
	ASSERT_EQ(vhost_msg_recv(fd, &r, 10000), 1);
	// The test still holds its end of the stalled connection open here, so this close is the
	// library's own doing.
	EXPECT_TRUE(ovx_test::wait_for([] { return Callbacks::close_calls == 1; }, 10000ms));
	close(stalled);

	close(fd);
	// This time the peer hangs up, and the close callback must run for that as well, bringing the
	// count to 2.
	EXPECT_TRUE(ovx_test::wait_for([] { return Callbacks::close_calls == 2; }, 10000ms));
	EXPECT_EQ(ovx_vhost_driver_unregister(p.c_str()), 0);
	struct stat st;
	EXPECT_NE(stat(p.c_str(), &st), 0) << "the socket file is removed";
}

/* A file that is not a socket has no process serving it: the user is told
 * to remove it. */
TEST(VhostSocket, ServerStartOnAnExistingFileFails)
{
	std::string p = socket_path("exists");
	// An empty regular file is enough to make bind fail with EADDRINUSE.
	FILE *f = fopen(p.c_str(), "w");
	fclose(f);
	ASSERT_EQ(ovx_vhost_driver_register(p.c_str(), 0), 0);
	ASSERT_EQ(ovx_vhost_driver_callback_register(p.c_str(), Callbacks::table()), 0);
	{
		// The capture spans just the start call, so the messages checked are the ones it logged.
		LogCapture log;
		EXPECT_EQ(ovx_vhost_driver_start(p.c_str()), -1);
		EXPECT_TRUE(log.has("VHOST_CONFIG: failed to bind to " + p + ": " + strerror(EADDRINUSE) +
				    "; remove it and try again\n"))
			<< log.text();
		EXPECT_FALSE(log.has("another process may be serving it")) << log.text();
	}
	struct stat st;
	// The failed start must leave the user's file alone, so the test removes it itself.
	EXPECT_EQ(stat(p.c_str(), &st), 0) << "not removed";
	ovx_vhost_driver_unregister(p.c_str());
	unlink(p.c_str());
}

/* A socket file left by a process that died (bound, nobody listening) is
 * replaced; one that a live process listens on is never touched. */
TEST(VhostSocket, ServerStartOnALeftOverSocket)
{
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	std::string p = socket_path("left");
	unlink(p.c_str());
	sockaddr_un un = {};
	un.sun_family = AF_UNIX;
	strcpy(un.sun_path, p.c_str());
	// Both rounds use the same path, so each must end with the file gone or the next bind would
	// fail.
	for (bool live : {false, true}) {
		SCOPED_TRACE(live ? "live" : "stale");
		Callbacks::reset();
		int other = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
		ASSERT_EQ(bind(other, reinterpret_cast<sockaddr *>(&un), sizeof(un)), 0);
		// Closing a bound AF_UNIX socket does not remove its file, which is how the stale case
		// comes about. In the live case the socket stays open and listening.
		if (live)
			ASSERT_EQ(listen(other, 4), 0);
		else
			close(other);
		ASSERT_EQ(ovx_vhost_driver_register(p.c_str(), 0), 0);
		ASSERT_EQ(ovx_vhost_driver_callback_register(p.c_str(), Callbacks::table()), 0);
		{
			LogCapture log;
			EXPECT_EQ(ovx_vhost_driver_start(p.c_str()), live ? -1 : 0);
			EXPECT_EQ(log.has("; another process may be serving it\n"), live) << log.text();
			EXPECT_EQ(log.has("removing the stale socket"), !live) << log.text();
		}
		// A successful connect alone does not tell who serves the path; the accept or the open
		// callback below does.
		int fd = connect_to(p);
		ASSERT_GE(fd, 0) << "the path is served";
		if (live) {
			int c = accept(other, nullptr, nullptr);
			EXPECT_GE(c, 0) << "by the other process still";
			close(c);
		} else {
			EXPECT_TRUE(ovx_test::wait_for([] { return Callbacks::open_calls == 1; }, 10000ms)) << "by the library";
		}
		close(fd);
		EXPECT_EQ(ovx_vhost_driver_unregister(p.c_str()), 0);
		struct stat st;
		// Checked after unregistering: that removes the file the library bound itself, but not one
		// whose start failed because another socket owns it.
		EXPECT_EQ(stat(p.c_str(), &st) == 0, live) << "a live socket's file is kept, the library's removed";
		if (live)
			close(other);
		// Needed after the live round, where the file is still there; after the stale one there is
		// nothing left to remove.
		unlink(p.c_str());
	}
}

TEST(VhostSocket, ClientReconnects)
{
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	Callbacks::reset();
	std::string p = socket_path("cli");
	unlink(p.c_str());
	ASSERT_EQ(ovx_vhost_driver_register(p.c_str(), OVX_VHOST_USER_CLIENT), 0);
	ASSERT_EQ(ovx_vhost_driver_callback_register(p.c_str(), Callbacks::table()), 0);
	// With no socket file at the path yet, start still reports success and the connection is
	// retried in the background.
	ASSERT_EQ(ovx_vhost_driver_start(p.c_str()), 0) << "no listener yet, reconnecting";

	int lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_un un = {};
	un.sun_family = AF_UNIX;
	strcpy(un.sun_path, p.c_str());
	ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr *>(&un), sizeof(un)), 0);
	ASSERT_EQ(listen(lfd, 4), 0);
	// Round 1 takes the connection retried since start; round 2 takes the one made after the first
	// was closed.
	for (int round = 1; round <= 2; round++) {
		SCOPED_TRACE(round);
		// Blocks until the library connects; there is no time limit on this wait.
		int c = accept(lfd, nullptr, nullptr);
		ASSERT_GE(c, 0);
		// The counters are not reset between rounds, so the expected count equals the round
		// number.
		ASSERT_TRUE(ovx_test::wait_for([&] { return Callbacks::open_calls == round; }, 10000ms));
		vhost_msg m = FrontEnd::make(VHOST_USER_GET_QUEUE_NUM);
		ASSERT_EQ(vhost_msg_send(c, &m), 0);
		vhost_msg r;
		ASSERT_EQ(vhost_msg_recv(c, &r, 10000), 1);
		EXPECT_EQ(r.payload.u64, 128u);
		// Hanging up is what makes the library connect again for the next round.
		close(c);
		ASSERT_TRUE(ovx_test::wait_for([&] { return Callbacks::close_calls == round; }, 10000ms));
	}
	// The library may be connecting once more after the last hang-up, so it is unregistered while
	// the listener still exists.
	EXPECT_EQ(ovx_vhost_driver_unregister(p.c_str()), 0);
	close(lfd);
	unlink(p.c_str());
}

TEST(VhostSocket, ClientWithoutReconnectFails)
{
	std::string p = socket_path("noreconn");
	unlink(p.c_str());
	// Nothing listens at the path. Without retries the first failed connect is final, so start
	// returns -1 where the reconnecting client got 0.
	ASSERT_EQ(ovx_vhost_driver_register(p.c_str(), OVX_VHOST_USER_CLIENT | OVX_VHOST_USER_NO_RECONNECT), 0);
	ASSERT_EQ(ovx_vhost_driver_callback_register(p.c_str(), Callbacks::table()), 0);
	EXPECT_EQ(ovx_vhost_driver_start(p.c_str()), -1);
	// A failed start leaves the path registered, so unregistering it still succeeds.
	EXPECT_EQ(ovx_vhost_driver_unregister(p.c_str()), 0);
}

} // namespace
