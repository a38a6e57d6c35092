/*
 * The one OS shim of the packet-forwarding engine's hardware layer: the
 * register accessors (the runtime's register helpers, so a model can
 * answer them) and the busy delay. Nothing else of the runtime reaches
 * base/.
 */
#ifndef PFE_OSDEP_H
#define PFE_OSDEP_H

#include <stdint.h>

#include "ovx_cycles.h"
#include "ovx_io.h"

namespace ovx::pfe {

inline uint32_t readl(const volatile void *addr)
{
	return ovx_io_read32(addr);
}

inline void writel(uint32_t v, volatile void *addr)
{
	ovx_io_write32(addr, v);
}

inline void pfe_delay_ms(unsigned ms)
{
	ovx_delay_ms(ms);
}

} // namespace ovx::pfe

#endif /* PFE_OSDEP_H */
