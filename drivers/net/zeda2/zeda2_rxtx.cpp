/*
 * Receive and transmit bursts of a zeda2 port.
 *
 *   prefetching receive: every call drains the pull the previous call left
 *   in flight and leaves a new one into the other result area
 *
 *       call k:   wait S_k ── drain S_k ── pull into S_k+1 ──► return
 *       hardware:                          fills S_k+1 while the caller works
 *
 *   transmit: batches of the enqueue ring's size, each packet turned into a
 *   frame in place; the hardware releases the buffers after sending.
 */
#include "zeda2_rxtx.h"

#include <errno.h>
#include <string.h>

#include "ovx_cycles.h"
#include "ovx_ethdev_core.h"
#include "ovx_prefetch.h"
#include "ovx_zeda2_dpio.h"
#include "zeda2_ethdev.h"
#include "zeda2_fd.h"

struct zeda2_active_dqs ovx_global_active_dqs_list[64];

namespace {

struct zeda2_rxtx_counters g_counters;

inline void count(uint64_t &c, uint64_t n = 1)
{
	__atomic_fetch_add(&c, n, __ATOMIC_RELAXED);
}

using wait_bound = zeda2_wait_bound;

void rx_stall(const char *what, uint32_t fqid)
{
	count(g_counters.rx_stalls);
	ZEDA2_PMD_LOG(ERR, "%s on frame queue %u did not complete within %d ms\n", what, fqid, ZEDA2_WAIT_LIMIT_MS);
}

void tx_stall(const char *what)
{
	count(g_counters.tx_stalls);
	ZEDA2_PMD_LOG(ERR, "%s did not complete within %d ms\n", what, ZEDA2_WAIT_LIMIT_MS);
}

bool issue_pull(struct qbman_swp *swp, struct qbman_pull_desc *pd, uint32_t fqid)
{
	wait_bound w;
	while (qbman_swp_pull(swp, pd) != 0) {
		if (w.expired()) {
			rx_stall("A pull", fqid);
			return false;
		}
	}
	return true;
}

void prepare_pull(struct qbman_pull_desc *pd, uint32_t fqid, struct qbman_result *s, uint8_t frames)
{
	qbman_pull_desc_clear(pd);
	qbman_pull_desc_set_numframes(pd, frames);
	qbman_pull_desc_set_fq(pd, fqid);
	qbman_pull_desc_set_storage(pd, s, uint64_t(uintptr_t(s)), 1);
}

/* Spins until `done`, within the wait bound; a stall is logged and counted. */
template <class Done> bool wait_until(Done done, const char *what, uint32_t fqid)
{
	wait_bound w;
	while (!done()) {
		if (w.expired()) {
			rx_stall(what, fqid);
			return false;
		}
	}
	return true;
}

bool wait_complete(struct qbman_result *s, uint32_t fqid)
{
	return wait_until([s] { return qbman_check_command_complete(s) != 0; }, "A pull", fqid);
}

/* Waits for one result of a pull to be written: the bounded wait only
 * when it is not there at once, out of the drain's loop. */
__attribute__((noinline)) bool wait_result_bounded(struct qbman_result *dq, uint32_t fqid)
{
	return wait_until([dq] { return qbman_check_new_result(dq) != 0; }, "A pull result", fqid);
}

inline bool wait_result(struct qbman_result *dq, uint32_t fqid)
{
	return likely(qbman_check_new_result(dq) != 0) || wait_result_bounded(dq, fqid);
}

/* Waits for the pull another user left in flight on DPIO `idx`, and
 * clears its entry. */
bool settle_portal(unsigned idx, uint32_t fqid)
{
	struct qbman_result *other = ovx_global_active_dqs_list[idx].global_active_dqs;
	if (other == nullptr)
		return true;
	if (!wait_complete(other, fqid))
		return false;
	ovx_global_active_dqs_list[idx].global_active_dqs = nullptr;
	return true;
}

/* Software VLAN strip of a received packet: only a first segment holding a
 * whole tagged header (18 bytes) is looked at, so neither a short segment
 * nor stale bytes behind it are read as a tag. */
inline void strip_vlan(struct ovx_mbuf *m)
{
	(void)ovx_vlan_strip(m);
}

/* Drains the results of one pull: up to `room` packets into bufs, the
 * number of results that carried a frame into *results. A pull issued by
 * an earlier call may hold more frames than this call has room for: those
 * are freed and counted, never written past the caller's array. */
uint16_t drain(struct qbman_result *s, struct ovx_mbuf **bufs, uint16_t room, struct zeda2_queue *q,
	       const struct ovx_eth_dev_data *data, unsigned *results)
{
	const unsigned size = zeda2_dqrr_size;
	const bool strip = data->conf.rxmode.hw_vlan_strip != 0;
	const uint16_t port = data->port_id;
	struct zeda2_rx_env env = zeda2_rx_env_now();
	uint16_t n = 0;
	unsigned i = 0;
	while (i < size) {
		struct qbman_result *dq = &s[i];
		if (!wait_result(dq, q->fqid))
			break;
		if (i + 2 < size)
			ovx_prefetch0(&s[i + 2]);
		if (i + 1 < size)
			ovx_prefetch0(reinterpret_cast<const void *>(uintptr_t(qbman_result_DQ_fd(&s[i + 1])->addr + 16)));
		const uint8_t flags = qbman_result_DQ_flags(dq);
		const bool last = (flags & QBMAN_DQ_STAT_EXPIRED) != 0;
		if (last && !(flags & QBMAN_DQ_STAT_VALIDFRAME))
			break;
		i++;
		const struct qbman_fd *fd = qbman_result_DQ_fd(dq);
		struct ovx_mbuf *m;
		if (likely(zeda2_fd_format(fd) != ZEDA2_FD_SG)) {
			m = zeda2_fd_to_mbuf_in(fd, env, port);
		} else {
			m = eth_sg_fd_to_mbuf(fd);
			if (m != nullptr)
				m->port = port;
		}
		if (unlikely(m != nullptr && n == room)) {
			ovx_pktmbuf_free(m);
			count(g_counters.rx_overflow);
			q->err_pkts++;
		} else if (likely(m != nullptr)) {
			if (strip)
				strip_vlan(m);
			bufs[n++] = m;
		} else {
			q->err_pkts++;
		}
		if (last)
			break;
	}
	*results = i;
	return n;
}

/* Frees the buffers of a frame the hardware did not take, as its release
 * after sending would: every buffer without the do-not-release bit. */
void free_unsent(const struct qbman_fd *fd)
{
	struct ovx_mbuf *m = nullptr;
	if (fd->bpid_offset & ZEDA2_FD_IVP)
		m = nullptr;
	else if (zeda2_fd_format(fd) == ZEDA2_FD_SG) {
		const struct zeda2_bp_info *bi = zeda2_bp_info_of(zeda2_fd_bpid(fd));
		if (bi == nullptr)
			return;
		const auto *sge = reinterpret_cast<const struct qbman_sge *>(uintptr_t(fd->addr) + zeda2_fd_offset(fd));
		for (unsigned i = 0; i < 256; i++) {
			const struct zeda2_bp_info *ei = zeda2_bp_info_of(sge[i].fin_bpid_offset & ZEDA2_FD_BPID_MASK);
			if (!(sge[i].fin_bpid_offset & ZEDA2_FD_IVP) && ei != nullptr)
				ovx_pktmbuf_free_seg(
					reinterpret_cast<struct ovx_mbuf *>(uintptr_t(sge[i].addr) - ei->meta_size));
			if (sge[i].fin_bpid_offset & ZEDA2_SG_FINAL)
				break;
		}
		m = reinterpret_cast<struct ovx_mbuf *>(uintptr_t(fd->addr) - bi->meta_size);
	} else {
		const struct zeda2_bp_info *bi = zeda2_bp_info_of(zeda2_fd_bpid(fd));
		if (bi != nullptr)
			m = reinterpret_cast<struct ovx_mbuf *>(uintptr_t(fd->addr) - bi->meta_size);
	}
	if (m != nullptr) {
		m->next = nullptr;
		m->nb_segs = 1;
		ovx_pktmbuf_free_seg(m);
	}
}

/* After an enqueue stall: the frames from `from` on were prepared (their
 * packets are the hardware's now) but never enqueued. */
void drop_unsent(const struct qbman_fd *fds, int from, int to, struct zeda2_queue *q)
{
	for (int i = from; i < to; i++)
		free_unsent(&fds[i]);
	count(g_counters.tx_dropped, uint64_t(to - from));
	q->err_pkts += uint64_t(to - from);
}

/* Enqueues frames [0, b) with one descriptor for all (or one each), waiting
 * at most the limit for room; the frames it could not enqueue are freed.
 * false after a stall. */
bool enqueue_all(struct qbman_swp *swp, const struct qbman_eq_desc *desc, bool per_frame, const struct qbman_fd *fds,
		 uint32_t *flags, int b, struct zeda2_queue *q)
{
	wait_bound w;
	int i = 0;
	while (i < b) {
		const int r = per_frame ? qbman_swp_enqueue_multiple_desc(swp, desc + i, fds + i, b - i)
					: qbman_swp_enqueue_multiple(swp, desc, fds + i, flags + i, b - i);
		if (r > 0) {
			i += r;
			continue;
		}
		if (w.expired()) {
			tx_stall("An enqueue");
			drop_unsent(fds, i, b, q);
			return false;
		}
	}
	return true;
}

/* Whether the transmit queue stays congested for the whole retry count. */
bool congested(const struct zeda2_queue *q)
{
	if (q->cscn == nullptr)
		return false;
	const auto *scn = static_cast<const struct qbman_result *>(q->cscn);
	unsigned reads = 0;
	while (qbman_result_SCN_state(scn) != 0) {
		if (++reads == ZEDA2_CONG_RETRY_COUNT) {
			count(g_counters.tx_congested);
			return true;
		}
	}
	return false;
}

/* Turns the packet at *slot into frame fd: 0, or negative (the batch ends
 * there and the packet stays with the caller). */
int prepare_frame(struct ovx_mbuf **slot, struct qbman_fd *fd, const struct zeda2_dev_priv *priv, bool ordered)
{
	struct ovx_mbuf *m = *slot;
	struct ovx_mempool *mp = zeda2_packet_pool(m);
	const struct zeda2_bp_list *bp = priv->bp_list;
	if (unlikely(mp == nullptr || bp == nullptr)) {
		ZEDA2_PMD_LOG(ERR, "Err: No buffer pool attached\n");
		return -1;
	}
	if (likely(mp->ops_index == bp->ops_index && mp->pool_data != nullptr)) {
		const auto bpid = uint16_t(static_cast<const struct zeda2_bp_info *>(mp->pool_data)->bpid);
		if (likely(!ovx_mbuf_is_indirect(m) && m->nb_segs == 1 && ovx_mbuf_refcnt_read(m) == 1)) {
			if (m->ol_flags & PKT_TX_VLAN_PKT) {
				const int r = ovx_vlan_insert(slot);
				if (r != 0)
					return r;
				m = *slot;
			}
			zeda2_mbuf_to_contig_fd(m, fd, bpid);
			return 0;
		}
		return m->nb_segs > 1 ? eth_mbuf_to_sg_fd(slot, fd, bpid) : eth_mbuf_to_fd(slot, fd, bpid);
	}
	ZEDA2_PMD_LOG(WARNING, "Non ZEDA2 buffer pool\n");
	if (m->nb_segs > 1) {
		if (ordered)
			ZEDA2_PMD_LOG(ERR, "S/G not supp for non hw offload buffer\n");
		else
			ZEDA2_PMD_LOG(ERR, "S/G support not added for non hw offload buffer\n");
		return -1;
	}
	const int r = eth_copy_mbuf_to_fd(slot, fd, bp->bpid);
	if (r != 0)
		return r;
	ovx_pktmbuf_free(*slot);
	return 0;
}

/* The pool id of the last pool a transmit call found to be a zeda2 one:
 * the packets of a burst mostly share their pool, so the handler check and
 * the pool-table read are made once per pool and call. */
struct pool_memo {
	const struct ovx_mempool *mp = nullptr;
	uint16_t bpid = 0;
};

/* The common packet's frame, inline: a direct single-segment packet with one
 * reference and no tag to insert, of a pool held by the port's handler.
 * false for any other packet, which prepare_frame takes. */
inline bool prepare_common_frame(const struct ovx_mbuf *m, struct qbman_fd *fd, const struct zeda2_bp_list *bp,
				 pool_memo &memo)
{
	if (unlikely((m->ol_flags & (OVX_MBUF_INDIRECT | PKT_TX_VLAN_PKT)) != 0 || m->nb_segs != 1 ||
		     ovx_mbuf_refcnt_read(m) != 1))
		return false;
	const struct ovx_mempool *mp = m->pool;
	if (unlikely(mp != memo.mp)) {
		if (mp == nullptr || bp == nullptr || mp->ops_index != bp->ops_index || mp->pool_data == nullptr)
			return false;
		memo.mp = mp;
		memo.bpid = uint16_t(static_cast<const struct zeda2_bp_info *>(mp->pool_data)->bpid);
	}
	zeda2_mbuf_to_contig_fd(m, fd, memo.bpid);
	return true;
}

/*
 * The held dequeue entry a packet's seqn names, when it really is this
 * packet's: seqn 1 to 32, the entry held, and held for this packet. Any
 * other seqn (order restoration data, a reorder library's number) names
 * no entry of ours: releasing one would let another packet's atomic
 * context go. -1 when none.
 */
inline int held_index(uint32_t seqn, const struct ovx_mbuf *m)
{
	if (seqn == 0 || seqn > 32)
		return -1;
	const unsigned idx = seqn - 1;
	if (!(ZEDA2_PER_LCORE_DQRR_HELD & (1ull << idx)) || ZEDA2_PER_LCORE_DQRR_MBUF(idx) != m)
		return -1;
	return int(idx);
}

inline void release_held(int idx)
{
	ZEDA2_PER_LCORE_DQRR_SIZE--;
	ZEDA2_PER_LCORE_DQRR_HELD &= ~(1ull << idx);
	ZEDA2_PER_LCORE_DQRR_MBUF(idx) = nullptr;
}

void free_eqresp_meta(void *, uint16_t index)
{
	zeda2_dev_free_eqresp_buf(index);
}

/* The steps the prefetching and loopback receives share: the portal, and
 * the pull left in flight for the queue (issued now on a first call). The
 * area it went into once it has completed, or null. */
struct qbman_result *take_pending_pull(struct zeda2_queue *q, uint16_t nb, struct qbman_swp **swp_out,
				       unsigned *dpio_out, uint8_t *next_frames)
{
	if (ZEDA2_PER_LCORE_ETHRX_DPIO == nullptr && zeda2_affine_qbman_ethrx_swp() != 0) {
		ZEDA2_PMD_LOG(ERR, "Failure in affining portal\n");
		return nullptr;
	}
	struct qbman_swp *swp = ZEDA2_PER_LCORE_ETHRX_PORTAL;
	const unsigned idx = ZEDA2_PER_LCORE_ETHRX_DPIO->index;
	if (unlikely(ovx_zeda2_bpid_info == nullptr))
		ovx_zeda2_bpid_info = q->bp_array;
	struct zeda2_queue_storage *st = q->q_storage;
	const uint8_t p = uint8_t(nb < zeda2_dqrr_size ? nb : zeda2_dqrr_size);
	if (st->active_dqs == nullptr) {
		st->toggle = 0;
		struct qbman_result *s = st->dq_storage[0];
		st->last_num_pkts = p;
		if (!settle_portal(idx, q->fqid))
			return nullptr;
		struct qbman_pull_desc pd;
		prepare_pull(&pd, q->fqid, s, st->last_num_pkts);
		if (!issue_pull(swp, &pd, q->fqid))
			return nullptr;
		st->active_dqs = s;
		st->active_dpio_id = uint8_t(idx);
		ovx_global_active_dqs_list[idx].global_active_dqs = s;
	}
	struct qbman_result *s = st->active_dqs;
	ovx_prefetch0(&s[0]);
	ovx_prefetch0(&s[1]);
	/* A pull that does not complete stays in flight: the next call waits
	 * for it again. */
	if (!wait_complete(s, q->fqid))
		return nullptr;
	if (ovx_global_active_dqs_list[st->active_dpio_id].global_active_dqs == s)
		ovx_global_active_dqs_list[st->active_dpio_id].global_active_dqs = nullptr;
	st->active_dqs = nullptr;
	*swp_out = swp;
	*dpio_out = idx;
	*next_frames = p;
	return s;
}

/* Leaves the next pull of `frames` in flight in the queue's other area. */
void leave_next_pull(struct zeda2_queue *q, struct qbman_swp *swp, unsigned idx, uint8_t frames)
{
	struct zeda2_queue_storage *st = q->q_storage;
	st->toggle ^= 1;
	struct qbman_result *t = st->dq_storage[st->toggle];
	struct qbman_pull_desc pd;
	prepare_pull(&pd, q->fqid, t, frames);
	if (!settle_portal(idx, q->fqid) || !issue_pull(swp, &pd, q->fqid))
		return;
	st->active_dqs = t;
	st->active_dpio_id = uint8_t(idx);
	ovx_global_active_dqs_list[idx].global_active_dqs = t;
}

} // namespace

void zeda2_rxtx_counters_get(struct zeda2_rxtx_counters *out)
{
	out->rx_stalls = __atomic_load_n(&g_counters.rx_stalls, __ATOMIC_RELAXED);
	out->tx_stalls = __atomic_load_n(&g_counters.tx_stalls, __ATOMIC_RELAXED);
	out->tx_congested = __atomic_load_n(&g_counters.tx_congested, __ATOMIC_RELAXED);
	out->tx_dropped = __atomic_load_n(&g_counters.tx_dropped, __ATOMIC_RELAXED);
	out->rx_overflow = __atomic_load_n(&g_counters.rx_overflow, __ATOMIC_RELAXED);
}

void zeda2_rxtx_counters_reset(void)
{
	memset(&g_counters, 0, sizeof(g_counters));
}

uint16_t zeda2_dev_rx(void *queue, struct ovx_mbuf **bufs, uint16_t nb_pkts)
{
	if (unlikely(nb_pkts == 0))
		return 0;
	auto *q = static_cast<struct zeda2_queue *>(queue);
	const auto *data = static_cast<const struct ovx_eth_dev_data *>(q->eth_data);
	if (ZEDA2_PER_LCORE_DPIO == nullptr && zeda2_affine_qbman_swp() != 0) {
		ZEDA2_GENERIC_LOG(ERR, "Failure in affining portal\n");
		return 0;
	}
	struct qbman_swp *swp = ZEDA2_PER_LCORE_PORTAL;
	/* A pull another user keeps in flight on this portal completes first:
	 * a portal has one volatile dequeue at a time. */
	if (!settle_portal(ZEDA2_PER_LCORE_DPIO->index, q->fqid))
		return 0;
	struct qbman_result *s = q->q_storage->dq_storage[0];
	unsigned remaining = nb_pkts, pulled = 0;
	uint16_t n = 0;
	do {
		const unsigned m = remaining < zeda2_dqrr_size ? remaining : zeda2_dqrr_size;
		remaining -= m;
		struct qbman_pull_desc pd;
		prepare_pull(&pd, q->fqid, s, uint8_t(m));
		if (!issue_pull(swp, &pd, q->fqid) || !wait_complete(s, q->fqid))
			break;
		n = uint16_t(n + drain(s, bufs + n, uint16_t(nb_pkts - n), q, data, &pulled));
	} while (remaining != 0 && pulled == zeda2_dqrr_size);
	zeda2_rx_counter(q).add(n);
	return n;
}

uint16_t zeda2_dev_prefetch_rx(void *queue, struct ovx_mbuf **bufs, uint16_t nb_pkts)
{
	if (unlikely(nb_pkts == 0))
		return 0;
	auto *q = static_cast<struct zeda2_queue *>(queue);
	const auto *data = static_cast<const struct ovx_eth_dev_data *>(q->eth_data);
	struct qbman_swp *swp;
	unsigned idx, results;
	uint8_t next;
	struct qbman_result *s = take_pending_pull(q, nb_pkts, &swp, &idx, &next);
	if (s == nullptr)
		return 0;
	const uint16_t n = drain(s, bufs, nb_pkts, q, data, &results);
	leave_next_pull(q, swp, idx, next);
	zeda2_rx_counter(q).add(n);
	return n;
}

uint16_t zeda2_dev_loopback_rx(void *queue, struct ovx_mbuf **, uint16_t nb_pkts)
{
	if (unlikely(nb_pkts == 0))
		return 0;
	auto *q = static_cast<struct zeda2_queue *>(queue);
	const auto *data = static_cast<const struct ovx_eth_dev_data *>(q->eth_data);
	const auto *priv = static_cast<const struct zeda2_dev_priv *>(data->dev_private);
	struct qbman_swp *swp;
	unsigned idx;
	uint8_t next;
	struct qbman_result *s = take_pending_pull(q, nb_pkts, &swp, &idx, &next);
	if (s == nullptr)
		return 0;
	const struct zeda2_queue *tx0 = priv->txqs[0];
	struct qbman_eq_desc desc;
	qbman_eq_desc_clear(&desc); /* no order restoration, no response */
	qbman_eq_desc_set_qd(&desc, priv->qdid, tx0->flow_id, tx0->tc_index);
	struct qbman_fd *fds[32];
	unsigned got = 0;
	for (unsigned i = 0; i < zeda2_dqrr_size && i < 32; i++) {
		struct qbman_result *dq = &s[i];
		if (!wait_result(dq, q->fqid))
			break;
		const uint8_t flags = qbman_result_DQ_flags(dq);
		const bool last = (flags & QBMAN_DQ_STAT_EXPIRED) != 0;
		if (!last || (flags & QBMAN_DQ_STAT_VALIDFRAME))
			fds[got++] = const_cast<struct qbman_fd *>(qbman_result_DQ_fd(dq));
		if (last)
			break;
	}
	unsigned sent = 0;
	wait_bound w;
	while (sent < got) {
		const int r = qbman_swp_enqueue_multiple_fd(swp, &desc, fds + sent, nullptr, int(got - sent));
		if (r > 0) {
			sent += unsigned(r);
			continue;
		}
		if (w.expired()) {
			tx_stall("A loopback enqueue");
			for (unsigned i = sent; i < got; i++)
				ovx_pktmbuf_free(zeda2_fd_to_mbuf_by_format(fds[i]));
			break;
		}
	}
	leave_next_pull(q, swp, idx, next);
	zeda2_rx_counter(q).add(got);
	zeda2_tx_counter(q).add(sent);
	return 0;
}

uint16_t zeda2_dev_tx(void *queue, struct ovx_mbuf **bufs, uint16_t nb_pkts)
{
	auto *q = static_cast<struct zeda2_queue *>(queue);
	const auto *data = static_cast<const struct ovx_eth_dev_data *>(q->eth_data);
	const auto *priv = static_cast<const struct zeda2_dev_priv *>(data->dev_private);
	if (ZEDA2_PER_LCORE_DPIO == nullptr && zeda2_affine_qbman_swp() != 0) {
		ZEDA2_PMD_LOG(ERR, "Failure in affining portal\n");
		return 0;
	}
	struct qbman_swp *swp = ZEDA2_PER_LCORE_PORTAL;
	struct qbman_eq_desc desc;
	qbman_eq_desc_clear(&desc);
	qbman_eq_desc_set_no_orp(&desc, 0);
	qbman_eq_desc_set_qd(&desc, priv->qdid, q->flow_id, q->tc_index);
	struct qbman_fd fds[32];
	uint32_t flags[32];
	pool_memo memo;
	const struct zeda2_bp_list *bp = priv->bp_list;
	uint16_t taken = 0;
	while (taken < nb_pkts) {
		if (congested(q))
			break;
		const unsigned room = nb_pkts - taken;
		const int b = int(room < zeda2_eqcr_size ? room : zeda2_eqcr_size);
		int k = 0;
		for (; k < b; k++) {
			struct ovx_mbuf **slot = &bufs[taken + k];
			struct ovx_mbuf *orig = *slot;
			const uint32_t seqn = orig->seqn;
			if (likely(seqn == 0 && prepare_common_frame(orig, &fds[k], bp, memo))) {
				flags[k] = 0;
				continue;
			}
			/* Cleared before the frame is made (which may free the
			 * packet), given back when the packet stays ours. */
			orig->seqn = 0;
			if (prepare_frame(slot, &fds[k], priv, false) != 0) {
				(*slot)->seqn = seqn;
				break;
			}
			flags[k] = 0;
			const int h = held_index(seqn, orig);
			if (h >= 0) {
				flags[k] = QBMAN_ENQUEUE_FLAG_DCA | uint32_t(h);
				release_held(h);
			}
		}
		const bool ok = enqueue_all(swp, &desc, false, fds, flags, k, q);
		taken = uint16_t(taken + k);
		if (k < b || !ok)
			break;
	}
	zeda2_tx_counter(q).add(taken);
	return taken;
}

uint16_t zeda2_dev_tx_ordered(void *queue, struct ovx_mbuf **bufs, uint16_t nb_pkts)
{
	auto *q = static_cast<struct zeda2_queue *>(queue);
	const auto *data = static_cast<const struct ovx_eth_dev_data *>(q->eth_data);
	const auto *priv = static_cast<const struct zeda2_dev_priv *>(data->dev_private);
	if (ZEDA2_PER_LCORE_DPIO == nullptr && zeda2_affine_qbman_swp() != 0) {
		ZEDA2_PMD_LOG(ERR, "Failure in affining portal\n");
		return 0;
	}
	struct zeda2_dpio_dev *dpio = ZEDA2_PER_LCORE_DPIO;
	struct qbman_swp *swp = dpio->sw_portal;
	const struct zeda2_queue *tx0 = priv->txqs[0];
	const bool strict = priv->en_loose_ordered == 0;
	struct qbman_fd fds[32];
	struct qbman_eq_desc descs[32];
	pool_memo memo;
	uint16_t taken = 0;
	while (taken < nb_pkts) {
		if (congested(q))
			break;
		const unsigned room = nb_pkts - taken;
		const int b = int(room < zeda2_eqcr_size ? room : zeda2_eqcr_size);
		/* Every strictly ordered packet takes one enqueue-response entry:
		 * the batch ends where they run out, whichever packet it is, so
		 * no pending response is overwritten. */
		uint32_t free_resp = ~0u;
		int k = 0;
		for (; k < b; k++) {
			struct ovx_mbuf **slot = &bufs[taken + k];
			struct ovx_mbuf *orig = *slot;
			const uint32_t seqn = orig->seqn;
			const bool orp = (seqn & ZEDA2_ENQUEUE_ORP_MARK) != 0;
			if (orp && strict) {
				if (free_resp == ~0u)
					free_resp = dpio->eqresp != nullptr ? zeda2_free_eq_descriptors() : 0;
				if (free_resp == 0)
					break;
			}
			struct ovx_mempool *mp = zeda2_packet_pool(orig);
			/* The frame first: a packet that cannot be sent keeps its
			 * held entry and takes no response entry. */
			orig->seqn = 0;
			if (!prepare_common_frame(orig, &fds[k], priv->bp_list, memo) &&
			    prepare_frame(slot, &fds[k], priv, true) != 0) {
				(*slot)->seqn = seqn;
				break;
			}
			struct qbman_eq_desc *d = &descs[k];
			qbman_eq_desc_clear(d);
			if (seqn == 0) {
				qbman_eq_desc_set_no_orp(d, 0);
				qbman_eq_desc_set_qd(d, priv->qdid, q->flow_id, q->tc_index);
				continue;
			}
			qbman_eq_desc_set_qd(d, priv->qdid, tx0->flow_id, tx0->tc_index);
			if (orp) {
				const uint16_t orpid = uint16_t((seqn >> 16) & 0x3FFF);
				const uint16_t sq = uint16_t(seqn & 0xFFFF);
				if (strict) {
					qbman_eq_desc_set_orp(d, 1, orpid, sq, 0);
					qbman_eq_desc_set_response(d, uint64_t(uintptr_t(&dpio->eqresp[dpio->eqresp_pi])), 1);
					qbman_eq_desc_set_token(d, 1);
					struct zeda2_eqresp_metadata *meta = &dpio->eqresp_meta[dpio->eqresp_pi];
					meta->queue = const_cast<struct zeda2_queue *>(tx0);
					meta->free_eqresp_buf = free_eqresp_meta;
					meta->mp = mp;
					dpio->eqresp_pi = uint16_t(dpio->eqresp_pi + 1 == ZEDA2_EQRESP_RING ? 0 : dpio->eqresp_pi + 1);
					free_resp--;
				} else {
					qbman_eq_desc_set_orp(d, 0, orpid, sq, 0);
				}
			} else {
				const int h = held_index(seqn, orig);
				if (h >= 0) {
					qbman_eq_desc_set_dca(d, 1, uint8_t(h), 0);
					release_held(h);
				} else {
					qbman_eq_desc_set_no_orp(d, 0);
				}
			}
		}
		const bool ok = enqueue_all(swp, descs, true, fds, nullptr, k, q);
		taken = uint16_t(taken + k);
		if (k < b || !ok)
			break;
	}
	zeda2_tx_counter(q).add(taken);
	return taken;
}

void zeda2_dev_free_eqresp_buf(uint16_t index)
{
	struct zeda2_dpio_dev *dpio = ZEDA2_PER_LCORE_DPIO;
	if (dpio == nullptr || dpio->eqresp == nullptr || index >= ZEDA2_EQRESP_RING)
		return;
	ovx_pktmbuf_free(zeda2_fd_to_mbuf_by_format(qbman_result_eqresp_fd(&dpio->eqresp[index])));
}

OVX_INIT(zeda2_rxtx_register)
{
	struct zeda2_bursts b = {};
	b.prefetch_rx = zeda2_dev_prefetch_rx;
	b.rx = zeda2_dev_rx;
	b.loopback_rx = zeda2_dev_loopback_rx;
	b.tx = zeda2_dev_tx;
	b.tx_ordered = zeda2_dev_tx_ordered;
	b.free_eqresp_buf = zeda2_dev_free_eqresp_buf;
	zeda2_set_bursts(&b);
}
