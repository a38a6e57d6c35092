#include "cmdline.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

cmdline *owner(rdline *rdl)
{
	return static_cast<cmdline *>(rdl->opaque);
}

/* A validated line goes into the history unless it repeats the newest entry
 * or is empty. */
void remember_line(cmdline *cl)
{
	const char *line = rdline_get_buffer(&cl->rdl);
	const char *newest = rdline_get_history_item(&cl->rdl, 0);
	bool same = false;
	if (newest != nullptr) {
		size_t n = strnlen(newest, RDLINE_BUF_SIZE);
		same = std::memcmp(line, newest, n) == 0 && line[n] == '\n';
	}
	if (!same && strnlen(line, RDLINE_BUF_SIZE) > 1)
		rdline_add_history(&cl->rdl, line);
}

} // namespace

extern "C" {

int cmdline_write_char(rdline *rdl, char c)
{
	if (rdl == nullptr)
		return -1;
	cmdline *cl = owner(rdl);
	if (cl == nullptr || cl->s_out < 0)
		return -1;
	ssize_t r;
	do
		r = write(cl->s_out, &c, 1);
	while (r < 0 && errno == EINTR);
	return r < 0 ? -1 : static_cast<int>(r);
}

void cmdline_valid_buffer(rdline *rdl, const char *buf, unsigned int size)
{
	(void)size;
	cmdline *cl = owner(rdl);
	int ret = cmdline_parse(cl, buf);
	if (ret == CMDLINE_PARSE_AMBIGUOUS)
		cmdline_printf(cl, "Ambiguous command\n");
	else if (ret == CMDLINE_PARSE_NOMATCH)
		cmdline_printf(cl, "Command not found\n");
	else if (ret == CMDLINE_PARSE_BAD_ARGS)
		cmdline_printf(cl, "Bad arguments\n");
}

int cmdline_complete_buffer(rdline *rdl, const char *buf, char *dstbuf, unsigned int dstsize,
			    int *state)
{
	return cmdline_complete(owner(rdl), buf, state, dstbuf, dstsize);
}

cmdline *cmdline_new(cmdline_parse_ctx_t *ctx, const char *prompt, int s_in, int s_out)
{
	if (ctx == nullptr || prompt == nullptr)
		return nullptr;
	auto *cl = static_cast<cmdline *>(std::calloc(1, sizeof(cmdline)));
	if (cl == nullptr)
		return nullptr;
	cl->s_in = s_in;
	cl->s_out = s_out;
	cl->ctx = ctx;
	if (rdline_init(&cl->rdl, cmdline_write_char, cmdline_valid_buffer,
			cmdline_complete_buffer) != 0) {
		std::free(cl);
		return nullptr;
	}
	cl->rdl.opaque = cl;
	cmdline_set_prompt(cl, prompt);
	rdline_newline(&cl->rdl, cl->prompt);
	return cl;
}

void cmdline_set_prompt(cmdline *cl, const char *prompt)
{
	if (cl == nullptr || prompt == nullptr)
		return;
	std::snprintf(cl->prompt, sizeof(cl->prompt), "%s", prompt);
}

int cmdline_printf(const cmdline *cl, const char *fmt, ...)
{
	if (cl == nullptr || fmt == nullptr)
		return -EINVAL;
	if (cl->s_out < 0)
		return 0;
	va_list ap;
	va_start(ap, fmt);
	int ret = vdprintf(cl->s_out, fmt, ap);
	va_end(ap);
	return ret;
}

int cmdline_in(cmdline *cl, const char *buf, int size)
{
	if (cl == nullptr || buf == nullptr)
		return -1;
	int i;
	for (i = 0; i < size; i++) {
		int ret = rdline_char_in(&cl->rdl, buf[i]);
		if (ret == RDLINE_RES_VALIDATED) {
			remember_line(cl);
			rdline_newline(&cl->rdl, cl->prompt);
		} else if (ret == RDLINE_RES_EOF || ret == RDLINE_RES_EXITED) {
			return -1;
		}
	}
	return i;
}

int cmdline_poll(cmdline *cl)
{
	if (cl == nullptr)
		return -EINVAL;
	if (cl->rdl.status == RDLINE_EXITED)
		return RDLINE_EXITED;

	pollfd pfd = {cl->s_in, POLLIN, 0};
	int n = poll(&pfd, 1, 0);
	if (n < 0)
		return -errno;
	if (n > 0) {
		char c;
		ssize_t r = read(cl->s_in, &c, 1);
		if (r < 0)
			return -errno;
		/* End of input: nothing was read, and nothing ever will be. */
		if (r == 0)
			return -1;
		int ret = cmdline_in(cl, &c, 1);
		if (ret < 0 && cl->rdl.status != RDLINE_EXITED)
			return ret;
	}
	return static_cast<int>(cl->rdl.status);
}

void cmdline_interact(cmdline *cl)
{
	if (cl == nullptr)
		return;
	for (;;) {
		char c;
		ssize_t r = read(cl->s_in, &c, 1);
		if (r < 0 && errno == EINTR)
			continue;
		if (r <= 0)
			return;
		if (cmdline_in(cl, &c, 1) < 0)
			return;
	}
}

void cmdline_quit(cmdline *cl)
{
	if (cl != nullptr)
		rdline_quit(&cl->rdl);
}

void cmdline_free(cmdline *cl)
{
	if (cl == nullptr)
		return;
	if (cl->s_in > 2)
		close(cl->s_in);
	if (cl->s_out != cl->s_in && cl->s_out > 2)
		close(cl->s_out);
	std::free(cl);
}

} // extern "C"
