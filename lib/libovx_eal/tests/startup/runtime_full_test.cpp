/* Start-up with a run-time directory on a nearly full file system: each
 * run-time file that does not fit ends the start-up with a message, never
 * with SIGBUS. The child process mounts a small tmpfs over the run-time
 * directory in a mount namespace of its own, so nothing outside it sees
 * the mount and it goes away with the child. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ovx_eal.h>
#include <ovx_eal_memconfig.h>
#include <ovx_errno.h>

#include "eal_filesystem.h"
#include "ovx_test_env.h"

namespace {

struct ChildEnd {
	bool exited = false;
	int status = -1; /* exit status, or the signal that ended it */
	std::string output;
};

/* Child exit codes for set-up steps that failed before the runtime ran. */
constexpr int SETUP_FAILED = 90;

/* In a mount namespace of its own, a `size_kb` tmpfs over the run-time
 * directory, filled until `free_kb` are left; then ovx_eal_init() with the
 * arguments. The init's result is printed as "RESULT <ret> <ovx_errno>". */
ChildEnd start_on_full_dir(unsigned size_kb, unsigned free_kb, std::vector<std::string> args)
{
	ChildEnd end;
	int out[2];
	if (pipe(out) != 0)
		return end;
	const pid_t pid = fork();
	if (pid < 0)
		return end;
	if (pid == 0) {
		close(out[0]);
		dup2(out[1], STDOUT_FILENO);
		dup2(out[1], STDERR_FILENO);
		const std::string dir = ovx::eal::eal_runtime_dir();
		const std::string opts = "size=" + std::to_string(size_kb) + "k,mode=0755";
		if (unshare(CLONE_NEWNS) != 0 ||
		    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
		    mount("kova_full", dir.c_str(), "tmpfs", 0, opts.c_str()) != 0) {
			printf("mount namespace: %s\n", strerror(errno));
			_exit(SETUP_FAILED);
		}
		struct statvfs st;
		if (statvfs(dir.c_str(), &st) != 0)
			_exit(SETUP_FAILED);
		const off_t avail = off_t(st.f_bavail) * off_t(st.f_frsize);
		const off_t fill = avail - off_t(free_kb) * 1024;
		const int fd = open((dir + "/filler").c_str(), O_CREAT | O_WRONLY, 0600);
		if (fd < 0 || fill <= 0 || posix_fallocate(fd, 0, fill) != 0) {
			printf("filler of %lld bytes: %s\n", (long long)fill, strerror(errno));
			_exit(SETUP_FAILED);
		}
		close(fd);
		std::vector<char *> argv;
		for (std::string &a : args)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		const int ret = ovx_eal_init(int(args.size()), argv.data());
		printf("\nRESULT %d %d\n", ret, ret < 0 ? int(ovx_errno) : 0);
		fflush(stdout);
		_exit(ret < 0 ? 3 : 0);
	}
	close(out[1]);
	/* The runtime fails or starts within seconds; the read ends when the
	 * child's descriptors close, and a hung child is killed. */
	const time_t deadline = time(nullptr) + 60;
	char buf[512];
	for (;;) {
		struct pollfd p = {out[0], POLLIN, 0};
		const int left = int(deadline - time(nullptr));
		if (left <= 0 || poll(&p, 1, left * 1000) <= 0) {
			kill(pid, SIGKILL);
			break;
		}
		const ssize_t n = read(out[0], buf, sizeof(buf));
		if (n <= 0)
			break;
		end.output.append(buf, size_t(n));
	}
	close(out[0]);
	int status = 0;
	if (waitpid(pid, &status, 0) != pid)
		return end;
	end.exited = WIFEXITED(status);
	end.status = end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
	return end;
}

std::vector<std::string> base_args(const std::string &prefix)
{
	return {"runtime_full_test", "-l", "0", "--no-pci", "--file-prefix", prefix};
}

class RunTimeDirectoryFull : public testing::Test {
protected:
	void SetUp() override
	{
		if (geteuid() != 0)
			GTEST_SKIP() << "needs root to mount a tmpfs in a mount namespace";
	}
	void TearDown() override { ovx_test::cleanup_runtime_files(prefix_); }

	std::string prefix_ = "kt_full_" + std::to_string(getpid());
};

/* Less room than the shared configuration needs: exit status 1 and the
 * reason, no signal. */
TEST_F(RunTimeDirectoryFull, SharedConfigurationDoesNotFit)
{
	std::vector<std::string> args = base_args(prefix_);
	args.insert(args.end(), {"--no-huge", "-m", "8"});
	const ChildEnd end = start_on_full_dir(1024, 64, args);
	ASSERT_NE(end.status, SETUP_FAILED) << end.output;
	ASSERT_TRUE(end.exited) << "ended by signal " << end.status << "\n" << end.output;
	EXPECT_EQ(end.status, 1) << end.output;
	EXPECT_NE(end.output.find("Cannot reserve " + std::to_string(sizeof(struct ovx_mem_config)) +
				  " bytes in run-time directory " + ovx::eal::eal_runtime_dir() +
				  ": " + strerror(ENOSPC)),
		  std::string::npos)
		<< end.output;
	EXPECT_NE(end.output.find("_config' for ovx_mem_config"), std::string::npos) << end.output;
	EXPECT_EQ(end.output.find("PANIC"), std::string::npos) << end.output;
}

/* Room for the shared configuration only: the hugepage table does not fit,
 * and the start-up fails with the memory error. */
TEST_F(RunTimeDirectoryFull, HugepageTableDoesNotFit)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	const unsigned config_kb = unsigned((sizeof(struct ovx_mem_config) + 4095) / 4096 * 4);
	std::vector<std::string> args = base_args(prefix_);
	args.insert(args.end(), {"--huge-dir", ovx_test::huge_dir(), "-m", "4"});
	const ChildEnd end = start_on_full_dir(1024, config_kb, args);
	ASSERT_NE(end.status, SETUP_FAILED) << end.output;
	ASSERT_TRUE(end.exited) << "ended by signal " << end.status << "\n" << end.output;
	EXPECT_NE(end.output.find("RESULT -1 " + std::to_string(ENOMEM)), std::string::npos)
		<< end.output;
	EXPECT_NE(end.output.find(std::string("_hugepage_info: ") + strerror(ENOSPC)),
		  std::string::npos)
		<< end.output;
	EXPECT_EQ(end.output.find("PANIC"), std::string::npos) << end.output;
}

} // namespace
