/*
 * Two test bodies run as two processes: the first creates and fills both summaries, then starts
 * the second by its test name. Only the summary names link them; each rebuilds keys and expected
 * sets from the index i.
 */
#include <algorithm>

/* A secondary process finds the primary's summaries by name and gets the
 * same answers from them. */
#include <gtest/gtest.h>

#include "member_test.h"
#include "ovx_eal.h"
#include "ovx_test_env.h"

namespace {

constexpr uint32_t KEYS = 1000;

TEST(MemberShared, SecondaryLooksUpThePrimarysSummaries)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(32);
	ASSERT_GE(args.init(), 0);
	const auto ht_p = ht_params("shared_ht", 4096);
	const auto vbf_p = vbf_params("shared_vbf", KEYS, 4, 0.01f);
	struct ovx_member_setsummary *ht = ovx_member_create(&ht_p);
	struct ovx_member_setsummary *vbf = ovx_member_create(&vbf_p);
	ASSERT_NE(ht, nullptr);
	ASSERT_NE(vbf, nullptr);
	for (uint32_t i = 0; i < KEYS; i++) {
		const test_key k = member_key(i);
		ASSERT_GE(ovx_member_add(ht, &k, (ovx_member_set_t)(i + 1)), 0);
		ASSERT_EQ(ovx_member_add(vbf, &k, (ovx_member_set_t)(i % 4 + 1)), 0);
	}
	// The summaries must outlive this call, so they are freed after it. EXPECT rather than ASSERT
	// lets those frees run even when the secondary fails.
	auto r = ovx_test::run_secondary("MemberShared.SecondaryBody");
	EXPECT_EQ(r.exit_code, 0) << r.output;
	ovx_member_free(vbf);
	ovx_member_free(ht);
}

OVX_TEST_BODY(MemberShared, SecondaryBody)
{
	OVX_TEST_SECONDARY_ONLY();
	ovx_test::EalArgs args;
	args.huge();
	ASSERT_GE(args.init(), 0);
	struct ovx_member_setsummary *ht = ovx_member_find_existing("shared_ht");
	struct ovx_member_setsummary *vbf = ovx_member_find_existing("shared_vbf");
	ASSERT_NE(ht, nullptr);
	ASSERT_NE(vbf, nullptr);
	for (uint32_t i = 0; i < KEYS; i++) {
		const test_key k = member_key(i);
		ovx_member_set_t sets[4];
		const int n = ovx_member_lookup_multi(ht, &k, 4, sets);
		ASSERT_GE(n, 1);
		// Other sets may be reported too, so the key's own set need only be among the n found.
		EXPECT_NE(std::find(sets, sets + n, i + 1), sets + n) << i;
		ovx_member_set_t set;
		ASSERT_EQ(ovx_member_lookup(vbf, &k, &set), 1);
		// A lower set is accepted: for i = 6 the key was added to set 3, so 1 to 3 pass and 4
		// fails.
		EXPECT_LE(set, i % 4 + 1);
	}
}

} // namespace
