#include "cmdline_parse_etheraddr.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned int ether_addr_len = 6;

int hex_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

/* Splits s[0..len) at ':' into at most `max` hexadecimal fields. */
int split_fields(const char *s, size_t len, uint32_t *fields, int max)
{
	int n = 0;
	size_t i = 0;
	for (;;) {
		if (n == max)
			return -1;
		uint32_t v = 0;
		size_t digits = 0;
		for (; i < len && s[i] != ':'; i++, digits++) {
			int d = hex_value(s[i]);
			if (d < 0)
				return -1;
			v = v * 16 + static_cast<uint32_t>(d);
			if (v > 0xFFFF)
				return -1; /* no field may exceed 16 bits */
		}
		if (digits == 0)
			return -1;
		fields[n++] = v;
		if (i == len)
			return n;
		i++; /* the ':' */
	}
}

} // namespace

extern "C" {

struct cmdline_token_ops cmdline_token_etheraddr_ops = {
	cmdline_parse_etheraddr,
	nullptr,
	nullptr,
	cmdline_get_help_etheraddr,
};

int cmdline_parse_etheraddr(cmdline_token_hdr *tk, const char *buf, void *res,
			    unsigned int ressize)
{
	(void)tk;
	if (buf == nullptr)
		return -1;
	if (res != nullptr && ressize < ether_addr_len)
		return -1;

	size_t len = 0;
	while (!cmdline_isendoftoken(buf[len]) && len <= ETHER_ADDRSTRLENLONG)
		len++;
	if (len != ETHER_ADDRSTRLENLONG && len != ETHER_ADDRSTRLENSHORT)
		return -1;

	uint32_t fields[ether_addr_len];
	uint8_t addr[ether_addr_len];
	int n = split_fields(buf, len, fields, ether_addr_len);
	if (n == 6) {
		for (int i = 0; i < 6; i++) {
			if (fields[i] > 0xFF)
				return -1;
			addr[i] = static_cast<uint8_t>(fields[i]);
		}
	} else if (n == 3) {
		for (int i = 0; i < 3; i++) {
			addr[2 * i] = static_cast<uint8_t>(fields[i] >> 8);
			addr[2 * i + 1] = static_cast<uint8_t>(fields[i]);
		}
	} else {
		return -1;
	}
	if (res != nullptr)
		std::memcpy(res, addr, sizeof(addr));
	return static_cast<int>(len);
}

int cmdline_get_help_etheraddr(cmdline_token_hdr *tk, char *dstbuf, unsigned int size)
{
	(void)tk;
	if (dstbuf == nullptr)
		return -1;
	std::snprintf(dstbuf, size, "Ethernet address");
	return 0;
}

} // extern "C"
