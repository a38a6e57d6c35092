/*
 * The register seam: device register reads and writes, and DMA addresses.
 *
 * Every hardware layer reads and writes its registers with these helpers:
 * a store barrier before each write, a load barrier after each read. One
 * global flag is tested first; it is set only while a software model has
 * registered an address range. Then the access goes out of line, and an
 * access inside a registered range is answered by the model's callback (so
 * write-one-to-pulse registers and self-clearing bits behave); any other
 * access is the plain barriered one. With no model the cost is one
 * predictable test of a word that stays in cache.
 *
 *   uint32_t status = ovx_io_read32(OVX_PTR_ADD(hw_addr, 0x0008));
 *   ovx_io_write32(OVX_PTR_ADD(hw_addr, 0x0000), ctrl | RST);
 *
 * DMA addresses that a driver writes into descriptors or registers come
 * from the runtime's translation (ovx_io_dma_addr(), which is
 * ovx_mem_virt2iova()); a model reads them back with ovx_io_dma_virt().
 */
#ifndef OVX_IO_H
#define OVX_IO_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_atomic.h"
#include "ovx_common.h"
#include "ovx_memory.h"

OVX_EXTERN_C_BEGIN

/*
 * A model's answer to a read of `width` bytes (1, 2, 4 or 8) at `offset`
 * from the start of its range, and its handling of a write. Called on the
 * thread that accesses the register, with no lock of the seam held.
 */
typedef uint64_t (*ovx_io_read_cb)(void *ctx, uint64_t offset, unsigned width);
typedef void (*ovx_io_write_cb)(void *ctx, uint64_t offset, uint64_t value, unsigned width);

/* Cache-line operations of ovx_cache.h, as a model's cache callback sees them. */
enum ovx_cache_op {
	OVX_CACHE_OP_ZERO = 0,
	OVX_CACHE_OP_CLEAN = 1,
	OVX_CACHE_OP_CLEAN_INVAL = 2,
	OVX_CACHE_OP_PREFETCH = 3,
};
/*
 * A model's view of a cache operation on the 64-byte line at `offset` from
 * the start of its range, called after the operation itself took place.
 */
typedef void (*ovx_io_cache_cb)(void *ctx, uint64_t offset, unsigned op);

/* At most this many ranges at a time. */
#define OVX_IO_MAX_RANGES 32

/*
 * Lets a model answer the accesses to [base, base + len). A null read or
 * write callback leaves that direction a plain access to the memory.
 * 0, -EINVAL (null base, zero length, both callbacks null), -EEXIST (the
 * range overlaps one already registered), -ENOSPC.
 */
int ovx_io_model_register(volatile void *base, size_t len, ovx_io_read_cb read_cb,
			  ovx_io_write_cb write_cb, void *ctx);
/*
 * The same with a cache callback as well (ovx_cache.h); any of the three
 * may be null, not all. A range with the cache callback alone is plain
 * memory to reads and writes: the model learns of its lines only when the
 * driver cleans, zeroes, invalidates or prefetches them.
 */
int ovx_io_model_register_cached(volatile void *base, size_t len, ovx_io_read_cb read_cb,
				 ovx_io_write_cb write_cb, ovx_io_cache_cb cache_cb, void *ctx);
/* Removes the range that starts at base. 0 or -ENOENT. */
int ovx_io_model_unregister(volatile void *base);

/* Non-zero while any range is registered. Read it through the helpers only. */
extern int ovx_io_model_active;

/* The out-of-line accesses taken while a model is active. */
uint64_t ovx_io_model_read(const volatile void *addr, unsigned width);
void ovx_io_model_write(volatile void *addr, uint64_t value, unsigned width);
/* The cache callback of the range holding the line at addr, if any. */
void ovx_io_model_cache(const volatile void *addr, unsigned op);

static __ovx_always_inline int ovx_io_hooked(void)
{
	return unlikely(__atomic_load_n(&ovx_io_model_active, __ATOMIC_RELAXED) != 0);
}

#define OVX_IO_ACCESSORS(bits)                                                               \
	static __ovx_always_inline uint##bits##_t ovx_io_read##bits(const volatile void *addr) \
	{                                                                                      \
		if (ovx_io_hooked())                                                           \
			return (uint##bits##_t)ovx_io_model_read(addr, (bits) / 8);            \
		uint##bits##_t v = *(const volatile uint##bits##_t *)addr;                    \
		ovx_rmb();                                                                     \
		return v;                                                                      \
	}                                                                                      \
	static __ovx_always_inline void ovx_io_write##bits(volatile void *addr, uint##bits##_t value) \
	{                                                                                      \
		if (ovx_io_hooked()) {                                                         \
			ovx_io_model_write(addr, value, (bits) / 8);                           \
			return;                                                                \
		}                                                                              \
		ovx_wmb();                                                                     \
		*(volatile uint##bits##_t *)addr = value;                                      \
	}

OVX_IO_ACCESSORS(8)
OVX_IO_ACCESSORS(16)
OVX_IO_ACCESSORS(32)
OVX_IO_ACCESSORS(64)

#undef OVX_IO_ACCESSORS

/* The IO address a device must be given for virt (ovx_mem_virt2iova()). */
static inline ovx_iova_t ovx_io_dma_addr(const void *virt)
{
	return ovx_mem_virt2iova(virt);
}

/*
 * The virtual address of an IO address handed to a device: the reverse of
 * ovx_io_dma_addr() over the memory segments, or null when no segment
 * holds it. For models, not for fast paths.
 */
void *ovx_io_dma_virt(ovx_iova_t iova);

OVX_EXTERN_C_END

#endif /* OVX_IO_H */
