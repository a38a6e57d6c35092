/*
 * Checks the error texts, string splitting, bounded copy and hex dumps against exact expected
 * output. Splitting is driven by a table of cases, and the dump functions write to a memory stream
 * through one shared helper.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "ovx_errno.h"
#include "ovx_hexdump.h"
#include "ovx_string_fns.h"

namespace {

TEST(Strerror, OwnSystemAndUnknownNumbers)
{
	EXPECT_STREQ(ovx_strerror(E_OVX_SECONDARY), "Invalid call in secondary process");
	EXPECT_STREQ(ovx_strerror(E_OVX_NO_CONFIG), "Missing ovx_config structure");
	EXPECT_STREQ(ovx_strerror(1003), "Unknown error 1003");
	EXPECT_STREQ(ovx_strerror(EINVAL), "Invalid argument");
	EXPECT_STREQ(ovx_strerror(ENODEV), "No such device");
	EXPECT_STREQ(ovx_strerror(1000), "Unknown error 1000");
	EXPECT_STREQ(ovx_strerror(-5), "Unknown error -5");
}

TEST(Strerror, BufferAndErrnoArePerThread)
{
	ovx_errno = 7;
	// Points into this thread's own buffer. With a buffer common to all threads it would read 5678
	// after the call below.
	const char *mine = ovx_strerror(1234);
	std::string other_text;
	int other_errno = -1;
	std::thread([&] {
		// A new thread starts with 0, not with the 7 set by its creator.
		other_errno = ovx_errno;
		ovx_errno = 99;
		// Copied into a string because the thread's buffer must not be used once the thread has
		// ended.
		other_text = ovx_strerror(5678);
	}).join();
	EXPECT_EQ(other_errno, 0);
	EXPECT_EQ(ovx_errno, 7);
	EXPECT_STREQ(mine, "Unknown error 1234");
	EXPECT_EQ(other_text, "Unknown error 5678");
}

// The last token allowed by max keeps the rest of the text: "a,b,c" with max 2 gives "a" and
// "b,c". Empty tokens at the start or in the middle are kept, one at the end is dropped. A length
// or max of zero or below gives no tokens.
struct SplitCase {
	const char *input;
	int len; /* -1: the whole string */
	int max;
	char delim;
	std::vector<std::string> tokens;
};

TEST(Strsplit, Table)
{
	const SplitCase cases[] = {
		{"a,b,c", -1, 8, ',', {"a", "b", "c"}},
		{"a,b,c", -1, 2, ',', {"a", "b,c"}},
		{"a,b,c", -1, 1, ',', {"a,b,c"}},
		{",a", -1, 4, ',', {"", "a"}},
		{"a,,b", -1, 4, ',', {"a", "", "b"}},
		{"a,", -1, 4, ',', {"a"}},
		{"a b", -1, 4, ',', {"a b"}},
		{"ab,cd,ef", 4, 8, ',', {"ab", "c"}}, /* stops after 4 characters */
		{"", -1, 4, ',', {}},
		{"a,b", 0, 4, ',', {}},
		{"a,b", -3, 4, ',', {}},
		{"a,b", -1, 0, ',', {}},
		{"a,b", -1, -1, ',', {}},
	};
	for (const auto &c : cases) {
		std::string buf = c.input;
		// Splitting stores zeros over the delimiters, so it needs a writable copy.
		std::vector<char> storage(buf.begin(), buf.end());
		storage.push_back('\0');
		// Eight slots cover the largest max in the table.
		char *tokens[8] = {};
		int len = c.len == -1 ? (int)buf.size() : c.len;
		int n = ovx_strsplit(storage.data(), len, tokens, c.max, c.delim);
		ASSERT_EQ(n, (int)c.tokens.size()) << c.input << " max " << c.max;
		for (int i = 0; i < n; i++) {
			/* A token stops at the stored zero or at the scan limit. */
			std::string tok(tokens[i]);
			// The scan limit puts no zero into the text. For "ab,cd,ef" with length 4 the second
			// token starts at offset 3, so only 4 - 3 = 1 character counts, "c".
			if (c.len != -1)
				tok = tok.substr(0, storage.data() + len - tokens[i]);
			EXPECT_EQ(tok, c.tokens[i]) << c.input << " token " << i;
		}
	}
}

TEST(Strsplit, NullArgumentsFailWithEinval)
{
	char s[] = "a,b";
	char *tokens[2];
	// Cleared before each call, so that EINVAL can only come from that call.
	errno = 0;
	EXPECT_EQ(ovx_strsplit(nullptr, 3, tokens, 2, ','), -1);
	EXPECT_EQ(errno, EINVAL);
	errno = 0;
	EXPECT_EQ(ovx_strsplit(s, 3, nullptr, 2, ','), -1);
	EXPECT_EQ(errno, EINVAL);
}

TEST(Strlcpy, TruncatesAndTerminates)
{
	char buf[4];
	// The result is the length of the source, 6, not the 3 characters copied; a result not below
	// the buffer size means truncation.
	EXPECT_EQ(ovx_strlcpy(buf, "abcdef", sizeof(buf)), 6u);
	EXPECT_STREQ(buf, "abc");
	EXPECT_EQ(ovx_strlcpy(buf, "ab", sizeof(buf)), 2u);
	EXPECT_STREQ(buf, "ab");
}

std::string dump(void (*fn)(FILE *, const char *, const void *, unsigned), const char *title, const void *buf,
		 unsigned len)
{
	char *out = nullptr;
	size_t n = 0;
	FILE *f = open_memstream(&out, &n);
	fn(f, title, buf, len);
	// Closing flushes the stream and sets out and n; the buffer then belongs to the caller, who
	// frees it.
	fclose(f);
	std::string s(out, n);
	free(out);
	return s;
}

TEST(Hexdump, FullAndShortLinesStayAligned)
{
	unsigned char bytes[20];
	// The first 16 bytes are the letters A to P. The last four are 00, 7F, 80 and 81, none
	// printable, so each shows as a dot.
	for (unsigned i = 0; i < 20; i++)
		bytes[i] = (unsigned char)(i < 16 ? 0x41 + i : i == 16 ? 0x00 : 0x7F + i - 17);
	char head[64];
	snprintf(head, sizeof(head), "t at [%p], len=20\n", (void *)bytes);
	std::string expect = head;
	expect += "00000000: 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 | ABCDEFGHIJKLMNOP\n";
	expect += "00000010: 00 7F 80 81";
	// The 12 missing bytes are filled with three characters each, the width of a byte column, and
	// the 13th is the usual separator.
	for (int i = 0; i < 13; i++)
		expect += " | ";
	expect += "....\n";
	EXPECT_EQ(dump(ovx_hexdump, "t", bytes, 20), expect);

	snprintf(head, sizeof(head), "  Dump data at [%p], len=0\n", (void *)bytes);
	EXPECT_EQ(dump(ovx_hexdump, nullptr, bytes, 0), head);
}

TEST(Memdump, OneLineOfHex)
{
	const unsigned char bytes[] = {0x00, 0xab, 0x10};
	EXPECT_EQ(dump(ovx_memdump, "m", bytes, 3), "m: 00:ab:10\n");
	EXPECT_EQ(dump(ovx_memdump, nullptr, bytes, 1), "00\n");
	EXPECT_EQ(dump(ovx_memdump, "m", bytes, 0), "m: \n");

	/* Long inputs pass through the line buffer without loss. */
	std::vector<unsigned char> many(100);
	std::string expect;
	for (unsigned i = 0; i < many.size(); i++) {
		many[i] = (unsigned char)i;
		char b[4];
		snprintf(b, sizeof(b), "%02x", i);
		expect += b;
		// Colons go between bytes only, so 100 bytes give 200 digits and 99 colons.
		if (i + 1 < many.size())
			expect += ":";
	}
	EXPECT_EQ(dump(ovx_memdump, nullptr, many.data(), (unsigned)many.size()), expect + "\n");
}

} // namespace
