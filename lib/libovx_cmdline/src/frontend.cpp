#include "cmdline_frontend.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern "C" {

cmdline *cmdline_stdin_new(cmdline_parse_ctx_t *ctx, const char *prompt)
{
	if (ctx == nullptr || prompt == nullptr)
		return nullptr;

	termios oldterm;
	bool is_tty = tcgetattr(STDIN_FILENO, &oldterm) == 0;
	if (is_tty) {
		termios term = oldterm;
		term.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
		tcsetattr(STDIN_FILENO, TCSANOW, &term);
	} else {
		std::memset(&oldterm, 0, sizeof(oldterm));
	}
	setbuf(stdin, nullptr);

	cmdline *cl = cmdline_new(ctx, prompt, STDIN_FILENO, STDOUT_FILENO);
	if (cl == nullptr) {
		/* Never leave the terminal raw behind a failure. */
		if (is_tty)
			tcsetattr(STDIN_FILENO, TCSANOW, &oldterm);
		return nullptr;
	}
	cl->oldterm = oldterm;
	return cl;
}

void cmdline_stdin_exit(cmdline *cl)
{
	if (cl == nullptr)
		return;
	tcsetattr(STDIN_FILENO, TCSANOW, &cl->oldterm);
}

cmdline *cmdline_file_new(cmdline_parse_ctx_t *ctx, const char *prompt, const char *path)
{
	if (ctx == nullptr || prompt == nullptr || path == nullptr)
		return nullptr;
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return nullptr;
	cmdline *cl = cmdline_new(ctx, prompt, fd, -1);
	if (cl == nullptr)
		close(fd);
	return cl;
}

} // extern "C"
