// Callback lists change under the list locks while another thread runs
// bursts on the same queue without a lock: the burst sees either the old or
// the new list, never a half-linked entry.
#include <atomic>
#include <thread>

#include "ethdev_fixture.h"
#include "ovx_malloc.h"
#include "ovx_test_env.h"

namespace {

using EthdevCallbacksMt = EthdevTest;

uint16_t count_cb(uint16_t, uint16_t, struct ovx_mbuf **, uint16_t n, uint16_t, void *p)
{
	__atomic_fetch_add(static_cast<uint64_t *>(p), 1, __ATOMIC_RELAXED);
	return n;
}

TEST_F(EthdevCallbacksMt, ListsChangeWhileABurstRuns)
{
	struct mock_eth_port *m = ready("mt", 1, 1);
	ASSERT_NE(m, nullptr);
	uint16_t p = m->port_id;
	uint64_t hits = 0;
	std::atomic<bool> stop{false};
	std::atomic<uint64_t> bursts{0};

	std::thread data_path([&] {
		/* It spins: not on the master's CPU, beside the thread it races. */
		ovx_test::unpin_this_thread();
		struct ovx_mbuf *out[32];
		while (!stop.load(std::memory_order_relaxed)) {
			ovx_eth_rx_burst(p, 0, out, 32);
			bursts.fetch_add(1, std::memory_order_relaxed);
		}
	});

	std::vector<void *> removed;
	for (int round = 0; round < 2000; round++) {
		void *a = ovx_eth_add_rx_callback(p, 0, count_cb, &hits);
		void *b = ovx_eth_add_first_rx_callback(p, 0, count_cb, &hits);
		ASSERT_TRUE(a && b);
		ASSERT_EQ(ovx_eth_remove_rx_callback(p, 0, static_cast<ovx_eth_rxtx_callback *>(a)), 0);
		ASSERT_EQ(ovx_eth_remove_rx_callback(p, 0, static_cast<ovx_eth_rxtx_callback *>(b)), 0);
		// Freed only once the data path has stopped.
		removed.push_back(a);
		removed.push_back(b);
	}
	while (bursts.load() < 1000)
		std::this_thread::yield();
	stop = true;
	data_path.join();
	EXPECT_EQ(m->dev->rx_callbacks[0], nullptr);
	for (void *e : removed)
		ovx_free(e);
}

} // namespace
