/* The smallest-denominator fraction inside an interval, by a descent of
 * the Stern-Brocot tree that takes each run of equal steps at once. */
#include <stdint.h>

#include "ovx_approx.h"

namespace {

/*
 * The fraction with the smallest denominator strictly between lo/den and
 * hi/den, where 0 <= lo < hi <= den and hi - lo >= 2. Every fraction met
 * has a denominator of at most den (the interval holds a multiple of
 * 1/den), so the products below stay inside 64 bits.
 */
void best_fraction(uint64_t lo, uint64_t hi, uint64_t den, uint32_t *p, uint32_t *q)
{
	uint64_t pl = 0, ql = 1; /* left bound, at or below lo/den */
	uint64_t pr = 1, qr = 1; /* right bound, at or above hi/den */
	for (;;) {
		const uint64_t pm = pl + pr, qm = ql + qr;
		if (pm * den <= lo * qm) {
			/* Right: the largest k with (pl + k pr) / (ql + k qr) <= lo/den. */
			const uint64_t k = (lo * ql - pl * den) / (pr * den - lo * qr);
			pl += k * pr;
			ql += k * qr;
		} else if (pm * den >= hi * qm) {
			/* Left: the largest k with (pr + k pl) / (qr + k ql) >= hi/den. */
			const uint64_t k = (pr * den - hi * qr) / (hi * ql - pl * den);
			pr += k * pl;
			qr += k * ql;
		} else {
			*p = (uint32_t)pm;
			*q = (uint32_t)qm;
			return;
		}
	}
}

} // namespace

int ovx_approx(double alpha, double d, uint32_t *p, uint32_t *q)
{
	/* Written so that NaN fails as well. */
	if (!(0 < d && d < alpha && alpha < 1))
		return OVX_APPROX_ERR_RANGE;
	if (p == nullptr || q == nullptr)
		return OVX_APPROX_ERR_NULL;

	uint32_t denum = 1;
	while (d < 1) {
		/* A finer tolerance than 1e-9 needs a scale beyond 32 bits. */
		if (denum > UINT32_MAX / 10)
			return OVX_APPROX_ERR_RANGE;
		d *= 10;
		alpha *= 10;
		denum *= 10;
	}
	const uint32_t alpha_num = (uint32_t)alpha;
	const uint32_t d_num = (uint32_t)d;
	if (!(0 < d_num && d_num < alpha_num && alpha_num < denum) ||
	    (uint64_t)alpha_num + d_num >= denum)
		return OVX_APPROX_ERR_RANGE;

	best_fraction(alpha_num - d_num, (uint64_t)alpha_num + d_num, denum, p, q);
	return 0;
}
