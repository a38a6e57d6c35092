// State of one polling loop: the drain period in counter ticks and the
// idle count of lcore 0's back-off.
#include "ovx_cycles.h"
#include "rovan.h"

void rovan_loop_state_init(struct rovan_loop_state *st, unsigned lcore_id)
{
	const uint64_t hz = ovx_get_tsc_hz();
	st->prev_tsc = 0;
	st->drain_tsc = (hz + 1000000 - 1) / 1000000 * ROVAN_DRAIN_US;
	st->idle_rounds = 0;
	st->lcore_id = lcore_id;
}
