/*
 * Enqueue and dequeue of the zeda2 security-engine device: operations to
 * compound frames on the queue pair's transmit queue (zeda2_sec_frames.cpp
 * builds them), completed frames pulled from its receive queue and turned
 * back into operations. Every wait on the queue manager has a bound.
 */
#include <errno.h>
#include <string.h>

#include "ovx_cycles.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_security.h"
#include "ovx_zeda2_dpio.h"
#include "ovx_zeda2_mempool.h"
#include "qbman_portal.h"
#include "zeda2_fd.h"
#include "zeda2_rxtx.h"
#include "zeda2_sec_priv.h"

namespace ovx::zeda2_sec {

void zeda2_sec_count(uint64_t zeda2_sec_counters::*field);

namespace {

using wait_bound = zeda2_wait_bound;

/* Whether p lies in the runtime's memory (a pool or heap object may be read there). */
inline bool in_memory(const void *p, size_t len = 1)
{
	return zeda2_sec_mem_iova(p, len) != OVX_BAD_IOVA;
}

/* The same for an object of type T there, aligned as T is. */
template <typename T> inline bool object_at(const T *p)
{
	return uintptr_t(p) % alignof(T) == 0 && in_memory(p, sizeof(T));
}

constexpr int OPS_UNKNOWN = INT32_MIN;
int g_zeda2_ops = OPS_UNKNOWN; /* the "zeda2" handler's index (-1: none), until looked up */

int zeda2_ops_index()
{
	if (g_zeda2_ops == OPS_UNKNOWN) {
		g_zeda2_ops = -1;
		for (unsigned i = 0; i < ovx_mempool_ops_table.num_ops; i++)
			if (strcmp(ovx_mempool_ops_table.ops[i].name, "zeda2") == 0)
				g_zeda2_ops = int(i);
	}
	return g_zeda2_ops;
}

struct qbman_swp *portal()
{
	if (ZEDA2_PER_LCORE_DPIO == nullptr && zeda2_affine_qbman_swp() != 0) {
		ZEDA2_SEC_LOG(ERR, "Failure in affining portal\n");
		return nullptr;
	}
	return ZEDA2_PER_LCORE_PORTAL;
}

/* Takes back a frame the hardware did not take: its block, or the in-place packet's IO address. */
void undo_frame(const qbman_fd *fd, ovx_crypto_op *op)
{
	if (((fd->bpid_offset >> ZEDA2_SEC_FD_FORMAT_SHIFT) & ZEDA2_SEC_FD_FORMAT_MASK) == ZEDA2_SEC_FD_SINGLE) {
		op->sym->m_src->buf_iova = op->sym->aead.digest.phys_addr;
		op->sym->aead.digest.phys_addr = 0;
		return;
	}
	uint8_t *blk = reinterpret_cast<uint8_t *>(uintptr_t(fd->addr - ZEDA2_SEC_FLE_BYTES));
	const ovx_mbuf *src = op->sym->m_src, *dst = op->sym->m_dst;
	const zeda2_sec_ctx *ctx;
	memcpy(&ctx, blk + ZEDA2_SEC_BLK_CTX, sizeof(ctx));
	/* a block given back names no operation: the same frame seen again is no completion */
	memset(blk, 0, ZEDA2_SEC_FLE_BYTES);
	if (src->nb_segs > 1 || (dst != nullptr && dst->nb_segs > 1)) {
		ovx_free(blk);
		return;
	}
	ovx_mempool_put(ctx->fle_pool, blk);
}

/* Hands frames [0, n) to the hardware within the bound; what it did not
 * take is undone. The number taken. */
int send_all(struct qbman_swp *swp, const qbman_eq_desc *desc, bool per_frame, const qbman_fd *fds, uint32_t *flags,
	     ovx_crypto_op **ops, int n)
{
	wait_bound w;
	int i = 0;
	while (i < n) {
		const int r = per_frame ? qbman_swp_enqueue_multiple_desc(swp, desc + i, fds + i, n - i)
					: qbman_swp_enqueue_multiple(swp, desc, fds + i, flags + i, n - i);
		if (r > 0) {
			i += r;
			continue;
		}
		if (w.expired()) {
			ZEDA2_SEC_LOG(ERR, "An enqueue did not complete within %d ms\n", ZEDA2_WAIT_LIMIT_MS);
			for (int k = i; k < n; k++)
				undo_frame(&fds[k], ops[k]);
			return i;
		}
	}
	return n;
}

/* Whether a burst goes to the hardware at all: not empty, its first operation with a session. */
bool burst_takes(ovx_crypto_op *const *ops, uint16_t nb_ops)
{
	if (nb_ops == 0)
		return false;
	if (ops[0]->sess_type != OVX_CRYPTO_OP_WITH_SESSION && ops[0]->sess_type != OVX_CRYPTO_OP_SECURITY_SESSION) {
		ZEDA2_SEC_LOG(ERR, "sessionless crypto op not supported\n");
		return false;
	}
	return true;
}

/* A held atomic entry's acknowledgement: only for a seqn that is a held
 * index of this lcore whose buffer is this packet. */
bool held_entry(ovx_mbuf *m, uint8_t *idx)
{
	const uint32_t seqn = m->seqn;
	if (seqn == 0 || seqn > 32)
		return false;
	const uint8_t i = uint8_t(seqn - 1);
	if (!(ZEDA2_PER_LCORE_DQRR_HELD & (1ull << i)) || ZEDA2_PER_LCORE_DQRR_MBUF(i) != m)
		return false;
	*idx = i;
	return true;
}

void release_held(ovx_mbuf *m, uint8_t idx)
{
	ZEDA2_PER_LCORE_DQRR_SIZE--;
	ZEDA2_PER_LCORE_DQRR_HELD &= ~(1ull << idx);
	m->seqn = 0;
}

/* The frame of one operation; false after the burst's refusal is logged and counted. */
bool prepare(ovx_crypto_op *op, qbman_fd *fd, zeda2_queue *q, uint16_t left)
{
	op->status = OVX_CRYPTO_OP_STATUS_NOT_PROCESSED;
	if (op->sym->m_src != nullptr && build_sec_fd(op, fd, zeda2_sec_pool_id(op->sym->m_src)) == 0)
		return true;
	ZEDA2_SEC_LOG(ERR, "error: Improper packet contents for crypto operation\n");
	q->err_pkts += left;
	return false;
}

/* A completion's status: 5 with the engine's word logged, else 0. */
void set_status(ovx_crypto_op *op, const qbman_fd *fd)
{
	if (fd->frc != 0) {
		ZEDA2_SEC_LOG(ERR, "SEC returned Error - %x\n", fd->frc);
		op->status = SEC_OP_STATUS_ERROR;
	} else if (op->status == OVX_CRYPTO_OP_STATUS_NOT_PROCESSED) {
		op->status = OVX_CRYPTO_OP_STATUS_SUCCESS;
	}
}

/* In-place IPsec completion: the packet of the buffer at fd->addr. */
ovx_crypto_op *inplace_done(const qbman_fd *fd)
{
	const zeda2_bp_info *bi = zeda2_bp_info_of(fd->bpid_offset & ZEDA2_FD_BPID_MASK);
	if (bi == nullptr)
		return nullptr;
	auto *m = reinterpret_cast<ovx_mbuf *>(uintptr_t(fd->addr - bi->meta_size));
	if (!object_at(m) || uintptr_t(m->buf_addr) != uintptr_t(fd->addr))
		return nullptr;
	auto *op = reinterpret_cast<ovx_crypto_op *>(uintptr_t(m->buf_iova));
	if (!object_at(op) || op->sym->m_src != m)
		return nullptr;
	m->buf_iova = op->sym->aead.digest.phys_addr;
	op->sym->aead.digest.phys_addr = 0;
	const zeda2_sec_session *ses = zeda2_sec_session_of(op);
	const int32_t shift = ses != nullptr && ses->dir ? ZEDA2_SEC_ENCAP_HEADROOM : 0;
	/* the engine's length must leave the packet inside its buffer */
	if (fd->frc == 0 && (int32_t(m->data_off) < shift || uint32_t(m->data_off) - uint32_t(shift) + fd->len > m->buf_len)) {
		zeda2_sec_count(&zeda2_sec_counters::bad_length);
		op->status = SEC_OP_STATUS_ERROR;
		return op;
	}
	if (fd->frc == 0) {
		m->data_len = uint16_t(m->data_len + uint16_t(fd->len - m->pkt_len));
		m->pkt_len = fd->len;
		m->data_off = uint16_t(m->data_off - shift);
	}
	return op;
}

/* The operation of a completed frame list when its block is one this
 * driver filled (the operation's session holds the context the block
 * names), else null: a frame the engine or a fault made up is not
 * followed any further. */
ovx_crypto_op *block_op(const qbman_fd *fd, const zeda2_sec_session **ses_out)
{
	if (fd->addr < ZEDA2_SEC_FLE_BYTES)
		return nullptr;
	const uint8_t *blk = reinterpret_cast<const uint8_t *>(uintptr_t(fd->addr - ZEDA2_SEC_FLE_BYTES));
	if (!in_memory(blk, ZEDA2_SEC_FLE_BYTES))
		return nullptr;
	ovx_crypto_op *op;
	const void *ctx;
	memcpy(&op, blk + ZEDA2_SEC_BLK_OP, sizeof(op));
	memcpy(&ctx, blk + ZEDA2_SEC_BLK_CTX, sizeof(ctx));
	if (!object_at(op))
		return nullptr;
	const void *sess = op->sym->session; /* either kind of session: the same place */
	if (uintptr_t(sess) % alignof(void *) != 0 || !in_memory(sess, sizeof(void *) * (cryptodev_driver_id + 1u)))
		return nullptr;
	const zeda2_sec_session *ses = zeda2_sec_session_of(op);
	if (!object_at(ses) || ses->ctx != ctx)
		return nullptr;
	*ses_out = ses;
	return op;
}

} // namespace

uint16_t zeda2_sec_pool_id(const ovx_mbuf *m)
{
	const ovx_mempool *mp = ovx_mbuf_is_indirect(m) ? ovx_mbuf_from_indirect(m)->pool : m->pool;
	if (mp == nullptr || mp->pool_data == nullptr || mp->ops_index != zeda2_ops_index())
		return ZEDA2_SEC_BPID_MAX + 1;
	return uint16_t(static_cast<const zeda2_bp_info *>(mp->pool_data)->bpid);
}

ovx_crypto_op *sec_fd_to_mbuf(const qbman_fd *fd)
{
	const uint32_t format = (fd->bpid_offset >> ZEDA2_SEC_FD_FORMAT_SHIFT) & ZEDA2_SEC_FD_FORMAT_MASK;
	if (format == ZEDA2_SEC_FD_SINGLE)
		return inplace_done(fd);
	const zeda2_sec_session *ses = nullptr;
	ovx_crypto_op *op = format == ZEDA2_SEC_FD_COMPOUND ? block_op(fd, &ses) : nullptr;
	if (op == nullptr) {
		/* no block of this driver's behind it: nothing to give back */
		if (fd->bpid_offset & ZEDA2_SEC_IVP)
			ZEDA2_SEC_LOG(ERR, "error: non inline buffer\n");
		return nullptr;
	}
	if (ses != nullptr && ses->ctx_type == ZEDA2_SEC_IPSEC && fd->frc == 0) {
		ovx_mbuf *m = op->sym->m_dst != nullptr ? op->sym->m_dst : op->sym->m_src;
		if (uint32_t(m->data_off) + fd->len <= m->buf_len) {
			m->pkt_len = fd->len;
			m->data_len = uint16_t(fd->len);
		} else {
			zeda2_sec_count(&zeda2_sec_counters::bad_length);
			op->status = SEC_OP_STATUS_ERROR;
		}
	}
	undo_frame(fd, op);
	return op;
}

uint16_t zeda2_sec_enqueue_burst(void *qp, ovx_crypto_op **ops, uint16_t nb_ops)
{
	if (!burst_takes(ops, nb_ops))
		return 0;
	zeda2_queue *q = &static_cast<zeda2_sec_qp *>(qp)->tx_vq;
	qbman_eq_desc desc;
	qbman_eq_desc_clear(&desc);
	qbman_eq_desc_set_no_orp(&desc, 0);
	qbman_eq_desc_set_response(&desc, 0, 0);
	qbman_eq_desc_set_fq(&desc, q->fqid);
	struct qbman_swp *swp = portal();
	if (swp == nullptr)
		return 0;
	qbman_fd fds[64];
	uint32_t flags[64];
	uint16_t sent = 0;
	while (sent < nb_ops) {
		const unsigned batch_max = zeda2_eqcr_size < 64 ? zeda2_eqcr_size : 64;
		const unsigned left = unsigned(nb_ops - sent);
		const uint16_t batch = uint16_t(left < batch_max ? left : batch_max);
		uint16_t b = 0;
		for (; b < batch; b++) {
			ovx_crypto_op *op = ops[sent + b];
			if (!prepare(op, &fds[b], q, uint16_t(nb_ops - sent - b))) {
				sent = uint16_t(sent + send_all(swp, &desc, false, fds, flags, ops + sent, b));
				q->tx_pkts += sent;
				return sent;
			}
			/* a packet that cannot be sent keeps its held entry */
			flags[b] = 0;
			uint8_t idx;
			if (held_entry(op->sym->m_src, &idx)) {
				flags[b] = QBMAN_ENQUEUE_FLAG_DCA | idx;
				release_held(op->sym->m_src, idx);
			}
		}
		const int took = send_all(swp, &desc, false, fds, flags, ops + sent, b);
		sent = uint16_t(sent + took);
		if (took < b)
			break;
	}
	q->tx_pkts += sent;
	return sent;
}

namespace {

/* One ordered operation's descriptor (its frame built): order restoration,
 * a held entry's acknowledgement, or neither. */
void ordered_desc(qbman_eq_desc *d, ovx_mbuf *m, uint32_t seqn, bool strict, zeda2_queue *q)
{
	if (seqn & ZEDA2_ENQUEUE_ORP_MARK) {
		const uint16_t orpid = uint16_t((seqn >> 16) & 0x3FFF), sq = uint16_t(seqn & 0xFFFF);
		if (!strict) {
			qbman_eq_desc_set_orp(d, 0, orpid, sq, 0);
			return;
		}
		struct zeda2_dpio_dev *dpio = ZEDA2_PER_LCORE_DPIO;
		qbman_eq_desc_set_orp(d, 1, orpid, sq, 0);
		qbman_eq_desc_set_response(d, uint64_t(uintptr_t(&dpio->eqresp[dpio->eqresp_pi])), 1);
		qbman_eq_desc_set_token(d, 1);
		zeda2_eqresp_metadata *meta = &dpio->eqresp_meta[dpio->eqresp_pi];
		meta->queue = q;
		meta->mp = m->pool;
		dpio->eqresp_pi = uint16_t(dpio->eqresp_pi + 1 == ZEDA2_EQRESP_RING ? 0 : dpio->eqresp_pi + 1);
		return;
	}
	m->seqn = seqn;
	uint8_t idx;
	if (held_entry(m, &idx)) {
		qbman_eq_desc_set_dca(d, 1, idx, 0);
		release_held(m, idx);
		return;
	}
	m->seqn = 0;
	qbman_eq_desc_set_no_orp(d, 0);
}

} // namespace

uint16_t zeda2_sec_enqueue_burst_ordered(void *qp, ovx_crypto_op **ops, uint16_t nb_ops)
{
	if (!burst_takes(ops, nb_ops))
		return 0;
	zeda2_queue *q = &static_cast<zeda2_sec_qp *>(qp)->tx_vq;
	const auto *data = static_cast<const ovx_cryptodev_data *>(q->eth_data);
	const auto *priv = static_cast<const zeda2_sec_dev_private *>(data->dev_private);
	struct qbman_swp *swp = portal();
	if (swp == nullptr)
		return 0;
	const bool strict = priv->en_loose_ordered == 0;
	qbman_fd fds[64];
	qbman_eq_desc descs[64];
	uint16_t sent = 0;
	while (sent < nb_ops) {
		const int batch_max = zeda2_eqcr_size < 64 ? int(zeda2_eqcr_size) : 64;
		const int b = nb_ops - sent < batch_max ? nb_ops - sent : batch_max;
		/* every strictly ordered operation takes a response entry: the batch ends where they run out */
		uint32_t free_resp = ~0u;
		int k = 0;
		for (; k < b; k++) {
			ovx_crypto_op *op = ops[sent + k];
			ovx_mbuf *m = op->sym->m_src;
			const uint32_t seqn = m->seqn;
			if ((seqn & ZEDA2_ENQUEUE_ORP_MARK) && strict) {
				if (free_resp == ~0u)
					free_resp = ZEDA2_PER_LCORE_DPIO->eqresp != nullptr ? zeda2_free_eq_descriptors() : 0;
				if (free_resp == 0)
					break;
				free_resp--;
			}
			if (!prepare(op, &fds[k], q, uint16_t(nb_ops - sent - k)))
				break;
			qbman_eq_desc_clear(&descs[k]);
			qbman_eq_desc_set_fq(&descs[k], q->fqid);
			m->seqn = 0;
			ordered_desc(&descs[k], m, seqn, strict, q);
			qbman_eq_desc_set_fq(&descs[k], q->fqid);
		}
		const int took = send_all(swp, descs, true, fds, nullptr, ops + sent, k);
		sent = uint16_t(sent + took);
		if (k < b || took < k)
			break;
	}
	q->tx_pkts += sent;
	return sent;
}

namespace {

/* Waits for one pull result; false after the bound. */
bool wait_result(struct qbman_result *dq)
{
	wait_bound w;
	while (qbman_check_new_result(dq) == 0)
		if (w.expired())
			return false;
	return true;
}

/* Issues the pull and waits for its completion, within the bound. */
bool issue_pull(struct qbman_swp *swp, struct qbman_pull_desc *pd, struct qbman_result *s)
{
	wait_bound w;
	bool told = false;
	while (qbman_swp_pull(swp, pd) != 0) {
		if (!told)
			ZEDA2_SEC_LOG(NOTICE, "SEC VDQ command is not issued : QBMAN busy\n");
		told = true;
		if (w.expired())
			return false;
	}
	wait_bound c;
	while (qbman_check_command_complete(s) == 0)
		if (c.expired())
			return false;
	return true;
}

} // namespace

uint16_t zeda2_sec_dequeue_burst(void *qp, ovx_crypto_op **ops, uint16_t nb_ops)
{
	/* a pull of 0 frames would ask for 256 */
	if (nb_ops == 0)
		return 0;
	zeda2_queue *q = &static_cast<zeda2_sec_qp *>(qp)->rx_vq;
	struct qbman_swp *swp = portal();
	if (swp == nullptr)
		return 0;
	struct qbman_result *s = q->q_storage->dq_storage[0];
	struct qbman_pull_desc pd;
	qbman_pull_desc_clear(&pd);
	qbman_pull_desc_set_numframes(&pd, uint8_t(nb_ops < zeda2_dqrr_size ? nb_ops : zeda2_dqrr_size));
	qbman_pull_desc_set_fq(&pd, q->fqid);
	qbman_pull_desc_set_storage(&pd, s, uint64_t(uintptr_t(s)), 1);
	if (!issue_pull(swp, &pd, s)) {
		zeda2_sec_count(&zeda2_sec_counters::pull_stalls);
		return 0;
	}
	uint16_t n = 0;
	for (unsigned i = 0; i < zeda2_dqrr_size && n < nb_ops; i++) {
		struct qbman_result *dq = &s[i];
		if (!wait_result(dq)) {
			zeda2_sec_count(&zeda2_sec_counters::pull_stalls);
			break;
		}
		const uint8_t st = qbman_result_DQ_flags(dq);
		const bool last = (st & QBMAN_DQ_STAT_EXPIRED) != 0;
		if (last && !(st & QBMAN_DQ_STAT_VALIDFRAME))
			break;
		const qbman_fd *fd = qbman_result_DQ_fd(dq);
		ovx_crypto_op *op = sec_fd_to_mbuf(fd);
		if (op == nullptr) {
			zeda2_sec_count(&zeda2_sec_counters::non_inline);
			q->err_pkts++;
		} else {
			set_status(op, fd);
			ops[n++] = op;
		}
		if (last)
			break;
	}
	q->rx_pkts += n;
	return n;
}

} // namespace ovx::zeda2_sec
