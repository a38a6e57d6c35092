/* The software portal model. */
#include "zeda2_portal_model.h"

#include <string.h>
#include <time.h>
#include <unistd.h>

#include "ovx_io.h"
#include "qm_gen2.h"
#include "zeda2_qbman_model_regs.h"

namespace ovx::zeda2_model {

using model::RegKind;
using model::RegSpec;

namespace {

using lock_t = std::lock_guard<std::recursive_mutex>;

// The acquire load pairs with the driver's store of the valid bit: once the bit shows, the rest of
// the entry written before it can be read too.
uint8_t ld8(const uint8_t *p)
{
	return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

void put32(uint8_t *p, uint32_t v)
{
	memcpy(p, &v, 4);
}

void put64(uint8_t *p, uint64_t v)
{
	memcpy(p, &v, 8);
}

// Monotonic time, so a change of the wall clock cannot shorten or stretch the interrupt timeout. 2
// s and 5000 ns give 2000005.
uint64_t now_us()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return uint64_t(ts.tv_sec) * 1000000 + uint64_t(ts.tv_nsec) / 1000;
}

/* Position k of a ring of `size` entries whose indexes run over 2 x size:
 * the valid bit the driver writes there on this lap. */
uint8_t lap_vb(uint32_t k, unsigned size)
{
	// With size 8, positions 0 to 7 expect the bit set and 8 to 15 expect it clear; position 16 is
	// 0 again.
	return (k & size) != 0 ? 0 : qb::VB;
}

} // namespace

// The seam pointers are the addresses the driver uses and the ones registered for interception;
// cena_ and cinh_ are the memory the model itself reads and writes. Without separate memory both
// name the same place.
PortalModel::PortalModel(qm::Engine &qm, void *cena, void *cinh, const PortalConfig &cfg, void *cena_mem,
			 void *cinh_mem)
	: qm_(qm), seam_cena_(static_cast<uint8_t *>(cena)), seam_cinh_(static_cast<uint8_t *>(cinh)),
	  cena_(static_cast<uint8_t *>(cena_mem != nullptr ? cena_mem : cena)),
	  cinh_(static_cast<uint8_t *>(cinh_mem != nullptr ? cinh_mem : cinh)), cfg_(cfg), store_(qb::CI_LEN, 0)
{
	regs_ = std::make_unique<model::RegFile>(store_.data(), store_.size());
	dma_ = [](uint64_t iova) { return ovx_io_dma_virt(iova); };
	for (unsigned i = 0; i < 16; i++)
		sdq_channel_[i] = i;
	// The registers are declared before the windows are registered, so the first intercepted
	// access finds its handlers in place.
	declare();
	// Each registration's outcome is kept, because the destructor must unregister only the windows
	// that were really taken.
	routed_cinh_ = ovx_io_model_register(seam_cinh_, qb::CI_LEN, seam_read, seam_write, this) == 0;
	routed_cena_ = ovx_io_model_register_cached(seam_cena_, qb::MB_LEN, nullptr, nullptr, cache_cb, this) == 0;
}

PortalModel::~PortalModel()
{
	if (routed_cinh_)
		ovx_io_model_unregister(seam_cinh_);
	if (routed_cena_)
		ovx_io_model_unregister(seam_cena_);
}

uint64_t PortalModel::seam_read(void *ctx, uint64_t off, unsigned width)
{
	PortalModel *m = static_cast<PortalModel *>(ctx);
	// From here on the portal counts as driven by this process, and poll_other_process() leaves it
	// alone until reset() clears the flag.
	m->local_.store(true, std::memory_order_relaxed);
	return m->regs_->read(off, width);
}

void PortalModel::seam_write(void *ctx, uint64_t off, uint64_t v, unsigned width)
{
	PortalModel *m = static_cast<PortalModel *>(ctx);
	m->local_.store(true, std::memory_order_relaxed);
	m->regs_->write(off, v, width);
}

void PortalModel::cache_cb(void *ctx, uint64_t off, unsigned op)
{
	PortalModel *m = static_cast<PortalModel *>(ctx);
	m->local_.store(true, std::memory_order_relaxed);
	lock_t g(m->regs_->lock());
	// In memory-backed mode the doorbell registers announce work, so cache operations mean nothing
	// there.
	if (m->memback())
		return;
	if (op == OVX_CACHE_OP_CLEAN)
		m->on_clean(uint32_t(off));
	else if (op == OVX_CACHE_OP_CLEAN_INVAL && off >= qb::CE_DQRR && off < qb::CE_RCR)
		m->fill_dqrr(); /* the driver looks at its ring: serve what waits */
}

bool PortalModel::memback() const
{
	// The configuration bit alone is not enough: on a revision before REV_5000 it is ignored and
	// the portal stays in direct mode.
	return (cfg_.qman_version & 0xFFFF0000) >= qb::REV_5000 && (regs_->get(qb::CI_CFG) & qb::CFG_MEMBACK) != 0;
}

bool PortalModel::ring_mode() const
{
	return (regs_->get(qb::CI_CFG) & qb::CFG_EQCR_RING) != 0;
}

uint8_t *PortalModel::dma(uint64_t iova) const
{
	return iova == 0 ? nullptr : static_cast<uint8_t *>(dma_(iova));
}

void PortalModel::declare()
{
	model::RegFile &r = *regs_;
	r.declare(RegSpec{qb::CI_EQCR_PI, qb::VB}, nullptr, [this](model::RegFile &f, uint32_t, uint32_t v, uint32_t) {
		if (!memback())
			return;
		if (v == qb::RT_DOORBELL) { /* set-up: the ring starts again */
			eq_ci_ = eq_pi_seen_ = 0;
			publish_eqcr_ci();
			f.set(qb::CI_EQCR_PI, qb::VB);
			return;
		}
		// The mask drops the valid bit and keeps an index over two laps: for 8 entries it is 15,
		// so 9 stays 9, which is slot 1 on the second lap.
		eqcr_ring_doorbell(v & (2 * eq_size() - 1));
	});
	r.declare(RegSpec{qb::CI_EQCR_CI, 0, RegKind::ro}, [this](model::RegFile &, uint32_t, uint32_t stored) {
		return eq_ci_forced_ >= 0 ? uint32_t(eq_ci_forced_) : stored;
	});
	// Reading this register has a side effect: a read that succeeds hands out an entry, so two
	// reads give two different grants.
	r.declare(RegSpec{qb::CI_EQAR, 0, RegKind::ro}, [this](model::RegFile &, uint32_t, uint32_t) { return eqar_grant(); });
	r.declare(RegSpec{qb::CI_RAR, 0, RegKind::ro}, [this](model::RegFile &, uint32_t, uint32_t) { return rar_grant(); });
	r.declare(RegSpec{qb::CI_CR_RT, 0, RegKind::wo}, nullptr, [this](model::RegFile &, uint32_t, uint32_t v, uint32_t) {
		if (memback() && v == qb::RT_DOORBELL)
			mc_take();
	});
	r.declare(RegSpec{qb::CI_VDQCR_RT, 0, RegKind::wo}, nullptr,
		  [this](model::RegFile &, uint32_t, uint32_t v, uint32_t) {
			  if (memback() && v == qb::RT_DOORBELL)
				  vdq_take();
		  });
	// One handler serves both doorbell banks. Registers are 4 bytes apart and the second bank
	// starts at entry 16, so offset 8 in it rings entry 18.
	auto am = [this](uint32_t base) {
		return [this, base](model::RegFile &, uint32_t off, uint32_t v, uint32_t) {
			if (memback() && v == qb::RT_DOORBELL)
				eqcr_array_take((off - base) / 4 + (base == qb::CI_EQCR_AM_RT2 ? 16 : 0));
		};
	};
	r.declare(RegSpec{qb::CI_EQCR_AM_RT, 0, RegKind::wo, 16}, nullptr, am(qb::CI_EQCR_AM_RT));
	r.declare(RegSpec{qb::CI_EQCR_AM_RT2, 0, RegKind::wo, 16}, nullptr, am(qb::CI_EQCR_AM_RT2));
	r.declare(RegSpec{qb::CI_RCR_AM_RT, 0, RegKind::wo, 8}, nullptr,
		  [this](model::RegFile &, uint32_t off, uint32_t v, uint32_t) {
			  if (memback() && v == qb::RT_DOORBELL)
				  rcr_take((off - qb::CI_RCR_AM_RT) / 4);
		  });
	r.declare(RegSpec{qb::CI_DQPI, 0, RegKind::ro}, [this](model::RegFile &, uint32_t, uint32_t) {
		return dqpi_forced_ >= 0 ? uint32_t(dqpi_forced_) : dq_pi_;
	});
	r.declare(RegSpec{qb::CI_DCAP, 0, RegKind::wo}, nullptr,
		  [this](model::RegFile &, uint32_t, uint32_t v, uint32_t) { consume(v & 0x3F); });
	r.declare(RegSpec{qb::CI_SDQCR}, nullptr, [this](model::RegFile &, uint32_t, uint32_t, uint32_t) { fill_dqrr(); });
	// The doorbell value restarts the release ring, so the next grant is entry 0 with the valid
	// bit set.
	r.declare(RegSpec{qb::CI_RCR_PI}, nullptr, [this](model::RegFile &, uint32_t, uint32_t v, uint32_t) {
		if (memback() && v == qb::RT_DOORBELL)
			rcr_next_ = 0;
	});
	// A disabled portal reads as unconfigured, but the stored value is kept and shows again once
	// it is enabled.
	r.declare(RegSpec{qb::CI_CFG}, [this](model::RegFile &, uint32_t, uint32_t stored) {
		return enabled_ ? stored : 0u;
	});
	r.declare(RegSpec{qb::CI_ISR, 0, RegKind::w1c});
	r.declare(RegSpec{qb::CI_IER});
	r.declare(RegSpec{qb::CI_ISDR});
	r.declare(RegSpec{qb::CI_IIR});
	r.declare(RegSpec{qb::CI_DQRR_ITR});
	r.declare(RegSpec{qb::CI_ITPR});
}

// Returns rings, phases, pulls and register values to their start. The violation counts,
// notification settings, channel map, and the enable and stall switches are left as they are.
void PortalModel::reset()
{
	lock_t g(regs_->lock());
	regs_->reset();
	eq_ci_ = eq_am_next_ = rcr_next_ = dq_pi_ = 0;
	eq_am_pending_.fill(0);
	rcr_pending_.fill(0);
	// The first command and the first ring entry are expected with the bit set. Since the window
	// is zeroed below, untouched memory does not pass for a command.
	mc_vb_ = vdq_vb_ = dq_vb_ = qb::VB;
	raw_pi_seen_ = 0;
	local_.store(false, std::memory_order_relaxed);
	/* The window's memory reads as the registers' reset values to a
	 * process without the seam (the producer valid bit at 0x800). */
	memcpy(cinh_, store_.data(), qb::CI_LEN);
	held_.fill(false);
	// Queues held for entries the driver never consumed are given back to the engine before the
	// record is wiped; otherwise they would stay held by this portal. Zero means no hold.
	for (uint32_t &fq : hold_fq_) {
		if (fq != 0)
			qm_.hold_release(fq, int(cfg_.idx));
		fq = 0;
	}
	pull_ = Pull{};
	dq_pending_irq_ = 0;
	dqpi_forced_ = -1;
	eq_ci_forced_ = -1;
	memset(cena_, 0, qb::MB_LEN);
}

void PortalModel::set_enabled(bool on)
{
	lock_t g(regs_->lock());
	enabled_ = on;
}

void PortalModel::stall_eqcr(bool on)
{
	lock_t g(regs_->lock());
	eq_stalled_ = on;
	if (on)
		return;
	// Entries written during the stall are caught up now. Direct mode finds them by their valid
	// bits, while memory-backed mode replays the last doorbell, whose index was noted even though
	// the stall kept it from being served.
	if (!memback())
		eqcr_ring_drain(false, 0);
	else
		eqcr_ring_doorbell(eq_pi_seen_);
}

void PortalModel::set_irq(std::function<void()> raise)
{
	lock_t g(regs_->lock());
	raise_irq_ = std::move(raise);
}

void PortalModel::map_sdq_channel(unsigned i, uint32_t channel)
{
	lock_t g(regs_->lock());
	sdq_channel_[i & 15] = channel;
	// A channel mapped late may already have frames waiting, so the ring is served at once.
	fill_dqrr();
}

void PortalModel::stall_rcr(bool on)
{
	lock_t g(regs_->lock());
	rcr_stalled_ = on;
}

void PortalModel::force_dqpi(uint32_t v)
{
	lock_t g(regs_->lock());
	// Only what the driver reads changes; the model goes on filling the ring at its own dq_pi_.
	dqpi_forced_ = int(v);
}

void PortalModel::force_eqcr_ci(int v)
{
	lock_t g(regs_->lock());
	// A negative value lifts the override. Publishing at once matters because the driver polls the
	// index in memory and may not ring again while it sees a full ring.
	eq_ci_forced_ = v;
	publish_eqcr_ci();
}

/* The consumer index where the driver reads it, for the access method in use. */
void PortalModel::publish_eqcr_ci()
{
	const uint32_t ci = eq_ci_forced_ >= 0 ? uint32_t(eq_ci_forced_) : eq_ci_;
	const uint32_t off = memback() ? qb::MB_EQCR_CI : qb::CE_EQCR_CI;
	__atomic_store_n(reinterpret_cast<uint32_t *>(cena_ + off), ci, __ATOMIC_RELEASE);
}

PortalViolations PortalModel::violations() const
{
	lock_t g(regs_->lock());
	return viol_;
}

uint64_t PortalModel::interrupts() const
{
	lock_t g(regs_->lock());
	return irqs_;
}

PortalModel::Cdan PortalModel::cdan(uint16_t channel) const
{
	lock_t g(regs_->lock());
	// An unconfigured channel gives a default record; find() is used so that asking does not
	// create an entry.
	auto it = cdan_.find(channel);
	return it == cdan_.end() ? Cdan{} : it->second;
}

std::array<uint8_t, 64> PortalModel::last_command() const
{
	lock_t g(regs_->lock());
	return last_cmd_;
}

void PortalModel::on_clean(uint32_t off)
{
	// The driver may clean any address in a line, so the offset is rounded down before it selects
	// an entry or a command.
	off &= ~(qb::LINE - 1);
	if (off < qb::CE_DQRR) {
		if (ring_mode())
			eqcr_ring_drain(true, off / qb::LINE);
		else
			eqcr_array_take(off / qb::LINE);
	} else if (off >= qb::CE_RCR && off < qb::CE_CMD) {
		rcr_take((off - qb::CE_RCR) / qb::LINE);
	} else if (off == qb::CE_CMD) {
		mc_take();
	} else if (off == qb::CE_VDQ) {
		vdq_take();
	}
}

/* Direct ring mode: every entry from the consumer index on whose valid bit
 * is this lap's. A cleaned line that is the next entry but holds the
 * wrong bit is out of phase. */
void PortalModel::eqcr_ring_drain(bool from_clean, uint32_t cleaned)
{
	const unsigned size = eq_size();
	if (eq_stalled_)
		return;
	bool took_cleaned = false;
	// At most one lap is taken per call. The walk ends at the first entry whose bit is not this
	// lap's: with 8 entries and eq_ci_ 9, slot 1 must have the bit clear.
	for (unsigned n = 0; n < size; n++) {
		const uint32_t slot = eq_ci_ & (size - 1);
		uint8_t *e = cena_ + qb::CE_EQCR + slot * qb::LINE;
		if ((ld8(e) & qb::VB) != lap_vb(eq_ci_, size))
			break;
		took_cleaned |= slot == cleaned;
		eqcr_take(e);
		eq_ci_ = (eq_ci_ + 1) & (2 * size - 1);
	}
	// Lines may be cleaned out of order, so a line ahead of the next entry is no violation; it is
	// taken when the entries before it arrive.
	if (from_clean && !took_cleaned && cleaned == (eq_ci_ & (size - 1)))
		viol_.out_of_phase++;
	publish_eqcr_ci();
}

/* Memory-backed ring mode: the doorbell names the producer index. */
void PortalModel::eqcr_ring_doorbell(uint32_t pi)
{
	const unsigned size = eq_size();
	// Noted before the stall check, so that stall_eqcr() can replay it.
	eq_pi_seen_ = pi;
	regs_->set(qb::CI_EQCR_PI, pi | lap_vb(pi, size));
	if (eq_stalled_)
		return;
	// Takes entries up to but not including pi: with 8 entries, eq_ci_ 6 and pi 9, slots 6, 7 and
	// 0 are taken. A wrong bit stops the walk with eq_ci_ still on that entry, and a later
	// doorbell tries it again.
	while (eq_ci_ != pi) {
		uint8_t *e = cena_ + qb::MB_EQCR + (eq_ci_ & (size - 1)) * qb::LINE;
		if ((ld8(e) & qb::VB) != lap_vb(eq_ci_, size)) {
			viol_.out_of_phase++;
			break;
		}
		eqcr_take(e);
		eq_ci_ = (eq_ci_ + 1) & (2 * size - 1);
	}
	publish_eqcr_ci();
}

uint32_t PortalModel::eqar_grant()
{
	const unsigned size = eq_size();
	const uint32_t idx = eq_am_next_ & (size - 1);
	// The next entry is granted but not yet written, so the ring is full; 0 lacks the grant flag
	// and tells the driver to try again.
	if (eq_am_pending_[idx] != 0)
		return 0;
	const uint8_t vb = lap_vb(eq_am_next_, size);
	// Zero means not granted, so the expected bit is stored plus one; otherwise a grant on a lap
	// whose bit is clear would look like no grant.
	eq_am_pending_[idx] = int16_t(vb + 1);
	eq_am_next_ = (eq_am_next_ + 1) & (2 * size - 1);
	return qb::ALLOC_GRANT | vb | idx;
}

void PortalModel::eqcr_array_take(uint32_t idx)
{
	if (idx >= eq_size() || eq_am_pending_[idx] == 0) {
		viol_.out_of_phase++;
		return;
	}
	uint8_t *e = cena_ + qb::CE_EQCR + idx * qb::LINE;
	// An entry with the wrong bit keeps its grant, so it can still be taken once the right bit is
	// written.
	if ((ld8(e) & qb::VB) != uint8_t(eq_am_pending_[idx] - 1)) {
		viol_.out_of_phase++;
		return;
	}
	eq_am_pending_[idx] = 0;
	eqcr_take(e);
}

void PortalModel::eqcr_take(uint8_t *e)
{
	const uint8_t verb = ld8(e);
	const uint8_t dca = e[qb::EQ_OFF_DCA];
	// The ring entry named here is consumed before the frame is enqueued. That releases any queue
	// hold and may refill the dequeue ring right away.
	if (dca & qb::EQ_DCA_EN)
		consume(dca & qb::EQ_DCA_IDX);
	uint32_t tgt;
	memcpy(&tgt, e + qb::EQ_OFF_TGT, 4);
	uint64_t rsp;
	memcpy(&rsp, e + qb::EQ_OFF_RSP, 8);
	const qm::Frame f = qm::gen2::frame_from_fd(e + qb::EQ_OFF_FD);
	uint8_t rc;
	uint32_t qd_fq = 0;
	// A queuing destination needs the resolver to turn destination, bin and priority into a queue.
	// Without one the entry is counted and ends as an unknown queue; a resolver answer of 0 ends
	// the same way.
	if ((verb & qb::EQ_TARGET_QD) && !qd_resolve_) {
		viol_.unsupported++;
		rc = qm::RC_NO_FQ;
	} else if (verb & qb::EQ_TARGET_QD) {
		uint16_t bin;
		memcpy(&bin, e + qb::EQ_OFF_QD_BIN, 2);
		qd_fq = qd_resolve_(tgt, bin, e[qb::EQ_OFF_QD_PRIO]);
		if (qd_fq == 0) {
			qm_.count_unknown_fq();
			rc = qm::RC_NO_FQ;
		} else if (verb & qb::EQ_ORP) {
			rc = ordered_take(e, verb, qd_fq, f);
			if (rc == ORP_NO_FRAME) {
				if (qd_after_)
					qd_after_(qd_fq); /* what the point let go leaves now */
				return;
			}
		} else {
			rc = qm_.enqueue(qd_fq, f);
		}
	} else if (verb & qb::EQ_ORP) {
		rc = ordered_take(e, verb, tgt, f);
		if (rc == ORP_NO_FRAME)
			return;
	} else {
		rc = qm_.enqueue(tgt, f);
	}
	const uint8_t resp = verb & qb::EQ_RESP_MASK;
	// A response is written when asked for in all cases, or for rejects only when the enqueue
	// failed. With a zero response address r stays null and a rejected frame is discarded below.
	uint8_t *r = (resp == qb::EQ_RESP_ALWAYS || (resp == qb::EQ_RESP_REJECTS && rc != qm::RC_OK)) ? dma(rsp)
												       : nullptr;
	if (r != nullptr) {
		// The descriptor goes back with the response, so a sender whose frame was rejected still
		// has it. The result code is stored last with release order: whoever sees it also sees the
		// rest.
		memcpy(r + qb::RES_OFF_FD, e + qb::EQ_OFF_FD, 32);
		r[qb::EQRESP_OFF_TOKEN] = e[qb::EQ_OFF_TOKEN];
		__atomic_store_n(r + qb::EQRESP_OFF_RC, rc, __ATOMIC_RELEASE);
	} else if (rc != qm::RC_OK) {
		qm_.discard(f);
	}
	// The follow-up hooks run only after an accepted frame. qd_fq is nonzero only when a
	// destination was resolved, and so tells the two hooks apart.
	if (rc == qm::RC_OK && qd_fq != 0 && qd_after_)
		qd_after_(qd_fq);
	else if (rc == qm::RC_OK && qd_fq == 0 && fq_after_)
		fq_after_(tgt);
}

/* An entry with order restoration: its frame goes to `fqid` in sequence
 * order. Without a response mode the entry carries no frame: the number
 * is done (a hole the application fills, or the next expected one). */
uint8_t PortalModel::ordered_take(const uint8_t *e, uint8_t verb, uint32_t fqid, const qm::Frame &f)
{
	// The sequence field carries the number and the flag that more fragments follow, so the number
	// is masked out before use.
	uint16_t seq, orp;
	memcpy(&seq, e + qb::EQ_OFF_SEQ, 2);
	memcpy(&orp, e + qb::EQ_OFF_ORP, 2);
	if ((verb & qb::EQ_RESP_MASK) == 0) {
		qm_.orp_skip(orp, uint16_t(seq & qb::EQ_SEQ_MASK));
		return ORP_NO_FRAME;
	}
	return qm_.enqueue_ordered(fqid, orp, uint16_t(seq & qb::EQ_SEQ_MASK), (seq & qb::EQ_SEQ_NLIS) != 0, f);
}

uint32_t PortalModel::rar_grant()
{
	// Eight entries with an index over 16: rcr_next_ 10 gives entry 2 with the bit clear, and the
	// next index is 11. A stalled ring answers 0 just as a full one does.
	const uint32_t idx = rcr_next_ & 7;
	if (rcr_stalled_ || rcr_pending_[idx] != 0)
		return 0;
	const uint8_t vb = lap_vb(rcr_next_, 8);
	rcr_pending_[idx] = int16_t(vb + 1);
	rcr_next_ = (rcr_next_ + 1) & 15;
	return qb::ALLOC_GRANT | vb | idx;
}

void PortalModel::rcr_take(uint32_t idx)
{
	if (idx >= 8 || rcr_pending_[idx] == 0) {
		viol_.out_of_phase++;
		return;
	}
	uint8_t *e = cena_ + (memback() ? qb::MB_RCR : qb::CE_RCR) + idx * qb::LINE;
	const uint8_t verb = ld8(e);
	// Both the lap's valid bit and the verb must match. On a mismatch the grant stays pending and
	// no buffers are released.
	if ((verb & qb::VB) != uint8_t(rcr_pending_[idx] - 1) || (verb & qb::RCR_VERB_MASK) != qb::RCR_VERB) {
		viol_.out_of_phase++;
		return;
	}
	rcr_pending_[idx] = 0;
	uint16_t bpid;
	memcpy(&bpid, e + 2, 2);
	uint64_t bufs[7];
	const unsigned n = verb & qb::RCR_NUM;
	memcpy(bufs, e + 8, n * 8);
	if (n != 0)
		qm_.release(bpid, bufs, n); /* refusals are the engine's to count */
}

void PortalModel::mc_take()
{
	const bool mb = memback();
	uint8_t *c = cena_ + (mb ? qb::MB_CMD : qb::CE_CMD);
	const uint8_t v = ld8(c);
	const uint8_t vb = v & qb::VB;
	// Successive commands alternate the valid bit, so ringing again for a command already taken is
	// counted and not run twice.
	if (vb != mc_vb_) {
		viol_.out_of_phase++;
		return;
	}
	mc_vb_ ^= qb::VB;
	memcpy(last_cmd_.data(), c, 64);
	uint8_t r[64] = {};
	const uint8_t verb = v & 0x7F;
	uint8_t code = qb::MC_OK;
	uint32_t fqid;
	memcpy(&fqid, c + 4, 4);
	fqid &= 0xFFFFFF;
	switch (verb) {
	case qb::MC_ACQUIRE: {
		uint16_t bpid;
		memcpy(&bpid, c + 2, 2);
		uint64_t bufs[7] = {};
		const int got = qm_.acquire(bpid, bufs, c[4]);
		if (got < 0) {
			// Only -ENOENT means there is no such pool; other refusals by the engine are reported
			// as a bad argument.
			code = got == -ENOENT ? qb::MC_ERR_NO_OBJECT : qb::MC_ERR_ARG;
			break;
		}
		r[4] = uint8_t(got);
		memcpy(r + 8, bufs, size_t(got) * 8);
		break;
	}
	case qb::MC_FQ_QUERY_NP: {
		uint32_t frames, bytes;
		if (!qm_.fq_query(fqid, &frames, &bytes)) {
			qm_.count_unknown_fq();
			code = qb::MC_ERR_NO_OBJECT;
			break;
		}
		put32(r + 24, frames & 0xFFFFFF);
		put32(r + 28, bytes);
		break;
	}
	case qb::MC_CDAN_CFG: {
		uint16_t ch;
		memcpy(&ch, c + 2, 2);
		// The first configuration of a channel creates its record. Bit 0 of byte 4 selects the
		// enable flag and bit 2 the context, so either can change without touching the other.
		Cdan &d = cdan_[ch];
		if (c[4] & 0x1)
			d.enabled = c[5] != 0;
		if (c[4] & 0x4)
			memcpy(&d.ctx, c + 8, 8);
		break;
	}
	// Both verbs only check that the queue exists; its state is not changed here.
	case qb::MC_FQ_SCHEDULE:
	case qb::MC_FQ_FORCE:
		if (!qm_.fq_exists(fqid)) {
			qm_.count_unknown_fq();
			code = qb::MC_ERR_NO_OBJECT;
		}
		break;
	case qb::MC_FQ_XON:
	case qb::MC_FQ_XOFF:
		if (!qm_.fq_xoff(fqid, verb == qb::MC_FQ_XOFF))
			code = qb::MC_ERR_NO_OBJECT;
		break;
	default:
		viol_.unknown_verb++;
		code = qb::MC_ERR_VERB;
		break;
	}
	// Direct mode answers in one of two lines chosen by the command's valid bit. Memory-backed
	// mode has one line, so the bit is put into the verb byte to tell a new answer from the
	// previous one.
	uint8_t *out = cena_ + (mb ? qb::MB_RESP : (vb ? qb::CE_RESP1 : qb::CE_RESP0));
	// The body is copied first and the word with verb and code last, with release order, so a
	// driver polling that word never reads a half-written answer.
	memcpy(out + 4, r + 4, 60);
	r[0] = mb ? uint8_t(verb | vb) : verb;
	r[1] = code;
	uint32_t w0;
	memcpy(&w0, r, 4);
	__atomic_store_n(reinterpret_cast<uint32_t *>(out), w0, __ATOMIC_RELEASE);
}

void PortalModel::write_result(uint8_t *r, const qm::Dequeued *d, uint8_t flags)
{
	// Byte 0 is left to the callers, which fill it in after the body. A null frame leaves zeros
	// apart from the flags.
	memset(r + 2, 0, 62);
	r[qb::RES_OFF_FLAGS] = flags;
	if (d != nullptr) {
		memcpy(r + qb::RES_OFF_SEQNUM, &d->frame.seqnum, 2);
		memcpy(r + qb::RES_OFF_ODPID, &d->frame.odpid, 2);
		put32(r + qb::RES_OFF_FQID, d->fqid);
		put32(r + qb::RES_OFF_BYTES, d->fq_bytes);
		put32(r + qb::RES_OFF_FRAMES, d->fq_frames);
		put64(r + qb::RES_OFF_CTX, d->ctx);
		memcpy(r + qb::RES_OFF_FD, d->frame.fd.data(), 32);
	}
}

void PortalModel::vdq_take()
{
	const bool mb = memback();
	uint8_t *c = cena_ + (mb ? qb::MB_VDQ : qb::CE_VDQ);
	const uint8_t verb = ld8(c);
	if ((verb & qb::VB) != vdq_vb_) {
		viol_.out_of_phase++;
		return;
	}
	// The phase moves on even if the pull is then refused, so the driver's next command is
	// expected with the opposite bit either way.
	vdq_vb_ ^= qb::VB;
	if (pull_.active) {
		viol_.pull_outstanding++;
		return;
	}
	// The count is stored less one: 0 asks for one frame and 3 for four. A larger request than the
	// limit is counted and cut down to it.
	unsigned n = unsigned(c[1]) + 1;
	if (n > qb::VDQ_MAX_FRAMES) {
		viol_.pull_too_many++;
		n = qb::VDQ_MAX_FRAMES;
	}
	const uint8_t tok = c[2];
	uint32_t src;
	memcpy(&src, c + 4, 4);
	uint64_t iova;
	memcpy(&iova, c + 8, 8);
	const uint8_t src_type = (verb >> qb::VDQ_SRC_SHIFT) & qb::VDQ_SRC_MASK;
	// Without a storage address the results go through the dequeue ring. The pull is remembered
	// and served as entries come free, so only one can be outstanding.
	if ((verb & qb::VDQ_RLS) == 0) {
		pull_ = Pull{true, src_type, src, n, false};
		fill_dqrr();
		return;
	}
	uint8_t *storage = dma(iova);
	if (storage == nullptr) {
		/* The hardware would write through an address nothing maps: the
		 * pull is lost and its issuer waits. Counted, so a test sees why. */
		viol_.pull_storage++;
		return;
	}
	std::vector<qm::Dequeued> got;
	if (src_type == qb::VDQ_SRC_FQ) {
		qm_.dequeue_fq(src, n, got);
	} else {
		qm::Dequeued d;
		while (got.size() < n && qm_.dequeue_channel(src, d))
			got.push_back(d);
	}
	// An empty pull still writes one result, expired and without a valid frame, so that its issuer
	// stops waiting. With three frames, only the third is marked expired.
	const size_t results = got.empty() ? 1 : got.size();
	for (size_t i = 0; i < results; i++) {
		uint8_t *r = storage + i * qb::LINE;
		const bool last = i + 1 == results;
		uint8_t flags = qb::DQ_VOLATILE | (last ? qb::DQ_EXPIRED : 0);
		if (!got.empty())
			flags |= qb::DQ_VALID_FRAME;
		write_result(r, got.empty() ? nullptr : &got[i], flags);
		r[0] = qb::RES_DQ;
		// The token is stored last with release order, so an issuer waiting for it finds the whole
		// result in place.
		__atomic_store_n(r + qb::RES_OFF_TOKEN, tok, __ATOMIC_RELEASE);
	}
}

bool PortalModel::write_dqrr(const qm::Dequeued *d, uint8_t flags)
{
	const unsigned size = (cfg_.qman_version & 0xFFFF0000) < qb::REV_4100 ? 4 : 8;
	// The driver has not consumed this slot yet, and overwriting it would lose a frame.
	if (held_[dq_pi_])
		return false;
	uint8_t *r = cena_ + (memback() ? qb::MB_DQRR : qb::CE_DQRR) + dq_pi_ * qb::LINE;
	write_result(r, d, flags);
	// The verb with this lap's bit makes the entry visible to the driver, so it follows the body.
	__atomic_store_n(r, uint8_t(qb::RES_DQ | dq_vb_), __ATOMIC_RELEASE);
	held_[dq_pi_] = true;
	hold_fq_[dq_pi_] = d != nullptr && d->held ? d->fqid : 0;
	// The expected bit flips as the ring wraps, so the driver can tell new entries from those of
	// the lap before.
	if (++dq_pi_ == size) {
		dq_pi_ = 0;
		dq_vb_ ^= qb::VB;
	}
	// The first entry since the last interrupt starts the clock for the timeout.
	if (dq_pending_irq_++ == 0)
		dq_first_us_ = now_us();
	dqrr_irq_check();
	return true;
}

void PortalModel::fill_dqrr()
{
	// A pending pull is served before the scheduled channels. Each pass over the channels takes at
	// most one frame from each, so a busy one cannot keep the others out.
	while (!held_[dq_pi_]) {
		if (pull_.active) {
			std::vector<qm::Dequeued> got;
			qm::Dequeued d;
			bool have;
			if (pull_.src == qb::VDQ_SRC_FQ)
				have = qm_.dequeue_fq(pull_.id, 1, got) == 1;
			else
				have = qm_.dequeue_channel(pull_.id, d, int(cfg_.idx));
			if (have && !got.empty())
				d = got[0];
			const bool last = !have || pull_.left == 1 || d.fq_frames == 0;
			uint8_t flags = qb::DQ_VOLATILE | (last ? qb::DQ_EXPIRED : 0) | (have ? qb::DQ_VALID_FRAME : 0);
			// Written even when nothing was found, so that the driver sees the pull expire.
			write_dqrr(have ? &d : nullptr, flags);
			pull_.left--;
			if (last)
				pull_ = Pull{};
			continue;
		}
		const uint32_t sdq = regs_->get(qb::CI_SDQCR) & 0xFFFF;
		bool any = false;
		for (unsigned i = 0; i < 16 && !held_[dq_pi_]; i++) {
			qm::Dequeued d;
			if ((sdq & (1u << i)) && sdq_channel_[i] != qm::NO_CHANNEL &&
			    qm_.dequeue_channel(sdq_channel_[i], d, int(cfg_.idx))) {
				write_dqrr(&d, qb::DQ_VALID_FRAME);
				any = true;
			}
		}
		if (!any)
			break;
	}
}

void PortalModel::consume(uint32_t idx)
{
	const unsigned size = (cfg_.qman_version & 0xFFFF0000) < qb::REV_4100 ? 4 : 8;
	if (idx >= size || !held_[idx]) {
		viol_.dca_unheld++;
		return;
	}
	held_[idx] = false;
	// Consuming the entry ends the hold on its queue, and it must come before the refill below so
	// that the queue can be served again.
	if (hold_fq_[idx] != 0) {
		qm_.hold_release(hold_fq_[idx], int(cfg_.idx));
		hold_fq_[idx] = 0;
	}
	// Entries may be consumed in any order, but filling resumes only at dq_pi_. In a full ring
	// with dq_pi_ 0, consuming entry 3 frees nothing to write until entry 0 is consumed.
	fill_dqrr();
}

void PortalModel::dqrr_irq_check()
{
	const uint32_t thr = regs_->get(qb::CI_DQRR_ITR);
	if (dq_pending_irq_ == 0)
		return;
	// A zero threshold or timeout switches that trigger off. With a threshold of 3 the third entry
	// fires; with a timeout, the age of the first pending entry in microseconds decides.
	const bool by_count = thr != 0 && dq_pending_irq_ >= thr;
	const uint32_t timeout = regs_->get(qb::CI_ITPR);
	const bool by_time = timeout != 0 && now_us() - dq_first_us_ >= timeout;
	if (!by_count && !by_time)
		return;
	// The status bit is set even when the interrupt is masked or inhibited, so a driver that polls
	// can see it; irqs_ counts only those let through.
	regs_->set_bits(qb::CI_ISR, qb::ISR_DQRI);
	dq_pending_irq_ = 0;
	if ((regs_->get(qb::CI_IER) & qb::ISR_DQRI) == 0 || regs_->get(qb::CI_IIR) != 0)
		return;
	irqs_++;
	if (raise_irq_)
		raise_irq_();
}

/* The window's memory itself (not the register file): what a process
 * without this one's seam wrote there. */
void PortalModel::poll_other_process()
{
	/* A portal this process drives is served by its seam alone. */
	if (local_)
		return;
	/* The settings the other process wrote: its set-up and interrupt words. */
	for (uint32_t off : {qb::CI_CFG, qb::CI_SDQCR, qb::CI_IER, qb::CI_IIR, qb::CI_DQRR_ITR, qb::CI_ITPR})
		regs_->set(off, __atomic_load_n(reinterpret_cast<const uint32_t *>(cinh_ + off), __ATOMIC_ACQUIRE));
	// Cache operations of another process are not seen here, so direct mode looks for work by the
	// valid bits in memory.
	if (!memback()) {
		if (ring_mode())
			eqcr_ring_drain(false, 0);
		/* A command line holds the last command's valid bit until the
		 * next one (and zeros, with the first bit expected set, after a
		 * reset). */
		if ((ld8(cena_ + qb::CE_CMD) & qb::VB) == mc_vb_)
			mc_take();
		if ((ld8(cena_ + qb::CE_VDQ) & qb::VB) == vdq_vb_)
			vdq_take();
		return;
	}
	uint32_t *pi = reinterpret_cast<uint32_t *>(cinh_ + qb::CI_EQCR_PI);
	const uint32_t w = __atomic_load_n(pi, __ATOMIC_ACQUIRE);
	// The other process's write is noticed only as a changed word, so the last value seen is kept
	// and the same index is not handled twice.
	if (w != raw_pi_seen_) {
		raw_pi_seen_ = w;
		if (w == qb::RT_DOORBELL) {
			eq_ci_ = eq_pi_seen_ = 0;
			publish_eqcr_ci();
		} else if (ring_mode()) {
			eqcr_ring_doorbell(w & (2 * eq_size() - 1));
		}
	}
	/* The command doorbells read as rung once: cleared when taken. */
	const std::pair<uint32_t, void (PortalModel::*)()> bells[] = {{qb::CI_CR_RT, &PortalModel::mc_take},
								      {qb::CI_VDQCR_RT, &PortalModel::vdq_take}};
	for (const auto &[off, take] : bells) {
		uint32_t *bell = reinterpret_cast<uint32_t *>(cinh_ + off);
		uint32_t rung = qb::RT_DOORBELL;
		// The exchange clears the bell only if it is rung, and before the command is taken, so a
		// ring that comes during the command is kept for the next poll.
		if (__atomic_compare_exchange_n(bell, &rung, 0u, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
			(this->*take)();
	}
}

// New commands are taken in first, since they can free entries or start pulls that the fill then
// serves. The last check is needed for the timeout, which can pass without a new entry being
// written.
void PortalModel::pump()
{
	lock_t g(regs_->lock());
	poll_other_process();
	fill_dqrr();
	dqrr_irq_check();
}

} // namespace ovx::zeda2_model
