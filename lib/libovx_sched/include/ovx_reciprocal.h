/*
 * Division by a run-time constant as one multiplication and two shifts:
 * the divisor's record is made once, and every a / d afterwards costs a
 * 64-bit product instead of a division.
 *
 *   struct ovx_reciprocal r = ovx_reciprocal_value(d);   // d >= 1
 *   uint32_t q = ovx_reciprocal_divide(a, r);            // == a / d
 */
#ifndef OVX_RECIPROCAL_H
#define OVX_RECIPROCAL_H

#include <stdint.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

struct ovx_reciprocal {
	uint32_t m;  /* multiplier */
	uint8_t sh1; /* 1, or 0 for d = 1 */
	uint8_t sh2; /* bits of d - 1, less one; 0 for d = 1 */
};

/* The record of divisor d, which must be at least 1. */
struct ovx_reciprocal ovx_reciprocal_value(uint32_t d);

/* a / d rounded down, exact for every 32-bit a. */
static inline uint32_t ovx_reciprocal_divide(uint32_t a, struct ovx_reciprocal R)
{
	uint32_t t = (uint32_t)(((uint64_t)a * R.m) >> 32);
	return (t + ((a - t) >> R.sh1)) >> R.sh2;
}

OVX_EXTERN_C_END

#endif /* OVX_RECIPROCAL_H */
