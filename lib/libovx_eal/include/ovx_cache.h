/*
 * Cache-line maintenance through the register seam: the operations a
 * device protocol made of cache lines needs (a portal whose commands are
 * written into cached memory and pushed out line by line).
 *
 *   ovx_cache_line_zero(cmd);          // a fresh command line
 *   ... fill it ...
 *   ovx_cache_line_clean(cmd);         // hand it to the device
 *   ovx_cache_line_clean_inval(resp);  // next read fetches the device's answer
 *
 * Each call takes the 64-byte line that holds p. While a model has
 * registered a range (ovx_io.h), an operation on a line inside it also
 * calls that range's cache callback, after the operation itself, so a
 * clean of a command line reaches the model at once.
 */
#ifndef OVX_CACHE_H
#define OVX_CACHE_H

#include <stdint.h>

#include "ovx_arch_cache.h"
#include "ovx_io.h"

OVX_EXTERN_C_BEGIN

#define OVX_CACHE_LINE_BYTES 64

static __ovx_always_inline volatile void *ovx_cache_line_of(const volatile void *p)
{
	return (volatile void *)((uintptr_t)p & ~(uintptr_t)(OVX_CACHE_LINE_BYTES - 1));
}

static __ovx_always_inline void ovx_cache_line_zero(volatile void *p)
{
	volatile void *l = ovx_cache_line_of(p);
	ovx_arch_cache_zero(l);
	if (ovx_io_hooked())
		ovx_io_model_cache(l, OVX_CACHE_OP_ZERO);
}

static __ovx_always_inline void ovx_cache_line_clean(const volatile void *p)
{
	volatile void *l = ovx_cache_line_of(p);
	ovx_arch_cache_clean(l);
	if (ovx_io_hooked())
		ovx_io_model_cache(l, OVX_CACHE_OP_CLEAN);
}

static __ovx_always_inline void ovx_cache_line_clean_inval(const volatile void *p)
{
	volatile void *l = ovx_cache_line_of(p);
	ovx_arch_cache_clean_inval(l);
	if (ovx_io_hooked())
		ovx_io_model_cache(l, OVX_CACHE_OP_CLEAN_INVAL);
}

static __ovx_always_inline void ovx_cache_line_prefetch(const volatile void *p)
{
	volatile void *l = ovx_cache_line_of(p);
	ovx_arch_cache_prefetch(l);
	if (ovx_io_hooked())
		ovx_io_model_cache(l, OVX_CACHE_OP_PREFETCH);
}

OVX_EXTERN_C_END

#endif /* OVX_CACHE_H */
