/*
 * The one OS shim of the software-portal layer: fixed-width types, the
 * register helpers for the cache-inhibited area, the cache-line helpers
 * for the cache-enabled one, barriers and atomics, and the heap for the
 * portal record and its shadow. Nothing else of the runtime reaches qbman/.
 */
#ifndef QBMAN_SYS_H
#define QBMAN_SYS_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ovx_atomic.h"
#include "ovx_cache.h"
#include "ovx_io.h"


/* The hardware's words in cache-enabled memory: read with acquire, the
 * word that hands an entry over written with release. */
static inline uint32_t qbman_cena_load32(const void *p)
{
	return __atomic_load_n((const uint32_t *)p, __ATOMIC_ACQUIRE);
}

static inline uint8_t qbman_cena_load8(const void *p)
{
	return __atomic_load_n((const uint8_t *)p, __ATOMIC_ACQUIRE);
}

static inline void qbman_cena_store32(void *p, uint32_t v)
{
	__atomic_store_n((uint32_t *)p, v, __ATOMIC_RELEASE);
}

static inline void qbman_cena_store8(void *p, uint8_t v)
{
	__atomic_store_n((uint8_t *)p, v, __ATOMIC_RELEASE);
}

static inline void *qbman_zalloc_aligned(size_t len)
{
	void *p = aligned_alloc(64, (len + 63) & ~(size_t)63);
	if (p != NULL)
		memset(p, 0, len);
	return p;
}

/* Set-up messages go to standard output, each flushed. */
#define qbman_err(...)                    \
	do {                              \
		printf("ERR:" __VA_ARGS__); \
		fflush(stdout);           \
	} while (0)

#endif /* QBMAN_SYS_H */
