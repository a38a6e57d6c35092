/* The environment kit for tests that start the runtime (ovx_test_env.h). */
#include "ovx_test_env.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/magic.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "ovx_eal.h"
#include "ovx_platform.h"

namespace ovx_test {

namespace {

const char secondary_flag[] = "--proc-type=secondary";
const char prefix_flag[] = "--file-prefix=";

/* The CPUs of the thread that first started the runtime, taken before
 * start-up pinned it. */
cpu_set_t start_affinity;
bool start_affinity_known = false;

/* This program's own command line: a secondary finds its role and prefix
 * there (gtest leaves arguments it does not know alone). */
const std::vector<std::string> &own_cmdline()
{
	static const std::vector<std::string> args = [] {
		std::vector<std::string> out;
		std::ifstream f("/proc/self/cmdline", std::ios::binary);
		std::string a;
		while (std::getline(f, a, '\0'))
			out.push_back(a);
		return out;
	}();
	return args;
}

std::string cmdline_value(const char *flag)
{
	for (const std::string &a : own_cmdline())
		if (a.rfind(flag, 0) == 0)
			return a.substr(strlen(flag));
	return {};
}

std::vector<std::string> split_blanks(const char *s)
{
	std::vector<std::string> out;
	std::istringstream in(s);
	std::string w;
	while (in >> w)
		out.push_back(w);
	return out;
}

/* Removes this primary's files when the test program ends. */
class CleanupEnvironment : public ::testing::Environment {
public:
	void TearDown() override
	{
		if (!is_secondary())
			cleanup_runtime_files(file_prefix());
	}
};

[[maybe_unused]] const auto *const cleanup_env =
	::testing::AddGlobalTestEnvironment(new CleanupEnvironment);

} // namespace

bool is_secondary()
{
	for (const std::string &a : own_cmdline())
		if (a == secondary_flag)
			return true;
	return false;
}

const std::string &file_prefix()
{
	static const std::string prefix = [] {
		std::string p = cmdline_value(prefix_flag);
		return p.empty() ? "kt" + std::to_string(getpid()) : p;
	}();
	return prefix;
}

const char *huge_dir()
{
	const char *d = getenv("OVX_TEST_HUGE_DIR");
	return d != nullptr && *d != '\0' ? d : nullptr;
}

bool hugepages_available(std::string *why)
{
	std::string reason;
	struct statfs sfs;
	if (getuid() != 0)
		reason = "hugepage test: needs root";
	else if (huge_dir() == nullptr)
		reason = "hugepage test: OVX_TEST_HUGE_DIR is not set";
	else if (statfs(huge_dir(), &sfs) != 0 || sfs.f_type != HUGETLBFS_MAGIC)
		reason = std::string("hugepage test: ") + huge_dir() + " is not a hugetlbfs mount";
	if (reason.empty()) {
		unsigned long free_pages = 0;
		std::ifstream f("/sys/kernel/mm/hugepages/hugepages-" +
				std::to_string(sfs.f_bsize / 1024) + "kB/free_hugepages");
		if (!(f >> free_pages) || free_pages == 0)
			reason = "hugepage test: no free hugepages of the mount's size";
	}
	if (why != nullptr)
		*why = reason;
	return reason.empty();
}

std::string runtime_dir()
{
	const char *home = getenv("HOME");
	if (getuid() == 0 || home == nullptr)
		return "/var/run";
	return home;
}

void cleanup_runtime_files(const std::string &prefix)
{
	const std::string dir = runtime_dir();
	for (const char *suffix : {"_config", "_hugepage_info", "_mp_socket"})
		unlink((dir + "/." + prefix + suffix).c_str());
	const char *hd = huge_dir();
	if (hd == nullptr)
		return;
	DIR *d = opendir(hd);
	if (d == nullptr)
		return;
	const std::string pattern = prefix + "map_*";
	for (struct dirent *e = readdir(d); e != nullptr; e = readdir(d))
		if (fnmatch(pattern.c_str(), e->d_name, 0) == 0)
			unlinkat(dirfd(d), e->d_name, 0);
	closedir(d);
}

EalArgs::EalArgs()
{
	const auto &cmd = own_cmdline();
	args_.push_back(cmd.empty() ? "ovx_test" : cmd[0]);
	args_.push_back("--no-pci");
	args_.push_back(std::string(prefix_flag) + file_prefix());
	if (is_secondary())
		args_.push_back(secondary_flag);
}

EalArgs &EalArgs::no_huge()
{
	return arg("--no-huge");
}

EalArgs &EalArgs::mem_mb(unsigned mb)
{
	has_mem_ = true;
	arg("-m");
	return arg(std::to_string(mb));
}

EalArgs &EalArgs::socket_mem_mb(unsigned mb)
{
	has_mem_ = true;
	arg("--socket-mem");
	return arg(std::to_string(mb));
}

EalArgs &EalArgs::huge()
{
	if (huge_dir() != nullptr) {
		arg("--huge-dir");
		arg(huge_dir());
	}
	return *this;
}

EalArgs &EalArgs::arg(const std::string &a)
{
	args_.push_back(a);
	return *this;
}

void EalArgs::finish()
{
	if (finished_)
		return;
	finished_ = true;
	if (!has_mem_ && !is_secondary()) {
		bool no_huge = false;
		for (const std::string &a : args_)
			no_huge = no_huge || a == "--no-huge";
		if (!no_huge)
			args_.push_back("--no-huge");
		args_.push_back("-m");
		args_.push_back("64");
	}
	for (std::string &a : args_)
		ptrs_.push_back(a.data());
	ptrs_.push_back(nullptr);
}

int EalArgs::argc()
{
	finish();
	return static_cast<int>(args_.size());
}

char **EalArgs::argv()
{
	finish();
	return ptrs_.data();
}

EalArgs &EalArgs::with_pci()
{
	std::erase(args_, std::string("--no-pci"));
	return *this;
}

namespace {

/* Hugepage files of test programs that died before their clean-up ran (a
 * crash, or an exit from inside the runtime) hold their pages until someone
 * removes them, and every later test of the lane would find fewer. Files of
 * a live program are locked by its mappings; only unlocked files of a
 * "kt<pid>" prefix whose process is gone are removed. */
void remove_dead_programs_hugepages()
{
	const char *hd = huge_dir();
	if (hd == nullptr)
		return;
	DIR *d = opendir(hd);
	if (d == nullptr)
		return;
	for (struct dirent *e = readdir(d); e != nullptr; e = readdir(d)) {
		unsigned long pid = 0;
		int end = 0;
		if (sscanf(e->d_name, "kt%lumap_%*u%n", &pid, &end) != 1 || end == 0 ||
		    e->d_name[end] != '\0' || pid == 0)
			continue;
		if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
			continue;
		const int fd = openat(dirfd(d), e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
		if (fd < 0)
			continue;
		if (flock(fd, LOCK_EX | LOCK_NB) == 0)
			unlinkat(dirfd(d), e->d_name, 0);
		close(fd);
	}
	closedir(d);
}

} // namespace

int EalArgs::init()
{
	/* No test may scan the machine's real PCI devices. */
	bool no_pci = false;
	for (const std::string &a : args_)
		no_pci = no_pci || a == "--no-pci";
	const char *tree = getenv("SYSFS_PCI_DEVICES");
	if (!no_pci && !ovx_platform_root_is_set() && (tree == nullptr || *tree == '\0')) {
		ADD_FAILURE() << "the runtime was started with PCI enabled and no fake PCI tree";
		return -1;
	}
	if (!is_secondary())
		remove_dead_programs_hugepages();
	if (!start_affinity_known)
		start_affinity_known =
			pthread_getaffinity_np(pthread_self(), sizeof(start_affinity), &start_affinity) == 0;
	return ovx_eal_init(argc(), argv());
}

void unpin_this_thread()
{
	if (start_affinity_known)
		pthread_setaffinity_np(pthread_self(), sizeof(start_affinity), &start_affinity);
}

std::vector<std::string> only_test_args(const std::string &test)
{
	/* The body's registered name carries the disabled prefix; a test of
	 * the program has none. Only one of the two exists. */
	std::string filter = test;
	const size_t dot = test.find('.');
	if (dot != std::string::npos)
		filter += ":" + test.substr(0, dot + 1) + "DISABLED_" + test.substr(dot + 1);
	return {"--gtest_filter=" + filter, "--gtest_also_run_disabled_tests"};
}

ChildResult run_secondary(const std::string &test, int timeout_s)
{
	ChildResult r;
	char exe[4096];
	const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
	if (n <= 0)
		return r;
	exe[n] = '\0';

	std::vector<std::string> cmd;
	if (const char *emu = getenv("OVX_TEST_EMULATOR"))
		cmd = split_blanks(emu);
	cmd.push_back(exe);
	for (const std::string &a : only_test_args(test))
		cmd.push_back(a);
	cmd.push_back(secondary_flag);
	cmd.push_back(std::string(prefix_flag) + file_prefix());

	int pfd[2];
	if (pipe2(pfd, O_CLOEXEC) < 0)
		return r;
	fflush(nullptr);
	const pid_t pid = fork();
	if (pid < 0) {
		close(pfd[0]);
		close(pfd[1]);
		return r;
	}
	if (pid == 0) {
		dup2(pfd[1], 1);
		dup2(pfd[1], 2);
		std::vector<char *> argv;
		for (std::string &c : cmd)
			argv.push_back(c.data());
		argv.push_back(nullptr);
		execvp(argv[0], argv.data());
		_exit(127);
	}
	close(pfd[1]);
	const time_t deadline = time(nullptr) + timeout_s;
	char buf[4096];
	for (;;) {
		struct pollfd p = {pfd[0], POLLIN, 0};
		const int left = static_cast<int>(deadline - time(nullptr));
		if (left <= 0 || poll(&p, 1, left * 1000) <= 0) {
			r.timed_out = true;
			kill(pid, SIGKILL);
			break;
		}
		const ssize_t got = read(pfd[0], buf, sizeof(buf));
		if (got <= 0)
			break;
		r.output.append(buf, static_cast<size_t>(got));
	}
	close(pfd[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	r.exit_code = WIFEXITED(status) && !r.timed_out ? WEXITSTATUS(status) : -1;
	/* A name that matches nothing runs nothing and exits 0: the parent
	 * would pass on checks no process made. */
	if (r.output.find("] Running 0 tests from") != std::string::npos)
		ADD_FAILURE() << "the secondary ran no test: none is named " << test << "\n" << r.output;
	return r;
}

} // namespace ovx_test
