/* A secondary process finds the primary's reorder buffer by name and
 * drains its packets in order, back into the primary's pool. */
#include <gtest/gtest.h>

#include "ovx_eal.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_reorder.h"
#include "ovx_test_env.h"

namespace {

// A permutation of 10 to 15, so the packet drained at index i must carry 10 + i. SecondaryBody
// hard-codes the count 6 and the base 10, so change them together.
const uint32_t SENT[] = {10, 12, 11, 15, 13, 14};

TEST(ReorderShared, SecondaryDrainsThePrimarysBuffer)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(32);
	ASSERT_GE(args.init(), 0);
	struct ovx_mempool *pool = ovx_pktmbuf_pool_create("shared_rob_pkts", 63, 0, 0, 256, -1);
	ASSERT_NE(pool, nullptr);
	struct ovx_reorder_buffer *b = ovx_reorder_create("shared_rob", -1, 16);
	ASSERT_NE(b, nullptr);
	for (uint32_t s : SENT) {
		struct ovx_mbuf *m = ovx_pktmbuf_alloc(pool);
		ASSERT_NE(m, nullptr);
		m->seqn = s;
		ASSERT_EQ(ovx_reorder_insert(b, m), 0);
	}
	// The buffer and pool must stay alive until this returns, as the secondary works on both;
	// hence the frees come last.
	auto r = ovx_test::run_secondary("ReorderShared.SecondaryBody");
	EXPECT_EQ(r.exit_code, 0) << r.output;
	// Nothing here frees the six packets, so zero proves the secondary's frees reached this pool.
	EXPECT_EQ(ovx_mempool_in_use_count(pool), 0U);
	ovx_reorder_free(b);
	ovx_mempool_free(pool);
}

OVX_TEST_BODY(ReorderShared, SecondaryBody)
{
	OVX_TEST_SECONDARY_ONLY();
	ovx_test::EalArgs args;
	args.huge();
	ASSERT_GE(args.init(), 0);
	struct ovx_reorder_buffer *b = ovx_reorder_find_existing("shared_rob");
	ASSERT_NE(b, nullptr);
	struct ovx_mbuf *out[16];
	const unsigned n = ovx_reorder_drain(b, out, 16);
	ASSERT_EQ(n, 6U);
	for (unsigned i = 0; i < n; i++) {
		// EXPECT, not ASSERT, so a wrong number still lets the loop free the remaining packets.
		EXPECT_EQ(out[i]->seqn, 10 + i);
		ovx_pktmbuf_free(out[i]);
	}
}

} // namespace
