/*
 * What the four-descriptor (vector) receives of the hardware ports share,
 * whatever their descriptors look like:
 *
 *   DESCS_PER_LOOP, RX_BURST, REARM_THRESH
 *                         a step's width, a call's largest burst, the
 *                         rearm block (and the count that triggers it)
 *   group_take            what one four-descriptor group hands out: its
 *                         leading done buffers (up to an unusable length
 *                         unless the scattered receive judges lengths later)
 *   SPLIT_NONE / SPLIT_MORE / SPLIT_BAD, chain_rules, reassemble,
 *   recv_scattered_tail   the scattered receive's second pass: the buffers
 *                         of one raw scan, flagged by the driver's lane
 *                         step, joined into packets across calls
 *
 * A driver's lane set (its own struct, portable and NEON forms) converts
 * four descriptors at a time; the scan around it and the rearm stay the
 * driver's, as they walk its rings. The queue record handed to the
 * templates names first_seg, last_seg, crc_len and rx_errors as every
 * hardware receive queue here does.
 *
 * Internal to the framework; fast path, inline.
 */
#ifndef OVX_ETHDEV_VEC_KIT_H
#define OVX_ETHDEV_VEC_KIT_H

#include <stdint.h>

#include "ovx_common.h"
#include "ovx_mbuf.h"

namespace ovx::ethdev::vec {

inline constexpr uint16_t DESCS_PER_LOOP = 4;
inline constexpr uint16_t RX_BURST = 32;
inline constexpr uint16_t REARM_THRESH = 32;

/* Split flags of the scattered receive, one per buffer of a raw scan:
 * SPLIT_MORE the packet goes on in the next buffer; SPLIT_BAD the segment
 * is past its buffer, its packet is lost. */
inline constexpr uint8_t SPLIT_NONE = 0, SPLIT_MORE = 1, SPLIT_BAD = 2;

/*
 * The buffers of one group that go out, from its first: `done` of them
 * have their done bit. With `split` (the scattered receive) every done one
 * goes, its next segment cleared and its flag set by split_of(i);
 * without, they go up to the first whose length bad(i) refuses. Returns
 * how many went to `out`; fewer than `done` means buffer `good` is to be
 * dropped.
 */
template <class Bad, class SplitOf>
__ovx_always_inline unsigned group_take(ovx_mbuf *const *m, unsigned done, ovx_mbuf **out, uint8_t *split, Bad &&bad,
					SplitOf &&split_of)
{
	unsigned good = 0;
	if (split != nullptr) {
		for (; good < done; good++) {
			out[good] = m[good];
			m[good]->next = nullptr;
			split[good] = split_of(good);
		}
		return good;
	}
	while (good < done && !bad(good))
		good++;
	for (unsigned i = 0; i < good; i++)
		out[i] = m[i];
	return good;
}

/* How a driver's scalar scattered receive judges a chain, so the vector
 * one judges it the same. */
struct chain_rules {
	uint32_t chain_max;   /* a longer chain has lost its end: dropped */
	bool limit_open_only; /* chain_max is checked only while the packet goes on */
	uint16_t min_len;     /* a finished packet shorter than this is dropped */
};

/*
 * Joins the buffers of one raw scan by their split flags, from the packet
 * under reassembly (first_seg/last_seg); the finished packets go back to
 * the start of `bufs`, the count is returned. A buffer's data length
 * comes in as its written-back length less crc_len (the driver's lane
 * step), pkt_len is rebuilt here; the check sequence leaves the last
 * segment, or the one before when the last holds only (part of) it.
 */
template <class Q>
__ovx_always_inline uint16_t reassemble(Q *rxq, ovx_mbuf **bufs, uint16_t nb, const uint8_t *split,
					const chain_rules &rules)
{
	ovx_mbuf *first = rxq->first_seg, *last = rxq->last_seg;
	const uint16_t crc = rxq->crc_len;
	uint16_t out = 0;
	auto drop = [rxq, &first, &last](ovx_mbuf *m) {
		ovx_pktmbuf_free(m);
		rxq->rx_errors++;
		first = last = nullptr;
	};
	for (uint16_t i = 0; i < nb; i++) {
		ovx_mbuf *b = bufs[i];
		if (split[i] == SPLIT_BAD) {
			/* The packet it belongs to is lost; what follows starts anew. */
			if (first != nullptr) {
				last->next = b;
				drop(first);
			} else {
				drop(b);
			}
			continue;
		}
		b->data_len = uint16_t(b->data_len + crc);
		if (first == nullptr) {
			b->pkt_len = b->data_len;
			first = b;
		} else {
			last->next = b;
			first->nb_segs++;
			first->pkt_len += b->data_len;
		}
		last = b;
		if ((split[i] == SPLIT_MORE || !rules.limit_open_only) && first->pkt_len > rules.chain_max) {
			drop(first);
			continue;
		}
		if (split[i] == SPLIT_MORE)
			continue;
		if (first != b) {
			/* The controller reports the packet's results in its last
			 * descriptor. */
			first->ol_flags = b->ol_flags;
			first->hash = b->hash;
			first->vlan_tci = b->vlan_tci;
			first->packet_type = b->packet_type;
		}
		if (first->pkt_len < rules.min_len) {
			drop(first);
			continue;
		}
		if (crc != 0) {
			first->pkt_len -= crc;
			if (b->data_len > crc) {
				b->data_len = uint16_t(b->data_len - crc);
			} else {
				/* b holds only (part of) the check sequence: the rest
				 * ends the segment before it. */
				ovx_mbuf *prev = first;
				while (prev->next != b)
					prev = prev->next;
				const uint16_t rest = uint16_t(crc - b->data_len);
				if (prev->data_len < rest) {
					drop(first);
					continue;
				}
				prev->data_len = uint16_t(prev->data_len - rest);
				prev->next = nullptr;
				first->nb_segs--;
				ovx_pktmbuf_free_seg(b);
			}
		}
		bufs[out++] = first;
		first = last = nullptr;
	}
	rxq->first_seg = first;
	rxq->last_seg = last;
	return out;
}

/*
 * The scattered receive after its raw scan of n buffers: the leading
 * whole packets stay where they are (nothing is under reassembly), the
 * rest is reassembled behind them. The packets returned.
 */
template <class Q>
__ovx_always_inline uint16_t recv_scattered_tail(Q *rxq, ovx_mbuf **pkts, uint16_t n, const uint8_t *split,
						 const chain_rules &rules)
{
	if (n == 0)
		return 0;
	uint16_t lead = 0;
	if (rxq->first_seg == nullptr) {
		while (lead < n && split[lead] == SPLIT_NONE &&
		       uint16_t(pkts[lead]->data_len + rxq->crc_len) >= rules.min_len)
			lead++;
		if (lead == n)
			return n;
	}
	return uint16_t(lead + reassemble(rxq, pkts + lead, uint16_t(n - lead), split + lead, rules));
}

} // namespace ovx::ethdev::vec

#endif /* OVX_ETHDEV_VEC_KIT_H */
