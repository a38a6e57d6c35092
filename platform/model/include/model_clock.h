/*
 * A virtual clock behind the runtime's delay callback, so that the waits
 * of a hardware layer (milliseconds to seconds) cost nothing in a test and
 * the device's own timers (link coming up, a write finishing) fire in the
 * order the driver's delays reach them.
 *
 *   model::VirtualClock clock;                     // installs itself
 *   clock.after(1500, [&] { link_up = true; });   // 1.5 ms after now
 *   ovx_delay_ms(2);                              // runs the timer, no real wait
 *   EXPECT_EQ(clock.now_us(), 2000u);
 *
 * One clock at a time; the delay callback is restored when it goes. For
 * tests whose delays come from one thread.
 */
#ifndef MODEL_CLOCK_H
#define MODEL_CLOCK_H

#include <stdint.h>

#include <functional>
#include <map>
#include <mutex>

namespace ovx::model {

class VirtualClock {
public:
	VirtualClock();
	~VirtualClock();
	VirtualClock(const VirtualClock &) = delete;
	VirtualClock &operator=(const VirtualClock &) = delete;

	/* The installed clock, or null. */
	static VirtualClock *current();

	uint64_t now_us() const;
	/* Moves time on, running the timers due on the way in their order. */
	void advance(uint64_t us);
	/* A timer at an absolute time or after a delay; its id for cancel(). */
	uint64_t at(uint64_t when_us, std::function<void()> fn);
	uint64_t after(uint64_t us, std::function<void()> fn) { return at(now_us() + us, std::move(fn)); }
	void cancel(uint64_t id);
	/* Delays seen (calls of the delay callback), for tests. */
	uint64_t delays() const { return delays_; }

private:
	static void delay_cb(unsigned int us);
	struct Timer {
		uint64_t id;
		std::function<void()> fn;
	};
	mutable std::recursive_mutex lock_;
	uint64_t now_ = 0;
	uint64_t next_id_ = 1;
	uint64_t delays_ = 0;
	std::multimap<uint64_t, Timer> timers_;
};

} // namespace ovx::model

#endif /* MODEL_CLOCK_H */
