/*
 * Turns a command-line token into an IPv4 or IPv6 address, plus a prefix length when the token's
 * flags ask for a network. The parser measures the token, copies it to a local buffer so that it
 * can cut the text at the slash, and lets inet_pton decide which permitted family fits. It returns
 * the number of characters used, or -1, and writes the result only on success.
 */
#include "cmdline_parse_ipaddr.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t max_token_len = 50; /* the token must be shorter */

uint8_t token_flags(cmdline_token_hdr *tk)
{
	return reinterpret_cast<cmdline_token_ipaddr *>(tk)->flags;
}

/* Decimal 0 to 128, digits only. */
bool parse_prefix(const char *s, unsigned int *out)
{
	if (*s == '\0')
		return false;
	unsigned int v = 0;
	for (; *s != '\0'; s++) {
		if (*s < '0' || *s > '9')
			return false;
		// v is at most 128 here, so the new value is at most 1289 and cannot wrap. Leading zeros
		// pass: "008" gives 8.
		v = v * 10 + static_cast<unsigned int>(*s - '0');
		if (v > 128)
			return false;
	}
	*out = v;
	return true;
}

} // namespace

extern "C" {

struct cmdline_token_ops cmdline_token_ipaddr_ops = {
	cmdline_parse_ipaddr,
	nullptr,
	nullptr,
	cmdline_get_help_ipaddr,
};

int cmdline_parse_ipaddr(cmdline_token_hdr *tk, const char *buf, void *res, unsigned int ressize)
{
	if (tk == nullptr || buf == nullptr)
		return -1;
	if (res != nullptr && ressize < sizeof(cmdline_ipaddr))
		return -1;
	const uint8_t flags = token_flags(tk);

	size_t len = 0;
	while (!cmdline_isendoftoken(buf[len]))
		if (++len >= max_token_len)
			return -1;
	if (len == 0)
		return -1;

	char text[max_token_len];
	std::memcpy(text, buf, len);
	text[len] = '\0';

	unsigned int prefixlen = 0;
	if (flags & CMDLINE_IPADDR_NETWORK) {
		char *slash = std::strrchr(text, '/');
		if (slash == nullptr || !parse_prefix(slash + 1, &prefixlen))
			return -1;
		*slash = '\0';
	}

	cmdline_ipaddr ip;
	// inet_pton writes only the address itself, while the whole struct is copied to res, so the
	// remaining bytes must be zeroed first.
	std::memset(&ip, 0, sizeof(ip));
	if ((flags & CMDLINE_IPADDR_V4) && inet_pton(AF_INET, text, &ip.addr.ipv4) == 1 &&
	    prefixlen <= 32) {
		ip.family = AF_INET;
	} else if ((flags & CMDLINE_IPADDR_V6) && inet_pton(AF_INET6, text, &ip.addr.ipv6) == 1) {
		ip.family = AF_INET6;
	} else {
		return -1;
	}
	ip.prefixlen = prefixlen;
	if (res != nullptr)
		std::memcpy(res, &ip, sizeof(ip));
	return static_cast<int>(len);
}

int cmdline_get_help_ipaddr(cmdline_token_hdr *tk, char *dstbuf, unsigned int size)
{
	if (tk == nullptr || dstbuf == nullptr)
		return -1;
	const char *help;
	switch (token_flags(tk)) {
	case 1: help = "IPv4"; break;
	case 2: help = "IPv6"; break;
	case 3: help = "IPv4/IPv6"; break;
	case 5: help = "IPv4 network"; break;
	case 6: help = "IPv6 network"; break;
	case 7: help = "IPv4/IPv6 network"; break;
	default: help = "IPaddr (bad flags)"; break;
	}
	std::snprintf(dstbuf, size, "%s", help);
	return 0;
}

} // extern "C"
