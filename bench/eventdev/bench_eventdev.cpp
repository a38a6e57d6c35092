/*
 * Events per second and cycles per event through the software event
 * device, against the ceiling measured in the same run: a single-producer
 * single-consumer event ring between two lcores moving the same bursts.
 *
 *   ring_spsc        producer lcore -> event ring -> consumer lcore
 *   atomic_1stage    producer -> atomic queue -> one worker (scheduler on
 *                    a service lcore)
 *   pipeline_4stage  producer -> atomic -> ordered -> parallel (three
 *                    workers) -> directed -> sink
 *
 * Lcores: 0 main, 1 the scheduler's service lcore, 2.. producer, workers,
 * sink, on the CPUs least busy at start (the service, producer and sink on
 * the idlest, the main lcore, which only waits, on the busiest of them);
 * "--cpus LIST" or OVX_BENCH_CPUS places lcore 1, 2, ... 6, 0 on the CPUs
 * listed. Every case runs five times, the runs of the three cases in one
 * interleaved order, and prints median [min-max]. OVX_BENCH_EVENTS sets the events per run (default 8,000,000; the
 * pipeline moves a quarter of them through four stages);
 * OVX_BENCH_PIPELINE_DEPTH the pipeline ports' completion-queue depth
 * (default 32; the single stage uses the deepest, 128).
 */
#include <benchmark/benchmark.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "bench_gbench.h"
#include "ovx_cycles.h"
#include "ovx_eal.h"
#include "ovx_event_ring.h"
#include "ovx_eventdev.h"
#include "ovx_launch.h"
#include "ovx_lcore.h"
#include "ovx_pause.h"
#include "ovx_service.h"

namespace {

constexpr unsigned burst = 32;
constexpr unsigned first_lcore = 2;
constexpr unsigned nb_lcores = 7; /* main, service, producer, sink, 3 workers */
constexpr int runs = 5; /* of each case, the runs of all cases interleaved */
uint8_t dev_id;
uint32_t service_id;
uint64_t nb_events = 8000000;

struct run_state {
	uint8_t queue_first;
	unsigned total;
	std::atomic<bool> done;
	std::atomic<unsigned> received;
	ovx_event_ring *ring;
};
run_state rs;

int ring_producer(void *)
{
	ovx_event ev[burst] = {};
	for (unsigned id = 0; id < rs.total;) {
		unsigned n = rs.total - id < burst ? rs.total - id : burst;
		for (unsigned i = 0; i < n; i++)
			ev[i].u64 = id + i;
		id += ovx_event_ring_enqueue_burst(rs.ring, ev, n);
	}
	return 0;
}

int ring_consumer(void *)
{
	ovx_event ev[burst];
	unsigned got = 0;
	while (got < rs.total)
		got += ovx_event_ring_dequeue_burst(rs.ring, ev, burst);
	rs.received.store(got, std::memory_order_release);
	return 0;
}

/* Keeps a window of prepared events and refills only what was taken, so
 * that a refused burst costs the device call alone. */
int dev_producer(void *)
{
	ovx_event tmpl{};
	tmpl.op = OVX_EVENT_OP_NEW;
	tmpl.queue_id = rs.queue_first;
	tmpl.priority = OVX_EVENT_DEV_PRIORITY_NORMAL;
	ovx_event ev[2 * burst];
	unsigned ready = 0, start = 0;
	for (unsigned id = 0, next = 0; id < rs.total;) {
		if (start + ready > burst) {
			for (unsigned i = 0; i < ready; i++)
				ev[i] = ev[start + i];
			start = 0;
		}
		for (; ready < burst && next < rs.total; ready++, next++) {
			ovx_event &e = ev[start + ready];
			e.event = tmpl.event | (next & 1023);
			e.u64 = next;
		}
		const uint16_t n = ovx_event_enqueue_burst(dev_id, 0, ev + start, uint16_t(ready));
		if (n == 0) {
			/* Refused: give the shared credit counter a moment. */
			for (int i = 0; i < 8; i++)
				ovx_pause();
		}
		start += n;
		ready -= n;
		id += n;
	}
	return 0;
}

/* The worker of the single stage: dequeues and lets the next dequeue
 * release; it counts what it saw. */
int stage_sink(void *arg)
{
	const uint8_t port = uint8_t(uintptr_t(arg));
	ovx_event ev[burst];
	unsigned got = 0;
	while (got < rs.total)
		got += ovx_event_dequeue_burst(dev_id, port, ev, burst, 0);
	ovx_event_dequeue_burst(dev_id, port, ev, burst, 0);
	rs.received.store(got, std::memory_order_release);
	rs.done.store(true, std::memory_order_release);
	return 0;
}

/* A pipeline worker: each event goes on to the next queue. */
int pipeline_worker(void *arg)
{
	const uint8_t port = uint8_t(uintptr_t(arg));
	ovx_event ev[burst];
	while (!rs.done.load(std::memory_order_acquire)) {
		uint16_t n = ovx_event_dequeue_burst(dev_id, port, ev, burst, 0);
		for (uint16_t i = 0; i < n; i++) {
			ev[i].queue_id++;
			ev[i].op = OVX_EVENT_OP_FORWARD;
		}
		for (uint16_t sent = 0; sent < n;)
			sent += ovx_event_enqueue_burst(dev_id, port, ev + sent, uint16_t(n - sent));
	}
	return 0;
}

uint16_t pipeline_depth()
{
	const char *s = getenv("OVX_BENCH_PIPELINE_DEPTH");
	return s != nullptr ? uint16_t(atoi(s)) : 32;
}

ovx_event_queue_conf queue_conf(uint8_t type, uint32_t cfg = 0)
{
	ovx_event_queue_conf q{};
	q.nb_atomic_flows = 1024;
	q.nb_atomic_order_sequences = 1024;
	q.event_queue_cfg = cfg;
	q.schedule_type = type;
	q.priority = OVX_EVENT_DEV_PRIORITY_NORMAL;
	return q;
}

bool setup_device(const std::vector<ovx_event_queue_conf> &queues, unsigned nb_ports, int32_t limit,
		  const std::vector<std::vector<uint8_t>> &links, uint16_t cq_depth)
{
	ovx_event_dev_config c{};
	c.nb_events_limit = limit;
	c.nb_event_queues = uint8_t(queues.size());
	c.nb_event_ports = uint8_t(nb_ports);
	c.nb_event_queue_flows = 1024;
	c.nb_event_port_dequeue_depth = 128;
	c.nb_event_port_enqueue_depth = 4096;
	if (ovx_event_dev_configure(dev_id, &c) != 0)
		return false;
	for (size_t q = 0; q < queues.size(); q++)
		if (ovx_event_queue_setup(dev_id, uint8_t(q), &queues[q]) != 0)
			return false;
	const ovx_event_port_conf pc{limit, cq_depth, 64};
	for (unsigned p = 0; p < nb_ports; p++) {
		if (ovx_event_port_setup(dev_id, uint8_t(p), &pc) != 0)
			return false;
		if (!links[p].empty() && ovx_event_port_link(dev_id, uint8_t(p), links[p].data(), nullptr,
							     uint16_t(links[p].size())) != int(links[p].size()))
			return false;
	}
	return ovx_event_dev_start(dev_id) == 0;
}

void teardown_device()
{
	/* OVX_BENCH_DUMP shows where the events waited. */
	if (getenv("OVX_BENCH_DUMP"))
		ovx_event_dev_dump(dev_id, stdout);
	ovx_event_dev_stop(dev_id);
	ovx_event_dev_close(dev_id);
}

std::map<std::string, std::vector<double>> rate_of;

void report(benchmark::State &st, const std::string &name, uint64_t events, uint64_t cycles, double seconds)
{
	st.SetIterationTime(seconds);
	st.counters["events/s"] = double(events) / seconds;
	st.counters["cycles/event"] = double(cycles) / double(events);
	rate_of[name].push_back(double(events) / seconds);
}

template <class Launch> void timed_run(benchmark::State &st, const std::string &name, unsigned total, Launch launch)
{
	for (auto _ : st) {
		rs.total = total;
		rs.done.store(false);
		rs.received.store(0);
		const uint64_t c0 = ovx_get_tsc_cycles();
		const double hz = double(ovx_get_tsc_hz());
		launch();
		ovx_eal_mp_wait_lcore();
		const uint64_t c1 = ovx_get_tsc_cycles();
		if (rs.received.load() != total) {
			st.SkipWithError("events lost");
			return;
		}
		report(st, name, total, c1 - c0, double(c1 - c0) / hz);
	}
}

void bm_ring(benchmark::State &st)
{
	rs.ring = ovx_event_ring_create("bench_evring", 4096, -1, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
	if (rs.ring == nullptr) {
		st.SkipWithError("no ring");
		return;
	}
	timed_run(st, "ring_spsc", unsigned(nb_events), [] {
		ovx_eal_remote_launch(ring_consumer, nullptr, first_lcore + 1);
		ovx_eal_remote_launch(ring_producer, nullptr, first_lcore);
	});
	ovx_event_ring_free(rs.ring);
}

void bm_atomic(benchmark::State &st)
{
	if (!setup_device({queue_conf(OVX_SCHED_TYPE_ATOMIC)}, 2, 4096, {{}, {0}}, 128)) {
		st.SkipWithError("device set-up failed");
		return;
	}
	rs.queue_first = 0;
	timed_run(st, "atomic_1stage", unsigned(nb_events), [] {
		ovx_eal_remote_launch(stage_sink, reinterpret_cast<void *>(uintptr_t(1)), first_lcore + 1);
		ovx_eal_remote_launch(dev_producer, nullptr, first_lcore);
	});
	teardown_device();
}

void bm_pipeline(benchmark::State &st)
{
	// Three workers on queues 0-2, the sink on the directed queue 3. At
	// most one IQ's worth of events: a full IQ would block a worker ring
	// ahead of the completions the ordered queue waits for.
	const std::vector<uint8_t> stages = {0, 1, 2};
	if (!setup_device({queue_conf(OVX_SCHED_TYPE_ATOMIC), queue_conf(OVX_SCHED_TYPE_ORDERED),
			   queue_conf(OVX_SCHED_TYPE_PARALLEL), queue_conf(0, OVX_EVENT_QUEUE_CFG_SINGLE_LINK)},
			  5, 511, {{}, stages, stages, stages, {3}}, pipeline_depth())) {
		st.SkipWithError("device set-up failed");
		return;
	}
	rs.queue_first = 0;
	timed_run(st, "pipeline_4stage", unsigned(nb_events / 4), [] {
		for (unsigned w = 1; w <= 3; w++)
			ovx_eal_remote_launch(pipeline_worker, reinterpret_cast<void *>(uintptr_t(w)),
					      first_lcore + 1 + w);
		ovx_eal_remote_launch(stage_sink, reinterpret_cast<void *>(uintptr_t(4)), first_lcore + 1);
		ovx_eal_remote_launch(dev_producer, nullptr, first_lcore);
	});
	teardown_device();
}

bool start_runtime(const char *prog, const std::vector<unsigned> &cpus)
{
	std::string lcores = bench::lcores_option(cpus);
	std::string prefix = "--file-prefix=bench_evsw" + std::to_string(getpid());
	const char *argv[] = {prog, "--no-pci", "--no-huge", "-m", "512", lcores.c_str(), "-s", "0x2",
			      "--vdev=event_sw0", prefix.c_str(), nullptr};
	if (ovx_eal_init(int(sizeof(argv) / sizeof(argv[0])) - 1, const_cast<char **>(argv)) < 0)
		return false;
	int id = ovx_event_dev_get_dev_id("event_sw0");
	if (id < 0 || ovx_event_dev_service_id_get(uint8_t(id), &service_id) != 0)
		return false;
	dev_id = uint8_t(id);
	ovx_service_map_lcore_set(service_id, 1, 1);
	ovx_service_runstate_set(service_id, 1);
	int ret = ovx_service_lcore_start(1);
	return ret == 0 || ret == -EALREADY;
}

} // namespace

int main(int argc, char **argv)
{
	if (const char *s = getenv("OVX_BENCH_EVENTS"))
		nb_events = strtoull(s, nullptr, 10) > 0 ? strtoull(s, nullptr, 10) : nb_events;
	/* The idlest CPUs to the lcores that work: the main lcore only
	 * waits for the others, so it takes the last of the choice. */
	std::vector<unsigned> chosen = bench::choose_cpus(nb_lcores, argc, argv);
	std::vector<unsigned> cpus(nb_lcores);
	for (unsigned l = 1; l < nb_lcores; l++)
		cpus[l] = chosen[l - 1];
	cpus[0] = chosen[nb_lcores - 1];
	bench::print_conditions(cpus);
	if (!start_runtime(argv[0], cpus)) {
		fprintf(stderr, "bench_eventdev: runtime or event_sw0 not available\n");
		return 1;
	}
	/* One run per repetition, the repetitions of the three cases in one
	 * random order: the ceiling and the device share the machine's slow
	 * and fast moments. */
	benchmark::RegisterBenchmark("ring_spsc", bm_ring)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("atomic_1stage", bm_atomic)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("pipeline_4stage", bm_pipeline)
		->UseManualTime()
		->Iterations(1)
		->Unit(benchmark::kMillisecond);
	std::vector<char *> args = bench::gbench_args(argc, argv, runs);
	int bargc = (int)args.size();
	benchmark::Initialize(&bargc, args.data());
	benchmark::RunSpecifiedBenchmarks();
	std::vector<double> ring;
	for (double r : rate_of["ring_spsc"])
		ring.push_back(r / 1e6);
	const bench::spread ceiling = bench::summarize(ring);
	printf("\nM events/s, median [min-max] of %zu runs; the SPSC ring ceiling %s:\n", ring.size(),
	       bench::format(ceiling).c_str());
	for (const char *n : {"atomic_1stage", "pipeline_4stage"}) {
		std::vector<double> m;
		for (double r : rate_of[n])
			m.push_back(r / 1e6);
		const bench::spread r = bench::summarize(m);
		printf("  %-16s %s M events/s  best %.2f  median %5.1f%% of the ceiling's median\n", n,
		       bench::format(r).c_str(), r.max,
		       ceiling.median > 0 ? 100.0 * r.median / ceiling.median : 0);
	}
	printf("  goal: atomic_1stage median >= 20 M events/s\n");
	ovx_service_runstate_set(service_id, 0);
	ovx_service_lcore_stop(1);
	benchmark::Shutdown();
	return 0;
}
