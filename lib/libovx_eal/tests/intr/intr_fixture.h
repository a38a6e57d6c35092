/* Helpers shared by the interrupt and alarm tests. */
#ifndef DEVICES_TEST_INTR_FIXTURE_H
#define DEVICES_TEST_INTR_FIXTURE_H

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <chrono>
#include <string>

#include "ovx_test_env.h"
#include "ovx_test_wait.h"

/* The name of the calling thread. */
inline std::string thread_name()
{
	char name[32] = "";
	pthread_getname_np(pthread_self(), name, sizeof(name));
	return name;
}

/* The text with every run of digits replaced by "#", to compare lines that carry timings. */
inline std::string digits_to_hash(const std::string &text)
{
	std::string out;
	for (size_t i = 0; i < text.size(); i++) {
		if (text[i] >= '0' && text[i] <= '9') {
			if (out.empty() || out.back() != '#')
				out += '#';
			continue;
		}
		out += text[i];
	}
	return out;
}

inline uint64_t mono_us()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
	return uint64_t(ts.tv_sec) * 1000000 + uint64_t(ts.tv_nsec) / 1000;
}

/* Starts the runtime once for the test (each test runs in its own process). */
class EalTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		ASSERT_GE(args.init(), 0);
	}
};

#endif
