// Ring throughput against peer queues, single- and multi-producer forms,
// runs of 1, 8 and 32 pointers: on one core (enqueue then dequeue), and
// between threads on their own cores, 1x1 producer/consumer for both forms
// and 2x2 and 4x4 for the multi-producer one, where claims contend. Every
// queue is bounded at the same 1,024 slots (moodycamel through its
// non-allocating try_enqueue_bulk), and the implementations of a case are
// timed in interleaved rounds; the median and range of the per-round
// ratios peer time / KOVA time (above 1: KOVA ahead) are printed.
//
// Every cell between threads also prints the round trip of one cache line
// between the first producer's and the first consumer's CPU, measured
// before and after its rounds: on a virtual machine the host may place two
// CPUs on cores that share a cache or on cores far apart, and move them
// while the benchmark runs, which changes every queue's figures several
// times over; a cell whose two round trips differ widely ran across such a
// move.
//
// The threads run on the CPUs this process may use that were least busy at
// start, at most nine ("--cpus LIST" or OVX_BENCH_CPUS to name them).
//
// Usage: bench_ring [--cpus LIST] [rounds [cells]]   (cells: a part of their
// names; 4x4 needs 9 CPUs)
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <ovx_ring.h>

#include "bench_harness.h"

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
constexpr uint64_t transfer_total = 1 << 18; // objects per timed transfer, 1x1
constexpr uint64_t transfer_total_many = 1 << 16; // 2x2 and 4x4: the claims contend
constexpr uint64_t one_core_rounds = 1 << 14; // enqueue/dequeue pairs per timed run

// Chosen once in main, before any thread is pinned: the CPUs least busy at
// start, the idlest to the coordinating thread (which also runs the
// one-core cases), the others to producers and consumers.
std::vector<int> g_cpus;

const std::vector<int> &start_cpus()
{
	return g_cpus;
}

void pin(int cpu)
{
	cpu_set_t set;
	CPU_ZERO(&set);
	CPU_SET(cpu, &set);
	pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

void fill(void **objs, unsigned n)
{
	for (unsigned i = 0; i < n; i++)
		objs[i] = reinterpret_cast<void *>((uintptr_t)(i + 1) * 64);
}

// Each queue gives a producer and a consumer handle per thread (a peer
// that needs per-thread tokens keeps them there).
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
	struct producer {
		Kova &q;
		unsigned enq(void *const *o, unsigned n)
		{
			return Single ? ovx_ring_sp_enqueue_burst(q.r, o, n, nullptr)
				      : ovx_ring_mp_enqueue_burst(q.r, o, n, nullptr);
		}
		// One core: the all-or-nothing forms.
		unsigned enq_bulk(void *const *o, unsigned n)
		{
			return Single ? ovx_ring_sp_enqueue_bulk(q.r, o, n, nullptr)
				      : ovx_ring_mp_enqueue_bulk(q.r, o, n, nullptr);
		}
	};
	struct consumer {
		Kova &q;
		unsigned deq(void **o, unsigned n)
		{
			return Single ? ovx_ring_sc_dequeue_burst(q.r, o, n, nullptr)
				      : ovx_ring_mc_dequeue_burst(q.r, o, n, nullptr);
		}
		unsigned deq_bulk(void **o, unsigned n)
		{
			return Single ? ovx_ring_sc_dequeue_bulk(q.r, o, n, nullptr)
				      : ovx_ring_mc_dequeue_bulk(q.r, o, n, nullptr);
		}
	};
};

#ifdef OVX_BENCH_HAVE_BOOST_LOCKFREE
struct BoostSpsc {
	boost::lockfree::spsc_queue<void *, boost::lockfree::capacity<ring_slots>> q;
	struct producer {
		BoostSpsc &s;
		unsigned enq(void *const *o, unsigned n) { return (unsigned)s.q.push(o, n); }
		unsigned enq_bulk(void *const *o, unsigned n) { return enq(o, n); }
	};
	struct consumer {
		BoostSpsc &s;
		unsigned deq(void **o, unsigned n) { return (unsigned)s.q.pop(o, n); }
		unsigned deq_bulk(void **o, unsigned n) { return deq(o, n); }
	};
};

struct BoostQueue {
	boost::lockfree::queue<void *, boost::lockfree::capacity<ring_slots - 1>> q;
	struct producer {
		BoostQueue &s;
		unsigned enq(void *const *o, unsigned n)
		{
			unsigned i = 0;
			while (i < n && s.q.bounded_push(o[i]))
				i++;
			return i;
		}
		unsigned enq_bulk(void *const *o, unsigned n) { return enq(o, n); }
	};
	struct consumer {
		BoostQueue &s;
		unsigned deq(void **o, unsigned n)
		{
			unsigned i = 0;
			while (i < n && s.q.pop(o[i]))
				i++;
			return i;
		}
		unsigned deq_bulk(void **o, unsigned n) { return deq(o, n); }
	};
};
#endif

#ifdef OVX_BENCH_HAVE_MOODYCAMEL
// Its fast path: bulk operations with a token per thread. try_enqueue_bulk
// never allocates, so a full queue refuses like the others. Bounded, it has
// one producer only: the blocks a producer takes stay with it, so with two
// a fast one holds every block and the other can never enqueue again.
struct Moodycamel {
	moodycamel::ConcurrentQueue<void *> q{ring_slots};
	struct producer {
		moodycamel::ConcurrentQueue<void *> &q;
		moodycamel::ProducerToken t{q};
		explicit producer(Moodycamel &m) : q(m.q) {}
		unsigned enq(void *const *o, unsigned n) { return q.try_enqueue_bulk(t, o, n) ? n : 0; }
		unsigned enq_bulk(void *const *o, unsigned n) { return enq(o, n); }
	};
	struct consumer {
		moodycamel::ConcurrentQueue<void *> &q;
		moodycamel::ConsumerToken t{q};
		explicit consumer(Moodycamel &m) : q(m.q) {}
		unsigned deq(void **o, unsigned n) { return (unsigned)q.try_dequeue_bulk(t, o, n); }
		unsigned deq_bulk(void **o, unsigned n) { return deq(o, n); }
	};
};
#endif

template <class Q> double one_core(unsigned n)
{
	Q q;
	typename Q::producer p{q};
	typename Q::consumer c{q};
	void *objs[32];
	fill(objs, n);
	auto t0 = std::chrono::steady_clock::now();
	for (uint64_t k = 0; k < one_core_rounds; k++) {
		p.enq_bulk(objs, n);
		c.deq_bulk(objs, n);
	}
	bench::keep(objs[0]);
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Moves transfer_total objects through the queue from `prods` producer
// threads to `conss` consumer threads, each pinned to its own CPU; each
// producer sends and each consumer takes an equal share. The time is from
// the start signal to the last thread's end. Negative when the CPUs allowed
// are too few.
template <class Produce, class Consume>
double transfer(unsigned prods, unsigned conss, Produce produce, Consume consume)
{
	const auto &cpus = start_cpus();
	if (cpus.size() < 1 + prods + conss)
		return -1;
	const uint64_t total = prods > 1 ? transfer_total_many : transfer_total;
	std::atomic<unsigned> ready{0};
	std::atomic<bool> go{false};
	std::vector<std::chrono::steady_clock::time_point> end(prods + conss);
	std::vector<std::thread> threads;
	for (unsigned t = 0; t < prods + conss; t++)
		threads.emplace_back([&, t] {
			pin(cpus[1 + t]);
			ready++;
			while (!go.load(std::memory_order_acquire))
				;
			if (t < prods)
				produce(total / prods);
			else
				consume(total / conss);
			end[t] = std::chrono::steady_clock::now();
		});
	while (ready.load() != prods + conss)
		;
	auto t0 = std::chrono::steady_clock::now();
	go.store(true, std::memory_order_release);
	for (auto &th : threads)
		th.join();
	return std::chrono::duration<double>(*std::max_element(end.begin(), end.end()) - t0)
		.count();
}

// Nanoseconds for one cache line to go from CPU a to CPU b and back.
double line_round_trip(int a, int b)
{
	struct alignas(128) pingpong {
		std::atomic<uint32_t> v{0};
	};
	constexpr uint32_t trips = 20000;
	pingpong line;
	std::thread peer([&] {
		pin(b);
		for (uint32_t i = 0; i < trips; i++) {
			while (line.v.load(std::memory_order_acquire) != 2 * i + 1)
				;
			line.v.store(2 * i + 2, std::memory_order_release);
		}
	});
	std::thread first([&] {
		pin(a);
		for (uint32_t i = 0; i < trips; i++) {
			line.v.store(2 * i + 1, std::memory_order_release);
			while (line.v.load(std::memory_order_acquire) != 2 * i + 2)
				;
		}
	});
	auto t0 = std::chrono::steady_clock::now();
	first.join();
	peer.join();
	return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
	       trips;
}

template <class Q> double threads(unsigned prods, unsigned conss, unsigned n)
{
	Q q;
	return transfer(
		prods, conss,
		[&](uint64_t total) {
			typename Q::producer p{q};
			void *objs[32];
			fill(objs, n);
			for (uint64_t sent = 0; sent < total;)
				sent += p.enq(objs, (unsigned)std::min<uint64_t>(n, total - sent));
		},
		[&](uint64_t total) {
			typename Q::consumer c{q};
			void *out[32];
			for (uint64_t got = 0; got < total;)
				got += c.deq(out, (unsigned)std::min<uint64_t>(n, total - got));
		});
}

#ifdef OVX_BENCH_HAVE_CK
double ck_one_core(int mpmc, unsigned n)
{
	void *h = ck_bench_create(ring_slots);
	void *objs[32];
	fill(objs, n);
	auto t0 = std::chrono::steady_clock::now();
	ck_bench_one_core(h, mpmc, objs, n, one_core_rounds);
	double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	ck_bench_destroy(h);
	return s;
}

double ck_threads(int mpmc, unsigned prods, unsigned conss, unsigned n)
{
	void *h = ck_bench_create(ring_slots);
	double s = transfer(
		prods, conss,
		[&](uint64_t total) {
			void *objs[32];
			fill(objs, n);
			ck_bench_produce(h, mpmc, objs, n, total);
		},
		[&](uint64_t total) {
			void *out[32];
			ck_bench_consume(h, mpmc, out, n, total);
		});
	ck_bench_destroy(h);
	return s;
}
#endif

struct cell {
	std::string title;
	bool single;
	unsigned prods, conss; // 0: one core
	unsigned n;
};

void run_cell(const cell &c, int nrounds, std::vector<std::string> &summary)
{
	const unsigned n = c.n, p = c.prods, q = c.conss;
	const uint64_t ops = p == 0 ? one_core_rounds * n : p > 1 ? transfer_total_many : transfer_total;
	bench::rounds r(c.title);
	if (c.single) {
		r.add("kova", ops, [=] {
			return p == 0 ? one_core<Kova<true>>(n) : threads<Kova<true>>(p, q, n);
		});
#ifdef OVX_BENCH_HAVE_CK
		r.add("ck_ring", ops, [=] { return p == 0 ? ck_one_core(0, n) : ck_threads(0, p, q, n); });
#endif
#ifdef OVX_BENCH_HAVE_BOOST_LOCKFREE
		r.add("boost_spsc", ops, [=] {
			return p == 0 ? one_core<BoostSpsc>(n) : threads<BoostSpsc>(p, q, n);
		});
#endif
	} else {
		r.add("kova", ops, [=] {
			return p == 0 ? one_core<Kova<false>>(n) : threads<Kova<false>>(p, q, n);
		});
#ifdef OVX_BENCH_HAVE_CK
		r.add("ck_ring", ops, [=] { return p == 0 ? ck_one_core(1, n) : ck_threads(1, p, q, n); });
#endif
#ifdef OVX_BENCH_HAVE_BOOST_LOCKFREE
		r.add("boost_queue", ops, [=] {
			return p == 0 ? one_core<BoostQueue>(n) : threads<BoostQueue>(p, q, n);
		});
#endif
	}
#ifdef OVX_BENCH_HAVE_MOODYCAMEL
	if (p <= 1)
		r.add("moodycamel", ops,
		      [=] { return p == 0 ? one_core<Moodycamel>(n) : threads<Moodycamel>(p, q, n); });
#endif
	const auto &cpus = start_cpus();
	const bool pair = p > 0 && cpus.size() >= 1 + p + q;
	const double rt_before = pair ? line_round_trip(cpus[1], cpus[1 + p]) : 0;
	r.run(nrounds);
	r.print("kova");
	if (pair)
		printf("  line round trip CPU %d <-> CPU %d: %.0f ns before, %.0f ns after\n", cpus[1],
		       cpus[1 + p], rt_before, line_round_trip(cpus[1], cpus[1 + p]));
	std::string line = "  " + c.title;
	line.resize(24, ' ');
	for (const char *peer : {"ck_ring", "boost_spsc", "boost_queue", "moodycamel"}) {
		double x = r.ratio(peer, "kova");
		if (x > 0) {
			char b[80];
			snprintf(b, sizeof(b), "  %s %s", peer,
				 bench::format(r.ratio_spread(peer, "kova")).c_str());
			line += b;
		}
	}
	summary.push_back(line);
}

} // namespace

int main(int argc, char **argv)
{
	const unsigned want = (unsigned)std::min<size_t>(9, bench::allowed_cpus().size());
	for (unsigned c : bench::choose_cpus(want, argc, argv))
		g_cpus.push_back((int)c);
	bench::print_conditions(std::vector<unsigned>(g_cpus.begin(), g_cpus.end()));
	pin(g_cpus[0]);
	int nrounds = argc > 1 ? atoi(argv[1]) : 9;
	if (nrounds < 1)
		nrounds = 1;
	std::vector<cell> cells;
	for (unsigned n : {1u, 8u, 32u}) {
		std::string b = "_bulk" + std::to_string(n);
		cells.push_back({"spsc_1core" + b, true, 0, 0, n});
		cells.push_back({"spsc_1x1" + b, true, 1, 1, n});
		cells.push_back({"mpmc_1core" + b, false, 0, 0, n});
		cells.push_back({"mpmc_1x1" + b, false, 1, 1, n});
		cells.push_back({"mpmc_2x2" + b, false, 2, 2, n});
		cells.push_back({"mpmc_4x4" + b, false, 4, 4, n});
	}
	const char *only = argc > 2 ? argv[2] : ""; // cells whose name contains it
	std::vector<std::string> summary;
	for (const auto &c : cells)
		if (c.title.find(only) != std::string::npos)
			run_cell(c, nrounds, summary);
	printf("\nPer-round ratio peer time / KOVA time, median [min-max] (above 1: KOVA ahead), %d rounds\n",
	       nrounds);
	for (const auto &l : summary)
		printf("%s\n", l.c_str());
	return 0;
}
