/*
 * The harness conventions (bench_harness.h) for benchmarks written with
 * Google Benchmark: every case repeated, the repetitions of all cases run
 * in one random interleaved order, and a reporter that keeps a value of
 * every repetition so the closing table can print median [min-max].
 *
 *   std::vector<char *> args = bench::gbench_args(argc, argv);  // 5 repetitions, interleaved
 *   int n = (int)args.size();
 *   benchmark::Initialize(&n, args.data());
 *   bench::spread_reporter rep(bench::spread_reporter::cpu_ns_per_iteration);
 *   benchmark::RunSpecifiedBenchmarks(&rep);
 *   printf("%s\n", bench::format(rep.get("BM_x/32")).c_str());
 */
#ifndef BENCH_GBENCH_H
#define BENCH_GBENCH_H

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_harness.h"

namespace bench {

/*
 * The arguments for benchmark::Initialize: argv[0], then argv[first..]
 * as given, with `reps` repetitions of every case in random interleaved
 * order unless they set the repetitions or the interleaving themselves.
 */
inline std::vector<char *> gbench_args(int argc, char **argv, int reps = 5, int first = 1)
{
	static std::string rep_arg, interleave_arg = "--benchmark_enable_random_interleaving=true";
	std::vector<char *> out = {argv[0]};
	bool has_reps = false, has_interleave = false;
	for (int i = first; i < argc; i++) {
		has_reps |= strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
		has_interleave |= strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
		out.push_back(argv[i]);
	}
	rep_arg = "--benchmark_repetitions=" + std::to_string(reps);
	if (!has_reps)
		out.push_back(rep_arg.data());
	if (!has_interleave)
		out.push_back(interleave_arg.data());
	return out;
}

/*
 * Starts the runtime of a benchmark on model ports: 64 MB of hugepages
 * (OVX_TEST_HUGE_DIR or /mnt/kova-huge), the PCI scan, one lcore on the
 * CPU choose_cpus gives ("--cpus" is taken out of argv) and a file prefix
 * of this process ("<name>_<pid>"); the arguments after "--eal" go to the
 * runtime, those before to Google Benchmark (`bench_argv`, argv[0]
 * first). Prints the conditions; false, with a message, when the runtime
 * does not start.
 */
inline bool start_model_runtime(int &argc, char **argv, const char *name, std::vector<char *> *bench_argv)
{
	const char *huge = getenv("OVX_TEST_HUGE_DIR");
	const std::string prefix = std::string(name) + "_" + std::to_string(getpid());
	const std::vector<unsigned> cpus = choose_cpus(1, argc, argv);
	std::vector<std::string> eal = {argv[0], "--socket-mem", "64", "--huge-dir",
					huge != nullptr ? huge : "/mnt/kova-huge", lcores_option(cpus), "--file-prefix",
					prefix};
	*bench_argv = {argv[0]};
	bool framework = false;
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--eal") == 0)
			framework = true;
		else if (framework)
			eal.push_back(argv[i]);
		else
			bench_argv->push_back(argv[i]);
	}
	std::vector<char *> eal_argv;
	for (auto &a : eal)
		eal_argv.push_back(a.data());
	print_conditions(cpus);
	if (ovx_eal_init(int(eal_argv.size()), eal_argv.data()) < 0) {
		fprintf(stderr, "%s: the runtime did not start\n", name);
		return false;
	}
	return true;
}

/* Pins the calling thread to one CPU (benchmarks that run no lcores). */
inline bool pin_self(unsigned cpu)
{
	cpu_set_t set;
	CPU_ZERO(&set);
	CPU_SET(cpu, &set);
	return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

/* Prints what the console reporter prints and keeps one value per
 * repetition of every case, under "<function>" or "<function>/<args>". */
class spread_reporter : public benchmark::ConsoleReporter {
public:
	using value_fn = std::function<double(const Run &)>;

	/* The processor time of one iteration, in ns: on a shared machine
	 * wall time would count the time others held the CPU. */
	static double cpu_ns_per_iteration(const Run &r)
	{
		return r.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
	}

	static double real_ns_per_iteration(const Run &r)
	{
		return r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
	}

	explicit spread_reporter(value_fn value = real_ns_per_iteration) : value_(std::move(value)) {}

	void ReportRuns(const std::vector<Run> &runs) override
	{
		for (const Run &r : runs) {
			if (r.error_occurred)
				failed_.push_back(key(r) + ": " + r.error_message);
			else if (r.run_type == Run::RT_Iteration && r.iterations > 0)
				values_[key(r)].push_back(value_(r));
		}
		ConsoleReporter::ReportRuns(runs);
	}

	/* The rows that failed their own checks, each named with its reason;
	 * the benchmark's exit status: 1 when there is one, else 0. */
	int exit_status() const
	{
		for (const std::string &f : failed_)
			fprintf(stderr, "FAILED %s\n", f.c_str());
		return failed_.empty() ? 0 : 1;
	}

	static std::string key(const Run &r)
	{
		return r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
	}

	spread get(const std::string &name) const
	{
		auto it = values_.find(name);
		return it == values_.end() ? spread{} : summarize(it->second);
	}

	const std::vector<double> &values(const std::string &name) const
	{
		static const std::vector<double> none;
		auto it = values_.find(name);
		return it == values_.end() ? none : it->second;
	}

	const std::map<std::string, std::vector<double>> &all() const { return values_; }

private:
	value_fn value_;
	std::map<std::string, std::vector<double>> values_;
	std::vector<std::string> failed_;
};

} // namespace bench

#endif
