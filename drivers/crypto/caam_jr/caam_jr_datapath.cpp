/*
 * The job ring's fast path: each operation becomes a job descriptor in a
 * context from the device's pool, its address goes on the input ring and
 * one write to IRJA tells the engine; finished jobs come back from the
 * output ring with their status words.
 */
#include <string.h>

#include "caam_jr_pvt.h"
#include "caam_jr_regs.h"
#include "ovx_atomic.h"
#include "ovx_cache.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_security.h"

using namespace caam_jr_reg;

namespace ovx::caam_jr {

// Enqueue finds an operation's session, classifies it, plans its input and output addresses into a
// pooled context and writes the job descriptor there before the context's address goes on the
// input ring. Dequeue maps a finished address back to its context, sets the operation's status and
// returns the context to its pool. Enqueue moves the producer index pidx and dequeue the consumer
// index cidx, and the gap between them limits the jobs outstanding. A queued job holds one count
// on its descriptor block, taken before the doorbell and dropped at completion.
uint64_t real_poll;
// Counts output entries whose descriptor address was zero. An entry with an address that still
// names no job shows up in rx_poll_err alone.
uint64_t false_alarm;

namespace {

/* Job descriptor words. */
constexpr uint32_t JOB_HDR = 0xB0801C0D, JOB_HDR_SHR_LEN_SHIFT = 16, JOB_HDR_SHR_LEN_MASK = 0x3F;
constexpr uint32_t SEQ_OUT_PTR = 0xF8400000, SEQ_IN_PTR = 0xF0400000, SEQ_SGF = 0x01000000;
constexpr uint32_t LOAD_PROTO_OVERRIDE = 0x16870004;
constexpr uint32_t DPOVRD_EN = 0x80000000;
/* Where the output table starts when one job has both. */
constexpr unsigned SG_OUT_START = 6;

// The layout a job needs. refused stands for combinations that have no layout, so build_job() can
// turn them away before it takes a context.
enum class kind { auth, cipher, cipher_auth, aead, ipsec, refused };

// Crypto and security sessions keep the driver's data in different places. A missing session
// object gives null, which enqueue reports as an unsupported operation.
caam_jr_session *session_of(const ovx_crypto_op *op)
{
	if (op->sess_type == OVX_CRYPTO_OP_WITH_SESSION)
		return op->sym->session != nullptr
			       ? static_cast<caam_jr_session *>(op->sym->session->sess_private_data[cryptodev_driver_id])
			       : nullptr;
	return op->sym->sec_session != nullptr ? static_cast<caam_jr_session *>(op->sym->sec_session->sess_private_data)
					       : nullptr;
}

// The NULL algorithms are tested first, and an AEAD session is then known by both algorithm fields
// being 0. IPsec is accepted only for a contiguous source, because plan_ipsec() describes the
// packet with one address and no table.
kind kind_of(const caam_jr_session *ses, bool contig)
{
	if (ses->cipher_alg == OVX_CRYPTO_CIPHER_NULL)
		return ses->auth_alg != OVX_CRYPTO_AUTH_NULL ? kind::auth : kind::refused;
	if (ses->auth_alg == OVX_CRYPTO_AUTH_NULL)
		return kind::cipher;
	if (ses->proto_alg != OVX_SECURITY_PROTOCOL_IPSEC)
		return ses->cipher_alg == 0 && ses->auth_alg == 0 ? kind::aead : kind::cipher_auth;
	return contig ? kind::ipsec : kind::refused;
}

/* A table of scatter-gather entries being filled. */
struct sg_table {
	caam_jr_sg_entry *first;
	unsigned n = 0;
	unsigned room;
	uint32_t total = 0;
	bool ok = true;

	void add(uint64_t iova, uint32_t len)
	{
		// Empty pieces take no entry, so a zero-length IV, AAD or digest can be added without a
		// special case.
		if (len == 0)
			return;
		if (n >= room) {
			ok = false;
			return;
		}
		first[n].ptr = iova;
		first[n].len = len;
		n++;
		total += len;
	}
	/* len bytes of the chain from off: each segment's share of them. */
	void add_mbuf(const ovx_mbuf *m, uint32_t off, uint32_t len)
	{
		// First skips the segments that lie wholly before off. With segments of 100 and 200 bytes,
		// off 80 and len 50 give 20 bytes from the first and 30 from the second; off 120 starts 20
		// bytes into the second.
		for (; m != nullptr && off >= m->data_len; m = m->next)
			off -= m->data_len;
		for (; m != nullptr && len > 0; m = m->next, off = 0) {
			const uint32_t take = m->data_len - off < len ? m->data_len - off : len;
			add(m->buf_iova + m->data_off + off, take);
			len -= take;
		}
		// The chain ended before len bytes were found, so the table would describe too little
		// data.
		if (len != 0)
			ok = false;
	}
	// Marks the last entry as final, so it must follow every add. An empty table is refused, as it
	// has no entry to carry the mark. The mark does not disturb total, which add() sums
	// separately.
	bool close()
	{
		if (n == 0)
			ok = false;
		if (ok)
			first[n - 1].len |= SEC_SG_FINAL;
		return ok;
	}
};

struct job_io {
	uint64_t addr;
	uint32_t len;
	bool sg;
};

// Input and output as the job descriptor will name them, plus the override word, which stays 0
// when a job has none.
struct job_plan {
	job_io in, out;
	uint32_t dpovrd = 0;
};

// Works only for addresses inside the context. With the context at virtual 0x70001000 and IO
// address 0x1000 the offset is 0x70000000, so a field at 0x70001080 becomes 0x1080. No address
// lookup is needed per field.
uint64_t ctx_iova(const caam_jr_job_ctx *ctx, const void *p)
{
	return uint64_t(uintptr_t(p)) - ctx->vtop_offset;
}

job_io table_io(caam_jr_job_ctx *ctx, sg_table &t)
{
	return {ctx_iova(ctx, t.first), t.total, true};
}

uint64_t data_iova(const ovx_mbuf *m, uint32_t off)
{
	return m->buf_iova + m->data_off + off;
}

/* The digest lies in memory the engine can reach, whole: inside the packet's
 * own buffer (the common case, no segment walk), or in mapped segments. */
bool digest_mapped(const ovx_mbuf *m, const uint8_t *digest, uint32_t dl)
{
	if (digest == nullptr)
		return false;
	const auto *buf = static_cast<const uint8_t *>(m->buf_addr);
	// The bounds are those of the whole buffer, headroom and tailroom included, so a digest placed
	// behind the packet data is accepted.
	if (m->buf_iova != OVX_BAD_IOVA && m->buf_iova != 0 && digest >= buf && digest + dl <= buf + m->buf_len)
		return true;
	// Outside the buffer, both the first and the last byte must have a mapping.
	return caam_jr_mem_vtop(digest) != 0 && caam_jr_mem_vtop(digest + dl - 1) != 0;
}

bool range_fits(const ovx_mbuf *m, uint32_t off, uint32_t len)
{
	// The sum is made in 64 bits: an offset of 0xFFFFFFF0 with a length of 0x20 would wrap to 0x10
	// in 32 bits and seem to fit.
	return m != nullptr && uint64_t(off) + len <= m->pkt_len;
}

/* Copies the digest to verify into the context: its IO address. */
uint64_t copy_digest(caam_jr_job_ctx *ctx, const ovx_crypto_op *op, uint32_t dl)
{
	memcpy(ctx->digest, op->sym->auth.digest.data, dl);
	return ctx_iova(ctx, ctx->digest);
}

// The digest is the only output. Generating over one segment needs no table; verifying always
// does, because the expected digest must follow the data in the input.
bool plan_auth(caam_jr_job_ctx *ctx, const caam_jr_session *ses, const ovx_crypto_op *op, job_plan *p)
{
	const ovx_crypto_sym_op *s = op->sym;
	const uint32_t dl = ses->digest_length;
	if (dl > CAAM_JR_MAX_DIGEST || !range_fits(s->m_src, s->auth.data.offset, s->auth.data.length) ||
	    !digest_mapped(s->m_src, s->auth.digest.data, dl))
		return false;
	p->out = {s->auth.digest.phys_addr, dl, false};
	if (ses->dir && s->m_src->nb_segs == 1) {
		p->in = {data_iova(s->m_src, s->auth.data.offset), s->auth.data.length, false};
		return true;
	}
	sg_table in{ctx->sg, 0, SEC_MAX_SG_ENTRIES};
	in.add_mbuf(s->m_src, s->auth.data.offset, s->auth.data.length);
	// The input reads the digest from the context's copy, since the output address is the
	// operation's own digest field and the engine may write there.
	if (!ses->dir)
		in.add(copy_digest(ctx, op, dl), dl);
	p->in = table_io(ctx, in);
	return in.close();
}

/* The IV sits in the operation, whose IO address its pool recorded. */
uint64_t iv_iova(const caam_jr_session *ses, const ovx_crypto_op *op)
{
	// Falls back to an address lookup when the operation carries no usable IO address.
	const uint64_t base = op->phys_addr != 0 && op->phys_addr != OVX_BAD_IOVA ? op->phys_addr : caam_jr_mem_vtop(op);
	return base + ses->iv.offset;
}

// The input is the IV followed by the data, so it needs a table even when both packets are
// contiguous. The output needs one only when either packet has several segments.
bool plan_cipher(caam_jr_job_ctx *ctx, const caam_jr_session *ses, const ovx_crypto_op *op, job_plan *p)
{
	const ovx_crypto_sym_op *s = op->sym;
	const ovx_mbuf *dst = s->m_dst != nullptr ? s->m_dst : s->m_src;
	const uint32_t off = s->cipher.data.offset, len = s->cipher.data.length, ivl = ses->iv.length;
	if (!range_fits(s->m_src, off, len) || !range_fits(dst, off, len))
		return false;
	const bool contig = s->m_src->nb_segs == 1 && dst->nb_segs == 1;
	sg_table out{ctx->sg, 0, SEC_MAX_SG_ENTRIES};
	if (contig) {
		p->out = {data_iova(dst, off), len + ivl, false};
	} else {
		out.add_mbuf(dst, off, len);
		if (!out.close())
			return false;
		p->out = table_io(ctx, out);
	}
	// The input table starts right behind the output entries, so the output table must be complete
	// by now. In the contiguous case out.n is 0 and the input starts at entry 0.
	sg_table in{ctx->sg + out.n, 0, SEC_MAX_SG_ENTRIES - out.n};
	in.add(iv_iova(ses, op), ivl);
	in.add_mbuf(s->m_src, off, len);
	p->in = table_io(ctx, in);
	return in.close();
}

// The input is the IV, the authenticated range and, when verifying, the digest copy; the output is
// the ciphered range and, when encrypting, the new digest. The authenticated range must be at
// least as long as the ciphered one, or the difference taken below would wrap.
bool plan_cipher_auth(caam_jr_job_ctx *ctx, const caam_jr_session *ses, const ovx_crypto_op *op, job_plan *p)
{
	const ovx_crypto_sym_op *s = op->sym;
	const ovx_mbuf *dst = s->m_dst != nullptr ? s->m_dst : s->m_src;
	const uint32_t coff = s->cipher.data.offset, clen = s->cipher.data.length;
	const uint32_t aoff = s->auth.data.offset, alen = s->auth.data.length, dl = ses->digest_length;
	if (dl > CAAM_JR_MAX_DIGEST || alen < clen || !range_fits(s->m_src, aoff, alen) ||
	    !range_fits(dst, coff, clen) || !digest_mapped(s->m_src, s->auth.digest.data, dl))
		return false;
	/* one segment: the input table at entry 0, the output table at SG_OUT_START;
	 * several: the output table first, the input table behind it */
	const bool contig = s->m_src->nb_segs == 1 && dst->nb_segs == 1;
	sg_table out{contig ? ctx->sg + SG_OUT_START : ctx->sg, 0,
		     contig ? SEC_MAX_SG_ENTRIES - SG_OUT_START : SEC_MAX_SG_ENTRIES};
	out.add_mbuf(dst, coff, clen);
	if (ses->dir)
		out.add(s->auth.digest.phys_addr, dl);
	if (!out.close())
		return false;
	// Six entries are enough in the contiguous case: the IV, one data segment and the digest use
	// at most three.
	sg_table in{contig ? ctx->sg : ctx->sg + out.n, 0, contig ? SG_OUT_START : SEC_MAX_SG_ENTRIES - out.n};
	in.add(iv_iova(ses, op), ses->iv.length);
	in.add_mbuf(s->m_src, aoff, alen);
	if (!ses->dir)
		in.add(copy_digest(ctx, op, dl), dl);
	p->in = table_io(ctx, in);
	p->out = table_io(ctx, out);
	const uint32_t aol = alen - clen;
	// The override carries the number of authenticated bytes that are not ciphered. With 116
	// authenticated and 100 ciphered the difference is 16 and the word is 0x80000010.
	p->dpovrd = aol != 0 ? DPOVRD_EN | aol : 0;
	return in.close();
}

bool plan_aead(caam_jr_job_ctx *ctx, const caam_jr_session *ses, const ovx_crypto_op *op, job_plan *p)
{
	const ovx_crypto_sym_op *s = op->sym;
	const ovx_mbuf *dst = s->m_dst != nullptr ? s->m_dst : s->m_src;
	const uint32_t off = s->aead.data.offset, len = s->aead.data.length, dl = ses->digest_length;
	const uint32_t aadl = ses->auth_only_len;
	if (dl > CAAM_JR_MAX_DIGEST || !range_fits(s->m_src, off, len) || !range_fits(dst, off, len) ||
	    !digest_mapped(s->m_src, s->aead.digest.data, dl) ||
	    (aadl != 0 && !digest_mapped(s->m_src, s->aead.aad.data, aadl)))
		return false;
	sg_table out{ctx->sg, 0, SEC_MAX_SG_ENTRIES};
	out.add(s->aead.aad.phys_addr, aadl); /* the engine writes the AAD back as it read it */
	out.add_mbuf(dst, off, len);
	if (ses->dir)
		out.add(s->aead.digest.phys_addr, dl);
	if (!out.close())
		return false;
	// As in plan_cipher(), the input entries follow the finished output entries.
	sg_table in{ctx->sg + out.n, 0, SEC_MAX_SG_ENTRIES - out.n};
	in.add(iv_iova(ses, op), ses->iv.length);
	in.add(s->aead.aad.phys_addr, aadl);
	in.add_mbuf(s->m_src, off, len);
	if (!ses->dir) {
		// copy_digest() reads the auth fields of the operation, so the AEAD digest is copied here
		// from its own field.
		memcpy(ctx->digest, s->aead.digest.data, dl);
		in.add(ctx_iova(ctx, ctx->digest), dl);
	}
	p->in = table_io(ctx, in);
	p->out = table_io(ctx, out);
	p->dpovrd = DPOVRD_EN | aadl;
	return in.close();
}

bool plan_ipsec(const ovx_crypto_op *op, job_plan *p)
{
	ovx_mbuf *src = op->sym->m_src;
	ovx_mbuf *dst = op->sym->m_dst != nullptr ? op->sym->m_dst : src;
	// Keeps the output length below from wrapping.
	if (dst->buf_len < dst->data_off)
		return false;
	p->in = {data_iova(src, 0), src->pkt_len, false};
	// The size of the result is not known in advance, so the engine is offered all the room from
	// the data offset to the end of the buffer. ipsec_result_lengths() sets the real length after
	// the job.
	p->out = {data_iova(dst, 0), uint32_t(dst->buf_len - dst->data_off), false};
	src->packet_type &= ~OVX_PTYPE_L4_MASK;
	return true;
}

/* The segment limits of the multi-segment layouts: true within them, else logged. */
bool segments_fit(kind k, const caam_jr_session *ses, const ovx_crypto_op *op)
{
	const ovx_mbuf *src = op->sym->m_src, *dst = op->sym->m_dst;
	const unsigned s = src->nb_segs, d = dst != nullptr ? dst->nb_segs : 0;
	if (s == 1 && (dst == nullptr || d == 1))
		return true;
	unsigned need = 0;
	const char *what = "";
	switch (k) {
	case kind::auth:
		need = s + (ses->dir ? 1 : 2);
		what = "Auth";
		break;
	case kind::cipher:
		need = dst != nullptr ? s + d + 2 : 2 * (s + 1);
		what = "Cipher";
		break;
	default:
		need = dst != nullptr ? s + d + 3 : 2 * s + 3;
		what = "Cipher-Auth";
		break;
	}
	if (need <= SEC_MAX_SG_ENTRIES)
		return true;
	CAAM_JR_PMD_LOG(ERR, "%s: Max sec segs supported is %d\n", what, int(SEC_MAX_SG_ENTRIES));
	return false;
}

bool plan_job(kind k, caam_jr_job_ctx *ctx, const caam_jr_session *ses, const ovx_crypto_op *op, job_plan *p)
{
	switch (k) {
	case kind::auth:
		return plan_auth(ctx, ses, op, p);
	case kind::cipher:
		return plan_cipher(ctx, ses, op, p);
	case kind::cipher_auth:
		return plan_cipher_auth(ctx, ses, op, p);
	case kind::aead:
		return plan_aead(ctx, ses, op, p);
	case kind::ipsec:
		return plan_ipsec(op, p);
	case kind::refused:
		break;
	}
	return false;
}

// Fills the job descriptor in the order the engine reads it: header, shared descriptor address,
// output, input, override. Addresses are split with the low word first.
void write_job(caam_jr_job_ctx *ctx, const caam_jr_cdb *cdb, const job_plan &p)
{
	uint32_t *w = ctx->jobdes;
	const uint64_t shared = cdb->iova + offsetof(caam_jr_cdb, sh_desc);
	// The shared descriptor's length from the block header goes into its field of the job header.
	// A length of 20 (0x14) turns 0xB0801C0D into 0xB0941C0D.
	w[0] = (JOB_HDR & ~(JOB_HDR_SHR_LEN_MASK << JOB_HDR_SHR_LEN_SHIFT)) |
	       (uint32_t(cdb->sh_hdr[0]) & JOB_HDR_SHR_LEN_MASK) << JOB_HDR_SHR_LEN_SHIFT;
	w[1] = uint32_t(shared);
	w[2] = uint32_t(shared >> 32);
	w[3] = SEQ_OUT_PTR | (p.out.sg ? SEQ_SGF : 0);
	w[4] = uint32_t(p.out.addr);
	w[5] = uint32_t(p.out.addr >> 32);
	w[6] = p.out.len;
	w[7] = SEQ_IN_PTR | (p.in.sg ? SEQ_SGF : 0);
	w[8] = uint32_t(p.in.addr);
	w[9] = uint32_t(p.in.addr >> 32);
	w[10] = p.in.len;
	w[11] = LOAD_PROTO_OVERRIDE;
	w[12] = p.dpovrd;
}

/* The operation's context with its job written, or null when the operation is refused. */
caam_jr_job_ctx *build_job(caam_jr_queue_pair *qp, ovx_crypto_op *op, caam_jr_session *ses)
{
	// A descriptor is rebuilt when the session moves to another queue pair. A failed build leaves
	// ses->cdb null, so the next operation of the session tries again even though qp already
	// matches.
	if (ses->qp != qp || ses->cdb == nullptr) {
		ses->qp = qp;
		if (caam_jr_prep_cdb(ses) != 0 || ses->cdb == nullptr)
			return nullptr;
	}
	if (op->sym->m_src == nullptr)
		return nullptr;
	const kind k = kind_of(ses, op->sym->m_src->nb_segs == 1);
	if (k == kind::refused || !segments_fit(k, ses, op))
		return nullptr;
	void *obj = nullptr;
	ovx_mempool *pool = qp->ring->ctx_pool;
	if (pool == nullptr || ovx_mempool_get(pool, &obj) != 0) {
		CAAM_JR_PMD_LOG(NOTICE, "Alloc sec descriptor failed!\n");
		return nullptr;
	}
	auto *ctx = static_cast<caam_jr_job_ctx *>(obj);
	// A context from the pool may still hold the tables of an earlier job, and add() sets only the
	// address and length of the entries it uses.
	for (unsigned i = 0; i < sizeof(ctx->sg); i += OVX_CACHE_LINE_SIZE)
		memset(reinterpret_cast<uint8_t *>(ctx->sg) + i, 0, OVX_CACHE_LINE_SIZE);
	ctx->op = op;
	ctx->ctx_pool = pool;
	// ctx_iova() depends on this offset, so it must be set before plan_job() runs.
	ctx->vtop_offset = uint64_t(uintptr_t(ctx)) - ovx_mempool_virt2iova(ctx);
	// The job keeps its own pointer to the block, because ses->cdb can be replaced while the job
	// is still on the ring.
	ctx->cdb = ses->cdb;
	job_plan p;
	if (!plan_job(k, ctx, ses, op, &p)) {
		// A plan can fail after the digest was copied, so the copy is wiped before the context
		// goes back.
		explicit_bzero(ctx->digest, sizeof(ctx->digest));
		ovx_mempool_put(pool, ctx);
		return nullptr;
	}
	write_job(ctx, ses->cdb, p);
	return ctx;
}

// explicit_bzero() is used because a plain memset() of memory about to be given up may be
// optimised away.
void put_ctx(caam_jr_job_ctx *ctx)
{
	explicit_bzero(ctx->digest, sizeof(ctx->digest));
	ovx_mempool_put(ctx->ctx_pool, ctx);
}

/* The job no longer needs its block: the last job of a retired block frees it. */
void cdb_done(caam_jr_cdb *cdb)
{
	if (__atomic_sub_fetch(&cdb->in_flight, 1, __ATOMIC_ACQ_REL) == 0 && cdb->retired)
		caam_jr_cdb_release(cdb);
}

} // namespace

// Stops at the first operation it cannot queue and returns how many went in. The operations from
// that index on still belong to the caller, and the counters tell a refusal (tx_errs) from a full
// ring (tx_ring_full).
uint16_t caam_jr_enqueue_burst(void *queue_pair, struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	auto *qp = static_cast<caam_jr_queue_pair *>(queue_pair);
	caam_jr_job_ring *ring = qp->ring;
	uint16_t n = 0;
	for (; n < nb_ops; n++) {
		ovx_crypto_op *op = ops[n];
		if (op->sess_type != OVX_CRYPTO_OP_WITH_SESSION && op->sess_type != OVX_CRYPTO_OP_SECURITY_SESSION) {
			CAAM_JR_PMD_LOG(ERR, "sessionless crypto op not supported\n");
			qp->tx_errs++;
			break;
		}
		caam_jr_session *ses = session_of(op);
		caam_jr_job_ctx *ctx = ses != nullptr ? build_job(qp, op, ses) : nullptr;
		if (ctx == nullptr) {
			CAAM_JR_LOG(ERR, "not supported sec op\n");
			qp->tx_errs++;
			break;
		}
		// One slot stays unused, so that equal indices always mean an empty ring. The context goes
		// back without cdb_done(), as no count on the block has been taken yet.
		if (((ring->pidx + 1) & SEC_JOB_RING_MASK) == ring->cidx) {
			put_ctx(ctx);
			qp->tx_ring_full++;
			break;
		}
		// The count must be in place before the doorbell, since the job may finish and be dequeued
		// right after it.
		__atomic_add_fetch(&ctx->cdb->in_flight, 1, __ATOMIC_RELAXED);
		const uint64_t iova = ctx_iova(ctx, ctx);
		uint32_t *entry = reinterpret_cast<uint32_t *>(&ring->input_ring[ring->pidx]);
		entry[1] = uint32_t(iova >> 32);
		entry[0] = uint32_t(iova);
		// The ring entry and the job must be visible in memory before the register write lets the
		// engine fetch them.
		ovx_wmb();
		caam_jr_write_reg(ring, IRJA, 1);
		ring->pidx = (ring->pidx + 1) & SEC_JOB_RING_MASK;
	}
	qp->tx_pkts += n;
	return n;
}

namespace {

/* The lengths of an IPsec result from its own header: false when they do not fit its buffer. */
bool ipsec_result_lengths(ovx_mbuf *m)
{
	// For IPv4 the total length is read from bytes 2 and 3: 0x05 and 0xDC give 1500. For IPv6
	// bytes 4 and 5 hold the payload length, to which the 40-byte header is added.
	const uint8_t *p = ovx_pktmbuf_mtod(m, const uint8_t *);
	const uint32_t room = uint32_t(m->buf_len) - m->data_off;
	if (room < 1)
		return false;
	uint32_t len;
	if ((p[0] >> 4) == 4 && room >= 20)
		len = uint32_t(p[2]) << 8 | p[3];
	else if ((p[0] >> 4) == 6 && room >= 40)
		len = 40 + (uint32_t(p[4]) << 8 | p[5]);
	else
		return false;
	// The length must fit both the buffer and the 16-bit data_len; it is stored only after both
	// checks, so a refused result leaves the packet's lengths unchanged.
	if (len > room || len > UINT16_MAX)
		return false;
	m->pkt_len = len;
	m->data_len = uint16_t(len);
	return true;
}

/* Completes one finished job: whether its operation goes back to the caller. */
bool complete(caam_jr_queue_pair *qp, caam_jr_job_ring *ring, const caam_jr_out_entry &e, ovx_crypto_op **slot)
{
	auto *ctx = static_cast<caam_jr_job_ctx *>(e.desc != 0 ? caam_jr_mem_ptov(e.desc) : nullptr);
	// An entry is accepted only if its context has an operation pending and its job header still
	// begins with the expected byte. The operation pointer is cleared at completion, so a repeated
	// entry for an idle context is skipped.
	if (ctx == nullptr || ctx->op == nullptr || ctx->jobdes[0] >> 24 != JOB_HDR >> 24) {
		if (e.desc == 0)
			false_alarm++;
		CAAM_JR_LOG(ERR, "output entry at cidx %d names no job (0x%lx, status 0x%x): skipped\n",
			    int(ring->cidx), (unsigned long)e.desc, e.status);
		qp->rx_poll_err++;
		return false;
	}
	ovx_crypto_op *op = ctx->op;
	if (e.status != 0) {
		CAAM_JR_LOG(ERR, "desc at cidx %d generated error 0x%x\n\n", int(ring->cidx), e.status);
		hw_handle_job_ring_error(ring, e.status);
		op->status = OVX_CRYPTO_OP_STATUS_ERROR;
		qp->rx_errs++;
	} else {
		op->status = OVX_CRYPTO_OP_STATUS_SUCCESS;
	}
	// Only successful security jobs have their lengths set from the result. A header that does not
	// fit turns the operation into an error, but it is still returned to the caller.
	if (op->sess_type == OVX_CRYPTO_OP_SECURITY_SESSION && e.status == 0) {
		ovx_mbuf *m = op->sym->m_dst != nullptr ? op->sym->m_dst : op->sym->m_src;
		if (!ipsec_result_lengths(m)) {
			CAAM_JR_LOG(ERR, "IPsec result at cidx %d has no IP header that fits its buffer\n",
				    int(ring->cidx));
			op->status = OVX_CRYPTO_OP_STATUS_ERROR;
			qp->rx_errs++;
		}
	}
	ctx->op = nullptr;
	// The block is released through ctx->cdb, so this must come before put_ctx() hands the context
	// to the next user.
	cdb_done(ctx->cdb);
	put_ctx(ctx);
	*slot = op;
	return true;
}

} // namespace

// Returns the operations completed, at most nb_ops. Entries beyond that stay on the output ring
// for the next call. An error reported in JRINT ends the call before any entry is taken.
uint16_t caam_jr_dequeue_burst(void *queue_pair, struct ovx_crypto_op **ops, uint16_t nb_ops)
{
	auto *qp = static_cast<caam_jr_queue_pair *>(queue_pair);
	caam_jr_job_ring *ring = qp->ring;
	const uint32_t jrint = caam_jr_read_reg(ring, JRINT);
	if (jrint & JRINT_ERR)
		CAAM_JR_LOG(INFO, "err received\n");
	if (jrint & JRINT_ERR_TYPE_MASK) {
		hw_job_ring_error_print(ring, jrint & JRINT_ERR_TYPE_MASK);
		CAAM_JR_LOG(ERR, "Error polling SEC engine (%d)\n", -1);
		return 0;
	}
	uint32_t m = caam_jr_read_reg(ring, ORSF);
	// Keeps the reads of the output entries from running ahead of the read of their count.
	ovx_rmb();
	if (m > nb_ops)
		m = nb_ops;
	uint16_t got = 0;
	for (uint32_t i = 0; i < m; i++) {
		// The entry is copied before ORJR is written, because that write gives the slot back to
		// the engine.
		const caam_jr_out_entry e = ring->output_ring[ring->cidx];
		real_poll++;
		ring->cidx = (ring->cidx + 1) & SEC_JOB_RING_MASK;
		caam_jr_write_reg(ring, ORJR, 1);
		// A skipped entry does not advance got, so the returned operations stand in ops without
		// gaps.
		if (complete(qp, ring, e, &ops[got]))
			got++;
	}
	qp->rx_pkts += got;
	return got;
}

} // namespace ovx::caam_jr
