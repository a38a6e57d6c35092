/*
 * The conventions every benchmark follows, so that a figure printed here
 * can be trusted on a machine shared with other work:
 *
 *  - each case runs several times and prints the median and the range
 *    "median [min-max]" of its repetitions; the best run is only an extra
 *    column, since on a busy machine it shows a lucky moment, not a rate;
 *  - the load average is printed when the benchmark starts and when it
 *    ends, with the CPUs it ran on (bench::print_conditions);
 *  - lcores go to the CPUs this process may use that were least busy when
 *    it started (bench::choose_cpus), never to fixed CPU numbers;
 *    "--cpus LIST" or OVX_BENCH_CPUS=LIST names them instead;
 *  - cases compared with each other run interleaved in one process
 *    (bench::rounds, or table::measure called round-robin), so a slow
 *    moment falls on all of them alike.
 *
 *   auto cpus = bench::choose_cpus(3, argc, argv);   // strips --cpus
 *   bench::print_conditions(cpus);                   // load, CPUs; end at exit
 *   ... ovx_eal_init with bench::lcores_option(cpus) ...
 *   bench::rounds r("IPv4 lookup");
 *   r.add("kova", n, bench::rounds::timed([&] { ... n operations ... }));
 *   r.add("patricia", n, bench::rounds::timed([&] { ... }));
 *   r.run(9);
 *   r.print("kova");
 */
#ifndef BENCH_HARNESS_H
#define BENCH_HARNESS_H

#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <new>
#include <string>
#include <vector>

#include "ovx_cycles.h"
#include "ovx_eal.h"
#include "ovx_eal_memconfig.h"
#include "ovx_errno.h"

namespace bench {

/* The median and the range of a set of repetitions. */
struct spread {
	double median = 0, min = 0, max = 0;
	size_t n = 0;
};

inline spread summarize(std::vector<double> v)
{
	spread s;
	if (v.empty())
		return s;
	std::sort(v.begin(), v.end());
	size_t m = v.size() / 2;
	s.median = v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
	s.min = v.front();
	s.max = v.back();
	s.n = v.size();
	return s;
}

/* "median [min-max]" with the given printf format for each number. */
inline std::string format(const spread &s, const char *fmt = "%.2f")
{
	char a[32], b[32], c[32];
	snprintf(a, sizeof(a), fmt, s.median);
	snprintf(b, sizeof(b), fmt, s.min);
	snprintf(c, sizeof(c), fmt, s.max);
	return std::string(a) + " [" + b + "-" + c + "]";
}

/* The rates (1e9 / ns) of a spread of times in ns: the median stays the
 * median, the range turns round. */
inline spread rate_of(const spread &ns, double scale = 1e9)
{
	spread r;
	if (ns.n == 0)
		return r;
	r.median = scale / ns.median;
	r.min = scale / ns.max;
	r.max = scale / ns.min;
	r.n = ns.n;
	return r;
}

/* ---- conditions of the run: load, CPUs ---- */

inline std::string load_average()
{
	char buf[128] = "?";
	FILE *f = fopen("/proc/loadavg", "r");
	if (f != nullptr) {
		double a = 0, b = 0, c = 0;
		if (fscanf(f, "%lf %lf %lf", &a, &b, &c) == 3)
			snprintf(buf, sizeof(buf), "%.2f %.2f %.2f", a, b, c);
		fclose(f);
	}
	return buf;
}

inline std::vector<unsigned> allowed_cpus()
{
	cpu_set_t set;
	std::vector<unsigned> cpus;
	CPU_ZERO(&set);
	if (sched_getaffinity(0, sizeof(set), &set) == 0)
		for (unsigned c = 0; c < CPU_SETSIZE; c++)
			if (CPU_ISSET(c, &set))
				cpus.push_back(c);
	if (cpus.empty())
		cpus.push_back(0);
	return cpus;
}

/* "3,5,8-10" -> {3, 5, 8, 9, 10}; empty on a malformed list. */
inline std::vector<unsigned> parse_cpu_list(const char *s)
{
	std::vector<unsigned> out;
	while (s != nullptr && *s != '\0') {
		char *e;
		unsigned long a = strtoul(s, &e, 10), b = a;
		if (e == s || a >= CPU_SETSIZE)
			return {};
		if (*e == '-') {
			const char *t = e + 1;
			b = strtoul(t, &e, 10);
			if (e == t || b < a || b >= CPU_SETSIZE)
				return {};
		}
		for (unsigned long c = a; c <= b; c++)
			out.push_back((unsigned)c);
		if (*e == ',')
			e++;
		else if (*e != '\0')
			return {};
		s = e;
	}
	return out;
}

/* Per-CPU busy and total jiffies from /proc/stat. */
inline bool cpu_times(std::vector<uint64_t> &busy, std::vector<uint64_t> &total)
{
	FILE *f = fopen("/proc/stat", "r");
	if (f == nullptr)
		return false;
	busy.assign(CPU_SETSIZE, 0);
	total.assign(CPU_SETSIZE, 0);
	char line[512];
	while (fgets(line, sizeof(line), f) != nullptr) {
		unsigned cpu;
		unsigned long long v[8] = {};
		if (sscanf(line, "cpu%u %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &v[0], &v[1],
			   &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) < 5 ||
		    cpu >= CPU_SETSIZE)
			continue;
		uint64_t t = 0;
		for (auto x : v)
			t += x;
		total[cpu] = t;
		busy[cpu] = t - v[3] - v[4]; /* all but idle and iowait */
	}
	fclose(f);
	return true;
}

struct cpu_choice {
	std::vector<unsigned> cpus; /* lcore i runs on cpus[i] */
	std::vector<double> busy;   /* the share each was busy at start, -1 unknown */
	std::string how;
};

inline cpu_choice &last_choice()
{
	static cpu_choice c;
	return c;
}

/* Removes "--cpus LIST" / "--cpus=LIST" from argv (before any "--"). */
inline const char *take_cpus_option(int &argc, char **argv)
{
	const char *list = nullptr;
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--") == 0)
			break;
		int drop = 0;
		if (strncmp(argv[i], "--cpus=", 7) == 0) {
			list = argv[i] + 7;
			drop = 1;
		} else if (strcmp(argv[i], "--cpus") == 0 && i + 1 < argc) {
			list = argv[i + 1];
			drop = 2;
		}
		if (drop) {
			for (int j = i; j + drop <= argc; j++)
				argv[j] = argv[j + drop];
			argc -= drop;
			i--;
		}
	}
	return list;
}

/*
 * n CPUs for n lcores: those this process may use that were least busy
 * over a short look at the start, in that order (lcore 0, the main one,
 * on the idlest). The list given with "--cpus" (taken out of argv) or in
 * OVX_BENCH_CPUS is used as it stands instead. With fewer CPUs than
 * lcores, lcores share them, and that is printed.
 */
inline std::vector<unsigned> choose_cpus(unsigned n, int &argc, char **argv)
{
	cpu_choice &c = last_choice();
	c = {};
	const char *list = argv != nullptr ? take_cpus_option(argc, argv) : nullptr;
	if (list == nullptr)
		list = getenv("OVX_BENCH_CPUS");
	std::vector<unsigned> allowed = allowed_cpus();
	if (list != nullptr) {
		std::vector<unsigned> given = parse_cpu_list(list);
		if (given.empty()) {
			fprintf(stderr, "bad CPU list \"%s\", choosing instead\n", list);
		} else {
			for (unsigned i = 0; i < n; i++)
				c.cpus.push_back(given[i % given.size()]);
			c.busy.assign(n, -1);
			c.how = "as given";
		}
	}
	if (c.cpus.empty()) {
		std::vector<uint64_t> b0, t0, b1, t1;
		bool ok = cpu_times(b0, t0);
		struct timespec ts = {0, 300 * 1000 * 1000};
		nanosleep(&ts, nullptr);
		ok = ok && cpu_times(b1, t1);
		/* CPUs within 5 points of each other count as equally busy and
		 * are taken in an order of this process's own: benchmarks
		 * started together on a saturated machine then spread out
		 * instead of all taking the lowest numbers. */
		struct cand {
			int band;
			uint32_t order;
			double busy;
			unsigned cpu;
		};
		std::vector<cand> by;
		uint32_t x = (uint32_t)getpid() * 2654435761u;
		for (unsigned cpu : allowed) {
			double busy = -1;
			if (ok && t1[cpu] > t0[cpu])
				busy = double(b1[cpu] - b0[cpu]) / double(t1[cpu] - t0[cpu]);
			x ^= x << 13, x ^= x >> 17, x ^= x << 5;
			by.push_back({busy < 0 ? 0 : int(busy * 20), x, busy, cpu});
		}
		std::sort(by.begin(), by.end(), [](const cand &a, const cand &b) {
			return a.band != b.band ? a.band < b.band : a.order < b.order;
		});
		for (unsigned i = 0; i < n; i++) {
			c.cpus.push_back(by[i % by.size()].cpu);
			c.busy.push_back(by[i % by.size()].busy);
		}
		c.how = "least busy of " + std::to_string(allowed.size()) + " allowed";
	}
	if (n > allowed.size())
		c.how += ", shared: more lcores than CPUs";
	return c.cpus;
}

/* The runtime option placing lcore i on cpus[i]: "--lcores=0@5,1@9". */
inline std::string lcores_option(const std::vector<unsigned> &cpus)
{
	std::string s = "--lcores=";
	for (size_t i = 0; i < cpus.size(); i++)
		s += (i ? "," : "") + std::to_string(i) + "@" + std::to_string(cpus[i]);
	return s;
}

inline void print_end_conditions()
{
	printf("\nload average at end: %s\n", load_average().c_str());
	fflush(stdout);
}

inline void end_conditions_at_exit()
{
	static bool registered = false;
	if (!registered) {
		registered = true;
		atexit(print_end_conditions);
	}
}

/*
 * Prints the load average and the CPUs the lcores run on (those of the
 * last choose_cpus, or the given list), and arranges for the load
 * average at the end to be printed when the process exits.
 */
inline void print_conditions(const std::vector<unsigned> &cpus)
{
	printf("load average at start: %s (%ld CPUs online)\n", load_average().c_str(),
	       sysconf(_SC_NPROCESSORS_ONLN));
	const cpu_choice &c = last_choice();
	bool chosen = !cpus.empty();
	for (unsigned cpu : cpus)
		chosen &= std::find(c.cpus.begin(), c.cpus.end(), cpu) != c.cpus.end();
	printf("CPUs (%s):", chosen ? c.how.c_str() : "as given");
	for (size_t i = 0; i < cpus.size(); i++) {
		printf(" lcore %zu@%u", i, cpus[i]);
		if (!chosen)
			continue;
		size_t k = size_t(std::find(c.cpus.begin(), c.cpus.end(), cpus[i]) - c.cpus.begin());
		if (c.busy[k] >= 0)
			printf(" (%.0f%% busy)", 100 * c.busy[k]);
	}
	printf("\n");
	fflush(stdout);
	end_conditions_at_exit();
}

/* The runtime without hugepages or PCI devices (a benchmark on plain
 * memory), its lcores on `cpus`, under the file prefix `prefix` and this
 * process's id; false, with the reason, when it does not start. */
inline bool start_plain_runtime(const char *argv0, const char *prefix, const std::vector<unsigned> &cpus)
{
	std::vector<std::string> eal = {argv0, "--no-pci", "--no-huge", "-m", "256", "--file-prefix",
					prefix + std::to_string(getpid()), lcores_option(cpus)};
	std::vector<char *> eal_argv;
	for (auto &a : eal)
		eal_argv.push_back(a.data());
	if (ovx_eal_init(int(eal_argv.size()), eal_argv.data()) < 0) {
		fprintf(stderr, "ovx_eal_init failed: %s\n", ovx_strerror(ovx_errno));
		return false;
	}
	return true;
}

/* ---- timing ---- */

struct result {
	std::string name;
	double ns_per_op;     /* median */
	double cycles_per_op; /* median */
	std::string note;
	std::vector<double> ns, cycles; /* every repetition */
	spread ns_spread() const { return summarize(ns); }
};

/*
 * A table of cases, each timed over a few repetitions with the cycle
 * counter and printed as median [min-max] with the best as a last
 * column; ratios against a named case of the same run at the end.
 *
 *   bench::table t("IPv4 lookup");
 *   t.add("kova single", n, [&] { ... n operations ... });
 *   t.add("patricia single", n, [&] { ... });
 *   t.print_ratios("kova single", {"patricia single"});
 *
 * add() runs a case's repetitions back to back; measure() runs it once
 * and adds the time to the case's repetitions, for cases timed
 * round-robin (then print_all and print_ratios).
 */
class table {
public:
	explicit table(std::string title, int rounds = 3) : title_(std::move(title)), rounds_(rounds) {}

	const result &add(const std::string &name, uint64_t ops, const std::function<void()> &fn,
			  const std::string &note = "")
	{
		for (int r = 0; r < rounds_; r++)
			measure(name, ops, fn, note);
		const result &res = *find(name);
		print_one(res);
		return res;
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
		result *r = find_mut(name);
		if (r == nullptr) {
			results_.push_back({name, 0, 0, note, {}, {}});
			r = &results_.back();
		}
		r->ns.push_back(ns);
		r->cycles.push_back(cyc);
		r->ns_per_op = summarize(r->ns).median;
		r->cycles_per_op = summarize(r->cycles).median;
	}

	void print_all() const
	{
		for (auto &r : results_)
			print_one(r);
	}

	const result *find(const std::string &name) const
	{
		for (auto &r : results_)
			if (r.name == name)
				return &r;
		return nullptr;
	}

	/* Peer time / our time, above 1 when ours is faster: the ratio of the
	 * medians, and the range of the per-repetition ratios when both ran
	 * the same number of times. */
	void print_ratios(const std::string &ours, const std::vector<std::string> &peers) const
	{
		const result *o = find(ours);
		if (o == nullptr)
			return;
		for (auto &p : peers) {
			const result *r = find(p);
			if (r == nullptr)
				continue;
			printf("  ratio %-40s vs %-28s %6.2f", ours.c_str(), p.c_str(),
			       r->ns_per_op / o->ns_per_op);
			if (r->ns.size() == o->ns.size() && o->ns.size() > 1) {
				std::vector<double> q;
				for (size_t i = 0; i < o->ns.size(); i++)
					q.push_back(r->ns[i] / o->ns[i]);
				spread s = summarize(q);
				printf(" [%.2f-%.2f]", s.min, s.max);
			}
			printf("\n");
		}
		fflush(stdout);
	}

	void header() const
	{
		printf("\n== %s ==\n", title_.c_str());
		fflush(stdout);
	}

private:
	result *find_mut(const std::string &name)
	{
		for (auto &r : results_)
			if (r.name == name)
				return &r;
		return nullptr;
	}

	static void print_one(const result &r)
	{
		spread ns = summarize(r.ns), cyc = summarize(r.cycles);
		printf("  %-40s %s ns/op  %s cycles/op  %12.0f op/s  best %.2f ns  (%zu runs) %s\n",
		       r.name.c_str(), format(ns).c_str(), format(cyc, "%.1f").c_str(), 1e9 / ns.median,
		       ns.min, ns.n, r.note.c_str());
		fflush(stdout);
	}

	std::string title_;
	int rounds_;
	std::vector<result> results_;
};

/*
 * Cases timed in interleaved rounds: every round runs each case once, in
 * an order of its own, so a slow moment of this shared machine falls on
 * all of them alike. Prints each case's time per operation as median
 * [min-max] over the rounds (the best as an extra column) and, against a
 * baseline case, the median and the range of the per-round ratios of its
 * time to the baseline's.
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

	/* Each round in its own order, shuffled with a fixed seed: a case
	 * measured slower right after some others (their work still in the
	 * caches and predictors) than the same code elsewhere in the round,
	 * so no case keeps one place or one predecessor. */
	void run(int n)
	{
		std::vector<size_t> order(cases_.size());
		for (size_t i = 0; i < order.size(); i++)
			order[i] = i;
		std::mt19937 rng(1);
		for (int r = 0; r < n; r++) {
			std::shuffle(order.begin(), order.end(), rng);
			for (size_t i : order) {
				entry &c = cases_[i];
				double s = c.fn();
				if (s >= 0)
					c.ns.push_back(s * 1e9 / (double)c.ops);
			}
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
			spread s = summarize(c.ns);
			printf("  %-34s %s ns/op  %s Mop/s  best %.2f ns (%zu rounds)", c.name.c_str(),
			       format(s).c_str(), format(rate_of(s, 1e3)).c_str(), s.min, s.n);
			if (b != nullptr && &c != b) {
				spread q = ratio_spread(c.name, baseline);
				if (q.n > 0)
					printf("  %sx the time of %s", format(q).c_str(), baseline.c_str());
			}
			printf("\n");
		}
		fflush(stdout);
	}

	/* The time per operation of a case over its rounds. */
	spread ns(const std::string &name) const
	{
		const entry *a = find(name);
		return a != nullptr ? summarize(a->ns) : spread{};
	}

	/* The per-round ratios name/baseline of the times (above 1: the
	 * baseline is faster); n == 0 when either did not run every round. */
	spread ratio_spread(const std::string &name, const std::string &baseline) const
	{
		const entry *a = find(name), *b = find(baseline);
		if (a == nullptr || b == nullptr || a->ns.empty() || a->ns.size() != b->ns.size())
			return {};
		std::vector<double> q;
		for (size_t i = 0; i < a->ns.size(); i++)
			q.push_back(a->ns[i] / b->ns[i]);
		return summarize(q);
	}

	/* The median of ratio_spread; 0 when either did not run. */
	double ratio(const std::string &name, const std::string &baseline) const
	{
		return ratio_spread(name, baseline).median;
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
 * and no PCI scan, its nb_lcores lcores on CPUs from choose_cpus ("--cpus"
 * is taken out of argv), and prints the conditions (print_conditions).
 * The arguments after "--" are the runtime's memory and other options; an
 * lcore option among them (-l, -c, --lcores) replaces the choice. Without
 * "--", ordinary memory of default_mem_mb. False, with a message, when
 * the runtime does not start.
 */
inline bool start_runtime(int &argc, char **argv, const char *name, const char *default_mem_mb,
			  unsigned nb_lcores = 1)
{
	char prefix[64];
	snprintf(prefix, sizeof(prefix), "%s_%d", name, (int)getpid());
	std::vector<unsigned> cpus = choose_cpus(nb_lcores, argc, argv);
	std::string lcores = lcores_option(cpus);
	std::vector<const char *> eal = {argv[0], "--no-pci", "--file-prefix", prefix};
	int sep = 1;
	while (sep < argc && strcmp(argv[sep], "--") != 0)
		sep++;
	bool own_lcores = false;
	if (sep < argc) {
		for (int i = sep + 1; i < argc; i++) {
			eal.push_back(argv[i]);
			own_lcores |= strcmp(argv[i], "-l") == 0 || strcmp(argv[i], "-c") == 0 ||
				      strncmp(argv[i], "--lcores", 8) == 0;
		}
	} else {
		eal.insert(eal.end(), {"--no-huge", "-m", default_mem_mb});
	}
	if (!own_lcores)
		eal.push_back(lcores.c_str());
	eal.push_back(nullptr);
	if (ovx_eal_init((int)eal.size() - 1, const_cast<char **>(eal.data())) < 0) {
		fprintf(stderr, "cannot start the runtime\n");
		return false;
	}
	if (own_lcores) {
		printf("load average at start: %s; CPUs: as the runtime options give them\n",
		       load_average().c_str());
		end_conditions_at_exit();
	} else {
		print_conditions(cpus);
	}
	return true;
}

} // namespace bench

#endif
