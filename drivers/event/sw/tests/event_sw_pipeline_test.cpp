// A threaded pipeline through the software event device with the
// scheduler on a service lcore: a producer, three workers over an atomic,
// an ordered and a parallel stage, and a sink on a directed queue. Every
// event arrives once, per-flow order holds where the stage promises it,
// and the device is at rest afterwards. OVX_EVSW_PIPELINE_EVENTS sets the
// event count.
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sw_test_kit.h"

namespace {

using namespace sw_test;

constexpr unsigned nb_workers = 3;
constexpr unsigned nb_flows = 61;
constexpr uint8_t q_atomic = 0, q_ordered = 1, q_parallel = 2, q_sink = 3;
constexpr uint8_t producer_port = 0, sink_port = nb_workers + 1;
/* No more events than one IQ holds: a full IQ stops the pull of a worker
 * ring at its head, and the completions queued behind that event could be
 * the ones the full queue waits for. */
constexpr int32_t event_limit = 511;

unsigned event_count()
{
	const char *s = getenv("OVX_EVSW_PIPELINE_EVENTS");
	long v = s != nullptr ? strtol(s, nullptr, 10) : 0;
	return v > 0 ? unsigned(v) : 100000;
}

/* Threads started from the main lcore inherit its single-CPU affinity. */
void run_on_any_cpu()
{
	cpu_set_t set;
	CPU_ZERO(&set);
	const long n = sysconf(_SC_NPROCESSORS_ONLN);
	for (long c = 0; c < n && c < CPU_SETSIZE; c++)
		CPU_SET(c, &set);
	pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

class EventSwPipeline : public SwDevice {};

TEST_F(EventSwPipeline, EveryEventOnceInFlowOrder)
{
	start_eal({"-l", "0-1", "-s", "0x2"});
	const ovx_event_queue_conf sink_q = queue_conf(0, 128, 1, OVX_EVENT_QUEUE_CFG_SINGLE_LINK);
	std::vector<ovx_event_port_conf> ports(nb_workers + 2, port_conf(32));
	configure({queue_conf(OVX_SCHED_TYPE_ATOMIC), queue_conf(OVX_SCHED_TYPE_ORDERED, 128, 1024),
		   queue_conf(OVX_SCHED_TYPE_PARALLEL), sink_q},
		  ports, event_limit);
	for (uint8_t w = 1; w <= nb_workers; w++)
		link(w, {q_atomic, q_ordered, q_parallel});
	link(sink_port, {q_sink});
	ASSERT_EQ(ovx_service_map_lcore_set(service_id, 1, 1), 0);
	ASSERT_EQ(ovx_service_runstate_set(service_id, 1), 0);
	const int32_t lc = ovx_service_lcore_start(1);
	ASSERT_TRUE(lc == 0 || lc == -EALREADY) << lc;
	ASSERT_EQ(ovx_event_dev_start(dev_id), 0);

	const unsigned total = event_count();
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
	auto late = [&] { return std::chrono::steady_clock::now() > deadline; };
	std::atomic<bool> done{false};
	std::atomic<unsigned> errors{0};
	// Written only by the worker holding the flow's atomic pin: the pin
	// passes between workers through the scheduler's rings.
	std::vector<int64_t> atomic_last(nb_flows, -1);
	std::vector<uint8_t> seen(total, 0);

	std::thread producer([&] {
		run_on_any_cpu();
		ovx_event ev[32];
		for (unsigned id = 0; id < total && !late();) {
			unsigned n = 0;
			for (; n < 32 && id + n < total; n++)
				ev[n] = make_event(OVX_EVENT_OP_NEW, q_atomic, (id + n) % nb_flows, id + n);
			id += ovx_event_enqueue_burst(dev_id, producer_port, ev, uint16_t(n));
		}
	});
	auto worker = [&](uint8_t port) {
		run_on_any_cpu();
		std::vector<int64_t> parallel_last(nb_flows, -1);
		ovx_event ev[32];
		while (!done.load(std::memory_order_acquire) && !late()) {
			uint16_t n = ovx_event_dequeue_burst(dev_id, port, ev, 32, 0);
			for (uint16_t i = 0; i < n; i++) {
				const uint32_t f = ev[i].flow_id;
				const int64_t seq = int64_t(ev[i].u64 / nb_flows);
				if (f >= nb_flows || ev[i].u64 % nb_flows != f) {
					errors++;
					continue;
				}
				switch (ev[i].queue_id) {
				case q_atomic:
					if (atomic_last[f] + 1 != seq)
						errors++;
					atomic_last[f] = seq;
					ev[i].queue_id = q_ordered;
					ev[i].sched_type = OVX_SCHED_TYPE_ORDERED;
					break;
				case q_ordered:
					ev[i].queue_id = q_parallel;
					ev[i].sched_type = OVX_SCHED_TYPE_PARALLEL;
					break;
				case q_parallel:
					// The ordered stage restored the flow's order, and one
					// port sees its share of the parallel queue in order.
					if (parallel_last[f] >= seq)
						errors++;
					parallel_last[f] = seq;
					ev[i].queue_id = q_sink;
					break;
				default:
					errors++;
				}
				ev[i].op = OVX_EVENT_OP_FORWARD;
			}
			for (uint16_t sent = 0; sent < n && !late();)
				sent += ovx_event_enqueue_burst(dev_id, port, ev + sent, uint16_t(n - sent));
		}
	};
	std::vector<std::thread> workers;
	for (uint8_t w = 1; w <= nb_workers; w++)
		workers.emplace_back(worker, w);

	unsigned received = 0;
	ovx_event ev[32];
	while (received < total && !late()) {
		uint16_t n = ovx_event_dequeue_burst(dev_id, sink_port, ev, 32, 0);
		for (uint16_t i = 0; i < n; i++) {
			if (ev[i].u64 >= total || seen[ev[i].u64]++ != 0)
				errors++;
		}
		received += n;
	}
	done.store(true, std::memory_order_release);
	producer.join();
	for (auto &t : workers)
		t.join();
	if (late())
		ovx_event_dev_dump(dev_id, stderr);
	ASSERT_FALSE(late()) << "received " << received << " of " << total;
	ovx_event_dev_stop(dev_id);

	EXPECT_EQ(errors.load(), 0u);
	EXPECT_EQ(received, total);
	for (unsigned i = 0; i < total; i++)
		ASSERT_EQ(seen[i], 1) << "event " << i;
	for (unsigned f = 0; f < nb_flows; f++)
		EXPECT_EQ(atomic_last[f] + 1, int64_t((total - f + nb_flows - 1) / nb_flows)) << "flow " << f;

	// At rest: nothing scheduled and uncompleted, no flow pinned, every
	// ring and IQ empty, and the pool lent exactly what the ports hold.
	int32_t held = 0;
	for (unsigned p = 0; p < nb_workers + 2; p++) {
		SCOPED_TRACE(p);
		const ovx::event_sw::sw_port &port = sw->port_table[p];
		EXPECT_EQ(port.inflight, 0);
		EXPECT_EQ(ovx_ring_count(&port.rx_worker_ring->r), 0u);
		EXPECT_EQ(ovx_ring_count(&port.cq_worker_ring->r), 0u);
		held += port.credits;
	}
	EXPECT_EQ(sw->inflight_total, held);
	for (unsigned q = 0; q < 4; q++) {
		SCOPED_TRACE(q);
		EXPECT_EQ(ovx::event_sw::sw_queue_inflight(&sw->queue_table[q]), 0u);
		EXPECT_EQ(ovx::event_sw::sw_pinned_flows(&sw->queue_table[q], 1) +
				  ovx::event_sw::sw_pinned_flows(&sw->queue_table[q], 2) +
				  ovx::event_sw::sw_pinned_flows(&sw->queue_table[q], 3),
			  0u);
		for (unsigned b = 0; b < ovx::event_sw::SW_IQS_MAX; b++)
			EXPECT_EQ(ovx::event_sw::iq_count(sw->queue_table[q].iq[b]), 0u);
	}
	EXPECT_EQ(ovx_ring_count(sw->queue_table[q_ordered].reorder_freelist), 1023u);
	EXPECT_EQ(sw->totals.dropped, 0u);
	ASSERT_EQ(ovx_service_runstate_set(service_id, 0), 0);
	EXPECT_EQ(ovx_service_lcore_stop(1), 0);
}

} // namespace
