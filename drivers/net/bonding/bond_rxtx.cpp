/*
 * The bonded port's bursts, one pair per mode, the transmit hashes of the
 * balance and 802.3ad modes, and the transmit-load-balancing reorder.
 *
 * A burst on bonded queue q uses queue q of every slave. Packets a slave
 * does not accept stay the caller's and end up after the returned count.
 * Bursts that split the caller's array over slaves do it in chunks of
 * SPLIT_CHUNK packets, so their per-slave rows live on the stack; they stop
 * after the first chunk that left packets unsent.
 */
#include <stdlib.h>
#include <string.h>

#include "bond_private.h"
#include "ovx_alarm.h"
#include "ovx_cxx.h"
#include "ovx_prefetch.h"

namespace ovx::bond {

uint64_t tlb_last_obytets[OVX_MAX_ETHPORTS];

namespace {

/* Spreads the first slave of round-robin bursts; shared by every port and
 * queue without synchronisation, as it only spreads the start. */
uint32_t slave_idx;

constexpr unsigned ROW_LEN = SPLIT_CHUNK + 2; /* room for a slow frame in 802.3ad rows */

inline uint16_t be16_at(const uint8_t *p, unsigned off)
{
	return uint16_t(p[off] << 8 | p[off + 1]);
}

/* A 16-bit word as stored (little-endian reading), 0 past the data. */
inline uint32_t le16_at(const uint8_t *p, unsigned len, unsigned off)
{
	return off + 2 <= len ? uint32_t(p[off] | p[off + 1] << 8) : 0;
}

inline uint32_t le32_at(const uint8_t *p, unsigned off)
{
	return uint32_t(p[off]) | uint32_t(p[off + 1]) << 8 | uint32_t(p[off + 2]) << 16 | uint32_t(p[off + 3]) << 24;
}

inline uint32_t ether_hash(const uint8_t *p, unsigned len)
{
	return (le16_at(p, len, 0) ^ le16_at(p, len, 6)) ^ (le16_at(p, len, 2) ^ le16_at(p, len, 8)) ^
	       (le16_at(p, len, 4) ^ le16_at(p, len, 10));
}

/* The layer-3 part of the hashes; *l4 gets the layer-4 part for l34. */
uint32_t l3_hash(const ovx_mbuf *m, bool *is_ip, uint32_t *l4)
{
	*is_ip = false;
	*l4 = 0;
	uint16_t type;
	unsigned vlan_len;
	if (!frame_ether_type(m, &type, &vlan_len))
		return 0;
	const uint8_t *p = ovx_pktmbuf_mtod(m, const uint8_t *);
	const unsigned len = m->data_len;
	const unsigned l3 = 14 + vlan_len;
	uint8_t proto;
	unsigned l4off;
	uint32_t h = 0;
	if (type == ETHER_TYPE_IPV4) {
		if (l3 + 20 > len)
			return 0;
		*is_ip = true;
		h = le32_at(p, l3 + 12) ^ le32_at(p, l3 + 16);
		proto = p[l3 + 9];
		if ((be16_at(p, l3 + 6) & 0x3FFF) != 0)
			return h; /* a fragment hashes on its addresses only */
		l4off = l3 + unsigned(p[l3] & 0xF) * 4;
	} else if (type == ETHER_TYPE_IPV6) {
		if (l3 + 40 > len)
			return 0;
		*is_ip = true;
		for (unsigned w = 0; w < 4; w++)
			h ^= le32_at(p, l3 + 8 + 4 * w) ^ le32_at(p, l3 + 24 + 4 * w);
		proto = p[l3 + 6];
		l4off = l3 + 40;
	} else {
		return 0;
	}
	if ((proto == 6 || proto == 17) && l4off + 4 <= len)
		*l4 = le16_at(p, len, l4off) ^ le16_at(p, len, l4off + 2);
	return h;
}

inline uint16_t fold_mod(uint32_t h, uint8_t n)
{
	h ^= h >> 16;
	h ^= h >> 8;
	return n != 0 ? uint16_t(h % n) : uint16_t(h);
}

/* ---- split transmit ---- */

struct tx_rows {
	ovx_mbuf *pkts[BOND_MAX_SLAVES][ROW_LEN];
	uint16_t count[BOND_MAX_SLAVES];
	uint8_t slow[BOND_MAX_SLAVES]; /* 1 when the row starts with a slow frame */
};

/*
 * Sends every row on its slave; slow frames not accepted are freed. The
 * unsent application packets of each row are copied, in order, to the end
 * of bufs[0..n), those of later rows before those of earlier ones. Returns
 * the application packets accepted.
 */
uint16_t send_rows(uint16_t qid, tx_rows &rows, const uint16_t *slaves, unsigned nslaves, ovx_mbuf **bufs,
		   uint16_t n)
{
	uint16_t sent = 0, unsent_total = 0;
	for (unsigned k = 0; k < nslaves; k++) {
		const uint16_t c = rows.count[k];
		if (c == 0)
			continue;
		uint16_t a = ovx_eth_tx_burst(slaves[k], qid, rows.pkts[k], c);
		uint16_t from = a;
		if (rows.slow[k]) {
			if (a == 0) {
				ovx_pktmbuf_free(rows.pkts[k][0]);
				from = 1;
			} else {
				a--;
			}
		}
		sent = uint16_t(sent + a);
		const uint16_t left = uint16_t(c - from);
		if (left == 0)
			continue;
		unsent_total = uint16_t(unsent_total + left);
		memcpy(&bufs[n - unsent_total], &rows.pkts[k][from], sizeof(ovx_mbuf *) * left);
	}
	return sent;
}

/* Copies the active list; its length. */
inline uint16_t active_copy(const bond_port_private *internals, uint16_t *slaves)
{
	uint16_t n = active_total(internals);
	slaves_copy(slaves, internals->active_list, n);
	return n;
}

/*
 * Splits the burst over the active slaves by `pick`(packet, index, slave
 * count), chunk by chunk; `begin` and `end` run around each chunk.
 */
template <class Begin, class Pick, class End>
uint16_t split_tx(bond_txq *q, ovx_mbuf **bufs, uint16_t nb_pkts, Begin begin, Pick pick, End end)
{
	uint16_t slaves[BOND_MAX_SLAVES];
	const uint16_t n = active_copy(q->internals, slaves);
	if (n == 0)
		return 0;
	return in_chunks(bufs, nb_pkts, [&](ovx_mbuf **b, uint16_t len) {
		tx_rows rows;
		memset(rows.count, 0, sizeof(rows.count));
		memset(rows.slow, 0, sizeof(rows.slow));
		begin(n);
		for (uint16_t i = 0; i < len; i++) {
			unsigned k = pick(b[i], i, n);
			rows.pkts[k][rows.count[k]++] = b[i];
		}
		end(n, len);
		return send_rows(q->queue_id, rows, slaves, n, b, len);
	});
}

/* Distributing slaves of an 802.3ad active list (their positions). */
unsigned distributing_positions(const uint16_t *slaves, unsigned n, uint8_t *pos)
{
	unsigned d = 0;
	for (unsigned i = 0; i < n; i++)
		if (__atomic_load_n(&mode_8023ad_ports[slaves[i]].actor_state, __ATOMIC_RELAXED) & LACP_STATE_DISTRIBUTING)
			pos[d++] = uint8_t(i);
	return d;
}

uint16_t tx_8023ad(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts, bool with_slow)
{
	auto *q = static_cast<bond_txq *>(queue);
	bond_port_private *internals = q->internals;
	/* The update alarm may be sending an idle bond's slow frames on these
	 * slave queues (bond_8023ad_idle_slow_tx): never wait for it, leave
	 * the burst with the caller as a full queue would. */
	if (with_slow && !ovx_spinlock_trylock(&q->slow_tx_lock))
		return 0;
	ovx::scope_exit unlock([&] {
		if (with_slow)
			ovx_spinlock_unlock(&q->slow_tx_lock);
	});
	if (with_slow)
		__atomic_store_n(&q->tx_calls, q->tx_calls + 1, __ATOMIC_RELAXED);
	uint16_t slaves[BOND_MAX_SLAVES];
	const uint16_t n = active_copy(internals, slaves);
	if (n == 0 || (!with_slow && nb_pkts == 0))
		return 0;
	bool first = true;
	auto chunk = [&](ovx_mbuf **b, uint16_t len) -> uint16_t {
		tx_rows rows;
		memset(rows.count, 0, sizeof(rows.count));
		memset(rows.slow, 0, sizeof(rows.slow));
		if (with_slow && first) {
			for (unsigned k = 0; k < n; k++) {
				void *slow;
				ovx_ring *r = mode_8023ad_ports[slaves[k]].tx_ring;
				if (r != nullptr && ovx_ring_dequeue(r, &slow) == 0) {
					rows.pkts[k][0] = static_cast<ovx_mbuf *>(slow);
					rows.count[k] = 1;
					rows.slow[k] = 1;
				}
			}
		}
		first = false;
		uint8_t dist[BOND_MAX_SLAVES];
		const unsigned d = distributing_positions(slaves, n, dist);
		if (d == 0) {
			send_rows(q->queue_id, rows, slaves, n, b, 0);
			return 0;
		}
		for (uint16_t i = 0; i < len; i++) {
			unsigned k = dist[internals->xmit_hash(b[i], uint8_t(d))];
			rows.pkts[k][rows.count[k]++] = b[i];
		}
		return send_rows(q->queue_id, rows, slaves, n, b, len);
	};
	if (nb_pkts == 0) {
		chunk(bufs, 0);
		return 0;
	}
	return in_chunks(bufs, nb_pkts, chunk);
}

} // namespace

bool frame_ether_type(const ovx_mbuf *m, uint16_t *ether_type, unsigned *vlan_len)
{
	const uint8_t *p = ovx_pktmbuf_mtod(m, const uint8_t *);
	const unsigned len = m->data_len;
	if (len < 14)
		return false;
	uint16_t t = be16_at(p, 12);
	unsigned v = 0;
	if (t == ETHER_TYPE_VLAN) {
		if (len < 18)
			return false;
		t = be16_at(p, 16);
		v = 4;
		if (t == ETHER_TYPE_VLAN) {
			if (len < 22)
				return false;
			t = be16_at(p, 20);
			v = 8;
		}
	}
	*ether_type = t;
	*vlan_len = v;
	return true;
}

/* ---- hashes ---- */

uint16_t xmit_l2_hash(const ovx_mbuf *buf, uint8_t slave_count)
{
	uint32_t h = ether_hash(ovx_pktmbuf_mtod(buf, const uint8_t *), buf->data_len);
	h ^= h >> 8;
	return slave_count != 0 ? uint16_t(h % slave_count) : uint16_t(h);
}

uint16_t xmit_l23_hash(const ovx_mbuf *buf, uint8_t slave_count)
{
	bool ip;
	uint32_t l4;
	uint32_t h = ether_hash(ovx_pktmbuf_mtod(buf, const uint8_t *), buf->data_len) ^ l3_hash(buf, &ip, &l4);
	return fold_mod(h, slave_count);
}

uint16_t xmit_l34_hash(const ovx_mbuf *buf, uint8_t slave_count)
{
	bool ip;
	uint32_t l4;
	uint32_t l3 = l3_hash(buf, &ip, &l4);
	if (!ip)
		return 0;
	return fold_mod(l3 ^ l4, slave_count);
}

/* ---- receive ---- */

uint16_t bond_ethdev_rx_burst(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts)
{
	auto *q = static_cast<bond_rxq *>(queue);
	bond_port_private *internals = q->internals;
	uint16_t n = 0;
	for (unsigned i = 0; i < active_total(internals) && n < nb_pkts; i++)
		n = uint16_t(n + ovx_eth_rx_burst(slave_at(internals->active_list, i), q->queue_id, bufs + n, uint16_t(nb_pkts - n)));
	return n;
}

uint16_t bond_ethdev_rx_burst_active_backup(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts)
{
	auto *q = static_cast<bond_rxq *>(queue);
	bond_port_private *internals = q->internals;
	if (active_total(internals) == 0)
		return 0;
	return ovx_eth_rx_burst(__atomic_load_n(&internals->current_primary, __ATOMIC_RELAXED), q->queue_id, bufs, nb_pkts);
}

uint16_t bond_ethdev_rx_burst_8023ad_fast_queue(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts)
{
	auto *q = static_cast<bond_rxq *>(queue);
	bond_port_private *internals = q->internals;
	uint16_t slaves[BOND_MAX_SLAVES];
	const uint16_t n = active_copy(internals, slaves);
	if (n == 0)
		return 0;
	unsigned idx = internals->rx_next_slave % n;
	uint16_t got = 0;
	for (unsigned i = 0; i < n && got < nb_pkts; i++) {
		got = uint16_t(got + ovx_eth_rx_burst(slaves[idx], q->queue_id, bufs + got, uint16_t(nb_pkts - got)));
		idx = (idx + 1) % n;
	}
	internals->rx_next_slave = uint16_t(idx);
	return got;
}

uint16_t bond_ethdev_rx_burst_8023ad(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts)
{
	auto *q = static_cast<bond_rxq *>(queue);
	bond_port_private *internals = q->internals;
	ovx_ether_addr bond_mac = ovx_eth_devices[internals->bond_port_id].data->mac_addrs[0];
	uint16_t slaves[BOND_MAX_SLAVES];
	const uint16_t n = active_copy(internals, slaves);
	if (n == 0)
		return 0;
	unsigned idx = internals->rx_next_slave;
	if (idx >= n)
		idx = 0;
	const bool promisc = internals->promiscuous_on;
	uint16_t got = 0;
	for (unsigned i = 0; i < n && got < nb_pkts; i++) {
		const uint16_t sp = slaves[idx];
		const bool collecting =
			(__atomic_load_n(&mode_8023ad_ports[sp].actor_state, __ATOMIC_RELAXED) & LACP_STATE_COLLECTING) != 0;
		uint16_t start = got;
		got = uint16_t(got + ovx_eth_rx_burst(sp, q->queue_id, bufs + got, uint16_t(nb_pkts - got)));
		uint16_t j = start;
		while (j < got) {
			ovx_mbuf *m = bufs[j];
			if (m->packet_type != 0 && m->packet_type != OVX_PTYPE_L2_ETHER) {
				j++;
				continue;
			}
			const uint8_t *p = ovx_pktmbuf_mtod(m, const uint8_t *);
			bool take;
			uint16_t type = 0;
			if (m->data_len < 14) {
				take = true; /* not even an Ethernet header */
			} else {
				type = be16_at(p, 12);
				const bool untagged = (m->ol_flags & PKT_RX_VLAN) == 0 || m->vlan_tci == 0;
				const bool slow = type == ETHER_TYPE_SLOW && m->data_len > 14 &&
						  (p[14] == SLOW_SUBTYPE_LACP || p[14] == SLOW_SUBTYPE_MARKER) && untagged;
				const auto *dst = reinterpret_cast<const ovx_ether_addr *>(p);
				take = slow || !collecting ||
				       (!promisc && !ovx_is_multicast_ether_addr(dst) && !ovx_is_same_ether_addr(dst, &bond_mac));
			}
			if (!take) {
				j++;
				continue;
			}
			if (type == ETHER_TYPE_SLOW)
				bond_mode_8023ad_handle_slow_pkt(internals, sp, m);
			else
				ovx_pktmbuf_free(m);
			got--;
			memmove(&bufs[j], &bufs[j + 1], sizeof(ovx_mbuf *) * size_t(got - j));
		}
		idx = idx + 1 >= n ? 0 : idx + 1;
	}
	internals->rx_next_slave = uint16_t(idx);
	return got;
}

/* ---- transmit ---- */

uint16_t bond_ethdev_tx_burst_round_robin(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts)
{
	auto *q = static_cast<bond_txq *>(queue);
	if (nb_pkts == 0) {
		if (active_total(q->internals) != 0)
			slave_idx = 1;
		return 0;
	}
	uint32_t start = 0;
	return split_tx(
		q, bufs, nb_pkts, [&](uint16_t) { start = slave_idx; },
		[&](const ovx_mbuf *, uint16_t i, uint16_t n) { return unsigned((start + i) % n); },
		[&](uint16_t n, uint16_t len) { slave_idx = (start + len - 1) % n + 1; });
}

uint16_t bond_ethdev_tx_burst_active_backup(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts)
{
	auto *q = static_cast<bond_txq *>(queue);
	bond_port_private *internals = q->internals;
	if (active_total(internals) == 0)
		return 0;
	return ovx_eth_tx_burst(__atomic_load_n(&internals->current_primary, __ATOMIC_RELAXED), q->queue_id, bufs, nb_pkts);
}

uint16_t bond_ethdev_tx_burst_balance(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts)
{
	auto *q = static_cast<bond_txq *>(queue);
	const xmit_hash_t hash = q->internals->xmit_hash;
	return split_tx(
		q, bufs, nb_pkts, [](uint16_t) {},
		[hash](const ovx_mbuf *m, uint16_t, uint16_t n) { return unsigned(hash(m, uint8_t(n))); },
		[](uint16_t, uint16_t) {});
}

uint16_t bond_ethdev_tx_burst_broadcast(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts)
{
	auto *q = static_cast<bond_txq *>(queue);
	uint16_t slaves[BOND_MAX_SLAVES];
	const uint8_t n = uint8_t(active_copy(q->internals, slaves));
	if (n == 0)
		return 0;
	/* Every slave frees every segment it sends, so every segment carries
	 * one reference per slave. */
	for (uint16_t i = 0; i < nb_pkts; i++)
		for (ovx_mbuf *seg = bufs[i]; seg != nullptr; seg = seg->next)
			ovx_mbuf_refcnt_update(seg, int16_t(n - 1));
	uint16_t accepted[BOND_MAX_SLAVES];
	unsigned best = 0;
	for (unsigned k = 0; k < n; k++) {
		accepted[k] = ovx_eth_tx_burst(slaves[k], q->queue_id, bufs, nb_pkts);
		if (accepted[k] > accepted[best])
			best = k;
	}
	for (unsigned k = 0; k < n; k++) {
		if (k == best)
			continue;
		for (uint16_t i = accepted[k]; i < nb_pkts; i++)
			ovx_pktmbuf_free(bufs[i]);
	}
	return accepted[best];
}

uint16_t bond_ethdev_tx_burst_tlb(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts)
{
	auto *q = static_cast<bond_txq *>(queue);
	bond_port_private *internals = q->internals;
	const uint16_t n = active_total(internals);
	if (n == 0)
		return 0;
	uint16_t order[BOND_MAX_SLAVES];
	slaves_copy(order, internals->tlb_order, n);
	ovx_ether_addr primary_mac;
	ovx_eth_macaddr_get(internals->preferred_primary, &primary_mac);
	if (nb_pkts > 3)
		for (unsigned i = 0; i < 3; i++)
			ovx_prefetch0(ovx_pktmbuf_mtod(bufs[i], void *));
	uint16_t sent = 0;
	for (unsigned k = 0; k < n && sent < nb_pkts; k++) {
		ovx_ether_addr slave_mac;
		ovx_eth_macaddr_get(order[k], &slave_mac);
		for (uint16_t i = sent; i < nb_pkts; i++) {
			if (i + 3 < nb_pkts)
				ovx_prefetch0(ovx_pktmbuf_mtod(bufs[i + 3], void *));
			if (bufs[i]->data_len < 12)
				continue;
			auto *src = ovx_pktmbuf_mtod_offset(bufs[i], ovx_ether_addr *, 6);
			if (ovx_is_same_ether_addr(src, &primary_mac))
				ovx_ether_addr_copy(&slave_mac, src);
		}
		sent = uint16_t(sent + ovx_eth_tx_burst(order[k], q->queue_id, bufs + sent, uint16_t(nb_pkts - sent)));
	}
	return sent;
}

uint16_t bond_ethdev_tx_burst_8023ad(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts)
{
	return tx_8023ad(queue, bufs, nb_pkts, true);
}

uint16_t bond_ethdev_tx_burst_8023ad_fast_queue(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts)
{
	return tx_8023ad(queue, bufs, nb_pkts, false);
}

/*
 * The 802.3ad bursts send the slow frames waiting in the slaves' tx_ring,
 * but an application may call transmit only when it has frames (or never,
 * on a bond it only receives from); then LACPDUs and marker responses
 * would wait for good and the partner would time the aggregate out. So the
 * update alarm sends them itself once no transmit call came on any bonded
 * queue for a whole update period.
 *
 * A slave queue must never have two senders. The alarm sends on the
 * slaves' queue 0, which only bonded queue 0's burst otherwise uses, and
 * holds that queue's slow_tx_lock meanwhile; the burst takes the same lock
 * with a try-lock and, when the alarm has it, returns at once with the
 * packets left to the caller. Neither side ever waits: the burst stays
 * free of blocking, and the alarm, finding the lock taken, knows the
 * application is inside the burst just then and leaves the frames to it.
 */
void bond_8023ad_idle_slow_tx(ovx_eth_dev *bond_dev)
{
	bond_port_private *internals = bond_priv(bond_dev);
	const uint16_t nq = bond_dev->data->nb_tx_queues;
	if (internals->lacp_params.dedicated_queues_on || nq == 0)
		return;
	bool called = false;
	for (uint16_t i = 0; i < nq; i++) {
		auto *bq = static_cast<bond_txq *>(bond_dev->data->tx_queues[i]);
		if (bq == nullptr)
			continue;
		const uint32_t calls = __atomic_load_n(&bq->tx_calls, __ATOMIC_RELAXED);
		if (calls != bq->tx_calls_seen) {
			bq->tx_calls_seen = calls;
			called = true;
		}
	}
	auto *q = static_cast<bond_txq *>(bond_dev->data->tx_queues[0]);
	if (called || q == nullptr || !ovx_spinlock_trylock(&q->slow_tx_lock))
		return;
	ovx::scope_exit unlock([&] { ovx_spinlock_unlock(&q->slow_tx_lock); });
	for (unsigned i = 0; i < active_total(internals); i++) {
		const uint16_t sp = slave_at(internals->active_list, i);
		ovx_ring *r = mode_8023ad_ports[sp].tx_ring;
		void *slow;
		/* The ring holds one frame; as in the burst, a frame the slave
		 * refuses is not retried. */
		for (unsigned k = 0; k < 2 && r != nullptr && ovx_ring_dequeue(r, &slow) == 0; k++) {
			auto *m = static_cast<ovx_mbuf *>(slow);
			if (ovx_eth_tx_burst(sp, q->queue_id, &m, 1) != 1)
				ovx_pktmbuf_free(m);
		}
	}
}

/* ---- transmit-load-balancing reorder ---- */

namespace {

struct tlb_bandwidth_entry {
	uint64_t bwg_left_int;
	uint64_t bwg_left_remainder;
	uint8_t slave;
};

int bandwidth_cmp(const void *a, const void *b)
{
	const auto *x = static_cast<const tlb_bandwidth_entry *>(a);
	const auto *y = static_cast<const tlb_bandwidth_entry *>(b);
	int64_t diff = int64_t(y->bwg_left_int - x->bwg_left_int);
	if (diff > 0)
		return 1;
	if (diff < 0)
		return -1;
	diff = int64_t(y->bwg_left_remainder - x->bwg_left_remainder);
	return diff > 0 ? 1 : diff < 0 ? -1 : 0;
}

} // namespace

void bond_ethdev_update_tlb_slave_cb(void *arg)
{
	auto *internals = static_cast<bond_port_private *>(arg);
	internals->tlb_update_count++;
	const bool update = internals->tlb_update_count >= 10;
	tlb_bandwidth_entry bw[BOND_MAX_SLAVES];
	const uint16_t n = active_total(internals);
	for (unsigned i = 0; i < n; i++) {
		const uint16_t sp = slave_at(internals->active_list, i);
		ovx_eth_stats st;
		ovx_eth_stats_get(sp, &st);
		ovx_eth_link link;
		ovx_eth_link_get_nowait(sp, &link);
		const uint64_t load = st.obytes - tlb_last_obytets[sp];
		bw[i] = {0, 0, uint8_t(sp)};
		if (link.link_speed != 0) {
			const uint64_t k = uint64_t(link.link_speed) * 1000000 / 8 * (internals->tlb_update_count + 1) * 10;
			const uint64_t r = k - 1000 * load;
			bw[i].bwg_left_int = r / k;
			bw[i].bwg_left_remainder = r % k;
		}
		if (update)
			tlb_last_obytets[sp] = st.obytes;
	}
	if (update)
		internals->tlb_update_count = 0;
	qsort(bw, n, sizeof(bw[0]), bandwidth_cmp);
	for (unsigned i = 0; i < n; i++)
		set_slave_at(internals->tlb_order, i, bw[i].slave);
	ovx_eal_alarm_set(10000, bond_ethdev_update_tlb_slave_cb, arg);
}

void bond_tlb_enable(bond_port_private *internals)
{
	bond_ethdev_update_tlb_slave_cb(internals);
}

void bond_tlb_disable(bond_port_private *internals)
{
	ovx_eal_alarm_cancel(bond_ethdev_update_tlb_slave_cb, internals);
}

void bond_tlb_activate_slave(bond_port_private *internals)
{
	for (unsigned i = 0; i < active_total(internals); i++)
		tlb_last_obytets[slave_at(internals->active_list, i)] = 0;
}

} // namespace ovx::bond
