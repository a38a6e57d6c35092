/* The engine thread and the traffic counters (model_engine.h). */
#include "model_engine.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "ovx_lcore.h"

namespace ovx::model {

unsigned EngineLoop::add(Step step)
{
	std::lock_guard<std::recursive_mutex> g(steps_lock_);
	const unsigned h = next_++;
	steps_.emplace_back(h, std::move(step));
	return h;
}

void EngineLoop::remove(unsigned handle)
{
	std::lock_guard<std::recursive_mutex> g(steps_lock_);
	for (auto it = steps_.begin(); it != steps_.end(); ++it)
		if (it->first == handle) {
			steps_.erase(it);
			return;
		}
}

void EngineLoop::pump()
{
	std::lock_guard<std::recursive_mutex> g(steps_lock_);
	/* By index: a step may add or remove steps (the lock is recursive). */
	for (size_t i = 0; i < steps_.size(); i++) {
		Step s = steps_[i].second;
		s();
	}
	passes_.fetch_add(1, std::memory_order_relaxed);
}

bool engine_cpus(cpu_set_t *set)
{
	cpu_set_t all;
	CPU_ZERO(&all);
	const long n = sysconf(_SC_NPROCESSORS_CONF);
	for (long c = 0; c < n && c < CPU_SETSIZE; c++)
		CPU_SET(c, &all);
	for (unsigned l = 0; l < OVX_MAX_LCORE; l++) {
		if (!ovx_lcore_is_enabled(l))
			continue;
		for (long c = 0; c < n && c < CPU_SETSIZE; c++)
			if (CPU_ISSET(c, &lcore_config[l].cpuset))
				CPU_CLR(c, &all);
	}
	if (CPU_COUNT(&all) == 0)
		return false;
	*set = all;
	return true;
}

void EngineLoop::loop(unsigned nap_us, bool pin, cpu_set_t cpus)
{
	/* A CPU set outside the process's cgroup is refused: the thread then
	 * stays where it was born. */
	if (pin)
		(void)pthread_setaffinity_np(pthread_self(), sizeof(cpus), &cpus);
	while (run_.load(std::memory_order_acquire)) {
		pump();
		std::unique_lock<std::mutex> g(nap_lock_);
		nap_cv_.wait_for(g, std::chrono::microseconds(nap_us),
				 [this] { return !run_.load(std::memory_order_acquire); });
	}
}

void EngineLoop::start(unsigned period_us)
{
	if (run_.exchange(true))
		return;
	const unsigned nap = period_us < MIN_NAP_US ? MIN_NAP_US : period_us > MAX_NAP_US ? MAX_NAP_US : period_us;
	/* The lcores' CPUs as the starting thread sees them: the runtime
	 * writes them during its start-up, so a model made before the runtime
	 * starts its loop once the runtime is up. */
	cpu_set_t cpus;
	const bool pin = engine_cpus(&cpus);
	/* The thread inherits the mask it is created under: every signal
	 * blocked but those a fault raises in the thread itself (blocked, the
	 * kernel would kill the process without a word from its handlers). */
	sigset_t all, old;
	sigfillset(&all);
	for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
		sigdelset(&all, sig);
	pthread_sigmask(SIG_SETMASK, &all, &old);
	thread_ = std::thread([this, nap, pin, cpus] { loop(nap, pin, cpus); });
	pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void EngineLoop::stop()
{
	{
		std::lock_guard<std::mutex> g(nap_lock_);
		if (!run_.exchange(false))
			return;
	}
	nap_cv_.notify_all();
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
