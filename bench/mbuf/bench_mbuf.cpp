/*
 * ovx_pktmbuf_alloc + ovx_pktmbuf_free through the lcore cache, one buffer
 * and bursts of 8 and 32, next to malloc + free of the same object size
 * (2,304 bytes: header and the default 2,176-byte data room) with the same
 * header initialisation. The ratio printed at the end is peer time / ours:
 * above 1 means packet buffers are faster.
 *
 * Starts the runtime with --no-huge; pass framework options after "--eal".
 */
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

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

/* Collects ns per buffer of every run to print the ratios. */
class ratio_reporter : public benchmark::ConsoleReporter {
public:
	void ReportRuns(const std::vector<Run> &runs) override
	{
		ConsoleReporter::ReportRuns(runs);
		for (const Run &r : runs) {
			const std::string name = r.benchmark_name();
			const auto slash = name.find('/');
			const int burst = std::stoi(name.substr(slash + 1));
			/* CPU time: the machine is shared, wall time counts preemption. */
			times[burst][name.substr(0, slash)] = r.GetAdjustedCPUTime() / burst;
		}
	}
	void Finalize() override
	{
		ConsoleReporter::Finalize();
		printf("\nburst  mbuf ns/buf  malloc ns/buf  ratio (malloc/mbuf, CPU time)\n");
		for (auto &[burst, t] : times) {
			const double ours = t["BM_mbuf_alloc_free"], peer = t["BM_malloc_free"];
			if (ours > 0 && peer > 0)
				printf("%5d  %11.2f  %13.2f  %.2f\n", burst, ours, peer, peer / ours);
		}
	}

private:
	std::map<int, std::map<std::string, double>> times;
};

} // namespace

int main(int argc, char **argv)
{
	std::string prefix = "bench_mbuf_" + std::to_string(getpid());
	std::vector<std::string> eal = {argv[0], "--no-pci", "--no-huge", "-m", "256",
					"--no-shconf", "-l", "0", "--file-prefix", prefix};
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
	int bargc = (int)bench_argv.size();
	benchmark::Initialize(&bargc, bench_argv.data());
	ratio_reporter rep;
	benchmark::RunSpecifiedBenchmarks(&rep);
	benchmark::Shutdown();
	ovx_mempool_free(pool);
	return 0;
}
