/*
 * Alarms: one-shot callbacks run by the interrupt thread after a delay.
 * An alarm callback may set new alarms (the usual way to poll periodically)
 * and cancel others.
 */
#ifndef OVX_ALARM_H
#define OVX_ALARM_H

#include <stdint.h>

#include "ovx_interrupts.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef ovx_intr_callback_fn ovx_eal_alarm_callback;

/* Start-up: creates the alarm timer. 0, or -1 with ovx_errno. */
int ovx_eal_alarm_init(void);
/*
 * Calls cb_fn(cb_arg) in the interrupt thread `us` microseconds from now.
 * 0; -EINVAL for a null callback or a delay of 0 or above 2^64 - 1 - 10^6;
 * -ENOMEM without memory; another negative errno when the alarm could not be
 * armed (nothing is left pending then).
 */
int ovx_eal_alarm_set(uint64_t us, ovx_eal_alarm_callback cb_fn, void *cb_arg);
/*
 * Cancels the pending alarms of cb_fn with cb_arg ((void *)-1 matches any)
 * and returns how many; waits for a match that runs on another thread.
 * ovx_errno: 2 when nothing matched, 115 when a match is the caller's own
 * running alarm; -1 with ovx_errno 22 for a null callback.
 */
int ovx_eal_alarm_cancel(ovx_eal_alarm_callback cb_fn, void *cb_arg);

#ifdef __cplusplus
}
#endif

#endif /* OVX_ALARM_H */
