/* Number token: decimal (optionally negative), 0x hexadecimal, 0b binary or
 * 0-prefixed octal, checked against the bounds of its type. */
#ifndef CMDLINE_PARSE_NUM_H
#define CMDLINE_PARSE_NUM_H

#include "cmdline_parse.h"

#ifdef __cplusplus
extern "C" {
#endif

enum cmdline_numtype {
	CMDLINE_UINT8 = 0,
	CMDLINE_UINT16 = 1,
	CMDLINE_UINT32 = 2,
	CMDLINE_UINT64 = 3,
	CMDLINE_INT8 = 4,
	CMDLINE_INT16 = 5,
	CMDLINE_INT32 = 6,
	CMDLINE_INT64 = 7,
};

struct cmdline_token_num {
	struct cmdline_token_hdr hdr;
	enum cmdline_numtype type;
};

extern struct cmdline_token_ops cmdline_token_num_ops;

int cmdline_parse_num(struct cmdline_token_hdr *tk, const char *buf, void *res,
		      unsigned int ressize);
int cmdline_get_help_num(struct cmdline_token_hdr *tk, char *dstbuf, unsigned int size);

#ifdef __cplusplus
}
#endif

#endif
