/*
 * The body every family's burst benchmark shares: the model board with the
 * em port on an 82574L model (the yardstick of the model rows), the family's
 * own cards beside it, the runtime, one pool, a ring port, the rows run five
 * times interleaved with a reporter of ns per packet (CPU time), the
 * family's figures, the ports stopped, and the exit status (1 when a row
 * failed its own check).
 *
 *   int main(int argc, char **argv)
 *   {
 *       return bench::burst::run(argc, argv, {
 *           .name = "bench_ixgbe",
 *           .build = [](ovx_test::ModelBoard &b, std::string *why) { ... return true; },
 *           .start = [] { ... return true; },     // the family's ports, after the runtime
 *           .report = [](const bench::spread_reporter &rep) { printf(...); },
 *           .stop = [] { ... },
 *       });
 *   }
 *
 * The rows read bench::burst::world (pool, ring port, em port and card).
 * Needs root and 2 MB hugepages (OVX_TEST_HUGE_DIR or /mnt/kova-huge);
 * framework options after "--eal".
 */
#ifndef BENCH_BURST_H
#define BENCH_BURST_H

#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "bench_gbench.h"
#include "bench_ports.h"
#include "e1000_model.h"
#include "ovx_eth_ring.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "ovx_ring.h"
#include "test_model_board.h"

namespace bench::burst {

/* What the shared body made, for the rows. */
struct shared {
	ovx_mempool *pool = nullptr;
	uint16_t ring_port = 0, em_port = 0;
	ovx::model::E1000Card *em_card = nullptr;
};
inline shared world;

constexpr unsigned pool_size = 4095;
constexpr const char *em_addr = "0000:06:00.0";

/* A family's part (build, start and stop may be left empty). */
struct family {
	const char *name;
	/* The family's cards on the board, before the runtime starts; false with *why. */
	std::function<bool(ovx_test::ModelBoard &, std::string *why)> build;
	/* The family's ports and queues, once the pool, the ring port and the
	 * em port are there (the em port started); false, with a message
	 * printed, when they are not. */
	std::function<bool()> start;
	/* The family's figures from the rows' values. */
	std::function<void(const spread_reporter &)> report;
	/* Stops what start() started. */
	std::function<void()> stop;
	/* An Ethernet/IPv4/TCP header in every buffer of the pool first. */
	bool prime_headers = false;
};

/* The frames are single buffers of one pool with one reference each, and
 * a driver row's queues are told so, as an application that knows it tells
 * them: the reclaims then read none of the buffers. */
constexpr uint32_t one_pool_txq_flags = OVX_ETH_TXQ_FLAGS_NOMULTSEGS | OVX_ETH_TXQ_FLAGS_NOREFCOUNT |
					OVX_ETH_TXQ_FLAGS_NOMULTMEMP;

/* The figures of a family's ring rows (`rows`_simple, `rows`_full,
 * BM_fixture, BM_ring_port) and, when both ran, of its model row
 * (`rows`_model) against the em port's: `port` names the port in the
 * first line, `model` the model in the last, `ratio` its side of the
 * model ratio. */
inline void report_rings(const spread_reporter &rep, const std::string &rows, const char *port, const char *model,
			 const char *ratio)
{
	const std::vector<double> &simple = rep.values(rows + "_simple"), &full = rep.values(rows + "_full"),
				  &ring = rep.values("BM_ring_port");
	printf("\nns/packet (CPU time, in and out), median [min-max]: %s bulk receive + simple transmit %s, "
	       "with the full transmit (IPv4/TCP checksum) %s, the fixture's own share %s, ring port %s\n",
	       port, format(rep.get(rows + "_simple"), "%.1f").c_str(), format(rep.get(rows + "_full"), "%.1f").c_str(),
	       format(rep.get("BM_fixture"), "%.1f").c_str(), format(rep.get("BM_ring_port"), "%.1f").c_str());
	printf("ratios: simple/ring %s gross (goal at most 1.6), full/simple %s (goal at most 1.3)\n",
	       format(ports::ratio(simple, ring), "%.2f").c_str(), format(ports::ratio(full, simple), "%.2f").c_str());
	const std::vector<double> &m = rep.values(rows + "_model"), &em = rep.values("BM_em_model");
	if (!m.empty() && !em.empty()) /* rows left out by a filter print nothing */
		printf("ns/packet on the models (out and back in): %s %s, em (82574L) %s, ratio %s/em %s (goal at most "
		       "1)\n",
		       model, format(rep.get(rows + "_model"), "%.1f").c_str(),
		       format(rep.get("BM_em_model"), "%.1f").c_str(), ratio, format(ports::ratio(m, em), "%.2f").c_str());
}

/* The board, the runtime and the shared ports; false, with a message printed. */
inline bool start_shared(int argc, char **argv, const family &f, ovx_test::ModelBoard &board,
			 std::vector<char *> *bench_argv)
{
	world.em_card = &board.e1000(ovx::model::E1000Variant::i82574l, em_addr, 4, {.strict = true});
	std::string why;
	if ((f.build && !f.build(board, &why)) || !board.ready(&why)) {
		fprintf(stderr, "%s: models not ready: %s\n", f.name, why.c_str());
		return false;
	}
	if (!start_model_runtime(argc, argv, f.name, bench_argv))
		return false;
	world.pool = ovx_pktmbuf_pool_create(f.name, pool_size, 256, 0, 2048 + 128, 0);
	ovx_ring *r = ovx_ring_create((std::string(f.name) + "_ring").c_str(), 1024, 0,
				      OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
	const int rp = r != nullptr ? ovx_eth_from_ring(r) : -1;
	if (world.pool == nullptr || rp < 0 || (f.prime_headers && !ports::prime_headers(world.pool, pool_size)) ||
	    ovx_eth_dev_get_port_by_name(em_addr, &world.em_port) != 0) {
		fprintf(stderr, "%s: pool, ring port or em port missing\n", f.name);
		return false;
	}
	world.ring_port = uint16_t(rp);
	if (ports::start_port(world.ring_port, world.pool) != 0 || ports::start_port(world.em_port, world.pool) != 0) {
		fprintf(stderr, "%s: a port did not start\n", f.name);
		return false;
	}
	return !f.start || f.start();
}

/* The whole benchmark: set up, the rows, the figures, the ports stopped. */
inline int run(int argc, char **argv, const family &f)
{
	if (geteuid() != 0) {
		fprintf(stderr, "%s: needs root (hugepages, the fake PCI tree); skipped\n", f.name);
		return 0;
	}
	ovx_test::ModelBoard board;
	std::vector<char *> bench_argv;
	if (!start_shared(argc, argv, f, board, &bench_argv))
		return 1;
	std::vector<char *> args = gbench_args(int(bench_argv.size()), bench_argv.data());
	int bargc = int(args.size());
	benchmark::Initialize(&bargc, args.data());
	spread_reporter rep([](const benchmark::BenchmarkReporter::Run &r) {
		return spread_reporter::cpu_ns_per_iteration(r) / ports::burst;
	});
	benchmark::RunSpecifiedBenchmarks(&rep);
	benchmark::Shutdown();
	f.report(rep);
	if (f.stop)
		f.stop();
	ovx_eth_dev_stop(world.ring_port);
	ovx_eth_dev_stop(world.em_port);
	ovx_eth_dev_close(world.em_port);
	return rep.exit_status();
}

} // namespace bench::burst

#endif /* BENCH_BURST_H */
