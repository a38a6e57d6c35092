/* The job-ring front-end of the engine model (sec_job_ring.h). */
#include "sec_job_ring.h"

#include <string.h>

#include "sec_jr_model_regs.h"

namespace ovx::sec_model {

using namespace jr_regs;
using model::RegFile;
using model::RegKind;

// Turns register writes into finished jobs. A write to IRJA reaches run_next, which fetches a
// descriptor address from the input ring, has the engine run it with resolve expanding
// scatter-gather tables, and passes the status to put_output, which fills the output ring and
// raises ORSF. Ring bases and sizes are read from the registers at each use, so they must be set
// before the first job; a size of zero makes that step do nothing. The positions in both rings
// live in the object, and reset_ring returns them to zero.
uint32_t job_status_word(const result &r)
{
	auto deco = [](uint32_t code) { return code << 24 | jr_status::SRC_DECO; };
	switch (r.status) {
	case outcome::ok:
		return r.hfn_threshold ? deco(hfn_threshold_code) : 0;
	case outcome::icv_mismatch:
		return deco(jr_status::CODE_ICV);
	case outcome::malformed:
		return deco(jr_status::CODE_MALFORMED);
	case outcome::bad_length:
		return deco(jr_status::CODE_BAD_LENGTH);
	case outcome::not_supported:
		return deco(jr_status::CODE_NOT_SUPPORTED);
	case outcome::not_modelled:
		return deco(jr_status::CODE_NOT_MODELLED);
	case outcome::dma_fault:
		return deco(jr_status::CODE_DMA_FAULT);
	case outcome::halted:
		// The cast comes before the shift because uint8_t promotes to signed int: user status 0x85
		// must give 0x85000003.
		return uint32_t(r.user_status) << 24 | jr_status::SRC_JUMP_HALT_USER;
	}
	return deco(jr_status::CODE_MALFORMED);
}

JobRing::JobRing(model::Dma &dma, Engine &engine)
	: dma_(dma), engine_(engine), win_(model::RegWindow::mappable, page)
{
	// The handlers capture this, so the ring must stay at its address while the window can call
	// them.
	RegFile &r = win_.regs();
	r.declare(model::named("IRJA", IRJA, RegKind::wo), nullptr,
		  [this](RegFile &, uint32_t, uint32_t v, uint32_t) { on_irja(v); });
	r.declare(model::named("ORJR", ORJR, RegKind::wo), nullptr,
		  [this](RegFile &, uint32_t, uint32_t v, uint32_t) { on_orjr(v); });
	r.declare(model::named("ORSF", ORSF, RegKind::ro));
	r.declare(model::named("JRINT", JRINT, RegKind::ro),
		  [this](RegFile &, uint32_t, uint32_t stored) { return on_jrint(stored); });
	r.declare(model::named("JRCR", JRCR, RegKind::ro),
		  [this](RegFile &, uint32_t, uint32_t stored) { return on_jrcr_read(stored); },
		  [this](RegFile &, uint32_t, uint32_t v, uint32_t) { on_jrcr(v); });
}

void JobRing::halt_never_ends(bool on)
{
	std::lock_guard<std::recursive_mutex> g(regs().lock());
	halt_never_ = on;
}

void JobRing::reset_never_ends(bool on)
{
	std::lock_guard<std::recursive_mutex> g(regs().lock());
	reset_never_ = on;
	// Finishes at once, without waiting for a JRCR read; a ring with no reset under way keeps its
	// indices.
	if (!on && resetting_)
		reset_ring();
}

void JobRing::raise_error(uint32_t type)
{
	std::lock_guard<std::recursive_mutex> g(regs().lock());
	// The old type is cleared first, otherwise 0x100 followed by 0x200 would read as 0x300. The
	// lock is recursive because finish and release already hold it when they get here.
	uint32_t v = regs().get(JRINT) & ~(JRINT_ERR | JRINT_ERR_TYPE);
	if (type != 0)
		v |= JRINT_ERR | (type & JRINT_ERR_TYPE);
	regs().set(JRINT, v);
}

void JobRing::next_status(uint32_t status)
{
	std::lock_guard<std::recursive_mutex> g(regs().lock());
	// A separate flag, since 0 is itself a status that can be forced.
	forced_ = true;
	forced_status_ = status;
}

void JobRing::hold(bool on)
{
	std::lock_guard<std::recursive_mutex> g(regs().lock());
	hold_ = on;
}

unsigned JobRing::release()
{
	std::lock_guard<std::recursive_mutex> g(regs().lock());
	unsigned n = pending_;
	// hold_ is not consulted here, so held jobs run even while the hold stays on.
	pending_ = 0;
	for (unsigned i = 0; i < n; i++)
		run_next();
	return n;
}

void JobRing::finish(uint64_t desc, uint32_t status)
{
	std::lock_guard<std::recursive_mutex> g(regs().lock());
	put_output(desc, status);
}

uint64_t JobRing::jobs_run() const
{
	std::lock_guard<std::recursive_mutex> g(const_cast<JobRing *>(this)->regs().lock());
	return jobs_;
}

result JobRing::last() const
{
	std::lock_guard<std::recursive_mutex> g(const_cast<JobRing *>(this)->regs().lock());
	return last_;
}

void JobRing::on_irja(uint32_t n)
{
	for (uint32_t i = 0; i < n; i++) {
		// Only a count is kept; the entry itself is read from the ring when the job runs.
		if (hold_)
			pending_++;
		else
			run_next();
	}
}

void JobRing::on_orjr(uint32_t n)
{
	uint32_t waiting = regs().get(ORSF);
	// Clamped so the count cannot wrap: removing 5 with 2 waiting leaves 0, not 0xFFFFFFFD.
	if (n > waiting) {
		raise_error(JR_ERR_REMOVED_TOO_MANY);
		n = waiting;
	}
	regs().set(ORSF, waiting - n);
}

bool JobRing::resolve(uint64_t table, uint32_t len, std::vector<segment> *out)
{
	uint64_t total = 0;
	for (uint32_t i = 0; i < SG_MAX_ENTRIES; i++) {
		const auto *e = static_cast<const uint8_t *>(dma_.map(table + uint64_t(i) * SG_ENTRY, SG_ENTRY,
								      "scatter-gather entry"));
		if (e == nullptr)
			return false;
		uint64_t addr;
		uint32_t l;
		memcpy(&addr, e, 8);
		memcpy(&l, e + 8, 4);
		out->push_back({addr, l & SG_LEN_MASK});
		total += l & SG_LEN_MASK;
		// The lengths must add up exactly: entries of 1500 and 548 bytes match a len of 2048 only.
		if (l & SG_FINAL)
			return total == len;
	}
	return false; /* no final entry within the table */
}

void JobRing::run_next()
{
	const uint32_t size = regs().get(IRS);
	const uint64_t base = uint64_t(regs().get(IRBA_HI)) << 32 | regs().get(IRBA_LO);
	if (size == 0)
		return;
	const auto *e = static_cast<const uint8_t *>(dma_.map(base + uint64_t(in_idx_) * IN_ENTRY, IN_ENTRY, "input ring"));
	// Advances before the null check, so an unmappable entry is consumed without an output entry.
	in_idx_ = (in_idx_ + 1) % size;
	uint64_t desc = 0;
	if (e == nullptr) {
		raise_error(JR_ERR_BAD_INPUT_BASE);
		return;
	}
	memcpy(&desc, e, 8);
	auto sg = [this](uint64_t t, uint32_t l, std::vector<segment> *out) { return resolve(t, l, out); };
	last_ = engine_.run_job({desc, {true, false}, {true, true}}, sg);
	jobs_++;
	uint32_t status = job_status_word(last_);
	// Replaces the reported status only; last_ keeps the engine's own result.
	if (forced_) {
		status = forced_status_;
		forced_ = false;
	}
	put_output(desc, status);
}

void JobRing::put_output(uint64_t desc, uint32_t status)
{
	const uint32_t size = regs().get(ORS);
	const uint64_t base = uint64_t(regs().get(ORBA_HI)) << 32 | regs().get(ORBA_LO);
	if (size == 0)
		return;
	auto *e = static_cast<uint8_t *>(dma_.map(base + uint64_t(out_idx_) * OUT_ENTRY, OUT_ENTRY, "output ring"));
	if (e == nullptr) {
		raise_error(JR_ERR_WRITE_STATUS);
		return;
	}
	uint32_t lo = uint32_t(desc), hi = uint32_t(desc >> 32);
	memcpy(e, &lo, 4);
	memcpy(e + 4, &hi, 4);
	memcpy(e + 8, &status, 4);
	out_idx_ = (out_idx_ + 1) % size;
	// Counted after the entry is written, so a raised ORSF never precedes its data.
	const uint32_t waiting = regs().get(ORSF);
	if (waiting >= size)
		raise_error(JR_ERR_ADDED_TOO_MANY);
	else
		regs().set(ORSF, waiting + 1);
}

uint32_t JobRing::on_jrint(uint32_t stored)
{
	if ((stored & JRINT_HALT_MASK) == JRINT_HALTING && !halt_never_)
		regs().set(JRINT, (stored & ~JRINT_HALT_MASK) | JRINT_HALTED);
	// Still the value from before the change above, so a poller sees the halting state once.
	return stored;
}

void JobRing::on_jrcr(uint32_t v)
{
	if (!(v & JRCR_RESET))
		return;
	const uint32_t jrint = regs().get(JRINT);
	const uint32_t state = jrint & JRINT_HALT_MASK;
	// A write while still halting is ignored; JRINT must be read in between for the second write
	// to start the reset.
	if (state == 0) {
		regs().set(JRINT, jrint | JRINT_HALTING);
	} else if (state == JRINT_HALTED) {
		resetting_ = true;
		regs().set(JRCR, JRCR_RESET);
	}
}

uint32_t JobRing::on_jrcr_read(uint32_t stored)
{
	if (resetting_ && !reset_never_)
		reset_ring();
	return stored;
}

void JobRing::reset_ring()
{
	resetting_ = false;
	regs().set(JRCR, 0);
	regs().set(JRINT, 0);
	regs().set(ORSF, 0);
	// Held jobs are dropped here, while the knobs, a forced status and jobs_ survive.
	in_idx_ = out_idx_ = pending_ = 0;
}

} // namespace ovx::sec_model
