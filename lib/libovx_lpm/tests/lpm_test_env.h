/* Starts the runtime once per test process, with room for several 64 MiB
 * route tables, and keeps the created tables for release. */
#ifndef LPM_TEST_ENV_H
#define LPM_TEST_ENV_H

#include <gtest/gtest.h>

#include "ovx_test_env.h"

inline void lpm_test_start_runtime()
{
	static bool started;
	if (started)
		return;
	ovx_test::EalArgs args;
	args.no_huge().mem_mb(512);
	ASSERT_GE(args.init(), 0);
	started = true;
}

/* a.b.c.d as a host-order address. */
constexpr uint32_t ipv4(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
	return a << 24 | b << 16 | c << 8 | d;
}

#endif
