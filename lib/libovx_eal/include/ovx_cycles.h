/*
 * The cycle counter (a constant-rate counter, one instruction to read),
 * its frequency and the microsecond delay.
 *
 *   ovx_rdtsc() / ovx_get_timer_cycles()   the counter
 *   ovx_get_tsc_hz() / ovx_get_timer_hz()  ticks per second (set at start-up)
 *   ovx_delay_us(us), ovx_delay_ms(ms)     the replaceable delay
 */
#ifndef OVX_CYCLES_H
#define OVX_CYCLES_H

#include <stdint.h>

#include "ovx_arch_cycles.h"
#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

enum timer_source { EAL_TIMER_TSC = 0 };

/* Set once by ovx_eal_timer_init() before worker threads run. */
extern uint64_t eal_tsc_resolution_hz;
extern enum timer_source eal_timer_source;

uint64_t ovx_get_tsc_hz(void);

/* The delay in use: ovx_delay_us_block unless replaced. */
extern void (*ovx_delay_us)(unsigned int us);
void ovx_delay_us_block(unsigned int us);
void ovx_delay_us_callback_register(void (*userfunc)(unsigned int));

/* Start-up: finds the counter frequency and checks the kernel's clock flags. 0. */
int ovx_eal_timer_init(void);

OVX_EXTERN_C_END

static inline uint64_t ovx_get_tsc_cycles(void) { return ovx_rdtsc(); }
static inline uint64_t ovx_get_timer_cycles(void) { return ovx_get_tsc_cycles(); }
static inline uint64_t ovx_get_timer_hz(void) { return ovx_get_tsc_hz(); }
static inline void ovx_delay_ms(unsigned int ms) { ovx_delay_us(ms * 1000U); }

#endif /* OVX_CYCLES_H */
