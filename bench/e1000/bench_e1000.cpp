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

#include <vector>

#include "bench_burst.h"
#include "bench_ports.h"
#include "ovx_ethdev.h"

namespace {

using bench::burst::world;

void BM_em_model(benchmark::State &state)
{
	bench::ports::model_loop(state, world.em_port, world.em_card->port(0).data(), world.em_card->mac(0).data(),
				 world.pool);
}

void BM_ring_port(benchmark::State &state)
{
	bench::ports::ring_loop(state, world.ring_port, world.pool);
}

BENCHMARK(BM_em_model);
BENCHMARK(BM_ring_port);

void report(const bench::spread_reporter &rep)
{
	const std::vector<double> &em = rep.values("BM_em_model"), &ring = rep.values("BM_ring_port");
	printf("\nns/packet (CPU time, out and back in), median [min-max]: em on the model %s, ring port "
	       "%s, ratio em/ring %s\n",
	       bench::format(rep.get("BM_em_model"), "%.1f").c_str(),
	       bench::format(rep.get("BM_ring_port"), "%.1f").c_str(),
	       bench::format(bench::ports::ratio(em, ring), "%.1f").c_str());
}

} // namespace

int main(int argc, char **argv)
{
	return bench::burst::run(
		argc, argv, {.name = "bench_e1000", .build = nullptr, .start = nullptr, .report = report, .stop = nullptr});
}
