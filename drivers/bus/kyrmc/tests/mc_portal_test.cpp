/*
 * The command portal: the header and store order a command goes out in,
 * the status mapping, the firmware version, a firmware that never answers
 * and the portal lock.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "mc_cmd.h"
#include "mc_dpmng.h"
#include "log_capture.h"
#include "mc_fake_portal.h"
#include "model_clock.h"
#include "ovx_test_wait.h"

namespace {

using kyrmc_test::FakePortal;
using kyrmc_test::PortalCommand;

TEST(McPortal, VersionQueryGoesOutParametersFirstAndDecodes)
{
	FakePortal portal;
	ASSERT_TRUE(portal.ok());
	portal.respond([](const PortalCommand &, uint8_t r[56]) {
		// The low half of the first response word is the revision, here 3; the two version numbers
		// come from its high half and from the second word.
		const uint64_t w0 = uint64_t(10) << 32 | 3, w1 = 10;
		memcpy(r, &w0, 8);
		memcpy(r + 8, &w1, 8);
		return uint8_t(0);
	});
	mc_version_info v{};
	ASSERT_EQ(mc_get_version(&portal.io, 0, &v), 0);
	EXPECT_EQ(v.major, 10u);
	EXPECT_EQ(v.minor, 10u);
	EXPECT_EQ(v.revision, 3u);

	ASSERT_EQ(portal.commands().size(), 1u);
	// From the top: command id 0x8311 in bits 48-63, token 0 in bits 32-47, and status 1, pending,
	// in bits 16-23.
	EXPECT_EQ(portal.commands()[0].header, 0x8311000000010000ull);
	// The fake portal takes the command when offset 0 is written, and real completion is polled
	// there too, so parameters or a high half stored later would miss the command.
	std::vector<uint32_t> order;
	for (uint32_t off = 8; off < 64; off += 4)
		order.push_back(off);
	order.push_back(4);
	order.push_back(0);
	EXPECT_EQ(portal.writes(), order) << "parameters, then the header's high half, then its low half";
}

TEST(McPortal, SocVersionAndFlagsMask)
{
	FakePortal portal;
	portal.respond([](const PortalCommand &, uint8_t r[56]) {
		// The low half is expected back as svr and the high half as pvr; different values in each
		// show a swap.
		const uint64_t w0 = uint64_t(0x12345678) << 32 | 0x87360010u;
		memcpy(r, &w0, 8);
		return uint8_t(0);
	});
	mc_soc_version_info soc{};
	ASSERT_EQ(mc_get_soc_version(&portal.io, 0xFFFFFFFFu, &soc), 0);
	EXPECT_EQ(soc.svr, 0x87360010u);
	EXPECT_EQ(soc.pvr, 0x12345678u);
	/* Only the two flag bytes reach the header; bits 0-7 stay 0, the status was 1. */
	EXPECT_EQ(portal.commands()[0].header, 0x83210000FF01FF00ull);
}

TEST(McPortal, EveryStatusMapsToItsErrnoAndKeepsTheCallersParameters)
{
	const struct {
		uint8_t status;
		int ret;
	} rows[] = {
		/* 1 is "pending": the poll waits it out (see the stalled firmware). */
		{0, 0},        {2, -EINVAL},     {3, -EACCES},  {4, -EPERM},
		{5, -EIO},     {6, -EINVAL},  {7, -ETIMEDOUT},  {8, -ENAVAIL}, {9, -ENOMEM},
		{10, -EBUSY},  {11, -EOPNOTSUPP}, {12, -ENODEV}, {13, -EINVAL}, {255, -EINVAL},
	};
	FakePortal portal;
	for (const auto &row : rows) {
		SCOPED_TRACE(int(row.status));
		// The responder captures this pass's row by reference, so it is installed anew for each
		// row and must not be called after the pass ends.
		portal.respond([&](const PortalCommand &, uint8_t r[56]) {
			// The response area is overwritten even for a failing status, so the check below can
			// tell whether the sender copied it back when it should not have.
			memset(r, 0xEE, 56);
			return row.status;
		});
		mc_command cmd{};
		cmd.header = mc_encode_cmd_header(0x1234, 0, 7);
		// Each word gets its own pattern, 0x11 repeated, then 0x22 and so on, so a lost or
		// misplaced word shows.
		for (unsigned i = 0; i < MC_CMD_NUM_OF_PARAMS; i++)
			cmd.params[i] = 0x1111111111111111ull * (i + 1);
		EXPECT_EQ(mc_send_command(&portal.io, &cmd), row.ret);
		EXPECT_EQ(mc_cmd_hdr_status(cmd.header), row.status) << "the caller sees the firmware's header";
		for (unsigned i = 0; i < MC_CMD_NUM_OF_PARAMS; i++)
			EXPECT_EQ(cmd.params[i], row.status == 0 ? 0xEEEEEEEEEEEEEEEEull : 0x1111111111111111ull * (i + 1));
	}
}

TEST(McPortal, NoPortalIsRefusedWithoutTheLock)
{
	mc_command cmd{};
	cmd.header = mc_encode_cmd_header(DPMNG_CMDID_GET_VERSION, 0, 0);
	// Process 1 always exists, so the takeover from a dead holder cannot free this lock.
	mc_portal_lock held = {1}; /* init's: never gone */
	mc_set_portal_lock(&held); /* a lock taken would hang the call */
	mc_io none{nullptr};
	EXPECT_EQ(mc_send_command(nullptr, &cmd), -EACCES);
	EXPECT_EQ(mc_send_command(&none, &cmd), -EACCES);
	mc_version_info v{7, 7, 7};
	EXPECT_EQ(mc_get_version(nullptr, 0, &v), -EACCES);
	EXPECT_EQ(v.major, 7u) << "no output on failure";
	// The lock is a local that still reads as held: left installed, it would block the command
	// below and dangle after the test.
	mc_set_portal_lock(nullptr);

	FakePortal portal;
	EXPECT_EQ(mc_get_version(&portal.io, 0, &v), 0) << "a later command proceeds";
}

// The hook is a plain function and can capture nothing, so its counter lives at namespace scope
// and each use has to reset it first.
std::atomic<int> timeouts;
void count_timeout(const mc_command *) { timeouts.fetch_add(1); }

TEST(McPortal, StalledFirmwareTimesOutWithTheLockReleased)
{
	FakePortal portal;
	portal.stall(true);
	timeouts = 0;
	mc_set_timeout_hook(count_timeout);
	{
		// The timeout is measured on the virtual clock, which lives only in this block; the upper
		// bound allows the poll to overrun by less than 1000 us.
		ovx::model::VirtualClock clock;
		mc_version_info v{};
		EXPECT_EQ(mc_get_version(&portal.io, 0, &v), -ETIMEDOUT);
		EXPECT_GE(clock.now_us(), uint64_t(MC_CMD_TIMEOUT_US));
		EXPECT_LT(clock.now_us(), uint64_t(MC_CMD_TIMEOUT_US) + 1000);
	}
	mc_set_timeout_hook(nullptr);
	EXPECT_EQ(timeouts.load(), 1);
	// Holder 0 means the lock is free.
	EXPECT_EQ(mc_get_portal_lock()->holder, 0);

	portal.stall(false);
	// 1 is neither success nor a negative errno, so a result that was never stored cannot pass.
	std::atomic<int> done{1};
	// A lock leaked by the timed-out call would carry the id of this living process, so it would
	// not be taken over and the join would hang.
	std::thread t([&] {
		mc_version_info v{};
		done = mc_get_version(&portal.io, 0, &v);
	});
	t.join();
	EXPECT_EQ(done.load(), 0) << "another thread's command proceeds";
}

TEST(McPortal, CommandsHoldTheSharedLockWordWhileInThePortal)
{
	mc_portal_lock shared = {0};
	mc_set_portal_lock(&shared);
	FakePortal portal;
	// -1 is no process id, so the check also fails if the responder never ran.
	int32_t seen = -1;
	portal.respond([&](const PortalCommand &, uint8_t *) {
		// The fake portal sets the completion status only after this returns, so the sender is
		// still inside its command when the word is read.
		seen = shared.holder;
		return uint8_t(0);
	});
	mc_version_info v{};
	EXPECT_EQ(mc_get_version(&portal.io, 0, &v), 0);
	EXPECT_EQ(seen, int32_t(getpid())) << "the holder's process id";
	EXPECT_EQ(shared.holder, 0);
	mc_set_portal_lock(nullptr);
	EXPECT_NE(mc_get_portal_lock(), &shared);
}

/* A process killed while it held the lock word: a zombie its parent has
 * not reaped yet, then no process at all. The next command takes the lock
 * over, says so once, and leaves it free; a holder that lives is waited
 * for, however long. */
TEST(McPortal, ALockLeftByADeadProcessIsTakenOver)
{
	mc_portal_lock shared = {0};
	mc_set_portal_lock(&shared);
	FakePortal portal;
	const pid_t child = fork();
	ASSERT_GE(child, 0);
	// _exit skips the exit handlers and stdio buffers the child inherited, which would otherwise
	// run or be flushed twice.
	if (child == 0)
		_exit(0);
	siginfo_t info{};
	// WNOWAIT leaves the child a zombie: its id still exists and cannot be reused, so a plain
	// existence check would take it for alive.
	ASSERT_EQ(waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0) << "exited, left unreaped";
	// The zombie pass has to come first, since reaping cannot be undone.
	for (const bool reaped : {false, true}) {
		SCOPED_TRACE(reaped ? "reaped" : "zombie");
		if (reaped) {
			ASSERT_EQ(waitpid(child, nullptr, 0), child);
		}
		// The child never touched the lock; its id is planted here as if it had died holding it.
		shared.holder = child;
		LogCapture log;
		mc_version_info v{};
		EXPECT_EQ(mc_get_version(&portal.io, 0, &v), 0);
		EXPECT_EQ(shared.holder, 0);
		const std::string line = "kyrmc: MC portal lock of process " + std::to_string(child) + ", which is gone, taken over";
		EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
		// The first and last match being the same means the line was printed once.
		EXPECT_EQ(log.text().find(line), log.text().rfind(line));
	}

	shared.holder = int32_t(getppid()); /* alive */
	std::atomic<int> done{-1};
	std::thread t([&] {
		mc_version_info v{};
		done = mc_get_version(&portal.io, 0, &v);
	});
	// The pause gives the thread time to reach the lock. A slow thread can only make the next
	// check pass, never fail it wrongly.
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	EXPECT_EQ(done.load(), -1) << "a live holder's lock is not taken";
	// The store is atomic because the waiting thread reads the word at the same time.
	__atomic_store_n(&shared.holder, 0, __ATOMIC_RELEASE);
	t.join();
	EXPECT_EQ(done.load(), 0);
	// The shared word is a local, so it is uninstalled only after the join, when no thread can
	// still be using it.
	mc_set_portal_lock(nullptr);
}

} // namespace
