/*
 * The scheduler port's records, all in one block from the hugepage heap:
 *
 *   +------------------------+  ovx_sched_port (whole lines)
 *   | subport[n_subports]    |  rounded up to whole lines
 *   | pipe[n_pipes]          |  one line each
 *   | queue[n_queues]        |  qw, qr
 *   | queue_extra[n_queues]  |  statistics
 *   | pipe_profiles[256]     |
 *   | bmp_array              |  the bitmap of non-empty queues
 *   | queue_array            |  packet slots, qsize_sum per pipe, whole lines
 *   +------------------------+
 *
 * n_pipes = n_subports * n_pipes_per_subport, n_queues = 16 * n_pipes.
 * Everything is written and read by the one thread that owns the port
 * (configuration, enqueue and dequeue are not concurrent).
 */
#ifndef SCHED_PRIVATE_H
#define SCHED_PRIVATE_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_common.h"
#include "ovx_cycles.h"
#include "ovx_reciprocal.h"
#include "ovx_sched.h"
#include "sched_bitmap.h"

#define OVX_SCHED_PORT_N_GRINDERS 8

struct ovx_sched_subport {
	uint64_t tb_time; /* port time of the last bucket update */
	uint32_t tb_period;
	uint32_t tb_credits_per_period;
	uint32_t tb_size;
	uint32_t tb_credits;
	uint64_t tc_time; /* port time of the next class refill */
	uint32_t tc_credits_per_period[OVX_SCHED_TRAFFIC_CLASSES_PER_PIPE];
	uint32_t tc_credits[OVX_SCHED_TRAFFIC_CLASSES_PER_PIPE];
	uint32_t tc_period; /* bytes of port time */
	/* Class 3 oversubscription: nothing sets these. */
	uint32_t tc_ov_wm_min;
	uint32_t tc_ov_wm_max;
	uint8_t tc_ov;
	struct ovx_sched_subport_stats stats;
};

struct ovx_sched_pipe {
	uint64_t tb_time;
	uint32_t tb_credits;
	uint32_t profile;
	uint64_t tc_time;
	uint32_t tc_credits[OVX_SCHED_TRAFFIC_CLASSES_PER_PIPE];
	uint8_t wrr_tokens[OVX_SCHED_QUEUES_PER_PIPE]; /* saved round-robin state */
	/* 1 while the pipe has a profile: a cleared record (never configured,
	 * or removed) earns no credits, so its packets wait. */
	uint8_t configured;
} __ovx_cache_aligned;

struct ovx_sched_queue {
	uint16_t qw;
	uint16_t qr;
};

struct ovx_sched_pipe_profile {
	uint32_t tb_period;
	uint32_t tb_credits_per_period;
	uint32_t tb_size;
	uint32_t tc_period; /* bytes of port time */
	uint32_t tc_credits_per_period[OVX_SCHED_TRAFFIC_CLASSES_PER_PIPE];
	uint8_t tc_ov_weight;
	uint8_t wrr_cost[OVX_SCHED_QUEUES_PER_PIPE];
};

enum ovx_sched_grinder_state {
	GRINDER_PREFETCH_PIPE = 0,
	GRINDER_PREFETCH_QUEUES = 1,
	GRINDER_PREFETCH_PACKET = 2,
	GRINDER_READ_PACKET = 3,
};

struct ovx_sched_grinder {
	/* Pipe cache: the non-empty pipes of one bitmap slab. */
	uint16_t pcache_qmask[4];
	uint32_t pcache_qindex[4];
	uint32_t pcache_w;
	uint32_t pcache_r;

	uint32_t state;
	uint32_t productive;
	uint32_t pindex;
	struct ovx_sched_subport *subport;
	struct ovx_sched_pipe *pipe;
	struct ovx_sched_pipe_profile *pipe_params;

	/* Class cache: the pipe's non-empty classes, lowest first. */
	uint8_t tccache_qmask[4];
	uint32_t tccache_qindex[4];
	uint32_t tccache_w;
	uint32_t tccache_r;

	/* The current class. */
	uint32_t tc_index;
	struct ovx_sched_queue *queue[4];
	struct ovx_mbuf **qbase[4];
	uint32_t qindex[4];
	uint16_t qsize;
	uint32_t qmask;
	uint32_t qpos;
	struct ovx_mbuf *pkt;

	/* Weighted round robin: four 16-bit lanes in one word each, queue j's
	 * in bits 16j..16j+15, so that they are read and written whole. */
	uint64_t wrr_tokens;
	uint64_t wrr_mask;
	uint8_t wrr_cost[4];
};

struct ovx_sched_port {
	uint32_t n_subports;
	uint32_t n_pipes_per_subport;
	uint32_t rate;
	uint32_t mtu; /* the parameters' mtu plus frame_overhead */
	uint32_t frame_overhead;
	uint16_t qsize[OVX_SCHED_TRAFFIC_CLASSES_PER_PIPE];
	uint32_t n_pipe_profiles;

	/* Time. */
	uint64_t time_cpu_cycles; /* counter at the last resynchronisation */
	uint64_t time_cpu_bytes;  /* elapsed time in bytes */
	uint64_t time;            /* port time in bytes */
	struct ovx_reciprocal inv_cycles_per_byte;
	uint32_t cycles_per_byte; /* 256 x counter cycles per byte, the divisor */
	uint32_t time_cpu_frac;   /* elapsed 1/256 cycles not yet a whole byte */

	uint32_t pipe_loop; /* UINT32_MAX: none */
	uint32_t pipe_exhaustion;

	struct ovx_bitmap *bmp;
	uint32_t grinder_base_bmp_pos[OVX_SCHED_PORT_N_GRINDERS];
	struct ovx_sched_grinder grinders[OVX_SCHED_PORT_N_GRINDERS];
	uint32_t busy_grinders;

	struct ovx_mbuf **pkts_out;
	uint32_t n_pkts_out;

	uint32_t qsize_add[OVX_SCHED_QUEUES_PER_PIPE];
	uint32_t qsize_sum;

	struct ovx_sched_subport *subport;
	struct ovx_sched_pipe *pipe;
	struct ovx_sched_queue *queue;
	struct ovx_sched_queue_stats *queue_extra;
	struct ovx_sched_pipe_profile *pipe_profiles;
	uint8_t *bmp_array;
	struct ovx_mbuf **queue_array;
} __ovx_cache_aligned;

static_assert(sizeof(struct ovx_sched_pipe) == OVX_CACHE_LINE_SIZE, "a pipe is one line");
static_assert(offsetof(struct ovx_sched_pipe, wrr_tokens) == 40, "pipe record layout");
static_assert(sizeof(struct ovx_sched_queue) == 4, "queue records are 4 bytes");

namespace ovx::sched {

constexpr uint32_t none = UINT32_MAX;

/* The scheduler's counter read and its frequency (ovx_sched_clock.h). */
extern uint64_t (*clock_read)();
uint64_t clock_hz();

inline uint64_t clock_now()
{
	return clock_read != nullptr ? clock_read() : ovx_get_tsc_cycles();
}

inline uint32_t qindex_of(const struct ovx_sched_port *port, uint32_t subport, uint32_t pipe,
			  uint32_t tc, uint32_t q)
{
	return ((subport * port->n_pipes_per_subport + pipe) << 4) | (tc << 2) | q;
}

inline uint16_t queue_size(const struct ovx_sched_port *port, uint32_t qindex)
{
	return port->qsize[(qindex >> 2) & 3];
}

inline struct ovx_mbuf **queue_base(const struct ovx_sched_port *port, uint32_t qindex)
{
	return port->queue_array + (size_t)(qindex >> 4) * port->qsize_sum +
	       port->qsize_add[qindex & 15];
}

} // namespace ovx::sched

#endif /* SCHED_PRIVATE_H */
