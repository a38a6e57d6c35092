// The VT100 decoder and line editor on arbitrary key bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cmdline.h"
#include "cmdline_parse_num.h"
#include "cmdline_parse_string.h"

namespace {

void quit_cb(void *, cmdline *cl, void *)
{
	cmdline_quit(cl);
}
void nop_cb(void *, cmdline *, void *) {}

cmdline_token_string t_show = {{&cmdline_token_string_ops, 0}, "show#shutdown#set"};
cmdline_token_string t_what = {{&cmdline_token_string_ops, 128}, "version#verbose#status"};
cmdline_token_num t_num = {{&cmdline_token_num_ops, 256}, CMDLINE_UINT16};
cmdline_token_hdr *k_show[] = {&t_show.hdr, &t_what.hdr, &t_num.hdr, nullptr};
cmdline_parse_inst i_show = {nop_cb, nullptr, "show", k_show};
cmdline_token_string t_quit = {{&cmdline_token_string_ops, 0}, "quit"};
cmdline_token_hdr *k_quit[] = {&t_quit.hdr, nullptr};
cmdline_parse_inst i_quit = {quit_cb, nullptr, nullptr, k_quit};
cmdline_parse_ctx_t ctx[] = {&i_show, &i_quit, nullptr};

cmdline *g_cl;
size_t g_written;
int g_stdout_pipe = -1;

int count_char(rdline *rdl, char)
{
	if (rdl != &g_cl->rdl)
		std::abort();
	g_written++;
	return 1;
}

void check(rdline *rdl)
{
	if (rdl->left.len + rdl->right.len > RDLINE_BUF_SIZE || rdl->left.len > rdl->left.maxlen ||
	    rdl->right.len > rdl->right.maxlen || rdl->kill_size > RDLINE_BUF_SIZE ||
	    rdl->history.len > RDLINE_HISTORY_BUF_SIZE || rdl->vt100.bufpos > CMDLINE_VT100_BUF_SIZE ||
	    rdl->status > RDLINE_EXITED || rdl->prompt_size >= RDLINE_PROMPT_SIZE)
		std::abort();
	if (rdl->left.len > 0 && rdl->left.start >= rdl->left.maxlen)
		std::abort();
	if (rdl->history.len > 0 && rdl->history_buf[(rdl->history.end)] != '\0')
		std::abort(); /* every entry is terminated */
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	/* Standard output goes to a pipe that must stay empty: the editor's
	 * output may only go through its write callback. */
	int p[2];
	if (pipe(p) != 0)
		std::abort();
	fcntl(p[0], F_SETFL, O_NONBLOCK);
	dup2(p[1], STDOUT_FILENO);
	g_stdout_pipe = p[0];
	g_cl = cmdline_new(ctx, "fz> ", -1, -1);
	if (g_cl == nullptr)
		std::abort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	rdline *rdl = &g_cl->rdl;
	rdline_init(rdl, count_char, cmdline_valid_buffer, cmdline_complete_buffer);
	rdl->opaque = g_cl;
	rdline_newline(rdl, g_cl->prompt);

	for (size_t i = 0; i < size; i++) {
		g_written = 0;
		char c = static_cast<char>(data[i]);
		int r = cmdline_in(g_cl, &c, 1);
		if (r != 1 && r != -1)
			std::abort();
		check(rdl);
		/* A redisplay prints at most the prompt, the line and a few
		 * sequences; a completion listing at most its choices. */
		if (g_written > 64 * 1024)
			std::abort();
		if (r < 0)
			rdline_newline(rdl, g_cl->prompt); /* ended or quit: start again */
	}
	const char *line = rdline_get_buffer(rdl);
	if (std::strlen(line) != rdl->left.len + rdl->right.len + 1)
		std::abort();
	for (unsigned int i = 0; rdline_get_history_item(rdl, i) != nullptr; i++)
		if (std::strlen(rdline_get_history_item(rdl, i)) > RDLINE_BUF_SIZE)
			std::abort();

	char leak;
	if (read(g_stdout_pipe, &leak, 1) == 1)
		std::abort();
	return 0;
}
