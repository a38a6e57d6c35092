/*
 * Converts a port list such as "3,4-6" into a 32-bit map with one bit per port, where that example
 * gives 0x78. The parser splits the token at its commas, and each piece is a single port or a
 * rising range whose bits are added to the map. Nothing reaches the result area until the whole
 * list has parsed.
 */
#include "cmdline_parse_portlist.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr unsigned int max_port = 31;

/* A decimal port below 32, at least one digit. */
bool parse_port(std::string_view s, unsigned int *out)
{
	if (s.empty())
		return false;
	unsigned int v = 0;
	for (char c : s) {
		if (c < '0' || c > '9')
			return false;
		v = v * 10 + static_cast<unsigned int>(c - '0');
		if (v > max_port)
			return false;
	}
	*out = v;
	return true;
}

bool parse_element(std::string_view e, uint32_t *map)
{
	size_t dash = e.find('-');
	unsigned int a, b;
	if (dash == std::string_view::npos) {
		if (!parse_port(e, &a))
			return false;
		b = a;
	} else if (!parse_port(e.substr(0, dash), &a) || !parse_port(e.substr(dash + 1), &b) ||
		   a > b) {
		return false;
	}
	// b is at most 31, which keeps the shift within the 32 bits. Overlapping or repeated ports
	// merely set the same bit again.
	for (unsigned int p = a; p <= b; p++)
		*map |= 1u << p;
	return true;
}

} // namespace

extern "C" {

struct cmdline_token_ops cmdline_token_portlist_ops = {
	cmdline_parse_portlist,
	nullptr,
	nullptr,
	cmdline_get_help_portlist,
};

int cmdline_parse_portlist(cmdline_token_hdr *tk, const char *buf, void *res,
			   unsigned int ressize)
{
	(void)tk;
	if (buf == nullptr)
		return -1;
	if (res != nullptr && ressize < sizeof(cmdline_portlist))
		return -1;

	size_t len = 0;
	while (!cmdline_isendoftoken(buf[len]))
		if (++len >= PORTLIST_TOKEN_SIZE)
			return -1;
	if (len == 0)
		return -1;

	std::string_view text(buf, len);
	uint32_t map = 0;
	if (text == "all") {
		map = 0xFFFFFFFFu;
	} else {
		for (;;) {
			size_t comma = text.find(',');
			if (!parse_element(text.substr(0, comma), &map))
				return -1;
			if (comma == std::string_view::npos)
				break;
			// After a trailing comma the text is empty, and the next round fails because a port
			// needs a digit.
			text.remove_prefix(comma + 1);
		}
	}
	if (res != nullptr) {
		cmdline_portlist pl{map};
		std::memcpy(res, &pl, sizeof(pl));
	}
	return static_cast<int>(len);
}

int cmdline_get_help_portlist(cmdline_token_hdr *tk, char *dstbuf, unsigned int size)
{
	(void)tk;
	if (dstbuf == nullptr)
		return -1;
	std::snprintf(dstbuf, size, "range of ports as 3,4-6,8-19,20");
	return 0;
}

} // extern "C"
