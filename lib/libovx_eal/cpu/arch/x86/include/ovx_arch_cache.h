/*
 * x86 keeps device-visible memory coherent by itself: cleaning and
 * invalidating a line needs no instruction, only that the compiler keeps
 * the accesses around it in place. Zeroing is eight stores.
 */
#ifndef OVX_ARCH_CACHE_H
#define OVX_ARCH_CACHE_H

#include <stdint.h>

static inline void ovx_arch_cache_zero(volatile void *p)
{
	volatile uint64_t *w = (volatile uint64_t *)p;
	for (int i = 0; i < 8; i++)
		w[i] = 0;
}

static inline void ovx_arch_cache_clean(const volatile void *p)
{
	(void)p;
	__asm__ volatile("" ::: "memory");
}

static inline void ovx_arch_cache_clean_inval(const volatile void *p)
{
	(void)p;
	__asm__ volatile("" ::: "memory");
}

static inline void ovx_arch_cache_prefetch(const volatile void *p)
{
	__builtin_prefetch((const void *)p, 0, 3);
}

#endif /* OVX_ARCH_CACHE_H */
