/* The register file of a device model (model_regs.h). */
#include "model_regs.h"

#include <stdio.h>
#include <string.h>

namespace ovx::model {

using guard = std::lock_guard<std::recursive_mutex>;

// One flag per 32-bit word, rounded up: a length of 10 gives 3. Undeclared words start out plain,
// meaning they act as ordinary memory.
RegFile::RegFile(void *store, size_t len)
	: store_(static_cast<uint8_t *>(store)), len_(len), plain_((len + 3) / 4, 1)
{
}

// Recomputes whether a word may bypass the lock in read() and write(). It must be a fully writable
// rw register without handlers, or undeclared, and have no knob. An entry in knobs_ is enough to
// disqualify it, even with all bits zero. Call this after every change to these conditions.
void RegFile::refresh(uint32_t off)
{
	if ((off >> 2) >= plain_.size() || (off & 3) != 0)
		return;
	bool p = knobs_.count(off) == 0;
	if (const Reg *r = find(off))
		p = p && r->spec.kind == RegKind::rw && r->spec.mask == ~0u && !r->on_read && !r->on_write;
	/* The high word of a 36-bit counter clears the pair when read. */
	if (off >= 4)
		if (const Reg *low = find(off - 4))
			p = p && low->spec.kind != RegKind::counter36;
	// Stored atomically because the fast paths test the flag without holding the lock.
	__atomic_store_n(&plain_[off >> 2], uint8_t(p ? 1 : 0), __ATOMIC_RELEASE);
}

// Returns the value in host order without side effects. With big_endian_ set, the store holds
// words swapped: put() of 0x11223344 stores 0x44332211, and this turns it back. Words beyond the
// end read as 0.
uint32_t RegFile::raw(uint32_t off) const
{
	// Widened before adding, so an offset near 2^32 cannot wrap round to a small one.
	if (size_t(off) + 4 > len_)
		return 0;
	const uint32_t v = __atomic_load_n(reinterpret_cast<const uint32_t *>(store_ + off), __ATOMIC_ACQUIRE);
	return big_endian_ ? __builtin_bswap32(v) : v;
}

void RegFile::put(uint32_t off, uint32_t v)
{
	if (size_t(off) + 4 > len_)
		return;
	__atomic_store_n(reinterpret_cast<uint32_t *>(store_ + off), big_endian_ ? __builtin_bswap32(v) : v,
			 __ATOMIC_RELEASE);
}

// Covers count registers, stride bytes apart: offset 0x100, count 4 and stride 0x10 give 0x100 to
// 0x130. Where declarations overlap, the latest takes over the offset.
void RegFile::declare(const RegSpec &spec, RegRead on_read, RegWrite on_write)
{
	guard g(lock_);
	regs_.push_back(Reg{spec, std::move(on_read), std::move(on_write)});
	const size_t idx = regs_.size() - 1;
	for (uint32_t i = 0; i < spec.count; i++) {
		const uint32_t off = spec.offset + i * spec.stride;
		index_[off] = idx;
		if (spec.name != nullptr)
			names_[off] = {spec.name, spec.count > 1 ? int(i) : -1};
		// An alias has no storage of its own to reset.
		if (spec.kind != RegKind::alias)
			put(off, spec.reset);
		refresh(off);
		// The next word is checked too, since it loses its plain status when this one is a 36-bit
		// counter.
		refresh(off + 4);
	}
}

void RegFile::set_reset(uint32_t off, uint32_t v)
{
	guard g(lock_);
	const auto it = index_.find(off);
	if (it == index_.end())
		return;
	RegSpec &s = regs_[it->second].spec;
	s.reset = v;
	// Changes the whole array at once, but skips offsets that a later declaration has taken over.
	for (uint32_t i = 0; i < s.count; i++)
		if (index_[s.offset + i * s.stride] == it->second && s.kind != RegKind::alias)
			put(s.offset + i * s.stride, v);
}

std::string RegFile::name(uint32_t off) const
{
	guard g(lock_);
	const auto it = names_.find(off);
	if (it == names_.end())
		return std::string();
	std::string n = it->second.first;
	if (it->second.second >= 0)
		n += "[" + std::to_string(it->second.second) + "]";
	return n;
}

std::string RegFile::describe(uint32_t off) const
{
	char b[16];
	snprintf(b, sizeof(b), "0x%05x", off);
	const std::string n = name(off);
	return n.empty() ? std::string(b) : std::string(b) + " (" + n + ")";
}

RegFile::Reg *RegFile::find(uint32_t off)
{
	const auto it = index_.find(off);
	return it == index_.end() ? nullptr : &regs_[it->second];
}

// The end is exclusive. Handlers do not run, and the knobs keep their settings; only the running
// latency countdowns are dropped, for all offsets.
void RegFile::reset_range(uint32_t from, uint32_t to)
{
	guard g(lock_);
	for (const auto &[off, idx] : index_) {
		const Reg &r = regs_[idx];
		if (off >= from && off < to && r.spec.kind != RegKind::alias)
			put(off, r.spec.reset);
	}
	for (auto &[off, k] : knobs_)
		k.pending = 0;
}

void RegFile::reset()
{
	reset_range(0, ~0u);
}

uint32_t RegFile::get(uint32_t off) const
{
	return raw(off);
}

// Stores directly: masks, register kinds, knobs and write handlers play no part.
void RegFile::set(uint32_t off, uint32_t v)
{
	guard g(lock_);
	put(off, v);
}

void RegFile::count(uint32_t off, uint64_t n)
{
	guard g(lock_);
	const Reg *r = find(off);
	count(off, n, r != nullptr ? r->spec.kind : RegKind::counter32);
}

void RegFile::count(uint32_t off, uint64_t n, RegKind k)
{
	guard g(lock_);
	if (k == RegKind::counter36 || k == RegKind::counter48) {
		const unsigned bits = k == RegKind::counter36 ? 36 : 48;
		// The counter spans two words, low first, and wraps at its width: a 36-bit counter at
		// 0xfffffffff plus 1 becomes 0 in both words.
		uint64_t v = uint64_t(raw(off)) | uint64_t(raw(off + 4)) << 32;
		v = (v + n) & ((uint64_t(1) << bits) - 1);
		put(off, uint32_t(v));
		put(off + 4, uint32_t(v >> 32));
		return;
	}
	put(off, uint32_t(raw(off) + n));
}

// Arms a delay that each write restarts. With 2 reads and bit 0, the two reads after a write show
// the bit clear and the third shows its real value.
void RegFile::latency(uint32_t off, unsigned reads, uint32_t bits)
{
	guard g(lock_);
	knobs_[off].latency = reads;
	knobs_[off].latency_bits = bits;
	refresh(off);
}

void RegFile::never(uint32_t off, uint32_t bits)
{
	guard g(lock_);
	knobs_[off].never = bits;
	refresh(off);
}

void RegFile::error(uint32_t off, uint32_t bits)
{
	guard g(lock_);
	knobs_[off].error = bits;
	refresh(off);
}

// Held bits read as one, and writes through the bus cannot change their stored value.
void RegFile::hold(uint32_t off, uint32_t bits)
{
	guard g(lock_);
	knobs_[off].hold = bits;
	refresh(off);
}

uint32_t RegFile::held(uint32_t off) const
{
	guard g(lock_);
	const auto it = knobs_.find(off);
	return it == knobs_.end() ? 0 : it->second.hold;
}

void RegFile::clear_knobs()
{
	guard g(lock_);
	// The offsets are collected first because refresh() must run after the map is empty, or it
	// would still find the knobs.
	std::vector<uint32_t> offs;
	for (const auto &[off, k] : knobs_)
		offs.push_back(off);
	knobs_.clear();
	for (uint32_t off : offs)
		refresh(off);
}

// Performs one word read with all its side effects; callers hold lock_. The order matters: stored
// value, read handler, clear or set on read, then knobs.
uint32_t RegFile::read32(uint32_t off)
{
	Reg *r = find(off);
	/* The high word of a 36-bit counter belongs to the register below it. */
	if (r == nullptr && off >= 4) {
		Reg *low = find(off - 4);
		if (low != nullptr && low->spec.kind == RegKind::counter36) {
			const uint32_t v = raw(off);
			// Reading the high word clears both halves, so software must read the low word first.
			put(off - 4, 0);
			put(off, 0);
			return v;
		}
	}
	uint32_t v = raw(off);
	if (r != nullptr) {
		const RegSpec &s = r->spec;
		switch (s.kind) {
		case RegKind::alias: {
			RegFile *f = s.alias_file != nullptr ? s.alias_file : this;
			if (f == this)
				return read32(s.alias_of);
			// The other file's lock is taken while this file's is held, so the lock order runs
			// from the alias to its target.
			guard g(f->lock_);
			return f->read32(s.alias_of);
		}
		case RegKind::wo:
			v = 0;
			break;
		default:
			break;
		}
		// The handler sees the value before any clear on read, and its result replaces it. For a
		// wo register it starts from 0.
		if (r->on_read)
			v = r->on_read(*this, off, v);
		switch (s.kind) {
		case RegKind::rc:
		case RegKind::counter32:
			put(off, 0);
			break;
		// Works as a semaphore: a reader that gets 0 has taken it, as the bits are set behind the
		// read and the next reader finds them set. A write of 0 releases it.
		case RegKind::sor: {
			/* A bit another party holds was not the reader's to take. */
			const auto k = knobs_.find(off);
			const uint32_t held = k != knobs_.end() ? k->second.hold : 0;
			put(off, raw(off) | (s.mask & ~held));
			break;
		}
		default:
			break;
		}
	}
	const auto k = knobs_.find(off);
	if (k != knobs_.end()) {
		Knob &kn = k->second;
		if (kn.pending > 0) {
			kn.pending--;
			v &= ~kn.latency_bits;
		}
		// Knobs come last and so override even a handler's value. Where the same bit is in never
		// and in error or hold, it reads as one.
		v = (v & ~kn.never) | kn.error | kn.hold;
	}
	return v;
}

void RegFile::write32(uint32_t off, uint32_t v)
{
	Reg *r = find(off);
	const uint32_t old = raw(off);
	const auto k = knobs_.find(off);
	if (k != knobs_.end()) {
		// Each write restarts the countdown, even one that changes nothing.
		k->second.pending = k->second.latency;
		v = (v & ~k->second.hold) | (old & k->second.hold);
	}
	if (r == nullptr) {
		put(off, v);
		return;
	}
	const RegSpec &s = r->spec;
	switch (s.kind) {
	case RegKind::alias: {
		RegFile *f = s.alias_file != nullptr ? s.alias_file : this;
		if (f == this) {
			write32(s.alias_of, v);
		} else {
			guard g(f->lock_);
			f->write32(s.alias_of, v);
		}
		return;
	}
	case RegKind::rw:
	case RegKind::sc:
		// Bits outside the mask survive: old 0xf0, mask 0x0f and a write of 0x33 store 0xf3.
		put(off, (old & ~s.mask) | (v & s.mask));
		break;
	case RegKind::sor:
		put(off, v);
		break;
	case RegKind::rc:
	case RegKind::w1c:
		// Ones clear, zeros leave alone: 0x07 written with 0x05 becomes 0x02.
		put(off, old & ~v);
		break;
	case RegKind::w1s:
		put(off, old | v);
		break;
	case RegKind::ro:
	case RegKind::wo:
	case RegKind::counter32:
	case RegKind::counter32_free:
	case RegKind::counter36:
	case RegKind::counter48:
		// The write is not stored for these kinds, but the handler below still runs.
		break;
	}
	// Gets the written value with held bits merged in, before masking, along with the previous
	// contents; the result is already in the store.
	if (r->on_write)
		r->on_write(*this, off, v, old);
}

uint64_t RegFile::read(uint64_t off, unsigned width)
{
	// Plain words skip the lock, but a 64-bit access must have both halves plain. It is still two
	// separate 32-bit loads, so another thread may write between them.
	if ((width == 4 || width == 8) && (off & 3) == 0 && off + width <= len_ && plain(off) &&
	    (width == 4 || plain(off + 4))) {
		reads_.fetch_add(1, std::memory_order_relaxed);
		const uint64_t lo = bus(raw(uint32_t(off)));
		return width == 4 ? lo : lo | uint64_t(bus(raw(uint32_t(off + 4)))) << 32;
	}
	// Handlers may access registers again on this thread. Counting the nesting lets only the
	// outermost access run the deferred functions, after its lock is released.
	in_access_++;
	uint64_t v;
	{
		guard g(lock_);
		v = read_locked(off, width);
	}
	in_access_--;
	if (has_after_.load(std::memory_order_acquire) && in_access_ == 0)
		run_after_unlock();
	return v;
}

uint64_t RegFile::read_locked(uint64_t off, unsigned width)
{
	reads_.fetch_add(1, std::memory_order_relaxed);
	// A two-byte read gives 0xffff. Eight bytes are handled apart, because shifting a 64-bit value
	// by 64 is undefined.
	if (off + width > len_) /* nothing answers: all ones, as on a bus */
		return width >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * width)) - 1;
	// The halves are joined with |, and a 36-bit counter is cleared by reading its high half.
	if (width == 8)
		return uint64_t(bus(read32(uint32_t(off)))) | uint64_t(bus(read32(uint32_t(off + 4)))) << 32;
	if (width == 4 && off % 4 == 0)
		return bus(read32(uint32_t(off)));
	/* Narrow accesses see the held bytes of the word around them. */
	const uint32_t word = bus(read32(uint32_t(off & ~uint64_t(3))));
	// A narrow read still has the side effects of a full word read: one byte of an rc register
	// clears all four. For a two-byte read at 0x102 the shift is 16, which picks the upper half of
	// the word at 0x100.
	const unsigned shift = unsigned(off & 3) * 8;
	return (word >> shift) & (width == 1 ? 0xffu : width == 2 ? 0xffffu : ~0u);
}

void RegFile::write(uint64_t off, uint64_t value, unsigned width)
{
	if ((width == 4 || width == 8) && (off & 3) == 0 && off + width <= len_ && plain(off) &&
	    (width == 4 || plain(off + 4))) {
		writes_.fetch_add(1, std::memory_order_relaxed);
		put(uint32_t(off), bus(uint32_t(value)));
		if (width == 8)
			put(uint32_t(off + 4), bus(uint32_t(value >> 32)));
		return;
	}
	in_access_++;
	{
		guard g(lock_);
		write_locked(off, value, width);
	}
	in_access_--;
	if (has_after_.load(std::memory_order_acquire) && in_access_ == 0)
		run_after_unlock();
}

void RegFile::write_locked(uint64_t off, uint64_t value, unsigned width)
{
	writes_.fetch_add(1, std::memory_order_relaxed);
	if (off + width > len_)
		return;
	if (width == 8) {
		write32(uint32_t(off), bus(uint32_t(value)));
		write32(uint32_t(off + 4), bus(uint32_t(value >> 32)));
		return;
	}
	if (width == 4 && off % 4 == 0) {
		write32(uint32_t(off), bus(uint32_t(value)));
		return;
	}
	// Merges the bytes into the stored word and writes it whole. Byte 0xab at offset 0x102 has
	// shift 16, so 0x11223344 becomes 0x11ab3344 in bus order.
	const uint32_t base = uint32_t(off & ~uint64_t(3));
	const unsigned shift = unsigned(off & 3) * 8;
	const uint32_t m = (width == 1 ? 0xffu : 0xffffu) << shift;
	write32(base, bus((bus(raw(base)) & ~m) | ((uint32_t(value) << shift) & m)));
}

// One count per thread, shared by all register files.
thread_local unsigned RegFile::in_access_ = 0;

// For work that must not run under the register lock. Outside an access it runs at once, otherwise
// it waits for the outermost access to end.
void RegFile::after_unlock(std::function<void()> fn)
{
	if (in_access_ == 0) {
		fn();
		return;
	}
	std::lock_guard<std::mutex> g(after_lock_);
	after_.push_back(std::move(fn));
	has_after_.store(true, std::memory_order_release);
}

void RegFile::run_after_unlock()
{
	std::vector<std::function<void()>> run;
	{
		std::lock_guard<std::mutex> g(after_lock_);
		// The list is taken out under after_lock_ and run without it, so the functions may access
		// registers or defer more work. They run in the order they were queued, perhaps on another
		// thread whose access ended first.
		run.swap(after_);
		has_after_.store(false, std::memory_order_release);
	}
	for (auto &fn : run)
		fn();
}

} // namespace ovx::model
