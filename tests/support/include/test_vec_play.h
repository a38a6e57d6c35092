/*
 * The receive differential's player, for any driver's ring fixture: the
 * same descriptor sequence written back into a queue's ring in random
 * rounds (as far as the tail lets the device write), the receive asked
 * for random counts, every packet recorded as the application sees it
 * (`seen_of`) and freed, the tail writes and the queue's rx_errors kept.
 * The same seed gives the same rounds, so a scalar and a vector queue
 * meet the same device.
 *
 *   const auto t = test_vec::play(rxq, rings, fn, seq, seed, true, seen_of);
 */
#ifndef TEST_VEC_PLAY_H
#define TEST_VEC_PLAY_H

#include <stdint.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_mbuf.h"

namespace test_vec {

template <class Seen> struct trace {
	std::vector<Seen> pkts;
	std::vector<uint32_t> tails;
	uint64_t rx_errors = 0;
};

/* `vec`: the receive is a vector one (at most 32 packets a call). */
template <class Q, class Rings, class Wb, class SeenOf>
auto play(Q &rxq, Rings &rings, uint16_t (*fn)(void *, ovx_mbuf **, uint16_t), const std::vector<Wb> &seq,
	  uint32_t seed, bool vec, SeenOf seen_of)
{
	std::mt19937 rng(seed);
	trace<decltype(seen_of(static_cast<const ovx_mbuf *>(nullptr)))> t;
	size_t next = 0;
	unsigned idle = 0;
	ovx_mbuf *pkts[64];
	for (unsigned round = 0; round < 4000 && idle < 4; round++) {
		const unsigned feed = rng() % 48;
		for (unsigned i = 0; i < feed && next < seq.size(); i++) {
			if (rings.complete_rx(1, seq[next]) == 0)
				break;
			next++;
		}
		const uint16_t count = uint16_t(1 + rng() % 40);
		const uint16_t n = fn(&rxq, pkts, count);
		EXPECT_LE(n, count);
		if (vec) {
			EXPECT_LE(n, 32);
		}
		for (uint16_t i = 0; i < n; i++) {
			t.pkts.push_back(seen_of(pkts[i]));
			ovx_pktmbuf_free(pkts[i]);
		}
		idle = (n == 0 && next == seq.size() && count >= 4) ? idle + 1 : 0;
	}
	EXPECT_EQ(next, seq.size()) << "the device could not write every descriptor back";
	t.tails = rings.rx_tail_writes();
	t.rx_errors = rxq.rx_errors;
	return t;
}

} // namespace test_vec

#endif /* TEST_VEC_PLAY_H */
