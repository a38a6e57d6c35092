/*
 * What the queue- and buffer-manager portal sources share: big-endian
 * register and cache-line accesses, the bounded wait, the messages.
 */
#ifndef ZEDA_QBMAN_PRIV_H
#define ZEDA_QBMAN_PRIV_H

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "ovx_atomic.h"
#include "ovx_byteorder.h"
#include "ovx_cache.h"
#include "ovx_cycles.h"
#include "ovx_io.h"

#define QBMAN_MSG(prefix, ...)             \
	do {                               \
		printf(prefix __VA_ARGS__); \
		fflush(stdout);            \
	} while (0)
#define QBMAN_ERR(...) QBMAN_MSG("ERR:", __VA_ARGS__)
#define QBMAN_WARN(...) QBMAN_MSG("WARN:", __VA_ARGS__)
#define QBMAN_CRIT(...) QBMAN_MSG("CRIT:", __VA_ARGS__)

namespace ovx::zeda_qbman {

inline uint32_t reg_in(const uint8_t *cinh, uint32_t off)
{
	return ovx_be_to_cpu_32(ovx_io_read32(cinh + off));
}

inline void reg_out(uint8_t *cinh, uint32_t off, uint32_t v)
{
	ovx_io_write32(cinh + off, ovx_cpu_to_be_32(v));
}

/* A ring entry's or command's fields before its verb, as the manager
 * (reading the line from the processor's cache) sees them. x86 keeps
 * stores to cacheable memory in order by itself; Arm needs the store
 * barrier. */
inline void cena_wmb()
{
#if defined(__aarch64__)
	ovx_wmb();
#else
	ovx_smp_wmb();
#endif
}

/* The device's bytes in cache-enabled memory: the verb that hands an entry
 * over is read with acquire and written with release. */
inline uint8_t cena_verb(const uint8_t *line)
{
	return __atomic_load_n(line, __ATOMIC_ACQUIRE);
}

inline void cena_set_verb(uint8_t *line, uint8_t verb)
{
	__atomic_store_n(line, verb, __ATOMIC_RELEASE);
}

inline uint32_t get_be32(const uint8_t *p)
{
	uint32_t v;
	memcpy(&v, p, 4);
	return ovx_be_to_cpu_32(v);
}

inline uint16_t get_be16(const uint8_t *p)
{
	uint16_t v;
	memcpy(&v, p, 2);
	return ovx_be_to_cpu_16(v);
}

inline uint64_t get_be64(const uint8_t *p)
{
	uint64_t v;
	memcpy(&v, p, 8);
	return ovx_be_to_cpu_64(v);
}

inline void put_be32(uint8_t *p, uint32_t v)
{
	v = ovx_cpu_to_be_32(v);
	memcpy(p, &v, 4);
}

inline void put_be16(uint8_t *p, uint16_t v)
{
	v = ovx_cpu_to_be_16(v);
	memcpy(p, &v, 2);
}

inline void put_be64(uint8_t *p, uint64_t v)
{
	v = ovx_cpu_to_be_64(v);
	memcpy(p, &v, 8);
}

constexpr unsigned wait_spins = 64;
constexpr unsigned wait_step_us = 1000;

/* Calls done() until it is true: a short spin, then steps of the runtime's
 * delay (replaceable, so a virtual clock makes a stuck block fail at once)
 * up to limit_us. False when the time ran out. */
template <typename F> bool wait_until(F done, unsigned limit_us)
{
	for (unsigned i = 0; i < wait_spins; i++)
		if (done())
			return true;
	for (unsigned waited = 0; waited < limit_us; waited += wait_step_us) {
		ovx_delay_us(wait_step_us);
		if (done())
			return true;
	}
	return done();
}

/* The one CPU the calling thread may run on, or a negative errno after
 * its message. */
inline int thread_cpu()
{
	cpu_set_t set;
	const int r = pthread_getaffinity_np(pthread_self(), sizeof(set), &set);
	if (r != 0) {
		errno = r;
		perror("pthread_getaffinity_np()");
		return -r;
	}
	const int n = CPU_COUNT(&set);
	if (n > 1) {
		QBMAN_ERR("Thread is not affine to 1 cpu\n");
		return -EINVAL;
	}
	if (n == 0) {
		QBMAN_ERR("Bug in getaffinity handling!\n");
		return -EINVAL;
	}
	for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
		if (CPU_ISSET(cpu, &set))
			return cpu;
	return -EINVAL;
}

} // namespace ovx::zeda_qbman

#endif /* ZEDA_QBMAN_PRIV_H */
