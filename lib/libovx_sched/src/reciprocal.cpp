/* Reciprocal records for division by a run-time constant. */
#include "ovx_reciprocal.h"

struct ovx_reciprocal ovx_reciprocal_value(uint32_t d)
{
	struct ovx_reciprocal R = {1, 0, 0};
	if (d <= 1)
		return R;
	/* l: bits needed for d - 1, so that 2^(l-1) < d <= 2^l. */
	const uint32_t l = 32U - (uint32_t)__builtin_clz(d - 1);
	const uint64_t m = ((((uint64_t)1 << l) - d) << 32) / d + 1;
	R.m = (uint32_t)m;
	R.sh1 = 1;
	R.sh2 = (uint8_t)(l - 1);
	return R;
}
