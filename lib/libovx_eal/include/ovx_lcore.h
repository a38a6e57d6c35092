/* Lcores: the framework's threads of execution, numbered 0 to
 * OVX_MAX_LCORE - 1, each pinned to a set of CPUs.
 *
 * The per-thread values below are written only by the thread itself; every
 * per-lcore table of the system is indexed with ovx_lcore_id(), and threads
 * that are not lcores read OVX_LCORE_ID_ANY (the unsigned form of -1). */
#ifndef OVX_LCORE_H
#define OVX_LCORE_H

#include <pthread.h>
#include <sched.h>
#include <stdint.h>

#include <ovx_eal.h>
#include <ovx_launch.h>
#include <ovx_per_lcore.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OVX_LCORE_ID_ANY UINT32_MAX

/* A 128-byte set of 1,024 CPU bits. */
typedef cpu_set_t ovx_cpuset_t;

/* One per lcore id, in lcore_config[].
 *
 *   detected .. core_id, core_index, role: written at start-up (master).
 *   thread_id, pipes:    written when the worker is created (master).
 *   f, arg:              written by the launcher before it wakes the worker.
 *   ret:                 written by the worker before it publishes state.
 *   state:               atomic; the worker sets RUNNING and FINISHED (or
 *                        WAIT for a service lcore), the waiter sets WAIT.
 *   cpuset, socket_id:   written by the lcore's own thread when it pins. */
struct ovx_lcore_config {
	uint32_t detected;
	pthread_t thread_id;
	int pipe_master2slave[2]; /* read end, write end */
	int pipe_slave2master[2];
	ovx_lcore_function_t *f;
	void *arg;
	int ret;
	enum ovx_lcore_state_t state;
	uint32_t socket_id;
	uint32_t core_id;
	int core_index;
	ovx_cpuset_t cpuset;
	uint8_t core_role; /* enum ovx_lcore_role_t */
};

#ifdef __cplusplus
static_assert(sizeof(ovx_cpuset_t) == 128, "CPU sets are 128 bytes");
#endif

extern struct ovx_lcore_config lcore_config[OVX_MAX_LCORE];

OVX_DECLARE_PER_LCORE(unsigned, _lcore_id);
OVX_DECLARE_PER_LCORE(int, _socket_id);
OVX_DECLARE_PER_LCORE(ovx_cpuset_t, _cpuset);
OVX_DECLARE_PER_LCORE(int, _thread_id);

/* The calling thread's lcore id, OVX_LCORE_ID_ANY outside lcore threads. */
static inline unsigned ovx_lcore_id(void)
{
	return OVX_PER_LCORE(_lcore_id);
}

static inline unsigned ovx_get_master_lcore(void)
{
	return ovx_eal_get_configuration()->master_lcore;
}

/* The number of lcores whose role is normal. */
static inline unsigned ovx_lcore_count(void)
{
	return ovx_eal_get_configuration()->lcore_count;
}

/* Position of the lcore among the enabled ones; -1 for a disabled lcore or
 * an id out of range. OVX_LCORE_ID_ANY asks about the calling thread. */
static inline int ovx_lcore_index(unsigned lcore_id)
{
	if (lcore_id == OVX_LCORE_ID_ANY)
		lcore_id = ovx_lcore_id();
	if (lcore_id >= OVX_MAX_LCORE)
		return -1;
	return lcore_config[lcore_id].core_index;
}

/* The calling thread's socket id (-1 outside lcores unless pinned). */
unsigned ovx_socket_id(void);

static inline unsigned ovx_lcore_to_socket_id(unsigned lcore_id)
{
	return lcore_config[lcore_id].socket_id;
}

/* 1 when the lcore's role is normal. */
static inline int ovx_lcore_is_enabled(unsigned lcore_id)
{
	if (lcore_id >= OVX_MAX_LCORE)
		return 0;
	return ovx_eal_get_configuration()->lcore_role[lcore_id] ==
	       OVX_LCORE_ROLE_NORMAL;
}

/* The next enabled lcore after i, skipping the master when skip_master is
 * set; with wrap the search goes round once. OVX_MAX_LCORE when none. */
static inline unsigned ovx_get_next_lcore(unsigned i, int skip_master, int wrap)
{
	for (unsigned tries = 0; tries < OVX_MAX_LCORE; tries++) {
		i++;
		if (wrap)
			i %= OVX_MAX_LCORE;
		if (i >= OVX_MAX_LCORE)
			break;
		if (ovx_lcore_is_enabled(i) &&
		    !(skip_master && i == ovx_get_master_lcore()))
			return i;
	}
	return OVX_MAX_LCORE;
}

#define OVX_LCORE_FOREACH(i)                                                   \
	for ((i) = ovx_get_next_lcore(-1, 0, 0); (i) < OVX_MAX_LCORE;          \
	     (i) = ovx_get_next_lcore(i, 0, 0))

#define OVX_LCORE_FOREACH_SLAVE(i)                                             \
	for ((i) = ovx_get_next_lcore(-1, 1, 0); (i) < OVX_MAX_LCORE;          \
	     (i) = ovx_get_next_lcore(i, 1, 0))

/* 0 when the lcore has that role in the runtime configuration; -EINVAL
 * otherwise or for an id above OVX_MAX_LCORE - 1. */
int ovx_lcore_has_role(unsigned lcore_id, enum ovx_lcore_role_t role);

/* Pins the calling thread; 0, or -1 after an error line. */
int ovx_thread_set_affinity(ovx_cpuset_t *cpusetp);
/* Copies the calling thread's recorded CPU set. */
void ovx_thread_get_affinity(ovx_cpuset_t *cpusetp);

/* The kernel thread id of the calling thread. */
int ovx_sys_gettid(void);
/* Names a thread (at most 15 characters); 0 or an error number. */
int ovx_thread_setname(pthread_t id, const char *name);

#ifdef __cplusplus
}
#endif

#endif
