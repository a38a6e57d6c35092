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
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "ovx_cycles.h"
#include "ovx_eal.h"
#include "ovx_eal_memconfig.h"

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

/*
 * Cases timed in interleaved rounds: every round runs each case once, in
 * turn, so a slow moment of this shared machine falls on all of them
 * alike. Reports each case's median time and, against a baseline case, the
 * median and the range of the per-round ratios of its time to the
 * baseline's.
 *
 *   bench::rounds r("ring spsc bulk8");
 *   r.add("kova", n, [&] { ... });       // returns seconds, or < 0 to skip
 *   r.add("ck_ring", n, [&] { ... });
 *   r.run(9);
 *   r.print("kova");
 */
class rounds {
public:
	explicit rounds(std::string title) : title_(std::move(title)) {}

	/* fn performs ops operations and returns the seconds they took (a
	 * case that times only part of its work measures itself), or a
	 * negative value when it cannot run here. */
	void add(const std::string &name, uint64_t ops, std::function<double()> fn)
	{
		cases_.push_back({name, ops, std::move(fn), {}});
	}

	/* Wraps a case whose whole run is the measured work. */
	static std::function<double()> timed(std::function<void()> fn)
	{
		return [fn = std::move(fn)] {
			auto t0 = std::chrono::steady_clock::now();
			fn();
			return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
				.count();
		};
	}

	void run(int n)
	{
		for (int r = 0; r < n; r++)
			for (auto &c : cases_) {
				double s = c.fn();
				if (s >= 0)
					c.ns.push_back(s * 1e9 / (double)c.ops);
			}
	}

	void print(const std::string &baseline) const
	{
		printf("\n== %s ==\n", title_.c_str());
		const entry *b = find(baseline);
		for (const auto &c : cases_) {
			if (c.ns.empty()) {
				printf("  %-34s (not run)\n", c.name.c_str());
				continue;
			}
			printf("  %-34s %9.2f ns/op (median of %zu rounds)", c.name.c_str(),
			       median(c.ns), c.ns.size());
			if (b != nullptr && &c != b && b->ns.size() == c.ns.size()) {
				std::vector<double> ratio;
				for (size_t i = 0; i < c.ns.size(); i++)
					ratio.push_back(c.ns[i] / b->ns[i]);
				printf("  %.2fx the time of %s [%.2f-%.2f]", median(ratio), baseline.c_str(),
				       *std::min_element(ratio.begin(), ratio.end()),
				       *std::max_element(ratio.begin(), ratio.end()));
			}
			printf("\n");
		}
		fflush(stdout);
	}

	/* The median per-round ratio name/baseline of the times (above 1: the
	 * baseline is faster); 0 when either did not run. */
	double ratio(const std::string &name, const std::string &baseline) const
	{
		const entry *a = find(name), *b = find(baseline);
		if (a == nullptr || b == nullptr || a->ns.empty() || a->ns.size() != b->ns.size())
			return 0;
		std::vector<double> ratio;
		for (size_t i = 0; i < a->ns.size(); i++)
			ratio.push_back(a->ns[i] / b->ns[i]);
		return median(ratio);
	}

private:
	struct entry {
		std::string name;
		uint64_t ops;
		std::function<double()> fn;
		std::vector<double> ns;
	};

	const entry *find(const std::string &name) const
	{
		for (const auto &c : cases_)
			if (c.name == name)
				return &c;
		return nullptr;
	}

	static double median(std::vector<double> v)
	{
		std::sort(v.begin(), v.end());
		size_t m = v.size() / 2;
		return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
	}

	std::string title_;
	std::vector<entry> cases_;
};

/*
 * Memory for the peers' tables backed by transparent hugepages (madvise),
 * so that their random reads pay the same TLB cost as tables in the
 * framework's memory.
 */
constexpr size_t thp_size = 2u << 20;

inline void *thp_alloc(size_t bytes)
{
	size_t len = (bytes + thp_size - 1) & ~(thp_size - 1);
	void *p = aligned_alloc(thp_size, len);
	if (p != nullptr)
		madvise(p, len, MADV_HUGEPAGE);
	return p;
}

template <class T>
struct thp_allocator {
	using value_type = T;
	thp_allocator() = default;
	template <class U>
	thp_allocator(const thp_allocator<U> &) {}
	T *allocate(size_t n)
	{
		/* Small blocks (nodes of a node-based map) come from malloc as
		 * usual; only the big arrays are worth a hugepage. */
		if (n * sizeof(T) < thp_size)
			return static_cast<T *>(malloc(n * sizeof(T)));
		void *p = thp_alloc(n * sizeof(T));
		if (p == nullptr)
			throw std::bad_alloc();
		return static_cast<T *>(p);
	}
	void deallocate(T *p, size_t) { free(p); }
	template <class U>
	bool operator==(const thp_allocator<U> &) const { return true; }
	template <class U>
	bool operator!=(const thp_allocator<U> &) const { return false; }
};

/*
 * Without hugetlbfs pages (--no-huge) the framework's memory is one
 * anonymous mapping: ask for transparent hugepages on it too, before the
 * tables touch it. Prints what backs the framework's memory.
 */
inline void thp_runtime_memory()
{
	struct ovx_memseg seg;
	memcpy(&seg, (const void *)ovx_eal_get_configuration()->mem_config->memseg, sizeof(seg));
	const struct ovx_memseg *ms = &seg;
	if (ms->addr == nullptr)
		return;
	if (ms->hugepage_sz >= thp_size) {
		printf("framework memory: hugetlbfs pages of %zu KiB\n", (size_t)ms->hugepage_sz >> 10);
		return;
	}
	uintptr_t a = ((uintptr_t)ms->addr + thp_size - 1) & ~(uintptr_t)(thp_size - 1);
	uintptr_t e = ((uintptr_t)ms->addr + ms->len) & ~(uintptr_t)(thp_size - 1);
	int rc = e > a ? madvise((void *)a, e - a, MADV_HUGEPAGE) : -1;
	printf("framework memory: anonymous, transparent hugepages %s\n",
	       rc == 0 ? "requested (madvise)" : "not available");
}

/* The process's anonymous memory in transparent hugepages, in MiB. */
inline double thp_resident_mib()
{
	FILE *f = fopen("/proc/self/smaps_rollup", "r");
	if (f == nullptr)
		return -1;
	char line[256];
	double kib = -1;
	while (fgets(line, sizeof(line), f) != nullptr)
		if (sscanf(line, "AnonHugePages: %lf kB", &kib) == 1)
			break;
	fclose(f);
	return kib / 1024;
}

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
