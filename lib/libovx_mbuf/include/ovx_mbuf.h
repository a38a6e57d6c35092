/*
 * Packet buffers: packet pools, and the inline operations every driver and
 * the application use to allocate, share, clone, attach, detach and free
 * buffers.
 *
 * Life of a buffer: in its pool it has refcnt 1, next null and nb_segs 1;
 * allocation resets the rest. An owner that shares a buffer raises refcnt;
 * every owner frees; the last free returns it to its pool. An indirect
 * buffer (OVX_MBUF_INDIRECT) carries the data of a direct one and holds a
 * reference on it; freeing the indirect buffer detaches it first, which may
 * return the direct buffer too.
 *
 * Layout and flag bits: ovx_mbuf_layout.h, ovx_mbuf_flags.h.
 */
#ifndef OVX_MBUF_H
#define OVX_MBUF_H

#include <errno.h>
#include <stdint.h>
#include <stdio.h>

#include <ovx_common.h>
#include <ovx_lcore.h>
#include <ovx_memory.h>
#include <ovx_mempool.h>

#include "ovx_mbuf_flags.h"
#include "ovx_mbuf_layout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- pool handler choice ---------------------------------------------- */

/* Declares the platform's hardware pool handler; the pointer is kept, not
 * copied. 0, or -EACCES when one is already declared. Called during bus probe,
 * before packet pools are created. */
int ovx_mbuf_set_platform_mempool_ops(const char *ops_name);
/* The declared platform handler, or null. */
const char *ovx_mbuf_platform_mempool_ops(void);
/* The handler packet pools use: the "--mbuf-pool-ops-name" choice, except
 * that the default "ring_mp_mc" gives way to a declared platform handler. */
const char *ovx_mbuf_best_mempool_ops(void);

/* ---- packet pools ------------------------------------------------------ */

/* A populated pool of n buffers of data_room_size bytes (headroom included)
 * behind priv_size bytes of private area (a multiple of 8). Null with
 * ovx_errno: 22 for a misaligned private size, else the pool layer's. */
struct ovx_mempool *ovx_pktmbuf_pool_create(const char *name, unsigned n, unsigned cache_size,
					    uint16_t priv_size, uint16_t data_room_size,
					    int socket_id);

/* Pool initialiser for ovx_mempool_create: `opaque_arg` is a
 * struct ovx_pktmbuf_pool_private, or null to derive the data room from the
 * element size. */
void ovx_pktmbuf_pool_init(struct ovx_mempool *mp, void *opaque_arg);
/* Object initialisers for ovx_mempool_create / ovx_mempool_obj_iter. */
void ovx_pktmbuf_init(struct ovx_mempool *mp, void *opaque_arg, void *obj, unsigned i);
void ovx_ctrlmbuf_init(struct ovx_mempool *mp, void *opaque_arg, void *obj, unsigned i);

static inline uint16_t ovx_pktmbuf_data_room_size(struct ovx_mempool *mp)
{
	const struct ovx_pktmbuf_pool_private *priv =
		(const struct ovx_pktmbuf_pool_private *)ovx_mempool_get_priv(mp);
	return priv->mbuf_data_room_size;
}

static inline uint16_t ovx_pktmbuf_priv_size(struct ovx_mempool *mp)
{
	const struct ovx_pktmbuf_pool_private *priv =
		(const struct ovx_pktmbuf_pool_private *)ovx_mempool_get_priv(mp);
	return priv->mbuf_priv_size;
}

/* ---- debugging --------------------------------------------------------- */

/* Panics with the first failing condition; `is_header` also checks the
 * chain against nb_segs. */
void ovx_mbuf_sanity_check(const struct ovx_mbuf *m, int is_header);
void ovx_pktmbuf_dump(FILE *f, const struct ovx_mbuf *m, unsigned dump_len);

/* ---- flag names -------------------------------------------------------- */

/* The name of exactly one flag value, null for any other value. */
const char *ovx_get_rx_ol_flag_name(uint64_t mask);
const char *ovx_get_tx_ol_flag_name(uint64_t mask);
/* The names of the flags set in `mask`, each followed by a blank: 0, or -1
 * when buflen is 0 or a name does not fit (the text is cut there). */
int ovx_get_rx_ol_flag_list(uint64_t mask, char *buf, size_t buflen);
int ovx_get_tx_ol_flag_list(uint64_t mask, char *buf, size_t buflen);

/* ---- reference count --------------------------------------------------- */

/*
 * Acquire: a count that reads 1 may have just been lowered by another
 * holder's release decrement; everything that holder did to the buffer
 * must be visible before this thread takes it over (and, when it frees
 * it, hands it to the next owner). On Arm a plain load would not order it.
 */
static inline uint16_t ovx_mbuf_refcnt_read(const struct ovx_mbuf *m)
{
	return __atomic_load_n(&m->refcnt, __ATOMIC_ACQUIRE);
}

static inline void ovx_mbuf_refcnt_set(struct ovx_mbuf *m, uint16_t v)
{
	__atomic_store_n(&m->refcnt, v, __ATOMIC_RELAXED);
}

/*
 * Adds `delta` and returns the new count. A count of 1 means the caller is
 * the only owner, so nobody can race with it: a plain store does (after
 * the acquire read above). Otherwise
 * the add is atomic; acquire-release so that the holder that takes the
 * count to 0 sees every other holder's writes before reusing the buffer.
 */
static inline uint16_t ovx_mbuf_refcnt_update(struct ovx_mbuf *m, int16_t delta)
{
	if (likely(ovx_mbuf_refcnt_read(m) == 1)) {
		uint16_t v = (uint16_t)(1 + delta);
		ovx_mbuf_refcnt_set(m, v);
		return v;
	}
	return __atomic_add_fetch(&m->refcnt, (uint16_t)delta, __ATOMIC_ACQ_REL);
}

/* ---- reset and allocation ---------------------------------------------- */

static inline uint16_t ovx_pktmbuf_headroom(const struct ovx_mbuf *m)
{
	return m->data_off;
}

static inline uint16_t ovx_pktmbuf_tailroom(const struct ovx_mbuf *m)
{
	return (uint16_t)(m->buf_len - m->data_off - m->data_len);
}

static inline struct ovx_mbuf *ovx_pktmbuf_lastseg(struct ovx_mbuf *m)
{
	while (m->next != nullptr)
		m = m->next;
	return m;
}

static inline void ovx_pktmbuf_reset_headroom(struct ovx_mbuf *m)
{
	m->data_off = m->buf_len < OVX_PKTMBUF_HEADROOM ? m->buf_len
							 : (uint16_t)OVX_PKTMBUF_HEADROOM;
}

static inline void ovx_pktmbuf_reset(struct ovx_mbuf *m)
{
	m->next = nullptr;
	m->pkt_len = 0;
	m->tx_offload = 0;
	m->vlan_tci = 0;
	m->vlan_tci_outer = 0;
	m->nb_segs = 1;
	m->port = OVX_MBUF_NO_PORT;
	m->ol_flags = 0;
	m->packet_type = 0;
	ovx_pktmbuf_reset_headroom(m);
	m->data_len = 0;
}

/* One buffer from the calling lcore's cache, fields as they were left in
 * the pool (refcnt 1, next null, nb_segs 1); null when the pool is empty. */
static inline struct ovx_mbuf *ovx_mbuf_raw_alloc(struct ovx_mempool *mp)
{
	void *obj;
	if (unlikely(ovx_mempool_get(mp, &obj) < 0))
		return nullptr;
	return (struct ovx_mbuf *)obj;
}

static inline struct ovx_mbuf *ovx_pktmbuf_alloc(struct ovx_mempool *mp)
{
	struct ovx_mbuf *m = ovx_mbuf_raw_alloc(mp);
	if (likely(m != nullptr))
		ovx_pktmbuf_reset(m);
	return m;
}

/* `count` reset buffers, all or none: 0, or the pool's negative result. */
static inline int ovx_pktmbuf_alloc_bulk(struct ovx_mempool *mp, struct ovx_mbuf **mbufs,
					 unsigned count)
{
	int ret = ovx_mempool_get_bulk(mp, (void **)mbufs, count);
	if (unlikely(ret < 0))
		return ret;
	for (unsigned i = 0; i < count; i++)
		ovx_pktmbuf_reset(mbufs[i]);
	return 0;
}

/* ---- indirect buffers -------------------------------------------------- */

/* The direct buffer whose data buffer `buf_addr` is (the data buffer sits
 * right behind its header and private area). */
static inline struct ovx_mbuf *ovx_mbuf_from_indirect(const struct ovx_mbuf *mi)
{
	return (struct ovx_mbuf *)((char *)mi->buf_addr - OVX_MBUF_HDR_SIZE - mi->priv_size);
}

static inline uint64_t ovx_mbuf_data_iova_of(const void *obj, uint32_t hdr_and_priv)
{
	const ovx_iova_t iova = ovx_mempool_virt2iova(obj);
	/* An object without an IO address keeps none: an offset from -1 would
	 * look like a real DMA address. */
	return iova == OVX_BAD_IOVA ? OVX_BAD_IOVA : iova + hdr_and_priv;
}

/*
 * Makes the fresh direct buffer `mi` (refcnt 1) an indirect buffer over the
 * data of `m`, holding a reference on the direct owner of that data.
 */
static inline void ovx_pktmbuf_attach(struct ovx_mbuf *mi, struct ovx_mbuf *m)
{
	struct ovx_mbuf *md = ovx_mbuf_is_indirect(m) ? ovx_mbuf_from_indirect(m) : m;

	ovx_mbuf_refcnt_update(md, 1);
	mi->priv_size = m->priv_size;
	mi->buf_iova = m->buf_iova;
	mi->buf_addr = m->buf_addr;
	mi->buf_len = m->buf_len;
	mi->data_off = m->data_off;
	mi->data_len = m->data_len;
	mi->port = m->port;
	mi->vlan_tci = m->vlan_tci;
	mi->vlan_tci_outer = m->vlan_tci_outer;
	mi->tx_offload = m->tx_offload;
	mi->hash = m->hash;
	mi->packet_type = m->packet_type;
	mi->timestamp = m->timestamp;
	mi->next = nullptr;
	mi->pkt_len = mi->data_len;
	mi->nb_segs = 1;
	mi->ol_flags = m->ol_flags | OVX_MBUF_INDIRECT;
}

/*
 * Gives the indirect buffer `m` its own data buffer back and drops its
 * reference on the direct buffer, which returns to its pool when that was
 * the last one.
 */
static inline void ovx_pktmbuf_detach(struct ovx_mbuf *m)
{
	struct ovx_mbuf *md = ovx_mbuf_from_indirect(m);
	struct ovx_mempool *mp = m->pool;
	const uint16_t priv_size = ovx_pktmbuf_priv_size(mp);
	const uint32_t mbuf_size = OVX_MBUF_HDR_SIZE + priv_size;

	m->priv_size = priv_size;
	m->buf_addr = (char *)m + mbuf_size;
	m->buf_iova = ovx_mbuf_data_iova_of(m, mbuf_size);
	m->buf_len = ovx_pktmbuf_data_room_size(mp);
	ovx_pktmbuf_reset_headroom(m);
	m->data_len = 0;
	m->ol_flags = 0;

	if (ovx_mbuf_refcnt_update(md, -1) == 0) {
		md->next = nullptr;
		md->nb_segs = 1;
		ovx_mbuf_refcnt_set(md, 1);
		ovx_mempool_put(md->pool, md);
	}
}

/* ---- freeing ------------------------------------------------------------ */

/*
 * Drops one reference of one segment: the segment, ready to go back to its
 * pool (detached, unlinked, refcnt 1), when that was the last reference;
 * else null.
 */
static inline struct ovx_mbuf *ovx_pktmbuf_prefree_seg(struct ovx_mbuf *m)
{
	if (likely(ovx_mbuf_refcnt_read(m) == 1)) {
		if (ovx_mbuf_is_indirect(m))
			ovx_pktmbuf_detach(m);
		if (m->next != nullptr) {
			m->next = nullptr;
			m->nb_segs = 1;
		}
		return m;
	}
	if (__atomic_sub_fetch(&m->refcnt, (uint16_t)1, __ATOMIC_ACQ_REL) == 0) {
		if (ovx_mbuf_is_indirect(m))
			ovx_pktmbuf_detach(m);
		if (m->next != nullptr) {
			m->next = nullptr;
			m->nb_segs = 1;
		}
		ovx_mbuf_refcnt_set(m, 1);
		return m;
	}
	return nullptr;
}

static inline void ovx_pktmbuf_free_seg(struct ovx_mbuf *m)
{
	m = ovx_pktmbuf_prefree_seg(m);
	if (likely(m != nullptr))
		ovx_mempool_put(m->pool, m);
}

/* The drivers' name for freeing one segment without following `next`. */
static inline void ovx_pktmbuf_release_segment(struct ovx_mbuf *m)
{
	ovx_pktmbuf_free_seg(m);
}

/* Frees every segment of a chain, each to its own pool; null is ignored. */
static inline void ovx_pktmbuf_free(struct ovx_mbuf *m)
{
	while (m != nullptr) {
		struct ovx_mbuf *next = m->next;
		ovx_pktmbuf_free_seg(m);
		m = next;
	}
}

/* ---- clone -------------------------------------------------------------- */

/* A chain of indirect buffers from `mp` over the data of every segment of
 * `md`; null when `mp` runs out (nothing is kept). */
static inline struct ovx_mbuf *ovx_pktmbuf_clone(struct ovx_mbuf *md, struct ovx_mempool *mp)
{
	struct ovx_mbuf *mc = ovx_pktmbuf_alloc(mp);
	if (unlikely(mc == nullptr))
		return nullptr;

	const uint32_t pkt_len = md->pkt_len;
	struct ovx_mbuf *mi = mc;
	struct ovx_mbuf **prev = &mc;
	uint16_t nseg = 0;
	do {
		nseg++;
		ovx_pktmbuf_attach(mi, md);
		*prev = mi;
		prev = &mi->next;
	} while ((md = md->next) != nullptr && (mi = ovx_pktmbuf_alloc(mp)) != nullptr);

	*prev = nullptr;
	mc->nb_segs = nseg;
	mc->pkt_len = pkt_len;
	if (unlikely(md != nullptr)) {
		/* An allocation failed part way: the segments made so far hold
		 * references that must be dropped. */
		ovx_pktmbuf_free(mc);
		return nullptr;
	}
	return mc;
}

/* ---- data room ---------------------------------------------------------- */

/* Grows the data at its front; the new start, or null when the headroom is
 * smaller than `len`. */
static inline char *ovx_pktmbuf_prepend(struct ovx_mbuf *m, uint16_t len)
{
	if (unlikely(len > m->data_off))
		return nullptr;
	m->data_off = (uint16_t)(m->data_off - len);
	m->data_len = (uint16_t)(m->data_len + len);
	m->pkt_len += len;
	return (char *)m->buf_addr + m->data_off;
}

/* Grows the data at the end of the last segment; the start of the new
 * bytes, or null when its tailroom is smaller than `len`. */
static inline char *ovx_pktmbuf_append(struct ovx_mbuf *m, uint16_t len)
{
	struct ovx_mbuf *last = ovx_pktmbuf_lastseg(m);
	if (unlikely(len > ovx_pktmbuf_tailroom(last)))
		return nullptr;
	char *tail = (char *)last->buf_addr + last->data_off + last->data_len;
	last->data_len = (uint16_t)(last->data_len + len);
	m->pkt_len += len;
	return tail;
}

/* Removes `len` bytes from the front of the first segment; the new start,
 * or null when that segment holds fewer. */
static inline char *ovx_pktmbuf_adj(struct ovx_mbuf *m, uint16_t len)
{
	if (unlikely(len > m->data_len))
		return nullptr;
	m->data_len = (uint16_t)(m->data_len - len);
	m->data_off = (uint16_t)(m->data_off + len);
	m->pkt_len -= len;
	return (char *)m->buf_addr + m->data_off;
}

/* Removes `len` bytes from the end of the last segment: 0, or -1 when that
 * segment holds fewer. */
static inline int ovx_pktmbuf_trim(struct ovx_mbuf *m, uint16_t len)
{
	struct ovx_mbuf *last = ovx_pktmbuf_lastseg(m);
	if (unlikely(len > last->data_len))
		return -1;
	last->data_len = (uint16_t)(last->data_len - len);
	m->pkt_len -= len;
	return 0;
}

/* Appends the chain `tail` to the chain `head`: 0, or -EOVERFLOW when the segment
 * count would not fit its 16 bits (nothing changed). */
static inline int ovx_pktmbuf_chain(struct ovx_mbuf *head, struct ovx_mbuf *tail)
{
	if (unlikely((uint32_t)head->nb_segs + tail->nb_segs > UINT16_MAX))
		return -EOVERFLOW;
	struct ovx_mbuf *last = ovx_pktmbuf_lastseg(head);
	last->next = tail;
	head->nb_segs = (uint16_t)(head->nb_segs + tail->nb_segs);
	head->pkt_len += tail->pkt_len;
	tail->pkt_len = tail->data_len;
	return 0;
}

static inline int ovx_pktmbuf_is_contiguous(const struct ovx_mbuf *m)
{
	return m->nb_segs == 1;
}

/* ---- VLAN tag ----------------------------------------------------------- */

/* Replaces *m by a private deep copy from the pool of its first segment:
 * 0, -ENOMEM when the pool runs out, -EINVAL when the copy cannot hold the
 * Ethernet header in its first segment (*m unchanged on failure). */
int __ovx_pktmbuf_unshare(struct ovx_mbuf **m);

/*
 * Inserts an 802.1Q tag carrying m->vlan_tci behind the Ethernet addresses.
 * A buffer whose data others can see (shared, or indirect) is first
 * replaced by a private copy, so their frame bytes stay as they were.
 * 0; -EINVAL when the first segment is shorter than an Ethernet header; -ENOMEM
 * when the copy cannot be made; -ENOSPC without 4 bytes of headroom (unchanged).
 */
static inline int ovx_vlan_insert(struct ovx_mbuf **m)
{
	if (unlikely((*m)->data_len < 14))
		return -EINVAL;
	if (ovx_mbuf_refcnt_read(*m) > 1 || ovx_mbuf_is_indirect(*m)) {
		int ret = __ovx_pktmbuf_unshare(m);
		if (ret < 0)
			return ret;
	}
	struct ovx_mbuf *mb = *m;
	const uint8_t *old = ovx_pktmbuf_mtod(mb, const uint8_t *);
	uint8_t *nh = (uint8_t *)ovx_pktmbuf_prepend(mb, 4);
	if (nh == nullptr)
		return -ENOSPC;
	memmove(nh, old, 12);
	nh[12] = 0x81;
	nh[13] = 0x00;
	nh[14] = (uint8_t)(mb->vlan_tci >> 8);
	nh[15] = (uint8_t)(mb->vlan_tci & 0xFF);
	mb->ol_flags &= ~PKT_RX_VLAN_STRIPPED;
	return 0;
}

/*
 * Takes an 802.1Q tag out of the frame into m->vlan_tci: the two addresses
 * move forward over the tag and PKT_RX_VLAN | PKT_RX_VLAN_STRIPPED are set.
 * 0; -EINVAL (frame unchanged) when the frame carries no 0x8100 tag in its
 * first segment.
 */
static inline int ovx_vlan_strip(struct ovx_mbuf *m)
{
	if (unlikely(m->data_len < 18))
		return -EINVAL;
	uint8_t *f = ovx_pktmbuf_mtod(m, uint8_t *);
	if (f[12] != 0x81 || f[13] != 0x00)
		return -EINVAL;
	m->ol_flags |= PKT_RX_VLAN | PKT_RX_VLAN_STRIPPED;
	m->vlan_tci = (uint16_t)(f[14] << 8 | f[15]);
	memmove(f + 4, f, 12);
	ovx_pktmbuf_adj(m, 4);
	return 0;
}

/*
 * The 16-bit one's-complement sum (folded, not inverted) of len bytes from
 * offset off of the packet, read as 16-bit words in memory order as if the
 * range were contiguous, across segments. 0 with the sum in *cksum; -EINVAL
 * when the range runs beyond the packet.
 */
static inline int ovx_raw_cksum_mbuf(const struct ovx_mbuf *m, uint32_t off, uint32_t len,
				     uint16_t *cksum)
{
	if ((uint64_t)off + len > m->pkt_len)
		return -EINVAL;
	uint64_t sum = 0;
	uint8_t pair[2];
	unsigned have = 0;
	for (const struct ovx_mbuf *seg = m; seg != NULL && len > 0; seg = seg->next) {
		if (off >= seg->data_len) {
			off -= seg->data_len;
			continue;
		}
		const uint8_t *p = ovx_pktmbuf_mtod_offset(seg, const uint8_t *, off);
		uint32_t n = seg->data_len - off;
		if (n > len)
			n = len;
		len -= n;
		off = 0;
		for (uint32_t i = 0; i < n; i++) {
			pair[have++] = p[i];
			if (have == 2) {
				uint16_t w;
				memcpy(&w, pair, 2);
				sum += w;
				have = 0;
			}
		}
	}
	if (len != 0)
		return -EINVAL;
	if (have == 1) {
		pair[1] = 0;
		uint16_t w;
		memcpy(&w, pair, 2);
		sum += w;
	}
	while (sum >> 16)
		sum = (sum & 0xFFFF) + (sum >> 16);
	*cksum = (uint16_t)sum;
	return 0;
}

#ifdef __cplusplus
}
#endif

#endif /* OVX_MBUF_H */
