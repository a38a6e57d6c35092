/*
 * A packet pool made by a primary process is found by name and used by a
 * secondary: same records, same handler, buffers laid out as the primary
 * made them. Needs hugepages (a --no-huge primary shares no memory).
 */
#include <gtest/gtest.h>

#include <vector>

#include <ovx_errno.h>

#include "ovx_mbuf.h"
#include "ovx_test_env.h"

namespace {

constexpr unsigned pool_size = 255;
constexpr uint16_t priv = 8;
constexpr uint16_t room = 1024;

TEST(MbufShared, SecondaryUsesPoolByName)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	static ovx_test::EalArgs args;
	args.huge().socket_mem_mb(64).arg("-l").arg("0");
	ASSERT_GE(args.init(), 0);
	ovx_mempool *mp = ovx_pktmbuf_pool_create("mbuf_shared", pool_size, 32, priv, room, 0);
	ASSERT_NE(mp, nullptr) << ovx_strerror(ovx_errno);
	ovx_mbuf *kept = ovx_pktmbuf_alloc(mp);
	ASSERT_NE(kept, nullptr);
	memset(ovx_pktmbuf_append(kept, 100), 0x5A, 100);

	auto r = ovx_test::run_secondary("MbufShared.SecondaryBody");
	EXPECT_EQ(r.exit_code, 0) << r.output;
	EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;

	EXPECT_EQ(ovx_mempool_avail_count(mp), pool_size - 1) << "the secondary gave back all it took";
	ovx_pktmbuf_free(kept);
	EXPECT_EQ(ovx_mempool_avail_count(mp), pool_size);
	ovx_mempool_free(mp);
}

OVX_TEST_BODY(MbufShared, SecondaryBody)
{
	OVX_TEST_SECONDARY_ONLY();
	static ovx_test::EalArgs args;
	args.huge().arg("-l").arg("0");
	ASSERT_GE(args.init(), 0);
	ovx_mempool *mp = ovx_mempool_lookup("mbuf_shared");
	ASSERT_NE(mp, nullptr);
	EXPECT_EQ(ovx_pktmbuf_data_room_size(mp), room);
	EXPECT_EQ(ovx_pktmbuf_priv_size(mp), priv);

	std::vector<ovx_mbuf *> ms;
	while (ovx_mbuf *m = ovx_pktmbuf_alloc(mp)) {
		EXPECT_EQ(m->pool, mp);
		EXPECT_EQ(m->buf_addr, (char *)m + 128 + priv);
		EXPECT_EQ(m->buf_len, room);
		EXPECT_EQ(m->refcnt, 1);
		ms.push_back(m);
	}
	EXPECT_EQ(ms.size(), pool_size - 1);
	ASSERT_FALSE(ms.empty());
	/* Indirect buffers work across processes too. */
	ovx_pktmbuf_free(ms.back());
	ms.pop_back();
	ovx_mbuf *c = ovx_pktmbuf_clone(ms[0], mp);
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(ms[0]->refcnt, 2);
	ovx_pktmbuf_free(c);
	EXPECT_EQ(ms[0]->refcnt, 1);
	for (ovx_mbuf *m : ms)
		ovx_pktmbuf_free(m);
}

} // namespace
