/*
 * The 10 GbE port's bursts per packet, 64-byte frames in bursts of 32, on
 * pre-filled rings in ordinary memory (test_ixgbe_rings.h plays the
 * controller: it writes 32 receive descriptors back before each receive
 * and marks the transmitted ones done after; no model and no register
 * hook in the loop):
 *
 *   BM_ixgbe_simple  bulk receive, then simple transmit of what came in;
 *   BM_ixgbe_full    the same with the full transmit path (prepare and
 *                    transmit, IPv4 header and TCP checksum offload);
 *   BM_fixture       the fixture's own part of those loops alone (the
 *                    write-backs and the transmit completion), so its
 *                    share can be taken off;
 *   BM_ring_port     the comparator: a ring port holding as many buffers
 *                    in flight as the two rings (640), 32 taken from the
 *                    pool, given the receive fields, sent, received and
 *                    put back per burst;
 *
 * and through the controller models, in this thread (no engine thread: the
 * doorbells move the frames), as bench/e1000 runs the em port:
 *
 *   BM_ixgbe_model   the 10 GbE port on the 82599 model, started with its
 *                    default queues: transmit burst, the captured frames
 *                    put back on the wire and pumped into the receive
 *                    ring, receive burst;
 *   BM_em_model      the em port on the 82574L model, the same loop.
 *
 * All repeat five times, interleaved; the table at the end gives ns per
 * packet (CPU time), median [min-max], and the per-repetition ratios
 * simple / ring (gross: the fixture's share printed beside it, not taken
 * off), full / simple and 82599 / em on the models, with the load average
 * at start and end and the CPU, the one least busy at start ("--cpus N" or
 * OVX_BENCH_CPUS). Every row counts what it prepared, sent and received;
 * one that moved fewer packets than it timed is named and fails the run
 * (exit status 1).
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
#include "ixgbe_model.h"
#include "ixgbe_model_datapath.h"
#include "ixgbe_ring_queues.h"
#include "ixgbe_rxtx.h"
#include "ovx_eal.h"
#include "ovx_eth_ring.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "ovx_ring.h"
#include "test_ixgbe_rings.h"
#include "test_model_board.h"

namespace {

using namespace ovx::ixgbe;

using bench::ports::burst;
using bench::ports::frame_len;
/* The descriptor counts of a port started with the default queue configurations. */
constexpr uint16_t rx_ring_size = 128, tx_ring_size = 512;
static_assert(rx_ring_size + tx_ring_size == bench::ports::driver_depth, "the comparator holds what the rings hold");
constexpr unsigned pool_size = 4095;
ovx_mempool *pool;
uint16_t ring_port, em_port, ixgbe_port;
ovx::model::E1000Card *em_card;
ovx::model::Ixgbe82599Card *ixgbe_card;
uint8_t ixgbe_mac[6]; /* the port's station address, where the model loop sends */

/* One port's queue pair over its own pre-filled rings. */
struct pair {
	test_ixgbe_rings rings{pool, rx_ring_size, tx_ring_size, sizeof(ixgbe_tx_entry)};
	std::vector<ixgbe_rx_sc_entry> sc;
	ixgbe_rx_queue rxq;
	ixgbe_tx_queue txq;
	explicit pair(uint32_t txq_flags = 0)
	{
		ixgbe_test::bind_rxq(rxq, rings, pool, sc);
		ixgbe_test::bind_txq(txq, rings);
		txq.txq_flags = txq_flags;
	}
	~pair() { ixgbe_test::release(rxq, &txq, rings); }
};
std::unique_ptr<pair> simple_q, full_q, fixture_q;

/* A 64-byte IPv4/TCP frame as the controller reports it. */
const test_ixgbe_rings::rx_wb wb = {.len = frame_len, .ptype = 0x11, .rss_type = 1, .hash = 0x1234};

void BM_ixgbe_simple(benchmark::State &state)
{
	pair &p = *simple_q;
	bench::ports::fixture_burst_loop(state, p.rings, wb, p.rxq, ixgbe_recv_pkts_bulk_alloc, p.txq, ixgbe_xmit_pkts_simple);
}

void BM_ixgbe_full(benchmark::State &state)
{
	pair &p = *full_q;
	ovx_mbuf *b[burst];
	const uint64_t offload = ovx_mbuf_tx_offload(14, 20, 20, 0, 0, 0);
	bench::ports::moved c{.prepared = 0};
	for (auto _ : state) {
		p.rings.complete_rx(burst, wb);
		const uint16_t n = ixgbe_recv_pkts_bulk_alloc(&p.rxq, b, burst);
		for (uint16_t i = 0; i < n; i++) {
			b[i]->ol_flags = PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_CKSUM;
			b[i]->tx_offload = offload;
		}
		const uint16_t ready = ixgbe_prep_pkts(&p.txq, b, n);
		const uint16_t sent = ixgbe_xmit_pkts(&p.txq, b, ready);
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

void BM_ixgbe_model(benchmark::State &state)
{
	bench::ports::model_loop(state, ixgbe_port, ixgbe_card->function(0).data(), ixgbe_mac, pool);
}

void BM_em_model(benchmark::State &state)
{
	bench::ports::model_loop(state, em_port, em_card->port(0).data(), em_card->mac(0).data(), pool);
}

void BM_ring_port(benchmark::State &state)
{
	bench::ports::ring_depth_loop(state, ring_port, pool, bench::ports::driver_depth);
}

BENCHMARK(BM_ixgbe_simple);
BENCHMARK(BM_ixgbe_full);
BENCHMARK(BM_fixture);
BENCHMARK(BM_ring_port);
BENCHMARK(BM_ixgbe_model);
BENCHMARK(BM_em_model);

} // namespace

int main(int argc, char **argv)
{
	if (geteuid() != 0) {
		fprintf(stderr, "bench_ixgbe: needs root (hugepages, the fake PCI tree); skipped\n");
		return 0;
	}
	ovx_test::ModelBoard board;
	em_card = &board.e1000(ovx::model::E1000Variant::i82574l, "0000:06:00.0", 4, {.strict = true});
	ovx::model::Ixgbe82599Card ixgbe(board.tree(), "0000:08:00.0", 8);
	ixgbe_card = &ixgbe;
	std::string why;
	if (ixgbe.ok()) {
		ixgbe.function(0).fn().set_strict(0, true);
		ixgbe.knobs.anlp1_ms = 0;
	}
	if (!ixgbe.ok() || !board.ready(&why)) {
		fprintf(stderr, "bench_ixgbe: models not ready: %s\n", why.c_str());
		return 1;
	}
	std::vector<char *> bench_argv;
	if (!bench::start_model_runtime(argc, argv, "bench_ixgbe", &bench_argv))
		return 1;
	pool = ovx_pktmbuf_pool_create("bench_ixgbe", pool_size, 256, 0, 2048 + 128, 0);
	ovx_ring *r = ovx_ring_create("bench_ixgbe_ring", 1024, 0, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
	const int rp = r != nullptr ? ovx_eth_from_ring(r) : -1;
	if (pool == nullptr || rp < 0 || !bench::ports::prime_headers(pool, pool_size)) {
		fprintf(stderr, "bench_ixgbe: pool or ring port missing\n");
		return 1;
	}
	ring_port = uint16_t(rp);
	if (ovx_eth_dev_get_port_by_name("0000:06:00.0", &em_port) != 0 ||
	    ovx_eth_dev_get_port_by_name("0000:08:00.0", &ixgbe_port) != 0) {
		fprintf(stderr, "bench_ixgbe: a model port is missing\n");
		return 1;
	}
	ovx_ether_addr a;
	ovx_eth_macaddr_get(ixgbe_port, &a);
	memcpy(ixgbe_mac, a.addr_bytes, 6);
	if (bench::ports::start_port(ring_port, pool) != 0 || bench::ports::start_port(em_port, pool) != 0 ||
	    bench::ports::start_port(ixgbe_port, pool, true) != 0) {
		fprintf(stderr, "bench_ixgbe: a port did not start\n");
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
	const std::vector<double> &simple = rep.values("BM_ixgbe_simple"), &full = rep.values("BM_ixgbe_full"),
				  &ring = rep.values("BM_ring_port");
	printf("\nns/packet (CPU time, in and out), median [min-max]: 10 GbE bulk receive + simple transmit %s, "
	       "with the full transmit (IPv4/TCP checksum) %s, the fixture's own share %s, ring port %s\n",
	       bench::format(rep.get("BM_ixgbe_simple"), "%.1f").c_str(),
	       bench::format(rep.get("BM_ixgbe_full"), "%.1f").c_str(),
	       bench::format(rep.get("BM_fixture"), "%.1f").c_str(),
	       bench::format(rep.get("BM_ring_port"), "%.1f").c_str());
	printf("ratios: simple/ring %s gross (goal at most 1.6), full/simple %s (goal at most 1.3)\n",
	       bench::format(bench::ports::ratio(simple, ring), "%.2f").c_str(), bench::format(bench::ports::ratio(full, simple), "%.2f").c_str());
	const std::vector<double> &xm = rep.values("BM_ixgbe_model"), &em = rep.values("BM_em_model");
	if (!xm.empty() && !em.empty()) /* rows left out by a filter print nothing */
		printf("ns/packet on the models (out and back in): 10 GbE (82599) %s, em (82574L) %s, ratio 82599/em %s "
		       "(goal at most 1)\n",
		       bench::format(rep.get("BM_ixgbe_model"), "%.1f").c_str(),
		       bench::format(rep.get("BM_em_model"), "%.1f").c_str(), bench::format(bench::ports::ratio(xm, em), "%.2f").c_str());
	simple_q.reset();
	full_q.reset();
	fixture_q.reset();
	ovx_eth_dev_stop(ring_port);
	ovx_eth_dev_stop(em_port);
	ovx_eth_dev_close(em_port);
	ovx_eth_dev_stop(ixgbe_port);
	ovx_eth_dev_close(ixgbe_port);
	return rep.exit_status();
}
