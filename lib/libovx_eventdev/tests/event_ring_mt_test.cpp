// Two producers and two consumers on one event ring: every event arrives
// once and whole.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ovx_event_ring.h"
#include "ovx_test_env.h"

namespace {

TEST(EventRingMt, MultiProducerMultiConsumer)
{
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	ovx_event_ring *r = ovx_event_ring_create("er_mt", 256, -1, 0);
	ASSERT_NE(r, nullptr);

	/* A producer that loses its CPU between claiming slots and publishing
	 * them holds the others up for a whole time slice, which emulated or
	 * under the thread checker happens on most claims of a loaded machine:
	 * fewer events there. */
#if defined(__SANITIZE_THREAD__)
	const unsigned per_producer = 4000;
#else
	const unsigned per_producer = ovx_test::under_emulation() ? 4000 : 20000;
#endif
	std::atomic<unsigned> taken{0};
	std::vector<std::atomic<unsigned>> seen(2 * per_producer);
	/* Off the master lcore's CPU: a producer preempted between claiming
	 * and publishing its slots holds up the others until it runs again. */
	auto produce = [&](unsigned base) {
		ovx_test::unpin_this_thread();
		ovx_event ev[32];
		for (unsigned i = 0; i < per_producer;) {
			unsigned n = 0;
			for (; n < 8 && i + n < per_producer; n++) {
				ev[n].event = 0;
				ev[n].flow_id = (base + i + n) & 0xfffff;
				ev[n].u64 = base + i + n;
			}
			i += ovx_event_ring_enqueue_burst(r, ev, n);
		}
	};
	auto consume = [&] {
		ovx_test::unpin_this_thread();
		ovx_event ev[32];
		while (taken.load() < 2 * per_producer) {
			unsigned n = ovx_event_ring_dequeue_burst(r, ev, 8);
			for (unsigned k = 0; k < n; k++) {
				ASSERT_LT(ev[k].u64, 2u * per_producer);
				ASSERT_EQ(ev[k].flow_id, ev[k].u64 & 0xfffff) << "torn event";
				seen[ev[k].u64]++;
			}
			taken += n;
		}
	};
	std::thread p0(produce, 0), p1(produce, per_producer), c0(consume), c1(consume);
	p0.join();
	p1.join();
	c0.join();
	c1.join();
	for (unsigned i = 0; i < 2 * per_producer; i++)
		ASSERT_EQ(seen[i].load(), 1u) << i;
	ovx_event_ring_free(r);
}

} // namespace
