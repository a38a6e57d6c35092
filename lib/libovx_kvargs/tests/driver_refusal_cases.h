/*
 * Drivers that read their device arguments through the argument-table kit
 * report a refused value under their own prefix, the one every other
 * message of the driver carries. Each case probes a device with one bad
 * value and looks for the whole line in the log.
 */
#ifndef KVARGS_DRIVER_REFUSAL_CASES_H
#define KVARGS_DRIVER_REFUSAL_CASES_H

#include <ctype.h>

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "ovx_bus_vdev.h"
#include "ovx_test_env.h"

namespace kvargs_test {

struct RefusalCase {
	const char *device;
	const char *args;
	std::string line; /* the whole logged line; "%u" stands for a line number */
};

/* Whether `got` is `want`, with digits where `want` has "%u". */
inline bool line_matches(const std::string &got, const std::string &want)
{
	const size_t at = want.find("%u");
	if (at == std::string::npos)
		return got == want;
	if (got.compare(0, at, want, 0, at) != 0)
		return false;
	size_t i = at;
	while (i < got.size() && isdigit(static_cast<unsigned char>(got[i])))
		i++;
	return i > at && got.compare(i, std::string::npos, want, at + 2, std::string::npos) == 0;
}

inline bool has_line(const std::string &log, const std::string &want)
{
	std::istringstream in(log);
	for (std::string l; std::getline(in, l);)
		if (line_matches(l, want))
			return true;
	return false;
}

inline void expect_refusal_logged(const RefusalCase &c)
{
	SCOPED_TRACE(std::string(c.device) + "," + c.args);
	std::string log;
	{
		LogCapture cap(OVX_LOG_DEBUG);
		EXPECT_LT(ovx_vdev_init(c.device, c.args), 0);
		log = cap.text();
	}
	EXPECT_TRUE(has_line(log, c.line)) << log;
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
