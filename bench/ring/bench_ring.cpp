// Ring throughput against peer queues, single- and multi-producer forms,
// runs of 1, 8 and 32 pointers, on one core (enqueue then dequeue) and on
// two cores (one producer thread, one consumer thread). Every peer runs in
// the same process and the ratio KOVA/peer (throughput, above 1 means
// KOVA is ahead) is printed at the end.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <ovx_ring.h>

#ifdef OVX_BENCH_HAVE_CK
#include "ring_peer_ck.h"
#endif
#ifdef OVX_BENCH_HAVE_BOOST_LOCKFREE
#include <boost/lockfree/queue.hpp>
#include <boost/lockfree/spsc_queue.hpp>
#endif
#ifdef OVX_BENCH_HAVE_MOODYCAMEL
#include <concurrentqueue.h>
#endif

namespace {

constexpr unsigned ring_slots = 1024;
constexpr uint64_t two_core_total = 1 << 18; // objects per timed transfer
constexpr int one_core_rounds = 64;          // enqueue/dequeue pairs per iteration

std::vector<int> allowed_cpus()
{
	cpu_set_t set;
	std::vector<int> cpus;
	if (sched_getaffinity(0, sizeof(set), &set) == 0)
		for (int c = 0; c < CPU_SETSIZE; c++)
			if (CPU_ISSET(c, &set))
				cpus.push_back(c);
	if (cpus.empty())
		cpus.push_back(0);
	return cpus;
}

void pin(int cpu)
{
	cpu_set_t set;
	CPU_ZERO(&set);
	CPU_SET(cpu, &set);
	pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

// The two cores of the two-core runs (not CPU 0 when others are allowed),
// read once before any thread is pinned.
const std::vector<int> &start_cpus()
{
	static const std::vector<int> cpus = allowed_cpus();
	return cpus;
}
int producer_cpu()
{
	return start_cpus()[1 % start_cpus().size()];
}
int consumer_cpu()
{
	return start_cpus()[2 % start_cpus().size()];
}

template <bool Single> struct Kova {
	struct ovx_ring *r;
	Kova()
	{
		r = static_cast<struct ovx_ring *>(
			aligned_alloc(128, (size_t)ovx_ring_get_memsize(ring_slots)));
		ovx_ring_init(r, "bench", ring_slots,
			      Single ? OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ : 0);
	}
	~Kova() { free(r); }
	unsigned enq(void *const *o, unsigned n)
	{
		return Single ? ovx_ring_sp_enqueue_burst(r, o, n, nullptr)
			      : ovx_ring_mp_enqueue_burst(r, o, n, nullptr);
	}
	unsigned deq(void **o, unsigned n)
	{
		return Single ? ovx_ring_sc_dequeue_burst(r, o, n, nullptr)
			      : ovx_ring_mc_dequeue_burst(r, o, n, nullptr);
	}
	// One core: the all-or-nothing forms.
	unsigned enq_bulk(void *const *o, unsigned n)
	{
		return Single ? ovx_ring_sp_enqueue_bulk(r, o, n, nullptr)
			      : ovx_ring_mp_enqueue_bulk(r, o, n, nullptr);
	}
	unsigned deq_bulk(void **o, unsigned n)
	{
		return Single ? ovx_ring_sc_dequeue_bulk(r, o, n, nullptr)
			      : ovx_ring_mc_dequeue_bulk(r, o, n, nullptr);
	}
};

#ifdef OVX_BENCH_HAVE_BOOST_LOCKFREE
struct BoostSpsc {
	boost::lockfree::spsc_queue<void *, boost::lockfree::capacity<ring_slots>> q;
	unsigned enq(void *const *o, unsigned n) { return (unsigned)q.push(o, n); }
	unsigned deq(void **o, unsigned n) { return (unsigned)q.pop(o, n); }
	unsigned enq_bulk(void *const *o, unsigned n) { return enq(o, n); }
	unsigned deq_bulk(void **o, unsigned n) { return deq(o, n); }
};

struct BoostQueue {
	boost::lockfree::queue<void *, boost::lockfree::capacity<ring_slots - 1>> q;
	unsigned enq(void *const *o, unsigned n)
	{
		unsigned i = 0;
		while (i < n && q.bounded_push(o[i]))
			i++;
		return i;
	}
	unsigned deq(void **o, unsigned n)
	{
		unsigned i = 0;
		while (i < n && q.pop(o[i]))
			i++;
		return i;
	}
	unsigned enq_bulk(void *const *o, unsigned n) { return enq(o, n); }
	unsigned deq_bulk(void **o, unsigned n) { return deq(o, n); }
};
#endif

#ifdef OVX_BENCH_HAVE_MOODYCAMEL
// Its fast path: bulk operations with a producer and a consumer token.
struct Moodycamel {
	moodycamel::ConcurrentQueue<void *> q{ring_slots};
	moodycamel::ProducerToken pt{q};
	moodycamel::ConsumerToken ct{q};
	unsigned enq(void *const *o, unsigned n) { return q.enqueue_bulk(pt, o, n) ? n : 0; }
	unsigned deq(void **o, unsigned n) { return (unsigned)q.try_dequeue_bulk(ct, o, n); }
	unsigned enq_bulk(void *const *o, unsigned n) { return enq(o, n); }
	unsigned deq_bulk(void **o, unsigned n) { return deq(o, n); }
};
#endif

void fill(void **objs, unsigned n)
{
	for (unsigned i = 0; i < n; i++)
		objs[i] = reinterpret_cast<void *>((uintptr_t)(i + 1) * 64);
}

template <class Q> void one_core(benchmark::State &st, unsigned n)
{
	Q q;
	void *objs[32];
	fill(objs, n);
	for (auto _ : st) {
		for (int k = 0; k < one_core_rounds; k++) {
			q.enq_bulk(objs, n);
			q.deq_bulk(objs, n);
		}
		benchmark::DoNotOptimize(objs[0]);
	}
	st.SetItemsProcessed(st.iterations() * one_core_rounds * n);
}

// Times transfers of two_core_total objects from this thread to a consumer
// thread, both pinned; the consumer is spinning before the clock starts.
template <class Produce, class Consume>
void two_core_run(benchmark::State &st, Produce produce, Consume consume)
{
	pin(producer_cpu());
	for (auto _ : st) {
		// Best of three transfers: a thread preempted by another user of
		// this machine says nothing about the queue.
		double best = 1e30;
		for (int k = 0; k < 3; k++) {
			std::atomic<int> phase{0};
			std::thread cons([&] {
				pin(consumer_cpu());
				phase = 1;
				while (phase.load() != 2)
					;
				consume();
			});
			while (phase.load() != 1)
				;
			auto t0 = std::chrono::steady_clock::now();
			phase = 2;
			produce();
			cons.join();
			auto t1 = std::chrono::steady_clock::now();
			best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
		}
		st.SetIterationTime(best);
	}
	st.SetItemsProcessed(st.iterations() * two_core_total);
}

template <class Q> void two_core(benchmark::State &st, unsigned n)
{
	Q q;
	void *objs[32];
	fill(objs, n);
	two_core_run(
		st,
		[&] {
			for (uint64_t sent = 0; sent < two_core_total;)
				sent += q.enq(objs, (unsigned)std::min<uint64_t>(n, two_core_total - sent));
		},
		[&] {
			void *out[32];
			for (uint64_t got = 0; got < two_core_total;)
				got += q.deq(out, (unsigned)std::min<uint64_t>(n, two_core_total - got));
		});
}

#ifdef OVX_BENCH_HAVE_CK
void ck_one_core(benchmark::State &st, int mpmc, unsigned n)
{
	void *h = ck_bench_create(ring_slots);
	void *objs[32];
	fill(objs, n);
	for (auto _ : st)
		ck_bench_one_core(h, mpmc, objs, n, one_core_rounds);
	st.SetItemsProcessed(st.iterations() * one_core_rounds * n);
	ck_bench_destroy(h);
}

void ck_two_core(benchmark::State &st, int mpmc, unsigned n)
{
	void *h = ck_bench_create(ring_slots);
	void *objs[32], *out[32];
	fill(objs, n);
	two_core_run(
		st, [&] { ck_bench_produce(h, mpmc, objs, n, two_core_total); },
		[&] { ck_bench_consume(h, mpmc, out, n, two_core_total); });
	ck_bench_destroy(h);
}
#endif

// Keeps the real time of every run, by scenario and implementation.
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
			std::string name = r.run_name.function_name; // "<scenario>/<impl>"
			size_t slash = name.rfind('/');
			std::string scen = name.substr(0, slash), impl = name.substr(slash + 1);
			if (!times.count(scen))
				order.push_back(scen);
			times[scen][impl] = r.GetAdjustedRealTime();
		}
	}

	void print_ratios() const
	{
		printf("\nRatio KOVA/peer (throughput, measured in this run; above 1: KOVA ahead)\n");
		for (const auto &scen : order) {
			const auto &m = times.at(scen);
			auto k = m.find("kova");
			if (k == m.end())
				continue;
			printf("  %-22s", scen.c_str());
			for (const auto &[impl, t] : m)
				if (impl != "kova")
					printf("  %s %.2f", impl.c_str(), t / k->second);
			printf("\n");
		}
	}
};

template <class Fn> void reg(const std::string &scen, const std::string &impl, bool manual, Fn fn)
{
	auto *b = benchmark::RegisterBenchmark((scen + "/" + impl).c_str(), fn);
	b->MinTime(0.1)->Repetitions(5)->DisplayAggregatesOnly(true)->ComputeStatistics(
		"min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });
	if (manual)
		b->UseManualTime();
	else
		b->UseRealTime();
}

void register_all()
{
	for (unsigned n : {1u, 8u, 32u}) {
		std::string b = "bulk" + std::to_string(n);
		std::string s1 = "spsc_1core_" + b, s2 = "spsc_2core_" + b;
		std::string m1 = "mpmc_1core_" + b, m2 = "mpmc_2core_" + b;

		reg(s1, "kova", false, [n](benchmark::State &st) { one_core<Kova<true>>(st, n); });
		reg(s2, "kova", true, [n](benchmark::State &st) { two_core<Kova<true>>(st, n); });
		reg(m1, "kova", false, [n](benchmark::State &st) { one_core<Kova<false>>(st, n); });
		reg(m2, "kova", true, [n](benchmark::State &st) { two_core<Kova<false>>(st, n); });
#ifdef OVX_BENCH_HAVE_CK
		reg(s1, "ck_ring", false, [n](benchmark::State &st) { ck_one_core(st, 0, n); });
		reg(s2, "ck_ring", true, [n](benchmark::State &st) { ck_two_core(st, 0, n); });
		reg(m1, "ck_ring", false, [n](benchmark::State &st) { ck_one_core(st, 1, n); });
		reg(m2, "ck_ring", true, [n](benchmark::State &st) { ck_two_core(st, 1, n); });
#endif
#ifdef OVX_BENCH_HAVE_BOOST_LOCKFREE
		reg(s1, "boost_spsc", false, [n](benchmark::State &st) { one_core<BoostSpsc>(st, n); });
		reg(s2, "boost_spsc", true, [n](benchmark::State &st) { two_core<BoostSpsc>(st, n); });
		reg(m1, "boost_queue", false, [n](benchmark::State &st) { one_core<BoostQueue>(st, n); });
		reg(m2, "boost_queue", true, [n](benchmark::State &st) { two_core<BoostQueue>(st, n); });
#endif
#ifdef OVX_BENCH_HAVE_MOODYCAMEL
		reg(s1, "moodycamel", false, [n](benchmark::State &st) { one_core<Moodycamel>(st, n); });
		reg(s2, "moodycamel", true, [n](benchmark::State &st) { two_core<Moodycamel>(st, n); });
		reg(m1, "moodycamel", false, [n](benchmark::State &st) { one_core<Moodycamel>(st, n); });
		reg(m2, "moodycamel", true, [n](benchmark::State &st) { two_core<Moodycamel>(st, n); });
#endif
	}
}

} // namespace

int main(int argc, char **argv)
{
	start_cpus();
	register_all();
	benchmark::Initialize(&argc, argv);
	RatioReporter rep;
	benchmark::RunSpecifiedBenchmarks(&rep);
	rep.print_ratios();
	benchmark::Shutdown();
	return 0;
}
