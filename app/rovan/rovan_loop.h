/*
 * The polling loop both lookup modes run: every round drains the transmit
 * buffers once 100 microseconds have passed, then receives a burst from
 * each rx queue of the lcore and hands it to the mode's classifier. Lcore 0
 * backs off with short sleeps once more than 100 rounds in a row were empty.
 */
#ifndef ROVAN_LOOP_H
#define ROVAN_LOOP_H

#include <unistd.h>

#include "ovx_cycles.h"
#include "ovx_ethdev.h"
#include "ovx_lcore.h"
#include "ovx_log.h"
#include "ovx_mbuf.h"
#include "ovx_prefetch.h"
#include "rovan.h"
#include "rovan_fwd.h"

#define ROVAN_IDLE_ROUNDS_BEFORE_SLEEP 100
#define ROVAN_IDLE_SLEEP_US 5

/* The post-receive callback of both modes: types every packet of the burst
 * with the mode's parser, prefetching the frames a few packets ahead. */
template <uint32_t (*Parse)(const struct ovx_mbuf *)>
static inline uint16_t rovan_parse_ptype_burst(struct ovx_mbuf *pkts[], uint16_t nb_pkts)
{
	rovan_prefetch_burst(pkts, nb_pkts);
	for (uint16_t i = 0; i < nb_pkts; ++i) {
		if (i + ROVAN_PARSE_PREFETCH < nb_pkts)
			ovx_prefetch0(ovx_pktmbuf_mtod(pkts[i + ROVAN_PARSE_PREFETCH], const void *));
		pkts[i]->packet_type = Parse(pkts[i]);
	}
	return nb_pkts;
}

static inline void rovan_round_begin(struct rovan_lcore_conf *qconf, struct rovan_loop_state *st)
{
	const uint64_t cur_tsc = ovx_rdtsc();

	if (unlikely(cur_tsc - st->prev_tsc > st->drain_tsc)) {
		rovan_drain(qconf);
		st->prev_tsc = cur_tsc;
	}
}

static inline unsigned rovan_round_end(struct rovan_loop_state *st, unsigned total)
{
	if (st->lcore_id == 0) {
		if (total != 0)
			st->idle_rounds = 0;
		else if (st->idle_rounds <= ROVAN_IDLE_ROUNDS_BEFORE_SLEEP)
			st->idle_rounds++;
		else
			usleep(ROVAN_IDLE_SLEEP_US);
	}
	return total;
}

static inline uint16_t rovan_rx_queue_burst(const struct rovan_lcore_conf *qconf, uint16_t i,
					    struct ovx_mbuf **pkts)
{
	return ovx_eth_rx_burst(qconf->rx_queue_list[i].port_id, qconf->rx_queue_list[i].queue_id, pkts,
				(uint16_t)max_rx_burst);
}

template <void (*Classify)(struct rovan_lcore_conf *, struct ovx_mbuf **, unsigned, uint16_t)>
static inline unsigned rovan_poll_round_tpl(struct rovan_lcore_conf *qconf, struct rovan_loop_state *st)
{
	struct ovx_mbuf *pkts_burst[ROVAN_MAX_PKT_BURST];

	rovan_round_begin(qconf, st);
	unsigned total = 0;
	for (uint16_t i = 0; i < qconf->n_rx_queue; ++i) {
		const uint16_t nb_rx = rovan_rx_queue_burst(qconf, i, pkts_burst);
		if (nb_rx == 0)
			continue;
		total += nb_rx;
		Classify(qconf, pkts_burst, nb_rx, qconf->rx_queue_list[i].port_id);
	}
	return rovan_round_end(st, total);
}

/* The same round for a mode whose classifier runs in two stages: the next
 * queue's burst is received and taken through Prepare (its table reads
 * started, and the previous burst's next ones) before the previous burst
 * goes through Finish (looked up and sent), so one burst's table misses
 * overlap another's work. Bursts are still sent in the order they were
 * received. */
template <typename Burst, void (*Prepare)(const struct rovan_lcore_conf *, Burst *, const Burst *),
	  void (*Finish)(struct rovan_lcore_conf *, Burst *)>
static inline unsigned rovan_poll_round_staged_tpl(struct rovan_lcore_conf *qconf, struct rovan_loop_state *st)
{
	Burst b[2];
	unsigned cur = 0;
	bool pending = false;

	rovan_round_begin(qconf, st);
	unsigned total = 0;
	for (uint16_t i = 0; i < qconf->n_rx_queue; ++i) {
		const uint16_t nb_rx = rovan_rx_queue_burst(qconf, i, b[cur].pkts);
		if (nb_rx == 0)
			continue;
		total += nb_rx;
		b[cur].n = nb_rx;
		b[cur].portid = qconf->rx_queue_list[i].port_id;
		Prepare(qconf, &b[cur], pending ? &b[cur ^ 1] : nullptr);
		if (pending)
			Finish(qconf, &b[cur ^ 1]);
		pending = true;
		cur ^= 1;
	}
	if (pending)
		Finish(qconf, &b[cur ^ 1]);
	return rovan_round_end(st, total);
}

/* The loop itself, until the quit flag is set; buffered packets are sent
 * before it returns, so nothing is left behind at a stop. An lcore named in
 * a link runs the mode's event loop instead. */
template <unsigned (*Round)(struct rovan_lcore_conf *, struct rovan_loop_state *), int (*EventLoop)(void *)>
static int rovan_main_loop_tpl(void)
{
	const unsigned lcore_id = ovx_lcore_id();
	if (lcore_id < ROVAN_MAX_LCORE && lcore_dequeue_mode[lcore_id] == 1)
		return EventLoop(nullptr);
	struct rovan_lcore_conf *qconf = &lcore_conf[lcore_id];

	if (qconf->n_rx_queue == 0) {
		ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_USER1, "ROVAN: lcore %u has nothing to do\n", lcore_id);
		return 0;
	}
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_USER1, "ROVAN: entering main loop on lcore %u\n", lcore_id);
	for (uint16_t i = 0; i < qconf->n_rx_queue; i++)
		ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_USER1, "ROVAN:  -- lcoreid=%u portid=%u rxqueueid=%hhu\n",
			lcore_id, qconf->rx_queue_list[i].port_id, qconf->rx_queue_list[i].queue_id);

	struct rovan_loop_state st;
	rovan_loop_state_init(&st, lcore_id);
	while (!rovan_quit_requested())
		Round(qconf, &st);
	rovan_drain(qconf);
	return 0;
}

#endif /* ROVAN_LOOP_H */
