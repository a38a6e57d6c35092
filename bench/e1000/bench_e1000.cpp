/*
 * One loop of 32 packets out and back in per iteration: the em port on the
 * 82574L model (transmit burst; the tail doorbell makes the model send into
 * its capture; the captured frames are put back on its wire and pumped into
 * the receive ring; receive burst) next to a ring port doing the same over
 * one ring (transmit burst, receive burst). Packets are taken from and
 * returned to one pool in both. Both repeat five times, interleaved; the
 * table at the end gives ns per packet (CPU time), median [min-max], and
 * the per-repetition ratio em / ring, with the load average at start and
 * end and the CPU, the one least busy at start ("--cpus N" or
 * OVX_BENCH_CPUS to name it).
 *
 * Needs root and 2 MB hugepages (OVX_TEST_HUGE_DIR or /mnt/kova-huge);
 * framework options after "--eal".
 */
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_gbench.h"
#include "bench_ports.h"
#include "e1000_model.h"
#include "ovx_eal.h"
#include "ovx_errno.h"
#include "ovx_eth_ring.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_core.h"
#include "ovx_mbuf.h"
#include "ovx_ring.h"
#include "test_model_board.h"

namespace {

using bench::ports::burst;
ovx_mempool *pool;
uint16_t em_port, ring_port;
ovx::model::E1000Card *card;

void BM_em_model(benchmark::State &state)
{
	bench::ports::model_loop(state, em_port, card->port(0).data(), card->mac(0).data(), pool);
}

void BM_ring_port(benchmark::State &state)
{
	bench::ports::ring_loop(state, ring_port, pool);
}

BENCHMARK(BM_em_model);
BENCHMARK(BM_ring_port);

} // namespace

int main(int argc, char **argv)
{
	if (geteuid() != 0) {
		fprintf(stderr, "bench_e1000: needs root (hugepages, the fake PCI tree); skipped\n");
		return 0;
	}
	ovx_test::ModelBoard board;
	card = &board.e1000(ovx::model::E1000Variant::i82574l, "0000:06:00.0", 4, {.strict = true});
	std::string why;
	if (!board.ready(&why)) {
		fprintf(stderr, "bench_e1000: model not ready: %s\n", why.c_str());
		return 1;
	}
	std::vector<char *> bench_argv;
	if (!bench::start_model_runtime(argc, argv, "bench_e1000", &bench_argv))
		return 1;
	pool = ovx_pktmbuf_pool_create("bench_e1000", 4095, 256, 0, 2048 + 128, 0);
	ovx_ring *r = ovx_ring_create("bench_e1000_ring", 1024, 0, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
	const int rp = r != nullptr ? ovx_eth_from_ring(r) : -1;
	if (pool == nullptr || rp < 0 ||
	    ovx_eth_dev_get_port_by_name(card->port(0).fn().desc().addr.c_str(), &em_port) != 0) {
		fprintf(stderr, "bench_e1000: pool, ring port or em port missing\n");
		return 1;
	}
	ring_port = uint16_t(rp);
	if (bench::ports::start_port(em_port, pool) != 0 || bench::ports::start_port(ring_port, pool) != 0) {
		fprintf(stderr, "bench_e1000: a port did not start\n");
		return 1;
	}
	std::vector<char *> args = bench::gbench_args(int(bench_argv.size()), bench_argv.data());
	int bargc = int(args.size());
	benchmark::Initialize(&bargc, args.data());
	bench::spread_reporter rep([](const benchmark::BenchmarkReporter::Run &r) {
		return bench::spread_reporter::cpu_ns_per_iteration(r) / burst;
	});
	benchmark::RunSpecifiedBenchmarks(&rep);
	benchmark::Shutdown();
	const std::vector<double> &em = rep.values("BM_em_model"), &ring = rep.values("BM_ring_port");
	printf("\nns/packet (CPU time, out and back in), median [min-max]: em on the model %s, ring port "
	       "%s, ratio em/ring %s\n",
	       bench::format(rep.get("BM_em_model"), "%.1f").c_str(),
	       bench::format(rep.get("BM_ring_port"), "%.1f").c_str(),
	       bench::format(bench::ports::ratio(em, ring), "%.1f").c_str());
	ovx_eth_dev_stop(em_port);
	ovx_eth_dev_close(em_port);
	ovx_eth_dev_stop(ring_port);
	return rep.exit_status();
}
