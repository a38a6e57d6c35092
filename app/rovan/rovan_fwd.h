/*
 * The forwarding steps every rovan loop shares: the IPv4 header check with
 * the time-to-live and checksum update, the Ethernet rewrite, the split of a
 * burst into runs of one destination, the per-port transmit buffers and the
 * drain. Inline: they are the fast path.
 */
#ifndef ROVAN_FWD_H
#define ROVAN_FWD_H

#include <stddef.h>
#include <string.h>

#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "ovx_net_hdr.h"
#include "ovx_prefetch.h"
#include "rovan.h"

/* Header lengths and field positions from the protocol records: where a
 * field of the Ethernet header, or of the network header behind it, lies
 * in the frame. */
#define ROVAN_ETHER_HDR_LEN ((int)sizeof(struct ovx_ether_hdr))
#define ROVAN_IPV4_HDR_LEN ((int)sizeof(struct ovx_ipv4_hdr))
#define ROVAN_IPV6_HDR_LEN ((int)sizeof(struct ovx_ipv6_hdr))
#define ROVAN_ETHER_TYPE_OFF offsetof(struct ovx_ether_hdr, ether_type)
#define ROVAN_IPV4_OFF(field) offsetof(struct ovx_ipv4_hdr, field)
#define ROVAN_IPV6_OFF(field) offsetof(struct ovx_ipv6_hdr, field)
#define ROVAN_IPV4_FIELD(field) (ROVAN_ETHER_HDR_LEN + ROVAN_IPV4_OFF(field))
#define ROVAN_IPV6_FIELD(field) (ROVAN_ETHER_HDR_LEN + ROVAN_IPV6_OFF(field))
/* How many packets ahead the software packet-type parsers prefetch. */
#define ROVAN_PARSE_PREFETCH 4

/*
 * The software packet-type parsers are the first to touch a received packet
 * (ring and null ports hand over pointers only): start loading every
 * header of the burst at once, and the first frames, so the parse loop
 * meets warm lines. The loop then prefetches frames a few packets ahead.
 *
 * Always inlined: a function that only prefetches has no side effect in
 * the compiler's eyes, so once it is judged pure, its calls are dropped.
 */
static __ovx_always_inline void rovan_prefetch_burst(struct ovx_mbuf **pkts, uint16_t n)
{
	for (uint16_t i = 0; i < n; i++)
		ovx_prefetch0(pkts[i]);
	for (uint16_t i = 0; i < n && i < ROVAN_PARSE_PREFETCH; i++)
		ovx_prefetch0(ovx_pktmbuf_mtod(pkts[i], const void *));
}

/*
 * The packet type rovan routes by. Its layer-3 and layer-4 fields count
 * only for a plain Ethernet frame: a port may report IPv4 or IPv6 behind
 * one or two VLAN tags too, and then the network header does not start at
 * offset 14, so a tagged frame is "other", as rovan's own parsers type it.
 * Those parsers leave the layer-2 field 0 and give a layer 3 to untagged
 * frames only, so 0 there counts as plain Ethernet.
 */
static inline uint32_t rovan_routed_ptype(uint32_t ptype)
{
	const uint32_t l2 = ptype & OVX_PTYPE_L2_MASK;
	return l2 == OVX_PTYPE_UNKNOWN || l2 == OVX_PTYPE_L2_ETHER ? ptype : OVX_PTYPE_UNKNOWN;
}

/*
 * The header is bad when its version-and-length byte lies outside 0x45 to
 * 0x4F, when its total length is under 20, or when its time to live is 0 or
 * 1: an expired packet must not be forwarded (it would come back with 255
 * and could loop). A good header has its time to live decremented and its
 * checksum patched incrementally (the high-order checksum byte goes up by
 * one, the carry into the low-order byte). A bad header makes the
 * destination ROVAN_BAD_PORT.
 */
static inline void rovan_ipv4_check(uint8_t *hdr, uint16_t *dst)
{
	const size_t len = ROVAN_IPV4_OFF(total_length), ttl = ROVAN_IPV4_OFF(time_to_live);
	const size_t csum_at = ROVAN_IPV4_OFF(hdr_checksum);
	const uint8_t v = (uint8_t)(hdr[ROVAN_IPV4_OFF(version_ihl)] - 0x45);
	const int bad = v > 10 || (hdr[len] == 0 && hdr[len + 1] < ROVAN_IPV4_HDR_LEN) || hdr[ttl] <= 1;

	if (unlikely(bad)) {
		*dst = ROVAN_BAD_PORT;
		return;
	}
	hdr[ttl]--;
	/* Read as little-endian, +1 lands on the checksum's high-order byte. */
	uint16_t csum = (uint16_t)(hdr[csum_at] | (hdr[csum_at + 1] << 8));
	csum++;
	hdr[csum_at] = (uint8_t)csum;
	hdr[csum_at + 1] = (uint8_t)(csum >> 8);
}

/* Writes the output port's addresses over the frame's (bytes 0-11); checks
 * and updates an IPv4 header first. */
static inline void rovan_rewrite_header(struct ovx_mbuf *pkt, uint16_t *dst)
{
	uint8_t *frame = ovx_pktmbuf_mtod(pkt, uint8_t *);
	const struct rovan_val_eth *ve = &val_eth[*dst];

	if (rovan_routed_ptype(pkt->packet_type) & OVX_PTYPE_L3_IPV4)
		rovan_ipv4_check(frame + ROVAN_ETHER_HDR_LEN, dst);
	memcpy(frame, ve->b, 12);
}

/* Transmits count buffered packets of the port; frees what the driver
 * refuses. The caller sets the buffer's length. */
static inline void rovan_flush_port(struct rovan_lcore_conf *qconf, uint16_t n, uint16_t port)
{
	struct ovx_mbuf **m_table = qconf->tx_mbufs[port].m_table;
	uint16_t sent = ovx_eth_tx_burst(port, qconf->tx_queue_id[port], m_table, n);

	for (uint16_t i = sent; i < n; i++)
		ovx_pktmbuf_free(m_table[i]);
}

/*
 * A run of packets for one port: straight to the driver when the port's
 * buffer is empty and the run is at least half a burst; otherwise into the
 * buffer, which is handed over as soon as it is full.
 */
static inline void rovan_send_group(struct rovan_lcore_conf *qconf, uint16_t port, struct ovx_mbuf **pkts,
				    uint32_t count)
{
	struct rovan_mbuf_table *tb = &qconf->tx_mbufs[port];
	uint32_t len = tb->len;

	if (len == 0 && count >= max_tx_burst) {
		uint16_t sent = ovx_eth_tx_burst(port, qconf->tx_queue_id[port], pkts, (uint16_t)count);
		for (uint32_t i = sent; i < count; i++)
			ovx_pktmbuf_free(pkts[i]);
		return;
	}
	while (count > 0) {
		uint32_t room = max_pkt_burst - len;
		uint32_t n = count < room ? count : room;
		memcpy(&tb->m_table[len], pkts, n * sizeof(pkts[0]));
		len += n;
		pkts += n;
		count -= n;
		if (len < max_pkt_burst)
			break;
		rovan_flush_port(qconf, (uint16_t)max_pkt_burst, port);
		len = 0;
		if (max_pkt_burst == 0)
			break;
	}
	tb->len = (uint16_t)len;
}

/*
 * Rewrites every packet, then sends each maximal run of one destination in
 * order. Runs for ROVAN_BAD_PORT, and for a port that is not enabled (a
 * destination that came from outside, such as an event's flow id), are
 * freed.
 */
static inline void rovan_send_packets(struct rovan_lcore_conf *qconf, struct ovx_mbuf **pkts, uint16_t *dst,
				      uint32_t n)
{
	for (uint32_t i = 0; i < n; i++) {
		if (unlikely(!rovan_port_enabled(dst[i])))
			dst[i] = ROVAN_BAD_PORT;
		else
			rovan_rewrite_header(pkts[i], &dst[i]);
	}

	uint32_t i = 0;
	while (i < n) {
		const uint16_t d = dst[i];
		uint32_t j = i + 1;
		while (j < n && dst[j] == d)
			j++;
		if (unlikely(d == ROVAN_BAD_PORT)) {
			for (uint32_t k = i; k < j; k++)
				ovx_pktmbuf_free(pkts[k]);
		} else {
			rovan_send_group(qconf, d, pkts + i, j - i);
		}
		i = j;
	}
}

/* Flushes every non-empty transmit buffer of the lcore. */
static inline void rovan_drain(struct rovan_lcore_conf *qconf)
{
	for (uint16_t i = 0; i < qconf->n_tx_port; i++) {
		const uint16_t port = qconf->tx_port_id[i];
		if (qconf->tx_mbufs[port].len == 0)
			continue;
		rovan_flush_port(qconf, qconf->tx_mbufs[port].len, port);
		qconf->tx_mbufs[port].len = 0;
	}
}

#endif /* ROVAN_FWD_H */
