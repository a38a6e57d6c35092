#include "rovan_spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sstream>


static double now_s()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

std::string rovan_unique_prefix(const char *tag)
{
	static unsigned seq;
	return std::string("rv") + tag + std::to_string(getpid()) + "_" + std::to_string(seq++);
}

rovan_run_result rovan_spawn(const std::vector<std::string> &args, const rovan_run_options &opt)
{
	std::vector<std::string> full;
	if (const char *emu = getenv("OVX_TEST_EMULATOR")) {
		std::istringstream is(emu);
		std::string w;
		while (is >> w)
			full.push_back(w);
	}
	full.push_back(ROVAN_BIN);
	full.insert(full.end(), args.begin(), args.end());

	std::vector<char *> argv;
	for (auto &s : full)
		argv.push_back(s.data());
	argv.push_back(nullptr);

	rovan_run_result r;
	int fds[2];
	if (pipe(fds) != 0)
		return r;
	pid_t pid = fork();
	if (pid == 0) {
		dup2(fds[1], STDOUT_FILENO);
		dup2(fds[1], STDERR_FILENO);
		close(fds[0]);
		close(fds[1]);
		execvp(argv[0], argv.data());
		_exit(127);
	}
	close(fds[1]);

	const double deadline = now_s() + opt.timeout_s;
	bool signalled = opt.signal_after.empty();
	for (;;) {
		const double left = deadline - now_s();
		if (left <= 0) {
			r.timed_out = true;
			kill(pid, SIGKILL);
			break;
		}
		struct pollfd p = {fds[0], POLLIN, 0};
		int n = poll(&p, 1, (int)(left * 1000) + 1);
		if (n <= 0)
			continue;
		char buf[4096];
		ssize_t got = read(fds[0], buf, sizeof(buf));
		if (got <= 0)
			break;
		r.output.append(buf, (size_t)got);
		if (!signalled && r.output.find(opt.signal_after) != std::string::npos) {
			signalled = true;
			kill(pid, opt.signum);
		}
	}
	close(fds[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	if (!r.timed_out && WIFEXITED(status))
		r.exit_code = WEXITSTATUS(status);
	return r;
}
