/* Launching functions on worker lcores and collecting their results.
 *
 * The state word is the only synchronisation besides the pipes: the worker
 * publishes RUNNING and then FINISHED (or WAIT for a service lcore) with
 * release stores; the waiter reads it with acquire loads and resets it.
 * A waiter sleeps on the state word (a futex) instead of spinning, so an
 * idle master lcore costs no CPU; the worker wakes it after each store. */
#include <errno.h>
#include <linux/futex.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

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

static_assert(sizeof(enum ovx_lcore_state_t) == sizeof(uint32_t), "state word is a futex");

/* Count of threads asleep on each state word: the worker skips the wake
 * system call when nobody waits. */
unsigned sleepers[OVX_MAX_LCORE];

/* Sleeps while the state word still holds `seen`. The timeout bounds a
 * wait whose state was changed by a writer that does not wake (none does
 * today, but a missed wake must never hang the caller). */
void sleep_on_state(unsigned id, enum ovx_lcore_state_t seen)
{
	struct timespec ts = {0, 100 * 1000 * 1000};

	__atomic_fetch_add(&sleepers[id], 1, __ATOMIC_SEQ_CST);
	if (load_state(id) == seen)
		syscall(SYS_futex, &lcore_config[id].state, FUTEX_WAIT_PRIVATE, (uint32_t)seen, &ts,
			nullptr, 0);
	__atomic_fetch_sub(&sleepers[id], 1, __ATOMIC_RELAXED);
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
		sleep_on_state(slave_id, s);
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

void eal_lcore_state_publish(unsigned lcore_id, enum ovx_lcore_state_t state)
{
	__atomic_store_n(&lcore_config[lcore_id].state, state, __ATOMIC_SEQ_CST);
	/* Sequentially consistent store and load pair with the sleeper's
	 * increment and re-check: either the sleeper sees the new state, or
	 * this thread sees the sleeper and wakes it. */
	if (__atomic_load_n(&sleepers[lcore_id], __ATOMIC_SEQ_CST) != 0)
		syscall(SYS_futex, &lcore_config[lcore_id].state, FUTEX_WAKE_PRIVATE, INT32_MAX,
			nullptr, nullptr, 0);
}

} /* namespace ovx::eal */
