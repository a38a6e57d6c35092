// The cache algorithm, the handler table and the size rules, without the
// runtime: a pool record in plain memory over a handler that records what
// the cache asks of it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <ovx_errno.h>
#include <ovx_lcore.h>
#include <ovx_mempool.h>

namespace {

// A LIFO store that logs the size of every call.
struct Store {
	std::vector<void *> objs;
	std::vector<unsigned> enq_calls, deq_calls;
	size_t limit = 1 << 20;
};
Store g_store;

int rec_alloc(struct ovx_mempool *) { return 0; }
int rec_enqueue(struct ovx_mempool *, void *const *t, unsigned n)
{
	g_store.enq_calls.push_back(n);
	if (g_store.objs.size() + n > g_store.limit)
		return -ENOBUFS;
	g_store.objs.insert(g_store.objs.end(), t, t + n);
	return 0;
}
int rec_dequeue(struct ovx_mempool *, void **t, unsigned n)
{
	g_store.deq_calls.push_back(n);
	if (n > g_store.objs.size())
		return -ENOENT;
	for (unsigned k = 0; k < n; k++) {
		t[k] = g_store.objs.back();
		g_store.objs.pop_back();
	}
	return 0;
}
unsigned rec_count(const struct ovx_mempool *) { return (unsigned)g_store.objs.size(); }

const struct ovx_mempool_ops rec_ops = {
	.name = "test_recorder",
	.alloc = rec_alloc,
	.free = nullptr,
	.enqueue = rec_enqueue,
	.dequeue = rec_dequeue,
	.get_count = rec_count,
	.get_capabilities = nullptr,
	.register_memory_area = nullptr,
};
const int rec_index = ovx_mempool_register_ops(&rec_ops);

void *obj(uintptr_t i)
{
	return reinterpret_cast<void *>(0x10000 + i * 8);
}

// A pool record with its 16 caches, in plain memory.
struct FakePool {
	struct ovx_mempool *mp;
	explicit FakePool(uint32_t cache_size, uint32_t size = 4096)
	{
		size_t sz = sizeof(struct ovx_mempool) + OVX_MAX_LCORE * sizeof(struct ovx_mempool_cache);
		mp = static_cast<struct ovx_mempool *>(aligned_alloc(64, sz));
		memset(mp, 0, sz);
		mp->size = size;
		mp->cache_size = cache_size;
		mp->ops_index = rec_index;
		mp->flags = OVX_POOL_STORE_CREATED;
		mp->local_cache = reinterpret_cast<struct ovx_mempool_cache *>(mp + 1);
		for (unsigned i = 0; cache_size && i < OVX_MAX_LCORE; i++) {
			mp->local_cache[i].size = cache_size;
			mp->local_cache[i].flushthresh = cache_size * 3 / 2;
		}
		g_store = Store{};
		for (uintptr_t i = 0; i < size; i++)
			g_store.objs.push_back(obj(i));
	}
	~FakePool() { free(mp); }
	struct ovx_mempool_cache *cache() { return &mp->local_cache[0]; }
};

TEST(MempoolTable, HandlersRegisteredInFixedOrder)
{
	const char *expect[] = {"ring_mp_mc", "ring_sp_sc", "ring_mp_sc", "ring_sp_mc", "stack"};
	ASSERT_GE(ovx_mempool_ops_table.num_ops, 5u);
	for (unsigned i = 0; i < 5; i++)
		EXPECT_STREQ(ovx_mempool_ops_table.ops[i].name, expect[i]) << "index " << i;
	EXPECT_GE(rec_index, 5);
}

TEST(MempoolTable, RegistrationErrorsAndLimit)
{
	struct ovx_mempool_ops ops = rec_ops;
	ops.dequeue = nullptr;
	EXPECT_EQ(ovx_mempool_register_ops(&ops), -EINVAL);
	ops = rec_ops;
	ops.get_count = nullptr;
	EXPECT_EQ(ovx_mempool_register_ops(&ops), -EINVAL);

	ops = rec_ops;
	std::string n31(31, 'x');
	memcpy(ops.name, n31.c_str(), 32);
	ovx_errno = 0;
	EXPECT_EQ(ovx_mempool_register_ops(&ops), -EEXIST);
	EXPECT_EQ(ovx_errno, 17);

	std::string n30(30, 'y');
	memset(ops.name, 0, sizeof(ops.name));
	memcpy(ops.name, n30.c_str(), 30);
	unsigned before = ovx_mempool_ops_table.num_ops;
	EXPECT_EQ(ovx_mempool_register_ops(&ops), (int)before);
	while (ovx_mempool_ops_table.num_ops < OVX_MEMPOOL_MAX_OPS_IDX)
		ASSERT_GE(ovx_mempool_register_ops(&rec_ops), 0);
	EXPECT_EQ(ovx_mempool_register_ops(&rec_ops), -ENOSPC);
	EXPECT_EQ(ovx_mempool_ops_table.num_ops, (unsigned)OVX_MEMPOOL_MAX_OPS_IDX);
}

TEST(MempoolTable, SetOpsByExactName)
{
	FakePool p(0);
	p.mp->flags = 0;
	int cfg;
	EXPECT_EQ(ovx_mempool_set_ops_byname(p.mp, "ring_mp", nullptr), -EINVAL);
	EXPECT_EQ(ovx_mempool_set_ops_byname(p.mp, "no_such_handler", nullptr), -EINVAL);
	EXPECT_EQ(ovx_mempool_set_ops_byname(p.mp, "stack", &cfg), 0);
	EXPECT_EQ(p.mp->ops_index, 4);
	EXPECT_EQ(p.mp->pool_config, &cfg);
	p.mp->flags |= OVX_POOL_STORE_CREATED;
	EXPECT_EQ(ovx_mempool_set_ops_byname(p.mp, "ring_sp_sc", nullptr), -EEXIST);
	EXPECT_EQ(p.mp->ops_index, 4);
}

TEST(MempoolTableDeathTest, OutOfRangeIndexPanics)
{
	EXPECT_DEATH(ovx_mempool_get_ops(16),
		     "PANIC in ovx_mempool_get_ops\\(\\):\n.*line [0-9]+\tassert "
		     "\"\\(ops_index >= 0\\) && \\(ops_index < OVX_MEMPOOL_MAX_OPS_IDX\\)\" failed");
	EXPECT_DEATH(ovx_mempool_get_ops(-1), "assert");
}

TEST(MempoolCache, DefaultCacheBypassForThreadsWithoutLcore)
{
	FakePool p(32);
	EXPECT_EQ(ovx_mempool_default_cache(p.mp, 0), &p.mp->local_cache[0]);
	EXPECT_EQ(ovx_mempool_default_cache(p.mp, 15), &p.mp->local_cache[15]);
	EXPECT_EQ(ovx_mempool_default_cache(p.mp, 16), nullptr);
	EXPECT_EQ(ovx_mempool_default_cache(p.mp, (unsigned)-1), nullptr);
	FakePool none(0);
	EXPECT_EQ(ovx_mempool_default_cache(none.mp, 0), nullptr);
	EXPECT_EQ(ovx_mempool_get_priv(none.mp), (void *)((char *)none.mp + 192));
	EXPECT_EQ(ovx_mempool_get_priv(p.mp), (void *)((char *)p.mp + 197824));
}

// One step on the cache of size 256 (flush threshold 384), from a given
// fill, and what it asks of the store.
TEST(MempoolCache, RefillAndFlushThresholds)
{
	enum Op { Get, Put };
	struct Case {
		const char *what;
		Op op;
		unsigned len_before;
		unsigned n;
		unsigned len_after;
		std::vector<unsigned> enq, deq; // store calls
	} cases[] = {
		{"get served from the cache", Get, 100, 100, 0, {}, {}},
		{"get refills n + (size - len)", Get, 10, 100, 256, {}, {346}},
		{"get of 255 still uses the cache", Get, 0, 255, 256, {}, {511}},
		{"get of the cache size bypasses", Get, 300, 256, 300, {}, {256}},
		{"put below the threshold stays", Put, 283, 100, 383, {}, {}},
		{"put reaching the threshold flushes to size", Put, 284, 100, 256, {128}, {}},
		{"put far above flushes everything above size", Put, 383, 512, 256, {639}, {}},
		{"put above 512 bypasses", Put, 10, 513, 10, {513}, {}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		FakePool p(256);
		auto *cache = p.cache();
		for (unsigned i = 0; i < c.len_before; i++)
			cache->objs[i] = obj(100000 + i);
		cache->len = c.len_before;
		std::vector<void *> table(c.n);
		for (unsigned i = 0; i < c.n; i++)
			table[i] = obj(200000 + i);
		if (c.op == Get)
			ASSERT_EQ(ovx_mempool_generic_get(p.mp, table.data(), c.n, cache), 0);
		else
			ovx_mempool_generic_put(p.mp, table.data(), c.n, cache);
		EXPECT_EQ(cache->len, c.len_after);
		EXPECT_EQ(g_store.enq_calls, c.enq);
		EXPECT_EQ(g_store.deq_calls, c.deq);
		ovx_mempool_audit(p.mp); // never above the threshold
	}
}

// The single-object calls on the calling lcore's cache do what a get or
// put of one does, at every edge: empty and refilling, the threshold, a
// cache of one (which the handler serves), no cache, and threads whose
// lcore id has no cache.
TEST(MempoolCache, SingleObjectCallsMatchRunsOfOne)
{
	struct Case {
		const char *what;
		uint32_t cache_size;
		unsigned len_before;
		unsigned lcore = 2;
	} cases[] = {
		{"empty cache refills", 4, 0},
		{"one cached", 4, 1},
		{"below the threshold", 4, 4},
		{"put reaches the threshold", 4, 5},
		{"cache of one", 1, 0},
		{"cache of one holding one", 1, 1},
		{"no cache", 0, 0},
		{"lcore id at the limit", 4, 1, OVX_MAX_LCORE},
		{"thread without an lcore", 4, 1, ~0u},
	};
	const unsigned saved = OVX_PER_LCORE(_lcore_id);
	for (const auto &c : cases) {
		OVX_PER_LCORE(_lcore_id) = c.lcore;
		for (bool get : {true, false}) {
			SCOPED_TRACE(testing::Message() << c.what << (get ? " get" : " put"));
			struct State {
				int ret;
				void *out;
				uint32_t len;
				std::vector<unsigned> enq, deq;
				std::vector<void *> store, cached;
			} st[2];
			for (int single = 0; single < 2; single++) {
				FakePool p(c.cache_size, 16);
				// Lcore 2's cache is filled either way: a thread
				// without a cache of its own must leave it alone.
				struct ovx_mempool_cache *own = ovx_mempool_default_cache(p.mp, 2);
				for (unsigned i = 0; own && i < c.len_before; i++)
					own->objs[i] = obj(100 + i);
				if (own)
					own->len = c.len_before;
				struct ovx_mempool_cache *cache = ovx_mempool_default_cache(p.mp, c.lcore);
				void *o = obj(500);
				int ret = 0;
				if (get)
					ret = single ? ovx_mempool_get(p.mp, &o)
						     : ovx_mempool_generic_get(p.mp, &o, 1, cache);
				else if (single)
					ovx_mempool_put(p.mp, o);
				else
					ovx_mempool_generic_put(p.mp, &o, 1, cache);
				uint32_t len = own ? own->len : 0;
				st[single] = {ret, o, len, g_store.enq_calls, g_store.deq_calls, g_store.objs,
					      own ? std::vector<void *>(own->objs, own->objs + len)
						  : std::vector<void *>{}};
			}
			EXPECT_EQ(st[1].ret, st[0].ret);
			EXPECT_EQ(st[1].out, st[0].out);
			EXPECT_EQ(st[1].len, st[0].len);
			EXPECT_EQ(st[1].enq, st[0].enq);
			EXPECT_EQ(st[1].deq, st[0].deq);
			EXPECT_EQ(st[1].store, st[0].store);
			EXPECT_EQ(st[1].cached, st[0].cached);
		}
	}
	OVX_PER_LCORE(_lcore_id) = saved;
}

TEST(MempoolCache, LifoOrderAndFlushKeepsOldest)
{
	FakePool p(4); // flush threshold 6
	auto *cache = p.cache();
	void *in[5] = {obj(1), obj(2), obj(3), obj(4), obj(5)}, *out[3];
	ovx_mempool_generic_put(p.mp, in, 3, cache);
	ASSERT_EQ(ovx_mempool_generic_get(p.mp, out, 2, cache), 0);
	EXPECT_EQ(out[0], obj(3));
	EXPECT_EQ(out[1], obj(2));
	ASSERT_EQ(ovx_mempool_generic_get(p.mp, out, 1, cache), 0);
	EXPECT_EQ(out[0], obj(1));

	// 5 + 1 reaches the threshold: positions 4 and 5 (the newest) go to
	// the store, the first four stay cached.
	ovx_mempool_generic_put(p.mp, in, 5, cache);
	size_t store_before = g_store.objs.size();
	ovx_mempool_generic_put(p.mp, &in[0], 1, cache);
	EXPECT_EQ(cache->len, 4u);
	ASSERT_EQ(g_store.objs.size(), store_before + 2);
	EXPECT_EQ(g_store.objs[store_before], obj(5));
	EXPECT_EQ(g_store.objs[store_before + 1], obj(1));
	for (unsigned i = 0; i < 4; i++)
		EXPECT_EQ(cache->objs[i], in[i]);
}

TEST(MempoolCache, StoreShortageTakesNothing)
{
	FakePool p(256, 0);
	auto *cache = p.cache();
	// The refill (n + size) cannot be met but n can: taken straight.
	for (unsigned i = 0; i < 150; i++)
		g_store.objs.push_back(obj(i));
	void *out[200];
	ASSERT_EQ(ovx_mempool_generic_get(p.mp, out, 100, cache), 0);
	EXPECT_EQ(g_store.deq_calls, (std::vector<unsigned>{356, 100}));
	EXPECT_EQ(cache->len, 0u);
	EXPECT_EQ(out[0], obj(149));
	// Not even n: the handler's error, nothing taken anywhere.
	g_store.deq_calls.clear();
	EXPECT_EQ(ovx_mempool_generic_get(p.mp, out, 100, cache), -ENOENT);
	EXPECT_EQ(g_store.objs.size(), 50u);
	EXPECT_EQ(cache->len, 0u);
	EXPECT_EQ(ovx_mempool_generic_get(p.mp, out, 60, nullptr), -ENOENT);
}

TEST(MempoolCache, CountsIncludeCachesCappedAtSize)
{
	FakePool p(32, 100);
	p.mp->local_cache[3].len = 7;
	p.mp->local_cache[15].len = 5;
	g_store.objs.resize(80);
	EXPECT_EQ(ovx_mempool_avail_count(p.mp), 92u);
	EXPECT_EQ(ovx_mempool_in_use_count(p.mp), 8u);
	g_store.objs.resize(99);
	EXPECT_EQ(ovx_mempool_avail_count(p.mp), 100u);
	EXPECT_EQ(ovx_mempool_in_use_count(p.mp), 0u);
}

// Counting runs on control threads while lcores use their caches: the
// cache lengths it adds up are read while their owners write them. The
// owner's gets and puts here stay inside the cache (no refill, no flush),
// so only the lengths are shared; the thread sanitizer lane checks them.
TEST(MempoolCache, CountingWhileAnLcoreUsesItsCache)
{
	FakePool p(32, 100);
	struct ovx_mempool_cache *c = &p.mp->local_cache[3];
	void *seed[16];
	ASSERT_EQ(ovx_mempool_generic_get(p.mp, seed, 16, nullptr), 0);
	ovx_mempool_generic_put(p.mp, seed, 16, c);
	const unsigned before = ovx_mempool_avail_count(p.mp);
	std::atomic<bool> stop{false};
	std::thread owner([&] {
		void *t[4];
		while (!stop.load(std::memory_order_relaxed)) {
			if (ovx_mempool_generic_get(p.mp, t, 4, c) == 0)
				ovx_mempool_generic_put(p.mp, t, 4, c);
		}
	});
	unsigned lo = ~0u, hi = 0;
	for (int i = 0; i < 20000; i++) {
		const unsigned n = ovx_mempool_avail_count(p.mp);
		lo = std::min(lo, n);
		hi = std::max(hi, n);
	}
	stop = true;
	owner.join();
	/* Each count lies between the owner's two states; which of them a
	 * sample catches depends on scheduling, so neither must be seen. */
	EXPECT_LE(hi, before);
	EXPECT_GE(lo, before - 4);
	EXPECT_EQ(g_store.enq_calls.size(), 0u);
}

TEST(MempoolCacheDeathTest, AuditPanicsOnOverfullCache)
{
	FakePool p(32);
	p.mp->local_cache[3].len = 49;
	EXPECT_DEATH(ovx_mempool_audit(p.mp),
		     "MEMPOOL: badness on cache\\[3\\]\n.*PANIC in mempool_audit_cache\\(\\):\n"
		     ".*MEMPOOL: invalid cache len");
}

TEST(MempoolSizes, ObjectSizeAndSpreading)
{
	struct Case {
		uint32_t elt, flags;
		ovx_mempool_objsz want;
	} cases[] = {
		// 32 lines share a factor with 4 channels x 1 rank: 33 lines.
		{1984, 0, {1984, 64, 64, 2112}},
		{2000, 0, {2000, 64, 48, 2112}},
		{10, OVX_POOL_NO_CACHE_ALIGN | OVX_POOL_NO_SPREAD, {16, 24, 0, 40}},
		{10, OVX_POOL_NO_CACHE_ALIGN, {16, 24, 24, 64}},
		{64, OVX_POOL_NO_SPREAD, {64, 64, 0, 128}},
		{64, 0, {64, 64, 64, 192}}, // 2 lines -> 3
		{0, 0, {0, 64, 0, 64}},
		{0xFFFFFFF9u, 0, {0, 0, 0, 0}}, // does not fit: 0, not a wrapped size
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.elt << "/" << c.flags);
		ovx_mempool_objsz sz;
		EXPECT_EQ(ovx_mempool_calc_obj_size(c.elt, c.flags, &sz), c.want.total_size);
		EXPECT_EQ(sz.elt_size, c.want.elt_size);
		EXPECT_EQ(sz.header_size, c.want.header_size);
		EXPECT_EQ(sz.trailer_size, c.want.trailer_size);
		EXPECT_EQ(sz.total_size, c.want.total_size);
		EXPECT_EQ(ovx_mempool_calc_obj_size(c.elt, c.flags, nullptr), c.want.total_size);
	}
}

TEST(MempoolSizes, MemorySize)
{
	struct Case {
		uint32_t n;
		size_t total;
		uint32_t shift, flags;
		size_t want;
	} cases[] = {
		{1000, 2112, 0, 0, 2112000},
		{1000, 2112, 21, 0, 4194304}, // 992 per 2 MB page
		{1000, 2112, 0, 0xC0, 2112 * 1001},
		{992, 2112, 21, 0xC0, 4194304}, // the extra object needs a second page
		{992, 2112, 21, 0x40, 2097152},
		{3, 5000, 12, 0, 3 * 8192}, // larger than a page: whole pages each
		{10, 0, 12, 0, 0},
	};
	for (const auto &c : cases)
		EXPECT_EQ(ovx_mempool_xmem_size(c.n, c.total, c.shift, c.flags), c.want)
			<< c.n << " x " << c.total << " shift " << c.shift;
}

TEST(MempoolSizes, MemoryUsageOverPageTables)
{
	const ovx_iova_t scattered[] = {0x10000, 0x50000, 0x90000};
	const ovx_iova_t contiguous[] = {0x10000, 0x11000, 0x12000};
	struct Case {
		const ovx_iova_t *iova;
		uint32_t n;
		size_t total;
		ssize_t want;
	} cases[] = {
		{nullptr, 10, 1000, 3 * 4096},
		{scattered, 10, 1000, 3 * 4096}, // 4 per page
		{scattered, 13, 1000, -12},      // only 12 fit
		{contiguous, 12, 1000, 3 * 4096},
		{scattered, 2, 5000, 0}, // a 5000-byte object needs two joined pages
		{contiguous, 2, 5000, 3 * 4096},
	};
	for (const auto &c : cases)
		EXPECT_EQ(ovx_mempool_xmem_usage(nullptr, c.n, c.total, c.iova, 3, 12, 0), c.want)
			<< c.n << " x " << c.total;
}

} // namespace
