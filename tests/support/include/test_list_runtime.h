/*
 * What the shared lists (ports, classes, named tables) do alike: start the
 * runtime of one test, and run the same test again as a secondary.
 */
#ifndef TEST_LIST_RUNTIME_H
#define TEST_LIST_RUNTIME_H

#include <string>

#include <gtest/gtest.h>

#include "ovx_test_env.h"

namespace ovx_test {

/* The runtime of a list's test: `plain_mb` without hugepages, or `huge_mb`
 * of them; a secondary maps the primary's. The result of init(). */
inline int start_list_runtime(bool huge, unsigned huge_mb = 64, void (*more)(EalArgs &) = nullptr,
			      unsigned plain_mb = 128)
{
	EalArgs args;
	if (!is_secondary()) {
		if (huge)
			args.huge().socket_mem_mb(huge_mb);
		else
			args.no_huge().mem_mb(plain_mb);
		if (more != nullptr)
			more(args);
	}
	return args.init();
}

/* Runs the current test as a secondary and expects it to pass; its output. */
inline std::string expect_secondary_passes()
{
	const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
	ChildResult r = run_secondary(std::string(t->test_suite_name()) + "." + t->name());
	EXPECT_EQ(r.exit_code, 0) << r.output;
	EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
	return r.output;
}

} // namespace ovx_test

#endif /* TEST_LIST_RUNTIME_H */
