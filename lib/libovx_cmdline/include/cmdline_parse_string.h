/* String token: one word, the rest of the line, or one of '#'-separated
 * alternatives. */
#ifndef CMDLINE_PARSE_STRING_H
#define CMDLINE_PARSE_STRING_H

#include "cmdline_parse.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result size of a word or an alternative, and of a rest-of-line token. */
#define STR_TOKEN_SIZE 128
#define STR_MULTI_TOKEN_SIZE 4096

typedef char cmdline_fixed_string_t[STR_TOKEN_SIZE];
typedef char cmdline_multi_string_t[STR_MULTI_TOKEN_SIZE];

struct cmdline_token_string {
	struct cmdline_token_hdr hdr;
	/* null: any one word; "": the rest of the line; else "a#b#c" */
	const char *str;
};

extern struct cmdline_token_ops cmdline_token_string_ops;

int cmdline_parse_string(struct cmdline_token_hdr *tk, const char *buf, void *res,
			 unsigned int ressize);
int cmdline_complete_get_nb_string(struct cmdline_token_hdr *tk);
int cmdline_complete_get_elt_string(struct cmdline_token_hdr *tk, int idx, char *dstbuf,
				    unsigned int size);
int cmdline_get_help_string(struct cmdline_token_hdr *tk, char *dstbuf, unsigned int size);

#ifdef __cplusplus
}
#endif

#endif
