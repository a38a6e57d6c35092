/*
 * Dequeue: 8 grinders, each a small state machine holding one pipe, are
 * stepped in turn; every step does one unit of work and prefetches what
 * its next step reads, so the loads of one grinder overlap the work of the
 * others.
 *
 *   PREFETCH_PIPE ──pipe found──► PREFETCH_QUEUES ──► PREFETCH_PACKET ──► READ_PACKET
 *        ▲                              ▲                   ▲               │ sent, class not empty:
 *        │                              │ next pipe         │ next class    │ stay
 *        └──────── no pipe ─────────────┴───────────────────┴───────────────┘
 *
 * Time runs in bytes: the cycle counter converted at the port rate, and
 * every byte sent.
 */
#include <string.h>

#include "ovx_debug.h"
#include "ovx_mbuf.h"
#include "ovx_prefetch.h"

#include "sched_private.h"

using namespace ovx::sched;

namespace {

/* A nonempty queue's token never reaches the 0xFFFF of an empty queue,
 * so the pick cannot choose an empty queue. */
constexpr uint32_t wrr_token_max = 0xFFFE;
/* Saved tokens keep 8 bits. */
constexpr uint32_t wrr_saved_max = 0xFF;

/* Elapsed cycles turn into bytes of port time; the part of a byte left
 * over is carried to the next call rather than lost. */
inline void time_resync(struct ovx_sched_port *port)
{
	const uint64_t now = clock_now();
	uint64_t cycles = now - port->time_cpu_cycles;
	port->time_cpu_cycles = now;
	/* Centuries of idle time: only keeps the shift below in range. */
	if (unlikely(cycles > (UINT64_MAX >> 9)))
		cycles = UINT64_MAX >> 9;
	const uint64_t scaled = (cycles << 8) + port->time_cpu_frac;
	const uint64_t bytes = likely(scaled <= UINT32_MAX)
				       ? ovx_reciprocal_divide((uint32_t)scaled, port->inv_cycles_per_byte)
				       : scaled / port->cycles_per_byte;
	port->time_cpu_frac = (uint32_t)(scaled - bytes * port->cycles_per_byte);
	port->time_cpu_bytes += bytes;
	if (port->time < port->time_cpu_bytes)
		port->time = port->time_cpu_bytes;
}

/* The slab's pipes are known from here on: their records and queue lines
 * are fetched now, a pipe or more before the grinder reaches them, rather
 * than one grinder step before. Which pipes and classes are empty follows
 * the traffic, so a branch on it would be guessed wrong half the time:
 * every entry is written and the count advances only past non-empty ones
 * (a write at the count is overwritten by the next, or lies beyond it). */
inline void pcache_populate(const struct ovx_sched_port *port, struct ovx_sched_grinder *g, uint32_t pos,
			    uint64_t slab)
{
	uint32_t w = 0;
	for (uint32_t k = 0; k < 4; k++) {
		const uint16_t mask = (uint16_t)(slab >> (16 * k));
		const uint32_t qindex = pos + 16 * k;
		g->pcache_qmask[w] = mask;
		g->pcache_qindex[w] = qindex;
		ovx_prefetch0(&port->pipe[qindex >> 4]);
		ovx_prefetch0(&port->queue[qindex]);
		w += mask != 0;
	}
	g->pcache_w = w;
	g->pcache_r = 0;
}

inline void tccache_populate(struct ovx_sched_grinder *g, uint32_t qindex, uint16_t qmask)
{
	uint32_t w = 0;
	for (uint32_t c = 0; c < 4; c++) {
		const uint8_t m = (uint8_t)((qmask >> (4 * c)) & 0xF);
		g->tccache_qmask[w & 3] = m;
		g->tccache_qindex[w & 3] = qindex + 4 * c;
		w += m != 0;
	}
	g->tccache_w = w;
	g->tccache_r = 0;
}

inline bool next_tc(struct ovx_sched_port *port, struct ovx_sched_grinder *g)
{
	if (g->tccache_r == g->tccache_w)
		return false;
	const uint32_t qindex = g->tccache_qindex[g->tccache_r];
	g->tc_index = (qindex >> 2) & 3;
	g->qmask = g->tccache_qmask[g->tccache_r];
	g->qsize = port->qsize[g->tc_index];
	struct ovx_mbuf **base = queue_base(port, qindex);
	for (uint32_t j = 0; j < 4; j++) {
		g->queue[j] = &port->queue[qindex + j];
		g->qbase[j] = base + j * g->qsize;
		g->qindex[j] = qindex + j;
	}
	g->tccache_r++;
	return true;
}

inline bool next_pipe(struct ovx_sched_port *port, struct ovx_sched_grinder *g, uint32_t gpos)
{
	uint32_t qindex;
	uint16_t qmask;
	if (g->pcache_r < g->pcache_w) {
		const uint32_t r = g->pcache_r;
		qindex = g->pcache_qindex[r];
		qmask = g->pcache_qmask[r];
		g->pcache_r++;
	} else {
		/* Let go of the old slab first, so that an idle grinder never
		 * keeps one from the others. */
		port->grinder_base_bmp_pos[gpos] = none;
		uint32_t pos;
		uint64_t slab;
		if (!bitmap_scan(port->bmp, &pos, &slab))
			return false;
		for (uint32_t i = 0; i < OVX_SCHED_PORT_N_GRINDERS; i++)
			if (port->grinder_base_bmp_pos[i] == pos)
				return false;
		port->grinder_base_bmp_pos[gpos] = pos;
		pcache_populate(port, g, pos, slab);
		qindex = g->pcache_qindex[0];
		qmask = g->pcache_qmask[0];
		g->pcache_r = 1;
	}

	g->pindex = qindex >> 4;
	g->subport = &port->subport[g->pindex >> ovx_log2_u32(port->n_pipes_per_subport)];
	g->pipe = &port->pipe[g->pindex];
	g->pipe_params = nullptr;
	g->productive = 0;
	tccache_populate(g, qindex, qmask);
	next_tc(port, g);

	if (g->pindex == port->pipe_loop) {
		port->pipe_exhaustion = 1;
		port->pipe_loop = none;
	}
	return true;
}

/* Adds whole periods to a bucket, at most up to its size. */
inline void bucket_refill(uint64_t now, uint64_t *tb_time, uint32_t *tb_credits, uint32_t period,
			  uint32_t credits_per_period, uint32_t size)
{
	if (period == 0)
		return;
	const uint64_t k = (now - *tb_time) / period;
	const uint64_t credits = *tb_credits + k * credits_per_period;
	*tb_credits = credits < size ? (uint32_t)credits : size;
	*tb_time += k * period;
}

inline void credits_update(struct ovx_sched_port *port, struct ovx_sched_grinder *g)
{
	struct ovx_sched_subport *s = g->subport;
	struct ovx_sched_pipe *p = g->pipe;
	const struct ovx_sched_pipe_profile *params = g->pipe_params;
	const uint64_t now = port->time;

	bucket_refill(now, &s->tb_time, &s->tb_credits, s->tb_period, s->tb_credits_per_period,
		      s->tb_size);
	if (s->tc_time <= now) {
		for (uint32_t c = 0; c < 4; c++)
			s->tc_credits[c] = s->tc_credits_per_period[c];
		s->tc_time = now + s->tc_period;
	}
	if (!p->configured)
		return;
	bucket_refill(now, &p->tb_time, &p->tb_credits, params->tb_period,
		      params->tb_credits_per_period, params->tb_size);
	if (p->tc_time <= now) {
		for (uint32_t c = 0; c < 4; c++)
			p->tc_credits[c] = params->tc_credits_per_period[c];
		p->tc_time = now + params->tc_period;
	}
}

/*
 * The four 16-bit tokens and masks are kept as one 64-bit word each (lane
 * j in bits 16j..16j+15). Stores of single lanes followed by a read of all
 * four cannot be forwarded from the store buffer, and that stall came
 * once per packet; whole-word accesses always forward.
 */
constexpr uint64_t lane_ones = 0x0001000100010001ULL;

inline uint32_t lane(uint64_t w, uint32_t j)
{
	return (uint32_t)(w >> (16 * j)) & 0xFFFF;
}

/* Bits 0-3 of `bits` to bit 0 of lanes 0-3. */
inline uint64_t lanes_of_bits(uint32_t bits)
{
	return (uint64_t)(bits & 1) | (uint64_t)(bits & 2) << 15 | (uint64_t)(bits & 4) << 30 |
	       (uint64_t)(bits & 8) << 45;
}

/* A class's four saved 8-bit tokens are read and written as one 32-bit
 * word, byte j being queue j's. */
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "saved tokens are read as a word");

/* Without a branch on the class's queue mask, which follows the traffic. */
inline void wrr_load(struct ovx_sched_grinder *g)
{
	uint32_t saved;
	memcpy(&saved, &g->pipe->wrr_tokens[4 * g->tc_index], sizeof(saved));
	const uint64_t mask = lanes_of_bits(g->qmask) * 0xFFFF;
	const uint64_t tokens = (uint64_t)(saved & 0xFF) | (uint64_t)(saved & 0xFF00) << 8 |
				(uint64_t)(saved & 0xFF0000) << 16 | (uint64_t)(saved & 0xFF000000) << 24;
	g->wrr_mask = mask;
	g->wrr_tokens = tokens << 3 | ~mask;
	memcpy(g->wrr_cost, &g->pipe_params->wrr_cost[4 * g->tc_index], sizeof(g->wrr_cost));
}

/* Each live lane's token / 8, at most wrr_saved_max; empty queues save 0. */
inline void wrr_store(struct ovx_sched_grinder *g)
{
	static_assert(wrr_saved_max == 0xFF, "saturation to a byte");
	/* lanes of at most 0x1FFF (tokens never pass 0xFFFF) */
	const uint64_t t = ((g->wrr_tokens & g->wrr_mask) >> 3) & (0x1FFF * lane_ones);
	/* bit 15 of a lane is set where its value is above 0xFF: 0x100..0x1F00 plus 0x7F00 */
	const uint64_t over = (((t & (0x1F00 * lane_ones)) + 0x7F00 * lane_ones) >> 15) & lane_ones;
	const uint64_t v = (t | over * 0xFF) & (0xFF * lane_ones);
	const uint64_t y = v | v >> 8;
	const uint32_t packed = (uint32_t)(y & 0xFFFF) | (uint32_t)(y >> 16 & 0xFFFF0000);
	memcpy(&g->pipe->wrr_tokens[4 * g->tc_index], &packed, sizeof(packed));
}

/* The queue with the fewest tokens; ties go to the higher queue. */
inline void wrr_pick(struct ovx_sched_grinder *g)
{
	const uint64_t t = g->wrr_tokens | ~g->wrr_mask;
	const uint32_t t0 = lane(t, 0), t1 = lane(t, 1), t2 = lane(t, 2), t3 = lane(t, 3);
	const uint32_t q01 = t1 <= t0 ? 1 : 0;
	const uint32_t q23 = t3 <= t2 ? 3 : 2;
	const uint32_t least01 = t1 <= t0 ? t1 : t0;
	const uint32_t least23 = t3 <= t2 ? t3 : t2;
	const uint32_t qpos = least01 < least23 ? q01 : q23;
	const uint64_t least = least01 < least23 ? least01 : least23;
	g->qpos = qpos;
	/* Every lane holds at least `least`: no borrow crosses a lane. */
	g->wrr_tokens = t - least * lane_ones;
}

inline void prefetch_head(const struct ovx_sched_grinder *g, uint32_t j)
{
	ovx_prefetch0(g->qbase[j] + (g->queue[j]->qr & (g->qsize - 1)));
}

/* Only the non-empty queues' heads: the slot of an empty queue would be a
 * memory read that nothing uses. The heads go one grinder step before the
 * packet is read, not a pipe ahead: the queues of consecutive pipes lie a
 * power of two apart and share cache sets, so heads fetched much earlier
 * evict each other before they are used. */
inline void prefetch_tc_queue_arrays(struct ovx_sched_grinder *g)
{
	if (g->qmask & 1)
		prefetch_head(g, 0);
	if (g->qmask & 2)
		prefetch_head(g, 1);
	wrr_load(g);
	wrr_pick(g);
	if (g->qmask & 4)
		prefetch_head(g, 2);
	if (g->qmask & 8)
		prefetch_head(g, 3);
}

inline void prefetch_mbuf(struct ovx_sched_grinder *g)
{
	const uint32_t qpos = g->qpos;
	const uint16_t mask = g->qsize - 1;
	const uint16_t r = g->queue[qpos]->qr & mask;
	g->pkt = g->qbase[qpos][r];
	ovx_prefetch0(g->pkt);
	if ((r & 7) == 7)
		ovx_prefetch0(g->qbase[qpos] + ((r + 1) & mask));
}

inline void prefetch_pipe(struct ovx_sched_grinder *g)
{
	ovx_prefetch0(g->pipe);
	ovx_prefetch0(g->queue[0]);
}

/* Sends the head packet of the chosen queue if every bucket and class
 * credit on its way covers it: 1 when sent. */
inline int schedule(struct ovx_sched_port *port, struct ovx_sched_grinder *g)
{
	struct ovx_mbuf *pkt = g->pkt;
	struct ovx_sched_subport *s = g->subport;
	struct ovx_sched_pipe *p = g->pipe;
	const uint32_t tc = g->tc_index, qpos = g->qpos;
	/* 64 bits: no frame overhead can wrap a length into a small one. */
	const uint64_t len = (uint64_t)pkt->pkt_len + port->frame_overhead;

	if (len > s->tb_credits || len > s->tc_credits[tc] || len > p->tb_credits ||
	    len > p->tc_credits[tc])
		return 0;

	s->tb_credits -= (uint32_t)len;
	s->tc_credits[tc] -= (uint32_t)len;
	p->tb_credits -= (uint32_t)len;
	p->tc_credits[tc] -= (uint32_t)len;
	port->time += len;
	port->pkts_out[port->n_pkts_out++] = pkt;

	struct ovx_sched_queue *q = g->queue[qpos];
	q->qr++;
	const uint64_t all = g->wrr_tokens;
	const uint64_t tokens = lane(all, qpos) + len * g->wrr_cost[qpos];
	const uint64_t keep = ~(0xFFFFULL << (16 * qpos));
	g->wrr_tokens = (all & keep) | (tokens < wrr_token_max ? tokens : wrr_token_max) << (16 * qpos);
	if (q->qr == q->qw) {
		bitmap_clear(port->bmp, g->qindex[qpos]);
		g->qmask &= ~(1U << qpos);
		g->wrr_mask &= keep;
	}
	port->pipe_loop = none;
	g->productive = 1;
	return 1;
}

int grinder_step(struct ovx_sched_port *port, uint32_t gpos)
{
	struct ovx_sched_grinder *g = &port->grinders[gpos];
	switch (g->state) {
	case GRINDER_PREFETCH_PIPE:
		if (next_pipe(port, g, gpos)) {
			prefetch_pipe(g);
			port->busy_grinders++;
			g->state = GRINDER_PREFETCH_QUEUES;
		}
		return 0;

	case GRINDER_PREFETCH_QUEUES:
		g->pipe_params = &port->pipe_profiles[g->pipe->profile];
		/* The first pipe of a slab: its queue lines and the next
		 * pipe's came with the slab, a step ago; their heads go now. */
		prefetch_tc_queue_arrays(g);
		credits_update(port, g);
		g->state = GRINDER_PREFETCH_PACKET;
		return 0;

	case GRINDER_PREFETCH_PACKET:
		prefetch_mbuf(g);
		g->state = GRINDER_READ_PACKET;
		return 0;

	case GRINDER_READ_PACKET: {
		const int sent = schedule(port, g);
		if (sent && g->qmask != 0) {
			wrr_pick(g);
			prefetch_mbuf(g);
			return 1;
		}
		wrr_store(g);
		if (next_tc(port, g)) {
			prefetch_tc_queue_arrays(g);
			g->state = GRINDER_PREFETCH_PACKET;
			return sent;
		}
		if (!g->productive && port->pipe_loop == none)
			port->pipe_loop = g->pindex;
		if (next_pipe(port, g, gpos)) {
			prefetch_pipe(g);
			g->state = GRINDER_PREFETCH_QUEUES;
			return sent;
		}
		port->busy_grinders--;
		g->state = GRINDER_PREFETCH_PIPE;
		return sent;
	}

	default:
		ovx_panic("Algorithmic error (invalid state)\n");
	}
}

} // namespace

int ovx_sched_port_dequeue(struct ovx_sched_port *port, struct ovx_mbuf **pkts, uint32_t n_pkts)
{
	port->pkts_out = pkts;
	port->n_pkts_out = 0;
	time_resync(port);
	port->pipe_loop = none;
	/* A step may send a packet, which an empty array cannot take. */
	if (unlikely(n_pkts == 0))
		return 0;
	/* A flag left by the previous call's last step means nothing now
	 * that the loop record is reset. */
	port->pipe_exhaustion = 0;

	uint32_t count = 0;
	for (uint32_t i = 0;; i++) {
		count += (uint32_t)grinder_step(port, i & (OVX_SCHED_PORT_N_GRINDERS - 1));
		if (count == n_pkts)
			break;
		if ((i >= OVX_SCHED_PORT_N_GRINDERS && port->busy_grinders == 0) ||
		    port->pipe_exhaustion) {
			port->pipe_exhaustion = 0;
			break;
		}
	}
	return (int)count;
}
