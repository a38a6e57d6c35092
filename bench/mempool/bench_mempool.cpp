// Pool get/put through the per-lcore caches against the process's malloc
// (glibc, or jemalloc / tcmalloc when this program is linked with one of
// them) for the same object size, on 1 to 8 lcores, one object or a run of
// 32 at a time. Both sides run on the same pinned lcore threads in the
// same process; the ratio KOVA/peer (throughput, above 1 means KOVA is
// ahead) is printed at the end.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <ovx_eal.h>
#include <ovx_errno.h>
#include <ovx_launch.h>
#include <ovx_lcore.h>
#include <ovx_mempool.h>

#ifndef OVX_BENCH_PEER_NAME
#define OVX_BENCH_PEER_NAME "glibc_malloc"
#endif

namespace {

constexpr unsigned obj_size = 2048;       // a packet buffer's worth
constexpr unsigned cache_size = 256;
constexpr unsigned objs_per_thread = 1 << 20; // per timed iteration: waking the lcores is amortised
constexpr unsigned max_lcores = 8;

struct Work {
	struct ovx_mempool *mp;
	unsigned burst;
	bool pool; // true: the pool, false: malloc/free
};

int worker(void *arg)
{
	const Work *w = static_cast<const Work *>(arg);
	void *objs[32];
	const unsigned rounds = objs_per_thread / w->burst;
	for (unsigned r = 0; r < rounds; r++) {
		if (w->pool) {
			if (ovx_mempool_get_bulk(w->mp, objs, w->burst) != 0)
				abort();
		} else {
			for (unsigned i = 0; i < w->burst; i++)
				objs[i] = malloc(obj_size);
		}
		for (unsigned i = 0; i < w->burst; i++)
			*static_cast<volatile uint64_t *>(objs[i]) = r; // touch it like a user
		if (w->pool) {
			ovx_mempool_put_bulk(w->mp, objs, w->burst);
		} else {
			for (unsigned i = 0; i < w->burst; i++)
				free(objs[i]);
		}
	}
	return 0;
}

struct ovx_mempool *g_pool;

void run(benchmark::State &st, unsigned lcores, unsigned burst, bool pool)
{
	Work w{g_pool, burst, pool};
	for (auto _ : st) {
		auto t0 = std::chrono::steady_clock::now();
		for (unsigned l = 1; l < lcores; l++)
			if (ovx_eal_remote_launch(worker, &w, l) != 0)
				abort();
		worker(&w);
		ovx_eal_mp_wait_lcore();
		auto t1 = std::chrono::steady_clock::now();
		st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
	}
	st.SetItemsProcessed(st.iterations() * (int64_t)lcores * objs_per_thread);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
	RatioReporter() : ConsoleReporter(OO_Tabular) {}
	std::map<std::string, std::map<std::string, double>> times;
	std::vector<std::string> order;

	void ReportRuns(const std::vector<Run> &runs) override
	{
		ConsoleReporter::ReportRuns(runs);
		for (const auto &r : runs) {
			// The best of the repetitions: this machine is shared, and a
			// preempted thread says nothing about either side.
			if (r.error_occurred || r.run_type != Run::RT_Aggregate ||
			    r.aggregate_name != "min")
				continue;
			std::string name = r.run_name.function_name;
			size_t slash = name.rfind('/');
			std::string scen = name.substr(0, slash), impl = name.substr(slash + 1);
			if (!times.count(scen))
				order.push_back(scen);
			times[scen][impl] = r.GetAdjustedRealTime();
		}
	}

	void print_ratios() const
	{
		printf("\nRatio KOVA/%s (throughput, measured in this run; above 1: KOVA ahead)\n",
		       OVX_BENCH_PEER_NAME);
		for (const auto &scen : order) {
			const auto &m = times.at(scen);
			auto k = m.find("kova"), p = m.find(OVX_BENCH_PEER_NAME);
			if (k != m.end() && p != m.end())
				printf("  %-28s %.2f\n", scen.c_str(), p->second / k->second);
		}
	}
};

// lcore i on the i-th allowed CPU (CPU 0 left out when there are enough).
std::string lcore_map()
{
	cpu_set_t set;
	std::vector<int> cpus;
	sched_getaffinity(0, sizeof(set), &set);
	for (int c = 0; c < CPU_SETSIZE; c++)
		if (CPU_ISSET(c, &set))
			cpus.push_back(c);
	size_t first = cpus.size() > max_lcores ? 1 : 0;
	std::string map;
	for (unsigned l = 0; l < max_lcores; l++)
		map += (l ? "," : "") + std::to_string(l) + "@" +
		       std::to_string(cpus[(first + l) % cpus.size()]);
	return map;
}

} // namespace

int main(int argc, char **argv)
{
	std::string prefix = "bench_mp_" + std::to_string(getpid());
	std::string lcores = "--lcores=" + lcore_map();
	std::vector<std::string> eal = {argv[0], "--no-pci", "--no-huge", "-m", "512",
					"--file-prefix", prefix, lcores};
	std::vector<char *> eal_argv;
	for (auto &a : eal)
		eal_argv.push_back(a.data());
	if (ovx_eal_init((int)eal_argv.size(), eal_argv.data()) < 0) {
		fprintf(stderr, "cannot start the runtime: %s\n", ovx_strerror(ovx_errno));
		return 1;
	}
	g_pool = ovx_mempool_create("bench_pool", 16384, obj_size, cache_size, 0, nullptr, nullptr,
				    nullptr, nullptr, -1, 0);
	if (g_pool == nullptr) {
		fprintf(stderr, "cannot create the pool: %s\n", ovx_strerror(ovx_errno));
		return 1;
	}

	for (unsigned burst : {1u, 32u}) {
		for (unsigned n : {1u, 2u, 4u, 8u}) {
			std::string scen = "get_put_" + std::to_string(obj_size) + "B_burst" +
					   std::to_string(burst) + "_lcores" + std::to_string(n);
			for (bool pool : {true, false}) {
				std::string name = scen + "/" + (pool ? "kova" : OVX_BENCH_PEER_NAME);
				benchmark::RegisterBenchmark(name.c_str(),
							     [=](benchmark::State &st) { run(st, n, burst, pool); })
					->UseManualTime()
					->MinTime(0.1)
					->Repetitions(5)
					->DisplayAggregatesOnly(true)
					->ComputeStatistics("min", [](const std::vector<double> &v) {
						return *std::min_element(v.begin(), v.end());
					});
			}
		}
	}
	benchmark::Initialize(&argc, argv);
	RatioReporter rep;
	benchmark::RunSpecifiedBenchmarks(&rep);
	rep.print_ratios();
	benchmark::Shutdown();
	ovx_mempool_free(g_pool);
	return 0;
}
