#include "rovan_spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>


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

/* ---- a child the test talks to ------------------------------------------ */

struct rovan_child::shared {
	std::mutex lock;
	std::condition_variable changed;
	std::string output;
	bool eof = false;
	std::thread thread;
};

bool rovan_child::start(const std::vector<std::string> &args)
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
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0)
		return false;
	pid_ = fork();
	if (pid_ < 0) {
		close(fds[0]);
		close(fds[1]);
		return false;
	}
	if (pid_ == 0) {
		dup2(fds[1], STDOUT_FILENO);
		dup2(fds[1], STDERR_FILENO);
		execvp(argv[0], argv.data());
		_exit(127);
	}
	close(fds[1]);
	out_ = fds[0];
	sh_ = new shared;
	sh_->thread = std::thread([this] { reader(); });
	return true;
}

void rovan_child::reader()
{
	char buf[4096];
	for (;;) {
		ssize_t got = read(out_, buf, sizeof(buf));
		if (got < 0 && errno == EINTR)
			continue;
		std::lock_guard<std::mutex> g(sh_->lock);
		if (got <= 0) {
			sh_->eof = true;
			sh_->changed.notify_all();
			return;
		}
		sh_->output.append(buf, (size_t)got);
		sh_->changed.notify_all();
	}
}

bool rovan_child::running()
{
	if (pid_ < 0 || reaped_)
		return false;
	if (waitpid(pid_, &status_, WNOHANG) == pid_)
		reaped_ = true;
	return !reaped_;
}

bool rovan_child::wait_output(const std::string &text, int timeout_ms, size_t from)
{
	if (sh_ == nullptr)
		return false;
	std::unique_lock<std::mutex> g(sh_->lock);
	return sh_->changed.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] {
		return sh_->output.find(text, from) != std::string::npos || sh_->eof;
	}) && sh_->output.find(text, from) != std::string::npos;
}

std::string rovan_child::output()
{
	if (sh_ == nullptr)
		return {};
	std::lock_guard<std::mutex> g(sh_->lock);
	return sh_->output;
}

void rovan_child::signal(int signum)
{
	if (running())
		kill(pid_, signum);
}

rovan_run_result rovan_child::wait_exit(int timeout_ms)
{
	rovan_run_result r;
	const double deadline = now_s() + timeout_ms / 1000.0;
	while (running() && now_s() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	if (running()) {
		r.timed_out = true;
		kill(pid_, SIGKILL);
		waitpid(pid_, &status_, 0);
		reaped_ = true;
	}
	if (sh_ != nullptr) {
		sh_->thread.join();
		r.output = sh_->output;
		delete sh_;
		sh_ = nullptr;
		close(out_);
		out_ = -1;
	}
	if (!r.timed_out && WIFEXITED(status_))
		r.exit_code = WEXITSTATUS(status_);
	return r;
}

rovan_child::~rovan_child()
{
	if (pid_ > 0)
		wait_exit(0);
}
