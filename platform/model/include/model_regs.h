/*
 * A register file: the side effects of a controller's registers, declared
 * as a table and served behind the runtime's register seam (ovx_io.h).
 *
 *   RegFile regs(bar0_model_view, 128 * 1024);     // the model's mapping of the BAR file
 *   regs.declare({0x00c0, 0, RegKind::rc});         // interrupt cause, read to clear
 *   regs.declare({0x0014, 0, RegKind::rw}, nullptr,
 *                [](RegFile &r, uint32_t off, uint32_t v, uint32_t old) { ... });
 *   regs.latency(0x0014, 3, 0x2);                   // "done" bit 1 shows on the 4th read
 *   regs.declare({0x0010, 0x100, RegKind::rw, 1, 4, ~0u, 0, nullptr, "EECD"});
 *   regs.set_reset(0x0010, 0x300);                  // a variant's reset value, same callbacks
 *
 * The backing store is the BAR file itself, so a hexdump of resource0 shows
 * what the device holds; offsets never declared are plain memory. Accesses
 * from the driver (read/write) apply the kinds, knobs and callbacks; the
 * model itself uses get/set, which apply nothing. Callbacks run under the
 * file's lock and must use get/set only. A driver's aligned 32- or 64-bit
 * access to a plain register (never declared, or rw with every bit
 * writable and no callback, and no knob) is a plain access to the store:
 * no lock, no lookup.
 *
 * Kinds (32-bit registers):
 *   rw       plain; `mask` limits the bits a write changes
 *   ro       writes ignored (the model sets it)
 *   rc       a read returns the value and clears it; a write of 1s also clears
 *   w1c      a write of 1 clears those bits
 *   w1s      a write of 1 sets those bits (the "set" register of a cause)
 *   sc       command bits (`mask`) that stay set until the model clears them
 *   sor      set on read: a read returns the value, then sets `mask`;
 *            a write stores the value
 *   wo       a write is seen by the callback and not kept; reads give 0
 *   alias    the register at `alias_of` (in this or another file)
 *   counter32 / counter32_free / counter36 / counter48
 *            statistics: count() adds; counter32 clears on read;
 *            counter32_free runs free (reads leave it, it wraps at 2^32);
 *            counter36 keeps its high 4 bits at offset + 4 and clears on
 *            reading them; counter48 runs free over offset and offset + 4
 *            (16 bits)
 *
 * Knobs, per register:
 *   latency(off, n, bits)  after each driver write, `bits` read as 0 for n reads
 *   never(off, bits)       `bits` never read as set (a handshake that never ends)
 *   error(off, bits)       `bits` read as set (an error the device reports)
 *   hold(off, bits)        `bits` read as set and a driver write cannot change
 *                          them (held by firmware or another function)
 */
#ifndef MODEL_REGS_H
#define MODEL_REGS_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ovx::model {

enum class RegKind : uint8_t {
	rw,
	ro,
	rc,
	w1c,
	w1s,
	sc,
	sor,
	wo,
	alias,
	counter32,
	counter32_free,
	counter36,
	counter48,
};

class RegFile;

struct RegSpec {
	uint32_t offset = 0;
	uint32_t reset = 0;
	RegKind kind = RegKind::rw;
	uint32_t count = 1;   /* a strided range of `count` registers */
	uint32_t stride = 4;
	uint32_t mask = ~0u;  /* rw: writable bits; sc: command bits; sor: bits set by a read */
	uint32_t alias_of = 0;
	RegFile *alias_file = nullptr; /* alias into another function's file; null: this one */
	const char *name = nullptr;    /* what reports and faults call it (a range: name[i]) */
};

/* The short form of a named declaration: named("ICR", 0x00c0, RegKind::rc). */
constexpr RegSpec named(const char *name, uint32_t off, RegKind kind = RegKind::rw, uint32_t reset = 0,
			uint32_t count = 1, uint32_t stride = 4, uint32_t mask = ~0u)
{
	RegSpec s{off, reset, kind, count, stride, mask};
	s.name = name;
	return s;
}

/* A read callback gives the value the driver sees (`stored` is the value
 * held); a write callback sees the value written and the one before. The
 * index is the register's place in its strided range. */
using RegRead = std::function<uint32_t(RegFile &, uint32_t off, uint32_t stored)>;
using RegWrite = std::function<void(RegFile &, uint32_t off, uint32_t value, uint32_t old)>;
/* A write callback that wants the value written alone. */
inline RegWrite on_value(std::function<void(uint32_t)> fn)
{
	return [fn = std::move(fn)](RegFile &, uint32_t, uint32_t v, uint32_t) { fn(v); };
}

class RegFile {
public:
	/* `store`: the model's view of the BAR, `len` bytes. */
	RegFile(void *store, size_t len);
	RegFile(const RegFile &) = delete;
	RegFile &operator=(const RegFile &) = delete;

	/* Declares a register or range; a later declaration of an offset replaces it. */
	void declare(const RegSpec &spec, RegRead on_read = nullptr, RegWrite on_write = nullptr);
	/* A variant's own reset value for the declared register at `off` (its
	 * whole range), applied now and at every reset; the callbacks stay. */
	void set_reset(uint32_t off, uint32_t v);
	/* The name the declaration gave `off` ("EERD", "RDT[3]"), empty when none. */
	std::string name(uint32_t off) const;
	/* "0x00014 (EERD)", or "0x00014" for an unnamed offset. */
	std::string describe(uint32_t off) const;
	/* Every declared register back to its reset value (others untouched). */
	void reset();
	/* Resets the declared registers in [from, to). */
	void reset_range(uint32_t from, uint32_t to);

	/* Model side: the value held, no side effects. */
	uint32_t get(uint32_t off) const;
	void set(uint32_t off, uint32_t v);
	void set_bits(uint32_t off, uint32_t bits) { set(off, get(off) | bits); }
	void clear_bits(uint32_t off, uint32_t bits) { set(off, get(off) & ~bits); }
	/* Adds to a counter register, wrapping at its width. */
	void count(uint32_t off, uint64_t n);
	/* The same for a counter of the kind the caller declared it with (no
	 * look-up: for counters a data path moves per frame). */
	void count(uint32_t off, uint64_t n, RegKind kind);

	/* Driver side, with the kinds, knobs and callbacks (width 1, 2, 4 or 8). */
	uint64_t read(uint64_t off, unsigned width);
	void write(uint64_t off, uint64_t value, unsigned width);

	void latency(uint32_t off, unsigned reads, uint32_t bits);
	void never(uint32_t off, uint32_t bits);
	void error(uint32_t off, uint32_t bits);
	void hold(uint32_t off, uint32_t bits);
	/* Bits a driver cannot take at the moment (hold). */
	uint32_t held(uint32_t off) const;
	/* Removes every knob. */
	void clear_knobs();

	/* Driver reads and writes seen, for tests. */
	uint64_t reads() const { return reads_.load(std::memory_order_relaxed); }
	uint64_t writes() const { return writes_.load(std::memory_order_relaxed); }

	size_t size() const { return len_; }
	void *store() const { return store_; }
	/* Big-endian registers: the store holds each 32-bit value's bytes
	 * most significant first, and the driver's accesses see those bytes;
	 * get/set and callbacks still see values. */
	void set_big_endian(bool on) { big_endian_ = on; }
	bool big_endian() const { return big_endian_; }
	/* The lock the callbacks run under; a model takes it for its own changes. */
	std::recursive_mutex &lock() { return lock_; }
	/* Runs fn after the driver access in progress has released the lock
	 * (a callback's delivery to another function's file), or at once when
	 * no access is in progress on this thread. */
	void after_unlock(std::function<void()> fn);

private:
	struct Reg {
		RegSpec spec;
		RegRead on_read;
		RegWrite on_write;
	};
	struct Knob {
		unsigned latency = 0;
		uint32_t latency_bits = 0;
		unsigned pending = 0;
		uint32_t never = 0;
		uint32_t error = 0;
		uint32_t hold = 0;
	};
	Reg *find(uint32_t off);
	/* Whether a driver's access to the word at off needs nothing but the store. */
	bool plain(uint64_t off) const { return __atomic_load_n(&plain_[off >> 2], __ATOMIC_ACQUIRE) != 0; }
	/* Re-reads the word's declaration and knobs into plain_ (under the lock). */
	void refresh(uint32_t off);
	uint32_t read32(uint32_t off);
	void write32(uint32_t off, uint32_t v);
	uint32_t raw(uint32_t off) const;
	/* A value as the bus carries it, and back (the same swap). */
	uint32_t bus(uint32_t v) const { return big_endian_ ? __builtin_bswap32(v) : v; }
	void put(uint32_t off, uint32_t v);

	uint8_t *store_;
	size_t len_;
	std::vector<Reg> regs_;
	std::unordered_map<uint32_t, size_t> index_; /* offset -> regs_ */
	std::unordered_map<uint32_t, Knob> knobs_;
	/* Names outlive a later unnamed declaration of the offset (a script's). */
	std::unordered_map<uint32_t, std::pair<const char *, int>> names_; /* offset -> name, index or -1 */
	mutable std::recursive_mutex lock_;
	std::vector<uint8_t> plain_; /* per 32-bit word */
	std::atomic<uint64_t> reads_{0};
	std::atomic<uint64_t> writes_{0};
	bool big_endian_ = false;
	uint64_t read_locked(uint64_t off, unsigned width);
	void write_locked(uint64_t off, uint64_t value, unsigned width);
	void run_after_unlock();
	std::mutex after_lock_;
	std::vector<std::function<void()>> after_;
	std::atomic<bool> has_after_{false};
	static thread_local unsigned in_access_;
};

} // namespace ovx::model

#endif /* MODEL_REGS_H */
