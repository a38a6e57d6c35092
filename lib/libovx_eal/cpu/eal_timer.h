/* Internals of the cycle-counter set-up shared with its tests. */
#ifndef EAL_TIMER_H
#define EAL_TIMER_H

#include <stdint.h>

extern "C" {

}

namespace ovx::eal {

/*
 * Finds the counter frequency: `register_hz` (the counter-frequency
 * register) when it is not 0, else measured over 100 ms against the raw
 * monotonic clock, else counted over one second with a warning. Logs the
 * result at debug level, stores it for ovx_get_tsc_hz() and returns it.
 */
uint64_t eal_tsc_freq_find(uint64_t register_hz);

/* Checks the kernel's clock flags in the cpuinfo file at `path`. */
void eal_timer_check_cpuinfo(const char *path);

} /* namespace ovx::eal */

#endif
