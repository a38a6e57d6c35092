/*
 * A job ring's registers: halt and reset, ring programming, coalescing,
 * and the decoding of error words for the log.
 */
#include <errno.h>

#include "caam_jr_pvt.h"
#include "caam_jr_regs.h"
#include "ovx_atomic.h"
#include "ovx_cycles.h"
#include "ovx_io.h"
#include "ovx_memory.h"

using namespace caam_jr_reg;

namespace ovx::caam_jr {

uint32_t caam_jr_read_reg(const struct caam_jr_job_ring *job_ring, uint32_t off)
{
	// The offset counts bytes from the start of the register page. The base is used as it is, so a
	// caller has to know that it is not null, as the has_registers() test ensures for the
	// coalescing calls.
	return ovx_io_read32(OVX_PTR_ADD(job_ring->register_base_addr, off));
}

void caam_jr_write_reg(const struct caam_jr_job_ring *job_ring, uint32_t off, uint32_t value)
{
	ovx_io_write32(OVX_PTR_ADD(job_ring->register_base_addr, off), value);
}

namespace {

/* The segment where this thread's last translation ended: a burst's
 * operations, buffers and contexts mostly live in one, so it is tried
 * first and the table is walked only when it misses. */
thread_local unsigned seg_hint;

// Returns the first segment that `hit` accepts, or null when there is no layout or no segment
// matches. The table ends at its first null address, or at OVX_MAX_MEMSEG entries when it is full.
template <typename Hit> const ovx_memseg *find_seg(Hit &&hit)
{
	const ovx_memseg *ms = ovx_eal_get_physmem_layout();
	if (ms == nullptr)
		return nullptr;
	// The hint is only a guess: it starts at 0 and may come from an unrelated address, so the
	// entry is tested in full before use. A wrong hint costs a walk, never a wrong answer.
	const unsigned h = seg_hint;
	if (h < OVX_MAX_MEMSEG && ms[h].addr != nullptr && hit(ms[h]))
		return &ms[h];
	for (unsigned i = 0; i < OVX_MAX_MEMSEG && ms[i].addr != nullptr; i++)
		if (hit(ms[i])) {
			seg_hint = i;
			return &ms[i];
		}
	return nullptr;
}

} // namespace

// Returns 0 both for an address outside every segment and for a segment that has no IO address, so
// 0 is the one failure value callers have to test for.
ovx_iova_t caam_jr_mem_vtop(const void *vaddr)
{
	const uintptr_t va = uintptr_t(vaddr);
	const ovx_memseg *s = find_seg([va](const ovx_memseg &m) {
		// The range is half open. With a segment at 0x10000 of length 0x1000 and IO address
		// 0x80000, 0x10234 gives 0x80234, while 0x11000 is already outside.
		return va >= uintptr_t(m.addr) && va < uintptr_t(m.addr) + m.len;
	});
	if (s == nullptr)
		return 0;
	return s->iova != OVX_BAD_IOVA ? s->iova + (va - uintptr_t(s->addr)) : 0;
}

void *caam_jr_mem_ptov(ovx_iova_t paddr)
{
	const ovx_memseg *s = find_seg([paddr](const ovx_memseg &m) {
		// Segments without an IO address are refused inside the test, because here the IO address
		// is what is searched; OVX_BAD_IOVA must not be taken for the start of a range.
		return m.iova != OVX_BAD_IOVA && paddr >= m.iova && paddr < m.iova + m.len;
	});
	return s != nullptr ? OVX_PTR_ADD(s->addr, paddr - s->iova) : nullptr;
}

namespace {

/* Reads off until (value & mask) != equal, at most SEC_TIMEOUT times; the tries left. */
unsigned poll_while(const caam_jr_job_ring *job_ring, uint32_t off, uint32_t mask, uint32_t equal, uint32_t *last)
{
	unsigned timeout = SEC_TIMEOUT;
	// The body runs before the count is tested, so *last is set even when the poll gives up. The
	// limit is 100000 tries with 10 us each, about one second; a first read that already differs
	// still costs one delay.
	do {
		*last = caam_jr_read_reg(job_ring, off);
		ovx_delay_us(SEC_POLL_US);
		if ((*last & mask) != equal)
			return timeout;
	} while (--timeout > 0);
	return 0;
}

/* Halts, then resets the ring: 0 or -1. */
int halt_and_reset(caam_jr_job_ring *job_ring)
{
	// The same bit is written twice with different effects. This write starts the halt, whose
	// progress shows in JRINT; the one after the halt is complete starts the reset, which is over
	// when the bit reads 0 again.
	caam_jr_write_reg(job_ring, JRCR, JRCR_RESET);
	(void)caam_jr_read_reg(job_ring, JRCR);
	uint32_t jrint;
	const unsigned left = poll_while(job_ring, JRINT, JRINT_HALT_MASK, JRINT_HALT_IN_PROGRESS, &jrint);
	CAAM_JR_LOG(INFO, "JRINT is %x\n", jrint);
	// The poll ends on any state other than "in progress", so its end alone does not prove a halt.
	// A field of 0x8 goes on to the reset; 0x4 after the last try, or 0, returns -1 and the ring
	// is not reset.
	if ((jrint & JRINT_HALT_MASK) != JRINT_HALT_COMPLETE) {
		CAAM_JR_LOG(ERR, "0x%x, %d\n", jrint, int(left));
		return -1;
	}
	caam_jr_write_reg(job_ring, JRCR, JRCR_RESET);
	uint32_t jrcr;
	poll_while(job_ring, JRCR, JRCR_RESET, JRCR_RESET, &jrcr);
	CAAM_JR_LOG(INFO, "%s(): JRCR is %x\n", "hw_shutdown_job_ring", jrcr);
	if (jrcr & JRCR_RESET) {
		CAAM_JR_LOG(ERR, "Failed to reset hw job ring %p\n", static_cast<void *>(job_ring));
		return -1;
	}
	return 0;
}

bool has_registers(const caam_jr_job_ring *job_ring)
{
	if (job_ring->register_base_addr != nullptr)
		return true;
	CAAM_JR_LOG(ERR, "Jr[%p] has reg base addr as NULL.driver not init\n", static_cast<const void *>(job_ring));
	return false;
}

void set_ring_base(caam_jr_job_ring *job_ring, uint32_t hi, uint32_t lo, const void *ring, const char *fmt)
{
	const ovx_iova_t iova = caam_jr_mem_vtop(ring);
	// The 64-bit IO address is split over two registers: 0x123456780 is written as 0x1 and
	// 0x23456780. Both are read back only for the log line; the value is not compared. `fmt` has
	// to take one string and three unsigned longs, in that order.
	caam_jr_write_reg(job_ring, hi, uint32_t(iova >> 32));
	caam_jr_write_reg(job_ring, lo, uint32_t(iova));
	const uint64_t back = uint64_t(caam_jr_read_reg(job_ring, hi)) << 32 | caam_jr_read_reg(job_ring, lo);
	ovx_log(OVX_LOG_INFO, caam_jr_logtype, fmt, "hw_reset_job_ring", (unsigned long)uintptr_t(ring),
		(unsigned long)iova, (unsigned long)back);
}

} // namespace

int hw_shutdown_job_ring(struct caam_jr_job_ring *job_ring)
{
	if (job_ring->register_base_addr == nullptr) {
		CAAM_JR_LOG(ERR, "Jr[%p] has reg base addr as NULL.driver not init\n", static_cast<void *>(job_ring));
		return 0;
	}
	CAAM_JR_LOG(INFO, "Resetting Job ring %p\n", static_cast<void *>(job_ring));
	// Interrupts stay off while the ring is halted and reset. The result is kept in `ret` so that
	// they are switched on again after a failure too, except for a ring in poll mode, which stays
	// without them.
	caam_jr_disable_irqs(job_ring->irq_fd);
	const int ret = halt_and_reset(job_ring);
	if (job_ring->jr_mode != SEC_NOTIFICATION_TYPE_POLL)
		caam_jr_enable_irqs(job_ring->irq_fd);
	return ret;
}

int hw_reset_job_ring(struct caam_jr_job_ring *job_ring)
{
	// The ring is halted and reset before its sizes and bases are written; if that fails, none of
	// these registers is touched.
	const int ret = hw_shutdown_job_ring(job_ring);
	if (ret != 0) {
		CAAM_JR_LOG(ERR, "Failed resetting job ring in hardware\n");
		return ret;
	}
	// Sizes are in entries, not bytes: 512 input entries of 8 bytes and 512 output entries of 12
	// bytes. The record's cidx and pidx are not changed by this function.
	caam_jr_write_reg(job_ring, IRS, SEC_JOB_RING_SIZE);
	caam_jr_write_reg(job_ring, ORS, SEC_JOB_RING_SIZE);
	set_ring_base(job_ring, IRBA_HI, IRBA_LO, job_ring->input_ring,
		      "caam_jr: %s():  Set input ring base address to : Virtual: 0x%lx,Physical: 0x%lx, "
		      "Read from HW: 0x%lx\n");
	set_ring_base(job_ring, ORBA_HI, ORBA_LO, job_ring->output_ring,
		      "caam_jr: %s():  Set output ring base address to: Virtual: 0x%lx,Physical: 0x%lx, "
		      "Read from HW: 0x%lx\n");
	return 0;
}

int hw_job_ring_set_coalescing_param(struct caam_jr_job_ring *job_ring, uint16_t irq_coalescing_timer,
				     uint8_t irq_coalescing_count)
{
	if (!has_registers(job_ring))
		return -1;
	// The count fills bits 8-15 and the timer bits 16-31, so a timer of 0x400 and a count of 0x10
	// give 0x04001000. The whole register is replaced, which also clears JRCFG_ICEN: set the
	// parameters first, then enable coalescing.
	const uint32_t reg_val = uint32_t(irq_coalescing_timer) << JRCFG_ICTT_SHIFT |
				 uint32_t(irq_coalescing_count) << JRCFG_ICDCT_SHIFT;
	caam_jr_write_reg(job_ring, JRCFG, reg_val);
	CAAM_JR_LOG(INFO, "%s(): Set coalescing params on jr %p timer:%d, desc count: %d\n", __func__,
		    static_cast<void *>(job_ring), int(irq_coalescing_timer), int(irq_coalescing_count));
	return 0;
}

int hw_job_ring_enable_coalescing(struct caam_jr_job_ring *job_ring)
{
	if (!has_registers(job_ring))
		return -1;
	// Reading first keeps the thresholds already programmed. The read and the write are separate
	// accesses, so two threads must not change one ring's JRCFG at the same time.
	caam_jr_write_reg(job_ring, JRCFG, caam_jr_read_reg(job_ring, JRCFG) | JRCFG_ICEN);
	CAAM_JR_LOG(INFO, "%s(): Enabled coalescing on jr %p \n", __func__, static_cast<void *>(job_ring));
	return 0;
}

int hw_job_ring_disable_coalescing(struct caam_jr_job_ring *job_ring)
{
	if (!has_registers(job_ring))
		return -1;
	// Clears the enable bit alone; the thresholds stay in the register and apply again at the next
	// enable.
	caam_jr_write_reg(job_ring, JRCFG, caam_jr_read_reg(job_ring, JRCFG) & ~JRCFG_ICEN);
	CAAM_JR_LOG(INFO, "%s(): Disabled coalescing on jr %p \n", __func__, static_cast<void *>(job_ring));
	return 0;
}

void hw_job_ring_error_print(struct caam_jr_job_ring *job_ring, uint32_t code)
{
	void *jr = static_cast<void *>(job_ring);
	// The cases are values of the JRINT error field, so `code` has to be masked with
	// JRINT_ERR_TYPE_MASK beforehand: 0x902 masked gives 0x900, "added too many", but unmasked it
	// would be logged as unknown.
	switch (code) {
	case JRINT_ERR_WRITE_STATUS:
		CAAM_JR_LOG(ERR, "Error writing status to Output Ring \n");
		break;
	case JRINT_ERR_BAD_INPUT_BASE:
		CAAM_JR_LOG(ERR, "Bad Input Ring Base (%p) (not on a 4-byte boundary) \n", jr);
		break;
	case JRINT_ERR_BAD_OUTPUT_BASE:
		CAAM_JR_LOG(ERR, "Bad Output Ring Base (%p) (not on a 4-byte boundary) \n", jr);
		break;
	case JRINT_ERR_WRITE_IRBA:
		CAAM_JR_LOG(ERR, "Invalid write to Input Ring Base Address Register \n");
		break;
	case JRINT_ERR_WRITE_ORBA:
		CAAM_JR_LOG(ERR, "Invalid write to Output Ring Base Address Register \n");
		break;
	case JRINT_ERR_RES_B4_HALT:
		CAAM_JR_LOG(ERR, "Job Ring [%p] released before Job Ring is halted\n", jr);
		break;
	case JRINT_ERR_REM_TOO_MANY:
		CAAM_JR_LOG(ERR, "Removed too many jobs from job ring [%p]\n", jr);
		break;
	case JRINT_ERR_ADD_TOO_MANY:
		CAAM_JR_LOG(ERR, "Added too many jobs on job ring [%p]\n", jr);
		break;
	default:
		CAAM_JR_LOG(ERR, " Unknown SEC JR Error :%d\n", int(code));
		break;
	}
}

namespace {

void handle_deco_err(uint32_t error_code)
{
	// For a status of 0xF1050014 the jump bit is set, the index is 0x05 and the code 0xF1, which
	// is the HFN threshold warning: the descriptor did complete. The code needs no mask, since the
	// shift leaves only the top 8 bits.
	const uint32_t jmp = (error_code & JRSTA_JUMP) ? 1 : 0;
	const uint32_t index = (error_code >> JRSTA_INDEX_SHIFT) & 0xFF;
	const uint32_t code = error_code >> JRSTA_CODE_SHIFT;
	CAAM_JR_LOG(INFO, "%s(): JMP: %d, Descriptor Index: 0x%x\n", "hw_handle_deco_err", int(jmp), index);
	if (code == JRSTA_DECO_HFN_THRESHOLD)
		CAAM_JR_LOG(INFO,
			    "%s():  Warning: Descriptor completed normally,but 3GPP HFN matches or exceeds the "
			    "Threshold \n",
			    "hw_handle_deco_err");
	else
		CAAM_JR_LOG(INFO, "%s(): Error 0x%04x not implemented\n", "hw_handle_deco_err", code);
}

} // namespace

void hw_handle_job_ring_error(struct caam_jr_job_ring *, uint32_t error_code)
{
	// The low four bits name the unit that reported the status and so decide how the other bits
	// are read. This function only logs; it returns nothing, and what becomes of the job is up to
	// the caller.
	switch (error_code & JRSTA_SSRC_MASK) {
	case JRSTA_SSRC_NONE:
		CAAM_JR_LOG(ERR, "No Status Source \n");
		break;
	case JRSTA_SSRC_CCB:
		CAAM_JR_LOG(ERR, "CCB Status Source\n");
		CAAM_JR_LOG(INFO, "%s():  Not implemented\n", "hw_handle_ccb_err");
		break;
	case JRSTA_SSRC_JUMP_HALT_USER:
		CAAM_JR_LOG(ERR, "Jump Halt User Status Source\n");
		CAAM_JR_LOG(INFO, "%s():  Not implemented\n", "hw_handle_jmp_halt_user_err");
		break;
	case JRSTA_SSRC_DECO:
		CAAM_JR_LOG(ERR, "DECO Status Source\n");
		handle_deco_err(error_code);
		break;
	case JRSTA_SSRC_JRERROR:
		CAAM_JR_LOG(ERR, "Job Ring Status Source\n");
		CAAM_JR_LOG(INFO, "%s():  Not implemented\n", "hw_handle_jr_err");
		break;
	case JRSTA_SSRC_JUMP_HALT_CC:
		CAAM_JR_LOG(ERR, "Jump Halt Condition Codes\n");
		CAAM_JR_LOG(INFO, "%s(): JMP: %d, Descriptor Index: 0x%x, Condition: 0x%x\n",
			    "hw_handle_jmp_halt_cond_err", (error_code & JRSTA_JUMP) ? 1 : 0,
			    (error_code >> JRSTA_INDEX_SHIFT) & 0xFF, error_code >> JRSTA_CODE_SHIFT);
		break;
	default:
		CAAM_JR_LOG(ERR, "Unknown SSRC\n");
		break;
	}
}

} // namespace ovx::caam_jr
