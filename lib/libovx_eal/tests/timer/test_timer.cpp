#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "eal_timer.h"
#include "ovx_cycles.h"
#include "ovx_log.h"

using ovx::eal::eal_tsc_freq_find;
using ovx::eal::eal_timer_check_cpuinfo;

namespace {

class LogToMemory : public testing::Test {
protected:
	void SetUp() override
	{
		f_ = open_memstream(&buf_, &len_);
		ovx_openlog_stream(f_);
		ovx_log_set_global_level(OVX_LOG_DEBUG);
	}
	void TearDown() override
	{
		ovx_openlog_stream(nullptr);
		ovx_log_set_global_level(OVX_LOG_INFO);
		fclose(f_);
		free(buf_);
	}
	std::string text()
	{
		fflush(f_);
		return std::string(buf_, len_);
	}
	static std::string freq_line(uint64_t hz)
	{
		return "EAL: TSC frequency is ~" + std::to_string(hz / 1000) + " KHz\n";
	}

private:
	FILE *f_ = nullptr;
	char *buf_ = nullptr;
	size_t len_ = 0;
};

double now_s()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* The shortest of a few runs of fn, in seconds: one run can be stretched
 * by a descheduled thread on a loaded machine, the fastest of several
 * shows what the call itself costs. */
template <typename F> double fastest_of(int runs, F fn)
{
	double best = 1e9;
	for (int i = 0; i < runs; i++) {
		double t0 = now_s();
		fn();
		best = std::min(best, now_s() - t0);
	}
	return best;
}

using TscFrequency = LogToMemory;

TEST_F(TscFrequency, RegisterValueIsUsedWithoutMeasuring)
{
	uint64_t hz = 0;
	/* A measurement sleeps 100 ms every time. */
	EXPECT_LT(fastest_of(3, [&] { hz = eal_tsc_freq_find(25000000); }), 0.05);
	EXPECT_EQ(hz, 25000000u);
	EXPECT_EQ(ovx_get_tsc_hz(), 25000000u);
	EXPECT_EQ(text(), freq_line(25000000) + freq_line(25000000) + freq_line(25000000));
}

/* With the register at 0 the counter is measured against the clock: the
 * result must agree with the counter's rate over a longer interval. */
TEST_F(TscFrequency, MeasuredWhenRegisterReadsZero)
{
	uint64_t hz = eal_tsc_freq_find(0);
	ASSERT_GT(hz, 0u);
	EXPECT_EQ(text(), freq_line(hz));

	/* A thread descheduled between reading the clock and the counter
	 * (here or in the measurement) skews one try; a wrong rate is wrong
	 * in every try. */
	double rate = 0;
	for (int attempt = 0; attempt < 3; attempt++) {
		if (attempt > 0)
			hz = eal_tsc_freq_find(0);
		double t0 = now_s();
		uint64_t c0 = ovx_get_timer_cycles();
		usleep(300000);
		rate = (double)(ovx_get_timer_cycles() - c0) / (now_s() - t0);
		if (std::abs((double)hz - rate) <= rate * 0.3)
			break;
	}
	EXPECT_NEAR((double)hz, rate, rate * 0.3);
}

/* Start-up: on Arm the counter-frequency register answers; where it reads
 * 0 the measured path runs. Either way the line shows what was stored. */
TEST_F(TscFrequency, TimerInitStoresAndPrintsTheFrequency)
{
	ASSERT_EQ(ovx_eal_timer_init(), 0);
	EXPECT_EQ(eal_timer_source, EAL_TIMER_TSC);
	uint64_t hz = ovx_get_tsc_hz();
	ASSERT_GT(hz, 0u);
	if (ovx_arch_counter_freq() != 0) {
		EXPECT_EQ(hz, ovx_arch_counter_freq());
	}
	EXPECT_EQ(ovx_get_timer_hz(), hz);
	EXPECT_EQ(text().rfind(freq_line(hz), 0), 0u) << text();
	printf("counter frequency %lu Hz (register %lu)\n", (unsigned long)hz,
	       (unsigned long)ovx_arch_counter_freq());
}

using CpuinfoCheck = LogToMemory;

TEST_F(CpuinfoCheck, WarnsOnlyForAFirstFlagsLineMissingAClockFlag)
{
	std::string long_flags = "flags\t\t:";
	for (int i = 0; i < 120; i++)
		long_flags += " feat" + std::to_string(i);
	long_flags += " constant_tsc nonstop_tsc\n";
	const std::string warn = "EAL: WARNING: cpu flags constant_tsc=";
	const struct {
		std::string content;
		std::string expect;
	} cases[] = {
		{"processor\t: 0\nflags\t\t: fpu constant_tsc nonstop_tsc\n", ""},
		{"flags\t\t: fpu constant_tsc\n", warn + "yes nonstop_tsc=no -> using unreliable clock cycles !\n"},
		{"flags\t\t: nonstop_tsc\n", warn + "no nonstop_tsc=yes -> using unreliable clock cycles !\n"},
		{"flags\t\t: fpu\nflags\t\t: constant_tsc nonstop_tsc\n",
		 warn + "no nonstop_tsc=no -> using unreliable clock cycles !\n"},
		{"processor\t: 0\nFeatures\t: fp asimd crc32\n", ""}, /* Arm listings have no flags line */
		{long_flags, ""}, /* a list longer than 512 bytes is read whole */
	};
	char path[] = "/tmp/ovx_cpuinfo_XXXXXX";
	int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	close(fd);
	for (const auto &c : cases) {
		FILE *f = fopen(path, "w");
		fputs(c.content.c_str(), f);
		fclose(f);
		size_t before = text().size();
		eal_timer_check_cpuinfo(path);
		EXPECT_EQ(text().substr(before), c.expect) << c.content.substr(0, 60);
	}
	unlink(path);
	size_t before = text().size();
	eal_timer_check_cpuinfo("/nonexistent/cpuinfo");
	EXPECT_EQ(text().substr(before), "EAL: WARNING: Unable to open /proc/cpuinfo\n");
}

/* The counter's rate, rounded up: cycles read before and after each clock
 * reading bracket it, so a thread descheduled between two reads can only
 * make the figure larger. A measured rate that came out low (a stall in
 * start-up's measurement) would make every delay below too short. */
uint64_t counter_hz_at_least()
{
	uint64_t c0 = ovx_get_timer_cycles();
	double t0 = now_s();
	usleep(200000);
	double t1 = now_s();
	uint64_t c1 = ovx_get_timer_cycles();
	return (uint64_t)((double)(c1 - c0) / (t1 - t0)) + 1;
}

TEST(Delay, BlockWaitsAtLeastTheTime)
{
	eal_tsc_freq_find(counter_hz_at_least());
	EXPECT_LT(fastest_of(3, [] { ovx_delay_us_block(0); }), 0.01);
	double t0 = now_s();
	ovx_delay_us_block(1000);
	EXPECT_GE(now_s() - t0, 0.0009);
	t0 = now_s();
	ovx_delay_ms(2);
	EXPECT_GE(now_s() - t0, 0.0019);
}

unsigned last_delay;
void fake_delay(unsigned us) { last_delay = us; }

TEST(Delay, CallbackReplacesTheDelayAndNullRestoresIt)
{
	EXPECT_EQ(ovx_delay_us, &ovx_delay_us_block);
	ovx_delay_us_callback_register(fake_delay);
	ovx_delay_us(5);
	EXPECT_EQ(last_delay, 5u);
	ovx_delay_ms(3);
	EXPECT_EQ(last_delay, 3000u);
	ovx_delay_us_callback_register(nullptr);
	EXPECT_EQ(ovx_delay_us, &ovx_delay_us_block);
}

} // namespace
