/* IP address token: IPv4 or IPv6, optionally a network with a prefix length. */
#ifndef CMDLINE_PARSE_IPADDR_H
#define CMDLINE_PARSE_IPADDR_H

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include "cmdline_parse.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CMDLINE_IPADDR_V4 0x01
#define CMDLINE_IPADDR_V6 0x02
#define CMDLINE_IPADDR_NETWORK 0x04

struct cmdline_ipaddr {
	uint8_t family; /* AF_INET (2) or AF_INET6 (10) */
	union {
		struct in_addr ipv4;
		struct in6_addr ipv6;
	} addr; /* network order */
	unsigned int prefixlen; /* 0 without a prefix */
};
typedef struct cmdline_ipaddr cmdline_ipaddr_t;

#ifdef __cplusplus
static_assert(offsetof(cmdline_ipaddr, addr) == 4, "cmdline_ipaddr layout");
static_assert(offsetof(cmdline_ipaddr, prefixlen) == 20, "cmdline_ipaddr layout");
static_assert(sizeof(cmdline_ipaddr) == 24, "cmdline_ipaddr layout");
#endif

struct cmdline_token_ipaddr {
	struct cmdline_token_hdr hdr;
	uint8_t flags; /* CMDLINE_IPADDR_ bits */
};

extern struct cmdline_token_ops cmdline_token_ipaddr_ops;

int cmdline_parse_ipaddr(struct cmdline_token_hdr *tk, const char *buf, void *res,
			 unsigned int ressize);
int cmdline_get_help_ipaddr(struct cmdline_token_hdr *tk, char *dstbuf, unsigned int size);

#ifdef __cplusplus
}
#endif

#endif
