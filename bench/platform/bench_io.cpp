// Cost of the register seam when no model is active: ovx_io_read32 /
// ovx_io_write32 against the bare barriered volatile accesses (the same
// load barrier after each read, store barrier before each write) in the
// same process, five repetitions each, interleaved. The ratio helper/bare
// (time, 1.00 means no cost) of the medians and of each repetition pair is
// printed at the end, with median [min-max] of each case. For information, the cost once a model has a range
// elsewhere (the out-of-line path) is measured too.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <map>
#include <string>

#include <ovx_io.h>

#include "bench_gbench.h"

namespace {

constexpr unsigned kRegs = 1024; // one 4 KB register block
alignas(64) volatile uint32_t regs[kRegs];
alignas(64) uint32_t elsewhere[16];


inline uint32_t bare_read32(const volatile void *a)
{
	uint32_t v = *static_cast<const volatile uint32_t *>(a);
	ovx_rmb();
	return v;
}

inline void bare_write32(volatile void *a, uint32_t v)
{
	ovx_wmb();
	*static_cast<volatile uint32_t *>(a) = v;
}

template <bool Helper> void BM_ReadWrite(benchmark::State &state)
{
	uint32_t acc = 0;
	for (auto _ : state) {
		for (unsigned i = 0; i < kRegs; i++) {
			uint32_t v = Helper ? ovx_io_read32(&regs[i]) : bare_read32(&regs[i]);
			if (Helper)
				ovx_io_write32(&regs[i], v + 1);
			else
				bare_write32(&regs[i], v + 1);
			acc += v;
		}
	}
	benchmark::DoNotOptimize(acc);
	state.SetItemsProcessed(state.iterations() * kRegs * 2);
}

void BM_HelperWithModelElsewhere(benchmark::State &state)
{
	ovx_io_model_register(elsewhere, sizeof(elsewhere),
			      [](void *, uint64_t, unsigned) -> uint64_t { return 0; }, nullptr, nullptr);
	BM_ReadWrite<true>(state);
	ovx_io_model_unregister(elsewhere);
}

BENCHMARK(BM_ReadWrite<false>)->Name("bare_barriered");
BENCHMARK(BM_ReadWrite<true>)->Name("ovx_io_no_model");
BENCHMARK(BM_HelperWithModelElsewhere)->Name("ovx_io_model_elsewhere");

/* ns per access: the items counted are the accesses. */
double ns_per_access(const benchmark::BenchmarkReporter::Run &r)
{
	auto it = r.counters.find("items_per_second");
	return it != r.counters.end() && it->second.value > 0 ? 1e9 / it->second.value : 0;
}

} // namespace

int main(int argc, char **argv)
{
	std::vector<unsigned> cpus = bench::choose_cpus(1, argc, argv);
	bench::pin_self(cpus[0]);
	bench::print_conditions(cpus);
	std::vector<char *> args = bench::gbench_args(argc, argv);
	int n = (int)args.size();
	benchmark::Initialize(&n, args.data());
	bench::spread_reporter rep(ns_per_access);
	benchmark::RunSpecifiedBenchmarks(&rep);
	const bench::spread bare = rep.get("bare_barriered"), helper = rep.get("ovx_io_no_model"),
			    hooked = rep.get("ovx_io_model_elsewhere");
	auto pair_ratio = [&](const char *a) {
		std::vector<double> q;
		const auto &x = rep.values(a), &y = rep.values("bare_barriered");
		for (size_t i = 0; i < x.size() && i < y.size(); i++)
			q.push_back(x[i] / y[i]);
		return bench::summarize(q);
	};
	if (bare.n > 0 && helper.n > 0)
		printf("\nregister access, no model, ns median [min-max]: %s (helper) vs %s (bare), ratio "
		       "helper/bare %s\n",
		       bench::format(helper).c_str(), bench::format(bare).c_str(),
		       bench::format(pair_ratio("ovx_io_no_model"), "%.3f").c_str());
	if (hooked.n > 0 && bare.n > 0)
		printf("with a model active elsewhere: %s ns (ratio %s)\n", bench::format(hooked).c_str(),
		       bench::format(pair_ratio("ovx_io_model_elsewhere")).c_str());
	benchmark::Shutdown();
	return 0;
}
