/*
 * The 40 GbE port's bursts per packet, 64-byte frames in bursts of 32, on
 * pre-filled rings in ordinary memory (test_i40e_rings.h plays the device:
 * it writes 32 receive descriptors back before each receive and marks the
 * transmitted ones done after; no model and no register hook in the loop):
 *
 *   BM_i40e_simple  bulk receive, then simple transmit of what came in;
 *   BM_i40e_full    the same with the full transmit path (prepare and
 *                   transmit, IPv4 header and TCP checksum offload);
 *   BM_fixture      the fixture's own part of those loops alone (the
 *                   write-backs and the transmit completion);
 *   BM_ring_port    the comparator: a ring port holding as many buffers in
 *                   flight as the two rings (640), 32 taken from the pool,
 *                   given the receive fields, sent, received and put back
 *                   per burst;
 *
 * and through the controller models, in this thread (no engine thread: the
 * doorbells move the frames), as bench/e1000 runs the em port:
 *
 *   BM_i40e_model   the 40 GbE port started with its default queues:
 *                   transmit burst, the captured frames put back on the
 *                   wire and pumped into the receive ring, receive burst;
 *   BM_em_model     the em port on the 82574L model, the same loop.
 *
 * All repeat five times, interleaved; the table at the end gives ns per
 * packet (CPU time), median [min-max], and the per-repetition ratios
 * simple / ring (gross: the fixture's share printed beside it, not taken
 * off), full / simple and i40e / em on the models, with the load average
 * at start and end and the CPU, the one least busy at start ("--cpus N" or
 * OVX_BENCH_CPUS). Every buffer carries an Ethernet/IPv4/TCP header, so the
 * full path's prepare has real headers to sum. Every row counts what it
 * prepared, sent and received; one that moved fewer packets than it timed
 * is named and fails the run (exit status 1).
 *
 * Needs root and 2 MB hugepages (OVX_TEST_HUGE_DIR or /mnt/kova-huge);
 * framework options after "--eal".
 */
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_burst.h"
#include "bench_gbench.h"
#include "bench_ports.h"
#include "i40e_model.h"
#include "i40e_model_datapath.h"
#include "i40e_ring_queues.h"
#include "i40e_rxtx.h"
#include "ovx_eal.h"
#include "ovx_errno.h"
#include "ovx_eth_ring.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "ovx_ring.h"
#include "test_i40e_rings.h"
#include "test_model_board.h"

namespace {

using namespace ovx::i40e;

using bench::ports::burst;
using bench::ports::frame_len;
/* The descriptor counts of a port started with the default queue configurations. */
constexpr uint16_t rx_ring_size = 128, tx_ring_size = 512;
static_assert(rx_ring_size + tx_ring_size == bench::ports::driver_depth, "the comparator holds what the rings hold");
using bench::burst::world;
uint16_t i40e_port;
ovx::model::I40eCard *i40e_card;
uint32_t ptype_map[256];

/* One port's queue pair over its own pre-filled rings. */
struct pair {
	test_i40e_rings rings{world.pool, rx_ring_size, tx_ring_size, sizeof(i40e_tx_entry)};
	i40e_rx_queue rxq;
	i40e_tx_queue txq;
	explicit pair(uint32_t txq_flags = 0)
	{
		i40e_test::bind_rxq(rxq, rings, world.pool, ptype_map);
		i40e_test::bind_txq(txq, rings);
		txq.txq_flags = txq_flags;
	}
	~pair()
	{
		i40e_test::release_rxq_extras(rxq);
		rings.release(sizeof(i40e_tx_entry));
	}
};
std::unique_ptr<pair> simple_q, full_q, fixture_q;

/* A 64-byte IPv4/TCP frame as the device reports it (packet type 26). */
const test_i40e_rings::rx_wb wb = {frame_len, 26, true, false, false};

void BM_i40e_simple(benchmark::State &state)
{
	pair &p = *simple_q;
	bench::ports::fixture_burst_loop(state, p.rings, wb, p.rxq, i40e_recv_pkts_bulk_alloc, p.txq, i40e_xmit_pkts_simple);
}

void BM_i40e_full(benchmark::State &state)
{
	pair &p = *full_q;
	ovx_mbuf *b[burst];
	const uint64_t offload = ovx_mbuf_tx_offload(14, 20, 20, 0, 0, 0);
	bench::ports::moved c{.prepared = 0};
	for (auto _ : state) {
		p.rings.complete_rx(burst, wb);
		const uint16_t n = i40e_recv_pkts_bulk_alloc(&p.rxq, b, burst);
		for (uint16_t i = 0; i < n; i++) {
			b[i]->ol_flags = PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_CKSUM;
			b[i]->tx_offload = offload;
		}
		const uint16_t ready = i40e_prep_pkts(&p.txq, b, n);
		const uint16_t sent = i40e_xmit_pkts(&p.txq, b, ready);
		c.received += n;
		c.prepared += ready;
		c.sent += sent;
		for (uint16_t i = sent; i < n; i++)
			ovx_pktmbuf_free(b[i]);
		p.rings.complete_tx();
	}
	c.judge(state);
}

/* The fixture's write-backs and completion alone: the receive ring is
 * given back by moving its tail, as a driver's refill would. */
void BM_fixture(benchmark::State &state)
{
	bench::ports::fixture_share_loop(state, fixture_q->rings, wb, rx_ring_size, tx_ring_size);
}

void BM_i40e_model(benchmark::State &state)
{
	bench::ports::model_loop(state, i40e_port, i40e_card->function(0).data(), i40e_card->config().mac.data(),
				 world.pool);
}

void BM_em_model(benchmark::State &state)
{
	bench::ports::model_loop(state, world.em_port, world.em_card->port(0).data(), world.em_card->mac(0).data(),
				 world.pool);
}

void BM_ring_port(benchmark::State &state)
{
	bench::ports::ring_depth_loop(state, world.ring_port, world.pool, bench::ports::driver_depth);
}

BENCHMARK(BM_i40e_simple);
BENCHMARK(BM_i40e_full);
BENCHMARK(BM_fixture);
BENCHMARK(BM_ring_port);
BENCHMARK(BM_i40e_model);
BENCHMARK(BM_em_model);

bool build(ovx_test::ModelBoard &board, std::string *)
{
	ovx::model::I40eConfig cfg;
	cfg.uio_no = 8;
	cfg.queue_pairs = 128;
	i40e_card = &board.add<ovx::model::I40eCard>(ovx::model::I40eVariant::xl710_api15, "0000:08:00.0", cfg);
	if (i40e_card->ok())
		i40e_card->set_carrier(0, true);
	return true; /* the board says when a function is missing */
}

bool start()
{
	i40e_set_default_ptype_table(ptype_map);
	if (ovx_eth_dev_get_port_by_name("0000:08:00.0", &i40e_port) != 0) {
		fprintf(stderr, "bench_i40e: the 40 GbE port is missing\n");
		return false;
	}
	if (bench::ports::start_port(i40e_port, world.pool, true) != 0) {
		fprintf(stderr, "bench_i40e: the 40 GbE port did not start\n");
		return false;
	}
	simple_q = std::make_unique<pair>(bench::burst::one_pool_txq_flags | OVX_ETH_TXQ_FLAGS_NOOFFLOADS);
	full_q = std::make_unique<pair>(bench::burst::one_pool_txq_flags);
	fixture_q = std::make_unique<pair>();
	return true;
}

void report(const bench::spread_reporter &rep)
{
	bench::burst::report_rings(rep, "BM_i40e", "i40e", "40 GbE", "40 GbE");
}

void stop()
{
	simple_q.reset();
	full_q.reset();
	fixture_q.reset();
	ovx_eth_dev_stop(i40e_port);
	ovx_eth_dev_close(i40e_port);
}

} // namespace

int main(int argc, char **argv)
{
	return bench::burst::run(argc, argv,
				 {.name = "bench_i40e", .build = build, .start = start, .report = report, .stop = stop,
				  .prime_headers = true});
}
