/*
 * Frame descriptors to packet buffers and back, and the parse results the
 * network interface leaves in front of a received frame.
 */
#include "zeda2_fd.h"

#include <string.h>

#include "ovx_zeda2_dpio.h"
#include "zeda2_ethdev.h"

namespace {

struct zeda2_fd_counters g_fd_counters;

inline void count(uint64_t &c)
{
	__atomic_fetch_add(&c, 1, __ATOMIC_RELAXED);
}


/* Gives a buffer the hardware handed over back to its pool, as a lone
 * segment with one reference. */
inline void drop_buffer(struct ovx_mbuf *m)
{
	m->next = nullptr;
	m->nb_segs = 1;
	ovx_mbuf_refcnt_set(m, 1);
	ovx_pktmbuf_free_seg(m);
}



/* The TCI at the offset the annotation gives, when both its bytes lie in
 * the first segment's data. */
inline bool read_tci(struct ovx_mbuf *m, const uint64_t *annot)
{
	const uint32_t off = uint32_t(annot[ZEDA2_ANNOT_TCI] >> 16) & 0xFF;
	if (unlikely(off + 2 > m->data_len))
		return false;
	const uint8_t *p = static_cast<const uint8_t *>(m->buf_addr) + m->data_off + off;
	m->vlan_tci = uint16_t(p[0] << 8 | p[1]);
	return true;
}

/* The L3 and L4 fields of an Ethernet frame, with its checksum flags. */
inline uint32_t l3l4_ptype(struct ovx_mbuf *m, uint64_t w4, uint64_t w8)
{
	uint32_t p;
	if (w4 & (ZEDA2_L3_IPV4_1 | ZEDA2_L3_IPV4_N))
		p = (w4 & (ZEDA2_L3_OPT_1 | ZEDA2_L3_OPT_N)) ? OVX_PTYPE_L3_IPV4_EXT : OVX_PTYPE_L3_IPV4;
	else if (w4 & (ZEDA2_L3_IPV6_1 | ZEDA2_L3_IPV6_N))
		p = (w4 & (ZEDA2_L3_OPT_1 | ZEDA2_L3_OPT_N)) ? OVX_PTYPE_L3_IPV6_EXT : OVX_PTYPE_L3_IPV6;
	else
		return 0;
	if (w8 & ZEDA2_CSUM_L3_ERR)
		m->ol_flags |= PKT_RX_IP_CKSUM_BAD;
	else if (w8 & ZEDA2_CSUM_L4_ERR)
		m->ol_flags |= PKT_RX_L4_CKSUM_BAD;
	if (w4 & ZEDA2_L3_FRAG_MASK)
		return p | OVX_PTYPE_L4_FRAG;
	if (w4 & ZEDA2_L4_UDP)
		return p | OVX_PTYPE_L4_UDP;
	if (w4 & ZEDA2_L4_TCP)
		return p | OVX_PTYPE_L4_TCP;
	if (w4 & ZEDA2_L4_SCTP)
		return p | OVX_PTYPE_L4_SCTP;
	if (w4 & ZEDA2_L4_ICMP)
		return p | OVX_PTYPE_L4_ICMP;
	return p | OVX_PTYPE_L4_NONFRAG;
}

} // namespace

bool zeda2_detailed_parse(struct ovx_mbuf *m, const uint64_t *annot)
{
	const uint64_t w3 = annot[ZEDA2_ANNOT_L2];
	const uint64_t w4 = annot[ZEDA2_ANNOT_L3L4];
	uint32_t p = 0;
	if (w3 & ZEDA2_L2_VLAN_1) {
		if (!read_tci(m, annot))
			return false;
		m->ol_flags |= PKT_RX_VLAN;
		p = OVX_PTYPE_L2_ETHER_VLAN;
	} else if (w3 & ZEDA2_L2_VLAN_N) {
		if (!read_tci(m, annot))
			return false;
		m->ol_flags |= PKT_RX_VLAN | ZEDA2_PKT_RX_QINQ;
		p = OVX_PTYPE_L2_ETHER_QINQ;
	}
	/* A tagged ARP frame keeps the tag's L2 type, as the software parser
	 * reports it. */
	if (w3 & ZEDA2_L2_ARP) {
		m->packet_type = p != 0 ? p : OVX_PTYPE_L2_ETHER_ARP;
		return true;
	}
	if (w3 & ZEDA2_L2_ETH_MAC) {
		if (p == 0)
			p = OVX_PTYPE_L2_ETHER;
		p |= l3l4_ptype(m, w4, annot[ZEDA2_ANNOT_CSUM]);
	}
	m->packet_type = p;
	return true;
}

namespace {

/* Whether a packet buffer's pool is held by the same handler as the one of
 * pool id `bi` (so its private data is a pool-table entry). */
inline bool same_handler(const struct ovx_mempool *mp, const struct zeda2_bp_info *bi)
{
	return mp != nullptr && mp->ops_index == bi->bp_list->ops_index && mp->pool_data != nullptr;
}

inline uint16_t pool_bpid(const struct ovx_mempool *mp)
{
	return uint16_t(static_cast<const struct zeda2_bp_info *>(mp->pool_data)->bpid);
}

/*
 * Gives one segment's buffer to the hardware for one send. true: others
 * still hold it, so the hardware must not release it (a direct buffer
 * gives up this send's reference). false: the hardware releases it after
 * sending, to *pool when asked. An indirect segment is freed (unlinked
 * first), its direct buffer kept alive for the hardware by one reference.
 */
inline bool hand_over(struct ovx_mbuf *s, struct ovx_mempool **pool)
{
	if (!ovx_mbuf_is_indirect(s)) {
		if (pool != nullptr)
			*pool = s->pool;
		if (ovx_mbuf_refcnt_read(s) > 1) {
			ovx_mbuf_refcnt_update(s, -1);
			return true;
		}
		return false;
	}
	struct ovx_mbuf *md = ovx_mbuf_from_indirect(s);
	if (pool != nullptr)
		*pool = md->pool;
	const bool shared = ovx_mbuf_refcnt_read(md) > 1;
	if (!shared)
		ovx_mbuf_refcnt_update(md, 1);
	s->next = nullptr;
	ovx_pktmbuf_free(s);
	return shared;
}

inline int insert_vlan(struct ovx_mbuf **m)
{
	if ((*m)->ol_flags & PKT_TX_VLAN_PKT)
		return ovx_vlan_insert(m);
	return 0;
}

} // namespace

struct ovx_mbuf *zeda2_fd_refuse(struct ovx_mbuf *m, int why)
{
	switch (why) {
	case ZEDA2_REFUSE_BPID: count(g_fd_counters.bad_bpid); break;
	case ZEDA2_REFUSE_LENGTH: count(g_fd_counters.bad_length); break;
	default: count(g_fd_counters.bad_tci); break;
	}
	if (m != nullptr)
		drop_buffer(m);
	return nullptr;
}

void zeda2_fd_counters_get(struct zeda2_fd_counters *out)
{
	out->bad_bpid = __atomic_load_n(&g_fd_counters.bad_bpid, __ATOMIC_RELAXED);
	out->bad_length = __atomic_load_n(&g_fd_counters.bad_length, __ATOMIC_RELAXED);
	out->bad_sg = __atomic_load_n(&g_fd_counters.bad_sg, __ATOMIC_RELAXED);
	out->bad_tci = __atomic_load_n(&g_fd_counters.bad_tci, __ATOMIC_RELAXED);
}

void zeda2_fd_counters_reset(void)
{
	memset(&g_fd_counters, 0, sizeof(g_fd_counters));
}



struct ovx_mbuf *eth_sg_fd_to_mbuf(const struct qbman_fd *fd)
{
	const struct zeda2_bp_info *bi = zeda2_bp_info_of(zeda2_fd_bpid(fd));
	struct ovx_mbuf *tbl = bi != nullptr ? zeda2_header_of(fd->addr, bi) : nullptr;
	if (unlikely(tbl == nullptr)) {
		count(g_fd_counters.bad_bpid);
		return nullptr;
	}
	const uint32_t off = zeda2_fd_offset(fd);
	if (unlikely(off + sizeof(struct qbman_sge) > tbl->buf_len)) {
		count(g_fd_counters.bad_length);
		drop_buffer(tbl);
		return nullptr;
	}
	/* The walk stays inside the table's buffer, whatever the final bits
	 * say; entries are copied out, as the offset the hardware wrote need
	 * not keep them aligned. */
	const auto *sge = reinterpret_cast<const uint8_t *>(uintptr_t(fd->addr) + off);
	const uint32_t max = (tbl->buf_len - off) / uint32_t(sizeof(struct qbman_sge));
	struct ovx_mbuf *head = nullptr, *last = nullptr;
	uint16_t segs = 0;
	uint64_t total = 0;
	bool bad = false, final = false;
	for (uint32_t i = 0; i < max && !final; i++) {
		struct qbman_sge entry;
		memcpy(&entry, sge + size_t(i) * sizeof(entry), sizeof(entry));
		const struct qbman_sge *e = &entry;
		final = (e->fin_bpid_offset & ZEDA2_SG_FINAL) != 0;
		const struct zeda2_bp_info *ei = zeda2_bp_info_of(e->fin_bpid_offset & ZEDA2_SG_RX_BPID_MASK);
		struct ovx_mbuf *s = ei != nullptr ? zeda2_header_of(e->addr, ei) : nullptr;
		if (unlikely(s == nullptr)) {
			count(g_fd_counters.bad_bpid);
			bad = true;
			continue;
		}
		const uint32_t soff = (e->fin_bpid_offset >> ZEDA2_FD_OFFSET_SHIFT) & ZEDA2_FD_OFFSET_MASK;
		s->data_off = uint16_t(soff);
		ovx_mbuf_refcnt_set(s, 1);
		s->next = nullptr;
		s->nb_segs = 1;
		if (unlikely(e->length > 0xFFFF || soff + e->length > s->buf_len)) {
			count(g_fd_counters.bad_length);
			bad = true;
			ovx_pktmbuf_free_seg(s);
			continue;
		}
		s->data_len = uint16_t(e->length);
		total += e->length;
		if (head == nullptr)
			head = s;
		else
			last->next = s;
		last = s;
		segs++;
	}
	if (unlikely(!final)) {
		count(g_fd_counters.bad_sg);
		bad = true;
	} else if (unlikely(!bad && total != fd->len)) {
		count(g_fd_counters.bad_length);
		bad = true;
	}
	if (likely(!bad)) {
		head->ol_flags = 0;
		head->nb_segs = segs;
		head->pkt_len = fd->len;
		if (unlikely(!zeda2_fd_parse(head, fd, reinterpret_cast<const uint64_t *>(uintptr_t(fd->addr))))) {
			count(g_fd_counters.bad_tci);
			bad = true;
		}
	}
	if (unlikely(bad)) {
		ovx_pktmbuf_free(head);
		head = nullptr;
	}
	drop_buffer(tbl);
	return head;
}

int eth_mbuf_to_fd(struct ovx_mbuf **pm, struct qbman_fd *fd, uint16_t bpid)
{
	const int r = insert_vlan(pm);
	if (unlikely(r != 0))
		return r;
	struct ovx_mbuf *m = *pm;
	zeda2_mbuf_to_contig_fd(m, fd, bpid);
	if (hand_over(m, nullptr))
		fd->bpid_offset |= ZEDA2_FD_IVP;
	return 0;
}

int eth_mbuf_to_sg_fd(struct ovx_mbuf **pm, struct qbman_fd *fd, uint16_t bpid)
{
	const int r = insert_vlan(pm);
	if (unlikely(r != 0))
		return r;
	struct ovx_mbuf *m = *pm;
	const struct zeda2_bp_info *bi = zeda2_bp_info_of(bpid);
	if (unlikely(bi == nullptr))
		return -EINVAL;
	/* Every segment is checked before any is changed: a refused packet
	 * stays whole with the caller. A segment of another handler has no
	 * pool id the hardware could give it back to. */
	uint32_t n = 0;
	for (const struct ovx_mbuf *s = m; s != nullptr; s = s->next, n++) {
		if (unlikely(!same_handler(zeda2_packet_pool(s), bi))) {
			ZEDA2_PMD_LOG(ERR, "Segment %u of a packet is not of a hardware pool\n", n);
			return -EINVAL;
		}
	}
	struct ovx_mbuf *tbl = ovx_pktmbuf_alloc(bi->bp_list->mp);
	if (unlikely(tbl == nullptr))
		return -ENOMEM;
	if (unlikely(tbl->data_off + n * sizeof(struct qbman_sge) > tbl->buf_len)) {
		ZEDA2_PMD_LOG(ERR, "A table of %u segments does not fit its buffer\n", n);
		ovx_pktmbuf_free(tbl);
		return -EINVAL;
	}
	fd->addr = uint64_t(uintptr_t(tbl->buf_addr));
	fd->len = m->pkt_len;
	fd->bpid_offset = bpid | (uint32_t(tbl->data_off) << ZEDA2_FD_OFFSET_SHIFT) | (ZEDA2_FD_SG << ZEDA2_FD_FORMAT_SHIFT);
	fd->frc = 0;
	fd->ctrl = ZEDA2_FD_CTRL_SG;
	fd->flc = 0;
	auto *sge = reinterpret_cast<struct qbman_sge *>(static_cast<uint8_t *>(tbl->buf_addr) + tbl->data_off);
	struct ovx_mbuf *s = m;
	for (uint32_t i = 0; i < n; i++) {
		struct ovx_mbuf *next = s->next;
		struct qbman_sge *e = &sge[i];
		e->addr = uint64_t(uintptr_t(s->buf_addr));
		e->length = s->data_len;
		e->fin_bpid_offset = uint32_t(s->data_off) << ZEDA2_FD_OFFSET_SHIFT;
		struct ovx_mempool *mp = nullptr;
		if (hand_over(s, &mp))
			e->fin_bpid_offset |= ZEDA2_FD_IVP;
		else
			e->fin_bpid_offset |= pool_bpid(mp);
		s = next;
	}
	sge[n - 1].fin_bpid_offset |= ZEDA2_SG_FINAL;
	return 0;
}

int eth_copy_mbuf_to_fd(struct ovx_mbuf **pm, struct qbman_fd *fd, uint16_t bpid)
{
	const int r = insert_vlan(pm);
	if (unlikely(r != 0))
		return r;
	struct ovx_mbuf *m = *pm;
	const struct zeda2_bp_info *bi = zeda2_bp_info_of(bpid);
	if (unlikely(bi == nullptr))
		return -1;
	struct ovx_mempool *mp = bi->bp_list->mp;
	/* Straight from the pool's handler (ovx_zeda2_mbuf_alloc_bulk for a
	 * hardware pool), as the buffer goes to the hardware, not to a cache. */
	void *obj = nullptr;
	if (unlikely(ovx_mempool_ops_dequeue_bulk(mp, &obj, 1) != 0)) {
		ZEDA2_PMD_DEBUG("no buffer for the copy of a packet\n");
		return -1;
	}
	auto *n = static_cast<struct ovx_mbuf *>(obj);
	const uint32_t len = m->pkt_len;
	/* The copy keeps the data offset; a frame that would run past the new
	 * buffer (a jumbo frame of a larger foreign buffer) is refused. */
	if (unlikely(len != m->data_len || uint32_t(m->data_off) + len > n->buf_len)) {
		ZEDA2_PMD_LOG(ERR, "A packet of %u bytes at offset %u does not fit a buffer of %u bytes\n", len,
			      unsigned(m->data_off), unsigned(n->buf_len));
		ovx_mempool_ops_enqueue_bulk(mp, &obj, 1);
		return -1;
	}
	memcpy(static_cast<uint8_t *>(n->buf_addr) + m->data_off, static_cast<const uint8_t *>(m->buf_addr) + m->data_off,
	       len);
	n->data_off = m->data_off;
	n->ol_flags = m->ol_flags;
	n->packet_type = m->packet_type;
	n->tx_offload = m->tx_offload;
	n->data_len = uint16_t(len);
	n->pkt_len = len;
	n->nb_segs = 1;
	n->next = nullptr;
	ovx_mbuf_refcnt_set(n, 1);
	zeda2_mbuf_to_contig_fd(n, fd, bpid);
	return 0;
}
