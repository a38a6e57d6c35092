/*
 * ovx_pktmbuf_alloc + ovx_pktmbuf_free through the lcore cache, one buffer
 * and bursts of 8 and 32, next to malloc + free of the same object size
 * (2,304 bytes: header and the default 2,176-byte data room) with the same
 * header initialisation. Every case repeats five times, the repetitions of
 * all cases interleaved; the table at the end gives ns per buffer
 * (processor time), median [min-max], and the per-repetition ratio peer
 * time / ours: above 1 means packet buffers are faster.
 *
 * Starts the runtime with --no-huge on the CPU least busy at start
 * ("--cpus N" or OVX_BENCH_CPUS to name it); pass framework options after
 * "--eal".
 */
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "bench_gbench.h"

#include <ovx_eal.h>
#include <ovx_errno.h>

#include "ovx_mbuf.h"

namespace {

constexpr unsigned pool_buffers = 8191;
constexpr unsigned cache = 256;
ovx_mempool *pool;

void BM_mbuf_alloc_free(benchmark::State &state)
{
	const unsigned burst = (unsigned)state.range(0);
	std::vector<ovx_mbuf *> ms(burst);
	for (auto _ : state) {
		if (burst == 1) {
			ovx_mbuf *m = ovx_pktmbuf_alloc(pool);
			benchmark::DoNotOptimize(m);
			ovx_pktmbuf_free(m);
		} else {
			if (ovx_pktmbuf_alloc_bulk(pool, ms.data(), burst) != 0)
				state.SkipWithError("pool empty");
			benchmark::DoNotOptimize(ms.data());
			for (unsigned i = 0; i < burst; i++)
				ovx_pktmbuf_free(ms[i]);
		}
	}
	state.SetItemsProcessed((int64_t)state.iterations() * burst);
}

/* The peer: a heap buffer of the same size with the fields a reset writes. */
void BM_malloc_free(benchmark::State &state)
{
	const unsigned burst = (unsigned)state.range(0);
	const size_t size = 128 + OVX_MBUF_DEFAULT_BUF_SIZE;
	std::vector<ovx_mbuf *> ms(burst);
	for (auto _ : state) {
		for (unsigned i = 0; i < burst; i++) {
			auto *m = static_cast<ovx_mbuf *>(malloc(size));
			m->buf_addr = (char *)m + 128;
			m->buf_len = OVX_MBUF_DEFAULT_BUF_SIZE;
			m->refcnt = 1;
			ovx_pktmbuf_reset(m);
			ms[i] = m;
		}
		benchmark::DoNotOptimize(ms.data());
		for (unsigned i = 0; i < burst; i++)
			free(ms[i]);
	}
	state.SetItemsProcessed((int64_t)state.iterations() * burst);
}

BENCHMARK(BM_mbuf_alloc_free)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_malloc_free)->Arg(1)->Arg(8)->Arg(32);

/* Peer time / ours per repetition, paired in the order they ran. */
bench::spread paired_ratio(const std::vector<double> &ours, const std::vector<double> &peer)
{
	std::vector<double> q;
	for (size_t i = 0; i < ours.size() && i < peer.size(); i++)
		q.push_back(peer[i] / ours[i]);
	return bench::summarize(q);
}

} // namespace

int main(int argc, char **argv)
{
	std::vector<unsigned> cpus = bench::choose_cpus(1, argc, argv);
	std::string prefix = "bench_mbuf_" + std::to_string(getpid());
	std::vector<std::string> eal = {argv[0], "--no-pci", "--no-huge", "-m", "256",
					"--no-shconf", bench::lcores_option(cpus), "--file-prefix", prefix};
	std::vector<char *> bench_argv = {argv[0]};
	bool framework = false;
	for (int i = 1; i < argc; i++) {
		if (std::string(argv[i]) == "--eal")
			framework = true;
		else if (framework)
			eal.push_back(argv[i]);
		else
			bench_argv.push_back(argv[i]);
	}
	std::vector<char *> eal_argv;
	for (auto &a : eal)
		eal_argv.push_back(a.data());
	bench::print_conditions(cpus);
	if (ovx_eal_init((int)eal_argv.size(), eal_argv.data()) < 0) {
		fprintf(stderr, "ovx_eal_init failed: %s\n", ovx_strerror(ovx_errno));
		return 1;
	}
	pool = ovx_pktmbuf_pool_create("bench_mbuf", pool_buffers, cache, 0,
				       OVX_MBUF_DEFAULT_BUF_SIZE, -1);
	if (pool == nullptr) {
		fprintf(stderr, "pool: %s\n", ovx_strerror(ovx_errno));
		return 1;
	}
	std::vector<char *> args = bench::gbench_args((int)bench_argv.size(), bench_argv.data());
	int bargc = (int)args.size();
	benchmark::Initialize(&bargc, args.data());
	bench::spread_reporter rep(bench::spread_reporter::cpu_ns_per_iteration);
	benchmark::RunSpecifiedBenchmarks(&rep);
	benchmark::Shutdown();
	printf("\nns per buffer (processor time), median [min-max]; ratio malloc/mbuf per repetition\n");
	printf("burst  %-22s %-22s %s\n", "mbuf", "malloc", "ratio");
	for (int burst : {1, 8, 32}) {
		const std::string a = std::to_string(burst);
		std::vector<double> ours, peer;
		for (double v : rep.values("BM_mbuf_alloc_free/" + a))
			ours.push_back(v / burst);
		for (double v : rep.values("BM_malloc_free/" + a))
			peer.push_back(v / burst);
		if (ours.empty() || peer.empty())
			continue;
		printf("%5d  %-22s %-22s %s\n", burst, bench::format(bench::summarize(ours)).c_str(),
		       bench::format(bench::summarize(peer)).c_str(),
		       bench::format(paired_ratio(ours, peer)).c_str());
	}
	ovx_mempool_free(pool);
	return 0;
}
