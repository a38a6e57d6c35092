/*
 * The one OS shim of the 1 GbE hardware layer: fixed-width types, the
 * register accessors (the runtime's register helpers, so a device model
 * can answer them), the read-modify-write, the flush, and the busy delays. Nothing else of the
 * runtime or of the OS reaches base/.
 */
#ifndef E1000_OSDEP_H
#define E1000_OSDEP_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "ovx_cycles.h"
#include "ovx_io.h"

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;

/* Booleans of the layer's records are 32-bit words. */
typedef uint32_t e1000_bool;

#define E1000_REG_ADDR(hw, reg) ((volatile void *)((volatile uint8_t *)(hw)->hw_addr + (reg)))

#define E1000_READ_REG(hw, reg) ovx_io_read32(E1000_REG_ADDR(hw, reg))
#define E1000_WRITE_REG(hw, reg, value) ovx_io_write32(E1000_REG_ADDR(hw, reg), (u32)(value))
#define E1000_READ_REG_ARRAY(hw, reg, index) E1000_READ_REG(hw, (reg) + ((index) << 2))
#define E1000_WRITE_REG_ARRAY(hw, reg, index, value) \
	E1000_WRITE_REG(hw, (reg) + ((index) << 2), value)
/* One read-modify-write of a register: the bits of `clear` cleared, then
 * those of `set` set. */
#define E1000_RMW_REG(hw, reg, clear, set) \
	E1000_WRITE_REG(hw, reg, (E1000_READ_REG(hw, reg) & ~(u32)(clear)) | (u32)(set))
/* A flush is a read of the device status, its value discarded. */
#define E1000_WRITE_FLUSH(hw) ((void)E1000_READ_REG(hw, DEV_STATUS))

#define usec_delay(us) ovx_delay_us(us)
#define msec_delay(ms) ovx_delay_ms(ms)

#endif /* E1000_OSDEP_H */
