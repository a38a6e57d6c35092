/*
 * QMan and BMan portals on plain memory, no model in the loop: the caller
 * plays the hardware by writing ring entries, result lines and the
 * consumer-index lines itself (the fuzz targets and the benchmark).
 *
 *   PlainQman q;                      // the calling thread's portal
 *   q.dqrr_put(e);                    // an entry at the producer's slot
 *   qman_poll_dqrr(16);
 *   q.reg(QM_REG_DQRR_DCAP);          // what the driver wrote
 */
#ifndef ZEDA_QBMAN_PLAIN_H
#define ZEDA_QBMAN_PLAIN_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "bman.h"
#include "qman.h"

namespace zeda_test {

constexpr size_t plain_window = 0x4000;

inline uint32_t plain_be32(const uint8_t *p)
{
	uint32_t v;
	memcpy(&v, p, 4);
	return __builtin_bswap32(v);
}

inline void plain_put_be32(uint8_t *p, uint32_t v)
{
	v = __builtin_bswap32(v);
	memcpy(p, &v, 4);
}

struct PlainWindows {
	uint8_t *cena = static_cast<uint8_t *>(aligned_alloc(plain_window, plain_window));
	uint8_t *cinh = static_cast<uint8_t *>(aligned_alloc(plain_window, plain_window));
	PlainWindows()
	{
		memset(cena, 0, plain_window);
		memset(cinh, 0, plain_window);
	}
	~PlainWindows()
	{
		free(cena);
		free(cinh);
	}
	PlainWindows(const PlainWindows &) = delete;
	PlainWindows &operator=(const PlainWindows &) = delete;
	uint32_t reg(uint32_t off) const { return plain_be32(cinh + off); }
	void set_reg(uint32_t off, uint32_t v) { plain_put_be32(cinh + off, v); }
};

/* The calling thread's QMan portal on plain memory; the queue table is
 * made when there is none. */
struct PlainQman : PlainWindows {
	qman_portal *p = nullptr;
	uint8_t dq_pi = 0, dq_vb = 0x80, mr_pi = 0, mr_vb = 0x80, eq_ci = 0;
	explicit PlainQman(uint16_t channel = 1)
	{
		static bool table = qman_setup_fq_lookup_table(QMAN_FQ_TABLE_SIZE) == 0;
		if (!table)
			return;
		/* The reset state: indexes 0, every phase 1. */
		set_reg(QM_REG_EQCR_PI_CINH, QM_EQCR_PI_VB);
		set_reg(QM_REG_DQRR_PI_CINH, QM_DQRR_PI_VB);
		set_reg(QM_REG_MR_PI_CINH, QM_MR_PI_VB);
		qm_portal_config c{};
		c.addr_cena = cena;
		c.addr_cinh = cinh;
		c.irq = -1;
		c.channel = channel;
		c.pools = 0x7FFF;
		p = qman_create_affine_portal(&c, nullptr, 0);
	}
	~PlainQman()
	{
		if (p != nullptr)
			qman_destroy_affine_portal(nullptr);
	}
	/* The next DQRR entry (64 bytes; its verb's valid bit is set here). */
	void dqrr_put(const uint8_t *e)
	{
		uint8_t *d = cena + QM_CL_DQRR + 64 * dq_pi;
		memcpy(d + 1, e + 1, 63);
		__atomic_store_n(d, static_cast<uint8_t>((e[0] & 0x7F) | dq_vb), __ATOMIC_RELEASE);
		if (++dq_pi == QM_DQRR_SIZE) {
			dq_pi = 0;
			dq_vb ^= 0x80;
		}
	}
	void mr_put(const uint8_t *e)
	{
		uint8_t *d = cena + QM_CL_MR + 64 * mr_pi;
		memcpy(d + 1, e + 1, 63);
		__atomic_store_n(d, static_cast<uint8_t>((e[0] & 0x7F) | mr_vb), __ATOMIC_RELEASE);
		if (++mr_pi == QM_MR_SIZE) {
			mr_pi = 0;
			mr_vb ^= 0x80;
		}
		set_reg(QM_REG_ISR, reg(QM_REG_ISR) | QM_PIRQ_MRI);
	}
	/* The consumer takes n EQCR entries (the stashed index line). */
	void eqcr_consume(unsigned n)
	{
		eq_ci = static_cast<uint8_t>((eq_ci + n) & 7);
		plain_put_be32(cena + QM_CL_EQCR_CI_CENA, eq_ci);
	}
	/* The consumer takes everything the driver wrote. */
	void eqcr_catch_up()
	{
		eq_ci = static_cast<uint8_t>((p->eqcr.cursor - p->eqcr.ring) >> 6);
		plain_put_be32(cena + QM_CL_EQCR_CI_CENA, eq_ci);
	}
	/* The answer to the next management command: the result line the
	 * driver reads (verb byte made non-zero). */
	void mc_answer(const uint8_t *res)
	{
		uint8_t *rr = cena + QM_CL_RR0 + 64 * p->mc.rridx;
		memcpy(rr + 1, res + 1, 63);
		__atomic_store_n(rr, static_cast<uint8_t>(res[0] | 0x80), __ATOMIC_RELEASE);
	}
};

/* The calling thread's BMan portal on plain memory. */
struct PlainBman : PlainWindows {
	bman_portal *p = nullptr;
	uint8_t rcr_ci = 0;
	PlainBman()
	{
		set_reg(BM_REG_RCR_PI_CINH, BM_RCR_PI_VB);
		bm_portal_config c{};
		c.addr_cena = cena;
		c.addr_cinh = cinh;
		c.irq = -1;
		c.mask[0] = c.mask[1] = 0xFFFFFFFF;
		p = bman_create_affine_portal(&c);
	}
	~PlainBman()
	{
		if (p != nullptr)
			bman_destroy_affine_portal();
	}
	void rcr_consume(unsigned n)
	{
		rcr_ci = static_cast<uint8_t>((rcr_ci + n) & 7);
		plain_put_be32(cena + BM_CL_RCR_CI_CENA, rcr_ci);
	}
	void rcr_catch_up()
	{
		rcr_ci = static_cast<uint8_t>((p->rcr.cursor - p->rcr.ring) >> 6);
		plain_put_be32(cena + BM_CL_RCR_CI_CENA, rcr_ci);
	}
	void mc_answer(const uint8_t *res)
	{
		uint8_t *rr = cena + BM_CL_RR0 + 64 * p->mc.rridx;
		memcpy(rr + 1, res + 1, 63);
		__atomic_store_n(rr, static_cast<uint8_t>(res[0] | 0x80), __ATOMIC_RELEASE);
	}
};

} // namespace zeda_test

#endif /* ZEDA_QBMAN_PLAIN_H */
