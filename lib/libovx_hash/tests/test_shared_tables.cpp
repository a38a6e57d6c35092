/* A secondary process finds the primary's tables by name and looks keys
 * and routes up in them: through the hash function address the table keeps
 * in shared memory, and through the route table's lock-free lookup. */
#include <string.h>

#include <gtest/gtest.h>

#include "ovx_eal.h"
#include "ovx_hash.h"
#include "ovx_lpm.h"
#include "ovx_test_env.h"
#include "test_made_up_iova.h"

namespace {

/* A function of this program: the same address in both processes. */
uint32_t shared_hash(const void *key, uint32_t len, uint32_t init)
{
	uint32_t s = init;
	for (uint32_t i = 0; i < len; i++)
		s = s * 31 + static_cast<const uint8_t *>(key)[i];
	return s;
}

const uint8_t KEY[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr uint32_t NET = 0x0A010200; /* 10.1.2.0/24 */

TEST(SharedTables, SecondaryUsesThePrimarysHash)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(64);
	ASSERT_GE(args.init(), 0);

	struct ovx_hash_parameters p = {};
	p.name = "shared";
	p.entries = 1024;
	p.key_len = sizeof(KEY);
	p.hash_func = shared_hash;
	p.socket_id = -1;
	struct ovx_hash *h = ovx_hash_create(&p);
	ASSERT_NE(h, nullptr);
	ASSERT_EQ(ovx_hash_add_key_data(h, KEY, (void *)0x77), 0);

	auto r = ovx_test::run_secondary("SharedTables.HashSecondaryBody");
	EXPECT_EQ(r.exit_code, 0) << r.output;
	ovx_hash_free(h);
}

OVX_TEST_BODY(SharedTables, HashSecondaryBody)
{
	OVX_TEST_SECONDARY_ONLY();
	ovx_test::EalArgs args;
	args.huge();
	ASSERT_GE(args.init(), 0);
	struct ovx_hash *h = ovx_hash_find_existing("shared");
	ASSERT_NE(h, nullptr);
	void *data = nullptr;
	EXPECT_EQ(ovx_hash_lookup_data(h, KEY, &data), 0);
	EXPECT_EQ(data, (void *)0x77);
	EXPECT_EQ(ovx_hash_hash(h, KEY), shared_hash(KEY, sizeof(KEY), 0));
}

TEST(SharedTables, SecondaryUsesThePrimarysRouteTable)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	/* A route table's first level is one heap block of 64 MiB: made-up IO
	 * addresses make the pages one segment, whatever their physical
	 * layout (test_made_up_iova.h). */
	ASSERT_EQ(ovx_test::use_made_up_iova(), 0);
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(128);
	ASSERT_GE(args.init(), 0);

	struct ovx_lpm_config cfg = {64, 16, 0};
	struct ovx_lpm *lpm = ovx_lpm_create("shared4", -1, &cfg);
	ASSERT_NE(lpm, nullptr);
	ASSERT_EQ(ovx_lpm_add(lpm, NET, 24, 7), 0);
	ASSERT_EQ(ovx_lpm_add(lpm, NET | 9, 32, 9), 0);

	auto r = ovx_test::run_secondary("SharedTables.RouteSecondaryBody");
	EXPECT_EQ(r.exit_code, 0) << r.output;
	ovx_lpm_free(lpm);
}

OVX_TEST_BODY(SharedTables, RouteSecondaryBody)
{
	OVX_TEST_SECONDARY_ONLY();
	ASSERT_EQ(ovx_test::use_made_up_iova(), 0);
	ovx_test::EalArgs args;
	args.huge();
	ASSERT_GE(args.init(), 0);
	struct ovx_lpm *lpm = ovx_lpm_find_existing("shared4");
	ASSERT_NE(lpm, nullptr);
	uint32_t hop;
	EXPECT_EQ(ovx_lpm_lookup(lpm, NET | 1, &hop), 0);
	EXPECT_EQ(hop, 7U);
	EXPECT_EQ(ovx_lpm_lookup(lpm, NET | 9, &hop), 0);
	EXPECT_EQ(hop, 9U);
}

} // namespace
