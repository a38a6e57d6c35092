/*
 * RED (random early detection): the configuration and run-time records of
 * a RED queue, the fixed-point tables and the random state that a
 * per-packet RED decision needs. The decision itself belongs to the
 * application; the scheduler does not apply RED to its queues.
 *
 * Thresholds are kept scaled by 2^(wq_log2 + 10), so that the average
 * queue size (also scaled) is compared and updated with shifts only.
 */
#ifndef OVX_RED_H
#define OVX_RED_H

#include <stdint.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

#define OVX_RED_SCALING 10     /* fraction bits of the scaled values */
#define OVX_RED_MAX_TH_MAX 1023 /* largest maximum threshold, packets */
#define OVX_RED_WQ_LOG2_MIN 1
#define OVX_RED_WQ_LOG2_MAX 12
#define OVX_RED_MAXP_INV_MIN 1
#define OVX_RED_MAXP_INV_MAX 255
#define OVX_RED_WQ_LOG2_NUM (OVX_RED_WQ_LOG2_MAX - OVX_RED_WQ_LOG2_MIN + 1)

/* Results of ovx_red_config_init (and -1 of ovx_red_rt_data_init). */
#define OVX_RED_ERR_NULL (-1)          /* null record */
#define OVX_RED_ERR_MAX_TH (-2)        /* max threshold above 1023 */
#define OVX_RED_ERR_TH_ORDER (-3)      /* max threshold not above min */
#define OVX_RED_ERR_WQ_LOG2_HIGH (-4)  /* wq_log2 above 12 */
#define OVX_RED_ERR_WQ_LOG2_ZERO (-5)  /* wq_log2 0 */
#define OVX_RED_ERR_MAXP_INV_ZERO (-6) /* maxp_inv 0 */
#define OVX_RED_ERR_MAXP_INV_HIGH (-7) /* maxp_inv above 255 */

struct ovx_red_config {
	uint32_t min_th;   /* min threshold << (wq_log2 + 10) */
	uint32_t max_th;   /* max threshold << (wq_log2 + 10) */
	uint32_t pa_const; /* (2 * (max - min) * maxp_inv) << 10 */
	uint8_t maxp_inv;  /* 1 / max drop probability, 1..255 */
	uint8_t wq_log2;   /* queue weight 2^-wq_log2, 1..12 */
};

struct ovx_red {
	uint32_t avg;    /* average queue size, scaled */
	uint32_t count;  /* packets since the last drop */
	uint64_t q_time; /* time at which the queue went empty */
};

/* Set by the first successful ovx_red_config_init of the process, which
 * also fills the values below; not locked: that first call must finish
 * before other threads configure RED or read them. */
extern uint32_t ovx_red_init_done;
extern uint32_t ovx_red_rand_seed;
extern uint32_t ovx_red_rand_val;
/* round(1024 / 2^(i/16)) */
extern uint16_t ovx_red_pow2_frac_inv[16];
/* entry n - 1: round(-1024 * log2(1 - 2^-n)), at least 1 */
extern uint16_t ovx_red_log2_1_minus_Wq[OVX_RED_WQ_LOG2_NUM];

/* Zeroes a run-time record: 0, OVX_RED_ERR_NULL for null. */
int ovx_red_rt_data_init(struct ovx_red *red);

/*
 * Fills a configuration record: 0, or one of OVX_RED_ERR_* (checked in the
 * order they are numbered; a failed check changes nothing).
 */
int ovx_red_config_init(struct ovx_red_config *red_cfg, const uint16_t wq_log2,
			const uint16_t min_th, const uint16_t max_th, const uint16_t maxp_inv);

OVX_EXTERN_C_END

#endif /* OVX_RED_H */
