// Cost of the register seam when no model is active: ovx_io_read32 /
// ovx_io_write32 against the bare barriered volatile accesses (the same
// load barrier after each read, store barrier before each write) in the
// same process. The ratio helper/bare (time, 1.00 means no cost) is
// printed at the end. For information, the cost once a model has a range
// elsewhere (the out-of-line path) is measured too.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <map>
#include <string>

#include <ovx_io.h>

namespace {

constexpr unsigned kRegs = 1024; // one 4 KB register block
alignas(64) volatile uint32_t regs[kRegs];
alignas(64) uint32_t elsewhere[16];

std::map<std::string, double> ns_per_access;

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

BENCHMARK(BM_ReadWrite<false>)->Name("bare_barriered")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadWrite<true>)->Name("ovx_io_no_model")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HelperWithModelElsewhere)->Name("ovx_io_model_elsewhere");

class RatioReporter : public benchmark::ConsoleReporter {
public:
	void ReportRuns(const std::vector<Run> &runs) override
	{
		for (const Run &r : runs) {
			if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
				continue;
			auto it = r.counters.find("items_per_second");
			if (it != r.counters.end() && it->second.value > 0)
				ns_per_access[r.run_name.function_name] = 1e9 / it->second.value;
		}
		ConsoleReporter::ReportRuns(runs);
	}
};

} // namespace

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	RatioReporter rep;
	benchmark::RunSpecifiedBenchmarks(&rep);
	auto bare = ns_per_access.find("bare_barriered");
	auto helper = ns_per_access.find("ovx_io_no_model");
	if (bare != ns_per_access.end() && helper != ns_per_access.end())
		printf("\nregister access, no model: %.2f ns (helper) vs %.2f ns (bare), ratio helper/bare %.3f\n",
		       helper->second, bare->second, helper->second / bare->second);
	auto hooked = ns_per_access.find("ovx_io_model_elsewhere");
	if (hooked != ns_per_access.end() && bare != ns_per_access.end())
		printf("with a model active elsewhere: %.2f ns (ratio %.2f)\n", hooked->second,
		       hooked->second / bare->second);
	benchmark::Shutdown();
	return 0;
}
