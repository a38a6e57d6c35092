/*
 * Compound frames of the zeda2 security-engine device: each operation
 * becomes a frame descriptor pointing at entry 1 of a frame-list block,
 * whose entries say where the engine reads its input and writes its
 * output (zeda2_sec_hw.h). Every offset, length and digest pointer of the
 * operation is checked against its packet before the engine is told to
 * read or write there.
 */
#include <errno.h>
#include <string.h>

#include "ovx_malloc.h"
#include "ovx_memory.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_security.h"
#include "ovx_zeda2_mempool.h"
#include "qbman_portal.h"
#include "zeda2_fd.h"
#include "zeda2_sec_priv.h"

namespace ovx::zeda2_sec {

namespace {

/* A frame-list block being filled: entry i at byte 32 i. */
struct block {
	// Start of the block. Entry 0 is no engine entry: take_block keeps the operation and context
	// pointers there for the completion path. Entry 1 describes the output and entry 2 the input.
	uint8_t *base = nullptr;
	unsigned cap = 0;  /* entries the block holds */
	unsigned next = 3; /* the first entry after 0, 1 and 2 */
	// No bound is checked here; push is what keeps list entries below cap.
	qbman_fle *at(unsigned i) { return reinterpret_cast<qbman_fle *>(base + ZEDA2_SEC_FLE_BYTES * i); }
	/* The next free entry, or null when the block is full. */
	qbman_fle *push()
	{
		return next < cap ? at(next++) : nullptr;
	}
};

// The pointer's own value serves as the IO address, with no table lookup; sec_fd_to_mbuf relies on
// this when it casts fd->addr back to a pointer into the block.
inline uint64_t iova(const void *p)
{
	return uint64_t(uintptr_t(p));
}

void set_addr(qbman_fle *e, uint64_t a)
{
	e->addr_lo = uint32_t(a);
	e->addr_hi = uint32_t(a >> 32);
}

/* One entry of `len` bytes at `buf` + `off`: the offset in its field when it fits. */
void set_entry(qbman_fle *e, uint64_t buf, uint64_t off, uint32_t len)
{
	// An offset too wide for its field moves into the address, so the sum the engine reads from
	// stays the same.
	if (off > ZEDA2_SEC_FLE_OFFSET_MASK) {
		buf += off;
		off = 0;
	}
	set_addr(e, buf);
	e->length = len;
	// This assigns the whole word, so the final flag and the pool id have to be ORed in after
	// set_entry, never before.
	e->fin_bpid_offset = uint32_t(off) << ZEDA2_SEC_FLE_OFFSET_SHIFT;
}

/* Entry e points at the list that starts at entry `first`. */
void point_at(block &b, qbman_fle *e, unsigned first, uint32_t len)
{
	set_addr(e, iova(b.at(first)));
	e->length = len;
	// As in set_entry the word is overwritten, which is why the builders mark entry 2 final only
	// after this call.
	e->fin_bpid_offset = ZEDA2_SEC_FLE_SG;
}

/* Entries for the bytes [off, off + len) of the chain m; false when they
 * lie outside the chain or the block is full. */
bool push_range(block &b, const ovx_mbuf *m, uint32_t off, uint32_t len)
{
	// Skips whole segments before the range. With segments of 100 and 50 bytes, off 120 becomes 20
	// in the second. An empty range may sit exactly at a segment's end, hence the extra condition.
	while (m != nullptr && off >= m->data_len && !(len == 0 && off == m->data_len)) {
		off -= m->data_len;
		m = m->next;
	}
	if (m == nullptr)
		return false;
	// Runs at least once, so an empty range still yields one zero-length entry and the list has an
	// entry to mark final.
	do {
		if (m == nullptr)
			return false;
		// off is at most data_len here, so the subtraction cannot wrap. With segments of 100 and
		// 50 bytes, off 90 and len 30 give entries of 10 and 20 bytes.
		const uint32_t n = len < uint32_t(m->data_len) - off ? len : uint32_t(m->data_len) - off;
		qbman_fle *e = b.push();
		if (e == nullptr)
			return false;
		set_entry(e, m->buf_iova, uint64_t(m->data_off) + off, n);
		len -= n;
		off = 0;
		m = m->next;
	} while (len != 0);
	return true;
}

bool push_buf(block &b, uint64_t addr, uint32_t len)
{
	qbman_fle *e = b.push();
	if (e == nullptr)
		return false;
	set_entry(e, addr, 0, len);
	return true;
}

/* The copy of a received digest lies 32 bytes after its own entry, inside
 * the block; the entry is the last of its list. */
bool push_digest_copy(block &b, const uint8_t *digest, uint32_t len)
{
	// Digest bytes rounded up to whole entries: with 32-byte entries, 20 bytes take 1 and 64 bytes
	// take 2. The check below covers the digest's own entry as well, so the push after it cannot
	// fail.
	const unsigned room = (len + ZEDA2_SEC_FLE_BYTES - 1) / ZEDA2_SEC_FLE_BYTES;
	if (b.next + 1 + room > b.cap)
		return false;
	qbman_fle *e = b.push();
	// push has already advanced next, so this is the slot directly behind the digest's entry.
	uint8_t *copy = reinterpret_cast<uint8_t *>(b.at(b.next));
	memcpy(copy, digest, len);
	set_entry(e, iova(copy), 0, len);
	e->fin_bpid_offset |= ZEDA2_SEC_FLE_FINAL;
	// Steps over the copied bytes so that a later push cannot overwrite them. From here on next -
	// 1 is digest data, not an entry: final_last must not be called after this, and the final flag
	// is set above instead.
	b.next += room;
	return true;
}

// Marks the entry pushed last, so it has to run before another list is started in the same block.
void final_last(block &b)
{
	b.at(b.next - 1)->fin_bpid_offset |= ZEDA2_SEC_FLE_FINAL;
}

/* A digest (or AAD) the engine may read or write: `len` bytes in the
 * runtime's memory, its IO address the right one. */
bool digest_ok(const ovx_crypto_digest &d, uint32_t len)
{
	// A zero length is looked up as one byte, so a null or foreign pointer is refused even then.
	const uint64_t io = zeda2_sec_mem_iova(d.data, len != 0 ? len : 1);
	return io != OVX_BAD_IOVA && io == d.phys_addr;
}

bool range_ok(const ovx_mbuf *m, uint32_t off, uint32_t len)
{
	// The sum is taken in 64 bits: off 0xFFFFFFF0 with len 0x20 would wrap to 0x10 in 32 bits and
	// pass.
	return m != nullptr && uint64_t(off) + len <= m->pkt_len;
}

uint16_t ivp_or(uint16_t bpid)
{
	// zeda2_sec_pool_id answers ZEDA2_SEC_BPID_MAX + 1 for a packet whose pool is not a zeda2 one;
	// that value becomes the invalid-pool bit here.
	return bpid > ZEDA2_SEC_BPID_MAX ? uint16_t(ZEDA2_SEC_IVP) : bpid;
}

/* Takes a block for the operation: a pool element for one-segment packets, a heap block else. */
bool take_block(block &b, const ovx_crypto_op *op, const zeda2_sec_session *ses)
{
	const ovx_mbuf *src = op->sym->m_src, *dst = op->sym->m_dst;
	// give_back and undo_frame repeat this test to choose between heap and pool, so the segment
	// counts must not change while the block is in use.
	const bool chained = src->nb_segs > 1 || (dst != nullptr && dst->nb_segs > 1);
	void *p = nullptr;
	if (chained) {
		p = ovx_zmalloc(nullptr, ZEDA2_SEC_SG_BLOCK, OVX_CACHE_LINE_SIZE);
		b.cap = ZEDA2_SEC_SG_BLOCK / ZEDA2_SEC_FLE_BYTES;
	} else {
		auto *ctx = static_cast<const zeda2_sec_ctx *>(ses->ctx);
		// Pool elements come back with old entries in them, so the element is zeroed to match what
		// the heap path gets from ovx_zmalloc.
		if (ovx_mempool_get(ctx->fle_pool, &p) != 0)
			p = nullptr;
		else
			memset(p, 0, ZEDA2_SEC_FLE_POOL_ELT);
		b.cap = ZEDA2_SEC_FLE_POOL_ELT / ZEDA2_SEC_FLE_BYTES;
	}
	if (p == nullptr)
		return false;
	b.base = static_cast<uint8_t *>(p);
	// On completion block_op accepts the block only if the operation's session still holds this
	// context, and undo_frame finds the pool to return it to through the same pointer.
	const uint64_t o = iova(op), c = iova(ses->ctx);
	memcpy(b.base + ZEDA2_SEC_BLK_OP, &o, 8);
	memcpy(b.base + ZEDA2_SEC_BLK_CTX, &c, 8);
	return true;
}

// For a block whose frame was never handed out; once a frame has been built, undo_frame releases
// the block.
void give_back(block &b, const ovx_crypto_op *op, const zeda2_sec_session *ses)
{
	const ovx_mbuf *src = op->sym->m_src, *dst = op->sym->m_dst;
	if (src->nb_segs > 1 || (dst != nullptr && dst->nb_segs > 1))
		ovx_free(b.base);
	else
		ovx_mempool_put(static_cast<const zeda2_sec_ctx *>(ses->ctx)->fle_pool, b.base);
	b.base = nullptr;
}

/* The descriptor of a compound frame; entries 1 and 2 (and the single-segment
 * block's further entries) carry the pool id, or the invalid-pool bit. */
void finish_fd(block &b, qbman_fd *fd, const zeda2_sec_flc_desc *slot, uint32_t len, uint16_t bpid, bool chained,
	       uint32_t override_word)
{
	// The frame points at entry 1, not at the block's start; completion steps back one entry to
	// reach the pointers in entry 0.
	fd->addr = iova(b.at(1));
	fd->len = len;
	const uint16_t pool = ivp_or(bpid);
	fd->bpid_offset = ZEDA2_SEC_FD_LIST | pool;
	fd->frc = override_word;
	fd->flc = iova(slot->flc);
	if (override_word != 0) {
		b.at(1)->frc = override_word;
		b.at(2)->frc = override_word;
	}
	if (chained)
		return;
	// Runs after the builder has written its entries, since set_entry and point_at would wipe the
	// pool id. The bound on next keeps it to entries in use.
	for (unsigned i = 1; i < b.next && i <= 4; i++)
		b.at(i)->fin_bpid_offset |= pool;
}

zeda2_sec_flc_desc *slot_of(const zeda2_sec_session *ses, unsigned i)
{
	return &static_cast<zeda2_sec_ctx *>(ses->ctx)->fd_desc[i];
}

// Without a separate destination the output goes over the source packet.
const ovx_mbuf *dst_of(const ovx_crypto_op *op)
{
	return op->sym->m_dst != nullptr ? op->sym->m_dst : op->sym->m_src;
}

bool is_sg_fd(const ovx_crypto_op *op)
{
	return op->sym->m_src->nb_segs > 1 || (op->sym->m_dst != nullptr && op->sym->m_dst->nb_segs > 1);
}

/* The builders: false when the block could not take the operation (the caller gives it back). */

bool build_cipher_fd(block &b, ovx_crypto_op *op, const zeda2_sec_session *ses, qbman_fd *fd, uint16_t bpid)
{
	const ovx_crypto_sym_op *s = op->sym;
	const uint32_t off = s->cipher.data.offset, len = s->cipher.data.length, iv = ses->sym.iv_len;
	const ovx_mbuf *dst = dst_of(op);
	qbman_fle *out = b.at(1), *in = b.at(2);
	if (!is_sg_fd(op)) {
		set_entry(out, dst->buf_iova, uint64_t(dst->data_off) + off, len + iv);
	} else {
		// The output list must be finished and marked before the input list starts, because both
		// take consecutive entries from the same block.
		const unsigned first = b.next;
		if (!push_range(b, dst, off, len))
			return false;
		final_last(b);
		point_at(b, out, first, len + iv);
	}
	const unsigned first = b.next;
	// The engine's input is the IV, read from inside the operation itself, followed by the data: a
	// 16-byte IV and 64 bytes of data make an input of 80.
	if (!push_buf(b, iova(op) + ses->sym.iv_offset, iv) || !push_range(b, s->m_src, off, len))
		return false;
	final_last(b);
	point_at(b, in, first, len + iv);
	in->fin_bpid_offset |= ZEDA2_SEC_FLE_FINAL;
	finish_fd(b, fd, slot_of(ses, 0), len + iv, bpid, is_sg_fd(op), 0);
	return true;
}

bool build_auth_fd(block &b, ovx_crypto_op *op, const zeda2_sec_session *ses, qbman_fd *fd, uint16_t bpid)
{
	const ovx_crypto_sym_op *s = op->sym;
	const uint32_t off = s->auth.data.offset, len = s->auth.data.length, dl = ses->sym.digest_len;
	qbman_fle *out = b.at(1), *in = b.at(2);
	set_entry(out, s->auth.digest.phys_addr, 0, dl);
	// A zero dir means checking a received digest, which then counts as input: 100 bytes of data
	// and a 20-byte digest give in_len 120.
	const bool verify = ses->dir == 0;
	const uint32_t in_len = len + (verify ? dl : 0);
	// When verifying one segment, the data entry and the digest entry fill the two slots before
	// ZEDA2_SEC_HMAC_DIGEST_COPY, so the copy lands at that offset. More segments push it further
	// back.
	b.next = verify ? ZEDA2_SEC_HMAC_DIGEST_COPY / ZEDA2_SEC_FLE_BYTES - 2 : 3;
	// One contiguous segment and no digest to append: entry 2 can describe the packet directly,
	// without a list.
	if (!verify && !is_sg_fd(op)) {
		set_entry(in, s->m_src->buf_iova, uint64_t(s->m_src->data_off) + off, len);
	} else {
		const unsigned first = b.next;
		if (!push_range(b, s->m_src, off, len))
			return false;
		// The two cases exclude each other: push_digest_copy sets the final flag on its own entry.
		if (!verify)
			final_last(b);
		else if (!push_digest_copy(b, s->auth.digest.data, dl))
			return false;
		point_at(b, in, first, in_len);
	}
	in->fin_bpid_offset |= ZEDA2_SEC_FLE_FINAL;
	// Authentication-only sessions use their own descriptor slot; the other builders use slot 0.
	finish_fd(b, fd, slot_of(ses, ZEDA2_SEC_HMAC_SLOT), in_len, bpid, is_sg_fd(op), 0);
	return true;
}

bool build_authenc_gcm_fd(block &b, ovx_crypto_op *op, const zeda2_sec_session *ses, qbman_fd *fd, uint16_t bpid)
{
	const ovx_crypto_sym_op *s = op->sym;
	const uint32_t off = s->aead.data.offset, len = s->aead.data.length;
	const uint32_t aad = ses->sym.aad_len, dl = ses->sym.digest_len, iv = ses->sym.iv_len;
	const bool enc = ses->dir != 0;
	const ovx_mbuf *dst = dst_of(op);
	/* the output starts AAD-length bytes before the data: the engine skips them */
	if (uint32_t(dst->data_off) + off < aad)
		return false;
	const unsigned out_first = b.next;
	qbman_fle *e = b.push();
	if (e == nullptr)
		return false;
	// Bytes of the range within the first segment, 0 if it starts past that segment. With data_len
	// 100, off 40 and len 200, the first entry takes the AAD length plus 60, and push_range places
	// the other 140 from offset 100.
	const uint32_t head = dst->data_len > off ? uint32_t(dst->data_len) - off : 0;
	const uint32_t first_len = len < head ? len : head;
	set_entry(e, dst->buf_iova, uint64_t(dst->data_off) + off - aad, aad + first_len);
	if (len > first_len && !push_range(b, dst, off + first_len, len - first_len))
		return false;
	if (enc && !push_buf(b, s->aead.digest.phys_addr, dl))
		return false;
	final_last(b);
	// The tag is output only when encrypting. With AAD 16, data 64 and tag 16, the output is 96
	// bytes encrypting and 80 decrypting.
	point_at(b, b.at(1), out_first, aad + len + (enc ? dl : 0));
	const unsigned in_first = b.next;
	// List order is IV, AAD, data and, when decrypting, the received tag. An empty AAD gets no
	// entry.
	if (!push_buf(b, iova(op) + ses->sym.iv_offset, iv) || (aad != 0 && !push_buf(b, s->aead.aad.phys_addr, aad)) ||
	    !push_range(b, s->m_src, off, len))
		return false;
	if (enc)
		final_last(b);
	else if (!push_digest_copy(b, s->aead.digest.data, dl))
		return false;
	const uint32_t in_len = aad + len + iv + (enc ? 0 : dl);
	point_at(b, b.at(2), in_first, in_len);
	b.at(2)->fin_bpid_offset |= ZEDA2_SEC_FLE_FINAL;
	// The session's AAD length travels in the override word; without AAD the word stays 0 and
	// finish_fd leaves entries 1 and 2 alone.
	finish_fd(b, fd, slot_of(ses, 0), in_len, bpid, is_sg_fd(op), aad != 0 ? ZEDA2_SEC_PROTO_OVERRIDE | aad : 0);
	return true;
}

bool build_authenc_fd(block &b, ovx_crypto_op *op, const zeda2_sec_session *ses, qbman_fd *fd, uint16_t bpid)
{
	const ovx_crypto_sym_op *s = op->sym;
	const uint32_t coff = s->cipher.data.offset, clen = s->cipher.data.length;
	const uint32_t aoff = s->auth.data.offset, alen = s->auth.data.length;
	const uint32_t dl = ses->sym.digest_len, iv = ses->sym.iv_len;
	const bool enc = ses->dir != 0;
	/* the authenticated bytes hold the ciphered ones, at their end */
	if (coff < aoff || uint64_t(coff) + clen != uint64_t(aoff) + alen)
		return false;
	const unsigned out_first = b.next;
	if (!push_range(b, dst_of(op), coff, clen) || (enc && !push_buf(b, s->auth.digest.phys_addr, dl)))
		return false;
	final_last(b);
	point_at(b, b.at(1), out_first, clen + (enc ? dl : 0));
	const unsigned in_first = b.next;
	if (!push_buf(b, iova(op) + ses->sym.iv_offset, iv) || !push_range(b, s->m_src, aoff, alen))
		return false;
	if (enc)
		final_last(b);
	else if (!push_digest_copy(b, s->auth.digest.data, dl))
		return false;
	const uint32_t in_len = alen + iv + (enc ? 0 : dl);
	point_at(b, b.at(2), in_first, in_len);
	b.at(2)->fin_bpid_offset |= ZEDA2_SEC_FLE_FINAL;
	// The authenticated-only bytes ahead of the cipher range: aoff 0, alen 80, coff 16 and clen 64
	// give 16. Equal ranges need no override.
	const uint32_t ow = alen != clen ? ZEDA2_SEC_PROTO_OVERRIDE | (alen - clen) : 0;
	finish_fd(b, fd, slot_of(ses, 0), in_len, bpid, is_sg_fd(op), ow);
	return true;
}

bool build_proto_compound_fd(block &b, ovx_crypto_op *op, const zeda2_sec_session *ses, qbman_fd *fd, uint16_t bpid)
{
	const ovx_mbuf *src = op->sym->m_src, *dst = dst_of(op);
	// Protocol frames take one segment on each side; a chain is refused here and build_sec_fd
	// gives the block back.
	if (is_sg_fd(op))
		return false;
	// The output may use the buffer up to its end, since the protocol can change the packet's
	// length. For IPsec, sec_fd_to_mbuf sets the real length from the completed frame.
	set_entry(b.at(1), dst->buf_iova, dst->data_off, uint32_t(dst->buf_len) - dst->data_off);
	set_entry(b.at(2), src->buf_iova, src->data_off, src->pkt_len);
	b.at(2)->fin_bpid_offset |= ZEDA2_SEC_FLE_FINAL;
	uint32_t ow = 0;
	if (ses->ctx_type == ZEDA2_SEC_PDCP && ses->pdcp.hfn_override != 0)
		ow = ZEDA2_SEC_PROTO_OVERRIDE | uint32_t(int32_t(ses->pdcp.hfn_override));
	finish_fd(b, fd, slot_of(ses, 0), src->pkt_len, bpid, false, ow);
	return true;
}

/* An in-place IPsec frame: the packet's own buffer, its operation kept in its IO-address field. */
int build_inplace(ovx_crypto_op *op, const zeda2_sec_session *ses, qbman_fd *fd, uint16_t bpid)
{
	ovx_mbuf *m = op->sym->m_src;
	// Completion finds the packet by subtracting the pool's meta_size from the buffer address, so
	// a pool without a record cannot be used. Nothing has been changed yet when this fails.
	if (m->nb_segs != 1 || bpid > ZEDA2_SEC_BPID_MAX || zeda2_bp_info_of(bpid) == nullptr) {
		ZEDA2_SEC_LOG(ERR, "in-place IPsec needs a one-segment packet of a zeda2 pool\n");
		return -1;
	}
	fd->addr = m->buf_iova;
	fd->len = m->pkt_len;
	// No list format is set, which is how undo_frame and sec_fd_to_mbuf tell this frame from one
	// with a block.
	fd->bpid_offset = bpid | uint32_t(m->data_off) << ZEDA2_SEC_FLE_OFFSET_SHIFT;
	fd->frc = 0;
	fd->ctrl = 0;
	fd->flc = iova(slot_of(ses, 0)->flc);
	// Order matters: the IO address is saved in the digest field before the operation's address
	// replaces it. Until inplace_done or undo_frame swaps it back, buf_iova is no address of the
	// packet's data.
	op->sym->aead.digest.phys_addr = m->buf_iova;
	m->buf_iova = iova(op);
	return 0;
}

/* Operation checks common to the builders: false for input that would make the engine read or write outside the packet. */
bool input_ok(const ovx_crypto_op *op, const zeda2_sec_session *ses)
{
	const ovx_crypto_sym_op *s = op->sym;
	if (s->m_src == nullptr)
		return false;
	switch (ses->ctx_type) {
	case ZEDA2_SEC_CIPHER:
		// Source and destination are checked separately, as a destination packet may be shorter
		// than the source.
		return range_ok(s->m_src, s->cipher.data.offset, s->cipher.data.length) &&
		       range_ok(dst_of(op), s->cipher.data.offset, s->cipher.data.length);
	case ZEDA2_SEC_AUTH:
		return range_ok(s->m_src, s->auth.data.offset, s->auth.data.length) &&
		       digest_ok(s->auth.digest, ses->sym.digest_len);
	case ZEDA2_SEC_AEAD:
		return range_ok(s->m_src, s->aead.data.offset, s->aead.data.length) &&
		       range_ok(dst_of(op), s->aead.data.offset, s->aead.data.length) &&
		       digest_ok(s->aead.digest, ses->sym.digest_len) &&
		       (ses->sym.aad_len == 0 || digest_ok(s->aead.aad, ses->sym.aad_len));
	case ZEDA2_SEC_CIPHER_HASH:
		return range_ok(s->m_src, s->auth.data.offset, s->auth.data.length) &&
		       range_ok(dst_of(op), s->cipher.data.offset, s->cipher.data.length) &&
		       digest_ok(s->auth.digest, ses->sym.digest_len);
	// Protocol sessions carry no caller-given offsets that their builders use; those work from the
	// packet's own fields.
	default:
		return true;
	}
}

using fill_fn = bool (*)(block &, ovx_crypto_op *, const zeda2_sec_session *, qbman_fd *, uint16_t);

// Null for an unknown context type, which build_sec_fd reports as an unsupported session.
fill_fn fill_of(uint8_t type)
{
	switch (type) {
	case ZEDA2_SEC_CIPHER: return build_cipher_fd;
	case ZEDA2_SEC_AUTH: return build_auth_fd;
	case ZEDA2_SEC_AEAD: return build_authenc_gcm_fd;
	case ZEDA2_SEC_CIPHER_HASH: return build_authenc_fd;
	case ZEDA2_SEC_IPSEC: case ZEDA2_SEC_PDCP: return build_proto_compound_fd;
	default: return nullptr;
	}
}

const char *alloc_msg(uint8_t type, bool sg)
{
	switch (type) {
	case ZEDA2_SEC_CIPHER: return sg ? "CIPHER SG: Memory alloc failed for SGE\n" : "CIPHER: Memory alloc failed for SGE\n";
	case ZEDA2_SEC_AUTH: return sg ? "AUTH SG: Memory alloc failed for SGE\n" : "AUTH Memory alloc failed for SGE\n";
	case ZEDA2_SEC_AEAD: return sg ? "GCM SG: Memory alloc failed for SGE\n" : "GCM: Memory alloc failed for SGE\n";
	case ZEDA2_SEC_CIPHER_HASH: return sg ? "AUTHENC SG: Memory alloc failed for SGE\n" : "Memory alloc failed for SGE\n";
	default: return "Memory alloc failed\n";
	}
}

// One set for the whole driver, updated from the data path with relaxed atomics: the counts are
// independent and order no other memory.
zeda2_sec_counters g_counters;

} // namespace

uint64_t zeda2_sec_mem_iova(const void *p, size_t len)
{
	const uintptr_t a = uintptr_t(p);
	// The second test refuses a length that wraps past the end of the address space and would
	// otherwise pass the range check below.
	if (p == nullptr || a + len < a)
		return OVX_BAD_IOVA;
	const ovx_memseg *ms = ovx_eal_get_physmem_layout();
	// The table ends at the first segment without an address, or at OVX_MAX_MEMSEG.
	for (unsigned i = 0; ms != nullptr && i < OVX_MAX_MEMSEG && ms[i].addr != nullptr; i++) {
		const uintptr_t base = uintptr_t(ms[i].addr);
		// The range must fit in a single segment. With base 0x10000, segment length 0x1000 and
		// iova 0x80000, address 0x10100 gives 0x80100. A bad segment iova is passed on as it is,
		// since adding an offset would disguise it.
		if (a >= base && a + len <= base + ms[i].len)
			return ms[i].iova == OVX_BAD_IOVA ? OVX_BAD_IOVA : ms[i].iova + (a - base);
	}
	return OVX_BAD_IOVA;
}

void zeda2_sec_count_bad_input()
{
	__atomic_fetch_add(&g_counters.bad_input, 1, __ATOMIC_RELAXED);
}

void zeda2_sec_count(uint64_t zeda2_sec_counters::*field)
{
	__atomic_fetch_add(&(g_counters.*field), 1, __ATOMIC_RELAXED);
}

// Each counter is loaded on its own, so values read during traffic need not belong to the same
// instant.
void zeda2_sec_counters_get(zeda2_sec_counters *out)
{
	out->bad_input = __atomic_load_n(&g_counters.bad_input, __ATOMIC_RELAXED);
	out->non_inline = __atomic_load_n(&g_counters.non_inline, __ATOMIC_RELAXED);
	out->bad_length = __atomic_load_n(&g_counters.bad_length, __ATOMIC_RELAXED);
	out->pull_stalls = __atomic_load_n(&g_counters.pull_stalls, __ATOMIC_RELAXED);
}

void zeda2_sec_counters_reset(void)
{
	memset(&g_counters, 0, sizeof(g_counters));
}

// Null for a sessionless operation or a missing session, and the private data itself may be null,
// so callers test the result.
zeda2_sec_session *zeda2_sec_session_of(const ovx_crypto_op *op)
{
	if (op->sess_type == OVX_CRYPTO_OP_WITH_SESSION)
		return op->sym->session != nullptr
			       ? static_cast<zeda2_sec_session *>(op->sym->session->sess_private_data[cryptodev_driver_id])
			       : nullptr;
	if (op->sess_type == OVX_CRYPTO_OP_SECURITY_SESSION)
		return op->sym->sec_session != nullptr ? static_cast<zeda2_sec_session *>(op->sym->sec_session->sess_private_data)
						       : nullptr;
	return nullptr;
}

// Returns 0 with the frame ready, or -1 with no block held. After 0, the caller has to send the
// frame or pass it to undo_frame.
int build_sec_fd(ovx_crypto_op *op, qbman_fd *fd, uint16_t bpid)
{
	const zeda2_sec_session *ses = zeda2_sec_session_of(op);
	const fill_fn fill = ses != nullptr && ses->ctx != nullptr ? fill_of(ses->ctx_type) : nullptr;
	if (fill == nullptr) {
		ZEDA2_SEC_LOG(ERR, "error: Unsupported session\n");
		return -1;
	}
	// Checked before a block is taken, because the builders rely on these ranges and a refused
	// operation then has nothing to release.
	if (!input_ok(op, ses)) {
		zeda2_sec_count_bad_input();
		return -1;
	}
	// Clears the fields that the compound builders leave unwritten, such as ctrl.
	memset(fd, 0, sizeof(*fd));
	// IPsec without a destination needs no block; with one it goes through build_proto_compound_fd
	// like PDCP.
	if (ses->ctx_type == ZEDA2_SEC_IPSEC && op->sym->m_dst == nullptr)
		return build_inplace(op, ses, fd, bpid);
	block b;
	if (!take_block(b, op, ses)) {
		ZEDA2_SEC_LOG(ERR, "%s", alloc_msg(ses->ctx_type, is_sg_fd(op)));
		return -1;
	}
	if (!fill(b, op, ses, fd, bpid)) {
		give_back(b, op, ses);
		zeda2_sec_count_bad_input();
		return -1;
	}
	return 0;
}

} // namespace ovx::zeda2_sec
