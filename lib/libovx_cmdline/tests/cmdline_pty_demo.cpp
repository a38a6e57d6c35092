// A small interactive program on the standard-input front end, driven by the
// pseudo-terminal test: "hello <name>" greets, "quit" or ctrl-D leaves.
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#include "cmdline_frontend.h"
#include "cmdline_parse_string.h"

namespace {

// The tokens below give the offsets of these fields, which is where cmdline_parse_string places
// the matched text.
struct hello_result {
	cmdline_fixed_string_t cmd;
	cmdline_fixed_string_t name;
};

void hello_cb(void *r, cmdline *cl, void *)
{
	cmdline_printf(cl, "hello, %s\n", static_cast<hello_result *>(r)->name);
}

void quit_cb(void *, cmdline *cl, void *)
{
	cmdline_quit(cl);
}

cmdline_token_string tok_hello = {{&cmdline_token_string_ops, offsetof(hello_result, cmd)}, "hello"};
// The null string accepts any single token as the name.
cmdline_token_string tok_name = {{&cmdline_token_string_ops, offsetof(hello_result, name)}, nullptr};
// The token and command arrays both end with a null pointer.
cmdline_token_hdr *hello_tokens[] = {&tok_hello.hdr, &tok_name.hdr, nullptr};
cmdline_parse_inst inst_hello = {hello_cb, nullptr, "Greet someone", hello_tokens};

cmdline_token_string tok_quit = {{&cmdline_token_string_ops, 0}, "quit"};
cmdline_token_hdr *quit_tokens[] = {&tok_quit.hdr, nullptr};
cmdline_parse_inst inst_quit = {quit_cb, nullptr, "Leave", quit_tokens};

cmdline_parse_ctx_t demo_ctx[] = {&inst_hello, &inst_quit, nullptr};

constexpr tcflag_t mode_bits = ICANON | ECHO | ISIG;

} // namespace

int main()
{
	// Read before the front end exists, so that it records the terminal's own settings for the
	// comparison at the end.
	termios before;
	if (tcgetattr(STDIN_FILENO, &before) != 0) {
		std::printf("standard input is not a terminal\n");
		return 2;
	}
	cmdline *cl = cmdline_stdin_new(demo_ctx, "demo> ");
	if (cl == nullptr)
		return 3;
	cmdline_interact(cl);
	// Needs cl, so it has to come before cmdline_free.
	cmdline_stdin_exit(cl);
	cmdline_free(cl);

	termios after;
	bool restored = tcgetattr(STDIN_FILENO, &after) == 0 &&
			(after.c_lflag & mode_bits) == (before.c_lflag & mode_bits);
	std::printf("\nterminal %s\n", restored ? "restored" : "NOT restored");
	// The exit code tells the outcomes apart: 0 restored, 1 not restored, 2 no terminal on
	// standard input, 3 no command line created.
	return restored ? 0 : 1;
}
