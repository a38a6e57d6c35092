/*
 * Parses an integer token in decimal, hexadecimal, octal or binary and stores it in the width its
 * type asks for. The prefix of the text selects the base, the digits are gathered as a 64-bit
 * magnitude, and the sign and range are checked against the type's table row before anything is
 * written. The help function prints the name from the same row.
 */
#include "cmdline_parse_num.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

struct num_type {
	const char *name;
	unsigned int size;
	bool is_signed;
	uint64_t max; /* positive maximum */
};

// get_type uses the raw enum value as an index, so the rows must stay in the order of
// cmdline_numtype.
constexpr num_type num_types[] = {
	{"UINT8", 1, false, UINT8_MAX},   {"UINT16", 2, false, UINT16_MAX},
	{"UINT32", 4, false, UINT32_MAX}, {"UINT64", 8, false, UINT64_MAX},
	{"INT8", 1, true, INT8_MAX},      {"INT16", 2, true, INT16_MAX},
	{"INT32", 4, true, INT32_MAX},    {"INT64", 8, true, INT64_MAX},
};

constexpr unsigned int max_token_len = 127;

const num_type *get_type(cmdline_token_hdr *tk)
{
	/* Read as raw bits: a C caller may store any int in the enum. */
	unsigned int t;
	static_assert(sizeof(t) == sizeof(cmdline_numtype));
	std::memcpy(&t, &reinterpret_cast<cmdline_token_num *>(tk)->type, sizeof(t));
	return t < sizeof(num_types) / sizeof(num_types[0]) ? &num_types[t] : nullptr;
}

int digit_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	// 99 is above every base used here, so accumulate rejects the character with its ordinary
	// digit test.
	return 99;
}

/* Reads the digits of s[0..len) in base `base` (at least one digit). */
bool accumulate(const char *s, size_t len, unsigned int base, uint64_t *out)
{
	if (len == 0)
		return false;
	uint64_t v = 0;
	for (size_t i = 0; i < len; i++) {
		unsigned int d = static_cast<unsigned int>(digit_value(s[i]));
		if (d >= base)
			return false;
		// Tests for overflow before multiplying. In base 10 with v = 1844674407370955161, a next
		// digit of 5 just fits UINT64_MAX and a 6 is refused.
		if (v > (UINT64_MAX - d) / base)
			return false;
		v = v * base + d;
	}
	*out = v;
	return true;
}

template <typename T> void store(void *res, uint64_t bits)
{
	T v = static_cast<T>(bits);
	std::memcpy(res, &v, sizeof(v));
}

} // namespace

extern "C" {

struct cmdline_token_ops cmdline_token_num_ops = {
	cmdline_parse_num,
	nullptr,
	nullptr,
	cmdline_get_help_num,
};

int cmdline_parse_num(cmdline_token_hdr *tk, const char *buf, void *res, unsigned int ressize)
{
	if (tk == nullptr || buf == nullptr)
		return -1;
	const num_type *type = get_type(tk);
	if (type == nullptr || (res != nullptr && ressize < type->size))
		return -1;

	size_t len = 0;
	while (!cmdline_isendoftoken(buf[len]))
		if (++len > max_token_len)
			return -1;
	if (len == 0)
		return -1;

	bool negative = false;
	uint64_t mag = 0;
	bool ok;
	// A minus sign admits decimal digits only: "-0x10" fails at the 'x'.
	if (buf[0] == '-') {
		negative = true;
		ok = accumulate(buf + 1, len - 1, 10, &mag);
	} else if (buf[0] == '0' && len == 1) {
		ok = true;
	} else if (buf[0] == '0' && buf[1] == 'x') {
		// A bare "0x" leaves no digits, which accumulate refuses.
		ok = accumulate(buf + 2, len - 2, 16, &mag);
	} else if (buf[0] == '0' && buf[1] == 'b') {
		ok = accumulate(buf + 2, len - 2, 2, &mag);
	} else if (buf[0] == '0') {
		ok = accumulate(buf + 1, len - 1, 8, &mag);
	} else if (buf[0] >= '1' && buf[0] <= '9') {
		ok = accumulate(buf, len, 10, &mag);
	} else {
		ok = false;
	}
	if (!ok)
		return -1;

	uint64_t bits;
	if (negative) {
		// The negative range reaches one further than the positive one: INT8 takes a magnitude of
		// 128. Testing is_signed first keeps max + 1 from wrapping for UINT64.
		if (!type->is_signed || mag > type->max + 1)
			return -1;
		bits = ~mag + 1; /* two's complement of the magnitude */
	} else {
		if (mag > type->max)
			return -1;
		bits = mag;
	}

	if (res != nullptr) {
		// Narrowing keeps the low bytes, which are right for negative values too: -128 ends in
		// 0x80.
		switch (type->size) {
		case 1: store<uint8_t>(res, bits); break;
		case 2: store<uint16_t>(res, bits); break;
		case 4: store<uint32_t>(res, bits); break;
		default: store<uint64_t>(res, bits); break;
		}
	}
	return static_cast<int>(len);
}

int cmdline_get_help_num(cmdline_token_hdr *tk, char *dstbuf, unsigned int size)
{
	if (tk == nullptr || dstbuf == nullptr)
		return -1;
	const num_type *type = get_type(tk);
	if (type == nullptr)
		return -1;
	std::snprintf(dstbuf, size, "%s", type->name);
	return 0;
}

} // extern "C"
