/* Per-thread lcore values, CPU affinity and thread helpers. */
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>

#include <ovx_lcore.h>
#include <ovx_log.h>

#include "eal_private.h"

extern "C" {

// Keeps each thread's lcore id, socket and CPU set in per-lcore variables. Setting the affinity
// refreshes the cached set, which the getter and the dump then read without asking the kernel.
OVX_DEFINE_PER_LCORE(unsigned, _lcore_id) = OVX_LCORE_ID_ANY;
OVX_DEFINE_PER_LCORE(int, _socket_id) = -1;
OVX_DEFINE_PER_LCORE(ovx_cpuset_t, _cpuset);
OVX_DEFINE_PER_LCORE(int, _thread_id) = -1;

unsigned ovx_socket_id(void)
{
	// A stored -1 (not set yet, or no single socket) comes back as UINT_MAX.
	return static_cast<unsigned>(OVX_PER_LCORE(_socket_id));
}

int ovx_lcore_has_role(unsigned lcore_id, enum ovx_lcore_role_t role)
{
	if (lcore_id >= OVX_MAX_LCORE)
		return -EINVAL;
	return ovx_eal_get_configuration()->lcore_role[lcore_id] == role ? 0 : -EINVAL;
}

int eal_cpuset_socket_id(ovx_cpuset_t *cpusetp)
{
	if (cpusetp == nullptr)
		return -1;
	// CPUs on sockets 1 and 1 give 1, on 0 and 1 give -1; an empty set also stays -1.
	int socket_id = -1;
	for (unsigned cpu = 0; cpu < OVX_MAX_LCORE; cpu++) {
		if (!CPU_ISSET(cpu, cpusetp))
			continue;
		int sid = static_cast<int>(eal_cpu_socket_id(cpu));
		if (socket_id == -1)
			socket_id = sid;
		else if (socket_id != sid)
			return -1;
	}
	return socket_id;
}

int ovx_thread_set_affinity(ovx_cpuset_t *cpusetp)
{
	if (pthread_setaffinity_np(pthread_self(), sizeof(*cpusetp), cpusetp) != 0) {
		OVX_LOG(ERR, EAL, "pthread_setaffinity_np failed\n");
		return -1;
	}
	// The cached values change only after the kernel has accepted the set.
	OVX_PER_LCORE(_socket_id) = eal_cpuset_socket_id(cpusetp);
	OVX_PER_LCORE(_cpuset) = *cpusetp;
	unsigned lcore_id = ovx_lcore_id();
	// A thread whose id is out of range updates just its own copies.
	if (lcore_id < OVX_MAX_LCORE) {
		lcore_config[lcore_id].socket_id = static_cast<uint32_t>(OVX_PER_LCORE(_socket_id));
		lcore_config[lcore_id].cpuset = *cpusetp;
	}
	return 0;
}

void ovx_thread_get_affinity(ovx_cpuset_t *cpusetp)
{
	*cpusetp = OVX_PER_LCORE(_cpuset);
}

int eal_thread_dump_affinity(char *str, unsigned size)
{
	ovx_cpuset_t cpuset;
	unsigned out = 0;
	int ret = 0;

	ovx_thread_get_affinity(&cpuset);
	if (size > 0)
		str[0] = '\0';
	for (unsigned cpu = 0; cpu < OVX_MAX_LCORE; cpu++) {
		if (!CPU_ISSET(cpu, &cpuset))
			continue;
		int n = snprintf(str + out, size - out, "%u,", cpu);
		if (n < 0 || static_cast<unsigned>(n) >= size - out) {
			ret = -1;
			break;
		}
		out += static_cast<unsigned>(n);
	}
	// Overwrites the last comma, which also cuts off a number that snprintf() could write only in
	// part.
	if (out > 0)
		str[out - 1] = '\0';
	return ret;
}

} /* extern "C" */
