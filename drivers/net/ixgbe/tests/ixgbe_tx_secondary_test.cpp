/*
 * The transmit chooser in a secondary process: it keeps the path the
 * primary prepared the shared queue for. A queue the primary left on the
 * simple path (its vector set-up failed) stays there; only a queue set up
 * for the vector path gets the vector burst.
 */
#include <string.h>

#include <gtest/gtest.h>

#include "../ixgbe_rxtx.h"
#include "log_capture.h"
#include "ovx_ethdev_driver.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_memzone.h"
#include "ovx_test_env.h"

namespace {

using namespace ovx::ixgbe;

constexpr const char *ZONE = "ixgbe_tx_2nd";

TEST(IxgbeTxSecondary, ChooserKeepsThePrimarysPath)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(16);
	ASSERT_GE(args.init(), 0);
	const ovx_memzone *mz = ovx_memzone_reserve(ZONE, 2 * sizeof(ixgbe_tx_queue), 0, 0);
	ASSERT_NE(mz, nullptr);
	auto *txq = static_cast<ixgbe_tx_queue *>(mz->addr);
	memset(static_cast<void *>(txq), 0, 2 * sizeof(ixgbe_tx_queue));
	for (unsigned i = 0; i < 2; i++) {
		txq[i].txq_flags = 0xF01;
		txq[i].tx_rs_thresh = 32;
	}
	ovx_eth_dev dev{};
	ixgbe_set_tx_function(&dev, &txq[0]);
	EXPECT_EQ(dev.tx_burst, eth_tx_burst_t(ixgbe_xmit_pkts_simple)) << "no vector unit in this build";
	txq[0].ops = &def_txq_ops;
	/* As a primary whose vector set-up succeeded leaves its queue. */
	txq[1].ops = &vec_txq_ops;

	const ovx_test::ChildResult r = ovx_test::run_secondary("IxgbeTxSecondary.Body");
	EXPECT_EQ(r.exit_code, 0) << r.output;
	EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
}

OVX_TEST_BODY(IxgbeTxSecondary, Body)
{
	OVX_TEST_SECONDARY_ONLY();
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	const ovx_memzone *mz = ovx_memzone_lookup(ZONE);
	ASSERT_NE(mz, nullptr);
	auto *txq = static_cast<ixgbe_tx_queue *>(mz->addr);
	ovx_log_set_level(OVX_LOGTYPE_PMD, OVX_LOG_DEBUG);

	ovx_eth_dev dev{};
	{
		LogCapture log;
		ixgbe_set_tx_function(&dev, &txq[0]);
		EXPECT_EQ(dev.tx_burst, eth_tx_burst_t(ixgbe_xmit_pkts_simple));
		EXPECT_FALSE(log.has("Vector tx enabled.")) << log.text();
	}
	{
		LogCapture log;
		ixgbe_set_tx_function(&dev, &txq[1]);
		EXPECT_EQ(dev.tx_burst, eth_tx_burst_t(ixgbe_xmit_pkts_vec));
		EXPECT_TRUE(log.has("PMD: ixgbe_set_tx_function(): Vector tx enabled.\n")) << log.text();
	}
	EXPECT_EQ(dev.tx_prepare, nullptr);
}

} // namespace
