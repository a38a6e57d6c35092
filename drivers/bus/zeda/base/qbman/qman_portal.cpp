/* Queue-manager portal set-up, interrupts, the message ring and global
 * initialisation (qman.h). */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include "ccsr.h"
#include "of.h"
#include "ovx_devfile.h"
#include "ovx_spinlock.h"
#include "process.h"
#include "qbman_priv.h"
#include "qman.h"
#include "qman_priv.h"

using namespace ovx::zeda_qbman;

namespace {

// The two tables have different reach. A portal on CPU 100 gets a bit in affine_mask but no entry
// in affine_channels, which stops at CPU 63.
constexpr unsigned affine_cpus = 1024;
constexpr unsigned affine_channel_cpus = 64;
/* The pause after an MR drained at creation. */
constexpr unsigned mr_settle_us = 10;

// Guards affine_mask and affine_channels, which threads creating and destroying portals share.
ovx_spinlock_t affine_lock = OVX_SPINLOCK_INITIALIZER;
uint64_t affine_mask[affine_cpus / 64];
uint16_t affine_channels[affine_channel_cpus];

qman_portal global_portals[QMAN_SHARED_PORTALS];
// One claim word per entry of global_portals: 0 is free, 1 is taken. Creation claims with a
// compare-and-exchange, and destruction or a failed creation stores 0 with release ordering, so
// the next owner sees the finished teardown.
uint16_t global_portals_used[QMAN_SHARED_PORTALS];

int dc_ern_warned;

thread_local qm_portal_config thread_config;
// Kept from qman_thread_init because qman_thread_finish needs the same addresses to unmap the
// portal.
thread_local zeda_ioctl_portal_map thread_map;
// The interrupt file descriptor of the thread's portal, or -1 while there is none.
thread_local int thread_irq = -1;

void *qman_ccsr_map;

inline uint32_t in(const qman_portal *p, uint32_t off) { return reg_in(p->addr_cinh, off); }
inline void out(qman_portal *p, uint32_t off, uint32_t v) { reg_out(p->addr_cinh, off, v); }

// Replaces one field of the shared CFG register and leaves the others as read. The read and the
// write are separate accesses, so only the thread that owns the portal may call this. Bits of v
// outside mask are dropped.
void cfg_field(qman_portal *p, unsigned shift, uint32_t mask, uint32_t v)
{
	const uint32_t cfg = in(p, QM_REG_CFG);
	out(p, QM_REG_CFG, (cfg & ~(mask << shift)) | (v & mask) << shift);
}

inline uint8_t *mr_at(qman_portal *p, uint8_t idx) { return p->mr.ring + (static_cast<unsigned>(idx) << 6); }

/* Discovers MR entries with the valid-bit protocol. */
void mr_pvb_update(qman_portal *p)
{
	// An entry is new when its valid bit equals the expected one, which flips each time pi wraps
	// to 0. Entries left from the previous lap therefore carry the wrong polarity and end the scan
	// without a read of the hardware's producer index.
	while (p->mr.fill < QM_MR_SIZE) {
		const uint8_t *e = mr_at(p, p->mr.pi);
		if ((cena_verb(e) & QM_VERB_VBIT) != p->mr.vbit)
			return;
		p->mr.pi = (p->mr.pi + 1) & QM_MR_PI_MASK;
		if (p->mr.pi == 0)
			p->mr.vbit ^= QM_VERB_VBIT;
		p->mr.fill++;
	}
}

// Steps past one entry in software only; the caller must still write the new consumer index to the
// portal. Call it only while fill is above 0, since the 8-bit count would wrap to 255.
void mr_next(qman_portal *p)
{
	p->mr.cursor += 64;
	if (p->mr.cursor == p->mr.ring + 64 * QM_MR_SIZE)
		p->mr.cursor = p->mr.ring;
	p->mr.fill--;
}

void fq_lock(qman_fq *fq)
{
	// The flag is tested again in fq_unlock, so QMAN_FQ_LOCKED must not change between the two
	// calls or the lock would be left unbalanced.
	if (fq->flags & QMAN_FQ_LOCKED)
		ovx_spinlock_lock(&fq->fqlock);
}

void fq_unlock(qman_fq *fq)
{
	if (fq->flags & QMAN_FQ_LOCKED)
		ovx_spinlock_unlock(&fq->fqlock);
}

// Dispatches one message-ring entry by its verb. The handlers get a pointer to a copy on this
// stack frame, so they must copy whatever they want to keep after they return.
void mr_message(qman_portal *p, const uint8_t *e)
{
	qm_mr_entry msg;
	memcpy(&msg, e, sizeof(msg));
	qm_fd_from_ring(&msg.fd, e + QM_MR_FD);
	const uint8_t verb = e[0] & ~QM_VERB_VBIT;
	// Without the state-change bit the entry is a rejected enqueue, and its tag names the queue
	// whose ern callback gets the frame back. An unknown tag is counted as a dropped entry.
	if (!(verb & QM_MR_VERB_STATE_CHANGE)) {
		const uint32_t tag = get_be32(e + QM_MR_TAG);
		qman_fq *fq = qm_fq_lookup(tag);
		if (fq == nullptr)
			qm_drop_entry("rejected enqueue with an unknown tag", tag);
		else if (fq->ern != nullptr)
			fq->ern(p, fq, &msg);
		return;
	}
	switch (verb & QM_MR_VERB_TYPE_MASK) {
	case QM_MR_VERB_FQRNI:
		return;
	case QM_MR_VERB_DC_ERN: {
		qman_cb_dc_ern h = p->cb_dc_ern;
		// The portal's own handler takes precedence over the process-wide one. With neither set,
		// the exchange lets the message out once per process instead of once per entry.
		if (h == nullptr)
			h = __atomic_load_n(&qm_dc_ern_handler, __ATOMIC_ACQUIRE);
		if (h != nullptr)
			h(p, &msg);
		else if (!__atomic_exchange_n(&dc_ern_warned, 1, __ATOMIC_RELAXED))
			QBMAN_CRIT("Leaking DCP ERNs!\n");
		return;
	}
	case QM_MR_VERB_FQRN:
	case QM_MR_VERB_FQRL: {
		// Retirements are matched by frame queue ID against this portal's retirement list, not by
		// tag. A queue that is not on the list is ignored without a message.
		qman_fq *fq = qm_retire_list_find(p, get_be32(e + QM_MR_FQID));
		if (fq == nullptr)
			return;
		fq_lock(fq);
		if ((verb & QM_MR_VERB_TYPE_MASK) == QM_MR_VERB_FQRN) {
			fq->flags &= ~QMAN_FQ_CHANGING;
			// A queue with an order restoration list stays on the retirement list, because a later
			// FQRL message must still find it there. Without one the retirement is complete and
			// the queue leaves the list now.
			if (e[QM_MR_FQRN_FQS] & QM_MCR_FQS_NOTEMPTY)
				fq->flags |= QMAN_FQ_NOT_EMPTY;
			if (e[QM_MR_FQRN_FQS] & QM_MCR_FQS_ORLPRESENT)
				fq->flags |= QMAN_FQ_ORL;
			else
				qm_retire_list_del(p, fq);
			fq->state = qman_fq_state_retired;
		} else {
			fq->flags &= ~QMAN_FQ_ORL;
			qm_retire_list_del(p, fq);
		}
		fq_unlock(fq);
		// The callback runs after the unlock, so it may call functions that take the queue's lock
		// themselves.
		if (fq->fqs != nullptr)
			fq->fqs(p, fq, &msg);
		return;
	}
	case QM_MR_VERB_FQPN: {
		uint32_t tag;
		memcpy(&tag, e + QM_MR_TAG, 4);
		qman_fq *fq = qm_fq_lookup(tag);
		if (fq == nullptr) {
			qm_drop_entry("park notification with an unknown context", tag);
			return;
		}
		fq_lock(fq);
		fq->state = qman_fq_state_parked;
		fq_unlock(fq);
		if (fq->fqs != nullptr)
			fq->fqs(p, fq, &msg);
		return;
	}
	default:
		QBMAN_CRIT("Invalid MR verb 0x%02x\n", verb);
		return;
	}
}

void congestion_change(qman_portal *p)
{
	ovx_spinlock_lock(&p->cgr_lock);
	// The event is acknowledged before the state is read. A change that arrives after the query
	// then raises the bit again instead of being wiped unseen.
	out(p, QM_REG_ISR, QM_PIRQ_CSCI);
	qm_mcr_querycongestion c;
	if (qm_query_congestion(p, &c) == 0) {
		qman_cgrs changed;
		for (unsigned i = 0; i < 8; i++) {
			// Groups that are not watched are masked to 0 in both the new and the stored state, so
			// they can't show up as changed.
			const uint32_t now = c.state[i] & p->cgrs[0].state[i];
			changed.state[i] = now ^ p->cgrs[1].state[i];
			p->cgrs[1].state[i] = now;
		}
		for (qman_cgr *g = p->cgr_head; g != nullptr; g = g->next) {
			// Group 0 is the top bit of word 0. For cgrid 37 this gives w = 1 and b = 31 - 5 = 26.
			const uint32_t w = g->cgrid / 32, b = 31 - g->cgrid % 32;
			// Callbacks run with cgr_lock held, so they must not call anything that takes it, and
			// the list must stay unchanged while it is walked.
			if (g->cb != nullptr && ((changed.state[w] >> b) & 1))
				g->cb(p, g, (p->cgrs[1].state[w] >> b) & 1);
		}
	}
	ovx_spinlock_unlock(&p->cgr_lock);
}

// Serves the slow events named in is and returns those the caller has to acknowledge in the status
// register. Both portal_isr and qman_poll come through here, each passing just the sources it is
// responsible for.
uint32_t slow_poll(qman_portal *p, uint32_t is)
{
	if (is & QM_PIRQ_CSCI)
		congestion_change(p);
	if (is & QM_PIRQ_EQRI) {
		const uint8_t ci = static_cast<uint8_t>(get_be32(p->addr_cena + QM_CL_EQCR_CI_CENA) & QM_EQCR_PI_MASK);
		// The masked difference is the number of entries the hardware has consumed since the last
		// look, and it stays right when the index wraps. Those slots go back to the enqueue path.
		p->eqcr.available = static_cast<uint8_t>(p->eqcr.available + ((ci - p->eqcr.ci) & QM_EQCR_PI_MASK));
		p->eqcr.ci = ci;
		p->eqcr.ithresh = 0;
		out(p, QM_REG_EQCR_ITR, 0);
	}
	if (is & QM_PIRQ_MRI) {
		mr_pvb_update(p);
		unsigned n = 0;
		while (p->mr.fill != 0) {
			mr_message(p, p->mr.cursor);
			mr_next(p);
			n++;
		}
		// The consumer index is written once, after the whole batch, so the hardware can't reuse a
		// slot whose handler is still to run.
		p->mr.ci = static_cast<uint8_t>((p->mr.ci + n) & QM_MR_PI_MASK);
		out(p, QM_REG_MR_CI_CINH, p->mr.ci);
	}
	return is & QM_PIRQ_HANDLED_SLOW;
}

// The handler init_irq registers, with the portal as its argument. It looks only at sources
// enabled in irq_sources, which leaves the rest to qman_poll, and takes at most 8 dequeue entries
// per run.
int portal_isr(int irq, void *arg)
{
	(void)irq;
	auto *p = static_cast<qman_portal *>(arg);
	uint32_t is = in(p, QM_REG_ISR) & p->irq_sources;
	if (is & QM_PIRQ_DQRI)
		qm_poll_dqrr(p, 8);
	const uint32_t handled = slow_poll(p, is & QM_PIRQ_SLOW);
	out(p, QM_REG_ISR, (p->irq_sources & QM_PIRQ_CLEAR_KEEP) | 0xFFFF | handled);
	return 0;
}

/* The MR's immediate-retirement leftovers at creation; false on any other
 * entry. */
bool drain_mr_fqrni(qman_portal *p)
{
	while (p->mr.fill != 0) {
		const uint8_t verb = p->mr.cursor[0];
		if ((verb & QM_MR_VERB_TYPE_MASK) != QM_MR_VERB_FQRNI) {
			QBMAN_ERR("Found verb 0x%x in MR\n", verb);
			return false;
		}
		mr_next(p);
		// Each entry is handed back as soon as it is skipped. On a foreign entry the index stays
		// on that entry, and creation of the portal fails.
		p->mr.ci = (p->mr.ci + 1) & QM_MR_PI_MASK;
		out(p, QM_REG_MR_CI_CINH, p->mr.ci);
	}
	ovx_delay_us(mr_settle_us);
	return true;
}

// Reports an enqueue ring that is not at rest: entries written but not committed, completions not
// yet noticed, or entries still outstanding. It only prints; teardown goes on regardless.
void eqcr_teardown_checks(qman_portal *p)
{
	const unsigned cursor_idx = static_cast<unsigned>(p->eqcr.cursor - p->eqcr.ring) >> 6;
	if ((in(p, QM_REG_EQCR_PI_CINH) & QM_EQCR_PI_MASK) != cursor_idx)
		QBMAN_CRIT("losing uncommitted EQCR entries\n");
	if ((in(p, QM_REG_EQCR_CI_CINH) & QM_EQCR_PI_MASK) != p->eqcr.ci)
		QBMAN_CRIT("missing existing EQCR completions\n");
	if (p->eqcr.ci != cursor_idx)
		QBMAN_CRIT("EQCR destroyed unquiesced\n");
}

} // namespace

/* ---- Portal records ---- */

namespace {

/* The enqueue ring from the portal's indexes, with its stashing as the
 * revision and the SoC family give it. */
void init_eqcr(qman_portal *p)
{
	// Cache stashing of the consumer index is on from revision 3.0 upwards, and the SoC family
	// check overrides whatever the revision gave.
	int est = qman_ip_rev >= 0x0300 ? 1 : 0;
	if (zeda_svr_family == QMAN_SVR_FAMILY_STASH3)
		est = 3;
	p->use_eqcr_ci_stashing = est;
	p->eqcr.ring = p->addr_cena + QM_CL_EQCR;
	p->eqcr.ci = static_cast<uint8_t>(in(p, QM_REG_EQCR_CI_CINH) & QM_EQCR_PI_MASK);
	// The index was just taken from the register, so a cached copy of its memory line may be out
	// of date and is thrown out before anyone reads it.
	ovx_cache_line_clean_inval(p->addr_cena + QM_CL_EQCR_CI_CENA);
	const uint32_t eq_pi = in(p, QM_REG_EQCR_PI_CINH);
	const uint8_t pi = static_cast<uint8_t>(eq_pi & QM_EQCR_PI_MASK);
	// One slot stays unused so that a full ring differs from an empty one. Equal indexes give
	// QM_EQCR_SIZE - 1, the value rings_clean demands; if pi is two ahead of ci, two fewer are
	// available.
	p->eqcr.available = static_cast<uint8_t>(QM_EQCR_SIZE - 1 - ((pi - p->eqcr.ci) & QM_EQCR_PI_MASK));
	p->eqcr.vbit = (eq_pi & QM_EQCR_PI_VB) ? QM_VERB_VBIT : 0;
	p->eqcr.cursor = p->eqcr.ring + 64 * pi;
	p->eqcr.ithresh = static_cast<uint8_t>(in(p, QM_REG_EQCR_ITR));
	{
		const uint32_t cfg = in(p, QM_REG_CFG);
		const uint32_t keep = ~(0xFU << QM_CFG_EST_SHIFT | 3U << QM_CFG_EP_SHIFT | 3U << QM_CFG_EPM_SHIFT);
		out(p, QM_REG_CFG, (cfg & keep) | static_cast<uint32_t>(est) << QM_CFG_EST_SHIFT | 1U << QM_CFG_EP_SHIFT |
					   static_cast<uint32_t>(QM_CFG_EPM_VALID_BIT) << QM_CFG_EPM_SHIFT);
	}
	// All three dequeue commands are cleared before init_dqrr samples the ring's indexes. Static
	// dequeues start again only at the end of qman_create_affine_portal.
	out(p, QM_REG_DQRR_SDQCR, 0);
	out(p, QM_REG_DQRR_VDQCR, 0);
	out(p, QM_REG_DQRR_PDQCR, 0);
}

/* The dequeue ring from the portal's indexes, its entries out of the cache. */
void init_dqrr(qman_portal *p)
{
	p->dqrr.ring = p->addr_cena + QM_CL_DQRR;
	const uint32_t dq_pi = in(p, QM_REG_DQRR_PI_CINH);
	p->dqrr.pi = static_cast<uint8_t>(dq_pi & QM_DQRR_PI_MASK);
	p->dqrr.ci = static_cast<uint8_t>(in(p, QM_REG_DQRR_CI_CINH) & QM_DQRR_PI_MASK);
	// The difference is taken modulo the 16 entries: pi = 2 and ci = 14 give a fill of 4.
	p->dqrr.fill = (p->dqrr.pi - p->dqrr.ci) & QM_DQRR_PI_MASK;
	p->dqrr.cursor = p->dqrr.ring + 64 * p->dqrr.ci;
	p->dqrr.vbit = (dq_pi & QM_DQRR_PI_VB) ? QM_VERB_VBIT : 0;
	p->dqrr.ithresh = static_cast<uint8_t>(in(p, QM_REG_DQRR_ITR));
	// Lines cached by an earlier user of this memory could otherwise be taken for fresh entries by
	// code that goes by the valid bit.
	for (unsigned i = 0; i < QM_DQRR_SIZE; i++)
		ovx_cache_line_clean_inval(p->dqrr.ring + 64 * i);
	{
		const uint32_t cfg = in(p, QM_REG_CFG);
		const uint32_t keep = ~(0xFU << QM_CFG_DQRR_MF_SHIFT | 1U << QM_CFG_DP_SHIFT | 3U << QM_CFG_DCM_SHIFT |
					QM_CFG_LOW_MASK);
		// The fill limit set here is the one qman_start_dequeues restores after a stop.
		out(p, QM_REG_CFG, (cfg & keep) | static_cast<uint32_t>(QM_DQRR_MAXFILL) << QM_CFG_DQRR_MF_SHIFT |
					   static_cast<uint32_t>(QM_CFG_DCM_DISCRETE) << QM_CFG_DCM_SHIFT | QM_CFG_LOW);
	}
}

/* The message ring and the management command's result slot. */
void init_mr_mc(qman_portal *p)
{
	p->mr.ring = p->addr_cena + QM_CL_MR;
	const uint32_t mr_pi = in(p, QM_REG_MR_PI_CINH);
	p->mr.pi = static_cast<uint8_t>(mr_pi & QM_MR_PI_MASK);
	p->mr.ci = static_cast<uint8_t>(in(p, QM_REG_MR_CI_CINH) & QM_MR_PI_MASK);
	p->mr.fill = (p->mr.pi - p->mr.ci) & QM_MR_PI_MASK;
	p->mr.cursor = p->mr.ring + 64 * p->mr.ci;
	p->mr.vbit = (mr_pi & QM_MR_PI_VB) ? QM_VERB_VBIT : 0;
	p->mr.ithresh = static_cast<uint8_t>(in(p, QM_REG_MR_ITR));
	out(p, QM_REG_CFG, in(p, QM_REG_CFG) & ~static_cast<uint32_t>(QM_CFG_MR_MASK));

	/* Management commands */
	p->mc.cr = p->addr_cena + QM_CL_CR;
	p->mc.rr = p->addr_cena + QM_CL_RR0;
	// The verb a previous user left in the command slot decides the starting polarity. The next
	// command must carry the opposite valid bit, or it would look like the old one.
	if (cena_verb(p->mc.cr) & QM_VERB_VBIT) {
		p->mc.rridx = 0;
		p->mc.vbit = 0;
	} else {
		p->mc.rridx = 1;
		p->mc.vbit = QM_VERB_VBIT;
	}
	out(p, QM_REG_DQRR_ITR, 0);
	out(p, QM_REG_MR_ITR, 0);
	out(p, QM_REG_ITPR, 0);
}

/* The congestion groups and the portal's interrupt: false when either
 * cannot be had. */
bool init_irq(qman_portal *p, const struct qm_portal_config *c, const struct qman_cgrs *cgrs)
{
	// Two sets from one allocation: [0] is the mask of watched groups, [1] the last known state.
	// The second starts zeroed, so a group already congested at the first query counts as a change
	// and its callback is told so.
	p->cgrs = static_cast<qman_cgrs *>(calloc(2, sizeof(qman_cgrs)));
	if (p->cgrs == nullptr)
		return false;
	if (cgrs != nullptr)
		p->cgrs[0] = *cgrs;
	else
		memset(&p->cgrs[0], 0xFF, sizeof(p->cgrs[0]));
	ovx_spinlock_init(&p->cgr_lock);
	p->sdqcr = QM_SDQCR_DEFAULT;
	// Interrupts are disabled, masked and cleared before the handler is registered, so nothing
	// left pending can reach a half-built portal.
	out(p, QM_REG_ISDR, 0xFFFFFFFF);
	out(p, QM_REG_IER, 0);
	out(p, QM_REG_ISR, 0xFFFFFFFF);
	snprintf(p->irqname, sizeof(p->irqname), "QMan portal %d", c->cpu);
	if (qbman_request_irq(c->irq, portal_isr, 0, p->irqname, p) != 0) {
		QBMAN_ERR("request_irq() failed\n");
		return false;
	}
	return true;
}

/* Whatever a previous user left in the rings: the enqueue ring must be
 * empty, the dequeue ring is consumed, the retirement messages drained. */
bool rings_clean(qman_portal *p)
{
	out(p, QM_REG_ISDR, ~static_cast<uint32_t>(QM_PIRQ_EQCI));
	// Outstanding enqueues can't be taken back, so this case refuses the portal, while leftover
	// dequeue entries are simply consumed below.
	if (p->eqcr.available != QM_EQCR_SIZE - 1) {
		QBMAN_ERR("Qman EQCR unclean\n");
		return false;
	}
	out(p, QM_REG_ISDR, ~static_cast<uint32_t>(QM_PIRQ_EQCI | QM_PIRQ_DQRI | QM_PIRQ_MRI));
	if (p->dqrr.fill != 0) {
		QBMAN_ERR("Qman DQRR unclean\n");
		reg_out(p->addr_cinh, QM_REG_DQRR_DCAP, QM_DCAP_ALL);
		// The consumer index has moved through the acknowledgement just written, so cursor and
		// fill are worked out again from the register.
		p->dqrr.ci = static_cast<uint8_t>(in(p, QM_REG_DQRR_CI_CINH) & QM_DQRR_PI_MASK);
		p->dqrr.cursor = p->dqrr.ring + 64 * p->dqrr.ci;
		p->dqrr.fill = (p->dqrr.pi - p->dqrr.ci) & QM_DQRR_PI_MASK;
	}
	return p->mr.fill == 0 || drain_mr_fqrni(p) || drain_mr_fqrni(p);
}

} // namespace

// Builds a portal record on mapped registers, in a claimed slot of global_portals when shared is
// set and otherwise in the calling thread's own record. It returns null on failure with the
// interrupt, the memory and the slot given back; the mapping and c->irq stay with the caller.
struct qman_portal *qman_create_affine_portal(const struct qm_portal_config *c, const struct qman_cgrs *cgrs,
					     int shared)
{
	qman_portal *p = nullptr;
	int slot = -1;
	if (shared) {
		for (int i = 0; i < QMAN_SHARED_PORTALS; i++) {
			uint16_t expect = 0;
			if (__atomic_compare_exchange_n(&global_portals_used[i], &expect, 1, false, __ATOMIC_ACQ_REL,
							__ATOMIC_RELAXED)) {
				slot = i;
				break;
			}
		}
		if (slot < 0) {
			QBMAN_ERR("No portal available (%x)\n", QMAN_SHARED_PORTALS);
			return nullptr;
		}
		p = &global_portals[slot];
	} else {
		p = &qm_thread_portal;
	}
	// The whole record is wiped, so a thread must destroy its portal before creating another.
	memset(p, 0, sizeof(*p));
	p->shared = shared != 0;
	p->addr_cena = static_cast<uint8_t *>(c->addr_cena);
	p->addr_cinh = static_cast<uint8_t *>(c->addr_cinh);

	init_eqcr(p);
	init_dqrr(p);
	init_mr_mc(p);
	const bool irq_registered = init_irq(p, c, cgrs);
	const bool ok = irq_registered && rings_clean(p);
	if (!ok) {
		// The interrupt comes from c because p->config is filled in only after success. It is
		// freed only if init_irq got as far as registering it.
		if (irq_registered)
			qbman_free_irq(c->irq, p);
		free(p->cgrs);
		p->cgrs = nullptr;
		eqcr_teardown_checks(p);
		if (slot >= 0)
			__atomic_store_n(&global_portals_used[slot], 0, __ATOMIC_RELEASE);
		return nullptr;
	}
	p->config = *c;
	// Delivery is opened last, once the rings are known to be usable, and the SDQCR write then
	// lets frames start to arrive.
	out(p, QM_REG_ISDR, 0);
	out(p, QM_REG_IIR, 0);
	out(p, QM_REG_DQRR_SDQCR, p->sdqcr);
	ovx_spinlock_lock(&affine_lock);
	if (c->cpu >= 0 && static_cast<unsigned>(c->cpu) < affine_cpus)
		affine_mask[c->cpu / 64] |= 1ULL << (c->cpu % 64);
	if (c->cpu >= 0 && static_cast<unsigned>(c->cpu) < affine_channel_cpus)
		affine_channels[c->cpu] = c->channel;
	ovx_spinlock_unlock(&affine_lock);
	return p;
}

// Takes the portal down, the calling thread's own when qp is null, and returns its configuration
// so that the caller can unmap the registers and close the interrupt. The registers must still be
// mapped here.
const struct qm_portal_config *qman_destroy_affine_portal(struct qman_portal *qp)
{
	qman_portal *p = qp != nullptr ? qp : &qm_thread_portal;
	// Dequeuing stops first, so no new entries arrive during the rest of the teardown.
	out(p, QM_REG_DQRR_SDQCR, 0);
	// The first pass may read a cached copy of the consumer index and then drops that line; the
	// second reads it afresh. The checks below then work with the current index.
	for (int i = 0; i < 2; i++) {
		const uint8_t ci = static_cast<uint8_t>(get_be32(p->addr_cena + QM_CL_EQCR_CI_CENA) & QM_EQCR_PI_MASK);
		ovx_cache_line_clean_inval(p->addr_cena + QM_CL_EQCR_CI_CENA);
		p->eqcr.available = static_cast<uint8_t>(p->eqcr.available + ((ci - p->eqcr.ci) & QM_EQCR_PI_MASK));
		p->eqcr.ci = ci;
	}
	qbman_free_irq(p->config.irq, p);
	free(p->cgrs);
	p->cgrs = nullptr;
	const unsigned mr_cursor = static_cast<unsigned>(p->mr.cursor - p->mr.ring) >> 6;
	if ((in(p, QM_REG_MR_CI_CINH) & QM_MR_PI_MASK) != mr_cursor)
		QBMAN_CRIT("Ignoring completed MR entries\n");
	cfg_field(p, QM_CFG_EST_SHIFT, 0xF, 1);
	cfg_field(p, QM_CFG_EST_SHIFT, 0xF, 0);
	eqcr_teardown_checks(p);
	// The result points at this per-thread copy, so it holds only until the same thread destroys
	// another portal.
	static thread_local qm_portal_config last;
	last = p->config;
	const int cpu = p->config.cpu;
	memset(&p->config, 0, sizeof(p->config));
	ovx_spinlock_lock(&affine_lock);
	if (cpu >= 0 && static_cast<unsigned>(cpu) < affine_cpus)
		affine_mask[cpu / 64] &= ~(1ULL << (cpu % 64));
	ovx_spinlock_unlock(&affine_lock);
	// The slot is released after everything else, because another thread may claim and wipe the
	// record at once.
	if (p->shared)
		__atomic_store_n(&global_portals_used[p - global_portals], 0, __ATOMIC_RELEASE);
	return &last;
}

/* ---- Per-thread and shared portals ---- */

namespace {


// Asks the kernel driver for whichever queue-manager portal is free and copies its addresses and
// numbers into cfg. It leaves cfg->irq alone, so the caller must set that before creating the
// portal.
int map_portal(zeda_ioctl_portal_map *map, qm_portal_config *cfg, int cpu)
{
	memset(map, 0, sizeof(*map));
	map->type = zeda_portal_qman;
	map->index = ZEDA_PORTAL_ANY;
	const int r = process_portal_map(map);
	if (r != 0) {
		fprintf(stderr, "process_portal_map(): %s\n", strerror(-r));
		return r;
	}
	cfg->cpu = cpu;
	cfg->addr_cena = map->addr.cena;
	cfg->addr_cinh = map->addr.cinh;
	cfg->index = map->index;
	cfg->channel = map->channel;
	cfg->pools = map->pools;
	return 0;
}

void bind_irq(int irq, void *cinh)
{
	zeda_ioctl_irq_map m{};
	m.type = zeda_portal_qman;
	m.portal_cinh = cinh;
	(void)process_portal_irq_map(irq, &m);
}

} // namespace

// Maps a portal, opens its interrupt file, builds the record and finally ties the interrupt to the
// registers. Each failure undoes the earlier steps and returns a negative error code.
int qman_thread_init(void)
{
	const int cpu = thread_cpu();
	if (cpu < 0)
		return cpu;
	qm_portal_config *cfg = &thread_config;
	memset(cfg, 0, sizeof(*cfg));
	int r = map_portal(&thread_map, cfg, cpu);
	if (r != 0)
		return r;
	const int irq = ovx_devfile_open("/dev/kyr-uszeda-irq", O_RDONLY | O_CLOEXEC);
	if (irq < 0) {
		QBMAN_ERR("QMan irq init failed\n");
		process_portal_unmap(&thread_map.addr);
		return -EBUSY;
	}
	cfg->irq = irq;
	thread_irq = irq;
	qman_cgrs all;
	memset(&all, 0xFF, sizeof(all));
	if (qman_create_affine_portal(cfg, &all, 0) == nullptr) {
		QBMAN_ERR("Qman portal initialisation failed (%d)\n", cpu);
		ovx_devfile_close(irq);
		thread_irq = -1;
		process_portal_unmap(&thread_map.addr);
		return -EBUSY;
	}
	bind_irq(irq, cfg->addr_cinh);
	return 0;
}

// The order matters: the portal is torn down through its registers, so they are unmapped last. The
// unmap result is what the caller gets.
int qman_thread_finish(void)
{
	if (thread_irq >= 0)
		process_portal_irq_unmap(thread_irq);
	thread_irq = -1;
	qman_destroy_affine_portal(nullptr);
	const int r = process_portal_unmap(&thread_map.addr);
	if (r != 0)
		fprintf(stderr, "process_portal_unmap(): %s\n", strerror(-r));
	return r;
}

int qman_thread_fd(void)
{
	return thread_irq;
}

void qman_thread_irq(void)
{
	// Runs the handler first and lifts the interrupt inhibit afterwards, so the portal can't
	// signal again while its events are still being served.
	qbman_invoke_irq(thread_irq);
	out(&qm_thread_portal, QM_REG_IIR, 0);
}

// Like qman_thread_init, but for a slot of global_portals instead of the thread's own record. The
// map record can live on the stack because the portal's configuration keeps both addresses for
// kyr_qman_portal_destroy.
struct qman_portal *kyr_qman_portal_create(void)
{
	const int cpu = thread_cpu();
	if (cpu < 0)
		return nullptr;
	auto *cfg = static_cast<qm_portal_config *>(calloc(1, sizeof(qm_portal_config)));
	if (cfg == nullptr) {
		fprintf(stderr, "q_pcfg kzalloc failed\n");
		return nullptr;
	}
	zeda_ioctl_portal_map map;
	if (map_portal(&map, cfg, cpu) != 0) {
		free(cfg);
		return nullptr;
	}
	const int irq = ovx_devfile_open("/dev/kyr-uszeda-irq", O_RDONLY | O_CLOEXEC);
	if (irq < 0) {
		QBMAN_ERR("QMan irq init failed\n");
		process_portal_unmap(&map.addr);
		free(cfg);
		return nullptr;
	}
	cfg->irq = irq;
	qman_cgrs all;
	memset(&all, 0xFF, sizeof(all));
	qman_portal *p = qman_create_affine_portal(cfg, &all, 1);
	if (p == nullptr) {
		QBMAN_ERR("Qman portal initialisation failed (%d)\n", cpu);
		ovx_devfile_close(irq);
		process_portal_unmap(&map.addr);
		free(cfg);
		return nullptr;
	}
	/* The record keeps a copy; the heap one is its configuration. */
	free(cfg);
	bind_irq(irq, p->config.addr_cinh);
	return p;
}

int kyr_qman_portal_destroy(struct qman_portal *qp)
{
	// Copied at once, since the returned pointer refers to storage the next destroy on this thread
	// overwrites. Pass a portal from kyr_qman_portal_create; null would tear down the thread's own
	// one.
	const qm_portal_config cfg = *qman_destroy_affine_portal(qp);
	ovx_devfile_close(cfg.irq);
	// The initialiser goes by position, so it depends on the cache-inhibited address being the
	// first field of zeda_portal_map.
	zeda_portal_map m{cfg.addr_cinh, cfg.addr_cena};
	const int r = process_portal_unmap(&m);
	if (r != 0)
		QBMAN_ERR("process_portal_unmap() (%d)\n", r);
	return r;
}

uint32_t qman_get_portal_index(void)
{
	return qm_thread_portal.config.index;
}

uint16_t qman_affine_channel(int cpu)
{
	// A negative CPU number stands for the CPU of the calling thread's portal. The result is 0 for
	// CPUs from 64 up, and also for one that never had a portal.
	if (cpu < 0)
		cpu = qm_thread_portal.config.cpu;
	if (static_cast<unsigned>(cpu) >= affine_channel_cpus)
		return 0;
	ovx_spinlock_lock(&affine_lock);
	const uint16_t ch = affine_channels[cpu];
	ovx_spinlock_unlock(&affine_lock);
	return ch;
}

struct qman_portal *qman_get_affine_portal(void)
{
	return &qm_thread_portal;
}

/* ---- Interrupt sources and polling ---- */

void qman_irqsource_add(uint32_t bits)
{
	qman_portal *p = &qm_thread_portal;
	bits &= QM_PIRQ_VISIBLE;
	// Old status bits are cleared before the sources are enabled, otherwise an event from before
	// the call would interrupt straight away.
	out(p, QM_REG_ISR, bits);
	p->irq_sources |= bits;
	out(p, QM_REG_IER, p->irq_sources);
}

void qman_irqsource_remove(uint32_t bits)
{
	qman_portal *p = &qm_thread_portal;
	p->irq_sources &= ~(bits & QM_PIRQ_VISIBLE);
	out(p, QM_REG_IER, p->irq_sources);
	// Acknowledges everything no longer enabled, after the enable register has been narrowed.
	out(p, QM_REG_ISR, ~p->irq_sources);
}

void qman_clear_irq(void)
{
	qman_portal *p = &qm_thread_portal;
	out(p, QM_REG_ISR, (p->irq_sources & QM_PIRQ_CLEAR_KEEP) | 0xFFFF);
}

// Polls by hand whatever is not interrupt-driven on this thread's portal. The result counts
// dequeue entries only, not slow events.
int qman_poll(void)
{
	qman_portal *p = &qm_thread_portal;
	int n = 0;
	if ((p->irq_sources & QM_PIRQ_SLOW) != QM_PIRQ_SLOW) {
		if (p->slowpoll == 0) {
			const uint32_t is = in(p, QM_REG_ISR) & ~p->irq_sources & QM_PIRQ_SLOW;
			const uint32_t done = slow_poll(p, is);
			if (done != 0)
				out(p, QM_REG_ISR, done);
			// Slow events are looked at rarely when idle and more often after work. With 10
			// stored, the next ten calls only count down and the eleventh reads the status
			// register.
			p->slowpoll = done != 0 ? 10 : 1000;
		} else {
			p->slowpoll--;
		}
	}
	if (!(p->irq_sources & QM_PIRQ_DQRI))
		n = static_cast<int>(qm_poll_dqrr(p, 8));
	return n;
}

void qman_stop_dequeues(void)
{
	qman_portal *p = &qm_thread_portal;
	// Stops nest: only the first sets the fill limit to 0, and after two stops it takes two starts
	// to bring dequeues back.
	if (p->dqrr_disable_ref++ == 0)
		cfg_field(p, QM_CFG_DQRR_MF_SHIFT, 0xF, 0);
}

void qman_start_dequeues(void)
{
	qman_portal *p = &qm_thread_portal;
	// A start without a matching stop is ignored, so the count can't go negative.
	if (p->dqrr_disable_ref > 0 && --p->dqrr_disable_ref == 0)
		cfg_field(p, QM_CFG_DQRR_MF_SHIFT, 0xF, QM_DQRR_MAXFILL);
}

/* ---- Global initialisation ---- */

namespace {

struct rev_name {
	const char *compat;
	uint16_t rev;
};

// Patch levels collapse into one value, so 3.1.0 to 3.1.3 all give 0x0301. Keep the rows in
// ascending order, because the scan in qman_global_init lets the last match win.
const rev_name qman_revs[] = {
	{"kyr,qman-portal-1.1", 0x0101},   {"kyr,qman-portal-1.1.0", 0x0101}, {"kyr,qman-portal-1.2", 0x0102},
	{"kyr,qman-portal-1.2.0", 0x0102}, {"kyr,qman-portal-2.0", 0x0200},   {"kyr,qman-portal-2.0.0", 0x0200},
	{"kyr,qman-portal-3.0.0", 0x0300}, {"kyr,qman-portal-3.0.1", 0x0300}, {"kyr,qman-portal-3.1.0", 0x0301},
	{"kyr,qman-portal-3.1.1", 0x0301}, {"kyr,qman-portal-3.1.2", 0x0301}, {"kyr,qman-portal-3.1.3", 0x0301},
	{"kyr,qman-portal-3.2.0", 0x0302}, {"kyr,qman-portal-3.2.1", 0x0302},
};

} // namespace

int qman_global_init(void)
{
	const of_node *dt = of_find_compatible_node(nullptr, nullptr, "kyr,qman-portal");
	if (dt == nullptr) {
		QBMAN_ERR("No qman portals available for any CPU\n");
		return -ENODEV;
	}
	if (of_device_is_compatible(dt, "kyr,qman-portal-1.0") || of_device_is_compatible(dt, "kyr,qman-portal-1.0.0")) {
		QBMAN_ERR("QMan rev1.0 on QV5500 rev1 is not supported!\n");
	} else {
		// The fallback for a portal node that matches no row. A node listing both 1.1 and 3.2.1
		// ends at 0x0302.
		qman_ip_rev = 0x0101;
		for (const rev_name &r : qman_revs)
			if (of_device_is_compatible(dt, r.compat))
				qman_ip_rev = r.rev;
	}
	if (qman_ip_rev == 0) {
		QBMAN_ERR("Unknown qman portal version\n");
		return -ENODEV;
	}
	// The mask keeps the major number only, so 0x0302 compares as 0x0300. From major 3 on, the
	// channel numbers are replaced by the set below.
	if ((qman_ip_rev & 0xFF00) >= 0x0300) {
		qm_channel_pool1 = 0x401;
		qm_channel_caam = 0x840;
		qm_channel_pme = 0x860;
	}
	dt = of_find_compatible_node(nullptr, nullptr, "kyr,pool-channel-range");
	if (dt == nullptr) {
		QBMAN_ERR("No qman pool channel range available\n");
		return -ENODEV;
	}
	size_t len = 0;
	// Only the presence of the property is checked here; neither its value nor its length is used.
	if (of_get_property(dt, "kyr,pool-channel-range", &len) == nullptr) {
		QBMAN_ERR("Can not get pool-channel-range property\n");
		return -EINVAL;
	}
	dt = of_find_compatible_node(nullptr, nullptr, "kyr,qman");
	if (dt == nullptr) {
		QBMAN_ERR("No qman device node available\n");
		return -ENODEV;
	}
	uint64_t size = 0, pa = 0;
	uint32_t cell0 = 0;
	const int fd = open_ccsr(dt,
				 {"of_get_address cannot return qman address\n", "of_translate_address failed\n",
				  "Can not open /dev/mem for qman ccsr map\n"},
				 &pa, &size, &cell0);
	if (fd < 0)
		return fd;
	void *m = ovx_devfile_mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(pa));
	// The mapping outlives its descriptor, so the file can be closed before the result is even
	// checked.
	ovx_devfile_close(fd);
	if (m == MAP_FAILED) {
		QBMAN_ERR("Can not map qman ccsr base\n");
		return -EINVAL;
	}
	qman_ccsr_map = m;
	if (of_get_property(dt, "clock-frequency", &len) == nullptr)
		QBMAN_WARN("Can't find Qman clock frequency\n");
	return qman_setup_fq_lookup_table(QMAN_FQ_TABLE_SIZE);
}
