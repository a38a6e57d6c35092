/*
 * The zeda QMan and BMan model driven the way a driver drives it: bytes
 * written into the cache-enabled lines and handed over with a flush,
 * big-endian registers through the register helpers. Every field is
 * checked at its byte position both ways: what the model reads from a
 * line the test wrote, and what the model writes into a line the test
 * reads.
 */
#include <errno.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_cache.h"
#include "ovx_io.h"
#include "qm_gen1.h"
#include "zeda_qbman_model.h"

using namespace ovx;
using namespace ovx::qm::gen1;
using ovx::zeda_model::QbmanConfig;
using ovx::zeda_model::QbmanModel;

namespace {

constexpr uint8_t TOKEN = 0xAB;
constexpr uint32_t SDQCR_INIT = 0x31AB8000;
constexpr uint32_t CFG_INIT = 0x0AF200A0; /* priority 1, valid-bit mode, max fill 15, DCM 2 */

/* One portal as a driver sees it. */
struct Drv {
	uint8_t *ce = nullptr, *ci = nullptr;
	uint8_t eq_vb = VB, mc_vb = VB, dq_vb = VB, rc_vb = VB;
	unsigned eq_pi = 0, mc_rr = 1, dq_ci = 0, rc_pi = 0;

	uint32_t rd(uint32_t off) const { return __builtin_bswap32(ovx_io_read32(ci + off)); }
	void wr(uint32_t off, uint32_t v) const { ovx_io_write32(ci + off, __builtin_bswap32(v)); }

	/* A QMan EQCR entry: body, then the verb, then the flush. */
	void enqueue(uint32_t fqid, const uint8_t fd[16], uint8_t cmd = EQCR_ENQUEUE, uint8_t dca = 0,
		     uint32_t tag = 0x11223344)
	{
		uint8_t *e = ce + QCE_EQCR + eq_pi * LINE;
		memset(e + 1, 0, LINE - 1);
		e[1] = dca;
		put_be32(e + 8, fqid);
		put_be32(e + 12, tag);
		memcpy(e + 16, fd, 16);
		__atomic_store_n(e, uint8_t(cmd | eq_vb), __ATOMIC_RELEASE);
		ovx_cache_line_clean(e);
		if (++eq_pi == EQCR_SIZE) {
			eq_pi = 0;
			eq_vb ^= VB;
		}
	}
	/* A management command; the result line, or null when none came. */
	const uint8_t *command(uint8_t verb, const uint8_t *body, uint32_t cr = QCE_CR, uint32_t rr0 = QCE_RR0)
	{
		uint8_t *c = ce + cr;
		ovx_cache_line_zero(c);
		if (body != nullptr)
			memcpy(c + 1, body + 1, LINE - 1);
		__atomic_store_n(c, uint8_t(verb | mc_vb), __ATOMIC_RELEASE);
		ovx_cache_line_clean(c);
		const uint8_t *r = ce + rr0 + mc_rr * LINE;
		mc_vb ^= VB;
		mc_rr ^= 1;
		return __atomic_load_n(r, __ATOMIC_ACQUIRE) != 0 ? r : nullptr;
	}
	/* The next DQRR entry, or null. */
	const uint8_t *dqrr()
	{
		const uint8_t *e = ce + QCE_DQRR + dq_ci * LINE;
		ovx_cache_line_clean_inval(e);
		if ((__atomic_load_n(e, __ATOMIC_ACQUIRE) & VB) != dq_vb)
			return nullptr;
		return e;
	}
	unsigned dq_next()
	{
		const unsigned i = dq_ci;
		if (++dq_ci == DQRR_SIZE) {
			dq_ci = 0;
			dq_vb ^= VB;
		}
		return i;
	}
	/* BMan release of n buffers. */
	void release(uint8_t bpid, const uint64_t *a, unsigned n, uint8_t vb_override = 0xFF)
	{
		uint8_t *e = ce + BCE_RCR + rc_pi * LINE;
		ovx_cache_line_zero(e);
		put_be64(e, a[0] | uint64_t(bpid) << 48);
		for (unsigned i = 1; i < n; i++)
			put_be64(e + 8 * i, a[i]);
		const uint8_t vb = vb_override == 0xFF ? rc_vb : vb_override;
		__atomic_store_n(e, uint8_t(vb | RCR_VERB_RELEASE | n), __ATOMIC_RELEASE);
		ovx_cache_line_clean(e);
		if (++rc_pi == RCR_SIZE) {
			rc_pi = 0;
			rc_vb ^= VB;
		}
	}
};

/* A frame descriptor whose every byte says where it is. */
std::array<uint8_t, 16> fd_bytes(uint8_t bpid, uint64_t addr, uint32_t len, uint32_t cmd = 0xC0FFEE00)
{
	std::array<uint8_t, 16> b{};
	Fd f;
	f.b0 = 0x5A;
	f.bpid = bpid;
	f.b2 = 0xA5;
	f.addr = addr;
	f.format = 4;
	f.offset = 0x40;
	f.length = len;
	f.cmd = cmd;
	encode_fd(b.data(), f);
	return b;
}

class QbmanModelTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		cfg.qman_portals = 3;
		cfg.bman_portals = 2;
		hw = std::make_unique<QbmanModel>(cfg);
		ASSERT_TRUE(hw->ok());
		for (unsigned p = 0; p < 3; p++)
			q[p] = open(0, p);
		for (unsigned p = 0; p < 2; p++)
			b[p] = open(1, p);
	}
	Drv open(unsigned type, unsigned p)
	{
		hw->portal_attach(type, p, true);
		Drv d;
		d.ce = static_cast<uint8_t *>(hw->portal_cena(type, p));
		d.ci = static_cast<uint8_t *>(hw->portal_cinh(type, p));
		if (type == 0) {
			d.wr(QCI_CFG, CFG_INIT);
			d.wr(QCI_DQRR_SDQCR, SDQCR_INIT);
		}
		return d;
	}
	/* Initialises fqid on portal p: scheduled to channel ch (work queue 4)
	 * or parked, with context B and optional congestion group. */
	uint8_t init_fq(unsigned p, uint32_t fqid, bool sched, uint16_t ch, uint32_t ctxb = 0x01020304,
			int cgid = -1, uint16_t td = 0)
	{
		uint8_t c[LINE] = {};
		uint16_t we = WE_CONTEXTB | WE_DESTWQ;
		put_be32(c + MC_OFF_INIT_FQID, fqid);
		uint8_t *fqd = c + MC_OFF_FQD;
		put_be16(fqd + FQD_DEST_WQ, uint16_t(ch << 3 | 4));
		memcpy(fqd + FQD_CONTEXT_B, &ctxb, 4); /* the processor's byte order */
		if (cgid >= 0) {
			we |= WE_FQCTRL | WE_CGID;
			put_be16(fqd + FQD_FQ_CTRL, FQ_CTRL_CGE);
			fqd[FQD_CGID] = uint8_t(cgid);
		}
		if (td != 0) {
			we |= WE_TDTHRESH;
			put_be16(fqd + FQD_TD, td);
		}
		put_be16(c + MC_OFF_INIT_WE_MASK, we);
		const uint8_t *r = q[p].command(sched ? MCC_INITFQ_SCHED : MCC_INITFQ_PARKED, c);
		return r == nullptr ? 0 : r[MR_OFF_RESULT];
	}
	const uint8_t *alter(unsigned p, uint8_t verb, uint32_t fqid)
	{
		uint8_t c[LINE] = {};
		put_be32(c + MC_OFF_ALTER_FQID, fqid);
		return q[p].command(verb, c);
	}
	/* The hardware state byte and frame count of a non-programmable query. */
	std::pair<uint8_t, uint32_t> query_np(unsigned p, uint32_t fqid)
	{
		const uint8_t *r = alter(p, MCC_QUERYFQ_NP, fqid);
		if (r == nullptr)
			return {0xFF, 0};
		return {r[MR_OFF_NP_STATE], uint32_t(r[45]) << 16 | uint32_t(r[46]) << 8 | r[47]};
	}
	/* The next MR entry of portal p, or null. */
	const uint8_t *mr(unsigned p)
	{
		const uint8_t *e = q[p].ce + QCE_MR + mr_ci[p] * LINE;
		if ((__atomic_load_n(e, __ATOMIC_ACQUIRE) & VB) != mr_vb[p])
			return nullptr;
		if (++mr_ci[p] == MR_SIZE) {
			mr_ci[p] = 0;
			mr_vb[p] ^= VB;
		}
		q[p].wr(QCI_MR_CI, mr_ci[p]);
		return e;
	}

	QbmanConfig cfg;
	std::unique_ptr<QbmanModel> hw;
	Drv q[3], b[2];
	unsigned mr_ci[3] = {};
	uint8_t mr_vb[3] = {VB, VB, VB};
};

} // namespace

TEST(QbmanFormats, FieldsSitAtTheirBytesBothWays)
{
	/* The frame descriptor: bytes 0-2 as they stand, the 40-bit address
	 * big-endian in bytes 3-7, format word and command word big-endian. */
	const uint8_t raw[16] = {0x5A, 0x07, 0xA5, 0x01, 0x23, 0x45, 0x67, 0x89,
				 0x84, 0x00, 0x05, 0xDC, 0xC0, 0xFF, 0xEE, 0x00};
	const Fd f = decode_fd(raw);
	EXPECT_EQ(f.b0, 0x5A);
	EXPECT_EQ(f.bpid, 0x07);
	EXPECT_EQ(f.b2, 0xA5);
	EXPECT_EQ(f.addr, 0x0123456789u);
	EXPECT_EQ(f.format, 4);     /* bits 29-31 */
	EXPECT_EQ(f.offset, 0x040); /* bits 20-28 */
	EXPECT_EQ(f.length, 0x5DCu);
	EXPECT_EQ(f.cmd, 0xC0FFEE00u);
	uint8_t back[16];
	encode_fd(back, f);
	EXPECT_EQ(memcmp(back, raw, 16), 0);
	const qm::Frame fr = frame_from_fd(raw);
	EXPECT_EQ(fr.bpid, 8) << "pool b is the engine's pool b + 1";
	EXPECT_EQ(fr.buf, 0x0123456789u);

	/* EQCR entry. */
	uint8_t e[LINE] = {};
	e[0] = 0x83;
	e[1] = 0xC5; /* DCA, park, index 5 */
	e[2] = 0x40 | 0x12;
	e[3] = 0x34;
	put_be32(e + 4, 0x00ABCDEF);
	put_be32(e + 8, 0x000100);
	put_be32(e + 12, 0x7);
	const EqcrEntry d = decode_eqcr(e);
	EXPECT_EQ(d.cmd, EQCR_ORP_ENQUEUE);
	EXPECT_TRUE(d.dca && d.dca_park);
	EXPECT_EQ(d.dca_idx, 5);
	EXPECT_EQ(d.seqnum & EQCR_SEQ_NUM, 0x1234);
	EXPECT_TRUE(d.seqnum & EQCR_SEQ_NLIS);
	EXPECT_EQ(d.orp, 0xABCDEFu);
	EXPECT_EQ(d.fqid, 0x100u);
	EXPECT_EQ(d.tag, 7u);
	EXPECT_FALSE(decode_eqcr(std::array<uint8_t, LINE>{0x80}.data()).known);

	/* RCR entry: verb 0x20 | n, pool in byte 1, 48-bit addresses. */
	uint8_t r[LINE] = {};
	put_be64(r, 0x0000123456789ABCULL | uint64_t(9) << 48);
	put_be64(r + 8, 0xFFFF000000001000ULL); /* top bytes are not address */
	r[0] = 0x80 | 0x22;
	const RcrEntry rd = decode_rcr(r);
	EXPECT_TRUE(rd.known);
	EXPECT_EQ(rd.bpid, 9);
	EXPECT_EQ(rd.count, 2u);
	EXPECT_EQ(rd.addr[0], 0x123456789ABCu);
	EXPECT_EQ(rd.addr[1], 0x1000u);
	r[0] = 0x80 | 0x20;
	EXPECT_FALSE(decode_rcr(r).known) << "no buffers";
	r[0] = 0x80 | 0x29;
	EXPECT_FALSE(decode_rcr(r).known) << "nine buffers";

	/* Thresholds: mantissa and exponent. */
	EXPECT_EQ(cs_thres_bytes(uint16_t(0xFA << 5 | 2)), 1000u);
	EXPECT_EQ(bm_thresh_count(0xFA | 2 << 8), 1000u);
	EXPECT_EQ(bm_thresh_count(0xFB | 2 << 8), 1004u);
}

TEST_F(QbmanModelTest, EnqueueReachesTheDedicatedChannelWithEveryFieldInPlace)
{
	ASSERT_EQ(init_fq(0, 0x100, true, 0), MCR_OK);
	const auto fd = fd_bytes(3, 0x12345678AB, 1500);
	q[0].enqueue(0x100, fd.data());
	/* The consumer index moved: register and stash line. */
	EXPECT_EQ(q[0].rd(QCI_EQCR_CI) & 7, 1u);
	EXPECT_EQ(be32(q[0].ce + QCE_EQCR_CI) & 7, 1u);
	EXPECT_EQ(q[0].rd(QCI_EQCR_PI), 0x8u | 1);

	const uint8_t *e = q[0].dqrr();
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(e[0] & VB, VB);
	EXPECT_EQ(e[DQRR_OFF_STAT], DQRR_STAT_FD_VALID | DQRR_STAT_FQ_EMPTY);
	EXPECT_EQ(e[DQRR_OFF_TOK], TOKEN);
	EXPECT_EQ(be32(e + DQRR_OFF_FQID), 0x100u);
	uint32_t ctxb;
	memcpy(&ctxb, e + DQRR_OFF_CONTEXTB, 4);
	EXPECT_EQ(ctxb, 0x01020304u) << "context B comes back as stored";
	EXPECT_EQ(memcmp(e + DQRR_OFF_FD, fd.data(), 16), 0);
	EXPECT_EQ(hw->dqrr_held(0), 1u);
	EXPECT_EQ(q[0].rd(QCI_DQRR_PI), 0x10u | 1);
	EXPECT_EQ(hw->fq(0x100).state, FQ_ACTIVE);

	q[0].wr(QCI_DQRR_DCAP, q[0].dq_next());
	EXPECT_EQ(hw->dqrr_held(0), 0u);
	EXPECT_EQ(hw->fq(0x100).state, FQ_TEN_SCHED);
	/* The same entry again: not held. */
	q[0].wr(QCI_DQRR_DCAP, 0);
	EXPECT_EQ(hw->violations().dca_unheld, 1u);
}

TEST_F(QbmanModelTest, TheEqcrPhaseFlipsAfterTheWrapAndAStalledRingKeepsItsIndex)
{
	ASSERT_EQ(init_fq(0, 0x100, false, 0), MCR_OK);
	const auto fd = fd_bytes(0, 0x1000, 64);
	for (unsigned i = 0; i < 9; i++)
		q[0].enqueue(0x100, fd.data());
	EXPECT_EQ(hw->fq(0x100).frames, 9u);
	EXPECT_EQ(q[0].ce[QCE_EQCR + 0] & VB, 0) << "entry 8 (index 0) is on the second lap";
	EXPECT_EQ(q[0].ce[QCE_EQCR + LINE] & VB, VB) << "entry 1 is still the first lap's";
	EXPECT_EQ(q[0].rd(QCI_EQCR_PI), 1u) << "phase 0 after the wrap";

	/* An entry handed over with the old phase is not taken. */
	q[0].eq_vb ^= VB;
	q[0].enqueue(0x100, fd.data());
	EXPECT_EQ(hw->violations().out_of_phase, 1u);
	EXPECT_EQ(hw->fq(0x100).frames, 9u);
	q[0].eq_pi = 1;
	q[0].eq_vb ^= VB;

	hw->stall_eqcr(0, true);
	for (unsigned i = 0; i < 3; i++)
		q[0].enqueue(0x100, fd.data());
	EXPECT_EQ(q[0].rd(QCI_EQCR_CI), 1u);
	EXPECT_EQ(hw->fq(0x100).frames, 9u);
	hw->stall_eqcr(0, false);
	EXPECT_EQ(q[0].rd(QCI_EQCR_CI), 4u);
	EXPECT_EQ(be32(q[0].ce + QCE_EQCR_CI), 4u);
	EXPECT_EQ(hw->fq(0x100).frames, 12u);
}

TEST_F(QbmanModelTest, TheDqrrFillsUnderTheMaximumFillAndTakesAMaskOfAcknowledgements)
{
	ASSERT_EQ(init_fq(0, 0x100, true, 0), MCR_OK);
	q[0].wr(QCI_CFG, CFG_INIT & ~(0xFu << 20)); /* max fill 0: dequeues stopped */
	const auto fd = fd_bytes(0, 0x1000, 64);
	for (unsigned i = 0; i < 5; i++)
		q[0].enqueue(0x100, fd.data());
	EXPECT_EQ(q[0].dqrr(), nullptr);
	q[0].wr(QCI_CFG, (CFG_INIT & ~(0xFu << 20)) | 2u << 20);
	EXPECT_EQ(hw->dqrr_held(0), 2u);
	ASSERT_NE(q[0].dqrr(), nullptr);
	const unsigned a = q[0].dq_next();
	ASSERT_NE(q[0].dqrr(), nullptr);
	EXPECT_EQ(q[0].dqrr()[DQRR_OFF_STAT], DQRR_STAT_FD_VALID) << "frames remain";
	const unsigned b2 = q[0].dq_next();
	EXPECT_EQ(q[0].dqrr(), nullptr);
	/* Both at once: bit 31 - i. */
	q[0].wr(QCI_DQRR_DCAP, DCAP_MASK_FORM | 0x80000000u >> a | 0x80000000u >> b2);
	EXPECT_EQ(hw->dqrr_held(0), 2u) << "the next two came";
	q[0].wr(QCI_DQRR_DCAP, DCAP_MASK_FORM); /* acknowledges nothing */
	EXPECT_EQ(hw->violations().dca_unheld, 0u);

	/* An enqueue's DCA byte consumes a held entry. */
	const unsigned c = q[0].dq_next();
	q[0].enqueue(0x200, fd.data(), EQCR_ENQUEUE, uint8_t(EQCR_DCA_ENABLE | c));
	EXPECT_EQ(hw->dqrr_held(0), 2u) << "one consumed, the last frame produced";
	EXPECT_EQ(hw->fq(0x100).frames, 0u);
}

TEST_F(QbmanModelTest, OrderRestorationLetsEntriesThroughInSequenceOrder)
{
	ASSERT_EQ(init_fq(0, 0x150, false, 0), MCR_OK); /* the target */
	ASSERT_EQ(init_fq(0, 0x151, false, 0), MCR_OK); /* the restoration point */
	/* An entry with the point and its sequence number in bytes 2-7. */
	auto orp = [&](uint16_t seq, uint8_t cmd, uint64_t addr, uint32_t target = 0x150, uint32_t tag = 0) {
		const auto fd = fd_bytes(0, addr, 64);
		uint8_t *line = q[0].ce + QCE_EQCR + q[0].eq_pi * LINE;
		memset(line + 1, 0, LINE - 1);
		put_be16(line + 2, seq);
		put_be32(line + 4, 0x151);
		put_be32(line + 8, target);
		memcpy(line + 12, &tag, 4);
		memcpy(line + 16, fd.data(), 16);
		__atomic_store_n(line, uint8_t(cmd | q[0].eq_vb), __ATOMIC_RELEASE);
		ovx_cache_line_clean(line);
		if (++q[0].eq_pi == EQCR_SIZE) {
			q[0].eq_pi = 0;
			q[0].eq_vb ^= VB;
		}
	};
	orp(1, EQCR_ORP_ENQUEUE, 0xB1);
	EXPECT_EQ(hw->fq(0x150).frames, 0u) << "number 1 waits for 0";
	orp(0 | EQCR_SEQ_NLIS, EQCR_ORP_ENQUEUE, 0xA0); /* a first fragment of 0 */
	EXPECT_EQ(hw->fq(0x150).frames, 1u);
	orp(0, EQCR_ORP_ENQUEUE, 0xA1); /* its last: releases 1 */
	EXPECT_EQ(hw->fq(0x150).frames, 3u);
	orp(3, EQCR_ORP_ENQUEUE, 0xD3);
	orp(2, EQCR_ORP, 0); /* a hole filled without a frame */
	EXPECT_EQ(hw->fq(0x150).frames, 4u);

	/* Retiring the point while an entry waits: the list is reported, and
	 * its draining notified. */
	orp(6, EQCR_ORP_ENQUEUE, 0xF6);
	const uint8_t *r = alter(0, MCC_ALTER_RETIRE, 0x151);
	EXPECT_EQ(r[MR_OFF_RETIRE_FQS], MR_FQS_ORLPRESENT);
	const uint8_t *m = mr(0);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m[0] & MR_VERB_TYPE, MR_VERB_FQRNI);
	EXPECT_EQ(m[1], MR_FQS_ORLPRESENT);
	EXPECT_EQ(mr(0), nullptr) << "the list is still held";
	orp(4 | EQCR_SEQ_NESN, EQCR_ORP, 0);
	orp(5, EQCR_ORP, 0);
	m = mr(0);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m[0] & MR_VERB_TYPE, MR_VERB_FQRL);
	EXPECT_EQ(be32(m + MR_OFF_FQID), 0x151u);

	q[0].wr(QCI_DQRR_VDQCR, 0x150 | 8u << 24 | VDQCR_EXACT);
	std::vector<uint64_t> order;
	while (const uint8_t *e = q[0].dqrr()) {
		if (e[DQRR_OFF_STAT] & DQRR_STAT_FD_VALID)
			order.push_back(decode_fd(e + DQRR_OFF_FD).addr);
		q[0].wr(QCI_DQRR_DCAP, q[0].dq_next());
	}
	EXPECT_EQ(order, (std::vector<uint64_t>{0xA0, 0xA1, 0xB1, 0xD3, 0xF6}));

	/* An early frame for a queue out of service, let go by the hole
	 * before it: rejected to the portal that sent it, with its own
	 * sequence word and tag. */
	orp(8, EQCR_ORP_ENQUEUE, 0xE8, 0x152, 0xCAFEF00D);
	EXPECT_EQ(mr(0), nullptr) << "it waits for 7";
	orp(7, EQCR_ORP, 0);
	m = mr(0);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m[0] & MR_VERB_TYPE, MR_VERB_ERN);
	EXPECT_EQ(m[MR_OFF_RC], ERN_RC_OOS);
	EXPECT_EQ(be32(m + MR_OFF_FQID), 0x152u);
	EXPECT_EQ(be16(m + MR_OFF_SEQNUM), 8u);
	uint32_t tag;
	memcpy(&tag, m + MR_OFF_TAG, 4);
	EXPECT_EQ(tag, 0xCAFEF00Du);
	EXPECT_EQ(decode_fd(m + MR_OFF_FD).addr, 0xE8u);
}

TEST_F(QbmanModelTest, AVolatileDequeueCountsItsFramesAndExpiresOnItsLastEntry)
{
	ASSERT_EQ(init_fq(0, 0x100, false, 0), MCR_OK);
	q[0].wr(QCI_DQRR_SDQCR, 0);
	const auto fd = fd_bytes(0, 0x1000, 64);
	for (unsigned i = 0; i < 5; i++)
		q[0].enqueue(0x100, fd.data());

	struct Row {
		uint32_t cmd;
		unsigned entries;
		uint8_t last_stat;
	};
	const Row rows[] = {
		/* exact 2 of 5: the second expires, frames remain */
		{0x100 | 2u << 24 | VDQCR_EXACT, 2, DQRR_STAT_UNSCHEDULED | DQRR_STAT_FD_VALID | DQRR_STAT_EXPIRED},
		/* 1 without the exact flag: up to 3, so all 3 left and the queue empties */
		{0x100 | 1u << 24, 3,
		 DQRR_STAT_UNSCHEDULED | DQRR_STAT_FD_VALID | DQRR_STAT_EXPIRED | DQRR_STAT_FQ_EMPTY},
		/* an empty queue: one entry with no frame */
		{0x100 | 3u << 24 | VDQCR_EXACT, 1, DQRR_STAT_UNSCHEDULED | DQRR_STAT_EXPIRED | DQRR_STAT_FQ_EMPTY},
	};
	for (const Row &r : rows) {
		q[0].wr(QCI_DQRR_VDQCR, r.cmd);
		unsigned n = 0;
		uint8_t stat = 0;
		while (const uint8_t *e = q[0].dqrr()) {
			stat = e[DQRR_OFF_STAT];
			EXPECT_EQ(be32(e + DQRR_OFF_FQID), 0x100u);
			n++;
			q[0].wr(QCI_DQRR_DCAP, q[0].dq_next());
			if (stat & DQRR_STAT_EXPIRED)
				break;
		}
		EXPECT_EQ(n, r.entries) << std::hex << r.cmd;
		EXPECT_EQ(stat, r.last_stat) << std::hex << r.cmd;
	}
	/* A second one while the first is outstanding (the ring full). */
	q[0].wr(QCI_CFG, CFG_INIT & ~(0xFu << 20));
	q[0].wr(QCI_DQRR_VDQCR, 0x100 | 1u << 24);
	q[0].wr(QCI_DQRR_VDQCR, 0x100 | 1u << 24);
	EXPECT_EQ(hw->violations().second_vdq, 1u);
}

TEST_F(QbmanModelTest, ManagementCommandsAlternateTheirResultLinesAndRunTheQueueStateMachine)
{
	/* Results: first line 1, then 0; the verb echoes the command. */
	const uint8_t *r = alter(0, MCC_QUERYFQ_NP, 0x300);
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r, q[0].ce + QCE_RR1);
	EXPECT_EQ(r[0], MCC_QUERYFQ_NP);
	EXPECT_EQ(r[MR_OFF_NP_STATE], FQ_OOS);
	EXPECT_EQ(alter(0, MCC_QUERYFQ_NP, 0x300), q[0].ce + QCE_RR0);

	struct Step {
		uint8_t verb;
		uint8_t result;
		uint8_t state_after;
	};
	ASSERT_EQ(init_fq(0, 0x300, false, 1, 0xAABBCCDD), MCR_OK);
	EXPECT_EQ(query_np(0, 0x300).first, FQ_PARKED);
	const auto fd = fd_bytes(1, 0x2000, 100);
	q[0].enqueue(0x300, fd.data());
	const Step steps[] = {
		{MCC_ALTER_OOS, MCR_ERR_FQSTATE, FQ_PARKED},
		{MCC_ALTER_SCHED, MCR_OK, FQ_ACTIVE}, /* portal 1's channel takes the frame */
		{MCC_ALTER_SCHED, MCR_ERR_FQSTATE, FQ_ACTIVE},
		{MCC_ALTER_RETIRE, MCR_PENDING, FQ_ACTIVE},
		{MCC_ALTER_RETIRE, MCR_ERR_FQSTATE, FQ_ACTIVE},
	};
	for (const Step &s : steps) {
		const uint8_t *res = alter(0, s.verb, 0x300);
		ASSERT_NE(res, nullptr);
		EXPECT_EQ(res[MR_OFF_RESULT], s.result) << std::hex << int(s.verb);
		EXPECT_EQ(query_np(0, 0x300).first & NP_STATE_MASK, s.state_after) << std::hex << int(s.verb);
	}
	EXPECT_EQ(query_np(0, 0x300).first, FQ_ACTIVE | NP_RETIRE_PENDING);
	/* Portal 1 consumes its entry: the retirement completes on portal 0's MR. */
	ASSERT_NE(q[1].dqrr(), nullptr);
	q[1].wr(QCI_DQRR_DCAP, q[1].dq_next());
	const uint8_t *m = mr(0);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m[0] & MR_VERB_TYPE, MR_VERB_FQRN);
	EXPECT_EQ(m[1], 0) << "empty, no order-restoration list";
	EXPECT_EQ(be32(m + MR_OFF_FQID), 0x300u);
	EXPECT_EQ(query_np(0, 0x300).first, FQ_RETIRED);
	EXPECT_EQ(alter(0, MCC_ALTER_OOS, 0x300)[MR_OFF_RESULT], MCR_OK);

	/* A retired queue holding frames refuses out of service. */
	ASSERT_EQ(init_fq(0, 0x301, false, 0), MCR_OK);
	for (unsigned i = 0; i < 3; i++)
		q[0].enqueue(0x301, fd.data());
	r = alter(0, MCC_ALTER_RETIRE, 0x301);
	EXPECT_EQ(r[MR_OFF_RESULT], MCR_OK);
	EXPECT_EQ(r[MR_OFF_RETIRE_FQS], MR_FQS_NOTEMPTY);
	m = mr(0);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m[0] & MR_VERB_TYPE, MR_VERB_FQRNI) << "an immediate retirement is notified too";
	EXPECT_EQ(m[1], MR_FQS_NOTEMPTY);
	EXPECT_EQ(query_np(0, 0x301), std::make_pair(uint8_t(FQ_RETIRED), 3u));
	EXPECT_EQ(alter(0, MCC_ALTER_OOS, 0x301)[MR_OFF_RESULT], MCR_ERR_NOTEMPTY);

	/* The descriptor as stored comes back where the command put it. */
	r = alter(0, MCC_QUERYFQ, 0x300);
	EXPECT_EQ(be16(r + MR_OFF_QUERYFQ_FQD + FQD_DEST_WQ), 1 << 3 | 4);
	uint32_t ctxb;
	memcpy(&ctxb, r + MR_OFF_QUERYFQ_FQD + FQD_CONTEXT_B, 4);
	EXPECT_EQ(ctxb, 0xAABBCCDDu);
	/* An initialise of a retired queue. */
	EXPECT_EQ(init_fq(0, 0x301, false, 0), MCR_ERR_FQSTATE);

	/* Work-queue lengths of a channel no portal serves: queues with
	 * frames, by work queue. */
	ASSERT_EQ(init_fq(0, 0x303, false, 9), MCR_OK);
	q[0].enqueue(0x303, fd.data());
	ASSERT_EQ(alter(0, MCC_ALTER_SCHED, 0x303)[MR_OFF_RESULT], MCR_OK);
	uint8_t wq[LINE] = {};
	put_be16(wq + MC_OFF_WQ_CHANNEL, 9 << 3);
	r = q[0].command(MCC_QUERYWQ_DEDICATED, wq);
	EXPECT_EQ(be16(r + MC_OFF_WQ_CHANNEL), 9 << 3);
	EXPECT_EQ(be32(r + MR_OFF_WQ_LEN + 4 * 4), 1u);
	EXPECT_EQ(be32(r + MR_OFF_WQ_LEN + 4 * 3), 0u);

	/* Faults: FQID 0, an unknown verb. */
	EXPECT_EQ(alter(0, MCC_ALTER_SCHED, 0)[MR_OFF_RESULT], MCR_ERR_FQID);
	EXPECT_EQ(q[0].command(0x7E, nullptr)[MR_OFF_RESULT], MCR_ERR_BADCOMMAND);
	EXPECT_EQ(hw->violations().unknown_fq, 1u);
	EXPECT_EQ(hw->violations().unknown_verb, 1u);

	/* never: the command is taken, the result line stays zero; the next
	 * command goes on with the other line. */
	hw->never_answer(0, true);
	EXPECT_EQ(alter(0, MCC_QUERYFQ_NP, 0x300), nullptr);
	hw->never_answer(0, false);
	EXPECT_NE(alter(0, MCC_QUERYFQ_NP, 0x300), nullptr);

	/* A queue active elsewhere: its retirement stays pending until the
	 * entries come back. */
	hw->set_fq(0x302, FQ_ACTIVE);
	EXPECT_EQ(query_np(0, 0x302).first, FQ_ACTIVE);
	EXPECT_EQ(alter(0, MCC_ALTER_RETIRE, 0x302)[MR_OFF_RESULT], MCR_PENDING);
	EXPECT_EQ(query_np(0, 0x302).first, FQ_ACTIVE | NP_RETIRE_PENDING);
	EXPECT_EQ(mr(0), nullptr);
	hw->hold_retirement(0x302, false);
	m = mr(0);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m[0] & MR_VERB_TYPE, MR_VERB_FQRN);
	EXPECT_EQ(be32(m + MR_OFF_FQID), 0x302u);
	EXPECT_EQ(query_np(0, 0x302).first, FQ_RETIRED);
}

TEST_F(QbmanModelTest, RejectionsAndStateChangesArriveOnTheMessageRing)
{
	const auto fd = fd_bytes(2, 0x3000, 600);
	/* Out of service: rejected with its tag and descriptor. */
	q[0].enqueue(0x400, fd.data(), EQCR_ENQUEUE, 0, 0x00000017);
	EXPECT_EQ(q[0].rd(QCI_ISR) & QIRQ_MRI, QIRQ_MRI);
	q[0].wr(QCI_ISR, QIRQ_VISIBLE);
	EXPECT_EQ(q[0].rd(QCI_ISR) & QIRQ_MRI, QIRQ_MRI) << "a level: the entry is still there";
	const uint8_t *m = mr(0);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m[0] & MR_VERB_FQS, 0);
	EXPECT_EQ(m[MR_OFF_RC], ERN_RC_OOS);
	EXPECT_EQ(be32(m + MR_OFF_TAG), 0x17u);
	EXPECT_EQ(memcmp(m + MR_OFF_FD, fd.data(), 16), 0);
	q[0].wr(QCI_ISR, QIRQ_VISIBLE);
	EXPECT_EQ(q[0].rd(QCI_ISR) & QIRQ_MRI, 0u);

	/* Congestion group 5: threshold 1000 bytes (0xFA << 5 | 2), tail drop,
	 * notifications to portal 2 (update word from revision 3.0). */
	uint8_t c[LINE] = {};
	put_be16(c + CGR_OFF_WE_MASK, CGR_WE_CSCN_TARG);
	c[CGR_OFF_CSCN_EN] = 1;
	c[CGR_OFF_CSTD_EN] = 1;
	put_be32(c + CGR_OFF_CSCN_TARG, (CSCN_TARG_UPD_ADD | 2) << 16);
	put_be16(c + CGR_OFF_CS_THRES, uint16_t(0xFA << 5 | 2));
	c[CGR_OFF_CGID] = 5;
	ASSERT_EQ(q[0].command(MCC_INITCGR, c)[MR_OFF_RESULT], MCR_OK);
	const int efd = eventfd(0, EFD_NONBLOCK);
	hw->portal_irq_fd(0, 2, efd);
	q[2].wr(QCI_IER, QIRQ_CSCI);

	ASSERT_EQ(init_fq(0, 0x401, false, 0, 0, 5), MCR_OK);
	q[0].enqueue(0x401, fd.data());
	EXPECT_FALSE(hw->cgr(5).congested);
	q[0].enqueue(0x401, fd.data()); /* 1200 > 1000 */
	EXPECT_TRUE(hw->cgr(5).congested);
	EXPECT_EQ(q[2].rd(QCI_ISR) & QIRQ_CSCI, QIRQ_CSCI);
	uint64_t n = 0;
	EXPECT_EQ(eventfd_read(efd, &n), 0);
	EXPECT_EQ(hw->interrupts(2), 1u);
	EXPECT_EQ(q[0].rd(QCI_ISR) & QIRQ_CSCI, 0u) << "portal 0 is no target";
	q[0].enqueue(0x401, fd.data());
	m = mr(0);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m[MR_OFF_RC], ERN_RC_CGR_TAILDROP);
	EXPECT_EQ(hw->fq(0x401).frames, 2u);

	const uint8_t *r = q[0].command(MCC_QUERYCONGESTION, nullptr);
	EXPECT_EQ(r[MR_OFF_CONGESTION], 0x80 >> 5);
	uint8_t qc[LINE] = {};
	qc[CGR_OFF_CGID] = 5;
	r = q[0].command(MCC_QUERYCGR, qc);
	EXPECT_EQ(r[CGR_OFF_CS], 1);
	EXPECT_EQ(be16(r + CGR_OFF_CS_THRES), 0xFA << 5 | 2);
	EXPECT_EQ(be32(r + CGR_OFF_CSCN_WORDS), 0x80000000u >> 2);

	/* A test write answers as if the group held that many bytes. */
	uint8_t tw[LINE] = {};
	tw[CGR_OFF_CGID] = 5;
	tw[CGR_OFF_TW_IBCNT] = 0x00;
	put_be32(tw + CGR_OFF_TW_IBCNT + 1, 999);
	r = q[0].command(MCC_CGRTESTWRITE, tw);
	EXPECT_EQ(r[CGR_OFF_CS], 0);
	put_be32(tw + CGR_OFF_TW_IBCNT + 1, 1001);
	r = q[0].command(MCC_CGRTESTWRITE, tw);
	EXPECT_EQ(r[CGR_OFF_CS], 1);
	EXPECT_TRUE(hw->cgr(5).congested) << "a test write changes nothing";
	EXPECT_EQ(hw->cgr(5).bytes, 1200u);

	/* Draining below the threshold leaves congestion. */
	q[0].wr(QCI_ISR, QIRQ_VISIBLE);
	q[0].wr(QCI_DQRR_VDQCR, 0x401 | 1u << 24 | VDQCR_EXACT);
	ASSERT_NE(q[0].dqrr(), nullptr);
	EXPECT_FALSE(hw->cgr(5).congested);
	q[0].wr(QCI_DQRR_DCAP, q[0].dq_next() | DCAP_PARK);
	close(efd);

	/* Parking through DCAP on a scheduled queue: a park notification with
	 * context B. */
	ASSERT_EQ(init_fq(0, 0x402, true, 0, 0x0A0B0C0D), MCR_OK);
	q[0].enqueue(0x402, fd.data());
	ASSERT_NE(q[0].dqrr(), nullptr);
	q[0].wr(QCI_DQRR_DCAP, q[0].dq_next() | DCAP_PARK);
	m = mr(0);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m[0] & MR_VERB_TYPE, MR_VERB_FQPN);
	uint32_t ctxb;
	memcpy(&ctxb, m + MR_OFF_TAG, 4);
	EXPECT_EQ(ctxb, 0x0A0B0C0Du);
	EXPECT_EQ(hw->fq(0x402).state, FQ_PARKED);
	EXPECT_EQ(hw->violations().mr_overflow, 0u);
}

TEST_F(QbmanModelTest, InterruptSourcesLatchEnableAndInhibit)
{
	const int efd = eventfd(0, EFD_NONBLOCK);
	hw->portal_irq_fd(0, 0, efd);
	ASSERT_EQ(init_fq(0, 0x700, true, 0), MCR_OK);
	const auto fd = fd_bytes(0, 0x1000, 64);
	uint64_t n = 0;

	/* Disabled in ISDR: not latched. */
	q[0].wr(QCI_ISDR, QIRQ_VISIBLE & ~QIRQ_EQCI);
	q[0].wr(QCI_IER, QIRQ_DQRI);
	q[0].enqueue(0x700, fd.data());
	EXPECT_EQ(q[0].rd(QCI_ISR), QIRQ_EQCI) << "enqueue committed only";
	EXPECT_EQ(hw->interrupts(0), 0u);

	/* Latched and enabled: the descriptor is written; inhibited, it waits
	 * for the inhibit to go. */
	q[0].wr(QCI_ISDR, 0);
	q[0].wr(QCI_IIR, 1);
	q[0].enqueue(0x700, fd.data());
	EXPECT_EQ(q[0].rd(QCI_ISR) & QIRQ_DQRI, QIRQ_DQRI);
	EXPECT_EQ(hw->interrupts(0), 0u);
	q[0].wr(QCI_IIR, 0);
	EXPECT_EQ(hw->interrupts(0), 1u);
	EXPECT_EQ(eventfd_read(efd, &n), 0);
	EXPECT_EQ(n, 1u);

	/* Above the threshold only. */
	q[0].wr(QCI_DQRR_ITR, 2);
	q[0].wr(QCI_ISR, QIRQ_VISIBLE);
	EXPECT_EQ(q[0].rd(QCI_ISR) & QIRQ_DQRI, 0u) << "two held, threshold 2";
	q[0].enqueue(0x700, fd.data());
	EXPECT_EQ(q[0].rd(QCI_ISR) & QIRQ_DQRI, QIRQ_DQRI);
	EXPECT_EQ(hw->interrupts(0), 2u) << "one more source latched while the line is up";
	q[0].enqueue(0x700, fd.data());
	EXPECT_EQ(hw->interrupts(0), 2u);
	/* A handler that clears with entries left sees the line come back. */
	q[0].wr(QCI_ISR, QIRQ_VISIBLE);
	EXPECT_EQ(hw->interrupts(0), 3u);
	close(efd);
	hw->portal_irq_fd(0, 0, -1);
}

TEST_F(QbmanModelTest, PoolChannelsGoToTheSubscribersAndDirectConnectChannelsToTheirConsumer)
{
	const uint16_t pool3 = uint16_t(cfg.pool_channel1 + 2);
	ASSERT_EQ(init_fq(0, 0x500, true, pool3), MCR_OK);
	/* Pool channel c is bit 0x8000 >> (c - pool1 + 1): 0x8000 itself is
	 * the dedicated channel. */
	q[1].wr(QCI_DQRR_SDQCR, SDQCR_INIT | 0x1000);
	const auto fd = fd_bytes(0, 0x4000, 64);
	q[0].enqueue(0x500, fd.data());
	EXPECT_EQ(q[0].dqrr(), nullptr);
	EXPECT_EQ(q[2].dqrr(), nullptr);
	const uint8_t *e = q[1].dqrr();
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(be32(e + DQRR_OFF_FQID), 0x500u);

	std::vector<uint32_t> taken;
	bool accept = true;
	hw->set_dc_consumer(0x800, [&](uint32_t fqid, const uint8_t *f) {
		taken.push_back(fqid);
		EXPECT_EQ(memcmp(f, fd.data(), 16), 0);
		return accept;
	});
	ASSERT_EQ(init_fq(0, 0x501, true, 0x800), MCR_OK);
	q[0].enqueue(0x501, fd.data());
	accept = false;
	q[0].enqueue(0x501, fd.data());
	EXPECT_EQ(taken.size(), 2u);
	const uint8_t *m = mr(0);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m[0] & MR_VERB_TYPE, MR_VERB_DC_ERN);
	hw->set_dc_consumer(0x800, nullptr);
}

TEST_F(QbmanModelTest, TwoThreadsEnqueueAndDequeueThroughOnePoolChannel)
{
	const uint16_t pool1 = cfg.pool_channel1;
	ASSERT_EQ(init_fq(0, 0x600, true, pool1), MCR_OK);
	q[1].wr(QCI_DQRR_SDQCR, SDQCR_INIT | 0x4000);
	constexpr unsigned frames = 2000;
	std::thread rx([&] {
		unsigned got = 0;
		while (got < frames) {
			const uint8_t *e = q[1].dqrr();
			if (e == nullptr)
				continue;
			const Fd f = decode_fd(e + DQRR_OFF_FD);
			EXPECT_EQ(f.addr, 0x100000u + got);
			q[1].wr(QCI_DQRR_DCAP, q[1].dq_next());
			got++;
		}
	});
	for (unsigned i = 0; i < frames; i++) {
		while (((q[0].eq_pi - (q[0].rd(QCI_EQCR_CI) & 7)) & 7) == 7)
			;
		const auto fd = fd_bytes(0, 0x100000 + i, 64);
		q[0].enqueue(0x600, fd.data());
	}
	rx.join();
	EXPECT_EQ(hw->fq(0x600).frames, 0u);
	const auto v = hw->violations();
	EXPECT_EQ(v.out_of_phase + v.dca_unheld + v.bad_access, 0u) << hw->last_violation();
}

TEST_F(QbmanModelTest, BmanReleasesAcquiresAndQueriesWholeCommands)
{
	uint64_t a[8];
	for (unsigned i = 0; i < 8; i++)
		a[i] = 0xABCD00000000ULL + 0x1000 * i;
	b[0].release(9, a, 8);
	EXPECT_EQ(hw->bman_free(9), 8);
	EXPECT_EQ(b[0].rd(BCI_RCR_CI), 1u);
	EXPECT_EQ(be32(b[0].ce + BCE_RCR_CI), 1u);
	EXPECT_EQ(b[0].rd(BCI_RCR_PI), 0x8u | 1);
	b[0].release(9, a, 1, 0); /* out of phase */
	EXPECT_EQ(hw->violations().out_of_phase, 1u);
	b[0].rc_pi = 1;
	b[0].release(64, a, 1);
	EXPECT_EQ(hw->violations().unknown_bpid, 1u);
	b[0].release(9, a + 7, 1);
	EXPECT_EQ(hw->violations().double_release, 1u);

	/* Acquire: all or nothing, addresses as in an RCR entry. */
	uint8_t c[LINE] = {};
	c[1] = 9;
	const uint8_t *r = b[1].command(MCC_ACQUIRE | 3, c, BCE_CR, BCE_RR0);
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r[0] & BM_VERB_COUNT, 3);
	EXPECT_EQ(be64(r) & BM_ADDR_MASK, a[0]);
	EXPECT_EQ(be64(r + 16), a[2]);
	r = b[1].command(MCC_ACQUIRE | 8, c, BCE_CR, BCE_RR0);
	EXPECT_EQ(r[0] & BM_VERB_COUNT, 0) << "5 free";
	EXPECT_EQ(hw->bman_free(9), 5);

	/* Query: availability and depletion, pool n at bit 31 - n % 32. */
	std::vector<uint8_t> store(0x1000);
	model::RegFile ccsr(store.data(), store.size());
	ccsr.set_big_endian(true);
	hw->declare_bman_ccsr(ccsr);
	EXPECT_EQ(__builtin_bswap32(uint32_t(ccsr.read(BCCSR_CONTENT + 4 * 9, 4))), 5u) << "read live";
	ccsr.write(BCCSR_SWDET + 4 * 9, __builtin_bswap32(0x08), 4); /* entry threshold 8 */
	r = b[1].command(MCC_QUERY, nullptr, BCE_CR, BCE_RR0);
	EXPECT_EQ(be32(r + BMR_OFF_AVAIL), 0x80000000u >> 9);
	EXPECT_EQ(be32(r + BMR_OFF_DEPLETION), 0x80000000u >> 9);
	hw->bman_never_answer(1, true);
	EXPECT_EQ(b[1].command(MCC_QUERY, nullptr, BCE_CR, BCE_RR0), nullptr);
}

TEST(QbmanRanges, TwoSeamRangesServeEveryPortal)
{
	QbmanConfig cfg;
	cfg.qman_portals = 40;
	cfg.bman_portals = 40;
	QbmanModel hw(cfg);
	ASSERT_TRUE(hw.ok());
	for (unsigned p = 0; p < 40; p++) {
		hw.portal_attach(0, p, true);
		hw.portal_attach(1, p, true);
	}
	/* Every other range of the seam is still free. */
	std::vector<std::vector<uint8_t>> others;
	for (unsigned i = 0; i < OVX_IO_MAX_RANGES - 2; i++) {
		others.emplace_back(64);
		ASSERT_EQ(ovx_io_model_register(others.back().data(), 64, nullptr,
						[](void *, uint64_t, uint64_t, unsigned) {}, nullptr),
			  0)
			<< i;
	}
	for (auto &o : others)
		ovx_io_model_unregister(o.data());
	/* A portal not mapped refuses its registers. */
	hw.portal_attach(0, 7, false);
	auto *ci = static_cast<uint8_t *>(hw.portal_cinh(0, 7));
	EXPECT_EQ(ovx_io_read32(ci + QCI_CFG), 0u);
	EXPECT_EQ(hw.violations().bad_access, 1u);
}
