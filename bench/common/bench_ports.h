/*
 * The loops the port benchmarks share, 64-byte frames in bursts of 32
 * from one pool:
 *
 *   bench::ports::fill(pool, b, dst)            32 frames to dst
 *   bench::ports::ring_loop(state, port, pool)  a ring port's transmit,
 *                                               then receive
 *   bench::ports::model_loop(state, port, dp, mac, pool)
 *                                               out through a port on a
 *                                               controller model, the
 *                                               captured frames back on its
 *                                               wire, pumped in this thread,
 *                                               received again
 *   bench::ports::start_port(port, pool)        one queue each way, started
 *   bench::ports::ratio(a, b)                   per-repetition ratio a / b
 */
#ifndef BENCH_PORTS_H
#define BENCH_PORTS_H

#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "bench_harness.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"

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

inline void ring_loop(benchmark::State &state, uint16_t port, ovx_mempool *pool)
{
	ovx_mbuf *b[burst];
	const uint8_t dst[6] = {0x02, 0x02, 0x02, 0x02, 0x02, 0x02};
	for (auto _ : state) {
		fill(pool, b, dst);
		uint16_t n = ovx_eth_tx_burst(port, 0, b, burst);
		for (uint16_t i = n; i < burst; i++)
			ovx_pktmbuf_free(b[i]);
		n = ovx_eth_rx_burst(port, 0, b, burst);
		for (uint16_t i = 0; i < n; i++)
			ovx_pktmbuf_free(b[i]);
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * burst);
}

/* `dp` is the model's data path: capture() and pump(). */
template <typename DataPath>
void model_loop(benchmark::State &state, uint16_t port, DataPath &dp, const uint8_t *mac, ovx_mempool *pool)
{
	ovx_mbuf *b[burst];
	uint64_t received = 0;
	for (auto _ : state) {
		fill(pool, b, mac);
		uint16_t n = ovx_eth_tx_burst(port, 0, b, burst);
		for (uint16_t i = n; i < burst; i++)
			ovx_pktmbuf_free(b[i]);
		for (auto &f : dp.capture().captured)
			dp.capture().inject(std::move(f));
		dp.capture().captured.clear();
		dp.pump();
		n = ovx_eth_rx_burst(port, 0, b, burst);
		received += n;
		for (uint16_t i = 0; i < n; i++)
			ovx_pktmbuf_free(b[i]);
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * burst);
	/* A loop that lost packets on the way would time less work. */
	if (received != uint64_t(state.iterations()) * burst)
		state.SkipWithError("packets lost in the model loop");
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

} // namespace bench::ports

#endif /* BENCH_PORTS_H */
