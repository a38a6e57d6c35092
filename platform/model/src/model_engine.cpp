/* The engine thread and the traffic counters (model_engine.h). */
#include "model_engine.h"

#include <unistd.h>

namespace ovx::model {

void EngineThread::start(unsigned period_us, std::function<void()> step)
{
	if (run_.exchange(true))
		return;
	thread_ = std::thread([this, period_us, step = std::move(step)] {
		while (run_.load(std::memory_order_acquire)) {
			step();
			usleep(period_us);
		}
	});
}

void EngineThread::stop()
{
	if (!run_.exchange(false))
		return;
	if (thread_.joinable())
		thread_.join();
}

void declare_counters(RegFile &regs, std::span<const CounterRow> rows)
{
	for (const CounterRow &r : rows) {
		RegSpec s{r.offset, 0, r.kind, r.count};
		s.name = r.name;
		regs.declare(s);
	}
}

void count64(RegFile &regs, uint32_t lo, uint64_t n)
{
	const uint64_t v = uint64_t(regs.get(lo)) + n;
	regs.set(lo, uint32_t(v));
	if (v >> 32)
		regs.set(lo + 4, uint32_t(regs.get(lo + 4) + (v >> 32)));
}

namespace {

unsigned size_bucket(size_t wire)
{
	return wire <= 64 ? 0 : wire <= 127 ? 1 : wire <= 255 ? 2 : wire <= 511 ? 3 : wire <= 1023 ? 4 : 5;
}

void bump(RegFile &regs, uint32_t off, uint64_t n)
{
	if (off != 0)
		regs.count(off, n);
}

} // namespace

void count_frame(RegFile &regs, const TrafficCounters &c, size_t wire_len, size_t octets, bool multicast,
		 bool broadcast)
{
	bump(regs, c.good, 1);
	bump(regs, c.total, 1);
	if (c.good_octets != 0)
		count64(regs, c.good_octets, octets);
	if (c.total_octets != 0)
		count64(regs, c.total_octets, octets);
	if (c.size64 != 0)
		regs.count(c.size64 + 4 * size_bucket(wire_len), 1);
	if (multicast)
		bump(regs, broadcast ? c.broadcast : c.multicast, 1);
}

} // namespace ovx::model
