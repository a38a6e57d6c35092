/* 64-bit Arm barriers. The processor-to-processor family works in the inner
 * shareable domain; the device family waits for completion system-wide. */
#ifndef OVX_ARCH_ATOMIC_H
#define OVX_ARCH_ATOMIC_H

static inline void ovx_smp_mb(void) { __asm__ volatile("dmb ish" ::: "memory"); }
static inline void ovx_smp_wmb(void) { __asm__ volatile("dmb ishst" ::: "memory"); }
static inline void ovx_smp_rmb(void) { __asm__ volatile("dmb ishld" ::: "memory"); }

static inline void ovx_mb(void) { __asm__ volatile("dsb sy" ::: "memory"); }
static inline void ovx_wmb(void) { __asm__ volatile("dsb st" ::: "memory"); }
static inline void ovx_rmb(void) { __asm__ volatile("dsb ld" ::: "memory"); }

#endif /* OVX_ARCH_ATOMIC_H */
