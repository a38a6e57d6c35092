// Token types, line matching and completion of the command-line library.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmdline.h"
#include "cmdline_parse.h"
#include "cmdline_parse_etheraddr.h"
#include "cmdline_parse_ipaddr.h"
#include "cmdline_parse_num.h"
#include "cmdline_parse_portlist.h"
#include "cmdline_parse_string.h"

namespace {

// Checks what each token parser accepts and stores, how whole lines are matched to instructions,
// and what completion offers. The token tests call the parse functions directly and compare
// numbers and IP addresses with the C library's reading of the same text. The line tests run
// main_ctx through cmdline_parse, with callbacks that append a description of their result record
// to g_calls, so a row can check both the return code and what was stored. Completion has its own
// table, comp_ctx, and is read through complete_all. Each parser returns the number of characters
// consumed, or -1.
cmdline_token_num num_token(cmdline_numtype t)
{
	return {{&cmdline_token_num_ops, 0}, t};
}

/* Reference reading of a number with the C library, by the same prefix rules. */
bool reference_number(const std::string &s, cmdline_numtype t, uint64_t *bits)
{
	struct limits {
		bool is_signed;
		int64_t min;
		uint64_t max;
	};
	// Indexed directly by the number type, so the rows must keep the order of the enumeration:
	// four unsigned widths, then the four signed ones.
	static const limits lim[] = {
		{false, 0, UINT8_MAX}, {false, 0, UINT16_MAX}, {false, 0, UINT32_MAX},
		{false, 0, UINT64_MAX}, {true, INT8_MIN, INT8_MAX}, {true, INT16_MIN, INT16_MAX},
		{true, INT32_MIN, INT32_MAX}, {true, INT64_MIN, INT64_MAX},
	};
	const limits &l = lim[t];
	// Checks the characters before the C library sees them, since strtoull by itself would accept
	// a leading sign or blanks and stop quietly at a bad digit. The value 99 lies above every base
	// used, so other characters are refused.
	auto digits_only = [](const std::string &d, int base) {
		if (d.empty())
			return false;
		for (char c : d) {
			int v = (c >= '0' && c <= '9') ? c - '0'
				: (c >= 'a' && c <= 'f') ? c - 'a' + 10
				: (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 99;
			if (v >= base)
				return false;
		}
		return true;
	};
	// A minus sign allows decimal digits only: "-012" reads as -12 and "-0x10" is refused.
	// Unsigned types refuse even "-0".
	if (!s.empty() && s[0] == '-') {
		std::string d = s.substr(1);
		if (!l.is_signed || !digits_only(d, 10))
			return false;
		// The library sets errno on overflow but doesn't clear it on success, and its extreme
		// results are also valid numbers, so errno has to be reset first.
		errno = 0;
		long long v = std::strtoll(s.c_str(), nullptr, 10);
		// Only the lower bound is needed, because a number with a minus sign can't be above zero.
		if (errno == ERANGE || v < l.min)
			return false;
		*bits = static_cast<uint64_t>(v);
		return true;
	}
	std::string d = s;
	int base = 10;
	// A lone "0" has to be handled before the octal rule, which would strip it and leave no
	// digits. For the same reason "0x" and "0b" are tested before the bare "0" prefix: "00" is
	// octal zero, while "08" fails on its digit.
	if (s == "0") {
		d = "0";
	} else if (s.rfind("0x", 0) == 0) {
		d = s.substr(2), base = 16;
	} else if (s.rfind("0b", 0) == 0) {
		d = s.substr(2), base = 2;
	} else if (s.rfind("0", 0) == 0) {
		d = s.substr(1), base = 8;
	}
	if (!digits_only(d, base))
		return false;
	errno = 0;
	unsigned long long v = std::strtoull(d.c_str(), nullptr, base);
	// The bound applies to hex and binary too: "0xff" is 255 and is refused for a signed byte, not
	// taken as the bit pattern of -1.
	if (errno == ERANGE || v > l.max)
		return false;
	*bits = v;
	return true;
}

TEST(CmdlineNum, BoundsOfEveryTypeAgreeWithTheCLibrary)
{
	const char *inputs[] = {
		"0", "00", "1", "127", "128", "-128", "-129", "255", "256", "-1", "-0", "0xff",
		"0xFF", "0x100", "0b11111111", "0b100000000", "0377", "0400", "08", "0x", "0b",
		"-", "+5", "12a", "0X10", "32767", "32768", "-32768", "-32769", "65535",
		"65536", "2147483647", "2147483648", "-2147483648", "-2147483649",
		"4294967295", "4294967296", "9223372036854775807", "9223372036854775808",
		"-9223372036854775808", "-9223372036854775809", "18446744073709551615",
		"18446744073709551616", "0xffffffffffffffff", "0x10000000000000000",
		"01777777777777777777777", "02000000000000000000000", "-0x10", "-012",
	};
	for (int t = CMDLINE_UINT8; t <= CMDLINE_INT64; t++) {
		auto tok = num_token(static_cast<cmdline_numtype>(t));
		for (const char *in : inputs) {
			uint64_t want = 0;
			bool ok = reference_number(in, static_cast<cmdline_numtype>(t), &want);
			unsigned char res[8] = {};
			int r = cmdline_parse_num(&tok.hdr, in, res, sizeof(res));
			SCOPED_TRACE(std::string(in) + " type " + std::to_string(t));
			if (!ok) {
				EXPECT_EQ(r, -1);
				continue;
			}
			ASSERT_EQ(r, static_cast<int>(std::strlen(in)));
			uint64_t got = 0;
			// The remainder picks the width: 0 to 3 stand for 1, 2, 4 and 8 bytes in both halves
			// of the enumeration. Signed results are widened with their sign to match the
			// reference: "-1" as INT16 is stored as 0xFFFF and becomes 64 one bits.
			switch (t % 4) {
			case 0: got = static_cast<uint64_t>(t >= 4 ? static_cast<int64_t>(static_cast<int8_t>(res[0])) : res[0]); break;
			case 1: { uint16_t v; std::memcpy(&v, res, 2); got = t >= 4 ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(v))) : v; break; }
			case 2: { uint32_t v; std::memcpy(&v, res, 4); got = t >= 4 ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))) : v; break; }
			default: std::memcpy(&got, res, 8); break;
			}
			EXPECT_EQ(got, want);
		}
	}
}

TEST(CmdlineNum, WritesOnlyItsWidthAndNeedsRoomForIt)
{
	auto tok = num_token(CMDLINE_UINT16);
	unsigned char res[8];
	// The pattern makes visible any write beyond the two bytes that a UINT16 needs.
	std::memset(res, 0xAA, sizeof(res));
	ASSERT_EQ(cmdline_parse_num(&tok.hdr, "0x1234 next", res, sizeof(res)), 6);
	uint16_t v;
	std::memcpy(&v, res, 2);
	EXPECT_EQ(v, 0x1234);
	for (size_t i = 2; i < sizeof(res); i++)
		EXPECT_EQ(res[i], 0xAA);
	EXPECT_EQ(cmdline_parse_num(&tok.hdr, "1", res, 1), -1);
	// A null result with size 0 checks the text without storing, so the room needed for the value
	// isn't demanded.
	EXPECT_EQ(cmdline_parse_num(&tok.hdr, "1", nullptr, 0), 1); /* checking only */
	EXPECT_EQ(cmdline_parse_num(&tok.hdr, std::string(128, '1').c_str(), nullptr, 0), -1);

	char help[64];
	ASSERT_EQ(cmdline_get_help_num(&tok.hdr, help, sizeof(help)), 0);
	EXPECT_STREQ(help, "UINT16");
	// The value 9 lies outside the enumeration and must be refused even when nothing is to be
	// stored.
	auto bad = num_token(static_cast<cmdline_numtype>(9));
	EXPECT_EQ(cmdline_parse_num(&bad.hdr, "1", nullptr, 0), -1);
}

TEST(CmdlineIpaddr, FlagsPrefixesAndFamilies)
{
	struct row {
		uint8_t flags;
		const char *text;
		int family; /* 0: rejected */
		unsigned int prefix;
		const char *addr; /* what inet_pton must agree with */
	};
	// The flags add up: 1 allows IPv4, 2 allows IPv6 and 4 demands a prefix length. With 7 either
	// family is taken, but only with a prefix.
	const row rows[] = {
		{1, "192.168.1.2", AF_INET, 0, "192.168.1.2"},
		{1, "255.255.255.255", AF_INET, 0, "255.255.255.255"},
		{1, "256.1.1.1", 0, 0, nullptr},
		{1, "1.2.3", 0, 0, nullptr},
		{1, "1.2.3.4.5", 0, 0, nullptr},
		{1, "::1", 0, 0, nullptr},
		{2, "1.2.3.4", 0, 0, nullptr},
		{2, "fe80::1:2", AF_INET6, 0, "fe80::1:2"},
		{2, "::ffff:1.2.3.4", AF_INET6, 0, "::ffff:1.2.3.4"},
		{2, "1::2::3", 0, 0, nullptr},
		{2, "12345::1", 0, 0, nullptr},
		{3, "10.0.0.1", AF_INET, 0, "10.0.0.1"},
		{3, "2001:db8::", AF_INET6, 0, "2001:db8::"},
		{3, "10.0.0.0/8", 0, 0, nullptr}, /* a prefix only with the network flag */
		{5, "10.0.0.0/8", AF_INET, 8, "10.0.0.0"},
		{5, "10.0.0.0/32", AF_INET, 32, "10.0.0.0"},
		{5, "10.0.0.0/33", 0, 0, nullptr},
		{5, "10.0.0.0", 0, 0, nullptr}, /* the prefix is required */
		{5, "10.0.0.0/", 0, 0, nullptr},
		{5, "10.0.0.0/x", 0, 0, nullptr},
		{6, "2001:db8::/32", AF_INET6, 32, "2001:db8::"},
		{6, "::/128", AF_INET6, 128, "::"},
		{6, "::/129", 0, 0, nullptr},
		{7, "10.1.0.0/16", AF_INET, 16, "10.1.0.0"},
		{7, "::1/64", AF_INET6, 64, "::1"},
		{1, "1.1.1.1111111111111111111111111111111111111111111111", 0, 0, nullptr},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.text);
		cmdline_token_ipaddr tok = {{&cmdline_token_ipaddr_ops, 0}, r.flags};
		cmdline_ipaddr ip;
		// Filled with a nonzero pattern so that a prefix length of 0, and zeros after a short IPv4
		// address, can only come from the parser.
		std::memset(&ip, 0xEE, sizeof(ip));
		int ret = cmdline_parse_ipaddr(&tok.hdr, r.text, &ip, sizeof(ip));
		if (r.family == 0) {
			EXPECT_EQ(ret, -1);
			continue;
		}
		ASSERT_EQ(ret, static_cast<int>(std::strlen(r.text)));
		EXPECT_EQ(ip.family, r.family);
		EXPECT_EQ(ip.prefixlen, r.prefix);
		unsigned char want[16] = {};
		ASSERT_EQ(inet_pton(r.family, r.addr, want), 1);
		// The address is compared as typed, host bits included: "::1/64" keeps its final 1 and
		// isn't reduced to the network.
		EXPECT_EQ(std::memcmp(&ip.addr, want, r.family == AF_INET ? 4 : 16), 0);
		if (r.family == AF_INET) {
			unsigned char zero[12] = {};
			EXPECT_EQ(std::memcmp(reinterpret_cast<unsigned char *>(&ip.addr) + 4, zero, 12), 0);
		}
	}
	cmdline_token_ipaddr tok = {{&cmdline_token_ipaddr_ops, 0}, 3};
	unsigned char small[23];
	EXPECT_EQ(cmdline_parse_ipaddr(&tok.hdr, "1.2.3.4", small, sizeof(small)), -1);
	// Parsing stops at the blank, so only the 7 characters of the address count.
	EXPECT_EQ(cmdline_parse_ipaddr(&tok.hdr, "1.2.3.4 rest", nullptr, 0), 7);

	const std::pair<uint8_t, const char *> helps[] = {
		{1, "IPv4"}, {2, "IPv6"}, {3, "IPv4/IPv6"}, {5, "IPv4 network"},
		{6, "IPv6 network"}, {7, "IPv4/IPv6 network"}, {4, "IPaddr (bad flags)"},
	};
	// Flag 4 alone names no family. The help call still succeeds and puts the problem in the text.
	for (auto &[flags, text] : helps) {
		cmdline_token_ipaddr t = {{&cmdline_token_ipaddr_ops, 0}, flags};
		char help[64];
		ASSERT_EQ(cmdline_get_help_ipaddr(&t.hdr, help, sizeof(help)), 0);
		EXPECT_STREQ(help, text);
	}
}

TEST(CmdlineEtheraddr, LongAndShortFormsOnly)
{
	struct row {
		const char *text;
		int ret;
		uint8_t addr[6];
	};
	// The total length selects the form: 17 characters for six byte fields, 14 for three 16-bit
	// fields. Single fields may vary in width, so "001:22:aa:bb:cc:d" passes, as its lengths still
	// add up to 17 and every field fits in a byte.
	const row rows[] = {
		{"00:11:22:aa:BB:cc", 17, {0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc}},
		{"0011:22aa:BBcc", 14, {0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc}},
		{"02:00:00:00:00:01 tail", 17, {0x02, 0, 0, 0, 0, 0x01}},
		{"1:2:3:4:5:6:7:8:9", -1, {}},        /* 17 characters, nine fields */
		{"0011:22aa:BBc", -1, {}},            /* 13 characters */
		{"00:11:22:aa:bb:c", -1, {}},         /* 16 characters */
		{"00:11:22:aa:bb:ccd", -1, {}},       /* 18 characters */
		{"001:22:aa:bb:cc:d", 17, {0x01, 0x22, 0xaa, 0xbb, 0xcc, 0x0d}},
		{"100:2:aa:bb:cc:dd", -1, {}},        /* a field above 0xff */
		{"0011:22aa:BB:cc:", -1, {}},
		{"00:11:22:aa::bbcc", -1, {}},        /* an empty field */
		{"00:11:22:aa:bb:cg", -1, {}},
		{"0011:22aa:-0001c", -1, {}},
		{"00112:2aa:BBccdd", -1, {}},         /* a field above 0xffff */
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.text);
		uint8_t addr[6] = {};
		/* Used on its own, without a token, by option parsers. */
		EXPECT_EQ(cmdline_parse_etheraddr(nullptr, r.text, addr, sizeof(addr)), r.ret);
		// The stored bytes are compared only after a success. Nothing is required of them when the
		// text is refused.
		if (r.ret > 0) {
			EXPECT_EQ(std::memcmp(addr, r.addr, 6), 0);
		}
	}
	uint8_t small[5];
	EXPECT_EQ(cmdline_parse_etheraddr(nullptr, "00:11:22:33:44:55", small, sizeof(small)), -1);
	char help[64];
	cmdline_get_help_etheraddr(nullptr, help, sizeof(help));
	EXPECT_STREQ(help, "Ethernet address");
}

TEST(CmdlinePortlist, PortsRangesAndRefusals)
{
	// The expected map is held in 64 bits so that -1 can mean a refusal while 0xFFFFFFFF remains a
	// valid map. The last row is 2 to the power 32 plus 1, which would pass as port 1 if it were
	// cut to 32 bits.
	const std::pair<const char *, int64_t> rows[] = {
		{"0,3-5,31", (1ll << 0) | (1ll << 3) | (1ll << 4) | (1ll << 5) | (1ll << 31)},
		{"all", 0xFFFFFFFFll},
		{"0-31", 0xFFFFFFFFll},
		{"7", 1ll << 7},
		{"3,3-3,3", 1ll << 3},
		{"5-3", -1},
		{"32", -1},
		{"0-32", -1},
		{"1,,2", -1},
		{"1,", -1},
		{"1-", -1},
		{"-1", -1},
		{"a", -1},
		{"alls", -1},
		{"4294967297", -1},
	};
	for (auto &[text, map] : rows) {
		SCOPED_TRACE(text);
		// Preset with stray bits to show that the map is replaced, not added to: "7" must leave
		// 0x80 alone.
		cmdline_portlist pl{0x12345678};
		int r = cmdline_parse_portlist(nullptr, text, &pl, sizeof(pl));
		if (map < 0) {
			EXPECT_EQ(r, -1);
		} else {
			EXPECT_EQ(r, static_cast<int>(std::strlen(text)));
			EXPECT_EQ(pl.map, static_cast<uint32_t>(map));
		}
	}
	std::string long_list = "1";
	while (long_list.size() < 128)
		long_list += ",1";
	EXPECT_EQ(cmdline_parse_portlist(nullptr, long_list.c_str(), nullptr, 0), -1);
	// The loop stops at 129 characters. Cutting to 127 leaves a digit at the end, so the list is
	// well formed and only its length is tested.
	long_list.resize(127);
	EXPECT_EQ(cmdline_parse_portlist(nullptr, long_list.c_str(), nullptr, 0), 127);
}

TEST(CmdlineString, AlternativesWordsAndRestOfLine)
{
	cmdline_token_string alt = {{&cmdline_token_string_ops, 0}, "show#list#li"};
	cmdline_token_string word = {{&cmdline_token_string_ops, 0}, nullptr};
	cmdline_token_string rest = {{&cmdline_token_string_ops, 0}, ""};
	char res[STR_MULTI_TOKEN_SIZE];

	EXPECT_EQ(cmdline_parse_string(&alt.hdr, "show", res, STR_TOKEN_SIZE), 4);
	EXPECT_STREQ(res, "show");
	// The whole word has to match, so "li" is found although it is also the beginning of "list",
	// which comes before it.
	EXPECT_EQ(cmdline_parse_string(&alt.hdr, "li x", res, STR_TOKEN_SIZE), 2);
	EXPECT_STREQ(res, "li");
	// The separator of the alternatives also ends a token in the text, so 4 characters are
	// consumed and "#c" is left over.
	EXPECT_EQ(cmdline_parse_string(&alt.hdr, "list#c", res, STR_TOKEN_SIZE), 4);
	EXPECT_EQ(cmdline_parse_string(&alt.hdr, "shows", res, STR_TOKEN_SIZE), -1);
	EXPECT_EQ(cmdline_parse_string(&alt.hdr, "sho", res, STR_TOKEN_SIZE), -1);
	// The room is checked against the full token size, not the word at hand: "show" would fit but
	// is refused.
	EXPECT_EQ(cmdline_parse_string(&alt.hdr, "show", res, STR_TOKEN_SIZE - 1), -1);

	EXPECT_EQ(cmdline_parse_string(&word.hdr, "abc\tdef", res, STR_TOKEN_SIZE), 3);
	EXPECT_STREQ(res, "abc");
	EXPECT_EQ(cmdline_parse_string(&word.hdr, std::string(126, 'w').c_str(), res, STR_TOKEN_SIZE), 126);
	// The longest word accepted has 126 characters, as the line above shows.
	EXPECT_EQ(cmdline_parse_string(&word.hdr, std::string(127, 'w').c_str(), res, STR_TOKEN_SIZE), -1);

	// Rest-of-line text ends before the comment sign and keeps its inner and trailing blanks,
	// which gives 7 characters.
	EXPECT_EQ(cmdline_parse_string(&rest.hdr, "a b  c # note\n", res, sizeof(res)), 7);
	EXPECT_STREQ(res, "a b  c ");
	EXPECT_EQ(cmdline_parse_string(&rest.hdr, "a b", res, STR_MULTI_TOKEN_SIZE - 1), -1);
	EXPECT_EQ(cmdline_parse_string(&rest.hdr, "a b", nullptr, 0), -1); /* never in completion */
	EXPECT_EQ(cmdline_parse_string(&rest.hdr, std::string(4094, 'r').c_str(), res, sizeof(res)), 4094);
	EXPECT_EQ(cmdline_parse_string(&rest.hdr, std::string(4095, 'r').c_str(), res, sizeof(res)), -1);

	std::string long_alt = "x#" + std::string(127, 'y');
	cmdline_token_string toolong = {{&cmdline_token_string_ops, 0}, long_alt.c_str()};
	// Skipping "x#" leaves text equal to the second alternative. It is refused all the same,
	// because 127 characters are too many for a token.
	EXPECT_EQ(cmdline_parse_string(&toolong.hdr, long_alt.c_str() + 2, nullptr, 0), -1);

	char buf[64];
	EXPECT_EQ(cmdline_complete_get_nb_string(&alt.hdr), 3);
	// A word token has no list of choices, so there is nothing to propose, and the same goes for
	// rest-of-line tokens.
	EXPECT_EQ(cmdline_complete_get_nb_string(&word.hdr), 0);
	EXPECT_EQ(cmdline_complete_get_nb_string(&rest.hdr), 0);
	ASSERT_EQ(cmdline_complete_get_elt_string(&alt.hdr, 1, buf, sizeof(buf)), 0);
	EXPECT_STREQ(buf, "list");
	EXPECT_EQ(cmdline_complete_get_elt_string(&alt.hdr, 3, buf, sizeof(buf)), -1);
	// "list" needs 5 bytes with its terminator. A choice that doesn't fit is an error and isn't
	// cut short.
	EXPECT_EQ(cmdline_complete_get_elt_string(&alt.hdr, 1, buf, 4), -1);

	const std::pair<const cmdline_token_string *, const char *> helps[] = {
		{&word, "Any STRING"}, {&rest, "Any STRINGS"}, {&alt, "Mul-choice STRING"}};
	for (auto &[tok, text] : helps) {
		cmdline_get_help_string(const_cast<cmdline_token_hdr *>(&tok->hdr), buf, sizeof(buf));
		EXPECT_STREQ(buf, text);
	}
	cmdline_token_string fixed = {{&cmdline_token_string_ops, 0}, "quit"};
	cmdline_get_help_string(&fixed.hdr, buf, sizeof(buf));
	EXPECT_STREQ(buf, "Fixed STRING");
}

/* ---- matching whole lines ---- */

struct calls {
	std::vector<std::string> log;
};
// Shared by the callbacks of all line tests. It must be empty before a line is parsed, or an
// earlier call would be counted as that line's.
calls g_calls;

struct res_show {
	cmdline_fixed_string_t word;
	uint32_t n;
};
struct res_pair {
	cmdline_fixed_string_t word;
	uint32_t a;
	uint32_t b;
};

// The data pointer must be a C string here. It labels the entry, which lets instructions share
// this callback and still be told apart.
void cb_show(void *r, cmdline *, void *data)
{
	auto *res = static_cast<res_show *>(r);
	g_calls.log.push_back(std::string(static_cast<const char *>(data)) + ":" + res->word + ":" +
			      std::to_string(res->n));
}
void cb_pair(void *r, cmdline *, void *)
{
	auto *res = static_cast<res_pair *>(r);
	// The b field is printed for "set 4" as well, where no token fills it. The expected "pair:4,0"
	// therefore relies on the result record starting out as zeros.
	g_calls.log.push_back("pair:" + std::to_string(res->a) + "," + std::to_string(res->b));
}

cmdline_token_string t_show = {{&cmdline_token_string_ops, offsetof(res_show, word)}, "show"};
cmdline_token_num t_show_n = {{&cmdline_token_num_ops, offsetof(res_show, n)}, CMDLINE_UINT32};
cmdline_token_hdr *tk_show[] = {&t_show.hdr, &t_show_n.hdr, nullptr};
cmdline_parse_inst inst_show = {cb_show, const_cast<char *>("show"), "Show a number", tk_show};

/* "set N" and "set N M": the longer one only matches in part for "set 4". */
cmdline_token_string t_set = {{&cmdline_token_string_ops, offsetof(res_pair, word)}, "set"};
cmdline_token_num t_set_a = {{&cmdline_token_num_ops, offsetof(res_pair, a)}, CMDLINE_UINT32};
cmdline_token_num t_set_b = {{&cmdline_token_num_ops, offsetof(res_pair, b)}, CMDLINE_UINT32};
cmdline_token_hdr *tk_set1[] = {&t_set.hdr, &t_set_a.hdr, nullptr};
cmdline_token_hdr *tk_set2[] = {&t_set.hdr, &t_set_a.hdr, &t_set_b.hdr, nullptr};
cmdline_parse_inst inst_set1 = {cb_pair, nullptr, nullptr, tk_set1};
cmdline_parse_inst inst_set2 = {cb_pair, nullptr, nullptr, tk_set2};

/* Two instructions that both match "dup" fully. */
cmdline_token_string t_dup = {{&cmdline_token_string_ops, 0}, "dup"};
cmdline_token_hdr *tk_dup[] = {&t_dup.hdr, nullptr};
// Both instructions use the same token list and differ only in their data, so the log would show
// which one ran if either did.
cmdline_parse_inst inst_dup1 = {cb_show, const_cast<char *>("dup1"), nullptr, tk_dup};
cmdline_parse_inst inst_dup2 = {cb_show, const_cast<char *>("dup2"), nullptr, tk_dup};

/* A token whose offset lies outside the result record. */
cmdline_token_string t_far_kw = {{&cmdline_token_string_ops, 0}, "far"};
// One past the record size of 8192, which gives the 8193 that the error message must contain.
cmdline_token_num t_far = {{&cmdline_token_num_ops, CMDLINE_PARSE_RESULT_BUFSIZE + 1}, CMDLINE_UINT8};
cmdline_token_hdr *tk_far[] = {&t_far_kw.hdr, &t_far.hdr, nullptr};
cmdline_parse_inst inst_far = {cb_show, const_cast<char *>("far"), nullptr, tk_far};

/* Tokens generated by the callback: "gen <UINT8>". */
cmdline_token_string t_gen_kw = {{&cmdline_token_string_ops, offsetof(res_show, word)}, "gen"};
cmdline_token_num t_gen_n = {{&cmdline_token_num_ops, offsetof(res_show, n)}, CMDLINE_UINT8};
// The list starts with its end marker, which makes the library ask the callback for each token
// instead.
cmdline_token_hdr *tk_gen[] = {nullptr};
// Serves two kinds of call, told apart by cl. With a null cl, r points to the token pointer to
// fill in and data is the address of the wanted slot. Otherwise a line has matched and r is the
// result record.
void cb_gen(void *r, cmdline *cl, void *data)
{
	if (cl == nullptr) {
		// The slot number is the distance from tk_gen divided by the pointer size. Integers are
		// used because slots past the single array element have no valid pointer subtraction.
		// Slots 0 and 1 give the keyword and the number, and slot 2 gives null, which ends the
		// list.
		auto i = (reinterpret_cast<uintptr_t>(data) - reinterpret_cast<uintptr_t>(tk_gen)) /
			 sizeof(tk_gen[0]);
		*static_cast<cmdline_token_hdr **>(r) = i == 0 ? &t_gen_kw.hdr : i == 1 ? &t_gen_n.hdr : nullptr;
		return;
	}
	auto *res = static_cast<res_show *>(r);
	// The UINT8 token fills a single byte of the 32-bit n, so the mask keeps only that byte.
	g_calls.log.push_back(std::string("gen:") + res->word + ":" + std::to_string(res->n & 0xff));
}
cmdline_parse_inst inst_gen = {cb_gen, nullptr, nullptr, tk_gen};

cmdline_parse_ctx_t main_ctx[] = {&inst_show, &inst_set1, &inst_set2, &inst_dup1, &inst_dup2,
				  &inst_far, &inst_gen, nullptr};

struct CmdlineParse : ::testing::Test {
	cmdline *cl = nullptr;
	void SetUp() override
	{
		g_calls.log.clear();
		cl = cmdline_new(main_ctx, "", -1, -1);
		ASSERT_NE(cl, nullptr);
	}
	void TearDown() override { cmdline_free(cl); }
};

TEST_F(CmdlineParse, LinesAndTheirResults)
{
	struct row {
		const char *line;
		int ret;
		const char *call; /* nullptr: no callback */
	};
	// A positive result counts everything consumed, including comments and repeated line ends: the
	// second row is 19 characters up to the end of its comment plus three line-end characters, 22
	// in all. Zero means that no line end was seen, -1 that two instructions matched, -2 that none
	// did and -3 that one matched only in part.
	const row rows[] = {
		{"show 42\n", 8, "show:show:42"},
		{"  show\t7  # comment\r\n\n", 22, "show:show:7"},
		{"show 42", 0, nullptr},          /* no line end yet */
		{"\n", 1, nullptr},
		{" \t # only a comment\n", 20, nullptr},
		{"show\n", -3, nullptr},          /* matched in part */
		{"show 42 43\n", -3, nullptr},    /* trailing text */
		{"show x\n", -3, nullptr},
		{"bogus\n", -2, nullptr},
		{"dup\n", -1, nullptr},           /* two full matches: neither runs */
		{"set 4\n", 6, "pair:4,0"},       /* the partial match after it leaves 4 alone */
		{"set 4 5\n", 8, "pair:4,5"},
		{"gen 9\n", 6, "gen:gen:9"},
		{"gen 300\n", -3, nullptr},
		{"far 1\n", -2, nullptr},         /* offset outside the record fails the instruction */
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.line);
		g_calls.log.clear();
		EXPECT_EQ(cmdline_parse(cl, r.line), r.ret);
		if (r.call == nullptr) {
			EXPECT_TRUE(g_calls.log.empty());
		} else {
			ASSERT_EQ(g_calls.log.size(), 1u);
			EXPECT_EQ(g_calls.log[0], r.call);
		}
	}
	EXPECT_EQ(cmdline_parse(nullptr, "show 1\n"), -3);
	EXPECT_EQ(cmdline_parse(cl, nullptr), -3);
}

TEST_F(CmdlineParse, OffsetErrorIsReported)
{
	// The message is printed to standard output and not through the command line, whose
	// descriptors are -1 here.
	testing::internal::CaptureStdout();
	EXPECT_EQ(cmdline_parse(cl, "far 1\n"), -2);
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("Token offset(8193) exceeds maximum size(8192)"), std::string::npos) << out;
	// Searching backwards from position 0 can only match at the very start, so this is a prefix
	// test.
	EXPECT_EQ(out.rfind("Parse error(", 0), 0u) << out;
}

TEST(CmdlineParseEmpty, NoInstructions)
{
	cmdline_parse_ctx_t empty[] = {nullptr};
	cmdline *cl = cmdline_new(empty, "", -1, -1);
	ASSERT_NE(cl, nullptr);
	EXPECT_EQ(cmdline_parse(cl, "anything\n"), -2);
	// A blank line is consumed before any matching, so even an empty table accepts it: two blanks
	// and the line end give 3.
	EXPECT_EQ(cmdline_parse(cl, "  \n"), 3);
	cmdline_free(cl);
}

/* ---- completion ---- */

cmdline_token_string c_show = {{&cmdline_token_string_ops, 0}, "show"};
cmdline_token_string c_what = {{&cmdline_token_string_ops, 0}, "version#status"};
cmdline_token_hdr *ck_show[] = {&c_show.hdr, &c_what.hdr, nullptr};
cmdline_parse_inst ci_show = {cb_show, nullptr, "Show things", ck_show};

cmdline_token_string c_set = {{&cmdline_token_string_ops, 0}, "set"};
cmdline_token_num c_set_n = {{&cmdline_token_num_ops, 0}, CMDLINE_UINT32};
cmdline_token_hdr *ck_set[] = {&c_set.hdr, &c_set_n.hdr, nullptr};
cmdline_parse_inst ci_set = {cb_show, nullptr, nullptr, ck_set};

cmdline_token_string c_exit = {{&cmdline_token_string_ops, 0}, "exit"};
cmdline_token_hdr *ck_exit[] = {&c_exit.hdr, nullptr};
cmdline_parse_inst ci_exit = {cb_show, nullptr, "Leave", ck_exit};

// This table is only completed against and never parsed as a line. That is why its tokens can
// share offset 0 and its instructions can give cb_show a null data pointer, which that callback
// couldn't handle.
cmdline_parse_ctx_t comp_ctx[] = {&ci_show, &ci_set, &ci_exit, nullptr};

// Collects what repeated calls give. A 2 is a finished completion and ends the collection, while
// each 1 brings one list entry and asks for another call. The state is a local copy that carries
// the position between calls, and first lets the caller tell the two cases apart.
std::vector<std::string> complete_all(cmdline *cl, const char *text, int state, int *first)
{
	std::vector<std::string> out;
	char dst[256];
	int r = cmdline_complete(cl, text, &state, dst, sizeof(dst));
	*first = r;
	if (r == 2)
		out.push_back(dst);
	while (r == 1) {
		out.push_back(dst);
		r = cmdline_complete(cl, text, &state, dst, sizeof(dst));
	}
	return out;
}

TEST(CmdlineComplete, CompletesListsAndHelps)
{
	cmdline *cl = cmdline_new(comp_ctx, "", -1, -1);
	ASSERT_NE(cl, nullptr);
	struct row {
		const char *text;
		int state;
		int first;
		std::vector<std::string> out;
	};
	// State 0 tries to complete and lists only if there is no common text to add, while -1 lists
	// at once: "ex" gives "it " in one case and the help for "exit" in the other. A number has no
	// choices and shows just its type, and a line with all its tokens present offers [RETURN].
	const row rows[] = {
		/* one choice begins with the word: its rest and a blank */
		{"ex", 0, 2, {"it "}},
		{"show v", 0, 2, {"ersion "}},
		{"show  st", 0, 2, {"atus "}},
		/* two choices share nothing after "s": listed at once, then 0 */
		{"s", 0, 1, {"show [Fixed STRING]: Show things", "set [Fixed STRING]: No help"}},
		{"show ", 0, 1,
		 {"version [Mul-choice STRING]: Show things", "status [Mul-choice STRING]: Show things"}},
		{"set ", 0, 1, {"[UINT32]: No help"}},
		{"exit ", 0, 1, {"[RETURN]"}},
		{"ex", -1, 1, {"exit [Fixed STRING]: Leave"}},
		{"", 0, 1,
		 {"show [Fixed STRING]: Show things", "set [Fixed STRING]: No help",
		  "exit [Fixed STRING]: Leave"}},
		{"zz", 0, 0, {}},
		{"show x ", 0, 0, {}},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.text);
		int first;
		EXPECT_EQ(complete_all(cl, r.text, r.state, &first), r.out);
		EXPECT_EQ(first, r.first);
	}

	int state = 0;
	char small[3];
	// "ersion " needs 8 bytes with its terminator. A completion that doesn't fit is dropped,
	// because inserting part of it would leave a wrong word.
	EXPECT_EQ(cmdline_complete(cl, "show v", &state, small, sizeof(small)), 0); /* does not fit */
	char dst[8];
	// The fill contains no zero byte, so the terminator found below was written by the call.
	// Unlike a completion, a list entry is for display and may be cut, here to 7 characters.
	std::memset(dst, 'Z', sizeof(dst));
	state = 1;
	EXPECT_EQ(cmdline_complete(cl, "", &state, dst, sizeof(dst)), 1); /* truncated, terminated */
	EXPECT_EQ(std::strlen(dst), sizeof(dst) - 1);
	EXPECT_EQ(cmdline_complete(nullptr, "", &state, dst, sizeof(dst)), -1);
	EXPECT_EQ(cmdline_complete(cl, nullptr, &state, dst, sizeof(dst)), -1);
	EXPECT_EQ(cmdline_complete(cl, "", nullptr, dst, sizeof(dst)), -1);
	EXPECT_EQ(cmdline_complete(cl, "", &state, nullptr, 0), -1);
	cmdline_free(cl);
}

} // namespace
