/* Cuckoo hash tables: creation limits, the positions rules, displacement,
 * bulk lookups, iteration, reset, the per-lcore caches and a differential
 * run against std::unordered_map. */
#include <errno.h>
#include <string.h>

#include <array>
#include <atomic>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_errno.h"
#include "ovx_hash.h"
#include "ovx_hash_crc.h"
#include "ovx_launch.h"
#include "ovx_lcore.h"
#include "hash_crc_impl.h"
#include "test_tables.h"

namespace {

using key16 = std::array<uint8_t, 16>;

key16 make_key(uint64_t a, uint64_t b = 0)
{
	key16 k;
	memcpy(k.data(), &a, 8);
	memcpy(k.data() + 8, &b, 8);
	return k;
}

/* Keys whose first four bytes are their signature: tests pick buckets. */
uint32_t sig_from_key(const void *key, uint32_t, uint32_t)
{
	uint32_t s;
	memcpy(&s, key, 4);
	return s;
}

uint32_t alt_of(uint32_t s)
{
	return s ^ (((s >> 12) + 1) * 0x5BD1E995U);
}

class HashTest : public TableTest<struct ovx_hash, ovx_hash_free> {
protected:

	struct ovx_hash *create(const char *name, uint32_t entries, uint32_t key_len = 16,
				ovx_hash_fn fn = nullptr, uint8_t flags = 0)
	{
		struct ovx_hash_parameters p = {};
		p.name = name;
		p.entries = entries;
		p.key_len = key_len;
		p.hash_func = fn;
		p.socket_id = -1;
		p.extra_flag = flags;
		return keep(ovx_hash_create(&p));
	}

	void release(struct ovx_hash *h)
	{
		ovx_hash_free(h);
		std::erase(tables_, h);
	}

};

TEST_F(HashTest, CreateRefusesBadParameters)
{
	struct {
		uint32_t entries, key_len;
	} bad[] = {{7, 16}, {(1U << 30) + 1, 16}, {8, 0}, {0, 16}};
	for (auto &c : bad) {
		ovx_errno = 0;
		EXPECT_EQ(create("bad", c.entries, c.key_len), nullptr) << c.entries;
		EXPECT_EQ(ovx_errno, EINVAL) << c.entries;
	}
	EXPECT_EQ(ovx_hash_create(nullptr), nullptr);
}

TEST_F(HashTest, NamesAreUniqueAndFoundUntilFreed)
{
	/* The free-slot ring carries only 25 characters of the name. */
	ASSERT_NE(create("abcdefghijklmnopqrstuvwxy_one", 64), nullptr);
	EXPECT_EQ(create("abcdefghijklmnopqrstuvwxy_two", 64), nullptr);

	/* A name longer than the 31 characters kept finds its table again. */
	const std::string long_name = std::string(31, 'z') + "-and-more";
	struct ovx_hash *l = create(long_name.c_str(), 64);
	ASSERT_NE(l, nullptr);
	EXPECT_EQ(ovx_hash_find_existing(long_name.c_str()), l);
	/* A null name names no table, even with tables listed. */
	ovx_errno = 0;
	EXPECT_EQ(ovx_hash_find_existing(nullptr), nullptr);
	EXPECT_EQ(ovx_errno, ENOENT);
}

TEST_F(HashTest, PositionsAreDenseAndFifo)
{
	struct ovx_hash *h = create("fifo", 16);
	ASSERT_NE(h, nullptr);
	for (uint64_t i = 0; i < 10; i++)
		ASSERT_EQ(ovx_hash_add_key(h, make_key(i).data()), (int32_t)i);
	/* A freed position comes back only after every index already queued. */
	EXPECT_EQ(ovx_hash_del_key(h, make_key(5).data()), 5);
	EXPECT_EQ(ovx_hash_lookup(h, make_key(5).data()), -ENOENT);
	EXPECT_EQ(ovx_hash_del_key(h, make_key(5).data()), -ENOENT);
	EXPECT_EQ(ovx_hash_add_key(h, make_key(100).data()), 10);
	/* Re-adding a stored key keeps its position; the slot it took for the
	 * attempt goes back to the end of the queue. */
	EXPECT_EQ(ovx_hash_add_key(h, make_key(3).data()), 3);
	EXPECT_EQ(ovx_hash_add_key(h, make_key(101).data()), 12);
	EXPECT_EQ(ovx_hash_lookup(h, make_key(3).data()), 3);
}

TEST_F(HashTest, FullTableRefusesNewAndStoredKeys)
{
	/* 8 entries: one bucket, so every key's buckets coincide. */
	struct ovx_hash *h = create("full", 8);
	ASSERT_NE(h, nullptr);
	for (uint64_t i = 0; i < 8; i++)
		ASSERT_EQ(ovx_hash_add_key(h, make_key(i).data()), (int32_t)i);
	for (uint64_t i = 0; i < 8; i++)
		ASSERT_EQ(ovx_hash_lookup(h, make_key(i).data()), (int32_t)i);
	EXPECT_EQ(ovx_hash_add_key(h, make_key(8).data()), -ENOSPC);
	/* The slot is taken before the key is looked for. */
	EXPECT_EQ(ovx_hash_add_key(h, make_key(0).data()), -ENOSPC);
	ASSERT_EQ(ovx_hash_del_key(h, make_key(2).data()), 2);
	EXPECT_EQ(ovx_hash_add_key(h, make_key(8).data()), 2);
}

TEST_F(HashTest, DataWords)
{
	struct ovx_hash *h = create("data", 64);
	ASSERT_NE(h, nullptr);
	const key16 k = make_key(42);
	void *d = nullptr;
	ASSERT_EQ(ovx_hash_add_key_data(h, k.data(), (void *)0x1234), 0);
	EXPECT_EQ(ovx_hash_lookup_data(h, k.data(), &d), 0);
	EXPECT_EQ(d, (void *)0x1234);
	/* Adding without data resets the word; with data, overwrites it. */
	EXPECT_EQ(ovx_hash_add_key(h, k.data()), 0);
	EXPECT_EQ(ovx_hash_lookup_data(h, k.data(), &d), 0);
	EXPECT_EQ(d, nullptr);
	uint32_t sig = ovx_hash_hash(h, k.data());
	EXPECT_EQ(sig, ovx_hash_crc(k.data(), 16, 0));
	EXPECT_EQ(ovx_hash_add_key_with_hash_data(h, k.data(), sig, (void *)0x99), 0);
	EXPECT_EQ(ovx_hash_lookup_with_hash_data(h, k.data(), sig, &d), 0);
	EXPECT_EQ(d, (void *)0x99);
	EXPECT_EQ(ovx_hash_lookup_data(h, make_key(43).data(), &d), -ENOENT);
}

/* Every key length a lookup takes its own path for (inline compares of 16
 * to 64 bytes, the generic compare otherwise), hashed by the instructions
 * and by the tables, with a table filled until keys sit in their secondary
 * buckets: all lookup forms agree with the add, and a key differing only in
 * its last byte misses. */
TEST_F(HashTest, LookupFormsAgreeForEveryKeyLengthAndCrcPath)
{
	using namespace ovx::hash;
	const uint8_t saved = crc32_alg_get();
	for (uint8_t alg : {CRC32_HW, CRC32_SW}) {
		if (alg == CRC32_HW && saved != CRC32_HW)
			continue;
		crc32_alg_set(alg);
		for (uint32_t len : {16u, 32u, 48u, 64u, 4u, 20u, 128u}) {
			SCOPED_TRACE("alg " + std::to_string(alg) + " key_len " + std::to_string(len));
			struct ovx_hash *h = create("lengths", 64, len);
			ASSERT_NE(h, nullptr);
			std::mt19937 rng(len);
			std::vector<std::vector<uint8_t>> keys;
			std::vector<int32_t> pos;
			for (int i = 0; i < 60; i++) {
				std::vector<uint8_t> k(len);
				for (auto &b : k)
					b = (uint8_t)rng();
				const int32_t p = ovx_hash_add_key(h, k.data());
				if (p < 0)
					break;
				ASSERT_EQ(ovx_hash_add_key_data(h, k.data(), (void *)(uintptr_t)(i + 1)), 0);
				keys.push_back(k);
				pos.push_back(p);
			}
			ASSERT_GE(keys.size(), 48u);
			for (size_t i = 0; i < keys.size(); i++) {
				const uint8_t *k = keys[i].data();
				void *d = nullptr;
				EXPECT_EQ(ovx_hash_lookup(h, k), pos[i]);
				EXPECT_EQ(ovx_hash_lookup_with_hash(h, k, ovx_hash_hash(h, k)), pos[i]);
				EXPECT_EQ(ovx_hash_lookup_data(h, k, &d), pos[i]);
				EXPECT_EQ(d, (void *)(uintptr_t)(i + 1));
				EXPECT_EQ(ovx_hash_hash(h, k), ovx_hash_crc(k, len, 0));
				std::vector<uint8_t> other = keys[i];
				other.back() ^= 0x80;
				EXPECT_EQ(ovx_hash_lookup(h, other.data()), -ENOENT);
				EXPECT_EQ(ovx_hash_lookup_data(h, other.data(), &d), -ENOENT);
			}
			release(h);
		}
	}
	crc32_alg_set(saved);
}

TEST_F(HashTest, NinthKeyOfABucketDisplacesTheFirstMovableEntry)
{
	/* 64 entries: 8 buckets, mask 7. Nine keys with primary bucket 0. */
	struct ovx_hash *h = create("cuckoo", 64, 16, sig_from_key);
	ASSERT_NE(h, nullptr);
	std::vector<key16> keys;
	for (uint32_t i = 0; keys.size() < 9; i++) {
		uint32_t sig = i << 3; /* bucket 0 */
		if ((alt_of(sig) & 7) == 0)
			continue; /* keep the alternatives elsewhere */
		keys.push_back(make_key(sig, i));
	}
	for (size_t i = 0; i < 9; i++)
		ASSERT_EQ(ovx_hash_add_key(h, keys[i].data()), (int32_t)i);
	for (size_t i = 0; i < 9; i++)
		EXPECT_EQ(ovx_hash_lookup(h, keys[i].data()), (int32_t)i);

	/* Entry 0 moved out; the ninth key took its place in bucket 0. */
	const void *key;
	void *data;
	uint32_t next = 0;
	EXPECT_EQ(ovx_hash_iterate(h, &key, &data, &next), 8);
	EXPECT_EQ(next, 1U);
	std::set<int32_t> seen = {8};
	int32_t pos;
	while ((pos = ovx_hash_iterate(h, &key, &data, &next)) >= 0)
		seen.insert(pos);
	EXPECT_EQ(seen.size(), 9U);
	EXPECT_EQ(ovx_hash_iterate(h, &key, &data, &next), -ENOENT);
}

TEST_F(HashTest, DisplacementFailureLeavesEveryKeyInPlace)
{
	/* Every key shares one primary and one alternative bucket: 16 fit,
	 * the seventeenth cannot, and nothing may be lost trying. */
	struct ovx_hash *h = create("stuck", 64, 16, sig_from_key);
	ASSERT_NE(h, nullptr);
	std::vector<key16> keys;
	for (uint32_t i = 0; i < 17; i++)
		keys.push_back(make_key(0x1000, i));
	for (uint32_t i = 0; i < 16; i++)
		ASSERT_GE(ovx_hash_add_key(h, keys[i].data()), 0) << i;
	EXPECT_EQ(ovx_hash_add_key(h, keys[16].data()), -ENOSPC);
	for (uint32_t i = 0; i < 16; i++)
		EXPECT_EQ(ovx_hash_lookup(h, keys[i].data()), (int32_t)i);
	/* The refused add gave its slot (position 16) back to the queue's end. */
	ASSERT_EQ(ovx_hash_del_key(h, keys[0].data()), 0);
	EXPECT_EQ(ovx_hash_add_key(h, keys[16].data()), 17);
}

TEST_F(HashTest, BulkLookups)
{
	struct ovx_hash *h = create("bulk", 1024);
	ASSERT_NE(h, nullptr);
	const key16 k0 = make_key(1), k1 = make_key(2), k2 = make_key(3);
	ASSERT_EQ(ovx_hash_add_key_data(h, k0.data(), (void *)10), 0);
	ASSERT_EQ(ovx_hash_add_key_data(h, k2.data(), (void *)30), 0);
	const void *keys[3] = {k0.data(), k1.data(), k2.data()};
	uint64_t mask = 0;
	void *data[3] = {};
	EXPECT_EQ(ovx_hash_lookup_bulk_data(h, keys, 3, &mask, data), 2);
	EXPECT_EQ(mask, 0x5U);
	EXPECT_EQ(data[0], (void *)10);
	EXPECT_EQ(data[2], (void *)30);
	int32_t pos[3];
	EXPECT_EQ(ovx_hash_lookup_bulk(h, keys, 3, pos), 0);
	EXPECT_EQ(pos[0], 0);
	EXPECT_EQ(pos[1], -ENOENT);
	EXPECT_EQ(pos[2], 1);

	/* 64 keys fill the hit mask; one more is refused, not overflowed. */
	std::vector<key16> many;
	std::vector<const void *> ptrs;
	for (uint64_t i = 0; i < 65; i++)
		many.push_back(make_key(1000 + i));
	for (auto &k : many) {
		ASSERT_GE(ovx_hash_add_key(h, k.data()), 0);
		ptrs.push_back(k.data());
	}
	EXPECT_EQ(ovx_hash_lookup_bulk_data(h, ptrs.data(), 64, &mask, nullptr), 64);
	EXPECT_EQ(mask, ~0ULL);
	int32_t pos65[65];
	EXPECT_EQ(ovx_hash_lookup_bulk(h, ptrs.data(), 65, pos65), -EINVAL);
	uint32_t sigs65[65] = {};
	EXPECT_EQ(ovx_hash_lookup_bulk_with_hash(h, ptrs.data(), sigs65, 65, pos65), -EINVAL);
	EXPECT_EQ(ovx_hash_lookup_bulk_data(h, ptrs.data(), 65, &mask, nullptr), -EINVAL);
}

TEST_F(HashTest, GetKeyWithPosition)
{
	struct ovx_hash *h = create("getkey", 16);
	ASSERT_NE(h, nullptr);
	const key16 k = make_key(77);
	ASSERT_EQ(ovx_hash_add_key(h, k.data()), 0);
	void *out = nullptr;
	EXPECT_EQ(ovx_hash_get_key_with_position(h, 0, &out), 0);
	EXPECT_EQ(memcmp(out, k.data(), 16), 0);
	EXPECT_EQ(ovx_hash_get_key_with_position(h, 1, &out), -ENOENT);
	ASSERT_EQ(ovx_hash_del_key(h, k.data()), 0);
	EXPECT_EQ(ovx_hash_get_key_with_position(h, 0, &out), -ENOENT);

	/* Positions past the key store are refused without touching *key. */
	for (int32_t bad : {16, 17, 1 << 20, -1}) {
		void *untouched = (void *)0x5A5A;
		EXPECT_EQ(ovx_hash_get_key_with_position(h, bad, &untouched), -ENOENT) << bad;
		EXPECT_EQ(untouched, (void *)0x5A5A) << bad;
	}
}

TEST_F(HashTest, IterateAndReset)
{
	struct ovx_hash *h = create("iter", 64);
	ASSERT_NE(h, nullptr);
	for (uint64_t i = 0; i < 3; i++)
		ASSERT_EQ(ovx_hash_add_key_data(h, make_key(i).data(), (void *)(i + 1)), 0);
	const void *key;
	void *data;
	uint32_t next = 0;
	std::set<int32_t> seen;
	int32_t pos;
	while ((pos = ovx_hash_iterate(h, &key, &data, &next)) >= 0) {
		EXPECT_EQ(data, (void *)(uintptr_t)(pos + 1));
		EXPECT_EQ(ovx_hash_lookup(h, key), pos);
		seen.insert(pos);
	}
	EXPECT_EQ(seen, (std::set<int32_t>{0, 1, 2}));
	EXPECT_EQ(ovx_hash_iterate(h, &key, &data, &next), -ENOENT);

	ovx_hash_reset(h);
	for (uint64_t i = 0; i < 3; i++)
		EXPECT_EQ(ovx_hash_lookup(h, make_key(i).data()), -ENOENT);
	next = 0;
	EXPECT_EQ(ovx_hash_iterate(h, &key, &data, &next), -ENOENT);
	EXPECT_EQ(ovx_hash_add_key(h, make_key(9).data()), 0);
}

TEST_F(HashTest, KeyLengthsPickTheirComparison)
{
	/* Keys that differ only in their last byte, for block and byte compares. */
	for (uint32_t len : {4u, 16u, 48u, 128u, 13u}) {
		std::string name = "klen" + std::to_string(len);
		struct ovx_hash *h = create(name.c_str(), 64, len);
		ASSERT_NE(h, nullptr);
		std::vector<uint8_t> a(len, 0xAB), b(len, 0xAB);
		b[len - 1] = 0xAC;
		ASSERT_EQ(ovx_hash_add_key(h, a.data()), 0);
		EXPECT_EQ(ovx_hash_lookup(h, b.data()), -ENOENT) << len;
		ASSERT_EQ(ovx_hash_add_key(h, b.data()), 1);
		EXPECT_EQ(ovx_hash_lookup(h, a.data()), 0);
	}
	EXPECT_EQ(ovx_hash_k48_cmp_eq(std::vector<uint8_t>(48, 1).data(),
				      std::vector<uint8_t>(48, 1).data(), 48),
		  0);
}

/* Single lookups with every comparison form, for keys in a full primary
 * bucket whose signatures all match, in the secondary behind it, and an
 * absent key with the same signature. */
TEST_F(HashTest, LookupsPastMatchingSignaturesInBothBuckets)
{
	for (uint32_t len : {16u, 32u, 48u, 64u, 13u, 100u}) {
		SCOPED_TRACE(len);
		std::string name = "both" + std::to_string(len);
		struct ovx_hash *h = create(name.c_str(), 64, len, sig_from_key);
		ASSERT_NE(h, nullptr);
		std::vector<std::vector<uint8_t>> keys;
		for (uint32_t i = 0; i < 17; i++) {
			std::vector<uint8_t> k(len, 0);
			uint32_t sig = 0x1000;
			memcpy(k.data(), &sig, 4);
			k[len - 1] = (uint8_t)(i + 1); /* differ in the last byte only */
			keys.push_back(k);
		}
		for (uint32_t i = 0; i < 16; i++)
			ASSERT_EQ(ovx_hash_add_key_data(h, keys[i].data(), (void *)(uintptr_t)(i + 100)), 0);
		for (uint32_t i = 0; i < 16; i++) {
			EXPECT_EQ(ovx_hash_lookup(h, keys[i].data()), (int32_t)i) << i;
			void *data = nullptr;
			EXPECT_EQ(ovx_hash_lookup_data(h, keys[i].data(), &data), (int32_t)i);
			EXPECT_EQ(data, (void *)(uintptr_t)(i + 100));
		}
		EXPECT_EQ(ovx_hash_lookup(h, keys[16].data()), -ENOENT);
		EXPECT_EQ(ovx_hash_lookup_with_hash(h, keys[16].data(), 0x1000), -ENOENT);
		/* Another signature with the same primary bucket. */
		EXPECT_EQ(ovx_hash_lookup_with_hash(h, keys[3].data(), 0x1000 + 64), -ENOENT);

		/* The bulk form given the signatures, after their buckets and
		 * stored keys were fetched: the same answers, from both buckets; a key given
		 * another signature is not found. */
		const void *ptrs[18];
		uint32_t sigs[18];
		for (uint32_t i = 0; i < 17; i++) {
			ptrs[i] = keys[i].data();
			sigs[i] = 0x1000;
		}
		ptrs[17] = keys[3].data();
		sigs[17] = 0x1000 + 64;
		ovx_hash_prefetch_buckets(h, sigs, 18);
		ovx_hash_prefetch_keys(h, sigs, 18);
		int32_t pos[18];
		ASSERT_EQ(ovx_hash_lookup_bulk_with_hash(h, ptrs, sigs, 18, pos), 0);
		for (uint32_t i = 0; i < 16; i++)
			EXPECT_EQ(pos[i], (int32_t)i) << i;
		EXPECT_EQ(pos[16], -ENOENT);
		EXPECT_EQ(pos[17], -ENOENT);
	}
}

TEST_F(HashTest, CustomCompareFunction)
{
	struct ovx_hash *h = create("cmp", 64, 16, sig_from_key);
	ASSERT_NE(h, nullptr);
	/* Equal when the first eight bytes agree. */
	ovx_hash_set_cmp_func(h, [](const void *a, const void *b, size_t) {
		return memcmp(a, b, 8);
	});
	ASSERT_EQ(ovx_hash_add_key(h, make_key(5, 1).data()), 0);
	EXPECT_EQ(ovx_hash_lookup(h, make_key(5, 2).data()), 0);
}

/* Random keys with adds, deletes and re-adds against std::unordered_map. */
TEST_F(HashTest, MatchesUnorderedMapUnderRandomChurn)
{
	constexpr uint32_t entries = 4096;
	struct ovx_hash *h = create("churn", entries);
	ASSERT_NE(h, nullptr);
	std::mt19937_64 rng(3);
	std::vector<key16> universe;
	for (int i = 0; i < 6000; i++)
		universe.push_back(make_key(rng(), rng()));
	struct key_hash {
		size_t operator()(const key16 &k) const { return ovx_hash_crc(k.data(), 16, 0); }
	};
	std::unordered_map<key16, std::pair<int32_t, uintptr_t>, key_hash> oracle;
	std::set<int32_t> used;

	for (int step = 0; step < 40000; step++) {
		const key16 &k = universe[rng() % universe.size()];
		auto it = oracle.find(k);
		if (rng() % 3 == 0) {
			int32_t r = ovx_hash_del_key(h, k.data());
			if (it == oracle.end()) {
				ASSERT_EQ(r, -ENOENT);
			} else {
				ASSERT_EQ(r, it->second.first);
				used.erase(r);
				oracle.erase(it);
			}
			continue;
		}
		uintptr_t d = rng();
		int32_t r = ovx_hash_add_key_with_hash_data(h, k.data(), ovx_hash_hash(h, k.data()),
							    (void *)d);
		if (r == -ENOSPC) {
			/* Only a (nearly) full table may refuse. */
			ASSERT_GT(oracle.size(), entries * 9 / 10);
			continue;
		}
		ASSERT_EQ(r, 0);
		int32_t pos = ovx_hash_lookup(h, k.data());
		ASSERT_GE(pos, 0);
		ASSERT_LT(pos, (int32_t)entries);
		if (it != oracle.end()) {
			ASSERT_EQ(pos, it->second.first);
			it->second.second = d;
		} else {
			ASSERT_TRUE(used.insert(pos).second) << "position handed out twice";
			oracle[k] = {pos, d};
		}
	}

	for (const key16 &k : universe) {
		auto it = oracle.find(k);
		void *d;
		int32_t r = ovx_hash_lookup_data(h, k.data(), &d);
		if (it == oracle.end()) {
			ASSERT_EQ(r, -ENOENT);
		} else {
			ASSERT_EQ(r, it->second.first);
			ASSERT_EQ((uintptr_t)d, it->second.second);
		}
	}
	for (size_t base = 0; base < universe.size(); base += 64) {
		const void *keys[64];
		int32_t pos[64];
		uint32_t n = (uint32_t)std::min<size_t>(64, universe.size() - base);
		for (uint32_t i = 0; i < n; i++)
			keys[i] = universe[base + i].data();
		ASSERT_EQ(ovx_hash_lookup_bulk(h, keys, n, pos), 0);
		for (uint32_t i = 0; i < n; i++) {
			auto it = oracle.find(universe[base + i]);
			ASSERT_EQ(pos[i], it == oracle.end() ? -ENOENT : it->second.first);
		}
	}
	size_t iterated = 0;
	const void *key;
	void *data;
	uint32_t next = 0;
	while (ovx_hash_iterate(h, &key, &data, &next) >= 0)
		iterated++;
	EXPECT_EQ(iterated, oracle.size());
}

/* A thread without an lcore id (ovx_lcore_id() is the unsigned form of -1)
 * must not index the per-lcore caches: it takes and returns slots through
 * the ring. */
TEST_F(HashTest, ThreadsWithoutLcoreIdUseTheRing)
{
	struct ovx_hash *h = create("nolcore", 256, 16, nullptr,
				    OVX_HASH_EXTRA_FLAGS_TRANS_MEM_SUPPORT |
					    OVX_HASH_EXTRA_FLAGS_MULTI_WRITER_ADD);
	ASSERT_NE(h, nullptr);
	std::vector<int32_t> added;
	std::thread t([&] {
		ASSERT_EQ(ovx_lcore_id(), (unsigned)-1);
		for (uint64_t i = 0; i < 100; i++)
			added.push_back(ovx_hash_add_key(h, make_key(i).data()));
		for (uint64_t i = 0; i < 50; i++)
			ASSERT_GE(ovx_hash_del_key(h, make_key(i).data()), 0);
	});
	t.join();
	std::set<int32_t> distinct(added.begin(), added.end());
	EXPECT_EQ(distinct.size(), 100U);
	for (int32_t p : added)
		EXPECT_GE(p, 0);
	/* The master lcore's cache works beside it. */
	for (uint64_t i = 50; i < 100; i++)
		EXPECT_GE(ovx_hash_lookup(h, make_key(i).data()), 0);
	EXPECT_GE(ovx_hash_add_key(h, make_key(500).data()), 0);
	EXPECT_GE(ovx_hash_del_key(h, make_key(500).data()), 0);
}

/* With per-lcore caches an lcore refills its cache with a burst of 64
 * slots from the ring and uses them last in, first out; a deleted slot
 * goes back to the deleting lcore's cache. */
struct cache_job {
	struct ovx_hash *h;
	uint64_t key;
	int32_t result;
};

int add_on_lcore(void *arg)
{
	auto *j = static_cast<cache_job *>(arg);
	j->result = ovx_hash_add_key(j->h, make_key(j->key).data());
	return 0;
}

TEST_F(HashTest, PerLcoreCachesHandOutTheirOwnSlots)
{
	if (ovx_lcore_count() < 2)
		GTEST_SKIP() << "needs a worker lcore";
	struct ovx_hash *h =
		create("lcorecache", 1024, 16, nullptr, OVX_HASH_EXTRA_FLAGS_TRANS_MEM_SUPPORT);
	ASSERT_NE(h, nullptr);
	/* The master's first refill takes slots 1..64: positions 63, 62, ... */
	EXPECT_EQ(ovx_hash_add_key(h, make_key(1).data()), 63);
	EXPECT_EQ(ovx_hash_add_key(h, make_key(2).data()), 62);

	unsigned worker = ovx_get_next_lcore(ovx_get_master_lcore(), 1, 0);
	ASSERT_LT(worker, (unsigned)OVX_MAX_LCORE);
	cache_job job = {h, 3, 0};
	ASSERT_EQ(ovx_eal_remote_launch(add_on_lcore, &job, worker), 0);
	ASSERT_EQ(ovx_eal_wait_lcore(worker), 0);
	EXPECT_EQ(job.result, 127); /* the worker's own burst: slots 65..128 */

	EXPECT_EQ(ovx_hash_del_key(h, make_key(3).data()), 127);
	EXPECT_EQ(ovx_hash_add_key(h, make_key(4).data()), 127); /* back to the master */
	EXPECT_EQ(ovx_hash_add_key(h, make_key(5).data()), 61);
}

/* Add mode 1: concurrent adds behind the table's spin lock. */
TEST_F(HashTest, LockedConcurrentAddsGiveDistinctPositions)
{
	constexpr int threads = 4, per_thread = 500;
	struct ovx_hash *h =
		create("mwlock", 4096, 16, nullptr, OVX_HASH_EXTRA_FLAGS_MULTI_WRITER_ADD);
	ASSERT_NE(h, nullptr);
	std::vector<std::vector<int32_t>> got(threads);
	std::vector<std::thread> ts;
	for (int t = 0; t < threads; t++)
		ts.emplace_back([&, t] {
			/* A holder of the spin lock preempted on the master's one CPU
			 * would keep the others spinning there for its time slice. */
			ovx_test::unpin_this_thread();
			for (int i = 0; i < per_thread; i++)
				got[t].push_back(ovx_hash_add_key(h, make_key(t, i).data()));
		});
	for (auto &t : ts)
		t.join();
	std::set<int32_t> all;
	for (int t = 0; t < threads; t++)
		for (int i = 0; i < per_thread; i++) {
			ASSERT_GE(got[t][i], 0);
			all.insert(got[t][i]);
			EXPECT_EQ(ovx_hash_lookup(h, make_key(t, i).data()), got[t][i]);
		}
	EXPECT_EQ(all.size(), (size_t)threads * per_thread);
}

} // namespace
