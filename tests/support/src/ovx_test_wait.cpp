#include "ovx_test_wait.h"

#include <stdlib.h>

#include "ovx_test_env.h"

namespace ovx_test {

namespace {

/* How much slower than native the instrumented build runs; measured
 * roughly on the tests that wait the longest. */
constexpr double sanitizer_factor()
{
#if defined(__SANITIZE_THREAD__)
	return 5.0;
#elif defined(__SANITIZE_ADDRESS__)
	return 2.0;
#else
	return 1.0;
#endif
}

double env_factor()
{
	const char *s = getenv("OVX_TEST_WAIT_SCALE");
	if (s == nullptr || *s == '\0')
		return 1.0;
	char *end = nullptr;
	double v = strtod(s, &end);
	if (end == s || *end != '\0' || !(v > 0.0) || v > 1000.0)
		return 1.0;
	return v;
}

} // namespace

double wait_scale()
{
	static const double scale = [] {
		double f = sanitizer_factor() * env_factor();
		if (under_emulation())
			f *= 10.0;
		return f < 1.0 ? 1.0 : f;
	}();
	return scale;
}

std::chrono::nanoseconds scaled(std::chrono::nanoseconds bound)
{
	return std::chrono::nanoseconds(static_cast<long long>(double(bound.count()) * wait_scale()));
}

} // namespace ovx_test
