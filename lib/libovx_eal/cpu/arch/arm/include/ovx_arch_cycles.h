/* The generic timer's virtual counter: constant rate, readable from user
 * space with one system-register read. */
#ifndef OVX_ARCH_CYCLES_H
#define OVX_ARCH_CYCLES_H

#include <stdint.h>

static inline uint64_t ovx_rdtsc(void)
{
	uint64_t v;
	__asm__ volatile("mrs %0, cntvct_el0" : "=r"(v));
	return v;
}

/* The counter-frequency register; 0 when firmware left it unset. */
static inline uint64_t ovx_arch_counter_freq(void)
{
	uint64_t f;
	__asm__ volatile("mrs %0, cntfrq_el0" : "=r"(f));
	return f;
}

#endif /* OVX_ARCH_CYCLES_H */
