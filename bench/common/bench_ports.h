/*
 * The loops the port benchmarks share, 64-byte frames in bursts of 32
 * from one pool:
 *
 *   bench::ports::fill(pool, b, dst)            32 frames to dst
 *   bench::ports::moved                         what a row prepared, sent
 *                                               and received; judge() fails
 *                                               the row that moved less
 *                                               than it timed
 *   bench::ports::ring_loop(state, port, pool)  a ring port's transmit,
 *                                               then receive
 *   bench::ports::ring_depth_loop(state, port, pool, depth)
 *                                               the driver rows' comparator:
 *                                               a ring port holding depth
 *                                               buffers in flight, touching
 *                                               what a driver's receive and
 *                                               transmit touch of them
 *                                               (ring_depth; as a case of
 *                                               bench::rounds,
 *                                               ring_depth_seconds)
 *   bench::ports::prime_headers(pool, n)        an Ethernet/IPv4/TCP header
 *                                               in every buffer of the pool
 *   bench::ports::model_loop(state, port, dp, mac, pool)
 *                                               out through a port on a
 *                                               controller model, the
 *                                               captured frames back on its
 *                                               wire, pumped in this thread,
 *                                               received again
 *   bench::ports::ring_handler_pool(name, n, cache, room)  a packet pool on the
 *                                               ring handler, whatever the default
 *   bench::ports::start_port(port, pool)        one queue each way, started
 *   bench::ports::ratio(a, b)                   per-repetition ratio a / b
 *   bench::ports::fixture_burst_loop(state, rings, wb, rxq, rx, txq, tx)
 *                                               a driver's receive, then
 *                                               transmit of what came in, on
 *                                               a ring fixture that writes
 *                                               32 receive descriptors back
 *                                               before and completes the
 *                                               transmit after
 *   bench::ports::fixture_share_loop(state, rings, wb, nb_rx, nb_tx)
 *                                               the fixture's part of it alone
 *   bench::ports::net_ratio(a, b, f)            per-repetition (a - f) / (b - f)
 */
#ifndef BENCH_PORTS_H
#define BENCH_PORTS_H

#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench_harness.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"

namespace bench::ports {

constexpr uint16_t burst = 32;
constexpr unsigned frame_len = 64;

/* 32 frames to `dst` from the pool (an experimental EtherType). */
inline void fill(ovx_mempool *pool, ovx_mbuf **b, const uint8_t *dst)
{
	if (ovx_pktmbuf_alloc_bulk(pool, b, burst) != 0)
		abort();
	for (uint16_t i = 0; i < burst; i++) {
		uint8_t *d = ovx_pktmbuf_mtod(b[i], uint8_t *);
		memcpy(d, dst, 6);
		memset(d + 6, 0x02, 6);
		d[12] = 0x88;
		d[13] = 0xb5;
		b[i]->data_len = frame_len;
		b[i]->pkt_len = frame_len;
	}
}

/*
 * The packets a row handled, counted in its loop. A row claims `burst`
 * packets per iteration; judge() fails it (the reporter keeps the row's
 * name and the counts, and the benchmark exits non-zero) when any stage it
 * counted moved fewer, since its time would then be that of less work.
 * A stage left at the sentinel `unused` is not part of the row.
 */
struct moved {
	static constexpr uint64_t unused = ~uint64_t(0);
	uint64_t prepared = unused, sent = 0, received = 0;

	void judge(benchmark::State &state) const
	{
		const uint64_t want = uint64_t(state.iterations()) * burst;
		state.SetItemsProcessed(int64_t(want));
		if (received == want && sent == want && (prepared == unused || prepared == want))
			return;
		char why[160];
		snprintf(why, sizeof(why), "moved less than it timed: %llu packets claimed, %llu received, %s%llu sent",
			 (unsigned long long)want, (unsigned long long)received,
			 prepared == unused ? "" : (std::to_string(prepared) + " prepared, ").c_str(),
			 (unsigned long long)sent);
		state.SkipWithError(why);
	}
};

inline void ring_loop(benchmark::State &state, uint16_t port, ovx_mempool *pool)
{
	ovx_mbuf *b[burst];
	const uint8_t dst[6] = {0x02, 0x02, 0x02, 0x02, 0x02, 0x02};
	moved c;
	for (auto _ : state) {
		fill(pool, b, dst);
		uint16_t n = ovx_eth_tx_burst(port, 0, b, burst);
		c.sent += n;
		for (uint16_t i = n; i < burst; i++)
			ovx_pktmbuf_free(b[i]);
		n = ovx_eth_rx_burst(port, 0, b, burst);
		c.received += n;
		for (uint16_t i = 0; i < n; i++)
			ovx_pktmbuf_free(b[i]);
	}
	c.judge(state);
}

/*
 * The comparator of a driver's receive and simple transmit on pre-filled
 * rings: a ring port with `depth` buffers in flight, as many as the
 * driver's receive and transmit rings hold, so that its buffers leave the
 * first-level cache as the driver's do. Per burst it takes 32 buffers
 * from the pool in bulk and writes what a receive writes of them (the
 * rearm word, lengths, flags, type and hash: their first line), sends
 * them into the ring, receives the 32 that went in `depth` buffers
 * earlier, reads what a transmit reads of them (address, offset, length)
 * and puts them back in bulk. Neither side touches frame bytes.
 *
 *   ring_depth d(port, pool, 640);
 *   if (!d.prime()) ...;          // depth - 32 buffers into the ring, untimed
 *   ... d.burst(counts) ...       // timed
 *   d.drain();                    // what is left back to the pool
 */
class ring_depth {
public:
	ring_depth(uint16_t port, ovx_mempool *pool, unsigned depth) : port_(port), pool_(pool), depth_(depth) {}

	bool prime()
	{
		std::vector<ovx_mbuf *> held(depth_ - bench::ports::burst);
		return ovx_mempool_get_bulk(pool_, reinterpret_cast<void **>(held.data()), unsigned(held.size())) == 0 &&
		       ovx_eth_tx_burst(port_, 0, held.data(), uint16_t(held.size())) == held.size();
	}

	__attribute__((always_inline)) void burst(moved &c)
	{
		ovx_mbuf *b[bench::ports::burst];
		if (ovx_mempool_get_bulk(pool_, reinterpret_cast<void **>(b), bench::ports::burst) != 0)
			return;
		for (ovx_mbuf *m : b) {
			m->data_off = OVX_PKTMBUF_HEADROOM;
			m->nb_segs = 1;
			m->port = port_;
			m->pkt_len = m->data_len = frame_len;
			m->packet_type = 0x11;
			m->ol_flags = PKT_RX_RSS_HASH | PKT_RX_IP_CKSUM_GOOD | PKT_RX_L4_CKSUM_GOOD;
			m->hash.rss = 0x1234;
			m->vlan_tci = 0;
		}
		uint16_t n = ovx_eth_tx_burst(port_, 0, b, bench::ports::burst);
		c.sent += n;
		if (n != bench::ports::burst)
			ovx_mempool_put_bulk(pool_, reinterpret_cast<void **>(b + n), bench::ports::burst - n);
		n = ovx_eth_rx_burst(port_, 0, b, bench::ports::burst);
		c.received += n;
		for (uint16_t i = 0; i < n; i++)
			touched_ += b[i]->buf_iova + b[i]->data_off + b[i]->data_len;
		ovx_mempool_put_bulk(pool_, reinterpret_cast<void **>(b), n);
	}

	void drain()
	{
		keep(touched_);
		ovx_mbuf *b[bench::ports::burst];
		uint16_t n;
		while ((n = ovx_eth_rx_burst(port_, 0, b, bench::ports::burst)) != 0)
			ovx_mempool_put_bulk(pool_, reinterpret_cast<void **>(b), n);
	}

private:
	uint16_t port_;
	ovx_mempool *pool_;
	unsigned depth_;
	uint64_t touched_ = 0;
};

/* The depth of the driver benches' rings: 128 receive and 512 transmit
 * descriptors, as a port started with its default queues has. */
constexpr unsigned driver_depth = 128 + 512;

inline void ring_depth_loop(benchmark::State &state, uint16_t port, ovx_mempool *pool, unsigned depth)
{
	ring_depth d(port, pool, depth);
	if (!d.prime()) {
		state.SkipWithError("the ring port does not take the buffers in flight");
		return;
	}
	moved c;
	for (auto _ : state)
		d.burst(c);
	d.drain();
	c.judge(state);
}

/*
 * The same comparator as a case of bench::rounds: `frames` packets in
 * bursts of 32 at the drivers' depth, the seconds they took; it aborts,
 * naming itself, when it moved fewer than it timed.
 */
inline double ring_depth_seconds(uint16_t port, ovx_mempool *pool, unsigned frames)
{
	ring_depth d(port, pool, driver_depth);
	if (!d.prime()) {
		fprintf(stderr, "ring port at depth %u: the ring does not take the buffers in flight\n", driver_depth);
		abort();
	}
	moved c;
	const auto t0 = std::chrono::steady_clock::now();
	for (unsigned done = 0; done < frames; done += burst)
		d.burst(c);
	const auto t1 = std::chrono::steady_clock::now();
	d.drain();
	if (c.sent < frames || c.received < frames) {
		fprintf(stderr, "ring port at depth %u moved less than it timed: %u claimed, %llu sent, %llu received\n",
			driver_depth, frames, (unsigned long long)c.sent, (unsigned long long)c.received);
		abort();
	}
	return std::chrono::duration<double>(t1 - t0).count();
}

/* Every buffer of the pool (n of them) carries a 64-byte Ethernet/IPv4/TCP
 * frame at the receive offset, so a transmit prepare has real headers to
 * check and sum (the ring fixtures write descriptors, never frame bytes). */
inline bool prime_headers(ovx_mempool *pool, unsigned n)
{
	std::vector<ovx_mbuf *> all(n);
	if (ovx_pktmbuf_alloc_bulk(pool, all.data(), n) != 0)
		return false;
	for (ovx_mbuf *m : all) {
		uint8_t *d = static_cast<uint8_t *>(m->buf_addr) + OVX_PKTMBUF_HEADROOM;
		memset(d, 0, frame_len);
		d[12] = 0x08; /* IPv4 */
		d[14] = 0x45;
		d[17] = frame_len - 14 - 4; /* total length: the frame less its check sequence */
		d[22] = 64;
		d[23] = 6; /* TCP */
		d[46] = 0x50; /* a 20-byte TCP header */
	}
	for (ovx_mbuf *m : all)
		ovx_pktmbuf_free(m);
	return true;
}

/* `dp` is the model's data path: capture() and pump(). */
template <typename DataPath>
void model_loop(benchmark::State &state, uint16_t port, DataPath &dp, const uint8_t *mac, ovx_mempool *pool)
{
	ovx_mbuf *b[burst];
	moved c;
	for (auto _ : state) {
		fill(pool, b, mac);
		uint16_t n = ovx_eth_tx_burst(port, 0, b, burst);
		c.sent += n;
		for (uint16_t i = n; i < burst; i++)
			ovx_pktmbuf_free(b[i]);
		for (auto &f : dp.capture().captured)
			dp.capture().inject(std::move(f));
		dp.capture().captured.clear();
		dp.pump();
		n = ovx_eth_rx_burst(port, 0, b, burst);
		c.received += n;
		for (uint16_t i = 0; i < n; i++)
			ovx_pktmbuf_free(b[i]);
	}
	c.judge(state);
}

/* A packet pool on the ring handler, whatever the platform's default. */
inline ovx_mempool *ring_handler_pool(const char *name, unsigned n, unsigned cache, uint16_t room)
{
	ovx_pktmbuf_pool_private priv = {room, 0};
	ovx_mempool *mp = ovx_mempool_create_empty(name, n, OVX_MBUF_HDR_SIZE + room, cache, sizeof(priv), 0, 0);
	if (mp == nullptr)
		return nullptr;
	if (ovx_mempool_set_ops_byname(mp, "ring_mp_mc", nullptr) != 0) {
		ovx_mempool_free(mp);
		return nullptr;
	}
	ovx_pktmbuf_pool_init(mp, &priv);
	if (ovx_mempool_populate_default(mp) < 0) {
		ovx_mempool_free(mp);
		return nullptr;
	}
	ovx_mempool_obj_iter(mp, ovx_pktmbuf_init, nullptr);
	return mp;
}

/* One queue each way; `defaults`: the driver's queue configurations and
 * 128 receive descriptors in place of zeroed configurations and 512. */
inline int start_port(uint16_t port, ovx_mempool *pool, bool defaults = false)
{
	ovx_eth_conf conf = {};
	conf.rxmode.hw_strip_crc = 1;
	ovx_eth_rxconf rx = {};
	ovx_eth_txconf tx = {};
	if (ovx_eth_dev_configure(port, 1, 1, &conf) != 0 ||
	    ovx_eth_rx_queue_setup(port, 0, defaults ? 128 : 512, 0, defaults ? nullptr : &rx, pool) != 0 ||
	    ovx_eth_tx_queue_setup(port, 0, 512, 0, defaults ? nullptr : &tx) != 0)
		return -1;
	return ovx_eth_dev_start(port);
}

/* The per-repetition ratio a / b. */
inline spread ratio(const std::vector<double> &a, const std::vector<double> &b)
{
	std::vector<double> q;
	for (size_t i = 0; i < a.size() && i < b.size(); i++)
		q.push_back(a[i] / b[i]);
	return summarize(q);
}

template <class Rings, class Wb, class RxQ, class Rx, class TxQ, class Tx>
void fixture_burst_loop(benchmark::State &state, Rings &rings, const Wb &wb, RxQ &rxq, Rx rx, TxQ &txq, Tx tx)
{
	ovx_mbuf *b[burst];
	moved c;
	for (auto _ : state) {
		rings.complete_rx(burst, wb);
		const uint16_t n = rx(&rxq, b, burst);
		const uint16_t sent = tx(&txq, b, n);
		c.received += n;
		c.sent += sent;
		for (uint16_t i = sent; i < n; i++)
			ovx_pktmbuf_free(b[i]);
		rings.complete_tx();
	}
	c.judge(state);
}

/* The fixture's write-backs and completion alone: the receive ring is
 * given back by moving its tail, as a driver's refill would. */
template <class Rings, class Wb>
void fixture_share_loop(benchmark::State &state, Rings &rings, const Wb &wb, uint16_t nb_rx, uint16_t nb_tx)
{
	uint32_t rx_tail = nb_rx - 1;
	for (auto _ : state) {
		rings.complete_rx(burst, wb);
		rx_tail = (rx_tail + burst) % nb_rx;
		*rings.rx_tail() = rx_tail;
		*rings.tx_tail() = uint32_t((*rings.tx_tail() + burst) % nb_tx);
		rings.complete_tx();
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * burst);
}

inline spread net_ratio(const std::vector<double> &a, const std::vector<double> &b, const std::vector<double> &f)
{
	std::vector<double> q;
	for (size_t i = 0; i < a.size() && i < b.size() && i < f.size(); i++)
		q.push_back((a[i] - f[i]) / (b[i] - f[i]));
	return summarize(q);
}

} // namespace bench::ports

#endif /* BENCH_PORTS_H */
