/*
 * Spin lock: one word, 0 free and 1 held. It may live in shared memory, so
 * it records no owner; a process that dies holding it leaves it held. Not
 * recursive and not fair.
 */
#ifndef OVX_SPINLOCK_H
#define OVX_SPINLOCK_H

#include <stdint.h>

#include "ovx_pause.h"

typedef struct ovx_spinlock {
	volatile int32_t locked; /* 0 free, 1 held */
} ovx_spinlock_t;

#define OVX_SPINLOCK_INITIALIZER { 0 }

static inline void ovx_spinlock_init(ovx_spinlock_t *sl) { __atomic_store_n(&sl->locked, 0, __ATOMIC_RELAXED); }

static inline void ovx_spinlock_lock(ovx_spinlock_t *sl)
{
	/* Waiters only read, so the line stays shared until the holder lets go. */
	while (__atomic_exchange_n(&sl->locked, 1, __ATOMIC_SEQ_CST) != 0) {
		while (__atomic_load_n(&sl->locked, __ATOMIC_RELAXED) != 0)
			ovx_pause();
	}
}

static inline void ovx_spinlock_unlock(ovx_spinlock_t *sl) { __atomic_store_n(&sl->locked, 0, __ATOMIC_RELEASE); }

/* 1 when the lock was taken, 0 when it is held elsewhere. */
static inline int ovx_spinlock_trylock(ovx_spinlock_t *sl)
{
	int32_t expected = 0;
	return __atomic_compare_exchange_n(&sl->locked, &expected, 1, 0, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED);
}

static inline int ovx_spinlock_is_locked(const ovx_spinlock_t *sl) { return __atomic_load_n(&sl->locked, __ATOMIC_RELAXED); }

#ifdef __cplusplus
static_assert(sizeof(ovx_spinlock_t) == 4, "a spin lock is one shared word");
#endif

#endif /* OVX_SPINLOCK_H */
