/*
 * Packets per second through a scheduler port of 4,096 pipes x 16 queues:
 * each iteration enqueues a burst and dequeues a burst on one core, with
 * 16,384 packets spread at random over the 65,536 queues, every rate at
 * the port rate so that shaping never holds a packet back. The peer moves
 * the same packets through one single-producer single-consumer ring: the
 * cost of a plain FIFO, no scheduling. The ratio printed at the end is
 * peer time / ours (below 1: the scheduler costs that much more than a
 * FIFO).
 *
 * Every case runs five times (--benchmark_repetitions changes it), the
 * repetitions of both in one interleaved order; the closing table gives
 * the median rate with its range, the best as an extra column, and the
 * cycles per packet, all in processor time. The lcore goes to the least
 * busy CPU this process may use (--cpus LIST names it).
 *
 * Starts the runtime with --no-huge; pass framework options after "--".
 * The port and the packets lie on transparent hugepages, as on the
 * hugepages a deployment gives the scheduler; OVX_BENCH_SCHED_THP=0 leaves
 * them on 4 KiB pages, where each pipe's and queue's line costs a TLB
 * miss too (the figures of the earlier benchmark).
 */
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <ovx_eal.h>
#include <ovx_errno.h>

#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_ring.h"
#include "ovx_sched.h"

#include "bench_gbench.h"
#include "bench_harness.h"
#include "ovx_cycles.h"

namespace {

constexpr uint32_t n_pipes = 4096;
constexpr uint32_t in_flight = 16384;
constexpr uint32_t port_rate = 1250000000; /* 10 GbE */
ovx_mempool *pool;

/* in_flight packets of 64 to 1,518 bytes, each with a random place among
 * the port's queues (the same places in every run). */
std::vector<ovx_mbuf *> take_packets()
{
	std::vector<ovx_mbuf *> pkts(in_flight);
	if (ovx_pktmbuf_alloc_bulk(pool, pkts.data(), in_flight) != 0)
		return {};
	std::mt19937 rng(1);
	for (auto *m : pkts) {
		m->pkt_len = 64 + rng() % 1455;
		m->data_len = (uint16_t)m->pkt_len;
		const uint32_t r = rng();
		ovx_sched_port_pkt_write(m, 0, r % n_pipes, (r >> 12) & 3, (r >> 14) & 3, 0);
	}
	return pkts;
}

struct ovx_sched_port *make_port()
{
	static struct ovx_sched_pipe_params profile;
	profile.tb_rate = port_rate;
	profile.tb_size = 1000000;
	for (auto &r : profile.tc_rate)
		r = port_rate;
	profile.tc_period = 10;
	memset(profile.wrr_weights, 1, sizeof(profile.wrr_weights));
	struct ovx_sched_port_params params = {};
	params.name = "bench";
	params.rate = port_rate;
	params.mtu = 1522;
	params.frame_overhead = 24;
	params.n_subports = 1;
	params.n_pipes_per_subport = n_pipes;
	for (auto &q : params.qsize)
		q = 64;
	params.pipe_profiles = &profile;
	params.n_pipe_profiles = 1;
	struct ovx_sched_port *port = ovx_sched_port_config(&params);
	if (port == nullptr)
		return nullptr;
	struct ovx_sched_subport_params sp = {};
	sp.tb_rate = port_rate;
	sp.tb_size = 1000000;
	for (auto &r : sp.tc_rate)
		r = port_rate;
	sp.tc_period = 10;
	ovx_sched_subport_config(port, 0, &sp);
	for (uint32_t p = 0; p < n_pipes; p++)
		ovx_sched_pipe_config(port, 0, p, 0);
	return port;
}

void BM_sched_enqueue_dequeue(benchmark::State &state)
{
	const uint32_t burst = (uint32_t)state.range(0);
	std::vector<ovx_mbuf *> packets = take_packets();
	struct ovx_sched_port *port = make_port();
	if (port == nullptr || packets.empty()) {
		state.SkipWithError("port or packets");
		return;
	}
	/* Fill, keeping back one burst to start the cycle. */
	ovx_sched_port_enqueue(port, packets.data(), in_flight - burst);
	std::vector<ovx_mbuf *> pending(packets.end() - burst, packets.end());
	std::vector<ovx_mbuf *> out(burst);
	uint64_t moved = 0;
	for (auto _ : state) {
		moved += (uint64_t)ovx_sched_port_enqueue(port, pending.data(), burst);
		int got = 0;
		while (got == 0)
			got = ovx_sched_port_dequeue(port, out.data(), burst);
		pending.assign(out.begin(), out.begin() + got);
		/* Short dequeues are rare; top the burst up from the next calls. */
		while (pending.size() < burst) {
			int more = ovx_sched_port_dequeue(port, out.data(), burst - (uint32_t)pending.size());
			pending.insert(pending.end(), out.begin(), out.begin() + more);
		}
	}
	state.SetItemsProcessed((int64_t)moved);
	/* The port frees what it holds. */
	ovx_sched_port_enqueue(port, pending.data(), (uint32_t)pending.size());
	ovx_sched_port_free(port);
}

void BM_fifo_enqueue_dequeue(benchmark::State &state)
{
	const uint32_t burst = (uint32_t)state.range(0);
	std::vector<ovx_mbuf *> packets = take_packets();
	struct ovx_ring *r = ovx_ring_create("bench_fifo", 32768, 0, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
	if (r == nullptr || packets.empty()) {
		state.SkipWithError("ring or packets");
		return;
	}
	ovx_ring_sp_enqueue_burst(r, (void *const *)packets.data(), in_flight - burst, nullptr);
	std::vector<ovx_mbuf *> pending(packets.end() - burst, packets.end());
	std::vector<ovx_mbuf *> out(burst);
	uint64_t moved = 0;
	for (auto _ : state) {
		moved += ovx_ring_sp_enqueue_burst(r, (void *const *)pending.data(), burst, nullptr);
		unsigned got = ovx_ring_sc_dequeue_burst(r, (void **)out.data(), burst, nullptr);
		/* Touch what a scheduler reads, so both pay for the header. */
		for (unsigned i = 0; i < got; i++)
			benchmark::DoNotOptimize(out[i]->pkt_len);
		pending.swap(out);
	}
	state.SetItemsProcessed((int64_t)moved);
	for (auto *m : pending)
		ovx_pktmbuf_free(m);
	ovx_mbuf *m;
	while (ovx_ring_dequeue(r, (void **)&m) == 0)
		ovx_pktmbuf_free(m);
	ovx_ring_free(r);
}

/* OVX_BENCH_SCHED_ITERATIONS=N runs every case N iterations once, for
 * instruction counts (valgrind --tool=callgrind) that repeat exactly: two
 * counts of different N give the instructions per iteration. */
void register_cases()
{
	const char *it = getenv("OVX_BENCH_SCHED_ITERATIONS");
	const long n = it != nullptr ? strtol(it, nullptr, 10) : 0;
	for (int burst : {32, 64}) {
		auto *s = benchmark::RegisterBenchmark("BM_sched_enqueue_dequeue", BM_sched_enqueue_dequeue)->Arg(burst);
		auto *f = benchmark::RegisterBenchmark("BM_fifo_enqueue_dequeue", BM_fifo_enqueue_dequeue)->Arg(burst);
		if (n > 0) {
			s->Iterations(n)->Repetitions(1);
			f->Iterations(n)->Repetitions(1);
		}
	}
}

/* Peer time / ours per repetition, paired in the order they ran. */
bench::spread paired_ratio(const std::vector<double> &ours, const std::vector<double> &peer)
{
	std::vector<double> q;
	for (size_t i = 0; i < ours.size() && i < peer.size(); i++)
		q.push_back(peer[i] / ours[i]);
	return bench::summarize(q);
}

/* Packets per second (millions) of each repetition: a burst enqueued and
 * a burst dequeued per iteration. */
std::vector<double> mpps_of(const std::vector<double> &ns_per_iteration, int burst)
{
	std::vector<double> v;
	for (double ns : ns_per_iteration)
		v.push_back(burst * 1e3 / ns);
	return v;
}

} // namespace

int main(int argc, char **argv)
{
	/* Benchmark options first; the runtime's after "--". */
	if (!bench::start_runtime(argc, argv, "bench_sched", "512"))
		return 1;
	/* The port's arrays and the packets on 2 MiB pages, as on the
	 * hugepages a deployment gives the scheduler, also under --no-huge. */
	const char *thp = getenv("OVX_BENCH_SCHED_THP");
	const bool on_thp = thp == nullptr || strcmp(thp, "0") != 0;
	if (on_thp)
		bench::thp_runtime_memory();
	else
		printf("framework memory: 4 KiB pages (OVX_BENCH_SCHED_THP=0)\n");
	pool = ovx_pktmbuf_pool_create("bench_sched", in_flight + 1023, 256, 0,
				       OVX_MBUF_DEFAULT_BUF_SIZE, 0);
	if (pool == nullptr) {
		fprintf(stderr, "pool: %s\n", ovx_strerror(ovx_errno));
		return 1;
	}
	std::vector<char *> bench_argv = {argv[0]};
	for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; i++)
		bench_argv.push_back(argv[i]);
	std::vector<char *> args = bench::gbench_args((int)bench_argv.size(), bench_argv.data());
	int bargc = (int)args.size();
	register_cases();
	benchmark::Initialize(&bargc, args.data());
	bench::spread_reporter rep(bench::spread_reporter::cpu_ns_per_iteration);
	benchmark::RunSpecifiedBenchmarks(&rep);
	benchmark::Shutdown();

	/* Processor time, so that time others held the CPU is not counted;
	 * cycles at the counter's rate. */
	const double ghz = (double)ovx_get_tsc_hz() / 1e9;
	printf("\nenqueue + dequeue on one core, processor time, median [min-max] of the repetitions\n");
	printf("burst  %-24s %7s %10s  %-24s  %s\n", "scheduler Mpps", "best", "cycles/pkt", "fifo Mpps",
	       "ratio (fifo time / scheduler time)");
	for (int burst : {32, 64}) {
		const std::string a = std::to_string(burst);
		const std::vector<double> &ours = rep.values("BM_sched_enqueue_dequeue/" + a);
		const std::vector<double> &peer = rep.values("BM_fifo_enqueue_dequeue/" + a);
		if (ours.empty())
			continue;
		const bench::spread m = bench::summarize(mpps_of(ours, burst));
		printf("%5d  %-24s %7.2f %10.1f  %-24s  %s\n", burst, bench::format(m).c_str(), m.max,
		       bench::summarize(ours).median * ghz / burst,
		       peer.empty() ? "-" : bench::format(bench::summarize(mpps_of(peer, burst))).c_str(),
		       peer.empty() ? "-" : bench::format(paired_ratio(ours, peer), "%.4f").c_str());
	}
	printf("(goal: 10 Mpps at burst 32; TSC %.2f GHz)\n", ghz);
	printf("transparent hugepages resident: %.0f MiB\n", bench::thp_resident_mib());
	return 0;
}
