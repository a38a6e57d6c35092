/*
 * Matches string tokens, whose str field selects one of three modes: null takes any single token,
 * an empty string takes text up to the end of the command, and anything else is a list of choices
 * separated by '#'. Parsing, completion and help each read the mode from that field. The choices
 * are walked by one shared helper, so counting and fetching agree on the indexes.
 */
#include "cmdline_parse_string.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

const char *token_str(cmdline_token_hdr *tk)
{
	return reinterpret_cast<cmdline_token_string *>(tk)->str;
}

/* Calls fn(alternative, index) for each '#'-separated alternative until it
 * returns true; returns that index, or -1. */
template <typename Fn> int for_each_alternative(const char *str, Fn fn)
{
	std::string_view rest(str);
	for (int i = 0;; i++) {
		// Empty alternatives count as well: "a##b" yields "a", "" and "b" with indexes 0 to 2.
		size_t cut = rest.find('#');
		if (fn(rest.substr(0, cut), i))
			return i;
		if (cut == std::string_view::npos)
			return -1;
		rest.remove_prefix(cut + 1);
	}
}

} // namespace

extern "C" {

struct cmdline_token_ops cmdline_token_string_ops = {
	cmdline_parse_string,
	cmdline_complete_get_nb_string,
	cmdline_complete_get_elt_string,
	cmdline_get_help_string,
};

int cmdline_parse_string(cmdline_token_hdr *tk, const char *buf, void *res, unsigned int ressize)
{
	if (tk == nullptr || buf == nullptr)
		return -1;
	if (res != nullptr && ressize < STR_TOKEN_SIZE)
		return -1;
	const char *str = token_str(tk);
	size_t len = 0;

	if (str == nullptr) {
		while (!cmdline_isendoftoken(buf[len]))
			len++;
		// The longest accepted token has STR_TOKEN_SIZE - 2 characters, so the text and its
		// terminator fit the size required above.
		if (len == 0 || len >= STR_TOKEN_SIZE - 1)
			return -1;
	} else if (*str == '\0') {
		/* Checked even without a result area: completion never offers it. */
		if (ressize < STR_MULTI_TOKEN_SIZE)
			return -1;
		while (!cmdline_isendofcommand(buf[len]))
			len++;
		if (len == 0 || len >= STR_MULTI_TOKEN_SIZE - 1)
			return -1;
	} else {
		int hit = for_each_alternative(str, [&](std::string_view alt, int) {
			if (alt.size() >= STR_TOKEN_SIZE - 1 || alt.empty())
				return false;
			// The alternative is a slice without its own terminator, hence the bounded compare.
			// The end-of-token test makes the match exact, so "showx" does not pass for "show".
			if (std::strncmp(buf, alt.data(), alt.size()) != 0 ||
			    !cmdline_isendoftoken(buf[alt.size()]))
				return false;
			len = alt.size();
			return true;
		});
		if (hit < 0)
			return -1;
	}

	if (res != nullptr) {
		std::memcpy(res, buf, len);
		static_cast<char *>(res)[len] = '\0';
	}
	return static_cast<int>(len);
}

int cmdline_complete_get_nb_string(cmdline_token_hdr *tk)
{
	if (tk == nullptr)
		return -1;
	const char *str = token_str(tk);
	if (str == nullptr || *str == '\0')
		return 0;
	int n = 0;
	for_each_alternative(str, [&](std::string_view, int) {
		n++;
		// Returning false keeps the walk going to the last alternative.
		return false;
	});
	return n;
}

int cmdline_complete_get_elt_string(cmdline_token_hdr *tk, int idx, char *dstbuf,
				    unsigned int size)
{
	if (tk == nullptr || dstbuf == nullptr || idx < 0)
		return -1;
	const char *str = token_str(tk);
	if (str == nullptr || *str == '\0')
		return -1;
	int ret = -1;
	for_each_alternative(str, [&](std::string_view alt, int i) {
		if (i != idx)
			return false;
		// An alternative that does not fit with its terminator leaves dstbuf untouched and ret at
		// -1; it is not truncated.
		if (alt.size() + 1 <= size) {
			std::memcpy(dstbuf, alt.data(), alt.size());
			dstbuf[alt.size()] = '\0';
			ret = 0;
		}
		return true;
	});
	return ret;
}

int cmdline_get_help_string(cmdline_token_hdr *tk, char *dstbuf, unsigned int size)
{
	if (tk == nullptr || dstbuf == nullptr)
		return -1;
	const char *str = token_str(tk);
	const char *help;
	if (str == nullptr)
		help = "Any STRING";
	else if (*str == '\0')
		help = "Any STRINGS";
	else if (std::strchr(str, '#') == nullptr)
		help = "Fixed STRING";
	else
		help = "Mul-choice STRING";
	std::snprintf(dstbuf, size, "%s", help);
	return 0;
}

} // extern "C"
