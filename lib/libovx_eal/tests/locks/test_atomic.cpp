/*
 * Checks the 16, 32 and 64-bit atomic counters with one set of typed tests, then the memory
 * barriers. Ops maps a counter type to the functions of its width, so a test body names no width.
 * One test fixes the single-threaded results, including wrap-around; another runs eight threads
 * against shared counters and looks for lost updates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

#include "ovx_atomic.h"

namespace {

/* One set of operations per width, so each test runs on all three. */
template <typename C, typename V> struct Ops;
// W is pasted into the names, so OVX_TEST_OPS(16) makes Ops<ovx_atomic16_t, int16_t>, whose read
// calls ovx_atomic16_read. The general template has no body, so a width without an expansion fails
// to compile.
#define OVX_TEST_OPS(W)                                                                          \
	template <> struct Ops<ovx_atomic##W##_t, int##W##_t> {                                   \
		static void init(ovx_atomic##W##_t *v) { ovx_atomic##W##_init(v); }              \
		static int##W##_t read(ovx_atomic##W##_t *v) { return ovx_atomic##W##_read(v); } \
		static void set(ovx_atomic##W##_t *v, int##W##_t n) { ovx_atomic##W##_set(v, n); } \
		static void add(ovx_atomic##W##_t *v, int##W##_t n) { ovx_atomic##W##_add(v, n); } \
		static void sub(ovx_atomic##W##_t *v, int##W##_t n) { ovx_atomic##W##_sub(v, n); } \
		static void inc(ovx_atomic##W##_t *v) { ovx_atomic##W##_inc(v); }                \
		static void dec(ovx_atomic##W##_t *v) { ovx_atomic##W##_dec(v); }                \
		static int##W##_t add_return(ovx_atomic##W##_t *v, int##W##_t n)                  \
		{                                                                                 \
			return ovx_atomic##W##_add_return(v, n);                                  \
		}                                                                                 \
		static int cmpset(ovx_atomic##W##_t *v, int##W##_t e, int##W##_t n)               \
		{                                                                                 \
			return ovx_atomic##W##_cmpset(v, e, n);                                   \
		}                                                                                 \
		static int test_and_set(ovx_atomic##W##_t *v) { return ovx_atomic##W##_test_and_set(v); } \
	};
OVX_TEST_OPS(16)
OVX_TEST_OPS(32)
OVX_TEST_OPS(64)

template <typename T> class Atomic : public testing::Test {};
using Widths = testing::Types<std::pair<ovx_atomic16_t, int16_t>, std::pair<ovx_atomic32_t, int32_t>,
			      std::pair<ovx_atomic64_t, int64_t>>;
TYPED_TEST_SUITE(Atomic, Widths);

TYPED_TEST(Atomic, SingleThreadSemantics)
{
	using C = typename TypeParam::first_type;
	using V = typename TypeParam::second_type;
	using O = Ops<C, V>;
	C c;
	// A non-zero value first, so that the 0 read below has to come from init.
	O::set(&c, 42);
	O::init(&c);
	EXPECT_EQ(O::read(&c), 0);

	// Returns 1 if the counter was 0 and is now 1, and 0 if it was already set.
	EXPECT_EQ(O::test_and_set(&c), 1);
	EXPECT_EQ(O::read(&c), 1);
	EXPECT_EQ(O::test_and_set(&c), 0);
	EXPECT_EQ(O::read(&c), 1);
	O::dec(&c);
	EXPECT_EQ(O::read(&c), 0);

	O::add(&c, 10);
	O::sub(&c, 3);
	O::inc(&c);
	// 0 + 10 - 3 + 1 = 8. add_return then gives the new value, 8 - 8 = 0, not the old one.
	EXPECT_EQ(O::read(&c), 8);
	EXPECT_EQ(O::add_return(&c, -8), 0);

	// Expecting 1 while the counter holds 0 fails, and must leave the value alone.
	EXPECT_EQ(O::cmpset(&c, 1, 5), 0);
	EXPECT_EQ(O::read(&c), 0);
	EXPECT_EQ(O::cmpset(&c, 0, 5), 1);
	EXPECT_EQ(O::read(&c), 5);

	/* Two's complement wrap past the top. */
	O::set(&c, std::numeric_limits<V>::max());
	// For 16 bits: 32767 + 1 gives -32768, and adding -1 leads back to 32767.
	EXPECT_EQ(O::add_return(&c, 1), std::numeric_limits<V>::min());
	EXPECT_EQ(O::add_return(&c, -1), std::numeric_limits<V>::max());
}

/* Every add_return of every thread must see a distinct value: a lost update
 * shows as a duplicate and a short final count. */
TYPED_TEST(Atomic, ManyThreadsExactCounts)
{
	using C = typename TypeParam::first_type;
	using V = typename TypeParam::second_type;
	using O = Ops<C, V>;
	constexpr int threads = 8;
	// 8 * 4000 = 32000, below the 16-bit maximum of 32767; 4096 per thread would already reach
	// 32768 and wrap.
	constexpr int per_thread = 4000; /* fits the 16-bit counter */
	C ret_counter, inc_counter, tas_counter;
	O::init(&ret_counter);
	O::init(&inc_counter);
	O::init(&tas_counter);
	// Sized before the threads start. A thread touches just its own element of seen and won, so
	// neither needs a lock.
	std::vector<std::vector<V>> seen(threads);
	std::vector<int> won(threads, 0);
	std::vector<std::thread> pool;
	for (int t = 0; t < threads; t++)
		pool.emplace_back([&, t] {
			seen[t].reserve(per_thread);
			for (int i = 0; i < per_thread; i++) {
				seen[t].push_back(O::add_return(&ret_counter, 1));
				// The four steps add 1 + 2 - 1 - 1 = 1 per pass, so this counter also ends at
				// 32000.
				O::inc(&inc_counter);
				O::add(&inc_counter, 2);
				O::sub(&inc_counter, 1);
				O::dec(&inc_counter);
				won[t] += O::test_and_set(&tas_counter);
			}
		});
	for (auto &th : pool)
		th.join();
	EXPECT_EQ(O::read(&ret_counter), threads * per_thread);
	EXPECT_EQ(O::read(&inc_counter), threads * per_thread);
	int winners = 0;
	for (int w : won)
		winners += w;
	// tas_counter is not cleared again, so one of the 32000 attempts wins.
	EXPECT_EQ(winners, 1);
	std::vector<V> all;
	for (auto &s : seen)
		all.insert(all.end(), s.begin(), s.end());
	std::sort(all.begin(), all.end());
	// Sorted, the values have to be exactly 1 to 32000, which rules out gaps as well as
	// duplicates.
	for (int i = 0; i < threads * per_thread; i++)
		ASSERT_EQ(all[i], i + 1);
}

TEST(Barriers, CompileAndOrderAPublication)
{
	/* A message passed with store/load barriers: the reader that sees the
	 * flag sees the data. */
	static int data;
	// Static, so the lambda can use both without a capture. The flag is cleared before the writer
	// starts, or the loop below could end too early.
	static ovx_atomic32_t flag;
	ovx_atomic32_init(&flag);
	std::thread writer([] {
		__atomic_store_n(&data, 123, __ATOMIC_RELAXED);
		// Keeps the store to data ahead of the store to flag; the read barrier after the loop
		// keeps the two loads in the matching order. Both halves are needed.
		ovx_smp_wmb();
		ovx_atomic32_set(&flag, 1);
	});
	while (ovx_atomic32_read(&flag) == 0)
		;
	ovx_smp_rmb();
	EXPECT_EQ(__atomic_load_n(&data, __ATOMIC_RELAXED), 123);
	writer.join();
	// The remaining barriers are just compiled and executed; no result depends on them.
	ovx_smp_mb();
	ovx_mb();
	ovx_wmb();
	ovx_rmb();
	ovx_compiler_barrier();
}

} // namespace
