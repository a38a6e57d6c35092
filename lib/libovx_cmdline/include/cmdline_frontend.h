/* Command lines on standard input (raw terminal) and on a file. */
#ifndef CMDLINE_FRONTEND_H
#define CMDLINE_FRONTEND_H

#include "cmdline.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Switches the terminal of standard input to raw mode (no echo, no canonical
 * mode, no signal characters) and opens a command line on descriptors 0 and 1.
 * cmdline_stdin_exit restores the settings; cmdline_free releases the record. */
struct cmdline *cmdline_stdin_new(cmdline_parse_ctx_t *ctx, const char *prompt);
void cmdline_stdin_exit(struct cmdline *cl);

/* A command line reading commands from a file, without output. */
struct cmdline *cmdline_file_new(cmdline_parse_ctx_t *ctx, const char *prompt, const char *path);

#ifdef __cplusplus
}
#endif

#endif
