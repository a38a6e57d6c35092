/* The time-stamp counter. */
#ifndef OVX_ARCH_CYCLES_H
#define OVX_ARCH_CYCLES_H

#include <stdint.h>

static inline uint64_t ovx_rdtsc(void) { return __builtin_ia32_rdtsc(); }

/* No register gives the counter's frequency here: it is measured. */
static inline uint64_t ovx_arch_counter_freq(void) { return 0; }

#endif /* OVX_ARCH_CYCLES_H */
