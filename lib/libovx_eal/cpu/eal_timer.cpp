/* Counter frequency and the microsecond delay. */
#include <errno.h>
#include <time.h>
#include <unistd.h>

#include "eal_timer.h"
#include "ovx_cycles.h"
#include "ovx_log.h"
#include "ovx_pause.h"

using ovx::eal::eal_tsc_freq_find;

namespace {

constexpr uint64_t NS_PER_SEC = 1000000000ULL;
constexpr long MEASURE_NS = 100000000L; /* 100 ms */

// Sleeps the full time even when signals interrupt it, by restarting with what remains. Any other
// error ends the wait early.
void sleep_ns(long ns)
{
	// nanosleep() wants the nanosecond part below one second, so 1000000000 becomes 1 s and 0 ns.
	timespec req = {ns / (long)NS_PER_SEC, ns % (long)NS_PER_SEC};
	timespec rem;
	while (nanosleep(&req, &rem) != 0 && errno == EINTR)
		req = rem;
}

// Returns counter ticks per second, or 0 when the clock cannot be read, which sends
// eal_tsc_freq_find() to its rough estimate. The real elapsed time is the divisor, so oversleeping
// does not skew the result.
uint64_t measure_against_clock()
{
	timespec t_start, t_end;
	if (clock_gettime(CLOCK_MONOTONIC_RAW, &t_start) != 0)
		return 0;
	uint64_t start = ovx_get_timer_cycles();
	sleep_ns(MEASURE_NS);
	if (clock_gettime(CLOCK_MONOTONIC_RAW, &t_end) != 0)
		return 0;
	uint64_t end = ovx_get_timer_cycles();

	// The seconds are added before the start nanoseconds are taken off. From 1.95 s to 2.05 s this
	// is 1000000000 + 50000000 - 950000000 = 100000000 ns.
	uint64_t ns = (uint64_t)(t_end.tv_sec - t_start.tv_sec) * NS_PER_SEC + (uint64_t)t_end.tv_nsec -
		      (uint64_t)t_start.tv_nsec;
	if (ns == 0)
		return 0;
	double secs = (double)ns / (double)NS_PER_SEC;
	// 250000000 ticks over 0.1 s give 2500000000 Hz.
	return (uint64_t)((double)(end - start) / secs);
}

} // namespace

extern "C" {

// Stays 0 until eal_tsc_freq_find() has run.
uint64_t eal_tsc_resolution_hz;
enum timer_source eal_timer_source = EAL_TIMER_TSC;

/* Statically set, so a delay works even from a constructor. */
void (*ovx_delay_us)(unsigned int) = ovx_delay_us_block;

uint64_t ovx_get_tsc_hz(void) { return eal_tsc_resolution_hz; }

void ovx_delay_us_block(unsigned int us)
{
	const uint64_t start = ovx_get_timer_cycles();
	// At 2 GHz a 5 us delay is 5 * 2000000000 / 1000000 = 10000 ticks.
	const uint64_t ticks = (uint64_t)((double)((uint64_t)us * ovx_get_timer_hz()) / 1e6);
	// Unsigned subtraction gives the right distance even if the counter wraps during the wait.
	while (ovx_get_timer_cycles() - start < ticks)
		ovx_pause();
}

void ovx_delay_us_callback_register(void (*userfunc)(unsigned int))
{
	/* A null function would crash the next caller: it restores the default. */
	__atomic_store_n(&ovx_delay_us, userfunc != nullptr ? userfunc : ovx_delay_us_block, __ATOMIC_RELEASE);
}

} // extern "C"

namespace ovx::eal {

uint64_t eal_tsc_freq_find(uint64_t register_hz)
{
	uint64_t freq = register_hz;
	if (freq == 0)
		freq = measure_against_clock();
	if (freq == 0) {
		ovx_log(OVX_LOG_WARNING, OVX_LOGTYPE_EAL,
			"EAL: WARNING: TSC frequency estimated roughly - clock timings may be less accurate.\n");
		// No clock is left to compare with, so the sleep itself serves as the reference: the ticks
		// of one second are the frequency.
		uint64_t start = ovx_get_timer_cycles();
		sleep_ns((long)NS_PER_SEC);
		freq = ovx_get_timer_cycles() - start;
	}
	ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_EAL, "EAL: TSC frequency is ~%lu KHz\n", (unsigned long)(freq / 1000));
	eal_tsc_resolution_hz = freq;
	return freq;
}

} /* namespace ovx::eal */
