// Token parsers, line matching and completion on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cmdline.h"
#include "cmdline_parse_etheraddr.h"
#include "cmdline_parse_ipaddr.h"
#include "cmdline_parse_num.h"
#include "cmdline_parse_portlist.h"
#include "cmdline_parse_string.h"

namespace {

// Feeds arbitrary bytes, as one terminated string, to the token parsers, the line matcher and the
// completer, and aborts when a result breaks a rule. An accepted input first goes through
// check_token for each stand-alone token, then as a whole line to cmdline_parse, and if short
// enough to cmdline_complete. The last two work on a command line built from ctx, which is created
// once and reused for later inputs. The callback does nothing, since only return values,
// terminators and memory bounds are checked.
constexpr unsigned char guard = 0xA5;

/* Parses into a heap area of exactly `size` bytes followed by a guard byte:
 * ASan catches overruns past the allocation, the guard catches writes into it. */
void check_token(cmdline_token_hdr *tk, const char *text, size_t text_len, unsigned int size)
{
	std::vector<unsigned char> area(size + 1, guard);
	int r = tk->ops->parse(tk, text, area.data(), size);
	// The only failure value is -1. A success is the number of characters consumed, so it can't
	// exceed the length of the text.
	if (r < -1 || (r >= 0 && static_cast<size_t>(r) > text_len) || area[size] != guard)
		std::abort();
	int r2 = tk->ops->parse(tk, text, nullptr, 0);
	/* Checking without a result agrees, except for rest-of-line tokens, which
	 * need a result area. */
	auto *st = reinterpret_cast<cmdline_token_string *>(tk);
	// The ops comparison has to come first: st is a plain cast of any token, and its str member
	// exists only when the token really is a string token.
	bool rest = tk->ops == &cmdline_token_string_ops && st->str != nullptr && st->str[0] == '\0';
	if (!rest && r2 != r)
		std::abort();
	// What was consumed must be one token, without any character that ends a token. String tokens
	// are exempt because rest-of-line text may hold blanks.
	if (r >= 0)
		for (int i = 0; i < r; i++)
			if (cmdline_isendoftoken(text[i]) && tk->ops != &cmdline_token_string_ops)
				std::abort();
	char help[CMDLINE_BUFFER_SIZE];
	tk->ops->get_help(tk, help, sizeof(help));
	if (std::memchr(help, '\0', sizeof(help)) == nullptr)
		std::abort();
}

cmdline_token_string t_alt = {{&cmdline_token_string_ops, 0}, "show#set#sh#list"};
cmdline_token_string t_word = {{&cmdline_token_string_ops, 0}, nullptr};
cmdline_token_string t_rest = {{&cmdline_token_string_ops, 0}, ""};
cmdline_token_num t_num[8] = {
	{{&cmdline_token_num_ops, 0}, CMDLINE_UINT8},  {{&cmdline_token_num_ops, 0}, CMDLINE_UINT16},
	{{&cmdline_token_num_ops, 0}, CMDLINE_UINT32}, {{&cmdline_token_num_ops, 0}, CMDLINE_UINT64},
	{{&cmdline_token_num_ops, 0}, CMDLINE_INT8},   {{&cmdline_token_num_ops, 0}, CMDLINE_INT16},
	{{&cmdline_token_num_ops, 0}, CMDLINE_INT32},  {{&cmdline_token_num_ops, 0}, CMDLINE_INT64},
};
// The index is the flag value, so combinations that name no address family, 0 and 4, are tried as
// well.
cmdline_token_ipaddr t_ip[8] = {
	{{&cmdline_token_ipaddr_ops, 0}, 0}, {{&cmdline_token_ipaddr_ops, 0}, 1},
	{{&cmdline_token_ipaddr_ops, 0}, 2}, {{&cmdline_token_ipaddr_ops, 0}, 3},
	{{&cmdline_token_ipaddr_ops, 0}, 4}, {{&cmdline_token_ipaddr_ops, 0}, 5},
	{{&cmdline_token_ipaddr_ops, 0}, 6}, {{&cmdline_token_ipaddr_ops, 0}, 7},
};
cmdline_token_etheraddr t_eth = {{&cmdline_token_etheraddr_ops, 0}};
cmdline_token_portlist t_ports = {{&cmdline_token_portlist_ops, 0}};

/* An instruction table that uses every type, for whole-line matching. */
struct res_all {
	cmdline_fixed_string_t kw;
	uint64_t n;
	cmdline_ipaddr ip;
	uint8_t mac[6];
	cmdline_portlist ports;
	cmdline_multi_string_t rest;
};
cmdline_token_string p_kw = {{&cmdline_token_string_ops, offsetof(res_all, kw)}, "show#set#sh"};
cmdline_token_num p_num = {{&cmdline_token_num_ops, offsetof(res_all, n)}, CMDLINE_INT64};
cmdline_token_ipaddr p_ip = {{&cmdline_token_ipaddr_ops, offsetof(res_all, ip)}, 7};
cmdline_token_etheraddr p_mac = {{&cmdline_token_etheraddr_ops, offsetof(res_all, mac)}};
cmdline_token_portlist p_ports = {{&cmdline_token_portlist_ops, offsetof(res_all, ports)}};
cmdline_token_string p_rest = {{&cmdline_token_string_ops, offsetof(res_all, rest)}, ""};
// A null string accepts any word, so "show 5" matches k3 in full while k1 matches only in part.
cmdline_token_string p_word = {{&cmdline_token_string_ops, offsetof(res_all, kw)}, nullptr};
cmdline_token_hdr *k1[] = {&p_kw.hdr, &p_num.hdr, &p_ip.hdr, nullptr};
cmdline_token_hdr *k2[] = {&p_kw.hdr, &p_mac.hdr, &p_ports.hdr, &p_rest.hdr, nullptr};
cmdline_token_hdr *k3[] = {&p_word.hdr, &p_num.hdr, nullptr};
void cb(void *, cmdline *, void *) {}
cmdline_parse_inst i1 = {cb, nullptr, "one", k1};
cmdline_parse_inst i2 = {cb, nullptr, nullptr, k2};
cmdline_parse_inst i3 = {cb, nullptr, "three", k3};
cmdline_parse_ctx_t ctx[] = {&i1, &i2, &i3, nullptr};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 8192)
		return 0;
	/* An exactly sized copy: any read past the terminator is caught. */
	char *text = static_cast<char *>(std::malloc(size + 1));
	std::memcpy(text, data, size);
	text[size] = '\0';
	// The input may hold zero bytes. The parsers see only the text before the first one, so limits
	// are checked against this length and not size.
	size_t len = std::strlen(text);

	check_token(&t_alt.hdr, text, len, STR_TOKEN_SIZE);
	check_token(&t_word.hdr, text, len, STR_TOKEN_SIZE);
	check_token(&t_rest.hdr, text, len, STR_MULTI_TOKEN_SIZE);
	for (auto &t : t_num)
		check_token(&t.hdr, text, len, 8);
	for (auto &t : t_ip)
		check_token(&t.hdr, text, len, sizeof(cmdline_ipaddr));
	check_token(&t_eth.hdr, text, len, 6);
	check_token(&t_ports.hdr, text, len, sizeof(cmdline_portlist));

	static cmdline *cl = cmdline_new(ctx, "", -1, -1);
	int r = cmdline_parse(cl, text);
	if (r > static_cast<int>(len) || r < -3)
		std::abort();

	if (len <= RDLINE_BUF_SIZE) {
		char dst[RDLINE_COMPLETE_BUF_SIZE];
		int state = (len > 0 && text[0] == '?') ? -1 : 0;
		// A return of 1 means that another call may give a further choice, with the position kept
		// in state. The cap of 64 bounds the loop.
		for (int n = 0; n < 64; n++) {
			int c = cmdline_complete(cl, text, &state, dst, sizeof(dst));
			if (c < 0 || c > 2)
				std::abort();
			// After a return of 0 nothing is required of dst, which starts uninitialised, so it is
			// inspected only for 1 and 2.
			if (c != 0 && std::memchr(dst, '\0', sizeof(dst)) == nullptr)
				std::abort();
			if (c != 1)
				break;
		}
	}
	std::free(text);
	return 0;
}
