/*
 * Checks the argument parser and the walk over its result through the public calls alone. Strings
 * go through ovx_kvargs_parse, and the resulting list is compared pair by pair, or the null result
 * is matched with the exact text logged. The later tests drive ovx_kvargs_process with a recording
 * handler and compare what it saw with ovx_kvargs_count. Every list that a test obtains is freed
 * by that test.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "log_capture.h"
#include "ovx_kvargs.h"
#include "ovx_log.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies keys and values into strings, so that comparison is by content and not by pointer, with
// order and duplicates kept.
Pairs pairs_of(const ovx_kvargs *kv)
{
	Pairs out;
	for (unsigned i = 0; i < kv->count; i++)
		out.emplace_back(kv->pairs[i].key, kv->pairs[i].value);
	return out;
}

struct SplitCase {
	const char *args;
	Pairs pairs;
};

TEST(KvargsParse, SplitsPairs)
{
	// Empty pieces between commas vanish and a run of '=' acts as one, so "==a=b" gives a and b;
	// in "a=1=2" the part after the second '=' is dropped.
	const SplitCase cases[] = {
		{"", {}},
		{",,,", {}},
		{"a=1", {{"a", "1"}}},
		{",a=1,,b=2,", {{"a", "1"}, {"b", "2"}}},
		{"a=1=2", {{"a", "1"}}},
		{"==a=b", {{"a", "b"}}},
		{"a==b", {{"a", "b"}}},
		{"iface=eth2,iface=eth3", {{"iface", "eth2"}, {"iface", "eth3"}}},
		{"name=x y", {{"name", "x y"}}},
	};
	for (const SplitCase &c : cases) {
		SCOPED_TRACE(c.args);
		ovx_kvargs *kv = ovx_kvargs_parse(c.args, nullptr);
		ASSERT_NE(kv, nullptr);
		EXPECT_EQ(pairs_of(kv), c.pairs);
		ovx_kvargs_free(kv);
	}
}

TEST(KvargsParse, RejectsBadStrings)
{
	const std::pair<const char *, const char *> cases[] = {
		{"a", "PMD: Cannot parse arguments: wrong key or value\nparams=<a>\n"},
		{"a=", "PMD: Cannot parse arguments: wrong key or value\nparams=<a=>\n"},
		{"=a", "PMD: Cannot parse arguments: wrong key or value\nparams=<=a>\n"},
		{"a=1,b", "PMD: Cannot parse arguments: wrong key or value\nparams=<a=1,b>\n"},
		{"a=1,=,c=3", "PMD: Cannot parse arguments: wrong key or value\nparams=<a=1,=,c=3>\n"},
	};
	for (const auto &[args, message] : cases) {
		SCOPED_TRACE(args);
		// A new capture for each case keeps an earlier refusal out of the exact comparison below.
		LogCapture log;
		EXPECT_EQ(ovx_kvargs_parse(args, nullptr), nullptr);
		EXPECT_EQ(log.text(), message);
	}
}

TEST(KvargsParse, NullStringIsRefusedNotACrash)
{
	LogCapture log;
	EXPECT_EQ(ovx_kvargs_parse(nullptr, nullptr), nullptr);
	EXPECT_NE(log.text().find("PMD: Cannot parse arguments"), std::string::npos);
}

// Builds distinct keys joined by commas: n_pairs(3) is "k0=0,k1=1,k2=2", and 0 gives an empty
// string.
std::string n_pairs(int n)
{
	std::string s;
	for (int i = 0; i < n; i++)
		s += (i ? ",k" : "k") + std::to_string(i) + "=" + std::to_string(i);
	return s;
}

TEST(KvargsParse, HoldsAtMost32Pairs)
{
	// The limit is tested from both sides: 32 pairs fill the list up to index 31, and a 33rd makes
	// the whole parse fail instead of being cut off.
	ovx_kvargs *kv = ovx_kvargs_parse(n_pairs(OVX_KVARGS_MAX).c_str(), nullptr);
	ASSERT_NE(kv, nullptr);
	EXPECT_EQ(kv->count, 32u);
	EXPECT_STREQ(kv->pairs[31].key, "k31");
	EXPECT_STREQ(kv->pairs[31].value, "31");
	ovx_kvargs_free(kv);

	LogCapture log;
	EXPECT_EQ(ovx_kvargs_parse(n_pairs(OVX_KVARGS_MAX + 1).c_str(), nullptr), nullptr);
	EXPECT_EQ(log.text(), "PMD: Cannot parse arguments: list full\n");
	/* Separators do not count as pairs. */
	kv = ovx_kvargs_parse((",,," + n_pairs(OVX_KVARGS_MAX) + ",,,").c_str(), nullptr);
	ASSERT_NE(kv, nullptr);
	ovx_kvargs_free(kv);
}

TEST(KvargsParse, ValidKeys)
{
	static const char *const only_a[] = {"a", nullptr};
	// A list holding just its terminator allows no key at all, unlike a null list pointer, which
	// turns the key check off.
	static const char *const none[] = {nullptr};
	const struct {
		const char *args;
		const char *const *keys;
		const char *refused; /* null: accepted */
	} cases[] = {
		{"", only_a, nullptr},
		{"", none, nullptr},
		{"a=1,a=2", only_a, nullptr},
		{"a=1,b=2", only_a, "b"},
		{"b=2,c=3", only_a, "b"},
		{"A=1", only_a, "A"},
		{"ab=1", only_a, "ab"},
		{"a=1", none, "a"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.args);
		LogCapture log;
		ovx_kvargs *kv = ovx_kvargs_parse(c.args, c.keys);
		if (c.refused == nullptr) {
			EXPECT_NE(kv, nullptr);
			EXPECT_EQ(log.text(), "");
		} else {
			EXPECT_EQ(kv, nullptr);
			// The exact match also shows that one bad key is reported: "b=2,c=3" names b and says
			// nothing of c.
			EXPECT_EQ(log.text(),
				  std::string("PMD: Error parsing device, invalid key <") + c.refused + ">\n");
		}
		// Refused cases arrive here with a null list, which the free call must accept.
		ovx_kvargs_free(kv);
	}
}

struct Seen {
	std::vector<std::string> values;
	// The default of -1 matches no call index, so the handler then succeeds each time.
	int fail_at = -1; /* call index that returns -1 */
};

int record(const char *key, const char *value, void *opaque)
{
	auto *seen = static_cast<Seen *>(opaque);
	seen->values.push_back(std::string(key) + "=" + value);
	// The value is already stored, so size minus one is the index of this call; the failing call
	// is recorded too.
	return int(seen->values.size()) - 1 == seen->fail_at ? -1 : 0;
}

TEST(KvargsProcess, HandlerPerMatchingKeyInOrder)
{
	ovx_kvargs *kv = ovx_kvargs_parse("a=1,b=2,a=3", nullptr);
	ASSERT_NE(kv, nullptr);

	Seen a;
	EXPECT_EQ(ovx_kvargs_process(kv, "a", record, &a), 0);
	EXPECT_EQ(a.values, (std::vector<std::string>{"a=1", "a=3"}));

	Seen all;
	EXPECT_EQ(ovx_kvargs_process(kv, nullptr, record, &all), 0);
	EXPECT_EQ(all.values, (std::vector<std::string>{"a=1", "b=2", "a=3"}));

	// Failing at index 0 must end the walk: a=3 also matches, yet one value is recorded.
	Seen stop;
	stop.fail_at = 0;
	EXPECT_EQ(ovx_kvargs_process(kv, "a", record, &stop), -1);
	EXPECT_EQ(stop.values.size(), 1u);

	Seen unknown;
	// A key without matches is a success with no calls, whereas a null handler or a null list is
	// an error.
	EXPECT_EQ(ovx_kvargs_process(kv, "c", record, &unknown), 0);
	EXPECT_TRUE(unknown.values.empty());
	EXPECT_EQ(ovx_kvargs_process(kv, "a", nullptr, nullptr), -1);
	EXPECT_EQ(ovx_kvargs_process(nullptr, "a", record, &unknown), -1);

	EXPECT_EQ(ovx_kvargs_count(kv, "a"), 2u);
	EXPECT_EQ(ovx_kvargs_count(kv, "b"), 1u);
	// Keys are compared with case, so "A" does not find the two "a" pairs.
	EXPECT_EQ(ovx_kvargs_count(kv, "A"), 0u);
	EXPECT_EQ(ovx_kvargs_count(kv, nullptr), 3u);
	EXPECT_EQ(ovx_kvargs_count(nullptr, "a"), 0u);
	ovx_kvargs_free(kv);
	ovx_kvargs_free(nullptr);
}

TEST(KvargsProcess, EmptyListVisitsNothing)
{
	// An empty string yields a list with no pairs, which callers can tell from the null of a
	// refusal.
	ovx_kvargs *kv = ovx_kvargs_parse("", nullptr);
	ASSERT_NE(kv, nullptr);
	Seen seen;
	EXPECT_EQ(ovx_kvargs_process(kv, nullptr, record, &seen), 0);
	EXPECT_TRUE(seen.values.empty());
	EXPECT_EQ(ovx_kvargs_count(kv, "a"), 0u);
	ovx_kvargs_free(kv);
}

} // namespace
