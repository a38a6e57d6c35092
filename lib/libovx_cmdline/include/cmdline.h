/* One interactive command line: a line editor between an input and an output
 * descriptor, handing each complete line to the instruction table. */
#ifndef CMDLINE_H
#define CMDLINE_H

#include <termios.h>

#include "cmdline_parse.h"
#include "cmdline_rdline.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cmdline {
	int s_in;  /* input descriptor */
	int s_out; /* output descriptor, -1 for none */
	cmdline_parse_ctx_t *ctx;
	struct rdline rdl; /* rdl.opaque points back to this record */
	char prompt[RDLINE_PROMPT_SIZE];
	struct termios oldterm; /* saved by the standard-input front end */
};

struct cmdline *cmdline_new(cmdline_parse_ctx_t *ctx, const char *prompt, int s_in, int s_out);
void cmdline_free(struct cmdline *cl);
void cmdline_set_prompt(struct cmdline *cl, const char *prompt);
int cmdline_printf(const struct cmdline *cl, const char *fmt, ...)
	__attribute__((format(printf, 2, 3)));
int cmdline_in(struct cmdline *cl, const char *buf, int size);
int cmdline_poll(struct cmdline *cl);
void cmdline_interact(struct cmdline *cl);
void cmdline_quit(struct cmdline *cl);

/* The editor callbacks of a command line. */
int cmdline_write_char(struct rdline *rdl, char c);
void cmdline_valid_buffer(struct rdline *rdl, const char *buf, unsigned int size);
int cmdline_complete_buffer(struct rdline *rdl, const char *buf, char *dstbuf,
			    unsigned int dstsize, int *state);

#ifdef __cplusplus
}
#endif

#endif
