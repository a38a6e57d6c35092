/*
 * A primary and a secondary on the one command portal: the secondary maps
 * it without the version query and creates DPIO records only, and then
 * both send commands at once; every answer must be its own command's. And
 * a secondary killed in the middle of a command: the portal lock it held
 * is taken over by the next command of another process.
 */
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "log_capture.h"
#include "mc_cmd.h"
#include "mc_dpni.h"
#include "ovx_bus_kyrmc.h"
#include "ovx_memzone.h"
#include "ovx_test_env.h"
#include "zeda2_model.h"

namespace {

using ovx::zeda2_model::Board;
using ovx::zeda2_model::Topology;

std::vector<std::string> created;

int record(const char *kind, int id)
{
	created.push_back(std::string(kind) + "." + std::to_string(id));
	return 0;
}
int dpio_create(int, struct vfio_device_info *, int id) { return record("dpio", id); }
int dpbp_create(int, struct vfio_device_info *, int id) { return record("dpbp", id); }
int dpcon_create(int, struct vfio_device_info *, int id) { return record("dpcon", id); }

struct ovx_zeda2_object obj_dpio = {{nullptr, nullptr}, "dpio", ZEDA2_IO, dpio_create};
struct ovx_zeda2_object obj_dpbp = {{nullptr, nullptr}, "dpbp", ZEDA2_BPOOL, dpbp_create};
struct ovx_zeda2_object obj_dpcon = {{nullptr, nullptr}, "dpcon", ZEDA2_CON, dpcon_create};

/* The bus probes during ovx_eal_init(): the handlers must be there first. */
struct Handlers {
	Handlers()
	{
		ovx_kyrmc_object_register(&obj_dpio);
		ovx_kyrmc_object_register(&obj_dpbp);
		ovx_kyrmc_object_register(&obj_dpcon);
	}
} handlers;

constexpr unsigned COMMANDS = 10000;
constexpr const char *SHARED = "kyrmc_mp_test";

struct Shared {
	std::atomic<uint32_t> secondary_started;
	std::atomic<uint32_t> secondary_done;
	std::atomic<uint32_t> secondary_sent;
};

/* Sends `n` queries for the interface's queuing destination, which is its
 * own id, or as many as a minute allows (an emulated processor on a busy
 * machine sends fewer); the count of answers that belonged to another
 * command. `sent` is the count of queries sent. */
unsigned hammer(uint16_t dpni_id, unsigned n, unsigned *sent, const std::atomic<uint32_t> *until = nullptr)
{
	struct mc_io io = {ovx_mcp_ptr_list[0]};
	uint16_t token = 0;
	*sent = 0;
	if (dpni_open(&io, 0, dpni_id, &token) != 0)
		return n;
	unsigned wrong = 0;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	for (unsigned i = 0; i < n || (until != nullptr && until->load() == 0); i++) {
		uint16_t qdid = 0xFFFF;
		if (dpni_get_qdid(&io, 0, token, DPNI_QUEUE_TX, &qdid) != 0 || qdid != dpni_id)
			wrong++;
		++*sent;
		if (std::chrono::steady_clock::now() > deadline)
			break;
	}
	dpni_close(&io, 0, token);
	return wrong;
}

TEST(KyrmcMp, PrimaryAndSecondaryShareThePortal)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ovx::platform::FakePciTree tree;
	Topology t;
	t.objects = {"dpni.1", "dpni.2", "dpbp.3", "dpcon.4", "dpio.7", "dpmcp.1"};
	Board board(tree, t);
	ASSERT_TRUE(board.ok());
	tree.activate();
	setenv("DPRC", t.container.c_str(), 1);
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(64);
	ASSERT_GE(args.init(), 0);
	EXPECT_EQ(created, (std::vector<std::string>{"dpcon.4", "dpbp.3", "dpio.7"}));
	ASSERT_NE(ovx_mcp_ptr_list, nullptr);
	const struct ovx_memzone *mz = ovx_memzone_reserve(SHARED, sizeof(Shared), -1, 0);
	ASSERT_NE(mz, nullptr);
	auto *shared = static_cast<Shared *>(mz->addr);
	const uint64_t versions_before = board.firmware().commands();

	ovx_test::ChildResult r;
	std::thread child([&] { r = ovx_test::run_secondary("KyrmcMp.SecondaryBody", 120); });
	/* Start hammering once the secondary has probed, and go on until it is done. */
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (shared->secondary_started.load() == 0 && std::chrono::steady_clock::now() < deadline)
		std::this_thread::yield();
	unsigned sent = 0;
	const unsigned wrong = hammer(1, COMMANDS, &sent, &shared->secondary_done);
	child.join();
	EXPECT_EQ(r.exit_code, 0) << r.output;
	EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
	EXPECT_EQ(wrong, 0u) << "answers that belonged to the secondary's commands";

	unsigned version_queries = 0;
	for (uint16_t id : board.firmware().history())
		version_queries += id == 0x8311;
	EXPECT_EQ(version_queries, 1u) << "the secondary does not query the firmware version";
	/* Every query of both processes reached the firmware. */
	EXPECT_GT(shared->secondary_sent.load(), 0u);
	EXPECT_GE(board.firmware().commands() - versions_before, uint64_t(sent) + shared->secondary_sent.load());
}

OVX_TEST_BODY(KyrmcMp, SecondaryBody)
{
	OVX_TEST_SECONDARY_ONLY();
	ovx::platform::FakePciTree tree = ovx::platform::FakePciTree::attach_inherited();
	tree.activate();
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	EXPECT_EQ(created, (std::vector<std::string>{"dpio.7"})) << "a secondary creates DPIO records only";
	ASSERT_NE(ovx_mcp_ptr_list, nullptr);
	const struct ovx_memzone *mz = ovx_memzone_lookup(SHARED);
	ASSERT_NE(mz, nullptr);
	auto *shared = static_cast<Shared *>(mz->addr);
	shared->secondary_started.store(1);
	unsigned sent = 0;
	const unsigned wrong = hammer(2, COMMANDS, &sent);
	shared->secondary_sent.store(sent);
	shared->secondary_done.store(1);
	EXPECT_EQ(wrong, 0u) << "answers that belonged to the primary's commands";
}

constexpr const char *KILL_SHARED = "kyrmc_mp_kill";
constexpr unsigned KILL_ROUNDS = 5;
/* How long the firmware keeps the secondary's commands pending: long
 * enough to be killed inside one. */
constexpr uint64_t SLOW_US = 300000;

struct KillShared {
	std::atomic<int32_t> pid;
	std::atomic<uint32_t> sending; /* the secondary is in its slow commands */
};

/* Five times: a secondary sends commands the firmware answers slowly and is
 * killed (SIGKILL) while one of them holds the portal lock. The primary's
 * next command takes the lock over, waits the dead command out, is
 * answered with its own answer, and the take-over is logged. */
TEST(KyrmcMp, SecondaryKilledMidCommandLeavesThePortalUsable)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ovx::platform::FakePciTree tree;
	Topology t;
	t.objects = {"dpni.1", "dpni.2", "dpbp.3", "dpcon.4", "dpio.7", "dpmcp.1"};
	Board board(tree, t);
	ASSERT_TRUE(board.ok());
	tree.activate();
	setenv("DPRC", t.container.c_str(), 1);
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(64);
	ASSERT_GE(args.init(), 0);
	ASSERT_NE(ovx_mcp_ptr_list, nullptr);
	const struct ovx_memzone *lz = ovx_memzone_lookup("kyrmc_mc_portal_lock");
	ASSERT_NE(lz, nullptr);
	auto *lock = static_cast<mc_portal_lock *>(lz->addr);
	const struct ovx_memzone *mz = ovx_memzone_reserve(KILL_SHARED, sizeof(KillShared), -1, 0);
	ASSERT_NE(mz, nullptr);
	auto *shared = static_cast<KillShared *>(mz->addr);
	struct mc_io io = {ovx_mcp_ptr_list[0]};
	uint16_t token = 0;
	ASSERT_EQ(dpni_open(&io, 0, 1, &token), 0);
	board.firmware().delay(SLOW_US, DPNI_CMDID_GET_QDID, "dpni.2");

	unsigned rounds = 0;
	for (unsigned attempt = 0; rounds < KILL_ROUNDS && attempt < 3 * KILL_ROUNDS; attempt++) {
		SCOPED_TRACE(attempt);
		shared->pid.store(0);
		shared->sending.store(0);
		ovx_test::ChildResult r;
		std::thread child([&] { r = ovx_test::run_secondary("KyrmcMp.SlowCommandsBody", 120); });
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		int32_t pid = 0;
		while (std::chrono::steady_clock::now() < deadline) {
			pid = shared->pid.load();
			if (pid != 0 && shared->sending.load() != 0 && __atomic_load_n(&lock->holder, __ATOMIC_ACQUIRE) == pid)
				break;
			std::this_thread::sleep_for(std::chrono::microseconds(200));
		}
		const bool mid_command = pid != 0 && __atomic_load_n(&lock->holder, __ATOMIC_ACQUIRE) == pid;
		if (pid != 0)
			kill(pid, SIGKILL);
		child.join();
		ASSERT_TRUE(mid_command) << r.output;
		EXPECT_EQ(r.exit_code, -1) << "killed: " << r.output;
		/* A kill that landed after the command ended (the test's thread
		 * held off the CPU that long) left no lock behind: once more. */
		if (__atomic_load_n(&lock->holder, __ATOMIC_ACQUIRE) != pid)
			continue;
		rounds++;

		LogCapture log;
		std::atomic<int> rc{1};
		uint16_t qdid = 0xFFFF;
		std::thread cmd([&] { rc = dpni_get_qdid(&io, 0, token, DPNI_QUEUE_TX, &qdid); });
		const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		while (rc.load() == 1 && std::chrono::steady_clock::now() < bound)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		const bool answered = rc.load() != 1;
		if (!answered) /* let the stuck command go, so the test ends */
			__atomic_store_n(&lock->holder, 0, __ATOMIC_RELEASE);
		cmd.join();
		ASSERT_TRUE(answered) << "the next command waited for the dead process's lock";
		EXPECT_EQ(rc.load(), 0);
		EXPECT_EQ(qdid, 1u) << "its own answer, not the dead command's";
		EXPECT_EQ(__atomic_load_n(&lock->holder, __ATOMIC_ACQUIRE), 0);
		/* The dead command ends SLOW_US after it was sent, within the bound
		 * of the wait. */
		char line[160];
		snprintf(line, sizeof(line),
			 "kyrmc: MC portal lock of process %d, which is gone, taken over; its last command 0x%04x had ended",
			 int(pid), unsigned(DPNI_CMDID_GET_QDID));
		EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
	}
	EXPECT_EQ(rounds, KILL_ROUNDS) << "kills that landed inside a command";
	EXPECT_EQ(dpni_close(&io, 0, token), 0);
}

OVX_TEST_BODY(KyrmcMp, SlowCommandsBody)
{
	OVX_TEST_SECONDARY_ONLY();
	ovx::platform::FakePciTree tree = ovx::platform::FakePciTree::attach_inherited();
	tree.activate();
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	const struct ovx_memzone *mz = ovx_memzone_lookup(KILL_SHARED);
	ASSERT_NE(mz, nullptr);
	auto *shared = static_cast<KillShared *>(mz->addr);
	struct mc_io io = {ovx_mcp_ptr_list[0]};
	uint16_t token = 0;
	ASSERT_EQ(dpni_open(&io, 0, 2, &token), 0);
	shared->pid.store(int32_t(getpid()));
	shared->sending.store(1);
	/* Until the primary kills it; the bound only keeps a broken run finite. */
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (std::chrono::steady_clock::now() < deadline) {
		uint16_t qdid = 0;
		(void)dpni_get_qdid(&io, 0, token, DPNI_QUEUE_TX, &qdid);
	}
	ADD_FAILURE() << "not killed";
}

} // namespace
