/*
 * Route lookups against a Patricia trie on the same routes, in one process:
 *
 *   IPv4: 10 k, 100 k and 1 M synthetic prefixes (60 % /24, 30 % /16-/23,
 *         10 % /25-/32); one lookup at a time and four at a time; add and
 *         delete rates.
 *   IPv6: 10 k, 100 k and 200 k prefixes, /32-/64 heavy, clustered under
 *         1 k /24 blocks as real allocations are; single and bulk lookups;
 *         add and delete rates.
 *
 * Lookups go to destinations inside random routes and to uniformly random
 * ones, timed in interleaved rounds (median and range of the per-round
 * ratios). The trie lives on transparent hugepages, and so does the
 * framework's memory under --no-huge; hugetlbfs pages on this machine come
 * in physically contiguous runs of a few MiB, too small for a table's
 * first level (IPv4: 64 MiB), which is then reported as not placeable.
 *
 * Cycles are counts of the processor's cycle counter. "reads/lookup" is the
 * number of table entries (or trie nodes) a lookup touches on average;
 * "dependent random read" is the latency of one read whose address depends
 * on the read before, in memory of the table's size and of the trie's.
 * Ratios are peer time / ours: above 1 means the table is faster.
 *
 * Starts the runtime with --no-huge and 2 GB unless framework options are
 * given after "--".
 */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_harness.h"
#include "ovx_eal.h"
#include "ovx_lpm.h"
#include "ovx_lpm6.h"
#include "patricia.h"

namespace {

using u128 = unsigned __int128;

int lookup_rounds = 7;

/* Runs the lookup rounds, prints them and gives the summary line: trie
 * time / table time, single and the batched form `batch`. */
std::string run_lookups(bench::rounds &r, const std::string &where, const std::string &batch)
{
	r.run(lookup_rounds);
	r.print("patricia");
	char line[200];
	snprintf(line, sizeof(line), "  ratio patricia/kova, %-16s single %-20s %s %s", where.c_str(),
		 bench::format(r.ratio_spread("patricia", "kova single")).c_str(), batch.c_str(),
		 bench::format(r.ratio_spread("patricia", "kova " + batch)).c_str());
	return line;
}

struct route4 {
	uint32_t ip;
	uint8_t depth;
	uint32_t hop;
};

uint8_t pick_depth4(std::mt19937_64 &rng)
{
	unsigned r = rng() % 100;
	if (r < 60)
		return 24;
	if (r < 90)
		return (uint8_t)(16 + rng() % 8);
	return (uint8_t)(25 + rng() % 8);
}

void bench_ipv4(uint32_t nroutes, uint32_t nlookups)
{
	std::mt19937_64 rng(1);
	std::vector<route4> routes(nroutes);
	std::set<uint32_t> long24;
	for (auto &r : routes) {
		r.depth = pick_depth4(rng);
		r.ip = (uint32_t)rng() & (~0U << (32 - r.depth));
		r.hop = (uint32_t)(rng() & 0xFFFFFF);
		if (r.depth > 24)
			long24.insert(r.ip >> 8);
	}
	/* Random destinations, and destinations inside random routes. */
	std::vector<uint32_t> dst(nlookups), inside(nlookups);
	for (auto &d : dst)
		d = (uint32_t)rng();
	for (auto &d : inside) {
		const route4 &r = routes[rng() % nroutes];
		d = r.ip | ((uint32_t)rng() & ~(~0U << (32 - r.depth)));
	}

	bench::table t("IPv4 LPM, " + std::to_string(nroutes) + " prefixes");
	t.header();
	struct ovx_lpm_config cfg = {nroutes, (uint32_t)long24.size() + 1024, 0};
	struct ovx_lpm *lpm = ovx_lpm_create("bench4", -1, &cfg);
	if (lpm == nullptr) {
		printf("  cannot create the table (memory?)\n");
		return;
	}
	patricia<uint32_t, 32> trie;
	trie.reserve(2 * (size_t)nroutes);

	t.once("add kova", nroutes, [&] {
		for (auto &r : routes)
			ovx_lpm_add(lpm, r.ip, r.depth, r.hop);
	});
	t.once("add patricia", nroutes, [&] {
		for (auto &r : routes)
			trie.insert(r.ip, r.depth, r.hop);
	});

	/* Agreement first: a benchmark of wrong answers measures nothing. */
	uint64_t hits = 0, ext = 0, nodes = 0;
	unsigned visited = 0;
	for (uint32_t i = 0; i < 200000; i++) {
		uint32_t hop, d = dst[i];
		int r = ovx_lpm_lookup(lpm, d, &hop);
		uint32_t want = trie.lookup(d, &visited);
		if ((r == 0 ? hop : patricia<uint32_t, 32>::NONE) != want) {
			printf("  MISMATCH at %08x: %d/%u vs %u\n", d, r, hop, want);
			return;
		}
		hits += r == 0;
		ext += (lpm->tbl24[d >> 8] & OVX_LPM_VALID_EXT_ENTRY_BITMASK) ==
		       OVX_LPM_VALID_EXT_ENTRY_BITMASK;
	}
	nodes = visited;
	char note[128];
	snprintf(note, sizeof(note), "hits %.0f %%, reads/lookup %.3f", hits / 2000.0,
		 1.0 + ext / 200000.0);
	std::string kova_note = note;
	snprintf(note, sizeof(note), "nodes/lookup %.1f", nodes / 200000.0);
	std::string trie_note = note;

	printf("  kova: %s; patricia: %s\n", kova_note.c_str(), trie_note.c_str());

	uint32_t sink = 0;
	std::vector<std::string> summary;
	for (int which = 0; which < 2; which++) {
		const std::vector<uint32_t> &ds = which ? inside : dst;
		const std::string where = which ? "inside routes" : "random";
		bench::rounds r("IPv4 " + std::to_string(nroutes) + " prefixes, destinations " +
				where);
		r.add("kova single", nlookups, bench::rounds::timed([&] {
			for (uint32_t i = 0; i < nlookups; i++) {
				uint32_t hop;
				ovx_lpm_lookup(lpm, ds[i], &hop);
				sink += hop;
			}
		}));
		r.add("kova x4", nlookups, bench::rounds::timed([&] {
			for (uint32_t i = 0; i + 4 <= nlookups; i += 4) {
				uint32_t hop[4];
				ovx_lpm_lookup_x4(lpm, &ds[i], hop, 0);
				sink += hop[0] + hop[1] + hop[2] + hop[3];
			}
		}));
		r.add("patricia", nlookups, bench::rounds::timed([&] {
			for (uint32_t i = 0; i < nlookups; i++)
				sink += trie.lookup(ds[i]);
		}));
		summary.push_back(run_lookups(r, where, "x4"));
	}
	bench::keep(sink);
	for (auto &l : summary)
		printf("%s\n", l.c_str());

	const uint32_t ndel = nroutes / 10;
	t.once("delete kova", ndel, [&] {
		for (uint32_t i = 0; i < ndel; i++)
			ovx_lpm_delete(lpm, routes[i].ip, routes[i].depth);
	});
	t.once("delete patricia", ndel, [&] {
		for (uint32_t i = 0; i < ndel; i++)
			trie.erase(routes[i].ip, routes[i].depth);
	});
	printf("  memory: kova %.0f MiB, patricia %.0f MiB\n",
	       (sizeof(*lpm) + cfg.number_tbl8s * 1024.0 + nroutes * 8.0) / 1048576.0,
	       trie.bytes() / 1048576.0);
	t.print_ratios("add kova", {"add patricia"});
	t.print_ratios("delete kova", {"delete patricia"});
	ovx_lpm_free(lpm);
}

struct route6 {
	uint8_t ip[16];
	uint8_t depth;
	uint32_t hop;
};

/* The trie's key: two big-endian word loads, as a user of a 128-bit key
 * would write it (a byte loop would slow the peer down). */
u128 to_u128(const uint8_t *a)
{
	uint64_t hi, lo;
	memcpy(&hi, a, 8);
	memcpy(&lo, a + 8, 8);
	return (u128)__builtin_bswap64(hi) << 64 | __builtin_bswap64(lo);
}

void from_u128(u128 v, uint8_t *a)
{
	for (int i = 15; i >= 0; i--, v >>= 8)
		a[i] = (uint8_t)v;
}

/* Nanoseconds per read of a chain of dependent reads at random places of
 * mem (each read's value picks the next place), the latency a lookup's
 * walk pays per level when nothing overlaps it. */
double dependent_read_ns(const uint32_t *mem, size_t words, uint32_t steps)
{
	uint64_t at = 12345;
	auto t0 = std::chrono::steady_clock::now();
	for (uint32_t i = 0; i < steps; i++) {
		/* The step count keeps the chain out of short cycles. */
		uint64_t h = (at + mem[at] + i + 1) * 0x9E3779B97F4A7C15ULL;
		at = (uint64_t)(((unsigned __int128)h * words) >> 64);
	}
	double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	bench::keep(at);
	return s * 1e9 / steps;
}

uint8_t pick_depth6(std::mt19937_64 &rng)
{
	unsigned r = rng() % 100;
	if (r < 25)
		return 32;
	if (r < 35)
		return 40;
	if (r < 75)
		return 48;
	if (r < 85)
		return 56;
	if (r < 95)
		return 64;
	return (uint8_t)(28 + rng() % 20);
}

void bench_ipv6(uint32_t nroutes, uint32_t nlookups)
{
	std::mt19937_64 rng(2);
	std::vector<uint32_t> blocks(1024);
	for (auto &b : blocks)
		b = 0x200000 | (uint32_t)(rng() % 0x10000) << 4 | (uint32_t)(rng() % 16);
	std::vector<route6> routes(nroutes);
	std::set<std::pair<unsigned, u128>> groups; /* (level, prefix) that need a group */
	for (auto &r : routes) {
		r.depth = pick_depth6(rng);
		u128 v = (u128)blocks[rng() % blocks.size()] << 104;
		v |= ((u128)rng() << 64 | rng()) & ~((~(u128)0) << 104);
		v &= ~(u128)0 << (128 - r.depth);
		from_u128(v, r.ip);
		r.hop = (uint32_t)(rng() & OVX_LPM6_ENTRY_NEXT_HOP_MASK);
		for (unsigned level = 24; level < r.depth; level += 8)
			groups.insert({level, v >> (128 - level)});
	}
	/* Destinations inside random routes, and random ones under the
	 * allocated blocks (uniformly random IPv6 addresses all miss at the
	 * first level, which says little). */
	std::vector<std::array<uint8_t, 16>> dst(nlookups), rnd(nlookups);
	for (auto &d : dst) {
		const route6 &r = routes[rng() % nroutes];
		u128 v = to_u128(r.ip) | (((u128)rng() << 64 | rng()) & ~(~(u128)0 << (128 - r.depth)));
		from_u128(v, d.data());
	}
	for (auto &d : rnd) {
		u128 v = (u128)blocks[rng() % blocks.size()] << 104;
		v |= ((u128)rng() << 64 | rng()) & ~((~(u128)0) << 104);
		from_u128(v, d.data());
	}

	bench::table t("IPv6 LPM, " + std::to_string(nroutes) + " prefixes");
	t.header();
	struct ovx_lpm6_config cfg = {nroutes, (uint32_t)groups.size() + 16, 0};
	struct ovx_lpm6 *lpm = ovx_lpm6_create("bench6", -1, &cfg);
	if (lpm == nullptr) {
		printf("  cannot create the table (memory?)\n");
		return;
	}
	patricia<u128, 128> trie;
	trie.reserve(2 * (size_t)nroutes);
	t.once("add kova", nroutes, [&] {
		for (auto &r : routes)
			ovx_lpm6_add(lpm, r.ip, r.depth, r.hop);
	});
	t.once("add patricia", nroutes, [&] {
		for (auto &r : routes)
			trie.insert(to_u128(r.ip), r.depth, r.hop);
	});

	unsigned visited = 0;
	uint64_t levels = 0;
	for (uint32_t i = 0; i < 100000; i++) {
		uint32_t hop;
		int r = ovx_lpm6_lookup(lpm, dst[i].data(), &hop);
		uint32_t want = trie.lookup(to_u128(dst[i].data()), &visited);
		if ((r == 0 ? hop : patricia<u128, 128>::NONE) != want) {
			printf("  MISMATCH at lookup %u\n", i);
			return;
		}
		uint32_t e = lpm->tbl24[dst[i][0] << 16 | dst[i][1] << 8 | dst[i][2]];
		levels++;
		for (unsigned k = 3; (e & OVX_LPM6_ENTRY_EXT) && k < 16; k++, levels++)
			e = lpm->tbl8[(e & OVX_LPM6_ENTRY_NEXT_HOP_MASK) * 256 + dst[i][k]];
	}
	char note[128];
	snprintf(note, sizeof(note), "reads/lookup %.2f, groups %u", levels / 100000.0,
		 cfg.number_tbl8s);
	std::string kova_note = note;
	snprintf(note, sizeof(note), "nodes/lookup %.1f", visited / 100000.0);
	std::string trie_note = note;

	printf("  kova: %s; patricia: %s\n", kova_note.c_str(), trie_note.c_str());

	/* What bounds one lookup at a time: its reads depend on each other,
	 * so alone it costs reads x the latency of a random read in memory of
	 * the table's size (the trie: nodes x that in memory of its size);
	 * the single-lookup loop beats that only by overlapping lookups. */
	const size_t kova_words = OVX_LPM6_TBL24_NUM_ENTRIES + (size_t)cfg.number_tbl8s * 256;
	std::vector<uint32_t, bench::thp_allocator<uint32_t>> trie_sized(trie.bytes() / 4);
	for (auto &w : trie_sized)
		w = (uint32_t)rng();
	const double kova_read = dependent_read_ns(lpm->tbl24, kova_words, 1U << 20);
	const double trie_read = dependent_read_ns(trie_sized.data(), trie_sized.size(), 1U << 20);
	printf("  dependent random read: %.1f ns in %.0f MiB (the table), %.1f ns in %.0f MiB "
	       "(the trie's size)\n",
	       kova_read, kova_words * 4 / 1048576.0, trie_read, trie.bytes() / 1048576.0);

	/* Every loop reads its table, addresses and count from locals and sums
	 * its results in a local: the lookups' walk-order fence would otherwise
	 * make the table's loop reload what the lambda captured and add into
	 * memory on every lookup, a cost the trie's loop does not pay. */
	uint32_t sink = 0;
	std::vector<std::string> summary;
	std::vector<int32_t> hops(64);
	for (int which = 0; which < 2; which++) {
		const auto &ds = which ? rnd : dst;
		const std::string where = which ? "random in blocks" : "inside routes";
		bench::rounds r("IPv6 " + std::to_string(nroutes) + " prefixes, destinations " +
				where);
		r.add("kova single", nlookups, bench::rounds::timed([&] {
			const struct ovx_lpm6 *t = lpm;
			const std::array<uint8_t, 16> *d = ds.data();
			uint32_t s = 0;
			for (uint32_t i = 0, n = nlookups; i < n; i++) {
				uint32_t hop = 0;
				ovx_lpm6_lookup(t, d[i].data(), &hop);
				s += hop;
			}
			sink += s;
		}));
		r.add("kova bulk64", nlookups, bench::rounds::timed([&] {
			const struct ovx_lpm6 *t = lpm;
			auto *d = reinterpret_cast<uint8_t(*)[16]>(const_cast<uint8_t *>(ds[0].data()));
			int32_t *h = hops.data();
			uint32_t s = 0;
			for (uint32_t i = 0, n = nlookups; i + 64 <= n; i += 64) {
				ovx_lpm6_lookup_bulk_func(t, d + i, h, 64);
				s += (uint32_t)h[63];
			}
			sink += s;
		}));
		r.add("patricia", nlookups, bench::rounds::timed([&] {
			const std::array<uint8_t, 16> *d = ds.data();
			uint32_t s = 0;
			for (uint32_t i = 0, n = nlookups; i < n; i++)
				s += trie.lookup(to_u128(d[i].data()));
			sink += s;
		}));
		summary.push_back(run_lookups(r, where, "bulk64"));
	}
	bench::keep(sink);
	for (auto &l : summary)
		printf("%s\n", l.c_str());

	/* Every delete rebuilds the whole table: a handful is enough. */
	const uint32_t ndel = 20;
	t.once("delete kova (rebuild)", ndel, [&] {
		for (uint32_t i = 0; i < ndel; i++)
			ovx_lpm6_delete(lpm, routes[i].ip, routes[i].depth);
	});
	t.once("delete patricia", ndel, [&] {
		for (uint32_t i = 0; i < ndel; i++)
			trie.erase(to_u128(routes[i].ip), routes[i].depth);
	});
	printf("  memory: kova %.0f MiB, patricia %.0f MiB\n",
	       (sizeof(*lpm) + cfg.number_tbl8s * 1024.0 + nroutes * 24.0) / 1048576.0,
	       trie.bytes() / 1048576.0);
	t.print_ratios("add kova", {"add patricia"});
	t.print_ratios("delete kova (rebuild)", {"delete patricia"});
	ovx_lpm6_free(lpm);
}

} // namespace

/* bench_lpm [ipv4|ipv6] [-- framework options] */
int main(int argc, char **argv)
{
	if (!bench::start_runtime(argc, argv, "bench_lpm", "2048"))
		return 1;
	bench::thp_runtime_memory();
	const char *only = argc > 1 && argv[1][0] != '-' ? argv[1] : "";
	if (strcmp(only, "ipv6") != 0)
		for (uint32_t n : {10000u, 100000u, 1U << 20})
			bench_ipv4(n, 1U << 22);
	if (strcmp(only, "ipv4") != 0)
		for (uint32_t n : {10000u, 100000u, 200000u})
			bench_ipv6(n, 1U << 21);
	printf("transparent hugepages resident: %.0f MiB\n", bench::thp_resident_mib());
	return 0;
}
