/*
 * Rational approximation: the fraction p/q with the smallest denominator
 * within a tolerance of a ratio in (0, 1). The scheduler turns rate ratios
 * into token-bucket credits per period with it.
 */
#ifndef OVX_APPROX_H
#define OVX_APPROX_H

#include <stdint.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

#define OVX_APPROX_ERR_RANGE (-1) /* not 0 < d < alpha < 1, or d too fine */
#define OVX_APPROX_ERR_NULL (-2)  /* p or q is null */

/*
 * Writes to *p and *q the fraction with the smallest denominator that lies
 * strictly inside (alpha - d, alpha + d), after both are scaled to whole
 * multiples of a power of ten not finer than d. 0 on success; on a failure
 * nothing is written: OVX_APPROX_ERR_RANGE unless 0 < d < alpha < 1 and
 * the scaled interval stays inside (0, 1) (a tolerance below 1e-9 is
 * refused too: the scale would not fit 32 bits), OVX_APPROX_ERR_NULL for a
 * null p or q.
 */
int ovx_approx(double alpha, double d, uint32_t *p, uint32_t *q);

OVX_EXTERN_C_END

#endif /* OVX_APPROX_H */
