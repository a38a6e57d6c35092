/* Lcores: detection, worker threads, launching and the per-thread values. */
#include <dirent.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <ovx_eal.h>
#include <ovx_errno.h>
#include <ovx_launch.h>
#include <ovx_lcore.h>
#include <ovx_log.h>

#include "../startup/eal_test_proc.h"
#include "eal_private.h"
#include "log_capture.h"

using ovx::eal::eal_set_sysfs_cpu_root;

using eal_test::Args;

namespace {

// Looks at the real /sys even while a FakeSysfs is active, so the skips below depend on the
// machine.
bool cpu_exists(unsigned cpu)
{
	char path[128];
	snprintf(path, sizeof(path), "/sys/devices/system/cpu/cpu%u/topology/core_id", cpu);
	return access(path, F_OK) == 0;
}

// Stops at the first gap: with CPUs 0, 1 and 3 present the result is 2. That suits the tests,
// which need an unbroken range starting at 0. The result is at most OVX_MAX_LCORE.
unsigned count_cpus()
{
	unsigned n = 0;
	while (n < OVX_MAX_LCORE && cpu_exists(n))
		n++;
	return n;
}

// Initialises the EAL on the given cores, without PCI devices or huge pages. A negative result
// means failure, so callers assert >= 0 before touching any lcore.
int start(const char *corelist, const char *tag)
{
	std::string prefix = eal_test::unique_prefix(tag);
	Args a{"lcore_test", "-l", corelist, "--no-pci", "--no-huge", "-m", "64",
	       "--file-prefix", prefix};
	return ovx_eal_init(a.argc(), a.argv());
}

/* A fake CPU topology: cpu<i>/topology/core_id holding core_ids[i]. */
class FakeSysfs {
public:
	// The contents are written as given, which lets a test supply malformed ids. The root applies
	// to the whole process, so two live objects would override each other.
	explicit FakeSysfs(const std::vector<std::string> &core_ids)
	{
		// mkdtemp replaces the X characters in place, so this has to be a writable array and not a
		// pointer to a literal.
		char tmpl[] = "/tmp/ovx_sysfs_XXXXXX";
		root_ = mkdtemp(tmpl);
		for (size_t i = 0; i < core_ids.size(); i++) {
			auto dir = root_ + "/sys/devices/system/cpu/cpu" + std::to_string(i) + "/topology";
			std::filesystem::create_directories(dir);
			std::ofstream(dir + "/core_id") << core_ids[i];
		}
		// Set last, when the whole tree exists.
		eal_set_sysfs_cpu_root(root_.c_str());
	}
	~FakeSysfs()
	{
		// Reset before the tree is deleted, so the root does not name a directory that is gone.
		eal_set_sysfs_cpu_root("");
		std::filesystem::remove_all(root_);
	}

private:
	std::string root_;
};

// Indexed by lcore id, and a thread writes just its own slot. Slots start at zero, so for lcore 0
// an unwritten slot looks like a right one; its return value of 100 is what shows that it ran.
struct WhoAmI {
	std::atomic<unsigned> lcore[OVX_MAX_LCORE];
	std::atomic<int> pinned_cpu[OVX_MAX_LCORE];
};
WhoAmI who;

// Adding 100 makes the result differ from the 0 that a wait gives for an idle lcore: lcore 1
// returns 101.
int record_self(void *)
{
	unsigned id = ovx_lcore_id();
	cpu_set_t set;
	pthread_getaffinity_np(pthread_self(), sizeof(set), &set);
	who.lcore[id] = id;
	// Holds the id if the thread may run on exactly one CPU and that CPU has the lcore's own
	// number, else -1.
	who.pinned_cpu[id] = CPU_COUNT(&set) == 1 && CPU_ISSET(id, &set) ? static_cast<int>(id) : -1;
	return static_cast<int>(id) + 100;
}

std::set<std::string> thread_names()
{
	std::set<std::string> names;
	DIR *d = opendir("/proc/self/task");
	// If the directory can't be opened the loop ends at once and the set stays empty.
	while (struct dirent *e = d ? readdir(d) : nullptr) {
		if (e->d_name[0] == '.')
			continue;
		std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
		std::string n;
		std::getline(f, n);
		names.insert(n);
	}
	if (d)
		closedir(d);
	return names;
}

} // namespace

TEST(Lcore, RunsAFunctionOnEveryLcoreAndCollectsTheResults)
{
	if (count_cpus() < 4)
		GTEST_SKIP() << "needs CPUs 0 to 3";
	ASSERT_GE(start("0-3", "lc_all"), 0);
	EXPECT_EQ(ovx_lcore_count(), 4u);
	EXPECT_EQ(ovx_get_master_lcore(), 0u);

	/* What "ps -L" shows is each thread's comm. */
	auto names = thread_names();
	for (const char *n : {"lcore-slave-1", "lcore-slave-2", "lcore-slave-3"})
		EXPECT_TRUE(names.count(n)) << n;
	// Lcore 0 is the thread that called init, not a new worker, so it has no worker name.
	EXPECT_FALSE(names.count("lcore-slave-0"));

	ASSERT_EQ(ovx_eal_mp_remote_launch(record_self, nullptr, OVX_CALL_MASTER), 0);
	// With OVX_CALL_MASTER the function also runs on the calling thread, inside the launch call.
	// It has therefore finished on return, and the state stays FINISHED because nobody has waited
	// for lcore 0.
	EXPECT_EQ(ovx_eal_get_lcore_state(0), OVX_LCORE_FINISHED);
	unsigned i;
	OVX_LCORE_FOREACH_SLAVE(i) {
		// The wait hands over the function's result and puts the lcore back to WAIT, ready for
		// another launch.
		EXPECT_EQ(ovx_eal_wait_lcore(i), static_cast<int>(i) + 100);
		EXPECT_EQ(ovx_eal_get_lcore_state(i), OVX_LCORE_WAIT);
	}
	for (unsigned id = 0; id < 4; id++) {
		EXPECT_EQ(who.lcore[id], id);
		EXPECT_EQ(who.pinned_cpu[id], static_cast<int>(id)) << "lcore " << id;
	}
	EXPECT_EQ(lcore_config[0].ret, 100);
}

namespace {
std::atomic<bool> release_worker;
std::atomic<int> runs;

// Keeps its lcore busy until release_worker is set, so the refusals can be checked without
// depending on timing.
int block_then_seven(void *)
{
	runs++;
	while (!release_worker.load())
		sched_yield();
	return 7;
}

int count_run(void *)
{
	runs++;
	return 0;
}
} // namespace

TEST(Lcore, LaunchStatesBusyLcoresAndLcoresWithoutWorkers)
{
	if (count_cpus() < 3)
		GTEST_SKIP() << "needs CPUs 0 to 2";
	ASSERT_GE(start("0-2", "lc_state"), 0);

	/* Never launched: wait returns at once. */
	EXPECT_EQ(ovx_eal_wait_lcore(2), 0);

	release_worker = false;
	runs = 0;
	ASSERT_EQ(ovx_eal_remote_launch(block_then_seven, nullptr, 2), 0);
	// Not compared with one exact state, as the worker may or may not have picked up the function
	// yet.
	EXPECT_NE(ovx_eal_get_lcore_state(2), OVX_LCORE_WAIT);
	// -16 is EBUSY.
	EXPECT_EQ(ovx_eal_remote_launch(count_run, nullptr, 2), -16);
	/* One busy worker: nothing at all is launched. */
	EXPECT_EQ(ovx_eal_mp_remote_launch(count_run, nullptr, OVX_SKIP_MASTER), -16);
	EXPECT_EQ(ovx_eal_get_lcore_state(1), OVX_LCORE_WAIT);

	release_worker = true;
	EXPECT_EQ(ovx_eal_wait_lcore(2), 7);
	EXPECT_EQ(ovx_eal_get_lcore_state(2), OVX_LCORE_WAIT);
	// Refused launches leave no trace: the single run is that of block_then_seven.
	EXPECT_EQ(runs.load(), 1);

	ASSERT_EQ(ovx_eal_remote_launch(count_run, nullptr, 2), 0);
	EXPECT_EQ(ovx_eal_wait_lcore(2), 0);
	EXPECT_EQ(runs.load(), 2);

	/* The master, an off lcore and ids out of range have no pipes. */
	for (unsigned id : {0u, 5u, 15u, 16u, OVX_LCORE_ID_ANY})
		EXPECT_EQ(ovx_eal_remote_launch(count_run, nullptr, id), -22) << id;
	// Ids 0 to 15 are in range here, so 16 is the first one beyond and gives -22 (EINVAL).
	EXPECT_EQ(ovx_eal_wait_lcore(16), -22);
	EXPECT_EQ(runs.load(), 2);

	// 0 means that the lcore has the role and -22 that it has not, so the result can't be used as
	// a truth value.
	EXPECT_EQ(ovx_lcore_has_role(1, OVX_LCORE_ROLE_NORMAL), 0);
	EXPECT_EQ(ovx_lcore_has_role(5, OVX_LCORE_ROLE_NORMAL), -22);
	EXPECT_EQ(ovx_lcore_has_role(5, OVX_LCORE_ROLE_OFF), 0);
	EXPECT_EQ(ovx_lcore_has_role(16, OVX_LCORE_ROLE_NORMAL), -22);
}

namespace {
int sleep_then_nine(void *)
{
	usleep(300 * 1000);
	return 9;
}

// CPU time of the calling thread alone. Time spent asleep does not count, nor does the worker's.
double thread_cpu_seconds()
{
	struct timespec ts;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
	return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}
} // namespace

/* The waiter sleeps instead of spinning while a worker runs, and still
 * returns the function's result and leaves the lcore in state wait. */
TEST(Lcore, WaitBlocksUntilTheWorkerFinishes)
{
	if (count_cpus() < 2)
		GTEST_SKIP() << "needs CPUs 0 and 1";
	ASSERT_GE(start("0-1", "lc_block"), 0);

	// The second round shows that an lcore can be launched again after a blocking wait.
	for (int round = 0; round < 2; round++) {
		SCOPED_TRACE(round);
		ASSERT_EQ(ovx_eal_remote_launch(sleep_then_nine, nullptr, 1), 0);
		double cpu0 = thread_cpu_seconds();
		EXPECT_EQ(ovx_eal_wait_lcore(1), 9);
		/* A spinning waiter would burn most of the 300 ms. */
		EXPECT_LT(thread_cpu_seconds() - cpu0, 0.1);
		EXPECT_EQ(ovx_eal_get_lcore_state(1), OVX_LCORE_WAIT);
		// The result is given out once: with the lcore back in WAIT, another wait returns 0 at
		// once and not 9.
		EXPECT_EQ(ovx_eal_wait_lcore(1), 0);
	}
	ASSERT_EQ(ovx_eal_mp_remote_launch(sleep_then_nine, nullptr, OVX_SKIP_MASTER), 0);
	ovx_eal_mp_wait_lcore();
	EXPECT_EQ(ovx_eal_get_lcore_state(1), OVX_LCORE_WAIT);
	// ovx_eal_mp_wait_lcore returns no results, so the value is read from lcore_config, where it
	// stays after the wait.
	EXPECT_EQ(lcore_config[1].ret, 9);
}

namespace {
int report_socket(void *)
{
	return static_cast<int>(ovx_socket_id());
}
} // namespace

TEST(Lcore, PerThreadValuesOnLcoresAndOtherThreads)
{
	if (count_cpus() < 2)
		GTEST_SKIP() << "needs CPUs 0 and 1";
	ASSERT_GE(start("0-1", "lc_thread"), 0);
	EXPECT_EQ(ovx_lcore_id(), 0u);
	EXPECT_EQ(ovx_socket_id(), 0u);

	ASSERT_EQ(ovx_eal_remote_launch(report_socket, nullptr, 1), 0);
	EXPECT_EQ(ovx_eal_wait_lcore(1), 0);

	// These start at 0, which differs from each value expected below, so a thread that stored
	// nothing would fail the test.
	unsigned id = 0, socket = 0;
	int index = 0;
	// A plain thread is not an lcore, so it has neither an id nor an index, and its socket is
	// unknown: -1 as an unsigned value.
	std::thread([&] {
		id = ovx_lcore_id();
		socket = ovx_socket_id();
		index = ovx_lcore_index(OVX_LCORE_ID_ANY);
	}).join();
	EXPECT_EQ(id, OVX_LCORE_ID_ANY);
	EXPECT_EQ(socket, static_cast<unsigned>(-1));
	EXPECT_EQ(index, -1);
}

TEST(Lcore, AffinityTextOfAThread)
{
	if (count_cpus() < 4)
		GTEST_SKIP() << "needs CPUs 1 and 3";
	std::string full, cut_text;
	// -2 is neither the expected socket 0 nor the -1 of an unknown one, so it shows that the
	// thread left early.
	int full_ret = 0, cut_ret = 0, socket = -2;
	// Runs in a thread of its own, so the narrowed affinity ends with it and does not affect the
	// test's main thread.
	std::thread([&] {
		cpu_set_t set;
		CPU_ZERO(&set);
		CPU_SET(1, &set);
		CPU_SET(3, &set);
		if (ovx_thread_set_affinity(&set) != 0)
			return;
		socket = static_cast<int>(ovx_socket_id());
		char buf[256];
		full_ret = eal_thread_dump_affinity(buf, sizeof(buf));
		full = buf;
		// "1,3" needs 4 bytes with its terminator. With 3 the dump keeps just what fits as whole
		// entries, "1" without the comma, still terminated, and reports the cut with -1.
		char small[3];
		cut_ret = eal_thread_dump_affinity(small, sizeof(small));
		cut_text = small;
	}).join();
	EXPECT_EQ(full, "1,3");
	EXPECT_EQ(full_ret, 0);
	EXPECT_EQ(cut_text, "1");
	EXPECT_EQ(cut_ret, -1);
	EXPECT_EQ(socket, 0);

	// Without a CPU in the set there is no socket to name.
	cpu_set_t empty;
	CPU_ZERO(&empty);
	EXPECT_EQ(eal_cpuset_socket_id(&empty), -1);
	EXPECT_EQ(eal_cpuset_socket_id(nullptr), -1);
}

TEST(Lcore, DetectionReadsTheCpuTopology)
{
	// Four CPUs whose ids cover decimal, hexadecimal and unreadable text. 0x2 is taken as core 2;
	// junk is logged as an error and becomes core 0, yet the lcore still counts as detected.
	FakeSysfs sysfs({"0\n", "1\n", "0x2\n", "junk\n"});
	LogCapture log(LogCapture::KEEP_LEVEL);
	// Set before the detection, whose messages are checked below.
	ovx_log_set_global_level(OVX_LOG_DEBUG);
	ASSERT_EQ(ovx_eal_cpu_init(), 0);

	const ovx_runtime_config *cfg = ovx_eal_get_configuration();
	EXPECT_EQ(cfg->lcore_count, 4u);
	// Covers the absent lcores as well: they have to be marked off, with index -1, and not just
	// left out of the count.
	for (unsigned i = 0; i < OVX_MAX_LCORE; i++) {
		bool present = i < 4;
		EXPECT_EQ(lcore_config[i].detected, present ? 1u : 0u) << i;
		EXPECT_EQ(cfg->lcore_role[i], present ? OVX_LCORE_ROLE_NORMAL : OVX_LCORE_ROLE_OFF) << i;
		EXPECT_EQ(lcore_config[i].core_index, present ? static_cast<int>(i) : -1) << i;
		if (present) {
			EXPECT_TRUE(CPU_ISSET(i, &lcore_config[i].cpuset));
		}
	}
	EXPECT_EQ(lcore_config[1].core_id, 1u);
	EXPECT_EQ(lcore_config[2].core_id, 2u);
	EXPECT_EQ(lcore_config[3].core_id, 0u);

	std::string text = log.text();
	EXPECT_NE(text.find("EAL: Detected lcore 2 as core 2 on socket 0\n"), std::string::npos);
	EXPECT_NE(text.find("EAL: Error reading core id value from /sys/devices/system/cpu/cpu%u "
			    "for lcore 3 - assuming core 0\n"),
		  std::string::npos);
	EXPECT_NE(text.find("EAL: Support maximum 16 logical core(s) by configuration.\n"),
		  std::string::npos);
	EXPECT_NE(text.find("EAL: Detected 4 lcore(s)\n"), std::string::npos);
}

/* Enabling an lcore that has no CPU would make its worker panic when it
 * pins itself; every core option refuses it instead. */
TEST(Lcore, CoreOptionsRefuseLcoresBeyondTheCpus)
{
	std::unique_ptr<FakeSysfs> fake;
	unsigned ncpu = count_cpus();
	// count_cpus stops at OVX_MAX_LCORE, so on a large machine no lcore would be missing. Four
	// fake CPUs make lcore 4 the first one refused.
	if (ncpu >= OVX_MAX_LCORE) {
		fake = std::make_unique<FakeSysfs>(std::vector<std::string>(4, "0\n"));
		ncpu = 4;
	}
	const std::string first_missing = std::to_string(ncpu);
	// Three ways to ask for lcores 0 to 15. %s becomes the first missing one, so a machine with 4
	// CPUs is expected to name lcore 4.
	struct Case {
		const char *opt, *arg, *first_line, *second_line;
	} cases[] = {
		{"-l", "0-15", "EAL: lcore %s unavailable\n", "EAL: invalid core list\n"},
		{"-c", "0xFFFF", "EAL: lcore %s unavailable\n", "EAL: invalid coremask\n"},
		{"--lcores", "0-15", "EAL: core %s unavailable\n", "EAL: invalid parameter for --lcores\n"},
	};
	std::string prefix = eal_test::unique_prefix("lc_refuse");
	for (const auto &c : cases) {
		LogCapture log(LogCapture::KEEP_LEVEL);
		Args a{"lcore_test", c.opt, c.arg, "--no-pci", "--no-huge", "--file-prefix", prefix};
		testing::internal::CaptureStderr();
		testing::internal::CaptureStdout();
		int ret = ovx_eal_init(a.argc(), a.argv());
		// Copied at once, before later calls can change it.
		int err = ovx_errno;
		std::string err_text = testing::internal::GetCapturedStderr();
		std::string usage = testing::internal::GetCapturedStdout();
		EXPECT_EQ(ret, -1) << c.opt;
		EXPECT_EQ(err, EINVAL) << c.opt;
		char first[64];
		snprintf(first, sizeof(first), c.first_line, first_missing.c_str());
		// Joined into one string, so the two lines have to follow each other directly in the log.
		std::string expect = std::string(first) + c.second_line;
		EXPECT_NE(log.text().find(expect), std::string::npos) << c.opt << ": " << log.text();
		EXPECT_NE(err_text.find("EAL: FATAL: Invalid 'command line' arguments.\n"),
			  std::string::npos);
		EXPECT_NE(usage.find("\nUsage: lcore_test [options]"), std::string::npos);
	}
}
