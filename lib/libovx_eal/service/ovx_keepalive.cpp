/* Keepalive monitor: ages lcores that stopped marking themselves alive. */
#include "ovx_keepalive.h"

#include "ovx_cycles.h"
#include "ovx_log.h"
#include "ovx_malloc.h"

namespace {

// With a 2000000000 Hz timer, 500000000 elapsed cycles print as 250 ms. A zero frequency prints 0
// instead of dividing by it.
void print_trace(const char *msg, ovx_keepalive *k, int lcore)
{
	uint64_t hz = ovx_get_timer_hz();
	uint64_t since = ovx_get_timer_cycles() - k->last_alive[lcore];
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_EAL, "EAL: %sLast seen %ldms ago.\n", msg,
		long(hz ? since * 1000 / hz : 0));
}

} // namespace

extern "C" {

struct ovx_keepalive *ovx_keepalive_create(ovx_keepalive_failure_callback_t callback, void *data)
{
	auto *k = static_cast<ovx_keepalive *>(
		ovx_zmalloc("OVX_EAL_KEEPALIVE", sizeof(ovx_keepalive), OVX_CACHE_LINE_SIZE));
	if (k == nullptr)
		return nullptr;
	k->callback = callback;
	k->callback_data = data;
	k->tsc_initial = ovx_get_timer_cycles();
	// Timer cycles per millisecond, rounded down: 2000000000 Hz gives 2000000.
	k->tsc_mhz = ovx_get_timer_hz() / 1000;
	return k;
}

void ovx_keepalive_register_core(struct ovx_keepalive *keepcfg, const int id_core)
{
	if (id_core < 0 || id_core >= OVX_KEEPALIVE_MAXCORES)
		return;
	keepcfg->active_cores[id_core] = 1;
	// Starts the age at registration, so a core that never reports is not measured from cycle
	// zero.
	keepcfg->last_alive[id_core] = ovx_get_timer_cycles();
}

void ovx_keepalive_register_relay_callback(struct ovx_keepalive *keepcfg,
					   ovx_keepalive_relay_callback_t callback, void *data)
{
	keepcfg->relay_callback = callback;
	keepcfg->relay_callback_data = data;
}

// Each call moves an active core at most one state on. A core that goes silent while ALIVE becomes
// MISSING on the first call, DEAD on the second and GONE on the third, which alone runs the
// failure callback.
void ovx_keepalive_dispatch_pings(void *, void *ptr_data)
{
	auto *k = static_cast<ovx_keepalive *>(ptr_data);
	for (int lcore = 0; lcore < OVX_KEEPALIVE_MAXCORES; lcore++) {
		if (!k->active_cores[lcore])
			continue;
		auto &state = k->live_data[lcore].core_state;
		switch (__atomic_load_n(&state, __ATOMIC_RELAXED)) {
		case OVX_KA_STATE_ALIVE:
			__atomic_store_n(&state, OVX_KA_STATE_MISSING, __ATOMIC_RELAXED);
			// This is the time of the pass that saw the mark, not of the mark itself, so reported
			// ages are only as fine as the call interval.
			k->last_alive[lcore] = ovx_get_timer_cycles();
			break;
		case OVX_KA_STATE_MISSING:
			print_trace("Core MIA. ", k, lcore);
			__atomic_store_n(&state, OVX_KA_STATE_DEAD, __ATOMIC_RELAXED);
			break;
		case OVX_KA_STATE_DEAD:
			// Stored before the callback runs, so a state set by the callback is not overwritten
			// here.
			__atomic_store_n(&state, OVX_KA_STATE_GONE, __ATOMIC_RELAXED);
			print_trace("Core died. ", k, lcore);
			if (k->callback)
				k->callback(k->callback_data, lcore);
			break;
		case OVX_KA_STATE_DOZING:
			__atomic_store_n(&state, OVX_KA_STATE_SLEEP, __ATOMIC_RELAXED);
			k->last_alive[lcore] = ovx_get_timer_cycles();
			break;
		case OVX_KA_STATE_UNUSED:
		case OVX_KA_STATE_GONE:
		case OVX_KA_STATE_SLEEP:
			break;
		}
		// Runs even when the state did not change. The state is read again, so a mark made since
		// the switch is passed on.
		if (k->relay_callback)
			k->relay_callback(k->relay_callback_data, lcore,
					  __atomic_load_n(&state, __ATOMIC_RELAXED), k->last_alive[lcore]);
	}
}

} // extern "C"
