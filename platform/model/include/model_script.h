/*
 * A scripted fake: a table of the register accesses a driver is expected
 * to make, with the answers to its reads, played on a register file.
 * For hardware that is not modelled (bit-banged buses, indirect PHY
 * interfaces, firmware handshakes) the test writes down the exact sequence
 * the hardware wants and the script checks the driver against it.
 *
 *   model::VirtualClock clock;
 *   model::RegWindow win;                             // routed register window
 *   model::Script script(win.regs(), {
 *       ScriptStep::write(0x0000, 0x0010, 0x0030),    // bits 4-5 of CTRL must read 01
 *       ScriptStep::delay(10),                        // then at least 10 us
 *       ScriptStep::read(0x0000, 0x0080, 0x0080, 3),  // three reads see bit 7 set
 *   });
 *   hw.hw_addr = win.view();
 *   ... drive the code under test ...
 *   EXPECT_TRUE(script.done()) << script.report();
 *
 * Steps:
 *   read(off, value, mask, times)   the driver reads `off`; it sees `value`
 *                                   in the bits of `mask`, the held value in
 *                                   the others (mask 0: the held value)
 *   write(off, value, mask, times)  the driver writes `off`; the bits of
 *                                   `mask` must equal `value`'s; the value
 *                                   written is kept
 *   delay(us)                       at least `us` of virtual time passes
 *                                   before the next scripted access
 *
 * The script declares every offset its steps name as a plain register with
 * callbacks (replacing an earlier declaration of that offset); offsets it
 * does not name stay what the register file made them. Accesses are checked
 * in order; the first one that does not match the next step is recorded
 * with the step's number and what the driver did instead, and from then on
 * the scripted offsets behave as plain memory (the rest of the run is not
 * judged against a script it has left). done() is true when every step was
 * taken and nothing went wrong; report() says what happened, with the last
 * accesses seen. On destruction the offsets become plain registers again,
 * keeping their values.
 */
#ifndef MODEL_SCRIPT_H
#define MODEL_SCRIPT_H

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "model_regs.h"

namespace ovx::model {

struct ScriptStep {
	enum class Op : uint8_t { read, write, delay };
	Op op = Op::read;
	uint32_t offset = 0;
	uint32_t value = 0;
	uint32_t mask = ~0u;
	uint32_t times = 1;
	uint64_t us = 0;

	static ScriptStep read(uint32_t off, uint32_t value, uint32_t mask = ~0u, uint32_t times = 1)
	{
		return {Op::read, off, value, mask, times, 0};
	}
	static ScriptStep write(uint32_t off, uint32_t value, uint32_t mask = ~0u, uint32_t times = 1)
	{
		return {Op::write, off, value, mask, times, 0};
	}
	static ScriptStep delay(uint64_t us) { return {Op::delay, 0, 0, 0, 1, us}; }
};

class Script {
public:
	Script(RegFile &regs, std::initializer_list<ScriptStep> steps);
	Script(RegFile &regs, std::vector<ScriptStep> steps = {});
	~Script();
	Script(const Script &) = delete;
	Script &operator=(const Script &) = delete;

	/* Appends steps (a script may be built in pieces before the run). */
	void add(const std::vector<ScriptStep> &steps);
	void add(const ScriptStep &step) { add(std::vector<ScriptStep>{step}); }

	/* Every step taken (trailing delays included) and no mismatch. */
	bool done() const;
	/* True once an access did not match. */
	bool failed() const;
	/* Steps completed so far. */
	size_t position() const;
	/* What went wrong, where the script stands, and the last accesses. */
	std::string report() const;

private:
	struct Access {
		bool write;
		uint32_t off, value;
		uint64_t at_us;
	};
	void claim(uint32_t off);
	uint32_t on_read(RegFile &r, uint32_t off, uint32_t stored);
	void on_write(uint32_t off, uint32_t value);
	/* Consumes the delay steps in front of an access at virtual time now. */
	bool pass_delays(uint64_t now, std::string &why);
	void fail(std::string why);
	void note(bool write, uint32_t off, uint32_t value, uint64_t now);
	std::string describe(size_t step) const;

	RegFile &regs_;
	std::vector<ScriptStep> steps_;
	std::set<uint32_t> claimed_;
	size_t at_ = 0;          /* the step the next access must match */
	uint32_t taken_ = 0;     /* repeats of steps_[at_] already seen */
	uint64_t since_us_ = 0;  /* virtual time of the last scripted access */
	std::string failure_;
	uint64_t off_script_ = 0; /* accesses after the failure */
	std::vector<Access> last_; /* ring of the latest accesses */
	size_t last_next_ = 0;
};

/*
 * A register window for a scripted fake or a hand-built model: the model's
 * store, the driver's view routed through the register seam, and the
 * register file on the store. For tests that need no PCI function.
 */
/*
 * The mappable form is the non-PCI counterpart of model::Function, for
 * blocks a driver maps through a device file ("/dev/mem", a UIO map): it
 * has no driver view of its own; map() hands out a page-aligned mapping of
 * part of the window (a device-file claim's mmap returns it), routed
 * through the register seam, and unmap() (the claim's munmap) gives it
 * back. A window may be mapped several times at once, in pieces.
 *
 *   model::RegWindow ccsr(model::RegWindow::mappable, 0x100000);
 *   ccsr.regs().set_big_endian(true);
 *   void *va = ccsr.map(0xE8000, 0x1000);   // in the claim's mmap
 *   ccsr.unmap(va, 0x1000);                 // in the claim's munmap
 */
class RegWindow {
public:
	struct Mappable {};
	static constexpr Mappable mappable{};

	explicit RegWindow(size_t len = 0x20000);
	RegWindow(Mappable, size_t len);
	~RegWindow();
	RegWindow(const RegWindow &) = delete;
	RegWindow &operator=(const RegWindow &) = delete;

	/* False when the seam refused the range (the plain form). */
	bool ok() const { return routed_; }
	/* The address a driver uses (its hw_addr); null in the mappable form. */
	uint8_t *view() { return driver_.empty() ? nullptr : driver_.data(); }
	RegFile &regs() { return *regs_; }
	size_t size() const { return store_.size(); }

	/* Mappable form: [off, off + len) of the window at a new page-aligned
	 * address (off a multiple of the page size), or MAP_FAILED with errno
	 * (EINVAL outside the window or unaligned, ENOSPC when the seam is
	 * full, ENOMEM). */
	void *map(uint64_t off, size_t len);
	/* 0, or -ENOENT when va is not the start of one of this window's
	 * mappings; len is the caller's and must be that mapping's (-EINVAL). */
	int unmap(void *va, size_t len);
	/* Mappings currently handed out. */
	size_t mappings() const;

private:
	struct Mapping {
		void *va;
		size_t len;
		uint64_t off;
		RegWindow *win;
	};
	static uint64_t mapped_read(void *ctx, uint64_t off, unsigned width);
	static void mapped_write(void *ctx, uint64_t off, uint64_t value, unsigned width);
	std::vector<uint8_t> store_, driver_;
	std::unique_ptr<RegFile> regs_;
	bool routed_ = false;
	mutable std::mutex maps_lock_;
	std::vector<std::unique_ptr<Mapping>> maps_;
};

} // namespace ovx::model

#endif /* MODEL_SCRIPT_H */
