/*
 * The receive tests' runtime: started once per test program without
 * hugepages, with one packet pool the queues fill from.
 */
#ifndef VIRTIO_RX_FIXTURE_H
#define VIRTIO_RX_FIXTURE_H

#include <gtest/gtest.h>

#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_test_env.h"

namespace virtio_test {

class VirtioRx : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		if (pool_ != nullptr)
			return;
		ASSERT_GE(ovx_test::EalArgs().no_huge().mem_mb(64).init(), 0);
		pool_ = ovx_pktmbuf_pool_create("vrx_pool", 255, 0, 0, OVX_MBUF_DEFAULT_BUF_SIZE, 0);
		ASSERT_NE(pool_, nullptr);
	}
	inline static ovx_mempool *pool_;
};

} // namespace virtio_test

#endif
