/* Helpers for tests that start the runtime: unique file prefixes, argument
 * vectors, and running this same test program again as another process
 * (a secondary, a second primary) with its output collected. */
#ifndef EAL_TEST_PROC_H
#define EAL_TEST_PROC_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace eal_test {

/* A prefix no other test process uses. */
inline std::string unique_prefix(const char *tag)
{
	return std::string("t_") + tag + "_" + std::to_string(getpid());
}

/* A mutable argv for ovx_eal_init(), which rewrites one entry. */
class Args {
public:
	Args(std::initializer_list<std::string> list) : s_(list) { build(); }
	explicit Args(std::vector<std::string> list) : s_(std::move(list)) { build(); }
	int argc() const { return static_cast<int>(s_.size()); }
	char **argv() { return p_.data(); }
	const char *at(int i) const { return p_[i]; }

private:
	void build()
	{
		for (auto &x : s_)
			p_.push_back(x.data());
		p_.push_back(nullptr);
	}
	std::vector<std::string> s_;
	std::vector<char *> p_;
};

struct ChildResult {
	int exit_code = -1; /* -1 when killed by a signal or timed out */
	std::string output; /* standard output and error together */
};

inline std::vector<std::string> split(const std::string &s, char sep)
{
	std::vector<std::string> out;
	std::stringstream ss(s);
	std::string item;
	while (std::getline(ss, item, sep))
		if (!item.empty())
			out.push_back(item);
	return out;
}

/* Runs this test program again with OVX_EAL_TEST_CHILD=<mode> and the
 * arguments for ovx_eal_init() in OVX_EAL_TEST_ARGS (one per line). The
 * emulator of a cross-build (OVX_TEST_EMULATOR) is put in front. */
inline ChildResult run_child(const std::string &mode, const std::vector<std::string> &eal_args,
			     int timeout_s = 60)
{
	ChildResult r;
	char exe[4096];
	ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
	if (n <= 0)
		return r;
	exe[n] = '\0';

	std::vector<std::string> cmd;
	if (const char *emu = getenv("OVX_TEST_EMULATOR"))
		cmd = split(emu, ' ');
	cmd.push_back(exe);
	std::string joined;
	for (auto &a : eal_args)
		joined += a + "\n";

	int pfd[2];
	if (pipe(pfd) < 0)
		return r;
	pid_t pid = fork();
	if (pid == 0) {
		dup2(pfd[1], 1);
		dup2(pfd[1], 2);
		close(pfd[0]);
		close(pfd[1]);
		setenv("OVX_EAL_TEST_CHILD", mode.c_str(), 1);
		setenv("OVX_EAL_TEST_ARGS", joined.c_str(), 1);
		std::vector<char *> argv;
		for (auto &c : cmd)
			argv.push_back(c.data());
		argv.push_back(nullptr);
		execvp(argv[0], argv.data());
		_exit(127);
	}
	close(pfd[1]);
	time_t deadline = time(nullptr) + timeout_s;
	char buf[4096];
	for (;;) {
		struct pollfd p = {pfd[0], POLLIN, 0};
		int left = static_cast<int>(deadline - time(nullptr));
		if (left <= 0 || poll(&p, 1, left * 1000) <= 0) {
			kill(pid, SIGKILL);
			break;
		}
		ssize_t got = read(pfd[0], buf, sizeof(buf));
		if (got <= 0)
			break;
		r.output.append(buf, static_cast<size_t>(got));
	}
	close(pfd[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	return r;
}

/* The arguments a child was started with. */
inline std::vector<std::string> child_args()
{
	const char *a = getenv("OVX_EAL_TEST_ARGS");
	return a ? split(a, '\n') : std::vector<std::string>{};
}

/* Reads a stream written by the log facility back as text. */
inline std::string slurp(FILE *f)
{
	std::string out;
	fflush(f);
	rewind(f);
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
		out.append(buf, n);
	return out;
}

} /* namespace eal_test */

#endif
