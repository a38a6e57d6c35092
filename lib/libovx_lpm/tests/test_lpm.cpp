/* IPv4 route tables: limits and errors, the table-entry rules of add and
 * delete, a differential run against a brute-force scan, and lookups
 * running beside a writer. */
#include <errno.h>

#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_errno.h"
#include "ovx_lpm.h"
#include "ovx_malloc.h"
#include "test_tables.h"

namespace {

/* a.b.c.d as a host-order address. */
constexpr uint32_t ipv4(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
	return a << 24 | b << 16 | c << 8 | d;
}

class LpmTest : public TableTest<struct ovx_lpm, ovx_lpm_free> {
protected:
	struct ovx_lpm *create(const char *name, uint32_t max_rules, uint32_t tbl8s)
	{
		struct ovx_lpm_config cfg = {max_rules, tbl8s, 0};
		return keep(ovx_lpm_create(name, -1, &cfg));
	}

	static uint32_t hop_of(struct ovx_lpm *t, uint32_t ip)
	{
		uint32_t hop = 0xDEAD;
		return ovx_lpm_lookup(t, ip, &hop) == 0 ? hop : 0xFFFFFFFF;
	}

};

constexpr uint32_t MISS = 0xFFFFFFFF;

TEST_F(LpmTest, CreateErrors)
{
	struct {
		const char *name;
		int socket;
		uint32_t rules, tbl8s;
		int err;
	} cases[] = {
		{nullptr, -1, 16, 16, EINVAL},
		{"t", -2, 16, 16, EINVAL},
		{"t", -1, 0, 16, EINVAL},
		{"t", -1, 16, (1U << 24) + 1, EINVAL},
	};
	for (auto &c : cases) {
		struct ovx_lpm_config cfg = {c.rules, c.tbl8s, 0};
		ovx_errno = 0;
		EXPECT_EQ(ovx_lpm_create(c.name, c.socket, &cfg), nullptr);
		EXPECT_EQ(ovx_errno, c.err);
	}
	ovx_lpm_free(nullptr);
}

/* A table whose rules or groups do not fit fails with ENOMEM and gives back
 * what it had already taken: the heap holds what it held before. */
TEST_F(LpmTest, CreateOutOfMemoryFreesWhatItTook)
{
	struct {
		const char *what;
		uint32_t rules, tbl8s;
	} cases[] = {
		{"rules", 1U << 31, 16},
		{"groups", 16, 1U << 24},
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
		EXPECT_EQ(ovx_lpm_find_existing("big"), nullptr);
	}
}

/* Names keep 31 characters: a longer name finds its table again, and two
 * names that agree in those 31 are one name. */
TEST_F(LpmTest, LongNames)
{
	const std::string base(31, 'n');
	for (const std::string &name : {base, base + "-first-table"}) {
		struct ovx_lpm *t = create(name.c_str(), 16, 4);
		ASSERT_NE(t, nullptr) << name;
		EXPECT_EQ(ovx_lpm_find_existing(name.c_str()), t) << name;
		ovx_errno = 0;
		EXPECT_EQ(create((base + "-other").c_str(), 16, 4), nullptr);
		EXPECT_EQ(ovx_errno, EEXIST);
		ovx_lpm_free(t);
		tables_.clear();
	}
}

TEST_F(LpmTest, DepthAndArgumentErrors)
{
	struct ovx_lpm *t = create("depths", 16, 16);
	ASSERT_NE(t, nullptr);
	uint32_t hop;
	for (uint8_t d : {0, 33, 255}) {
		EXPECT_EQ(ovx_lpm_add(t, ipv4(10, 0, 0, 0), d, 1), -EINVAL) << (int)d;
		EXPECT_EQ(ovx_lpm_delete(t, ipv4(10, 0, 0, 0), d), -EINVAL) << (int)d;
		EXPECT_EQ(ovx_lpm_is_rule_present(t, ipv4(10, 0, 0, 0), d, &hop), -EINVAL);
	}
	EXPECT_EQ(ovx_lpm_add(nullptr, 0, 8, 1), -EINVAL);
	EXPECT_EQ(ovx_lpm_delete(nullptr, 0, 8), -EINVAL);
	EXPECT_EQ(ovx_lpm_is_rule_present(t, 0, 8, nullptr), -EINVAL);
	/* Deleting a rule that is not there. */
	EXPECT_EQ(ovx_lpm_delete(t, ipv4(10, 0, 0, 0), 8), -EINVAL);
	EXPECT_EQ(ovx_lpm_lookup(t, ipv4(1, 2, 3, 4), &hop), -ENOENT);
	/* Depths 1 and 32 are the limits. */
	EXPECT_EQ(ovx_lpm_add(t, ipv4(128, 0, 0, 0), 1, 5), 0);
	EXPECT_EQ(ovx_lpm_add(t, ipv4(1, 2, 3, 4), 32, 6), 0);
	EXPECT_EQ(hop_of(t, ipv4(200, 1, 1, 1)), 5U);
	EXPECT_EQ(hop_of(t, ipv4(1, 2, 3, 4)), 6U);
	EXPECT_EQ(hop_of(t, ipv4(1, 2, 3, 5)), MISS);
}

TEST_F(LpmTest, ShorterRuleComesBackAfterDelete)
{
	struct ovx_lpm *t = create("restore", 16, 16);
	ASSERT_NE(t, nullptr);
	ASSERT_EQ(ovx_lpm_add(t, ipv4(10, 0, 0, 0), 8, 100), 0);
	ASSERT_EQ(ovx_lpm_add(t, ipv4(10, 1, 0, 0), 16, 200), 0);
	EXPECT_EQ(hop_of(t, ipv4(10, 1, 2, 3)), 200U);
	ASSERT_EQ(ovx_lpm_delete(t, ipv4(10, 1, 0, 0), 16), 0);
	EXPECT_EQ(hop_of(t, ipv4(10, 1, 2, 3)), 100U);
	uint32_t e = t->tbl24[ipv4(10, 1, 2, 3) >> 8];
	EXPECT_EQ(e >> OVX_LPM_ENTRY_DEPTH_SHIFT, 8U);
	/* The same prefix twice keeps one rule with the latest next hop. */
	ASSERT_EQ(ovx_lpm_add(t, ipv4(10, 9, 9, 9), 8, 300), 0);
	EXPECT_EQ(t->rule_info[7].used_rules, 1U);
	uint32_t hop;
	EXPECT_EQ(ovx_lpm_is_rule_present(t, ipv4(10, 0, 0, 0), 8, &hop), 1);
	EXPECT_EQ(hop, 300U);
	EXPECT_EQ(hop_of(t, ipv4(10, 200, 0, 1)), 300U);
	/* Next hops keep 24 bits. */
	ASSERT_EQ(ovx_lpm_add(t, ipv4(11, 0, 0, 0), 8, 0x12345678), 0);
	EXPECT_EQ(hop_of(t, ipv4(11, 0, 0, 1)), 0x345678U);
}

TEST_F(LpmTest, LongRuleExtendsAndReleasesItsGroup)
{
	struct ovx_lpm *t = create("extend", 16, 4);
	ASSERT_NE(t, nullptr);
	const uint32_t net = ipv4(192, 168, 1, 0);
	ASSERT_EQ(ovx_lpm_add(t, net, 24, 1), 0);
	ASSERT_EQ(ovx_lpm_add(t, net | 77, 32, 2), 0);
	uint32_t e = t->tbl24[net >> 8];
	EXPECT_EQ(e & OVX_LPM_VALID_EXT_ENTRY_BITMASK, OVX_LPM_VALID_EXT_ENTRY_BITMASK);
	EXPECT_EQ(hop_of(t, net | 77), 2U);
	EXPECT_EQ(hop_of(t, net | 78), 1U);
	ASSERT_EQ(ovx_lpm_delete(t, net | 77, 32), 0);
	e = t->tbl24[net >> 8];
	EXPECT_EQ(e & OVX_LPM_ENTRY_EXT, 0U);
	EXPECT_EQ(e & OVX_LPM_ENTRY_NEXT_HOP_MASK, 1U);
	EXPECT_EQ(e >> OVX_LPM_ENTRY_DEPTH_SHIFT, 24U);
	/* The group is free again: four more long rules fit in four groups. */
	for (uint32_t i = 0; i < 4; i++)
		EXPECT_EQ(ovx_lpm_add(t, ipv4(172, 16, i, 128), 25, 10 + i), 0) << i;
	EXPECT_EQ(ovx_lpm_add(t, ipv4(172, 16, 9, 128), 25, 99), -ENOSPC);
}

/* A new group whose first entry is covered by the long rule must stay in
 * use: otherwise a later allocation hands out the same group and
 * overwrites the first rule's entries. */
TEST_F(LpmTest, GroupCoveringItsFirstEntryStaysAllocated)
{
	struct ovx_lpm *t = create("inuse", 16, 3);
	ASSERT_NE(t, nullptr);
	ASSERT_EQ(ovx_lpm_add(t, ipv4(10, 0, 0, 128), 25, 1), 0); /* group 0 */
	ASSERT_EQ(ovx_lpm_add(t, ipv4(10, 0, 1, 0), 25, 2), 0);   /* group 1, covers entry 0 */
	ASSERT_EQ(ovx_lpm_delete(t, ipv4(10, 0, 0, 128), 25), 0); /* group 0 free again */
	ASSERT_EQ(ovx_lpm_add(t, ipv4(10, 0, 2, 128), 25, 3), 0); /* takes group 0 */
	ASSERT_EQ(ovx_lpm_add(t, ipv4(10, 0, 3, 0), 24, 4), 0);
	ASSERT_EQ(ovx_lpm_add(t, ipv4(10, 0, 3, 0), 26, 5), 0);   /* must not take group 1 */
	EXPECT_EQ(hop_of(t, ipv4(10, 0, 1, 5)), 2U);
	EXPECT_EQ(hop_of(t, ipv4(10, 0, 1, 200)), MISS);
	EXPECT_EQ(hop_of(t, ipv4(10, 0, 2, 200)), 3U);
	EXPECT_EQ(hop_of(t, ipv4(10, 0, 3, 5)), 5U);
	EXPECT_EQ(hop_of(t, ipv4(10, 0, 3, 100)), 4U);
	EXPECT_EQ(hop_of(t, ipv4(10, 0, 0, 200)), MISS);
}

TEST_F(LpmTest, ExhaustedGroupsAndRulesRefuseCleanly)
{
	struct ovx_lpm *t = create("nogroup", 16, 1);
	ASSERT_NE(t, nullptr);
	ASSERT_EQ(ovx_lpm_add(t, ipv4(10, 0, 0, 0), 25, 1), 0);
	ASSERT_EQ(ovx_lpm_add(t, ipv4(10, 0, 1, 0), 24, 2), 0);
	EXPECT_EQ(ovx_lpm_add(t, ipv4(10, 0, 1, 128), 25, 3), -ENOSPC);
	uint32_t hop;
	EXPECT_EQ(ovx_lpm_is_rule_present(t, ipv4(10, 0, 1, 128), 25, &hop), 0);
	EXPECT_EQ(hop_of(t, ipv4(10, 0, 1, 200)), 2U);
	EXPECT_EQ(t->rule_info[24].used_rules, 1U);

	struct ovx_lpm *one = create("onerule", 1, 4);
	ASSERT_NE(one, nullptr);
	ASSERT_EQ(ovx_lpm_add(one, ipv4(10, 0, 0, 0), 8, 1), 0);
	EXPECT_EQ(ovx_lpm_add(one, ipv4(10, 1, 0, 0), 16, 2), -ENOSPC);
	EXPECT_EQ(ovx_lpm_add(one, ipv4(10, 0, 0, 0), 8, 3), 0); /* replacing needs no room */
	EXPECT_EQ(hop_of(one, ipv4(10, 1, 0, 0)), 3U);
}

TEST_F(LpmTest, DeleteAllEmptiesTheTable)
{
	struct ovx_lpm *t = create("all", 64, 8);
	ASSERT_NE(t, nullptr);
	ASSERT_EQ(ovx_lpm_add(t, ipv4(10, 0, 0, 0), 8, 1), 0);
	ASSERT_EQ(ovx_lpm_add(t, ipv4(10, 0, 0, 1), 32, 2), 0);
	ovx_lpm_delete_all(t);
	EXPECT_EQ(hop_of(t, ipv4(10, 0, 0, 1)), MISS);
	EXPECT_EQ(hop_of(t, ipv4(10, 5, 0, 1)), MISS);
	for (uint32_t g = 0; g < 8; g++)
		ASSERT_EQ(ovx_lpm_add(t, ipv4(20, 0, g, 0), 28, g), 0);
}

/* Oracle: the longest rule of the route list that covers the address. */
struct route {
	uint32_t ip;
	uint8_t depth;
	uint32_t hop;
};

uint32_t mask_of(uint8_t d)
{
	return d == 0 ? 0 : ~0U << (32 - d);
}

uint32_t scan(const std::map<std::pair<uint32_t, uint8_t>, uint32_t> &routes, uint32_t ip)
{
	int best = -1;
	uint32_t hop = MISS;
	for (auto &[k, h] : routes)
		if ((ip & mask_of(k.second)) == k.first && k.second > best) {
			best = k.second;
			hop = h;
		}
	return hop;
}

TEST_F(LpmTest, MatchesBruteForceScanUnderChurn)
{
	struct ovx_lpm *t = create("random", 512, 256);
	ASSERT_NE(t, nullptr);
	std::mt19937 rng(21);
	std::map<std::pair<uint32_t, uint8_t>, uint32_t> routes;
	/* A narrow address space, so prefixes of every length nest and overlap. */
	auto rand_ip = [&] { return ipv4(10, rng() % 4, rng() % 8, rng()); };

	for (int step = 0; step < 3000; step++) {
		uint8_t depth = (uint8_t)(rng() % 3 == 0 ? 25 + rng() % 8 : 8 + rng() % 17);
		uint32_t ip = rand_ip() & mask_of(depth);
		auto key = std::make_pair(ip, depth);
		if (!routes.empty() && rng() % 3 == 0) {
			auto it = routes.begin();
			std::advance(it, rng() % routes.size());
			ASSERT_EQ(ovx_lpm_delete(t, it->first.first, it->first.second), 0);
			routes.erase(it);
		} else {
			uint32_t hop = rng() & OVX_LPM_ENTRY_NEXT_HOP_MASK;
			int r = ovx_lpm_add(t, ip, depth, hop);
			if (r == -ENOSPC) {
				ASSERT_TRUE(routes.size() == 512 || depth > 24);
				continue;
			}
			ASSERT_EQ(r, 0);
			routes[key] = hop;
		}
		if (step % 50 == 0) {
			for (int i = 0; i < 200; i++) {
				uint32_t ip4[4], hops[4];
				for (auto &a : ip4)
					a = rand_ip();
				ovx_lpm_lookup_x4(t, ip4, hops, MISS);
				for (int j = 0; j < 4; j++) {
					uint32_t want = scan(routes, ip4[j]);
					ASSERT_EQ(hop_of(t, ip4[j]), want) << std::hex << ip4[j];
					ASSERT_EQ(hops[j], want) << std::hex << ip4[j];
				}
			}
		}
	}
	/* Every rule is still where the rule queries say. */
	for (auto &[k, h] : routes) {
		uint32_t hop;
		ASSERT_EQ(ovx_lpm_is_rule_present(t, k.first, k.second, &hop), 1);
		ASSERT_EQ(hop, h);
	}
	/* The rule array stays grouped by depth without gaps. */
	uint32_t next = 0;
	for (int d = 0; d < 32; d++) {
		if (t->rule_info[d].used_rules == 0)
			continue;
		EXPECT_EQ(t->rule_info[d].first_rule, next) << d + 1;
		next += t->rule_info[d].used_rules;
	}
	EXPECT_EQ(next, routes.size());
}

/* A reader looks up addresses while a writer adds and deletes a /32 under
 * a /24: it only ever sees one of the two next hops or, when it read a
 * group pointer just before the group was recycled, a miss. */
TEST_F(LpmTest, LookupsBesideAWriter)
{
	struct ovx_lpm *t = create("rcu", 16, 4);
	ASSERT_NE(t, nullptr);
	const uint32_t net = ipv4(10, 1, 1, 0);
	ASSERT_EQ(ovx_lpm_add(t, net, 24, 24), 0);
	std::atomic<bool> stop{false};
	std::atomic<long> bad{0};
	std::thread reader([&] {
		while (!stop.load(std::memory_order_relaxed)) {
			uint32_t hop;
			for (uint32_t low : {7u, 8u}) {
				int r = ovx_lpm_lookup(t, net | low, &hop);
				if (r == 0 && hop != 24 && !(low == 7 && hop == 32))
					bad++;
			}
		}
	});
	for (int i = 0; i < 2000; i++) {
		ASSERT_EQ(ovx_lpm_add(t, net | 7, 32, 32), 0);
		ASSERT_EQ(ovx_lpm_delete(t, net | 7, 32), 0);
	}
	stop = true;
	reader.join();
	EXPECT_EQ(bad.load(), 0);
}

} // namespace
