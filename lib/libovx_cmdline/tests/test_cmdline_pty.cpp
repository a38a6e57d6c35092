// A real terminal session: the standard-input front end in a pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ovx_test_wait.h"

using namespace std::chrono_literals;

#ifndef CMDLINE_PTY_DEMO
#error "CMDLINE_PTY_DEMO must name the demo program"
#endif

namespace {

using clock_type = std::chrono::steady_clock;
/* Generous: the cross-build runs the demo under an emulator. */
constexpr auto read_bound = std::chrono::seconds(20);

struct Session : ::testing::Test {
	int master = -1;
	pid_t child = -1;
	std::string seen; /* everything the terminal showed so far */
	size_t mark = 0;  /* where the next expectation starts looking */

	void SetUp() override
	{
		std::vector<std::string> argv;
		if (const char *emu = std::getenv("OVX_TEST_EMULATOR")) {
			std::istringstream words(emu);
			for (std::string w; words >> w;)
				argv.push_back(w);
		}
		argv.push_back(CMDLINE_PTY_DEMO);
		std::vector<char *> args;
		for (auto &a : argv)
			args.push_back(a.data());
		args.push_back(nullptr);

		child = forkpty(&master, nullptr, nullptr, nullptr);
		ASSERT_GE(child, 0) << std::strerror(errno);
		if (child == 0) {
			execvp(args[0], args.data());
			_exit(127);
		}
	}

	void TearDown() override
	{
		if (child > 0 && waitpid(child, nullptr, WNOHANG) == 0) {
			kill(child, SIGKILL);
			waitpid(child, nullptr, 0);
		}
		if (master >= 0)
			close(master);
	}

	void send(const std::string &keys)
	{
		ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
	}

	/* Reads until `text` appears after the mark; every wait is bounded. */
	bool expect(const std::string &text)
	{
		auto deadline = clock_type::now() + read_bound;
		for (;;) {
			size_t at = seen.find(text, mark);
			if (at != std::string::npos) {
				mark = at + text.size();
				return true;
			}
			auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
				deadline - clock_type::now());
			if (left.count() <= 0)
				return false;
			pollfd pfd = {master, POLLIN, 0};
			int n = poll(&pfd, 1, static_cast<int>(left.count()));
			if (n < 0 && errno == EINTR)
				continue;
			if (n <= 0)
				return false;
			char buf[256];
			ssize_t r = read(master, buf, sizeof(buf));
			if (r <= 0)
				return false; /* the child closed the terminal */
			seen.append(buf, static_cast<size_t>(r));
		}
	}

	/* The slave side's settings, read through the master. */
	tcflag_t lflag()
	{
		termios t;
		EXPECT_EQ(tcgetattr(master, &t), 0);
		return t.c_lflag;
	}
};

TEST_F(Session, CompletionHistoryAndCtrlD)
{
	ASSERT_TRUE(expect("demo> ")) << seen;
	/* Raw mode: no echo, no line buffering, no signal characters. */
	EXPECT_EQ(lflag() & (ICANON | ECHO | ISIG), 0u);

	send("hel\t");
	ASSERT_TRUE(expect("hello ")) << seen;
	send("bob\r");
	ASSERT_TRUE(expect("hello, bob\r\n")) << seen;
	ASSERT_TRUE(expect("demo> ")) << seen;

	/* ctrl-C drops the line instead of killing the program. */
	send("junk\003");
	ASSERT_TRUE(expect("junk")) << seen;
	ASSERT_TRUE(expect("demo> ")) << seen;

	/* Up brings the last command back; return runs it again. */
	send("\033[A");
	ASSERT_TRUE(expect("\033M\033Edemo> hello bob")) << seen;
	send("\r");
	ASSERT_TRUE(expect("hello, bob\r\n")) << seen;
	ASSERT_TRUE(expect("demo> ")) << seen;

	send("\004");
	ASSERT_TRUE(expect("terminal restored")) << seen;
	int status = -1;
	pid_t done = 0;
	ovx_test::wait_for([&] { return (done = waitpid(child, &status, WNOHANG)) != 0; }, read_bound);
	ASSERT_EQ(done, child) << "the demo did not exit after ctrl-D";
	child = -1;
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
