// Pool get/put through the per-lcore caches against the process's malloc
// (glibc, or jemalloc / tcmalloc when this program is linked with one of
// them) for the same object size, one object or a run of 32 at a time:
//   local: each of 1 to 8 lcores takes objects and gives them back itself;
//   cross: lcores in pairs, one takes objects and passes them through a
//          ring to the other, which frees them (as a packet pipeline does).
// Both sides run on the same pinned lcore threads in the same process, in
// interleaved rounds; the median and range of the per-round ratios peer
// time / KOVA time (above 1: KOVA ahead) are printed. The lcores run on
// the CPUs least busy at start ("--cpus LIST" or OVX_BENCH_CPUS to name
// them). jemalloc gets a thread cache as deep as the pool's per-lcore
// cache (256 objects, above the burst of 32; its default of 20 slots for
// this size would measure that setting rather than the allocator), unless
// MALLOC_CONF says otherwise; its thread-cache settings are printed.
//
// Usage: bench_mempool [--cpus LIST] [rounds]
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <ovx_eal.h>
#include <ovx_errno.h>
#include <ovx_launch.h>
#include <ovx_lcore.h>
#include <ovx_mempool.h>
#include <ovx_ring.h>

#include "bench_harness.h"

#ifndef OVX_BENCH_PEER_NAME
#define OVX_BENCH_PEER_NAME "glibc_malloc"
#endif

// Present only when jemalloc is linked in.
extern "C" int mallctl(const char *name, void *oldp, size_t *oldlenp, void *newp,
		       size_t newlen) __attribute__((weak));

#if defined(OVX_BENCH_PEER_JEMALLOC)
// Read by jemalloc when it starts; MALLOC_CONF, read after it, overrides.
extern "C" const char *malloc_conf;
const char *malloc_conf = "tcache_nslots_small_min:256,tcache_nslots_small_max:256,"
			  "tcache_nslots_large:256";
#endif

namespace {

constexpr unsigned obj_size = 2048;     // a packet buffer's worth
constexpr unsigned cache_size = 256;
constexpr unsigned objs_per_thread = 1 << 18; // per timed run: waking the lcores is amortised
constexpr unsigned max_lcores = 8;
constexpr unsigned pipe_slots = 512;

struct ovx_mempool *g_pool;
struct ovx_ring *g_pipe[max_lcores / 2];

struct Work {
	unsigned burst;
	bool pool; // true: the pool, false: malloc/free
	bool cross;
};

// A burst of one goes through the single-object calls on both sides. Both
// are inlined into the loops, as into a caller: the pool calls are inline
// by design, the allocator's stay calls to it. Each case's loops are
// compiled for its own allocator and burst, as a caller's loop is for the
// one it uses, so neither side pays for choosing between them per object.
template <bool Pool, unsigned Burst>
[[gnu::always_inline]] inline void take(void **objs, unsigned r)
{
	if (Pool && Burst == 1) {
		if (ovx_mempool_get(g_pool, &objs[0]) != 0)
			abort();
	} else if (Pool) {
		if (ovx_mempool_get_bulk(g_pool, objs, Burst) != 0)
			abort();
	} else {
		for (unsigned i = 0; i < Burst; i++)
			objs[i] = malloc(obj_size);
	}
	for (unsigned i = 0; i < Burst; i++)
		*static_cast<volatile uint64_t *>(objs[i]) = r; // touch it like a user
}

template <bool Pool>
[[gnu::always_inline]] inline void give(void **objs, unsigned n)
{
	if (Pool && n == 1) {
		ovx_mempool_put(g_pool, objs[0]);
	} else if (Pool) {
		ovx_mempool_put_bulk(g_pool, objs, n);
	} else {
		for (unsigned i = 0; i < n; i++)
			free(objs[i]);
	}
}

template <bool Pool, unsigned Burst> int local_worker()
{
	void *objs[Burst];
	const unsigned rounds = objs_per_thread / Burst;
	for (unsigned r = 0; r < rounds; r++) {
		take<Pool, Burst>(objs, r);
		give<Pool>(objs, Burst);
	}
	return 0;
}

// Even lcores take and send, odd lcores receive and free.
template <bool Pool, unsigned Burst> int cross_worker()
{
	unsigned lc = ovx_lcore_id();
	struct ovx_ring *pipe = g_pipe[lc / 2];
	void *objs[Burst];
	if (lc % 2 == 0) {
		const unsigned rounds = objs_per_thread / Burst;
		for (unsigned r = 0; r < rounds; r++) {
			take<Pool, Burst>(objs, r);
			while (ovx_ring_sp_enqueue_bulk(pipe, objs, Burst, nullptr) == 0)
				ovx_pause();
		}
	} else {
		for (unsigned got = 0; got < objs_per_thread;) {
			unsigned n = ovx_ring_sc_dequeue_burst(pipe, objs, Burst, nullptr);
			give<Pool>(objs, n);
			got += n;
		}
	}
	return 0;
}

template <bool Pool, unsigned Burst> int run_work(bool cross)
{
	return cross ? cross_worker<Pool, Burst>() : local_worker<Pool, Burst>();
}

int do_work(const Work *w)
{
	if (w->burst == 1)
		return w->pool ? run_work<true, 1>(w->cross) : run_work<false, 1>(w->cross);
	if (w->burst == 32)
		return w->pool ? run_work<true, 32>(w->cross) : run_work<false, 32>(w->cross);
	abort();
}

// Waking the lcores one after another takes longer than some runs: the
// timed span starts once every lcore of the run has arrived and ends with
// the last one's finish, so it holds the work alone, on either side.
unsigned g_run_lcores;
unsigned g_arrived;
std::chrono::steady_clock::time_point g_start[max_lcores], g_end[max_lcores];

int worker(void *arg)
{
	const Work *w = static_cast<const Work *>(arg);
	unsigned lc = ovx_lcore_id();
	__atomic_add_fetch(&g_arrived, 1, __ATOMIC_ACQ_REL);
	while (__atomic_load_n(&g_arrived, __ATOMIC_ACQUIRE) < g_run_lcores)
		ovx_pause();
	g_start[lc] = std::chrono::steady_clock::now();
	int ret = do_work(w);
	g_end[lc] = std::chrono::steady_clock::now();
	return ret;
}

double run(unsigned lcores, const Work &w)
{
	g_run_lcores = lcores;
	__atomic_store_n(&g_arrived, 0, __ATOMIC_RELEASE);
	for (unsigned l = 1; l < lcores; l++)
		if (ovx_eal_remote_launch(worker, const_cast<Work *>(&w), l) != 0)
			abort();
	worker(const_cast<Work *>(&w));
	ovx_eal_mp_wait_lcore();
	auto t0 = *std::min_element(g_start, g_start + lcores);
	auto t1 = *std::max_element(g_end, g_end + lcores);
	return std::chrono::duration<double>(t1 - t0).count();
}

void print_peer_settings()
{
	if (mallctl == nullptr)
		return;
	bool tcache = false;
	size_t len = sizeof(tcache);
	if (mallctl("opt.tcache", &tcache, &len, nullptr, 0) == 0)
		printf("jemalloc opt.tcache=%s", tcache ? "true" : "false");
	for (const char *k : {"opt.tcache_max", "opt.tcache_nslots_small_min",
			      "opt.tcache_nslots_small_max", "opt.tcache_nslots_large"}) {
		unsigned v = 0;
		size_t sz = 0;
		len = sizeof(sz);
		if (mallctl(k, &sz, &len, nullptr, 0) == 0) {
			printf(" %s=%zu", k + 4, sz);
		} else {
			len = sizeof(v);
			if (mallctl(k, &v, &len, nullptr, 0) == 0)
				printf(" %s=%u", k + 4, v);
		}
	}
	ssize_t lg = 0;
	len = sizeof(lg);
	if (mallctl("opt.lg_tcache_nslots_mul", &lg, &len, nullptr, 0) == 0)
		printf(" lg_tcache_nslots_mul=%zd", lg);
	printf("\n  (the thread cache of %u-byte objects holds between the two small bounds; "
	       "the pool's per-lcore cache holds %u, the burst is 32)\n",
	       obj_size, cache_size);
}

} // namespace

int main(int argc, char **argv)
{
	std::vector<unsigned> cpus = bench::choose_cpus(max_lcores, argc, argv);
	int nrounds = argc > 1 ? atoi(argv[1]) : 7;
	if (nrounds < 1)
		nrounds = 1;
	std::string prefix = "bench_mp_" + std::to_string(getpid());
	std::string lcores = bench::lcores_option(cpus);
	bench::print_conditions(cpus);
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
	for (unsigned i = 0; i < max_lcores / 2; i++) {
		g_pipe[i] = ovx_ring_create(("bench_pipe" + std::to_string(i)).c_str(), pipe_slots, -1,
					    OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
		if (g_pipe[i] == nullptr) {
			fprintf(stderr, "cannot create a ring: %s\n", ovx_strerror(ovx_errno));
			return 1;
		}
	}
	print_peer_settings();

	std::vector<std::string> summary;
	for (bool cross : {false, true}) {
		for (unsigned burst : {1u, 32u}) {
			for (unsigned n : {1u, 2u, 4u, 8u}) {
				if (cross && n == 1)
					continue;
				std::string scen = std::string(cross ? "cross" : "local") + "_burst" +
						   std::to_string(burst) + "_lcores" + std::to_string(n);
				bench::rounds r(scen + " (" + std::to_string(obj_size) + " B)");
				Work kova{burst, true, cross}, peer{burst, false, cross};
				uint64_t ops = (uint64_t)(cross ? n / 2 : n) * objs_per_thread;
				r.add("kova", ops, [=] { return run(n, kova); });
				r.add(OVX_BENCH_PEER_NAME, ops, [=] { return run(n, peer); });
				r.run(nrounds);
				r.print("kova");
				char line[128];
				snprintf(line, sizeof(line), "  %-24s %s", scen.c_str(),
					 bench::format(r.ratio_spread(OVX_BENCH_PEER_NAME, "kova")).c_str());
				summary.push_back(line);
			}
		}
	}
	printf("\nPer-round ratio %s time / KOVA time, median [min-max] (above 1: KOVA ahead), %d rounds\n",
	       OVX_BENCH_PEER_NAME, nrounds);
	for (const auto &l : summary)
		printf("%s\n", l.c_str());
	for (auto *p : g_pipe)
		ovx_ring_free(p);
	ovx_mempool_free(g_pool);
	return 0;
}
