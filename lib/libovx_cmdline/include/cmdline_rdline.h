/* Line editor: cursor movement, kill and yank, history and completion over a
 * VT100 terminal reached only through the write_char callback.
 *
 * The line is split at the cursor: `left` holds the text before it, `right`
 * the text after it. left_buf has two spare bytes so that the whole line can
 * be handed out followed by "\n" and a terminator.
 */
#ifndef CMDLINE_RDLINE_H
#define CMDLINE_RDLINE_H

#include <stdint.h>

#include "cmdline_cirbuf.h"
#include "cmdline_vt100.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RDLINE_BUF_SIZE 512
#define RDLINE_PROMPT_SIZE 32
#define RDLINE_VT100_BUF_SIZE 8
#define RDLINE_HISTORY_BUF_SIZE 8192
/* Size of the buffer a completion callback writes into. */
#define RDLINE_COMPLETE_BUF_SIZE 8192

enum rdline_status {
	RDLINE_INIT = 0,    /* stopped */
	RDLINE_RUNNING = 1,
	RDLINE_EXITED = 2,
};

/* Results of rdline_char_in. */
#define RDLINE_RES_SUCCESS 0
#define RDLINE_RES_VALIDATED 1
#define RDLINE_RES_COMPLETE 2
#define RDLINE_RES_NOT_RUNNING -1
#define RDLINE_RES_EOF -2
#define RDLINE_RES_EXITED -3

struct rdline;

typedef int(rdline_write_char_t)(struct rdline *rdl, char c);
typedef void(rdline_validate_t)(struct rdline *rdl, const char *buf, unsigned int size);
/* Returns 0 (nothing), 1 (one choice written to dstbuf; call again for the
 * next) or 2 (characters to append written to dstbuf). */
typedef int(rdline_complete_t)(struct rdline *rdl, const char *buf, char *dstbuf,
			       unsigned int dstsize, int *state);

struct rdline {
	enum rdline_status status;
	struct cirbuf left;
	struct cirbuf right;
	char left_buf[RDLINE_BUF_SIZE + 2];
	char right_buf[RDLINE_BUF_SIZE];
	char prompt[RDLINE_PROMPT_SIZE];
	unsigned int prompt_size;
	char kill_buf[RDLINE_BUF_SIZE];
	unsigned int kill_size;
	/* entries separated by zero bytes, newest last */
	struct cirbuf history;
	char history_buf[RDLINE_HISTORY_BUF_SIZE];
	int history_cur_line; /* -1 when not browsing */
	rdline_write_char_t *write_char;
	rdline_validate_t *validate;
	rdline_complete_t *complete;
	struct cmdline_vt100 vt100;
	void *opaque;
};

int rdline_init(struct rdline *rdl, rdline_write_char_t *write_char,
		rdline_validate_t *validate, rdline_complete_t *complete);
void rdline_newline(struct rdline *rdl, const char *prompt);
void rdline_reset(struct rdline *rdl);
void rdline_stop(struct rdline *rdl);
void rdline_restart(struct rdline *rdl);
void rdline_quit(struct rdline *rdl);
void rdline_redisplay(struct rdline *rdl);
int rdline_char_in(struct rdline *rdl, char c);
/* The whole line followed by "\n" and a terminator (in left_buf). */
const char *rdline_get_buffer(struct rdline *rdl);
int rdline_add_history(struct rdline *rdl, const char *buf);
void rdline_clear_history(struct rdline *rdl);
/* Entry `i` counted from the newest (0); null when absent. */
char *rdline_get_history_item(struct rdline *rdl, unsigned int i);

#ifdef __cplusplus
}
#endif

#endif
