/* A secondary process finds the primary's tables by name and looks keys
 * and routes up in them: through the hash function address the table keeps
 * in shared memory, and through the route table's lock-free lookup. */
#include <string.h>

#include <gtest/gtest.h>

#include "ovx_eal.h"
#include "ovx_hash.h"
#include "ovx_lpm.h"
#include "ovx_malloc.h"
#include "ovx_test_env.h"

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

/* The heap places a block only inside one physically contiguous run of
 * hugepages; a route table's first level is 64 MiB, which a machine with
 * fragmented memory cannot offer however many pages are free. */
bool route_table_fits()
{
	struct ovx_malloc_socket_stats st = {};
	return ovx_malloc_get_socket_stats(0, &st) == 0 &&
	       st.greatest_free_size >= sizeof(struct ovx_lpm) + (1u << 20);
}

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
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(400);
	ASSERT_GE(args.init(), 0);
	if (!route_table_fits())
		GTEST_SKIP() << "no run of physically contiguous hugepages holds a route "
				"table's 64 MiB first level on this machine";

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
