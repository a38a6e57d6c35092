/* The program record as the builders drive it: labels, patching, short forms. */
#ifndef SEC_DESC_SHDSC_PROGRAM_H
#define SEC_DESC_SHDSC_PROGRAM_H

#include "sec_desc_rta.h"

namespace ovx::sec_desc::detail {

// Gives descriptor builders a record for one descriptor under construction, with short calls that
// forward to the RTA emit functions. The record carries the buffer, position, pointer size and
// byte order, so builders pass only what varies. Jumps whose target is not yet known are emitted
// first, and their returned position is handed to a patch call later.
constexpr uint32_t SHRD = RTA_JMP_SHRD;
constexpr uint32_t GCM_KEY_INLINE_MAX = 132;

struct program : rta_program {
	program(uint32_t *buf, bool ps, bool swap, rta_sink sink)
	{
		rta_program_init(this, buf, SEC_DESC_MAX_WORDS, sink);
		ptr64 = ps;
		byte_swap = swap;
	}
	int here() const { return (int)pc; }
	/* A local jump emitted with offset 0, patched to its label later. */
	int jump_to_label(uint32_t conditions = 0)
	{
		return rta_jump(this, 0, RTA_JUMP_LOCAL, RTA_JUMP_TEST_ALL, conditions);
	}
	// The word to patch is already stored in the program's byte order, so byte_swap has to go
	// along with it.
	void patch_jmp(int jump, int target) { rta_patch_jmp(words, byte_swap, jump, target); }
	void patch_move(int move, int target) { rta_patch_move(words, byte_swap, move, target); }
	void patch_header(int hdr, int target) { rta_patch_header(words, byte_swap, hdr, target); }
	int math(uint32_t op1, uint32_t fn, uint32_t op2, uint32_t res, uint32_t len,
		 uint32_t opts = 0)
	{
		return rta_math(this, op1, fn, op2, res, len, opts);
	}
	// RTA_IMM2 marks the second operand as a literal value; without it the number would be read as
	// a register code.
	int mathi_imm(uint32_t op1, uint32_t fn, uint64_t imm, uint32_t res, uint32_t len,
		      uint32_t opts = 0)
	{
		return rta_math(this, op1, fn, imm, res, len, opts | RTA_IMM2);
	}
	int key(uint32_t dst, const rta_alg_info &k, uint32_t flags)
	{
		return rta_key(this, dst, k.key_flags, k.key, k.key_len, flags);
	}
	int seq_fifo_load(uint32_t src, uint32_t len, uint32_t flags)
	{
		return rta_fifo_load(this, src, 0, len, flags | RTA_SEQ);
	}
	int seq_fifo_store(uint32_t src, uint32_t flags)
	{
		return rta_fifo_store(this, src, flags | RTA_SEQ);
	}
	int seq_load(uint32_t dst, uint32_t off, uint32_t len)
	{
		return rta_load(this, 0, dst, off, len, RTA_SEQ);
	}
	int seq_store(uint32_t src, uint32_t off, uint32_t len)
	{
		return rta_store(this, src, off, len, RTA_SEQ);
	}
	// Halts with the given status when the condition fails, and otherwise falls through to the
	// next command.
	int halt_unless(uint32_t status, uint32_t cond)
	{
		return rta_jump(this, status, RTA_JUMP_HALT_USER, RTA_JUMP_TEST_NOT_ALL, cond);
	}
};

inline uint32_t key_flags_for(const program &p, const rta_alg_info &k)
{
	return inline_flags(&p, k.key_location);
}

} // namespace ovx::sec_desc::detail

#endif
