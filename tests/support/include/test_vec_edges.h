/*
 * The receive edge cases every vector receive must meet, for any driver's
 * vector test: counts and groups of four, chains over calls, malformed
 * write-backs, a pool that runs dry. Each runs over every vector form of
 * the driver (`forms`: {name, rx, rx_scattered}) through a small traits
 * value the test supplies, which knows its fixture's queue pair (`rings`,
 * the ring fixture; `rxq`, the receive queue) and the fields whose names
 * differ between drivers:
 *
 *   struct Edges {
 *       Fixture &f;
 *       static constexpr const char *dry_pool = "..._vec_dry";
 *       Q &bind(uint16_t nb_rx, uint8_t crc, ovx_mempool *pool = nullptr);  // a started vector queue
 *       void unbind(Q &q);
 *       uint64_t alloc_failed() const;        // the port's failed-allocation count
 *       uint16_t port_id() const;
 *       static unsigned rx_next(const Q &q);  // the next descriptor the receive reads
 *       static unsigned rearm(const Q &q);    // descriptors waiting for the rearm
 *       static const ovx_mbuf *sw_mbuf(const Q &q, unsigned i);  // the buffer software-ring entry i holds
 *   };
 *   TEST_F(Fixture, ReceiveCounts) { test_vec::receive_counts(Edges{*this}, vec_forms); }
 */
#ifndef TEST_VEC_EDGES_H
#define TEST_VEC_EDGES_H

#include <stdint.h>

#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_mbuf.h"
#include "ovx_mempool.h"

namespace test_vec {

/* The ring fixture's write-back of `n` descriptors of `len` bytes. */
template <class Q> unsigned complete(Q &q, unsigned n, unsigned len = 64, bool eop = true)
{
	typename std::remove_reference_t<decltype(*q.rings)>::rx_wb wb;
	wb.len = len;
	wb.eop = eop;
	return q.rings->complete_rx(n, wb);
}

/* What one call takes from a 128-descriptor ring with `done` descriptors
 * written back (64 bytes, a 4-byte check sequence). */
template <class T, class Forms> void receive_counts(T t, const Forms &forms)
{
	const struct {
		const char *name;
		unsigned done;
		uint16_t count, got;
	} rows[] = {
		{"a count below four consumes nothing", 8, 3, 0},
		{"at most 32", 40, 37, 32},
		{"2 of the last 4 done, after a full group", 6, 32, 6},
		{"1 of 4: the second not done", 1, 32, 1},
		{"none done", 0, 32, 0},
	};
	for (const auto &form : forms) {
		for (const auto &r : rows) {
			SCOPED_TRACE(testing::Message() << form.name << ": " << r.name);
			auto &q = t.bind(128, 4);
			ASSERT_EQ(complete(q, r.done), r.done);
			ovx_mbuf *pkts[64] = {};
			const uint16_t n = form.rx(&q.rxq, pkts, r.count);
			EXPECT_EQ(n, r.got);
			EXPECT_EQ(T::rx_next(q), r.got);
			EXPECT_EQ(T::rearm(q), r.got);
			for (uint16_t i = 0; i < n; i++) {
				EXPECT_EQ(pkts[i]->pkt_len, 60u);
				EXPECT_EQ(pkts[i]->port, t.port_id());
				ovx_pktmbuf_free(pkts[i]);
			}
		}
	}
}

/* Chains through the scattered receive, the first call before the chain's
 * last descriptor is written; the check sequence comes off the end. */
template <class T, class Forms> void scattered_chains(T t, const Forms &forms)
{
	const struct {
		const char *name;
		std::vector<unsigned> lens; /* the last ends the packet */
		unsigned first_call;        /* descriptors written before the first call */
		std::vector<uint16_t> segs;
		uint32_t pkt_len;
	} rows[] = {
		{"three descriptors over two calls", {2048, 2048, 100}, 2, {2048, 2048, 96}, 4192},
		{"last buffer only the check sequence", {1000, 4}, 2, {1000}, 1000},
		{"last buffer part of the check sequence", {1000, 2}, 2, {998}, 998},
	};
	for (const auto &form : forms) {
		for (const auto &r : rows) {
			SCOPED_TRACE(testing::Message() << form.name << ": " << r.name);
			auto &q = t.bind(64, 4);
			ovx_mbuf *pkts[32];
			for (unsigned i = 0; i < r.lens.size(); i++) {
				if (i == r.first_call) {
					EXPECT_EQ(form.rx_scattered(&q.rxq, pkts, 32), 0);
				}
				ASSERT_EQ(complete(q, 1, r.lens[i], i + 1 == r.lens.size()), 1u);
			}
			ASSERT_EQ(form.rx_scattered(&q.rxq, pkts, 32), 1);
			std::vector<uint16_t> segs;
			for (const ovx_mbuf *x = pkts[0]; x != nullptr; x = x->next)
				segs.push_back(x->data_len);
			EXPECT_EQ(segs, r.segs);
			EXPECT_EQ(pkts[0]->nb_segs, r.segs.size());
			EXPECT_EQ(pkts[0]->pkt_len, r.pkt_len);
			ovx_pktmbuf_free(pkts[0]);
			EXPECT_EQ(q.rxq.first_seg, nullptr);
		}
	}
}

/* Write-backs whose length cannot hold the check sequence (the length
 * would wrap to near 65,535) or exceeds the buffer never reach the
 * application: dropped, counted, each buffer back once. */
template <class T, class Forms> void malformed_dropped(T t, const Forms &forms)
{
	for (const auto &form : forms) {
		for (const bool scattered : {false, true}) {
			SCOPED_TRACE(testing::Message() << form.name << (scattered ? ", scattered" : ""));
			auto &q = t.bind(64, 4);
			for (const unsigned len : {64u, 2u, 64u, 64u, 4000u, 4u, 64u, 0u, 64u})
				ASSERT_EQ(complete(q, 1, len), 1u);
			std::vector<uint32_t> lens;
			ovx_mbuf *pkts[32];
			for (unsigned call = 0; call < 8; call++) {
				const uint16_t n = (scattered ? form.rx_scattered : form.rx)(&q.rxq, pkts, 32);
				for (uint16_t i = 0; i < n; i++) {
					lens.push_back(pkts[i]->pkt_len);
					ovx_pktmbuf_free(pkts[i]);
				}
			}
			EXPECT_EQ(lens, (std::vector<uint32_t>{60, 60, 60, 60, 60}));
			EXPECT_EQ(q.rxq.rx_errors, 4u);
			EXPECT_EQ(T::rx_next(q), 9u);
			EXPECT_EQ(T::rearm(q), 9u);
		}
	}
}

/* A 64-descriptor ring whose pool (`buf_size` bytes a buffer) runs dry:
 * the armed packets come out, then four entries park on the dummy buffer
 * with zeroed descriptors and every call counts 32 failures; once buffers
 * return the ring refills. */
template <class T, class Forms> void pool_runs_dry(T t, const Forms &forms, unsigned buf_size)
{
	for (const auto &form : forms) {
		SCOPED_TRACE(form.name);
		ovx_mempool *small = ovx_pktmbuf_pool_create(T::dry_pool, 64, 0, 0, uint16_t(buf_size), 0);
		ASSERT_NE(small, nullptr);
		{
			auto &q = t.bind(64, 4, small);
			ASSERT_EQ(complete(q, 64), 63u) << "the device stops at the tail";
			std::vector<ovx_mbuf *> held;
			ovx_mbuf *pkts[32];
			for (unsigned call = 0; call < 4; call++) {
				const uint16_t n = form.rx(&q.rxq, pkts, 32);
				held.insert(held.end(), pkts, pkts + n);
			}
			EXPECT_EQ(held.size(), 63u);
			EXPECT_EQ(t.alloc_failed(), 64u) << "two calls found the pool empty";
			for (unsigned i = 0; i < 4; i++) {
				EXPECT_EQ(T::sw_mbuf(q, i), &q.rxq.dummy_mbuf);
				EXPECT_EQ(q.rings->rx_q(i, 0), 0u);
				EXPECT_EQ(q.rings->rx_q(i, 1), 0u);
			}
			EXPECT_TRUE(q.rings->rx_tail_writes().empty());
			EXPECT_EQ(form.rx(&q.rxq, pkts, 32), 0);
			EXPECT_EQ(t.alloc_failed(), 96u) << "32 more per call";
			for (ovx_mbuf *m : held)
				ovx_pktmbuf_free(m);
			EXPECT_EQ(form.rx(&q.rxq, pkts, 32), 0);
			EXPECT_EQ(q.rings->rx_tail_writes(), std::vector<uint32_t>{31});
			EXPECT_NE(T::sw_mbuf(q, 0), &q.rxq.dummy_mbuf);
			ASSERT_EQ(complete(q, 40), 32u);
			EXPECT_EQ(form.rx(&q.rxq, pkts, 32), 1) << "the descriptor left before the refill";
			ovx_pktmbuf_free(pkts[0]);
			EXPECT_EQ(form.rx(&q.rxq, pkts, 32), 31) << "up to the tail the refill wrote";
			for (unsigned i = 0; i < 31; i++)
				ovx_pktmbuf_free(pkts[i]);
			t.unbind(q);
		}
		EXPECT_EQ(ovx_mempool_avail_count(small), 64u);
		ovx_mempool_free(small);
	}
}

} // namespace test_vec

#endif /* TEST_VEC_EDGES_H */
