/* Starts the runtime once per test process (CTest runs every test in a
 * process of its own) with enough memory for the big tables. */
#ifndef HASH_TEST_ENV_H
#define HASH_TEST_ENV_H

#include <gtest/gtest.h>

#include "ovx_test_env.h"

inline void hash_test_start_runtime()
{
	static bool started;
	if (started)
		return;
	ovx_test::EalArgs args;
	args.no_huge().mem_mb(512);
	ASSERT_GE(args.init(), 0);
	started = true;
}

#endif
