/*
 * Drivers that read their device arguments through the argument-table kit
 * report a refused value under their own prefix, the one every other
 * message of the driver carries. Each case probes a device with one bad
 * value and looks for the whole line in the log.
 */
#ifndef KVARGS_DRIVER_REFUSAL_CASES_H
#define KVARGS_DRIVER_REFUSAL_CASES_H

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "ovx_bus_vdev.h"
#include "ovx_test_env.h"

namespace kvargs_test {

struct RefusalCase {
	const char *device;
	const char *args;
	std::string line; /* a regular expression for the whole logged line */
};

inline void expect_refusal_logged(const RefusalCase &c)
{
	SCOPED_TRACE(std::string(c.device) + "," + c.args);
	std::string log;
	{
		LogCapture cap(OVX_LOG_DEBUG);
		EXPECT_LT(ovx_vdev_init(c.device, c.args), 0);
		log = cap.text();
	}
	EXPECT_TRUE(std::regex_search(log, std::regex("(^|\n)" + c.line + "\n"))) << log;
}

class DriverRefusal : public ::testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		args.no_huge().mem_mb(64);
		ASSERT_GE(args.init(), 0);
	}
};

} // namespace kvargs_test

#endif
