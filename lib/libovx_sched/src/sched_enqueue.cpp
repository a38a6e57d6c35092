/* Enqueue: a software pipeline over pairs of packets that prefetches the
 * packet header, the queue record and the write slot of later pairs while
 * it writes an earlier one. */
#include "ovx_mbuf.h"
#include "ovx_prefetch.h"

#include "sched_private.h"

using namespace ovx::sched;

namespace {

/* The queue index of every packet in flight, by packet number modulo 8
 * (the pipeline holds at most four pairs); `none` for a place outside the
 * port. */
struct in_flight {
	uint32_t qindex[8];
};

inline void stage0(struct ovx_mbuf **pkts, uint32_t i)
{
	ovx_prefetch0(pkts[i]);
}

inline void stage1(const struct ovx_sched_port *port, struct ovx_mbuf **pkts, uint32_t i,
		   in_flight &f)
{
	const struct ovx_mbuf *m = pkts[i];
	const uint32_t lo = m->hash.sched.lo;
	const uint32_t subport = lo >> 16, pipe = m->hash.sched.hi;
	/* Metadata may come from classification of outside traffic: one
	 * predictable test keeps every write inside the port. */
	if (unlikely((subport >= port->n_subports) | (pipe >= port->n_pipes_per_subport))) {
		f.qindex[i & 7] = none;
		return;
	}
	const uint32_t qi = qindex_of(port, subport, pipe, (lo >> 2) & 3, lo & 3);
	f.qindex[i & 7] = qi;
	ovx_prefetch0(&port->queue[qi]);
}

/* The bitmap's slab is not prefetched: the bitmap (one bit per queue) is
 * small enough to stay in the cache, and its lines are the ones the
 * packets just before wrote; a prefetch of a line with stores still
 * pending measured as a stall on every packet. */
inline void stage2(const struct ovx_sched_port *port, uint32_t i, const in_flight &f)
{
	const uint32_t qi = f.qindex[i & 7];
	if (unlikely(qi == none))
		return;
	const uint16_t size = queue_size(port, qi);
	ovx_prefetch0(queue_base(port, qi) + (port->queue[qi].qw & (size - 1)));
}

/* 1 when the packet was stored, 0 when it was freed. */
inline int write_one(struct ovx_sched_port *port, struct ovx_mbuf *m, uint32_t qi)
{
	if (unlikely(qi == none)) {
		ovx_pktmbuf_free(m);
		return 0;
	}
	struct ovx_sched_queue *q = &port->queue[qi];
	const uint16_t size = queue_size(port, qi);
	/* qw is read again here, so two packets of one queue close together
	 * in the burst land in consecutive slots. */
	if (unlikely((uint16_t)(q->qw - q->qr) >= size)) {
		ovx_pktmbuf_free(m);
		return 0;
	}
	queue_base(port, qi)[q->qw & (size - 1)] = m;
	q->qw++;
	bitmap_set(port->bmp, qi);
	return 1;
}

inline int write_pair(struct ovx_sched_port *port, struct ovx_mbuf **pkts, uint32_t i,
		      const in_flight &f)
{
	return write_one(port, pkts[i], f.qindex[i & 7]) +
	       write_one(port, pkts[i + 1], f.qindex[(i + 1) & 7]);
}

int enqueue_short(struct ovx_sched_port *port, struct ovx_mbuf **pkts, uint32_t n)
{
	in_flight f;
	for (uint32_t i = 0; i < n; i++)
		stage0(pkts, i);
	for (uint32_t i = 0; i < n; i++)
		stage1(port, pkts, i, f);
	for (uint32_t i = 0; i < n; i++)
		stage2(port, i, f);
	int stored = 0;
	for (uint32_t i = 0; i < n; i++)
		stored += write_one(port, pkts[i], f.qindex[i & 7]);
	return stored;
}

} // namespace

int ovx_sched_port_enqueue(struct ovx_sched_port *port, struct ovx_mbuf **pkts, uint32_t n_pkts)
{
	if (n_pkts < 6)
		return enqueue_short(port, pkts, n_pkts);

	in_flight f;
	int stored = 0;
	const uint32_t pairs = n_pkts / 2;
	/* Step t: pair t enters stage 0 while pairs t-1 and t-2 go through
	 * stages 1 and 2 and pair t-3 is written; the oldest pair is written
	 * first so that its slot in `f` is free before it is reused. */
	for (uint32_t t = 0; t < pairs + 3; t++) {
		if (t >= 3)
			stored += write_pair(port, pkts, 2 * (t - 3), f);
		if (t >= 2 && t - 2 < pairs) {
			stage2(port, 2 * (t - 2), f);
			stage2(port, 2 * (t - 2) + 1, f);
		}
		if (t >= 1 && t - 1 < pairs) {
			stage1(port, pkts, 2 * (t - 1), f);
			stage1(port, pkts, 2 * (t - 1) + 1, f);
		}
		if (t < pairs) {
			stage0(pkts, 2 * t);
			stage0(pkts, 2 * t + 1);
		}
		if (t == pairs && (n_pkts & 1)) {
			/* The odd last packet joins the drain and is written
			 * after the newest pair. */
			stage0(pkts, n_pkts - 1);
			stage1(port, pkts, n_pkts - 1, f);
		}
		if (t == pairs + 1 && (n_pkts & 1))
			stage2(port, n_pkts - 1, f);
	}
	if (n_pkts & 1)
		stored += write_one(port, pkts[n_pkts - 1], f.qindex[(n_pkts - 1) & 7]);
	return stored;
}
