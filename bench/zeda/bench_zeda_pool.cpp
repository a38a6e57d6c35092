/*
 * Packet-pool get plus put of 32 per buffer through the "zeda" handler
 * with a warm per-lcore cache, beside the ring handler's with the same
 * cache, objects and burst, interleaved in one run: the handler's own
 * cost on the path packets take (goal: within 10 % of the ring handler).
 * Both pools are made on the zeda board (its buffer manager behind the
 * zeda handler); each round counts what it took and gave back.
 *
 * Runs without hugepages; "--cpus N" or OVX_BENCH_CPUS picks the CPU.
 */
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "bench_harness.h"
#include "ovx_eal.h"
#include "ovx_memory.h"
#include "ovx_mempool.h"
#include "zeda_model.h"

namespace {

constexpr unsigned kOps = 1 << 18; /* buffers per round and case */
constexpr unsigned kBurst = 32, kCache = 256, kObjs = 4095, kElt = 2048 + 128 + 128;

struct ovx_mempool *make_pool(const char *name, const char *ops)
{
	struct ovx_mempool *mp = ovx_mempool_create_empty(name, kObjs, kElt, kCache, 0, 0, 0);
	if (mp == nullptr || ovx_mempool_set_ops_byname(mp, ops, nullptr) != 0 || ovx_mempool_populate_default(mp) < 0)
		return nullptr;
	return mp;
}

/* kOps buffers through the pool in bursts; aborts when one is refused. */
void get_put(struct ovx_mempool *mp, uint64_t *moved)
{
	void *o[kBurst];
	for (unsigned done = 0; done < kOps; done += kBurst) {
		if (ovx_mempool_get_bulk(mp, o, kBurst) != 0)
			abort();
		ovx_mempool_put_bulk(mp, o, kBurst);
		*moved += kBurst;
	}
}

} // namespace

int main(int argc, char **argv)
{
	std::vector<unsigned> cpus = bench::choose_cpus(1, argc, argv);
	bench::print_conditions(cpus);
	/* The board's root is the runtime's path root; one queue per port. */
	ovx::zeda_model::Board board(ovx::zeda_model::Topology::standard());
	setenv("ZEDA_DEFAULT_Q_ONLY", "1", 1);
	if (!board.ok() || ovx_mem_set_made_up_iova(0x10000000) != 0 ||
	    !bench::start_plain_runtime(argv[0], "bench_zeda_pool_", cpus)) {
		fprintf(stderr, "bench_zeda_pool: board or runtime missing\n");
		return 1;
	}
	struct ovx_mempool *zeda = make_pool("bench_zp", "zeda");
	struct ovx_mempool *ring = make_pool("bench_rp", "ring_mp_mc");
	if (zeda == nullptr || ring == nullptr) {
		fprintf(stderr, "bench_zeda_pool: pools missing\n");
		return 1;
	}
	uint64_t moved_zeda = 0, moved_ring = 0;
	const std::string ring_row = "ring handler get+put 32, warm cache";
	const std::string zeda_row = "zeda handler get+put 32, warm cache";
	bench::rounds rr("packet-pool handlers per buffer");
	rr.add(ring_row, kOps, bench::rounds::timed([&] { get_put(ring, &moved_ring); }));
	rr.add(zeda_row, kOps, bench::rounds::timed([&] { get_put(zeda, &moved_zeda); }));
	rr.run(9);
	rr.print(ring_row);
	if (moved_zeda != moved_ring || moved_zeda == 0 || ovx_mempool_avail_count(zeda) != kObjs) {
		fprintf(stderr, "bench_zeda_pool: moved %llu and %llu buffers, %u free of %u\n",
			(unsigned long long)moved_zeda, (unsigned long long)moved_ring, ovx_mempool_avail_count(zeda),
			kObjs);
		return 1;
	}
	const bench::spread q = rr.ratio_spread(zeda_row, ring_row);
	printf("  zeda handler / ring handler: %.3fx (range %.3f-%.3f over %zu rounds; goal at most 1.10)\n", q.median,
	       q.min, q.max, q.n);
	return 0;
}
