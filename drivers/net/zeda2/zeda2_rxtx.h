/*
 * The burst functions of a zeda2 port: receive by volatile dequeues into
 * the queue's pull storage, transmit by enqueues to the DPNI's queuing
 * destination, both through the calling lcore's own portals.
 *
 * No wait on the queue manager is unbounded: a pull the portal keeps
 * refusing, a command or a result that never completes, an enqueue ring
 * without room and a congestion state that never clears each end the
 * burst after ZEDA2_WAIT_LIMIT_MS, log once per burst and count in
 * zeda2_rxtx_counters (a model run checks that they stay 0).
 */
#ifndef ZEDA2_RXTX_H
#define ZEDA2_RXTX_H

#include <stdint.h>

#include "ovx_common.h"
#include "ovx_cycles.h"

struct ovx_mbuf;
struct qbman_result;

/* The longest any burst waits on the queue manager. */
#define ZEDA2_WAIT_LIMIT_MS 1000
/* A wait of at most ZEDA2_WAIT_LIMIT_MS: the clock is read only once the
 * awaited condition has failed, so a wait that succeeds at once costs
 * nothing. The zeda2 drivers' waits on the queue manager all take it. */
struct zeda2_wait_bound {
	uint64_t deadline = 0;
	bool expired()
	{
		const uint64_t now = ovx_get_timer_cycles();
		if (deadline == 0) {
			deadline = now + ovx_get_timer_hz() / 1000 * ZEDA2_WAIT_LIMIT_MS;
			return false;
		}
		return now > deadline;
	}
};

/* Congestion state reads per batch before a transmit burst gives up. */
#define ZEDA2_CONG_RETRY_COUNT 18001
/* seqn bit of a packet carrying order restoration data. */
#define ZEDA2_ENQUEUE_ORP_MARK 0x40000000u

/* Per DPIO index: the result area of the volatile dequeue kept in flight
 * on its portal between bursts, or null. A user of the portal waits for
 * it to complete and clears it before pulling on its own. */
struct __ovx_cache_aligned zeda2_active_dqs {
	struct qbman_result *global_active_dqs;
};
extern struct zeda2_active_dqs ovx_global_active_dqs_list[64];

uint16_t zeda2_dev_prefetch_rx(void *queue, struct ovx_mbuf **bufs, uint16_t nb_pkts);
uint16_t zeda2_dev_rx(void *queue, struct ovx_mbuf **bufs, uint16_t nb_pkts);
uint16_t zeda2_dev_loopback_rx(void *queue, struct ovx_mbuf **bufs, uint16_t nb_pkts);
uint16_t zeda2_dev_tx(void *queue, struct ovx_mbuf **bufs, uint16_t nb_pkts);
uint16_t zeda2_dev_tx_ordered(void *queue, struct ovx_mbuf **bufs, uint16_t nb_pkts);
/* Frees the packet of the calling thread's general DPIO's enqueue
 * response `index`, whose frame the hardware rejected. */
void zeda2_dev_free_eqresp_buf(uint16_t index);

/* What the bursts met, over the process. */
struct zeda2_rxtx_counters {
	uint64_t rx_stalls;     /* receive bursts ended by a wait at its limit */
	uint64_t tx_stalls;     /* transmit bursts ended so (congestion excluded) */
	uint64_t tx_congested;  /* transmit bursts ended by a lasting congestion */
	uint64_t tx_dropped;    /* prepared frames freed after an enqueue stall */
	uint64_t rx_overflow;   /* frames of a pull beyond the room of the call that drained it */
};
void zeda2_rxtx_counters_get(struct zeda2_rxtx_counters *out);
void zeda2_rxtx_counters_reset(void);

#endif /* ZEDA2_RXTX_H */
