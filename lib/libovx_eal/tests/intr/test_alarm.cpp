#include <gtest/gtest.h>

#include <errno.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "intr_fixture.h"
#include "ovx_alarm.h"
#include "ovx_errno.h"

using namespace std::chrono_literals;

namespace {

using Alarm = EalTest;

struct Fired {
	std::mutex m;
	std::vector<intptr_t> order;
	std::vector<std::string> threads;
	std::vector<uint64_t> at_us;
	std::atomic<int> n{0};
};
Fired fired;

void record(void *arg)
{
	{
		std::lock_guard<std::mutex> g(fired.m);
		fired.order.push_back(reinterpret_cast<intptr_t>(arg));
		fired.threads.push_back(thread_name());
		fired.at_us.push_back(mono_us());
	}
	fired.n++;
}

void *tag(intptr_t i) { return reinterpret_cast<void *>(i); }

TEST_F(Alarm, RefusesBadArguments)
{
	EXPECT_EQ(ovx_eal_alarm_set(0, record, nullptr), -22);
	EXPECT_EQ(ovx_eal_alarm_set(1000, nullptr, nullptr), -22);
	EXPECT_EQ(ovx_eal_alarm_set(UINT64_MAX - 1000000 + 1, record, nullptr), -22);
	ovx_errno = 0;
	EXPECT_EQ(ovx_eal_alarm_cancel(nullptr, nullptr), -1);
	EXPECT_EQ(ovx_errno, 22);
}

TEST_F(Alarm, FiresInTheInterruptThreadAfterTheDelay)
{
	uint64_t start = mono_us();
	ASSERT_EQ(ovx_eal_alarm_set(1000, record, tag(7)), 0);
	ASSERT_TRUE(ovx_test::wait_for([] { return fired.n == 1; }, 5000ms));
	std::lock_guard<std::mutex> g(fired.m);
	EXPECT_EQ(fired.order[0], 7);
	EXPECT_EQ(fired.threads[0], "eal-intr-thread");
	EXPECT_GE(fired.at_us[0] - start, 1000u);
}

TEST_F(Alarm, FireInTimeOrderAndEqualDelaysInSetOrder)
{
	/* Delays far apart: a test thread descheduled between two sets (a
	 * loaded machine) must not move one deadline past another; half a
	 * second apart, a stall of a few hundred ms between the sets does not. */
	ASSERT_EQ(ovx_eal_alarm_set(1200000, record, tag(3)), 0);
	ASSERT_EQ(ovx_eal_alarm_set(200000, record, tag(1)), 0);
	ASSERT_EQ(ovx_eal_alarm_set(700000, record, tag(2)), 0);
	ASSERT_EQ(ovx_eal_alarm_set(700000, record, tag(21)), 0);
	ASSERT_EQ(ovx_eal_alarm_set(700000, record, tag(22)), 0);
	ASSERT_TRUE(ovx_test::wait_for([] { return fired.n == 5; }, 5000ms));
	std::lock_guard<std::mutex> g(fired.m);
	EXPECT_EQ(fired.order, (std::vector<intptr_t>{1, 2, 21, 22, 3}));
}

TEST_F(Alarm, EarlierAlarmRearmsTheTimer)
{
	/* The later alarm far out, so that a late wake-up of a loaded machine
	 * cannot pass for the timer left at the first deadline. */
	uint64_t start = mono_us();
	ASSERT_EQ(ovx_eal_alarm_set(10000000, record, tag(2)), 0);
	ASSERT_EQ(ovx_eal_alarm_set(5000, record, tag(1)), 0);
	ASSERT_TRUE(ovx_test::wait_for([] { return fired.n == 1; }, 9000ms));
	EXPECT_LT(mono_us() - start, 5000000u);
	EXPECT_EQ(ovx_eal_alarm_cancel(record, tag(2)), 1);
}

/* The usual periodic poll: the callback sets the next alarm. */
std::atomic<int> ticks{0};
void tick(void *)
{
	if (++ticks < 5)
		ovx_eal_alarm_set(1000, tick, nullptr);
}

TEST_F(Alarm, CallbackSetsTheNextAlarm)
{
	ASSERT_EQ(ovx_eal_alarm_set(1000, tick, nullptr), 0);
	ASSERT_TRUE(ovx_test::wait_for([] { return ticks == 5; }, 5000ms));
	usleep(20000);
	EXPECT_EQ(ticks, 5);
}

TEST_F(Alarm, CancelPendingAndFired)
{
	ASSERT_EQ(ovx_eal_alarm_set(1000000, record, tag(1)), 0);
	ASSERT_EQ(ovx_eal_alarm_set(1000000, record, tag(2)), 0);
	ASSERT_EQ(ovx_eal_alarm_set(1000000, record, tag(2)), 0);
	ASSERT_EQ(ovx_eal_alarm_set(1000000, tick, tag(2)), 0);
	EXPECT_EQ(ovx_eal_alarm_cancel(record, tag(2)), 2);
	EXPECT_EQ(ovx_eal_alarm_cancel(record, (void *)-1), 1);
	EXPECT_EQ(ovx_eal_alarm_cancel(tick, (void *)-1), 1);

	ASSERT_EQ(ovx_eal_alarm_set(1000, record, tag(3)), 0);
	ASSERT_TRUE(ovx_test::wait_for([] { return fired.n == 1; }, 5000ms));
	ovx_errno = 0;
	EXPECT_EQ(ovx_eal_alarm_cancel(record, tag(3)), 0);
	EXPECT_EQ(ovx_errno, 2);
}

/* Cancelling itself from its own callback is noted, not waited for. */
std::atomic<int> self_cancel{-100}, self_errno{0}, other_cancelled{-100};
void cancel_self(void *)
{
	ovx_errno = 0;
	self_cancel = ovx_eal_alarm_cancel(cancel_self, (void *)-1);
	self_errno = ovx_errno;
	other_cancelled = ovx_eal_alarm_cancel(record, (void *)-1);
}

TEST_F(Alarm, CancelFromOwnCallback)
{
	ASSERT_EQ(ovx_eal_alarm_set(500000, record, tag(9)), 0);
	ASSERT_EQ(ovx_eal_alarm_set(1000, cancel_self, nullptr), 0);
	/* The callback's last store: the others are read only once it is seen. */
	ASSERT_TRUE(ovx_test::wait_for([] { return other_cancelled != -100; }, 5000ms));
	EXPECT_EQ(self_cancel, 0);
	EXPECT_EQ(self_errno, 115);
	/* A callback may cancel other alarms without deadlock. */
	EXPECT_EQ(other_cancelled, 1);
}

/* A cancel from another thread waits for a running callback. */
std::atomic<bool> slow_started{false}, slow_done{false};
void slow(void *)
{
	slow_started = true;
	usleep(100000);
	slow_done = true;
}

TEST_F(Alarm, CancelWaitsForARunningCallback)
{
	ASSERT_EQ(ovx_eal_alarm_set(1000, slow, nullptr), 0);
	ASSERT_TRUE(ovx_test::wait_for([] { return slow_started.load(); }, 5000ms));
	ovx_errno = 0;
	EXPECT_EQ(ovx_eal_alarm_cancel(slow, nullptr), 0);
	EXPECT_TRUE(slow_done);
	EXPECT_EQ(ovx_errno, 2);
}

/* Short alarms set from several threads while others fire: none is lost,
 * even when the next one is already due by the time the timer is re-armed. */
std::atomic<int> burst{0};
void count_burst(void *) { burst++; }

TEST_F(Alarm, NoDueAlarmIsLost)
{
	constexpr int THREADS = 4, PER_THREAD = 500;
	std::vector<std::thread> setters;
	for (int t = 0; t < THREADS; t++) {
		setters.emplace_back([t] {
			/* Side by side on their own CPUs, not queued on the master's. */
			ovx_test::unpin_this_thread();
			for (int i = 0; i < PER_THREAD; i++) {
				uint64_t us = 1 + uint64_t((i * 7 + t * 13) % 200);
				while (ovx_eal_alarm_set(us, count_burst, nullptr) != 0)
					;
				if (i % 50 == 0)
					usleep(100);
			}
		});
	}
	for (auto &s : setters)
		s.join();
	EXPECT_TRUE(ovx_test::wait_for([] { return burst == THREADS * PER_THREAD; }, 10000ms))
		<< burst << " of " << THREADS * PER_THREAD << " fired";
}

} // namespace
