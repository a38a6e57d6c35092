/* PDCP control- and user-plane shared descriptors. */
#include <errno.h>

#include "sec_desc_builders.h"
#include "sec_desc_rta.h"
#include "shdsc_program.h"

namespace ovx::sec_desc {

using namespace detail;

// Builds the shared descriptors that have the SEC engine cipher, authenticate or copy PDCP frames.
// One private builder serves each plane, and the public entry points at the end only fix its
// direction and setup. Each builder emits a header word, a four-word PDB, the commands that let a
// frame override the HFN, and then a body chosen by algorithm. That order matters, because later
// commands address PDB words by fixed byte offsets. Control-plane tables are indexed by cipher,
// then by integrity algorithm.
const uint32_t desc_share[4][4] = {
	{SHARE_WAIT, SHARE_ALWAYS, SHARE_ALWAYS, SHARE_ALWAYS},
	{SHARE_ALWAYS, SHARE_ALWAYS, SHARE_WAIT, SHARE_WAIT},
	{SHARE_ALWAYS, SHARE_ALWAYS, SHARE_ALWAYS, SHARE_WAIT},
	{SHARE_ALWAYS, SHARE_WAIT, SHARE_WAIT, SHARE_ALWAYS},
};

namespace {

constexpr uint32_t PDCP_PDB_TYPE_NO_PDB = 0, PDCP_PDB_TYPE_FULL_PDB = 1,
		   PDCP_PDB_TYPE_REDUCED_PDB = 2;
constexpr uint32_t PDCP_CTRL_PLANE_PROTO = 0x43, PDCP_MIXED_PROTO = 0x44,
		   PDCP_USER_PLANE_PROTO = 0x42;
// Word index of the first command, after one header word and four PDB words; it must change if the
// PDB's length does.
constexpr uint32_t PDCP_HFN_START_INDEX = 5;

bool zuc_ok(const program &p, const char *fn)
{
	if (rta_sec_era >= RTA_SEC_ERA_5)
		return true;
	rta_log_err(&p, fn, "Invalid era for selected algorithm\n");
	return false;
}

uint32_t optype(bool encap) { return encap ? OP_TYPE_ENCAP_PROTOCOL : OP_TYPE_DECAP_PROTOCOL; }

using cp_body = int (*)(program &, bool encap, const rta_alg_info &c, const rta_alg_info &a);

// With both algorithms null, the frame is copied while a 4-byte MAC-I is added or dropped: 40
// bytes become 44, or 44 become 40.
int pdcp_insert_cplane_null_op(program &p, bool encap, const rta_alg_info &, const rta_alg_info &)
{
	p.math(SEQ_IN_SZ, MATH_FUN_ADD, ZERO, VSEQ_IN_SZ, 4);
	p.mathi_imm(SEQ_IN_SZ, encap ? MATH_FUN_ADD : MATH_FUN_SUB, 4, VSEQ_OUT_SZ, 4);
	// Only the sign of the result is wanted, and the next command tests it, so no math may come
	// between them. A length of 0x2FFE goes on, while 0x2FFF gives zero and halts with status
	// 0xF1.
	p.mathi_imm(VSEQ_IN_SZ, MATH_FUN_SUB, 0x2FFF, NONE, 4);
	p.halt_unless(0xF1, RTA_JMP_MATH_N);
	// MATH0 becomes the length without the MAC-I. The whole input is loaded, but the move passes
	// on just MATH0 bytes, which is how decapsulation drops the last four.
	p.math(encap ? VSEQ_IN_SZ : VSEQ_OUT_SZ, MATH_FUN_ADD, ZERO, MATH0, 4);
	p.seq_fifo_store(MSG, RTA_VLF);
	p.seq_fifo_load(MSG1, 0, RTA_VLF | RTA_FLUSH1 | RTA_LAST1);
	rta_move(&p, RTA_MOVE, AB1, 0, OUT_FIFO, 0, MATH0, 0);
	if (encap) {
		/* a zero MAC-I */
		p.math(MATH1, MATH_FUN_XOR, MATH1, MATH0, 8);
		rta_move(&p, RTA_MOVE, MATH0, 0, OUT_FIFO, 0, 4, RTA_IMM);
	}
	return 0;
}

/* Loads the COUNT byte, re-reads the sequence from its start, builds the block. */
void int_only_prologue(program &p)
{
	// The CALM jump to the very next command waits for this byte to arrive in MATH0 before the AND
	// reads it.
	p.seq_load(MATH0, 7, 1);
	rta_jump(&p, 1, RTA_JUMP_LOCAL, RTA_JUMP_TEST_ALL, RTA_JMP_CALM);
	rta_seq_in_ptr(&p, 1, RTA_RTO);
	// Keeps the five bits of the sequence number. The PDB holds the HFN shifted left by five, so a
	// later OR yields COUNT: HFN 3 and number 7 give 0x60 | 7 = 0x67.
	p.mathi_imm(MATH0, MATH_FUN_AND, 0x1F000000, MATH1, 8, 1u << 26);
	p.math(MATH1, MATH_FUN_SHLD, MATH1, MATH1, 8);
}

// Sets the variable lengths to the message without its MAC-I, so 44 received bytes give 40. MATH1
// is overwritten and then serves as the byte count of the move to the output FIFO, so the sequence
// number must be merged into MATH2 before this runs.
void int_only_lengths(program &p, bool encap)
{
	if (encap)
		p.math(SEQ_IN_SZ, MATH_FUN_SUB, ZERO, MATH1, 4);
	else
		p.mathi_imm(SEQ_IN_SZ, MATH_FUN_SUB, 4, MATH1, 4);
	p.math(MATH1, MATH_FUN_SUB, ZERO, VSEQ_IN_SZ, 4);
	p.math(MATH1, MATH_FUN_SUB, ZERO, VSEQ_OUT_SZ, 4);
	p.seq_fifo_store(MSG, RTA_VLF);
}

// Authenticates a frame that stays in clear. The snooping load hands the input to both classes:
// one computes the MAC while the other's copy is moved to the output. AES authenticates in class 1
// and copies from AB2; SNOW and ZUC use class 2 and copy from AB1.
int pdcp_insert_cplane_int_only_op(program &p, bool encap, const rta_alg_info &,
				   const rta_alg_info &a)
{
	static const char fn[] = "pdcp_insert_cplane_int_only_op";
	uint32_t icv = encap ? ICV_CHECK_DISABLE : ICV_CHECK_ENABLE;
	constexpr uint32_t snoop = RTA_VLF | RTA_LAST1 | RTA_LAST2 | RTA_FLUSH1;
	switch (a.alg_type) {
	case PDCP_AUTH_TYPE_AES:
		p.key(KEY1, a, key_flags_for(p, a));
		int_only_prologue(p);
		// Bytes 8 to 15 are the PDB's HFN word and its bearer and direction word. Reading them at
		// run time picks up an HFN that insert_hfn_ov_op has written there.
		rta_move(&p, RTA_MOVEB, DESC_BUF, 8, MATH2, 0, 8, RTA_WAITCOMP | RTA_IMM);
		p.math(MATH1, MATH_FUN_OR, MATH2, MATH2, 8);
		rta_move(&p, RTA_MOVEB, MATH2, 0, IFIFO_AB1, 0, 8, RTA_IMM);
		int_only_lengths(p, encap);
		rta_operation(&p, OP_ALG_ALGSEL_AES, 0x600, OP_ALG_AS_INITFINAL, icv, DIR_ENC);
		rta_move(&p, RTA_MOVE, AB2, 0, OUT_FIFO, 0, MATH1, 0);
		p.seq_fifo_load(MSG_IN_SNOOP, 0, snoop);
		if (encap)
			p.seq_store(CTX1, 0, 4);
		else
			p.seq_fifo_load(ICV1, 4, RTA_FLUSH1 | RTA_LAST1);
		// Returns here because the shared tail below works on the class 2 context and ICV.
		return 0;
	case PDCP_AUTH_TYPE_SNOW: {
		/*
		 * The engine takes the first word of an 8-byte MATH immediate as its
		 * high half in either word form, while the program stores a 64-bit
		 * value low word first, or high word first when it swaps: the
		 * swapped form gives the masks with their halves exchanged, so that
		 * both forms lay down the same words (COUNT kept whole, DIRECTION's
		 * bit, then BEARER's five bits).
		 */
		auto mask = [&p](uint64_t v) { return p.byte_swap ? v << 32 | v >> 32 : v; };
		p.key(KEY2, a, key_flags_for(p, a));
		int_only_prologue(p);
		rta_move(&p, RTA_MOVEB, DESC_BUF, 8, MATH2, 0, 8, RTA_WAITCOMP | RTA_IMM);
		// Bearer 3 with direction 1 makes the PDB word 0x1C000000. This mask keeps the 0x04 of its
		// top byte beside COUNT, and the 0xF8 mask below keeps 0x18, the bearer. When swapped,
		// this mask becomes 0xFFFFFFFF00000004.
		p.mathi_imm(MATH2, MATH_FUN_AND, mask(0x00000004FFFFFFFFull), MATH2, 8);
		rta_move(&p, RTA_MOVEB, DESC_BUF, 12, MATH3, 0, 4, RTA_WAITCOMP | RTA_IMM);
		p.mathi_imm(MATH3, MATH_FUN_AND, mask(0xF8), MATH3, 8);
		p.math(MATH1, MATH_FUN_OR, MATH2, MATH2, 8);
		// Twelve bytes are taken from the 8-byte MATH2, so the move runs on into MATH3 and ends
		// with the masked bearer.
		rta_move(&p, RTA_MOVEB, MATH2, 0, CTX2, 0, 12, RTA_IMM);
		int_only_lengths(p, encap);
		rta_operation(&p, OP_ALG_ALGSEL_SNOW_F9, 0xC80, OP_ALG_AS_INITFINAL, icv, DIR_ENC);
		p.seq_fifo_load(MSG_IN_SNOOP, 0, snoop);
		rta_move(&p, RTA_MOVE, AB1, 0, OUT_FIFO, 0, MATH1, 0);
		break;
	}
	case PDCP_AUTH_TYPE_ZUC:
		if (!zuc_ok(p, fn))
			return -EOPNOTSUPP;
		p.key(KEY2, a, key_flags_for(p, a));
		int_only_prologue(p);
		rta_move(&p, RTA_MOVEB, DESC_BUF, 8, MATH2, 0, 8, RTA_WAITCOMP | RTA_IMM);
		p.math(MATH1, MATH_FUN_OR, MATH2, MATH2, 8);
		rta_move(&p, RTA_MOVEB, MATH2, 0, CTX2, 0, 8, RTA_IMM);
		int_only_lengths(p, encap);
		rta_operation(&p, OP_ALG_ALGSEL_ZUCA, 0xC80, OP_ALG_AS_INITFINAL, icv, DIR_ENC);
		p.seq_fifo_load(MSG_IN_SNOOP, 0, snoop);
		rta_move(&p, RTA_MOVE, AB1, 0, OUT_FIFO, 0, MATH1, 0);
		break;
	default:
		rta_log_err(&p, fn, "%s: Invalid integrity algorithm selected: %d\n", fn,
			    a.alg_type);
		return -EINVAL;
	}
	if (encap)
		p.seq_store(CTX2, 0, 4);
	else
		p.seq_fifo_load(ICV2, 4, RTA_LAST2);
	return 0;
}

int pdcp_insert_cplane_enc_only_op(program &p, bool encap, const rta_alg_info &c,
				   const rta_alg_info &)
{
	if (c.alg_type == PDCP_CIPHER_TYPE_ZUC && !zuc_ok(p, "pdcp_insert_cplane_enc_only_op"))
		return -EOPNOTSUPP;
	p.key(KEY1, c, key_flags_for(p, c));
	rta_proto_operation(&p, optype(encap), PDCP_MIXED_PROTO, c.alg_type << 8);
	return 0;
}

// Serves pairs that use one algorithm for both jobs, so the cipher type alone describes them to
// the protocol command.
int pdcp_insert_cplane_acc_op(program &p, bool encap, const rta_alg_info &c,
			      const rta_alg_info &a)
{
	if (c.alg_type == PDCP_CIPHER_TYPE_ZUC && !zuc_ok(p, "pdcp_insert_cplane_acc_op"))
		return -EOPNOTSUPP;
	p.key(KEY2, a, key_flags_for(p, a));
	p.key(KEY1, c, key_flags_for(p, c));
	rta_proto_operation(&p, optype(encap), PDCP_CTRL_PLANE_PROTO, c.alg_type);
	return 0;
}

// Serves pairs of different algorithms. The protocol info holds the cipher in its second byte and
// integrity in the low byte, so cipher 2 with integrity 3 gives 0x0203.
int mixed_op(program &p, bool encap, const rta_alg_info &c, const rta_alg_info &a,
	     const char *fn)
{
	if ((c.alg_type == PDCP_CIPHER_TYPE_ZUC || a.alg_type == PDCP_AUTH_TYPE_ZUC) &&
	    !zuc_ok(p, fn))
		return -EOPNOTSUPP;
	p.key(KEY1, c, key_flags_for(p, c));
	p.key(KEY2, a, key_flags_for(p, a));
	rta_proto_operation(&p, optype(encap), PDCP_MIXED_PROTO, a.alg_type | c.alg_type << 8);
	return 0;
}

// The generated functions differ only in the name they pass on, so that an era error is logged
// under the pair concerned.
#define PDCP_MIXED(name)                                                                        \
	int name(program &p, bool e, const rta_alg_info &c, const rta_alg_info &a)              \
	{                                                                                        \
		return mixed_op(p, e, c, a, #name);                                              \
	}
PDCP_MIXED(pdcp_insert_cplane_snow_aes_op)
PDCP_MIXED(pdcp_insert_cplane_snow_zuc_op)
PDCP_MIXED(pdcp_insert_cplane_aes_snow_op)
PDCP_MIXED(pdcp_insert_cplane_aes_zuc_op)
PDCP_MIXED(pdcp_insert_cplane_zuc_snow_op)
PDCP_MIXED(pdcp_insert_cplane_zuc_aes_op)
#undef PDCP_MIXED

const cp_body pdcp_cp_fp[4][4] = {
	{pdcp_insert_cplane_null_op, pdcp_insert_cplane_int_only_op,
	 pdcp_insert_cplane_int_only_op, pdcp_insert_cplane_int_only_op},
	{pdcp_insert_cplane_enc_only_op, pdcp_insert_cplane_acc_op,
	 pdcp_insert_cplane_snow_aes_op, pdcp_insert_cplane_snow_zuc_op},
	{pdcp_insert_cplane_enc_only_op, pdcp_insert_cplane_aes_snow_op,
	 pdcp_insert_cplane_acc_op, pdcp_insert_cplane_aes_zuc_op},
	{pdcp_insert_cplane_enc_only_op, pdcp_insert_cplane_zuc_snow_op,
	 pdcp_insert_cplane_zuc_aes_op, pdcp_insert_cplane_acc_op},
};

/* The PDCP sequences for eras that lack the PDCP protocol commands are not built. */
bool era_has_pdcp(const program &p, const char *fn)
{
	if (rta_sec_era >= RTA_SEC_ERA_8)
		return true;
	rta_log_err(&p, fn, "PDCP: available only for Era %d or above\n", 8);
	return false;
}

int cplane(uint32_t *descbuf, bool ps, bool swap, uint32_t hfn, uint32_t bearer,
	   uint32_t direction, uint32_t hfn_threshold, const rta_alg_info &cipher,
	   const rta_alg_info &auth, bool encap, rta_sink sink)
{
	static const char fn[] = "cnstr_shdsc_pdcp_cplane";
	program p(descbuf, ps, swap, sink);
	if (cipher.alg_type > 3 || auth.alg_type > 3) {
		rta_log_err(&p, fn, "Invalid algorithm selected: cipher %d, integrity %d\n",
			    cipher.alg_type, auth.alg_type);
		return -EINVAL;
	}
	if ((cipher.alg_type == PDCP_CIPHER_TYPE_ZUC || auth.alg_type == PDCP_AUTH_TYPE_ZUC) &&
	    !zuc_ok(p, fn))
		return -EOPNOTSUPP;
	if (!era_has_pdcp(p, fn))
		return -EOPNOTSUPP;
	// The start index is emitted as 0 and patched once the PDB is written. The sharing mode
	// depends on the algorithm pair.
	int hdr = rta_shr_header(&p, desc_share[cipher.alg_type][auth.alg_type], 0, 0);
	__rta_inline_data(&p, 0x00000002, 0, 4);
	__rta_inline_data(&p, hfn << 5, 0, 4);
	// Bearer takes the top five bits and direction the next one. Direction must be 0 or 1, since a
	// larger value would run into the bearer bits.
	__rta_inline_data(&p, bearer << 27 | direction << 26, 0, 4);
	__rta_inline_data(&p, hfn_threshold << 5, 0, 4);
	p.patch_header(hdr, PDCP_HFN_START_INDEX);
	int err = insert_hfn_ov_op(&p, 5, PDCP_PDB_TYPE_FULL_PDB);
	if (err)
		return err;
	err = pdcp_cp_fp[cipher.alg_type][auth.alg_type](p, encap, cipher, auth);
	if (err)
		return err;
	return rta_program_finalize(&p);
}

/* At era 8 the engine's protocol command handles 15-bit numbers too. */
void pdcp_insert_uplane_15bit_op(program &p, bool encap, const rta_alg_info &cipher)
{
	p.key(KEY1, cipher, key_flags_for(p, cipher));
	rta_proto_operation(&p, optype(encap), PDCP_USER_PLANE_PROTO, cipher.alg_type);
}

// Builds a user-plane descriptor, which has no integrity step. The header and PDB are emitted
// before the cipher and era are checked, so a refused call can leave a partial descriptor.
int uplane(uint32_t *descbuf, bool ps, bool swap, uint32_t sn_size, uint32_t hfn,
	   uint32_t bearer, uint32_t direction, uint32_t hfn_threshold,
	   const rta_alg_info &cipher, bool encap, rta_sink sink)
{
	const char *fn = encap ? "cnstr_shdsc_pdcp_u_plane_encap"
			       : "cnstr_shdsc_pdcp_u_plane_decap";
	program p(descbuf, ps, swap, sink);
	int hdr = rta_shr_header(&p, SHARE_ALWAYS, 0, 0);
	// This call also vets sn_size, which from here on is 7, 12 or 15.
	if (cnstr_pdcp_u_plane_pdb(&p, sn_size, hfn, bearer, direction, hfn_threshold)) {
		rta_log_err(&p, fn, "Error creating PDCP UPlane PDB\n");
		return -EINVAL;
	}
	p.patch_header(hdr, PDCP_HFN_START_INDEX);
	if (cipher.alg_type > PDCP_CIPHER_TYPE_ZUC) {
		rta_log_err(&p, fn, "%s: Invalid encrypt algorithm selected: %d\n",
			    encap ? "cnstr_shdsc_pdcp_u_plane_encap"
				  : "cnstr_pcl_shdsc_pdcp_u_plane_decap",
			    cipher.alg_type);
		return -EINVAL;
	}
	if (cipher.alg_type == PDCP_CIPHER_TYPE_ZUC && !zuc_ok(p, fn))
		return -EOPNOTSUPP;
	if (!era_has_pdcp(p, fn))
		return -EOPNOTSUPP;
	int err = insert_hfn_ov_op(&p, sn_size, PDCP_PDB_TYPE_FULL_PDB);
	if (err)
		return err;
	if (cipher.alg_type == PDCP_CIPHER_TYPE_NULL) {
		insert_copy_frame_op(&p);
	} else if (sn_size == 15) {
		pdcp_insert_uplane_15bit_op(p, encap, cipher);
	} else {
		p.key(KEY1, cipher, key_flags_for(p, cipher));
		rta_proto_operation(&p, optype(encap), PDCP_USER_PLANE_PROTO, cipher.alg_type);
	}
	return rta_program_finalize(&p);
}

} // namespace

// Emits four PDB words, or none if the number size is unsupported. HFN and threshold are shifted
// alike so that they stay comparable: HFN 1 becomes 0x1000 for 12-bit numbers and 0x8000 for
// 15-bit ones.
int cnstr_pdcp_u_plane_pdb(rta_program *p, uint32_t sn_size, uint32_t hfn, uint32_t bearer,
			   uint32_t direction, uint32_t hfn_threshold)
{
	uint32_t opt;
	switch (sn_size) {
	case 12: opt = 0; break;
	case 15: opt = 4; break;
	case 7: opt = 2; break;
	default:
		rta_log_err(p, "cnstr_pdcp_u_plane_pdb",
			    "Invalid Sequence Number Size setting in PDB\n");
		return -EINVAL;
	}
	__rta_inline_data(p, opt, 0, 4);
	__rta_inline_data(p, hfn << sn_size, 0, 4);
	__rta_inline_data(p, bearer << 27 | direction << 26, 0, 4);
	__rta_inline_data(p, hfn_threshold << sn_size, 0, 4);
	return 0;
}

// Emits commands by which a frame's override word can replace the HFN at run time. They write into
// the descriptor buffer itself, so they must come before any command that uses the PDB.
int insert_hfn_ov_op(rta_program *p, uint32_t sn_size, uint32_t pdb_type)
{
	uint32_t hfn_byte;
	switch (pdb_type) {
	case PDCP_PDB_TYPE_NO_PDB: return 0;
	case PDCP_PDB_TYPE_FULL_PDB: hfn_byte = 8; break;
	case PDCP_PDB_TYPE_REDUCED_PDB: hfn_byte = 4; break;
	default: return -EINVAL;
	}
	if (rta_sec_era == RTA_SEC_ERA_2)
		return 0;
	/* a frame whose override word has bit 31 clear keeps the PDB's HFN */
	rta_math(p, PROTO_OVERRIDE, MATH_FUN_AND, 0x80000000u, NONE, 8, RTA_IMM2 | 1u << 26);
	// The offset counts from the jump itself. The shift with its immediate takes two words, the
	// SHLD and the move one each, so 5 lands just past them; the clearing command at era 8 makes
	// it 6. Commands added below must be counted here.
	rta_jump(p, rta_sec_era >= RTA_SEC_ERA_8 ? 6 : 5, RTA_JUMP_LOCAL, RTA_JUMP_TEST_ALL,
		 RTA_JMP_MATH_Z);
	// The four-byte shift also pushes out the flag in bit 31: with 5-bit numbers, 0x80000001
	// becomes 0x20, just as HFN 1 stands in the PDB. The move reads from byte 0 of MATH0, so SHLD
	// first brings the result there.
	rta_math(p, PROTO_OVERRIDE, MATH_FUN_LSHIFT, sn_size, MATH0, 4, RTA_IMM2);
	rta_math(p, MATH0, MATH_FUN_SHLD, MATH0, MATH0, 8, 0);
	rta_move(p, RTA_MOVE, MATH0, 0, DESC_BUF, hfn_byte, 4, RTA_IMM);
	// Clears the override word once its HFN has been taken, so that later commands do not find it
	// still set.
	if (rta_sec_era >= RTA_SEC_ERA_8)
		rta_math(p, PROTO_OVERRIDE, MATH_FUN_AND, ZERO, PROTO_OVERRIDE, 4, 1u << 24);
	return 0;
}

// Copies a frame unchanged, so both lengths are the input size and MATH0 carries it as the move's
// byte count.
int insert_copy_frame_op(rta_program *p)
{
	rta_math(p, SEQ_IN_SZ, MATH_FUN_ADD, ZERO, VSEQ_IN_SZ, 4, 0);
	rta_math(p, SEQ_IN_SZ, MATH_FUN_ADD, ZERO, VSEQ_OUT_SZ, 4, 0);
	rta_math(p, SEQ_IN_SZ, MATH_FUN_SUB, 0x2FFF, NONE, 4, RTA_IMM2);
	/* frames of 0x2FFF bytes or more are refused by the engine */
	rta_jump(p, 0xF1, RTA_JUMP_HALT_USER, RTA_JUMP_TEST_NOT_ALL, RTA_JMP_MATH_N);
	rta_math(p, VSEQ_IN_SZ, MATH_FUN_ADD, ZERO, MATH0, 4, 0);
	rta_fifo_load(p, MSG1, 0, 0, RTA_SEQ | RTA_VLF | RTA_FLUSH1 | RTA_LAST1);
	rta_move(p, RTA_MOVE, AB1, 0, OUT_FIFO, 0, MATH0, 0);
	rta_fifo_store(p, MSG, RTA_SEQ | RTA_VLF);
	return 0;
}

// Fixed setup for callers that need no choice: 64-bit pointers, no byte swap, and errors sent to
// the PMD log.
int cnstr_shdsc_pdcp_cplane(uint32_t *descbuf, uint32_t hfn, uint32_t bearer,
			    uint32_t direction, uint32_t hfn_threshold,
			    const rta_alg_info &cipher, const rta_alg_info &auth, bool encap)
{
	return cplane(descbuf, true, false, hfn, bearer, direction, hfn_threshold, cipher, auth,
		      encap, rta_sink::pmd_log);
}

int shdsc_build_pdcp_cplane_encap(uint32_t *descbuf, bool ps, bool swap, uint32_t hfn,
				  uint32_t bearer, uint32_t direction, uint32_t hfn_threshold,
				  const rta_alg_info &cipher, const rta_alg_info &auth,
				  rta_sink sink)
{
	return cplane(descbuf, ps, swap, hfn, bearer, direction, hfn_threshold, cipher, auth, true,
		      sink);
}

int shdsc_build_pdcp_cplane_decap(uint32_t *descbuf, bool ps, bool swap, uint32_t hfn,
				  uint32_t bearer, uint32_t direction, uint32_t hfn_threshold,
				  const rta_alg_info &cipher, const rta_alg_info &auth,
				  rta_sink sink)
{
	return cplane(descbuf, ps, swap, hfn, bearer, direction, hfn_threshold, cipher, auth,
		      false, sink);
}

int cnstr_shdsc_pdcp_u_plane_encap(uint32_t *descbuf, bool ps, bool swap, uint32_t sn_size,
				   uint32_t hfn, uint32_t bearer, uint32_t direction,
				   uint32_t hfn_threshold, const rta_alg_info &cipher,
				   rta_sink sink)
{
	return uplane(descbuf, ps, swap, sn_size, hfn, bearer, direction, hfn_threshold, cipher,
		      true, sink);
}

int cnstr_shdsc_pdcp_u_plane_decap(uint32_t *descbuf, bool ps, bool swap, uint32_t sn_size,
				   uint32_t hfn, uint32_t bearer, uint32_t direction,
				   uint32_t hfn_threshold, const rta_alg_info &cipher,
				   rta_sink sink)
{
	return uplane(descbuf, ps, swap, sn_size, hfn, bearer, direction, hfn_threshold, cipher,
		      false, sink);
}

int cnstr_shdsc_pdcp_u_plane_encap(uint32_t *descbuf, uint32_t sn_size, uint32_t hfn,
				   uint32_t bearer, uint32_t direction, uint32_t hfn_threshold,
				   const rta_alg_info &cipher)
{
	return uplane(descbuf, true, false, sn_size, hfn, bearer, direction, hfn_threshold, cipher,
		      true, rta_sink::pmd_log);
}

int cnstr_shdsc_pdcp_u_plane_decap(uint32_t *descbuf, uint32_t sn_size, uint32_t hfn,
				   uint32_t bearer, uint32_t direction, uint32_t hfn_threshold,
				   const rta_alg_info &cipher)
{
	return uplane(descbuf, true, false, sn_size, hfn, bearer, direction, hfn_threshold, cipher,
		      false, rta_sink::pmd_log);
}

} // namespace ovx::sec_desc
