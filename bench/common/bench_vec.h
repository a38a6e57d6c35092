/*
 * The body the drivers' vector benchmarks share (bench_<family>_vec): the
 * runtime without hugepages or PCI, one port record, one pool with an
 * Ethernet/IPv4/TCP header in every buffer, the family's queue pairs over
 * pre-filled rings, three rows run five times interleaved with a reporter
 * of ns per packet (CPU time), the figures with the ratio vector / scalar
 * net of the fixture's share, and the exit status (1 when a row failed its
 * own check).
 *
 *   BENCHMARK(BM_ixgbe_vector);  // vector receive + vector transmit
 *   BENCHMARK(BM_ixgbe_scalar);  // bulk receive + simple transmit
 *   BENCHMARK(BM_fixture);       // the fixture's own share
 *
 *   int main(int argc, char **argv)
 *   {
 *       return bench::vec::run(argc, argv, {
 *           .name = "bench_ixgbe_vec", .rows = "BM_ixgbe", .port = "ixgbe",
 *           .unit = ixgbe_vec_unit_available,
 *           .start = [] { ... },   // the queue pairs, over bench::vec::world
 *           .stop = [] { ... },
 *       });
 *   }
 *
 * No root, no hugepages, no PCI: it runs in the arm64 lane's emulator.
 */
#ifndef BENCH_VEC_H
#define BENCH_VEC_H

#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "bench_gbench.h"
#include "bench_ports.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_mbuf.h"

namespace bench::vec {

/* What the shared body made, for the family's queues. */
struct shared {
	ovx_mempool *pool = nullptr;
	uint16_t port_id = 0;
};
inline shared world;

constexpr unsigned pool_size = 4095;

struct family {
	const char *name; /* the program, its port and its pool */
	const char *rows; /* the rows are <rows>_vector and <rows>_scalar */
	const char *port; /* the port in the figures */
	/* Whether the installed vector receive runs on the vector unit. */
	std::function<bool()> unit;
	/* The queue pairs, once the pool and the port are there. */
	std::function<void()> start;
	/* Releases what start() made. */
	std::function<void()> stop;
};

inline void report(const spread_reporter &rep, const family &f)
{
	const std::string rows = f.rows;
	printf("\nns/packet (CPU time, in and out), median [min-max]: %s vector receive + vector transmit %s (%s "
	       "receive), bulk receive + simple transmit %s, the fixture's own share %s\n",
	       f.port, format(rep.get(rows + "_vector"), "%.1f").c_str(), f.unit() ? "NEON" : "plain-lane",
	       format(rep.get(rows + "_scalar"), "%.1f").c_str(), format(rep.get("BM_fixture"), "%.1f").c_str());
	const std::vector<double> &v = rep.values(rows + "_vector"), &s = rep.values(rows + "_scalar"),
				  &fx = rep.values("BM_fixture");
	if (!v.empty() && !s.empty() && !fx.empty()) /* rows left out by a filter print nothing */
		printf("ratio vector/scalar net of the fixture's share %s (goal at most 0.75 on the target processor)\n",
		       format(ports::net_ratio(v, s, fx), "%.2f").c_str());
}

inline int run(int argc, char **argv, const family &f)
{
	if (!start_runtime(argc, argv, f.name, "256"))
		return 1;
	ovx_eth_dev *dev = ovx_eth_dev_allocate(f.name);
	world.pool = ovx_pktmbuf_pool_create(f.name, pool_size, 256, 0, 2048 + 128, 0);
	if (dev == nullptr || world.pool == nullptr || !ports::prime_headers(world.pool, pool_size)) {
		fprintf(stderr, "%s: port or pool missing\n", f.name);
		return 1;
	}
	world.port_id = dev->data->port_id;
	f.start();
	std::vector<char *> args = gbench_args(argc, argv);
	int bargc = int(args.size());
	benchmark::Initialize(&bargc, args.data());
	spread_reporter rep([](const benchmark::BenchmarkReporter::Run &run) {
		return spread_reporter::cpu_ns_per_iteration(run) / ports::burst;
	});
	benchmark::RunSpecifiedBenchmarks(&rep);
	benchmark::Shutdown();
	report(rep, f);
	f.stop();
	ovx_eth_dev_release_port(dev);
	return rep.exit_status();
}

} // namespace bench::vec

#endif /* BENCH_VEC_H */
