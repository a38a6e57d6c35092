/*
 * Starts the runtime for a packet-buffer test through the environment kit:
 * no PCI scan, no hugepages, 128 MB, one lcore (the master, id 0, so pool
 * caches are in play) and a file prefix of its own.
 *
 * CTest runs every test in its own process; a second start with other
 * options in the same process (the whole binary run by hand) skips.
 */
#ifndef MBUF_TEST_ENV_H
#define MBUF_TEST_ENV_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <ovx_eal.h>
#include <ovx_errno.h>

#include "ovx_test_env.h"

/* 1 started, 0 already started with other options, -1 start failed. */
inline int mbuf_test_start(const std::vector<std::string> &extra = {})
{
	/* The runtime keeps pointers into argv (the handler name among them):
	 * the vector lives as long as the process. */
	static std::unique_ptr<ovx_test::EalArgs> args;
	static std::vector<std::string> started_with;
	if (args)
		return extra == started_with ? 1 : 0;
	args = std::make_unique<ovx_test::EalArgs>();
	args->no_huge().mem_mb(128).arg("-l").arg("0");
	for (const auto &a : extra)
		args->arg(a);
	if (args->init() < 0)
		return -1;
	started_with = extra;
	return 1;
}

#define MBUF_TEST_START(...)                                                           \
	do {                                                                           \
		const int started_ = mbuf_test_start(__VA_ARGS__);                     \
		ASSERT_GE(started_, 0) << "ovx_eal_init: " << ovx_strerror(ovx_errno); \
		if (started_ == 0)                                                     \
			GTEST_SKIP() << "the runtime already runs with other options " \
					"in this process (run each test on its own)";   \
	} while (0)

#endif /* MBUF_TEST_ENV_H */
