/*
 * The one OS shim of the management-complex command layer: fixed-width
 * types, the portal accessors (the runtime's register helpers, so a
 * firmware model can answer them), the busy delay and the pause of the
 * portal lock's waiters. Nothing else of the runtime or of the OS reaches
 * mc/: what the lock needs of the process comes through mc_lock_ops.
 */
#ifndef MC_OSDEP_H
#define MC_OSDEP_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "ovx_cycles.h"
#include "ovx_io.h"
#include "ovx_spinlock.h"

#define mc_portal_read64(base, off) ovx_io_read64((const volatile uint8_t *)(base) + (off))
#define mc_portal_write64(base, off, v) ovx_io_write64((volatile uint8_t *)(base) + (off), (uint64_t)(v))
#define mc_portal_write32(base, off, v) ovx_io_write32((volatile uint8_t *)(base) + (off), (uint32_t)(v))

#define mc_udelay(us) ovx_delay_us(us)

#endif /* MC_OSDEP_H */
