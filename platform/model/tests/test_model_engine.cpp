/* The engine loop: passes in the caller's thread, or on a thread of its
 * own that blocks every signal, naps within bounds and keeps off the CPUs
 * enabled lcores are pinned to. */
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "ovx_lcore.h"
#include "model_engine.h"

namespace {

using namespace ovx::model;

TEST(EngineLoop, PumpRunsEveryStepInOrderAndARemovedStepNeverAgain)
{
	EngineLoop loop;
	std::string seen;
	const unsigned a = loop.add([&] { seen += 'a'; });
	loop.add([&] { seen += 'b'; });
	loop.pump();
	loop.remove(a);
	loop.pump();
	EXPECT_EQ(seen, "abb");
	EXPECT_EQ(loop.passes(), 2u);
}

TEST(EngineLoop, ThreadBlocksSignalsAvoidsLcoreCpusAndStopsWithinANap)
{
	const long ncpu = sysconf(_SC_NPROCESSORS_CONF);
	if (ncpu < 2)
		GTEST_SKIP() << "one CPU: nowhere to keep away from";
	/* Lcore 0 pinned to CPU 0: the loop's thread must not run there. */
	cpu_set_t saved = lcore_config[0].cpuset;
	CPU_ZERO(&lcore_config[0].cpuset);
	CPU_SET(0, &lcore_config[0].cpuset);
	cpu_set_t want;
	ASSERT_TRUE(engine_cpus(&want));
	EXPECT_FALSE(CPU_ISSET(0, &want));
	EXPECT_TRUE(CPU_ISSET(1, &want));

	std::atomic<int> blocked{-1}, on_cpu0{-1};
	EngineLoop loop;
	loop.add([&] {
		sigset_t cur;
		pthread_sigmask(SIG_SETMASK, nullptr, &cur);
		blocked = sigismember(&cur, SIGINT) && sigismember(&cur, SIGTERM) && sigismember(&cur, SIGUSR1);
		cpu_set_t mine;
		pthread_getaffinity_np(pthread_self(), sizeof(mine), &mine);
		on_cpu0 = CPU_ISSET(0, &mine);
	});
	loop.start(EngineLoop::MAX_NAP_US * 1000); /* asks for 10 s, naps at most the bound */
	while (loop.passes() < 2)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	const auto t0 = std::chrono::steady_clock::now();
	loop.stop();
	const auto waited = std::chrono::steady_clock::now() - t0;
	lcore_config[0].cpuset = saved;
	EXPECT_EQ(blocked.load(), 1) << "signals blocked in the loop's thread";
	/* The set is refused when CPU 1 is outside this process's cgroup. */
	cpu_set_t allowed;
	sched_getaffinity(0, sizeof(allowed), &allowed);
	if (CPU_ISSET(1, &allowed)) {
		EXPECT_EQ(on_cpu0.load(), 0) << "kept off the lcore's CPU";
	}
	EXPECT_LT(waited, std::chrono::seconds(1)) << "stop() wakes the nap";
	sigset_t cur;
	pthread_sigmask(SIG_SETMASK, nullptr, &cur);
	EXPECT_FALSE(sigismember(&cur, SIGINT)) << "the starter's mask is restored";
}

TEST(EngineLoop, AllCpusTakenByLcoresLeavesTheThreadWhereItIs)
{
	const long ncpu = sysconf(_SC_NPROCESSORS_CONF);
	cpu_set_t saved = lcore_config[0].cpuset;
	CPU_ZERO(&lcore_config[0].cpuset);
	for (long c = 0; c < ncpu && c < CPU_SETSIZE; c++)
		CPU_SET(c, &lcore_config[0].cpuset);
	cpu_set_t set;
	EXPECT_FALSE(engine_cpus(&set));
	lcore_config[0].cpuset = saved;
}

} // namespace
