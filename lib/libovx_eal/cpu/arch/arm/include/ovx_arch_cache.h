/*
 * 64-bit Arm data-cache maintenance by virtual address, in the forms an
 * application may run (the kernel sets SCTLR_EL1.UCI and leaves DC ZVA
 * enabled unless DCZID_EL0 says otherwise). Invalidate without clean
 * (DC IVAC) is a privileged operation and would discard other writers'
 * data, so it has no form here.
 */
#ifndef OVX_ARCH_CACHE_H
#define OVX_ARCH_CACHE_H

#include <stdint.h>

/* Zeroes the 64-byte line at p (aligned). DC ZVA zeroes one block of the
 * size DCZID_EL0 gives; it is used only when that block is the line and
 * the instruction is permitted, else the line is written with stores. */
static inline void ovx_arch_cache_zero(volatile void *p)
{
	uint64_t dczid;
	__asm__ volatile("mrs %0, dczid_el0" : "=r"(dczid));
	if ((dczid & 0x10) == 0 && (4u << (dczid & 0xF)) == 64) {
		__asm__ volatile("dc zva, %0" : : "r"(p) : "memory");
		return;
	}
	volatile uint64_t *w = (volatile uint64_t *)p;
	for (int i = 0; i < 8; i++)
		w[i] = 0;
}

/* Writes the line back to the point of coherency. */
static inline void ovx_arch_cache_clean(const volatile void *p)
{
	__asm__ volatile("dc cvac, %0" : : "r"(p) : "memory");
}

/* Writes the line back and drops it, so the next read fetches it again. */
static inline void ovx_arch_cache_clean_inval(const volatile void *p)
{
	__asm__ volatile("dc civac, %0" : : "r"(p) : "memory");
}

static inline void ovx_arch_cache_prefetch(const volatile void *p)
{
	__asm__ volatile("prfm pldl1keep, [%0]" : : "r"(p));
}

#endif /* OVX_ARCH_CACHE_H */
