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

#include "bench_gbench.h"
#include "bench_ports.h"
#include "e1000_model.h"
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
constexpr unsigned pool_size = 4095;
ovx_mempool *pool;
uint16_t ring_port, i40e_port, em_port;
ovx::model::E1000Card *em_card;
ovx::model::I40eCard *i40e_card;
uint32_t ptype_map[256];

/* One port's queue pair over its own pre-filled rings. */
struct pair {
	test_i40e_rings rings{pool, rx_ring_size, tx_ring_size, sizeof(i40e_tx_entry)};
	i40e_rx_queue rxq;
	i40e_tx_queue txq;
	explicit pair(uint32_t txq_flags = 0)
	{
		i40e_test::bind_rxq(rxq, rings, pool, ptype_map);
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
	bench::ports::model_loop(state, i40e_port, i40e_card->function(0).data(), i40e_card->config().mac.data(), pool);
}

void BM_em_model(benchmark::State &state)
{
	bench::ports::model_loop(state, em_port, em_card->port(0).data(), em_card->mac(0).data(), pool);
}

void BM_ring_port(benchmark::State &state)
{
	bench::ports::ring_depth_loop(state, ring_port, pool, bench::ports::driver_depth);
}

BENCHMARK(BM_i40e_simple);
BENCHMARK(BM_i40e_full);
BENCHMARK(BM_fixture);
BENCHMARK(BM_ring_port);
BENCHMARK(BM_i40e_model);
BENCHMARK(BM_em_model);

} // namespace

int main(int argc, char **argv)
{
	if (geteuid() != 0) {
		fprintf(stderr, "bench_i40e: needs root (hugepages, the fake PCI tree); skipped\n");
		return 0;
	}
	ovx_test::ModelBoard board;
	em_card = &board.e1000(ovx::model::E1000Variant::i82574l, "0000:06:00.0", 4, {.strict = true});
	ovx::model::I40eConfig cfg;
	cfg.uio_no = 8;
	cfg.queue_pairs = 128;
	ovx::model::I40eCard i40e(board.tree(), ovx::model::I40eVariant::xl710_api15, "0000:08:00.0", cfg);
	i40e_card = &i40e;
	std::string why;
	if (!i40e.ok() || !board.ready(&why)) {
		fprintf(stderr, "bench_i40e: models not ready: %s\n", why.c_str());
		return 1;
	}
	i40e.set_carrier(0, true);
	std::vector<char *> bench_argv;
	if (!bench::start_model_runtime(argc, argv, "bench_i40e", &bench_argv))
		return 1;
	i40e_set_default_ptype_table(ptype_map);
	pool = ovx_pktmbuf_pool_create("bench_i40e", pool_size, 256, 0, 2048 + 128, 0);
	ovx_ring *r = ovx_ring_create("bench_i40e_ring", 1024, 0, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
	const int rp = r != nullptr ? ovx_eth_from_ring(r) : -1;
	if (pool == nullptr || rp < 0 || !bench::ports::prime_headers(pool, pool_size)) {
		fprintf(stderr, "bench_i40e: pool or ring port missing\n");
		return 1;
	}
	ring_port = uint16_t(rp);
	if (ovx_eth_dev_get_port_by_name("0000:06:00.0", &em_port) != 0 ||
	    ovx_eth_dev_get_port_by_name("0000:08:00.0", &i40e_port) != 0) {
		fprintf(stderr, "bench_i40e: a model port is missing\n");
		return 1;
	}
	if (bench::ports::start_port(ring_port, pool) != 0 || bench::ports::start_port(em_port, pool) != 0 ||
	    bench::ports::start_port(i40e_port, pool, true) != 0) {
		fprintf(stderr, "bench_i40e: a port did not start\n");
		return 1;
	}
	/* The frames are single buffers of one pool with one reference each,
	 * and the queues are told so, as an application that knows it tells
	 * them: the reclaims then read none of the buffers. */
	constexpr uint32_t one_pool = OVX_ETH_TXQ_FLAGS_NOMULTSEGS | OVX_ETH_TXQ_FLAGS_NOREFCOUNT |
				      OVX_ETH_TXQ_FLAGS_NOMULTMEMP;
	simple_q = std::make_unique<pair>(one_pool | OVX_ETH_TXQ_FLAGS_NOOFFLOADS);
	full_q = std::make_unique<pair>(one_pool);
	fixture_q = std::make_unique<pair>();
	std::vector<char *> args = bench::gbench_args(int(bench_argv.size()), bench_argv.data());
	int bargc = int(args.size());
	benchmark::Initialize(&bargc, args.data());
	bench::spread_reporter rep([](const benchmark::BenchmarkReporter::Run &run) {
		return bench::spread_reporter::cpu_ns_per_iteration(run) / burst;
	});
	benchmark::RunSpecifiedBenchmarks(&rep);
	benchmark::Shutdown();
	const std::vector<double> &simple = rep.values("BM_i40e_simple"), &full = rep.values("BM_i40e_full"),
				  &ring = rep.values("BM_ring_port");
	printf("\nns/packet (CPU time, in and out), median [min-max]: i40e bulk receive + simple transmit %s, "
	       "with the full transmit (IPv4/TCP checksum) %s, the fixture's own share %s, ring port %s\n",
	       bench::format(rep.get("BM_i40e_simple"), "%.1f").c_str(),
	       bench::format(rep.get("BM_i40e_full"), "%.1f").c_str(),
	       bench::format(rep.get("BM_fixture"), "%.1f").c_str(),
	       bench::format(rep.get("BM_ring_port"), "%.1f").c_str());
	printf("ratios: simple/ring %s gross (goal at most 1.6), full/simple %s (goal at most 1.3)\n",
	       bench::format(bench::ports::ratio(simple, ring), "%.2f").c_str(), bench::format(bench::ports::ratio(full, simple), "%.2f").c_str());
	const std::vector<double> &im = rep.values("BM_i40e_model"), &em = rep.values("BM_em_model");
	if (!im.empty() && !em.empty()) /* rows left out by a filter print nothing */
		printf("ns/packet on the models (out and back in): 40 GbE %s, em (82574L) %s, ratio 40 GbE/em %s (goal at "
		       "most 1)\n",
		       bench::format(rep.get("BM_i40e_model"), "%.1f").c_str(),
		       bench::format(rep.get("BM_em_model"), "%.1f").c_str(), bench::format(bench::ports::ratio(im, em), "%.2f").c_str());
	simple_q.reset();
	full_q.reset();
	fixture_q.reset();
	ovx_eth_dev_stop(ring_port);
	ovx_eth_dev_stop(em_port);
	ovx_eth_dev_close(em_port);
	ovx_eth_dev_stop(i40e_port);
	ovx_eth_dev_close(i40e_port);
	return rep.exit_status();
}
