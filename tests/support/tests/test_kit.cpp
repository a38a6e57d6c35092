/* The test kit's own promises, where breaking one would let other tests
 * pass on checks nobody made. */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "ovx_test_env.h"

namespace {

/* A parent whose secondary is misnamed (or whose body was renamed) must not
 * pass on the exit status of a process that ran nothing. */
TEST(TestKit, ASecondaryThatRunsNoTestFailsItsParent)
{
	ovx_test::ChildResult r;
	EXPECT_NONFATAL_FAILURE(r = ovx_test::run_secondary("TestKit.NoSuchBody"), "the secondary ran no test");
	EXPECT_EQ(r.exit_code, 0) << r.output;
}

} // namespace
