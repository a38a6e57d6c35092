/*
 * The scheduler's clock: the runtime's cycle counter at the frequency that
 * ovx_get_tsc_hz() reports, unless replaced. A replacement (simulated time
 * in tests and models) must be set before the ports that use it are
 * configured, since a port converts the frequency into its cycles-per-byte
 * divisor then; it applies to every port of the process.
 *
 *   static uint64_t now;
 *   ovx::sched::set_clock([] { return now; }, 1000000000);   // 1 GHz
 *   ...
 *   ovx::sched::set_clock(nullptr, 0);                       // the counter again
 */
#ifndef OVX_SCHED_CLOCK_H
#define OVX_SCHED_CLOCK_H

#include <stdint.h>

namespace ovx::sched {

using cycle_reader = uint64_t (*)();

/* `read` null: the cycle counter; `hz` 0: ovx_get_tsc_hz(). */
void set_clock(cycle_reader read, uint64_t hz);

} // namespace ovx::sched

#endif /* OVX_SCHED_CLOCK_H */
