/*
 * The one OS shim of the 10 GbE hardware layer: fixed-width types, the
 * register accessors (the runtime's register helpers, so a device model
 * can answer them), the flush, the busy delays and the assertion. Nothing
 * else of the runtime or of the OS reaches base/.
 */
#ifndef IXGBE_OSDEP_H
#define IXGBE_OSDEP_H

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

/* Flags of the layer's records are 32-bit words. */
typedef uint32_t ixgbe_bool;

/* The runtime's panic, declared here rather than through its debug header,
 * which the hardware layer does not see. */
extern "C" void __ovx_panic(const char *funcname, const char *format, ...)
	__attribute__((noreturn, format(printf, 2, 3)));

/* The runtime's log, declared here for the same reason: the layer's few
 * notices about what a peer sent (level 6, the driver's log type). */
extern "C" int ovx_log(uint32_t level, uint32_t logtype, const char *format, ...) __attribute__((format(printf, 3, 4)));
#define IXGBE_NOTICE(fmt, ...) ((void)ovx_log(6U, 5U, "IXGBE: " fmt __VA_OPT__(, ) __VA_ARGS__))

#define IXGBE_REG_ADDR(hw, reg) ((volatile void *)((volatile uint8_t *)(hw)->reg_base + (reg)))

#define IXGBE_READ_REG(hw, reg) ovx_io_read32(IXGBE_REG_ADDR(hw, reg))
#define IXGBE_WRITE_REG(hw, reg, value) ovx_io_write32(IXGBE_REG_ADDR(hw, reg), (u32)(value))
#define IXGBE_READ_REG_ARRAY(hw, reg, index) IXGBE_READ_REG(hw, (reg) + ((index) << 2))
#define IXGBE_WRITE_REG_ARRAY(hw, reg, index, value) \
	IXGBE_WRITE_REG(hw, (reg) + ((index) << 2), value)
/* A flush is a read of the device status, its value discarded. */
/* The one read-modify-write of a register: the bits of `clear` cleared,
 * those of `set` set. */
#define IXGBE_RMW_REG(hw, reg, clear, set) \
	IXGBE_WRITE_REG(hw, reg, (IXGBE_READ_REG(hw, reg) & ~(u32)(clear)) | (u32)(set))
#define IXGBE_WRITE_FLUSH(hw) ((void)IXGBE_READ_REG(hw, IXGBE_STATUS))

#define usec_delay(us) ovx_delay_us(us)
#define msec_delay(ms) ovx_delay_us((unsigned int)(ms) * 1000U)

/* The layer's one invariant check: the log shows the function and "IXGBE: x". */
#define IXGBE_ASSERT(cond) \
	do { \
		if (!(cond)) \
			__ovx_panic(__func__, "IXGBE: x%.0s", "dummy"); \
	} while (0)

#endif /* IXGBE_OSDEP_H */
