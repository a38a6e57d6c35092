#ifndef OVX_ARCH_PAUSE_H
#define OVX_ARCH_PAUSE_H

/* Tells the core this is a spin-wait loop. */
static inline void ovx_pause(void) { __asm__ volatile("yield" ::: "memory"); }

#endif /* OVX_ARCH_PAUSE_H */
