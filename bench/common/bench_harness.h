/*
 * A small harness for benchmarks that compare against peers on data sets
 * too big to keep side by side: each case is timed as the best of a few
 * rounds with the cycle counter, and a table of results with the ratio
 * against a named baseline of the same run is printed at the end.
 *
 *   bench::table t("IPv4 lookup");
 *   t.add("kova single", n, [&] { ... n operations ... });
 *   t.add("patricia single", n, [&] { ... });
 *   t.print_ratios("kova single", {"patricia single"});
 */
#ifndef BENCH_HARNESS_H
#define BENCH_HARNESS_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ovx_cycles.h"
#include "ovx_eal.h"

namespace bench {

struct result {
	std::string name;
	double ns_per_op;
	double cycles_per_op;
	std::string note;
};

class table {
public:
	explicit table(std::string title, int rounds = 3) : title_(std::move(title)), rounds_(rounds) {}

	/* Times fn, which performs `ops` operations, and records the best round. */
	const result &add(const std::string &name, uint64_t ops, const std::function<void()> &fn,
			  const std::string &note = "")
	{
		double best_ns = 1e300, best_cyc = 1e300;
		for (int r = 0; r < rounds_; r++) {
			auto t0 = std::chrono::steady_clock::now();
			uint64_t c0 = ovx_get_tsc_cycles();
			fn();
			uint64_t c1 = ovx_get_tsc_cycles();
			auto t1 = std::chrono::steady_clock::now();
			double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
			best_ns = std::min(best_ns, ns / (double)ops);
			best_cyc = std::min(best_cyc, (double)(c1 - c0) / (double)ops);
		}
		results_.push_back({name, best_ns, best_cyc, note});
		printf("  %-44s %9.2f ns/op %9.1f cycles/op %12.0f op/s  %s\n", name.c_str(), best_ns,
		       best_cyc, 1e9 / best_ns, note.c_str());
		fflush(stdout);
		return results_.back();
	}

	/* Records a single timed run of fn (for one-shot work such as a build). */
	const result &once(const std::string &name, uint64_t ops, const std::function<void()> &fn,
			   const std::string &note = "")
	{
		int saved = rounds_;
		rounds_ = 1;
		const result &r = add(name, ops, fn, note);
		rounds_ = saved;
		return r;
	}

	/* Times fn once and keeps the best time seen under that name, without
	 * printing: cases measured round-robin over several rounds share the
	 * machine's slow and fast moments fairly. */
	void measure(const std::string &name, uint64_t ops, const std::function<void()> &fn,
		     const std::string &note = "")
	{
		uint64_t c0 = ovx_get_tsc_cycles();
		auto t0 = std::chrono::steady_clock::now();
		fn();
		auto t1 = std::chrono::steady_clock::now();
		uint64_t c1 = ovx_get_tsc_cycles();
		double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / (double)ops;
		double cyc = (double)(c1 - c0) / (double)ops;
		for (auto &r : results_) {
			if (r.name == name) {
				r.ns_per_op = std::min(r.ns_per_op, ns);
				r.cycles_per_op = std::min(r.cycles_per_op, cyc);
				return;
			}
		}
		results_.push_back({name, ns, cyc, note});
	}

	void print_all() const
	{
		for (auto &r : results_)
			printf("  %-44s %9.2f ns/op %9.1f cycles/op %12.0f op/s  %s\n", r.name.c_str(),
			       r.ns_per_op, r.cycles_per_op, 1e9 / r.ns_per_op, r.note.c_str());
		fflush(stdout);
	}

	const result *find(const std::string &name) const
	{
		for (auto &r : results_)
			if (r.name == name)
				return &r;
		return nullptr;
	}

	/* Peer time / our time: above 1 means ours is faster. */
	void print_ratios(const std::string &ours, const std::vector<std::string> &peers) const
	{
		const result *o = find(ours);
		if (o == nullptr)
			return;
		for (auto &p : peers) {
			const result *r = find(p);
			if (r == nullptr)
				continue;
			printf("  ratio %-40s vs %-28s %6.2f\n", ours.c_str(), p.c_str(),
			       r->ns_per_op / o->ns_per_op);
		}
		fflush(stdout);
	}

	void header() const
	{
		printf("\n== %s ==\n", title_.c_str());
		fflush(stdout);
	}

private:
	std::string title_;
	int rounds_;
	std::vector<result> results_;
};

/* Keeps a value alive against the optimiser. */
template <class T>
inline void keep(const T &v)
{
	asm volatile("" : : "r,m"(v) : "memory");
}

/*
 * Starts the runtime with a file prefix of this process ("<name>_<pid>")
 * and no PCI scan. The arguments after "--" are the runtime's memory and
 * other options; without "--", ordinary memory of default_mem_mb.
 * False, with a message, when the runtime does not start.
 */
inline bool start_runtime(int argc, char **argv, const char *name, const char *default_mem_mb)
{
	char prefix[64];
	snprintf(prefix, sizeof(prefix), "%s_%d", name, (int)getpid());
	std::vector<const char *> eal = {argv[0], "--no-pci", "--file-prefix", prefix};
	int sep = 1;
	while (sep < argc && strcmp(argv[sep], "--") != 0)
		sep++;
	if (sep < argc) {
		for (int i = sep + 1; i < argc; i++)
			eal.push_back(argv[i]);
	} else {
		eal.insert(eal.end(), {"--no-huge", "-m", default_mem_mb});
	}
	eal.push_back(nullptr);
	if (ovx_eal_init((int)eal.size() - 1, const_cast<char **>(eal.data())) < 0) {
		fprintf(stderr, "cannot start the runtime\n");
		return false;
	}
	return true;
}

} // namespace bench

#endif
