// Ring sizing and the inline data path over caller memory (no runtime).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <ovx_ring.h>

namespace {

struct FreeDeleter {
	void operator()(void *p) const { free(p); }
};
using RingPtr = std::unique_ptr<struct ovx_ring, FreeDeleter>;

// A ring in heap memory, initialised; null when init fails.
RingPtr make_ring(unsigned count, unsigned flags, int *rc = nullptr)
{
	uint32_t slots = count;
	if (flags & OVX_RING_F_EXACT_SZ)
		slots = ovx_align32pow2(count + 1);
	ssize_t sz = ovx_ring_get_memsize(slots ? slots : 1);
	if (sz < 0)
		sz = sizeof(struct ovx_ring); // init only writes the record
	void *mem = aligned_alloc(128, OVX_ALIGN((size_t)sz, 128));
	RingPtr r(static_cast<struct ovx_ring *>(mem));
	int ret = ovx_ring_init(r.get(), "t", count, flags);
	if (rc)
		*rc = ret;
	if (ret != 0)
		return nullptr;
	return r;
}

void *tag(uintptr_t v)
{
	return reinterpret_cast<void *>(v);
}

// Sets all four positions, as if the ring had moved pos entries through.
void set_positions(struct ovx_ring *r, uint32_t pos)
{
	r->prod.head = pos;
	r->prod.tail = pos;
	r->cons.head = pos;
	r->cons.tail = pos;
}

TEST(RingSize, MemsizeIsRecordPlusSlotsRoundedToLines)
{
	struct Case {
		unsigned count;
		ssize_t expect;
	} cases[] = {
		{1, 448},
		{2, 448},
		{1024, 384 + 8192},
		{1u << 30, 384 + (8LL << 30)}, // needs ssize_t: 8 GiB
		{0, -EINVAL},
		{1000, -EINVAL},
		{0x80000000u, -EINVAL},
	};
	for (const auto &c : cases)
		EXPECT_EQ(ovx_ring_get_memsize(c.count), c.expect) << "count " << c.count;
}

TEST(RingSize, InitCapacities)
{
	struct Case {
		unsigned count;
		unsigned flags;
		int rc;
		uint32_t size;
		uint32_t capacity;
	} cases[] = {
		{1024, 0, 0, 1024, 1023},
		{1024, OVX_RING_F_EXACT_SZ, 0, 2048, 1024},
		{1000, 0, -EINVAL, 0, 0},
		{1000, OVX_RING_F_EXACT_SZ, 0, 1024, 1000},
		{0, 0, -EINVAL, 0, 0},
		{1, 0, 0, 1, 0},
		{7, OVX_RING_F_EXACT_SZ, 0, 8, 7},
		{1u << 30, 0, 0, 1u << 30, (1u << 30) - 1},
		{1u << 31, 0, -EINVAL, 0, 0},
		{(1u << 30) - 1, OVX_RING_F_EXACT_SZ, 0, 1u << 30, (1u << 30) - 1},
		{1u << 30, OVX_RING_F_EXACT_SZ, -EINVAL, 0, 0},
		{0xffffffffu, OVX_RING_F_EXACT_SZ, -EINVAL, 0, 0},
	};
	for (const auto &c : cases) {
		alignas(128) struct ovx_ring r;
		SCOPED_TRACE(testing::Message() << "count " << c.count << " flags " << c.flags);
		ASSERT_EQ(ovx_ring_init(&r, "sizes", c.count, c.flags), c.rc);
		if (c.rc != 0)
			continue;
		EXPECT_EQ(r.size, c.size);
		EXPECT_EQ(r.mask, c.size - 1);
		EXPECT_EQ(r.capacity, c.capacity);
		EXPECT_EQ(ovx_ring_get_size(&r), c.size);
		EXPECT_EQ(ovx_ring_free_count(&r), c.capacity);
		EXPECT_EQ(r.memzone, nullptr);
	}
}

TEST(RingSize, InitNameLimitAndModes)
{
	alignas(128) struct ovx_ring r;
	EXPECT_EQ(ovx_ring_init(&r, std::string(31, 'n').c_str(), 8, 0), 0);
	EXPECT_EQ(ovx_ring_init(&r, std::string(32, 'n').c_str(), 8, 0), -ENAMETOOLONG);
	ASSERT_EQ(ovx_ring_init(&r, "modes", 8, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ), 0);
	EXPECT_EQ(r.prod.single, 1u);
	EXPECT_EQ(r.cons.single, 1u);
	EXPECT_EQ(r.flags, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
	ASSERT_EQ(ovx_ring_init(&r, "modes", 8, OVX_RING_F_SC_DEQ), 0);
	EXPECT_EQ(r.prod.single, 0u);
	EXPECT_EQ(r.cons.single, 1u);
}

// Exactly capacity entries fit, whichever way the ring was sized.
TEST(RingSize, FillsToCapacity)
{
	struct Case {
		unsigned count;
		unsigned flags;
	} cases[] = {{16, 0}, {16, OVX_RING_F_EXACT_SZ}, {10, OVX_RING_F_EXACT_SZ}, {1, 0}};
	for (const auto &c : cases) {
		auto r = make_ring(c.count, c.flags);
		ASSERT_TRUE(r);
		unsigned stored = 0;
		while (ovx_ring_enqueue(r.get(), tag(stored + 1)) == 0)
			stored++;
		EXPECT_EQ(stored, r->capacity) << c.count << "/" << c.flags;
		EXPECT_TRUE(ovx_ring_full(r.get()));
		EXPECT_EQ(ovx_ring_enqueue(r.get(), tag(99)), -ENOBUFS);
		for (unsigned i = 0; i < stored; i++) {
			void *o = nullptr;
			ASSERT_EQ(ovx_ring_dequeue(r.get(), &o), 0);
			EXPECT_EQ(o, tag(i + 1));
		}
		void *o = nullptr;
		EXPECT_EQ(ovx_ring_dequeue(r.get(), &o), -ENOENT);
		EXPECT_TRUE(ovx_ring_empty(r.get()));
	}
}

// Bulk is all-or-nothing, burst takes what fits; free/avail outputs.
TEST(RingOps, BulkVersusBurst)
{
	enum Op { BulkEnq, BurstEnq, BulkDeq, BurstDeq };
	struct Case {
		const char *what;
		Op op;
		unsigned preload; // entries before the call (ring of capacity 15)
		unsigned n;
		unsigned ret;
		unsigned out; // free after an enqueue, entries after a dequeue
	} cases[] = {
		{"bulk enq 8 into 7 free", BulkEnq, 8, 8, 0, 7},
		{"burst enq 8 into 7 free", BurstEnq, 8, 8, 7, 0},
		{"bulk enq exact fit", BulkEnq, 8, 7, 7, 0},
		{"bulk enq 0", BulkEnq, 3, 0, 0, 12},
		{"burst enq 0", BurstEnq, 3, 0, 0, 12},
		{"bulk deq 8 of 7", BulkDeq, 7, 8, 0, 7},
		{"burst deq 8 of 7", BurstDeq, 7, 8, 7, 0},
		{"bulk deq 0", BulkDeq, 5, 0, 0, 5},
		{"burst deq from empty", BurstDeq, 0, 4, 0, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		for (int mode = 0; mode < 2; mode++) { // multi, then single thread variants
			auto r = make_ring(16, 0);
			void *in[16], *out[16] = {};
			for (unsigned i = 0; i < 16; i++)
				in[i] = tag(100 + i);
			ASSERT_EQ(ovx_ring_enqueue_bulk(r.get(), in, c.preload, nullptr), c.preload);
			unsigned extra = 12345, got = 0;
			switch (c.op) {
			case BulkEnq:
				got = mode ? ovx_ring_sp_enqueue_bulk(r.get(), in, c.n, &extra)
					   : ovx_ring_mp_enqueue_bulk(r.get(), in, c.n, &extra);
				break;
			case BurstEnq:
				got = mode ? ovx_ring_sp_enqueue_burst(r.get(), in, c.n, &extra)
					   : ovx_ring_mp_enqueue_burst(r.get(), in, c.n, &extra);
				break;
			case BulkDeq:
				got = mode ? ovx_ring_sc_dequeue_bulk(r.get(), out, c.n, &extra)
					   : ovx_ring_mc_dequeue_bulk(r.get(), out, c.n, &extra);
				break;
			case BurstDeq:
				got = mode ? ovx_ring_sc_dequeue_burst(r.get(), out, c.n, &extra)
					   : ovx_ring_mc_dequeue_burst(r.get(), out, c.n, &extra);
				break;
			}
			EXPECT_EQ(got, c.ret);
			EXPECT_EQ(extra, c.out);
			unsigned expect_count = c.preload;
			if (c.op == BulkEnq || c.op == BurstEnq)
				expect_count += got;
			else
				expect_count -= got;
			EXPECT_EQ(ovx_ring_count(r.get()), expect_count);
			for (unsigned i = 0; i < got && (c.op == BulkDeq || c.op == BurstDeq); i++)
				EXPECT_EQ(out[i], in[i]);
			// A refused bulk leaves the positions untouched.
			EXPECT_EQ(r->prod.head, r->prod.tail);
			EXPECT_EQ(r->cons.head, r->cons.tail);
		}
	}
}

// Positions are free-running: start them just below 2^32 and move many
// entries across the wrap in every mode, in runs that also wrap the slots.
TEST(RingOps, PositionsWrapPast32Bits)
{
	struct Mode {
		unsigned flags;
		unsigned count;
	} modes[] = {
		{0, 16},
		{OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ, 16},
		{OVX_RING_F_SP_ENQ, 16},
		{OVX_RING_F_SC_DEQ, 16},
		{OVX_RING_F_EXACT_SZ, 12},
	};
	for (const auto &m : modes) {
		SCOPED_TRACE(testing::Message() << "flags " << m.flags);
		auto r = make_ring(m.count, m.flags);
		set_positions(r.get(), 0xFFFFFFF0u);
		uintptr_t next_in = 1, next_out = 1;
		for (unsigned round = 0; round < 20; round++) {
			void *in[5], *out[5];
			unsigned k = 1 + round % 5;
			for (unsigned i = 0; i < k; i++)
				in[i] = tag(next_in + i);
			unsigned free_before = ovx_ring_free_count(r.get()), left = 0;
			unsigned n = ovx_ring_enqueue_burst(r.get(), in, k, &left);
			EXPECT_EQ(n, std::min(k, free_before));
			EXPECT_EQ(left, free_before - n);
			next_in += n;
			EXPECT_EQ(ovx_ring_count(r.get()), (unsigned)(next_in - next_out));
			EXPECT_EQ(ovx_ring_free_count(r.get()),
				  r->capacity - (unsigned)(next_in - next_out));
			unsigned want = round % 3 + 1;
			unsigned got = ovx_ring_dequeue_burst(r.get(), out, want, &left);
			for (unsigned i = 0; i < got; i++)
				EXPECT_EQ(out[i], tag(next_out + i));
			next_out += got;
			EXPECT_EQ(left, (unsigned)(next_in - next_out));
		}
		// Drain and check the positions really crossed 2^32.
		void *out[16];
		unsigned got = ovx_ring_dequeue_burst(r.get(), out, 16, nullptr);
		for (unsigned i = 0; i < got; i++)
			EXPECT_EQ(out[i], tag(next_out + i));
		EXPECT_LT(r->cons.tail, 0x100u);
		EXPECT_EQ(r->prod.tail, r->cons.tail);
		EXPECT_TRUE(ovx_ring_empty(r.get()));
	}
}

// Single-side calls that skip re-reading the other side's tail must give
// exactly what a fresh read gives. Random calls of every form, mixed on
// one ring (single and multi forms, with and without the free/entries
// output, single objects, zero counts), checked against a model queue
// from a full ring to an empty one and across 2^32.
TEST(RingOps, EveryFormAgreesWithAModelQueue)
{
	struct Mode {
		unsigned flags;
		unsigned count;
	} modes[] = {
		{OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ, 8},
		{0, 8},
		{OVX_RING_F_EXACT_SZ | OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ, 5},
		// Runs of every short length (the 16-byte moves and the slot
		// left after them) and past them, wrapping at every offset.
		{OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ, 32},
		{0, 32},
	};
	for (const auto &m : modes) {
		SCOPED_TRACE(testing::Message() << "flags " << m.flags);
		auto r = make_ring(m.count, m.flags);
		const unsigned cap = r->capacity;
		set_positions(r.get(), 0xFFFFFF00u);
		std::vector<uintptr_t> model; // front first
		uintptr_t next_in = 1;
		uint64_t seed = 12345;
		auto rnd = [&seed](unsigned bound) {
			seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
			return (unsigned)(seed >> 33) % bound;
		};
		for (int step = 0; step < 4000; step++) {
			SCOPED_TRACE(step);
			void *buf[40];
			const unsigned form = rnd(5), n = rnd(cap + 3), outp = rnd(2);
			unsigned left = 12345, *lp = outp ? &left : nullptr;
			const unsigned room = cap - (unsigned)model.size();
			if (rnd(2) == 0) {
				for (unsigned i = 0; i < std::max(n, 1u); i++)
					buf[i] = tag(next_in + i);
				unsigned got, want;
				switch (form) {
				case 0: got = ovx_ring_sp_enqueue_bulk(r.get(), buf, n, lp); want = n <= room ? n : 0; break;
				case 1: got = ovx_ring_sp_enqueue_burst(r.get(), buf, n, lp); want = std::min(n, room); break;
				case 2: got = ovx_ring_mp_enqueue_bulk(r.get(), buf, n, lp); want = n <= room ? n : 0; break;
				case 3: got = ovx_ring_mp_enqueue_burst(r.get(), buf, n, lp); want = std::min(n, room); break;
				default:
					got = ovx_ring_enqueue(r.get(), buf[0]) == 0;
					want = room > 0;
					lp = nullptr;
				}
				ASSERT_EQ(got, want) << "enqueue form " << form << " n " << n;
				if (lp) {
					EXPECT_EQ(left, room - got);
				}
				for (unsigned i = 0; i < got; i++)
					model.push_back(next_in + i);
				next_in += got;
			} else {
				const unsigned have = (unsigned)model.size();
				unsigned got, want;
				switch (form) {
				case 0: got = ovx_ring_sc_dequeue_bulk(r.get(), buf, n, lp); want = n <= have ? n : 0; break;
				case 1: got = ovx_ring_sc_dequeue_burst(r.get(), buf, n, lp); want = std::min(n, have); break;
				case 2: got = ovx_ring_mc_dequeue_bulk(r.get(), buf, n, lp); want = n <= have ? n : 0; break;
				case 3: got = ovx_ring_mc_dequeue_burst(r.get(), buf, n, lp); want = std::min(n, have); break;
				default:
					got = ovx_ring_dequeue(r.get(), &buf[0]) == 0;
					want = have > 0;
					lp = nullptr;
				}
				ASSERT_EQ(got, want) << "dequeue form " << form << " n " << n;
				if (lp) {
					EXPECT_EQ(left, have - got);
				}
				for (unsigned i = 0; i < got; i++)
					ASSERT_EQ(buf[i], tag(model[i]));
				model.erase(model.begin(), model.begin() + got);
			}
			ASSERT_EQ(ovx_ring_count(r.get()), model.size());
			EXPECT_EQ(r->prod.head, r->prod.tail);
			EXPECT_EQ(r->cons.head, r->cons.tail);
		}
		EXPECT_LT(r->prod.tail, 0x80000000u) << "the run crossed 2^32";
	}
}

// Positions changed under a single side's last view (a reset) are noticed.
TEST(RingOps, SingleSideNoticesPositionsMovedUnderIt)
{
	auto r = make_ring(8, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
	void *in[4] = {tag(1), tag(2), tag(3), tag(4)}, *out[4];
	ASSERT_EQ(ovx_ring_enqueue_bulk(r.get(), in, 4, nullptr), 4u);
	ASSERT_EQ(ovx_ring_dequeue_bulk(r.get(), out, 1, nullptr), 1u);
	set_positions(r.get(), 0x1000u); // empty again, elsewhere
	EXPECT_EQ(ovx_ring_dequeue_burst(r.get(), out, 4, nullptr), 0u);
	EXPECT_EQ(ovx_ring_enqueue_burst(r.get(), in, 4, nullptr), 4u);
	EXPECT_EQ(ovx_ring_enqueue_burst(r.get(), in, 4, nullptr), 3u);
	EXPECT_EQ(ovx_ring_dequeue_burst(r.get(), out, 4, nullptr), 4u);
	EXPECT_EQ(out[0], tag(1));
}

// Runs long enough for the block copy, both within the slots and across
// their end.
TEST(RingOps, LongRunsKeepOrder)
{
	auto r = make_ring(64, 0);
	uintptr_t next_in = 1, next_out = 1;
	for (unsigned n : {16u, 40u, 17u, 63u, 33u, 50u, 16u}) {
		std::vector<void *> in(n), out(n);
		for (unsigned i = 0; i < n; i++)
			in[i] = tag(next_in + i);
		ASSERT_EQ(ovx_ring_enqueue_bulk(r.get(), in.data(), n, nullptr), n);
		next_in += n;
		ASSERT_EQ(ovx_ring_dequeue_bulk(r.get(), out.data(), n, nullptr), n);
		for (unsigned i = 0; i < n; i++)
			ASSERT_EQ(out[i], tag(next_out + i)) << "run " << n << " slot " << i;
		next_out += n;
	}
}

TEST(RingOps, PeekLooksWithoutRemoving)
{
	auto r = make_ring(8, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
	set_positions(r.get(), 0xFFFFFFFEu); // the peeked slots wrap too
	void *in[3] = {tag(1), tag(2), tag(3)}, *o = nullptr;
	ASSERT_EQ(ovx_ring_enqueue_bulk(r.get(), in, 3, nullptr), 3u);
	for (unsigned k = 0; k < 3; k++) {
		ASSERT_EQ(ovx_ring_sc_peek(r.get(), k, &o), 0);
		EXPECT_EQ(o, in[k]);
	}
	EXPECT_EQ(ovx_ring_sc_peek(r.get(), 3, &o), -ENOENT);
	EXPECT_EQ(ovx_ring_count(r.get()), 3u);
	ASSERT_EQ(ovx_ring_dequeue(r.get(), &o), 0);
	ASSERT_EQ(ovx_ring_sc_peek(r.get(), 0, &o), 0);
	EXPECT_EQ(o, in[1]);

	// The burst form: at most what the ring holds, in order, across the
	// wrap, and nothing removed.
	void *seen[4] = {};
	EXPECT_EQ(ovx_ring_sc_peek_burst(r.get(), seen, 4), 2u);
	EXPECT_EQ(seen[0], in[1]);
	EXPECT_EQ(seen[1], in[2]);
	EXPECT_EQ(seen[2], nullptr);
	EXPECT_EQ(ovx_ring_sc_peek_burst(r.get(), seen, 1), 1u);
	EXPECT_EQ(ovx_ring_count(r.get()), 2u);
	void *rest[2];
	ASSERT_EQ(ovx_ring_dequeue_bulk(r.get(), rest, 2, nullptr), 2u);
	EXPECT_EQ(ovx_ring_sc_peek_burst(r.get(), seen, 4), 0u);
}

// The counts of a ring in use are snapshots, but never of a state the ring
// cannot be in: one thread keeps at most one entry in it (enqueue one, then
// dequeue it), so an observer must read 0 or 1, and never a full ring.
// Reading the producer tail before the consumer tail lets the consumer
// overtake the snapshot, and the negative difference reads as "full".
TEST(RingOps, CountOfALiveRingNeverShowsMoreThanItHolds)
{
	auto r = make_ring(64, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
#if defined(__SANITIZE_THREAD__)
	constexpr unsigned trips = 100000;
#else
	constexpr unsigned trips = 3000000;
#endif
	std::atomic<unsigned> done{0};
	std::thread worker([&] {
		void *o = tag(1);
		for (unsigned i = 0; i < trips; i++) {
			ovx_ring_sp_enqueue_bulk(r.get(), &o, 1, nullptr);
			ovx_ring_sc_dequeue_bulk(r.get(), &o, 1, nullptr);
			done.store(i + 1, std::memory_order_relaxed);
		}
	});
	unsigned worst = 0;
	unsigned full_seen = 0;
	while (done.load(std::memory_order_relaxed) < trips) {
		worst = std::max(worst, ovx_ring_count(r.get()));
		full_seen += ovx_ring_full(r.get()) ? 1 : 0;
	}
	worker.join();
	EXPECT_LE(worst, 1u);
	EXPECT_EQ(full_seen, 0u);
}

// Several producers (and consumers) at once: every tagged value arrives
// exactly once, and each consumer sees each producer's values in order. A
// tail published out of claim order shows as a value read before it was
// written (a stale slot: wrong tag, duplicate, or loss).
class RingConcurrency : public testing::TestWithParam<std::tuple<unsigned, unsigned, unsigned>> {};

TEST_P(RingConcurrency, TaggedValuesNoneLostNoneDuplicated)
{
	const auto [producers, consumers, flags] = GetParam();
#if defined(__SANITIZE_THREAD__)
	constexpr unsigned per_producer = 4000; // every atomic access is instrumented
#else
	constexpr unsigned per_producer = 20000;
#endif
	auto r = make_ring(64, flags);
	set_positions(r.get(), 0xFFFFF000u); // cross the wrap during the run

	std::vector<std::vector<uint8_t>> seen(producers, std::vector<uint8_t>(per_producer));
	std::atomic<unsigned> done_producers{0};
	std::atomic<bool> order_ok{true};
	// A broken ring can lose entries for good: bound the run instead of
	// waiting forever.
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	std::atomic<bool> timed_out{false};
	auto past_deadline = [&] {
		if (std::chrono::steady_clock::now() < deadline)
			return false;
		timed_out = true;
		return true;
	};
	std::vector<std::thread> threads;
	std::vector<std::vector<uint32_t>> received(consumers);

	for (unsigned p = 0; p < producers; p++) {
		threads.emplace_back([&, p] {
			unsigned seq = 0;
			void *batch[7];
			while (seq < per_producer) {
				unsigned k = std::min(1 + seq % 7, per_producer - seq);
				for (unsigned i = 0; i < k; i++)
					batch[i] = tag(((uintptr_t)p << 32) | (seq + i + 1));
				unsigned n = (seq & 1) ? ovx_ring_enqueue_burst(r.get(), batch, k, nullptr)
						       : ovx_ring_enqueue_bulk(r.get(), batch, k, nullptr);
				seq += n;
				if (past_deadline())
					break;
				if (n == 0)
					std::this_thread::yield();
			}
			done_producers.fetch_add(1);
		});
	}
	for (unsigned c = 0; c < consumers; c++) {
		threads.emplace_back([&, c] {
			std::vector<uint32_t> last(producers, 0);
			void *batch[9];
			unsigned count = 0;
			for (;;) {
				bool finished = done_producers.load() == producers;
				unsigned n = ovx_ring_dequeue_burst(r.get(), batch, 1 + count++ % 9, nullptr);
				for (unsigned i = 0; i < n; i++) {
					uintptr_t v = reinterpret_cast<uintptr_t>(batch[i]);
					unsigned p = (unsigned)(v >> 32);
					uint32_t seq = (uint32_t)v;
					if (p >= producers || seq == 0 || seq > per_producer || seq <= last[p]) {
						order_ok = false;
						continue;
					}
					last[p] = seq;
					received[c].push_back((uint32_t)(p * per_producer + seq - 1));
				}
				if ((n == 0 && finished && ovx_ring_empty(r.get())) || past_deadline())
					break;
			}
		});
	}
	for (auto &t : threads)
		t.join();

	ASSERT_FALSE(timed_out) << "entries never arrived";
	EXPECT_TRUE(order_ok) << "a consumer saw a value out of its producer's order";
	size_t total = 0;
	for (const auto &rc : received) {
		total += rc.size();
		for (uint32_t id : rc)
			seen[id / per_producer][id % per_producer]++;
	}
	EXPECT_EQ(total, (size_t)producers * per_producer);
	for (unsigned p = 0; p < producers; p++)
		for (unsigned s = 0; s < per_producer; s++)
			ASSERT_EQ(seen[p][s], 1) << "producer " << p << " value " << s + 1;
	EXPECT_EQ(r->prod.head, r->prod.tail);
	EXPECT_EQ(r->cons.head, r->cons.tail);
}

INSTANTIATE_TEST_SUITE_P(
	Modes, RingConcurrency,
	testing::Values(std::make_tuple(4u, 1u, (unsigned)OVX_RING_F_SC_DEQ),
			std::make_tuple(4u, 3u, 0u),
			std::make_tuple(1u, 3u, (unsigned)OVX_RING_F_SP_ENQ),
			std::make_tuple(1u, 1u, (unsigned)(OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ))),
	[](const auto &info) {
		return std::to_string(std::get<0>(info.param)) + "p" +
		       std::to_string(std::get<1>(info.param)) + "c";
	});

} // namespace
