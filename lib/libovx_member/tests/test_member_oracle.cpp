/*
 * Summaries against an exact set: no added key is ever missed, keys never
 * added match no more often than the summary's rate allows, and bulk
 * lookups answer exactly as single ones.
 */
#include <errno.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "member_test.h"

namespace {

constexpr uint32_t BURST = OVX_MEMBER_LOOKUP_BULK_MAX;

/* The key's set is among its matches. */
bool has_set(const struct ovx_member_setsummary *ss, const test_key &k, ovx_member_set_t set,
	     uint32_t max)
{
	std::vector<ovx_member_set_t> found(max);
	const int n = ovx_member_lookup_multi(ss, &k, max, found.data());
	return std::find(found.begin(), found.begin() + std::max(n, 0), set) != found.end();
}

/* Matches among `probes` keys that were never added, looked up in bursts. */
uint64_t false_positives(const struct ovx_member_setsummary *ss, uint32_t probes)
{
	uint64_t hits = 0;
	test_key keys[BURST];
	const void *ptrs[BURST];
	ovx_member_set_t sets[BURST];
	for (uint32_t base = 0; base < probes; base += BURST) {
		for (uint32_t i = 0; i < BURST; i++) {
			keys[i] = member_key(base + i, true);
			ptrs[i] = &keys[i];
		}
		const int n = ovx_member_lookup_bulk(ss, ptrs, BURST, sets);
		EXPECT_GE(n, 0);
		hits += (uint64_t)n;
	}
	return hits;
}

/* Bursts of every length from 1 to 64 of added and never-added keys: bulk
 * and multi-match bulk results equal the single lookups'. */
void bulk_equals_single(const struct ovx_member_setsummary *ss, uint32_t added, uint32_t max)
{
	std::mt19937 rng(5);
	for (uint32_t len = 1; len <= BURST; len++) {
		test_key keys[BURST];
		const void *ptrs[BURST];
		for (uint32_t i = 0; i < len; i++) {
			keys[i] = member_key(rng() % (2 * added), rng() % 2);
			ptrs[i] = &keys[i];
		}
		ovx_member_set_t bulk[BURST], multi[BURST * 4];
		uint32_t counts[BURST];
		const int found = ovx_member_lookup_bulk(ss, ptrs, len, bulk);
		const int matched = ovx_member_lookup_multi_bulk(ss, ptrs, len, max, counts, multi);
		int single_found = 0;
		for (uint32_t i = 0; i < len; i++) {
			ovx_member_set_t set = 0xAAAA, one[4] = {};
			single_found += ovx_member_lookup(ss, &keys[i], &set);
			ASSERT_EQ(bulk[i], set) << len << " " << i;
			const int n = ovx_member_lookup_multi(ss, &keys[i], max, one);
			ASSERT_EQ(counts[i], (uint32_t)n);
			for (int j = 0; j < n; j++)
				ASSERT_EQ(multi[i * max + j], one[j]);
		}
		EXPECT_EQ(found, single_found);
		EXPECT_EQ(matched, single_found);
	}
}

/*
 * A table filled to 90% outside cache mode: every accepted key is found
 * with its set id. A key never added matches when an entry of one of its
 * two buckets has its 16-bit signature: at most 2 x 16 x fill / 2^16.
 */
TEST_F(MemberTest, HashTableAgainstExactSet)
{
	constexpr uint32_t entries = 1U << 16;
	struct ovx_member_setsummary *ht = create(ht_params("mht_oracle", entries));
	ASSERT_NE(ht, nullptr);
	std::unordered_map<uint64_t, ovx_member_set_t> exact;
	uint32_t refused = 0;
	for (uint32_t i = 0; exact.size() < entries * 9 / 10; i++) {
		const test_key k = member_key(i);
		const auto set = (ovx_member_set_t)(i % OVX_MEMBER_HT_MAX_SET + 1);
		const int r = ovx_member_add(ht, &k, set);
		ASSERT_TRUE(r == 0 || r == 1 || r == -ENOSPC) << r;
		if (r < 0)
			refused++;
		else
			exact[i] = set;
	}
	EXPECT_EQ(refused, 0U);
	for (const auto &[i, set] : exact)
		ASSERT_TRUE(has_set(ht, member_key(i), set, 4)) << i;

	const uint32_t probes = scaled(1000000);
	const double fill = (double)exact.size() / entries;
	const double bound = 2.0 * OVX_MEMBER_BUCKET_ENTRIES * fill / 65536.0;
	const double rate = (double)false_positives(ht, probes) / probes;
	RecordProperty("false_positive_rate", std::to_string(rate));
	EXPECT_LE(rate, 1.2 * bound) << "bound " << bound;
	bulk_equals_single(ht, (uint32_t)exact.size(), 4);
}

/* Filling a small table until it refuses: every key taken before is still
 * there with its set id, and the refusal changed nothing. */
TEST_F(MemberTest, HashTableFullKeepsKeys)
{
	struct ovx_member_setsummary *ht = create(ht_params("mht_full", 256));
	ASSERT_NE(ht, nullptr);
	std::vector<std::pair<uint32_t, ovx_member_set_t>> taken;
	int r = 0;
	uint32_t i = 0;
	for (; (r = ovx_member_add(ht, &(const test_key &)member_key(i),
				   (ovx_member_set_t)(i + 1))) >= 0;
	     i++)
		taken.emplace_back(i, (ovx_member_set_t)(i + 1));
	EXPECT_EQ(r, -ENOSPC);
	EXPECT_GT(taken.size(), 200U);
	for (const auto &[k, set] : taken)
		EXPECT_TRUE(has_set(ht, member_key(k), set, 4)) << k;
	ovx_member_set_t set;
	EXPECT_EQ(ovx_member_lookup(ht, &(const test_key &)member_key(i), &set), 0);
}

/* Cache mode forgets keys but never reports a set a key was not added
 * with unless signatures collide; bulk agrees with single. */
TEST_F(MemberTest, HashTableCacheBulkEqualsSingle)
{
	struct ovx_member_setsummary *ht = create(ht_params("mht_cache", 1024, true));
	ASSERT_NE(ht, nullptr);
	uint32_t evictions = 0;
	for (uint32_t i = 0; i < 2048; i++) {
		const test_key k = member_key(i);
		const int r = ovx_member_add(ht, &k, (ovx_member_set_t)(i % 7 + 1));
		ASSERT_GE(r, 0);
		evictions += r == 1;
		ovx_member_set_t set;
		ASSERT_EQ(ovx_member_lookup(ht, &k, &set), 1);
		EXPECT_EQ(set, i % 7 + 1);
	}
	EXPECT_GT(evictions, 512U);
	bulk_equals_single(ht, 2048, 4);
}

/*
 * Bloom filters of 8 sets sized for 100000 keys at 1%: every added key is
 * found in its set, and keys never added match at no more than 1.2 times
 * the rate asked for.
 */
TEST_F(MemberTest, BloomFiltersAgainstExactSet)
{
	struct {
		uint32_t keys, sets;
		float rate;
	} cases[] = {{100000, 8, 0.01f}, {20000, 1, 0.05f}, {64000, 32, 0.02f}};
	for (auto &c : cases) {
		const std::string name = "mvbf_oracle" + std::to_string(c.sets);
		struct ovx_member_setsummary *vbf =
			create(vbf_params(name.c_str(), c.keys, c.sets, c.rate));
		ASSERT_NE(vbf, nullptr);
		for (uint32_t i = 0; i < c.keys; i++) {
			const test_key k = member_key(i);
			ASSERT_EQ(ovx_member_add(vbf, &k, (ovx_member_set_t)(i % c.sets + 1)), 0);
		}
		for (uint32_t i = 0; i < c.keys; i++) {
			const test_key k = member_key(i);
			const auto set = (ovx_member_set_t)(i % c.sets + 1);
			ovx_member_set_t first;
			ASSERT_EQ(ovx_member_lookup(vbf, &k, &first), 1) << i;
			ASSERT_LE(first, set);
			ASSERT_TRUE(has_set(vbf, k, set, 32)) << i;
		}
		const uint32_t probes = scaled(1000000);
		const double rate = (double)false_positives(vbf, probes) / probes;
		RecordProperty("false_positive_rate_" + std::to_string(c.sets), std::to_string(rate));
		EXPECT_LE(rate, 1.2 * c.rate) << c.sets << " sets";
		bulk_equals_single(vbf, c.keys, 3);
	}
}

} // namespace
