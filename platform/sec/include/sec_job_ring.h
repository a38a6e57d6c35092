/*
 * The engine model behind one job ring: the ring's register page, its
 * input ring of job-descriptor addresses and its output ring of finished
 * jobs, driven through the register seam the way the hardware is.
 *
 *   model::Dma dma;
 *   sec_model::Engine sec(dma);
 *   sec_model::JobRing jr(dma, sec);
 *   uio.add_platform(0, "kyr-jr0", "0x1000", {[&](uint64_t o, size_t l) { return jr.map(o, l); },
 *                                            [&](void *v, size_t l) { return jr.unmap(v, l); }});
 *
 * Each pulse on IRJA takes the next input entry (an 8-byte IO address in
 * the processor's order), runs the job descriptor there through
 * Engine::run_job (job words in the processor's order, the shared
 * descriptor byte-swapped, scatter-gather tables of 16-byte entries whose
 * length word carries the final bit 30), writes the 12-byte output entry
 * (address, status word) and raises ORSF; each write of n to ORJR lowers it
 * by n. JRCR: the first write halts the ring (the JRINT halt state reads 4
 * once, then 8), the second resets it (JRCR bit 0 reads 1 once, then 0; the
 * ring's indices and ORSF start again).
 *
 * Status words, as the engine reports them: 0 for success, otherwise the
 * source in bits 0-3 (4: DECO, 3: halted with user status), the jump flag
 * in bit 4, the descriptor index in bits 16-23 and the error or condition
 * code in bits 24-31. The model's outcomes:
 *
 *   outcome            status word
 *   ok                 0
 *   ok, HFN threshold  0xF1000004 (hfn_threshold_code, a warning)
 *   malformed          0x01000004
 *   bad_length         0x02000004
 *   not_supported      0x03000004
 *   not_modelled       0x04000004
 *   dma_fault          0x05000004
 *   icv_mismatch       0x0A000004
 *   halted             user status << 24 | 3
 */
#ifndef SEC_JOB_RING_H
#define SEC_JOB_RING_H

#include <stddef.h>
#include <stdint.h>

#include <mutex>

#include "model_script.h"
#include "sec_model.h"

namespace ovx::sec_model {

namespace jr_status {
constexpr uint32_t SRC_DECO = 4, SRC_JUMP_HALT_USER = 3;
constexpr uint32_t CODE_MALFORMED = 0x01, CODE_BAD_LENGTH = 0x02, CODE_NOT_SUPPORTED = 0x03,
		   CODE_NOT_MODELLED = 0x04, CODE_DMA_FAULT = 0x05, CODE_ICV = 0x0A;
} // namespace jr_status

/* The status word of a finished job. */
uint32_t job_status_word(const result &r);

class JobRing {
public:
	static constexpr size_t page = 0x1000;

	JobRing(model::Dma &dma, Engine &engine);
	JobRing(const JobRing &) = delete;
	JobRing &operator=(const JobRing &) = delete;

	model::RegWindow &window() { return win_; }
	model::RegFile &regs() { return win_.regs(); }
	/* The UIO map 0 of the ring: its register page. */
	void *map(uint64_t off, size_t len) { return win_.map(off, len); }
	int unmap(void *va, size_t len) { return win_.unmap(va, len); }

	/* Knobs: a halt that never leaves state 4, a reset whose bit never
	 * clears (turned off, the reset under way finishes). */
	void halt_never_ends(bool on);
	void reset_never_ends(bool on);
	/* JRINT reports an error of this type (0x100 .. 0x900; 0 clears it). */
	void raise_error(uint32_t type);
	/* The next finished job reports this status word instead of its own. */
	void next_status(uint32_t status);
	/* Jobs wait on the input ring until released (a silent ring). */
	void hold(bool on);
	/* Runs the jobs held so far; how many. */
	unsigned release();
	/* Puts an entry on the output ring as the engine would (for bad entries). */
	void finish(uint64_t desc, uint32_t status);

	uint64_t jobs_run() const;
	/* The result of the latest job run. */
	result last() const;

private:
	void on_irja(uint32_t n);
	void on_orjr(uint32_t n);
	void on_jrcr(uint32_t v);
	uint32_t on_jrint(uint32_t stored);
	uint32_t on_jrcr_read(uint32_t stored);
	void run_next();
	void put_output(uint64_t desc, uint32_t status);
	void reset_ring();
	bool resolve(uint64_t table, uint32_t len, std::vector<segment> *out);

	model::Dma &dma_;
	Engine &engine_;
	model::RegWindow win_;
	bool halt_never_ = false, reset_never_ = false, resetting_ = false, hold_ = false;
	bool forced_ = false;
	uint32_t forced_status_ = 0;
	uint32_t in_idx_ = 0, out_idx_ = 0, pending_ = 0;
	uint64_t jobs_ = 0;
	result last_;
};

} // namespace ovx::sec_model

#endif
