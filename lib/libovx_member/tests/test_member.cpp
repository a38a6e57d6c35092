/* Membership summaries: creation and its refusals, the named list, the
 * argument checks of the dispatch, and the edge cases of each kind. */
#include <errno.h>
#include <math.h>

#include <algorithm>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "member_test.h"
#include "ovx_errno.h"
#include "ovx_malloc.h"

namespace {

// Drives the public membership calls on small summaries with fixed keys, so every run sees the
// same hashes and the same matches. Summaries are made through the fixture's create(), and
// refusals are read from ovx_errno after a failed creation or from the negative return of the
// other calls. Stranger keys from member_key() stand for keys that were not added. Within a test
// the order of calls matters: later expectations rely on what earlier adds, deletes and resets
// left in the same table.
TEST_F(MemberTest, CreateRefusals)
{
	ovx_errno = 0;
	EXPECT_EQ(ovx_member_create(nullptr), nullptr);
	EXPECT_EQ(ovx_errno, EINVAL);

	// Each row spoils one parameter of an otherwise usable set. The vBF rows reach
	// ovx_member_create_vbf(), whose rate test is written as !(rate > 0 && rate <= 1) so that NaN,
	// which fails every comparison, is refused too. For 4e9 keys at 1e-6 the formula asks for
	// about 1.15e11 bits, far above 2^31.
	struct {
		const char *what;
		ovx_member_parameters p;
	} bad[] = {
		{"null name", ht_params(nullptr, 64)},
		{"key length 0", [] { auto p = ht_params("mbad", 64); p.key_len = 0; return p; }()},
		{"equal seeds", [] { auto p = ht_params("mbad", 64); p.sec_hash_seed = 1; return p; }()},
		{"type 2", [] { auto p = ht_params("mbad", 64); p.type = 2; return p; }()},
		{"ht 8 keys", ht_params("mbad", 8)},
		{"ht 0 keys", ht_params("mbad", 0)},
		{"ht 2^30 + 1", ht_params("mbad", (1U << 30) + 1)},
		{"ht 2^31 + 1", ht_params("mbad", (1U << 31) + 1)},
		{"vbf 3 sets", vbf_params("mbad", 100, 3, 0.01f)},
		{"vbf 0 sets", vbf_params("mbad", 100, 0, 0.01f)},
		{"vbf 64 sets", vbf_params("mbad", 100, 64, 0.01f)},
		{"vbf 0 keys", vbf_params("mbad", 0, 4, 0.01f)},
		{"vbf rate 0", vbf_params("mbad", 100, 4, 0.0f)},
		{"vbf rate 1.5", vbf_params("mbad", 100, 4, 1.5f)},
		{"vbf rate -0.5", vbf_params("mbad", 100, 4, -0.5f)},
		{"vbf rate NaN", vbf_params("mbad", 100, 4, NAN)},
		/* needs no bit at all */
		{"vbf rate 1", vbf_params("mbad", 100, 4, 1.0f)},
		/* 1 - rate rounds to 1 in single precision */
		{"vbf rate 1e-9", vbf_params("mbad", 100, 32, 1e-9f)},
		/* more than 2^31 bits per filter */
		{"vbf 4e9 keys", vbf_params("mbad", 4000000000U, 1, 1e-6f)},
	};
	for (auto &c : bad) {
		// Cleared for every row, otherwise the EINVAL of the row before would satisfy the check.
		ovx_errno = 0;
		EXPECT_EQ(create(c.p), nullptr) << c.what;
		EXPECT_EQ(ovx_errno, EINVAL) << c.what;
	}
	// A refused creation must leave no entry behind under its name.
	EXPECT_EQ(ovx_member_find_existing("mbad"), nullptr);

	LogCapture log;
	auto p = ht_params("mbad", 64);
	p.key_len = 0;
	create(p);
	EXPECT_TRUE(log.has("ovx_member_create(): Create setsummary with invalid parameters\n"))
		<< log.text();
	// 3 is not a power of two: 3 & 2 is 2, not 0. The message comes from refuse(), which spells
	// out the name of the create function because __func__ there would give its own.
	create(vbf_params("mbad", 100, 3, 0.01f));
	EXPECT_TRUE(log.has("ovx_member_create_vbf(): Membership vBF create with invalid parameters\n"))
		<< log.text();
}

TEST_F(MemberTest, NamedList)
{
	struct ovx_member_setsummary *ht = create(ht_params("mnames", 64));
	ASSERT_NE(ht, nullptr);
	/* A listed name is refused whatever the type; the first stays. */
	ovx_errno = 0;
	// The parameters are valid for a vBF, so only the name can be the cause of the refusal.
	EXPECT_EQ(create(vbf_params("mnames", 100, 4, 0.01f)), nullptr);
	EXPECT_EQ(ovx_errno, EEXIST);
	EXPECT_EQ(ovx_member_find_existing("mnames"), ht);
	ovx_errno = 0;
	// A proper prefix of a listed name must not match: the comparison covers the whole name.
	EXPECT_EQ(ovx_member_find_existing("mname"), nullptr);
	EXPECT_EQ(ovx_errno, ENOENT);

	/* 40 characters are kept as 31: found by those, not by all 40, and
	 * not a duplicate of a second creation under the 40. */
	const std::string long_name(40, 'm');
	struct ovx_member_setsummary *l1 = create(ht_params(long_name.c_str(), 64));
	ASSERT_NE(l1, nullptr);
	EXPECT_STREQ(l1->name, long_name.substr(0, 31).c_str());
	EXPECT_EQ(ovx_member_find_existing(long_name.c_str()), nullptr);
	// Two listed summaries now carry the same 31-character name, so the test tells them apart by
	// pointer.
	struct ovx_member_setsummary *l2 = create(ht_params(long_name.c_str(), 64));
	EXPECT_NE(l2, nullptr);
	EXPECT_NE(l2, l1);

	/* Free compares the pointer with the listed ones only. */
	struct ovx_member_setsummary fake{};
	// With a valid type, the type cannot be what stops the free; only the missing list entry can.
	fake.type = OVX_MEMBER_TYPE_HT;
	ovx_member_free(&fake);
	ovx_member_free(nullptr);
	EXPECT_EQ(ovx_member_find_existing("mnames"), ht);
}

TEST_F(MemberTest, DispatchRefusals)
{
	struct ovx_member_setsummary *ht = create(ht_params("mdisp_ht", 64));
	struct ovx_member_setsummary *vbf = create(vbf_params("mdisp_vbf", 64, 4, 0.01f));
	ASSERT_NE(ht, nullptr);
	ASSERT_NE(vbf, nullptr);
	// A shallow copy: it shares the table of ht, so it must not be freed, and only its type
	// differs from a working summary.
	struct ovx_member_setsummary odd = *ht;
	odd.type = 5;
	const test_key k = member_key(1);
	// One slot more than the limit, here and in the result arrays, so that a burst of 65 is backed
	// by real memory and is refused for its length alone.
	const void *keys[OVX_MEMBER_LOOKUP_BULK_MAX + 1];
	for (auto &p : keys)
		p = &k;
	ovx_member_set_t set = 0, sets[OVX_MEMBER_LOOKUP_BULK_MAX + 1];
	uint32_t counts[OVX_MEMBER_LOOKUP_BULK_MAX + 1];

	// Both kinds must give the same answers, since these checks come before the call is passed to
	// either one. The bulk lookups that expect 0 hits have to run before the key is added further
	// down.
	for (const struct ovx_member_setsummary *ss : {ht, vbf}) {
		EXPECT_EQ(ovx_member_add(ss, nullptr, 1), -EINVAL);
		EXPECT_EQ(ovx_member_lookup(ss, nullptr, &set), -EINVAL);
		EXPECT_EQ(ovx_member_lookup(ss, &k, nullptr), -EINVAL);
		EXPECT_EQ(ovx_member_lookup_bulk(ss, nullptr, 1, sets), -EINVAL);
		EXPECT_EQ(ovx_member_lookup_bulk(ss, keys, 1, nullptr), -EINVAL);
		EXPECT_EQ(ovx_member_lookup_multi(ss, &k, 2, nullptr), -EINVAL);
		EXPECT_EQ(ovx_member_lookup_multi_bulk(ss, keys, 1, 1, nullptr, sets), -EINVAL);
		EXPECT_EQ(ovx_member_lookup_multi_bulk(ss, keys, 1, 1, counts, nullptr), -EINVAL);
		/* The per-call arrays hold 64 keys. */
		EXPECT_EQ(ovx_member_lookup_bulk(ss, keys, 64, sets), 0);
		EXPECT_EQ(ovx_member_lookup_bulk(ss, keys, 65, sets), -EINVAL);
		EXPECT_EQ(ovx_member_lookup_multi_bulk(ss, keys, 64, 1, counts, sets), 0);
		EXPECT_EQ(ovx_member_lookup_multi_bulk(ss, keys, 65, 1, counts, sets), -EINVAL);
		// An empty burst is valid and finds nothing; it is not an error.
		EXPECT_EQ(ovx_member_lookup_bulk(ss, keys, 0, sets), 0);
		/* A maximum of 0 leaves no slot for the first match. */
		ASSERT_EQ(ovx_member_add(ss, &k, 1), 0);
		// A marker that is no expected result: if it is still there after the call, nothing was
		// written to the output.
		set = 0xAAAA;
		EXPECT_EQ(ovx_member_lookup_multi(ss, &k, 0, &set), -EINVAL);
		EXPECT_EQ(set, 0xAAAA);
		EXPECT_EQ(ovx_member_lookup_multi_bulk(ss, keys, 1, 0, counts, &set), -EINVAL);
		EXPECT_EQ(set, 0xAAAA);
		EXPECT_EQ(ovx_member_lookup_multi(ss, &k, 1, &set), 1);
		EXPECT_EQ(set, 1);
	}
	/* Delete is the hash table's alone. */
	EXPECT_EQ(ovx_member_delete(vbf, &k, 1), -EINVAL);
	EXPECT_EQ(ovx_member_lookup(vbf, &k, &set), 1);
	EXPECT_EQ(ovx_member_delete(ht, nullptr, 1), -EINVAL);
	EXPECT_EQ(ovx_member_delete(nullptr, &k, 1), -EINVAL);

	EXPECT_EQ(ovx_member_add(nullptr, &k, 1), -EINVAL);
	EXPECT_EQ(ovx_member_add(&odd, &k, 1), -EINVAL);
	EXPECT_EQ(ovx_member_lookup(&odd, &k, &set), -EINVAL);
	EXPECT_EQ(ovx_member_lookup_bulk(&odd, keys, 1, sets), -EINVAL);
	EXPECT_EQ(ovx_member_lookup_multi(&odd, &k, 1, sets), -EINVAL);
	EXPECT_EQ(ovx_member_lookup_multi_bulk(&odd, keys, 1, 1, counts, sets), -EINVAL);
	EXPECT_EQ(ovx_member_delete(&odd, &k, 1), -EINVAL);
	// Reset returns nothing, so the test only asks that both calls come back.
	ovx_member_reset(&odd);
	ovx_member_reset(nullptr);
}

/* num_keys 9: 16 entries in one bucket, so both buckets of every key are
 * bucket 0. */
TEST_F(MemberTest, HashTableOneBucket)
{
	struct ovx_member_setsummary *ht = create(ht_params("mone", 9));
	struct ovx_member_setsummary *cache = create(ht_params("mone_c", 9, true));
	ASSERT_NE(ht, nullptr);
	ASSERT_NE(cache, nullptr);
	EXPECT_EQ(ht->bucket_cnt, 1U);
	// Sixteen keys with set ids 1 to 16 fill the bucket completely in both tables.
	for (uint32_t i = 0; i < 16; i++) {
		const test_key k = member_key(i);
		EXPECT_EQ(ovx_member_add(ht, &k, (ovx_member_set_t)(i + 1)), 0) << i;
		EXPECT_EQ(ovx_member_add(cache, &k, (ovx_member_set_t)(i + 1)), 0) << i;
	}
	const test_key k17 = member_key(16);
	// Moving an entry to its other bucket cannot help, as that is the same full bucket. The plain
	// table therefore refuses, while the cache evicts an entry to make room and reports this with
	// 1.
	EXPECT_EQ(ovx_member_add(ht, &k17, 17), -ENOSPC);
	EXPECT_EQ(ovx_member_add(cache, &k17, 17), 1);
	ovx_member_set_t set;
	EXPECT_EQ(ovx_member_lookup(cache, &k17, &set), 1);
	EXPECT_EQ(set, 17);
	/* The refused key changed nothing. */
	for (uint32_t i = 0; i < 16; i++) {
		const test_key k = member_key(i);
		EXPECT_EQ(ovx_member_lookup(ht, &k, &set), 1);
		EXPECT_EQ(set, i + 1);
	}
	EXPECT_EQ(ovx_member_lookup(ht, &k17, &set), 0);
	EXPECT_EQ(set, OVX_MEMBER_NO_MATCH);
}

TEST_F(MemberTest, HashTableEntries)
{
	struct ovx_member_setsummary *ht = create(ht_params("mentries", 1024));
	struct ovx_member_setsummary *cache = create(ht_params("mentries_c", 1024, true));
	ASSERT_NE(ht, nullptr);
	ASSERT_NE(cache, nullptr);
	const test_key k = member_key(7);
	for (const struct ovx_member_setsummary *ss : {ht, cache}) {
		// Valid set ids run from 1 to 0x7FFF. 0 is what a lookup reports for no match, so it
		// cannot name a set.
		EXPECT_EQ(ovx_member_add(ss, &k, 0), -EINVAL);
		EXPECT_EQ(ovx_member_add(ss, &k, 0x8000), -EINVAL);
		EXPECT_EQ(ovx_member_add(ss, &k, 0xFFFF), -EINVAL);
		EXPECT_EQ(ovx_member_add(ss, &k, 0x7FFF), 0);
	}
	ovx_member_set_t sets[4] = {};
	/* Outside cache mode a second add is a second entry. */
	EXPECT_EQ(ovx_member_add(ht, &k, 5), 0);
	// Both entries have the same signature and are returned in the order they were added here.
	EXPECT_EQ(ovx_member_lookup_multi(ht, &k, 4, sets), 2);
	EXPECT_EQ(sets[0], 0x7FFF);
	EXPECT_EQ(sets[1], 5);
	EXPECT_EQ(ovx_member_lookup_multi(ht, &k, 1, sets), 1);
	/* In cache mode it replaces the set id. */
	EXPECT_EQ(ovx_member_add(cache, &k, 5), 0);
	EXPECT_EQ(ovx_member_lookup_multi(cache, &k, 4, sets), 1);
	EXPECT_EQ(sets[0], 5);

	/* Delete by set id. */
	EXPECT_EQ(ovx_member_delete(ht, &k, 6), -ENOENT);
	// Removes one entry only. The repeat finds none left, and the entry with set 5 survives.
	EXPECT_EQ(ovx_member_delete(ht, &k, 0x7FFF), 0);
	EXPECT_EQ(ovx_member_delete(ht, &k, 0x7FFF), -ENOENT);
	ovx_member_set_t set;
	EXPECT_EQ(ovx_member_lookup(ht, &k, &set), 1);
	EXPECT_EQ(set, 5);
	EXPECT_EQ(ovx_member_delete(ht, &k, 5), 0);
	EXPECT_EQ(ovx_member_lookup(ht, &k, &set), 0);
	EXPECT_EQ(set, OVX_MEMBER_NO_MATCH);

	/* Reset empties the table; adds work again. */
	EXPECT_EQ(ovx_member_lookup(cache, &k, &set), 1);
	ovx_member_reset(cache);
	EXPECT_EQ(ovx_member_lookup(cache, &k, &set), 0);
	EXPECT_EQ(ovx_member_add(cache, &k, 9), 0);
	EXPECT_EQ(ovx_member_lookup(cache, &k, &set), 1);
	EXPECT_EQ(set, 9);
}

TEST_F(MemberTest, BloomFilterSets)
{
	struct ovx_member_setsummary *vbf = create(vbf_params("mvbf8", 1000, 8, 0.01f));
	ASSERT_NE(vbf, nullptr);
	const test_key k = member_key(3), other = member_key(3, true);
	EXPECT_EQ(ovx_member_add(vbf, &k, 0), -EINVAL);
	EXPECT_EQ(ovx_member_add(vbf, &k, 9), -EINVAL);
	// Set 8 is the highest of this vector. The reset after it is needed, or the multi-match lookup
	// below would return three sets instead of two.
	EXPECT_EQ(ovx_member_add(vbf, &k, 8), 0);
	ovx_member_reset(vbf);
	ASSERT_EQ(ovx_member_add(vbf, &k, 2), 0);
	ASSERT_EQ(ovx_member_add(vbf, &k, 5), 0);
	ovx_member_set_t set, sets[4] = {};
	// Sets 2 and 5 give the vector 0x12. Its lowest bit is bit 1, hence set 2; clearing that
	// leaves 0x10, bit 4, hence set 5.
	EXPECT_EQ(ovx_member_lookup(vbf, &k, &set), 1);
	EXPECT_EQ(set, 2);
	EXPECT_EQ(ovx_member_lookup_multi(vbf, &k, 4, sets), 2);
	EXPECT_EQ(sets[0], 2);
	EXPECT_EQ(sets[1], 5);
	EXPECT_EQ(ovx_member_lookup_multi(vbf, &k, 1, sets), 1);
	EXPECT_EQ(ovx_member_lookup(vbf, &other, &set), 0);
	EXPECT_EQ(set, OVX_MEMBER_NO_MATCH);
	ovx_member_reset(vbf);
	EXPECT_EQ(ovx_member_lookup(vbf, &k, &set), 0);

	/* 32 sets: a lookup keeps all 32 bits of a word. */
	struct ovx_member_setsummary *wide = create(vbf_params("mvbf32", 1000, 32, 0.01f));
	ASSERT_NE(wide, nullptr);
	// 32 sets take a whole word per position: ctz(32) is 5, and log2(32 >> 5) is 0. Sets 31 and 32
	// then give the vector 0xC0000000, which a mask or shift one bit too narrow would cut.
	EXPECT_EQ(wide->mul_shift, 5U);
	EXPECT_EQ(wide->div_shift, 0U);
	EXPECT_EQ(ovx_member_add(wide, &k, 33), -EINVAL);
	ASSERT_EQ(ovx_member_add(wide, &k, 32), 0);
	ASSERT_EQ(ovx_member_add(wide, &k, 31), 0);
	EXPECT_EQ(ovx_member_lookup_multi(wide, &k, 4, sets), 2);
	EXPECT_EQ(sets[0], 31);
	EXPECT_EQ(sets[1], 32);
}

/* A rate so high that the formula asks for no position at all: with none,
 * every key would be a member of every set. */
TEST_F(MemberTest, BloomFilterKeepsOnePosition)
{
	// 1000 keys at 0.99 need 21 bits, rounded up to 32. 21 * ln 2 / 1000 is about 0.015, which
	// truncates to 0 positions and is raised to 1.
	struct ovx_member_setsummary *vbf = create(vbf_params("mvbf_hi", 1000, 1, 0.99f));
	ASSERT_NE(vbf, nullptr);
	EXPECT_EQ(vbf->num_hashes, 1U);
	ovx_member_set_t sets[32];
	// The filter is still empty. With no position to test, the vector would stay all ones and each
	// lookup would return 32 sets, 3200 in total.
	unsigned hits = 0;
	for (uint32_t i = 0; i < 100; i++) {
		const test_key k = member_key(i, true);
		hits += ovx_member_lookup_multi(vbf, &k, 32, sets);
	}
	EXPECT_EQ(hits, 0U);
	const test_key k = member_key(1);
	ASSERT_EQ(ovx_member_add(vbf, &k, 1), 0);
	EXPECT_EQ(ovx_member_lookup_multi(vbf, &k, 32, sets), 1);
}

/* Filters of fewer than 32 bits in all still get a whole word, which every
 * access reads. */
TEST_F(MemberTest, BloomFilterTinyArray)
{
	for (uint32_t sets : {1U, 2U, 4U, 8U}) {
		const std::string name = "mtiny" + std::to_string(sets);
		/* One key per filter at rate 1/2 needs 2 bits. */
		const float rate = (float)(1.0 - pow(0.5, sets));
		struct ovx_member_setsummary *vbf = create(vbf_params(name.c_str(), sets, sets, rate));
		ASSERT_NE(vbf, nullptr) << sets;
		EXPECT_EQ(vbf->bits, 2U);
		size_t usable = 0;
		// For one set, 2 bits / 8 is 0 bytes, and for eight sets it is 2, so the size must have
		// been raised to a full word.
		ASSERT_EQ(ovx_malloc_validate(vbf->table, &usable), 0);
		EXPECT_GE(usable, sizeof(uint32_t));
		for (uint32_t s = 1; s <= sets; s++) {
			const test_key k = member_key(s);
			ASSERT_EQ(ovx_member_add(vbf, &k, (ovx_member_set_t)s), 0);
		}
		ovx_member_set_t found[32];
		for (uint32_t s = 1; s <= sets; s++) {
			const test_key k = member_key(s);
			// With only 2 positions per filter, other sets are likely to match as well, so the
			// test looks for s among the results and does not expect a count of 1.
			const int n = ovx_member_lookup_multi(vbf, &k, 32, found);
			EXPECT_NE(std::find(found, found + n, s), found + n) << sets << " " << s;
		}
		ovx_member_reset(vbf);
		const test_key k = member_key(1);
		// Reset has to clear the raised size too; the unrounded 0 bytes of a single set would
		// leave the bits standing.
		EXPECT_EQ(ovx_member_lookup_multi(vbf, &k, 32, found), 0);
	}
}

} // namespace
