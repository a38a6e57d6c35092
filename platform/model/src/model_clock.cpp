/* The virtual clock of the device models (model_clock.h). */
#include "model_clock.h"

#include "ovx_cycles.h"

namespace ovx::model {

namespace {
VirtualClock *g_clock = nullptr;
}

using guard = std::lock_guard<std::recursive_mutex>;

VirtualClock::VirtualClock()
{
	g_clock = this;
	ovx_delay_us_callback_register(&VirtualClock::delay_cb);
}

VirtualClock::~VirtualClock()
{
	ovx_delay_us_callback_register(nullptr);
	if (g_clock == this)
		g_clock = nullptr;
}

VirtualClock *VirtualClock::current()
{
	return g_clock;
}

void VirtualClock::delay_cb(unsigned int us)
{
	VirtualClock *c = g_clock;
	if (c == nullptr) {
		ovx_delay_us_block(us);
		return;
	}
	{
		guard g(c->lock_);
		c->delays_++;
	}
	c->advance(us);
}

uint64_t VirtualClock::now_us() const
{
	guard g(lock_);
	return now_;
}

void VirtualClock::advance(uint64_t us)
{
	guard g(lock_);
	const uint64_t end = now_ + us;
	/* A timer may add timers; each runs at its own time, not the end's. */
	for (;;) {
		auto it = timers_.begin();
		if (it == timers_.end() || it->first > end)
			break;
		now_ = it->first > now_ ? it->first : now_;
		std::function<void()> fn = std::move(it->second.fn);
		timers_.erase(it);
		fn();
	}
	now_ = end;
}

uint64_t VirtualClock::at(uint64_t when_us, std::function<void()> fn)
{
	guard g(lock_);
	const uint64_t id = next_id_++;
	timers_.emplace(when_us, Timer{id, std::move(fn)});
	return id;
}

void VirtualClock::cancel(uint64_t id)
{
	guard g(lock_);
	for (auto it = timers_.begin(); it != timers_.end(); ++it)
		if (it->second.id == id) {
			timers_.erase(it);
			return;
		}
}

} // namespace ovx::model
