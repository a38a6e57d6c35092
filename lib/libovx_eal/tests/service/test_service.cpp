#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "../intr/intr_fixture.h"
#include "ovx_eal.h"
#include "ovx_launch.h"
#include "ovx_lcore.h"
#include "ovx_service.h"
#include "ovx_service_component.h"

using namespace std::chrono_literals;

namespace {

/* Lcores 0-3, of which 2 and 3 are service lcores. */
class Services : public ::testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		args.arg("-l").arg("0-3").arg("-s").arg("0xC");
		ASSERT_GE(args.init(), 0);
	}
	static uint32_t add(const char *name, ovx_service_func fn, void *data = nullptr,
			    uint32_t caps = 0)
	{
		ovx_service_spec spec{};
		snprintf(spec.name, sizeof(spec.name), "%s", name);
		spec.callback = fn;
		spec.callback_data = data;
		spec.capabilities = caps;
		uint32_t id = UINT32_MAX;
		EXPECT_EQ(ovx_service_component_register(&spec, &id), 0);
		EXPECT_EQ(ovx_service_component_runstate_set(id, 1), 0);
		return id;
	}
	static std::string dump(uint32_t id)
	{
		char *buf = nullptr;
		size_t len = 0;
		FILE *f = open_memstream(&buf, &len);
		EXPECT_EQ(ovx_service_dump(f, id), 0);
		fclose(f);
		std::string s(buf, len);
		free(buf);
		return s;
	}
};

int32_t nop(void *) { return 0; }

/* Keeps a call busy for a while without sleeping. */
void spin(int n)
{
	for (int i = 0; i < n; i++)
		asm volatile("" ::: "memory");
}

TEST_F(Services, ServiceLcoresFromTheCommandLine)
{
	uint32_t ids[4] = {};
	ASSERT_EQ(ovx_service_lcore_count(), 2);
	ASSERT_EQ(ovx_service_lcore_list(ids, 4), 2);
	EXPECT_EQ(ids[0], 2u);
	EXPECT_EQ(ids[1], 3u);
	EXPECT_EQ(ovx_service_lcore_list(ids, 1), -12);
	EXPECT_EQ(ovx_service_lcore_list(nullptr, 4), -22);
	EXPECT_EQ(ovx_eal_lcore_role(2), OVX_LCORE_ROLE_SERVICE);
	EXPECT_EQ(ovx_eal_lcore_role(1), OVX_LCORE_ROLE_NORMAL);
	/* Start-up's default start already runs them; nothing was registered. */
	EXPECT_EQ(ovx_service_lcore_start(2), -114);
	EXPECT_EQ(ovx_service_lcore_add(2), -114);
	EXPECT_EQ(ovx_service_lcore_del(2), -16);
	EXPECT_EQ(ovx_service_lcore_count_services(2), 0);
	EXPECT_EQ(ovx_service_lcore_count_services(1), -95);
	EXPECT_EQ(ovx_service_lcore_count_services(16), -22);
	EXPECT_EQ(ovx_service_init(), -114);
}

TEST_F(Services, RegistrationAndLookups)
{
	ovx_service_spec spec{};
	uint32_t id;
	spec.callback = nop;
	EXPECT_EQ(ovx_service_component_register(&spec, &id), -22); /* empty name */
	snprintf(spec.name, sizeof(spec.name), "s");
	spec.callback = nullptr;
	EXPECT_EQ(ovx_service_component_register(&spec, &id), -22);
	EXPECT_EQ(ovx_service_component_register(nullptr, &id), -22);

	uint32_t a = add("alpha", nop, nullptr, OVX_SERVICE_MT_SAFE);
	uint32_t b = add("beta", nop);
	EXPECT_EQ(ovx_service_get_count(), 2u);
	EXPECT_EQ(ovx_service_get_by_name("beta", &id), 0);
	EXPECT_EQ(id, b);
	EXPECT_EQ(ovx_service_get_by_name("gamma", &id), -19);
	EXPECT_EQ(ovx_service_get_by_name("beta", nullptr), -22);
	EXPECT_STREQ(ovx_service_get_name(a), "alpha");
	EXPECT_EQ(ovx_service_get_name(63), nullptr);
	EXPECT_EQ(ovx_service_probe_capability(a, OVX_SERVICE_MT_SAFE), 1);
	EXPECT_EQ(ovx_service_probe_capability(b, OVX_SERVICE_MT_SAFE), 0);
	EXPECT_EQ(ovx_service_probe_capability(63, OVX_SERVICE_MT_SAFE), -22);

	/* 64 slots; a freed slot is taken again first. */
	for (int i = 2; i < OVX_SERVICE_NUM_MAX; i++)
		add(("s" + std::to_string(i)).c_str(), nop);
	snprintf(spec.name, sizeof(spec.name), "one-too-many");
	spec.callback = nop;
	EXPECT_EQ(ovx_service_component_register(&spec, &id), -28);
	EXPECT_EQ(ovx_service_component_unregister(b), 0);
	EXPECT_EQ(ovx_service_component_unregister(b), -22);
	EXPECT_EQ(ovx_service_component_unregister(64), -22);
	EXPECT_EQ(ovx_service_get_by_name("beta", &id), -19);
	EXPECT_EQ(ovx_service_component_register(&spec, &id), 0);
	EXPECT_EQ(id, b);
}

TEST_F(Services, RunStateAndStartCheck)
{
	uint32_t id = add("svc", nop);
	EXPECT_EQ(ovx_service_runstate_set(id, 7), 0); /* any non-zero is running */
	/* Both run states are 1, but no lcore is mapped. */
	EXPECT_EQ(ovx_service_runstate_get(id), 0);
	EXPECT_EQ(ovx_service_set_runstate_mapped_check(id, 0), 0);
	EXPECT_EQ(ovx_service_runstate_get(id), 1);
	EXPECT_EQ(ovx_service_component_runstate_set(id, 0), 0);
	EXPECT_EQ(ovx_service_runstate_get(id), 0);
	EXPECT_EQ(ovx_service_runstate_get(63), -22);
	EXPECT_EQ(ovx_service_runstate_set(63, 1), -22);
	EXPECT_EQ(ovx_service_set_stats_enable(63, 1), 0);

	EXPECT_EQ(ovx_service_map_lcore_set(id, 1, 1), -22); /* not a service lcore */
	EXPECT_EQ(ovx_service_map_lcore_set(id, 16, 1), -22);
	EXPECT_EQ(ovx_service_map_lcore_set(63, 2, 1), -22);
	EXPECT_EQ(ovx_service_map_lcore_get(id, 2), 0);
	EXPECT_EQ(ovx_service_map_lcore_set(id, 2, 1), 0);
	EXPECT_EQ(ovx_service_map_lcore_get(id, 2), 1);
	EXPECT_EQ(ovx_service_lcore_count_services(2), 1);
}

/* Default start: services round-robin over the service lcores in order,
 * every registered slot (also behind a hole left by an unregister). */
TEST_F(Services, DefaultStartMapsRoundRobin)
{
	uint32_t s0 = add("s0", nop), s1 = add("s1", nop), s2 = add("s2", nop);
	ASSERT_EQ(ovx_service_start_with_defaults(), 0);
	EXPECT_EQ(ovx_service_map_lcore_get(s0, 2), 1);
	EXPECT_EQ(ovx_service_map_lcore_get(s0, 3), 0);
	EXPECT_EQ(ovx_service_map_lcore_get(s1, 2), 0);
	EXPECT_EQ(ovx_service_map_lcore_get(s1, 3), 1);
	EXPECT_EQ(ovx_service_map_lcore_get(s2, 2), 1);
	EXPECT_EQ(ovx_service_map_lcore_get(s2, 3), 0);
	for (uint32_t s : {s0, s1, s2})
		EXPECT_EQ(ovx_service_runstate_get(s), 1);
}

TEST_F(Services, DefaultStartMapsServicesBehindAHole)
{
	uint32_t s0 = add("s0", nop), s1 = add("s1", nop), s2 = add("s2", nop),
		 s3 = add("s3", nop);
	ASSERT_EQ(ovx_service_component_unregister(s1), 0);
	ASSERT_EQ(ovx_service_start_with_defaults(), 0);
	EXPECT_EQ(ovx_service_map_lcore_get(s0, 2), 1);
	EXPECT_EQ(ovx_service_map_lcore_get(s2, 3), 1);
	EXPECT_EQ(ovx_service_map_lcore_get(s3, 2), 1);
	EXPECT_EQ(ovx_service_runstate_get(s3), 1);
}

TEST_F(Services, DefaultStartWithoutServiceLcores)
{
	ASSERT_EQ(ovx_service_lcore_reset_all(), 0);
	EXPECT_EQ(ovx_service_lcore_count(), 0);
	EXPECT_EQ(ovx_eal_lcore_role(2), OVX_LCORE_ROLE_NORMAL);
	EXPECT_EQ(ovx_service_start_with_defaults(), -95);
}

/* A service that is not multi-thread safe, mapped to both service lcores,
 * never runs on two at once, also while its second lcore is being mapped. */
struct Exclusive {
	std::atomic<int> inside{0};
	std::atomic<int> overlaps{0};
	std::atomic<uint32_t> lcores_seen{0};
	std::atomic<uint64_t> calls{0};
};
Exclusive excl;

int32_t unsafe_service(void *)
{
	if (excl.inside.fetch_add(1) != 0)
		excl.overlaps++;
	excl.lcores_seen |= 1u << ovx_lcore_id();
	excl.calls++;
	spin(20000);
	excl.inside.fetch_sub(1);
	return 0;
}

TEST_F(Services, MtUnsafeServiceNeverRunsTwiceAtOnce)
{
	uint32_t id = add("unsafe", unsafe_service);
	ASSERT_EQ(ovx_service_runstate_set(id, 1), 0);
	ASSERT_EQ(ovx_service_map_lcore_set(id, 2, 1), 0);
	ASSERT_TRUE(ovx_test::wait_for([] { return excl.calls > 1000; }, 5000ms));
	/* Lcore 2 runs it without the lock: neither mapping lcore 3 nor taking it
	 * away again may let a call of one overlap a call of the other. Each
	 * change waits for both lcores' rounds, which pinned lcores sharing
	 * busy CPUs (or emulated ones) finish slowly: past 10 s the toggling
	 * stops early, so the test ends well within its time limit. */
	const uint64_t toggle_end = mono_us() + 10000000;
	for (int i = 0; i < 300 && (i < 30 || mono_us() < toggle_end); i++) {
		ASSERT_EQ(ovx_service_map_lcore_set(id, 3, 1), 0);
		usleep(50);
		ASSERT_EQ(ovx_service_map_lcore_set(id, 3, 0), 0);
		usleep(50);
	}
	ASSERT_EQ(ovx_service_map_lcore_set(id, 3, 1), 0);
	uint64_t c = excl.calls;
	/* The calls are serialised, each a busy loop: under emulation on a
	 * loaded machine 20000 of them take several seconds. */
	ASSERT_TRUE(ovx_test::wait_for([c] { return excl.calls > c + 20000 && excl.lcores_seen == 0xC; }, 60000ms))
		<< "lcores seen " << excl.lcores_seen;
	/* An application lcore that asks for serialisation is refused while two are mapped. */
	EXPECT_EQ(ovx_service_run_iter_on_app_lcore(id, 1), -16);
	ASSERT_EQ(ovx_service_runstate_set(id, 0), 0);
	EXPECT_EQ(excl.overlaps, 0) << excl.calls << " calls";
}

TEST_F(Services, StoppingTheOnlyLcoreOfARunningServiceIsRefused)
{
	uint32_t id = add("only", nop);
	ASSERT_EQ(ovx_service_runstate_set(id, 1), 0);
	ASSERT_EQ(ovx_service_map_lcore_set(id, 2, 1), 0);
	EXPECT_EQ(ovx_service_lcore_stop(2), -16);
	ASSERT_EQ(ovx_service_map_lcore_set(id, 3, 1), 0);
	EXPECT_EQ(ovx_service_lcore_stop(2), 0);
	EXPECT_EQ(ovx_service_lcore_stop(2), -114);
	ASSERT_EQ(ovx_service_map_lcore_set(id, 2, 0), 0);
	EXPECT_EQ(ovx_service_lcore_stop(3), -16);
	ASSERT_EQ(ovx_service_runstate_set(id, 0), 0);
	EXPECT_EQ(ovx_service_lcore_stop(3), 0); /* a stopped service holds nothing */
	EXPECT_EQ(ovx_service_lcore_stop(1), -22);
	ASSERT_TRUE(ovx_test::wait_for([] { return ovx_eal_get_lcore_state(2) == OVX_LCORE_WAIT; }, 5000ms));
	EXPECT_EQ(ovx_service_lcore_del(2), 0);
	EXPECT_EQ(ovx_eal_lcore_role(2), OVX_LCORE_ROLE_NORMAL);
	EXPECT_EQ(ovx_service_map_lcore_get(id, 2), -22);
	EXPECT_EQ(ovx_service_lcore_add(2), 0);
	EXPECT_EQ(ovx_service_lcore_count_services(2), 0);
	EXPECT_EQ(ovx_service_lcore_start(2), 0);
}

/* A start whose launch fails leaves the lcore stopped, so a later start works. */
std::atomic<bool> hold{false}, held{false};
int32_t holding_service(void *)
{
	held = true;
	while (hold)
		usleep(100);
	return 0;
}

TEST_F(Services, FailedLaunchLeavesTheLcoreStopped)
{
	uint32_t id = add("hold", holding_service);
	hold = true;
	ASSERT_EQ(ovx_service_runstate_set(id, 1), 0);
	ASSERT_EQ(ovx_service_map_lcore_set(id, 2, 1), 0);
	ASSERT_TRUE(ovx_test::wait_for([] { return held.load(); }, 5000ms));
	ASSERT_EQ(ovx_service_runstate_set(id, 0), 0);
	ASSERT_EQ(ovx_service_lcore_stop(2), 0);
	/* The runner is still inside the call: the lcore is busy. */
	EXPECT_EQ(ovx_service_lcore_start(2), -16);
	hold = false;
	ASSERT_TRUE(ovx_test::wait_for([] { return ovx_eal_get_lcore_state(2) == OVX_LCORE_WAIT; }, 5000ms));
	EXPECT_EQ(ovx_service_lcore_start(2), 0);
	EXPECT_EQ(ovx_service_lcore_start(2), -114);
}

/* After unregister returns, no lcore calls the component any more: it may free its data. */
struct Component {
	std::atomic<bool> freed{false};
	std::atomic<int> after_free{0};
	std::atomic<uint64_t> calls{0};
};
Component comp;

int32_t component_service(void *data)
{
	auto *c = static_cast<Component *>(data);
	c->calls++;
	spin(500);
	if (c->freed)
		c->after_free++;
	return 0;
}

TEST_F(Services, UnregisterWaitsForRunningCalls)
{
	for (int round = 0; round < 200; round++) {
		comp.freed = false;
		uint32_t id = add("comp", component_service, &comp, OVX_SERVICE_MT_SAFE);
		ASSERT_EQ(ovx_service_runstate_set(id, 1), 0);
		ASSERT_EQ(ovx_service_map_lcore_set(id, 2, 1), 0);
		ASSERT_EQ(ovx_service_map_lcore_set(id, 3, 1), 0);
		uint64_t c = comp.calls;
		/* Mapping waits for the lcores' rounds: pinned lcores that share
		 * their CPUs with other work are slow to start calling. */
		ASSERT_TRUE(ovx_test::wait_for([c] { return comp.calls > c + 2; }, 30000ms));
		ASSERT_EQ(ovx_service_component_unregister(id), 0);
		comp.freed = true;
		usleep(200);
	}
	EXPECT_EQ(comp.after_free, 0);
}

std::atomic<int> app_calls{0};
int32_t count_call(void *)
{
	app_calls++;
	return 0;
}

TEST_F(Services, RunIterationOnTheApplicationLcore)
{
	uint32_t id = add("app", count_call);
	EXPECT_EQ(ovx_service_run_iter_on_app_lcore(id, 1), -8); /* not running */
	ASSERT_EQ(ovx_service_runstate_set(id, 1), 0);
	EXPECT_EQ(ovx_service_run_iter_on_app_lcore(id, 1), 0);
	EXPECT_EQ(ovx_service_run_iter_on_app_lcore(id, 0), 0);
	EXPECT_EQ(app_calls, 2);
	EXPECT_EQ(ovx_service_run_iter_on_app_lcore(63, 0), -22);
	/* Mapped to one service lcore and not multi-thread safe: serialised callers wait their turn. */
	ASSERT_EQ(ovx_service_map_lcore_set(id, 2, 1), 0);
	EXPECT_EQ(ovx_service_run_iter_on_app_lcore(id, 1), -16);
}

TEST_F(Services, DumpResetsOnlyTheSummary)
{
	uint32_t id = add("stat", count_call);
	ASSERT_EQ(ovx_service_runstate_set(id, 1), 0);
	ASSERT_EQ(ovx_service_set_stats_enable(id, 1), 0);
	for (int i = 0; i < 3; i++)
		ASSERT_EQ(ovx_service_run_iter_on_app_lcore(id, 0), 0);
	/* Counters and names as digits: "stat" carries none, the lcore ids do. */
	const std::string line3 = "Service stat Summary\n  stat: stats #\tcalls #\tcycles #\tavg: #\n";
	std::string one = dump(id);
	EXPECT_EQ(digits_to_hash(one), line3);
	EXPECT_NE(one.find("stats 1\tcalls 3\t"), std::string::npos) << one;
	EXPECT_EQ(dump(id), one);
	/* A single-service dump resets nothing; the summary prints and resets. */
	std::string all = dump(UINT32_MAX);
	EXPECT_EQ(digits_to_hash(all), "Services Summary\n  stat: stats #\tcalls #\tcycles #\tavg: #\n"
				       "Service Cores Summary\n#\t#\t\n#\t#\t\n");
	EXPECT_NE(all.find("stats 1\tcalls 3\t"), std::string::npos) << all;
	EXPECT_NE(all.find("Service Cores Summary\n02\t0\t\n03\t0\t\n"), std::string::npos) << all;
	EXPECT_EQ(dump(UINT32_MAX), "Services Summary\n  stat: stats 1\tcalls 0\tcycles 0\tavg: 0\n"
				    "Service Cores Summary\n02\t0\t\n03\t0\t\n");
	EXPECT_EQ(ovx_service_dump(stdout, 63), -22);
}

/* Lcore calls are counted per service lcore. */
TEST_F(Services, PerLcoreCallCounts)
{
	uint32_t id = add("counted", count_call);
	ASSERT_EQ(ovx_service_set_stats_enable(id, 1), 0);
	ASSERT_EQ(ovx_service_runstate_set(id, 1), 0);
	ASSERT_EQ(ovx_service_map_lcore_set(id, 3, 1), 0);
	/* The lcore counts a call once it has returned: with one call at a
	 * time, 12 entered means at least 11 counted. */
	ASSERT_TRUE(ovx_test::wait_for([] { return app_calls > 11; }, 5000ms));
	ASSERT_EQ(ovx_service_runstate_set(id, 0), 0);
	std::string d = dump(UINT32_MAX);
	const std::string head = "Service Cores Summary\n02\t0\t\n03\t";
	size_t at = d.find(head);
	ASSERT_NE(at, std::string::npos) << d;
	EXPECT_GT(strtoul(d.c_str() + at + head.size(), nullptr, 10), 10ul) << d;
}

} // namespace
