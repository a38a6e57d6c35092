/*
 * Checks the fingerprint that lets processes agree on the layout of shared records. Records are
 * registered by name and one hash covers them; publishing writes a format number and that hash
 * into a configuration, and the check returns 0 or -EPROTO. MovedOffset alters one layout for as
 * long as it lives.
 */
#include <gtest/gtest.h>

#include <errno.h>

#include "eal_shared_layout.h"
#include "log_capture.h"
#include "ovx_eal.h"
#include "ovx_eal_memconfig.h"
#include "ovx_errno.h"
#include "ovx_shared_layout.h"
#include "shared_layout_kit.h"

namespace {

/* The records every process of a group shares, one or more per component. */
TEST(SharedLayout, EveryComponentRegistersItsSharedRecords)
{
	for (const char *rec : {"ovx_mem_config", "ovx_memseg", "ovx_memzone", "ovx_tailq_head", "ovx_heap",
				"ovx_ring", "ovx_mempool", "ovx_mempool_cache", "ovx_mbuf", "ovx_eth_dev_data",
				"ovx_eventdev_data", "ovx_cryptodev_data", "ovx_hash", "ovx_sched_pipe"})
		EXPECT_NE(ovx::eal::shared_layout_find(rec), nullptr) << rec;
}

TEST(SharedLayout, OneMovedOffsetChangesTheHash)
{
	const uint32_t h = ovx::eal::shared_layout_hash();
	EXPECT_EQ(ovx::eal::shared_layout_hash(), h) << "the hash is a function of the layouts alone";
	{
		// The inner scope matters: the object must be destroyed before the last check, which
		// expects the old hash again.
		MovedOffset m("ovx_ring");
		EXPECT_NE(ovx::eal::shared_layout_hash(), h);
	}
	EXPECT_EQ(ovx::eal::shared_layout_hash(), h);
}

/* The check on a configuration record as a primary leaves it. */
TEST(SharedLayout, CheckRefusesAnotherFormatOrHash)
{
	// Static because the record is more than 207516 bytes, a lot for a stack.
	static ovx_mem_config cfg;
	ovx::eal::shared_layout_publish(&cfg);
	EXPECT_EQ(offsetof(ovx_mem_config, magic), 0u) << "nothing specified moved";
	EXPECT_EQ(offsetof(ovx_mem_config, mem_cfg_addr), 207516u);
	EXPECT_EQ(ovx::eal::shared_layout_check(&cfg), 0);

	LogCapture log;
	cfg.malloc_heaps[0].layout_hash ^= 1;
	EXPECT_EQ(ovx::eal::shared_layout_check(&cfg), -EPROTO);
	EXPECT_TRUE(log.has("EAL: shared layout of the primary: format 1, hash 0x")) << log.text();
	// Restores the hash, so the next refusal comes from the format alone.
	ovx::eal::shared_layout_publish(&cfg);
	cfg.malloc_heaps[0].layout_format = 0; /* a primary from before the version existed */
	EXPECT_EQ(ovx::eal::shared_layout_check(&cfg), -EPROTO);
}

} // namespace
