/* Port-list token: "all", or ports and ranges such as "3,4-6,8-19,20", each
 * below 32. */
#ifndef CMDLINE_PARSE_PORTLIST_H
#define CMDLINE_PARSE_PORTLIST_H

#include <stdint.h>

#include "cmdline_parse.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PORTLIST_TOKEN_SIZE 128

struct cmdline_portlist {
	uint32_t map; /* bit n = port n */
};
typedef struct cmdline_portlist cmdline_portlist_t;

struct cmdline_token_portlist {
	struct cmdline_token_hdr hdr;
};

extern struct cmdline_token_ops cmdline_token_portlist_ops;

int cmdline_parse_portlist(struct cmdline_token_hdr *tk, const char *buf, void *res,
			   unsigned int ressize);
int cmdline_get_help_portlist(struct cmdline_token_hdr *tk, char *dstbuf, unsigned int size);

#ifdef __cplusplus
}
#endif

#endif
