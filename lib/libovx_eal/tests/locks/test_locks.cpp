/*
 * Exercises the spinlock and the read-write lock first without contention, where the lock word can
 * be compared with exact values, and then under contention, where plain data guarded by the lock
 * shows whether exclusion holds. Threads from run_threads are joined before it returns, so the
 * closing checks read the shared data without taking the lock. One spinlock case contends between
 * a parent and its forked child instead of threads.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ovx_rwlock.h"
#include "ovx_spinlock.h"
#include "ovx_test_wait.h"

using namespace std::chrono_literals;

namespace {

constexpr int kThreads = 8;
constexpr int kIters = 20000;

// Calls fn(0) to fn(n - 1), each on its own thread. Lambdas may capture the caller's locals by
// reference because every thread is joined before the return.
template <typename F> void run_threads(int n, F fn)
{
	std::vector<std::thread> pool;
	for (int t = 0; t < n; t++)
		pool.emplace_back(fn, t);
	for (auto &th : pool)
		th.join();
}

TEST(Spinlock, StatesAndTrylock)
{
	ovx_spinlock_t sl = OVX_SPINLOCK_INITIALIZER;
	EXPECT_EQ(sl.locked, 0);
	ovx_spinlock_lock(&sl);
	EXPECT_EQ(sl.locked, 1);
	EXPECT_EQ(ovx_spinlock_is_locked(&sl), 1);
	EXPECT_EQ(ovx_spinlock_trylock(&sl), 0);
	ovx_spinlock_unlock(&sl);
	EXPECT_EQ(sl.locked, 0);
	EXPECT_EQ(ovx_spinlock_trylock(&sl), 1);
	ovx_spinlock_unlock(&sl);
	ovx_spinlock_lock(&sl);
	// Init on a held lock simply resets the word from 1 to 0; no unlock comes first.
	ovx_spinlock_init(&sl);
	EXPECT_EQ(sl.locked, 0);
}

/* Plain (non-atomic) data protected only by the lock: a broken lock loses
 * increments and the thread sanitizer reports the race. */
TEST(Spinlock, ManyThreadsExactCount)
{
	ovx_spinlock_t sl = OVX_SPINLOCK_INITIALIZER;
	long counter = 0;
	long pairs[2] = {0, 0};
	run_threads(kThreads, [&](int t) {
		for (int i = 0; i < kIters; i++) {
			// Odd threads try first and block only when the try returns 0, so both ways of taking
			// the lock compete. Either way the lock is held exactly once afterwards.
			if (t % 2 == 0 || ovx_spinlock_trylock(&sl) == 0)
				ovx_spinlock_lock(&sl);
			counter++;
			pairs[0]++;
			pairs[1] = pairs[0];
			ovx_spinlock_unlock(&sl);
		}
	});
	EXPECT_EQ(counter, (long)kThreads * kIters);
	EXPECT_EQ(pairs[1], counter);
}

/* The lock words hold no process identity: they work in memory shared by
 * two processes. */
TEST(Spinlock, WorksAcrossProcesses)
{
	struct Shared {
		ovx_spinlock_t sl;
		long counter;
	};
	// The mapping must be shared: with a private one each process would count to 20000 in its own
	// copy.
	void *mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(mem, MAP_FAILED);
	auto *sh = static_cast<Shared *>(mem);
	ovx_spinlock_init(&sh->sl);
	sh->counter = 0;
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	for (int i = 0; i < kIters; i++) {
		ovx_spinlock_lock(&sh->sl);
		sh->counter++;
		ovx_spinlock_unlock(&sh->sl);
	}
	// Both processes run the loop above. The child leaves through _exit so that it neither runs
	// the checks below nor the parent's exit handlers.
	if (pid == 0)
		_exit(0);
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	EXPECT_EQ(sh->counter, 2L * kIters);
	munmap(mem, sizeof(Shared));
}

TEST(Rwlock, CountsReadersAndOneWriter)
{
	ovx_rwlock_t rw = OVX_RWLOCK_INITIALIZER;
	ovx_rwlock_read_lock(&rw);
	ovx_rwlock_read_lock(&rw);
	EXPECT_EQ(rw.cnt, 2);
	ovx_rwlock_read_unlock(&rw);
	ovx_rwlock_read_unlock(&rw);
	EXPECT_EQ(rw.cnt, 0);
	ovx_rwlock_write_lock(&rw);
	EXPECT_EQ(rw.cnt, -1);
	ovx_rwlock_write_unlock(&rw);
	EXPECT_EQ(rw.cnt, 0);
}

TEST(Rwlock, WriterWaitsForReaderAndReadersWaitForWriter)
{
	ovx_rwlock_t rw = OVX_RWLOCK_INITIALIZER;
	std::atomic<int> writer_in{0};

	ovx_rwlock_read_lock(&rw);
	std::thread writer([&] {
		ovx_rwlock_write_lock(&rw);
		writer_in = 1;
		/* Hold it until the readers below are seen waiting. */
		while (writer_in.load() != 2)
			std::this_thread::yield();
		ovx_rwlock_write_unlock(&rw);
	});
	// A slow writer thread cannot fail this check: writer_in stays 0 for as long as the read lock
	// is held.
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_EQ(writer_in.load(), 0);
	ovx_rwlock_read_unlock(&rw);
	ASSERT_TRUE(ovx_test::wait_for([&] { return writer_in.load() == 1; }, 5s));
	EXPECT_EQ(rw.cnt, -1);

	std::atomic<int> readers_in{0};
	std::vector<std::thread> readers;
	for (int i = 0; i < 3; i++)
		readers.emplace_back([&] {
			ovx_rwlock_read_lock(&rw);
			readers_in++;
			ovx_rwlock_read_unlock(&rw);
		});
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_EQ(readers_in.load(), 0);
	// Lets the writer leave its loop; joining before this store would wait forever.
	writer_in = 2;
	writer.join();
	for (auto &r : readers)
		r.join();
	EXPECT_EQ(readers_in.load(), 3);
	EXPECT_EQ(rw.cnt, 0);
}

/* Writers keep two plain fields equal; readers must never see them apart. */
TEST(Rwlock, ManyThreadsReadersSeeConsistentState)
{
	ovx_rwlock_t rw = OVX_RWLOCK_INITIALIZER;
	long a = 0, b = 0;
	std::atomic<long> torn{0};
	constexpr int writers = kThreads / 2;
	run_threads(kThreads, [&](int t) {
		// Each thread does 10000 rounds, so the 4 writers bring a to 40000.
		for (int i = 0; i < kIters / 2; i++) {
			if (t < writers) {
				ovx_rwlock_write_lock(&rw);
				a++;
				b = a;
				ovx_rwlock_write_unlock(&rw);
			} else {
				ovx_rwlock_read_lock(&rw);
				if (a != b)
					torn++;
				ovx_rwlock_read_unlock(&rw);
			}
		}
	});
	EXPECT_EQ(torn.load(), 0);
	EXPECT_EQ(a, (long)writers * (kIters / 2));
	EXPECT_EQ(rw.cnt, 0);
}

} // namespace
