/* Cache prefetch hints; never fault, whatever the address. */
#ifndef OVX_PREFETCH_H
#define OVX_PREFETCH_H

/* Into all cache levels. */
static inline void ovx_prefetch0(const volatile void *p) { __builtin_prefetch((const void *)p, 0, 3); }
/* Into level 2 and below. */
static inline void ovx_prefetch1(const volatile void *p) { __builtin_prefetch((const void *)p, 0, 2); }
/* Into level 3 and below. */
static inline void ovx_prefetch2(const volatile void *p) { __builtin_prefetch((const void *)p, 0, 1); }
/* Data used once: keep it out of the way of the working set. */
static inline void ovx_prefetch_non_temporal(const volatile void *p) { __builtin_prefetch((const void *)p, 0, 0); }
/* For a line about to be written. */
static inline void ovx_prefetch0_write(const void *p) { __builtin_prefetch(p, 1, 3); }

#endif /* OVX_PREFETCH_H */
