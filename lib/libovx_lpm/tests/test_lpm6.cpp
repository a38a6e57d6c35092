/* IPv6 route tables: limits and errors, nesting and rebuilds, group
 * exhaustion, and a differential run against a brute-force scan. */
#include <errno.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_errno.h"
#include "ovx_lpm6.h"
#include "ovx_malloc.h"
#include "test_tables.h"

namespace {

using addr = std::array<uint8_t, 16>;

addr a6(std::initializer_list<int> bytes)
{
	addr a{};
	size_t i = 0;
	for (int b : bytes)
		a[i++] = (uint8_t)b;
	return a;
}

addr masked(addr a, unsigned depth)
{
	for (unsigned i = 0; i < 16; i++) {
		unsigned bits = depth >= 8 * (i + 1) ? 8 : (depth > 8 * i ? depth - 8 * i : 0);
		a[i] &= (uint8_t)(0xFF00 >> bits);
	}
	return a;
}

constexpr uint32_t MISS = 0xFFFFFFFF;

class Lpm6Test : public TableTest<struct ovx_lpm6, ovx_lpm6_free> {
protected:
	struct ovx_lpm6 *create(const char *name, uint32_t max_rules, uint32_t tbl8s)
	{
		struct ovx_lpm6_config cfg = {max_rules, tbl8s, 0};
		return keep(ovx_lpm6_create(name, -1, &cfg));
	}

	static uint32_t hop_of(struct ovx_lpm6 *t, const addr &a)
	{
		uint32_t hop;
		return ovx_lpm6_lookup(t, a.data(), &hop) == 0 ? hop : MISS;
	}

};

TEST_F(Lpm6Test, CreateAndArgumentErrors)
{
	struct {
		const char *name;
		int socket;
		uint32_t rules, tbl8s;
	} bad[] = {{nullptr, -1, 16, 16}, {"t", -2, 16, 16}, {"t", -1, 0, 16},
		   {"t", -1, 16, (1U << 21) + 1}};
	for (auto &c : bad) {
		struct ovx_lpm6_config cfg = {c.rules, c.tbl8s, 0};
		ovx_errno = 0;
		EXPECT_EQ(ovx_lpm6_create(c.name, c.socket, &cfg), nullptr);
		EXPECT_EQ(ovx_errno, EINVAL);
	}
	EXPECT_EQ(ovx_lpm6_create("t", -1, nullptr), nullptr);
	struct ovx_lpm6 *t = create("six", 16, 16);
	ASSERT_NE(t, nullptr);

	const addr a = a6({0x20, 0x01});
	uint32_t hop;
	for (uint8_t d : {0, 129}) {
		EXPECT_EQ(ovx_lpm6_add(t, a.data(), d, 1), -EINVAL);
		EXPECT_EQ(ovx_lpm6_delete(t, a.data(), d), -EINVAL);
		EXPECT_EQ(ovx_lpm6_is_rule_present(t, a.data(), d, &hop), -EINVAL);
	}
	EXPECT_EQ(ovx_lpm6_delete(t, a.data(), 16), -ENOENT);
	EXPECT_EQ(ovx_lpm6_lookup(t, a.data(), &hop), -ENOENT);
	EXPECT_EQ(ovx_lpm6_lookup(nullptr, a.data(), &hop), -EINVAL);
	EXPECT_EQ(ovx_lpm6_lookup(t, a.data(), nullptr), -EINVAL);

	ovx_lpm6_free(t);
	tables_.clear();

	/* A name longer than the 31 characters kept finds its table again. */
	const std::string long_name = std::string(31, 's') + "-and-more";
	struct ovx_lpm6 *l = create(long_name.c_str(), 16, 4);
	ASSERT_NE(l, nullptr);
	EXPECT_EQ(ovx_lpm6_find_existing(long_name.c_str()), l);
	EXPECT_EQ(create((std::string(31, 's') + "-else").c_str(), 16, 4), nullptr);
}

/* A table whose rules or groups do not fit fails with ENOMEM and gives back
 * what it had already taken: the heap holds what it held before. */
TEST_F(Lpm6Test, CreateOutOfMemoryFreesWhatItTook)
{
	struct {
		const char *what;
		uint32_t rules, tbl8s;
	} cases[] = {
		{"rules", 1U << 31, 16},
		{"groups", 16, 1U << 21},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		struct ovx_malloc_socket_stats before, after;
		ASSERT_EQ(ovx_malloc_get_socket_stats(0, &before), 0);
		ovx_errno = 0;
		EXPECT_EQ(create("big", c.rules, c.tbl8s), nullptr);
		EXPECT_EQ(ovx_errno, ENOMEM);
		ASSERT_EQ(ovx_malloc_get_socket_stats(0, &after), 0);
		EXPECT_EQ(after.alloc_count, before.alloc_count);
		EXPECT_EQ(after.heap_allocsz_bytes, before.heap_allocsz_bytes);
		EXPECT_EQ(ovx_lpm6_find_existing("big"), nullptr);
	}
}

TEST_F(Lpm6Test, NestedRoutesAndRebuild)
{
	struct ovx_lpm6 *t = create("nest", 16, 64);
	ASSERT_NE(t, nullptr);
	const addr p48 = a6({0x20, 0x01, 0x0d, 0xb8, 0x00, 0x01});
	const addr p64 = a6({0x20, 0x01, 0x0d, 0xb8, 0x00, 0x01, 0x00, 0x02});
	ASSERT_EQ(ovx_lpm6_add(t, p48.data(), 48, 48), 0);
	ASSERT_EQ(ovx_lpm6_add(t, p64.data(), 64, 64), 0);
	addr in64 = p64, in48 = p48;
	in64[15] = 9;
	in48[7] = 3;
	EXPECT_EQ(hop_of(t, in64), 64U);
	EXPECT_EQ(hop_of(t, in48), 48U);
	ASSERT_EQ(ovx_lpm6_delete(t, p64.data(), 64), 0);
	EXPECT_EQ(hop_of(t, in64), 48U);

	/* A /16 fills 256 tbl24 entries; a /24 inside overrides one. */
	const addr p16 = a6({0x30, 0x00}), p24 = a6({0x30, 0x00, 0x07});
	ASSERT_EQ(ovx_lpm6_add(t, p16.data(), 16, 16), 0);
	ASSERT_EQ(ovx_lpm6_add(t, p24.data(), 24, 24), 0);
	EXPECT_EQ(hop_of(t, a6({0x30, 0x00, 0x07, 1})), 24U);
	EXPECT_EQ(hop_of(t, a6({0x30, 0x00, 0x08, 1})), 16U);
	ASSERT_EQ(ovx_lpm6_delete(t, p24.data(), 24), 0);
	EXPECT_EQ(hop_of(t, a6({0x30, 0x00, 0x07, 1})), 16U);

	/* Replacing a next hop keeps the rule count; next hops keep 21 bits. */
	uint32_t used = t->used_rules;
	ASSERT_EQ(ovx_lpm6_add(t, p16.data(), 16, 0x7FFFFF), 0);
	EXPECT_EQ(t->used_rules, used);
	EXPECT_EQ(hop_of(t, a6({0x30, 0x00, 0x99})), 0x1FFFFFU);
	uint32_t hop;
	EXPECT_EQ(ovx_lpm6_is_rule_present(t, a6({0x30, 0x00, 0x55}).data(), 16, &hop), 1);
	EXPECT_EQ(hop, 0x7FFFFFU);

	ovx_lpm6_delete_all(t);
	EXPECT_EQ(hop_of(t, in48), MISS);
	EXPECT_EQ(t->used_rules, 0U);
}

TEST_F(Lpm6Test, SlashOneTwentyEightNeedsThirteenGroups)
{
	const addr host = a6({0x20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
	struct ovx_lpm6 *enough = create("g13", 16, 13);
	ASSERT_NE(enough, nullptr);
	EXPECT_EQ(ovx_lpm6_add(enough, host.data(), 128, 7), 0);
	EXPECT_EQ(hop_of(enough, host), 7U);

	/* 12 groups: refused, and every earlier rule still resolves. */
	struct ovx_lpm6 *t = create("g12", 16, 12);
	ASSERT_NE(t, nullptr);
	ASSERT_EQ(ovx_lpm6_add(t, a6({0x20}).data(), 8, 1), 0);
	ASSERT_EQ(ovx_lpm6_add(t, a6({0x40, 1, 2, 3}).data(), 32, 2), 0); /* one group */
	EXPECT_EQ(ovx_lpm6_add(t, host.data(), 128, 3), -ENOSPC);
	uint32_t hop;
	EXPECT_EQ(ovx_lpm6_is_rule_present(t, host.data(), 128, &hop), 0);
	EXPECT_EQ(t->used_rules, 2U);
	EXPECT_EQ(hop_of(t, host), 1U);
	EXPECT_EQ(hop_of(t, a6({0x40, 1, 2, 3, 4})), 2U);
	EXPECT_EQ(t->next_tbl8, 1U);
	/* Full rule array. */
	struct ovx_lpm6 *one = create("r1", 1, 4);
	ASSERT_NE(one, nullptr);
	ASSERT_EQ(ovx_lpm6_add(one, a6({0x20}).data(), 8, 1), 0);
	EXPECT_EQ(ovx_lpm6_add(one, a6({0x21}).data(), 8, 1), -ENOSPC);
}

/* The walk as the tables define it, one entry per byte: go on while the
 * entry is valid and extended, to the entry of the next byte in the group
 * its low 21 bits name; the first other entry decides. */
int walk_entry_by_entry(const struct ovx_lpm6 *t, const addr &a, uint32_t *hop)
{
	uint32_t e = t->tbl24[a[0] << 16 | a[1] << 8 | a[2]];
	for (unsigned k = 3; (e & OVX_LPM6_ENTRY_VALID) && (e & OVX_LPM6_ENTRY_EXT) && k < 16; k++)
		e = t->tbl8[(size_t)(e & OVX_LPM6_ENTRY_NEXT_HOP_MASK) * 256 + a[k]];
	*hop = e & OVX_LPM6_ENTRY_NEXT_HOP_MASK;
	return (e & OVX_LPM6_ENTRY_VALID) && !(e & OVX_LPM6_ENTRY_EXT) ? 0 : -ENOENT;
}

/* One route of every depth 1 to 128 along one address: the address itself
 * walks all 13 groups, and the address with bit i turned over resolves to
 * the /i route (a miss for the first bit), at every walk length; lookups
 * there and at random neighbours read exactly what the entry-by-entry walk
 * reads. */
TEST_F(Lpm6Test, EveryDepthAgreesWithTheEntryByEntryWalk)
{
	struct ovx_lpm6 *t = create("depths", 128, 256);
	ASSERT_NE(t, nullptr);
	const addr base = a6({0x2a, 0x01, 0x4f, 0x8c, 0xc0, 0x17, 0xee, 0x01, 0x5d, 0x9a, 0x33,
			      0x00, 0xff, 0x81, 0x42, 0x7e});
	for (unsigned d = 1; d <= 128; d++)
		ASSERT_EQ(ovx_lpm6_add(t, masked(base, d).data(), (uint8_t)d, d), 0) << d;
	EXPECT_EQ(t->next_tbl8, 13U);

	auto agree = [&](const addr &a) {
		uint32_t want = 0, got = 0;
		int rw = walk_entry_by_entry(t, a, &want);
		EXPECT_EQ(ovx_lpm6_lookup(t, a.data(), &got), rw);
		EXPECT_EQ(got, want);
		return rw == 0 ? got : MISS;
	};
	EXPECT_EQ(agree(base), 128U);
	for (unsigned i = 0; i < 128; i++) {
		SCOPED_TRACE(i);
		addr a = base;
		a[i / 8] ^= (uint8_t)(0x80 >> (i % 8));
		EXPECT_EQ(agree(a), i == 0 ? MISS : i);
	}
	std::mt19937 rng(11);
	for (int n = 0; n < 2000; n++) {
		addr a = base;
		unsigned from = rng() % 16;
		for (unsigned i = from; i < 16; i++)
			a[i] = (uint8_t)rng();
		agree(a);
	}
}

/* Entries the add never writes still take the walk the tables define:
 * extended without the valid bit ends it as a miss, a valid extended entry
 * goes on whatever its depth and group-valid bits say, and a walk whose
 * every byte is extended runs out after byte 15 as a miss carrying the last
 * group index. */
TEST_F(Lpm6Test, UnusualEntriesWalkAsTheTablesDefine)
{
	struct ovx_lpm6 *t = create("odd", 4, 16);
	ASSERT_NE(t, nullptr);
	constexpr uint32_t V = OVX_LPM6_ENTRY_VALID, G = OVX_LPM6_ENTRY_GROUP_VALID,
			   X = OVX_LPM6_ENTRY_EXT;
	const addr a = a6({0x20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
	uint32_t *first = &t->tbl24[0x200102];
	auto at = [&](uint32_t group, unsigned k) { return &t->tbl8[group * 256 + a[k]]; };
	struct {
		const char *what;
		std::vector<uint32_t> chain; /* tbl24 entry, then one entry per byte 3, 4, ... */
		int rc;
		uint32_t hop;
	} cases[] = {
		{"extended, not valid", {X | 5}, -ENOENT, 5},
		{"valid, not extended", {V | 7}, 0, 7},
		{"invalid", {0}, -ENOENT, 0},
		{"depth bits and no group-valid", {V | X | 0x1FE00000 | 1, V | G | 9}, 0, 9},
		{"group-valid alone in a group", {V | G | X | 2, G | 3}, -ENOENT, 3},
		{"every byte extended",
		 {V | G | X | 0, V | G | X | 1, V | G | X | 2, V | G | X | 3, V | G | X | 4,
		  V | G | X | 5, V | G | X | 6, V | G | X | 7, V | G | X | 8, V | G | X | 9,
		  V | G | X | 10, V | G | X | 11, V | G | X | 12, V | G | X | 13},
		 -ENOENT,
		 13},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		memset(t->tbl8, 0, 16 * 256 * sizeof(uint32_t));
		*first = c.chain[0];
		for (size_t j = 1; j < c.chain.size(); j++)
			*at(c.chain[j - 1] & OVX_LPM6_ENTRY_NEXT_HOP_MASK, 2 + j) = c.chain[j];
		uint32_t want = 0, got = 0;
		EXPECT_EQ(walk_entry_by_entry(t, a, &want), c.rc);
		EXPECT_EQ(want, c.hop);
		EXPECT_EQ(ovx_lpm6_lookup(t, a.data(), &got), c.rc);
		EXPECT_EQ(got, c.hop);
		uint8_t ips[1][16];
		int32_t bulk = 0;
		memcpy(ips[0], a.data(), 16);
		ASSERT_EQ(ovx_lpm6_lookup_bulk_func(t, ips, &bulk, 1), 0);
		EXPECT_EQ(bulk, c.rc == 0 ? (int32_t)c.hop : -1);
	}
	*first = 0;
}

TEST_F(Lpm6Test, MatchesBruteForceScanUnderChurn)
{
	struct ovx_lpm6 *t = create("random6", 400, 8192);
	ASSERT_NE(t, nullptr);
	std::mt19937 rng(5);
	std::map<std::pair<addr, uint8_t>, uint32_t> routes;
	/* A narrow address space, so prefixes of many lengths nest. */
	auto rand_addr = [&] {
		addr a{};
		a[0] = 0x20;
		a[1] = (uint8_t)(rng() % 2);
		a[2] = (uint8_t)(rng() % 4);
		for (int i = 3; i < 16; i++)
			a[i] = (uint8_t)(rng() % (i < 8 ? 4 : 256));
		return a;
	};
	auto scan = [&](const addr &a) {
		int best = -1;
		uint32_t hop = MISS;
		for (auto &[k, h] : routes)
			if (masked(a, k.second) == k.first && k.second > best) {
				best = k.second;
				hop = h;
			}
		return hop;
	};
	auto check = [&] {
		uint8_t ips[64][16];
		int32_t bulk[64];
		std::vector<addr> probes;
		for (int i = 0; i < 64; i++) {
			probes.push_back(rand_addr());
			memcpy(ips[i], probes.back().data(), 16);
		}
		ASSERT_EQ(ovx_lpm6_lookup_bulk_func(t, ips, bulk, 64), 0);
		for (int i = 0; i < 64; i++) {
			uint32_t want = scan(probes[i]);
			ASSERT_EQ(hop_of(t, probes[i]), want);
			ASSERT_EQ(bulk[i], want == MISS ? -1 : (int32_t)want);
		}
	};
	const uint8_t depths[] = {16, 20, 24, 29, 32, 40, 44, 48, 56, 60, 64, 72, 100, 128};
	for (int step = 0; step < 600; step++) {
		uint8_t d = depths[rng() % sizeof(depths)];
		addr a = masked(rand_addr(), d);
		if (!routes.empty() && rng() % 4 == 0) {
			auto it = routes.begin();
			std::advance(it, rng() % routes.size());
			ASSERT_EQ(ovx_lpm6_delete(t, it->first.first.data(), it->first.second), 0);
			routes.erase(it);
		} else {
			uint32_t hop = rng() & OVX_LPM6_ENTRY_NEXT_HOP_MASK;
			int r = ovx_lpm6_add(t, a.data(), d, hop);
			if (r == -ENOSPC) {
				ASSERT_EQ(routes.size(), 400U);
				continue;
			}
			ASSERT_EQ(r, 0);
			routes[{a, d}] = hop;
		}
		if (step % 25 == 0)
			check();
	}
	check();
	EXPECT_EQ(t->used_rules, routes.size());

	/* Bulk delete: listed rules that exist go (absent and bad ones are
	 * skipped), with one rebuild. */
	uint8_t ips[8][16];
	uint8_t ds[8];
	unsigned n = 0;
	for (auto it = routes.begin(); n < 6 && it != routes.end(); n++) {
		memcpy(ips[n], it->first.first.data(), 16);
		ds[n] = it->first.second;
		it = routes.erase(it);
	}
	memcpy(ips[n], a6({0x99}).data(), 16);
	ds[n++] = 8;
	memcpy(ips[n], a6({0x99}).data(), 16);
	ds[n++] = 0;
	ASSERT_EQ(ovx_lpm6_delete_bulk_func(t, ips, ds, n), 0);
	EXPECT_EQ(t->used_rules, routes.size());
	check();
	EXPECT_EQ(ovx_lpm6_delete_bulk_func(t, nullptr, ds, 1), -EINVAL);
}

} // namespace

/* Bulk lookups of any count agree with single ones: counts below, at and
 * past the number of walks kept in flight, where short walks end first and
 * hand their place to the next address while deeper ones go on. */
TEST_F(Lpm6Test, BulkCountsAcrossBatchesAgreeWithSingleLookups)
{
	struct ovx_lpm6 *t = create("bulk6", 64, 256);
	ASSERT_NE(t, nullptr);
	ASSERT_EQ(ovx_lpm6_add(t, a6({0x20, 1}).data(), 16, 1), 0);
	ASSERT_EQ(ovx_lpm6_add(t, a6({0x20, 1, 2, 3}).data(), 32, 2), 0);
	ASSERT_EQ(ovx_lpm6_add(t, a6({0x20, 1, 2, 3, 4, 5, 6, 7}).data(), 64, 3), 0);
	uint8_t ips[100][16];
	for (unsigned i = 0; i < 100; i++) {
		/* Misses, /16 hits, /32 hits and /64 hits in turn. */
		addr a = a6({0x20, i % 4 ? 1 : 9, 2, i % 4 >= 2 ? 3 : 0, 4, 5, 6, i % 4 == 3 ? 7 : 0, (int)i});
		memcpy(ips[i], a.data(), 16);
	}
	for (unsigned n : {0u, 1u, 31u, 32u, 33u, 64u, 65u, 100u}) {
		SCOPED_TRACE(n);
		int32_t bulk[100];
		std::fill(std::begin(bulk), std::end(bulk), -7);
		ASSERT_EQ(ovx_lpm6_lookup_bulk_func(t, ips, bulk, n), 0);
		for (unsigned i = 0; i < 100; i++) {
			addr a;
			memcpy(a.data(), ips[i], 16);
			uint32_t want = hop_of(t, a);
			EXPECT_EQ(bulk[i], i >= n ? -7 : want == MISS ? -1 : (int32_t)want) << i;
		}
	}
	uint32_t hop;
	EXPECT_EQ(ovx_lpm6_lookup(t, nullptr, &hop), -EINVAL);
	EXPECT_EQ(ovx_lpm6_lookup(nullptr, ips[0], &hop), -EINVAL);
	EXPECT_EQ(ovx_lpm6_lookup(t, ips[0], nullptr), -EINVAL);
}
