/*
 * Reader-writer lock: one word, 0 free, -1 held by one writer, n > 0 held by
 * n readers. It may live in shared memory and records no owner. Not fair: a
 * steady flow of readers can keep a writer waiting.
 */
#ifndef OVX_RWLOCK_H
#define OVX_RWLOCK_H

#include <stdint.h>

#include "ovx_pause.h"

typedef struct ovx_rwlock {
	volatile int32_t cnt;
} ovx_rwlock_t;

#define OVX_RWLOCK_INITIALIZER { 0 }

static inline void ovx_rwlock_init(ovx_rwlock_t *rwl) { __atomic_store_n(&rwl->cnt, 0, __ATOMIC_RELAXED); }

static inline void ovx_rwlock_read_lock(ovx_rwlock_t *rwl)
{
	for (;;) {
		int32_t x = __atomic_load_n(&rwl->cnt, __ATOMIC_RELAXED);
		if (x < 0) {
			ovx_pause();
			continue;
		}
		if (__atomic_compare_exchange_n(&rwl->cnt, &x, x + 1, 0, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
			return;
	}
}

static inline void ovx_rwlock_read_unlock(ovx_rwlock_t *rwl) { __atomic_fetch_sub(&rwl->cnt, 1, __ATOMIC_RELEASE); }

static inline void ovx_rwlock_write_lock(ovx_rwlock_t *rwl)
{
	for (;;) {
		int32_t x = __atomic_load_n(&rwl->cnt, __ATOMIC_RELAXED);
		if (x != 0) {
			ovx_pause();
			continue;
		}
		if (__atomic_compare_exchange_n(&rwl->cnt, &x, -1, 0, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
			return;
	}
}

static inline void ovx_rwlock_write_unlock(ovx_rwlock_t *rwl) { __atomic_fetch_add(&rwl->cnt, 1, __ATOMIC_RELEASE); }

#ifdef __cplusplus
static_assert(sizeof(ovx_rwlock_t) == 4, "a reader-writer lock is one shared word");
#endif

#endif /* OVX_RWLOCK_H */
