/*
 * The zeda security engine's data path: each operation becomes a compound
 * frame (entry 0 the output, entry 1 the input, tables behind them) in a
 * context of the device's pool, enqueued on the session's input queue of
 * the calling lcore slot; finished frames come back on the queue pair's
 * output queue by volatile dequeue. Multi-segment frames describe the same
 * bytes as one segment would: only the buffers the bytes lie in differ.
 */
#include <errno.h>
#include <string.h>

#include "ovx_bus_zeda.h"
#include "ovx_byteorder.h"
#include "ovx_lcore.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_ring.h"
#include "ovx_security.h"
#include "zeda_sec_priv.h"

namespace ovx::zeda_sec {

namespace {

// Updated with relaxed atomics by whichever thread meets the event: no count is lost, but the
// totals are not in step with one another.
zeda_sec_counters counters;
/* Spins of a volatile dequeue and of a full enqueue ring before giving up. */
constexpr unsigned VDQ_SPINS = 1000000, EQ_SPINS = 1000000;
// Entries 0 and 1 are the frame itself, which leaves 14 of the 16 entries; the tables of both
// sides share them.
constexpr unsigned TABLE_FIRST = 2;
constexpr uint32_t PTYPE_L4_MASK = 0xF00;

/* The running dequeue's batch, where the frame callback may append:
 * zeda_sec_op_nb operations collected of room for zeda_sec_op_room. */
thread_local ovx_crypto_op **zeda_sec_op_batch;
// Thread-local, so dequeues on different threads keep their own batch. The two counts mean
// something only while zeda_sec_op_batch is non-null.
thread_local unsigned zeda_sec_op_nb, zeda_sec_op_room;

struct piece {
	uint64_t iova;
	uint32_t len;
};

/* Up to the 14 table entries of one side of a compound frame. */
struct side {
	piece p[ZEDA_SEC_MAX_SG - TABLE_FIRST];
	unsigned n = 0;
	uint32_t total = 0;
	// Once false it stays false, so a caller can add several pieces in a row and leave the one
	// test to fill_side.
	bool ok = true;
	void add(uint64_t iova, uint32_t len)
	{
		// A zero length adds no entry and is no error, so an absent IV or digest needs no test at
		// the caller, and its address is not looked at.
		if (len == 0)
			return;
		if (n == ZEDA_SEC_MAX_SG - TABLE_FIRST || iova == 0) {
			ok = false;
			return;
		}
		p[n++] = {iova, len};
		total += len;
	}
	/* Bytes [off, off + len) of a packet's chain; before = bytes in front
	 * of off that belong to the range too (the AAD room of AEAD output). */
	void chain(const ovx_mbuf *m, uint32_t off, uint32_t len, uint32_t before = 0)
	{
		if (m == nullptr || uint64_t(off) + len > m->pkt_len) {
			ok = false;
			return;
		}
		bool first = true;
		for (; m != nullptr && len > 0; m = m->next) {
			// Segments wholly in front of the range are skipped. With segments of 100 and 60
			// bytes, off 90 and len 30 give 10 bytes from byte 90 of the first, then 20 from the
			// start of the second.
			if (off >= m->data_len) {
				off -= m->data_len;
				continue;
			}
			uint64_t at = m->buf_iova + m->data_off + off;
			uint32_t take = m->data_len - off < len ? m->data_len - off : len;
			len -= take;
			if (first && before != 0) {
				// The extra bytes must lie in the same buffer. With data_off 128, off 0 and before
				// 16 the piece starts at buffer byte 112 and grows by 16; with data_off 8 it would
				// start in front of the buffer, so the side is refused.
				if (m->data_off + off < before) {
					ok = false;
					return;
				}
				at -= before;
				take += before;
			}
			first = false;
			add(at, take);
			off = 0;
		}
		if (len != 0)
			ok = false;
	}
};

bool in_memory(const void *p, size_t len)
{
	// Looks up the first and last byte only, so a range that starts in known memory but runs past
	// its end is refused. A zero length tests just the first byte.
	return p != nullptr && zeda_mem_vtop(p) != 0 && (len == 0 || zeda_mem_vtop(static_cast<const uint8_t *>(p) + len - 1) != 0);
}

void set_entry(qm_sg_entry *e, uint64_t iova, uint32_t len, uint32_t flags)
{
	// The address keeps its low 40 bits and the length its low 30, so neither can spill into the
	// flag bits. The swap comes last because the fields are filled in CPU order.
	e->opaque = iova & ZEDA_SEC_SG_ADDR_MASK;
	e->val = flags | (len & ZEDA_SEC_SG_LEN);
	e->bpid = 0;
	e->opaque_offset = 0;
	qm_sg_entry_swap(e);
}

uint64_t ctx_iova(const zeda_sec_job_ctx *ctx, const void *p)
{
	// vtop_offset is the context's virtual address minus its physical one, so one subtraction
	// translates any address inside the context without another lookup in the memory segments.
	return uint64_t(reinterpret_cast<uintptr_t>(p) - ctx->vtop_offset);
}

/* Entry k (0 output, 1 input) from one side, its table from *next. */
bool fill_side(zeda_sec_job_ctx *ctx, unsigned k, const side &s, unsigned *next)
{
	if (!s.ok)
		return false;
	const uint32_t fin = k == 1 ? ZEDA_SEC_SG_FINAL : 0;
	// A lone piece goes straight into the frame entry and uses no table space.
	if (s.n == 1) {
		set_entry(&ctx->sg[k], s.p[0].iova, s.p[0].len, fin);
		return true;
	}
	// An empty side is refused, and so are two sides that fit alone but not together: tables of 8
	// and 7 pieces need 15 entries where 14 exist.
	if (s.n == 0 || *next + s.n > ZEDA_SEC_MAX_SG)
		return false;
	// For a 16-byte IV and 64 bytes of data as input, after a one-piece output, entry 1 points to
	// entry 2 with length 80, entries 2 and 3 hold the pieces, and entry 3 carries the final flag.
	set_entry(&ctx->sg[k], ctx_iova(ctx, &ctx->sg[*next]), s.total, ZEDA_SEC_SG_EXT | fin);
	for (unsigned i = 0; i < s.n; i++)
		set_entry(&ctx->sg[*next + i], s.p[i].iova, s.p[i].len, i + 1 == s.n ? ZEDA_SEC_SG_FINAL : 0);
	*next += s.n;
	return true;
}

enum class layout { refused, proto, auth, cipher, aead, cipher_auth };

layout choose(const zeda_sec_session *ses, bool multi)
{
	// Protocol sessions are tested first, so their cipher and auth algorithms play no part in the
	// choice.
	if (ses->proto_alg == OVX_SECURITY_PROTOCOL_IPSEC || ses->proto_alg == OVX_SECURITY_PROTOCOL_PDCP)
		return multi ? layout::refused : layout::proto; /* protocol runs take one buffer */
	const bool nc = ses->cipher_alg == OVX_CRYPTO_CIPHER_NULL, na = ses->auth_alg == OVX_CRYPTO_AUTH_NULL;
	if (nc && na)
		return layout::refused;
	if (nc)
		return layout::auth;
	if (na)
		return layout::cipher;
	// An AEAD session is recognised by both other algorithms being zero, which is not the same
	// test as the explicit null algorithms above.
	if (ses->cipher_alg == 0 && ses->auth_alg == 0 && ses->aead_alg != 0)
		return layout::aead;
	return layout::cipher_auth;
}

/* The table-entry count the layout needs and the limit's message; true when it fits. */
bool segs_fit(const zeda_sec_session *ses, layout l, const ovx_crypto_sym_op *sym)
{
	// A zero dst means the operation works in place, and the source segments then count for both
	// sides.
	const uint64_t src = sym->m_src->nb_segs, dst = sym->m_dst != nullptr ? sym->m_dst->nb_segs : 0;
	uint64_t need = 0;
	const char *what = nullptr;
	switch (l) {
	case layout::auth:
		need = src + 2 + (ses->dir == 0);
		what = "Auth";
		break;
	case layout::cipher:
		need = src + (dst != 0 ? dst : src) + 3;
		what = "Cipher";
		break;
	case layout::aead:
		need = (dst != 0 ? src + dst + 4 : 2 * (src + 2)) + (ses->auth_only_len != 0);
		what = "AEAD";
		break;
	case layout::cipher_auth:
		need = dst != 0 ? src + dst + 4 : 2 * (src + 2);
		what = "Cipher-Auth";
		break;
	default:
		return true;
	}
	// For in-place AEAD without AAD, 6 segments need 2 * (6 + 2) = 16 entries and fit, while 7
	// need 18 and are refused. The count includes the two frame entries.
	if (need <= ZEDA_SEC_MAX_SG)
		return true;
	ZEDA_SEC_PMD(ERR, "%s: Max sec segs supported is %d\n", what, int(ZEDA_SEC_MAX_SG));
	return false;
}

/* The two sides of an operation, as a single segment would give them. */
bool build_sides(const zeda_sec_session *ses, layout l, ovx_crypto_op *op, zeda_sec_job_ctx *ctx, side *out, side *in)
{
	ovx_crypto_sym_op *sym = op->sym;
	const ovx_mbuf *src = sym->m_src, *dst = sym->m_dst != nullptr ? sym->m_dst : sym->m_src;
	uint8_t *iv = reinterpret_cast<uint8_t *>(op) + ses->iv.offset;
	const uint32_t dl = l == layout::proto ? 0 : ses->digest_length; /* the protocol places its ICV itself */
	uint8_t *digest = l == layout::aead ? sym->aead.digest.data : sym->auth.digest.data;
	if (dl != 0 && !in_memory(digest, dl))
		return false;
	if (ses->iv.length != 0 && l != layout::auth && l != layout::proto && !in_memory(iv, ses->iv.length))
		return false;
	const bool enc = ses->dir != 0;
	// When checking a digest the engine reads the expected value from this copy, so the input side
	// does not depend on the operation's own digest buffer once the frame is built.
	if (!enc && dl != 0 && l != layout::cipher) {
		memcpy(ctx->digest, digest, dl);
	}
	const uint64_t copy = zeda_mem_vtop(ctx->digest);
	switch (l) {
	case layout::auth:
		// The operation's digest buffer is the output in both directions; a check also appends the
		// copied digest to the input.
		out->add(zeda_mem_vtop(digest), dl);
		in->chain(src, sym->auth.data.offset, sym->auth.data.length);
		if (!enc)
			in->add(copy, dl);
		return true;
	case layout::cipher:
		out->chain(dst, sym->cipher.data.offset, sym->cipher.data.length);
		in->add(zeda_mem_vtop(iv), ses->iv.length);
		in->chain(src, sym->cipher.data.offset, sym->cipher.data.length);
		return true;
	case layout::aead: {
		const uint32_t aad = ses->auth_only_len;
		if (aad != 0 && !in_memory(sym->aead.aad.data, aad))
			return false;
		// The output covers the AAD length as well, so it starts that many bytes in front of the
		// payload and the packet needs that room there. The input takes the AAD from its own
		// buffer instead.
		out->chain(dst, sym->aead.data.offset, sym->aead.data.length, aad);
		if (enc)
			out->add(zeda_mem_vtop(digest), dl);
		in->add(zeda_mem_vtop(iv), ses->iv.length);
		if (aad != 0)
			in->add(zeda_mem_vtop(sym->aead.aad.data), aad);
		in->chain(src, sym->aead.data.offset, sym->aead.data.length);
		if (!enc)
			in->add(copy, dl);
		return true;
	}
	case layout::cipher_auth:
		out->chain(dst, sym->cipher.data.offset, sym->cipher.data.length);
		if (enc)
			out->add(zeda_mem_vtop(digest), dl);
		in->add(zeda_mem_vtop(iv), ses->iv.length);
		in->chain(src, sym->auth.data.offset, sym->auth.data.length);
		if (!enc)
			in->add(copy, dl);
		// The cipher range must lie within the auth range. This also keeps the subtraction in
		// override_of from wrapping below zero.
		return sym->auth.data.offset <= sym->cipher.data.offset &&
		       uint64_t(sym->cipher.data.offset) + sym->cipher.data.length <=
			       uint64_t(sym->auth.data.offset) + sym->auth.data.length;
	case layout::proto: {
		ovx_mbuf *m = sym->m_src;
		m->packet_type &= ~PTYPE_L4_MASK;
		// The output is all the room from the data start to the buffer's end, since the protocol
		// can change the packet's length; complete() sets the real length from what the engine
		// returns.
		out->add(dst->buf_iova + dst->data_off, uint32_t(dst->buf_len - dst->data_off));
		in->add(m->buf_iova + m->data_off, m->pkt_len);
		return true;
	}
	default:
		return false;
	}
}

/* The override word of the frame: the AAD length, or the auth-only prefix. */
uint32_t override_of(const zeda_sec_session *ses, layout l, const ovx_crypto_sym_op *sym)
{
	// With 64 authenticated and 48 encrypted bytes the word carries 16. A zero result leaves the
	// override flag off as well.
	uint32_t v = 0;
	if (l == layout::aead)
		v = ses->auth_only_len;
	else if (l != layout::proto)
		v = sym->auth.data.length - sym->cipher.data.length;
	if (l == layout::auth || l == layout::cipher)
		v = 0;
	return v != 0 ? ZEDA_SEC_FD_CMD_OVERRIDE | v : 0;
}

zeda_sec_session *session_of(const ovx_crypto_op *op)
{
	if (op->sess_type == OVX_CRYPTO_OP_WITH_SESSION && op->sym->session != nullptr)
		return static_cast<zeda_sec_session *>(op->sym->session->sess_private_data[cryptodev_driver_id]);
	if (op->sess_type == OVX_CRYPTO_OP_SECURITY_SESSION && op->sym->sec_session != nullptr)
		return static_cast<zeda_sec_session *>(op->sym->sec_session->sess_private_data);
	return nullptr;
}

void put_ctx(zeda_sec_job_ctx *ctx)
{
	// The digest copy is wiped before the context returns to the pool; explicit_bzero is used
	// because a plain memset could be optimised away.
	explicit_bzero(ctx->digest, sizeof(ctx->digest));
	ovx_mempool_put(ctx->ctx_pool, ctx);
}

uint64_t in_flight_mark(const zeda_sec_job_ctx *ctx)
{
	// Mixing in the address makes the mark valid for this one context, so a mark copied to another
	// address does not match.
	return uint64_t(reinterpret_cast<uintptr_t>(ctx)) ^ ZEDA_SEC_IN_FLIGHT;
}

/* One operation into its frame: the context, or null (the burst stops). */
zeda_sec_job_ctx *prepare(zeda_sec_queue_pair *qp, ovx_crypto_op *op, qm_fd *fd, qman_fq **target)
{
	if (op->sess_type != OVX_CRYPTO_OP_WITH_SESSION && op->sess_type != OVX_CRYPTO_OP_SECURITY_SESSION) {
		ZEDA_SEC_PMD(ERR, "sessionless crypto op not supported\n");
		return nullptr;
	}
	zeda_sec_session *ses = session_of(op);
	if (ses == nullptr || op->sym->m_src == nullptr) {
		zeda_sec_count(&zeda_sec_counters::bad_input);
		return nullptr;
	}
	// The mask works because the slot count is a power of two; lcores 1 and 5 both use slot 1.
	const unsigned slot = ovx_lcore_id() & (ZEDA_SEC_SLOTS - 1);
	// Binding comes before the context is taken, so a failure here has nothing to give back.
	if (zeda_sec_bind(qp, ses, slot) != 0)
		return nullptr;
	const bool multi = op->sym->m_src->nb_segs > 1 || (op->sym->m_dst != nullptr && op->sym->m_dst->nb_segs > 1);
	const layout l = choose(ses, multi);
	if (l == layout::refused) {
		ZEDA_SEC_PMD(ERR, "not supported ops\n");
		return nullptr;
	}
	if (multi && !segs_fit(ses, l, op->sym))
		return nullptr;
	/* the pool of the queue pair's device: a session of this driver may be
	 * used on several devices (a scheduler's), and a frame comes back to
	 * the device it was sent through */
	zeda_sec_job_ctx *ctx = zeda_sec_alloc_ctx(qp->internals != nullptr ? qp->internals->ctx_pool : ses->ctx_pool);
	if (ctx == nullptr)
		return nullptr;
	side out, in;
	unsigned next = TABLE_FIRST;
	// The output must be filled first: it moves next past its own table, and the input's table
	// starts there.
	if (!build_sides(ses, l, op, ctx, &out, &in) || !fill_side(ctx, 0, out, &next) || !fill_side(ctx, 1, in, &next)) {
		ZEDA_SEC_PMD(ERR, "bad offsets, lengths or digest of an operation\n");
		zeda_sec_count(&zeda_sec_counters::bad_input);
		put_ctx(ctx);
		return nullptr;
	}
	ctx->op = op;
	ctx->qp = qp;
	// The mark is stored last, with release order, so a thread that sees it in ctx_of also sees
	// the op, qp and entries written before.
	__atomic_store_n(&ctx->in_flight, in_flight_mark(ctx), __ATOMIC_RELEASE);
	*fd = {};
	qm_fd_addr_set64(fd, ctx_iova(ctx, ctx));
	fd->opaque = ZEDA_SEC_FD_COMPOUND;
	fd->cmd = override_of(ses, l, op->sym);
	*target = ses->inq[slot];
	return ctx;
}

/* Enqueues n prepared frames: how many went (the rest's contexts freed). */
unsigned send_batch(qman_fq **fqs, qm_fd *fds, zeda_sec_job_ctx **ctxs, unsigned n)
{
	// Spins count only the tries that send nothing, and they add up over the whole batch. Frames
	// go in order, so those sent are a prefix of the array.
	unsigned sent = 0, spins = 0;
	while (sent < n && spins < EQ_SPINS) {
		const int r = qman_enqueue_multi_fq(fqs + sent, fds + sent, int(n - sent));
		if (r > 0)
			sent += unsigned(r);
		else
			spins++;
	}
	// The mark is cleared before the context goes back, as the pool may hand it to another thread
	// at once. The operations stay with the caller.
	for (unsigned i = sent; i < n; i++) {
		ctxs[i]->in_flight = 0;
		put_ctx(ctxs[i]);
	}
	return sent;
}

/* The context a returned frame names: inside the context pool's memory
 * when the pool is known, and in flight; else null. */
zeda_sec_job_ctx *ctx_of(const qm_fd *fd, const ovx_mempool *pool)
{
	auto *va = static_cast<uint8_t *>(zeda_mem_ptov(qm_fd_addr(fd)));
	if (va == nullptr)
		return nullptr;
	// The whole context must fit in one memory chunk of the pool, not just its first byte.
	if (pool != nullptr) {
		bool inside = false;
		for (const ovx_mempool_memhdr *h = pool->mem_list.stqh_first; h != nullptr && !inside; h = h->next) {
			const auto *base = static_cast<const uint8_t *>(h->addr);
			inside = va >= base && size_t(va - base) + sizeof(zeda_sec_job_ctx) <= h->len;
		}
		if (!inside)
			return nullptr;
	} else if (zeda_mem_vtop(va + sizeof(zeda_sec_job_ctx) - 1) == 0) {
		return nullptr;
	}
	auto *ctx = reinterpret_cast<zeda_sec_job_ctx *>(va);
	// Alignment is tested first, so the mark is not loaded from a misaligned address.
	if (reinterpret_cast<uintptr_t>(va) % alignof(zeda_sec_job_ctx) != 0 ||
	    __atomic_load_n(&ctx->in_flight, __ATOMIC_ACQUIRE) != in_flight_mark(ctx))
		return nullptr;
	return ctx;
}

/* A returned frame: the operation it completes, or null (counted). */
ovx_crypto_op *complete(const qm_fd *fd, const ovx_mempool *pool)
{
	zeda_sec_job_ctx *ctx = ctx_of(fd, pool);
	if (ctx == nullptr || ctx->op == nullptr || ctx->ctx_pool == nullptr) {
		ZEDA_SEC_PMD(ERR, "SEC returned a frame with no context: 0x%llx\n",
			     static_cast<unsigned long long>(qm_fd_addr(fd)));
		zeda_sec_count(&zeda_sec_counters::bad_frames);
		return nullptr;
	}
	ovx_crypto_op *op = ctx->op;
	ctx->fd_status = fd->status;
	uint32_t status = fd->status;
	if (op->sess_type == OVX_CRYPTO_OP_SECURITY_SESSION && status == 0) {
		// The entry is swapped in a local copy, which leaves the context's own entry in the
		// engine's byte order.
		qm_sg_entry e0 = ctx->sg[0];
		qm_sg_entry_swap(&e0);
		ovx_mbuf *m = op->sym->m_src;
		const uint32_t len = e0.val & ZEDA_SEC_SG_LEN;
		if (len > uint32_t(m->buf_len - m->data_off) || m->nb_segs != 1) {
			status = ~0u; /* a length beyond the buffer */
		} else {
			m->pkt_len = len;
			m->data_len = uint16_t(len);
		}
	}
	if (status != 0) {
		ZEDA_SEC_PMD(NOTICE, "SEC return err:0x%x\n", unsigned(fd->status));
		op->status = SEC_OP_STATUS_ERROR;
	} else {
		op->status = OVX_CRYPTO_OP_STATUS_SUCCESS;
	}
	// Once op and the mark are cleared, a second frame naming this context is counted as bad
	// instead of completing the operation twice.
	ctx->op = nullptr;
	ctx->in_flight = 0;
	put_ctx(ctx);
	return op;
}

} // namespace

void zeda_sec_counters_get(zeda_sec_counters *out)
{
	// Each field is loaded on its own, so counts that change during the call may be from slightly
	// different moments.
	out->bad_input = __atomic_load_n(&counters.bad_input, __ATOMIC_RELAXED);
	out->bad_frames = __atomic_load_n(&counters.bad_frames, __ATOMIC_RELAXED);
	out->foreign = __atomic_load_n(&counters.foreign, __ATOMIC_RELAXED);
	out->rejected = __atomic_load_n(&counters.rejected, __ATOMIC_RELAXED);
	out->detached = __atomic_load_n(&counters.detached, __ATOMIC_RELAXED);
}

void zeda_sec_count(uint64_t zeda_sec_counters::*field)
{
	__atomic_fetch_add(&(counters.*field), 1, __ATOMIC_RELAXED);
}

zeda_sec_job_ctx *zeda_sec_alloc_ctx(ovx_mempool *pool)
{
	void *obj = nullptr;
	if (pool == nullptr || ovx_mempool_get(pool, &obj) != 0) {
		ZEDA_SEC_PMD(NOTICE, "Alloc sec descriptor failed!\n");
		return nullptr;
	}
	auto *ctx = static_cast<zeda_sec_job_ctx *>(obj);
	// The entries are cleared because a pooled context still holds those of its last use; the
	// digest and the mark are left as they are.
	memset(ctx->sg, 0, sizeof(ctx->sg));
	ctx->op = nullptr;
	ctx->qp = nullptr;
	ctx->ctx_pool = pool;
	ctx->vtop_offset = int64_t(reinterpret_cast<uintptr_t>(ctx) - zeda_mem_vtop(ctx));
	return ctx;
}

uint16_t zeda_sec_enqueue_burst(void *q, ovx_crypto_op **ops, uint16_t nb_ops)
{
	auto *qp = static_cast<zeda_sec_queue_pair *>(q);
	unsigned total = 0;
	// Twenty operations go as batches of 7, 7 and 6. If the one at index 9 is refused, the second
	// batch sends 2 and the call returns 9, so the caller finds the refused operation at ops[9].
	while (total < nb_ops) {
		qman_fq *fqs[ZEDA_SEC_BATCH];
		qm_fd fds[ZEDA_SEC_BATCH];
		zeda_sec_job_ctx *ctxs[ZEDA_SEC_BATCH];
		const unsigned want = nb_ops - total < ZEDA_SEC_BATCH ? nb_ops - total : ZEDA_SEC_BATCH;
		unsigned n = 0;
		while (n < want && (ctxs[n] = prepare(qp, ops[total + n], &fds[n], &fqs[n])) != nullptr)
			n++;
		const unsigned sent = n != 0 ? send_batch(fqs, fds, ctxs, n) : 0;
		total += sent;
		qp->tx_pkts += sent;
		if (sent < want)
			break;
	}
	if (per_lcore_zeda_io != 0)
		(void)qman_poll();
	return uint16_t(total);
}

uint16_t zeda_sec_dequeue_burst(void *q, ovx_crypto_op **ops, uint16_t nb_ops)
{
	auto *qp = static_cast<zeda_sec_queue_pair *>(q);
	// Rejected operations already carry their error status and take the first places; the volatile
	// dequeue gets what room is left.
	unsigned got = ovx_ring_dequeue_burst(qp->rejected, reinterpret_cast<void **>(ops), nb_ops, nullptr);
	if (per_lcore_zeda_io == 0 && ovx_zeda_portal_init(0) != 0)
		return uint16_t(got);
	(void)qman_poll();
	const unsigned n = nb_ops - got;
	if (n == 0)
		return uint16_t(got);
	// Up to 3 are asked for exactly. Above that two places are held in reserve: 32 free places ask
	// for 30, and 100 ask for 61, the most in one go.
	const unsigned num = n <= 3 ? n : (n < 63 ? n : 63) - 2;
	if (qman_set_vdq(&qp->outq, uint16_t(num), n <= 3 ? ZEDA_SEC_VDQ_EXACT : 0) != 0)
		return uint16_t(got);
	const ovx_mempool *pool = qp->internals != nullptr ? qp->internals->ctx_pool : nullptr;
	zeda_sec_op_batch = ops;
	zeda_sec_op_nb = got;
	zeda_sec_op_room = nb_ops;
	// Runs until the queue's active flag drops. Each pass counts as a spin, with or without a
	// frame, so a dequeue that does not finish cannot hang the caller.
	for (unsigned spins = 0; (qp->outq.flags & QMAN_FQ_VDQCR_ACTIVE) && spins < VDQ_SPINS; spins++) {
		qm_dqrr_entry *dq = qman_dequeue(&qp->outq);
		if (dq == nullptr)
			continue;
		if (dq->fqid != qp->outq.fqid || !(dq->stat & QM_DQRR_STAT_FD_VALID) || zeda_sec_op_nb == nb_ops) {
			zeda_sec_count(&zeda_sec_counters::foreign);
		} else if (ovx_crypto_op *op = complete(&dq->fd, pool)) {
			ops[zeda_sec_op_nb++] = op;
			qp->rx_pkts++;
		}
		// The entry is released only after complete() has read its frame descriptor, because it
		// may be reused from then on.
		qman_dqrr_consume(&qp->outq, dq);
	}
	// From here the frame callback has no batch and defers, so it cannot write into the caller's
	// array after the return.
	zeda_sec_op_batch = nullptr;
	return uint16_t(zeda_sec_op_nb);
}

enum qman_cb_dqrr_result dqrr_out_fq_cb_rx(struct qman_portal *, struct qman_fq *, const struct qm_dqrr_entry *dqrr)
{
	if (!(dqrr->stat & QM_DQRR_STAT_FD_VALID))
		return qman_cb_dqrr_consume;
	// Deferring leaves the frame for later; consuming it without a place to put the operation
	// would lose it.
	if (zeda_sec_op_batch == nullptr || zeda_sec_op_nb >= zeda_sec_op_room)
		return qman_cb_dqrr_defer;
	// No pool is passed, so the context is checked by its memory mapping, alignment and mark
	// alone.
	if (ovx_crypto_op *op = complete(&dqrr->fd, nullptr))
		zeda_sec_op_batch[zeda_sec_op_nb++] = op;
	return qman_cb_dqrr_consume;
}

void ern_sec_fq_handler(struct qman_portal *, struct qman_fq *fq, const struct qm_mr_entry *msg)
{
	ZEDA_SEC_PMD(ERR, "sec fq %d error, RC = %x, seqnum = %x\n", int(fq->fqid), unsigned(msg->rc),
		     unsigned(msg->seqnum));
	zeda_sec_job_ctx *ctx = ctx_of(&msg->fd, nullptr);
	if (ctx == nullptr || ctx->op == nullptr || ctx->qp == nullptr || ctx->qp->rejected == nullptr) {
		zeda_sec_count(&zeda_sec_counters::bad_frames);
		return;
	}
	ovx_crypto_op *op = ctx->op;
	zeda_sec_queue_pair *qp = ctx->qp;
	// The operation is read out and marked failed before its context is released; the next dequeue
	// on this queue pair hands it to the application.
	op->status = SEC_OP_STATUS_ERROR;
	ctx->op = nullptr;
	ctx->in_flight = 0;
	put_ctx(ctx);
	zeda_sec_count(&zeda_sec_counters::rejected);
	/* the ring holds as many as there are contexts: it cannot be full */
	(void)ovx_ring_enqueue(qp->rejected, op);
}

} // namespace ovx::zeda_sec
