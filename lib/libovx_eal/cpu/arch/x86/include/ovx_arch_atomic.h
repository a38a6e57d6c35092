/* x86-64 barriers. Ordinary memory is ordered except store-to-load, so the
 * processor-to-processor store and load barriers only stop the compiler.
 * The thread sanitizer models no stand-alone fence: code it must check
 * orders its accesses with __atomic operations instead. */
#ifndef OVX_ARCH_ATOMIC_H
#define OVX_ARCH_ATOMIC_H

static inline void ovx_smp_mb(void) { __asm__ volatile("lock; addl $0, -128(%%rsp)" ::: "memory", "cc"); }
static inline void ovx_smp_wmb(void) { __asm__ volatile("" ::: "memory"); }
static inline void ovx_smp_rmb(void) { __asm__ volatile("" ::: "memory"); }

static inline void ovx_mb(void) { __asm__ volatile("mfence" ::: "memory"); }
static inline void ovx_wmb(void) { __asm__ volatile("sfence" ::: "memory"); }
static inline void ovx_rmb(void) { __asm__ volatile("lfence" ::: "memory"); }

#endif /* OVX_ARCH_ATOMIC_H */
