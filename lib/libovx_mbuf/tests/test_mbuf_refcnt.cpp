/*
 * Concurrent releases: holders on several threads drop their references to
 * one buffer at once, directly or through clones; the buffer must go back
 * to its pool exactly once (a second put would hand it out twice later).
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "mbuf_test_env.h"
#include "ovx_mbuf.h"

namespace {

constexpr unsigned threads = 8;
constexpr unsigned rounds = 300;
constexpr unsigned pool_size = 255;

/* Takes every buffer out of the pool: each must come out once. */
void expect_each_buffer_once(ovx_mempool *mp)
{
	std::vector<ovx_mbuf *> all;
	std::set<ovx_mbuf *> seen;
	while (ovx_mbuf *m = ovx_pktmbuf_alloc(mp)) {
		all.push_back(m);
		seen.insert(m);
		if (all.size() > pool_size)
			break;
	}
	EXPECT_EQ(all.size(), pool_size);
	EXPECT_EQ(seen.size(), all.size()) << "a buffer was returned twice";
	for (ovx_mbuf *m : all)
		ovx_pktmbuf_free(m);
}

TEST(MbufRefcnt, ConcurrentReleasesReturnOnce)
{
	MBUF_TEST_START();
	ovx_mempool *direct = ovx_pktmbuf_pool_create("mbr_direct", pool_size, 0, 0, 512, -1);
	ovx_mempool *clones = ovx_pktmbuf_pool_create("mbr_clones", pool_size, 0, 0, 0, -1);
	ASSERT_NE(direct, nullptr);
	ASSERT_NE(clones, nullptr);

	/* The holders live through every round (a thread made for each
	 * release costs far more than the release under emulation); each round
	 * hands every holder a reference, and they drop them at once. */
	std::vector<ovx_mbuf *> held(threads);
	std::atomic<unsigned> round{0}, released{0};
	std::atomic<bool> stop{false};
	struct Holders {
		std::vector<std::thread> ts;
		std::atomic<bool> *stop;
		~Holders()
		{
			*stop = true;
			for (auto &t : ts)
				t.join();
		}
	} holders{{}, &stop};
	for (unsigned t = 0; t < threads; t++)
		holders.ts.emplace_back([&, t] {
			/* Spread over the CPUs, not queued on the master's one. */
			ovx_test::unpin_this_thread();
			for (unsigned seen = 0;;) {
				unsigned r;
				while ((r = round.load()) == seen && !stop.load())
					std::this_thread::yield();
				if (r == seen)
					return;
				seen = r;
				ovx_pktmbuf_free(held[t]);
				released++;
			}
		});

	for (unsigned r = 0; r < rounds; r++) {
		ovx_mbuf *md = ovx_pktmbuf_alloc(direct);
		ASSERT_NE(md, nullptr);
		ASSERT_NE(ovx_pktmbuf_append(md, 64), nullptr);
		/* Half the holders own the direct buffer, half a clone of it. */
		for (unsigned t = 0; t < threads; t++) {
			if (t % 2 == 0) {
				ovx_mbuf_refcnt_update(md, 1);
				held[t] = md;
			} else {
				held[t] = ovx_pktmbuf_clone(md, clones);
				ASSERT_NE(held[t], nullptr);
			}
		}
		released = 0;
		round = r + 1;
		ovx_pktmbuf_free(md); /* the creator's own reference */
		while (released.load() < threads)
			std::this_thread::yield();
		ASSERT_EQ(ovx_mempool_avail_count(direct), pool_size) << "round " << r;
		ASSERT_EQ(ovx_mempool_avail_count(clones), pool_size) << "round " << r;
	}
	expect_each_buffer_once(direct);
	expect_each_buffer_once(clones);
	ovx_mempool_free(direct);
	ovx_mempool_free(clones);
}

} // namespace
