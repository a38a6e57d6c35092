/* Instruction tables of typed tokens: matching a line, completion and help.
 *
 * An instruction is a null-terminated array of tokens and a callback. Each
 * token starts with a cmdline_token_hdr that names its type (ops) and where in
 * the result record (CMDLINE_PARSE_RESULT_BUFSIZE bytes) its value goes.
 */
#ifndef CMDLINE_PARSE_H
#define CMDLINE_PARSE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CMDLINE_PARSE_RESULT_BUFSIZE 8192
/* Buffers used to list completion choices and help texts. */
#define CMDLINE_BUFFER_SIZE 64
/* A partial word is examined up to this many characters. */
#define CMDLINE_PARTIAL_WORD_MAX 512

/* Results of cmdline_parse. */
#define CMDLINE_PARSE_SUCCESS 0
#define CMDLINE_PARSE_AMBIGUOUS -1
#define CMDLINE_PARSE_NOMATCH -2
#define CMDLINE_PARSE_BAD_ARGS -3

/* Results of cmdline_complete. */
#define CMDLINE_PARSE_COMPLETE_FINISHED 0
#define CMDLINE_PARSE_COMPLETE_AGAIN 1
#define CMDLINE_PARSE_COMPLETED_BUFFER 2

struct cmdline;
struct cmdline_token_ops;

struct cmdline_token_hdr {
	struct cmdline_token_ops *ops;
	uint32_t offset; /* where the value goes in the result record */
};
typedef struct cmdline_token_hdr cmdline_parse_token_hdr_t;

struct cmdline_token_ops {
	/* Characters consumed, or -1; writes the value when res is not null. */
	int (*parse)(struct cmdline_token_hdr *tk, const char *buf, void *res, unsigned int ressize);
	/* Number of completion choices (may be null). */
	int (*complete_get_nb)(struct cmdline_token_hdr *tk);
	/* Writes choice idx: 0, or -1 (may be null). */
	int (*complete_get_elt)(struct cmdline_token_hdr *tk, int idx, char *dstbuf,
				unsigned int size);
	/* Writes a short description: 0, or -1. */
	int (*get_help)(struct cmdline_token_hdr *tk, char *dstbuf, unsigned int size);
};

/* One command. With tokens null or tokens[0] null and f set, the tokens are
 * generated: for token i, f(&token, NULL, &tokens[i]) stores the token to use
 * in `token` (null ends the instruction). */
struct cmdline_parse_inst {
	void (*f)(void *parsed_result, struct cmdline *cl, void *data);
	void *data;
	const char *help_str;
	struct cmdline_token_hdr **tokens;
};
typedef struct cmdline_parse_inst cmdline_parse_inst_t;

/* Null-terminated array of instructions, in priority order. */
typedef struct cmdline_parse_inst *cmdline_parse_ctx_t;

int cmdline_isendoftoken(char c);
int cmdline_isendofcommand(char c);

/* Parses one line of buf: the line's length with its line-end characters when
 * a command ran or the line was empty; 0 when buf holds no complete line;
 * CMDLINE_PARSE_AMBIGUOUS, _NOMATCH or _BAD_ARGS otherwise. */
int cmdline_parse(struct cmdline *cl, const char *buf);

/* Completion and help for the text typed so far. *state starts at 0 (tab) or
 * -1 (help); the call returns 2 with characters to append, 1 with one choice
 * (call again with the same state for the next), or 0 when done. */
int cmdline_complete(struct cmdline *cl, const char *buf, int *state, char *dst,
		     unsigned int size);

#ifdef __cplusplus
}
#endif

#endif
