/*
 * What drives a model's data path and what it counts:
 *   - EngineThread: one thread per port that runs a step (pump the
 *     receive side) every period until stopped, for back ends fed from
 *     outside (a tap, another process);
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

#include <atomic>
#include <functional>
#include <span>
#include <thread>

#include "model_regs.h"

namespace ovx::model {

class EngineThread {
public:
	EngineThread() = default;
	~EngineThread() { stop(); }
	EngineThread(const EngineThread &) = delete;
	EngineThread &operator=(const EngineThread &) = delete;
	/* Starts `step` every `period_us` (no-op when running). */
	void start(unsigned period_us, std::function<void()> step);
	void stop();
	bool running() const { return run_.load(std::memory_order_acquire); }

private:
	std::atomic<bool> run_{false};
	std::thread thread_;
};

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
