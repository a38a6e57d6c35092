/*
 * The zeda port's data path: frame descriptors from the receive queues
 * into packet buffers (pull by volatile dequeue, push by the callbacks of
 * a private portal, microcode mode), and packet buffers into descriptors
 * on the transmit queue, with scatter-gather tables and the checksum
 * request the frame manager fills in.
 */
#include <errno.h>
#include <string.h>

#include "bman.h"
#include "ovx_byteorder.h"
#include "ovx_cycles.h"
#include "ovx_mbuf.h"
#include "ovx_net_ptype.h"
#include "ovx_prefetch.h"
#include "zeda_ethdev.h"
#include "zeda_regs.h"

OVX_DEFINE_PER_LCORE(struct zeda_dqrr_held, held_bufs);
struct zeda_rxtx_stats zeda_rxtx_stats;

namespace {

constexpr uint64_t RX_OL_FLAGS = PKT_RX_RSS_HASH | PKT_RX_IP_CKSUM_GOOD;
using namespace zeda_regs;

void count(uint64_t *c, uint64_t n = 1)
{
	__atomic_fetch_add(c, n, __ATOMIC_RELAXED);
}

struct zeda_if *zif_of(const struct qman_fq *fq)
{
	return static_cast<struct zeda_if *>(fq->intf);
}

/* The buffer of an address of pool bpid, or null for an unknown pool or an
 * address in no memory. */
/* The packet buffer whose data starts at buf (address addr), or null: an
 * address inside the pool's memory that is no buffer's start (a corrupt or
 * foreign descriptor) must not be taken for a packet header. */
struct ovx_mbuf *buffer_at(const struct zeda_bp_info *info, uint64_t addr, uint8_t *buf)
{
	const struct ovx_zeda_bp_span *s = &ovx_zeda_bp_spans[uint8_t(info->bpid)];
	if (buf == nullptr || (s->hi != 0 && addr - s->lo < info->meta_data_size))
		return nullptr;
	uint8_t *hdr = buf - info->meta_data_size;
	if (reinterpret_cast<uintptr_t>(hdr) % alignof(struct ovx_mbuf) != 0)
		return nullptr; /* every header starts a cache line */
	auto *m = reinterpret_cast<struct ovx_mbuf *>(hdr);
	return m->buf_addr == buf && m->pool == info->mp ? m : nullptr;
}

/* A descriptor's buffer, or null when the address is no buffer of its pool. */
uint8_t *buf_of(uint8_t bpid, uint64_t addr, const struct zeda_bp_info **info)
{
	*info = &ovx_zeda_bpid_info[bpid];
	if ((*info)->mp == nullptr)
		return nullptr;
	auto *buf = static_cast<uint8_t *>(zeda_bp_ptov(*info, addr));
	return buffer_at(*info, addr, buf) != nullptr ? buf : nullptr;
}

struct ovx_mbuf *mbuf_of(const struct zeda_bp_info *info, uint8_t *buf)
{
	return reinterpret_cast<struct ovx_mbuf *>(buf - info->meta_data_size);
}

/* A buffer the hardware handed over carries its last user's header: made
 * a plain single segment before it is filled in or freed. */
void fresh(struct ovx_mbuf *m)
{
	ovx_mbuf_refcnt_set(m, 1);
	m->next = nullptr;
	m->nb_segs = 1;
	m->ol_flags = 0;
}

/* A frame's bytes inside its buffer: offset + length within the room. */
bool fits(const struct ovx_mbuf *m, uint32_t off, uint32_t len)
{
	return uint64_t(off) + len <= m->buf_len;
}

void fill_from_parse(struct ovx_mbuf *m, const uint8_t *buf)
{
	const uint8_t *prs = buf + ZEDA_PARSE_RESULT_OFF;
	m->packet_type = zeda_parse_ptype(prs);
	uint32_t hash;
	memcpy(&hash, buf + ZEDA_HASH_RESULT_OFF, 4);
	m->hash.rss = ovx_le_to_cpu_32(hash);
	m->ol_flags = RX_OL_FLAGS;
	ovx_mbuf_set_l2_len(m, prs[PRS_L3_OFF]);
	ovx_mbuf_set_l3_len(m, uint8_t(prs[PRS_L4_OFF] - prs[PRS_L3_OFF]));
}

/* Gives a descriptor's buffer back to its pool, as the hardware would; an
 * address that is no buffer of the pool is never put into it. */
void release_addr(uint8_t bpid, uint64_t addr)
{
	const struct zeda_bp_info *info = &ovx_zeda_bpid_info[bpid];
	if (bpid == ZEDA_INVALID_BPID || info->bp == nullptr ||
	    buffer_at(info, addr, static_cast<uint8_t *>(zeda_bp_ptov(info, addr))) == nullptr)
		return;
	struct bm_buffer b = {};
	bm_buffer_set64(&b, addr);
	if (bman_release(info->bp, &b, 1, 0) != 0)
		count(&zeda_rxtx_stats.tx_timeouts);
}

template <bool Ucode> struct ovx_mbuf *contig_to_mbuf(const struct qm_fd *fd, uint32_t ifid)
{
	const struct zeda_bp_info *info;
	uint8_t *buf = buf_of(qm_fd_bpid(fd), qm_fd_addr(fd), &info);
	if (buf == nullptr) {
		count(&zeda_rxtx_stats.rx_bad_frames);
		return nullptr;
	}
	struct ovx_mbuf *m = mbuf_of(info, buf);
	const uint32_t off = qm_fd_offset(fd), len = qm_fd_length20(fd);
	if (!fits(m, off, len)) {
		count(&zeda_rxtx_stats.rx_bad_frames);
		fresh(m);
		ovx_pktmbuf_free_seg(m);
		return nullptr;
	}
	if (Ucode)
		return m;
	m->data_off = uint16_t(off);
	ovx_mbuf_refcnt_set(m, 1);
	m->nb_segs = 1;
	m->port = uint16_t(ifid);
	m->pkt_len = len;
	m->data_len = uint16_t(len);
	m->next = nullptr;
	fill_from_parse(m, buf);
	return m;
}

template <bool Ucode> struct ovx_mbuf *fd_to_mbuf(const struct qm_fd *fd, uint32_t ifid)
{
	if (qm_fd_format(fd) == QM_FD_SG)
		return zeda_eth_sg_to_mbuf(fd, ifid);
	return contig_to_mbuf<Ucode>(fd, ifid);
}

/* Whether entry i names a buffer the frame named before: the table's own
 * or an earlier entry's (a buffer is known by its address alone). */
bool named_before(const struct qm_sg_entry *sg, unsigned i, uint64_t table_addr)
{
	const uint64_t a = sg[i].opaque & SG_ADDR_MASK;
	if (a == table_addr)
		return true;
	for (unsigned j = 0; j < i; j++)
		if ((sg[j].opaque & SG_ADDR_MASK) == a)
			return true;
	return false;
}

/* Drops what a frame's table held: the built chain, every entry not yet
 * turned into a segment (each buffer once), and the table's own buffer. */
void drop_sg(struct ovx_mbuf *first, const struct qm_sg_entry *sg, unsigned from, unsigned end, uint8_t bpid,
	     uint64_t table_addr, struct ovx_mbuf *table)
{
	if (first != nullptr)
		ovx_pktmbuf_free(first);
	for (unsigned i = from; i < end; i++)
		if (!named_before(sg, i, table_addr))
			release_addr(bpid, sg[i].opaque & SG_ADDR_MASK);
	if (table != nullptr)
		ovx_pktmbuf_free_seg(table);
	else
		release_addr(bpid, table_addr);
	count(&zeda_rxtx_stats.rx_bad_frames);
}

/* Entries of a received table: until the final bit, at most 16; 0 when an
 * entry extends the table (not supported). */
unsigned sg_entries(struct qm_sg_entry *sg)
{
	for (unsigned i = 0; i < ZEDA_SGT_MAX_ENTRIES; i++) {
		qm_sg_entry_swap(&sg[i]);
		if (sg[i].val & SG_EXT)
			return 0;
		if (sg[i].val & SG_FINAL)
			return i + 1;
	}
	return ZEDA_SGT_MAX_ENTRIES;
}

} // namespace

extern "C" {

uint32_t zeda_parse_ptype(const uint8_t *prs)
{
	if (!(prs[2] & 0x80))
		return 0;
	const uint8_t l3h = prs[4] & 0xED, l3l = prs[5] & 0x44, l4 = prs[6] & 0xE0;
	uint32_t l3;
	switch (l3h) {
	case 0x40: l3 = 0x040; break;
	case 0x41: l3 = 0x0C0; break;
	case 0x80: l3 = 0x010; break;
	case 0x81: l3 = 0x030; break;
	case 0x00: return l3l == 0 && l4 == 0 ? 0x001 : 0;
	default: return 0;
	}
	if (l3l == 0x40) {
		const bool plain = l3h == 0x40 || l3h == 0x80;
		return plain && (l4 == 0 || l4 == 0x20 || l4 == 0x40 || l4 == 0x80) ? (l3 | 0x301) : 0;
	}
	if (l3l != 0)
		return 0;
	switch (l4) {
	case 0x00: return l3 | 0x001;
	case 0x20: return l3 | 0x101;
	case 0x40: return l3 | 0x201;
	case 0x80: return l3h == 0x40 || l3h == 0x80 ? (l3 | 0x401) : 0;
	default: return 0;
	}
}

struct ovx_mbuf *zeda_eth_sg_to_mbuf(const struct qm_fd *fd, uint32_t ifid)
{
	const struct zeda_bp_info *info;
	const uint8_t bpid = qm_fd_bpid(fd);
	const uint64_t addr = qm_fd_addr(fd);
	uint8_t *tbuf = buf_of(bpid, addr, &info);
	if (tbuf == nullptr) {
		ZEDA_PMD_LOG(ERR, "unable to convert physical address\n");
		drop_sg(nullptr, nullptr, 0, 0, bpid, addr, nullptr);
		return nullptr;
	}
	struct ovx_mbuf *table = mbuf_of(info, tbuf);
	fresh(table);
	const uint32_t off = qm_fd_offset(fd);
	/* The frame manager writes its tables on entry boundaries; one off
	 * them comes from a corrupt descriptor. */
	if (!fits(table, off, ZEDA_SGT_MAX_ENTRIES * sizeof(struct qm_sg_entry)) ||
	    reinterpret_cast<uintptr_t>(tbuf + off) % alignof(struct qm_sg_entry) != 0) {
		drop_sg(nullptr, nullptr, 0, 0, bpid, addr, table);
		return nullptr;
	}
	auto *sg = reinterpret_cast<struct qm_sg_entry *>(tbuf + off);
	const unsigned n = sg_entries(sg);
	struct ovx_mbuf *first = nullptr, *prev = nullptr;
	for (unsigned i = 0; i < n; i++) {
		const uint32_t len = sg[i].val & SG_LEN_MASK, soff = sg[i].opaque_offset & SG_OFF_MASK;
		const uint64_t saddr = sg[i].opaque & SG_ADDR_MASK;
		struct ovx_mbuf *seg = buffer_at(info, saddr, static_cast<uint8_t *>(zeda_bp_ptov(info, saddr)));
		/* A buffer named twice (or the table's) would be a chain of one
		 * buffer in two places. */
		if (seg == nullptr || !fits(seg, soff, len) || len > UINT16_MAX || named_before(sg, i, addr)) {
			drop_sg(first, sg, i, n, bpid, addr, table);
			return nullptr;
		}
		fresh(seg);
		seg->data_off = uint16_t(soff);
		seg->data_len = uint16_t(len);
		if (first == nullptr) {
			first = seg;
			first->pkt_len = len;
			first->port = uint16_t(ifid);
		} else {
			prev->next = seg;
			first->pkt_len += len;
			first->nb_segs++;
		}
		prev = seg;
	}
	if (first == nullptr) {
		drop_sg(nullptr, sg, 0, 0, bpid, addr, table);
		return nullptr;
	}
	fill_from_parse(first, tbuf);
	ovx_pktmbuf_free_seg(table);
	return first;
}

} // extern "C"

/* ---- receive ------------------------------------------------------------ */

namespace {

/* Takes the nulls (dropped frames) out of a burst. */
uint16_t compact(struct ovx_mbuf **bufs, int n)
{
	uint16_t k = 0;
	for (int i = 0; i < n; i++)
		if (bufs[i] != nullptr)
			bufs[k++] = bufs[i];
	return k;
}

uint16_t vdq_count(uint16_t n, uint32_t *flags)
{
	*flags = 0;
	if (n <= 3) {
		*flags = QM_VDQCR_EXACT;
		return n;
	}
	return n <= 63 ? uint16_t(n - 2) : 61;
}

/* An entry that is no answer to this volatile dequeue: its frame belongs to
 * another queue. Its buffer goes back to its pool. */
void give_back_foreign(struct qman_fq *fq, struct qm_dqrr_entry *dq)
{
	count(&zeda_rxtx_stats.rx_foreign);
	release_addr(qm_fd_bpid(&dq->fd), qm_fd_addr(&dq->fd));
	qman_dqrr_consume(fq, dq);
}

template <bool Ucode> uint16_t pull_rx(struct qman_fq *fq, struct ovx_mbuf **bufs, uint16_t nb_bufs)
{
	if (!OVX_PER_LCORE(zeda_io) && ovx_zeda_portal_init(0) != 0) {
		ZEDA_PMD_LOG(ERR, "Failure in affining portal\n");
		return 0;
	}
	uint32_t flags;
	const uint16_t ask = vdq_count(nb_bufs, &flags);
	if (qman_set_vdq(fq, ask, flags) != 0)
		return 0;
	const uint32_t ifid = zif_of(fq)->ifid;
	const uint64_t limit = ovx_get_timer_hz() * ZEDA_RX_BURST_WAIT_US / 1000000;
	const uint64_t start = ovx_get_timer_cycles();
	uint16_t n = 0;
	do {
		struct qm_dqrr_entry *dq = qman_dequeue(fq);
		if (dq == nullptr) {
			if (ovx_get_timer_cycles() - start > limit) {
				count(&zeda_rxtx_stats.rx_timeouts);
				ZEDA_PMD_LOG(ERR, "volatile dequeue of fqid 0x%x not ended by QMan\n", fq->fqid);
				break;
			}
			continue;
		}
		if (!(dq->stat & QM_DQRR_STAT_UNSCHEDULED)) {
			give_back_foreign(fq, dq);
			continue;
		}
		struct ovx_mbuf *m = fd_to_mbuf<Ucode>(&dq->fd, ifid);
		if (m != nullptr && n < nb_bufs)
			bufs[n++] = m;
		else if (m != nullptr)
			ovx_pktmbuf_free(m);
		qman_dqrr_consume(fq, dq);
	} while (fq->flags & QMAN_FQ_VDQCR_ACTIVE);
	return n;
}

template <bool Ucode> uint16_t queue_rx(void *q, struct ovx_mbuf **bufs, uint16_t nb_bufs)
{
	auto *fq = static_cast<struct qman_fq *>(q);
	if (!fq->is_static)
		return pull_rx<Ucode>(fq, bufs, nb_bufs);
	if (fq->qp == nullptr) {
		const int r = ovx_zeda_portal_fq_init(0, fq);
		if (r != 0) {
			ZEDA_PMD_LOG(ERR, "Failure in affining portal %d\n", r);
			return 0;
		}
	}
	void **out = reinterpret_cast<void **>(bufs);
	const int n = Ucode ? qman_portal_ucode_poll_rx(nb_bufs, out, fq->qp) : qman_portal_poll_rx(nb_bufs, out, fq->qp);
	return compact(bufs, n);
}

} // namespace

extern "C" {

uint16_t zeda_eth_queue_rx(void *q, struct ovx_mbuf **bufs, uint16_t nb_bufs)
{
	return queue_rx<false>(q, bufs, nb_bufs);
}

uint16_t zeda_eth_ucode_queue_rx(void *q, struct ovx_mbuf **bufs, uint16_t nb_bufs)
{
	return queue_rx<true>(q, bufs, nb_bufs);
}

void zeda_rx_cb_prepare(struct qm_dqrr_entry *dq, void **bufs)
{
	const struct zeda_bp_info *info;
	uint8_t *buf = buf_of(qm_fd_bpid(&dq->fd), qm_fd_addr(&dq->fd), &info);
	*bufs = buf != nullptr ? mbuf_of(info, buf) : nullptr;
	if (buf != nullptr)
		ovx_prefetch0(buf + ZEDA_PARSE_RESULT_OFF);
}

void zeda_rx_cb(struct qman_fq **fq, struct qm_dqrr_entry **dqrr, void **bufs, int num_bufs)
{
	const uint32_t ifid = zif_of(*fq)->ifid;
	for (int i = 0; i < num_bufs; i++)
		bufs[i] = fd_to_mbuf<false>(&dqrr[i]->fd, ifid);
}

void zeda_rx_cb_no_prefetch(struct qman_fq **fq, struct qm_dqrr_entry **dqrr, void **bufs, int num_bufs)
{
	zeda_rx_cb(fq, dqrr, bufs, num_bufs);
}

void zeda_ucode_rx_cb(struct qman_fq *fq, struct qm_dqrr_entry *dqrr, void **bufs)
{
	struct ovx_mbuf *m = fd_to_mbuf<true>(&dqrr->fd, zif_of(fq)->ifid);
	if (m != nullptr && qm_fd_format(&dqrr->fd) != QM_FD_SG)
		ovx_prefetch0(m);
	*bufs = m;
}

/* The event of a received frame: the queue's template with the packet. */
static struct ovx_mbuf *event_of(void *event, struct qman_fq *fq, const struct qm_dqrr_entry *dq, void **bufs)
{
	struct ovx_mbuf *m = fd_to_mbuf<false>(&dq->fd, zif_of(fq)->ifid);
	auto *ev = static_cast<struct ovx_event *>(event);
	ev->event = 0;
	ev->flow_id = fq->ev.flow_id;
	ev->sub_event_type = fq->ev.sub_event_type;
	ev->event_type = OVX_EVENT_TYPE_ETHDEV;
	ev->op = OVX_EVENT_OP_NEW;
	ev->sched_type = fq->ev.sched_type;
	ev->queue_id = fq->ev.queue_id;
	ev->priority = fq->ev.priority;
	ev->mbuf = m;
	*bufs = m;
	return m;
}

enum qman_cb_dqrr_result zeda_rx_cb_parallel(void *event, struct qman_portal *qm, struct qman_fq *fq,
					      const struct qm_dqrr_entry *dqrr, void **bufs)
{
	(void)qm;
	struct ovx_mbuf *m = event_of(event, fq, dqrr, bufs);
	static_cast<struct ovx_event *>(event)->impl_opaque = 0;
	if (m != nullptr)
		m->seqn = 0;
	return qman_cb_dqrr_consume;
}

/* The entry stays held (its index + 1 in the event and the buffer) until
 * the packet's transmit, the event's release or the next dequeue. */
enum qman_cb_dqrr_result zeda_rx_cb_atomic(void *event, struct qman_portal *qm, struct qman_fq *fq,
					    const struct qm_dqrr_entry *dqrr, void **bufs)
{
	(void)qm;
	struct ovx_mbuf *m = event_of(event, fq, dqrr, bufs);
	/* The ring's shadow copy sits on 1024 bytes: the address gives the index. */
	const uint8_t h = uint8_t((reinterpret_cast<uintptr_t>(dqrr) >> 6) & 15);
	if (m == nullptr)
		return qman_cb_dqrr_consume;
	struct zeda_dqrr_held &held = OVX_PER_LCORE(held_bufs);
	held.mbuf[h] = m;
	held.dqrr_held |= 1ULL << h;
	held.dqrr_size++;
	static_cast<struct ovx_event *>(event)->impl_opaque = uint8_t(h + 1);
	m->seqn = h + 1U;
	return qman_cb_dqrr_defer;
}

uint16_t zeda_eth_tx_drop_all(void *q, struct ovx_mbuf **bufs, uint16_t nb_bufs)
{
	(void)q;
	(void)bufs;
	(void)nb_bufs;
	return 0;
}

} // extern "C"
