/*
 * Frames as the queue manager carries them, and their conversion to and
 * from packet buffers.
 *
 *   qbman_fd (32 bytes)                       received buffer of a frame
 *   +------+-----+-------------+               +--------------------+ 0
 *   | addr | len | bpid_offset |               | annotation (8 x u64)|
 *   +------+-----+-------------+               +--------------------+ 64
 *   | frc  | ctrl|     flc     |               | head room          |
 *   +------+-----+-------------+               +--------------------+ 128
 *   bpid_offset: 0-13 pool id, 14 do not       | frame data ...     |
 *   release, 16-27 offset, 28-29 format
 *
 * Everything the hardware wrote is checked before it is used as an index
 * or a length: the pool id against the pool table, the data and the
 * scatter-gather table against their buffers, the TCI offset against the
 * data. A frame that fails is dropped (its buffers freed where their pool
 * is known) and counted in zeda2_fd_counters.
 */
#ifndef ZEDA2_FD_H
#define ZEDA2_FD_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "ovx_common.h"
#include "ovx_mbuf.h"
#include "ovx_per_lcore.h"
#include "ovx_zeda2_dpio.h"
#include "ovx_zeda2_mempool.h"
#include "qbman_portal.h"

/* ---- frame descriptor fields --------------------------------------------- */

#define ZEDA2_FD_BPID_MASK 0x3FFFu
#define ZEDA2_FD_IVP 0x4000u /* the hardware must not release the buffer */
#define ZEDA2_FD_OFFSET_SHIFT 16
#define ZEDA2_FD_OFFSET_MASK 0xFFFu
#define ZEDA2_FD_FORMAT_SHIFT 28
#define ZEDA2_FD_FORMAT_MASK 0x3u
#define ZEDA2_FD_SINGLE 0u
#define ZEDA2_FD_LIST 1u
#define ZEDA2_FD_SG 2u
#define ZEDA2_FD_CTRL_SG 0x00010000u /* frame control of a sent scatter-gather frame */

/* Pool ids the table holds. */
#define ZEDA2_BPID_TABLE 256u

static inline uint32_t zeda2_fd_bpid(const struct qbman_fd *fd)
{
	return fd->bpid_offset & ZEDA2_FD_BPID_MASK;
}
static inline uint32_t zeda2_fd_offset(const struct qbman_fd *fd)
{
	return (fd->bpid_offset >> ZEDA2_FD_OFFSET_SHIFT) & ZEDA2_FD_OFFSET_MASK;
}
static inline uint32_t zeda2_fd_format(const struct qbman_fd *fd)
{
	return (fd->bpid_offset >> ZEDA2_FD_FORMAT_SHIFT) & ZEDA2_FD_FORMAT_MASK;
}

/* A scatter-gather entry, 16 bytes; a table of them lies at the frame's
 * address plus offset. */
struct qbman_sge {
	uint64_t addr; /* the segment buffer's start, not its data */
	uint32_t length;
	uint32_t fin_bpid_offset; /* 0-13 pool id, 14 do not release, 16-27 offset, 31 final */
};
#define ZEDA2_SG_FINAL 0x80000000u
#define ZEDA2_SG_RX_BPID_MASK 0xFFu /* the pool id bits the receive side uses */

/* A frame-list entry, 32 bytes: the compound frames of the security-engine
 * and queue-DMA drivers. */
struct qbman_fle {
	uint32_t addr_lo;
	uint32_t addr_hi;
	uint32_t length;
	uint32_t fin_bpid_offset; /* 0-13 pool id, 14, 16-27 offset, 28-29 format, 31 final */
	uint32_t frc;
	uint32_t reserved[3];
};
static_assert(sizeof(struct qbman_fd) == 32, "frame descriptor");
static_assert(sizeof(struct qbman_sge) == 16, "scatter-gather entry");
static_assert(sizeof(struct qbman_fle) == 32, "frame-list entry");

/* ---- the annotation in front of a received frame ---------------------- */

/* The hardware numbers the eight words from 1: word 2 is bytes 8-15, word
 * 8 bytes 56-63. These are their indexes into the annotation. */
#define ZEDA2_ANNOT_TIMESTAMP 1 /* word 2 */
#define ZEDA2_ANNOT_L2 2        /* word 3 */
#define ZEDA2_ANNOT_L3L4 3      /* word 4 */
#define ZEDA2_ANNOT_TCI 4       /* word 5, bits 16-23 (byte 34) */
#define ZEDA2_ANNOT_CSUM 7      /* word 8 */
#define ZEDA2_ANNOT_WORDS 8

#define ZEDA2_L2_ARP (1ull << 1)
#define ZEDA2_L2_VLAN_N (1ull << 9)
#define ZEDA2_L2_VLAN_1 (1ull << 10)
#define ZEDA2_L2_ETH_MAC (1ull << 21)
#define ZEDA2_L2_DETAIL_MASK 0x7FFFFC3FFFFull

#define ZEDA2_L3_IPV4_1 (1ull << 57)
#define ZEDA2_L3_IPV4_N (1ull << 61)
#define ZEDA2_L3_IPV6_1 (1ull << 50)
#define ZEDA2_L3_IPV6_N (1ull << 53)
#define ZEDA2_L3_OPT_1 (1ull << 42)
#define ZEDA2_L3_OPT_N (1ull << 47)
#define ZEDA2_L3_FRAG_MASK 0x0000318000000000ull
#define ZEDA2_L4_UDP (1ull << 25)
#define ZEDA2_L4_TCP (1ull << 23)
#define ZEDA2_L4_SCTP (1ull << 14)
#define ZEDA2_L4_ICMP (1ull << 38)

#define ZEDA2_CSUM_L4_ERR (1ull << 0)
#define ZEDA2_CSUM_L3_ERR (1ull << 2)

/* Word 4 of the common frames, read as a whole. */
#define ZEDA2_W4_IPV4 0x3000400008000000ull
#define ZEDA2_W4_IPV4_UDP 0x3000000002000400ull
#define ZEDA2_W4_IPV4_TCP 0x3000000000A00400ull
#define ZEDA2_W4_IPV6 0x0030400008000000ull
#define ZEDA2_W4_IPV6_UDP 0x0030000002000400ull
#define ZEDA2_W4_IPV6_TCP 0x0030000000A00400ull

/* Receive flag of a frame with two or more VLAN tags. */
#define ZEDA2_PKT_RX_QINQ (1ull << 20)

/* ---- held dequeue entries --------------------------------------------- */

/* The held-entry set (struct zeda2_dqrr_held) is the bus's: ovx_zeda2_dpio.h. */

/* What the conversions refused, over the process. */
struct zeda2_fd_counters {
	uint64_t bad_bpid;   /* a pool id outside the table or not configured */
	uint64_t bad_length; /* data, or a table, outside its buffer; segment lengths not the frame's */
	uint64_t bad_sg;     /* a scatter-gather table without a final entry inside its buffer */
	uint64_t bad_tci;    /* a TCI offset outside the first segment's data */
};
void zeda2_fd_counters_get(struct zeda2_fd_counters *out);
void zeda2_fd_counters_reset(void);

/* ---- conversions -------------------------------------------------------- */

/* The first segment of the chain of a scatter-gather frame, its table's
 * buffer freed; null when refused (every buffer that can be freed, freed). */
struct ovx_mbuf *eth_sg_fd_to_mbuf(const struct qbman_fd *fd);


/* The frame of a single-segment packet whose data the hardware may take
 * as it is. */
static inline void zeda2_mbuf_to_contig_fd(const struct ovx_mbuf *m, struct qbman_fd *fd, uint16_t bpid)
{
	fd->addr = (uint64_t)(uintptr_t)m->buf_addr;
	fd->len = m->data_len;
	fd->bpid_offset = bpid | ((uint32_t)m->data_off << ZEDA2_FD_OFFSET_SHIFT);
	fd->frc = 0;
	fd->ctrl = 0;
	fd->flc = 0;
}

/* Packet to frame, for a packet of a zeda2 pool: single segment and
 * scatter-gather. *m may be replaced by the VLAN insertion. 0, -12 (no
 * table buffer), -22 (a segment of a pool that is not a zeda2 one, a table
 * larger than its buffer) or the VLAN insertion's error. */
int eth_mbuf_to_fd(struct ovx_mbuf **m, struct qbman_fd *fd, uint16_t bpid);
int eth_mbuf_to_sg_fd(struct ovx_mbuf **m, struct qbman_fd *fd, uint16_t bpid);
/* Copies a single-segment packet of another pool into a buffer of pool
 * `bpid`: 0 (the caller frees the packet), -1 (no buffer, or the data does
 * not fit it) or the VLAN insertion's error. */
int eth_copy_mbuf_to_fd(struct ovx_mbuf **m, struct qbman_fd *fd, uint16_t bpid);

/* The pool a packet's data belongs to: its own, or for an indirect packet
 * the one of the direct buffer it is attached to. */
static inline struct ovx_mempool *zeda2_packet_pool(const struct ovx_mbuf *m)
{
	return ovx_mbuf_is_indirect(m) ? ovx_mbuf_from_indirect(m)->pool : m->pool;
}

/* The entry of a pool id in pool table `table`, or null when it is out of
 * range or not configured. */
static inline const struct zeda2_bp_info *zeda2_bp_info_in(const struct zeda2_bp_info *table, uint32_t bpid)
{
	if (bpid >= ZEDA2_BPID_TABLE || table == nullptr)
		return nullptr;
	const struct zeda2_bp_info *e = &table[bpid];
	return e->bp_list != nullptr ? e : nullptr;
}

/* The same in the process's pool table. */
static inline const struct zeda2_bp_info *zeda2_bp_info_of(uint32_t bpid)
{
	return zeda2_bp_info_in(ovx_zeda2_bpid_info, bpid);
}

/* ---- receive conversion, inline on the fast path ------------------------- */

extern int32_t zeda2_enable_ts;

/* No pool id a frame can carry (they have 14 bits). */
#define ZEDA2_NO_BPID 0xFFFFFFFFu

/* What the receive conversion reads of the process's settings: read once
 * per burst, not once per frame. The frames of a burst mostly come from
 * one pool: the last pool id found configured is kept with its metadata
 * size, so the next frame of that pool goes without the table read. */
struct zeda2_rx_env {
	const struct zeda2_bp_info *table; /* the pool table */
	bool summary;                      /* QV2280: the parse summary in frc */
	bool timestamp;                    /* time stamps wanted on QV2280 */
	uint32_t last_bpid;                /* ZEDA2_NO_BPID: none yet */
	uint32_t last_meta;
};

static __ovx_always_inline struct zeda2_rx_env zeda2_rx_env_now(void)
{
	return {ovx_zeda2_bpid_info, zeda2_svr_family == ZEDA2_FAMILY_QV2280, zeda2_enable_ts == 1, ZEDA2_NO_BPID, 0};
}

/* The annotation's detailed reading (tags, ARP, L3 and L4 bits, checksum
 * errors): false when the TCI offset lies outside the first segment's data. */
bool zeda2_detailed_parse(struct ovx_mbuf *m, const uint64_t *annot);

/* A refused frame: counted, and its buffer (when known) freed. Null. */
#define ZEDA2_REFUSE_BPID 0
#define ZEDA2_REFUSE_LENGTH 1
#define ZEDA2_REFUSE_TCI 2
struct ovx_mbuf *zeda2_fd_refuse(struct ovx_mbuf *m, int why);

/* Packet type of a QV2280 parse summary, 0 for one that needs the
 * detailed parse. */
constexpr uint32_t zeda2_summary_ptype_of(uint32_t s)
{
	switch (s) {
	case 0x00: return OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV4;
	case 0x01: return OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV4_EXT;
	case 0x03: return OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV4 | OVX_PTYPE_L4_ICMP;
	case 0x0E: return OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV4 | OVX_PTYPE_L4_TCP;
	case 0x0F: return OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV4 | OVX_PTYPE_L4_SCTP;
	case 0x10: return OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV4 | OVX_PTYPE_L4_UDP;
	case 0x20: return OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV6;
	case 0x21: return OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV6_EXT;
	case 0x23: return OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV6 | OVX_PTYPE_L4_ICMP;
	case 0x2E: return OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV6 | OVX_PTYPE_L4_TCP;
	case 0x2F: return OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV6 | OVX_PTYPE_L4_SCTP;
	case 0x30: return OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV6 | OVX_PTYPE_L4_UDP;
	case 0x60: return OVX_PTYPE_L2_ETHER;
	default: return 0;
	}
}

/* The same as a table up to the highest summary it knows (a load in place
 * of a jump through the switch's table, once per frame). */
#define ZEDA2_SUMMARY_MAX 0x60u
struct zeda2_summary_table {
	uint32_t ptype[ZEDA2_SUMMARY_MAX + 1];
	constexpr zeda2_summary_table() : ptype()
	{
		for (uint32_t i = 0; i <= ZEDA2_SUMMARY_MAX; i++)
			ptype[i] = zeda2_summary_ptype_of(i);
	}
};
inline constexpr zeda2_summary_table zeda2_summary_ptypes{};

static inline uint32_t zeda2_summary_ptype(uint32_t s)
{
	return s <= ZEDA2_SUMMARY_MAX ? zeda2_summary_ptypes.ptype[s] : 0;
}

/* Packet type of annotation word 4 alone, 0 for any other value. */
static inline uint32_t zeda2_word4_ptype(uint64_t w4)
{
	switch (w4) {
	case ZEDA2_W4_IPV4: return OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV4;
	case ZEDA2_W4_IPV4_UDP: return OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV4 | OVX_PTYPE_L4_UDP;
	case ZEDA2_W4_IPV4_TCP: return OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV4 | OVX_PTYPE_L4_TCP;
	case ZEDA2_W4_IPV6: return OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV6;
	case ZEDA2_W4_IPV6_UDP: return OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV6 | OVX_PTYPE_L4_UDP;
	case ZEDA2_W4_IPV6_TCP: return OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV6 | OVX_PTYPE_L4_TCP;
	default: return 0;
	}
}

/* The packet buffer whose data buffer starts at `addr`, when `addr` is
 * the start of a buffer of a pool with `meta` bytes of metadata; else
 * null. */
static inline struct ovx_mbuf *zeda2_header_at(uint64_t addr, uint32_t meta)
{
	auto *m = reinterpret_cast<struct ovx_mbuf *>(uintptr_t(addr) - meta);
	if (unlikely(reinterpret_cast<uintptr_t>(m->buf_addr) != uintptr_t(addr)))
		return nullptr;
	return m;
}

/* The same for the pool the table entry names. */
static inline struct ovx_mbuf *zeda2_header_of(uint64_t addr, const struct zeda2_bp_info *bi)
{
	return zeda2_header_at(addr, bi->meta_size);
}

/* Packet type, flags, VLAN TCI, hash and time stamp of `m` from the frame's
 * parse results (`annot`: the frame buffer's annotation), its other offload
 * flags already in m. false: the TCI offset lies outside the first
 * segment's data. */
static __ovx_always_inline bool zeda2_fd_parse_in(struct ovx_mbuf *m, const struct qbman_fd *fd, const uint64_t *annot,
						  const struct zeda2_rx_env &env)
{
	uint64_t flags = m->ol_flags;
	if (env.summary) {
		flags |= PKT_RX_RSS_HASH;
		m->hash.rss = uint32_t(fd->flc >> 32);
		if (env.timestamp) {
			flags |= PKT_RX_TIMESTAMP;
			m->timestamp = annot[ZEDA2_ANNOT_TIMESTAMP];
		}
		m->ol_flags = flags;
		const uint32_t t = zeda2_summary_ptype(fd->frc >> 16);
		if (likely(t != 0)) {
			m->packet_type = t;
			return true;
		}
		return zeda2_detailed_parse(m, annot);
	}
	flags |= PKT_RX_TIMESTAMP;
	m->timestamp = annot[ZEDA2_ANNOT_TIMESTAMP];
	const uint64_t w8 = annot[ZEDA2_ANNOT_CSUM];
	if (w8 & ZEDA2_CSUM_L3_ERR)
		flags |= PKT_RX_IP_CKSUM_BAD;
	else if (w8 & ZEDA2_CSUM_L4_ERR)
		flags |= PKT_RX_L4_CKSUM_BAD;
	m->ol_flags = flags;
	if (annot[ZEDA2_ANNOT_L2] & ZEDA2_L2_DETAIL_MASK)
		return zeda2_detailed_parse(m, annot);
	const uint32_t t = zeda2_word4_ptype(annot[ZEDA2_ANNOT_L3L4]);
	if (likely(t != 0)) {
		m->packet_type = t;
		return true;
	}
	return zeda2_detailed_parse(m, annot);
}

static __ovx_always_inline bool zeda2_fd_parse(struct ovx_mbuf *m, const struct qbman_fd *fd, const uint64_t *annot)
{
	return zeda2_fd_parse_in(m, fd, annot, zeda2_rx_env_now());
}

/* The first words of a received packet header, data_off to port, in one
 * store: the buffer is the driver's alone until the packet is handed on. */
static __ovx_always_inline void zeda2_rearm(struct ovx_mbuf *m, uint16_t data_off, uint16_t port)
{
	const uint64_t w = uint64_t(data_off) | uint64_t(1) << 16 | uint64_t(1) << 32 | uint64_t(port) << 48;
	static_assert(offsetof(struct ovx_mbuf, refcnt) == offsetof(struct ovx_mbuf, data_off) + 2 &&
			      offsetof(struct ovx_mbuf, nb_segs) == offsetof(struct ovx_mbuf, data_off) + 4 &&
			      offsetof(struct ovx_mbuf, port) == offsetof(struct ovx_mbuf, data_off) + 6,
		      "data_off, refcnt, nb_segs and port make one word");
	memcpy(&m->data_off, &w, sizeof(w));
}

/* The packet of a single-buffer frame, with its type and flags, in the
 * settings `env`; `port` < 0 leaves the packet's input port as it was.
 * Null when the frame was refused (its buffer freed where its pool is
 * known). */
static __ovx_always_inline struct ovx_mbuf *zeda2_fd_to_mbuf_in(const struct qbman_fd *fd, struct zeda2_rx_env &env,
								int32_t port)
{
	const uint32_t bpid = zeda2_fd_bpid(fd);
	if (unlikely(bpid != env.last_bpid)) {
		const struct zeda2_bp_info *bi = zeda2_bp_info_in(env.table, bpid);
		if (unlikely(bi == nullptr))
			return zeda2_fd_refuse(nullptr, ZEDA2_REFUSE_BPID);
		env.last_bpid = bpid;
		env.last_meta = bi->meta_size;
	}
	struct ovx_mbuf *m = zeda2_header_at(fd->addr, env.last_meta);
	if (unlikely(m == nullptr)) {
		return zeda2_fd_refuse(nullptr, ZEDA2_REFUSE_BPID);
	}
	const uint32_t off = zeda2_fd_offset(fd);
	const uint32_t len = fd->len;
	zeda2_rearm(m, uint16_t(off), port < 0 ? m->port : uint16_t(port));
	m->ol_flags = 0;
	m->next = nullptr;
	/* In 64 bits, so that no length wraps round: the offset is below
	 * 4096 and the buffer length below 65536, so this also keeps the
	 * length within 16 bits. */
	if (unlikely(uint64_t(off) + len > m->buf_len)) {
		return zeda2_fd_refuse(m, ZEDA2_REFUSE_LENGTH);
	}
	m->pkt_len = len;
	m->data_len = uint16_t(len);
	if (unlikely(!zeda2_fd_parse_in(m, fd, reinterpret_cast<const uint64_t *>(uintptr_t(fd->addr)), env))) {
		return zeda2_fd_refuse(m, ZEDA2_REFUSE_TCI);
	}
	return m;
}

/* The packet of a single-buffer frame, with its type and flags; null when
 * the frame was refused (its buffer freed where its pool is known). Always
 * inline: it runs once per received frame. */
static __ovx_always_inline struct ovx_mbuf *eth_fd_to_mbuf(const struct qbman_fd *fd)
{
	struct zeda2_rx_env env = zeda2_rx_env_now();
	return zeda2_fd_to_mbuf_in(fd, env, -1);
}

/* Either of the two, by the frame's format. */
static __ovx_always_inline struct ovx_mbuf *zeda2_fd_to_mbuf_by_format(const struct qbman_fd *fd)
{
	return zeda2_fd_format(fd) == ZEDA2_FD_SG ? eth_sg_fd_to_mbuf(fd) : eth_fd_to_mbuf(fd);
}

#endif /* ZEDA2_FD_H */
