/* Packet pools, buffer initialisation, the pool handler choice, and the
 * slow paths of the inline buffer operations. */
#include <errno.h>
#include <string.h>

#include <algorithm>

#include <ovx_debug.h>
#include <ovx_eal.h>
#include <ovx_errno.h>
#include <ovx_hexdump.h>
#include <ovx_log.h>

#include "ovx_mbuf.h"

namespace {

// Pool creation picks a handler name, records the buffer sizes in the pool's private area,
// populates the pool and then runs the buffer initialiser over every object, which reads those
// sizes back. The handler choice rests on one process-wide name that can be registered once and is
// accessed atomically. The remaining functions work on segment chains: a bounded read across
// segments, a deep copy built on that read, and two debugging walks limited by nb_segs.
constexpr const char default_ops[] = "ring_mp_mc";

/* Set once during bus probe, read when packet pools are created. */
const char *platform_ops_name;

} // namespace

extern "C" {

/* ---- pool handler choice ---------------------------------------------- */

int ovx_mbuf_set_platform_mempool_ops(const char *ops_name)
{
	const char *expected = nullptr;
	// The swap succeeds only while no name is set, so the first registration wins and a repeat
	// fails even with the same name. On failure the swap loads the registered name into expected,
	// which the log then prints. Only the pointer is stored, so the string must outlive its use
	// here.
	if (!__atomic_compare_exchange_n(&platform_ops_name, &expected, ops_name, false,
					 __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
		OVX_LOG(ERR, MBUF, "%s is already registered as platform pktmbuf pool ops\n",
			expected);
		return -EACCES;
	}
	return 0;
}

const char *ovx_mbuf_platform_mempool_ops(void)
{
	return __atomic_load_n(&platform_ops_name, __ATOMIC_ACQUIRE);
}

// A configured name other than "ring_mp_mc" wins outright. If the configuration is absent or names
// "ring_mp_mc" itself, a registered platform name takes precedence over it.
const char *ovx_mbuf_best_mempool_ops(void)
{
	const char *configured = ovx_eal_mbuf_default_mempool_ops();
	if (configured == nullptr)
		configured = default_ops;
	if (strcmp(configured, default_ops) != 0)
		return configured;
	const char *platform = ovx_mbuf_platform_mempool_ops();
	return platform != nullptr ? platform : configured;
}

/* ---- packet pools ------------------------------------------------------ */

void ovx_pktmbuf_pool_init(struct ovx_mempool *mp, void *opaque_arg)
{
	auto *priv = static_cast<ovx_pktmbuf_pool_private *>(ovx_mempool_get_priv(mp));
	if (opaque_arg != nullptr) {
		*priv = *static_cast<const ovx_pktmbuf_pool_private *>(opaque_arg);
		return;
	}
	// Without a record the data room is derived from the object size with no private area: an
	// elt_size of 2304 gives 2304 - 128 = 2176 bytes, and 128 or less gives 0.
	priv->mbuf_priv_size = 0;
	priv->mbuf_data_room_size =
		mp->elt_size > OVX_MBUF_HDR_SIZE ? (uint16_t)(mp->elt_size - OVX_MBUF_HDR_SIZE) : 0;
}

// Runs once per object and takes both sizes from the pool's private area, so ovx_pktmbuf_pool_init
// must have filled that in first.
void ovx_pktmbuf_init(struct ovx_mempool *mp, void *, void *obj, unsigned)
{
	const uint16_t priv_size = ovx_pktmbuf_priv_size(mp);
	const uint16_t buf_len = ovx_pktmbuf_data_room_size(mp);
	const uint32_t mbuf_size = OVX_MBUF_HDR_SIZE + priv_size;
	auto *m = static_cast<ovx_mbuf *>(obj);

	/* The header and the private area; the data buffer is left alone. */
	memset(m, 0, mbuf_size);
	m->priv_size = priv_size;
	m->buf_addr = (char *)m + mbuf_size;
	m->buf_iova = ovx_mbuf_data_iova_of(m, mbuf_size);
	m->buf_len = buf_len;
	ovx_pktmbuf_reset_headroom(m);
	m->pool = mp;
	m->nb_segs = 1;
	m->port = OVX_MBUF_NO_PORT;
	ovx_mbuf_refcnt_set(m, 1);
	m->next = nullptr;
}

void ovx_ctrlmbuf_init(struct ovx_mempool *mp, void *opaque_arg, void *obj, unsigned i)
{
	ovx_pktmbuf_init(mp, opaque_arg, obj, i);
	// Set after the packet initialiser, whose memset would otherwise clear the flag.
	static_cast<ovx_mbuf *>(obj)->ol_flags |= OVX_MBUF_CTRL;
}

struct ovx_mempool *ovx_pktmbuf_pool_create(const char *name, unsigned n, unsigned cache_size,
					    uint16_t priv_size, uint16_t data_room_size,
					    int socket_id)
{
	// The data buffer starts at 128 + priv_size, so a multiple of 8 keeps it 8-byte aligned: 16
	// puts it at offset 144, while 12 is refused.
	if (priv_size % 8 != 0) {
		OVX_LOG(ERR, MBUF, "mbuf priv_size=%u is not aligned\n", priv_size);
		ovx_errno = EINVAL;
		return nullptr;
	}
	const unsigned elt_size = OVX_MBUF_HDR_SIZE + priv_size + data_room_size;
	ovx_pktmbuf_pool_private priv = {data_room_size, priv_size};

	struct ovx_mempool *mp = ovx_mempool_create_empty(name, n, elt_size, cache_size,
							  sizeof(priv), socket_id, 0);
	if (mp == nullptr)
		return nullptr;

	// The handler is set while the pool is still empty, before populating adds objects to it.
	int ret = ovx_mempool_set_ops_byname(mp, ovx_mbuf_best_mempool_ops(), nullptr);
	if (ret != 0) {
		OVX_LOG(ERR, MBUF, "error setting mempool handler\n");
		ovx_mempool_free(mp);
		// Assigned after the free, so nothing the free does can replace the reported error.
		ovx_errno = -ret;
		return nullptr;
	}
	ovx_pktmbuf_pool_init(mp, &priv);

	ret = ovx_mempool_populate_default(mp);
	if (ret < 0) {
		ovx_mempool_free(mp);
		ovx_errno = -ret;
		return nullptr;
	}
	ovx_mempool_obj_iter(mp, ovx_pktmbuf_init, nullptr);
	return mp;
}

/* ---- reading across segments ------------------------------------------- */

const void *__ovx_pktmbuf_read(const struct ovx_mbuf *m, uint32_t off, uint32_t len, void *buf)
{
	/* pkt_len is only what the first segment claims: the walk below also
	 * stops at the end of the actual chain. */
	if (off > m->pkt_len || len > m->pkt_len - off)
		return nullptr;

	const ovx_mbuf *seg = m;
	// Skips whole segments, empty ones included. An offset exactly at a segment's end moves on
	// only when bytes are wanted, so a zero-length read at the end of the packet still yields a
	// pointer instead of null.
	while (off > seg->data_len || (off == seg->data_len && len != 0)) {
		off -= seg->data_len;
		seg = seg->next;
		if (seg == nullptr)
			return nullptr;
	}
	// With segments of 100 and 50 bytes, offset 120 becomes 20 in the second, and a 30-byte read
	// returns a direct pointer without touching buf.
	if (len <= (uint32_t)seg->data_len - off)
		return ovx_pktmbuf_mtod_offset(seg, const char *, off);

	// The range straddles segments: for the same chain, offset 90 and length 20 copy 10 bytes from
	// each. buf must hold len bytes, and may be partly filled when a short chain makes the result
	// null.
	char *dst = static_cast<char *>(buf);
	while (len != 0) {
		if (seg == nullptr)
			return nullptr;
		const uint32_t n = std::min<uint32_t>(len, seg->data_len - off);
		memcpy(dst, ovx_pktmbuf_mtod_offset(seg, const char *, off), n);
		dst += n;
		len -= n;
		// Only the first segment is entered part-way; later ones are read from their start.
		off = 0;
		seg = seg->next;
	}
	return buf;
}

/* ---- private copies ----------------------------------------------------- */

int __ovx_pktmbuf_unshare(struct ovx_mbuf **pm)
{
	ovx_mbuf *m = *pm;
	ovx_mempool *mp = m->pool;
	ovx_mbuf *head = ovx_pktmbuf_alloc(mp);
	if (head == nullptr)
		return -ENOMEM;

	head->port = m->port;
	// The copy has its own data buffer, so it must not carry the mark of a buffer that points at
	// another's data.
	head->ol_flags = m->ol_flags & ~OVX_MBUF_INDIRECT;
	head->packet_type = m->packet_type;
	head->vlan_tci = m->vlan_tci;
	head->vlan_tci_outer = m->vlan_tci_outer;
	head->hash = m->hash;
	head->timestamp = m->timestamp;
	head->udata64 = m->udata64;
	head->tx_offload = m->tx_offload;
	head->timesync = m->timesync;
	head->seqn = m->seqn;

	ovx_mbuf *seg = head;
	uint32_t off = 0;
	int ret = 0;
	// Fills each new segment to its tailroom before chaining another, so the copy need not keep
	// the source's segment boundaries. With 2048 bytes of room per segment, a 3000-byte packet is
	// copied as 2048 and then 952.
	while (off < m->pkt_len) {
		uint16_t room = ovx_pktmbuf_tailroom(seg);
		if (room == 0) {
			// A fresh segment without room would make the loop chain buffers endlessly, and one
			// more segment at UINT16_MAX would wrap nb_segs to 0.
			if (seg->data_len == 0 || head->nb_segs == UINT16_MAX) {
				ret = -EINVAL; /* the pool's buffers hold no data */
				break;
			}
			ovx_mbuf *more = ovx_pktmbuf_alloc(mp);
			if (more == nullptr) {
				ret = -ENOMEM;
				break;
			}
			seg->next = more;
			seg = more;
			head->nb_segs++;
			continue;
		}
		const uint32_t n = std::min<uint32_t>(room, m->pkt_len - off);
		char *dst = ovx_pktmbuf_mtod_offset(seg, char *, seg->data_len);
		// Passing dst as the scratch buffer lets a straddling read land directly in place. A read
		// inside one source segment returns a pointer to the source instead, and only that case
		// needs the memcpy below.
		const void *src = ovx_pktmbuf_read(m, off, n, dst);
		if (src == nullptr) {
			ret = -EINVAL; /* the chain is shorter than its pkt_len */
			break;
		}
		if (src != dst)
			memcpy(dst, src, n);
		seg->data_len = (uint16_t)(seg->data_len + n);
		head->pkt_len += n;
		off += n;
	}
	// A copy with fewer than 14 bytes in its first segment is refused, which includes an empty
	// packet.
	if (ret == 0 && head->data_len < 14)
		ret = -EINVAL;
	if (ret != 0) {
		ovx_pktmbuf_free(head);
		return ret;
	}
	// The original is released only once the copy is complete, so on any error *pm still refers to
	// it and the caller keeps it.
	ovx_pktmbuf_free(m);
	*pm = head;
	return 0;
}

/* ---- debugging ---------------------------------------------------------- */

void ovx_mbuf_sanity_check(const struct ovx_mbuf *m, int is_header)
{
	if (m == nullptr)
		ovx_panic("mbuf is NULL\n");
	if (m->pool == nullptr)
		ovx_panic("bad mbuf pool\n");
	if (m->buf_iova == 0)
		ovx_panic("bad IO addr\n");
	if (m->buf_addr == nullptr)
		ovx_panic("bad virt addr\n");
	const uint16_t cnt = ovx_mbuf_refcnt_read(m);
	if (cnt == 0 || cnt == UINT16_MAX)
		ovx_panic("bad ref cnt\n");
	if (!is_header)
		return;
	// The count bounds the walk, so it ends even if the chain loops; a chain that runs out before
	// nb_segs reaches zero panics.
	unsigned nb_segs = m->nb_segs;
	for (const ovx_mbuf *s = m; s != nullptr && nb_segs != 0; s = s->next)
		nb_segs--;
	if (nb_segs != 0)
		ovx_panic("bad nb_segs\n");
}

void ovx_pktmbuf_dump(FILE *f, const struct ovx_mbuf *m, unsigned dump_len)
{
	fprintf(f, "dump mbuf at %p, iova=%lx, buf_len=%u\n", (const void *)m,
		(unsigned long)m->buf_iova, m->buf_len);
	fprintf(f, "  pkt_len=%u, ol_flags=%lx, nb_segs=%u, in_port=%u\n", m->pkt_len,
		(unsigned long)m->ol_flags, m->nb_segs, m->port);
	unsigned nb_segs = m->nb_segs;
	for (const ovx_mbuf *s = m; s != nullptr && nb_segs != 0; s = s->next, nb_segs--) {
		const void *data = ovx_pktmbuf_mtod(s, const void *);
		fprintf(f, "  segment at %p, data=%p, data_len=%u\n", (const void *)s, data,
			s->data_len);
		// dump_len is a budget for the whole chain: 100 over two 64-byte segments dumps 64 bytes
		// and then 36. Once it is spent, later segments still get their summary line.
		const unsigned len = std::min<unsigned>(dump_len, s->data_len);
		ovx_hexdump(f, nullptr, data, len);
		dump_len -= len;
	}
}

} // extern "C"
