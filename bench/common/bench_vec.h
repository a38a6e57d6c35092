/*
 * The body the drivers' vector benchmarks share (bench_<family>_vec): the
 * runtime without hugepages or PCI, one port record, one pool with an
 * Ethernet/IPv4/TCP header in every buffer, the family's queue pairs over
 * pre-filled rings, three rows run five times interleaved with a reporter
 * of ns per packet (CPU time), the figures with the ratio vector / scalar
 * net of the fixture's share, and the exit status (1 when a row failed its
 * own check).
 *
 *   <rows>_vector  vector receive, then vector transmit of what came in
 *   <rows>_scalar  bulk receive, then simple transmit, the same loop
 *   BM_fixture     the fixture's own part of those loops alone
 *
 *   int main(int argc, char **argv)
 *   {
 *       // Pair(true): a queue pair in vector mode, Pair(false): for the
 *       // scalar bursts; each with members rings, rxq and txq.
 *       bench::vec::rows<pair> r(wb, 128, 512, ixgbe_recv_pkts_vec, ixgbe_xmit_pkts_vec,
 *                                ixgbe_recv_pkts_bulk_alloc, ixgbe_xmit_pkts_simple);
 *       return bench::vec::run(argc, argv, {.name = "bench_ixgbe_vec", .rows = "BM_ixgbe",
 *                                           .port = "ixgbe", .unit = ixgbe_vec_unit_available}, r);
 *   }
 *
 * No root, no hugepages, no PCI: it runs in the arm64 lane's emulator.
 */
#ifndef BENCH_VEC_H
#define BENCH_VEC_H

#include <stdio.h>

#include <functional>
#include <memory>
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
};

/* The family's three queue pairs over pre-filled rings and the rows on them. */
template <class Pair> class rows {
public:
	template <class Wb, class VRx, class VTx, class Rx, class Tx>
	rows(const Wb &wb, uint16_t nb_rx, uint16_t nb_tx, VRx vec_rx, VTx vec_tx, Rx rx, Tx tx)
	{
		vector_row = [this, wb, vec_rx, vec_tx](benchmark::State &state) {
			ports::fixture_burst_loop(state, vector_->rings, wb, vector_->rxq, vec_rx, vector_->txq, vec_tx);
		};
		scalar_row = [this, wb, rx, tx](benchmark::State &state) {
			ports::fixture_burst_loop(state, scalar_->rings, wb, scalar_->rxq, rx, scalar_->txq, tx);
		};
		fixture_row = [this, wb, nb_rx, nb_tx](benchmark::State &state) {
			ports::fixture_share_loop(state, fixture_->rings, wb, nb_rx, nb_tx);
		};
	}
	/* The pairs (once the pool and the port are there) and the rows registered. */
	void start(const std::string &prefix)
	{
		vector_ = std::make_unique<Pair>(true);
		scalar_ = std::make_unique<Pair>(false);
		fixture_ = std::make_unique<Pair>(false);
		benchmark::RegisterBenchmark((prefix + "_vector").c_str(), vector_row);
		benchmark::RegisterBenchmark((prefix + "_scalar").c_str(), scalar_row);
		benchmark::RegisterBenchmark("BM_fixture", fixture_row);
	}
	void stop()
	{
		vector_.reset();
		scalar_.reset();
		fixture_.reset();
	}

private:
	std::unique_ptr<Pair> vector_, scalar_, fixture_;
	std::function<void(benchmark::State &)> vector_row, scalar_row, fixture_row;
};

inline void report(const spread_reporter &rep, const family &f)
{
	const std::string rows = f.rows;
	/* A row left out by a filter is said so, not printed as 0. */
	auto fig = [&rep](const std::string &row) {
		return rep.values(row).empty() ? std::string("not run") : format(rep.get(row), "%.1f");
	};
	printf("\nns/packet (CPU time, in and out), median [min-max]: %s vector receive + vector transmit %s (%s "
	       "receive), bulk receive + simple transmit %s, the fixture's own share %s\n",
	       f.port, fig(rows + "_vector").c_str(), f.unit() ? "NEON" : "plain-lane", fig(rows + "_scalar").c_str(),
	       fig("BM_fixture").c_str());
	const std::vector<double> &v = rep.values(rows + "_vector"), &s = rep.values(rows + "_scalar"),
				  &fx = rep.values("BM_fixture");
	if (!v.empty() && !s.empty() && !fx.empty())
		printf("ratio vector/scalar net of the fixture's share %s (goal at most 0.75 on the target processor)\n",
		       format(ports::net_ratio(v, s, fx), "%.2f").c_str());
}

template <class Pair> int run(int argc, char **argv, const family &f, rows<Pair> &r)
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
	r.start(f.rows);
	std::vector<char *> args = gbench_args(argc, argv);
	int bargc = int(args.size());
	benchmark::Initialize(&bargc, args.data());
	spread_reporter rep([](const benchmark::BenchmarkReporter::Run &run) {
		return spread_reporter::cpu_ns_per_iteration(run) / ports::burst;
	});
	benchmark::RunSpecifiedBenchmarks(&rep);
	benchmark::Shutdown();
	report(rep, f);
	r.stop();
	ovx_eth_dev_release_port(dev);
	return rep.exit_status();
}

} // namespace bench::vec

#endif /* BENCH_VEC_H */
