/*
 * The environment kit for tests that start the runtime.
 *
 *   TEST(Zone, SharedWithSecondary) {
 *       OVX_TEST_REQUIRE_HUGEPAGES();          // skips with a message otherwise
 *       ovx_test::EalArgs args;                // --no-pci, --file-prefix=<unique>
 *       args.huge().socket_mem_mb(64);         // --huge-dir $OVX_TEST_HUGE_DIR
 *       ASSERT_GE(args.init(), 0);             // ovx_eal_init()
 *       ...
 *       auto r = ovx_test::run_secondary("Zone.SecondaryBody");
 *       EXPECT_EQ(r.exit_code, 0) << r.output;
 *   }
 *   OVX_TEST_BODY(Zone, SecondaryBody) {      // not a test of its own
 *       OVX_TEST_SECONDARY_ONLY();
 *       ovx_test::EalArgs args;                // --proc-type=secondary, same prefix
 *       ASSERT_GE(args.init(), 0);
 *       ...
 *   }
 *
 * A body that only another test runs in a process of its own (a secondary,
 * a peer, a set-uid copy of the program) is registered with OVX_TEST_BODY:
 * on its own it could only skip, and a test that always skips can never
 * fail. It is registered disabled, and the test list CTest reads leaves
 * disabled tests out (cmake/kova.cmake), so it is neither listed nor run
 * but by the test that names it (run_secondary(), or only_test_args() for
 * a process a test starts itself). A test that should not run is removed,
 * never disabled: it would vanish from the lists.
 *
 * Every process gets a file prefix of its own ("kt<pid>"); a secondary
 * started by run_secondary() inherits its primary's. The primary's run-time
 * files and hugepage files of that prefix are removed when the test program
 * ends (and by cleanup_runtime_files()).
 *
 * Hugepage tests need root and a hugetlbfs mount in $OVX_TEST_HUGE_DIR (CI
 * reserves 512 pages of 2 MB and mounts /mnt/kova-huge); give them LABELS
 * root hugepages, so CTest runs them one at a time, and always ask for a
 * memory amount (-m or --socket-mem): without one a primary keeps every
 * free page.
 */
#ifndef OVX_TEST_ENV_H
#define OVX_TEST_ENV_H

#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ovx_test {

/* The file prefix of this test process (a secondary: its primary's). */
const std::string &file_prefix();

/* 1 in a process started by run_secondary(). */
bool is_secondary();

/* True when the test runs under user-mode emulation (the cross-built lane):
 * every instruction costs several, and an emulated atomic or a spinning
 * thread that has lost its CPU costs far more, so tests cut their loops
 * down there (and skip what an emulated program cannot do). */
inline bool under_emulation() { return getenv("OVX_TEST_EMULATOR") != nullptr; }

/* True when hugepage tests can run; otherwise *why says what is missing. */
bool hugepages_available(std::string *why = nullptr);
/* $OVX_TEST_HUGE_DIR, or null. */
const char *huge_dir();

/* The run-time directory of this process ("/var/run" for root or without
 * HOME, else HOME). */
std::string runtime_dir();

/* Removes the run-time files of `prefix` (config, hugepage table, socket)
 * and its hugepage files in the test mount. */
void cleanup_runtime_files(const std::string &prefix);

/* An argument vector for ovx_eal_init(): program name, --no-pci,
 * --file-prefix, and in a secondary --proc-type=secondary. Memory options
 * are added by the calls below; without any, init() adds --no-huge -m 64
 * in a primary. */
class EalArgs {
public:
	EalArgs();
	EalArgs &no_huge();                  /* --no-huge */
	EalArgs &mem_mb(unsigned mb);        /* -m <mb> */
	EalArgs &socket_mem_mb(unsigned mb); /* --socket-mem <mb> */
	EalArgs &huge();                     /* --huge-dir $OVX_TEST_HUGE_DIR */
	EalArgs &arg(const std::string &a);  /* anything else */
	/* Drops --no-pci: only with a fake PCI tree active (init() refuses otherwise). */
	EalArgs &with_pci();

	/* The vector itself (null-terminated); argc() counts the entries. */
	int argc();
	char **argv();
	/* ovx_eal_init() over the vector. */
	int init();

private:
	void finish();
	std::vector<std::string> args_;
	std::vector<char *> ptrs_;
	bool has_mem_ = false;
	bool finished_ = false;
};

/*
 * Lets the calling thread run on every CPU the test process was started
 * on. init() pins the calling thread to the master lcore's CPU, and a
 * thread made afterwards inherits that one CPU: test threads that spin
 * against each other there (a ring's producers, a lock's holders) wait out
 * each other's time slices on every step. Call it first in such a thread.
 */
void unpin_this_thread();

struct ChildResult {
	int exit_code = -1;    /* -1 when killed by a signal or timed out */
	bool timed_out = false;
	std::string output;    /* standard output and error together */
};

/*
 * The GoogleTest arguments that make a copy of this program run `test`
 * ("Suite.Name") and nothing else: a test of the program, or a body
 * registered with OVX_TEST_BODY(Suite, Name).
 */
std::vector<std::string> only_test_args(const std::string &test);

/*
 * Starts this test program again (through $OVX_TEST_EMULATOR when set) as
 * a secondary of this process: the child runs `test` (as only_test_args()
 * names it) with --proc-type=secondary and this process's prefix. Waits at
 * most timeout_s seconds, then kills it. A child that ran no test (a name
 * that matches none) is a failure, never a pass.
 */
ChildResult run_secondary(const std::string &test, int timeout_s = 60);

} // namespace ovx_test

#define OVX_TEST_REQUIRE_HUGEPAGES() \
	do { \
		std::string ovx_why_; \
		if (!ovx_test::hugepages_available(&ovx_why_)) \
			GTEST_SKIP() << ovx_why_; \
	} while (0)

/* A test body that only the test that names it runs, in another process. */
#define OVX_TEST_BODY(suite, name) TEST(suite, DISABLED_##name)
#define OVX_TEST_BODY_F(fixture, name) TEST_F(fixture, DISABLED_##name)

/* The first line of a body that only a secondary started by run_secondary()
 * may run (a run of the program with its disabled tests asked for runs it
 * too). */
#define OVX_TEST_SECONDARY_ONLY() \
	do { \
		if (!ovx_test::is_secondary()) \
			GTEST_SKIP() << "runs only as the secondary of another test"; \
	} while (0)

#endif /* OVX_TEST_ENV_H */
