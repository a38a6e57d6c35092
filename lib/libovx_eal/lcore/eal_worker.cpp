/* The master thread's set-up and the worker loop of every other lcore.
 *
 * A worker waits on its master-to-worker pipe for one byte, acknowledges it
 * on the worker-to-master pipe, runs the function the launcher stored and
 * publishes the result through its state word. */
#include <errno.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ovx_debug.h>
#include <ovx_lcore.h>
#include <ovx_log.h>

#include "eal_private.h"
#include "eal_thread.h"

using ovx::eal::eal_thread_create_lock;
using ovx::eal::eal_thread_create_unlock;
using ovx::eal::eal_thread_wake;
using ovx::eal::eal_lcore_state_publish;

namespace {

/* Held by the master while it creates a worker and records its handle, so
 * the worker reads a complete handle when it looks itself up. */
pthread_mutex_t thread_create_lock = PTHREAD_MUTEX_INITIALIZER;

unsigned find_own_lcore()
{
	pthread_t self = pthread_self();
	pthread_mutex_lock(&thread_create_lock);
	unsigned found = OVX_MAX_LCORE;
	unsigned i;
	OVX_LCORE_FOREACH_SLAVE(i) {
		if (pthread_equal(lcore_config[i].thread_id, self)) {
			found = i;
			break;
		}
	}
	pthread_mutex_unlock(&thread_create_lock);
	return found;
}

/* Pipe errors panic under the name of the calling framework function. */
void read_byte(int fd, const char *who)
{
	char c;
	for (;;) {
		ssize_t n = read(fd, &c, 1);
		if (n == 1)
			return;
		if (n < 0 && errno == EINTR)
			continue;
		__ovx_panic(who, "cannot read on configuration pipe\n");
	}
}

void write_byte(int fd, const char *who)
{
	char c = 0;
	for (;;) {
		ssize_t n = write(fd, &c, 1);
		if (n == 1)
			return;
		if (n == 0 || (n < 0 && errno == EINTR))
			continue;
		__ovx_panic(who, "cannot write on configuration pipe\n");
	}
}

} /* namespace */

extern "C" {

int ovx_sys_gettid(void)
{
	return static_cast<int>(syscall(SYS_gettid));
}

int ovx_thread_setname(pthread_t id, const char *name)
{
	return pthread_setname_np(id, name);
}

void eal_thread_init_master(unsigned lcore_id)
{
	OVX_PER_LCORE(_lcore_id) = lcore_id;
	if (OVX_PER_LCORE(_thread_id) == -1)
		OVX_PER_LCORE(_thread_id) = ovx_sys_gettid();
	if (ovx_thread_set_affinity(&lcore_config[lcore_id].cpuset) < 0)
		ovx_panic("cannot set affinity\n");
}

void *eal_thread_loop(void *)
{
	unsigned lcore_id = find_own_lcore();
	if (lcore_id == OVX_MAX_LCORE)
		ovx_panic("cannot retrieve lcore id\n");

	ovx_lcore_config *lc = &lcore_config[lcore_id];
	OVX_PER_LCORE(_lcore_id) = lcore_id;
	if (OVX_PER_LCORE(_thread_id) == -1)
		OVX_PER_LCORE(_thread_id) = ovx_sys_gettid();
	if (ovx_thread_set_affinity(&lc->cpuset) < 0)
		ovx_panic("cannot set affinity\n");

	char cpuset[256];
	int cut = eal_thread_dump_affinity(cpuset, sizeof(cpuset));
	OVX_LOG(DEBUG, EAL, "lcore %u is ready (tid=%x;cpuset=[%s%s])\n", lcore_id,
		static_cast<unsigned>(lc->thread_id),
		cpuset, cut == 0 ? "" : "...");

	for (;;) {
		read_byte(lc->pipe_master2slave[0], __func__);
		eal_lcore_state_publish(lcore_id, OVX_LCORE_RUNNING);
		write_byte(lc->pipe_slave2master[1], __func__);

		/* The launcher stored f and arg before writing the byte. */
		ovx_lcore_function_t *f = lc->f;
		if (f == nullptr)
			ovx_panic("NULL function pointer\n");
		lc->ret = f(lc->arg);

		/* The role may change under us (a service lcore being removed). */
		const bool service = __atomic_load_n(&lc->core_role, __ATOMIC_RELAXED) == OVX_LCORE_ROLE_SERVICE;
		/* Release orders the result before the state the waiter polls. */
		enum ovx_lcore_state_t next = service ? OVX_LCORE_WAIT : OVX_LCORE_FINISHED;
		eal_lcore_state_publish(lcore_id, next);
	}
	return nullptr;
}

} /* extern "C" */

namespace ovx::eal {

void eal_thread_create_lock(void)
{
	pthread_mutex_lock(&thread_create_lock);
}

void eal_thread_create_unlock(void)
{
	pthread_mutex_unlock(&thread_create_lock);
}

void eal_thread_wake(unsigned lcore_id)
{
	write_byte(lcore_config[lcore_id].pipe_master2slave[1], "ovx_eal_remote_launch");
	read_byte(lcore_config[lcore_id].pipe_slave2master[0], "ovx_eal_remote_launch");
}

} /* namespace ovx::eal */
