/*
 * Starts rovan as a child process and gathers its output through pipes, in two ways. rovan_spawn()
 * does it all in one call: a poll loop reads, sends signals and enforces the deadline until the
 * output ends, then reaps the child. rovan_child spreads this over several calls: start() forks
 * and launches a reader thread, the waiting methods watch the text that thread collects under a
 * lock, and wait_exit() reaps the child and joins the thread. Both put the words of
 * OVX_TEST_EMULATOR, if set, ahead of the program.
 */
#include "rovan_spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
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
	// The monotonic clock keeps deadlines steady when the wall clock is changed.
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

std::string rovan_unique_prefix(const char *tag)
{
	static unsigned seq;
	// The process id separates concurrent test processes and the counter separates calls within
	// one: tag "l" in process 1234 gives rvl1234_0, then rvl1234_1.
	return std::string("rv") + tag + std::to_string(getpid()) + "_" + std::to_string(seq++);
}

/* The child's side: its user, environment and standard streams, then rovan. */
[[noreturn]] static void exec_child(std::vector<char *> &argv, const rovan_run_options &opt, int out, int err)
{
	// The copies made by dup2 lose close-on-exec while the original pipe ends keep it, so rovan
	// starts with just the standard streams open on the pipes.
	dup2(out, STDOUT_FILENO);
	dup2(err, STDERR_FILENO);
	for (const std::string &e : opt.env)
		putenv(strdup(e.c_str()));
	// The group changes first, because after setuid the process may no longer have the right to do
	// it. Exit code 126 tells this failure from 127, a failed exec.
	if (opt.uid >= 0 && (setgid((gid_t)opt.uid) != 0 || setuid((uid_t)opt.uid) != 0))
		_exit(126);
	execvp(argv[0], argv.data());
	_exit(127);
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
	int outs[2] = {-1, -1}; /* standard output alone, in "head" mode */
	if (pipe2(fds, O_CLOEXEC) != 0)
		return r;
	const bool head = opt.head_lines >= 0 || !opt.head_until.empty();
	if (head && pipe2(outs, O_CLOEXEC) != 0) {
		close(fds[0]);
		close(fds[1]);
		return r;
	}
	pid_t pid = fork();
	if (pid == 0)
		exec_child(argv, opt, outs[1] >= 0 ? outs[1] : fds[1], fds[1]);
	// The parent must drop its write ends, or the reads below would never see the end of the
	// output and the loop would run to the deadline.
	close(fds[1]);
	if (outs[1] >= 0)
		close(outs[1]);

	const double deadline = now_s() + opt.timeout_s;
	// An empty signal_after counts as already sent, so no signal goes out.
	bool signalled = opt.signal_after.empty();
	int lines = 0;
	double reader_gone = 0;
	for (;;) {
		const double left = deadline - now_s();
		if (left <= 0) {
			r.timed_out = true;
			kill(pid, SIGKILL);
			break;
		}
		if (opt.term_after_s > 0 && reader_gone > 0 && now_s() - reader_gone >= opt.term_after_s) {
			kill(pid, SIGTERM);
			// Zeroing this makes the SIGTERM go out once and brings back the long poll wait.
			reader_gone = 0;
		}
		struct pollfd p[2] = {{fds[0], POLLIN, 0}, {outs[0], POLLIN, 0}};
		// Once the reader is gone, a short wait lets the term_after_s check run on time. Otherwise
		// the added 1 rounds up, so that 0.4 ms left does not become a zero wait.
		const int wait_ms = reader_gone > 0 ? 100 : (int)(left * 1000) + 1;
		int n = poll(p, outs[0] >= 0 ? 2 : 1, wait_ms);
		if (n <= 0)
			continue;
		char buf[4096];
		if (outs[0] >= 0 && (p[1].revents & (POLLIN | POLLHUP)) != 0) {
			/* One byte at a time, so that nothing past the last line is taken. */
			ssize_t got = read(outs[0], buf, 1);
			if (got > 0) {
				r.output.append(buf, 1);
				if (buf[0] == '\n')
					lines++;
			}
			// A head_lines of 0 or more decides alone; head_until counts only when head_lines is
			// negative.
			const bool enough = opt.head_lines >= 0 ? lines >= opt.head_lines
							       : r.output.find(opt.head_until) != std::string::npos;
			if (got <= 0 || enough) {
				// With the read end closed, the child's next write to standard output meets a
				// broken pipe, as it would behind head. The -1 also takes this pipe out of the
				// poll.
				close(outs[0]);
				outs[0] = -1;
				reader_gone = now_s();
			}
		} else if ((p[0].revents & (POLLIN | POLLHUP)) != 0) {
			ssize_t got = read(fds[0], buf, sizeof(buf));
			// The end comes when no process holds the write side any more, normally at the child's
			// exit.
			if (got <= 0)
				break;
			r.output.append(buf, (size_t)got);
		}
		/* In "head" mode the signal comes once the reader has gone. */
		if (!signalled && (!head || outs[0] < 0) && r.output.find(opt.signal_after) != std::string::npos) {
			signalled = true;
			kill(pid, opt.signum);
		}
	}
	close(fds[0]);
	if (outs[0] >= 0)
		close(outs[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	// After a time-out both fields keep their defaults, so the SIGKILL sent above is not reported
	// as the child's own end.
	if (!r.timed_out && WIFEXITED(status))
		r.exit_code = WEXITSTATUS(status);
	if (!r.timed_out && WIFSIGNALED(status))
		r.term_signal = WTERMSIG(status);
	return r;
}

/* ---- a child the test talks to ------------------------------------------ */

struct rovan_child::shared {
	// Guards output and eof, which the reader thread writes and the test's thread reads. The
	// condition variable is notified after each change to either.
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
	// sh_ and out_ are set before this because the thread uses them at once. It holds `this`, so
	// the object has to stay where it is until wait_exit() joins.
	sh_->thread = std::thread([this] { reader(); });
	return true;
}

void rovan_child::reader()
{
	char buf[4096];
	for (;;) {
		// The blocking read happens outside the lock; otherwise wait_output() and output() would
		// stall while the child is silent.
		ssize_t got = read(out_, buf, sizeof(buf));
		if (got < 0 && errno == EINTR)
			continue;
		std::lock_guard<std::mutex> g(sh_->lock);
		if (got <= 0) {
			// Waking the waiters at the end of output spares them the rest of their time-out.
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
	// A reaped process id may be reused by the system, so it is not waited for again; status_
	// keeps the result for wait_exit().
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
	// The end of output also stops the wait, so the text is searched once more to tell a match
	// from a child that ended without printing it.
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
	// running() reaps a child that has already ended, which keeps the signal from going to a
	// process that took over its id.
	if (running())
		kill(pid_, signum);
}

rovan_run_result rovan_child::wait_exit(int timeout_ms)
{
	rovan_run_result r;
	const double deadline = now_s() + timeout_ms / 1000.0;
	// With a time-out of 0, as the destructor passes, the loop does not sleep and a live child is
	// killed right below.
	while (running() && now_s() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	if (running()) {
		r.timed_out = true;
		kill(pid_, SIGKILL);
		waitpid(pid_, &status_, 0);
		reaped_ = true;
	}
	if (sh_ != nullptr) {
		// The join comes before the unlocked read of output, the delete and the close, since the
		// reader uses all three until it sees the end.
		sh_->thread.join();
		r.output = sh_->output;
		delete sh_;
		sh_ = nullptr;
		close(out_);
		out_ = -1;
	}
	// status_ outlives the first call, so a second one still gives the exit code of a child that
	// exited, but with empty output.
	if (!r.timed_out && WIFEXITED(status_))
		r.exit_code = WEXITSTATUS(status_);
	return r;
}

rovan_child::~rovan_child()
{
	// Does nothing more after an earlier wait_exit(), as reaped_ is set and sh_ is null by then.
	if (pid_ > 0)
		wait_exit(0);
}
