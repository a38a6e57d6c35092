/* Byte swapping and conversions between the processor's (little-endian)
 * order and the big- and little-endian layouts of devices and wires. */
#ifndef OVX_BYTEORDER_H
#define OVX_BYTEORDER_H

#include <stdint.h>

/* Fixed-width values pass through compile-time-selected macros that either swap bytes or only
   cast; these names are plain integer aliases, so the compiler does not catch a value used in the
   wrong byte order. */
typedef uint16_t ovx_be16_t;
typedef uint32_t ovx_be32_t;
typedef uint64_t ovx_be64_t;
typedef uint16_t ovx_le16_t;
typedef uint32_t ovx_le32_t;
typedef uint64_t ovx_le64_t;

static inline uint16_t ovx_bswap16(uint16_t x) { return __builtin_bswap16(x); }
static inline uint32_t ovx_bswap32(uint32_t x) { return __builtin_bswap32(x); }
static inline uint64_t ovx_bswap64(uint64_t x) { return __builtin_bswap64(x); }

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
/* The parameter type cuts a wider argument first: 0x11234 becomes 0x1234, then 0x3412. Being a
   function call, this cannot serve as a case label. */
#define ovx_cpu_to_be_16(x) ovx_bswap16(x)
#define ovx_cpu_to_be_32(x) ovx_bswap32(x)
#define ovx_cpu_to_be_64(x) ovx_bswap64(x)
#define ovx_cpu_to_le_16(x) ((uint16_t)(x))
#define ovx_cpu_to_le_32(x) ((uint32_t)(x))
#define ovx_cpu_to_le_64(x) ((uint64_t)(x))
#else
#define ovx_cpu_to_be_16(x) ((uint16_t)(x))
#define ovx_cpu_to_be_32(x) ((uint32_t)(x))
#define ovx_cpu_to_be_64(x) ((uint64_t)(x))
#define ovx_cpu_to_le_16(x) ovx_bswap16(x)
#define ovx_cpu_to_le_32(x) ovx_bswap32(x)
#define ovx_cpu_to_le_64(x) ovx_bswap64(x)
#endif
/* Swapping twice restores the value, so the same operation serves both directions. */
#define ovx_be_to_cpu_16(x) ovx_cpu_to_be_16(x)
#define ovx_be_to_cpu_32(x) ovx_cpu_to_be_32(x)
#define ovx_be_to_cpu_64(x) ovx_cpu_to_be_64(x)
#define ovx_le_to_cpu_16(x) ovx_cpu_to_le_16(x)
#define ovx_le_to_cpu_32(x) ovx_cpu_to_le_32(x)
#define ovx_le_to_cpu_64(x) ovx_cpu_to_le_64(x)

#endif /* OVX_BYTEORDER_H */
