// Pools over the runtime: creation and population, the ring and stack
// handlers, lookup, release, dumps, and many threads at once.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sched.h>
#include <stdlib.h>

#include <atomic>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include <ovx_eal.h>
#include <ovx_errno.h>
#include <ovx_launch.h>
#include <ovx_lcore.h>
#include <ovx_malloc.h>
#include <ovx_mempool.h>
#include <ovx_memzone.h>
#include <ovx_ring.h>
#include <ovx_test_env.h>

namespace {

unsigned zone_count()
{
	unsigned n = 0;
	ovx_memzone_walk([](const struct ovx_memzone *, void *arg) { ++*(unsigned *)arg; }, &n);
	return n;
}

std::string capture(void (*fn)(FILE *, void *), void *arg)
{
	char *buf = nullptr;
	size_t len = 0;
	FILE *f = open_memstream(&buf, &len);
	fn(f, arg);
	fclose(f);
	std::string s(buf, len);
	free(buf);
	return s;
}

class Mempool : public testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		args.no_huge().mem_mb(128);
		ASSERT_GE(args.init(), 0) << ovx_strerror(ovx_errno);
	}
};

struct InitLog {
	unsigned mp_init_calls = 0;
	std::vector<unsigned> indexes;
	std::set<void *> objs;
};

TEST_F(Mempool, CreateOnDefaultRingHandler)
{
	unsigned zones = zone_count();
	InitLog log;
	struct ovx_mempool *mp = ovx_mempool_create(
		"mp_a", 1024, 100, 32, 10,
		[](struct ovx_mempool *, void *arg) { static_cast<InitLog *>(arg)->mp_init_calls++; },
		&log,
		[](struct ovx_mempool *, void *arg, void *obj, unsigned idx) {
			auto *l = static_cast<InitLog *>(arg);
			l->indexes.push_back(idx);
			l->objs.insert(obj);
		},
		&log, -1, 0);
	ASSERT_NE(mp, nullptr) << ovx_errno;
	EXPECT_EQ(log.mp_init_calls, 1u);
	ASSERT_EQ(log.indexes.size(), 1024u);
	for (unsigned i = 0; i < 1024; i++)
		ASSERT_EQ(log.indexes[i], i);
	EXPECT_EQ(log.objs.size(), 1024u);

	EXPECT_EQ(mp->ops_index, 0); // "ring_mp_mc"
	EXPECT_TRUE(mp->flags & OVX_POOL_STORE_CREATED);
	EXPECT_EQ(mp->elt_size, 104u);
	EXPECT_EQ(mp->private_data_size, 64u);
	EXPECT_EQ(mp->populated_size, 1024u);
	EXPECT_EQ(ovx_mempool_avail_count(mp), 1024u);
	EXPECT_EQ(ovx_mempool_get_priv(mp), (void *)((char *)mp + 197824));
	EXPECT_EQ(mp->memzone, ovx_memzone_lookup("MP_mp_a"));
	EXPECT_NE(ovx_memzone_lookup("MP_mp_a_0"), nullptr);

	// The store: ring "MP_mp_a" of 2,048 slots holds all 1,024 objects.
	struct ovx_ring *r = ovx_ring_lookup("MP_mp_a");
	ASSERT_EQ(r, mp->pool_data);
	EXPECT_EQ(r->size, 2048u);
	EXPECT_EQ(r->capacity, 2047u);
	EXPECT_EQ(ovx_ring_count(r), 1024u);

	for (void *o : log.objs) {
		ASSERT_EQ(ovx_mempool_from_obj(o), mp);
		ASSERT_TRUE(OVX_IS_ALIGNED(o, 64));
		ASSERT_EQ(ovx_mempool_virt2iova(o), OVX_BAD_IOVA); // --no-huge: unknown
	}

	// The master thread is lcore 0: a get refills its cache.
	ASSERT_EQ(ovx_lcore_id(), 0u);
	void *o;
	ASSERT_EQ(ovx_mempool_get(mp, &o), 0);
	EXPECT_TRUE(log.objs.count(o));
	EXPECT_EQ(mp->local_cache[0].len, 32u);
	EXPECT_EQ(ovx_ring_count(r), 1024u - 33);
	EXPECT_EQ(ovx_mempool_avail_count(mp), 1023u);
	EXPECT_EQ(ovx_mempool_in_use_count(mp), 1u);
	ovx_mempool_put(mp, o);
	EXPECT_EQ(ovx_mempool_avail_count(mp), 1024u);

	EXPECT_EQ(ovx_mempool_lookup("mp_a"), mp);
	EXPECT_EQ(ovx_mempool_set_ops_byname(mp, "stack", nullptr), -EEXIST);
	ovx_mempool_free(mp);
	ovx_errno = 0;
	EXPECT_EQ(ovx_mempool_lookup("mp_a"), nullptr);
	EXPECT_EQ(ovx_errno, 2);
	EXPECT_EQ(ovx_ring_lookup("MP_mp_a"), nullptr);
	EXPECT_EQ(zone_count(), zones);
}

TEST_F(Mempool, RingHandlerFromFlags)
{
	struct Case {
		unsigned flags;
		const char *handler;
		uint32_t prod_single, cons_single;
	} cases[] = {
		{0, "ring_mp_mc", 0, 0},
		{OVX_POOL_SP_PUT, "ring_sp_mc", 1, 0},
		{OVX_POOL_SC_GET, "ring_mp_sc", 0, 1},
		{OVX_POOL_SP_PUT | OVX_POOL_SC_GET, "ring_sp_sc", 1, 1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.handler);
		struct ovx_mempool *mp =
			ovx_mempool_create("mp_flags", 1023, 8, 0, 0, nullptr, nullptr, nullptr, nullptr,
					   -1, c.flags);
		ASSERT_NE(mp, nullptr);
		EXPECT_STREQ(ovx_mempool_get_ops(mp->ops_index)->name, c.handler);
		auto *r = static_cast<struct ovx_ring *>(mp->pool_data);
		EXPECT_EQ(r->size, 1024u); // 1,023 objects fit a ring of 1,024
		EXPECT_EQ(r->prod.single, c.prod_single);
		EXPECT_EQ(r->cons.single, c.cons_single);
		void *objs[1023];
		ASSERT_EQ(ovx_mempool_get_bulk(mp, objs, 1023), 0);
		EXPECT_EQ(ovx_mempool_get_bulk(mp, objs, 1), -ENOBUFS); // empty ring
		ovx_mempool_put_bulk(mp, objs, 1023);
		EXPECT_EQ(ovx_mempool_avail_count(mp), 1023u);
		// A request for no objects is a handler error too.
		EXPECT_EQ(ovx_mempool_ops_enqueue_bulk(mp, objs, 0), -ENOBUFS);
		EXPECT_EQ(ovx_mempool_ops_dequeue_bulk(mp, objs, 0), -ENOBUFS);
		ovx_mempool_free(mp);
	}
}

TEST_F(Mempool, CreateErrors)
{
	struct Case {
		std::string name;
		unsigned n, cache;
		bool empty; // create_empty instead of create
		int err;    // 0: created
	} cases[] = {
		{"mp_c513", 2000, 513, false, 22},
		{"mp_c512_short", 767, 512, false, 22},
		{"mp_c512", 768, 512, false, 0},
		{"mp_none", 0, 0, false, 22},
		{std::string(28, 'e'), 8, 0, true, 0},
		{std::string(29, 'f'), 8, 0, true, 36},
	};
	unsigned zones = zone_count();
	struct ovx_malloc_socket_stats before, after;
	ASSERT_EQ(ovx_malloc_get_socket_stats(0, &before), 0);
	std::vector<struct ovx_mempool *> made;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ovx_errno = 0;
		struct ovx_mempool *mp =
			c.empty ? ovx_mempool_create_empty(c.name.c_str(), c.n, 64, c.cache, 0, -1, 0)
				: ovx_mempool_create(c.name.c_str(), c.n, 64, c.cache, 0, nullptr,
						     nullptr, nullptr, nullptr, -1, 0);
		if (c.err == 0) {
			ASSERT_NE(mp, nullptr) << ovx_errno;
			EXPECT_EQ(ovx_mempool_lookup(c.name.c_str()), mp);
			made.push_back(mp);
		} else {
			EXPECT_EQ(mp, nullptr);
			EXPECT_EQ(ovx_errno, c.err);
		}
	}
	for (auto *mp : made)
		ovx_mempool_free(mp);
	// Failures leave nothing behind: no zone, no list entry on the heap.
	EXPECT_EQ(zone_count(), zones);
	ASSERT_EQ(ovx_malloc_get_socket_stats(0, &after), 0);
	EXPECT_EQ(after.alloc_count, before.alloc_count);
	EXPECT_EQ(after.heap_allocsz_bytes, before.heap_allocsz_bytes);
}

TEST_F(Mempool, ChunkZoneNameLimitOnOtherHandlers)
{
	for (int len : {26, 27}) {
		std::string name(len, 's');
		struct ovx_mempool *mp = ovx_mempool_create_empty(name.c_str(), 8, 64, 0, 0, -1, 0);
		ASSERT_NE(mp, nullptr);
		ASSERT_EQ(ovx_mempool_set_ops_byname(mp, "stack", nullptr), 0);
		// "MP_%s_%d" must stay below 32 characters.
		EXPECT_EQ(ovx_mempool_populate_default(mp), len == 26 ? 8 : -ENAMETOOLONG);
		ovx_mempool_free(mp);
	}
}

TEST_F(Mempool, StackHandler)
{
	struct ovx_mempool *mp = ovx_mempool_create_empty("mp_stack", 4, 64, 0, 0, -1, 0);
	ASSERT_NE(mp, nullptr);
	ASSERT_EQ(ovx_mempool_set_ops_byname(mp, "stack", nullptr), 0);
	EXPECT_EQ(mp->ops_index, 4);
	ASSERT_EQ(ovx_mempool_populate_default(mp), 4);
	EXPECT_EQ(ovx_mempool_ops_get_count(mp), 4u);

	void *all[4], *out[3];
	ASSERT_EQ(ovx_mempool_ops_dequeue_bulk(mp, all, 4), 0);
	for (void *o : all) // pushed one after another
		ASSERT_EQ(ovx_mempool_ops_enqueue_bulk(mp, &o, 1), 0);
	ASSERT_EQ(ovx_mempool_ops_dequeue_bulk(mp, out, 3), 0);
	EXPECT_EQ(out[0], all[3]);
	EXPECT_EQ(out[1], all[2]);
	EXPECT_EQ(out[2], all[1]);
	EXPECT_EQ(ovx_mempool_ops_get_count(mp), 1u);

	EXPECT_EQ(ovx_mempool_ops_dequeue_bulk(mp, out, 2), -ENOENT);
	EXPECT_EQ(ovx_mempool_ops_get_count(mp), 1u);
	ASSERT_EQ(ovx_mempool_ops_enqueue_bulk(mp, out, 3), 0);
	EXPECT_EQ(ovx_mempool_ops_enqueue_bulk(mp, out, 1), -ENOBUFS); // full
	EXPECT_EQ(ovx_mempool_ops_get_count(mp), 4u);
	ovx_mempool_free(mp);
}

// Pool names are compared whole: two names that share their first 26
// characters are two pools.
TEST_F(Mempool, LookupIsExact)
{
	std::string a = std::string(26, 'l') + "_a", b = std::string(26, 'l') + "_b";
	struct ovx_mempool *pa = ovx_mempool_create_empty(a.c_str(), 8, 8, 0, 0, -1, 0);
	struct ovx_mempool *pb = ovx_mempool_create_empty(b.c_str(), 8, 8, 0, 0, -1, 0);
	ASSERT_NE(pa, nullptr);
	ASSERT_NE(pb, nullptr);
	EXPECT_EQ(ovx_mempool_lookup(a.c_str()), pa);
	EXPECT_EQ(ovx_mempool_lookup(b.c_str()), pb);
	EXPECT_EQ(ovx_mempool_lookup(std::string(26, 'l').c_str()), nullptr);
	EXPECT_EQ(ovx_mempool_lookup((a + "x").c_str()), nullptr);
	ovx_errno = 0;
	EXPECT_EQ(ovx_mempool_lookup(nullptr), nullptr) << "a null name names no pool";
	EXPECT_EQ(ovx_errno, ENOENT);

	std::vector<struct ovx_mempool *> seen;
	ovx_mempool_walk([](struct ovx_mempool *mp, void *arg) {
		static_cast<std::vector<struct ovx_mempool *> *>(arg)->push_back(mp);
	}, &seen);
	EXPECT_EQ(seen, (std::vector<struct ovx_mempool *>{pa, pb}));
	ovx_mempool_free(pa);
	ovx_mempool_free(pb);
}

TEST_F(Mempool, PopulateVariants)
{
	// Anonymous memory.
	struct ovx_mempool *anon = ovx_mempool_create_empty("mp_anon", 100, 200, 0, 0, -1, 0);
	ASSERT_NE(anon, nullptr);
	ASSERT_EQ(ovx_mempool_populate_anon(anon), 100);
	EXPECT_EQ(ovx_mempool_populate_anon(anon), 0); // has chunks already
	EXPECT_EQ(ovx_mempool_populate_default(anon), -EEXIST);
	EXPECT_EQ(ovx_mempool_avail_count(anon), 100u);
	ovx_mempool_free(anon);

	// Objects larger than a page without hugepages (jumbo buffers).
	struct ovx_mempool *big = ovx_mempool_create("mp_big", 64, 9000, 0, 0, nullptr, nullptr,
						     nullptr, nullptr, -1, 0);
	ASSERT_NE(big, nullptr) << ovx_errno;
	void *objs[64];
	ASSERT_EQ(ovx_mempool_get_bulk(big, objs, 64), 0);
	for (void *o : objs)
		memset(o, 0xa5, 9000);
	ovx_mempool_put_bulk(big, objs, 64);
	ovx_mempool_free(big);

	// Caller memory over a page table: runs of consecutive IO addresses
	// make one chunk each, and every object carries its own IO address.
	alignas(4096) static char area[4 * 4096];
	const ovx_iova_t iova[4] = {0x100000, 0x101000, 0x300000, 0x301000};
	struct ovx_mempool *mp =
		ovx_mempool_xmem_create("mp_xmem", 14, 1000, 0, 0, nullptr, nullptr, nullptr, nullptr,
					-1, 0, area, iova, 4, 12);
	ASSERT_NE(mp, nullptr) << ovx_errno;
	EXPECT_EQ(mp->nb_mem_chunks, 2u);
	unsigned checked = ovx_mempool_obj_iter(
		mp,
		[](struct ovx_mempool *, void *arg, void *o, unsigned) {
			auto *tab = static_cast<const ovx_iova_t *>(arg);
			size_t off = (size_t)((char *)o - area);
			ovx_iova_t want = off < 8192 ? tab[0] + off : tab[2] + off - 8192;
			EXPECT_EQ(ovx_mempool_virt2iova(o), want);
		},
		(void *)iova);
	EXPECT_EQ(checked, 14u);
	EXPECT_EQ(ovx_mempool_mem_iter(
			  mp, [](struct ovx_mempool *, void *, struct ovx_mempool_memhdr *, unsigned) {},
			  nullptr),
		  2u);
	ovx_mempool_free(mp);
	// One object more than the pages hold: nothing is created.
	ovx_errno = 0;
	EXPECT_EQ(ovx_mempool_xmem_create("mp_xmem", 15, 1000, 0, 0, nullptr, nullptr, nullptr,
					  nullptr, -1, 0, area, iova, 4, 12),
		  nullptr);
	EXPECT_EQ(ovx_errno, 22);
	EXPECT_EQ(ovx_mempool_lookup("mp_xmem"), nullptr);
}

TEST_F(Mempool, DumpAndUserCache)
{
	struct ovx_mempool *mp = ovx_mempool_create("mp_dump", 64, 64, 8, 0, nullptr, nullptr,
						    nullptr, nullptr, -1, 0);
	ASSERT_NE(mp, nullptr);
	void *o;
	ASSERT_EQ(ovx_mempool_get(mp, &o), 0); // cache 0 now holds 8
	std::string text = capture([](FILE *f, void *p) { ovx_mempool_dump(f, (struct ovx_mempool *)p); }, mp);
	char head[64];
	snprintf(head, sizeof(head), "mempool <mp_dump>@%p\n", (void *)mp);
	for (const char *line : std::initializer_list<const char *>{head, "  size=64\n", "  populated_size=64\n", "  header_size=64\n",
				 "  elt_size=64\n", "  trailer_size=64\n", "  total_obj_size=192\n",
				 "  internal cache infos:\n", "    cache_size=8\n",
				 "    cache_count[0]=8\n", "    cache_count[15]=0\n",
				 "    total_cache_count=8\n", "  common_pool_count=55\n",
				 "  no statistics available\n"})
		EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
	EXPECT_NE(text.find("  avg bytes/object="), std::string::npos);
	EXPECT_NE(capture([](FILE *f, void *) { ovx_mempool_list_dump(f); }, nullptr).find(head),
		  std::string::npos);

	ovx_errno = 0;
	EXPECT_EQ(ovx_mempool_cache_create(0, -1), nullptr);
	EXPECT_EQ(ovx_errno, 22);
	EXPECT_EQ(ovx_mempool_cache_create(513, -1), nullptr);
	struct ovx_mempool_cache *uc = ovx_mempool_cache_create(16, -1);
	ASSERT_NE(uc, nullptr);
	EXPECT_EQ(uc->flushthresh, 24u);
	void *objs[10];
	ASSERT_EQ(ovx_mempool_generic_get(mp, objs, 10, uc), 0);
	EXPECT_EQ(uc->len, 16u);
	ovx_mempool_generic_put(mp, objs, 10, uc);
	ovx_mempool_generic_put(mp, &o, 1, uc);
	ovx_mempool_cache_free(uc);
	ovx_mempool_free(mp);
}

TEST_F(Mempool, CreateFreeCyclesLeaveNothingBehind)
{
	// Warm up once so that lazily created runtime records are not counted.
	ovx_mempool_free(ovx_mempool_create("mp_cycle", 64, 64, 8, 16, nullptr, nullptr, nullptr,
					    nullptr, -1, 0));
	unsigned zones = zone_count();
	struct ovx_malloc_socket_stats before, after;
	ASSERT_EQ(ovx_malloc_get_socket_stats(0, &before), 0);
	for (int i = 0; i < 3000; i++) {
		const char *handler = (i % 3 == 2) ? "stack" : nullptr;
		struct ovx_mempool *mp;
		if (handler == nullptr) {
			mp = ovx_mempool_create("mp_cycle", 64, 64, i % 2 ? 8 : 0, 16, nullptr,
						nullptr, nullptr, nullptr, -1, 0);
		} else {
			mp = ovx_mempool_create_empty("mp_cycle", 64, 64, 8, 16, -1, 0);
			ASSERT_NE(mp, nullptr);
			ASSERT_EQ(ovx_mempool_set_ops_byname(mp, handler, nullptr), 0);
			ASSERT_EQ(ovx_mempool_populate_default(mp), 64);
		}
		ASSERT_NE(mp, nullptr) << "cycle " << i << ": " << ovx_errno;
		void *o;
		ASSERT_EQ(ovx_mempool_get(mp, &o), 0);
		ovx_mempool_put(mp, o);
		ovx_mempool_free(mp);
	}
	ASSERT_EQ(ovx_malloc_get_socket_stats(0, &after), 0);
	EXPECT_EQ(zone_count(), zones);
	EXPECT_EQ(after.alloc_count, before.alloc_count);
	EXPECT_EQ(after.heap_allocsz_bytes, before.heap_allocsz_bytes);
}

// 14 threads get and put at once: 12 lcores through their caches and two
// threads without an lcore straight from the store. Every object comes back.
struct StressArg {
	struct ovx_mempool *mp;
	std::atomic<unsigned> failures{0};
	std::atomic<unsigned> ready{0};
	std::atomic<bool> go{false};
};

int stress_worker(void *p)
{
	auto *a = static_cast<StressArg *>(p);
	a->ready.fetch_add(1);
	while (!a->go.load())
		std::this_thread::yield();
	void *objs[64];
	unsigned seed = ovx_lcore_id() * 7919u + 1;
	/* Fourteen threads spin on one lock or ring, more than the CPUs a CI
	 * machine has: emulated, every lost time slice stalls the rest, so the
	 * rounds are fewer there. */
	const int rounds = ovx_test::under_emulation() ? 500 : 5000;
	for (int round = 0; round < rounds; round++) {
		seed = seed * 1103515245u + 12345u;
		unsigned n = 1 + (seed >> 16) % 64;
		if (ovx_mempool_get_bulk(a->mp, objs, n) != 0)
			continue; // all taken by others at this moment
		for (unsigned i = 0; i < n; i++) {
			// Nobody else holds this object: write our mark and read it back.
			auto *word = static_cast<volatile uintptr_t *>(objs[i]);
			*word = (uintptr_t)&seed;
			if (*word != (uintptr_t)&seed || ovx_mempool_from_obj(objs[i]) != a->mp)
				a->failures.fetch_add(1);
		}
		ovx_mempool_put_bulk(a->mp, objs, n);
	}
	return 0;
}

TEST(MempoolStress, FourteenThreadsEveryObjectBack)
{
	// Spread the lcores over the CPUs we may use: spinning threads that
	// share one CPU only wait out each other's time slices.
	cpu_set_t allowed;
	ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
	std::vector<int> cpus;
	for (int c = 0; c < CPU_SETSIZE; c++)
		if (CPU_ISSET(c, &allowed))
			cpus.push_back(c);
	std::string map;
	for (unsigned l = 0; l < 12; l++)
		map += (l ? "," : "") + std::to_string(l) + "@" + std::to_string(cpus[l % cpus.size()]);
	ovx_test::EalArgs args;
	args.no_huge().mem_mb(128).arg("--lcores=" + map);
	ASSERT_GE(args.init(), 0) << ovx_strerror(ovx_errno);
	ASSERT_EQ(ovx_lcore_count(), 12u);

	for (const char *handler : {"ring_mp_mc", "stack"}) {
		SCOPED_TRACE(handler);
		StressArg a;
		a.mp = ovx_mempool_create_empty("mp_stress", 2048, 64, 64, 0, -1, 0);
		ASSERT_NE(a.mp, nullptr);
		ASSERT_EQ(ovx_mempool_set_ops_byname(a.mp, handler, nullptr), 0);
		ASSERT_EQ(ovx_mempool_populate_default(a.mp), 2048);

		std::vector<std::thread> plain;
		for (int i = 0; i < 2; i++)
			plain.emplace_back([&a] {
				/* Not beside the master lcore on its one CPU. */
				ovx_test::unpin_this_thread();
				EXPECT_EQ(ovx_lcore_id(), OVX_LCORE_ID_ANY);
				stress_worker(&a);
			});
		ASSERT_EQ(ovx_eal_mp_remote_launch(stress_worker, &a, OVX_SKIP_MASTER), 0);
		while (a.ready.load() < 13)
			std::this_thread::yield();
		a.go = true;
		stress_worker(&a);
		ovx_eal_mp_wait_lcore();
		for (auto &t : plain)
			t.join();

		EXPECT_EQ(a.failures.load(), 0u);
		EXPECT_EQ(ovx_mempool_avail_count(a.mp), 2048u);
		EXPECT_EQ(ovx_mempool_in_use_count(a.mp), 0u);
		// Empty every cache and the store: each object exactly once.
		std::set<void *> all;
		for (unsigned l = 0; l < OVX_MAX_LCORE; l++) {
			struct ovx_mempool_cache *c = &a.mp->local_cache[l];
			all.insert(c->objs, c->objs + c->len);
			c->len = 0;
		}
		void *o;
		while (ovx_mempool_ops_dequeue_bulk(a.mp, &o, 1) == 0)
			ASSERT_TRUE(all.insert(o).second) << "object held twice";
		EXPECT_EQ(all.size(), 2048u);
		ovx_mempool_audit(a.mp);
		ovx_mempool_free(a.mp);
	}
}

} // namespace
