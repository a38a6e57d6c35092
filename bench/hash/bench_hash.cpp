/*
 * Cuckoo hash tables against the hash maps a user would otherwise take, on
 * the same keys in the same process: 16- and 48-byte keys, a table of 4 M
 * entries at 50 % and 90 % load, lookups of hits, misses and a half-and-half
 * mix (one at a time, and for the table also in bursts of 64), and the
 * insert rate. Every map hashes with CRC-32C, the table's own function, so
 * the comparison is of the structures. Then CRC-32C in bytes per cycle by
 * instruction and by table.
 *
 * absl is also given the bulk lookup's batching: 64 keys prefetched
 * (its public prefetch()), then looked up; both forms are reported.
 * boost::unordered_flat_map has no public prefetch, so it has the single
 * form only. The peers' arrays live on transparent hugepages (madvise), and
 * so does the framework's memory under --no-huge; a table of 4 M entries
 * needs blocks far larger than the physically contiguous hugetlbfs runs of
 * this machine (a few MiB), so with hugetlbfs pages it cannot be placed.
 *
 * Ratios are peer time / ours: above 1 means the table is faster. Peers
 * that were not found at build time are left out with a message.
 *
 * Starts the runtime with --no-huge and 1 GB unless framework options are
 * given after "--".
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <array>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#if OVX_BENCH_HAVE_ABSL
#include <absl/container/flat_hash_map.h>
#endif
#if OVX_BENCH_HAVE_LIBCUCKOO
#include <libcuckoo/cuckoohash_map.hh>
#endif
#if OVX_BENCH_HAVE_BOOST_FLAT
#include <boost/unordered/unordered_flat_map.hpp>
#endif

#include "bench_harness.h"
#include "cuckoo_hash_private.h"
#include "hash_crc_impl.h"
#include "ovx_cpuflags.h"
#include "ovx_eal.h"
#include "ovx_hash.h"
#include "ovx_hash_crc.h"

namespace {

template <size_t K>
struct key {
	std::array<uint8_t, K> b;
	bool operator==(const key &o) const { return memcmp(b.data(), o.b.data(), K) == 0; }
};

template <size_t K>
struct crc_hasher {
	size_t operator()(const key<K> &k) const { return ovx_hash_crc(k.b.data(), K, 0); }
};

constexpr uint32_t ENTRIES = 1U << 22; /* 4 M */
constexpr uint32_t LOOKUPS = 1U << 22;

/* "rounds" on the command line: only the interleaved single lookups, for
 * quick before/after comparisons. */
bool rounds_only = false;

template <size_t K>
struct workload {
	std::vector<key<K>> keys;   /* stored */
	std::vector<key<K>> absent; /* never stored */
	/* Lookup orders: indices into keys (hits), absent (misses), or both. */
	std::vector<const key<K> *> hit, miss, mix;
};

template <size_t K>
workload<K> make_workload(uint32_t n, uint64_t seed)
{
	std::mt19937_64 rng(seed);
	workload<K> w;
	auto fill = [&](std::vector<key<K>> &v, uint32_t count) {
		v.resize(count);
		for (auto &k : v)
			for (size_t i = 0; i < K; i += 8) {
				uint64_t x = rng();
				memcpy(k.b.data() + i, &x, std::min<size_t>(8, K - i));
			}
	};
	fill(w.keys, n);
	fill(w.absent, LOOKUPS / 2 + 1);
	for (uint32_t i = 0; i < LOOKUPS; i++) {
		w.hit.push_back(&w.keys[rng() % n]);
		w.miss.push_back(&w.absent[rng() % w.absent.size()]);
		w.mix.push_back(i % 2 ? w.hit.back() : w.miss.back());
	}
	std::shuffle(w.mix.begin(), w.mix.end(), rng);
	return w;
}

/* One structure under test: how it looks a key up (the result feeds a
 * checksum so nothing is optimised away). */
struct entrant {
	std::string name;
	std::function<uint64_t(const void *)> find;
	std::function<void()> release;
};

template <size_t K>
void bench_keys(uint32_t load_pct)
{
	const uint32_t n = (uint32_t)((uint64_t)ENTRIES * load_pct / 100);
	workload<K> w = make_workload<K>(n, K * 100 + load_pct);
	const char *what[3] = {"hit", "miss", "mix"};
	const std::vector<const key<K> *> *orders[3] = {&w.hit, &w.miss, &w.mix};

	bench::table t(std::to_string(K) + "-byte keys, " + std::to_string(n) + " in 4 M entries (" +
		       std::to_string(load_pct) + " % load)");
	t.header();
	std::vector<entrant> entrants;

	struct ovx_hash_parameters p = {};
	std::string hname = "bench_" + std::to_string(K) + "_" + std::to_string(load_pct);
	p.name = hname.c_str();
	p.entries = ENTRIES;
	p.key_len = K;
	p.socket_id = -1;
	struct ovx_hash *h = ovx_hash_create(&p);
	if (h == nullptr) {
		printf("  cannot create the table (memory?)\n");
		return;
	}
	uint32_t refused = 0;
	t.measure("insert kova", n, [&] {
		for (auto &k : w.keys)
			refused += ovx_hash_add_key(h, k.b.data()) < 0;
	});
	if (refused)
		printf("  (%u keys refused with -ENOSPC)\n", refused);
	entrants.push_back({"kova", [h](const void *k) {
				    return (uint64_t)(uint32_t)ovx_hash_lookup(
					    h, static_cast<const key<K> *>(k)->b.data());
			    },
			    [h] { ovx_hash_free(h); }});

	auto add_peer = [&](const std::string &name, auto *map) {
		map->reserve(n);
		t.measure("insert " + name, n, [&] {
			for (uint32_t i = 0; i < n; i++)
				map->insert({w.keys[i], (int32_t)i});
		});
		entrants.push_back({name,
				    [map](const void *k) {
					    auto it = map->find(*static_cast<const key<K> *>(k));
					    return it == map->end() ? (uint64_t)0 : (uint64_t)it->second;
				    },
				    [map] { delete map; }});
	};
#if OVX_BENCH_HAVE_ABSL
	using absl_map = absl::flat_hash_map<key<K>, int32_t, crc_hasher<K>, std::equal_to<key<K>>,
					     bench::thp_allocator<std::pair<const key<K>, int32_t>>>;
	auto *absl_m = new absl_map;
	add_peer("absl::flat_hash_map", absl_m);
#else
	printf("  absl::flat_hash_map: not installed (libabsl-dev), skipped\n");
#endif
#if OVX_BENCH_HAVE_BOOST_FLAT
	add_peer("boost::unordered_flat_map",
		 new boost::unordered_flat_map<key<K>, int32_t, crc_hasher<K>, std::equal_to<key<K>>,
					       bench::thp_allocator<std::pair<const key<K>, int32_t>>>);
#else
	printf("  boost::unordered_flat_map: not installed (Boost >= 1.81), skipped\n");
#endif
	add_peer("std::unordered_map",
		 new std::unordered_map<key<K>, int32_t, crc_hasher<K>, std::equal_to<key<K>>,
					bench::thp_allocator<std::pair<const key<K>, int32_t>>>);
#if OVX_BENCH_HAVE_LIBCUCKOO
	{
		auto *m = new libcuckoo::cuckoohash_map<key<K>, int32_t, crc_hasher<K>>;
		m->reserve(n);
		t.measure("insert libcuckoo", n, [&] {
			for (uint32_t i = 0; i < n; i++)
				m->insert(w.keys[i], (int32_t)i);
		});
		entrants.push_back({"libcuckoo",
				    [m](const void *k) {
					    int32_t v = 0;
					    return m->find(*static_cast<const key<K> *>(k), v) ? (uint64_t)v
											     : (uint64_t)0;
				    },
				    [m] { delete m; }});
	}
#else
	printf("  libcuckoo: not installed (libcuckoo-dev), skipped\n");
#endif

	std::vector<const void *> ptrs[3];
	for (int o = 0; o < 3; o++)
		for (const key<K> *k : *orders[o])
			ptrs[o].push_back(k->b.data());
	uint64_t sink = 0;
	for (int round = 0; round < (rounds_only ? 0 : 3); round++) {
		for (int o = 0; o < 3; o++) {
			for (auto &e : entrants) {
				t.measure(std::string(what[o]) + " " + e.name, LOOKUPS, [&] {
					for (const key<K> *k : *orders[o])
						sink += e.find(k);
				});
			}
			t.measure(std::string(what[o]) + " kova bulk64", LOOKUPS, [&] {
				int32_t pos[64];
				for (size_t i = 0; i < LOOKUPS; i += 64) {
					ovx_hash_lookup_bulk(h, &ptrs[o][i], 64, pos);
					sink += (uint32_t)pos[63];
				}
			});
#if OVX_BENCH_HAVE_ABSL
			/* The same batching through absl's own prefetch. */
			t.measure(std::string(what[o]) + " absl::flat_hash_map bulk64", LOOKUPS, [&] {
				const auto &ord = *orders[o];
				for (size_t i = 0; i < LOOKUPS; i += 64) {
					for (size_t j = 0; j < 64; j++)
						absl_m->prefetch(*ord[i + j]);
					for (size_t j = 0; j < 64; j++) {
						auto it = absl_m->find(*ord[i + j]);
						sink += it == absl_m->end() ? 0 : (uint64_t)it->second;
					}
				}
			});
#endif
		}
	}
	/* The single lookups once more in interleaved rounds, so each peer's
	 * figure is the median of per-round ratios against the table's taken
	 * side by side in the same slow and fast moments of the machine. */
	constexpr uint32_t ROUND_LOOKUPS = 1U << 20;
	std::vector<uint8_t, bench::thp_allocator<uint8_t>> ctrl_like(ENTRIES, 1);
	for (int o = 0; o < 3; o++) {
		bench::rounds r(std::to_string(K) + "-byte keys, " + std::to_string(load_pct) +
				" % load, single " + what[o] + ", interleaved rounds");
		for (auto &e : entrants)
			r.add(e.name, ROUND_LOOKUPS, bench::rounds::timed([&, o, ep = &e] {
				      for (uint32_t i = 0; i < ROUND_LOOKUPS; i++)
					      sink += ep->find((*orders[o])[i]);
			      }));
		if (o < 2) {
			/* What bounds a single lookup: the first, dependent read of
			 * each structure. The table's is the first line of one
			 * bucket out of 32 MiB of such lines (signatures and
			 * indices, 8 bytes per entry); a one-byte-per-slot array of
			 * 4 M slots (4 MiB, the size of absl's control bytes here)
			 * stays in the last-level cache. Same keys, same hash. */
			r.add("bound: read bucket line 0", ROUND_LOOKUPS, bench::rounds::timed([&, o] {
				      for (uint32_t i = 0; i < ROUND_LOOKUPS; i++) {
					      const uint32_t sig = ovx_hash_hash(h, (*orders[o])[i]->b.data());
					      sink += h->buckets[sig & h->bucket_bitmask].sig_current[0];
				      }
			      }));
			r.add("bound: read 1 B of 4 MiB", ROUND_LOOKUPS, bench::rounds::timed([&, o] {
				      for (uint32_t i = 0; i < ROUND_LOOKUPS; i++) {
					      const uint32_t sig = ovx_hash_hash(h, (*orders[o])[i]->b.data());
					      sink += ctrl_like[sig & (ENTRIES - 1)];
				      }
			      }));
		}
		r.run(9);
		r.print("kova");
	}
	bench::keep(sink);
	t.print_all();
	for (const char *wh : what) {
		std::vector<std::string> ps;
		for (size_t i = 1; i < entrants.size(); i++)
			ps.push_back(std::string(wh) + " " + entrants[i].name);
		t.print_ratios(std::string(wh) + " kova", ps);
		t.print_ratios(std::string(wh) + " kova bulk64", ps);
#if OVX_BENCH_HAVE_ABSL
		t.print_ratios(std::string(wh) + " kova bulk64", {std::string(wh) + " absl::flat_hash_map bulk64"});
#endif
	}
	std::vector<std::string> ins;
	for (size_t i = 1; i < entrants.size(); i++)
		ins.push_back("insert " + entrants[i].name);
	t.print_ratios("insert kova", ins);
	for (auto &e : entrants)
		e.release();
}

void bench_crc()
{
	bench::table t("CRC-32C", 3);
	t.header();
	std::vector<uint8_t> buf(1 << 16);
	std::mt19937 rng(9);
	for (auto &b : buf)
		b = (uint8_t)rng();
	const bool hw = ovx_cpu_get_flag_enabled(OVX_CPUFLAG_CRC32) == 1;
	for (uint32_t len : {16u, 64u, 1500u, 65536u}) {
		const uint64_t total = 64ULL << 20;
		const uint64_t reps = total / len;
		uint32_t sink = 0;
		auto run = [&](uint32_t (*fn)(const void *, uint32_t, uint32_t)) {
			return [&, fn] {
				for (uint64_t r = 0; r < reps; r++)
					sink = fn(buf.data() + (r * 64) % (buf.size() - len + 1), len, sink);
			};
		};
		std::string n = std::to_string(len) + " B";
		const bench::result &s = t.add("table " + n, reps * len, run(ovx::hash::crc32c_sw));
		printf("      table %6u B: %.2f bytes/cycle\n", len, 1.0 / s.cycles_per_op);
		if (hw) {
			const bench::result &h =
				t.add("instruction " + n, reps * len, run(ovx::hash::crc32c_hw));
			printf("      instruction %6u B: %.2f bytes/cycle\n", len, 1.0 / h.cycles_per_op);
			t.print_ratios("instruction " + n, {"table " + n});
		}
		bench::keep(sink);
	}
	if (!hw)
		printf("  no CRC32 instructions on this processor: table only\n");
}

} // namespace

int main(int argc, char **argv)
{
	if (!bench::start_runtime(argc, argv, "bench_hash", "1024"))
		return 1;
	bench::thp_runtime_memory();
	/* bench_hash [load % [rounds]] [-- framework options]: one load only, or
	 * all. */
	const int load = argc > 1 && argv[1][0] != '-' ? atoi(argv[1]) : 0;
	rounds_only = argc > 2 && strcmp(argv[2], "rounds") == 0;
	if (load == 0)
		bench_crc();
	for (int l : {50, 90}) {
		if (load != 0 && load != l)
			continue;
		bench_keys<16>((uint32_t)l);
		bench_keys<48>((uint32_t)l);
	}
	printf("transparent hugepages resident: %.0f MiB\n", bench::thp_resident_mib());
	return 0;
}
