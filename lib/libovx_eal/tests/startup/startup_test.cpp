/* The start-up sequence, its once-guard and failures, the shared run-time
 * configuration file with primary and secondary processes, plug-ins, and
 * the small helpers start-up owns. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ovx_devargs.h>
#include <ovx_eal.h>
#include <ovx_eal_memconfig.h>
#include <ovx_errno.h>
#include <ovx_lcore.h>
#include <ovx_log.h>
#include <test_bus.h>

#include "eal_filesystem.h"
#include "eal_internal_cfg.h"
#include "eal_private.h"
#include "eal_shared_layout.h"
#include "eal_test_proc.h"

using ovx::eal::eal_runtime_config_path;
using ovx::eal::eal_hugepage_info_path;
using ovx::eal::eal_mp_socket_path;
using ovx::eal::eal_get_hugefile_path;

using eal_test::Args;
using eal_test::run_child;

namespace {

/* Removes this test's run-time configuration file at the end. */
struct ConfigFile {
	std::string path;
	explicit ConfigFile(const std::string &prefix)
	{
		const char *saved = internal_config.hugefile_prefix;
		internal_config.hugefile_prefix = prefix.c_str();
		path = eal_runtime_config_path();
		internal_config.hugefile_prefix = saved;
		unlink(path.c_str());
	}
	~ConfigFile() { unlink(path.c_str()); }
};

std::vector<std::string> base_args(const std::string &prefix)
{
	return {"startup_test", "-l", "0", "--no-pci", "--no-huge", "--file-prefix", prefix};
}

std::string result_line()
{
	char buf[160];
	snprintf(buf, sizeof(buf), "type=%d cfg=%p", ovx_eal_process_type(),
		 static_cast<void *>(ovx_eal_get_configuration()->mem_config));
	return buf;
}

/* A child: ovx_eal_init() with the given arguments, then a result line. */
int child_init()
{
	Args a(eal_test::child_args());
	int ret = ovx_eal_init(a.argc(), a.argv());
	printf("\nRESULT ret=%d errno=%d %s\n", ret, ret < 0 ? ovx_errno : 0, result_line().c_str());
	fflush(stdout);
	_exit(ret >= 0 ? 0 : 3);
}

/* A dead primary's leftover: a complete configuration, magic set, that
 * nobody holds locked. */
void write_stale_config(const std::string &path)
{
	std::vector<char> buf(sizeof(struct ovx_mem_config), 0);
	auto *cfg = reinterpret_cast<struct ovx_mem_config *>(buf.data());
	cfg->magic = OVX_MAGIC;
	cfg->mem_cfg_addr = 0x7f0000000000;
	std::ofstream(path, std::ios::binary).write(buf.data(), static_cast<std::streamsize>(buf.size()));
}

} // namespace

TEST(Startup, RunsAndRefusesASecondCall)
{
	std::string prefix = eal_test::unique_prefix("su_once");
	ConfigFile file(prefix);
	auto v = base_args(prefix);
	v.insert(v.end(), {"--", "-p", "1"});
	Args a(v);
	ASSERT_EQ(ovx_eal_init(a.argc(), a.argv()), 7);
	EXPECT_STREQ(a.at(7), "startup_test");
	EXPECT_STREQ(a.at(8), "-p");

	/* --no-huge without an amount gives 64 MB. */
	EXPECT_EQ(internal_config.memory, 64u * 1024 * 1024);
	EXPECT_EQ(ovx_eal_process_type(), OVX_PROC_PRIMARY);

	/* The shared configuration: mapped from the file, stamped valid, and
	 * knowing its own address. */
	struct ovx_mem_config *mc = ovx_eal_get_configuration()->mem_config;
	EXPECT_NE(mc, &early_mem_config);
	uint32_t magic = mc->magic;
	uint64_t own_addr = mc->mem_cfg_addr;
	EXPECT_EQ(magic, static_cast<uint32_t>(OVX_MAGIC));
	EXPECT_EQ(own_addr, reinterpret_cast<uintptr_t>(mc));
	struct stat st;
	ASSERT_EQ(stat(file.path.c_str(), &st), 0);
	EXPECT_EQ(st.st_size, 207524);

	Args again(base_args(prefix));
	testing::internal::CaptureStderr();
	EXPECT_EQ(ovx_eal_init(again.argc(), again.argv()), -1);
	EXPECT_EQ(ovx_errno, EALREADY);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
		  "EAL: FATAL: already called initialization.\n");
	EXPECT_EQ(ovx_eal_get_configuration()->mem_config, mc);
}

TEST(Startup, SecondPrimaryWithTheSamePrefixIsRefused)
{
	std::string prefix = eal_test::unique_prefix("su_two");
	ConfigFile file(prefix);
	Args a(base_args(prefix));
	ASSERT_GE(ovx_eal_init(a.argc(), a.argv()), 0);

	/* Opening and closing the file here (as the liveness test does) must
	 * not give up this primary's lock. */
	EXPECT_EQ(ovx_eal_primary_proc_alive(nullptr), 1);
	EXPECT_EQ(ovx_eal_primary_proc_alive(file.path.c_str()), 1);

	auto r = run_child("init", base_args(prefix));
	EXPECT_EQ(r.exit_code, 1) << r.output;
	EXPECT_NE(r.output.find("Cannot create lock on '" + file.path +
				"'. Is another primary process running?\n"),
		  std::string::npos)
		<< r.output;
	EXPECT_NE(r.output.find("EAL: Error - exiting with code: 1"), std::string::npos) << r.output;
}

TEST(Startup, SecondaryAttachesAtThePrimarysAddress)
{
	std::string prefix = eal_test::unique_prefix("su_sec");
	ConfigFile file(prefix);
	Args a(base_args(prefix));
	ASSERT_GE(ovx_eal_init(a.argc(), a.argv()), 0);
	char want[64];
	snprintf(want, sizeof(want), " type=1 cfg=%p\n",
		 static_cast<void *>(ovx_eal_get_configuration()->mem_config));
	for (const char *type : {"--proc-type=secondary", "--proc-type=auto"}) {
		auto args = base_args(prefix);
		args.push_back(type);
		auto r = run_child("init", args);
		/* The configuration is attached either way; a primary without
		 * hugepages has no memory to share, which the memory step of
		 * the secondary reports. */
		EXPECT_NE(r.output.find(want), std::string::npos) << type << r.output;
		if (r.exit_code != 0) {
			EXPECT_NE(r.output.find("RESULT ret=-1 errno=12 "), std::string::npos) << r.output;
		}
	}
	/* The attach of a secondary leaves the primary's lock alone. */
	EXPECT_EQ(ovx_eal_primary_proc_alive(nullptr), 1);
}

TEST(Startup, SecondaryWithoutALivePrimaryFailsAndMayRetry)
{
	std::string prefix = eal_test::unique_prefix("su_dead");
	ConfigFile file(prefix);
	auto sec = base_args(prefix);
	sec.push_back("--proc-type=secondary");

	/* No file at all, then a dead primary's file: magic set, no lock. */
	for (bool stale : {false, true}) {
		if (stale)
			write_stale_config(file.path);
		EXPECT_EQ(ovx_eal_primary_proc_alive(file.path.c_str()), 0);
		Args a(sec);
		testing::internal::CaptureStderr();
		EXPECT_EQ(ovx_eal_init(a.argc(), a.argv()), -1) << stale;
		EXPECT_EQ(ovx_errno, ENODEV);
		EXPECT_NE(testing::internal::GetCapturedStderr().find(
				  "EAL: FATAL: no primary process is running\n"),
			  std::string::npos);
		EXPECT_EQ(ovx_eal_get_configuration()->mem_config, &early_mem_config);
	}

	/* The guard was cleared: this process now starts as the primary over
	 * the stale file. */
	Args prim(base_args(prefix));
	ASSERT_GE(ovx_eal_init(prim.argc(), prim.argv()), 0);
	EXPECT_EQ(ovx_eal_primary_proc_alive(file.path.c_str()), 1);
	uint64_t own_addr = ovx_eal_get_configuration()->mem_config->mem_cfg_addr;
	EXPECT_EQ(own_addr, reinterpret_cast<uintptr_t>(ovx_eal_get_configuration()->mem_config));
}

namespace {
/* A primary in the middle of its start-up, in a forked child: it holds the
 * configuration lock, names `addr` as its mapping, and after `delay_ms`
 * either stamps the magic (and lives on until killed) or dies. */
pid_t fake_starting_primary(const std::string &path, void *addr, int delay_ms, bool finishes)
{
	int ready[2];
	if (pipe(ready) < 0)
		return -1;
	pid_t pid = fork();
	if (pid != 0) {
		close(ready[1]);
		char c;
		if (read(ready[0], &c, 1) != 1)
			pid = -1;
		close(ready[0]);
		return pid;
	}
	std::vector<char> buf(sizeof(struct ovx_mem_config), 0);
	uint64_t a = reinterpret_cast<uintptr_t>(addr);
	memcpy(buf.data() + offsetof(struct ovx_mem_config, mem_cfg_addr), &a, sizeof(a));
	/* The layout version, as every primary leaves it. */
	ovx::eal::shared_layout_publish(reinterpret_cast<struct ovx_mem_config *>(buf.data()));
	int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0660);
	if (fd < 0 || write(fd, buf.data(), buf.size()) != static_cast<ssize_t>(buf.size()))
		_exit(1);
	struct flock l = {};
	l.l_type = F_WRLCK;
	l.l_whence = SEEK_SET;
	l.l_start = OVX_MEM_CONFIG_LOCK_START;
	l.l_len = OVX_MEM_CONFIG_LOCK_LEN;
	if (fcntl(fd, F_OFD_SETLK, &l) < 0)
		_exit(1);
	(void)!write(ready[1], "x", 1);
	usleep(static_cast<useconds_t>(delay_ms) * 1000);
	if (!finishes)
		_exit(0);
	uint32_t magic = OVX_MAGIC;
	(void)!pwrite(fd, &magic, sizeof(magic), 0);
	for (;;)
		pause();
}

/* An address this process has free for the configuration. */
void *free_address()
{
	void *p = mmap(nullptr, sizeof(struct ovx_mem_config) + (1 << 20), PROT_NONE,
		       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	munmap(p, sizeof(struct ovx_mem_config) + (1 << 20));
	return p;
}
} // namespace

TEST(Startup, SecondaryWaitsForAStartingPrimaryAndAttachesAtItsAddress)
{
	std::string prefix = eal_test::unique_prefix("su_wait");
	ConfigFile file(prefix);
	void *addr = free_address();
	pid_t primary = fake_starting_primary(file.path, addr, 300, true);
	ASSERT_GT(primary, 0);

	auto v = base_args(prefix);
	v.push_back("--proc-type=secondary");
	Args a(v);
	testing::internal::CaptureStderr();
	ovx_eal_init(a.argc(), a.argv());
	testing::internal::GetCapturedStderr();
	kill(primary, SIGKILL);
	waitpid(primary, nullptr, 0);

	/* Whatever the later steps made of the fake primary's empty memory,
	 * the configuration is the primary's, at the primary's address. */
	struct ovx_mem_config *mc = ovx_eal_get_configuration()->mem_config;
	EXPECT_EQ(static_cast<void *>(mc), addr);
	uint32_t magic = mc->magic;
	EXPECT_EQ(magic, static_cast<uint32_t>(OVX_MAGIC));
}

TEST(Startup, SecondaryThatCannotMapAtThePrimarysAddressPanics)
{
	std::string prefix = eal_test::unique_prefix("su_addr");
	ConfigFile file(prefix);
	/* The primary's address is taken here: this program's own data. */
	void *taken = reinterpret_cast<void *>(
		reinterpret_cast<uintptr_t>(&internal_config) & ~static_cast<uintptr_t>(4095));
	pid_t primary = fake_starting_primary(file.path, taken, 0, true);
	ASSERT_GT(primary, 0);

	auto v = base_args(prefix);
	v.push_back("--proc-type=secondary");
	Args a(v);
	EXPECT_DEATH(ovx_eal_init(a.argc(), a.argv()),
		     "PANIC in ovx_eal_config_reattach\\(\\):\n"
		     "Cannot mmap memory for ovx_config at \\[0x[0-9a-f]+\\], got \\[0x[0-9a-f]+\\] - "
		     "please use '--base-virtaddr' option");
	kill(primary, SIGKILL);
	waitpid(primary, nullptr, 0);
}

TEST(Startup, SecondaryNoticesAPrimaryThatDiesDuringStartup)
{
	std::string prefix = eal_test::unique_prefix("su_died");
	ConfigFile file(prefix);
	pid_t primary = fake_starting_primary(file.path, free_address(), 300, false);
	ASSERT_GT(primary, 0);

	auto v = base_args(prefix);
	v.push_back("--proc-type=secondary");
	Args a(v);
	testing::internal::CaptureStderr();
	EXPECT_EQ(ovx_eal_init(a.argc(), a.argv()), -1);
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(ovx_errno, ENODEV);
	EXPECT_NE(err.find("EAL: FATAL: no primary process is running\n"), std::string::npos) << err;
	waitpid(primary, nullptr, 0);
}

TEST(Startup, PrimaryEndedIsNoLongerAlive)
{
	std::string prefix = eal_test::unique_prefix("su_ended");
	ConfigFile file(prefix);
	auto r = run_child("init", base_args(prefix));
	ASSERT_EQ(r.exit_code, 0) << r.output;
	EXPECT_EQ(ovx_eal_primary_proc_alive(file.path.c_str()), 0);

	/* auto now finds the file but nobody holding it: primary. */
	auto args = base_args(prefix);
	args.push_back("--proc-type=auto");
	Args a(args);
	ASSERT_GE(ovx_eal_init(a.argc(), a.argv()), 0);
	EXPECT_EQ(ovx_eal_process_type(), OVX_PROC_PRIMARY);
}

TEST(Startup, BadCommandLinesClearTheGuard)
{
	std::string prefix = eal_test::unique_prefix("su_bad");
	ConfigFile file(prefix);
	const std::vector<std::string> bad[] = {
		{"--bogus"},
		{"--proc-type=secondary", "--no-shconf"},
		{"-n", "0"},
	};
	for (const auto &extra : bad) {
		auto v = base_args(prefix);
		v.insert(v.end(), extra.begin(), extra.end());
		Args a(v);
		testing::internal::CaptureStderr();
		testing::internal::CaptureStdout();
		EXPECT_EQ(ovx_eal_init(a.argc(), a.argv()), -1) << extra[0];
		EXPECT_EQ(ovx_errno, EINVAL);
		std::string err = testing::internal::GetCapturedStderr();
		std::string out = testing::internal::GetCapturedStdout();
		EXPECT_NE(err.find("EAL: FATAL: Invalid 'command line' arguments.\n"), std::string::npos);
		EXPECT_NE(out.find("\nUsage: startup_test [options]\n"), std::string::npos);
	}
	auto good = base_args(prefix);
	good.insert(good.end(), {"-m", "128"});
	Args a(good);
	ASSERT_GE(ovx_eal_init(a.argc(), a.argv()), 0);
	/* --no-huge with an amount keeps it. */
	EXPECT_EQ(internal_config.memory, 128u * 1024 * 1024);
}

TEST(Startup, RetryAfterALateFailureDoesNotDuplicateDeviceArguments)
{
	struct test_bus_config bc = {};
	bc.iova = OVX_IOVA_VA;
	struct test_bus *tb = test_bus_create("tsu", "tsu_", &bc);
	ASSERT_NE(tb, nullptr);
	std::string prefix = eal_test::unique_prefix("su_retry");
	ConfigFile file(prefix);

	/* Fails while adding the devices: the one added first goes again. */
	auto early = base_args(prefix);
	early.insert(early.end(), {"--vdev", "tsu_a", "--vdev", "nobody_knows_this0"});
	Args failing(early);
	testing::internal::CaptureStderr();
	EXPECT_EQ(ovx_eal_init(failing.argc(), failing.argv()), -1);
	testing::internal::GetCapturedStderr();
	EXPECT_EQ(ovx_errno, ENODEV);
	EXPECT_EQ(ovx_eal_devargs_type_count(OVX_DEVTYPE_VIRTUAL), 0u);

	/* Fails at the shared configuration, after the buses saw the devices:
	 * they stay, and the retry does not add them twice. */
	auto v = base_args(prefix);
	v.insert(v.end(), {"--vdev", "tsu_a", "--vdev", "tsu_b,x=1", "--proc-type=secondary"});
	Args first(v);
	testing::internal::CaptureStderr();
	EXPECT_EQ(ovx_eal_init(first.argc(), first.argv()), -1);
	testing::internal::GetCapturedStderr();
	EXPECT_EQ(ovx_errno, ENODEV);
	EXPECT_EQ(ovx_eal_devargs_type_count(OVX_DEVTYPE_VIRTUAL), 2u);

	v.pop_back();
	v.back() = "tsu_b,x=2";
	Args second(v);
	ASSERT_GE(ovx_eal_init(second.argc(), second.argv()), 0);
	EXPECT_EQ(ovx_eal_devargs_type_count(OVX_DEVTYPE_VIRTUAL), 2u);
	EXPECT_NE(test_bus_find(tb, "tsu_a"), nullptr);
	struct ovx_devargs *da;
	TAILQ_FOREACH(da, &devargs_list, next) {
		if (strcmp(da->name, "tsu_b") == 0) {
			EXPECT_STREQ(da->args, "x=2");
		}
	}
	/* The only bus with an opinion wants VA, and no KNI module is loaded. */
	EXPECT_EQ(ovx_eal_iova_mode(), OVX_IOVA_VA);
}

/* Set by the test plug-ins' constructors. */
extern "C" {
int startup_plugins_loaded;
void startup_test_plugin_loaded(void)
{
	startup_plugins_loaded++;
}
}

TEST(Startup, PluginsFromAFileAndADirectory)
{
	std::string prefix = eal_test::unique_prefix("su_plug");
	ConfigFile file(prefix);

	auto v = base_args(prefix);
	v.insert(v.end(), {"-d", "/nonexistent/plugin.so"});
	Args bad(v);
	testing::internal::CaptureStderr();
	EXPECT_EQ(ovx_eal_init(bad.argc(), bad.argv()), -1);
	EXPECT_NE(testing::internal::GetCapturedStderr().find("EAL: FATAL: Cannot init plugins\n"),
		  std::string::npos);
	EXPECT_EQ(ovx_errno, EINVAL);
	EXPECT_EQ(startup_plugins_loaded, 0);

	/* The directory holds two plug-ins; the file is one of them again,
	 * which the loader hands back without running it twice. */
	auto good = base_args(prefix);
	good.insert(good.end(), {"-d", STARTUP_PLUGIN_DIR, "-d", STARTUP_PLUGIN_DIR "/startup_plugin_a.so"});
	Args a(good);
	ASSERT_GE(ovx_eal_init(a.argc(), a.argv()), 0);
	EXPECT_EQ(startup_plugins_loaded, 2);
}

/* Plug-ins run with this process's rights: one that another user put
 * there, or that group or others may change, is refused before it loads. */
TEST(Startup, PluginsOthersCouldChangeAreRefused)
{
	std::string prefix = eal_test::unique_prefix("su_plugown");
	ConfigFile file(prefix);
	char tmpl[] = "/tmp/kova_plugins_XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	const std::string dir = tmpl, so = dir + "/p.so";
	{
		std::ofstream(so) << "not loaded";
	}
	constexpr uid_t nobody = 65534;
	const bool root = geteuid() == 0;
	struct Case {
		const char *what;
		mode_t dir_mode, file_mode;
		uid_t file_owner;
		bool by_file; /* -d names the file, else the directory */
		std::string message;
	} cases[] = {
		{"open directory", 01777, 0644, 0, false,
		 "EAL: Refusing plugin directory " + dir + ": writable by group or others"},
		{"group-writable file in it", 0700, 0664, 0, false,
		 "EAL: Refusing plugin file " + so + ": writable by group or others"},
		{"world-writable file by name", 0700, 0606, 0, true,
		 "EAL: Refusing plugin file " + so + ": writable by group or others"},
		{"another user's file", 0755, 0644, nobody, true,
		 "EAL: Refusing plugin file " + so + ": owned by another user"},
	};
	for (const Case &c : cases) {
		if (c.file_owner != 0 && !root)
			continue;
		ASSERT_EQ(chmod(dir.c_str(), c.dir_mode), 0);
		ASSERT_EQ(chmod(so.c_str(), c.file_mode), 0);
		ASSERT_EQ(chown(so.c_str(), c.file_owner != 0 ? c.file_owner : geteuid(), -1), 0);
		auto v = base_args(prefix);
		v.insert(v.end(), {"-d", c.by_file ? so : dir});
		Args a(v);
		testing::internal::CaptureStderr();
		EXPECT_EQ(ovx_eal_init(a.argc(), a.argv()), -1) << c.what;
		const std::string err = testing::internal::GetCapturedStderr();
		EXPECT_NE(err.find(c.message), std::string::npos) << c.what << "\n" << err;
		EXPECT_NE(err.find("EAL: FATAL: Cannot init plugins\n"), std::string::npos) << c.what;
	}
	EXPECT_EQ(startup_plugins_loaded, 0);
	unlink(so.c_str());
	rmdir(dir.c_str());
}

/* A user without a writable run-time directory gets a message and exit
 * status 1, not a panic. */
TEST(Startup, RunTimeDirectoryNotWritableEndsWithAMessage)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to start a child as another user";
	std::string prefix = eal_test::unique_prefix("su_noacc");
	char tmpl[] = "/tmp/kova_home_XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	ASSERT_EQ(chmod(tmpl, 0755), 0); /* root's: nobody may not create in it */
	int out[2];
	ASSERT_EQ(pipe(out), 0);
	const pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		close(out[0]);
		dup2(out[1], STDERR_FILENO);
		dup2(out[1], STDOUT_FILENO);
		constexpr uid_t nobody = 65534;
		if (setresgid(nobody, nobody, nobody) != 0 || setresuid(nobody, nobody, nobody) != 0)
			_exit(90);
		setenv("HOME", tmpl, 1);
		Args a(base_args(prefix));
		ovx_eal_init(a.argc(), a.argv());
		_exit(91);
	}
	close(out[1]);
	std::string text;
	char buf[512];
	for (ssize_t n; (n = read(out[0], buf, sizeof(buf))) > 0;)
		text.append(buf, static_cast<size_t>(n));
	close(out[0]);
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	rmdir(tmpl);
	ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << text;
	EXPECT_EQ(WEXITSTATUS(status), 1) << text;
	EXPECT_NE(text.find(std::string("EAL: Run-time directory ") + tmpl + " is not writable"),
		  std::string::npos) << text;
	EXPECT_NE(text.find(std::string("Cannot open '") + tmpl + "/." + prefix +
			    "_config' for ovx_mem_config"),
		  std::string::npos) << text;
	EXPECT_EQ(text.find("PANIC"), std::string::npos) << text;
}

TEST(StartupFiles, RunTimeDirectoryAndNames)
{
	const char *saved_home = getenv("HOME");
	std::string home = saved_home ? saved_home : "";
	const char *saved_prefix = internal_config.hugefile_prefix;
	internal_config.hugefile_prefix = "foo";

	setenv("HOME", "/some/dir", 1);
	std::string with_home = eal_runtime_config_path();
	std::string info = eal_hugepage_info_path();
	std::string sock = eal_mp_socket_path();
	unsetenv("HOME");
	std::string without_home = eal_runtime_config_path();
	char hugefile[OVX_PATH_MAX];
	std::string page = eal_get_hugefile_path(hugefile, sizeof(hugefile), "/mnt/huge", 7);

	if (saved_home)
		setenv("HOME", home.c_str(), 1);
	internal_config.hugefile_prefix = saved_prefix;

	const std::string dir = getuid() == 0 ? "/var/run" : "/some/dir";
	EXPECT_EQ(with_home, dir + "/.foo_config");
	EXPECT_EQ(info, dir + "/.foo_hugepage_info");
	EXPECT_EQ(sock, dir + "/.foo_mp_socket");
	EXPECT_EQ(without_home, "/var/run/.foo_config");
	EXPECT_EQ(page, "/mnt/huge/foomap_7");
}

TEST(StartupHelpers, SysfsValues)
{
	char tmpl[] = "/tmp/ovx_sysfs_val_XXXXXX";
	std::string dir = mkdtemp(tmpl);
	struct Case {
		const char *content;
		int ret;
		unsigned long value;
	} cases[] = {
		{"42\n", 0, 42}, {"0x10\n", 0, 16}, {"010\n", 0, 8}, {"12", -1, 12},
		{"\n", -1, 0},   {"", -1, 0},       {"7 \n", -1, 7},
	};
	for (const auto &c : cases) {
		std::string path = dir + "/v";
		std::ofstream(path) << c.content;
		unsigned long v = 99;
		EXPECT_EQ(eal_parse_sysfs_value(path.c_str(), &v), c.ret) << c.content;
		if (*c.content != '\0') {
			EXPECT_EQ(v, c.value) << c.content;
		}
	}
	unsigned long v;
	EXPECT_EQ(eal_parse_sysfs_value((dir + "/missing").c_str(), &v), -1);
	std::filesystem::remove_all(dir);
}

TEST(StartupHelpers, AccessorsAndModuleCheck)
{
	EXPECT_EQ(ovx_eal_iopl_init(), 0);
	EXPECT_EQ(ovx_eal_check_module(nullptr), -1);
	EXPECT_EQ(ovx_eal_check_module("no_such_module_for_kova"), 0);
	if (access("/sys/module/kernel", F_OK) == 0) {
		EXPECT_EQ(ovx_eal_check_module("kernel"), 1);
	}
	std::string long_name(5000, 'm');
	EXPECT_EQ(ovx_eal_check_module(long_name.c_str()), -1);
}

int main(int argc, char **argv)
{
	if (const char *mode = getenv("OVX_EAL_TEST_CHILD")) {
		unsetenv("OVX_EAL_TEST_CHILD");
		if (std::string(mode) == "init")
			return child_init();
		return 2;
	}
	testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
