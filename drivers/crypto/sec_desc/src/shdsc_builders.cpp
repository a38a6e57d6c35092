/* The shared-descriptor builders of the descriptor library. */
#include <errno.h>
#include <string.h>

#include "sec_desc_builders.h"
#include "sec_desc_rta.h"
#include "shdsc_program.h"

namespace ovx::sec_desc {

using namespace detail;

namespace {

// Writes shared descriptors word by word into the caller's buffer: a header, the keys, the
// operations, then the commands that move a frame through them. A `program` object carries the
// write position, and a forward jump is emitted first and patched once its target is known, so
// each recorded label must be patched before the program is finalized. Most builders let a
// descriptor whose keys are already loaded jump over the key commands. The cipher, HMAC and GCM
// builders then size the variable-length transfers with math commands, which have to precede the
// transfers that use them. The short cnstr_ wrappers fix the pointer-size and swap arguments and
// forward the rest.
bool aes_cbc_dec(const rta_alg_info &c, uint32_t dir)
{
	return c.alg_type == OP_ALG_ALGSEL_AES && c.alg_mode == OP_ALG_AAI_CBC && dir == DIR_DEC;
}

/* The IV goes at context offset 16 for counter mode, at 0 otherwise. */
uint32_t iv_ctx_offset(const rta_alg_info &c)
{
	return c.alg_mode == OP_ALG_AAI_CTR ? 16 : 0;
}

/* The stored digest: the given length when non-zero and below the full size. */
uint32_t trunc_digest(uint32_t selector, uint32_t trunc_len)
{
	// For SHA-256 a request of 16 gives 16, while 0 or 40 gives the full 32. An unknown selector
	// has size 0, so the result is 0 whatever was asked for.
	uint32_t full = rta_digest_size(selector);
	return (trunc_len && trunc_len < full) ? trunc_len : full;
}

} // namespace

// Sizes are in bytes; 0 marks a selector that is not one of these hashes.
uint32_t rta_digest_size(uint32_t selector)
{
	switch (selector) {
	case OP_ALG_ALGSEL_MD5: return 16;
	case OP_ALG_ALGSEL_SHA1: return 20;
	case OP_ALG_ALGSEL_SHA224: return 28;
	case OP_ALG_ALGSEL_SHA256: return 32;
	case OP_ALG_ALGSEL_SHA384: return 48;
	case OP_ALG_ALGSEL_SHA512: return 64;
	default: return 0;
	}
}

/* ---- cipher only ---- */

int shdsc_build_block_cipher(uint32_t *descbuf, bool ps, bool swap, const rta_alg_info &cipher,
			     uint32_t ivlen, uint32_t dir, rta_sink sink)
{
	program p(descbuf, ps, swap, sink);
	// The start index is 1 because the first command directly follows the one-word header.
	rta_shr_header(&p, SHARE_SERIAL, 1, RTA_HDR_SC);
	// Taken when the descriptor is shared and the key is already in its register. The target is
	// patched at the end.
	int pkeyjump = p.jump_to_label(SHRD);
	p.key(KEY1, cipher, key_flags_for(p, cipher));
	// AES-CBC decryption works on a key derived from the loaded one. After a fresh load the plain
	// operation is used; on the shared path the register already holds the derived key, so the
	// operation needs the DK bit.
	bool dk = aes_cbc_dec(cipher, dir);
	int pskip = -1;
	if (dk) {
		rta_operation(&p, cipher.alg_type, cipher.alg_mode, OP_ALG_AS_INITFINAL,
			      ICV_CHECK_DISABLE, DIR_DEC);
		// Keeps the fresh-key path from running into the DK operation that follows.
		pskip = p.jump_to_label();
	}
	// Must be taken after the skip jump, so that the shared path lands on the DK operation.
	// Without a DK variant both paths meet at the same operation.
	int keyjump = p.here();
	if (dk) {
		rta_operation(&p, OP_ALG_ALGSEL_AES, OP_ALG_AAI_CBC | OP_ALG_AAI_DK,
			      OP_ALG_AS_INITFINAL, ICV_CHECK_DISABLE, DIR_DEC);
		p.patch_jmp(pskip, p.here());
	} else {
		rta_operation(&p, cipher.alg_type, cipher.alg_mode, OP_ALG_AS_INITFINAL,
			      ICV_CHECK_DISABLE, dir);
	}
	// The IV is read before the remaining size is sampled, so it is not counted as data: of 1040
	// input bytes with a 16-byte IV, 1024 remain.
	p.seq_load(CTX1, iv_ctx_offset(cipher), ivlen);
	// Used as a copy of the remaining size into the variable length. Nothing in this descriptor
	// writes MATH2, so the copy is exact only while that register is zero.
	p.math(SEQ_IN_SZ, MATH_FUN_SUB, MATH2, VSEQ_IN_SZ, 4);
	p.math(SEQ_IN_SZ, MATH_FUN_SUB, MATH2, VSEQ_OUT_SZ, 4);
	p.seq_fifo_load(MSG1, 0, RTA_VLF | RTA_LAST1);
	p.seq_fifo_store(MSG, RTA_VLF);
	p.patch_jmp(pkeyjump, keyjump);
	return rta_program_finalize(&p);
}

int cnstr_shdsc_cipher(uint32_t *descbuf, const rta_alg_info &cipher, uint32_t ivlen,
		       uint32_t dir)
{
	return shdsc_build_block_cipher(descbuf, true, false, cipher, ivlen, dir);
}

/* ---- HMAC ---- */

int shdsc_build_hmac(uint32_t *descbuf, bool ps, bool swap, const rta_alg_info &auth,
		     bool verify, uint32_t trunc_len, rta_sink sink)
{
	program p(descbuf, ps, swap, sink);
	uint32_t dlen = trunc_digest(auth.alg_type, trunc_len);
	uint32_t icv = verify ? ICV_CHECK_ENABLE : ICV_CHECK_DISABLE;
	uint32_t dir = verify ? DIR_DEC : DIR_ENC;
	rta_shr_header(&p, SHARE_SERIAL, 1, RTA_HDR_SC);
	int pkeyjump = p.jump_to_label(SHRD);
	p.key(KEY2, auth, key_flags_for(p, auth));
	// With a freshly loaded key the operation derives the HMAC state itself. The shared path finds
	// that state already in the key register and uses the PRECOMP variant instead.
	rta_operation(&p, auth.alg_type, OP_ALG_AAI_HMAC, OP_ALG_AS_INITFINAL, icv, dir);
	int pskip = p.jump_to_label();
	// Start of the shared path; the jump just emitted takes the fresh-key path around it.
	int keyjump = p.here();
	rta_operation(&p, auth.alg_type, OP_ALG_AAI_HMAC_PRECOMP, OP_ALG_AS_INITFINAL, icv, dir);
	p.patch_jmp(pskip, p.here());
	if (!verify) {
		p.math(SEQ_IN_SZ, MATH_FUN_SUB, MATH2, VSEQ_IN_SZ, 4);
		p.seq_fifo_load(MSG2, 0, RTA_VLF | RTA_LAST2);
		// Only the first dlen bytes of the context are stored, which is how truncation takes
		// effect.
		p.seq_store(CTX2, 0, dlen);
	} else {
		// On verification the tag sits at the end of the input and must not be hashed: 116 bytes
		// with a 16-byte tag leave 100 bytes of message. The tag is then read as ICV2 for
		// comparison.
		p.mathi_imm(SEQ_IN_SZ, MATH_FUN_SUB, dlen, VSEQ_IN_SZ, 4);
		p.seq_fifo_load(MSG2, 0, RTA_VLF | RTA_LAST2);
		p.seq_fifo_load(ICV2, dlen, RTA_LAST2);
	}
	p.patch_jmp(pkeyjump, keyjump);
	return rta_program_finalize(&p);
}

int cnstr_shdsc_auth(uint32_t *descbuf, const rta_alg_info &auth, uint32_t trunc_len,
		     uint32_t dir)
{
	return shdsc_build_hmac(descbuf, true, false, auth, dir == DIR_DEC, trunc_len);
}

/* ---- AES-GCM ---- */

namespace {

void gcm_key(program &p, const rta_alg_info &cipher)
{
	/* a key too long for the descriptor goes by reference */
	uint32_t flags = cipher.key_len > GCM_KEY_INLINE_MAX ? 0 : key_flags_for(p, cipher);
	// With flags of 0 the key is not placed inline.
	p.key(KEY1, cipher, flags);
}

} // namespace

int cnstr_shdsc_gcm_encap(uint32_t *descbuf, bool ps, bool swap, const rta_alg_info &cipher,
			  uint32_t ivlen, uint32_t icvsize, rta_sink sink)
{
	program p(descbuf, ps, swap, sink);
	rta_shr_header(&p, SHARE_SERIAL, 1, RTA_HDR_SC);
	int pkeyjump = p.jump_to_label(RTA_JMP_SELF | SHRD);
	gcm_key(p, cipher);
	int keyjump = p.here();
	rta_operation(&p, OP_ALG_ALGSEL_AES, OP_ALG_AAI_GCM, OP_ALG_AS_INITFINAL,
		      ICV_CHECK_DISABLE, DIR_ENC);
	// The associated data (AAD) length arrives per frame in the override register. The mask drops
	// the top bit, so 0x80000010 means 16 bytes.
	p.mathi_imm(PROTO_OVERRIDE, MATH_FUN_AND, 0x7FFFFFFF, MATH3, 4);
	// Doubles as the output length when there is no associated data, and as the test for a frame
	// that holds only the IV.
	p.mathi_imm(SEQ_IN_SZ, MATH_FUN_SUB, ivlen, VSEQ_OUT_SZ, 4);
	int zero_input = p.jump_to_label(RTA_JMP_MATH_Z);
	p.seq_fifo_load(IV1, ivlen, RTA_FLUSH1);
	// Copies the associated data length and sets the zero flag for the jump that follows.
	p.math(ZERO, MATH_FUN_ADD, MATH3, VSEQ_IN_SZ, 4);
	int no_aad = p.jump_to_label(RTA_JMP_MATH_Z);
	// The associated data is not written out; the output pointer just moves past it.
	p.math(ZERO, MATH_FUN_ADD, MATH3, VSEQ_OUT_SZ, 4);
	p.seq_fifo_store(SKIP, RTA_VLF);
	// The IV is consumed but the associated data is not, so this yields the payload length. With a
	// 12-byte IV, 16 bytes of associated data and 64 of payload, 92 bytes come in, 80 remain here,
	// and 80 - 16 = 64.
	p.math(SEQ_IN_SZ, MATH_FUN_SUB, MATH3, VSEQ_OUT_SZ, 4);
	int zero_payload = p.jump_to_label(RTA_JMP_MATH_Z);
	p.seq_fifo_load(AAD1, 0, RTA_CLASS1 | RTA_VLF | RTA_FLUSH1);
	// Arriving here directly leaves VSEQ_OUT_SZ at the value of the first subtraction, which is
	// the payload length when no associated data exists.
	p.patch_jmp(no_aad, p.here());
	// Everything still unread is payload now. MATH0 is not written in this descriptor and has to
	// be zero.
	p.math(SEQ_IN_SZ, MATH_FUN_SUB, MATH0, VSEQ_IN_SZ, 4);
	p.seq_fifo_store(MSG, RTA_VLF);
	p.seq_fifo_load(MSG1, 0, RTA_CLASS1 | RTA_VLF | RTA_LAST1);
	// A fixed distance in words: this jump, the AAD load, the next jump and the IV load are
	// passed, landing on the tag store. A command inserted in between requires new distances here
	// and in the jump of 2.
	rta_jump(&p, 4, RTA_JUMP_LOCAL, RTA_JUMP_TEST_ALL, 0);
	p.patch_jmp(zero_payload, p.here());
	// No payload follows, so the associated data itself must carry the last-data mark.
	p.seq_fifo_load(AAD1, 0, RTA_CLASS1 | RTA_VLF | RTA_LAST1);
	rta_jump(&p, 2, RTA_JUMP_LOCAL, RTA_JUMP_TEST_ALL, 0);
	p.patch_jmp(zero_input, p.here());
	// The IV is the whole input on this path and therefore ends the class 1 data.
	p.seq_fifo_load(IV1, ivlen, RTA_FLUSH1 | RTA_LAST1);
	// All three paths meet here to write the tag.
	p.seq_store(CTX1, 0, icvsize);
	p.patch_jmp(pkeyjump, keyjump);
	return rta_program_finalize(&p);
}

int shdsc_build_gcm_decap(uint32_t *descbuf, bool ps, bool swap, const rta_alg_info &cipher,
			  uint32_t ivlen, uint32_t icvsize, rta_sink sink)
{
	program p(descbuf, ps, swap, sink);
	rta_shr_header(&p, SHARE_SERIAL, 1, RTA_HDR_SC);
	int pkeyjump = p.jump_to_label(RTA_JMP_SELF | SHRD);
	gcm_key(p, cipher);
	int keyjump = p.here();
	rta_operation(&p, OP_ALG_ALGSEL_AES, OP_ALG_AAI_GCM, OP_ALG_AS_INITFINAL,
		      ICV_CHECK_ENABLE, DIR_DEC);
	p.mathi_imm(PROTO_OVERRIDE, MATH_FUN_AND, 0x7FFFFFFF, MATH3, 4);
	p.seq_fifo_load(IV1, ivlen, RTA_FLUSH1);
	p.math(ZERO, MATH_FUN_ADD, MATH3, VSEQ_IN_SZ, 4);
	int no_aad = p.jump_to_label(RTA_JMP_MATH_Z);
	// As in encapsulation, the output skips the associated data, which also reduces SEQ_OUT_SZ for
	// the calculation below.
	p.math(ZERO, MATH_FUN_ADD, MATH3, VSEQ_OUT_SZ, 4);
	p.seq_fifo_store(SKIP, RTA_VLF);
	p.seq_fifo_load(AAD1, 0, RTA_CLASS1 | RTA_VLF | RTA_FLUSH1);
	p.patch_jmp(no_aad, p.here());
	// The payload length comes from the output side, because the remaining input still includes
	// the tag. With 16 bytes of associated data skipped out of 80, 64 are left.
	p.math(SEQ_OUT_SZ, MATH_FUN_SUB, MATH0, VSEQ_IN_SZ, 4);
	int zero_payload = p.jump_to_label(RTA_JMP_MATH_Z);
	p.math(SEQ_OUT_SZ, MATH_FUN_SUB, MATH0, VSEQ_OUT_SZ, 4);
	p.seq_fifo_store(MSG, RTA_VLF);
	// The payload is only flushed, not marked last, since the tag still has to follow it.
	p.seq_fifo_load(MSG1, 0, RTA_CLASS1 | RTA_VLF | RTA_FLUSH1);
	p.patch_jmp(zero_payload, p.here());
	// An empty payload jumps here too, so the tag is checked for every frame.
	p.seq_fifo_load(ICV1, icvsize, RTA_CLASS1 | RTA_LAST1);
	p.patch_jmp(pkeyjump, keyjump);
	return rta_program_finalize(&p);
}

int cnstr_shdsc_aead_gcm_encap(uint32_t *descbuf, const rta_alg_info &cipher, uint32_t ivlen,
			       uint32_t icvsize)
{
	return cnstr_shdsc_gcm_encap(descbuf, true, false, cipher, ivlen, icvsize);
}

int cnstr_shdsc_aead_gcm_decap(uint32_t *descbuf, const rta_alg_info &cipher, uint32_t ivlen,
			       uint32_t icvsize)
{
	return shdsc_build_gcm_decap(descbuf, true, false, cipher, ivlen, icvsize);
}

/* ---- cipher then HMAC ---- */

int shdsc_build_cipher_auth(uint32_t *descbuf, bool ps, bool swap, const rta_alg_info &cipher,
			    const rta_alg_info &auth, uint32_t ivlen, uint32_t auth_only_len,
			    uint32_t trunc_len, uint32_t dir, rta_sink sink)
{
	program p(descbuf, ps, swap, sink);
	/*
	 * The tag is bounded by the hash's digest size, never by the key
	 * length: a key shorter than the digest would cut the tag short.
	 */
	uint32_t dlen = trunc_digest(auth.alg_type, trunc_len);
	bool enc = dir == DIR_ENC;
	uint32_t icv = enc ? ICV_CHECK_DISABLE : ICV_CHECK_ENABLE;
	rta_shr_header(&p, SHARE_SERIAL, 1, RTA_HDR_SC);
	// MATH0 collects the input bytes that are not payload, starting with the authenticate-only
	// part. It has to be zero on entry.
	p.mathi_imm(MATH0, MATH_FUN_ADD, auth_only_len, MATH0, 4);
	// Adding 0x80000000 flips the top bit. An override of 0 becomes negative and jumps ahead with
	// the built-in length, while 0x80000014 wraps to 0x14 and goes on.
	p.mathi_imm(PROTO_OVERRIDE, MATH_FUN_ADD, 0x80000000u, MATH2, 4);
	int no_override = p.jump_to_label(RTA_JMP_MATH_N);
	// The override replaces the built-in length; in the example MATH0 becomes 20.
	p.mathi_imm(MATH2, MATH_FUN_AND, 0xFFFF, MATH0, 4);
	// Places the new length in the low end of MATH1, where the 6-byte move that follows does not
	// reach. MATH1 must be zero beforehand.
	p.math(MATH0, MATH_FUN_ADD, MATH1, MATH1, 4);
	// Reads the IV load command and the upper half of the authenticate-only load that follows it
	// into MATH1. The last two bytes of the register keep the new length.
	int move_read = rta_move(&p, RTA_MOVE, DESC_BUF, 0, MATH1, 0, 6, RTA_WAITCOMP | RTA_IMM);
	// Writes all 8 bytes back, so the IV load is unchanged and the second command carries the new
	// 16-bit length. Each move waits for completion; otherwise the register could be written back
	// half filled.
	int move_write = rta_move(&p, RTA_MOVE, MATH1, 0, DESC_BUF, 0, 8, RTA_WAITCOMP | RTA_IMM);
	p.patch_jmp(no_override, p.here());
	// Adds the IV, and on decryption the tag, so that MATH0 covers all input outside the payload.
	p.mathi_imm(MATH0, MATH_FUN_ADD, enc ? ivlen : ivlen + dlen, MATH0, 4);
	// Placed after the length handling, which depends on the frame and has to run on the shared
	// path too.
	int pkeyjump = p.jump_to_label(SHRD);
	p.key(KEY2, auth, key_flags_for(p, auth));
	p.key(KEY1, cipher, key_flags_for(p, cipher));
	rta_operation(&p, auth.alg_type, OP_ALG_AAI_HMAC, OP_ALG_AS_INITFINAL, icv, dir);
	int keyjump, pskip;
	// In this case both operations differ between fresh and shared keys, so each path has its own
	// pair. Otherwise only the HMAC operation differs, and one cipher operation serves both.
	if (aes_cbc_dec(cipher, dir)) {
		rta_operation(&p, OP_ALG_ALGSEL_AES, OP_ALG_AAI_CBC, OP_ALG_AS_INITFINAL,
			      ICV_CHECK_DISABLE, DIR_DEC);
		pskip = p.jump_to_label();
		keyjump = p.here();
		rta_operation(&p, auth.alg_type, OP_ALG_AAI_HMAC_PRECOMP, OP_ALG_AS_INITFINAL, icv,
			      dir);
		rta_operation(&p, OP_ALG_ALGSEL_AES, OP_ALG_AAI_CBC | OP_ALG_AAI_DK,
			      OP_ALG_AS_INITFINAL, ICV_CHECK_DISABLE, DIR_DEC);
		p.patch_jmp(pskip, p.here());
	} else {
		pskip = p.jump_to_label();
		keyjump = p.here();
		rta_operation(&p, auth.alg_type, OP_ALG_AAI_HMAC_PRECOMP, OP_ALG_AS_INITFINAL, icv,
			      dir);
		p.patch_jmp(pskip, p.here());
		rta_operation(&p, cipher.alg_type, cipher.alg_mode, OP_ALG_AS_INITFINAL,
			      ICV_CHECK_DISABLE, dir);
	}
	// Runs before anything is read. With 8 authenticate-only bytes, a 16-byte IV and 64 of
	// payload, encryption computes 88 - 24 = 64; decryption with a 16-byte tag computes 104 - 40 =
	// 64.
	p.math(SEQ_IN_SZ, MATH_FUN_SUB, MATH0, VSEQ_IN_SZ, 4);
	p.math(VSEQ_IN_SZ, MATH_FUN_SUB, MATH3, VSEQ_OUT_SZ, 4);
	p.seq_fifo_store(MSG, RTA_VLF);
	// The label marks the first of two words that the moves rewrite, so the next command must stay
	// directly behind this one.
	int label_l = p.seq_load(CTX1, iv_ctx_offset(cipher), ivlen);
	p.seq_fifo_load(MSG2, auth_only_len, 0);
	if (enc) {
		// The hash covers the ciphertext in both directions: it follows the cipher's output when
		// encrypting and its input when decrypting.
		p.seq_fifo_load(MSG_OUT_SNOOP, 0, RTA_VLF | RTA_LAST1 | RTA_LAST2 | RTA_FLUSH1);
		p.seq_store(CTX2, 0, dlen);
	} else {
		p.seq_fifo_load(MSG_IN_SNOOP, 0, RTA_VLF | RTA_LAST1 | RTA_LAST2 | RTA_FLUSH1);
		p.seq_fifo_load(ICV2, dlen, RTA_LAST2);
	}
	p.patch_jmp(pkeyjump, keyjump);
	/* the MOVE pair rewrites the two words at L with the frame's length */
	p.patch_move(move_read, label_l);
	// Both moves need the same offset; otherwise the words would be written back to a different
	// place than they were read from.
	p.patch_move(move_write, label_l);
	return rta_program_finalize(&p);
}

int cnstr_shdsc_cipher_auth(uint32_t *descbuf, const rta_alg_info &cipher,
			    const rta_alg_info &auth, uint32_t ivlen, uint32_t auth_only_len,
			    uint32_t trunc_len, uint32_t dir)
{
	return shdsc_build_cipher_auth(descbuf, true, false, cipher, auth, ivlen, auth_only_len,
				       trunc_len, dir);
}

/* ---- IPsec ESP tunnel, new mode ---- */

namespace {

// Expects the type masked with 0xFF00. This group gets a full IV field in the encapsulation PDB.
bool ipsec_cbc_type(uint32_t c)
{
	return c == 0x0100 || c == 0x0200 || c == 0x0300 || c == 0x0B00 || c == 0x0C00;
}

// 0x1100 lies between the two ranges and belongs to neither group.
bool ipsec_ctr_type(uint32_t c)
{
	return (c >= 0x0D00 && c <= 0x1000) || (c >= 0x1200 && c <= 0x1500);
}

/* PDB bytes as they lie, and PDB words; false when they do not fit. */
bool put_bytes(program &p, const void *src, uint32_t len)
{
	// RTA_COPY makes the integer argument an address to copy from; put_word passes no flag and
	// hands over the value itself.
	return __rta_inline_data(&p, reinterpret_cast<uintptr_t>(src), RTA_COPY, len) >= 0;
}

bool put_word(program &p, uint32_t w)
{
	return __rta_inline_data(&p, w, 0, 4) >= 0;
}

} // namespace

// Gets the authentication key into place for the IPsec builders. The known HMAC types go through a
// key-derivation protocol command, and types that differ only in tag length share one because the
// derived key is the same. Any other type loads the given key into KEY2 directly.
int __gen_auth_key(rta_program *p, const rta_alg_info &auth)
{
	uint32_t dkp;
	switch (auth.alg_type & 0xFF) {
	case OP_PCL_IPSEC_HMAC_MD5_96:
	case OP_PCL_IPSEC_HMAC_MD5_128: dkp = 0x20; break;
	case OP_PCL_IPSEC_HMAC_SHA1_96:
	case OP_PCL_IPSEC_HMAC_SHA1_160: dkp = 0x21; break;
	case OP_PCL_IPSEC_HMAC_SHA2_256_128: dkp = 0x23; break;
	case OP_PCL_IPSEC_HMAC_SHA2_384_192: dkp = 0x24; break;
	case OP_PCL_IPSEC_HMAC_SHA2_512_256: dkp = 0x25; break;
	default:
		return rta_key(p, KEY2, auth.key_flags, auth.key, auth.key_len,
			       inline_flags(p, auth.key_location));
	}
	// The derived key ends up where the source was: a key given by pointer is written back through
	// it, any other stays inside the descriptor.
	if (auth.key_location == RTA_DATA_PTR)
		return rta_dkp_proto(p, dkp, OP_PCL_DKP_SRC_PTR, OP_PCL_DKP_DST_PTR, auth.key_len,
				     auth.key, auth.key_location);
	return rta_dkp_proto(p, dkp, OP_PCL_DKP_SRC_IMM, OP_PCL_DKP_DST_IMM, auth.key_len,
			     auth.key, auth.key_location);
}

int cnstr_shdsc_ipsec_new_encap(uint32_t *descbuf, bool ps, bool swap, uint32_t share,
				const ipsec_encap_pdb &pdb, const rta_alg_info &cipher,
				const rta_alg_info &auth, rta_sink sink)
{
	static const char fn[] = "cnstr_shdsc_ipsec_new_encap";
	program p(descbuf, ps, swap, sink);
	// Checked before the first word is emitted, so an older era gets -EOPNOTSUPP and no
	// descriptor.
	if (rta_sec_era < RTA_SEC_ERA_8) {
		rta_log_err(&p, fn, "IPsec new mode encap: available only for Era %d or above\n", 8);
		return -EOPNOTSUPP;
	}
	// The start index is still unknown, since the PDB that follows varies in size; it is patched
	// in once the PDB is complete.
	int hdr = rta_shr_header(&p, share, 0, 0);
	uint32_t c = cipher.alg_type & 0xFF00;
	// The PDB is a fixed layout, so the order of these writes matters. The && chain stops at the
	// first word that does not fit.
	bool ok = put_word(p, pdb.options) && put_word(p, pdb.seq_num_ext_hi) &&
		  put_word(p, pdb.seq_num);
	// The counter variant writes 4 + 4 + 8 = 16 bytes. A cipher in neither group adds no IV field.
	if (ok && ipsec_cbc_type(c))
		ok = put_bytes(p, pdb.cbc.iv, sizeof(pdb.cbc.iv));
	else if (ok && ipsec_ctr_type(c))
		ok = put_bytes(p, pdb.ctr.ctr_nonce, 4) &&
		     put_word(p, pdb.ctr.ctr_initial) && put_bytes(p, pdb.ctr.iv, 8);
	ok = ok && put_word(p, pdb.spi) && put_word(p, pdb.ip_hdr_len);
	if (ok) {
		// Every bit of the option must be set for the outer header to be copied inline; a partial
		// match takes the reference branch.
		if ((pdb.options & PDBOPTS_ESP_OIHI_PDB_INL) == PDBOPTS_ESP_OIHI_PDB_INL) {
			const void *h = reinterpret_cast<const void *>(
				static_cast<uintptr_t>(pdb.ip_hdr));
			// Only the low 16 bits are the length, though the whole word was stored in the PDB
			// above.
			ok = put_bytes(p, h, pdb.ip_hdr_len & 0xFFFF);
		} else {
			/* a reference always takes 8 bytes */
			ok = __rta_inline_data(&p, pdb.ip_hdr, 0, 8) >= 0;
		}
	}
	if (!ok)
		return rta_program_finalize(&p);
	// The first command begins right behind the PDB.
	p.patch_header(hdr, p.here());
	// The result is discarded; only the zero flag is wanted, to skip the metadata when bit 0x4000
	// is clear.
	p.mathi_imm(PROTO_OVERRIDE, MATH_FUN_AND, 0x4000, NONE, 4);
	int no_meta = p.jump_to_label(RTA_JMP_MATH_Z);
	// The metadata length is the byte in bits 16 to 23, so an override of 0x00204000 gives 32.
	rta_mathi(&p, PROTO_OVERRIDE, MATH_FUN_RSHIFT, 16, VSEQ_OUT_SZ, 1, 0);
	// Must follow the extraction, because it clears that byte: 0x00204000 becomes 0x00004000
	// before the protocol operation runs.
	p.mathi_imm(PROTO_OVERRIDE, MATH_FUN_AND, 0xFF00FFFFu, PROTO_OVERRIDE, 4);
	p.seq_fifo_store(METADATA, RTA_VLF | RTA_CLASS2);
	p.patch_jmp(no_meta, p.here());
	int pkeyjump = p.jump_to_label(SHRD);
	// A length of zero means no such key, and no command is emitted for it.
	if (auth.key_len)
		__gen_auth_key(&p, auth);
	if (cipher.key_len)
		p.key(KEY1, cipher, key_flags_for(p, cipher));
	p.patch_jmp(pkeyjump, p.here());
	// Cipher and authentication types fill separate bytes, so OR joins them: 0x0C00 with 0x0002
	// gives 0x0C02, the form __rta_ipsec_proto takes apart again.
	rta_proto_operation(&p, OP_TYPE_ENCAP_PROTOCOL, 0x11,
			    (cipher.alg_type | auth.alg_type) & 0xFFFF);
	return rta_program_finalize(&p);
}

int cnstr_shdsc_ipsec_new_decap(uint32_t *descbuf, bool ps, bool swap, uint32_t share,
				const ipsec_decap_pdb &pdb, const rta_alg_info &cipher,
				const rta_alg_info &auth, rta_sink sink)
{
	static const char fn[] = "cnstr_shdsc_ipsec_new_decap";
	program p(descbuf, ps, swap, sink);
	if (rta_sec_era < RTA_SEC_ERA_8) {
		rta_log_err(&p, fn, "IPsec new mode decap: available only for Era %d or above\n", 8);
		return -EOPNOTSUPP;
	}
	int hdr = rta_shr_header(&p, share, 0, 0);
	uint32_t c = cipher.alg_type & 0xFF00;
	bool ok = put_word(p, pdb.options);
	// Both branches write 8 bytes, which keeps the sequence number at the same place for every
	// cipher. Unlike in encapsulation, it comes after the cipher field.
	if (ok && ipsec_ctr_type(c))
		ok = put_bytes(p, pdb.ctr.salt, 4) && put_word(p, pdb.ctr.ctr_initial);
	else if (ok)
		ok = put_word(p, pdb.cbc.rsvd[0]) && put_word(p, pdb.cbc.rsvd[1]);
	ok = ok && put_word(p, pdb.seq_num_ext_hi) && put_word(p, pdb.seq_num);
	if (!ok)
		return rta_program_finalize(&p);
	// Unlike the encapsulation builder, this one has no metadata step, so the key jump is the
	// first command.
	p.patch_header(hdr, p.here());
	int pkeyjump = p.jump_to_label(SHRD);
	if (auth.key_len)
		__gen_auth_key(&p, auth);
	if (cipher.key_len)
		p.key(KEY1, cipher, key_flags_for(p, cipher));
	// The shared path skips both keys and goes straight to the protocol operation.
	p.patch_jmp(pkeyjump, p.here());
	rta_proto_operation(&p, OP_TYPE_DECAP_PROTOCOL, 0x11,
			    (cipher.alg_type | auth.alg_type) & 0xFFFF);
	return rta_program_finalize(&p);
}

int cnstr_shdsc_ipsec_new_encap(uint32_t *descbuf, const ipsec_encap_pdb &pdb,
				const rta_alg_info &cipher, const rta_alg_info &auth)
{
	return cnstr_shdsc_ipsec_new_encap(descbuf, true, false, SHARE_SERIAL, pdb, cipher, auth);
}

int cnstr_shdsc_ipsec_new_decap(uint32_t *descbuf, const ipsec_decap_pdb &pdb,
				const rta_alg_info &cipher, const rta_alg_info &auth)
{
	return cnstr_shdsc_ipsec_new_decap(descbuf, true, false, SHARE_SERIAL, pdb, cipher, auth);
}

} // namespace ovx::sec_desc
