/*
 * Alarms on one timer descriptor, handled by the interrupt thread.
 *
 * alarm_list is sorted by expiry (CLOCK_MONOTONIC_RAW, microseconds) under
 * alarm_list_lk; the timer (CLOCK_MONOTONIC) is armed for the earliest one.
 * The two clocks drift apart slightly, so the timer may fire a little before
 * the first alarm is due: the handler then simply re-arms for the remainder.
 */
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <string.h>
#include <sys/queue.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include "ovx_alarm.h"
#include "ovx_errno.h"
#include "ovx_malloc.h"
#include "ovx_spinlock.h"

namespace {

constexpr uint64_t US_PER_S = 1000000;
constexpr uint64_t NS_PER_US = 1000;

struct alarm_entry {
	TAILQ_ENTRY(alarm_entry) next;
	uint64_t sec;  /* expiry */
	uint64_t usec;
	ovx_eal_alarm_callback cb_fn;
	void *cb_arg;
	volatile uint8_t executing;
	pthread_t executing_id;
};
static_assert(sizeof(alarm_entry) == 64, "alarm record");
TAILQ_HEAD(alarm_list, alarm_entry);

alarm_list alarm_list = TAILQ_HEAD_INITIALIZER(alarm_list);
ovx_spinlock_t alarm_list_lk = OVX_SPINLOCK_INITIALIZER;
ovx_intr_handle intr_handle = [] {
	ovx_intr_handle h{};
	h.fd = -1;
	h.uio_cfg_fd = -1;
	return h;
}();
bool handler_registered;

uint64_t now_us()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC_RAW, &now);
	return uint64_t(now.tv_sec) * US_PER_S + uint64_t(now.tv_nsec) / NS_PER_US;
}

uint64_t expiry_us(const alarm_entry *ap)
{
	return ap->sec * US_PER_S + ap->usec;
}

/* 0, or minus errno. */
int arm_timer(uint64_t us)
{
	itimerspec its{};
	its.it_value.tv_sec = time_t(us / US_PER_S);
	its.it_value.tv_nsec = long((us % US_PER_S) * NS_PER_US);
	if (timerfd_settime(intr_handle.fd, 0, &its, nullptr) < 0)
		return -errno;
	return 0;
}

void eal_alarm_callback(void *)
{
	uint64_t now = now_us();
	ovx_spinlock_lock(&alarm_list_lk);
	alarm_entry *ap;
	while ((ap = TAILQ_FIRST(&alarm_list)) != nullptr && expiry_us(ap) <= now) {
		ap->executing = 1;
		ap->executing_id = pthread_self();
		ovx_spinlock_unlock(&alarm_list_lk);
		ap->cb_fn(ap->cb_arg);
		ovx_spinlock_lock(&alarm_list_lk);
		TAILQ_REMOVE(&alarm_list, ap, next);
		ovx_free(ap);
	}
	if ((ap = TAILQ_FIRST(&alarm_list)) != nullptr) {
		/* A zero value would disarm the timer and lose the alarm: an alarm
		 * that has come due meanwhile gets the shortest delay instead. */
		uint64_t later = now_us();
		uint64_t expiry = expiry_us(ap);
		arm_timer(expiry > later ? expiry - later : 1);
	}
	ovx_spinlock_unlock(&alarm_list_lk);
}

} // namespace

extern "C" {

int ovx_eal_alarm_init(void)
{
	intr_handle.type = OVX_INTR_HANDLE_ALARM;
	intr_handle.fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK);
	if (intr_handle.fd < 0) {
		ovx_errno = errno;
		return -1;
	}
	return 0;
}

int ovx_eal_alarm_set(uint64_t us, ovx_eal_alarm_callback cb_fn, void *cb_arg)
{
	if (us < 1 || us > UINT64_MAX - US_PER_S || cb_fn == nullptr)
		return -EINVAL;
	auto *new_alarm = static_cast<alarm_entry *>(ovx_zmalloc(nullptr, sizeof(alarm_entry), 0));
	if (new_alarm == nullptr)
		return -ENOMEM;

	timespec now;
	clock_gettime(CLOCK_MONOTONIC_RAW, &now);
	uint64_t usec = uint64_t(now.tv_nsec) / NS_PER_US + us % US_PER_S;
	new_alarm->sec = uint64_t(now.tv_sec) + us / US_PER_S + usec / US_PER_S;
	new_alarm->usec = usec % US_PER_S;
	new_alarm->cb_fn = cb_fn;
	new_alarm->cb_arg = cb_arg;

	int ret = 0;
	ovx_spinlock_lock(&alarm_list_lk);
	if (!handler_registered) {
		ret = ovx_intr_callback_register(&intr_handle, eal_alarm_callback, nullptr);
		handler_registered = ret == 0;
	}
	if (ret == 0) {
		alarm_entry *ap;
		TAILQ_FOREACH(ap, &alarm_list, next) {
			if (expiry_us(ap) > expiry_us(new_alarm))
				break;
		}
		if (ap != nullptr)
			TAILQ_INSERT_BEFORE(ap, new_alarm, next);
		else
			TAILQ_INSERT_TAIL(&alarm_list, new_alarm, next);
		if (TAILQ_FIRST(&alarm_list) == new_alarm) {
			ret = arm_timer(us);
			/* Reported as failed, so it must not fire later. */
			if (ret != 0)
				TAILQ_REMOVE(&alarm_list, new_alarm, next);
		}
	}
	ovx_spinlock_unlock(&alarm_list_lk);
	if (ret != 0)
		ovx_free(new_alarm);
	return ret;
}

int ovx_eal_alarm_cancel(ovx_eal_alarm_callback cb_fn, void *cb_arg)
{
	if (cb_fn == nullptr) {
		ovx_errno = EINVAL;
		return -1;
	}
	int count = 0;
	int err = 0;
	int executing;
	do {
		executing = 0;
		ovx_spinlock_lock(&alarm_list_lk);
		alarm_entry *next;
		for (alarm_entry *ap = TAILQ_FIRST(&alarm_list); ap != nullptr; ap = next) {
			next = TAILQ_NEXT(ap, next);
			if (ap->cb_fn != cb_fn || (cb_arg != (void *)-1 && ap->cb_arg != cb_arg))
				continue;
			if (!ap->executing) {
				TAILQ_REMOVE(&alarm_list, ap, next);
				ovx_free(ap);
				count++;
			} else if (pthread_equal(ap->executing_id, pthread_self())) {
				/* An alarm cancelling itself from its own callback. */
				err = EINPROGRESS;
			} else {
				executing++;
			}
		}
		ovx_spinlock_unlock(&alarm_list_lk);
		if (executing != 0)
			sched_yield(); /* its callback runs on another thread: let it finish */
	} while (executing != 0);

	if (count == 0 && err == 0)
		ovx_errno = ENOENT;
	else if (err != 0)
		ovx_errno = err;
	return count;
}

} // extern "C"
