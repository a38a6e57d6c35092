/* Macros and small helpers shared by every component of the framework. */
#ifndef OVX_COMMON_H
#define OVX_COMMON_H

#include <stddef.h>
#include <stdint.h>
#ifdef __cplusplus
#include <type_traits>
#endif

#ifdef __cplusplus
#define OVX_EXTERN_C_BEGIN extern "C" {
#define OVX_EXTERN_C_END }
#else
#define OVX_EXTERN_C_BEGIN
#define OVX_EXTERN_C_END
#endif

/* The data-path hardware and both host processors use 64-byte lines. */
#define OVX_CACHE_LINE_SIZE 64
#define OVX_CACHE_LINE_MASK (OVX_CACHE_LINE_SIZE - 1)
#define OVX_CACHE_LINE_ROUNDUP(size) \
	(OVX_CACHE_LINE_SIZE * (((size) + OVX_CACHE_LINE_SIZE - 1) / OVX_CACHE_LINE_SIZE))

#define __ovx_aligned(a) __attribute__((__aligned__(a)))
#define __ovx_cache_aligned __ovx_aligned(OVX_CACHE_LINE_SIZE)
#define __ovx_packed __attribute__((__packed__))
#define __ovx_unused __attribute__((__unused__))
#define __ovx_always_inline inline __attribute__((__always_inline__))
#define __ovx_noinline __attribute__((__noinline__))
#define __ovx_noreturn __attribute__((__noreturn__))
#define __ovx_format_printf(fmt, first) __attribute__((__format__(__printf__, fmt, first)))

#ifndef likely
#define likely(x) __builtin_expect(!!(x), 1)
#endif
#ifndef unlikely
#define unlikely(x) __builtin_expect(!!(x), 0)
#endif

#define OVX_SET_USED(x) (void)(x)
#define OVX_DIM(a) (sizeof(a) / sizeof((a)[0]))
#define OVX_STR_(x) #x
#define OVX_STR(x) OVX_STR_(x)

#define OVX_MIN(a, b) ((a) < (b) ? (a) : (b))
#define OVX_MAX(a, b) ((a) > (b) ? (a) : (b))

#define OVX_PTR_ADD(ptr, x) ((void *)((uintptr_t)(ptr) + (x)))
#define OVX_PTR_SUB(ptr, x) ((void *)((uintptr_t)(ptr) - (x)))
#define OVX_PTR_DIFF(a, b) ((uintptr_t)(a) - (uintptr_t)(b))

/* The type of an expression without const/volatile (casts to a qualified
 * type draw a warning). */
#ifdef __cplusplus
#define OVX_TYPEOF_UNQUAL(x) std::remove_cvref_t<decltype(x)>
#else
#define OVX_TYPEOF_UNQUAL(x) __typeof__(x)
#endif

/* Alignment helpers: `align` must be a power of two. */
#define OVX_ALIGN_FLOOR(val, align) \
	((OVX_TYPEOF_UNQUAL(val))((uintptr_t)(val) & ~((uintptr_t)(align) - 1)))
#define OVX_ALIGN_CEIL(val, align) \
	OVX_ALIGN_FLOOR((OVX_TYPEOF_UNQUAL(val))((uintptr_t)(val) + (uintptr_t)(align) - 1), align)
#define OVX_ALIGN(val, align) OVX_ALIGN_CEIL(val, align)
#define OVX_PTR_ALIGN_FLOOR(ptr, align) ((OVX_TYPEOF_UNQUAL(ptr))OVX_ALIGN_FLOOR((uintptr_t)(ptr), align))
#define OVX_PTR_ALIGN_CEIL(ptr, align) ((OVX_TYPEOF_UNQUAL(ptr))OVX_ALIGN_CEIL((uintptr_t)(ptr), align))
#define OVX_IS_ALIGNED(val, align) ((((uintptr_t)(val)) & ((uintptr_t)(align) - 1)) == 0)
#define OVX_IS_POWER_OF_2(n) ((n) != 0 && (((n) & ((n) - 1)) == 0))

/* The record that holds `member` at address `ptr`. */
#ifndef container_of
#define container_of(ptr, type, member) \
	((type *)(void *)((char *)(ptr) - offsetof(type, member)))
#endif

#ifdef __cplusplus
#define OVX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define OVX_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Smallest power of two not below x (0 for 0 and for values above 2^31). */
static inline uint32_t ovx_align32pow2(uint32_t x)
{
	if (x <= 1)
		return x;
	if (x > (1U << 31))
		return 0;
	return 1U << (32 - __builtin_clz(x - 1));
}

static inline uint64_t ovx_align64pow2(uint64_t x)
{
	if (x <= 1)
		return x;
	if (x > (1ULL << 63))
		return 0;
	return 1ULL << (64 - __builtin_clzll(x - 1));
}

/* Index of the lowest set bit; x must not be 0. */
static inline uint32_t ovx_bsf32(uint32_t x) { return (uint32_t)__builtin_ctz(x); }
static inline uint32_t ovx_bsf64(uint64_t x) { return (uint32_t)__builtin_ctzll(x); }

/* Floor of log2; 0 for 0 and 1. */
static inline uint32_t ovx_log2_u32(uint32_t x) { return x ? 31U - (uint32_t)__builtin_clz(x) : 0; }
static inline uint32_t ovx_log2_u64(uint64_t x) { return x ? 63U - (uint32_t)__builtin_clzll(x) : 0; }

/*
 * Registration before main. The order is observable, so a constructor
 * whose place matters names its priority, from ovx_init_prio.h:
 *
 *     OVX_INIT_PRIO(my_bus_register, OVX_PRIO_BUS)
 *     {
 *         ovx_bus_register(&my_bus);
 *     }
 */
#include "ovx_init_prio.h"

#define OVX_INIT_PRIO(func, prio) \
	static void __attribute__((constructor(prio), used)) func(void)
#define OVX_INIT(func) OVX_INIT_PRIO(func, OVX_PRIO_LAST)

/* Run at normal exit, in the reverse order. */
#define OVX_FINI_PRIO(func, prio) \
	static void __attribute__((destructor(prio), used)) func(void)
#define OVX_FINI(func) OVX_FINI_PRIO(func, OVX_PRIO_LAST)

#endif /* OVX_COMMON_H */
