/*
 * Barriers and atomic counters. Every counter and lock of the framework may
 * live in hugepage memory shared between processes: they hold values only,
 * never a thread or process identity or a pointer.
 *
 * Barriers:
 *   ovx_smp_mb/wmb/rmb()  between processors (rings, pools, services, events)
 *   ovx_mb/wmb/rmb()      towards devices (registers and descriptors)
 *
 * Counter read-modify-writes are sequentially consistent: each one orders
 * all earlier and later memory accesses of the thread. read/set are plain
 * (relaxed) accesses. Arithmetic wraps in two's complement.
 */
#ifndef OVX_ATOMIC_H
#define OVX_ATOMIC_H

#include <stdint.h>

#include "ovx_arch_atomic.h"

/* Stops only the compiler from moving memory accesses across it. */
static inline void ovx_compiler_barrier(void) { __asm__ volatile("" ::: "memory"); }

typedef struct ovx_atomic16 {
	volatile int16_t cnt;
} ovx_atomic16_t;

#define OVX_ATOMIC16_INIT(val) { (val) }

static inline void ovx_atomic16_init(ovx_atomic16_t *v) { __atomic_store_n(&v->cnt, 0, __ATOMIC_RELAXED); }
static inline int16_t ovx_atomic16_read(const ovx_atomic16_t *v) { return __atomic_load_n(&v->cnt, __ATOMIC_RELAXED); }
static inline void ovx_atomic16_set(ovx_atomic16_t *v, int16_t n) { __atomic_store_n(&v->cnt, n, __ATOMIC_RELAXED); }
static inline void ovx_atomic16_add(ovx_atomic16_t *v, int16_t n) { __atomic_fetch_add(&v->cnt, n, __ATOMIC_SEQ_CST); }
static inline void ovx_atomic16_sub(ovx_atomic16_t *v, int16_t n) { __atomic_fetch_sub(&v->cnt, n, __ATOMIC_SEQ_CST); }
static inline void ovx_atomic16_inc(ovx_atomic16_t *v) { ovx_atomic16_add(v, 1); }
static inline void ovx_atomic16_dec(ovx_atomic16_t *v) { ovx_atomic16_sub(v, 1); }
/* The new value. */
static inline int16_t ovx_atomic16_add_return(ovx_atomic16_t *v, int16_t n)
{
	return __atomic_add_fetch(&v->cnt, n, __ATOMIC_SEQ_CST);
}
/* 1 when the counter held `exp` and now holds `src`, else 0. */
static inline int ovx_atomic16_cmpset(ovx_atomic16_t *v, int16_t exp, int16_t src)
{
	return __atomic_compare_exchange_n(&v->cnt, &exp, src, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}
/* 1 when this call changed 0 to 1. */
static inline int ovx_atomic16_test_and_set(ovx_atomic16_t *v) { return ovx_atomic16_cmpset(v, 0, 1); }

typedef struct ovx_atomic32 {
	volatile int32_t cnt;
} ovx_atomic32_t;

#define OVX_ATOMIC32_INIT(val) { (val) }

static inline void ovx_atomic32_init(ovx_atomic32_t *v) { __atomic_store_n(&v->cnt, 0, __ATOMIC_RELAXED); }
static inline int32_t ovx_atomic32_read(const ovx_atomic32_t *v) { return __atomic_load_n(&v->cnt, __ATOMIC_RELAXED); }
static inline void ovx_atomic32_set(ovx_atomic32_t *v, int32_t n) { __atomic_store_n(&v->cnt, n, __ATOMIC_RELAXED); }
static inline void ovx_atomic32_add(ovx_atomic32_t *v, int32_t n) { __atomic_fetch_add(&v->cnt, n, __ATOMIC_SEQ_CST); }
static inline void ovx_atomic32_sub(ovx_atomic32_t *v, int32_t n) { __atomic_fetch_sub(&v->cnt, n, __ATOMIC_SEQ_CST); }
static inline void ovx_atomic32_inc(ovx_atomic32_t *v) { ovx_atomic32_add(v, 1); }
static inline void ovx_atomic32_dec(ovx_atomic32_t *v) { ovx_atomic32_sub(v, 1); }
/* The new value. */
static inline int32_t ovx_atomic32_add_return(ovx_atomic32_t *v, int32_t n)
{
	return __atomic_add_fetch(&v->cnt, n, __ATOMIC_SEQ_CST);
}
/* 1 when the counter held `exp` and now holds `src`, else 0. */
static inline int ovx_atomic32_cmpset(ovx_atomic32_t *v, int32_t exp, int32_t src)
{
	return __atomic_compare_exchange_n(&v->cnt, &exp, src, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}
/* 1 when this call changed 0 to 1. */
static inline int ovx_atomic32_test_and_set(ovx_atomic32_t *v) { return ovx_atomic32_cmpset(v, 0, 1); }

typedef struct ovx_atomic64 {
	volatile int64_t cnt;
} ovx_atomic64_t;

#define OVX_ATOMIC64_INIT(val) { (val) }

static inline void ovx_atomic64_init(ovx_atomic64_t *v) { __atomic_store_n(&v->cnt, 0, __ATOMIC_RELAXED); }
static inline int64_t ovx_atomic64_read(const ovx_atomic64_t *v) { return __atomic_load_n(&v->cnt, __ATOMIC_RELAXED); }
static inline void ovx_atomic64_set(ovx_atomic64_t *v, int64_t n) { __atomic_store_n(&v->cnt, n, __ATOMIC_RELAXED); }
static inline void ovx_atomic64_add(ovx_atomic64_t *v, int64_t n) { __atomic_fetch_add(&v->cnt, n, __ATOMIC_SEQ_CST); }
static inline void ovx_atomic64_sub(ovx_atomic64_t *v, int64_t n) { __atomic_fetch_sub(&v->cnt, n, __ATOMIC_SEQ_CST); }
static inline void ovx_atomic64_inc(ovx_atomic64_t *v) { ovx_atomic64_add(v, 1); }
static inline void ovx_atomic64_dec(ovx_atomic64_t *v) { ovx_atomic64_sub(v, 1); }
/* The new value. */
static inline int64_t ovx_atomic64_add_return(ovx_atomic64_t *v, int64_t n)
{
	return __atomic_add_fetch(&v->cnt, n, __ATOMIC_SEQ_CST);
}
/* 1 when the counter held `exp` and now holds `src`, else 0. */
static inline int ovx_atomic64_cmpset(ovx_atomic64_t *v, int64_t exp, int64_t src)
{
	return __atomic_compare_exchange_n(&v->cnt, &exp, src, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}
/* 1 when this call changed 0 to 1. */
static inline int ovx_atomic64_test_and_set(ovx_atomic64_t *v) { return ovx_atomic64_cmpset(v, 0, 1); }

#ifdef __cplusplus
static_assert(sizeof(ovx_atomic16_t) == 2 && sizeof(ovx_atomic32_t) == 4 && sizeof(ovx_atomic64_t) == 8,
	      "counters are shared words");
#endif

#endif /* OVX_ATOMIC_H */
