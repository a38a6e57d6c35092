/*
 * The one OS shim of the 40 GbE hardware layer: fixed-width types, the
 * register accessors (the runtime's register helpers, so a device model
 * can answer them), the flush, the delays, the spin locks, and the OS
 * services the layer names (DMA zones, plain memory, the debug log), which
 * the port glue provides. Nothing else of the runtime or of the OS reaches
 * base/.
 */
#ifndef I40E_OSDEP_H
#define I40E_OSDEP_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "ovx_cycles.h"
#include "ovx_io.h"

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;

struct i40e_hw;

#define I40E_REG_ADDR(hw, reg) ((volatile void *)((volatile uint8_t *)(hw)->hw_addr + (reg)))
#define rd32(hw, reg) ovx_io_read32(I40E_REG_ADDR(hw, reg))
#define wr32(hw, reg, value) ovx_io_write32(I40E_REG_ADDR(hw, reg), (u32)(value))
/* A flush is a read of the global status register, its value discarded. */
#define i40e_flush(hw) ((void)rd32(hw, I40E_GLGEN_STAT))

#define i40e_usec_delay(us) ovx_delay_us(us)
#define i40e_msec_delay(ms) ovx_delay_us((ms) * 1000U)

#define I40E_LO_DWORD(x) ((u32)((x) & 0xFFFFFFFFULL))
#define I40E_HI_DWORD(x) ((u32)(((x) >> 32) & 0xFFFFFFFFULL))

/* DMA memory: an "i40e_dma_%lu" zone that does not cross 2 MB. */
struct i40e_dma_region {
	void *va;
	u64 pa;
	u32 size;
	const void *zone;
} __attribute__((packed));

/* Plain memory from the heap. */
struct i40e_virt_region {
	void *va;
	u32 size;
};

/* The runtime's spin lock word (0 free, 1 held). Taken by control threads
 * and the interrupt thread alike, so nothing under it may block. */
struct i40e_spinlock {
	volatile int32_t locked;
};

/* OS services, provided by the port glue (i40e_osdep.cpp). Statuses are
 * the layer's own (i40e_status.h). */
int i40e_allocate_dma_mem_d(struct i40e_hw *hw, struct i40e_dma_region *region, u64 size, u32 alignment);
int i40e_free_dma_mem_d(struct i40e_hw *hw, struct i40e_dma_region *region);
int i40e_allocate_virt_mem_d(struct i40e_hw *hw, struct i40e_virt_region *region, u32 size);
int i40e_free_virt_mem_d(struct i40e_hw *hw, struct i40e_virt_region *region);
void i40e_init_spinlock_d(struct i40e_spinlock *lock);
void i40e_acquire_spinlock_d(struct i40e_spinlock *lock);
void i40e_release_spinlock_d(struct i40e_spinlock *lock);
void i40e_destroy_spinlock_d(struct i40e_spinlock *lock);
/* A debug line "<func>(): i40e <dev>.<fn> <text>" when the record's debug
 * mask has a bit of `mask` (mask 0: always). */
void i40e_debug_d(struct i40e_hw *hw, u32 mask, const char *func, const char *fmt, ...)
	__attribute__((format(printf, 4, 5)));
/* The same line at the error level, not gated: what a user must see. */
void i40e_error_d(struct i40e_hw *hw, const char *func, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
/* A debug line "<func>(): <text>", not gated. */
void i40e_log_d(const char *func, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

#define i40e_debug(hw, mask, ...) i40e_debug_d(hw, mask, __func__, __VA_ARGS__)
#define DEBUGOUT(...) i40e_log_d(__func__, __VA_ARGS__)

#endif /* I40E_OSDEP_H */
