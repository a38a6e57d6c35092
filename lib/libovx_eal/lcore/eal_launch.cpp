/* Launching functions on worker lcores and collecting their results.
 *
 * The state word is the only synchronisation besides the pipes: the worker
 * publishes RUNNING and then FINISHED (or WAIT for a service lcore) with
 * release stores; the waiter polls it with acquire loads and resets it. */
#include <errno.h>
#include <sched.h>

#include <ovx_launch.h>
#include <ovx_lcore.h>

#include "eal_private.h"
#include "eal_thread.h"

using ovx::eal::eal_thread_mark_worker;
using ovx::eal::eal_thread_has_worker;
using ovx::eal::eal_thread_wake;

namespace {
/* Only lcores given a worker thread at start-up have pipes to talk to. */
bool has_worker[OVX_MAX_LCORE];

enum ovx_lcore_state_t load_state(unsigned id)
{
	return __atomic_load_n(&lcore_config[id].state, __ATOMIC_ACQUIRE);
}
} /* namespace */

extern "C" {

int ovx_eal_remote_launch(ovx_lcore_function_t *f, void *arg, unsigned slave_id)
{
	/* The master, an off lcore or one out of range has no pipes: writing
	 * to their zero descriptors would block on standard input. */
	if (slave_id >= OVX_MAX_LCORE || slave_id == ovx_get_master_lcore() ||
	    !has_worker[slave_id])
		return -EINVAL;
	if (load_state(slave_id) != OVX_LCORE_WAIT)
		return -EBUSY;
	lcore_config[slave_id].f = f;
	lcore_config[slave_id].arg = arg;
	eal_thread_wake(slave_id);
	return 0;
}

int ovx_eal_mp_remote_launch(ovx_lcore_function_t *f, void *arg,
			     enum ovx_lcore_launch_master call_master)
{
	unsigned master = ovx_get_master_lcore();
	unsigned i;

	OVX_LCORE_FOREACH_SLAVE(i) {
		if (load_state(i) != OVX_LCORE_WAIT)
			return -EBUSY;
	}
	OVX_LCORE_FOREACH_SLAVE(i) {
		ovx_eal_remote_launch(f, arg, i);
	}
	if (call_master == OVX_CALL_MASTER && master < OVX_MAX_LCORE) {
		lcore_config[master].ret = f(arg);
		__atomic_store_n(&lcore_config[master].state, OVX_LCORE_FINISHED, __ATOMIC_RELEASE);
	}
	return 0;
}

enum ovx_lcore_state_t ovx_eal_get_lcore_state(unsigned slave_id)
{
	if (slave_id >= OVX_MAX_LCORE)
		return OVX_LCORE_WAIT;
	return load_state(slave_id);
}

int ovx_eal_wait_lcore(unsigned slave_id)
{
	if (slave_id >= OVX_MAX_LCORE)
		return -EINVAL;
	if (load_state(slave_id) == OVX_LCORE_WAIT)
		return 0;
	enum ovx_lcore_state_t s;
	while ((s = load_state(slave_id)) != OVX_LCORE_FINISHED && s != OVX_LCORE_WAIT)
		sched_yield();
	/* The acquire load above orders the result read after the state. */
	int ret = lcore_config[slave_id].ret;
	__atomic_store_n(&lcore_config[slave_id].state, OVX_LCORE_WAIT, __ATOMIC_RELEASE);
	return ret;
}

void ovx_eal_mp_wait_lcore(void)
{
	unsigned i;
	OVX_LCORE_FOREACH_SLAVE(i) {
		ovx_eal_wait_lcore(i);
	}
}

} /* extern "C" */

namespace ovx::eal {

void eal_thread_mark_worker(unsigned lcore_id)
{
	if (lcore_id < OVX_MAX_LCORE)
		has_worker[lcore_id] = true;
}

int eal_thread_has_worker(unsigned lcore_id)
{
	return lcore_id < OVX_MAX_LCORE && has_worker[lcore_id];
}

} /* namespace ovx::eal */
