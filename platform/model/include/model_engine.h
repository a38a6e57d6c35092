/*
 * What drives a model's data path and what it counts:
 *   - EngineLoop: the steps a model runs for what no seam callback
 *     reaches (frames from back ends fed from outside, interrupt
 *     timeouts, portals another process writes). A single-threaded test
 *     calls pump(); start(period) runs the steps on a thread of their own
 *     until stop(): its naps are bounded (stop() never waits out a long
 *     period), every signal but a fault's is blocked in it (a signal meant
 *     for the application never lands in a model), and it runs on the CPUs no
 *     enabled lcore is pinned to, when there are such CPUs;
 *   - a counter table: the statistics registers declared from rows
 *     {name, offset, kind, count};
 *   - TrafficCounters: which of those registers a frame moves (good and
 *     total frames and octets, the size buckets, broadcast and multicast),
 *     with 64-bit octet counters split over a low and a high register.
 *
 *   static constexpr CounterRow rows[] = {{"GPRC", 0x4074}, {"GORCL", 0x4088}, ...};
 *   declare_counters(regs, rows);
 *   count_frame(regs, rx_counters, frame.size() + 4, frame[0] & 1, is_broadcast(frame));
 */
#ifndef MODEL_ENGINE_H
#define MODEL_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "model_regs.h"

namespace ovx::model {

class EngineLoop {
public:
	using Step = std::function<void()>;
	/* The nap between passes is kept within these bounds. */
	static constexpr unsigned MIN_NAP_US = 1;
	static constexpr unsigned MAX_NAP_US = 10000;

	EngineLoop() = default;
	~EngineLoop() { stop(); }
	EngineLoop(const EngineLoop &) = delete;
	EngineLoop &operator=(const EngineLoop &) = delete;

	/* Adds a step every pass runs, in the order added; returns its handle. */
	unsigned add(Step step);
	/* Once this returns, the step is not running and never runs again. */
	void remove(unsigned handle);
	/* One pass over the steps, in the calling thread. */
	void pump();
	/* Passes every `period_us` on the loop's thread (no-op when running). */
	void start(unsigned period_us = 100);
	void stop();
	bool running() const { return run_.load(std::memory_order_acquire); }
	/* Passes made so far, by pump() and the thread. */
	uint64_t passes() const { return passes_.load(std::memory_order_relaxed); }

private:
	void loop(unsigned nap_us, bool pin, cpu_set_t cpus);

	std::recursive_mutex steps_lock_; /* held through a pass */
	std::vector<std::pair<unsigned, Step>> steps_;
	unsigned next_ = 1;
	std::atomic<bool> run_{false};
	std::atomic<uint64_t> passes_{0};
	std::mutex nap_lock_;
	std::condition_variable nap_cv_;
	std::thread thread_;
};

/* The CPUs an engine thread runs on: every CPU but those enabled lcores
 * are pinned to; false (set untouched) when the lcores take them all. */
bool engine_cpus(cpu_set_t *set);

struct CounterRow {
	const char *name;
	uint32_t offset;
	RegKind kind = RegKind::counter32;
	unsigned count = 1;
};

void declare_counters(RegFile &regs, std::span<const CounterRow> rows);

/* The registers one direction's traffic moves; 0 leaves a counter out. */
struct TrafficCounters {
	uint32_t good = 0, total = 0;             /* frames */
	uint32_t good_octets = 0, total_octets = 0; /* low registers of 64-bit pairs */
	uint32_t size64 = 0;                      /* 64, 65-127, ..., 1024 and up: six registers */
	uint32_t broadcast = 0, multicast = 0;
};

/* Adds to a 64-bit counter held in `lo` and `lo + 4`. */
void count64(RegFile &regs, uint32_t lo, uint64_t n);
/* One frame of `wire_len` bytes (with FCS) on the wire; `octets` counted. */
void count_frame(RegFile &regs, const TrafficCounters &c, size_t wire_len, size_t octets, bool multicast,
		 bool broadcast);

} // namespace ovx::model

#endif /* MODEL_ENGINE_H */
