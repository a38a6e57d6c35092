/*
 * The zeda port's transmit: packet buffers into frame descriptors, seven
 * to an enqueue, the buffers of zeda pools handed to the frame manager
 * (which gives them back to their pool), the others copied into a port
 * buffer; the checksum request prepended where the headroom has room,
 * computed in software where it has not.
 */
#include <errno.h>
#include <string.h>

#include "bman.h"
#include "ovx_byteorder.h"
#include "ovx_cycles.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_net_ptype.h"
#include "ovx_pause.h"
#include "zeda_ethdev.h"
#include "zeda_regs.h"

namespace {

constexpr uint64_t TX_CSUM_REQ = PKT_TX_IP_CKSUM | PKT_TX_L4_MASK;
using namespace zeda_regs;
constexpr unsigned PREP_ZERO = 64;
constexpr uint32_t PTYPE_L4_TCP = 0x100, PTYPE_L4_UDP = 0x200, PTYPE_L4_MASK = 0xF00;

void count(uint64_t *c, uint64_t n = 1)
{
	__atomic_fetch_add(c, n, __ATOMIC_RELAXED);
}

/* The "zeda" handler's index, found once (handlers register before main). */
int zeda_ops_index()
{
	static const int idx = [] {
		for (unsigned i = 0; i < ovx_mempool_ops_table.num_ops; i++)
			if (strcmp(ovx_mempool_ops_table.ops[i].name, "zeda") == 0)
				return int(i);
		return int(OVX_MEMPOOL_MAX_OPS_IDX);
	}();
	return idx;
}

/* The zeda pool record of a buffer's pool, or null for another handler's. */
const struct zeda_bp_info *zeda_pool_of(const struct ovx_mbuf *m)
{
	const struct ovx_mempool *mp = m->pool;
	if (mp == nullptr || mp->ops_index != zeda_ops_index())
		return nullptr;
	return zeda_pool_bp_info(mp);
}

struct ovx_mbuf *direct_of(struct ovx_mbuf *m)
{
	return (m->ol_flags & OVX_MBUF_INDIRECT) ? ovx_mbuf_from_indirect(m) : m;
}

bool all_segments_zeda(struct ovx_mbuf *m)
{
	for (struct ovx_mbuf *s = m; s != nullptr; s = s->next)
		if (zeda_pool_of(direct_of(s)) == nullptr)
			return false;
	return true;
}

/* The pool id a buffer goes out with: 0xFF (kept by software) while others
 * hold it too. An indirect buffer lends its direct one to the hardware. */
uint8_t out_bpid(struct ovx_mbuf *m)
{
	struct ovx_mbuf *d = direct_of(m);
	if (d != m) {
		if (ovx_mbuf_refcnt_read(d) > 1)
			return ZEDA_INVALID_BPID;
		ovx_mbuf_refcnt_update(d, 1);
		return uint8_t(zeda_pool_of(d)->bpid);
	}
	if (ovx_mbuf_refcnt_read(m) > 1) {
		ovx_mbuf_refcnt_update(m, -1);
		return ZEDA_INVALID_BPID;
	}
	return uint8_t(zeda_pool_of(m)->bpid);
}

uint16_t fold(uint32_t sum)
{
	while (sum >> 16)
		sum = (sum & 0xFFFF) + (sum >> 16);
	return uint16_t(sum);
}

uint32_t sum16(const uint8_t *p, size_t len, uint32_t sum = 0)
{
	for (size_t i = 0; i + 1 < len; i += 2)
		sum += uint32_t(p[i]) << 8 | p[i + 1];
	if (len & 1)
		sum += uint32_t(p[len - 1]) << 8;
	return sum;
}

void put16(uint8_t *p, uint16_t v)
{
	p[0] = uint8_t(v >> 8);
	p[1] = uint8_t(v);
}

/* Checksums in software over a contiguous frame: the IPv4 header over its
 * own length (options included), the layer-4 sum over the pseudo-header
 * the packet type names. */
void software_checksum(struct ovx_mbuf *m, bool ipv4, bool ipv6, uint32_t l4type)
{
	uint8_t *f = ovx_pktmbuf_mtod(m, uint8_t *);
	const unsigned l2 = unsigned(ovx_mbuf_l2_len(m)), l3 = unsigned(ovx_mbuf_l3_len(m));
	if (m->nb_segs != 1 || l2 + l3 > m->data_len || (ipv4 && l3 < 20) || (ipv6 && l3 < 40))
		return;
	uint8_t *ip = f + l2;
	if (ipv4 && (m->ol_flags & PKT_TX_IP_CKSUM)) {
		put16(ip + 10, 0);
		put16(ip + 10, uint16_t(~fold(sum16(ip, l3))));
	}
	const unsigned field = l4type == PTYPE_L4_TCP ? 16 : l4type == PTYPE_L4_UDP ? 6 : 0;
	if (field == 0 || !(m->ol_flags & PKT_TX_L4_MASK) || (!ipv4 && !ipv6))
		return;
	const unsigned total = ipv4 ? (unsigned(ip[2]) << 8 | ip[3]) : (unsigned(ip[4]) << 8 | ip[5]) + 40;
	if (total < l3 || l2 + total > m->data_len || total - l3 < field + 2)
		return;
	const unsigned l4len = total - l3;
	uint8_t *l4 = ip + l3;
	uint32_t sum = ipv4 ? sum16(ip + 12, 8) : sum16(ip + 8, 32);
	sum += (ipv4 ? ip[9] : (l4type == PTYPE_L4_TCP ? 6 : 17)) + l4len;
	put16(l4 + field, 0);
	uint16_t c = uint16_t(~fold(sum16(l4, l4len, sum)));
	if (c == 0 && l4type == PTYPE_L4_UDP)
		c = 0xFFFF;
	put16(l4 + field, c);
}

/* The frame manager's checksum request in front of the buffer. */
void prepend_request(uint8_t *buf, bool ipv4, bool ipv6, uint32_t l4type, unsigned l2, unsigned l3)
{
	put16(buf + PREP_L3R, ipv4 ? 0x8000 : ipv6 ? 0x4000 : 0);
	buf[PREP_L4R] = l4type == PTYPE_L4_TCP ? 0x20 : l4type == PTYPE_L4_UDP ? 0x40 : 0;
	buf[PREP_L2_LEN] = uint8_t(l2);
	buf[PREP_L4_OFF] = uint8_t(l2 + l3);
}

void resolve_ptype(struct ovx_mbuf *m)
{
	if (m->packet_type != 0)
		return;
	struct ovx_net_hdr_lens lens = {};
	m->packet_type = ovx_net_get_ptype(m, &lens, 0xFFF);
	ovx_mbuf_set_l2_len(m, lens.l2_len);
	ovx_mbuf_set_l3_len(m, lens.l3_len);
}

void classify(const struct ovx_mbuf *m, bool *ipv4, bool *ipv6, uint32_t *l4)
{
	*ipv4 = (m->packet_type & 0xD0) == 0x10;
	*ipv6 = (m->packet_type & 0x70) == 0x40;
	*l4 = m->packet_type & PTYPE_L4_MASK;
}

/* A zeda pool buffer for the copy, from the port's pool. */
struct ovx_mbuf *port_buffer(const struct zeda_if *zif)
{
	const struct zeda_bp_info *info = zif->bp_info;
	if (info == nullptr)
		return nullptr;
	struct bm_buffer b;
	const int r = bman_acquire(info->bp, &b, 1, 0);
	if (r <= 0) {
		ZEDA_PMD_LOG(WARNING, "Failed to allocate buffers %d\n", r);
		return nullptr;
	}
	auto *buf = static_cast<uint8_t *>(zeda_bp_ptov(info, bm_buffer_get64(&b)));
	if (buf == nullptr) {
		bman_release(info->bp, &b, 1, 0);
		return nullptr;
	}
	return reinterpret_cast<struct ovx_mbuf *>(buf - info->meta_data_size);
}

/* Copies every segment into one port buffer behind its 128-byte headroom;
 * false (the packet left as it was) when none is free or it does not fit. */
bool copy_to_port_buffer(struct ovx_mbuf **pm, const struct zeda_if *zif)
{
	struct ovx_mbuf *m = *pm;
	struct ovx_mbuf *c = port_buffer(zif);
	if (c == nullptr)
		return false;
	if (m->pkt_len > uint32_t(c->buf_len) - ZEDA_FD_OFFSET) {
		struct bm_buffer b = {};
		bm_buffer_set64(&b, c->buf_iova);
		bman_release(zif->bp_info->bp, &b, 1, 0);
		return false;
	}
	uint8_t *dst = static_cast<uint8_t *>(c->buf_addr) + ZEDA_FD_OFFSET;
	for (const struct ovx_mbuf *s = m; s != nullptr; s = s->next) {
		memcpy(dst, ovx_pktmbuf_mtod(s, const uint8_t *), s->data_len);
		dst += s->data_len;
	}
	c->data_off = ZEDA_FD_OFFSET;
	c->ol_flags = m->ol_flags & ~OVX_MBUF_INDIRECT;
	c->packet_type = m->packet_type;
	c->pkt_len = m->pkt_len;
	c->data_len = uint16_t(m->pkt_len);
	c->tx_offload = m->tx_offload;
	c->nb_segs = 1;
	c->next = nullptr;
	ovx_mbuf_refcnt_set(c, 1);
	ovx_pktmbuf_free(m);
	*pm = c;
	return true;
}

void contig_fd(struct qm_fd *fd, const struct ovx_mbuf *m, uint8_t bpid)
{
	memset(fd, 0, sizeof(*fd));
	qm_fd_addr_set64(fd, m->buf_iova);
	qm_fd_bpid_set(fd, bpid);
	qm_fd_format_set(fd, QM_FD_CONTIG, m->data_off, m->pkt_len);
}

void checksum_step(struct ovx_mbuf *m, struct qm_fd *fd)
{
	if (m->ol_flags & TX_CSUM_REQ)
		zeda_unsegmented_checksum(m, fd);
}

/* One packet into a descriptor: 0, or -1 when the chunk ends before it. */
int build_fd(struct ovx_mbuf **pm, struct qm_fd *fd, const struct zeda_if *zif)
{
	struct ovx_mbuf *m = *pm;
	bool copy = zeda_svr_family == ZEDA_SVR_FAMILY_LS1043 && (m->data_off & 0xF) != 0;
	if (!copy && !all_segments_zeda(m))
		copy = true;
	if (copy) {
		if (!copy_to_port_buffer(pm, zif))
			return -1;
		contig_fd(fd, *pm, uint8_t(zif->bp_info->bpid));
		checksum_step(*pm, fd);
		return 0;
	}
	if (m->nb_segs == 1) {
		const bool indirect = (m->ol_flags & OVX_MBUF_INDIRECT) != 0;
		contig_fd(fd, m, out_bpid(m));
		checksum_step(m, fd);
		if (indirect)
			ovx_pktmbuf_free(m);
		return 0;
	}
	if (m->nb_segs > ZEDA_SGT_MAX_ENTRIES) {
		ZEDA_PMD_LOG(DEBUG, "Number of Segments not supported\n");
		return -1;
	}
	if (zeda_eth_mbuf_to_sg_fd(m, fd, zeda_pool_of(direct_of(m))->bpid) != 0) {
		ZEDA_PMD_LOG(DEBUG, "Unable to create Scatter Gather FD\n");
		return -1;
	}
	return 0;
}

/* The held entry (index + 1) of an atomic event this packet completes,
 * when it is the very packet held there, else 0. */
uint32_t held_slot(const struct ovx_mbuf *m)
{
	const uint32_t s = m->seqn;
	const struct zeda_dqrr_held &h = OVX_PER_LCORE(held_bufs);
	if (s < 1 || s > 16 || !(h.dqrr_held & (1ULL << (s - 1))) || h.mbuf[s - 1] != m)
		return 0;
	return s;
}

/* The entry is consumed by the enqueue: its DCA flag. */
uint32_t take_held(uint32_t s)
{
	struct zeda_dqrr_held &h = OVX_PER_LCORE(held_bufs);
	h.dqrr_held &= ~(1ULL << (s - 1));
	h.mbuf[s - 1] = nullptr;
	h.dqrr_size--;
	return EQCR_DCA_ENABLE | ((s - 1) & 15) << EQCR_DCA_IDX_SHIFT;
}

/* Gives back what a descriptor's hardware release would have. */
void release_fd(const struct qm_fd *fd)
{
	const uint8_t bpid = qm_fd_bpid(fd);
	const struct zeda_bp_info *info = &ovx_zeda_bpid_info[bpid];
	if (bpid == ZEDA_INVALID_BPID || info->bp == nullptr)
		return;
	if (qm_fd_format(fd) == QM_FD_SG) {
		auto *t = static_cast<uint8_t *>(zeda_bp_ptov(info, qm_fd_addr(fd)));
		const auto *sg = t == nullptr ? nullptr : reinterpret_cast<const struct qm_sg_entry *>(t + qm_fd_offset(fd));
		for (unsigned i = 0; sg != nullptr && i < ZEDA_SGT_MAX_ENTRIES; i++) {
			struct qm_sg_entry e = sg[i];
			qm_sg_entry_swap(&e);
			const struct zeda_bp_info *si = &ovx_zeda_bpid_info[e.bpid];
			struct bm_buffer b = {};
			bm_buffer_set64(&b, e.opaque & SG_ADDR_MASK);
			if (e.bpid != ZEDA_INVALID_BPID && si->bp != nullptr)
				bman_release(si->bp, &b, 1, 0);
			if (e.val & SG_FINAL)
				break;
		}
	}
	struct bm_buffer b = {};
	bm_buffer_set64(&b, qm_fd_addr(fd));
	bman_release(info->bp, &b, 1, 0);
}

/* Enqueues all n, waiting for room at most a second: a stalled QMan ends
 * the wait, and what did not go out is dropped and counted. */
unsigned enqueue_all(struct qman_fq *fq, struct qm_fd *fds, uint32_t *flags, unsigned n)
{
	const uint64_t limit = ovx_get_timer_hz() * ZEDA_RX_BURST_WAIT_US / 1000000;
	const uint64_t start = ovx_get_timer_cycles();
	unsigned done = 0;
	while (done < n) {
		const int r = qman_enqueue_multi(fq, fds + done, flags != nullptr ? flags + done : nullptr, int(n - done));
		if (r > 0) {
			done += unsigned(r);
			continue;
		}
		if (ovx_get_timer_cycles() - start > limit) {
			ZEDA_PMD_LOG(ERR, "transmit ring of fqid 0x%x full for 1 s: %u frames dropped\n", fq->fqid,
				     n - done);
			count(&zeda_rxtx_stats.tx_timeouts, n - done);
			for (unsigned i = done; i < n; i++)
				release_fd(&fds[i]);
			return n;
		}
		ovx_pause();
	}
	return done;
}

template <bool Held> uint16_t queue_tx(void *q, struct ovx_mbuf **bufs, uint16_t nb_bufs)
{
	auto *fq = static_cast<struct qman_fq *>(q);
	if (!OVX_PER_LCORE(zeda_io) && ovx_zeda_portal_init(0) != 0) {
		ZEDA_PMD_LOG(ERR, "Failure in affining portal\n");
		return 0;
	}
	const struct zeda_if *zif = static_cast<const struct zeda_if *>(fq->intf);
	uint16_t sent = 0;
	while (sent < nb_bufs) {
		const unsigned chunk = OVX_MIN(unsigned(nb_bufs - sent), unsigned(ZEDA_TX_BURST_SIZE));
		struct qm_fd fds[ZEDA_TX_BURST_SIZE];
		uint32_t flags[ZEDA_TX_BURST_SIZE] = {};
		unsigned built = 0;
		for (; built < chunk; built++) {
			const uint32_t slot = Held ? held_slot(bufs[sent + built]) : 0;
			if (build_fd(&bufs[sent + built], &fds[built], zif) != 0)
				break;
			if (slot != 0)
				flags[built] = take_held(slot);
		}
		sent = uint16_t(sent + enqueue_all(fq, fds, Held ? flags : nullptr, built));
		if (built < chunk)
			break;
	}
	return sent;
}

} // namespace

extern "C" {

uint16_t zeda_eth_queue_tx(void *q, struct ovx_mbuf **bufs, uint16_t nb_bufs)
{
	return queue_tx<true>(q, bufs, nb_bufs);
}

uint16_t zeda_eth_ucode_queue_tx(void *q, struct ovx_mbuf **bufs, uint16_t nb_bufs)
{
	return queue_tx<false>(q, bufs, nb_bufs);
}

int zeda_eth_mbuf_to_sg_fd(struct ovx_mbuf *mbuf, struct qm_fd *fd, uint32_t bpid)
{
	/* The table goes out with the pool id of the packet's buffer, so it
	 * comes from that buffer's pool (an indirect head's own pool may be
	 * another handler's). */
	struct ovx_mbuf *table = ovx_pktmbuf_alloc(direct_of(mbuf)->pool);
	if (table == nullptr) {
		ZEDA_PMD_LOG(ERR, "Failure in allocation of mbuf\n");
		return -1;
	}
	if (table->buf_len < table->data_off + sizeof(struct qm_sg_entry) * mbuf->nb_segs) {
		ZEDA_PMD_LOG(ERR, "Insufficient space in mbuf for SG entries\n");
		ovx_pktmbuf_free(table);
		return -1;
	}
	memset(fd, 0, sizeof(*fd));
	auto *tbuf = static_cast<uint8_t *>(table->buf_addr);
	if (mbuf->ol_flags & TX_CSUM_REQ) {
		if (table->data_off < ZEDA_PRS_MIN_DATA_OFF)
			table->data_off = ZEDA_PRS_MIN_DATA_OFF;
		memset(tbuf, 0, PREP_ZERO);
		resolve_ptype(mbuf);
		bool ipv4, ipv6;
		uint32_t l4;
		classify(mbuf, &ipv4, &ipv6, &l4);
		prepend_request(tbuf, ipv4, ipv6, l4, unsigned(ovx_mbuf_l2_len(mbuf)), unsigned(ovx_mbuf_l3_len(mbuf)));
		fd->cmd = ZEDA_TX_CMD_CSUM;
	}
	qm_fd_addr_set64(fd, table->buf_iova);
	qm_fd_bpid_set(fd, uint8_t(bpid));
	qm_fd_format_set(fd, QM_FD_SG, table->data_off, mbuf->pkt_len);
	auto *sg = reinterpret_cast<struct qm_sg_entry *>(tbuf + table->data_off);
	struct ovx_mbuf *seg = mbuf;
	for (unsigned i = 0; seg != nullptr && i < ZEDA_SGT_MAX_ENTRIES; i++) {
		struct ovx_mbuf *next = seg->next;
		memset(&sg[i], 0, sizeof(sg[i]));
		sg[i].opaque = seg->buf_iova & SG_ADDR_MASK;
		sg[i].opaque_offset = seg->data_off;
		sg[i].val = seg->data_len & SG_LEN_MASK;
		const bool indirect = (seg->ol_flags & OVX_MBUF_INDIRECT) != 0;
		sg[i].bpid = out_bpid(seg);
		if (next == nullptr)
			sg[i].val |= SG_FINAL;
		qm_sg_entry_swap(&sg[i]);
		if (indirect) {
			seg->next = nullptr;
			ovx_pktmbuf_free_seg(seg);
		}
		seg = next;
	}
	return 0;
}

void zeda_unsegmented_checksum(struct ovx_mbuf *mbuf, struct qm_fd *fd)
{
	resolve_ptype(mbuf);
	bool ipv4, ipv6;
	uint32_t l4;
	classify(mbuf, &ipv4, &ipv6, &l4);
	if (mbuf->data_off < ZEDA_PRS_MIN_DATA_OFF) {
		software_checksum(mbuf, ipv4, ipv6, l4);
		return;
	}
	prepend_request(static_cast<uint8_t *>(mbuf->buf_addr), ipv4, ipv6, l4, unsigned(ovx_mbuf_l2_len(mbuf)),
			unsigned(ovx_mbuf_l3_len(mbuf)));
	fd->cmd = ZEDA_TX_CMD_CSUM;
}

} // extern "C"
