/*
 * Keepalive monitor: registered lcores mark themselves alive in their loop;
 * a periodic dispatcher (an alarm, a timer of the application) ages every
 * lcore that did not mark itself since the last ping:
 *     alive ─► missing ─► dead ─► gone (failure callback)
 *     dozing ─► sleeping
 *
 * Each state word has its own cache line: the owning lcore and the pinging
 * thread both store to it, with relaxed atomics (a lost race only delays a
 * report by one ping).
 */
#ifndef OVX_KEEPALIVE_H
#define OVX_KEEPALIVE_H

#include <stdint.h>

#include "ovx_common.h"
#include "ovx_eal.h"
#include "ovx_lcore.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OVX_KEEPALIVE_MAXCORES OVX_MAX_LCORE

enum ovx_keepalive_state {
	OVX_KA_STATE_UNUSED = 0,
	OVX_KA_STATE_ALIVE = 1,
	OVX_KA_STATE_DEAD = 2,
	OVX_KA_STATE_GONE = 3,
	OVX_KA_STATE_MISSING = 4,
	OVX_KA_STATE_DOZING = 5,
	OVX_KA_STATE_SLEEP = 6,
};

/* Called with the lcore that is gone. */
typedef void (*ovx_keepalive_failure_callback_t)(void *data, const int id_core);
/* Called after every ping of an active lcore with its new state. */
typedef void (*ovx_keepalive_relay_callback_t)(void *data, const int id_core,
					       enum ovx_keepalive_state core_state,
					       uint64_t last_seen);

struct ovx_keepalive {
	struct {
		enum ovx_keepalive_state core_state __ovx_cache_aligned;
	} live_data[OVX_KEEPALIVE_MAXCORES];
	uint64_t last_alive[OVX_KEEPALIVE_MAXCORES]; /* cycle count of the last ping change */
	char active_cores[OVX_KEEPALIVE_MAXCORES];
	ovx_keepalive_failure_callback_t callback;
	void *callback_data;
	uint64_t tsc_initial;
	uint64_t tsc_mhz; /* cycles per millisecond */
	ovx_keepalive_relay_callback_t relay_callback;
	void *relay_callback_data;
} __ovx_cache_aligned;

/* The zeroed record, or null without memory. */
struct ovx_keepalive *ovx_keepalive_create(ovx_keepalive_failure_callback_t callback,
					   void *data);
/* Starts watching an lcore below 16; other ids are ignored. */
void ovx_keepalive_register_core(struct ovx_keepalive *keepcfg, const int id_core);
void ovx_keepalive_register_relay_callback(struct ovx_keepalive *keepcfg,
					   ovx_keepalive_relay_callback_t callback, void *data);
/* One ping round over the active lcores; ptr_timer is not used. */
void ovx_keepalive_dispatch_pings(void *ptr_timer, void *ptr_data);

/* Called by the lcore itself, in its loop. */
static inline void ovx_keepalive_mark_alive(struct ovx_keepalive *keepcfg)
{
	unsigned lcore = ovx_lcore_id();
	if (lcore < OVX_KEEPALIVE_MAXCORES)
		__atomic_store_n(&keepcfg->live_data[lcore].core_state, OVX_KA_STATE_ALIVE,
				 __ATOMIC_RELAXED);
}

/* Called by the lcore itself before it goes idle on purpose. */
static inline void ovx_keepalive_mark_sleep(struct ovx_keepalive *keepcfg)
{
	unsigned lcore = ovx_lcore_id();
	if (lcore < OVX_KEEPALIVE_MAXCORES)
		__atomic_store_n(&keepcfg->live_data[lcore].core_state, OVX_KA_STATE_DOZING,
				 __ATOMIC_RELAXED);
}

#ifdef __cplusplus
}
#endif

#endif /* OVX_KEEPALIVE_H */
