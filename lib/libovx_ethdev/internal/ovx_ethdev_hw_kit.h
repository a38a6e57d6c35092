/*
 * The kit for hardware ports: what every NIC driver of the Ethernet class
 * needs beside its registers, written once so the next family copies none
 * of it.
 *
 *   desc_ring / sw_ring_alloc
 *                         a queue's descriptor ring in its DMA zone, and its
 *                         software ring
 *   release_ring_mbufs / release_rx_mbufs / release_tx_mbufs / queue_free
 *                         a queue's software ring and record given back
 *   xstat_field, OVX_XSTAT, xstats_names / xstats_values / xstat_value
 *                         an extended-statistics table {name, offset, width}
 *                         over a driver's counter record
 *   flow_next_item / flow_next_action / flow_cursor<T>
 *                         a flow rule's pattern and actions, VOID entries
 *                         skipped
 *   flow_rule_messages, flow_check_rule / flow_check_ingress /
 *   flow_check_no_range / flow_check_limits
 *                         the checks every rule parser starts with, each
 *                         failing with the driver's own message
 *   default_rss_key, toeplitz_hash
 *                         the standard 40-byte RSS key and the software
 *                         Toeplitz hash under any key
 *   tx_pseudo_sum (tx_pseudo_plan_of, tx_pseudo_apply)
 *                         a transmit prepare's pseudo-header sum, written
 *                         into the L4 checksum field the device completes;
 *                         the plan from the flags, kept over like packets
 *   rearm_word / rearm    a refilled buffer's arming in one word of its
 *                         first line
 *   rx_bulk_alloc_ok, tx_thresh_check
 *                         a queue's thresholds against its ring: the
 *                         bulk-allocation receive's precondition and a
 *                         transmit queue's report-status and free
 *                         thresholds, the first failing test in words
 *   stage_take / stage_drop_bad
 *                         a bulk-allocation receive's staged buffers handed
 *                         out or dropped
 *   burst_in_chunks (tx_in_chunks), mbuf_free_batch
 *                         a burst cut into the chunks a receive or transmit
 *                         path takes; sent buffers returned to their pools
 *                         in batches
 *
 * Internal to the framework; not part of the C interface. Control paths
 * only, except toeplitz_hash, tx_pseudo_sum and the burst helpers, which a
 * driver may call per packet.
 */
#ifndef OVX_ETHDEV_HW_KIT_H
#define OVX_ETHDEV_HW_KIT_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <span>
#include <type_traits>

#include "ovx_byteorder.h"
#include "ovx_common.h"
#include "ovx_ethdev_driver.h"
#include "ovx_flow.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_memzone.h"

namespace ovx::ethdev {

/* ---- descriptor and software rings --------------------------------------- */

/* The ring helpers are instantiated for each driver's queue types and
 * always inlined into the driver's own functions, so no driver exports an
 * instance of them. */

/*
 * A queue's descriptor ring in its DMA zone, named by the port, the ring
 * name and the queue; the caller sizes the zone for its largest ring, so a
 * later set-up of the queue finds it again by name. Null when there is no
 * zone.
 */
template <class Desc>
__ovx_always_inline Desc *desc_ring(const ovx_eth_dev *dev, const char *ring_name, uint16_t queue, size_t zone_size,
				    unsigned align, int socket, uint64_t *iova)
{
	const ovx_memzone *mz = ovx_eth_dma_zone_reserve(dev, ring_name, queue, zone_size, align, socket);
	if (mz == nullptr)
		return nullptr;
	*iova = mz->iova;
	return static_cast<Desc *>(mz->addr);
}

/* A zeroed, cache-aligned software ring of nb_desc slots from the heap;
 * `type` names the heap block. */
template <class Entry> __ovx_always_inline Entry *sw_ring_alloc(const char *type, unsigned nb_desc, int socket)
{
	return static_cast<Entry *>(ovx_zmalloc_socket(type, sizeof(Entry) * nb_desc, OVX_CACHE_LINE_SIZE, socket));
}

/*
 * A software ring holds, per descriptor, the buffer the descriptor points
 * at: a slot is either the buffer pointer itself or a record with a `mbuf`
 * member (a transmit slot also keeps the chain links of its packet).
 */
__ovx_always_inline ovx_mbuf *&slot_mbuf(ovx_mbuf *&slot)
{
	return slot;
}
template <class Entry> __ovx_always_inline ovx_mbuf *&slot_mbuf(Entry &slot)
{
	return slot.mbuf;
}

/* Frees every buffer a software ring holds, one segment at a time (a ring
 * holds segments, not packets), and clears its slots. */
template <class Entry> __ovx_always_inline void release_ring_mbufs(Entry *sw_ring, unsigned nb_desc)
{
	if (sw_ring == nullptr)
		return;
	for (unsigned i = 0; i < nb_desc; i++) {
		ovx_mbuf *&m = slot_mbuf(sw_ring[i]);
		if (m != nullptr) {
			ovx_pktmbuf_release_segment(m);
			m = nullptr;
		}
	}
}

/* Receive side (a queue with sw_ring, nb_rx_desc, pkt_first_seg and
 * pkt_last_seg): the ring's buffers and a packet half assembled by a
 * scattered receive, whose segments the ring no longer holds. */
template <class RxQ> __ovx_always_inline void release_rx_mbufs(RxQ *rxq)
{
	if (rxq->sw_ring == nullptr)
		return;
	release_ring_mbufs(rxq->sw_ring, rxq->nb_rx_desc);
	if (rxq->pkt_first_seg != nullptr)
		ovx_pktmbuf_free(rxq->pkt_first_seg);
	rxq->pkt_first_seg = nullptr;
	rxq->pkt_last_seg = nullptr;
}

/* Transmit side (a queue with sw_ring and nb_tx_desc). */
template <class TxQ> __ovx_always_inline void release_tx_mbufs(TxQ *txq)
{
	release_ring_mbufs(txq->sw_ring, txq->nb_tx_desc);
}

/* Frees a queue record with its buffers and software ring (both from the
 * heap); null is a no-op. The descriptor ring is a named DMA zone that the
 * next set-up of the queue reuses, so it stays. */
template <class Q> __ovx_always_inline void queue_free(Q *q, void (*release_mbufs)(Q *))
{
	if (q == nullptr)
		return;
	release_mbufs(q);
	ovx_free(q->sw_ring);
	ovx_free(q);
}

/* Queue information of a hardware port whose queue records carry every
 * field the class reports, under these names (the 10 and 40 GbE ports). */
template <class RxQ> void full_rxq_info(const ovx_eth_dev *dev, const RxQ *rxq, ovx_eth_rxq_info *qinfo)
{
	qinfo->mp = rxq->pool;
	qinfo->scattered_rx = dev->data->scattered_rx;
	qinfo->nb_desc = rxq->nb_rx_desc;
	qinfo->conf.rx_free_thresh = rxq->rx_free_thresh;
	qinfo->conf.rx_drop_en = rxq->drop_enable;
	qinfo->conf.rx_deferred_start = rxq->deferred_start;
}

template <class TxQ> void full_txq_info(const TxQ *txq, ovx_eth_txq_info *qinfo)
{
	qinfo->nb_desc = txq->nb_tx_desc;
	qinfo->conf.pthresh = txq->pthresh;
	qinfo->conf.hthresh = txq->hthresh;
	qinfo->conf.wthresh = txq->wthresh;
	qinfo->conf.tx_free_thresh = txq->tx_free_thresh;
	qinfo->conf.tx_rs_thresh = txq->tx_rs_thresh;
	qinfo->conf.txq_flags = txq->txq_flags;
	qinfo->conf.tx_deferred_start = txq->deferred_start;
}

/* ---- extended statistics ------------------------------------------------ */

/*
 * One row of a driver's extended-statistics table: the name the
 * application sees, and where the counter lies in the driver's counter
 * record and how wide it is (1, 2, 4 or 8 bytes, read as unsigned; a row
 * that gives no width names a 64-bit counter).
 */
struct xstat_field {
	const char *name;
	uint32_t offset;
	uint8_t width = 8;
};

/* A row for member `field` of counter record `type`. */
#define OVX_XSTAT(name, type, field) \
	::ovx::ethdev::xstat_field{(name), uint32_t(offsetof(type, field)), uint8_t(sizeof(((type *)nullptr)->field))}
/* A row for element `i` of array member `field`. */
#define OVX_XSTAT_ELEM(name, type, field, i)                                                               \
	::ovx::ethdev::xstat_field{(name), uint32_t(offsetof(type, field) + (i) * sizeof(((type *)nullptr)->field[0])), \
				   uint8_t(sizeof(((type *)nullptr)->field[0]))}

/* The counter a row names in `record`. */
inline uint64_t xstat_value(const xstat_field &f, const void *record)
{
	const auto *p = static_cast<const uint8_t *>(record) + f.offset;
	switch (f.width) {
	case 1:
		return *p;
	case 2: {
		uint16_t v;
		memcpy(&v, p, sizeof(v));
		return v;
	}
	case 4: {
		uint32_t v;
		memcpy(&v, p, sizeof(v));
		return v;
	}
	default: {
		uint64_t v;
		memcpy(&v, p, sizeof(v));
		return v;
	}
	}
}

/* Copies a name into a name record, the rest of the record zeroed; a name
 * too long for it is cut to fit with its terminator. */
inline void xstat_name_copy(ovx_eth_xstat_name *dst, const char *name)
{
	const size_t n = strnlen(name, sizeof(dst->name) - 1);
	memcpy(dst->name, name, n);
	memset(dst->name + n, 0, sizeof(dst->name) - n);
}

/* The table's names into names[0 .. size). */
inline void xstats_names(std::span<const xstat_field> table, ovx_eth_xstat_name *names)
{
	for (size_t i = 0; i < table.size(); i++)
		xstat_name_copy(&names[i], table[i].name);
}

/* The table's values over `record` into out[0 .. size), their ids counted
 * from `first_id`. */
inline void xstats_values(std::span<const xstat_field> table, const void *record, ovx_eth_xstat *out,
			  uint64_t first_id = 0)
{
	for (size_t i = 0; i < table.size(); i++) {
		out[i].id = first_id + i;
		out[i].value = xstat_value(table[i], record);
	}
}

/* ---- flow rules ---------------------------------------------------------- */

/* The first entry at or after `item` (or `act`) that is not VOID. */
inline const ovx_flow_item *flow_next_item(const ovx_flow_item *item)
{
	while (item->type == OVX_FLOW_ITEM_TYPE_VOID)
		item++;
	return item;
}
inline const ovx_flow_action *flow_next_action(const ovx_flow_action *act)
{
	while (act->type == OVX_FLOW_ACTION_TYPE_VOID)
		act++;
	return act;
}

/*
 * A walk over a pattern or an action list that never stops on VOID:
 *
 *   for (ovx::ethdev::flow_cursor it(pattern); !it.at_end(); it.next())
 *           ... it->type, it.get() ...
 *
 * The list must end with an END entry, as the flow interface requires.
 */
template <class T> class flow_cursor {
public:
	explicit flow_cursor(const T *first) : cur_(skip(first)) {}

	const T *get() const { return cur_; }
	const T *operator->() const { return cur_; }
	bool at_end() const { return is_end(cur_); }
	flow_cursor &next()
	{
		cur_ = skip(cur_ + 1);
		return *this;
	}

private:
	static const T *skip(const T *p)
	{
		if constexpr (std::is_same_v<T, ovx_flow_item>)
			return flow_next_item(p);
		else
			return flow_next_action(p);
	}
	static bool is_end(const T *p)
	{
		if constexpr (std::is_same_v<T, ovx_flow_item>)
			return p->type == OVX_FLOW_ITEM_TYPE_END;
		else
			return p->type == OVX_FLOW_ACTION_TYPE_END;
	}

	const T *cur_;
};
flow_cursor(const ovx_flow_item *) -> flow_cursor<ovx_flow_item>;
flow_cursor(const ovx_flow_action *) -> flow_cursor<ovx_flow_action>;

/*
 * A driver's messages for the common checks. A null message turns its
 * check off (a driver that takes a missing pattern as an empty one leaves
 * null_pattern null). Every check fails with `code` (EINVAL unless the
 * driver says otherwise) and returns its negation.
 */
struct flow_rule_messages {
	const char *null_pattern = nullptr; /* ITEM_NUM, no cause */
	const char *null_actions = nullptr; /* ACTION_NUM, no cause */
	const char *null_attr = nullptr;    /* ATTR, no cause */
	const char *not_ingress = nullptr;  /* ATTR_INGRESS, the attribute */
	const char *egress = nullptr;       /* ATTR_EGRESS, the attribute */
	const char *range = nullptr;        /* UNSPECIFIED, the item: `last` given */
	const char *group = nullptr;        /* ATTR_GROUP, no cause: above the limit */
	const char *priority = nullptr;     /* ATTR_PRIORITY, no cause: above the limit */
	int code = EINVAL;
};

[[nodiscard]] inline int flow_refuse(const flow_rule_messages &m, ovx_flow_error *error, ovx_flow_error_type type,
				     const void *cause, const char *msg)
{
	return ovx_flow_error_set(error, m.code, type, cause, msg);
}

/* Pattern, actions and attribute present, checked in that order. */
[[nodiscard]] inline int flow_check_rule(const flow_rule_messages &m, const ovx_flow_attr *attr,
					 const ovx_flow_item *pattern, const ovx_flow_action *actions,
					 ovx_flow_error *error)
{
	if (pattern == nullptr && m.null_pattern != nullptr)
		return flow_refuse(m, error, OVX_FLOW_ERROR_TYPE_ITEM_NUM, nullptr, m.null_pattern);
	if (actions == nullptr && m.null_actions != nullptr)
		return flow_refuse(m, error, OVX_FLOW_ERROR_TYPE_ACTION_NUM, nullptr, m.null_actions);
	if (attr == nullptr && m.null_attr != nullptr)
		return flow_refuse(m, error, OVX_FLOW_ERROR_TYPE_ATTR, nullptr, m.null_attr);
	return 0;
}

/* Ingress rules only. */
[[nodiscard]] inline int flow_check_ingress(const flow_rule_messages &m, const ovx_flow_attr *attr,
					    ovx_flow_error *error)
{
	if (!attr->ingress && m.not_ingress != nullptr)
		return flow_refuse(m, error, OVX_FLOW_ERROR_TYPE_ATTR_INGRESS, attr, m.not_ingress);
	if (attr->egress && m.egress != nullptr)
		return flow_refuse(m, error, OVX_FLOW_ERROR_TYPE_ATTR_EGRESS, attr, m.egress);
	return 0;
}

/* No item gives a range (`last`). */
[[nodiscard]] inline int flow_check_no_range(const flow_rule_messages &m, const ovx_flow_item *item,
					     ovx_flow_error *error)
{
	if (item->last != nullptr && m.range != nullptr)
		return flow_refuse(m, error, OVX_FLOW_ERROR_TYPE_UNSPECIFIED, item, m.range);
	return 0;
}

/* Group and priority at most the driver's limits. */
[[nodiscard]] inline int flow_check_limits(const flow_rule_messages &m, const ovx_flow_attr *attr,
					   uint32_t max_group, uint32_t max_priority, ovx_flow_error *error)
{
	if (attr->group > max_group && m.group != nullptr)
		return flow_refuse(m, error, OVX_FLOW_ERROR_TYPE_ATTR_GROUP, nullptr, m.group);
	if (attr->priority > max_priority && m.priority != nullptr)
		return flow_refuse(m, error, OVX_FLOW_ERROR_TYPE_ATTR_PRIORITY, nullptr, m.priority);
	return 0;
}

/* ---- receive-side scaling ------------------------------------------------ */

inline constexpr unsigned RSS_KEY_LEN = 40;

/* The standard 40-byte default key of the Toeplitz RSS hash, byte 0 first:
 * what a port uses when the application gives none. */
inline constexpr uint8_t default_rss_key[RSS_KEY_LEN] = {
	0x6d, 0x5a, 0x56, 0xda, 0x25, 0x5b, 0x0e, 0xc2, 0x41, 0x67, 0x25, 0x3d, 0x43, 0xa3,
	0x8f, 0xb0, 0xd0, 0xca, 0x2b, 0xcb, 0xae, 0x7b, 0x30, 0xb4, 0x77, 0xcb, 0x2d, 0xa3,
	0x80, 0x30, 0xf2, 0x0c, 0x6a, 0x42, 0xb7, 0x3b, 0xbe, 0xac, 0x01, 0xfa,
};

/* Key byte i as four big-endian bytes i .. i+3 read as one number. */
constexpr uint32_t rss_key_word(const uint8_t *key, unsigned i)
{
	return uint32_t(key[i]) << 24 | uint32_t(key[i + 1]) << 16 | uint32_t(key[i + 2]) << 8 | key[i + 3];
}

/*
 * The Toeplitz hash of `len` input bytes (the fields in network order, as
 * the hardware hashes them) under a key of `key_len` bytes: for every set
 * input bit, counted from the most significant bit of byte 0, the 32 key
 * bits starting at the same position are XORed into the hash. Key bits
 * past the key's end count as 0, so any input length is safe.
 */
inline uint32_t toeplitz_hash(const uint8_t *key, size_t key_len, const uint8_t *in, size_t len)
{
	auto key_byte = [&](size_t i) -> uint32_t { return i < key_len ? key[i] : 0; };
	uint32_t window = key_byte(0) << 24 | key_byte(1) << 16 | key_byte(2) << 8 | key_byte(3);
	uint32_t hash = 0;
	for (size_t i = 0; i < len; i++) {
		const uint32_t next = key_byte(i + 4);
		for (int b = 7; b >= 0; b--) {
			if ((in[i] >> b) & 1)
				hash ^= window;
			window = window << 1 | ((next >> b) & 1);
		}
	}
	return hash;
}

/* Under the default key. */
inline uint32_t toeplitz_hash(const uint8_t *in, size_t len)
{
	return toeplitz_hash(default_rss_key, RSS_KEY_LEN, in, len);
}

/* ---- transmit prepare ---------------------------------------------------- */

namespace detail {

__ovx_always_inline uint16_t be16_at(const uint8_t *p)
{
	return uint16_t(p[0] << 8 | p[1]);
}

/* `len` bytes (a multiple of 4) added to `acc` as native 32-bit words. */
__ovx_always_inline uint64_t add_words(uint64_t acc, const uint8_t *p, unsigned len)
{
	for (unsigned i = 0; i < len; i += 4) {
		uint32_t w;
		memcpy(&w, p + i, sizeof(w));
		acc += w;
	}
	return acc;
}

/* A sum of native words folded to 16 bits, each carry out added back in
 * (no add then overflows: a carry leaves at most the all-ones value less
 * one). 0 only for a sum of 0. */
__ovx_always_inline uint16_t fold16(uint64_t acc)
{
	const uint32_t hi = uint32_t(acc >> 32);
	uint32_t s = uint32_t(acc) + hi;
	s += s < hi;
	const uint16_t h = uint16_t(s >> 16);
	uint16_t r = uint16_t(uint16_t(s) + h);
	r = uint16_t(r + (r < h));
	return r;
}

} // namespace detail

/*
 * What tx_pseudo_sum does to a packet, from its flags and offload lengths
 * alone (a burst of like packets works it out once): where the inner L3
 * header starts, where the L4 checksum field lies past it, and the kind of
 * sum. `err` is -EINVAL when the L3 length is too short for its header.
 */
struct tx_pseudo_plan {
	enum kind_t : uint8_t { none, v4, v6 };
	kind_t kind = none;
	bool tso = false;
	bool zero_ip_csum = false;
	int err = 0;
	unsigned l3_off = 0;
	unsigned csum_off = 0; /* from the L3 header */
};

__ovx_always_inline tx_pseudo_plan tx_pseudo_plan_of(uint64_t flags, uint64_t tx_offload)
{
	tx_pseudo_plan p;
	p.tso = (flags & PKT_TX_TCP_SEG) != 0;
	unsigned csum_at;
	if ((flags & PKT_TX_L4_MASK) == PKT_TX_UDP_CKSUM)
		csum_at = 6;
	else if ((flags & PKT_TX_L4_MASK) == PKT_TX_TCP_CKSUM || p.tso)
		csum_at = 16;
	else
		return p;
	p.l3_off = unsigned(ovx_mbuf_tx_field_get(tx_offload, OVX_MBUF_L2_LEN_SHIFT, OVX_MBUF_L2_LEN_BITS));
	if (flags & (PKT_TX_OUTER_IP_CKSUM | PKT_TX_OUTER_IPV6))
		p.l3_off += unsigned(
			ovx_mbuf_tx_field_get(tx_offload, OVX_MBUF_OUTER_L2_LEN_SHIFT, OVX_MBUF_OUTER_L2_LEN_BITS) +
			ovx_mbuf_tx_field_get(tx_offload, OVX_MBUF_OUTER_L3_LEN_SHIFT, OVX_MBUF_OUTER_L3_LEN_BITS));
	const unsigned l3_len = unsigned(ovx_mbuf_tx_field_get(tx_offload, OVX_MBUF_L3_LEN_SHIFT, OVX_MBUF_L3_LEN_BITS));
	const bool is_v4 = (flags & PKT_TX_IPV4) != 0;
	p.kind = is_v4 ? tx_pseudo_plan::v4 : tx_pseudo_plan::v6;
	p.zero_ip_csum = is_v4 && (flags & PKT_TX_IP_CKSUM) != 0;
	p.csum_off = l3_len + csum_at;
	if (l3_len < (is_v4 ? 20u : 40u))
		p.err = -EINVAL;
	return p;
}

/* The plan carried out on one packet: the first segment's bounds and the
 * IPv4 header's own lengths checked, then the sums written. */
__ovx_always_inline int tx_pseudo_apply(const tx_pseudo_plan &p, ovx_mbuf *m)
{
	if (p.kind == tx_pseudo_plan::none)
		return 0;
	if (p.err != 0 || p.l3_off + p.csum_off + 2 > m->data_len)
		return -EINVAL;
	uint8_t *ip = static_cast<uint8_t *>(m->buf_addr) + m->data_off + p.l3_off;
	uint64_t acc;
	if (p.kind == tx_pseudo_plan::v4) {
		const unsigned ihl = unsigned(ip[0] & 0xF) * 4;
		const unsigned total = detail::be16_at(ip + 2);
		if (ihl < 20 || (!p.tso && total < ihl))
			return -EINVAL;
		if (p.zero_ip_csum)
			ip[10] = ip[11] = 0;
		acc = detail::add_words(ovx_cpu_to_be_16(uint16_t(ip[9])), ip + 12, 8);
		if (!p.tso)
			acc += ovx_cpu_to_be_16(uint16_t(total - ihl));
	} else {
		acc = detail::add_words(ovx_cpu_to_be_16(uint16_t(ip[6])), ip + 8, 32);
		if (!p.tso) {
			uint16_t payload;
			memcpy(&payload, ip + 4, sizeof(payload));
			acc += payload;
		}
	}
	const uint16_t sum = detail::fold16(acc);
	memcpy(ip + p.csum_off, &sum, sizeof(sum));
	return 0;
}

/*
 * Seeds the L4 checksum of a packet asking for a UDP or TCP checksum (or
 * TCP segmentation) with the pseudo-header sum, folded and not
 * complemented, that the device completes; zeroes the IPv4 header checksum
 * when the device is to fill it. The inner L3 header starts at the L2
 * length, past the outer headers of a tunnelled packet. The IPv4 L4 length
 * is the total length less the header's own length (options included); it
 * and the IPv6 payload length count as 0 under segmentation, where each
 * segment's length is the device's to add. 0, or -EINVAL when the headers
 * the lengths name do not lie in the first segment (nothing is written
 * then); packets without those requests are left alone.
 *
 * The sum is taken in the processor's byte order: the header's bytes as
 * native 32-bit words, protocol and length as the big-endian 16-bit words
 * they stand for, read natively. 2^32 and 2^16 are both 1 modulo 0xFFFF
 * and the one's-complement sum commutes with swapping the bytes of every
 * word, so the folded native sum, stored natively, is the big-endian sum
 * (0 only when every byte is 0, as when summing word by word).
 */
__ovx_always_inline int tx_pseudo_sum(ovx_mbuf *m)
{
	return tx_pseudo_apply(tx_pseudo_plan_of(m->ol_flags, m->tx_offload), m);
}

/* ---- queue thresholds ---------------------------------------------------- */

/*
 * The bulk-allocation receive refills `burst` descriptors at a time: the
 * free threshold must be at least that, below the ring size, and divide
 * it. True when all hold; otherwise false with the first failing test in
 * `why` ("Rx Burst Bulk Alloc Preconditions: ...", `burst_name` naming
 * the burst), for the driver to log as it logs.
 */
inline bool rx_bulk_alloc_ok(uint16_t free_thresh, uint16_t nb_desc, unsigned burst, const char *burst_name,
			     char *why, size_t len)
{
	constexpr const char *pre = "Rx Burst Bulk Alloc Preconditions: ";
	if (free_thresh < burst)
		snprintf(why, len, "%srxq->rx_free_thresh=%d, %s=%d", pre, free_thresh, burst_name, int(burst));
	else if (free_thresh >= nb_desc)
		snprintf(why, len, "%srxq->rx_free_thresh=%d, rxq->nb_rx_desc=%d", pre, free_thresh, nb_desc);
	else if (nb_desc % free_thresh != 0)
		snprintf(why, len, "%srxq->nb_rx_desc=%d, rxq->rx_free_thresh=%d", pre, nb_desc, free_thresh);
	else
		return true;
	return false;
}

/* A transmit queue's thresholds as its set-up is asked for them: status
 * reported every `rs` descriptors, buffers reclaimed past `free`, the
 * write-back threshold; `rs_max` bounds rs where the device has a bound (0:
 * none); port and queue for the message. */
struct tx_thresholds {
	uint16_t nb_desc, rs, free;
	uint8_t wthresh;
	uint16_t rs_max;
	int port, queue;
};

/* What tx_thresh_check found, the first test that failed. */
enum class tx_thresh_fault : uint8_t { none, rs_ring, rs_max, free_ring, rs_over_free, rs_divisor, wthresh };

/*
 * The transmit thresholds' tests in order: rs below the ring size minus 2,
 * at most rs_max, free below the ring size minus 3, rs at most free, rs a
 * divisor of the ring size, and no write-back threshold with an rs above 1.
 * The first that fails, with its message in `why` (a driver with words of
 * its own for a fault writes those instead); none when all pass.
 */
inline tx_thresh_fault tx_thresh_check(const tx_thresholds &t, char *why, size_t len)
{
	const unsigned rs = t.rs, fr = t.free;
	if (int(rs) >= t.nb_desc - 2) {
		snprintf(why, len, "tx_rs_thresh must be less than the number of TX descriptors minus 2. "
				   "(tx_rs_thresh=%u port=%d queue=%d)", rs, t.port, t.queue);
		return tx_thresh_fault::rs_ring;
	}
	if (t.rs_max != 0 && rs > t.rs_max) {
		snprintf(why, len, "tx_rs_thresh must be less or equal than %u. (tx_rs_thresh=%u port=%d queue=%d)",
			 unsigned(t.rs_max), rs, t.port, t.queue);
		return tx_thresh_fault::rs_max;
	}
	if (int(fr) >= t.nb_desc - 3) {
		snprintf(why, len, "tx_free_thresh must be less than the number of TX descriptors minus 3. "
				   "(tx_free_thresh=%u port=%d queue=%d)", fr, t.port, t.queue);
		return tx_thresh_fault::free_ring;
	}
	if (rs > fr) {
		snprintf(why, len, "tx_rs_thresh must be less than or equal to tx_free_thresh. "
				   "(tx_free_thresh=%u tx_rs_thresh=%u port=%d queue=%d)", fr, rs, t.port, t.queue);
		return tx_thresh_fault::rs_over_free;
	}
	if (t.nb_desc % rs != 0) {
		snprintf(why, len, "tx_rs_thresh must be a divisor of the number of TX descriptors. "
				   "(tx_rs_thresh=%u port=%d queue=%d)", rs, t.port, t.queue);
		return tx_thresh_fault::rs_divisor;
	}
	if (rs > 1 && t.wthresh != 0) {
		snprintf(why, len, "TX WTHRESH must be set to 0 if tx_rs_thresh is greater than 1. "
				   "(tx_rs_thresh=%u port=%d queue=%d)", rs, t.port, t.queue);
		return tx_thresh_fault::wthresh;
	}
	return tx_thresh_fault::none;
}

/* ---- bulk-allocation receive --------------------------------------------- */

/*
 * The word a receive refill writes into a buffer fresh from its pool: the
 * data offset, one reference, one segment and the port, which lie side by
 * side in its first line. A pooled buffer already has no next segment, so
 * the refill leaves its second line alone.
 */
struct rearm_fields {
	uint16_t data_off, refcnt, nb_segs, port;
};
static_assert(offsetof(ovx_mbuf, refcnt) == offsetof(ovx_mbuf, data_off) + 2 &&
	      offsetof(ovx_mbuf, nb_segs) == offsetof(ovx_mbuf, data_off) + 4 &&
	      offsetof(ovx_mbuf, port) == offsetof(ovx_mbuf, data_off) + 6 && sizeof(rearm_fields) == 8);

__ovx_always_inline uint64_t rearm_word(uint16_t data_off, uint16_t port)
{
	const rearm_fields f = {data_off, 1, 1, port};
	uint64_t w;
	memcpy(&w, &f, sizeof(w));
	return w;
}

__ovx_always_inline void rearm(ovx_mbuf *m, uint64_t word)
{
	memcpy(reinterpret_cast<char *>(m) + offsetof(ovx_mbuf, data_off), &word, sizeof(word));
}

/* Hands out up to n staged buffers from `next` on; the number handed out. */
__ovx_always_inline uint16_t stage_take(ovx_mbuf *const *stage, uint16_t &next, uint16_t &count, ovx_mbuf **out,
					uint16_t n)
{
	if (n > count)
		n = count;
	ovx_mbuf *const *from = &stage[next];
	for (uint16_t i = 0; i < n; i++)
		out[i] = from[i];
	count = uint16_t(count - n);
	next = uint16_t(next + n);
	return n;
}

/* Frees the first `found` staged buffers marked in `bad` (bit i: stage[i]),
 * each counted in `errors`, and closes the gaps; the number kept. */
__ovx_always_inline uint16_t stage_drop_bad(ovx_mbuf **stage, uint16_t found, uint32_t bad, uint64_t &errors)
{
	uint16_t kept = 0;
	for (uint16_t i = 0; i < found; i++) {
		if (bad & (1u << i)) {
			ovx_pktmbuf_free_seg(stage[i]);
			errors++;
			continue;
		}
		stage[kept++] = stage[i];
	}
	return kept;
}

/* A burst of n served by fn(pkts, want) in chunks of at most `max`, appended
 * in order, until one chunk comes back short; the total. */
template <class Fn> __ovx_always_inline uint16_t burst_in_chunks(ovx_mbuf **pkts, uint16_t n, uint16_t max, Fn &&fn)
{
	uint16_t done = 0;
	while (n != 0) {
		const uint16_t want = n < max ? n : max;
		const uint16_t got = fn(pkts + done, want);
		done = uint16_t(done + got);
		n = uint16_t(n - got);
		if (got < want)
			break;
	}
	return done;
}

/* ---- transmit bursts ----------------------------------------------------- */

/* The transmit paths' name for burst_in_chunks. */
template <class Send>
__ovx_always_inline uint16_t tx_in_chunks(ovx_mbuf **pkts, uint16_t nb_pkts, uint16_t chunk, Send send)
{
	return burst_in_chunks(pkts, nb_pkts, chunk, send);
}

/*
 * Sent segments given back: each loses one reference, and those whose last
 * reference is gone go back to their pool in one bulk put per batch (a
 * batch goes back when it holds N or when the next buffer belongs to
 * another pool). flush() returns the rest.
 *
 * `one_pool`: the queue's promise (its no-reference-count and one-pool
 * flags, with single-segment packets) that every buffer has one reference,
 * no next segment and the same pool: they go back as they are, and only
 * the first one's pool is read, so a reclaim never touches the others.
 */
template <unsigned N> class mbuf_free_batch {
public:
	mbuf_free_batch() = default;
	explicit mbuf_free_batch(bool one_pool) : one_pool_(one_pool) {}

	__ovx_always_inline void add(ovx_mbuf *m)
	{
		if (m == nullptr)
			return;
		if (one_pool_) {
			if (nb_ == N)
				flush();
			if (pool_ == nullptr)
				pool_ = m->pool;
			batch_[nb_++] = m;
			return;
		}
		if ((m = ovx_pktmbuf_prefree_seg(m)) == nullptr)
			return;
		if (nb_ == N || (nb_ != 0 && m->pool != pool_))
			flush();
		pool_ = m->pool;
		batch_[nb_++] = m;
	}
	__ovx_always_inline void flush()
	{
		if (nb_ != 0)
			ovx_mempool_put_bulk(pool_, batch_, nb_);
		nb_ = 0;
	}

private:
	void *batch_[N];
	ovx_mempool *pool_ = nullptr;
	unsigned nb_ = 0;
	bool one_pool_ = false;
};

} // namespace ovx::ethdev

#endif /* OVX_ETHDEV_HW_KIT_H */
