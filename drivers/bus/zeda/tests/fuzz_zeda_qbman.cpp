/*
 * The queue and buffer managers' portals with the input as the hardware:
 * DQRR entries (verbs, stat, tags, FQIDs) into every poll loop, MR entries
 * into the slow path, management results into the frame-queue and
 * congestion commands, and BMan acquire and query results. The portals
 * run on plain memory; waits cost nothing.
 *
 * Input: records of a selector byte and 64 bytes of entry or result.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "bman.h"
#include "ovx_cycles.h"
#include "qbman_plain.h"
#include "qman.h"

namespace {

void no_wait(unsigned int) {}

/* The callbacks' answer comes from the entry itself. */
qman_cb_dqrr_result std_cb(qman_portal *, qman_fq *, const qm_dqrr_entry *dq)
{
	return static_cast<qman_cb_dqrr_result>(dq->tok % 5);
}

void batch_cb(qman_fq **fq, qm_dqrr_entry **dq, void **bufs, int n)
{
	for (int i = 0; i < n; i++)
		bufs[i] = reinterpret_cast<void *>(static_cast<uintptr_t>(dq[i]->fd.opaque + (*fq)->fqid));
}

void ucode_cb(qman_fq *, qm_dqrr_entry *dq, void **buf)
{
	*buf = reinterpret_cast<void *>(static_cast<uintptr_t>(dq->fd.opaque));
}

qman_cb_dqrr_result event_cb(void *ev, qman_portal *, qman_fq *, const qm_dqrr_entry *dq, void **buf)
{
	memset(ev, 0, sizeof(ovx_event));
	*buf = nullptr;
	return static_cast<qman_cb_dqrr_result>(dq->tok % 3);
}

void mr_cb(qman_portal *, qman_fq *fq, const qm_mr_entry *msg)
{
	fq->ch_id = static_cast<uint16_t>(fq->ch_id + msg->verb);
}

void dc_ern(qman_portal *, const qm_mr_entry *) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	ovx_delay_us_callback_register(no_wait);
	if (freopen("/dev/null", "w", stdout) == nullptr)
		return 0;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	qman_ip_rev = 0x0301;
	bman_pool_max = 64;
	zeda_test::PlainQman q;
	zeda_test::PlainBman b;
	if (q.p == nullptr || b.p == nullptr)
		return 0;
	qman_fq fqs[3] = {};
	for (unsigned i = 0; i < 3; i++) {
		fqs[i].ern = mr_cb;
		fqs[i].fqs = mr_cb;
		if (qman_create_fq(0x100 + i, QMAN_FQ_NO_MODIFY | (i == 0 ? QMAN_FQ_LOCKED : 0), &fqs[i]) != 0)
			return 0;
	}
	fqs[0].state = qman_fq_state_parked;
	qman_set_dc_ern(dc_ern, (size & 1) != 0);
	qman_irqsource_add(size & 2 ? QM_PIRQ_DQRI : 0);
	bman_pool_params pp{};
	pp.bpid = 3;
	bman_pool *pool = bman_new_pool(&pp);
	void *bufs[16];
	ovx_event ev[16];
	bm_buffer bb[8];
	bm_pool_state st;
	qm_mcr_queryfq_np np;
	qm_fqd fqd;
	qm_mcr_querycgr qc;
	qm_mcr_querycongestion cong;
	uint32_t flags;
	while (size >= 65) {
		const uint8_t sel = data[0];
		const uint8_t *e = data + 1;
		data += 65;
		size -= 65;
		qman_fq *fq = &fqs[sel % 3];
		const unsigned what = (sel >> 2) % 12;
		/* An entry may name any queue: each loop finds its own form of
		 * the callback in all of them, as a user's queues have it. */
		for (qman_fq &f : fqs) {
			if (what == 1)
				f.dqrr_batch = batch_cb;
			else if (what == 2)
				f.dqrr_ucode = ucode_cb;
			else if (what == 3)
				f.dqrr_event = event_cb;
			else
				f.dqrr = std_cb;
		}
		switch (what) {
		case 0:
			q.dqrr_put(e);
			qman_poll_dqrr(sel >> 4);
			break;
		case 1:
			q.dqrr_put(e);
			qman_portal_poll_rx(16, bufs, q.p);
			break;
		case 2:
			q.dqrr_put(e);
			qman_portal_ucode_poll_rx(16, bufs, q.p);
			break;
		case 3:
			q.dqrr_put(e);
			qman_portal_dequeue(ev, 16, bufs);
			break;
		case 4: {
			q.dqrr_put(e);
			if (sel & 0x80)
				qman_set_vdq(&fqs[0], 3, 0);
			qm_dqrr_entry *dq = qman_dequeue(&fqs[0]);
			if (dq != nullptr)
				qman_dqrr_consume(&fqs[0], dq);
			break;
		}
		case 5:
			q.mr_put(e);
			qman_poll();
			break;
		case 6:
			q.mc_answer(e);
			qman_query_fq_np(fq, &np);
			break;
		case 7:
			q.mc_answer(e);
			if (fq->state != qman_fq_state_parked && fq->state != qman_fq_state_sched)
				fq->state = qman_fq_state_sched;
			qman_retire_fq(fq, &flags);
			break;
		case 8: {
			q.mc_answer(e);
			qman_fq as_is{};
			/* Whatever state the answer gave, the slot is given back. */
			qman_create_fq(0x200 + e[2], QMAN_FQ_AS_IS, &as_is);
			as_is.state = qman_fq_state_oos;
			qman_destroy_fq(&as_is);
			break;
		}
		case 9:
			q.mc_answer(e);
			if (sel & 0x80) {
				qman_query_fq(fq, &fqd);
			} else {
				qman_cgr cgr{};
				cgr.cgrid = e[31];
				qman_query_cgr(&cgr, &qc);
				qman_query_congestion(&cong);
			}
			break;
		case 10:
			q.mc_answer(e);
			qman_shutdown_fq(0x300 + (sel >> 4));
			break;
		default:
			b.mc_answer(e);
			if (sel & 0x80) {
				bman_query_pools(&st);
			} else if (pool != nullptr) {
				bman_acquire(pool, bb, static_cast<uint8_t>(1 + (e[1] & 7)), 0);
				bman_release(pool, bb, static_cast<uint8_t>(1 + (e[2] & 7)), 0);
				b.rcr_catch_up();
			}
			break;
		}
		q.eqcr_catch_up();
	}
	/* What the message ring left on the retirement list goes with the
	 * queues' records. */
	for (qman_fq &f : fqs) {
		f.state = qman_fq_state_oos;
		qman_destroy_fq(&f);
	}
	bman_free_pool(pool);
	qman_irqsource_remove(QM_PIRQ_VISIBLE);
	qman_set_dc_ern(nullptr, 0);
	qman_set_dc_ern(nullptr, 1);
	return 0;
}
