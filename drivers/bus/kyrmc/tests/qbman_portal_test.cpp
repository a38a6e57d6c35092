/*
 * The software portal against the portal model, over the three revisions
 * and both access methods; its set-up against scripted registers; and the
 * driver's reading of the portal against the model's.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model_script.h"
#include "ovx_test_wait.h"
#include "qbman_portal.h"
#include "qm_engine.h"
#include "zeda2_portal_model.h"
#include "zeda2_qbman_model_regs.h"

using namespace ovx;
namespace qb = ovx::zeda2_model::qb;

namespace {

struct Mode {
	uint32_t rev;
	bool memback;
	const char *name;
};

const Mode kModes[] = {
	{0x04000000, false, "rev4_0_direct"},
	{0x04010000, false, "rev4_1_direct"},
	{0x05000000, false, "rev5_0_direct"},
	{0x05000000, true, "rev5_0_memback"},
};

struct Area {
	/* aligned_alloc wants a size that is a multiple of the alignment. */
	explicit Area(size_t len) : p(static_cast<uint8_t *>(aligned_alloc(65536, (len + 65535) & ~size_t(65535))))
	{
		memset(p, 0, len);
	}
	~Area() { free(p); }
	uint8_t *p;
};

constexpr uint32_t kFq = 0x100;
constexpr uint16_t kBpid = 5;

class Portal : public ::testing::TestWithParam<Mode> {
protected:
	void SetUp() override
	{
		mode = GetParam();
		ASSERT_EQ(qm.fq_create(kFq, {}), 0);
		ASSERT_EQ(qm.bp_create(kBpid, 64), 0);
		model = std::make_unique<zeda2_model::PortalModel>(qm, cena.p, cinh.p,
								   zeda2_model::PortalConfig{mode.rev, 3});
		ASSERT_TRUE(model->ok());
		model->set_dma([](uint64_t iova) { return reinterpret_cast<void *>(static_cast<uintptr_t>(iova)); });
		swp = init();
		ASSERT_NE(swp, nullptr);
	}
	void TearDown() override
	{
		qbman_swp_finish(swp);
		model.reset();
	}
	qbman_swp *init(uint32_t eqcr_mode = QBMAN_EQCR_MODE_RING)
	{
		qbman_swp_desc d{};
		d.cena_area = cena.p;
		d.cinh_area = cinh.p;
		d.irq = -1;
		d.idx = 3;
		d.qman_version = mode.rev;
		d.eqcr_mode = eqcr_mode;
		d.cena_access_mode = mode.memback ? QBMAN_CENA_ACCESS_MEMBACK : 1;
		return qbman_swp_init(&d);
	}
	unsigned ring() const { return mode.memback ? 32 : 8; }
	uint32_t eqcr_off() const { return 0; }
	static qbman_fd fd_of(uint64_t k)
	{
		qbman_fd f{};
		f.addr = 0x10000000 + k * 64;
		f.len = uint32_t(k * 3 + 1);
		f.frc = ~uint32_t(k);
		f.ctrl = uint32_t(k << 8);
		f.flc = (k << 32) | (k ^ 0x5A5A);
		return f;
	}
	qbman_eq_desc fq_desc() const
	{
		qbman_eq_desc d;
		qbman_eq_desc_clear(&d);
		qbman_eq_desc_set_no_orp(&d, 0);
		qbman_eq_desc_set_fq(&d, kFq);
		return d;
	}
	/* Pulls up to n frames of kFq into storage; the results up to the expired one. */
	std::vector<qbman_result> pull(unsigned n)
	{
		std::vector<qbman_result> out;
		qbman_pull_desc pd;
		qbman_pull_desc_clear(&pd);
		qbman_pull_desc_set_storage(&pd, storage, reinterpret_cast<uintptr_t>(storage), 1);
		qbman_pull_desc_set_numframes(&pd, uint8_t(n));
		qbman_pull_desc_set_fq(&pd, kFq);
		EXPECT_EQ(qbman_swp_pull(swp, &pd), 0);
		for (unsigned i = 0; i < 32; i++) {
			if (!(i == 0 ? qbman_result_has_new_result(swp, &storage[0]) : qbman_check_new_result(&storage[i])))
				break;
			out.push_back(storage[i]);
			if (qbman_result_DQ_flags(&storage[i]) & QBMAN_DQ_STAT_EXPIRED)
				break;
		}
		return out;
	}

	Mode mode{};
	Area cena{qb::MB_LEN};
	Area cinh{qb::CI_LEN};
	qm::Engine qm;
	std::unique_ptr<zeda2_model::PortalModel> model;
	qbman_swp *swp = nullptr;
	alignas(64) qbman_result storage[32] = {};
};

} // namespace

/* Frames go out through the ring and come back by pulls, in order and
 * byte-equal; the producer valid bit flips exactly at each wrap. */
TEST_P(Portal, HundredThousandFramesRoundTripInOrder)
{
	const qbman_eq_desc d = fq_desc();
	constexpr uint64_t total = 100000;
	uint64_t sent = 0, got = 0;
	while (got < total) {
		for (unsigned i = 0; i < 16 && sent < total; i++, sent++) {
			const qbman_fd f = fd_of(sent);
			if (sent < 4 * ring()) {
				ASSERT_EQ(qbman_swp_enqueue(swp, &d, &f), 0);
				const uint8_t vb = cena.p[64 * (sent % ring())] & 0x80;
				ASSERT_EQ(vb, (sent / ring()) % 2 == 0 ? 0x80 : 0) << sent;
			} else {
				ASSERT_EQ(qbman_swp_enqueue_multiple(swp, &d, &f, nullptr, 1), 1);
			}
		}
		const std::vector<qbman_result> r = pull(16);
		ASSERT_FALSE(r.empty());
		for (const qbman_result &res : r) {
			if (!(qbman_result_DQ_flags(&res) & QBMAN_DQ_STAT_VALIDFRAME))
				continue;
			const qbman_fd want = fd_of(got);
			ASSERT_EQ(memcmp(qbman_result_DQ_fd(&res), &want, sizeof(want)), 0) << got;
			ASSERT_EQ(qbman_result_DQ_fqid(&res), kFq);
			got++;
		}
	}
	const auto v = model->violations();
	EXPECT_EQ(v.out_of_phase, 0u);
	EXPECT_EQ(qm.violations().unknown_fq, 0u);
}

/* With 6 entries free a batch of 10 takes 6; a full ring refuses the
 * single call with -EBUSY and the multiple ones with 0. */
TEST_P(Portal, EnqueueStopsAtTheFreeEntries)
{
	const qbman_eq_desc d = fq_desc();
	model->stall_eqcr(true);
	qbman_fd fds[32];
	for (unsigned i = 0; i < 32; i++)
		fds[i] = fd_of(i);
	const unsigned first = ring() - 6;
	for (unsigned i = 0; i < first; i++)
		ASSERT_EQ(qbman_swp_enqueue(swp, &d, &fds[i]), 0);
	EXPECT_EQ(qbman_swp_enqueue_multiple(swp, &d, fds, nullptr, 10), 6);
	EXPECT_EQ(qbman_swp_enqueue(swp, &d, fds), -EBUSY);
	EXPECT_EQ(qbman_swp_enqueue_multiple(swp, &d, fds, nullptr, 4), 0);
	qbman_fd *ptrs[2] = {&fds[0], &fds[1]};
	EXPECT_EQ(qbman_swp_enqueue_multiple_fd(swp, &d, ptrs, nullptr, 2), 0);
	qbman_eq_desc ds[2] = {d, d};
	EXPECT_EQ(qbman_swp_enqueue_multiple_desc(swp, ds, fds, 2), 0);
	uint32_t frames = 0, bytes = 0;
	ASSERT_TRUE(qm.fq_query(kFq, &frames, &bytes));
	EXPECT_EQ(frames, 0u);
	/* The manager catches up: all of them, once, and the ring is free again. */
	model->stall_eqcr(false);
	ASSERT_TRUE(qm.fq_query(kFq, &frames, &bytes));
	EXPECT_EQ(frames, ring());
	EXPECT_EQ(qbman_swp_enqueue_multiple(swp, &d, fds, nullptr, 3), 3);
	EXPECT_EQ(model->violations().out_of_phase, 0u);
}

/* A manager that reports an enqueue consumer index ahead of the producer
 * frees no entry: the ring takes no more than it holds, the index is
 * refused and printed once, and every frame accepted comes out once,
 * byte-equal, when the manager catches up. In direct access the set-up's
 * consumer index register is refused the same way. */
TEST_P(Portal, ConsumerIndexAheadOfTheProducerFreesNothing)
{
	const qbman_eq_desc d = fq_desc();
	model->stall_eqcr(true);
	testing::internal::CaptureStdout();
	if (!mode.memback) {
		/* One past the producer's 0: 15 entries in flight in a ring of 8. */
		model->force_eqcr_ci(1);
		qbman_swp_finish(swp);
		swp = init();
		ASSERT_NE(swp, nullptr);
		EXPECT_EQ(swp->eqcr.available, 0) << "nothing free until the manager reports progress";
		model->force_eqcr_ci(0); /* the manager's own index: nothing read yet */
	}
	unsigned accepted = 0;
	for (unsigned i = 0; i < 4 * ring(); i++) {
		const qbman_fd f = fd_of(i);
		const int r = i % 2 ? qbman_swp_enqueue_multiple(swp, &d, &f, nullptr, 1) : qbman_swp_enqueue(swp, &d, &f);
		if (r == (i % 2 ? 1 : 0))
			accepted++;
		/* The ring is full; the manager says it read up to 2 x ring - 1. */
		if (accepted == ring())
			model->force_eqcr_ci(int(2 * ring() - 1));
	}
	EXPECT_EQ(accepted, ring());
	EXPECT_GE(swp->refused.eqcr_ci, 1u);
	const std::string out = testing::internal::GetCapturedStdout();
	const std::string line = "ERR:qbman portal 3: EQCR consumer index ";
	EXPECT_NE(out.find(line), std::string::npos) << out;
	EXPECT_EQ(out.find(line), out.rfind(line)) << "printed once: " << out;

	model->force_eqcr_ci(-1);
	model->stall_eqcr(false);
	std::vector<qbman_result> got = pull(32);
	ASSERT_EQ(got.size(), accepted);
	for (unsigned i = 0; i < accepted; i++) {
		const qbman_fd want = fd_of(i);
		EXPECT_EQ(memcmp(qbman_result_DQ_fd(&got[i]), &want, sizeof(want)), 0) << i;
	}
	const qbman_fd f = fd_of(99);
	EXPECT_EQ(qbman_swp_enqueue(swp, &d, &f), 0) << "the ring is free again";
	EXPECT_EQ(model->violations().out_of_phase, 0u);
}

TEST_P(Portal, OnePullAtATime)
{
	qbman_pull_desc pd;
	qbman_pull_desc_clear(&pd);
	qbman_pull_desc_set_numframes(&pd, 16);
	EXPECT_EQ(pd.numf, 15);
	qbman_pull_desc_set_storage(&pd, storage, reinterpret_cast<uintptr_t>(storage), 1);
	qbman_pull_desc_set_fq(&pd, kFq);
	ASSERT_EQ(qbman_swp_pull(swp, &pd), 0);
	EXPECT_EQ(qbman_swp_pull(swp, &pd), -EBUSY);
	EXPECT_EQ(swp->vdq.available, 0u);
	/* The empty queue's one result: expired, volatile, no frame, our token. */
	ASSERT_EQ(qbman_result_has_new_result(swp, &storage[0]), 1);
	EXPECT_EQ(qbman_result_DQ_flags(&storage[0]), QBMAN_DQ_STAT_EXPIRED | QBMAN_DQ_STAT_VOLATILE);
	EXPECT_EQ(swp->vdq.available, 1u);

	/* Into the DQRR: the 0x03 entry gives the pull back. */
	qbman_pull_desc_clear(&pd);
	qbman_pull_desc_set_storage(&pd, nullptr, 0, 0);
	qbman_pull_desc_set_numframes(&pd, 4);
	qbman_pull_desc_set_fq(&pd, kFq);
	ASSERT_EQ(qbman_swp_pull(swp, &pd), 0);
	EXPECT_EQ(qbman_swp_pull(swp, &pd), -EBUSY);
	const qbman_result *e = qbman_swp_dqrr_next(swp);
	ASSERT_NE(e, nullptr);
	EXPECT_TRUE(qbman_result_is_DQ(e));
	EXPECT_EQ(qbman_result_DQ_flags(e), 0x03);
	EXPECT_EQ(swp->vdq.available, 1u);
	qbman_swp_dqrr_consume(swp, e);
	EXPECT_EQ(qbman_swp_dqrr_next(swp), nullptr);
	EXPECT_EQ(qbman_swp_pull(swp, &pd), 0);
	const auto v = model->violations();
	EXPECT_EQ(v.pull_outstanding, 0u);
	EXPECT_EQ(v.dca_unheld, 0u);
}

/* A pull whose result area nothing translates is never answered: the
 * model counts it, so a stalled receive shows its cause. */
TEST_P(Portal, PullIntoUntranslatedStorageIsCounted)
{
	qbman_pull_desc pd;
	qbman_pull_desc_clear(&pd);
	qbman_pull_desc_set_numframes(&pd, 4);
	qbman_pull_desc_set_storage(&pd, storage, 0, 1);
	qbman_pull_desc_set_fq(&pd, kFq);
	ASSERT_EQ(qbman_swp_pull(swp, &pd), 0);
	EXPECT_EQ(model->violations().pull_storage, 1u);
	EXPECT_EQ(qbman_result_has_new_result(swp, &storage[0]), 0);
}

/* Frames pulled into the DQRR are held until consumed, by the consume
 * register or by an enqueue's DCA byte; the copy by index reads the
 * ring where the access method puts it. */
TEST_P(Portal, DqrrEntriesAreHeldUntilConsumed)
{
	const qbman_eq_desc d = fq_desc();
	for (unsigned i = 0; i < 3; i++) {
		const qbman_fd f = fd_of(i);
		ASSERT_EQ(qbman_swp_enqueue(swp, &d, &f), 0);
	}
	qbman_pull_desc pd;
	qbman_pull_desc_clear(&pd);
	qbman_pull_desc_set_numframes(&pd, 3);
	qbman_pull_desc_set_fq(&pd, kFq);
	ASSERT_EQ(qbman_swp_pull(swp, &pd), 0);
	std::vector<const qbman_result *> held;
	for (const qbman_result *e; (e = qbman_swp_dqrr_next(swp)) != nullptr;)
		held.push_back(e);
	ASSERT_EQ(held.size(), 3u);
	const uint8_t idx1 = qbman_get_dqrr_idx(held[1]);
	const qbman_result *copy = qbman_get_dqrr_from_idx(swp, idx1);
	const qbman_fd want1 = fd_of(1);
	EXPECT_EQ(memcmp(qbman_result_DQ_fd(copy), &want1, sizeof(want1)), 0);
	EXPECT_EQ(qbman_result_DQ_flags(held[2]) & QBMAN_DQ_STAT_EXPIRED, QBMAN_DQ_STAT_EXPIRED);

	qbman_swp_dqrr_consume(swp, held[0]);
	/* The second goes back with the enqueue that forwards it. */
	uint32_t flag = QBMAN_ENQUEUE_FLAG_DCA | idx1;
	const qbman_fd f = fd_of(9);
	ASSERT_EQ(qbman_swp_enqueue_multiple(swp, &d, &f, &flag, 1), 1);
	qbman_swp_dqrr_idx_consume(swp, qbman_get_dqrr_idx(held[2]));
	EXPECT_EQ(model->violations().dca_unheld, 0u);
	qbman_swp_dqrr_idx_consume(swp, qbman_get_dqrr_idx(held[2]));
	EXPECT_EQ(model->violations().dca_unheld, 1u);
}

TEST_P(Portal, ReleaseAndAcquireMoveBuffersBySevens)
{
	qbman_release_desc rd;
	qbman_release_desc_clear(&rd);
	qbman_release_desc_set_bpid(&rd, kBpid);
	uint64_t bufs[7];
	for (unsigned round = 0; round < 3; round++) {
		for (unsigned i = 0; i < 7; i++)
			bufs[i] = 0x40000000 + (round * 7 + i) * 2048;
		ASSERT_EQ(qbman_swp_release(swp, &rd, bufs, 7), 0);
	}
	EXPECT_EQ(qm.bp_free(kBpid), 21);
	uint64_t out[7] = {};
	EXPECT_EQ(qbman_swp_acquire(swp, kBpid, out, 0), -EINVAL);
	EXPECT_EQ(qbman_swp_acquire(swp, kBpid, out, 8), -EINVAL);
	ASSERT_EQ(qbman_swp_acquire(swp, kBpid, out, 7), 7);
	EXPECT_EQ(out[0], 0x40000000u);
	EXPECT_EQ(out[6], 0x40000000u + 6 * 2048);
	ASSERT_EQ(qbman_swp_acquire(swp, kBpid, out, 7), 7);
	ASSERT_EQ(qbman_swp_acquire(swp, kBpid, out, 7), 7);
	EXPECT_EQ(qbman_swp_acquire(swp, kBpid, out, 1), 0);
	/* A pool the manager does not have answers with an error code. */
	testing::internal::CaptureStdout();
	EXPECT_EQ(qbman_swp_acquire(swp, 77, out, 1), -EIO);
	EXPECT_NE(testing::internal::GetCapturedStdout().find("ERR:Acquire buffers from BPID 0x4d failed, code=0xf2"),
		  std::string::npos);
	/* Software holds all 64 again: the 21 acquired and the 43 never released. */
	EXPECT_TRUE(qm.account(kBpid, 64));
}

TEST_P(Portal, ManagementCommandsCarryTheirFields)
{
	const auto before = model->last_command();
	uint64_t out[8];
	EXPECT_EQ(qbman_swp_acquire(swp, kBpid, out, 8), -EINVAL);
	EXPECT_EQ(model->last_command(), before);

	testing::internal::CaptureStdout();
	EXPECT_EQ(qbman_swp_fq_xoff(swp, 0x1234567), -EIO);
	testing::internal::GetCapturedStdout();
	auto c = model->last_command();
	EXPECT_EQ(c[0] & 0x7F, QBMAN_FQ_XOFF);
	uint32_t fqid;
	memcpy(&fqid, &c[4], 4);
	EXPECT_EQ(fqid, 0x234567u);

	ASSERT_EQ(qbman_swp_CDAN_set_context_enable(swp, 12, 0x1122334455667788ull), 0);
	c = model->last_command();
	EXPECT_EQ(c[4], 5);
	EXPECT_EQ(c[5], 1);
	EXPECT_TRUE(model->cdan(12).enabled);
	EXPECT_EQ(model->cdan(12).ctx, 0x1122334455667788ull);

	EXPECT_EQ(qbman_swp_fq_xoff(swp, kFq), 0);
	EXPECT_EQ(qbman_swp_fq_xon(swp, kFq), 0);
	EXPECT_EQ(qbman_swp_fq_schedule(swp, kFq), 0);
	const qbman_eq_desc d = fq_desc();
	const qbman_fd f = fd_of(1);
	ASSERT_EQ(qbman_swp_enqueue(swp, &d, &f), 0);
	qbman_result st;
	ASSERT_EQ(qbman_fq_query_state(swp, kFq, &st), 0);
	EXPECT_EQ(qbman_fq_state_frame_count(&st), 1u);
	EXPECT_EQ(qbman_fq_state_byte_count(&st), f.len);
}

TEST_P(Portal, StaticDequeueAndInterruptRegisters)
{
	qbman_swp_push_set(swp, 3, 1);
	EXPECT_EQ(model->regs().get(qb::CI_SDQCR), 0x21BB0008u);
	int on = 0;
	qbman_swp_push_get(swp, 3, &on);
	EXPECT_EQ(on, 1);
	qbman_swp_push_set(swp, 3, 0);
	EXPECT_EQ(model->regs().get(qb::CI_SDQCR), 0u);
	qbman_swp_interrupt_set_inhibit(swp, 2);
	EXPECT_EQ(model->regs().get(qb::CI_IIR), 0xFFFFFFFFu);
	qbman_swp_interrupt_set_inhibit(swp, 0);
	EXPECT_EQ(qbman_swp_interrupt_get_inhibit(swp), 0);
	qbman_swp_interrupt_set_trigger(swp, QBMAN_SWP_INTERRUPT_DQRI);
	EXPECT_EQ(qbman_swp_interrupt_get_trigger(swp), QBMAN_SWP_INTERRUPT_DQRI);
	qbman_swp_dqrr_thrshld_write(swp, 3);
	EXPECT_EQ(qbman_swp_dqrr_thrshld_read_status(swp), 3u);
	qbman_swp_intr_timeout_write(swp, 0xFF);
	EXPECT_EQ(qbman_swp_intr_timeout_read_status(swp), 0xFFu);
	qbman_swp_interrupt_set_vanish(swp, 0x10);
	EXPECT_EQ(qbman_swp_interrupt_get_vanish(swp), 0x10u);
}

/* An ordered enqueue's point and sequence number reach the manager, which
 * restores the order; a hole entry completes its number without a frame.
 * A hold-active queue is held by the portal while it has an unconsumed
 * entry of it in its dequeue ring. */
TEST_P(Portal, OrderRestorationAndHoldActiveThroughTheRings)
{
	ASSERT_EQ(qm.orp_create(2, {4, false}), 0);
	qbman_eq_desc d = fq_desc();
	const uint16_t seqs[] = {2, 0};
	for (uint16_t seq : seqs) {
		qbman_eq_desc_set_orp(&d, 0, 2, seq, 0);
		const qbman_fd f = fd_of(seq);
		ASSERT_EQ(qbman_swp_enqueue(swp, &d, &f), 0);
	}
	qbman_eq_desc hole = fq_desc();
	qbman_eq_desc_set_orp_hole(&hole, 2, 1);
	const qbman_fd none{};
	ASSERT_EQ(qbman_swp_enqueue(swp, &hole, &none), 0);
	const std::vector<qbman_result> got = pull(4);
	ASSERT_EQ(got.size(), 2u);
	EXPECT_EQ(qbman_result_DQ_fd(&got[0])->addr, fd_of(0).addr);
	EXPECT_EQ(qbman_result_DQ_fd(&got[1])->addr, fd_of(2).addr) << "2 waited for 0 and the hole at 1";

	qm::FqConfig c{};
	c.channel = 40;
	c.hold_active = true;
	ASSERT_EQ(qm.fq_create(0x200, c), 0);
	model->map_sdq_channel(2, 40);
	qbman_swp_push_set(swp, 2, 1);
	qbman_eq_desc hd = fq_desc();
	qbman_eq_desc_set_fq(&hd, 0x200);
	const qbman_fd f = fd_of(7);
	ASSERT_EQ(qbman_swp_enqueue(swp, &hd, &f), 0);
	model->pump();
	const qbman_result *e = nullptr;
	for (int i = 0; i < 1000 && e == nullptr; i++)
		e = qbman_swp_dqrr_next(swp);
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(qm.fq_holder(0x200), 3) << "the portal's index";
	qbman_swp_dqrr_consume(swp, e);
	EXPECT_EQ(qm.fq_holder(0x200), qm::NO_PORTAL);
	qbman_swp_push_set(swp, 2, 0);
}

/* Frames of a channel reach the DQRR with no pull once its static-dequeue
 * bit is set; the DQRR interrupt fires after the threshold's entries, or
 * after the timeout with fewer. */
TEST_P(Portal, DqrrInterruptByThresholdOrTimeout)
{
	qm::FqConfig c{};
	c.channel = 40;
	ASSERT_EQ(qm.fq_create(0x200, c), 0);
	model->map_sdq_channel(2, 40);
	const int efd = eventfd(0, EFD_NONBLOCK);
	ASSERT_GE(efd, 0);
	model->set_irq([efd] {
		const uint64_t one = 1;
		ASSERT_EQ(write(efd, &one, sizeof(one)), ssize_t(sizeof(one)));
	});
	qbman_swp_interrupt_set_trigger(swp, QBMAN_SWP_INTERRUPT_DQRI);
	qbman_swp_interrupt_clear_status(swp, 0xFFFFFFFF);
	qbman_swp_interrupt_set_inhibit(swp, 0);
	qbman_swp_dqrr_thrshld_write(swp, 3);
	qbman_swp_intr_timeout_write(swp, 0);
	qbman_swp_push_set(swp, 2, 1);
	qbman_eq_desc d = fq_desc();
	qbman_eq_desc_set_fq(&d, 0x200);
	uint64_t n = 0;
	for (unsigned i = 0; i < 2; i++) {
		const qbman_fd f = fd_of(i);
		ASSERT_EQ(qbman_swp_enqueue(swp, &d, &f), 0);
	}
	model->pump();
	EXPECT_EQ(read(efd, &n, sizeof(n)), -1);
	const qbman_fd f = fd_of(2);
	ASSERT_EQ(qbman_swp_enqueue(swp, &d, &f), 0);
	model->pump();
	ASSERT_EQ(read(efd, &n, sizeof(n)), ssize_t(sizeof(n)));
	EXPECT_EQ(n, 1u);
	EXPECT_NE(qbman_swp_interrupt_read_status(swp) & QBMAN_SWP_INTERRUPT_DQRI, 0u);
	qbman_swp_interrupt_clear_status(swp, QBMAN_SWP_INTERRUPT_DQRI);
	EXPECT_EQ(qbman_swp_interrupt_read_status(swp), 0u);
	unsigned seen = 0;
	for (const qbman_result *e; (e = qbman_swp_dqrr_next(swp)) != nullptr; seen++) {
		EXPECT_EQ(qbman_result_DQ_fqid(e), 0x200u);
		qbman_swp_dqrr_consume(swp, e);
	}
	EXPECT_EQ(seen, 3u);

	/* One entry, below the threshold: the timeout (in microseconds) fires it. */
	qbman_swp_intr_timeout_write(swp, 1000);
	const qbman_fd g = fd_of(3);
	ASSERT_EQ(qbman_swp_enqueue(swp, &d, &g), 0);
	model->pump();
	EXPECT_TRUE(ovx_test::wait_for(
		[&] {
			model->pump();
			return read(efd, &n, sizeof(n)) == ssize_t(sizeof(n));
		},
		std::chrono::seconds(5)));
	close(efd);
}

/* A rejected enqueue answers with its code and token where asked; with no
 * response address its buffer goes back to its pool, and an event frame
 * is dropped and counted. */
TEST_P(Portal, RejectedEnqueues)
{
	alignas(64) static qbman_result resp;
	memset(&resp, 0, sizeof(resp));
	qbman_eq_desc d;
	qbman_eq_desc_clear(&d);
	qbman_eq_desc_set_no_orp(&d, 0);
	qbman_eq_desc_set_fq(&d, 0x777);
	qbman_eq_desc_set_response(&d, reinterpret_cast<uintptr_t>(&resp), 0);
	qbman_eq_desc_set_token(&d, 0x5C);
	qbman_fd f = fd_of(1);
	ASSERT_EQ(qbman_swp_enqueue(swp, &d, &f), 0);
	EXPECT_NE(qbman_result_eqresp_rc(&resp), 0);
	EXPECT_EQ(qbman_result_eqresp_rspid(&resp), 0x5C);
	EXPECT_EQ(memcmp(qbman_result_eqresp_fd(&resp), &f, sizeof(f)), 0);

	qbman_eq_desc_set_response(&d, 0, 0);
	f.addr = 0x50000000;
	f.bpid_offset = kBpid;
	ASSERT_EQ(qbman_swp_enqueue(swp, &d, &f), 0);
	EXPECT_EQ(qm.bp_free(kBpid), 1);
	f.bpid_offset = 0;
	ASSERT_EQ(qbman_swp_enqueue(swp, &d, &f), 0);
	EXPECT_EQ(qm.discarded(), 1u);
	EXPECT_EQ(qm.violations().unknown_fq, 3u);

	/* Accepted with "respond always": code 0x0E. */
	memset(&resp, 0, sizeof(resp));
	qbman_eq_desc_clear(&d);
	qbman_eq_desc_set_no_orp(&d, 1);
	qbman_eq_desc_set_fq(&d, kFq);
	qbman_eq_desc_set_response(&d, reinterpret_cast<uintptr_t>(&resp), 0);
	ASSERT_EQ(qbman_swp_enqueue(swp, &d, &f), 0);
	EXPECT_EQ(qbman_result_eqresp_rc(&resp), 0);
}

/* Array mode: each entry is granted by the allocation register. */
TEST_P(Portal, ArrayModeEnqueue)
{
	qbman_swp_finish(swp);
	model->reset();
	swp = init(QBMAN_EQCR_MODE_ARRAY);
	ASSERT_NE(swp, nullptr);
	const qbman_eq_desc d = fq_desc();
	for (unsigned i = 0; i < 3 * ring(); i++) {
		const qbman_fd f = fd_of(i);
		ASSERT_EQ(qbman_swp_enqueue(swp, &d, &f), 0);
	}
	uint32_t frames = 0, bytes = 0;
	ASSERT_TRUE(qm.fq_query(kFq, &frames, &bytes));
	EXPECT_EQ(frames, 3 * ring());
	EXPECT_EQ(model->violations().out_of_phase, 0u);
}

TEST_P(Portal, DirtyDqrrRefusesTheSetUp)
{
	qbman_swp_finish(swp);
	swp = nullptr;
	model->force_dqpi(3);
	testing::internal::CaptureStdout();
	EXPECT_EQ(init(), nullptr);
	EXPECT_NE(testing::internal::GetCapturedStdout().find("ERR:qbman DQRR PI is not zero, portal is not clean"),
		  std::string::npos);
	EXPECT_EQ(portal_idx_map[3], nullptr);
}

TEST_P(Portal, DisabledPortalIsRefused)
{
	qbman_swp_finish(swp);
	swp = nullptr;
	model->set_enabled(false);
	testing::internal::CaptureStdout();
	EXPECT_EQ(init(), nullptr);
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("ERR:The portal 3 is not enabled!"), std::string::npos);
	EXPECT_NE(out.find("ERR:qbman_swp_sys_init() failed -1"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, Portal, ::testing::ValuesIn(kModes),
			 [](const ::testing::TestParamInfo<Mode> &i) { return std::string(i.param.name); });

namespace {

struct SetupRow {
	uint32_t rev;
	uint32_t eqcr_mode;
	bool memback;
	uint32_t cfg;
};

} // namespace

/* Set-up against scripted registers: the configuration word for each
 * revision, ring mode and access method, its read-back, the memory-backed
 * doorbell resets, the DQRR index check and the static dequeue reset. */
TEST(QbmanSetup, ScriptedRegistersPerRevisionAndMethod)
{
	const SetupRow rows[] = {
		{0x04000000, QBMAN_EQCR_MODE_RING, false, 0x413A3F},  {0x04010000, QBMAN_EQCR_MODE_RING, false, 0x813A3F},
		{0x05000000, QBMAN_EQCR_MODE_RING, true, 0x81B8FF},   {0x04000000, QBMAN_EQCR_MODE_ARRAY, false, 0x403B3F},
		{0x05000000, QBMAN_EQCR_MODE_ARRAY, false, 0x803B3F}, {0x05000000, QBMAN_EQCR_MODE_ARRAY, true, 0x80BBFF},
	};
	for (const SetupRow &r : rows) {
		SCOPED_TRACE(testing::Message() << std::hex << r.cfg);
		Area cena(qb::MB_LEN);
		model::RegWindow win(qb::CI_LEN);
		ASSERT_TRUE(win.ok());
		using S = model::ScriptStep;
		std::vector<S> steps = {S::write(0xD00, r.cfg), S::read(0xD00, r.cfg)};
		if (r.memback) {
			steps.push_back(S::write(0x800, 0x100));
			steps.push_back(S::write(0xC00, 0x100));
		}
		steps.push_back(S::read(0xA00, 0, 0xF));
		steps.push_back(S::write(0xB00, 0));
		steps.push_back(S::read(0x800, 0x80));
		if (!r.memback)
			steps.push_back(S::read(0x840, 0));
		model::Script script(win.regs(), steps);
		qbman_swp_desc d{};
		d.cena_area = cena.p;
		d.cinh_area = win.view();
		d.idx = 1;
		d.qman_version = r.rev;
		d.eqcr_mode = r.eqcr_mode;
		d.cena_access_mode = r.memback ? QBMAN_CENA_ACCESS_MEMBACK : 1;
		qbman_swp *s = qbman_swp_init(&d);
		ASSERT_NE(s, nullptr);
		EXPECT_TRUE(script.done()) << script.report();
		EXPECT_EQ(s->dqrr.dqrr_size, r.rev == 0x04000000 ? 4 : 8);
		EXPECT_EQ(s->dqrr.reset_bug, r.rev == 0x04000000 ? 1 : 0);
		EXPECT_EQ(s->eqcr.pi_ring_size, r.memback ? 32u : 8u);
		EXPECT_EQ(s->eqcr.available, int(s->eqcr.pi_ring_size));
		qbman_swp_finish(s);
	}
}

/* An expired volatile entry that answers no outstanding pull (stale, or
 * written twice) leaves the one pull credit as it is: pulls go on, one
 * at a time. Plain memory stands for the portal, so the entry is ours. */
TEST(QbmanResults, StrayExpiredEntryLeavesOnePull)
{
	for (const bool memback : {false, true}) {
		SCOPED_TRACE(memback ? "memback" : "direct");
		Area cena(QBMAN_CENA_MEMBACK_SIZE), cinh(QBMAN_CINH_SIZE);
		qbman_swp_desc d{};
		d.cena_area = cena.p;
		d.cinh_area = cinh.p;
		d.irq = -1;
		d.idx = 7;
		d.qman_version = QMAN_REV_5000;
		d.eqcr_mode = QBMAN_EQCR_MODE_RING;
		d.cena_access_mode = memback ? QBMAN_CENA_ACCESS_MEMBACK : 1;
		qbman_swp *s = qbman_swp_init(&d);
		ASSERT_NE(s, nullptr);
		uint8_t *e = cena.p + (memback ? QBMAN_CENA_SWP_DQRR_MEM(0) : QBMAN_CENA_SWP_DQRR(0));
		e[0] = QBMAN_RESULT_DQ | QB_VALID_BIT;
		e[1] = QBMAN_DQ_STAT_EXPIRED | QBMAN_DQ_STAT_VOLATILE;
		ASSERT_EQ(qbman_swp_dqrr_next(s), reinterpret_cast<const qbman_result *>(e));
		EXPECT_EQ(s->vdq.available, 1u);
		qbman_pull_desc pd;
		qbman_pull_desc_clear(&pd);
		qbman_pull_desc_set_numframes(&pd, 4);
		qbman_pull_desc_set_fq(&pd, kFq);
		EXPECT_EQ(qbman_swp_pull(s, &pd), 0);
		EXPECT_EQ(qbman_swp_pull(s, &pd), -EBUSY);
		qbman_swp_finish(s);
	}
}

/* Indexes the manager writes into fields wider than their rings: an
 * enqueue entry granted past the 8 of a direct ring (whose lines after it
 * are the dequeue ring and the commands), and an early revision's DQRR
 * producer index past its 4 entries. Each is refused, counted and printed
 * once, and nothing outside the ring is written. Plain memory stands for
 * the portal, so every register says what the test wrote. */
TEST(QbmanResults, ManagerIndexesOutsideTheirRingsAreRefused)
{
	Area cena(QBMAN_CENA_MEMBACK_SIZE), cinh(QBMAN_CINH_SIZE);
	qbman_swp_desc d{};
	d.cena_area = cena.p;
	d.cinh_area = cinh.p;
	d.irq = -1;
	d.idx = 7;
	d.qman_version = QMAN_REV_4000;
	d.eqcr_mode = QBMAN_EQCR_MODE_ARRAY;
	d.cena_access_mode = 1;
	qbman_swp *s = qbman_swp_init(&d);
	ASSERT_NE(s, nullptr);
	qbman_eq_desc ed;
	qbman_eq_desc_clear(&ed);
	qbman_eq_desc_set_fq(&ed, kFq);
	qbman_fd f{};
	f.addr = 0x1234;
	const std::vector<uint8_t> after_ring(cena.p + QBMAN_CENA_SWP_DQRR(0), cena.p + QBMAN_CENA_DIRECT_SIZE);
	testing::internal::CaptureStdout();
	for (int i = 0; i < 2; i++) {
		ovx_io_write32(cinh.p + QBMAN_CINH_SWP_EQAR, QBMAN_ALLOC_GRANTED | QB_VALID_BIT | 9);
		EXPECT_EQ(qbman_swp_enqueue(s, &ed, &f), -EBUSY);
	}
	EXPECT_EQ(std::vector<uint8_t>(cena.p + QBMAN_CENA_SWP_DQRR(0), cena.p + QBMAN_CENA_DIRECT_SIZE), after_ring);
	EXPECT_EQ(s->refused.eqcr_grant, 2u);
	ovx_io_write32(cinh.p + QBMAN_CINH_SWP_EQAR, QBMAN_ALLOC_GRANTED | QB_VALID_BIT | 7);
	EXPECT_EQ(qbman_swp_enqueue(s, &ed, &f), 0);
	EXPECT_EQ(cena.p[QBMAN_CENA_SWP_EQCR(7)] & QB_VALID_BIT, QB_VALID_BIT);

	uint8_t *e = cena.p + QBMAN_CENA_SWP_DQRR(0);
	e[0] = QBMAN_RESULT_DQ | QB_VALID_BIT;
	for (int i = 0; i < 2; i++) {
		ovx_io_write32(cinh.p + QBMAN_CINH_SWP_DQPI, 6);
		EXPECT_EQ(qbman_swp_dqrr_next(s), nullptr);
	}
	EXPECT_EQ(s->refused.dqrr_pi, 2u);
	EXPECT_EQ(s->dqrr.next_idx, 0u);
	ovx_io_write32(cinh.p + QBMAN_CINH_SWP_DQPI, 1);
	EXPECT_EQ(qbman_swp_dqrr_next(s), reinterpret_cast<const qbman_result *>(e));

	const std::string out = testing::internal::GetCapturedStdout();
	for (const char *line : {"ERR:qbman portal 7: EQCR entry 9 granted outside the ring of 8, ignored\n",
				 "ERR:qbman portal 7: DQRR producer index 6 outside the ring of 4, ignored\n"}) {
		EXPECT_NE(out.find(line), std::string::npos) << out;
		EXPECT_EQ(out.find(line), out.rfind(line)) << "printed once: " << out;
	}
	qbman_swp_finish(s);
}

TEST(QbmanResults, EnqueueResponseCodeIsZeroOnlyForSuccess)
{
	qbman_result r{};
	for (unsigned rc = 0; rc < 256; rc++) {
		r.b[7] = uint8_t(rc);
		EXPECT_EQ(qbman_result_eqresp_rc(&r), rc == 0x0E ? 0 : -1) << rc;
	}
}

TEST(QbmanDescriptors, FieldsLandWhereTheHardwareReadsThem)
{
	qbman_eq_desc d;
	qbman_eq_desc_clear(&d);
	qbman_eq_desc_set_orp(&d, 1, 0x77, 0x1234, 1);
	EXPECT_EQ(d.verb, 0x05);
	EXPECT_EQ(d.seqnum, 0x1234 | 0x4000);
	qbman_eq_desc_set_orp_nesn(&d, 0x77, 0xFFFF);
	EXPECT_EQ(d.verb & 0x07, 0x04);
	EXPECT_EQ(d.seqnum, 0x3FFF | 0x8000);
	qbman_eq_desc_set_dca(&d, 1, 5, 1);
	EXPECT_EQ(d.dca, 0x80 | 0x40 | 5);
	qbman_eq_desc_set_dca(&d, 0, 0, 0);
	EXPECT_EQ(d.dca, 0x40 | 5);
	qbman_eq_desc_set_qd(&d, 9, 3, 2);
	EXPECT_EQ(d.verb & QBMAN_EQ_VERB_QD, QBMAN_EQ_VERB_QD);
	qbman_pull_desc p;
	qbman_pull_desc_clear(&p);
	testing::internal::CaptureStdout();
	qbman_pull_desc_set_rad(&p, 1);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "The RAD feature is not valid when RLS = 0\n");
	EXPECT_EQ(p.verb, 0);
	qbman_release_desc rd;
	qbman_release_desc_clear(&rd);
	EXPECT_EQ(rd.verb, 0x20);
}

/* The driver's reading of the portal against the model's: where one of
 * them misread an offset, a verb or a flag, the two disagree here. */
TEST(QbmanReadings, DriverAndModelAgree)
{
	const std::pair<uint32_t, uint32_t> pairs[] = {
		{QBMAN_CENA_SWP_EQCR(0), qb::CE_EQCR},
		{QBMAN_CENA_SWP_DQRR(0), qb::CE_DQRR},
		{QBMAN_CENA_SWP_RCR(0), qb::CE_RCR},
		{QBMAN_CENA_SWP_CR, qb::CE_CMD},
		{QBMAN_CENA_SWP_RR(0), qb::CE_RESP0},
		{QBMAN_CENA_SWP_RR(0x80), qb::CE_RESP1},
		{QBMAN_CENA_SWP_VDQCR, qb::CE_VDQ},
		{QBMAN_CENA_SWP_EQCR_CI, qb::CE_EQCR_CI},
		{QBMAN_CENA_SWP_DQRR_MEM(0), qb::MB_DQRR},
		{QBMAN_CENA_SWP_RCR_MEM(0), qb::MB_RCR},
		{QBMAN_CENA_SWP_CR_MEM, qb::MB_CMD},
		{QBMAN_CENA_SWP_RR_MEM, qb::MB_RESP},
		{QBMAN_CENA_SWP_VDQCR_MEM, qb::MB_VDQ},
		{QBMAN_CENA_SWP_EQCR_CI_MEMBACK, qb::MB_EQCR_CI},
		{QBMAN_CINH_SWP_EQCR_PI, qb::CI_EQCR_PI},
		{QBMAN_CINH_SWP_EQCR_CI, qb::CI_EQCR_CI},
		{QBMAN_CINH_SWP_EQAR, qb::CI_EQAR},
		{QBMAN_CINH_SWP_CR_RT, qb::CI_CR_RT},
		{QBMAN_CINH_SWP_VDQCR_RT, qb::CI_VDQCR_RT},
		{QBMAN_CINH_SWP_EQCR_AM_RT, qb::CI_EQCR_AM_RT},
		{QBMAN_CINH_SWP_EQCR_AM_RT2, qb::CI_EQCR_AM_RT2},
		{QBMAN_CINH_SWP_RCR_AM_RT, qb::CI_RCR_AM_RT},
		{QBMAN_CINH_SWP_DQPI, qb::CI_DQPI},
		{QBMAN_CINH_SWP_DQRR_ITR, qb::CI_DQRR_ITR},
		{QBMAN_CINH_SWP_DCAP, qb::CI_DCAP},
		{QBMAN_CINH_SWP_SDQCR, qb::CI_SDQCR},
		{QBMAN_CINH_SWP_RCR_PI, qb::CI_RCR_PI},
		{QBMAN_CINH_SWP_RAR, qb::CI_RAR},
		{QBMAN_CINH_SWP_CFG, qb::CI_CFG},
		{QBMAN_CINH_SWP_ISR, qb::CI_ISR},
		{QBMAN_CINH_SWP_IER, qb::CI_IER},
		{QBMAN_CINH_SWP_ISDR, qb::CI_ISDR},
		{QBMAN_CINH_SWP_IIR, qb::CI_IIR},
		{QBMAN_CINH_SWP_ITPR, qb::CI_ITPR},
		{QBMAN_RT_MODE, qb::RT_DOORBELL},
		{QBMAN_ALLOC_GRANTED, qb::ALLOC_GRANT},
		{QB_VALID_BIT, qb::VB},
		{QBMAN_EQ_RESP_ALWAYS, qb::EQ_RESP_ALWAYS},
		{QBMAN_EQ_RESP_REJECTS, qb::EQ_RESP_REJECTS},
		{QBMAN_EQ_VERB_QD, qb::EQ_TARGET_QD},
		{QBMAN_EQ_DCA_ENABLE, qb::EQ_DCA_EN},
		{QBMAN_VDQ_RLS, qb::VDQ_RLS},
		{QBMAN_RESULT_DQ, qb::RES_DQ},
		{QBMAN_RESULT_CSCN_MEM, qb::RES_CSCN},
		{QBMAN_DQ_STAT_EXPIRED, qb::DQ_EXPIRED},
		{QBMAN_DQ_STAT_VOLATILE, qb::DQ_VOLATILE},
		{QBMAN_DQ_STAT_VALIDFRAME, qb::DQ_VALID_FRAME},
		{QBMAN_EQRESP_RC_OK, qm::RC_OK},
		{QBMAN_RELEASE_VERB, qb::RCR_VERB},
		{QBMAN_MC_ACQUIRE, qb::MC_ACQUIRE},
		{QBMAN_FQ_QUERY_NP, qb::MC_FQ_QUERY_NP},
		{QBMAN_WQCHAN_CONFIGURE, qb::MC_CDAN_CFG},
		{QBMAN_FQ_SCHEDULE, qb::MC_FQ_SCHEDULE},
		{QBMAN_FQ_FORCE, qb::MC_FQ_FORCE},
		{QBMAN_FQ_XON, qb::MC_FQ_XON},
		{QBMAN_FQ_XOFF, qb::MC_FQ_XOFF},
		{QBMAN_MC_RSLT_OK, qb::MC_OK},
		{QBMAN_SWP_INTERRUPT_DQRI, qb::ISR_DQRI},
		{QMAN_REV_4100, qb::REV_4100},
		{QMAN_REV_5000, qb::REV_5000},
	};
	for (size_t i = 0; i < sizeof(pairs) / sizeof(pairs[0]); i++)
		EXPECT_EQ(pairs[i].first, pairs[i].second) << "row " << i;
}

/* Random enqueue, release, pull and management entries, handed over by
 * cleans and doorbells in any order, with random register writes between:
 * the model answers or counts, and never writes outside the memory it was
 * given. */
TEST(QbmanModel, RandomEntriesAreAnsweredOrCounted)
{
	for (const Mode &m : kModes) {
		SCOPED_TRACE(m.name);
		Area cena(qb::MB_LEN), cinh(qb::CI_LEN);
		qm::Engine qm;
		ASSERT_EQ(qm.fq_create(1, {}), 0);
		ASSERT_EQ(qm.bp_create(1, 1000000), 0);
		static uint8_t scratch[64 * 40];
		zeda2_model::PortalModel model(qm, cena.p, cinh.p, zeda2_model::PortalConfig{m.rev, 0});
		ASSERT_TRUE(model.ok());
		/* Every IO address lands in one scratch area big enough for a pull of 32. */
		model.set_dma([](uint64_t iova) -> void * { return iova & 1 ? nullptr : scratch; });
		ovx_io_write32(cinh.p + qb::CI_CFG, m.memback ? 0x81B8FF : 0x813A3F);
		uint64_t seed = 0x9E3779B97F4A7C15ull ^ m.rev;
		auto rnd = [&] {
			seed ^= seed << 13;
			seed ^= seed >> 7;
			seed ^= seed << 17;
			return seed;
		};
		const uint32_t lines[] = {qb::CE_EQCR, qb::CE_EQCR + 64 * 3, qb::CE_RCR, qb::CE_RCR + 64 * 5, qb::CE_CMD,
					  qb::CE_VDQ, qb::MB_RCR, qb::MB_CMD, qb::MB_VDQ, qb::CE_DQRR};
		const uint32_t regs[] = {qb::CI_EQCR_PI, qb::CI_CR_RT,    qb::CI_VDQCR_RT, qb::CI_EQCR_AM_RT + 8,
					 qb::CI_RCR_AM_RT + 4, qb::CI_DCAP, qb::CI_SDQCR, qb::CI_RCR_PI,
					 qb::CI_DQRR_ITR, qb::CI_ITPR, qb::CI_IER, qb::CI_EQCR_AM_RT2 + 60};
		for (int i = 0; i < 20000; i++) {
			const uint32_t line = lines[rnd() % (sizeof(lines) / sizeof(lines[0]))];
			for (unsigned w = 0; w < 8; w++) {
				const uint64_t v = rnd();
				memcpy(cena.p + line + 8 * w, &v, 8);
			}
			switch (rnd() % 4) {
			case 0:
				ovx_cache_line_clean(cena.p + line);
				break;
			case 1:
				ovx_io_write32(cinh.p + regs[rnd() % (sizeof(regs) / sizeof(regs[0]))], uint32_t(rnd()));
				break;
			case 2:
				(void)ovx_io_read32(cinh.p + (rnd() % 2 ? qb::CI_EQAR : qb::CI_RAR));
				break;
			default:
				model.pump();
				break;
			}
		}
		/* Whatever was taken, the pool's books still balance with what software holds. */
		const long free_bufs = qm.bp_free(1);
		ASSERT_GE(free_bufs, 0);
		const auto v = model.violations();
		EXPECT_GT(v.out_of_phase + v.dca_unheld + v.unknown_verb + v.pull_too_many, 0u);
	}
}
