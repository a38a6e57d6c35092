/* The framework command line: every option with good and bad values, the
 * checks after parsing, the usage text and the consumed-argument index.
 *
 * The options are parsed with eal_parse_args() over a fake topology of 8
 * CPUs, so the rows do not depend on the machine. */
#include <errno.h>
#include <getopt.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <ovx_eal.h>
#include <ovx_lcore.h>
#include <ovx_log.h>

#include "../startup/eal_test_proc.h"
#include "eal_internal_cfg.h"
#include "eal_options.h"
#include "eal_private.h"

using ovx::eal::eal_set_sysfs_cpu_root;

using eal_test::Args;
using namespace ovx::eal;

namespace {

// 64 bits wide, because the largest accepted -m value, 17592186044415 or 2^44 - 1, times 2^20 just
// fits. One more gives 2^64 and is refused.
constexpr uint64_t MB = 1024 * 1024;

// Isolates the parser from the machine: a fake sysfs tree shared by the suite, and for each test a
// known thread affinity and a private log file. parse() resets the process-wide configuration, so
// many command lines can run in one test.
class Options : public testing::Test {
protected:
	static void SetUpTestSuite()
	{
		char tmpl[] = "/tmp/ovx_opt_sysfs_XXXXXX";
		root_ = mkdtemp(tmpl);
		for (int i = 0; i < 8; i++) {
			// CPU i gets core id i. Numbers 8 to 15 are valid lcore numbers without a directory
			// here, so rows such as "0x100" and "0-9" get "lcore 8 unavailable", while 16 is out
			// of range altogether.
			auto dir = root_ + "/sys/devices/system/cpu/cpu" + std::to_string(i) + "/topology";
			std::filesystem::create_directories(dir);
			std::ofstream(dir + "/core_id") << i << "\n";
		}
	}
	static void TearDownTestSuite() { std::filesystem::remove_all(root_); }

	void SetUp() override
	{
		/* Without a core option the lcores are the CPUs this thread may
		 * run on: the eight of the fake topology, whatever CPUs the test
		 * runner was started on (taskset, a loaded CI machine). */
		ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(affinity_), &affinity_), 0);
		cpu_set_t eight;
		CPU_ZERO(&eight);
		for (int i = 0; i < 8; i++)
			CPU_SET(i, &eight);
		pthread_setaffinity_np(pthread_self(), sizeof(eight), &eight);
		eal_set_sysfs_cpu_root(root_.c_str());
		level_ = ovx_log_get_global_level();
		log_ = tmpfile();
		ovx_openlog_stream(log_);
	}
	void TearDown() override
	{
		// The log must let go of the stream before fclose(), or a later message would be written
		// to a closed file.
		ovx_openlog_stream(nullptr);
		fclose(log_);
		ovx_log_set_global_level(level_);
		eal_set_sysfs_cpu_root("");
		eal_options_discard_lists();
		// Gives the thread back the CPUs it had before SetUp, since gtest runs the following tests
		// on the same thread.
		pthread_setaffinity_np(pthread_self(), sizeof(affinity_), &affinity_);
	}

	/* Parses prog + args afresh; the log and standard output it wrote go
	 * to log_text and out_text. */
	int parse(const std::vector<std::string> &args)
	{
		std::vector<std::string> all{"prog"};
		all.insert(all.end(), args.begin(), args.end());
		/* Kept until the next parse: some options keep pointers into
		 * the argument strings, as they do into a program's argv. */
		args_ = std::make_unique<Args>(all);
		Args &a = *args_;
		// The resets come before the parse because the state is global and a row must not see what
		// the previous one set. The CPU scan comes last of them and rebuilds the lcore tables from
		// the current sysfs root.
		eal_reset_internal_config(&internal_config);
		internal_config.process_type = OVX_PROC_PRIMARY;
		// These fields and the core roles live outside internal_config, so the reset above is not
		// handed them. Without this a service core chosen by one row would still be one in the
		// next.
		ovx_eal_get_configuration()->service_lcore_count = 0;
		ovx_eal_get_configuration()->master_lcore = 0;
		for (auto &lc : lcore_config)
			lc.core_role = OVX_LCORE_ROLE_NORMAL;
		ovx_eal_cpu_init();
		// Truncating does not move the file position. Without the rewind the next message would
		// land at the old offset, behind a gap of zero bytes.
		ftruncate(fileno(log_), 0);
		rewind(log_);
		// Capture covers the parse alone and has to be ended on the same path, since gtest allows
		// one capture of standard output at a time.
		testing::internal::CaptureStdout();
		int ret = eal_parse_args(a.argc(), a.argv());
		out_text = testing::internal::GetCapturedStdout();
		log_text = eal_test::slurp(log_);
		return ret;
	}

	static std::string root_;
	std::unique_ptr<Args> args_;
	// The affinity found by SetUp, kept for TearDown.
	cpu_set_t affinity_;
	FILE *log_ = nullptr;
	uint32_t level_ = 0;
	std::string log_text, out_text;
};
std::string Options::root_;

ovx_runtime_config *cfg()
{
	return ovx_eal_get_configuration();
}

/* The lcores whose role is normal, as "1,2,3". */
std::string normal_lcores()
{
	// Reads the role table of the runtime configuration, which is separate from the core_role
	// field in lcore_config that the service core rows look at.
	std::string s;
	for (unsigned i = 0; i < OVX_MAX_LCORE; i++)
		if (cfg()->lcore_role[i] == OVX_LCORE_ROLE_NORMAL)
			s += (s.empty() ? "" : ",") + std::to_string(i);
	return s;
}

// The CPUs an lcore may run on, in the same "1,2,3" form. Looks at CPUs 0 to 63, more than the
// fake topology has.
std::string cpus_of(unsigned lcore)
{
	std::string s;
	for (unsigned c = 0; c < 64; c++)
		if (CPU_ISSET(c, &lcore_config[lcore].cpuset))
			s += (s.empty() ? "" : ",") + std::to_string(c);
	return s;
}

// One command line and what must come of it. With ok set the parser must return 0 or more,
// otherwise exactly -1. The message is searched for as one piece, so a message of two lines also
// requires that they follow each other directly.
struct Row {
	std::vector<std::string> args;
	bool ok;
	const char *message; /* must appear in the log ("" for none) */
	std::function<void()> check;
};

// Rows without a check need a real function: calling an empty std::function throws.
void no_check() {}

} // namespace

TEST_F(Options, EveryOptionWithGoodAndBadValues)
{
	// A name no other run uses, so the row with process type "auto" finds no running primary and
	// settles on PRIMARY.
	std::string prefix = eal_test::unique_prefix("opt");
	const Row rows[] = {
		/* core mask */
		{{"-c", "0x3"}, true, "", [] {
			 // Bits 0 and 1 of the mask are set, hence lcores 0 and 1. An lcore that is not used
			 // has the index -1, as the check of lcore 2 shows.
			 EXPECT_EQ(normal_lcores(), "0,1");
			 EXPECT_EQ(lcore_config[1].core_index, 1);
			 EXPECT_EQ(lcore_config[2].core_index, -1);
			 EXPECT_EQ(cfg()->lcore_count, 2u);
		 }},
		{{"-c", " 0X3 "}, true, "", [] { EXPECT_EQ(normal_lcores(), "0,1"); }},
		{{"-c", "00000000000000006"}, true, "", [] { EXPECT_EQ(normal_lcores(), "1,2"); }},
		{{"-c", "0x10001"}, false, "EAL: invalid coremask\n", no_check},
		{{"-c", "0x100"}, false, "EAL: lcore 8 unavailable\nEAL: invalid coremask\n", no_check},
		{{"-c", "0"}, false, "EAL: invalid coremask\n", no_check},
		{{"-c", "0xg"}, false, "EAL: invalid coremask\n", no_check},
		/* core list */
		{{"-l", "1-3,5"}, true, "", [] {
			 EXPECT_EQ(normal_lcores(), "1,2,3,5");
			 EXPECT_EQ(cfg()->lcore_count, 4u);
			 // Without --master-lcore the first enabled lcore is the master, here 1.
			 EXPECT_EQ(cfg()->master_lcore, 1u);
			 // The index is the position among the enabled lcores, counted from 0: 1, 2, 3, 5 puts
			 // lcore 5 at index 3.
			 EXPECT_EQ(lcore_config[5].core_index, 3);
		 }},
		{{"-l", " 2 , 4 - 5 "}, true, "", [] { EXPECT_EQ(normal_lcores(), "2,4,5"); }},
		{{"-l", "3-1"}, false, "EAL: invalid core list\n", no_check},
		{{"-l", "3-1,2"}, true, "", [] { EXPECT_EQ(normal_lcores(), "2"); }},
		{{"-l", "16"}, false, "EAL: invalid core list\n", no_check},
		{{"-l", "1,x"}, false, "EAL: invalid core list\n", no_check},
		{{"-l", "0-9"}, false, "EAL: lcore 8 unavailable\nEAL: invalid core list\n", no_check},
		/* lcore map */
		{{"--lcores", "1-3"}, true, "", [] {
			 // A range without parentheses maps each lcore to the CPU of the same number.
			 EXPECT_EQ(normal_lcores(), "1,2,3");
			 EXPECT_EQ(cpus_of(1), "1");
			 EXPECT_EQ(cpus_of(3), "3");
		 }},
		{{"--lcores", "(1-3)"}, true, "", [] {
			 // In parentheses the same range is a group, and each of its lcores may run on all
			 // three CPUs.
			 EXPECT_EQ(normal_lcores(), "1,2,3");
			 EXPECT_EQ(cpus_of(1), "1,2,3");
			 EXPECT_EQ(cpus_of(2), "1,2,3");
		 }},
		{{"--lcores", "1@(4,5)"}, true, "", [] {
			 // The part after "@" names the CPUs, so lcore 1 runs on 4 and 5 and not on CPU 1.
			 EXPECT_EQ(normal_lcores(), "1");
			 EXPECT_EQ(cpus_of(1), "4,5");
		 }},
		{{"--lcores", "(0,9)@0,2@(1-2)"}, true, "", [] {
			 // Lcore 9 is accepted although there is no CPU 9, because it is mapped to CPU 0. The
			 // row "1@9" further down fails, since there the missing number is the CPU.
			 EXPECT_EQ(normal_lcores(), "0,2,9");
			 EXPECT_EQ(cpus_of(9), "0");
			 EXPECT_EQ(cpus_of(2), "1,2");
			 // Indexes follow the order of the map and not the lcore numbers: the group (0,9)
			 // comes first, so 9 gets index 1 ahead of lcore 2.
			 EXPECT_EQ(lcore_config[9].core_index, 1);
		 }},
		{{"--lcores", "16"}, false, "EAL: invalid parameter for --lcores\n", no_check},
		{{"--lcores", "(1-3"}, false, "EAL: invalid parameter for --lcores\n", no_check},
		{{"--lcores", "1@9"}, false, "EAL: core 9 unavailable\nEAL: invalid parameter for --lcores\n",
		 no_check},
		{{"--lcores", "1,,2"}, false, "EAL: invalid parameter for --lcores\n", no_check},
		{{"--lcores", "(1-2-3)"}, false, "EAL: invalid parameter for --lcores\n", no_check},
		/* service cores */
		{{"-s", "0x4"}, true, "", [] {
			 // 0x4 has bit 2 set, so lcore 2 becomes the service core.
			 EXPECT_EQ(lcore_config[2].core_role, OVX_LCORE_ROLE_SERVICE);
			 EXPECT_EQ(cfg()->service_lcore_count, 1u);
			 EXPECT_EQ(lcore_config[4].core_index, -1); /* above the mask's digit */
		 }},
		{{"--master-lcore", "2", "-s", "0x4"}, false,
		 "EAL: Error: lcore 2 is master lcore, cannot use as service core\n"
		 "EAL: invalid service coremask\n",
		 no_check},
		{{"-s", "0x100"}, false, "EAL: lcore 8 unavailable\nEAL: invalid service coremask\n", no_check},
		{{"-S", "2,4"}, true, "", [] {
			 EXPECT_EQ(lcore_config[2].core_role, OVX_LCORE_ROLE_SERVICE);
			 EXPECT_EQ(lcore_config[4].core_role, OVX_LCORE_ROLE_SERVICE);
			 // The list form sets the roles but leaves the count at 0, where the mask form above
			 // gives 1.
			 EXPECT_EQ(cfg()->service_lcore_count, 0u);
		 }},
		{{"-S", "16"}, false, "EAL: invalid service core list\n", no_check},
		{{"--master-lcore", "1", "-S", "1"}, false,
		 "EAL: Error: lcore 1 is master lcore, cannot use as service core\n", no_check},
		/* master lcore */
		{{"--master-lcore", "0x1"}, true, "", [] { EXPECT_EQ(cfg()->master_lcore, 1u); }},
		{{"--master-lcore", "07"}, true, "", [] { EXPECT_EQ(cfg()->master_lcore, 7u); }},
		{{"--master-lcore", "16"}, false, "EAL: invalid parameter for --master-lcore\n", no_check},
		{{"--master-lcore", "1x"}, false, "EAL: invalid parameter for --master-lcore\n", no_check},
		{{"-s", "0x2", "--master-lcore", "1"}, false,
		 "EAL: Error: Master lcore is used as a service core.\n"
		 "EAL: invalid parameter for --master-lcore\n",
		 no_check},
		{{"--master-lcore", "9"}, false, "EAL: Master lcore is not enabled for KOVA\n", no_check},
		/* memory */
		{{"-n", "4"}, true, "", [] { EXPECT_EQ(internal_config.force_nchannel, 4u); }},
		{{"-n", "0"}, false, "EAL: invalid channel number\n", no_check},
		{{"-n", "four"}, false, "EAL: invalid channel number\n", no_check},
		{{"-r", "16"}, true, "", [] { EXPECT_EQ(internal_config.force_nrank, 16u); }},
		{{"-r", "17"}, false, "EAL: invalid rank number\n", no_check},
		{{"-r", "0"}, false, "EAL: invalid rank number\n", no_check},
		{{"-m", "128"}, true, "", [] { EXPECT_EQ(internal_config.memory, 128 * MB); }},
		{{"-m", "lots"}, true, "", [] { EXPECT_EQ(internal_config.memory, 0u); }},
		{{"-m", "17592186044415"}, true, "",
		 [] { EXPECT_EQ(internal_config.memory, 17592186044415ull * MB); }},
		{{"-m", "17592186044416"}, false, "EAL: invalid memory size\n", no_check},
		{{"-m", "99999999999999999999999"}, false, "EAL: invalid memory size\n", no_check},
		{{"--socket-mem", "1024"}, true, "", [] {
			 // 1024 MB is 1024 * 1048576 = 1073741824 bytes. The amount per socket also becomes
			 // the total, and force_sockets records that it was given per socket.
			 EXPECT_EQ(internal_config.socket_mem[0], 1073741824u);
			 EXPECT_EQ(internal_config.memory, 1073741824u);
			 EXPECT_EQ(internal_config.force_sockets, 1u);
		 }},
		{{"--socket-mem", "1024,1024"}, false, "EAL: invalid parameters for --socket-mem\n", no_check},
		{{"--socket-mem", "1234567890"}, false,
		 "EAL: --socket-mem is too long\nEAL: invalid parameters for --socket-mem\n", no_check},
		{{"--socket-mem", "0"}, false, "EAL: invalid parameters for --socket-mem\n", no_check},
		{{"--socket-mem", "12,"}, false, "EAL: invalid parameters for --socket-mem\n", no_check},
		{{"-m", "64", "--socket-mem", "64"}, false,
		 "EAL: Options -m and --socket-mem cannot be specified at the same time\n", no_check},
		{{"--no-huge", "--socket-mem", "64"}, false,
		 "EAL: Option --socket-mem cannot be specified together with --no-huge\n", no_check},
		{{"--no-huge", "--huge-unlink"}, false,
		 "EAL: Option --huge-unlink cannot be specified together with --no-huge\n", no_check},
		{{"--base-virtaddr", "0x100000001"}, true, "",
		 [] { EXPECT_EQ(internal_config.base_virtaddr, 0x101000000u); }},
		{{"--base-virtaddr", "zz"}, false, "EAL: invalid parameter for --base-virtaddr\n", no_check},
		{{"--base-virtaddr", "0xffffffffffffffff"}, false,
		 "EAL: invalid parameter for --base-virtaddr\n", no_check},
		{{"--huge-dir", "/mnt/h", "--huge-dir", "/mnt/huge"}, true, "",
		 [] { EXPECT_STREQ(internal_config.hugepage_dir, "/mnt/huge"); }},
		/* devices and plug-ins (converted later) */
		{{"-b", "0000:01:00.0", "--pci-blacklist", "0000:02:00.0"}, true, "", no_check},
		{{"-w", "0000:01:00.0", "-b", "0000:02:00.0"}, false,
		 "EAL: Options blacklist (-b) and whitelist (-w) cannot be used at the same time\n", no_check},
		{{"-b", "0000:02:00.0", "--pci-whitelist", "0000:01:00.0"}, false,
		 "EAL: Options blacklist (-b) and whitelist (-w) cannot be used at the same time\n", no_check},
		{{"--vdev", "net_null0,size=64"}, true, "", no_check},
		{{"-d", "/nonexistent/plugin.so"}, true, "", no_check},
		/* flags */
		{{"--huge-unlink", "--no-pci", "--no-hpet", "--no-shconf", "--vmware-tsc-map",
		  "--create-uio-dev"},
		 true, "", [] {
			 EXPECT_EQ(internal_config.hugepage_unlink, 1u);
			 EXPECT_EQ(ovx_eal_has_pci(), 0);
			 EXPECT_EQ(internal_config.no_hpet, 1u);
			 EXPECT_EQ(internal_config.no_shconf, 1u);
			 EXPECT_EQ(internal_config.vmware_tsc_map, 1u);
			 EXPECT_EQ(ovx_eal_create_uio_dev(), 1);
			 // Unlinking the hugepage files does not turn hugepages off.
			 EXPECT_EQ(ovx_eal_has_hugepages(), 1);
		 }},
		{{"--no-huge"}, true, "", [] { EXPECT_EQ(ovx_eal_has_hugepages(), 0); }},
		/* process type */
		{{"--proc-type", "SECONDARY"}, true, "",
		 [] { EXPECT_EQ(internal_config.process_type, OVX_PROC_SECONDARY); }},
		{{"--proc-type", "Primary"}, true, "",
		 [] { EXPECT_EQ(internal_config.process_type, OVX_PROC_PRIMARY); }},
		{{"--proc-type", "auto", "--file-prefix", prefix}, true,
		 "EAL: Auto-detected process type: PRIMARY\n",
		 [] { EXPECT_EQ(internal_config.process_type, OVX_PROC_PRIMARY); }},
		{{"--proc-type", "tertiary"}, false, "EAL: Invalid process type specified\n", no_check},
		{{"--proc-type", "secondary", "--no-shconf"}, false,
		 "EAL: Option --no-shconf cannot be used in a secondary process\n", no_check},
		/* file names */
		{{"--file-prefix", "foo"}, true, "", [] { EXPECT_STREQ(internal_config.hugefile_prefix, "foo"); }},
		{{"--file-prefix", "a%b"}, false, "EAL: Invalid char, '%', in --file-prefix option\n", no_check},
		{{"--file-prefix", "../../tmp/x"}, false, "EAL: Invalid char, '/', in --file-prefix option\n",
		 no_check},
		/* ".<prefix>_hugepage_info" must fit a file name */
		{{"--file-prefix", std::string(240, 'p')}, true, "",
		 [] { EXPECT_EQ(strlen(internal_config.hugefile_prefix), 240u); }},
		{{"--file-prefix", std::string(241, 'p')}, false,
		 "EAL: Option --file-prefix is too long: 241 characters, at most 240 fit the run-time file names\n",
		 no_check},
		{{"--mbuf-pool-ops-name", "stack"}, true, "",
		 [] { EXPECT_STREQ(ovx_eal_mbuf_default_mempool_ops(), "stack"); }},
		{{}, true, "", [] {
			 // An empty command line gives the defaults, even though rows before it set the pool
			 // name to "stack" and the prefix to other values.
			 EXPECT_STREQ(ovx_eal_mbuf_default_mempool_ops(), "ring_mp_mc");
			 EXPECT_STREQ(internal_config.hugefile_prefix, "ovx");
			 EXPECT_EQ(internal_config.syslog_facility, 24);
		 }},
		/* logging */
		{{"--syslog", "local3"}, true, "", [] { EXPECT_EQ(internal_config.syslog_facility, 152); }},
		{{"--syslog", "LOCAL3"}, false, "EAL: invalid parameters for --syslog\n", no_check},
		{{"--log-level", "8"}, true, "", [] { EXPECT_EQ(ovx_log_get_global_level(), 8u); }},
		{{"--log-level", "0x9"}, true, "", [] { EXPECT_EQ(ovx_log_get_global_level(), 9u); }},
		{{"--log-level", "pmd,8"}, true, "", no_check},
		{{"--log-level", "pmd,9"}, false, "EAL: invalid parameters for --log-level\n", no_check},
		{{"--log-level", "4294967295"}, false, "EAL: invalid parameters for --log-level\n", no_check},
		{{"--log-level", "loud"}, false, "EAL: invalid parameters for --log-level\n", no_check},
		{{"-v"}, true, "EAL: OVX Version: 'KOVA 17.11.2'\n", no_check},
		{{"--vfio-intr", "msix"}, true, "", [] { EXPECT_EQ(ovx_eal_vfio_intr_mode(), OVX_INTR_MODE_MSIX); }},
		{{"--vfio-intr", "legacy"}, true, "",
		 [] { EXPECT_EQ(ovx_eal_vfio_intr_mode(), OVX_INTR_MODE_LEGACY); }},
		{{"--vfio-intr", "msi-x"}, false, "EAL: invalid parameters for --vfio-intr\n", no_check},
		/* unknown or incomplete */
		{{"--bogus"}, false, "", no_check},
		{{"-c"}, false, "", no_check},
	};

	for (const auto &row : rows) {
		std::string what;
		for (auto &a : row.args)
			what += a + " ";
		// Adds the row's command line to each failure message inside this iteration; without it a
		// failure would not tell which row it belongs to.
		SCOPED_TRACE(what);
		int ret = parse(row.args);
		if (row.ok) {
			// Expectations and not assertions, so one bad row does not hide the rows after it.
			EXPECT_GE(ret, 0) << log_text;
		} else {
			EXPECT_EQ(ret, -1);
			/* Every refusal ends with the usage text. */
			EXPECT_NE(out_text.find("\nUsage: prog [options]\n"), std::string::npos);
		}
		if (*row.message) {
			EXPECT_NE(log_text.find(row.message), std::string::npos) << log_text;
		}
		// Runs for refused rows as well. It has to follow parse() directly, since it reads global
		// state that the next row resets.
		row.check();
	}
}

TEST_F(Options, LogLevelPatternThatCannotBeSetIsPrintedOnStandardOutput)
{
	EXPECT_EQ(parse({"--log-level", "pmd,9"}), -1);
	// rfind() with position 0 matches at the very start, so the message must come before the usage
	// text that a refusal also prints.
	EXPECT_EQ(out_text.rfind("cannot set log level pmd,9\n", 0), 0u) << out_text;
}

TEST_F(Options, ReturnsTheIndexOfTheSeparatorHoldingTheProgramName)
{
	std::vector<std::string> all{"prog", "-c", "3", "-n", "4", "--", "-p", "1"};
	// Calls the parser directly instead of through parse(), because the test needs to look at the
	// argument array afterwards.
	Args a(all);
	eal_reset_internal_config(&internal_config);
	ovx_eal_cpu_init();
	// A known starting value for the check after the call.
	optind = 1;
	// The arguments are prog, -c, 3, -n, 4 at 0 to 4 and "--" at 5. The parser puts the program
	// name in place of "--", so an application can treat the array from index 5 on as its own
	// command line.
	EXPECT_EQ(eal_parse_args(a.argc(), a.argv()), 5);
	EXPECT_STREQ(a.at(5), "prog");
	EXPECT_STREQ(a.at(6), "-p");
	EXPECT_EQ(optind, 1); /* the option parser's state is given back */

	Args none{"prog", "-n", "4"};
	eal_reset_internal_config(&internal_config);
	ovx_eal_cpu_init();
	// Without a separator the result is the index of the last argument consumed, 2 for three
	// arguments. In both cases that is one less than the first index left for the application.
	EXPECT_EQ(eal_parse_args(none.argc(), none.argv()), 2);
}

TEST_F(Options, NoCoreOptionFollowsTheThreadAffinity)
{
	// Goes back to the real sysfs tree, since the test pins a thread to real CPUs. That is why it
	// can be skipped on a small machine.
	eal_set_sysfs_cpu_root("");
	cpu_set_t two;
	CPU_ZERO(&two);
	CPU_SET(2, &two);
	CPU_SET(3, &two);
	if (access("/sys/devices/system/cpu/cpu3/topology/core_id", F_OK) != 0)
		GTEST_SKIP() << "needs CPUs 2 and 3";
	int ret = 0;
	std::string lcores;
	unsigned master = 0, count = 0;
	bool pinned = false;
	// Affinity belongs to a thread, so a separate one is pinned and the test's own thread keeps
	// its CPUs. parse() has to run inside it, because the parser looks at the calling thread.
	std::thread([&] {
		if (pthread_setaffinity_np(pthread_self(), sizeof(two), &two) != 0)
			return;
		// A skip raised inside the lambda would leave just the lambda, so the outcome is carried
		// out in a flag and the test skips after the join.
		pinned = true;
		ret = parse({"-n", "4"});
		lcores = normal_lcores();
		master = cfg()->master_lcore;
		count = cfg()->lcore_count;
	}).join();
	if (!pinned)
		GTEST_SKIP() << "this process may not run on CPUs 2 and 3";
	EXPECT_GE(ret, 0);
	EXPECT_EQ(lcores, "2,3");
	// The master is the lower of the two CPUs, not 0, which parse() stores before parsing.
	EXPECT_EQ(master, 2u);
	EXPECT_EQ(count, 2u);
}

TEST_F(Options, HelpPrintsTheUsageAndExitsWithZero)
{
	// Help ends the process, so gtest runs the parse in a child process and checks its exit code
	// there.
	EXPECT_EXIT(parse({"--help"}), testing::ExitedWithCode(0), "");
	EXPECT_EXIT(parse({"-h"}), testing::ExitedWithCode(0), "");
}

// eal_parse_set() reads one number or one group and returns how many characters it used, or -1. In
// "(4 , 0-1) @" it uses the group and the blank after it, 10 characters, and stops at "@". An
// unclosed "(1,2" passes here; it is the --lcores parser that turns down "(1-3".
TEST(OptionsSet, LcoreAndCpuSets)
{
	struct Case {
		const char *text;
		int consumed;
		const char *members;
	} cases[] = {
		{"3", 1, "3"},
		{" 3 ,", 3, "3"},
		{"1-3@", 3, "1,2,3"},
		{"3-1", 3, "1,2,3"},
		{"(1-3,7)", 7, "1,2,3,7"},
		{"(4 , 0-1) @", 10, "0,1,4"},
		{"(1,2", 4, "1,2"},
		{"(1-2-3)", -1, ""},
		{"16", -1, ""},
		{"(2,16)", -1, ""},
		{"x", -1, ""},
		{"2x", -1, ""},
	};
	for (const auto &c : cases) {
		// Left uninitialised on purpose of the check below: the parser has to write every entry on
		// success, zeros included, or stray members would show up.
		uint16_t set[OVX_MAX_LCORE];
		int ret = eal_parse_set(c.text, set, OVX_MAX_LCORE);
		EXPECT_EQ(ret, c.consumed) << c.text;
		// After a failure the contents of the set are not specified by this test, so they are not
		// read.
		if (ret < 0)
			continue;
		std::string members;
		for (unsigned i = 0; i < OVX_MAX_LCORE; i++)
			if (set[i])
				members += (members.empty() ? "" : ",") + std::to_string(i);
		EXPECT_EQ(members, c.members) << c.text;
	}
}

namespace {
// Hook for the last test, which looks for its output in the usage text and compares its address.
void app_usage(const char *prgname)
{
	printf("app usage of %s\n", prgname);
}

std::string usage_text()
{
	testing::internal::CaptureStdout();
	eal_usage("prog");
	return testing::internal::GetCapturedStdout();
}

/* A row's help as printed: "%d" is the lcore limit. */
std::string printed_help(const option_row &r)
{
	std::string h = r.help;
	// Searches from the start after each replacement. It ends because the digits put in hold no
	// "%d" themselves.
	for (size_t at; (at = h.find("%d")) != std::string::npos;)
		h.replace(at, 2, std::to_string(OVX_MAX_LCORE));
	return h;
}

// Splits at newlines and keeps empty lines. Text after the last newline is dropped, which is
// harmless for texts that end in one.
std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	size_t from = 0;
	for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
		lines.push_back(text.substr(from, nl - from));
	return lines;
}

// Walks the getopt table up to the entry with a null name, the end mark getopt_long() itself
// relies on.
const struct option *long_entry(const char *name)
{
	for (const struct option *o = eal_long_options.data(); o->name != nullptr; o++)
		if (strcmp(o->name, name) == 0)
			return o;
	return nullptr;
}
} // namespace

/* The getopt tables and the usage text come from the registry: every row is
 * in them once, with its argument and value, and shows its help in the
 * registry's order; the usage text holds nothing a row does not give. */
TEST(OptionsRegistry, EveryRowHasItsGetoptEntryAndItsHelpInOrder)
{
	std::string shorts = eal_short_options;
	std::string usage = usage_text();
	size_t letters = 0, longs = 0, last = 0;
	// One byte for each byte of the usage text, set to 'x' where a row's help accounts for it.
	// What stays unmarked is compared at the end.
	std::string covered(usage.size(), '\0');
	for (const option_row &r : option_registry()) {
		std::string what = r.long_name != nullptr ? std::string("--") + r.long_name
							  : std::string("-") + char(r.short_name);
		SCOPED_TRACE(what);
		// Compares addresses, so two rows sharing a value would fail: the lookup can return just
		// one of them.
		EXPECT_EQ(find_option(r.value), &r);
		EXPECT_NE(r.apply, nullptr);
		if (r.short_name != 0) {
			letters++;
			size_t at = shorts.find(char(r.short_name));
			ASSERT_NE(at, std::string::npos);
			EXPECT_EQ(shorts.find(char(r.short_name), at + 1), std::string::npos);
			// In a getopt string a colon after a letter means the option takes an argument. The
			// letter must have one exactly when the row requires an argument.
			EXPECT_EQ(at + 1 < shorts.size() && shorts[at + 1] == ':',
				  r.arg == option_arg::required);
			EXPECT_EQ(r.value, r.short_name);
		}
		if (r.long_name != nullptr) {
			longs++;
			const struct option *o = long_entry(r.long_name);
			ASSERT_NE(o, nullptr);
			EXPECT_EQ(o->has_arg, r.arg == option_arg::required ? 1 : 0);
			// With a null flag getopt_long() returns val, which is how a parsed long option leads
			// back to its row.
			EXPECT_EQ(o->flag, nullptr);
			EXPECT_EQ(o->val, r.value);
		}
		// Hidden options are still parsed, so their table entries were checked above; they just
		// have no help to look for.
		if (r.section == usage_section::hidden) {
			EXPECT_EQ(r.help, nullptr);
			continue;
		}
		ASSERT_NE(r.help, nullptr);
		std::string help = printed_help(r);
		/* The first line names the row's own option. */
		std::string lead = "  " + (r.short_name != 0 ? std::string("-") + char(r.short_name) : what);
		EXPECT_EQ(help.rfind(lead, 0), 0u) << help;
		/* Continuation lines start in the description column; only a
		 * second form of the same option ("--log-level") may not. */
		std::vector<std::string> help_lines = lines_of(help);
		for (size_t i = 1; i < help_lines.size(); i++) {
			// The first four characters of the lead are "  --" for an option with a long name
			// alone, so a line such as "  --log-level=<type-regexp>,<int>" counts as a second form
			// and not as a continuation.
			if (help_lines[i].rfind(lead.substr(0, 4), 0) == 0)
				continue;
			EXPECT_EQ(help_lines[i].rfind(std::string(22, ' '), 0), 0u) << help_lines[i];
		}
		// Searching from the end of the previous help enforces the order and keeps two rows from
		// claiming the same text.
		size_t at = usage.find(help, last);
		ASSERT_NE(at, std::string::npos) << "missing or out of order: " << help;
		// Overwrites with the same number of characters, so positions in covered and usage stay in
		// step.
		covered.replace(at, help.size(), help.size(), 'x');
		last = at + help.size();
	}
	// The loop went from rows to tables; these totals close the other direction, so no letter or
	// long name exists without a row.
	EXPECT_EQ(letters, std::count_if(shorts.begin(), shorts.end(), [](char c) { return c != ':'; }));
	EXPECT_EQ(longs, eal_long_option_count);
	EXPECT_EQ(eal_long_options[eal_long_option_count].name, nullptr);

	/* Besides the rows, only the program line, the section headers and
	 * blank lines. */
	std::string rest;
	for (size_t i = 0; i < usage.size(); i++)
		if (covered[i] != 'x')
			rest += usage[i];
	// Listing the leftover text exactly means that a usage line printed outside the registry fails
	// here.
	EXPECT_EQ(rest, "\nUsage: prog [options]\n\nEAL common options:\n\nEAL options for DEBUG use "
			"only:\n\n\nEAL Linux options:\n\n");
}

/* The tables and texts users and scripts see, as the framework documents
 * them. */
TEST(OptionsRegistry, TablesAndUsageAsDocumented)
{
	EXPECT_STREQ(eal_short_options, "b:c:s:d:hl:S:m:n:r:vw:");

	// The expected long options in table order. Those with a letter use it as their value; the
	// others have values from 257 up, beyond what a character can hold, so the two kinds cannot
	// collide.
	const struct {
		const char *name;
		int has_arg;
		int val;
	} documented[] = {
		{"base-virtaddr", 1, 257}, {"create-uio-dev", 0, 258}, {"file-prefix", 1, 259},
		{"help", 0, 'h'},          {"huge-dir", 1, 260},       {"huge-unlink", 0, 261},
		{"lcores", 1, 262},        {"log-level", 1, 263},      {"master-lcore", 1, 264},
		{"mbuf-pool-ops-name", 1, 265}, {"no-hpet", 0, 267},   {"no-huge", 0, 268},
		{"no-pci", 0, 269},        {"no-shconf", 0, 270},      {"pci-blacklist", 1, 'b'},
		{"pci-whitelist", 1, 'w'}, {"proc-type", 1, 266},      {"socket-mem", 1, 271},
		{"syslog", 1, 272},        {"vdev", 1, 273},           {"vfio-intr", 1, 274},
		{"vmware-tsc-map", 0, 275},
	};
	// Fatal, because the loop below indexes both tables with the same counter.
	ASSERT_EQ(std::size(documented), eal_long_option_count);
	for (size_t i = 0; i < std::size(documented); i++) {
		SCOPED_TRACE(documented[i].name);
		EXPECT_STREQ(eal_long_options[i].name, documented[i].name);
		EXPECT_EQ(eal_long_options[i].has_arg, documented[i].has_arg);
		EXPECT_EQ(eal_long_options[i].val, documented[i].val);
	}

	/* The common parser declines exactly the options the Linux loop
	 * applies. */
	const int linux_loop[] = {257, 258, 259, 260, 265, 271, 274, 'h'};
	for (const option_row &r : option_registry()) {
		bool in_loop = std::find(std::begin(linux_loop), std::end(linux_loop), r.value) !=
			       std::end(linux_loop);
		EXPECT_EQ(r.scope == option_scope::linux_loop, in_loop) << r.value;
		if (in_loop) {
			// The result 1 means that the common parser did not take the option, so the argument
			// "x" need not be valid for it.
			EXPECT_EQ(eal_parse_common_option(r.value, "x", &internal_config), 1);
		}
	}

	/* The first line of each option's help, the section headers, in the
	 * order of the text. */
	const char *in_order[] = {
		"", "Usage: prog [options]", "", "EAL common options:",
		"  -c COREMASK         Hexadecimal bitmask of cores to run on",
		"  -l CORELIST         List of cores to run on",
		"                      where c1, c2, etc are core indexes between 0 and 16",
		"  --lcores COREMAP    Map lcore set to physical cpu set",
		"  -s SERVICE COREMASK Hexadecimal bitmask of cores to be used as service cores",
		"  --master-lcore ID   Core ID that is used as master",
		"  --mbuf-pool-ops-name Pool ops name for mbuf to use",
		"  -n CHANNELS         Number of memory channels",
		"  -m MB               Memory to allocate (see also --socket-mem)",
		"  -r RANKS            Force number of memory ranks (don't detect)",
		"  -b, --pci-blacklist Add a PCI device in black list.",
		"  -w, --pci-whitelist Add a PCI device in white list.",
		"  --vdev              Add a virtual device.",
		"  -d LIB.so|DIR       Add a driver or driver directory",
		"  --vmware-tsc-map    Use VMware TSC map instead of native RDTSC",
		"  --proc-type         Type of this process (primary|secondary|auto)",
		"  --syslog            Set syslog facility",
		"  --log-level=<int>   Set global log level",
		"  --log-level=<type-regexp>,<int>",
		"  -v                  Display version information on startup",
		"  -h, --help          This help",
		"EAL options for DEBUG use only:",
		"  --huge-unlink       Unlink hugepage files after init",
		"  --no-huge           Use malloc instead of hugetlbfs",
		"  --no-pci            Disable PCI",
		"  --no-hpet           Disable HPET",
		"  --no-shconf         No shared config (mmap'd files)",
		"EAL Linux options:",
		"  --socket-mem        Memory to allocate on sockets (comma separated values)",
		"  --huge-dir          Directory where hugetlbfs is mounted",
		"  --file-prefix       Prefix for hugepage filenames",
		"  --base-virtaddr     Base virtual address",
		"  --create-uio-dev    Create /dev/uioX (usually done by hotplug)",
		"  --vfio-intr         Interrupt mode for VFIO (legacy|msi|msix)",
	};
	std::string usage = usage_text();
	std::vector<std::string> lines = lines_of(usage);
	size_t next = 0;
	for (const char *want : in_order) {
		SCOPED_TRACE(want);
		// Each search starts after the previous match, so the lines must appear in this order,
		// though others may stand between them. It also makes the two empty strings match two
		// different lines.
		auto it = std::find(lines.begin() + next, lines.end(), want);
		ASSERT_NE(it, lines.end()) << usage;
		next = static_cast<size_t>(it - lines.begin()) + 1;
	}
	// The text ends with the closing bracket of the last option's help and one blank line.
	EXPECT_EQ(usage.substr(usage.size() - 3), ")\n\n");

	EXPECT_EQ(ovx_set_application_usage_hook(app_usage), nullptr);
	// The application's part is appended after the complete framework text, and the hook receives
	// the program name.
	EXPECT_EQ(usage_text(), usage + "===== Application Usage =====\napp usage of prog\n");
	// Setting a hook returns the previous one. Putting null back also keeps the application text
	// out of usage printed by later tests in this process.
	EXPECT_EQ(ovx_set_application_usage_hook(nullptr), app_usage);
}
