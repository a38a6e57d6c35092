#include <gtest/gtest.h>
#include <signal.h>

#include "ovx_debug.h"
#include "ovx_log.h"

namespace {

/* Output goes to standard error: no stream is set up in these processes. */
TEST(ExitDeathTest, NonZeroCodePrintsTheTwoLinesAndExitsWithIt)
{
	EXPECT_EXIT(ovx_exit(2, "bad %s\n", "thing"), testing::ExitedWithCode(2),
		    "^EAL: Error - exiting with code: 2\n  Cause: bad thing\n$");
}

TEST(ExitDeathTest, ZeroCodePrintsOnlyTheMessage)
{
	EXPECT_EXIT(ovx_exit(0, "done\n"), testing::ExitedWithCode(0), "^done\n$");
}


TEST(ExitDeathTest, RunsExitHandlers)
{
	EXPECT_EXIT(
		{
			atexit([] { fputs("handler ran\n", stderr); });
			ovx_exit(3, "x\n");
		},
		testing::ExitedWithCode(3), "handler ran");
}

TEST(PanicDeathTest, PrintsFunctionMessageAndBacktraceThenAborts)
{
	EXPECT_EXIT(ovx_panic("boom %d\n", 7), testing::KilledBySignal(SIGABRT),
		    "^PANIC in TestBody\\(\\):\nboom 7\n[0-9]+: \\[.+\\]\n(.*\n)*1: \\[.+\\]\n");
}

TEST(DumpStack, FramesAreNumberedDownToOne)
{
	testing::internal::CaptureStderr();
	ovx_dump_stack();
	std::string out = testing::internal::GetCapturedStderr();
	ASSERT_FALSE(out.empty());
	int first = atoi(out.c_str());
	EXPECT_GE(first, 2);
	/* The last line is frame 1, the innermost (this function's caller chain
	 * starts at ovx_dump_stack itself). */
	size_t last = out.rfind("\n", out.size() - 2);
	EXPECT_EQ(out.compare(last + 1, 4, "1: ["), 0) << out;
	EXPECT_NE(out.find("ovx_dump_stack"), std::string::npos) << out;
}

} // namespace
