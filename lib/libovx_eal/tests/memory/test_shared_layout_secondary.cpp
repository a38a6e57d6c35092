/*
 * Starts a primary on hugepages and runs two secondaries against it, each a test body selected by
 * name. One attaches with the same layouts, the other changes a record first and must be refused.
 * Each body checks its own outcome, so exit code 0 is expected of the refused one too.
 */
#include <gtest/gtest.h>

#include <errno.h>

#include <string>

#include "ovx_eal.h"
#include "ovx_errno.h"
#include "ovx_test_env.h"
#include "shared_layout_kit.h"

namespace {

TEST(SharedLayout, SecondaryWithOneRecordChangedIsRefused)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(16);
	ASSERT_GE(args.init(), 0);

	auto same = ovx_test::run_secondary("SharedLayout.SecondaryBodyAttaches");
	EXPECT_EQ(same.exit_code, 0) << same.output;
	auto moved = ovx_test::run_secondary("SharedLayout.SecondaryBodyWithMovedRingOffset");
	EXPECT_EQ(moved.exit_code, 0) << moved.output;
	EXPECT_NE(moved.output.find("EAL: shared memory layout differs from the primary's"), std::string::npos)
		<< moved.output;
}

OVX_TEST_BODY(SharedLayout, SecondaryBodyAttaches)
{
	OVX_TEST_SECONDARY_ONLY();
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	EXPECT_EQ(ovx_eal_process_type(), OVX_PROC_SECONDARY);
}

OVX_TEST_BODY(SharedLayout, SecondaryBodyWithMovedRingOffset)
{
	OVX_TEST_SECONDARY_ONLY();
	// Must come before init(), which compares the layouts.
	MovedOffset m("ovx_ring");
	ovx_test::EalArgs args;
	EXPECT_EQ(args.init(), -1);
	EXPECT_EQ(ovx_errno, EPROTO);
}

} // namespace
