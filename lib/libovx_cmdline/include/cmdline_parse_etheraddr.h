/* Ethernet address token: "xx:xx:xx:xx:xx:xx" (17 characters) or
 * "xxxx:xxxx:xxxx" (14 characters), hexadecimal. Also used on its own to read
 * addresses from option text. */
#ifndef CMDLINE_PARSE_ETHERADDR_H
#define CMDLINE_PARSE_ETHERADDR_H

#include "cmdline_parse.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Length of the two accepted forms. */
#define ETHER_ADDRSTRLENLONG 17
#define ETHER_ADDRSTRLENSHORT 14

struct cmdline_token_etheraddr {
	struct cmdline_token_hdr hdr;
};

extern struct cmdline_token_ops cmdline_token_etheraddr_ops;

/* Writes the 6 bytes of an ovx_ether_addr into res (when not null); returns
 * the token's length, or -1. */
int cmdline_parse_etheraddr(struct cmdline_token_hdr *tk, const char *buf, void *res,
			    unsigned int ressize);
int cmdline_get_help_etheraddr(struct cmdline_token_hdr *tk, char *dstbuf, unsigned int size);

#ifdef __cplusplus
}
#endif

#endif
