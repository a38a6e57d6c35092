/*
 * The one wait policy of the tests: a test that waits for something to
 * happen polls for it, with a bound written for an idle native machine,
 * and the kit stretches every bound by one scale factor:
 *
 *   using namespace std::chrono_literals;
 *   ASSERT_TRUE(ovx_test::wait_for([&] { return port_up(0); }, 5s));
 *
 * The factor covers what makes a machine slower than the one the bound
 * was written on: user-mode emulation (the cross-built lane), a sanitizer
 * in the build, and $OVX_TEST_WAIT_SCALE (a positive number, multiplied in)
 * for a machine that is slow or loaded for other reasons. A bound only
 * stops a test that would otherwise hang, so stretching it costs nothing
 * when the condition comes on time.
 */
#ifndef OVX_TEST_WAIT_H
#define OVX_TEST_WAIT_H

#include <time.h>

#include <chrono>

namespace ovx_test {

/* The factor every wait bound is multiplied by (at least 1). */
double wait_scale();

/* `bound` stretched by wait_scale(). */
std::chrono::nanoseconds scaled(std::chrono::nanoseconds bound);

/*
 * Polls `pred` until it returns true or the scaled bound has passed; true
 * when it held (it is asked once more at the end). Polls every 100 us at
 * first and backs off to every 2 ms, so a condition that comes at once is
 * seen at once and a long wait does not steal the CPU from the thread it
 * waits for.
 */
template <class Pred, class Rep, class Period>
bool wait_for(Pred &&pred, std::chrono::duration<Rep, Period> bound)
{
	const auto end = std::chrono::steady_clock::now() +
			 scaled(std::chrono::duration_cast<std::chrono::nanoseconds>(bound));
	long pause_ns = 100 * 1000;
	while (!pred()) {
		if (std::chrono::steady_clock::now() >= end)
			return bool(pred());
		timespec ts = {0, pause_ns};
		nanosleep(&ts, nullptr);
		if (pause_ns < 2 * 1000 * 1000)
			pause_ns *= 2;
	}
	return true;
}

} // namespace ovx_test

#endif /* OVX_TEST_WAIT_H */
