/* Scripted register fakes and plain register windows (model_script.h). */
#include "model_script.h"

#include <errno.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include "model_clock.h"
#include "ovx_io.h"

namespace ovx::model {

namespace {

using guard = std::lock_guard<std::recursive_mutex>;

// Number of accesses kept for report().
constexpr size_t history = 16;

uint64_t now_us()
{
	const VirtualClock *c = VirtualClock::current();
	// Without a virtual clock each access is stamped 0, and pass_delays() refuses any delay step.
	return c != nullptr ? c->now_us() : 0;
}

std::string hex(uint32_t v)
{
	char b[16];
	snprintf(b, sizeof(b), "0x%08x", v);
	return b;
}

std::string hex_off(uint32_t v)
{
	char b[16];
	snprintf(b, sizeof(b), "0x%05x", v);
	return b;
}

uint64_t seam_read(void *ctx, uint64_t off, unsigned width)
{
	return static_cast<RegFile *>(ctx)->read(off, width);
}

void seam_write(void *ctx, uint64_t off, uint64_t value, unsigned width)
{
	static_cast<RegFile *>(ctx)->write(off, value, width);
}

} // namespace

Script::Script(RegFile &regs, std::initializer_list<ScriptStep> steps)
	: Script(regs, std::vector<ScriptStep>(steps))
{
}

Script::Script(RegFile &regs, std::vector<ScriptStep> steps)
	: regs_(regs)
{
	// A delay at the head of the script is measured from here.
	since_us_ = now_us();
	add(steps);
}

Script::~Script()
{
	guard g(regs_.lock());
	/* A new declaration replaces the one holding this script's callbacks,
	 * so a register file that outlives the script never calls into it. */
	for (uint32_t off : claimed_)
		regs_.declare({off, regs_.get(off), RegKind::rw});
}

// Takes over an offset once, keeping its present value. The callbacks hold this script's address,
// so it has to stay in place until the destructor declares the register anew.
void Script::claim(uint32_t off)
{
	if (!claimed_.insert(off).second)
		return;
	regs_.declare(
		{off, regs_.get(off), RegKind::rw},
		[this](RegFile &r, uint32_t o, uint32_t stored) { return on_read(r, o, stored); },
		[this](RegFile &, uint32_t o, uint32_t v, uint32_t) { on_write(o, v); });
}

void Script::add(const std::vector<ScriptStep> &steps)
{
	guard g(regs_.lock());
	for (const ScriptStep &s : steps) {
		if (s.op != ScriptStep::Op::delay)
			claim(s.offset);
		// A step repeated zero times still claims its register, so an access to it fails unless
		// another step expects one.
		if (s.times > 0)
			steps_.push_back(s);
	}
}

std::string Script::describe(size_t step) const
{
	if (step >= steps_.size())
		return "end of script";
	const ScriptStep &s = steps_[step];
	std::string d = "step " + std::to_string(step) + " (";
	switch (s.op) {
	case ScriptStep::Op::read:
		d += "read " + regs_.describe(s.offset) + " answering " + hex(s.value) + " mask " + hex(s.mask);
		break;
	case ScriptStep::Op::write:
		d += "write " + regs_.describe(s.offset) + " of " + hex(s.value) + " mask " + hex(s.mask);
		break;
	case ScriptStep::Op::delay:
		d += "delay of " + std::to_string(s.us) + " us";
		break;
	}
	// taken_ belongs to the current step, which fits because both callers pass at_.
	if (s.times > 1)
		d += ", repeat " + std::to_string(taken_ + 1) + " of " + std::to_string(s.times);
	return d + ")";
}

void Script::fail(std::string why)
{
	// Only the first mismatch is kept; at_ does not move after it, so the text names the step that
	// went wrong.
	if (failure_.empty())
		failure_ = describe(at_) + ": " + why;
}

void Script::note(bool write, uint32_t off, uint32_t value, uint64_t now)
{
	const Access a{write, off, value, now};
	if (last_.size() < history)
		last_.push_back(a);
	else
		last_[last_next_] = a;
	// Advances while the list is still filling too, so once it is full this is the oldest entry.
	// After 18 accesses it is 2, and entries 0 and 1 are the newest.
	last_next_ = (last_next_ + 1) % history;
}

// Steps over the delays due before the next access. Returns false with the reason in why if time
// was too short or cannot be measured.
bool Script::pass_delays(uint64_t now, std::string &why)
{
	while (at_ < steps_.size() && steps_[at_].op == ScriptStep::Op::delay) {
		const uint64_t waited = now - since_us_;
		if (VirtualClock::current() == nullptr) {
			why = "no virtual clock to measure the delay";
			return false;
		}
		if (waited < steps_[at_].us) {
			why = "the next access came after " + std::to_string(waited) + " us";
			return false;
		}
		// Moves on by the delay and not to now, so delays in a row add up: two of 100 us need 200
		// us since the last access, and 150 us fail at the second.
		since_us_ += steps_[at_].us;
		at_++;
		taken_ = 0;
	}
	return true;
}

uint32_t Script::on_read(RegFile &r, uint32_t off, uint32_t stored)
{
	const uint64_t now = now_us();
	// After a failure the register acts as plain storage and accesses are only counted, so the
	// driver can run on to its own end.
	if (!failure_.empty()) {
		off_script_++;
		return stored;
	}
	// Recorded before any check, so the access that breaks the script shows up in the report.
	note(false, off, stored, now);
	std::string why;
	if (!pass_delays(now, why)) {
		fail(why + " (a read of " + regs_.describe(off) + ")");
		return stored;
	}
	if (at_ >= steps_.size()) {
		fail("the driver read " + regs_.describe(off));
		return stored;
	}
	const ScriptStep &s = steps_[at_];
	if (s.op != ScriptStep::Op::read || s.offset != off) {
		fail("the driver read " + regs_.describe(off));
		return stored;
	}
	// The script supplies the bits under the mask, the register the others: stored 0x35 with value
	// 0x80 and mask 0xf0 reads 0x85.
	const uint32_t v = (stored & ~s.mask) | (s.value & s.mask);
	r.set(off, v);
	// note() put in the stored value; the entry it just wrote, one before last_next_, now gets
	// what the driver really saw.
	last_[(last_next_ + history - 1) % history].value = v;
	since_us_ = now;
	if (++taken_ == s.times) {
		at_++;
		taken_ = 0;
	}
	return v;
}

void Script::on_write(uint32_t off, uint32_t value)
{
	const uint64_t now = now_us();
	if (!failure_.empty()) {
		off_script_++;
		return;
	}
	note(true, off, value, now);
	std::string why;
	if (!pass_delays(now, why)) {
		fail(why + " (a write of " + hex(value) + " to " + regs_.describe(off) + ")");
		return;
	}
	if (at_ >= steps_.size()) {
		fail("the driver wrote " + hex(value) + " to " + regs_.describe(off));
		return;
	}
	const ScriptStep &s = steps_[at_];
	// Bits outside the mask are free: with mask 0xff, a write of 0x105 satisfies a step of value
	// 0x005.
	if (s.op != ScriptStep::Op::write || s.offset != off || ((value ^ s.value) & s.mask) != 0) {
		fail("the driver wrote " + hex(value) + " to " + regs_.describe(off));
		return;
	}
	since_us_ = now;
	if (++taken_ == s.times) {
		at_++;
		taken_ = 0;
	}
}

bool Script::done() const
{
	guard g(regs_.lock());
	if (!failure_.empty())
		return false;
	/* Delays at the end are judged by the time that has passed since. */
	uint64_t since = since_us_;
	const uint64_t now = now_us();
	// Any read or write step left means not done. Delays are summed on a local copy, as in
	// pass_delays(), so asking changes nothing.
	for (size_t i = at_; i < steps_.size(); i++) {
		if (steps_[i].op != ScriptStep::Op::delay || VirtualClock::current() == nullptr ||
		    now - since < steps_[i].us)
			return false;
		since += steps_[i].us;
	}
	return true;
}

bool Script::failed() const
{
	guard g(regs_.lock());
	return !failure_.empty();
}

size_t Script::position() const
{
	guard g(regs_.lock());
	return at_;
}

std::string Script::report() const
{
	guard g(regs_.lock());
	std::string r;
	if (!failure_.empty()) {
		r = "mismatch at " + failure_;
		if (off_script_ > 0)
			r += "; " + std::to_string(off_script_) + " scripted-offset accesses after it";
	} else if (at_ < steps_.size()) {
		r = "stopped before " + describe(at_);
	} else {
		r = "all " + std::to_string(steps_.size()) + " steps taken";
	}
	r += "\nlast accesses (oldest first):";
	const size_t n = last_.size();
	// Until the list has filled, the oldest access is at 0; from then on it is where the next one
	// would go.
	const size_t first = n < history ? 0 : last_next_;
	for (size_t i = 0; i < n; i++) {
		const Access &a = last_[(first + i) % history];
		r += std::string("\n  ") + (a.write ? "write " : "read  ") + hex_off(a.off) + " " + hex(a.value) +
		     " at " + std::to_string(a.at_us) + " us";
	}
	return r;
}

// The driver gets the address of driver_, which only serves as a key for the seam. Register values
// live in store_, behind regs_.
RegWindow::RegWindow(size_t len) : store_(len, 0), driver_(len, 0)
{
	regs_ = std::make_unique<RegFile>(store_.data(), len);
	routed_ = ovx_io_model_register(driver_.data(), len, seam_read, seam_write, regs_.get()) == 0;
}

// driver_ stays empty, which is what map() checks before it hands out mappings.
RegWindow::RegWindow(Mappable, size_t len) : store_(len, 0)
{
	regs_ = std::make_unique<RegFile>(store_.data(), len);
}

RegWindow::~RegWindow()
{
	if (routed_)
		ovx_io_model_unregister(driver_.data());
	std::lock_guard<std::mutex> g(maps_lock_);
	for (auto &m : maps_) {
		// Unregistered before the memory goes, or the seam would still answer for an address the
		// system may hand out again.
		ovx_io_model_unregister(m->va);
		munmap(m->va, m->len);
	}
}

uint64_t RegWindow::mapped_read(void *ctx, uint64_t off, unsigned width)
{
	const Mapping *m = static_cast<const Mapping *>(ctx);
	// The seam counts from the start of the mapping, so the mapping's place in the window is added
	// back.
	return m->win->regs_->read(m->off + off, width);
}

void RegWindow::mapped_write(void *ctx, uint64_t off, uint64_t value, unsigned width)
{
	const Mapping *m = static_cast<const Mapping *>(ctx);
	m->win->regs_->write(m->off + off, value, width);
}

void *RegWindow::map(uint64_t off, size_t len)
{
	const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
	// off is compared with the size first, so that the subtraction after it cannot wrap.
	if (!driver_.empty() || len == 0 || off % page != 0 || off > store_.size() ||
	    len > store_.size() - off) {
		errno = EINVAL;
		return MAP_FAILED;
	}
	// Rounded up to whole pages: 5000 bytes become 8192 with 4096-byte pages. unmap() compares
	// this span.
	const size_t span = (len + page - 1) / page * page;
	/* The mapping is a placeholder the seam answers for: accesses through
	 * the register helpers reach the register file, never this memory. */
	void *va = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (va == MAP_FAILED)
		return MAP_FAILED;
	// Allocated on its own because the seam keeps the pointer as its context; it must not move
	// when maps_ grows.
	auto m = std::make_unique<Mapping>(Mapping{va, span, off, this});
	const int r = ovx_io_model_register(va, len, mapped_read, mapped_write, m.get());
	if (r < 0) {
		munmap(va, span);
		errno = -r;
		return MAP_FAILED;
	}
	std::lock_guard<std::mutex> g(maps_lock_);
	maps_.push_back(std::move(m));
	return va;
}

// va must be an address map() returned. len may be any length that rounds to the same pages;
// otherwise the result is -EINVAL, and -ENOENT for an unknown address.
int RegWindow::unmap(void *va, size_t len)
{
	std::lock_guard<std::mutex> g(maps_lock_);
	for (size_t i = 0; i < maps_.size(); i++) {
		Mapping &m = *maps_[i];
		if (m.va != va)
			continue;
		const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
		if ((len + page - 1) / page * page != m.len)
			return -EINVAL;
		ovx_io_model_unregister(va);
		munmap(va, m.len);
		maps_.erase(maps_.begin() + static_cast<long>(i));
		return 0;
	}
	return -ENOENT;
}

size_t RegWindow::mappings() const
{
	std::lock_guard<std::mutex> g(maps_lock_);
	return maps_.size();
}

} // namespace ovx::model
