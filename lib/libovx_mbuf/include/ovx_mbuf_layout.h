/*
 * The packet buffer header: two 64-byte cache lines in front of an optional
 * private area and the data buffer, all inside one pool object.
 *
 *   object ─► +-------------------------------+  0
 *             | line 0: everything a receive  |
 *             | needs (address, lengths,      |
 *             | flags, type, hash, tags)      |
 *             +-------------------------------+  64
 *             | line 1: transmit and free     |
 *             | (pool, next, tx_offload)      |
 *             +-------------------------------+  128
 *             | private area (priv_size)      |
 *   buf_addr ►+-------------------------------+  128 + priv_size
 *             | headroom (data_off)           |
 *             | packet data (data_len)        |
 *             | tailroom                      |
 *             +-------------------------------+  + buf_len
 *
 * Offsets are part of the interface: vector receive paths store the 8 bytes
 * at offset 16 (data_off, refcnt, nb_segs, port) in one write and the 16
 * bytes at offset 32 (packet_type .. hash) through a shuffle; the kernel NIC
 * interface reads this header directly. Every offset is pinned below.
 *
 * Ownership: a buffer belongs to one thread at a time, which reads and
 * writes every field plainly. The one exception is refcnt, which holders of
 * shared buffers update atomically (see ovx_mbuf_refcnt_update).
 *
 * This header needs nothing from the pool layer, so software models and
 * parsers can build buffers on ordinary memory.
 */
#ifndef OVX_MBUF_LAYOUT_H
#define OVX_MBUF_LAYOUT_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "ovx_mbuf_flags.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ovx_mempool;

/* Bytes of the header in front of the private area. */
#define OVX_MBUF_HDR_SIZE          128u
/* Headroom a reset buffer keeps in front of the data. */
#define OVX_PKTMBUF_HEADROOM       128u
/* Default data room: the headroom plus 2048 bytes of packet. */
#define OVX_MBUF_DEFAULT_DATAROOM  2048u
#define OVX_MBUF_DEFAULT_BUF_SIZE  (OVX_MBUF_DEFAULT_DATAROOM + OVX_PKTMBUF_HEADROOM)
/* Input port of a buffer that came from no port. */
#define OVX_MBUF_NO_PORT           0xFFFFu

/* tx_offload: header lengths for transmit offloads, from the lowest bit.
 * The bit positions are fixed, so they are written through the accessors
 * below rather than C bit-fields (whose order the compiler chooses). */
#define OVX_MBUF_L2_LEN_SHIFT        0
#define OVX_MBUF_L2_LEN_BITS         7
#define OVX_MBUF_L3_LEN_SHIFT        7
#define OVX_MBUF_L3_LEN_BITS         9
#define OVX_MBUF_L4_LEN_SHIFT        16
#define OVX_MBUF_L4_LEN_BITS         8
#define OVX_MBUF_TSO_SEGSZ_SHIFT     24
#define OVX_MBUF_TSO_SEGSZ_BITS      16
#define OVX_MBUF_OUTER_L3_LEN_SHIFT  40
#define OVX_MBUF_OUTER_L3_LEN_BITS   9
#define OVX_MBUF_OUTER_L2_LEN_SHIFT  49
#define OVX_MBUF_OUTER_L2_LEN_BITS   7

struct __attribute__((aligned(64))) ovx_mbuf {
	/* ---- cache line 0: receive ---- */
	void *buf_addr;            /*  0 start of the data buffer */
	uint64_t buf_iova;         /*  8 IO address of the data buffer, -1 unknown */
	uint16_t data_off;         /* 16 packet data start, from buf_addr */
	uint16_t refcnt;           /* 18 references; atomic when shared */
	uint16_t nb_segs;          /* 20 segments in the chain (first segment) */
	uint16_t port;             /* 22 input port, OVX_MBUF_NO_PORT for none */
	uint64_t ol_flags;         /* 24 offload flags (ovx_mbuf_flags.h) */
	uint32_t packet_type;      /* 32 OVX_PTYPE_* fields */
	uint32_t pkt_len;          /* 36 bytes over all segments (first segment) */
	uint16_t data_len;         /* 40 bytes in this segment */
	uint16_t vlan_tci;         /* 42 VLAN tag, host order */
	union {                    /* 44 */
		uint32_t rss;          /* RSS hash */
		struct {
			union {
				struct {
					uint16_t hash;
					uint16_t id;
				};
				uint32_t lo;
			};
			uint32_t hi;
		} fdir;                /* flow-director hash and id, or two words */
		struct {
			uint32_t lo;
			uint32_t hi;
		} sched;               /* scheduler words */
		uint32_t usr;
	} hash;
	uint16_t vlan_tci_outer;   /* 52 outer VLAN tag of a double-tagged frame */
	uint16_t buf_len;          /* 54 length of the data buffer */
	uint64_t timestamp;        /* 56 receive time (PKT_RX_TIMESTAMP) */

	/* ---- cache line 1: transmit and free ---- */
	uint64_t udata64;          /* 64 application data */
	struct ovx_mempool *pool;  /* 72 pool the buffer belongs to */
	struct ovx_mbuf *next;     /* 80 next segment, null in the last */
	uint64_t tx_offload;       /* 88 header lengths, OVX_MBUF_*_SHIFT */
	uint16_t priv_size;        /* 96 private area between header and data */
	uint16_t timesync;         /* 98 time-sync register index */
	uint32_t seqn;             /* 100 sequence number */
};

/* The packet pool's private area (ovx_mempool_get_priv). */
struct ovx_pktmbuf_pool_private {
	uint16_t mbuf_data_room_size; /* data buffer length, headroom included */
	uint16_t mbuf_priv_size;      /* private area of each buffer */
};

#ifdef __cplusplus
#define OVX_MBUF_STATIC_ASSERT static_assert
#define OVX_MBUF_ALIGNOF alignof
#else
#define OVX_MBUF_STATIC_ASSERT _Static_assert
#define OVX_MBUF_ALIGNOF _Alignof
#endif

OVX_MBUF_STATIC_ASSERT(sizeof(struct ovx_mbuf) == 128, "ovx_mbuf is two cache lines");
OVX_MBUF_STATIC_ASSERT(OVX_MBUF_ALIGNOF(struct ovx_mbuf) == 64, "ovx_mbuf is cache-line aligned");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, buf_addr) == 0, "buf_addr");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, buf_iova) == 8, "buf_iova");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, data_off) == 16, "data_off (rearm word)");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, refcnt) == 18, "refcnt");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, nb_segs) == 20, "nb_segs");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, port) == 22, "port");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, ol_flags) == 24, "ol_flags");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, packet_type) == 32, "packet_type (rx block)");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, pkt_len) == 36, "pkt_len");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, data_len) == 40, "data_len");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, vlan_tci) == 42, "vlan_tci");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, hash) == 44, "hash");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, hash.fdir.hash) == 44, "fdir hash");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, hash.fdir.id) == 46, "fdir id");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, hash.fdir.hi) == 48, "fdir hi");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, hash.sched.hi) == 48, "sched hi");
OVX_MBUF_STATIC_ASSERT(sizeof(((struct ovx_mbuf *)0)->hash) == 8, "hash is 8 bytes");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, vlan_tci_outer) == 52, "vlan_tci_outer");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, buf_len) == 54, "buf_len");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, timestamp) == 56, "timestamp");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, udata64) == 64, "udata64 (line 1)");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, pool) == 72, "pool");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, next) == 80, "next");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, tx_offload) == 88, "tx_offload");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, priv_size) == 96, "priv_size");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, timesync) == 98, "timesync");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_mbuf, seqn) == 100, "seqn");
OVX_MBUF_STATIC_ASSERT(sizeof(struct ovx_pktmbuf_pool_private) == 4, "pool private record");
OVX_MBUF_STATIC_ASSERT(offsetof(struct ovx_pktmbuf_pool_private, mbuf_priv_size) == 2,
		       "pool private record");

/* ---- tx_offload accessors ------------------------------------------- */

static inline uint64_t ovx_mbuf_tx_field_get(uint64_t word, unsigned shift, unsigned bits)
{
	return (word >> shift) & ((1ULL << bits) - 1);
}

static inline uint64_t ovx_mbuf_tx_field_put(uint64_t word, unsigned shift, unsigned bits,
					     uint64_t value)
{
	const uint64_t mask = ((1ULL << bits) - 1) << shift;
	return (word & ~mask) | ((value << shift) & mask);
}

#define OVX_MBUF_TX_ACCESSORS(field, SHIFT, BITS)                                          \
	static inline uint64_t ovx_mbuf_##field(const struct ovx_mbuf *m)                  \
	{                                                                                  \
		return ovx_mbuf_tx_field_get(m->tx_offload, SHIFT, BITS);                  \
	}                                                                                  \
	static inline void ovx_mbuf_set_##field(struct ovx_mbuf *m, uint64_t v)            \
	{                                                                                  \
		m->tx_offload = ovx_mbuf_tx_field_put(m->tx_offload, SHIFT, BITS, v);      \
	}

OVX_MBUF_TX_ACCESSORS(l2_len, OVX_MBUF_L2_LEN_SHIFT, OVX_MBUF_L2_LEN_BITS)
OVX_MBUF_TX_ACCESSORS(l3_len, OVX_MBUF_L3_LEN_SHIFT, OVX_MBUF_L3_LEN_BITS)
OVX_MBUF_TX_ACCESSORS(l4_len, OVX_MBUF_L4_LEN_SHIFT, OVX_MBUF_L4_LEN_BITS)
OVX_MBUF_TX_ACCESSORS(tso_segsz, OVX_MBUF_TSO_SEGSZ_SHIFT, OVX_MBUF_TSO_SEGSZ_BITS)
OVX_MBUF_TX_ACCESSORS(outer_l3_len, OVX_MBUF_OUTER_L3_LEN_SHIFT, OVX_MBUF_OUTER_L3_LEN_BITS)
OVX_MBUF_TX_ACCESSORS(outer_l2_len, OVX_MBUF_OUTER_L2_LEN_SHIFT, OVX_MBUF_OUTER_L2_LEN_BITS)

#undef OVX_MBUF_TX_ACCESSORS

/* The whole tx_offload word at once, as drivers build it in fast paths. */
static inline uint64_t ovx_mbuf_tx_offload(uint64_t l2, uint64_t l3, uint64_t l4, uint64_t tso,
					   uint64_t outer_l3, uint64_t outer_l2)
{
	uint64_t w = 0;
	w = ovx_mbuf_tx_field_put(w, OVX_MBUF_L2_LEN_SHIFT, OVX_MBUF_L2_LEN_BITS, l2);
	w = ovx_mbuf_tx_field_put(w, OVX_MBUF_L3_LEN_SHIFT, OVX_MBUF_L3_LEN_BITS, l3);
	w = ovx_mbuf_tx_field_put(w, OVX_MBUF_L4_LEN_SHIFT, OVX_MBUF_L4_LEN_BITS, l4);
	w = ovx_mbuf_tx_field_put(w, OVX_MBUF_TSO_SEGSZ_SHIFT, OVX_MBUF_TSO_SEGSZ_BITS, tso);
	w = ovx_mbuf_tx_field_put(w, OVX_MBUF_OUTER_L3_LEN_SHIFT, OVX_MBUF_OUTER_L3_LEN_BITS,
				  outer_l3);
	w = ovx_mbuf_tx_field_put(w, OVX_MBUF_OUTER_L2_LEN_SHIFT, OVX_MBUF_OUTER_L2_LEN_BITS,
				  outer_l2);
	return w;
}

/* ---- data access ----------------------------------------------------- */

#define ovx_pktmbuf_mtod_offset(m, t, o) ((t)((char *)(m)->buf_addr + (m)->data_off + (o)))
#define ovx_pktmbuf_mtod(m, t) ovx_pktmbuf_mtod_offset(m, t, 0)

static inline int ovx_mbuf_is_indirect(const struct ovx_mbuf *m)
{
	return (m->ol_flags & OVX_MBUF_INDIRECT) != 0;
}

/* The slow path of ovx_pktmbuf_read: walks the chain and copies when the
 * range straddles segments. */
const void *__ovx_pktmbuf_read(const struct ovx_mbuf *m, uint32_t off, uint32_t len, void *buf);

/*
 * `len` bytes at `off` of the packet: a pointer into the segment that holds
 * them all, else `buf` filled from consecutive segments; null when the range
 * is not inside the packet. Offsets come from parsed headers, so the bounds
 * are checked without forming off + len (which could wrap).
 */
static inline const void *ovx_pktmbuf_read(const struct ovx_mbuf *m, uint32_t off, uint32_t len,
					   void *buf)
{
	if (__builtin_expect(off <= m->data_len && len <= m->data_len - off, 1))
		return ovx_pktmbuf_mtod_offset(m, const char *, off);
	return __ovx_pktmbuf_read(m, off, len, buf);
}

#ifdef __cplusplus
}
#endif

#endif /* OVX_MBUF_LAYOUT_H */
